#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <vector>

class ZIntRect;
class ZRStream;
class ZWStream;

namespace OrvixVisionLib {

class VArrayBase;
class VCharCompressedArray;
class VLineSegment2D;
class VPoint2DVec;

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

    void set(const VPoint2D& centre_in, double width_in, double height_in, double angle_in);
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
    // Left (top-left to bottom-left), bottom, right, top.
    std::vector<VLineSegment2D> inq_edges() const;
    double inq_leftmost() const;
    double inq_rightmost() const;
    double inq_topmost() const;
    double inq_bottommost() const;

    // Edges included; a rotated rectangle tests the point's unit coordinates.
    bool inq_contains_point(const VPoint2D& p) const;
    bool inq_contains_segment(const VLineSegment2D& segment) const;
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
    // All four corners lie in the other rectangle.
    bool inq_is_inside_rect(const VRect& other) const;
    // Type 1: the bounding rectangle; type 2: the axis-aligned rectangle with
    // the same centre whose corners lie on this one's sides (a square of
    // side 0.7071 min(width, height) where there is none); else the default.
    VRect inq_aligned_rect(int type) const;
    // False when either has a zero side; else the corner extents overlap in
    // x and in y.
    bool inq_overlaps(const VRect& other) const;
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
    // Both sides max(width, height).
    VRect inq_square() const;
    void make_square();
    // The integer box of the bounding rectangle: (left, top) its bottom-left
    // corner and (right, bottom) its top-right corner, truncated, with y
    // turned into image_height - y when the height is not 0 (y-up boxes).
    ZIntRect to_box(int image_height) const;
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

    double width = 0.0;
    double height = 0.0;
    double angle = 0.0;
    VPoint2D centre;

private:
    // centre + R(angle)(dx, dy), valid.
    VPoint2D corner(double dx, double dy) const;
};

} // namespace OrvixVisionLib
