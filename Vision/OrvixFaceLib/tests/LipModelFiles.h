#pragma once

// Lip finder model files written by the tests with the formats' own writers:
// Gaussian mixtures with diagonal covariances whose parameters the tests
// keep, so that priors can be checked against a brute-force computation.

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelCat.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMixGauss.h"

#include <QString>

#include <cmath>
#include <numbers>
#include <vector>

namespace lip_files {

using namespace OrvixVisionLib;

// One component per entry: mean, variances (diagonal) and weight.
struct Mixture {
    std::vector<std::vector<double>> means;
    std::vector<std::vector<double>> variances;
    std::vector<double> weights;

    int dims() const { return means.empty() ? 0 : static_cast<int>(means[0].size()); }

    VProbModelMixGauss model() const
    {
        const int d = dims(), k = static_cast<int>(means.size());
        VProbModelMixGauss mix(d, k, VProbModelMVarGauss::full);
        for (int c = 0; c < k; ++c) {
            VArray mean(d, 1), cov(d, d);
            for (int i = 0; i < d; ++i) {
                mean(i) = means[c][i];
                cov(i, i) = variances[c][i];
            }
            mix.set_gaussian(static_cast<unsigned>(c), VProbModelMVarGauss(mean, cov));
        }
        VProbModelCat w;
        w.set(VArray(weights));
        mix.set_weights(w);
        return mix;
    }

    // log N(x; mean_c, diag) over the listed entries.
    double log_density(int c, const std::vector<double>& x, const std::vector<int>& entries) const
    {
        double s = 0.0;
        for (int i : entries) {
            const double v = variances[c][i], d = x[i] - means[c][i];
            s += -0.5 * (d * d / v + std::log(2.0 * std::numbers::pi * v));
        }
        return s;
    }
};

// A mixture of k components over d dimensions shaped like a mouth shape
// vector: component c's means are base + c * spread, variances 1 + entry / 10.
inline Mixture make_mixture(int d, int k, const std::vector<double>& base, double spread)
{
    Mixture m;
    for (int c = 0; c < k; ++c) {
        std::vector<double> mean(d), var(d);
        for (int i = 0; i < d; ++i) {
            mean[i] = base[i % base.size()] + c * spread * ((i % 3) - 1);
            var[i] = 1.0 + (i % 10) / 10.0 + c;
        }
        m.means.push_back(mean);
        m.variances.push_back(var);
        m.weights.push_back(1.0 / k);
    }
    return m;
}

inline bool write_mixture(const QString& path, const Mixture& m)
{
    return m.model().Write(VString(path));
}

} // namespace lip_files
