/*
 * Runs a fitted cascade on face landmarks and holds the shared loading and checking helpers. A fit
 * cuts a normalised grey patch, turns the points into unit patch coordinates, and lets run_stage
 * repeat one chain a stage: features at the current points, optional shape rows, optional
 * reduction, blended prediction, displacement. Derived models supply the parts through
 * inq_features, inq_regressors and inq_dim_red. Fitting is const and changes only the states
 * passed in, so one model can serve several states at once. The readers do no cross-checking;
 * settings_usable and stage_consistent have to pass before a loaded model is fitted.
 */
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelBase.h"

#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixFaceLib/Landmarks/FaceRect.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionResult.h"
#include "Vision/OrvixFaceLib/Landmarks/VNormalisedPatch.h"
#include "Vision/OrvixFaceLib/Landmarks/VPoseIndexedFeaturesSIFT.h"
#include "Vision/OrvixFaceLib/Landmarks/VPoseIndexedFeaturesStateBase.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Features/VPreProcConvolver.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedPCA.h"
#include "Vision/OrvixVisionLib/Regression/VRegressMultiLinearLeastSquares.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Utility/Core/ZParallelFailure.h"

#include <algorithm>
#include <cmath>

namespace OrvixFaceLib {

using OrvixVisionLib::report_diagnostic;
using OrvixVisionLib::VArray;
using OrvixVisionLib::VFile;
using OrvixVisionLib::VImage;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VTransform2DSim;

namespace {

constexpr double anti_alias_ratio = 2.355;
// Entry k is the slot of anchor k in the 49-point layout. The mask and the expansion both use this
// table, so they agree only as long as it is their single source.
constexpr int anchor_indices[10] = {0, 6, 22, 23, 24, 25, 37, 38, 39, 40};
// The smallest stored objects: a point (20 bytes) and a list element (one
// int32).
constexpr std::int64_t point_bytes = 20;
// Only a lower bound on an element's size: it stops absurd counts before the loop, while a
// truncated element is still caught by its own reader.
constexpr std::int64_t min_element_bytes = 4;
constexpr std::uint32_t max_patch_size = 4096;
constexpr double min_blend_weight = 0.05;

// The count of a list record, checked against the bytes left.
bool read_count(VFile& file, int& count, std::int64_t element_bytes, const char* what)
{
    if (!file.read(count))
        return false;
    // Dividing the bytes left avoids the overflow that multiplying the count could cause. With 100
    // bytes left and 20-byte points, a count of 5 passes and 6 is refused.
    if (count < 0 || count > file.inq_bytes_left() / element_bytes) {
        report_diagnostic("VCascadedRegressionModelBase::read -- %d %s cannot be stored in the rest of the file\n",
                          count, what);
        return false;
    }
    return true;
}

} // namespace

VFeatureStatePtr VCascadedRegressionModelBase::fit(const VCascadeState& state, const VImage& patch,
                                                   int max_stages) const
{
    if (!state)
        return {};
    if (patch.inq_no_elements() == 0) {
        report_diagnostic("VCascadedRegressionModelBase::fit -- there is no patch to fit in\n");
        return {};
    }
    // A negative max_stages turns into a huge unsigned value, so -1 runs the whole cascade; 0 runs
    // nothing and gives a null feature state.
    const unsigned n = std::min(static_cast<unsigned>(inq_num_stages()), static_cast<unsigned>(max_stages));
    VFeatureStatePtr fs;
    for (unsigned i = 0; i < n; ++i) {
        // A stage without an extractor ends the cascade; the points keep the moves of the stages
        // before it.
        const auto x = inq_features(*state, i);
        if (!x)
            return fs;
        // The previous stage's feature state is handed in and replaced by the new one, so the
        // stages have to run in order.
        fs = x->prepare_state(patch, fs);
        run_stage(*state, static_cast<int>(i), fs);
    }
    return fs;
}

VFeatureStatePtr VCascadedRegressionModelBase::fit_many(const std::vector<VCascadeState>& states,
                                                        const VImage& patch, int max_stages) const
{
    if (states.empty() || !states.front() || patch.inq_no_elements() == 0)
        return {};
    // Every handle is checked before the first stage, so a null one means that no state has been
    // moved.
    for (const auto& s : states)
        if (!s)
            return {};
    const unsigned n = std::min(static_cast<unsigned>(inq_num_stages()), static_cast<unsigned>(max_stages));
    VFeatureStatePtr fs;
    const int m = static_cast<int>(states.size());
    for (unsigned i = 0; i < n; ++i) {
        // The first state's extractor prepares the feature state for all of them, whereas
        // run_stage looks up the extractor of each state. The states must therefore suit the same
        // feature state.
        const auto x = inq_features(*states.front(), i);
        if (!x)
            return fs;
        fs = x->prepare_state(patch, fs);
        // The result is dropped; the call is made here, on one thread, before the parallel loop
        // shares the feature state.
        fs->inq_topo();
        // An exception must not leave an OpenMP loop body, so each iteration runs inside this
        // holder and a failure is thrown again once the loop has ended.
        ZParallelFailure failure;
#pragma omp parallel for schedule(static) if (m > 1)
        // Each iteration moves the points of its own state only. The list must not hold the same
        // state twice, or two threads would write the same points.
        for (int k = 0; k < m; ++k)
            failure.run([&] {
                run_stage(*states[static_cast<std::size_t>(k)], static_cast<int>(i), fs);
            });
        failure.rethrow_if_failed();
    }
    return fs;
}

std::vector<VCascadeState> VCascadedRegressionModelBase::init_perturbed_states(const VRect& face_rect, int n) const
{
    std::vector<VCascadeState> states;
    for (int k = 0; k < n; ++k) {
        VFaceDetection d;
        VRect r = face_rect;
        // Both shifts are measured in the unscaled width, so this has to come before the scaling
        // below. For a face 200 wide, a draw of 1 moves the centre by 14.
        r.centre = VPoint2D(r.centre.x + 0.07 * r.width * OrvixVisionLib::random_normal(),
                            r.centre.y + 0.07 * r.width * OrvixVisionLib::random_normal());
        // The exponential keeps the factor positive and symmetric about 1: draws of 1 and -1 give
        // about 1.073 and 0.932. Width and height share it, so the proportions stay.
        const double scale = std::exp(0.07 * OrvixVisionLib::random_normal());
        r.width *= scale;
        r.height *= scale;
        r.angle += 0.1 * OrvixVisionLib::random_normal();
        d.rect = r;
        states.push_back(init_average_face_points_from_face_detection(d));
    }
    return states;
}

VTransform2DSim VCascadedRegressionModelBase::fit_states(const std::vector<VCascadeState>& states,
                                                         const VRect& face_rect, const VImage& image) const
{
    if (states.empty() || !states.front())
        return VTransform2DSim();
    VTransform2DSim to_patch;
    const VImage patch = extract_face_patch(face_rect, *states.front(), image, &to_patch);
    const double side = patch_size;
    // Dividing the scale and both offsets by the side turns patch pixels into unit coordinates:
    // with a side of 100, a point that would land on pixel 50 lands on 0.5.
    VTransform2DSim to_unit(to_patch);
    to_unit.scale /= side;
    to_unit.x_offset /= side;
    to_unit.y_offset /= side;
    for (const auto& s : states)
        if (s)
            s->points = to_unit * s->points;
    // 999 serves as "all stages", as fit_many takes the smaller of it and the stage count.
    fit_many(states, patch, 999);
    return to_unit.inq_inverse();
}

VImage VCascadedRegressionModelBase::extract_face_patch(const VRect& face_rect, const VCascadedRegressionResult&,
                                                        const VImage& image, VTransform2DSim* to_patch) const
{
    // A negative scale counts as 0 here, so the rectangle is never mirrored.
    const VRect scaled = face_rect.inq_scaled_size(std::max(rect_scale, 0.0));
    const int side = static_cast<int>(patch_size);
    VImage patch = extract_normalised_patch(image, scaled, side, anti_alias_ratio);
    // Grey conversion comes before smoothing, so a colour patch is filtered in one layer instead
    // of three.
    if (patch.inq_no_layers() == 3)
        patch = patch.inq_gray();
    if (use_smoothing && patch.inq_no_elements() > 0)
        smooth_patch(patch);
    // Built from the same scaled rectangle as the patch, so that points and pixels stay aligned.
    if (to_patch)
        *to_patch = VTransform2DSim(scaled, VRect(side, side));
    return patch;
}

VRect VCascadedRegressionModelBase::inq_face_rect(const VCascadedRegressionResult& state) const
{
    const VPoint2DVec& p = state.points;
    // A state of ten points takes this branch even when the model is not a ten-point one. The size
    // test below matters for the opposite case, a ten-point model given a shorter state.
    if (is_ten_point_model() || p.size() == 10) {
        if (p.size() < 6) {
            report_diagnostic("VCascadedRegressionModelBase::inq_face_rect -- %d points are too few\n", p.size());
            return VRect();
        }
        return inq_face_rect_from_points(p[0], p[1], p[2], p[3], p[4], p[5], VPoint2D(), VPoint2D());
    }
    return inq_face_rect_from_shape(p, false, false);
}

std::shared_ptr<OrvixVisionLib::VDimRedBase> VCascadedRegressionModelBase::inq_dim_red(
    const VCascadedRegressionResult&, unsigned) const
{
    // No reduction by default: run_stage then passes the features to the regressors at full
    // length.
    return {};
}

void VCascadedRegressionModelBase::apply_update(VCascadedRegressionResult& state, const VArray& update,
                                                unsigned) const
{
    const int n = state.points.size();
    if (update.inq_no_elements() != 2 * n) {
        report_diagnostic("VCascadedRegressionModelBase::apply_update -- %d values cannot move %d points\n",
                          update.inq_no_elements(), n);
        return;
    }
    // Values alternate x and y, so point 3 takes entries 6 and 7.
    for (int i = 0; i < n; ++i) {
        VPoint2D& p = state.points[i];
        p = VPoint2D(p.x + update(2 * i), p.y + update(2 * i + 1));
    }
}

void VCascadedRegressionModelBase::smooth_patch(VImage& patch) const
{
    static const double box[9] = {1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9};
    const VArray kernel = OrvixVisionLib::VPreProcConvolver::make_kernel(box, 3, 3);
    // The filter writes into a separate copy because each output pixel needs the unfiltered
    // neighbours. The nine weights sum to 1, which keeps the brightness of flat areas.
    VImage smoothed(patch);
    OrvixVisionLib::VPreProcConvolver::convolve(patch, smoothed, kernel);
    patch = std::move(smoothed);
}

VArray VCascadedRegressionModelBase::inq_blended_prediction(const VRegressorList& regressors, const VArray& features,
                                                            const VArray& weights)
{
    if (regressors.empty() || !regressors.front())
        return VArray();
    VArray u = regressors.front()->predict_one(features);
    const int count = static_cast<int>(regressors.size());
    // With a single regressor or too few weights, the first prediction is returned unweighted.
    if (count < 2 || u.is_empty() || weights.inq_no_elements() < count)
        return u;
    // Weights are used as given and not rescaled after a skip: 0.6, 0.04 and 0.36 give 0.6 R[0] +
    // 0.36 R[2], a total weight of 0.96.
    u = u * weights(0);
    for (int j = 1; j < count; ++j) {
        // Written as a negated comparison so that a weight that is not a number is skipped too.
        if (!(weights(j) > min_blend_weight) || !regressors[static_cast<std::size_t>(j)])
            continue;
        const VArray other = regressors[static_cast<std::size_t>(j)]->predict_one(features);
        if (other.inq_no_elements() != u.inq_no_elements())
            continue;
        u = u + other * weights(j);
    }
    return u;
}

void VCascadedRegressionModelBase::run_stage(VCascadedRegressionResult& state, int stage,
                                             const VFeatureStatePtr& features_state) const
{
    VArray weights;
    const VRegressorList r = inq_regressors(state, static_cast<unsigned>(stage), weights);
    const auto extractor = inq_features(state, static_cast<unsigned>(stage));
    if (!extractor || r.empty())
        return;
    VArray x = extractor->compute_features(features_state, state.points, false);
    if (x.is_empty())
        return;
    // The shape rows go below the features and before the reduction, in the x, y order of
    // apply_update. stage_consistent counts the length in this same order, so the two must change
    // together; 49 points add 98 rows.
    if (append_shape) {
        VArray shape(2 * state.points.size(), 1);
        for (int i = 0; i < state.points.size(); ++i) {
            shape(2 * i) = state.points[i].x;
            shape(2 * i + 1) = state.points[i].y;
        }
        x.concat_below(shape);
    }
    if (const auto d = inq_dim_red(state, static_cast<unsigned>(stage)))
        x = d->project(x);
    const VArray u = inq_blended_prediction(r, x, weights);
    // An empty prediction leaves the points where the previous stage put them.
    if (!u.is_empty())
        apply_update(state, u, static_cast<unsigned>(stage));
}

VArray VCascadedRegressionModelBase::inq_initialiser_point_mask()
{
    VArray mask = VArray::zeros_array(49, 1, 1);
    for (int index : anchor_indices)
        mask(index) = 1.0;
    return mask;
}

VPoint2DVec VCascadedRegressionModelBase::expand_initialiser_points(const VPoint2DVec& points)
{
    if (points.size() != inq_no_initialiser_points()) {
        report_diagnostic("VCascadedRegressionModelBase::expand_initialiser_points -- %d points instead of 10\n",
                          points.size());
        return VPoint2DVec();
    }
    // Slots outside the anchor table keep the value the list gives them at construction; input
    // point 1 goes to slot 6 and point 9 to slot 40.
    VPoint2DVec expanded(49);
    for (int k = 0; k < 10; ++k)
        expanded[anchor_indices[k]] = points[k];
    return expanded;
}

bool VCascadedRegressionModelBase::read_point_vector(VFile& file, VPoint2DVec& points)
{
    int count = 0;
    if (!read_count(file, count, point_bytes, "points"))
        return false;
    // Filled aside and moved over at the end, so a failed read leaves the caller's points
    // untouched.
    VPoint2DVec read(count);
    for (int i = 0; i < count; ++i) {
        if (!file.read(read[i]))
            return false;
        if (!std::isfinite(read[i].x) || !std::isfinite(read[i].y)) {
            report_diagnostic("VCascadedRegressionModelBase::read -- point %d is not finite\n", i);
            return false;
        }
    }
    points = std::move(read);
    return true;
}

bool VCascadedRegressionModelBase::read_dim_red_list(VFile& file, VDimRedList& list)
{
    // Unlike the point reader, the list readers clear their target first and keep the elements
    // read before a failure, so a false answer means the list is not to be used.
    list.clear();
    int count = 0;
    if (!read_count(file, count, min_element_bytes, "reductions"))
        return false;
    for (int i = 0; i < count; ++i) {
        auto d = std::make_shared<OrvixVisionLib::VDimRedPCA>();
        if (!d->Read(file))
            return false;
        list.push_back(std::move(d));
    }
    return true;
}

bool VCascadedRegressionModelBase::read_regressor_list(VFile& file, VRegressorList& list)
{
    list.clear();
    int count = 0;
    if (!read_count(file, count, min_element_bytes, "regressors"))
        return false;
    for (int i = 0; i < count; ++i) {
        auto r = std::make_shared<OrvixVisionLib::VRegressMultiLinearLeastSquares>();
        if (!r->read_binary(file))
            return false;
        list.push_back(std::move(r));
    }
    return true;
}

bool VCascadedRegressionModelBase::read_feature_list(VFile& file, VFeatureList& list)
{
    list.clear();
    int count = 0;
    if (!read_count(file, count, min_element_bytes, "feature extractors"))
        return false;
    for (int i = 0; i < count; ++i) {
        auto f = std::make_shared<VPoseIndexedFeaturesSIFT>();
        if (!f->read(file))
            return false;
        list.push_back(std::move(f));
    }
    return true;
}

bool VCascadedRegressionModelBase::read_settings(VFile& file)
{
    unsigned int side = 0;
    // The order of the reads is the file's order; swapping two would misread everything after
    // them. Values are stored unchecked, and settings_usable judges them later.
    if (!(file.read(rect_scale) && file.read(append_shape) && file.read(side) && file.read(use_smoothing)))
        return false;
    patch_size = side;
    return true;
}

bool VCascadedRegressionModelBase::settings_usable() const
{
    // The upper limit also bounds the memory of a patch, whose pixel count grows with the square
    // of the side.
    if (std::isfinite(rect_scale) && rect_scale > 0.0 && patch_size >= 4 && patch_size <= max_patch_size)
        return true;
    report_diagnostic("VCascadedRegressionModelBase::read -- patch size %u and rectangle scale %g are not usable\n",
                      patch_size, rect_scale);
    return false;
}

bool VCascadedRegressionModelBase::stage_consistent(const VPoseIndexedFeaturesBase* features,
                                                    const OrvixVisionLib::VDimRedBase* dim_red,
                                                    const VRegressorList& regressors, int n) const
{
    // The cast also gives null for a null extractor, so a missing part is refused along with one
    // of another kind.
    const auto* sift = dynamic_cast<const VPoseIndexedFeaturesSIFT*>(features);
    if (!sift || regressors.empty() || n < 1)
        return false;
    // Each point gives 128 feature values. For 10 points that is 1280, or 1300 with the shape
    // appended, and each regressor must then give 20 outputs.
    int length = n * 128;
    if (sift->feature_mask) {
        if (sift->feature_mask->inq_no_elements() != n * 128)
            return false;
        const auto* bytes = static_cast<const std::uint8_t*>(sift->feature_mask->inq_data());
        // Only the non-zero mask entries count towards the length the next part receives.
        length = static_cast<int>(std::count_if(bytes, bytes + n * 128, [](std::uint8_t b) { return b != 0; }));
    }
    if (append_shape)
        length += 2 * n;
    // A reduction without output dimensions leaves the expected length unchanged.
    if (dim_red && dim_red->no_out_dim > 0) {
        if (dim_red->no_in_dim != length)
            return false;
        length = dim_red->no_out_dim;
    }
    // Every regressor is checked, not just the first, because blended predictions are added value
    // by value. A null one fails the cast.
    for (const auto& r : regressors) {
        const auto* linear = dynamic_cast<const OrvixVisionLib::VRegressMultiLinearLeastSquares*>(r.get());
        if (!linear || linear->weights.inq_no_cols() != length ||
            static_cast<int>(linear->inq_no_outputs()) != 2 * n)
            return false;
    }
    return true;
}

} // namespace OrvixFaceLib
