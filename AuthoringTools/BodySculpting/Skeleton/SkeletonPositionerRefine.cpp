// Image-guided placement of one joint: the positioner's conditional
// distribution proposes positions, the image-feature cost judges them.

#include "AuthoringTools/BodySculpting/Skeleton/SkeletonPositionerBase.h"

#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonImageFeatureCostBase.h"
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonRepresentation.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Models/VMeanShift.h"
#include "Utility/Core/ZParallelFailure.h"

#include <cmath>
#include <vector>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

constexpr int joint_count = 16;
constexpr int max_pinned_joints = 14;
constexpr int jitter_count = 100;
// The previous position, the prediction and the jitter points.
constexpr int near_count = jitter_count + 2;
constexpr double jitter_step = 4.0;
constexpr double min_parent_distance = 20.0;
constexpr double max_face_lengths = 3.0;
constexpr double min_probability = 0.35;
constexpr double probability_weight = 0.5;
constexpr double colour_weight = 0.5;
// Directions within 10 degrees of the bone back to the grandparent joint.
constexpr double excluded_cosine = 0.9848077786116991;
constexpr double blend_to_candidate = 0.7;
// Marks a slot without a judged candidate. It has to stay below the -1.0e99 limit tested at the
// end of refine_next_joint, where such a slot leaves the joint at its predicted position.
constexpr double no_score = -1.0e100;

// Takes the first parent as the joint that the bone hangs from. A joint without parents gives -1,
// so callers test for a negative result before using it as an index.
int first_parent(const Skeleton& skeleton, int joint)
{
    const std::vector<std::int32_t> parents = skeleton.inq_vertex(static_cast<unsigned>(joint))->inq_parent_indices();
    return parents.empty() ? -1 : parents.front();
}

// A point on the border counts as outside: in an image 640 pixels wide, x must lie between 0 and
// 640, both excluded. A NaN coordinate fails the comparisons too.
bool strictly_inside(const VPoint2D& p, unsigned width, unsigned height)
{
    return p.x > 0.0 && p.x < width && p.y > 0.0 && p.y < height;
}

} // namespace

// Takes ownership and destroys the cost held before. Null is accepted and makes refine_next_joint
// stop after its prediction.
void SkeletonPositionerBase::set_feature_cost(std::unique_ptr<SkeletonImageFeatureCostBase> cost)
{
    feature_cost = std::move(cost);
}

// Works in two stages: the unpinned joints move to the model's prediction, then one joint is
// searched for among sampled, previous and jittered positions. The exits between the stages keep
// the predicted positions. The result is true on every path, so it does not tell whether a joint
// moved.
bool SkeletonPositionerBase::refine_next_joint(Skeleton& skeleton, const VImage& image, bool exhaustive)
{
    const char* method = "SkeletonPositionerBase::refine_next_joint";
    if (!representation || skeleton.inq_no_vertices() != joint_count) {
        report_diagnostic("%s -- needs a representation and a standard skeleton\n", method);
        return true;
    }
    const unsigned width = static_cast<unsigned>(image.inq_no_cols());
    const unsigned height = static_cast<unsigned>(image.inq_no_rows());
    const int v = representation->inq_no_values_per_joint();
    const int c = inq_no_model_values();

    // The next joint of the order after the pinned ones (chest and pelvis
    // count too): none once 14 or more are pinned.
    const VArray pinned = skeleton.inq_pinned_flags();
    int no_pinned = 0;
    for (int i = 0; i < joint_count; ++i)
        no_pinned += pinned(i) != 0.0 ? 1 : 0;
    // The number of pinned joints is the index into this order, so joints are expected to be
    // pinned in that order: with 3 pinned, order[3] is next. If that joint is itself pinned, a
    // later test skips its search.
    const std::vector<int> order = inq_joint_order_indices();
    int j = -1;
    if (no_pinned < max_pinned_joints && no_pinned < static_cast<int>(order.size()) &&
        order[static_cast<std::size_t>(no_pinned)] < joint_count)
        j = order[static_cast<std::size_t>(no_pinned)];

    // Known: the pinned joints' entries and the global ones; selected: the
    // joint's entries.
    VArray known = VArray::ones_array(c, 1, 1);
    VArray missing = VArray::zeros_array(c, 1, 1);
    VArray selection = VArray::zeros_array(c, 1, 1);
    // Joint entries come first, v per joint, so with v = 2 joint 5 owns entries 10 and 11. The
    // global entries behind them keep their initial values: known, not missing, not selected. With
    // j = -1 nothing is selected.
    for (int i = 0; i < joint_count; ++i)
        for (int l = 0; l < v; ++l) {
            known(i * v + l) = pinned(i) != 0.0 ? 1.0 : 0.0;
            missing(i * v + l) = 1.0 - known(i * v + l);
            selection(i * v + l) = i == j ? 1.0 : 0.0;
        }

    VArray vector;
    representation->inq_vector(vector, skeleton, width, height);
    if (vector.inq_no_elements() < c) {
        report_diagnostic("%s -- the skeleton gives no model vector\n", method);
        return true;
    }
    const VArray model_vector = leading_entries(vector, c);
    // The 16 points of model entries, with the entries that describe the
    // image appended again.
    auto to_points = [&](const VArray& entries) {
        VArray whole = vector;
        for (int i = 0; i < c; ++i)
            whole(i) = entries(i);
        VPoint2DVec points;
        representation->inq_points(points, whole, width, height);
        return points;
    };

    // The unpinned joints move to the prediction, untidied.
    VPoint2D old_position = j >= 0 ? skeleton.inq_vertex_position(static_cast<unsigned>(j)) : VPoint2D();
    // The old position was copied before this step because the prediction overwrites the positions
    // in the skeleton.
    const VArray filled = predict_missing(model_vector, missing);
    if (filled.inq_no_elements() == c) {
        const VPoint2DVec points = to_points(filled);
        if (points.size() == joint_count)
            skeleton.set_vertex_position_vector(points);
    }

    if (!feature_cost) {
        report_diagnostic("%s -- no feature cost is set: the joints are only predicted\n", method);
        return true;
    }
    if (no_pinned >= max_pinned_joints) {
        report_diagnostic("%s -- %d joints are pinned: the joints are only predicted\n", method, no_pinned);
        return true;
    }
    if (j < 0)
        return true;
    const VPoint2D predicted = skeleton.inq_vertex_position(static_cast<unsigned>(j));
    // A joint that was never placed has no previous position to stay near.
    if (!old_position.valid)
        old_position = predicted;

    const int parent = first_parent(skeleton, j);
    if (parent < 0)
        return true;
    const VPoint2D p = skeleton.inq_vertex_position(static_cast<unsigned>(parent));
    const int grandparent = first_parent(skeleton, parent);
    const VString name = skeleton.inq_vertex(static_cast<unsigned>(j))->inq_name();
    if (name == "chest" || name == "pelvis" || !strictly_inside(p, width, height) || pinned(j) != 0.0)
        return true;

    SkeletonImageFeatureCostBase& cost = *feature_cost;
    if (!cost.descriptor) {
        report_diagnostic("%s -- the feature cost has no descriptor: the joints are only predicted\n", method);
        return true;
    }
    cost.set_image(image);
    cost.set_skeleton(skeleton);
    if (!cost.inq_colour_model()) {
        report_diagnostic("%s -- the feature cost has no colour model: the joints are only predicted\n", method);
        return true;
    }
    // The classifier's classes start at joint 2, so joint 5 is class 3.
    const int joint_class = j - 2;

    // Candidates from the model: offsets from the parent within reach.
    VArray log_probs;
    const VArray samples =
        inq_conditional_samples(model_vector, known, selection, exhaustive ? 4500 : 750, &log_probs);
    const double face_length = skeleton.inq_vertex_position(0u).inq_dist(skeleton.inq_vertex_position(1u));
    std::vector<VPoint2D> offsets;
    // Each column is one draw of the joint's v entries. Any other row count leaves offsets empty,
    // and then the near candidates compete alone.
    if (samples.inq_no_rows() == v)
        for (int s = 0; s < samples.inq_no_cols(); ++s) {
            // A draw replaces the joint's own entries in a copy. The whole skeleton is then
            // decoded, since an entry may be relative to the face or to a parent bone.
            VArray entries = model_vector;
            for (int l = 0; l < v; ++l)
                entries(j * v + l) = samples(l, s);
            const VPoint2DVec points = to_points(entries);
            if (points.size() != joint_count)
                continue;
            const VPoint2D offset = points[j] - p;
            const double length = offset.inq_norm();
            // With a face of 60 pixels, offsets longer than 20 and shorter than 180 pixels pass.
            // The lower limit also keeps the later divisions by the length away from zero.
            if (length > min_parent_distance && length < max_face_lengths * face_length)
                offsets.push_back(offset);
        }

    // Their most frequent lengths and directions.
    std::vector<VMeanShiftMode> length_modes;
    std::vector<VMeanShiftMode> direction_modes;
    if (!offsets.empty()) {
        const int n = static_cast<int>(offsets.size());
        // Lengths and directions are clustered apart, one column per offset, so the search can
        // pair a frequent length with a frequent direction even if no single sample had both.
        VArray lengths(1, n);
        VArray directions(2, n);
        for (int i = 0; i < n; ++i) {
            const double length = offsets[static_cast<std::size_t>(i)].inq_norm();
            lengths(0, i) = length;
            directions(0, i) = offsets[static_cast<std::size_t>(i)].x / length;
            directions(1, i) = offsets[static_cast<std::size_t>(i)].y / length;
        }
        VMeanShiftParams length_params(0.75);
        length_params.max_iterations = 10;
        length_params.no_starts = exhaustive ? 250 : 30;
        length_modes = VMeanShift::find_modes(length_params, lengths, VArray::ones_array(1, n, 1));
        VMeanShiftParams direction_params(1e-5);
        direction_params.max_iterations = 10;
        direction_params.no_starts = 40;
        direction_modes = VMeanShift::find_modes_unweighted(direction_params, directions);
    }
    const int no_lengths = static_cast<int>(length_modes.size());
    const int no_directions = static_cast<int>(direction_modes.size());
    // With 3 directions and 4 lengths there are 12 + 102 = 114 slots: mode candidates use 0 to 11,
    // near candidates 113 down to 12. Each iteration writes slots of its own, so the parallel
    // loops need no lock.
    const int no_slots = no_directions * no_lengths + near_count;
    std::vector<VPoint2D> slot_points(static_cast<std::size_t>(no_slots));
    std::vector<double> slot_scores(static_cast<std::size_t>(no_slots), no_score);

    // The model's, the classifier's and the colour model's judgement of a
    // candidate that passed the classifier with probability c.
    const VPoint2DVec placed = skeleton.inq_vertex_position_vector();
    // Each call changes its own copy of the placed joints, because both parallel loops use it. The
    // terms are added as logarithms: probability 0.5, a model term of -3 and a colour score of 2
    // give -0.35 - 3 + 1 = -2.35. A candidate that cannot be encoded gets no_score.
    auto score = [&](const VPoint2D& candidate, double probability) {
        VPoint2DVec points = placed;
        points[j] = candidate;
        points[j].valid = true;
        VArray candidate_vector;
        representation->inq_vector(candidate_vector, points, width, height);
        if (candidate_vector.inq_no_elements() < c)
            return no_score;
        const double l = inq_conditional_log_prob(leading_entries(candidate_vector, c), known, selection);
        return probability_weight * std::log(probability) + l + colour_weight * cost.inq_colour_score(candidate);
    };

    // Near candidates; the random draws are made here, in order.
    std::vector<VPoint2D> near(static_cast<std::size_t>(near_count));
    near[0] = old_position;
    near[1] = predicted;
    for (int i = 2; i < near_count; ++i) {
        // The two draws are separate statements because C++ leaves the evaluation order of call
        // arguments unspecified. Drawing ahead of the parallel loop keeps the sequence independent
        // of thread timing.
        const double dx = jitter_step * random_normal();
        const double dy = jitter_step * random_normal();
        near[static_cast<std::size_t>(i)] = old_position + VPoint2D(dx, dy);
    }
    // An exception must not leave the body of an OpenMP loop, so each iteration runs inside
    // failure.run and an error is raised again after the loop, before the scores are compared.
    ZParallelFailure failure;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < near_count; ++i)
        failure.run([&] {
            const VPoint2D candidate = near[static_cast<std::size_t>(i)];
            if (!(candidate.inq_dist(p) > min_parent_distance))
                return;
            const double probability = cost.inq_joint_probability(candidate, joint_class, skeleton);
            // This gate also keeps the logarithm in score bounded: at 0.35 its weighted term is
            // about -0.52.
            if (probability > min_probability) {
                const std::size_t slot = static_cast<std::size_t>(no_slots - 1 - i);
                slot_scores[slot] = score(candidate, probability);
                slot_points[slot] = candidate;
            }
        });
    failure.rethrow_if_failed();

    // Mode candidates: every direction, except back towards the grandparent,
    // at every length.
    VPoint2D back;
    if (grandparent >= 0)
        back = (skeleton.inq_vertex_position(static_cast<unsigned>(grandparent)) - p).inq_normalised();
#pragma omp parallel for schedule(static)
    for (int a = 0; a < no_directions; ++a)
        failure.run([&] {
            // A mean of unit vectors can be shorter than 1, as (1, 0) and (0, 1) average to length
            // 0.71, so the mode is normalised before a length is applied.
            const VArray& mode = direction_modes[static_cast<std::size_t>(a)].point;
            const VPoint2D d = VPoint2D(mode(0), mode(1)).inq_normalised();
            // For unit vectors the dot product is the cosine of the angle between them: 5 degrees
            // from back gives 0.996 and is dropped, 15 degrees gives 0.966 and stays.
            if (grandparent >= 0 && d.inq_dot_product(back) >= excluded_cosine)
                return;
            for (int b = 0; b < no_lengths; ++b) {
                const double r = length_modes[static_cast<std::size_t>(b)].point(0);
                if (!(r > min_parent_distance))
                    continue;
                const VPoint2D candidate = p + d * r;
                if (!strictly_inside(candidate, width, height))
                    continue;
                const double probability = cost.inq_joint_probability(candidate, joint_class, skeleton);
                if (probability > min_probability) {
                    const std::size_t slot = static_cast<std::size_t>(b + a * no_lengths);
                    slot_scores[slot] = score(candidate, probability);
                    slot_points[slot] = candidate;
                }
            }
        });
    failure.rethrow_if_failed();

    // The strict comparison gives ties to the lower slot, so a mode candidate wins over an equally
    // good near one.
    int best = 0;
    for (int s = 1; s < no_slots; ++s)
        if (slot_scores[static_cast<std::size_t>(s)] > slot_scores[static_cast<std::size_t>(best)])
            best = s;
    if (slot_scores[static_cast<std::size_t>(best)] > -1.0e99) {
        const VPoint2D candidate = slot_points[static_cast<std::size_t>(best)];
        // The quick mode blends with the previous position, not with the prediction: old x 100 and
        // candidate x 200 give 170. The exhaustive mode takes the candidate as it is.
        VPoint2D position = exhaustive ? candidate
                                       : candidate * blend_to_candidate + old_position * (1.0 - blend_to_candidate);
        position.valid = true;
        skeleton.update_vertex_position(static_cast<unsigned>(j), position);
    }
    return true;
}

} // namespace BodySculpting
