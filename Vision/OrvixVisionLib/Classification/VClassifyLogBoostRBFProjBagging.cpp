/*
 * Ties the bagging base to VClassifyLogBoostRBFProj by creating its members and copying whole
 * ensembles.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostRBFProjBagging.h"

#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostRBFProj.h"

namespace OrvixVisionLib {

VClassifyLogBoostRBFProjBagging::VClassifyLogBoostRBFProjBagging()
{
    // Called here because a virtual call made during the base's own construction could not reach
    // this class's new_member.
    create_prototype();
}

VClassifyLogBoostRBFProjBagging::~VClassifyLogBoostRBFProjBagging() = default;

std::shared_ptr<VClassifyBase> VClassifyLogBoostRBFProjBagging::clone() const
{
    return std::make_shared<VClassifyLogBoostRBFProjBagging>(*this);
}

std::shared_ptr<VClassifyBinaryBase> VClassifyLogBoostRBFProjBagging::new_member() const
{
    return std::make_shared<VClassifyLogBoostRBFProj>();
}

} // namespace OrvixVisionLib
