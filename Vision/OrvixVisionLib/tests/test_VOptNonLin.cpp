/*
 * Drives VOptNonLin through small subclasses whose optimum is known. A subclass overrides
 * inq_cost, and may override compute_gradient to hand over partials by parameter index; partials
 * it leaves out are found by finite differences. set_options comes before add_parameter, because
 * it clears the registered parameters, and add_parameter ties a member to the optimiser, so
 * optimise leaves the solution in that member. The tests also pin the return codes, the progress
 * lines, the error messages seen through ReportCapture and what a copy takes over.
 */
#include "Vision/OrvixVisionLib/Optimisation/VOptNonLin.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <random>

using namespace OrvixVisionLib;

namespace {

enum class Gradients { analytic, finite_differences, mixed };

// Rosenbrock's function over two scalar parameters; "mixed" supplies the
// analytic partial for x only.
class Rosenbrock : public VOptNonLin
{
public:
    explicit Rosenbrock(Gradients mode_in) : mode(mode_in) {}
    // Minimum 0 at (1, 1). From the start (-1.2, 1) the cost is 2.2^2 + 100 * 0.44^2 = 24.2, and
    // the way to the minimum follows the curved valley y = x^2.
    double inq_cost() override
    {
        ++cost_calls;
        return (1 - x) * (1 - x) + 100 * (y - x * x) * (y - x * x);
    }
    void compute_gradient() override
    {
        if (mode == Gradients::finite_differences)
            return;
        // Indices follow the order of the add_parameter calls: 0 is x and 1 is y, so registering
        // them the other way round would swap the partials.
        set_opt_param_gradient(0, -2 * (1 - x) - 400 * x * (y - x * x));
        if (mode == Gradients::analytic)
            set_opt_param_gradient(1, 200 * (y - x * x));
    }
    Gradients mode;
    double x = -1.2;
    double y = 1.0;
    int cost_calls = 0;
};

// |A w - b|^2 over two array parameters (the first rows and the rest of w);
// "mixed" supplies the analytic gradient of the first only.
class LeastSquares : public VOptNonLin
{
public:
    LeastSquares(const Eigen::MatrixXd& a_in, const Eigen::VectorXd& b_in, Gradients mode_in)
        : a(a_in), b(b_in), mode(mode_in), head(3, 1), tail(2, 1)
    {
    }
    Eigen::VectorXd w() const
    {
        Eigen::VectorXd v(5);
        for (int i = 0; i < 3; ++i)
            v(i) = head(i);
        for (int i = 0; i < 2; ++i)
            v(3 + i) = tail(i);
        return v;
    }
    double inq_cost() override { return (a * w() - b).squaredNorm(); }
    void compute_gradient() override
    {
        if (mode == Gradients::finite_differences)
            return;
        // The gradient of |A w - b|^2 is 2 A^T (A w - b). Its first three entries belong to head
        // and the last two to tail, matching the order in which w() joins them.
        const Eigen::VectorXd g = 2.0 * a.transpose() * (a * w() - b);
        set_opt_param_gradient(0, VArray(g.data(), 3));
        if (mode == Gradients::analytic)
            set_opt_param_gradient(1, VArray(g.data() + 3, 2));
    }
    Eigen::MatrixXd a;
    Eigen::VectorXd b;
    Gradients mode;
    VArray head;
    VArray tail;
};

// A concave bump with its maximum 5 at x = 3.
class Bump : public VOptNonLin
{
public:
    double inq_cost() override { return 5.0 - (x - 3.0) * (x - 3.0); }
    double x = 0.0;
};

} // namespace

TEST(VOptNonLin, RosenbrockAndLeastSquaresReachTheirOptimum)
{
    std::mt19937 random(11);
    std::normal_distribution<double> normal;
    Eigen::MatrixXd a(12, 5);
    Eigen::VectorXd b(12);
    for (int i = 0; i < a.rows(); ++i) {
        for (int j = 0; j < a.cols(); ++j)
            a(i, j) = normal(random);
        b(i) = normal(random);
    }
    const Eigen::VectorXd expected = a.colPivHouseholderQr().solve(b);

    for (Gradients mode : {Gradients::analytic, Gradients::finite_differences, Gradients::mixed}) {
        SCOPED_TRACE(static_cast<int>(mode));
        Rosenbrock r(mode);
        // The first argument is the iteration limit and the second the print interval; with -1 for
        // both, the run goes on to convergence and prints no progress.
        r.set_options(-1, -1);
        r.add_parameter(r.x, 0.0);
        r.add_parameter(r.y, 0.0);
        r.optimise();
        EXPECT_NEAR(r.x, 1.0, 1e-3);
        // Twice the tolerance of x, because along the valley y = x^2: an x of 1.001 goes with a y
        // of about 1.002.
        EXPECT_NEAR(r.y, 1.0, 2e-3);

        LeastSquares ls(a, b, mode);
        ls.set_options(-1, -1);
        ls.add_parameter(ls.head, 0.0);
        ls.add_parameter(ls.tail, 0.0);
        ls.optimise();
        EXPECT_LT((ls.w() - expected).norm(), 1e-4);
    }
}

TEST(VOptNonLin, MaximiseFindsTheMaximumAndPrintsItsSign)
{
    Bump bump;
    bump.set_options(-1, 1);
    bump.add_parameter(bump.x, 0.0);
    ReportCapture capture;
    bump.maximise();
    EXPECT_NEAR(bump.x, 3.0, 1e-5);
    EXPECT_TRUE(bump.minimise);
    ASSERT_GT(capture.count(), 0);
    // The printed value is the cost itself, 5 at the peak, not the -5 that a negated cost would
    // give.
    EXPECT_TRUE(capture.last().contains("fx = 5.000000")) << capture.last().toStdString();
}

TEST(VOptNonLin, ReturnCodesAndProgressInterval)
{
    // The iteration limit gives 2; convergence gives 0.
    Rosenbrock limited(Gradients::analytic);
    limited.set_options(3, -1);
    limited.add_parameter(limited.x, 0.0);
    limited.add_parameter(limited.y, 0.0);
    EXPECT_EQ(limited.optimise(), 2);

    // No parameters: 0 without evaluating the cost.
    Rosenbrock empty(Gradients::analytic);
    EXPECT_EQ(empty.optimise(), 0);
    EXPECT_EQ(empty.cost_calls, 0);

    // Progress on iteration 1 and every tenth; interval 0 prints nothing.
    struct Case
    {
        int interval;
        int iterations;
        int lines;
    };
    // Interval 10 over 25 iterations prints at 1, 10 and 20, hence 3 lines; interval 1 prints each
    // of the 4. The limits are too low for convergence, so each run returns 2.
    for (const Case& c : {Case{10, 25, 3}, Case{1, 4, 4}, Case{0, 4, 0}, Case{-1, 4, 0}}) {
        Rosenbrock r(Gradients::analytic);
        r.set_options(c.iterations, c.interval);
        r.add_parameter(r.x, 0.0);
        r.add_parameter(r.y, 0.0);
        ReportCapture capture;
        EXPECT_EQ(r.optimise(), 2);
        EXPECT_EQ(capture.count(), c.lines) << "interval " << c.interval;
        if (c.interval == 10 && capture.count() == 3) {
            EXPECT_TRUE(capture.inq_messages()[0].startsWith("1: fx = "));
            EXPECT_TRUE(capture.inq_messages()[1].startsWith("10: fx = "));
            EXPECT_TRUE(capture.inq_messages()[2].startsWith("20: fx = "));
        }
    }
}

TEST(VOptNonLin, LibraryErrorIsReportedAndReturned)
{
    // A gradient pointing uphill makes the line search fail at once.
    class Uphill : public VOptNonLin
    {
    public:
        double inq_cost() override { return x * x; }
        // At x = 1 the true slope is 2 but -2 is reported, so a descent step goes to larger x,
        // where x * x grows.
        void compute_gradient() override { set_opt_param_gradient(0, -2.0 * x); }
        double x = 1.0;
    };
    Uphill u;
    u.add_parameter(u.x, 0.0); // without set_options: the library defaults apply
    ReportCapture capture;
    const int result = u.optimise();
    EXPECT_LT(result, 0);
    EXPECT_NE(result, 2);
    ASSERT_GT(capture.count(), 0);
    EXPECT_TRUE(capture.last().startsWith("VOptNonLin::optimise -- ")) << capture.last().toStdString();
}

// A cost with a kink at its minimum, |x - 0.3|, by forward differences: the line search
// ends there on rounding error. By default that is reported and returned as the library's
// error; with rounding_error_ends_run it ends the run as convergence, at the same point and
// quietly.
TEST(VOptNonLin, RoundingErrorAtAKinkEndsTheRunOnlyWhenAsked)
{
    class Kink : public VOptNonLin
    {
    public:
        double inq_cost() override { return std::abs(x - 0.3); }
        double x = 1.0;
    };
    double reached = 0.0;
    // The order matters: the first pass stores the point reached with the error, and the second
    // must end at exactly the same x, since the setting changes how the end is reported and not
    // the steps.
    for (const bool ends_run : {false, true}) {
        SCOPED_TRACE(ends_run);
        Kink k;
        k.set_options(-1, -1);
        k.add_parameter(k.x, 0.0);
        k.rounding_error_ends_run = ends_run;
        ReportCapture capture;
        const int result = k.optimise();
        EXPECT_NEAR(k.x, 0.3, 1e-6);
        if (!ends_run) {
            EXPECT_EQ(result, -1001);
            ASSERT_EQ(capture.count(), 1);
            EXPECT_EQ(capture.last(), "VOptNonLin::optimise -- the minimiser stopped with error -1001\n");
            reached = k.x;
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(capture.count(), 0) << capture.last().toStdString();
            EXPECT_EQ(k.x, reached);
        }
    }

    // Copies take the setting.
    Kink original;
    original.rounding_error_ends_run = true;
    const Kink copy(original);
    EXPECT_TRUE(copy.rounding_error_ends_run);
}

TEST(VOptNonLin, BadIndicesSparseOrderAndCopies)
{
    Rosenbrock r(Gradients::analytic);
    r.set_options(-1, -1);
    r.add_parameter(r.x, 0.0);
    r.add_parameter(r.y, 0.0);
    // With two parameters, -1 and 2 lie just outside the valid indices 0 and 1. A bad read leaves
    // the output at 42, and the read and the gradient call each add one message.
    for (int index : {-1, 2}) {
        ReportCapture capture;
        double out = 42.0;
        r.inq_opt_param(index, out);
        EXPECT_EQ(out, 42.0);
        EXPECT_EQ(capture.last(), "VOptNonLin::inq_opt_param -- parameter out of bounds\n");
        r.set_opt_param_gradient(index, 1.0);
        EXPECT_EQ(capture.count(), 2);
    }
    double out = 0.0;
    r.inq_opt_param(1, out);
    EXPECT_EQ(out, 1.0);

    VArray s;
    {
        ReportCapture capture;
        r.add_parameter_sprase(s, 1.0);
        EXPECT_EQ(capture.last(),
                  "VOptNonLin::add_parameter_sprase -- must add all sparse parameters before non-sparse ones\n");
        EXPECT_EQ(r.inq_no_parameters(), 2);
    }

    r.set_print_interval(7);
    r.fd_step = 1e-6;
    // A copy takes the settings but no parameters, so it must register its own members before it
    // can optimise anything.
    Rosenbrock copy(r);
    EXPECT_EQ(copy.inq_print_interval(), 7);
    EXPECT_EQ(copy.fd_step, 1e-6);
    EXPECT_EQ(copy.inq_no_parameters(), 0);
    EXPECT_EQ(r.inq_no_parameters(), 2);

    // set_options starts a new problem.
    r.set_options(10, -1);
    EXPECT_EQ(r.inq_no_parameters(), 0);
}

TEST(VOptNonLin, OrthantWiseModeZeroesSmallCoefficients)
{
    // |A x - b|^2 + lambda |x|_1 with a sparse truth, against coordinate descent.
    const int m = 40, n = 8;
    std::mt19937 random(5);
    std::normal_distribution<double> normal;
    Eigen::MatrixXd a(m, n);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
            a(i, j) = normal(random);
    Eigen::VectorXd truth = Eigen::VectorXd::Zero(n);
    truth(1) = 3.0;
    truth(4) = -2.0;
    Eigen::VectorXd b = a * truth;
    for (int i = 0; i < m; ++i)
        b(i) += 0.05 * normal(random);
    const double lambda = 8.0;

    Eigen::VectorXd cd = Eigen::VectorXd::Zero(n);
    for (int sweep = 0; sweep < 2000; ++sweep)
        for (int j = 0; j < n; ++j) {
            // Residual with column j's own contribution put back, so coefficient j is fitted alone
            // with the others held at their latest values.
            const Eigen::VectorXd r = b - a * cd + a.col(j) * cd(j);
            const double rho = 2.0 * a.col(j).dot(r);
            const double z = 2.0 * a.col(j).squaredNorm();
            // Soft threshold, the exact minimum in one coefficient: with lambda 8 and z 80, a rho
            // of 240 gives 232 / 80 = 2.9, while a rho of 5 lies within the threshold and gives
            // exactly 0.
            cd(j) = (rho > lambda) ? (rho - lambda) / z : (rho < -lambda) ? (rho + lambda) / z : 0.0;
        }

    class Lasso : public VOptNonLin
    {
    public:
        Eigen::MatrixXd a;
        Eigen::VectorXd b;
        VArray x = VArray(8, 1);
        Eigen::VectorXd v() const { return Eigen::Map<const Eigen::VectorXd>(x.inq_data_ptr(), 8); }
        // Only the smooth part; the lambda |x|_1 term comes from the weight given to
        // add_parameter_sprase, and adding it here would count it twice.
        double inq_cost() override { return (a * v() - b).squaredNorm(); }
        void compute_gradient() override
        {
            const Eigen::VectorXd g = 2.0 * a.transpose() * (a * v() - b);
            set_opt_param_gradient(0, VArray(g.data(), 8));
        }
    } lasso;
    lasso.a = a;
    lasso.b = b;
    lasso.set_options(-1, -1);
    lasso.add_parameter_sprase(lasso.x, lambda);
    lasso.optimise();

    ASSERT_EQ(lasso.x.inq_no_elements(), n);
    int zeros = 0;
    for (int j = 0; j < n; ++j) {
        if (cd(j) == 0.0) {
            // Compared exactly: the orthant-wise mode has to put the coefficient at zero, not
            // merely near it.
            EXPECT_EQ(lasso.x(j), 0.0) << j;
            ++zeros;
        } else {
            EXPECT_NEAR(lasso.x(j), cd(j), 1e-3) << j;
        }
    }
    // The truth has six zeros; asking for at least four makes sure the exact comparison above was
    // really exercised.
    EXPECT_GE(zeros, 4);
}
