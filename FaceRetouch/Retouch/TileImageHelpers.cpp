/*
 * Prepares working images for one tile of a larger picture: sizes them, fills them from images at
 * other zoom levels, converts them between RGB and HSV, and mixes results under a mask. Callers
 * pass rectangles in level coordinates, and subtracting the tile origin gives the place in the
 * tile. A flag tells whether the source is addressed in level coordinates too or already in the
 * tile's. The two masked mixers clip to the maps before touching rows, while the copies and
 * conversions hand their rectangles on to the pixel map and the converter. Nothing is kept between
 * calls except the pixels and flags of the images passed in.
 */
#include "FaceRetouch/Retouch/TileImageHelpers.h"

#include "FaceRetouch/Retouch/B3RetouchWorkspace.h"
#include "Utility/Colour/ZPixelMapHSVConverter.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Returns true only when the image was created or reallocated. On false the pixels of the previous
// use are still there, so a caller that needs a blank image must clear it. An existing map object
// is resized in place, which keeps pointers to the object itself valid, though not pointers into
// its rows.
bool ensure_slot(std::unique_ptr<ZGeneralPixelMap>& slot, int width, int height, int type)
{
    if (slot && slot->width == width && slot->height == height && slot->type == type)
        return false;
    if (slot)
        slot->reallocate(width, height, type);
    else
        slot = std::make_unique<ZGeneralPixelMap>(width, height, type);
    return true;
}

// Copies, reduces or enlarges `rect` (at the target's scale) of a source at `from_level`
// into the target at `at`, the target being at `to_level`.
void copy_between_levels(ZGeneralPixelMap& target, const ZGeneralPixelMap& source, const ZIntRect& rect,
                         const ZIntPoint& at, int from_level, int to_level)
{
    // A higher level is a smaller image, each step halving the size. Going from level 0 to level 2
    // reduces by 1 << 2 = 4, and going from level 3 to level 1 repeats pixels 4 times. The
    // branches keep the shift count from being negative.
    if (from_level == to_level)
        target.copy_region(source, rect, at, false);
    else if (from_level < to_level)
        target.copy_region_subsampled(source, rect, at, 1 << (to_level - from_level));
    else
        target.copy_region_replicated(source, rect, at, 1 << (from_level - to_level));
}

ZIntRect moved(const ZIntRect& r, int dx, int dy)
{
    ZIntRect out = r;
    out.translate(ZIntPoint(dx, dy));
    return out;
}

// ---- blend_back ----------------------------------------------------------------------

template <typename Sample, typename MaskSample>
void blend_rows(ZGeneralPixelMap& output, const ZGeneralPixelMap& mask, const ZGeneralPixelMap& source,
                const ZIntRect& r)
{
    // The mask's own maximum is the divisor, so a full mask keeps the output exactly and a zero
    // mask brings the source back exactly, whatever the sample depth. With an 8-bit mask of 51,
    // output 200 and source 100 give (200 * 51 + 100 * 204) / 255 = 120. The fourth sample is left
    // alone.
    constexpr uint64_t full = sizeof(MaskSample) == 1 ? 255 : 65535;
    for (int y = r.top; y < r.bottom; ++y) {
        auto* o = reinterpret_cast<Sample*>(output.row(y)) + 4 * static_cast<ptrdiff_t>(r.left);
        const auto* s = reinterpret_cast<const Sample*>(source.row(y)) + 4 * static_cast<ptrdiff_t>(r.left);
        const auto* m = reinterpret_cast<const MaskSample*>(mask.row(y)) + r.left;
        for (int x = 0; x < r.right - r.left; ++x, o += 4, s += 4) {
            const uint64_t k = m[x];
            for (int c = 0; c < 3; ++c)
                o[c] = static_cast<Sample>((o[c] * k + s[c] * (full - k)) / full);
        }
    }
}

// ---- paint_mask_colour ---------------------------------------------------------------

template <typename Sample, typename MaskSample>
void paint_rows(const ZGeneralPixelMap& source, ZGeneralPixelMap& target, const ZGeneralPixelMap& mask,
                const int colour[3], int64_t strength, int cap, const ZIntRect& r)
{
    // Sixteen-bit masks are reduced to their high byte, so the cap and the strength mean the same
    // for both depths.
    constexpr int shift = sizeof(MaskSample) == 1 ? 0 : 8;
    for (int y = r.top; y < r.bottom; ++y) {
        const auto* s = reinterpret_cast<const Sample*>(source.row(y)) + 4 * static_cast<ptrdiff_t>(r.left);
        auto* t = reinterpret_cast<Sample*>(target.row(y)) + 4 * static_cast<ptrdiff_t>(r.left);
        const auto* m = reinterpret_cast<const MaskSample*>(mask.row(y)) + r.left;
        for (int x = 0; x < r.right - r.left; ++x, s += 4, t += 4) {
            // The weight is a share of 65536 and must not exceed it, or the source's share would
            // turn negative. With strength 256 and mask 64 it is 16384, a quarter: colour 200 over
            // source 100 gives 125.
            const int64_t w = strength * std::min(cap, static_cast<int>(m[x] >> shift));
            for (int c = 0; c < 3; ++c)
                t[c] = static_cast<Sample>((colour[c] * w + s[c] * (65536 - w)) >> 16);
        }
    }
}

int colour_sample(double v, int full)
{
    // Rounds to the nearest sample with halves going down: 0.5 of 255 is 127.5 and becomes 127.
    const double c = std::ceil(v * full - 0.5);
    // Written as a negated comparison so that a NaN also ends as 0 and never reaches the integer
    // cast.
    if (!(c > 0))
        return 0;
    return c >= full ? full : static_cast<int>(c);
}

// The rectangle moved by minus the origin, clipped to every map given.
ZIntRect tile_area(const ZIntRect& rect, const ZIntPoint& origin, std::initializer_list<const ZGeneralPixelMap*> maps)
{
    // The row loops do no bounds checks of their own, so each map they index must be in the list.
    // The result can be empty, which callers test before looping.
    ZIntRect r = moved(rect, -origin.x, -origin.y);
    for (const ZGeneralPixelMap* m : maps)
        r.intersect(ZIntRect(0, 0, m->width, m->height));
    return r;
}

}  // namespace

bool ensure_tile_image_like(const ZGeneralPixelMap& model, std::unique_ptr<ZGeneralPixelMap>& slot, bool use_rect,
                            const ZIntRect& rect)
{
    return ensure_tile_image(model, slot, use_rect, rect, model.type);
}

bool ensure_tile_image(const ZGeneralPixelMap& model, std::unique_ptr<ZGeneralPixelMap>& slot, bool use_rect,
                       const ZIntRect& rect, int type)
{
    // Only the rectangle's size matters here, not its position. An inverted rectangle counts as
    // size 0.
    const int width = use_rect ? std::max(0, rect.inq_width()) : model.width;
    const int height = use_rect ? std::max(0, rect.inq_height()) : model.height;
    return ensure_slot(slot, width, height, type);
}

// Draws in layers, each over the one before: fill, base copy, shifted patch, then the triangle
// warp. The rectangle is in level coordinates at the target's level, and reordering the steps
// would let the fill or copy cover later work.
void resample_into_tile(B3RetouchWorkspace& workspace, const ZGeneralPixelMap& source, ZGeneralPixelMap& target,
                        const ZIntRect& rect, const ZIntPoint& origin, const TileResampleRequest& request)
{
    if (rect.is_empty())
        return;
    ZIntRect level_rect = rect;
    const ZIntPoint at(rect.left - origin.x, rect.top - origin.y);
    // Without the relative flag the source is itself a tile image, so its rectangle moves by the
    // origin as well. The size stays the same, which lets the box below take it from here.
    if (!request.relative)
        level_rect.translate(ZIntPoint(-origin.x, -origin.y));
    const ZIntRect box(at, level_rect.inq_width(), level_rect.inq_height());

    // The fill under everything drawn afterwards.
    if (target.is_grey())
        target.fill_rect_8bit(request.grey_fill, box);
    else if (target.has_four_channels() && (request.colour_fill >> 24) != 0)
        target.fill_rect_pixel32(request.colour_fill, box);

    const int sl = request.source_level, tl = request.target_level;
    // In this case the base copy is skipped, and what the warp and the extra rectangle leave
    // uncovered shows the fill, or the old pixels if a four-channel target got no fill.
    const bool warp_only = request.copy && workspace.blur_flag != 0 && request.warp;

    // The second source is read as a level 0 image in level coordinates, so it takes the unmoved
    // rectangle whatever the relative flag says.
    if (request.copy && !warp_only) {
        if (request.second_source != nullptr)
            copy_between_levels(target, *request.second_source, rect, at, 0, tl);
        else
            copy_between_levels(target, source, level_rect, at, sl, tl);
    }

    const bool offset = request.offset_x != 0 || request.offset_y != 0;
    // With a base copy and no offset the patch would only repeat pixels already in place, so it is
    // left out.
    if ((offset || !request.copy || warp_only) && request.extra_rect != nullptr && !request.extra_rect->is_empty()) {
        // Where the extra rectangle lands in the target: moved by the offset, taken to the
        // target level, then into tile coordinates.
        ZIntRect landing = moved(*request.extra_rect, request.offset_x, request.offset_y);
        landing.shift_down(tl);
        landing.translate(ZIntPoint(-origin.x, -origin.y));
        const ZIntRect part = landing.intersection(box);
        if (!part.is_empty()) {
            // The same pixels of the extra rectangle itself, at the target level.
            ZIntRect from = part;
            // Undoes the landing for the clipped part. At target level 2, an extra left edge of
            // 400 with offset 40 and origin 64 lands at 440 / 4 - 64 = 46, and here 46 + 64 - 10 =
            // 100, which is 400 at that level.
            from.translate(ZIntPoint(origin.x - (request.offset_x >> tl), origin.y - (request.offset_y >> tl)));
            if (request.second_source != nullptr) {
                copy_between_levels(target, *request.second_source, from, part.inq_top_left(), 0, tl);
            } else {
                if (!request.relative)
                    from.translate(ZIntPoint(-origin.x, -origin.y));
                copy_between_levels(target, source, from, part.inq_top_left(), sl, tl);
            }
        }
    }

    if (request.warp && request.source_points != nullptr && request.target_points != nullptr &&
        request.triangles != nullptr) {
        // The points come in level 0 pixels and become fixed point with 8 fractional bits at each
        // image's own level: 100 at level 2 is 100 * 64 = 6400, that is 25 * 256. This is why the
        // origin is multiplied by 256 before it is subtracted. Coordinates alternate x and y.
        ZIntVector sp(*request.source_points, 8 - sl);
        ZIntVector tp(*request.target_points, 8 - tl);
        for (int i = 0; i + 1 < tp.count; i += 2) {
            tp[i] -= origin.x * 256;
            tp[i + 1] -= origin.y * 256;
        }
        // Target points always move into the tile, but source points only when the source is a
        // tile image too.
        if (!request.relative)
            for (int i = 0; i + 1 < sp.count; i += 2) {
                sp[i] -= origin.x * 256;
                sp[i + 1] -= origin.y * 256;
            }
        // Workers filling parts of one shared image ask for the same flags: written only
        // when they differ, so that concurrent parts only read them.
        const int32_t flags = request.nearest_sampler ? ZGeneralPixelMap::FLAG_BGRX
                                                      : ZGeneralPixelMap::FLAG_BGRX | ZGeneralPixelMap::FLAG_BILINEAR;
        // The assignment replaces the whole flag word, and the new flags stay on the target after
        // the call.
        if (target.flags != flags)
            target.flags = flags;
        target.warp_in_rect(source, sp, tp, *request.triangles, box);
    }
}

// The relative flag set means that the source is read in level coordinates; otherwise both images
// share the tile's. The target place is the same either way.
void convert_to_hsv(const ZGeneralPixelMap& source, ZGeneralPixelMap& target, bool relative, const ZIntRect& rect,
                    const ZIntPoint& origin)
{
    if (rect.is_empty())
        return;
    const ZIntPoint at(rect.left - origin.x, rect.top - origin.y);
    const ZIntRect r = relative ? rect : moved(rect, -origin.x, -origin.y);
    ZPixelMapHSVConverter::rgb_to_hsv(source, target, r, at);
}

void convert_hsv_to_rgb(const ZGeneralPixelMap& source, ZGeneralPixelMap& target, bool relative,
                        const ZIntRect& rect, const ZIntPoint& origin)
{
    if (rect.is_empty())
        return;
    const ZIntPoint at(rect.left - origin.x, rect.top - origin.y);
    const ZIntRect r = relative ? rect : moved(rect, -origin.x, -origin.y);
    ZPixelMapHSVConverter::hsv_to_rgb(source, target, r, at);
}

void extract_value(const ZGeneralPixelMap& source, ZGeneralPixelMap& target, bool relative, const ZIntRect& rect,
                   const ZIntPoint& origin)
{
    if (rect.is_empty())
        return;
    const ZIntPoint at(rect.left - origin.x, rect.top - origin.y);
    const ZIntRect r = relative ? rect : moved(rect, -origin.x, -origin.y);
    ZPixelMapHSVConverter::rgb_to_v(source, target, r, at);
}

// The output holds the processed pixels and the source those to return to where the mask is weak.
// An unsupported output type is reported even for an empty rectangle, while mismatched types or a
// mask that is not grey return silently.
void blend_back(ZGeneralPixelMap& output, const ZGeneralPixelMap& mask, const ZGeneralPixelMap& source,
                const ZIntRect& rect, const ZIntPoint& origin)
{
    if (output.type != ZGeneralPixelMap::BGRA8 && output.type != ZGeneralPixelMap::BGRA16) {
        report_program_error(ZUString("Unsupported image type"), "ZGeneralPixelMap", __LINE__);
        return;
    }
    if (source.type != output.type || !mask.is_grey() || rect.is_empty())
        return;
    const ZIntRect r = tile_area(rect, origin, {&output, &mask, &source});
    if (r.is_empty())
        return;
    const bool wide = output.type == ZGeneralPixelMap::BGRA16;
    const bool wide_mask = mask.type == ZGeneralPixelMap::Alpha16;
    if (wide)
        wide_mask ? blend_rows<uint16_t, uint16_t>(output, mask, source, r)
                  : blend_rows<uint16_t, uint8_t>(output, mask, source, r);
    else
        wide_mask ? blend_rows<uint8_t, uint16_t>(output, mask, source, r)
                  : blend_rows<uint8_t, uint8_t>(output, mask, source, r);
}

// Source and target may be the same map, since each sample is read before its own place is
// written.
void paint_mask_colour(const ZGeneralPixelMap& source, ZGeneralPixelMap& target, const ZGeneralPixelMap& mask,
                       const MaskPaintColour& colour, bool first_mask, const ZIntPoint& origin,
                       const ZIntRect& rect)
{
    if ((target.type != ZGeneralPixelMap::BGRA8 && target.type != ZGeneralPixelMap::BGRA16) ||
        source.type != target.type || !mask.is_grey() || rect.is_empty())
        return;
    const ZIntRect r = tile_area(rect, origin, {&source, &target, &mask});
    if (r.is_empty())
        return;
    const bool wide = target.type == ZGeneralPixelMap::BGRA16;
    const int full = wide ? 65535 : 255;
    // Blue, green, red in the pixel's order.
    const int c[3] = {colour_sample(colour.blue, full), colour_sample(colour.green, full),
                      colour_sample(colour.red, full)};
    // Opacity becomes a whole number from 0 to 256, with values outside the range clamped.
    const double a_level = std::ceil(colour.opacity * 256 - 0.5);
    const int64_t a = a_level > 0 ? static_cast<int64_t>(std::min(a_level, 256.0)) : 0;
    // The first mask reaches full strength at half coverage: 2 * 256 * 128 = 65536, the whole
    // weight. Other masks rise over the full range to 256 * 255 = 65280. Strength and cap must
    // change together to keep the weight within 65536.
    const int64_t strength = first_mask ? 2 * a : a;
    const int cap = first_mask ? 128 : 255;
    const bool wide_mask = mask.type == ZGeneralPixelMap::Alpha16;
    if (wide)
        wide_mask ? paint_rows<uint16_t, uint16_t>(source, target, mask, c, strength, cap, r)
                  : paint_rows<uint16_t, uint8_t>(source, target, mask, c, strength, cap, r);
    else
        wide_mask ? paint_rows<uint8_t, uint16_t>(source, target, mask, c, strength, cap, r)
                  : paint_rows<uint8_t, uint8_t>(source, target, mask, c, strength, cap, r);
}
