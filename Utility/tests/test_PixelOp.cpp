// Value inversion of rasters and pixel maps: in place, into copies, and only within the
// pixels of views.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Utility/Geometry/ZIntRect.h"
#include "Utility/ImageFiles/ZGeneralPixelOpInvertValues.h"
#include "Utility/ImageFiles/ZPixelOp.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

TEST(PixelOp, InvertsRastersInPlaceAndIntoCopies)
{
    ZRasterHandle raster(ZRasterFormat(2, 1, true));
    const uint8_t pixels[8] = {10, 20, 30, 255, 0, 1, 128, 7};
    std::memcpy(raster->data, pixels, 8);
    ZPixelOpInvertValues invert;
    EXPECT_TRUE(invert.can_apply(raster));

    const ZRasterHandle copy = invert.apply_copy(raster);
    EXPECT_NE(copy.raster, raster.raster);
    EXPECT_EQ(std::memcmp(raster->data, pixels, 8), 0);  // the input is untouched
    const uint8_t inverted[8] = {245, 235, 225, 0, 255, 254, 127, 248};
    EXPECT_EQ(std::memcmp(copy->data, inverted, 8), 0);

    ZRasterBuffer* before = raster.raster;
    invert.apply(raster);
    EXPECT_EQ(raster.raster, before);  // in place: the same raster
    EXPECT_EQ(std::memcmp(raster->data, inverted, 8), 0);
    invert.apply(raster);
    EXPECT_EQ(std::memcmp(raster->data, pixels, 8), 0);  // twice restores
}

TEST(PixelOp, InvertsSixteenBitMapsAndRefusesOtherTypes)
{
    ZGeneralPixelMap grey(3, 1, ZGeneralPixelMap::Alpha16);
    uint16_t* w = reinterpret_cast<uint16_t*>(grey.data);
    w[0] = 0;
    w[1] = 1000;
    w[2] = 65535;
    ZGeneralPixelOpInvertValues invert;
    EXPECT_TRUE(invert.accepts(grey));
    const auto copy = invert.apply_to_copy(grey);
    ASSERT_TRUE(copy);
    const uint16_t* c = reinterpret_cast<const uint16_t*>(copy->data);
    EXPECT_EQ(c[0], 65535);
    EXPECT_EQ(c[1], 64535);
    EXPECT_EQ(c[2], 0);
    EXPECT_EQ(w[1], 1000);
    for (int type : {0, 1, 3, 4})
        EXPECT_TRUE(invert.accepts(ZGeneralPixelMap(1, 1, type))) << type;
    for (int type : {2, 5, 6, 7, 8, 9})
        EXPECT_FALSE(invert.accepts(ZGeneralPixelMap(1, 1, type))) << type;
}

TEST(PixelOp, ViewsChangeOnlyTheirOwnPixels)
{
    // A view of the right half of the last rows reaches, by its stride, into bytes that
    // are not its own; they must stay as they were.
    ZGeneralPixelMap parent(4, 3, ZGeneralPixelMap::Alpha8);
    std::memset(parent.data, 50, 12);
    ZGeneralPixelMap view = ZGeneralPixelMap::view_of(parent, ZIntRect(2, 1, 4, 3));
    ZGeneralPixelOpInvertValues().apply_in_place(view);
    const uint8_t expected[12] = {50, 50, 50, 50, 50, 50, 205, 205, 50, 50, 205, 205};
    EXPECT_EQ(std::memcmp(parent.data, expected, 12), 0);

    std::vector<uint8_t> block(12, 50);
    ZRasterHandle wrapped(ZRasterFormat(2, 2, false), block.data() + 6, 4);  // rows 4 bytes apart
    ZPixelOpInvertValues().apply(wrapped);
    const std::vector<uint8_t> after = {50, 50, 50, 50, 50, 50, 205, 205, 50, 50, 205, 205};
    EXPECT_EQ(block, after);
}
