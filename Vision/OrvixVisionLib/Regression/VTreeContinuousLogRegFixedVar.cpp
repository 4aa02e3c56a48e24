/*
 * Switches the logistic-gate tree to unit variances by setting one flag that the inherited cost
 * and split code read.
 */
#include "Vision/OrvixVisionLib/Regression/VTreeContinuousLogRegFixedVar.h"

namespace OrvixVisionLib {

VTreeContinuousLogRegFixedVar::VTreeContinuousLogRegFixedVar(double min_variance_in, uint32_t no_data_to_split_in)
    : VTreeContinuousLogReg(min_variance_in, no_data_to_split_in)
{
    fixed_variance = true;
}

VTreeContinuousLogRegFixedVar::~VTreeContinuousLogRegFixedVar() = default;

// Overridden so that children are of this class too; the inherited version would create nodes with
// free variances.
std::unique_ptr<VTreeContinuousBase> VTreeContinuousLogRegFixedVar::create_child() const
{
    auto child = std::make_unique<VTreeContinuousLogRegFixedVar>(min_variance, no_data_to_split);
    child->reg_value = reg_value;
    child->max_iterations = max_iterations;
    return child;
}

} // namespace OrvixVisionLib
