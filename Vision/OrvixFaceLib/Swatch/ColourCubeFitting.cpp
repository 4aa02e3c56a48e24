#include "Vision/OrvixFaceLib/Swatch/ColourCube.h"

#include "Utility/Maths/ZShortVector.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

// Residual sums and palette counts of one grid.
struct Accumulator {
    Accumulator(int nodes_per_axis, int channels_in)
        : n(nodes_per_axis), channels(channels_in),
          sums(static_cast<std::size_t>(n * n * n * channels), 0), counts(static_cast<std::size_t>(n * n * n), 0)
    {
    }
    int index(int b, int g, int r) const { return (b * n + g) * n + r; }
    int n;
    int channels;
    // 32-bit: a palette of 2,048 colours may put them all in one node.
    std::vector<int32_t> sums;
    std::vector<int32_t> counts;
};

// The colour-distance weight of a neighbouring node: red-mean weighted squared distance.
inline int64_t node_weight(int64_t red_p, int64_t red_q, int64_t db, int64_t dg, int64_t dr)
{
    const int64_t mean_red = (red_p + red_q) / 2;
    return 64000 / ((((767 - mean_red) * db * db) >> 8) + (((mean_red + 512) * dr * dr) >> 8) + 4 * dg * dg + 64);
}

// Weighted average of the counted nodes within `reach` steps of every node of one blue
// slice; `spacing` is the node colour step. Returns false for a node with no counted
// neighbour, leaving `out` to the caller.
template <typename Fallback>
void spread(const Accumulator& acc, int reach, int spacing, int b, int16_t* out, const Fallback& fallback)
{
    const int n = acc.n;
    const int c_count = acc.channels;
    for (int g = 0; g < n; ++g)
        for (int r = 0; r < n; ++r) {
            // Sums in 64 bits: long palettes with large residuals overflow 32-bit sums.
            int64_t weighted[4] = {0, 0, 0, 0};
            int64_t weighted_count = 0;
            for (int qb = std::max(0, b - reach); qb <= std::min(n - 1, b + reach); ++qb)
                for (int qg = std::max(0, g - reach); qg <= std::min(n - 1, g + reach); ++qg)
                    for (int qr = std::max(0, r - reach); qr <= std::min(n - 1, r + reach); ++qr) {
                        const int q = acc.index(qb, qg, qr);
                        const int count = acc.counts[static_cast<std::size_t>(q)];
                        if (count == 0)
                            continue;
                        const int64_t w = node_weight(spacing * r, spacing * qr, spacing * (b - qb),
                                                      spacing * (g - qg), spacing * (r - qr));
                        weighted_count += w * count;
                        for (int c = 0; c < c_count; ++c)
                            weighted[c] += w * acc.sums[static_cast<std::size_t>(q * c_count + c)];
                    }
            int16_t* node = out + static_cast<std::ptrdiff_t>((g * n + r) * c_count);
            if (weighted_count == 0) {
                fallback(g, r, node);
                continue;
            }
            for (int c = 0; c < c_count; ++c)
                node[c] = static_cast<int16_t>(weighted[c] / weighted_count);
        }
}

// Bounds how fast the colour offsets may fall from a node to the next node outward, so the
// mapped colours (node colour + offset, node colours 16 apart) do not fold back.
void limit_offset_falls(ColourCube& cube)
{
    const auto for_each_pair = [](int h, const auto& visit) {
        for (int u = 0; u < h; ++u)
            for (int v = 0; v < h; ++v) {
                const std::array<std::array<int, 3>, 3> inner = {
                    {{u, v, h - 1}, {u, h - 1, v}, {h - 1, u, v}}};
                for (int axis = 0; axis < 3; ++axis) {
                    // The axis holding h - 1 (the last one, then the middle, then the first).
                    const int raised = 2 - axis;
                    const int a = raised == 0 ? 1 : 0;
                    const int b = raised == 2 ? 1 : 2;
                    for (int k = 0; k < 4; ++k) {
                        std::array<int, 3> outer = inner[static_cast<std::size_t>(axis)];
                        outer[static_cast<std::size_t>(raised)] = h;
                        if (k == 1 || k == 3)
                            ++outer[static_cast<std::size_t>(a)];
                        if (k == 2 || k == 3)
                            ++outer[static_cast<std::size_t>(b)];
                        visit(inner[static_cast<std::size_t>(axis)], outer);
                    }
                }
            }
    };
    for (int h = 16; h >= 1; --h)
        for_each_pair(h, [&](const std::array<int, 3>& p, const std::array<int, 3>& q) {
            for (int c = 0; c < 3; ++c) {
                int16_t& node = cube.entry(p[0], p[1], p[2], c);
                const int neighbour = cube.entry(q[0], q[1], q[2], c);
                if (neighbour + 16 < node)
                    node = static_cast<int16_t>((neighbour + 16 + node) / 2);
            }
        });
    for (int h = 1; h <= 16; ++h)
        for_each_pair(h, [&](const std::array<int, 3>& p, const std::array<int, 3>& q) {
            for (int c = 0; c < 3; ++c) {
                const int node = cube.entry(p[0], p[1], p[2], c);
                int16_t& neighbour = cube.entry(q[0], q[1], q[2], c);
                if (neighbour < node - 16)
                    neighbour = static_cast<int16_t>(node - 16);
            }
        });
}

} // namespace

void fit_colour_cube(ColourCube& cube, const ZShortVector& target, const ZShortVector& source)
{
    const int c_count = cube.channels == 4 ? 4 : 3;
    cube.channels = c_count;
    cube.table.assign(static_cast<std::size_t>(c_count) * ColourCube::node_count, 0);
    cube.gain[0] = cube.gain[1] = cube.gain[2] = 256;
    // Entry i of the source pairs with entry i of the target: only whole pairs count.
    const int n = std::min(target.inq_count() / c_count, source.inq_count() / 3);
    if (n <= 0)
        return;
    const auto a = [&](int i, int k) { return static_cast<int>(target[i * c_count + k]); };
    const auto s = [&](int i, int k) { return static_cast<int>(source[i * 3 + k]); };

    // Gains: a target well brighter than the source is reached by per-channel gains.
    double g[3];
    bool any_gain = false;
    for (int k = 0; k < 3; ++k) {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += (s(i, k) + 4.0) / (a(i, k) + 4.0);
        g[k] = std::clamp(n / sum - 0.5, 0.1, 8.0);
        any_gain = any_gain || g[k] > 1.0;
    }
    if (any_gain)
        for (int k = 0; k < 3; ++k)
            cube.gain[k] = static_cast<int16_t>(static_cast<int>(g[k] * 256));
    else
        g[0] = g[1] = g[2] = 1.0;

    // Residual offsets after the gains and their default.
    std::vector<int> residual(static_cast<std::size_t>(n * c_count));
    int64_t total = 0;
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) {
            const int r = static_cast<int>(a(i, k) - s(i, k) * g[k]);
            residual[static_cast<std::size_t>(i * c_count + k)] = r;
            total += r;
        }
        if (c_count == 4)
            residual[static_cast<std::size_t>(i * c_count + 3)] = a(i, 3);
    }
    const int d = static_cast<int>(total / (static_cast<int64_t>(n) * c_count));

    const auto accumulate = [&](Accumulator& acc, const auto& node_of) {
        for (int i = 0; i < n; ++i) {
            const int q = acc.index(node_of(s(i, 0)), node_of(s(i, 1)), node_of(s(i, 2)));
            for (int c = 0; c < c_count; ++c) {
                acc.sums[static_cast<std::size_t>(q * c_count + c)] += residual[static_cast<std::size_t>(i * c_count + c)];
            }
            ++acc.counts[static_cast<std::size_t>(q)];
        }
    };
    // Palette values outside 0 .. 255 are held to the grid.
    const auto clamp_node = [](int node, int last) { return std::clamp(node, 0, last); };

    Accumulator coarse_acc(5, c_count);
    accumulate(coarse_acc, [&](int v) { return clamp_node((4 * v + 128) / 256, 4); });
    std::vector<int16_t> coarse(static_cast<std::size_t>(125 * c_count), 0);
#pragma omp parallel for schedule(static)
    for (int b = 0; b < 5; ++b)
        spread(coarse_acc, 1, 64, b, coarse.data() + static_cast<std::ptrdiff_t>(b * 25 * c_count),
               [&](int, int, int16_t* node) {
                   for (int c = 0; c < c_count; ++c)
                       node[c] = static_cast<int16_t>(d);
               });

    Accumulator fine_acc(17, c_count);
    accumulate(fine_acc, [&](int v) { return clamp_node(16 * (v + 8) / 256, 16); });
#pragma omp parallel for schedule(static)
    for (int b = 0; b < 17; ++b)
        spread(fine_acc, 4, 16, b, cube.table.data() + static_cast<std::ptrdiff_t>(b * 289 * c_count),
               [&](int g_node, int r_node, int16_t* node) {
                   const int16_t* from =
                       coarse.data() + static_cast<std::ptrdiff_t>(((b / 4) * 25 + (g_node / 4) * 5 + r_node / 4) * c_count);
                   std::copy(from, from + c_count, node);
               });

    if (!any_gain)
        limit_offset_falls(cube);
}
