#include "AuthoringTools/BodySculpting/ImageOperations/SkinMapEstimator.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/ImageOperations/CrossSmartBlurInternal.h"
#include "AuthoringTools/BodySculpting/ImageOperations/PixelMapBlur.h"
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
    if (!(spread >= 1e-5))
        return true;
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
        features = first_layer_features(image);
        gaussian = SkinMapEstimator::fit_skin_gaussian(features, weights);
    }
    return gaussian;
}

} // namespace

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
    if (!(total > 0.0))
        return VProbModelMVarGauss();
    for (double& m : mean)
        m /= total;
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
    const VRect inner(face.centre, 0.75 * face.width, 0.75 * face.height, face.angle);
    const VImage sample_mask = inner.to_contour().inq_filled_image(rows, cols, 1);
    const VArray sample_weights = mask_weights(sample_mask);
    int samples = 0;
    for (int i = 0; i < sample_weights.inq_no_elements(); ++i)
        samples += sample_weights(i) > 0.0 ? 1 : 0;
    if (samples < 10)
        return VImage::zeros_image(rows, cols, 1);
    const int layers = image.inq_no_layers();
    if (layers != 1 && layers != 3) {
        OrvixVisionLib::report_diagnostic(
            "SkinMapEstimator::compute_skin_map_gaussian -- input image should have either 1 or 3 layers\n");
        return VImage();
    }
    const double u = std::trunc(face.height * 0.05 * 5.0);
    const VImage blurred = blur_image(image, 1.0);
    VArray features = skin_features(blurred);
    VProbModelMVarGauss gaussian = fit_with_fallback(features, sample_weights, blurred);
    const VImage first = density_image(gaussian, features, rows, cols);

    // Where skin may be: the inner face, the body's regions and the whole face.
    VImage region = sample_mask;
    const VContourVec body = model.inq_region_contours();
    for (int i = 0; i < body.size(); ++i)
        body[i].fill_image(region, 1);
    face.to_contour().fill_image(region, 1);

    VImage smoothed = cross_smart_blur(image, first, u);
    const int n = rows * cols;
    const unsigned char* inside = region.inq_data_ptr();
    unsigned char* s = smoothed.inq_data_ptr();
    for (int i = 0; i < n; ++i)
        if (inside[i] == 0)
            s[i] = 0;

    // Refit to the likely skin, weighted by how likely it is.
    VArray weights(1, n);
    for (int i = 0; i < n; ++i)
        weights(i) = s[i] > 10 ? double(s[i]) : 0.0;
    gaussian = fit_skin_gaussian(features, weights);
    // No likely skin left: nothing is skin.
    if (gaussian.inq_no_dims() == 0)
        return VImage::zeros_image(rows, cols, 1);
    VImage second = density_image(gaussian, features, rows, cols);

    // Nothing further than 2u from where skin may be.
    VImage outside(rows, cols, 1);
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
    ZGeneralPixelMap destination(target_map);
    destination.clear();
    CrossSmartBlurInternal8 operation(guide_map.is_grey() ? 1 : 3, 1);
    operation.set_radius(radius, 1.0);
    operation.set_threshold(0.2);
    const ZGeneralPixelMap* inputs[2] = {&guide_map, &target_map};
    const ZIntRect whole(0, 0, target_map.width, target_map.height);
    const ZIntRect rects[2] = {whole, whole};
    ZGeneralPixelMap* outputs[1] = {&destination};
    operation.process(inputs, rects, outputs, ZIntPoint(0, 0), nullptr, 0);
    return VImage(destination);
}

namespace {

struct GaussianSkinMapSlot
{
    std::mutex mutex;
    SkinMapEstimator::GaussianSkinMap function;
    bool absence_reported = false;
};

GaussianSkinMapSlot& gaussian_skin_map_slot()
{
    static GaussianSkinMapSlot slot{{}, &SkinMapEstimator::compute_skin_map_gaussian, false};
    return slot;
}

} // namespace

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
    return slot.function;
}

} // namespace BodySculpting
