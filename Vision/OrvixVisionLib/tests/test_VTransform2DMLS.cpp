// Moving-least-squares warps: against a naive per-point solution written
// here, exact on maps of their own kind, degenerate local systems, and the
// call protocol (targets, alpha, regions, grids).

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DMLSAff.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DMLSEuc.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DMLSSim.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <tuple>

using namespace OrvixVisionLib;

namespace {

enum class Kind { rigid, similarity, affine };

// The tests drive the three warps through the base interface. Affine takes the default branch, so
// every path returns a warp.
std::unique_ptr<VTransform2DMLSBase> make(Kind kind, double alpha = 1.0)
{
    switch (kind) {
    case Kind::rigid: return std::make_unique<VTransform2DMLSEuc>(alpha);
    case Kind::similarity: return std::make_unique<VTransform2DMLSSim>(alpha);
    default: return std::make_unique<VTransform2DMLSAff>(alpha);
    }
}

// The method as published, one mesh point at a time, in centred coordinates.
VPoint2D naive_mls(Kind kind, const VPoint2D& v, const VPoint2DVec& p, const VPoint2DVec& q, double alpha)
{
    // Needs at least one control point, and p and q must pair up by index; otherwise the division
    // by the weight sum or the reads of q fail.
    const int n = p.size();
    std::vector<double> w(static_cast<std::size_t>(n));
    double sw = 0;
    VPoint2D ps(0, 0), qs(0, 0);
    for (int j = 0; j < n; ++j) {
        const double d2 = (v.x - p[j].x) * (v.x - p[j].x) + (v.y - p[j].y) * (v.y - p[j].y);
        // The weight is the inverse squared distance, capped at 100 before the power. A distance
        // of 2 gives 1/4, or 0.125 at alpha 1.5. The cap applies from distance 0.1 inwards, and
        // the test for zero avoids dividing by it.
        w[j] = std::pow(d2 == 0 ? 100.0 : std::min(1 / d2, 100.0), alpha);
        sw += w[j];
        ps = ps + p[j] * w[j];
        qs = qs + q[j] * w[j];
    }
    ps = ps / sw;
    qs = qs / sw;
    const double dx = v.x - ps.x, dy = v.y - ps.y;
    if (kind == Kind::affine) {
        // f(v) = (v - p*) M^-1 sum w p^T q^ + q*, M = sum w p^T p^ (row vectors).
        double m00 = 0, m01 = 0, m11 = 0, b00 = 0, b01 = 0, b10 = 0, b11 = 0;
        // M is symmetric, so three sums describe it. The cross sums of p and q are not, and need
        // all four.
        for (int j = 0; j < n; ++j) {
            const double px = p[j].x - ps.x, py = p[j].y - ps.y, qx = q[j].x - qs.x, qy = q[j].y - qs.y;
            m00 += w[j] * px * px;
            m01 += w[j] * px * py;
            m11 += w[j] * py * py;
            b00 += w[j] * px * qx;
            b01 += w[j] * px * qy;
            b10 += w[j] * py * qx;
            b11 += w[j] * py * qy;
        }
        // The determinant is zero when the controls lie on one line. There is no fallback here, so
        // this branch is meant for scattered controls.
        const double det = m00 * m11 - m01 * m01;
        const double i00 = m11 / det, i01 = -m01 / det, i11 = m00 / det;
        const double rx = dx * i00 + dy * i01, ry = dx * i01 + dy * i11;
        return VPoint2D(rx * b00 + ry * b10 + qs.x, rx * b01 + ry * b11 + qs.y);
    }
    // Rotation (and scale): sum w [p^; -p^perp] [d; -d perp]^T, applied to q^.
    double fx = 0, fy = 0, mu = 0;
    for (int j = 0; j < n; ++j) {
        const double px = p[j].x - ps.x, py = p[j].y - ps.y, qx = q[j].x - qs.x, qy = q[j].y - qs.y;
        // Read as complex numbers, this adds w * q^ * conj(p^) * d. With controls at (1, 0) and
        // (-1, 0) sent to (0, 1) and (0, -1), unit weights and d = (1, 0), the sums are f = (0, 2)
        // and mu = 2: a quarter turn.
        fx += w[j] * (qx * (px * dx + py * dy) + qy * (py * dx - px * dy));
        fy += w[j] * (qx * (px * dy - py * dx) + qy * (px * dx + py * dy));
        mu += w[j] * (px * px + py * py);
    }
    if (kind == Kind::similarity)
        return VPoint2D(fx / mu + qs.x, fy / mu + qs.y);
    // The rigid form keeps only the direction of f and gives it the length of d, which removes any
    // scale. It needs a nonzero f, so v must not coincide with the weighted centre.
    const double len = std::hypot(fx, fy), dl = std::hypot(dx, dy);
    return VPoint2D(fx / len * dl + qs.x, fy / len * dl + qs.y);
}

VPoint2DVec random_points(std::mt19937& g, int n, double lo, double hi)
{
    std::uniform_real_distribution<double> u(lo, hi);
    VPoint2DVec v;
    for (int i = 0; i < n; ++i) {
        // x is drawn in its own statement because the order in which function arguments are
        // evaluated is unspecified. Two draws inside one call could swap x and y between
        // compilers.
        const double x = u(g);
        v.append_point(VPoint2D(x, u(g)));
    }
    return v;
}

VPoint2DVec mapped(const VPoint2DVec& v, const std::function<VPoint2D(const VPoint2D&)>& f)
{
    VPoint2DVec out;
    for (int i = 0; i < v.size(); ++i)
        out.append_point(f(v[i]));
    return out;
}

void expect_near(const VPoint2DVec& a, const VPoint2DVec& b, double tolerance)
{
    // A fatal assertion leaves only this helper, and the calling test goes on. It comes first
    // because the loop indexes both vectors.
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i].x, b[i].x, tolerance) << i;
        EXPECT_NEAR(a[i].y, b[i].y, tolerance) << i;
    }
}

} // namespace

TEST(VTransform2DMLS, AgreesWithNaivePerPointSolution)
{
    std::mt19937 g(1801);
    for (const Kind kind : {Kind::rigid, Kind::similarity, Kind::affine})
        for (const double alpha : {1.0, 1.5}) {
            // Away from the origin, where the uncentred form would differ.
            const VPoint2DVec controls = random_points(g, 12, 500, 700);
            // A pure shift of the controls, which all three kinds reproduce, so the warped mesh
            // must move by (7, -3) as well.
            const VPoint2DVec targets = controls + VPoint2D(7, -3);
            // Each control moves by up to 15 in x and y, so no single rigid, similar or affine map
            // fits and the local weighting affects the result.
            VPoint2DVec moved = controls;
            const VPoint2DVec jitter = random_points(g, 12, -15, 15);
            for (int j = 0; j < moved.size(); ++j)
                moved[j] = moved[j] + jitter[j];
            const VPoint2DVec mesh = random_points(g, 50, 480, 720);
            auto warp = make(kind, alpha);
            warp->set_control_points(controls);
            warp->set_mesh_points(mesh);
            warp->set_target_points(moved);
            const VPoint2DVec got = warp->inq_warped_points();
            ASSERT_EQ(got.size(), mesh.size());
            for (int i = 0; i < mesh.size(); ++i) {
                const VPoint2D expected = naive_mls(kind, mesh[i], controls, moved, alpha);
                EXPECT_NEAR(got[i].x, expected.x, 1e-8) << int(kind) << " " << i;
                EXPECT_NEAR(got[i].y, expected.y, 1e-8) << int(kind) << " " << i;
            }
            // New targets reuse the stored sums.
            EXPECT_TRUE(warp->inq_preprocessed());
            // The stored sums depend on controls, mesh and alpha but not on targets. The flag must
            // stay set, and the new result must still be right.
            warp->set_target_points(targets);
            EXPECT_TRUE(warp->inq_preprocessed());
            EXPECT_NEAR(warp->inq_warped_points()[3].x, naive_mls(kind, mesh[3], controls, targets, alpha).x, 1e-8);
        }
}

TEST(VTransform2DMLS, ReproducesMapsOfItsOwnKind)
{
    std::mt19937 g(77);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int trial = 0; trial < 5; ++trial) {
        // The ranges keep the maps regular: the angle stays within 3 radians, the scale between
        // 0.5 and 2.5, and the affine determinant at or above 0.6*0.6 - 0.4*0.4 = 0.2.
        const double angle = 3 * u(g);
        const double scale = 1.5 + u(g);
        const VPoint2D t(300 * u(g), 300 * u(g));
        const double a11 = 1 + 0.4 * u(g), a12 = 0.4 * u(g), a21 = 0.4 * u(g), a22 = 1 + 0.4 * u(g);
        const auto rigid = [&](const VPoint2D& p) {
            return VPoint2D(std::cos(angle) * p.x - std::sin(angle) * p.y + t.x,
                            std::sin(angle) * p.x + std::cos(angle) * p.y + t.y);
        };
        // Takes the translation off before scaling and adds it back after, so the scale acts on
        // the rotated point and not on t.
        const auto similarity = [&](const VPoint2D& p) { return (rigid(p) - t) * scale + t; };
        const auto affine = [&](const VPoint2D& p) {
            return VPoint2D(a11 * p.x + a12 * p.y + t.x, a21 * p.x + a22 * p.y + t.y);
        };
        const VPoint2DVec controls = random_points(g, 15, 100, 400);
        const VPoint2DVec mesh = random_points(g, 40, 80, 420);
        // std::function gives the three lambdas, each of its own type, one type to share in the
        // table.
        const struct {
            Kind kind;
            std::function<VPoint2D(const VPoint2D&)> map;
        } cases[] = {{Kind::rigid, rigid}, {Kind::similarity, similarity}, {Kind::affine, affine}};
        for (const auto& c : cases) {
            auto warp = make(c.kind);
            warp->set_control_points(controls);
            warp->set_mesh_points(mesh);
            // Targets equal to the controls must return the mesh itself. The same warp then takes
            // the mapped targets, which also exercises a second set of targets on one preparation.
            warp->set_target_points(controls);
            expect_near(warp->inq_warped_points(), mesh, 1e-8);
            warp->set_target_points(mapped(controls, c.map));
            expect_near(warp->inq_warped_points(), mapped(mesh, c.map), 1e-7);
        }
    }
}

TEST(VTransform2DMLS, DegenerateLocalSystemsTranslate)
{
    const VPoint2DVec mesh(VPoint2D(0, 0), VPoint2D(10, 5), VPoint2D(3, 3), VPoint2D(-4, 7));
    // In every row the targets are the controls moved by (3, -1). With one or coincident controls
    // all centred coordinates are zero, so only the shift between the weighted centres is left.
    const struct {
        const char* name;
        VPoint2DVec controls;
        VPoint2DVec targets;
        bool affine_only;
    } cases[] = {
        {"one control", VPoint2DVec(VPoint2D(2, 2)), VPoint2DVec(VPoint2D(5, 1)), false},
        {"coincident", VPoint2DVec(VPoint2D(2, 2), VPoint2D(2, 2)), VPoint2DVec(VPoint2D(5, 1), VPoint2D(5, 1)), false},
        {"collinear", VPoint2DVec(VPoint2D(1, 1), VPoint2D(2, 2), VPoint2D(4, 4)),
         VPoint2DVec(VPoint2D(4, 0), VPoint2D(5, 1), VPoint2D(7, 3)), true},
    };
    for (const auto& c : cases)
        for (const Kind kind : {Kind::rigid, Kind::similarity, Kind::affine}) {
            // Collinear points still fix a rotation and a scale; only the affine matrix becomes
            // singular.
            if (c.affine_only && kind != Kind::affine)
                continue;
            // Names the row in failure output, since expect_near prints only the point index.
            SCOPED_TRACE(c.name);
            auto warp = make(kind);
            warp->set_control_points(c.controls);
            warp->set_mesh_points(mesh);
            warp->set_target_points(c.targets);
            const VPoint2DVec got = warp->inq_warped_points();
            expect_near(got, mesh + VPoint2D(3, -1), 1e-9);
        }
}

TEST(VTransform2DMLS, Protocol)
{
    VTransform2DMLSAff warp;
    EXPECT_EQ(warp.inq_type(), 5);
    EXPECT_EQ(VTransform2DMLSEuc().inq_type(), 4);
    EXPECT_EQ(VTransform2DMLSSim().inq_type(), 6);
    EXPECT_EQ(VTransform2DMLSSim(2.5).describe(), VString("Method:  Similarity Moving Least Squares\nAlpha = 2.5\n"));
    // With no control points set, apply returns its input.
    EXPECT_EQ(warp.apply(VPoint2D(3, 4)), VPoint2D(3, 4));

    const VPoint2DVec controls(VPoint2D(0, 0), VPoint2D(10, 0), VPoint2D(0, 10), VPoint2D(10, 10));
    warp.set_control_points(controls);
    const VPoint2DVec points(VPoint2D(1, 1), VPoint2D(20, 20), VPoint2D(5, 5));
    // The rectangle limits the warp: (20, 20) lies outside, so only two of the three points join
    // the mesh.
    warp.set_mesh_points(points, VRect(VPoint2D(0, 0), VPoint2D(10, 10)));
    EXPECT_EQ(warp.inq_mesh_points().size(), 2);
    {
        ReportCapture capture;
        // One target for four controls is refused. The request for warped points then reports
        // again and returns the points as given, including the one outside the region.
        warp.set_target_points(VPoint2DVec(VPoint2D(1, 1)));
        EXPECT_EQ(capture.last(), "VTransform2DMLSBase -- points vectors not the same size\n");
        // No warped positions yet: the points stay where they are.
        EXPECT_EQ(warp.inq_warped_points(), points);
        EXPECT_EQ(capture.last(), "VTransform2DMLSAff::transform - input control points and output points do not match");
    }
    warp.set_target_points(controls + VPoint2D(2, 0));
    const VPoint2DVec moved = warp.inq_warped_points();
    // The results go back to their original positions in the list. Points 0 and 2 move by 2 in x,
    // while point 1, outside the region, is returned exactly.
    EXPECT_NEAR(moved[0].x, 3, 1e-9);
    EXPECT_EQ(moved[1], VPoint2D(20, 20));
    EXPECT_NEAR(moved[2].x, 7, 1e-9);
    // Setting the alpha already in use keeps the stored sums. A new value discards them, because
    // the weights are raised to that power.
    warp.set_alpha(1.0);
    EXPECT_TRUE(warp.inq_preprocessed());
    warp.set_alpha(2.0);
    EXPECT_FALSE(warp.inq_preprocessed());

    const VTransform2DMLSAff copy(warp);
    EXPECT_EQ(copy.inq_alpha(), 2.0);

    // The last row and column are included exactly once.
    for (const auto& [w, h, step, count] : {std::tuple{10, 7, 3, 4 * 3}, std::tuple{10, 7, 2, 6 * 4}, std::tuple{7, 7, 3, 3 * 3}}) {
        // Width 10 with step 3 gives 0, 3, 6, 9, where the last index falls on the step. Step 2
        // gives 0, 2, 4, 6, 8 and an added 9, so 6 columns by 4 rows.
        warp.set_mesh_grid_step(w, h, step);
        const VPoint2DVec grid = warp.inq_mesh_points();
        EXPECT_EQ(grid.size(), count) << w << " " << h << " " << step;
        EXPECT_EQ(grid[grid.size() - 1], VPoint2D(w - 1, h - 1));
    }
    warp.set_mesh_grid(11, 21, 3, 5);
    // This form takes the number of points: 3 in x spaced by 10/2 = 5, and 5 in y spaced by 20/4 =
    // 5. y runs fastest, so index 1 is (0, 5) and index 14 the far corner.
    EXPECT_EQ(warp.inq_mesh_points()[1], VPoint2D(0, 5));
    EXPECT_EQ(warp.inq_mesh_points()[14], VPoint2D(10, 20));
}

// The XML form holds what defines a warp (alpha, control and target points)
// in a well-formed element, and reads it back; damaged forms change nothing.
TEST(VTransform2DMLS, XmlFormRoundTripsAndRefusesDamage)
{
    VTransform2DMLSAff warp(1.5);
    const VPoint2DVec controls(VPoint2D(0, 0), VPoint2D(10, 0), VPoint2D(0, 10), VPoint2D(10, 10));
    const VPoint2DVec targets(VPoint2D(1, 0), VPoint2D(11, 1), VPoint2D(0, 12), VPoint2D(10.5, 10));
    warp.set_control_points(controls);
    warp.set_target_points(targets);
    VXmlDoc doc;
    ASSERT_TRUE(doc.append_node(warp.write_params_to_xml(doc, "")));
    EXPECT_EQ(doc.inq_root().inq_name(), VString("MLS_Params"));
    VTransform2DMLSAff back;
    ASSERT_TRUE(back.read_params_from_xml(doc.inq_root()));
    EXPECT_EQ(back.inq_alpha(), 1.5);
    EXPECT_TRUE(back.inq_control_points() == controls);
    EXPECT_TRUE(back.inq_target_points() == targets);
    const VPoint2DVec mesh(VPoint2D(3, 4), VPoint2D(7, 2));
    // The mesh is not part of the stored form, so both warps get the same points here. Exact
    // equality requires that no digits of alpha or the points are lost in the text.
    EXPECT_TRUE(back.warp_points(mesh) == warp.warp_points(mesh));

    ReportCapture capture;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double alpha;
        VPoint2DVec controls, targets;
    };
    const Case cases[] = {
        {"alpha NaN", nan, controls, targets},
        {"point NaN", 1.0, VPoint2DVec(VPoint2D(nan, 0)), VPoint2DVec(VPoint2D(0, 0))},
        {"lengths differ", 1.0, controls, VPoint2DVec(VPoint2D(0, 0))},
    };
    // Each row damages one thing. The last two carry a good alpha of 1.0, so they show that alpha
    // is not taken over before the points have passed.
    for (const Case& c : cases) {
        VXmlDoc bad_doc;
        VXmlNode bad(bad_doc, "MLS_Params");
        bad.add_property("alpha", c.alpha);
        bad.add_property("control_points", c.controls, bad_doc);
        bad.add_property("target_points", c.targets, bad_doc);
        ASSERT_TRUE(bad_doc.append_node(bad));
        // Starts with an alpha that no row uses and no control points, so a partial read would be
        // visible.
        VTransform2DMLSAff kept(2.0);
        EXPECT_FALSE(kept.read_params_from_xml(bad_doc.inq_root())) << c.name;
        EXPECT_EQ(kept.inq_alpha(), 2.0) << c.name;
        EXPECT_EQ(kept.inq_control_points().size(), 0) << c.name;
    }
    VXmlDoc empty_doc;
    ASSERT_TRUE(empty_doc.append_node(VXmlNode(empty_doc, "MLS_Params")));
    // An element without attributes is refused, whereas the linear affine form accepts one that
    // lacks some. The warp keeps the controls from its earlier successful read.
    EXPECT_FALSE(back.read_params_from_xml(empty_doc.inq_root()));
    EXPECT_TRUE(back.inq_control_points() == controls);
}
