#pragma once

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <utility>
#include <vector>

namespace OrvixFaceLib {

struct PixelFeatureParams {
    double blue_weight = 0;
    double red_weight = 0;
    double low_tail = 0;
    double high_tail = 0;
    double blur_sigma = 0;
    double scale_sigma = 0;
    int32_t spacing = 1;
    int32_t radius = 1;
    int32_t rings = 1;
};

// Everything a pixel-comparison tree needs to read a feature in two table reads: a
// stretched, blurred colour copy, padded grey levels at growing blur (one per ring),
// an optional padded auxiliary map, and byte offsets of every pair of disc points at
// every ring, each followed by its horizontally mirrored twin.
class PixelFeatureImage
{
public:
    // `rect` drives the contrast stretch; a zero-area rectangle becomes the whole image
    // (in the caller's variable too). `aux` is an 8-bit map of the image's size or empty.
    PixelFeatureImage(const cv::Mat& image, bool swap_red_blue, const PixelFeatureParams& params, cv::Rect& rect,
                      const cv::Mat& aux);

    // A view of level k of the grey stack (or the auxiliary stack), with its margin or
    // just the interior.
    cv::Mat level_view(const cv::Mat& stack, int level, bool with_margin) const;

    // Feature k of pixel (x, y): pair differences + 127, auxiliary pixels, colour minus
    // grey + 127 per channel, the grey pixel, then the extra bytes. `twin` 1 reads the
    // mirrored tables.
    uint8_t feature_value(int x, int y, int k, const std::vector<uint8_t>& extra, int twin) const;
    // P + S + 4: the first index of the extra bytes.
    int inq_feature_count() const { return pair_count() + single_count() + 4; }
    int pair_count() const { return static_cast<int>(pair_offsets.size() / 2); }
    int single_count() const { return static_cast<int>(single_offsets.size() / 2); }

    int32_t margin = 0;
    int32_t origin_offset = -1;
    cv::Mat colour;
    cv::Mat alpha;
    cv::Mat grey_stack;
    cv::Mat aux_stack;
    std::vector<std::pair<int32_t, int32_t>> pair_offsets;
    std::vector<int32_t> single_offsets;
    int rows = 0;
    int cols = 0;
    int levels = 1;
};

// A pixel of a feature image as the orientation trees see it.
struct FeatureSample {
    FeatureSample(const PixelFeatureImage& image_in, int x_in, int y_in, const std::vector<uint8_t>& extra_in,
                  int twin_in)
        : image(image_in), x(x_in), y(y_in), extra(extra_in), twin(twin_in)
    {
    }
    FeatureSample(const PixelFeatureImage& image_in, int x_in, int y_in, const std::vector<uint8_t>& extra_in)
        : FeatureSample(image_in, x_in, y_in, extra_in, 1)
    {
    }
    uint8_t operator()(unsigned k) const { return image.feature_value(x, y, static_cast<int>(k), extra, twin); }

    const PixelFeatureImage& image;
    int x;
    int y;
    const std::vector<uint8_t>& extra;
    int twin;
};

// Number of points of the sample disc of radius r: dx^2 + dy^2 <= r (r + 1).
int disc_point_count(int radius);

} // namespace OrvixFaceLib
