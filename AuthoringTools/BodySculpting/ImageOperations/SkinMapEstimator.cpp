/*
 * Learns a person's skin colour from the pixels of the face rectangle and turns it into an 8-bit
 * skin map; separately, paints a map of which curve set covers each pixel. For the skin map,
 * blurred pixels become colour features, a Gaussian is fitted to the inner face, and its density,
 * smoothed along the photograph and confined to the body, weights a second fit whose density
 * becomes the result. The part map is drawn on a coarse grid as bone ranks, which become curve-set
 * indices only at the end. The installed skin-map function is kept between calls behind a mutex.
 */
#include "AuthoringTools/BodySculpting/ImageOperations/SkinMapEstimator.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/ImageOperations/CrossSmartBlurInternal.h"
#include "AuthoringTools/BodySculpting/ImageOperations/PixelMapBlur.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/Segmentation/VDistanceTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <utility>

namespace BodySculpting {

using OrvixVisionLib::VArray;
using OrvixVisionLib::VArrayF;
using OrvixVisionLib::VContour;
using OrvixVisionLib::VContourVec;
using OrvixVisionLib::VDistanceTransform;
using OrvixVisionLib::VImage;
using OrvixVisionLib::VProbModelMVarGauss;
using OrvixVisionLib::VRect;

namespace {

// The fitted Gaussian cannot be evaluated: no spread at all, or an inverse that
// is not finite.
bool degenerate(const VProbModelMVarGauss& gaussian)
{
    const VArray& covariance = gaussian.inq_covariance();
    const VArray& inverse = gaussian.inq_inverse_covariance();
    if (covariance.is_empty() || inverse.is_empty())
        return true;
    double spread = 0.0;
    for (int i = 0; i < covariance.inq_no_elements(); ++i)
        spread += std::abs(covariance(i));
    // Negated so that a NaN spread also counts as degenerate; spread < 1e-5 would let it through.
    if (!(spread >= 1e-5))
        return true;
    // A covariance can pass the spread test and still be singular, for example when the features
    // lie on a line, so the inverse is tested as well.
    for (int i = 0; i < inverse.inq_no_elements(); ++i)
        if (!std::isfinite(inverse(i)))
            return true;
    return false;
}

// The first layer of the image, one value per pixel, as a 1 x N feature array.
VArray first_layer_features(const VImage& image)
{
    const int n = image.inq_no_rows() * image.inq_no_cols();
    VArray features(1, n);
    const unsigned char* data = image.inq_data_ptr();
    // Layers are stored one after another, so the first n bytes are layer 0 in row order.
    for (int i = 0; i < n; ++i)
        features(i) = data[i];
    return features;
}

// 1 x N weights: 1 where the mask is non-zero.
VArray mask_weights(const VImage& mask)
{
    const int n = mask.inq_no_rows() * mask.inq_no_cols();
    VArray weights(1, n);
    const unsigned char* data = mask.inq_data_ptr();
    // Weights are 0 or 1 whatever value the mask was filled with, so each sampled pixel counts the
    // same.
    for (int i = 0; i < n; ++i)
        weights(i) = data[i] != 0 ? 1.0 : 0.0;
    return weights;
}

// The Gaussian of the mask pixels, falling back on the first layer of the image
// when the features give no usable spread; features becomes what was fitted.
VProbModelMVarGauss fit_with_fallback(VArray& features, const VArray& weights, const VImage& image)
{
    VProbModelMVarGauss gaussian = SkinMapEstimator::fit_skin_gaussian(features, weights);
    if (degenerate(gaussian)) {
        // A grey photograph stored in 3 layers has the features (1/3, 1/3) wherever it is not
        // black and so hardly any spread, while its brightness may still vary. The caller's
        // features are replaced along with the Gaussian because density_image and the later refit
        // need both to have the same dimension.
        features = first_layer_features(image);
        gaussian = SkinMapEstimator::fit_skin_gaussian(features, weights);
    }
    return gaussian;
}

} // namespace

// Dividing by the sum removes brightness and keeps the proportions: (100, 60, 40) and (50, 30, 20)
// both give (0.5, 0.3). The third share is left out because it is 1 minus the other two and would
// make the covariance singular.
VArray SkinMapEstimator::skin_features(const VImage& image)
{
    const int layers = image.inq_no_layers();
    if (image.is_empty() || (layers != 1 && layers != 3))
        return VArray();
    const int n = image.inq_no_rows() * image.inq_no_cols();
    const unsigned char* data = image.inq_data_ptr();
    if (layers == 1)
        return first_layer_features(image);
    VArray features(2, n);
    double* out = features.inq_data_ptr();
    for (int i = 0; i < n; ++i) {
        const double a = data[i];
        const double b = data[i + n];
        const double sum = a + b + data[i + 2 * n];
        // Column i of a 2 x N array: element (row, i) at i + row x N.
        out[i] = sum > 0.0 ? a / sum : 0.0;
        out[i + n] = sum > 0.0 ? b / sum : 0.0;
    }
    return features;
}

// Works in two passes, since the covariance needs the finished mean; columns whose weight is zero,
// negative or NaN are skipped in both. Scaling all weights alike changes nothing, because both
// sums are divided by the total, so 0/1 masks and 0 .. 255 densities serve equally as weights.
// Element (k, i) is read at i + k x n. Sizes that do not match give the empty Gaussian.
VProbModelMVarGauss SkinMapEstimator::fit_skin_gaussian(const VArray& features, const VArray& weights)
{
    const int d = features.inq_no_rows();
    const int n = features.inq_no_cols();
    if (d == 0 || n == 0 || weights.inq_no_elements() != n)
        return VProbModelMVarGauss();
    double total = 0.0;
    std::vector<double> mean(static_cast<std::size_t>(d), 0.0);
    for (int i = 0; i < n; ++i) {
        const double w = weights(i);
        if (!(w > 0.0))
            continue;
        total += w;
        for (int k = 0; k < d; ++k)
            mean[std::size_t(k)] += w * features(i + k * n);
    }
    // Without a positive weight the division below would fill the mean with NaN.
    if (!(total > 0.0))
        return VProbModelMVarGauss();
    for (double& m : mean)
        m /= total;
    // With one feature row, values 10 and 20 and weights 1 and 3, the mean is 17.5 and the
    // variance (1 x 56.25 + 3 x 6.25) / 4 = 18.75.
    VArray covariance = VArray::zeros_array(d, d, 1);
    for (int i = 0; i < n; ++i) {
        const double w = weights(i);
        if (!(w > 0.0))
            continue;
        for (int a = 0; a < d; ++a) {
            const double da = features(i + a * n) - mean[std::size_t(a)];
            for (int b = 0; b < d; ++b)
                covariance(b + a * d) += w * da * (features(i + b * n) - mean[std::size_t(b)]);
        }
    }
    for (int i = 0; i < d * d; ++i)
        covariance(i) /= total;
    VProbModelMVarGauss gaussian;
    gaussian.set(VArray(mean.data(), d, 1), covariance);
    return gaussian;
}

VImage SkinMapEstimator::density_image(const VProbModelMVarGauss& gaussian, const VArray& features, int rows, int cols)
{
    VImage out = VImage::zeros_image(rows, cols, 1);
    const int n = rows * cols;
    if (n <= 0 || gaussian.inq_no_dims() == 0 || features.inq_no_cols() != n)
        return out;
    const VArray log_density = gaussian.inq_log_prob(features);
    if (log_density.inq_no_elements() != n)
        return out;
    std::vector<double> density(static_cast<std::size_t>(n));
    // The range is taken over finite densities only; a single infinite one would otherwise make
    // the scale 0 and flatten the whole map.
    double low = HUGE_VAL;
    double high = -HUGE_VAL;
    for (int i = 0; i < n; ++i) {
        const double p = std::exp(log_density(i));
        density[std::size_t(i)] = p;
        if (std::isfinite(p)) {
            low = std::min(low, p);
            high = std::max(high, p);
        }
    }
    // A density that does not vary (or has no finite value) carries no skin evidence.
    if (!(high > low) || !std::isfinite(high - low))
        return out;
    // Densities 2, 4 and 10 give a scale of 255 / 8 = 31.875 and become 0, 63 (63.75 truncated)
    // and 255. The result is relative to this image's own extremes, so values of two images are
    // not comparable.
    const double scale = 255.0 / (high - low);
    unsigned char* data = out.inq_data_ptr();
    for (int i = 0; i < n; ++i) {
        const double p = density[std::size_t(i)];
        data[i] = std::isfinite(p) ? static_cast<unsigned char>(std::clamp((p - low) * scale, 0.0, 255.0)) : 0;
    }
    return out;
}

VImage SkinMapEstimator::compute_skin_map_gaussian(const VImage& image, const BodyModel& model)
{
    const int rows = image.inq_no_rows();
    const int cols = image.inq_no_cols();
    if (image.is_empty() || !model.inq_face())
        return VImage::zeros_image(rows, cols, 1);
    const VRect face = model.inq_face()->inq_face_rect();
    // Three quarters of the face in each direction, with its centre and angle, which keeps the
    // rim, where hair or background can mix in, out of the colour samples.
    const VRect inner(face.centre, 0.75 * face.width, 0.75 * face.height, face.angle);
    const VImage sample_mask = inner.to_contour().inq_filled_image(rows, cols, 1);
    const VArray sample_weights = mask_weights(sample_mask);
    int samples = 0;
    for (int i = 0; i < sample_weights.inq_no_elements(); ++i)
        samples += sample_weights(i) > 0.0 ? 1 : 0;
    // Also catches a face that lies outside the image, since the mask is then empty.
    if (samples < 10)
        return VImage::zeros_image(rows, cols, 1);
    const int layers = image.inq_no_layers();
    if (layers != 1 && layers != 3) {
        OrvixVisionLib::report_diagnostic(
            "SkinMapEstimator::compute_skin_map_gaussian -- input image should have either 1 or 3 layers\n");
        return VImage();
    }
    // A quarter of the face height in whole pixels, so the map's reach follows the size of the
    // person: a face 90 high gives u = 22. It is the radius of both smart blurs, and 2u is the
    // margin allowed around the body.
    const double u = std::trunc(face.height * 0.05 * 5.0);
    const VImage blurred = blur_image(image, 1.0);
    VArray features = skin_features(blurred);
    // features may be swapped for the fallback here; both density images and the refit below must
    // use this same array.
    VProbModelMVarGauss gaussian = fit_with_fallback(features, sample_weights, blurred);
    const VImage first = density_image(gaussian, features, rows, cols);

    // Where skin may be: the inner face, the body's regions and the whole face.
    VImage region = sample_mask;
    const VContourVec body = model.inq_region_contours();
    for (int i = 0; i < body.size(); ++i)
        body[i].fill_image(region, 1);
    face.to_contour().fill_image(region, 1);

    // The guide is the photograph itself, not the blurred copy the features came from.
    VImage smoothed = cross_smart_blur(image, first, u);
    const int n = rows * cols;
    const unsigned char* inside = region.inq_data_ptr();
    unsigned char* s = smoothed.inq_data_ptr();
    // Cut after the smoothing, because a blur can carry values across the region's edge and those
    // pixels would then enter the refit.
    for (int i = 0; i < n; ++i)
        if (inside[i] == 0)
            s[i] = 0;

    // Refit to the likely skin, weighted by how likely it is.
    VArray weights(1, n);
    // Faint values of 10 and below are dropped entirely; many weakly similar pixels could
    // otherwise pull the mean away from the skin.
    for (int i = 0; i < n; ++i)
        weights(i) = s[i] > 10 ? double(s[i]) : 0.0;
    gaussian = fit_skin_gaussian(features, weights);
    // No likely skin left: nothing is skin.
    if (gaussian.inq_no_dims() == 0)
        return VImage::zeros_image(rows, cols, 1);
    // Every pixel is scored again, also outside the region, so skin that the body's contours just
    // miss can still appear; the distance test below limits how far.
    VImage second = density_image(gaussian, features, rows, cols);

    // Nothing further than 2u from where skin may be.
    VImage outside(rows, cols, 1);
    // The region is marked 0 and the rest 1, so the transform yields each outside pixel's distance
    // to the region. With u = 22, pixels more than 44 away are cleared.
    unsigned char* o = outside.inq_data_ptr();
    for (int i = 0; i < n; ++i)
        o[i] = inside[i] != 0 ? 0 : 1;
    VArrayF distance;
    VDistanceTransform::calculate_L2_distance_transform(distance, outside, 0, 5);
    unsigned char* q = second.inq_data_ptr();
    const float* dist = distance.inq_data_ptr();
    for (int i = 0; i < n; ++i)
        if (double(dist[i]) > 2.0 * u)
            q[i] = 0;

    // The face itself is not body skin.
    const int top = int(std::trunc(std::max(face.inq_topmost(), 0.0)));
    const int bottom = int(std::trunc(std::min(face.inq_bottommost(), double(rows))));
    const int left = int(std::trunc(std::max(face.inq_leftmost(), 0.0)));
    const int right = int(std::trunc(std::min(face.inq_rightmost(), double(cols))));
    for (int r = top; r < bottom; ++r)
        for (int c = left; c < right; ++c)
            q[c + r * cols] = 0;
    return cross_smart_blur(image, second, u);
}

// Wraps the blur operation for VImage: both images are converted to pixel maps, run through it
// once over their whole area, and the output is converted back. The sizes must agree because one
// rectangle is used for both inputs.
VImage SkinMapEstimator::cross_smart_blur(const VImage& guide, const VImage& target, double radius)
{
    if (target.is_empty()) {
        OrvixVisionLib::report_diagnostic("SkinMapEstimator::cross_smart_blur -- empty input image\n");
        return VImage();
    }
    if (guide.inq_no_rows() != target.inq_no_rows() || guide.inq_no_cols() != target.inq_no_cols()) {
        OrvixVisionLib::report_diagnostic("SkinMapEstimator::cross_smart_blur -- the guide and the target differ in size\n");
        return target;
    }
    const ZGeneralPixelMap guide_map = guide.convert_to_z_general_pixel_map(false, true);
    const ZGeneralPixelMap target_map = target.inq_layer(0).convert_to_z_general_pixel_map(false, true);
    // Copied only to get a map of the target's size and type; its pixels are cleared before the
    // blur writes them.
    ZGeneralPixelMap destination(target_map);
    destination.clear();
    CrossSmartBlurInternal8 operation(guide_map.is_grey() ? 1 : 3, 1);
    operation.set_radius(radius, 1.0);
    operation.set_threshold(0.2);
    // The order matches the constructor's channel counts: the guide with 1 or 3 channels first,
    // then the target with 1.
    const ZGeneralPixelMap* inputs[2] = {&guide_map, &target_map};
    const ZIntRect whole(0, 0, target_map.width, target_map.height);
    const ZIntRect rects[2] = {whole, whole};
    ZGeneralPixelMap* outputs[1] = {&destination};
    operation.process(inputs, rects, outputs, ZIntPoint(0, 0), nullptr, 0);
    return VImage(destination);
}

namespace {

// The sub-sampled label grid of a rectangle: cell (i, j) stands for the pixel
// (x0 + c j, y0 + c i).
struct LabelGrid
{
    // Distance in pixels between neighbouring samples, the same in x and y; at least 1, as it is
    // used as a divisor.
    int c = 1;
    int rows = 0;
    int cols = 0;
    int x0 = 0;
    int y0 = 0;
    // Stored row by row. 255 marks an empty cell, so the values written must stay below it.
    std::vector<unsigned char> cells;

    // Writes v into the cells of the scanned points inside the contour: v where
    // the cell is still empty, else the larger of the two.
    void fill(const VContour& contour, unsigned char v, bool parallel)
    {
        if (!contour.is_closed() || contour.size() < 3)
            return;
        const VRect box = contour.inq_bounding_rect();
        // Clipping the contour's box to the area the cells cover keeps every row and column index
        // computed below within the grid.
        const int x1 = x0 + c * cols;
        const int y1 = y0 + c * rows;
        const double top = std::max(double(y0), std::trunc(box.inq_topmost()));
        const double bottom = std::min(double(y1), std::trunc(box.inq_bottommost()));
        const double left = std::max(double(x0), std::trunc(box.inq_leftmost()));
        const double right = std::min(double(x1), std::trunc(box.inq_rightmost()));
        if (!(top < bottom) || !(left < right))
            return;
        const int first_row = int(top);
        // Rounded up so that a partial last step is still scanned: with c = 3, top 10 and bottom
        // 20 this gives 4 rows, at 10, 13, 16 and 19. Scanning starts at the contour's box, not at
        // a cell corner.
        const int steps = int((bottom - top + c - 1) / c);
        // Scanned rows are c apart, so each lands in its own row of cells.
#pragma omp parallel for schedule(dynamic) if (parallel)
        for (int s = 0; s < steps; ++s) {
            const int y = first_row + s * c;
            unsigned char* row = cells.data() + std::size_t((y - y0) / c) * std::size_t(cols);
            for (int x = int(left); x < right; x += c) {
                if (!contour.inq_is_inside(OrvixVisionLib::VPoint2D(x, y)))
                    continue;
                unsigned char& cell = row[(x - x0) / c];
                // Taking the larger value makes the result independent of the order in which
                // contours are filled.
                cell = cell == 255 ? v : std::max(v, cell);
            }
        }
    }
};

// The mutex guards both the function and the flag, which have to change together.
struct GaussianSkinMapSlot
{
    std::mutex mutex;
    SkinMapEstimator::GaussianSkinMap function;
    bool absence_reported = false;
};

GaussianSkinMapSlot& gaussian_skin_map_slot()
{
    // A local static is built on first use, and C++ makes that thread-safe, so the slot is ready
    // even for a call made during static initialisation.
    static GaussianSkinMapSlot slot{{}, &SkinMapEstimator::compute_skin_map_gaussian, false};
    return slot;
}

} // namespace

// Cells hold ranks while the contours are drawn, since overlaps are decided by comparing ranks; a
// curve-set index says nothing about priority.
VImage SkinMapEstimator::compute_part_label_map(const VRect& rect, const BodyModel& model)
{
    const double width = rect.width;
    const double height = rect.height;
    const int out_cols = int(std::trunc(width));
    const int out_rows = int(std::trunc(height));
    if (out_cols <= 0 || out_rows <= 0)
        return VImage();
    LabelGrid grid;
    // Finds the smallest whole step that leaves at most 100 cells per side: 640 x 480 gives c = 7,
    // hence 91 x 68 cells covering 637 x 476 pixels.
    while (width / grid.c > 100.0 || height / grid.c > 100.0)
        ++grid.c;
    grid.cols = int(std::trunc(width / grid.c));
    grid.rows = int(std::trunc(height / grid.c));
    grid.x0 = int(std::trunc(rect.inq_leftmost()));
    grid.y0 = int(std::trunc(rect.inq_topmost()));
    grid.cells.assign(std::size_t(grid.rows) * std::size_t(grid.cols), 255);

    // A bone's rank is its position in the priority list; later positions win.
    const std::vector<int32_t> priorities = model.inq_curve_priority_list();
    const Skeleton& skeleton = model.inq_skeleton();
    // Maps a bone's index to the curve set it was drawn for; a bone in several sets keeps the last
    // one.
    std::vector<int> part_of_bone(std::size_t(skeleton.inq_no_edges()), 255);
    const std::vector<BodyCurveSet*> sets = model.inq_curve_sets();
    for (std::size_t k = 0; k < sets.size(); ++k) {
        int smallest = -1;
        for (const SkeletonEdge* bone : sets[k]->collect_bones()) {
            const int j = bone ? skeleton.inq_edge_index(bone) : -1;
            const auto at = std::find(priorities.begin(), priorities.end(), j);
            // A bone must exist in the skeleton and have a rank below 255, the empty marker. A
            // bone that fails is skipped, and the rest of its set is still drawn.
            if (j < 0 || j >= int(part_of_bone.size()) || at == priorities.end() || at - priorities.begin() >= 255) {
                OrvixVisionLib::report_diagnostic(
                    "SkinMapEstimator::compute_part_label_map -- something very weird is going on\n");
                continue;
            }
            const int rank = int(at - priorities.begin());
            part_of_bone[std::size_t(j)] = int(k);
            smallest = smallest < 0 ? rank : std::min(smallest, rank);
            grid.fill(sets[k]->inq_bone_region(bone), static_cast<unsigned char>(rank), true);
        }
        // The set's whole region is drawn with the lowest rank among its bones, so it fills gaps
        // between them without covering its own bones or parts of higher rank. A set with no
        // usable bone draws nothing.
        if (smallest >= 0)
            grid.fill(sets[k]->inq_region(), static_cast<unsigned char>(smallest), false);
    }
    for (unsigned char& cell : grid.cells)
        if (cell != 255) {
            // Goes from rank to bone to curve set: with priorities {4, 2, 7}, rank 1 is bone 2 and
            // the cell gets part_of_bone[2]. Only ranks of checked bones were written, so both
            // lookups are in range.
            const int bone = priorities[cell];
            cell = static_cast<unsigned char>(part_of_bone[std::size_t(bone)]);
        }

    // Every pixel takes the label of the cell it was sampled in (labels are not
    // blended); the pixels past the last whole cell take the last cell's.
    VImage labels(out_rows, out_cols, 1);
    unsigned char* out = labels.inq_data_ptr();
    for (int r = 0; r < out_rows; ++r) {
        // With c = 7 and 68 rows of cells, pixel row 479 would fall in cell row 68 and is held at
        // 67.
        const int i = std::min(r / grid.c, grid.rows - 1);
        for (int col = 0; col < out_cols; ++col) {
            const int j = std::min(col / grid.c, grid.cols - 1);
            // A very thin rectangle can have no cells at all: 1000 x 5 gives c = 10 and 0 rows,
            // and every pixel is then labelled 255.
            out[col + std::size_t(r) * out_cols] =
                grid.rows > 0 && grid.cols > 0 ? grid.cells[std::size_t(i) * grid.cols + std::size_t(j)] : 255;
        }
    }
    return labels;
}

void SkinMapEstimator::install_gaussian_skin_map(GaussianSkinMap function)
{
    GaussianSkinMapSlot& slot = gaussian_skin_map_slot();
    const std::lock_guard<std::mutex> lock(slot.mutex);
    slot.function = std::move(function);
    slot.absence_reported = false;
}

SkinMapEstimator::GaussianSkinMap SkinMapEstimator::acquire_gaussian_skin_map()
{
    GaussianSkinMapSlot& slot = gaussian_skin_map_slot();
    const std::lock_guard<std::mutex> lock(slot.mutex);
    if (!slot.function && !slot.absence_reported) {
        OrvixVisionLib::report_diagnostic("SkinMapEstimator::compute_skin_map_gaussian -- the Gaussian skin estimate "
                                          "is not available; skin maps stay to be painted\n");
        slot.absence_reported = true;
    }
    // Returned as a copy made under the lock, so the caller runs it without holding the mutex and
    // a later installation does not disturb it.
    return slot.function;
}

} // namespace BodySculpting
