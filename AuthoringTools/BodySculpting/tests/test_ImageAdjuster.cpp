// The picture adjustments applied to pixel maps: the neutral and toning paths, the colour
// table against the colour model it is fitted to, regions, and damaged parameter streams.

#include <gtest/gtest.h>

#include "AuthoringTools/BodySculpting/ImageOperations/ImageAdjuster.h"
#include "AuthoringTools/BodySculpting/ImageOperations/SwatchColourGrading.h"
#include "AuthoringTools/BodySculpting/ImageOperations/SwatchInternal.h"
#include "AuthoringTools/BodySculpting/tests/ImageOpsTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <QByteArray>

#include <cmath>
#include <random>

using namespace BodySculpting;
using namespace image_ops_test;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;

namespace {

// Smooth moderate colours: bright enough to move, never so bright that exposure needs the
// highlight roll-off.
ZGeneralPixelMap smooth_photo(int type, int w = 64, int h = 48)
{
    const int64_t scale = type == ZGeneralPixelMap::BGRA16 ? 257 : 1;
    return make_map(w, h, type, [&](int x, int y, int c) -> int64_t {
        switch (c) {
        case 0: return (40 + 100 * x / w) * scale;
        case 1: return (60 + 80 * y / h) * scale;
        case 2: return (50 + 100 * (x + y) / (w + h)) * scale;
        default: return 200 * scale + (x % 3);
        }
    });
}

VRect whole(const ZGeneralPixelMap& map)
{
    return VRect(map);
}

// The y-up rectangle of the pixel rows top .. bottom - 1 and columns left .. right - 1.
VRect rows_rect(const ZGeneralPixelMap& map, int left, int top, int right, int bottom)
{
    return VRect(VPoint2D(left, map.height - bottom), VPoint2D(right, map.height - top));
}

} // namespace

TEST(ImageAdjuster, NeutralValuesLeaveTheImageOrCopyTheRegion)
{
    for (const int type : {int(ZGeneralPixelMap::BGRA8), int(ZGeneralPixelMap::BGRA16)}) {
        SCOPED_TRACE(type);
        const ZGeneralPixelMap photo = random_map(37, 29, type, 7);
        ImageAdjuster adjuster(&photo);
        ZGeneralPixelMap same(photo);
        adjuster.adjust_image(same, same, whole(same));
        EXPECT_TRUE(same_pixels(same, photo));

        // Different maps: only the region is copied.
        ZGeneralPixelMap out = make_map(37, 29, type, [](int, int, int) { return 3; });
        const ZGeneralPixelMap before(out);
        adjuster.adjust_image(photo, out, rows_rect(photo, 5, 4, 20, 11));
        for (int y = 0; y < 29; ++y)
            for (int x = 0; x < 37; ++x) {
                const bool inside = x >= 5 && x < 20 && y >= 4 && y < 11;
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(sample(out, x, y, c), sample(inside ? photo : before, x, y, c)) << x << "," << y;
            }
    }
}

TEST(ImageAdjuster, SliderPositionsAreClampedAndValuesAreNot)
{
    ImageAdjuster adjuster(nullptr);
    const struct {
        int index;
        double position;
        double value;
    } cases[] = {{2, 1.3, 2.5}, {2, -0.2, -2.5}, {0, 0.75, 0.1}, {3, 0.5, 0.5}, {11, 0.0, -1.0}};
    for (const auto& c : cases) {
        adjuster.set_slider_position(c.index, c.position);
        EXPECT_NEAR(adjuster.inq_parameter_value(c.index), c.value, 1e-12) << c.index << " " << c.position;
        EXPECT_NEAR(adjuster.inq_normalised_value(c.index), std::clamp(c.position, 0.0, 1.0), 1e-12);
    }
    adjuster.set_value(4, 7.5);
    EXPECT_EQ(adjuster.inq_parameter_value(4), 7.5);
}

// Black & white and sepia: the duotone worked out here in double from the pixel's
// luminance, truncated, for both depths; the corner cases written out.
TEST(ImageAdjuster, ToningFollowsTheDuotone)
{
    for (const int type : {int(ZGeneralPixelMap::BGRA8), int(ZGeneralPixelMap::BGRA16)}) {
        SCOPED_TRACE(type);
        const bool deep = type == ZGeneralPixelMap::BGRA16;
        const double full = deep ? 65535 : 255;
        const double half = deep ? 32767 : 127;
        const double tone[3] = {90.0 * full / 255, 90.0 * full / 255, 160.0 * full / 255};
        const ZGeneralPixelMap photo = random_map(23, 17, type, 3);
        for (const auto& [grey, sepia] : {std::pair{1.0, 0.0}, {0.0, 1.0}, {0.3, 0.6}, {2.0, 0.5}, {0.0, 0.25}}) {
            SCOPED_TRACE(testing::Message() << grey << " " << sepia);
            ImageAdjuster adjuster(&photo);
            adjuster.set_value(7, grey);
            adjuster.set_value(8, sepia);
            ZGeneralPixelMap out(photo);
            adjuster.adjust_image(out, out, whole(out));
            const double g = std::min(grey, 1.0);
            for (int y = 0; y < photo.height; ++y)
                for (int x = 0; x < photo.width; ++x) {
                    const int64_t l =
                        (sample(photo, x, y, 0) + 6 * sample(photo, x, y, 1) + 3 * sample(photo, x, y, 2)) / 10;
                    for (int c = 0; c < 3; ++c) {
                        const double target = l > half ? (full - tone[c]) * ((l - half - 1) / half) + tone[c]
                                                       : tone[c] * (1 - (half - l) / half);
                        const double mixed = target * sepia + sample(photo, x, y, c) * (1 - sepia);
                        const int64_t expected = int64_t(mixed * (1 - g) + l * g);
                        ASSERT_LE(std::abs(sample(out, x, y, c) - expected), 0) << x << "," << y << " c" << c;
                    }
                    ASSERT_EQ(sample(out, x, y, 3), sample(photo, x, y, 3));
                }
        }
    }
    // Sepia alone on the luminances 0, 128 and 255: black, the tone colour, white.
    ZGeneralPixelMap greys = make_map(3, 1, ZGeneralPixelMap::BGRA8, [](int x, int, int c) -> int64_t {
        return c == 3 ? 77 : (x == 0 ? 0 : x == 1 ? 128 : 255);
    });
    ImageAdjuster sepia(nullptr);
    sepia.set_value(8, 1.0);
    sepia.adjust_image(greys, greys, whole(greys));
    const int expected[3][4] = {{0, 0, 0, 77}, {90, 90, 160, 77}, {255, 255, 255, 77}};
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(sample(greys, x, 0, c), expected[x][c]) << x << " c" << c;
}

// An exposure or temperature step moves every colour as the colour model moves that colour
// (the model graded here on the pixel colours themselves), within the error of a 17-node
// table fitted to 128 samples: 6 levels at most, 1.5 on average (8-bit units).
TEST(ImageAdjuster, SlidersMoveColoursAsTheColourModelDoes)
{
    struct Case {
        const char* what;
        int index;
        double value;
    };
    const Case cases[] = {{"exposure up", 2, 0.5}, {"exposure down", 2, -0.6}, {"warmer", 0, 0.2},
                          {"cooler", 0, -0.2},      {"tint", 1, 0.2}};
    for (const int type : {int(ZGeneralPixelMap::BGRA8), int(ZGeneralPixelMap::BGRA16)}) {
        const ZGeneralPixelMap photo = smooth_photo(type);
        const int64_t unit = type == ZGeneralPixelMap::BGRA16 ? 257 : 1;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " type " << type);
            ImageAdjuster adjuster(&photo);
            adjuster.set_value(c.index, c.value);
            ZGeneralPixelMap out(photo);
            adjuster.adjust_image(out, out, whole(out));

            // Every pixel colour through the colour model, in 8-bit units.
            const int n = photo.width * photo.height;
            ZShortVector colours(3 * n);
            for (int i = 0; i < n; ++i)
                for (int k = 0; k < 3; ++k)
                    colours[3 * i + k] = int16_t(sample(photo, i % photo.width, i / photo.width, k) / unit);
            const double v = c.value;
            const ZShortVector graded = grade_swatch_colours(colours, 2.2, c.index == 0 ? v : 0, c.index == 1 ? v : 0,
                                                             c.index == 2 ? v : 0, 0, 0, 0, 0, 0, 0, 0);
            double error = 0.0;
            double moved = 0.0;
            int64_t worst = 0;
            for (int i = 0; i < n; ++i)
                for (int k = 0; k < 3; ++k) {
                    const int64_t got = sample(out, i % photo.width, i / photo.width, k);
                    const double d = std::abs(double(got) / unit - graded[3 * i + k]);
                    worst = std::max<int64_t>(worst, int64_t(std::ceil(d)));
                    error += d;
                    moved += std::abs(double(graded[3 * i + k]) - colours[3 * i + k]);
                }
            EXPECT_LE(worst, 6);
            EXPECT_LE(error / (3.0 * n), 1.5);
            EXPECT_GE(moved / (3.0 * n), 3.0);  // the step is no near-identity
            // Alpha is the photograph's.
            for (int y = 0; y < photo.height; ++y)
                for (int x = 0; x < photo.width; ++x)
                    ASSERT_EQ(sample(out, x, y, 3), sample(photo, x, y, 3));
        }
    }
}

// Regions: only the clipped work rectangle changes; a region outside the image and a size
// mismatch change nothing (the mismatch is reported).
TEST(ImageAdjuster, RegionsAndSizeMismatch)
{
    const ZGeneralPixelMap photo = smooth_photo(ZGeneralPixelMap::BGRA8, 40, 30);
    ImageAdjuster adjuster(&photo);
    adjuster.set_value(2, 1.0);
    adjuster.set_value(7, 0.5);
    ZGeneralPixelMap full(photo);
    adjuster.adjust_image(full, full, whole(full));
    ASSERT_FALSE(same_pixels(full, photo));

    ZGeneralPixelMap part(photo);
    adjuster.adjust_image(part, part, rows_rect(photo, 30, -5, 55, 12));  // reaches past the right and top
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= 30 && y < 12;
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(sample(part, x, y, c), sample(inside ? full : photo, x, y, c)) << x << "," << y;
        }

    ZGeneralPixelMap outside(photo);
    adjuster.adjust_image(outside, outside, rows_rect(photo, 50, 0, 70, 10));
    EXPECT_TRUE(same_pixels(outside, photo));

    ReportCapture reports;
    ZGeneralPixelMap smaller = make_map(40, 29, ZGeneralPixelMap::BGRA8, [](int, int, int) { return 9; });
    const ZGeneralPixelMap before(smaller);
    adjuster.adjust_image(photo, smaller, whole(photo));
    EXPECT_TRUE(same_pixels(smaller, before));
    ASSERT_EQ(reports.count(), 1);
    EXPECT_EQ(reports.last(), "ImageAdjuster::adjust_image -- Input images should have the same size.\n");
}

// One adjuster rendering again and again, its values changed between renders, gives the
// pixels a fresh adjuster with the same values gives: a kept colour table is never stale.
TEST(ImageAdjuster, RepeatedRendersFollowChangedValues)
{
    const ZGeneralPixelMap photo = smooth_photo(ZGeneralPixelMap::BGRA8, 40, 30);
    const auto fresh_render = [&photo](int index, double value) {
        ImageAdjuster adjuster(&photo);
        adjuster.set_value(index, value);
        ZGeneralPixelMap out(photo);
        adjuster.adjust_image(out, out, whole(out));
        return out;
    };
    struct Step {
        int index;
        double value;
    };
    // Exposure, the same again, back to neutral and up again, then a warmer temperature.
    const Step steps[] = {{2, 0.5}, {2, 0.5}, {2, 0.0}, {2, 0.5}, {0, 0.2}};
    ImageAdjuster kept(&photo);
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "index " << step.index << " value " << step.value);
        kept.set_value(0, 0.0);
        kept.set_value(2, 0.0);
        kept.set_value(step.index, step.value);
        ZGeneralPixelMap out(photo);
        kept.adjust_image(photo, out, whole(photo));
        EXPECT_TRUE(same_pixels(out, fresh_render(step.index, step.value)));
    }
}

TEST(ImageAdjuster, SwatchStatesAndSampleKeeping)
{
    SwatchInternal swatch;
    const SwatchInternal::Amounts exposure = {0, 0.5};
    swatch.set_adjustments({}, 1.0, 2.2, exposure);  // no samples: nothing
    EXPECT_EQ(swatch.inq_state(), 0);
    EXPECT_EQ(swatch.invalidate_colour_table(), 0);

    const ZGeneralPixelMap photo = smooth_photo(ZGeneralPixelMap::BGRA8);
    swatch.analyse_image(photo, nullptr);
    EXPECT_EQ(swatch.inq_state(), 1);
    EXPECT_EQ(swatch.invalidate_colour_table(), 1);
    ASSERT_EQ(swatch.inq_samples().inq_count(), 3 * 128);
    swatch.set_adjustments({}, 1.0, 2.2, exposure);
    EXPECT_EQ(swatch.inq_state(), 3);
    const ZShortVector targets = swatch.inq_target_samples();
    EXPECT_EQ(targets, grade_swatch_colours(swatch.inq_samples(), 2.2, 0, 0, 0.5, 0, 0, 0, 0, 0, 0, 0));
    // In state 3 nothing changes until the table is invalidated.
    swatch.set_adjustments({}, 1.0, 2.2, SwatchInternal::Amounts{});
    EXPECT_EQ(swatch.inq_target_samples(), targets);
    EXPECT_EQ(swatch.invalidate_colour_table(), 2);

    // An image a level brighter here and there keeps the old samples.
    const ZShortVector old_samples = swatch.inq_samples();
    ZGeneralPixelMap nudged(photo);
    for (int x = 0; x < nudged.width; x += 9)
        set_sample(nudged, x, 5, 1, sample(nudged, x, 5, 1) + 1);
    swatch.analyse_image(nudged, nullptr);
    EXPECT_EQ(swatch.inq_samples(), old_samples);
    EXPECT_EQ(swatch.inq_state(), 1);
    // A much darker one does not.
    const ZGeneralPixelMap dark = make_map(64, 48, ZGeneralPixelMap::BGRA8, [](int, int, int) { return 10; });
    swatch.analyse_image(dark, nullptr);
    EXPECT_EQ(swatch.inq_samples()[0], 10);
}

// Damaged parameter streams: truncations at every length and seeded byte flips never
// read past the bytes and store at most twelve values; a count claiming more values than
// the stream holds stores none.
TEST(ImageAdjuster, DamagedParameterStreamsAreRefusedSafely)
{
    ImageAdjuster writer(nullptr);
    for (int i = 0; i < 12; ++i)
        writer.set_value(i, 0.1 * (i + 1));
    ZByteBuffer written;
    {
        ZWMemory out(&written);
        writer.write_parameters(out);
    }
    const QByteArray whole_stream(reinterpret_cast<const char*>(written.data), written.size);
    ASSERT_EQ(whole_stream.size(), 52);

    const auto read = [](const QByteArray& bytes, ImageAdjuster& reader) {
        ZByteBuffer buffer(bytes);
        ZRMemory in(&buffer);
        const bool ok = reader.read_parameters(in);
        EXPECT_LE(in.inq_consumed(), bytes.size());
        return ok;
    };
    for (int cut = 0; cut < whole_stream.size(); ++cut) {
        ImageAdjuster reader(nullptr);
        EXPECT_FALSE(read(whole_stream.left(cut), reader)) << cut;
        EXPECT_TRUE(reader.is_all_neutral()) << cut;
    }
    QByteArray huge = whole_stream;
    huge[0] = char(0x7f);
    ImageAdjuster big(nullptr);
    EXPECT_FALSE(read(huge, big));
    EXPECT_TRUE(big.is_all_neutral());

    // A value that is not finite refuses the whole stream.
    for (const float bad : {std::nanf(""), HUGE_VALF, -HUGE_VALF}) {
        ImageAdjuster spoiled(nullptr);
        spoiled.set_value(5, bad);
        ZByteBuffer bytes;
        {
            ZWMemory out(&bytes);
            spoiled.write_parameters(out);
        }
        ImageAdjuster reader(nullptr);
        EXPECT_FALSE(read(QByteArray(reinterpret_cast<const char*>(bytes.data), bytes.size), reader)) << bad;
        EXPECT_TRUE(reader.is_all_neutral()) << bad;
    }

    std::mt19937 random(41);
    for (int trial = 0; trial < 200; ++trial) {
        QByteArray flipped = whole_stream;
        const int at = int(random() % uint32_t(flipped.size()));
        flipped[at] = char(flipped[at] ^ char(1 + random() % 255));
        ImageAdjuster reader(nullptr);
        read(flipped, reader);
        EXPECT_EQ(reader.parameters.size(), 12u);
    }
}
