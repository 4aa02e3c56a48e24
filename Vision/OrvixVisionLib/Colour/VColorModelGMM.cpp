/*
 * Adapts a Gaussian mixture to the colour-model interface. Both update_model overloads end in
 * train_model, which hands the samples and the current no_components to the mixture's EM fit. The
 * probability and parameter queries then read whatever the mixture holds.
 */
#include "Vision/OrvixVisionLib/Colour/VColorModelGMM.h"

namespace OrvixVisionLib {

VColorModelGMM::VColorModelGMM()
{
    no_channels = 3;
}

VColorModelGMM::VColorModelGMM(const VProbModelMixGauss& mixture_in) : mixture(mixture_in)
{
    // A count of 0 from the mixture falls back to 3 channels or 2 components.
    no_channels = mixture.inq_no_dims() > 0 ? mixture.inq_no_dims() : 3;
    no_components = mixture.inq_no_gaussians() > 0 ? mixture.inq_no_gaussians() : 2;
}

VColorModelGMM::~VColorModelGMM() = default;

void VColorModelGMM::train_model(const VArray& samples)
{
    mixture.fit_em(samples, static_cast<unsigned>(no_components), VProbModelMVarGauss::full);
}

void VColorModelGMM::update_model(const VArray& samples, const VArray&)
{
    train_model(samples);
}

void VColorModelGMM::update_model(const VArray& samples)
{
    train_model(samples);
}

double VColorModelGMM::inq_one_log_probability(const VArray& sample) const
{
    return mixture.inq_one_log_prob(sample, 1e-10);
}

std::unique_ptr<VColorModelBase> VColorModelGMM::clone() const
{
    return std::unique_ptr<VColorModelBase>(new VColorModelGMM(*this));
}

VArray VColorModelGMM::inq_parameters() const
{
    VArray parameters;
    for (int k = 0; k < mixture.inq_no_gaussians(); ++k) {
        const VArray mean = mixture.inq_mean(static_cast<unsigned>(k));
        // Two components of three values each give 6 x 1, with component 1 in elements 3 to 5.
        parameters = parameters.is_empty() ? mean : parameters.inq_concat_below(mean);
    }
    return parameters;
}

} // namespace OrvixVisionLib
