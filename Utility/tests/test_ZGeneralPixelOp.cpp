/*
 * Checks the two forms of a pixel operation: one returns a changed copy, the other changes the
 * caller's map. The narrowing to 8 bits has just the copy form, so asking for it in place must
 * report and leave the map alone. Two small operations override one form each, which shows the
 * base class building the missing form from the one given. A null copy means there is no result,
 * and the tests separate the silent nulls from those that also send a report.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "PixelMapTestSupport.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZGeneralPixelOp.h"
#include "Utility/PixelMap/ZGeneralPixelOpTo8.h"

using namespace pixel_map_test;
using M = ZGeneralPixelMap;

namespace {

TEST(ZGeneralPixelOpTo8, NarrowsSixteenBitMapsToTheirHighBytes)
{
    M deep(3, 2, M::BGRA16);
    fill_random(deep, 1);
    // Narrowing drops the low byte and does not round: 0x00FF becomes 0x00, not 0x01.
    const uint16_t samples[4] = {0x1234, 0xFFFF, 0x00FF, 0x8000};
    std::memcpy(pixel(deep, 1, 1), samples, 8);
    ZGeneralPixelOpTo8 op;
    const std::unique_ptr<M> narrowed = op.apply_to_copy(deep);
    ASSERT_TRUE(narrowed);
    EXPECT_EQ(narrowed->type, M::BGRA8);
    const uint8_t expected[4] = {0x12, 0xFF, 0x00, 0x80};
    EXPECT_EQ(std::memcmp(pixel(*narrowed, 1, 1), expected, 4), 0);
    // The same as the region copy's narrowing.
    EXPECT_TRUE(same_pixels(*narrowed, M(deep, M::BGRA8)));

    // A grey view with padded rows converts into a compact map.
    std::vector<uint8_t> block(2 * 10);
    // A row holds 3 samples of 2 bytes in a stride of 10, so 4 bytes of padding follow it. The
    // conversion has to step by stride and not by width.
    M padded(3, 2, M::Alpha16, 10, block.data(), false);
    set_sample16(padded, 0, 0, 0, 65535);
    set_sample16(padded, 1, 0, 0, 65280);
    set_sample16(padded, 2, 1, 0, 255);
    const std::unique_ptr<M> grey = op.apply_to_copy(padded);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->type, M::Alpha8);
    EXPECT_EQ(grey->stride, 3);
    EXPECT_EQ(*pixel(*grey, 0, 0), 255);
    // 65280 is 0xFF00, so it narrows to 255 just as 65535 does.
    EXPECT_EQ(*pixel(*grey, 1, 0), 255);
    EXPECT_EQ(*pixel(*grey, 2, 1), 0);
}

TEST(ZGeneralPixelOpTo8, TypesAndFailures)
{
    ZGeneralPixelOpTo8 op;
    // Indexed by the numeric map type. The static check and the virtual one must agree for all
    // ten.
    const bool accepted[10] = {true, true, false, true, true, false, false, false, false, false};
    for (int t = 0; t < 10; ++t) {
        const M map(1, 1, t);
        EXPECT_EQ(op.accepts(map), accepted[t]) << t;
        EXPECT_EQ(ZGeneralPixelOpTo8::is_supported(map), accepted[t]) << t;
    }

    ReportCapture reports;
    // Maps that are already 8-bit belong to the accepted types but have nothing to narrow, so the
    // null comes without a report. The unsupported type further down gives null and a report.
    EXPECT_FALSE(op.apply_to_copy(M(2, 2, M::BGRA8)));
    EXPECT_FALSE(op.apply_to_copy(M(2, 2, M::Alpha8)));
    EXPECT_TRUE(reports.messages.empty());
    EXPECT_FALSE(op.apply_to_copy(M(2, 2, M::BGRX8)));
    M deep(2, 2, M::Alpha16);
    fill_random(deep, 2);
    const M before(deep);
    op.apply_in_place(deep);
    EXPECT_TRUE(same_pixels(deep, before));
    ASSERT_EQ(reports.messages.size(), 2u);
    EXPECT_EQ(reports.messages[0], "Transform failure");
    EXPECT_EQ(reports.messages[1], "can't transform in place");
    // The file field of this report carries the class name.
    EXPECT_EQ(reports.files[1], "ZGeneralPixelOpTo8");
}

// Operations that override one form each: the base derives the other.
class InvertInPlace : public ZGeneralPixelOp
{
public:
    bool accepts(const ZGeneralPixelMap&) const override { return true; }
    void apply_in_place(ZGeneralPixelMap& map) override { map.invert_values(); }
};

class GreyCopy : public ZGeneralPixelOp
{
public:
    // Accepts any map although the copy form gives null for all types but BGRA8, which lets the
    // test reach the null path.
    bool accepts(const ZGeneralPixelMap&) const override { return true; }
    std::unique_ptr<ZGeneralPixelMap> apply_to_copy(const ZGeneralPixelMap& map) override
    {
        if (map.type != M::BGRA8)
            return nullptr;
        return std::make_unique<M>(map, M::Alpha8);
    }
};

TEST(ZGeneralPixelOp, EachFormIsDerivedFromTheOther)
{
    M map(4, 3, M::BGRA8);
    fill_random(map, 3);
    const M original(map);

    InvertInPlace invert;
    // The base has to copy the map before it applies the in-place form, or the caller's const map
    // would change.
    const std::unique_ptr<M> inverted = invert.apply_to_copy(map);
    EXPECT_TRUE(same_pixels(map, original));
    M expected(original);
    expected.invert_values();
    EXPECT_TRUE(same_pixels(*inverted, expected));

    // The in-place form copies the result over the map, converting its type on the way.
    GreyCopy grey;
    grey.apply_in_place(map);
    EXPECT_EQ(map.type, M::BGRA8);
    // The expected pixels take the same path, colour to grey and back to BGRA8, so the loss of
    // colour is part of the expected result.
    M round_trip(M(original, M::Alpha8), M::BGRA8);
    EXPECT_TRUE(same_pixels(map, round_trip));
    // A null result leaves the map as it was.
    M deep(2, 2, M::BGRA16);
    fill_random(deep, 4);
    const M deep_before(deep);
    grey.apply_in_place(deep);
    EXPECT_TRUE(same_pixels(deep, deep_before));
}

}  // namespace
