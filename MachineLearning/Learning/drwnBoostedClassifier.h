#pragma once

// A boosted ensemble of depth-limited decision trees for any number of classes. Each
// round fits a tree to the current sample weights, gives it a vote weight from its
// weighted error (ln((1 - err) / err) + ln(K - 1) for DISCRETE and REAL, 1 for GENTLE)
// and multiplies the weights of the samples it got wrong by e^vote. A sample's score for
// a class is the sum of the votes of the trees whose leaf gives that class. Training
// stops early when a tree is no better than guessing, when the first tree is perfect
// (it alone then votes, with weight 1) or when a vote would not be finite.

#include "MachineLearning/Learning/drwnClassifier.h"

#include <memory>
#include <vector>

class drwnDecisionTree;

enum drwnBoostingMethod : int
{
    DRWN_BOOST_DISCRETE = 0,
    DRWN_BOOST_GENTLE = 1,
    DRWN_BOOST_REAL = 2
};

// The process-wide settings of the configuration module "drwnBoostedClassifier", copied
// into every classifier constructed afterwards.
class drwnBoostedClassifierConfig
{
public:
    drwnBoostedClassifierConfig() = delete;
    static drwnBoostingMethod method();  // DISCRETE at start
    static int numRounds();              // 100 at start; at least 1
    static int maxDepth();               // 2 at start; at least 1
    static double shrinkage();           // 0.95 at start; within 0 to 1
    static void setMethod(drwnBoostingMethod v);
    // The setters apply the options' bounds (a NaN shrinkage becomes 1).
    static void setNumRounds(int v);
    static void setMaxDepth(int v);
    static void setShrinkage(double v);
};

class drwnBoostedClassifier : public drwnClassifier
{
public:
    static constexpr int kMaxReadClasses = 1 << 16;

    drwnBoostedClassifier();
    drwnBoostedClassifier(int n, int k);
    // A deep copy.
    drwnBoostedClassifier(const drwnBoostedClassifier& c);
    drwnBoostedClassifier& operator=(const drwnBoostedClassifier&) = delete;
    ~drwnBoostedClassifier() override;

    const char* type() const override { return "drwnBoostedClassifier"; }
    // Counts and the properties "numRounds", "maxDepth", "shrinkage", then one
    // "weakLearner" child per tree with its "weight" and the tree's own form.
    bool save(drwnXMLElement& xml) const override;
    // All or nothing: every "weakLearner" needs a finite "weight" and a tree of the
    // classifier's counts, and the class count (which sizes the scores even without
    // trees) is at most kMaxReadClasses; a refused element leaves the classifier as it was.
    bool load(const drwnXMLElement& xml) override;

    // The counts; every tree is deleted.
    void initialize(int n, int k) override;

    using drwnClassifier::train;
    // Boosting rounds on the samples of non-negative target, appended to the trees held;
    // returns the weighted training accuracy.
    double train(const drwnDataset& dataset) override;

    using drwnClassifier::classScores;
    // Per class, the summed votes of the trees whose leaf gives that class.
    void classScores(const std::vector<double>& features, std::vector<double>& scores) const override;

    drwnBoostedClassifier* clone() const override { return new drwnBoostedClassifier(*this); }

    drwnBoostingMethod method() const { return _method; }
    void setMethod(drwnBoostingMethod method) { _method = method; }
    int numRounds() const { return _numRounds; }
    int maxDepth() const { return _maxDepth; }
    // Kept, bounded and saved; no step of training or prediction uses it.
    double shrinkage() const { return _shrinkage; }
    int numWeakLearners() const { return int(_weakLearners.size()); }
    const drwnDecisionTree& weakLearner(int i) const { return *_weakLearners[size_t(i)]; }
    const std::vector<double>& weights() const { return _weights; }

private:
    void declareProperties();

    drwnBoostingMethod _method = DRWN_BOOST_DISCRETE;
    int _numRounds = 100;
    int _maxDepth = 2;
    double _shrinkage = 0.95;
    std::vector<std::unique_ptr<drwnDecisionTree>> _weakLearners;
    std::vector<double> _weights;
};
