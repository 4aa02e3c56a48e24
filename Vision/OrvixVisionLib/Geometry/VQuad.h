#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <vector>

class ZRStream;
class ZWStream;

namespace OrvixVisionLib {

class VArrayBase;
class VLineSegment2D;
class VPoint2DVec;
class VRect;
class VTransform2DBase;

// A quadrilateral of four corners p1 ... p4, taken in this order everywhere
// (edges, corner vectors, homographies). Quads made from rectangles and
// images run top-left, top-right, bottom-right, bottom-left. Convexity and
// orientation are not enforced.
class VQuad
{
public:
    // The unit square (0, 0), (1, 0), (1, 1), (0, 1).
    VQuad();
    VQuad(const VPoint2D& p1_in, const VPoint2D& p2_in, const VPoint2D& p3_in, const VPoint2D& p4_in);
    explicit VQuad(const VRect& rect);
    // (0, 0), (cols, 0), (cols, rows), (0, rows).
    explicit VQuad(const VArrayBase& image);

    void set(const VPoint2D& p1_in, const VPoint2D& p2_in, const VPoint2D& p3_in, const VPoint2D& p4_in);
    void set(const VRect& rect);
    void set(const VArrayBase& image);
    void set_unit_square();

    const VPoint2D& inq_point_1() const { return p1; }
    const VPoint2D& inq_point_2() const { return p2; }
    const VPoint2D& inq_point_3() const { return p3; }
    const VPoint2D& inq_point_4() const { return p4; }
    void set_point_1(const VPoint2D& p) { p1 = p; }
    void set_point_2(const VPoint2D& p) { p2 = p; }
    void set_point_3(const VPoint2D& p) { p3 = p; }
    void set_point_4(const VPoint2D& p) { p4 = p; }
    // [p1, p2, p3, p4].
    VPoint2DVec inq_points() const;
    // The point mapped by the homography that takes the corners onto the unit
    // square (0, 0), (1, 0), (1, 1), (0, 1) in order, and back; computed
    // afresh on each call.
    VPoint2D inq_unit_coords(const VPoint2D& p) const;
    VPoint2D inq_from_unit_coords(const VPoint2D& p) const;
    // p1 -> p2, p2 -> p3, p3 -> p4, p4 -> p1.
    std::vector<VLineSegment2D> inq_edges() const;
    double inq_min_x() const;
    double inq_max_x() const;
    double inq_min_y() const;
    double inq_max_y() const;
    // The axis-aligned rectangle from (min x, min y) to (max x, max y).
    VRect inq_bounding_rect() const;
    // The absolute shoelace area of p1, p2, p3, p4 (0 for collinear corners,
    // NaN for a corner that is not finite); never reports.
    double inq_area() const;
    // Inside unless the edges' cross values take both signs; points on an
    // edge count as inside. Exact for convex quads of either orientation.
    bool is_inside(const VPoint2D& q) const;
    // Not available: reported, and the empty rectangle.
    VRect inq_internal_aligned_rect() const;
    // Corners equal pairwise (coordinates only).
    bool operator==(const VQuad& other) const;
    // Every corner times f, valid.
    VQuad operator*(double f) const;
    // Every corner replaced by the transform's mapping of it, order kept.
    void transform(const VTransform2DBase& t);

    // The four corners in the point's stream form.
    void write(ZWStream& stream) const;
    void read(ZRStream& stream);

private:
    VPoint2D p1;
    VPoint2D p2;
    VPoint2D p3;
    VPoint2D p4;
};

} // namespace OrvixVisionLib
