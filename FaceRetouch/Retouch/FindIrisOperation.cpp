/*
 * Locates the iris in one or both eyes by voting. For a chosen eye, find_typed sizes the grids
 * with init, runs the apply loop so that process_pixel adds costs and vote weight to the grid
 * cells near a sampled pixel, then has take_best_region turn the lowest score into an ellipse.
 * That order matters: init clears the tallies the other two share, and before it both return at
 * once. One operation object serves both eyes, so its random sequence carries on from the first to
 * the second.
 */
#include "FaceRetouch/Retouch/FindIrisOperation.h"

#include <cmath>
#include <limits>

namespace {

// Halved in init, these give circles of 0.95 and 1.05 times the expected radius; the divisors pair
// both sizes with pupils of 1/2, 1/2.5 and 1/3 of the circle.
constexpr double kOuterFactor[6] = {1.9, 2.1, 1.9, 2.1, 1.9, 2.1};
constexpr double kPupilDivisor[6] = {2.0, 2.0, 2.5, 2.5, 3.0, 3.0};

// A coordinate converted to int by truncation, limited so that sizes stay in range.
int to_int(double v)
{
    // std::clamp lets NaN through, and converting NaN to int is undefined.
    if (std::isnan(v))
        return 0;
    // The difference of two limited values still fits an int: 1073741823 + 1073741824 is
    // 2147483647, so box_w and box_h cannot overflow.
    return static_cast<int>(std::clamp(v, -1073741824.0, 1073741823.0));
}

}  // namespace

template <typename T>
void FindIrisOperation<T>::init(double x_left, double x_right, double y_top, double y_bottom, double radius)
{
    box_x0 = to_int(std::floor(x_left));
    box_x1 = to_int(std::ceil(x_right));
    box_y0 = to_int(std::floor(y_top));
    box_y1 = to_int(std::ceil(y_bottom));
    if (box_x0 >= box_x1)
        box_x1 = box_x0 + 1;
    if (box_y0 >= box_y1)
        box_y1 = box_y0 + 1;
    box_w = box_x1 - box_x0;
    box_h = box_y1 - box_y0;
    const int64_t area = static_cast<int64_t>(box_w) * box_h;
    // Aims at about 10000 sampled pixels. A 200 by 100 box gives 655360000 / 20000 = 32768, which
    // process_pixel compares with a 16-bit random number to keep about half; at 10000 pixels or
    // fewer the level reaches 65536 and no pixel is dropped.
    sample_level = static_cast<int>(std::max<int64_t>(1, 655360000 / area));
    cell = std::max(1, box_w / 100);
    grid_cols = box_w / cell;
    // A box lower than one cell gives zero rows; the tallies are then empty, and voting and
    // selection both return early.
    grid_rows = box_h / cell;
    const size_t cells = static_cast<size_t>(grid_cols) * static_cast<size_t>(grid_rows);
    for (int k = 0; k < kCandidates; ++k) {
        const double t = radius * kOuterFactor[k] * 0.5;
        // Truncated to pixels first, then to cells: radius 20 with one-pixel cells gives candidate
        // 0 an outer radius of 19 and an inner one of 9.
        outer[k] = to_int(t) / cell;
        inner[k] = to_int(t / kPupilDivisor[k]) / cell;
        outer_sq[k] = outer[k] * outer[k];
        inner_sq[k] = inner[k] * inner[k];
        votes[static_cast<size_t>(k)].assign(cells, 0);
    }
    weights.assign(cells, 0);
    // Reaches beyond the circle so that pixels around it are charged cost_out: an outer radius of
    // 19 gives a window of 28 cells.
    window = outer[0] + outer[0] / 2;
}

template <typename T>
void FindIrisOperation<T>::process_pixel(ZGeneralPixelMap& image, int x, int y, double weight, double,
                                         const PixelScan&)
{
    if (weights.empty())
        return;
    if (sample_level < 65536) {
        const int r = rng.next_short() & 0xFFFF;
        if (r > sample_level)
            return;
    }
    if (weight < 0.5)
        return;
    const T* p = reinterpret_cast<const T*>(pixel_operation_detail::pixel_at(image, x, y));
    int g = p[1], b = p[0];
    if constexpr (sizeof(T) == 2) {
        g /= 257;
        b /= 257;
    }
    const int d = b - g;
    // Scaled squared distance from the eye-white colour, green 209 with blue 5 higher. Pixels at
    // 30 or less cast no vote; at full weight the vote then rises from 15 at e = 31 towards 255.
    const int e = ((g - 209) * (g - 209) * 256) / 1425 + ((d - 5) * (d - 5) * 256) / 76;
    if (e <= 30)
        return;
    const int vote = static_cast<int>((255 - static_cast<int>(std::exp(-e / 512.0) * 255)) * weight);
    const int64_t gv = vote;
    // The vote times the scaled squared distance from three reference colours. Green 26 with blue
    // 27 at a vote of 255 costs 0 as pupil, 473 as ring and 2936 as outside, so dark pixels favour
    // candidates whose pupil covers them.
    const int32_t cost_out = static_cast<int32_t>(((g - 155) * (g - 155) * gv) / 1447 + ((d + 1) * (d + 1) * gv) / 222);
    const int32_t cost_ring = static_cast<int32_t>(((g - 77) * (g - 77) * gv) / 1451 + ((d - 6) * (d - 6) * gv) / 385);
    const int32_t cost_pupil = static_cast<int32_t>(((g - 26) * (g - 26) * gv) / 374 + ((d - 1) * (d - 1) * gv) / 133);
    const int gx = (x - box_x0) / cell, gy = (y - box_y0) / cell;
    const int y_from = std::clamp(gy - window, 0, grid_rows), y_to = std::clamp(gy + window, 0, grid_rows);
    const int x_from = std::clamp(gx - window, 0, grid_cols), x_to = std::clamp(gx + window, 0, grid_cols);
    for (int cy = y_from; cy < y_to; ++cy)
        for (int cx = x_from; cx < x_to; ++cx) {
            const int d2 = (cy - gy) * (cy - gy) + (cx - gx) * (cx - gx);
            const size_t i = static_cast<size_t>(cy) * grid_cols + cx;
            for (int k = 0; k < kCandidates; ++k) {
                // Sums wrap like the 32-bit counters they are.
                const int32_t cost = d2 > outer_sq[k] ? cost_out : (d2 > inner_sq[k] ? cost_ring : cost_pupil);
                votes[static_cast<size_t>(k)][i] =
                    static_cast<int32_t>(static_cast<uint32_t>(votes[static_cast<size_t>(k)][i]) + static_cast<uint32_t>(cost));
            }
            weights[i] = static_cast<int32_t>(static_cast<uint32_t>(weights[i]) + static_cast<uint32_t>(vote));
        }
}

template <typename T>
void FindIrisOperation<T>::take_best_region(B3EllipseRegion& region, bool flatten) const
{
    const int64_t cells = static_cast<int64_t>(grid_cols) * grid_rows;
    if (cells <= 0 || weights.size() != static_cast<size_t>(cells))
        return;
    const uint32_t threshold = static_cast<uint32_t>(std::min<int64_t>(51 * cells, 50000));
    int32_t best = 268435455;
    int best_k = 1, best_c = grid_cols / 2, best_j = grid_rows / 2;
    for (int k = 0; k < kCandidates; ++k) {
        // A candidate of no size has no pupil ratio.
        if (outer[k] == 0)
            continue;
        for (int j = 0; j < grid_rows; ++j)
            for (int c = 0; c < grid_cols; ++c) {
                const size_t i = static_cast<size_t>(j) * grid_cols + c;
                const uint32_t n = static_cast<uint32_t>(weights[i]);
                if (n <= threshold)
                    continue;
                const uint64_t v = static_cast<uint32_t>(votes[static_cast<size_t>(k)][i]);
                // Mean cost in 1/256 units less a bonus for vote weight: v = 100000, n = 80000 and
                // 10000 cells give 320 - 64 = 256. Where the bonus exceeds the mean, the wrapped
                // difference turns negative in int32_t and still compares as lower.
                const int32_t score = static_cast<int32_t>(static_cast<uint32_t>(
                    (v * 256) / n - (static_cast<uint64_t>(n) * 8) / static_cast<uint64_t>(cells)));
                if (score < best) {
                    best = score;
                    best_k = k;
                    best_c = c;
                    best_j = j;
                }
            }
    }
    if (outer[best_k] == 0) {
        // The default candidate has no size either: pick the first that has one.
        int k = 0;
        while (k < kCandidates && outer[k] == 0)
            ++k;
        if (k == kCandidates)
            return;
        best_k = k;
    }
    const double r = static_cast<double>(outer[best_k]) * cell;
    region.axis1_x = r * (flatten ? 0.3 : 1.0);
    region.axis1_y = 0;
    region.axis2_x = 0;
    region.axis2_y = r;
    region.inner_ratio = static_cast<double>(inner[best_k]) / static_cast<double>(outer[best_k]);
    region.centre_x = static_cast<double>(best_c) * cell + box_x0;
    region.centre_y = static_cast<double>(best_j) * cell + box_y0;
}

template class FindIrisOperation<uint8_t>;
template class FindIrisOperation<uint16_t>;

namespace {

template <typename T>
void find_typed(ZGeneralPixelMap& image, const std::vector<ZDoublePoint>& points,
                const std::array<PixelOutline, 2>& eye_outlines, B3EllipseRegion regions_out[2], double radius,
                int eye, bool flatten, int32_t seed)
{
    FindIrisOperation<T> op;
    op.rng.seed(seed);
    for (int i = 0; i < 2; ++i) {
        if (eye != -1 && eye != i)
            continue;
        const PixelOutline& outline = eye_outlines[static_cast<size_t>(i)];
        if (outline.is_missing() || outline.first.size() < 5 || outline.second.size() < 3)
            continue;
        // Entries 0 and 4 of the first list give the left and right edges, its entry 2 the bottom,
        // and entry 2 of the second list the top. An index past the point list skips the eye and
        // leaves its region as it was.
        const uint32_t l0 = outline.first[0], l4 = outline.first[4], l2 = outline.first[2], m2 = outline.second[2];
        if (l0 >= points.size() || l4 >= points.size() || l2 >= points.size() || m2 >= points.size())
            continue;
        op.init(points[l0].x, points[l4].x, points[m2].y, points[l2].y, radius);
        op.apply(image, 0, 0, image.width, image.height, points, outline, 5, 0, 0, 0, 0);
        op.take_best_region(regions_out[i], flatten);
    }
}

}  // namespace

void find_irises_seeded(ZGeneralPixelMap& image, const std::vector<ZDoublePoint>& points,
                        const std::array<PixelOutline, 2>& eye_outlines, B3EllipseRegion regions_out[2],
                        double radius, int eye, bool flatten, int32_t seed)
{
    if (image.type == ZGeneralPixelMap::BGRA8)
        find_typed<uint8_t>(image, points, eye_outlines, regions_out, radius, eye, flatten, seed);
    else
        find_typed<uint16_t>(image, points, eye_outlines, regions_out, radius, eye, flatten, seed);
}

void find_irises(ZGeneralPixelMap& image, const std::vector<ZDoublePoint>& points,
                 const std::array<PixelOutline, 2>& eye_outlines, B3EllipseRegion regions_out[2], double radius,
                 int eye, bool flatten)
{
    find_irises_seeded(image, points, eye_outlines, regions_out, radius, eye, flatten, 0);
}
