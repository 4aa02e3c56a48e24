// The linear transforms: point mapping, fits from point pairs and
// rectangles, inverses, products, the geometric operators and the XML form.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VRandomGenerator.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DEuc.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DProj.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <QTransform>

#include <cmath>
#include <numbers>

using namespace OrvixVisionLib;

namespace {

constexpr double pi = std::numbers::pi;

// Compares coordinates only, so a test that cares about the valid flag has to check it separately.
// The default tolerance suits small hand-worked numbers; tests that go through rectangles or
// frames pass 1e-9.
void expect_near(const VPoint2D& a, const VPoint2D& b, double tolerance = 1e-12)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
}

} // namespace

TEST(VTransform2DLinear, PointMappingByHand)
{
    // At pi/2 the rotation takes (x, y) to (-y, x), so this map is (1 - y, 2 + x) and (2, 3) goes
    // to (-2, 4).
    const VTransform2DEuc euc(pi / 2, 1, 2);
    // The similarity takes angle, scale, then offsets. Scale acts before the offset: (2, 3) turns
    // to (-3, 2), doubles to (-6, 4) and shifts to (-5, 6).
    const VTransform2DSim sim(pi / 2, 2, 1, 2);
    // The first four values are the matrix row by row and the last two the offset: (2, 3) gives
    // 1*2 + 2*3 + 5 = 13 and 3*2 + 4*3 + 6 = 24.
    const VTransform2DAff aff(1, 2, 3, 4, 5, 6);
    // Base pointers send each case through the common interface, so one loop covers the three
    // models. They point at the locals above, which must outlive the table.
    const struct {
        const VTransform2DBase* t;
        VPoint2D in;
        VPoint2D out;
    } cases[] = {
        {&euc, VPoint2D(1, 0), VPoint2D(1, 3)},   {&euc, VPoint2D(2, 3), VPoint2D(-2, 4)},
        {&sim, VPoint2D(1, 0), VPoint2D(1, 4)},   {&sim, VPoint2D(2, 3), VPoint2D(-5, 6)},
        {&aff, VPoint2D(1, 0), VPoint2D(6, 9)},   {&aff, VPoint2D(2, 3), VPoint2D(13, 24)},
    };
    for (const auto& c : cases) {
        const VPoint2D p = c.t->apply(c.in);
        expect_near(p, c.out);
        EXPECT_TRUE(p.valid);
    }
    // Invalid points come back unchanged.
    VPoint2D invalid(7, 8);
    invalid.valid = false;
    // The casts give the braced list a single element type; three different pointer types would
    // not deduce.
    for (const VTransform2DBase* t : {static_cast<const VTransform2DBase*>(&euc), static_cast<const VTransform2DBase*>(&sim),
                                      static_cast<const VTransform2DBase*>(&aff)}) {
        const VPoint2D p = t->apply(invalid);
        EXPECT_EQ(p, invalid);
        EXPECT_FALSE(p.valid);
    }
    EXPECT_EQ(euc.inq_type(), 0);
    EXPECT_EQ(sim.inq_min_no_points(), 2);
    EXPECT_EQ(aff.inq_min_no_points(), 3);
    EXPECT_TRUE(VTransform2DEuc().is_identity());
    EXPECT_TRUE(VTransform2DSim().is_identity());
    EXPECT_TRUE(VTransform2DAff().is_identity());
    EXPECT_FALSE(aff.is_identity());
}

TEST(VTransform2DLinear, FitsFromPointPairs)
{
    // Euclidean from two pairs: angle pi/2, translation (1, 1).
    const VTransform2DEuc euc(VPoint2DVec(VPoint2D(0, 0), VPoint2D(1, 0)), VPoint2DVec(VPoint2D(1, 1), VPoint2D(1, 2)));
    EXPECT_NEAR(euc.angle, pi / 2, 1e-12);
    EXPECT_NEAR(euc.x_offset, 1, 1e-12);
    EXPECT_NEAR(euc.y_offset, 1, 1e-12);

    // Similarity from two pairs: scale 2, angle pi/2, no offset.
    const VTransform2DSim sim(VPoint2D(0, 0), VPoint2D(1, 0), VPoint2D(0, 0), VPoint2D(0, 2));
    // The source segment has length 1 and its image length 2, which fixes the scale. Its direction
    // turns from the x axis to the y axis, which fixes the angle.
    EXPECT_NEAR(sim.scale, 2, 1e-12);
    EXPECT_NEAR(sim.angle, pi / 2, 1e-12);
    EXPECT_NEAR(sim.x_offset, 0, 1e-12);
    EXPECT_NEAR(sim.y_offset, 0, 1e-12);

    // Exact data of each model is recovered from many points.
    const VPoint2DVec source(VPoint2D(0, 0), VPoint2D(4, 1), VPoint2D(2, 5), VPoint2D(-3, 2), VPoint2D(1, -2));
    const VTransform2DEuc euc_truth(0.7, -3, 4);
    // is_equal compares raw angles, so the fit has to return 0.7 itself and not 0.7 plus a full
    // turn. The same holds for -2.5 in the similarity below.
    EXPECT_TRUE(VTransform2DEuc(source, euc_truth * source).is_equal(euc_truth, 1e-12));
    const VTransform2DSim sim_truth(-2.5, 1.7, 6, -1);
    EXPECT_TRUE(VTransform2DSim(source, sim_truth * source).is_equal(sim_truth, 1e-12));
    const VTransform2DAff aff_truth(1.5, -0.2, 0.3, 0.8, 2, 9);
    // The affine fit gets a looser tolerance than the other two, 1e-9 against 1e-12.
    EXPECT_TRUE(VTransform2DAff(source, aff_truth * source).is_equal(aff_truth, 1e-9));

    // Weighted fits: a zero weight takes an outlier out of the sum.
    VPoint2DVec target = sim_truth * source;
    // Replaces the image of (1, -2), the fifth pair, whose weight below is zero. With any positive
    // weight there the fit would move away from sim_truth.
    target[4] = VPoint2D(50, 50);
    // The uneven weights on the first four pairs cannot change the answer, because those pairs fit
    // the model exactly and leave no residual to share out.
    const double w[5] = {1, 2, 1, 3, 0};
    const VArray weights(w, 5);
    EXPECT_TRUE(VTransform2DSim(source, target, weights).is_equal(sim_truth, 1e-9));
    // These targets keep all five exact images, so the weighted Euclidean and affine fits must
    // return the truth whatever the weights favour.
    VPoint2DVec euc_target = euc_truth * source;
    EXPECT_TRUE(VTransform2DEuc(source, euc_target, weights).is_equal(euc_truth, 1e-9));
    VPoint2DVec aff_target = aff_truth * source;
    EXPECT_TRUE(VTransform2DAff(source, aff_target, weights).is_equal(aff_truth, 1e-9));

    // A left-right mirror takes the reflection branch of the Euclidean fit.
    const VPoint2DVec tri(VPoint2D(0, 0), VPoint2D(2, 0), VPoint2D(0, 1));
    const VPoint2DVec mirrored(VPoint2D(0, 0), VPoint2D(-2, 0), VPoint2D(0, 1));
    // The angle is checked as stored. A turn of -2*pi moves points just as 0 does, yet a result of
    // 0 would fail here.
    EXPECT_NEAR(VTransform2DEuc(tri, mirrored).angle, -2 * pi, 1e-12);
}

TEST(VTransform2DLinear, FitFailuresLeaveTheIdentity)
{
    ReportCapture capture;
    // Each object starts away from the identity, so finding the identity after a failed fit proves
    // that compute resets it and does not keep the old parameters.
    VTransform2DAff aff(2, 0, 0, 2, 1, 1);
    EXPECT_FALSE(aff.compute(VPoint2DVec(VPoint2D(0, 0), VPoint2D(1, 0)), VPoint2DVec(VPoint2D(0, 0), VPoint2D(1, 0))));
    EXPECT_EQ(capture.last(), "VTransform2DAff::compute - need at least 3 data points");
    EXPECT_TRUE(aff.is_identity());

    VTransform2DSim sim(0.3, 2, 1, 1);
    EXPECT_FALSE(sim.compute(VPoint2DVec(VPoint2D(0, 0)), VPoint2DVec(VPoint2D(1, 0))));
    EXPECT_EQ(capture.last(), "VTransform2DSim::compute - need at least 2 data points");
    EXPECT_TRUE(sim.is_identity());

    VTransform2DEuc euc(0.3, 1, 1);
    // The casts select the overload that takes VArrayBase. Both arrays match each other in size,
    // so the refusal comes from having 3 rows where 2 are required.
    EXPECT_FALSE(euc.compute(static_cast<const VArrayBase&>(VArray(3, 4)), static_cast<const VArrayBase&>(VArray(3, 4))));
    EXPECT_EQ(capture.last(), "VTransform2DEuc::compute -- the data must be in matching 2 x N arrays\n");
    EXPECT_TRUE(euc.is_identity());

    // Collinear points leave the affine system singular: no fit.
    aff.set_params(2, 0, 0, 2, 1, 1);
    const VPoint2DVec line(VPoint2D(0, 0), VPoint2D(1, 1), VPoint2D(2, 2));
    // About their mean (1, 1) the points give sums xx = xy = yy = 2, so the determinant is 2*2 -
    // 2*2 = 0. Mapping the line onto itself does not help, since many affine maps do that.
    EXPECT_FALSE(aff.compute(line, line));
    EXPECT_TRUE(aff.is_identity());

    // Weighted fits need one weight per point and points that span a scale
    // (similarity) or the plane (affine); coincident points have no scale.
    EXPECT_FALSE(sim.compute(line, line, VArray(std::vector<double>{1, 1})));
    EXPECT_TRUE(sim.is_identity());
    // One weight per point, so the failures below come from the geometry and not from the count
    // check.
    const VArray ones(std::vector<double>{1, 1, 1});
    const struct {
        VTransform2DBase* t;
        VPoint2DVec source;
        const char* message;
    } degenerate[] = {
        {&sim, VPoint2DVec(VPoint2D(1, 1), VPoint2D(1, 1), VPoint2D(1, 1)), "VTransform2DSim::compute -- no weighted pairs to fit\n"},
        {&aff, line, "VTransform2DAff::compute -- the weighted points do not span the plane\n"},
    };
    // Both objects are already the identity from the failures above. The last check therefore
    // shows that a refused weighted fit leaves no half-computed parameters behind.
    for (const auto& d : degenerate) {
        EXPECT_FALSE(d.t->compute(d.source, line, ones));
        EXPECT_EQ(capture.last(), d.message);
        EXPECT_TRUE(d.t->is_identity());
    }
    // Moves sim off the identity again, so that the check after the unweighted failure has
    // something to detect.
    sim.set_params(0.3, 2, 1, 1);
    const VPoint2DVec same(VPoint2D(1, 1), VPoint2D(1, 1), VPoint2D(1, 1));
    EXPECT_FALSE(sim.compute(same, line));
    EXPECT_EQ(capture.last(), "VTransform2DSim::compute -- the source points coincide\n");
    EXPECT_TRUE(sim.is_identity());
}

TEST(VTransform2DLinear, RectangleFitsMapCornersExactly)
{
    // The sides of the two rectangles must keep one ratio, here 16/8 = 8/4 = 2, or no similarity
    // could hit all four corners. The fitted angle is -1.1 - 0.3 = -1.4.
    const VRect from(VPoint2D(10, 20), 8, 4, 0.3);
    const VRect to(VPoint2D(-5, 2), 16, 8, -1.1);
    const VTransform2DSim sim(from, to);
    const VTransform2DAff aff(from, to);
    // A Euclidean map cannot change size, so its target has the same 8 by 4 sides as the source
    // and differs only in centre and angle.
    const VRect same_size(VPoint2D(3, 3), 8, 4, 2.0);
    const VTransform2DEuc euc(from, same_size);
    const VPoint2DVec a = from.inq_corners();
    for (int i = 0; i < 4; ++i) {
        // Corner i must land on corner i. The comparison relies on inq_corners listing the corners
        // in the same order relative to the rectangle's own axes, whatever its angle.
        expect_near(sim * a[i], to.inq_corners()[i], 1e-9);
        expect_near(aff * a[i], to.inq_corners()[i], 1e-9);
        expect_near(euc * a[i], same_size.inq_corners()[i], 1e-9);
    }
    // Through the interface.
    VTransform2DEuc by_base;
    // Calling compute through a base reference must give the same result as the constructor that
    // takes two rectangles.
    VTransform2DBase& base = by_base;
    EXPECT_TRUE(base.compute(from, same_size));
    EXPECT_TRUE(by_base.is_equal(euc, 1e-12));
}

TEST(VTransform2DLinear, InversesAndProducts)
{
    // Euclidean product (pi/2, (1, 0)) after (0, (1, 0)): angle pi/2, (1, 1).
    const VTransform2DEuc e = VTransform2DEuc(pi / 2, 1, 0) * VTransform2DEuc(0, 1, 0);
    // The right factor acts first: the origin shifts to (1, 0), turns to (0, 1), then shifts to
    // (1, 1), which is the offset of the product.
    EXPECT_NEAR(e.angle, pi / 2, 1e-15);
    EXPECT_NEAR(e.x_offset, 1, 1e-15);
    EXPECT_NEAR(e.y_offset, 1, 1e-15);

    const VTransform2DSim s(0.3, 2, 4, -2);
    const VTransform2DSim identity = s.inq_inverse() * s;
    EXPECT_TRUE(identity.is_equal(VTransform2DSim(), 1e-12));
    EXPECT_TRUE((e * e.inq_inverse()).is_equal(VTransform2DEuc(), 1e-12));

    const VTransform2DAff a(2, 0, 0, 0.5, 4, 1);
    const VTransform2DAff inverse = a.invert_new();
    // The inverse offset is minus the inverse matrix times the offset: -0.5*4 = -2 and -2*1 = -2.
    EXPECT_TRUE(inverse.is_equal(VTransform2DAff(0.5, 0, 0, 2, -2, -2), 1e-15));
    {
        ReportCapture capture;
        // The determinant is 1*1 - 1*1 = 0. invert_new returns its result by value, so the failure
        // shows only as an identity plus a report.
        EXPECT_TRUE(VTransform2DAff(1, 1, 1, 1, 3, 3).invert_new().is_identity());
        EXPECT_EQ(capture.last(), "VTransform2DAff::invert_new -- determinant is zero, cannot inver the trannsformation");
    }

    // Mixed products agree with mapping twice.
    const VPoint2D p(1.5, -2.5);
    // The three mixed pairs are each multiplied in both orders, because these maps do not commute.
    // The affine map scales x by 2 and y by 0.5, so its products with a rotation are no longer
    // similarities.
    expect_near((s * e) * p, s * (e * p));
    expect_near((e * s) * p, e * (s * p));
    expect_near((a * s) * p, a * (s * p));
    expect_near((s * a) * p, s * (a * p));
    expect_near((e * a) * p, e * (a * p));
    expect_near((a * e) * p, a * (e * p));

    // Fractions: halfway twice is the whole.
    const VTransform2DAff half = a.inq_fraction(0.5);
    // The matrix of a is diagonal, so squaring the entries of half squares the matrix, and they
    // must be the roots of 2 and 0.5. The offsets are set to zero on both sides and are not part
    // of this check.
    EXPECT_TRUE(VTransform2DAff(half.a11 * half.a11, 0, 0, half.a22 * half.a22, 0, 0)
                    .is_equal(VTransform2DAff(2, 0, 0, 0.5, 0, 0), 1e-9));
    // The Euclidean fraction scales angle and offsets separately: half of (0.4, 2, 6) is (0.2, 1,
    // 3). Applying that twice restores the angle, but the second turn also rotates the first
    // offset.
    EXPECT_TRUE(VTransform2DEuc(0.4, 2, 6).inq_fraction(0.5) == VTransform2DEuc(0.2, 1, 3));

    // Similarity equality normalises angles, is_equal does not.
    EXPECT_TRUE(VTransform2DSim(pi, 1, 0, 0) == VTransform2DSim(-pi, 1, 0, 0));
    EXPECT_FALSE(VTransform2DSim(pi, 1, 0, 0).is_equal(VTransform2DSim(-pi, 1, 0, 0), 1e-9));
    // The comparison is strict: a difference of 0 is not below a tolerance of 0, so even an object
    // compared with itself fails. Callers need a positive tolerance.
    EXPECT_FALSE(e.is_equal(e, 0));
}

TEST(VTransform2DLinear, RotationAboutAPoint)
{
    VTransform2DEuc r;
    r.set_rotation_about(VPoint2D(3, 2), pi / 2);
    // A rotation about c has the offset c - R*c, here (3, 2) - (-2, 3) = (5, -1). Then (4, 2)
    // turns to (-2, 4) and shifts to (3, 3).
    expect_near(r * VPoint2D(3, 2), VPoint2D(3, 2));
    expect_near(r * VPoint2D(4, 2), VPoint2D(3, 3));
    expect_near(r * VPoint2D(3, 0), VPoint2D(5, 2));
    const VTransform2DSim s = VTransform2DSim::rotation_about(VPoint2D(3, 2), pi / 2);
    // The similarity factory must match the Euclidean rotation converted to a similarity, which
    // carries scale 1.
    EXPECT_TRUE(s.is_equal(VTransform2DSim(r), 1e-12));
    expect_near(VTransform2DSim::make_rotation(pi) * VPoint2D(1, 2), VPoint2D(-1, -2));
}

TEST(VTransform2DLinear, FramesAndQuarterTurns)
{
    const VRect upright(200, 100);
    const VTransform2DSim cw = VTransform2DSim::rect_to_frame_90_clockwise(upright);
    // The map is (x, y) to (100 - y, x): the new frame is 100 wide and 200 high. The turn is
    // clockwise as seen with y pointing down.
    expect_near(cw * VPoint2D(0, 0), VPoint2D(100, 0), 1e-9);
    expect_near(cw * VPoint2D(200, 100), VPoint2D(0, 200), 1e-9);
    expect_near(VTransform2DSim::rect_to_frame_180(upright) * VPoint2D(20, 10), VPoint2D(180, 90), 1e-9);
    // The opposite turn is (x, y) to (y, 200 - x), so (20, 10) goes to (10, 180).
    expect_near(VTransform2DSim::rect_to_frame_90_anticlockwise(upright) * VPoint2D(20, 10), VPoint2D(10, 180), 1e-9);

    const VArray image(3, 5); // 3 rows, 5 columns
    VTransform2DSim t;
    t.set_rotation_90_clockwise(image);
    // The image setters use the full sizes, 5 wide and 3 high, and not the last indices 4 and 2.
    // Here x becomes 3 - y.
    expect_near(t * VPoint2D(1, 2), VPoint2D(3 - 2, 1), 1e-9);
    // t is reused, so each setter must replace the whole transform; adding to the previous turn
    // would break the next check.
    t.set_rotation_90_anticlockwise(image);
    expect_near(t * VPoint2D(1, 2), VPoint2D(2, 5 - 1), 1e-9);
    t.set_rotation_180(image);
    expect_near(t * VPoint2D(1, 2), VPoint2D(4, 1), 1e-9);
}

TEST(VTransform2DLinear, GeometricOperators)
{
    const VTransform2DEuc euc(0.5, 1, 2);
    const VTransform2DSim sim(0.5, 3, 1, 2);
    // A point marked invalid passes through apply unchanged, but the ellipse operators map the
    // coordinates of such a centre and return a valid one. The expected centres are therefore
    // built from a valid (4, 5).
    VPoint2D invalid_centre(4, 5);
    invalid_centre.valid = false;
    const struct {
        VEllipse in;
        const char* which;
        VEllipse out;
    } ellipses[] = {
        {VEllipse(VPoint2D(0, 0), 4, 2, 0.1), "euc", VEllipse(VPoint2D(1, 2), 4, 2, 0.6)},
        {VEllipse(VPoint2D(0, 0), 4, 2, 0.1), "sim", VEllipse(VPoint2D(1, 2), 12, 6, 0.6)},
        {VEllipse(invalid_centre, 1, 1, 3.0), "euc", VEllipse(euc * VPoint2D(4, 5), 1, 1, 3.5)},
        {VEllipse(invalid_centre, 1, 1, 3.0), "sim", VEllipse(sim * VPoint2D(4, 5), 3, 3, 3.5)},
    };
    for (const auto& c : ellipses) {
        // The name picks the operator, since the table holds no transform. Both maps add 0.5 to
        // the angle, without wrapping 3.5 back below pi; only the similarity multiplies the axes
        // by 3.
        const VEllipse e = std::string(c.which) == "euc" ? euc * c.in : sim * c.in;
        expect_near(e.centre, c.out.centre);
        EXPECT_TRUE(e.centre.valid);
        EXPECT_DOUBLE_EQ(e.width, c.out.width);
        EXPECT_DOUBLE_EQ(e.height, c.out.height);
        EXPECT_DOUBLE_EQ(e.angle, c.out.angle);
    }

    const VRect r = sim * VRect(VPoint2D(0, 0), 2, 1, 4.0);
    expect_near(r.centre, VPoint2D(1, 2));
    EXPECT_DOUBLE_EQ(r.width, 6);
    EXPECT_DOUBLE_EQ(r.angle, 4.5); // not normalised
    EXPECT_DOUBLE_EQ((euc * VRect(VPoint2D(0, 0), 2, 1, 0)).width, 2);

    // Lines: a point on the line maps onto the mapped line.
    const std::array<double, 3> line = {1, -2, 3}; // x - 2y + 3 = 0 through (1, 2)
    const VTransform2DAff aff(1.5, -0.2, 0.3, 0.8, 2, 9);
    // Only incidence is tested: (1, 2) satisfies 1 - 4 + 3 = 0, and its image must satisfy the
    // mapped equation. The overall scale of the returned coefficients stays open.
    for (const auto& [l, q] : {std::pair{euc.apply_to_line(line), euc * VPoint2D(1, 2)},
                               std::pair{sim.apply_to_line(line), sim * VPoint2D(1, 2)},
                               std::pair{aff.apply_to_line(line), aff * VPoint2D(1, 2)}})
        EXPECT_NEAR(l[0] * q.x + l[1] * q.y + l[2], 0, 1e-12);

    // Affine map of a 2 x N array and of a contour (closed flag kept).
    const double xy[4] = {1, 0, 0, 1};
    // The arrays hold a row of x values, then a row of y values. The points (1, 0) and (0, 1) map
    // to (3.5, 9.3) and (1.8, 9.8), stored as 3.5, 1.8, 9.3, 9.8.
    const double mapped[4] = {3.5, 1.8, 9.3, 9.8};
    EXPECT_TRUE((aff * VArray(2, 2, xy)).is_equal_within(VArray(2, 2, mapped), 1e-12));
    const VContour c = aff * VContour(VPoint2D(1, 0), VPoint2D(0, 1), true);
    EXPECT_TRUE(c.is_closed());
    expect_near(c.inq_point(1), VPoint2D(1.8, 9.8));
}

TEST(VTransform2DLinear, ConversionsFromQtAndArrays)
{
    // Qt applies the last call first: (1.5, -2) is scaled to (3, -1), then rotated, then
    // translated. Rotation with unequal scales makes the off-diagonal terms differ, so a
    // conversion that swapped them would fail.
    const QTransform q = QTransform().translate(3, 4).rotate(30).scale(2, 0.5);
    const VTransform2DAff from_qt(q);
    const QPointF mapped = q.map(QPointF(1.5, -2));
    expect_near(from_qt * VPoint2D(1.5, -2), VPoint2D(mapped.x(), mapped.y()));

    ReportCapture capture;
    // The 0.001 sits in the projective column of the Qt matrix. A constructor cannot return a
    // failure, so it reports and leaves the identity.
    EXPECT_TRUE(VTransform2DAff(QTransform(1, 0, 0.001, 0, 1, 0, 0, 0, 1)).is_identity());
    EXPECT_EQ(capture.last(), "VTransform2DAff::VTransform2DAff -- incoming transformation is not affine\n");

    const double m[6] = {1, 2, 3, 4, 5, 6};
    // The array is the matrix with the offset as its third column, so 3 and 6 move to the end of
    // the parameter list.
    EXPECT_TRUE(VTransform2DAff(VArray(2, 3, m)).is_equal(VTransform2DAff(1, 2, 4, 5, 3, 6), 0.5e-15));
    // The same six values in a 3 by 2 shape are refused: the shape counts, not the number of
    // elements.
    EXPECT_TRUE(VTransform2DAff(VArray(3, 2, m)).is_identity());
    EXPECT_EQ(capture.last(), "VTransform2DAff(VArray) -- array not the correct size\n");

    const VTransform2DAff a(1, 2, 4, 5, 3, 6);
    // The third column is the offset less the given point: (3, 6) - (1, 1) = (2, 5). The 2 by 2
    // part stays as it was.
    EXPECT_EQ(a.inq_affine_matrix(VPoint2D(1, 1)), VArray(2, 3, std::vector<double>{1, 2, 2, 4, 5, 5}.data()));
    EXPECT_EQ(a.inq_translation(), VArray(std::vector<double>{3, 6}));
    EXPECT_TRUE(VTransform2DAff(VTransform2DSim(0.3, 2, 1, 1)).is_equal(
        VTransform2DAff(2 * std::cos(0.3), -2 * std::sin(0.3), 2 * std::sin(0.3), 2 * std::cos(0.3), 1, 1), 1e-15));
}

TEST(VTransform2DLinear, XmlRoundTrip)
{
    VXmlDoc doc;
    const VTransform2DEuc euc(0.25, -1.5, 3);
    const VTransform2DSim sim(0.5, 2, 7, 8);
    const VTransform2DAff aff(1, 2, 3, 4, 5, 6);
    // The second argument does not name the element: the root checked below carries the type name.
    // The node is created for this document and then appended to it.
    doc.append_node(euc.write_params_to_xml(doc, "ignored"));
    VXmlNode root = doc.inq_root();
    EXPECT_EQ(root.inq_name(), "VTransform2DEuc");
    VTransform2DEuc euc_back;
    EXPECT_TRUE(euc_back.read_params_from_xml(root));
    EXPECT_TRUE(euc_back == euc);

    // An XML document has one root, so each transform gets a document of its own.
    VXmlDoc doc_sim;
    doc_sim.append_node(sim.write_params_to_xml(doc_sim, ""));
    VTransform2DSim sim_back;
    EXPECT_TRUE(sim_back.read_params_from_xml(doc_sim.inq_root()));
    EXPECT_TRUE(sim_back == sim);

    VXmlDoc doc_aff;
    doc_aff.append_node(aff.write_params_to_xml(doc_aff, ""));
    VTransform2DAff aff_back;
    EXPECT_TRUE(aff_back.read_params_from_xml(doc_aff.inq_root()));
    EXPECT_TRUE(aff_back.is_equal(aff, 1e-12));

    // Missing attributes leave their parameters alone.
    VTransform2DAff kept(9, 9, 9, 9, 9, 9);
    // The Euclidean element has offsets but no matrix entries, so the read takes -1.5 and 3, keeps
    // the four nines and still returns true. The element name is not enforced either.
    EXPECT_TRUE(kept.read_params_from_xml(doc.inq_root()));
    EXPECT_TRUE(kept.is_equal(VTransform2DAff(9, 9, 9, 9, -1.5, 3), 1e-12));
}

TEST(VTransform2DLinear, RandomSimilaritiesAndPrint)
{
    VRandomGenerator zero_gen(5);
    // With zero ranges the angle is 0, the scale exp(0) = 1 and the shift zero, so the centre (3,
    // 4) drops out.
    EXPECT_TRUE(VTransform2DSim::make_random(0, 0, 0, 0, VPoint2D(3, 4), zero_gen).is_identity());

    VRandomGenerator a(11);
    VRandomGenerator b(11);
    const VTransform2DSim first = VTransform2DSim::make_random(0.5, 0.1, 4, 2, VPoint2D(3, 4), a);
    EXPECT_TRUE(first == VTransform2DSim::make_random(0.5, 0.1, 4, 2, VPoint2D(3, 4), b));
    EXPECT_LE(std::fabs(first.angle), 0.5);
    // The scale is the exponential of a uniform draw from -0.1 to 0.1, so it stays between about
    // 0.905 and 1.105.
    EXPECT_GE(first.scale, std::exp(-0.1));
    EXPECT_LT(first.scale, std::exp(0.1));
    // The draws in order: angle, log-scale, y, x; the rotation is about the centre.
    VRandomGenerator c(11);
    // Replays the draws with the same seed. Changing the order or number of draws in make_random
    // would change its results for every seed and break this part.
    const double r = c.uniform(-0.5, 0.5);
    const double l = c.uniform(-0.1, 0.1);
    const double y = c.uniform(-2, 2);
    const double x = c.uniform(-4, 4);
    const VPoint2D centre_image = first * VPoint2D(3, 4);
    // The rotation leaves its centre in place, so (3, 4) is only scaled about the origin and then
    // shifted by (x, y).
    EXPECT_NEAR(centre_image.x, std::exp(l) * 3 + x, 1e-12);
    EXPECT_NEAR(centre_image.y, std::exp(l) * 4 + y, 1e-12);
    EXPECT_NEAR(first.angle, r, 1e-15);

    ReportCapture capture;
    VTransform2DSim().print("identity");
    const QStringList lines = capture.inq_messages();
    // Stops the test on a wrong count, because the lines are then read by index.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "identity\n");
    EXPECT_EQ(lines[1], "angle = 0.000\n");
    EXPECT_EQ(lines[2], "scale = 1.000\n");
    EXPECT_EQ(lines[4], "y_offset = 0.000\n");
}
