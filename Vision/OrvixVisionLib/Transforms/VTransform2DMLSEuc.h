#pragma once

#include "Vision/OrvixVisionLib/Transforms/VTransform2DMLSBase.h"

namespace OrvixVisionLib {

// The moving-least-squares warp whose local transforms are rigid (rotation and translation). Type 4.
class VTransform2DMLSEuc : public VTransform2DMLSBase
{
public:
    explicit VTransform2DMLSEuc(double alpha_in = 1.0) : VTransform2DMLSBase(alpha_in) {}
    ~VTransform2DMLSEuc() override;

    int inq_type() const override { return 4; }
    bool preprocess() override;
    const VPoint2DVec* transform() override;
    VString describe() const override;
};

} // namespace OrvixVisionLib
