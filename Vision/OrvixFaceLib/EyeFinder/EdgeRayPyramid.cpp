/*
 * Describes pixels by their distances to the nearest edges along four directions and by the
 * gradients found at those edges. The pyramid's constructor prepares the colour picture and blurs
 * it further for each level, at unchanged resolution. For each level compute derives edge
 * strength, then gradients, then four ray maps, in which segment_profile has stored the distances
 * to the edges before and after a pixel. The describe methods hop along these maps from edge to
 * edge and write a fixed byte layout, which the mirror functions rearrange as if the picture had
 * been flipped left to right.
 */
#include "Vision/OrvixFaceLib/EyeFinder/EdgeRayPyramid.h"

#include "Vision/OrvixFaceLib/EyeFinder/EyeImagePreparation.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace OrvixFaceLib {

namespace {

uint8_t sat255(int v)
{
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Halves go to the even neighbour in the default rounding mode, so 127.5 gives 128 and 126.5 gives
// 126; the result is then clipped to a byte.
uint8_t sat_round(double v)
{
    return cv::saturate_cast<uint8_t>(std::nearbyint(v));
}

struct Edge {
    int pos;
    double strength;
};

} // namespace

// Splits one line of pixels at its edges. Each output holds a value, the distance to the edge
// before and the distance to the edge after. t is the least strength of an edge, and q sets how
// fast a strong edge loses its power to suppress others with distance.
std::vector<cv::Vec3b> segment_profile(const std::vector<ProfileEntry>& p, double t, double q)
{
    const int n = static_cast<int>(p.size());
    std::vector<cv::Vec3b> out(static_cast<std::size_t>(n));
    if (n == 0)
        return out;
    std::vector<Edge> edges;
    // Markers just outside both ends close the first and last segment. The suppression loops run
    // from 1 to last_real and so never touch them.
    edges.push_back({-1, 0.0});
    for (int i = 1; i + 1 < n; ++i) {
        const double s = p[static_cast<std::size_t>(i)].strength;
        // Both comparisons with the neighbours are strict, so a plateau of equal strengths gives
        // no edge, and neither does the first or last pixel.
        if (s > t && s > p[static_cast<std::size_t>(i - 1)].strength && s > p[static_cast<std::size_t>(i + 1)].strength)
            edges.push_back({i, s});
    }
    edges.push_back({n, 0.0});
    const int last_real = static_cast<int>(edges.size()) - 2;
    for (int k = 1; k <= last_real; ++k) {
        const double g = edges[static_cast<std::size_t>(k)].strength;
        // A peak that has been suppressed does not suppress others, but what it removed before
        // stays removed.
        if (g < 0)
            continue;
        const int pk = edges[static_cast<std::size_t>(k)].pos;
        for (int j = k - 1; j >= 1; --j) {
            Edge& e = edges[static_cast<std::size_t>(j)];
            // With q = 0.1, a peak of 100 weighs 100 * exp(-0.5), about 60.7, five pixels away and
            // removes a peak of 50 there. Peaks already marked -1 are passed over, and the first
            // one that withstands ends the walk.
            if (g * std::exp(-q * (pk - e.pos)) > e.strength)
                e.strength = -1;
            else
                break;
        }
        for (int j = k + 1; j <= last_real; ++j) {
            Edge& e = edges[static_cast<std::size_t>(j)];
            if (g * std::exp(-q * (e.pos - pk)) > e.strength)
                e.strength = -1;
            else
                break;
        }
    }
    std::vector<int> kept;
    for (const Edge& e : edges)
        if (e.strength >= 0)
            kept.push_back(e.pos);
    for (std::size_t j = 0; j + 1 < kept.size(); ++j) {
        const int a = kept[j], b = kept[j + 1];
        const int count = b - a - 1;
        if (count > 0) {
            int64_t sum = 0;
            for (int i = a + 1; i < b; ++i)
                sum += p[static_cast<std::size_t>(i)].value;
            // Adding half the count rounds the mean to nearest: the values 10, 11, 11, 12 sum to
            // 44, and (44 + 2) / 4 gives 11.
            const uint8_t v = static_cast<uint8_t>((sum + count / 2) / count);
            // With edges at 3 and 8, pixel 5 gets the distances 2 and 3. Where the segment runs to
            // the end of the line, 255 stands for no edge on that side; real distances are capped
            // at the same value.
            for (int i = a + 1; i < b; ++i)
                out[static_cast<std::size_t>(i)] =
                    cv::Vec3b(v, a < 0 ? 255 : sat255(i - a), b >= n ? 255 : sat255(b - i));
        }
    }
    // Edge pixels keep their own value and measure to the neighbouring edges. Here the end markers
    // count as positions: a first edge at 3 gets 4 as its distance to the start, not 255.
    for (std::size_t j = 1; j + 1 < kept.size(); ++j) {
        const int e = kept[j];
        out[static_cast<std::size_t>(e)] =
            cv::Vec3b(p[static_cast<std::size_t>(e)].value, sat255(e - kept[j - 1]), sat255(kept[j + 1] - e));
    }
    return out;
}

void EdgeRayLevel::compute_edge_strength(double wb, double wr, double sigma)
{
    const int rows = colour.rows, cols = colour.cols;
    // One cell per pixel corner: cell (y + 1, x + 1) lies between the pixels (x, y) and (x + 1, y
    // + 1). The outer ring has no full block of four pixels and is filled from its neighbours
    // below.
    cv::Mat grid(rows + 1, cols + 1, CV_32FC2, cv::Scalar::all(0));
    const double wg = 1.0 - wb - wr;
    const double weights[3] = {wb, wg, wr};
    for (int y = 0; y + 1 < rows; ++y) {
        const cv::Vec3b* r0 = colour.ptr<cv::Vec3b>(y);
        const cv::Vec3b* r1 = colour.ptr<cv::Vec3b>(y + 1);
        cv::Vec2f* g = grid.ptr<cv::Vec2f>(y + 1);
        for (int x = 0; x + 1 < cols; ++x) {
            double vx = 0, vy = 0;
            for (int c = 0; c < 3; ++c) {
                const double dx = (r0[x + 1][c] + r1[x + 1][c]) - (r0[x][c] + r1[x][c]);
                const double dy = (r1[x][c] + r1[x + 1][c]) - (r0[x][c] + r0[x + 1][c]);
                const double len = std::sqrt(dx * dx + dy * dy);
                if (len == 0)
                    continue;
                // Stores the gradient at its length but with the angle doubled. Opposite
                // directions then add up instead of cancelling, between the colour channels as
                // well as in the blur: dx = 10 and dx = -10 both give (10, 0).
                vx += weights[c] * (dx * dx - dy * dy) / len;
                vy += weights[c] * (2 * dx * dy) / len;
            }
            g[x + 1] = cv::Vec2f(static_cast<float>(vx), static_cast<float>(vy));
        }
    }
    replicate_border(grid, 1);
    // Skipped for 0 because OpenCV cannot derive a kernel size from a zero sigma.
    if (sigma != 0)
        cv::GaussianBlur(grid, grid, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    edge_strength.create(rows, cols, CV_32FC1);
    for (int y = 0; y < rows; ++y) {
        const cv::Vec2f* g0 = grid.ptr<cv::Vec2f>(y);
        const cv::Vec2f* g1 = grid.ptr<cv::Vec2f>(y + 1);
        float* out = edge_strength.ptr<float>(y);
        for (int x = 0; x < cols; ++x) {
            // Sums the four corners around the pixel. Without blur, a vertical step of 10 in every
            // channel gives 20 at the corners on it and 40 in the pixels on both sides.
            const cv::Vec2f s = g0[x] + g0[x + 1] + g1[x] + g1[x + 1];
            out[x] = std::sqrt(s[0] * s[0] + s[1] * s[1]);
        }
    }
}

namespace {

void sobel(const cv::Mat& colour, double wb, double wr, cv::Mat& gx, cv::Mat& gy)
{
    cv::Mat grey;
    convert_to_gray(colour, wb, wr, grey, false);
    cv::Sobel(grey, gx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::Sobel(grey, gy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
}

} // namespace

// Stores x, y and length as floats, the form describe_float reads. describe and describe_scaled
// expect the two-byte form instead, so the flag given to compute decides which of them may be
// called.
void EdgeRayLevel::compute_gradient_float(double wb, double wr)
{
    cv::Mat gx, gy;
    sobel(colour, wb, wr, gx, gy);
    gradient.create(colour.size(), CV_32FC3);
    for (int y = 0; y < colour.rows; ++y) {
        const float* a = gx.ptr<float>(y);
        const float* b = gy.ptr<float>(y);
        cv::Vec3f* o = gradient.ptr<cv::Vec3f>(y);
        for (int x = 0; x < colour.cols; ++x)
            o[x] = cv::Vec3f(a[x], b[x], std::sqrt(a[x] * a[x] + b[x] * b[x]));
    }
}

void EdgeRayLevel::compute_gradient_bytes(double wb, double wr)
{
    cv::Mat gx, gy;
    sobel(colour, wb, wr, gx, gy);
    gradient.create(colour.size(), CV_8UC2);
    for (int y = 0; y < colour.rows; ++y) {
        const float* a = gx.ptr<float>(y);
        const float* b = gy.ptr<float>(y);
        cv::Vec2b* o = gradient.ptr<cv::Vec2b>(y);
        // Zero maps to 128 and four units of gradient to one step: 100 gives 153 and -100 gives
        // 103. Steep gradients are clipped at 0 or 255.
        for (int x = 0; x < colour.cols; ++x)
            o[x] = cv::Vec2b(sat255((static_cast<int>(a[x]) + 512) / 4), sat255((static_cast<int>(b[x]) + 512) / 4));
    }
}

// Needs colour to be filled. The ray maps are built last because they read the edge strength.
void EdgeRayLevel::compute(const cv::Rect& rect, double wb, double wr, float threshold, double rate, double sigma,
                           uint32_t median_radius, bool float_gradients)
{
    compute_edge_strength(wb, wr, sigma);
    if (float_gradients)
        compute_gradient_float(wb, wr);
    else
        compute_gradient_bytes(wb, wr);
    const int rows = colour.rows, cols = colour.cols;
    const int x0 = std::max(rect.x, 0), y0 = std::max(rect.y, 0);
    // The last column and row are inclusive, so a rectangle wholly outside the picture ends up
    // with x1 < x0 or y1 < y0.
    const int x1 = std::min(rect.x + rect.width, cols) - 1, y1 = std::min(rect.y + rect.height, rows) - 1;
    // Pixels off the written lines hold zeros rather than whatever memory held.
    ray_h = cv::Mat(rows, cols, CV_8UC3, cv::Scalar::all(0));
    ray_v = cv::Mat(rows, cols, CV_8UC3, cv::Scalar::all(0));
    ray_d = cv::Mat(rows, cols, CV_8UC3, cv::Scalar::all(0));
    ray_a = cv::Mat(rows, cols, CV_8UC3, cv::Scalar::all(0));
    std::vector<ProfileEntry> profile;
    std::vector<cv::Point> points;
    // Each line is segmented over its full length across the picture, not just inside rect, so
    // edges outside still give true distances. The segment values come from the green channel
    // alone.
    auto run = [&](cv::Mat& map) {
        profile.clear();
        for (const cv::Point& pt : points)
            profile.push_back({colour.at<cv::Vec3b>(pt)[1], edge_strength.at<float>(pt)});
        const std::vector<cv::Vec3b> seg = segment_profile(profile, threshold, rate);
        for (std::size_t i = 0; i < points.size(); ++i)
            map.at<cv::Vec3b>(points[i]) = seg[i];
    };
    for (int y = y0; y <= y1; ++y) {
        points.clear();
        for (int x = 0; x < cols; ++x)
            points.emplace_back(x, y);
        run(ray_h);
    }
    for (int x = x0; x <= x1; ++x) {
        points.clear();
        for (int y = 0; y < rows; ++y)
            points.emplace_back(x, y);
        run(ray_v);
    }
    // With an empty rectangle the ranges of k could still hold lines, so the diagonals need this
    // check.
    if (x0 <= x1 && y0 <= y1) {
        // k is x - y, constant along a falling diagonal; the range covers the lines that cross the
        // rectangle. Distances here count steps, not lengths, and the first one points to the
        // upper left.
        for (int k = x0 - y1; k <= x1 - y0; ++k) {
            points.clear();
            for (int x = std::max(0, k); x < cols && x - k < rows; ++x)
                points.emplace_back(x, x - k);
            run(ray_d);
        }
        // k is x + y. The points run with growing x and falling y, so the first distance points to
        // the lower left and the second to the upper right. mirror_descriptor_levels relies on
        // this.
        for (int k = x0 + y0; k <= x1 + y1; ++k) {
            points.clear();
            for (int x = std::max(0, k - (rows - 1)); x < cols && k - x >= 0; ++x)
                points.emplace_back(x, k - x);
            run(ray_a);
        }
    }
    // Smooths values and distances separately and just inside the rectangle. Afterwards a distance
    // need not lead exactly to an edge pixel any more.
    if (median_radius > 0 && x0 <= x1 && y0 <= y1) {
        const cv::Rect roi(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
        const int aperture = static_cast<int>(2 * median_radius + 1);
        for (cv::Mat* map : {&ray_h, &ray_v, &ray_d, &ray_a}) {
            std::vector<cv::Mat> planes;
            cv::split((*map)(roi), planes);
            for (cv::Mat& plane : planes)
                cv::medianBlur(plane.clone(), plane, aperture);
            cv::Mat merged;
            cv::merge(planes, merged);
            merged.copyTo((*map)(roi));
        }
    }
}

namespace {

// Positions of the sixteen gradient samples and the pixel, and the sixteen distances,
// shared by the three descriptor forms.
struct DescriptorLayout {
    int distance[16];
    cv::Point sample[17];
};

// For each direction, walks to the nearest edge on both sides and reads there the distance to the
// edge beyond. With edges at columns 4, 10, 20 and 27, pixel 13 gets the distances 3, 7, 6 and 7
// and the samples 10, 20, 4 and 27. The pixel must lie in the picture and on lines that compute
// has written.
DescriptorLayout layout(const EdgeRayLevel& level, int x, int y)
{
    const int W = level.colour.cols, R = level.colour.rows;
    // These readers take column then row, the reverse of cv::Mat::at.
    auto h = [&](int u, int w) { return level.ray_h.at<cv::Vec3b>(w, u); };
    auto v = [&](int u, int w) { return level.ray_v.at<cv::Vec3b>(w, u); };
    auto d = [&](int u, int w) { return level.ray_d.at<cv::Vec3b>(w, u); };
    auto a = [&](int u, int w) { return level.ray_a.at<cv::Vec3b>(w, u); };
    DescriptorLayout o;
    // Horizontal.
    {
        const cv::Vec3b c = h(x, y);
        // The clamp is needed because a distance of 255 may mean that there is no edge, and the
        // walk would leave the picture.
        const int L = std::max(x - c[1], 0), Rt = std::min(x + c[2], W - 1);
        const int b2 = h(L, y)[1], b3 = h(Rt, y)[2];
        o.distance[0] = c[1];
        o.distance[1] = c[2];
        o.distance[2] = b2;
        o.distance[3] = b3;
        o.sample[0] = {L, y};
        o.sample[1] = {Rt, y};
        o.sample[2] = {std::max(L - b2, 0), y};
        o.sample[3] = {std::min(Rt + b3, W - 1), y};
    }
    // Vertical.
    {
        const cv::Vec3b c = v(x, y);
        const int U = std::max(y - c[1], 0), Dn = std::min(y + c[2], R - 1);
        const int b14 = v(x, U)[1], b15 = v(x, Dn)[2];
        o.distance[4] = c[1];
        o.distance[5] = c[2];
        o.distance[6] = b14;
        o.distance[7] = b15;
        o.sample[4] = {x, U};
        o.sample[5] = {x, Dn};
        o.sample[6] = {x, std::max(U - b14, 0)};
        o.sample[7] = {x, std::min(Dn + b15, R - 1)};
    }
    // Diagonal.
    {
        const cv::Vec3b c = d(x, y);
        const int b = c[1], f = c[2];
        // Clamping each coordinate by itself can leave the diagonal: from (10, 3) a distance of
        // 255 leads to (0, 0). That pixel may lie on a line that was not written, where the map
        // reads zero.
        const cv::Point P(std::max(x - b, 0), std::max(y - b, 0));
        const cv::Point N(std::min(x + f, W - 1), std::min(y + f, R - 1));
        const int b26 = d(P.x, P.y)[1], b27 = d(N.x, N.y)[2];
        o.distance[8] = b;
        o.distance[9] = f;
        o.distance[10] = b26;
        o.distance[11] = b27;
        o.sample[8] = P;
        o.sample[9] = N;
        o.sample[10] = {std::max(P.x - b26, 0), std::max(P.y - b26, 0)};
        o.sample[11] = {std::min(N.x + b27, W - 1), std::min(N.y + b27, R - 1)};
    }
    // Anti-diagonal.
    {
        const cv::Vec3b c = a(x, y);
        const int b = c[1], f = c[2];
        const cv::Point P(std::max(x - b, 0), std::min(y + b, R - 1));
        const cv::Point N(std::min(x + f, W - 1), std::max(y - f, 0));
        const int b38 = a(P.x, P.y)[1], b39 = a(N.x, N.y)[2];
        o.distance[12] = b;
        o.distance[13] = f;
        o.distance[14] = b38;
        o.distance[15] = b39;
        o.sample[12] = P;
        o.sample[13] = N;
        o.sample[14] = {std::max(P.x - b38, 0), std::min(P.y + b38, R - 1)};
        o.sample[15] = {std::min(N.x + b39, W - 1), std::max(N.y - b39, 0)};
    }
    o.sample[16] = {x, y};
    return o;
}

// Byte offsets of the distances and of the gradient samples in the descriptor.
constexpr int DISTANCE_AT[16] = {0, 1, 2, 3, 12, 13, 14, 15, 24, 25, 26, 27, 36, 37, 38, 39};
// Each sample takes two bytes, x then y. A direction fills 12 bytes, four distances and four
// samples: horizontal from 0, vertical from 12, diagonal from 24, anti-diagonal from 36. The
// pixel's own gradient follows at 48.
constexpr int SAMPLE_AT[17] = {4, 6, 8, 10, 16, 18, 20, 22, 28, 30, 32, 34, 40, 42, 44, 46, 48};

void write_colour(const EdgeRayLevel& level, int x, int y, uint8_t* out)
{
    const cv::Vec3b c = level.colour.at<cv::Vec3b>(y, x);
    // Adding 1 rounds the mean to nearest. For the channels 200, 100 and 60 it is 120, and the
    // differences are stored as 207, 107 and 67, with 127 standing for no difference.
    const int m = (c[0] + c[1] + c[2] + 1) / 3;
    out[51] = static_cast<uint8_t>(m);
    for (int k = 0; k < 3; ++k)
        out[52 + k] = sat255(c[k] - m + 127);
}

} // namespace

void EdgeRayLevel::describe(int x, int y, uint8_t* out) const
{
    describe_scaled(x, y, out, 1.0);
}

// Only the stored distances are scaled; the samples are still taken at the unscaled positions. The
// marker 255 is scaled like a distance, so a factor of 0.5 turns it into 128.
void EdgeRayLevel::describe_scaled(int x, int y, uint8_t* out, double factor) const
{
    const DescriptorLayout l = layout(*this, x, y);
    for (int i = 0; i < 16; ++i)
        out[DISTANCE_AT[i]] = factor == 1.0 ? static_cast<uint8_t>(l.distance[i]) : sat_round(l.distance[i] * factor);
    for (int i = 0; i < 17; ++i) {
        const cv::Vec2b g = gradient.at<cv::Vec2b>(l.sample[i]);
        out[SAMPLE_AT[i]] = g[0];
        out[SAMPLE_AT[i] + 1] = g[1];
    }
    // The byte form carries no gradient length, so the place where describe_float puts the mean is
    // zero.
    out[50] = 0;
    write_colour(*this, x, y, out);
}

void EdgeRayLevel::describe_float(int x, int y, uint8_t* out) const
{
    const DescriptorLayout l = layout(*this, x, y);
    for (int i = 0; i < 16; ++i)
        out[DISTANCE_AT[i]] = static_cast<uint8_t>(l.distance[i]);
    double mean = 0;
    cv::Vec3f g[17];
    for (int i = 0; i < 17; ++i) {
        g[i] = gradient.at<cv::Vec3f>(l.sample[i]);
        mean += g[i][2];
    }
    mean /= 17;
    // Divides by the mean length over 25, which evens out contrast, but never by less than 1, so
    // that weak gradients are not blown up. A mean of 100 gives divisor 4, and an x gradient of 42
    // is stored as 10.5 + 127.5 = 138.
    const double divisor = std::max(1.0, mean / 25);
    for (int i = 0; i < 17; ++i) {
        out[SAMPLE_AT[i]] = sat_round(g[i][0] / divisor + 127.5);
        out[SAMPLE_AT[i] + 1] = sat_round(g[i][1] / divisor + 127.5);
    }
    out[50] = sat_round(mean);
    write_colour(*this, x, y, out);
}

// rect is also an output: an empty one is replaced by the whole picture, which the caller sees.
// There is at least one level, even if fewer are asked for. An empty image leaves the levels
// without maps, so they must not be described.
EdgeRayPyramid::EdgeRayPyramid(const cv::Mat& image, bool swap_red_blue, const EdgeRayParams& p, cv::Rect& rect)
{
    const int count = std::max(1, p.levels);
    levels.resize(static_cast<std::size_t>(count));
    float_gradients = p.float_gradients;
    if (rect.area() == 0)
        rect = cv::Rect(0, 0, image.cols, image.rows);
    if (image.empty())
        return;
    EdgeRayLevel& first = levels[0];
    convert_to_bgr(image, swap_red_blue, first.colour, &alpha, false);
    // Done before the blur and on the first level alone; the other levels are blurred from it and
    // inherit the result.
    if (p.low_tail != 0 || p.high_tail != 0)
        stretch_contrast(first.colour, rect, true, p.low_tail, p.high_tail);
    if (p.sigma0 > 0)
        cv::GaussianBlur(first.colour, first.colour, cv::Size(0, 0), p.sigma0, p.sigma0, cv::BORDER_REFLECT_101);
    double threshold = p.peak_threshold;
    first.compute(rect, p.blue_weight, p.red_weight, static_cast<float>(threshold), p.suppression_rate, p.sigma0,
                  p.median_radius, p.float_gradients);
    double previous = p.sigma0;
    for (int i = 1; i < count; ++i) {
        const double s = std::ldexp(p.sigma1, i - 1);
        // A level sigma at or below the previous one adds no blur.
        const double step = s > previous ? std::sqrt(s * s - previous * previous) : 0.0;
        EdgeRayLevel& level = levels[static_cast<std::size_t>(i)];
        if (step > 0)
            cv::GaussianBlur(levels[static_cast<std::size_t>(i - 1)].colour, level.colour, cv::Size(0, 0), step, step,
                             cv::BORDER_REFLECT_101);
        else
            level.colour = levels[static_cast<std::size_t>(i - 1)].colour.clone();
        // Blurred levels have weaker edges, so the threshold falls with each one: 10, 7.07, 5.
        threshold /= std::sqrt(2.0);
        level.compute(rect, p.blue_weight, p.red_weight, static_cast<float>(threshold), p.suppression_rate, s,
                      p.median_radius, p.float_gradients);
        // Keeps the larger sigma, because a level that added no blur is still as blurred as the
        // one before it.
        previous = std::max(previous, s);
    }
}

void mirror_descriptor_levels(int levels, uint8_t* buffer)
{
    // Reverses the sign of a gradient stored around the middle of the byte range: 153 becomes 102.
    auto inv = [](uint8_t& v) { v = static_cast<uint8_t>(255 - v); };
    for (int l = 0; l < levels; ++l) {
        uint8_t* b = buffer + l * EDGE_RAY_DESCRIPTOR_BYTES;
        // Left and right change places in the horizontal group, and the x gradients change sign.
        // In the vertical group the distances stay and just the x gradients are reversed.
        std::swap(b[0], b[1]);
        std::swap(b[2], b[3]);
        std::swap(b[4], b[6]);
        std::swap(b[5], b[7]);
        std::swap(b[8], b[10]);
        std::swap(b[9], b[11]);
        for (int i : {4, 6, 8, 10})
            inv(b[i]);
        for (int i : {16, 18, 20, 22})
            inv(b[i]);
        // A flip turns one diagonal into the other: upper left (24) trades with upper right (37),
        // and lower right (25) with lower left (36). The sample pairs below follow the same rule.
        // Mirroring twice restores the buffer.
        std::swap(b[24], b[37]);
        std::swap(b[25], b[36]);
        std::swap(b[26], b[39]);
        std::swap(b[27], b[38]);
        const int pairs[4][2] = {{28, 42}, {30, 40}, {32, 46}, {34, 44}};
        for (const auto& pr : pairs) {
            std::swap(b[pr[0]], b[pr[1]]);
            std::swap(b[pr[0] + 1], b[pr[1] + 1]);
        }
        for (int i : {28, 30, 32, 34, 40, 42, 44, 46})
            inv(b[i]);
        inv(b[48]);
    }
}

void mirror_descriptor(const EdgeRayPyramid& pyramid, uint8_t* buffer)
{
    // The buffer must hold one descriptor per level, one directly after the other.
    mirror_descriptor_levels(static_cast<int>(pyramid.levels.size()), buffer);
}

} // namespace OrvixFaceLib
