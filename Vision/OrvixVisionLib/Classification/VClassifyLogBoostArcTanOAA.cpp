/*
 * Makes fresh arc-tangent members for the one-against-all scheme and copies whole classifiers for
 * callers that hold only a base pointer.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostArcTanOAA.h"

#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostArcTan.h"

namespace OrvixVisionLib {

VClassifyLogBoostArcTanOAA::VClassifyLogBoostArcTanOAA()
{
    // Called here because a virtual call made while the base is under construction would not reach
    // this class's new_member.
    create_prototype();
}

VClassifyLogBoostArcTanOAA::~VClassifyLogBoostArcTanOAA() = default;

std::shared_ptr<VClassifyBase> VClassifyLogBoostArcTanOAA::clone() const
{
    return std::make_shared<VClassifyLogBoostArcTanOAA>(*this);
}

std::shared_ptr<VClassifyBinaryBase> VClassifyLogBoostArcTanOAA::new_member() const
{
    return std::make_shared<VClassifyLogBoostArcTan>();
}

} // namespace OrvixVisionLib
