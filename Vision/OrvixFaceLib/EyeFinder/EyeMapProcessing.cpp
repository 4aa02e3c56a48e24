/*
 * Turns the eye finder's per-pixel maps into masks, regions and cleaned-up maps. Both region
 * searches start from threshold_to_mask and then flood-fill the mask, using its byte values as
 * working labels. The refinement functions clip a map, average it over a neighbourhood and stretch
 * it about a chosen centre, the guided ones fitting it to the grey picture so that it follows
 * picture edges. Apart from the 8-bit branches, map rows are read directly as 32-bit floats, so
 * callers must supply that depth wherever no conversion is made. No state is kept between calls.
 */
#include "Vision/OrvixFaceLib/EyeFinder/EyeMapProcessing.h"

#include "Vision/OrvixFaceLib/EyeFinder/EyeImagePreparation.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace OrvixFaceLib {

void threshold_to_mask(const cv::Mat& map, cv::Mat& mask, float threshold)
{
    if (mask.size() != map.size() || mask.type() != CV_8UC1)
        mask.create(map.size(), CV_8UC1);
    if (map.depth() == CV_8U) {
        // Truncation loosens a fractional threshold: 127.9 becomes 127, so a pixel of 127 passes.
        const int t = static_cast<int>(threshold);
        for (int y = 0; y < map.rows; ++y) {
            const uint8_t* in = map.ptr<uint8_t>(y);
            uint8_t* out = mask.ptr<uint8_t>(y);
            for (int x = 0; x < map.cols; ++x)
                out[x] = in[x] >= t ? 255 : 0;
        }
        return;
    }
    cv::Mat f;
    if (map.type() == CV_32FC1)
        f = map;
    else
        map.convertTo(f, CV_32F);
    for (int y = 0; y < f.rows; ++y) {
        const float* in = f.ptr<float>(y);
        uint8_t* out = mask.ptr<uint8_t>(y);
        // The comparison is written this way round because it is false for NaN, which therefore
        // yields 255; in[x] >= threshold would turn NaN into 0.
        for (int x = 0; x < f.cols; ++x)
            out[x] = (threshold > in[x]) ? 0 : 255;
    }
}

void find_blobs(std::vector<MapBlob>& blobs, const cv::Mat& map, float threshold, double min_size, cv::Point2d origin)
{
    cv::Mat mask;
    threshold_to_mask(map, mask, threshold);
    for (int y = 0; y < mask.rows; ++y) {
        for (int x = 0; x < mask.cols; ++x) {
            if (mask.at<uint8_t>(y, x) == 0)
                continue;
            cv::Rect rect;
            // The mask holds 0 or 255 here, so the value 1 singles out the region just filled.
            // Zero tolerances keep the fill on equal values, and the 4 excludes diagonal
            // neighbours.
            const int area = cv::floodFill(mask, cv::Point(x, y), cv::Scalar(1), &rect, cv::Scalar(0), cv::Scalar(0), 4);
            const double size = std::sqrt(static_cast<double>(area));
            const bool keep = size >= min_size;
            double sum_x = 0, sum_y = 0, sum_v = 0;
            for (int yy = rect.y; yy < rect.y + rect.height; ++yy) {
                uint8_t* m = mask.ptr<uint8_t>(yy);
                for (int xx = rect.x; xx < rect.x + rect.width; ++xx) {
                    // The rectangle may also enclose pixels of other regions, still 255, which
                    // must stay for their own turn in the scan.
                    if (m[xx] != 1)
                        continue;
                    // Erased even when the region is too small to keep; otherwise the leftover 1s
                    // would start a new fill later in the scan and mix with another region's
                    // pixels.
                    m[xx] = 0;
                    if (keep) {
                        sum_x += xx;
                        sum_y += yy;
                        sum_v += map.depth() == CV_8U ? map.at<uint8_t>(yy, xx) : map.at<float>(yy, xx);
                    }
                }
            }
            // The area is at least 1, as the seed pixel counts. Nine pixels of value 4 give size 3
            // and strength sqrt(36) = 6.
            if (keep)
                blobs.push_back({sum_x / area + origin.x, sum_y / area + origin.y, size, std::sqrt(sum_v)});
        }
    }
    // Blobs already in the list are ranked together with the new ones; the stable sort leaves
    // equal strengths in the order they were added.
    std::stable_sort(blobs.begin(), blobs.end(), [](const MapBlob& a, const MapBlob& b) { return a.strength > b.strength; });
}

cv::Rect largest_component(const cv::Mat& map, cv::Mat& mask, float threshold)
{
    threshold_to_mask(map, mask, threshold);
    int label = 255, best_label = -1, best_area = 0;
    cv::Rect best(0, 0, 0, 0);
    for (int y = 0; y < mask.rows; ++y) {
        for (int x = 0; x < mask.cols; ++x) {
            if (mask.at<uint8_t>(y, x) != 255)
                continue;
            // Each region gets its own byte value, counting down from 254. 255 means not yet
            // visited and 0 is background, which leaves 254 usable labels.
            --label;
            if (label == 0) {
                mask.setTo(0);
                return cv::Rect(0, 0, 0, 0);
            }
            cv::Rect rect;
            const int area = cv::floodFill(mask, cv::Point(x, y), cv::Scalar(label), &rect, cv::Scalar(0), cv::Scalar(0), 4);
            if (area > best_area) {
                best_area = area;
                best_label = label;
                best = rect;
            }
        }
    }
    // Keeps the winner's label and clears the others. With no region at all best_label is still
    // -1, which no byte equals, so the mask stays zero.
    for (int y = 0; y < mask.rows; ++y) {
        uint8_t* m = mask.ptr<uint8_t>(y);
        for (int x = 0; x < mask.cols; ++x)
            m[x] = (m[x] == best_label) ? 255 : 0;
    }
    return best;
}

void refine_map_quadratic(cv::Mat& map, const cv::Mat& guide, double sigma_x, double sigma_y, double clip_low,
                          double centre, double clip_high, double scale, double out_low, double out_high,
                          double blue_weight, double red_weight)
{
    // A size mismatch leaves the map untouched, neither clipped nor rescaled.
    if (map.empty() || guide.size() != map.size())
        return;
    cv::Mat grey;
    convert_to_gray(guide, blue_weight, red_weight, grey, false);
    const int rows = map.rows, cols = map.cols;
    cv::Mat v(rows, cols, CV_32F);
    std::vector<cv::Mat> moments(7);
    for (cv::Mat& m : moments)
        m.create(rows, cols, CV_32F);
    for (int y = 0; y < rows; ++y) {
        float* u = map.ptr<float>(y);
        const uint8_t* g = grey.ptr<uint8_t>(y);
        float* vv = v.ptr<float>(y);
        for (int x = 0; x < cols; ++x) {
            // Clipped before the products are formed, so that one extreme vote cannot dominate the
            // fit of its whole neighbourhood.
            u[x] = static_cast<float>(std::clamp(static_cast<double>(u[x]), clip_low, clip_high));
            const float val = g[x] / 255.0f;
            vv[x] = val;
            moments[0].at<float>(y, x) = val;
            moments[1].at<float>(y, x) = val * val;
            moments[2].at<float>(y, x) = val * val * val;
            moments[3].at<float>(y, x) = val * val * val * val;
            moments[4].at<float>(y, x) = u[x];
            moments[5].at<float>(y, x) = u[x] * val;
            moments[6].at<float>(y, x) = u[x] * val * val;
        }
    }
    // Blurring turns the per-pixel products into Gaussian-weighted local means, which are the sums
    // the least-squares equations need. With both sigmas zero each pixel is fitted alone and, up
    // to rounding, q comes back as its own clipped value.
    if (sigma_x > 0 || sigma_y > 0)
        for (cv::Mat& m : moments)
            gaussian_blur_xy(m, sigma_x, sigma_y, cv::BORDER_REFLECT_101);
    const double mid = (out_low + out_high) / 2;
    for (int y = 0; y < rows; ++y) {
        float* u = map.ptr<float>(y);
        for (int x = 0; x < cols; ++x) {
            const double m1 = moments[0].at<float>(y, x), m2 = moments[1].at<float>(y, x);
            const double m3 = moments[2].at<float>(y, x), m4 = moments[3].at<float>(y, x);
            // Normal equations of the fit; the top left entry is 1 because the weights sum to one.
            // On a flat grey patch the rows become multiples of each other, so SVD is used: it
            // still gives the smallest solution, and q becomes the local mean of u.
            const cv::Matx33d system(1, m1, m2, m1, m2, m3, m2, m3, m4);
            const cv::Vec3d rhs(moments[4].at<float>(y, x), moments[5].at<float>(y, x), moments[6].at<float>(y, x));
            const cv::Vec3d c = system.solve(rhs, cv::DECOMP_SVD);
            const double val = v.at<float>(y, x);
            const double q = (c[2] * val + c[1]) * val + c[0];
            // Centre lands on the middle of the output range: for 0..1, centre 0.5 and scale 2, q
            // = 0.6 gives 0.1 * 2 + 0.5 = 0.7.
            u[x] = static_cast<float>(std::clamp((q - centre) * scale + mid, out_low, out_high));
        }
    }
}

void normalize_map(cv::Mat& map, double sigma_x, double sigma_y, double clip_low, double centre, double clip_high,
                   double scale, double out_low, double out_high)
{
    if (map.empty())
        return;
    for (int y = 0; y < map.rows; ++y) {
        float* u = map.ptr<float>(y);
        for (int x = 0; x < map.cols; ++x)
            u[x] = static_cast<float>(std::clamp(static_cast<double>(u[x]), clip_low, clip_high));
    }
    // Blurring after the clamp limits how far a single outlier can spread into its neighbours.
    if (sigma_x > 0 || sigma_y > 0)
        gaussian_blur_xy(map, sigma_x, sigma_y, cv::BORDER_REFLECT_101);
    const double mid = (out_low + out_high) / 2;
    for (int y = 0; y < map.rows; ++y) {
        float* u = map.ptr<float>(y);
        for (int x = 0; x < map.cols; ++x)
            u[x] = static_cast<float>(std::clamp((u[x] - centre) * scale + mid, out_low, out_high));
    }
}

namespace {

void resize_rule(const cv::Mat& in, cv::Mat& out, cv::Size size)
{
    // Decided on the sum of the sides, so 40 x 10 to 30 x 30 counts as enlarging (60 > 50)
    // although the width shrinks. Area averaging when shrinking avoids aliasing.
    const bool enlarge = size.width + size.height > in.cols + in.rows;
    cv::resize(in, out, size, 0, 0, enlarge ? cv::INTER_LINEAR : cv::INTER_AREA);
}

} // namespace

void refine_map_upsampled(const cv::Mat& map, cv::Mat& output, const cv::Mat& guide, cv::Size size, int low, int high,
                          double sigma, double fraction, double scale)
{
    if (map.empty() || guide.empty() || size.area() == 0) {
        output.release();
        return;
    }
    cv::Mat f, big, big_guide;
    map.convertTo(f, CV_32F);
    const cv::Size big_size(3 * size.width, 3 * size.height);
    resize_rule(f, big, big_size);
    resize_rule(guide, big_guide, big_size);
    // Sigma is tripled with the image so the neighbourhood covers the same part of the eye. The
    // centre is a fraction of the way from low to high: 0, 4 and 0.25 give 1, which maps to 0.5 in
    // the output.
    refine_map_quadratic(big, big_guide, 3 * sigma, 3 * sigma, low, low + (high - low) * fraction, high, scale, 0, 1,
                         0.333, 0.333);
    resize_rule(big, output, size);
}

void robust_solve_l1(const cv::Mat& a_in, const cv::Mat& b_in, cv::Mat& x, int rounds, double ratio)
{
    cv::Mat a, b;
    a_in.convertTo(a, CV_64F);
    b_in.reshape(1, a_in.rows).convertTo(b, CV_64F);
    cv::solve(a, b, x, cv::DECOMP_SVD);
    for (int round = 0; round < rounds; ++round) {
        cv::Mat r = cv::abs(b - a * x);
        double largest = 0;
        cv::minMaxLoc(r, nullptr, &largest);
        // An exact fit has nothing left to reweight, and the weights below would divide by zero.
        if (largest == 0)
            break;
        // Caps the weight of rows that already fit almost exactly: with a largest residual of 2
        // and ratio 10000, residuals below 0.0002 count as 0.0002.
        const double floor = largest / ratio;
        cv::Mat wa = a.clone(), wb = b.clone();
        for (int i = 0; i < a.rows; ++i) {
            // Both sides are scaled by 1 / sqrt(|r|), so the squared error of a row becomes r^2 /
            // |r| = |r|. Weights go on fresh copies each round, so they do not accumulate.
            const double w = std::sqrt(1.0 / std::max(r.at<double>(i), floor));
            wa.row(i) *= w;
            wb.at<double>(i) *= w;
        }
        cv::solve(wa, wb, x, cv::DECOMP_SVD);
    }
}

void draw_mask_overlay(const cv::Mat& image, bool swap_red_blue, const cv::Mat& map, cv::Mat& output, float threshold)
{
    convert_to_bgr(image, swap_red_blue, output, nullptr, true);
    for (int y = 0; y < output.rows && y < map.rows; ++y) {
        cv::Vec3b* o = output.ptr<cv::Vec3b>(y);
        const float* m = map.ptr<float>(y);
        for (int x = 0; x < output.cols && x < map.cols; ++x) {
            const float v = m[x];
            // Written as a negation so that NaN also leaves the picture pixel alone.
            if (!(v > 0))
                continue;
            // In BGR order: yellow at or above the threshold, green below it. The map value is the
            // opacity, so 0.5 over a channel of 100 with target 255 gives 178.
            const cv::Vec3b target = v >= threshold ? cv::Vec3b(0, 255, 255) : cv::Vec3b(0, 255, 0);
            for (int c = 0; c < 3; ++c)
                o[x][c] = cv::saturate_cast<uint8_t>(std::nearbyint(o[x][c] * (1 - v) + target[c] * v));
        }
    }
}

void draw_heat_overlay(cv::Mat& image, const cv::Mat& map)
{
    for (int y = 0; y < image.rows && y < map.rows; ++y) {
        cv::Vec3b* o = image.ptr<cv::Vec3b>(y);
        const float* m = map.ptr<float>(y);
        for (int x = 0; x < image.cols && x < map.cols; ++x) {
            const double v = m[x];
            // Up to 1 the picture fades into pure blue; above 1 it is hidden and the colour runs
            // from blue to red, fully red from 2 on. Both branches meet at pure blue, so there is
            // no jump at 1.
            if (v > 1) {
                const double s = std::min(v - 1, 1.0);
                o[x] = cv::Vec3b(cv::saturate_cast<uint8_t>(std::nearbyint(255 * (1 - s))), 0,
                                 cv::saturate_cast<uint8_t>(std::nearbyint(255 * s)));
            } else if (v > 0) {
                o[x] = cv::Vec3b(cv::saturate_cast<uint8_t>(std::nearbyint(o[x][0] * (1 - v) + 255 * v)),
                                 cv::saturate_cast<uint8_t>(std::nearbyint(o[x][1] * (1 - v))),
                                 cv::saturate_cast<uint8_t>(std::nearbyint(o[x][2] * (1 - v))));
            }
        }
    }
}

} // namespace OrvixFaceLib
