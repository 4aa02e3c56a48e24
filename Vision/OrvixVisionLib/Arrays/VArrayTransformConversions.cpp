/*
 * Lets an array be constructed directly from a transform, by delegating to construction from its
 * matrix.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include "Vision/OrvixVisionLib/Transforms/VTransform2DProj.h"

namespace OrvixVisionLib {

VArray::VArray(const VTransform2DProj& transform) : VArray(transform.inq_matrix()) {}

} // namespace OrvixVisionLib
