/*
 * Links the edges of a triangulation and flips them until they meet the Delaunay test. Each quad
 * edge owns four records: 0 and 2 are its two directions, 1 and 3 the dual edges between its
 * sides. splice() is the basic relinking step, swap() builds a flip from four of them, and
 * legalise() repeats flips while wants_flip() agrees. The geometric tests rely on signed areas, so
 * orientation matters throughout.
 */
#include "Vision/OrvixVisionLib/Geometry/VQuadEdge.h"

#include "Vision/OrvixVisionLib/Geometry/VLine2D.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace OrvixVisionLib {

namespace {

double tri_area(const VPoint2D& a, const VPoint2D& b, const VPoint2D& c)
{
    // Twice the signed area, positive for a counter-clockwise turn: (0, 0), (1, 0), (0, 1) gives
    // 1.
    return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}

} // namespace

void VDelaunayEdge::set_end_points(VDelaunayVertex* origin, VDelaunayVertex* destination)
{
    data = origin;
    sym()->data = destination;
}

bool VDelaunayEdge::is_constrained() const
{
    return owner->constrained != 0;
}

void VDelaunayEdge::set_constrained()
{
    owner->constrained = 1;
}

VQuadEdge::VQuadEdge()
{
    reset();
}

void VQuadEdge::reset()
{
    for (int k = 0; k < 4; ++k) {
        records[k].num = k;
        records[k].mark = 0;
        records[k].data = nullptr;
        // owner and next hold addresses inside quad edges, so this object must not move while
        // linked.
        records[k].owner = this;
    }
    // An unconnected edge is alone in the ring at each end, but has the same face on both sides,
    // so records 1 and 3 point to each other.
    records[0].next = &records[0];
    records[1].next = &records[3];
    records[2].next = &records[2];
    records[3].next = &records[1];
    list_prev = nullptr;
    list_next = nullptr;
    constrained = 0;
}

void splice(VDelaunayEdge* a, VDelaunayEdge* b)
{
    // All old links are read before the first write. Exchanging them joins two rings or splits
    // one, and a second call with the same edges undoes it.
    VDelaunayEdge* alpha = a->onext()->rot();
    VDelaunayEdge* beta = b->onext()->rot();
    VDelaunayEdge* t1 = b->onext();
    VDelaunayEdge* t2 = a->onext();
    VDelaunayEdge* t3 = beta->onext();
    VDelaunayEdge* t4 = alpha->onext();
    a->next = t1;
    b->next = t2;
    alpha->next = t3;
    beta->next = t4;
}

void swap(VDelaunayEdge* e)
{
    // Both neighbours are fetched first, since splicing changes what oprev() finds. Two splices
    // then detach the edge and two attach it to the opposite corners.
    VDelaunayEdge* a = e->oprev();
    VDelaunayEdge* b = e->sym()->oprev();
    splice(e, a);
    splice(e->sym(), b);
    splice(e, a->lnext());
    splice(e->sym(), b->lnext());
    // Splicing alters links only, so the vertices are set separately.
    e->set_end_points(a->dest(), b->dest());
}

void legalise(VDelaunayEdge* first)
{
    // Depth first, as the recursion would run: the edge found first is
    // finished, with everything its flip uncovers, before the second.
    std::vector<VDelaunayEdge*> pending{first};
    while (!pending.empty()) {
        VDelaunayEdge* e = pending.back();
        pending.pop_back();
        if (!wants_flip(e))
            continue;
        // Read before the flip, which changes e's neighbours. Both are sides of the triangle on
        // e's right; the left sides are not queued.
        VDelaunayEdge* f = e->oprev();
        VDelaunayEdge* g = e->dnext();
        swap(e);
        pending.push_back(g);
        pending.push_back(f);
    }
}

bool wants_flip(VDelaunayEdge* e)
{
    if (e->is_constrained() || !has_left_triangle(e) || !has_right_triangle(e))
        return false;
    // a, b, c, d run counter-clockwise: destination, left apex, origin, right apex.
    const VPoint2D& a = e->dest()->point;
    const VPoint2D& b = e->onext()->dest()->point;
    const VPoint2D& c = e->org()->point;
    const VPoint2D& d = e->oprev()->dest()->point;
    // The new diagonal b-d must leave two positive triangles.
    return a.inq_is_in_circle(b, c, d) && tri_area(b, c, d) > 0 && tri_area(d, a, b) > 0;
}

bool is_left_of(const VPoint2D& p, VDelaunayEdge* e)
{
    return tri_area(e->org()->point, e->dest()->point, p) > 0;
}

bool is_right_of(const VPoint2D& p, VDelaunayEdge* e)
{
    return tri_area(e->org()->point, e->dest()->point, p) < 0;
}

bool is_on_edge(const VPoint2D& p, VDelaunayEdge* e)
{
    const VPoint2D& o = e->org()->point;
    const VPoint2D& d = e->dest()->point;
    const double t1 = p.inq_dist(o);
    const double t2 = p.inq_dist(d);
    if (t1 < 1e-6 || t2 < 1e-6 || std::isnan(t1) || std::isnan(t2))
        return true;
    const double t3 = o.inq_dist(d);
    // Limits the line test below to the segment: with ends at 0 and 4, a point at 5 is farther
    // from the first end than the edge is long.
    if (t1 > t3 || t2 > t3)
        return false;
    return inq_dist_point_to_line(inq_line_through_points(o, d), p) < 1e-6;
}

bool has_left_triangle(VDelaunayEdge* e)
{
    VDelaunayVertex* third = e->onext()->dest();
    // Both walks must reach the same vertex for a three-edge loop; the side test rejects the
    // outside of a lone triangle.
    return third == e->lnext()->dest() && is_left_of(third->point, e);
}

bool has_right_triangle(VDelaunayEdge* e)
{
    return has_left_triangle(e->sym());
}

VDelaunayVertex project_point(const VDelaunayVertex& v, VDelaunayEdge* e)
{
    const VDelaunayVertex& o = *e->org();
    const VDelaunayVertex& d = *e->dest();
    // At an end the vertex itself is returned with its own index; otherwise the result carries v's
    // index.
    if (v.point == o.point)
        return o;
    if (v.point == d.point)
        return d;
    const double h = (v.point - o.point).inq_dot_product(d.point - o.point);
    const double m = (v.point - d.point).inq_dot_product(o.point - d.point);
    // h + m is the squared edge length, and u weights the nearer end. For o = (0, 0), d = (4, 0),
    // v = (1, 3): h = 4, m = 12, u = 0.75, giving (1, 0). Nothing clamps u, so the foot may fall
    // beyond an end.
    const double u = std::max(h, m) / (h + m);
    VDelaunayVertex result;
    result.point = h <= m ? o.point * u + d.point * (1 - u) : d.point * u + o.point * (1 - u);
    result.index = v.index;
    return result;
}

} // namespace OrvixVisionLib
