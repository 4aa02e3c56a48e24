#pragma once

#include "AuthoringTools/BodySculpting/Skeleton/SkeletonScaleEstimate.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Optimisation/VOptNonLin.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelBeta.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"

namespace OrvixVisionLib {
class VString;
}

namespace BodySculpting {

class Skeleton;

// Estimates a skeleton's bone proportions, overall scale and per-bone
// foreshortening from its bone lengths. The proportions come from 9 log
// weights, one per bone kind (both bones of a kind share one); they carry a
// diagonal Gaussian prior, and every measured bone's share of its full length
// a Beta(5, 0.5) prior that favours bones seen at full length. The posterior
// is maximised with L-BFGS (forward-difference gradients).
class SkeletonScaleEstimator : public OrvixVisionLib::VOptNonLin
{
public:
    // The built-in prior.
    SkeletonScaleEstimator();
    // The prior's means, then its standard deviations, as two arrays in the
    // array file form. A file that cannot be opened throws VException.
    explicit SkeletonScaleEstimator(const OrvixVisionLib::VString& file_name);

    // Repeatable: the calling thread's generator is seeded with 1 first.
    SkeletonScaleEstimate estimate(const Skeleton& skeleton);
    // Minus the log posterior of the current parameters; -1 before estimate.
    double inq_cost() override;

    const OrvixVisionLib::VArray& inq_parameters() const { return parameters; }
    const OrvixVisionLib::VProbModelMVarGauss& inq_prior() const { return prior; }
    const OrvixVisionLib::VProbModelBeta& inq_ratio_prior() const { return ratio_prior; }

    // softmax(bone_kind_matrix * p): the proportions of the 15 bones.
    static OrvixVisionLib::VArray proportions(const OrvixVisionLib::VArray& kind_matrix,
                                              const OrvixVisionLib::VArray& p);
    // The largest l[i] / props[i] over the measured bones; 0 when no bone is
    // measured (no estimate).
    static double scale_of(const OrvixVisionLib::VArray& props, const OrvixVisionLib::VArray& lengths);

private:
    void set_prior(const OrvixVisionLib::VArray& means, const OrvixVisionLib::VArray& deviations);

    OrvixVisionLib::VArray bone_kind_matrix;
    OrvixVisionLib::VProbModelMVarGauss prior;
    OrvixVisionLib::VProbModelBeta ratio_prior;
    OrvixVisionLib::VArray bone_lengths;
    bool has_data = false;
    OrvixVisionLib::VArray parameters;
};

} // namespace BodySculpting
