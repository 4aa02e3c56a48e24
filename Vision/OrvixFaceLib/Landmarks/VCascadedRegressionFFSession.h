#pragma once

#include "Vision/OrvixFaceLib/Landmarks/VFaceFinderSessionBase.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {
class VPoint2DVec;
}

namespace OrvixFaceLib {

class VCascadedRegressionResult;
class VCascadedRegressionSession;
class VFFInitBase;
class VFaceFitScorerBase;
class VFaceShapeModelBase;

// The face-finding session of the cascaded-regression fitter: faces found
// by the detector, duplicates suppressed, each fitted by the photograph's
// cascade session, completed to 51 points by the 51-point shape model and
// handed back as face records.
class VCascadedRegressionFFSession : public VFaceFinderSessionBase
{
public:
    // Reads the shape model "<folder>/cr/sm51.bin"; without it (missing or
    // unreadable: reported once a process) fits keep landmarks 49 and 50
    // invalid. The scorer and the attribute predictor may be empty.
    VCascadedRegressionFFSession(const ZUString& model_folder_in, std::shared_ptr<const OrvixVisionLib::VImage> image_in,
                                 std::shared_ptr<VCascadedRegressionSession> cascade_session_in,
                                 std::shared_ptr<const VFaceFitScorerBase> scorer_in,
                                 std::shared_ptr<VFFInitBase> attribute_predictor_in);
    ~VCascadedRegressionFFSession() override;

    bool find_and_fit_faces(VFaceResultList& list) override;
    VFaceResult* fit_face(const VFaceDetection& detection, bool force) override;

    // The fit of the detection as 51 points (image convention); quality, when
    // given, receives the mean of the scorer's plain and mirrored scores, 1.0
    // without a scorer, 0 for a failed fit or a score that is not a finite
    // number.
    std::shared_ptr<VCascadedRegressionResult> fit_detection(const VFaceDetection& detection, double* quality);
    // Fits the detections and appends the faces of quality above 0.01. Of
    // detections overlapping the one in hand by more than 0.2 of their mean
    // area only the best fit stays (the earlier one on equal quality); later
    // overlaps are measured against the one that stayed.
    void fit_and_store_faces(std::vector<VFaceDetection> detections, VFaceResultList& list);
    // The face record of a fit: its points with y turned upwards, its
    // predictions as softmax lists, the yaws and the yaw class.
    VFaceResult* make_face_result(VCascadedRegressionResult& fit, const VFaceDetection& detection) const;
    static bool is_mouth_closed(const OrvixVisionLib::VPoint2DVec& points_77, const OrvixVisionLib::VImage& photograph);
    void refine_lips(VCascadedRegressionResult& fit) const;

    std::shared_ptr<VCascadedRegressionSession> cascade_session;
    std::shared_ptr<const VFaceFitScorerBase> scorer;
    std::shared_ptr<VFaceShapeModelBase> shape_model;
    std::shared_ptr<VFFInitBase> attribute_predictor;

private:
    double fit_quality(const VCascadedRegressionResult& fit) const;
};

} // namespace OrvixFaceLib
