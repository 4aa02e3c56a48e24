/*
 * Builds the single-output regressors of a multi-output one, copying the settings of a shared
 * prototype into each.
 */
#include "Vision/OrvixVisionLib/Regression/VRegressMultiBoostArcTan.h"

#include "Vision/OrvixVisionLib/Regression/VRegressBoostArcTan.h"

namespace OrvixVisionLib {

VRegressMultiBoostArcTan::VRegressMultiBoostArcTan()
{
    // Inside a constructor this virtual call runs this class's own version.
    create_prototype();
}

VRegressMultiBoostArcTan::~VRegressMultiBoostArcTan() = default;

bool VRegressMultiBoostArcTan::create_prototype()
{
    if (!prototype)
        prototype = std::make_shared<VRegressBoostArcTan>();
    return true;
}

bool VRegressMultiBoostArcTan::create_regressors(int count)
{
    regressors.clear();
    create_prototype();
    // The cast is unchecked, so the prototype must really be a VRegressBoostArcTan.
    const auto& source = static_cast<const VRegressBoostArcTan&>(*prototype);
    for (int d = 0; d < count; ++d) {
        auto member = std::make_shared<VRegressBoostArcTan>();
        for (int i = 0; i < 4; ++i)
            member->set_parameter(i, source.inq_parameter(i));
        regressors.push_back(member);
    }
    return true;
}

} // namespace OrvixVisionLib
