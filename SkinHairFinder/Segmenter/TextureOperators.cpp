/*
 * Computes two texture descriptions of an 8-bit image: local binary patterns with the spread of
 * their samples, and a pyramid of gradient orientation fields. For the patterns, a list of sample
 * offsets and a bin mapping go into lbp_with_deviation, which splits the image into channels, runs
 * the single-channel kernel on each and merges the results; the circular, square and multi-scale
 * forms only prepare its arguments. The pyramid blurs the image step by step, takes the difference
 * of successive blurs and turns each one into a field of signed byte vectors. No state is kept
 * between calls, so a mapping has to be built first and passed in, for the same number of samples
 * as the offsets.
 */
#include "SkinHairFinder/Segmenter/TextureOperators.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>

namespace {

// Pixels below which the per-row loops stay on the calling thread.
constexpr long parallel_pixels = 16384;

// Counts value changes between adjacent bits without comparing bit P−1 to bit 0. The circular
// count is this one rounded up to an even number, so the test "at most 2" gives the same answer
// for both: 00001111 has 1 here and 2 around the circle.
int transitions(int code, int P)
{
    int t = 0;
    for (int k = 1; k < P; ++k)
        if (((code >> k) & 1) != ((code >> (k - 1)) & 1))
            ++t;
    return t;
}

// Rotates the low P bits right by j: bit m of the result is bit (m + j) mod P of the code. With P
// = 4 and j = 1, 0001 becomes 1000.
int rotation(int code, int P, int j)
{
    int value = 0;
    for (int m = 0; m < P; ++m)
        if ((code >> ((m + j) % P)) & 1)
            value |= 1 << m;
    return value;
}

// Gaussian blur with the square kernel of side 2·⌈1.5σ⌉ + 1 and replicated borders.
void blur(const cv::Mat& src, cv::Mat& dst, double sigma)
{
    const int side = 2 * static_cast<int>(std::ceil(1.5 * sigma)) + 1;
    cv::GaussianBlur(src, dst, cv::Size(side, side), sigma, sigma, cv::BORDER_REPLICATE);
}

// Goes through the samples one by one and, for each, over the whole image, adding one bit to every
// code and one value to a running mean and sum of squared deviations. No sample values need to be
// stored.
void lbp_single_channel(cv::Mat& codes, cv::Mat& deviations, const cv::Mat& image,
                        const std::vector<cv::Point2f>& offsets, float threshold, const LbpMapping& mapping)
{
    const int h = image.rows;
    const int w = image.cols;
    codes = cv::Mat::zeros(h, w, CV_32SC1);
    cv::Mat mean = cv::Mat::zeros(h, w, CV_32FC1);
    cv::Mat m2 = cv::Mat::zeros(h, w, CV_32FC1);
    int bx = 0;
    int by = 0;
    for (const cv::Point2f& o : offsets) {
        // The border must cover both pixels that the interpolation reads on each axis, hence floor
        // and ceiling: an offset of −2.1 reads columns −3 and −2 and needs a border of 3.
        bx = std::max({bx, static_cast<int>(std::ceil(o.x)), static_cast<int>(std::abs(std::floor(o.x)))});
        by = std::max({by, static_cast<int>(std::ceil(o.y)), static_cast<int>(std::abs(std::floor(o.y)))});
    }
    cv::Mat padded;
    cv::copyMakeBorder(image, padded, by, by, bx, bx, cv::BORDER_REFLECT);
    for (std::size_t n = 0; n < offsets.size(); ++n) {
        const float x = offsets[n].x;
        const float y = offsets[n].y;
        const int fx = static_cast<int>(std::floor(x));
        const int fy = static_cast<int>(std::floor(y));
        const int cx = static_cast<int>(std::ceil(x));
        const int cy = static_cast<int>(std::ceil(y));
        // Bilinear weights of the sample. The interpolation runs in double as two nested
        // blends, which is exact where the four pixels agree, so a flat area gives samples
        // equal to its centre (code 0, deviation 0) whatever rounding the weights carry.
        const double tx = static_cast<double>(x - static_cast<float>(fx));
        const double ty = static_cast<double>(y - static_cast<float>(fy));
        const bool direct = tx == 0.0f && ty == 0.0f;
        // At most 31 offsets are accepted by the caller, so the highest bit is 30 and the sum of
        // all bits still fits a positive int.
        const int bit = 1 << n;
        const float count = static_cast<float>(n + 1);
#pragma omp parallel for schedule(static) if (static_cast<long>(h) * w >= parallel_pixels)
        // Only the rows run in parallel, each writing to its own row of the three maps. The loop
        // over samples must stay sequential, because the running mean depends on the count so far.
        for (int r = 0; r < h; ++r) {
            const auto I = [&](int row, int col) {
                return static_cast<float>(padded.at<unsigned char>(row + by, col + bx));
            };
            int* code_row = codes.ptr<int>(r);
            float* mean_row = mean.ptr<float>(r);
            float* m2_row = m2.ptr<float>(r);
            for (int c = 0; c < w; ++c) {
                const float g = direct ? I(r + fy, c + fx)
                                       : static_cast<float>((1 - ty) * ((1 - tx) * I(r + fy, c + fx) + tx * I(r + fy, c + cx))
                                                            + ty * ((1 - tx) * I(r + cy, c + fx) + tx * I(r + cy, c + cx)));
                // The comparison is strict: with centre 100 and threshold 5, a sample of 105
                // leaves the bit clear and 106 sets it.
                if (g > I(r, c) + threshold)
                    code_row[c] += bit;
                // Welford's update, which needs the mean from before and after the sample. Samples
                // 10 and 14 give means 10 and 12 and a sum of (14 − 12)·(14 − 10) = 8, hence a
                // deviation of √8.
                const float old_mean = mean_row[c];
                const float new_mean = old_mean + (g - old_mean) / count;
                m2_row[c] += (g - new_mean) * (g - old_mean);
                mean_row[c] = new_mean;
            }
        }
    }
    // An empty table leaves the raw codes in place, and a code beyond the end of the table is also
    // kept as it is.
    if (!mapping.table.empty()) {
        const int size = static_cast<int>(mapping.table.size());
        for (int r = 0; r < h; ++r) {
            int* row = codes.ptr<int>(r);
            for (int c = 0; c < w; ++c)
                if (row[c] >= 0 && row[c] < size)
                    row[c] = mapping.table[static_cast<std::size_t>(row[c])];
        }
    }
    // With a single sample the deviation has no spread to measure: it is 0.
    const double samples = static_cast<double>(offsets.size());
    if (samples > 1) {
        m2.convertTo(deviations, CV_32FC1, 1.0 / (samples - 1));
        // Rounding could leave a tiny negative variance, which must be cleared before the square
        // root.
        cv::threshold(deviations, deviations, 0, 0, cv::THRESH_TOZERO);
        cv::sqrt(deviations, deviations);
    } else {
        deviations = cv::Mat::zeros(h, w, CV_32FC1);
    }
}

} // namespace

// Builds the table from raw P-bit code to bin. An unsupported P or type returns a mapping with an
// empty table, which the operators treat as "keep raw codes".
LbpMapping lbp_mapping(int P, int type)
{
    LbpMapping mapping;
    if (P < 1 || P > 24 || type < 0 || type > 3)
        return mapping;
    const int size = static_cast<int>(std::pow(2.0f, static_cast<float>(P)));
    mapping.table.assign(static_cast<std::size_t>(size), 0);
    switch (type) {
    case 0:
        for (int i = 0; i < size; ++i)
            mapping.table[static_cast<std::size_t>(i)] = i;
        mapping.bins = size;
        break;
    // Codes with at most two transitions get their own bins in ascending order and the rest share
    // the last one. P = 8 has 58 such codes, bins 0 to 57, so the shared bin is 58 and there are
    // 59 in all.
    case 1: {
        int next = 0;
        for (int i = 0; i < size; ++i)
            mapping.table[static_cast<std::size_t>(i)] = transitions(i, P) <= 2 ? next++ : P * (P - 1) + 2;
        mapping.bins = P * (P - 1) + 3;
        break;
    }
    // All rotations of a code share the bin of their smallest value. As codes are visited in
    // ascending order, that smallest value is met first, and emplace keeps its index afterwards. P
    // = 4 gives 6 bins, and 1000 falls with 0001 in bin 1.
    case 2: {
        std::map<int, int> index_of;
        for (int i = 0; i < size; ++i) {
            int representative = i;
            for (int j = 1; j < P; ++j)
                representative = std::min(representative, rotation(i, P, j));
            const auto found = index_of.emplace(representative, static_cast<int>(index_of.size())).first;
            mapping.table[static_cast<std::size_t>(i)] = found->second;
        }
        mapping.bins = static_cast<int>(index_of.size());
        break;
    }
    // Codes with at most two transitions are binned by their number of set bits, 0 to P, and the
    // rest go to P + 1. With P = 8, 00011100 goes to bin 3.
    case 3:
        for (int i = 0; i < size; ++i)
            mapping.table[static_cast<std::size_t>(i)]
                = transitions(i, P) <= 2 ? std::popcount(static_cast<unsigned>(i)) : P + 1;
        mapping.bins = P + 2;
        break;
    }
    return mapping;
}

// The first sample lies R rows below the centre and the next ones turn towards the left: R = 2 and
// P = 8 start with (0, 2) and (−1.41, 1.41). The order fixes which bit each sample sets.
std::vector<cv::Point2f> circle_offsets(int R, int P)
{
    std::vector<cv::Point2f> offsets;
    const float step = 2.0f * static_cast<float>(CV_PI) / static_cast<float>(P);
    for (int n = 0; n < P; ++n) {
        const float a = static_cast<float>(n) * step;
        offsets.emplace_back(-static_cast<float>(R) * std::sin(a), static_cast<float>(R) * std::cos(a));
    }
    return offsets;
}

std::vector<cv::Point> square_offsets(int R)
{
    return {{0, -R}, {-R, -R}, {-R, 0}, {-R, R}, {0, R}, {R, R}, {R, 0}, {R, -R}};
}

void lbp_with_deviation(cv::Mat& codes, cv::Mat& deviations, const cv::Mat& image,
                        const std::vector<cv::Point2f>& offsets, float threshold, const LbpMapping& mapping)
{
    CV_Assert(image.depth() == CV_8U && !offsets.empty() && offsets.size() <= 31);
    if (image.channels() == 1) {
        lbp_single_channel(codes, deviations, image, offsets, threshold, mapping);
        return;
    }
    std::vector<cv::Mat> planes;
    cv::split(image, planes);
    std::vector<cv::Mat> code_planes(planes.size());
    std::vector<cv::Mat> deviation_planes(planes.size());
    for (std::size_t i = 0; i < planes.size(); ++i)
        lbp_single_channel(code_planes[i], deviation_planes[i], planes[i], offsets, threshold, mapping);
    cv::merge(code_planes, codes);
    cv::merge(deviation_planes, deviations);
}

void lbp_circular(cv::Mat& codes, cv::Mat& deviations, const cv::Mat& image, int R, int P, float threshold,
                  const LbpMapping& mapping)
{
    lbp_with_deviation(codes, deviations, image, circle_offsets(R, P), threshold, mapping);
}

// The sample count argument is ignored: the square has eight points, so a mapping table must be
// built for P = 8. Whole-pixel offsets take the direct read without interpolation.
void lbp_square(cv::Mat& codes, cv::Mat& deviations, const cv::Mat& image, int R, int, float threshold,
                const LbpMapping& mapping)
{
    std::vector<cv::Point2f> offsets;
    for (const cv::Point& p : square_offsets(R))
        offsets.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    lbp_with_deviation(codes, deviations, image, offsets, threshold, mapping);
}

// Scale i uses radius R0 + i·step with the same P and mapping. A zero or negative count empties
// both vectors.
void lbp_multiscale(std::vector<cv::Mat>& code_maps, std::vector<cv::Mat>& deviation_maps, const cv::Mat& image,
                    int R0, int count, int step, int P, float threshold, const LbpMapping& mapping)
{
    code_maps.resize(static_cast<std::size_t>(std::max(count, 0)));
    deviation_maps.resize(code_maps.size());
    for (std::size_t i = 0; i < code_maps.size(); ++i)
        lbp_circular(code_maps[i], deviation_maps[i], image, R0 + static_cast<int>(i) * step, P, threshold, mapping);
}

void lbp_multiscale_square(std::vector<cv::Mat>& code_maps, std::vector<cv::Mat>& deviation_maps,
                           const cv::Mat& image, int R0, int count, int step, int P, float threshold,
                           const LbpMapping& mapping)
{
    code_maps.resize(static_cast<std::size_t>(std::max(count, 0)));
    deviation_maps.resize(code_maps.size());
    for (std::size_t i = 0; i < code_maps.size(); ++i)
        lbp_square(code_maps[i], deviation_maps[i], image, R0 + static_cast<int>(i) * step, P, threshold, mapping);
}

// The result has one node per pixel corner, hence h + 1 by w + 1. Each vector holds the gradient
// direction at twice its angle, so opposite gradients reinforce each other in the sums and the
// blur: (3, 4) and (−3, −4) both give (−1.4, 4.8), of length 5.
void orientation_field(cv::Mat& level, const cv::Mat& p, double s)
{
    CV_Assert(p.type() == CV_32FC3);
    const int h = p.rows;
    const int w = p.cols;
    cv::Mat v = cv::Mat::zeros(h + 1, w + 1, CV_32FC2);
    static const double weights[3] = {0.18, 0.51, 0.31};
#pragma omp parallel for schedule(static) if (static_cast<long>(h) * w >= parallel_pixels)
    for (int y = 1; y < h; ++y) {
        const cv::Vec3f* above = p.ptr<cv::Vec3f>(y - 1);
        const cv::Vec3f* here = p.ptr<cv::Vec3f>(y);
        cv::Vec2f* out = v.ptr<cv::Vec2f>(y);
        for (int x = 1; x < w; ++x) {
            double a = 0;
            double b = 0;
            for (int c = 0; c < 3; ++c) {
                const float gx = above[x][c] + here[x][c] - above[x - 1][c] - here[x - 1][c];
                const float gy = here[x - 1][c] + here[x][c] - above[x - 1][c] - above[x][c];
                const double mag2 = static_cast<double>(gx) * gx + static_cast<double>(gy) * gy;
                // A flat channel adds nothing, and skipping it avoids dividing zero by zero.
                if (mag2 != 0) {
                    const double norm = std::sqrt(mag2);
                    a += weights[c] * ((static_cast<double>(gx) * gx - static_cast<double>(gy) * gy) / norm);
                    b += weights[c] * (2.0 * gx * gy / norm);
                }
            }
            out[x] = cv::Vec2f(static_cast<float>(a), static_cast<float>(b));
        }
    }
    // Border nodes lack a full 2×2 block and copy their inner neighbour. Columns come before rows,
    // so that the row copies also fill the corners.
    for (int y = 1; y < h; ++y) {
        cv::Vec2f* row = v.ptr<cv::Vec2f>(y);
        row[0] = row[1];
        row[w] = row[w - 1];
    }
    v.row(1).copyTo(v.row(0));
    v.row(h - 1).copyTo(v.row(h));
    if (s > 0)
        blur(v, v, s);
    double sum = 0;
#pragma omp parallel for schedule(static) reduction(+ : sum) if (static_cast<long>(h) * w >= parallel_pixels)
    for (int y = 0; y <= h; ++y) {
        const cv::Vec2f* row = v.ptr<cv::Vec2f>(y);
        double partial = 0;
        for (int x = 0; x <= w; ++x)
            partial += static_cast<double>(row[x][0]) * row[x][0] + static_cast<double>(row[x][1]) * row[x][1];
        sum += partial;
    }
    const double r = std::sqrt(sum / (static_cast<double>(h + 1) * (w + 1)));
    // Scales the root mean square length to 64. The floor of 0.1 prevents a division by zero and
    // limits the gain to 640 on nearly flat input.
    const double k = 64.0 / std::max(r, 0.1);
    level.create(h + 1, w + 1, CV_8SC2);
#pragma omp parallel for schedule(static) if (static_cast<long>(h) * w >= parallel_pixels)
    for (int y = 0; y <= h; ++y) {
        const cv::Vec2f* row = v.ptr<cv::Vec2f>(y);
        cv::Vec2b* out = level.ptr<cv::Vec2b>(y);
        for (int x = 0; x <= w; ++x) {
            double a = k * row[x][0];
            double b = k * row[x][1];
            const double length2 = a * a + b * b;
            // Long vectors are shortened to 127 with their direction kept, so both parts fit a
            // signed byte. With r = 2, (−1.4, 4.8) scales to (−44.8, 153.6), of length 160, and is
            // stored as (−36, 122).
            if (length2 > 127.0 * 127.0) {
                const double length = std::sqrt(length2);
                a = 127.0 * a / length;
                b = 127.0 * b / length;
            }
            out[x] = cv::Vec2b(static_cast<uchar>(static_cast<schar>(std::lrint(a))),
                               static_cast<uchar>(static_cast<schar>(std::lrint(b))));
        }
    }
}

// Stacks L fields vertically, field i starting at row i·(h + 1), from the finest scale to the
// coarsest.
cv::Mat orientation_pyramid(const cv::Mat& image, int L)
{
    CV_Assert(image.type() == CV_8UC3 && L >= 1 && image.rows >= 2 && image.cols >= 2);
    const int h = image.rows;
    const int w = image.cols;
    cv::Mat pyramid(L * (h + 1), w + 1, CV_8SC2);
    cv::Mat p;
    image.convertTo(p, CV_32FC3);
    const double sigma0 = 0.18;
    const double sigma_b = 0.53;
    double d = std::sqrt(sigma_b * sigma_b - sigma0 * sigma0);
    if (d != 0)
        blur(p, p, d);
    for (int i = 1; i < L; ++i) {
        const double scaled = std::ldexp(sigma_b, i);
        const double g = std::sqrt(scaled * scaled - sigma0 * sigma0);
        // Variances of successive Gaussian blurs add up, so only the missing part is applied. For
        // i = 1, d = 0.498 and g = 1.045 give e = 0.918.
        const double e = std::sqrt(g * g - d * d);
        // A fresh matrix in each pass matters: p shares its buffer after the assignment below, and
        // blurring into that same buffer would make the difference zero.
        cv::Mat q;
        blur(p, q, e);
        cv::subtract(p, q, p);
        cv::Mat level = pyramid.rowRange((i - 1) * (h + 1), i * (h + 1));
        cv::Mat field;
        orientation_field(field, p, 0.49 * g + 0.51 * d);
        field.copyTo(level);
        p = q;
        d = g;
    }
    // The last field comes from the remaining blurred image itself, not from a difference. With L
    // = 1 it is the only one.
    const double scaled = std::ldexp(sigma_b, L);
    const double g = std::sqrt(scaled * scaled - sigma0 * sigma0);
    cv::Mat field;
    orientation_field(field, p, 0.49 * g + 0.51 * d);
    field.copyTo(pyramid.rowRange((L - 1) * (h + 1), L * (h + 1)));
    return pyramid;
}
