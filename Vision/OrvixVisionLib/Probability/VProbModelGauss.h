#pragma once

#include "Vision/OrvixVisionLib/Probability/VProbModelBase.h"

namespace OrvixVisionLib {

// The univariate Gaussian, kept as mean and variance (not standard deviation).
class VProbModelGauss : public VProbModelBase
{
public:
    VProbModelGauss() = default;
    VProbModelGauss(double mean_in, double variance_in);

    bool set(double mean_in, double variance_in);
    double inq_mean() const { return mean; }
    double inq_variance() const { return variance; }

private:
    double mean = 0.0;
    double variance = 1.0;
};

} // namespace OrvixVisionLib
