// Banded LU factors against Eigen's dense LU of the same whole matrix: rows given in a
// shuffled order, a tiny ridge outside the band, duplicates summed; and the systems it
// must refuse (too wide, singular, ill-conditioned, a large entry outside the band).

#include <gtest/gtest.h>

#include "Vision/OrvixVisionLib/LinearAlgebra/VBandedLU.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

Eigen::MatrixXd dense_of(int n, const std::vector<VMatrixEntry>& entries)
{
    Eigen::MatrixXd m = Eigen::MatrixXd::Zero(n, n);
    for (const VMatrixEntry& e : entries)
        m(e.row, e.col) += e.value;
    return m;
}

// A random matrix of lower width kl and upper width ku (a strong diagonal unless told
// otherwise), its rows shuffled, with a ridge of `ridge` on every diagonal place.
std::vector<VMatrixEntry> random_band(std::mt19937& generator, int n, int kl, int ku, double ridge,
                                      bool dominant = true)
{
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<int> shuffle(static_cast<std::size_t>(n));
    std::iota(shuffle.begin(), shuffle.end(), 0);
    std::shuffle(shuffle.begin(), shuffle.end(), generator);
    std::vector<VMatrixEntry> entries;
    for (int r = 0; r < n; ++r)
        for (int c = std::max(0, r - kl); c <= std::min(n - 1, r + ku); ++c)
            entries.push_back({shuffle[static_cast<std::size_t>(r)], c,
                               value(generator) + (dominant && c == r ? 3.0 * (kl + ku + 1) : 0.0)});
    for (int i = 0; i < n; ++i)
        entries.push_back({i, i, ridge});
    return entries;
}

double largest_difference(const Eigen::VectorXd& a, const std::vector<double>& b)
{
    double d = 0.0;
    for (int i = 0; i < a.size(); ++i)
        d = std::max(d, std::abs(a(i) - b[static_cast<std::size_t>(i)]));
    return d;
}

} // namespace

TEST(VBandedLU, SolvesLikeADenseLUOfTheWholeMatrix)
{
    std::mt19937 generator(5);
    std::uniform_real_distribution<double> value(-100.0, 100.0);
    struct Case
    {
        int n, kl, ku;
        double ridge;
        bool dominant;
    };
    const Case cases[] = {{1, 0, 0, 0.0, true},    {7, 1, 1, 1e-10, true},  {40, 4, 5, 1e-10, true},
                          {120, 3, 7, 1e-12, true}, {60, 2, 2, 0.0, false},  {300, 4, 5, 1e-10, false},
                          {9, 0, 3, 1e-10, true}};
    for (const Case& c : cases)
        for (int trial = 0; trial < 20; ++trial) {
            SCOPED_TRACE(testing::Message() << "n " << c.n << " kl " << c.kl << " ku " << c.ku << " trial " << trial);
            const std::vector<VMatrixEntry> entries = random_band(generator, c.n, c.kl, c.ku, c.ridge, c.dominant);
            const Eigen::MatrixXd m = dense_of(c.n, entries);
            std::vector<double> b(static_cast<std::size_t>(c.n));
            for (double& v : b)
                v = value(generator);
            const Eigen::VectorXd expected = m.fullPivLu().solve(Eigen::Map<Eigen::VectorXd>(b.data(), c.n));
            VBandedLU lu;
            if (!lu.factor(c.n, entries, 2 * (c.kl + c.ku) + 1)) {
                // Only a random matrix without a strong diagonal may be refused, and then
                // for its condition alone.
                ASSERT_FALSE(c.dominant);
                EXPECT_GT(m.jacobiSvd().singularValues().maxCoeff() / m.jacobiSvd().singularValues().minCoeff(), 1e4);
                continue;
            }
            EXPECT_LE(lu.inq_condition(), VBandedLU::default_condition_limit);
            std::vector<double> x(static_cast<std::size_t>(c.n));
            ASSERT_TRUE(lu.solve(b.data(), x.data()));
            EXPECT_LE(largest_difference(expected, x), 1e-12 * lu.inq_condition() * expected.cwiseAbs().maxCoeff());
            // b and x may be one array.
            std::vector<double> same = b;
            ASSERT_TRUE(lu.solve(same.data(), same.data()));
            EXPECT_EQ(same, x);
        }
}

TEST(VBandedLU, EstimatesTheConditionOfTheBand)
{
    // A diagonal matrix: its condition is the ratio of its largest and smallest entries.
    std::vector<VMatrixEntry> entries;
    for (int i = 0; i < 50; ++i)
        entries.push_back({i, i, std::pow(10.0, i % 5)});
    VBandedLU lu;
    ASSERT_TRUE(lu.factor(50, entries, 1));
    EXPECT_DOUBLE_EQ(lu.inq_condition(), 1e4);
    EXPECT_EQ(lu.inq_lower_width(), 0);
    EXPECT_EQ(lu.inq_upper_width(), 0);
}

TEST(VBandedLU, RefusesWhatTheBandCannotStandFor)
{
    std::mt19937 generator(11);
    VBandedLU lu;
    // Wider than allowed.
    EXPECT_FALSE(lu.factor(30, random_band(generator, 30, 4, 5, 0.0), 9));
    // A zero column and an empty row.
    std::vector<VMatrixEntry> entries = random_band(generator, 20, 1, 1, 0.0);
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const VMatrixEntry& e) { return e.col == 7; }),
                  entries.end());
    EXPECT_FALSE(lu.factor(20, entries, 3));
    entries = random_band(generator, 20, 1, 1, 0.0);
    for (VMatrixEntry& e : entries)
        if (e.row == 3)
            e.value = 0.0;
    EXPECT_FALSE(lu.factor(20, entries, 3));
    // Two equal rows but for 1e-9: singular up to a condition near 1e10.
    entries = {{0, 0, 1.0}, {0, 1, 1.0}, {1, 0, 1.0}, {1, 1, 1.0 + 1e-9}, {2, 2, 1.0}};
    EXPECT_FALSE(lu.factor(3, entries, 3));
    EXPECT_TRUE(lu.factor(3, entries, 3, 1e12));
    // A large entry outside the band widens the band past what is allowed; a small one
    // that the band's inverse magnifies too much is refused as well.
    entries = random_band(generator, 40, 1, 1, 0.0);
    entries.push_back({0, 39, 0.5});
    EXPECT_FALSE(lu.factor(40, entries, 3));
    entries = {{0, 0, 1e-6}, {1, 1, 1.0}, {2, 2, 1.0}, {2, 0, 0.9e-8}};
    EXPECT_FALSE(lu.factor(3, entries, 1, 1e12));
    entries.back().value = 0.9e-11;
    EXPECT_TRUE(lu.factor(3, entries, 1, 1e12));
    // Entries out of range or not finite.
    EXPECT_FALSE(lu.factor(2, {{0, 0, 1.0}, {1, 2, 1.0}}, 3));
    EXPECT_FALSE(lu.factor(2, {{0, 0, 1.0}, {1, 1, std::nan("")}}, 3));
    EXPECT_FALSE(lu.factor(0, {}, 3));
    // A refused factor leaves nothing to solve with.
    double x[2] = {1.0, 1.0};
    EXPECT_FALSE(lu.solve(x, x));
}

TEST(VBandedLU, SharedFactorsAreReusedOnlyForTheSameMatrix)
{
    std::mt19937 generator(17);
    const std::vector<VMatrixEntry> entries = random_band(generator, 30, 2, 3, 1e-10);
    const std::shared_ptr<const VBandedLU> first = VBandedLU::shared_factors(30, entries, 13);
    ASSERT_TRUE(first);
    EXPECT_EQ(VBandedLU::shared_factors(30, entries, 13), first);
    // The same answers as factors made anew.
    VBandedLU fresh;
    ASSERT_TRUE(fresh.factor(30, entries, 13));
    std::vector<double> b(30), x(30), y(30);
    std::iota(b.begin(), b.end(), 1.0);
    ASSERT_TRUE(first->solve(b.data(), x.data()));
    ASSERT_TRUE(fresh.solve(b.data(), y.data()));
    EXPECT_EQ(x, y);
    // One entry one bit off, another width limit, another size: factored again.
    std::vector<VMatrixEntry> changed = entries;
    changed[7].value = std::nextafter(changed[7].value, 2.0);
    EXPECT_NE(VBandedLU::shared_factors(30, changed, 13), first);
    EXPECT_NE(VBandedLU::shared_factors(30, entries, 14), first);
    // A refused matrix is refused again; a long run of other matrices pushes the first out.
    EXPECT_FALSE(VBandedLU::shared_factors(30, entries, 3));
    EXPECT_FALSE(VBandedLU::shared_factors(30, entries, 3));
    EXPECT_EQ(VBandedLU::shared_factors(30, entries, 13), first);
    for (int k = 0; k < 20; ++k) {
        changed[0].value += 1.0;
        ASSERT_TRUE(VBandedLU::shared_factors(30, changed, 13));
    }
    const std::shared_ptr<const VBandedLU> again = VBandedLU::shared_factors(30, entries, 13);
    ASSERT_TRUE(again);
    EXPECT_NE(again, first);
    ASSERT_TRUE(again->solve(b.data(), y.data()));
    EXPECT_EQ(x, y);
}
