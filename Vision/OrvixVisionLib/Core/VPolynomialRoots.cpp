/*
 * Solves real polynomials of degree one to four by formula. The cubic and the quartic divide by
 * the leading coefficient, shift the variable so that the second-highest term vanishes, solve that
 * reduced equation and shift the roots back at the end. Control passes downwards: a quartic needs
 * a cubic for its resolvent and two quadratics for its factors, and a vanishing leading
 * coefficient hands the cubic or quartic to the next lower degree. No state is kept between calls.
 */
#include "Vision/OrvixVisionLib/Core/VPolynomialRoots.h"

#include <cmath>

namespace OrvixVisionLib {

namespace {

bool counts_as_zero(double v)
{
    return v > -1e-9 && v < 1e-9;
}

// The real cube root with the sign kept, through the power function.
double cube_root(double v)
{
    // std::pow gives NaN for a negative base with a fractional exponent, so the power is taken of
    // the magnitude.
    return v < 0 ? -std::pow(-v, 0.3333333333333333) : std::pow(v, 0.3333333333333333);
}

} // namespace

double solve_linear(double a, double b)
{
    return counts_as_zero(a) ? 0.0 : -b / a;
}

std::vector<double> solve_quadratic(double a, double b, double c)
{
    if (counts_as_zero(a))
        return {counts_as_zero(b) ? 0.0 : -c / b};
    const double h = b / (2 * a);
    // This is the discriminant divided by 4a², so its root is already half the distance between
    // the two solutions.
    const double delta = h * h - c / a;
    if (counts_as_zero(delta))
        return {-h};
    if (delta < 0)
        return {};
    const double s = std::sqrt(delta);
    return {s - h, -s - h};
}

std::vector<double> solve_cubic(double a, double b, double c, double d)
{
    // A straight or quadratic profile (a Bezier segment whose cubic term
    // vanishes) is solved as the lower-degree equation.
    if (counts_as_zero(a))
        return solve_quadratic(b, c, d);
    const double B = b / a, C = c / a, D = d / a;
    // With x = t - B/3 the equation becomes t³ + 3Qt + 2R = 0, and the sign of Q³ + R² decides how
    // many real roots it has.
    const double Q = C / 3 - B * B / 9;
    const double R = (2 * B * B * B - 9 * B * C) / 54 + D / 2;
    const double delta = Q * Q * Q + R * R;
    std::vector<double> roots;
    if (counts_as_zero(delta)) {
        if (counts_as_zero(R)) {
            roots = {0.0};
        } else {
            const double v = cube_root(-R);
            roots = {2 * v, -v};
        }
    } else if (delta > 0) {
        // Both terms are non-negative, so nothing cancels, and t is above zero here, which keeps
        // the division by v defined.
        const double t = std::sqrt(delta) + std::fabs(R);
        const double v = cube_root(t);
        const double w = Q / v;
        roots = {R > 0 ? w - v : v - w};
    } else {
        // Here Q is negative and R² is less than -Q³, so the acos argument stays within -1 to 1.
        // For x³ - 6x² + 11x - 6, Q = -1/3 and R = 0, theta is 30 degrees, and the shifted roots
        // come out as 3, 1, 2.
        const double theta = std::acos(-R / std::sqrt(-Q * Q * Q)) / 3;
        const double m = 2 * std::sqrt(-Q);
        roots = {m * std::cos(theta), m * std::cos(theta + 2.0943951023931953),
                 m * std::cos(theta + 4.1887902047863905)};
    }
    for (double& x : roots)
        x -= B / 3;
    return roots;
}

std::vector<double> solve_quartic(double a, double b, double c, double d, double e)
{
    if (counts_as_zero(a))
        return solve_cubic(b, c, d, e);
    const double B = b / a, C = c / a, D = d / a, E = e / a;
    const double B2 = B * B;
    const double p = C - 0.375 * B2;
    const double q = 0.125 * B2 * B - 0.5 * B * C + D;
    const double r = 0.0625 * B2 * C - 0.01171875 * B2 * B2 - 0.25 * B * D + E;
    std::vector<double> roots;
    if (counts_as_zero(r)) {
        roots.push_back(0.0);
        for (const double x : solve_cubic(1, 0, p, q))
            roots.push_back(x);
    } else {
        // A root z of the resolvent lets the reduced quartic y⁴ + py² + qy + r split into two
        // quadratics. For x⁴ - 5x² + 4, z = 2 gives h = 0 and g = 9, hence y² + 3y + 2 and y² - 3y
        // + 2 with roots -1, -2, 2, 1.
        const double z = solve_cubic(1, -0.5 * p, -r, 0.5 * r * p - 0.125 * q * q).front();
        const double h = z * z - r;
        const double g = 2 * z - p;
        if ((h < 0 && !counts_as_zero(h)) || (g < 0 && !counts_as_zero(g)))
            return {};
        const double m = counts_as_zero(h) ? 0.0 : std::sqrt(h);
        const double o = counts_as_zero(g) ? 0.0 : std::sqrt(g);
        // The sign of s follows q, because multiplying the two factors must give back the term qy.
        const double s = q >= 0 ? o : -o;
        for (const double x : solve_quadratic(1, s, z - m))
            roots.push_back(x);
        for (const double x : solve_quadratic(1, -s, z + m))
            roots.push_back(x);
    }
    for (double& x : roots)
        x -= B / 4;
    return roots;
}

} // namespace OrvixVisionLib
