#pragma once

#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"

#include <vector>

class QLineF;
class ZRStream;
class ZWStream;

namespace OrvixVisionLib {

class VArray;
class VPoint2DVec;
class VRect;

// An ordered list of segments: the edges of contours and rectangles, the
// borders that constrained-warp regions keep.
class VLineSegment2DVec
{
public:
    VLineSegment2DVec() = default;
    explicit VLineSegment2DVec(const VLineSegment2D& segment);
    explicit VLineSegment2DVec(std::vector<VLineSegment2D> segments_in);

    int size() const { return static_cast<int>(segments.size()); }
    bool empty() const { return segments.empty(); }
    // Unchecked.
    VLineSegment2D& operator[](int i) { return segments[static_cast<std::size_t>(i)]; }
    const VLineSegment2D& operator[](int i) const { return segments[static_cast<std::size_t>(i)]; }
    // Grows with zero segments.
    void resize(int n);
    void clear() { segments.clear(); }
    void append_segment(const VLineSegment2D& segment) { segments.push_back(segment); }
    // Appends copies of the other list's segments and returns a copy of the result.
    VLineSegment2DVec append(const VLineSegment2DVec& other);
    bool operator==(const VLineSegment2DVec& other) const { return segments == other.segments; }
    const std::vector<VLineSegment2D>& inq_segments() const { return segments; }

    // One point per crossing of the list's segments with s, in list order; a
    // crossing at the vertex shared by two consecutive segments is reported
    // once. A segment lying along s (no single crossing) adds nothing.
    VPoint2DVec inq_intersections(const VLineSegment2D& s) const;
    // The same over the listed segments only (ascending indices): equal to
    // the whole list's crossings when every segment that meets s is listed.
    VPoint2DVec inq_intersections(const VLineSegment2D& s, const std::vector<int>& indices) const;
    // Where the infinite line through the Qt line meets the segments (end
    // points included).
    VPoint2DVec inq_line_intersections(const QLineF& line) const;
    // Smallest clamped distance, from 1e20; stops at the first 0.
    double inq_dist_to_point(const VPoint2D& p) const;
    // Smallest distance from a segment's midpoint to a crossing of the other
    // list with its unit-normal probe (length 1); 1e10 when there is none.
    double inq_normal_gap(const VLineSegment2DVec& other) const;
    double inq_normal_gap(const VRect& rect) const;
    // The end points with shared end points once (a closed chain's last end
    // point is left out).
    VPoint2DVec inq_points() const;
    // Every segment replaced by k equal consecutive parts (nothing for k < 1).
    void subdivide(int k);
    void draw(VArray& array, double value) const;

    // The count as an unsigned big-endian 32-bit value, then the segments.
    void write(ZWStream& stream) const;
    // Counts that the stream cannot back are refused (false) before anything
    // is allocated.
    bool read(ZRStream& stream);

private:
    std::vector<VLineSegment2D> segments;
};

} // namespace OrvixVisionLib
