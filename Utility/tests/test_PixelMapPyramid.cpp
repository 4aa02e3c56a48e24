#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "PixelMapTestSupport.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/ImageFiles/ZRasterBuffer.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

using namespace pixel_map_test;
using M = ZGeneralPixelMap;

namespace {

uint32_t read_sample(const M& map, int x, int y, int c)
{
    const uint8_t* p = pixel(map, x, y);
    if (M::inq_bytes_per_channel(map.type) == 2) {
        uint16_t v;
        std::memcpy(&v, p + 2 * c, 2);
        return v;
    }
    return p[c];
}

void write_sample(M& map, int x, int y, int c, uint32_t v)
{
    uint8_t* p = pixel(map, x, y);
    if (M::inq_bytes_per_channel(map.type) == 2) {
        const uint16_t s = static_cast<uint16_t>(v);
        std::memcpy(p + 2 * c, &s, 2);
    } else {
        p[c] = static_cast<uint8_t>(v);
    }
}

// The reduction of a whole level written out directly: output pixel (x, y) of a
// reduction by f averages, per channel, the source pixels (x f + i t, y f + j t) that lie
// inside the source, t = max(1, f / 8), and rounds the mean up.
M naive_reduction(const M& source, int f, int width, int height)
{
    const int t = std::max(1, f / 8);
    M out(width, height, source.type);
    const int channels = source.inq_channel_count();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                uint64_t sum = 0, n = 0;
                for (int sy = y * f; sy < (y + 1) * f && sy < source.height; sy += t)
                    for (int sx = x * f; sx < (x + 1) * f && sx < source.width; sx += t) {
                        sum += read_sample(source, sx, sy, c);
                        ++n;
                    }
                write_sample(out, x, y, c, static_cast<uint32_t>((sum + n - 1) / n));
            }
    return out;
}

TEST(ZPixelMapPyramid, LevelCountsAndSizes)
{
    struct Case {
        int width, height, levels;
        ZIntPoint last;
    };
    const Case cases[] = {
        {8, 8, 4, {1, 1}}, {5, 3, 3, {2, 1}}, {1, 100, 1, {1, 100}}, {100, 1, 1, {100, 1}},
        {2, 2, 2, {1, 1}}, {1, 1, 1, {1, 1}}, {300, 7, 4, {38, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        M base(c.width, c.height, M::Alpha8);
        fill_random(base, 1);
        ZPixelMapPyramid pyramid(base, true, false);
        EXPECT_EQ(pyramid.inq_level_count(), c.levels);
        EXPECT_EQ(pyramid.inq_allocated_level(0), &base);
        EXPECT_EQ(pyramid.inq_level(99).inq_size(), c.last);
        EXPECT_EQ(&pyramid.inq_level(-3), &base);
        EXPECT_EQ(pyramid.inq_rect(), ZIntRect(0, 0, c.width, c.height));
    }
    M base(16, 16, M::Alpha8);
    ZPixelMapPyramid single(base, false, false);
    EXPECT_EQ(single.inq_level_count(), 1);
    EXPECT_EQ(&single.inq_level(2), &base);
}

TEST(ZPixelMapPyramid, LevelsMatchANaiveBoxReduction)
{
    // Odd sizes exercise the clipped last row and column; 300 x 211 makes levels with more
    // than 64 rows, which are computed on several threads.
    for (int type : {M::Alpha8, M::Alpha16, M::BGRA8, M::BGRA16}) {
        for (const ZIntPoint size : {ZIntPoint(5, 3), ZIntPoint(37, 29), ZIntPoint(300, 211)}) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", " << size.x << " x " << size.y);
            M base(size, type);
            fill_random(base, 2 + type);
            ZPixelMapPyramid pyramid(base, true, false);
            for (int k = 1; k < pyramid.inq_level_count(); ++k) {
                const M& below = *pyramid.inq_allocated_level(k - 1);
                const M& level = pyramid.inq_level(k);
                ASSERT_TRUE(same_pixels(level, naive_reduction(below, 2, level.width, level.height))) << "level " << k;
            }
        }
    }
}

TEST(ZPixelMapPyramid, DirectReductionsReadAtMostEightByEightPixels)
{
    // Asking for a deep level first computes it straight from the base: level 4 reduces by
    // 16 and samples every second row and column, level 6 by 64 sampling every eighth.
    for (int type : {M::Alpha8, M::BGRA16}) {
        M base(201, 150, type);
        fill_random(base, 30 + type);
        for (int k : {3, 4, 6}) {
            ZPixelMapPyramid pyramid(base, true, false);
            const M& level = pyramid.inq_level(k);
            EXPECT_FALSE(pyramid.inq_is_built(1));
            EXPECT_EQ(pyramid.inq_allocated_level(1), nullptr);
            EXPECT_TRUE(same_pixels(level, naive_reduction(base, 1 << k, level.width, level.height)))
                << "type " << type << " level " << k;
        }
    }
}

TEST(ZPixelMapPyramid, SmallCasesRoundTheMeanUp)
{
    M base(5, 3, M::BGRA8);
    fill_random(base, 4);
    // Column 4 holds the values whose means are checked.
    const uint8_t column[3] = {0, 1, 9};
    for (int y = 0; y < 3; ++y)
        std::memset(pixel(base, 4, y), column[y], 4);
    ZPixelMapPyramid pyramid(base, true, false);
    const M& level1 = pyramid.inq_level(1);
    EXPECT_EQ(level1.inq_size(), ZIntPoint(3, 2));
    EXPECT_EQ(pixel(level1, 2, 0)[0], 1);  // (0 + 1 + 1) / 2: 0 and 1 give 1
    EXPECT_EQ(pixel(level1, 2, 1)[3], 9);  // the single pixel (4, 2)

    M grey(2, 2, M::Alpha16);
    const uint16_t values[4] = {10, 10, 10, 11};
    std::memcpy(grey.data, values, 8);
    ZPixelMapPyramid small(grey, true, false);
    EXPECT_EQ(sample16(small.inq_level(1), 0, 0, 0), 11);
}

TEST(ZPixelMapPyramid, UpdateRegionMatchesAFreshPyramid)
{
    struct Edit {
        ZIntRect rect;
    };
    const Edit edits[] = {
        {ZIntRect(3, 3, 5, 5)},     {ZIntRect(0, 0, 1, 1)},       {ZIntRect(40, 30, 41, 31)},
        {ZIntRect(17, 5, 38, 31)},  {ZIntRect(0, 0, 41, 31)},     {ZIntRect(39, 0, 41, 2)},
        {ZIntRect(1, 29, 40, 31)},
    };
    for (int type : {M::Alpha8, M::BGRA8, M::BGRA16}) {
        M base(41, 31, type);
        fill_random(base, 5);
        ZPixelMapPyramid pyramid(base, true, false);
        pyramid.build_all_levels();
        uint32_t seed = 50;
        for (const Edit& edit : edits) {
            SCOPED_TRACE(testing::Message() << "type " << type << " rect " << edit.rect.left << ","
                                            << edit.rect.top << "," << edit.rect.right << "," << edit.rect.bottom);
            M patch(edit.rect.right - edit.rect.left, edit.rect.bottom - edit.rect.top, type);
            fill_random(patch, ++seed);
            base.copy_pixels(patch, edit.rect.inq_top_left());
            pyramid.update_region(edit.rect);

            ZPixelMapPyramid fresh(base, true, false);
            fresh.build_all_levels();
            for (int k = 1; k < pyramid.inq_level_count(); ++k)
                ASSERT_TRUE(same_pixels(*pyramid.inq_allocated_level(k), fresh.inq_level(k))) << "level " << k;
        }
    }
}

// Revisions are unique over all pyramids; the changed box since a revision is the union
// of the updates after it, and the whole base when the revision is not one of the
// pyramid's remembered ones.
TEST(ZPixelMapPyramid, RevisionsAndTheBoxChangedSinceOne)
{
    M base(64, 48, M::Alpha8);
    fill_random(base, 9);
    ZPixelMapPyramid pyramid(base, true, false);
    ZPixelMapPyramid other(base, true, false);
    const uint64_t start = pyramid.inq_revision();
    EXPECT_NE(start, 0u);
    EXPECT_NE(start, other.inq_revision());
    EXPECT_TRUE(pyramid.inq_changed_since(start).is_empty());
    // Building levels on first use changes no pixel of the base.
    pyramid.build_all_levels();
    EXPECT_EQ(pyramid.inq_revision(), start);

    pyramid.update_region(ZIntRect(10, 5, 20, 9));
    const uint64_t first = pyramid.inq_revision();
    EXPECT_NE(first, start);
    pyramid.update_region(ZIntRect(30, 40, 70, 60));  // clipped to the base
    pyramid.update_region(ZIntRect(0, 0, 0, 0));      // nothing
    EXPECT_EQ(pyramid.inq_changed_since(first), ZIntRect(30, 40, 64, 48));
    EXPECT_EQ(pyramid.inq_changed_since(start), ZIntRect(10, 5, 64, 48));
    EXPECT_TRUE(pyramid.inq_changed_since(pyramid.inq_revision()).is_empty());
    // Another pyramid's revision, or none: everything.
    EXPECT_EQ(pyramid.inq_changed_since(other.inq_revision()), ZIntRect(0, 0, 64, 48));
    EXPECT_EQ(pyramid.inq_changed_since(0), ZIntRect(0, 0, 64, 48));

    // Beyond the remembered updates, and across an invalidate or a level rendered by hand,
    // every earlier revision means the whole base.
    for (int i = 0; i < 20; ++i)
        pyramid.update_region(ZIntRect(i, i, i + 1, i + 1));
    EXPECT_EQ(pyramid.inq_changed_since(first), ZIntRect(0, 0, 64, 48));
    for (auto change : {+[](ZPixelMapPyramid& p) { p.invalidate(); },
                        +[](ZPixelMapPyramid& p) { p.render_level(2, 1, ZIntRect(0, 0, 4, 4)); }}) {
        const uint64_t before = pyramid.inq_revision();
        change(pyramid);
        EXPECT_NE(pyramid.inq_revision(), before);
        EXPECT_EQ(pyramid.inq_changed_since(before), ZIntRect(0, 0, 64, 48));
    }
}

TEST(ZPixelMapPyramid, UpdateRegionSkipsLevelsNeverAllocated)
{
    M base(64, 64, M::Alpha8);
    fill_random(base, 6);
    ZPixelMapPyramid pyramid(base, true, false);
    pyramid.inq_level(3);  // computed straight from the base; levels 1 and 2 stay absent
    M patch(10, 7, M::Alpha8);
    fill_random(patch, 7);
    base.copy_pixels(patch, ZIntPoint(21, 40));
    pyramid.update_region(ZIntRect(21, 40, 31, 47));
    EXPECT_EQ(pyramid.inq_allocated_level(1), nullptr);
    EXPECT_EQ(pyramid.inq_allocated_level(2), nullptr);
    EXPECT_TRUE(same_pixels(*pyramid.inq_allocated_level(3), naive_reduction(base, 8, 8, 8)));
}

TEST(ZPixelMapPyramid, InvalidatedLevelsAreRebuiltFromCurrentPixels)
{
    M base(40, 24, M::BGRA8);
    fill_random(base, 8);
    ZPixelMapPyramid pyramid(base, true, false);
    pyramid.build_all_levels();
    const M* level2 = pyramid.inq_allocated_level(2);
    fill_random(base, 9);
    pyramid.invalidate();
    EXPECT_FALSE(pyramid.inq_is_built(1));
    // Asking for level 2 first brings the stale level 1 up to date before using it.
    const M& rebuilt = pyramid.inq_level(2);
    EXPECT_EQ(&rebuilt, level2);  // allocated levels are reused
    EXPECT_TRUE(pyramid.inq_is_built(1));
    ZPixelMapPyramid fresh(base, true, false);
    fresh.build_all_levels();
    EXPECT_TRUE(same_pixels(rebuilt, fresh.inq_level(2)));
    EXPECT_TRUE(same_pixels(*pyramid.inq_allocated_level(1), fresh.inq_level(1)));
}

TEST(ZPixelMapPyramid, AllocateOnlyLevelsAreLeftToTheOwner)
{
    M base(16, 8, M::Alpha8);
    fill_random(base, 10);
    ZPixelMapPyramid pyramid(base, true, true);
    M& level1 = pyramid.inq_level(1);
    EXPECT_TRUE(pyramid.inq_is_built(1));
    EXPECT_EQ(level1.inq_size(), ZIntPoint(8, 4));
    std::memset(level1.data, 0x33, 32);
    pyramid.inq_level(1);
    EXPECT_EQ(level1.data[5], 0x33);  // not computed on use

    // update_region and the rendered build compute it regardless.
    pyramid.update_region(ZIntRect(0, 0, 16, 8));
    EXPECT_TRUE(same_pixels(level1, naive_reduction(base, 2, 8, 4)));
    std::memset(level1.data, 0x33, 32);
    pyramid.build_level_rendered(1);
    EXPECT_TRUE(same_pixels(level1, naive_reduction(base, 2, 8, 4)));
}

TEST(ZPixelMapPyramid, OtherTypesAreAllocatedButNotComputed)
{
    for (int type : {M::Packed16, M::BGRX8, M::Alpha32, M::Alpha64, M::BGRA32, M::BGRA64}) {
        M base(9, 6, type);
        fill_random(base, 11);
        ZPixelMapPyramid pyramid(base, true, false);
        pyramid.build_all_levels();
        ASSERT_EQ(pyramid.inq_level_count(), 4);
        EXPECT_EQ(pyramid.inq_level(2).type, type);
        EXPECT_EQ(pyramid.inq_level(2).inq_size(), ZIntPoint(3, 2));
    }
}

TEST(ZPixelMapPyramid, UnitLevelAndLevelForWidth)
{
    M base(12, 4, M::Alpha8);
    fill_random(base, 12);
    ZPixelMapPyramid pyramid(base, true, false);
    ASSERT_EQ(pyramid.inq_level_count(), 3);  // 12 x 4, 6 x 2, 3 x 1
    pyramid.add_unit_level();
    ASSERT_EQ(pyramid.inq_level_count(), 4);
    EXPECT_TRUE(pyramid.inq_is_built(2));
    EXPECT_EQ(pyramid.inq_level(3).inq_size(), ZIntPoint(1, 1));
    pyramid.add_unit_level();
    EXPECT_EQ(pyramid.inq_level_count(), 4);

    // The first level i with 12 >> (i + 1) below w: 12 >> 1 = 6, >> 2 = 3, >> 3 = 1, >> 4 = 0.
    const int widths[] = {7, 6, 2, 1};
    for (int k = 0; k < 4; ++k) {
        const M* chosen = &pyramid.inq_level_for_width(widths[k]);  // built first, then compared
        EXPECT_EQ(chosen, pyramid.inq_allocated_level(k)) << widths[k];
    }
}

TEST(ZPixelMapPyramid, SharedBaseAndRasterBase)
{
    auto shared = std::make_shared<M>(10, 6, M::BGRA8);
    fill_random(*shared, 13);
    const M expected = naive_reduction(*shared, 2, 5, 3);
    std::weak_ptr<M> watch = shared;
    {
        ZPixelMapPyramid pyramid(std::move(shared), true, false);
        EXPECT_FALSE(watch.expired());
        EXPECT_TRUE(same_pixels(pyramid.inq_level(1), expected));
    }
    EXPECT_TRUE(watch.expired());

    std::vector<uint8_t> pixels(7 * 5);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 7);
    ZRasterBuffer raster(ZRasterFormat(7, 5, false), pixels.data(), 0);
    ZPixelMapPyramid pyramid(raster, true, false);
    EXPECT_EQ(pyramid.inq_allocated_level(0)->type, M::Alpha8);
    EXPECT_EQ(pyramid.inq_allocated_level(0)->data, pixels.data());
    EXPECT_TRUE(same_pixels(pyramid.inq_level(1), naive_reduction(*pyramid.inq_allocated_level(0), 2, 4, 3)));
}

TEST(ZPixelMapPyramid, LevelsAskedForFromSeveralThreadsAreBuiltOnce)
{
    M base(257, 190, M::BGRA8);
    fill_random(base, 14);
    // Every thread asks for the levels deepest first, so which level each one is computed
    // from does not depend on timing; the same sequence on one thread is the reference.
    auto ask_all = [](ZPixelMapPyramid& pyramid, std::vector<const M*>& seen) {
        for (int k = pyramid.inq_level_count() - 1; k >= 0; --k)
            seen.push_back(&pyramid.inq_level(k));
    };
    for (bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared" : "lazy");
        ZPixelMapPyramid reference(base, true, false);
        ZPixelMapPyramid pyramid(base, true, false);
        if (prepared) {
            reference.prepare_levels(3);
            pyramid.prepare_levels(3);
            for (int k = 1; k < pyramid.inq_level_count(); ++k)
                EXPECT_EQ(pyramid.inq_is_built(k), k <= 3);
        }
        std::vector<const M*> reference_seen;
        ask_all(reference, reference_seen);

        std::vector<std::vector<const M*>> seen(8);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&ask_all, &pyramid, &seen, i] { ask_all(pyramid, seen[i]); });
        for (std::thread& thread : threads)
            thread.join();
        for (int i = 1; i < 8; ++i)
            EXPECT_EQ(seen[i], seen[0]);
        for (int k = 1; k < pyramid.inq_level_count(); ++k)
            EXPECT_TRUE(same_pixels(*pyramid.inq_allocated_level(k), *reference.inq_allocated_level(k))) << "level " << k;
    }
}

}  // namespace

// Threads asking for levels while another invalidates, updates and adds the unit level:
// the level table never moves under them and every level keeps its size.
TEST(ZPixelMapPyramid, LevelsAskedForWhileThePyramidChanges)
{
    M base(100, 20, M::BGRA8);  // the last level is 4 x 1: a unit level can be added
    fill_random(base, 31);
    ZPixelMapPyramid pyramid(base, true, false);
    const int count = pyramid.inq_level_count();
    std::vector<ZIntPoint> sizes;
    for (int k = 0; k < count; ++k)
        sizes.emplace_back(pyramid.inq_level(k).width, pyramid.inq_level(k).height);
    pyramid.invalidate();

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            for (int i = 0; !stop.load(); ++i) {
                const int k = (i + t) % count;
                const M& level = pyramid.inq_level(k);
                if (level.width != sizes[size_t(k)].x || level.height != sizes[size_t(k)].y)
                    wrong.fetch_add(1);
                pyramid.inq_is_built(k);
                pyramid.inq_allocated_level(pyramid.inq_level_count() - 1);
            }
        });
    for (int i = 0; i < 200; ++i) {
        pyramid.update_region(ZIntRect(i % 50, i % 30, i % 50 + 20, i % 30 + 20));
        pyramid.invalidate();
        if (i == 100)
            pyramid.add_unit_level();
    }
    stop.store(true);
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    ASSERT_EQ(pyramid.inq_level_count(), count + 1);
    EXPECT_EQ(pyramid.inq_level(count).width, 1);

    // Once the changes stop, the levels are those of a fresh pyramid.
    ZPixelMapPyramid fresh(base, true, false);
    for (int k = 1; k < count; ++k)
        EXPECT_TRUE(same_pixels(pyramid.inq_level(k), fresh.inq_level(k))) << "level " << k;
}
