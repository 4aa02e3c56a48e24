/*
 * Checks the value types for colours, from 8-bit and 16-bit BGRA pixels to colours with double and
 * float channels. Values pass between them by widening, narrowing or scaling, and the expected
 * numbers fix where a step truncates, rounds or saturates. The float colour is also tested for
 * arithmetic, blending and its trip through a four-value key-value entry. The tests share no
 * state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "Utility/Colour/ZDoubleColour.h"
#include "Utility/Colour/ZFloatColour.h"
#include "Utility/Colour/ZPixelBGRA.h"
#include "Utility/Core/ZString.h"
#include "Utility/KeyValue/ZKVDException.h"
#include "Utility/KeyValue/ZKVFloat.h"
#include "Utility/KeyValue/ZKVInteger.h"

namespace {

TEST(ColourPixelValues, MemoryLayoutAndConstructors)
{
    const ZPixelBGRA8 p(10, 20, 30);
    uint8_t bytes[4];
    std::memcpy(bytes, &p, 4);
    EXPECT_EQ(bytes[0], 30);
    EXPECT_EQ(bytes[1], 20);
    EXPECT_EQ(bytes[2], 10);
    EXPECT_EQ(bytes[3], 255);
    uint32_t word;
    std::memcpy(&word, &p, 4);
    EXPECT_EQ(word, 0xFF0A141Eu);  // 0xAARRGGBB on a little-endian machine

    const ZPixelBGRA16 q(0x1234, 0x5678, 0x9ABC);
    uint16_t samples[4];
    std::memcpy(samples, &q, 8);
    EXPECT_EQ(samples[0], 0x9ABC);
    EXPECT_EQ(samples[2], 0x1234);
    EXPECT_EQ(samples[3], 65535);

    // Arguments are truncated to the channel width.
    EXPECT_EQ(ZPixelBGRA8(256 + 7, -1, 0, 300), ZPixelBGRA8(7, 255, 0, 44));
    EXPECT_EQ(ZPixelBGRA16(65536 + 3, 0, 0, 0).r, 3);
    // Without arguments alpha is 0 as well, whereas the form with three channels, like set with
    // three, makes the pixel opaque.
    EXPECT_EQ(ZPixelBGRA8(), ZPixelBGRA8(0, 0, 0, 0));
    ZPixelBGRA8 s;
    s.set(1, 2, 3);
    EXPECT_EQ(s, ZPixelBGRA8(1, 2, 3, 255));
    EXPECT_NE(s, ZPixelBGRA8(1, 2, 3, 254));
}

// Full white has to give exactly the maximum, so the grey weights must not lose anything in
// rounding. The results for pure red and blue fit the usual weights: 0.299 x 255 is about 76.2 and
// 0.114 x 255 about 29.1.
TEST(ColourPixelValues, GreyAndDepthConversions)
{
    EXPECT_EQ(ZPixelBGRA8(255, 255, 255).grey(), 255u);
    EXPECT_EQ(ZPixelBGRA8(255, 0, 0).grey(), 76u);
    EXPECT_EQ(ZPixelBGRA8(0, 0, 255).grey(), 29u);
    EXPECT_EQ(ZPixelBGRA16(65535, 65535, 65535).grey(), 65535u);

    // Narrowing keeps the high byte and does not round: 0x12AB gives 0x12, although 0x13 would be
    // nearer.
    const ZPixelBGRA8 narrowed = ZPixelBGRA16(0x12AB, 0, 0, 0xFFFF).to_bgra8();
    EXPECT_EQ(narrowed.r, 0x12);
    EXPECT_EQ(narrowed.a, 0xFF);
    // Widening multiplies by 257, which repeats the byte: 4 becomes 1028, or 0x0404. The full
    // range is reached, 255 giving 65535, and the high byte is the original value, so narrowing
    // restores it.
    EXPECT_EQ(ZPixelBGRA8(1, 2, 3, 4).to_bgra16(), ZPixelBGRA16(257, 514, 771, 1028));
    // Every 8-bit value survives widening and narrowing.
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(ZPixelBGRA8(v, v, v, v).to_bgra16().to_bgra8(), ZPixelBGRA8(v, v, v, v));

    // The helpers cut their argument to the source width first. 0x1FF becomes 0xFF and then 65535,
    // so excess bits cannot spill into a neighbouring channel.
    EXPECT_EQ(channel8_to16(0x1FF), 65535u);
    EXPECT_EQ(channel8_to8(0x1FF), 255u);
    EXPECT_EQ(channel16_to8(0x12FF), 0x12u);
    EXPECT_EQ(channel16_to16(0x12345), 0x2345u);
}

TEST(ColourDoubleColour, LayoutComparisonAndPixel)
{
    const ZDoubleColour c(1, 0.5, 0, 1);
    double stored[4];
    std::memcpy(stored, &c, sizeof stored);
    EXPECT_EQ(stored[0], 0);    // blue
    EXPECT_EQ(stored[1], 0.5);  // green
    EXPECT_EQ(stored[2], 1);    // red
    // 0.5 x 255 is 127.5, which goes up to 128.
    EXPECT_EQ(c.to_pixel(), ZPixelBGRA8(255, 128, 0, 255));

    // Equality of double colours has a tolerance of about 1e-5 per channel: a difference of 9e-6
    // is equal, one of 2e-5 is not. Such an equality is not transitive, so it is unsuitable for
    // keys or hashing.
    EXPECT_TRUE(ZDoubleColour(0.1, 0.2, 0.3, 1) == ZDoubleColour(0.100009, 0.2, 0.3, 1));
    EXPECT_TRUE(ZDoubleColour(0.1, 0.2, 0.3, 1) != ZDoubleColour(0.10002, 0.2, 0.3, 1));
    // Alpha is 0 here and the luminance still 1, so alpha plays no part in it.
    EXPECT_DOUBLE_EQ(ZDoubleColour(1, 1, 1, 0).inq_luminance(), 1.0);
    EXPECT_DOUBLE_EQ(ZDoubleColour(0, 0, 1, 0).inq_luminance(), 0.114);

    const ZFloatColour f = ZDoubleColour(0.25, 0.5, 0.75, 1).to_float_colour();
    EXPECT_EQ(f, ZFloatColour(0.25, 0.5, 0.75, 1));
    EXPECT_TRUE(f.to_double_colour() == ZDoubleColour(0.25, 0.5, 0.75, 1));
}

// to_pixel limits a channel to 0 ... 255 and turns NaN into 0.
TEST(ColourDoubleColour, ChannelsOutsideTheRangeSaturate)
{
    struct Case {
        double x;
        unsigned byte;
    };
    const Case cases[] = {{0, 0}, {1, 255}, {0.5, 128}, {-0.3, 0}, {1.2, 255},
                          {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(ZDoubleColour(c.x, c.x, c.x, c.x).to_pixel(), ZPixelBGRA8(c.byte, c.byte, c.byte, c.byte));
    }
    // The helper alone stops at 0 but not at 255: 1.2 x 255 = 306. The upper limit has to be
    // applied afterwards, as cutting 306 to eight bits would leave 50.
    EXPECT_EQ(channel_to_byte(1.2), 306u);
    EXPECT_EQ(channel_to_byte(-1), 0u);
    EXPECT_TRUE(nearly_equal(1.0, 1.0 + 9e-6));
    EXPECT_FALSE(nearly_equal(1.0, 1.0 + 2e-5));
}

TEST(ColourFloatColour, ConstructorsAndArithmetic)
{
    EXPECT_EQ(ZFloatColour(0.25), ZFloatColour(0.25, 0.25, 0.25, 1));
    EXPECT_EQ(ZFloatColour(0.25, 0.5), ZFloatColour(0.25, 0.25, 0.25, 0.5));
    EXPECT_EQ(ZFloatColour(0.1, 0.2, 0.3), ZFloatColour(0.1, 0.2, 0.3, 1));
    EXPECT_EQ(ZFloatColour(0.1, 0.2, 0.3, 0.4).r, 0.1f);
    ZFloatColour cleared(1, 1, 1, 1);
    cleared.clear();
    EXPECT_EQ(cleared, ZFloatColour());

    ZFloatColour sum(0.8, 0.8, 0.8, 0.5);
    // Both ends are limited, and alpha too: 0.8 + 0.5 gives 1, 0.8 - 1 gives 0, and alpha 0.5 +
    // 0.7 gives 1.
    sum.add_clamped(ZFloatColour(0.5, -1, 0, 0.7));
    EXPECT_EQ(sum, ZFloatColour(1, 0, 0.8f, 1));

    // The weights are 0.3, 0.6 and 0.1, while ZDoubleColour gives blue 0.114. The luminances of
    // the two types are therefore not interchangeable.
    EXPECT_DOUBLE_EQ(ZFloatColour(1, 0, 0).inq_luminance(), 0.3);
    EXPECT_DOUBLE_EQ(ZFloatColour(0.5, 0.5, 0.5).inq_luminance(), (0.6 * 0.5 + 0.3 * 0.5) + 0.1 * 0.5);

    const ZFloatColour from(0, 0.5, 1, 1);
    const ZFloatColour to(1, 0.5, 0, 0);
    EXPECT_EQ(from.interpolate(to, 0.25), ZFloatColour(0.25, 0.5, 0.75, 0.75));
    ZFloatColour moved(from);
    moved.interpolate_in_place(to, 1);
    EXPECT_EQ(moved, to);
}

TEST(ColourFloatColour, BlendOver)
{
    const ZFloatColour red(1, 0, 0, 1);
    const ZFloatColour blue(0, 0, 1, 1);
    ZFloatColour d = blue;
    d.blend_over(red);
    EXPECT_EQ(d, red);

    d = blue;
    d.blend_over(ZFloatColour(1, 0, 0, 0));
    EXPECT_EQ(d, blue);
    // A tiny source alpha is treated like 0 and leaves the destination unchanged.
    d.blend_over(ZFloatColour(1, 0, 0, 1e-7));
    EXPECT_EQ(d, blue);

    // Half-transparent red over half-transparent blue. The alpha is 0.5 + 0.5 x (1 - 0.5) = 0.75.
    // The colour is divided by it, because channels are not premultiplied: red is 0.5 / 0.75 = 2/3
    // and blue 0.25 / 0.75 = 1/3.
    d = ZFloatColour(0, 0, 1, 0.5);
    d.blend_over(ZFloatColour(1, 0, 0, 0.5));
    EXPECT_FLOAT_EQ(d.a, 0.75f);
    EXPECT_FLOAT_EQ(d.r, 2.0f / 3);
    EXPECT_FLOAT_EQ(d.b, 1.0f / 3);
    EXPECT_FLOAT_EQ(d.g, 0.0f);
}

TEST(ColourFloatColour, KeyValueRoundTrip)
{
    const ZFloatColour colour(0.1, 0.2, 0.3, 0.4);
    const std::unique_ptr<ZKVFloat> entry = colour.to_kv(ZString("tint"));
    ASSERT_EQ(entry->count(), 4);
    EXPECT_EQ(entry->inq_mode(), 0);
    EXPECT_EQ(entry->inq_precision(), 6);
    // The entry holds the float widened to double, which is not the double 0.3. Widening loses
    // nothing, so reading the entry back gives the same colour.
    EXPECT_EQ(entry->values()[2], static_cast<double>(0.3f));
    EXPECT_EQ(ZFloatColour(*entry), colour);

    const ZKVFloat three(ZString("tint"), 0.1, 0.2, 0.3);
    // Reading is strict: three values are refused, and so are four values of integer type. Neither
    // is filled up or converted.
    EXPECT_THROW(ZFloatColour{three}, ZKVDException);
    const ZKVInteger integer(ZString("tint"), std::vector<int32_t>{1, 2, 3, 4});
    EXPECT_THROW(ZFloatColour{integer}, ZKVDException);
}

}  // namespace
