/*
 * Sets up a three-entry tuning list and reads the chosen values back, with both functions relying
 * on the same fixed order: phi, alpha, number of weak regressors.
 */
#include "Vision/OrvixVisionLib/Regression/VRegressBoostTuning.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Learning/VOptParam.h"

namespace OrvixVisionLib {

void VRegressBoostTuning::init(std::vector<VOptParam>& params)
{
    // Only ever grows the list, so a caller's entries from index 3 on stay as they are.
    if (params.size() < 3)
        params.resize(3);
    const double factors[] = {0.00001, 0.001, 0.01, 0.1, 1.0};
    params[0].SetPossibleValues("regularisation_value_phi", VArray(factors, 5));
    params[1].SetPossibleValues("regularisation_value_alpha", VArray(factors, 5));
    params[2].SetRange("n_weak_regressors", 0, 10, 10);
}

bool VRegressBoostTuning::read(const std::vector<VOptParam>& params, double& phi, double& alpha, uint32_t& n_weak)
{
    if (params.size() < 3)
        return false;
    params[0].GetValue(phi);
    params[1].GetValue(alpha);
    unsigned int n = n_weak;
    params[2].GetValue(n);
    n_weak = n;
    return true;
}

} // namespace OrvixVisionLib
