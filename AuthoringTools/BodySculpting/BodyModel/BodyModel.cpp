/*
 * Builds, copies, searches and reshapes a person's model, which owns its curve sets, face and
 * other records and shares only the skin map with its copies. Curves point at bones inside the
 * model's own skeleton, so the skeleton is put in place first and the curves are attached to it
 * afterwards, both in copying and in replacing the skeleton. Statistics flow into each set's
 * positioner as a prior, from which constraints are rebuilt and curves updated. Whole-model
 * changes pass over curves, skeleton, belly button and face together, and mirroring builds new
 * curve sets in place of the old ones.
 */
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/HandsFeet.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetComputeStats.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyOrientation.h"
#include "AuthoringTools/BodySculpting/Fitting/DefaultCurveSets.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VAngles.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <algorithm>
#include <atomic>
#include <utility>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// Only one replacement is made, since doing both in turn would change "right" to "left" and
// straight back again. A name with neither word comes back unchanged.
VString with_sides_exchanged(const VString& name)
{
    return name.contains("right") ? name.inq_replace("right", "left") : name.inq_replace("left", "right");
}

// The prior's knots in the order of the curves' new positions: block k holds
// the knots of the curve that was at order[k].
VProbModelMVarGauss permuted_prior(const VProbModelMVarGauss& prior, const BodyCurveSetPositioner& positioner,
                                   const std::vector<int>& order)
{
    // Entry r is the old place of the knot that moves to place r. With two curves of 3 knots each
    // and order 1, 0 the list is 3, 4, 5, 0, 1, 2.
    std::vector<int> index;
    for (const int j : order)
        for (int t = 0; t < positioner.inq_no_spline_positions(j); ++t)
            index.push_back(positioner.inq_first_knot(j) + t);
    const int d = static_cast<int>(index.size());
    const VArray& mean = prior.inq_mean();
    const VArray& covariance = prior.inq_covariance();
    // A prior that does not have one mean per knot cannot be permuted and is handed back as it is.
    if (mean.inq_no_elements() != d)
        return prior;
    VArray new_mean(d, 1);
    for (int r = 0; r < d; ++r)
        new_mean(r) = mean(index[static_cast<std::size_t>(r)]);
    // A single variance stays; a column of variances or a full matrix is
    // permuted with the knots.
    VArray new_covariance = covariance;
    // The number of elements tells the forms apart: for 6 knots, 6 elements are a column of
    // variances and 36 a full matrix. The matrix takes the same index for rows and columns, so
    // each pair of knots keeps its covariance.
    if (covariance.inq_no_elements() == d) {
        for (int r = 0; r < d; ++r)
            new_covariance(r) = covariance(index[static_cast<std::size_t>(r)]);
    } else if (covariance.inq_no_elements() == d * d) {
        for (int r = 0; r < d; ++r)
            for (int c = 0; c < d; ++c)
                new_covariance(r, c) = covariance(index[static_cast<std::size_t>(r)], index[static_cast<std::size_t>(c)]);
    }
    return VProbModelMVarGauss(new_mean, new_covariance);
}

} // namespace

// The skeleton must already be mirrored, because the new curves look up their bones in it by the
// exchanged names. The source is only read, so it may still belong to the same model.
std::unique_ptr<BodyCurveSet> mirrored_curve_set(const BodyCurveSet& source, BodyModel* model, const Skeleton& skeleton,
                                                 double width)
{
    const std::vector<BodyCurve*> curves = source.inq_curves();
    const int n = static_cast<int>(curves.size());
    // Mirroring turns a bone's left curve into its right one: position k
    // takes the curve on the same bone on the other side, so that the left
    // curve still comes first.
    std::vector<int> order(static_cast<std::size_t>(n), -1);
    // Each source curve is taken once, which makes the order a true permutation, as permuted_prior
    // needs.
    std::vector<bool> used(static_cast<std::size_t>(n), false);
    for (int k = 0; k < n; ++k) {
        const BodyCurveParams& pk = curves[static_cast<std::size_t>(k)]->inq_params();
        int pick = -1;
        // The first choice is an unused curve on the same bone and the other side. For A left, A
        // right, B left the order becomes 1, 0, 2: the A curves change places and B, having no
        // partner, is found by the second search.
        for (int j = 0; j < n && pick < 0; ++j) {
            const BodyCurveParams& pj = curves[static_cast<std::size_t>(j)]->inq_params();
            if (!used[static_cast<std::size_t>(j)] && pj.bone_name == pk.bone_name && pj.left_of_bone != pk.left_of_bone)
                pick = j;
        }
        // Without a partner the first unused curve is taken. One is always left, because the k
        // positions before this one used only k of the n curves, so pick is never -1 below.
        for (int j = 0; j < n && pick < 0; ++j)
            if (!used[static_cast<std::size_t>(j)])
                pick = j;
        order[static_cast<std::size_t>(k)] = pick;
        used[static_cast<std::size_t>(pick)] = true;
    }
    // This maps x to width - x and leaves y alone: with a width of 640, x = 100 becomes 540.
    const VTransform2DAff flip(-1.0, 0.0, 0.0, 1.0, width, 0.0);
    auto set = std::make_unique<BodyCurveSet>(model);
    for (const int j : order) {
        const BodyCurve& from = *curves[static_cast<std::size_t>(j)];
        BodyCurveParams params = from.inq_params();
        // Name and side are exchanged before the curve is added, since the bone is looked up by
        // the new name.
        params.bone_name = with_sides_exchanged(params.bone_name);
        params.left_of_bone = !params.left_of_bone;
        set->inq_positioner()->add_curve(skeleton.find_edge(params.bone_name), params);
        // The curve just added is the last one of the set, and the fields of its source are now
        // filled in.
        BodyCurve& to = *set->inq_curve(static_cast<unsigned>(set->inq_no_curves() - 1));
        to.set_spline(from.inq_spline().inq_transformed(flip));
        VPoint2DVec points = from.inq_constrained_points();
        for (int i = 0; i < points.size(); ++i)
            points[i] = points[i].inq_flipped_x(width);
        to.set_constrained_points(points);
        // A mirror image keeps lengths, so the offsets and the unit distance are copied without
        // change.
        to.set_offsets(from.inq_offsets());
        to.set_visibility(from.inq_visibility());
        to.set_unit_distance(from.inq_unit_distance_from_bone());
        to.set_valid(from.is_valid());
    }
    const BodyCurveSetPositioner& before = *source.inq_positioner();
    BodyCurveSetPositioner& after = *set->inq_positioner();
    // The original prior goes in first so that store_original can keep it as the reference, and
    // only then does the working prior replace it. In the other order the reference would be lost
    // to the working prior. The constraints are rebuilt last, from the working prior.
    if (before.is_set_up()) {
        after.set_gaussian(permuted_prior(before.inq_original_gaussian(), before, order));
        after.store_original();
        after.set_gaussian(permuted_prior(before.inq_gaussian(), before, order));
        after.rebuild_constraints();
    }
    return set;
}

// ---- construction and copying -------------------------------------------------------------

BodyModel::BodyModel(BodyModelProject* project_in)
    : project(project_in), face(std::make_unique<BodyModelFace>(this))
{
}

BodyModel::BodyModel(const BodyModel& other) : BodyModel(other.project)
{
    // The delegated constructor has already set up an empty model, which copy_to then clears and
    // fills.
    other.copy_to(*this, true);
}

BodyModel::BodyModel(const BodyModel& other, BodyModelProject* project_in) : BodyModel(other)
{
    // The copy has taken over the source's project, so the given one must be set after it.
    project = project_in;
}

BodyModel::BodyModel(const Skeleton& skeleton_in, BodyModelProject* project_in) : BodyModel(project_in)
{
    skeleton = skeleton_in;
    // The face record is derived from the skeleton, so it replaces the one made by the delegated
    // constructor once the skeleton is assigned.
    face = std::make_unique<BodyModelFace>(skeleton, this);
}

BodyModel::~BodyModel()
{
    free_members();
}

BodyModel& BodyModel::operator=(const BodyModel& other)
{
    if (face.get() == other.face.get())
        return *this;
    free_members();
    other.copy_to(*this, true);
    return *this;
}

std::unique_ptr<BodyModel> BodyModel::clone() const
{
    auto model = std::make_unique<BodyModel>(project);
    copy_to(*model, false);
    return model;
}

void BodyModel::copy_into(BodyModel& storage) const
{
    if (&storage == this)
        return;
    // copy_to leaves the photometric parameters of its target alone, so they are reset here. In
    // clone the new model has the defaults already.
    storage.photometric_parameters = PhotometricParameters();
    copy_to(storage, false);
}

void BodyModel::copy_to(BodyModel& target, bool with_skin_map) const
{
    // Copying a model onto itself would free the very members that are to be copied.
    if (&target == this)
        return;
    // Everything owned is dropped first, so a record this model lacks is also missing from the
    // target and does not linger from its earlier contents.
    target.free_members();
    target.skeleton = skeleton;
    for (const auto& set : curve_sets) {
        auto copy = std::make_unique<BodyCurveSet>(*set, &target);
        // The copied curves are attached to the target's skeleton, which was assigned above.
        // Otherwise their bones could be those of the source model, which may be destroyed before
        // the copy.
        for (BodyCurve* c : copy->inq_curves())
            c->attach_to_skeleton(target.skeleton);
        target.curve_sets.push_back(std::move(copy));
    }
    target.belly_button = belly_button;
    target.curve_priorities = curve_priorities;
    target.project = project;
    if (hands_feet)
        target.hands_feet = std::make_unique<HandsFeet>(*hands_feet);
    if (contours)
        target.contours = std::make_unique<BodyContours>(*contours);
    // Only the pointer is copied. inq_skin_map separates the two models when one of them asks for
    // a map it can change.
    if (skin_map && with_skin_map)
        target.skin_map = skin_map;
    if (face)
        target.face = std::make_unique<BodyModelFace>(*face, &target);
}

// Skeleton, belly button, priorities, project and photometric parameters stay. A skin map shared
// with another model lives on there, since only this model's hold on it is released.
void BodyModel::free_members()
{
    clear_curve_sets();
    hands_feet.reset();
    face.reset();
    skin_map.reset();
    contours.reset();
}

// ---- curve sets -----------------------------------------------------------------------------

BodyCurveSet* BodyModel::inq_curve(unsigned index) const
{
    // The index is unsigned, so a negative number passed by a caller arrives as a very large one
    // and is caught here too.
    if (index >= curve_sets.size()) {
        report_diagnostic("BodyModel::inq_curve -- curve index is not valid");
        return nullptr;
    }
    return curve_sets[index].get();
}

std::vector<BodyCurveSet*> BodyModel::inq_curve_sets() const
{
    std::vector<BodyCurveSet*> sets;
    sets.reserve(curve_sets.size());
    for (const auto& set : curve_sets)
        sets.push_back(set.get());
    return sets;
}

int BodyModel::inq_curve_set_index(const BodyCurveSet& set) const
{
    // Sets are compared by bone names and not by address, so a set from a copy of this model finds
    // its counterpart here.
    const std::vector<VString> names = set.inq_bone_names();
    for (std::size_t i = 0; i < curve_sets.size(); ++i)
        if (curve_sets[i]->inq_bone_names() == names)
            return static_cast<int>(i);
    report_diagnostic("BodyModel::inq_curve_set_index -- the index cannot be found\n");
    return -1;
}

std::vector<BodyCurve*> BodyModel::collect_curves() const
{
    std::vector<BodyCurve*> all;
    for (const auto& set : curve_sets)
        for (BodyCurve* c : set->inq_curves())
            all.push_back(c);
    return all;
}

VContourVec BodyModel::inq_curve_contours() const
{
    VContourVec out;
    for (const BodyCurve* c : collect_curves())
        out.append_contour(c->inq_contour());
    return out;
}

std::vector<BodyCurve*> BodyModel::inq_curves_on_bone(int bone_index, bool mode) const
{
    std::vector<BodyCurve*> out;
    if (bone_index < 0 || bone_index >= skeleton.inq_no_edges())
        return out;
    const SkeletonEdge* bone = skeleton.inq_edge(static_cast<unsigned>(bone_index));
    for (const auto& set : curve_sets) {
        const std::vector<BodyCurve*> found = mode ? set->inq_curves_on_bone(bone) : set->inq_region_curves(bone);
        out.insert(out.end(), found.begin(), found.end());
    }
    return out;
}

std::vector<BodyCurve*> BodyModel::inq_curves_on_bones(const std::vector<SkeletonEdge*>& bones) const
{
    std::vector<BodyCurve*> out;
    // A curve attached to no bone is left out, even if the given list holds a null.
    for (BodyCurve* c : collect_curves())
        if (c->inq_bone() && std::find(bones.begin(), bones.end(), c->inq_bone()) != bones.end())
            out.push_back(c);
    return out;
}

BodyCurve* BodyModel::inq_curve_by_bone_name(const VString& name, bool left) const
{
    for (BodyCurve* c : collect_curves())
        if (c->inq_params().bone_name == name && c->inq_params().left_of_bone == left)
            return c;
    return nullptr;
}

std::vector<BodyCurve*> BodyModel::inq_curve_pairs_by_bone_names(const std::vector<VString>& names) const
{
    // Missing curves are kept as nulls so that positions stay fixed: the curves of names[i] are at
    // 2i (left) and 2i + 1 (right).
    std::vector<BodyCurve*> out;
    for (const VString& name : names) {
        out.push_back(inq_curve_by_bone_name(name, true));
        out.push_back(inq_curve_by_bone_name(name, false));
    }
    return out;
}

int BodyModel::inq_curve_bone_index(const BodyCurve& curve) const
{
    return skeleton.inq_edge_index(curve.inq_params().bone_name);
}

BodyCurveSet* BodyModel::inq_curve_set_of_bone(int bone_index) const
{
    if (bone_index < 0 || bone_index >= skeleton.inq_no_edges())
        return nullptr;
    const SkeletonEdge* bone = skeleton.inq_edge(static_cast<unsigned>(bone_index));
    for (const auto& set : curve_sets)
        if (set->has_curve_on_bone(bone))
            return set.get();
    return nullptr;
}

BodyCurveSet* BodyModel::inq_curve_set_at_joint(int joint_index) const
{
    if (joint_index < 0 || joint_index >= skeleton.inq_no_vertices())
        return nullptr;
    const std::vector<SkeletonEdge*> bones = skeleton.inq_vertex(static_cast<unsigned>(joint_index))->inq_edges();
    // The sets form the outer loop, so where bones of several sets meet at the joint, the earliest
    // set in the model's order is the answer, whatever the order of the bones.
    for (const auto& set : curve_sets)
        for (const SkeletonEdge* bone : bones)
            if (set->has_curve_on_bone(bone))
                return set.get();
    return nullptr;
}

// ---- passes over the curve sets ----------------------------------------------------------

void BodyModel::clear_curve_sets()
{
    curve_sets.clear();
}

void BodyModel::set_curve_sets(std::vector<std::unique_ptr<BodyCurveSet>> sets)
{
    // The sets held until now are destroyed here, so pointers to them or to their curves must not
    // be used afterwards.
    curve_sets = std::move(sets);
    for (const auto& set : curve_sets)
        set->set_body_model(this);
}

void BodyModel::relink_curve_bones()
{
    for (BodyCurve* c : collect_curves())
        c->attach_to_skeleton(skeleton);
}

void BodyModel::set_skeleton(const Skeleton& skeleton_in)
{
    // The assignment replaces the bones that the curves point at, so they have to be attached
    // again before anything uses them.
    skeleton = skeleton_in;
    relink_curve_bones();
}

void BodyModel::rebuild_curve_sets(BodyCurveSetComputeStats* statistics)
{
    std::vector<std::unique_ptr<BodyCurveSet>> sets;
    add_default_curve_sets(sets, this, skeleton, inq_shoulder_turn_kind(*this));
    // The sets are installed before the statistics, which are applied to the model's current sets.
    // With null statistics the new sets keep the state they were built with.
    set_curve_sets(std::move(sets));
    if (statistics)
        set_curve_statistics(statistics);
}

void BodyModel::set_curve_statistics(BodyCurveSetComputeStats* statistics)
{
    for (const auto& set : curve_sets) {
        // The prior starts empty, and whatever does not match the set's knot count is replaced.
        // For a set of 12 knots, a prior of 0 or 10 dimensions gives way to the neutral one.
        VProbModelMVarGauss prior;
        if (statistics && !statistics->is_empty())
            prior = statistics->compute_gaussian(skeleton, *set);
        // Statistics with nothing to say about this set give the neutral prior.
        if (prior.inq_no_dims() != set->inq_no_knots())
            prior = neutral_curve_prior(inq_knots_per_curve(*set));
        BodyCurveSetPositioner* positioner = set->inq_positioner();
        positioner->set_gaussian(prior);
        positioner->store_original();
    }
}

void BodyModel::apply_gender_statistics(bool refresh, BodyCurveSetComputeStats* male,
                                        BodyCurveSetComputeStats* female)
{
    // A model without a face record takes the male statistics.
    set_curve_statistics(face && face->is_female() ? female : male);
    update_curves(refresh);
}

void BodyModel::update_curves(bool refresh)
{
    // The order matters: the positioners' parameters are refreshed first, then the constraints are
    // rebuilt, and only then are the curves updated from them.
    if (refresh)
        refresh_positioner_parameters();
    for (const auto& set : curve_sets) {
        set->inq_positioner()->rebuild_constraints();
        set->inq_positioner()->update_curves();
    }
}

void BodyModel::update_all_curves()
{
    // Unlike update_curves, this pass does not rebuild the constraints, so it relies on those
    // already in the positioners.
    for (const auto& set : curve_sets)
        set->inq_positioner()->update_curves();
}

void BodyModel::refresh_positioner_parameters()
{
    for (const auto& set : curve_sets)
        set->update_positioner_mean();
}

void BodyModel::refit_curve_sets()
{
    for (const auto& set : curve_sets)
        set->apply_positioner();
}

// ---- attached records and small members --------------------------------------------------

HandsFeet& BodyModel::inq_hands_feet()
{
    if (!hands_feet)
        hands_feet = std::make_unique<HandsFeet>();
    return *hands_feet;
}

SkinMap& BodyModel::inq_skin_map()
{
    // A map that another model also holds is replaced by a private copy before it is handed out. A
    // model copied later with its skin map shares this one again, so a reference kept from before
    // that copy must not be used for edits; ask for the map again.
    if (!skin_map)
        skin_map = std::make_shared<SkinMap>();
    else if (skin_map.use_count() > 1)
        skin_map = std::make_shared<SkinMap>(*skin_map);
    // A copy on another thread that let the map go finished reading it first.
    std::atomic_thread_fence(std::memory_order_acquire);
    return *skin_map;
}

void BodyModel::set_skin_map(const SkinMap& map)
{
    // A new map is made instead of assigning into the present one, which other models may still
    // share.
    skin_map = std::make_shared<SkinMap>(map);
}

BodyContours& BodyModel::inq_contours()
{
    if (!contours)
        contours = std::make_unique<BodyContours>();
    return *contours;
}

void BodyModel::set_belly_button(const VPoint2D& p, bool placed)
{
    // The point is rebuilt from its coordinates alone, so its valid flag comes from the argument
    // and not from the flag of p.
    belly_button = VPoint2D(p.x, p.y);
    belly_button.valid = placed;
}

void BodyModel::reset_curve_priority_list()
{
    curve_priorities.resize(static_cast<std::size_t>(skeleton.inq_no_edges()));
    for (std::size_t i = 0; i < curve_priorities.size(); ++i)
        curve_priorities[i] = static_cast<int32_t>(i);
}

VPoint2DVec BodyModel::inq_face_line() const
{
    VPoint2DVec line;
    for (const char* name : {"forehead", "chin"}) {
        const SkeletonVertex* v = skeleton.find_vertex(name);
        // A missing joint still adds a point, so the line has two points in every case and the
        // chin is always the second.
        line.append_point(v ? v->inq_position() : VPoint2D());
    }
    return line;
}

void BodyModel::set_face_feature_points(const VPoint2DVec& points)
{
    if (face)
        face->set_feature_points(points);
}

// ---- geometry of the whole model -------------------------------------------------------------

void BodyModel::scale(double s)
{
    for (BodyCurve* c : collect_curves())
        c->scale(s);
    skeleton.scale_positions(s);
    if (belly_button.valid)
        belly_button = belly_button * s;
    if (face)
        face->scale(s);
}

void BodyModel::transform(const VTransform2DSim& sim)
{
    for (const auto& set : curve_sets)
        set->transform(sim);
    skeleton.transform_positions(sim);
    if (belly_button.valid)
        belly_button = sim.apply(belly_button);
    // The face record is given its own copy of the similarity, because it takes ownership of the
    // object while sim belongs to the caller.
    if (face)
        face->transform(std::make_unique<VTransform2DSim>(sim));
}

void BodyModel::mirror(double width)
{
    // The skeleton goes first, since mirrored_curve_set finds the bones of the new curves in it.
    skeleton.mirror(width);
    // The sets follow the skeleton's exchange of left and right.
    static const unsigned set_mirror[5] = {1, 0, 2, 4, 3};
    // The new list is completed before it replaces the old one, because each set is built from a
    // current set that may stand at another index: set 3 is made from set 4. With a number of sets
    // other than five, each is mirrored in its own place.
    std::vector<std::unique_ptr<BodyCurveSet>> sets;
    for (std::size_t i = 0; i < curve_sets.size(); ++i) {
        const std::size_t from = curve_sets.size() == 5 ? set_mirror[i] : i;
        sets.push_back(mirrored_curve_set(*curve_sets[from], this, skeleton, width));
    }
    curve_sets = std::move(sets);
    if (belly_button.valid)
        belly_button = belly_button.inq_flipped_x(width);
    if (face) {
        // The face box stays a box the right way up: its centre is flipped
        // and its turn reversed.
        VPoint2DVec points = face->inq_feature_points();
        for (int i = 0; i < points.size(); ++i)
            points[i] = points[i].inq_flipped_x(width);
        face->set_feature_points(points);
        // Only the centre and the angle change: a turn of 0.3 becomes the equivalent of -0.3, and
        // the size of the box stays.
        VRect box = face->inq_face_rect();
        box.centre = box.centre.inq_flipped_x(width);
        box.angle = normalise_angle(-box.angle);
        face->set_face_rect(box);
    }
}

} // namespace BodySculpting
