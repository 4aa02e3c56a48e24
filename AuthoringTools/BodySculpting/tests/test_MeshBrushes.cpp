/*
 * Checks the mesh brushes as plain point operations, with no warper or mesh around them. One table
 * of factories builds each brush kind at the same place and radius, and the tests run it through
 * constants, weights and the rule that points on the radius stay put. Warp steps and simple
 * reverts are compared with worked numbers. Rigid reverts are compared with a separately written
 * weighted fit, which takes only the strength from the brush under test. The last test covers the
 * revert's other effect, lowering the proportions stored along body contours.
 */
#include "AuthoringTools/BodySculpting/ImageWarp/MeshBrushes.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/tests/WarpTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DEuc.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <Eigen/Dense>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// 300 x 400 pixels: the diagonal D is 500.
const VRect image(300.0, 400.0);

using Factory = std::function<std::unique_ptr<MeshBrushBase>(double s)>;

// Every brush kind with radius 100 at (150, 200); the drag comes from (140, 200).
struct Kind {
    const char* name;
    // Takes the tool strength s from 0 to 1, which the brush maps to its own strength range.
    Factory make;
};

const VPoint2D centre(150.0, 200.0);
// The drag runs from the anchor to the centre, here (10, 0), so move brushes push points to the
// right.
const VPoint2D anchor(140.0, 200.0);

// The order matters: the kinds stand in the order of their inq_type() values 0 to 5, and the
// constants test pairs them with its rows by index.
std::vector<Kind> all_kinds()
{
    return {
        {"move", [](double s) { return std::make_unique<MeshBrushWarpMove>(100.0, centre, anchor, image, s); }},
        {"contract", [](double s) { return std::make_unique<MeshBrushWarpContract>(100.0, centre, image, s); }},
        {"dilate", [](double s) { return std::make_unique<MeshBrushWarpDilate>(100.0, centre, image, s); }},
        {"revert", [](double s) { return std::make_unique<MeshBrushRevert>(100.0, centre, image, s); }},
        {"rigid revert", [](double s) { return std::make_unique<MeshBrushRigidRevert>(100.0, centre, image, s); }},
        {"rigid move",
         [](double s) { return std::make_unique<MeshBrushWarpMoveRigid>(100.0, centre, anchor, image, s); }},
    };
}

VPoint2DVec points(std::initializer_list<VPoint2D> list)
{
    VPoint2DVec v;
    for (const VPoint2D& p : list)
        v.append_point(p);
    return v;
}

// The revert step of any brush that has one.
VPoint2DVec revert(const MeshBrushBase& brush, const VPoint2DVec& originals, const VPoint2DVec& currents)
{
    // The reference cast throws std::bad_cast for a brush without a revert step, so a wrong kind
    // fails the test instead of being skipped. Types 3, 4 and 5 pass through here.
    return dynamic_cast<const MeshBrushRevert&>(brush).revert_points(originals, currents);
}

} // namespace

TEST(MeshBrushes, ConstantsOfEveryKind)
{
    struct Row {
        int type;
        bool warp_step;
        // Maximum and minimum are the strengths at s = 1 and s = 0; sigma_factor times the radius
        // gives the width of the weight.
        double maximum, minimum, sigma_factor;
        bool difference_of_gaussians;
    };
    const Row rows[] = {
        {0, true, 0.005, 0.0001, 0.5, false},  {1, true, 0.0005, 0.00005, 1.0, true},
        {2, true, 0.0005, 0.00001, 1.0, true}, {3, false, 0.003, 0.0001, 0.5, false},
        {4, false, 0.3, 0.001, 0.5, false},    {5, true, 0.01, 0.0001, 0.5, false},
    };
    const std::vector<Kind> kinds = all_kinds();
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        SCOPED_TRACE(kinds[k].name);
        const Row& r = rows[k];
        for (double s : {0.0, 0.5, 1.0}) {
            std::unique_ptr<MeshBrushBase> b = kinds[k].make(s);
            EXPECT_EQ(b->inq_type(), r.type);
            EXPECT_EQ(b->has_warp_step(), r.warp_step);
            EXPECT_EQ(b->inq_sigma_factor(), r.sigma_factor);
            // s = 0 the minimum, s = 1 the maximum, s = 0.5 a quarter of the way.
            const double expected = s == 0.0 ? r.minimum
                                    : s == 1.0 ? r.maximum
                                               : r.minimum + 0.25 * (r.maximum - r.minimum);
            // The rigid move works at 0.3 whatever s, until set_strength.
            EXPECT_NEAR(b->inq_strength(), r.type == 5 ? 0.3 : expected, 1e-15) << s;
            EXPECT_NEAR(b->inq_step_length(), b->inq_strength() * 500.0, 1e-12);
            // Setting the strength goes through the same curve as the constructor, and for the
            // rigid move it replaces the fixed 0.3.
            b->set_strength(s);
            EXPECT_NEAR(b->inq_strength(), expected, 1e-15) << s;

            // Weight profiles, sigma = factor x radius.
            const double sigma = r.sigma_factor * 100.0;
            for (double d : {0.0, 3.0, 30.0, 70.0}) {
                const double gauss = std::exp(-d * d / (2.0 * sigma * sigma));
                // The narrow Gaussian has a twentieth of the width and cuts a hole at the centre:
                // with sigma 100 it is 5 wide, so the weight is about 0.164 at distance 3 but
                // about 0.956 at distance 30.
                const double narrow = 0.05 * sigma;
                const double w = r.difference_of_gaussians ? gauss - std::exp(-d * d / (2.0 * narrow * narrow))
                                                           : gauss;
                // The offset (0.6 d, -0.8 d) has length d, so the weight is read off the axes at a
                // known distance.
                EXPECT_NEAR(b->inq_weight(centre + VPoint2D(0.6 * d, -0.8 * d)), w, 1e-14) << d;
            }
        }
    }
    // The difference of Gaussians is 0 at the centre and positive inside.
    const MeshBrushWarpContract contract(100.0, centre, image, 1.0);
    EXPECT_EQ(contract.inq_weight(centre), 0.0);
    EXPECT_GT(contract.inq_weight(centre + VPoint2D(1.0, 0.0)), 0.0);
}

// The expected points also pin the limits of a step: a move goes no further than the drag, a
// contract stops at the centre, and a point at the centre of a contract or dilate has no direction
// to go in.
TEST(MeshBrushes, WarpStepWorkedCases)
{
    // Step = weight x strength x D with D = 500 (300 x 400) or 50000.
    const VRect large(30000.0, 40000.0);
    // A separate centre for the small contract and dilate brushes, whose radius is 10. On the
    // large image their step length is 0.0005 * 50000 = 25, longer than the radius, so
    // overshooting would show.
    const VPoint2D c(100.0, 100.0);
    struct Case {
        const char* what;
        std::shared_ptr<MeshBrushWarpBase> brush;
        VPoint2D p, expected;
    };
    // Two values traced: at sigma the move weight is exp(-0.5) = 0.6065, so the step is 0.6065 *
    // 2.5 = 1.5163. The diagonal dilate is 5 from the centre with weight 0.8825, so its step of
    // 0.2206 splits 3 : 4 into 0.1324 and 0.1765.
    const Case cases[] = {
        // Move, radius 100, drag (10, 0), s = 1: step length 2.5.
        {"move at the centre", std::make_shared<MeshBrushWarpMove>(100.0, centre, anchor, image, 1.0), centre,
         VPoint2D(152.5, 200.0)},
        {"move at sigma", std::make_shared<MeshBrushWarpMove>(100.0, centre, anchor, image, 1.0),
         VPoint2D(150.0, 250.0), VPoint2D(151.51632664928158, 250.0)},
        {"move on the radius", std::make_shared<MeshBrushWarpMove>(100.0, centre, anchor, image, 1.0),
         VPoint2D(210.0, 280.0), VPoint2D(210.0, 280.0)},
        {"move at most the drag",
         std::make_shared<MeshBrushWarpMove>(100.0, centre, VPoint2D(149.5, 200.0), image, 1.0), centre,
         VPoint2D(150.5, 200.0)},
        {"move s = 0.5", std::make_shared<MeshBrushWarpMove>(100.0, centre, anchor, image, 0.5), centre,
         VPoint2D(150.6625, 200.0)},
        {"move without drag", std::make_shared<MeshBrushWarpMove>(100.0, centre, centre, image, 1.0),
         VPoint2D(160.0, 200.0), VPoint2D(160.0, 200.0)},
        // Contract and dilate, radius 10, sigma 10, s = 1: step length 0.25.
        {"contract", std::make_shared<MeshBrushWarpContract>(10.0, c, image, 1.0), VPoint2D(105.0, 100.0),
         VPoint2D(104.77937577435385, 100.0)},
        {"contract below", std::make_shared<MeshBrushWarpContract>(10.0, c, image, 1.0), VPoint2D(100.0, 106.0),
         VPoint2D(100.0, 105.79118244714718)},
        {"contract stops at the centre", std::make_shared<MeshBrushWarpContract>(10.0, c, large, 1.0),
         VPoint2D(101.0, 100.0), c},
        {"contract centre", std::make_shared<MeshBrushWarpContract>(10.0, c, large, 1.0), c, c},
        {"dilate", std::make_shared<MeshBrushWarpDilate>(10.0, c, image, 1.0), VPoint2D(105.0, 100.0),
         VPoint2D(105.22062422564615, 100.0)},
        {"dilate diagonal", std::make_shared<MeshBrushWarpDilate>(10.0, c, image, 1.0), VPoint2D(103.0, 104.0),
         VPoint2D(103.13237453538768, 104.17649938051692)},
        {"dilate centre", std::make_shared<MeshBrushWarpDilate>(10.0, c, large, 1.0), c, c},
        {"dilate on the radius", std::make_shared<MeshBrushWarpDilate>(10.0, c, large, 1.0), VPoint2D(94.0, 108.0),
         VPoint2D(94.0, 108.0)},
    };
    for (const Case& k : cases) {
        // Between two untouched points far outside; invalid points never move.
        VPoint2D missing;
        const VPoint2DVec in = points({VPoint2D(-500.0, -500.0), k.p, missing});
        const VPoint2DVec out = k.brush->apply_warp(in);
        ASSERT_EQ(out.size(), 3) << k.what;
        EXPECT_NEAR(out[1].x, k.expected.x, 1e-12) << k.what;
        EXPECT_NEAR(out[1].y, k.expected.y, 1e-12) << k.what;
        // The outside point is compared exactly, since it must come back unaltered and not merely
        // close.
        EXPECT_EQ(out[0], in[0]) << k.what;
        EXPECT_FALSE(out[2].valid) << k.what;
        EXPECT_EQ(out[2], missing) << k.what;
    }
}

// The radius is exclusive: a point at exactly that distance is already outside, for warp steps and
// reverts alike.
TEST(MeshBrushes, NothingMovesOnTheRadius)
{
    // Points exactly 100 from the centre (3-4-5 triangles), far from the
    // originals they came from.
    const VPoint2DVec ring = points({centre + VPoint2D(60.0, 80.0), centre + VPoint2D(-100.0, 0.0),
                                     centre + VPoint2D(0.0, 100.0), centre + VPoint2D(-80.0, -60.0)});
    // The originals are moved away by (9, 9) so that a revert would have somewhere to pull the
    // points if it counted them as inside.
    const VPoint2DVec originals = ring.inq_add(points({VPoint2D(9, 9), VPoint2D(9, 9), VPoint2D(9, 9), VPoint2D(9, 9)}));
    for (const Kind& k : all_kinds()) {
        std::unique_ptr<MeshBrushBase> b = k.make(1.0);
        // The rigid move reports a warp step, but here it is tested through its revert step, so
        // type 5 is kept out of the first branch.
        const VPoint2DVec out = b->has_warp_step() && b->inq_type() != 5
                                    ? dynamic_cast<const MeshBrushWarpBase&>(*b).apply_warp(ring)
                                    : revert(*b, originals, ring);
        EXPECT_FALSE(out != ring) << k.name;
    }
}

TEST(MeshBrushes, RigidMoveCarriesAMoveBrushOnlyForARealDrag)
{
    struct Case {
        VPoint2D anchor;
        bool has_move;
    };
    // The drag must be longer than one pixel: exactly 1.0 gives no move brush, 1.001 does.
    const Case cases[] = {{centre, false}, {centre + VPoint2D(1.0, 0.0), false}, {centre + VPoint2D(0.0, -1.001), true}};
    for (const Case& c : cases) {
        const MeshBrushWarpMoveRigid b(40.0, centre, c.anchor, image, 0.5);
        EXPECT_TRUE(b.has_warp_step());
        EXPECT_EQ(b.inq_strength(), 0.3);
        // This has to be an assertion that stops the test, because the pointer is dereferenced
        // below.
        ASSERT_EQ(b.inq_move_brush() != nullptr, c.has_move);
        if (!c.has_move)
            continue;
        const MeshBrushWarpMove& m = *b.inq_move_brush();
        EXPECT_EQ(m.inq_radius(), 40.0);
        EXPECT_EQ(m.inq_centre(), centre);
        EXPECT_EQ(m.inq_anchor(), c.anchor);
        // The inner brush takes s = 0.5 on the move brush's own curve, giving 0.001325, while the
        // rigid brush around it stays at 0.3.
        EXPECT_NEAR(m.inq_strength(), 0.0001 + 0.25 * (0.005 - 0.0001), 1e-15);
    }
}

TEST(MeshBrushes, RevertStepWorkedCases)
{
    // Radius 100, s = 1: strength 0.003, step length 1.5 at the centre.
    const MeshBrushRevert b(100.0, centre, image, 1.0);
    struct Case {
        const char* what;
        VPoint2D original, current, expected;
    };
    // In the first case the original is 5 pixels away and the step is 1.5, so the point goes 0.3
    // of the way, by (0.9, 1.2). In the last case the weight belongs to the current point at 50
    // pixels; taken at the original, 40 pixels out, the step would be about 1.089.
    const Case cases[] = {
        {"shorter step along the line", centre + VPoint2D(3, 4), centre, VPoint2D(150.9, 201.2)},
        {"longer step lands exactly", centre + VPoint2D(1, 0), centre, centre + VPoint2D(1, 0)},
        {"at the original", centre, centre, centre},
        {"outside the radius", centre, centre + VPoint2D(0, 100), centre + VPoint2D(0, 100)},
        // Weight exp(-0.5) at 50 pixels: step 0.9097959895689501.
        {"weighted by the current", VPoint2D(150, 240), VPoint2D(150, 250), VPoint2D(150, 249.09020401043105)},
    };
    VPoint2DVec o, c;
    for (const Case& k : cases) {
        o.append_point(k.original);
        c.append_point(k.current);
    }
    const VPoint2DVec out = b.revert_points(o, c);
    ASSERT_EQ(out.size(), o.size());
    for (int i = 0; i < out.size(); ++i) {
        EXPECT_NEAR(out[i].x, cases[i].expected.x, 1e-12) << cases[i].what;
        EXPECT_NEAR(out[i].y, cases[i].expected.y, 1e-12) << cases[i].what;
    }
    // The point must land on the original exactly; a result that is only within rounding would
    // keep the point from ever counting as unmoved.
    EXPECT_EQ(out[1], cases[1].original);

    // Repeated steps end exactly on the originals.
    VPoint2DVec again = c;
    for (int n = 0; n < 20; ++n)
        again = b.revert_points(o, again);
    // The first point has 5 pixels to go and needs four steps, since three cover just under 4.5.
    // The other two are home after one step or none, and further steps must not push them off
    // again.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(again[i], o[i]) << i;

    // Lists of different lengths: reported, the currents unchanged.
    ReportCapture capture;
    o.append_point(centre);
    // The originals now number six against five currents. The capture is already in place, so the
    // report of the mismatch can be read back below.
    EXPECT_FALSE(b.revert_points(o, c) != c);
    EXPECT_TRUE(capture.last().startsWith("MeshBrushRevert::revert_points -- ")) << capture.last().toStdString();
}

TEST(MeshBrushes, RigidRevertOfARigidMotionChangesNothing)
{
    // Originals on a ring around the centre, currents rotated by 0.2 rad
    // about (130, 190) and shifted; one point outside the radius.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    VPoint2DVec originals;
    for (int i = 0; i < 30; ++i) {
        const double a = 2.0 * M_PI * u(rng);
        // Originals stay within 60 pixels of the centre. The motion shifts that centre by under 2
        // pixels, so their currents remain well inside the radius of 100.
        const double r = 60.0 * u(rng);
        originals.append_point(centre + VPoint2D(r * std::cos(a), r * std::sin(a)));
    }
    originals.append_point(VPoint2D(20, 20));
    const VTransform2DEuc motion = [] {
        VTransform2DEuc t;
        t.set_rotation_about(VPoint2D(130, 190), 0.2);
        return t;
    }();
    VPoint2DVec currents;
    for (int i = 0; i < originals.size(); ++i)
        currents.append_point(motion.apply(originals[i]) + VPoint2D(4.0, -3.0));
    for (const Kind& k : all_kinds()) {
        std::unique_ptr<MeshBrushBase> b = k.make(1.0);
        // Only the two rigid kinds, types 4 and 5, leave a rigid motion alone; the plain revert
        // would pull the points back to their originals.
        if (b->inq_type() < 4)
            continue;
        SCOPED_TRACE(k.name);
        // The fitted motion takes each selected original onto its current point, so blending the
        // two moves nothing, whatever the weight.
        expect_same_points(revert(*b, originals, currents), currents, 1e-9);
    }
}

namespace {

// The rigid revert written out independently: the border rule, then the
// weighted rotation from the SVD of the weighted cross-covariance (Kabsch),
// then the blend and the border rule again.
VPoint2DVec rigid_revert_oracle(const VPoint2DVec& o, const VPoint2DVec& c, const VPoint2D& at, double radius,
                                double strength, double width, double height)
{
    const double sigma = 0.5 * radius;
    std::vector<int> sel;
    std::vector<Eigen::Vector2d> os, cs;
    std::vector<double> w;
    for (int i = 0; i < c.size(); ++i) {
        const double d = std::hypot(c[i].x - at.x, c[i].y - at.y);
        // Only points strictly inside the radius that have moved take part in the fit. The negated
        // test also drops a point whose distance is not a number.
        if (!(d < radius) || (o[i].x == c[i].x && o[i].y == c[i].y))
            continue;
        Eigen::Vector2d ci(c[i].x, c[i].y);
        double wi = std::exp(-d * d / (2.0 * sigma * sigma));
        const double edge[2] = {width, height};
        const double oi[2] = {o[i].x, o[i].y};
        // A point that began on an image edge may lie on or beyond that edge but not inside it, so
        // the picture still reaches its border. It also gets full weight however far it is from
        // the centre. A corner point is held on both axes.
        for (int a = 0; a < 2; ++a) {
            if (oi[a] == 0.0) {
                ci[a] = std::min(ci[a], 0.0);
                wi = 1.0;
            } else if (oi[a] == edge[a]) {
                ci[a] = std::max(ci[a], edge[a]);
                wi = 1.0;
            }
        }
        sel.push_back(i);
        os.emplace_back(o[i].x, o[i].y);
        cs.push_back(ci);
        w.push_back(wi);
    }
    // Weighted centroids of the originals and of the clamped currents. At least one point must be
    // selected, or the division below is by zero.
    Eigen::Vector2d mo = Eigen::Vector2d::Zero(), mc = Eigen::Vector2d::Zero();
    double sw = 0.0;
    for (std::size_t k = 0; k < sel.size(); ++k) {
        mo += w[k] * os[k];
        mc += w[k] * cs[k];
        sw += w[k];
    }
    mo /= sw;
    mc /= sw;
    Eigen::Matrix2d h = Eigen::Matrix2d::Zero();
    for (std::size_t k = 0; k < sel.size(); ++k)
        h += w[k] * (os[k] - mo) * (cs[k] - mc).transpose();
    Eigen::JacobiSVD<Eigen::Matrix2d> svd(h, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix2d fix = Eigen::Matrix2d::Identity();
    // Without this sign the best orthogonal fit could be a mirror image. Eigen sorts singular
    // values in decreasing order, so the flip falls on the weaker direction.
    fix(1, 1) = (svd.matrixV() * svd.matrixU().transpose()).determinant() < 0 ? -1.0 : 1.0;
    const Eigen::Matrix2d rot = svd.matrixV() * fix * svd.matrixU().transpose();
    // The shift takes the originals' centroid onto the currents' centroid. With a single point the
    // fit therefore returns that point's clamped current for any rotation.
    const Eigen::Vector2d shift = mc - rot * mo;
    // Points that were not selected keep their currents as given, without clamping.
    VPoint2DVec out = c;
    for (std::size_t k = 0; k < sel.size(); ++k) {
        // The strength is used directly as a blend fraction, not multiplied by the image diagonal:
        // an edge point at strength 0.3 goes 30 percent of the way to the fit.
        const double wk = w[k] * strength;
        Eigen::Vector2d p = (1.0 - wk) * cs[k] + wk * (rot * os[k] + shift);
        const double edge[2] = {width, height};
        // The fit knows nothing of the edges and can pull an edge point back inside, so the rule
        // is applied again after the blend.
        for (int a = 0; a < 2; ++a) {
            if (os[k][a] == 0.0)
                p[a] = std::min(p[a], 0.0);
            else if (os[k][a] == edge[a])
                p[a] = std::max(p[a], edge[a]);
        }
        out[sel[k]] = VPoint2D(p.x(), p.y());
    }
    return out;
}

} // namespace

TEST(MeshBrushes, RigidRevertMatchesAnIndependentFit)
{
    // A brush at the left edge of the image: some originals lie on x = 0,
    // the currents are a rotation plus seeded non-rigid noise.
    const VPoint2D at(40.0, 200.0);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    VPoint2DVec o, c;
    for (int i = 0; i < 40; ++i) {
        // The spread of 70 reaches past the left edge, where x is clamped to 0. Together with each
        // seventh point set to 0, this gives at least six originals on the edge.
        VPoint2D p(std::max(0.0, at.x + 70.0 * u(rng)), at.y + 70.0 * u(rng));
        if (i % 7 == 0)
            p.x = 0.0;
        const double a = 0.15;
        const VPoint2D q = at + VPoint2D(std::cos(a) * (p.x - at.x) - std::sin(a) * (p.y - at.y),
                                         std::sin(a) * (p.x - at.x) + std::cos(a) * (p.y - at.y));
        o.append_point(p);
        // The noise of up to 3 pixels per axis makes the motion non-rigid, so the fit leaves a
        // remainder and the revert has something to correct.
        c.append_point(q + VPoint2D(2.0 + 3.0 * u(rng), -1.0 + 3.0 * u(rng)));
    }
    o.append_point(VPoint2D(50, 210));
    c.append_point(VPoint2D(50, 210)); // unmoved: not selected
    for (double s : {0.5, 1.0}) {
        const MeshBrushRigidRevert b(80.0, at, image, s);
        const VPoint2DVec out = b.revert_points(o, c);
        // The oracle takes the brush's own strength, 0.07575 at s = 0.5 and 0.3 at s = 1, so this
        // compares the fit and blend and not the strength curve.
        expect_same_points(out, rigid_revert_oracle(o, c, at, 80.0, b.inq_strength(), 300.0, 400.0), 1e-9);
        int on_edge = 0;
        for (int i = 0; i < o.size(); ++i) {
            // Edge points whose current lies outside the radius are not selected and so need not
            // obey the border rule.
            if (o[i].x == 0.0 && c[i].inq_dist(at) < 80.0) {
                EXPECT_LE(out[i].x, 0.0) << i;
                ++on_edge;
            }
        }
        // Guards against the edge check above passing because no point reached it.
        EXPECT_GE(on_edge, 3);
    }
}

TEST(MeshBrushes, RigidRevertBorderRules)
{
    // One selected point: the fit is its own translation, so the point ends
    // where the border rule put it.
    const double w = 300.0, h = 400.0;
    struct Case {
        VPoint2D original, current, expected;
    };
    // An original at x = 0 whose current is at x = 2 is put back to 0, while one already at -2
    // stays there. The last case touches no edge and keeps its current, not its original.
    const Case cases[] = {
        {VPoint2D(0, 50), VPoint2D(2, 53), VPoint2D(0, 53)},
        {VPoint2D(0, 50), VPoint2D(-2, 53), VPoint2D(-2, 53)},
        {VPoint2D(w, 60), VPoint2D(w - 1.5, 62), VPoint2D(w, 62)},
        {VPoint2D(30, 0), VPoint2D(31, 4), VPoint2D(31, 0)},
        {VPoint2D(30, h), VPoint2D(28, h - 3), VPoint2D(28, h)},
        {VPoint2D(0, 0), VPoint2D(1, 1), VPoint2D(0, 0)},
        {VPoint2D(40, 50), VPoint2D(43, 54), VPoint2D(43, 54)},
    };
    for (const Case& k : cases) {
        // Centred on the current point, so the point is inside the radius with weight 1.
        const MeshBrushRigidRevert b(30.0, k.current, image, 1.0);
        const VPoint2DVec out = b.revert_points(points({k.original}), points({k.current}));
        expect_near(out[0], k.expected, 1e-12, "border");
    }
    // Two points, one on the left edge: it gets full weight, so the blend
    // moves it by the full strength towards the fit, then clamps it again.
    const VPoint2DVec o = points({VPoint2D(0, 100), VPoint2D(20, 100)});
    // The originals are 20 apart, while the currents after clamping, (0, 104) and (24, 101), are
    // about 24.2 apart. No rigid motion fits both, so the blend really moves them.
    const VPoint2DVec c = points({VPoint2D(5, 104), VPoint2D(24, 101)});
    const MeshBrushRigidRevert b(50.0, VPoint2D(10, 100), image, 1.0);
    expect_same_points(b.revert_points(o, c), rigid_revert_oracle(o, c, VPoint2D(10, 100), 50.0, 0.3, w, h), 1e-9);
}

TEST(MeshBrushes, RevertLowersProportionsNearTheCentre)
{
    // Contour 0: eleven points along y = 0; contour 1 far away.
    VContour near(false), far(false), near_markup(false), far_markup(false);
    for (int j = 0; j < 11; ++j) {
        near.append_point(VPoint2D(j, 0));
        near_markup.append_point(VPoint2D(j, 1));
        far.append_point(VPoint2D(j, 300));
        far_markup.append_point(VPoint2D(j, 301));
    }
    BodyContours record;
    // Both contours get the same proportions below, so a change in contour 1 could only come from
    // the brush reaching too far.
    record.set_bulges(VContourVec(near, far), VContourVec(near_markup, far_markup), {}, {});
    VArray start(11, 1);
    for (int j = 0; j < 11; ++j)
        start(j) = j == 6 ? 0.02 : 0.5; // point 6 clamps at 0
    record.set_proportions(0, start);
    record.set_proportions(1, start);

    const MeshBrushRevert b(3.0, VPoint2D(5, 0.5), image, 1.0);
    EXPECT_EQ(b.inq_proportion_step(), 0.05);
    b.revert_warp_proportions(record);
    for (int j = 0; j < 11; ++j) {
        // Nearest point 5; the walk keeps to points within the radius, the
        // arc length from point 5 being |j - 5|.
        double expected = start(j);
        // Points 3 to 7 are within the radius; point 2 is about 3.04 away. Point 5 drops by the
        // full 0.05 to 0.45, point 4 by about 0.0468 to 0.4532, and point 6 would go below zero
        // from 0.02 and is held at 0.
        if (VPoint2D(j, 0).inq_dist(VPoint2D(5, 0.5)) <= 3.0)
            expected = std::clamp(start(j) - 0.05 * std::exp(-0.2 * std::abs(j - 5) / 3.0), 0.0, 1.0);
        EXPECT_NEAR(record.inq_proportions(0)(j), expected, 1e-15) << j;
        EXPECT_EQ(record.inq_proportions(1)(j), start(j)) << j;
    }
    EXPECT_EQ(record.inq_proportions(0)(6), 0.0);
    // The drop is largest at the point nearest the brush and fades along the contour.
    EXPECT_LT(record.inq_proportions(0)(5), record.inq_proportions(0)(4));
}
