/*
 * Normalises, equalises, crops and log-scales 2-D images of doubles, and computes their gradient
 * orientation. The global routines take mean and deviation from the whole image through
 * whole_image_moments, while the local ones divide it into tiles, gather statistics or an
 * equalisation table per tile and interpolate between tile origins at each pixel. Both equalisers
 * first map pixels to levels 0 to 255, which then index the tables. No state is kept between
 * calls, so a result depends on the arguments alone.
 */
#include "Vision/OrvixVisionLib/Learning/VPreProcImProc.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace OrvixVisionLib {

namespace {

// The output takes the input's rows x cols (zeros when its shape differs).
void size_like(VArray& out, int rows, int cols)
{
    // An array that already has the right shape keeps its old contents, so callers must write
    // every pixel.
    if (out.inq_no_rows() != rows || out.inq_no_cols() != cols || out.inq_no_dims() > 2)
        out = VArray(rows, cols);
}

// The grid of one axis: at least one tile and at most one tile per pixel.
int usable_tiles(int tiles, int pixels)
{
    return std::max(1, std::min(tiles, pixels));
}

// The tile position of a pixel along one axis, clamped to the last tile.
double tile_coordinate(int pixel, int tile_size, int tiles)
{
    // With 10 pixels in 3 tiles of 3, pixel 4 lies at 1.33, while pixels 6 to 9 all give 2. The
    // clamp leaves no fraction in the last tile, so blending never reaches for a tile beyond it.
    return std::min(static_cast<double>(pixel) / tile_size, static_cast<double>(tiles - 1));
}

} // namespace

// Bounds are inclusive, hence the + 1.0; the rectangle must hold at least one pixel, or the
// division is by zero.
double VPreProcImProc::inq_region_mean(const VArray& in, int r0, int r1, int c0, int c1) const
{
    double s = 0.0;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            s += in(r, c);
    return s / ((r1 - r0 + 1.0) * (c1 - c0 + 1.0));
}

double VPreProcImProc::inq_region_std(const VArray& in, double centre, int r0, int r1, int c0, int c1) const
{
    double s = 0.0;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            s += (in(r, c) - centre) * (in(r, c) - centre);
    // Divides by the pixel count, not the count less one: values 2 and 4 about centre 3 give 1.
    return std::sqrt(s / ((r1 - r0 + 1.0) * (c1 - c0 + 1.0)));
}

std::array<double, 256> VPreProcImProc::inq_equalisation_table(const VArray& in, int r0, int r1, int c0,
                                                                int c1) const
{
    std::array<double, 256> counts{};
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            counts[static_cast<std::size_t>(static_cast<long long>(in(r, c)) & 0xFF)] += 1.0;
    // The running sum turns each bin into the number of pixels at or below its level. Levels 10,
    // 10, 20 and 30 give counts 2, 3 and 4 of 4, so the table maps them to 127.5, 191.25 and 255.
    for (std::size_t k = 1; k < 256; ++k)
        counts[k] += counts[k - 1];
    const double area = (r1 - r0 + 1.0) * (c1 - c0 + 1.0);
    for (double& v : counts)
        v = 255.0 * v / area;
    return counts;
}

bool VPreProcImProc::whole_image_moments(const VArray& in, double& mean, double& sd) const
{
    const int rows = in.inq_no_rows(), cols = in.inq_no_cols();
    mean = inq_region_mean(in, 0, rows - 1, 0, cols - 1);
    sd = inq_region_std(in, mean, 0, rows - 1, 0, cols - 1);
    if (sd != 0.0)
        return true;
    // A divisor of 1 lets callers carry on without dividing by zero, while the false tells them
    // the image was flat.
    sd = 1.0;
    return false;
}

bool VPreProcImProc::crop(VArray* out, const VArray* in, double col_from, double col_to, double row_from,
                          double row_to) const
{
    if (!in || !out) {
        report_diagnostic("%s", "VPreProcImProc::crop - either input or output array is NULL");
        return false;
    }
    const int rows = in->inq_no_rows(), cols = in->inq_no_cols();
    // The end bounds are inclusive, so an end fraction of 1 would name the
    // row or column past the image: every bound stays inside it.
    const int c0 = std::max(0, static_cast<int>(cols * col_from));
    const int c1 = std::min(cols - 1, static_cast<int>(cols * col_to));
    const int r0 = std::max(0, static_cast<int>(rows * row_from));
    const int r1 = std::min(rows - 1, static_cast<int>(rows * row_to));
    // With 100 columns, fractions 0.25 and 0.75 select columns 25 to 75, a width of 51. Fractions
    // given in reverse order make the size negative and are refused below.
    const int width = c1 - c0 + 1, height = r1 - r0 + 1;
    if (height < 1 || width < 1 || in->is_empty()) {
        report_diagnostic("%s", "VPreProcImProc:: crop - output image is less than 1x1");
        return false;
    }
    // Filled separately and moved at the end, so out may point to the same array as in.
    VArray result(height, width);
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j)
            result(i, j) = (*in)(r0 + i, c0 + j);
    *out = std::move(result);
    return true;
}

bool VPreProcImProc::normalise(VArray& out, const VArray& in) const
{
    const int rows = in.inq_no_rows(), cols = in.inq_no_cols();
    size_like(out, rows, cols);
    if (in.is_empty())
        return false;
    double m = 0.0, s = 1.0;
    const bool ok = whole_image_moments(in, m, s);
    // Both moments are known before the first write and each pixel reads only itself, so out may
    // be the same 2-D array as in.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            out(r, c) = (in(r, c) - m) / s;
    return ok;
}

bool VPreProcImProc::histogram_equalise(VArray& out, const VArray& in) const
{
    const int rows = in.inq_no_rows(), cols = in.inq_no_cols();
    size_like(out, rows, cols);
    if (in.is_empty())
        return false;
    double m = 0.0, s = 1.0;
    const bool ok = whole_image_moments(in, m, s);
    VArray levels(rows, cols);
    // One deviation spans 42 levels around 128: a pixel one deviation above the mean gets 170, and
    // beyond roughly three deviations the level is clipped. The clamp also keeps the table index
    // in range.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            levels(r, c) = std::clamp((in(r, c) - m) / s * 42.0 + 128.0, 0.0, 255.0);
    const std::array<double, 256> table = inq_equalisation_table(levels, 0, rows - 1, 0, cols - 1);
    // The cast truncates the level just as the table's counting did, so each pixel looks up the
    // bin it was counted in.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            out(r, c) = table[static_cast<std::size_t>(levels(r, c))];
    return ok;
}

bool VPreProcImProc::local_histogram_equalise(VArray& out, const VArray& in, int tiles_x, int tiles_y) const
{
    const int rows = in.inq_no_rows(), cols = in.inq_no_cols();
    size_like(out, rows, cols);
    if (in.is_empty())
        return false;
    double m = 0.0, s = 1.0;
    const bool ok = whole_image_moments(in, m, s);
    VArray levels(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            levels(r, c) = std::clamp(static_cast<double>(static_cast<long long>((in(r, c) - m) / s) * 42 + 128),
                                      0.0, 255.0);

    // With no more tiles than pixels, w and h are at least 1 and can be divided by. 10 columns in
    // 3 tiles give w = 3, and the last tile takes columns 6 to 9.
    const int tx = usable_tiles(tiles_x, cols), ty = usable_tiles(tiles_y, rows);
    const int w = cols / tx, h = rows / ty;
    std::vector<std::array<double, 256>> tables(static_cast<std::size_t>(tx) * ty);
    for (int i = 0; i < tx; ++i)
        for (int j = 0; j < ty; ++j)
            tables[static_cast<std::size_t>(i * ty + j)] = inq_equalisation_table(
                levels, j * h, j == ty - 1 ? rows - 1 : (j + 1) * h - 1, i * w, i == tx - 1 ? cols - 1 : (i + 1) * w - 1);
    auto table = [&](int i, int j, int level) { return tables[static_cast<std::size_t>(i * ty + j)][static_cast<std::size_t>(level)]; };

    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const double u = tile_coordinate(x, w, tx), v = tile_coordinate(y, h, ty);
            const int a = static_cast<int>(std::floor(u)), b = static_cast<int>(std::floor(v));
            const double fu = u - a, fv = v - b;
            const int l = static_cast<int>(levels(y, x));
            double value;
            // A table applies unmixed at its tile's top-left pixel; between origins the neighbours
            // are mixed with weights that sum to 1. A neighbour is read only when its fraction is
            // non-zero, which keeps a + 1 and b + 1 inside the grid.
            if (fu != 0.0 && fv != 0.0)
                value = (1 - fv) * (1 - fu) * table(a, b, l) + (1 - fv) * fu * table(a + 1, b, l) +
                        fv * (1 - fu) * table(a, b + 1, l) + fv * fu * table(a + 1, b + 1, l);
            else if (fu != 0.0)
                value = (1 - fu) * table(a, b, l) + fu * table(a + 1, b, l);
            else if (fv != 0.0)
                value = (1 - fv) * table(a, b, l) + fv * table(a, b + 1, l);
            else
                value = table(a, b, l);
            out(y, x) = value;
        }
    return ok;
}

bool VPreProcImProc::local_normalise(VArray& out, const VArray& in, int tiles_x, int tiles_y) const
{
    const int rows = in.inq_no_rows(), cols = in.inq_no_cols();
    size_like(out, rows, cols);
    if (in.is_empty())
        return false;
    const int tx = usable_tiles(tiles_x, cols), ty = usable_tiles(tiles_y, rows);
    const int w = cols / tx, h = rows / ty;
    // Tile rows are the first index, so the lookups below pass v before u.
    VArray means(ty, tx), stds(ty, tx);
    for (int i = 0; i < tx; ++i)
        for (int j = 0; j < ty; ++j) {
            const int r0 = j * h, r1 = j == ty - 1 ? rows - 1 : (j + 1) * h - 1;
            const int c0 = i * w, c1 = i == tx - 1 ? cols - 1 : (i + 1) * w - 1;
            means(j, i) = inq_region_mean(in, r0, r1, c0, c1);
            stds(j, i) = inq_region_std(in, means(j, i), r0, r1, c0, c1);
        }
    bool ok = true;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const double u = tile_coordinate(x, w, tx), v = tile_coordinate(y, h, ty);
            const double mu = means.inq_bilinear_clamped(v, u, 0);
            double sigma = stds.inq_bilinear_clamped(v, u, 0);
            // Tested per pixel after interpolation: one such pixel makes the whole call return
            // false, yet the output is still filled completely.
            if (sigma == 0.0) {
                sigma = 1.0;
                ok = false;
            }
            out(y, x) = (in(y, x) - mu) / sigma;
        }
    return ok;
}

bool VPreProcImProc::log(VArray& out, const VArray& in) const
{
    const int rows = in.inq_no_rows(), cols = in.inq_no_cols();
    size_like(out, rows, cols);
    // The floor keeps zero and negative pixels finite, at about -702.3. An empty image skips the
    // loops and still returns true.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            out(r, c) = std::log(std::max(in(r, c), 1e-305));
    return true;
}

VArray VPreProcImProc::gradient_orientation(const VArray& in) const
{
    const int rows = in.inq_no_rows(), cols = in.inq_no_cols();
    VArray out(rows, cols);
    // The differences are not halved, since atan2 depends only on their ratio and signs. An image
    // with fewer than 3 rows or columns has no inner pixels and stays 0.
    for (int y = 1; y + 1 < rows; ++y)
        for (int x = 1; x + 1 < cols; ++x)
            out(y, x) = std::atan2(in(y + 1, x) - in(y - 1, x), in(y, x + 1) - in(y, x - 1));
    return out;
}

} // namespace OrvixVisionLib
