/*
 * Models a rotated ellipse and answers questions about containment, outline and shared area.
 * Centre, two full axis lengths and angle are its whole state. Point queries go through the
 * bounding rectangle, in whose shifted unit coordinates the ellipse is a circle of radius 0.5.
 * Overlap and union areas are approximated: both outlines become n-gons, their sides are forced as
 * edges into one constrained triangulation, and the triangles whose corners pass the ellipse tests
 * are summed.
 */
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VCircle.h"
#include "Vision/OrvixVisionLib/Geometry/VConstrainedDelaunay.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Geometry/VTriangle2D.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"

#include <cmath>

namespace OrvixVisionLib {

namespace {

constexpr double pi = 3.141592653589793;

// The area of the triangles of a constrained triangulation over the union of
// both bounding rectangles (grown by 1.1) with both polygons as constraints,
// counted when the test accepts their corners.
template <class Test>
double triangulated_area(const VEllipse& a, const VEllipse& b, unsigned n, Test counts)
{
    // An ellipse touches its own bounding rectangle, so without the growth polygon corners could
    // fall on the outer border of the mesh.
    VRect r = a.inq_bounding_rect().inq_union(b.inq_bounding_rect());
    r.width *= 1.1;
    r.height *= 1.1;
    VConstrainedDelaunay mesh(r.inq_top_left(), r.inq_top_right(), r.inq_bottom_right(), r.inq_bottom_left());
    const std::vector<VLineSegment2D> sa = a.inq_polygon_segments(n);
    const std::vector<VLineSegment2D> sb = b.inq_polygon_segments(n);
    // Forced edges along both outlines keep a triangle from straddling either one, which is why
    // testing its corners is enough. The indexing relies on both segment lists holding n entries.
    for (unsigned i = 0; i < n; ++i) {
        mesh.insert_segment(sa[i]);
        mesh.insert_segment(sb[i]);
    }
    mesh.update();
    double area = 0.0;
    for (const auto& t : mesh.inq_triangles()) {
        const VTriangle2D triangle(mesh.inq_vertex(t[0]), mesh.inq_vertex(t[1]), mesh.inq_vertex(t[2]));
        if (counts(triangle))
            area += triangle.inq_area();
    }
    return area;
}

// An ellipse is convex, so a triangle whose three corners are inside lies inside completely.
bool all_corners_in(const VEllipse& e, const VTriangle2D& t)
{
    return e.inq_contains_point(t.inq_point_1()) && e.inq_contains_point(t.inq_point_2()) &&
           e.inq_contains_point(t.inq_point_3());
}

} // namespace

VEllipse::VEllipse() : centre(0.0, 0.0) {}

VEllipse::VEllipse(const VPoint2D& centre_in, double width_in, double height_in, double angle_in)
    : width(width_in), height(height_in), angle(angle_in), centre(centre_in)
{
}

VEllipse::VEllipse(const VCircle& circle)
    : width(2 * circle.radius), height(2 * circle.radius), angle(0.0), centre(circle.centre)
{
}

// Only the length of v is used. Its direction is taken to be perpendicular to u, so a skewed pair
// gives the ellipse with these axis lengths, turned to u.
VEllipse::VEllipse(const VPoint2D& centre_in, const VPoint2D& u, const VPoint2D& v)
    : width(2 * u.inq_norm()), height(2 * v.inq_norm()), angle(std::atan2(u.y, u.x)), centre(centre_in)
{
}

VEllipse::VEllipse(const VRect& rect) : width(rect.width), height(rect.height), angle(rect.angle), centre(rect.centre)
{
}

VEllipse::VEllipse(const VArray& quadratic_form) : centre(0.0, 0.0)
{
    set_from_quadratic_form(quadratic_form);
}

VEllipse::VEllipse(const VPoint2D& centre_in, const VArray& quadratic_form) : centre(centre_in)
{
    set_from_quadratic_form(quadratic_form);
}

void VEllipse::set_from_quadratic_form(const VArray& m)
{
    // A matrix of another shape leaves width, height and angle at zero, an ellipse without area,
    // while the centre set by the constructor stays.
    if (m.inq_no_rows() != 2 || m.inq_no_cols() != 2)
        return;
    // The closed-form 2 x 2 singular value decomposition by half angles: the
    // larger singular value first, U's first column along it.
    const double a = m(0, 0), b = m(0, 1), c = m(1, 0), d = m(1, 1);
    const double e = (a + d) / 2, f = (a - d) / 2, g = (c + b) / 2, h = (c - b) / 2;
    // q and r are half the sum and half the difference of the singular values, up to sign. For M =
    // diag(4, 1), e = 2.5 and f = 1.5 give q = 2.5 and r = 1.5, hence s1 = 4 and s2 = 1.
    const double q = std::sqrt(e * e + h * h);
    const double r = std::sqrt(f * f + g * g);
    const double s1 = q + r;
    const double s2 = std::fabs(q - r);
    const double phi = (std::atan2(h, e) + std::atan2(g, f)) / 2;
    // The larger singular value belongs to the shorter axis, so width never exceeds height here.
    // With s1 = 4 and s2 = 1 the width is 1 and the height 2. A singular matrix has s2 = 0 and its
    // height becomes infinite.
    width = 2 / std::sqrt(s1);
    height = 2 / std::sqrt(s2);
    angle = std::atan2(std::sin(phi), std::cos(phi));
}

double VEllipse::inq_area() const
{
    return pi / 4 * width * height;
}

VRect VEllipse::inq_bounding_rect() const
{
    // The rectangle turns with the ellipse and is not aligned to the coordinate axes unless the
    // angle makes it so.
    return VRect(centre, width, height, angle);
}

bool VEllipse::inq_contains_point(const VPoint2D& p) const
{
    // Comparing squares avoids a root: 0.25 is the squared radius 0.5 of the normalised circle.
    return inq_normalised_coords(p).inq_squared_norm() <= 0.25;
}

VPoint2D VEllipse::inq_normalised_coords(const VPoint2D& p) const
{
    // Unit coordinates run from 0 to 1 across the rectangle, so subtracting 0.5 moves the origin
    // to the centre of the ellipse.
    return inq_bounding_rect().inq_unit_coords(p) - 0.5;
}

VPoint2D VEllipse::inq_point_from_normalised(const VPoint2D& q) const
{
    // Inverse of inq_normalised_coords: the 0.5 taken off there is added back before the rectangle
    // maps the point out.
    return inq_bounding_rect().inq_point_from_unit_coords(q.x + 0.5, q.y + 0.5);
}

VTransform2DAff VEllipse::inq_transform() const
{
    // E has the columns r - t and b - t; the map is x -> E^-1 x - E^-1 t - (0.5, 0.5).
    const VRect rect = inq_bounding_rect();
    const VPoint2D t = rect.inq_top_left();
    const VPoint2D u = rect.inq_top_right() - t;
    const VPoint2D v = rect.inq_bottom_left() - t;
    // The signed area of the rectangle. Zero means a missing axis, and the finiteness test also
    // catches infinite or NaN sizes, so the divisions below have a usable divisor.
    const double det = u.x * v.y - v.x * u.y;
    if (det == 0.0 || !std::isfinite(det)) {
        report_diagnostic("VEllipse::inq_transform -- the ellipse has no area\n");
        return VTransform2DAff();
    }
    const double i11 = v.y / det;
    const double i12 = -v.x / det;
    const double i21 = -u.y / det;
    const double i22 = u.x / det;
    // The translation first carries the top left corner to the origin, then shifts by -0.5 so that
    // the centre lands there instead.
    return VTransform2DAff(i11, i12, i21, i22, -(i11 * t.x + i12 * t.y) - 0.5, -(i21 * t.x + i22 * t.y) - 0.5);
}

VPoint2DVec VEllipse::inq_polygon_points(unsigned n) const
{
    VPoint2DVec result;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    for (unsigned k = 0; k < n; ++k) {
        // The parameter is not the polar angle of the point unless width equals height. Width 4,
        // height 2, angle 0 and n = 4 give (2, 0), (0, 1), (-2, 0) and (0, -1) about the centre.
        const double phi = 2.0 * pi * k / n;
        const double x = 0.5 * width * std::cos(phi);
        const double y = 0.5 * height * std::sin(phi);
        result.append_point(VPoint2D(c * x - s * y + centre.x, s * x + c * y + centre.y));
    }
    return result;
}

VContour VEllipse::inq_polygon(unsigned n) const
{
    return VContour(inq_polygon_points(n), true);
}

std::vector<VLineSegment2D> VEllipse::inq_polygon_segments(unsigned n) const
{
    const VPoint2DVec p = inq_polygon_points(n);
    std::vector<VLineSegment2D> result;
    // The modulo joins the last point to the first and so closes the outline.
    for (int k = 0; k < p.size(); ++k)
        result.emplace_back(p[k], p[(k + 1) % p.size()]);
    return result;
}

double VEllipse::inq_intersection_area(const VEllipse& other, unsigned n) const
{
    if (width == 0 || height == 0 || other.width == 0 || other.height == 0)
        return 0.0;
    // The polygon corners lie on the ellipses up to rounding: the tests use
    // slightly grown copies so that they count as inside.
    const VEllipse grown_this = inq_scaled(1.0000001);
    const VEllipse grown_other = other.inq_scaled(1.0000001);
    return triangulated_area(*this, other, n, [&grown_this, &grown_other](const VTriangle2D& t) {
        return all_corners_in(grown_this, t) && all_corners_in(grown_other, t);
    });
}

double VEllipse::inq_union_area(const VEllipse& other, unsigned n) const
{
    // An ellipse without area adds nothing to the union, so the other's exact area is returned,
    // not that of its n-gon.
    if (width == 0 || height == 0)
        return other.inq_area();
    if (other.width == 0 || other.height == 0)
        return inq_area();
    const VEllipse grown_this = inq_scaled(1.0000001);
    const VEllipse grown_other = other.inq_scaled(1.0000001);
    return triangulated_area(*this, other, n, [&grown_this, &grown_other](const VTriangle2D& t) {
        return all_corners_in(grown_this, t) || all_corners_in(grown_other, t);
    });
}

double VEllipse::inq_overlap_ratio(const VEllipse& other) const
{
    // Both areas come from inscribed polygons with the same n, so their shortfall, about 0.07
    // percent of a full ellipse at n = 100, largely cancels in the ratio.
    return inq_intersection_area(other, 100) / inq_union_area(other, 100);
}

bool VEllipse::operator==(const VEllipse& other) const
{
    // The comparison is exact and by parameters: turning an ellipse by pi covers the same points
    // but compares unequal.
    return centre == other.centre && width == other.width && height == other.height && angle == other.angle;
}

VEllipse VEllipse::inq_scaled(double factor) const
{
    VEllipse copy(*this);
    copy.scale(factor);
    return copy;
}

void VEllipse::scale(double factor)
{
    // The centre stays in place, and the area changes with the square of the factor.
    width *= factor;
    height *= factor;
}

bool VEllipse::write(VFile& file) const
{
    return file.write(centre) && file.write(width) && file.write(height) && file.write(angle);
}

bool VEllipse::read(VFile& file)
{
    // The order must match write. The chain stops at the first failure, so later fields keep their
    // old values while earlier ones are already replaced.
    return file.read(centre) && file.read(width) && file.read(height) && file.read(angle);
}

} // namespace OrvixVisionLib
