// Depth of field: its kernels, both per-pixel rules against their formulas written out
// here, the focus row, smoothing that grows with the distance from it, and the guards.

#include <gtest/gtest.h>

#include <cmath>

#include "AuthoringTools/BodySculpting/ImageOperations/DepthOfFieldInternal.h"
#include "AuthoringTools/BodySculpting/tests/ImageOpsTestSupport.h"
#include "Utility/Geometry/ZDoubleRect.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/tests/PixelMapTestSupport.h"

using namespace BodySculpting;
using namespace image_ops_test;

namespace {

// Passed as the reference box when the settings should apply in the image's own pixels, without
// scaling.
ZDoubleRect no_box()
{
    return ZDoubleRect();
}

// The coarsest-level rule written out: centre 255, edges 65025 / (65025 / B^2 + 255),
// corners 65025 / (130050 / B^2 + 255), rows clamped, columns skipped, sharper
// neighbours divided by (F - m) / 4 + 1.
ZGeneralPixelMap ref_coarsest(const ZGeneralPixelMap& src, const ZGeneralPixelMap& map, int64_t level_blur)
{
    // Starting from a copy keeps the source's fourth channel, since the loop writes channels 0 to
    // 2.
    ZGeneralPixelMap out(src);
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            const int64_t F = sample(map, x, y, 0), B = F * level_blur / 255;
            int64_t s = 0, sum[3] = {0, 0, 0};
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    // A row beyond the edge repeats the border row with its usual weight, while a
                    // column beyond the edge adds nothing to sum or to s.
                    const int xx = x + dx, yy = std::clamp(y + dy, 0, src.height - 1);
                    if (xx < 0 || xx >= src.width)
                        continue;
                    // Each division truncates, and the order of divisions is part of the rule.
                    // With F = 100 and level_blur = 100, B is 39 and B * B is 1521, so an edge
                    // weighs 65025 / (42 + 255) = 218 and a corner 65025 / (85 + 255) = 191. B = 0
                    // is handled apart because it would divide by zero; the neighbours then weigh
                    // nothing and the pixel keeps its value.
                    int64_t w = 255;
                    if (dx != 0 || dy != 0)
                        w = B == 0 ? 0 : (dx == 0 || dy == 0 ? 65025 / (65025 / (B * B) + 255) : 65025 / (130050 / (B * B) + 255));
                    const int64_t m = sample(map, xx, yy, 0);
                    // Keeps sharp pixels from bleeding into blurred ones. With F = 200 and m = 180
                    // the weight is divided by 20 / 4 + 1 = 6; a difference below 4 changes
                    // nothing.
                    if (m < F)
                        w /= (F - m) / 4 + 1;
                    s += w;
                    for (int c = 0; c < 3; ++c)
                        sum[c] += w * sample(src, xx, yy, c);
                }
            // s is at least 255, because the centre is never skipped or reduced, so the division
            // is defined.
            for (int c = 0; c < 3; ++c)
                set_sample(out, x, y, c, sum[c] / s);
        }
    return out;
}

// Mean step in channel 1 between horizontal neighbours, so a smoother row gives a smaller number.
// The map must be at least two pixels wide.
double row_roughness(const ZGeneralPixelMap& map, int y)
{
    double total = 0;
    for (int x = 1; x < map.width; ++x)
        total += std::abs(double(sample(map, x, y, 1) - sample(map, x - 1, y, 1)));
    return total / (map.width - 1);
}

} // namespace

TEST(DepthOfField, KernelsAreMirroredGaussians)
{
    DepthOfFieldInternal op(3);
    // The first argument of inq_kernel mirrors the columns, the second the rows. The table is
    // symmetric about its diagonal, so it takes the two mixed cases to tell a column index from a
    // row index.
    const uint32_t even[3][3] = {{483, 675, 248}, {675, 942, 346}, {248, 346, 127}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(op.inq_kernel(0, 0, c, r), even[r][c]);
            EXPECT_EQ(op.inq_kernel(1, 0, c, r), even[r][2 - c]);
            EXPECT_EQ(op.inq_kernel(0, 1, c, r), even[2 - r][c]);
            EXPECT_EQ(op.inq_kernel(1, 1, c, r), even[2 - r][2 - c]);
        }
}

TEST(DepthOfField, CoarsestRuleMatchesItsFormula)
{
    const ZGeneralPixelMap src = random_map(23, 17, ZGeneralPixelMap::BGRA8, 200);
    const ZGeneralPixelMap map = random_map(23, 17, ZGeneralPixelMap::Alpha8, 201);
    // 0 makes B zero for any map value, which turns the rule into a copy; 2000 pushes B far past
    // 255, where edge and corner weights approach the centre's 255.
    for (int level_blur : {0, 100, 229, 2000}) {
        DepthOfFieldInternalTyped<unsigned char> op(3);
        op.set_level(false, level_blur);
        ZGeneralPixelMap out(src);
        // Image and map are handed over twice, each with a rectangle for the whole area, yet the
        // result must match a formula that reads one pair.
        const ZGeneralPixelMap* inputs[4] = {&src, &map, &src, &map};
        const ZIntRect whole(0, 0, 23, 17);
        const ZIntRect rects[4] = {whole, whole, whole, whole};
        ZGeneralPixelMap* outputs[1] = {&out};
        op.process(inputs, rects, outputs, ZIntPoint(0, 0), nullptr, 0);
        EXPECT_EQ(max_difference(out, ref_coarsest(src, map, level_blur), 3), 0) << level_blur;
    }
}

TEST(DepthOfField, FocusRowStaysAndBlurGrowsWithDistance)
{
    for (int type : {ZGeneralPixelMap::BGRA8, ZGeneralPixelMap::BGRA16}) {
        const ZGeneralPixelMap noise = random_map(160, 121, type, 210);
        ZGeneralPixelMap out(noise);
        // The focus row is the middle of 121 rows, with 60 rows on either side. Rows 70, 90 and
        // 118 below lie 10, 30 and 58 rows away from it.
        blur_image_with_dof(DepthOfFieldSettings{12, 60, 60}, out, noise, no_box());
        for (int x = 0; x < 160; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(sample(out, x, 60, c), sample(noise, x, 60, c));
        // Rows further from the focus row are smoother.
        const double near = row_roughness(out, 70), middle = row_roughness(out, 90), far = row_roughness(out, 118);
        // Ties the nearest row to its own state before the blur; the next two checks then compare
        // rows within the result.
        EXPECT_GT(row_roughness(noise, 70), near);
        EXPECT_GT(near, middle);
        EXPECT_GT(middle, far);
        // Alpha is neither read nor written.
        for (int y = 0; y < 121; y += 7)
            for (int x = 0; x < 160; x += 3)
                ASSERT_EQ(sample(out, x, y, 3), sample(noise, x, y, 3));
    }
}

TEST(DepthOfField, SmallAndHugeBlurs)
{
    const ZGeneralPixelMap src = random_map(40, 30, ZGeneralPixelMap::BGRA8, 220);
    // Below one pixel: a copy.
    ZGeneralPixelMap out = random_map(40, 30, ZGeneralPixelMap::BGRA8, 221);
    // out begins with different noise, so equality shows that the copy was really written.
    blur_image_with_dof(DepthOfFieldSettings{0.5, 10, 5}, out, src, no_box());
    EXPECT_TRUE(same_pixels(out, src));
    // half_depth below 1: the whole image at the maximum blur, one level (c = 0).
    ZGeneralPixelMap level0(src);
    blur_image_with_dof(DepthOfFieldSettings{1, 10, 0.5}, level0, src, no_box());
    const ZGeneralPixelMap full = make_map(40, 30, ZGeneralPixelMap::Alpha8, [](int, int, int) { return 255; });
    // The level blur is 255 * 0.9 cut to 229. With F = 255 everywhere B is 229 too, no neighbour
    // counts as sharper, and the weights are 254 for edges and 253 for corners.
    EXPECT_EQ(max_difference(level0, ref_coarsest(src, full, static_cast<int>(float(1.0) * 255.0f * 0.9)), 3), 0);
    // A tiny image with a huge blur ends.
    const ZGeneralPixelMap tiny = random_map(3, 2, ZGeneralPixelMap::BGRA16, 222);
    ZGeneralPixelMap tiny_out(tiny);
    blur_image_with_dof(DepthOfFieldSettings{1.0e9, 0, 0}, tiny_out, tiny, no_box());
    // The colours are left open here; the point is that the call returns, with alpha intact.
    EXPECT_EQ(sample(tiny_out, 0, 0, 3), sample(tiny, 0, 0, 3));
    // The reference box scales the settings: a box twice the image's height halves them.
    ZGeneralPixelMap boxed(src), plain(src);
    // The scale is 30 / 60 = 0.5, which takes 8, 20, 20 to 4, 10, 10. Box and image are equally
    // wide, so the factor has to come from the height.
    blur_image_with_dof(DepthOfFieldSettings{8, 20, 20}, boxed, src, ZDoubleRect(ZDoublePoint(0, 0), 40, 60));
    blur_image_with_dof(DepthOfFieldSettings{4, 10, 10}, plain, src, no_box());
    EXPECT_TRUE(same_pixels(boxed, plain));
}

TEST(DepthOfField, RefusedMaps)
{
    const ZGeneralPixelMap src = random_map(20, 10, ZGeneralPixelMap::BGRA8, 230);
    ZGeneralPixelMap other_size = random_map(21, 10, ZGeneralPixelMap::BGRA8, 231);
    const ZGeneralPixelMap other_before(other_size);
    blur_image_with_dof(DepthOfFieldSettings{5, 5, 5}, other_size, src, no_box());
    EXPECT_TRUE(same_pixels(other_size, other_before));

    // Created after the size mismatch above, so the single message expected below belongs to the
    // pixel format.
    pixel_map_test::ReportCapture capture;
    const ZGeneralPixelMap bgrx(20, 10, ZGeneralPixelMap::BGRX8);
    ZGeneralPixelMap bgrx_out(bgrx);
    blur_image_with_dof(DepthOfFieldSettings{5, 5, 5}, bgrx_out, bgrx, no_box());
    ASSERT_EQ(capture.messages.size(), 1u);
    EXPECT_EQ(capture.messages[0], "Invalid pixel format");
    EXPECT_EQ(capture.files[0], "BlurImageWithDOF");
}
