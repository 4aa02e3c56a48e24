/*
 * Exercises ZGeneralPixelMap from construction and ownership through alpha handling, region copies
 * and in-place conversions. A typical test builds its own maps, fills them with random or
 * hand-picked bytes, runs one operation and compares the result with a copy taken beforehand or
 * with values worked out by hand. Where an operation refuses a pixel type, a ReportCapture on the
 * stack collects the messages, so it has to exist before the call under test. Colour pixels are
 * laid out as B, G, R, A with the low byte of a 16-bit sample first, and the expected byte arrays
 * depend on that order. Several ownership checks have no assertion of their own and show a failure
 * only in a build with sanitizers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include <QColor>
#include <QImage>

#include "PixelMapTestSupport.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/ImageFiles/ZRasterBuffer.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

using namespace pixel_map_test;
using M = ZGeneralPixelMap;

namespace {

// ---------------------------------------------------------------------------------------
// Construction, ownership and views

TEST(ZGeneralPixelMap, AllocatingConstructorFollowsTheTypeTable)
{
    struct Case {
        int type, bytes_per_pixel, channels, bytes_per_channel;
    };
    // Bytes per pixel is not simply channels times bytes per channel: type 2 packs 3 channels into
    // 2 bytes, and type 5 spends 4 bytes on 3 channels. The three queries therefore need separate
    // columns.
    const Case cases[] = {{0, 1, 1, 1}, {1, 2, 1, 2}, {2, 2, 3, 1},  {3, 4, 4, 1}, {4, 8, 4, 2},
                          {5, 4, 3, 1}, {6, 4, 1, 4}, {7, 8, 1, 8}, {8, 16, 4, 4}, {9, 32, 4, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        M map(3, 2, c.type);
        EXPECT_EQ(map.bytes_per_pixel, c.bytes_per_pixel);
        // Rows of an allocated map are packed without alignment: three pixels of type 0 give a
        // stride of 3, not 4.
        EXPECT_EQ(map.stride, 3 * c.bytes_per_pixel);
        EXPECT_EQ(map.flags, 1);
        EXPECT_TRUE(map.owns_data);
        EXPECT_NE(map.data, nullptr);
        EXPECT_EQ(map.inq_channel_count(), c.channels);
        EXPECT_EQ(M::inq_bytes_per_pixel(c.type), c.bytes_per_pixel);
        EXPECT_EQ(M::inq_bytes_per_channel(c.type), c.bytes_per_channel);
        EXPECT_EQ(map.has_four_channels(), c.channels == 4);
        EXPECT_EQ(map.is_grey(), c.type == 0 || c.type == 1);
    }
    // Writing every byte of an owning map stays inside its block (checked by the sanitizers).
    M map(3, 2, M::BGRA16);
    // 48 is the exact block size, 3 x 2 pixels of 8 bytes.
    std::memset(map.data, 0xAB, 48);
}

TEST(ZGeneralPixelMap, EmptyMapHasNoBytesPerPixel)
{
    const M map;
    EXPECT_EQ(map.width, 0);
    EXPECT_EQ(map.height, 0);
    EXPECT_EQ(map.type, 0);
    // Type 0 normally has one byte per pixel, but a default-constructed map reports 0. Code that
    // meets an empty map must not derive this field from the type.
    EXPECT_EQ(map.bytes_per_pixel, 0);
    EXPECT_EQ(map.flags, 1);
    EXPECT_EQ(map.data, nullptr);
    EXPECT_FALSE(map.owns_data);
    EXPECT_FALSE(map.has_pixels());
    // Copying has to cope with null data and a zero size, and the copy stays empty.
    const M copy(map);
    EXPECT_EQ(copy.width, 0);
    EXPECT_FALSE(copy.has_pixels());
}

TEST(ZGeneralPixelMap, IllegalTypesAreReported)
{
    ReportCapture reports;
    EXPECT_EQ(M::inq_bytes_per_pixel(10), 0);
    EXPECT_EQ(M::inq_channel_count(-1), 0);
    EXPECT_EQ(M::inq_bytes_per_channel(10), 1);
    // Three illegal queries leave two messages, so not every query reports. The fallback differs
    // as well: 0 for bytes per pixel and channels, but 1 for bytes per channel.
    ASSERT_EQ(reports.messages.size(), 2u);
    EXPECT_EQ(reports.messages[0], "Illegal pixel type");
    EXPECT_EQ(reports.files[0], "ZGeneralPixelMap");
    // Built after the message count was checked, so anything the constructor reports does not
    // disturb that count. An illegal type leaves both the pixel size and the stride at 0.
    M map(4, 4, 12);
    EXPECT_EQ(map.bytes_per_pixel, 0);
    EXPECT_EQ(map.stride, 0);
}

TEST(ZGeneralPixelMap, ViewOfARectangleWritesItsParent)
{
    M parent(10, 10, M::BGRA8);
    fill_random(parent, 1);
    // Rectangles are left, top, right, bottom, with right and bottom excluded, so this one is 2 x
    // 2. The view keeps the parent's stride of 10 x 4 = 40 and starts at byte 1 x 40 + 2 x 4 = 48.
    M view = M::view_of(parent, ZIntRect(2, 1, 4, 3));
    EXPECT_EQ(view.width, 2);
    EXPECT_EQ(view.height, 2);
    EXPECT_EQ(view.stride, 40);
    EXPECT_EQ(view.data - parent.data, 48);
    EXPECT_FALSE(view.owns_data);
    pixel(view, 0, 0)[1] = 0x5A;
    EXPECT_EQ(pixel(parent, 2, 1)[1], 0x5A);

    // Copying a view drops the parent's stride: the rows are packed to 2 x 4 = 8 bytes in a block
    // of the copy's own.
    const M copy(view);
    EXPECT_EQ(copy.stride, 8);
    EXPECT_TRUE(copy.owns_data);
    for (int y = 0; y < 2; ++y)
        EXPECT_EQ(std::memcmp(copy.row(y), pixel(parent, 2, 1 + y), 8), 0);
}

TEST(ZGeneralPixelMap, FlagsOnCopyViewAndMove)
{
    M map(4, 4, M::BGRA8);
    // Any value other than the default 1 will do to tell the cases apart. Copy construction and
    // copy assignment end with 1, while a view and a move carry the 9 along.
    map.flags = 9;
    EXPECT_EQ(M(map).flags, 1);
    M view = M::view_of(map, ZIntRect(0, 0, 2, 2));
    EXPECT_EQ(view.flags, 9);
    M assigned;
    assigned = map;
    EXPECT_EQ(assigned.flags, 1);
    uint8_t* block = map.data;
    M moved(std::move(map));
    EXPECT_EQ(moved.flags, 9);
    EXPECT_EQ(moved.data, block);
    EXPECT_TRUE(moved.owns_data);
    // The source of a move has to give up ownership, or both destructors would release the same
    // block.
    EXPECT_FALSE(map.owns_data);
}

TEST(ZGeneralPixelMap, MoveAndSelfAssignmentKeepOneOwner)
{
    // Moving and destroying both maps releases the block once (checked by the sanitizers).
    M a(5, 3, M::Alpha16);
    fill_random(a, 2);
    const M reference(a);
    M b;
    b = std::move(a);
    EXPECT_TRUE(same_pixels(b, reference));

    // Assigning through an alias of the same map: a copy must not release the block it is about to
    // read, and a move must not leave the map without its pixels or its ownership.
    M& self = b;
    b = self;
    EXPECT_TRUE(same_pixels(b, reference));
    b = std::move(self);
    EXPECT_TRUE(same_pixels(b, reference));
    EXPECT_TRUE(b.owns_data);
}

TEST(ZGeneralPixelMap, CopyAssignmentFromItsOwnView)
{
    M map(6, 6, M::BGRA8);
    fill_random(map, 3);
    const M expected(map, ZIntRect(1, 2, 4, 5));
    // The source of this assignment lies inside the block that the target owns. The pixels have to
    // be copied out before that block is released, and the expected result is taken beforehand
    // because the assignment replaces the original.
    const M view = M::view_of(map, ZIntRect(1, 2, 4, 5));
    map = view;
    EXPECT_TRUE(same_pixels(map, expected));
}

TEST(ZGeneralPixelMap, WrapsCallerMemory)
{
    std::vector<uint8_t> block(3 * 16, 0);
    // Three 2-byte pixels fill 6 of the 16 bytes in a row, the rest is padding. Pixel (2, 1)
    // therefore starts at byte 1 x 16 + 2 x 2 = 20, with the low byte 0x34 first.
    M map(3, 3, M::Alpha16, 16, block.data(), false);
    EXPECT_EQ(map.stride, 16);
    EXPECT_EQ(map.bytes_per_pixel, 2);
    set_sample16(map, 2, 1, 0, 0x1234);
    EXPECT_EQ(block[16 + 4], 0x34);
    EXPECT_EQ(block[16 + 5], 0x12);

    // A stride of 0 asks for packed rows, here 3 x 4 = 12 bytes.
    M packed(3, 2, M::BGRA8, 0, block.data(), false);
    EXPECT_EQ(packed.stride, 12);

    auto* owned = new uint8_t[12];
    M owning(3, 1, M::BGRA8, 0, owned, true);  // released by the map
    EXPECT_TRUE(owning.owns_data);

    // Repointing an owning map releases its block (checked by the sanitizers) and keeps its flags.
    owning.flags = 5;
    owning.set_data(2, 3, block.data(), 16, M::Alpha16, false);
    EXPECT_EQ(owning.width, 2);
    EXPECT_EQ(owning.bytes_per_pixel, 2);
    EXPECT_EQ(owning.stride, 16);
    EXPECT_EQ(owning.flags, 5);
    EXPECT_FALSE(owning.owns_data);
    EXPECT_EQ(sample16(owning, 2 - 1, 1, 0), sample16(map, 1, 1, 0));
    // The map was only borrowing its memory, so nothing is released here; it then takes ownership
    // of the new block.
    owning.set_data(4, 1, new uint8_t[4], 0, M::Alpha8, true);
    EXPECT_EQ(owning.stride, 4);
    EXPECT_TRUE(owning.owns_data);
}

// ---------------------------------------------------------------------------------------
// QImage and raster buffers

TEST(ZGeneralPixelMap, QImageTopLineBecomesTheLastRow)
{
    // A QImage counts lines from the top, while row 0 of the map is the bottom of the picture. The
    // blue line at image y = 1 therefore turns up in map row 0. The format has no alpha of its
    // own, and the map gets 255.
    QImage image(1, 2, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(0, 1, qRgb(0, 0, 255));
    const M map(image);
    EXPECT_EQ(map.type, M::BGRA8);
    EXPECT_EQ(map.width, 1);
    EXPECT_EQ(map.height, 2);
    const uint8_t blue[4] = {255, 0, 0, 255};
    const uint8_t red[4] = {0, 0, 255, 255};
    EXPECT_EQ(std::memcmp(pixel(map, 0, 0), blue, 4), 0);
    EXPECT_EQ(std::memcmp(pixel(map, 0, 1), red, 4), 0);
}

TEST(ZGeneralPixelMap, QImageKeepsStraightAlpha)
{
    QImage image(3, 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(qRgba(100, 50, 20, 128));
    const M map(image);
    // Un-premultiplied by Qt: the colour comes back close to what was set, alpha exactly.
    const QImage straight = image.convertToFormat(QImage::Format_ARGB32);
    // The lines are compared in reverse order because of the vertical flip; 12 bytes are 3 pixels
    // of 4 bytes.
    for (int y = 0; y < 2; ++y)
        EXPECT_EQ(std::memcmp(map.row(y), straight.constScanLine(1 - y), 12), 0);
    EXPECT_EQ(pixel(map, 0, 0)[3], 128);
}

TEST(ZGeneralPixelMap, RasterBufferCopyShareAndView)
{
    const int stride = 12;  // 2 colour pixels plus 4 padding bytes per row
    std::vector<uint8_t> pixels(stride * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i);
    ZRasterBuffer colour(ZRasterFormat(2, 3, true), pixels.data(), stride);

    // Copying a raster buffer keeps its stride and the padding bytes, unlike copying a view of a
    // map, which packs the rows. The rows also stay in their stored order, with no flip as for a
    // QImage, so the whole block can be compared at once.
    const M copy(colour);
    EXPECT_EQ(copy.type, M::BGRA8);
    EXPECT_EQ(copy.stride, stride);
    EXPECT_TRUE(copy.owns_data);
    EXPECT_NE(copy.data, pixels.data());
    EXPECT_EQ(std::memcmp(copy.data, pixels.data(), pixels.size()), 0);

    const M shared = M::view_of_raster(colour);
    EXPECT_EQ(shared.data, pixels.data());
    EXPECT_FALSE(shared.owns_data);

    // Columns 1 to 2 and rows 1 to 3, ends excluded, give a 1 x 2 view that starts one stride and
    // one 4-byte pixel into the caller's memory.
    const M view = M::view_of_raster(colour, ZIntRect(1, 1, 2, 3));
    EXPECT_EQ(view.width, 1);
    EXPECT_EQ(view.height, 2);
    EXPECT_EQ(view.data, pixels.data() + stride + 4);

    ZRasterBuffer grey(ZRasterFormat(5, 2, false));
    EXPECT_EQ(grey.stride, 5);
    EXPECT_EQ(M(grey).type, M::Alpha8);
}

// ---------------------------------------------------------------------------------------
// Queries and level conversions

TEST(ZGeneralPixelMap, LevelConversionsRoundHalvesDown)
{
    struct Case {
        double level;
        int eight, sixteen;
    };
    // Values are rounded to nearest, not cut: 0.502 x 65535 = 32898.57 becomes 32899, and only an
    // exact half goes down. Levels outside 0 to 1 are clamped, NaN becomes 0, and 1/255 gives 257
    // at 16 bits because 65535 / 255 = 257.
    const Case cases[] = {
        {0.5, 127, 32767},          // 127.5 and 32767.5 go down
        {0.502, 128, 32899},
        {-1, 0, 0},
        {0, 0, 0},
        {2, 255, 65535},
        {1, 255, 65535},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0},
        {1.0 / 255, 1, 257},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(level_to_8bit(c.level), c.eight);
        EXPECT_EQ(level_to_16bit(c.level), c.sixteen);
    }
}

TEST(ZGeneralPixelMap, DepthAndTypeHelpers)
{
    EXPECT_EQ(M::pixel_type_for_depth(2), M::BGRA16);
    EXPECT_EQ(M::pixel_type_for_depth(1), M::BGRA8);
    // The depth argument counts bytes per channel, not bits: 2 selects the 16-bit type, while 16
    // falls back to the 8-bit one.
    EXPECT_EQ(M::pixel_type_for_depth(16), M::BGRA8);
    EXPECT_TRUE(M::is_sixteen_bit_depth(2));
    EXPECT_FALSE(M::is_sixteen_bit_depth(16));
    // Both tables are indexed by type. Types 0 and 1 are each other's depth twins, as are 3 and 4;
    // the other types map to themselves.
    const int sixteen[10] = {1, 1, 2, 4, 4, 5, 6, 7, 8, 9};
    const int eight[10] = {0, 0, 2, 3, 3, 5, 6, 7, 8, 9};
    for (int t = 0; t < 10; ++t) {
        EXPECT_EQ(M::sixteen_bit_type(t), sixteen[t]);
        EXPECT_EQ(M::eight_bit_type(t), eight[t]);
    }
    // The map has 4 x 3 x 4 = 48 bytes. can_hold compares bytes rather than dimensions: 2 x 3 x 8
    // and 12 x 4 x 1 both need exactly 48 and fit, while 5 x 3 x 4 = 60 does not.
    const M map(4, 3, M::BGRA8);
    EXPECT_EQ(map.inq_size(), ZIntPoint(4, 3));
    EXPECT_TRUE(map.can_hold(2, 3, M::BGRA16));
    EXPECT_TRUE(map.can_hold(12, 4, M::Alpha8));
    EXPECT_FALSE(map.can_hold(5, 3, M::BGRA8));
}

// ---------------------------------------------------------------------------------------
// Alpha channel

TEST(ZGeneralPixelMap, ClearAlphaChannelPerType)
{
    M wide(2, 2, M::BGRA64);
    fill_random(wide, 4);
    wide.clear_alpha_channel(1);
    uint64_t a64;
    // Alpha is the fourth 8-byte sample, hence offset 24. Level 1 has to give all bits set, since
    // 2 to the 64th does not fit the sample, while level 0.5 gives exactly 2 to the 63rd.
    std::memcpy(&a64, pixel(wide, 1, 1) + 24, 8);
    EXPECT_EQ(a64, ~uint64_t(0));
    wide.clear_alpha_channel(0.5);
    std::memcpy(&a64, pixel(wide, 0, 1) + 24, 8);
    EXPECT_EQ(a64, uint64_t(1) << 63);

    M map32(2, 2, M::BGRA32);
    map32.clear_alpha_channel(0.5);
    uint32_t a32;
    std::memcpy(&a32, pixel(map32, 1, 0) + 12, 4);
    // 0.5 x 4294967295 = 2147483647.5 goes up here, whereas the 16-bit alpha below turns 32767.5
    // into 32767.
    EXPECT_EQ(a32, 2147483648u);

    M map16(3, 1, M::BGRA16);
    fill_random(map16, 5);
    const M before(map16);
    map16.clear_alpha_channel(0.5);
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(sample16(map16, x, 0, 3), 32767);
        EXPECT_EQ(sample16(map16, x, 0, 0), sample16(before, x, 0, 0));
    }

    ReportCapture reports;
    M grey(2, 2, M::Alpha8);
    grey.clear_alpha_channel(1);
    ASSERT_EQ(reports.messages.size(), 1u);
    EXPECT_EQ(reports.messages[0], "ZGeneralPixelMap::clear_alpha_channel() - image type has no alpha channel");
}

TEST(ZGeneralPixelMap, ClearAlphaChannelOnAViewLeavesTheRestOfTheParent)
{
    M parent(6, 6, M::BGRA8);
    std::memset(parent.data, 7, 6 * 6 * 4);
    M view = M::view_of(parent, ZIntRect(2, 2, 4, 4));
    view.clear_alpha_channel(1);
    // The view's rows are 8 bytes wide but 24 bytes apart. Stepping by the row width instead of
    // the stride would change alpha outside the square, which this loop over the whole parent
    // would show.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 2 && x < 4 && y >= 2 && y < 4;
            EXPECT_EQ(pixel(parent, x, y)[3], inside ? 255 : 7);
            EXPECT_EQ(pixel(parent, x, y)[2], 7);
        }
}

TEST(ZGeneralPixelMap, SetAlphaChannelPlacesAGreyMap)
{
    M target(20, 20, M::BGRA8);
    std::memset(target.data, 200, 20 * 20 * 4);
    M grey(10, 10, M::Alpha8);
    // The values run from 1 to 100 and avoid 0, so a copied alpha cannot be mistaken for the 0
    // expected where the grey map does not reach.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            *pixel(grey, x, y) = static_cast<uint8_t>(10 * y + x + 1);
    // Target column x takes grey column x + 3, and target row y takes grey row y - 2. Pixel (0, 2)
    // thus gets grey (3, 0), which is 4. Target pixels outside the placed map have their alpha set
    // to 0 instead of keeping 200, and the colour bytes stay as they were.
    target.set_alpha_channel(grey, ZIntPoint(-3, 2));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = x <= 6 && y >= 2 && y <= 11;
            const int expected = inside ? 10 * (y - 2) + (x + 3) + 1 : 0;
            ASSERT_EQ(pixel(target, x, y)[3], expected) << x << "," << y;
            ASSERT_EQ(pixel(target, x, y)[0], 200);
        }

    // 16-bit grey into BGRA8 takes the high byte; 8-bit grey into BGRA16 widens.
    M grey16(2, 1, M::Alpha16);
    // Narrowing cuts the low byte and does not round: 0x12FF is nearer to 0x13 on the 8-bit scale,
    // yet the result is 0x12.
    set_sample16(grey16, 0, 0, 0, 0x12FF);
    set_sample16(grey16, 1, 0, 0, 0xFF00);
    M small(2, 1, M::BGRA8);
    small.set_alpha_channel(grey16);
    EXPECT_EQ(pixel(small, 0, 0)[3], 0x12);
    EXPECT_EQ(pixel(small, 1, 0)[3], 0xFF);
    M deep(2, 1, M::BGRA16);
    M grey8(2, 1, M::Alpha8);
    grey8.data[0] = 1;
    grey8.data[1] = 255;
    deep.set_alpha_channel(grey8);
    EXPECT_EQ(sample16(deep, 0, 0, 3), 257);
    EXPECT_EQ(sample16(deep, 1, 0, 3), 65535);
    deep.set_alpha_channel(grey16);
    EXPECT_EQ(sample16(deep, 0, 0, 3), 0x12FF);
}

TEST(ZGeneralPixelMap, SetAlphaChannelWithAWrongTypeReportsAndKeepsAnExactCover)
{
    M target(4, 4, M::BGRA8);
    fill_random(target, 6);
    const M before(target);
    ReportCapture reports;
    // The refused map has the target's exact size, so no target pixel lies outside it; in this
    // case the alpha keeps its old values along with the colour.
    target.set_alpha_channel(M(4, 4, M::BGRA8));
    ASSERT_EQ(reports.messages.size(), 1u);
    EXPECT_EQ(reports.messages[0], "ZGeneralPixelMap::set_alpha_channel() - alpha image wrong type");
    EXPECT_TRUE(same_pixels(target, before));
}

TEST(ZGeneralPixelMap, OpacityPremultiplyMaskAndInvert)
{
    M colour(2, 1, M::BGRA8);
    const uint8_t pixels[8] = {200, 100, 50, 128, 10, 20, 30, 255};
    std::memcpy(colour.data, pixels, 8);
    EXPECT_FALSE(colour.is_opaque());
    colour.fill_alpha_max();
    EXPECT_TRUE(colour.is_opaque());
    // A type without alpha counts as opaque whatever its pixels hold.
    EXPECT_TRUE(M(3, 3, M::Alpha8).is_opaque());

    // The source pixels are restored before each operation because the calls change the map in
    // place.
    std::memcpy(colour.data, pixels, 8);
    colour.premultiply_alpha();
    const uint8_t premultiplied[8] = {100, 50, 25, 128, 10, 20, 30, 255};  // 200 x 128 / 255 = 100.39
    EXPECT_EQ(std::memcmp(colour.data, premultiplied, 8), 0);

    M deep(1, 1, M::BGRA16);
    for (int c = 0; c < 4; ++c)
        set_sample16(deep, 0, 0, c, c == 3 ? 32768 : 65535);
    deep.premultiply_alpha();
    // 65535 x 32768 / 65535 = 32768. Alpha itself is not multiplied.
    EXPECT_EQ(sample16(deep, 0, 0, 0), 32768);
    EXPECT_EQ(sample16(deep, 0, 0, 3), 32768);

    M grey(2, 1, M::Alpha8);
    grey.data[0] = 200;
    grey.data[1] = 255;
    std::memcpy(colour.data, pixels, 8);
    // A colour map used as a mask supplies its first channel, not its alpha; alpha 128 would have
    // given 100. The quotient is cut, so 156.86 becomes 156.
    grey.multiply_by_mask(colour);  // by the blue bytes 200 and 10
    EXPECT_EQ(grey.data[0], 156);   // 200 x 200 / 255 = 156.86
    EXPECT_EQ(grey.data[1], 10);

    M grey16(1, 1, M::Alpha16);
    set_sample16(grey16, 0, 0, 0, 65535);
    grey16.multiply_by_mask(deep);  // by the 16-bit blue 32768
    EXPECT_EQ(sample16(grey16, 0, 0, 0), 32768);

    std::memcpy(colour.data, pixels, 8);
    colour.invert_values();
    // Alpha is inverted with the colour: 255 - 128 = 127, and the opaque second pixel ends up
    // fully transparent.
    const uint8_t inverted[8] = {55, 155, 205, 127, 245, 235, 225, 0};
    EXPECT_EQ(std::memcmp(colour.data, inverted, 8), 0);
    grey16.invert_values();
    EXPECT_EQ(sample16(grey16, 0, 0, 0), 32767);

    ReportCapture reports;
    M other(2, 2, M::BGRX8);
    other.invert_values();
    ASSERT_EQ(reports.messages.size(), 1u);
    EXPECT_EQ(reports.messages[0], "Unsupported image type");
}

// ---------------------------------------------------------------------------------------
// Region copy and conversions

// One pixel of a source type and what each converted destination type holds afterwards.
struct Conversion {
    // Type numbers as in the type table. The byte vectors hold one whole pixel of the respective
    // type, because the test copies source into a 1 x 1 map without a bounds check.
    int from, to;
    std::vector<uint8_t> source, expected;
};

// Lays 16-bit samples out as they lie in a map, low byte first: 0x12FF becomes FF 12.
std::vector<uint8_t> le16(std::initializer_list<uint16_t> values)
{
    std::vector<uint8_t> bytes;
    for (uint16_t v : values) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    return bytes;
}

TEST(ZGeneralPixelMap, RegionCopyConvertsBetweenTheWorkingTypesOnly)
{
    const std::vector<uint8_t> a8 = {0x12};
    const std::vector<uint8_t> a16 = le16({0x12FF});
    // Grey of c8: 77 x 30 + 154 x 20 + 25 x 10 = 5640. The weights add up to 256, so the 8-bit
    // grey is 5640 >> 8 = 22. The 16-bit grey keeps the whole product 5640, which is finer than
    // widening 22 to 22 x 257 = 5654.
    const std::vector<uint8_t> c8 = {10, 20, 30, 40};
    const std::vector<uint8_t> c16 = le16({0x0A12, 0x1434, 0x1E56, 0x28FF});
    // Grey of c16: 77 x 0x1E56 + 154 x 0x1434 + 25 x 0x0A12 = 1458920.
    const Conversion table[] = {
        {0, 1, a8, le16({0x1212})},
        {0, 3, a8, {0x12, 0x12, 0x12, 255}},
        {0, 4, a8, le16({0x1212, 0x1212, 0x1212, 65535})},
        {1, 0, a16, {0x12}},
        {1, 3, a16, {0x12, 0x12, 0x12, 255}},
        {1, 4, a16, le16({0x12FF, 0x12FF, 0x12FF, 65535})},
        {3, 0, c8, {22}},  // 5640 >> 8
        {3, 1, c8, le16({5640})},
        {3, 4, c8, le16({2570, 5140, 7710, 10280})},
        {4, 0, c16, {static_cast<uint8_t>(1458920 >> 16)}},
        {4, 1, c16, le16({static_cast<uint16_t>(1458920 >> 8)})},
        {4, 3, c16, {0x0A, 0x14, 0x1E, 0x28}},
    };
    // Runs all 100 type pairs: 10 plain copies, the 12 conversions of the table, and 78 pairs that
    // have to leave the destination alone.
    for (int from = 0; from < 10; ++from)
        for (int to = 0; to < 10; ++to) {
            SCOPED_TRACE(testing::Message() << from << " -> " << to);
            M source(1, 1, from);
            M destination(1, 1, to);
            fill_random(source, 7 + from);
            const Conversion* conversion = nullptr;
            for (const Conversion& c : table)
                if (c.from == from && c.to == to)
                    conversion = &c;
            if (conversion != nullptr)
                std::memcpy(source.data, conversion->source.data(), conversion->source.size());
            // The marker fills the single destination pixel, so a refused copy can be recognised
            // by its untouched bytes.
            std::memset(destination.data, 0xCD, destination.bytes_per_pixel);
            destination.copy_pixels(source);
            if (from == to) {
                EXPECT_TRUE(same_pixels(source, destination));
            } else if (conversion != nullptr) {
                ASSERT_EQ(conversion->expected.size(), static_cast<size_t>(destination.bytes_per_pixel));
                EXPECT_EQ(std::memcmp(destination.data, conversion->expected.data(), conversion->expected.size()), 0);
                // The converting constructor gives the same pixel.
                const M converted(source, to);
                EXPECT_TRUE(same_pixels(converted, destination));
            } else {
                for (int i = 0; i < destination.bytes_per_pixel; ++i)
                    EXPECT_EQ(destination.data[i], 0xCD);
            }
        }
}

// The block copy written out pixel by pixel: every pixel of rect that lies in the source
// goes to at + (its offset from the rectangle's corner) when that lies in the destination.
void naive_copy(const M& source, const ZIntRect& rect, const ZIntPoint& at, M& destination)
{
    // An empty or inverted rectangle runs no pass at all, which is the behaviour expected of the
    // block copy too.
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x) {
            if (x < 0 || y < 0 || x >= source.width || y >= source.height)
                continue;
            const int dx = at.x + x - rect.left, dy = at.y + y - rect.top;
            if (dx < 0 || dy < 0 || dx >= destination.width || dy >= destination.height)
                continue;
            // Raw bytes are copied, so both maps must have the same type.
            std::memcpy(pixel(destination, dx, dy), pixel(source, x, y), source.bytes_per_pixel);
        }
}

TEST(ZGeneralPixelMap, RegionCopyClipsLikeAPixelByPixelCopy)
{
    std::mt19937 random(11);
    // Both ends are included: coordinate(-6, 14) picks one of 21 values.
    auto coordinate = [&random](int lo, int hi) { return lo + static_cast<int>(random() % (hi - lo + 1)); };
    M source(10, 8, M::BGRA8);
    fill_random(source, 12);
    for (int trial = 0; trial < 400; ++trial) {
        const int l = coordinate(-6, 14), t = coordinate(-6, 12);
        // Width and height are drawn from -2 upwards, so inverted and empty rectangles occur as
        // well as ones that overlap or miss the 10 x 8 source.
        const ZIntRect rect(l, t, l + coordinate(-2, 14), t + coordinate(-2, 12));
        const ZIntPoint at(coordinate(-8, 12), coordinate(-8, 12));
        M destination(9, 7, M::BGRA8);
        // A random background makes a stray write visible, and the seed changes with the trial.
        // The expected map has to be copied from it before the block copy runs.
        fill_random(destination, 100 + trial);
        M expected(destination);
        naive_copy(source, rect, at, expected);
        destination.copy_region(source, rect, at, false);
        ASSERT_TRUE(same_pixels(destination, expected))
            << "rect " << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom << " at "
            << at.x << "," << at.y;
    }
}

TEST(ZGeneralPixelMap, RegionCopyEdgeCases)
{
    M source(10, 10, M::Alpha8);
    fill_random(source, 13);

    // A rectangle reaching outside the source: the copy is zero there.
    const M part(source, ZIntRect(-2, -2, 3, 3));
    // The size is that of the requested rectangle, 3 - (-2) = 5, and is not clipped to the source.
    // Source pixel (0, 0) lands at (2, 2).
    ASSERT_EQ(part.width, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(*pixel(part, x, y), x >= 2 && y >= 2 ? *pixel(source, x - 2, y - 2) : 0);

    // The whole source at (-3, 4): destination columns 0-6 of rows 4-9 from columns 3-9 of rows 0-5.
    M destination(10, 10, M::Alpha8);
    std::memset(destination.data, 0xEE, 100);
    destination.copy_pixels(source, ZIntPoint(-3, 4));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(*pixel(destination, x, y), x <= 6 && y >= 4 ? *pixel(source, x + 3, y - 4) : 0xEE);

    // Nothing lands: beyond the right edge, or an empty rectangle after clipping.
    M untouched(destination);
    destination.copy_pixels(source, ZIntPoint(10, 0));
    destination.copy_region(source, ZIntRect(12, 0, 15, 5), ZIntPoint(0, 0), false);
    destination.copy_region(source, ZIntRect(4, 0, 4, 5), ZIntPoint(0, 0), false);
    EXPECT_TRUE(same_pixels(destination, untouched));

    // A rectangle starting left of the source shifts the block right.
    destination.copy_region(source, ZIntRect(-2, 0, 5, 5), ZIntPoint(0, 0), false);
    // The two columns without a source keep their old 0xEE; unlike the constructor above,
    // copy_region does not zero them.
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(*pixel(destination, x + 2, 0), *pixel(source, x, 0));
    EXPECT_EQ(*pixel(destination, 0, 0), 0xEE);
}

TEST(ZGeneralPixelMap, FlippedCopyReversesRowsAndKeepsPadding)
{
    M source(1, 3, M::Alpha8);
    source.data[0] = 'a';
    source.data[1] = 'b';
    source.data[2] = 'c';
    M flipped(1, 3, M::Alpha8);
    flipped.copy_pixels_flipped(source);
    EXPECT_EQ(flipped.data[0], 'c');
    EXPECT_EQ(flipped.data[1], 'b');
    EXPECT_EQ(flipped.data[2], 'a');

    // Bytes between the rows of a view are not written.
    std::vector<uint8_t> block(3 * 4, 0x77);
    M padded(1, 3, M::Alpha16, 4, block.data(), false);
    M wide(1, 3, M::Alpha8);
    std::memset(wide.data, 0x40, 3);
    // The copy widens 0x40 to 0x4040 and fills 2 of the 4 bytes in each row. Writing whole strides
    // would overwrite the 0x77 padding.
    padded.copy_pixels(wide);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(sample16(padded, 0, y, 0), 0x4040);
        EXPECT_EQ(block[4 * y + 2], 0x77);
        EXPECT_EQ(block[4 * y + 3], 0x77);
    }
}

TEST(ZGeneralPixelMap, SubsampledAndReplicatedCopies)
{
    M source(4, 4, M::Alpha8);
    for (int i = 0; i < 16; ++i)
        source.data[i] = static_cast<uint8_t>(i);
    M reduced(2, 2, M::Alpha8);
    // The rectangle is given at the reduced scale, so 2 x 2 covers the whole 4 x 4 source. Pixel
    // (x, y) takes the single source pixel (2x, 2y) with no averaging: the first result is 0, not
    // the 2.5 that the mean of 0, 1, 4 and 5 would give.
    reduced.copy_region_subsampled(source, ZIntRect(0, 0, 2, 2), ZIntPoint(0, 0), 2);
    EXPECT_EQ(reduced.data[0], 0);   // (0, 0)
    EXPECT_EQ(reduced.data[1], 2);   // (2, 0)
    EXPECT_EQ(reduced.data[2], 8);   // (0, 2)
    EXPECT_EQ(reduced.data[3], 10);  // (2, 2)

    // BGRA16 into BGRA8 takes the high bytes of B, G, R and keeps the destination's alpha.
    M deep(2, 2, M::BGRA16);
    // The samples are 0x1155, 0x2255, 0x3355 and 0x4455. An alpha of 0x44 in the result would mean
    // it had been copied, where 0x99 must survive.
    for (int c = 0; c < 4; ++c)
        set_sample16(deep, 0, 0, c, static_cast<uint16_t>(0x1100 * (c + 1) + 0x55));
    M eight(1, 1, M::BGRA8);
    eight.data[3] = 0x99;
    eight.copy_region_subsampled(deep, ZIntRect(0, 0, 1, 1), ZIntPoint(0, 0), 2);
    const uint8_t expected[4] = {0x11, 0x22, 0x33, 0x99};
    EXPECT_EQ(std::memcmp(eight.data, expected, 4), 0);

    ReportCapture reports;
    M unsupported(2, 2, M::BGRA32);
    unsupported.copy_region_subsampled(M(4, 4, M::BGRA32), ZIntRect(0, 0, 2, 2), ZIntPoint(0, 0), 2);
    // Replication refuses even BGRA8, although the grey types below are accepted.
    M colour(6, 1, M::BGRA8);
    colour.copy_region_replicated(M(2, 1, M::BGRA8), ZIntRect(0, 0, 6, 1), ZIntPoint(0, 0), 3);
    ASSERT_EQ(reports.messages.size(), 2u);
    EXPECT_EQ(reports.messages[0], "pixel format not supported");
    EXPECT_EQ(reports.messages[1], "pixel format not supported");

    // Factor 3 from source column 1 / 3 = 0: columns 0, 0, 0, 1, 1, 1.
    M narrow(3, 1, M::Alpha16);
    for (int x = 0; x < 3; ++x)
        set_sample16(narrow, x, 0, 0, static_cast<uint16_t>(1000 + x));
    M enlarged(6, 2, M::Alpha16);
    std::memset(enlarged.data, 0, 24);
    // The rectangle is at the enlarged scale. Only its start is divided by the factor, and a full
    // block of 3 begins there. Dividing every column instead, (1 + x) / 3, would give source
    // columns 0, 0, 1, 1, 1, 2. The rectangle is one row high, so row 1 keeps its zeros.
    enlarged.copy_region_replicated(narrow, ZIntRect(1, 0, 7, 1), ZIntPoint(0, 0), 3);
    const uint16_t columns[6] = {1000, 1000, 1000, 1001, 1001, 1001};
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(sample16(enlarged, x, 0, 0), columns[x]);
        EXPECT_EQ(sample16(enlarged, x, 1, 0), 0);
    }
    // Rows advance after every `factor` destination rows.
    M column(1, 2, M::Alpha8);
    column.data[0] = 5;
    column.data[1] = 6;
    M tall(1, 6, M::Alpha8);
    tall.copy_region_replicated(column, ZIntRect(0, 0, 1, 6), ZIntPoint(0, 0), 3);
    const uint8_t rows[6] = {5, 5, 5, 6, 6, 6};
    EXPECT_EQ(std::memcmp(tall.data, rows, 6), 0);
}

TEST(ZGeneralPixelMap, ChannelCopy)
{
    struct Case {
        int type, channel;
        std::vector<int> copied_bytes;  // bytes of a pixel that come from the source
    };
    // In BGRA16, channel c covers bytes 2c and 2c + 1. A grey map has no channel to pick, so its
    // list is empty and the destination has to stay unchanged.
    const Case cases[] = {
        {M::BGRA16, 1, {2, 3}},
        {M::BGRA16, 3, {6, 7}},
        {M::BGRA8, 0, {0}},
        {M::BGRA8, 3, {3}},
        {M::BGRX8, 2, {2, 3}},  // the 16-bit value of an HSV pixel
        {M::BGRX8, 1, {1}},
        {M::Alpha8, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " channel " << c.channel);
        M source(3, 2, c.type);
        M destination(3, 2, c.type);
        fill_random(source, 20);
        fill_random(destination, 21);
        const M before(destination);
        // Source columns 1 and 2 go to destination columns 0 and 1. Column 2 receives nothing,
        // which lets the loop check the bytes outside the rectangle as well as those of the other
        // channels.
        destination.copy_channel(source, ZIntRect(1, 0, 3, 2), ZIntPoint(0, 0), c.channel);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                for (int b = 0; b < destination.bytes_per_pixel; ++b) {
                    const bool copied = x < 2 && std::find(c.copied_bytes.begin(), c.copied_bytes.end(), b) !=
                                                     c.copied_bytes.end();
                    EXPECT_EQ(pixel(destination, x, y)[b], copied ? pixel(source, x + 1, y)[b] : pixel(before, x, y)[b]);
                }
    }
}

TEST(ZGeneralPixelMap, CropKeepsTheRectangle)
{
    M map(8, 6, M::BGRA16);
    fill_random(map, 22);
    const M expected(map, ZIntRect(2, 1, 7, 4));
    map.flags = 9;
    map.crop(ZIntRect(2, 1, 7, 4));
    EXPECT_TRUE(same_pixels(map, expected));
    EXPECT_EQ(map.stride, 5 * 8);
    // Cropping resets the flags like a copy does, while the in-place depth conversions keep them.
    EXPECT_EQ(map.flags, 1);
}

TEST(ZGeneralPixelMap, InPlaceDepthConversionsRoundTrip)
{
    for (int type : {M::Alpha8, M::BGRA8}) {
        M map(7, 5, type);
        fill_random(map, 23);
        const M original(map);
        map.flags = 5;
        map.convert_to_16bit();
        EXPECT_EQ(map.type, M::sixteen_bit_type(type));
        EXPECT_EQ(map.stride, 7 * map.bytes_per_pixel);
        EXPECT_EQ(map.flags, 5);
        // Widening multiplies by 257, which repeats the byte: 0x12 becomes 0x1212. The high byte
        // is then the original value, so narrowing restores it exactly.
        EXPECT_EQ(sample16(map, 3, 2, 0), pixel(original, 3, 2)[0] * 257);
        // The argument names a type whose depth is to be matched, not the type to become: with
        // BGRA8, an Alpha16 map turns into Alpha8.
        map.match_depth(M::BGRA8);
        EXPECT_TRUE(same_pixels(map, original));
    }
    // Narrowing keeps the high byte.
    M deep(1, 1, M::Alpha16);
    set_sample16(deep, 0, 0, 0, 0x12FF);
    deep.convert_to_8bit();
    EXPECT_EQ(deep.type, M::Alpha8);
    EXPECT_EQ(deep.data[0], 0x12);
    // Types without a depth twin are left alone.
    M hsv(2, 2, M::BGRX8);
    fill_random(hsv, 24);
    const M hsv_before(hsv);
    uint8_t* block = hsv.data;
    hsv.convert_to_16bit();
    hsv.match_depth(M::Alpha16);
    // The same pointer shows that the block was not even reallocated.
    EXPECT_EQ(hsv.data, block);
    EXPECT_TRUE(same_pixels(hsv, hsv_before));
}

TEST(ZGeneralPixelMap, ConvertingAViewLeavesTheParent)
{
    M parent(4, 4, M::BGRA8);
    fill_random(parent, 25);
    const M before(parent);
    M view = M::view_of(parent, ZIntRect(1, 1, 3, 3));
    // The wider pixels cannot go into the parent's memory, so the view gets a packed block of its
    // own, 2 x 8 = 16 bytes per row. From here on it is no longer tied to the parent.
    view.convert_to_16bit();
    EXPECT_TRUE(view.owns_data);
    EXPECT_EQ(view.stride, 16);
    EXPECT_TRUE(same_pixels(parent, before));
    EXPECT_EQ(sample16(view, 0, 0, 2), pixel(parent, 1, 1)[2] * 257);
}

TEST(ZGeneralPixelMap, GreyAndColourConversions)
{
    M colour(1, 1, M::BGRA8);
    const uint8_t bgra[4] = {10, 20, 30, 40};
    std::memcpy(colour.data, bgra, 4);
    colour.convert_to_grey();
    EXPECT_EQ(colour.type, M::Alpha8);
    EXPECT_EQ(colour.data[0], 22);
    colour.convert_to_colour();
    // The round trip through grey loses the alpha: the original 40 comes back as 255.
    const uint8_t grey_colour[4] = {22, 22, 22, 255};
    EXPECT_EQ(colour.type, M::BGRA8);
    EXPECT_EQ(std::memcmp(colour.data, grey_colour, 4), 0);

    M deep(1, 1, M::BGRA16);
    for (int c = 0; c < 4; ++c)
        set_sample16(deep, 0, 0, c, 65535);
    deep.convert_to_grey();
    EXPECT_EQ(deep.type, M::Alpha16);
    // White stays white because the grey weights add up to 256: 65535 x 256 >> 8 = 65535.
    EXPECT_EQ(sample16(deep, 0, 0, 0), 65535);
    deep.convert_to_colour();
    EXPECT_EQ(deep.type, M::BGRA16);
    EXPECT_EQ(sample16(deep, 0, 0, 3), 65535);
}

}  // namespace
