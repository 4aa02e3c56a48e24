/*
 * Supplies a polynomial kernel by repeated multiplication, with the constant 1 row switched on and
 * the degree checked before use.
 */
#include "Vision/OrvixVisionLib/Regression/VRegressGPPolynomial.h"

#include <cmath>

namespace OrvixVisionLib {

VRegressGPPolynomial::VRegressGPPolynomial()
{
    bias_row_flag = true;
}

VRegressGPPolynomial::~VRegressGPPolynomial() = default;

double VRegressGPPolynomial::kernel(const double* u, const double* v, int length) const
{
    double dot = 1.0;
    for (int i = 0; i < length; ++i)
        dot += u[i] * v[i];
    double value = 1.0;
    for (int p = 0; p < degree; ++p)
        value *= dot;
    return value;
}

bool VRegressGPPolynomial::set_kernel_value(double value)
{
    // The negated comparison also rejects NaN, and the bound keeps the cast in range.
    if (!(std::abs(value) <= 1000.0) || value != std::trunc(value))
        return false;
    degree = static_cast<int>(value);
    return true;
}

} // namespace OrvixVisionLib
