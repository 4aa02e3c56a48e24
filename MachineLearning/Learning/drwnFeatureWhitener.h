#pragma once

// Standardises every feature independently: y_i = (x_i - mu_i) × beta_i with the mean and
// the reciprocal population standard deviation of the training vectors. A constant
// non-zero feature maps to 1, a constant zero feature stays 0.

#include "MachineLearning/Learning/drwnFeatureTransform.h"

class drwnSuffStats;

class drwnFeatureWhitener : public drwnUnsupervisedTransform
{
public:
    drwnFeatureWhitener() = default;
    drwnFeatureWhitener(const drwnFeatureWhitener& t) = default;
    explicit drwnFeatureWhitener(const drwnSuffStats& stats);
    ~drwnFeatureWhitener() override = default;

    const char* type() const override { return "drwnFeatureWhitener"; }
    // "nFeatures", then the children "mu" and "beta".
    bool save(drwnXMLElement& xml) const override;
    // All or nothing: a refused element leaves the whitener as it was.
    bool load(const drwnXMLElement& xml) override;
    void clear() override;

    using drwnFeatureTransform::transform;
    void transform(const std::vector<double>& x, std::vector<double>& y) const override;
    void transform(std::vector<double>& x) const override;

    using drwnUnsupervisedTransform::train;
    // Requires a non-empty list; returns the sum of the beta entries.
    double train(const std::vector<std::vector<double>>& features) override;
    double trainFromStatistics(const drwnSuffStats& stats);

    const std::vector<double>& mu() const { return _mu; }
    const std::vector<double>& beta() const { return _beta; }

    drwnFeatureWhitener* clone() const override { return new drwnFeatureWhitener(*this); }

private:
    std::vector<double> _mu;
    std::vector<double> _beta;
};
