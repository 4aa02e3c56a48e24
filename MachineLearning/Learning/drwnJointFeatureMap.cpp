/*
 * Evaluates joint feature maps: the base class builds the whole vector of jointFeatures() and
 * works on that, while the bias map touches only the block of the one class concerned. Class c < K
 * - 1 owns the F + 1 entries from c(F + 1), and the last class owns none. The bias map's vector
 * overloads forward to raw-array ones that check no lengths, so x must hold F values and the
 * parameter vector numParameters(). The counts must be set by initialize() first, because block
 * offsets and loop bounds come from them.
 */
#include "MachineLearning/Learning/drwnJointFeatureMap.h"

#include <cstddef>

std::vector<double> drwnJointFeatureMap::allClassFeatures(const std::vector<double>& x) const
{
    std::vector<double> v(size_t(numParameters()), 0.0);
    for (int c = 0; c < _numClasses; c++) addScaledFeatures(v, x, 1.0, c);
    return v;
}

// Allocates a full-length vector per call, which the bias map's override avoids.
double drwnJointFeatureMap::dotJointFeatures(const std::vector<double>& theta, const std::vector<double>& x,
                                             int c) const
{
    const std::vector<double> phi = jointFeatures(x, c);
    double s = 0.0;
    for (size_t i = 0; i < phi.size(); i++) s += theta[i] * phi[i];
    return s;
}

void drwnJointFeatureMap::addWeightedFeatures(std::vector<double>& v, const std::vector<double>& x,
                                              const std::vector<double>& w) const
{
    for (int c = 0; c < _numClasses; c++) addScaledFeatures(v, x, w[size_t(c)], c);
}

void drwnJointFeatureMap::addScaledFeatures(std::vector<double>& v, const std::vector<double>& x, double alpha,
                                            int c) const
{
    const std::vector<double> phi = jointFeatures(x, c);
    for (size_t i = 0; i < phi.size(); i++) v[i] += alpha * phi[i];
}

// Multiplied in 64 bits so that large counts cannot overflow. F = 4 and K = 3 give 10; K = 0 gives
// -5, returned as 0.
int drwnBiasJointFeatureMap::numParameters() const
{
    const long long n = (long long)(_numFeatures + 1LL) * (long long)(_numClasses - 1LL);
    return n < 0 ? 0 : int(n);
}

void drwnBiasJointFeatureMap::initialize(int nFeatures, int nClasses)
{
    drwnJointFeatureMap::initialize(nFeatures, nClasses);
    // Splits the dot product into groups of four: 10 features give 2 groups and 2 left over. Both
    // must follow the feature count.
    _quads = nFeatures / 4;
    _rest = nFeatures % 4;
}

std::vector<double> drwnBiasJointFeatureMap::allClassFeatures(const std::vector<double>& x) const
{
    std::vector<double> v(size_t(numParameters()), 0.0);
    for (int c = 0; c < _numClasses - 1; c++) addScaledFeatures(v.data(), x.data(), 1.0, c);
    return v;
}

std::vector<double> drwnBiasJointFeatureMap::jointFeatures(const std::vector<double>& x, int c) const
{
    std::vector<double> v(size_t(numParameters()), 0.0);
    if (c < _numClasses - 1) addScaledFeatures(v.data(), x.data(), 1.0, c);
    return v;
}

double drwnBiasJointFeatureMap::dotJointFeatures(const std::vector<double>& theta, const std::vector<double>& x,
                                                 int c) const
{
    return dotJointFeatures(theta.data(), x.data(), c);
}

double drwnBiasJointFeatureMap::dotJointFeatures(const double* theta, const double* x, int c) const
{
    if (c >= _numClasses - 1) return 0.0;
    // With F = 4, class 2 starts at entry 10.
    const double* t = theta + size_t(c) * size_t(_numFeatures + 1);
    double s = 0.0;
    int j = 0;
    for (int q = 0; q < _quads; q++, j += 4) {
        s += t[j] * x[j] + t[j + 1] * x[j + 1] + t[j + 2] * x[j + 2] + t[j + 3] * x[j + 3];
    }
    // j carries on where the groups of four stopped.
    for (int r = 0; r < _rest; r++, j++) s += t[j] * x[j];
    return s + t[_numFeatures];
}

void drwnBiasJointFeatureMap::addWeightedFeatures(std::vector<double>& v, const std::vector<double>& x,
                                                  const std::vector<double>& w) const
{
    for (int c = 0; c < _numClasses - 1; c++) addScaledFeatures(v.data(), x.data(), w[size_t(c)], c);
}

void drwnBiasJointFeatureMap::addScaledFeatures(std::vector<double>& v, const std::vector<double>& x, double alpha,
                                                int c) const
{
    addScaledFeatures(v.data(), x.data(), alpha, c);
}

void drwnBiasJointFeatureMap::addScaledFeatures(double* v, const double* x, double alpha, int c) const
{
    if (c >= _numClasses - 1) return;
    double* t = v + size_t(c) * size_t(_numFeatures + 1);
    for (int j = 0; j < _numFeatures; j++) t[j] += alpha * x[j];
    // The bias feature is 1, so its entry grows by alpha itself.
    t[_numFeatures] += alpha;
}
