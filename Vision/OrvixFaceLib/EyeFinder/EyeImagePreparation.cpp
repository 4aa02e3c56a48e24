/*
 * Pixel-level helpers on cv::Mat: conversion to colour or grey, contrast stretching through a
 * lookup table, border padding, blurring and resizing. The public functions keep no state and do
 * not call one another, so their order is up to the caller. Copies of a cv::Mat share pixels,
 * which is why the conversions pay attention to whether the output has its own buffer. Contrast
 * stretching and border padding write straight into the image they are given, so other headers on
 * the same buffer see the change.
 */
#include "Vision/OrvixFaceLib/EyeFinder/EyeImagePreparation.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace OrvixFaceLib {

namespace {

uint8_t saturate_byte(double v)
{
    return cv::saturate_cast<uint8_t>(v);
}

// Averages pixel and board weighted by alpha, with 127 added so that the division by 255 rounds to
// nearest. Value 100 with alpha 128 over a 200 cell gives (12800 + 25400 + 127) / 255 = 150; alpha
// 0 gives the bare board.
void blend_checkerboard(cv::Mat& colour, const cv::Mat& alpha)
{
    for (int y = 0; y < colour.rows; ++y) {
        cv::Vec3b* row = colour.ptr<cv::Vec3b>(y);
        const uint8_t* a = alpha.ptr<uint8_t>(y);
        for (int x = 0; x < colour.cols; ++x) {
            if (a[x] == 255)
                continue;
            // Cells are 4 pixels wide, and equal parity of column and row cell gives the light
            // tone: x = 0, y = 0 is 200 and x = 4, y = 0 is 150.
            const int g = ((x / 4) % 2 == (y / 4) % 2) ? 200 : 150;
            for (int c = 0; c < 3; ++c)
                row[x][c] = static_cast<uint8_t>((row[x][c] * a[x] + g * (255 - a[x]) + 127) / 255);
        }
    }
}

} // namespace

// Each branch builds its result in a fresh matrix and assigns it to `colour` only when done, so
// the source is still intact while it is being read.
void convert_to_bgr(const cv::Mat& image, bool swap_red_blue, cv::Mat& colour, cv::Mat* mask, bool checkerboard)
{
    const int channels = image.channels();
    if (channels == 1) {
        cv::Mat out;
        cv::cvtColor(image, out, cv::COLOR_GRAY2BGR);
        colour = out;
        if (mask)
            *mask = cv::Mat(image.size(), CV_8UC1, cv::Scalar(255));
        return;
    }
    if (channels == 3) {
        cv::Mat out;
        if (swap_red_blue)
            cv::cvtColor(image, out, cv::COLOR_BGR2RGB);
        else
            out = image.clone();
        // A clone even without a swap, so later edits of `colour` do not reach the input.
        colour = out;
        if (mask)
            *mask = cv::Mat(image.size(), CV_8UC1, cv::Scalar(255));
        return;
    }
    // Two channels (grey and alpha) or four (blue, green, red, alpha).
    cv::Mat out(image.size(), CV_8UC3);
    cv::Mat alpha(image.size(), CV_8UC1);
    for (int y = 0; y < image.rows; ++y) {
        const uint8_t* in = image.ptr<uint8_t>(y);
        cv::Vec3b* o = out.ptr<cv::Vec3b>(y);
        uint8_t* a = alpha.ptr<uint8_t>(y);
        for (int x = 0; x < image.cols; ++x) {
            const uint8_t* p = in + x * channels;
            if (channels == 2) {
                o[x] = cv::Vec3b(p[0], p[0], p[0]);
                a[x] = p[1];
            } else {
                o[x] = swap_red_blue ? cv::Vec3b(p[2], p[1], p[0]) : cv::Vec3b(p[0], p[1], p[2]);
                a[x] = channels >= 4 ? p[3] : 255;
            }
        }
    }
    // Only the colours are blended; the mask below still receives the original alpha.
    if (checkerboard)
        blend_checkerboard(out, alpha);
    colour = out;
    if (mask)
        *mask = alpha;
}

void convert_to_gray(const cv::Mat& image, double blue_weight, double red_weight, cv::Mat& output, bool deep_copy)
{
    const int channels = image.channels();
    if (channels == 1) {
        if (!deep_copy) {
            // Shares the pixels: writing to `output` afterwards changes `image` too.
            output = image;
        } else if (output.size() == image.size() && output.type() == CV_8UC1 && output.data != image.data) {
            // Keeps the existing buffer of `output`. When it is the input's own buffer the clone
            // below is needed to separate the two.
            image.copyTo(output);
        } else {
            output = image.clone();
        }
        return;
    }
    if (output.size() != image.size() || output.type() != CV_8UC1 || output.data == image.data)
        output = cv::Mat(image.size(), CV_8UC1);
    // Green takes the remainder, so the weights add up to 1 and a neutral pixel keeps its value.
    // With blue 0.114 and red 0.299, green is 0.587 and the pixel (10, 20, 30) gives 21.85, stored
    // as 22.
    const double green_weight = 1.0 - blue_weight - red_weight;
    for (int y = 0; y < image.rows; ++y) {
        const uint8_t* in = image.ptr<uint8_t>(y);
        uint8_t* o = output.ptr<uint8_t>(y);
        for (int x = 0; x < image.cols; ++x) {
            const uint8_t* p = in + x * channels;
            if (channels == 2)
                o[x] = p[0];
            else
                o[x] = saturate_byte(std::nearbyint(green_weight * p[1] + blue_weight * p[0] + red_weight * p[2]));
        }
    }
}

// Builds a weighted histogram of 2 x 2 block sums per channel, cuts a share of the total weight
// off each end, and maps the remaining range linearly onto 0 to 255. The tails are fractions of
// the total weight, not pixel counts.
void stretch_contrast(cv::Mat& image, const cv::Rect& rect_in, bool contrast_weighted, double low_tail, double high_tail)
{
    if (image.empty() || image.type() != CV_8UC3)
        return;
    cv::Rect rect = rect_in;
    if (rect.area() == 0)
        rect = cv::Rect(0, 0, image.cols, image.rows);
    // A rectangle outside the image becomes empty, the histograms stay zero and the cuts stay at 0
    // and 1020. The table is then the identity, since (4v * 255 + 510) / 1020 = v.
    rect &= cv::Rect(0, 0, image.cols, image.rows);
    // Four bytes add up to at most 4 * 255 = 1020, plus one bin for zero.
    constexpr int BINS = 1021;
    std::vector<int64_t> hist[3] = {std::vector<int64_t>(BINS, 0), std::vector<int64_t>(BINS, 0),
                                    std::vector<int64_t>(BINS, 0)};
    // Both loops stop one short of the last row and column because a block also reads the next
    // ones.
    for (int y = rect.y; y <= rect.y + rect.height - 2; ++y) {
        const cv::Vec3b* r0 = image.ptr<cv::Vec3b>(y);
        const cv::Vec3b* r1 = image.ptr<cv::Vec3b>(y + 1);
        const int j = y - rect.y;
        for (int x = rect.x; x <= rect.x + rect.width - 2; ++x) {
            const int i = x - rect.x;
            // The weight is 1 at the rim of the rectangle and grows by 1 per step inwards, so the
            // middle counts most.
            const int weight = 1 + std::min({i, rect.width - 2 - i, j, rect.height - 2 - j});
            for (int c = 0; c < 3; ++c) {
                const int a = r0[x][c], b = r0[x + 1][c], d = r1[x][c], e = r1[x + 1][c];
                int64_t w = weight;
                // Flat blocks drop out. A channel that is flat throughout has no weight at all and
                // is left unchanged.
                if (contrast_weighted)
                    w *= std::max({a, b, d, e}) - std::min({a, b, d, e});
                hist[c][static_cast<std::size_t>(a + b + d + e)] += w;
            }
        }
    }
    int low[3], high[3];
    for (int c = 0; c < 3; ++c) {
        double total = 0;
        for (int64_t v : hist[c])
            total += static_cast<double>(v);
        int l = 0;
        double sum = static_cast<double>(hist[c][0]);
        // Moves up until the bins so far hold the low share: with a total of 1000 and a tail of
        // 0.01, to the first bin where the sum reaches 10. The high cut does the same downwards
        // from the top.
        while (sum < total * low_tail && l < BINS - 1) {
            ++l;
            sum += static_cast<double>(hist[c][static_cast<std::size_t>(l)]);
        }
        int h = BINS - 1;
        sum = static_cast<double>(hist[c][BINS - 1]);
        while (sum < total * high_tail && h > 0) {
            --h;
            sum += static_cast<double>(hist[c][static_cast<std::size_t>(h)]);
        }
        // Cuts that meet (or cross, when the tails overlap) get a range of 2 around the
        // low cut, so the division below never sees zero or a negative range.
        if (h <= l) {
            h = l + 1;
            l = l - 1;
        }
        low[c] = l;
        high[c] = h;
    }
    uint8_t table[3][256];
    for (int c = 0; c < 3; ++c) {
        const int range = high[c] - low[c];
        for (int v = 0; v < 256; ++v) {
            // A single value is multiplied by 4 to match the scale of the block sums, and range /
            // 2 rounds. Cuts at 200 and 820 send 50 to 0, 128 to 128 and 205 to 255; values
            // outside are clamped.
            const int64_t num = static_cast<int64_t>(4 * v - low[c]) * 255 + range / 2;
            const int64_t q = num / range;
            table[c][v] = static_cast<uint8_t>(std::clamp<int64_t>(q, 0, 255));
        }
    }
    for (int y = 0; y < image.rows; ++y) {
        cv::Vec3b* row = image.ptr<cv::Vec3b>(y);
        for (int x = 0; x < image.cols; ++x)
            for (int c = 0; c < 3; ++c)
                row[x][c] = table[c][row[x][c]];
    }
}

void replicate_border(cv::Mat& image, int b)
{
    const int rows = image.rows, cols = image.cols;
    // Without at least one inner row and column there is nothing to copy from, so the image stays
    // as it is.
    if (b <= 0 || rows <= 2 * b || cols <= 2 * b)
        return;
    const std::size_t elem = image.elemSize();
    // The sides come first, on inner rows only. The rows copied to top and bottom afterwards are
    // then already padded, which fills the corners. With b = 2 and 10 columns, columns 0 and 1
    // take column 2, and 8 and 9 take column 7.
    for (int y = b; y < rows - b; ++y) {
        uint8_t* row = image.ptr<uint8_t>(y);
        for (int x = 0; x < b; ++x)
            std::memcpy(row + x * elem, row + b * elem, elem);
        for (int x = cols - b; x < cols; ++x)
            std::memcpy(row + x * elem, row + (cols - b - 1) * elem, elem);
    }
    for (int y = 0; y < b; ++y)
        image.row(b).copyTo(image.row(y));
    for (int y = rows - b; y < rows; ++y)
        image.row(rows - b - 1).copyTo(image.row(y));
}

// The start bin always counts, and the last index is returned if the target is never reached. For
// {1, 2, 3, 4} from 0 with target 3 the result is 1. An empty histogram gives `start` back
// unclamped.
int find_cumulative_up(const std::vector<int32_t>& histogram, int start, double target)
{
    const int n = static_cast<int>(histogram.size());
    if (n == 0)
        return start;
    int i = std::clamp(start, 0, n - 1);
    double sum = histogram[static_cast<std::size_t>(i)];
    while (sum < target && i < n - 1) {
        ++i;
        sum += histogram[static_cast<std::size_t>(i)];
    }
    return i;
}

// Mirror of the upward search, ending at 0 at the latest: {1, 2, 3, 4} from 3 with target 5 gives
// 2.
int find_cumulative_down(const std::vector<int32_t>& histogram, int start, double target)
{
    const int n = static_cast<int>(histogram.size());
    if (n == 0)
        return start;
    int i = std::clamp(start, 0, n - 1);
    double sum = histogram[static_cast<std::size_t>(i)];
    while (sum < target && i > 0) {
        --i;
        sum += histogram[static_cast<std::size_t>(i)];
    }
    return i;
}

void gaussian_blur_xy(cv::Mat& image, double sigma_x, double sigma_y, int border)
{
    if (image.empty() || (sigma_x <= 0 && sigma_y <= 0))
        return;
    if (sigma_x > 0 && sigma_y > 0) {
        cv::GaussianBlur(image, image, cv::Size(0, 0), sigma_x, sigma_y, border);
        return;
    }
    // One direction only: a separable filter with the identity the other way.
    const int depth = image.depth() == CV_8U ? CV_8U : CV_32F;
    const double sigma = sigma_x > 0 ? sigma_x : sigma_y;
    // Covers 3 sigmas per side for bytes and 4 for floats; `| 1` makes the size odd, as the kernel
    // needs a centre. For bytes, sigma 1.2 gives 8, raised to 9.
    int ksize = cvRound(sigma * (depth == CV_8U ? 3 : 4) * 2 + 1) | 1;
    cv::Mat kernel = cv::getGaussianKernel(ksize, sigma, CV_32F);
    cv::Mat one = cv::Mat::ones(1, 1, CV_32F);
    if (sigma_x > 0)
        cv::sepFilter2D(image, image, -1, kernel, one, cv::Point(-1, -1), 0, border);
    else
        cv::sepFilter2D(image, image, -1, one, kernel, cv::Point(-1, -1), 0, border);
}

cv::Mat resize_by_factor(const cv::Mat& image, double f)
{
    // At least one pixel per side, so a tiny factor cannot ask for an empty image. Each side is
    // rounded on its own, so the true scale can differ slightly between the axes.
    const int cols = std::max(1, static_cast<int>(std::nearbyint(image.cols * f)));
    const int rows = std::max(1, static_cast<int>(std::nearbyint(image.rows * f)));
    cv::Mat out;
    cv::resize(image, out, cv::Size(cols, rows), 0, 0, f > 1 ? cv::INTER_LINEAR : cv::INTER_AREA);
    return out;
}

} // namespace OrvixFaceLib
