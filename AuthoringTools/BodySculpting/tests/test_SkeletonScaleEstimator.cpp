/*
 * Checks the estimate of a person's overall scale and bone proportions from a skeleton seen in an
 * image, where bones may look shorter than they are. The posterior is written out a second time
 * with Boost's densities, and the estimator's cost has to match it at the result. Further tests
 * cover unmeasured bones, the estimate stored in a skeleton, a prior read from a file and exact
 * results for two people. Throughout, a bone's measured length is its proportion times the scale
 * times its foreshortening.
 */
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonScaleEstimator.h"

#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/BodySculpting/Skeleton/StandardSkeleton.h"

#include "SkeletonTestSupport.h"

#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "Vision/OrvixVisionLib/tests/VisionTestSupport.h"

#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/normal.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// A person of plausible proportions, upright, 100-pixel face.
Skeleton upright_person()
{
    // The joints are in the standard order, so the bones of this figure get the indices used in
    // the tests below.
    VPoint2DVec p;
    const double xy[16][2] = {{500, 100},  {500, 200}, {500, 260}, {440, 270}, {420, 400}, {410, 520},
                              {560, 270}, {590, 400}, {600, 520}, {500, 560}, {460, 570}, {455, 780},
                              {450, 990}, {540, 570}, {560, 770}, {565, 985}};
    for (const auto& q : xy)
        p.append_point(VPoint2D(q[0], q[1]));
    return Skeleton::build_from_points(p);
}

// The log posterior written out: the diagonal Gaussian prior of the 9 log
// weights (Boost's normal densities) plus Boost's beta log density of each
// measured bone's share of its full length, capped at 0.999.
double log_posterior(const VArray& p, const VArray& lengths)
{
    // Indexed by kind of bone, not by bone: nine kinds cover the fifteen bones.
    const double means[9] = {-2.4710840265957428, -2.884818437723266,  -2.63933395586446,
                             -2.018965341545349,  -2.1744261553884585, -1.7915721991962053,
                             -2.986958396246552,  -1.7556583411234723, -1.8849613435160224};
    const double deviations[9] = {0.139255976916981,   0.301506534177556,  0.29968443294169944,
                                  0.14394723131919196, 0.1631198055191021, 0.10811767132633021,
                                  0.2233605629697777,  0.13844174328699654, 0.1614469300654343};
    double sum = 0.0;
    for (int k = 0; k < 9; ++k)
        sum += std::log(boost::math::pdf(boost::math::normal_distribution<double>(means[k], deviations[k]), p(k)));
    // Maps each bone to its kind. Bones 0, 1 and 8 stand alone; the others come in pairs that
    // share one weight, such as 4 and 5 with kind 3.
    const int kind[15] = {0, 1, 2, 2, 3, 3, 4, 4, 5, 6, 6, 7, 7, 8, 8};
    // The sum runs over bones, so a paired kind counts twice and the fifteen proportions add up to
    // 1. With equal weights each would be 1 / 15.
    double z = 0.0;
    for (int b = 0; b < 15; ++b)
        z += std::exp(p(kind[b]));
    // The scale is the smallest one at which no measured bone exceeds its full length. Measured
    // lengths of 100 and 40 with proportions 0.1 and 0.05 ask for 1000 and 800, so the scale is
    // 1000 and the ratios are 1 and 0.8. It must be complete before any ratio is taken.
    double scale = 0.0;
    for (int b = 0; b < 15; ++b)
        if (lengths(b) > 0)
            scale = std::max(scale, lengths(b) / (std::exp(p(kind[b])) / z));
    // With a second parameter of 0.5 this density grows without bound towards 1. The bone that
    // sets the scale has a ratio of 1, so without the cap at 0.999 the sum would not be finite.
    const boost::math::beta_distribution<double> ratio(5.0, 0.5);
    for (int b = 0; b < 15; ++b)
        if (lengths(b) > 0)
            sum += std::log(boost::math::pdf(ratio, std::min(lengths(b) / (scale * std::exp(p(kind[b])) / z), 0.999)));
    return sum;
}

} // namespace

TEST(SkeletonScaleEstimator, EstimatesAreRepeatableAndConsistent)
{
    const Skeleton person = upright_person();
    SkeletonScaleEstimator estimator;
    // The cost reads -1 until an estimate has been made.
    EXPECT_EQ(estimator.inq_cost(), -1.0);
    const SkeletonScaleEstimate a = estimator.estimate(person);
    // The cost at the result is minus the posterior written out.
    EXPECT_NEAR(estimator.inq_cost(), -log_posterior(a.parameters, person.inq_edge_lengths()), 1e-9);
    // Better than the prior mean.
    EXPECT_LT(estimator.inq_cost(), -log_posterior(estimator.inq_prior().inq_mean(), person.inq_edge_lengths()));

    // A fresh estimator must give the same bits, hence the exact comparisons below.
    const SkeletonScaleEstimate b = SkeletonScaleEstimator().estimate(person);
    ASSERT_EQ(a.props.inq_no_elements(), 15);
    EXPECT_EQ(a.scale, b.scale);
    for (int k = 0; k < 15; ++k) {
        EXPECT_EQ(a.props(k), b.props(k));
        EXPECT_EQ(a.foreshortening(k), b.foreshortening(k));
    }
    ASSERT_EQ(a.parameters.inq_no_elements(), 9);

    double sum = 0.0;
    double largest = 0.0;
    for (int k = 0; k < 15; ++k) {
        sum += a.props(k);
        EXPECT_GE(a.foreshortening(k), 0.0);
        EXPECT_LE(a.foreshortening(k), 1.0 + 1e-12);
        largest = std::max(largest, a.foreshortening(k));
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
    // At least one bone is seen at full length, the one that sets the scale.
    EXPECT_NEAR(largest, 1.0, 1e-12);
    // Both bones of a kind share one proportion.
    EXPECT_EQ(a.props(4), a.props(5));
    // Bones 4 and 5 are of kind 3, bones 13 and 14 of kind 8.
    EXPECT_EQ(a.props(13), a.props(14));
    EXPECT_GT(a.scale, 0.0);
    // Multiplying the three parts together must give back every measured length.
    for (int k = 0; k < 15; ++k)
        EXPECT_NEAR(a.props(k) * a.scale * a.foreshortening(k), person.inq_edge_lengths()(k), 1e-9);
}

TEST(SkeletonScaleEstimator, UnmeasuredBonesAndNoBones)
{
    Skeleton person = upright_person();
    // This is bone 13. It drops out of the measurements, but its proportion is still defined,
    // because it shares its kind with bone 14.
    person.find_edge("left_lower_leg")->set_valid(false);
    const SkeletonScaleEstimate e = SkeletonScaleEstimator().estimate(person);
    EXPECT_EQ(e.foreshortening(13), 0.0);
    EXPECT_GT(e.scale, 0.0);

    // No measured bone: no estimate (scale 0) and zero foreshortening.
    for (SkeletonEdge* b : person.inq_edges())
        b->set_valid(false);
    const SkeletonScaleEstimate none = SkeletonScaleEstimator().estimate(person);
    EXPECT_EQ(none.scale, 0.0);
    // The arrays must still have their full size, so that callers can index any bone of an empty
    // estimate.
    EXPECT_TRUE(none.is_empty());
    ASSERT_EQ(none.foreshortening.inq_no_elements(), 15);
    for (int k = 0; k < 15; ++k) {
        EXPECT_EQ(none.foreshortening(k), 0.0);
        EXPECT_EQ(none.inq_bone_length(static_cast<unsigned>(k)), 0.0);
    }
}

TEST(SkeletonScaleEstimator, SkeletonRunsItOnlyWhenAsked)
{
    Skeleton person = upright_person();
    // Nothing is stored yet, so the estimator runs even though no new run is asked for.
    const SkeletonScaleEstimate first = person.estimate_scale(false);
    EXPECT_GT(first.scale, 0.0);
    // A planted value that no run would give: it comes back if the stored estimate is used and
    // vanishes if a new one is made.
    person.scale_estimate.scale = 1234.0;
    EXPECT_EQ(person.estimate_scale(false).scale, 1234.0);
    EXPECT_EQ(person.estimate_scale(true).scale, first.scale);

    // One bone's foreshortening only.
    person.scale_estimate.scale = 99.0;
    // Zeroed so that any entry written afterwards stands out. The proportions of the last estimate
    // stay in place.
    person.scale_estimate.foreshortening = VArray(15, 1);
    // The distance from the elbow at (420, 400) falls from 120.4 to 50 pixels.
    person.set_vertex_position("left_wrist", VPoint2D(420, 450));
    // Updates the one entry against the stored scale; the planted 99 and the neighbouring entries
    // must survive.
    person.estimate_edge_scale(6);
    EXPECT_EQ(person.inq_scale_estimate().scale, 99.0);
    EXPECT_GT(person.inq_scale_estimate().foreshortening(6), 0.0);
    EXPECT_EQ(person.inq_scale_estimate().foreshortening(5), 0.0);
}

TEST_F(TemporaryFolderTest, ScaleEstimatorPriorFromAFile)
{
    const VString file = path("prior.bin");
    VArray means(9, 1);
    VArray deviations(9, 1);
    for (int k = 0; k < 9; ++k) {
        means(k) = -2.2;
        deviations(k) = 0.5;
    }
    {
        // The inner block closes the file before the estimator opens it. The means are written
        // first, then the deviations, nine of each.
        VFile out(file, VFile::binary_write);
        ASSERT_TRUE(means.Write(out));
        ASSERT_TRUE(deviations.Write(out));
    }
    const SkeletonScaleEstimator estimator(file);
    EXPECT_EQ(estimator.inq_prior().inq_mean()(4), -2.2);
    // A prior that cannot be read makes the constructor throw instead of leaving an estimator
    // without one.
    EXPECT_THROW(SkeletonScaleEstimator(path("missing.bin")), std::exception);
}

// The cost's kinks end the minimiser's runs on rounding error at the minimum (for these two
// people every run does): the estimate is the one that end gives, and nothing is reported.
TEST(SkeletonScaleEstimator, TheMinimumAtAKinkEndsQuietly)
{
    // The football player of opencv-doc's messi5.jpg, running, on his joints in the
    // photograph; the upright person above.
    const double running[16][2] = {{235, 95},  {238, 118}, {232, 130}, {290, 128}, {318, 152}, {355, 162},
                                   {172, 122}, {125, 110}, {80, 96},   {262, 222}, {292, 228}, {355, 248},
                                   {420, 268}, {238, 232}, {232, 278}, {262, 318}};
    VPoint2DVec joints;
    for (const auto& q : running)
        joints.append_point(VPoint2D(q[0], q[1]));
    // The kinks come from the maximum that sets the scale, where the deciding bone changes, and
    // from the cap on the ratios.
    struct Case
    {
        Skeleton person;
        double scale;
        double parameters[9];
    };
    // The estimates as they were while each such end was reported as a failure.
    const Case cases[] = {
        {Skeleton::build_from_points(joints),
         838.8395347160656,
         {-2.5303540962827062, -2.9714761110090153, -2.0995145680265299, -2.1516419673280738, -2.3494907838476551,
          -1.6302167648154409, -2.7818619570115324, -1.886196127433023, -1.9823610410632146}},
        {upright_person(),
         2233.4038187844221,
         {-2.5079589632553168, -2.9229233893104758, -2.7098846987176182, -2.0909780899203239, -2.2495405199451661,
          -1.4816747764334601, -3.0555716900552357, -1.8380588714401322, -1.814551349227435}},
    };
    // The comparisons below are exact, so a change in the order of the arithmetic or of the
    // minimiser's steps can fail them even if the estimate is as good. The literals carry enough
    // digits to restore each double.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        // Opened anew for each person, so that a report is counted against the right case.
        ReportCapture capture;
        const SkeletonScaleEstimate e = SkeletonScaleEstimator().estimate(c.person);
        EXPECT_EQ(capture.count(), 0) << capture.inq_messages().join(QString()).toStdString();
        EXPECT_EQ(e.scale, c.scale);
        ASSERT_EQ(e.parameters.inq_no_elements(), 9);
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(e.parameters(k), c.parameters[k]) << k;
    }
}
