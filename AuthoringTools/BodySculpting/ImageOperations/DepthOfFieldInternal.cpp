// Depth of field: the per-level blending rules, the pyramid level loop and the
// focus-row entry point.

#include "AuthoringTools/BodySculpting/ImageOperations/DepthOfFieldInternal.h"

#include <algorithm>
#include <cmath>

#include "AuthoringTools/BodySculpting/ImageOperations/SmartBlurPass.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Geometry/ZDoubleRect.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

namespace BodySculpting {

// Fills the 3 x 3 weights for each parity (py, px) of an output pixel within its coarse cell. They
// are left unnormalised, since process divides by the sum of the weights it used.
DepthOfFieldInternal::DepthOfFieldInternal(int32_t channel_count) : channels(channel_count)
{
    for (int py = 0; py < 2; ++py)
        for (int px = 0; px < 2; ++px)
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) {
                    // u and v are the distances, in pixels of the finer level, from the output
                    // pixel to the centre of a coarse cell. For px 0 u is -1.5, 0.5 and 2.5, for
                    // px 1 -2.5, -0.5 and 1.5; the middle cell at parity 0, 0 gets 1024 exp(-0.5 /
                    // 6), stored as 942.
                    const double u = 2 * c + 1 - (px + 2.5), v = 2 * r + 1 - (py + 2.5);
                    kernels[py][px][r][c] =
                        static_cast<uint32_t>(1024 * std::exp(-u * u / 6) * std::exp(-v * v / 6));
                }
}

namespace {

// A sharper neighbour's weight is divided by (F - m) / step + 1: a map difference of full
// scale divides it by 64 at either depth.
template <class Pixel>
constexpr uint64_t sharp_step = sizeof(Pixel) == 1 ? 4 : 1024;

template <class Pixel>
inline const Pixel* at(const ZGeneralPixelMap& map, int x, int y)
{
    return reinterpret_cast<const Pixel*>(map.row(y)) + 4 * static_cast<ptrdiff_t>(x);
}

template <class Pixel>
inline uint64_t blur_value(const ZGeneralPixelMap& map, int x, int y)
{
    return reinterpret_cast<const Pixel*>(map.row(y))[x];
}

// A neighbour sharper than the centre (blur value m below F) weighs less.
template <class Pixel>
inline uint64_t sharpness_divided(uint64_t w, uint64_t f, uint64_t m)
{
    // Limits how far in-focus colour spreads into blurred surroundings. For 8-bit maps f 200 and m
    // 100 divide by 100 / 4 + 1 = 26, so a weight of 255 becomes 9; a blurrier neighbour keeps its
    // weight.
    return m < f ? w / ((f - m) / sharp_step<Pixel> + 1) : w;
}

} // namespace

// Computes each output pixel as a weighted mean over 3 x 3 neighbourhoods of this level's source,
// of the coarser level's result, or of both, chosen by the pixel's blur b. blend_coarse and
// level_blur must be set before the call. Three samples a pixel are written; the fourth is left as
// it was.
template <class Pixel>
void DepthOfFieldInternalTyped<Pixel>::process(std::span<const ZGeneralPixelMap* const> inputs,
                                               std::span<const ZIntRect> rects,
                                               std::span<ZGeneralPixelMap* const> outputs, const ZIntPoint& origin,
                                               void*, int)
{
    using D = smart_blur_pass::DepthOf<Pixel>;
    // Four inputs are required even without blending; the two coarse ones are then neither checked
    // nor read.
    if (inputs.size() < 4 || rects.empty() || outputs.empty())
        return;
    const ZGeneralPixelMap* source = inputs[0];
    const ZGeneralPixelMap* map = inputs[1];
    const ZGeneralPixelMap* coarse = inputs[2];
    const ZGeneralPixelMap* coarse_map = inputs[3];
    ZGeneralPixelMap* out = outputs[0];
    if (source == nullptr || map == nullptr || out == nullptr || source->type != D::colour_type ||
        out->type != source->type || map->type != D::grey_type || map->width < source->width ||
        map->height < source->height)
        return;
    if (blend_coarse && (coarse == nullptr || coarse_map == nullptr || coarse->type != source->type ||
                         coarse_map->type != map->type || coarse->width < (source->width + 1) / 2 ||
                         coarse->height < (source->height + 1) / 2 || coarse_map->width < coarse->width ||
                         coarse_map->height < coarse->height))
        return;
    const ZIntRect& rect = rects[0];
    const int w = source->width, h = source->height;
    if (rect.is_empty() || rect.left < 0 || rect.top < 0 || rect.right > w || rect.bottom > h)
        return;
    if (origin.x < 0 || origin.y < 0 || origin.x + rect.inq_width() > out->width ||
        origin.y + rect.inq_height() > out->height)
        return;
    // A negative level would turn into a huge unsigned factor, so it is floored at 0.
    const uint64_t level = static_cast<uint64_t>(std::max(level_blur, 0));
    for (int y = rect.top; y < rect.bottom; ++y) {
        Pixel* o = reinterpret_cast<Pixel*>(out->row(origin.y + y - rect.top)) + 4 * static_cast<ptrdiff_t>(origin.x);
        for (int x = rect.left; x < rect.right; ++x, o += 4) {
            const uint64_t f = blur_value<Pixel>(*map, x, y);
            const uint64_t b = f * level / D::full;
            uint64_t s = 0, sum[3] = {0, 0, 0};
            auto add = [&](uint64_t weight, const Pixel* p) {
                s += weight;
                for (int c = 0; c < 3; ++c)
                    sum[c] += weight * p[c];
            };
            if (!blend_coarse) {
                // The centre weighs 255 and the neighbours gain weight with b: b 10 gives 71
                // beside and 41 on the diagonal, b 255 gives 254 and 253. At b 0 they stay at 0,
                // which avoids dividing by b2 and returns the centre colour.
                uint64_t w1 = 0, w2 = 0;
                if (b != 0) {
                    const uint64_t b2 = b * b;
                    w1 = 65025 / (65025 / b2 + 255);
                    w2 = 65025 / (130050 / b2 + 255);
                }
                for (int dy = -1; dy <= 1; ++dy) {
                    // Rows past the top or bottom repeat the edge row, while columns past the
                    // sides are left out; dividing by s makes up for the missing weight.
                    const int yy = std::clamp(y + dy, 0, h - 1);
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int xx = x + dx;
                        if (xx < 0 || xx >= w)
                            continue;
                        const uint64_t base = dx == 0 && dy == 0 ? 255 : (dx == 0 || dy == 0 ? w1 : w2);
                        add(sharpness_divided<Pixel>(base, f, blur_value<Pixel>(*map, xx, yy)), at<Pixel>(*source, xx, yy));
                    }
                }
            } else {
                // The coarse result fades in from b 766, where a is 1, to full strength at b 828,
                // where a reaches 63.
                if (b > 765) {
                    const uint64_t a = std::min<uint64_t>(b - 765, 63);
                    // The coarse cell and parity counted from the rectangle's left edge.
                    const int cx = rect.left / 2 + (x - rect.left) / 2, cy = y / 2;
                    const int px = (x - rect.left) & 1, py = y & 1;
                    for (int r = 0; r < 3; ++r) {
                        const int yy = std::clamp(cy - 1 + r, 0, coarse->height - 1);
                        for (int c = 0; c < 3; ++c) {
                            const int xx = cx - 1 + c;
                            if (xx < 0 || xx >= coarse->width)
                                continue;
                            const uint64_t kw = uint64_t(kernels[py][px][r][c]) * a / 63;
                            add(sharpness_divided<Pixel>(kw, f, blur_value<Pixel>(*coarse_map, xx, yy)),
                                at<Pixel>(*coarse, xx, yy));
                        }
                    }
                }
                // This level's source fades in over b 64 to 126 and out over b 957 to 1019,
                // overlapping the coarse blend from 766 up so that the change is gradual. Beyond
                // 1019 the coarse result stands alone.
                if (b >= 64 && b <= 1019) {
                    const uint64_t ramp = std::min<uint64_t>({b - 63, 1020 - b, 63});
                    const uint64_t b2 = b * b;
                    for (int dy = -1; dy <= 1; ++dy) {
                        const int yy = std::clamp(y + dy, 0, h - 1);
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int xx = x + dx;
                            if (xx < 0 || xx >= w)
                                continue;
                            const uint64_t d2 = static_cast<uint64_t>(dx * dx + dy * dy);
                            // At b 510 a side neighbour gets 65025 / (510 + 255) = 85, a diagonal
                            // one 51 and the centre 255. b is at least 64 here, so b2 cannot be
                            // zero.
                            const uint64_t base = 65025 / (d2 * 132651000 / b2 + 255) * ramp / 63;
                            add(sharpness_divided<Pixel>(base, f, blur_value<Pixel>(*map, xx, yy)),
                                at<Pixel>(*source, xx, yy));
                        }
                    }
                }
            }
            const Pixel* centre = at<Pixel>(*source, x, y);
            // When blending with b below 64 neither branch has run and s is zero, so the source
            // colour is copied.
            for (int c = 0; c < 3; ++c)
                o[c] = s > 0 ? static_cast<Pixel>(sum[c] / s) : centre[c];
        }
    }
}

template class DepthOfFieldInternalTyped<unsigned char>;
template class DepthOfFieldInternalTyped<unsigned short>;

// Runs from the coarsest useful level down to level 0. Level i reads destination level i + 1, so
// the order cannot be reversed; a large blur is built up from 3 x 3 steps this way.
void dof_blur(DepthOfFieldInternal& operation, const ZGeneralPixelMap& source, const ZGeneralPixelMap& blur_map,
              ZGeneralPixelMap& destination, double maximum_blur, ZIntRect rect)
{
    if (!source.has_pixels() || !destination.has_pixels())
        return;
    const ZIntRect bounds(0, 0, source.width, source.height);
    if (rect.is_empty())
        rect = bounds;
    // A blur below one pixel, or not a number: a plain copy.
    const double c_real = std::log(maximum_blur) / std::log(2.0);
    // The test is negated so that a NaN logarithm, from a negative or NaN blur, takes the copy
    // path along with blurs below 1; a blur of 0.5 has logarithm -1.
    if (!(c_real >= 0)) {
        destination.copy_region(source, rect, rect.inq_top_left(), false);
        return;
    }
    // Radii beyond a million pixels reach past any photograph.
    maximum_blur = std::min(maximum_blur, 1.0e6);
    ZPixelMapPyramid source_levels(const_cast<ZGeneralPixelMap&>(source), true, false);
    ZPixelMapPyramid map_levels(const_cast<ZGeneralPixelMap&>(blur_map), true, false);
    ZPixelMapPyramid destination_levels(destination, true, true);
    // Levels above the pyramids' top would be the top level itself, read while written:
    // the loop starts at the top level instead.
    const int top = std::min({source_levels.inq_level_count(), map_levels.inq_level_count(),
                              destination_levels.inq_level_count()}) - 1;
    // The cap of 62 keeps the cast to int defined when the logarithm is infinite. A blur of 20 has
    // logarithm 4.32 and starts at level 4, if the pyramids reach that far.
    const int c = std::min(static_cast<int>(std::min(c_real, 62.0)), top);
    for (int i = c; i >= 0; --i) {
        const double d = std::ldexp(1.0, i);
        const float quotient = static_cast<float>(maximum_blur / d);
        const float scaled = quotient * 255.0f;
        // For a blur of 20, levels 4, 3 and 2 get 286, 573 and 1147. A pixel at full map value
        // therefore uses this level's source at level 3 and the coarse result alone at level 2.
        // The first level processed has no finished level above it, so it does not blend.
        operation.set_level(i != c, static_cast<int32_t>(static_cast<double>(scaled) * 0.9));
        ZGeneralPixelMap& level = destination_levels.inq_level(i);
        const ZIntRect level_bounds(0, 0, level.width, level.height);
        ZIntRect r = rect;
        if (i > 0) {
            r.shift_down_within(i, level_bounds);
            // The margin gives the next finer level finished neighbours for its 3 x 3 coarse taps,
            // which can reach beyond the shifted rectangle.
            r.inflate(3);
            r.intersect(level_bounds);
        }
        if (r.is_empty())
            continue;
        const ZGeneralPixelMap* inputs[4] = {&source_levels.inq_level(i), &map_levels.inq_level(i),
                                             &destination_levels.inq_level(i + 1), &map_levels.inq_level(i + 1)};
        const ZIntRect rects[4] = {r, r, r, r};
        ZGeneralPixelMap* outputs[1] = {&level};
        operation.process(inputs, rects, outputs, r.inq_top_left(), nullptr, 0);
    }
}

void blur_image_with_dof(DepthOfFieldSettings settings, ZGeneralPixelMap& destination,
                         const ZGeneralPixelMap& source, const ZDoubleRect& box)
{
    if (destination.width != source.width || destination.height != source.height || destination.type != source.type)
        return;
    const bool sixteen = source.type == ZGeneralPixelMap::BGRA16;
    if (source.type != ZGeneralPixelMap::BGRA8 && !sixteen) {
        report_program_error(ZUString("Invalid pixel format"), "BlurImageWithDOF", 67);
        return;
    }
    if (!source.has_pixels())
        return;
    // The settings come in the units of box and are scaled to pixel rows: a box from 0 to 1 on a
    // 1000-row image turns focus row 0.4 into 400. A box without positive height leaves them
    // unscaled. settings is a copy, so the caller's values stay.
    if (box.bottom - box.top > 0) {
        const double s = source.height / (box.bottom - box.top);
        settings.half_depth *= s;
        settings.focus_row = (settings.focus_row - box.top) * s;
        settings.max_blur *= s;
    }
    const int64_t full = sixteen ? 65535 : 255;
    ZGeneralPixelMap blur_map(source.width, source.height, sixteen ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8);
    for (int y = 0; y < source.height; ++y) {
        // Rows start at full blur and drop only within half_depth of the focus row, so a half
        // depth below 1 blurs the whole image. With half depth 100, a row 25 away in an 8-bit map
        // gets ceil(63.75 - 0.5) = 64 and the focus row itself 0.
        int64_t v = full;
        if (settings.half_depth >= 1) {
            const double g = std::abs(y - settings.focus_row);
            if (g < settings.half_depth)
                v = static_cast<int64_t>(std::ceil(g * full / settings.half_depth - 0.5));
        }
        v = std::clamp<int64_t>(v, 0, full);
        for (int x = 0; x < source.width; ++x) {
            if (sixteen)
                reinterpret_cast<uint16_t*>(blur_map.row(y))[x] = static_cast<uint16_t>(v);
            else
                blur_map.row(y)[x] = static_cast<uint8_t>(v);
        }
    }
    // process rejects maps whose sample depth differs from its Pixel type, so the instance follows
    // the source. The empty rectangle makes dof_blur cover the whole image.
    if (sixteen) {
        DepthOfFieldInternalTyped<unsigned short> operation(3);
        dof_blur(operation, source, blur_map, destination, settings.max_blur, ZIntRect());
    } else {
        DepthOfFieldInternalTyped<unsigned char> operation(3);
        dof_blur(operation, source, blur_map, destination, settings.max_blur, ZIntRect());
    }
}

} // namespace BodySculpting
