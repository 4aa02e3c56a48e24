#pragma once

#include <vector>

namespace OrvixVisionLib {

// Real roots of polynomials of degree one to four in closed form, the
// coefficients given from the highest power down. A quantity whose absolute
// value is below 1e-9 counts as zero. The lists are not sorted and a
// repeated root may appear more than once.

// -b / a; 0 when a counts as zero.
double solve_linear(double a, double b);
// 0, 1 or 2 roots; a zero a gives -c / b (0 when b is zero too).
std::vector<double> solve_quadratic(double a, double b, double c);
// 1, 2 or 3 roots; a zero a is solved as the quadratic b x^2 + c x + d.
std::vector<double> solve_cubic(double a, double b, double c, double d);
// 0 to 4 roots (Ferrari); a zero a is solved as the cubic.
std::vector<double> solve_quartic(double a, double b, double c, double d, double e);

} // namespace OrvixVisionLib
