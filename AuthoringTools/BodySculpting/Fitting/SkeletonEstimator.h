#pragma once

#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <array>
#include <memory>
#include <vector>

namespace OrvixVisionLib {
class VArray;
class VRect;
class VString;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyModel;
class SkeletonPositionerMVG;

// One straight limb part hypothesised from the heat maps, in heat-map cells:
// the segment runs from the joint-A end to the joint-B end, and the five
// positions at fractions 0, 1/4, 1/2, 3/4 and 1 along it are compared with
// the candidates of the five channels of the part.
struct LimbHypothesis {
    OrvixVisionLib::VLineSegment2D segment;
    // Sum over the five positions of min(distance to the nearest candidate,
    // agreement radius).
    double dist_sum = 0.0;
    // Positions with a candidate closer than the agreement radius.
    int no_agree = 0;
    // Sum of the five channels' values at the five positions.
    double score = 0.0;
    int joint_a = 0;
    int joint_b = 0;
};

// A whole arm or leg, in heat-map cells: the upper part runs from the
// shoulder (hip) to the elbow (knee), the lower part on to the wrist
// (ankle). With `upper_only` the lower part was continued from the upper
// one, not measured.
struct LimbChain {
    OrvixVisionLib::VLineSegment2D upper;
    OrvixVisionLib::VLineSegment2D lower;
    bool upper_only = false;
    double dist_sum = 0.0;
    int no_agree = 0;
    double score = 0.0;

    OrvixVisionLib::VPoint2D inq_first_joint() const { return upper.inq_point_1(); }
    // Halfway between the upper part's end and the lower part's start.
    OrvixVisionLib::VPoint2D inq_middle_joint() const;
    OrvixVisionLib::VPoint2D inq_last_joint() const { return lower.inq_point_2(); }
    // weight * sum over the first, middle and last joints of
    // exp(-d^2 / (2 sigma^2)), d the distance between the two chains' joints.
    double inq_overlap_penalty(const LimbChain& other, double sigma, double weight) const;
};

// Turns the pose network's joint heat maps into the 16 joints of a skeleton
// and the belly button of a body model. Local maxima of every channel are
// candidates; limbs are hypothesised from the candidates of their joints and
// of the points along their bones, and a left and a right limb are chosen by
// score or by agreement with a statistical skeleton model, which also fills
// the joints no heat map gave. The model is written in heat-map cells.
//
// The heat maps have one layer per channel: 0-15 the skeleton's joints in
// its vertex order, 16 the belly button, 17-40 the points along the eight
// limb bones (see `limbs`). The estimator keeps 17 points in network-input
// pixels (`points`: the 16 joints, then the belly button); a point's valid
// flag means it was measured (from the head rectangle or a heat map), while
// predicted positions keep the flag cleared.
//
// The statistical model is the "x_y" skeleton positioner trained from
// "skeletons.bin" in the data folder. Without that file the estimator says
// so once and works without a model: joints no heat map gives stay unplaced
// (neither pinned nor valid in the skeleton it writes).
class SkeletonEstimator
{
public:
    static constexpr int no_channels = 41;
    static constexpr int no_points = 17;

    // The channels of one limb part: joint A, the points at 1/4, 1/2 and 3/4
    // of the way to joint B, and joint B.
    using LimbChannels = std::array<int, 5>;
    enum Limb {
        left_upper_arm,
        left_lower_arm,
        right_upper_arm,
        right_lower_arm,
        left_upper_leg,
        left_lower_leg,
        right_upper_leg,
        right_lower_leg,
        no_limbs
    };
    static constexpr std::array<LimbChannels, no_limbs> limbs = {{
        {3, 25, 17, 26, 4},
        {4, 27, 18, 28, 5},
        {6, 29, 19, 30, 7},
        {7, 31, 20, 32, 8},
        {10, 33, 21, 34, 11},
        {11, 35, 22, 36, 12},
        {13, 37, 23, 38, 14},
        {14, 39, 24, 40, 15},
    }};

    // Candidate points of every channel, in heat-map cells (x = column,
    // y = row), strongest first.
    using Candidates = std::vector<std::vector<OrvixVisionLib::VPoint2D>>;

    // The folder is not used; the stride is the input pixels per heat-map
    // cell, the face size the reference head height in input pixels.
    SkeletonEstimator(const OrvixVisionLib::VString& data_folder, int stride_in, int face_size_in);
    ~SkeletonEstimator();

    // Places the skeleton, belly button and face rectangle of the model from
    // the heat maps (41 layers). Both rectangles are in network-input pixels;
    // a head rectangle of width 0 or less means no head is known. Heat maps
    // of another layer count, no model, or a stride or face size that is not
    // positive are reported and leave the model as it was.
    void estimate(const OrvixVisionLib::VArray& heat_maps, const OrvixVisionLib::VRect& search_rect,
                  const OrvixVisionLib::VRect& head_rect, std::shared_ptr<BodyModel> model);

    // The point (in heat-map cells) snapped to a maximum of one channel: every
    // local maximum m above -2.0 scores its value less max(0, the distance
    // from m to point - (0.5, 0.5) in face sizes - 2), and the best gives
    // m + (0.5, 0.5). A channel without maxima gives the point; a channel the
    // maps do not have is reported and gives the point.
    OrvixVisionLib::VPoint2D inq_snapped_point(const OrvixVisionLib::VPoint2D& point,
                                               const OrvixVisionLib::VArray& heat_maps, int channel) const;

    // ---- the steps of an estimate, reachable with supplied data -------------
    int inq_stride() const { return stride; }
    int inq_face_size() const { return face_size; }
    // stride / 8 in whole cells.
    double inq_agree_radius() const { return agree_radius; }
    // Whether the skeleton model could be made.
    bool has_positioner() const { return positioner != nullptr; }
    // The 17 points of the last estimate, in network-input pixels.
    const OrvixVisionLib::VPoint2DVec& inq_points() const { return points; }
    void set_points(const OrvixVisionLib::VPoint2DVec& points_in) { points = points_in; }
    // The face-ambiguity count of the last estimate.
    int inq_no_other_faces() const { return no_other_faces; }

    // The local maxima above -2.0 of each of the 41 channels, strongest
    // first; from channel 2 on only those whose input-pixel position
    // (x stride, y stride) lies in the search rectangle.
    Candidates inq_candidates(const OrvixVisionLib::VArray& heat_maps,
                              const OrvixVisionLib::VRect& search_rect) const;
    // Counts the forehead and chin candidates that suggest another face:
    // without a head all of a channel's candidates when it has more than one,
    // with a head those further than the head's width from its centre.
    // Prints "No other faces = %d\n".
    void count_other_faces(const Candidates& candidates, const OrvixVisionLib::VRect& head_rect);
    // Forehead and chin: the middles of the head rectangle's top and bottom
    // sides; without a head the strongest forehead and chin candidates, or,
    // when either is missing, the search rectangle's points at (0.5, 0.2) and
    // (0.5, 0.3).
    void set_face_points(const Candidates& candidates, const OrvixVisionLib::VRect& head_rect,
                         const OrvixVisionLib::VRect& search_rect);
    // The points' unmeasured joints moved to the skeleton model's prediction
    // given the measured ones (the search rectangle's size is the image size
    // the model sees), and an unmeasured belly button to pelvis + (chest -
    // pelvis) / 4. Measured points stay exactly as they are, and every valid
    // flag stays. Without a model only the belly button is filled, and only
    // from a measured chest and pelvis.
    void complete_skeleton(OrvixVisionLib::VPoint2DVec& vector, const OrvixVisionLib::VRect& search_rect) const;
    // The hypotheses of one limb part from the candidates of its five
    // channels: every pair of candidates of two different positions defines
    // a segment; it is kept when at least two positions agree and it is
    // shorter than 4 (face size / stride) cells, and near-duplicates (both
    // ends within the agreement radius) keep the higher score.
    std::vector<LimbHypothesis> calculate_limb_hypotheses(const LimbChannels& channels,
                                                          const Candidates& candidates,
                                                          const OrvixVisionLib::VArray& heat_maps) const;
    // Whole limbs from the upper and lower parts' hypotheses: parts whose
    // ends meet within the agreement radius are joined at the middle; without
    // lower hypotheses every upper part becomes an upper-only chain.
    std::vector<LimbChain> calculate_limb_chains(const std::vector<LimbHypothesis>& upper,
                                                 const std::vector<LimbHypothesis>& lower,
                                                 const OrvixVisionLib::VArray& heat_maps) const;
    // A left and a right limb chosen by score and by agreement with the
    // skeleton model's prediction from the current points. Six points in
    // heat-map cells: the left chain's first, middle and last joints, then
    // the right chain's; invalid points for a side without a choice and for
    // the last joint of an upper-only chain. Prints "Chosen dist = %f, %f\n".
    OrvixVisionLib::VPoint2DVec choose_limbs_with_skeleton(const std::vector<LimbHypothesis>& left_upper,
                                                           const std::vector<LimbHypothesis>& left_lower,
                                                           const std::vector<LimbHypothesis>& right_upper,
                                                           const std::vector<LimbHypothesis>& right_lower,
                                                           int left_joint, int right_joint,
                                                           const OrvixVisionLib::VRect& search_rect,
                                                           const OrvixVisionLib::VArray& heat_maps) const;
    // The best-scoring chain of either side, and the other side's chain that
    // scores best with it, less their overlap. Six points as above.
    OrvixVisionLib::VPoint2DVec choose_limbs_by_score(const std::vector<LimbHypothesis>& left_upper,
                                                      const std::vector<LimbHypothesis>& left_lower,
                                                      const std::vector<LimbHypothesis>& right_upper,
                                                      const std::vector<LimbHypothesis>& right_lower,
                                                      const OrvixVisionLib::VArray& heat_maps) const;
    // points[index] = the list's point i (heat-map cells) at its cell's
    // centre in input pixels, valid; (0, 0) invalid when there is none.
    void set_point_from_candidate(const std::vector<OrvixVisionLib::VPoint2D>& list, int i, int index);
    // Completes the points and writes them into the model in heat-map cells:
    // the skeleton with every placed joint pinned, the belly button, and the
    // face rectangle from forehead and chin.
    void update_body_model(const OrvixVisionLib::VRect& search_rect, BodyModel& model) const;

private:
    // The candidate among a channel's that lies nearest (in input pixels,
    // without the half-cell offset) to points[index] and closer than limit;
    // it becomes points[index], valid.
    void snap_to_nearest_candidate(const std::vector<OrvixVisionLib::VPoint2D>& list, int index, double limit,
                                   double start);
    void set_points_from_limbs(const OrvixVisionLib::VPoint2DVec& result, int first_index);

    OrvixVisionLib::VPoint2DVec points;
    std::shared_ptr<SkeletonPositionerMVG> positioner;
    int stride = 8;
    int face_size = 48;
    double agree_radius = 1.0;
    int no_other_faces = 0;
};

} // namespace BodySculpting
