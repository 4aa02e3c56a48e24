#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <vector>

class QPolygon;
class QPolygonF;
class ZRStream;
class ZWStream;

namespace OrvixVisionLib {

class VArray;
class VArrayBase;
class VArrayInt;
class VCharCompressedArray;
class VContourVec;
class VCubicSplineCurve2D;
class VFile;
class VImage;
class VLineSegment2D;
class VLineSegment2DVec;
class VRect;
class VXmlDoc;
class VXmlNode;
struct VContourPolygon;

// A polyline or polygon: an ordered list of points and a flag saying whether
// an implied edge runs from the last point back to the first. Copies are
// deep. Segment i runs from point i to point i + 1; a closed contour of n > 2
// points also has the closing segment n - 1 from the last point to the first.
//
// Orientation is a property of the point order (inq_is_clockwise); the frame
// is the caller's. Queries read x and y only; computed points are valid and
// copied points keep their flags. The constructors and setters that take a
// point vector drop its invalid points. Failed point queries answer a
// shared, read-only invalid point.
//
// Stream form: the closed flag as the stream's bool, then the point vector's
// stream form. File form: the point vector's file form, then the flag.
class VContour
{
public:
    VContour() = default;
    explicit VContour(bool closed_in);
    // The valid points of the vector, in order.
    VContour(const VPoint2DVec& points_in, bool closed_in);
    // From a 2 x N array (row 0 x, row 1 y).
    VContour(const VArray& array, bool closed_in);
    // Closed: top-left, top-right, bottom-right, bottom-left.
    explicit VContour(const VRect& rect);
    // Two to seven points in argument order, invalid points included.
    VContour(const VPoint2D& p1, const VPoint2D& p2, bool closed_in);
    VContour(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3, bool closed_in);
    VContour(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3, const VPoint2D& p4, bool closed_in);
    VContour(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3, const VPoint2D& p4, const VPoint2D& p5,
             bool closed_in);
    VContour(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3, const VPoint2D& p4, const VPoint2D& p5,
             const VPoint2D& p6, bool closed_in);
    VContour(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3, const VPoint2D& p4, const VPoint2D& p5,
             const VPoint2D& p6, const VPoint2D& p7, bool closed_in);
    // The curve's knot points in order, closed when its ends meet exactly.
    explicit VContour(const VCubicSplineCurve2D& curve);
    // The contour's points at the listed indices (unchecked), in list order.
    VContour(const VContour& contour, const std::vector<int>& indices, bool closed_in);

    // ---- access and editing ----------------------------------------------
    int size() const { return points.size(); }
    bool empty() const { return points.empty(); }
    bool is_closed() const { return closed; }
    void set_closed(bool closed_in) { closed = closed_in; }
    const VPoint2DVec& inq_points() const { return points; }
    // Out of range: reported, and the shared invalid point.
    const VPoint2D& inq_point(unsigned index) const;
    // Out of range: reported, false, nothing changes.
    bool set_point(unsigned index, const VPoint2D& p);
    bool delete_point(unsigned index);
    // (0, 0) invalid for an empty contour.
    VPoint2D inq_last_point() const;
    // Replaces the points by the valid points of the vector and sets the flag.
    void set_points(const VPoint2DVec& points_in, bool closed_in);
    // Before position index (index == size appends); unchecked.
    void insert_point(unsigned index, const VPoint2D& p);
    void insert_point_at_param(double t);
    void append_point(const VPoint2D& p) { points.append_point(p); }
    void append_points_to(VPoint2DVec& target) const;
    // Open contour of points first ... end - 1 (unchecked; empty when first >= end).
    VContour inq_sub_contour(unsigned first, unsigned end) const;
    // One open contour per run of positive mask values.
    VContourVec inq_split(const VArray& mask) const;
    // Same size, flag and coordinates (flags not compared).
    bool operator==(const VContour& other) const;
    bool operator!=(const VContour& other) const { return !(*this == other); }

    // ---- measures and orientation ----------------------------------------
    // Decided at a convex corner of the hull from its neighbours in the
    // contour's own order; true means clockwise with y up. False for an open
    // or empty contour; collinear points are reported and answer false.
    bool inq_is_clockwise() const;
    // Polygon area of a closed contour (not negative for a simple polygon);
    // 0 for an open contour or one of at most two points.
    double inq_area() const;
    // Area centroid of a closed contour, valid; (0, 0) invalid when open.
    VPoint2D inq_centroid() const;
    // Without the closing segment.
    double inq_length() const;
    double inq_average_spacing() const;
    // Axis-aligned, around the valid points.
    VRect inq_bounding_rect() const;
    // (n - 1) x 1, without the closing segment.
    VArray inq_segment_lengths() const;
    // One direction angle per segment (n when closed, n - 1 when open).
    VArray inq_segment_angles() const;

    // ---- segments and normals --------------------------------------------
    // Index n - 1 of a closed contour gives last -> first; other indices out
    // of range are reported and give the zero segment.
    VLineSegment2D inq_line_segment(unsigned index) const;
    VLineSegment2DVec inq_line_segments() const;
    // Outward unit normal: the segment's normal, turned round when a probe one
    // unit along it falls inside a closed contour.
    VPoint2D inq_segment_normal(unsigned index) const;
    VPoint2D inq_inward_segment_normal(unsigned index) const;
    // The normalised sum of the outward normals of the segments ending and
    // starting at the point.
    VPoint2D inq_point_normal(unsigned index) const;
    VPoint2D inq_inward_point_normal(unsigned index) const;

    // ---- point queries ---------------------------------------------------
    // Inside or on the boundary of a closed contour; false when open.
    bool inq_is_inside(const VPoint2D& p) const;
    int inq_no_points_inside(const VPoint2DVec& points_in) const;
    // Distance to the segments, negative inside a closed contour; an open
    // contour with extend set also measures beyond its ends; 1e30 without
    // segments.
    double inq_dist_to_point(const VPoint2D& p, bool extend) const;
    VArray inq_dists_to_points(const VPoint2DVec& points_in, bool extend) const;
    // The nearest point of the nearest segment; the first point (or the
    // invalid point when empty) without segments.
    VPoint2D inq_closest_point(const VPoint2D& p) const;
    // The zero segment without segments.
    VLineSegment2D inq_closest_segment(const VPoint2D& p) const;
    // Nearest segment's index plus the unclamped projection parameter; the
    // distance goes to dist_out. -1 without segments.
    double inq_closest_param(const VPoint2D& p, double* dist_out = nullptr) const;
    // The point at parameter t and the index before which it would be
    // inserted (fewer than two points: the first point or the invalid point).
    VPoint2D inq_point_at_param(double t, int* index_out = nullptr) const;
    // The segment on which arc length s falls and the fraction along it.
    int inq_param_at_length(double s, double& fraction) const;
    // The point half the contour away from the point nearest to p.
    VPoint2D inq_opposite_point(const VPoint2D& p) const;

    // ---- relations -------------------------------------------------------
    bool inq_intersects(const VContour& other) const;
    bool inq_overlaps(const VContour& other) const;
    bool inq_is_self_intersecting() const;
    bool inq_intersects_segment(const VLineSegment2D& segment) const;
    VPoint2DVec inq_intersections(const VLineSegment2D& segment) const;
    bool inq_has_segment_in_rect(const VRect& rect) const;
    double inq_sum_dist_to(const VContour& other) const;
    double inq_symmetric_dist(const VContour& other) const;
    double inq_max_point_dist(const VContour& other) const;
    double inq_max_point_dist(const VContourVec& others) const;
    double inq_min_point_dist(const VContour& other) const;
    double inq_min_point_dist(const VContourVec& others) const;
    double inq_min_dist_to_segment(const VLineSegment2D& segment) const;

    // ---- derived contours ---------------------------------------------------
    // New contours with this contour's flag unless said otherwise; the
    // in-place forms replace the points and take the result's flag.
    VContour operator*(double f) const;
    VContour operator+(const VPoint2D& d) const;
    // This contour's points followed by the other's, this contour's flag.
    VContour operator+(const VContour& other) const;
    // Every point p - d, valid.
    VContour operator-(const VPoint2D& d) const;
    // In place, valid flags unchanged.
    VContour& operator*=(double f);
    VContour& operator+=(const VPoint2D& d);
    VContour& operator-=(const VPoint2D& d);
    // In place: every point p + d, valid.
    void translate(const VPoint2D& d);
    VContour inq_scaled(double sx, double sy) const;
    VContour inq_rounded() const;
    VContour inq_reversed() const;
    // x becomes w - 1 - x (y: h - 1 - y), every point valid.
    VContour inq_flipped_x(double w) const;
    void flip_x(double w);
    VContour inq_flipped_y(double h) const;
    void flip_y(double h);
    // Closed contours: every point moved by d along its outward (inward)
    // vertex normal taken from the input; open contours: unchanged. The
    // normals cost an inside test each, O(n^2) in all.
    VContour inq_offset_outward(double d) const;
    void offset_outward(double d);
    VContour inq_offset_inward(double d) const;
    void offset_inward(double d);
    // c + (p - c) f about the centroid c; closed (open input: reported, centre (0, 0)).
    VContour inq_expand_contour(double f) const;
    // Points at most the spacing apart along every segment, every input point
    // kept. A spacing that is not positive is refused with a report (an
    // unchanged copy; in place nothing happens).
    VContour inq_resampled(double spacing) const;
    void resample_equidistant(double spacing);
    // k points on every segment (the last point of an open contour after).
    VContour inq_subdivided(int k) const;
    void subdivide(int k);
    // Greedy: points dropped while the chord stays within the tolerance.
    VContour inq_simplified(double tolerance) const;
    // Melkman's hull of a simple polyline, closed.
    VContour inq_convex_hull() const;
    // In place: appends ceil(n x) points mirrored through the last point,
    // nearest first. More than n - 1 points are refused with a report.
    void extend_end(double x);
    // Point i = w[i] a[i] + (1 - w[i]) b[i], a's flag; b and w shorter than a
    // are refused with a report (an empty contour with a's flag).
    static VContour inq_blended(const VContour& a, const VPoint2DVec& b, const VArray& w);

    // ---- boolean operations (polygon forms of closed contours) -----------
    // Code 0 union, 1 difference (this minus other), 2 intersection: one
    // closed contour per result polygon (outer rings only, holes dropped).
    // Empty unless both are closed; any other code gives an empty vector.
    // Input the polygon library cannot process (self-intersecting rings) is
    // reported and gives an empty vector.
    VContourVec inq_boolean(const VContour& other, int code) const;
    VContourVec inq_union(const VContour& other) const;
    VContourVec inq_difference(const VContour& other) const;
    VContourVec inq_intersection(const VContour& other) const;
    // Sum of the areas of the intersection polygons; 0 unless both are
    // closed, and 0 (reported) for input the polygon library refuses.
    double inq_intersection_area(const VContour& other) const;
    // Sum of the areas of the union polygons; with only one closed contour
    // that one's area; 0 when neither is closed or the library refuses.
    double inq_union_area(const VContour& other) const;

    // ---- rasterisation -----------------------------------------------------
    // Pixel (row r, column c) is the point (c, r) and belongs to the contour
    // when the polygon form covers it, boundary included. Contours with
    // points that are not finite or lie beyond 2^30 fill nothing.
    //
    // rows x cols of 0.0 with 1.0 at the contour's pixels (single-threaded;
    // tests every pixel of the bounding box, meant for small masks).
    VArray inq_filled_array(int rows, int cols) const;
    VArray inq_filled_array(const VArrayBase& size_pattern) const;
    // A zero rows x cols image with the contour filled with value when it is
    // closed and has more than two points.
    VImage inq_filled_image(int rows, int cols, int value) const;
    // Sets the contour's pixels inside the image (layer 0) to the low byte of
    // value, a scan-line fill over the rows on all OpenMP threads. Nothing
    // for an open contour or one of fewer than two points.
    void fill_image(VImage& image, int value) const;
    // Grows the mask's region of interest (clipped to its original box) to
    // the rounded points' bounding rectangle enlarged by 1 and fills the
    // contour into the cropped data as fill_image does.
    void fill_compressed(VCharCompressedArray& mask, int value) const;
    // rows x cols: element (j, i) = y_i - j with y_i the height of the first
    // crossing of column i with the contour (the end columns try a slanted
    // probe towards their neighbour first). A column without a crossing
    // takes the nearest column that has one; all zero when none has.
    VArray inq_column_offsets(int cols, int rows) const;
    // The boundary of the labelled region of the pixel at linear index start,
    // walked through the eight neighbours (border pixels are never entered),
    // as an open contour whose last point repeats the first. The walk stops
    // after as many steps as the array has pixels with the contour so far.
    static VContour trace_region(VArrayInt labels, int start);

    // ---- conversions and forms -------------------------------------------
    // Coordinates rounded halves away from zero.
    QPolygon inq_qpolygon() const;
    QPolygonF inq_qpolygonf() const;
    // The clockwise, closed polygon form of the polygon library (no points
    // for at most two points); the flag is not looked at.
    VContourPolygon inq_polygon() const;
    void write(ZWStream& stream) const;
    bool read(ZRStream& stream);
    bool write_file(VFile& file) const;
    bool read_file(VFile& file);
    // A built node "Contour" with "closed_flag" and "contour_points".
    VXmlNode write_to_xml(VXmlDoc& doc) const;
    // Takes each of the two properties that is present; true.
    bool read_from_xml(const VXmlNode& node);

private:
    VPoint2DVec points;
    bool closed = false;
};

} // namespace OrvixVisionLib
