// Tagged value lists against a byte layout written out here, their misaligned reads, and
// the channel gains' worked numbers.

#include <gtest/gtest.h>

#include <cstring>

#include "AuthoringTools/BodySculpting/FaceSettings/ChannelGains.h"
#include "AuthoringTools/BodySculpting/FaceSettings/TaggedValueList.h"
#include "AuthoringTools/BodySculpting/tests/ImageOpsTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"

using namespace BodySculpting;

namespace {

ZByteBuffer bytes(std::initializer_list<uint8_t> b)
{
    const std::vector<uint8_t> v(b);
    return ZByteBuffer(v.data(), static_cast<int>(v.size()));
}

} // namespace

TEST(TaggedValueList, WritesItsByteLayoutAndReadsItBack)
{
    TaggedValueList list;
    list.add("GL", 1);
    list.add("SP", -2);
    list.add("MH", 300);
    ZByteBuffer out;
    {
        ZWMemory stream(&out);
        list.write(stream);
    }
    const uint8_t expected[] = {'G', 'L', 0, 1, 'S', 'P', 0xFF, 0xFE, 'M', 'H', 0x01, 0x2C};
    ASSERT_EQ(out.size, 12);
    EXPECT_EQ(std::memcmp(out.data, expected, 12), 0);

    ZRMemory in(&out);
    TaggedValueList back;
    EXPECT_EQ(back.read(in, 12), 0);
    ASSERT_EQ(back.inq_count(), 3);
    int16_t v = 0;
    EXPECT_TRUE(back.find("SP", v));
    EXPECT_EQ(v, -2);
    EXPECT_TRUE(back.find("MH", v));
    EXPECT_EQ(v, 300);
    auto it = back.inq_entries().begin();
    EXPECT_TRUE(it->has_tag("GL"));
    EXPECT_TRUE((++it)->has_tag("SP"));
}

TEST(TaggedValueList, FindNeedsBothCharacters)
{
    TaggedValueList list;
    int16_t v = 77;
    EXPECT_FALSE(list.find("GL", v));
    EXPECT_EQ(v, 77);
    list.add("GE", 5);
    list.add("GE", 6);
    EXPECT_FALSE(list.find("GC", v));
    EXPECT_TRUE(list.find("GE", v));
    EXPECT_EQ(v, 5);  // the first match
}

// A byte count that is not a multiple of 4 reads the whole entries and skips the rest:
// the next field of the stream is read where it is.
TEST(TaggedValueList, MisalignedCountKeepsTheNextFieldReadable)
{
    ZByteBuffer data = bytes({'E', 'Y', 0, 9, 'P', 'R', 0, 3, 0xAA, 0xBB, 0x12, 0x34, 0x56, 0x78});
    struct Case {
        int count;
        int entries;
        uint32_t next;
    };
    for (const Case& c : {Case{10, 2, 0x12345678u}, Case{8, 2, 0xAABB1234u}, Case{9, 2, 0xBB123456u}}) {
        ZRMemory in(&data);
        TaggedValueList list;
        EXPECT_EQ(list.read(in, c.count), 0);
        EXPECT_EQ(list.inq_count(), c.entries) << c.count;
        uint32_t next = 0;
        EXPECT_TRUE(in.read_uint32(next));
        EXPECT_EQ(next, c.next) << c.count;
    }
    // A stream that ends inside an entry fails.
    ZByteBuffer short_data = bytes({'E', 'Y', 0});
    ZRMemory in(&short_data);
    TaggedValueList list;
    EXPECT_EQ(list.read(in, 4), 1);
}

TEST(ChannelGains, WorkedNumbers)
{
    ChannelGains gains;
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(gains.inq_gain(c, false), 1.0);
        EXPECT_EQ(gains.inq_gain(c, true), 1.0);
    }
    // Mean colour (B, G, R) = (0, 128, 255) / 256.
    const ZGeneralPixelMap image = image_ops_test::make_map(10, 10, ZGeneralPixelMap::BGRA8, [](int, int, int c) {
        const int64_t v[4] = {0, 128, 255, 255};
        return v[c];
    });
    gains.set_mean_colour(image);
    EXPECT_DOUBLE_EQ(gains.inq_mean_colour()[0], 0.0);
    EXPECT_DOUBLE_EQ(gains.inq_mean_colour()[1], 0.5);
    EXPECT_DOUBLE_EQ(gains.inq_mean_colour()[2], 255.0 / 256);
    EXPECT_DOUBLE_EQ(gains.inq_mean_colour()[3], 1.0);

    gains.update_gains(0, -1);
    EXPECT_FALSE(gains.is_active());
    for (int c = 0; c < 3; ++c) {
        EXPECT_DOUBLE_EQ(gains.inq_gain(c, false), 1.0);
        EXPECT_DOUBLE_EQ(gains.inq_gain(c, true), 1.0);
    }
    // amount 0.5, balance 0: f = 0.5; channel 1: g = 0.5 + 0.5 = 1, gain 1.
    // Channel 0: g = 0.5, gain 0.75, divided 1.5.
    gains.update_gains(0.5, 0);
    EXPECT_TRUE(gains.is_active());
    EXPECT_DOUBLE_EQ(gains.inq_gain(0, false), 0.75);
    EXPECT_DOUBLE_EQ(gains.inq_gain(0, true), 1.5);
    EXPECT_DOUBLE_EQ(gains.inq_gain(1, false), 1.0);
    // amount 1, channel 0 (mean 0): g = 0, the divided gain stays finite at 1.
    gains.update_gains(1, 0);
    EXPECT_DOUBLE_EQ(gains.inq_gain(0, false), 0.5);
    EXPECT_DOUBLE_EQ(gains.inq_gain(0, true), 1.0);
    gains.set_gain(7, true, 2.5);
    EXPECT_DOUBLE_EQ(gains.inq_gain(7, true), 2.5);
    EXPECT_DOUBLE_EQ(gains.inq_gain(7, false), 1.0);
}
