/*
 * Ties the bagging base to VClassifyLogReg by creating its members and copying whole ensembles.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyLogRegBagging.h"

#include "Vision/OrvixVisionLib/Classification/VClassifyLogReg.h"

namespace OrvixVisionLib {

VClassifyLogRegBagging::VClassifyLogRegBagging()
{
    // Left to this constructor because new_member cannot be reached virtually while the base is
    // being built.
    create_prototype();
}

VClassifyLogRegBagging::~VClassifyLogRegBagging() = default;

std::shared_ptr<VClassifyBase> VClassifyLogRegBagging::clone() const
{
    return std::make_shared<VClassifyLogRegBagging>(*this);
}

std::shared_ptr<VClassifyBinaryBase> VClassifyLogRegBagging::new_member() const
{
    return std::make_shared<VClassifyLogReg>();
}

} // namespace OrvixVisionLib
