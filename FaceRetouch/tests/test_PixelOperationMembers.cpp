// The members of the pixel operation family: their worked examples one pixel at a time,
// and every member run through the apply loop on random tiles in both depths, the 16-bit
// tile being the 8-bit one times 257.

#include <gtest/gtest.h>

#include "FaceRetouch/Retouch/EyePixelOperations.h"
#include "FaceRetouch/Retouch/HSVPixelOperations.h"
#include "FaceRetouch/Retouch/WhitenPixelOperations.h"
#include "FaceRetouch/tests/FreshFeatherWidth.h"

#include <cstring>
#include <functional>
#include <random>

namespace {

// Scan for the 8-bit members, with the sample maximum in extra and the other fields left at their
// defaults. The 16-bit sclera measurement below uses it as well.
const PixelScan kScan255 = [] {
    PixelScan s;
    s.extra = 255;
    return s;
}();

// Fills only the fields the members read as parameters; tests that need a centroid or a box set
// those on the returned scan.
PixelScan scan_with(uint64_t extra, double a, double b)
{
    PixelScan s;
    s.extra = extra;
    s.param_a = a;
    s.param_b = b;
    return s;
}

// A 1 x 1 map of the given type holding one pixel.
ZGeneralPixelMap one_pixel(int type, std::initializer_list<int> samples)
{
    ZGeneralPixelMap m(1, 1, type);
    // Samples missing from the list read as 0, so a case can name just the channels it cares
    // about.
    std::fill(m.data, m.data + m.bytes_per_pixel, 0);
    int k = 0;
    for (const int v : samples) {
        // Only BGRA16 takes 16-bit samples here. The 16-bit HSV form mixes bytes with a 16-bit
        // value and has its own helper below.
        if (type == ZGeneralPixelMap::BGRA16)
            reinterpret_cast<uint16_t*>(m.data)[k++] = static_cast<uint16_t>(v);
        else
            m.data[k++] = static_cast<uint8_t>(v);
    }
    return m;
}

// Hue and saturation stay single bytes and the value fills bytes 2 and 3 as one 16-bit number, so
// tests can check data[0] and data[1] in the same way at both depths.
ZGeneralPixelMap hsv16_pixel(int h, int s, int v)
{
    ZGeneralPixelMap m(1, 1, ZGeneralPixelMap::BGRX8);
    m.data[0] = static_cast<uint8_t>(h);
    m.data[1] = static_cast<uint8_t>(s);
    *reinterpret_cast<uint16_t*>(m.data + 2) = static_cast<uint16_t>(v);
    return m;
}

// Meant for the one-channel maps used as references and masks: x steps by one sample, not by a
// four-channel pixel.
ZGeneralPixelMap grey(int w, int h, int type, int value)
{
    ZGeneralPixelMap m(w, h, type);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (type == ZGeneralPixelMap::Alpha16)
                reinterpret_cast<uint16_t*>(m.row(y))[x] = static_cast<uint16_t>(value);
            else
                m.row(y)[x] = static_cast<uint8_t>(value);
        }
    return m;
}

template <typename T>
T channel(const ZGeneralPixelMap& m, int x, int y, int c)
{
    return reinterpret_cast<const T*>(m.row(y))[4 * x + c];
}

}  // namespace

TEST(HSVPixelOperations, HueSaturationAndValueExamples)
{
    // Here w is the pixel weight passed to process_pixel and b the turn in hue steps; the scan's a
    // stays 1 throughout.
    struct HueCase { int h, s; double w, b; int expected; };
    // The hue circle has 252 steps: 250 + 5 = 255 comes round to 3, and 2 - 5 = -3 comes round to
    // 249. The turn is scaled by weight, so 0.5 x 20 moves 100 to 110, and by saturation, where 64
    // gives half a turn and 200 already gives a full one.
    const HueCase hue_cases[] = {
        {250, 200, 1, 5, 3},     // wraps
        {100, 64, 1, 10, 105},   // half saturation turns half as far
        {100, 0, 1, 10, 100},    // grey keeps its hue
        {2, 200, 1, -5, 249},    // negative turn wraps backwards
        {100, 255, 0.5, 20, 110},
    };
    for (const HueCase& c : hue_cases) {
        for (const bool wide : {false, true}) {
            ZGeneralPixelMap m = wide ? hsv16_pixel(c.h, c.s, 1234) : one_pixel(ZGeneralPixelMap::BGRA8, {c.h, c.s, 77, 9});
            if (wide) {
                HueOperation<Z16_PixelHSV_tag> op;
                op.process_pixel(m, 0, 0, c.w, 1, scan_with(65535, 1, c.b));
            } else {
                HueOperation<Z8_PixelHSV_tag> op;
                op.process_pixel(m, 0, 0, c.w, 1, scan_with(255, 1, c.b));
            }
            EXPECT_EQ(m.data[0], c.expected) << c.h << " " << c.b;
            // Saturation decides how far the hue turns but must not change itself.
            EXPECT_EQ(m.data[1], c.s);
        }
    }
    struct SatCase { int s; double a, w; int expected; };
    // The factor is 1 + w x (a - 1), applied to the saturation and clamped to a byte: 200 x 1.5 =
    // 300 stops at 255, a = -1 would give -100 and stops at 0, and a = 1.2 at half weight gives
    // 100 x 1.1 = 110.
    const SatCase sat_cases[] = {{200, 1.5, 1, 255}, {200, 1.5, 0, 200}, {200, 0.5, 1, 100}, {100, -1, 1, 0}, {100, 1.2, 0.5, 110}};
    for (const SatCase& c : sat_cases) {
        ZGeneralPixelMap m = one_pixel(ZGeneralPixelMap::BGRA8, {10, c.s, 77, 9});
        SaturationOperation<Z8_PixelHSV_tag> op;
        op.process_pixel(m, 0, 0, c.w, 1, scan_with(255, c.a, 0));
        EXPECT_EQ(m.data[1], c.expected) << c.s << " " << c.a;
        // The value byte must come through a saturation change untouched.
        EXPECT_EQ(m.data[2], 77);
    }
    // Value: a = 1, b = 0 is the identity in both depths; b = 0.1 lowers 100 by 12.75.
    for (int v = 0; v < 256; ++v) {
        // All 256 levels are tried because the result is truncated to an integer: a product
        // landing just below a whole number would lose one step, and only at some levels.
        ZGeneralPixelMap m8 = one_pixel(ZGeneralPixelMap::BGRA8, {1, 2, v, 3});
        ValueOperation<Z8_PixelHSV_tag>().process_pixel(m8, 0, 0, 1, 1, scan_with(255, 1, 0));
        EXPECT_EQ(m8.data[2], v);
        ZGeneralPixelMap m16 = hsv16_pixel(1, 2, v * 257);
        ValueOperation<Z16_PixelHSV_tag>().process_pixel(m16, 0, 0, 1, 1, scan_with(65535, 1, 0));
        EXPECT_EQ(*reinterpret_cast<uint16_t*>(m16.data + 2), v * 257);
    }
    ZGeneralPixelMap m = one_pixel(ZGeneralPixelMap::BGRA8, {1, 2, 100, 3});
    // The offset is b times half the range: 100 - 0.1 x 127.5 = 87.25, truncated to 87.
    ValueOperation<Z8_PixelHSV_tag>().process_pixel(m, 0, 0, 1, 1, scan_with(255, 1, 0.1));
    EXPECT_EQ(m.data[2], 87);
    m = one_pixel(ZGeneralPixelMap::BGRA8, {1, 2, 10, 3});
    // Here 10 - 0.5 x 127.5 = -53.75, which has to stop at 0 and not wrap to a bright value.
    ValueOperation<Z8_PixelHSV_tag>().process_pixel(m, 0, 0, 1, 1, scan_with(255, 1, 0.5));
    EXPECT_EQ(m.data[2], 0);  // clamped at 0
}

TEST(HSVPixelOperations, SharpeningAgainstTheReference)
{
    struct Case { int v, ref; double a; int expected_sharpen, expected_darken; };
    // At the centre with R = 100 and a = 1 the sharpening is 2V - ref; darkening only
    // touches pixels below their reference (weight 1, a = 1: V + (V - ref)).
    const Case cases[] = {
        {100, 80, 1, 120, 100}, {200, 100, 1, 255, 200}, {50, 100, 1, 0, 0},
        {90, 90, 1, 90, 90}, {60, 70, 0.5, 55, 55},
    };
    for (const Case& c : cases) {
        ZGeneralPixelMap ref = grey(3, 3, ZGeneralPixelMap::Alpha8, c.ref);
        ZGeneralPixelMap m(4, 4, ZGeneralPixelMap::BGRA8);
        // Only the value byte of pixel (3, 2) is set, since it is the one sample the operations
        // are checked on.
        m.row(2)[4 * 3 + 2] = static_cast<uint8_t>(c.v);
        SharpenOperation<Z8_PixelHSV_tag> sharpen;
        sharpen.reference = &ref;
        // The reference map's left edge lies at image x = 1, so pixel (3, 2) reads column 2 and
        // row 2, the last cell of the 3 x 3 map. An offset applied with the wrong sign would fall
        // outside it.
        sharpen.reference_x = 1;
        sharpen.reference_y = 0;
        sharpen.centre_x = 3;
        sharpen.centre_y = 2;
        sharpen.radius_sq = 100;
        EXPECT_EQ(sharpen.weight_mode(), 0);
        // The weight passed is 0, yet the full effect is expected. In weight mode 0 this member
        // takes its strength from the distance to the centre and not from the outline weight.
        sharpen.process_pixel(m, 3, 2, 0.0, 1, scan_with(255, c.a, 0));
        EXPECT_EQ(m.row(2)[4 * 3 + 2], c.expected_sharpen) << c.v << " " << c.ref;
        // Sharpening has overwritten the pixel, so the starting value is put back before the
        // second operation.
        m.row(2)[4 * 3 + 2] = static_cast<uint8_t>(c.v);
        // Unlike the sharpening above, this member is given no centre, and its weight of 1 comes
        // in through the call.
        DarkenSharpenOperation2<Z8_PixelHSV_tag> darken;
        darken.reference = &ref;
        darken.reference_x = 1;
        darken.process_pixel(m, 3, 2, 1.0, 1, scan_with(255, c.a, 0));
        EXPECT_EQ(m.row(2)[4 * 3 + 2], c.expected_darken) << c.v << " " << c.ref;
    }
    // Off the centre the strength falls with the squared distance: r = 100 / (25 + 100).
    ZGeneralPixelMap ref = grey(8, 8, ZGeneralPixelMap::Alpha8, 100);
    ZGeneralPixelMap m(8, 8, ZGeneralPixelMap::BGRA8);
    m.row(4)[4 * 5 + 2] = 150;
    SharpenOperation<Z8_PixelHSV_tag> sharpen;
    sharpen.reference = &ref;
    // From centre (2, 0) to pixel (5, 4) the squared distance is 9 + 16 = 25, hence r = 0.8 and a
    // result of 150 + 0.8 x (150 - 100) = 190.
    sharpen.centre_x = 2;
    sharpen.centre_y = 0;
    sharpen.radius_sq = 100;
    sharpen.process_pixel(m, 5, 4, 1, 1, scan_with(255, 1, 0));
    // The expectation is written as a double expression and then cast, so it is truncated like the
    // result it is compared with.
    EXPECT_EQ(m.row(4)[4 * 5 + 2], static_cast<int>(100 * -0.8 + 1.8 * 150));
    // A reference pixel outside the reference map leaves the pixel alone.
    m.row(4)[4 * 7 + 2] = 150;
    // With the reference starting at x = -3, pixel 7 would need column 10 of a map that has 8.
    sharpen.reference_x = -3;
    sharpen.process_pixel(m, 7, 4, 1, 1, scan_with(255, 1, 0));
    EXPECT_EQ(m.row(4)[4 * 7 + 2], 150);
}

TEST(HSVPixelOperations, IrisValueRingAndPupil)
{
    // The ring's step below is that of the feathering width a process starts with.
    const FreshFeatherWidth feather;
    B3EllipseRegion iris;
    // Radius 10 and pupil radius 5 put the pupil edge at 0.25 and the outer edge at 1 when squared
    // distances are divided by the squared radius.
    iris.set_circle(10, 10, 10, 5, false);
    IrisValueOperation<Z8_PixelHSV_tag> op;
    op.iris = &iris;
    op.ring_gain = 1.5;
    op.pupil_darkening = 1;
    op.pupil_level = 20;
    ZGeneralPixelMap m(21, 21, ZGeneralPixelMap::BGRA8);
    std::fill(m.data, m.data + m.stride * 21, 0);
    // Distance 7: outside the pupil (w = 0.49 / 0.25 > 1), on the ring (t = -0.18).
    m.row(10)[4 * 17 + 2] = 100;
    op.process_pixel(m, 17, 10, 1, 1, kScan255);
    // The ring profile is a parabola over that scaled squared distance: 0.625 is the middle
    // between 0.25 and 1, and 0.75 the width, so q is 1 in the middle and 0 at both edges. Here q
    // = 0.8704, and a gain of 1.5 adds 0.5 x q, which takes 100 to 143.
    const double t = (0.49 - 0.625) / 0.75, q = 1 - 4 * t * t;
    EXPECT_EQ(m.row(10)[4 * 17 + 2], static_cast<int>((1 + q * 0.5 * 1.0) * 100));
    // The centre: only the pupil step, pulled to the pupil level.
    m.row(10)[4 * 10 + 2] = 100;
    op.process_pixel(m, 10, 10, 1, 1, kScan255);
    // Starting from 100 the darkening stops at the level of 20. The next case starts at 20 and
    // goes on down, since (20 / 255) x 20 = 1.57 is truncated to 1.
    EXPECT_EQ(m.row(10)[4 * 10 + 2], 20);
    // A dark pupil pixel below the level is only darkened: trunc((1 - 235 / 255) x 20).
    m.row(10)[4 * 10 + 2] = 20;
    op.process_pixel(m, 10, 10, 1, 1, kScan255);
    EXPECT_EQ(m.row(10)[4 * 10 + 2], 1);
    // Far outside: untouched; a full protect mask keeps the entry value.
    m.row(0)[4 * 0 + 2] = 100;
    // Pixel (0, 0) has a scaled squared distance of 200 / 100 = 2, beyond the outer edge at 1.
    op.process_pixel(m, 0, 0, 1, 1, kScan255);
    EXPECT_EQ(m.row(0)[2], 100);
    ZGeneralPixelMap mask = grey(21, 21, ZGeneralPixelMap::Alpha8, 255);
    op.protect_mask = &mask;
    // The same pixel and value that gave 143 above, so the mask alone accounts for the different
    // outcome.
    m.row(10)[4 * 17 + 2] = 100;
    op.process_pixel(m, 17, 10, 1, 1, kScan255);
    EXPECT_EQ(m.row(10)[4 * 17 + 2], 100);
}

TEST(EyePixelOperations, RedEyeIrisColourAndPictures)
{
    B3EllipseRegion iris;
    // Pixel (5, 5) is the pupil centre, and (10, 5), used further down, sits exactly on the pupil
    // edge.
    iris.set_circle(5, 5, 10, 5, false);
    // Red eye at the pupil centre: every channel to 80 % of the darkest.
    ZGeneralPixelMap m(11, 11, ZGeneralPixelMap::BGRA8);
    uint8_t* p = m.row(5) + 4 * 5;
    // The darkest channel is 30, and 0.8 x 30 = 24. The fourth byte is not a colour and must stay
    // 7.
    p[0] = 40, p[1] = 30, p[2] = 200, p[3] = 7;
    CorrectRedPixelOperation<uint8_t> red;
    red.iris = &iris;
    red.process_pixel(m, 5, 5, 1, 1, kScan255);
    EXPECT_EQ(p[0], 24);
    EXPECT_EQ(p[1], 24);
    EXPECT_EQ(p[2], 24);
    EXPECT_EQ(p[3], 7);

    // set_colour at position 0.5: (red, green, blue) = (1, 0.725, 0.5).
    IrisColorOperation<Z8_Pixel_tag> colour;
    // Targets are stored as blue, green, red and scaled to the sample maximum of the depth: 0.725
    // x 255 = 184.875 is kept as 185, and 0.725 x 65535 = 47512.875 as 47513.
    colour.set_colour(&iris, 0.5, 0, 1);
    EXPECT_EQ(colour.target[0], 127);
    EXPECT_EQ(colour.target[1], 185);
    EXPECT_EQ(colour.target[2], 255);
    IrisColorOperation<Z16_Pixel_tag> colour16;
    colour16.set_colour(&iris, 0.5, 0, 1);
    EXPECT_EQ(colour16.target[0], 32767);
    EXPECT_EQ(colour16.target[1], 47513);
    EXPECT_EQ(colour16.target[2], 65535);
    // Positions along the scale: blue at 0, green-ish at 1, saturation raised by c.
    struct Pos { double p, c; int b, g, r; };
    // At position 0 a saturation argument of 0 gives plain white, while 1 halves green and red and
    // leaves blue full. The checks allow one step either way for rounding.
    const Pos positions[] = {{0.0, 0.0, 255, 255, 255}, {0.0, 1.0, 255, 127, 127}, {0.25, 0.0, 204, 204, 255}};
    for (const Pos& q : positions) {
        IrisColorOperation<Z8_Pixel_tag> op;
        op.set_colour(&iris, q.p, q.c, 1);
        EXPECT_NEAR(op.target[0], q.b, 1) << q.p;
        EXPECT_NEAR(op.target[1], q.g, 1) << q.p;
        EXPECT_NEAR(op.target[2], q.r, 1) << q.p;
    }
    // e >= 1 on the ring: the target at the pixel's own value.
    colour.strength = 2;
    uint8_t* ring = m.row(5) + 4 * 10;  // distance 5: the pupil edge, ring weight 1
    ring[0] = ring[1] = ring[2] = 100;
    colour.process_pixel(m, 10, 5, 1, 1, kScan255);
    // The target (127, 185, 255) is rescaled so that its largest channel equals the pixel's own
    // value of 100: 127 x 100 / 255 = 49.8 and 185 x 100 / 255 = 72.5, both truncated.
    EXPECT_EQ(ring[0], 49);
    EXPECT_EQ(ring[1], 72);
    EXPECT_EQ(ring[2], 100);
    // A full protect mask leaves the pixel alone.
    ZGeneralPixelMap mask = grey(11, 11, ZGeneralPixelMap::Alpha8, 255);
    colour.protect_mask = &mask;
    ring[0] = ring[1] = ring[2] = 100;
    colour.process_pixel(m, 10, 5, 1, 1, kScan255);
    EXPECT_EQ(ring[0], 100);

    // Catch light saturates at the maximum; outside the picture nothing happens.
    ZGeneralPixelMap picture(4, 4, ZGeneralPixelMap::BGRA8);
    // Colour and alpha are both 200, and the expected values below depend on each of them.
    std::fill(picture.data, picture.data + picture.stride * 4, 200);
    CatchLightOperation<uint8_t> light;
    light.picture = &picture;
    // The 4 x 4 picture covers image pixels 2 to 5 in both directions, so (3, 3) lies inside it
    // and (9, 9) outside.
    light.picture_x = 2;
    light.picture_y = 2;
    light.strength = 255;
    uint8_t* q = m.row(3) + 4 * 3;
    q[0] = 250, q[1] = 10, q[2] = 0;
    light.process_pixel(m, 3, 3, 1, 1, kScan255);
    // Each channel gains (200 x 255) >> 8 = 199: 250 + 199 is clamped to 255, and 0 becomes 199.
    EXPECT_EQ(q[0], 255);
    EXPECT_EQ(q[1], 10 + 199);
    EXPECT_EQ(q[2], 199);
    uint8_t* outside = m.row(9) + 4 * 9;
    outside[0] = 5;
    light.process_pixel(m, 9, 9, 1, 1, kScan255);
    EXPECT_EQ(outside[0], 5);
    // Only the low 8 bits of strength x weight count: 256 acts as 0.
    light.strength = 256;
    q[1] = 10;
    light.process_pixel(m, 3, 3, 1, 1, kScan255);
    EXPECT_EQ(q[1], 10);

    // A lens of strength 0 still blends with weight 0: (c x 255) >> 8.
    ContactLensOperation<uint8_t> lens;
    lens.picture = &picture;
    lens.picture_x = 2;
    lens.picture_y = 2;
    lens.strength = 0;
    q[0] = 200;
    lens.process_pixel(m, 3, 3, 1, 1, kScan255);
    // Shifting by 8 divides by 256 while the full weight is 255, so 200 x 255 = 51000 gives 199
    // and the pixel loses one step even with no lens mixed in.
    EXPECT_EQ(q[0], 199);
    lens.strength = 255;  // alpha 200: e = (255 x 200) >> 8 = 199
    q[0] = 0;
    lens.process_pixel(m, 3, 3, 1, 1, kScan255);
    // With the old colour at 0 only the lens share is left: 200 x 199 = 39800, which shifts down
    // to 155.
    EXPECT_EQ(q[0], (200 * 199) >> 8);

    // Pencil at W = 0 leaves the pixel; at W = 1 and full opacity it writes the colour.
    EyebrowPencilOperation<uint8_t> pencil;
    // Opacity is in 256ths and the terms already include it, so a colour of 10 at full opacity is
    // passed as 256 x 10.
    pencil.opacity = 256;
    pencil.blue_term = 256 * 10;
    pencil.green_term = 256 * 20;
    pencil.red_term = 256 * 30;
    q[0] = 100, q[1] = 110, q[2] = 120;
    // Weight 0 must reproduce the pixel exactly, without the one-step loss that the lens shows.
    pencil.process_pixel(m, 3, 3, 0, 1, kScan255);
    EXPECT_EQ(q[0], 100);
    EXPECT_EQ(q[2], 120);
    pencil.process_pixel(m, 3, 3, 1, 1, kScan255);
    EXPECT_EQ(q[0], 10);
    EXPECT_EQ(q[1], 20);
    EXPECT_EQ(q[2], 30);
}

TEST(WhitenPixelOperations, ScleraSumsInBothDepths)
{
    B3EllipseRegion iris;
    // Pixel (0, 0) is at squared distance 8 from the centre of a region of radius 1, so it counts
    // as sclera and adds nothing to the disc.
    iris.set_circle(2, 2, 1, 0.5, false);
    for (const bool wide : {false, true}) {
        const int full = wide ? 65535 : 255;
        ZGeneralPixelMap m = wide ? one_pixel(ZGeneralPixelMap::BGRA16, {full, full, full, full})
                                  : one_pixel(ZGeneralPixelMap::BGRA8, {full, full, full, full});
        B3EyeWhitenRecord rec;
        rec.reset();
        // Both calls write to the same record, so the counts checked after the second call include
        // whatever the first one added.
        auto run = [&](double w) {
            if (wide) {
                CalcWhitenDataPixelOperation<uint16_t> op;
                op.iris = &iris;
                op.record = &rec;
                op.process_pixel(m, 0, 0, w, 1, kScan255);
            } else {
                CalcWhitenDataPixelOperation<uint8_t> op;
                op.iris = &iris;
                op.record = &rec;
                op.process_pixel(m, 0, 0, w, 1, kScan255);
            }
        };
        run(0.2);
        // A weight of 0.2 is below the threshold for counting, which keeps feathered edge pixels
        // out of the statistics.
        EXPECT_EQ(rec.sclera_count, 0);
        run(1.0);
        EXPECT_EQ(rec.sclera_count, 1);
        EXPECT_EQ(rec.sclera_level, full);
        // The cast comes before the multiplication because 65535 x 65535 = 4294836225 does not fit
        // a 32-bit int.
        EXPECT_EQ(rec.sclera_sq_sum, int64_t(full) * full);
        // The weights differ by depth: 86 for 8 bits, 65 for 16 bits.
        EXPECT_EQ(rec.sclera_weight, wide ? 65 : 86);
        // Colours are summed as sample times weight, so their scale follows the depth-dependent
        // weight as well as the sample range.
        EXPECT_EQ(rec.sclera_colour[0], int64_t(full) * rec.sclera_weight);
        EXPECT_EQ(rec.disc_weight, 0);
    }
}

TEST(WhitenPixelOperations, FinishingTheRecord)
{
    // k is the depth factor, 1 for 8-bit and 257 for 16-bit samples. The three sums are the input;
    // level and spread are what finish leaves in their place.
    struct Case { int k; int64_t count, level_sum, sq_sum; int64_t level, spread; };
    // The result is a fifth of the default plus four fifths of the measurement: a mean of 240
    // gives 0.2 x 200 + 0.8 x 240 = 232. In the last case the mean is 100 and the variance 40400 /
    // 4 - 10000 = 100, so the spread is 0.2 x 20 + 0.8 x 10 = 12. Without sclera the defaults of
    // 200 and 20 are used whole, times k.
    const Case cases[] = {
        {1, 10, 2400, 576000, 232, 4},               // all 240
        {1, 0, 0, 0, 200, 20},                        // no sclera: defaults
        {257, 0, 0, 0, 51400, 5140},
        {1, 4, 4 * 100, 2 * 90 * 90 + 2 * 110 * 110, static_cast<int64_t>(40 + 80.0), static_cast<int64_t>(8 + 4.0)},
    };
    for (const Case& c : cases) {
        B3EyeWhitenRecord r;
        r.reset();
        r.sclera_count = c.count;
        r.sclera_level = c.level_sum;
        r.sclera_sq_sum = c.sq_sum;
        // finish reuses its input fields: sclera_level turns from a sum into a level, and
        // sclera_sq_sum from a sum of squares into a spread. It therefore has to run once, after
        // the last pixel was added.
        r.finish(c.k);
        EXPECT_EQ(r.sclera_level, c.level) << c.k << " " << c.count;
        EXPECT_EQ(r.sclera_sq_sum, c.spread);
        EXPECT_EQ(r.disc_level, 64);  // no disc weight, in either depth
        // With nothing measured the sclera colour falls back to fixed defaults, which scale with
        // the depth as well.
        if (c.count == 0) {
            EXPECT_EQ(r.sclera_colour[0], 156 * c.k);
            EXPECT_EQ(r.sclera_colour[1], 156 * c.k);
            EXPECT_EQ(r.sclera_colour[2], 178 * c.k);
        }
    }
}

TEST(WhitenPixelOperations, WhitePointKeepsTheFirstBrightestWindow)
{
    ZGeneralPixelMap m(10, 3, ZGeneralPixelMap::BGRA8);
    // A background of 50 makes the window means easy to follow: one bright column in a 3 x 3
    // window counts for a third.
    std::fill(m.data, m.data + m.stride * 3, 50);
    // Two columns whose windows have the same sum: x = 2 grey 200, x = 7 (230, 170, 200).
    for (int y = 0; y < 3; ++y) {
        for (int c = 0; c < 3; ++c)
            m.row(y)[4 * 2 + c] = 200;
        m.row(y)[4 * 7 + 0] = 230;
        m.row(y)[4 * 7 + 1] = 170;
        m.row(y)[4 * 7 + 2] = 200;
    }
    WhitePoint wp;
    PixelScan scan;
    // The operation finds its result object through this address, so the search can be pointed at
    // another WhitePoint simply by changing the scan.
    scan.extra = reinterpret_cast<uintptr_t>(&wp);
    scan.half_height = 4;  // r = 1
    scan.box_left = 0, scan.box_right = 10, scan.box_top = 0, scan.box_bottom = 3;
    FindWhitePointPixelOperation<uint8_t> op;
    op.process_pixel(m, 2, 1, 0.2, 1, scan);
    EXPECT_EQ(wp.sum, 0);  // below the weight threshold
    op.process_pixel(m, 2, 1, 1, 1, scan);
    // The window covers columns 1 to 3, giving (50 + 200 + 50) / 3 = 100 per channel and a sum of
    // 300.
    EXPECT_EQ(wp.blue, 100);
    EXPECT_EQ(wp.sum, 300);
    op.process_pixel(m, 7, 1, 1, 1, scan);
    // The window at x = 7 has means of 110, 90 and 100, again 300 in total. A new window must be
    // strictly brighter to win; if a tie were enough, blue would change to 110.
    EXPECT_EQ(wp.sum, 300);
    EXPECT_EQ(wp.blue, 100);  // the first window of the largest sum stays
    // At the box's corner the window is cut: two columns of two rows.
    op.process_pixel(m, 9, 0, 1, 1, scan);
    EXPECT_EQ(wp.sum, 300);
    // A fresh result is needed because this window also sums to 300 and would lose the tie against
    // the one already stored.
    WhitePoint corner;
    scan.extra = reinterpret_cast<uintptr_t>(&corner);
    op.process_pixel(m, 8, 0, 1, 1, scan);
    // At (8, 0) the box cuts off the row above, leaving three columns of two rows. The mean
    // divides by those six pixels and not by nine: 660 / 6 = 110.
    EXPECT_EQ(corner.blue, (230 * 2 + 50 * 4) / 6);
}

TEST(WhitenPixelOperations, WhiteningLeavesTheIrisAndFarPixelsUntinted)
{
    static const int eye_table[9] = {255, 254, 253, 240, 220, 210, 120, 50, 30};
    B3EllipseRegion iris;
    iris.set_circle(20, 10, 4, 2, false);
    ZGeneralPixelMap m(60, 20, ZGeneralPixelMap::BGRA8);
    std::mt19937 rng(3);
    // Samples from 150 to 249 stay bright, near the white level of 230 set below.
    for (int i = 0; i < m.stride * 20; ++i)
        m.data[i] = static_cast<uint8_t>(150 + rng() % 100);
    const ZGeneralPixelMap before(m);
    WhitenEyePixelOperation<uint8_t> op;
    op.iris = &iris;
    op.gain = 0.5;
    op.eye_width = 20;
    op.white_level = 230;
    op.centre_tint = 1;
    op.edge_tint = 1;
    op.tint_table = eye_table;
    EXPECT_EQ(op.weight_mode(), 1);
    // The eye member gets its white level from its own field, so extra is 0 here; the teeth member
    // further down needs a white point address in its place.
    PixelScan scan = scan_with(0, 0.5, 0.3);
    // The centroid is placed on the iris centre, and the tile reaches up to 39 pixels to the right
    // of it, almost twice the eye width.
    scan.centroid_x = 20;
    scan.centroid_y = 10;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x)
            op.process_pixel(m, x, y, 0.1, 1, scan);
    // Inside the iris ellipse nothing changes.
    for (int y = 7; y <= 13; ++y)
        for (int x = 17; x <= 23; ++x)
            if ((x - 20) * (x - 20) + (y - 10) * (y - 10) < 16) {
                // The bound 16 is the squared iris radius, so pixels exactly on the edge are left
                // out. All four bytes are compared.
                EXPECT_EQ(std::memcmp(m.row(y) + 4 * x, before.row(y) + 4 * x, 4), 0) << x << "," << y;
            }
    // With a = 0 only desaturation: far pixels end with equal channels or keep them.
    WhitenPixelOperation<uint8_t> teeth;
    static const int teeth_table[9] = {252, 247, 244, 252, 226, 190, 115, 58, 21};
    teeth.gain = 1;
    teeth.mouth_width = 10;
    teeth.tint_table = teeth_table;
    WhitePoint wp{200, 200, 200, 600};
    PixelScan ts = scan_with(reinterpret_cast<uintptr_t>(&wp), 1.0, 0.05);
    // From (30, 10) to pixel (0, 0) is about 31.6 pixels, more than three mouth widths of 10.
    ts.centroid_x = 30;
    ts.centroid_y = 10;
    ZGeneralPixelMap t = one_pixel(ZGeneralPixelMap::BGRA8, {190, 200, 210, 9});
    teeth.process_pixel(t, 0, 0, 1, 1, ts);  // 30 pixels away: desaturated, not tinted
    // Desaturation lifts the channels to the largest one, 210, and does not average them, so the
    // pixel turns grey without getting darker.
    EXPECT_EQ(t.data[0], 210);
    EXPECT_EQ(t.data[1], 210);
    EXPECT_EQ(t.data[2], 210);
    // A pixel far below the white point is ignored (A falls to 0).
    ZGeneralPixelMap dark = one_pixel(ZGeneralPixelMap::BGRA8, {100, 100, 110, 9});
    teeth.process_pixel(dark, 0, 0, 1, 1, ts);
    EXPECT_EQ(dark.data[0], 100);
    EXPECT_EQ(dark.data[2], 110);
}

// ---- every member in both depths ----------------------------------------------------

namespace {

// Tile size shared by the tiles, references and masks below, so that one pair of coordinates is
// valid in each of them.
constexpr int kW = 64, kH = 48;

// Random 8-bit tile and its 16-bit twin (every sample x 257; the HSV twin keeps hue and
// saturation bytes and widens the value).
struct TilePair {
    ZGeneralPixelMap t8{kW, kH, ZGeneralPixelMap::BGRA8};
    ZGeneralPixelMap t16;
    bool hsv;

    // low sets the darkest sample, so 150 gives samples from 150 to 255. The seed fixes the tile,
    // which makes a failure repeatable.
    TilePair(bool hsv_form, unsigned seed, int low = 0) : hsv(hsv_form)
    {
        std::mt19937 rng(seed);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW * 4; ++x)
                t8.row(y)[x] = static_cast<uint8_t>(low + rng() % (256 - low));
        if (hsv) {
            t16 = ZGeneralPixelMap(kW, kH, ZGeneralPixelMap::BGRX8);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    uint8_t* p = t8.row(y) + 4 * x;
                    // Hue has 252 steps, so random bytes are folded into 0 to 251. This is done in
                    // the 8-bit tile before the copy, so that both twins start from the same valid
                    // hue.
                    p[0] = static_cast<uint8_t>(p[0] % 252);
                    uint8_t* q = t16.row(y) + 4 * x;
                    q[0] = p[0];
                    q[1] = p[1];
                    *reinterpret_cast<uint16_t*>(q + 2) = static_cast<uint16_t>(p[2] * 257);
                }
        } else {
            // The factor 257 maps the full range exactly, as 255 x 257 = 65535, and dividing by
            // 257 brings every 8-bit level back without loss.
            t16 = ZGeneralPixelMap(kW, kH, ZGeneralPixelMap::BGRA16);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW * 4; ++x)
                    reinterpret_cast<uint16_t*>(t16.row(y))[x] = static_cast<uint16_t>(t8.row(y)[x] * 257);
        }
    }

    // Largest difference over the colour channels (hue, saturation, value for HSV)
    // between the 8-bit result and the 16-bit result divided by 257.
    int max_difference() const
    {
        int worst = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint8_t* p = t8.row(y) + 4 * x;
                // In the HSV form the fourth byte is left out, because in the 16-bit twin it is
                // half of the value. Hue is compared as a plain number, so 251 against 0 would
                // count as 251 and not as one step.
                if (hsv) {
                    const uint8_t* q = t16.row(y) + 4 * x;
                    worst = std::max({worst, std::abs(p[0] - q[0]), std::abs(p[1] - q[1]),
                                      std::abs(p[2] - *reinterpret_cast<const uint16_t*>(q + 2) / 257)});
                } else {
                    const uint16_t* q = reinterpret_cast<const uint16_t*>(t16.row(y)) + 4 * x;
                    // The loop runs over four samples, so alpha has to agree between the depths
                    // too.
                    for (int c = 0; c < 4; ++c)
                        worst = std::max(worst, std::abs(p[c] - q[c] / 257));
                }
            }
        return worst;
    }
    // Adds one for each row that differs in at least one byte, so the result lies between 0 and
    // kH.
    int changed_pixels(const ZGeneralPixelMap& before) const
    {
        int n = 0;
        for (int y = 0; y < kH; ++y)
            n += std::memcmp(t8.row(y), before.row(y), kW * 4) != 0;
        return n;
    }
};

// Inputs common to the member tests. References and masks exist at both depths with the same
// content, so each form of an operation reads a map of its own sample width.
struct Shared {
    std::vector<ZDoublePoint> points;
    PixelOutline outline{{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}};
    B3EllipseRegion iris;
    ZGeneralPixelMap ref8{kW, kH, ZGeneralPixelMap::Alpha8}, ref16{kW, kH, ZGeneralPixelMap::Alpha16};
    ZGeneralPixelMap mask8{kW, kH, ZGeneralPixelMap::Alpha8}, mask16{kW, kH, ZGeneralPixelMap::Alpha16};
    // The picture has no 16-bit twin: the catch light and contact lens members read the same 8-bit
    // picture at either depth.
    ZGeneralPixelMap picture{20, 20, ZGeneralPixelMap::BGRA8};

    Shared()
    {
        // An eye-like band: lower lid below (larger y), upper lid above.
        const double xs[5] = {6, 18, 32, 46, 58};
        const double lower[5] = {24, 34, 38, 34, 24}, upper[5] = {24, 12, 8, 12, 24};
        // The lower lid must be added first, because the outline refers to it as points 0 to 4 and
        // to the upper lid as 5 to 9.
        for (int k = 0; k < 5; ++k)
            points.emplace_back(xs[k], lower[k]);
        for (int k = 0; k < 5; ++k)
            points.emplace_back(xs[k], upper[k]);
        iris.set_circle(32, 23, 10, 4, false);
        std::mt19937 rng(11);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // The reference is random, while the mask is a diagonal ramp that wraps at 256, so
                // the protected operations meet weights from none to full across the tile.
                const int r = static_cast<int>(rng() % 256), m = (x * 7 + y * 3) % 256;
                ref8.row(y)[x] = static_cast<uint8_t>(r);
                reinterpret_cast<uint16_t*>(ref16.row(y))[x] = static_cast<uint16_t>(r * 257);
                mask8.row(y)[x] = static_cast<uint8_t>(m);
                reinterpret_cast<uint16_t*>(mask16.row(y))[x] = static_cast<uint16_t>(m * 257);
            }
        for (int i = 0; i < picture.stride * 20; ++i)
            picture.data[i] = static_cast<uint8_t>(rng());
    }
};

template <typename Op>
void run(Op& op, ZGeneralPixelMap& image, const Shared& s, uint64_t extra, double a, double b)
{
    op.apply(image, 0, 0, kW, kH, s.points, s.outline, 5, extra, a, b, 0);
}

}  // namespace

// Each operation is set up twice with matching parameters and run on twin tiles, and the results
// must agree after scaling back. This catches a constant that was adapted for one depth only.
TEST(PixelOperationMembers, SixteenBitFormsFollowTheEightBitForms)
{
    const Shared s;
    static const int eye_table[9] = {255, 254, 253, 240, 220, 210, 120, 50, 30};
    // run8 and run16 have to describe the same effect. A case that leaves out the tolerance gets
    // the default of 1.
    struct PairCase {
        const char* name;
        bool hsv;
        std::function<void(ZGeneralPixelMap&)> run8, run16;
        // 1 where the forms differ only in width; the contact lens has its own 16-bit
        // formula, whose lens weight keeps the fraction the 8-bit form truncates.
        int tolerance = 1;
    };
    // Settings on the sample scale, such as levels and strengths, are multiplied by 257 in the
    // 16-bit form; factors, positions and radii are the same in both. The HSV members also take
    // the sample maximum, 255 or 65535, in extra.
    const std::vector<PairCase> cases = {
        {"hue", true,
         [&](ZGeneralPixelMap& m) { HueOperation<Z8_PixelHSV_tag> op; run(op, m, s, 255, 1, 13); },
         [&](ZGeneralPixelMap& m) { HueOperation<Z16_PixelHSV_tag> op; run(op, m, s, 65535, 1, 13); }},
        {"saturation", true,
         [&](ZGeneralPixelMap& m) { SaturationOperation<Z8_PixelHSV_tag> op; run(op, m, s, 255, 1.4, 0); },
         [&](ZGeneralPixelMap& m) { SaturationOperation<Z16_PixelHSV_tag> op; run(op, m, s, 65535, 1.4, 0); }},
        {"value", true,
         [&](ZGeneralPixelMap& m) { ValueOperation<Z8_PixelHSV_tag> op; run(op, m, s, 255, 1.3, 0.05); },
         [&](ZGeneralPixelMap& m) { ValueOperation<Z16_PixelHSV_tag> op; run(op, m, s, 65535, 1.3, 0.05); }},
        {"sharpen", true,
         [&](ZGeneralPixelMap& m) {
             SharpenOperation<Z8_PixelHSV_tag> op;
             op.reference = &s.ref8; op.centre_x = 30; op.centre_y = 22; op.radius_sq = 200;
             run(op, m, s, 255, 2, 0);
         },
         [&](ZGeneralPixelMap& m) {
             SharpenOperation<Z16_PixelHSV_tag> op;
             op.reference = &s.ref16; op.centre_x = 30; op.centre_y = 22; op.radius_sq = 200;
             run(op, m, s, 65535, 2, 0);
         }},
        {"sharpen2", true,
         [&](ZGeneralPixelMap& m) { SharpenOperation2<Z8_PixelHSV_tag> op; op.reference = &s.ref8; run(op, m, s, 255, 1.5, 0); },
         [&](ZGeneralPixelMap& m) { SharpenOperation2<Z16_PixelHSV_tag> op; op.reference = &s.ref16; run(op, m, s, 65535, 1.5, 0); }},
        {"darken sharpen2", true,
         [&](ZGeneralPixelMap& m) { DarkenSharpenOperation2<Z8_PixelHSV_tag> op; op.reference = &s.ref8; run(op, m, s, 255, 1.5, 0); },
         [&](ZGeneralPixelMap& m) { DarkenSharpenOperation2<Z16_PixelHSV_tag> op; op.reference = &s.ref16; run(op, m, s, 65535, 1.5, 0); }},
        {"iris value", true,
         [&](ZGeneralPixelMap& m) {
             IrisValueOperation<Z8_PixelHSV_tag> op;
             op.iris = &s.iris; op.pupil_darkening = 0.7; op.pupil_level = 30; op.ring_gain = 1.4; op.protect_mask = &s.mask8;
             run(op, m, s, 255, 0, 0);
         },
         [&](ZGeneralPixelMap& m) {
             IrisValueOperation<Z16_PixelHSV_tag> op;
             // The level is a sample value and becomes 30 x 257 = 7710, while darkening and ring
             // gain are plain factors and stay as they are.
             op.iris = &s.iris; op.pupil_darkening = 0.7; op.pupil_level = 30 * 257; op.ring_gain = 1.4; op.protect_mask = &s.mask16;
             run(op, m, s, 65535, 0, 0);
         }},
        {"red eye", false,
         [&](ZGeneralPixelMap& m) { CorrectRedPixelOperation<uint8_t> op; op.iris = &s.iris; run(op, m, s, 0, 0, 0); },
         [&](ZGeneralPixelMap& m) { CorrectRedPixelOperation<uint16_t> op; op.iris = &s.iris; run(op, m, s, 0, 0, 0); }},
        {"iris colour", false,
         [&](ZGeneralPixelMap& m) {
             IrisColorOperation<Z8_Pixel_tag> op; op.set_colour(&s.iris, 0.8, 0.4, 0.7); op.protect_mask = &s.mask8;
             run(op, m, s, 0, 0, 0);
         },
         [&](ZGeneralPixelMap& m) {
             // The arguments match the 8-bit case because set_colour scales the target to the
             // depth chosen by the tag.
             IrisColorOperation<Z16_Pixel_tag> op; op.set_colour(&s.iris, 0.8, 0.4, 0.7); op.protect_mask = &s.mask16;
             run(op, m, s, 0, 0, 0);
         }},
        {"catch light", false,
         [&](ZGeneralPixelMap& m) {
             // The 20 x 20 picture covers x from 22 to 41 and y from 14 to 33, which places it
             // over the iris around (32, 23).
             CatchLightOperation<uint8_t> op; op.picture = &s.picture; op.picture_x = 22; op.picture_y = 14; op.strength = 180;
             run(op, m, s, 0, 0, 0);
         },
         [&](ZGeneralPixelMap& m) {
             CatchLightOperation<uint16_t> op; op.picture = &s.picture; op.picture_x = 22; op.picture_y = 14; op.strength = 180 * 257;
             run(op, m, s, 0, 0, 0);
         }},
        {"contact lens", false,
         [&](ZGeneralPixelMap& m) {
             ContactLensOperation<uint8_t> op; op.picture = &s.picture; op.picture_x = 22; op.picture_y = 14; op.strength = 200;
             run(op, m, s, 0, 0, 0);
         },
         [&](ZGeneralPixelMap& m) {
             ContactLensOperation<uint16_t> op; op.picture = &s.picture; op.picture_x = 22; op.picture_y = 14; op.strength = 200 * 257;
             run(op, m, s, 0, 0, 0);
         }, 2},
        {"eyebrow pencil", false,
         [&](ZGeneralPixelMap& m) {
             EyebrowPencilOperation<uint8_t> op; op.opacity = 153;
             op.red_term = static_cast<int>(153 * 255 * 0.3); op.green_term = static_cast<int>(153 * 255 * 0.2); op.blue_term = static_cast<int>(153 * 255 * 0.1);
             run(op, m, s, 0, 0, 0);
         },
         [&](ZGeneralPixelMap& m) {
             // Opacity stays 153 of 256 at both depths and only the colour terms grow. The
             // largest, 153 x 65535 x 0.3, is about 3 million and fits an int easily.
             EyebrowPencilOperation<uint16_t> op; op.opacity = 153;
             op.red_term = static_cast<int>(153 * 65535 * 0.3); op.green_term = static_cast<int>(153 * 65535 * 0.2); op.blue_term = static_cast<int>(153 * 65535 * 0.1);
             run(op, m, s, 0, 0, 0);
         }},
        {"whiten eye", false,
         [&](ZGeneralPixelMap& m) {
             WhitenEyePixelOperation<uint8_t> op; op.iris = &s.iris; op.protect_mask = &s.mask8; op.gain = 0.6; op.eye_width = 50;
             op.white_level = 220; op.centre_tint = 0.9; op.edge_tint = 0.8; op.tint_table = eye_table;
             run(op, m, s, 0, 0.7, 0.4);
         },
         [&](ZGeneralPixelMap& m) {
             WhitenEyePixelOperation<uint16_t> op; op.iris = &s.iris; op.protect_mask = &s.mask16; op.gain = 0.6; op.eye_width = 50;
             // The white level and both tints are in sample units and scale by 257. The tint table
             // is shared and stays in 8-bit units.
             op.white_level = 220 * 257; op.centre_tint = 0.9 * 257; op.edge_tint = 0.8 * 257; op.tint_table = eye_table;
             run(op, m, s, 0, 0.7, 0.4);
         }},
        {"whiten teeth", false,
         [&](ZGeneralPixelMap& m) {
             // The white point travels through extra as an integer address, so it must outlive the
             // apply call. Its last field is the sum of the three channels, 210 + 215 + 220 = 645.
             static WhitePoint wp{210, 215, 220, 645};
             WhitenPixelOperation<uint8_t> op; op.gain = 0.7; op.mouth_width = 50; op.tint_table = eye_table;
             run(op, m, s, reinterpret_cast<uintptr_t>(&wp), 0.6, 0.3);
         },
         [&](ZGeneralPixelMap& m) {
             // The sum has to be scaled together with the channels, or it would no longer match
             // them.
             static WhitePoint wp{210 * 257, 215 * 257, 220 * 257, 645 * 257};
             WhitenPixelOperation<uint16_t> op; op.gain = 0.7; op.mouth_width = 50; op.tint_table = eye_table;
             run(op, m, s, reinterpret_cast<uintptr_t>(&wp), 0.6, 0.3);
         }},
    };
    for (const PairCase& c : cases) {
        // The bright tiles go to cases whose name starts with w, so the name of a new case also
        // decides which samples it gets.
        for (const unsigned seed : {1u, 2u, 3u}) {
            // Bright tiles for the whitening members, so their tolerance windows are reached.
            TilePair tiles(c.hsv, seed, c.name[0] == 'w' ? 150 : 0);
            // Taken before the operations run, since they edit the tiles in place.
            const ZGeneralPixelMap before(tiles.t8);
            c.run8(tiles.t8);
            c.run16(tiles.t16);
            EXPECT_LE(tiles.max_difference(), c.tolerance) << c.name << " seed " << seed;
            // Two forms that both did nothing would agree perfectly, so the 8-bit result must also
            // differ from its input.
            EXPECT_GT(tiles.changed_pixels(before), 5) << c.name << " changes the tile";
        }
    }
}

TEST(PixelOperationMembers, MeasuringMembersInBothDepths)
{
    const Shared s;
    // Samples start at 100, which gives the white point search and the sclera sums bright material
    // to work on.
    TilePair tiles(false, 9, 100);
    // White point: means in 16-bit units, within one 8-bit step.
    WhitePoint w8, w16;
    FindWhitePointPixelOperation<uint8_t> f8;
    FindWhitePointPixelOperation<uint16_t> f16;
    run(f8, tiles.t8, s, reinterpret_cast<uintptr_t>(&w8), 0, 0);
    run(f16, tiles.t16, s, reinterpret_cast<uintptr_t>(&w16), 0, 0);
    // Makes sure a window was accepted at all; otherwise the comparisons below would only compare
    // untouched results.
    EXPECT_GT(w8.sum, 0);
    EXPECT_LE(std::abs(w8.blue - w16.blue / 257), 1);
    EXPECT_LE(std::abs(w8.green - w16.green / 257), 1);
    EXPECT_LE(std::abs(w8.red - w16.red / 257), 1);
    // Eye-whitening sums: the same pixels count; levels scale by 257, the sclera
    // weights do not (their divisors differ by depth).
    B3EyeWhitenRecord r8, r16;
    // Both records are cleared first because the measurement adds to what it finds there.
    r8.reset();
    r16.reset();
    CalcWhitenDataPixelOperation<uint8_t> c8;
    CalcWhitenDataPixelOperation<uint16_t> c16;
    // Both depths measure against the same region, so each pixel is sorted into sclera or iris in
    // the same way.
    c8.iris = c16.iris = &s.iris;
    c8.record = &r8;
    c16.record = &r16;
    run(c8, tiles.t8, s, 0, 0, 0);
    run(c16, tiles.t16, s, 0, 0, 0);
    EXPECT_GT(r8.sclera_count, 50);
    // The counts must match exactly, because counting depends on outline weight and position,
    // which are identical for both tiles.
    EXPECT_EQ(r8.sclera_count, r16.sclera_count);
    EXPECT_EQ(r16.sclera_level, 257 * r8.sclera_level);
    // Squares grow with the square of the scale, 257 x 257 = 66049. The levels and squares are
    // compared before finish, while they are still exact integer sums.
    EXPECT_EQ(r16.sclera_sq_sum, 257 * 257 * r8.sclera_sq_sum);
    // These two checks confirm that the iris and its disc were reached, so the run covered more
    // than sclera pixels.
    EXPECT_GT(r8.iris_weight, 0);
    EXPECT_GT(r8.disc_weight, 0);
}
