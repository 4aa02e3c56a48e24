#pragma once

#include "Vision/OrvixVisionLib/ConstrainedWarp/VTransform2DConstrainedMLSBase.h"

namespace OrvixVisionLib {

// The constrained warp with affine local fits, type 7: the transform behind
// every body reshape.
class VTransform2DConstrainedMLSAff : public VTransform2DConstrainedMLSBase
{
public:
    explicit VTransform2DConstrainedMLSAff(std::shared_ptr<VWarpConstraintManager> manager);
    ~VTransform2DConstrainedMLSAff() override;

    int inq_type() const override { return 7; }
    // Per source and vertex the scalar A_ij of the point-wise affine fit.
    void preprocess_point_mode() override;
    // Per vertex the weighted input centroid and, per control point, the
    // 2-vector B_ij = W_ij M_i^-1 (p_j - p*_i).
    void preprocess_blend_mode() override;

protected:
    // blend false selects point mode.
    VTransform2DConstrainedMLSAff(std::shared_ptr<VWarpConstraintManager> manager, bool blend);
};

} // namespace OrvixVisionLib
