/*
 * Converts points between Euclidean and homogeneous form and derives lines and mid points from
 * them. For w = 0, to_point() and normalise() return early, while inq_middle_point() reports and
 * carries on.
 */
#include "Vision/OrvixVisionLib/Geometry/VProjPoint2D.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VProjLine2D.h"

#include <cmath>

namespace OrvixVisionLib {

VProjPoint2D::VProjPoint2D(const VPoint2D& point) : x(point.x), y(point.y), w(1.0) {}

VPoint2D VProjPoint2D::to_point() const
{
    // NaN is not equal to 0.0, so it needs its own test.
    if (w == 0.0 || std::isnan(w))
        return VPoint2D();
    return VPoint2D(x / w, y / w);
}

VProjLine2D VProjPoint2D::inq_line_through(const VProjPoint2D& other) const
{
    return VProjLine2D(*this, other);
}

VProjPoint2D VProjPoint2D::inq_middle_point(const VProjPoint2D& other) const
{
    if (w == 0.0 || other.w == 0.0)
        report_diagnostic("VProjPoint2D::inq_middle_point -- middle point only defined to points not at infinity\n");
    // Each point is divided by its own w first, so scales may differ: (2, 0, 2) and (3, 0, 1) give
    // (2, 0, 1).
    return VProjPoint2D((x / w + other.x / other.w) / 2.0, (y / w + other.y / other.w) / 2.0, 1.0);
}

double VProjPoint2D::normalise()
{
    if (w == 0.0)
        return 0.0;
    // w is overwritten last because both divisions need its old value: (6, 4, 2) becomes (3, 2,
    // 1).
    x /= w;
    y /= w;
    w = 1.0;
    return x;
}

VArray VProjPoint2D::to_array() const
{
    const double v[3] = {x, y, w};
    return VArray(v, 3);
}

} // namespace OrvixVisionLib
