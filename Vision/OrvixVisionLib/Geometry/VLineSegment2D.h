#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <vector>

class QLineF;
class ZRStream;
class ZWStream;

namespace OrvixVisionLib {

class VArray;
class VLine2D;
class VPoint2DVec;
class VRect;
class VXmlDoc;
class VXmlNode;

// A directed segment from point_1 to point_2. It caches its direction
// (point_2 - point_1, valid) and length, recomputed by every change of an end
// point except the pure translations, which keep them. The end points' flags
// are stored but not tested by the queries.
//
// Side convention: cross = (p.y - y1) d.x - (p.x - x1) d.y; cross > 0 is left
// of the directed segment in y-up terms (the screen's right on an image). The
// projection parameter of p is t = d . (p - point_1) / length^2.
class VLineSegment2D
{
public:
    VLineSegment2D() = default;
    VLineSegment2D(const VPoint2D& point_1, const VPoint2D& point_2);

    void set(const VPoint2D& point_1, const VPoint2D& point_2);
    void set_point_1(const VPoint2D& p);
    void set_point_2(const VPoint2D& p);
    // Recomputes direction and length from the points.
    void update();
    const VPoint2D& inq_point_1() const { return point_1; }
    const VPoint2D& inq_point_2() const { return point_2; }
    const VPoint2D& inq_direction() const { return direction; }
    double inq_length() const { return length; }
    // Both end points and the length are finite numbers.
    bool is_finite() const;
    // Finite, and each coordinate held by a 32-bit float (the stream form's).
    bool fits_float() const;

    // Both end points equal (coordinates only).
    bool operator==(const VLineSegment2D& other) const;
    VLineSegment2D operator+(const VPoint2D& p) const;
    VLineSegment2D& operator+=(const VPoint2D& p);
    VLineSegment2D& operator-=(const VPoint2D& p);
    VLineSegment2D& operator*=(double s);
    VLineSegment2D operator*(double s) const;

    // ---- queries ---------------------------------------------------------
    VPoint2D inq_mid_point() const;
    double inq_angle() const;
    // (0, 0) for a zero-length segment.
    VPoint2D inq_unit_direction() const;
    // (-d.y, d.x) / |d|, negated when flip is set.
    VPoint2D inq_normal(bool flip) const;
    VPoint2D inq_point_at(double t) const;
    double inq_projection_param(const VPoint2D& p) const;
    // The foot of the perpendicular on the infinite line.
    VPoint2D inq_projection(const VPoint2D& p) const;
    // The nearest point of the segment; an end point keeps its own flag.
    VPoint2D inq_closest_point(const VPoint2D& p) const;
    // Distance to the segment; extend_before (extend_after) measures beyond
    // point_1 (point_2) to the line. t_out receives the projection parameter
    // (not written for a segment shorter than 1e-20).
    double inq_dist_to_point(const VPoint2D& p, bool extend_before, bool extend_after, double* t_out = nullptr) const;
    // 1 x N distances of the points, in parallel.
    VArray inq_dists_to_points(const VPoint2DVec& points, bool extend_before, bool extend_after) const;
    // 0 when the segments intersect, else the smallest end-point distance.
    double inq_dist_to_segment(const VLineSegment2D& other) const;
    // The angle between the two lines in degrees, 0 to 90.
    double inq_angle_between(const VLineSegment2D& other) const;
    double inq_angle_to_direction(const VPoint2D& v) const;
    bool is_parallel(const VLineSegment2D& other) const;
    bool inq_is_left_of(const VPoint2D& p) const;
    // cross < -margin.
    bool inq_is_right_of(const VPoint2D& p, double margin = 0) const;
    VPoint2DVec inq_points_left(const VPoint2DVec& points) const;
    VPoint2DVec inq_points_left_or_on(const VPoint2DVec& points) const;
    VPoint2DVec inq_points_right(const VPoint2DVec& points) const;
    VPoint2DVec inq_points_right_or_on(const VPoint2DVec& points) const;
    // The point lies on the segment: the unit vectors agree within 1e-10.
    bool inq_contains_point(const VPoint2D& p) const;
    // The bounding boxes, each grown by 1e-8, overlap.
    bool inq_boxes_overlap(const VLineSegment2D& other) const;
    // The segments meet: touching end points and shared points included.
    bool inq_intersects(const VLineSegment2D& other) const;
    // The crossing of the two lines when the segments meet, else (0, 0) invalid.
    VPoint2D inq_intersection(const VLineSegment2D& other) const;
    // The crossing with a line strictly inside the segment (0 < t < 1), else
    // (0, 0) invalid.
    VPoint2D inq_intersection_with_line(const VLine2D& line) const;
    // Through Qt's bounded intersection.
    bool inq_bounded_intersects(const VLineSegment2D& other) const;
    VPoint2D inq_bounded_intersection(const VLineSegment2D& other) const;
    // The homogeneous line (y1 - y2, x2 - x1, x1 y2 - x2 y1).
    VLine2D inq_line() const;
    // n + 1 points from point_1 to point_2; n = 0 is reported and gives none.
    VPoint2DVec inq_equidistant_points(unsigned n) const;
    // n consecutive equal parts; none for n <= 0.
    std::vector<VLineSegment2D> inq_split(int n) const;
    // One sample per pixel of length from point_1 along the unit direction,
    // truncated to (column, row) and set in layer 0 when inside the array.
    void draw(VArray& array, double value) const;
    // A zero rows x cols array with the segment drawn as 1.
    VArray inq_mask(int rows, int cols) const;
    QLineF to_q_line_f() const;

    // ---- rectangles --------------------------------------------------------
    // The axis-aligned rectangle spanned by the end points' extremes.
    VRect inq_bounding_rect() const;
    // The rectangle holds the segment or one of its edges meets it.
    bool inq_meets_rect(const VRect& rect) const;
    // The part of the segment inside the rectangle (edges included), in the
    // segment's direction. An end point inside is kept as it is; a crossing of
    // the border that replaces an end point outside is rounded to whole
    // coordinates (halves away from zero). A segment that only touches the
    // rectangle, or misses it, gives the default segment.
    VLineSegment2D inq_clipped_to_rect(const VRect& rect) const;

    // ---- persistence -----------------------------------------------------
    // point_1 then point_2 in the point's stream form.
    void write(ZWStream& stream) const;
    void read(ZRStream& stream);
    // A count and the segments in the form above.
    static void write_segments(ZWStream& stream, const std::vector<VLineSegment2D>& segments);
    // Counts that are negative or that the stream cannot back are refused
    // (false) before anything is allocated, and so is a segment that is not
    // finite.
    static bool read_segments(ZRStream& stream, std::vector<VLineSegment2D>& segments);
    // Adds a child "LineSegment2D" holding point_1 and point_2 as 2 x 1 array
    // properties.
    void write_xml(VXmlNode& parent, VXmlDoc& doc) const;
    // Reads the point properties "point_1" and "point_2"; true when both were
    // read and the segment is finite.
    bool read_xml(const VXmlNode& node);
    // A built node "LineSegment2D" with the point properties "point_1" and
    // "point_2": the form of segment lists in XML properties.
    VXmlNode write_to_xml(VXmlDoc& doc) const;
    // True when both points were read and the segment is finite.
    bool read_from_xml(const VXmlNode& node);

private:
    VPoint2D point_1;
    VPoint2D point_2;
    double length = 0.0;
    VPoint2D direction;
};

// True when the boxes overlap strictly in x and in y (touching is not overlap).
bool boxes_overlap(double x1min, double x1max, double y1min, double y1max, double x2min, double x2max, double y2min,
                   double y2max);
// 255 above 255, truncated from 0, else 0.
unsigned char saturate_uchar(float v);
unsigned max_of_three_uint(unsigned a, unsigned b, unsigned c);
float max_float(float a, float b);

} // namespace OrvixVisionLib
