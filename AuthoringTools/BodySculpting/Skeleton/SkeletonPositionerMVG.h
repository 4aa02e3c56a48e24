#pragma once

#include "AuthoringTools/BodySculpting/Skeleton/SkeletonPositionerBase.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"

namespace BodySculpting {

// A skeleton positioner whose model is one multivariate Gaussian over the
// model vectors, fitted when the positioner is made from "skeletons.bin" in
// the data folder. Missing joints get their conditional mean given the placed
// ones.
class SkeletonPositionerMVG : public SkeletonPositionerBase
{
public:
    // Trains through the named representation. A training file that cannot
    // be opened throws VException.
    explicit SkeletonPositionerMVG(const OrvixVisionLib::VString& representation_name);
    // The other's Gaussian with the default "rotated_x_y" representation.
    SkeletonPositionerMVG(const SkeletonPositionerMVG& other);

    std::shared_ptr<SkeletonPositionerBase> clone() const override;
    OrvixVisionLib::VArray predict_missing(const OrvixVisionLib::VArray& vector,
                                           const OrvixVisionLib::VArray& missing) const override;
    OrvixVisionLib::VString inq_name() const override { return "MVG"; }
    OrvixVisionLib::VArray inq_conditional_samples(const OrvixVisionLib::VArray& vector,
                                                   const OrvixVisionLib::VArray& known_mask,
                                                   const OrvixVisionLib::VArray& selection_mask, int count,
                                                   OrvixVisionLib::VArray* log_probs) const override;

    // Fits the Gaussian by maximum likelihood (full covariance, no
    // regulariser) to the vectors of "skeletons.bin" in the data folder.
    void train_from_skeletons();

    const OrvixVisionLib::VProbModelMVarGauss& inq_gaussian() const { return gaussian; }

private:
    OrvixVisionLib::VProbModelMVarGauss gaussian;
};

} // namespace BodySculpting
