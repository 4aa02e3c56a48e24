// The decimated Gaussian blur against a transcription of its steps written here, against
// OpenCV's Gaussian blur of the equivalent sigma on a smooth picture, its band split and
// guards, and the pixel-map blur front built on it.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <omp.h>
#include <opencv2/imgproc.hpp>

#include "AuthoringTools/BodySculpting/ImageOperations/BlurInternal.h"
#include "AuthoringTools/BodySculpting/ImageOperations/OmpWorkerCount.h"
#include "AuthoringTools/BodySculpting/ImageOperations/PixelMapBlur.h"
#include "AuthoringTools/BodySculpting/tests/ImageOpsTestSupport.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

using namespace BodySculpting;
using namespace image_ops_test;
using OrvixVisionLib::VImage;

namespace {

// Restores the worker count a test changed.
struct WorkerCountGuard {
    // It runs on scope exit, so a failed ASSERT that returns early still puts the count back and
    // later tests don't inherit it. Tests therefore create the guard before they first change the
    // count.
    ~WorkerCountGuard() { OmpWorkerCount::set_up(); }
};

// The blur of `rect` written out step by step: working rectangle, k x k block averages
// (a column or row past the far edge replaced by the one k before it), phase weights,
// the vertical and the horizontal pass with renormalised, rounded means.
ZGeneralPixelMap ref_blur(const ZGeneralPixelMap& src, ZIntRect rect, ZGeneralPixelMap dest, ZIntPoint at,
                          double sigma, int ch)
{
    // k is the side of the averaging blocks and g the reach of three blocks on each side. For
    // radius 5, sigma is 5 / 2.05 = 2.44, so k = 3 and g = 9.
    const int k = static_cast<int>(std::ceil(sigma)), g = 3 * k;
    auto fl = [k](int v) { return static_cast<int>(std::floor(double(v) / k)) * k; };
    // The origin is clamped to the map and stays a multiple of k in map coordinates. Blocks thus
    // lie on the same grid whatever rectangle is asked for, which is what lets a blur cut into
    // bands agree with an uncut one.
    const int l = std::max(fl(rect.left - g), 0), t = std::max(fl(rect.top - g), 0);
    // The far end takes in the whole reach as well, so the seven taps can only run out at the
    // edges of the map, not at the edges of the rectangle. With radius 12 (k = 6, g = 18) and a
    // right side of 40 on a map 61 wide: 58 / 6 * 6 + 5 = 59, giving W = 10 blocks from l = 0.
    const int r = std::min((rect.right + g) / k * k + k - 1, src.width);
    const int b = std::min((rect.bottom + g) / k * k + k - 1, src.height);
    const int W = (r - l + k - 1) / k, H = (b - t + k - 1) / k;
    // On a map narrower or lower than one block, stepping back by k would give a negative
    // coordinate. Samples past the edge are then left out and the average is taken over those that
    // remain.
    const bool clip = src.width < k || src.height < k;
    std::vector<int64_t> D(size_t(W) * H * ch);
    for (int cy = 0; cy < H; ++cy)
        for (int cx = 0; cx < W; ++cx)
            for (int c = 0; c < ch; ++c) {
                int64_t sum = 0, n = 0;
                for (int j = 0; j < k; ++j)
                    for (int i = 0; i < k; ++i) {
                        int x = l + k * cx + i, y = t + k * cy + j;
                        if (clip && (x >= src.width || y >= src.height))
                            continue;
                        // One step back is enough: the block starts inside the map, so x is at
                        // most width + k - 2, and without clip the width is at least k, so x - k
                        // can't fall below 0.
                        if (x >= src.width)
                            x -= k;
                        if (y >= src.height)
                            y -= k;
                        sum += sample(src, x, y, c);
                        ++n;
                    }
                // Adding half the divisor rounds to nearest: with n = 9 a sum of 40 gives 4 and a
                // sum of 41 gives 5. The passes below round the same way, and each rounding must
                // match for the pixels to be equal.
                D[(size_t(cy) * W + cx) * ch + c] = (sum + n / 2) / n;
            }
    // Weights are whole numbers, so the scale sets their precision. With sigma equal to k the
    // seven weights add up to about 2.66 * S; times the largest sample, 255 or 65535, that is
    // about 2.03e9 for either depth, just below 2^31. The sums here are 64-bit in any case.
    const double S = (sixteen(src) ? 35000.0 : 9000000.0) / 3, x = 3 * sigma / k;
    auto weight = [&](int p, int o) {  // decimated offset o from the centre
        // The distance, in blocks, from the centre of the block at offset o to the centre of the
        // pixel at phase p. For k = 3 and o = 0 the phases 0, 1 and 2 give -1/3, 0 and 1/3.
        const double c = -o + (p + 0.5) / k - 0.5;
        // The cast truncates instead of rounding. Keep it so, since a weight that is off by one
        // can change a rounded mean.
        return static_cast<int64_t>(S * std::exp(-0.5 * 8 * c * c / (x * x)));
    };
    const int rows = rect.inq_height(), cols = rect.inq_width();
    // The vertical pass already has one row per output row but still one column per block; the
    // horizontal pass then widens it to full resolution.
    std::vector<int64_t> M(size_t(W) * rows * ch);
    for (int rr = 0; rr < rows; ++rr) {
        // Position within the working rectangle, split into block q and phase p. With rect.top =
        // 7, t = 0 and k = 6, the first row has q = 1 and p = 1.
        const int tt = rect.top - t + rr, p = tt % k, q = tt / k;
        for (int cx = 0; cx < W; ++cx)
            for (int c = 0; c < ch; ++c) {
                int64_t sum = 0, total = 0;
                // Taps beyond the grid are skipped and leave the total too, so a flat area keeps
                // its value up to the border. The centre tap is always inside the grid and at most
                // half a block away, so the total is not zero.
                for (int o = -3; o <= 3; ++o)
                    if (q + o >= 0 && q + o < H) {
                        sum += weight(p, o) * D[(size_t(q + o) * W + cx) * ch + c];
                        total += weight(p, o);
                    }
                M[(size_t(rr) * W + cx) * ch + c] = (sum + total / 2) / total;
            }
    }
    for (int rr = 0; rr < rows; ++rr)
        for (int j = 0; j < cols; ++j) {
            const int tt = rect.left - l + j, p = tt % k, q = tt / k;
            for (int c = 0; c < ch; ++c) {
                int64_t sum = 0, total = 0;
                for (int o = -3; o <= 3; ++o)
                    if (q + o >= 0 && q + o < W) {
                        sum += weight(p, o) * M[(size_t(rr) * W + q + o) * ch + c];
                        total += weight(p, o);
                    }
                // Only the first ch channels are written. With ch = 3 the alpha of a colour map
                // stays that of dest.
                set_sample(dest, at.x + j, at.y + rr, c, (sum + total / 2) / total);
            }
        }
    return dest;
}

// Pixel has to fit the sample depth of the maps; run_any makes that choice. The blur takes sigma
// as an argument of its own, so it is derived here from the radius the object reports back.
template <class Pixel>
ZGeneralPixelMap run_block(const ZGeneralPixelMap& src, const ZIntRect& rect, ZGeneralPixelMap dest,
                           const ZIntPoint& at, double radius, int slot)
{
    BlurInternalTyped<Pixel> op(src.is_grey() ? 1 : 3);
    op.set_radius(radius);
    op.blur_block(src, rect, dest, at, slot, op.inq_radius() / 2.05);
    return dest;
}

// Slot -1 leaves the blur free to split a large rectangle among the workers, while a slot from 0
// up makes it use that one table.
ZGeneralPixelMap run_any(const ZGeneralPixelMap& src, const ZIntRect& rect, const ZGeneralPixelMap& dest,
                         const ZIntPoint& at, double radius, int slot = -1)
{
    return sixteen(src) ? run_block<unsigned short>(src, rect, dest, at, radius, slot)
                        : run_block<unsigned char>(src, rect, dest, at, radius, slot);
}

// The same picture at either depth: 257 takes 255 to 65535. Colour stays between 18 and 238 before
// scaling, so nothing has to be clamped.
ZGeneralPixelMap smooth_map(int w, int h, int type)
{
    const int64_t scale = type == ZGeneralPixelMap::BGRA16 || type == ZGeneralPixelMap::Alpha16 ? 257 : 1;
    return make_map(w, h, type, [scale](int x, int y, int c) {
        if (c == 3)
            return int64_t(255 * scale);
        // The cast comes before the scaling, so a 16-bit map is exactly 257 times its 8-bit twin.
        // The comparison between the depths relies on that.
        return scale * static_cast<int64_t>(128 + 60 * std::sin(x / 15.0 + c) + 50 * std::cos(y / 11.0 - c));
    });
}

} // namespace

// The match has to be exact, so ref_blur must repeat the blur's roundings and truncations as well
// as its formula.
TEST(DecimatedBlur, MatchesTranscriptionOfItsSteps)
{
    struct Case {
        int type;
        double radius;
        ZIntRect rect;
        ZIntPoint at;
    };
    // The radii vary the block size: 12 gives k = 6, 2 gives k = 1 (blocks of one pixel) and 7.3
    // gives k = 4.
    const Case cases[] = {
        {ZGeneralPixelMap::BGRA8, 5.0, ZIntRect(0, 0, 61, 47), ZIntPoint(0, 0)},    // k = 3, whole map
        {ZGeneralPixelMap::BGRA8, 12.0, ZIntRect(10, 7, 40, 30), ZIntPoint(3, 2)},  // interior block
        {ZGeneralPixelMap::Alpha8, 2.0, ZIntRect(50, 40, 61, 47), ZIntPoint(0, 0)},  // touching the border
        {ZGeneralPixelMap::BGRA16, 7.3, ZIntRect(0, 5, 61, 47), ZIntPoint(0, 5)},
        {ZGeneralPixelMap::Alpha16, 30.0, ZIntRect(0, 0, 61, 47), ZIntPoint(0, 0)},  // k beyond the map
    };
    uint32_t seed = 70;
    for (const Case& c : cases) {
        // Source and destination are different noise, so a pixel that was wrongly skipped or
        // wrongly written stands out.
        const ZGeneralPixelMap src = random_map(61, 47, c.type, seed++);
        const ZGeneralPixelMap dest = random_map(61, 47, c.type, seed++);
        const double sigma = c.radius / 2.05;
        EXPECT_TRUE(same_pixels(run_any(src, c.rect, dest, c.at, c.radius),
                                ref_blur(src, c.rect, dest, c.at, sigma, src.is_grey() ? 1 : 3)))
            << c.type << " radius " << c.radius;
    }
}

// The phase weights are exp(-4 D^2 / (9 sigma^2)) of the full-resolution distance: a
// Gaussian of deviation 3 sigma / sqrt(8) (the block averages add a little).
TEST(DecimatedBlur, NearOpenCVGaussianOnSmoothPicture)
{
    const ZGeneralPixelMap src = smooth_map(240, 180, ZGeneralPixelMap::BGRA8);
    for (double radius : {5.0, 20.0}) {
        const double sigma = radius / 2.05, deviation = 3 * sigma / std::sqrt(8.0);
        const ZGeneralPixelMap ours = run_any(src, ZIntRect(0, 0, 240, 180), src, ZIntPoint(0, 0), radius);
        cv::Mat theirs;
        // The zero size makes OpenCV derive the kernel size from the deviation.
        cv::GaussianBlur(as_mat(src), theirs, cv::Size(0, 0), deviation);
        // The border is left out because the two treat it differently: the blur here renormalises
        // its weights, while OpenCV by default mirrors the picture. The margins are 10 pixels for
        // radius 5 and 41 for radius 20.
        const int margin = static_cast<int>(4 * deviation);
        int64_t worst = 0;
        for (int y = margin; y < 180 - margin; ++y)
            for (int x = margin; x < 240 - margin; ++x)
                for (int c = 0; c < 3; ++c)
                    worst = std::max<int64_t>(worst, std::abs(sample(ours, x, y, c) - theirs.at<cv::Vec4b>(y, x)[c]));
        // Tolerance: 3 levels (rounding of both, and the block averages' small extra width).
        EXPECT_LE(worst, 3) << radius;
    }
}

TEST(DecimatedBlur, SixteenBitFollowsEightBit)
{
    const ZGeneralPixelMap src8 = smooth_map(130, 90, ZGeneralPixelMap::BGRA8);
    const ZGeneralPixelMap src16 = smooth_map(130, 90, ZGeneralPixelMap::BGRA16);
    for (double radius : {3.0, 11.0, 40.0}) {
        const ZGeneralPixelMap a = run_any(src8, ZIntRect(0, 0, 130, 90), src8, ZIntPoint(0, 0), radius);
        const ZGeneralPixelMap b = run_any(src16, ZIntRect(0, 0, 130, 90), src16, ZIntPoint(0, 0), radius);
        int64_t worst = 0;
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 130; ++x)
                for (int c = 0; c < 3; ++c)
                    worst = std::max<int64_t>(worst, std::abs(sample(b, x, y, c) - 257 * sample(a, x, y, c)));
        // Two 8-bit levels. The 8-bit path rounds three times (block average, vertical,
        // horizontal), each by up to half a level, while the 16-bit roundings are 257 times finer.
        EXPECT_LE(worst, 2 * 257) << radius;
    }
}

TEST(DecimatedBlur, AlphaAndGuardBandsUntouched)
{
    const ZGeneralPixelMap src = random_map(80, 60, ZGeneralPixelMap::BGRA8, 80);
    const ZGeneralPixelMap dest = random_map(100, 90, ZGeneralPixelMap::BGRA8, 81);
    const ZIntRect rect(10, 10, 70, 50);
    const ZIntPoint at(25, 30);
    const ZGeneralPixelMap out = run_any(src, rect, dest, at, 9.0);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 100; ++x) {
            // The 60 x 40 block placed at (25, 30) covers x 25 to 84 and y 30 to 69.
            const bool inside = x >= 25 && x < 85 && y >= 30 && y < 70;
            for (int c = 0; c < 4; ++c)
                if (!inside || c == 3) {
                    // Inside the block this checks alpha, which must be the destination's own and
                    // not the source's.
                    ASSERT_EQ(sample(out, x, y, c), sample(dest, x, y, c)) << x << "," << y << " " << c;
                }
        }
}

TEST(DecimatedBlur, RefusedRectanglesWriteNothing)
{
    const ZGeneralPixelMap src = random_map(50, 40, ZGeneralPixelMap::BGRA8, 90);
    const ZGeneralPixelMap dest = random_map(50, 40, ZGeneralPixelMap::BGRA8, 91);
    // Partly outside the source; destination block partly outside the destination.
    EXPECT_TRUE(same_pixels(run_any(src, ZIntRect(30, 10, 60, 30), dest, ZIntPoint(0, 0), 5.0), dest));
    // The block would end at column 55 of a map 50 wide. Such a call is refused as a whole, not
    // clipped, so even the part that would fit stays as it was.
    EXPECT_TRUE(same_pixels(run_any(src, ZIntRect(0, 0, 50, 40), dest, ZIntPoint(5, 0), 5.0), dest));
    EXPECT_TRUE(same_pixels(run_any(src, ZIntRect(0, 0, 50, 40), dest, ZIntPoint(-1, 0), 5.0), dest));
    // A tiny radius: k = 1 and only the centre tap weighs.
    EXPECT_EQ(max_difference(run_any(src, ZIntRect(0, 0, 50, 40), dest, ZIntPoint(0, 0), 0.001), src, 3), 0);
}

TEST(DecimatedBlur, PhaseTablesOfRadiusFive)
{
    BlurInternalTyped<unsigned char> op(3);
    const ZGeneralPixelMap src = random_map(20, 20, ZGeneralPixelMap::BGRA8, 92);
    ZGeneralPixelMap dest(src);
    op.set_radius(5.0);
    // The phase table of a slot is filled by a blur that uses it, so this call has to come before
    // the table is read. Slot 0 also keeps the work in the one table inspected below.
    op.blur_block(src, ZIntRect(0, 0, 20, 20), dest, ZIntPoint(0, 0), 0, 5.0 / 2.05);
    const BlurKernelTable& table = op.inq_table(0);
    // These must stop the test on failure, as the loops index the table by the same counts.
    ASSERT_EQ(table.phase_count, 3);
    ASSERT_EQ(table.tap_count, 7);
    // The divisor is k = 3, so x equals sigma here.
    const double sigma = 5.0 / 2.05, x = 3 * sigma / 3;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 7; ++j) {
            // The sign of the tap index is opposite to that in ref_blur: tap j is the weight of
            // the block at offset 3 - j. It matters for the outer phases, which are not symmetric.
            const double c = j - 3 + (i + 0.5) / 3 - 0.5;
            EXPECT_EQ(table.phase(i)[j], static_cast<int32_t>(3000000.0 * std::exp(-4 * c * c / (x * x))));
        }
    // The middle phase is symmetric.
    EXPECT_EQ(table.phase(1)[0], table.phase(1)[6]);
}

// A split needs a width above 256 and a height above 64; one pixel less in either direction keeps
// the blur in one piece.
TEST(DecimatedBlur, SplitsOnlyLargeRectanglesWithSlotMinusOne)
{
    WorkerCountGuard guard;
    OmpWorkerCount::set_count(8);
    const ZGeneralPixelMap src = random_map(300, 70, ZGeneralPixelMap::Alpha8, 93);
    struct Case {
        int w, h;
        bool split;
    };
    for (const Case& c : {Case{257, 65, true}, Case{256, 65, false}, Case{257, 64, false}}) {
        BlurInternalTyped<unsigned char> op(1);
        ZGeneralPixelMap dest(src);
        op.blur_block(src, ZIntRect(0, 0, c.w, c.h), dest, ZIntPoint(0, 0), -1, 2.0);
        // With 8 workers table 7 belongs to the last band. The object is new for each case, so the
        // table has phases only if that band ran.
        EXPECT_EQ(op.inq_table(7).phase_count > 0, c.split) << c.w << "x" << c.h;
    }
}

// Both sizes lie above the split limits, 300 wide and 120 or 65 high, so the worker count really
// changes how the work is divided. The single-worker result is the reference.
TEST(DecimatedBlur, BandCountDoesNotChangeTheResult)
{
    WorkerCountGuard guard;
    for (int type : {ZGeneralPixelMap::BGRA8, ZGeneralPixelMap::BGRA16, ZGeneralPixelMap::Alpha8}) {
        for (int h : {120, 65}) {  // 65 rows: 64 bands of one or two rows
            const ZGeneralPixelMap src = random_map(300, h, type, 94);
            for (double radius : {4.0, 25.0}) {
                OmpWorkerCount::set_count(1);
                const ZGeneralPixelMap one = run_any(src, ZIntRect(0, 0, 300, h), src, ZIntPoint(0, 0), radius);
                for (int n : {3, 8, 64}) {
                    OmpWorkerCount::set_count(n);
                    EXPECT_TRUE(same_pixels(run_any(src, ZIntRect(0, 0, 300, h), src, ZIntPoint(0, 0), radius), one))
                        << type << " h " << h << " radius " << radius << " bands " << n;
                }
            }
        }
    }
    // And the OpenMP thread count with the start-up worker count.
    const ZGeneralPixelMap src = random_map(400, 150, ZGeneralPixelMap::BGRA8, 95);
    const int saved = omp_get_max_threads();
    ZGeneralPixelMap results[2] = {ZGeneralPixelMap(src), ZGeneralPixelMap(src)};
    for (int i = 0; i < 2; ++i) {
        omp_set_num_threads(i == 0 ? 1 : 8);
        // The worker count is set up again after the thread count changes, so that each pass runs
        // with its own number of workers.
        OmpWorkerCount::set_up();
        PixelMapBlur(results[i]).blur_int(9, false);
    }
    // The thread count has to go back before the guard calls set_up at the end of the scope, or
    // later tests would start from the count of the last pass.
    omp_set_num_threads(saved);
    EXPECT_TRUE(same_pixels(results[0], results[1]));
}

TEST(PixelMapBlur, WholeMapBlurs)
{
    const ZGeneralPixelMap src = random_map(120, 80, ZGeneralPixelMap::Alpha8, 96);
    ZGeneralPixelMap map(src);
    // A radius of zero or less leaves the map as it is.
    PixelMapBlur(map).blur_int(0, true);
    EXPECT_TRUE(same_pixels(map, src));
    PixelMapBlur(map).blur(-2.0, -1, false);
    EXPECT_TRUE(same_pixels(map, src));
    // A caller's own slot gives the same pixels as the split blur.
    ZGeneralPixelMap split(src), slotted(src);
    PixelMapBlur(split).blur(7.0, -1, false);
    PixelMapBlur(slotted).blur(7.0, 5, false);
    EXPECT_TRUE(same_pixels(split, slotted));
    // Ties the front to the block blur: its radius also means sigma = radius / 2.05.
    EXPECT_TRUE(same_pixels(split, run_any(src, ZIntRect(0, 0, 120, 80), src, ZIntPoint(0, 0), 7.0)));
    // blur_int on colour maps: alpha kept.
    ZGeneralPixelMap colour = random_map(90, 70, ZGeneralPixelMap::BGRA16, 97);
    // The blur works in place, so the original is kept as input for the expected result.
    const ZGeneralPixelMap before(colour);
    PixelMapBlur(colour).blur_int(6, false);
    EXPECT_TRUE(same_pixels(colour, run_any(before, ZIntRect(0, 0, 90, 70), before, ZIntPoint(0, 0), 6.0)));
}

// The image is not square, so swapped rows and columns would show: VImage takes 40 rows and then
// 50 columns, the rectangle below width first.
TEST(PixelMapBlur, BlurImageKeepsLayers)
{
    VImage image(40, 50, 3);
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 50; ++c)
            for (int l = 0; l < 3; ++l)
                image.set(r, c, l, static_cast<unsigned char>((r * 11 + c * 5 + l * 70) % 256));
    const VImage out = blur_image(image, 6.0);
    ASSERT_EQ(out.inq_no_layers(), 3);
    ASSERT_EQ(out.inq_no_rows(), 40);
    const ZGeneralPixelMap map = image.convert_to_z_general_pixel_map(false, true);
    // The expected image goes the long way round: to a pixel map, through the block blur and back
    // to an image.
    EXPECT_TRUE(out == VImage(run_any(map, ZIntRect(0, 0, 50, 40), map, ZIntPoint(0, 0), 6.0)));
}

TEST(PixelMapBlur, AlphaWeightedBlur)
{
    // Alpha below a quarter everywhere: the colour is the source's.
    const ZGeneralPixelMap faint = make_map(60, 50, ZGeneralPixelMap::BGRA8, [](int x, int y, int c) {
        // Alpha runs from 0 to 63, under a quarter of the 8-bit range, and the colours change
        // sharply between neighbours, so any blurring would be visible.
        return c == 3 ? int64_t((x + y) % 64) : int64_t((x * 31 + y * 17 + c * 50) % 256);
    });
    // Starts as unrelated noise, so equality with the source shows that the pixels were replaced.
    ZGeneralPixelMap out = random_map(60, 50, ZGeneralPixelMap::BGRA8, 98);
    PixelMapBlur(out).blur_alpha_weighted(8.0, faint, ZIntRect(0, 0, 60, 50), ZIntPoint(0, 0));
    EXPECT_TRUE(same_pixels(out, faint));
    // Opaque: close to the plain decimated blur of the same radius.
    const ZGeneralPixelMap opaque = smooth_map(60, 50, ZGeneralPixelMap::BGRA8);
    ZGeneralPixelMap weighted(opaque);
    PixelMapBlur(weighted).blur_alpha_weighted(8.0, opaque, ZIntRect(0, 0, 60, 50), ZIntPoint(0, 0));
    // With alpha 255 everywhere each sample weighs the same, so the weighting drops out and at
    // most one level of rounding remains, alpha included.
    EXPECT_LE(max_difference(weighted, run_any(opaque, ZIntRect(0, 0, 60, 50), opaque, ZIntPoint(0, 0), 8.0), 4), 1);
    // Grey maps are left alone.
    ZGeneralPixelMap grey = random_map(20, 20, ZGeneralPixelMap::Alpha8, 99);
    // One-channel maps have no separate alpha to weigh by. The copy serves as source and as the
    // state to compare with.
    const ZGeneralPixelMap grey_before(grey);
    PixelMapBlur(grey).blur_alpha_weighted(8.0, grey_before, ZIntRect(0, 0, 20, 20), ZIntPoint(0, 0));
    EXPECT_TRUE(same_pixels(grey, grey_before));
}

// The box decimation the blurs start from (the pixel maps' block averages, with all four
// samples for the alpha-weighted blur) against OpenCV's area resize, on sizes that are
// multiples of the factor.
TEST(DecimatedBlur, BoxDecimationMatchesAreaResize)
{
    // Exact halves can occur only for k = 2, where four samples are averaged; 9 and 25 are odd.
    for (int k : {2, 3, 5}) {
        const ZGeneralPixelMap src = random_map(12 * k, 9 * k, ZGeneralPixelMap::BGRA8, 600 + k);
        ZGeneralPixelMap colour(12, 9, ZGeneralPixelMap::BGRA8), all(12, 9, ZGeneralPixelMap::BGRA8);
        colour.downsample_box(src, ZIntRect(0, 0, 12 * k, 9 * k), k);
        all.reduce_blocks(src, ZIntRect(0, 0, 12 * k, 9 * k), k);
        cv::Mat area;
        // At a whole-number factor the area resize is the plain mean of each k x k block.
        cv::resize(as_mat(src), area, cv::Size(12, 9), 0, 0, cv::INTER_AREA);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 12; ++x)
                for (int c = 0; c < 4; ++c) {
                    // Exact halves may round either way.
                    ASSERT_LE(std::abs(sample(all, x, y, c) - area.at<cv::Vec4b>(y, x)[c]), 1) << k;
                    if (c < 3) {
                        // The two reductions must agree exactly on colour. Alpha is left out
                        // because only reduce_blocks is expected to average it.
                        ASSERT_EQ(sample(colour, x, y, c), sample(all, x, y, c));
                    }
                }
    }
}
