#pragma once

#include "Vision/OrvixVisionLib/Colour/VColorModelBase.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"

namespace OrvixVisionLib {

// A pixel colour model holding one multivariate Gaussian.
class VColorModelMVG : public VColorModelBase
{
public:
    // An empty Gaussian, no channels: untrained.
    VColorModelMVG() = default;
    ~VColorModelMVG() override;

    // A new VColorModelMVG with the same channel count and a copy of the Gaussian.
    std::unique_ptr<VColorModelBase> clone() const override;

    const VProbModelMVarGauss& inq_gaussian() const { return gaussian; }

private:
    VColorModelMVG(const VColorModelMVG&) = default;

    VProbModelMVarGauss gaussian;
};

} // namespace OrvixVisionLib
