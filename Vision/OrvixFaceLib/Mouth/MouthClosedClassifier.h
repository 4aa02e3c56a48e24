#pragma once

#include "Vision/OrvixFaceLib/Analysis/MouthClosedClassifierBase.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Models/VPipelineBase.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace OrvixVisionLib {
class VClassifyBinaryBase;
} // namespace OrvixVisionLib

namespace OrvixFaceLib {

// Warps the photograph (8-bit, one or three layers) into the 100 x 80 mouth
// frame of the 77 landmarks: frame receives the resampled mouth, frame_points
// the landmarks in the frame. False (both left empty) when no mouth frame can
// be made from the landmarks.
bool warp_to_mouth_frame(const OrvixVisionLib::VImage& image, const OrvixVisionLib::VPoint2DVec& landmarks,
                         OrvixVisionLib::VImage& frame, OrvixVisionLib::VPoint2DVec& frame_points);

// Decides whether the mouth of a fitted face is closed: 37 shape and colour
// features of the mouth frame given to a trained binary classifier (class 1
// closed). At run time it serves as the process-wide MouthClosedClassifierBase,
// its classifier a bagged logistic ensemble of 20 members read from a model
// folder.
//
// It is also a learnable pipeline whose one component is the binary
// classifier: the pipeline commands (CONFIG, TRAIN, RUN, OPT, ...) train it
// from the training data files in the working folder and score it by
// cross-validation. Pipeline use needs the object owned by a shared pointer.
//
// is_mouth_closed only reads the classifier and classifies on a private copy,
// so calls may overlap once nothing replaces the classifier.
class MouthClosedClassifier : public OrvixVisionLib::VPipelineBase, public MouthClosedClassifierBase
{
public:
    static constexpr int frame_width = 100;
    static constexpr int frame_height = 80;
    static constexpr int no_features = 37;
    static constexpr int no_members = 20;

    MouthClosedClassifier();
    // The pipeline tool: a new classifier with the defaults, owned by a
    // shared pointer (the pipeline registers itself as its first component),
    // then the command line.
    static std::shared_ptr<MouthClosedClassifier> run_command_line(const std::vector<OrvixVisionLib::VString>& arguments);
    ~MouthClosedClassifier() override;
    MouthClosedClassifier(const MouthClosedClassifier&) = delete;
    MouthClosedClassifier& operator=(const MouthClosedClassifier&) = delete;

    // Back to the defaults; the classifier is released.
    void reset();

    // ---- the process-wide decision -----------------------------------------------------
    // Reads the 20 members folder/"mcc_trained_<k>.bin" (a separator is put
    // after the folder when it has none). False when one cannot be read; the
    // classifier then stays as it was.
    bool init(const OrvixVisionLib::VString& folder) override;
    // True when the class-1 probability of the mouth's features is above
    // closed_threshold. Open (false) without a classifier, for landmarks from
    // which no mouth frame can be made, or when the classifier refuses the
    // features. A one-layer photograph is taken as grey colour.
    bool is_mouth_closed(const OrvixVisionLib::VPoint2DVec& landmarks, const OrvixVisionLib::VImage& image) override;

    // ---- features ---------------------------------------------------------------------------
    // 37 x 1: the corner heights, the opening's separability and area, the
    // lip area, the colour statistics of the upper lip, opening and lower
    // lip, then the fourteen vertical distances of the lip points. The
    // landmarks are in the mouth frame; the frame has three layers.
    OrvixVisionLib::VArray compute_features(const OrvixVisionLib::VPoint2DVec& frame_points,
                                            const OrvixVisionLib::VImage& frame) const;
    // D x N over the stored samples; empty without samples.
    OrvixVisionLib::VArray compute_feature_matrix() const;
    // Reads the training data file the flags choose and then
    // "three_quarters_lip_classifier_train_fixed.bin", both from the working
    // folder, keeping samples whose leftmost lip point lies right of x = -4.
    // False, with a message on standard output and nothing stored, when a
    // file cannot be opened or read, a count, landmark list or image does
    // not fit, a fold index is not one of the kept samples, the two files
    // hold different numbers of folds, or no sample is kept.
    bool load_training_data();
    // The mean over the folds of the error rate at the equal-error
    // threshold, each fold scored by a classifier trained on the others;
    // 1 (with a message) when there is nothing to score.
    double cross_validation_error();
    // The training data file of the flags.
    OrvixVisionLib::VString inq_training_file_name() const;

    // ---- the pipeline ------------------------------------------------------------------------
    unsigned int inq_no_opt_parameters() const override { return 2; }
    // sim_transform from parameter 0, color_error_margin from parameter 1.
    bool update_fom_opt_parameters() override;
    // sim_transform 0 ... 1 and color_error_margin 0 ... 7, steps of 1.
    bool init_opt_parameters() override;
    // "MouthClosedClassifier" with "random_seed", "sim_transform",
    // "color_error_margin" and "three_quarter_dataset".
    OrvixVisionLib::VXmlNode write_config_to_xml() const override;
    // Absent or empty attributes keep their members; true.
    bool read_config_from_xml(const OrvixVisionLib::VXmlNode& node) override;
    bool train() override;
    bool needs_training() override { return true; }
    // Score: minus the cross-validation error.
    OrvixVisionLib::VPipelineResults evaluate() override;
    // The base's load; the classifier becomes its first component.
    bool load(const OrvixVisionLib::VString& file_name, bool with_params) override;
    // The one option "Classifier Type": the binary classifier types.
    void define_options(const std::vector<OrvixVisionLib::VString>& arguments) override;
    // The pipeline itself, then a new classifier of the chosen type.
    bool configure_from_options(const std::vector<OrvixVisionLib::VString>& chosen) override;

    const std::shared_ptr<OrvixVisionLib::VClassifyBinaryBase>& inq_classifier() const { return classifier; }
    void set_classifier(std::shared_ptr<OrvixVisionLib::VClassifyBinaryBase> classifier_in);

    std::shared_ptr<OrvixVisionLib::VClassifyBinaryBase> classifier;
    std::int32_t color_error_margin = 3;
    double closed_threshold = 0.624895;
    std::vector<OrvixVisionLib::VPoint2DVec> sample_points;
    std::vector<OrvixVisionLib::VImage> sample_images;
    std::vector<OrvixVisionLib::VArray> sample_folds;
    OrvixVisionLib::VArray sample_labels;
    double random_seed = 0.0;
    double sim_transform = 0.0;
    double three_quarter_dataset = 0.0;
};

} // namespace OrvixFaceLib
