#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <cstdint>

namespace OrvixVisionLib {

class VQuadEdge;

// The vertex record that triangulation edges point to: a point and its index
// in the triangulator's vertex list.
struct VDelaunayVertex {
    VPoint2D point;
    std::int32_t index = 0;
};

// One directed edge record of a quad-edge group (Guibas and Stolfi): record
// 0 is the edge, 2 its reverse, 1 and 3 the dual edges. `next` is the next
// edge counter-clockwise (y up) around the same origin. Only the primal
// records 0 and 2 carry an origin vertex.
class VDelaunayEdge
{
public:
    VDelaunayEdge* rot() { return num < 3 ? this + 1 : this - 3; }
    VDelaunayEdge* inv_rot() { return num > 0 ? this - 1 : this + 3; }
    VDelaunayEdge* sym() { return num < 2 ? this + 2 : this - 2; }
    VDelaunayEdge* onext() { return next; }
    VDelaunayEdge* oprev() { return rot()->onext()->rot(); }
    VDelaunayEdge* dnext() { return sym()->onext()->sym(); }
    VDelaunayEdge* dprev() { return inv_rot()->onext()->inv_rot(); }
    VDelaunayEdge* lnext() { return inv_rot()->onext()->rot(); }
    VDelaunayEdge* lprev() { return onext()->sym(); }
    VDelaunayEdge* rnext() { return rot()->onext()->inv_rot(); }
    VDelaunayEdge* rprev() { return sym()->onext(); }
    VDelaunayVertex* org() { return data; }
    VDelaunayVertex* dest() { return sym()->data; }
    VDelaunayVertex inq_org() { return *org(); }
    VDelaunayVertex inq_dest() { return *dest(); }
    VQuadEdge* inq_owner() const { return owner; }
    void set_end_points(VDelaunayVertex* origin, VDelaunayVertex* destination);
    bool is_constrained() const;
    void set_constrained();

    std::int32_t num = 0;
    // Scratch flag of the triangulator's traversals.
    std::int32_t mark = 0;
    VDelaunayEdge* next = nullptr;
    VDelaunayVertex* data = nullptr;
    VQuadEdge* owner = nullptr;
};

// A group of four edge records stored together, so rot, inv_rot and sym are
// found by moving within the group. A new group is an isolated edge: records 0
// and 2 each their own ring, records 1 and 3 linked to each other. The list
// links are the group's position in its triangulator's list of all groups.
class VQuadEdge
{
public:
    VQuadEdge();
    VQuadEdge(const VQuadEdge&) = delete;
    VQuadEdge& operator=(const VQuadEdge&) = delete;

    // Back to a new isolated, unconstrained edge.
    void reset();
    VDelaunayEdge* edge() { return &records[0]; }

    VDelaunayEdge records[4];
    VQuadEdge* list_prev = nullptr;
    VQuadEdge* list_next = nullptr;
    std::int32_t constrained = 0;
};

// Exchanges onext(a) with onext(b) and onext(rot(onext(a))) with
// onext(rot(onext(b))): joins two origin rings or splits one.
void splice(VDelaunayEdge* a, VDelaunayEdge* b);
// Turns e into the other diagonal of the quadrilateral of its two faces; the
// group keeps its identity.
void swap(VDelaunayEdge* e);
// Restores the Delaunay property after an insertion on the left of e: when
// the vertex right of e lies strictly inside the circle through e's left
// triangle, flips e and legalises the two far edges, recursively. Constrained
// edges, edges without a triangle on both sides and flips of non-convex
// quadrilaterals stop it.
void legalise(VDelaunayEdge* e);
// e is an unconstrained edge between two triangles, the vertex right of e
// lies strictly inside the circle through its left triangle, and the swapped
// diagonal would leave two positive triangles.
bool wants_flip(VDelaunayEdge* e);

// cross(dest - org, p - org) > 0 (< 0).
bool is_left_of(const VPoint2D& p, VDelaunayEdge* e);
bool is_right_of(const VPoint2D& p, VDelaunayEdge* e);
// Within 1e-6 of an end point, or between the end points and within 1e-6 of
// the edge's line.
bool is_on_edge(const VPoint2D& p, VDelaunayEdge* e);
// The face left of e is a positively oriented triangle, not an outer face.
bool has_left_triangle(VDelaunayEdge* e);
bool has_right_triangle(VDelaunayEdge* e);
// The orthogonal projection of the vertex onto the edge's line with the
// vertex's index; an end point itself gives that end point's own record.
VDelaunayVertex project_point(const VDelaunayVertex& v, VDelaunayEdge* e);

} // namespace OrvixVisionLib
