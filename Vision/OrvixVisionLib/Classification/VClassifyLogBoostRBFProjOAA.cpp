/*
 * Ties the one-against-all base to VClassifyLogBoostRBFProj by creating its members and copying
 * whole classifiers.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostRBFProjOAA.h"

#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostRBFProj.h"

namespace OrvixVisionLib {

VClassifyLogBoostRBFProjOAA::VClassifyLogBoostRBFProjOAA()
{
    // Must run in this constructor: during base construction a virtual call would not yet reach
    // this class's new_member.
    create_prototype();
}

VClassifyLogBoostRBFProjOAA::~VClassifyLogBoostRBFProjOAA() = default;

std::shared_ptr<VClassifyBase> VClassifyLogBoostRBFProjOAA::clone() const
{
    return std::make_shared<VClassifyLogBoostRBFProjOAA>(*this);
}

std::shared_ptr<VClassifyBinaryBase> VClassifyLogBoostRBFProjOAA::new_member() const
{
    return std::make_shared<VClassifyLogBoostRBFProj>();
}

} // namespace OrvixVisionLib
