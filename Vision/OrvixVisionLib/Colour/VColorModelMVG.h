#pragma once

#include "Vision/OrvixVisionLib/Colour/VColorModelBase.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"

namespace OrvixVisionLib {

// A pixel colour model holding one multivariate Gaussian (full covariance,
// regulariser 1e-4 on its diagonal when trained).
class VColorModelMVG : public VColorModelBase
{
public:
    // An empty Gaussian, no channels: untrained.
    VColorModelMVG() = default;
    // A copy of the Gaussian; no channels until the next training.
    explicit VColorModelMVG(const VProbModelMVarGauss& gaussian_in) : gaussian(gaussian_in) {}
    ~VColorModelMVG() override;

    using VColorModelBase::train_model;
    using VColorModelBase::update_model;
    void train_model(const VArray& samples) override;
    void update_model(const VArray& samples, const VArray& weights) override;
    void update_model(const VArray& samples) override;
    double inq_one_log_probability(const VArray& sample) const override;
    // A new VColorModelMVG with the same channel count and a copy of the Gaussian.
    std::unique_ptr<VColorModelBase> clone() const override;
    // 2d x 1: the mean, then the square roots of the covariance's diagonal.
    VArray inq_parameters() const override;

    const VProbModelMVarGauss& inq_gaussian() const { return gaussian; }

private:
    VColorModelMVG(const VColorModelMVG&) = default;

    VProbModelMVarGauss gaussian;
};

} // namespace OrvixVisionLib
