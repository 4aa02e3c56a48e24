// Mask image operations: the worked examples as a table, the size checks
// (including the compositing operations, which refuse mismatched sizes
// rather than read outside the smaller image), the mask conversions and the
// two tone curves.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Segmentation/VMaskImage.h"

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace OrvixVisionLib;

namespace {

using Pixel = std::array<int, 3>;

// A one-pixel colour image and a one-pixel mask.
VImage pixel_image(const Pixel& p)
{
    return VImage::colour_image(1, 1, p[0], p[1], p[2]);
}

VImage pixel_mask(int value)
{
    VImage mask(1, 1);
    mask.set(0, value);
    return mask;
}

Pixel pixel_of(const VImage& image)
{
    return {image.inq(0, 0, 0), image.inq(0, 0, 1), image.inq(0, 0, 2)};
}

} // namespace

TEST(VMaskImage, WorkedExamples)
{
    const VColorRGB colour(10, 200, 40);
    using Op = std::function<VImage(const VImage&, const VImage&)>;
    // The lambdas bind the colour so that all operations share one signature and fit the table.
    const Op cut_out = [&](const VImage& i, const VImage& m) { return VMaskImage::cut_out(i, m, colour); };
    const Op alpha = [&](const VImage& i, const VImage& m) { return VMaskImage::cut_out_alpha(i, m, colour); };
    const Op overlay = [&](const VImage& i, const VImage& m) { return VMaskImage::mask_overlay(i, m, colour); };
    const Op blue_alpha = [](const VImage& i, const VImage& m) { return VMaskImage::highlight_blue_alpha(i, m); };
    // The byte-mask forms of the overloaded operations.
    using ByteForm = VImage (*)(const VImage&, const VImage&);
    // The highlight and lowlight names also accept a double mask, so the bare name would be
    // ambiguous as a std::function; the cast picks the byte overload.
    struct Case {
        const char* name;
        Op op;
        Pixel in;
        int mask;
        Pixel out;
    };
    // Expected values use integer division, which rounds down: for alpha 128 the first channel is
    // (1270 + 12800) / 255 = 55. In mask_overlay and highlight_blue_alpha the colour's weight is
    // half the mask value, rounded down: 1 gives 0 and changes nothing, 2 gives 1, and 255 gives
    // 127, so the input never drops below a weight of 128. The plain forms only ask whether the
    // mask is non-zero, which is why 1, 3 and 9 all appear.
    const Case cases[] = {
        {"cut_out clear", cut_out, {100, 150, 200}, 0, {10, 200, 40}},
        {"cut_out set", cut_out, {100, 150, 200}, 3, {100, 150, 200}},
        {"cut_out_alpha 255", alpha, {100, 150, 200}, 255, {100, 150, 200}},
        {"cut_out_alpha 0", alpha, {100, 150, 200}, 0, {10, 200, 40}},
        {"cut_out_alpha 128",
         alpha,
         {100, 150, 200},
         128,
         {(127 * 10 + 128 * 100) / 255, (127 * 200 + 128 * 150) / 255, (127 * 40 + 128 * 200) / 255}},
        {"highlight_red", static_cast<ByteForm>(VMaskImage::highlight_red), {1, 2, 3}, 1, {255, 2, 3}},
        {"highlight_green", static_cast<ByteForm>(VMaskImage::highlight_green), {1, 2, 3}, 1, {1, 255, 3}},
        {"highlight_blue", static_cast<ByteForm>(VMaskImage::highlight_blue), {1, 2, 3}, 1, {1, 2, 255}},
        {"highlight_green clear", static_cast<ByteForm>(VMaskImage::highlight_green), {1, 2, 3}, 0, {1, 2, 3}},
        {"lowlight_red", static_cast<ByteForm>(VMaskImage::lowlight_red), {1, 2, 3}, 9, {1, 0, 0}},
        {"lowlight_green", static_cast<ByteForm>(VMaskImage::lowlight_green), {1, 2, 3}, 9, {0, 2, 0}},
        {"lowlight_blue", static_cast<ByteForm>(VMaskImage::lowlight_blue), {1, 2, 3}, 9, {0, 0, 3}},
        {"lowlight_blue clear", static_cast<ByteForm>(VMaskImage::lowlight_blue), {1, 2, 3}, 0, {1, 2, 3}},
        {"mask_overlay 1", overlay, {100, 150, 200}, 1, {100, 150, 200}},
        {"mask_overlay 2", overlay, {100, 150, 200}, 2, {(254 * 100 + 10) / 255, (254 * 150 + 200) / 255, (254 * 200 + 40) / 255}},
        {"mask_overlay 255",
         overlay,
         {100, 150, 200},
         255,
         {(128 * 100 + 127 * 10) / 255, (128 * 150 + 127 * 200) / 255, (128 * 200 + 127 * 40) / 255}},
        {"highlight_blue_alpha 0", blue_alpha, {100, 150, 200}, 0, {100, 150, 200}},
        {"highlight_blue_alpha 255", blue_alpha, {255, 255, 255}, 255, {128, 128, 255}},
        {"highlight_blue_alpha 100", blue_alpha, {100, 150, 200}, 100, {100 * 205 / 255, 150 * 205 / 255, (200 * 205 + 255 * 50) / 255}},
    };
    for (const Case& c : cases) {
        const VImage in = pixel_image(c.in);
        const VImage out = c.op(in, pixel_mask(c.mask));
        ASSERT_EQ(out.inq_no_layers(), 3) << c.name;
        EXPECT_EQ(pixel_of(out), c.out) << c.name;
        EXPECT_EQ(pixel_of(in), c.in) << c.name << ": the input is unchanged";
    }
}

TEST(VMaskImage, WholeImagesAndArrayMasks)
{
    VImage image(3, 4, 3);
    // The 36 elements take the values 0 to 245 in steps of 7. None wraps round, so each is
    // distinct and a mixed-up pixel or layer would show.
    for (int i = 0; i < image.inq_no_elements(); ++i)
        image.set(i, static_cast<unsigned char>(7 * i));
    const VColorRGB colour(1, 2, 3);
    EXPECT_EQ(VMaskImage::cut_out(image, VImage(3, 4), colour), VImage::colour_image(3, 4, colour));
    EXPECT_EQ(VMaskImage::cut_out(image, VImage::ones_image(3, 4, 1), colour), image);

    // A double mask of 0/1 values goes through the byte form.
    VArray mask(3, 4);
    mask.inq_data_ptr()[5] = 1.0;
    const VImage cut = VMaskImage::cut_out(image, mask, colour);
    const VImage high = VMaskImage::highlight_red(image, mask);
    const VImage low = VMaskImage::lowlight_green(image, mask);
    // Only pixel 5 is set. The operations react in opposite ways: cut_out replaces the clear
    // pixels, whereas highlight and lowlight change the set one. The last check holds for all
    // pixels, because lowlight_green keeps the green layer everywhere.
    for (int i = 0; i < 12; ++i) {
        const bool set = i == 5;
        EXPECT_EQ(cut.inq_colour(i).inq_red(), set ? image.inq_red(i) : 1) << i;
        EXPECT_EQ(high.inq_red(i), set ? 255 : image.inq_red(i)) << i;
        EXPECT_EQ(low.inq_red(i), set ? 0 : image.inq_red(i)) << i;
        EXPECT_EQ(low.inq_green(i), image.inq_green(i)) << i;
    }
}

TEST(VMaskImage, SizeChecks)
{
    const VImage image = VImage::colour_image(3, 4, 9, 9, 9);
    const VColorRGB colour(1, 2, 3);
    ReportCapture capture;
    // Rows and columns agree here; the input is refused for having one layer instead of three,
    // with the same message as a size mismatch. A refusal returns an image without elements.
    EXPECT_EQ(VMaskImage::cut_out(VImage(3, 4), VImage(3, 4), colour).inq_no_elements(), 0);
    EXPECT_EQ(capture.last().toStdString(), "VMaskImage::cut_out -- input image and mask are not compatible size\n");
    EXPECT_EQ(VMaskImage::mask_overlay(image, VImage(3, 3), colour).inq_no_elements(), 0);
    EXPECT_EQ(capture.last().toStdString(), "VMaskImage::mask_overlay -- input image and mask are not compatible size\n");
    EXPECT_EQ(VMaskImage::lowlight_blue(image, VImage(4, 4)).inq_no_elements(), 0);
    EXPECT_EQ(capture.last().toStdString(), "VMaskImage::lowlight_blue -- input image and mask are not compatible size\n");
    EXPECT_EQ(VMaskImage::highlight_blue_alpha(image, VImage(3, 3)).inq_no_elements(), 0);
    EXPECT_EQ(capture.last().toStdString(),
              "VMaskImage:: highlight_blue_alpha -- input image and alpha mask are not compatible size\n");
    // The mask's layer count plays no part.
    EXPECT_EQ(VMaskImage::highlight_red(image, VImage::ones_image(3, 4, 3)), VImage::colour_image(3, 4, 255, 9, 9));
    // Still four reports, so the three-layer mask just used was accepted silently.
    EXPECT_EQ(capture.count(), 4);

    // Compositing refuses sizes that do not fit instead of reading past the smaller image.
    const VImage mask = VImage::ones_image(3, 4, 1) * 100;
    const VImage background = VImage::colour_image(3, 4, 200, 0, 50);
    // The three refusals are a background with too few rows, a mask with too few columns, and a
    // background of the right size with only one layer. They bring the count from 4 to 7.
    EXPECT_EQ(VMaskImage::blend(mask, image, VImage(2, 4, 3)).inq_no_elements(), 0);
    EXPECT_EQ(VMaskImage::composite(VImage(3, 3), image, background).inq_no_elements(), 0);
    EXPECT_EQ(VMaskImage::blend(mask, image, VImage(3, 4)).inq_no_elements(), 0);
    EXPECT_EQ(capture.count(), 7);
    EXPECT_EQ(capture.last().toStdString(),
              "VMaskImage::blend -- mask, foreground and background are not compatible size\n");
    VImage target = image;
    // This operation writes into its target, so a refusal shows as an unchanged target plus a
    // report. The first call has a mask with too few rows, the second names layer 3 where only 0
    // to 2 exist.
    VMaskImage::set_layer_under_mask(VImage::ones_image(2, 4, 1), target, 0, 1);
    VMaskImage::set_layer_under_mask(VImage::ones_image(3, 4, 1), target, 3, 1);
    EXPECT_EQ(capture.count(), 9);
    EXPECT_EQ(target, image);
}

TEST(VMaskImage, CompositingAndConversions)
{
    VImage mask(1, 3);
    mask.set(0, 0);
    mask.set(1, 100);
    mask.set(2, 255);
    const VImage foreground = VImage::colour_image(1, 3, 10, 20, 30);
    const VImage background = VImage::colour_image(1, 3, 200, 100, 0);
    // The mask value is the weight of the foreground out of 255. At 100 the first channel is
    // (31000 + 1000) / 255 = 125, rounded down, while 0 and 255 return the background and the
    // foreground exactly.
    const VImage blended = VMaskImage::blend(mask, foreground, background);
    EXPECT_EQ(blended.inq_colour(0), VColorRGB(200, 100, 0));
    EXPECT_EQ(blended.inq_colour(1), VColorRGB((200 * 155 + 10 * 100) / 255, (100 * 155 + 20 * 100) / 255, (30 * 100) / 255));
    EXPECT_EQ(blended.inq_colour(2), VColorRGB(10, 20, 30));
    // Unlike blend, composite does not mix: the mask value 100 already selects the foreground in
    // full.
    const VImage composed = VMaskImage::composite(mask, foreground, background);
    EXPECT_EQ(composed.inq_colour(0), VColorRGB(200, 100, 0));
    EXPECT_EQ(composed.inq_colour(1), VColorRGB(10, 20, 30));

    // highlight_green paints a black pixel pure green, which the green mask finds.
    const VImage painted = VMaskImage::highlight_green(VImage(1, 3, 3), mask);
    // The resulting masks hold 0 and 1, not 0 and 255, and are complements of each other.
    EXPECT_EQ(VMaskImage::inq_green_mask(painted), VImage(std::vector<unsigned char>{0, 1, 1}.data(), 1, 3, 1));
    EXPECT_EQ(VMaskImage::inq_non_green_mask(painted), VImage(std::vector<unsigned char>{1, 0, 0}.data(), 1, 3, 1));

    // Halving the background gives (100, 50, 0). The result has one row per colour layer and one
    // column per set mask pixel, so two set pixels out of three make it 3 x 2.
    const VImage colours = VMaskImage::inq_masked_colours(background * 0.5, mask);
    ASSERT_EQ(colours.inq_no_rows(), 3);
    ASSERT_EQ(colours.inq_no_cols(), 2);
    EXPECT_EQ(colours.inq(0, 1), 100);
    EXPECT_EQ(colours.inq(1, 1), 50);
    EXPECT_EQ(colours.inq(2, 1), 0);

    EXPECT_EQ(VMaskImage::inq_first_set_index(VImage(3, 4)), -1);
    VImage one(3, 4);
    one.set(1, 0, 7);
    // The index counts along the rows: row 1, column 0 in an image four columns wide is 1 * 4 + 0
    // = 4. With nothing set the answer is -1, since 0 is a valid index.
    EXPECT_EQ(VMaskImage::inq_first_set_index(one), 4);

    VImage target = foreground;
    // Layer 2 receives the value 99 wherever the mask is non-zero; the strength of the mask plays
    // no part, and the other layers stay as they were.
    VMaskImage::set_layer_under_mask(mask, target, 2, 99);
    EXPECT_EQ(target.inq_colour(0), VColorRGB(10, 20, 30));
    EXPECT_EQ(target.inq_colour(1), VColorRGB(10, 20, 99));
}

TEST(VMaskImage, ToneCurves)
{
    // The two halves are 2x² below 0.5 and 1 - 2(1 - x)² from there on. They give 0.125 at 0.25
    // and 0.875 at 0.75, and both reach 0.5 in the middle, so the curve has no jump.
    EXPECT_DOUBLE_EQ(tone_s_curve(0.25), 0.125);
    EXPECT_DOUBLE_EQ(tone_s_curve(0.5), 0.5);
    EXPECT_DOUBLE_EQ(tone_s_curve(0.75), 0.875);
    for (double x = 0; x <= 1.0; x += 0.05)
        EXPECT_NEAR(tone_s_curve(x), x < 0.5 ? 2 * x * x : 1 - 2 * (1 - x) * (1 - x), 1e-12) << x;

    for (const double x : {0.0, 0.3, 0.7, 0.95})
        EXPECT_EQ(tone_roll_off(x, 1.0, 0.8, 0.4), x) << "top <= 1 is the identity";
    // Knee 0.6: the identity up to it, 1 at top, increasing between.
    EXPECT_EQ(tone_roll_off(0.6, 1.5, 0.8, 0.4), 0.6);
    EXPECT_DOUBLE_EQ(tone_roll_off(1.5, 1.5, 0.8, 0.4), 1.0);
    // Above the knee, the distance left to 1 shrinks with the remaining share of the way to top:
    // (1.5 - 1.0) / (1.5 - 0.6) = 0.5 / 0.9, giving about 0.719. The share is 1 at the knee, which
    // yields 0.6, and 0 at top, which yields 1, so the curve joins at both ends.
    EXPECT_DOUBLE_EQ(tone_roll_off(1.0, 1.5, 0.8, 0.4), 1.0 - 0.4 * std::pow(0.5 / 0.9, 0.6));
    // Starting from the knee's own value makes the first step count too: the curve must already
    // rise between 0.6 and 0.62.
    double previous = 0.6;
    for (double x = 0.62; x < 1.5; x += 0.02) {
        const double y = tone_roll_off(x, 1.5, 0.8, 0.4);
        EXPECT_GT(y, previous) << x;
        EXPECT_LT(y, 1.0) << x;
        previous = y;
    }
    EXPECT_DOUBLE_EQ(tone_roll_off(1.7, 1.5, 0.8, 0.4), 1.0) << "beyond top the curve stays at 1";
}
