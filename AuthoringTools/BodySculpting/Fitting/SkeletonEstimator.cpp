/*
 * Places a body model's joints from network heat maps. Peaks of each channel become candidates,
 * pairs of candidates become straight limb parts, parts that meet become chains, and one chain per
 * side is chosen, first for the arms and then for the legs. Candidates and chains are in heat-map
 * cells, while the member points are in the units of the search rectangle, stride of them to a
 * cell. Each stage writes measured points and then calls complete_skeleton() to predict the
 * others, so the stages depend on their order. The valid flag tells measured points from predicted
 * ones.
 */
#include "AuthoringTools/BodySculpting/Fitting/SkeletonEstimator.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonPositionerMVG.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// Points 0 to 15 are the skeleton's vertices: 0 and 1 the face, 2 the chest, 3 to 5 and 6 to 8 the
// left and right arms, 9 the pelvis, 10 to 12 and 13 to 15 the left and right legs. The belly
// point follows at 16 and is no vertex, so it is handled separately throughout.
constexpr int joint_count = 16;
// Chest, pelvis and belly each use one number both as point index and as heat-map channel;
// estimate() relies on this when it snaps them.
constexpr int chest_index = 2;
constexpr int pelvis_index = 9;
constexpr int belly_index = 16;
constexpr double maxima_threshold = -2.0;
// Weight of the overlap of a left and a right chain in their joint score.
constexpr double overlap_weight = 15.0;
// Weight of a chain's distance from the model's prediction, in face lengths.
constexpr double prediction_weight = 40.0;
// A chosen chain's first joint lies within this many face lengths of the
// model's prediction.
constexpr double prediction_limit = 1.5;

double nearest_distance(const VPoint2D& p, const std::vector<VPoint2D>& list)
{
    // An empty list gives 1e10, which lies beyond any agreement radius, so a channel without peaks
    // simply counts as not agreeing.
    double best = 1e10;
    for (const VPoint2D& q : list)
        best = std::min(best, p.inq_dist(q));
    return best;
}

// d / length, infinite when the length is not positive (so that no limit is
// ever met).
double relative(double d, double length)
{
    return length > 0.0 ? d / length : std::numeric_limits<double>::infinity();
}

// The heat maps' value of one channel at a point in cells (row y, column x),
// clamped into the maps.
double channel_value(const VArray& heat_maps, int channel, const VPoint2D& p)
{
    return heat_maps.inq_bilinear_clamped(p.y, p.x, channel);
}

// The three joints of a chain for the result of a choice: first, then the
// middle and last joints, or the upper part's end and an invalid point for
// an upper-only chain; three invalid points without a chain.
void append_chain_joints(VPoint2DVec& result, const LimbChain* chain)
{
    if (chain == nullptr) {
        // Three points are appended in each case, so the right side starts at index 3 of the
        // result even when the left has no chain.
        for (int k = 0; k < 3; ++k)
            result.append_point(VPoint2D());
        return;
    }
    result.append_point(chain->inq_first_joint());
    if (chain->upper_only) {
        result.append_point(chain->upper.inq_point_2());
        result.append_point(VPoint2D());
    } else {
        result.append_point(chain->inq_middle_joint());
        result.append_point(chain->inq_last_joint());
    }
}

} // namespace

// ---- LimbChain ---------------------------------------------------------------------

VPoint2D LimbChain::inq_middle_joint() const
{
    // calculate_limb_chains() lets both parts meet in one point, and the mean of the two ends is
    // then that point.
    return (upper.inq_point_2() + lower.inq_point_1()) * 0.5;
}

// Sums a Gaussian of the distance between matching joints, so that a left and a right chain lying
// on the same limb are held apart. Joints one sigma apart add exp(-0.5), about 0.61, and three
// coinciding joints add 3, which at the weight of 15 makes 45. An upper-only chain takes part with
// the extrapolated end of its lower part.
double LimbChain::inq_overlap_penalty(const LimbChain& other, double sigma, double weight) const
{
    const double d[3] = {inq_first_joint().inq_dist(other.inq_first_joint()),
                         inq_middle_joint().inq_dist(other.inq_middle_joint()),
                         inq_last_joint().inq_dist(other.inq_last_joint())};
    double sum = 0.0;
    for (double dj : d) {
        // A zero sigma keeps only joints that coincide.
        if (sigma > 0.0)
            sum += std::exp(-dj * dj / (2.0 * sigma * sigma));
        else if (dj == 0.0)
            sum += 1.0;
    }
    return weight * sum;
}

// ---- SkeletonEstimator -------------------------------------------------------------

SkeletonEstimator::SkeletonEstimator(const VString&, int stride_in, int face_size_in)
    : points(no_points), stride(stride_in), face_size(face_size_in), agree_radius(static_cast<double>(stride_in / 8))
{
    // A failure here is not fatal: positioner stays null, and the methods that use it test for
    // that and leave unmeasured joints unplaced.
    try {
        positioner = std::make_shared<SkeletonPositionerMVG>(VString("x_y"));
    } catch (const VException& e) {
        report_diagnostic("SkeletonEstimator::SkeletonEstimator -- no skeleton model (%s); joints that no heat map "
                          "gives are left unplaced\n",
                          e.what());
        return;
    }
    // A training file that held no usable skeleton (reported by its reader)
    // gives a model that predicts nothing.
    if (positioner->inq_gaussian().inq_no_dims() == 0) {
        positioner.reset();
        report_diagnostic("SkeletonEstimator::SkeletonEstimator -- the skeleton model could not be trained; joints "
                          "that no heat map gives are left unplaced\n");
    }
}

SkeletonEstimator::~SkeletonEstimator() = default;

void SkeletonEstimator::estimate(const VArray& heat_maps, const VRect& search_rect, const VRect& head_rect,
                                 std::shared_ptr<BodyModel> model)
{
    if (!model) {
        report_diagnostic("SkeletonEstimator::estimate -- no body model\n");
        return;
    }
    const int rows = heat_maps.inq_no_rows();
    const int cols = heat_maps.inq_no_cols();
    if (heat_maps.inq_no_layers() != no_channels || rows < 1 || cols < 1 ||
        heat_maps.inq_no_elements() != rows * cols * no_channels) {
        report_diagnostic("SkeletonEstimator::estimate -- heat maps are %d x %d x %d, need %d layers\n", rows, cols,
                          heat_maps.inq_no_layers(), no_channels);
        return;
    }
    // Both values are divisors or scales further on: stride turns points back into cells, and
    // face_size limits the limb length.
    if (stride <= 0 || face_size <= 0) {
        report_diagnostic("SkeletonEstimator::estimate -- stride %d and face size %d must be positive\n", stride,
                          face_size);
        return;
    }

    const Candidates candidates = inq_candidates(heat_maps, search_rect);
    // Has to run before the legs are chosen, since its count decides which of the two choosing
    // methods they get.
    count_other_faces(candidates, head_rect);

    std::array<std::vector<LimbHypothesis>, no_limbs> hypotheses;
    for (int limb = 0; limb < no_limbs; ++limb)
        hypotheses[limb] = calculate_limb_hypotheses(limbs[limb], candidates, heat_maps);

    // Starts from fresh points, so nothing measured on an earlier image is taken as known for this
    // one.
    points = VPoint2DVec(no_points);
    // The face comes first because its two points give the face length, the unit in which later
    // distances from the prediction are measured.
    set_face_points(candidates, head_rect, search_rect);
    complete_skeleton(points, search_rect);

    // The six chosen joints go to points 3 to 8; 3 and 6 are the first joints of the left and
    // right arm. A side without a chain overwrites its points with invalid ones, so the completion
    // that follows is needed to give them predicted positions again.
    set_points_from_limbs(choose_limbs_with_skeleton(hypotheses[left_upper_arm], hypotheses[left_lower_arm],
                                                     hypotheses[right_upper_arm], hypotheses[right_lower_arm], 3, 6,
                                                     search_rect, heat_maps),
                          3);
    complete_skeleton(points, search_rect);

    // Chest and pelvis snap to the nearest of their candidates within two
    // head widths; without a head nothing is near enough.
    const double head_width = head_rect.width > 0.0 ? head_rect.width : 0.0;
    snap_to_nearest_candidate(candidates[chest_index], chest_index, 2.0 * head_width, 1e10);
    // Completing again after the chest has been snapped lets the pelvis search start from a
    // prediction that already takes the chest into account.
    complete_skeleton(points, search_rect);
    snap_to_nearest_candidate(candidates[pelvis_index], pelvis_index, 2.0 * head_width, 1e10);
    complete_skeleton(points, search_rect);

    // Another face in view makes the legs' scores unreliable; the model then
    // takes part in the choice.
    const VPoint2DVec legs =
        no_other_faces < 1
            ? choose_limbs_by_score(hypotheses[left_upper_leg], hypotheses[left_lower_leg],
                                    hypotheses[right_upper_leg], hypotheses[right_lower_leg], heat_maps)
            : choose_limbs_with_skeleton(hypotheses[left_upper_leg], hypotheses[left_lower_leg],
                                         hypotheses[right_upper_leg], hypotheses[right_lower_leg], 10, 13,
                                         search_rect, heat_maps);
    set_points_from_limbs(legs, 10);
    complete_skeleton(points, search_rect);

    // No completion follows, because the belly is no skeleton vertex and update_body_model()
    // completes a copy of its own.
    snap_to_nearest_candidate(candidates[belly_index], belly_index, 1.5 * head_width, 1e20);
    update_body_model(search_rect, *model);
}

SkeletonEstimator::Candidates SkeletonEstimator::inq_candidates(const VArray& heat_maps,
                                                                const VRect& search_rect) const
{
    // One list per channel exists even when the maps have fewer layers, so callers can index by
    // channel number.
    Candidates candidates(static_cast<std::size_t>(no_channels));
    const int layers = std::min(heat_maps.inq_no_layers(), no_channels);
    for (int c = 0; c < layers; ++c) {
        // The maxima come strongest first; filtering keeps that order.
        const std::vector<VPoint2D> maxima = heat_maps.inq_layer(c).inq_maxima(maxima_threshold);
        // The face channels 0 and 1 keep their peaks outside the search rectangle, because
        // count_other_faces() has to see faces elsewhere in the picture. Peaks are in cells and
        // the rectangle is not, hence the factor stride.
        for (const VPoint2D& m : maxima)
            if (c < 2 || search_rect.inq_contains_point(m * static_cast<double>(stride)))
                candidates[static_cast<std::size_t>(c)].push_back(m);
    }
    return candidates;
}

// Counts peaks of the two face channels rather than faces, so a second face seen in both channels
// adds 2; estimate() asks only whether the count is zero. With a known head, a peak counts when it
// lies more than one head width from the head's centre. Without one, a single peak in a channel is
// taken for the person, but two or more all count: two peaks in one channel and one in the other
// give 2.
void SkeletonEstimator::count_other_faces(const Candidates& candidates, const VRect& head_rect)
{
    no_other_faces = 0;
    for (int c : {1, 0}) {
        const std::vector<VPoint2D>& list = candidates[static_cast<std::size_t>(c)];
        for (const VPoint2D& m : list) {
            if (head_rect.width <= 0.0) {
                if (list.size() > 1)
                    ++no_other_faces;
            } else if ((m * static_cast<double>(stride)).inq_dist(head_rect.centre) > head_rect.width) {
                ++no_other_faces;
            }
        }
    }
    std::printf("No other faces = %d\n", no_other_faces);
    std::fflush(stdout);
}

void SkeletonEstimator::set_face_points(const Candidates& candidates, const VRect& head_rect,
                                        const VRect& search_rect)
{
    if (head_rect.width > 0.0) {
        // With a known head, the midpoints of its upper and lower edges serve as the face points,
        // and the heat maps are not consulted.
        points[0] = (head_rect.inq_top_left() + head_rect.inq_top_right()) * 0.5;
        points[1] = (head_rect.inq_bottom_left() + head_rect.inq_bottom_right()) * 0.5;
        return;
    }
    // Entry 0 is the strongest peak of its channel.
    set_point_from_candidate(candidates[0], 0, 0);
    set_point_from_candidate(candidates[1], 0, 1);
    if (!points[0].valid || !points[1].valid) {
        // If either peak is missing, both points are replaced, so the pair stays consistent. In a
        // search rectangle 800 high they lie 80 apart, at 160 and 240 from its top. They are
        // marked valid so that complete_skeleton() has something to pin.
        points[0] = search_rect.inq_point_from_unit_coords(0.5, 0.2);
        points[1] = search_rect.inq_point_from_unit_coords(0.5, 0.3);
        points[0].valid = true;
        points[1].valid = true;
    }
}

// Scales a point from cells and adds half a cell, which puts it at the cell's centre: with stride
// 8, cell 10 becomes 84. An index outside the list or an invalid entry clears the target point, so
// a missing joint ends up as not measured.
void SkeletonEstimator::set_point_from_candidate(const std::vector<VPoint2D>& list, int i, int index)
{
    if (i >= 0 && i < static_cast<int>(list.size()) && list[static_cast<std::size_t>(i)].valid) {
        const double half = 0.5 * stride;
        points[index] = list[static_cast<std::size_t>(i)] * static_cast<double>(stride) + VPoint2D(half, half);
    } else {
        points[index] = VPoint2D();
    }
}

// Spreads the six joints of a choice, left three and then right three, over consecutive points:
// with first_index 10 the left leg fills 10 to 12 and the right 13 to 15. Entries that are invalid
// or absent clear their point.
void SkeletonEstimator::set_points_from_limbs(const VPoint2DVec& result, int first_index)
{
    std::vector<VPoint2D> list;
    for (int i = 0; i < result.size(); ++i)
        list.push_back(result[i]);
    for (int i = 0; i < 6; ++i)
        set_point_from_candidate(list, i, first_index + i);
}

// Measures from the point's present position, so a prediction must be in place before the call.
// Both comparisons are strict: a limit of 0 accepts nothing, and of two equally near peaks the
// stronger, which comes first, wins. When none is near enough, the point and its flag stay as they
// were.
void SkeletonEstimator::snap_to_nearest_candidate(const std::vector<VPoint2D>& list, int index, double limit,
                                                  double start)
{
    double best = start;
    const VPoint2D* chosen = nullptr;
    for (const VPoint2D& m : list) {
        const double d = (m * static_cast<double>(stride)).inq_dist(points[index]);
        if (d < limit && d < best) {
            best = d;
            chosen = &m;
        }
    }
    if (chosen != nullptr)
        points[index] = *chosen * static_cast<double>(stride);
}

// Predicts the points whose flag is off from those whose flag is on. It changes just the vector it
// is given, so the choosing methods can pass a copy with a trial joint and see what the model
// would make of it.
void SkeletonEstimator::complete_skeleton(VPoint2DVec& vector, const VRect& search_rect) const
{
    if (vector.size() != no_points) {
        report_diagnostic("SkeletonEstimator::complete_skeleton -- expects %d points, not %d\n", no_points,
                          vector.size());
        return;
    }
    Skeleton skeleton = Skeleton::build_from_face_points(vector[0], vector[1]);
    VPoint2DVec joints;
    for (int i = 0; i < joint_count; ++i)
        joints.append_point(vector[i]);
    skeleton.set_vertex_position_vector(joints);
    bool any_pinned = false;
    for (int i = 0; i < joint_count; ++i) {
        // Valid points are pinned as the fixed evidence for the model. With none pinned there is
        // nothing to predict from, and the positioning is skipped.
        skeleton.set_pinned_flag(static_cast<unsigned>(i), vector[i].valid);
        any_pinned = any_pinned || vector[i].valid;
    }
    if (positioner && any_pinned)
        positioner->position_skeleton(skeleton, search_rect.width, search_rect.height);

    VPoint2D belly;
    // Without a skeleton model the belly can be derived only when chest and pelvis were both
    // measured; otherwise it stays unset.
    if (positioner || (vector[chest_index].valid && vector[pelvis_index].valid))
        SkeletonPositionerBase::inq_lower_spine_point(skeleton, belly);

    // Measured points stay exactly where they were (the model's tidying
    // moves chest and pelvis, and its frame may round the rest); every point
    // keeps its flag.
    for (int i = 0; i < joint_count; ++i) {
        if (vector[i].valid)
            continue;
        const VPoint2D p = skeleton.inq_vertex_position(static_cast<unsigned>(i));
        vector[i] = VPoint2D(p.x, p.y);
        // A predicted point stays marked as not measured, so the next call predicts it anew from
        // whatever has been found by then instead of pinning an old guess.
        vector[i].valid = false;
    }
    if (!vector[belly_index].valid) {
        vector[belly_index] = VPoint2D(belly.x, belly.y);
        vector[belly_index].valid = false;
    }
}

// Finds straight limb parts. A part has five channels, taken to lie evenly along it from one joint
// to the other, so two peaks from different channels fix the whole segment. Each such segment is
// then checked against the peaks of all five channels and scored by the heat maps along it, which
// lets a part be found even when the peaks at its joints are missing.
std::vector<LimbHypothesis> SkeletonEstimator::calculate_limb_hypotheses(const LimbChannels& channels,
                                                                         const Candidates& candidates,
                                                                         const VArray& heat_maps) const
{
    std::vector<LimbHypothesis> hypotheses;
    if (candidates.size() < static_cast<std::size_t>(no_channels))
        return hypotheses;
    std::array<const std::vector<VPoint2D>*, 5> lists;
    for (int k = 0; k < 5; ++k)
        lists[k] = &candidates[static_cast<std::size_t>(channels[k])];
    // A limb part is shorter than four face sizes (in whole cells).
    const double max_length = stride > 0 ? 4.0 * (face_size / stride) : 0.0;

    for (int s = 0; s < 4; ++s)
        for (int t = s + 1; t <= 4; ++t) {
            if (lists[s]->empty() || lists[t]->empty())
                continue;
            for (const VPoint2D& a : *lists[s])
                for (const VPoint2D& b : *lists[t]) {
                    // For s = 1, t = 3, a = (10, 20) and b = (10, 28), the step d is (0, 4), so
                    // the segment runs from (10, 16) to (10, 32) and its five positions lie at y =
                    // 16, 20, 24, 28 and 32.
                    const VPoint2D d = (b - a) / static_cast<double>(t - s);
                    const VPoint2D start = a - d * static_cast<double>(s);
                    const VPoint2D end = a + d * static_cast<double>(4 - s);
                    LimbHypothesis h;
                    h.segment = VLineSegment2D(start, end);
                    VPoint2D positions[5];
                    for (int k = 0; k < 5; ++k) {
                        positions[k] = h.segment.inq_point_at(0.25 * k);
                        const double m = nearest_distance(positions[k], *lists[k]);
                        // agree_radius is the whole quotient stride / 8, so stride 16 gives 2
                        // cells, and a stride below 8 gives 0, with which nothing agrees.
                        if (m < agree_radius)
                            ++h.no_agree;
                        // The cap keeps a channel without a nearby peak from adding more than one
                        // radius.
                        h.dist_sum += std::min(m, agree_radius);
                    }
                    // The two peaks that made the segment lie on it, so with a positive radius
                    // they already supply two agreements. The negated comparison also drops a
                    // length that is not a number.
                    if (h.no_agree < 2 || !(h.segment.inq_length() < max_length))
                        continue;
                    // The score is read on the line itself rather than at the nearby peaks, so a
                    // segment that misses its peaks scores less.
                    for (int k = 0; k < 5; ++k)
                        h.score += channel_value(heat_maps, channels[k], positions[k]);
                    h.joint_a = channels[0];
                    h.joint_b = channels[4];

                    // Near-duplicates keep the higher score.
                    std::size_t nearest = hypotheses.size();
                    double nearest_e = 0.0;
                    for (std::size_t j = 0; j < hypotheses.size(); ++j) {
                        // Two segments are as far apart as the worse of their two ends. A limb
                        // with a clear peak in each of its five channels is proposed by 10 pairs,
                        // and this comparison folds them into one hypothesis.
                        const double e = std::max(start.inq_dist(hypotheses[j].segment.inq_point_1()),
                                                  end.inq_dist(hypotheses[j].segment.inq_point_2()));
                        if (j == 0 || e < nearest_e) {
                            nearest = j;
                            nearest_e = e;
                        }
                    }
                    // An index still equal to the size means that the list was empty. Otherwise
                    // the new segment joins the list only when its nearest neighbour is at least
                    // one radius away.
                    if (nearest == hypotheses.size() || nearest_e >= agree_radius)
                        hypotheses.push_back(h);
                    else if (h.score > hypotheses[nearest].score)
                        hypotheses[nearest] = h;
                }
        }
    return hypotheses;
}

// Joins upper and lower parts into whole limbs. A chain needs an upper part; lower parts alone
// give no chain. When there are no lower parts at all, each upper part becomes a chain with an
// extrapolated lower part, marked upper_only so that its invented joint is not reported as found.
std::vector<LimbChain> SkeletonEstimator::calculate_limb_chains(const std::vector<LimbHypothesis>& upper,
                                                                const std::vector<LimbHypothesis>& lower,
                                                                const VArray& heat_maps) const
{
    std::vector<LimbChain> chains;
    if (lower.empty()) {
        // The lower part continues the upper one by its own length.
        for (const LimbHypothesis& u : upper) {
            LimbChain chain;
            chain.upper = u.segment;
            // Parameter 2 lies one length beyond the end: an upper part from (10, 16) to (10, 32)
            // gets a lower part ending at (10, 48).
            chain.lower = VLineSegment2D(u.segment.inq_point_2(), u.segment.inq_point_at(2.0));
            chain.upper_only = true;
            // Five radii are what a lower part would collect if none of its five channels had a
            // peak nearby.
            chain.dist_sum = u.dist_sum + 5.0 * agree_radius;
            chain.no_agree = u.no_agree;
            chain.score = u.score;
            chains.push_back(chain);
        }
        return chains;
    }
    for (const LimbHypothesis& u : upper)
        for (const LimbHypothesis& l : lower) {
            const VPoint2D u_end = u.segment.inq_point_2();
            const VPoint2D l_start = l.segment.inq_point_1();
            const double d = u_end.inq_dist(l_start);
            if (!(d < agree_radius))
                continue;
            // Both parts are pulled to the midpoint of the gap. Each part's score already contains
            // its own value at this joint, so the chain's score takes those two off and adds the
            // value at mid: with 3.0 and 2.5 at the two ends and 2.8 at mid, the sum of the parts
            // changes by -2.7.
            const VPoint2D mid = (u_end + l_start) * 0.5;
            LimbChain chain;
            chain.upper = u.segment;
            chain.upper.set_point_2(mid);
            chain.lower = l.segment;
            chain.lower.set_point_1(mid);
            chain.upper_only = false;
            chain.dist_sum = u.dist_sum + l.dist_sum + d;
            chain.no_agree = u.no_agree + l.no_agree;
            // The middle joint counts once, at the joined position.
            chain.score = u.score + l.score + channel_value(heat_maps, u.joint_b, mid) -
                          channel_value(heat_maps, u.joint_b, u_end) - channel_value(heat_maps, u.joint_b, l_start);

            std::size_t nearest = chains.size();
            double nearest_e = 0.0;
            for (std::size_t j = 0; j < chains.size(); ++j) {
                const LimbChain& o = chains[j];
                const double e = std::max({chain.upper.inq_point_2().inq_dist(o.upper.inq_point_2()),
                                           chain.lower.inq_point_2().inq_dist(o.lower.inq_point_2()),
                                           chain.lower.inq_point_1().inq_dist(o.lower.inq_point_1())});
                if (j == 0 || e < nearest_e) {
                    nearest = j;
                    nearest_e = e;
                }
            }
            // Chains closer than half the radius are treated as one, and the higher score
            // survives; with a radius of 2 cells that means less than 1 cell.
            if (nearest == chains.size() || nearest_e >= 0.5 * agree_radius)
                chains.push_back(chain);
            else if (chain.score > chains[nearest].score)
                chains[nearest] = chain;
        }
    return chains;
}

// Chooses a chain per side by weighing heat-map scores against the skeleton model's prediction of
// the first joints, left_joint and right_joint. Returns six joints in cells, left before right,
// with invalid points where no chain was accepted. If both sides are empty, all six are invalid.
VPoint2DVec SkeletonEstimator::choose_limbs_with_skeleton(const std::vector<LimbHypothesis>& left_upper,
                                                          const std::vector<LimbHypothesis>& left_lower,
                                                          const std::vector<LimbHypothesis>& right_upper,
                                                          const std::vector<LimbHypothesis>& right_lower,
                                                          int left_joint, int right_joint, const VRect& search_rect,
                                                          const VArray& heat_maps) const
{
    const std::vector<LimbChain> left = calculate_limb_chains(left_upper, left_lower, heat_maps);
    const std::vector<LimbChain> right = calculate_limb_chains(right_upper, right_lower, heat_maps);
    // A face length of 0 makes the relative distances infinite, so no chain passes the limits
    // below and none is chosen.
    const double face_len = points[0].inq_dist(points[1]);
    const double s = static_cast<double>(stride);
    // Works on a copy, so the member points keep their positions and flags during the choice.
    VPoint2DVec predicted = points;
    complete_skeleton(predicted, search_rect);

    const LimbChain* chosen_left = nullptr;
    const LimbChain* chosen_right = nullptr;
    double chosen_left_dist = 0.0;
    double chosen_right_dist = 0.0;
    auto distance_to_prediction = [&](const LimbChain& chain, int joint) {
        // Chain joints are in cells and predictions are not, hence the factor s. With a face
        // length of 80, a first joint 60 away gives 0.75, which costs 40 * 0.75 = 30 points of
        // score.
        return relative((chain.inq_first_joint() * s).inq_dist(predicted[joint]), face_len);
    };
    // One side only: the chain that scores best, less its distance from the
    // prediction, among those near it.
    auto choose_one_side = [&](const std::vector<LimbChain>& chains, int joint, const LimbChain*& chosen,
                               double& chosen_dist) {
        double best = -1e10;
        for (const LimbChain& chain : chains) {
            const double d = distance_to_prediction(chain, joint);
            const double v = chain.score - prediction_weight * d;
            // Chains beyond the limit are passed over whatever their score, so the side can end
            // without one.
            if (d < prediction_limit && v > best) {
                best = v;
                chosen = &chain;
                chosen_dist = d;
            }
        }
    };

    if (left.empty()) {
        choose_one_side(right, right_joint, chosen_right, chosen_right_dist);
    } else if (right.empty()) {
        choose_one_side(left, left_joint, chosen_left, chosen_left_dist);
    } else {
        double best = -1e10;
        for (const LimbChain& l : left)
            for (const LimbChain& r : right) {
                const double dl = distance_to_prediction(l, left_joint);
                const double dr = distance_to_prediction(r, right_joint);
                // How far each side's first joint moves the model's
                // prediction of the other side's.
                VPoint2DVec with_left = points;
                with_left[left_joint] = l.inq_first_joint() * s;
                complete_skeleton(with_left, search_rect);
                VPoint2DVec with_right = points;
                with_right[right_joint] = r.inq_first_joint() * s;
                complete_skeleton(with_right, search_rect);
                // Each term compares the model's guess for one side, made from the other side's
                // joint, with the joint the chain really has there. The sum is small when the two
                // chains fit the same body.
                const double c = with_left[right_joint].inq_dist(with_right[right_joint]) +
                                 with_right[left_joint].inq_dist(with_left[left_joint]);
                const double v = l.score + r.score - prediction_weight * (dl + dr) -
                                 prediction_weight * relative(c, face_len) -
                                 l.inq_overlap_penalty(r, agree_radius, overlap_weight);
                if (v > best) {
                    best = v;
                    if (dl < prediction_limit) {
                        chosen_left = &l;
                        chosen_left_dist = dl;
                    }
                    if (dr < prediction_limit) {
                        chosen_right = &r;
                        chosen_right_dist = dr;
                    }
                }
            }
    }
    std::printf("Chosen dist = %f, %f\n", chosen_left_dist, chosen_right_dist);
    std::fflush(stdout);

    VPoint2DVec result;
    append_chain_joints(result, chosen_left);
    append_chain_joints(result, chosen_right);
    return result;
}

// Chooses without the skeleton model: the single best chain of both sides is fixed first, and the
// other side then gets the chain that scores best beside it after the overlap penalty. With a
// right chain at 14 and left chains at 12 and 9, a penalty of 40 on the first leaves -14 against
// 23 for the second, so the weaker but separate chain wins.
VPoint2DVec SkeletonEstimator::choose_limbs_by_score(const std::vector<LimbHypothesis>& left_upper,
                                                     const std::vector<LimbHypothesis>& left_lower,
                                                     const std::vector<LimbHypothesis>& right_upper,
                                                     const std::vector<LimbHypothesis>& right_lower,
                                                     const VArray& heat_maps) const
{
    const std::vector<LimbChain> left = calculate_limb_chains(left_upper, left_lower, heat_maps);
    const std::vector<LimbChain> right = calculate_limb_chains(right_upper, right_lower, heat_maps);

    // The best chain of either side.
    double best = -1e10;
    const LimbChain* best_left = nullptr;
    const LimbChain* best_right = nullptr;
    for (const LimbChain& l : left)
        if (l.score > best) {
            best = l.score;
            best_left = &l;
        }
    // best carries over from the left loop, so best_right is set only when a right chain beats all
    // left ones; a tie goes to the left.
    for (const LimbChain& r : right)
        if (r.score > best) {
            best = r.score;
            best_right = &r;
        }

    // The other side's chain that scores best with it.
    const LimbChain* chosen_left = nullptr;
    const LimbChain* chosen_right = nullptr;
    double best_pair = -1e20;
    // Tested first because best_left may be set as well, by a left chain that a right one has
    // since beaten.
    if (best_right != nullptr) {
        chosen_right = best_right;
        for (const LimbChain& l : left) {
            const double v = best_right->score + l.score - l.inq_overlap_penalty(*best_right, agree_radius,
                                                                                 overlap_weight);
            if (v > best_pair) {
                best_pair = v;
                chosen_left = &l;
            }
        }
    } else if (best_left != nullptr) {
        chosen_left = best_left;
        for (const LimbChain& r : right) {
            const double v = best_left->score + r.score - best_left->inq_overlap_penalty(r, agree_radius,
                                                                                         overlap_weight);
            if (v > best_pair) {
                best_pair = v;
                chosen_right = &r;
            }
        }
    }

    VPoint2DVec result;
    append_chain_joints(result, chosen_left);
    append_chain_joints(result, chosen_right);
    return result;
}

// Hands the result to the model in cells, dividing by stride. The completion runs on a copy, so
// the member points still tell afterwards which joints were measured.
void SkeletonEstimator::update_body_model(const VRect& search_rect, BodyModel& model) const
{
    VPoint2DVec completed = points;
    complete_skeleton(completed, search_rect);

    const double s = static_cast<double>(stride);
    Skeleton skeleton = Skeleton::build_from_face_points(completed[0] / s, completed[1] / s);
    for (int i = 0; i < joint_count; ++i) {
        // Without a skeleton model a joint no heat map gave has no position:
        // it stays unplaced for the user.
        const bool placed = positioner != nullptr || completed[i].valid;
        VPoint2D p = completed[i] / s;
        p.valid = placed;
        skeleton.update_vertex_position(static_cast<unsigned>(i), p);
        skeleton.set_pinned_flag(static_cast<unsigned>(i), placed);
    }
    model.set_skeleton(skeleton);
    // The belly is no vertex of the skeleton, so the model gets it separately, under the same rule
    // for being placed.
    const VPoint2D belly = completed[belly_index] / s;
    model.set_belly_button(belly, positioner != nullptr || completed[belly_index].valid);
    model.inq_face()->set_from_skeleton(skeleton);
}

// Moves a point to the peak of one channel that best combines strength and nearness. The point is
// in cells with centres at half units, so half a cell comes off before the comparison and goes
// back on at the end. An unknown channel, a map without peaks or a face size that is not positive
// returns the point unchanged.
VPoint2D SkeletonEstimator::inq_snapped_point(const VPoint2D& point, const VArray& heat_maps, int channel) const
{
    if (channel < 0 || channel >= heat_maps.inq_no_layers()) {
        report_diagnostic("SkeletonEstimator::inq_snapped_point -- the heat maps have no channel %d\n", channel);
        return point;
    }
    const std::vector<VPoint2D> maxima = heat_maps.inq_layer(channel).inq_maxima(maxima_threshold);
    if (maxima.empty() || face_size <= 0)
        return point;
    const VPoint2D target = point - VPoint2D(0.5, 0.5);
    double best = -1e10;
    const VPoint2D* chosen = nullptr;
    for (const VPoint2D& m : maxima) {
        // Distance counts in face sizes, and the first two are free. With stride 8 and face size
        // 80, a peak 30 cells away is 3 face sizes off and loses 1 from its value, while peaks
        // within 20 cells compete by strength alone.
        const double far = m.inq_dist(target) * stride / face_size - 2.0;
        const double v = channel_value(heat_maps, channel, m) - std::max(0.0, far);
        if (v > best) {
            best = v;
            chosen = &m;
        }
    }
    return chosen != nullptr ? *chosen + VPoint2D(0.5, 0.5) : point;
}

} // namespace BodySculpting
