/*
 * Evaluates and samples a gamma distribution. Densities are computed as logarithms and
 * exponentiated only in inq_prob, and the vector and sum forms build on the scalar one, so a
 * change to the formula belongs there.
 */
#include "Vision/OrvixVisionLib/Probability/VProbModelGamma.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VMaths.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <cmath>

namespace OrvixVisionLib {

bool VProbModelGamma::set(double shape_in, double scale_in)
{
    // Written as negated comparisons so that NaN is refused too.
    if (!(shape_in > 0.0) || !(scale_in > 0.0)) {
        report_diagnostic("VProbModelGamma::set shape or scale parameters <= 0");
        return false;
    }
    shape = shape_in;
    scale = scale_in;
    is_set = 1;
    return true;
}

double VProbModelGamma::inq_log_prob(double x) const
{
    return (shape - 1.0) * std::log(x) - x / scale - shape * std::log(scale) - VLogGamma(shape);
}

double VProbModelGamma::inq_prob(double x) const
{
    return std::exp(inq_log_prob(x));
}

VArray VProbModelGamma::inq_log_prob(const VArray& data) const
{
    if (!data.is_vector()) {
        report_diagnostic("VProbModelGamma:inq_log_prob - requires vector of univariate values\n");
        return VArray();
    }
    VArray result(1, data.inq_no_elements());
    for (int i = 0; i < data.inq_no_elements(); ++i)
        result(i) = inq_log_prob(data(i));
    return result;
}

double VProbModelGamma::inq_sum_log_prob(const VArray& data) const
{
    const VArray values = inq_log_prob(data);
    double sum = 0.0;
    for (int i = 0; i < values.inq_no_elements(); ++i)
        sum += values(i);
    return sum;
}

double VProbModelGamma::inq_sample() const
{
    // The method needs a shape of at least 1, so a smaller one is raised by 1 and corrected after
    // the loop: shape 0.5 is drawn as 1.5.
    const double a = shape >= 1.0 ? shape : shape + 1.0;
    const double d = a - 1.0 / 3.0;
    const double c = 1.0 / std::sqrt(9.0 * d);
    double x = 0.0;
    double v = 0.0;
    for (;;) {
        x = random_normal();
        v = 1.0 + c * x;
        // A cube of this would not be positive and its logarithm below would be undefined.
        if (v <= 0.0)
            continue;
        v = v * v * v;
        const double u = random_unit();
        if (std::log(u) < 0.5 * x * x + d - d * v + d * std::log(v))
            break;
    }
    double draw = d * v;
    // A gamma draw of shape + 1 times U^(1 / shape) has the wanted shape; for 0.5 the exponent is
    // 2.
    if (shape < 1.0)
        draw *= std::pow(random_unit(), 1.0 / shape);
    return draw * scale;
}

} // namespace OrvixVisionLib
