/*
 * Declares the chain variant of the discrete shape model, which supplies the pair statistics and
 * the candidate search for the base class's training and fit.
 */
#pragma once

#include "Vision/OrvixVisionLib/Shape/VShapeDiscreteBase.h"

#include <vector>

namespace OrvixVisionLib {

// Landmarks linked as a chain: k to k + 1.
class VShapeChain : public VShapeDiscreteBase
{
public:
    VShapeChain() = default;
    ~VShapeChain() override;

    VString inq_component_sub_type() const override { return "VShapeChain"; }

    // Entry k covers landmarks k and k + 1, so N landmarks have N - 1 entries.
    std::vector<VProbModelMVarGauss> pair_dists;

protected:
    void train_pairs(const VArray& aligned) override;
    bool write_pairs(const VString& file_name) const override;
    bool read_pairs(const VString& file_name, int no_landmarks) override;
    std::vector<int> choose(const VConfidenceMaps& maps, const VTransform2DSim& t, double& log_prob,
                            double& before) override;
};

} // namespace OrvixVisionLib
