// The twelve picture adjustment descriptors: ranges by type, neutrality and
// the normalised values the picture sliders show.

#include <gtest/gtest.h>

#include "AuthoringTools/BodySculpting/ImageOperations/ImageAdjuster.h"
#include "AuthoringTools/BodySculpting/ImageWarp/PictureAdjustmentParameter.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <QByteArray>

#include <cstdint>
#include <cstring>

using namespace BodySculpting;

namespace {

// Expected descriptor of one type, held by the test itself so that the code under test is compared
// with independent numbers.
struct Range {
    int type;
    double minimum;
    double maximum;
    // Where the neutral value 0 falls in the range, on a scale from 0 to 1: for -0.2 to 0.2 it is
    // 0.2 / 0.4 = 0.5, for 0 to 1 it is 0.
    double normalised_neutral;
};

// The type doubles as the position in the descriptor lists, so the rows cover 0 to 11 once each.
const Range ranges[] = {
    {0, -0.2, 0.2, 0.5}, {1, -0.2, 0.2, 0.5}, {2, -2.5, 2.5, 0.5},  {3, 0.0, 1.0, 0.0},
    {4, -1.0, 1.0, 0.5}, {5, -0.2, 0.2, 0.5}, {6, -1.0, 1.0, 0.5},  {7, 0.0, 1.0, 0.0},
    {8, 0.0, 1.0, 0.0},  {9, -1.0, 1.0, 0.5}, {10, -1.0, 1.0, 0.5}, {11, -1.0, 1.0, 0.5},
};

} // namespace

TEST(PictureAdjustmentParameter, RangesByTypeInListOrder)
{
    const std::vector<PictureAdjustmentParameter> list = make_picture_adjustment_parameters();
    // Stops the test on a wrong size, because the types index the list below without a bounds
    // check.
    ASSERT_EQ(list.size(), 12u);
    ImageAdjuster adjuster(nullptr);
    ASSERT_EQ(adjuster.parameters.size(), 12u);
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.type);
        // The same descriptor from three sources: built singly, taken from the full list, and held
        // by a fresh adjuster.
        for (const PictureAdjustmentParameter& p : {make_picture_adjustment_parameter(r.type),
                                                    list[static_cast<std::size_t>(r.type)],
                                                    adjuster.parameters[static_cast<std::size_t>(r.type)]}) {
            EXPECT_EQ(p.type, r.type);
            EXPECT_EQ(p.minimum, r.minimum);
            EXPECT_EQ(p.maximum, r.maximum);
            EXPECT_EQ(p.value, 0.0);
            EXPECT_EQ(p.neutral, 0.0);
            EXPECT_TRUE(is_neutral(p));
            EXPECT_DOUBLE_EQ(inq_normalised_neutral(p), r.normalised_neutral);
        }
        EXPECT_DOUBLE_EQ(adjuster.inq_normalised_neutral(r.type), r.normalised_neutral);
        // A fresh value equals its neutral, so both normalise to the same position.
        EXPECT_DOUBLE_EQ(adjuster.inq_normalised_value(r.type), r.normalised_neutral);
    }
    // A type beyond the list keeps only its type.
    const PictureAdjustmentParameter beyond = make_picture_adjustment_parameter(12);
    EXPECT_EQ(beyond.type, 12);
    // Minimum and maximum coincide here, so no normalised value is asked for: the division would
    // have a zero range.
    EXPECT_EQ(beyond.minimum, 0.0);
    EXPECT_EQ(beyond.maximum, 0.0);
}

TEST(PictureAdjustmentParameter, NeutralityOfTheAdjuster)
{
    struct Case {
        int index;
        bool all_neutral;
        bool neutral_except_7_8;
    };
    // Index -1 leaves the adjuster untouched; 6 and 9 check the edges of the exempt pair 7 and 8.
    const Case cases[] = {{-1, true, true}, {7, false, true}, {8, false, true},
                          {0, false, false}, {6, false, false}, {9, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        ImageAdjuster adjuster(nullptr);
        if (c.index >= 0)
            adjuster.parameters[static_cast<std::size_t>(c.index)].value = 0.1;
        EXPECT_EQ(adjuster.is_all_neutral(), c.all_neutral);
        EXPECT_EQ(adjuster.is_neutral_except_7_8(), c.neutral_except_7_8);
    }
    // A changed neutral counts like a changed value.
    ImageAdjuster adjuster(nullptr);
    // The value stays 0 while its neutral moves to 0.5, which shows that neutrality compares the
    // two rather than testing the value for zero.
    adjuster.parameters[3].neutral = 0.5;
    EXPECT_FALSE(adjuster.is_all_neutral());
    EXPECT_FALSE(adjuster.is_neutral_except_7_8());
}

TEST(PictureAdjustmentParameter, ValuesAndNormalisedValues)
{
    struct Case {
        int index;
        double value;
        double normalised;
    };
    // (value - minimum) / (maximum - minimum), worked by hand.
    const Case cases[] = {{0, 0.1, 0.75}, {2, -2.5, 0.0}, {2, 1.25, 0.75}, {3, 0.3, 0.3},
                          {5, 0.2, 1.0},  {8, 1.0, 1.0},  {11, -0.5, 0.25}};
    // For example, index 2 with 1.25 gives (1.25 + 2.5) / 5 = 0.75, and index 11 with -0.5 gives
    // (-0.5 + 1) / 2 = 0.25.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        ImageAdjuster adjuster(nullptr);
        adjuster.parameters[static_cast<std::size_t>(c.index)].value = c.value;
        EXPECT_EQ(adjuster.inq_parameter_value(c.index), c.value);
        EXPECT_NEAR(adjuster.inq_normalised_value(c.index), c.normalised, 1e-12);
    }
    // A position outside the list is reported and gives 0.
    ImageAdjuster adjuster(nullptr);
    // Must exist before the three calls below, each of which has to add exactly one report.
    ReportCapture capture;
    EXPECT_EQ(adjuster.inq_parameter_value(12), 0.0);
    EXPECT_EQ(adjuster.inq_normalised_value(-1), 0.0);
    EXPECT_EQ(adjuster.inq_normalised_neutral(40), 0.0);
    EXPECT_EQ(capture.count(), 3);
    EXPECT_TRUE(capture.last().startsWith("ImageAdjuster::inq_normalised_neutral -- "));
}

// The adjuster's values in their stream form: a big-endian count and one big-endian float
// per value, checked against bytes laid out here by hand.
TEST(PictureAdjustmentParameter, AdjusterValuesTravelInTheirStreamForm)
{
    // Most significant byte first, by shifting the number, so the result does not depend on the
    // host's byte order: 12 becomes 00 00 00 0C.
    const auto be32 = [](QByteArray& b, uint32_t u) {
        for (int shift = 24; shift >= 0; shift -= 8)
            b.append(char((u >> shift) & 0xff));
    };
    const auto float_bits = [](float f) {
        uint32_t u = 0;
        std::memcpy(&u, &f, 4);
        return u;
    };
    ImageAdjuster adjuster(nullptr);
    // Multiples of 1/8 from -0.625 to 0.75 are exact as floats. Some lie outside their type's
    // range, such as -0.25 at index 3, and are still expected unchanged in the stream.
    for (int i = 0; i < 12; ++i)
        adjuster.parameters[std::size_t(i)].value = 0.125 * (i - 5);
    ZByteBuffer written;
    {
        ZWMemory out(&written);
        adjuster.write_parameters(out);
    }
    QByteArray expected;
    be32(expected, 12);
    for (int i = 0; i < 12; ++i)
        be32(expected, float_bits(float(0.125 * (i - 5))));
    // Compares length as well as content: 4 + 12 x 4 = 52 bytes.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(written.data), written.size), expected);

    // Read back: 14 values fill the twelve and the last two are read and dropped; a short
    // stream or a negative count changes nothing.
    struct Case
    {
        const char* what;
        QByteArray bytes;
        bool ok;
        double first;
    };
    QByteArray fourteen;
    be32(fourteen, 14);
    for (int i = 0; i < 14; ++i)
        be32(fourteen, float_bits(float(i) / 4));
    QByteArray negative;
    be32(negative, uint32_t(-1));
    // The cut keeps 38 of 60 bytes: the count, eight whole values and half of the ninth.
    const Case cases[] = {
        {"fourteen values", fourteen, true, 0.0},
        {"cut in the ninth value", fourteen.left(4 + 8 * 4 + 2), false, 9.0},
        {"negative count", negative, false, 9.0},
        {"no count", QByteArray(), false, 9.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageAdjuster reader(nullptr);
        // 9 occurs in none of the streams, so a value left alone can be told from one that was
        // read. In the cut case even the eight complete values must not be applied.
        for (PictureAdjustmentParameter& p : reader.parameters)
            p.value = 9.0;
        ZByteBuffer bytes(c.bytes);
        ZRMemory in(&bytes);
        EXPECT_EQ(reader.read_parameters(in), c.ok);
        ASSERT_EQ(reader.parameters.size(), 12u);
        EXPECT_EQ(reader.parameters[0].value, c.first);
        // The twelfth value is 11 / 4 = 2.75, above that type's maximum of 1, so reading is
        // expected not to clamp.
        EXPECT_EQ(reader.parameters[11].value, c.ok ? 11.0 / 4 : 9.0);
        // The two surplus values must be consumed too, or whatever follows in a stream would be
        // read from the wrong position.
        if (c.ok)
            EXPECT_EQ(in.remaining(), 0);
    }
}
