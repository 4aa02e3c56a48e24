/*
 * Derives everything the regions need from the curves' distance maps: training weights first, then
 * masks from the weights, and band masks beside them, while features holds the image in the chosen
 * colour space. Derived classes supply the region models, which are trained on features under the
 * region masks and write log-likelihoods inside the bands. Boundary costs read those stored
 * log-likelihood maps and do not refresh them, so the order is build, train, compute, then query.
 * Moving a curve sends its two neighbouring regions back to the training step.
 */
#include "Vision/OrvixVisionLib/Colour/VContourColorModelBase.h"

#include "Vision/OrvixVisionLib/Colour/VColorSpaceLDA.h"
#include "Vision/OrvixVisionLib/Colour/VColourConvert.h"
#include "Vision/OrvixVisionLib/Features/VGradientMagnitude.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Utility/Core/ZParallelFailure.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

// 1 where either mask is positive, else 0.
VArray mask_union(const VArray& a, const VArray& b)
{
    VArray u(a);
    for (int i = 0; i < u.inq_no_elements(); ++i)
        u(i) = a(i) > 0.0 || b(i) > 0.0 ? 1.0 : 0.0;
    return u;
}

VArray distance_map(const VContour& curve, const VArrayBase& image)
{
    return curve.inq_column_offsets(image.inq_no_cols(), image.inq_no_rows());
}

} // namespace

VContourColorModelBase::~VContourColorModelBase() = default;

VContourColorModelBase::VContourColorModelBase(const std::vector<VImage>& images, const std::vector<VContour>& curves,
                                               const double& band_width_in, int colour_space)
    : band_width(band_width_in)
{
    if (images.size() != curves.size())
        report_diagnostic("VContourColorModelBase::VContourColorModelBase -- %d images for %d curves: only the "
                          "images with a curve are used\n",
                          static_cast<int>(images.size()), static_cast<int>(curves.size()));
    const std::size_t count = std::min(images.size(), curves.size());
    VArray strip;
    VArray map;
    for (std::size_t i = 0; i < count; ++i) {
        const VImage& im = images[i];
        // Joining side by side needs equal rows and layers, but widths may differ. Image 0 is the
        // reference and always stays in.
        if (i > 0 && (im.inq_no_rows() != images[0].inq_no_rows() || im.inq_no_layers() != images[0].inq_no_layers())) {
            report_diagnostic("VContourColorModelBase::VContourColorModelBase -- image %d does not match the rows "
                              "and layers of the first image and is left out\n",
                              static_cast<int>(i));
            continue;
        }
        strip = strip.is_empty() ? VArray(im) : strip.inq_concat_right(VArray(im));
        // A curve is given in its own image's columns, so each map is made per image and joined in
        // the same order as the pixels. With images 100 and 60 columns wide, column 100 of the
        // joined map belongs to column 0 of the second image.
        map = map.is_empty() ? distance_map(curves[i], im) : map.inq_concat_right(distance_map(curves[i], im));
    }
    image = VImage(strip);
    build_regions(map.is_empty() ? std::vector<VArray>() : std::vector<VArray> {map}, colour_space);
}

VContourColorModelBase::VContourColorModelBase(const VArrayBase& image_in, const VContour& curve_a,
                                               const VContour& curve_b, const double& band_width_in,
                                               int colour_space)
    : band_width(band_width_in), image(image_in)
{
    build_regions({distance_map(curve_a, image_in), distance_map(curve_b, image_in)}, colour_space);
}

VContourColorModelBase::VContourColorModelBase(const VArrayBase& image_in, const VContour& curve,
                                               const double& band_width_in, int colour_space)
    : band_width(band_width_in), image(image_in)
{
    build_regions({distance_map(curve, image_in)}, colour_space);
    // The narrow band -10 B < D < 10 B for both regions.
    const VArray& d = distance_maps[0];
    VArray narrow(d);
    for (int i = 0; i < narrow.inq_no_elements(); ++i)
        narrow(i) = d(i) < 10.0 * band_width && d(i) > -10.0 * band_width ? 1.0 : 0.0;
    // Replaces the bands build_regions has just made, so it must follow that call. With B = 5 this
    // band reaches distances below 50, where the general form stops at 20.
    band_masks = {narrow, narrow};
}

VContourColorModelBase::VContourColorModelBase(const VArrayBase& image_in, const VContourVec& curves,
                                               const double& band_width_in, int colour_space)
    : band_width(band_width_in), image(image_in)
{
    if (curves.empty())
        report_diagnostic("VContourColorModelBase::VContourColorModelBase -- no curves: the model has no regions\n");
    std::vector<VArray> maps;
    for (int k = 0; k < curves.size(); ++k)
        maps.push_back(distance_map(curves[k], image_in));
    build_regions(maps, colour_space);
}

VContourColorModelBase::VContourColorModelBase(const VContourColorModelBase& other) = default;

VContourColorModelBase& VContourColorModelBase::operator=(const VContourColorModelBase& other) = default;

// Turns n maps into n + 1 regions: the first map seen from above, the last from below, and each
// neighbouring pair from between; two maps give above, between, below. Maps must come in order
// from the top curve down, since a between region is empty wherever its upper curve is not above
// its lower one. The image must be set before the call, because features is filled from it.
void VContourColorModelBase::build_regions(const std::vector<VArray>& maps, int colour_space)
{
    distance_maps = maps;
    const std::size_t n = maps.size();
    log_likelihoods.clear();
    band_masks.clear();
    region_weights.clear();
    if (n > 0) {
        for (std::size_t k = 0; k <= n; ++k) {
            if (k == 0) {
                region_weights.push_back(inq_weights_above(maps[0]));
                band_masks.push_back(inq_band(maps[0]));
            } else if (k == n) {
                region_weights.push_back(inq_weights_below(maps[n - 1]));
                band_masks.push_back(inq_band(maps[n - 1]));
            } else {
                region_weights.push_back(inq_weights_between(maps[k - 1], maps[k]));
                band_masks.push_back(mask_union(inq_band(maps[k - 1]), inq_band(maps[k])));
            }
            log_likelihoods.push_back(VArray::zeros_array(maps[0]));
        }
    }
    update_region_masks();
    // Nothing can be trained yet: the region models belong to the derived class, whose constructor
    // body runs after this one. All flags therefore start at 0.
    trained.assign(region_weights.size(), 0);
    set_color_space(colour_space);
    min_training_pixels = 80;
}

namespace {

// The ramp of the training weights: 1 from the band width on, exp(2 (t - B) / B) below it.
double ramp(double t, double b)
{
    // Both branches give 1 at t = B, so there is no step. With B = 10, t = 5 gives exp(-1) = 0.37.
    // Callers pass t > 0, which keeps the result above exp(-2) = 0.135, so inner pixels stay in
    // the mask; for B = 0 the first branch avoids the division.
    return t >= b ? 1.0 : std::exp((t - b) * 2.0 / b);
}

} // namespace

VArray VContourColorModelBase::inq_weights_above(const VArray& d) const
{
    VArray w(d);
    for (int i = 0; i < w.inq_no_elements(); ++i)
        w(i) = d(i) <= 0.0 ? 0.0 : ramp(d(i), band_width);
    return w;
}

VArray VContourColorModelBase::inq_weights_below(const VArray& d) const
{
    VArray w(d);
    for (int i = 0; i < w.inq_no_elements(); ++i)
        w(i) = d(i) >= 0.0 ? 0.0 : ramp(-d(i), band_width);
    return w;
}

VArray VContourColorModelBase::inq_weights_between(const VArray& upper, const VArray& lower) const
{
    VArray w(upper);
    // The nearer curve decides the weight. With B = 10, upper = -4 and lower = 12, t is 4 and the
    // weight exp(-1.2) = 0.30. Where the curves touch or cross, no pixel passes both tests and the
    // region is empty.
    for (int i = 0; i < w.inq_no_elements(); ++i)
        w(i) = upper(i) >= 0.0 || lower(i) <= 0.0 ? 0.0 : ramp(std::min(-upper(i), lower(i)), band_width);
    return w;
}

VArray VContourColorModelBase::inq_band(const VArray& d) const
{
    // The cast drops the fraction first: B = 3 gives 12 and so the minimum of 20, B = 7.3 gives
    // 29. Both limits are exclusive.
    const double half_width = std::max(20, static_cast<int>(4.0 * band_width));
    VArray band(d);
    for (int i = 0; i < band.inq_no_elements(); ++i)
        band(i) = d(i) > -half_width && d(i) < half_width ? 1.0 : 0.0;
    return band;
}

void VContourColorModelBase::update_region_masks()
{
    region_masks.clear();
    for (const VArray& w : region_weights) {
        VArray mask(w);
        for (int i = 0; i < mask.inq_no_elements(); ++i)
            mask(i) = w(i) > 0.0 ? 1.0 : 0.0;
        region_masks.push_back(mask);
    }
}

void VContourColorModelBase::set_color_space(int code)
{
    // For an image without three layers the code has no effect; for one with three, a code outside
    // 0 ... 30 leaves features empty. Training flags are not reset, so models fitted to the former
    // features need training again.
    if (image.is_three_layer())
        features = VArray(VColourConvert::convert(image, code));
    else
        features = VArray(image);
}

bool VContourColorModelBase::check_region(int region, const char* method) const
{
    // As unsigned, a negative index becomes a very large number, so one comparison rejects both
    // ends of the range.
    if (static_cast<unsigned>(region) >= static_cast<unsigned>(inq_no_regions())) {
        report_diagnostic("VContourColorModelBase::%s -- index out of range\n", method);
        return false;
    }
    return true;
}

void VContourColorModelBase::gather_pixel(int y, int x, VArray& sample) const
{
    const int d = features.inq_no_layers();
    for (int l = 0; l < d; ++l)
        sample(l) = features(y, x, l);
}

void VContourColorModelBase::compute_all_log_likelihoods()
{
    const int n = inq_no_regions();
    // An exception must not leave an OpenMP loop body, so each iteration runs through failure and
    // an error is raised only after the loop.
    ZParallelFailure failure;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i)
        failure.run([&] {
            // Iteration i may write only region i's map, model and flag. This must also hold when
            // an untrained region is trained during the call.
            compute_log_likelihood(i, band_masks[static_cast<std::size_t>(i)], log_likelihoods[static_cast<std::size_t>(i)]);
        });
    failure.rethrow_if_failed();
}

void VContourColorModelBase::compute_pair_log_likelihoods(int k)
{
    if (!check_region(k, "compute_pair_log_likelihoods") || !check_region(k + 1, "compute_pair_log_likelihoods"))
        return;
    ZParallelFailure failure;
#pragma omp parallel for schedule(static)
    for (int i = k; i <= k + 1; ++i)
        failure.run([&] {
            compute_log_likelihood(i, band_masks[static_cast<std::size_t>(i)], log_likelihoods[static_cast<std::size_t>(i)]);
        });
    failure.rethrow_if_failed();
}

void VContourColorModelBase::train_all_region_models()
{
    const int n = inq_no_regions();
    ZParallelFailure failure;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i)
        failure.run([&] {
            train_region_model(i);
        });
    failure.rethrow_if_failed();
}

// Works on the log-likelihoods as last computed, so compute_all_log_likelihoods or
// compute_pair_log_likelihoods has to run first, and again after retraining or moving a curve.
VArray VContourColorModelBase::inq_boundary_costs(int upper, int lower, bool weighted) const
{
    const int rows = features.inq_no_rows(), cols = features.inq_no_cols();
    if (!check_region(upper, "inq_boundary_costs") || !check_region(lower, "inq_boundary_costs"))
        return VArray(rows, cols);
    const std::size_t a = static_cast<std::size_t>(upper), b = static_cast<std::size_t>(lower);
    if (!trained[a] || !trained[b])
        return VArray(rows, cols);
    const VArray& la = log_likelihoods[a];
    const VArray& lb = log_likelihoods[b];
    // v is 1 where the two bands overlap and 0 elsewhere. It wipes the difference at pixels where
    // at least one map has no computed value.
    const VArray v = band_masks[a].inq_pointwise_product(band_masks[b]);
    const VArray dd = (la - lb).inq_pointwise_product(v);
    VArray orientation;
    const VArray g = compute_gradient_magnitude_orientation(dd, orientation, false);
    // The masked difference drops to 0 where the bands end: the gradient there
    // is the mask's own edge, not a change of colour. Only pixels whose
    // neighbours all lie in both bands keep their gradient.
    const int rows_v = v.inq_no_rows(), cols_v = v.inq_no_cols();
    VArray inner(rows_v, cols_v);
    for (int y = 0; y < rows_v; ++y)
        for (int x = 0; x < cols_v; ++x) {
            bool all = true;
            for (int dy = -1; dy <= 1 && all; ++dy)
                for (int dx = -1; dx <= 1 && all; ++dx) {
                    // Clamping repeats the border pixel, so pixels at the image edge are judged by
                    // the neighbours they have and are not excluded.
                    const int yy = std::clamp(y + dy, 0, rows_v - 1), xx = std::clamp(x + dx, 0, cols_v - 1);
                    all = v(yy, xx) > 0.0;
                }
            inner(y, x) = all ? 1.0 : 0.0;
        }
    VArray c = g.inq_pointwise_product(inner).inq_abs();
    // The factor e^la + e^lb strengthens the gradient where the colour is likely under either
    // model and damps it for colours foreign to both.
    if (weighted)
        c = (c * 100000.0).inq_pointwise_product(la.inq_exp() + lb.inq_exp());
    else
        c *= 10.0;
    const double top = c.inq_max();
    double* p = c.inq_data_ptr();
    // Turns strength into cost: gradients 0, 30 and 80 become 80, 50 and 0, so a lowest-cost path
    // favours the strongest change.
    for (int i = 0; i < c.inq_no_elements(); ++i)
        p[i] = top - p[i];
    return c;
}

double VContourColorModelBase::inq_region_contrast(int region)
{
    if (!check_region(region, "inq_region_contrast"))
        return 0.0;
    const int n = inq_no_regions();
    const VArray mask = region_masks[static_cast<std::size_t>(region)];
    const int rows = features.inq_no_rows(), cols = features.inq_no_cols();
    // Results go to local maps because the whole region mask is scored here, while the stored
    // log-likelihoods cover only the bands.
    VArray a(rows, cols), b(rows, cols), c(rows, cols);
    if (region > 0) {
        compute_log_likelihood(region - 1, mask, a);
        if (region < n - 1) {
            compute_log_likelihood(region + 1, mask, b);
            a.pointwise_maximum(b);
        }
    } else if (n > 1) {
        compute_log_likelihood(1, mask, a);
    }
    compute_log_likelihood(region, mask, c);
    const VArray& w = region_weights[static_cast<std::size_t>(region)];
    const double s = w.inq_sum();
    if (s == 0.0)
        return 0.0;
    // A weighted mean: differences 4 at weight 1 and -2 at weight 0.5 give (4 - 1) / 1.5 = 2.
    // Negative means a neighbour's model fits better.
    return (c - a).inq_pointwise_product(w).inq_sum() / s;
}

bool VContourColorModelBase::learn_discriminative_color_space(const VArray& group_a, const VArray& group_b)
{
    const int rows = image.inq_no_rows(), cols = image.inq_no_cols();
    // Pixels start at 2; subtracting 2 or 1 times a region mask gives 0 for group a and 1 for
    // group b, and the rest keep 2. A region may be listed only once: in both groups it would end
    // at 2 - 2 - 1 = -1.
    VArray labels = VArray::ones_array(rows, cols, 1) * 2.0;
    for (int i = 0; i < group_a.inq_no_elements(); ++i) {
        const int r = static_cast<int>(group_a(i));
        if (!check_region(r, "learn_discriminative_color_space"))
            return false;
        labels.add_scaled(region_masks[static_cast<std::size_t>(r)], -2.0);
    }
    for (int i = 0; i < group_b.inq_no_elements(); ++i) {
        const int r = static_cast<int>(group_b(i));
        if (!check_region(r, "learn_discriminative_color_space"))
            return false;
        labels.add_scaled(region_masks[static_cast<std::size_t>(r)], -1.0);
    }
    VColorSpaceLDA projector;
    const VArray pixels(image);
    if (!projector.train(pixels, labels))
        return false;
    const VArray projected = projector.project_image(pixels);
    if (projected.inq_no_rows() != 2 || projected.inq_no_cols() != rows * cols)
        return false;
    VArray projected_features(rows, cols, 2);
    for (int l = 0; l < 2; ++l)
        for (int p = 0; p < rows * cols; ++p)
            projected_features(p / cols, p % cols, l) = projected(l, p);
    // The first change to the model, placed after all checks so that each early return leaves it
    // as it was. features now has two layers, so region models must be trained again before they
    // score pixels.
    features = std::move(projected_features);
    return true;
}

void VContourColorModelBase::merge_regions(int i, int j)
{
    if (!check_region(i, "merge_regions") || !check_region(j, "merge_regions"))
        return;
    // Summed before either entry is overwritten, so both regions get the same map. The region
    // count, bands and training flags stay as they are.
    VArray w = region_weights[static_cast<std::size_t>(i)] + region_weights[static_cast<std::size_t>(j)];
    double* p = w.inq_data_ptr();
    // Weights overlap when a region was merged before: 1 + 1 is cut back to 1.
    for (int k = 0; k < w.inq_no_elements(); ++k)
        p[k] = std::min(p[k], 1.0);
    VArray mask(w);
    for (int k = 0; k < mask.inq_no_elements(); ++k)
        mask(k) = w(k) > 0.0 ? 1.0 : 0.0;
    for (int r : {i, j}) {
        region_weights[static_cast<std::size_t>(r)] = w;
        region_masks[static_cast<std::size_t>(r)] = mask;
    }
}

void VContourColorModelBase::set_curve(int k, const VContour& curve)
{
    const int curves = static_cast<int>(distance_maps.size());
    if (static_cast<unsigned>(k) >= static_cast<unsigned>(curves)) {
        report_diagnostic("VContourColorModelBase::set_curve -- index out of range\n");
        return;
    }
    const auto K = static_cast<std::size_t>(k);
    // Must come first: d refers to this same vector, and the weights below have to see the new
    // curve.
    distance_maps[K] = distance_map(curve, image);
    const std::vector<VArray>& d = distance_maps;
    if (k == 0) {
        region_weights[K] = inq_weights_above(d[0]);
        band_masks[K] = inq_band(d[0]);
    } else {
        region_weights[K] = inq_weights_between(d[K - 1], d[K]);
        band_masks[K] = mask_union(inq_band(d[K - 1]), inq_band(d[K]));
    }
    if (k == curves - 1) {
        region_weights[K + 1] = inq_weights_below(d[K]);
        band_masks[K + 1] = inq_band(d[K]);
    } else {
        region_weights[K + 1] = inq_weights_between(d[K], d[K + 1]);
        band_masks[K + 1] = mask_union(inq_band(d[K]), inq_band(d[K + 1]));
    }
    for (std::size_t r : {K, K + 1}) {
        VArray mask(region_weights[r]);
        for (int i = 0; i < mask.inq_no_elements(); ++i)
            mask(i) = region_weights[r](i) > 0.0 ? 1.0 : 0.0;
        region_masks[r] = std::move(mask);
        // The old model no longer fits the region's pixels. The stored log-likelihoods keep their
        // former values until computed again.
        trained[r] = 0;
    }
}

VArray VContourColorModelBase::inq_region_samples(int region) const
{
    if (!check_region(region, "inq_region_samples"))
        return VArray();
    // The mask is 0 or 1, so pixels on the weight ramp count as fully as inner ones.
    return features.inq_masked_pixels(region_masks[static_cast<std::size_t>(region)]);
}

VArray VContourColorModelBase::inq_region_mask(int region) const
{
    if (!check_region(region, "inq_region_mask"))
        return VArray();
    return region_masks[static_cast<std::size_t>(region)];
}

} // namespace OrvixVisionLib
