/*
 * Minimises a function supplied by a subclass with limited-memory BFGS, working in place on _x and
 * _grad. initialize() sets the starting point, and solve() runs lbfgsMinimize(), which turns
 * recent steps and gradient changes into a search direction. lineSearch() then tries steps along
 * it, with lineSearchStep() proposing the next trial and narrowing the interval. Trials overwrite
 * _x and _grad, so on return they belong to the last point evaluated, and whatever the loop needs
 * from before a step is saved first.
 */
#include "MachineLearning/Learning/drwnOptimizer.h"

#include "MachineLearning/Base/drwnLogger.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

namespace {

// The line search's constants.
constexpr double kFtol = 1.0e-4;
constexpr double kGtol = 0.9;
constexpr double kXtrapf = 4.0;
constexpr double kStpMin = 1.0e-20;
constexpr double kStpMax = 1.0e20;
constexpr double kXtol = 2.2250738585072014e-306; // 100 times the smallest positive normal double
constexpr int kMaxTrials = 20;
// The tolerances solve() passes for the gradient norm and the step size.
constexpr double kEps = 1.0e-6;

double dot(const double* a, const double* b, unsigned n)
{
    double s = 0.0;
    for (unsigned i = 0; i < n; i++) s += a[i] * b[i];
    return s;
}

double norm(const double* a, unsigned n)
{
    return std::sqrt(dot(a, a, n));
}

} // namespace

drwnOptimizer::drwnOptimizer(unsigned n) : _n(n)
{
    if (_n > 0) {
        _x = std::make_unique<double[]>(_n); // zeros
        _grad = std::make_unique<double[]>(_n);
    }
}

// _x and _grad are allocated together, so testing _x covers both. A source without arrays gives a
// copy that has the size but no arrays.
drwnOptimizer::drwnOptimizer(const drwnOptimizer& o) : _n(o._n)
{
    if (_n > 0 && o._x) {
        _x = std::make_unique<double[]>(_n);
        _grad = std::make_unique<double[]>(_n);
        std::copy(o._x.get(), o._x.get() + _n, _x.get());
        std::copy(o._grad.get(), o._grad.get() + _n, _grad.get());
    }
}

drwnOptimizer& drwnOptimizer::operator=(const drwnOptimizer& o)
{
    // Without this test, self-assignment would free the arrays it is about to copy.
    if (this == &o) return *this;
    _n = o._n;
    _x.reset();
    _grad.reset();
    if (_n > 0 && o._x) {
        _x = std::make_unique<double[]>(_n);
        _grad = std::make_unique<double[]>(_n);
        std::copy(o._x.get(), o._x.get() + _n, _x.get());
        std::copy(o._grad.get(), o._grad.get() + _n, _grad.get());
    }
    return *this;
}

// x0 must hold n values and must not point into the present _x, which is freed before x0 is read.
void drwnOptimizer::initialize(unsigned n, const double* x0)
{
    DRWN_ASSERT(n != 0);
    _n = n;
    _x = std::make_unique<double[]>(_n);
    _grad = std::make_unique<double[]>(_n);
    initialize(x0);
}

void drwnOptimizer::initialize(const double* x0)
{
    DRWN_ASSERT(_n != 0);
    if (x0 == nullptr) std::fill(_x.get(), _x.get() + _n, 0.0);
    else std::copy(x0, x0 + _n, _x.get());
}

// The returned value comes from a fresh evaluation at the final point, also after a failure, which
// is only logged.
double drwnOptimizer::solve(int maxiter, double tol, bool bMonitor)
{
    DRWN_ASSERT(_x != NULL);
    // At most seven correction pairs, and no more than there are variables, as lbfgsMinimize()
    // requires: n = 3 gives m = 3.
    const int m = int(std::min(_n, 7u));
    const int info = lbfgsMinimize(m, maxiter, kEps, tol, kEps, bMonitor);
    switch (info) {
    case MAX_ITERATIONS: DRWN_LOG_MESSAGE("Maximum number of iterations reached."); break;
    case RELATIVE_DECREASE: DRWN_LOG_MESSAGE("Optimization converged (relative function decrease <= tol)."); break;
    case STEP_SIZE: DRWN_LOG_MESSAGE("Optimization converged (step size <= eps)"); break;
    case GRADIENT_NORM: DRWN_LOG_MESSAGE("Optimization converged (gradient norm <= eps)"); break;
    default:
        DRWN_LOG_ERROR("Parameters were: _n = " << _n << ", m = " << m << ", bMonitor = " << (bMonitor ? 1 : 0)
                                                << ", tol = " << tol << ", eps = " << kEps << ", maxiter = " << maxiter
                                                << ", info = " << info);
        break;
    }
    return objective(_x.get());
}

// Fallback for subclasses that compute the two separately; overriding it lets them share the work.
double drwnOptimizer::objectiveAndGradient(const double* x, double* df)
{
    gradient(x, df);
    return objective(x);
}

void drwnOptimizer::monitor(unsigned iter, double objValue)
{
    if (drwnLogger::admits(DRWN_LL_MESSAGE)) {
        // A huge value can need more than 64 characters in this format; snprintf then cuts the
        // line short.
        char line[64];
        snprintf(line, sizeof(line), "%5d %10.5f", int(iter), objValue);
        drwnLogger::writeMessage(DRWN_LL_MESSAGE, line);
    }
    std::cout.flush();
}

// Returns the reason for stopping. epsg bounds the gradient norm, epsf the relative decrease and
// epsx the length of the step.
int drwnOptimizer::lbfgsMinimize(int m, int maxits, double epsg, double epsf, double epsx, bool bMonitor)
{
    DRWN_ASSERT((m > 0) && (m <= (int)_n));
    DRWN_ASSERT((epsg >= 0.0) && (epsf >= 0.0) && (epsx >= 0.0));

    const unsigned n = _n;
    // Ring of m correction pairs; slot p of s holds the search direction while the
    // line search runs and the step taken afterwards.
    std::vector<double> s(size_t(m) * n, 0.0);
    // y holds the gradient change of each step, rho the reciprocal of y · s, and alpha the first
    // loop's coefficients for use in the second.
    std::vector<double> y(size_t(m) * n, 0.0);
    std::vector<double> rho(size_t(m), 0.0);
    std::vector<double> alpha(size_t(m), 0.0);
    std::vector<double> w(n, 0.0);
    std::vector<double> xold(n, 0.0);
    std::vector<double> diag(n, 1.0);
    std::vector<double> xwork(n, 0.0);
    auto S = [&](int slot) { return s.data() + size_t(slot) * n; };
    auto Y = [&](int slot) { return y.data() + size_t(slot) * n; };

    double* x = _x.get();
    double* g = _grad.get();
    double f = objectiveAndGradient(x, g);
    for (unsigned i = 0; i < n; i++) S(0)[i] = -g[i];
    // The first direction is steepest descent, scaled so that the first trial moves x by a
    // distance of 1: g = (3, 4) has norm 5, so stp = 0.2.
    double stp = 1.0 / norm(g, n);
    if (maxits < 1) return MAX_ITERATIONS;

    double fold = f;
    int p = 0;
    for (int k = 0;;) {
        std::copy(x, x + n, xold.begin());
        if (k > 0) {
            // p is the slot written next, so the newest pair sits one before it; adding m keeps
            // the index non-negative (p = 0, m = 7 gives 6).
            const int newest = (p + m - 1) % m;
            const double ys = dot(Y(newest), S(newest), n);
            const double yy = dot(Y(newest), Y(newest), n);
            // Scales the identity to the curvature seen along the last step, as the starting guess
            // for the inverse Hessian.
            const double gamma = ys / yy;
            std::fill(diag.begin(), diag.end(), gamma);
            rho[size_t(newest)] = 1.0 / ys;

            const int bound = std::min(k, m);
            for (unsigned i = 0; i < n; i++) w[i] = -g[i];
            // Two-loop recursion: this pass runs from the newest pair to the oldest, the next one
            // back again, and w ends as minus the approximate inverse Hessian times g. The two
            // orders must mirror each other.
            for (int j = 0, slot = newest; j < bound; j++, slot = (slot + m - 1) % m) {
                alpha[size_t(slot)] = rho[size_t(slot)] * dot(S(slot), w.data(), n);
                const double* yi = Y(slot);
                for (unsigned i = 0; i < n; i++) w[i] -= alpha[size_t(slot)] * yi[i];
            }
            for (unsigned i = 0; i < n; i++) w[i] *= diag[i];
            // With m = 7 and newest = 2, three pairs give slot 0 and seven give slot 3.
            const int oldest = (newest - bound + 1 + m) % m;
            for (int j = 0, slot = oldest; j < bound; j++, slot = (slot + 1) % m) {
                const double beta = rho[size_t(slot)] * dot(Y(slot), w.data(), n);
                const double* si = S(slot);
                for (unsigned i = 0; i < n; i++) w[i] += (alpha[size_t(slot)] - beta) * si[i];
            }
            // In a full ring this overwrites the oldest pair, so it has to wait until both loops
            // have used it.
            std::copy(w.begin(), w.end(), S(p));
            // The direction already carries a length estimate, so the full step is tried first.
            stp = 1.0;
        }
        std::copy(g, g + n, w.begin()); // the gradient before the step

        if (!lineSearch(f, S(p), stp, xwork.data())) return LINE_SEARCH_REFUSED;

        double* sp = S(p);
        double* yp = Y(p);
        // Slot p changes meaning here, from direction to step actually taken, paired with the
        // gradient change that goes with it.
        for (unsigned i = 0; i < n; i++) {
            sp[i] = stp * sp[i];
            yp[i] = g[i] - w[i];
        }
        p = (p + 1) % m;
        k += 1;
        if (bMonitor) monitor(unsigned(k), f);

        if (norm(g, n) <= epsg) return GRADIENT_NORM;
        // The floor of 1 makes the test absolute for small values: with epsf = 0.001, going from
        // 0.5 to 0.4995 stops. A step without decrease stops here too.
        if ((fold - f) <= epsf * std::max(std::max(std::fabs(fold), std::fabs(f)), 1.0)) return RELATIVE_DECREASE;
        double dx2 = 0.0;
        for (unsigned i = 0; i < n; i++) dx2 += (x[i] - xold[i]) * (x[i] - xold[i]);
        if (std::sqrt(dx2) <= epsx) return STEP_SIZE;
        // Tested last, so convergence on the final permitted iteration is reported as convergence.
        if (k >= maxits) return MAX_ITERATIONS;
        fold = f;
    }
}

// Looks for a step with enough decrease and a flat enough slope. It returns false only if the
// start is unusable, before x, g or f change; running out of trials still returns true.
bool drwnOptimizer::lineSearch(double& f, const double* d, double& stp, double* xwork)
{
    const unsigned n = _n;
    double* x = _x.get();
    double* g = _grad.get();

    const double finit = f;
    const double dginit = dot(g, d, n);
    // The negated comparison also rejects a NaN step. A zero gradient ends here as well, since its
    // slope along d is 0.
    if (!(stp > 0.0) || dginit >= 0.0) return false;

    std::copy(x, x + n, xwork);
    bool bracketed = false;
    bool stage1 = true;
    bool infoc = true;
    // Starts enormous so that the first bracket does not trigger the bisection below.
    double width = kStpMax - kStpMin;
    double width1 = 2.0 * width;
    // stx is the best step so far and sty the other end of the interval, each with its value and
    // slope; both start at 0.
    double stx = 0.0, fx = finit, dgx = dginit;
    double sty = 0.0, fy = finit, dgy = dginit;
    const double dgtest = kFtol * dginit;

    for (int trial = 0; trial < kMaxTrials; trial++) {
        double stmin, stmax;
        if (bracketed) {
            stmin = std::min(stx, sty);
            stmax = std::max(stx, sty);
        } else {
            stmin = stx;
            stmax = stp + kXtrapf * (stp - stx);
        }
        stp = std::max(stp, kStpMin);
        stp = std::min(stp, kStpMax);
        // When no further progress is possible, the best step is evaluated once more, so that x, g
        // and f end up there and not at a worse trial.
        if ((bracketed && (stp <= stmin || stp >= stmax)) || trial == kMaxTrials - 1 || !infoc ||
            (bracketed && stmax - stmin <= kXtol * stmax)) {
            stp = stx;
        }

        for (unsigned i = 0; i < n; i++) x[i] = xwork[i] + stp * d[i];
        f = objectiveAndGradient(x, g);
        const double dg = dot(g, d, n);
        const double ftest1 = finit + stp * dgtest;

        if ((bracketed && (stp <= stmin || stp >= stmax)) || !infoc) return true;
        if (stp == kStpMax && f <= ftest1 && dg <= dgtest) return true;
        if (stp == kStpMin && (f >= ftest1 || dg >= dgtest)) return true;
        if (bracketed && stmax - stmin <= kXtol * stmax) return true;
        // The regular exit. From value 10 and slope -2, a step of 1 needs a value of at most
        // 9.9998 and a slope of at most 1.8 in magnitude.
        if (f <= ftest1 && std::fabs(dg) <= -kGtol * dginit) return true;

        if (stage1 && (f > ftest1 || dg < dgtest)) {
            // The modified function f(stp) - stp * dgtest while no point of sufficient
            // decrease has been found.
            double fxm = fx - stx * dgtest;
            double fym = fy - sty * dgtest;
            double dgxm = dgx - dgtest;
            double dgym = dgy - dgtest;
            const double fm = f - stp * dgtest;
            const double dgm = dg - dgtest;
            infoc = lineSearchStep(stx, fxm, dgxm, sty, fym, dgym, stp, fm, dgm, bracketed, stmin, stmax);
            // The call may have moved stx and sty, so the true values are rebuilt from their new
            // positions.
            fx = fxm + stx * dgtest;
            fy = fym + sty * dgtest;
            dgx = dgxm + dgtest;
            dgy = dgym + dgtest;
        } else {
            // Never set back: from here on the interval is updated with the true function.
            stage1 = false;
            infoc = lineSearchStep(stx, fx, dgx, sty, fy, dgy, stp, f, dg, bracketed, stmin, stmax);
        }

        if (bracketed) {
            // Interpolation can shrink the bracket very slowly. If it is still at least 66% of its
            // width two updates ago, say 0.7 after 1.0, the midpoint is tried instead.
            if (std::fabs(sty - stx) >= 0.66 * width1) stp = stx + 0.5 * (sty - stx);
            width1 = width;
            width = std::fabs(sty - stx);
        }
    }
    return true;
}

// Picks the next trial by interpolating between stx and the current trial, then updates the
// interval. It returns false, changing nothing, if the trial lies outside the bracket, the slope
// at stx does not descend towards it, or the limits are crossed.
bool drwnOptimizer::lineSearchStep(double& stx, double& fx, double& dx, double& sty, double& fy, double& dy,
                                   double& stp, double fp, double dp, bool& bracketed, double lower, double upper)
{
    if ((bracketed && (stp <= std::min(stx, sty) || stp >= std::max(stx, sty))) || dx * (stp - stx) >= 0.0 ||
        upper < lower) {
        return false;
    }
    // Negative when the slopes at stx and stp have opposite signs. dx cannot be 0 here, as the
    // test above rejects it.
    const double sgnd = dp * (dx / std::fabs(dx));
    double stpf;
    bool bound;
    if (fp > fx) {
        // The trial is higher, so a minimum lies in between. The cubic minimiser is used if it is
        // nearer stx than the quadratic one, otherwise their midpoint. For (t - 1)² with stx = 0
        // and a trial at 3, both give 1.
        const double theta = 3.0 * (fx - fp) / (stp - stx) + dx + dp;
        // Dividing by the largest magnitude keeps the squares under the root from overflowing.
        const double s = std::max(std::max(std::fabs(theta), std::fabs(dx)), std::fabs(dp));
        double gamma = s * std::sqrt((theta / s) * (theta / s) - (dx / s) * (dp / s));
        if (stp < stx) gamma = -gamma;
        const double r = (gamma - dx + theta) / (gamma - dx + gamma + dp);
        const double stpc = stx + r * (stp - stx);
        const double stpq = stx + 0.5 * (dx / ((fx - fp) / (stp - stx) + dx)) * (stp - stx);
        stpf = std::fabs(stpc - stx) < std::fabs(stpq - stx) ? stpc : stpc + 0.5 * (stpq - stpc);
        bracketed = true;
        bound = true;
    } else if (sgnd < 0.0) {
        // Lower value but opposite slope: the minimum has been passed. Of the cubic and secant
        // steps, the one farther from stp wins. For (t - 1)² with stx = 0 and a trial at 1.5, the
        // secant gives 1.
        const double theta = 3.0 * (fx - fp) / (stp - stx) + dx + dp;
        const double s = std::max(std::max(std::fabs(theta), std::fabs(dx)), std::fabs(dp));
        double gamma = s * std::sqrt((theta / s) * (theta / s) - (dx / s) * (dp / s));
        if (stp > stx) gamma = -gamma;
        const double r = (gamma - dp + theta) / (gamma - dp + gamma + dx);
        const double stpc = stp + r * (stx - stp);
        const double stpq = stp + (dp / (dp - dx)) * (stx - stp);
        stpf = std::fabs(stpc - stp) > std::fabs(stpq - stp) ? stpc : stpq;
        bracketed = true;
        bound = false;
    } else if (std::fabs(dp) < std::fabs(dx)) {
        const double theta = 3.0 * (fx - fp) / (stp - stx) + dx + dp;
        const double s = std::max(std::max(std::fabs(theta), std::fabs(dx)), std::fabs(dp));
        // The slope keeps its sign but flattens, and the cubic may then have no minimiser; the max
        // keeps the root real.
        double gamma = s * std::sqrt(std::max(0.0, (theta / s) * (theta / s) - (dx / s) * (dp / s)));
        if (stp > stx) gamma = -gamma;
        const double r = (gamma - dp + theta) / (gamma + dx - dp + gamma);
        double stpc;
        // A negative r puts the cubic's minimiser beyond stp; otherwise the limit on that side
        // stands in for it.
        if (r < 0.0 && gamma != 0.0) stpc = stp + r * (stx - stp);
        else stpc = stp > stx ? upper : lower;
        const double stpq = stp + (dp / (dp - dx)) * (stx - stp);
        // Inside a bracket the nearer candidate is the cautious choice; without one, the farther
        // candidate helps to reach the minimum sooner.
        if (bracketed) stpf = std::fabs(stp - stpc) < std::fabs(stp - stpq) ? stpc : stpq;
        else stpf = std::fabs(stp - stpc) > std::fabs(stp - stpq) ? stpc : stpq;
        bound = true;
    } else {
        // The slope does not flatten, so stx tells little: interpolate towards sty if there is a
        // bracket, otherwise go straight to the limit.
        bound = false;
        if (bracketed) {
            const double theta = 3.0 * (fp - fy) / (sty - stp) + dy + dp;
            const double s = std::max(std::max(std::fabs(theta), std::fabs(dy)), std::fabs(dp));
            double gamma = s * std::sqrt((theta / s) * (theta / s) - (dy / s) * (dp / s));
            if (stp > sty) gamma = -gamma;
            const double r = (gamma - dp + theta) / (gamma - dp + gamma + dy);
            stpf = stp + r * (sty - stp);
        } else {
            stpf = stp > stx ? upper : lower;
        }
    }

    // Done after the interpolation, which needs the old endpoints. A higher trial becomes sty;
    // otherwise it becomes stx, and the old stx becomes sty if the slope changed sign.
    if (fp > fx) {
        sty = stp;
        fy = fp;
        dy = dp;
    } else {
        if (sgnd < 0.0) {
            sty = stx;
            fy = fx;
            dy = dx;
        }
        stx = stp;
        fx = fp;
        dx = dp;
    }

    stpf = std::min(upper, stpf);
    stpf = std::max(lower, stpf);
    stp = stpf;
    if (bracketed && bound) {
        // Keeps the trial within 66% of the way from stx to sty, so it cannot cling to the far
        // end: for 0 and 3 the limit is 1.98.
        if (sty > stx) stp = std::min(stx + 0.66 * (sty - stx), stp);
        else stp = std::max(stx + 0.66 * (sty - stx), stp);
    }
    return true;
}
