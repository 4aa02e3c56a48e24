/*
 * Adapts a single Gaussian to the colour-model interface. Training passes through update_model,
 * which refits the Gaussian and then copies its dimension into no_channels, so the channel count
 * follows the last fit. The queries read the Gaussian directly.
 */
#include "Vision/OrvixVisionLib/Colour/VColorModelMVG.h"

#include <cmath>

namespace OrvixVisionLib {

VColorModelMVG::~VColorModelMVG() = default;

std::unique_ptr<VColorModelBase> VColorModelMVG::clone() const
{
    return std::unique_ptr<VColorModelBase>(new VColorModelMVG(*this));
}

void VColorModelMVG::train_model(const VArray& samples)
{
    update_model(samples);
}

void VColorModelMVG::update_model(const VArray& samples)
{
    gaussian.fit_ml(samples, VProbModelMVarGauss::full, 1e-4);
    no_channels = gaussian.inq_no_dims();
}

void VColorModelMVG::update_model(const VArray& samples, const VArray& weights)
{
    gaussian.fit_ml(samples, weights, VProbModelMVarGauss::full, 1e-4);
    no_channels = gaussian.inq_no_dims();
}

double VColorModelMVG::inq_one_log_probability(const VArray& sample) const
{
    return gaussian.inq_one_log_prob(sample);
}

VArray VColorModelMVG::inq_parameters() const
{
    const int d = gaussian.inq_no_dims();
    VArray parameters(2 * d, 1);
    const VArray& mean = gaussian.inq_mean();
    const VArray& cov = gaussian.inq_covariance();
    for (int i = 0; i < d; ++i) {
        parameters(i) = mean(i);
        // The covariance is kept full, diagonal or spherical.
        double v = 0.0;
        // The element count tells the storage form: for d = 3, 9 is full, 3 is diagonal and 1 is
        // spherical. For d = 1 the first test already matches and reads the single element.
        if (cov.inq_no_elements() == d * d)
            v = cov(i, i);
        else if (cov.inq_no_elements() == d)
            v = cov(i);
        else if (cov.inq_no_elements() == 1)
            v = cov(0);
        parameters(d + i) = std::sqrt(v);
    }
    return parameters;
}

} // namespace OrvixVisionLib
