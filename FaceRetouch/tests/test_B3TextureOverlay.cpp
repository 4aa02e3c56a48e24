/*
 * Checks the overlay that lays a grey picture over a face as colour, reduced saturation or raised
 * value. The blend tests fill the coverage map with repeatable random values, run the overlay on
 * one tile of a region, and recompute each pixel with a plain integer loop that must agree
 * exactly, truncation included. Other tests follow the picture itself: loading it by name,
 * painting it as a colour layer, and warping it through triangles into the coverage that the
 * blends read. Coverage has to be allocated before it is filled, and the level shift set before
 * the coverage is sized.
 */
#include "FaceRetouch/Engine/B3TextureOverlay.h"

#include "FaceRetouch/Retouch/B3RetouchWorkspace.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/ImageFiles/ZQImageFuncs.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <QColor>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// Advances the caller's state in place, wrapping modulo 2^32, and returns bits 16 to 30 of it, a
// value from 0 to 32767. The same seed therefore gives the same pixels on each run.
uint32_t next(uint32_t& s)
{
    s = s * 214013u + 2531011u;
    return (s >> 16) & 0x7FFF;
}

// Four-channel map of random samples (8 or 16 bits).
ZGeneralPixelMap random_image(int w, int h, bool wide, uint32_t seed)
{
    ZGeneralPixelMap map(w, h, wide ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w * 4; ++i) {
            // One draw has 15 bits, too few for a 16-bit sample: doubling it and adding one more
            // random bit reaches the whole range 0 to 65535.
            if (wide)
                reinterpret_cast<uint16_t*>(map.row(y))[i] = uint16_t(next(seed) * 2 + (next(seed) & 1));
            else
                map.row(y)[i] = uint8_t(next(seed));
        }
    return map;
}

// Weights spanning 0 .. above the cap (128 or 32768).
ZGeneralPixelMap random_weights(int w, int h, bool wide, uint32_t seed)
{
    ZGeneralPixelMap map(w, h, wide ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Doubled draws run from 0 to 65534, so about half lie above the cap of 32768 and
            // exercise the clamping. The 8-bit branch keeps the low byte, with a cap of 128.
            if (wide)
                reinterpret_cast<uint16_t*>(map.row(y))[x] = uint16_t(next(seed) * 2);
            else
                map.row(y)[x] = uint8_t(next(seed));
        }
    return map;
}

void random_coverage(B3TextureOverlay& overlay, int w, int h, uint32_t seed)
{
    // Allocates the map, so the pointer taken next can be dereferenced.
    overlay.ensure_coverage(w, h);
    ZGeneralPixelMap& c = *overlay.inq_coverage();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Values 0 to 254 are kept, 255 to 280 become 255 and 281 to 299 become 0. Both ends
            // thus turn up about twenty times as often as any other value, which tests the skipped
            // and the fully covered pixels well.
            const uint32_t v = next(seed) % 300;
            c.row(y)[x] = uint8_t(v >= 255 ? (v > 280 ? 0 : 255) : v);
        }
}

// Returns 64 bits so that the products of colour, weight, coverage and strength in the reference
// loops cannot overflow. A type other than BGRA16 is read as 8 bits per channel.
int64_t sample(const ZGeneralPixelMap& map, int x, int y, int k)
{
    if (map.type == ZGeneralPixelMap::BGRA16)
        return reinterpret_cast<const uint16_t*>(map.row(y))[x * 4 + k];
    return map.row(y)[x * 4 + k];
}

int64_t weight(const ZGeneralPixelMap& map, int x, int y)
{
    if (map.type == ZGeneralPixelMap::Alpha16)
        return reinterpret_cast<const uint16_t*>(map.row(y))[x];
    return map.row(y)[x];
}

// 32 by 24 pixels, the size of the test images; image pixel (0, 0) lies at (10, 20) in these
// coordinates.
const ZIntRect kRegion(10, 20, 42, 44);
// Inset on all four sides, so that writes beyond the tile are noticed. In image pixels it spans x
// 3 to 26 and y 2 to 20.
const ZIntRect kTile(13, 22, 37, 41);

// Takes image pixels and shifts the tile by the region's corner. The right and bottom edges are
// exclusive.
bool in_tile(int x, int y)
{
    return x >= kTile.left - kRegion.left && x < kTile.right - kRegion.left && y >= kTile.top - kRegion.top &&
           y < kTile.bottom - kRegion.top;
}

}  // namespace

TEST(B3TextureOverlay, ColourBlendMatchesAPlainLoop)
{
    struct Case { bool wide; bool with_weights; int shift; double strength; };
    const Case cases[] = {{false, true, 0, 0.7}, {false, false, 0, 0.5}, {true, true, 0, 0.8},
                          {true, false, 1, 1.0}, {false, true, 1, 0.3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wide << c.with_weights << c.shift << c.strength);
        B3TextureOverlay overlay;
        overlay.set_level_shift(c.shift);
        // With a shift of 1 the coverage is 16 by 12, and each of its values serves a block of 2
        // by 2 image pixels.
        random_coverage(overlay, 32 >> c.shift, 24 >> c.shift, 5);
        const ZGeneralPixelMap before = random_image(32, 24, c.wide, 7);
        const ZGeneralPixelMap weights = random_weights(32, 24, c.wide, 9);
        ZGeneralPixelMap image(before);
        overlay.blend_colour(image, c.with_weights ? &weights : nullptr, kTile, kRegion, 0.9, 0.4, 0.2, c.strength);
        // Strength becomes an integer from 0 to 255 by truncation: 0.7 gives 178, not 179.
        const int64_t s = int64_t(c.strength * 255.0);
        const double full = c.wide ? 65535.0 : 255.0;
        // The call takes red, green, blue, while the pixels store blue first, hence the reversed
        // order. 0.9 of 255 is cut to 229.
        const int64_t colour[3] = {int64_t(0.2 * full), int64_t(0.4 * full), int64_t(0.9 * full)};
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x) {
                const int64_t cov = overlay.inq_coverage()->row(y >> c.shift)[x >> c.shift];
                for (int k = 0; k < 4; ++k) {
                    int64_t expected = sample(before, x, y, k);
                    // Channel 3 is left alone, as are pixels outside the tile or without coverage.
                    if (in_tile(x, y) && cov != 0 && k < 3) {
                        int64_t l;
                        if (!c.with_weights)
                            l = s * cov / 255;
                        else if (c.wide)
                            l = std::min<int64_t>(weight(weights, x, y), 32768) * cov * s / 8355840;
                        else
                            l = s * std::min<int64_t>(weight(weights, x, y), 128) * cov / 32640;
                        // Example: colour 229 over 100 with l = 127 gives (29083 + 12800) / 255 =
                        // 164.
                        expected = (colour[k] * l + expected * (255 - l)) / 255;
                    }
                    ASSERT_EQ(expected, sample(image, x, y, k)) << x << "," << y << " " << k;
                }
            }
    }
}

TEST(B3TextureOverlay, FullCoverageReplacesTheColour)
{
    for (const bool wide : {false, true}) {
        B3TextureOverlay overlay;
        overlay.ensure_coverage(4, 4);
        overlay.inq_coverage()->fill(255);
        ZGeneralPixelMap image = random_image(4, 4, wide, 3);
        ZGeneralPixelMap weights(4, 4, wide ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8);
        weights.fill_rect_16bit(wide ? 60000 : 0xC8C8, ZIntRect(0, 0, 4, 4));  // above the cap
        overlay.blend_colour(image, &weights, ZIntRect(0, 0, 4, 4), ZIntRect(0, 0, 4, 4), 1.0, 0.0, 0.5, 1.0);
        // With coverage 255, capped weight and strength 1 the share is 255, so nothing of the old
        // pixel remains. The half for blue is truncated, 127.5 to 127 and 32767.5 to 32767.
        EXPECT_EQ(wide ? 65535 : 255, sample(image, 1, 2, 2));
        EXPECT_EQ(0, sample(image, 1, 2, 1));
        EXPECT_EQ(wide ? 32767 : 127, sample(image, 1, 2, 0));
        // Strength 0 changes nothing.
        const ZGeneralPixelMap kept(image);
        overlay.blend_colour(image, &weights, ZIntRect(0, 0, 4, 4), ZIntRect(0, 0, 4, 4), 0.0, 1.0, 0.0, 0.0);
        EXPECT_EQ(0, std::memcmp(kept.data, image.data, size_t(image.stride) * 4));
    }
}

TEST(B3TextureOverlay, SaturationAndValueMatchAPlainLoop)
{
    for (const bool wide : {false, true}) {
        for (const double strength : {0.25, 1.0}) {
            SCOPED_TRACE(testing::Message() << wide << " " << strength);
            B3TextureOverlay overlay;
            random_coverage(overlay, 32, 24, 21);
            // The HSV layouts: a BGRA8-typed map for 8 bits, a BGRX8 map holding the 16-bit
            // value in bytes 2-3 for 16 bits.
            ZGeneralPixelMap before = random_image(32, 24, false, 31);
            if (wide)
                before.type = ZGeneralPixelMap::BGRX8;
            const ZGeneralPixelMap weights = random_weights(32, 24, wide, 41);
            // Each operation gets its own copy, so that the result of one cannot become the input
            // of the other.
            ZGeneralPixelMap saturation(before), value(before);
            saturation.type = value.type = before.type;
            overlay.reduce_saturation(saturation, &weights, kTile, kRegion, strength);
            overlay.raise_value(value, &weights, kTile, kRegion, strength);
            const int64_t b = int64_t(strength * 255.0);
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 32; ++x) {
                    const uint8_t* p = before.row(y) + 4 * x;
                    const int64_t c = overlay.inq_coverage()->row(y)[x];
                    const int64_t m = weight(weights, x, y);
                    int64_t s = p[1];
                    // The 16-bit value is stored low byte first.
                    int64_t v = wide ? (p[2] | (p[3] << 8)) : p[2];
                    if (in_tile(x, y) && c != 0) {
                        if (wide) {
                            // A full weight turns into b itself. At c = 255 and u = 255 the
                            // reduction is 65025 >> 8 = 254, so even full strength leaves a
                            // saturation of 255 at 1.
                            const int64_t u = (b * std::min<int64_t>(m, 32768)) >> 15;
                            if (u)
                                s = std::max<int64_t>(0, s - ((c * u) >> 8));
                            // The largest rise is a quarter of the range: 255 x 32768 / 127 =
                            // 65794, times 255, >> 10 gives 16384. The 8-bit branch reaches 257 x
                            // 255 >> 10 = 63.
                            const int64_t uv = b * std::min<int64_t>(m, 32768) / 127;
                            if (uv)
                                v = std::min<int64_t>(65535, v + ((uv * c) >> 10));
                        } else {
                            const int64_t u = b * std::min<int64_t>(m, 128);
                            // Below 128 the shift by 7 would give 0, so such pixels keep their
                            // saturation.
                            if (u > 127)
                                s = std::max<int64_t>(0, s - (((u >> 7) * c) >> 8));
                            const int64_t uv = b * std::min<int64_t>(m, 128) / 127;
                            if (uv)
                                v = std::min<int64_t>(255, v + ((uv * c) >> 10));
                        }
                    }
                    const uint8_t* ps = saturation.row(y) + 4 * x;
                    const uint8_t* pv = value.row(y) + 4 * x;
                    ASSERT_EQ(s, ps[1]) << x << "," << y;
                    ASSERT_EQ(p[0], ps[0]);
                    ASSERT_EQ(v, wide ? (pv[2] | (pv[3] << 8)) : pv[2]) << x << "," << y;
                }
        }
    }
}

TEST(B3TextureOverlay, ColourLayerMixesByCoverageAndAlpha)
{
    B3TextureOverlay overlay;
    auto picture = std::make_unique<ZGeneralPixelMap>(4, 1, ZGeneralPixelMap::Alpha8);
    const uint8_t q[4] = {0, 255, 100, 200};
    std::copy(q, q + 4, picture->row(0));
    overlay.set_picture(std::move(picture));
    ZGeneralPixelMap layer;
    const QColor colour(200, 100, 50);
    overlay.paint_colour_layer(layer, QColor(), 1.0);  // invalid colour: nothing
    EXPECT_FALSE(layer.has_pixels());
    // The layer is still empty here and takes its size from the picture. Strength 0.5 becomes 127
    // of 255.
    overlay.paint_colour_layer(layer, colour, 0.5);
    ASSERT_EQ(4, layer.width);
    // Alpha 0 takes the colour unchanged; q = 0 leaves the pixel clear.
    const uint8_t* p = layer.row(0);
    EXPECT_EQ(0u, uint32_t(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24));
    EXPECT_EQ(50, p[4]);
    EXPECT_EQ(100, p[5]);
    EXPECT_EQ(200, p[6]);
    EXPECT_EQ(255 * 127 / 255, p[7]);
    EXPECT_EQ(100 * 127 / 255, p[11]);
    // A second colour over painted alpha: the plain formula.
    const ZGeneralPixelMap first(layer);
    overlay.paint_colour_layer(layer, QColor(0, 0, 255), 1.0);
    // Starts at 1 because pixel 0 has neither picture value nor alpha, which would make the
    // divisor below 0.
    for (int x = 1; x < 4; ++x) {
        // New and old colour are weighted by their alphas. For x = 2: q = 100 and a = 49, so blue
        // is (25500 x 255 + 50 x 49 x 255) / (25500 + 12495) = 187, and the alpha becomes the
        // larger of 49 and 100.
        const int64_t a = first.row(0)[x * 4 + 3], qb = int64_t(q[x]) * 255;
        const int64_t blue = (qb * 255 + int64_t(first.row(0)[x * 4]) * a * 255) / (qb + a * 255);
        EXPECT_EQ(blue, layer.row(0)[x * 4]) << x;
        EXPECT_EQ(std::max<int64_t>(a, qb / 255), layer.row(0)[x * 4 + 3]);
    }
    // A strength below 1/255 over alpha 0 would divide by zero: such pixels stay as they are.
    ZGeneralPixelMap fresh;
    overlay.paint_colour_layer(fresh, colour, 0.001);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(0, fresh.row(0)[x * 4 + 3]);
}

TEST(B3TextureOverlay, LoadsByNameAndSkipsMissingPictures)
{
    QTemporaryDir dir;
    ZGeneralPixelMap grey(40, 30, ZGeneralPixelMap::Alpha8);
    grey.fill(90);
    // PNG data under a .jpg name: the name is what load looks for, while the lossless format keeps
    // the grey at exactly 90.
    ASSERT_TRUE(ZQImageFuncs::to_qimage(grey).save(dir.filePath("blush.jpg"), "PNG"));
    const ZFilePath folder(dir.path(), true);

    B3TextureOverlay missing;
    missing.set_name("contour");
    EXPECT_TRUE(missing.inq_needs_update());
    missing.load(101, 51, folder);
    // A load that finds no file clears the request and allocates no coverage.
    EXPECT_FALSE(missing.inq_needs_update());
    EXPECT_EQ(nullptr, missing.inq_picture());
    EXPECT_EQ(0, missing.inq_coverage_width());

    B3TextureOverlay escaping;
    escaping.set_name("../blush");
    escaping.load(101, 51, folder);
    EXPECT_EQ(nullptr, escaping.inq_picture());

    B3TextureOverlay overlay;
    overlay.set_name("blush");
    overlay.set_level_shift(1);
    overlay.load(101, 51, folder);
    ASSERT_NE(nullptr, overlay.inq_picture());
    EXPECT_EQ(ZGeneralPixelMap::Alpha8, overlay.inq_picture()->type);
    EXPECT_EQ(90, overlay.inq_picture()->row(3)[3]);
    EXPECT_TRUE(overlay.inq_needs_update());
    // Odd sizes are rounded up when halved: 101 gives 51 and 51 gives 26, so the last column and
    // row still have a coverage value.
    EXPECT_EQ(51, overlay.inq_coverage_width());
    EXPECT_EQ(26, overlay.inq_coverage_height());
    // Drops the picture and the pending update but keeps the coverage at its size.
    overlay.release_picture();
    EXPECT_EQ(nullptr, overlay.inq_picture());
    EXPECT_FALSE(overlay.inq_needs_update());
    EXPECT_EQ(51, overlay.inq_coverage_width());
}

TEST(B3TextureOverlay, WarpDrawsThePictureOntoTheFittedPoints)
{
    // The picture's square (template frame) onto a square twice as large at (10, 10) of
    // the face; the coverage is filled with 0 elsewhere.
    B3TextureOverlay overlay;
    auto picture = std::make_unique<ZGeneralPixelMap>(20, 20, ZGeneralPixelMap::Alpha8);
    picture->fill(200);
    overlay.set_picture(std::move(picture));
    overlay.ensure_coverage(64, 64);
    // 77 differs from both the picture's 200 and the cleared 0, so an untouched pixel can be told
    // from a written one.
    overlay.inq_coverage()->fill(77);
    const double template_xy[8] = {0, 0, 20, 0, 20, 20, 0, 20};
    const double fitted_xy[8] = {10, 10, 50, 10, 50, 50, 10, 50};
    ZVector template_points(8), fitted_points(8);
    for (int i = 0; i < 8; ++i) {
        template_points[i] = template_xy[i];
        fitted_points[i] = fitted_xy[i];
    }
    ZIntVector triangles(6);
    // Two triangles that share the diagonal from corner 0 to corner 2 and together fill the
    // square.
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
        triangles[i] = order[i];
    B3RetouchWorkspace workspace(0);
    // Only the tile is drawn: the rest of the coverage keeps its values.
    overlay.warp(workspace, template_points, fitted_points, triangles, ZIntRect(0, 0, 64, 32), ZIntRect(0, 0, 64, 64),
                 0);
    const ZGeneralPixelMap& c = *overlay.inq_coverage();
    // (30, 20) lies in the fitted square and comes from picture position (10, 5). The next two
    // points are in the tile but outside the square, so they are cleared; (30, 40) is in the
    // square but below the tile, so it keeps 77.
    EXPECT_EQ(200, c.row(20)[30]);
    EXPECT_EQ(0, c.row(20)[5]);
    EXPECT_EQ(0, c.row(5)[30]);
    EXPECT_EQ(77, c.row(40)[30]);
    // Without a picture nothing is drawn.
    overlay.release_picture();
    // This tile does contain (30, 40), so the 77 shows that without a picture the tile is not even
    // cleared.
    overlay.warp(workspace, template_points, fitted_points, triangles, ZIntRect(0, 32, 64, 64),
                 ZIntRect(0, 0, 64, 64), 0);
    EXPECT_EQ(77, c.row(40)[30]);
}
