/*
 * Holds the outline curves of a body together with one positioner and treats them as a unit:
 * attaching them to a skeleton, answering questions about their bones and joints, editing their
 * spline points and storing them. Bones and joints are derived from the curves on demand, in the
 * order the curves first use them, and the Bezier point and knot arrays are likewise laid out
 * curve after curve. Edited splines reach the positioner as a mean of knot distances, and
 * apply_positioner works the other way, from positioner to curves. Readers refill the curves
 * already present, so a set must have its curves before it reads their record.
 */
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VCircle.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineMultCurve1DGauss.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numbers>

using namespace OrvixVisionLib;

namespace BodySculpting {

// ---- building and copying --------------------------------------------------------------

BodyCurveSet::BodyCurveSet(BodyModel* model)
    : body_model(model), positioner(std::make_unique<BodyCurveSetPositioner>(this))
{
}

BodyCurveSet::BodyCurveSet(const VXmlNode& node, BodyModel* model)
    : positioner(std::make_unique<BodyCurveSetPositioner>(this))
{
    read_from_xml(node, false);
    body_model = model;
}

BodyCurveSet::BodyCurveSet(const BodyCurveSet& other)
{
    copy_from(other);
    body_model = nullptr;
}

BodyCurveSet::BodyCurveSet(const BodyCurveSet& other, BodyModel* model)
{
    copy_from(other);
    body_model = model;
}

BodyCurveSet& BodyCurveSet::operator=(const BodyCurveSet& other)
{
    // copy_from empties this set's curves before it walks the other's, so assigning a set to
    // itself must stop here or it would lose them all.
    if (inq_curves() == other.inq_curves())
        return *this;
    copy_from(other);
    return *this;
}

void BodyCurveSet::copy_from(const BodyCurveSet& other)
{
    // A copy of a set always has a positioner, even when the source has no
    // curves.
    curves.clear();
    // The copies name this set as their owner but keep the source's bone pointers, so both sets
    // hang on the same skeleton until attach_to_skeleton is called.
    for (const auto& c : other.curves)
        curves.push_back(std::make_unique<BodyCurve>(*c, this));
    if (other.positioner)
        positioner = std::make_unique<BodyCurveSetPositioner>(*other.positioner, this);
    else
        positioner = std::make_unique<BodyCurveSetPositioner>(this);
    body_model = other.body_model;
}

BodyCurveSet::~BodyCurveSet()
{
    curves.clear();
    positioner.reset();
}

BodyCurve* BodyCurveSet::add_curve(SkeletonEdge* bone, const BodyCurveParams& params)
{
    curves.push_back(std::make_unique<BodyCurve>(this));
    curves.back()->init(bone, params);
    return curves.back().get();
}

void BodyCurveSet::delete_curves()
{
    curves.clear();
}

void BodyCurveSet::attach_to_skeleton(const Skeleton& skeleton)
{
    for (const auto& c : curves) {
        // Validity depends on the bone, so it has to be worked out again once the bone has
        // changed; a curve whose bone the skeleton lacks ends up invalid.
        c->attach_to_skeleton(skeleton);
        c->update_validity();
    }
}

// ---- curves -------------------------------------------------------------------------------

BodyCurve* BodyCurveSet::inq_curve(unsigned i) const
{
    if (i >= curves.size()) {
        report_diagnostic("BodyCurveSet::inq_curve -- curve set index out of range");
        return nullptr;
    }
    return curves[i].get();
}

std::vector<BodyCurve*> BodyCurveSet::inq_curves() const
{
    std::vector<BodyCurve*> list;
    for (const auto& c : curves)
        list.push_back(c.get());
    return list;
}

int BodyCurveSet::inq_no_knots() const
{
    // A curve of n segments has n + 1 knots, and curves share none: two curves of 15 and 10
    // segments give 16 + 11 = 27.
    int total = 0;
    for (const auto& c : curves)
        total += c->inq_no_splines() + 1;
    return total;
}

int BodyCurveSet::inq_no_bezier_points() const
{
    int total = 0;
    for (const auto& c : curves)
        total += 3 * c->inq_no_splines() + 1;
    return total;
}

BodyCurve* BodyCurveSet::inq_closest_curve(const VPoint2D& p) const
{
    BodyCurve* best = nullptr;
    double best_score = std::numeric_limits<double>::max();
    for (const auto& c : curves) {
        const VPoint2D tv = c->inq_curve_coordinates(p);
        const int n = c->inq_no_splines();
        // The score is the distance from the bone in the curve's own unit distance, not in pixels.
        // Points on the bone or on its other side, or 3 or more units of t beyond either end,
        // score the maximum; with 15 segments t must lie between -3 and 18.
        const double score =
            tv.valid && tv.y > 0.0 && tv.x > -3.0 && tv.x < n + 3.0 ? tv.y : std::numeric_limits<double>::max();
        // With <= a tie goes to the later curve, and a set in which no curve qualifies still gives
        // its last one rather than null.
        if (score <= best_score) {
            best_score = score;
            best = c.get();
        }
    }
    return best;
}

// ---- bones and joints ------------------------------------------------------------------------

std::vector<SkeletonEdge*> BodyCurveSet::collect_bones() const
{
    // Each bone appears once, at the place of the first curve on it, however many curves it
    // carries; curves without a bone are passed over. inq_min_bone_angle depends on this order,
    // and the joint list is built from it.
    std::vector<SkeletonEdge*> bones;
    for (const auto& c : curves) {
        SkeletonEdge* b = c->inq_bone();
        if (b != nullptr && std::find(bones.begin(), bones.end(), b) == bones.end())
            bones.push_back(b);
    }
    return bones;
}

std::vector<SkeletonVertex*> BodyCurveSet::inq_joints() const
{
    return collect_edge_vertices(collect_bones());
}

bool BodyCurveSet::has_joint(int index) const
{
    for (const SkeletonVertex* v : inq_joints())
        if (v->inq_index() == index)
            return true;
    return false;
}

VPoint2DVec BodyCurveSet::inq_skeleton_points() const
{
    VPoint2DVec points;
    for (const SkeletonVertex* v : inq_joints())
        points.append_point(v->inq_position());
    return points;
}

int BodyCurveSet::inq_no_skeleton_points() const
{
    return static_cast<int>(inq_joints().size());
}

void BodyCurveSet::set_skeleton_points(const VPoint2DVec& points)
{
    // The points must come in the order of inq_skeleton_points, since both methods walk
    // inq_joints. The splines are left alone here, while the curves' frame maps notice the moved
    // bone ends on their next use.
    const std::vector<SkeletonVertex*> joints = inq_joints();
    if (points.size() != static_cast<int>(joints.size())) {
        report_diagnostic("BodyCurveSet::set_skeleton_points -- wrong number of skeleton points\n");
        return;
    }
    for (std::size_t i = 0; i < joints.size(); ++i)
        joints[i]->set_position(points[static_cast<int>(i)]);
}

std::vector<VString> BodyCurveSet::inq_bone_names() const
{
    std::vector<VString> names;
    // Names come from the parameters, not from the bones, so a curve whose bone was not found
    // still contributes its name.
    for (const auto& c : curves)
        names.push_back(c->inq_params().bone_name);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

bool BodyCurveSet::has_curve_on_bone(const SkeletonEdge* bone) const
{
    // A null bone matches curves that have none attached, here and in inq_curves_on_bone.
    return std::any_of(curves.begin(), curves.end(), [&](const auto& c) { return c->is_on_bone(bone); });
}

bool BodyCurveSet::has_curve_on_bone_named(const VString& name) const
{
    return std::any_of(curves.begin(), curves.end(), [&](const auto& c) { return c->is_on_bone(name); });
}

bool BodyCurveSet::has_valid_bone() const
{
    return std::any_of(curves.begin(), curves.end(),
                       [](const auto& c) { return c->inq_bone() != nullptr && c->inq_bone()->is_valid(); });
}

bool BodyCurveSet::all_bones_valid() const
{
    const std::vector<SkeletonEdge*> bones = collect_bones();
    return std::all_of(bones.begin(), bones.end(), [](const SkeletonEdge* b) { return b->is_valid(); });
}

bool BodyCurveSet::all_curves_valid() const
{
    return std::all_of(curves.begin(), curves.end(), [](const auto& c) { return c->is_valid(); });
}

bool BodyCurveSet::touches_rect(const VRect& rect) const
{
    return std::any_of(curves.begin(), curves.end(),
                       [&](const auto& c) { return c->inq_bone() != nullptr && c->inq_bone()->inq_intersects(rect); });
}

std::vector<BodyCurve*> BodyCurveSet::inq_curves_on_bone(const SkeletonEdge* bone) const
{
    std::vector<BodyCurve*> list;
    for (const auto& c : curves)
        if (c->is_on_bone(bone))
            list.push_back(c.get());
    return list;
}

std::vector<BodyCurve*> BodyCurveSet::inq_valid_curves_on_bone(const SkeletonEdge* bone) const
{
    std::vector<BodyCurve*> list;
    for (const auto& c : curves)
        if (c->is_on_bone(bone) && c->is_valid())
            list.push_back(c.get());
    return list;
}

double BodyCurveSet::inq_min_bone_angle() const
{
    const std::vector<SkeletonEdge*> bones = collect_bones();
    // With fewer than two bones there is no angle to measure and pi is returned; with more, only
    // the first two in curve order are compared.
    if (bones.size() < 2)
        return std::numbers::pi;
    return std::min(bones[0]->inq_angle(*bones[1], false), bones[0]->inq_angle(*bones[1], true));
}

void BodyCurveSet::update_bone_validity(const VRect& image, double fraction)
{
    for (SkeletonEdge* bone : collect_bones()) {
        // The flag is only ever cleared here, so a bone already invalid stays so, and the curves'
        // own flags do not follow until update_validity runs.
        if (!bone->is_valid())
            continue;
        if (!bone->inq_vertex1_position().inq_is_inside(image) && !bone->inq_vertex2_position().inq_is_inside(image)) {
            bone->set_valid(false);
            continue;
        }
        if (fraction <= 0.0)
            continue;
        bool seen = false;
        for (const BodyCurve* c : inq_curves_on_bone(bone)) {
            const int n = c->inq_no_splines();
            // One sufficiently visible curve keeps the bone. The test is strict: with fraction 0.5
            // and 15 segments, more than 7.5 units of t must be visible.
            if (c->inq_visibility().inq_positive_length(0.0, n) > fraction * n)
                seen = true;
        }
        if (!seen)
            bone->set_valid(false);
    }
}

// ---- curves as a whole -------------------------------------------------------------------------

void BodyCurveSet::update_validity()
{
    for (const auto& c : curves)
        c->update_validity();
}

std::vector<VPoint2DVec> BodyCurveSet::inq_constrained_points() const
{
    std::vector<VPoint2DVec> list;
    for (const auto& c : curves)
        list.push_back(c->inq_constrained_points());
    return list;
}

int BodyCurveSet::inq_no_constrained_points() const
{
    int total = 0;
    for (const auto& c : curves)
        total += c->inq_constrained_points().size();
    return total;
}

void BodyCurveSet::clear_constrained_points()
{
    for (const auto& c : curves)
        c->clear_constrained_points();
}

VPoint2DVec BodyCurveSet::inq_bezier_points() const
{
    VPoint2DVec points;
    for (const auto& c : curves)
        points.append(c->inq_bezier_points());
    return points;
}

void BodyCurveSet::set_bezier_points(const VPoint2DVec& points)
{
    if (points.size() != inq_no_bezier_points()) {
        report_diagnostic("BodyCurveSet::set_bezier_points -- expected %d points, got %d\n", inq_no_bezier_points(),
                          points.size());
        return;
    }
    unsigned start = 0;
    for (const auto& c : curves) {
        const unsigned count = 3u * static_cast<unsigned>(c->inq_no_splines()) + 1u;
        // The end index is inclusive. Curves of 15 and 10 segments take 46 and 31 points, so the
        // first gets 0 to 45 and the second 46 to 76.
        c->set_bezier_points(points.inq(start, start + count - 1));
        start += count;
    }
}

// ---- the positioner ----------------------------------------------------------------------------------

void BodyCurveSet::take_positioner_mean(const VCircle* brush)
{
    // Without a set-up positioner the call changes nothing, the curves' offsets included.
    if (!positioner->is_set_up())
        return;
    // One row per knot, curve after curve: with 15 and 10 segments the first curve fills rows 0 to
    // 15 and the second 16 to 26.
    VArray mean(inq_no_knots(), 1);
    int row = 0;
    for (int i = 0; i < inq_no_curves(); ++i) {
        BodyCurve* c = curves[static_cast<std::size_t>(i)].get();
        VArray distances;
        // A null brush means every curve is measured afresh. With a brush, the curves it misses
        // keep the mean the positioner already holds, so an edit in one place does not disturb the
        // rest.
        if (brush == nullptr || c->inq_spline().inq_meets_circle(*brush)) {
            // Run before measuring because it also refreshes the bone frame, on which the
            // distances depend.
            c->update_offsets();
            distances = c->inq_knot_distances();
        } else {
            distances = positioner->inq_curve_mean(i);
        }
        for (int k = 0; k < distances.inq_no_elements() && row < mean.inq_no_elements(); ++k)
            mean(row++) = distances(k);
    }
    positioner->set_mean(mean);
}

void BodyCurveSet::recentre_positioner(const VCircle& brush)
{
    take_positioner_mean(&brush);
}

void BodyCurveSet::update_positioner_mean()
{
    take_positioner_mean(nullptr);
}

void BodyCurveSet::apply_positioner()
{
    positioner->update_curves();
    positioner->absorb_constraints();
    clear_constrained_points();
    // Repeated because absorb_constraints and the clearing come after the first pass, whose result
    // would otherwise stand.
    positioner->update_curves();
}

void BodyCurveSet::print() const
{
    std::printf("=====================================================\n");
    for (int i = 0; i < inq_no_curves(); ++i) {
        const BodyCurve* c = curves[static_cast<std::size_t>(i)].get();
        std::printf("Curve %d:\n", i);
        const VPoint2DVec& points = c->inq_constrained_points();
        for (int k = 0; k < points.size(); ++k) {
            const VPoint2D tv = c->inq_curve_coordinates(points[k]);
            std::printf("(%2.2f, %2.2f) ", tv.x, tv.y);
        }
        std::printf("\n");
    }
    const VPoint2DVec constraints = positioner->inq_model().inq_constraint_points();
    std::printf("Curve Positioner: %d constraints\n", constraints.size());
    for (int k = 0; k < constraints.size(); ++k)
        std::printf("(%2.2f, %2.2f) ", constraints[k].x, constraints[k].y);
    std::printf("\n");
    for (int i = 0; i < inq_no_curves(); ++i) {
        std::printf("Curve %d:\n", i);
        // Deviations are the offsets less their knot index, so a curve with evenly spread offsets
        // prints zeros.
        const VArray d = curves[static_cast<std::size_t>(i)]->inq_offset_deviations();
        for (int k = 0; k < d.inq_no_elements(); ++k)
            std::printf("%2.2f ", d(k));
        std::printf("\n");
    }
}

// ---- stored forms -----------------------------------------------------------------------------------

namespace {

// Reads one stored record per curve into copies of the curves; the copies
// replace the curves' contents only when every record read.
template <class ReadOne>
bool read_all_or_none(const std::vector<BodyCurve*>& curves, ReadOne read_one)
{
    std::vector<std::unique_ptr<BodyCurve>> copies;
    for (std::size_t k = 0; k < curves.size(); ++k) {
        copies.push_back(std::make_unique<BodyCurve>(*curves[k], curves[k]->inq_set()));
        if (!read_one(*copies.back(), k))
            return false;
    }
    // Reached only with every record read. assign fills the existing curves in place, so their
    // addresses and their owner stay the same and pointers handed out earlier remain good.
    for (std::size_t k = 0; k < curves.size(); ++k)
        curves[k]->assign(*copies[k]);
    return true;
}

bool check_count(std::int64_t count, int held, const char* method)
{
    // The readers never create or delete curves, so record and set must agree beforehand; a set of
    // two curves refuses a record of three.
    if (count != held) {
        report_diagnostic("%s -- the record holds %lld curves, the set %d\n", method, static_cast<long long>(count),
                          held);
        return false;
    }
    return true;
}

} // namespace

VXmlNode BodyCurveSet::write_to_xml(VXmlDoc& doc) const
{
    VXmlNode node(doc, "body_curve_set");
    node.add_property("number_of_curves", inq_no_curves());
    for (const auto& c : curves)
        node.add_child(c->write_to_xml(doc));
    return node;
}

bool BodyCurveSet::read_from_xml(const VXmlNode& node, bool rebuild)
{
    const char* method = "BodyCurveSet::read_from_xml";
    std::vector<VXmlNode> children;
    for (VXmlNode child = node.inq_first_child(); !child.is_null(); child = child.inq_next_sibling())
        children.push_back(child);
    if (!check_count(static_cast<std::int64_t>(children.size()), inq_no_curves(), method))
        return false;
    if (!read_all_or_none(inq_curves(), [&](BodyCurve& c, std::size_t k) { return c.read_from_xml(children[k]); }))
        return false;
    if (rebuild) {
        // The mean is taken from the newly read splines first, then the placed points are dropped;
        // without rebuild both the old mean and the points just read stay.
        update_positioner_mean();
        clear_constrained_points();
    }
    positioner->rebuild_constraints();
    return true;
}

bool BodyCurveSet::write(VFile& file) const
{
    bool ok = file.write(inq_no_curves());
    for (const auto& c : curves)
        ok = ok && c->write(file);
    return ok;
}

bool BodyCurveSet::read(VFile& file, bool rebuild)
{
    const char* method = "BodyCurveSet::read";
    int count = 0;
    if (!file.read(count)) {
        report_diagnostic("%s -- no curve count\n", method);
        return false;
    }
    if (!check_count(count, inq_no_curves(), method))
        return false;
    if (!read_all_or_none(inq_curves(), [&](BodyCurve& c, std::size_t) { return c.read(file); }))
        return false;
    // The file form carries no offsets; with a set-up positioner the rebuild derives them from the
    // splines through update_offsets. Unlike the XML reader, this one keeps the placed points.
    if (rebuild)
        update_positioner_mean();
    positioner->rebuild_constraints();
    return true;
}

void BodyCurveSet::write(ZWStream& stream) const
{
    stream.write_int32(inq_no_curves());
    for (const auto& c : curves)
        c->write(stream);
}

bool BodyCurveSet::read(ZRStream& stream)
{
    const char* method = "BodyCurveSet::read";
    std::int32_t count = 0;
    if (!stream.read_int32(count)) {
        report_diagnostic("%s -- no curve count\n", method);
        return false;
    }
    if (!check_count(count, inq_no_curves(), method))
        return false;
    // This form carries the offsets itself and leaves the positioner as it is, so a caller that
    // wants its mean to follow the new curves has to call update_positioner_mean.
    return read_all_or_none(inq_curves(), [&](BodyCurve& c, std::size_t) { return c.read(stream); });
}

} // namespace BodySculpting
