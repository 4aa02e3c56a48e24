// The skin map learnt from the face's colours: a synthetic photograph of a
// skin-coloured body on a blue ground, the Gaussian fits against Eigen's
// weighted mean and covariance, the rescaled density against a direct
// evaluation, the fallback on the first layer, the degenerate faces that
// give a zero map, and the body-part label grid against a brute force.

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/ImageOperations/SkinMapEstimator.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"

#include "BodyModelTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

constexpr int rows = 720;
constexpr int cols = 400;

// The upright model with its face box 60 wide and 80 high about (200, 50):
// u = 20 pixels.
std::unique_ptr<BodyModel> model_with_face()
{
    auto model = fitted_model();
    model->inq_face()->set_face_rect(VRect(VPoint2D(200, 50), 60, 80, 0));
    return model;
}

// The mask of the body's regions and the face box.
VImage body_mask(const BodyModel& model)
{
    VImage mask = VImage::zeros_image(rows, cols, 1);
    const VContourVec regions = model.inq_region_contours();
    for (int i = 0; i < regions.size(); ++i)
        regions[i].fill_image(mask, 1);
    model.inq_face()->inq_face_rect().to_contour().fill_image(mask, 1);
    return mask;
}

// Skin (colour ~ skin, with seeded noise) under the mask, blue ground elsewhere,
// and one skin-coloured patch far from the body. grey: every pixel's layers
// equal (skin ~ 130, ground ~ 30).
VImage photograph(const VImage& mask, bool grey, int layers = 3)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-12, 12);
    VImage image = VImage::zeros_image(rows, cols, layers);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const bool skin = mask.inq(r, c) != 0 || (r >= 600 && r < 640 && c >= 10 && c < 50);
            const int n = noise(random);
            int colour[3] = {200 + n, 150 + noise(random), 120 + noise(random)};
            if (!skin)
                colour[0] = 50 + n, colour[1] = 80 + noise(random), colour[2] = 170 + noise(random);
            if (grey)
                colour[0] = colour[1] = colour[2] = (skin ? 130 : 30) + n;
            for (int l = 0; l < layers; ++l)
                image.set(r, c, l, static_cast<unsigned char>(colour[l]));
        }
    return image;
}

double mean_over(const VImage& map, const VImage& mask, int value)
{
    double sum = 0.0;
    int n = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (mask.inq(r, c) == value && r > 100) {
                sum += map.inq(r, c);
                ++n;
            }
    return n ? sum / n : -1.0;
}

} // namespace

// Colour, and grey through the fallback (constant chromaticity) or the 1-D path:
// high on the body, low on the ground beside it, 0 beyond 2u from the body (the
// far skin patch included) and next to nothing in the face box.
TEST(SkinMapEstimator, SyntheticPhotographSkinOnTheBodyOnly)
{
    const auto model = model_with_face();
    const VImage mask = body_mask(*model);
    struct Case
    {
        const char* name;
        bool grey;
        int layers;
    };
    for (const Case& k : {Case{"colour", false, 3}, Case{"grey in colour", true, 3}, Case{"grey", true, 1}}) {
        const VImage map = SkinMapEstimator::compute_skin_map_gaussian(photograph(mask, k.grey, k.layers), *model);
        ASSERT_EQ(map.inq_no_rows(), rows) << k.name;
        ASSERT_EQ(map.inq_no_cols(), cols) << k.name;
        ASSERT_EQ(map.inq_no_layers(), 1) << k.name;
        EXPECT_GT(mean_over(map, mask, 1), 100.0) << k.name;
        // The ground near the body scores low, the far patch and the face box 0.
        EXPECT_LT(mean_over(map, mask, 0), 40.0) << k.name;
        for (int r = 600; r < 640; ++r)
            for (int c = 10; c < 50; ++c)
                ASSERT_EQ(map.inq(r, c), 0) << k.name << " far patch " << r << ", " << c;
        int face_max = 0;
        for (int r = 10; r < 90; ++r)
            for (int c = 170; c < 230; ++c)
                face_max = std::max(face_max, int(map.inq(r, c)));
        // The face box is cut out before the last guided smoothing, which only
        // carries a trace of the neck into it.
        EXPECT_LE(face_max, 8) << k.name;
    }
}

// Degenerate faces: outside the image, fewer than 10 inner pixels, a wrong
// layer count (reported, empty), and a face of one grey value (no spread in
// any feature: no weighted samples are left, so the map is zero).
TEST(SkinMapEstimator, DegenerateFacesGiveZeroMaps)
{
    const auto model = model_with_face();
    const VImage mask = body_mask(*model);
    const VImage colour = photograph(mask, false);
    struct Case
    {
        const char* name;
        VRect face;
    };
    for (const Case& k : {Case{"outside", VRect(VPoint2D(-500, -500), 60, 80, 0)},
                          Case{"tiny", VRect(VPoint2D(200, 50), 3, 3, 0)}}) {
        model->inq_face()->set_face_rect(k.face);
        const VImage map = SkinMapEstimator::compute_skin_map_gaussian(colour, *model);
        ASSERT_EQ(map.inq_no_rows(), rows) << k.name;
        EXPECT_EQ(*std::max_element(map.inq_data_ptr(), map.inq_data_ptr() + rows * cols), 0) << k.name;
    }
    model->inq_face()->set_face_rect(VRect(VPoint2D(200, 50), 60, 80, 0));

    {
        ReportCapture capture;
        EXPECT_TRUE(SkinMapEstimator::compute_skin_map_gaussian(VImage::zeros_image(rows, cols, 2), *model).is_empty());
        EXPECT_TRUE(capture.last().contains("SkinMapEstimator::compute_skin_map_gaussian -- input image should have "
                                            "either 1 or 3 layers"));
    }
    for (const int layers : {1, 3}) {
        const VImage flat = VImage::ones_image(rows, cols, layers) * 140.0;
        const VImage map = SkinMapEstimator::compute_skin_map_gaussian(flat, *model);
        ASSERT_EQ(map.inq_no_rows(), rows) << layers;
        EXPECT_EQ(*std::max_element(map.inq_data_ptr(), map.inq_data_ptr() + rows * cols), 0) << layers;
    }
}

// Features of a 2 x 2 image: chromaticity (first two layers over the sum, (0, 0)
// for black) and grey values.
TEST(SkinMapEstimator, FeaturesAreChromaticityOrGrey)
{
    const unsigned char bytes[12] = {10, 0, 60, 255, /* layer 1 */ 20, 0, 30, 0, /* layer 2 */ 70, 0, 10, 0};
    const VImage colour(bytes, 2, 2, 3);
    const VArray f = SkinMapEstimator::skin_features(colour);
    ASSERT_EQ(f.inq_no_rows(), 2);
    ASSERT_EQ(f.inq_no_cols(), 4);
    const double expected[2][4] = {{0.1, 0.0, 0.6, 1.0}, {0.2, 0.0, 0.3, 0.0}};
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(f(i + 4 * k), expected[k][i]) << k << ", " << i;
    const VArray g = SkinMapEstimator::skin_features(VImage(bytes, 2, 2, 1));
    ASSERT_EQ(g.inq_no_rows(), 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(g(i), bytes[i]);
    EXPECT_TRUE(SkinMapEstimator::skin_features(VImage::zeros_image(2, 2, 2)).is_empty());
}

// Weighted and plain fits of seeded 2-D and 1-D samples against Eigen's weighted
// mean and covariance (divided by the total weight); weights of zero leave their
// columns out; no positive weight gives the empty Gaussian.
TEST(SkinMapEstimator, GaussianFitsMatchEigen)
{
    std::mt19937 random(11);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 255.0);
    for (const int d : {1, 2}) {
        for (const bool weighted : {false, true}) {
            const int n = 300;
            Eigen::MatrixXd x(d, n);
            Eigen::VectorXd w(n);
            VArray features(d, n);
            VArray weights(1, n);
            for (int i = 0; i < n; ++i) {
                const double a = normal(random);
                const double b = normal(random);
                x(0, i) = 0.4 + 0.05 * a;
                if (d == 2)
                    x(1, i) = 0.3 + 0.02 * a + 0.03 * b;
                // A third of the columns weigh nothing in the weighted case.
                w(i) = weighted ? (i % 3 == 0 ? 0.0 : uniform(random)) : 1.0;
                for (int k = 0; k < d; ++k)
                    features(i + k * n) = x(k, i);
                weights(i) = w(i);
            }
            const Eigen::VectorXd mean = (x * w) / w.sum();
            const Eigen::MatrixXd centred = x.colwise() - mean;
            const Eigen::MatrixXd covariance = (centred * w.asDiagonal() * centred.transpose()) / w.sum();

            const VProbModelMVarGauss g = SkinMapEstimator::fit_skin_gaussian(features, weights);
            ASSERT_EQ(g.inq_no_dims(), d);
            const VArray full = g.inq_full_covariance();
            for (int a = 0; a < d; ++a) {
                EXPECT_NEAR(g.inq_mean()(a), mean(a), 1e-12) << d << weighted;
                for (int b = 0; b < d; ++b)
                    EXPECT_NEAR(full(b + a * d), covariance(a, b), 1e-12) << d << weighted;
            }
        }
    }
    EXPECT_EQ(SkinMapEstimator::fit_skin_gaussian(VArray::ones_array(2, 5, 1), VArray::zeros_array(1, 5, 1))
                  .inq_no_dims(),
              0);
}

// The density image against exp(log density) of a Gaussian written here,
// rescaled to 0 .. 255 and truncated; constant densities give zeros.
TEST(SkinMapEstimator, DensityImageRescalesToFullRange)
{
    const double mean_values[2] = {0.4, 0.3};
    const double covariance_values[4] = {0.01, 0.002, 0.002, 0.005};
    VProbModelMVarGauss g(VArray(mean_values, 2, 1), VArray(covariance_values, 2, 2));
    std::mt19937 random(3);
    std::uniform_real_distribution<double> uniform(0.1, 0.6);
    const int n = 6 * 5;
    VArray features(2, n);
    std::vector<double> density(n);
    const Eigen::Matrix2d inverse = Eigen::Matrix2d({{0.01, 0.002}, {0.002, 0.005}}).inverse();
    for (int i = 0; i < n; ++i) {
        const Eigen::Vector2d v(uniform(random), uniform(random));
        features(i) = v(0);
        features(i + n) = v(1);
        const Eigen::Vector2d dv = v - Eigen::Vector2d(0.4, 0.3);
        density[std::size_t(i)] = std::exp(-0.5 * dv.dot(inverse * dv));
    }
    const double low = *std::min_element(density.begin(), density.end());
    const double high = *std::max_element(density.begin(), density.end());
    const VImage image = SkinMapEstimator::density_image(g, features, 6, 5);
    ASSERT_EQ(image.inq_no_rows(), 6);
    ASSERT_EQ(image.inq_no_cols(), 5);
    int exact = 0;
    for (int i = 0; i < n; ++i) {
        const double expected = (density[std::size_t(i)] - low) / (high - low) * 255.0;
        // The normalising constant cancels; rounding in it may move a value by one.
        EXPECT_NEAR(image.inq(i / 5, i % 5), std::trunc(expected), 1.0) << i;
        exact += image.inq(i / 5, i % 5) == int(std::trunc(expected));
    }
    EXPECT_GT(exact, n - 3);
    EXPECT_EQ(*std::min_element(image.inq_data_ptr(), image.inq_data_ptr() + n), 0);
    EXPECT_EQ(*std::max_element(image.inq_data_ptr(), image.inq_data_ptr() + n), 255);

    VArray same(2, n);
    for (int i = 0; i < n; ++i)
        same(i) = 0.5, same(i + n) = 0.2;
    const VImage flat = SkinMapEstimator::density_image(g, same, 6, 5);
    EXPECT_EQ(*std::max_element(flat.inq_data_ptr(), flat.inq_data_ptr() + n), 0);
}

// The body-model set's skin pass finds this estimator installed from the start.
TEST(SkinMapEstimator, InstalledForTheSkinPass)
{
    const SkinMapEstimator::GaussianSkinMap installed = SkinMapEstimator::acquire_gaussian_skin_map();
    ASSERT_TRUE(installed);
    const auto model = model_with_face();
    const VImage image = photograph(body_mask(*model), false);
    const VImage ours = installed(image, *model);
    const VImage direct = SkinMapEstimator::compute_skin_map_gaussian(image, *model);
    ASSERT_EQ(ours.inq_no_elements(), direct.inq_no_elements());
    EXPECT_TRUE(std::equal(ours.inq_data_ptr(), ours.inq_data_ptr() + ours.inq_no_elements(), direct.inq_data_ptr()));
}

// The label grid of a 250 x 120 rectangle over the shoulders, arms and torso:
// c = 3, 83 x 40 cells, every pixel its cell's label, against a brute force
// written here (each bone region and whole set region scanned every third
// pixel from its bounding box's corner, the highest rank per cell winning);
// with the priority list reversed the overlaps change hands.
TEST(SkinMapEstimator, PartLabelsFollowThePriorityList)
{
    auto model = fitted_model();
    const VRect rect(VPoint2D(80, 130), VPoint2D(330, 250));
    const std::vector<int32_t> forward = model->inq_curve_priority_list();
    std::vector<int32_t> backward(forward.rbegin(), forward.rend());
    std::vector<std::vector<uint8_t>> results;
    for (const std::vector<int32_t>& list : {forward, backward}) {
        model->set_curve_priority_list(list);
        const VImage labels = SkinMapEstimator::compute_part_label_map(rect, *model);
        ASSERT_EQ(labels.inq_no_rows(), 120);
        ASSERT_EQ(labels.inq_no_cols(), 250);

        std::vector<int> rank(83 * 40, -1);
        std::vector<int> hits(83 * 40, 0);
        std::vector<int> part_at_rank(list.size(), 255);
        const auto scan = [&](const VContour& contour, int value) {
            if (!contour.is_closed() || contour.size() < 3)
                return;
            const VRect box = contour.inq_bounding_rect();
            for (int y = std::max(130, int(box.inq_topmost())); y < std::min(250, int(box.inq_bottommost())); y += 3)
                for (int x = std::max(80, int(box.inq_leftmost())); x < std::min(329, int(box.inq_rightmost())); x += 3)
                    if (contour.inq_is_inside(VPoint2D(x, y))) {
                        int& cell = rank[std::size_t((y - 130) / 3 * 83 + (x - 80) / 3)];
                        cell = std::max(cell, value);
                        ++hits[std::size_t((y - 130) / 3 * 83 + (x - 80) / 3)];
                    }
        };
        const std::vector<BodyCurveSet*> sets = model->inq_curve_sets();
        for (std::size_t k = 0; k < sets.size(); ++k) {
            int smallest = 1000;
            for (const SkeletonEdge* bone : sets[k]->collect_bones()) {
                const int j = model->inq_skeleton().inq_edge_index(bone);
                const int r = int(std::find(list.begin(), list.end(), j) - list.begin());
                part_at_rank[std::size_t(r)] = int(k);
                smallest = std::min(smallest, r);
                scan(sets[k]->inq_bone_region(bone), r);
            }
            scan(sets[k]->inq_region(), smallest);
        }
        std::set<int> seen;
        std::vector<uint8_t> all;
        for (int r = 0; r < 120; ++r)
            for (int col = 0; col < 250; ++col) {
                const int cell = rank[std::size_t(std::min(r / 3, 39) * 83 + std::min(col / 3, 82))];
                ASSERT_EQ(labels.inq(r, col), cell < 0 ? 255 : part_at_rank[std::size_t(cell)]) << r << ", " << col;
                seen.insert(labels.inq(r, col));
                all.push_back(labels.inq(r, col));
            }
        // Torso, both arms and the ground are in the rectangle, and parts overlap.
        EXPECT_GE(seen.size(), 4u);
        EXPECT_GT(*std::max_element(hits.begin(), hits.end()), 2);
        results.push_back(all);
    }
    EXPECT_NE(results[0], results[1]);
}
