// Large holes of a selection: found by size against a four-hundredth of the search level,
// held off the map's edge by the border, their threshold kept at 128 for one hole, marked
// inside themselves, and filled into the mask alone or into both masks; in erase mode the
// same on the inverted selection removes an island.

#include <gtest/gtest.h>

#include "FaceRetouch/Selection/GraphCutSegmenter.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

// The two equally sized maps the segmenter is given, both starting as one flat value. Tests then
// cut holes or islands into either map on its own, so a later difference shows which map a call
// wrote to.
struct Masks {
    Masks(int w, int h, int type, int value) : mask(w, h, type), base(w, h, type)
    {
        set(mask, ZIntRect(0, 0, w, h), value);
        set(base, ZIntRect(0, 0, w, h), value);
    }
    // Values are on the 8-bit scale for both map types. A 16-bit map stores value * 257, so 255
    // becomes 65535 and 0 stays 0. Right and bottom are exclusive and nothing is clipped, so the
    // rectangle must lie inside the map.
    static void set(ZGeneralPixelMap& map, const ZIntRect& r, int value)
    {
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                if (map.type == ZGeneralPixelMap::Alpha16)
                    reinterpret_cast<uint16_t*>(map.row(y))[x] = uint16_t(value * 257);
                else
                    map.row(y)[x] = uint8_t(value);
            }
    }
    ZGeneralPixelMap mask, base;
};

// Undoes the scaling of Masks::set, rounding down: in a 16-bit map only 65535 reads as 255, while
// 0 to 256 all read as 0.
int at(const ZGeneralPixelMap& map, int x, int y)
{
    return map.type == ZGeneralPixelMap::Alpha16 ? reinterpret_cast<const uint16_t*>(map.row(y))[x] / 257 : map.row(y)[x];
}

int count_value(const ZGeneralPixelMap& map, const ZIntRect& r, int value)
{
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            n += at(map, x, y) == value;
    return n;
}

} // namespace

// On a 512 x 512 mask (the search level itself) a hole must exceed 655 pixels.
TEST(SelectionHoles, HolesBySize)
{
    // The limit is 512 * 512 / 400 = 655.36 pixels, so the 650 and 700 pixel cases bracket it
    // closely.
    struct Case {
        ZIntRect hole;
        int count;
    } cases[] = {
        {ZIntRect(100, 100, 110, 101), 0},   // 10 pixels
        {ZIntRect(100, 100, 126, 125), 0},   // 650
        {ZIntRect(100, 100, 128, 125), 1},   // 700
        {ZIntRect(300, 40, 400, 90), 1},
    };
    for (const auto& c : cases) {
        Masks m(512, 512, ZGeneralPixelMap::Alpha8, 255);
        Masks::set(m.mask, c.hole, 0);
        // The segmenter works on these maps through the pointers, so m is declared first and
        // outlives it. The hole search runs here with a null third argument.
        GraphCutSegmenter seg(&m.mask, &m.base, nullptr);
        seg.set_value(1);
        seg.find_holes();
        EXPECT_EQ(seg.inq_holes_count(), c.count) << c.hole.inq_width() * c.hole.inq_height();
        EXPECT_EQ(seg.inq_holes_level(), 0);
        EXPECT_EQ(seg.inq_holes_border(), 2);
        EXPECT_EQ(seg.inq_holes_threshold(), 128) << "one hole or none keeps 128";
        if (c.count == 1) {
            EXPECT_EQ(seg.inq_hole_seed(0), c.hole.inq_top_left()) << "the first unselected pixel scanned";
            // The hole's area cancels out of the sum, leaving 262,144: the map of a lone hole is
            // expected to read 255 on every pixel, border included.
            EXPECT_EQ(count_value(*seg.inq_hole_map(0), ZIntRect(0, 0, 512, 512), 255),
                      512 * 512 - c.hole.inq_width() * c.hole.inq_height() + c.hole.inq_width() * c.hole.inq_height());
            int x = 0, y = 0;
            seg.inq_hole_marker(0, x, y);
            // The marker need not hit the hole exactly; up to 8 pixels outside its rectangle is
            // accepted.
            ZIntRect near = c.hole;
            near.inflate(8);
            EXPECT_TRUE(near.contains(ZIntPoint(x, y))) << x << "," << y;
        }
    }
}

TEST(SelectionHoles, BorderAndSeveralHoles)
{
    Masks m(512, 512, ZGeneralPixelMap::Alpha8, 255);
    // Of these 1600 pixels, the 36 columns inside a border of 4 still hold 1440, well above the
    // size limit.
    Masks::set(m.mask, ZIntRect(0, 100, 40, 140), 0);     // touches the left edge
    Masks::set(m.mask, ZIntRect(200, 300, 240, 340), 0);
    GraphCutSegmenter seg(&m.mask, &m.base, nullptr);
    seg.set_brush(10, 0.3, 1.0, true, false);  // inner radius 3: border 4
    seg.set_value(1);
    seg.find_holes();
    ASSERT_EQ(seg.inq_holes_count(), 2);
    EXPECT_EQ(seg.inq_holes_border(), 4);
    // Columns 0 to 3 belong to the border, so the scan first meets this hole at x = 4. It gets
    // index 0 because its rows come before those of the other hole.
    EXPECT_EQ(seg.inq_hole_seed(0), ZIntPoint(4, 100));
    EXPECT_EQ(seg.inq_holes_threshold(), 255) << "the first threshold that finds the same two holes";
    // The edge hole grows up to the border, not into it.
    const ZGeneralPixelMap& first = *seg.inq_hole_map(0);
    EXPECT_EQ(first.row(120)[4], 255);
    EXPECT_EQ(first.row(120)[3], 0);
    EXPECT_EQ(first.row(120)[0], 0);
    EXPECT_EQ(first.row(320)[220], 0) << "each map holds its own hole";
    EXPECT_EQ(seg.inq_hole_map(1)->row(320)[220], 255);
}

TEST(SelectionHoles, FillWithAndWithoutCommit)
{
    for (int type : {int(ZGeneralPixelMap::Alpha8), int(ZGeneralPixelMap::Alpha16)}) {
        for (bool commit : {false, true}) {
            // This size is searched at level 1, as 512 x 500, where a hole must exceed 640 pixels.
            // The two holes shrink to 40 x 35 = 1400 and 40 x 30 = 1200, so both count.
            Masks m(1024, 1000, type, 255);
            const ZIntRect hole(400, 400, 480, 470);
            Masks::set(m.mask, hole, 0);
            Masks::set(m.base, hole, 0);
            // Cut into the mask only. The base stays 255 here, so zeros found in it after a commit
            // can only have come from the mask.
            Masks::set(m.mask, ZIntRect(600, 100, 680, 160), 0);  // a second, untouched hole
            GraphCutSegmenter seg(&m.mask, &m.base, nullptr);
            seg.set_value(1);
            seg.find_holes();
            EXPECT_EQ(seg.inq_holes_level(), 1);
            ASSERT_EQ(seg.inq_holes_count(), 2);
            // Seeds are in level 1 coordinates, hence the doubling: the hole to fill starts at y =
            // 200 there, the other at 50. Choosing by position keeps the test independent of the
            // order in which holes are found.
            const int index = seg.inq_hole_seed(0).y * 2 >= 400 ? 0 : 1;
            seg.fill_hole(index, commit);
            EXPECT_EQ(count_value(m.mask, hole, 255), hole.inq_width() * hole.inq_height()) << "the hole is selected";
            EXPECT_EQ(count_value(m.mask, ZIntRect(600, 100, 680, 160), 0), 4800) << "the other hole stays";
            EXPECT_EQ(count_value(m.base, hole, 255), commit ? hole.inq_width() * hole.inq_height() : 0);
            if (commit) {
                EXPECT_EQ(count_value(m.base, ZIntRect(600, 100, 680, 160), 0), 4800) << "the base takes the mask";
            }
        }
    }
}

TEST(SelectionHoles, EraseModeRemovesALargeIsland)
{
    Masks m(512, 512, ZGeneralPixelMap::Alpha8, 0);
    // The island's 1600 pixels exceed the limit of 655, the speck's 20 do not, so one hole is
    // expected.
    const ZIntRect island(50, 60, 90, 100), speck(300, 300, 310, 302);
    Masks::set(m.mask, island, 255);
    Masks::set(m.mask, speck, 255);
    Masks::set(m.base, island, 255);
    GraphCutSegmenter seg(&m.mask, &m.base, nullptr);
    seg.set_value(0);
    seg.find_holes();
    ASSERT_EQ(seg.inq_holes_count(), 1);
    EXPECT_EQ(count_value(m.mask, island, 255), 1600) << "the mask is given back as it was";
    // This pixel lies inside the island; in select mode a hole's own pixels read 255 in its map.
    EXPECT_EQ(seg.inq_hole_map(0)->row(70)[60], 0) << "region maps come back inverted";
    int x = 0, y = 0;
    seg.inq_hole_marker(0, x, y);
    ZIntRect near = island;
    near.inflate(8);
    EXPECT_TRUE(near.contains(ZIntPoint(x, y))) << x << "," << y;
    seg.fill_hole(0, true);
    EXPECT_EQ(count_value(m.mask, island, 0), 1600);
    EXPECT_EQ(count_value(m.base, island, 0), 1600);
    EXPECT_EQ(count_value(m.mask, speck, 255), 20) << "small islands stay";
    // Out-of-range indices do nothing.
    seg.fill_hole(3, true);
    // Only index 0 exists, so both 3 and -1 must leave the mask alone.
    seg.fill_hole(-1, true);
    EXPECT_EQ(count_value(m.mask, speck, 255), 20);
}
