/*
 * Checks that image aligners estimate the right transform from point pairs and then warp, score
 * and store it correctly. Point pairs go in through compute or compute_ransac, which leave a
 * transform and the matched points inside the aligner; apply, the score methods and the XML
 * writers then read that transform, so estimation comes first. A rigid aligner starts with an
 * identity transform, whereas a non-rigid one starts with none, and much of the failure checking
 * rests on that difference. Expected values come from known motions, formulas written out in the
 * test, or OpenCV. Refusals are recognised by special return values and by the last message held
 * in a ReportCapture.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Features/VImageAlignBase.h"
#include "Vision/OrvixVisionLib/Features/VImageAlignNonRigid.h"
#include "Vision/OrvixVisionLib/Features/VImageAlignRigid.h"
#include "Vision/OrvixVisionLib/Features/VKeypointDescriptorORB.h"
#include "Vision/OrvixVisionLib/Features/VKeypointMatcher.h"
#include "Vision/OrvixVisionLib/Features/VKeypointORB.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DEuc.h"

#include "Utility/tests/RealPhotographTestSupport.h"
#include "KeypointTestSupport.h"
#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "XmlTestSupport.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace OrvixVisionLib;

namespace {

// Goes through a byte image on the way to the array, so the elements are whole grey levels held as
// doubles.
VArray texture_array(int rows, int cols, unsigned seed)
{
    return VArray(to_vimage(texture_mat(rows, cols, seed)));
}

// A rigid aligner whose transform is a pure translation.
std::shared_ptr<VImageAlignRigid> translation_aligner(double dx, double dy)
{
    // A new rigid aligner has transform type 0, the Euclidean one, which can express a pure
    // translation exactly.
    auto aligner = std::make_shared<VImageAlignRigid>();
    VPoint2DVec s, d;
    for (int i = 0; i < 3; ++i) {
        // The three source points are (0, 0), (10, 5) and (20, 20). The square in y keeps them off
        // a common line, so the fit is well determined even for a type with more freedom than a
        // rotation and a shift.
        s.append_point(VPoint2D(10 * i, 5 * i * i));
        d.append_point(VPoint2D(10 * i + dx, 5 * i * i + dy));
    }
    aligner->compute(s, d);
    return aligner;
}

// Ten exact pairs related by a translation.
void translated_pairs(VPoint2DVec& s, VPoint2DVec& d, double dx, double dy)
{
    // The fixed seed repeats the same points on each run, so a failure can be reproduced.
    std::mt19937 engine(3);
    std::uniform_real_distribution<double> coordinate(0, 200);
    for (int i = 0; i < 10; ++i) {
        const VPoint2D p(coordinate(engine), coordinate(engine));
        s.append_point(p);
        // No noise is added, which lets callers demand agreement down to rounding error and count
        // outliers exactly.
        d.append_point(VPoint2D(p.x + dx, p.y + dy));
    }
}

} // namespace

// Covers creation by name and the state of aligners that have not been given points. The rigid one
// can be used at once as an identity; the non-rigid one has a null transform, and its methods must
// report that and carry on.
TEST(VImageAlign, FactoryAndFreshAligners)
{
    EXPECT_EQ(VImageAlignBase::inq_valid_sub_types(), (std::vector<VString>{"VImageAlignRigid", "VImageAlignNonRigid"}));
    for (const VString& name : VImageAlignBase::inq_valid_sub_types()) {
        const auto aligner = VImageAlignBase::new_instance(name);
        ASSERT_TRUE(aligner);
        EXPECT_EQ(aligner->inq_component_sub_type(), name);
        EXPECT_EQ(aligner->inq_component_name(), VString("VImageAlignBase"));
    }
    {
        ReportCapture capture;
        // Type names are matched with their case, so the lower-case spelling yields a null pointer
        // and a message.
        EXPECT_FALSE(VImageAlignBase::new_instance("vimagealignrigid"));
        EXPECT_EQ(capture.last(), QString("VImageAlign:: new instance -- proposed type is not valid\n"));
    }

    const VArray image = texture_array(30, 40, 1);
    VImageAlignRigid rigid;
    ASSERT_TRUE(rigid.inq_transform());
    EXPECT_EQ(rigid.inq_transform()->inq_type(), 0);
    const VArray same = rigid.apply(image, 0);
    ASSERT_TRUE(same.is_same_size(image));
    for (int i = 0; i < image.inq_no_elements(); ++i)
        ASSERT_NEAR(same(i), image(i), 1e-9);

    VImageAlignNonRigid non_rigid;
    EXPECT_FALSE(non_rigid.inq_transform());
    ReportCapture capture;
    // With no transform, apply falls back to the identity and returns the picture unchanged,
    // converted from bytes to doubles. It reports the fallback, so the caller can tell it from a
    // real warp.
    const VArray copy = non_rigid.apply(VImage(image), 0);
    EXPECT_EQ(capture.last(),
              QString("ImageAlignBase::apply - transformation has not yet been computed, assuming identity\n"));
    EXPECT_EQ(elements_of(copy), elements_of(image)) << "the input as doubles";
    // Writing parameters without a transform still gives a node, whose name marks it as empty.
    EXPECT_EQ(ParsedNode(non_rigid.write_params_to_xml("a.xml")).root.inq_name(), VString("Transform:empty"));
    // Parameters are read into an existing transform. The rigid aligner's node is usable, but the
    // non-rigid aligner has nothing to put it in, so the read returns false.
    EXPECT_FALSE(non_rigid.read_params_from_xml(ParsedNode(rigid.write_params_to_xml("a.xml")).root));
    EXPECT_EQ(capture.last(), QString("VImageAlignBase::read_params_from_xml -- transform has not been created\n"));
    // The expected text here has no trailing newline, unlike the one from apply, so the exact
    // comparison tells the two calls apart.
    non_rigid.apply_to_bounding_box(image);
    EXPECT_EQ(capture.last(),
              QString("ImageAlignBase::apply - transformation has not yet been computed, assuming identity"));
}

TEST(VImageAlign, ScoresOfAnIdentityAndATranslation)
{
    const VArray image = texture_array(40, 50, 2);
    VImageAlignRigid identity;
    EXPECT_NEAR(identity.compute_cross_corr(image, image), 1.0, 1e-12);
    EXPECT_NEAR(identity.compute_mean_sq_diff(image, image), 0.0, 1e-12);
    EXPECT_NEAR(identity.compute_mean_sq_diff_warped(image, image), 0.0, 1e-12);

    // The destination is the source moved by (3, 2): the right translation
    // scores a perfect agreement, the identity a poorer one.
    const cv::Mat big = texture_mat(60, 70, 5);
    // A pixel at (x, y) of the big picture sits at (x - 10, y - 10) in the source and at (x - 7, y
    // - 8) in the destination. Destination minus source is therefore (3, 2), the translation given
    // to the aligner below. Cutting both from one picture avoids interpolation, so the right
    // transform can score almost exactly 1 and 0.
    const VArray source(to_vimage(crop(big, 10, 10, 40, 30)));
    const VArray destination(to_vimage(crop(big, 7, 8, 40, 30)));
    const auto moved = translation_aligner(3, 2);
    EXPECT_NEAR(moved->compute_cross_corr(source, destination), 1.0, 1e-9);
    EXPECT_NEAR(moved->compute_mean_sq_diff(source, destination), 0.0, 1e-9);
    EXPECT_LT(identity.compute_cross_corr(source, destination), 0.9);
    EXPECT_GT(identity.compute_mean_sq_diff(source, destination), 10.0);

    // Weighted scores of the identity against the formulas written out here.
    const VArray other = texture_array(40, 50, 9);
    VArray weights(40, 50);
    // The weights run 0, 1/7, ... 6/7 and repeat. Every seventh element thus has weight 0 and must
    // not influence the scores, while the others count unequally.
    for (int i = 0; i < weights.inq_no_elements(); ++i)
        weights(i) = (i % 7) / 7.0;
    // The weighted means need a complete pass of their own, because the second pass measures
    // deviations from them.
    double sw = 0, ms = 0, md = 0;
    for (int i = 0; i < image.inq_no_elements(); ++i) {
        sw += weights(i);
        ms += weights(i) * image(i);
        md += weights(i) * other(i);
    }
    ms /= sw;
    md /= sw;
    double c = 0, vs = 0, vd = 0, sq = 0;
    for (int i = 0; i < image.inq_no_elements(); ++i) {
        c += weights(i) * (image(i) - ms) * (other(i) - md);
        vs += weights(i) * (image(i) - ms) * (image(i) - ms);
        vd += weights(i) * (other(i) - md) * (other(i) - md);
        sq += weights(i) * (image(i) - other(i)) * (image(i) - other(i));
    }
    // The total weight would divide the covariance and both variances alike, so it cancels and c,
    // vs and vd can stay plain sums. The mean squared difference has no such cancelling and is
    // divided by sw.
    EXPECT_NEAR(identity.compute_cross_corr(image, other, weights), c / std::sqrt(vs * vd), 1e-9);
    EXPECT_NEAR(identity.compute_mean_sq_diff(image, other, weights), sq / sw, 1e-6);
    // The warped difference leaves out the elements where either image is 0.
    double sq_positive = 0, sw_positive = 0;
    for (int i = 0; i < image.inq_no_elements(); ++i)
        if (image(i) > 0 && other(i) > 0) {
            sq_positive += weights(i) * (image(i) - other(i)) * (image(i) - other(i));
            sw_positive += weights(i);
        }
    // The divisor is the weight of the elements that took part, not the total weight; using sw
    // would make the score too small whenever zeros are left out.
    EXPECT_NEAR(identity.compute_mean_sq_diff_warped(image, other, weights), sq_positive / sw_positive, 1e-6);
}

// Two special scores are told apart here: 1e30 means the inputs or the transform were refused,
// 1e300 means the images overlap too little. Both are huge, so a search for the smallest mean
// squared difference passes over them, but for the correlation, where larger is better, a caller
// has to check for them.
TEST(VImageAlign, ScoreRefusalsInTheirOrderAndTheOverlapLimit)
{
    const VArray one_layer = texture_array(3, 3, 4);
    VArray three_layers(3, 3, 3);
    three_layers.ones(3, 3, 3);
    // The map is 4 x 4 while the destination is 3 x 3, so it fails the size check whatever the
    // source is.
    const VArray wrong_weights(4, 4);
    VImageAlignNonRigid no_transform;
    VImageAlignRigid identity;

    struct Case {
        const char* what;
        double score;
        const char* message;
    };
    ReportCapture capture;
    const auto last = [&capture] { return capture.last().toStdString(); };
    // The weight map is checked before the layers, the layers before the transform.
    EXPECT_EQ(no_transform.compute_cross_corr(three_layers, one_layer, wrong_weights), 1e30);
    EXPECT_EQ(last(), "ImageAlignBase::compute_cross_corr - weight map does not match destinatinon image\n");
    EXPECT_EQ(no_transform.compute_mean_sq_diff(three_layers, one_layer, wrong_weights), 1e30);
    EXPECT_EQ(last(), "ImageAlignBase::compute_mean_sq_diff - weight map does not match destination image\n");
    EXPECT_EQ(no_transform.compute_cross_corr(three_layers, one_layer), 1e30);
    EXPECT_EQ(last(), "ImageAlignBase::compute_cross_corr - source and destination images do not have the same "
                      "number of layers\n");
    EXPECT_EQ(no_transform.compute_mean_sq_diff(three_layers, one_layer), 1e30);
    EXPECT_EQ(last(), "ImageAlignBase::computer_mean_sq_diff - source and destination images do not have the same "
                      "number of layers\n");
    EXPECT_EQ(no_transform.compute_mean_sq_diff_warped(three_layers, one_layer), 1e30);
    // Weights and layer counts are now in order, which leaves the missing transform as the reason
    // for the refusal.
    EXPECT_EQ(no_transform.compute_cross_corr(one_layer, one_layer), 1e30);
    EXPECT_EQ(last(), "ImageAlignBase::compute_cross_corr - transformation has not yet been computed\n");
    EXPECT_EQ(no_transform.compute_mean_sq_diff(one_layer, one_layer), 1e30);
    EXPECT_EQ(last(), "ImageAlignBase::compute mean_sq_diff - transformation has not yet been computed\n");
    EXPECT_EQ(no_transform.compute_mean_sq_diff_warped(one_layer, one_layer), 1e30);
    EXPECT_EQ(last(), "ImageAlignBase::compute mean_sq_diff - transformation has not yet been computed\n");
    // A warped source outside the destination's frame cannot be read in it.
    EXPECT_EQ(identity.compute_mean_sq_diff_warped(texture_array(4, 3, 1), one_layer), 1e30);

    // A 3 x 3 destination needs three taking-part pixels.
    const VArray three_pixels = texture_array(1, 3, 6);
    const VArray two_pixels = texture_array(1, 2, 6);
    // One third of the 9 destination pixels is 3. A 1 x 3 source supplies exactly 3 and is
    // accepted; the 1 x 2 source supplies 2 and gets 1e300, so the limit itself still passes.
    EXPECT_LT(identity.compute_mean_sq_diff(three_pixels, one_layer), 1e30);
    EXPECT_EQ(identity.compute_mean_sq_diff(two_pixels, one_layer), 1e300);
    EXPECT_EQ(last(), "VImageAlignBase:: compute mean sq diff - images overlap by less than 1/3\n");
    EXPECT_EQ(identity.compute_cross_corr(two_pixels, one_layer), 1e300);
    EXPECT_EQ(last(), "VImageAlignBase:: compute_cross_corr - images overlap by less than 1/3\n");

    // Every pixel moved outside: nothing overlaps.
    const auto away = translation_aligner(100, 0);
    EXPECT_EQ(away->compute_cross_corr(one_layer, one_layer), 1e300);
    // The warped difference ignores zeros: an all-zero source overlaps nowhere.
    EXPECT_EQ(identity.compute_mean_sq_diff_warped(VArray(3, 3), one_layer), 1e300);
}

TEST(VImageAlign, RigidRansacDropsTheGrossOutlier)
{
    VPoint2DVec s, d;
    translated_pairs(s, d, 12.5, -7.25);
    // Pair 4 ends up 75 pixels from where the translation puts it, since 60 and 45 are the sides
    // of a right triangle. That leaves 9 good pairs of 10, hence the fraction 0.9.
    d[4] = VPoint2D(d[4].x + 60, d[4].y - 45);
    VImageAlignRigid aligner;
    EXPECT_DOUBLE_EQ(aligner.compute_ransac(s, d), 0.9);
    const VPoint2DVec ms = aligner.inq_source_points();
    const VPoint2DVec md = aligner.inq_destination_points();
    ASSERT_EQ(ms.size(), 9);
    ASSERT_EQ(md.size(), 9);
    // Dropped pairs are recognised by their x coordinate, which works because the random
    // coordinates do not repeat.
    for (int i = 0; i < 9; ++i)
        EXPECT_NE(ms[i].x, s[4].x) << "the outlier is dropped";
    // Rotation leaves the origin in place, so its image is the translation part of the transform.
    const VPoint2D origin = aligner.inq_transform()->apply(VPoint2D(0, 0));
    EXPECT_NEAR(origin.x, 12.5, 1e-9);
    EXPECT_NEAR(origin.y, -7.25, 1e-9);

    // With a prior that does most of the move, the final transform still maps
    // the given source points.
    const VTransform2DEuc prior(0.0, 12.0, -7.0);
    EXPECT_DOUBLE_EQ(aligner.compute_ransac(s, d, &prior), 0.9);
    EXPECT_EQ(aligner.inq_source_points().size(), 9);
    const VPoint2D mapped = aligner.inq_transform()->apply(s[0]);
    EXPECT_NEAR(mapped.x, d[0].x, 1e-9);
    EXPECT_NEAR(mapped.y, d[0].y, 1e-9);

    // Lists of different sizes: refused by the robust fit, nothing matched.
    VPoint2DVec shorter = d;
    shorter.remove_point(0);
    ReportCapture capture;
    // A refused fit returns 0 and empties the matched lists, so the nine points of the previous
    // run do not linger. The transform pointer stays non-null, and later calls can still use it.
    EXPECT_EQ(aligner.compute_ransac(s, shorter), 0.0);
    EXPECT_EQ(aligner.inq_source_points().size(), 0);
    ASSERT_TRUE(aligner.inq_transform());

    // Moving-least-squares types have no minimum sample of their own.
    aligner.m_transform_type = 4;
    EXPECT_EQ(aligner.compute_ransac(s, d), 0.0);
    EXPECT_TRUE(capture.last().contains("cannot be used with RANSAC"));
}

// Gives the same noisy pairs to compute_ransac and to OpenCV and requires both to keep the same
// inliers and reach nearly the same affine map.
TEST(VImageAlign, AffineRansacAgreesWithOpenCv)
{
    std::mt19937 engine(11);
    std::uniform_real_distribution<double> coordinate(0, 300);
    std::normal_distribution<double> noise(0.0, 0.1);
    std::uniform_real_distribution<double> gross(15, 60);
    const VTransform2DAff truth(1.05, 0.12, -0.08, 0.97, 14.0, -6.0);
    VPoint2DVec s, d;
    std::vector<cv::Point2f> from, to;
    for (int i = 0; i < 60; ++i) {
        const VPoint2D p(coordinate(engine), coordinate(engine));
        VPoint2D q = truth.apply(p);
        q = VPoint2D(q.x + noise(engine), q.y + noise(engine));
        // Indices 0, 6, ... 54 become outliers, 10 of the 60. Both coordinates move by at least
        // 15, so an outlier lies more than 20 pixels off, far beyond the inlier distance of 1.0,
        // while the good pairs carry noise with a deviation of only 0.1. The two groups cannot be
        // confused.
        if (i % 6 == 0)
            q = VPoint2D(q.x + gross(engine), q.y - gross(engine));
        s.append_point(p);
        d.append_point(q);
        // OpenCV takes single-precision points here. They are added in the same order as s and d,
        // so an index means the same pair in both.
        from.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
        to.emplace_back(static_cast<float>(q.x), static_cast<float>(q.y));
    }
    VImageAlignRigid aligner;
    // Type 2 is the affine transform, needed because the true map also shears and scales.
    aligner.m_transform_type = 2;
    aligner.m_ransac_inlier_distance = 1.0;
    const double fraction = aligner.compute_ransac(s, d);
    std::vector<uchar> inliers;
    // The threshold of 1.0 equals m_ransac_inlier_distance, without which the inlier sets would
    // not be comparable. The flags come back one per pair, in input order.
    const cv::Mat reference = cv::estimateAffine2D(from, to, inliers, cv::RANSAC, 1.0, 2000, 0.999, 10);
    ASSERT_FALSE(reference.empty());
    int count = 0;
    for (uchar in : inliers)
        count += in ? 1 : 0;
    EXPECT_EQ(count, 50);
    EXPECT_DOUBLE_EQ(fraction, 50.0 / 60.0);
    // The same pairs are kept.
    const VPoint2DVec kept = aligner.inq_source_points();
    ASSERT_EQ(kept.size(), count);
    int k = 0;
    // The kept list is compact and in input order, so k moves on at inliers while i visits all
    // pairs. Pair 0 is an outlier, for example, so kept[0] is compared with s[1].
    for (std::size_t i = 0; i < inliers.size(); ++i)
        if (inliers[i])
            EXPECT_EQ(kept[k++].x, s[static_cast<int>(i)].x) << i;
    // And the fits agree within the noise.
    for (const VPoint2D& p : {VPoint2D(0, 0), VPoint2D(300, 0), VPoint2D(0, 300), VPoint2D(300, 300)}) {
        const VPoint2D ours = aligner.inq_transform()->apply(p);
        const double x = reference.at<double>(0, 0) * p.x + reference.at<double>(0, 1) * p.y + reference.at<double>(0, 2);
        const double y = reference.at<double>(1, 0) * p.x + reference.at<double>(1, 1) * p.y + reference.at<double>(1, 2);
        EXPECT_NEAR(ours.x, x, 0.05);
        EXPECT_NEAR(ours.y, y, 0.05);
    }
}

// Covers the non-rigid estimate, its mesh warp and its RANSAC. The mesh results are compared with
// direct calls on the transform, so the aligner must pass on its grid settings unchanged.
TEST(VImageAlign, NonRigidEstimationAndMeshApply)
{
    VImageAlignNonRigid aligner;
    VPoint2DVec s(VPoint2D(10, 10), VPoint2D(50, 12), VPoint2D(30, 40));
    VPoint2DVec d(VPoint2D(12, 11), VPoint2D(52, 13), VPoint2D(32, 41));
    // An invalid point takes its partner out as well, although d[1] itself is valid. Otherwise the
    // two lists would fall out of step.
    s[1].valid = false;
    aligner.compute(s, d);
    EXPECT_EQ(aligner.inq_source_points().size(), 2);
    EXPECT_EQ(aligner.inq_destination_points().size(), 2);
    ASSERT_TRUE(aligner.inq_transform());
    EXPECT_EQ(aligner.inq_transform()->inq_type(), 4);

    ReportCapture capture;
    // Lists of 3 and 4 points cannot be paired. The call is refused before the stored points are
    // touched, so the two pairs from the earlier fit remain.
    VPoint2DVec longer = d;
    longer.append_point(VPoint2D(1, 1));
    aligner.compute(s, longer);
    EXPECT_EQ(capture.last(), QString("VImageAlignNonRigid::compute -- the point vectors must be the same size\n"));
    EXPECT_EQ(aligner.inq_source_points().size(), 2) << "nothing changes";

    // A smooth warp from eight pairs; apply is the transform's mesh warp on
    // the same grid.
    VPoint2DVec source, destination;
    for (int i = 0; i < 8; ++i) {
        const double a = i * 0.785;
        source.append_point(VPoint2D(40 + 25 * std::cos(a), 30 + 20 * std::sin(a)));
        // The step of 0.785 radians is about 45 degrees, so the eight points go once round an
        // ellipse. The extra pixel in y at odd indices alternates round the ring, which no affine
        // map can reproduce, so the warp is truly non-rigid.
        destination.append_point(VPoint2D(42 + 26 * std::cos(a), 29 + 21 * std::sin(a) + (i % 2)));
    }
    VImageAlignNonRigid warp(source, destination, 6);
    ASSERT_TRUE(warp.inq_transform());
    EXPECT_EQ(warp.inq_transform()->inq_type(), 6);
    const VArray image = texture_array(60, 80, 12);
    for (bool include : {false, true}) {
        // With the flag off, the mesh has just the 12 x 9 grid points, and the direct call gets an
        // empty list. With it on, the source points are added to the mesh.
        warp.m_mesh_include_source_points = include;
        warp.m_mesh_grid_x = 12;
        warp.m_mesh_grid_y = 9;
        const VArray ours = warp.apply(image, 1);
        const VArray direct =
            warp.inq_transform()->apply(image, VRect(image), 12, 9, include ? source : VPoint2DVec());
        ASSERT_TRUE(ours.is_same_size(direct));
        EXPECT_EQ(elements_of(ours), elements_of(direct));
        VRect rect;
        rect.set_from_top_left(VPoint2D(5, 5), 30, 20, 0.0);
        const VArray in_rect = warp.apply_in_rect(image, rect);
        EXPECT_EQ(elements_of(in_rect),
                  elements_of(warp.inq_transform()->apply(image, rect, 12, 9, include ? source : VPoint2DVec())));
    }
    // RANSAC with samples of the configured size.
    VImageAlignNonRigid robust;
    // The moving-least-squares types have no natural minimum sample, so the sample size comes from
    // this field: 5 of the 8 pairs are drawn for a trial.
    robust.m_no_ransac_points = 5;
    robust.m_ransac_inlier_distance = 3.0;
    // A fraction above 0.5 means that at least 5 of the 8 pairs lie within 3 pixels.
    EXPECT_GT(robust.compute_ransac(source, destination), 0.5);
    ASSERT_TRUE(robust.inq_transform());
}

// Settings must survive writing and reading, fall back sensibly when absent, and be adjustable
// through the optimiser parameters.
TEST(VImageAlign, ConfigurationParametersAndHyperParameters)
{
    VImageAlignRigid rigid;
    rigid.m_no_ransac_iterations = 150;
    rigid.m_ransac_inlier_distance = 2.5;
    rigid.m_transform_type = 2;
    VPoint2DVec s, d;
    translated_pairs(s, d, 4, 5);
    rigid.compute(s, d);
    // The configuration makes a transform of the type; the parameters go into it.
    VXmlDoc doc;
    doc.append_node(rigid.write_component_node("aligner.xml"));
    // Reading returns a component of the base type. The cast gives null if another type was
    // created, which the assertion catches before the fields are used.
    const auto read = std::dynamic_pointer_cast<VImageAlignRigid>(VPipelineComponentBase::read_component(doc.inq_root(), true));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->m_no_ransac_iterations, 150);
    EXPECT_EQ(read->m_ransac_inlier_distance, 2.5);
    EXPECT_EQ(read->m_transform_type, 2);
    ASSERT_TRUE(read->inq_transform());
    EXPECT_EQ(read->inq_transform()->inq_type(), 2);
    // The fitted motion is (4, 5), so (10, 10) must land on (14, 15). This shows that the
    // transform's values were restored as well as its type.
    const VPoint2D moved = read->inq_transform()->apply(VPoint2D(10, 10));
    EXPECT_NEAR(moved.x, 14, 1e-5);
    EXPECT_NEAR(moved.y, 15, 1e-5);

    VImageAlignNonRigid non_rigid;
    non_rigid.m_transform_type = 5;
    non_rigid.m_no_ransac_points = 12;
    non_rigid.m_mesh_grid_x = 30;
    non_rigid.m_mesh_grid_y = 15;
    non_rigid.m_mesh_include_source_points = true;
    const auto nr = std::dynamic_pointer_cast<VImageAlignNonRigid>(config_round_trip(non_rigid));
    ASSERT_TRUE(nr);
    EXPECT_EQ(nr->m_transform_type, 5);
    EXPECT_EQ(nr->m_no_ransac_points, 12);
    EXPECT_EQ(nr->m_mesh_grid_x, 30);
    EXPECT_EQ(nr->m_mesh_grid_y, 15);
    EXPECT_TRUE(nr->m_mesh_include_source_points);
    EXPECT_FALSE(nr->inq_transform()) << "the non-rigid configuration makes no transform";

    // Without a type name both become Euclidean.
    VXmlDoc empty_doc;
    // The node carries no properties, so the reader meets a missing type name. Type 5 in nr and
    // type 2 in read both have to change to 0, and the rigid aligner must also replace its affine
    // transform with a Euclidean one.
    const ParsedNode empty(VXmlNode(empty_doc, "config"));
    nr->read_config_from_xml(empty.root);
    EXPECT_EQ(nr->m_transform_type, 0);
    read->read_config_from_xml(empty.root);
    EXPECT_EQ(read->m_transform_type, 0);
    EXPECT_EQ(read->inq_transform()->inq_type(), 0);

    // A mesh of fewer than two points a side is refused.
    VXmlNode bad(empty_doc, "config");
    // One point per side cannot span a mesh cell. The value is refused with a message and the grid
    // still stands at 30.
    bad.add_property("mesh_grid_x", 1);
    ReportCapture capture;
    nr->read_config_from_xml(ParsedNode(bad).root);
    EXPECT_EQ(nr->m_mesh_grid_x, 30);
    EXPECT_TRUE(capture.last().contains("refused"));

    EXPECT_EQ(rigid.inq_no_opt_parameters(), 3u);
    EXPECT_EQ(non_rigid.inq_no_opt_parameters(), 7u);
    ASSERT_TRUE(rigid.prepare_opt_parameters());
    // A state is a position in the parameter's list of choices and not the transform type itself:
    // state 3 gives type 2 here. The order is prepare, choose the state, then update, which copies
    // the choice into the fields.
    rigid.opt_parameters[2].SetState(3);
    ASSERT_TRUE(rigid.update_fom_opt_parameters());
    EXPECT_EQ(rigid.m_transform_type, 2) << "Affine";
    EXPECT_EQ(rigid.inq_transform()->inq_type(), 2);
    ASSERT_TRUE(non_rigid.prepare_opt_parameters());
    // The same holds for the non-rigid aligner, with its own list: state 2 selects type 6. State 1
    // of the next parameter brings the RANSAC sample from 12 points down to 5.
    non_rigid.opt_parameters[2].SetState(2);
    non_rigid.opt_parameters[3].SetState(1);
    ASSERT_TRUE(non_rigid.update_fom_opt_parameters());
    EXPECT_EQ(non_rigid.m_transform_type, 6) << "MLS_Similarity";
    EXPECT_EQ(non_rigid.m_no_ransac_points, 5);
}

TEST(VImageAlign, KeypointPipelineRecoversAWholePixelShift)
{
    const cv::Mat big = texture_mat(320, 320, 61, 1.5);
    const VImage a = to_vimage(crop(big, 30, 30, 240, 240));
    // The second crop starts 9 pixels further right and 5 higher than the first, so a feature
    // moves by (30 - 39, 30 - 25) = (-9, 5). These are the values expected of the origin below.
    const VImage b = to_vimage(crop(big, 39, 25, 240, 240));
    // Keypoints of the full-size level only, so their positions move exactly with the picture.
    VKeypointORB detector_a, detector_b;
    detector_a.no_levels = detector_b.no_levels = 1;
    VKeypointDescriptorORB orb;
    const auto da = orb.inq_descriptors(a, detector_a.detect(a), &detector_a);
    const auto db = orb.inq_descriptors(b, detector_b.detect(b), &detector_b);
    VKeypointMatcher matcher;
    matcher.set_tolerances(100, 100);
    // Matching must precede the fit, since it fills the two point lists in which equal indices
    // form a pair.
    matcher.match(da, db);
    VImageAlignRigid aligner;
    EXPECT_GT(aligner.compute_ransac(matcher.matched_points_1, matcher.matched_points_2), 0.6);
    const VPoint2D origin = aligner.inq_transform()->apply(VPoint2D(0, 0));
    EXPECT_NEAR(origin.x, -9, 1e-6);
    EXPECT_NEAR(origin.y, 5, 1e-6);
    // The cast is to a reference, so a transform of another type throws and fails the test instead
    // of giving a meaningless angle.
    EXPECT_NEAR(dynamic_cast<const VTransform2DEuc&>(*aligner.inq_transform()).angle, 0.0, 1e-9);
    // Warped by the estimate, a agrees with b.
    EXPECT_GT(aligner.compute_cross_corr(VArray(a), VArray(b)), 0.98);
}

TEST(VImageAlign, RealPhotographWarpedByAKnownRigidTransform)
{
    std::string reason;
    const QString path = fetch_opencv_example_photograph(QStringLiteral("messi5.jpg"), reason);
    // Without the photograph there is nothing to check, so the test is skipped with the reason and
    // does not count as a failure.
    if (path.isEmpty())
        GTEST_SKIP() << reason;
    const cv::Mat photo = cv::imread(path.toStdString(), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(photo.empty());
    // Turned by 4 degrees about (270, 170) and moved by (6, -3).
    const double angle = 4.0 * CV_PI / 180.0;
    VTransform2DEuc truth;
    truth.set_rotation_about(VPoint2D(270, 170), angle);
    // The right-hand factor acts first: the picture turns about (270, 170) and is then shifted, so
    // that centre ends at (276, 167). Swapping the factors would give a different motion.
    truth = VTransform2DEuc(0.0, 6.0, -3.0) * truth;
    const VPoint2D o = truth.apply(VPoint2D(0, 0));
    const VPoint2D ex = truth.apply(VPoint2D(1, 0));
    const VPoint2D ey = truth.apply(VPoint2D(0, 1));
    // The columns of the matrix are the images of the two unit vectors relative to the image of
    // the origin, followed by that image itself. This hands the same motion to OpenCV without
    // relying on sign conventions for the angle.
    const cv::Mat m = (cv::Mat_<double>(2, 3) << ex.x - o.x, ey.x - o.x, o.x, ex.y - o.y, ey.y - o.y, o.y);
    cv::Mat warped;
    // By default warpAffine takes the matrix as the map from source to destination and inverts it
    // itself, so the direction agrees with truth.
    cv::warpAffine(photo, warped, m, photo.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);

    VKeypointORB detector_a, detector_b;
    detector_a.max_features = detector_b.max_features = 1500;
    VKeypointDescriptorORB orb;
    const VImage a = to_vimage(photo);
    const VImage b = to_vimage(warped);
    const auto da = orb.inq_descriptors(a, detector_a.detect(a), &detector_a);
    const auto db = orb.inq_descriptors(b, detector_b.detect(b), &detector_b);
    VKeypointMatcher matcher;
    matcher.set_tolerances(60, 60);
    matcher.match(da, db);
    VImageAlignRigid aligner;
    aligner.m_ransac_inlier_distance = 1.5;
    EXPECT_GT(aligner.compute_ransac(matcher.matched_points_1, matcher.matched_points_2), 0.3);
    // The three points lie far apart, so a small error in the angle, which displaces distant
    // points most, would show up in at least one of them.
    for (const VPoint2D& p : {VPoint2D(100, 80), VPoint2D(450, 80), VPoint2D(270, 300)}) {
        const VPoint2D ours = aligner.inq_transform()->apply(p);
        const VPoint2D expected = truth.apply(p);
        EXPECT_NEAR(ours.x, expected.x, 0.5);
        EXPECT_NEAR(ours.y, expected.y, 0.5);
    }
    EXPECT_GT(aligner.compute_cross_corr(VArray(a), VArray(b)), 0.95);
}
