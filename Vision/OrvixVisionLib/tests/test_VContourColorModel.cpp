/*
 * Checks what a VContourColorModelGlobal holds straight after construction, before any region is
 * trained: the regions that the curves cut out of an image, and their distance maps, weights,
 * masks and features. The curves are horizontal lines, so the expected distance, weight and band
 * of a pixel follow from its row alone and are recomputed beside the model with ramp. Further
 * tests lay two training images side by side, compare the features with OpenCV's Lab conversion,
 * and destroy a source model to see that its copies live on. Each test builds its own images from
 * fixed seeds, so none depends on another.
 */
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Colour/VColorModelMVG.h"
#include "Vision/OrvixVisionLib/Colour/VContourColorModelGlobal.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

using namespace OrvixVisionLib;

namespace {

// 70 rows keep the lower end of the widest band around row 20 inside the image: with a half width
// of 32 it stops at row 51.
constexpr int rows = 70;
constexpr int cols = 12;

VImage random_image(int r, int c, int layers, unsigned seed)
{
    std::mt19937 engine(seed);
    // The draw is an int and is cast afterwards, because uniform_int_distribution is not defined
    // for unsigned char. The fixed seed makes the picture repeatable.
    std::uniform_int_distribution<int> byte(0, 255);
    VImage image(r, c, layers);
    for (int i = 0; i < image.inq_no_elements(); ++i)
        image.set(i, static_cast<unsigned char>(byte(engine)));
    return image;
}

// A straight horizontal curve at height h across every column.
VContour straight(double h, int width = cols)
{
    // The last point is at width - 1, the last column, so a width of 12 covers columns 0 to 11.
    return VContour(VPoint2D(0, h), VPoint2D(width - 1, h), false);
}

// The training-weight ramp written out from its definition.
double ramp(double t, double b)
{
    // Just off the curve the ramp starts near exp(-2), about 0.135, and it reaches 1 at distance
    // b: with b = 2, t = 1 gives exp(-1), about 0.37. It is not 0 for t <= 0, so callers must
    // handle the curve itself and its far side before calling.
    return t >= b ? 1.0 : std::exp(2.0 * (t - b) / b);
}

} // namespace

TEST(VContourColorModel, RegionCountsFlagsAndZeroMaps)
{
    const VImage image = random_image(rows, cols, 3, 1);
    for (int n : {1, 3}) {
        SCOPED_TRACE(n);
        VContourVec curves;
        for (int k = 0; k < n; ++k)
            curves.append_contour(straight(15.0 + 15.0 * k));
        // n curves stacked from top to bottom leave n + 1 regions, region k lying between curves k
        // - 1 and k.
        const VContourColorModelGlobal model(image, curves, 10.0, 13);
        ASSERT_EQ(model.inq_no_regions(), n + 1);
        for (const auto* maps : {&model.inq_log_likelihoods(), &model.inq_band_masks(), &model.inq_region_weights(),
                                 &model.inq_region_masks()})
            EXPECT_EQ(static_cast<int>(maps->size()), n + 1);
        // Distances belong to curves, not regions, so this list is one shorter than the four
        // above.
        EXPECT_EQ(static_cast<int>(model.inq_distance_maps().size()), n);
        for (int k = 0; k <= n; ++k) {
            EXPECT_FALSE(model.inq_trained(k));
            EXPECT_TRUE(model.inq_log_likelihoods()[static_cast<std::size_t>(k)].inq_is_zero());
            EXPECT_EQ(model.inq_log_likelihoods()[static_cast<std::size_t>(k)].inq_no_rows(), rows);
            EXPECT_EQ(model.inq_log_likelihoods()[static_cast<std::size_t>(k)].inq_no_cols(), cols);
            EXPECT_EQ(model.inq_region_model(k).inq_no_channels(), 0);
            // A cast of the pointer yields null for another type, so a wrong model class fails the
            // expectation instead of throwing.
            EXPECT_NE(dynamic_cast<const VColorModelMVG*>(&model.inq_region_model(k)), nullptr);
        }
        // 80 is the value a model has until set_min_training_pixels changes it.
        EXPECT_EQ(model.inq_min_training_pixels(), 80);
    }
    // The forms taking one or two curves directly must give the same region counts as a
    // VContourVec of that length.
    const VContourColorModelGlobal two(image, straight(20), straight(40), 5.0, 30);
    EXPECT_EQ(two.inq_no_regions(), 3);
    const VContourColorModelGlobal one(image, straight(20), 15.0, 30);
    EXPECT_EQ(one.inq_no_regions(), 2);
    EXPECT_EQ(one.inq_min_training_pixels(), 80);
    EXPECT_TRUE(one.inq_log_likelihoods()[1].inq_is_zero());
}

// Weights and band masks of straight curves against the formulas.
TEST(VContourColorModel, WeightsAndBandsOfStraightCurves)
{
    const VImage image = random_image(rows, cols, 3, 2);
    const double h0 = 20.0;
    const double h1 = 45.0;
    struct Case {
        const char* name;
        double b;
        bool narrow; // the single-curve form
    };
    // The single-curve and the two-curve constructors use different band widths, so both are run,
    // each with two values of B.
    for (const Case& c : {Case {"single B 2", 2.0, true}, Case {"single B 3", 3.0, true}, Case {"pair B 5", 5.0, false},
                          Case {"pair B 8", 8.0, false}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<VContourColorModelGlobal> model;
        if (c.narrow)
            model = std::make_unique<VContourColorModelGlobal>(image, straight(h0), c.b, 30);
        else
            model = std::make_unique<VContourColorModelGlobal>(image, straight(h0), straight(h1), c.b, 30);
        // Half width of the band: 20 and 30 for the single curve with B 2 and 3. For the pair, B 5
        // gives exactly the lower limit of 20, while B 8 passes it with 32.
        const double w = c.narrow ? 10.0 * c.b : std::max(20.0, std::floor(4.0 * c.b));
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                // The distance is signed: positive above the curve, 0 on it, negative below. Row
                // 17 is at 3 from a curve at height 20, row 23 at -3.
                const double d0 = h0 - y;
                const double d1 = h1 - y;
                EXPECT_DOUBLE_EQ(model->inq_distance_maps()[0](y, x), d0);
                // Region 0 has weight only above the curve. With B 5, row 17 has d0 = 3 and weighs
                // exp(-0.8), about 0.45.
                const double above = d0 <= 0 ? 0.0 : ramp(d0, c.b);
                EXPECT_DOUBLE_EQ(model->inq_region_weights()[0](y, x), above) << y;
                EXPECT_EQ(model->inq_region_masks()[0](y, x), above > 0 ? 1.0 : 0.0);
                // The comparison is strict: with w = 20 around row 20, row 39 is in the band and
                // row 40 is not.
                const double band0 = std::fabs(d0) < w ? 1.0 : 0.0;
                EXPECT_EQ(model->inq_band_masks()[0](y, x), band0) << y;
                if (c.narrow) {
                    EXPECT_DOUBLE_EQ(model->inq_region_weights()[1](y, x), d0 >= 0 ? 0.0 : ramp(-d0, c.b));
                    EXPECT_EQ(model->inq_band_masks()[1](y, x), band0);
                } else {
                    // The middle region is weighted by the nearer of its two curves. Row 22 is 2
                    // from the upper and 23 from the lower one, so 2 counts.
                    const double between = d0 >= 0 || d1 <= 0 ? 0.0 : ramp(std::min(-d0, d1), c.b);
                    EXPECT_DOUBLE_EQ(model->inq_region_weights()[1](y, x), between) << y;
                    const double band1 = std::fabs(d1) < w ? 1.0 : 0.0;
                    // A region with a curve on both sides takes the union of the two bands.
                    EXPECT_EQ(model->inq_band_masks()[1](y, x), std::max(band0, band1)) << y;
                    EXPECT_DOUBLE_EQ(model->inq_region_weights()[2](y, x), d1 >= 0 ? 0.0 : ramp(-d1, c.b));
                    EXPECT_EQ(model->inq_band_masks()[2](y, x), band1);
                }
            }
        // On the curve both neighbouring regions weigh 0; exp(-2) just inside.
        EXPECT_EQ(model->inq_region_weights()[0](20, 3), 0.0);
        EXPECT_EQ(model->inq_region_weights()[1](20, 3), 0.0);
    }
}

TEST(VContourColorModel, TrainingImagesLieSideBySide)
{
    const VImage a = random_image(rows, 10, 3, 3);
    const VImage b = random_image(rows, 6, 3, 4);
    // The second image starts at column 10 of the joined one, and each curve applies to the
    // columns of its own image.
    const VContourColorModelGlobal model({a, b}, {straight(30, 10), straight(40, 6)}, 5.0, 30);
    ASSERT_EQ(model.inq_no_regions(), 2);
    const VArray& d = model.inq_distance_maps()[0];
    ASSERT_EQ(d.inq_no_cols(), 16);
    // In row 0 the distance equals the curve's height, so the step from 30 to 40 shows where the
    // second image begins.
    EXPECT_EQ(d(0, 9), 30.0);
    EXPECT_EQ(d(0, 10), 40.0);
    ASSERT_EQ(model.inq_image().inq_no_cols(), 16);
    // Joined column 12 is column 2 of b, since 12 - 10 = 2.
    EXPECT_EQ(*model.inq_image().inq_ptr(5, 12, 1), *b.inq_ptr(5, 2, 1));
    EXPECT_EQ(model.inq_band_masks()[0], model.inq_band_masks()[1]);

    // With two images but one curve, only the first image is used, leaving 10 columns, and the
    // mismatch is reported.
    ReportCapture capture;
    const VContourColorModelGlobal fewer({a, b}, {straight(30, 10)}, 5.0, 30);
    EXPECT_EQ(fewer.inq_distance_maps()[0].inq_no_cols(), 10);
    EXPECT_FALSE(capture.inq_messages().filter("VContourColorModelBase::VContourColorModelBase").isEmpty());
}

TEST(VContourColorModel, LabFeaturesAgainstOpenCv)
{
    const VImage image = random_image(rows, cols, 3, 5);
    const VContourColorModelGlobal lab(image, straight(30), 5.0, 13);
    // OpenCV expects blue first, so layers 2, 1, 0 of the image fill channels 0, 1, 2.
    cv::Mat bgr(rows, cols, CV_8UC3);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            bgr.at<cv::Vec3b>(r, c) =
                cv::Vec3b(*image.inq_ptr(r, c, 2), *image.inq_ptr(r, c, 1), *image.inq_ptr(r, c, 0));
    cv::Mat expected;
    cv::cvtColor(bgr, expected, cv::COLOR_BGR2Lab);
    const VArray& f = lab.inq_features();
    ASSERT_EQ(f.inq_no_layers(), 3);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            for (int l = 0; l < 3; ++l)
                ASSERT_EQ(f(r, c, l), expected.at<cv::Vec3b>(r, c)[l]) << r << " " << c << " " << l;

    // The last argument selects the features: 13 gives Lab, 30 keeps the image's own values.
    const VContourColorModelGlobal plain(image, straight(30), 5.0, 30);
    EXPECT_EQ(elements_of(plain.inq_features()), elements_of(image));
    // Lab needs three layers, so a one-layer image keeps its grey values even with 13.
    const VImage grey = random_image(rows, cols, 1, 6);
    const VContourColorModelGlobal one_layer(grey, straight(30), 5.0, 13);
    EXPECT_EQ(elements_of(one_layer.inq_features()), elements_of(grey));
}

TEST(VContourColorModel, ACopyOwnsItsColourModels)
{
    const VImage image = random_image(rows, cols, 3, 7);
    auto source = std::make_unique<VContourColorModelGlobal>(image, VContourVec(straight(20), straight(40)), 5.0, 30);
    source->set_min_training_pixels(12);
    const VContourColorModelGlobal copy(*source);
    const std::unique_ptr<VContourColorModelBase> cloned = source->clone();
    for (int k = 0; k < 3; ++k)
        EXPECT_NE(&copy.inq_region_model(k), &source->inq_region_model(k));
    // The source goes before the copies are read. A copy that still pointed at the source's colour
    // models would read freed memory from here on.
    source.reset();
    ASSERT_EQ(copy.inq_no_regions(), 3);
    EXPECT_EQ(copy.inq_min_training_pixels(), 12);
    EXPECT_EQ(cloned->inq_min_training_pixels(), 12);
    for (int k = 0; k < 3; ++k) {
        // A cast to a reference throws std::bad_cast on the wrong type, so a copy that lost the
        // derived class cannot pass.
        const auto& model = dynamic_cast<const VColorModelMVG&>(copy.inq_region_model(k));
        EXPECT_EQ(model.inq_gaussian().inq_no_dims(), 0);
        EXPECT_EQ(model.inq_no_channels(), 0);
        EXPECT_FALSE(copy.inq_trained(k));
    }
    EXPECT_EQ(elements_of(copy.inq_image()), elements_of(image));
    const auto* cloned_global = dynamic_cast<const VContourColorModelGlobal*>(cloned.get());
    ASSERT_NE(cloned_global, nullptr);
    EXPECT_EQ(cloned_global->inq_no_regions(), 3);
}
