#include "Vision/OrvixVisionLib/Probability/VProbModelGauss.h"

namespace OrvixVisionLib {

VProbModelGauss::VProbModelGauss(double mean_in, double variance_in) : mean(mean_in), variance(variance_in) {}

bool VProbModelGauss::set(double mean_in, double variance_in)
{
    mean = mean_in;
    variance = variance_in;
    fit_state = 1;
    return true;
}

} // namespace OrvixVisionLib
