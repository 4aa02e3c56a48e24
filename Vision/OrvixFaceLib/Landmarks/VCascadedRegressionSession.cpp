#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionSession.h"

#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelRefiner.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionResult.h"
#include "Vision/OrvixFaceLib/Landmarks/VFFInitBase.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

namespace OrvixFaceLib {

using OrvixVisionLib::VImage;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VTransform2DSim;

VCascadedRegressionSession::VCascadedRegressionSession(
    std::shared_ptr<const VCascadedRegressionModelBase> model_in, std::shared_ptr<const VImage> image_in,
    std::shared_ptr<VFFInitBase> initialiser_in,
    std::vector<std::shared_ptr<const VCascadedRegressionModelRefiner>> refiners_in)
    : model(std::move(model_in)), refiners(std::move(refiners_in)), image(std::move(image_in)),
      initialiser(std::move(initialiser_in))
{
}

VCascadedRegressionSession::VCascadedRegressionSession(std::shared_ptr<const VCascadedRegressionModelBase> model_in,
                                                       std::shared_ptr<const VImage> image_in)
    : model(std::move(model_in)), image(std::move(image_in))
{
}

std::shared_ptr<VCascadedRegressionResult> VCascadedRegressionSession::fit_from_face_detection(
    const VFaceDetection& detection, int max_stages)
{
    session_state = std::make_shared<VCascadedRegressionSessionState>();
    if (!model || !image)
        return {};
    std::shared_ptr<VCascadedRegressionResult> state;
    if (initialiser)
        state = std::make_shared<VCascadedRegressionResult>(initialiser->init_from_face_rect(*image, detection.rect));
    else
        state = model->init_average_face_points_from_face_detection(detection);
    if (!state || state->points.empty())
        return {};
    run_cascade(*state, detection.rect, static_cast<unsigned>(max_stages));
    return state;
}

std::shared_ptr<VCascadedRegressionResult> VCascadedRegressionSession::fit_from_points(const VPoint2DVec& points,
                                                                                       int max_stages)
{
    session_state = std::make_shared<VCascadedRegressionSessionState>();
    if (!model || !image)
        return {};
    std::shared_ptr<VCascadedRegressionResult> state;
    if (initialiser)
        state = std::make_shared<VCascadedRegressionResult>(initialiser->init_from_points(image, points));
    else
        state = std::make_shared<VCascadedRegressionResult>(points);
    const VRect rect = model->inq_face_rect(*state);
    if (rect.is_empty()) {
        OrvixVisionLib::report_diagnostic("VCascadedRegressionSession::fit_from_points -- the points give no face "
                                          "region; they are left as they are\n");
        return state;
    }
    run_cascade(*state, rect, static_cast<unsigned>(max_stages));
    return state;
}

void VCascadedRegressionSession::run_cascade(VCascadedRegressionResult& state, const VRect& face_rect,
                                             unsigned max_stages)
{
    if (!session_state)
        session_state = std::make_shared<VCascadedRegressionSessionState>();
    auto to_patch = std::make_shared<VTransform2DSim>();
    const VImage patch = model->extract_face_patch(face_rect, state, *image, to_patch.get());
    const double side = patch.inq_no_rows();
    if (patch.inq_no_elements() == 0 || side <= 0.0)
        return;
    // A copy of the caller's state is fitted, held the way the stages hold
    // states, and copied back.
    auto fitted = std::make_shared<VCascadedRegressionResult>(state);
    VPoint2DVec p = *to_patch * state.points;
    for (int i = 0; i < p.size(); ++i)
        p[i] = VPoint2D(p[i].x / side, p[i].y / side);
    fitted->points = p;
    const auto fs = model->fit(fitted, patch, static_cast<int>(std::min(max_stages, 0x7fffffffu)));
    for (int i = 0; i < fitted->points.size(); ++i)
        fitted->points[i] = VPoint2D(fitted->points[i].x * side, fitted->points[i].y * side);
    fitted->points = to_patch->inq_inverse() * fitted->points;
    state = *fitted;
    if (static_cast<unsigned>(model->inq_num_stages()) < max_stages) {
        for (const auto& refiner : refiners) {
            if (!refiner)
                continue;
            if (refiner->inq_face_rect(state).is_empty()) {
                OrvixVisionLib::report_diagnostic("VCascadedRegressionSession::run_cascade -- refiner type %d has no "
                                                  "region; skipped\n",
                                                  refiner->refiner_type);
                continue;
            }
            VCascadedRegressionSession step(refiner, image);
            const auto r = step.fit_from_points(state.points, 999);
            if (r && r->points.size() == state.points.size())
                state.points = r->points;
        }
    }
    session_state->features_state = fs;
    session_state->transform = to_patch;
}

} // namespace OrvixFaceLib
