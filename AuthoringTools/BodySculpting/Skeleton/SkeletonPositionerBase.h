#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Containers/VStringVector.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {
class VImage;
}

namespace BodySculpting {

class Skeleton;
class SkeletonImageFeatureCostBase;
class SkeletonRepresentationBase;

// A statistical prior over whole standard skeletons that completes a partly
// placed skeleton: the joints that are not pinned follow the pinned ones.
//
// The model vector is the representation's encoding of the 16 joints and the
// image size. Its first C = 16 v + g entries (v values per joint, g values of
// the whole skeleton) are what the model covers; entries after them describe
// the image and are carried through prediction unchanged. Masks are C x 1
// columns of 0 and 1: a missing mask marks the entries to predict, a known
// mask the entries given.
class SkeletonPositionerBase
{
public:
    // The "rotated_x_y" representation, joint order 0, no feature cost.
    SkeletonPositionerBase();
    virtual ~SkeletonPositionerBase();
    SkeletonPositionerBase(const SkeletonPositionerBase&) = delete;
    SkeletonPositionerBase& operator=(const SkeletonPositionerBase&) = delete;

    virtual std::shared_ptr<SkeletonPositionerBase> clone() const = 0;
    // The vector with its missing entries filled in; empty when the model
    // cannot predict (never trained or read, or sizes that do not fit it).
    virtual OrvixVisionLib::VArray predict_missing(const OrvixVisionLib::VArray& vector,
                                                   const OrvixVisionLib::VArray& missing) const = 0;
    // One prediction per model component; none here.
    virtual std::vector<OrvixVisionLib::VArray> inq_component_predictions(const OrvixVisionLib::VArray& vector,
                                                                           const OrvixVisionLib::VArray& missing) const;
    virtual OrvixVisionLib::VString inq_name() const = 0;
    // count draws of the selected entries that are not known, given the known
    // ones (one draw per column); log_probs, when given, receives their log
    // densities as a 1 x count row. Empty here, log_probs untouched.
    virtual OrvixVisionLib::VArray inq_conditional_samples(const OrvixVisionLib::VArray& vector,
                                                           const OrvixVisionLib::VArray& known_mask,
                                                           const OrvixVisionLib::VArray& selection_mask, int count,
                                                           OrvixVisionLib::VArray* log_probs) const;
    // The log density of the selected entries given the known ones; 1.0 here.
    virtual double inq_conditional_log_prob(const OrvixVisionLib::VArray& vector,
                                            const OrvixVisionLib::VArray& known_mask,
                                            const OrvixVisionLib::VArray& selection_mask) const;

    // The factory's representation for the name; an unknown name leaves none
    // (positioning then changes nothing).
    void set_representation(const OrvixVisionLib::VString& name);
    const SkeletonRepresentationBase* inq_representation() const { return representation.get(); }
    // C, the number of entries the model covers (0 without a representation).
    int inq_no_model_values() const;

    int inq_joint_order_number() const { return joint_order; }
    void set_joint_order(int order) { joint_order = order; }
    // The 14 joints other than chest and pelvis in the current order (empty
    // for an order other than 0, 1 and 2).
    OrvixVisionLib::VStringVector inq_joint_order() const;
    // Each name's index among the standard joints; 16 for a name not there.
    std::vector<int> inq_joint_order_indices() const;
    int inq_no_given_joints() const;
    int inq_no_predicted_joints() const;
    int inq_no_head_joints() const { return 2; }

    // Moves the joints that are not pinned to the model's prediction given
    // the pinned ones (width and height truncated to whole pixels), then
    // tidies them. Pinned flags are not changed. A skeleton with every joint
    // pinned, or a prediction the model cannot make, leaves the skeleton as it
    // is. Always true.
    bool position_skeleton(Skeleton& skeleton, double width, double height) const;
    // The tidied prediction as position_skeleton makes it, even when nothing
    // is missing, as a list of one point list (empty when the model cannot
    // predict). The skeleton is not changed.
    std::vector<OrvixVisionLib::VPoint2DVec> inq_positioned_skeletons(const Skeleton& skeleton, unsigned width,
                                                                      unsigned height) const;
    // A point not yet valid becomes pelvis + (chest - pelvis) / 4. Always true.
    // The model takes no part.
    static bool inq_lower_spine_point(const Skeleton& skeleton, OrvixVisionLib::VPoint2D& point);
    // Keeps each predicted (unpinned) joint between 0.05 and 8 face lengths
    // from its parent joint, in the direction predicted, then puts chest and
    // pelvis at 10 % and 90 % of the way from the shoulders' midpoint to the
    // hips' midpoint.
    void tidy_predicted_joints(OrvixVisionLib::VPoint2DVec& points, const Skeleton& skeleton) const;
    // (v P + g) x K: column k has 1 in the v entries of each point of list k
    // that is not valid (P the first list's length).
    static OrvixVisionLib::VArray inq_missing_masks(const std::vector<OrvixVisionLib::VPoint2DVec>& lists,
                                                    const SkeletonRepresentationBase& representation);
    // The model vectors (C x N, one column each) of the skeletons in a
    // training file whose vectors are finite. A file that cannot be opened
    // throws VException; a malformed file (counts beyond its data, point
    // lists not of 16 points, fewer sizes than skeletons, a short record) is
    // reported and gives an empty array.
    OrvixVisionLib::VArray read_training_skeletons(const OrvixVisionLib::VString& file_name) const;
    // The full path of a file in the data folder.
    static OrvixVisionLib::VString data_file_path(const char* name);

    // ---- image-guided placement (SkeletonPositionerRefine.cpp) -------------------
    // The image-feature cost that refine_next_joint weighs; none after
    // construction.
    void set_feature_cost(std::unique_ptr<SkeletonImageFeatureCostBase> cost);
    SkeletonImageFeatureCostBase* inq_feature_cost() const { return feature_cost.get(); }
    // Places the next joint of the joint order after the pinned ones from the
    // photograph: the unpinned joints first move to the model's prediction
    // (untidied); then candidates drawn from the model's conditional
    // distribution, and jittered around the joint's previous position, are
    // scored by the model, the feature cost's joint classifier and its colour
    // score, and the best becomes the joint's position (with exhaustive
    // false, 70 % of the way from the previous position to it). The joint
    // stays unpinned. Without a feature cost, with 14 or more pinned joints,
    // or when the next joint is pinned, has no parent or its parent lies
    // outside the image, only the prediction is made (the first two
    // reported). Always true.
    bool refine_next_joint(Skeleton& skeleton, const OrvixVisionLib::VImage& image, bool exhaustive);

protected:
    // The model vector's first C entries predicted from the skeleton's pinned
    // joints and decoded to 16 tidied points; false when nothing can be
    // predicted. With `only_when_missing` a skeleton with nothing missing
    // gives false as well.
    bool predict_points(const Skeleton& skeleton, unsigned width, unsigned height, bool only_when_missing,
                        OrvixVisionLib::VPoint2DVec& points) const;
    // The first n entries of a vector as an n x 1 column.
    static OrvixVisionLib::VArray leading_entries(const OrvixVisionLib::VArray& vector, int n);
    // Whether a mask marks any entry.
    static bool any_set(const OrvixVisionLib::VArray& mask);
    // The selection mask's entries where the known mask is 0, as a column:
    // the selection over the dimensions a conditional distribution keeps.
    static OrvixVisionLib::VArray unknown_selection(const OrvixVisionLib::VArray& known_mask,
                                                    const OrvixVisionLib::VArray& selection_mask);

    std::unique_ptr<SkeletonRepresentationBase> representation;
    int joint_order = 0;
    std::unique_ptr<SkeletonImageFeatureCostBase> feature_cost;
};

} // namespace BodySculpting
