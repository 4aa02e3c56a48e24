#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Models/VPipelineBase.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace OrvixVisionLib {
class VPoint2D;
class VProbModelMixGauss;
class VRegionDescriptorBase;
} // namespace OrvixVisionLib

namespace BodySculpting {

class Skeleton;

// How well an image position fits a joint of a skeleton, and how well the
// colours there match the person's colours: the image term a skeleton
// positioner weighs when it places one joint from the photograph
// (SkeletonPositionerBase::refine_next_joint).
//
// Joint class j (0 ... 13) is skeleton joint j + 2 (chest to right ankle);
// class 14 + j holds the null (negative) examples of joint class j. The
// features of a position are the descriptor's vector of the patch along the
// bone from the position to the joint's parent joint; the joint classifier
// that turns them into a probability, and the descriptor, come from a
// subclass. As a command-line pipeline the cost learns its classifier from
// annotated photographs in the current folder ("bodymodels_images.bin" and
// the folder "bodymodelprojects") and measures it by cross-validation.
//
// Positions are image pixels, x to the right and y down; the patches and
// colour samples take row y and column x of the photograph. The queries
// marked const only read the image, the descriptor, the classifier and the
// colour model, and may run from several threads at once.
class SkeletonImageFeatureCostBase : public OrvixVisionLib::VPipelineBase
{
public:
    static constexpr int no_joint_classes = 14;
    static constexpr int no_classes = 28;

    // Reads the examples of "bodymodels_images.bin" in the current folder
    // (a file that cannot be opened throws VException); factors 1, four
    // folds, five null examples per positive one.
    SkeletonImageFeatureCostBase();
    // Works on the photograph; factors 1, one null example per positive one,
    // no examples (number_of_folds 1: training would use every example).
    explicit SkeletonImageFeatureCostBase(const OrvixVisionLib::VImage& image_in);
    ~SkeletonImageFeatureCostBase() override;
    SkeletonImageFeatureCostBase(const SkeletonImageFeatureCostBase&) = delete;
    SkeletonImageFeatureCostBase& operator=(const SkeletonImageFeatureCostBase&) = delete;

    // ---- the learnable component -------------------------------------------------
    // The three region size factors and no_null_examples.
    unsigned int inq_no_opt_parameters() const override { return 4; }
    bool update_fom_opt_parameters() override;
    bool init_opt_parameters() override;
    // "optimise_image_descriptors_config": "number_of_folds",
    // "results_directory", the factors of chest, left shoulder and left
    // elbow, "no_null_examples".
    OrvixVisionLib::VXmlNode write_config_to_xml() const override;
    // An empty "SkeletonImagefeatureCostBaseParams".
    OrvixVisionLib::VXmlNode write_params_to_xml(const OrvixVisionLib::VString& xml_file_name) const override;
    bool read_config_from_xml(const OrvixVisionLib::VXmlNode& node) override;
    bool read_params_from_xml(const OrvixVisionLib::VXmlNode&) override { return true; }

    // ---- the pipeline -------------------------------------------------------------
    // With number_of_folds 1: the classifier trained on every valid example
    // of the 28 classes (labels = class numbers); otherwise nothing (true).
    bool train() override;
    bool needs_training() override { return true; }
    // Cross-validated 0.75 positive + 0.25 negative accuracy, with both as
    // named values; 0 for number_of_folds <= 1.
    OrvixVisionLib::VPipelineResults evaluate() override;

    // ---- the classifier (a subclass's) --------------------------------------------
    // The probability in [0, 1] that the features show joint class
    // joint_class. Called from several threads at once.
    virtual double inq_class_probability(const OrvixVisionLib::VArray& features, int joint_class) const = 0;
    // Learns from features with one column per example and a 1 x N row of
    // class numbers.
    virtual bool train_classifier(const OrvixVisionLib::VArray& features, const OrvixVisionLib::VArray& labels) = 0;

    // ---- set-up ------------------------------------------------------------------------
    // Chest and pelvis get a; shoulders and hips b; elbows, wrists, knees and
    // ankles c.
    void set_region_size_factors(double a, double b, double c);
    const OrvixVisionLib::VArray& inq_region_size_factors() const { return region_size_factors; }
    // A copy of the photograph and its grey matrix.
    void set_image(const OrvixVisionLib::VImage& image_in);
    const OrvixVisionLib::VImage& inq_image() const { return image; }
    // Fits the person's colour model (two Gaussians, full covariances) to the
    // 5 x 5 colour patches of the joints from the chin on that are pinned or
    // not moveable, and of the face centre.
    void set_skeleton(const Skeleton& skeleton);
    const OrvixVisionLib::VProbModelMixGauss* inq_colour_model() const { return colour_model.get(); }

    // ---- scores and patches ----------------------------------------------------------
    // log of the mean likelihood, under the colour model, of the pixels of
    // the colour patch at the point. 0 (reported) without a colour model.
    double inq_colour_score(const OrvixVisionLib::VPoint2D& point) const;
    // The patch along the bone from the point to the parent of joint
    // joint_class + 2, extended by half the distance at both ends: the bone
    // runs along the patch's columns (region height of them, region width
    // rows). Zeros (region height rows x region width columns) for a point
    // outside the image; empty (reported) without a descriptor or a standard
    // skeleton.
    OrvixVisionLib::VArray inq_bone_patch(const OrvixVisionLib::VPoint2D& point, int joint_class,
                                          const Skeleton& skeleton) const;
    // The square of side face length x factor centred at the point, turned
    // towards the parent joint, resampled to the region size.
    OrvixVisionLib::VArray inq_joint_patch(const OrvixVisionLib::VPoint2D& point, int joint_class,
                                           const Skeleton& skeleton) const;
    // The same square upright, taken wherever the point lies.
    OrvixVisionLib::VArray inq_axis_patch(const OrvixVisionLib::VPoint2D& point, int joint_class,
                                          const Skeleton& skeleton) const;
    // The descriptor of the bone patch; empty (reported) without a
    // descriptor.
    OrvixVisionLib::VArray inq_joint_features(const OrvixVisionLib::VPoint2D& point, int joint_class,
                                              const Skeleton& skeleton) const;
    // The classifier's probability of the features for the joint class; 0
    // when there are no features.
    double inq_joint_probability(const OrvixVisionLib::VPoint2D& point, int joint_class,
                                 const Skeleton& skeleton) const;

    // ---- training examples -----------------------------------------------------------
    // Appends the examples of "bodymodels_images.bin" in the current folder:
    // a body-model set in its binary form, a list of images and one image
    // index per body model. A file whose lists do not fit together (index
    // count other than the number of body models, an index outside the image
    // list, a short file) is reported and adds nothing (false). A file that
    // cannot be opened throws VException.
    bool load_body_model_images();
    // Appends one example per "*.bin" file of the folder "bodymodelprojects"
    // in the current folder: an image and the 16 joint positions. A file
    // that does not hold one image and 16 points is reported and skipped;
    // false when any was.
    bool load_body_model_projects();
    // The 28 feature arrays of the examples, descriptor length rows each:
    // class j has one column per example, class 14 + j no_null_examples per
    // example. Columns of marked joints stay 0. Takes each example's image in
    // turn.
    std::vector<OrvixVisionLib::VArray> collect_examples();
    // The first 14 of them, without drawing null examples.
    std::vector<OrvixVisionLib::VArray> collect_positive_examples();
    // Accuracy over number_of_folds folds of each class's valid columns
    // (shuffled): the mean classifier probability of the held-out positive
    // columns and the mean of one minus it over the null columns; answers
    // their sums over all valid columns. 0 (reported) when there are none.
    double cross_validate(const std::vector<OrvixVisionLib::VArray>& examples, double& positive_accuracy,
                          double& negative_accuracy);
    // Whether column `column` of class `joint_class` (0 ... 27) of the
    // collected examples holds a usable example.
    bool is_valid_column(int joint_class, int column) const;
    int inq_no_examples() const { return static_cast<int>(training_images.size()); }

    // Side of each joint class's patch in face lengths (1 x 14).
    OrvixVisionLib::VArray region_size_factors;
    int32_t number_of_folds = 1;
    // Per example: the photograph, its skeleton (null when it has none) and a
    // 16 x 1 mask with 1 for every joint that must not serve as an example.
    std::vector<OrvixVisionLib::VImage> training_images;
    std::vector<std::unique_ptr<Skeleton>> training_skeletons;
    std::vector<OrvixVisionLib::VArray> joint_masks;
    // Fixes the patch size; set by the subclass.
    std::shared_ptr<OrvixVisionLib::VRegionDescriptorBase> descriptor;
    int32_t no_null_examples = 1;
    int32_t colour_patch_size = 5;

private:
    // The region of the matrix under the source rectangle (centre, width,
    // height, angle) resampled into a rows x cols patch.
    OrvixVisionLib::VArray resample_patch(const OrvixVisionLib::VPoint2D& centre, double width, double height,
                                          double angle, int rows, int cols) const;
    // The square patch of inq_joint_patch and inq_axis_patch.
    OrvixVisionLib::VArray square_patch(const OrvixVisionLib::VPoint2D& point, int joint_class,
                                        const Skeleton& skeleton, bool turned, const char* method) const;
    // The colours of the colour patch at the point, one 3 x 1 column each.
    OrvixVisionLib::VArray colour_patch_samples(const OrvixVisionLib::VPoint2D& point) const;
    bool is_inside_image(const OrvixVisionLib::VPoint2D& point) const;
    // Appends an example whose mask marks the joints outside its image.
    void append_example(OrvixVisionLib::VImage&& example_image, std::unique_ptr<Skeleton> skeleton,
                        OrvixVisionLib::VArray mask);
    std::vector<OrvixVisionLib::VArray> collect(bool with_null_examples);

    OrvixVisionLib::VImage image;
    // The grey photograph (one layer), from which patches are resampled.
    OrvixVisionLib::VImage image_matrix;
    std::unique_ptr<OrvixVisionLib::VProbModelMixGauss> colour_model;
};

} // namespace BodySculpting
