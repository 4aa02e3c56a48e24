/*
 * Answers geometric questions about graph edges, computing lengths, points, directions and angles
 * on demand from the positions held by the end vertices, so moving a vertex changes later answers.
 * Angle queries pick a centre and two far ends, then go through angle_at, which measures from the
 * first far end to the second. The graph's own add operations create plane vertices and edges, and
 * the downcasts used throughout depend on that.
 */
#include "Vision/OrvixVisionLib/Graphs/VGraph2D.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VAngles.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <cmath>
#include <numbers>

namespace OrvixVisionLib {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

// The measure from direction p - c to direction q - c, turned by the flag.
double angle_at(const VPoint2D& c, const VPoint2D& p, const VPoint2D& q, bool flag)
{
    // x lies in [0, 2 pi), so its complement lies in (0, 2 pi]: coinciding directions give 0 with
    // the flag and 2 pi without. From (1, 0) to (0, 1) x is pi / 2 and the complement 3 pi / 2.
    const double x = inq_angle_between(p - c, q - c);
    return flag ? x : two_pi - x;
}

// The cast is unchecked, so a vertex passed here must be a VGraph2DVertex.
const VPoint2D& position_of(const VGraphVertex* v)
{
    return static_cast<const VGraph2DVertex*>(v)->inq_position();
}

} // namespace

// ---- VGraph2DVertex -----------------------------------------------------------

double VGraph2DVertex::inq_squared_dist(const VGraph2DVertex& other) const
{
    return position.inq_squared_dist(other.position);
}

bool VGraph2DVertex::inq_is_inside(const VRect& rect) const
{
    return position.inq_is_inside(rect);
}

// ---- VGraph2DEdge ---------------------------------------------------------------

double VGraph2DEdge::inq_length() const
{
    return position_of(vertex1).inq_dist(position_of(vertex2));
}

VPoint2D VGraph2DEdge::inq_point_at(double t) const
{
    const VPoint2D& a = position_of(vertex1);
    return a + (position_of(vertex2) - a) * t;
}

VPoint2D VGraph2DEdge::inq_direction() const
{
    return (position_of(vertex2) - position_of(vertex1)).inq_normalised();
}

VPoint2D VGraph2DEdge::inq_normal(bool flag) const
{
    const VPoint2D d = inq_direction();
    // For d = (1, 0) the flag gives (0, -1), which points up on the screen because y runs down.
    return flag ? VPoint2D(d.y, -d.x) : VPoint2D(-d.y, d.x);
}

bool VGraph2DEdge::inq_is_inside(const VRect& rect) const
{
    return position_of(vertex1).inq_is_inside(rect) && position_of(vertex2).inq_is_inside(rect);
}

bool VGraph2DEdge::inq_intersects(const VRect& rect) const
{
    // A segment wholly inside does not cross the outline, hence the separate containment test.
    return inq_is_inside(rect) || rect.inq_crosses_segment(VLineSegment2D(position_of(vertex1), position_of(vertex2)));
}

bool VGraph2DEdge::inq_touches_vertex1(const VGraph2DEdge& other) const
{
    return vertex1 == other.vertex1 || vertex1 == other.vertex2;
}

bool VGraph2DEdge::inq_touches_vertex2(const VGraph2DEdge& other) const
{
    return vertex2 == other.vertex1 || vertex2 == other.vertex2;
}

// Ends are matched by index, unlike the touch tests, which compare pointers. At this edge's first
// end the angle runs from the other edge's far end to this one's; at its second end it runs the
// other way. Parallel edges share both ends, and the later tests then make vertex2 the centre.
double VGraph2DEdge::inq_angle(const VGraph2DEdge& other, bool flag) const
{
    const int a1 = inq_vertex1_index();
    const int a2 = inq_vertex2_index();
    const int b1 = other.inq_vertex1_index();
    const int b2 = other.inq_vertex2_index();
    const VGraphVertex* c = nullptr;
    const VGraphVertex* p = nullptr;
    const VGraphVertex* q = nullptr;
    // When several arrangements hold, the last one decides.
    if (b2 == a1) {
        c = vertex1;
        p = other.vertex1;
        q = vertex2;
    }
    if (b1 == a1) {
        c = vertex1;
        p = other.vertex2;
        q = vertex2;
    }
    if (b1 == a2) {
        c = vertex2;
        p = vertex1;
        q = other.vertex2;
    }
    if (b2 == a2) {
        c = vertex2;
        p = vertex1;
        q = other.vertex1;
    }
    if (c == nullptr) {
        report_diagnostic("VGraph2DEdge:: inq_angle -- the two edges are not adjacent\n");
        return 0.0;
    }
    return angle_at(position_of(c), position_of(p), position_of(q), flag);
}

double VGraph2DEdge::inq_angle(const VGraph2DEdge* next, bool flag) const
{
    if (next == nullptr || inq_vertex2_index() != next->inq_vertex1_index()) {
        report_diagnostic("VGraph2DEdge::inq_angle -- vertices do not connect in correct order");
        return 0.0;
    }
    // For the chain (0, 0), (1, 0), (1, 1) the directions from the centre are (-1, 0) and (0, 1):
    // pi / 2 - pi wraps to 3 pi / 2, or pi / 2 without the flag.
    return angle_at(position_of(next->vertex1), position_of(vertex1), position_of(next->vertex2), flag);
}

std::vector<double> VGraph2DEdge::inq_angles_at_vertex2(bool flag) const
{
    std::vector<double> angles;
    const VPoint2D& c = position_of(vertex2);
    const VPoint2D& p = position_of(vertex1);
    for (const VGraphEdge* e : vertex2->inq_edges()) {
        // Only this very object is skipped; a parallel edge still yields an angle.
        if (e == this)
            continue;
        const VGraphVertex* far = e->inq_vertex1() == vertex2 ? e->inq_vertex2() : e->inq_vertex1();
        angles.push_back(angle_at(c, p, position_of(far), flag));
    }
    return angles;
}

std::vector<double> VGraph2DEdge::inq_angles_at_vertex1(bool flag) const
{
    std::vector<double> angles;
    const VPoint2D& c = position_of(vertex1);
    const VPoint2D& p = position_of(vertex2);
    for (const VGraphEdge* e : vertex1->inq_edges()) {
        if (e == this)
            continue;
        const VGraphVertex* far = e->inq_vertex1() == vertex1 ? e->inq_vertex2() : e->inq_vertex1();
        // The far ends go in the opposite order to inq_angles_at_vertex2, as inq_angle does at a
        // first end.
        angles.push_back(angle_at(c, position_of(far), p, flag));
    }
    return angles;
}

// ---- VGraph2D ----------------------------------------------------------------------

bool VGraph2D::add_edge(int first, int second, bool directed)
{
    if (!check_edge_ends(first, second, "VGraph2D::add_edge"))
        return false;
    // Both lookups are non-null after the check. attach_edge also enters the edge in its ends'
    // incident lists, which the angle lists read.
    attach_edge(std::make_unique<VGraph2DEdge>(inq_vertex_2d(first), inq_vertex_2d(second), directed));
    return true;
}

bool VGraph2D::add_vertex()
{
    return VGraph::add_vertex(std::make_unique<VGraph2DVertex>());
}

bool VGraph2D::add_vertex(const VPoint2D& position)
{
    return VGraph::add_vertex(std::make_unique<VGraph2DVertex>(position));
}

} // namespace OrvixVisionLib
