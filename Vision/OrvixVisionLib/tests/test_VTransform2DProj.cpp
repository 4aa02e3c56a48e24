// The projective transform: fits from four and more point pairs (checked
// against OpenCV's perspective transform), identity, inverse, products,
// lines, the XML form and the array copy of the homography.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DEuc.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DProj.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

using namespace OrvixVisionLib;

namespace {

// Each coordinate gets its own check, so the tolerance bounds the error along each axis, not the
// distance. The valid flags are not compared.
void expect_near(const VPoint2D& a, const VPoint2D& b, double tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
}

// H scaled so that h33 is 1.
VArray scaled(const VArray& h)
{
    // Element 8 is h33, the last of the nine in row order. It must not be zero, or the quotient is
    // not finite.
    return h * (1.0 / h.inq_data_ptr()[8]);
}

} // namespace

TEST(VTransform2DProj, FourPairsAgreeWithOpenCV)
{
    const struct {
        VQuad from;
        VQuad to;
    } cases[] = {
        {VQuad(VPoint2D(0, 0), VPoint2D(10, 0), VPoint2D(10, 10), VPoint2D(0, 10)),
         VQuad(VPoint2D(1, 2), VPoint2D(12, 1), VPoint2D(14, 9), VPoint2D(-1, 11))},
        {VQuad(VPoint2D(3, 7), VPoint2D(40, 5), VPoint2D(38, 30), VPoint2D(2, 33)),
         VQuad(VPoint2D(0, 0), VPoint2D(100, 0), VPoint2D(100, 60), VPoint2D(0, 60))},
    };
    for (const auto& c : cases) {
        const VTransform2DProj h(c.from, c.to);
        cv::Point2f src[4];
        cv::Point2f dst[4];
        const VPoint2DVec a = c.from.inq_points();
        const VPoint2DVec b = c.to.inq_points();
        for (int i = 0; i < 4; ++i) {
            // The corners are small whole numbers, which a float holds exactly, so the cast loses
            // nothing and the 1e-9 comparison below stays fair.
            src[i] = cv::Point2f(static_cast<float>(a[i].x), static_cast<float>(a[i].y));
            dst[i] = cv::Point2f(static_cast<float>(b[i].x), static_cast<float>(b[i].y));
            expect_near(h * a[i], b[i], 1e-9);
        }
        // OpenCV returns its matrix with h33 = 1, and a homography is fixed only up to a factor,
        // so ours is scaled before the elements are compared. Index i runs along the rows: 5 is
        // row 1, column 2.
        const cv::Mat expected = cv::getPerspectiveTransform(src, dst);
        const VArray ours = scaled(h.inq_matrix());
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(ours.inq_data_ptr()[i], expected.at<double>(i / 3, i % 3), 1e-9) << i;
    }
}

TEST(VTransform2DProj, ManyConsistentPairsGiveAProportionalMatrix)
{
    // h33 is already 1 here, so at the end the fitted matrix alone needs scaling. Five pairs give
    // ten equations for eight unknowns; they agree because the targets come from this same matrix.
    const VTransform2DProj truth(1.1, 0.2, -3, -0.05, 0.95, 2, 0.001, -0.002, 1);
    const VPoint2DVec source(VPoint2D(0, 0), VPoint2D(50, 3), VPoint2D(48, 40), VPoint2D(2, 45), VPoint2D(25, 20));
    VPoint2DVec target;
    for (int i = 0; i < source.size(); ++i)
        target.append_point(truth * source[i]);
    const VTransform2DProj fitted(source, target);
    EXPECT_TRUE(scaled(fitted.inq_matrix()).is_equal_within(truth.inq_matrix(), 1e-9));
}

TEST(VTransform2DProj, FailuresLeaveTheIdentity)
{
    ReportCapture capture;
    // Starts away from the identity, so that finding the identity after the failed fit proves a
    // reset.
    VTransform2DProj h(2, 0, 0, 0, 2, 0, 0, 0.5, 1);
    EXPECT_FALSE(h.compute(static_cast<const VArrayBase&>(VArray(2, 3)), static_cast<const VArrayBase&>(VArray(2, 3))));
    EXPECT_EQ(capture.last(), "VTransform2DProj::compute - need at least 4 data points");
    EXPECT_EQ(h.inq_matrix(), VArray::eye_array(3));

    // Changes the matrix again, or the next identity check could pass on what the first failure
    // left behind.
    h.set_matrix(VArray(3, 3) + 1.0);
    EXPECT_FALSE(h.compute(static_cast<const VArrayBase&>(VArray(2, 4)), static_cast<const VArrayBase&>(VArray(2, 5))));
    EXPECT_EQ(capture.last(), "VTransform2DProb::compute -- the data must be in matching 2 x N arrays\n");
    EXPECT_EQ(h.inq_matrix(), VArray::eye_array(3));

    EXPECT_FALSE(h.compute_from_unit_square(VArray(2, 3)));
    EXPECT_EQ(capture.last(), "VTransform2DProj::compute_from_unit_square -- input array not correct size");

    // A source quad squashed onto a line has no homography.
    const VQuad flat(VPoint2D(0, 0), VPoint2D(1, 0), VPoint2D(2, 0), VPoint2D(3, 0));
    // A constructor has no result to return, so the failure shows in the report and in the
    // identity matrix.
    const VTransform2DProj from_flat(flat, VQuad());
    EXPECT_EQ(capture.last(), "VTransform2DProj::compute - the points are degenerate\n");
    EXPECT_EQ(from_flat.inq_matrix(), VArray::eye_array(3));
}

TEST(VTransform2DProj, IdentityInverseAndProducts)
{
    EXPECT_TRUE(VTransform2DProj().is_identity());
    // The identity is judged up to a factor, so twice the unit matrix passes; the all-zero matrix
    // passes too. An offset of 1e-12 already fails.
    EXPECT_TRUE(VTransform2DProj(2, 0, 0, 0, 2, 0, 0, 0, 2).is_identity());
    EXPECT_TRUE(VTransform2DProj(0, 0, 0, 0, 0, 0, 0, 0, 0).is_identity());
    EXPECT_FALSE(VTransform2DProj(1, 0, 1e-12, 0, 1, 0, 0, 0, 1).is_identity());
    EXPECT_EQ(VTransform2DProj().inq_type(), 3);
    EXPECT_EQ(VTransform2DProj().inq_min_no_points(), 4);

    const VTransform2DProj h(1.1, 0.2, -3, -0.05, 0.95, 2, 0.001, -0.002, 1);
    const VArray round = scaled(h.compose(h.inq_inverse()).inq_matrix());
    EXPECT_TRUE(round.is_equal_within(VArray::eye_array(3), 1e-12));

    // Products with the linear transforms: the right-hand one acts first.
    const VTransform2DSim sim(0.3, 2, 1, -1);
    const VTransform2DAff aff(1.5, -0.2, 0.3, 0.8, 2, 9);
    const VTransform2DEuc euc(-0.7, 3, 4);
    const VPoint2D p(3, -2);
    expect_near(h.compose(sim) * p, h * (sim * p), 1e-9);
    expect_near(h.compose(aff) * p, h * (aff * p), 1e-9);
    expect_near((sim * h) * p, sim * (h * p), 1e-9);
    expect_near((aff * h) * p, aff * (h * p), 1e-9);
    expect_near((euc * h) * p, euc * (h * p), 1e-9);
    expect_near(VTransform2DProj(aff) * p, aff * p, 1e-12);

    // Rectangles corner to corner.
    const VRect from(VPoint2D(5, 5), 4, 2, 0.2);
    const VRect to(VPoint2D(0, 0), 10, 10, 0);
    const VTransform2DProj r(from, to);
    for (int i = 0; i < 4; ++i)
        expect_near(r * from.inq_corners()[i], to.inq_corners()[i], 1e-9);

    // Unit square both ways.
    const double corners[8] = {1, 1, 5, 6, 2, 7, 3, 8}; // columns (1,2), (1,7), (5,3), (6,8)
    VTransform2DProj unit;
    // The eight values fill the array row by row: four x, then four y. The columns stand for (0,
    // 0), (0, 1), (1, 0) and (1, 1), which is not a walk round the outline.
    ASSERT_TRUE(unit.compute_from_unit_square(VArray(2, 4, corners)));
    expect_near(unit * VPoint2D(0, 1), VPoint2D(1, 7), 1e-12);
    expect_near(unit * VPoint2D(1, 1), VPoint2D(6, 8), 1e-12);
    // The same object is fitted again, now in the other direction, so the third column (5, 3) goes
    // back to (1, 0).
    ASSERT_TRUE(unit.compute_to_unit_square(VArray(2, 4, corners)));
    expect_near(unit * VPoint2D(5, 3), VPoint2D(1, 0), 1e-12);

    // Lines: a point on the line maps onto the mapped line.
    const std::array<double, 3> l = h.apply_to_line({1, -2, 3});
    // (1, 2) lies on the line, since 1 - 4 + 3 = 0. The mapped line may carry any factor, so the
    // test asks just for a zero sum.
    const VPoint2D q = h * VPoint2D(1, 2);
    EXPECT_NEAR(l[0] * q.x + l[1] * q.y + l[2], 0, 1e-12);

    // Invalid points pass unchanged.
    VPoint2D invalid(4, 4);
    // Were it valid, (4, 4) would go to about (2.21, 5.62), so equality with the input shows that
    // the matrix was not applied.
    invalid.valid = false;
    EXPECT_FALSE((h * invalid).valid);
    EXPECT_EQ(h * invalid, invalid);
}

TEST(VTransform2DProj, XmlArrayAndNormalising)
{
    const VTransform2DProj h(1.1, 0.2, -3, -0.05, 0.95, 2, 0.001, -0.002, 1);
    VXmlDoc doc;
    doc.append_node(h.write_params_to_xml(doc, ""));
    EXPECT_EQ(doc.inq_root().inq_name(), "VTransform2DProj");
    VTransform2DProj back;
    EXPECT_TRUE(back.read_params_from_xml(doc.inq_root()));
    EXPECT_TRUE(back.is_equal(h, 1e-6)); // "%f" keeps six decimals

    const VArray copy(h);
    EXPECT_EQ(copy, h.inq_matrix());
    EXPECT_EQ(copy.inq_no_rows(), 3);

    VTransform2DProj n = h;
    // Normalising multiplies the nine elements by one factor so that their squares sum to 1. The
    // factor cancels in the divide by w, so points must map as they do through h.
    n.normalise();
    double sum = 0;
    for (int i = 0; i < 9; ++i)
        sum += n.inq_matrix().inq_data_ptr()[i] * n.inq_matrix().inq_data_ptr()[i];
    EXPECT_NEAR(sum, 1, 1e-15);
    expect_near(n * VPoint2D(7, 3), h * VPoint2D(7, 3), 1e-12);

    // A matrix of the wrong size is not taken over; the transform is the identity.
    EXPECT_TRUE(VTransform2DProj(VArray(2, 3)).is_identity());
}
