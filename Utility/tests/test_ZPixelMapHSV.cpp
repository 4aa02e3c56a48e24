// HSV conversions: the worked primaries, the diffused conversion and the table-driven
// way back against cv::cvtColor (hue compared round the circle), the raster and pixel
// forms, and the shared table used from several threads.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "PixelMapOracleSupport.h"
#include "PixelMapTestSupport.h"
#include "Utility/Colour/ZPixelMapHSVConverter.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/ImageFiles/ZRasterBuffer.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

using pixel_map_test::fill_random;
using pixel_map_test::pixel;
using pixel_map_test::ReportCapture;
using pixel_map_test::same_pixels;
using pixel_map_test::set_sample16;
using pixel_oracle::bgra8;
using pixel_oracle::bgra16;

namespace {

// Target format for 16-bit sources: hue and saturation take bytes 0 and 1, and the value fills
// bytes 2 and 3, low byte first.
constexpr int bgrx8 = ZGeneralPixelMap::BGRX8;

// OpenCV's hue in degrees (red 0, counter-clockwise through yellow and green) on this
// circle of 252 steps (blue 0, cyan 42, green 84, yellow 126, red 168, magenta 210).
double hue_steps(double degrees)
{
    // A full turn of 360 degrees is 252 steps, hence the factor 0.7. Adding 504, two whole turns,
    // keeps the argument positive, because fmod keeps the sign of its first operand. Magenta at
    // 300 degrees gives -42 + 504 = 462, which wraps to 210.
    return std::fmod((240 - degrees) * 0.7 + 504, 252);
}

double circular_distance(double a, double b)
{
    // Takes the shorter way round, so steps 251 and 1 are 2 apart, not 250. Both hues must lie
    // within one turn, or 252 - d could go negative.
    const double d = std::fabs(a - b);
    return std::min(d, 252 - d);
}

}  // namespace

// Runs each fixed colour through the map form and the single-pixel form, which must agree, then
// checks the two layouts for 16-bit sources and the rounding of a half-saturated pixel.
TEST(ZPixelMapHSV, PrimariesAndGreys)
{
    const struct {
        int b, g, r;
        int hue, saturation, value;
    } cases[] = {
        {0, 0, 255, 168, 255, 255},  {0, 255, 0, 84, 255, 255},  {255, 0, 0, 0, 255, 255},
        {0, 255, 255, 126, 255, 255}, {255, 255, 0, 42, 255, 255}, {255, 0, 255, 210, 255, 255},
        {90, 90, 90, 0, 0, 90},
    };
    for (const auto& c : cases) {
        ZGeneralPixelMap source(1, 1, bgra8), hsv(1, 1, bgra8);
        *reinterpret_cast<uint32_t*>(source.data) = uint32_t(c.b | c.g << 8 | c.r << 16 | 0xFF000000u);
        // Byte 3 must still be 0xAB afterwards: the conversion writes hue, saturation and value,
        // and neither clears the fourth byte nor copies the source's.
        hsv.fill_pixel(0xAB000000u);
        source.convert_to_hsv8(hsv, ZIntRect(0, 0, 1, 1), ZIntPoint(0, 0));
        EXPECT_EQ(std::vector<int>({hsv.data[0], hsv.data[1], hsv.data[2], hsv.data[3]}),
                  std::vector<int>({c.hue, c.saturation, c.value, 0xAB}));
        int h, s, v;
        // The pixel form takes its first primary (blue here) as its third argument.
        ZPixelMapHSVConverter::rgb_to_hsv_pixel(c.r, c.g, c.b, h, s, v);
        // The remainder accepts a hue of 252 as 0, since both name the same point on the circle.
        EXPECT_EQ(std::vector<int>({h % 252, s, v}), std::vector<int>({c.hue, c.saturation, c.value}));
    }
    // 16-bit red: value 0xFFFF in bytes 2-3, or its high byte.
    ZGeneralPixelMap deep(1, 1, bgra16), wide(1, 1, bgrx8), narrow(1, 1, bgra8);
    deep.fill_pixel(0xFFFF0000u);
    deep.convert_to_hsv16(wide, ZIntRect(0, 0, 1, 1), ZIntPoint(0, 0));
    deep.convert_to_hsv8_from16(narrow, ZIntRect(0, 0, 1, 1), ZIntPoint(0, 0));
    EXPECT_EQ(std::vector<int>({wide.data[0], wide.data[2], wide.data[3]}), std::vector<int>({168, 255, 255}));
    EXPECT_EQ(std::vector<int>({narrow.data[0], narrow.data[2]}), std::vector<int>({168, 255}));
    // The first pixel takes the truncated saturation: 127.5 steps gives 127.
    ZGeneralPixelMap half(1, 1, bgra8), out(1, 1, bgra8);
    half.fill_pixel(0xFF80FF80u);  // G 255, B = R = 128: saturation 127 / 255 x 256
    half.convert_to_hsv8(out, ZIntRect(0, 0, 1, 1), ZIntPoint(0, 0));
    EXPECT_EQ(out.data[1], (127 * 256) / 255);
}

// Compares random pixels with OpenCV's floating-point result. Diffusion may push hue and
// saturation to the step above or below, so those get a tolerance of one step, while the value has
// to match exactly.
TEST(ZPixelMapHSV, DiffusedConversionStaysWithinAStepOfOpenCV)
{
    for (const int type : {bgra8, bgra16}) {
        ZGeneralPixelMap source(40, 30, type);
        fill_random(source, 5);
        // The destination sits inside guard memory, so a write outside its 40 by 30 pixels shows
        // up in guard_intact().
        pixel_oracle::Guarded g(40, 30, type == bgra16 ? bgrx8 : bgra8, 6);
        ZPixelMapHSVConverter::rgb_to_hsv(source, g.view, ZIntRect(0, 0, 40, 30), ZIntPoint(0, 0));
        EXPECT_TRUE(g.guard_intact());
        cv::Mat bgr, hsv;
        cv::cvtColor(pixel_oracle::as_mat(source), bgr, cv::COLOR_BGRA2BGR);
        // Scaled to 0..1 because OpenCV's float conversion expects that range; it then gives hue
        // in degrees up to 360 and saturation and value in 0..1, without the rounding of its 8-bit
        // form.
        bgr.convertTo(bgr, CV_32F, type == bgra16 ? 1 / 65535.0 : 1 / 255.0);
        cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const cv::Vec3f e = hsv.at<cv::Vec3f>(y, x);
                const uint8_t* p = pixel(g.view, x, y);
                // A grey has no defined hue, so hue is compared only where there is some
                // saturation.
                if (e[1] > 1e-6) {
                    EXPECT_LE(circular_distance(p[0], hue_steps(e[0])), 1.0 + 1e-3) << x << "," << y;
                }
                // Saturation is scaled by 256 and capped: 0.5 gives 128, while 1.0 would give 256
                // and is held at 255 to fit the byte.
                EXPECT_LE(std::fabs(p[1] - std::min(e[1] * 256.0, 255.0)), 1.0 + 1e-3);
                // For 16-bit sources the value is put together from its low byte 2 and high byte
                // 3.
                const long value = type == bgra8 ? p[2] : p[2] | p[3] << 8;
                EXPECT_EQ(value, std::lround(e[2] * (type == bgra8 ? 255 : 65535)));
            }
    }
    // A rectangle reaching outside both maps is clipped to them.
    pixel_oracle::Guarded s(5, 5, bgra8, 7), d(4, 4, bgra8, 8);
    // The rectangle starts three columns left of the 5 by 5 source and runs past its right and
    // bottom edges, and the target point lies two rows above the destination. Only the guards are
    // checked here, not the converted pixels.
    s.view.convert_to_hsv8(d.view, ZIntRect(-3, 2, 9, 9), ZIntPoint(1, -2));
    EXPECT_TRUE(s.guard_intact() && d.guard_intact());
}

// Checks the table-driven way back against OpenCV, then the edge cases of zero saturation and hue
// 252, and last that concurrent calls give the same pixels as a single one.
TEST(ZPixelMapHSV, BackToColourMatchesOpenCV)
{
    ZGeneralPixelMap hsv(32, 24, bgra8);
    fill_random(hsv, 9);
    // Brings the random hue bytes onto the 252-step circle, so 255 becomes 3.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            pixel(hsv, x, y)[0] %= 252;
    ZGeneralPixelMap colour(32, 24, bgra8);
    colour.fill_pixel(0x5A000000u);
    ZPixelMapHSVConverter::hsv_to_rgb(hsv, colour, ZIntRect(0, 0, 32, 24), ZIntPoint(0, 0));
    cv::Mat theirs(24, 32, CV_32FC3);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            const uint8_t* p = pixel(hsv, x, y);
            // The inverse of hue_steps. Adding 720 keeps fmod's argument positive: hue 251 gives
            // about -118.6, then 601.4, then 241.4 degrees.
            const double degrees = std::fmod(240 - p[0] / 0.7 + 720, 360);
            // Full saturation is 255 on the way back, whereas the forward conversion scales by 256
            // and caps.
            theirs.at<cv::Vec3f>(y, x) = cv::Vec3f(float(degrees), p[1] / 255.0f, p[2] / 255.0f);
        }
    cv::cvtColor(theirs, theirs, cv::COLOR_HSV2BGR);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(pixel(colour, x, y)[c], theirs.at<cv::Vec3f>(y, x)[c] * 255, 1.0) << x << "," << y;
            EXPECT_EQ(pixel(colour, x, y)[3], 0x5A);
        }
    // Saturation 0 and value 200 is grey 200; hue 252 reads as 0.
    ZGeneralPixelMap one(1, 1, bgra8), back(1, 1, bgra8);
    // The bytes are hue 23, saturation 0 and value 200. The hue is deliberately not zero, to show
    // that it has no effect on a grey.
    one.fill_pixel(0x00C80017u);
    ZPixelMapHSVConverter::hsv_to_rgb(one, back, ZIntRect(0, 0, 1, 1), ZIntPoint(0, 0));
    EXPECT_EQ(std::vector<int>({back.data[0], back.data[1], back.data[2]}), std::vector<int>({200, 200, 200}));
    ZGeneralPixelMap wrapped(1, 1, bgra8), zero(1, 1, bgra8), a(1, 1, bgra8), b(1, 1, bgra8);
    // Hue 0xFC is 252, with saturation 255 and value 128; the pixel below differs only in having
    // hue 0.
    wrapped.fill_pixel(0x0080FFFCu);
    zero.fill_pixel(0x0080FF00u);
    ZPixelMapHSVConverter::hsv_to_rgb(wrapped, a, ZIntRect(0, 0, 1, 1), ZIntPoint(0, 0));
    ZPixelMapHSVConverter::hsv_to_rgb(zero, b, ZIntRect(0, 0, 1, 1), ZIntPoint(0, 0));
    // Three bytes only, because the conversion leaves byte 3 alone and neither target was filled
    // beforehand.
    EXPECT_EQ(std::memcmp(a.data, b.data, 3), 0);

    // Several threads converting at once (each building the table first if needed).
    std::vector<std::thread> threads;
    // Sized before the threads start, so no element moves while they run. Each thread writes its
    // own element and they share only the source, which is read.
    std::vector<ZGeneralPixelMap> results(4, ZGeneralPixelMap(32, 24, bgra8));
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // The same fill as colour had, so that byte 3 agrees in the comparison after the
            // joins. The index t is captured by value because the loop goes on changing it.
            results[size_t(t)].fill_pixel(0x5A000000u);
            ZPixelMapHSVConverter::hsv_to_rgb(hsv, results[size_t(t)], ZIntRect(0, 0, 32, 24), ZIntPoint(0, 0));
        });
    for (auto& t : threads)
        t.join();
    for (const auto& r : results)
        EXPECT_TRUE(same_pixels(r, colour));
}

// Covers the in-place raster conversions, whose channel order and rounding differ from the map
// forms, and rgb_to_v with a supported and an unsupported source.
TEST(ZPixelMapHSV, RasterAndValueForms)
{
    ZRasterHandle raster(ZRasterFormat(3, 2, true));
    // Six pixels of four bytes. The fourth bytes run from 1 to 6 so that a changed or misplaced
    // one can be told apart.
    const uint8_t pixels[24] = {10, 10, 10, 1, 0, 0, 255, 2, 0, 255, 0, 3, 255, 0, 0, 4, 40, 200, 120, 5, 7, 7, 9, 6};
    std::memcpy(raster->data, pixels, 24);
    ZPixelMapHSVConverter::rgb_to_hsv_in_place(raster);
    // Grey: hue and saturation 0 (the value truncated from 10 / 255 x 255). The raster form
    // counts red (byte 2) as the first primary where the map form counts blue.
    EXPECT_EQ(std::vector<int>({raster->data[0], raster->data[1], raster->data[3]}), std::vector<int>({0, 0, 1}));
    const int grey_value = raster->data[2];
    EXPECT_GE(grey_value, 9);
    EXPECT_EQ(raster->data[4 + 0], 0);    // pure red, first primary: hue 0
    EXPECT_EQ(raster->data[12 + 0], 168); // pure blue, third primary: hue 168
    ZPixelMapHSVConverter::hsv_to_rgb_in_place(raster);
    // The raster form scales by 255 and shifts by 8, so greys lose a little: 10 comes back as 9,
    // and 9 as 8.
    const int grey_back = (255 * grey_value) >> 8;
    EXPECT_EQ(std::vector<int>({raster->data[0], raster->data[1], raster->data[2]}),
              std::vector<int>({grey_back, grey_back, grey_back}));
    // Pure red returns as 254, since 255 * 255 >> 8 is 254; its fourth byte, 2, survives both
    // conversions.
    EXPECT_EQ(std::vector<int>({raster->data[4], raster->data[6], raster->data[7]}), std::vector<int>({0, 254, 2}));

    ZGeneralPixelMap colour(4, 3, bgra16), value(4, 3, ZGeneralPixelMap::Alpha16);
    fill_random(colour, 11);
    ZPixelMapHSVConverter::rgb_to_v(colour, value, ZIntRect(0, 0, 4, 3), ZIntPoint(0, 0));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            // The expected value is the largest of the three colour samples; the fourth sample is
            // left out.
            int m = 0;
            for (int c = 0; c < 3; ++c)
                m = std::max<int>(m, pixel_map_test::sample16(colour, x, y, c));
            EXPECT_EQ(pixel_map_test::sample16(value, x, y, 0), m);
        }
    ReportCapture capture;
    ZGeneralPixelMap eight(4, 3, bgra8);
    const ZGeneralPixelMap before(value);
    // An 8-bit source is refused with a message, and the destination must keep the maxima written
    // by the call above.
    ZPixelMapHSVConverter::rgb_to_v(eight, value, ZIntRect(0, 0, 4, 3), ZIntPoint(0, 0));
    EXPECT_EQ(capture.messages, std::vector<std::string>({"rgb_to_v: pixel format not supported"}));
    EXPECT_TRUE(same_pixels(value, before));
}
