#pragma once

// Feature transforms: trained once on example vectors, then applied to every vector
// before a classifier sees it. drwnUnsupervisedTransform is the root of those trained
// without labels, drwnSupervisedTransform of those trained with the class label of every
// vector. Both accept per-vector weights, which they drop with a warning.

#include "MachineLearning/Base/drwnInterfaces.h"
#include "MachineLearning/Base/drwnProperties.h"

#include <vector>

class drwnFeatureTransform : public drwnStdObjIface, public drwnProperties
{
public:
    drwnFeatureTransform() = default;
    drwnFeatureTransform(const drwnFeatureTransform& t)
        : drwnStdObjIface(t), drwnProperties(), _nFeatures(t._nFeatures), _bValid(t._bValid)
    {
    }
    ~drwnFeatureTransform() override = default;

    int numFeatures() const { return _nFeatures; }

    // Writes "nFeatures".
    bool save(drwnXMLElement& xml) const override;
    // Reads "nFeatures" and becomes valid; false (nothing changed) when the element is
    // empty or its "nFeatures" is missing or not a count.
    bool load(const drwnXMLElement& xml) override;

    virtual bool valid() const { return _bValid; }
    virtual void clear();

    virtual void transform(const std::vector<std::vector<double>>& x, std::vector<std::vector<double>>& y) const;
    virtual void transform(std::vector<std::vector<double>>& x) const;
    virtual void transform(const std::vector<double>& x, std::vector<double>& y) const = 0;
    virtual void transform(std::vector<double>& x) const;

    drwnFeatureTransform* clone() const override = 0;

protected:
    int _nFeatures = 0;
    bool _bValid = false;
};

class drwnUnsupervisedTransform : public drwnFeatureTransform
{
public:
    using drwnFeatureTransform::drwnFeatureTransform;

    // Weights are ignored with a warning; trains on the vectors alone.
    virtual double train(const std::vector<std::vector<double>>& features, const std::vector<double>& weights);
    virtual double train(const std::vector<std::vector<double>>& features) = 0;

    drwnUnsupervisedTransform* clone() const override = 0;
};

class drwnSupervisedTransform : public drwnFeatureTransform
{
public:
    using drwnFeatureTransform::drwnFeatureTransform;

    // Weights are ignored with a warning; trains on the vectors and labels alone.
    virtual double train(const std::vector<std::vector<double>>& features, const std::vector<int>& labels,
                         const std::vector<double>& weights);
    virtual double train(const std::vector<std::vector<double>>& features, const std::vector<int>& labels) = 0;

    drwnSupervisedTransform* clone() const override = 0;
};
