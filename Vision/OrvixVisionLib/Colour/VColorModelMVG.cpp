#include "Vision/OrvixVisionLib/Colour/VColorModelMVG.h"

namespace OrvixVisionLib {

VColorModelMVG::~VColorModelMVG() = default;

std::unique_ptr<VColorModelBase> VColorModelMVG::clone() const
{
    return std::unique_ptr<VColorModelBase>(new VColorModelMVG(*this));
}

} // namespace OrvixVisionLib
