/*
 * Supplies the dot-product kernel and sets bias_row_flag, so that the constant 1 row contributes
 * the posterior mean's offset.
 */
#include "Vision/OrvixVisionLib/Regression/VRegressGPLinear.h"

namespace OrvixVisionLib {

VRegressGPLinear::VRegressGPLinear()
{
    bias_row_flag = true;
}

VRegressGPLinear::~VRegressGPLinear() = default;

double VRegressGPLinear::kernel(const double* u, const double* v, int length) const
{
    double sum = 0.0;
    for (int i = 0; i < length; ++i)
        sum += u[i] * v[i];
    return sum;
}

} // namespace OrvixVisionLib
