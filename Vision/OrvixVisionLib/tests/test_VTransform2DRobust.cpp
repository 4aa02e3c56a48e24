// Transforms made by type and name, copies by kind, and the robust fits
// against OpenCV's estimators on point sets with gross outliers.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DEuc.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DMLSEuc.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DProj.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <opencv2/calib3d.hpp>

#include <random>

using namespace OrvixVisionLib;

TEST(VTransform2DFactory, MakesByTypeAndName)
{
    for (int type = 0; type <= 6; ++type) {
        const auto t = VTransform2DBase::new_transform(type);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->inq_type(), type);
        // The name made from a type number must lead back to the same type.
        EXPECT_EQ(VTransform2DBase::new_transform(VTransform2DBase::type_to_string(type))->inq_type(), type);
    }
    EXPECT_EQ(VTransform2DBase::new_transform(7), nullptr);
    EXPECT_EQ(VTransform2DBase::new_transform(-1), nullptr);
    // An unknown name falls back to type 0, whereas an unknown number gives null.
    EXPECT_EQ(VTransform2DBase::new_transform(VString("foo"))->inq_type(), 0);
    EXPECT_EQ(VTransform2DBase::new_transform_array(3, 4).size(), 4u);
    // A bad type still gives an array that can be indexed, but the entry is null, so callers must
    // check the elements.
    EXPECT_EQ(VTransform2DBase::new_transform_array(9, 2)[1], nullptr);

    const VTransform2DSim sim(0.3, 2, 4, -2);
    const auto copy = sim.clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->inq_type(), 1);
    EXPECT_TRUE(static_cast<const VTransform2DSim&>(*copy) == sim);
}

TEST(VTransform2DFactory, RobustFitsFindTheInliersOpenCvFinds)
{
    std::mt19937 g(2718);
    std::uniform_real_distribution<double> u(0, 400);
    std::uniform_real_distribution<double> far(-300, 300);
    const int n = 40;
    // Must match the i % 10 < 3 test below: three pairs in each of four tens make 12.
    const int outliers = 12;
    const VTransform2DSim sim(0.4, 1.3, 20, -15);
    const VTransform2DAff aff(1.1, 0.2, -0.15, 0.9, 12, 30);
    const VTransform2DProj proj(1.05, 0.1, 5, -0.08, 0.97, 11, 2e-4, -1e-4, 1);
    const struct {
        const char* name;
        // Refers to the locals above, which must outlive the table.
        const VTransform2DBase& truth;
        std::unique_ptr<VTransform2DBase> fit;
    } cases[] = {
        {"similarity", sim, std::make_unique<VTransform2DSim>()},
        {"affine", aff, std::make_unique<VTransform2DAff>()},
        {"projective", proj, std::make_unique<VTransform2DProj>()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VPoint2DVec source, target;
        std::vector<cv::Point2f> cv_source, cv_target;
        for (int i = 0; i < n; ++i) {
            const VPoint2D p(u(g), u(g));
            VPoint2D q = c.truth.apply(p);
            // The added (60, 60) moves the shift to between -240 and 360 on each axis. A draw near
            // (-60, -60) would still leave an inlier, so the expected count rests on the fixed
            // seed.
            if (i % 10 < 3)
                q = q + VPoint2D(far(g), far(g)) + VPoint2D(60, 60);
            source.append_point(p);
            target.append_point(q);
            cv_source.emplace_back(float(p.x), float(p.y));
            cv_target.emplace_back(float(q.x), float(q.y));
        }
        // Seeded anew for each case, so that one fit does not depend on the draws of the one
        // before.
        set_random_seed(99);
        const double fraction = c.fit->compute_robust(source, target, 1.0, 200, 0);
        // The result is the share of inliers, here 28 of 40, or 0.7.
        EXPECT_DOUBLE_EQ(fraction, double(n - outliers) / n);
        // The final transform is the exact fit of the inliers.
        for (int i = 0; i < n; ++i)
            if (i % 10 >= 3) {
                // The inliers carry no noise, so the fit must reproduce them to 1e-6; a single
                // outlier among the fitted pairs would spoil that.
                const VPoint2D got = c.fit->apply(source[i]);
                EXPECT_NEAR(got.x, target[i].x, 1e-6) << i;
                EXPECT_NEAR(got.y, target[i].y, 1e-6) << i;
            }

        std::vector<unsigned char> mask;
        // Wrapping the name in a std::string compares the text; two char pointers would be
        // compared by address. The partial affine estimate allows rotation, one scale and a shift,
        // the same freedom as the similarity.
        if (std::string(c.name) == "similarity")
            cv::estimateAffinePartial2D(cv_source, cv_target, mask, cv::RANSAC, 1.0);
        else if (std::string(c.name) == "affine")
            cv::estimateAffine2D(cv_source, cv_target, mask, cv::RANSAC, 1.0);
        else
            cv::findHomography(cv_source, cv_target, cv::RANSAC, 1.0, mask);
        // Stops here on a wrong size, because the loop below indexes the mask by pair.
        ASSERT_EQ(mask.size(), std::size_t(n));
        for (int i = 0; i < n; ++i) {
            // Applies OpenCV's threshold of 1.0 to the distance in the target, so the two inlier
            // sets can be compared pair by pair.
            const bool ours = c.fit->apply(source[i]).inq_dist(target[i]) < 1.0;
            EXPECT_EQ(ours, mask[i] != 0) << i;
        }
    }
}

TEST(VTransform2DFactory, RobustRefusalsAndThresholdArrays)
{
    ReportCapture capture;
    VTransform2DMLSEuc mls;
    const VPoint2DVec four(VPoint2D(0, 0), VPoint2D(1, 0), VPoint2D(0, 1), VPoint2D(1, 1));
    // Source and target are identical and would fit perfectly, so a result of 0 means the fit was
    // refused.
    EXPECT_EQ(mls.compute_robust(four, four, 1.0, 10, 0), 0);
    EXPECT_EQ(capture.last(), "VTransform2DBase:: this type of transformation cannot be used with RANSAC without "
                              "specifying min number of points \n");
    VTransform2DEuc euc;
    EXPECT_EQ(euc.compute_robust(four, VPoint2DVec(VPoint2D(0, 0)), 1.0, 10, 0), 0);
    EXPECT_EQ(capture.last(), "VTransform2DBase::compute_robust -- the two points vectors must be the same size\n");
    // With 5 as the last argument, four perfectly matching pairs still give 0; the fits below pass
    // 0 there.
    EXPECT_EQ(euc.compute_robust(four, four, 1.0, 10, 5), 0);

    // Ten pairs under a translation, two of them gross outliers.
    VPoint2DVec source, target;
    for (int i = 0; i < 10; ++i) {
        source.append_point(VPoint2D(i * 7 % 10, i * 3));
        // Both outliers carry the same extra shift, so they agree with each other on (45, 23), but
        // they are two pairs against eight.
        target.append_point(source[i] + VPoint2D(5, -2) + (i == 2 || i == 6 ? VPoint2D(40, 25) : VPoint2D(0, 0)));
    }
    set_random_seed(5);
    EXPECT_DOUBLE_EQ(euc.compute_robust(source, target, 1.0, 50, 0), 0.8);
    EXPECT_NEAR(euc.apply(VPoint2D(0, 0)).x, 5, 1e-9);

    // Per-coordinate thresholds: an error in x alone fails a pair.
    target[4] = target[4] + VPoint2D(3, 0);
    // One threshold for each coordinate of each pair, in the 2 x N layout of the points.
    VArray thresholds(2, 10);
    for (int i = 0; i < 20; ++i)
        thresholds(i) = 1.0;
    set_random_seed(5);
    EXPECT_DOUBLE_EQ(euc.compute_robust(source, target, thresholds, 50, 0), 0.7);
}
