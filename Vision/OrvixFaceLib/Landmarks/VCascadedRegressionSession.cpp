/*
 * Carries a fit from a detection or a set of points through to landmarks in image coordinates. A
 * starting shape comes from the initialiser, the model or the caller, and run_cascade then moves
 * it into patch units, fits it, maps it back and lets the refiners follow. Each refiner runs in a
 * short-lived session of its own, through the same code. The two multi-start methods go around
 * this path: they fit many shapes in one shared patch and average them, without touching the
 * session state.
 */
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionSession.h"

#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelRefiner.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionResult.h"
#include "Vision/OrvixFaceLib/Landmarks/VFFInitBase.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceShapeModelBase.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

namespace OrvixFaceLib {

using OrvixVisionLib::VArray;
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

// Without refiners or an initialiser; run_cascade builds its refiner steps this way, so a step
// starts from exactly the given points and does not recurse further.
VCascadedRegressionSession::VCascadedRegressionSession(std::shared_ptr<const VCascadedRegressionModelBase> model_in,
                                                       std::shared_ptr<const VImage> image_in)
    : model(std::move(model_in)), image(std::move(image_in))
{
}

std::shared_ptr<VCascadedRegressionResult> VCascadedRegressionSession::fit_from_face_detection(
    const VFaceDetection& detection, int max_stages)
{
    // Replaced before anything can fail, so after an early return the session does not still show
    // the features and transform of a previous fit.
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
    // A negative max_stages turns into a very large unsigned value and so means no limit: -1
    // exceeds any stage count, which also switches the refiners on.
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
    // The model decides the region from the points. For a refiner this is the region of its
    // landmark group, not of the whole face.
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
    // Needed when run_cascade is called directly on a new session, since the results are stored in
    // this object at the end.
    if (!session_state)
        session_state = std::make_shared<VCascadedRegressionSessionState>();
    auto to_patch = std::make_shared<VTransform2DSim>();
    const VImage patch = model->extract_face_patch(face_rect, state, *image, to_patch.get());
    const double side = patch.inq_no_rows();
    // Without a usable patch the state stays unchanged, and the division by side below is never
    // reached with zero.
    if (patch.inq_no_elements() == 0 || side <= 0.0)
        return;
    // A copy of the caller's state is fitted, held the way the stages hold
    // states, and copied back.
    auto fitted = std::make_shared<VCascadedRegressionResult>(state);
    VPoint2DVec p = *to_patch * state.points;
    // The stages work in units of the patch side: in a patch of 100 rows, pixel (50, 25) becomes
    // (0.5, 0.25).
    for (int i = 0; i < p.size(); ++i)
        p[i] = VPoint2D(p[i].x / side, p[i].y / side);
    fitted->points = p;
    // The model takes an int, so the unsigned limit is capped at the largest int to keep it from
    // turning negative.
    const auto fs = model->fit(fitted, patch, static_cast<int>(std::min(max_stages, 0x7fffffffu)));
    // The steps are undone in reverse order: first back to patch pixels, then through the inverse
    // transform, which expects pixels.
    for (int i = 0; i < fitted->points.size(); ++i)
        fitted->points[i] = VPoint2D(fitted->points[i].x * side, fitted->points[i].y * side);
    fitted->points = to_patch->inq_inverse() * fitted->points;
    state = *fitted;
    // Refiners run only when the limit is above the main model's stage count: with 5 stages, a
    // limit of 5 leaves them out and 6 runs them.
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
            // Each refiner starts from the points left by the one before it, so their order can
            // affect the result. The limit of 999 applies to the refiner's own stages.
            const auto r = step.fit_from_points(state.points, 999);
            if (r && r->points.size() == state.points.size())
                state.points = r->points;
        }
    }
    // Stored last and taken from the main cascade; the refiner steps keep their states in their
    // own sessions.
    session_state->features_state = fs;
    session_state->transform = to_patch;
}

std::shared_ptr<VCascadedRegressionResult> VCascadedRegressionSession::fit_multi_start(const VRect& face_rect,
                                                                                       double max_spread, int n)
{
    if (!model || !image || n < 1)
        return {};
    const auto starts = model->init_perturbed_states(face_rect, n);
    // The starts are fitted in place and stay in the shared patch's coordinates; back maps from
    // there to the image.
    const VTransform2DSim back = model->fit_states(starts, face_rect, *image);
    std::vector<VPoint2DVec> shapes;
    for (const auto& s : starts)
        if (s)
            shapes.push_back(s->points);
    VPoint2DVec mean;
    const double spread = inq_shape_spread(shapes, &mean);
    // Written as a negation so that a NaN spread is rejected as well; a spread equal to the limit
    // also fails. The comparison comes before the mapping, so max_spread is in the patch's
    // coordinates, not image pixels.
    if (!(spread < max_spread))
        return {};
    return std::make_shared<VCascadedRegressionResult>(back * mean);
}

void VCascadedRegressionSession::fit_perturbed_starts(VCascadedRegressionResult& result, const VPoint2DVec& p, int n)
{
    if (!model || !image || !shape_model || n < 1) {
        OrvixVisionLib::report_diagnostic("VCascadedRegressionSession::fit_perturbed_starts -- needs a model, an image "
                                          "and a shape model\n");
        return;
    }
    // The shape model perturbs full shapes, so a reduced point set is expanded for drawing and
    // each drawn shape is cut down again by the mask. The starts then have the layout the model is
    // fitted with.
    const bool ten = p.size() == VCascadedRegressionModelBase::inq_no_initialiser_points();
    const VPoint2DVec full = ten ? VCascadedRegressionModelBase::expand_initialiser_points(p) : p;
    const VArray mask = VCascadedRegressionModelBase::inq_initialiser_point_mask();
    std::vector<VCascadeState> starts {std::make_shared<VCascadedRegressionResult>(p)};
    for (int k = 0; k < n; ++k) {
        VPoint2DVec drawn = shape_model->inq_perturbed_shape(full, 5, 0.15, 0.05, 0.2, 0.05);
        if (ten) {
            VPoint2DVec anchors;
            for (int i = 0; i < drawn.size() && i < mask.inq_no_elements(); ++i)
                if (mask(i) > 0.0)
                    anchors.push_back(drawn[i]);
            drawn = anchors;
        }
        starts.push_back(std::make_shared<VCascadedRegressionResult>(drawn));
    }
    // The unperturbed p, held at index 0, sets the region for all the starts.
    const VRect rect = model->inq_face_rect(*starts.front());
    const VTransform2DSim back = model->fit_states(starts, rect, *image);
    const int count = p.size();
    VPoint2DVec mean(count);
    for (int i = 0; i < count; ++i) {
        double x = 0.0, y = 0.0;
        // Counting from 1 leaves the fit of p itself out of the mean, which matches the division
        // by n: for n = 4 there are five starts, and those at 1 to 4 are averaged.
        for (std::size_t k = 1; k < starts.size(); ++k) {
            x += starts[k]->points[i].x;
            y += starts[k]->points[i].y;
        }
        mean[i] = VPoint2D(x / n, y / n);
    }
    // Only the points are replaced; the other fields of result keep their values.
    result.points = back * mean;
}

} // namespace OrvixFaceLib
