// The tile copy, blur and image helpers: tile coordinates, copies and channel copies,
// slot allocation, resampling into a tile (copy, reduction, enlargement, extra region and
// the mesh warp against OpenCV's affine warp), the HSV conversions against OpenCV and a
// round trip, blending back and mask painting against plain loops, in 8 and 16 bits.

#include <gtest/gtest.h>

#include "AuthoringTools/BodySculpting/ImageOperations/PixelMapBlur.h"
#include "FaceRetouch/Retouch/B3RetouchWorkspace.h"
#include "FaceRetouch/Retouch/TileCopyHelpers.h"
#include "FaceRetouch/Retouch/TileImageHelpers.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/tests/PixelMapTestSupport.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <random>

using pixel_map_test::fill_random;
using pixel_map_test::ReportCapture;
using pixel_map_test::same_pixels;

namespace {

// Here c is a byte offset inside the pixel, not a channel number. The two agree only where a
// channel is one byte wide, so 16-bit layouts need two offsets per channel or word_at. The
// reference is writable, which is why const maps are read through row() instead.
uint8_t& byte_at(ZGeneralPixelMap& m, int x, int y, int c)
{
    return m.row(y)[x * m.bytes_per_pixel + c];
}
// Counts in 16-bit units, so c is a channel number in a BGRA16 pixel. In a BGRX8 pixel used as
// 16-bit HSV, c = 1 is the word in bytes 2-3.
uint16_t& word_at(ZGeneralPixelMap& m, int x, int y, int c)
{
    return reinterpret_cast<uint16_t*>(m.row(y))[x * (m.bytes_per_pixel / 2) + c];
}

// The 16-bit twin of an 8-bit map: every sample times 257.
ZGeneralPixelMap widened(const ZGeneralPixelMap& m)
{
    // A type other than BGRA8 ends up as Alpha16, so only BGRA8 and Alpha8 maps may be passed in.
    const int type = m.type == ZGeneralPixelMap::BGRA8 ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::Alpha16;
    ZGeneralPixelMap out(m.width, m.height, type);
    // One byte is one sample in the 8-bit source, so the row's byte count is also its sample
    // count, alpha included. The factor 257 takes 255 to 65535 exactly, and dividing by 257
    // returns the original sample without rounding.
    const int n = m.width * m.bytes_per_pixel;
    for (int y = 0; y < m.height; ++y)
        for (int i = 0; i < n; ++i)
            reinterpret_cast<uint16_t*>(out.row(y))[i] = static_cast<uint16_t>(m.row(y)[i] * 257);
    return out;
}

// Largest difference between the 8-bit map and the 16-bit map divided by 257, over B, G, R.
int worst_against_wide(const ZGeneralPixelMap& narrow, const ZGeneralPixelMap& wide)
{
    int worst = 0;
    for (int y = 0; y < narrow.height; ++y)
        for (int x = 0; x < narrow.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int a = narrow.row(y)[4 * x + c];
                // The step of 4 samples per pixel holds for both maps only if they are BGRA8 and
                // BGRA16 of the same size. The division truncates, so a wide sample just one unit
                // below 257 * k already reads as k - 1; callers therefore allow a difference of 1.
                const int b = reinterpret_cast<const uint16_t*>(wide.row(y))[4 * x + c] / 257;
                worst = std::max(worst, std::abs(a - b));
            }
    return worst;
}

cv::Mat mat_of(ZGeneralPixelMap& m)
{
    // The Mat is a view of the map's pixels, not a copy, so the map has to outlive it. Passing the
    // stride keeps rows aligned even if they are padded. CV_8UC4 restricts this to 8-bit
    // four-channel maps.
    return cv::Mat(m.height, m.width, CV_8UC4, m.data, size_t(m.stride));
}

}  // namespace

TEST(TileCopyHelpers, TileRectMovesThePointAndKeepsTheRectangleOnRequest)
{
    // Moving by the origin gives 40 - 32 = 8 and 30 - 24 = 6 for the corner, 57 - 32 = 25 and 41 -
    // 24 = 17 for the far side. With the last argument true the point is still moved, but the
    // rectangle stays in level coordinates.
    const ZIntRect area(40, 30, 57, 41);
    const ZIntPoint origin(32, 24);
    ZIntPoint at;
    ZIntRect rect;
    to_tile_rect(at, rect, area, origin, false);
    EXPECT_EQ(at, ZIntPoint(8, 6));
    EXPECT_EQ(rect, ZIntRect(8, 6, 25, 17));
    to_tile_rect(at, rect, area, origin, true);
    EXPECT_EQ(at, ZIntPoint(8, 6));
    EXPECT_EQ(rect, area);
}

TEST(TileCopyHelpers, SmoothingToleranceFromTheWeight)
{
    // The expected values fit 16000 * q * q + 1 with q = 1 - w: a weight of 0.5 gives 4000 + 1 and
    // 0.75 gives 1000 + 1. The same 4001 and 1001 are handed to range_blur directly in the
    // weighted smoothing tests below.
    const struct {
        float w;
        int k;
    } cases[] = {{1.0f, 1}, {0.0f, 16001}, {0.5f, 4001}, {0.75f, 1001}, {0.9f, 161}};  // 0.9f: q = 0.100000024 in single precision
    for (const auto& c : cases)
        EXPECT_EQ(smoothing_tolerance(c.w), c.k) << c.w;
}

TEST(TileCopyHelpers, AreaCopiesFromLevelOrTileCoordinates)
{
    B3RetouchWorkspace workspace(0);
    ZGeneralPixelMap level(50, 40, ZGeneralPixelMap::BGRA8);
    fill_random(level, 3);
    const ZIntPoint origin(10, 20);
    // Right and bottom are exclusive, so the area is 7 by 9 pixels. Minus the origin it starts at
    // tile pixel (3, 1), and that destination is the same whichever way the source is read.
    const ZIntRect area(13, 21, 20, 30);
    for (const bool in_level : {true, false}) {
        ZGeneralPixelMap tile(16, 16, ZGeneralPixelMap::BGRA8);
        tile.clear();
        ASSERT_TRUE(copy_area_to_tile(workspace, level, tile, in_level, area, origin));
        // The source block starts at the area (level) or at the area minus the origin (tile).
        const int sx = in_level ? 13 : 3, sy = in_level ? 21 : 1;
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 7; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(byte_at(tile, 3 + x, 1 + y, c), byte_at(level, sx + x, sy + y, c));
        // Columns 2 and 10 border the copied columns 3 to 9 on either side. They must keep the
        // cleared 0, which catches a copy that is shifted or one column too wide.
        EXPECT_EQ(byte_at(tile, 2, 1, 0), 0);
        EXPECT_EQ(byte_at(tile, 10, 1, 0), 0);
    }
    // Converting into a 16-bit tile; an area outside the tile copies nothing.
    ZGeneralPixelMap wide(16, 16, ZGeneralPixelMap::BGRA16);
    wide.clear();
    ASSERT_TRUE(copy_area_to_tile(workspace, level, wide, true, area, origin));
    EXPECT_EQ(word_at(wide, 3, 1, 2), byte_at(level, 13, 21, 2) * 257);
    // Minus the origin this area starts at (90, 80), well past the 16 by 16 tile, so the call has
    // to report that nothing was copied.
    EXPECT_FALSE(copy_area_to_tile(workspace, level, wide, true, ZIntRect(100, 100, 110, 110), origin));
    // A pair of types the region copy does not convert.
    ZGeneralPixelMap hsv16(16, 16, ZGeneralPixelMap::BGRX8);
    EXPECT_FALSE(copy_area_to_tile(workspace, wide, hsv16, false, area, origin));
}

TEST(TileCopyHelpers, ChannelCopyTakesOneChannelAndNothingOutsideTheTile)
{
    B3RetouchWorkspace workspace(0);
    for (const int type : {int(ZGeneralPixelMap::BGRA8), int(ZGeneralPixelMap::BGRA16), int(ZGeneralPixelMap::BGRX8)}) {
        SCOPED_TRACE(type);
        ZGeneralPixelMap source(9, 7, type), target(9, 7, type);
        fill_random(source, 5);
        fill_random(target, 6);
        // Source and target hold different random content, so this snapshot lets the loop below
        // tell a copied byte from an untouched one.
        const ZGeneralPixelMap before(target);
        // An area that lies outside the tile once moved: nothing changes.
        copy_channel_to_tile(workspace, source, target, ZIntRect(0, 0, 4, 4), ZIntPoint(100, 100), 2);
        EXPECT_TRUE(same_pixels(target, before));
        copy_channel_to_tile(workspace, source, target, ZIntRect(101, 102, 106, 105), ZIntPoint(100, 100), 2);
        // Channel 2 of the 16-bit HSV layout is the 16-bit value in bytes 2-3.
        const int first = type == ZGeneralPixelMap::BGRA16 ? 4 : 2;
        // Channels are one byte wide in BGRA8 and two in the other layouts. The comparison runs
        // byte by byte, so a copy that moves only half of a 16-bit channel, or spills into a
        // neighbouring one, fails.
        const int count = type == ZGeneralPixelMap::BGRA8 ? 1 : 2;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) {
                // The area (101, 102)-(106, 105) minus the origin (100, 100) covers columns 1 to 5
                // and rows 2 to 4.
                const bool inside = x >= 1 && x < 6 && y >= 2 && y < 5;
                for (int b = 0; b < source.bytes_per_pixel; ++b) {
                    const bool copied = inside && b >= first && b < first + count;
                    const uint8_t want = copied ? byte_at(source, x, y, b) : before.row(y)[x * source.bytes_per_pixel + b];
                    ASSERT_EQ(byte_at(target, x, y, b), want) << x << "," << y << " byte " << b;
                }
            }
    }
}

TEST(TileCopyHelpers, BlurMapIsTheWholeMapBlurWithTheWorkspaceFlag)
{
    for (const uint8_t flag : {uint8_t(0), uint8_t(1)}) {
        B3RetouchWorkspace workspace(flag);
        ZGeneralPixelMap map(31, 17, ZGeneralPixelMap::Alpha8);
        fill_random(map, 9);
        // The copy must be taken before blur_map runs, because the blur works in place and the
        // direct blur has to start from the same pixels.
        ZGeneralPixelMap direct(map);
        const ZGeneralPixelMap before(map);
        blur_map(workspace, map, 2.5, -1);
        BodySculpting::PixelMapBlur(direct).blur(2.5, -1, flag != 0);
        EXPECT_TRUE(same_pixels(map, direct));
        // Without this check the test would also pass if both blurs left the map unchanged.
        EXPECT_FALSE(same_pixels(map, before));
    }
}

TEST(TileCopyHelpers, MaskedSmoothingWritesTheTargetAtTheTileCorner)
{
    // The masked smoothing of a grey tile area lands at the area's tile corner, inside the
    // mask only; the weighted smoothing of a colour area likewise. (The smoothing reads the
    // mask at the source's coordinates, so source and mask are both tile images here.)
    B3RetouchWorkspace workspace(0);
    ZGeneralPixelMap source(24, 20, ZGeneralPixelMap::Alpha8);
    fill_random(source, 12);
    ZGeneralPixelMap mask(24, 20, ZGeneralPixelMap::Alpha8);
    mask.fill(255);
    const ZIntPoint origin(10, 6);
    const ZIntRect area(12, 8, 30, 24);
    // This is the area minus the origin, (12 - 10, 8 - 6) to (30 - 10, 24 - 6). The direct call is
    // given tile coordinates, while the helper is given the level area and the origin and does the
    // shift itself.
    const ZIntRect tile_rect(2, 2, 20, 18);
    ZGeneralPixelMap ours(24, 20, ZGeneralPixelMap::Alpha8), direct(24, 20, ZGeneralPixelMap::Alpha8);
    ours.clear();
    direct.clear();
    smooth_area_masked(workspace, source, ours, false, mask, 3.0, area, origin);
    BodySculpting::PixelMapBlur(direct).masked_gaussian_blur(3.0, source, tile_rect, mask, ZIntPoint(2, 2),
                                                             ZIntPoint(2, 2), false);
    EXPECT_TRUE(same_pixels(ours, direct));
    // Pixel (1, 1) lies just outside the tile rectangle and must keep its cleared value. Pixel (5,
    // 5) lies inside it, and its being non-zero shows that the match above is not between two
    // empty maps.
    EXPECT_EQ(ours.row(1)[1], 0);
    EXPECT_NE(ours.row(5)[5], 0);

    ZGeneralPixelMap colour(24, 20, ZGeneralPixelMap::BGRA8);
    fill_random(colour, 13);
    ZGeneralPixelMap wours(24, 20, ZGeneralPixelMap::BGRA8), wdirect(24, 20, ZGeneralPixelMap::BGRA8);
    wours.clear();
    wdirect.clear();
    // The helper takes a weight where range_blur takes a tolerance; 0.75 corresponds to the 1001
    // passed to the direct call.
    smooth_area_weighted(workspace, colour, wours, false, mask, 3.0, 0.75f, area, origin);
    BodySculpting::PixelMapBlur(wdirect).range_blur(3.0, 1001, colour, tile_rect, mask, ZIntPoint(2, 2),
                                                    ZIntPoint(2, 2), false);
    EXPECT_TRUE(same_pixels(wours, wdirect));
    // Index 21 is 4 * 5 + 1, the green byte of pixel (5, 5).
    EXPECT_NE(wours.row(5)[21], 0);
}

TEST(TileCopyHelpers, SmoothingFromALevelImageIntoATile)
{
    // With `keep` the source is a level image and the mask a tile: the result is the
    // smoothing of the level image's part from the tile origin on, inside the tile mask.
    B3RetouchWorkspace workspace(0);
    ZGeneralPixelMap level(40, 30, ZGeneralPixelMap::Alpha8), colour(40, 30, ZGeneralPixelMap::BGRA8);
    fill_random(level, 52);
    fill_random(colour, 53);
    ZGeneralPixelMap mask(24, 20, ZGeneralPixelMap::Alpha8);
    // A random mask instead of a full one makes the result depend on which mask pixel is paired
    // with which source pixel, so a wrong offset between level and tile coordinates shows up.
    fill_random(mask, 54);
    const ZIntPoint origin(10, 6);
    const ZIntRect area(12, 8, 30, 24), tile_rect(2, 2, 20, 18);
    // Cutting the level images at the origin makes pixel (x, y) of a part equal level pixel (x +
    // 10, y + 6). The parts can then be smoothed directly in tile coordinates. They run to the
    // level's right and bottom edges and so are larger than the tile, 30 by 24 against 24 by 20.
    const ZGeneralPixelMap part(level, ZIntRect(10, 6, 40, 30)), colour_part(colour, ZIntRect(10, 6, 40, 30));
    ZGeneralPixelMap ours(24, 20, ZGeneralPixelMap::Alpha8), direct(24, 20, ZGeneralPixelMap::Alpha8);
    ours.clear();
    direct.clear();
    smooth_area_masked(workspace, level, ours, true, mask, 4.0, area, origin);
    BodySculpting::PixelMapBlur(direct).masked_gaussian_blur(4.0, part, tile_rect, mask, ZIntPoint(2, 2),
                                                             ZIntPoint(2, 2), false);
    EXPECT_TRUE(same_pixels(ours, direct));
    EXPECT_NE(ours.row(10)[10], 0);
    ZGeneralPixelMap wours(24, 20, ZGeneralPixelMap::BGRA8), wdirect(24, 20, ZGeneralPixelMap::BGRA8);
    wours.clear();
    wdirect.clear();
    // A weight of 0.5 corresponds to the tolerance 4001 in the direct call.
    smooth_area_weighted(workspace, colour, wours, true, mask, 4.0, 0.5f, area, origin);
    BodySculpting::PixelMapBlur(wdirect).range_blur(4.0, 4001, colour_part, tile_rect, mask, ZIntPoint(2, 2),
                                                    ZIntPoint(2, 2), false);
    EXPECT_TRUE(same_pixels(wours, wdirect));
    EXPECT_NE(wours.row(10)[41], 0);
}

TEST(TileImageHelpers, EnsureMakesAMapOnceForOneSizeAndType)
{
    ZGeneralPixelMap model(20, 10, ZGeneralPixelMap::BGRA16);
    std::unique_ptr<ZGeneralPixelMap> slot;
    const ZIntRect rect(3, 4, 10, 9);
    // The result is true when a new map was made. With the flag set the size comes from the
    // rectangle, 10 - 3 = 7 by 9 - 4 = 5, and the type from the last argument, not from the model.
    EXPECT_TRUE(ensure_tile_image(model, slot, true, rect, ZGeneralPixelMap::Alpha8));
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->width, 7);
    EXPECT_EQ(slot->height, 5);
    EXPECT_EQ(slot->type, ZGeneralPixelMap::Alpha8);
    // A second call with the same size and type must leave the slot alone and return false, so a
    // caller can use the result to learn whether the map is new.
    EXPECT_FALSE(ensure_tile_image(model, slot, true, rect, ZGeneralPixelMap::Alpha8));
    // With the flag off the rectangle is ignored and the model's full 20 by 10 size counts. This
    // variant also takes the type from the model, so the 7 by 5 Alpha8 map no longer fits and is
    // replaced.
    EXPECT_TRUE(ensure_tile_image_like(model, slot, false, rect));
    EXPECT_EQ(slot->width, 20);
    EXPECT_EQ(slot->type, ZGeneralPixelMap::BGRA16);
    EXPECT_FALSE(ensure_tile_image_like(model, slot, false, rect));
    // A one-pixel tile.
    EXPECT_TRUE(ensure_tile_image_like(model, slot, true, ZIntRect(5, 5, 6, 6)));
    EXPECT_EQ(slot->width, 1);
    EXPECT_EQ(slot->height, 1);
}

TEST(TileImageHelpers, ResampleCopiesReducesAndEnlargesIntoTheBox)
{
    B3RetouchWorkspace workspace(0);
    ZGeneralPixelMap level(64, 48, ZGeneralPixelMap::Alpha8);
    fill_random(level, 11);
    const ZIntPoint origin(8, 4);
    // The rectangles are in target-level coordinates, and a tile pixel is that position minus the
    // origin. The same random map serves as the source at each level; only the level numbers in
    // the request set the scale.
    const struct {
        int source_level, target_level;
        ZIntRect rect;
    } cases[] = {
        {1, 1, ZIntRect(9, 5, 30, 22)},   // same level: a plain copy
        {0, 1, ZIntRect(9, 5, 30, 22)},   // finer source: every second pixel
        {0, 2, ZIntRect(8, 4, 15, 11)},   // every fourth pixel
        {2, 1, ZIntRect(10, 6, 25, 17)},  // coarser source: pixels repeated
        {1, 1, ZIntRect(20, 10, 21, 11)}, // a one-pixel tile
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source_level << "->" << c.target_level);
        ZGeneralPixelMap tile(40, 30, ZGeneralPixelMap::Alpha8);
        // The 9 marks pixels the call must not touch. The request's grey fill of 127 differs from
        // it, so a part of the box that is filled but not covered by the copy can be told apart
        // from a part that was never written.
        tile.fill(9);
        TileResampleRequest request;
        request.source_level = c.source_level;
        request.target_level = c.target_level;
        request.grey_fill = 127;
        resample_into_tile(workspace, level, tile, c.rect, origin, request);
        for (int y = 0; y < tile.height; ++y)
            for (int x = 0; x < tile.width; ++x) {
                const int lx = x + origin.x, ly = y + origin.y;
                const bool inside = lx >= c.rect.left && lx < c.rect.right && ly >= c.rect.top && ly < c.rect.bottom;
                int want = 9;
                if (inside) {
                    const int d = c.target_level - c.source_level;
                    // Each level halves the size, so the position is shifted by the level
                    // difference. From level 0 to 1, tile pixel (1, 1) is (9, 5) and reads source
                    // (18, 10); from level 2 to 1, columns 10 and 11 both read source column 5.
                    const int sx = d >= 0 ? lx << d : lx >> -d, sy = d >= 0 ? ly << d : ly >> -d;
                    want = level.row(sy)[sx];
                }
                ASSERT_EQ(tile.row(y)[x], want) << x << "," << y;
            }
    }
    // copy off: the box keeps the fill.
    ZGeneralPixelMap tile(40, 30, ZGeneralPixelMap::Alpha8);
    tile.fill(9);
    TileResampleRequest request;
    request.copy = false;
    request.grey_fill = 127;
    // The box covers tile pixels (1, 1) to (3, 3), so the checks below look at its first and last
    // pixel and at the first one beyond its corner.
    resample_into_tile(workspace, level, tile, ZIntRect(9, 5, 12, 8), origin, request);
    EXPECT_EQ(tile.row(1)[1], 127);
    EXPECT_EQ(tile.row(3)[3], 127);
    EXPECT_EQ(tile.row(4)[4], 9);
}

TEST(TileImageHelpers, ResampleColourFillOnlyWithAlpha)
{
    B3RetouchWorkspace workspace(0);
    ZGeneralPixelMap source(8, 8, ZGeneralPixelMap::BGRA8);
    fill_random(source, 2);
    // The top byte is the alpha. The first colour has alpha 0 and must leave the tile's old pixels
    // in place although its other bytes are set; the second is opaque and must be written.
    for (const uint32_t fill : {0x00102030u, 0xff800080u}) {
        ZGeneralPixelMap tile(8, 8, ZGeneralPixelMap::BGRA8);
        tile.fill_pixel(0x11223344u);
        TileResampleRequest request;
        request.copy = false;
        request.colour_fill = fill;
        resample_into_tile(workspace, source, tile, ZIntRect(2, 2, 5, 5), ZIntPoint(0, 0), request);
        uint32_t got;
        // Byte 12 of row 3 is pixel (3, 3), inside the box. Copying the four bytes reads the pixel
        // as one 32-bit value without an aliasing or alignment problem.
        std::memcpy(&got, tile.row(3) + 12, 4);
        EXPECT_EQ(got, (fill >> 24) ? fill : 0x11223344u);
    }
}

TEST(TileImageHelpers, ResampleCopiesTheExtraRectangleAtItsOffset)
{
    B3RetouchWorkspace workspace(0);
    ZGeneralPixelMap second(64, 64, ZGeneralPixelMap::Alpha8);
    fill_random(second, 21);
    ZGeneralPixelMap tile(32, 32, ZGeneralPixelMap::Alpha8);
    TileResampleRequest request;
    // With the main copy off, the box holds only the grey fill 0 and the extra rectangle, so a
    // non-zero pixel can only come from the second source.
    request.copy = false;
    request.grey_fill = 0;
    request.second_source = &second;
    request.target_level = 1;
    const ZIntRect extra(8, 8, 24, 20);  // level 0
    request.extra_rect = &extra;
    request.offset_x = 12;
    request.offset_y = 4;
    const ZIntPoint origin(2, 2);
    resample_into_tile(workspace, second, tile, ZIntRect(2, 2, 30, 30), origin, request);
    // The extra rectangle lands at ((8 + 12) / 2, (8 + 4) / 2) = (10, 6) of level 1, tile (8, 4),
    // and shows the second source's pixels of the extra rectangle at level 1.
    for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 28; ++x) {
            const int lx = x + 2, ly = y + 2;
            const bool inside = lx >= 10 && lx < 18 && ly >= 6 && ly < 12;
            // The offsets are halved along with the coordinates, to 6 and 2 at level 1. The box
            // corner (10, 6) therefore reads second-source pixel (2 * 4, 2 * 4) = (8, 8), the
            // corner of the extra rectangle.
            const int want = inside ? second.row(2 * (ly - 2))[2 * (lx - 6)] : 0;
            ASSERT_EQ(tile.row(y)[x], want) << x << "," << y;
        }
}

TEST(TileImageHelpers, AffineMeshWarpMatchesOpenCV)
{
    B3RetouchWorkspace workspace(0);
    const int sw = 160, sh = 120;
    ZGeneralPixelMap photo(sw, sh, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
            uint8_t* p = photo.row(y) + 4 * x;
            p[0] = uint8_t(128 + 100 * std::sin(x * 0.11 + y * 0.05));
            p[1] = uint8_t(128 + 100 * std::cos(x * 0.07 - y * 0.09));
            p[2] = uint8_t((x + y) * 255 / 280);
            p[3] = 255;
        }
    // Source point = A (target point) for a rotation with scale and shift.
    const double a = 0.9 * std::cos(0.3), b = 0.9 * std::sin(0.3), tx = 30, ty = -5;
    auto to_source = [&](double x, double y) { return std::pair(a * x - b * y + tx, b * x + a * y + ty); };
    // Points are stored as x, y pairs, so vertex k sits at 2 * k and 2 * k + 1. There are 11 by 11
    // of them, which gives 10 by 10 cells of 16 by 12 pixels and covers the 160 by 120 image.
    ZVector target_points(2 * 11 * 11), source_points(2 * 11 * 11);
    std::vector<int32_t> triangles;
    for (int j = 0; j <= 10; ++j)
        for (int i = 0; i <= 10; ++i) {
            // A grid row has 11 points, so k + 11 is the vertex below and k + 12 the one
            // diagonally across. Each cell is split along that diagonal into two triangles; the
            // first cell gives 0, 1, 12 and 0, 12, 11.
            const int k = j * 11 + i;
            const double x = i * 16.0, y = j * 12.0;
            target_points[2 * k] = x;
            target_points[2 * k + 1] = y;
            const auto [sx, sy] = to_source(x, y);
            source_points[2 * k] = sx;
            source_points[2 * k + 1] = sy;
            if (i < 10 && j < 10)
                for (const int t : {k, k + 1, k + 12, k, k + 12, k + 11})
                    triangles.push_back(t);
        }
    const ZIntVector tri(triangles);
    const ZIntPoint origin(37, 23);
    const ZIntRect rect(40, 25, 111, 94);  // odd sizes, level coordinates
    ZGeneralPixelMap tile(80, 80, ZGeneralPixelMap::BGRA8);
    tile.clear();
    TileResampleRequest request;
    request.source_points = &source_points;
    request.target_points = &target_points;
    request.triangles = &tri;
    request.warp = true;
    // With the plain copy off, the pixels compared below come from the mesh warp alone.
    request.copy = false;
    resample_into_tile(workspace, photo, tile, rect, origin, request);

    // The mesh maps pixel centres, so pixel x is sampled at x + 0.5, while OpenCV puts centres at
    // whole numbers. Adding 0.5 before the transform and taking 0.5 off afterwards changes only
    // the constant terms. Without it the two images would differ by a subpixel shift.
    const double t0x = a * 0.5 - b * 0.5 + tx - 0.5, t0y = b * 0.5 + a * 0.5 + ty - 0.5;
    const cv::Mat m = (cv::Mat_<double>(2, 3) << a, -b, t0x, b, a, t0y);
    cv::Mat theirs;
    // The matrix already maps target to source. WARP_INVERSE_MAP tells OpenCV to use it as it is;
    // otherwise it would be inverted first.
    cv::warpAffine(mat_of(photo), theirs, m, cv::Size(160, 120), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
    int compared = 0, worst = 0;
    for (int y = 0; y < tile.height; ++y)
        for (int x = 0; x < tile.width; ++x) {
            const int lx = x + origin.x, ly = y + origin.y;
            const bool inside = lx >= rect.left && lx < rect.right && ly >= rect.top && ly < rect.bottom;
            if (!inside) {
                ASSERT_EQ(tile.row(y)[4 * x], 0) << "outside the box " << x << "," << y;
                continue;
            }
            const auto [sx, sy] = to_source(lx + 0.5, ly + 0.5);
            // Samples within two pixels of the photo's border, or beyond it, are left out, because
            // there the result depends on how each side treats missing neighbours.
            if (sx < 2 || sy < 2 || sx > sw - 2 || sy > sh - 2 || lx > 158 || ly > 118)
                continue;
            ++compared;
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(tile.row(y)[4 * x + c]) - int(theirs.at<cv::Vec4b>(ly, lx)[c])));
        }
    // The box has 71 * 69 = 4899 pixels. This lower bound keeps the border skip from quietly
    // emptying the comparison.
    EXPECT_GT(compared, 3000);
    EXPECT_LE(worst, 2);
}

TEST(TileImageHelpers, HsvValueIsTheLargestChannelAndTheRoundTripReturns)
{
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide);
        ZGeneralPixelMap colour8(37, 23, ZGeneralPixelMap::BGRA8);
        fill_random(colour8, 31);
        const ZGeneralPixelMap colour = wide ? widened(colour8) : colour8;
        const ZIntPoint origin(100, 50);
        // Minus the origin the rectangle covers columns 1 to 34 and rows 2 to 22, which are the
        // bounds of the loops below.
        const ZIntRect rect(101, 52, 135, 73);
        // The 16-bit case keeps its HSV in a BGRX8 map, with the value in the second word; the
        // 8-bit case uses BGRA8 with the value in byte 2.
        ZGeneralPixelMap hsv(37, 23, wide ? ZGeneralPixelMap::BGRX8 : ZGeneralPixelMap::BGRA8);
        hsv.clear();
        convert_to_hsv(colour, hsv, false, rect, origin);
        ZGeneralPixelMap value(37, 23, wide ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8);
        value.clear();
        extract_value(colour, value, false, rect, origin);
        ZGeneralPixelMap back(37, 23, colour.type);
        back.clear();
        convert_hsv_to_rgb(hsv, back, false, rect, origin);
        // OpenCV's value channel is the largest channel too.
        cv::Mat bgr, cv_hsv;
        // OpenCV gets the 8-bit colours in both rounds, which is why the largest 16-bit channel is
        // divided by 257 before it is compared with OpenCV's value.
        cv::cvtColor(mat_of(colour8), bgr, cv::COLOR_BGRA2BGR);
        cv::cvtColor(bgr, cv_hsv, cv::COLOR_BGR2HSV);
        int worst = 0;
        for (int y = 2; y < 23; ++y)
            for (int x = 1; x < 35; ++x) {
                // The cast is needed only because byte_at and word_at take a non-const map;
                // nothing is written through it.
                ZGeneralPixelMap& c = const_cast<ZGeneralPixelMap&>(colour);
                int largest = 0, v_hsv, v_map;
                for (int k = 0; k < 3; ++k)
                    largest = std::max(largest, wide ? int(word_at(c, x, y, k)) : int(byte_at(c, x, y, k)));
                if (wide) {
                    v_hsv = word_at(hsv, x, y, 1);
                    v_map = reinterpret_cast<uint16_t*>(value.row(y))[x];
                } else {
                    v_hsv = byte_at(hsv, x, y, 2);
                    v_map = value.row(y)[x];
                }
                ASSERT_EQ(v_hsv, largest);
                ASSERT_EQ(v_map, largest);
                ASSERT_EQ(int(cv_hsv.at<cv::Vec3b>(y, x)[2]), wide ? largest / 257 : largest);
                // Back to colour within the conversion's rounding: hue in 252 steps and an
                // 8-bit saturation give up to about value / 42 and value / 255 per channel.
                for (int k = 0; k < 3; ++k) {
                    const int got = wide ? word_at(back, x, y, k) / 257 : byte_at(back, x, y, k);
                    const int want = wide ? word_at(c, x, y, k) / 257 : byte_at(c, x, y, k);
                    worst = std::max(worst, std::abs(got - want));
                }
            }
        // At the full value of 255 the two rounding errors come to about 255 / 42 + 255 / 255,
        // roughly 7, so 8 leaves a small margin.
        EXPECT_LE(worst, 8);
        // Outside the rectangle nothing was written.
        EXPECT_EQ(byte_at(hsv, 0, 0, 2), 0);
        // Column 36 is past the rectangle's last column, 34, although row 22 is still inside it.
        EXPECT_EQ(byte_at(hsv, 36, 22, 2), 0);
    }
}

TEST(TileImageHelpers, BlendBackMixesOutputAndSourceThroughTheMask)
{
    ZGeneralPixelMap output8(13, 9, ZGeneralPixelMap::BGRA8), source8(13, 9, ZGeneralPixelMap::BGRA8),
        mask8(13, 9, ZGeneralPixelMap::Alpha8);
    fill_random(output8, 41);
    fill_random(source8, 42);
    fill_random(mask8, 43);
    // The wide twin and the snapshot below must be made before the first blend, because blend_back
    // overwrites its output map in place.
    ZGeneralPixelMap wide_out = widened(output8);
    const ZGeneralPixelMap wide_source = widened(source8), wide_mask = widened(mask8);
    const ZGeneralPixelMap before(output8);
    const ZIntPoint origin(4, 4);
    const ZIntRect rect(5, 6, 16, 13);
    blend_back(output8, mask8, source8, rect, origin);
    blend_back(wide_out, wide_mask, wide_source, rect, origin);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x)
            for (int c = 0; c < 4; ++c) {
                // The rectangle minus the origin is (1, 2)-(12, 9), which reaches the map's last
                // row. The condition c < 3 expects alpha to keep its old value even inside the
                // rectangle.
                const bool inside = x >= 1 && x < 12 && y >= 2 && y < 9 && c < 3;
                const int m = mask8.row(y)[x];
                const int o = before.row(y)[4 * x + c], s = source8.row(y)[4 * x + c];
                // The mask weights the output: 255 keeps it and 0 brings back the source. With
                // output 200, source 100 and mask 128 this is (25600 + 12700) / 255 = 150, rounded
                // down.
                const int want = inside ? (o * m + s * (255 - m)) / 255 : o;
                ASSERT_EQ(output8.row(y)[4 * x + c], want);
            }
    EXPECT_LE(worst_against_wide(output8, wide_out), 1);
    // A mask of 0 everywhere restores the source.
    ZGeneralPixelMap zero(13, 9, ZGeneralPixelMap::Alpha8);
    zero.clear();
    ZGeneralPixelMap out(before);
    blend_back(out, zero, source8, ZIntRect(0, 0, 13, 9), ZIntPoint(0, 0));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(out.row(y)[4 * x + c], source8.row(y)[4 * x + c]);
    // Other types are refused with a report.
    ReportCapture capture;
    ZGeneralPixelMap grey(13, 9, ZGeneralPixelMap::Alpha8);
    blend_back(grey, zero, grey, ZIntRect(0, 0, 13, 9), ZIntPoint(0, 0));
    // Comparing the whole list also requires that the message was reported exactly once.
    EXPECT_EQ(capture.messages, std::vector<std::string>({"Unsupported image type"}));
}

TEST(TileImageHelpers, PaintMaskColourWeights)
{
    // The expected weights fit mask * 256 * opacity, with the mask doubled and capped at 256 when
    // first is set. A mask of 64 then gives 128 * 256 = 32768, and 128 already gives full weight.
    // Without first, 255 gives 65280, just short of 65536, so a trace of the source remains.
    const struct {
        bool first;
        int mask;
        double opacity;
        int weight;  // w of the formula
    } cases[] = {
        {true, 128, 1.0, 65536}, {true, 255, 1.0, 65536}, {true, 64, 1.0, 32768},
        {false, 255, 1.0, 65280}, {false, 0, 1.0, 0},    {false, 200, 0.5, 25600},
        {true, 100, 0.25, 12800},
    };
    const MaskPaintColour colour{0.9, 0.2, 0.55, 0};
    // For red, 229.5 - 0.5 gives 229; for green, 51 - 0.5 rounds up to 51; for blue, 140.25 - 0.5
    // rounds up to 140.
    const int cr = 229, cg = 51, cb = 140;  // ceil(255 v - 0.5)
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.mask << " " << c.opacity);
        ZGeneralPixelMap source(3, 1, ZGeneralPixelMap::BGRA8), target(3, 1, ZGeneralPixelMap::BGRA8),
            mask(3, 1, ZGeneralPixelMap::Alpha8);
        fill_random(source, 7);
        mask.fill(c.mask);
        target.clear();
        MaskPaintColour col = colour;
        col.opacity = c.opacity;
        paint_mask_colour(source, target, mask, col, c.first, ZIntPoint(0, 0), ZIntRect(0, 0, 3, 1));
        // The paint colour is given as red, green, blue, but the pixels are stored blue first, so
        // the order is reversed here.
        const int want_colour[3] = {cb, cg, cr};
        for (int x = 0; x < 3; ++x)
            for (int k = 0; k < 3; ++k) {
                const int64_t s = source.row(0)[4 * x + k];
                // The weight is a 16-bit fraction with 65536 as one, and the shift rounds down. At
                // weight 32768, colour 229 over source 100 gives 164. The old pixel comes from the
                // source map, not from the cleared target.
                ASSERT_EQ(target.row(0)[4 * x + k], (want_colour[k] * int64_t(c.weight) + s * (65536 - c.weight)) >> 16);
            }
        // The 16-bit target with an 8-bit and with a 16-bit mask agrees within 1 after / 257.
        for (const bool wide_mask : {false, true}) {
            const ZGeneralPixelMap wide_source = widened(source);
            ZGeneralPixelMap wide_target(3, 1, ZGeneralPixelMap::BGRA16);
            wide_target.clear();
            // The mask's depth is varied on its own here, so a 16-bit target has to accept either
            // mask type and scale it to the same weight.
            paint_mask_colour(wide_source, wide_target, wide_mask ? widened(mask) : mask, col, c.first, ZIntPoint(0, 0),
                              ZIntRect(0, 0, 3, 1));
            EXPECT_LE(worst_against_wide(target, wide_target), 1);
        }
    }
}
