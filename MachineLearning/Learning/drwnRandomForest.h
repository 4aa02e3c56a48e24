#pragma once

// A bagged ensemble of decision trees: every tree is trained on a bootstrap resample of
// the labelled samples (N draws with replacement from the framework's 15-bit generator,
// a sample drawn k times weighing k times its own weight) and votes with weight 1 for
// the class of the leaf a sample reaches. Every tree sees all features.

#include "MachineLearning/Learning/drwnClassifier.h"

#include <memory>
#include <vector>

class drwnDecisionTree;

// The process-wide settings of the configuration module "drwnRandomForest", copied into
// every forest constructed afterwards (each at least 1).
class drwnRandomForestConfig
{
public:
    drwnRandomForestConfig() = delete;
    static int numTrees();    // 100 at start
    static int maxDepth();    // 2 at start
    static int maxFeatures(); // 10 at start
    static void setNumTrees(int v);
    static void setMaxDepth(int v);
    static void setMaxFeatures(int v);
};

class drwnRandomForest : public drwnClassifier
{
public:
    static constexpr int kMaxReadClasses = 1 << 16;

    drwnRandomForest();
    drwnRandomForest(int n, int k);
    // A deep copy.
    drwnRandomForest(const drwnRandomForest& c);
    drwnRandomForest& operator=(const drwnRandomForest&) = delete;
    ~drwnRandomForest() override;

    const char* type() const override { return "drwnRandomForest"; }
    // Counts and the properties "numTrees", "maxDepth", "maxFeatures", then one
    // "drwnDecisionTree" child per tree with its "weight" and the tree's own form.
    bool save(drwnXMLElement& xml) const override;
    // All or nothing: every direct "drwnDecisionTree" child needs a finite "weight" and a
    // tree of the forest's counts, and the class count (which sizes the scores even without
    // trees) is at most kMaxReadClasses; a refused element leaves the forest as it was.
    bool load(const drwnXMLElement& xml) override;

    // The counts; every tree is deleted.
    void initialize(int n, int k) override;

    using drwnClassifier::train;
    // Appends numTrees() trees on bootstrap resamples of the samples of non-negative
    // target; returns the weighted training accuracy. Without any such sample no tree is
    // trained (warning).
    double train(const drwnDataset& dataset) override;

    using drwnClassifier::classScores;
    // Per class, the summed votes of the trees whose leaf gives that class.
    void classScores(const std::vector<double>& features, std::vector<double>& scores) const override;

    drwnRandomForest* clone() const override { return new drwnRandomForest(*this); }

    int numTrees() const { return _numTrees; }
    int maxDepth() const { return _maxDepth; }
    // Kept, bounded and saved; every tree sees all features.
    int maxFeatures() const { return _maxFeatures; }
    int numTrained() const { return int(_trees.size()); }
    const drwnDecisionTree& tree(int i) const { return *_trees[size_t(i)]; }
    const std::vector<double>& weights() const { return _weights; }

    // One bootstrap draw: a sample index below n. Up to 32,768 samples it is the
    // generator's next value mod n; above, two draws make a 30-bit value so that every
    // sample can be drawn.
    static int drawSample(int n);

private:
    void declareProperties();

    int _numTrees = 100;
    int _maxDepth = 2;
    int _maxFeatures = 10;
    std::vector<std::unique_ptr<drwnDecisionTree>> _trees;
    std::vector<double> _weights;
};
