/*
 * Picks the similarity variant by the flags given to the shared base routines. preprocess passes
 * true, so dividing by the moment puts the local scale into the coefficients, and transform passes
 * false to keep that length; the flags belong together.
 */
#include "Vision/OrvixVisionLib/Transforms/VTransform2DMLSSim.h"

namespace OrvixVisionLib {

VTransform2DMLSSim::~VTransform2DMLSSim() = default;

bool VTransform2DMLSSim::preprocess()
{
    return preprocess_rotational(true, "VTransform2DMLSSim::preprocess - either input control points or output mesh "
                                          "points empty");
}

const VPoint2DVec* VTransform2DMLSSim::transform()
{
    return transform_rotational(false, "VTransform2DMLSSim::transform - input control points and output points do "
                                       "not match");
}

VString VTransform2DMLSSim::describe() const
{
    return describe_method("Method:  Similarity Moving Least Squares\n");
}

} // namespace OrvixVisionLib
