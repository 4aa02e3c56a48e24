// Limits of the pixel operations: 16-bit results saturate at 65535 instead of wrapping,
// full protect masks keep pixels, and cleared (degenerate) iris regions change nothing
// where a region is needed.

#include <gtest/gtest.h>

#include "FaceRetouch/Retouch/B3RetouchWorkspace.h"
#include "FaceRetouch/Retouch/EyeMouthDrivers.h"
#include "FaceRetouch/Retouch/EyePixelOperations.h"
#include "FaceRetouch/Retouch/HSVPixelOperations.h"
#include "FaceRetouch/Retouch/MaskedHSVAdjustments.h"
#include "FaceRetouch/Retouch/WhitenPixelOperations.h"
#include "Utility/Geometry/ZIntRect.h"

#include <cstring>
#include <functional>
#include <random>

namespace {

// Samples are stored in memory order blue, green, red, alpha. The list may hold at most four,
// which is all that the single pixel has room for.
ZGeneralPixelMap bgra16(std::initializer_list<int> samples)
{
    ZGeneralPixelMap m(1, 1, ZGeneralPixelMap::BGRA16);
    int k = 0;
    for (const int v : samples)
        reinterpret_cast<uint16_t*>(m.data)[k++] = static_cast<uint16_t>(v);
    return m;
}

// Builds one pixel of the 16-bit HSV form. It borrows a four-byte BGRX8 map: byte 0 is hue, byte 1
// saturation, and bytes 2 and 3 together hold a 16-bit value, so only the value gains depth.
ZGeneralPixelMap hsv16(int h, int s, int v)
{
    ZGeneralPixelMap m(1, 1, ZGeneralPixelMap::BGRX8);
    m.data[0] = static_cast<uint8_t>(h);
    m.data[1] = static_cast<uint8_t>(s);
    *reinterpret_cast<uint16_t*>(m.data + 2) = static_cast<uint16_t>(v);
    return m;
}

// The index c counts 16-bit samples, not bytes, so 2 is red.
uint16_t channel16(const ZGeneralPixelMap& m, int c)
{
    return reinterpret_cast<const uint16_t*>(m.data)[c];
}

uint16_t value16(const ZGeneralPixelMap& m)
{
    return *reinterpret_cast<const uint16_t*>(m.data + 2);
}

// The meaning of extra depends on the operation that reads it: the HSV members below get the
// sample maximum, while the whiten tint case passes the address of its white point.
PixelScan scan_with(uint64_t extra, double a, double b)
{
    PixelScan s;
    s.extra = extra;
    s.param_a = a;
    s.param_b = b;
    return s;
}

}  // namespace

// Each case picks an input close enough to the maximum that the unclamped result passes it, then
// returns the one sample that matters. A result that wrapped would come out below the limit and
// fail.
TEST(PixelOperationLimits, SixteenBitResultsSaturate)
{
    // Centre (0, 0), radius 10 and pupil radius 5, so that a pixel in the first row of a small map
    // can lie on the ring.
    B3EllipseRegion iris;
    iris.set_circle(0, 0, 10, 5, false);
    ZGeneralPixelMap picture(1, 1, ZGeneralPixelMap::BGRA8);
    std::memset(picture.data, 255, 4);
    // A reference of 0 makes the difference from the reference as large as the value itself, which
    // gives the sharpening cases their strongest push upwards.
    ZGeneralPixelMap ref(1, 1, ZGeneralPixelMap::Alpha16);
    *reinterpret_cast<uint16_t*>(ref.data) = 0;
    // The lambdas capture picture, ref and iris by reference, so they must run while those locals
    // exist, as the loop at the end of this test does.
    struct Case {
        const char* name;
        std::function<int()> run;  // the resulting sample
        int expected;
    };
    const std::vector<Case> cases = {
        {"catch light", [&] {
             // 65000 leaves only 535 of headroom below a white picture added at full strength.
             ZGeneralPixelMap m = bgra16({65000, 65000, 65000, 1});
             CatchLightOperation<uint16_t> op;
             op.picture = &picture;
             op.strength = 65535;
             op.process_pixel(m, 0, 0, 1, 1, PixelScan());
             return int(channel16(m, 0));
         }, 65535},
        {"value curve", [&] {
             ZGeneralPixelMap m = hsv16(1, 2, 60000);
             ValueOperation<Z16_PixelHSV_tag>().process_pixel(m, 0, 0, 1, 1, scan_with(65535, 3, -1));
             return int(value16(m));
         }, 65535},
        {"sharpen", [&] {
             // At full strength the sharpening is V + a x (V - ref), here 60000 + 2 x 60000 =
             // 180000.
             ZGeneralPixelMap m = hsv16(1, 2, 60000);
             SharpenOperation<Z16_PixelHSV_tag> op;
             op.reference = &ref;
             op.radius_sq = 100;
             op.process_pixel(m, 0, 0, 1, 1, scan_with(65535, 2, 0));
             return int(value16(m));
         }, 65535},
        {"sharpen2", [&] {
             ZGeneralPixelMap m = hsv16(1, 2, 60000);
             // This form is given no centre or radius, just the reference.
             SharpenOperation2<Z16_PixelHSV_tag> op;
             op.reference = &ref;
             op.process_pixel(m, 0, 0, 1, 1, scan_with(65535, 2, 0));
             return int(value16(m));
         }, 65535},
        {"iris ring", [&] {
             // The map is eight pixels wide so that x = 7 lies at distance 7 from the iris centre,
             // outside the pupil and on the ring. There t = -0.18 and q = 0.8704, so a gain of 5
             // with a full feather step multiplies 60000 by 1 + 0.8704 x 4, about 4.48.
             ZGeneralPixelMap m(8, 1, ZGeneralPixelMap::BGRX8);
             std::memset(m.data, 0, static_cast<size_t>(m.stride));
             *reinterpret_cast<uint16_t*>(m.data + 4 * 7 + 2) = 60000;
             IrisValueOperation<Z16_PixelHSV_tag> op;
             op.iris = &iris;
             op.ring_gain = 5;
             op.pupil_level = 65535;
             op.process_pixel(m, 7, 0, 1, 1, scan_with(65535, 0, 0));
             return int(*reinterpret_cast<uint16_t*>(m.data + 4 * 7 + 2));
         }, 65535},
        {"pencil", [&] {
             ZGeneralPixelMap m = bgra16({65535, 65535, 65535, 1});
             EyebrowPencilOperation<uint16_t> op;
             // Opacity counts in 256ths and each term is opacity times colour. Half of 65535 plus
             // half of a colour at twice white gives about 98302 before the clamp.
             op.opacity = 128;
             op.blue_term = 128 * 65535 * 2;  // a colour past white
             op.process_pixel(m, 0, 0, 1, 1, PixelScan());
             return int(channel16(m, 0));
         }, 65535},
        {"whiten tint", [&] {
             static const int bright[9] = {255, 255, 255, 255, 255, 255, 255, 255, 255};
             ZGeneralPixelMap m = bgra16({65000, 65000, 65000, 1});
             WhitenPixelOperation<uint16_t> op;
             op.gain = 50;
             op.mouth_width = 40;
             op.tint_table = bright;
             const WhitePoint wp{65535, 65535, 65535, 196605};
             // The scan carries the white point as an integer address, so wp has to stay alive
             // until process_pixel returns.
             PixelScan s = scan_with(reinterpret_cast<uintptr_t>(&wp), 3, 1);
             op.process_pixel(m, 0, 0, 1, 1, s);
             return int(channel16(m, 2));
         }, 65535},
        {"hue shift clamps", [&] {
             // The expected limit here is 255 because hue stays a byte in the 16-bit form. The
             // masked shift stops at that limit, whereas HueOperation goes round the hue circle.
             ZGeneralPixelMap m = hsv16(250, 2, 3);
             ZGeneralPixelMap mask(1, 1, ZGeneralPixelMap::Alpha16);
             *reinterpret_cast<uint16_t*>(mask.data) = 65535;
             shift_hue_masked(m, mask, ZIntRect(0, 0, 1, 1), ZIntPoint(), -3);
             return int(m.data[0]);
         }, 255},
        {"value lift", [&] {
             B3RetouchWorkspace ws(0);
             // With the mask at its maximum the lift acts in full, and 65000 has just 535 left
             // before the limit.
             ZGeneralPixelMap m = hsv16(1, 2, 65000);
             ZGeneralPixelMap mask(1, 1, ZGeneralPixelMap::Alpha16);
             *reinterpret_cast<uint16_t*>(mask.data) = 65535;
             lift_value_masked(ws, m, mask, ZIntRect(0, 0, 1, 1), ZIntPoint(), 1, 1);
             return int(value16(m));
         }, 65535},
        {"tone curve", [&] {
             B3RetouchWorkspace ws(0);
             ZGeneralPixelMap m = hsv16(1, 2, 50000);
             apply_tone_curve(ws, m, ZIntRect(0, 0, 1, 1), ZIntPoint(), 2, 0, 0);
             return int(value16(m));
         }, 65535},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.run(), c.expected) << c.name;
}

// The masked run must leave the bytes identical, and the later run without a mask must change
// them. The second half shows that the inputs are strong enough for the first half to mean
// something.
TEST(PixelOperationLimits, FullProtectMasksKeepPixels)
{
    // One eye band over a bright random tile; a protect mask at maximum everywhere.
    std::vector<ZDoublePoint> points = {{4, 20}, {12, 28}, {20, 30}, {28, 28}, {36, 20},
                                        {4, 20}, {12, 12}, {20, 10}, {28, 12}, {36, 20}};
    // The numbers index into points: the first list is the lower lid (larger y), the second the
    // upper lid, both from left to right, with the eye corners present in each. The second eye is
    // marked as missing, and its region is cleared to match.
    const std::array<PixelOutline, 2> eyes = {PixelOutline{{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}},
                                              PixelOutline{{kMissingOutlinePoint}, {}}};
    B3EllipseRegion regions[2];
    regions[0].set_circle(20, 20, 5, 2, false);
    regions[1].clear();
    B3EyeWhitenRecord records[2];
    // The record is filled by hand in its finished form, with the level 200 and spread 20 that
    // finish(1) yields when no sclera was found. The reset comes first so that the remaining
    // fields have defined values.
    records[0].reset();
    records[0].sclera_level = 200;
    records[0].sclera_sq_sum = 20;
    records[1] = records[0];
    B3RetouchWorkspace ws(0);
    for (const bool wide : {false, true}) {
        ZGeneralPixelMap image(40, 40, wide ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::BGRA8);
        std::mt19937 rng(2);
        // The 8-bit samples run from 120 to 255, while the 16-bit tile gets random bytes and so
        // covers the full sample range.
        for (int i = 0; i < image.stride * 40; ++i)
            image.data[i] = static_cast<uint8_t>(wide ? rng() : 120 + rng() % 136);
        ZGeneralPixelMap mask(40, 40, wide ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8);
        // Filling with 0xFF bytes gives the maximum at either depth, 255 or 65535.
        std::memset(mask.data, 0xFF, static_cast<size_t>(mask.stride) * 40);
        // Both comparisons below rely on this copy keeping the original pixels while image is
        // edited in place.
        const ZGeneralPixelMap before(image);
        // Each array has one entry per eye, in the order of eyes, records and regions.
        const double tint[2] = {0.8, 0.8}, gain[2] = {0.9, 0.9}, tol[2] = {0.5, 0.5}, edge[2] = {0.3, 0.3};
        whiten_eyes(ws, image, &mask, points, eyes, ZIntRect(0, 0, 40, 40), ZIntPoint(), tint, gain, tol, edge, records,
                    regions);
        const double pos[2] = {0.5, 0.5}, sat[2] = {1, 1}, strength[2] = {1, 1};
        apply_iris_colour(ws, image, &mask, points, eyes, ZIntRect(0, 0, 40, 40), ZIntPoint(), pos, sat, strength,
                          regions);
        EXPECT_EQ(std::memcmp(image.data, before.data, static_cast<size_t>(image.stride) * 40), 0) << wide;
        // Without the mask both change the eye.
        whiten_eyes(ws, image, nullptr, points, eyes, ZIntRect(0, 0, 40, 40), ZIntPoint(), tint, gain, tol, edge, records,
                    regions);
        EXPECT_NE(std::memcmp(image.data, before.data, static_cast<size_t>(image.stride) * 40), 0) << wide;
    }
}

// The three editing operations run one after another on the same image and are compared once at
// the end, so a change by any of them fails the test.
TEST(PixelOperationLimits, ClearedIrisRegionsChangeNothingThatNeedsARegion)
{
    std::vector<ZDoublePoint> points = {{4, 20}, {12, 28}, {20, 30}, {28, 28}, {36, 20},
                                        {4, 20}, {12, 12}, {20, 10}, {28, 12}, {36, 20}};
    const PixelOutline eye{{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}};
    B3EllipseRegion cleared;
    cleared.clear();
    ZGeneralPixelMap image(40, 40, ZGeneralPixelMap::BGRA8);
    std::mt19937 rng(4);
    for (int i = 0; i < image.stride * 40; ++i)
        image.data[i] = static_cast<uint8_t>(rng());
    const ZGeneralPixelMap before(image);
    CorrectRedPixelOperation<uint8_t> red;
    red.iris = &cleared;
    red.apply(image, 0, 0, 40, 40, points, eye, 5, 0, 0, 0, 0);
    IrisColorOperation<Z8_Pixel_tag> colour;
    // A real target colour and a strength of 1 are set, so the cleared region is the only thing
    // that holds the operation back.
    colour.set_colour(&cleared, 0.3, 0.5, 1);
    colour.apply(image, 0, 0, 40, 40, points, eye, 5, 0, 0, 0, 0);
    IrisValueOperation<Z8_PixelHSV_tag> value;  // the same bytes read as an HSV tile
    value.iris = &cleared;
    // Gain and darkening are both set away from neutral, so a pixel taken for ring or pupil would
    // show a change.
    value.ring_gain = 2;
    value.pupil_darkening = 1;
    value.apply(image, 0, 0, 40, 40, points, eye, 5, 255, 0, 0, 0);
    EXPECT_EQ(std::memcmp(image.data, before.data, static_cast<size_t>(image.stride) * 40), 0);
    // A measurement with a cleared region counts every pixel as sclera.
    B3EyeWhitenRecord record;
    // The measurement adds to the sums in the record, so they must start from zero.
    record.reset();
    CalcWhitenDataPixelOperation<uint8_t> measure;
    measure.iris = &cleared;
    measure.record = &record;
    measure.apply(image, 0, 0, 40, 40, points, eye, 5, 0, 0, 0, 0);
    // The polygon through the outline points covers about 416 pixels, so 100 leaves ample room for
    // edge pixels whose weight is too low to count.
    EXPECT_GT(record.sclera_count, 100);
    EXPECT_EQ(record.disc_weight, 0);
}
