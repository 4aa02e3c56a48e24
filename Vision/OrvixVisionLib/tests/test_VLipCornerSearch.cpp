// The lip corner search on a synthetic mouth: a dark lip band between two
// arcs that meet at the corners, the lip contours known along the middle
// only.

#include "Vision/OrvixVisionLib/Inference/VLipCornerSearch.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Inference/VChainPathFinder.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace OrvixVisionLib;

namespace {

constexpr double kPi = 3.14159265358979323846;
// The mouth runs from x = 30 to x = 130 at row 60 of the photograph.
constexpr double kLeft = 30.0, kRight = 130.0, kMid = 60.0, kOpen = 12.0;

// Half a sine wave above the middle row; rows grow downwards, so it is subtracted. At x = 80 the
// band reaches from row 48 to row 72, and at x = 30 and x = 130 both arcs meet at row 60.
double upper(double x)
{
    return kMid - kOpen * std::sin(kPi * (x - kLeft) / (kRight - kLeft));
}

double lower(double x)
{
    return kMid + kOpen * std::sin(kPi * (x - kLeft) / (kRight - kLeft));
}

// Draws a lip of grey level 70 on a background of 200, with noise from a fixed seed so that each
// run sees the same picture. The strict comparisons let the band taper off: at column 31 the arcs
// lie at about 60 - 0.38 and 60 + 0.38, so only row 60 is lip there.
VArray mouth_picture()
{
    std::mt19937 rng(8);
    std::normal_distribution<double> g(0.0, 3.0);
    VArray a(120, 160, 3);
    for (int l = 0; l < 3; ++l)
        for (int r = 0; r < 120; ++r)
            for (int c = 0; c < 160; ++c) {
                const bool lip = c > kLeft && c < kRight && r > upper(c) && r < lower(c);
                a(r, c, l) = std::clamp((lip ? 70.0 : 200.0) + g(rng), 0.0, 255.0);
            }
    return a;
}

// The contours known from x = 50 to x = 110, one point per column; in the lip
// frame (the photograph moved by -50 in x) they start at x = 0.
std::vector<VContour> middle_contours()
{
    // The 61 points cover x = 0 to 60 in the lip frame, which leaves each drawn corner 20 columns
    // beyond an end of the contours for the search to find.
    VPoint2DVec top, bottom;
    for (int x = 50; x <= 110; ++x) {
        top.append_point(VPoint2D(x - 50, upper(x)));
        bottom.append_point(VPoint2D(x - 50, lower(x)));
    }
    return {VContour(top, false), VContour(bottom, false)};
}

TEST(VLipCornerSearch, FindsTheDrawnCornersInBothModes)
{
    const VArray picture = mouth_picture();
    const VTransform2DSim lip_frame(0.0, 1.0, -50.0, 0.0);
    const std::vector<VContour> contours = middle_contours();
    VPoint2DVec prior;
    // Both priors use x = -20 because the right one counts the other way from the contours' end at
    // 60: there -20 stands for 60 + 20 = 80. The right-hand case of the next test works this out
    // with numbers.
    prior.append_point(VPoint2D(-20.0, kMid));
    prior.append_point(VPoint2D(-20.0, kMid));

    VLipCornerSearch search;
    const VPoint2DVec corners = search.find_corners(contours, picture, lip_frame, prior);
    ASSERT_EQ(corners.size(), 2);
    ASSERT_TRUE(corners[0].valid);
    ASSERT_TRUE(corners[1].valid);
    // Lip frame: the left corner at 30 - 50 = -20, the right at 130 - 50 = 80.
    EXPECT_NEAR(corners[0].x, kLeft - 50.0, 4.0);
    EXPECT_NEAR(corners[0].y, kMid, 2.0);
    EXPECT_NEAR(corners[1].x, kRight - 50.0, 4.0);
    EXPECT_NEAR(corners[1].y, kMid, 2.0);
    // The search answers in whole columns, so x must equal its own truncation.
    EXPECT_EQ(corners[0].x, std::trunc(corners[0].x));

    // With a tight landmark prior at the drawn corner, the variance mode lands
    // there as well.
    VLipCornerSearch with_prior;
    // Switches from the marginal maximum to the variance mode, which here also gets a zero-mean
    // landmark model with variance 4 on each axis. The tolerances below are wider than for the
    // first mode.
    with_prior.use_marginal_maximum = false;
    const VProbModelMVarGauss tight(column({0.0, 0.0}), VArray::eye_array(2) * 4.0);
    with_prior.set_landmark_models(tight, tight);
    with_prior.set_shape_weight(1.0);
    const VPoint2D left = with_prior.find_corner(contours, picture, lip_frame, prior, true);
    ASSERT_TRUE(left.valid);
    EXPECT_NEAR(left.x, kLeft - 50.0, 6.0);
    EXPECT_NEAR(left.y, kMid, 3.0);
}

TEST(VLipCornerSearch, VarianceModeWithoutCertainColumnsReturnsThePrior)
{
    const VArray picture = mouth_picture();
    const VTransform2DSim lip_frame(0.0, 1.0, -50.0, 0.0);
    VLipCornerSearch search;
    search.use_marginal_maximum = false;
    // A variance cannot be negative, so a limit of -1 rules out each column and leaves only the
    // prior to answer from.
    search.variance_limit = -1.0; // no column is certain
    VPoint2DVec prior;
    prior.append_point(VPoint2D(-7.6, 61.9));
    prior.append_point(VPoint2D(-3.2, 58.4));
    const VPoint2D left = search.find_corner(middle_contours(), picture, lip_frame, prior, true);
    // Truncation happens after the shift by 20: 20 - 7.6 = 12.4 becomes 12, and 12 - 20 = -8.
    // Truncating -7.6 directly would give -7. The row 61.9 simply becomes 61.
    EXPECT_EQ(left.x, -8.0); // trunc(20 - 7.6) - 20
    EXPECT_EQ(left.y, 61.0);
    // The last argument selects the side, and with it the prior point: true takes the first, false
    // the second.
    const VPoint2D right = search.find_corner(middle_contours(), picture, lip_frame, prior, false);
    // half - x1 truncated, then back: 60 + trunc(20 + 3.2) - 20.
    EXPECT_EQ(right.x, 63.0);
    EXPECT_EQ(right.y, 58.0);
}

TEST(VLipCornerSearch, ShortContoursAndPriorsAreRefused)
{
    const VTransform2DSim identity;
    VLipCornerSearch search;
    VPoint2DVec prior;
    prior.append_point(VPoint2D(0, 0));
    prior.append_point(VPoint2D(0, 0));
    VPoint2DVec few;
    for (int x = 0; x < 19; ++x)
        few.append_point(VPoint2D(x, 5));
    // Each refused call must return an invalid point and file one report, hence the count of 2 at
    // the end.
    ReportCapture capture;
    EXPECT_FALSE(search.find_corner({VContour(few, false)}, VArray(40, 40), identity, prior, true).valid);
    // One prior point is refused even when the left corner is asked for, although that side reads
    // only the first.
    VPoint2DVec one;
    one.append_point(VPoint2D(0, 0));
    EXPECT_FALSE(search.find_corner(middle_contours(), VArray(40, 40), identity, one, true).valid);
    EXPECT_EQ(capture.count(), 2);
}

TEST(VLipCornerSearch, PairwiseModelAndCopies)
{
    VLipCornerSearch search;
    VChainPathFinder finder(5, 12);
    search.set_corner_pairwise_costs(finder);
    EXPECT_EQ(finder.inq_chain().inq_max_state_change(), 4);
    // The weights for a step of 0, 1, 2 or 3 states are exp(-1), exp(-1), exp(-2.5) and exp(-7),
    // and z makes them sum to 1. Scaled by -0.14 times the logarithm, the costs come to about
    // 0.112, 0.112, 0.322 and 0.952.
    const double z = 2 * std::exp(-1.0) + std::exp(-2.5) + std::exp(-7.0);
    const double probabilities[4] = {std::exp(-1.0) / z, std::exp(-1.0) / z, std::exp(-2.5) / z, std::exp(-7.0) / z};
    for (int d = 0; d < 4; ++d)
        EXPECT_NEAR(finder.inq_chain().inq_pairwise_cost(0, 1, 5, 5 + d), -0.14 * std::log(probabilities[d]), 1e-12);
    // A jump of 5 states exceeds the largest allowed change of 4 and gets the flat cost 1.4, above
    // that of the steps checked before it.
    EXPECT_NEAR(finder.inq_chain().inq_pairwise_cost(0, 1, 5, 10), 1.4, 1e-12);

    // The landmark models are set before copying so that construction and assignment both run with
    // them present; strip_width is the field that shows the copy arrived.
    VLipCornerSearch other;
    other.set_landmark_models(VProbModelMVarGauss(2, 0), VProbModelMVarGauss(2, 0));
    other.strip_width = 30;
    VLipCornerSearch copy(other);
    EXPECT_EQ(copy.strip_width, 30);
    search = copy;
    EXPECT_EQ(search.strip_width, 30);
}

} // namespace
