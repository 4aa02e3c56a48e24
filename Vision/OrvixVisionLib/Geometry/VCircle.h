#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

class VArray;
class VArrayBase;
class VArrayInt;
class VContour;
class VImage;
class VLineSegment2D;
class VPoint2DVec;
class VRect;

// A circle of the given radius (its sign is not checked) about a centre.
// Pixels are addressed as in images: x the column, y the row, linear index
// row x cols + column.
//
// The scan operations (add_to_image, subtract_from_image, inq_pixel_indices,
// VCircleIterator) take rows i from max(0, ceil(cy - r)) up to but
// excluding min(rows, floor(cy + r)) and, with h = sqrt(r^2 - (i - cy)^2),
// columns from max(0, ceil(cx - h)) up to but excluding min(cols, floor(cx + h)).
class VCircle
{
public:
    // Radius 0 about the valid centre (0, 0).
    VCircle() : centre(0.0, 0.0) {}
    // The circle through three points: its centre is the crossing of two
    // perpendicular bisectors, invalid (0, 0) for collinear or coincident
    // points; the radius is the centre's distance from a all the same.
    VCircle(const VPoint2D& a, const VPoint2D& b, const VPoint2D& c);
    VCircle(const VPoint2D& centre_in, double radius_in) : radius(radius_in), centre(centre_in) {}

    void set(const VPoint2D& centre_in, double radius_in);
    double inq_area() const;
    double inq_leftmost() const { return centre.x - radius; }
    double inq_rightmost() const { return centre.x + radius; }
    double inq_topmost() const { return centre.y - radius; }
    double inq_bottommost() const { return centre.y + radius; }
    // Centred on the circle, 2r square, angle 0.
    VRect inq_bounding_rect() const;
    VCircle inq_scaled(double factor) const;
    void scale(double factor);
    // Boundary included.
    bool inq_contains_point(const VPoint2D& p) const;
    bool inq_strictly_contains_point(const VPoint2D& p) const;
    // max(0, distance to the centre - r).
    double inq_dist_outside(const VPoint2D& p) const;
    double inq_signed_dist(const VPoint2D& p) const;

    // n points on the circle from angle 0 in steps of 2 pi / n; offsets within
    // 1e-10 of an integer are snapped to it.
    VPoint2DVec inq_polygon_points(unsigned n) const;
    VContour inq_polygon(unsigned n) const;
    // (p0, p1), ..., (p(n-1), p0).
    std::vector<VLineSegment2D> inq_polygon_segments(unsigned n) const;
    // The points where the circle meets the segment: the roots of the line
    // equation whose parameter t lies in [-tolerance, 1 + tolerance], the
    // larger root first. A tangent gives one point.
    VPoint2DVec inq_segment_intersections(const VLineSegment2D& segment, double tolerance) const;
    // The intersections with every segment of the contour in order; when
    // distances is given it is replaced by a column of each point's distance
    // to its segment.
    VPoint2DVec inq_contour_intersections(const VContour& contour, double tolerance, VArray* distances = nullptr) const;
    // The part of the contour inside the circle: inside points are kept; an
    // outside point next to inside points becomes the crossing(s) with the
    // circle on those sides; other outside points are dropped.
    VContour clip_contour(const VContour& contour) const;
    // The rectangle contains the centre or one of its edges meets the circle.
    bool inq_intersects_rect(const VRect& rect) const;

    // Layer 0 inside the circle += value (saturating at 255), -= value
    // (saturating at 0), = value (rows in parallel).
    void add_to_image(VImage& image, unsigned char value) const;
    void subtract_from_image(VImage& image, unsigned char value) const;
    void fill_image(VImage& image, unsigned char value) const;
    // Linear indices of the pixels inside, row-major, as a column.
    VArrayInt inq_pixel_indices(int rows, int cols) const;
    VArrayInt inq_pixel_indices(const VArrayBase& array) const;
    // Sorted, unique indices of the outline pixels.
    VArrayInt inq_outline_indices(int rows, int cols) const;
    // (R + 1) x 2: row 0 (first, end), row k the (left, right) columns of
    // image row first + k - 1. A clip rectangle with a valid centre limits both.
    VArrayInt inq_row_spans(const VRect& clip) const;

    double radius = 0.0;
    VPoint2D centre;
};

// Walks the pixels inside a circle in row-major order; next gives -1 after
// the last one and from then on.
class VCircleIterator
{
public:
    VCircleIterator() = default;
    // Set up (init) for a raster of rows x cols, or of the array's size.
    VCircleIterator(int rows, int cols, const VCircle& circle);
    VCircleIterator(const VArrayBase& array, const VCircle& circle);
    void init(int rows, int cols, const VCircle& circle);
    void init(const VArrayBase& array, const VCircle& circle);
    int next();

private:
    void set_row_range();

    double centre_x = 0.0;
    double centre_y = 0.0;
    double radius_squared = 0.0;
    std::int32_t first_row = 0;
    std::int32_t end_row = 0;
    std::int32_t first_col = 0;
    std::int32_t end_col = 0;
    std::int32_t col = 0;
    std::int32_t row = 0;
    std::int32_t cols = 0;
};

} // namespace OrvixVisionLib
