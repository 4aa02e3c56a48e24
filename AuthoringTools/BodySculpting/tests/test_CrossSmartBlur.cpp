// The cross smart blur: with a constant guide it is a separable Gaussian with the same
// integer weights (computed here), band counts do not change it, guide edges keep the
// target's borders, and its worked numbers and failure cases.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <omp.h>

#include "AuthoringTools/BodySculpting/ImageOperations/CrossSmartBlurBands.h"
#include "AuthoringTools/BodySculpting/ImageOperations/CrossSmartBlurInternal.h"
#include "AuthoringTools/BodySculpting/ImageOperations/SkinMapEstimator.h"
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

std::vector<uint64_t> gaussian_weights(double x, int& R)
{
    x = std::max(static_cast<double>(static_cast<float>(x)), 0.001);
    R = static_cast<int>(std::ceil(x));
    std::vector<uint64_t> w;
    for (int i = 0; i <= 2 * R; ++i)
        w.push_back(static_cast<uint64_t>(std::exp(-1.5 * (i - R) * (i - R) / (x * x)) * (100000.0 / R)));
    return w;
}

// One separable pass pair with rounded means over the whole map: taps every `step`
// pixels within R, clipped to the map.
ZGeneralPixelMap gaussian_stage(const ZGeneralPixelMap& in, double x, int step, int channels)
{
    int R;
    const std::vector<uint64_t> w = gaussian_weights(x, R);
    ZGeneralPixelMap mid(in), out(in);
    for (int pass = 0; pass < 2; ++pass) {
        const ZGeneralPixelMap& from = pass == 0 ? in : mid;
        ZGeneralPixelMap& to = pass == 0 ? mid : out;
        for (int y = 0; y < in.height; ++y)
            for (int xx = 0; xx < in.width; ++xx)
                for (int c = 0; c < channels; ++c) {
                    uint64_t sum = 0, total = 0;
                    for (int o = -R; o <= R; ++o) {
                        const int tx = pass == 0 ? xx : xx + o, ty = pass == 0 ? y + o : y;
                        if (o % step != 0 || tx < 0 || ty < 0 || tx >= in.width || ty >= in.height)
                            continue;
                        sum += w[size_t(o + R)] * static_cast<uint64_t>(sample(from, tx, ty, c));
                        total += w[size_t(o + R)];
                    }
                    set_sample(to, xx, y, c, static_cast<int64_t>((sum + total / 2) / total));
                }
    }
    return out;
}

ZGeneralPixelMap separable_gaussian(const ZGeneralPixelMap& target, double radius)
{
    const int channels = target.is_grey() ? 1 : 3;
    const int c = static_cast<int>(std::max(radius * 0.2, 1.0));
    if (c == 1)
        return gaussian_stage(target, radius, 1, channels);
    const ZGeneralPixelMap coarse = gaussian_stage(target, radius - 0.3 * c, c, channels);
    return gaussian_stage(coarse, c, static_cast<int>(std::max(c * 0.2, 1.0)), channels);
}

template <class Op>
ZGeneralPixelMap run(const ZGeneralPixelMap& guide, const ZGeneralPixelMap& target, double radius, int bands)
{
    ZGeneralPixelMap out(target);
    Op op(guide.is_grey() ? 1 : 3, target.is_grey() ? 1 : 3);
    op.set_radius(radius, 1.0);
    op.set_threshold(0.2);
    const ZGeneralPixelMap* inputs[2] = {&guide, &target};
    ZGeneralPixelMap* outputs[1] = {&out};
    run_in_bands(op, inputs, outputs, bands);
    return out;
}

ZGeneralPixelMap run_any(const ZGeneralPixelMap& guide, const ZGeneralPixelMap& target, double radius, int bands)
{
    return sixteen(target) ? run<CrossSmartBlurInternal16>(guide, target, radius, bands)
                           : run<CrossSmartBlurInternal8>(guide, target, radius, bands);
}

} // namespace

TEST(CrossSmartBlur, ConstantGuideIsSeparableGaussian)
{
    struct Case {
        int guide_type, target_type;
        double radius;
    };
    const Case cases[] = {
        {ZGeneralPixelMap::BGRA8, ZGeneralPixelMap::Alpha8, 4.0},
        {ZGeneralPixelMap::BGRA8, ZGeneralPixelMap::Alpha8, 12.0},
        {ZGeneralPixelMap::Alpha8, ZGeneralPixelMap::BGRA8, 6.5},
        {ZGeneralPixelMap::BGRA16, ZGeneralPixelMap::BGRA16, 20.0},
        {ZGeneralPixelMap::Alpha16, ZGeneralPixelMap::Alpha16, 3.0},
    };
    uint32_t seed = 20;
    for (const Case& c : cases) {
        const ZGeneralPixelMap guide = make_map(33, 27, c.guide_type, [](int, int, int ch) { return 70 + ch; });
        const ZGeneralPixelMap target = random_map(33, 27, c.target_type, seed++);
        EXPECT_TRUE(same_pixels(run_any(guide, target, c.radius, 1), separable_gaussian(target, c.radius)))
            << c.guide_type << " " << c.target_type << " " << c.radius;
    }
}

TEST(CrossSmartBlur, BandCountDoesNotChangeTheResult)
{
    const int pairs[][2] = {{ZGeneralPixelMap::BGRA8, ZGeneralPixelMap::Alpha8},
                            {ZGeneralPixelMap::Alpha8, ZGeneralPixelMap::BGRA8},
                            {ZGeneralPixelMap::BGRA16, ZGeneralPixelMap::Alpha16},
                            {ZGeneralPixelMap::Alpha16, ZGeneralPixelMap::BGRA16}};
    for (const auto& p : pairs)
        for (int h : {45, 6}) {
            const ZGeneralPixelMap guide = patchy_map(41, h, p[0], 30);
            const ZGeneralPixelMap target = random_map(41, h, p[1], 31);
            for (double radius : {5.0, 20.0}) {
                const ZGeneralPixelMap one = run_any(guide, target, radius, 1);
                for (int bands : {3, 8, 64})
                    EXPECT_TRUE(same_pixels(run_any(guide, target, radius, bands), one))
                        << p[0] << "/" << p[1] << " h " << h << " radius " << radius << " bands " << bands;
            }
        }
}

TEST(CrossSmartBlur, GuideEdgeKeepsTargetBorder)
{
    // Guide and target share a vertical edge: the target is smoothed on each side only.
    const ZGeneralPixelMap guide = make_map(40, 20, ZGeneralPixelMap::BGRA8, [](int x, int, int) { return x < 20 ? 30 : 220; });
    const ZGeneralPixelMap target = make_map(40, 20, ZGeneralPixelMap::Alpha8, [](int x, int y, int) {
        return (x < 20 ? 50 : 200) + ((x * 7 + y * 3) % 11);
    });
    ZGeneralPixelMap out(target);
    cross_smart_blur_pixel_map(out, target, guide, 6, 1.0, 0.2);
    for (int y = 0; y < 20; ++y) {
        EXPECT_LE(sample(out, 19, y, 0), 61);
        EXPECT_GE(sample(out, 20, y, 0), 200);
    }
}

TEST(CrossSmartBlur, ThresholdsStagesAndZeros)
{
    CrossSmartBlurInternal8 op8(3, 1);
    op8.set_threshold(0.2);
    EXPECT_EQ(op8.inq_integer_threshold(), 2602u);
    CrossSmartBlurInternal16 op16(3, 1);
    op16.set_threshold(0.2);
    EXPECT_EQ(op16.inq_integer_threshold(), 178543044u);
    op8.set_radius(20, 1.0);
    EXPECT_EQ(op8.inq_coarse_step(), 4);
    op8.build_slot_kernel(0, 20 - 0.3 * 4, 4);
    EXPECT_EQ(op8.inq_slot_kernel(0).R, 19);
    EXPECT_EQ(op8.inq_slot_kernel(0).step, 4u);

    const ZGeneralPixelMap guide = random_map(30, 20, ZGeneralPixelMap::BGRA8, 40);
    const ZGeneralPixelMap zeros = make_map(30, 20, ZGeneralPixelMap::Alpha8, [](int, int, int) { return 0; });
    EXPECT_TRUE(same_pixels(run_any(guide, zeros, 9.0, 4), zeros));
}

TEST(CrossSmartBlur, DriversMatchOneCallAndThreadCounts)
{
    const ZGeneralPixelMap guide = patchy_map(120, 70, ZGeneralPixelMap::Alpha8, 50);
    const ZGeneralPixelMap target = random_map(120, 70, ZGeneralPixelMap::BGRA8, 51);
    const ZGeneralPixelMap one = run_any(guide, target, 11.0, 1);
    const int saved = omp_get_max_threads();
    for (int threads : {1, 8}) {
        omp_set_num_threads(threads);
        ZRowBands::set_up();  // as many bands as threads
        ZGeneralPixelMap out(target);
        cross_smart_blur_pixel_map(out, target, guide, 11, 1.0, 0.2);
        EXPECT_TRUE(same_pixels(out, one)) << threads;
    }
    omp_set_num_threads(saved);
    ZRowBands::set_up();
}

TEST(CrossSmartBlur, FailuresAreReportedAndChangeNothing)
{
    ReportCapture capture;
    EXPECT_TRUE(SkinMapEstimator::cross_smart_blur(VImage(4, 4, 3), VImage(), 3.0).is_empty());
    EXPECT_TRUE(capture.last().contains("SkinMapEstimator::cross_smart_blur -- empty input image"));

    const ZGeneralPixelMap guide = random_map(30, 20, ZGeneralPixelMap::BGRA8, 60);
    const ZGeneralPixelMap target = random_map(30, 21, ZGeneralPixelMap::Alpha8, 61);
    ZGeneralPixelMap out = random_map(30, 21, ZGeneralPixelMap::Alpha8, 62);
    const ZGeneralPixelMap before(out);
    cross_smart_blur_pixel_map(out, target, guide, 5, 1.0, 0.2);
    EXPECT_TRUE(same_pixels(out, before));
    EXPECT_EQ(capture.count(), 2);
}

TEST(CrossSmartBlur, SkinMapEntryMatchesPixelMapOperation)
{
    VImage guide(18, 25, 3), target(18, 25);
    for (int r = 0; r < 18; ++r)
        for (int c = 0; c < 25; ++c) {
            for (int l = 0; l < 3; ++l)
                guide.set(r, c, l, static_cast<unsigned char>(c < 12 ? 40 + l : 180 + l));
            target.set(r, c, static_cast<unsigned char>((r * 13 + c * 29) % 256));
        }
    const VImage out = SkinMapEstimator::cross_smart_blur(guide, target, 4.0);
    const ZGeneralPixelMap g = guide.convert_to_z_general_pixel_map(false, true);
    const ZGeneralPixelMap t = target.convert_to_z_general_pixel_map(false, true);
    EXPECT_TRUE(out == VImage(run_any(g, t, 4.0, 1)));
}
