/*
 * Shifts and scales each feature separately, as (x - mu) * beta, so that the training data get
 * mean 0 and variance 1. Training gathers count, sums and sums of squares in a drwnSuffStats and
 * derives both vectors from them; ready statistics can also be passed in directly. Features are
 * not decorrelated, as only the diagonal of the squares is used. Training or loading must come
 * before transform, which checks its input against the stored feature count.
 */
#include "MachineLearning/Learning/drwnFeatureWhitener.h"

#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnXMLElement.h"
#include "MachineLearning/Base/drwnXMLUtils.h"
#include "MachineLearning/Learning/drwnSuffStats.h"

#include <Eigen/Core>

#include <cmath>

namespace {
constexpr double kEpsilon = 2.2250738585072014e-308; // the smallest positive normal double
}

drwnFeatureWhitener::drwnFeatureWhitener(const drwnSuffStats& stats)
{
    trainFromStatistics(stats);
}

bool drwnFeatureWhitener::save(drwnXMLElement& xml) const
{
    drwnFeatureTransform::save(xml);
    drwnXMLElement mu = xml.addChild("mu");
    drwnXMLUtils::encodeVector(mu, _mu);
    drwnXMLElement beta = xml.addChild("beta");
    drwnXMLUtils::encodeVector(beta, _beta);
    return true;
}

bool drwnFeatureWhitener::load(const drwnXMLElement& xml)
{
    try {
        drwnFeatureWhitener fresh;
        // The qualified call reads just the base class's count, into the temporary, so this object
        // stays untouched until every check has passed.
        if (!fresh.drwnFeatureTransform::load(xml)) return false;
        drwnXMLUtils::decodeVector(xml.getChild("mu"), fresh._mu);
        drwnXMLUtils::decodeVector(xml.getChild("beta"), fresh._beta);
        // The two vectors must fit the feature count, with finite values, or transform would
        // read past them.
        DRWN_ASSERT_MSG((int)fresh._mu.size() == fresh._nFeatures && (int)fresh._beta.size() == fresh._nFeatures,
                        "mu and beta of " << fresh._mu.size() << " and " << fresh._beta.size() << " entries for "
                                          << fresh._nFeatures << " features");
        for (int i = 0; i < fresh._nFeatures; i++) {
            DRWN_ASSERT_MSG(std::isfinite(fresh._mu[size_t(i)]) && std::isfinite(fresh._beta[size_t(i)]),
                            "non-finite mu or beta at feature " << i);
        }
        _nFeatures = fresh._nFeatures;
        _mu = std::move(fresh._mu);
        _beta = std::move(fresh._beta);
        _bValid = true;
        return true;
    } catch (const drwnFatalError&) {
        // The refusal is logged; the whitener is left as it was.
        return false;
    }
}

void drwnFeatureWhitener::clear()
{
    drwnFeatureTransform::clear();
    _mu.clear();
    _beta.clear();
}

void drwnFeatureWhitener::transform(const std::vector<double>& x, std::vector<double>& y) const
{
    DRWN_ASSERT_MSG((int)x.size() == _nFeatures, x.size() << "!=" << _nFeatures);
    y.resize(size_t(_nFeatures));
    for (size_t i = 0; i < size_t(_nFeatures); i++) y[i] = (x[i] - _mu[i]) * _beta[i];
}

void drwnFeatureWhitener::transform(std::vector<double>& x) const
{
    DRWN_ASSERT_MSG((int)x.size() == _nFeatures, x.size() << "!=" << _nFeatures);
    // Each output depends only on the input at the same index, so overwriting in place is correct
    // and needs no temporary vector.
    for (size_t i = 0; i < size_t(_nFeatures); i++) x[i] = (x[i] - _mu[i]) * _beta[i];
}

double drwnFeatureWhitener::train(const std::vector<std::vector<double>>& features)
{
    DRWN_ASSERT(!features.empty());
    const int n = int(features.front().size());
    drwnSuffStats stats(n, SUMSQ_DIAGONAL);
    stats.accumulate(features, 1.0);
    return trainFromStatistics(stats);
}

double drwnFeatureWhitener::trainFromStatistics(const drwnSuffStats& stats)
{
    _nFeatures = stats.dimension();
    // The max keeps a negative dimension from turning into a huge size_t.
    _mu.assign(size_t(std::max(_nFeatures, 0)), 0.0);
    _beta.assign(size_t(std::max(_nFeatures, 0)), 0.0);
    const double N = stats.count();
    for (int i = 0; i < _nFeatures; i++) {
        double& mu = _mu[size_t(i)];
        double& beta = _beta[size_t(i)];
        // With a count and sum of 0, kEpsilon makes this 0 instead of 0/0; added to a count of 1
        // or more it is lost in rounding.
        mu = stats.sum()[size_t(i)] / (N + kEpsilon);
        const double Q = stats.sumSqDiagonal(i);
        // Mean of squares minus squared mean, dividing by N rather than N - 1. Values 2 and 6 give
        // mu 4 and var 40/2 - 16 = 4, hence beta 0.5 and outputs -1 and 1.
        const double var = Q / (N + kEpsilon) - mu * mu;
        // A constant feature, or a variance rounded below zero, would make 1/sqrt(var) infinite or
        // NaN. It is scaled without a shift instead: a constant 4 gets beta 0.25 and maps to 1,
        // while a constant 0 keeps beta 1 and stays 0.
        if (var < kEpsilon) {
            beta = std::fabs(mu) > kEpsilon ? 1.0 / mu : 1.0;
            mu = 0.0;
        } else {
            beta = 1.0 / std::sqrt(var);
        }
    }
    if (drwnLogger::admits(DRWN_LL_DEBUG)) {
        const Eigen::Map<const Eigen::VectorXd> mu(_mu.data(), Eigen::Index(_mu.size()));
        const Eigen::Map<const Eigen::VectorXd> beta(_beta.data(), Eigen::Index(_beta.size()));
        DRWN_LOG_DEBUG("drwnFeatureWhitener::_mu = " << mu);
        DRWN_LOG_DEBUG("drwnFeatureWhitener::_beta = " << beta);
    }
    _bValid = true;
    // The value returned by training is the sum of the scales, not an error or a likelihood.
    double total = 0.0;
    for (double b : _beta) total += b;
    return total;
}
