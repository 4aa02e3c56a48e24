#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <vector>

class ZDoublePoint;
class ZIntPoint;
class ZIntVector;
class ZRStream;
class ZShortVector;
class ZVector;
class ZWStream;

namespace OrvixVisionLib {

class VArray;
class VArrayInt;
class VContour;
class VContourVec;
class VFile;
class VKeypoint;
class VLine2D;
class VLineSegment2D;
class VQuad;
class VRect;
class VString;

// The ordered list of points of the vision library: landmarks, control points
// of a warp, vertices of a contour or mesh. Index i of one vector usually
// pairs with index i of another, so the element-wise operations pair points
// by index. Copies are deep; a move leaves the source empty. Growing adds
// default points ((0, 0), invalid).
//
// Point flags follow the point operators: operations that build points with
// them (operator* by a scalar, operator+ with a point, interpolation) make
// every point valid; the others keep each point's flag. Statistics say which
// points they count.
//
// Stream form: the count as a big-endian 32-bit signed integer, then each
// point in its nine-byte form; an empty vector is four zero bytes.
class VPoint2DVec
{
public:
    VPoint2DVec() = default;
    // n default points.
    explicit VPoint2DVec(int n);
    explicit VPoint2DVec(const VPoint2D& p1);
    VPoint2DVec(const VPoint2D& p1, const VPoint2D& p2);
    VPoint2DVec(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3);
    VPoint2DVec(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3, const VPoint2D& p4);
    VPoint2DVec(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3, const VPoint2D& p4, const VPoint2D& p5);
    VPoint2DVec(const VPoint2DVec& other) = default;
    VPoint2DVec(VPoint2DVec&& other) noexcept;
    // A row or column vector of even length is read interleaved (x0, y0, x1,
    // ...); otherwise a 2-row, one-layer array gives one point per column.
    // Other shapes are reported and give an empty vector.
    explicit VPoint2DVec(const VArray& array);
    // The quad's corners as stored, flags included.
    explicit VPoint2DVec(const VQuad& quad);
    // The rectangle's corners: top-left, bottom-left, bottom-right, top-right.
    explicit VPoint2DVec(const VRect& rect);
    explicit VPoint2DVec(const VContour& contour);
    // All points of all contours, contour after contour.
    explicit VPoint2DVec(const VContourVec& contours);
    explicit VPoint2DVec(const std::vector<VContour>& contours);
    explicit VPoint2DVec(const std::vector<VPoint2DVec>& vectors);
    explicit VPoint2DVec(const std::vector<cv::Point_<float>>& points);
    explicit VPoint2DVec(const std::vector<cv::Point_<int>>& points);
    // Each (p.x, image_height - p.y), also when the height is 0.
    VPoint2DVec(const std::vector<ZDoublePoint>& points, int image_height);
    // Pairs x, y; an odd count gives an empty vector. (x, image_height - y)
    // when image_height is not 0.
    VPoint2DVec(const ZVector& coords, int image_height);
    // The pairs whose mask entry is 1 (coords holds two values per mask
    // entry; any other count gives an empty vector).
    VPoint2DVec(const ZVector& coords, const ZShortVector& mask, int image_height);
    // n points (values[2k], values[2k + 1]).
    VPoint2DVec(const double* values, unsigned n);
    // Each keypoint's position, valid.
    explicit VPoint2DVec(const std::vector<VKeypoint>& keypoints);
    ~VPoint2DVec() = default;

    // n points (0, 0), valid.
    static VPoint2DVec zeros(int n);
    // n valid points, y then x drawn uniformly in [0, extent - 1) from the
    // calling thread's generator.
    static VPoint2DVec random_points(const VPoint2D& extent, unsigned n);

    // ---- size and element access -----------------------------------------
    int size() const { return static_cast<int>(points.size()); }
    bool empty() const { return points.empty(); }
    // Unchecked.
    VPoint2D& operator[](int i) { return points[static_cast<std::size_t>(i)]; }
    const VPoint2D& operator[](int i) const { return points[static_cast<std::size_t>(i)]; }
    // Point i = p (flag included); an index out of range is reported and
    // answers false.
    bool set(unsigned i, const VPoint2D& p);
    bool set_from(const VPoint2DVec& other);
    VPoint2DVec& operator=(const VPoint2DVec& other) = default;
    VPoint2DVec& operator=(VPoint2DVec&& other) noexcept;
    void append_point(const VPoint2D& p) { points.push_back(p); }
    void push_back(const VPoint2D& p) { points.push_back(p); }
    void prepend_point(const VPoint2D& p);
    // Before point i, 0 <= i <= size.
    void insert_point(int i, const VPoint2D& p);
    void remove_point(int i);
    void resize(int n);
    void clear() { points.clear(); }
    // Resizes, then every point (0, 0) valid.
    void set_zeros(int n);
    // Appends the other's points in place and returns a copy of the result.
    VPoint2DVec append(const VPoint2DVec& other);
    VPoint2DVec inq_concatenated(const VPoint2DVec& other) const;
    // Points a to b inclusive, reversed when b < a; both must be below the
    // size, else reported and empty.
    VPoint2DVec inq(unsigned a, unsigned b) const;
    void reverse();
    // Replaces all points with a copy of the given ones.
    bool assign(const std::vector<VPoint2D>& new_points);
    const std::vector<VPoint2D>& inq_points() const { return points; }

    // ---- comparison and flags --------------------------------------------
    // Equal sizes and equal coordinates pairwise.
    bool operator==(const VPoint2DVec& other) const;
    bool operator!=(const VPoint2DVec& other) const { return !(*this == other); }
    bool contains(const VPoint2D& p) const;
    // The first point within 1e-10 of p; -1 when none.
    int inq_index_of(const VPoint2D& p) const;
    int inq_no_valid_points() const;
    bool inq_all_valid() const;
    bool inq_has_nan() const;
    // Points with x and y both exactly 0 become invalid.
    void invalidate_zero_points();
    // (repeat x size) x 1: repeat rows of 1.0 per valid point, 0.0 per invalid.
    VArray inq_valid_array(int repeat) const;
    // size(a) x 1: 1.0 where a[k] and b[k] are both valid. b must hold at least
    // size(a) points.
    static VArray inq_common_valid_mask(const VPoint2DVec& a, const VPoint2DVec& b);

    // ---- arithmetic (w: at least size() elements in storage order) --------
    VPoint2DVec operator*(double s) const;
    VPoint2DVec operator*=(double s);
    void scale(double s);
    VPoint2DVec operator/(double s) const;
    VPoint2DVec& operator/=(double s);
    VPoint2DVec operator*(const VArray& w) const;
    VPoint2DVec& operator*=(const VArray& w);
    // Refused with a report when w holds fewer than size() elements.
    VPoint2DVec& operator/=(const VArray& w);
    VPoint2DVec operator+(const VPoint2D& p) const;
    VPoint2DVec operator-(const VPoint2D& p) const;
    VPoint2DVec operator+=(const VPoint2D& p);
    VPoint2DVec operator-=(const VPoint2D& p);
    void translate(const VPoint2D& p);
    // Pairwise sums; unequal sizes are reported and give an empty vector.
    VPoint2DVec inq_add(const VPoint2DVec& other) const;
    // Pairwise differences; unequal sizes are reported and give an empty vector.
    VPoint2DVec operator-(const VPoint2DVec& other) const;
    // In place. Unequal sizes are reported, then the common length is worked.
    void add(const VPoint2DVec& other);
    void subtract(const VPoint2DVec& other);
    VPoint2DVec& operator-=(const VPoint2DVec& other);
    // this x (1 - t) + other x t.
    VPoint2DVec inq_interpolated(double t, const VPoint2DVec& other) const;

    // ---- selection and scatter -------------------------------------------
    // Points k with mask[k] > 0 (mask read for k < size).
    VPoint2DVec inq_selected(const VArray& mask) const;
    VPoint2DVec inq_selected(const VArrayInt& mask) const;
    // Removes point k where mask(k) <= 0; points beyond the mask stay.
    void remove_unselected(const VArrayInt& mask);
    // Point k = this[indices[k]] (unchecked).
    VPoint2DVec inq_indexed(const std::vector<int>& indices) const;
    VPoint2DVec inq_indexed(const VArrayInt& indices) const;
    // Points k with mask[k] > 0 take the values in order.
    void set_selected(const VPoint2DVec& values, const VArray& mask);
    // this[indices(k)] = values[k].
    void set_indexed(const VPoint2DVec& values, const VArrayInt& indices);
    VPoint2DVec inq_points_near_line(const VLine2D& line, double d) const;
    // Points closer than d to the segment (distance clamped to it).
    VPoint2DVec inq_points_near_segment(const VLineSegment2D& segment, double d) const;
    // Points with |x - c.x| < h and |y - c.y| < h. Runs in parallel: the order
    // of the result is not fixed.
    VPoint2DVec inq_points_in_window(const VPoint2D& c, double h) const;
    // Keeps the first occurrence of every point.
    void remove_later_duplicates();
    // Keeps the last occurrence of every point.
    void remove_earlier_duplicates();

    // The points inside none of the rectangles (edges count as inside), order
    // and flags kept; in place or as a copy.
    VPoint2DVec inq_points_outside(const VRect& rect) const;
    VPoint2DVec inq_points_outside(const std::vector<VRect>& rects) const;
    void remove_points_inside(const VRect& rect);
    void remove_points_inside(const std::vector<VRect>& rects);
    // The axis-aligned rectangle over all points, valid or not (extremes
    // start from +-1e20).
    VRect inq_bounding_rect() const;
    static VRect inq_bounding_rect(const std::vector<VPoint2DVec>& vectors);

    // ---- statistics and searches -----------------------------------------
    // Sum w p / (sum w + weight_offset) over the valid points, valid; a weight
    // count other than size() is reported and gives (0, 0) invalid.
    VPoint2D inq_mean(const VArray& weights, double weight_offset = 0) const;
    // The mean of all points, flags ignored; valid (NaN when empty).
    VPoint2D inq_centroid() const;
    // The mean of the valid points; (0, 0) invalid when there is none.
    VPoint2D inq_valid_mean() const;
    // Extremes from -1e20 (1e20); the first extreme wins; the index is written
    // only when a point wins.
    double inq_max_x(int* index = nullptr) const;
    double inq_max_y(int* index = nullptr) const;
    double inq_min_x(int* index = nullptr) const;
    double inq_min_y(int* index = nullptr) const;
    // The point nearest to p (best from 1e10 squared distance, stops at 0);
    // the first point when none is nearer; (0, 0) invalid when empty.
    VPoint2D inq_nearest_point(const VPoint2D& p) const;
    // -1 (the invalid point) when no point is valid.
    int inq_nearest_valid_index(const VPoint2D& p) const;
    VPoint2D inq_nearest_valid_point(const VPoint2D& p) const;
    int inq_farthest_valid_index(const VPoint2D& p) const;
    VPoint2D inq_farthest_valid_point(const VPoint2D& p) const;
    // Nearest (farthest) valid point to a segment, distance clamped to it.
    VPoint2D inq_nearest_valid_point(const VLineSegment2D& segment) const;
    VPoint2D inq_farthest_valid_point(const VLineSegment2D& segment) const;
    // Smallest distance from p, from 1e10, stops at 0.
    double inq_min_dist(const VPoint2D& p) const;
    // size x 1 squared distances (distances) of corresponding points; unequal
    // sizes are reported and give an empty array.
    VArray inq_squared_dist(const VPoint2DVec& other) const;
    VArray inq_dist(const VPoint2DVec& other) const;
    // size(this) x size(other) distances.
    VArray inq_dist_matrix(const VPoint2DVec& other) const;
    VArray inq_x_values() const;
    VArray inq_y_values() const;
    // (2 size) x 1: x0, y0, x1, y1, ...
    VArray inq_xy_array() const;

    // ---- transforms of all points ----------------------------------------
    VPoint2DVec inq_rounded() const;
    void round();
    VPoint2DVec inq_flipped_x(double width) const;
    void flip_x(double width);
    void flip_y(double height);
    // Valid points become (width - x, y) valid; invalid ones (0, 0) invalid.
    static VPoint2DVec mirror_x(const VPoint2DVec& p, double width);
    void normalise();

    // ---- conversions -----------------------------------------------------
    std::vector<cv::Point_<float>> to_cv_point2f_vector() const;
    // Coordinates truncated toward zero.
    std::vector<cv::Point_<int>> to_cv_point_vector() const;
    std::vector<ZIntPoint> to_z_int_point_vector(int image_height) const;
    std::vector<ZDoublePoint> to_z_double_point_array(int image_height) const;
    // x, image_height - y for every point (also when the height is 0).
    ZVector to_z_vector(int image_height) const;
    // Every coordinate as ceil(256 c - 0.5) in 32 bits: 1/256 units, halves
    // toward minus infinity; the fixed-point vertex form of the triangle
    // rasterisers. Values beyond the 32-bit range saturate and NaN gives 0.
    ZIntVector to_z_int_vector() const;
    // The same value's low 16 bits.
    ZShortVector to_z_short_vector() const;
    // Reports the title, a line feed, each point as "%3.3f %3.3f", a line feed.
    void print(const VString& title) const;

    // The closed contour of the convex hull of the valid points.
    VContour inq_convex_hull() const;

    void write(ZWStream& stream) const;
    // Counts that are negative or larger than the stream can hold are refused
    // (false, empty vector) before anything is allocated.
    bool read(ZRStream& stream);
    // The std::vector of VPoint2D form of the binary file.
    bool read(VFile& file);
    bool write(VFile& file) const;

private:
    std::vector<VPoint2D> points;
};

} // namespace OrvixVisionLib
