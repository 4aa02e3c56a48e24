// Quarter turns, orientation codes, flips, block moves and canvas enlargement against
// OpenCV's flip, rotate and copyMakeBorder and against references written here.

#include <gtest/gtest.h>

#include <vector>

#include <opencv2/core.hpp>

#include "PixelMapOracleSupport.h"
#include "PixelMapTestSupport.h"
#include "Utility/Colour/ZFloatColour.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

using pixel_map_test::fill_random;
using pixel_map_test::pixel;
using pixel_map_test::same_pixels;
using pixel_oracle::as_mat;
using pixel_oracle::from_mat;
using pixel_oracle::grey8;
using pixel_oracle::grey16;
using pixel_oracle::bgra8;
using pixel_oracle::bgra16;

namespace {

bool equals_mat(const ZGeneralPixelMap& map, const cv::Mat& mat)
{
    return map.width == mat.cols && map.height == mat.rows && pixel_oracle::max_difference(map, mat) == 0;
}

}  // namespace

TEST(ZGeneralPixelMapOrientation, QuarterTurnsMatchOpenCVRotate)
{
    // Stored coordinates: turn 1 sends (x, y) to (y, W - 1 - x), which on the stored rows
    // is OpenCV's counter-clockwise quarter turn.
    const struct {
        int turn;
        int code;
    } cases[] = {{1, cv::ROTATE_90_COUNTERCLOCKWISE}, {2, cv::ROTATE_180}, {3, cv::ROTATE_90_CLOCKWISE}};
    for (const int type : {grey8, grey16, bgra8, bgra16}) {
        for (const auto& c : cases) {
            pixel_oracle::Guarded g(7, 4, type, 11u + c.turn);
            cv::Mat expected;
            cv::rotate(as_mat(g.view), expected, c.code);
            g.view.rotate(c.turn);
            EXPECT_TRUE(equals_mat(g.view, expected)) << "type " << type << " turn " << c.turn;
            EXPECT_TRUE(g.view.owns_data);
            EXPECT_EQ(g.view.stride, g.view.width * g.view.bytes_per_pixel);
            // The parent of the former view is untouched.
            EXPECT_TRUE(same_pixels(g.parent, g.before));
        }
    }
}

TEST(ZGeneralPixelMapOrientation, QuarterTurnsMoveWidePixelsWhole)
{
    // 32-byte pixels (no OpenCV depth) whose every byte holds the pixel's index.
    ZGeneralPixelMap map(3, 2, ZGeneralPixelMap::BGRA64);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            std::memset(pixel(map, x, y), 3 * y + x, 32);
    map.rotate(1);
    ASSERT_EQ(map.width, 2);
    ASSERT_EQ(map.height, 3);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(std::vector<uint8_t>(pixel(map, y, 2 - x), pixel(map, y, 2 - x) + 32),
                      std::vector<uint8_t>(32, uint8_t(3 * y + x)));
    // Values other than 1, 2 and 3 do nothing.
    const ZGeneralPixelMap before(map);
    map.rotate(4);
    map.rotate(0);
    EXPECT_TRUE(same_pixels(map, before));
}

TEST(ZGeneralPixelMapOrientation, OrientationCodesTurnThePictureUpright)
{
    // Display rows are the stored rows reversed; each code's correction in display terms,
    // done by OpenCV on the display picture, must match the stored result.
    ZGeneralPixelMap source(5, 3, bgra8);
    fill_random(source, 3);
    cv::Mat display;
    cv::flip(as_mat(source), display, 0);
    auto display_corrected = [&](int code) {
        cv::Mat out;
        switch (code) {
        case 2: cv::flip(display, out, 1); break;
        case 3: cv::rotate(display, out, cv::ROTATE_180); break;
        case 4: cv::flip(display, out, 0); break;
        case 5: cv::transpose(display, out); break;
        case 6: cv::rotate(display, out, cv::ROTATE_90_CLOCKWISE); break;
        case 7: cv::transpose(display, out); cv::rotate(out, out, cv::ROTATE_180); break;
        case 8: cv::rotate(display, out, cv::ROTATE_90_COUNTERCLOCKWISE); break;
        default: out = display.clone(); break;
        }
        return out;
    };
    for (const int code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 65538}) {
        ZGeneralPixelMap map(source);
        map.apply_orientation(code);
        cv::Mat stored;
        cv::flip(display_corrected(code & 0xFFFF), stored, 0);
        EXPECT_TRUE(equals_mat(map, stored)) << "code " << code;
    }
}

TEST(ZGeneralPixelMapOrientation, WorkedTurnsOfASmallMap)
{
    // 3 x 2 map: code 6 moves stored (0, 0) to (0, 2) and (2, 1) to (1, 0); code 8 moves
    // (0, 0) to (1, 0) and (2, 1) to (0, 2).
    ZGeneralPixelMap map(3, 2, grey8);
    for (int i = 0; i < 6; ++i)
        map.data[i] = uint8_t(i + 1);  // (0, 0) = 1, (2, 1) = 6
    ZGeneralPixelMap six(map), eight(map);
    six.apply_orientation(6);
    eight.apply_orientation(8);
    ASSERT_EQ(six.width, 2);
    ASSERT_EQ(six.height, 3);
    EXPECT_EQ(*pixel(six, 0, 2), 1);
    EXPECT_EQ(*pixel(six, 1, 0), 6);
    EXPECT_EQ(*pixel(eight, 1, 0), 1);
    EXPECT_EQ(*pixel(eight, 0, 2), 6);
}

TEST(ZGeneralPixelMapOrientation, FlipsMatchOpenCVAndStayInsideViews)
{
    for (const int type : {grey8, grey16, bgra8, bgra16}) {
        pixel_oracle::Guarded g(6, 5, type, 21);
        cv::Mat expected;
        cv::flip(as_mat(g.view), expected, 0);
        g.view.flip_vertical();
        EXPECT_TRUE(equals_mat(g.view, expected));
        EXPECT_TRUE(g.guard_intact());
    }
    pixel_oracle::Guarded g(7, 3, bgra8, 22);
    cv::Mat expected;
    cv::flip(as_mat(g.view), expected, 1);
    g.view.mirror_horizontal();
    EXPECT_TRUE(equals_mat(g.view, expected));
    EXPECT_TRUE(g.guard_intact());
    // Mirroring only handles BGRA8.
    ZGeneralPixelMap grey(4, 2, grey8);
    fill_random(grey, 5);
    const ZGeneralPixelMap before(grey);
    grey.mirror_horizontal();
    EXPECT_TRUE(same_pixels(grey, before));
}

TEST(ZGeneralPixelMapOrientation, MoveRegionEqualsACopyThroughATemporary)
{
    ZGeneralPixelMap row(5, 1, grey8);
    for (int i = 0; i < 5; ++i)
        row.data[i] = uint8_t(i + 1);
    row.move_region(ZIntRect(0, 0, 4, 1), ZIntPoint(1, 0));
    EXPECT_EQ(std::vector<uint8_t>(row.data, row.data + 5), std::vector<uint8_t>({1, 1, 2, 3, 4}));

    // Random blocks and targets, overlapping or reaching outside the map: the reference
    // copies the clipped block through a temporary map, and the guard band stays intact.
    std::mt19937 random(8);
    for (int trial = 0; trial < 200; ++trial) {
        pixel_oracle::Guarded g(9, 7, trial % 2 ? bgra16 : grey8, 100u + trial);
        const int l = int(random() % 13) - 2, t = int(random() % 11) - 2;
        const ZIntRect rect(l, t, l + int(random() % 8), t + int(random() % 7));
        const ZIntPoint to(int(random() % 13) - 3, int(random() % 11) - 3);
        ZGeneralPixelMap expected(g.view);
        ZIntRect r = rect;
        ZIntPoint p = to;
        if (expected.clip_region(expected, r, p, 1, 1)) {
            const ZGeneralPixelMap block(expected, r);
            expected.copy_pixels(block, p);
        }
        g.view.move_region(rect, to);
        EXPECT_TRUE(same_pixels(ZGeneralPixelMap(g.view), expected)) << "trial " << trial;
        EXPECT_TRUE(g.guard_intact()) << "trial " << trial;
    }
}

TEST(ZGeneralPixelMapOrientation, ExpandCanvasMatchesCopyMakeBorder)
{
    ZGeneralPixelMap map(4, 3, bgra8);
    fill_random(map, 31);
    cv::Mat expected;
    cv::copyMakeBorder(as_mat(map), expected, 2, 2, 2, 2, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 255));
    ZGeneralPixelMap grown(map);
    grown.expand_canvas(2);
    EXPECT_TRUE(equals_mat(grown, expected));

    // 16-bit with a colour; B, G, R, A order of the samples.
    ZGeneralPixelMap deep(3, 2, bgra16);
    fill_random(deep, 32);
    const ZGeneralPixelMap copy = deep.make_expanded_copy(1, 3, ZFloatColour(1, 0.5, 0, 1));
    cv::copyMakeBorder(as_mat(deep), expected, 3, 3, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0, 32767, 65535, 65535));
    EXPECT_TRUE(equals_mat(copy, expected));
    EXPECT_EQ(deep.width, 3);  // the copy leaves the map alone

    // (0, 0) and (-1, 0) do nothing; (-1, 2) narrows by 2 columns and adds 2 rows each end.
    for (const ZIntPoint d : {ZIntPoint(0, 0), ZIntPoint(-1, 0)}) {
        ZGeneralPixelMap same(map);
        same.expand_canvas(d.x, d.y);
        EXPECT_TRUE(same_pixels(same, map));
    }
    ZGeneralPixelMap narrowed(map);
    narrowed.expand_canvas(-1, 2);
    cv::copyMakeBorder(as_mat(map).colRange(1, 3), expected, 2, 2, 0, 0, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 255));
    EXPECT_TRUE(equals_mat(narrowed, expected));
}
