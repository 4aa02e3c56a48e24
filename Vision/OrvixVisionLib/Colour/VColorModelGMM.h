#pragma once

#include "Vision/OrvixVisionLib/Colour/VColorModelBase.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMixGauss.h"

namespace OrvixVisionLib {

// A pixel colour model holding a Gaussian mixture, trained by EM with
// no_components full-covariance components.
class VColorModelGMM : public VColorModelBase
{
public:
    // An empty mixture; 2 components, 3 channels.
    VColorModelGMM();
    // A copy of the mixture; the component and channel counts are the
    // mixture's own (so that retraining keeps its shape).
    explicit VColorModelGMM(const VProbModelMixGauss& mixture_in);
    ~VColorModelGMM() override;

    using VColorModelBase::train_model;
    using VColorModelBase::update_model;
    void train_model(const VArray& samples) override;
    // The weights are not used: the same as train_model(samples).
    void update_model(const VArray& samples, const VArray& weights) override;
    void update_model(const VArray& samples) override;
    // Components of weight below 1e-10 are left out.
    double inq_one_log_probability(const VArray& sample) const override;
    std::unique_ptr<VColorModelBase> clone() const override;
    // K d x 1: the component means stacked in component order.
    VArray inq_parameters() const override;

    const VProbModelMixGauss& inq_mixture() const { return mixture; }
    int inq_no_components() const { return no_components; }
    void set_no_components(int n) { no_components = n; }

private:
    VColorModelGMM(const VColorModelGMM&) = default;

    VProbModelMixGauss mixture;
    std::int32_t no_components = 2;
};

} // namespace OrvixVisionLib
