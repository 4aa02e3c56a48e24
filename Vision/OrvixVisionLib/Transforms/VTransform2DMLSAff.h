#pragma once

#include "Vision/OrvixVisionLib/Transforms/VTransform2DMLSBase.h"

#include <vector>

namespace OrvixVisionLib {

// The moving-least-squares warp whose local transforms are affine. Type 5.
// Its coefficient pass and its transform run on OpenMP threads, one block of
// mesh points each.
class VTransform2DMLSAff : public VTransform2DMLSBase
{
public:
    explicit VTransform2DMLSAff(double alpha_in = 1.0) : VTransform2DMLSBase(alpha_in) {}
    VTransform2DMLSAff(const VTransform2DMLSAff&) = default;
    VTransform2DMLSAff& operator=(const VTransform2DMLSAff&) = default;
    ~VTransform2DMLSAff() override;

    int inq_type() const override { return 5; }
    bool preprocess() override;
    const VPoint2DVec* transform() override;
    VString describe() const override;

private:
    // n_mesh x n_ctrl: w_ij (p_j - p*_i) M_i^-1 (v_i - p*_i).
    std::vector<double> coeff;
};

} // namespace OrvixVisionLib
