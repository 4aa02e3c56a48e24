#pragma once

#include "Vision/OrvixVisionLib/Transforms/VTransform2DMLSBase.h"

namespace OrvixVisionLib {

// The moving-least-squares warp whose local transforms are similarity (rotation, uniform scale and translation). Type 6.
class VTransform2DMLSSim : public VTransform2DMLSBase
{
public:
    explicit VTransform2DMLSSim(double alpha_in = 1.0) : VTransform2DMLSBase(alpha_in) {}
    ~VTransform2DMLSSim() override;

    int inq_type() const override { return 6; }
    bool preprocess() override;
    const VPoint2DVec* transform() override;
    VString describe() const override;
};

} // namespace OrvixVisionLib
