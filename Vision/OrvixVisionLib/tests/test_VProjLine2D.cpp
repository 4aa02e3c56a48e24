#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VProjLine2D.h"
#include "Vision/OrvixVisionLib/Geometry/VProjPoint2D.h"

#include <Eigen/Dense>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace OrvixVisionLib;

namespace {

void expect_line(const VProjLine2D& l, double a, double b, double c)
{
    EXPECT_DOUBLE_EQ(l.a, a);
    EXPECT_DOUBLE_EQ(l.b, b);
    EXPECT_DOUBLE_EQ(l.c, c);
}

void expect_point(const VProjPoint2D& p, double x, double y, double w)
{
    EXPECT_DOUBLE_EQ(p.x, x);
    EXPECT_DOUBLE_EQ(p.y, y);
    EXPECT_DOUBLE_EQ(p.w, w);
}

} // namespace

TEST(VProjLine2D, ConstructionForms)
{
    expect_line(VProjLine2D(), 0, 0, 0);
    VProjLine2D l(1, 2, 3);
    expect_line(l, 1, 2, 3);
    l.set(-4, 5, -6);
    expect_line(l, -4, 5, -6);

    // Through (0, 0, 1) and (1, 1, 1): (-1, 1, 0), the same from the point side.
    expect_line(VProjLine2D(VProjPoint2D(0, 0, 1), VProjPoint2D(1, 1, 1)), -1, 1, 0);
    expect_line(VProjPoint2D(0, 0, 1).inq_line_through(VProjPoint2D(1, 1, 1)), -1, 1, 0);
    // Not normalised: scaled points give a scaled line.
    expect_line(VProjLine2D(VProjPoint2D(0, 0, 2), VProjPoint2D(2, 2, 2)), -4, 4, 0);

    // Slope 2 through (1, 1): (2, -1, -1), and its slope is 2.
    const VProjLine2D sloped(2.0, VProjPoint2D(1, 1));
    expect_line(sloped, 2, -1, -1);
    EXPECT_DOUBLE_EQ(sloped.inq_slope(), 2.0);

    const VArray a = VProjLine2D(7, 8, 9).to_array();
    ASSERT_EQ(a.inq_no_rows(), 3);
    ASSERT_EQ(a.inq_no_cols(), 1);
    EXPECT_EQ(a(0), 7);
    EXPECT_EQ(a(1), 8);
    EXPECT_EQ(a(2), 9);
}

TEST(VProjLine2D, WorkedIntersectionsDistancesAngles)
{
    struct Meeting {
        VProjLine2D l1, l2;
        double x, y, w;
    };
    const Meeting meetings[] = {
        {{1, 0, -2}, {0, 1, -3}, 2, 3, 1},   // x = 2 and y = 3
        {{1, 0, 0}, {1, 0, -5}, 0, 5, 0},    // parallel: a point at infinity
        {{-1, 1, 0}, {1, 1, -2}, -2, -2, -2} // y = x and x + y = 2 meet at (1, 1), scaled by -2
    };
    for (const Meeting& m : meetings)
        expect_point(m.l1.inq_intersection(m.l2), m.x, m.y, m.w);

    struct Distance {
        VProjLine2D l;
        VProjPoint2D p;
        double d;
    };
    const Distance distances[] = {
        {{-1, 1, 0}, {1, 0, 1}, 1 / std::sqrt(2.0)},
        {{1, 0, -2}, {5, 9, 1}, 3},
        {{1, 0, -2}, {10, 18, 2}, 6}, // w used as stored: |10 - 2 * 2|
        {{0, 2, -6}, {4, 3, 1}, 0},
    };
    for (const Distance& d : distances)
        EXPECT_DOUBLE_EQ(d.l.inq_dist_to_point(d.p), d.d);

    struct Angle {
        VProjLine2D l1, l2;
        double angle;
    };
    const Angle angles[] = {
        {{1, 0, 0}, {0, 1, 0}, std::numbers::pi / 2},
        {{1, 2, 3}, {-1, -2, -3}, 0},
        {{1, 2, 3}, {3, 6, 1}, 0},                    // parallel lines
        {{-1, 1, 0}, {0, 1, 0}, std::numbers::pi / 4}, // y = x against y = 0
        {{1, 1, 0}, {0, 1, 0}, std::numbers::pi / 4},  // acute, not the obtuse 3 pi / 4
    };
    for (const Angle& a : angles)
        // acos near 1 resolves no finer than about 1.5e-8.
        EXPECT_NEAR(a.l1.inq_angle_to(a.l2), a.angle, 2e-8);

    EXPECT_TRUE(std::isinf(VProjLine2D(1, 0, -2).inq_slope())) << "a vertical line";
    EXPECT_TRUE(std::isnan(VProjLine2D(0, 0, 1).inq_angle_to(VProjLine2D(1, 0, 0))));
}

TEST(VProjLine2D, RandomLinesAgainstEigenCrossProducts)
{
    std::mt19937 engine(20261215);
    std::uniform_real_distribution<double> value(-50.0, 50.0);
    for (int k = 0; k < 200; ++k) {
        const Eigen::Vector3d p(value(engine), value(engine), 1.0);
        const Eigen::Vector3d q(value(engine), value(engine), 1.0);
        const Eigen::Vector3d r(value(engine), value(engine), 1.0);
        const Eigen::Vector3d s(value(engine), value(engine), 1.0);

        const VProjLine2D l1(VProjPoint2D(p.x(), p.y()), VProjPoint2D(q.x(), q.y()));
        const VProjLine2D l2(VProjPoint2D(r.x(), r.y()), VProjPoint2D(s.x(), s.y()));
        const Eigen::Vector3d e1 = p.cross(q);
        const Eigen::Vector3d e2 = r.cross(s);
        expect_line(l1, e1.x(), e1.y(), e1.z());

        const VProjPoint2D meet = l1.inq_intersection(l2);
        const Eigen::Vector3d e_meet = e1.cross(e2);
        expect_point(meet, e_meet.x(), e_meet.y(), e_meet.z());
        // The meeting point lies on both lines.
        const double scale = std::fabs(meet.w);
        EXPECT_NEAR(l1.inq_dist_to_point(meet) / scale, 0.0, 1e-9);
        EXPECT_NEAR(l2.inq_dist_to_point(meet) / scale, 0.0, 1e-9);

        // The distance of r from l1 against the Euclidean formula through the
        // foot of the perpendicular.
        const Eigen::Vector2d dir = (q - p).head<2>().normalized();
        const Eigen::Vector2d rel = (r - p).head<2>();
        const double expected = (rel - rel.dot(dir) * dir).norm();
        EXPECT_NEAR(l1.inq_dist_to_point(VProjPoint2D(r.x(), r.y())), expected, 1e-9 * (1 + expected));

        // The angle against the directions' angle, folded into [0, pi/2].
        const Eigen::Vector2d dir2 = (s - r).head<2>().normalized();
        const double between = std::acos(std::min(1.0, std::fabs(dir.dot(dir2))));
        EXPECT_NEAR(l1.inq_angle_to(l2), between, 1e-7);
    }
}
