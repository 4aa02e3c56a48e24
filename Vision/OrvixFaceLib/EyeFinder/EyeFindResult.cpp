/*
 * Resets, checks, scales and shifts an eye search result; scaling and shifting change the four
 * ellipses in place and leave the points in their old frame.
 */
#include "Vision/OrvixFaceLib/EyeFinder/EyeFindResult.h"

namespace OrvixFaceLib {

using OrvixVisionLib::VEllipse;
using OrvixVisionLib::VPoint2D;

void EyeFindResult::make_empty()
{
    points.assign(POINT_COUNT, VPoint2D());
    for (int e = 0; e < 2; ++e) {
        iris[e] = VEllipse();
        pupil[e] = VEllipse();
    }
}

bool EyeFindResult::is_usable() const
{
    // The size is tested before the indexing because points is public and a caller may have
    // shortened it.
    return !points.empty() && points.size() > 44 && points[30].valid && points[44].valid && iris[0].inq_area() > 0;
}

void EyeFindResult::scale(double factor)
{
    for (VEllipse* e : {&iris[0], &iris[1], &pupil[0], &pupil[1]}) {
        e->centre = VPoint2D(e->centre.x * factor, e->centre.y * factor);
        e->width *= factor;
        e->height *= factor;
    }
}

void EyeFindResult::translate(const VPoint2D& offset)
{
    for (VEllipse* e : {&iris[0], &iris[1], &pupil[0], &pupil[1]})
        e->centre = VPoint2D(e->centre.x + offset.x, e->centre.y + offset.y);
}

} // namespace OrvixFaceLib
