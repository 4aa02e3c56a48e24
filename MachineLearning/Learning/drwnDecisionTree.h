#pragma once

// A two-way-branching decision tree over real-valued feature vectors. Every internal
// node sends a sample left when its value of one feature is below the node's threshold,
// right otherwise (equal values and NaN included); every leaf holds smoothed natural-log
// class probabilities and the class with the largest. Training grows the tree greedily
// on weighted samples: feature values are sorted once, and at each node every feature's
// candidate thresholds (midway between distinct neighbouring values, at most about
// "maxThresholds" of them) are scored by the fall in weighted impurity (entropy,
// misclassification or Gini). The features are dealt round-robin to at most
// drwnThreadPoolConfig::maxThreads() jobs per node and the jobs' results combined in job
// order, so the tree never depends on timing. Boosting and forests train their trees
// through trainNode with their own weights and sample masks.

#include "MachineLearning/Learning/drwnClassifier.h"

#include <memory>
#include <vector>

class drwnBitArray;

// Impurity measures of the split search.
enum drwnSplitCriterion : int
{
    DRWN_SPLIT_ENTROPY = 0,
    DRWN_SPLIT_MISCLASS = 1,
    DRWN_SPLIT_GINI = 2
};

// The process-wide settings of the configuration module "drwnDecisionTree".
class drwnDecisionTreeConfig
{
public:
    drwnDecisionTreeConfig() = delete;
    // Depth budget of trees constructed afterwards (1 at start; at least 1).
    static int maxDepth();
    // Thresholds tried per feature and node, about (1000 at start; at least 1).
    static int maxThresholds();
    // Fewest samples a node needs for a feature to be tried (0 at start; at least 0).
    static int minSamples();
    static drwnSplitCriterion split();
    // The setters apply the options' lower bounds.
    static void setMaxDepth(int v);
    static void setMaxThresholds(int v);
    static void setMinSamples(int v);
    static void setSplit(drwnSplitCriterion v);
    // The "only trying ... threshold values" notice is given once per process; tests
    // may allow it again.
    static void resetThresholdNotice();
};

class drwnDecisionTree : public drwnClassifier
{
public:
    // Files holding deeper trees are refused (reading recurses once per level).
    static constexpr int kMaxReadDepth = 2000;

    drwnDecisionTree();
    drwnDecisionTree(int n, int k);
    // A deep copy.
    drwnDecisionTree(const drwnDecisionTree& t);
    drwnDecisionTree& operator=(const drwnDecisionTree&) = delete;
    ~drwnDecisionTree() override;

    const char* type() const override { return "drwnDecisionTree"; }
    // Counts, the "maxDepth" property, "splitIndx", "splitValue", the leaf scores as a
    // vector and, for an internal node, two "drwnDecisionTree" children (left, right).
    bool save(drwnXMLElement& xml) const override;
    // All or nothing: every node's split index must be -1 (a leaf, no children) or a
    // feature index (exactly two children of the same counts), its threshold a number and
    // its leaf scores nClasses finite values; a refused element leaves the tree as it was.
    bool load(const drwnXMLElement& xml) override;

    // The counts; the node becomes a leaf of equal scores ln(1/k) (children deleted).
    void initialize(int n, int k) override;

    using drwnClassifier::train;
    // Grows the whole tree on the samples of non-negative target; returns 0.
    double train(const std::vector<std::vector<double>>& features, const std::vector<int>& targets,
                 const std::vector<double>& weights) override;
    double train(const std::vector<std::vector<double>>& features, const std::vector<int>& targets) override;
    double train(const drwnDataset& dataset) override;

    // Trains this node and its subtree on the samples set in sampleMask. The node has its
    // counts and depth budget; sortIndex comes from computeSortedFeatureIndex(x).
    void trainNode(const std::vector<std::vector<double>>& x, const std::vector<int>& y,
                   const std::vector<double>& w, const std::vector<std::vector<int>>& sortIndex,
                   const drwnBitArray& sampleMask);

    // For every feature, the sample indices in ascending order of the feature's value
    // (equal values by index, NaN after every number). Every vector must have the first
    // one's length (fatal check).
    static void computeSortedFeatureIndex(const std::vector<std::vector<double>>& features,
                                          std::vector<std::vector<int>>& sortIndex);

    using drwnClassifier::classScores;
    // The leaf scores of the sample's leaf; the vector must have numFeatures() values.
    void classScores(const std::vector<double>& features, std::vector<double>& scores) const override;
    // The leaf class of the sample's leaf.
    int classify(const std::vector<double>& features) const override;
    // The leaf a sample reaches.
    const drwnDecisionTree& leafOf(const std::vector<double>& features) const;

    drwnDecisionTree* clone() const override { return new drwnDecisionTree(*this); }

    int splitIndex() const { return _splitIndx; }
    double splitValue() const { return _splitValue; }
    const drwnDecisionTree* left() const { return _left.get(); }
    const drwnDecisionTree* right() const { return _right.get(); }
    const std::vector<double>& leafScores() const { return _leafScores; }
    int leafClass() const { return _leafClass; }
    int maxDepth() const { return _maxDepth; }
    // Levels of tests on the longest path (0 for a leaf).
    int depth() const;
    int numNodes() const;

private:
    bool loadNode(const drwnXMLElement& xml, int level);
    void makeLeaf(const std::vector<double>& classWeights, double totalWeight);

    int _splitIndx = -1;
    double _splitValue = 0.0;
    std::unique_ptr<drwnDecisionTree> _left;
    std::unique_ptr<drwnDecisionTree> _right;
    std::vector<double> _leafScores;
    int _leafClass = -1;
    int _maxDepth = 1;
};
