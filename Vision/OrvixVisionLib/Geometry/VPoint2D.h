#pragma once

#include <utility>
#include <vector>

class QPoint;
class QPointF;
class ZDoublePoint;
class ZIntPoint;
class ZRStream;
class ZWStream;

namespace cv {
template <typename T>
class Point_;
}

namespace OrvixVisionLib {

class VArray;
class VArrayBase;
class VContour;
class VEllipse;
class VKeypoint;
class VLine2D;
class VLineSegment2D;
class VPoint2DVec;
class VRect;

// A plane point in image coordinates (x to the right, y downward) with a flag
// telling whether it holds a real position. A point that could not be found
// stays in its list, so indices stay aligned, but is marked invalid.
//
// The default point is (0, 0) and invalid. Points built from coordinates or
// other libraries' points, and the results of the operators that build a new
// point, are valid whatever the operands' flags. Compound assignments and the
// in-place changes keep the flag. Equality compares x and y only.
class VPoint2D
{
public:
    VPoint2D() = default;
    VPoint2D(double x_in, double y_in) : x(x_in), y(y_in), valid(true) {}
    // From a 2 x 1 column; any other shape is reported and gives (0, 0) invalid.
    explicit VPoint2D(const VArray& array);
    explicit VPoint2D(const QPointF& p);
    explicit VPoint2D(const ZIntPoint& p);
    explicit VPoint2D(const ZDoublePoint& p);
    // A y-up position of the pixel-map library: (p.x, image_height - p.y).
    VPoint2D(const ZIntPoint& p, int image_height);
    VPoint2D(const ZDoublePoint& p, int image_height);
    explicit VPoint2D(const cv::Point_<int>& p);
    explicit VPoint2D(const cv::Point_<float>& p);
    explicit VPoint2D(const double xy[2]);
    // The crossing of two lines; parallel lines give (0, 0) invalid.
    VPoint2D(const VLine2D& line_1, const VLine2D& line_2);
    // The mean of the valid points, valid; NaN coordinates when there is none.
    explicit VPoint2D(const VPoint2DVec& points);
    // A keypoint's (or a keypoint with descriptor's) position, valid whatever
    // the keypoint's flag.
    VPoint2D(const VKeypoint& keypoint);

    bool operator==(const VPoint2D& other) const { return x == other.x && y == other.y; }
    bool operator!=(const VPoint2D& other) const { return !(*this == other); }
    // x first, then y: the key order of ordered containers of points.
    bool operator<(const VPoint2D& other) const { return x < other.x || (x == other.x && y < other.y); }
    VPoint2D operator+(const VPoint2D& other) const { return VPoint2D(x + other.x, y + other.y); }
    VPoint2D operator-(const VPoint2D& other) const { return VPoint2D(x - other.x, y - other.y); }
    VPoint2D operator+(double s) const { return VPoint2D(x + s, y + s); }
    VPoint2D operator-(double s) const { return VPoint2D(x - s, y - s); }
    VPoint2D operator*(double s) const { return VPoint2D(x * s, y * s); }
    VPoint2D operator/(double s) const { return VPoint2D(x / s, y / s); }
    VPoint2D operator-() const { return VPoint2D(-x, -y); }
    VPoint2D& operator+=(const VPoint2D& other);
    VPoint2D& operator-=(const VPoint2D& other);
    VPoint2D& operator*=(double s);
    VPoint2D& operator/=(double s);

    // ---- measures (the flag is not looked at) ----------------------------
    double inq_dist(const VPoint2D& q) const;
    double inq_squared_dist(const VPoint2D& q) const;
    double inq_city_block_dist(const VPoint2D& q) const;
    double inq_norm() const;
    double inq_squared_norm() const { return x * x + y * y; }
    double inq_dot_product(const VPoint2D& q) const { return x * q.x + y * q.y; }
    // atan2(q.y - y, q.x - x), in (-pi, pi].
    double inq_angle_to(const VPoint2D& q) const;
    // The direction of (x, y) as a clock hour in [0, 12): (1, 0) is 3, (0, 1)
    // (downward) is 6, (0, -1) is 0.
    double inq_clock_position() const;
    // (c.y - a.y)(b.x - a.x) - (b.y - a.y)(c.x - a.x): the turn a, b, c.
    static double inq_cross_product(const VPoint2D& a, const VPoint2D& b, const VPoint2D& c);
    // 1.0 when closer than the tolerance (strictly), else 0.0.
    double inq_is_near(const VPoint2D& q, double tolerance) const;

    // ---- directions and copies -------------------------------------------
    // (y, -x) / |p|, valid; unnormalised when |p| is 0.
    VPoint2D inq_normal() const;
    // (-y, x) / |p|, valid; unnormalised when |p| is 0.
    VPoint2D inq_opposite_normal() const;
    // Divided by |p| when |p| > 0; the flag is kept.
    VPoint2D inq_normalised() const;
    void normalise();
    // (a, b) with this point = a u + b v, valid.
    VPoint2D inq_coords_in_basis(const VPoint2D& u, const VPoint2D& v) const;
    VPoint2D inq_scaled(double sx, double sy) const;
    VPoint2D inq_transposed() const;
    void transpose();
    // Halves away from zero, through a 32-bit int; valid.
    VPoint2D inq_rounded() const;
    void round();
    // Floor through a 32-bit int; valid.
    VPoint2D inq_floored() const;
    VPoint2D inq_flipped_x(double width) const;
    VPoint2D inq_flipped_y(double height) const;
    // About the array's column (row) count.
    VPoint2D inq_flipped_x(const VArrayBase& array) const;
    VPoint2D inq_flipped_y(const VArrayBase& array) const;
    void flip_x(double width);
    void flip_y(double height);
    double flip_x(const VArrayBase& array);
    double flip_y(const VArrayBase& array);
    // x limited to [x_min, x_max] and y to [y_min, y_max]; returns the new y.
    double clamp(double x_min, double x_max, double y_min, double y_max);
    // Moved by uniform offsets in [-s, s) from the calling thread's generator
    // (dy drawn first); valid.
    VPoint2D inq_jittered(double s) const;
    void jitter(double s);

    // ---- inside tests ----------------------------------------------------
    bool inq_is_inside(const VEllipse& ellipse) const;
    // Inside the rectangle, edges included.
    bool inq_is_inside(const VRect& rect) const;
    // 0 inside the rectangle (edges included), else the distance to its edges.
    double inq_dist_to_rect(const VRect& rect) const;
    // 1.0 when 0 <= x <= cols - 1 and 0 <= y <= rows - 1, else 0.0.
    double inq_is_inside_array(const VArrayBase& array) const;
    bool is_nan() const;
    // With this point a and the points b, c, d: true when d lies strictly
    // inside the circle through a, b, c taken counter-clockwise (y up); the
    // sign flips for the other orientation; co-circular points give false.
    bool inq_is_in_circle(const VPoint2D& b, const VPoint2D& c, const VPoint2D& d) const;

    // ---- conversions -----------------------------------------------------
    // Qt's rounding; the flag is ignored.
    QPoint to_q_point() const;
    cv::Point_<float> to_cv_point2f() const;
    std::pair<double, double> inq_xy_pair() const { return {x, y}; }
    // An invalid point gives (0, 0); else (x, y), or (x, image_height - y) when
    // image_height is not 0.
    ZDoublePoint to_z_double_point(int image_height = 0) const;
    // The same with x and y truncated toward zero; the flip subtracts the
    // truncated y.
    ZIntPoint to_z_int_point(int image_height = 0) const;

    // ---- point sets ------------------------------------------------------
    // The closed contour of the convex hull corners of the valid points;
    // fewer than three points give an empty open contour.
    static VContour convex_hull(const VPoint2DVec& points);
    // A 2 x N array to valid points; other shapes are reported and give an
    // empty vector.
    static VPoint2DVec array_to_point_vector(const VArray& array);
    // The 2 x N array (row 0 x, row 1 y); an empty vector gives an empty array.
    static VArray point_vector_to_array(const VPoint2DVec& points);
    // 2 x s: the points whose mask entry is not 0, s the mask's sum truncated.
    static VArray point_vector_to_array(const VPoint2DVec& points, const VArray& mask);
    // The interleaved column x0, y0, x1, ... and back (valid points).
    static VArray point_vector_to_xy_array(const VPoint2DVec& points);
    static VPoint2DVec xy_array_to_point_vector(const VArray& array);
    // The transpose reshaped to one column; for 2 x N the interleaved column.
    static VArray array_to_xy_array(const VArray& array);
    // The interleaved column as a 2 x N array.
    static VArray xy_array_to_array(const VArray& array);
    // 2a x c: column j the interleaved column of vector j (all of a points;
    // otherwise reported and empty). missing, when given, holds 1.0 at the
    // rows of invalid points.
    static VArray vector_vector_to_xy_array(std::vector<VPoint2DVec> vectors, VArray* missing = nullptr);
    // The nx x ny lattice over an axis-aligned rectangle (nx, ny >= 2): the
    // corners top-left, top-right, bottom-right, bottom-left; then the inner
    // top and bottom points of each lattice column; then each column's inner
    // points. A rotated rectangle is reported and used all the same.
    static VPoint2DVec grid_vector(const VRect& rect, unsigned nx, unsigned ny);
    // The corners (top-left, bottom-left, bottom-right, top-right), then the
    // edge and inner points of square cells of side min(width, height) / n,
    // measured from the origin. The count and order are kept in project
    // files.
    static VPoint2DVec square_grid_vector(const VRect& rect, unsigned n);
    // The corners, then points d = min(width, height) / n apart along the top
    // and bottom edges (alternately), then the left and right edges.
    static VPoint2DVec border_grid_vector(const VRect& rect, unsigned n);
    // The point in the rectangle's unit frame.
    VPoint2D inq_unit_coords_in(const VRect& rect) const;
    // The distance to the nearest segment (first on ties), with its index and
    // unclamped parameter; 1e10 and index and t untouched when none is nearer.
    double inq_dist_to_segments(const std::vector<VLineSegment2D>& segments, int& index, double& t,
                                bool limit_to_segments) const;

    // Stream form: x and y as big-endian 32-bit floats, then the flag as one
    // byte; nine bytes in all. A stream that runs out leaves an invalid point.
    void write(ZWStream& stream) const;
    void read(ZRStream& stream);

    double x = 0.0;
    double y = 0.0;
    bool valid = false;
};

} // namespace OrvixVisionLib
