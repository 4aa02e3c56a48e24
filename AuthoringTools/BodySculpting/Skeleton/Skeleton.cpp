/*
 * Implements a stick figure as a graph whose vertices are joints and whose edges are bones, with
 * storage and connectivity left to the VGraph base classes. Joints must exist before the bones
 * that join them, and bones meeting at a joint share it, so moving one bone's end moves its
 * neighbours' ends as well. Positions are read and written per joint, as whole vectors in joint
 * order, or rebuilt from bone vectors by a walk over the graph. Several measurements refer to
 * fixed joint and bone numbers, so the order in which a skeleton is built matters. Copying and
 * interpolation keep that order.
 */
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Containers/VStringVector.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <numbers>

using namespace OrvixVisionLib;

namespace BodySculpting {

// ---- SkeletonVertex -------------------------------------------------------------

SkeletonVertex::SkeletonVertex(const VString& name_in, const VPoint2D& position_in)
    : VGraph2DVertex(position_in), name(name_in), pinned_flag(position_in.valid), moveable_flag(false)
{
}

SkeletonVertex::SkeletonVertex(const VString& name_in, bool moveable) : name(name_in), moveable_flag(moveable) {}

// The joint's bones are not copied, because they point to joints of the source skeleton.
// Skeleton's assignment creates new bones between the new joints.
SkeletonVertex::SkeletonVertex(const SkeletonVertex& other)
    : VGraph2DVertex(other.position), name(other.name), pinned_flag(other.pinned_flag),
      moveable_flag(other.moveable_flag)
{
}

SkeletonEdge* SkeletonVertex::inq_edge(unsigned i) const
{
    // The downcast relies on the edges at a skeleton joint being SkeletonEdge objects, which is
    // what add_edge() and append_bone() create.
    return static_cast<SkeletonEdge*>(VGraphVertex::inq_edge(static_cast<int>(i)));
}

std::vector<SkeletonEdge*> SkeletonVertex::inq_edges() const
{
    std::vector<SkeletonEdge*> bones;
    for (VGraphEdge* e : edges)
        bones.push_back(static_cast<SkeletonEdge*>(e));
    return bones;
}

// False for a joint without bones.
bool SkeletonVertex::has_valid_edge() const
{
    return std::any_of(edges.begin(), edges.end(), [](const VGraphEdge* e) {
        return static_cast<const SkeletonEdge*>(e)->is_valid();
    });
}

// ---- SkeletonEdge -----------------------------------------------------------------

SkeletonEdge::SkeletonEdge(const VString& name_in, SkeletonVertex* from, SkeletonVertex* to)
    : VGraph2DEdge(from, to, false), name(name_in)
{
}

VLineSegment2D SkeletonEdge::inq_line() const
{
    return VLineSegment2D(inq_vertex1_position(), inq_vertex2_position());
}

// The ends are shared joints, so other bones that meet there move along. The pinned flags are not
// copied.
void SkeletonEdge::copy_positions(const SkeletonEdge& other)
{
    inq_vertex1()->set_position(other.inq_vertex1_position());
    inq_vertex2()->set_position(other.inq_vertex2_position());
}

void SkeletonEdge::pin_ends()
{
    inq_vertex1()->set_pinned_flag(true);
    inq_vertex2()->set_pinned_flag(true);
}

bool SkeletonEdge::both_ends_pinned() const
{
    return inq_vertex1()->inq_pinned_flag() && inq_vertex2()->inq_pinned_flag();
}

bool SkeletonEdge::any_end_pinned() const
{
    return inq_vertex1()->inq_pinned_flag() || inq_vertex2()->inq_pinned_flag();
}

// For a given bone exactly one of both_ends_moveable(), no_end_moveable() and one_end_moveable()
// is true.
bool SkeletonEdge::both_ends_moveable() const
{
    return inq_vertex1()->inq_moveable_flag() && inq_vertex2()->inq_moveable_flag();
}

bool SkeletonEdge::no_end_moveable() const
{
    return !inq_vertex1()->inq_moveable_flag() && !inq_vertex2()->inq_moveable_flag();
}

bool SkeletonEdge::one_end_moveable() const
{
    // Unequal flags mean exactly one moveable end; two moveable ends give false.
    return inq_vertex1()->inq_moveable_flag() != inq_vertex2()->inq_moveable_flag();
}

namespace {

// Some other bone at the joint lies within 50 degrees of this bone's reverse
// direction, on either side.
bool folds_within_50_degrees(const std::vector<double>& a, const std::vector<double>& b)
{
    // An empty list has a largest angle of 0, which would pass the test below, so a joint where no
    // other bone meets must be rejected first.
    if (a.empty())
        return false;
    // The largest angle decides, so one wide bone spoils its whole list: 20 and 70 degrees give 70
    // and fail. One list below the limit is enough.
    return largest_angle_degrees(a) < 50.0 || largest_angle_degrees(b) < 50.0;
}

} // namespace

// Takes radians of either sign and returns degrees: 0.5 and -1.0 give about 57.3. An empty list
// gives 0.
double largest_angle_degrees(const std::vector<double>& angles)
{
    double m = 0.0;
    for (double x : angles)
        m = std::max(m, std::fabs(x));
    return m * 180.0 / std::numbers::pi;
}

// Asks whether the limb is folded at the far joint of its upper bone. That needs a following bone
// which ends the limb, so a bone whose successor leads on to further bones is never folded here.
// The test counts on bones running outwards from vertex 1 to vertex 2.
bool SkeletonEdge::is_folded_at_vertex2() const
{
    if (name.is_empty())
        return false;
    const VGraphEdge* next = inq_next_edge();
    if (next == nullptr)
        return false;
    // One edge at the next bone's far joint is that bone itself; more than one means the chain
    // continues.
    if (next->inq_vertex2()->inq_no_edges() > 1)
        return false;
    return folds_within_50_degrees(inq_angles_at_vertex2(true), inq_angles_at_vertex2(false));
}

// The counterpart for the last bone of a limb: nothing else may be attached at vertex 2, and the
// angles are taken at the joint where the limb bends.
bool SkeletonEdge::is_folded_at_vertex1() const
{
    if (inq_vertex2()->inq_no_edges() > 1)
        return false;
    return folds_within_50_degrees(inq_angles_at_vertex1(true), inq_angles_at_vertex1(false));
}

// Joints come in order of first appearance, each once: bones A-B and B-C give A, B, C.
std::vector<SkeletonVertex*> collect_edge_vertices(std::vector<SkeletonEdge*> bones)
{
    std::vector<SkeletonVertex*> joints;
    auto add = [&](SkeletonVertex* v) {
        if (std::find(joints.begin(), joints.end(), v) == joints.end())
            joints.push_back(v);
    };
    for (const SkeletonEdge* b : bones) {
        add(b->inq_vertex1());
        add(b->inq_vertex2());
    }
    return joints;
}

// The indices follow the same first-appearance order as collect_edge_vertices().
std::vector<int> collect_edge_vertex_indices(std::vector<SkeletonEdge*> bones)
{
    std::vector<int> indices;
    for (const SkeletonVertex* v : collect_edge_vertices(std::move(bones)))
        indices.push_back(v->inq_index());
    return indices;
}

VTransform2DSim unit_frame_transform(double width, double height)
{
    // The longer side becomes 1 and the image centre goes to (0.5, 0.5).
    const double s = 1.0 / std::max(width, height);
    // For a 400 x 200 image s is 1/400 and the offsets are 0 and 0.25, so the centre (200, 100)
    // maps to (0.5, 0.5). One scale for both axes keeps the aspect ratio.
    return VTransform2DSim(0.0, s, 0.5 - 0.5 * width * s, 0.5 - 0.5 * height * s);
}

// ---- Skeleton: copy ------------------------------------------------------------------

Skeleton::Skeleton(const Skeleton& other) : VGraph2D()
{
    *this = other;
}

Skeleton& Skeleton::operator=(const Skeleton& other)
{
    // Without this test clear() would destroy the very joints and bones about to be copied.
    if (this == &other)
        return *this;
    clear();
    // Joints go first and in their original order, because the bones below find their ends by
    // joint index.
    for (const auto& v : other.vertices)
        add_joint(static_cast<const SkeletonVertex&>(*v));
    // Each bone is made anew from its name, valid flag and end indices; a copied pointer would
    // still lead to the other skeleton's joints.
    for (const auto& e : other.edges) {
        const auto* bone = static_cast<const SkeletonEdge*>(e.get());
        append_bone(bone->inq_name(), bone->is_valid(), bone->inq_vertex1_index(), bone->inq_vertex2_index());
    }
    scale_estimate = other.scale_estimate;
    return *this;
}

Skeleton::~Skeleton() = default;

// Both indices must belong to joints already added; unlike add_edge(), this does not check them.
void Skeleton::append_bone(const VString& name, bool valid, int from, int to)
{
    auto bone = std::make_unique<SkeletonEdge>(name, inq_vertex(static_cast<unsigned>(from)),
                                               inq_vertex(static_cast<unsigned>(to)));
    bone->set_valid(valid);
    attach_edge(std::move(bone));
}

// ---- building ------------------------------------------------------------------------

bool Skeleton::add_joint(const VString& name, bool moveable)
{
    return VGraph::add_vertex(std::make_unique<SkeletonVertex>(name, moveable));
}

// A joint added with a position starts pinned if that position is valid, and it is not moveable.
// The overload taking a flag sets no position.
bool Skeleton::add_joint(const VString& name, const VPoint2D& position)
{
    return VGraph::add_vertex(std::make_unique<SkeletonVertex>(name, position));
}

bool Skeleton::add_joint(const SkeletonVertex& joint)
{
    return VGraph::add_vertex(std::make_unique<SkeletonVertex>(joint));
}

// Joints are found by name, so they have to be added first. The argument order matters: `from`
// becomes vertex 1 and `to` vertex 2, which fixes the sign of the bone's vector and the end that
// each fold test looks at.
bool Skeleton::add_edge(const VString& name, const VString& from, const VString& to)
{
    SkeletonVertex* a = find_vertex(from);
    SkeletonVertex* b = find_vertex(to);
    if (a == nullptr || b == nullptr) {
        report_diagnostic("Skeleton::add_edge -- could not add this edge to the graph");
        return false;
    }
    // A bone needs two distinct joints; a loop would have no direction or length.
    if (a == b) {
        report_diagnostic("Skeleton::add_edge -- vertex indices are the same \n");
        return false;
    }
    attach_edge(std::make_unique<SkeletonEdge>(name, a, b));
    return true;
}

// ---- looking up ------------------------------------------------------------------------

SkeletonVertex* Skeleton::inq_vertex(unsigned i) const
{
    // A null from the base class passes through the cast unchanged, and callers such as
    // set_vertex_position() test for it.
    return static_cast<SkeletonVertex*>(VGraph::inq_vertex(static_cast<int>(i)));
}

SkeletonEdge* Skeleton::inq_edge(unsigned i) const
{
    return static_cast<SkeletonEdge*>(VGraph::inq_edge(static_cast<int>(i)));
}

SkeletonVertex* Skeleton::find_vertex(const VString& name) const
{
    // With duplicate names the joint added first is found.
    for (const auto& v : vertices) {
        auto* joint = static_cast<SkeletonVertex*>(v.get());
        if (joint->inq_name() == name)
            return joint;
    }
    return nullptr;
}

SkeletonEdge* Skeleton::find_edge(const VString& name) const
{
    const int k = inq_edge_index(name);
    return k < 0 ? nullptr : static_cast<SkeletonEdge*>(edges[static_cast<std::size_t>(k)].get());
}

// The result is the bone's position in the order of adding, or -1 for an unknown name.
// CurvePriorities uses this number as the bone part of its items, so reordering the bones would
// change what a stored order means.
int Skeleton::inq_edge_index(const VString& name) const
{
    for (std::size_t k = 0; k < edges.size(); ++k)
        if (static_cast<const SkeletonEdge*>(edges[k].get())->inq_name() == name)
            return static_cast<int>(k);
    return -1;
}

std::vector<SkeletonVertex*> Skeleton::inq_vertices() const
{
    std::vector<SkeletonVertex*> joints;
    for (const auto& v : vertices)
        joints.push_back(static_cast<SkeletonVertex*>(v.get()));
    return joints;
}

std::vector<SkeletonEdge*> Skeleton::inq_edges() const
{
    std::vector<SkeletonEdge*> bones;
    for (const auto& e : edges)
        bones.push_back(static_cast<SkeletonEdge*>(e.get()));
    return bones;
}

// Names come in bone order, whichever end touches the joint. An unknown joint gives an empty list.
std::vector<VString> Skeleton::inq_edge_names_at_vertex(const VString& name) const
{
    std::vector<VString> names;
    for (const SkeletonEdge* b : inq_edges())
        if (b->inq_vertex1()->inq_name() == name || b->inq_vertex2()->inq_name() == name)
            names.push_back(b->inq_name());
    return names;
}

// ---- positions ----------------------------------------------------------------------------

VPoint2D Skeleton::inq_vertex_position(unsigned i) const
{
    // A missing joint yields a default point without any report.
    const SkeletonVertex* v = inq_vertex(i);
    return v == nullptr ? VPoint2D() : v->inq_position();
}

VPoint2D Skeleton::inq_vertex_position(const VString& name) const
{
    const SkeletonVertex* v = find_vertex(name);
    return v == nullptr ? VPoint2D() : v->inq_position();
}

// Points are in joint order, the order set_vertex_position_vector() expects, so the result can be
// written back unchanged.
VPoint2DVec Skeleton::inq_vertex_position_vector() const
{
    VPoint2DVec points;
    for (const SkeletonVertex* v : inq_vertices())
        points.append_point(v->inq_position());
    return points;
}

VArray Skeleton::inq_vertex_position_array() const
{
    return VPoint2D::point_vector_to_array(inq_vertex_position_vector());
}

VArray Skeleton::inq_vertex_position_xy_vector() const
{
    return VPoint2D::point_vector_to_xy_array(inq_vertex_position_vector());
}

// Keeps a joint when none of its bones is named. For a chain A-B-C with bones p (A-B) and q (B-C),
// the names {p} leave just C. A joint without bones is kept as well.
VPoint2DVec Skeleton::inq_vertex_positions_outside_edges(const VStringVector& names) const
{
    VPoint2DVec points;
    for (const SkeletonVertex* v : inq_vertices()) {
        const std::vector<SkeletonEdge*> bones = v->inq_edges();
        const bool touches = std::any_of(bones.begin(), bones.end(),
                                         [&](const SkeletonEdge* b) { return names.contains(b->inq_name()); });
        if (!touches)
            points.append_point(v->inq_position());
    }
    return points;
}

void Skeleton::set_vertex_position_vector(const VPoint2DVec& points)
{
    // The size is checked before the first write, so a refused vector leaves the skeleton as it
    // was.
    if (points.size() != inq_no_vertices()) {
        report_diagnostic("Skeleton::set_vertex_position_vector -- incoming vector is the wrong size\n");
        return;
    }
    for (int i = 0; i < points.size(); ++i)
        inq_vertex(static_cast<unsigned>(i))->set_position(points[i]);
}

void Skeleton::set_vertex_position_xy_vector(const VArray& xy)
{
    // Coordinates alternate x, y, so 16 joints need 32 elements and joint 3 reads elements 6 and
    // 7.
    if (!xy.is_vector() || xy.inq_no_elements() != 2 * inq_no_vertices()) {
        report_diagnostic("Skeleton::set_vertex_position_xy_vector -- input vector is not the right size\n");
        return;
    }
    for (int i = 0; i < inq_no_vertices(); ++i)
        inq_vertex(static_cast<unsigned>(i))->set_position(VPoint2D(xy(2 * i), xy(2 * i + 1)));
}

// Placing a joint this way also pins it; update_vertex_position() moves a joint without setting
// that flag.
bool Skeleton::set_vertex_position(unsigned i, const VPoint2D& p)
{
    SkeletonVertex* v = inq_vertex(i);
    if (v == nullptr)
        return false;
    v->set_position(p);
    v->set_pinned_flag(true);
    return true;
}

bool Skeleton::set_vertex_position(const VString& name, const VPoint2D& p)
{
    SkeletonVertex* v = find_vertex(name);
    if (v == nullptr)
        return false;
    v->set_position(p);
    v->set_pinned_flag(true);
    return true;
}

// Returns false for an unknown joint, and otherwise leaves the pinned flag alone.
bool Skeleton::update_vertex_position(unsigned i, const VPoint2D& p)
{
    SkeletonVertex* v = inq_vertex(i);
    if (v == nullptr)
        return false;
    v->set_position(p);
    return true;
}

bool Skeleton::update_vertex_position(const VString& name, const VPoint2D& p)
{
    SkeletonVertex* v = find_vertex(name);
    if (v == nullptr)
        return false;
    v->set_position(p);
    return true;
}

void Skeleton::set_pinned_flag(unsigned i, bool flag)
{
    // An index past the last joint is ignored without a report.
    if (i < vertices.size())
        static_cast<SkeletonVertex*>(vertices[i].get())->set_pinned_flag(flag);
}

void Skeleton::set_all_pinned_flags(bool flag)
{
    for (SkeletonVertex* v : inq_vertices())
        v->set_pinned_flag(flag);
}

VArray Skeleton::inq_pinned_flags() const
{
    // A row of N values, whereas inq_edge_lengths() returns a column.
    VArray flags(1, inq_no_vertices());
    for (int i = 0; i < inq_no_vertices(); ++i)
        flags(i) = inq_vertex(static_cast<unsigned>(i))->inq_pinned_flag() ? 1.0 : 0.0;
    return flags;
}

// Joints are matched by name, so the two skeletons may number them differently. The position alone
// is taken, not the flags.
void Skeleton::copy_vertex_position(const Skeleton& source, const VString& name)
{
    SkeletonVertex* target = find_vertex(name);
    const SkeletonVertex* from = source.find_vertex(name);
    if (target == nullptr || from == nullptr) {
        report_diagnostic("Skeleton::copy_vertex_position -- joint %s is missing\n", name.c_str());
        return;
    }
    target->set_position(from->inq_position());
}

void Skeleton::copy_edge_positions(const Skeleton& source, const VStringVector& names)
{
    for (int k = 0; k < names.inq_size(); ++k) {
        SkeletonEdge* target = find_edge(names.inq_item(k));
        const SkeletonEdge* from = source.find_edge(names.inq_item(k));
        if (target == nullptr || from == nullptr) {
            report_diagnostic("Skeleton::copy_edge_positions -- bone %s is missing\n", names.inq_item(k).c_str());
            // A missing bone is reported and skipped; the remaining names are still copied.
            continue;
        }
        target->copy_positions(*from);
    }
}

// ---- whole-figure changes --------------------------------------------------------------------

void Skeleton::scale_positions(double s)
{
    // Scaling is about the origin, not the figure's centre, so the figure also shifts: with s =
    // 0.5 a joint at (10, 20) goes to (5, 10).
    for (SkeletonVertex* v : inq_vertices())
        v->set_position(v->inq_position() * s);
}

void Skeleton::transform_positions(const VTransform2DBase& transform)
{
    for (SkeletonVertex* v : inq_vertices())
        v->set_position(transform.apply(v->inq_position()));
}

void Skeleton::translate_positions(const VPoint2D& offset)
{
    for (SkeletonVertex* v : inq_vertices())
        v->set_position(v->inq_position() + offset);
}

// One vector per bone from vertex 1 to vertex 2, in bone order and with invalid bones included,
// which is the form set_from_edge_vectors() takes.
VPoint2DVec Skeleton::inq_edge_vectors() const
{
    VPoint2DVec vectors;
    for (const SkeletonEdge* b : inq_edges())
        vectors.append_point(b->inq_vertex2_position() - b->inq_vertex1_position());
    return vectors;
}

// Rebuilds the pose by a breadth-first walk from joint 0, placing each neighbour at its
// predecessor's position plus the bone's vector. The walk starts at the origin, and a final shift
// brings the anchor back to where it was.
void Skeleton::set_from_edge_vectors(const VPoint2DVec& vectors, unsigned anchor)
{
    if (vectors.size() != inq_no_edges() || anchor >= vertices.size()) {
        report_diagnostic("Skeleton::set_from_edge_vectors -- needs one vector per bone and an existing anchor "
                          "joint\n");
        return;
    }
    // Saved now because the walk overwrites the anchor's position.
    const VPoint2D a0 = inq_vertex(anchor)->inq_position();
    // Marks left by an earlier walk would make this one skip joints.
    clear_vertex_marks();
    std::deque<SkeletonVertex*> queue {inq_vertex(0)};
    queue.front()->set_position(VPoint2D(0.0, 0.0));
    while (!queue.empty()) {
        SkeletonVertex* j = queue.front();
        queue.pop_front();
        j->mark();
        for (SkeletonEdge* b : j->inq_edges()) {
            auto* k = static_cast<SkeletonVertex*>(j->inq_other_end(b));
            // A marked joint has its final place in the walk; without this test the walk would
            // return along the bone it came from.
            if (k->is_marked())
                continue;
            queue.push_back(k);
            // The vector points from vertex 1 to vertex 2, so the sum holds for bones whose vertex
            // 1 is the end nearer joint 0. Vectors are looked up by bone index, not by the order
            // of the walk.
            k->set_position(j->inq_position() + vectors[VGraph::inq_edge_index(b)]);
        }
    }
    // If the anchor stood at (100, 50) and was rebuilt at (30, 40), all joints move by (70, 10).
    // Joints the walk did not reach keep their old position plus this shift.
    const VPoint2D d = a0 - inq_vertex(anchor)->inq_position();
    for (SkeletonVertex* v : inq_vertices())
        v->set_position(v->inq_position() + d);
}

Skeleton Skeleton::interpolate(const Skeleton& a, const Skeleton& b, double t)
{
    // Joints are paired by index, so equal counts are required; otherwise an empty skeleton is
    // returned.
    if (a.inq_no_vertices() != b.inq_no_vertices()) {
        report_diagnostic("Skeleton::interpolate -- the skeletons have different numbers of joints\n");
        return Skeleton();
    }
    t = std::clamp(t, 0.0, 1.0);
    // Names, flags and bones come from a; b contributes positions alone. At t = 0.25, x values of
    // 10 and 30 give 15.
    Skeleton result(a);
    for (int i = 0; i < a.inq_no_vertices(); ++i) {
        const auto k = static_cast<unsigned>(i);
        result.inq_vertex(k)->set_position(a.inq_vertex_position(k) * (1.0 - t) + b.inq_vertex_position(k) * t);
    }
    return result;
}

// ---- measurements -------------------------------------------------------------------------------

VArray Skeleton::inq_edge_lengths() const
{
    VArray lengths(inq_no_edges(), 1);
    for (int k = 0; k < inq_no_edges(); ++k) {
        const SkeletonEdge* b = inq_edge(static_cast<unsigned>(k));
        // An invalid bone keeps its row with length 0, so row numbers remain bone indices.
        lengths(k) = b->is_valid() ? b->inq_length() : 0.0;
    }
    return lengths;
}

// Invalid bones count neither in the sum nor in the divisor: valid lengths 10 and 20 beside an
// invalid 60 give 15. Without valid bones the result is 0.
double Skeleton::inq_mean_edge_length() const
{
    double sum = 0.0;
    int count = 0;
    for (const SkeletonEdge* b : inq_edges()) {
        if (b->is_valid()) {
            sum += b->inq_length();
            ++count;
        }
    }
    return count == 0 ? 0.0 : sum / count;
}

// Unlike the mean, this includes invalid bones, so the same three lengths give 60.
double Skeleton::inq_max_edge_length() const
{
    double m = 0.0;
    for (const SkeletonEdge* b : inq_edges())
        m = std::max(m, b->inq_length());
    return m;
}

VRect Skeleton::inq_face_rect() const
{
    // The similarity carries (0.5, 0) to joint 0 and (0.5, 1) to joint 1, so the square's side
    // equals the distance between them. Joints at (100, 50) and (100, 90) give a 40 x 40 square
    // spanning x from 80 to 120.
    const VTransform2DSim t(VPoint2D(0.5, 0.0), VPoint2D(0.5, 1.0), inq_vertex_position(0u), inq_vertex_position(1u));
    return t * VRect::unit_square();
}

VRect Skeleton::inq_bounding_rect(bool all) const
{
    VPoint2DVec points;
    auto take = [&](unsigned joint) { points.append_point(inq_vertex_position(joint)); };
    auto bone_valid = [&](unsigned bone) {
        const SkeletonEdge* b = inq_edge(bone);
        // With `all` set the valid flag is not consulted and limb joints are taken regardless.
        return all || (b != nullptr && b->is_valid());
    };
    // These four joints are taken whatever the state of the bones; the limbs below depend on
    // theirs.
    for (unsigned joint : {0u, 1u, 9u, 2u})
        take(joint);
    // Each limb joint comes with the bone that ends the part of the limb it
    // belongs to: upper arm for the shoulder, lower arm for elbow and wrist.
    struct Limb {
        unsigned bone;
        std::vector<unsigned> joints;
    };
    // If bone 6 is invalid, joints 4 and 5 drop out while joint 3 still counts through bone 4.
    const Limb limbs[] = {{4, {3}},  {6, {4, 5}},   {5, {6}},  {7, {7, 8}},
                          {11, {10}}, {13, {11, 12}}, {12, {13}}, {14, {14, 15}}};
    for (const Limb& limb : limbs)
        if (bone_valid(limb.bone))
            for (unsigned joint : limb.joints)
                take(joint);
    // Points without a valid position are dropped, since their coordinates would otherwise stretch
    // the rectangle.
    VPoint2DVec valid_points;
    for (int k = 0; k < points.size(); ++k)
        if (points[k].valid)
            valid_points.append_point(points[k]);
    return VRect(valid_points, true);
}

namespace {

// N x 1 (N this skeleton's joint count): per joint the measure between the
// two skeletons' positions; joints the other lacks stay 0.
template <class Measure>
VArray per_joint(const Skeleton& a, const Skeleton& b, Measure measure)
{
    const int n = std::min(a.inq_no_vertices(), b.inq_no_vertices());
    VArray d(a.inq_no_vertices(), 1);
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<unsigned>(i);
        // Joints are paired by index, not by name, so both skeletons need the same joint order for
        // a meaningful result.
        d(i) = measure(a.inq_vertex_position(k), b.inq_vertex_position(k));
    }
    return d;
}

} // namespace

VArray Skeleton::inq_squared_distances(const Skeleton& other) const
{
    return per_joint(*this, other, [](const VPoint2D& p, const VPoint2D& q) { return p.inq_squared_dist(q); });
}

VArray Skeleton::inq_image_relative_distances(const Skeleton& other, double image_height, double image_width) const
{
    // The argument order swaps here: this method takes the height first, unit_frame_transform()
    // the width. In a 400 x 200 image, joints 40 apart give 0.1.
    const VTransform2DSim u = unit_frame_transform(image_width, image_height);
    return per_joint(*this, other,
                     [&](const VPoint2D& p, const VPoint2D& q) { return u.apply(p).inq_dist(u.apply(q)); });
}

VArray Skeleton::inq_body_relative_distances(const Skeleton& other) const
{
    static const char* const chain[] = {"forehead", "chin", "chest", "pelvis", "left_hip", "left_knee", "left_ankle"};
    // per_joint() would accept different counts and leave zeros, so the mismatch is refused here
    // with an empty array.
    if (inq_no_vertices() != other.inq_no_vertices()) {
        report_diagnostic("Skeleton::inq_body_relative_distances -- the skeletons have different numbers of joints\n");
        return VArray();
    }
    double length = 0.0;
    // Seven names make six stretches, hence k + 1 < 7. The length follows the bends of the chain
    // from joint to joint, not the straight line between its ends.
    for (int k = 0; k + 1 < 7; ++k) {
        const SkeletonVertex* a = find_vertex(chain[k]);
        const SkeletonVertex* b = find_vertex(chain[k + 1]);
        if (a == nullptr || b == nullptr) {
            report_diagnostic("Skeleton::inq_body_relative_distances -- the skeleton has no joint %s\n",
                              a == nullptr ? chain[k] : chain[k + 1]);
            return VArray();
        }
        length += a->inq_position().inq_dist(b->inq_position());
    }
    // Distances are rescaled so that this skeleton's chain measures 170: with a length of 340, a
    // distance of 10 becomes 5. Just this skeleton sets the scale, so swapping the two can change
    // the result.
    return per_joint(*this, other,
                     [&](const VPoint2D& p, const VPoint2D& q) { return p.inq_dist(q) * 170.0 / length; });
}

void Skeleton::print_edges() const
{
    for (int k = 0; k < inq_no_edges(); ++k)
        std::printf("Edge %d, valid %d\n", k, inq_edge(static_cast<unsigned>(k))->is_valid() ? 1 : 0);
}

} // namespace BodySculpting
