#pragma once

// Joint feature maps φ(x, c) of the multi-class logistic classifier: a feature vector
// and a class give one vector of the parameters' length.

#include "MachineLearning/Base/drwnInterfaces.h"

#include <cstddef>
#include <vector>

class drwnJointFeatureMap : public drwnTypeable, public drwnCloneable
{
public:
    drwnJointFeatureMap() = default;
    drwnJointFeatureMap(int nFeatures, int nClasses) : _numFeatures(nFeatures), _numClasses(nClasses) {}

    virtual int numParameters() const = 0;
    virtual void initialize(int nFeatures, int nClasses)
    {
        _numFeatures = nFeatures;
        _numClasses = nClasses;
    }

    // Σ over all classes of jointFeatures(x, c).
    virtual std::vector<double> allClassFeatures(const std::vector<double>& x) const;
    virtual std::vector<double> jointFeatures(const std::vector<double>& x, int c) const = 0;
    // θ · jointFeatures(x, c).
    virtual double dotJointFeatures(const std::vector<double>& theta, const std::vector<double>& x, int c) const;
    // v += Σ_c w_c × jointFeatures(x, c).
    virtual void addWeightedFeatures(std::vector<double>& v, const std::vector<double>& x,
                                     const std::vector<double>& w) const;
    // v += alpha × jointFeatures(x, c).
    virtual void addScaledFeatures(std::vector<double>& v, const std::vector<double>& x, double alpha, int c) const;

    drwnJointFeatureMap* clone() const override = 0;

protected:
    int _numFeatures = 0;
    int _numClasses = 0;
};

// Per class but the last: the features followed by a bias of 1 in the class's block of
// F + 1 parameters; the last class is the reference with score 0.
class drwnBiasJointFeatureMap : public drwnJointFeatureMap
{
public:
    drwnBiasJointFeatureMap() = default;
    drwnBiasJointFeatureMap(int nFeatures, int nClasses) { initialize(nFeatures, nClasses); }

    const char* type() const override { return "drwnBiasJointFeatureMap"; }
    // (F + 1)(K - 1), or 0 when that is negative.
    int numParameters() const override;
    void initialize(int nFeatures, int nClasses) override;

    std::vector<double> allClassFeatures(const std::vector<double>& x) const override;
    std::vector<double> jointFeatures(const std::vector<double>& x, int c) const override;
    double dotJointFeatures(const std::vector<double>& theta, const std::vector<double>& x, int c) const override;
    void addWeightedFeatures(std::vector<double>& v, const std::vector<double>& x,
                             const std::vector<double>& w) const override;
    void addScaledFeatures(std::vector<double>& v, const std::vector<double>& x, double alpha, int c) const override;

    // The same on raw arrays of the right lengths (the training's inner loop).
    double dotJointFeatures(const double* theta, const double* x, int c) const;
    void addScaledFeatures(double* v, const double* x, double alpha, int c) const;

    drwnBiasJointFeatureMap* clone() const override { return new drwnBiasJointFeatureMap(*this); }

private:
    int _quads = 0;
    int _rest = 0;
};
