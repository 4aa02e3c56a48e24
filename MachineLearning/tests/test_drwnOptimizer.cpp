/*
 * Checks drwnOptimizer on small functions whose minima are known in closed form or come from a
 * linear solve, and on its refusals and printed lines. One Objective function supplies both value
 * and gradient: FunctionOptimizer feeds it to drwnOptimizer through the virtual calls, and
 * liblbfgsMinimum hands the same function to liblbfgs for a second opinion. A test sets the start
 * with initialize or by index, calls solve, and reads the solution back by index from the same
 * object. Console text is taken by a ConsoleCapture, which is finished before its text is read.
 */
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Learning/drwnOptimizer.h"

#include "MachineLearningTestSupport.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <lbfgs.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// An objective given as a function filling the gradient and returning the value.
using Objective = std::function<double(const double*, double*)>;

// Splits one Objective over the two virtual calls of drwnOptimizer and records the monitor calls
// instead of printing them, so a test can inspect the progress afterwards.
class FunctionOptimizer : public drwnOptimizer
{
public:
    FunctionOptimizer(unsigned n, Objective f) : drwnOptimizer(n), _f(std::move(f)) {}
    double objective(const double* x) override
    {
        // The Objective writes its gradient unconditionally, so even a call for the value alone
        // must provide room for _n entries; they are thrown away.
        std::vector<double> g(_n);
        return _f(x, g.data());
    }
    // The mirror case: the gradient is kept and the returned value dropped.
    void gradient(const double* x, double* df) override { _f(x, df); }
    void monitor(unsigned iter, double value) override
    {
        iterations.push_back(iter);
        values.push_back(value);
    }
    using drwnOptimizer::lbfgsMinimize;

    // Filled in step by monitor: values[i] is the objective reported with iterations[i].
    std::vector<unsigned> iterations;
    std::vector<double> values;

private:
    Objective _f;
};

// Smallest at x = 3 with value 0. At x = 0 it gives the value 9 and the gradient -6.
double shiftedSquare(const double* x, double* g)
{
    g[0] = 2.0 * (x[0] - 3.0);
    return (x[0] - 3.0) * (x[0] - 3.0);
}

// The extended Rosenbrock function over n (even) variables.
double rosenbrock(const double* x, double* g, int n)
{
    // Each pair (x[i], x[i + 1]) adds an independent term that is zero at (1, 1). For (-1.2, 1):
    // t1 = 2.2 and t2 = 10 * (1 - 1.44) = -4.4, so the pair adds 4.84 + 19.36 = 24.2.
    double f = 0.0;
    for (int i = 0; i < n; i += 2) {
        const double t1 = 1.0 - x[i];
        const double t2 = 10.0 * (x[i + 1] - x[i] * x[i]);
        // Must come before g[i], which reuses this derivative by the chain rule. In the same
        // example g[i + 1] = -88 and g[i] = -2 * (105.6 + 2.2) = -215.6.
        g[i + 1] = 20.0 * t2;
        g[i] = -2.0 * (x[i] * g[i + 1] + t1);
        f += t1 * t1 + t2 * t2;
    }
    return f;
}

// liblbfgs with seven correction pairs and the Moré–Thuente line search.
std::vector<double> liblbfgsMinimum(int n, const Objective& f, const std::vector<double>& start)
{
    lbfgs_parameter_t param;
    lbfgs_parameter_init(&param);
    param.m = 7;
    param.linesearch = LBFGS_LINESEARCH_MORETHUENTE;
    // Far tighter than the 1e-4 allowed in the comparison, so the reference result adds next to
    // nothing to the difference.
    param.epsilon = 1e-10;
    param.max_iterations = 10000;
    // liblbfgs may need aligned storage for its vectors, so the array comes from its own allocator
    // and has to go back through lbfgs_free.
    lbfgsfloatval_t* x = lbfgs_malloc(n);
    for (int i = 0; i < n; i++) x[i] = start[size_t(i)];
    lbfgsfloatval_t fx = 0;
    // liblbfgs takes a plain function pointer, so the lambda cannot capture f; the Objective
    // travels through the instance pointer instead.
    auto evaluate = [](void* instance, const lbfgsfloatval_t* x, lbfgsfloatval_t* g, const int,
                       const lbfgsfloatval_t) -> lbfgsfloatval_t { return (*static_cast<const Objective*>(instance))(x, g); };
    // The const_cast only lets the address pass as void*; evaluate restores the const before
    // calling, so f is not modified.
    const int ret = lbfgs(n, x, &fx, evaluate, nullptr, const_cast<Objective*>(&f), &param);
    // Negative codes are errors, while zero and positive ones are normal endings. The check does
    // not abort, so x is still copied and freed after a failure.
    EXPECT_GE(ret, 0) << "liblbfgs failed with " << ret;
    std::vector<double> result(x, x + n);
    lbfgs_free(x);
    return result;
}

class drwnOptimizerTest : public LoggerTest
{
};

} // namespace

TEST_F(drwnOptimizerTest, MinimaMatchTheKnownOptimumAndLiblbfgs)
{
    // In each case start and optimum must hold n entries, because the loops below index both up to
    // n.
    const struct
    {
        const char* name;
        int n;
        Objective f;
        std::vector<double> start;
        std::vector<double> optimum;
    } cases[] = {
        {"(x - 3)^2", 1, shiftedSquare, {0.0}, {3.0}},
        {"Rosenbrock", 2, [](const double* x, double* g) { return rosenbrock(x, g, 2); }, {-1.2, 1.0}, {1.0, 1.0}},
        {"extended Rosenbrock in 10 variables",
         10,
         [](const double* x, double* g) { return rosenbrock(x, g, 10); },
         {-1.2, 1.0, -1.2, 1.0, -1.2, 1.0, -1.2, 1.0, -1.2, 1.0},
         std::vector<double>(10, 1.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FunctionOptimizer opt(unsigned(c.n), c.f);
        opt.initialize(c.start.data());
        ConsoleCapture capture;
        // All the cases have a minimum value of 0, which is why one bound on the returned value
        // serves them all.
        const double value = opt.solve(1000, 1e-12);
        capture.finish();
        EXPECT_NE(capture.out().find("--- Optimization converged"), std::string::npos) << capture.out();
        const std::vector<double> theirs = liblbfgsMinimum(c.n, c.f, c.start);
        for (int i = 0; i < c.n; i++) {
            EXPECT_NEAR(opt[unsigned(i)], c.optimum[size_t(i)], 1e-4);
            EXPECT_NEAR(opt[unsigned(i)], theirs[size_t(i)], 1e-4);
        }
        EXPECT_LT(value, 1e-8);
    }
}

TEST_F(drwnOptimizerTest, ConvexQuadraticReachesTheSolutionOfItsLinearSystem)
{
    const int n = 12;
    Eigen::MatrixXd R = Eigen::MatrixXd::Random(n, n);
    // R^T R has no negative eigenvalues, and adding n times the identity lifts them all to at
    // least 12 (up to rounding). A is therefore positive definite and the minimum is unique, so no
    // particular start needs to be set.
    const Eigen::MatrixXd A = R.transpose() * R + n * Eigen::MatrixXd::Identity(n, n);
    const Eigen::VectorXd b = Eigen::VectorXd::Random(n);
    const Eigen::VectorXd solution = A.ldlt().solve(b);
    FunctionOptimizer opt(n, [&](const double* x, double* g) {
        const Eigen::Map<const Eigen::VectorXd> v(x, n);
        // Writes straight into the optimizer's gradient array. The gradient A v - b vanishes
        // exactly where A v = b, which is why the LDLT solution is the expected minimum.
        Eigen::Map<Eigen::VectorXd>(g, n) = A * v - b;
        return 0.5 * v.dot(A * v) - b.dot(v);
    });
    ConsoleCapture quiet;
    opt.solve(500, 0.0);
    for (int i = 0; i < n; i++) EXPECT_NEAR(opt[unsigned(i)], solution(i), 1e-5);
}

TEST_F(drwnOptimizerTest, ZeroIterationsLeaveTheStart)
{
    FunctionOptimizer opt(1, shiftedSquare);
    opt[0] = 1.0;
    ConsoleCapture capture;
    // With no iterations allowed the result is the objective at the start, (1 - 3)^2 = 4, and the
    // monitor stays silent although it is switched on.
    EXPECT_EQ(opt.solve(0, 1e-3, true), 4.0);
    capture.finish();
    EXPECT_EQ(opt[0], 1.0);
    EXPECT_EQ(capture.out(), "--- Maximum number of iterations reached.\n");
    EXPECT_TRUE(opt.iterations.empty());
}

TEST_F(drwnOptimizerTest, StationaryStartIsRefusedWithItsParameters)
{
    FunctionOptimizer opt(1, shiftedSquare);
    opt[0] = 3.0;
    // At x = 3 the gradient is exactly 0, so there is no descent direction and the call returns 0.
    // Through solve the same situation is reported as an error with its parameters, yet the value
    // is returned and x is left alone.
    EXPECT_EQ(opt.lbfgsMinimize(1, 10, 1e-6, 1e-3, 1e-6, false), 0);
    ConsoleCapture capture;
    EXPECT_EQ(opt.solve(10), 0.0);
    capture.finish();
    EXPECT_EQ(capture.err(), "-E- Parameters were: _n = 1, m = 1, bMonitor = 0, tol = 0.001, eps = 1e-06, "
                             "maxiter = 10, info = 0\n");
    EXPECT_EQ(opt[0], 3.0);
}

TEST_F(drwnOptimizerTest, MonitorCountsCompletedIterationsFromOne)
{
    FunctionOptimizer opt(2, [](const double* x, double* g) { return rosenbrock(x, g, 2); });
    opt[0] = -1.2;
    opt[1] = 1.0;
    ConsoleCapture quiet;
    // The zero tolerance keeps the run from converging early, so all five iterations are reported.
    opt.solve(5, 0.0, true);
    EXPECT_EQ(opt.iterations, (std::vector<unsigned>{1, 2, 3, 4, 5}));
    for (size_t i = 1; i < opt.values.size(); i++) EXPECT_LE(opt.values[i], opt.values[i - 1]);
}

TEST_F(drwnOptimizerTest, DefaultMonitorLine)
{
    class Plain : public drwnOptimizer
    {
    public:
        // Leaves monitor as inherited, since the base class's own output line is the subject here.
        Plain() : drwnOptimizer(1) {}
        double objective(const double* x) override { return (x[0] - 3.0) * (x[0] - 3.0); }
        void gradient(const double* x, double* df) override { df[0] = 2.0 * (x[0] - 3.0); }
    } plain;
    ConsoleCapture capture;
    plain.monitor(12, 3.25);
    capture.finish();
    EXPECT_EQ(capture.out(), "---    12    3.25000\n");
}

TEST_F(drwnOptimizerTest, PreconditionsAreFatal)
{
    FunctionOptimizer opt(1, shiftedSquare);
    ConsoleCapture capture;
    EXPECT_THROW(opt.solve(10, -1.0), drwnFatalError);
    // NaN fails every comparison, so it is caught by the same epsg >= 0.0 check as the negative
    // value.
    EXPECT_THROW(opt.solve(10, std::nan("")), drwnFatalError);
    EXPECT_THROW(opt.initialize(0u, nullptr), drwnFatalError);
    // Two correction pairs for a single variable break the rule m <= _n.
    EXPECT_THROW(opt.lbfgsMinimize(2, 10, 0, 0, 0, false), drwnFatalError);
    FunctionOptimizer empty(0, shiftedSquare);
    EXPECT_THROW(empty.solve(10), drwnFatalError);
    EXPECT_THROW(empty.initialize(nullptr), drwnFatalError);
    // One capture collects the messages of all the failed checks above, so each condition is
    // searched for as a substring.
    capture.finish();
    EXPECT_NE(capture.err().find("(epsg >= 0.0) && (epsf >= 0.0) && (epsx >= 0.0)"), std::string::npos);
    EXPECT_NE(capture.err().find("n != 0"), std::string::npos);
    EXPECT_NE(capture.err().find("(m > 0) && (m <= (int)_n)"), std::string::npos);
    EXPECT_NE(capture.err().find("_x != NULL"), std::string::npos);
}
