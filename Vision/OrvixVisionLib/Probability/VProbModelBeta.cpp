/*
 * Evaluates and samples a beta distribution, with set caching the part of the log density that
 * does not depend on x.
 */
#include "Vision/OrvixVisionLib/Probability/VProbModelBeta.h"

#include "Vision/OrvixVisionLib/Core/VMaths.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelGamma.h"

#include <cmath>

namespace OrvixVisionLib {

void VProbModelBeta::set(double alpha_in, double beta_in)
{
    alpha = alpha_in;
    beta = beta_in;
    // For alpha = 2 and beta = 3 this is log(24 / (1 * 2)) = log 12.
    log_norm = VLogGamma(alpha + beta) - VLogGamma(alpha) - VLogGamma(beta);
}

double VProbModelBeta::inq_log_prob(double x) const
{
    return (alpha - 1.0) * std::log(x) + (beta - 1.0) * std::log(1.0 - x) + log_norm;
}

double VProbModelBeta::inq_sample() const
{
    const VProbModelGamma gx(alpha, 1.0);
    const VProbModelGamma gy(beta, 1.0);
    double x = 0.0;
    double y = 0.0;
    // Redrawing while both are tiny keeps the quotient below away from 0 / 0.
    do {
        x = gx.inq_sample();
        y = gy.inq_sample();
    } while (x < 1e-8 && y < 1e-8);
    return x / (x + y);
}

} // namespace OrvixVisionLib
