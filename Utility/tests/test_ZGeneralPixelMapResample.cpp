// Scaled copies of pixel maps: the nearest-pixel copy against the rule written out here,
// reductions against a pyramid built by the test (and pure halvings against OpenCV's
// area resize), enlargements against OpenCV's bilinear resize.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "PixelMapTestSupport.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZMeshWarp.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

using pixel_map_test::fill_random;
using pixel_map_test::pixel;
using pixel_map_test::same_pixels;
using pixel_map_test::sample16;
using pixel_map_test::set_sample16;

namespace {

// The nearest-pixel copy of a source of the same type, written from its definition:
// each destination pixel takes the source pixel under its centre.
ZGeneralPixelMap nearest_reference(const ZGeneralPixelMap& source, int width, int height)
{
    // The result has the source's type, so this reference covers same-type copies only;
    // conversions between depths are checked with written-out values instead.
    ZGeneralPixelMap out(width, height, source.type);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // No clamp is needed: the last column gives source.width - 0.5 * source.width / width,
            // which stays below source.width. From 4 columns to 2, the centres fall on 1.0 and
            // 3.0, so columns 1 and 3 are read. A centre exactly on a pixel border takes the pixel
            // to its right.
            const int sx = static_cast<int>(std::floor((x + 0.5) * source.width / width));
            const int sy = static_cast<int>(std::floor((y + 0.5) * source.height / height));
            // Whole pixels are copied by their byte size, so one loop serves 8-bit and 16-bit
            // types alike.
            std::memcpy(pixel(out, x, y), pixel(source, sx, sy), static_cast<size_t>(source.bytes_per_pixel));
        }
    return out;
}

// A grey map's pixels as an OpenCV matrix (same row order).
cv::Mat as_mat(const ZGeneralPixelMap& map)
{
    // Each byte of a pixel becomes one 8-bit channel, so BGRA8 maps work here too, as four
    // channels. A 16-bit map would have its samples split into separate bytes, and OpenCV would
    // then average the halves independently; the callers pass 8-bit maps only.
    cv::Mat mat(map.height, map.width, CV_8UC(map.bytes_per_pixel));
    // Rows are copied one by one because the two sides may space their rows differently. The
    // matrix ends up with its own copy of the pixels.
    for (int y = 0; y < map.height; ++y)
        std::memcpy(mat.ptr(y), map.row(y), static_cast<size_t>(map.width) * map.bytes_per_pixel);
    return mat;
}

// Largest difference between a map's samples and a matrix of the same layout.
int max_difference(const ZGeneralPixelMap& map, const cv::Mat& mat)
{
    // The matrix must be at least as large as the map, as the loops follow the map's size and
    // nothing checks the matrix. The callers resize the matrix to the map's width and height
    // first.
    int worst = 0;
    for (int y = 0; y < map.height; ++y)
        for (int i = 0; i < map.width * map.bytes_per_pixel; ++i)
            worst = std::max(worst, std::abs(int(map.row(y)[i]) - int(mat.ptr(y)[i])));
    return worst;
}

// A smooth picture: bilinear sampling of it is meaningful.
void fill_smooth(ZGeneralPixelMap& map)
{
    // The values stay within 28 to 228, so the cast to a byte cannot wrap. The 0.7 * c phase gives
    // each channel its own pattern, which lets a mix-up of channels show.
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x)
            for (int c = 0; c < map.bytes_per_pixel; ++c)
                pixel(map, x, y)[c] = uint8_t(128 + 100 * std::sin(0.31 * x + 0.7 * c) * std::cos(0.23 * y));
}

}  // namespace

TEST(ZGeneralPixelMapResample, NearestReadsTheSourcePixelUnderEachCentre)
{
    // A 4-wide row of 8-bit grey 10, 20, 30, 40.
    ZGeneralPixelMap source(4, 1, ZGeneralPixelMap::Alpha8);
    // Halving the row puts the centres on 1.0 and 3.0, giving 20 and 40. Doubling it puts them on
    // 0.25, 0.75, 1.25 and so on, so each source pixel appears twice.
    for (int x = 0; x < 4; ++x)
        source.row(0)[x] = uint8_t(10 * (x + 1));
    ZGeneralPixelMap narrow(2, 1, ZGeneralPixelMap::Alpha8);
    resample_nearest(narrow, source);
    EXPECT_EQ(std::vector<int>({narrow.row(0)[0], narrow.row(0)[1]}), std::vector<int>({20, 40}));
    ZGeneralPixelMap wide(8, 1, ZGeneralPixelMap::Alpha8);
    resample_nearest(wide, source);
    EXPECT_EQ(std::vector<uint8_t>(wide.row(0), wide.row(0) + 8), std::vector<uint8_t>({10, 10, 20, 20, 30, 30, 40, 40}));

    struct Case
    {
        int source_width, source_height, width, height, type;
    };
    // The sizes mix the directions: 37 x 23 to 11 x 29 shrinks one axis and grows the other, 64 x
    // 64 must come out as a plain copy, and the single pixel has to fill the whole destination.
    const Case cases[] = {
        {37, 23, 11, 29, ZGeneralPixelMap::Alpha8},  {5, 9, 17, 4, ZGeneralPixelMap::BGRA8},
        {64, 64, 64, 64, ZGeneralPixelMap::BGRA16}, {13, 7, 3, 3, ZGeneralPixelMap::Alpha16},
        {1, 1, 6, 5, ZGeneralPixelMap::BGRA8},
    };
    for (const Case& c : cases) {
        ZGeneralPixelMap s(c.source_width, c.source_height, c.type);
        fill_random(s, 7);
        ZGeneralPixelMap d(c.width, c.height, c.type);
        resample_nearest(d, s);
        EXPECT_TRUE(same_pixels(d, nearest_reference(s, c.width, c.height)))
            << c.source_width << "x" << c.source_height << " -> " << c.width << "x" << c.height;
    }
}

TEST(ZGeneralPixelMapResample, NearestConvertsBetweenDepthsAndLeavesOtherPairsAlone)
{
    ZGeneralPixelMap wide(1, 1, ZGeneralPixelMap::BGRA16);
    // The expected bytes follow from dividing by 257 and dropping the fraction, not from taking
    // the high byte. 0x0101 is 257 and gives 1, while 0x0100 is 256 and gives 0, although its high
    // byte is 1. 0x80FF gives 128.49, cut to 128.
    const uint16_t samples[4] = {0xFFFF, 0x80FF, 0x0101, 0x0100};
    for (int c = 0; c < 4; ++c)
        set_sample16(wide, 0, 0, c, samples[c]);
    ZGeneralPixelMap narrow(2, 1, ZGeneralPixelMap::BGRA8);
    resample_nearest(narrow, wide);
    EXPECT_EQ(std::vector<uint8_t>(narrow.row(0), narrow.row(0) + 8),
              std::vector<uint8_t>({255, 128, 1, 0, 255, 128, 1, 0}));

    ZGeneralPixelMap grey(1, 1, ZGeneralPixelMap::Alpha8);
    // Widening repeats the byte, which equals multiplying by 257: 0xAB becomes 0xABAB, and 0xFF
    // would reach the full 0xFFFF.
    grey.row(0)[0] = 0xAB;
    ZGeneralPixelMap grey16(1, 2, ZGeneralPixelMap::Alpha16);
    resample_nearest(grey16, grey);
    EXPECT_EQ(sample16(grey16, 0, 0, 0), 0xABAB);
    EXPECT_EQ(sample16(grey16, 0, 1, 0), 0xABAB);

    // Colour into grey is not a pair the copy converts; neither is an empty source.
    ZGeneralPixelMap colour(3, 3, ZGeneralPixelMap::BGRA8);
    fill_random(colour, 3);
    ZGeneralPixelMap untouched(3, 3, ZGeneralPixelMap::Alpha8);
    fill_random(untouched, 4);
    const ZGeneralPixelMap before(untouched);
    resample_nearest(untouched, colour);
    resample_nearest(untouched, ZGeneralPixelMap());
    EXPECT_TRUE(same_pixels(untouched, before));
}

// The level is floor(log2(source height / map height)), limited to the last level the pyramid has,
// and the map is then a nearest-pixel copy of that level. The width plays no part in the choice.
TEST(ZGeneralPixelMapResample, ReductionCopiesThePyramidLevelOfTheHeightRatio)
{
    struct Case
    {
        int source_width, source_height, width, height, type, level;
    };
    // Level sizes round up when halved: 97 rows go to 49, 25 and 13. In the 50 x 60 to 200 x 15
    // case the height ratio is 4, so level 2 is used even though the width grows fourfold.
    const Case cases[] = {
        {1000, 1000, 300, 300, ZGeneralPixelMap::Alpha8, 1},  // floor(log2(3.33)) = 1: the 500 x 500 level
        {100, 90, 70, 60, ZGeneralPixelMap::BGRA8, 0},        // ratio 1.5: the source itself
        {120, 97, 40, 11, ZGeneralPixelMap::Alpha8, 3},       // ratio 8.8: level 3 (15 x 13)
        {50, 60, 200, 15, ZGeneralPixelMap::BGRA8, 2},        // wider yet shorter: the height decides
        {40, 40, 5, 5, ZGeneralPixelMap::BGRA16, 3},
        {9, 300, 9, 2, ZGeneralPixelMap::Alpha8, 7},          // beyond the last level (9 x 300 has 5): clamped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source_width << "x" << c.source_height << " -> " << c.width << "x"
                                        << c.height);
        ZGeneralPixelMap source(c.source_width, c.source_height, c.type);
        fill_random(source, 11);
        // Kept to show that resampling leaves the source's own pixels alone.
        const ZGeneralPixelMap original(source);
        ZGeneralPixelMap map(c.width, c.height, c.type);
        map.resample_from(source, false);
        // A reduction leaves FLAG_BILINEAR by itself; an enlargement also sets FLAG_BGRX or
        // FLAG_BGRZ.
        EXPECT_EQ(map.flags, ZGeneralPixelMap::FLAG_BILINEAR);
        EXPECT_TRUE(same_pixels(source, original));

        // This pyramid comes from the same class, so the comparison checks the choice of level and
        // the copy from it, not the averaging. The averaging is compared with OpenCV in the
        // halvings test.
        ZPixelMapPyramid pyramid(source, true, false);
        const ZGeneralPixelMap& level = pyramid.inq_level(c.level);
        EXPECT_TRUE(same_pixels(map, nearest_reference(level, c.width, c.height)));

        // Resampling from a ready pyramid must give the same pixels as resampling from the map it
        // was built from.
        ZGeneralPixelMap from_pyramid(c.width, c.height, c.type);
        from_pyramid.resample_from(pyramid);
        EXPECT_TRUE(same_pixels(from_pyramid, map));
    }
}

TEST(ZGeneralPixelMapResample, HalvingsGiveThePyramidLevelsWhichAverageLikeOpenCV)
{
    // Both 64 and 48 divide evenly by 2 and by 4, so the map has exactly the size of level 1 or
    // level 2. The nearest-pixel step then copies one to one, and the result must equal the level
    // byte for byte.
    for (const int factor : {2, 4}) {
        for (const int type : {ZGeneralPixelMap::Alpha8, ZGeneralPixelMap::BGRA8}) {
            SCOPED_TRACE(testing::Message() << "factor " << factor << " type " << type);
            ZGeneralPixelMap source(64, 48, type);
            fill_random(source, 5);
            ZGeneralPixelMap map(64 / factor, 48 / factor, type);
            map.resample_from(source, true);
            ZPixelMapPyramid pyramid(source, true, false);
            EXPECT_TRUE(same_pixels(map, pyramid.inq_level(factor == 2 ? 1 : 2)));
            // The pyramid rounds its box means up, OpenCV to the nearest value.
            cv::Mat area;
            cv::resize(as_mat(source), area, cv::Size(map.width, map.height), 0, 0, cv::INTER_AREA);
            // A box of 0, 0, 0 and 1 has the mean 0.25, which the pyramid rounds up to 1 and
            // OpenCV rounds to 0; hence the allowance of 1.
            EXPECT_LE(max_difference(map, area), 1);
        }
    }
}

TEST(ZGeneralPixelMapResample, EnlargementIsBilinearAndKeepsAlphaUnlessAllChannels)
{
    struct Case
    {
        int source_width, source_height, width, height;
    };
    // The height alone makes these enlargements: 31 x 30 to 31 x 45 keeps its width, and 40 x 10
    // to 25 x 30 even gets narrower, yet both must match the bilinear resize.
    const Case cases[] = {{20, 15, 50, 40}, {31, 30, 31, 45}, {8, 8, 64, 64}, {40, 10, 25, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source_width << "x" << c.source_height << " -> " << c.width << "x"
                                        << c.height);
        ZGeneralPixelMap grey(c.source_width, c.source_height, ZGeneralPixelMap::Alpha8);
        fill_smooth(grey);
        ZGeneralPixelMap map(c.width, c.height, ZGeneralPixelMap::Alpha8);
        map.resample_from(grey, false);
        // The single channel of a grey map is written even though all_channels is false and
        // FLAG_BGRX is set; the comparison below would fail otherwise.
        EXPECT_EQ(map.flags, ZGeneralPixelMap::FLAG_BILINEAR | ZGeneralPixelMap::FLAG_BGRX);
        cv::Mat linear;
        cv::resize(as_mat(grey), linear, cv::Size(c.width, c.height), 0, 0, cv::INTER_LINEAR);
        EXPECT_LE(max_difference(map, linear), 1);

        ZGeneralPixelMap colour(c.source_width, c.source_height, ZGeneralPixelMap::BGRA8);
        fill_smooth(colour);
        cv::resize(as_mat(colour), linear, cv::Size(c.width, c.height), 0, 0, cv::INTER_LINEAR);
        for (const bool all_channels : {false, true}) {
            ZGeneralPixelMap target(c.width, c.height, ZGeneralPixelMap::BGRA8);
            // Alpha starts at a known 77, so the check can tell a channel that was left alone from
            // one that was drawn.
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x)
                    pixel(target, x, y)[3] = 77;
            target.resample_from(colour, all_channels);
            EXPECT_EQ(target.flags, all_channels ? ZGeneralPixelMap::FLAG_BILINEAR | ZGeneralPixelMap::FLAG_BGRZ
                                                 : ZGeneralPixelMap::FLAG_BILINEAR | ZGeneralPixelMap::FLAG_BGRX);
            int worst = 0;
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x)
                    for (int k = 0; k < 4; ++k) {
                        // Channel 3 is alpha. It must still hold 77 unless all channels were asked
                        // for, in which case it follows the bilinear result like the colours.
                        const int expected = k == 3 && !all_channels ? 77 : linear.ptr(y)[4 * x + k];
                        worst = std::max(worst, std::abs(pixel(target, x, y)[k] - expected));
                    }
            EXPECT_LE(worst, 1) << "all channels " << all_channels;
        }
    }
}

// Clips of an enlargement drawn again each hold exactly what the whole enlargement drew
// there (8 and 16 bits, odd ratios, clips at the borders and single pixels); pixels outside
// the clips keep what they had, and each clip's background is laid down before it is drawn.
TEST(ZGeneralPixelMapResample, EnlargementDrawnAgainInClipsEqualsTheWhole)
{
    struct Case
    {
        int source_width, source_height, width, height;
    };
    const Case cases[] = {{49, 42, 97, 83}, {48, 40, 96, 80}, {2, 1, 3, 2}, {1, 3, 1, 5}};
    for (const int type : {ZGeneralPixelMap::BGRA8, ZGeneralPixelMap::BGRA16})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", " << c.source_width << "x" << c.source_height
                                            << " -> " << c.width << "x" << c.height);
            ZGeneralPixelMap source(c.source_width, c.source_height, type);
            fill_random(source, 7);
            ZGeneralPixelMap whole(c.width, c.height, type);
            // With all_channels false the drawing leaves alpha as it finds it, so the alpha in the
            // whole picture comes from this fill. The clips must be laid with the same colour, or
            // the byte comparison fails.
            whole.fill_rect_pixel32(0xff000000u, ZIntRect(0, 0, c.width, c.height));
            whole.resample_from(source, false);

            ZGeneralPixelMap parts(c.width, c.height, type);
            fill_random(parts, 9);
            const ZGeneralPixelMap before(parts);
            // The warp is called directly here, so the flags that resample_from sets for an
            // enlargement without alpha are set by hand.
            parts.flags = ZGeneralPixelMap::FLAG_BILINEAR | ZGeneralPixelMap::FLAG_BGRX;
            // The clips never overlap: the first is the top row, the second the last column below
            // it, and the third starts at height / 2, at least 1 here, and stops before the last
            // column. For 97 x 83 the third is columns 0 to 48, rows 41 to 81. For the 3 x 2 and 1
            // x 5 maps it is empty.
            const std::vector<ZIntRect> clips = {ZIntRect(0, 0, c.width, 1), ZIntRect(c.width - 1, 1, c.width, c.height),
                                                 ZIntRect(0, c.height / 2, std::min(c.width / 2 + 1, c.width - 1), c.height - 1)};
            ZPixelMapPyramid pyramid(source, true, false);
            // Both rectangles span the full source and the full map, so only the clips limit what
            // is drawn and the scale is that of the whole enlargement.
            warp_rect_in_rects(parts, pyramid, ZIntRect(0, 0, c.source_width, c.source_height),
                               ZIntRect(0, 0, c.width, c.height), clips,
                               [&parts](const ZIntRect& clip) { parts.fill_rect_pixel32(0xff000000u, clip); });
            int wrong = 0;
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    bool in_clip = false;
                    // The right and bottom edges are exclusive, so a clip whose edges coincide
                    // contains no pixel.
                    for (const ZIntRect& clip : clips)
                        in_clip = in_clip || (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom);
                    const ZGeneralPixelMap& expected = in_clip ? whole : before;
                    // Differing pixels are counted and checked once at the end, which gives one
                    // failure per case instead of one per pixel.
                    wrong += std::memcmp(pixel(parts, x, y), pixel(expected, x, y),
                                         static_cast<size_t>(parts.bytes_per_pixel)) != 0;
                }
            EXPECT_EQ(wrong, 0);
        }
}

TEST(ZGeneralPixelMapResample, MapsWithoutPixelsChangeNothing)
{
    ZGeneralPixelMap source(10, 10, ZGeneralPixelMap::Alpha8);
    fill_random(source, 1);
    ZGeneralPixelMap empty;
    empty.resample_from(source, false);
    // The map stays without pixels, yet its flags still read FLAG_BILINEAR after the call.
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(empty.flags, ZGeneralPixelMap::FLAG_BILINEAR);

    // A map of height 0 has no ratio to the source: it stays as it was.
    uint8_t block[4] = {1, 2, 3, 4};
    // The map lies over a local array, so a stray write to its first byte would show in block.
    ZGeneralPixelMap flat(4, 0, ZGeneralPixelMap::Alpha8, 4, block, false);
    flat.resample_from(source, false);
    EXPECT_EQ(flat.flags, ZGeneralPixelMap::FLAG_BILINEAR);
    EXPECT_EQ(block[0], 1);

    ZGeneralPixelMap map(5, 5, ZGeneralPixelMap::Alpha8);
    fill_random(map, 2);
    const ZGeneralPixelMap before(map);
    // The roles are swapped here: the source has no pixels, and the map must keep its contents.
    map.resample_from(empty, false);
    EXPECT_TRUE(same_pixels(map, before));
}
