#pragma once

// Fitted body models shared by the body-model tests.

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "BodyCurveTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

// A model on the upright skeleton (see BodyCurveTestSupport.h) with its five
// standard curve sets under the neutral prior, the curves laid at their
// mean and visible everywhere.
inline std::unique_ptr<BodySculpting::BodyModel> fitted_model(const BodySculpting::Skeleton& skeleton = upright_skeleton())
{
    auto model = std::make_unique<BodySculpting::BodyModel>(skeleton, nullptr);
    model->rebuild_curve_sets(nullptr);
    model->set_curve_statistics(nullptr);
    model->update_curves(false);
    for (BodySculpting::BodyCurve* c : model->collect_curves())
        c->reset_visibility();
    model->reset_curve_priority_list();
    return model;
}

// Every knot point of every curve, set by set.
inline std::vector<OrvixVisionLib::VPoint2D> knot_points(const BodySculpting::BodyModel& m)
{
    std::vector<OrvixVisionLib::VPoint2D> points;
    for (const BodySculpting::BodyCurve* c : m.collect_curves())
        for (int k = 0; k <= c->inq_no_splines(); ++k)
            points.push_back(c->inq_spline_position(k));
    return points;
}

inline void expect_near_points(const std::vector<OrvixVisionLib::VPoint2D>& a, const std::vector<OrvixVisionLib::VPoint2D>& b, double tolerance)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i].x, b[i].x, tolerance) << i;
        EXPECT_NEAR(a[i].y, b[i].y, tolerance) << i;
    }
}

inline void expect_same_array(const OrvixVisionLib::VArray& a, const OrvixVisionLib::VArray& b, double tolerance)
{
    ASSERT_EQ(a.inq_no_elements(), b.inq_no_elements());
    for (int i = 0; i < a.inq_no_elements(); ++i)
        EXPECT_NEAR(a(i), b(i), tolerance) << i;
}

// A full covariance with distinct entries: a random symmetric positive
// definite matrix, and a mean of distinct values.
inline OrvixVisionLib::VProbModelMVarGauss distinct_prior(int d, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    OrvixVisionLib::VArray a(d, d);
    for (int i = 0; i < d * d; ++i)
        a(i) = u(rng);
    OrvixVisionLib::VArray cov(d, d);
    for (int r = 0; r < d; ++r)
        for (int c = 0; c < d; ++c) {
            double s = r == c ? d : 0.0;
            for (int k = 0; k < d; ++k)
                s += a(r, k) * a(c, k);
            cov(r, c) = s;
        }
    OrvixVisionLib::VArray mean(d, 1);
    for (int i = 0; i < d; ++i)
        mean(i) = 1.0 + 0.01 * i;
    return OrvixVisionLib::VProbModelMVarGauss(mean, cov);
}
