#include "Vision/OrvixVisionLib/Features/BoxBlurGaussian.h"

#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace OrvixVisionLib {

namespace {

// Below this many pixels a plane is filtered on the calling thread.
constexpr long long parallel_threshold = 64 * 1024;
// Columns that one thread sweeps down the plane together.
constexpr int column_band = 64;

// Every row of s blurred with radius r into t.
void blur_rows(const std::uint8_t* s, std::uint8_t* t, int w, int h, int r, float scale)
{
#pragma omp parallel for schedule(static) if (static_cast<long long>(w) * h >= parallel_threshold)
    for (int i = 0; i < h; ++i) {
        const std::uint8_t* line = s + static_cast<std::size_t>(i) * w;
        std::uint8_t* out = t + static_cast<std::size_t>(i) * w;
        const int first = line[0];
        const int last = line[w - 1];
        int sum = (r + 1) * first;
        for (int j = 0; j < r; ++j)
            sum += j < w ? line[j] : last;
        // Three stretches: the window leaving the first value, wholly inside,
        // and running into the last value.
        const int lead = std::min(r + 1, w);
        const int tail = std::max(lead, w - r);
        int j = 0;
        for (; j < lead; ++j) {
            sum += j + r < w ? line[j + r] : last;
            sum -= first;
            out[j] = static_cast<std::uint8_t>(static_cast<int>(static_cast<float>(sum) * scale));
        }
        for (; j < tail; ++j) {
            sum += line[j + r] - line[j - r - 1];
            out[j] = static_cast<std::uint8_t>(static_cast<int>(static_cast<float>(sum) * scale));
        }
        for (; j < w; ++j) {
            sum += last;
            sum -= j - r - 1 >= 0 ? line[j - r - 1] : first;
            out[j] = static_cast<std::uint8_t>(static_cast<int>(static_cast<float>(sum) * scale));
        }
    }
}

// Every column of s blurred with radius r into t; a thread sweeps a band of
// neighbouring columns down the plane at once.
void blur_columns(const std::uint8_t* s, std::uint8_t* t, int w, int h, int r, float scale)
{
    const int bands = (w + column_band - 1) / column_band;
#pragma omp parallel for schedule(static) if (static_cast<long long>(w) * h >= parallel_threshold)
    for (int band = 0; band < bands; ++band) {
        const int c0 = band * column_band;
        const int n = std::min(column_band, w - c0);
        int sum[column_band];
        const std::uint8_t* first = s + c0;
        const std::uint8_t* last = s + static_cast<std::size_t>(h - 1) * w + c0;
        for (int c = 0; c < n; ++c)
            sum[c] = (r + 1) * first[c];
        for (int j = 0; j < r; ++j) {
            const std::uint8_t* row = j < h ? s + static_cast<std::size_t>(j) * w + c0 : last;
            for (int c = 0; c < n; ++c)
                sum[c] += row[c];
        }
        for (int j = 0; j < h; ++j) {
            const std::uint8_t* ahead = j + r < h ? s + static_cast<std::size_t>(j + r) * w + c0 : last;
            const std::uint8_t* behind = j - r - 1 >= 0 ? s + static_cast<std::size_t>(j - r - 1) * w + c0 : first;
            std::uint8_t* __restrict out = t + static_cast<std::size_t>(j) * w + c0;
#pragma omp simd
            for (int c = 0; c < n; ++c) {
                sum[c] += ahead[c] - behind[c];
                out[c] = static_cast<std::uint8_t>(static_cast<int>(static_cast<float>(sum[c]) * scale));
            }
        }
    }
}

// One box pass of radius r over the plane s, in place, with t as scratch:
// rows from s into t, then columns from t back into s.
void box_pass(std::uint8_t* s, std::uint8_t* t, int w, int h, int r)
{
    const float scale = 1.0f / static_cast<float>(r + r + 1);
    blur_rows(s, t, w, h, r, scale);
    blur_columns(t, s, w, h, r, scale);
}

} // namespace

void box_blur_radii(int sigma, int radii[3])
{
    const long long s2 = 4LL * sigma * sigma;
    const float ideal = std::sqrt(static_cast<float>(s2 + 1));
    long long wl = static_cast<long long>(ideal);
    if (wl % 2 == 0)
        --wl;
    const long long wu = wl + 2;
    const long long m = ((s2 - wl * (wl + 4) - 3) * 3) / (-4 * (wl + 1));
    for (int k = 0; k < 3; ++k)
        radii[k] = static_cast<int>(((k < m ? wl : wu) - 1) / 2);
}

VImage box_blur_gaussian(const VImage& image, int sigma)
{
    VImage output(image);
    if (image.is_empty())
        return output;
    const int w = image.inq_no_cols();
    const int h = image.inq_no_rows();
    const int layers = image.inq_no_layers();
    if (w <= 0 || h <= 0 || static_cast<long long>(w) * h * layers != image.inq_no_elements())
        return output;
    int radii[3];
    box_blur_radii(sigma, radii);
    VImage input(image);
    const std::size_t plane = static_cast<std::size_t>(w) * h;
    for (int l = 0; l < layers; ++l) {
        std::uint8_t* in = input.inq_data_ptr() + plane * l;
        std::uint8_t* out = output.inq_data_ptr() + plane * l;
        // Three passes over the input's copy, the output as scratch, then the
        // result into the output.
        for (int k = 0; k < 3; ++k)
            box_pass(in, out, w, h, radii[k]);
        std::memcpy(out, in, plane);
    }
    return output;
}

} // namespace OrvixVisionLib
