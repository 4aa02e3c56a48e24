// The banded driver of the pixel operations: its band table, its parallel threshold, the
// rectangle it writes back, and results that do not depend on the band count.

#include <gtest/gtest.h>

#include <omp.h>

#include <array>

#include "AuthoringTools/BodySculpting/ImageOperations/OmpWorkerCount.h"
#include "AuthoringTools/BodySculpting/ImageOperations/PMOInternal.h"
#include "AuthoringTools/BodySculpting/ImageOperations/SoftMaxInternal.h"
#include "AuthoringTools/BodySculpting/tests/ImageOpsTestSupport.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"

using namespace BodySculpting;
using namespace image_ops_test;

namespace {

// The destructor runs on each way out of a test, including the early returns of a failed ASSERT
// and of GTEST_SKIP, so a count set in one test does not carry over into the next.
struct WorkerCountGuard {
    ~WorkerCountGuard() { OmpWorkerCount::set_up(); }
};

// Records each call: its band, its output point, whether it ran inside a parallel region.
class SpyOperation : public PMOInternal
{
public:
    void process(std::span<const ZGeneralPixelMap* const> inputs, std::span<const ZIntRect> rects,
                 std::span<ZGeneralPixelMap* const> outputs, const ZIntPoint& origin, void*, int slot) override
    {
        // Bands may run at the same time, so each call writes only the elements of its own slot
        // and needs no lock. The slot is used unchecked, so the worker count must not exceed the
        // 64 elements of the arrays.
        calls[slot] += 1;
        bands[slot] = rects[0];
        origins[slot] = origin;
        parallel[slot] = omp_in_parallel() != 0;
        // This compares only the number of maps, one input and one output, not which maps they
        // are.
        same_maps[slot] = inputs.size() == 1 && outputs.size() == 1;
    }
    std::array<int, 64> calls{};
    std::array<ZIntRect, 64> bands;
    std::array<ZIntPoint, 64> origins;
    std::array<bool, 64> parallel{};
    std::array<bool, 64> same_maps{};
};

} // namespace

TEST(BandedDriver, BandTableOfFiveRowsOverEightWorkers)
{
    WorkerCountGuard guard;
    OmpWorkerCount::set_count(8);
    ZGeneralPixelMap map(30, 5, ZGeneralPixelMap::Alpha8);
    SpyOperation spy;
    ZIntRect rect(3, 10, 33, 15);
    ZGeneralPixelMap big(40, 20, ZGeneralPixelMap::Alpha8);
    apply_banded(spy, big, &map, rect);
    // Band i ends at row (i + 1) * 5 / 8, rounded down: the ends are 0, 1, 1, 2, 3, 3, 4, 5, and
    // their differences are these heights. Bands without rows still get their call.
    const int rows[8] = {0, 1, 0, 1, 1, 0, 1, 1};
    int top = 10;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(spy.calls[i], 1) << i;
        EXPECT_EQ(spy.bands[i].inq_height(), rows[i]) << i;
        EXPECT_EQ(spy.bands[i].top, top) << i;
        EXPECT_EQ(spy.bands[i].left, 3);
        EXPECT_EQ(spy.bands[i].right, 33);
        EXPECT_EQ(spy.origins[i], ZIntPoint(3, top));
        EXPECT_TRUE(spy.same_maps[i]);
        top += rows[i];
    }
    EXPECT_EQ(spy.calls[8], 0);
}

TEST(BandedDriver, ParallelOnlyAboveThreshold)
{
    WorkerCountGuard guard;
    OmpWorkerCount::set_count(4);
    // omp_in_parallel() reports false in a region run by a single thread, so the parallel cases
    // could not be observed.
    if (omp_get_max_threads() < 2)
        GTEST_SKIP() << "one OpenMP thread: every run is on the calling thread";
    // The sizes bracket a limit of 16384 pixels, which itself still runs serially. Only the area
    // counts: 1 x 16385 is parallel although it is one column wide.
    struct Case {
        int w, h;
        bool parallel;
    } cases[] = {{100, 100, false}, {200, 100, true}, {16384, 1, false}, {16385, 1, true}, {1, 16385, true}};
    for (const auto& c : cases) {
        ZGeneralPixelMap map(c.w, c.h, ZGeneralPixelMap::Alpha8);
        SpyOperation spy;
        ZIntRect rect;
        apply_banded(spy, map, nullptr, rect);
        // The split into four bands stays the same when the calling thread runs them all.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(spy.calls[i], 1) << c.w << "x" << c.h;
            EXPECT_EQ(spy.parallel[i], c.parallel) << c.w << "x" << c.h << " band " << i;
        }
    }
}

TEST(BandedDriver, EmptyRectangleComesBackAsTheWholeSource)
{
    ZGeneralPixelMap map(17, 9, ZGeneralPixelMap::Alpha8);
    SpyOperation spy;
    ZIntRect rect;
    apply_banded(spy, map, nullptr, rect);
    EXPECT_EQ(rect, ZIntRect(0, 0, 17, 9));
    // No width is enough to count as empty, even with a height of 3.
    ZIntRect zero_width(5, 5, 5, 8);
    apply_banded(spy, map, nullptr, zero_width);
    EXPECT_EQ(zero_width, ZIntRect(0, 0, 17, 9));
}

// The soft maximum over a block through 1, 2, 7, 64 and more bands than rows gives the
// result of one band, into a destination and in place.
TEST(BandedDriver, SameResultForAnyBandCount)
{
    WorkerCountGuard guard;
    for (int type : {int(ZGeneralPixelMap::Alpha8), int(ZGeneralPixelMap::BGRA8)}) {
        // The block is 5 rows high, fewer than 7 or 64 bands, or 139 rows by 173 columns, which is
        // 24047 pixels and above the parallel threshold.
        for (int height : {5, 150}) {
            const ZGeneralPixelMap src = random_map(190, height, type, 17 + height);
            SoftMaxInternalTyped<unsigned char> op(type == ZGeneralPixelMap::Alpha8 ? 1 : 3);
            op.setup(4.5, 1);
            const ZIntRect block(7, height > 10 ? 11 : 0, 180, height);
            OmpWorkerCount::set_count(1);
            ZGeneralPixelMap reference(src);
            ZIntRect rect = block;
            ZGeneralPixelMap source_copy(src);
            apply_banded(op, source_copy, &reference, rect);
            // An operation that changed nothing would pass every comparison below.
            ASSERT_FALSE(same_pixels(reference, src));
            for (int n : {2, 7, 64}) {
                OmpWorkerCount::set_count(n);
                // Starting from a copy of the source makes the comparison cover the pixels outside
                // the block too.
                ZGeneralPixelMap out(src);
                ZIntRect r = block;
                apply_banded(op, source_copy, &out, r);
                EXPECT_TRUE(same_pixels(out, reference)) << "bands " << n << " rows " << height;
                ZGeneralPixelMap in_place(src);
                // The driver can write to the rectangle it is given, so each run starts from the
                // block again.
                r = block;
                apply_banded(op, in_place, nullptr, r);
                EXPECT_TRUE(same_pixels(in_place, reference)) << "in place, bands " << n << " rows " << height;
            }
        }
    }
}
