#pragma once

#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

class VOptParam;

// The hyper-parameters both boosted regressors offer to the search: the two
// regularisation factors (phi, alpha) and the number of weak regressors.
struct VRegressBoostTuning
{
    // Fills the first three entries (made when missing) with the offered values.
    static void init(std::vector<VOptParam>& params);
    // Reads the chosen values back; false, leaving the outputs alone, when the
    // entries were never made.
    static bool read(const std::vector<VOptParam>& params, double& phi, double& alpha, uint32_t& n_weak);
};

} // namespace OrvixVisionLib
