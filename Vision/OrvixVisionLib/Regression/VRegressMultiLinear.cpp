/*
 * Creates one ridge regressor per output and gives each the prototype's two settings, but not its
 * weights.
 */
#include "Vision/OrvixVisionLib/Regression/VRegressMultiLinear.h"

#include "Vision/OrvixVisionLib/Regression/VRegressLinear.h"

namespace OrvixVisionLib {

VRegressMultiLinear::VRegressMultiLinear()
{
    create_prototype();
}

VRegressMultiLinear::~VRegressMultiLinear() = default;

bool VRegressMultiLinear::create_prototype()
{
    if (!prototype)
        prototype = std::make_shared<VRegressLinear>();
    return true;
}

bool VRegressMultiLinear::create_regressors(int count)
{
    regressors.clear();
    create_prototype();
    // The unchecked cast needs a prototype that is a VRegressLinear.
    const auto& source = static_cast<const VRegressLinear&>(*prototype);
    for (int d = 0; d < count; ++d) {
        // A new object starts untrained, even when the prototype holds a model.
        auto member = std::make_shared<VRegressLinear>();
        for (int i = 0; i < 2; ++i)
            member->set_parameter(i, source.inq_parameter(i));
        regressors.push_back(member);
    }
    return true;
}

} // namespace OrvixVisionLib
