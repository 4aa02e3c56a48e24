/*
 * Turns a grey picture into a per-pixel coverage for one face and uses that coverage to tint or
 * adjust image tiles. Data runs from load or set_picture into the picture, through warp into the
 * coverage, and from there into the blend, saturation and value kernels, which read the coverage
 * without changing it. paint_colour_layer is the exception: it works straight from the picture and
 * needs no warp. ensure_coverage must have sized the coverage before warp draws, because warp
 * returns without one.
 */
#include "FaceRetouch/Engine/B3TextureOverlay.h"

#include <algorithm>

#include <QColor>
#include <QDebug>

#include "FaceRetouch/Retouch/TileImageHelpers.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/ImageFiles/ZImageReader.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

// The tile in region coordinates, limited to the image.
ZIntRect local_area(const ZGeneralPixelMap& image, const ZIntRect& tile, const ZIntRect& region)
{
    // A tile starting at x = 300 in a region starting at x = 256 begins at x = 44 here. The
    // intersection keeps the kernels inside the image's rows.
    ZIntRect area = tile.translated(ZIntPoint(-region.left, -region.top));
    area.intersect(ZIntRect(0, 0, image.width, image.height));
    return area;
}

bool weights_fit(const ZGeneralPixelMap* weights, const ZIntRect& area, int type)
{
    // Only right and bottom are compared because local_area has already cut left and top to 0 or
    // more. The type must match exactly, since the kernels read a row as bytes or as 16-bit values
    // on the strength of this test.
    return weights && weights->type == type && area.right <= weights->width && area.bottom <= weights->height;
}

int ceil_shift(int value, int shift)
{
    // Summed in 64 bits so that the rounding term can't overflow int. Value 1001 with shift 2
    // gives (1001 + 3) >> 2 = 251, so a partly filled last cell still counts.
    return static_cast<int>((int64_t(value) + (int64_t(1) << shift) - 1) >> shift);
}

// Calls kernel(x, y, c) for every pixel of `area` whose coverage c (the coverage map one
// pixel per 2^shift pixels) is not 0.
template <class Kernel>
void for_each_covered(const ZGeneralPixelMap& coverage, int shift, const ZIntRect& area, Kernel&& kernel)
{
    for (int y = area.top; y < area.bottom; ++y) {
        const int cy = y >> shift;
        // The coverage may be smaller than the area. Rows and columns only grow along the loops,
        // so the first one past its edge ends the walk.
        if (cy >= coverage.height)
            break;
        const uint8_t* c_row = coverage.row(cy);
        for (int x = area.left; x < area.right; ++x) {
            const int cx = x >> shift;
            if (cx >= coverage.width)
                break;
            const int64_t c = c_row[cx];
            if (c != 0)
                kernel(x, y, c);
        }
    }
}

}  // namespace

// Defined here, where ZGeneralPixelMap is complete: the header only declares it, and the
// unique_ptr members need the full type to delete their maps.
B3TextureOverlay::B3TextureOverlay() = default;
B3TextureOverlay::~B3TextureOverlay() = default;

void B3TextureOverlay::load(int width, int height, const ZFilePath& folder)
{
    const QString file_name = name + QStringLiteral(".jpg");
    ZFilePath path = folder;
    path.set_name(file_name);
    const int shift = std::clamp(level_shift, 0, 30);
    const int w = ceil_shift(std::max(0, width), shift);
    const int h = ceil_shift(std::max(0, height), shift);
    if (!ZFilePath::is_bare_name(file_name) || !path.is_file()) {
        needs_update = 0;
        qDebug().noquote() << QStringLiteral("Missing file: ") + path.inq_full_path().to_qstring();
        return;
    }
    ZImageReader reader(path);
    set_picture(reader.read_pixel_map(2 * w, 2 * h));
    if (w != 0 && h != 0)
        ensure_coverage(w, h);
    needs_update = 1;
}

void B3TextureOverlay::set_picture(std::unique_ptr<ZGeneralPixelMap> map)
{
    picture = std::move(map);
    // A map without pixels is dropped as well, so the other methods need to test only the pointer.
    if (!picture || !picture->has_pixels()) {
        picture.reset();
        return;
    }
    if (picture->type != ZGeneralPixelMap::Alpha8) {
        picture->convert_to_8bit();
        picture->convert_to_grey();
    }
    // paint_colour_layer reads the picture as one byte per pixel, so a map that conversion did not
    // bring to Alpha8 can't be kept.
    if (picture->type != ZGeneralPixelMap::Alpha8)
        picture.reset();
}

void B3TextureOverlay::ensure_coverage(int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    if (coverage)
        coverage->reallocate(w, h, ZGeneralPixelMap::Alpha8);
    else
        coverage = std::make_unique<ZGeneralPixelMap>(w, h, ZGeneralPixelMap::Alpha8);
    // The buffer may be reused, so old coverage is wiped; otherwise a blend before the next warp
    // would follow the former shape.
    coverage->clear();
}

int B3TextureOverlay::inq_coverage_width() const
{
    return coverage ? coverage->width : 0;
}

int B3TextureOverlay::inq_coverage_height() const
{
    return coverage ? coverage->height : 0;
}

void B3TextureOverlay::release_picture()
{
    // The coverage stays, so blends go on working with what the last warp drew.
    picture.reset();
    needs_update = 0;
}

void B3TextureOverlay::warp(B3RetouchWorkspace& workspace, const ZVector& template_points,
                            const ZVector& fitted_points, const ZIntVector& triangles, const ZIntRect& tile,
                            const ZIntRect& region, int level)
{
    if (!picture || !coverage || tile.is_empty())
        return;
    ZIntRect shifted_tile = tile;
    ZIntRect shifted_region = region;
    shifted_tile.shift_down(level_shift);
    shifted_region.shift_down(level_shift);
    TileResampleRequest request;
    request.source_points = &template_points;
    request.target_points = &fitted_points;
    request.triangles = &triangles;
    request.relative = true;
    request.source_level = 0;
    // With level 1 and a level shift of 2 the target level is 3, so level-0 points land at an
    // eighth of their coordinates.
    request.target_level = level + level_shift;
    request.warp = true;
    request.copy = false;
    request.nearest_sampler = false;
    request.grey_fill = 0;
    request.colour_fill = 0;
    resample_into_tile(workspace, *picture, *coverage, shifted_tile, shifted_region.inq_top_left(), request);
}

void B3TextureOverlay::blend_colour(ZGeneralPixelMap& image, const ZGeneralPixelMap* weights, const ZIntRect& tile,
                                    const ZIntRect& region, double red, double green, double blue,
                                    double strength) const
{
    if (!coverage)
        return;
    // Strength in 255ths, cut down: 0.5 becomes 127, and anything under 1/255 becomes 0 and ends
    // the call.
    const int64_t s = static_cast<int64_t>(strength * 255.0);
    if (s <= 0)
        return;
    const ZIntRect area = local_area(image, tile, region);
    if (area.is_empty())
        return;
    const bool wide = image.type == ZGeneralPixelMap::BGRA16;
    if (!wide && image.type != ZGeneralPixelMap::BGRA8)
        return;
    const double full = wide ? 65535.0 : 255.0;
    const int64_t colour[3] = {static_cast<int64_t>(blue * full), static_cast<int64_t>(green * full),
                               static_cast<int64_t>(red * full)};
    const int weight_type = wide ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8;
    // A weight map that is given but doesn't fit stops the blend; going on unweighted would tint
    // pixels the map holds back.
    const ZGeneralPixelMap* map = weights_fit(weights, area, weight_type) ? weights : nullptr;
    if (weights && !map)
        return;
    for_each_covered(*coverage, level_shift, area, [&](int x, int y, int64_t c) {
        int64_t l;
        // l is the colour's share in 255ths. The divisors are the largest weight times 255: 32768
        // * 255 = 8355840 and 128 * 255 = 32640. With s = 255, weight 64 and c = 255, l is 127,
        // about half.
        if (map) {
            if (wide)
                l = std::min<int64_t>(reinterpret_cast<const uint16_t*>(map->row(y))[x], 32768) * c * s / 8355840;
            else
                l = s * std::min<int64_t>(map->row(y)[x], 128) * c / 32640;
        } else {
            l = s * c / 255;
        }
        // l and o add up to 255, so the result lies between the old and the new value while
        // strength is at most 1. An old 100 and a colour of 200 with l = 127 give (25400 + 12800)
        // / 255 = 149. Alpha isn't touched.
        const int64_t o = 255 - l;
        if (wide) {
            uint16_t* p = reinterpret_cast<uint16_t*>(image.row(y)) + x * 4;
            for (int k = 0; k < 3; ++k)
                p[k] = static_cast<uint16_t>((colour[k] * l + p[k] * o) / 255);
        } else {
            uint8_t* p = image.row(y) + x * 4;
            for (int k = 0; k < 3; ++k)
                p[k] = static_cast<uint8_t>((colour[k] * l + p[k] * o) / 255);
        }
    });
}

void B3TextureOverlay::reduce_saturation(ZGeneralPixelMap& image, const ZGeneralPixelMap* weights,
                                         const ZIntRect& tile, const ZIntRect& region, double strength) const
{
    if (!coverage)
        return;
    const ZIntRect area = local_area(image, tile, region);
    const bool eight = image.type == ZGeneralPixelMap::BGRA8;
    // weights_fit also fails for a null map, so the kernel needs no null test. Both layouts must
    // take 4 bytes per pixel because the kernel steps by x * 4 bytes.
    if (area.is_empty() || !weights_fit(weights, area, eight ? ZGeneralPixelMap::Alpha8 : ZGeneralPixelMap::Alpha16) ||
        image.bytes_per_pixel != 4)
        return;
    const int64_t b = static_cast<int64_t>(strength * 255.0);
    for_each_covered(*coverage, level_shift, area, [&](int x, int y, int64_t c) {
        uint8_t* p = image.row(y) + x * 4;
        if (eight) {
            // The shift by 7 takes the weight's 128 out again, so a u below 128 would change
            // nothing. With b = 127, weight 128 and c = 255 the loss is (127 * 255) >> 8 = 126,
            // and a saturation of 200 falls to 74.
            const int64_t u = b * std::min<int64_t>(weights->row(y)[x], 128);
            if (u > 127)
                p[1] = static_cast<uint8_t>(std::max<int64_t>(0, p[1] - (((u >> 7) * c) >> 8)));
        } else {
            const int64_t m = reinterpret_cast<const uint16_t*>(weights->row(y))[x];
            const int64_t u = (b * std::min<int64_t>(m, 32768)) >> 15;
            if (u != 0)
                p[1] = static_cast<uint8_t>(std::max<int64_t>(0, p[1] - ((c * u) >> 8)));
        }
    });
}

void B3TextureOverlay::raise_value(ZGeneralPixelMap& image, const ZGeneralPixelMap* weights, const ZIntRect& tile,
                                   const ZIntRect& region, double strength) const
{
    if (!coverage)
        return;
    const ZIntRect area = local_area(image, tile, region);
    const bool eight = image.type == ZGeneralPixelMap::BGRA8;
    if (area.is_empty() || !weights_fit(weights, area, eight ? ZGeneralPixelMap::Alpha8 : ZGeneralPixelMap::Alpha16) ||
        image.bytes_per_pixel != 4)
        return;
    const int64_t b = static_cast<int64_t>(strength * 255.0);
    for_each_covered(*coverage, level_shift, area, [&](int x, int y, int64_t c) {
        uint8_t* p = image.row(y) + x * 4;
        if (eight) {
            // The shift by 10 limits the rise to about a quarter of full scale: with b = 255,
            // weight 128 and c = 255, u is 257 and the value gains 65535 >> 10 = 63.
            const int64_t u = b * std::min<int64_t>(weights->row(y)[x], 128) / 127;
            if (u != 0)
                p[2] = static_cast<uint8_t>(std::min<int64_t>(255, p[2] + ((u * c) >> 10)));
        } else {
            const int64_t m = reinterpret_cast<const uint16_t*>(weights->row(y))[x];
            const int64_t u = b * std::min<int64_t>(m, 32768) / 127;
            if (u != 0) {
                // The value is put together low byte first, raised as one number and split again,
                // so that a carry reaches the high byte. At full strength, weight and coverage it
                // gains 16384 of 65535.
                const int64_t v = p[2] | (int64_t(p[3]) << 8);
                const int64_t out = std::min<int64_t>(65535, v + ((u * c) >> 10));
                p[2] = static_cast<uint8_t>(out & 0xFF);
                p[3] = static_cast<uint8_t>(out >> 8);
            }
        }
    });
}

void B3TextureOverlay::paint_colour_layer(ZGeneralPixelMap& layer, const QColor& colour, double strength) const
{
    if (!colour.isValid() || strength == 0.0 || !picture)
        return;
    if (!layer.has_pixels()) {
        layer.reallocate(picture->width, picture->height, ZGeneralPixelMap::BGRA8);
        layer.clear();
    }
    if (layer.type != ZGeneralPixelMap::BGRA8 || layer.width != picture->width || layer.height != picture->height)
        return;
    const int64_t b = std::clamp(static_cast<int>(strength * 255.0), 0, 255);
    const int64_t component[3] = {colour.blue(), colour.green(), colour.red()};
    for (int y = 0; y < layer.height; ++y) {
        const uint8_t* q_row = picture->row(y);
        uint8_t* row = layer.row(y);
        for (int x = 0; x < layer.width; ++x) {
            const int64_t q = q_row[x];
            if (q == 0)
                continue;
            uint8_t* p = row + x * 4;
            const int64_t a = p[3];
            const int64_t divisor = q * b + a * 255;
            // Nothing to mix in and nothing there: the pixel stays as it is.
            if (divisor == 0)
                continue;
            // Over an empty pixel (a = 0) the colour is taken whole, whatever the bytes held
            // before. Over an opaque black one, q = 128, b = 255 and a component of 200 give 32640
            // * 200 / 97665 = 66.
            for (int k = 0; k < 3; ++k)
                p[k] = static_cast<uint8_t>((q * b * component[k] + p[k] * a * 255) / divisor);
            // The larger alpha wins instead of the sum, so painting again with the same strength
            // doesn't make the layer more opaque.
            p[3] = static_cast<uint8_t>(std::max(a, q * b / 255));
        }
    }
}
