/*
 * Holds four corners and derives bounds, area, containment and the mapping to and from the unit
 * square. Construction and the rectangle, image and unit square setters all end in the four-point
 * set(), which fixes the corner order. Area, edges and containment read the corners as a closed
 * loop and the homographies pair them by position, so reordering them can change the results.
 */
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"

#include "Vision/OrvixVisionLib/Arrays/VArrayBase.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DProj.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

VQuad::VQuad()
{
    set_unit_square();
}

VQuad::VQuad(const VPoint2D& p1_in, const VPoint2D& p2_in, const VPoint2D& p3_in, const VPoint2D& p4_in)
{
    set(p1_in, p2_in, p3_in, p4_in);
}

VQuad::VQuad(const VRect& rect)
{
    set(rect);
}

VQuad::VQuad(const VArrayBase& image)
{
    set(image);
}

void VQuad::set(const VPoint2D& p1_in, const VPoint2D& p2_in, const VPoint2D& p3_in, const VPoint2D& p4_in)
{
    p1 = p1_in;
    p2 = p2_in;
    p3 = p3_in;
    p4 = p4_in;
}

void VQuad::set(const VRect& rect)
{
    set(rect.inq_top_left(), rect.inq_top_right(), rect.inq_bottom_right(), rect.inq_bottom_left());
}

void VQuad::set(const VArrayBase& image)
{
    // The far corners use the counts, not the last indices: 640 columns put the right side at x =
    // 640.
    const double cols = image.inq_no_cols();
    const double rows = image.inq_no_rows();
    set(VPoint2D(0, 0), VPoint2D(cols, 0), VPoint2D(cols, rows), VPoint2D(0, rows));
}

void VQuad::set_unit_square()
{
    set(VPoint2D(0, 0), VPoint2D(1, 0), VPoint2D(1, 1), VPoint2D(0, 1));
}

VPoint2DVec VQuad::inq_points() const
{
    return VPoint2DVec(p1, p2, p3, p4);
}

std::vector<VLineSegment2D> VQuad::inq_edges() const
{
    return {VLineSegment2D(p1, p2), VLineSegment2D(p2, p3), VLineSegment2D(p3, p4), VLineSegment2D(p4, p1)};
}

double VQuad::inq_min_x() const
{
    return std::min({p1.x, p2.x, p3.x, p4.x});
}

double VQuad::inq_max_x() const
{
    return std::max({p1.x, p2.x, p3.x, p4.x});
}

double VQuad::inq_min_y() const
{
    return std::min({p1.y, p2.y, p3.y, p4.y});
}

double VQuad::inq_max_y() const
{
    return std::max({p1.y, p2.y, p3.y, p4.y});
}

double VQuad::inq_area() const
{
    // Each bracket is the cross product of one edge's ends, and the sum is twice the signed area.
    // The unit square gives 0 + 1 + 1 + 0 = 2, so area 1; the sign only reflects orientation.
    const double twice = (p1.x * p2.y - p2.x * p1.y) + (p2.x * p3.y - p3.x * p2.y) + (p3.x * p4.y - p4.x * p3.y) +
                         (p4.x * p1.y - p1.x * p4.y);
    return std::abs(twice) / 2.0;
}

VRect VQuad::inq_bounding_rect() const
{
    VRect r;
    r.set_from_top_left(VPoint2D(inq_min_x(), inq_min_y()), inq_max_x() - inq_min_x(), inq_max_y() - inq_min_y(), 0.0);
    return r;
}

bool VQuad::is_inside(const VPoint2D& q) const
{
    const VPoint2D corners[4] = {p1, p2, p3, p4};
    bool negative = false;
    bool positive = false;
    for (int i = 0; i < 4; ++i) {
        const VPoint2D& a = corners[i];
        const VPoint2D d = corners[(i + 1) % 4] - a;
        // The sign tells on which side of the edge q lies. For the unit square and q = (2, 0.5),
        // the first edge gives 0.5 and the second -1, so q is outside.
        const double c = (q.y - a.y) * d.x - (q.x - a.x) * d.y;
        negative = negative || c < 0;
        positive = positive || c > 0;
    }
    // A value of 0 sets neither flag, which is why points on an edge are accepted.
    return !(negative && positive);
}

VRect VQuad::inq_internal_aligned_rect() const
{
    report_diagnostic("VQuad:: inq_internal_aligned_rect -- this routine not yet written");
    return VRect();
}

bool VQuad::operator==(const VQuad& other) const
{
    // Compared position by position, so the same outline started at another corner is unequal.
    return p1 == other.p1 && p2 == other.p2 && p3 == other.p3 && p4 == other.p4;
}

VQuad VQuad::operator*(double f) const
{
    return VQuad(p1 * f, p2 * f, p3 * f, p4 * f);
}

void VQuad::write(ZWStream& stream) const
{
    // read() relies on this corner order.
    p1.write(stream);
    p2.write(stream);
    p3.write(stream);
    p4.write(stream);
}

void VQuad::read(ZRStream& stream)
{
    p1.read(stream);
    p2.read(stream);
    p3.read(stream);
    p4.read(stream);
}

VPoint2D VQuad::inq_unit_coords(const VPoint2D& p) const
{
    VTransform2DProj h;
    // Source corners come first, targets second. With corners (0, 0), (4, 0), (4, 2), (0, 2), the
    // point (2, 1) maps to (0.5, 0.5).
    h.compute_four_points(VArray(*this), VArray(VQuad()));
    return h.apply(p);
}

VPoint2D VQuad::inq_from_unit_coords(const VPoint2D& p) const
{
    VTransform2DProj h;
    h.compute_four_points(VArray(VQuad()), VArray(*this));
    return h.apply(p);
}

void VQuad::transform(const VTransform2DBase& t)
{
    // Only corners are mapped; edges remain straight joins between them, even under a transform
    // that bends lines.
    p1 = t.apply(p1);
    p2 = t.apply(p2);
    p3 = t.apply(p3);
    p4 = t.apply(p4);
}

} // namespace OrvixVisionLib
