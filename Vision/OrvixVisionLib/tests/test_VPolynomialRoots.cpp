// Closed-form real roots of polynomials of degree one to four: the worked
// examples in the solvers' own order, and random polynomials against
// Eigen's companion-matrix solver.

#include <gtest/gtest.h>

#include "Vision/OrvixVisionLib/Core/VPolynomialRoots.h"

#include <Eigen/Core>
#include <unsupported/Eigen/Polynomials>

#include <algorithm>
#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// Compares in order, so a solver that returns the right roots in another sequence fails. The size
// check stops this helper before an index could run past the shorter list.
void expect_roots(const std::vector<double>& actual, const std::vector<double>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << i;
}

// The distinct real roots of the polynomial (coefficients highest first).
std::vector<double> eigen_real_roots(const std::vector<double>& coefficients)
{
    Eigen::VectorXd lowest_first(static_cast<Eigen::Index>(coefficients.size()));
    // Eigen wants the constant term first, so the list is reversed: {1, -3, 2} becomes (2, -3, 1).
    for (std::size_t i = 0; i < coefficients.size(); ++i)
        lowest_first(static_cast<Eigen::Index>(i)) = coefficients[coefficients.size() - 1 - i];
    Eigen::PolynomialSolver<double, Eigen::Dynamic> solver(lowest_first);
    std::vector<double> roots;
    // A root counts as real when its imaginary part is below 1e-6 in size.
    solver.realRoots(roots, 1e-6);
    return roots;
}

double value_at(const std::vector<double>& coefficients, double x)
{
    // Horner's scheme: for {1, -3, 2} at x = 2, v runs through 1, -1 and 0.
    double v = 0;
    for (const double c : coefficients)
        v = v * x + c;
    return v;
}

} // namespace

TEST(VPolynomialRoots, WorkedExamples)
{
    EXPECT_DOUBLE_EQ(solve_linear(2, -4), 2.0);
    // With no x term there is nothing to divide by, and the answer is 0. The quadratic (0, 0, 5)
    // below falls through to the same rule and gives {0}.
    EXPECT_DOUBLE_EQ(solve_linear(0, 3), 0.0);
    expect_roots(solve_quadratic(1, -3, 2), {2, 1});
    // A repeated root is listed once.
    expect_roots(solve_quadratic(1, 2, 1), {-1});
    expect_roots(solve_quadratic(1, 0, 1), {});
    expect_roots(solve_quadratic(0, 2, -4), {2});
    expect_roots(solve_quadratic(0, 0, 5), {0});
    expect_roots(solve_cubic(1, -6, 11, -6), {3, 1, 2});
    expect_roots(solve_cubic(1, -3, 3, -1), {1});
    expect_roots(solve_cubic(1, 0, -3, 2), {-2, 1});
    expect_roots(solve_cubic(1, 0, 0, -8), {2});
    expect_roots(solve_quartic(1, 0, -5, 0, 4), {-1, -2, 2, 1});
    expect_roots(solve_quartic(1, 0, 0, 0, 1), {});
    expect_roots(solve_quartic(1, 0, 0, -1, 0), {0, 1});
    // A zero leading coefficient falls to the lower degree.
    expect_roots(solve_cubic(0, 1, -3, 2), {2, 1});
    expect_roots(solve_cubic(0, 0, 2, -1), {0.5});
    expect_roots(solve_quartic(0, 1, -6, 11, -6), {3, 1, 2});
}

TEST(VPolynomialRoots, RandomPolynomialsAgreeWithEigen)
{
    std::mt19937 generator(31);
    std::uniform_real_distribution<double> coefficient(-5.0, 5.0);
    for (int trial = 0; trial < 400; ++trial) {
        // Trials alternate between cubics and quartics.
        const int degree = 3 + trial % 2;
        std::vector<double> c(static_cast<std::size_t>(degree + 1));
        for (double& v : c)
            v = coefficient(generator);
        const std::vector<double> ours =
            degree == 3 ? solve_cubic(c[0], c[1], c[2], c[3]) : solve_quartic(c[0], c[1], c[2], c[3], c[4]);
        const std::vector<double> eigen = eigen_real_roots(c);
        // Every root found is a root, and every root Eigen finds is among ours.
        for (const double x : ours)
            EXPECT_NEAR(value_at(c, x) / (1 + std::pow(std::fabs(x), degree)), 0.0, 1e-8) << trial;
        for (const double x : eigen) {
            // The two solvers order their roots differently, so each Eigen root is paired with the
            // closest of ours.
            const auto nearest = std::min_element(ours.begin(), ours.end(), [x](double a, double b) {
                return std::fabs(a - x) < std::fabs(b - x);
            });
            // Must come before the dereference below: min_element returns end() when our solver
            // found no root.
            ASSERT_NE(nearest, ours.end()) << trial;
            EXPECT_NEAR(*nearest, x, 1e-6 * (1 + std::fabs(x))) << trial;
        }
    }
}
