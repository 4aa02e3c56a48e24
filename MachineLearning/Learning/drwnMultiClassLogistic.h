#pragma once

// The regularised multi-class logistic classifier: P(c | x) ∝ exp(θ · φ(x, c)) over a
// joint feature map φ, trained by minimising the average negative log-likelihood of the
// labels plus a regulariser (sum of squares or Huber) with L-BFGS.

#include "MachineLearning/Learning/drwnClassifier.h"
#include "MachineLearning/Learning/drwnJointFeatureMap.h"
#include "MachineLearning/Learning/drwnOptimizer.h"

#include <cstdint>
#include <vector>

// The process-wide settings of the configuration module "drwnMultiClassLogistic".
class drwnMultiClassLogisticConfig
{
public:
    drwnMultiClassLogisticConfig() = delete;
    // Regularisation strength given to every classifier constructed afterwards (1e-9).
    static double lambda();
    // Iteration limit of every training (1000).
    static int maxIterations();
    static void setLambda(double lambda);
    static void setMaxIterations(int maxIterations);
};

class drwnMultiClassLogisticBase : public drwnClassifier, public drwnOptimizer
{
public:
    drwnMultiClassLogisticBase();
    drwnMultiClassLogisticBase(int n, int k);
    drwnMultiClassLogisticBase(const drwnMultiClassLogisticBase& c);
    ~drwnMultiClassLogisticBase() override = default;

    const char* type() const override { return "drwnMultiClassLogistic"; }
    // The classifier's attributes and properties, then θ as a vector on the same element.
    bool save(drwnXMLElement& xml) const override;
    // All or nothing: a refused element leaves the classifier as it was.
    bool load(const drwnXMLElement& xml) override;

    using drwnClassifier::initialize;
    using drwnClassifier::train;
    double train(const drwnDataset& dataset) override;
    double train(const std::vector<std::vector<double>>& features, const std::vector<int>& targets) override;
    double train(const std::vector<std::vector<double>>& features, const std::vector<int>& targets,
                 const std::vector<double>& weights) override;

    const std::vector<double>& parameters() const { return _parameters; }
    int regularizer() const { return _regularizerKind; }
    double regStrength() const { return _regStrength; }

    double objective(const double* x) override;
    void gradient(const double* x, double* df) override;

    // The number of parameters of the bias map for F features and K classes, in 64 bits.
    static int64_t biasParameterCount(int64_t nFeatures, int64_t nClasses);

protected:
    void declareProperties();
    double trainOn(const std::vector<std::vector<double>>& features, const std::vector<int>& targets,
                   const std::vector<double>* weights);

    std::vector<double> _parameters;
    int _regularizerKind = 0;
    double _regStrength = 0.0;
    const std::vector<std::vector<double>>* _trainFeatures = nullptr;
    const std::vector<int>* _trainTargets = nullptr;
    const std::vector<double>* _trainWeights = nullptr;
};

template <typename FeatureMap>
class drwnTMultiClassLogistic : public drwnMultiClassLogisticBase
{
public:
    drwnTMultiClassLogistic() = default;
    // Both leave θ empty until initialize or load.
    drwnTMultiClassLogistic(int n, int k) : drwnMultiClassLogisticBase(n, k) {}
    drwnTMultiClassLogistic(const drwnTMultiClassLogistic& c) = default;
    ~drwnTMultiClassLogistic() override = default;

    // The counts, then θ sized for the map and zeroed (released when empty).
    void initialize(int n, int k) override;
    // score_c = θ · φ(x, c); x must have numFeatures() entries.
    void classScores(const std::vector<double>& features, std::vector<double>& scores) const override;
    using drwnClassifier::classScores;
    double objectiveAndGradient(const double* x, double* df) override;

    drwnTMultiClassLogistic* clone() const override { return new drwnTMultiClassLogistic(*this); }
};

using drwnMultiClassLogistic = drwnTMultiClassLogistic<drwnBiasJointFeatureMap>;

extern template class drwnTMultiClassLogistic<drwnBiasJointFeatureMap>;
