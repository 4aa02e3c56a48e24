#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"

#include "BodyCurveTestSupport.h"

#include "Vision/OrvixVisionLib/Geometry/VCircle.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// A prior over `k` knots: mean m everywhere, covariance exp(-(i - j)^2 / 8)
// between knots of one curve (curves of `per_curve` knots) plus a small
// correlation across curves.
VProbModelMVarGauss smooth_prior(int k, int per_curve, double m)
{
    VArray mean(k, 1);
    VArray covariance(k, k);
    for (int i = 0; i < k; ++i) {
        mean(i) = m;
        for (int j = 0; j < k; ++j) {
            const bool same = i / per_curve == j / per_curve;
            const double d = (i % per_curve) - (j % per_curve);
            covariance(i, j) = (same ? 1.0 : 0.3) * std::exp(-d * d / 8.0) + (i == j ? 0.01 : 0.0);
        }
    }
    return VProbModelMVarGauss(mean, covariance);
}

// The right arm with 6 segments per curve under a smooth prior around 1.
struct Positioned {
    Positioned()
    {
        add_right_arm(set, skeleton, 6);
        set.update_validity();
        positioner().set_gaussian(smooth_prior(28, 7, 1.0));
        positioner().store_original();
        positioner().update_curves();
    }
    BodyCurveSetPositioner& positioner() { return *set.inq_positioner(); }
    BodyCurve* curve(int i) { return set.inq_curve(static_cast<unsigned>(i)); }
    Skeleton skeleton = upright_skeleton();
    BodyCurveSet set {nullptr};
};

// The image point of curve coordinates (t, v) on a curve.
VPoint2D at(const BodyCurve* c, double t, double v)
{
    return c->inq_point_at(VPoint2D(t, v));
}

} // namespace

// Without constraints the curves lie at the prior's mean.
TEST(BodyCurveSetPositioner, UnconstrainedCurvesFollowTheMean)
{
    Positioned p;
    for (int i = 0; i < 4; ++i) {
        const VArray d = p.curve(i)->inq_knot_distances();
        ASSERT_EQ(d.inq_no_elements(), 7);
        for (int k = 0; k < 7; ++k)
            EXPECT_NEAR(d(k), 1.0, 1e-6) << i << " " << k;
        EXPECT_TRUE(p.curve(i)->inq_constrained_points().empty());
    }
    EXPECT_EQ(p.positioner().inq_first_knot(3), 21);
    EXPECT_EQ(p.positioner().inq_curve_mean(2).inq_no_elements(), 7);

    // A mean laid from the curves (at 0.8 here) is read back as the prior.
    for (BodyCurve* c : p.set.inq_curves())
        lay_curve_at(*c, 0.8);
    p.set.update_positioner_mean();
    for (int k = 0; k < 7; ++k)
        EXPECT_NEAR(p.positioner().inq_curve_mean(1)(k), 0.8, 1e-9);
}

// The curve passes through a placed point; distances are clamped to
// [0, max_dist] and parameters within 0.01 below a knot snap onto it.
TEST(BodyCurveSetPositioner, ClampingAndSnapping)
{
    const struct {
        double t;
        double v;
        double knot_parameter;
        double value;
    } cases[] = {{2.5, 1.4, 2.5, 1.4},  {2.995, 1.2, 3.01, 1.2}, {2.98, 1.2, 2.98, 1.2},
                 {4.0, -0.5, 4.01, 0.0}, {1.5, 3.5, 1.5, 2.0},    {6.0, 1.3, 6.0, 1.3}};
    for (const auto& c : cases) {
        Positioned p;
        const VPoint2D point = at(p.curve(1), c.t, c.v);
        EXPECT_TRUE(p.positioner().set_image_point(point, p.curve(1), 1, 2, 0.0));
        const VPoint2DVec constraints = p.positioner().inq_model().inq_constraint_points();
        ASSERT_EQ(constraints.size(), 1) << c.t;
        // Curve 1's knots start at 7; the last knot keeps its constraint on
        // the knot before it with offset 1.
        EXPECT_NEAR(constraints[0].x, 7 + c.knot_parameter, 1e-9) << c.t;
        EXPECT_NEAR(constraints[0].y, c.value, 1e-6) << c.t;
        EXPECT_NEAR(p.curve(1)->inq_distance_at(std::min(c.knot_parameter, 6.0)), c.value, 1e-4) << c.t;
        EXPECT_EQ(p.curve(1)->inq_constrained_points().size(), 1);
    }
    Positioned p;
    ReportCapture reports;
    EXPECT_FALSE(p.positioner().set_image_point(VPoint2D(), p.curve(1), 1, 2, 0.0));
    BodyCurve stranger(nullptr);
    EXPECT_FALSE(p.positioner().set_image_point(VPoint2D(1, 1), &stranger, 1, 2, 0.0));
    EXPECT_EQ(reports.count(), 1);
    EXPECT_FALSE(p.positioner().set_image_point(VPoint2D(1, 1), 9, 1, 2));
}

// A constraint on one curve leaves the set's other constrained curves
// exactly where they were; a curve without placed points may move.
TEST(BodyCurveSetPositioner, OtherConstrainedCurvesStayInPlace)
{
    Positioned p;
    p.positioner().set_image_point(at(p.curve(0), 3.0, 1.5), p.curve(0), 1, 2, 0.0);
    p.positioner().set_image_point(at(p.curve(2), 2.0, 0.6), p.curve(2), 1, 2, 0.0);
    const VArray before0 = p.curve(0)->inq_knot_distances();
    const VArray before2 = p.curve(2)->inq_knot_distances();
    const VArray before3 = p.curve(3)->inq_knot_distances();

    p.positioner().set_image_point(at(p.curve(1), 4.0, 1.8), p.curve(1), 1, 2, 0.0);
    const VArray after0 = p.curve(0)->inq_knot_distances();
    const VArray after2 = p.curve(2)->inq_knot_distances();
    const VArray after3 = p.curve(3)->inq_knot_distances();
    double moved3 = 0.0;
    for (int k = 0; k < 7; ++k) {
        EXPECT_NEAR(after0(k), before0(k), 1e-6) << k;
        EXPECT_NEAR(after2(k), before2(k), 1e-6) << k;
        moved3 = std::max(moved3, std::fabs(after3(k) - before3(k)));
    }
    EXPECT_GT(moved3, 1e-3);
    EXPECT_NEAR(p.curve(1)->inq_distance_at(4.01), 1.8, 1e-4);
    EXPECT_EQ(p.set.inq_no_constrained_points(), 3);

    // Absorbing makes the solved shape the prior and drops the constraints.
    p.positioner().absorb_constraints();
    EXPECT_EQ(p.positioner().inq_no_constraints(), 0);
    EXPECT_NEAR(p.positioner().inq_curve_mean(1)(4), 1.8, 1e-2);
    p.positioner().update_curves();
    EXPECT_NEAR(p.curve(1)->inq_distance_at(4.0), p.positioner().inq_curve_mean(1)(4), 1e-6);
}

TEST(BodyCurveSetPositioner, BumpEdits)
{
    // Weight 0 is the constraint form.
    Positioned a;
    Positioned b;
    a.positioner().set_image_point(at(a.curve(2), 3.0, 1.5), a.curve(2), 1, 2, 0.0);
    b.positioner().set_image_point(at(b.curve(2), 3.0, 1.5), 2, 1, 2);
    for (int k = 0; k < 7; ++k)
        EXPECT_NEAR(a.curve(2)->inq_knot_distances()(k), b.curve(2)->inq_knot_distances()(k), 1e-9);

    // A wide bump shifts the whole curve by nearly d - v; the point's own
    // knot takes d exactly.
    Positioned c;
    EXPECT_TRUE(c.positioner().set_image_point(at(c.curve(2), 3.0, 1.5), c.curve(2), 1, 2, 1000.0));
    EXPECT_EQ(c.positioner().inq_no_constraints(), 0);
    const VArray d = c.curve(2)->inq_knot_distances();
    EXPECT_NEAR(d(3), 1.5, 1e-6);
    for (int k = 0; k < 7; ++k)
        EXPECT_NEAR(d(k), 1.5, 0.01) << k;
    // A narrow one leaves the far knots alone.
    Positioned e;
    e.positioner().set_image_point(at(e.curve(2), 3.0, 1.5), e.curve(2), 1, 2, 0.1);
    EXPECT_NEAR(e.curve(2)->inq_knot_distances()(0), 1.0, 1e-3);
    EXPECT_NEAR(e.curve(2)->inq_knot_distances()(3), 1.5, 1e-6);
}

TEST(BodyCurveSetPositioner, FreezeRevertAndCopies)
{
    Positioned p;
    p.positioner().set_image_point(at(p.curve(0), 3.0, 1.6), p.curve(0), 1, 2, 0.0);
    p.positioner().freeze_curves();
    const VArray covariance = p.positioner().inq_gaussian().inq_full_covariance();
    EXPECT_EQ(covariance(2, 9), 0.0);
    EXPECT_NE(covariance(2, 5), 0.0);
    EXPECT_NEAR(p.positioner().inq_curve_mean(0)(3), 1.6, 1e-2);
    p.positioner().revert_curve_mean(0);
    EXPECT_NEAR(p.positioner().inq_curve_mean(0)(3), 1.0, 1e-12);

    // A copied set carries its own positioner with the same model.
    BodyCurveSet copy(p.set, nullptr);
    EXPECT_EQ(copy.inq_positioner()->inq_owner(), &copy);
    EXPECT_EQ(copy.inq_positioner()->inq_no_constraints(), p.positioner().inq_no_constraints());
    EXPECT_NEAR(copy.inq_positioner()->inq_curve_mean(1)(2), p.positioner().inq_curve_mean(1)(2), 0.0);

    // Constraints of a range, and the first one's parameter.
    EXPECT_TRUE(p.positioner().has_constraint(0, 0, 6));
    EXPECT_NEAR(p.positioner().inq_first_constraint(0, 0, 6), 3.01, 1e-9);
    p.positioner().clear_constraints(0, 2, 4);
    EXPECT_FALSE(p.positioner().has_constraint(0, 0, 6));
    EXPECT_TRUE(p.curve(0)->inq_constrained_points().empty());

    // A refreshed model keeps its prior and loses its constraints.
    p.positioner().set_image_point(at(p.curve(3), 2.0, 1.4), p.curve(3), 1, 2, 0.0);
    p.positioner().refresh_model();
    EXPECT_EQ(p.positioner().inq_no_constraints(), 0);
    EXPECT_EQ(p.positioner().inq_gaussian().inq_no_dims(), 28);
}

// A Gaussian of another dimension is refused once the model has one.
TEST(BodyCurveSetPositioner, PriorDimensions)
{
    Positioned p;
    ReportCapture reports;
    p.positioner().set_gaussian(smooth_prior(10, 5, 2.0));
    EXPECT_GE(reports.count(), 1);
    EXPECT_EQ(p.positioner().inq_gaussian().inq_no_dims(), 28);
    Skeleton s = upright_skeleton();
    BodyCurveSet fresh(nullptr);
    add_right_arm(fresh, s, 6);
    fresh.inq_positioner()->set_gaussian(smooth_prior(10, 5, 2.0));
    EXPECT_FALSE(fresh.inq_positioner()->is_set_up());
}

// The set's side: the prior mean re-taken from the curves inside a brush,
// and a placed shape made the prior.
TEST(BodyCurveSetPositioner, SetRecentresAndAppliesItsPositioner)
{
    Positioned p;
    for (BodyCurve* c : p.set.inq_curves())
        lay_curve_at(*c, 0.7);
    // A brush on the lower arm's left curve (x = 154 along y 250 ... 350).
    p.set.recentre_positioner(VCircle(VPoint2D(157, 300), 5));
    for (int k = 0; k < 7; ++k) {
        EXPECT_NEAR(p.positioner().inq_curve_mean(0)(k), 0.7, 1e-9);
        EXPECT_NEAR(p.positioner().inq_curve_mean(3)(k), 1.0, 1e-12);
    }

    Positioned q;
    q.positioner().set_image_point(at(q.curve(1), 2.5, 1.6), q.curve(1), 1, 2, 0.0);
    const VArray placed = q.curve(1)->inq_knot_distances();
    q.set.apply_positioner();
    EXPECT_EQ(q.positioner().inq_no_constraints(), 0);
    EXPECT_EQ(q.set.inq_no_constrained_points(), 0);
    const VArray after = q.curve(1)->inq_knot_distances();
    for (int k = 0; k < 7; ++k)
        EXPECT_NEAR(after(k), placed(k), 1e-6) << k;

    // Read back with their placed points, the curves give the constraints.
    q.positioner().set_image_point(at(q.curve(2), 4.0, 1.3), q.curve(2), 1, 2, 0.0);
    VXmlDoc doc;
    doc.append_node(q.set.write_to_xml(doc));
    Positioned r;
    EXPECT_TRUE(r.set.read_from_xml(doc.inq_root(), false));
    EXPECT_EQ(r.positioner().inq_no_constraints(), 1);
    EXPECT_TRUE(r.positioner().has_constraint(2, 3, 5));
}

// Repeated drags with other curves constrained keep the model's Gaussian exactly what a
// Gaussian made afresh from its mean and covariance holds (inverse and log-determinant
// bit for bit), including after a newly constrained curve changes the covariance.
TEST(BodyCurveSetPositioner, RepeatedDragsKeepTheGaussianAFreshOneWouldHave)
{
    const auto same_bits = [](const VArray& a, const VArray& b) {
        return a.is_same_size(b) && a.inq_no_elements() == b.inq_no_elements() &&
               std::memcmp(a.inq_data_ptr(), b.inq_data_ptr(), sizeof(double) * size_t(a.inq_no_elements())) == 0;
    };
    const auto expect_fresh = [&](const BodyCurveSetPositioner& positioner, const char* step) {
        const VProbModelMVarGauss& g = positioner.inq_model().inq_gauss();
        const VProbModelMVarGauss fresh(g.inq_mean(), g.inq_covariance());
        EXPECT_TRUE(same_bits(g.inq_inverse_covariance(), fresh.inq_inverse_covariance())) << step;
        const double ours = g.inq_log_det(), theirs = fresh.inq_log_det();
        EXPECT_EQ(std::memcmp(&ours, &theirs, sizeof(double)), 0) << step;
    };
    Positioned p;
    p.positioner().set_image_point(at(p.curve(0), 3.0, 1.5), p.curve(0), 1, 2, 0.0);
    const double drags[][2] = {{4.0, 1.8}, {4.2, 1.7}, {3.9, 1.9}, {4.0, 1.8}};
    for (const auto& d : drags) {
        p.positioner().set_image_point(at(p.curve(1), d[0], d[1]), p.curve(1), 1, 2, 0.0);
        expect_fresh(p.positioner(), "drag");
    }
    // A second constrained curve: the covariance changes and the Gaussian is made anew.
    p.positioner().set_image_point(at(p.curve(2), 2.0, 0.6), p.curve(2), 1, 2, 0.0);
    expect_fresh(p.positioner(), "new curve");
    for (const auto& d : drags) {
        p.positioner().set_image_point(at(p.curve(1), d[0], d[1]), p.curve(1), 1, 2, 0.0);
        expect_fresh(p.positioner(), "drag after");
    }
    EXPECT_NEAR(p.curve(1)->inq_distance_at(4.01), 1.8, 1e-4);
}
