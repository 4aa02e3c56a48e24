#pragma once

// The root of the framework's classifiers: training from lists, weighted lists, a
// dataset or a dataset file; scores, class probabilities (soft-max of the scores) and
// decisions for one vector or a list; saving to and loading from an XML element.
// A concrete classifier supplies training on a dataset and the scores of one vector.

#include "MachineLearning/Base/drwnInterfaces.h"
#include "MachineLearning/Base/drwnProperties.h"

#include <vector>

class drwnDataset;

class drwnClassifier : public drwnStdObjIface, public drwnProperties
{
public:
    drwnClassifier() = default;
    drwnClassifier(int n, int k) : _nFeatures(n), _nClasses(k) {}
    drwnClassifier(const drwnClassifier& c);
    ~drwnClassifier() override = default;

    int numFeatures() const { return _nFeatures; }
    int numClasses() const { return _nClasses; }

    // Writes "nFeatures", "nClasses" and the "property" children.
    bool save(drwnXMLElement& xml) const override;
    // Reads the counts (calling the concrete initialize) and the properties; valid after.
    bool load(const drwnXMLElement& xml) override;

    virtual bool valid() const { return _bValid; }
    // Fixes the dimensions and makes the classifier invalid.
    virtual void initialize(int n, int k);

    // Training returns the value the concrete training reports.
    virtual double train(const char* filename);
    virtual double train(const std::vector<std::vector<double>>& features, const std::vector<int>& targets,
                         const std::vector<double>& weights);
    virtual double train(const std::vector<std::vector<double>>& features, const std::vector<int>& targets);
    virtual double train(const drwnDataset& dataset) = 0;

    virtual void classScores(const std::vector<std::vector<double>>& features,
                             std::vector<std::vector<double>>& scores) const;
    virtual void classScores(const std::vector<double>& features, std::vector<double>& scores) const = 0;
    virtual void classMarginals(const std::vector<std::vector<double>>& features,
                                std::vector<std::vector<double>>& marginals) const;
    virtual void classMarginals(const std::vector<double>& features, std::vector<double>& marginals) const;
    // Index of the highest score (ties to the lowest index); -1 without scores.
    virtual int classify(const std::vector<double>& features) const;
    virtual void classifyAll(const std::vector<std::vector<double>>& features, std::vector<int>& labels) const;

    drwnClassifier* clone() const override = 0;

    // The soft-max in place: exp(s - max) / sum, without overflow.
    static void softMax(std::vector<double>& scores);
    // The index of the largest value, ties to the lowest; -1 when empty.
    static int argMax(const std::vector<double>& scores);

protected:
    int _nFeatures = 0;
    int _nClasses = 0;
    bool _bValid = false;
};
