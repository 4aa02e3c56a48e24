#include "Vision/OrvixVisionLib/Features/VGradientMagnitude.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

namespace {

constexpr int table_half = 10010;
constexpr float pi_f = 3.14159274f;
constexpr float table_cap = 3.1415918f;

// acos(i * 0.0001) for i = -10010 ... 10009 at position i + 10010, with ten
// guard entries at either end and every value capped just below pi.
const std::array<float, 2 * table_half>& orientation_table()
{
    static const std::array<float, 2 * table_half> table = [] {
        std::array<float, 2 * table_half> t {};
        for (int i = -table_half; i < table_half; ++i) {
            float v = 0.0f;
            if (i < -10000)
                v = pi_f;
            else if (i < 10000)
                v = std::acos(static_cast<float>(i) * 0.0001f);
            t[static_cast<std::size_t>(i + table_half)] = v;
        }
        for (int i = -table_half; i < 1000; ++i) {
            float& v = t[static_cast<std::size_t>(i + table_half)];
            if (v > table_cap)
                v = table_cap;
        }
        return t;
    }();
    return table;
}

// One channel's difference along a line of n samples at position k (samples
// a step apart): central inside, one-sided at the ends.
float difference(const float* line, int k, int n, int step)
{
    if (n < 2)
        return 0.0f;
    if (k == 0)
        return line[step] - line[0];
    if (k == n - 1)
        return line[k * step] - line[(k - 1) * step];
    return (line[(k + 1) * step] - line[(k - 1) * step]) * 0.5f;
}

} // namespace

VArray compute_gradient_magnitude_orientation(const VArray& image, VArray& orientation, bool or_in_zero_pi)
{
    const int rows = image.inq_no_rows();
    const int cols = image.inq_no_cols();
    const int channels = std::max(image.inq_no_layers(), 1);
    VArray magnitude(rows, cols);
    orientation = VArray(rows, cols);
    if (rows == 0 || cols == 0)
        return magnitude;
    const auto& table = orientation_table();

    // Single-precision copy, one channel after the other, row-major.
    const std::size_t plane = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    std::vector<float> samples(plane * static_cast<std::size_t>(channels));
    for (int l = 0; l < channels; ++l)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                samples[l * plane + static_cast<std::size_t>(r) * cols + c] = static_cast<float>(image(r, c, l));

    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            float gx = 0.0f;
            float gy = 0.0f;
            float g2 = -1.0f;
            for (int l = 0; l < channels; ++l) {
                const float* channel = samples.data() + l * plane;
                const float x = difference(channel + static_cast<std::size_t>(r) * cols, c, cols, 1);
                const float y = difference(channel + c, r, rows, cols);
                const float m2 = x * x + y * y;
                if (m2 > g2) {
                    gx = x;
                    gy = y;
                    g2 = m2;
                }
            }
            const float m = std::min(1.0f / std::sqrt(g2), 1e10f);
            magnitude(r, c) = 1.0f / m;
            float u = gx * m * 10000.0f;
            if (std::signbit(gy))
                u = -u;
            const int index = std::clamp(static_cast<int>(u), -table_half, table_half - 1);
            float o = table[static_cast<std::size_t>(index + table_half)];
            if (!or_in_zero_pi && gy < 0.0f)
                o += pi_f;
            orientation(r, c) = o;
        }
    return magnitude;
}

} // namespace OrvixVisionLib
