/*
 * Fills the list of single-output regressors, one per output, with fresh objects that take their
 * settings from the prototype.
 */
#include "Vision/OrvixVisionLib/Regression/VRegressMultiBoostRBFProj.h"

#include "Vision/OrvixVisionLib/Regression/VRegressBoostRBFProj.h"

namespace OrvixVisionLib {

VRegressMultiBoostRBFProj::VRegressMultiBoostRBFProj()
{
    create_prototype();
}

VRegressMultiBoostRBFProj::~VRegressMultiBoostRBFProj() = default;

bool VRegressMultiBoostRBFProj::create_prototype()
{
    // An existing prototype is kept, so settings made on it survive repeated calls.
    if (!prototype)
        prototype = std::make_shared<VRegressBoostRBFProj>();
    return true;
}

bool VRegressMultiBoostRBFProj::create_regressors(int count)
{
    regressors.clear();
    create_prototype();
    // The cast is unchecked: the prototype must be a VRegressBoostRBFProj.
    const auto& source = static_cast<const VRegressBoostRBFProj&>(*prototype);
    for (int d = 0; d < count; ++d) {
        auto member = std::make_shared<VRegressBoostRBFProj>();
        for (int i = 0; i < 9; ++i)
            member->set_parameter(i, source.inq_parameter(i));
        regressors.push_back(member);
    }
    return true;
}

} // namespace OrvixVisionLib
