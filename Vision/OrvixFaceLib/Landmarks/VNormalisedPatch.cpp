#include "Vision/OrvixFaceLib/Landmarks/VNormalisedPatch.h"

#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace OrvixFaceLib {

using OrvixVisionLib::VImage;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VTransform2DSim;

namespace {

// Every layer blurred by a Gaussian of the given sigma, its kernel size
// derived from sigma, the border replicated.
VImage blurred(const VImage& image, double sigma)
{
    VImage result(image);
    const std::vector<cv::Mat> from = image.inq_layer_mats();
    const std::vector<cv::Mat> to = result.inq_layer_mats();
    for (std::size_t l = 0; l < from.size(); ++l) {
        cv::Mat target = to[l];
        cv::GaussianBlur(from[l], target, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    }
    return result;
}

// The part of the image that the warp of r samples once blurred with sigma:
// r's bounding box grown by the blur's reach and the bilinear neighbours,
// clipped to the image. Blurring only that part gives the same patch as
// blurring the whole photograph. Its top-left pixel goes to origin.
VImage blurred_surroundings(const VImage& image, const VRect& r, double sigma, VPoint2D& origin)
{
    const VRect box = r.inq_bounding_rect();
    const double margin = std::ceil(4.0 * sigma) + 3.0;
    const double cols = image.inq_no_cols();
    const double rows = image.inq_no_rows();
    const auto clipped = [](double v, double limit) { return static_cast<int>(std::clamp(v, 0.0, limit)); };
    const int left = clipped(std::floor(box.inq_leftmost() - margin), cols);
    const int top = clipped(std::floor(box.inq_topmost() - margin), rows);
    const int right = clipped(std::ceil(box.inq_rightmost() + margin), cols);
    const int bottom = clipped(std::ceil(box.inq_bottommost() + margin), rows);
    origin = VPoint2D(left, top);
    if (right <= left || bottom <= top)
        return VImage();
    const int layers = image.inq_no_layers();
    VImage part(bottom - top, right - left, layers);
    for (int l = 0; l < layers; ++l)
        for (int y = top; y < bottom; ++y)
            std::copy_n(image.inq_ptr(y, left, l), right - left, part.inq_ptr(y - top, 0, l));
    return blurred(part, sigma);
}

} // namespace

VImage extract_normalised_patch(const VImage& image, const VRect& r, int len, double ratio)
{
    if (image.inq_no_elements() == 0) {
        OrvixVisionLib::report_diagnostic("extract_normalised_patch -- the image is empty\n");
        return VImage();
    }
    const bool finite = std::isfinite(r.width) && std::isfinite(r.height) && std::isfinite(r.angle) &&
                        std::isfinite(r.centre.x) && std::isfinite(r.centre.y);
    if (len < 1 || !(ratio > 0.0) || !(r.width > 0.0) || !(r.height > 0.0) || !finite) {
        OrvixVisionLib::report_diagnostic("extract_normalised_patch -- a %g x %g rectangle cannot give a %d x %d patch\n",
                                          r.width, r.height, len, len);
        return VImage();
    }
    const int layers = image.inq_no_layers();
    const double f = r.width / len;
    if (f >= 2.0) {
        const int d = 2 * len + 4;
        const VRect grown = r.inq_scaled_size(static_cast<double>(len + 2) / len);
        const VTransform2DSim to_square(grown, VRect(d, d));
        const VImage warped = to_square.apply(image, VRect(d, d));
        if (warped.inq_no_elements() == 0)
            return VImage();
        const VImage smooth = blurred(warped, 2.0 / ratio);
        VImage patch(len, len, layers);
        for (int l = 0; l < layers; ++l)
            for (int j = 0; j < len; ++j)
                for (int k = 0; k < len; ++k)
                    *patch.inq_ptr(j, k, l) = smooth.inq(2 * j + 2, 2 * k + 2, l);
        return patch;
    }
    VPoint2D origin;
    const VImage part = blurred_surroundings(image, r, f / ratio, origin);
    if (part.inq_no_elements() == 0)
        return VImage::zeros_image(len, len, layers);
    // Part coordinates are image coordinates less the origin.
    const VTransform2DSim to_square = VTransform2DSim(r, VRect(len, len)) * VTransform2DSim(origin);
    return to_square.apply(part, VRect(len, len));
}

} // namespace OrvixFaceLib
