#pragma once

#include "Vision/OrvixVisionLib/Probability/VProbModelBase.h"

#include <cstdint>

namespace OrvixVisionLib {

class VArray;

// The univariate gamma distribution with shape k and scale theta:
// log p(x) = (k - 1) log x - x / theta - k log theta - log Gamma(k).
class VProbModelGamma : public VProbModelBase
{
public:
    // Shape 1, scale 1.
    VProbModelGamma() = default;
    // Stored without checks.
    VProbModelGamma(double shape_in, double scale_in) : shape(shape_in), scale(scale_in) {}

    // A shape or scale not above 0 is reported and changes nothing (false).
    bool set(double shape_in, double scale_in);
    double inq_shape() const { return shape; }
    double inq_scale() const { return scale; }

    double inq_log_prob(double x) const;
    double inq_prob(double x) const;
    // 1 x n: the log density of each element of a row or column vector; any
    // other shape is reported and gives an empty array.
    VArray inq_log_prob(const VArray& data) const;
    double inq_sum_log_prob(const VArray& data) const;
    // One draw by Marsaglia and Tsang's method from the calling thread's
    // generator.
    double inq_sample() const;

    // 1 after a successful set.
    std::int32_t is_set = 0;

private:
    double shape = 1.0;
    double scale = 1.0;
};

} // namespace OrvixVisionLib
