#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Graphs/VGraph.h"

#include <vector>

namespace OrvixVisionLib {

class VRect;

// A vertex of a plane graph: a position in image pixels (y down) with its
// valid flag. A new vertex is at (0, 0), not valid.
class VGraph2DVertex : public VGraphVertex
{
public:
    VGraph2DVertex() = default;
    explicit VGraph2DVertex(const VPoint2D& position_in) : position(position_in) {}

    const VPoint2D& inq_position() const { return position; }
    void set_position(const VPoint2D& p) { position = p; }
    double inq_squared_dist(const VGraph2DVertex& other) const;
    bool inq_is_inside(const VRect& rect) const;

protected:
    VPoint2D position;
};

// An edge of a plane graph. Its geometry reads its ends' positions without
// looking at their valid flags. Angles are radians: the measure from one
// direction to another is atan2 of the second minus atan2 of the first,
// brought into [0, 2 pi), which runs clockwise on the screen; the angle
// queries give x with flag true and 2 pi - x with flag false.
class VGraph2DEdge : public VGraphEdge
{
public:
    VGraph2DEdge() = default;
    VGraph2DEdge(VGraph2DVertex* first, VGraph2DVertex* second, bool directed_in)
        : VGraphEdge(first, second, directed_in)
    {
    }

    VGraph2DVertex* inq_vertex1_2d() const { return static_cast<VGraph2DVertex*>(vertex1); }
    VGraph2DVertex* inq_vertex2_2d() const { return static_cast<VGraph2DVertex*>(vertex2); }

    double inq_length() const;
    // vertex1 + t (vertex2 - vertex1), valid; t is not limited to [0, 1].
    VPoint2D inq_point_at(double t) const;
    // The unit direction; the unnormalised difference when its length is 0.
    VPoint2D inq_direction() const;
    // With d the unit direction: (d.y, -d.x) for flag true, (-d.y, d.x) otherwise.
    VPoint2D inq_normal(bool flag) const;
    // Both ends inside the rectangle.
    bool inq_is_inside(const VRect& rect) const;
    // Both ends inside, or the segment crosses the rectangle's outline.
    bool inq_intersects(const VRect& rect) const;
    // This edge's first (second) end is one of the other's ends (as objects).
    bool inq_touches_vertex1(const VGraph2DEdge& other) const;
    bool inq_touches_vertex2(const VGraph2DEdge& other) const;
    // The angle at the vertex the two edges share (found by index); edges
    // that share none are reported and give 0.
    double inq_angle(const VGraph2DEdge& other, bool flag) const;
    // The angle at this edge's second end for an edge `next` that starts
    // there; any other arrangement is reported and gives 0.
    double inq_angle(const VGraph2DEdge* next, bool flag) const;
    // One angle per other edge at vertex2, from this edge's far end to the
    // other edge's far end.
    std::vector<double> inq_angles_at_vertex2(bool flag) const;
    // One angle per other edge at vertex1, from the other edge's far end to
    // this edge's far end.
    std::vector<double> inq_angles_at_vertex1(bool flag) const;
};

// The graph whose vertices carry a position in the image plane. Its own
// add_vertex and add_edge make plane vertices and edges; its clone stays a
// plain structural VGraph (a deep copy goes vertex by vertex).
class VGraph2D : public VGraph
{
public:
    using VGraph::add_edge;
    using VGraph::add_vertex;

    VGraph2D() = default;

    bool add_edge(int first, int second, bool directed) override;
    bool add_vertex() override;
    // Appends a vertex at the position (with its valid flag).
    bool add_vertex(const VPoint2D& position);

    VGraph2DVertex* inq_vertex_2d(int i) const { return static_cast<VGraph2DVertex*>(inq_vertex(i)); }
    VGraph2DEdge* inq_edge_2d(int i) const { return static_cast<VGraph2DEdge*>(inq_edge(i)); }
};

} // namespace OrvixVisionLib
