/*
 * Provides steps that the eye search stages share, from sparse map evaluation to candidate choice
 * and eyelid points. With fast evaluation a stage computes every second pixel, and fill_sparse_map
 * interpolates the rest under the same process-wide flag, so the flag must not change between the
 * two. choose_eye_candidates tries rising thresholds and lets score_eye_candidates price the blobs
 * found at each one. The eyelid and patch functions work on an observation's eye_mask together
 * with its mask_frame, which places the mask in the image; the two have to be updated together.
 */
#include "Vision/OrvixFaceLib/EyeFinder/EyeFinderHelpers.h"

#include "Vision/OrvixFaceLib/EyeFinder/EdgeRayPyramid.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeFinderParams.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeMapProcessing.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace OrvixFaceLib {

namespace {

// On until the first set_fast_evaluation call. Relaxed access is enough because the flag guards no
// other data.
std::atomic<bool> fast_evaluation_flag{true};

// Symmetric measure of how far two positive values differ: 10 and 20 give 2 in either order, and
// equal values give 1, which is why callers subtract 1 to get a penalty of 0.
double ratio(double p, double q)
{
    return std::max(p, q) / std::min(p, q);
}

} // namespace

void set_fast_evaluation(bool on)
{
    fast_evaluation_flag.store(on, std::memory_order_relaxed);
}

bool inq_fast_evaluation()
{
    return fast_evaluation_flag.load(std::memory_order_relaxed);
}

int inq_evaluation_step()
{
    return inq_fast_evaluation() ? 2 : 1;
}

bool mask_column_extent(const cv::Mat& mask, int column, int r0, int r1, double& top, double& bottom)
{
    if (column < 0 || column >= mask.cols)
        return false;
    int first = -1, last = -1;
    for (int r = std::max(r0, 0); r <= std::min(r1, mask.rows - 1); ++r) {
        if (mask.at<uint8_t>(r, column) != 0) {
            if (first < 0)
                first = r;
            last = r;
        }
    }
    if (first < 0)
        return false;
    top = first - 0.5;
    bottom = last + 0.5;
    return true;
}

void find_eyelid_points(EyeObservation& o, float threshold)
{
    if (o.eye_mask.empty())
        return;
    cv::Mat mask;
    const cv::Rect rect = largest_component(o.eye_mask, mask, threshold);
    if (rect.width < 5)
        return;
    // The mean column of the region's pixels, not the middle of its box, so a long thin tail
    // shifts the eyelid columns only a little.
    double sum = 0;
    int64_t count = 0;
    for (int y = rect.y; y < rect.y + rect.height; ++y)
        for (int x = rect.x; x < rect.x + rect.width; ++x)
            if (mask.at<uint8_t>(y, x) != 0) {
                sum += x;
                ++count;
            }
    if (count == 0)
        return;
    const double m = sum / static_cast<double>(count);
    // The outer columns lie halfway between the mean and each end of the box: a box from 10 to 30
    // with mean 22 gives 16, 22 and 26.
    const double columns[3] = {(rect.x + m) / 2, m, (rect.x + rect.width - 1 + m) / 2};
    double top[3] = {0, 0, 0}, bottom[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const int c = static_cast<int>(std::nearbyint(columns[i]));
        // A column without set pixels in the region's rows takes the nearest column
        // that has some (the region's own columns always do).
        bool found = false;
        // The distance grows from 0 and the left side is tried first, so the left column wins a
        // tie. At distance 0 both sides are the same column and one try is enough.
        for (int d = 0; d < rect.width && !found; ++d) {
            for (int side : {-1, 1}) {
                const int cc = c + side * d;
                if (cc < rect.x || cc >= rect.x + rect.width)
                    continue;
                if (mask_column_extent(mask, cc, rect.y, rect.y + rect.height - 1, top[i], bottom[i])) {
                    found = true;
                    break;
                }
                if (d == 0)
                    break;
            }
        }
        if (!found)
            return;
    }
    const int cols = o.eye_mask.cols, rows = o.eye_mask.rows;
    auto to_image = [&](double px, double py) {
        // The frame vectors run from the centre of the first pixel to that of the last, hence cols
        // - 1: column 30 of 61 gives u = 0.5. A single column or row would divide by zero and
        // takes 0.
        const double u = cols > 1 ? px / (cols - 1) : 0.0;
        const double v = rows > 1 ? py / (rows - 1) : 0.0;
        const MaskFrame& f = o.mask_frame;
        return cv::Point2d(f.x + u * f.ux + v * f.vx, f.y + u * f.uy + v * f.vy);
    };
    // Set only after all three columns gave an extent, so an early return leaves the observation
    // as it was.
    o.eyelids_valid = true;
    for (int i = 0; i < 3; ++i) {
        o.eyelids[i] = to_image(columns[i], top[i]);
        o.eyelids[3 + i] = to_image(columns[i], bottom[i]);
    }
}

double score_eye_candidates(const cv::Mat& map, float threshold, std::vector<cv::Point2d>& out,
                            const EyeDetectionParams& b)
{
    const double S = b.detection_eye_span;
    // Areas are given relative to the squared eye span, and the root makes them lengths that
    // compare with a blob's size: an area of 0.09 and a span of 40 give 0.3 * 40 = 12 pixels.
    const double expected = std::sqrt(b.eye_area) * S;
    const double min_size = std::sqrt(b.min_eye_area) * S;
    std::vector<MapBlob> blobs;
    find_blobs(blobs, map, threshold, min_size, cv::Point2d(0, 0));
    // The first two blobs serve as strength references, so the costs depend on the order in which
    // find_blobs lists them.
    const double t0 = blobs.size() > 0 ? blobs[0].strength : 0;
    const double t1 = blobs.size() > 1 ? blobs[1].strength : 0;
    // Finding no eye costs two missing eyes and is the price to beat. The comparisons below are
    // strict, so a tie keeps the earlier choice.
    double best = 2 * b.missing_eye_cost;
    int choice_i = -1, choice_j = -1;
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        const MapBlob& bi = blobs[i];
        const double single = b.missing_eye_cost + b.size_weight * (ratio(bi.size, expected) - 1) +
                              b.strength_weight * (ratio(t0, bi.strength) - 1);
        if (single < best) {
            best = single;
            choice_i = static_cast<int>(i);
            choice_j = -1;
        }
        for (std::size_t j = i + 1; j < blobs.size(); ++j) {
            const MapBlob& bj = blobs[j];
            const double d = std::hypot(bi.x - bj.x, bi.y - bj.y);
            const double dy = bi.y - bj.y;
            // A level pair at the expected distance, with expected sizes and reference strengths,
            // costs 0. At a span of 40, blobs 50 pixels apart add 0.25 times distance_weight, and
            // a height difference of 10 adds 0.25 times level_weight.
            const double pair = b.level_weight * std::abs(dy) / S + b.distance_weight * (ratio(d, S) - 1) +
                                b.size_weight * (ratio(bi.size, expected) - 1 + ratio(bj.size, expected) - 1 +
                                                 ratio(bi.size, bj.size) - 1) +
                                b.strength_weight * (ratio(t0, bi.strength) - 1 + ratio(t1, bj.strength) - 1);
            if (pair < best) {
                best = pair;
                choice_i = static_cast<int>(i);
                choice_j = static_cast<int>(j);
            }
        }
    }
    out.clear();
    if (choice_i >= 0)
        out.emplace_back(blobs[static_cast<std::size_t>(choice_i)].x, blobs[static_cast<std::size_t>(choice_i)].y);
    if (choice_j >= 0) {
        out.emplace_back(blobs[static_cast<std::size_t>(choice_j)].x, blobs[static_cast<std::size_t>(choice_j)].y);
        // Callers get the left eye first, whatever the order of the blobs.
        if (out[1].x < out[0].x)
            std::swap(out[0], out[1]);
    }
    return best;
}

double choose_eye_candidates(const cv::Mat& map, std::vector<cv::Point2d>& out, const EyeDetectionParams& block)
{
    out.clear();
    if (map.empty())
        return 0;
    double largest = 0;
    cv::minMaxLoc(map, nullptr, &largest);
    // The loop stops before n, so the last threshold stays below the maximum: for 0.0111 n is 5
    // and 0.002 to 0.008 are tried. With n at 1 or less nothing is tried and out stays empty.
    const int n = static_cast<int>(largest / 0.002);
    double chosen = 0, best_cost = 0;
    bool have = false;
    std::vector<cv::Point2d> candidates;
    for (int i = 1; i < n; ++i) {
        const float t = static_cast<float>(i * 0.002);
        const double cost = score_eye_candidates(map, t, candidates, block);
        // The strict comparison keeps the lowest of equally cheap thresholds.
        if (!have || cost < best_cost) {
            have = true;
            best_cost = cost;
            out = candidates;
            chosen = t;
        }
    }
    return chosen;
}

int describe_pixel(const EdgeRayPyramid& pyramid, uint8_t* out, int x, int y, const std::vector<uint8_t>& extra,
                   double factor)
{
    const int levels = static_cast<int>(pyramid.levels.size());
    for (int i = 0; i < levels; ++i) {
        const EdgeRayLevel& level = pyramid.levels[static_cast<std::size_t>(i)];
        uint8_t* o = out + EDGE_RAY_DESCRIPTOR_BYTES * i;
        // A pyramid with float gradients ignores factor. The buffer must hold 55 bytes per level
        // plus the extra bytes, since nothing here checks its size.
        if (pyramid.float_gradients)
            level.describe_float(x, y, o);
        else if (factor == 1.0)
            level.describe(x, y, o);
        else
            level.describe_scaled(x, y, o, factor);
    }
    if (!extra.empty())
        std::memcpy(out + EDGE_RAY_DESCRIPTOR_BYTES * levels, extra.data(), extra.size());
    return static_cast<int>(extra.size());
}

void fill_sparse_map(cv::Mat& m, int r0, int r1, int c0, int c1)
{
    if (!inq_fast_evaluation() || m.empty())
        return;
    r1 = std::min(r1, m.rows);
    c1 = std::min(c1, m.cols);
    auto at = [&m](int r, int c) -> float& { return m.at<float>(r, c); };
    // The three interpolation passes read only evaluated pixels, so none of them depends on
    // another. They fill between columns, between rows and at the diagonal positions.
    for (int r = r0; r < r1; r += 2)
        for (int c = c0 + 1; c < c1 - 1; c += 2)
            at(r, c) = (at(r, c - 1) + at(r, c + 1)) / 2.0f;
    for (int r = r0 + 1; r < r1 - 1; r += 2)
        for (int c = c0; c < c1; c += 2)
            at(r, c) = (at(r - 1, c) + at(r + 1, c)) / 2.0f;
    for (int r = r0 + 1; r < r1 - 1; r += 2)
        for (int c = c0 + 1; c < c1 - 1; c += 2)
            at(r, c) = (at(r - 1, c - 1) + at(r - 1, c + 1) + at(r + 1, c - 1) + at(r + 1, c + 1)) / 4.0f;
    // An even end leaves the last row or column without a neighbour beyond it, so it is copied:
    // with columns 0 to 7 the evaluated ones are 0, 2, 4 and 6, and 7 repeats 6. These copies read
    // interpolated pixels and must come last; rows go before columns so that the bottom right
    // corner gets its value.
    if (r1 % 2 == 0 && r1 >= 2)
        for (int c = 0; c < c1; ++c)
            at(r1 - 1, c) = at(r1 - 2, c);
    if (c1 % 2 == 0 && c1 >= 2)
        for (int r = 0; r < r1; ++r)
            at(r, c1 - 1) = at(r, c1 - 2);
}

cv::Rect straighten_patch(EyeObservation& o, const cv::Rect& clip, const cv::Mat* guide)
{
    const cv::Mat p = o.eye_mask;
    const MaskFrame& f = o.mask_frame;
    const int cols = p.cols, rows = p.rows;
    if (p.empty())
        return cv::Rect();
    // A map that already lies on whole pixels with unit steps inside clip is returned as it is,
    // without resampling and without using guide.
    const bool integral = f.x == std::floor(f.x) && f.y == std::floor(f.y);
    if (integral && f.ux == cols - 1 && f.uy == 0 && f.vx == 0 && f.vy == rows - 1 && f.x >= clip.x &&
        f.y >= clip.y && f.x + cols <= clip.x + clip.width && f.y + rows <= clip.y + clip.height)
        return cv::Rect(static_cast<int>(f.x), static_cast<int>(f.y), cols, rows);
    // Image steps for one patch pixel to the right and one down. A single column or row has no
    // step of its own and takes one image pixel, which avoids dividing by zero.
    const cv::Point2d u = cols > 1 ? cv::Point2d(f.ux / (cols - 1), f.uy / (cols - 1)) : cv::Point2d(1, 0);
    const cv::Point2d v = rows > 1 ? cv::Point2d(f.vx / (rows - 1), f.vy / (rows - 1)) : cv::Point2d(0, 1);
    // The patch's outer corner, half a step out from the first pixel's centre, in coordinates
    // where pixel edges are whole numbers: x = 10 with a level step of 2 gives 10.5 - 1 = 9.5.
    const cv::Point2d e = cv::Point2d(f.x + 0.5, f.y + 0.5) - u / 2 - v / 2;
    const cv::Point2d corners[4] = {e, e + cols * u, e + rows * v, e + cols * u + rows * v};
    double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
    for (const cv::Point2d& c : corners) {
        lx = std::min(lx, c.x);
        ly = std::min(ly, c.y);
        hx = std::max(hx, c.x);
        hy = std::max(hy, c.y);
    }
    // Rounding outwards keeps the whole turned patch inside the box before clip cuts it. Without
    // any overlap the observation stays unchanged and an empty rectangle is returned.
    const int x0 = std::max(clip.x, static_cast<int>(std::floor(lx)));
    const int y0 = std::max(clip.y, static_cast<int>(std::floor(ly)));
    const int x1 = std::min(clip.x + clip.width, static_cast<int>(std::ceil(hx)));
    const int y1 = std::min(clip.y + clip.height, static_cast<int>(std::ceil(hy)));
    if (x1 <= x0 || y1 <= y0)
        return cv::Rect();
    const cv::Matx23d m(u.x, v.x, e.x - x0, u.y, v.y, e.y - y0);
    cv::Mat straight;
    cv::warpAffine(p, straight, cv::Mat(m), cv::Size(x1 - x0, y1 - y0), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    o.eye_mask = straight;
    // Describes the new map from first to last pixel centre, hence the - 1. With this frame a
    // second call using the same clip takes the early return above.
    o.mask_frame = {static_cast<double>(x0), static_cast<double>(y0), static_cast<double>(straight.cols - 1), 0.0,
                    0.0, static_cast<double>(straight.rows - 1)};
    if (guide && !guide->empty()) {
        const cv::Rect r = cv::Rect(x0, y0, straight.cols, straight.rows) & cv::Rect(0, 0, guide->cols, guide->rows);
        // Refines only if the box lies fully inside guide, because map and guide section must have
        // the same size.
        if (r.size() == straight.size()) {
            // The smoothing width follows the enlargement: a 40 by 30 patch straightened to 80 by
            // 60 gives 140 / 70 = 2.
            const double sigma = static_cast<double>(straight.rows + straight.cols) / (rows + cols);
            refine_map_quadratic(o.eye_mask, (*guide)(r), sigma, sigma, 0, 1, 2, 1, 0, 2, 0.333, 0.333);
        }
    }
    return cv::Rect(x0, y0, straight.cols, straight.rows);
}

// The angle picks the hue and the length times gain the opacity, capped at 1. Channel 0 is pure at
// an angle of pi, channel 1 at pi / 3 and channel 2 at -pi / 3; between them two neighbours blend
// linearly, so the hue has no jump. A zero vector leaves the pixel alone.
void paint_direction(cv::Vec3b& p, cv::Point2d d, double gain)
{
    double a = std::hypot(d.x, d.y) * gain;
    if (a == 0)
        return;
    const double theta = std::atan2(d.y, d.x);
    a = std::min(a, 1.0);
    const double e = 1 - a;
    double c0 = p[0], c1 = p[1], c2 = p[2];
    if (theta > M_PI / 3) {
        const double s = (theta - M_PI / 3) / (2 * M_PI / 3);
        c0 = c0 * e + s * a * 255;
        c1 = c1 * e + (1 - s) * a * 255;
        c2 = c2 * e;
    } else if (theta < -M_PI / 3) {
        const double s = (-theta - M_PI / 3) / (2 * M_PI / 3);
        c0 = c0 * e + s * a * 255;
        c1 = c1 * e;
        c2 = c2 * e + (1 - s) * a * 255;
    } else {
        // Angle 0 gives s = 0.5, so at full opacity channels 1 and 2 both become 127.5, rounded to
        // 128, and channel 0 becomes 0.
        const double s = (theta + M_PI / 3) / (2 * M_PI / 3);
        c0 = c0 * e;
        c1 = c1 * e + s * a * 255;
        c2 = c2 * e + (1 - s) * a * 255;
    }
    p = cv::Vec3b(cv::saturate_cast<uint8_t>(std::nearbyint(c0)), cv::saturate_cast<uint8_t>(std::nearbyint(c1)),
                  cv::saturate_cast<uint8_t>(std::nearbyint(c2)));
}

} // namespace OrvixFaceLib
