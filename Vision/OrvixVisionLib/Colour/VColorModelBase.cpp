#include "Vision/OrvixVisionLib/Colour/VColorModelBase.h"

namespace OrvixVisionLib {

VColorModelBase::~VColorModelBase() = default;

} // namespace OrvixVisionLib
