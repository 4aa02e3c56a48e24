/*
 * Builds a Delaunay triangulation inside a quadrilateral point by point and forces segments into
 * it as constrained edges. insert_point finds the face by walking from starting_edge, splits it
 * and flips edges around the new vertex; insert_segment inserts both ends, then goes from vertex
 * to vertex, retriangulating the strip of triangles in its way. starting_edge and the hint grid
 * are shared search shortcuts, renewed as the mesh changes. Vertex records stay put while edge
 * groups are recycled, so hold on to vertices, not edges, across an insertion.
 */
#include "Vision/OrvixVisionLib/Geometry/VConstrainedDelaunay.h"

#include "Vision/OrvixVisionLib/Core/VMaths.h"
#include "Vision/OrvixVisionLib/Geometry/VLine2D.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace OrvixVisionLib {

namespace {

// Two points closer than this are one vertex; it is also the tolerance of the
// on-edge and on-segment tests.
constexpr double merge_tolerance = 1e-6;

// Edge groups per storage block: blocks stay below the size at which the C
// library maps fresh pages for every allocation.
constexpr int edge_block_size = 512;

// The walk-start grid appears at this many vertices and doubles its side
// whenever there are more than this many vertices per cell on average, so
// that after a doubling a cell holds about four and few cells are empty.
constexpr int hint_start_vertices = 256;
constexpr int hint_vertices_per_cell = 16;
constexpr int hint_max_size = 2048;

// Twice the signed area of a, b, c: positive when they turn counter-clockwise
// with y up.
double tri_area(const VPoint2D& a, const VPoint2D& b, const VPoint2D& c)
{
    return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}

double cross(const VPoint2D& u, const VPoint2D& v)
{
    return u.x * v.y - u.y * v.x;
}

// p lies in the closed triangle a, b, c (counter-clockwise).
bool in_closed_triangle(const VPoint2D& a, const VPoint2D& b, const VPoint2D& c, const VPoint2D& p)
{
    return tri_area(a, b, p) >= 0 && tri_area(b, c, p) >= 0 && tri_area(c, a, p) >= 0;
}

// The open segments p-q and r-s cross at a single inner point.
bool segments_cross(const VPoint2D& p, const VPoint2D& q, const VPoint2D& r, const VPoint2D& s)
{
    const double d1 = tri_area(p, q, r);
    const double d2 = tri_area(p, q, s);
    const double d3 = tri_area(r, s, p);
    const double d4 = tri_area(r, s, q);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

} // namespace

// The sides run a -> b -> c -> d -> a and the diagonal is connected in the face on their left, so
// the corners must come counter-clockwise in the sense of tri_area.
VConstrainedDelaunay::VConstrainedDelaunay(const VPoint2D& a, const VPoint2D& b, const VPoint2D& c, const VPoint2D& d)
{
    VDelaunayVertex* corners[4];
    const VPoint2D points[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
        vertices.append_point(points[i]);
        corners[i] = make_vertex(points[i], i);
    }
    vertex_count = 4;
    hint_x0 = std::min({a.x, b.x, c.x, d.x});
    hint_y0 = std::min({a.y, b.y, c.y, d.y});
    // The scales are the extents of the corners' bounding box, not factors: hint_cell divides by
    // them.
    hint_scale_x = std::max({a.x, b.x, c.x, d.x}) - hint_x0;
    hint_scale_y = std::max({a.y, b.y, c.y, d.y}) - hint_y0;
    VDelaunayEdge* sides[4];
    for (int i = 0; i < 4; ++i) {
        sides[i] = make_edge();
        sides[i]->set_end_points(corners[i], corners[(i + 1) % 4]);
        sides[i]->set_constrained();
    }
    for (int i = 0; i < 4; ++i)
        splice(sides[i]->sym(), sides[(i + 1) % 4]);
    // The diagonal by the Delaunay test; co-circular corners take c -> a.
    if (c.inq_is_in_circle(d, a, b))
        starting_edge = connect(sides[2], sides[1]);
    else
        starting_edge = connect(sides[1], sides[0]);
}

VConstrainedDelaunay::~VConstrainedDelaunay() = default;

// Edges keep the returned address, so point_records must not move its elements when it grows.
// index is the vertex's position in vertices.
VDelaunayVertex* VConstrainedDelaunay::make_vertex(const VPoint2D& p, int index)
{
    point_records.push_back(VDelaunayVertex{p, index});
    return &point_records.back();
}

VDelaunayEdge* VConstrainedDelaunay::make_edge()
{
    VQuadEdge* q = nullptr;
    if (!free_edges.empty()) {
        q = free_edges.back();
        free_edges.pop_back();
        q->reset();
    } else {
        if (edge_blocks.empty() || used_in_last_block == edge_block_size) {
            // Growing edge_blocks moves only the owning pointers, not the groups, so edge pointers
            // stay valid.
            edge_blocks.push_back(std::make_unique<VQuadEdge[]>(edge_block_size));
            used_in_last_block = 0;
        }
        q = &edge_blocks.back()[used_in_last_block++];
    }
    // list_prev of q itself is not written and must be null here, because delete_edge takes a null
    // list_prev to mean the head.
    q->list_next = edge_list_head;
    if (edge_list_head)
        edge_list_head->list_prev = q;
    edge_list_head = q;
    ++edge_list_size;
    return q->edge();
}

// Unlinks the edge at both ends and puts its group up for reuse. Pointers held in hints are not
// cleared, so locate checks them for an origin.
void VConstrainedDelaunay::delete_edge(VDelaunayEdge* e)
{
    VQuadEdge* q = e->inq_owner();
    // starting_edge must move before the splices: afterwards e is alone in its ring and onext() no
    // longer leads to a neighbour.
    if (starting_edge && starting_edge->inq_owner() == q) {
        starting_edge = e->onext();
        if (starting_edge->inq_owner() == q)
            starting_edge = e->sym()->onext();
    }
    splice(e, e->oprev());
    splice(e->sym(), e->sym()->oprev());
    if (q->list_prev)
        q->list_prev->list_next = q->list_next;
    else
        edge_list_head = q->list_next;
    if (q->list_next)
        q->list_next->list_prev = q->list_prev;
    --edge_list_size;
    q->reset();
    free_edges.push_back(q);
    if (starting_edge && starting_edge->inq_owner() == q)
        starting_edge = edge_list_head ? edge_list_head->edge() : nullptr;
}

// a and b must border the same left face. The new edge runs from the end of a to the start of b
// and divides that face, with a, e, b in sequence on the left.
VDelaunayEdge* VConstrainedDelaunay::connect(VDelaunayEdge* a, VDelaunayEdge* b)
{
    VDelaunayEdge* e = make_edge();
    e->set_end_points(a->dest(), b->org());
    splice(e, a->lnext());
    splice(e->sym(), b);
    return e;
}

// Picks the nearest side of e's left triangle, directed with the triangle on its left.
// insert_point can split only the edge it is given, so a point on a side has to come back with
// that side.
VDelaunayEdge* VConstrainedDelaunay::closest_edge(const VPoint2D& x, VDelaunayEdge* e)
{
    const VPoint2D& p = e->org()->point;
    const VPoint2D& q = e->dest()->point;
    const VPoint2D& r = e->lnext()->dest()->point;
    const double d1 = VLineSegment2D(p, q).inq_dist_to_point(x, false, false);
    const double d2 = VLineSegment2D(q, r).inq_dist_to_point(x, false, false);
    const double d3 = VLineSegment2D(r, p).inq_dist_to_point(x, false, false);
    switch (inq_arg_min(d1, d2, d3)) {
    case 1:
        return e->lnext();
    case 2:
        return e->lprev();
    default:
        return e;
    }
}

// Returns an edge starting at x when x equals a corner exactly. Otherwise it returns null and may
// have reversed e, so that x is no longer to its right; both searches rely on this.
VDelaunayEdge* VConstrainedDelaunay::face_towards(const VPoint2D& x, VDelaunayEdge*& e)
{
    if (x == e->org()->point)
        return e;
    if (x == e->dest()->point)
        return e->sym();
    if (is_right_of(x, e))
        e = e->sym();
    if (has_left_triangle(e) && x == e->onext()->dest()->point)
        return e->lprev();
    return nullptr;
}

// Goes from triangle to triangle, crossing a side that has x beyond it. The step bound ends a walk
// that circles, so null does not prove that x is outside; locate then searches the whole list.
VDelaunayEdge* VConstrainedDelaunay::walk(const VPoint2D& x)
{
    VDelaunayEdge* e = starting_edge;
    for (int step = 0, steps = edge_list_size; step < steps; ++step) {
        if (VDelaunayEdge* found = face_towards(x, e))
            return found;
        if (has_left_triangle(e)) {
            // onext() and dprev() run along the other two sides with the triangle on their right,
            // so x to the left of one lies beyond that side.
            if (is_left_of(x, e->onext())) {
                e = e->onext();
                continue;
            }
            if (is_left_of(x, e->dprev())) {
                e = e->dprev();
                continue;
            }
            return closest_edge(x, e);
        }
        if (is_on_edge(x, e))
            return e->sym();
        if (is_right_of(x, e->oprev())) {
            e = e->oprev()->sym();
            continue;
        }
        if (is_right_of(x, e->dnext())) {
            e = e->dnext()->sym();
            continue;
        }
        return nullptr;
    }
    return nullptr;
}

VDelaunayEdge* VConstrainedDelaunay::locate_exhaustively(const VPoint2D& x)
{
    for (VQuadEdge* q = edge_list_head; q; q = q->list_next) {
        VDelaunayEdge* e = q->edge();
        if (VDelaunayEdge* found = face_towards(x, e))
            return found;
        if (has_left_triangle(e)) {
            if (!is_right_of(x, e->lprev()) && !is_right_of(x, e->lnext()))
                return closest_edge(x, e);
        } else if (is_on_edge(x, e)) {
            return e->sym();
        }
    }
    return nullptr;
}

// Cells are numbered row by row, and points outside the box go to the border cells. With hint_size
// 8, origin 0 and extent 100, 37 gives 2.96 and index 2, while 100 gives 8, clamped to 7; row 2,
// column 7 is cell 23.
std::size_t VConstrainedDelaunay::hint_cell(const VPoint2D& x) const
{
    const auto index = [this](double v, double origin, double extent) {
        const double f = extent > 0 ? (v - origin) / extent * hint_size : 0.0;
        return static_cast<std::size_t>(f > 0 ? std::min(f, hint_size - 1.0) : 0.0);
    };
    return index(x.y, hint_y0, hint_scale_y) * static_cast<std::size_t>(hint_size) + index(x.x, hint_x0, hint_scale_x);
}

void VConstrainedDelaunay::update_hint(const VPoint2D& x, VDelaunayEdge* e)
{
    if (vertex_count < hint_start_vertices)
        return;
    // A side of 8 serves up to 16 x 64 = 1024 vertices; at 1025 it becomes 16, about 4 vertices
    // per cell.
    if (hint_size < hint_max_size && vertex_count > hint_vertices_per_cell * hint_size * hint_size) {
        // A finer grid, filled from every edge's origin.
        hint_size = std::max(hint_size, 8);
        while (hint_size < hint_max_size && vertex_count > hint_vertices_per_cell * hint_size * hint_size)
            hint_size *= 2;
        hints.assign(static_cast<std::size_t>(hint_size) * static_cast<std::size_t>(hint_size), nullptr);
        for (VQuadEdge* q = edge_list_head; q; q = q->list_next)
            hints[hint_cell(q->edge()->org()->point)] = q->edge();
    }
    hints[hint_cell(x)] = e;
}

// Besides finding the face that holds x, this moves starting_edge and renews the hint, so that a
// following search nearby is short. Null leaves the hints unchanged.
VDelaunayEdge* VConstrainedDelaunay::locate(const VPoint2D& x)
{
    // Start from the edge of the point's cell, or else of a neighbouring
    // cell, when it is still in use (a deleted group has no origin until it
    // is reused).
    if (!hints.empty()) {
        const std::size_t cell = hint_cell(x);
        const int row = static_cast<int>(cell / static_cast<std::size_t>(hint_size));
        const int col = static_cast<int>(cell % static_cast<std::size_t>(hint_size));
        for (int k = 0; k < 9; ++k) {
            const int r = row + (k == 0 ? 0 : (k - 1) / 3 - 1);
            const int c = col + (k == 0 ? 0 : (k - 1) % 3 - 1);
            if (r < 0 || c < 0 || r >= hint_size || c >= hint_size)
                continue;
            VDelaunayEdge* hint = hints[static_cast<std::size_t>(r) * static_cast<std::size_t>(hint_size) +
                                        static_cast<std::size_t>(c)];
            if (hint && hint->org()) {
                starting_edge = hint;
                break;
            }
        }
    }
    VDelaunayEdge* e = walk(x);
    if (!e)
        e = locate_exhaustively(x);
    if (e) {
        starting_edge = e;
        update_hint(x, e);
    }
    return e;
}

VDelaunayEdge* VConstrainedDelaunay::edge_leaving(VDelaunayVertex* v)
{
    VDelaunayEdge* e = locate(v->point);
    if (!e)
        return nullptr;
    if (e->org() == v)
        return e;
    if (e->dest() == v)
        return e->sym();
    return nullptr;
}

// On success the returned edge starts at the vertex for x, be it new or an existing one within
// merge_tolerance; insert_segment depends on this. On null no vertex has been added.
VDelaunayEdge* VConstrainedDelaunay::insert_point(const VPoint2D& x)
{
    VDelaunayEdge* e = locate(x);
    if (!e)
        return nullptr;
    if (e->org()->point.inq_dist(x) < merge_tolerance)
        return e;
    if (e->dest()->point.inq_dist(x) < merge_tolerance)
        return e->sym();
    const bool left = has_left_triangle(e);
    const bool right = has_right_triangle(e);
    if (!left && !right)
        return nullptr;
    const bool on_edge = is_on_edge(x, e);
    // onext() and dprev() have the left triangle on their right, oprev() and dnext() have the
    // right triangle on their left, so these tests confine x to a triangle beside e.
    const bool in_left = left && (on_edge || is_left_of(x, e)) && is_right_of(x, e->onext()) &&
                         is_right_of(x, e->dprev());
    const bool in_right = right && (on_edge || is_right_of(x, e)) && is_left_of(x, e->oprev()) &&
                          is_left_of(x, e->dnext());
    if (in_left && e->onext()->dest()->point.inq_dist(x) < merge_tolerance)
        return e->lprev();
    if (in_right && e->oprev()->dest()->point.inq_dist(x) < merge_tolerance)
        return e->dnext();
    VDelaunayEdge* inserted = nullptr;
    if (!on_edge) {
        if (!in_left || is_on_edge(x, e->onext()) || is_on_edge(x, e->dprev()))
            return nullptr;
        inserted = insert_inside_triangle(e, x);
    } else {
        inserted = insert_on_edge(e, x);
    }
    update_hint(x, inserted);
    return inserted;
}

VDelaunayEdge* VConstrainedDelaunay::insert_inside_triangle(VDelaunayEdge* e, const VPoint2D& x)
{
    const int index = vertex_count++;
    vertices.append_point(x);
    VDelaunayVertex* v = make_vertex(x, index);
    VDelaunayEdge* base = make_edge();
    base->set_end_points(e->org(), v);
    splice(base, e);
    VDelaunayEdge* const first = base->sym();
    starting_edge = first;
    // Join x to every corner of the containing triangle.
    do {
        // base ends at x while e advances along the triangle's sides. Once dprev() of e is first,
        // e is the side back to the starting corner and the third spoke is in place.
        base = connect(e, base->sym());
        e = base->oprev();
    } while (e->dprev() != first);
    // Flip the suspect edges opposite x until they are locally Delaunay.
    const int limit = 8 * edge_list_size + 64;
    for (int guard = 0; guard < limit; ++guard) {
        VDelaunayEdge* t = e->oprev();
        const VPoint2D& o = e->org()->point;
        const VPoint2D& far = t->dest()->point;
        const VPoint2D& d = e->dest()->point;
        // Both triangles the flip would create, (o, far, x) and (far, d, x), need positive area;
        // otherwise the quadrilateral is not convex and the new edge would leave it.
        const bool flip = !e->is_constrained() && o.inq_is_in_circle(far, d, x) && tri_area(o, far, x) > 0 &&
                          tri_area(far, d, x) > 0;
        if (flip) {
            // The flip exposes two more sides opposite x: oprev() picks the one to test next, and
            // onext()->lprev() reaches the other later.
            swap(e);
            e = e->oprev();
        } else if (e->lprev() == first) {
            break;
        } else {
            e = e->onext()->lprev();
        }
    }
    starting_edge = first;
    return first;
}

// Shortens e to end at the new vertex and adds a second edge from there to the old end,
// constrained if e is. The faces beside e gain a corner, so the caller must connect the vertex to
// their far corners.
VDelaunayVertex* VConstrainedDelaunay::split_edge(VDelaunayEdge* e, const VPoint2D& x, int index)
{
    const bool constrained = e->is_constrained();
    // A constrained edge stays straight: the new vertex sits on it.
    const VPoint2D at = constrained ? project_point(VDelaunayVertex{x, index}, e).point : x;
    VDelaunayVertex* v = make_vertex(at, index);
    VDelaunayEdge* p = e->lnext();
    splice(e->sym(), p);
    e->set_end_points(e->org(), v);
    VDelaunayEdge* n = connect(e, p);
    if (constrained)
        n->set_constrained();
    return v;
}

VDelaunayEdge* VConstrainedDelaunay::insert_on_edge(VDelaunayEdge* e, const VPoint2D& x)
{
    const VPoint2D o = e->org()->point;
    const VPoint2D d = e->dest()->point;
    const double to_org = (x - o).inq_dot_product(d - o);
    const double to_dest = (x - d).inq_dot_product(o - d);
    // The nearer end gets the weight u, at least a half. With o = (0, 0), d = (10, 0), x = (3, 0):
    // to_org = 30, to_dest = 70, u = 0.7 and y = (3, 0).
    const double u = std::max(to_org, to_dest) / (to_org + to_dest);
    const VPoint2D y = to_org <= to_dest ? o * u + d * (1 - u) : d * u + o * (1 - u);
    if (o.inq_dist(y) < merge_tolerance)
        return e;
    if (d.inq_dist(y) < merge_tolerance)
        return e->sym();
    const int index = vertex_count++;
    vertices.append_point(x);
    if (has_left_triangle(e) && has_right_triangle(e)) {
        // The four outer sides are noted before the split, because e has other neighbours
        // afterwards. They lie opposite the new vertex.
        VDelaunayEdge* q = e->oprev();
        VDelaunayEdge* r = e->dnext();
        VDelaunayEdge* s = e->lnext();
        VDelaunayEdge* p = e->lprev();
        split_edge(e, x, index);
        connect(e, e->lprev());
        connect(e->oprev(), e->sym());
        legalise(q);
        legalise(r);
        legalise(s);
        legalise(p);
    } else {
        if (!has_left_triangle(e))
            e = e->sym();
        VDelaunayEdge* q = e->lnext();
        VDelaunayEdge* r = e->lprev();
        split_edge(e, x, index);
        connect(e, e->lprev());
        legalise(q);
        legalise(r);
    }
    starting_edge = e->sym();
    return starting_edge;
}

// An end close to an existing vertex is replaced by it, so a segment whose ends merge returns true
// with nothing drawn. After false, inserted points and parts already drawn remain in the mesh.
bool VConstrainedDelaunay::insert_segment(const VLineSegment2D& segment)
{
    VDelaunayEdge* ea = insert_point(segment.inq_point_1());
    if (!ea)
        return false;
    // The vertex is kept rather than ea, since inserting the second point may flip, split or
    // recycle edges.
    VDelaunayVertex* const a = ea->org();
    VDelaunayEdge* eb = insert_point(segment.inq_point_2());
    if (!eb)
        return false;
    VDelaunayVertex* const b = eb->org();
    VDelaunayVertex* c = a;
    // Every step reaches a new vertex closer to b or splits a constrained
    // edge it crosses, so the number of steps is bounded by the edges.
    const int limit = 4 * edge_list_size + 64;
    for (int step = 0; c != b; ++step) {
        if (step > limit || advance_segment(c, b) == SegmentStep::failed)
            return false;
    }
    return true;
}

bool VConstrainedDelaunay::split_crossed_constraint(VDelaunayEdge* x, const VLine2D& line)
{
    const VPoint2D p = inq_line_intersection(line, inq_line_through_points(x->org()->point, x->dest()->point));
    if (!p.valid)
        return false;
    const int before = vertex_count;
    // insert_point also succeeds by merging with an existing vertex. Without a new vertex the
    // caller would meet the same edge again, so that is a failure.
    if (!insert_point(p) || vertex_count == before)
        return false;
    crossing_points.append_point(p);
    return true;
}

// Takes c along an existing edge if one follows the segment; otherwise it clears the triangles up
// to the next vertex d on the segment and draws c -> d. On restart c is unchanged, but the
// constraint in the way has a new vertex.
VConstrainedDelaunay::SegmentStep VConstrainedDelaunay::advance_segment(VDelaunayVertex*& c, VDelaunayVertex* b)
{
    VDelaunayEdge* s = edge_leaving(c);
    if (!s)
        return SegmentStep::failed;
    const VPoint2D from = c->point;
    const VPoint2D to = b->point;
    const VPoint2D dir = to - from;
    const double length_squared = dir.inq_squared_norm();
    const VLine2D line = inq_line_through_points(from, to);
    // A vertex lies on the segment ahead when it is within the tolerance of
    // its line and its parameter is in (0, 1].
    const auto on_segment = [&](VDelaunayVertex* v) {
        if (v == b)
            return true;
        const double t = dir.inq_dot_product(v->point - from) / length_squared;
        return t > 0 && t <= 1 + 1e-12 && inq_dist_point_to_line(line, v->point) < merge_tolerance;
    };
    const int ring_limit = edge_list_size;

    // Along an existing edge to the nearest neighbour on the segment.
    VDelaunayEdge* along = nullptr;
    double along_t = std::numeric_limits<double>::max();
    VDelaunayEdge* r = s;
    for (int guard = 0; guard < ring_limit; ++guard) {
        VDelaunayVertex* v = r->dest();
        if (on_segment(v)) {
            // Left undivided, since only the order counts. With neighbours at parameters 0.3 and
            // 0.7 the first is taken, so it is not passed over.
            const double t = dir.inq_dot_product(v->point - from);
            if (t < along_t) {
                along_t = t;
                along = r;
            }
        }
        r = r->onext();
        if (r == s)
            break;
    }
    if (along) {
        along->set_constrained();
        c = along->dest();
        starting_edge = along->sym();
        return SegmentStep::advanced;
    }

    // The triangle through which the segment leaves c.
    VDelaunayEdge* first = nullptr;
    r = s;
    for (int guard = 0; guard < ring_limit; ++guard) {
        // The left triangle of r has the corners c, r->dest() and r->onext()->dest(); the segment
        // enters it between the second on its right and the third on its left.
        if (has_left_triangle(r) && cross(dir, r->dest()->point - from) < 0 &&
            cross(dir, r->onext()->dest()->point - from) > 0) {
            first = r;
            break;
        }
        r = r->onext();
        if (r == s)
            break;
    }
    if (!first)
        return SegmentStep::failed;

    // Walk across the triangles the segment crosses, collecting the crossed
    // edges and the boundary of their union: right_edges run from c to d
    // with the union on their left; left_edges from the left vertices back
    // to c, in reverse order.
    std::vector<VDelaunayEdge*> crossed;
    std::vector<VDelaunayEdge*> right_edges{first};
    std::vector<VDelaunayEdge*> left_edges{first->lprev()};
    VDelaunayEdge* x = first->lnext();
    VDelaunayVertex* d = nullptr;
    for (int guard = 0; !d; ++guard) {
        if (guard > edge_list_size)
            return SegmentStep::failed;
        // A constrained edge must not be deleted. The mesh is still unchanged here, so the
        // collected lists can simply be dropped.
        if (x->is_constrained())
            return split_crossed_constraint(x, line) ? SegmentStep::restart : SegmentStep::failed;
        crossed.push_back(x);
        VDelaunayEdge* y = x->sym();
        if (!has_left_triangle(y))
            return SegmentStep::failed;
        VDelaunayVertex* w = y->lnext()->dest();
        if (on_segment(w)) {
            right_edges.push_back(y->lnext());
            left_edges.push_back(y->lprev());
            d = w;
            break;
        }
        const double side = cross(dir, w->point - from);
        // x keeps running from the right border to the left one. With w on the left, w -> old left
        // vertex joins left_edges and right vertex -> w is crossed next; the other case mirrors
        // this.
        if (side > 0) {
            left_edges.push_back(y->lprev());
            x = y->lnext();
        } else if (side < 0) {
            right_edges.push_back(y->lnext());
            x = y->lprev();
        } else {
            return SegmentStep::failed;
        }
    }

    // The two faces either side of the new edge c -> d, counter-clockwise
    // from the edge: left [c, d, ..., L0], right [d, c, R0, ...].
    std::vector<VDelaunayVertex*> left_vertices{c};
    for (auto it = left_edges.rbegin(); it != left_edges.rend(); ++it)
        left_vertices.push_back((*it)->org());
    std::vector<VDelaunayVertex*> right_vertices{d};
    for (VDelaunayEdge* e : right_edges)
        right_vertices.push_back(e->org());
    // Plan first: nothing changes unless both faces can be triangulated.
    if (!clip_ears(left_vertices, nullptr, nullptr) || !clip_ears(right_vertices, nullptr, nullptr))
        return SegmentStep::failed;

    for (VDelaunayEdge* e : crossed)
        delete_edge(e);
    VDelaunayEdge* cd = connect(left_edges.front(), left_edges.back());
    cd->set_constrained();
    // clip_ears needs edge i to start at vertex i: cd starts at c, the last of left_edges at d,
    // and so on round. On the other side cd->sym() starts at d and the first of right_edges at c.
    std::vector<VDelaunayEdge*> left_face{cd};
    for (auto it = left_edges.rbegin(); it != left_edges.rend(); ++it)
        left_face.push_back(*it);
    std::vector<VDelaunayEdge*> right_face{cd->sym()};
    right_face.insert(right_face.end(), right_edges.begin(), right_edges.end());
    std::vector<VDelaunayEdge*> changed;
    // The results need no test: the choice of ears depends only on the vertices, and the dry runs
    // worked on copies of the same lists.
    clip_ears(left_vertices, &left_face, &changed);
    clip_ears(right_vertices, &right_face, &changed);
    changed.insert(changed.end(), left_edges.begin(), left_edges.end());
    changed.insert(changed.end(), right_edges.begin(), right_edges.end());
    restore_delaunay(changed);
    starting_edge = cd->sym();
    c = d;
    return SegmentStep::advanced;
}

// Triangulates the polygon v by cutting off corners. Null edges make it a dry run; otherwise
// edges[i] must run from v[i] to v[i + 1] and created must not be null. Five vertices take 2
// diagonals.
bool VConstrainedDelaunay::clip_ears(std::vector<VDelaunayVertex*> v, std::vector<VDelaunayEdge*>* edges,
                                     std::vector<VDelaunayEdge*>* created)
{
    while (v.size() > 3) {
        const int n = static_cast<int>(v.size());
        int ear = -1;
        for (int i = 0; i < n && ear < 0; ++i) {
            const int prev = (i + n - 1) % n;
            const int next = (i + 1) % n;
            VDelaunayVertex* a = v[prev];
            VDelaunayVertex* b = v[i];
            VDelaunayVertex* c = v[next];
            // An ear must be a convex corner. a == c arises where the face runs out along an edge
            // and back, with no triangle to cut.
            if (a == c || tri_area(a->point, b->point, c->point) <= 0)
                continue;
            bool clear = true;
            for (int j = 0; j < n && clear; ++j) {
                VDelaunayVertex* p = v[j];
                if (p == a || p == b || p == c)
                    continue;
                if (in_closed_triangle(a->point, b->point, c->point, p->point))
                    clear = false;
                VDelaunayVertex* q = v[(j + 1) % n];
                // Even with no vertex inside the triangle, a polygon side could pass through the
                // diagonal c-a; sides that share an end with it are left out.
                if (q != a && q != c && segments_cross(c->point, a->point, p->point, q->point))
                    clear = false;
            }
            if (clear)
                ear = i;
        }
        if (ear < 0)
            return false;
        const int prev = (ear + n - 1) % n;
        if (edges) {
            // The diagonal from v[ear + 1] to v[ear - 1] closes the ear.
            VDelaunayEdge* diagonal = connect((*edges)[ear], (*edges)[prev]);
            created->push_back(diagonal);
            (*edges)[prev] = diagonal->sym();
            // The rest of the polygon has a -> c in place of a -> b, and b -> c goes together with
            // b, so edges and v stay in step.
            edges->erase(edges->begin() + ear);
        }
        v.erase(v.begin() + ear);
    }
    return v.size() == 3 && tri_area(v[0]->point, v[1]->point, v[2]->point) > 0;
}

// Works through a stack of suspect edges. One may be listed twice, since it is tested when it
// comes up; at the bound the rest stay untested.
void VConstrainedDelaunay::restore_delaunay(std::vector<VDelaunayEdge*> pending)
{
    const int limit = 16 * edge_list_size + 1024;
    for (int guard = 0; guard < limit && !pending.empty(); ++guard) {
        VDelaunayEdge* e = pending.back();
        pending.pop_back();
        if (!wants_flip(e))
            continue;
        // Collected before swap changes the neighbours of e. These sides get a new opposite corner
        // and must be tested again.
        VDelaunayEdge* outer[4] = {e->oprev(), e->dnext(), e->lnext(), e->lprev()};
        swap(e);
        pending.insert(pending.end(), outer, outer + 4);
    }
}

std::vector<VEdgeIndices> VConstrainedDelaunay::inq_edges() const
{
    std::vector<VEdgeIndices> result;
    result.reserve(static_cast<std::size_t>(edge_list_size));
    for (VQuadEdge* q = edge_list_head; q; q = q->list_next)
        result.emplace_back(q->edge()->org()->index, q->edge()->dest()->index);
    return result;
}

// Marking the three directed edges around an emitted triangle keeps it from being emitted again
// from another side.
std::vector<VTriangleIndices> VConstrainedDelaunay::inq_triangles() const
{
    std::vector<VTriangleIndices> result;
    for (VQuadEdge* q = edge_list_head; q; q = q->list_next) {
        VDelaunayEdge* e = q->edge();
        if (!e->mark && has_left_triangle(e)) {
            result.push_back({e->org()->index, e->dest()->index, e->lnext()->dest()->index});
            e->mark = 1;
            e->lnext()->mark = 1;
            e->lprev()->mark = 1;
        }
        VDelaunayEdge* s = e->sym();
        if (!s->mark && has_right_triangle(e)) {
            result.push_back({s->org()->index, s->lnext()->dest()->index, s->dest()->index});
            s->mark = 1;
            s->lnext()->mark = 1;
            s->lprev()->mark = 1;
        }
    }
    // The next call needs the marks at 0. They are written although the method is const, so two
    // calls must not run at once on one mesh.
    for (VQuadEdge* q = edge_list_head; q; q = q->list_next)
        for (VDelaunayEdge& record : q->records)
            record.mark = 0;
    return result;
}

// A record is shown as origin, origin of its onext() and number of that onext(), with -1 for a
// missing origin.
void VConstrainedDelaunay::print() const
{
    int number = 0;
    for (VQuadEdge* q = edge_list_head; q; q = q->list_next, ++number) {
        std::printf("%d ", number);
        for (VDelaunayEdge& record : q->records) {
            VDelaunayEdge* next = record.onext();
            std::printf("(%d %d %d) ", record.org() ? record.org()->index : -1, next->org() ? next->org()->index : -1,
                        next->num);
        }
        std::printf("\n");
    }
}

} // namespace OrvixVisionLib
