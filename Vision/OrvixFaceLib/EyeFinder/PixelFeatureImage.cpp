/*
 * Prepares a picture so that small pixel features can be read with plain pointer offsets. The
 * constructor stacks grey levels, and optionally an auxiliary channel, in single buffers with
 * replicated margins, then tabulates byte offsets for every ring of a disc pattern. Reading a
 * feature adds such an offset to the pixel's own position, without bounds checks, so the margin,
 * the stride and the offset tables must agree. Each offset has a horizontally mirrored twin stored
 * next to it.
 */
#include "Vision/OrvixFaceLib/EyeFinder/PixelFeatureImage.h"

#include "Vision/OrvixFaceLib/EyeFinder/EyeImagePreparation.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace OrvixFaceLib {

namespace {

// The bound r * (r + 1) makes the disc fuller than r * r would: radius 1 gives all 9 points,
// radius 2 gives 21. The row-by-row order fixes the feature numbering, so changing it would
// renumber every feature.
std::vector<cv::Point> disc_points(int r)
{
    std::vector<cv::Point> points;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (dx * dx + dy * dy <= r * (r + 1))
                points.emplace_back(dx, dy);
    return points;
}

} // namespace

int disc_point_count(int radius)
{
    return static_cast<int>(disc_points(radius).size());
}

// An empty rect is replaced by the whole picture, and the caller sees that change. An empty image
// leaves the stacks and offset tables unbuilt.
PixelFeatureImage::PixelFeatureImage(const cv::Mat& image, bool swap_red_blue, const PixelFeatureParams& p,
                                     cv::Rect& rect, const cv::Mat& aux)
{
    const int rings = std::max(1, p.rings);
    const int radius = std::max(0, p.radius);
    // The farthest reach of the coarsest ring, so offsets from any picture pixel stay inside its
    // level. Spacing 1, radius 2 and 3 rings give 8.
    margin = (p.spacing * radius) << (rings - 1);
    origin_offset = -1;
    rows = image.rows;
    cols = image.cols;
    if (rect.area() == 0)
        rect = cv::Rect(0, 0, cols, rows);
    if (image.empty())
        return;
    convert_to_bgr(image, swap_red_blue, colour, &alpha, false);
    if (p.low_tail != 0 || p.high_tail != 0)
        stretch_contrast(colour, rect, true, p.low_tail, p.high_tail);
    if (p.blur_sigma > 0)
        cv::GaussianBlur(colour, colour, cv::Size(0, 0), p.blur_sigma, p.blur_sigma, cv::BORDER_REPLICATE);
    // Without a scale sigma all rings read level 0 and differ only in spacing.
    levels = p.scale_sigma > 0 ? rings : 1;
    const int level_rows = rows + 2 * margin;
    const int stack_cols = cols + 2 * margin;
    if (grey_stack.rows != levels * level_rows || grey_stack.cols != stack_cols || grey_stack.type() != CV_8UC1)
        grey_stack.create(levels * level_rows, stack_cols, CV_8UC1);
    cv::Mat interior0 = level_view(grey_stack, 0, false);
    convert_to_gray(colour, p.blue_weight, p.red_weight, interior0, true);
    cv::Mat level0 = level_view(grey_stack, 0, true);
    replicate_border(level0, margin);
    if (!aux.empty()) {
        // Same size and type as the grey stack, so one set of offsets serves both. The auxiliary
        // picture must be 8-bit, single-channel and as large as the image; otherwise OpenCV would
        // reallocate the view instead of writing into the stack.
        aux_stack.create(grey_stack.size(), CV_8UC1);
        cv::Mat aux_interior = level_view(aux_stack, 0, false);
        if (p.blur_sigma > 0)
            cv::GaussianBlur(aux, aux_interior, cv::Size(0, 0), p.blur_sigma, p.blur_sigma, cv::BORDER_REPLICATE);
        else
            aux.copyTo(aux_interior);
        cv::Mat aux_level0 = level_view(aux_stack, 0, true);
        replicate_border(aux_level0, margin);
    }
    const int stride = static_cast<int>(grey_stack.step[0]);
    // Skips margin rows and margin columns to reach pixel (0, 0) of level 0.
    origin_offset = (stride + 1) * margin;
    if (p.scale_sigma > 0) {
        double previous = p.blur_sigma;
        for (int i = 1; i < rings; ++i) {
            // The target sigma doubles per level. Gaussian variances add, so going from sigma 3 to
            // 5 takes a further blur of 4.
            const double target = std::ldexp(p.scale_sigma, i - 1);
            // A target below the previous sigma cannot be reached by more blur: the
            // level then keeps the previous level's picture.
            const double step = target > previous ? std::sqrt(target * target - previous * previous) : 0.0;
            const cv::Mat stacks[2] = {grey_stack, aux_stack};
            for (const cv::Mat& stack : stacks) {
                if (stack.empty())
                    continue;
                cv::Mat from = level_view(stack, i - 1, false);
                cv::Mat to = level_view(stack, i, false);
                if (step > 0)
                    cv::GaussianBlur(from, to, cv::Size(0, 0), step, step, cv::BORDER_REPLICATE);
                else
                    from.copyTo(to);
                cv::Mat whole = level_view(stack, i, true);
                replicate_border(whole, margin);
            }
            previous = std::max(previous, target);
        }
    }
    const int level_bytes = level_rows * stride;
    const std::vector<cv::Point> disc = disc_points(radius);
    for (int n = 0; n < rings; ++n) {
        const int spacing = p.spacing << n;
        const int level = p.scale_sigma > 0 ? n : 0;
        // Byte distance from a level 0 pixel to the same place in the ring's level, shifted by the
        // scaled disc point. With stride 116, spacing 2 and level 0, (1, -1) gives -230.
        auto off = [&](int dx, int dy) { return level * level_bytes + (dy * stride + dx) * spacing; };
        for (std::size_t a = 0; a < disc.size(); ++a) {
            const cv::Point& d = disc[a];
            if (!aux.empty()) {
                single_offsets.push_back(off(d.x, d.y));
                single_offsets.push_back(off(-d.x, d.y));
            }
            // Each unordered pair appears once, followed by its mirrored twin: 9 disc points make
            // 36 pairs and 72 entries per ring.
            for (std::size_t b = a + 1; b < disc.size(); ++b) {
                const cv::Point& e = disc[b];
                pair_offsets.emplace_back(off(d.x, d.y), off(e.x, e.y));
                pair_offsets.emplace_back(off(-d.x, d.y), off(-e.x, e.y));
            }
        }
    }
}

cv::Mat PixelFeatureImage::level_view(const cv::Mat& stack, int level, bool with_margin) const
{
    const int level_rows = rows + 2 * margin;
    if (with_margin)
        return stack.rowRange(level * level_rows, (level + 1) * level_rows);
    return stack(cv::Rect(margin, level * level_rows + margin, cols, rows));
}

// The index k runs through pair differences, auxiliary values, three colour-minus-grey
// differences, the grey value and finally the extra bytes. With 36 pairs and no auxiliary values,
// 36 to 38 are colours, 39 is grey and 40 the first extra byte. The pixel must lie inside the
// picture and twin must be 0 or 1; twin matters only for the first two groups.
uint8_t PixelFeatureImage::feature_value(int x, int y, int k, const std::vector<uint8_t>& extra, int twin) const
{
    const int64_t o = origin_offset + static_cast<int64_t>(y) * static_cast<int64_t>(grey_stack.step[0]) + x;
    const uint8_t* grey = grey_stack.data;
    const int P = pair_count();
    const int S = single_count();
    if (k < P) {
        const auto& couple = pair_offsets[static_cast<std::size_t>(2 * k + twin)];
        const int d = static_cast<int>(grey[o + couple.first]) - static_cast<int>(grey[o + couple.second]);
        // Equal pixels give 127, and large differences saturate: 200 against 50 would be 277 and
        // becomes 255.
        return static_cast<uint8_t>(std::clamp(d + 127, 0, 255));
    }
    if (k < P + S)
        return aux_stack.data[o + single_offsets[static_cast<std::size_t>(2 * (k - P) + twin)]];
    if (k >= P + S + 4) {
        const std::size_t e = static_cast<std::size_t>(k - P - S - 4);
        // An index past the supplied extra bytes reads as 0.
        return e < extra.size() ? extra[e] : 0;
    }
    if (k == P + S + 3)
        return grey[o];
    const int j = k - P - S;
    const int v = static_cast<int>(colour.at<cv::Vec3b>(y, x)[j]) - static_cast<int>(grey[o]) + 127;
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

} // namespace OrvixFaceLib
