#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <vector>

class QPolygonF;
class QRect;
class QRectF;
class ZDoubleRect;
class ZGeneralPixelMap;
class ZIntRect;
class ZPixelMapPyramid;
class ZRStream;
class ZWStream;

namespace OrvixVisionLib {

class VArray;
class VArrayBase;
class VCharCompressedArray;
class VCircle;
class VContour;
class VContourVec;
class VLine2D;
class VLineSegment2D;
class VPoint2DVec;
class VTransform2DAff;

// A rectangle rotated by angle (radians) about its centre. Its own axes are
// the image axes turned by R(angle)(x, y) = (cos a x - sin a y, sin a x +
// cos a y), so a positive angle turns it clockwise on the screen. A corner is
// centre + R(angle)(+-width/2, +-height/2); top-left uses (-w/2, -h/2).
// Sizes given to constructors and setters are clamped at 0. The angle is
// stored as given. An angle of exactly 0 takes exact axis-aligned paths.
class VRect
{
public:
    // All zero with an invalid centre.
    VRect() = default;
    VRect(const VPoint2D& centre_in, double width_in, double height_in, double angle_in);
    // Top-left corner at the origin.
    VRect(double width_in, double height_in);
    // The axis-aligned rectangle spanned by two opposite corners.
    VRect(const VPoint2D& corner_1, const VPoint2D& corner_2);
    // The bounding rectangle of the valid points. Axis-aligned: min to max of
    // x and y, each size grown by 1e-10 so a single point or a straight run
    // is not empty. Otherwise the smallest-area rectangle with a side along
    // an edge of the convex hull (the axis-aligned one when none is smaller).
    // Fewer than two points, or no valid point, give the default rectangle.
    VRect(const VPoint2DVec& points, bool axis_aligned);
    // Covering the array: cols x rows with its top-left corner at the origin.
    explicit VRect(const VArrayBase& array);
    // From an integer box: sizes right - left and bottom - top (not clamped),
    // centre at the halved integer sums.
    explicit VRect(const ZIntRect& box);
    // The same with the centre's y turned into image_height - y.
    VRect(const ZIntRect& box, int image_height);
    // From a double box; when image_height > 0 the centre's y becomes
    // image_height - y and the angle is negated.
    VRect(const ZDoubleRect& box, double angle_in, int image_height);
    // The default rectangle for a null pointer.
    explicit VRect(const VRect* other);
    // Covering the map (the pyramid's base) with its top-left at the origin.
    explicit VRect(const ZGeneralPixelMap& map);
    explicit VRect(const ZPixelMapPyramid& pyramid);
    // Qt's integer centre and sizes.
    explicit VRect(const QRect& rect);
    explicit VRect(const QRectF& rect);
    // The square of side 2 r about the circle's centre (not clamped).
    explicit VRect(const VCircle& circle);
    // The axis-aligned bounding rectangle of the contour's (contours') points.
    explicit VRect(const VContour& contour);
    explicit VRect(const VContourVec& contours);
    explicit VRect(const std::vector<VContour>& contours);
    // 1 x 1 centred at (0.5, 0.5).
    static VRect unit_square();

    void set(const VPoint2D& centre_in, double width_in, double height_in, double angle_in);
    // Sizes clamped, top-left corner at the origin, angle 0.
    void set(double width_in, double height_in);
    void set_width(double w) { width = w < 0 ? 0.0 : w; }
    void set_height(double h) { height = h < 0 ? 0.0 : h; }
    // p a corner, q its neighbour along the width, r its neighbour along the
    // height (q - p and r - p taken as perpendicular).
    void set_from_corners(const VPoint2D& p, const VPoint2D& q, const VPoint2D& r);
    // The bottom (right) edge moved so that the height (width) becomes h (w)
    // while the top (left) edge stays. A zero height (width) is left alone.
    void set_height_keep_top(double h);
    void set_width_keep_left(double w);
    void clear() { *this = VRect(); }
    // Centre = point + (width/2, height/2) whatever the angle; valid.
    void set_from_top_left(const VPoint2D& point, double width_in, double height_in, double angle_in);
    // The rectangle along p -> q with the given width (not clamped): centre
    // (p + q) / 2, height |q - p|, angle of p - q plus pi / 2 in [-pi, pi).
    void set_from_segment(const VPoint2D& p, const VPoint2D& q, double width_in);
    bool is_empty() const { return width * height == 0.0; }
    // Equal normalised angles, centres (coordinates only), heights and widths.
    bool operator==(const VRect& other) const;
    bool operator!=(const VRect& other) const { return !(*this == other); }

    VPoint2D inq_top_left() const;
    VPoint2D inq_top_right() const;
    VPoint2D inq_bottom_left() const;
    VPoint2D inq_bottom_right() const;
    // Top-left, bottom-left, bottom-right, top-right.
    VPoint2DVec inq_corners() const;
    // The corners (in inq_corners order), then per side in inq_edges order
    // the points strictly between its corners spaced min(width, height) / n
    // from its first corner. Only the corners when n < 1 or a side is 0.
    VPoint2DVec inq_boundary_points(int n) const;
    // Left (top-left to bottom-left), bottom, right, top.
    std::vector<VLineSegment2D> inq_edges() const;
    double inq_leftmost() const;
    double inq_rightmost() const;
    double inq_topmost() const;
    double inq_bottommost() const;
    double inq_diagonal() const;
    // The closed contour of the corners in inq_corners order.
    VContour to_contour() const;

    // Edges included; a rotated rectangle tests the point's unit coordinates.
    bool inq_contains_point(const VPoint2D& p) const;
    bool inq_contains_segment(const VLineSegment2D& segment) const;
    // 1 x N: 1 for each contained point, else 0.
    VArray inq_inside_mask(const VPoint2DVec& points) const;
    // Some edge of the contour has both end points contained.
    bool inq_contains_contour_edge(const VContour& contour) const;
    // The segment meets one of the rectangle's edges.
    bool inq_crosses_segment(const VLineSegment2D& segment) const;
    // One point per edge (inq_edges order) that the segment meets.
    VPoint2DVec inq_segment_crossings(const VLineSegment2D& segment) const;
    // The segment between the line's crossings of the edges when exactly two
    // edges give one; else the default segment.
    VLineSegment2D clip_line(const VLine2D& line) const;
    bool inq_is_inside_array(const VArrayBase& array) const;
    // 0 inside, else the distance to the closed outline.
    double inq_dist_to_point(const VPoint2D& p) const;
    // The closest point of the nearest edge (left, bottom, right, top on ties).
    VPoint2D inq_closest_boundary_point(const VPoint2D& p) const;
    // The smallest distance between a corner of each.
    double inq_min_corner_dist(const VRect& other) const;
    // The affine map p -> M^-1 (p - top-left) into the unit frame.
    VTransform2DAff inq_unit_transform() const;
    // The clock hour in [0, 12) of p around the centre in the unit frame.
    double inq_clock_position(const VPoint2D& p) const;
    // Top-left (0, 0), top-right (1, 0), bottom-left (0, 1).
    VPoint2D inq_unit_coords(const VPoint2D& p) const;
    VPoint2D inq_point_from_unit_coords(double u, double v) const;

    // The axis-aligned rectangle spanned by the corners.
    VRect inq_bounding_rect() const;
    // Axis-aligned, angles ignored; disjoint or touching rectangles give the
    // default rectangle.
    VRect inq_intersection(const VRect& other) const;
    // The axis-aligned rectangle around both (around the non-empty one when
    // only one is non-empty).
    VRect inq_union(const VRect& other) const;
    void unite(const VRect& other) { *this = inq_union(other); }
    // Intersection over union of the bounding rectangles, times the cosine of
    // the angle between the two.
    double inq_overlap_ratio(const VRect& other) const;
    // Exact areas of the common and the covered part of two rotated
    // rectangles, summed over a constrained triangulation of their edges.
    double inq_intersection_area(const VRect& other) const;
    double inq_union_area(const VRect& other) const;
    // The part of this rectangle inside the other, in this one's orientation.
    VRect inq_clipped_to(const VRect& other) const;
    void clip_to(const VRect& other) { *this = inq_clipped_to(other); }
    // All four corners lie in the other rectangle.
    bool inq_is_inside_rect(const VRect& other) const;
    // Type 1: the bounding rectangle; type 2: the axis-aligned rectangle with
    // the same centre whose corners lie on this one's sides (a square of
    // side 0.7071 min(width, height) where there is none); else the default.
    VRect inq_aligned_rect(int type) const;
    // False when either has a zero side; else the corner extents overlap in
    // x and in y.
    bool inq_overlaps(const VRect& other) const;
    // The corner extents share a point in x and in y, edges included; a
    // rectangle with a zero side (an axis-parallel segment's box, a point)
    // still touches what it lies on.
    bool inq_touches(const VRect& other) const;
    // Width and height times max(s, 0); centre and angle kept.
    VRect inq_scaled_size(double s) const;
    void scale_size(double s);
    // Width and height grow by 2 max(m, 0).
    VRect inq_inflated(double m) const;
    void inflate(double m);
    // The centre moved by +p or -p; valid.
    VRect operator+(const VPoint2D& p) const;
    VRect operator-(const VPoint2D& p) const;
    VRect& operator+=(const VPoint2D& p);
    VRect inq_translated(const VPoint2D& p) const { return *this + p; }
    // Sizes and centres added; the angle kept.
    VRect operator+(const VRect& other) const;
    // Sizes and centre times max(s, 0).
    VRect operator*(double s) const;
    VRect& operator*=(double s);
    // Sizes times 1 / max(s, 0), the centre divided by max(s, 0).
    VRect operator/(double s) const;
    void expand(double dx, double dy);
    VRect inq_mean_square() const;
    void make_mean_square();
    VRect inq_min_square() const;
    void make_min_square();
    // x and y exchanged (sizes and centre); the angle kept.
    VRect inq_transposed() const;
    void transpose();
    // Mirrored about the vertical (horizontal) middle line of an image.
    VRect inq_flipped_x(double image_width) const;
    void flip_x(double image_width);
    VRect inq_flipped_y(double image_height) const;
    void flip_y(double image_height);
    // Both sides max(width, height).
    VRect inq_square() const;
    void make_square();
    // The integer box of the bounding rectangle: (left, top) its bottom-left
    // corner and (right, bottom) its top-right corner, truncated, with y
    // turned into image_height - y when the height is not 0 (y-up boxes).
    ZIntRect to_box(int image_height) const;
    // The bounding rectangle's top-left and bottom-right, truncated.
    ZIntRect to_box_unflipped() const;
    // Truncated toward zero; the angle is ignored.
    QRect to_q_rect() const;
    QRectF to_q_rect_f() const;
    // Top-left, top-right, bottom-right, bottom-left and top-left again.
    QPolygonF to_q_polygon_f() const;
    // Width and height grow by 2m (a negative m shrinks them).
    VRect inq_expanded(double m) const;
    void expand(double m);
    // Sizes to the nearest even integer (round_to_even), the centre rounded
    // halves away from zero.
    VRect inq_rounded() const;
    void round();
    // A compressed mask over the original box `region` (its ROI grown only as
    // far as needed) with this rectangle's polygon, corners top-left,
    // top-right, bottom-right, bottom-left, filled with the value by
    // VContour::fill_compressed.
    VCharCompressedArray inq_mask(const VRect& region, int value) const;

    // Width, height and angle as big-endian 32-bit floats, then the centre in
    // the point's stream form. Read values are not clamped.
    void write(ZWStream& stream) const;
    void read(ZRStream& stream);
    // The weighted mean (weights null: 1 each) of the rectangles with a
    // non-zero size and a valid centre; the angle is the circular mean.
    static VRect inq_weighted_mean(const std::vector<VRect>& rects, const VArray* weights = nullptr);
    // Scale, centre and angle jittered by normal draws of the calling
    // thread's generator.
    VRect inq_jittered(double position_sigma, double log_scale_sigma, double angle_sigma) const;
    // A uniformly drawn point inside, valid.
    VPoint2D inq_random_point() const;
    void print() const;

    double width = 0.0;
    double height = 0.0;
    double angle = 0.0;
    VPoint2D centre;

private:
    // centre + R(angle)(dx, dy), valid.
    VPoint2D corner(double dx, double dy) const;
};

double max_of_three(double a, double b, double c);
double max_of_four(double a, double b, double c, double d);

} // namespace OrvixVisionLib
