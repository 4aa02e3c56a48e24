// The smart blur against a transcription of its formulas written here (full-size maps,
// taps found by testing every offset), band-count independence, its worked numbers and
// edge cases, and a step edge against OpenCV's Gaussian blur.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <omp.h>
#include <opencv2/imgproc.hpp>

#include "AuthoringTools/BodySculpting/ImageOperations/SmartBlurInternal.h"
#include "AuthoringTools/BodySculpting/tests/ImageOpsTestSupport.h"
#include "Utility/Core/ZRowBands.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

using namespace BodySculpting;
using namespace image_ops_test;
using OrvixVisionLib::VImage;

namespace {

// ---- the transcription ------------------------------------------------------------------

struct RefKernel {
    // Reach of the kernel in pixels on each side. The weight for offset o is at index R + o, so w
    // has 2R + 1 entries with the centre at R.
    int R;
    // Only offsets divisible by the step are used as taps. They are counted from the centre, so
    // the centre itself is always among them.
    int step;
    std::vector<uint64_t> w;
};

// Weights follow exp(-1.5 d² / x²), scaled by 100000 / R and cut to whole numbers. For x = 3, R is
// 3, the centre weighs 33333 and distance 3 weighs 7437. The radius must be above zero, or both
// divisions fail. The weights are filled in for every offset; the step is applied later, when the
// taps are chosen.
RefKernel ref_kernel(float x, int step)
{
    RefKernel k{static_cast<int>(std::ceil(x)), step, {}};
    const float x2 = x * x;
    for (int i = 0; i <= 2 * k.R; ++i)
        k.w.push_back(static_cast<uint64_t>(std::exp(-1.5 * (i - k.R) * (i - k.R) / double(x2)) * (100000.0 / k.R)));
    return k;
}

// The integer arithmetic that differs between 8 and 16 bits. The order of multiplying, dividing
// and cutting matters, because the results are compared exactly.
struct Depth {
    bool sixteen;
    int64_t full() const { return sixteen ? 65535 : 255; }
    int shift() const { return sixteen ? 16 : 8; }
    // Scales a tap weight by its mask value. The divisor is one more than the full value, so even
    // a full mask lowers the weight a little: 33333 becomes 33333 x 255 / 256 = 33202.
    uint64_t scaled(uint64_t g, uint64_t s) const { return sixteen ? (g * s) >> 16 : g * s / 256; }
    uint64_t threshold(float fraction, bool coarse) const
    {
        // The coarse form, used when there are two stages, is stricter. A fraction of 0.2 gives 51
        // and T = 51² + 1 = 2602, while the coarse form gives 30.6 and T = 937.
        const float l = coarse ? 0.6f : 1.0f;
        float v = l * fraction * 255.0f;
        // The added 1 keeps T above zero, which the weight formula needs because the centre tap
        // has no difference. The 16-bit factor is 257 squared: 65535 is 257 x 255, and T is
        // compared with squared differences.
        v = (v * v + 1.0f) * (sixteen ? 66049.0f : 1.0f);
        return static_cast<uint64_t>(v);
    }
};

// One stage of the filter exactly as written: vertical pass into a map-sized buffer over
// the widened window, horizontal pass into the output. `ch` filtered channels.
void ref_stage(const ZGeneralPixelMap& in, ZIntRect rect, const ZGeneralPixelMap* mask, ZIntRect mrect,
               ZGeneralPixelMap& out, ZIntPoint origin, const RefKernel& k, uint64_t T, int ch, const Depth& d)
{
    const int nw = in.width, nh = in.height;
    // The horizontal pass reads up to R pixels to either side of the block, so the vertical pass
    // must fill those columns too, as far as the map reaches.
    const int wl = std::max(rect.left - k.R, 0), wr = std::min(rect.right + k.R, nw);
    ZGeneralPixelMap buf(in);  // values outside the window are never read
    // The mask as smoothed by the vertical pass. The horizontal pass weighs its taps with this and
    // not with the original mask.
    std::vector<int64_t> pass_mask(static_cast<size_t>(nw) * nh, 0);
    // Turns map coordinates into mask coordinates. It may only be called when there is a mask.
    auto m = [&](int x, int y) { return sample(*mask, x + mrect.left - rect.left, y + mrect.top - rect.top, 0); };
    // Sum of squared differences over the filtered channels. With ch = 3 the alpha of a BGRA map
    // has no influence on the weights.
    auto diff = [&](const ZGeneralPixelMap& a, int x0, int y0, int x1, int y1) {
        uint64_t s = 0;
        for (int c = 0; c < ch; ++c) {
            const int64_t e = sample(a, x0, y0, c) - sample(a, x1, y1, c);
            s += static_cast<uint64_t>(e * e);
        }
        return s;
    };
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = wl; x < wr; ++x) {
            int64_t B = mask ? m(x, y) : 0;
            // A pixel with mask 0 passes through unchanged. Its smoothed mask is 0 as well, so it
            // lends no colour to its neighbours in the horizontal pass.
            if (mask && B == 0) {
                for (int c = 0; c < ch; ++c)
                    set_sample(buf, x, y, c, sample(in, x, y, c));
                pass_mask[size_t(y) * nw + x] = 0;
                continue;
            }
            uint64_t sum[3] = {0, 0, 0}, sw = 0, ss = 0;
            for (int o = -k.R; o <= k.R; ++o) {
                // Taps outside the map are dropped rather than mirrored. Dividing by the sum of
                // the weights used makes up for the missing ones.
                if (o % k.step != 0 || y + o < 0 || y + o >= nh)
                    continue;
                uint64_t g = k.w[size_t(k.R + o)];
                uint64_t S = 0;
                if (mask) {
                    S = static_cast<uint64_t>(m(x, y + o));
                    g = d.scaled(g, S);
                }
                // A tap of the same colour keeps its weight g, and one whose squared difference
                // equals T keeps half, so colours across an edge hardly mix. With T = 2602, g =
                // 33333 and a difference of 51 in one channel, the weight is 2602 x 33333 / 5203 =
                // 16669.
                const uint64_t w = T * g / (T + diff(in, x, y, x, y + o));
                for (int c = 0; c < ch; ++c)
                    sum[c] += static_cast<uint64_t>(sample(in, x, y + o, c)) * w;
                sw += w;
                ss += S * w;
            }
            // Small mask values can cut every weight to zero: at 16 bits, a mask of 1 turns even
            // 33333 into 0. The pixel and its mask value are then kept, which also avoids a
            // division by zero.
            if (sw == 0) {
                for (int c = 0; c < ch; ++c)
                    set_sample(buf, x, y, c, sample(in, x, y, c));
                pass_mask[size_t(y) * nw + x] = B;
            } else if (mask) {
                for (int c = 0; c < ch; ++c)
                    set_sample(buf, x, y, c,
                               ((d.full() - B) * sample(in, x, y, c) + B * int64_t(sum[c] / sw)) >> d.shift());
                // The mask is averaged with the same weights as the colours, then blended with its
                // old value B in the proportion given by B itself.
                pass_mask[size_t(y) * nw + x] = (B * int64_t(ss / sw) + (d.full() - B) * B) >> d.shift();
            } else {
                for (int c = 0; c < ch; ++c)
                    set_sample(buf, x, y, c, int64_t(sum[c] / sw));
            }
        }
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x) {
            const int ox = origin.x + x - rect.left, oy = origin.y + y - rect.top;
            // The original mask decides how much of the average is blended in; the smoothed one
            // only weighs the taps.
            const int64_t u = mask ? m(x, y) : 0;
            uint64_t sum[3] = {0, 0, 0}, sw = 0;
            if (!mask || u != 0)
                for (int o = -k.R; o <= k.R; ++o) {
                    if (o % k.step != 0 || x + o < 0 || x + o >= nw)
                        continue;
                    uint64_t g = k.w[size_t(k.R + o)];
                    if (mask)
                        g = d.scaled(g, static_cast<uint64_t>(pass_mask[size_t(y) * nw + x + o]));
                    const uint64_t w = T * g / (T + diff(buf, x, y, x + o, y));
                    for (int c = 0; c < ch; ++c)
                        sum[c] += static_cast<uint64_t>(sample(buf, x + o, y, c)) * w;
                    sw += w;
                }
            for (int c = 0; c < ch; ++c) {
                // Without usable taps the result of the vertical pass is written as it stands,
                // which for a mask of 0 is the input pixel.
                const int64_t centre = sample(buf, x, y, c);
                int64_t v = centre;
                if (sw != 0)
                    v = mask ? (centre * (d.full() - u) + int64_t(sum[c] / sw) * u) >> d.shift() : int64_t(sum[c] / sw);
                set_sample(out, ox, oy, c, v);
            }
        }
}

// The whole smart blur of one block, with a full-size temporary map for two stages.
void ref_smart_blur(const ZGeneralPixelMap& in, const ZGeneralPixelMap* mask, ZGeneralPixelMap& out, float radius,
                    int ch, float threshold = 0.2f)
{
    // The coarse step is a fifth of the radius, cut to a whole number and at least 1. Radius 4.99
    // gives 1, so a single stage with the full threshold and every tap is enough. Radius 10 gives
    // 2, so two stages run.
    const Depth d{sixteen(in)};
    const ZIntRect rect(0, 0, in.width, in.height);
    const float a = 0.2f;
    const int c = static_cast<int>(std::max(double(radius * a), 1.0));
    if (c == 1) {
        ref_stage(in, rect, mask, rect, out, ZIntPoint(0, 0), ref_kernel(radius, 1), d.threshold(threshold, false), ch, d);
        return;
    }
    ZGeneralPixelMap temp(in);
    const uint64_t T = d.threshold(threshold, true);
    // For radius 10 this stage has radius 10 - 0.6 = 9.4 and uses every second pixel. The next
    // one, with radius 2 and step 1, reads its result and fills in the pixels that were skipped.
    // Both use the lower threshold.
    ref_stage(in, rect, mask, rect, temp, ZIntPoint(0, 0), ref_kernel(float(radius - 0.3 * c), c), T, ch, d);
    ref_stage(temp, rect, mask, rect, out, ZIntPoint(0, 0),
              ref_kernel(float(c), static_cast<int>(std::max(double(float(c) * a), 1.0))), T, ch, d);
}

// Runs the operation under test over the whole map. The output starts as a copy of the input, so
// channels the filter does not write compare equal to the reference. Without a mask the second
// input is the picture itself, which keeps the pointer valid, and the mask switch is off.
template <class Op>
ZGeneralPixelMap run(const ZGeneralPixelMap& in, const ZGeneralPixelMap* mask, float radius, int bands,
                     float threshold = 0.2f)
{
    ZGeneralPixelMap out(in);
    Op op(in.is_grey() ? 1 : 3);
    op.set_radius(radius, 1.0f);
    op.set_threshold(threshold);
    op.set_use_mask(mask != nullptr);
    const ZGeneralPixelMap* inputs[2] = {&in, mask ? mask : &in};
    ZGeneralPixelMap* outputs[1] = {&out};
    run_in_bands(op, inputs, outputs, bands);
    return out;
}

// Picks the operation that fits the bit depth of the picture; the mask has to have the same depth.
ZGeneralPixelMap run_any(const ZGeneralPixelMap& in, const ZGeneralPixelMap* mask, float radius, int bands,
                         float threshold = 0.2f)
{
    return sixteen(in) ? run<SmartBlurInternal16>(in, mask, radius, bands, threshold)
                       : run<SmartBlurInternal8>(in, mask, radius, bands, threshold);
}

struct Case {
    int type;
    float radius;
    bool masked;
};

} // namespace

// One and two stages, masked and not, grey and colour, both depths.
TEST(SmartBlur, MatchesTranscriptionOfItsFormulas)
{
    // Radii below 10 take one stage and those from 10 up take two, so the list covers both paths
    // with and without a mask.
    const Case cases[] = {
        {ZGeneralPixelMap::BGRA8, 3.0f, false},  {ZGeneralPixelMap::BGRA8, 3.0f, true},
        {ZGeneralPixelMap::BGRA8, 10.0f, false}, {ZGeneralPixelMap::BGRA8, 13.0f, true},
        {ZGeneralPixelMap::Alpha8, 4.99f, false}, {ZGeneralPixelMap::Alpha8, 12.0f, true},
        {ZGeneralPixelMap::BGRA16, 3.5f, true},  {ZGeneralPixelMap::BGRA16, 10.0f, false},
        {ZGeneralPixelMap::Alpha16, 2.0f, true}, {ZGeneralPixelMap::Alpha16, 16.0f, true},
        {ZGeneralPixelMap::BGRA8, 0.001f, false},
    };
    // The seed moves on for each picture and each mask, so no two maps in the test share one.
    uint32_t seed = 1;
    for (const Case& c : cases) {
        const ZGeneralPixelMap in = patchy_map(29, 23, c.type, seed++);
        const int mask_type = sixteen(in) ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8;
        const ZGeneralPixelMap mask = random_map(29, 23, mask_type, seed++);
        const ZGeneralPixelMap* m = c.masked ? &mask : nullptr;
        ZGeneralPixelMap expected(in);
        ref_smart_blur(in, m, expected, c.radius, in.is_grey() ? 1 : 3);
        const ZGeneralPixelMap ours = run_any(in, m, c.radius, 1);
        EXPECT_TRUE(same_pixels(ours, expected)) << "type " << c.type << " radius " << c.radius << " masked "
                                                 << c.masked;
    }
}

// Thresholds above about 0.8 make the 8-bit product T g pass 32 bits.
TEST(SmartBlur, HighThresholdMatchesWideArithmetic)
{
    const ZGeneralPixelMap in = patchy_map(21, 17, ZGeneralPixelMap::BGRA8, 5);
    for (float threshold : {0.85f, 1.0f}) {
        ZGeneralPixelMap expected(in);
        ref_smart_blur(in, nullptr, expected, 3.0f, 3, threshold);
        EXPECT_TRUE(same_pixels(run_any(in, nullptr, 3.0f, 1, threshold), expected)) << threshold;
    }
}

// Vertical taps reach past the border of a band, so a band that saw only its own rows would differ
// from the single-band result near its edges.
TEST(SmartBlur, BandCountDoesNotChangeTheResult)
{
    for (int type : {ZGeneralPixelMap::BGRA8, ZGeneralPixelMap::BGRA16, ZGeneralPixelMap::Alpha8}) {
        for (int h : {40, 5}) {  // 5 rows: fewer rows than most band counts
            const ZGeneralPixelMap in = patchy_map(37, h, type, 11);
            const ZGeneralPixelMap mask =
                random_map(37, h, sixteen(in) ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8, 12);
            for (float radius : {4.0f, 10.0f}) {
                // The cast gives both entries of the list the same pointer type, which the loop
                // needs to deduce it.
                for (const ZGeneralPixelMap* m : {static_cast<const ZGeneralPixelMap*>(nullptr), &mask}) {
                    const ZGeneralPixelMap one = run_any(in, m, radius, 1);
                    for (int bands : {3, 8, 64})
                        EXPECT_TRUE(same_pixels(run_any(in, m, radius, bands), one))
                            << type << " h " << h << " radius " << radius << " bands " << bands;
                }
            }
        }
    }
}

// The thread count and the bands outlast this test, so both are put back before the comparison.
// The bands must be set up again after every change of the thread count, or the second run would
// still use the first division.
TEST(SmartBlur, ThreadCountDoesNotChangeThePixelMapEntry)
{
    const ZGeneralPixelMap in = patchy_map(300, 90, ZGeneralPixelMap::BGRA8, 3);
    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);
    ZRowBands::set_up();  // as many bands as threads
    const auto one = smart_blur_pixel_map(in, 10.0, true);
    omp_set_num_threads(8);
    ZRowBands::set_up();
    const auto eight = smart_blur_pixel_map(in, 10.0, true);
    omp_set_num_threads(saved);
    ZRowBands::set_up();
    EXPECT_TRUE(same_pixels(*one, *eight));
}

TEST(SmartBlur, StagesThresholdsAndKernels)
{
    SmartBlurInternal8 op(3);
    struct Stage {
        float radius;
        int coarse_step;
    };
    // The expected steps are a fifth of the radius, cut to a whole number: 5 gives 1, 10 gives 2
    // and 20 gives 4. A radius of 0 still gives 1, because a step of 0 could not advance.
    for (const Stage& s : {Stage{4.99f, 1}, Stage{5.0f, 1}, Stage{10.0f, 2}, Stage{20.0f, 4}, Stage{0.0f, 1}}) {
        op.set_radius(s.radius, 1.0f);
        EXPECT_EQ(op.inq_coarse_step(), s.coarse_step) << s.radius;
    }
    EXPECT_EQ(op.update_integer_threshold(0.2f, false), 2602u);
    EXPECT_EQ(op.update_integer_threshold(0.2f, true), 937u);
    // A radius of zero or less would break the kernel formula, which divides by its square, so a
    // small positive one takes its place.
    op.set_radius(-3.0f, 1.0f);
    EXPECT_FLOAT_EQ(op.inq_radius(), 0.001f);

    // Radius 0.001: R = 1, weights 0, 100000, 0.
    op.build_slot_kernel(0, 0.001f, 1);
    const SmartBlurKernel& tiny = op.inq_slot_kernel(0);
    ASSERT_EQ(tiny.R, 1);
    // A neighbour at distance 1 is a thousand radii away, and exp(-1500000) comes out as 0. The
    // centre is the only tap left, so this kernel returns its input.
    EXPECT_EQ(tiny.weights[0], 0u);
    EXPECT_EQ(tiny.weights[1], 100000u);
    EXPECT_EQ(tiny.weights[2], 0u);
    // The coarse stage of radius 10: radius 9.4, R = 10, step 2.
    op.build_slot_kernel(1, 9.4f, 2);
    EXPECT_EQ(op.inq_slot_kernel(1).R, 10);
    EXPECT_EQ(op.inq_slot_kernel(1).step, 2u);
    EXPECT_EQ(op.inq_slot_kernel(1).weights[10], 10000u);  // centre 100000 / R
    // A step beyond the distance to the border keeps the centre tap; the first row has no
    // upward taps.
    int first, last;
    op.inq_slot_kernel(1).tap_range(1, 30, first, last);
    EXPECT_EQ(first, 0);
    // Downwards nothing is cut off: 1 + 10 is still inside the 30 rows, so the range ends at R.
    EXPECT_EQ(last, 10);
    op.inq_slot_kernel(1).tap_range(0, 30, first, last);
    EXPECT_EQ(first, 0);
}

TEST(SmartBlur, EdgeCasesLeaveTheInput)
{
    const ZGeneralPixelMap noisy = random_map(25, 19, ZGeneralPixelMap::BGRA8, 9);
    // A tiny radius leaves any picture as it is.
    EXPECT_TRUE(same_pixels(run_any(noisy, nullptr, 0.0005f, 1), noisy));
    // A constant picture stays constant.
    const ZGeneralPixelMap flat = make_map(25, 19, ZGeneralPixelMap::BGRA16, [](int, int, int c) { return 1000 * (c + 1); });
    // With no differences every tap keeps its full weight, and the average of equal values divides
    // without remainder. No level is lost, even over two stages and three bands.
    EXPECT_TRUE(same_pixels(run_any(flat, nullptr, 10.0f, 3), flat));
    // A mask of zeros changes nothing.
    const ZGeneralPixelMap zeros = make_map(25, 19, ZGeneralPixelMap::Alpha8, [](int, int, int) { return 0; });
    EXPECT_TRUE(same_pixels(run_any(noisy, &zeros, 6.0f, 2), noisy));
    // Other pixel types come back as an unfiltered copy.
    const ZGeneralPixelMap grey = random_map(25, 19, ZGeneralPixelMap::Alpha8, 10);
    // The operation itself can filter grey maps, as the tests above do; it is this entry point
    // that hands them back untouched.
    EXPECT_TRUE(same_pixels(*smart_blur_pixel_map(grey, 5.0, true), grey));
}

// A full mask still blends: each pass writes (255 average) >> 8.
TEST(SmartBlur, FullMaskOnFlatPictureLosesOneLevelPerPass)
{
    const ZGeneralPixelMap flat = make_map(16, 12, ZGeneralPixelMap::Alpha8, [](int, int, int) { return 100; });
    const ZGeneralPixelMap full = make_map(16, 12, ZGeneralPixelMap::Alpha8, [](int, int, int) { return 255; });
    // Radius 3 takes a single stage, so there is one vertical and one horizontal pass, and exactly
    // two levels are lost.
    const ZGeneralPixelMap out = run_any(flat, &full, 3.0f, 1);
    // (255 x 100) >> 8 = 99, then (255 x 99) >> 8 = 98 (the blend with the centre too).
    EXPECT_EQ(sample(out, 5, 5, 0), ((255 * 99 + 0) >> 8));
}

TEST(SmartBlur, StepEdgeStaysSharpWhereGaussianSmearsIt)
{
    // Column 31 is the last dark one and column 32 the first bright one. The step is 170 in each
    // of three channels, a squared difference of 86700. With T = 2602, a tap across it would keep
    // 2602 / 89302 of its weight, about 3 percent.
    const ZGeneralPixelMap edge = make_map(64, 32, ZGeneralPixelMap::BGRA8, [](int x, int, int c) {
        return c == 3 ? 255 : (x < 32 ? 40 : 210);
    });
    const auto ours = smart_blur_pixel_map(edge, 6.0, true);
    cv::Mat gaussian;
    // This is the same bell curve without the colour weights. Setting exp(-1.5 d² / r²) equal to
    // exp(-d² / (2 sigma²)) gives sigma = r / sqrt(3), and radius 6 on both sides of the centre
    // makes 13 taps.
    cv::GaussianBlur(as_mat(edge), gaussian, cv::Size(13, 13), 6.0 / std::sqrt(3.0));
    // These rows are at least 8 away from the top and bottom, more than the radius, so the border
    // plays no part.
    for (int y = 8; y < 24; ++y) {
        EXPECT_NEAR(sample(*ours, 31, y, 0), 40, 5);
        EXPECT_NEAR(sample(*ours, 32, y, 0), 210, 5);
    }
    // Matrix elements are addressed by row and then column, the reverse of the x, y order used for
    // the pixel maps.
    EXPECT_GT(gaussian.at<cv::Vec4b>(16, 31)[0], 90);
    EXPECT_LT(gaussian.at<cv::Vec4b>(16, 32)[0], 160);
}

TEST(SmartBlur, ImageEntryPointsAndMaskSize)
{
    VImage image(20, 30, 3);
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 30; ++c)
            for (int l = 0; l < 3; ++l)
                image.set(r, c, l, static_cast<unsigned char>((r * 7 + c * 3 + l * 50) % 200));
    const VImage blurred = smart_blur(image, 4.0, true);
    ASSERT_EQ(blurred.inq_no_rows(), 20);
    ASSERT_EQ(blurred.inq_no_cols(), 30);
    ASSERT_EQ(blurred.inq_no_layers(), 3);
    // Same as the pixel-map path on the converted map.
    ZGeneralPixelMap map = image.convert_to_z_general_pixel_map(false, true);
    // Both paths must agree exactly, so the conversion to a pixel map and back may not alter any
    // value.
    const VImage direct(*smart_blur_pixel_map(map, 4.0, false));
    EXPECT_TRUE(blurred == direct);
    // A zero mask leaves the image as it was; a mask of another size is reported.
    EXPECT_TRUE(smart_blur(image, VImage(20, 30), 4.0, true) == image);
    // The capture begins after the call with the matching mask, so the single report counted below
    // belongs to the mask with only 10 rows. That call must also return the image unchanged.
    ReportCapture capture;
    EXPECT_TRUE(smart_blur(image, VImage(10, 30), 4.0, true) == image);
    EXPECT_EQ(capture.count(), 1);
}
