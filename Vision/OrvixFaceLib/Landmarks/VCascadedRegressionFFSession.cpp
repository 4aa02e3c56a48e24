/*
 * Turns face detections into finished face results for one photograph. find_and_fit_faces runs the
 * detector and passes its boxes to fit_and_store_faces, which fits each, settles overlapping ones
 * by quality and appends the survivors; fit_face does the same for a single given box without the
 * overlap step. Both use fit_detection for points, quality and attributes, and make_face_result
 * for lip refinement and the change to upward y. The cascade session keeps the state of its last
 * fit, which the quality score reads, so a fit must be scored before the next one starts.
 */
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionFFSession.h"

#include "Utility/Core/ZProgressTracker.h"
#include "Vision/OrvixFaceLib/Analysis/MouthClosedClassifierBase.h"
#include "Vision/OrvixFaceLib/Analysis/VLipFinderBase.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixFaceLib/Detection/VMultiViewFaceDetector.h"
#include "Vision/OrvixFaceLib/Landmarks/FaceYaw.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionResult.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionSession.h"
#include "Vision/OrvixFaceLib/Landmarks/VFFInitBase.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFeatures.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFitScorerBase.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceResult.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceResultList.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceShapeModelBase.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <atomic>
#include <cmath>
#include <exception>

namespace OrvixFaceLib {

using OrvixVisionLib::report_diagnostic;
using OrvixVisionLib::VImage;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VString;

namespace {

// Fits are brought to this length, and the shape model is used only when it has the same number of
// points.
constexpr int fitted_points = 51;
// Compared with the shared area divided by the mean area of the two boxes.
constexpr double duplicate_overlap = 0.2;
constexpr double min_quality = 0.01;

// Failure is not fatal: the session then works with an empty pointer and fit_detection skips the
// filling step.
std::shared_ptr<VFaceShapeModelBase> load_session_shape_model(const VString& folder)
{
    static std::atomic<bool> reported {false};
    const VString path = folder + VString("/cr/sm51.bin");
    std::shared_ptr<VFaceShapeModelBase> model;
    try {
        model = load_face_shape_model(path);
    } catch (const std::exception& e) {
        if (!reported.exchange(true))
            report_diagnostic("VCascadedRegressionFFSession -- no face shape model (%s): landmarks 49 and 50 stay "
                              "unset\n",
                              e.what());
        return {};
    }
    if (!model && !reported.exchange(true))
        report_diagnostic("VCascadedRegressionFFSession -- %s holds no face shape model: landmarks 49 and 50 stay "
                          "unset\n",
                          path.to_std_string().c_str());
    return model;
}

} // namespace

VCascadedRegressionFFSession::VCascadedRegressionFFSession(const ZUString& model_folder_in,
                                                           std::shared_ptr<const VImage> image_in,
                                                           std::shared_ptr<VCascadedRegressionSession> cascade_session_in,
                                                           std::shared_ptr<const VFaceFitScorerBase> scorer_in,
                                                           std::shared_ptr<VFFInitBase> attribute_predictor_in)
    : VFaceFinderSessionBase(model_folder_in, std::move(image_in)), cascade_session(std::move(cascade_session_in)),
      scorer(std::move(scorer_in)), attribute_predictor(std::move(attribute_predictor_in))
{
    shape_model = load_session_shape_model(model_folder);
}

VCascadedRegressionFFSession::~VCascadedRegressionFFSession() = default;

std::shared_ptr<VCascadedRegressionResult> VCascadedRegressionFFSession::fit_detection(const VFaceDetection& detection,
                                                                                       double* quality)
{
    // Set before the early returns, so a fit that never happened carries the lowest quality and
    // loses against a real one.
    if (quality)
        *quality = 0.0;
    if (!cascade_session)
        return {};
    auto r = cascade_session->fit_from_face_detection(detection, 999);
    if (!r)
        return {};
    // Scored before the points are resized and filled, so the scorer sees the cascade's own result
    // together with the feature state that belongs to it.
    if (quality)
        *quality = fit_quality(*r);
    // A 49-point fit gains slots 49 and 50 here; the shape model below is what gives them
    // positions.
    r->points.resize(fitted_points);
    if (shape_model && shape_model->inq_no_points() == fitted_points)
        r->points = shape_model->fill_missing_points(r->points, 7);
    // Attributes are predicted from the detector's box, not from the fitted points, so a poor fit
    // does not change them.
    if (attribute_predictor && image)
        r->attributes = attribute_predictor->init_from_face_rect(*image, detection.rect).attributes;
    return r;
}

double VCascadedRegressionFFSession::fit_quality(const VCascadedRegressionResult& fit) const
{
    const auto& model = cascade_session->inq_model();
    // Without a scorer there is nothing to judge by, and 1.0 lies well above min_quality, so the
    // fit is accepted.
    if (!scorer || !model)
        return 1.0;
    const auto& last = cascade_session->inq_session_state();
    const VPoseIndexedFeaturesStateBase* features_state = last ? last->inq_features_state().get() : nullptr;
    // The mean of two scorings that differ only in the last flag: 0.4 and 0.8 give 0.6.
    const double quality =
        (scorer->score(*model, features_state, fit, false) + scorer->score(*model, features_state, fit, true)) / 2.0;
    // A score that is no number would pass one threshold test and fail the
    // other; it counts as a failed fit.
    if (!std::isfinite(quality)) {
        report_diagnostic("VCascadedRegressionFFSession::fit_detection -- the fit's quality is not a finite number; "
                          "the fit gives no face\n");
        return 0.0;
    }
    return quality;
}

VFaceResult* VCascadedRegressionFFSession::fit_face(const VFaceDetection& detection, bool force)
{
    double quality = 0.0;
    const auto r = fit_detection(detection, &quality);
    // force overrides a low quality but cannot make up for a missing fit.
    if (!r || (!force && quality < min_quality))
        return nullptr;
    return make_face_result(*r, detection);
}

// Takes the detections by value because boxes are replaced and erased on the way. Each box is
// fitted, then each later box overlapping it is fitted too and the better of the two is kept in
// slot i.
void VCascadedRegressionFFSession::fit_and_store_faces(std::vector<VFaceDetection> detections, VFaceResultList& list)
{
    for (std::size_t i = 0; i < detections.size(); ++i) {
        double quality = 0.0;
        auto r = fit_detection(detections[i], &quality);
        for (std::size_t j = i + 1; j < detections.size();) {
            const VRect& p = detections[i].rect;
            const VRect& q = detections[j].rect;
            // Two 100 x 100 boxes shifted by 50 share 5000 of a mean 10000, an overlap of 0.5, and
            // count as one face; shifted by 90 they share 0.1 and stay separate. Two boxes without
            // area would divide by zero and count as not overlapping.
            const double mean_area = (q.width * q.height + p.width * p.height) / 2.0;
            const double overlap = mean_area > 0.0 ? p.inq_intersection_area(q) / mean_area : 0.0;
            // Written as a negation so that an overlap that is not a number also leaves both boxes
            // standing.
            if (!(overlap > duplicate_overlap)) {
                ++j;
                continue;
            }
            double other_quality = 0.0;
            auto other = fit_detection(detections[j], &other_quality);
            // On equal quality the earlier detection stays.
            if (quality < other_quality) {
                r = other;
                quality = other_quality;
                // The winner's box moves along with its fit: later boxes are compared with it, and
                // make_face_result takes yaw and yaw class from it.
                detections[i] = detections[j];
            }
            // The next box slides into slot j, so j is not advanced.
            detections.erase(detections.begin() + static_cast<std::ptrdiff_t>(j));
        }
        if (r && quality > min_quality)
            list.append(make_face_result(*r, detections[i]));
    }
}

bool VCascadedRegressionFFSession::find_and_fit_faces(VFaceResultList& list)
{
    return guarded(&list, "find_and_fit_faces", [&] {
        // The list may already hold faces, so success means that this call added at least one.
        const int before = list.inq_no_faces();
        const auto detector = make_detector();
        ZProgressTracker progress(0.8);
        const std::vector<VFaceDetection> detections = detector->find_faces(*image, -0.25, 0.0, true);
        fit_and_store_faces(detections, list);
        progress.set_progress(1.0);
        return list.inq_no_faces() > before;
    });
}

bool VCascadedRegressionFFSession::is_mouth_closed(const VPoint2DVec& points_77, const VImage& photograph)
{
    const auto classifier = inq_mouth_classifier();
    // Without a classifier the mouth counts as not closed, and refine_lips then passes true as the
    // finder's last argument.
    return classifier ? classifier->is_mouth_closed(points_77, photograph) : false;
}

// Works on a 77-point version of the fit and writes the answer back in the fit's own layout.
// Without a finder or an image the points stay as they are.
void VCascadedRegressionFFSession::refine_lips(VCascadedRegressionResult& fit) const
{
    const auto finder = inq_lip_finder();
    if (!finder || !image)
        return;
    const VPoint2DVec s = fit.inq_points_77();
    const bool closed = is_mouth_closed(s, *image);
    const VPoint2DVec answer = finder->find_lips(*image, s, !closed);
    // An answer that is not a 77-point shape keeps the unrefined points.
    if (answer.size() != VFaceFeatures::inq_no_internal_points()) {
        report_diagnostic("VCascadedRegressionFFSession::refine_lips -- the lip finder gave %d points; the fit is "
                          "kept\n",
                          answer.size());
        return;
    }
    fit.points = VFaceFeatures::inq_points_from_internal(answer);
}

VFaceResult* VCascadedRegressionFFSession::make_face_result(VCascadedRegressionResult& fit,
                                                            const VFaceDetection& detection) const
{
    const int rows = image ? image->inq_no_rows() : 0;
    // The box is taken before refine_lips changes the points, so lip refinement does not move it.
    auto face = std::make_unique<VFaceResult>(VRect(fit.points, true).to_box(rows));
    refine_lips(fit);
    // Joining the lips below changes only this copy; fit.points keeps the refined positions.
    VPoint2DVec copy = fit.points;
    // Softmax: raw scores become positive shares that add up to 1. Scores 2 and 0 give about 0.88
    // and 0.12.
    for (const auto& [name, values] : fit.attributes) {
        std::vector<double> soft(static_cast<std::size_t>(values.inq_no_elements()));
        double sum = 0.0;
        for (int k = 0; k < values.inq_no_elements(); ++k) {
            soft[static_cast<std::size_t>(k)] = std::exp(values(k));
            sum += soft[static_cast<std::size_t>(k)];
        }
        for (double& v : soft)
            v /= sum;
        face->inq_attributes()[name] = soft;
    }
    // When the first share exceeds one half, three point pairs are each drawn together to their
    // midpoint: y values 100 and 104 both become 102. The size test covers index 48.
    const auto open = face->inq_attributes().find("pred_mouth_open");
    if (open != face->inq_attributes().end() && !open->second.empty() && open->second.front() > 0.5 &&
        copy.size() >= 49) {
        for (const auto& [a, b] : {std::pair {26, 27}, std::pair {45, 47}, std::pair {46, 48}}) {
            const VPoint2D mid((copy[a].x + copy[b].x) * 0.5, (copy[a].y + copy[b].y) * 0.5);
            copy[a] = mid;
            copy[b] = mid;
        }
    }
    for (int i = 0; i < std::min(copy.size(), fitted_points); ++i)
        if (copy[i].x != 0.0 || copy[i].y != 0.0)
            face->set_point(i, {copy[i].x, rows - copy[i].y});
    face->set_detector_yaw(static_cast<float>(detection.yaw));
    // Uses the points before the y flip, with y still pointing down. Shorter shapes give 0 here
    // without the diagnostic inq_yaw_from_shape would print.
    face->set_shape_yaw(copy.size() >= 25 ? static_cast<float>(inq_yaw_from_shape(copy)) : 0.0f);
    face->set_yaw_class(detection.yaw_class);
    // Ownership passes to the caller as a raw pointer; until here the unique_ptr frees the face if
    // a step throws.
    return face.release();
}

} // namespace OrvixFaceLib
