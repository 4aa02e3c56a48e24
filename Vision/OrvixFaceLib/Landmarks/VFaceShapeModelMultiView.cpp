/*
 * Combines several linear shape models, one per view, by letting each answer on its own and then
 * weighting the answers. A query first turns the spread of the shape into a precision, then gets
 * each view's version of the shape, scores its squared distance from the input as a log weight,
 * and normalises the scores into probabilities. Filling and constraining return the weighted mean
 * of the views' shapes, while perturbing draws one view at random by those probabilities. Reading
 * replaces the views in one step after the checks have passed and hands them the alignment mode
 * stored here.
 */
#include "Vision/OrvixFaceLib/Landmarks/VFaceShapeModelMultiView.h"

#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Containers/VStringVector.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelCat.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <algorithm>
#include <cmath>

namespace OrvixFaceLib {

using OrvixVisionLib::report_diagnostic;
using OrvixVisionLib::VArray;
using OrvixVisionLib::VFile;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VProbModelCat;
using OrvixVisionLib::VStringVector;
using OrvixVisionLib::VTransform2DSim;

namespace {

// The smallest linear body: four empty array records and two int32s.
constexpr std::int64_t min_view_bytes = 4 * (4 + 5 * 4) + 2 * 4;

// Sum over views of weight times points; every point valid.
VPoint2DVec blend(const std::vector<VPoint2DVec>& shapes, const VArray& weights, int n)
{
    // The weights passed in sum to 1, so each blended point is a weighted mean of the views'
    // points: weights 0.75 and 0.25 on x values 4 and 8 give 5.
    VPoint2DVec result(n);
    for (int i = 0; i < n; ++i) {
        double x = 0.0, y = 0.0;
        for (std::size_t v = 0; v < shapes.size(); ++v) {
            // A shape of another length is passed over, which keeps the index i in range for the
            // shapes that are used.
            if (shapes[v].size() != n)
                continue;
            x += weights(static_cast<int>(v)) * shapes[v][i].x;
            y += weights(static_cast<int>(v)) * shapes[v][i].y;
        }
        result[i] = VPoint2D(x, y);
    }
    return result;
}

} // namespace

VFaceShapeModelMultiView::VFaceShapeModelMultiView(const VStringVector& file_names)
{
    bool ok = true;
    for (int i = 0; i < file_names.inq_size(); ++i) {
        // The view is added before the load and even after an earlier failure, so view i belongs
        // to file name i and the number of views equals the number of names.
        views.emplace_back();
        ok = ok && views.back().load(file_names(i));
    }
}

bool VFaceShapeModelMultiView::write(VFile& file) const
{
    // The count comes first because read needs it to size its vector. After the first failed write
    // the && stops further views from being written.
    bool ok = file.write(static_cast<int>(views.size()));
    for (const auto& view : views)
        ok = ok && view.write(file);
    return ok;
}

bool VFaceShapeModelMultiView::read(VFile& file)
{
    int count = 0;
    if (!file.read(count))
        return false;
    // The count comes from the file, so it is bounded before any memory is reserved for it.
    // Dividing the bytes left avoids a product that could overflow: min_view_bytes is 104, so 1000
    // bytes left allow at most 9 views. A count of 0 passes and gives a model without views.
    if (count < 0 || count > file.inq_bytes_left() / min_view_bytes) {
        report_diagnostic("VFaceShapeModelMultiView::read -- %d views cannot be stored in the rest of the file\n", count);
        return false;
    }
    // The views are read into a local vector so that an early return leaves the members untouched.
    std::vector<VFaceShapeModelLinear> read_views(static_cast<std::size_t>(count));
    for (auto& view : read_views)
        if (!view.read(file))
            return false;
    // Blending pairs points by index across views, and inq_no_points asks only the first view, so
    // the views must agree. With no views the loop body is not entered and front() is not called.
    for (const auto& view : read_views)
        if (view.inq_no_points() != read_views.front().inq_no_points()) {
            report_diagnostic("VFaceShapeModelMultiView::read -- the views have different numbers of points\n");
            return false;
        }
    views = std::move(read_views);
    // The views moved in are new objects that have not been told this model's mode, so it is
    // passed on again here.
    for (auto& view : views)
        view.set_alignment_mode(alignment_mode);
    return true;
}

void VFaceShapeModelMultiView::set_alignment_mode(int mode)
{
    // Keeping the mode here as well as in the views lets a later read apply it to the views it
    // brings in.
    alignment_mode = mode;
    for (auto& view : views)
        view.set_alignment_mode(mode);
}

// Scales the noise by the size of the shape, so that one noise level suits small and large faces.
// For valid points (0, 0) and (2, 2) the mean is (1, 1), sum is 4 and spread is sqrt(4 / 4) = 1,
// so noise 0.1 gives a precision of 100.
double VFaceShapeModelMultiView::inq_noise_precision(const VPoint2DVec& shape, double noise)
{
    double mx = 0.0, my = 0.0;
    int m = 0;
    for (int i = 0; i < shape.size(); ++i)
        if (shape[i].valid) {
            mx += shape[i].x;
            my += shape[i].y;
            ++m;
        }
    // With no valid point the precision is 0. The log weights then come out equal and the views
    // share the probability evenly.
    if (m == 0)
        return 0.0;
    mx /= m;
    my /= m;
    double sum = 0.0;
    for (int i = 0; i < shape.size(); ++i)
        if (shape[i].valid)
            sum += (shape[i].x - mx) * (shape[i].x - mx) + (shape[i].y - my) * (shape[i].y - my);
    const double spread = std::sqrt(sum / (2.0 * m));
    // If the valid points coincide, spread is 0 and the precision is infinite. The log weights are
    // then not finite, which probabilities_from_log_weights turns into an even split.
    return 1.0 / ((noise * spread) * (noise * spread));
}

// Point i fills rows 2i (x) and 2i + 1 (y) of a column as long as q needs. Validity is asked of q
// alone, and points of q past the end of c keep their zeros.
VArray VFaceShapeModelMultiView::inq_masked_difference(const VPoint2DVec& q, const VPoint2DVec& c)
{
    const int n = std::min(q.size(), c.size());
    VArray d = VArray::zeros_array(2 * q.size(), 1, 1);
    for (int i = 0; i < n; ++i)
        if (q[i].valid) {
            d(2 * i) = c[i].x - q[i].x;
            d(2 * i + 1) = c[i].y - q[i].y;
        }
    return d;
}

double VFaceShapeModelMultiView::inq_view_log_weight(const VPoint2DVec& q, const VPoint2DVec& c, double precision)
{
    const VArray d = inq_masked_difference(q, c);
    double sum = 0.0;
    for (int r = 0; r < d.inq_no_elements(); ++r)
        sum += d(r) * d(r);
    // This is the log of a Gaussian density without its normalising constant. The constant depends
    // on the precision and the number of coordinates, which are the same for all views of one
    // query, so it would cancel in the normalisation.
    return -0.5 * precision * sum;
}

VProbModelCat VFaceShapeModelMultiView::probabilities_from_log_weights(const std::vector<double>& log_weights)
{
    VProbModelCat result;
    if (log_weights.empty())
        return result;
    // Taking the largest log weight off first makes the best view's term exp(0) = 1. Log weights
    // -1000 and -1001 would both underflow to 0 if exponentiated directly; shifted they give 1 and
    // 0.368, hence about 0.731 and 0.269.
    const double top = *std::max_element(log_weights.begin(), log_weights.end());
    VArray p(static_cast<int>(log_weights.size()), 1);
    double sum = 0.0;
    for (std::size_t v = 0; v < log_weights.size(); ++v) {
        // A view whose weight is not a number gets none.
        const double w = std::isfinite(log_weights[v]) && std::isfinite(top) ? std::exp(log_weights[v] - top) : 0.0;
        p(static_cast<int>(v)) = w;
        sum += w;
    }
    for (int v = 0; v < p.inq_no_elements(); ++v)
        p(v) = sum > 0.0 ? p(v) / sum : 1.0 / p.inq_no_elements();
    result.set(p);
    return result;
}

VPoint2DVec VFaceShapeModelMultiView::fill_missing_points(const VPoint2DVec& shape, int no_modes) const
{
    // A shape that does not match the model comes back unchanged. The check also keeps an empty
    // model from reaching blend, which would have nothing to average.
    if (views.empty() || shape.size() != inq_no_points()) {
        report_diagnostic("VFaceShapeModelMultiView::fill_missing_points -- the shape has %d points, the model %d\n",
                          shape.size(), inq_no_points());
        return shape;
    }
    const double precision = inq_noise_precision(shape, noise_level);
    std::vector<VPoint2DVec> filled;
    std::vector<double> log_weights;
    for (const auto& view : views) {
        filled.push_back(view.fill_missing_points(shape, no_modes));
        VTransform2DSim pose;
        // The view is scored by its own reconstruction, not by the filled shape: pose and
        // parameters are fitted to the filled points and turned back into coordinates. Comparing
        // that with the original shape counts only the points that were given, since the missing
        // ones are masked.
        const VArray b = view.inq_parameters(filled.back(), pose, no_modes, nullptr, align_stored);
        const VArray rebuilt = view.inq_shape_array(pose, b);
        VPoint2DVec c(shape.size());
        for (int i = 0; i < c.size(); ++i)
            c[i] = VPoint2D(rebuilt(2 * i), rebuilt(2 * i + 1));
        log_weights.push_back(inq_view_log_weight(shape, c, precision));
    }
    return blend(filled, probabilities_from_log_weights(log_weights).inq_probabilities(), shape.size());
}

VPoint2DVec VFaceShapeModelMultiView::constrain_shape(const VPoint2DVec& shape, int no_modes, double limit) const
{
    if (views.empty() || shape.size() != inq_no_points()) {
        report_diagnostic("VFaceShapeModelMultiView::constrain_shape -- the shape has %d points, the model %d\n",
                          shape.size(), inq_no_points());
        return shape;
    }
    const double precision = inq_noise_precision(shape, noise_level);
    std::vector<VPoint2DVec> constrained;
    std::vector<double> log_weights;
    for (const auto& view : views) {
        // The constrained shape serves both as the view's answer and as its score: the less the
        // view had to move the given points, the more its answer counts.
        constrained.push_back(view.constrain_shape(shape, no_modes, limit));
        log_weights.push_back(inq_view_log_weight(shape, constrained.back(), precision));
    }
    return blend(constrained, probabilities_from_log_weights(log_weights).inq_probabilities(), shape.size());
}

// A larger noise lowers the precision and evens out the probabilities; a smaller one favours the
// best view more sharply. The limit is fixed at 2.0 here, so these weights can differ from those
// constrain_shape uses with another limit.
VProbModelCat VFaceShapeModelMultiView::inq_view_probabilities(const VPoint2DVec& shape, int no_modes,
                                                               double noise) const
{
    const double precision = inq_noise_precision(shape, noise);
    std::vector<double> log_weights;
    for (const auto& view : views)
        log_weights.push_back(inq_view_log_weight(shape, view.constrain_shape(shape, no_modes, 2.0), precision));
    return probabilities_from_log_weights(log_weights);
}

VProbModelCat VFaceShapeModelMultiView::inq_view_probabilities(const VPoint2DVec& shape, int no_modes) const
{
    return inq_view_probabilities(shape, no_modes, noise_level);
}

VProbModelCat VFaceShapeModelMultiView::inq_view_probabilities_from_means(const VPoint2DVec& shape) const
{
    const double precision = inq_noise_precision(shape, noise_level);
    std::vector<double> log_weights;
    for (const auto& view : views) {
        const VPoint2DVec mean = view.inq_mean_shape();
        if (mean.size() != shape.size()) {
            // Minus infinity gives this view probability 0 and still keeps one entry per view, so
            // the indices of the result match those of views. If no view fits, the shares are
            // even.
            log_weights.push_back(-HUGE_VAL);
            continue;
        }
        const VTransform2DSim align(shape, mean);
        const VPoint2DVec aligned = align * shape;
        VPoint2DVec masked(aligned);
        // The flags are taken from the input shape, so points missing there stay out of the score
        // whatever flags the transformed points carry.
        for (int i = 0; i < masked.size(); ++i)
            masked[i].valid = shape[i].valid;
        log_weights.push_back(inq_view_log_weight(masked, mean, precision));
    }
    return probabilities_from_log_weights(log_weights);
}

VPoint2DVec VFaceShapeModelMultiView::inq_perturbed_shape(const VPoint2DVec& shape, int no_modes, double shape_sd,
                                                          double translation_sd, double log_scale_sd,
                                                          double angle_sd) const
{
    if (views.empty()) {
        report_diagnostic("VFaceShapeModelMultiView::inq_perturbed_shape -- the model has no views\n");
        return shape;
    }
    const VArray p = inq_view_probabilities(shape, no_modes).inq_probabilities();
    const double u = OrvixVisionLib::random_unit();
    // The last view is the default because rounding can leave the running sum slightly below 1,
    // and u may then lie above it.
    int chosen = static_cast<int>(views.size()) - 1;
    double running = 0.0;
    for (int v = 0; v < p.inq_no_elements() && v < static_cast<int>(views.size()); ++v) {
        running += p(v);
        // The view is drawn by walking the cumulative sum. With probabilities 0.2, 0.5 and 0.3 and
        // u = 0.6, the sum passes 0.2 and then 0.7, so view 1 is chosen.
        if (u < running) {
            chosen = v;
            break;
        }
    }
    return views[static_cast<std::size_t>(chosen)].inq_perturbed_shape(shape, no_modes, shape_sd, translation_sd,
                                                                      log_scale_sd, angle_sd);
}

} // namespace OrvixFaceLib
