#include "Vision/OrvixVisionLib/Arrays/VArrayMatrixBase.h"

namespace OrvixVisionLib {

VArrayMatrixBase::VArrayMatrixBase(int max_no_dims) : VArrayBase(max_no_dims) {}

VArrayMatrixBase::~VArrayMatrixBase() = default;

} // namespace OrvixVisionLib
