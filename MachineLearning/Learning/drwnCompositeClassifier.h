#pragma once

// A multi-class classifier made of two-class classifiers of any registered class: one
// against all (a classifier per class that has samples) or pairwise (a classifier per
// pair of such classes). A sample's margins (label-0 score minus label-1 score of every
// two-class classifier) are whitened and mapped to class scores by a multi-class
// logistic calibration.

#include "MachineLearning/Learning/drwnClassifier.h"

#include <memory>
#include <string>
#include <vector>

class drwnFeatureWhitener;
class drwnBiasJointFeatureMap;
template <typename FeatureMap>
class drwnTMultiClassLogistic;

// The process-wide settings of the configuration module "drwnCompositeClassifier",
// copied into every classifier constructed afterwards.
class drwnCompositeClassifierConfig
{
public:
    drwnCompositeClassifierConfig() = delete;
    // Factory name of the two-class classifiers ("drwnBoostedClassifier" at start).
    static std::string baseClassifier();
    // 0 one against all (at start), 1 pairwise.
    static int method();
    static void setBaseClassifier(const std::string& name);
    static void setMethod(int method);
};

class drwnCompositeClassifier : public drwnClassifier
{
public:
    using drwnCalibration = drwnTMultiClassLogistic<drwnBiasJointFeatureMap>;

    drwnCompositeClassifier();
    drwnCompositeClassifier(int n, int k);
    // Clones every two-class classifier.
    drwnCompositeClassifier(const drwnCompositeClassifier& c);
    drwnCompositeClassifier& operator=(const drwnCompositeClassifier&) = delete;
    ~drwnCompositeClassifier() override;

    const char* type() const override { return "drwnCompositeClassifier"; }
    // Counts, "baseClassifier", "method", then the children "binaryClassifiers" (one
    // element per two-class classifier, named by its type), "featureWhitener" and
    // "calibrationWeights".
    bool save(drwnXMLElement& xml) const override;
    // All or nothing: every two-class classifier must be of a registered class (not a
    // composite), of the classifier's feature count and two classes; the whitener must
    // take one margin per two-class classifier and the calibration map them to
    // nClasses scores. A refused element leaves the classifier as it was.
    bool load(const drwnXMLElement& xml) override;

    // The counts; the two-class classifiers are deleted, the whitener cleared and the
    // calibration shaped for k classes from k (one against all) or k(k-1)/2 margins.
    void initialize(int n, int k) override;

    using drwnClassifier::train;
    // Trains the two-class classifiers, the whitener and the calibration; returns 0.
    // Targets must be below numClasses() and the method 0 or 1 (fatal checks, nothing
    // changed). A base class the factory does not know leaves the classifier invalid.
    double train(const drwnDataset& dataset) override;

    using drwnClassifier::classScores;
    void classScores(const std::vector<double>& features, std::vector<double>& scores) const override;

    drwnCompositeClassifier* clone() const override { return new drwnCompositeClassifier(*this); }

    const std::string& baseClassifier() const { return _baseClassifier; }
    void setBaseClassifier(const std::string& name) { _baseClassifier = name; }
    int method() const { return _method; }
    void setMethod(int method) { _method = method; }
    int numBinaryClassifiers() const { return int(_binaryClassifiers.size()); }
    const drwnClassifier& binaryClassifier(int i) const { return *_binaryClassifiers[size_t(i)]; }
    const drwnFeatureWhitener& featureWhitener() const { return *_featureWhitener; }
    const drwnCalibration& calibrationWeights() const { return *_calibrationWeights; }

private:
    std::string _baseClassifier;
    int _method = 0;
    std::vector<std::unique_ptr<drwnClassifier>> _binaryClassifiers;
    std::unique_ptr<drwnFeatureWhitener> _featureWhitener;
    std::unique_ptr<drwnCalibration> _calibrationWeights;
};
