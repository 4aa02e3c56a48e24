/*
 * Anchors the probability model base by defining its virtual destructor out of line.
 */
#include "Vision/OrvixVisionLib/Probability/VProbModelBase.h"

namespace OrvixVisionLib {

VProbModelBase::~VProbModelBase() = default;

} // namespace OrvixVisionLib
