#pragma once

// Unconstrained minimisation of a smooth function of n variables: limited-memory BFGS
// (Nocedal's two-loop recursion, at most 7 correction pairs) with the line search of
// Moré and Thuente. A derived class supplies the objective and its gradient; solve()
// starts from the point held here and leaves the result here.

#include <memory>

class drwnOptimizer
{
public:
    drwnOptimizer() = default;
    explicit drwnOptimizer(unsigned n);
    drwnOptimizer(const drwnOptimizer& o);
    drwnOptimizer& operator=(const drwnOptimizer& o);
    virtual ~drwnOptimizer() = default;

    // Replaces both arrays by arrays of n entries, then initialize(x0).
    void initialize(unsigned n, const double* x0 = nullptr);
    // Copies n values from x0 into the point, or zeros when x0 is null.
    void initialize(const double* x0 = nullptr);

    // Minimises from the current point (at most maxiter iterations, relative-decrease
    // tolerance tol), logs the outcome and returns the objective at the final point.
    double solve(int maxiter, double tol = 1.0e-3, bool bMonitor = false);

    unsigned size() const { return _n; }
    double operator[](unsigned i) const { return _x[i]; }
    double& operator[](unsigned i) { return _x[i]; }
    const double* x() const { return _x.get(); }

    virtual double objective(const double* x) = 0;
    virtual void gradient(const double* x, double* df) = 0;
    // Both in one pass; the default calls gradient, then objective.
    virtual double objectiveAndGradient(const double* x, double* df);
    // Called once per completed iteration when monitoring: logs "%5d %10.5f".
    virtual void monitor(unsigned iter, double objValue);

    // Outcome codes of the minimiser.
    enum : int
    {
        LINE_SEARCH_REFUSED = 0,
        MAX_ITERATIONS = 1,
        RELATIVE_DECREASE = 2,
        STEP_SIZE = 3,
        GRADIENT_NORM = 4
    };

protected:
    int lbfgsMinimize(int m, int maxits, double epsg, double epsf, double epsx, bool bMonitor);
    // The line search along d from the current point with the initial step stp; moves
    // the point and updates f and the gradient. False when it refuses its start.
    bool lineSearch(double& f, const double* d, double& stp, double* xwork);
    // The safeguarded step of the line search on the interval [lower, upper].
    static bool lineSearchStep(double& stx, double& fx, double& dx, double& sty, double& fy, double& dy, double& stp,
                               double fp, double dp, bool& bracketed, double lower, double upper);

    unsigned _n = 0;
    std::unique_ptr<double[]> _x;
    std::unique_ptr<double[]> _grad;
};
