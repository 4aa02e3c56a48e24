/*
 * Checks the adapters that let an optimiser work on plain variables while the target keeps its own
 * form, such as a positive number, proportions or a rotation. An adapter refers to its target:
 * inq_values packs it, set_values writes unpacked values into it, set_gradient takes partials by
 * the target's values and inq_gradient returns them by the packed variables, with the penalty's
 * share added. check_adapter runs that path for each adapter by reading the target through a
 * flatten function, and WorkedExamples pins single cases with numbers.
 */
#include "Vision/OrvixVisionLib/Camera/VCameraIntrinsic.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Optimisation/VOptNonLinParam.h"
#include "Vision/OrvixVisionLib/Transforms/VRotation3DQuat.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform3DEuc.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform3DRot.h"

#include "VisionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// A cost over the target's values in its own terms, t -> c.t + 0.5 |t|^2,
// with gradient c + t; flatten reads the target's values in the order of the
// gradient the adapter expects.
struct Quadratic
{
    // One coefficient per target value, in the order flatten returns them; a shorter c would be
    // read past its end.
    std::vector<double> c;
    double cost(const std::vector<double>& t) const
    {
        double s = 0.0;
        for (std::size_t i = 0; i < t.size(); ++i)
            s += c[i] * t[i] + 0.5 * t[i] * t[i];
        return s;
    }
    VArray gradient(const std::vector<double>& t) const
    {
        VArray g(static_cast<int>(t.size()), 1);
        for (std::size_t i = 0; i < t.size(); ++i)
            g(static_cast<int>(i)) = c[i] + t[i];
        return g;
    }
};

std::vector<double> elements(const VArray& a)
{
    return std::vector<double>(a.inq_data_ptr(), a.inq_data_ptr() + a.inq_no_elements());
}

// Checks pack-then-unpack restores the target, and the adapter's gradient
// against central differences of cost(unpack(y)) + penalty at the packed y.
void check_adapter(const std::string& name, VOptNonLinParamBase& adapter,
                   const std::function<std::vector<double>()>& flatten, double tolerance = 1e-5)
{
    SCOPED_TRACE(name);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const std::vector<double> before = flatten();
    Quadratic q;
    for (std::size_t i = 0; i < before.size(); ++i)
        q.c.push_back(uniform(random));

    const VArray y0 = adapter.inq_values();
    ASSERT_EQ(y0.inq_no_elements(), adapter.inq_no_values());
    adapter.set_values(y0);
    const std::vector<double> after = flatten();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR(after[i], before[i], 1e-9) << "round trip, value " << i;

    // Holds only for an adapter that has not been given a gradient, so each call of check_adapter
    // needs a new one.
    EXPECT_TRUE(adapter.inq_gradient().is_empty()) << "no stored gradient";

    const double h = 1e-6;
    std::vector<double> fd(static_cast<std::size_t>(y0.inq_no_elements()));
    for (int k = 0; k < y0.inq_no_elements(); ++k) {
        VArray y = y0;
        y(k) += h;
        adapter.set_values(y);
        // The penalty is read after set_values because it depends on the target. For the scalar
        // 0.7 with weight 0.3 it adds 2 * 0.3 * 0.7 = 0.42 to the slope c + 0.7.
        const double f_plus = q.cost(flatten()) + adapter.inq_penalty();
        y(k) -= 2.0 * h;
        adapter.set_values(y);
        const double f_minus = q.cost(flatten()) + adapter.inq_penalty();
        fd[static_cast<std::size_t>(k)] = (f_plus - f_minus) / (2.0 * h);
    }
    // The last difference left the target h below y0 in its last variable, so it is put back
    // before the gradient is taken there.
    adapter.set_values(y0);
    adapter.set_gradient(q.gradient(flatten()));
    const VArray g = adapter.inq_gradient();
    ASSERT_EQ(g.inq_no_elements(), y0.inq_no_elements());
    for (int k = 0; k < g.inq_no_elements(); ++k)
        EXPECT_NEAR(g(k), fd[static_cast<std::size_t>(k)], tolerance) << "variable " << k;
}

// Entries of the 2 x 3 matrix [scale * R | offset] row by row; angle 0 and scale 1 give 1, 0,
// x_offset, 0, 1, y_offset.
std::vector<double> affine_entries(const VTransform2DSim& t)
{
    const double c = std::cos(t.angle), s = std::sin(t.angle);
    return {t.scale * c, -t.scale * s, t.x_offset, t.scale * s, t.scale * c, t.y_offset};
}

} // namespace

TEST(VOptNonLinParam, EveryAdapterRoundTripsAndMatchesCentralDifferences)
{
    double d = 0.7;
    VOptNonLinParamDouble a_double(d, 0.3);
    check_adapter("Double", a_double, [&] { return std::vector<double>{d}; });

    double pos = 2.5;
    VOptNonLinParamDoublePos a_pos(pos);
    check_adapter("DoublePos", a_pos, [&] { return std::vector<double>{pos}; });

    double bounded = 1.2;
    VOptNonLinParamDoubleConstrained a_bounded(bounded, -1.0, 3.0);
    check_adapter("DoubleConstrained", a_bounded, [&] { return std::vector<double>{bounded}; });

    double raw[3] = {0.5, -1.5, 2.0};
    VOptNonLinParamDoublePtr a_raw(raw, 3, 0.2);
    check_adapter("DoublePtr", a_raw, [&] { return std::vector<double>(raw, raw + 3); });

    VArray array = matrix(2, 3, {1, -2, 3, 0.5, 4, -1});
    VOptNonLinParamArray a_array(array, 0.1);
    check_adapter("Array", a_array, [&] { return elements(array); });
    // The packed values carry no shape, so the adapter has to keep the 2 x 3 form when it writes
    // them back.
    EXPECT_EQ(array.inq_no_rows(), 2);
    EXPECT_EQ(array.inq_no_cols(), 3);

    VArray sparse = matrix(3, 1, {0.5, -0.25, 2.0});
    VOptNonLinParamArraySparse a_sparse(sparse, 4.0);
    check_adapter("ArraySparse", a_sparse, [&] { return elements(sparse); });

    // The four proportions sum to 1, so three variables are enough, and a step in one of them
    // moves the other shares too. The gradient goes in with four partials and comes out with
    // three.
    VArray proportions = matrix(4, 1, {0.1, 0.2, 0.3, 0.4});
    VOptNonLinParamProportions a_prop(proportions);
    check_adapter("Proportions", a_prop, [&] { return elements(proportions); });

    // All nine elements enter the cost, so each off-diagonal pair counts twice, and the returned
    // gradient has to combine both partials.
    VArray spd = matrix(3, 3, {4, 1, 0.5, 1, 3, 0.2, 0.5, 0.2, 2});
    VOptNonLinParamPosDef a_spd(spd);
    check_adapter("PosDef", a_spd, [&] { return elements(spd); });

    VCameraIntrinsic camera(1.5, 1.4, 0.3, 0.2, 0.05);
    VOptNonLinParamIntrinsic a_camera(camera);
    check_adapter("Intrinsic", a_camera, [&] {
        return std::vector<double>{camera.focal_x, camera.focal_y, camera.centre_x, camera.centre_y, camera.skew};
    });

    VTransform3DEuc euc(VRotation3DQuat(0.3, -0.2, 0.5).inq_rotation_matrix(), matrix(3, 1, {1, 2, 3}));
    VOptNonLinParam3DEuc a_euc(euc);
    check_adapter("3DEuc", a_euc, [&] {
        // The 3 x 4 [R | t] row by row, as the stored gradient.
        return elements(VArray(euc));
    });

    VTransform3DRot rot(VRotation3DQuat(-0.4, 0.1, 0.7).inq_rotation_matrix());
    VOptNonLinParam3DRot a_rot(rot);
    check_adapter("3DRot", a_rot, [&] { return elements(rot.inq_rotation_matrix()); });

    VTransform2DSim sim(0.4, 1.3, 2.0, -1.0);
    VOptNonLinParam2DSim a_sim_affine(sim);
    check_adapter("2DSim affine gradient", a_sim_affine, [&] { return affine_entries(sim); });
    // A second adapter on the same target, since the first already holds a gradient. The number of
    // partials, six above and four here, tells the adapter whether they belong to the affine
    // entries or to its own values.
    VOptNonLinParam2DSim a_sim(sim);
    check_adapter("2DSim own gradient", a_sim,
                  [&] { return std::vector<double>{sim.angle, sim.scale, sim.x_offset, sim.y_offset}; });

    VPoint2DVec points(VPoint2D(1, 2), VPoint2D(-3, 4), VPoint2D(5, -6));
    VOptNonLinParamPointVec a_points(points);
    // All x come before all y: the points give 1, -3, 5, 2, 4, -6.
    check_adapter("PointVec", a_points, [&] {
        std::vector<double> t;
        for (int i = 0; i < points.size(); ++i)
            t.push_back(points[i].x);
        for (int i = 0; i < points.size(); ++i)
            t.push_back(points[i].y);
        return t;
    });
}

TEST(VOptNonLinParam, WorkedExamples)
{
    // Positive scalar: 4 packs as 2; -3 unpacks as 9; at 9 a gradient g gives 6 g.
    double pos = 4.0;
    VOptNonLinParamDoublePos a_pos(pos);
    EXPECT_DOUBLE_EQ(a_pos.inq_values()(0), 2.0);
    a_pos.set_values(matrix(1, 1, {-3.0}));
    EXPECT_DOUBLE_EQ(pos, 9.0);
    // The factor is 2 * sqrt(9) = 6, from the target's value and not from the -3 set before, so
    // the result is 0.5 * 6 = 3 and not -3.
    a_pos.set_gradient(matrix(1, 1, {0.5}));
    EXPECT_DOUBLE_EQ(a_pos.inq_gradient()(0), 3.0);

    // Bounded in (0, 1): 0.5 packs as 0, any variable unpacks inside, the
    // factor at 0 is 1/4.
    double bounded = 0.5;
    VOptNonLinParamDoubleConstrained a_bounded(bounded, 0.0, 1.0);
    EXPECT_NEAR(a_bounded.inq_values()(0), 0.0, 1e-15);
    a_bounded.set_gradient(matrix(1, 1, {1.0}));
    EXPECT_DOUBLE_EQ(a_bounded.inq_gradient()(0), 0.25);
    // The bounds stay strict even far out: a logistic curve at 30 lies about 9e-14 below 1, which
    // a double still tells apart from 1.
    for (double y : {-30.0, -2.0, 0.0, 5.0, 30.0}) {
        a_bounded.set_values(matrix(1, 1, {y}));
        EXPECT_GT(bounded, 0.0);
        EXPECT_LT(bounded, 1.0);
    }

    // Proportions (0.5, 0.25, 0.25) pack as (ln 0.5, ln 0.5) and come back as a column.
    VArray p = row({0.5, 0.25, 0.25});
    VOptNonLinParamProportions a_prop(p);
    // The variables are logs relative to the first proportion: ln(0.25 / 0.5) = ln 0.5 for both
    // others. On the way back 1 / (1 + 0.5 + 0.5) = 0.5 and 0.5 * 0.5 = 0.25.
    const VArray y = a_prop.inq_values();
    ASSERT_EQ(y.inq_no_elements(), 2);
    EXPECT_DOUBLE_EQ(y(0), std::log(0.5));
    EXPECT_DOUBLE_EQ(y(1), std::log(0.5));
    a_prop.set_values(y);
    ASSERT_EQ(p.inq_no_rows(), 3);
    ASSERT_EQ(p.inq_no_cols(), 1);
    EXPECT_NEAR(p(0), 0.5, 1e-15);
    EXPECT_NEAR(p(1), 0.25, 1e-15);
    EXPECT_NEAR(p(2), 0.25, 1e-15);

    // The 2 x 2 identity packs as (1, 0, 1).
    VArray identity = VArray::eye_array(2);
    VOptNonLinParamPosDef a_spd(identity);
    const VArray l = a_spd.inq_values();
    ASSERT_EQ(l.inq_no_elements(), 3);
    EXPECT_DOUBLE_EQ(l(0), 1.0);
    EXPECT_DOUBLE_EQ(l(1), 0.0);
    EXPECT_DOUBLE_EQ(l(2), 1.0);

    // The identity rotation packs as (1, 0, 0, 0); (2, 0, 0, 0) unpacks as the identity.
    VTransform3DRot rot;
    VOptNonLinParam3DRot a_rot(rot);
    const VArray q = a_rot.inq_values();
    EXPECT_DOUBLE_EQ(q(0), 1.0);
    EXPECT_DOUBLE_EQ(q(1), 0.0);
    EXPECT_DOUBLE_EQ(q(2), 0.0);
    EXPECT_DOUBLE_EQ(q(3), 0.0);
    // The quaternion is scaled to unit length when unpacked: (2, 0, 0, 0) / 2 = (1, 0, 0, 0).
    a_rot.set_values(matrix(4, 1, {2, 0, 0, 0}));
    EXPECT_TRUE(rot.inq_equal(VTransform3DRot(), 1e-15));

    // Similarity at angle 0, scale 1: four values pass unchanged; six affine
    // partials give (-g12 + g21, g11 + g22, g13, g23).
    VTransform2DSim sim;
    VOptNonLinParam2DSim a_sim(sim);
    a_sim.set_gradient(matrix(4, 1, {1, 2, 3, 4}));
    VArray g = a_sim.inq_gradient();
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(g(i), i + 1.0);
    // The six values are g11, g12, g13, g21, g22, g23. At angle 0 and scale 1 the entries 11, 12,
    // 21, 22 change with the angle by (0, -1, 1, 0) and with the scale by (1, 0, 0, 1), hence -2 +
    // 4 = 2 and 1 + 5 = 6.
    a_sim.set_gradient(matrix(6, 1, {1, 2, 3, 4, 5, 6}));
    g = a_sim.inq_gradient();
    EXPECT_DOUBLE_EQ(g(0), -2.0 + 4.0);
    EXPECT_DOUBLE_EQ(g(1), 1.0 + 5.0);
    EXPECT_DOUBLE_EQ(g(2), 3.0);
    EXPECT_DOUBLE_EQ(g(3), 6.0);

    // Without a stored gradient the penalised scalar still gives nothing.
    double d = 3.0;
    VOptNonLinParamDouble a_double(d, 2.0);
    // The penalty 2 * 3^2 = 18 has a slope of 12, yet inq_gradient stays empty as long as
    // set_gradient has not been called.
    EXPECT_TRUE(a_double.inq_gradient().is_empty());
    EXPECT_DOUBLE_EQ(a_double.inq_penalty(), 18.0);
}
