/*
 * Finds the direction of the strands in a hair image and renders the hair along it.
 * compute_orientation_cells measures one direction per cell and smooth_orientation_field makes
 * neighbours agree; both render stages read the field through interpolate_orientation, with the
 * cell size recovered from the field's row count. The highlight stage fills the shaded buffer that
 * the smoothing stage samples, so it must have finished wherever those taps can land, not just
 * inside the band being smoothed. Nothing is kept between calls, and px and set_px hide the
 * channel depth from the arithmetic.
 */
#include "FaceRetouch/Looks/HairStrandKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "AuthoringTools/BodySculpting/ImageOperations/PixelMapBlur.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZPCA.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

bool is_colour(const ZGeneralPixelMap& m)
{
    return m.has_pixels() && (m.type == ZGeneralPixelMap::BGRA8 || m.type == ZGeneralPixelMap::BGRA16);
}

// Decides how px and set_px read a row. They step four channels per pixel, so a single-channel map
// such as the grey one below must be indexed directly.
bool deep(const ZGeneralPixelMap& m)
{
    return m.type == ZGeneralPixelMap::BGRA16 || m.type == ZGeneralPixelMap::Alpha16;
}

// Channel c of pixel (x, y) of a BGRA map of either depth.
inline int64_t px(const ZGeneralPixelMap& m, int x, int y, int c)
{
    return deep(m) ? reinterpret_cast<const uint16_t*>(m.row(y))[4 * x + c] : m.row(y)[4 * x + c];
}

inline void set_px(ZGeneralPixelMap& m, int x, int y, int c, int64_t v)
{
    if (deep(m))
        reinterpret_cast<uint16_t*>(m.row(y))[4 * x + c] = uint16_t(v);
    else
        m.row(y)[4 * x + c] = uint8_t(v);
}

inline int clamp_to(int v, int size)
{
    return std::clamp(v, 0, size - 1);
}

// A position in 1/area pixel units back to a pixel, clamped into a map's extent.
inline int back_to_pixel(int64_t position, int64_t area, int size)
{
    return clamp_to(int(position / area), size);
}

// The square minimum is split into a horizontal pass into rows and a vertical pass over rows, 18
// reads per pixel instead of 81. The second pass reads only rows, so writing alpha in place cannot
// feed eroded values into later pixels. Under 9 pixels on a side no window fits and nothing
// changes.
template <class T>
void erode(ZGeneralPixelMap& image)
{
    const int w = image.width, h = image.height;
    if (w < 9 || h < 9)
        return;
    std::vector<T> rows(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const T* p = reinterpret_cast<const T*>(image.row(y));
        for (int x = 4; x < w - 4; ++x) {
            T m = p[4 * (x - 4) + 3];
            for (int k = -3; k <= 4; ++k)
                m = std::min(m, p[4 * (x + k) + 3]);
            rows[size_t(y) * w + x] = m;
        }
    }
    for (int y = 4; y < h - 4; ++y) {
        T* p = reinterpret_cast<T*>(image.row(y));
        for (int x = 4; x < w - 4; ++x) {
            T m = rows[size_t(y - 4) * w + x];
            for (int k = -3; k <= 4; ++k)
                m = std::min(m, rows[size_t(y + k) * w + x]);
            p[4 * x + 3] = m;
        }
    }
}

} // namespace

void erode_alpha_9x9(ZGeneralPixelMap& image)
{
    if (!is_colour(image))
        return;
    if (deep(image))
        erode<uint16_t>(image);
    else
        erode<uint8_t>(image);
}

std::shared_ptr<ZGeneralPixelMap> compute_orientation_cells(const ZGeneralPixelMap& image, int cell, int step)
{
    if (!is_colour(image) || cell < 1 || step < 1 || image.width < cell + 2 || image.height < cell + 2)
        return nullptr;
    const bool sixteen = deep(image);
    const int w = image.width, h = image.height;
    const int64_t top = sixteen ? 65535 : 255;
    // 1 for 8 bits and 256 for 16 bits; dividing by it brings values to the field's 8-bit scale.
    const int64_t unit = (top + 1) >> 8;
    ZGeneralPixelMap grey(w, h, sixteen ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (sixteen)
                reinterpret_cast<uint16_t*>(grey.row(y))[x] = uint16_t(px(image, x, y, 0));
            else
                grey.row(y)[x] = uint8_t(px(image, x, y, 0));
        }
    BodySculpting::PixelMapBlur(grey).blur(1.5, -1, false);
    const auto g = [&](int x, int y) -> double {
        return sixteen ? reinterpret_cast<const uint16_t*>(grey.row(y))[x] : grey.row(y)[x];
    };

    // One column and row more than cover the image, so that interpolation in the last cell still
    // has a right and a lower corner. A width of 100 with cells of 8 gives 107 / 8 + 1 = 14
    // columns.
    const int columns = (w + cell - 1) / cell + 1, rows = (h + cell - 1) / cell + 1;
    auto field = std::make_shared<ZGeneralPixelMap>(columns, rows, ZGeneralPixelMap::BGRA8);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            uint8_t* out = field->row(i) + 4 * j;
            // Border cells are shifted back inside, with one pixel left for the forward
            // differences: for w = 100 and cell = 8 the last column starts at min(104, 91) = 91,
            // and a sample at 98 still has its neighbour at 99.
            const int x0 = std::min(j * cell, w - cell - 1), y0 = std::min(i * cell, h - cell - 1);
            std::vector<double> gx, gy;
            int64_t alpha = 0;
            for (int y = y0; y < y0 + cell; y += step)
                for (int x = x0; x < x0 + cell; x += step) {
                    gx.push_back(g(x, y) - g(x + 1, y));
                    gy.push_back(g(x, y) - g(x, y + 1));
                    alpha += px(image, x, y, 3);
                }
            if (alpha == 0) {
                std::memset(out, 0, 4);
                continue;
            }
            const int n = int(gx.size());
            ZMatrix D(2, n);
            for (int k = 0; k < n; ++k) {
                D(0, k) = gx[size_t(k)];
                D(1, k) = gy[size_t(k)];
            }
            ZVector mean(2), eigenvalues;
            ZMatrix modes, coefficients, basis;
            // The first mode is the direction in which the gradients vary most, which runs across
            // the strands. Its sign is arbitrary, which is why the later steps turn directions
            // before averaging them.
            do_PCA(D, mean, modes, coefficients, basis, eigenvalues, true);
            double vx = 0, vy = 0, l0 = 0, l1 = 0;
            if (modes.inq_rows() == 2 && modes.inq_columns() >= 1) {
                vx = modes(0, 0);
                vy = modes(1, 0);
            }
            if (eigenvalues.inq_count() >= 1)
                l0 = eigenvalues[0];
            if (eigenvalues.inq_count() >= 2)
                l1 = eigenvalues[1];
            const double length = std::hypot(vx, vy);
            if (length > 0) {
                vx *= 128 / length;
                vy *= 128 / length;
            }
            // Stored around 128: (1, 0) gives 256, clamped to 255, and (-1, 0) gives 0. Without a
            // usable mode both channels stay at 128, which decodes to no displacement.
            out[0] = uint8_t(std::clamp(int(vx + 128), 0, 255));
            out[1] = uint8_t(std::clamp(int(vy + 128), 0, 255));
            // Eigenvalues are variances and grow with the square of the sample scale, hence unit
            // twice. Equal eigenvalues mean no preferred direction and give 0, so the cell has no
            // vote in the smoothing.
            out[2] = uint8_t(std::clamp<double>((l0 - l1) / double(unit) / double(unit), 0, 255));
            out[3] = uint8_t(std::clamp<int64_t>(alpha / n / unit, 0, 255));
        }
    return field;
}

namespace {

// One pass of the field smoothing: taps along columns (down) or rows (along), from `taps`;
// references from `out`'s already written cells and `below` (the pass-1 result).
void smoothing_pass(const ZGeneralPixelMap& input, const ZGeneralPixelMap& taps, const ZGeneralPixelMap& below,
                    ZGeneralPixelMap& out, bool down, const std::vector<double>& weight)
{
    const int w = input.width, h = input.height, n = int(weight.size());
    // The order matters: bottom row first, left to right. The left cell in out is then finished,
    // and in the first pass, where below and out are one map, so is the row beneath.
    for (int i = h - 1; i >= 0; --i)
        for (int j = 0; j < w; ++j) {
            if (input.row(i)[4 * j + 3] == 0)
                continue;
            // The small constants keep the division defined. With neither neighbour the reference
            // is 1e-4 / 1e-4 = 1 in both channels, a fixed corner of the range, so the taps still
            // settle on one sign.
            double r0 = 1e-4, r1 = 1e-4, count = 1e-4;
            if (j > 0) {
                r0 += out.row(i)[4 * (j - 1)];
                r1 += out.row(i)[4 * (j - 1) + 1];
                count = 1.0001;
            }
            if (i <= h - 3) {
                r0 += below.row(i + 1)[4 * j];
                r1 += below.row(i + 1)[4 * j + 1];
                count += 1;
            }
            r0 /= count;
            r1 /= count;
            double s0 = 0, s1 = 0, s2 = 0, total = 1e-6;
            for (int k = 0; k < n; ++k) {
                const int o = k - n / 2;
                const int ti = down ? i + o : i, tj = down ? j : j + o;
                if (ti < 0 || ti >= h || tj < 0 || tj >= w || input.row(ti)[4 * tj + 3] == 0)
                    continue;
                const uint8_t* t = taps.row(ti) + 4 * tj;
                const double u = t[2] * weight[size_t(k)];
                if (u == 0)
                    continue;
                double h0 = t[0], h1 = t[1];
                // 255 - h is the same line with the opposite sign; the nearer of the two is
                // averaged, as opposite signs would cancel. Against a reference of (60, 60) a tap
                // of (200, 190) becomes (55, 65).
                if ((h0 - r0) * (h0 - r0) + (h1 - r1) * (h1 - r1) >
                    (255 - h0 - r0) * (255 - h0 - r0) + (255 - h1 - r1) * (255 - h1 - r1)) {
                    h0 = 255 - h0;
                    h1 = 255 - h1;
                }
                s0 += h0 * u;
                s1 += h1 * u;
                s2 += t[2] * u;
                total += u;
            }
            uint8_t* o = out.row(i) + 4 * j;
            o[0] = uint8_t(std::clamp(int(s0 / total), 0, 255));
            o[1] = uint8_t(std::clamp(int(s1 / total), 0, 255));
            o[2] = uint8_t(std::clamp(int(s2 / total), 0, 255));
        }
}

} // namespace

std::shared_ptr<ZGeneralPixelMap> smooth_orientation_field(const ZGeneralPixelMap& field, double width)
{
    if (!field.has_pixels() || field.type != ZGeneralPixelMap::BGRA8)
        return nullptr;
    // A width that is not finite counts as 0, and the cap keeps the conversion to int defined.
    // Width 3 gives 6 taps at offsets -3 .. 2, the outermost weighing exp(-2.25), about 0.11.
    const int n = std::isfinite(width) ? int(std::clamp(2 * width, 0.0, 1e6)) : 0;
    // Without a tap the smoothing would zero every direction: the field stays as it is.
    if (n < 1)
        return std::make_shared<ZGeneralPixelMap>(field);
    std::vector<double> weight(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        const double o = k - n / 2;
        weight[size_t(k)] = std::exp(-o * o * 9 / ((2 * width) * (2 * width)));
    }
    ZGeneralPixelMap first(field);
    // The taps come from the untouched field while first fills up, so smoothed cells set the sign
    // but do not enter the average. The second pass then averages first's cells into second.
    smoothing_pass(field, field, first, first, true, weight);
    auto second = std::make_shared<ZGeneralPixelMap>(field);
    smoothing_pass(field, first, first, *second, false, weight);
    return second;
}

ZIntPoint interpolate_orientation(const ZGeneralPixelMap& field, int a, int b, int x, int y)
{
    if (!field.has_pixels() || a < 1)
        return ZIntPoint(0, 0);
    const int cx = x / a, cy = y / a, fx = x % a, fy = y % a;
    const auto corner = [&](int i, int j) {
        const uint8_t* p = field.row(clamp_to(j, field.height)) + 4 * clamp_to(i, field.width);
        return ZIntPoint(b * (int(p[0]) - 128), b * (int(p[1]) - 128));
    };
    ZIntPoint c00 = corner(cx, cy), c10 = corner(cx + 1, cy), c11 = corner(cx + 1, cy + 1), c01 = corner(cx, cy + 1);
    // Corners that point against the mean are turned, or two signs of one line would cancel in the
    // blend. If the four sum to 0, none is turned.
    const int64_t mx = (int64_t(c00.x) + c10.x + c11.x + c01.x) / 4, my = (int64_t(c00.y) + c10.y + c11.y + c01.y) / 4;
    for (ZIntPoint* c : {&c00, &c10, &c11, &c01})
        if (c->x * mx + c->y * my < 0)
            *c = ZIntPoint(-c->x, -c->y);
    // The bilinear weights add up to a * a, so removing the stored length of 128 leaves units of
    // 1/a^2 pixel. With a = 8, b = 3 and four corners of (255, 128), dx = 381 * 64 / 128 = 190,
    // just under 3 pixels.
    const int64_t dx =
        (int64_t(a - fx) * (int64_t(fy) * c01.x + int64_t(a - fy) * c00.x) + int64_t(fx) * (int64_t(a - fy) * c10.x + int64_t(fy) * c11.x)) / 128;
    const int64_t dy =
        (int64_t(a - fx) * (int64_t(fy) * c01.y + int64_t(a - fy) * c00.y) + int64_t(fx) * (int64_t(a - fy) * c10.y + int64_t(fy) * c11.y)) / 128;
    return ZIntPoint(int(dx), int(dy));
}

int hair_cell_size(int level_height, int field_height)
{
    // level_height / (field_height - 1) rounded up, which reverses the row count of
    // compute_orientation_cells: 100 level rows and 14 field rows give 112 / 13 = 8.
    return field_height > 1 ? std::max(1, (level_height - 2 + field_height) / (field_height - 1)) : std::max(1, level_height);
}

void render_strand_highlight(const ZGeneralPixelMap& source, const ZGeneralPixelMap& blurred,
                             const ZGeneralPixelMap& field, ZGeneralPixelMap& shaded, const ZIntRect& region_in,
                             const ZIntPoint& offset, const HairStrandSettings& settings)
{
    if (!is_colour(source) || blurred.type != source.type || shaded.type != source.type || !blurred.has_pixels() ||
        !shaded.has_pixels() || !field.has_pixels())
        return;
    // The region within the source whose buffer positions lie inside shaded and blurred.
    const ZIntRect region(std::max({region_in.left, 0, -offset.x}), std::max({region_in.top, 0, -offset.y}),
                          std::min({region_in.right, source.width, shaded.width - offset.x, blurred.width - offset.x}),
                          std::min({region_in.bottom, source.height, shaded.height - offset.y, blurred.height - offset.y}));
    if (region.right <= region.left || region.bottom <= region.top)
        return;
    const int bpp = source.bytes_per_pixel;
    // The plain copy, alpha included, comes first, so shaded is complete also where no highlight
    // follows.
    for (int y = region.top; y < region.bottom; ++y)
        std::memcpy(shaded.row(y + offset.y) + size_t(region.left + offset.x) * bpp, source.row(y) + size_t(region.left) * bpp,
                    size_t(region.inq_width()) * bpp);
    const int L = int(4 * settings.reach);
    if (L <= 0)
        return;
    const int64_t K = deep(source) ? 65535 : 255;
    const int t = int(settings.scale / 3);
    const int a = hair_cell_size(source.height, field.height);
    const int64_t area = int64_t(a) * a;
    const int64_t gain = 128 - int(-128 * settings.gain);
    const double m = (settings.mix + 1) / 2;
    const int64_t eps = K >> 5;
    const auto sum3 = [](const ZGeneralPixelMap& map, int x, int y) {
        return px(map, x, y, 0) + px(map, x, y, 1) + px(map, x, y, 2);
    };
    for (int y = region.top; y < region.bottom; ++y)
        for (int x = region.left; x < region.right; ++x) {
            const int bx = x + offset.x, by = y + offset.y;
            if (px(shaded, bx, by, 3) == 0)
                continue;
            const ZIntPoint d = interpolate_orientation(field, a, t, x, y);
            int64_t b = sum3(blurred, bx, by);
            // A running maximum across the strands in which a brighter tap counts by its alpha, so
            // pixels at the hair's edge lift it less. In 8 bits, b = 300 and a tap of 600 at alpha
            // 128 give 450.
            for (int tau = -L; tau <= L; ++tau) {
                const int64_t step = tau == 0 ? 1 : tau;
                const int sx = back_to_pixel(int64_t(bx) * area + step * d.x, area, blurred.width);
                const int sy = back_to_pixel(int64_t(by) * area + step * d.y, area, blurred.height);
                const int64_t S = sum3(blurred, sx, sy), A = px(blurred, sx, sy, 3);
                if (S > b && A != 0)
                    b = ((K - A) * b + A * S) / K;
            }
            // Ratios in 1/256. eps keeps the divisor above 0 and damps dark pixels; it also puts
            // even hair below the threshold: 300 * 256 / 307 = 250 is not brightened.
            const int64_t r1 = b * 256 / (sum3(blurred, bx, by) + eps);
            const int64_t r2 = b * 256 / (sum3(source, x, y) + eps);
            int64_t r = int64_t(std::min(r1, r2) * (1 - m) + r1 * m);
            if (r <= 255)
                continue;
            r = std::min<int64_t>(r, 4096);
            // At full alpha, a ratio of 511 and a gain of 128 give g = 256 * 128 = 32768, and the
            // shift by 16 then adds half: 100 becomes 150.
            const int64_t g = (px(source, x, y, 3) * (r - 255) * gain) / K;
            for (int c = 0; c < 3; ++c) {
                const int64_t v = px(source, x, y, c);
                set_px(shaded, bx, by, c, std::clamp<int64_t>(v + ((v * g) >> 16), 0, K));
            }
        }
}

void render_strand_smoothing(int level_height, ZGeneralPixelMap& output, const ZGeneralPixelMap& shaded,
                             const ZGeneralPixelMap& field, const ZIntPoint& offset, const ZIntRect& band_in,
                             const HairStrandSettings& settings, const ZIntPoint& origin)
{
    if (!is_colour(output) || !is_colour(shaded) || !field.has_pixels())
        return;
    const bool mixed = deep(shaded) && !deep(output);
    if (deep(output) != deep(shaded) && !mixed)
        return;
    const ZIntRect band(std::max({band_in.left, 0, -offset.x}), std::max({band_in.top, 0, -offset.y}),
                        std::min({band_in.right, output.width, shaded.width - offset.x}),
                        std::min({band_in.bottom, output.height, shaded.height - offset.y}));
    if (band.right <= band.left || band.bottom <= band.top)
        return;
    for (int y = band.top; y < band.bottom; ++y)
        for (int x = band.left; x < band.right; ++x)
            for (int c = 0; c < 4; ++c) {
                const int64_t v = px(shaded, x + offset.x, y + offset.y, c);
                set_px(output, x, y, c, mixed ? v >> 8 : v);
            }
    const double s = settings.scale;
    const int n = int(2 * settings.smoothing * s);
    if (n < 3)
        return;
    const int64_t outK = deep(output) ? 65535 : 255, srcK = deep(shaded) ? 65535 : 255;
    const int64_t unit = (outK + 1) >> 8;
    // Larger settings lower T, so smaller deviations are pulled; the floor keeps the divisor T *
    // 512 above 0.
    const double T = std::max(0.01, 0.51 - (settings.smoothing + settings.tolerance) / 2);
    std::vector<int64_t> w(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        const double o = k - n / 2;
        const double spread = 2 * settings.smoothing * s;
        w[size_t(k)] = int64_t(std::exp(-o * o * 9 / (spread * spread)) * 256);
    }
    // The stride between taps; n / 20 holds even a long kernel to at most 39 of them.
    const int d = std::max(int(std::max(1.0, s / 10)), n / 20);
    const int a = hair_cell_size(level_height, field.height);
    const int64_t area = int64_t(a) * a;
    for (int y = band.top; y < band.bottom; ++y)
        for (int x = band.left; x < band.right; ++x) {
            const int64_t alpha = px(output, x, y, 3);
            if (alpha == 0)
                continue;
            const ZIntPoint dir = interpolate_orientation(field, a, n, x + origin.x, y + origin.y);
            const int bx = x + offset.x, by = y + offset.y;
            int64_t sums[3] = {0, 0, 0}, total = 1;
            int tau = -(n / 2);
            // k and tau advance together, so w[k] stays the weight of offset tau. The pixel itself
            // has no vote: a stride that lands on 0 moves on to 1, as with n = 8 and d = 2, which
            // samples -4, -2, 1 and 3.
            for (int k = 0; k < n;) {
                if (tau == 0) {
                    tau = 1;
                    ++k;
                    if (k >= n)
                        break;
                }
                // (dir.y, -dir.x) is the across direction turned by a right angle, so the taps run
                // along the strand. They read shaded, not the output being rewritten, so the order
                // of the pixels does not matter.
                const int sx = back_to_pixel(int64_t(bx) * area + int64_t(tau) * dir.y, area, shaded.width);
                const int sy = back_to_pixel(int64_t(by) * area - int64_t(tau) * dir.x, area, shaded.height);
                const int64_t q = w[size_t(k)] * px(shaded, sx, sy, 3) / srcK;
                for (int c = 0; c < 3; ++c)
                    sums[c] += q * px(shaded, sx, sy, c);
                total += q;
                tau += d;
                k += d;
            }
            const int64_t divisor = mixed ? total * 256 : total;
            // Green alone measures the departure from the strand, in 8-bit levels, and the pull
            // grows with its square. With smoothing and tolerance at 0.25, T is 0.26 and a
            // difference of 8 gives 64 / 133.12 = 0.48, before alpha scales it.
            const double e = double((sums[1] / divisor - px(output, x, y, 1)) / unit);
            const double f = std::clamp(e * e / (T * 512), 0.0, 1.0) * (double(alpha) / outK);
            for (int c = 0; c < 3; ++c) {
                const double v = double(px(output, x, y, c));
                const double mean = double(sums[c] / divisor);
                set_px(output, x, y, c, std::clamp<int64_t>(int64_t(v * (1 - f) + mean * f), 0, outK));
            }
        }
}
