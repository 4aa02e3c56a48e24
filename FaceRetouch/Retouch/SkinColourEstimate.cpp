/*
 * Averages the photograph's colour around one pixel over a sparse grid whose Gaussian weights are
 * tabled per radius and multiplied by the skin mask. The caller owns the table, and the averaging
 * walks the grid in the order in which the table was filled. The pixel's own colour is set first,
 * so each early return leaves an answer.
 */
#include "FaceRetouch/Retouch/SkinColourEstimate.h"

#include <cmath>

#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

void build_table(double radius, SkinColourWeights& table)
{
    table.radius = radius;
    table.half = static_cast<int>(std::ceil(radius));
    // At most four samples fall on each axis: for half = 10 the step is 21 / 4 + 1 = 6, giving
    // offsets -10, -4, 2 and 8.
    table.step = (2 * table.half + 1) / 4 + 1;
    table.weights.clear();
    const double norm = table.half > 0 ? 9e6 / (double(table.half) * table.half) : 9e6;
    const double r2 = radius > 0.0 ? radius * radius : 1.0;
    for (int dy = -table.half; dy <= table.half; dy += table.step)
        for (int dx = -table.half; dx <= table.half; dx += table.step)
            table.weights.push_back(static_cast<int64_t>(std::exp(-1.5 * (dx * dx + dy * dy) / r2) * norm));
}

int mask_weight(const ZGeneralPixelMap& mask, int x, int y)
{
    int m = mask.type == ZGeneralPixelMap::Alpha16 ? reinterpret_cast<const uint16_t*>(mask.row(y))[x] >> 8
                                                    : mask.row(y)[x];
    if (m < 64)
        return 0;
    // A mark of 200 weighs 56 and one of 255 weighs 1.
    return m > 126 ? 256 - m : m;
}

}  // namespace

void estimate_skin_colour(double radius, const ZGeneralPixelMap& photo, const ZGeneralPixelMap& mask, int x, int y,
                          SkinColourWeights& table, int colour[3])
{
    if (table.radius != radius)
        build_table(radius, table);
    const uint8_t* own = photo.row(y) + static_cast<ptrdiff_t>(x) * 4;
    colour[0] = own[0];
    colour[1] = own[1];
    colour[2] = own[2];
    const int h = table.half;
    // Past this test each sample lies inside both maps, so the loop reads pixels without further
    // checks.
    if (x < h || y < h || x >= photo.width - h || y >= photo.height - h || x >= mask.width - h ||
        y >= mask.height - h)
        return;
    int64_t sum[3] = {0, 0, 0};
    int64_t total = 0;
    size_t index = 0;
    for (int dy = -h; dy <= h; dy += table.step) {
        for (int dx = -h; dx <= h; dx += table.step, ++index) {
            const int64_t w = table.weights[index] * mask_weight(mask, x + dx, y + dy);
            if (w == 0)
                continue;
            const uint8_t* p = photo.row(y + dy) + static_cast<ptrdiff_t>(x + dx) * 4;
            sum[0] += w * p[0];
            sum[1] += w * p[1];
            sum[2] += w * p[2];
            total += w;
        }
    }
    if (total == 0)
        return;
    for (int c = 0; c < 3; ++c)
        colour[c] = static_cast<int>(sum[c] / total);
}
