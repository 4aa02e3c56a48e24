/*
 * Checks a table of gains, one per sum of the three colour channels, that stretches tones around
 * the mean of a region and is then applied tile by tile. One job measures the region and builds
 * the table while the others wait for it, or stored gains are restored and no build is needed. The
 * tests recompute mean, gains and pixels in plain loops and expect exact agreement, for 8 and 16
 * bits. Photo and mask are addressed in image coordinates and the destination in those of the
 * region. Where jobs share a table, begin_pass comes first and says whether a builder will follow.
 */
#include "FaceRetouch/Engine/B3ToneTable.h"

#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// A photograph of varied colours: channel values from a small hash of the position.
ZGeneralPixelMap make_photo(int w, int h, int type, uint32_t seed)
{
    ZGeneralPixelMap map(w, h, type);
    // The sequence runs on from sample to sample, so the same size, type and seed always give the
    // same photo.
    uint32_t x = seed;
    for (int y = 0; y < h; ++y) {
        for (int i = 0; i < w * 4; ++i) {
            x = x * 214013u + 2531011u;
            const uint32_t v = (x >> 16) & 0xFF;
            // The added low bits put samples between the multiples of 257, so that 16-bit sums
            // also fall between two table entries and the interpolation is really used.
            if (type == ZGeneralPixelMap::BGRA16)
                reinterpret_cast<uint16_t*>(map.row(y))[i] = uint16_t(v * 257 + ((x >> 8) & 0xFF) % 257);
            else
                map.row(y)[i] = uint8_t(v);
        }
    }
    return map;
}

// The same value in each pixel; for a type other than Alpha16 only its low byte is kept.
ZGeneralPixelMap make_mask(int w, int h, int type, int value)
{
    ZGeneralPixelMap map(w, h, type);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (type == ZGeneralPixelMap::Alpha16)
                reinterpret_cast<uint16_t*>(map.row(y))[x] = uint16_t(value);
            else
                map.row(y)[x] = uint8_t(value);
        }
    return map;
}

bool same_pixels(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b)
{
    if (a.width != b.width || a.height != b.height || a.type != b.type)
        return false;
    // Compares row by row over the pixels alone, so that differing padding at the row ends does
    // not count.
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.row(y), b.row(y), size_t(a.width) * a.bytes_per_pixel) != 0)
            return false;
    return true;
}

// The gain the stretch gives channel sum k when the mean of the counted sums is `mean`.
int32_t expected_gain(int k, double mean, double f)
{
    // Moves k away from the mean by the factor f and keeps it within 0 to 765, the largest sum of
    // three 8-bit channels. For k = 100, mean 128 and f = 1.1 it gives 97.2.
    const double d = std::clamp((k - mean) * f + mean, 0.0, 765.0);
    // Gains are fixed point with 1024 as 1, cut to an integer: 97.2 x 1024 / 100 gives 995. The
    // max avoids a division by zero at k = 0.
    return int32_t(d * 1024.0 / std::max(k, 1));
}

}  // namespace

TEST(B3ToneTable, StartsUnbuiltAndRestoresStoredGains)
{
    B3ToneTable table;
    EXPECT_FALSE(table.is_built());
    std::vector<int32_t> stored(B3ToneTable::SIZE);
    for (int k = 0; k < B3ToneTable::SIZE; ++k)
        stored[k] = 1000 + k;
    // A count other than SIZE is refused, and the table stays unbuilt instead of being filled in
    // part.
    EXPECT_FALSE(table.restore(stored.data(), 765));
    EXPECT_FALSE(table.is_built());
    ASSERT_TRUE(table.restore(stored.data(), B3ToneTable::SIZE));
    EXPECT_TRUE(table.is_built());
    B3ToneTable copy(table);
    EXPECT_TRUE(copy.is_built());
    B3ToneTable other;
    other.restore(copy);
    EXPECT_TRUE(other.is_built());
    EXPECT_EQ(0, std::memcmp(other.inq_gains(), stored.data(), sizeof(int32_t) * B3ToneTable::SIZE));
    // Only real builds are counted; gains taken over from elsewhere leave the count at 0.
    EXPECT_EQ(0, other.inq_build_count());
}

TEST(B3ToneTable, WithoutQualifyingPixelsTheMeanIs128)
{
    // Mask values of exactly 85 do not count; every gain follows the mean of the prior.
    for (const bool stretch : {false, true}) {
        const ZGeneralPixelMap photo = make_photo(9, 7, ZGeneralPixelMap::BGRA8, 3);
        ZGeneralPixelMap destination(photo);
        const ZGeneralPixelMap mask = make_mask(9, 7, ZGeneralPixelMap::Alpha8, 85);
        B3ToneTable table;
        // The two flags say whether this job only waits for the table and whether the stretch is
        // on. Here the job builds by itself, without a begin_pass.
        ASSERT_TRUE(tone_stretch_tile(table, photo, destination, mask, ZIntRect(0, 0, 9, 7), ZIntRect(0, 0, 9, 7),
                                      false, stretch));
        // Without the stretch the factor is 1, which makes the mean cancel out of the gain.
        const double f = stretch ? 1.1 : 1.0;
        for (int k = 0; k < B3ToneTable::SIZE; ++k)
            ASSERT_EQ(expected_gain(k, 128.0, f), table.inq_gains()[k]) << k;
    }
}

TEST(B3ToneTable, NeutralTableLeavesEveryPixelAlone)
{
    // Without the stretch the gains are 1024 for every sum above 0 (0 for the sum 0, whose
    // pixel is black either way), whatever the photograph measured.
    for (const int type : {int(ZGeneralPixelMap::BGRA8), int(ZGeneralPixelMap::BGRA16)}) {
        const ZGeneralPixelMap photo = make_photo(16, 12, type, 11);
        ZGeneralPixelMap destination(photo);
        const int mask_type = type == ZGeneralPixelMap::BGRA8 ? ZGeneralPixelMap::Alpha8 : ZGeneralPixelMap::Alpha16;
        // High enough for the mask to let the gains through, so that the unchanged pixels come
        // from the gains being neutral and not from the mask.
        const ZGeneralPixelMap mask = make_mask(16, 12, mask_type, type == ZGeneralPixelMap::BGRA8 ? 200 : 60000);
        B3ToneTable table;
        ASSERT_TRUE(tone_stretch_tile(table, photo, destination, mask, ZIntRect(0, 0, 16, 12),
                                      ZIntRect(0, 0, 16, 12), false, false));
        // The sum 0 gives 0 x 1024 / 1 = 0, while any other k gives k x 1024 / k = 1024, and a
        // shift by 10 returns the sample as it was.
        EXPECT_EQ(0, table.inq_gains()[0]);
        for (int k = 1; k < B3ToneTable::SIZE; ++k)
            ASSERT_EQ(1024, table.inq_gains()[k]) << k;
        EXPECT_TRUE(same_pixels(photo, destination));
    }
}

TEST(B3ToneTable, StretchKeepsTheMeanAndIsMonotone)
{
    // The mean comes from the pixels above the mask threshold whose destination byte 0 is
    // above two thirds of the source's; the mapped sum k x gain / 1024 never falls as k rises.
    const ZGeneralPixelMap photo = make_photo(20, 10, ZGeneralPixelMap::BGRA8, 5);
    ZGeneralPixelMap destination(photo);
    ZGeneralPixelMap mask = make_mask(20, 10, ZGeneralPixelMap::Alpha8, 86);
    for (int x = 0; x < 20; ++x)
        mask.row(3)[x] = 85;
    // Darken some destination pixels below the two-thirds limit: they do not count.
    for (int x = 0; x < 20; x += 3)
        destination.row(5)[x * 4] = uint8_t(photo.row(5)[x * 4] * 2 / 3);
    const ZIntRect region(2, 1, 18, 9);
    // Holds the region only, so its row 0 is row 1 of the photo, whereas photo and mask are passed
    // whole.
    ZGeneralPixelMap region_destination(destination, region);
    // The count starts with one imagined pixel of sum 128. It prevents a division by zero and
    // gives the mean 128 when nothing qualifies; a single real pixel of sum 300 would give (128 +
    // 300) / 2 = 214.
    int64_t n = 1, sum = 128;
    for (int y = region.top; y < region.bottom; ++y)
        for (int x = region.left; x < region.right; ++x) {
            const uint8_t* s = photo.row(y) + 4 * x;
            const uint8_t* d = destination.row(y) + 4 * x;
            // Both limits are strict. A mask of 85 is out, and so is a destination byte of exactly
            // two thirds: source 90 with destination 60 fails, as 60 > 60 is false.
            if (mask.row(y)[x] > 85 && d[0] > (2 * s[0]) / 3) {
                ++n;
                sum += s[0] + s[1] + s[2];
            }
        }
    B3ToneTable table;
    // The tile is a single pixel, yet the gains must match the mean of the whole region: measuring
    // does not depend on which tile the building job was given.
    ASSERT_TRUE(tone_stretch_tile(table, photo, region_destination, mask, ZIntRect(2, 1, 3, 2), region, false, true));
    const double mean = double(sum) / double(n);
    int64_t previous = -1;
    for (int k = 0; k < B3ToneTable::SIZE; ++k) {
        ASSERT_EQ(expected_gain(k, mean, 1.1), table.inq_gains()[k]) << k;
        // The tone that sum k is mapped to. A falling step would turn a brighter input into a
        // darker output.
        const int64_t mapped = int64_t(table.inq_gains()[k]) * std::max(k, 1) / 1024;
        EXPECT_GE(mapped + 1, previous) << k;  // truncation may lose one step
        previous = mapped;
    }
}

TEST(B3ToneTable, TilesApplyTheGainsLikeAPlainLoop)
{
    struct Case { int type; int mask_type; };
    for (const Case c : {Case{ZGeneralPixelMap::BGRA8, ZGeneralPixelMap::Alpha8},
                         Case{ZGeneralPixelMap::BGRA16, ZGeneralPixelMap::Alpha16}}) {
        const bool wide = c.type == ZGeneralPixelMap::BGRA16;
        const ZGeneralPixelMap photo = make_photo(24, 18, c.type, 17);
        ZGeneralPixelMap mask = make_mask(24, 18, c.mask_type, 0);
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 24; ++x) {
                // Every third diagonal gets mask 0, where pixels must stay as they are; the rest
                // get 100 to 123.
                const int v = (x + y) % 3 == 0 ? 0 : 100 + x;
                if (wide)
                    reinterpret_cast<uint16_t*>(mask.row(y))[x] = uint16_t(v * 257);
                else
                    mask.row(y)[x] = uint8_t(v);
            }
        const ZIntRect region(3, 2, 21, 16);
        ZGeneralPixelMap destination(photo, region);
        // Pixels of full white: the 16-bit sum 765 x 257 reads gains[765] alone.
        for (int x = 0; x < 4; ++x) {
            if (wide)
                for (int ch = 0; ch < 3; ++ch)
                    reinterpret_cast<uint16_t*>(destination.row(4))[x * 4 + ch] = 65535;
            else
                std::memset(destination.row(4) + x * 4, 255, 3);
        }
        // Taken after the white pixels are set, as the reference loop needs the exact input of the
        // tiles.
        const ZGeneralPixelMap before(destination);
        B3ToneTable table;
        // Build from the region, applying to one tile; the other tiles follow as waiters.
        const ZIntRect tiles[] = {ZIntRect(3, 2, 12, 9), ZIntRect(12, 2, 21, 9), ZIntRect(3, 9, 21, 16)};
        ASSERT_TRUE(table.begin_pass(true));
        // On a single thread the building call has to come first: a waiting job would have nobody
        // left to build the table for it.
        ASSERT_TRUE(tone_stretch_tile(table, photo, destination, mask, tiles[0], region, false, true));
        ASSERT_TRUE(tone_stretch_tile(table, photo, destination, mask, tiles[1], region, true, true));
        ASSERT_TRUE(tone_stretch_tile(table, photo, destination, mask, tiles[2], region, true, true));
        const int32_t* gains = table.inq_gains();
        for (int y = region.top; y < region.bottom; ++y)
            for (int x = region.left; x < region.right; ++x) {
                const int m = wide ? reinterpret_cast<const uint16_t*>(mask.row(y))[x] : mask.row(y)[x];
                // The mask is read at image position (x, y), the destination at the same point
                // counted from the region's corner.
                const int lx = x - region.left, ly = y - region.top;
                for (int ch = 0; ch < 3; ++ch) {
                    int64_t expected, got;
                    if (wide) {
                        const uint16_t* p = reinterpret_cast<const uint16_t*>(before.row(ly)) + lx * 4;
                        const int64_t u = int64_t(p[0]) + p[1] + p[2];
                        // A 16-bit sum reaches 765 x 257, so dividing by 257 yields the table
                        // index and the remainder mixes in the next entry. A sum of 1000 has q = 3
                        // and r = 229 and takes 28 parts of gains[3] and 229 of gains[4]. The
                        // index is held at 765, the last entry.
                        const int64_t q = u / 257, r = u % 257;
                        const int64_t g = (int64_t(gains[q]) * (257 - r) + r * gains[q < 764 ? q + 1 : 765]) / 257;
                        // The shift by 10 takes out the factor 1024. Gains above 1024 can push a
                        // bright channel past the maximum, hence the clamp.
                        expected = m == 0 ? p[ch] : std::clamp<int64_t>((p[ch] * g) >> 10, 0, 65535);
                        got = reinterpret_cast<const uint16_t*>(destination.row(ly))[lx * 4 + ch];
                    } else {
                        const uint8_t* p = before.row(ly) + lx * 4;
                        const int64_t g = gains[p[0] + p[1] + p[2]];
                        expected = m == 0 ? p[ch] : std::clamp<int64_t>((p[ch] * g) >> 10, 0, 255);
                        got = destination.row(ly)[lx * 4 + ch];
                    }
                    ASSERT_EQ(expected, got) << x << "," << y << " ch " << ch << " wide " << wide;
                }
            }
        // Full white maps to the top gain: 765 x gains[765] / 1024 per channel sum.
        if (wide) {
            EXPECT_EQ(std::min<int64_t>(65535, (65535LL * gains[765]) >> 10),
                      reinterpret_cast<const uint16_t*>(destination.row(4))[0]);
        }
    }
}

TEST(B3ToneTable, EightJobsBuildOnceAndAgree)
{
    const ZGeneralPixelMap photo = make_photo(64, 48, ZGeneralPixelMap::BGRA8, 23);
    const ZGeneralPixelMap mask = make_mask(64, 48, ZGeneralPixelMap::Alpha8, 120);
    const ZIntRect region(0, 0, 64, 48);
    // One reference job on one thread.
    ZGeneralPixelMap single(photo);
    B3ToneTable reference;
    // Job 0 builds and the later ones find the table ready. Eight strips of 6 rows make up the 48
    // rows.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(tone_stretch_tile(reference, photo, single, mask, ZIntRect(0, i * 6, 64, i * 6 + 6), region,
                                      i != 0, true));
    for (const bool all_build : {true, false}) {
        ZGeneralPixelMap destination(photo);
        B3ToneTable table;
        // Called before any thread starts, so that a job that only waits already knows a builder
        // is coming.
        ASSERT_TRUE(table.begin_pass(true));
        std::vector<std::thread> jobs;
        std::atomic<int> refused{0};
        for (int i = 0; i < 8; ++i)
            jobs.emplace_back([&, i] {
                // With all_build every job may build; otherwise the last job builds while the
                // others wait for it.
                const bool wait_only = all_build ? false : i != 7;
                if (!tone_stretch_tile(table, photo, destination, mask, ZIntRect(0, i * 6, 64, i * 6 + 6), region,
                                       wait_only, true))
                    ++refused;
            });
        for (auto& job : jobs)
            job.join();
        // A job returns false when it gets no table; here all eight must have received one.
        EXPECT_EQ(0, refused.load());
        // Also holds when all eight jobs may build: the first to claim the work does it, and the
        // others use its result.
        EXPECT_EQ(1, table.inq_build_count());
        // The mean is measured from destination pixels of the whole region. A job that wrote its
        // strip before the build was done would change the mean, and the gains would differ from
        // the reference.
        EXPECT_EQ(0, std::memcmp(table.inq_gains(), reference.inq_gains(), sizeof(int32_t) * B3ToneTable::SIZE));
        EXPECT_TRUE(same_pixels(single, destination));
    }
}

TEST(B3ToneTable, PassWithoutBuilderOrTableIsRefused)
{
    const ZGeneralPixelMap photo = make_photo(8, 8, ZGeneralPixelMap::BGRA8, 29);
    const ZGeneralPixelMap mask = make_mask(8, 8, ZGeneralPixelMap::Alpha8, 200);
    ZGeneralPixelMap destination(photo);
    B3ToneTable table;
    // An unbuilt table with no builder announced can never become ready, so the pass is refused at
    // the start.
    EXPECT_FALSE(table.begin_pass(false));
    // The waiting job must also return false at once; blocking here would hang the test, as no
    // other thread exists to wake it.
    EXPECT_FALSE(tone_stretch_tile(table, photo, destination, mask, ZIntRect(0, 0, 8, 8), ZIntRect(0, 0, 8, 8),
                                   true, true));
    EXPECT_TRUE(same_pixels(photo, destination));
    EXPECT_FALSE(table.is_built());
    // A restored table needs no builder.
    B3ToneTable stored;
    // One pixel is enough as a tile, since the table is built from the region.
    ASSERT_TRUE(tone_stretch_tile(stored, photo, destination, mask, ZIntRect(0, 0, 1, 1), ZIntRect(0, 0, 8, 8),
                                  false, true));
    table.restore(stored);
    EXPECT_TRUE(table.begin_pass(false));
    EXPECT_TRUE(tone_stretch_tile(table, photo, destination, mask, ZIntRect(0, 0, 8, 8), ZIntRect(0, 0, 8, 8),
                                  true, true));
}
