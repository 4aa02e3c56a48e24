/*
 * Picks the rigid variant by the flags given to the shared base routines. preprocess passes false,
 * leaving the coefficients undivided by the moment, and transform passes true, resetting the
 * summed vector to length |d_i|; the two flags belong together.
 */
#include "Vision/OrvixVisionLib/Transforms/VTransform2DMLSEuc.h"

namespace OrvixVisionLib {

VTransform2DMLSEuc::~VTransform2DMLSEuc() = default;

bool VTransform2DMLSEuc::preprocess()
{
    return preprocess_rotational(false, "VTransform2DMLSEuc::preprocess - either input control points or output mesh "
                                          "points empty");
}

const VPoint2DVec* VTransform2DMLSEuc::transform()
{
    return transform_rotational(true, "VTransform2DMLSEuc::transform - input control points and output points do "
                                       "not match");
}

VString VTransform2DMLSEuc::describe() const
{
    return describe_method("Method:  Euclidean Moving Least Squares\n");
}

} // namespace OrvixVisionLib
