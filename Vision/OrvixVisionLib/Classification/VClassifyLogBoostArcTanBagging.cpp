/*
 * Builds a bagged ensemble whose members are arc-tangent boosting classifiers, with the ensemble
 * work left to the base class.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostArcTanBagging.h"

#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostArcTan.h"

namespace OrvixVisionLib {

VClassifyLogBoostArcTanBagging::VClassifyLogBoostArcTanBagging()
{
    // Called here because during the base constructor a virtual call would not yet reach this
    // class's new_member.
    create_prototype();
}

VClassifyLogBoostArcTanBagging::~VClassifyLogBoostArcTanBagging() = default;

std::shared_ptr<VClassifyBase> VClassifyLogBoostArcTanBagging::clone() const
{
    return std::make_shared<VClassifyLogBoostArcTanBagging>(*this);
}

std::shared_ptr<VClassifyBinaryBase> VClassifyLogBoostArcTanBagging::new_member() const
{
    return std::make_shared<VClassifyLogBoostArcTan>();
}

} // namespace OrvixVisionLib
