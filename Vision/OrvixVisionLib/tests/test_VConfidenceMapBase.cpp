/*
 * Exercises the estimate queries, the spreading step and the region calculation of a confidence
 * map base class through a small derived map whose confidence follows a known formula. The derived
 * map fills the inherited estimate list and a plain copy of the same numbers together, so expected
 * values can be worked out apart from the base. Its overrides record the arguments that the base
 * passes to them, and the tests read those records afterwards. Index errors and empty maps are
 * checked by both the returned fallback and the captured report.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Probability/VConfidenceMapBase.h"

#include "ReportCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace OrvixVisionLib;

namespace {

struct Estimate
{
    double x, y, variance;
};

// A map defined in the test: its confidence is the sum of isotropic Gaussian
// densities at its estimates, evaluated here by formula. It records what the
// base hands it.
class TestMap : public VConfidenceMapBase
{
public:
    using VConfidenceMapBase::compute;

    explicit TestMap(const std::vector<Estimate>& list)
    {
        for (const Estimate& e : list)
            add(e);
    }

    // Overriding this overload would hide the base's other ones, hence the using-declaration. The
    // two-argument call in the last test arrives here with a transform that the base supplies.
    bool compute(const VArrayBase&, const VTransform2DSim& t, int option) override
    {
        computed_with = t;
        computed_option = option;
        return true;
    }
    // Echoing the two integers as the position lets inq_best_confidence(30, 5) be compared with
    // the density sum at (30, 5).
    void inq_best_position(VPoint2D& position, int a, int b) const override
    {
        position = VPoint2D(a, b);
    }
    double inq_confidence(const VPoint2D& p, int flag) const override
    {
        flags.push_back(flag);
        double total = 0.0;
        for (const Estimate& e : stored)
            total += density(e, p);
        return total;
    }
    void begin_spread(double sigma, int a, int b) override
    {
        spread = {sigma, double(a), double(b)};
    }
    void apply_estimate(const VProbModelMVarGauss& estimate) override
    {
        // The argument is copied and read before add runs, because add may reallocate the estimate
        // list that the reference could point into.
        applied.push_back(estimate);
        // A map that grows its list while spreading must not be walked past.
        add({estimate.inq_mean()(0), estimate.inq_mean()(1), 1.0});
    }

    static double density(const Estimate& e, const VPoint2D& p)
    {
        const double d2 = (p.x - e.x) * (p.x - e.x) + (p.y - e.y) * (p.y - e.y);
        // With the same variance on both axes the normalising factor is 1 / (2 pi variance), so an
        // estimate of variance 4 contributes about 0.0398 at its own centre.
        return std::exp(-0.5 * d2 / e.variance) / (2.0 * std::numbers::pi * e.variance);
    }

    // Appends to both lists at once, so index i means the same estimate in the inherited list and
    // in stored.
    void add(const Estimate& e)
    {
        VArray mean(2, 1);
        mean(0) = e.x;
        mean(1) = e.y;
        estimates.emplace_back(mean, VArray::eye_array(2) * e.variance);
        stored.push_back(e);
    }
    void set_frame(const VRect& r, const VTransform2DSim& t)
    {
        region = r;
        transform = t;
    }

    std::vector<Estimate> stored;
    // Starts as something other than the identity, so that finding the identity later proves
    // compute received it.
    VTransform2DSim computed_with {0.5, 2.0, 1.0, 1.0};
    int computed_option = -1;
    // Mutable because the const confidence query records its flag here.
    mutable std::vector<int> flags;
    std::vector<double> spread;
    std::vector<VProbModelMVarGauss> applied;
};

} // namespace

TEST(VConfidenceMapBase, EstimateQueries)
{
    const std::vector<Estimate> list = {{10, 20, 4}, {30, 5, 1}, {-4, 8, 9}};
    TestMap map(list);
    ASSERT_EQ(map.inq_no_estimates(), 3);
    for (int i = 0; i < 3; ++i) {
        const VPoint2D p = map.inq_estimate_position(i);
        EXPECT_TRUE(p.valid);
        EXPECT_EQ(p.x, list[static_cast<std::size_t>(i)].x);
        EXPECT_EQ(p.y, list[static_cast<std::size_t>(i)].y);
        double expected = 0.0;
        for (const Estimate& e : list)
            expected += TestMap::density(e, VPoint2D(list[static_cast<std::size_t>(i)].x, list[static_cast<std::size_t>(i)].y));
        EXPECT_NEAR(map.inq_estimate_confidence(i), expected, 1e-15);
        EXPECT_EQ(map.inq_estimate(i).inq_covariance()(0, 0), list[static_cast<std::size_t>(i)].variance);
    }
    // The terms are added in another order than in the map, so the comparison allows for rounding.
    EXPECT_NEAR(map.inq_best_confidence(30, 5), TestMap::density(list[1], VPoint2D(30, 5)) +
                                                     TestMap::density(list[0], VPoint2D(30, 5)) +
                                                     TestMap::density(list[2], VPoint2D(30, 5)),
                1e-15);
    for (int flag : map.flags)
        EXPECT_EQ(flag, 0);

    ReportCapture reports;
    const VPoint2D outside = map.inq_estimate_position(3);
    EXPECT_FALSE(outside.valid);
    EXPECT_EQ(outside.x, 0.0);
    EXPECT_EQ(outside.y, 0.0);
    EXPECT_EQ(reports.last(), "VConfidenceMapBase::inq_estimate_position -- index out of range\n");
    // The report names inq_estimate, which shows that the confidence query fetches the estimate
    // first. A bad index then gives the tiny value 1e-20 instead of zero.
    EXPECT_EQ(map.inq_estimate_confidence(-1), 1e-20);
    EXPECT_EQ(reports.last(), "VConfidenceMapBase::inq_estimate -- index out of range\n");
    EXPECT_EQ(map.inq_estimate(3).inq_no_dims(), 0);
}

TEST(VConfidenceMapBase, NearestEstimate)
{
    TestMap map({{0, 0, 1}, {4, 0, 1}, {10, 10, 1}});
    struct Case
    {
        VPoint2D query;
        // Squared distances from (2, 5) are 4 + 25 = 29 to both of the first two estimates and 64
        // + 25 = 89 to the third.
        double x, y;
    };
    // (2, 5) is as far from the first two: the first wins.
    const Case cases[] = {{VPoint2D(2, 5), 0, 0}, {VPoint2D(2.1, 0), 4, 0}, {VPoint2D(8, 7), 10, 10}};
    for (const Case& c : cases) {
        const VPoint2D p = map.inq_nearest_estimate_position(c.query);
        EXPECT_TRUE(p.valid);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
    }
    TestMap empty({});
    ReportCapture reports;
    EXPECT_FALSE(empty.inq_nearest_estimate_position(VPoint2D(1, 1)).valid);
    EXPECT_EQ(reports.count(), 1);
}

TEST(VConfidenceMapBase, SpreadRegionAndCompute)
{
    TestMap map({{1, 2, 9}, {3, 4, 16}});
    map.set_estimate_spread(2.0, 7, 8);
    EXPECT_EQ(map.spread, (std::vector<double> {2.0, 7.0, 8.0}));
    // Only the estimates held when spreading began are handed over.
    ASSERT_EQ(map.applied.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        const VArray c = map.applied[k].inq_full_covariance();
        // The spread replaces each estimate's own variance, 9 or 16, with sigma squared, 2 * 2 =
        // 4, and leaves the mean alone.
        EXPECT_EQ(c(0, 0), 4.0);
        EXPECT_EQ(c(1, 1), 4.0);
        EXPECT_EQ(c(0, 1), 0.0);
        EXPECT_EQ(c(1, 0), 0.0);
        EXPECT_EQ(map.applied[k].inq_mean()(0), map.stored[k].x);
        EXPECT_EQ(map.applied[k].inq_mean()(1), map.stored[k].y);
    }

    // Region 6 x 8 about (10, 20), scaled by 2 and moved by (3, 4).
    map.set_frame(VRect(VPoint2D(10, 20), 6, 8, 0), VTransform2DSim(0.0, 2.0, 3.0, 4.0));
    // Before the transform the region spans x from 7 to 13 and y from 16 to 24. Scaling and then
    // shifting gives 17 to 29 and 36 to 52.
    const VRect r = map.inq_region();
    EXPECT_NEAR(r.inq_leftmost(), 2 * 7 + 3, 1e-12);
    EXPECT_NEAR(r.inq_rightmost(), 2 * 13 + 3, 1e-12);
    EXPECT_NEAR(r.inq_topmost(), 2 * 16 + 4, 1e-12);
    EXPECT_NEAR(r.inq_bottommost(), 2 * 24 + 4, 1e-12);

    EXPECT_TRUE(map.compute(VArray(3, 3), 5));
    EXPECT_EQ(map.computed_option, 5);
    EXPECT_TRUE(map.computed_with.is_identity());
}
