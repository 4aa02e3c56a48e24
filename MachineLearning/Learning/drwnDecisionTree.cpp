/*
 * Learns a binary decision tree over real-valued features and uses it to classify. Training sorts
 * the samples once per feature, then trainNode recurses: it weighs the classes, lets pool jobs
 * search thresholds, and hands each child a bit mask of its samples, so the data itself is never
 * copied or reordered. A node is a leaf when _splitIndx is -1; otherwise it owns two children.
 * Prediction walks from the root to a leaf and returns its stored log scores or class. Limits come
 * from process-wide settings, and save and loadNode mirror the tree as nested XML elements.
 */
#include "MachineLearning/Learning/drwnDecisionTree.h"

#include "MachineLearning/Base/drwnBitArray.h"
#include "MachineLearning/Base/drwnCodeProfiler.h"
#include "MachineLearning/Base/drwnConfigurableModule.h"
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnStatsUtils.h"
#include "MachineLearning/Base/drwnTextValues.h"
#include "MachineLearning/Base/drwnThreadPool.h"
#include "MachineLearning/Base/drwnXMLElement.h"
#include "MachineLearning/Base/drwnXMLUtils.h"
#include "MachineLearning/Learning/drwnDataset.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <limits>
#include <numeric>
#include <ostream>
#include <sstream>
#include <string>
#include <strings.h>

namespace {

// Atomic because settings may be changed while another thread trains. trainNode reads the split
// criterion and the threshold and sample limits at each node, so a change reaches nodes not yet
// searched.
std::atomic<int> g_maxDepth{1};
std::atomic<int> g_maxThresholds{1000};
std::atomic<int> g_minSamples{0};
std::atomic<int> g_split{DRWN_SPLIT_ENTROPY};
std::atomic<bool> g_thresholdNoticeGiven{false};

// Used twice in trainNode: a node with less impurity is not split, and a split must gain more than
// this.
constexpr double kMinScore = 1.0e-6;
// Added to each class weight in a leaf, so that a class without samples gets a finite logarithm.
constexpr double kLeafPrior = 1.0e-6;

// The configuration module "drwnDecisionTree".
class drwnDecisionTreeConfigModule : public drwnConfigurableModule
{
public:
    drwnDecisionTreeConfigModule() : drwnConfigurableModule("drwnDecisionTree") {}

    void usage(std::ostream& os) const override
    {
        os << "      maxDepth      :: maximum depth (default: " << drwnDecisionTreeConfig::maxDepth() << ")\n";
        os << "      maxThresholds :: maximum number of thresholds to try during learning (default: "
           << drwnDecisionTreeConfig::maxThresholds() << ")\n";
        os << "      minSamples    :: minimum samples after first split (default: "
           << drwnDecisionTreeConfig::minSamples() << ")\n";
        os << "      split         :: split criterion for learning (ENTROPY (default), MISCLASS, GINI)\n";
    }

    void setConfiguration(const char* name, const char* value) override
    {
        // A null name matches no option and ends in the fatal message. Option names are compared
        // exactly, the split values without regard to case.
        const std::string option = name != nullptr ? name : "";
        const char* text = value != nullptr ? value : "";
        if (option == "maxDepth") {
            drwnDecisionTreeConfig::setMaxDepth(drwnTextValues::atoi(text));
        } else if (option == "maxThresholds") {
            drwnDecisionTreeConfig::setMaxThresholds(drwnTextValues::atoi(text));
        } else if (option == "minSamples") {
            drwnDecisionTreeConfig::setMinSamples(drwnTextValues::atoi(text));
        } else if (option == "split") {
            if (strcasecmp(text, "ENTROPY") == 0) {
                drwnDecisionTreeConfig::setSplit(DRWN_SPLIT_ENTROPY);
            } else if (strcasecmp(text, "MISCLASS") == 0) {
                drwnDecisionTreeConfig::setSplit(DRWN_SPLIT_MISCLASS);
            } else if (strcasecmp(text, "GINI") == 0) {
                drwnDecisionTreeConfig::setSplit(DRWN_SPLIT_GINI);
            } else {
                DRWN_LOG_FATAL("unrecognized configuration value " << text << " for option " << option << " in "
                                                                   << _name);
            }
        } else {
            DRWN_LOG_FATAL("unrecognized configuration option " << option << " for " << _name);
        }
    }
};

drwnDecisionTreeConfigModule gDecisionTreeConfig;

double sumOf(const std::vector<double>& v)
{
    double s = 0.0;
    for (double x : v) s += x;
    return s;
}

double maxOf(const std::vector<double>& v)
{
    // max_element of an empty vector returns its end, which must not be dereferenced.
    DRWN_ASSERT_TEXT(!v.empty(), "invalid size");
    return *std::max_element(v.begin(), v.end());
}

// The weighted impurity of a node with class weights c and total weight W.
double nodeScore(drwnSplitCriterion split, const std::vector<double>& c, double W)
{
    // Impurity is multiplied by the weight so that the children's scores can be subtracted from
    // the parent's. For class weights 6 and 2, MISCLASS gives 8 - 6 = 2, the weight a majority
    // vote gets wrong.
    switch (split) {
    case DRWN_SPLIT_MISCLASS: return W - maxOf(c);
    case DRWN_SPLIT_GINI: return giniImpurity(c) * W;
    case DRWN_SPLIT_ENTROPY:
    default: return entropyInBits(c) * W;
    }
}

// One job of a node's split search: a subset of the features, searched in ascending
// order; the shared inputs are only read.
class drwnDecisionTreeThread : public drwnThreadJob
{
public:
    // Mostly references into trainNode's arguments and locals, so the struct is valid only while
    // that call is running its search.
    struct Inputs
    {
        const std::vector<std::vector<double>>& x;
        const std::vector<int>& y;
        const std::vector<double>& w;
        const std::vector<std::vector<int>>& sortIndex;
        const drwnBitArray& mask;
        const std::vector<double>& classWeights;
        double nodeScore;
        double totalWeight;
        drwnSplitCriterion split;
        int maxThresholds;
        int minSamples;
    };

    explicit drwnDecisionTreeThread(const Inputs& in) : _in(in) {}

    // The subset has to be complete before the job is queued, as run walks it without a lock.
    void addFeature(int f) { _featureSubset.push_back(f); }

    void run() override
    {
        const int K = int(_in.classWeights.size());
        std::vector<int> S;
        std::vector<double> L(static_cast<size_t>(K)), R(static_cast<size_t>(K));
        for (const int f : _featureSubset) {
            S.clear();
            // Filtering the list sorted for the whole training set keeps its order, so a node
            // never sorts again.
            for (const int j : _in.sortIndex[size_t(f)]) {
                if (_in.mask.get(j)) S.push_back(j);
            }
            const int n = int(S.size());
            // Applies to the number of samples in the node being split, not to their weight or to
            // the size of the children.
            if (n < _in.minSamples) continue;
            std::fill(L.begin(), L.end(), 0.0);
            // Limits the candidates on large nodes. 10 samples with a limit of 1000 give step 1;
            // 2500 samples give 2500 / 1000 + 1 = 3, so the search moves three samples at a time.
            const int step = n / _in.maxThresholds + 1;
            auto value = [&](int p) { return _in.x[size_t(S[size_t(p)])][size_t(f)]; };
            auto addLeft = [&](int p) {
                const int j = S[size_t(p)];
                L[size_t(_in.y[size_t(j)])] += _in.w[size_t(j)];
            };
            // i counts the samples placed on the left so far; L holds their weight per class and
            // grows as i moves, so no sample is added twice.
            int i = 0;
            while (i < n - 1) {
                const int e = std::min(i + step, n - 1);
                for (int p = i; p < e; p++) addLeft(p);
                i = e;
                // Equal values stay on one side: the threshold moves past them.
                while (i != n - 1 && value(i) == value(i - 1)) addLeft(i++);
                if (i == n - 1) break;

                // The loop above advanced by at least one sample, so i - 1 is valid here.
                const double a = value(i - 1), b = value(i);
                // The threshold must send a left and b right. NaN values sort last and go
                // right; a threshold between the largest number and NaN is +inf.
                double threshold;
                if (std::isnan(b)) {
                    // Also stops when a is NaN or +inf: neither is below any threshold, and the
                    // values from b on are NaN.
                    if (!(a < std::numeric_limits<double>::infinity())) break;
                    threshold = std::numeric_limits<double>::infinity();
                } else {
                    // Halves first: the sum of two large values would overflow. Between
                    // adjacent doubles the midpoint can round onto a; b then separates them.
                    threshold = a * 0.5 + b * 0.5;
                    // Written as a negation so that NaN is caught too: the halves of -inf and +inf
                    // add up to NaN, and b then separates them.
                    if (!(threshold > a)) threshold = b;
                }

                const double WL = sumOf(L);
                // Only the left side is accumulated; the right side is what remains of the node's
                // class weights.
                for (int k = 0; k < K; k++) R[size_t(k)] = _in.classWeights[size_t(k)] - L[size_t(k)];
                const double WR = _in.totalWeight - WL;
                double score;
                switch (_in.split) {
                // The gain is the node's impurity minus that of both children. With class weights
                // 6 and 2, L = {5, 0} and R = {1, 2}, it is 2 - (8 - 5 - 2) = 1.
                case DRWN_SPLIT_MISCLASS: score = _in.nodeScore - (_in.totalWeight - maxOf(L) - maxOf(R)); break;
                case DRWN_SPLIT_GINI: score = _in.nodeScore - giniImpurity(L) * WL - giniImpurity(R) * WR; break;
                case DRWN_SPLIT_ENTROPY:
                default: score = _in.nodeScore - entropyInBits(L) * WL - entropyInBits(R) * WR; break;
                }
                // Strictly greater, so among equal gains the first feature and lowest threshold of
                // this job stay. A NaN score never wins.
                if (score > _bestScore) {
                    _bestFeature = f;
                    _bestScore = score;
                    _bestThreshold = threshold;
                }
            }
        }
    }

    // Still -1 when no candidate had a positive gain; the three results belong together and are
    // read once the pool has finished.
    int bestFeature() const { return _bestFeature; }
    double bestScore() const { return _bestScore; }
    double bestThreshold() const { return _bestThreshold; }

private:
    // Not owned: the struct must outlive the job.
    const Inputs& _in;
    std::vector<int> _featureSubset;
    int _bestFeature = -1;
    double _bestScore = 0.0;
    double _bestThreshold = 0.0;
};

std::string weightsText(const std::vector<double>& c)
{
    std::ostringstream os;
    for (double v : c) os << " " << v;
    return os.str();
}

} // namespace

drwnConfigurableModule* drwnDecisionTreeModule()
{
    return &gDecisionTreeConfig;
}

// --- module settings ----------------------------------------------------------------------

int drwnDecisionTreeConfig::maxDepth()
{
    return g_maxDepth.load();
}

int drwnDecisionTreeConfig::maxThresholds()
{
    return g_maxThresholds.load();
}

int drwnDecisionTreeConfig::minSamples()
{
    return g_minSamples.load();
}

drwnSplitCriterion drwnDecisionTreeConfig::split()
{
    return drwnSplitCriterion(g_split.load());
}

void drwnDecisionTreeConfig::setMaxDepth(int v)
{
    // Clamped to 1, so the root may always split once.
    g_maxDepth.store(std::max(v, 1));
}

void drwnDecisionTreeConfig::setMaxThresholds(int v)
{
    // At least 1, because the split search divides by this number.
    g_maxThresholds.store(std::max(v, 1));
}

void drwnDecisionTreeConfig::setMinSamples(int v)
{
    // Negative values become 0, which turns the sample limit off.
    g_minSamples.store(std::max(v, 0));
}

void drwnDecisionTreeConfig::setSplit(drwnSplitCriterion v)
{
    g_split.store(int(v));
}

void drwnDecisionTreeConfig::resetThresholdNotice()
{
    // Lets the next large training set give the threshold warning again.
    g_thresholdNoticeGiven.store(false);
}

// --- construction -------------------------------------------------------------------------

drwnDecisionTree::drwnDecisionTree() : _maxDepth(drwnDecisionTreeConfig::maxDepth())
{
    // Binds the property to this object's own _maxDepth, with 1 as the smallest value it takes.
    declareProperty("maxDepth", new drwnRangeProperty(&_maxDepth, 1, INT_MAX));
}

drwnDecisionTree::drwnDecisionTree(int n, int k) : drwnDecisionTree()
{
    initialize(n, k);
}

drwnDecisionTree::drwnDecisionTree(const drwnDecisionTree& t)
    : drwnClassifier(t), _splitIndx(t._splitIndx), _splitValue(t._splitValue), _leafScores(t._leafScores),
      _leafClass(t._leafClass), _maxDepth(t._maxDepth)
{
    // Declared anew so that the property refers to the copy's _maxDepth and not to that of t.
    declareProperty("maxDepth", new drwnRangeProperty(&_maxDepth, 1, INT_MAX));
    // Copies the subtree through this same constructor, so the two trees share no nodes.
    if (t._left) _left.reset(new drwnDecisionTree(*t._left));
    if (t._right) _right.reset(new drwnDecisionTree(*t._right));
}

drwnDecisionTree::~drwnDecisionTree() = default;

void drwnDecisionTree::initialize(int n, int k)
{
    drwnClassifier::initialize(n, k);
    _left.reset();
    _right.reset();
    _splitIndx = -1;
    // Before training the classes are equally likely: with 4 classes each score is log(0.25),
    // about -1.386. A negative k gives an empty vector.
    _leafScores.assign(size_t(std::max(k, 0)), k > 0 ? std::log(1.0 / double(k)) : 0.0);
    // _maxDepth is left alone, so initializing again keeps the limit set for this tree.
    _leafClass = 0;
}

int drwnDecisionTree::depth() const
{
    // Counts splits, not nodes: a lone leaf has depth 0. An inner node must have both children,
    // which are followed here without a null test.
    if (_splitIndx < 0) return 0;
    return 1 + std::max(_left->depth(), _right->depth());
}

int drwnDecisionTree::numNodes() const
{
    if (_splitIndx < 0) return 1;
    return 1 + _left->numNodes() + _right->numNodes();
}

// --- training -----------------------------------------------------------------------------

void drwnDecisionTree::computeSortedFeatureIndex(const std::vector<std::vector<double>>& features,
                                                 std::vector<std::vector<int>>& sortIndex)
{
    // Produces for each feature the sample numbers in ascending order of that feature. This is
    // done once per training, and the nodes pick their samples from it through a mask.
    drwnCodeProfilerScope profile("drwnDecisionTree::computeSortedFeatureIndex");
    DRWN_LOG_VERBOSE("pre-computing sorted feature indices for decision tree learning...");
    const size_t N = features.size();
    if (N == 0) {
        sortIndex.clear();
        return;
    }
    const size_t F = features.front().size();
    for (size_t j = 0; j < N; j++) {
        // The sort reads entry f of each sample unchecked, so a shorter vector has to be refused
        // first.
        DRWN_ASSERT_MSG(features[j].size() == F,
                        "feature vector " << j << " has " << features[j].size() << " values, not " << F);
    }
    // Sample numbers are stored as int.
    DRWN_ASSERT_MSG(N <= size_t(INT_MAX), N << " samples");
    sortIndex.assign(F, std::vector<int>());
    std::vector<int> order(N);
    for (size_t f = 0; f < F; f++) {
        // Restarts from the samples' own order; otherwise ties would inherit the order left by the
        // previous feature.
        std::iota(order.begin(), order.end(), 0);
        // A strict order with NaN after every number; stable, so equal values keep the
        // samples' order.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const double va = features[size_t(a)][f], vb = features[size_t(b)][f];
            // With this rule NaN values count as equal to each other. A plain < would make NaN
            // equivalent to every number and break the ordering that the sort requires.
            if (std::isnan(va)) return false;
            if (std::isnan(vb)) return true;
            return va < vb;
        });
        sortIndex[f] = order;
    }
}

double drwnDecisionTree::train(const std::vector<std::vector<double>>& features, const std::vector<int>& targets,
                               const std::vector<double>& weights)
{
    // The tree must already be initialized for this feature count, which trainNode checks against
    // the sorted lists.
    DRWN_ASSERT_MSG((features.size() > 0) && (targets.size() == features.size()) &&
                        (weights.size() == features.size()),
                    features.size() << " > " << 0 << " && " << targets.size() << " == " << features.size()
                                    << " && " << weights.size() << " == " << features.size());
    std::vector<std::vector<int>> sortIndex;
    computeSortedFeatureIndex(features, sortIndex);
    drwnBitArray mask(int(features.size()));
    mask.setAll();
    for (size_t j = 0; j < targets.size(); j++) {
        // Samples with a negative target stay in the arrays but belong to no node, so the class
        // checks in trainNode never see them.
        if (targets[j] < 0) mask.clear(int(j));
    }
    trainNode(features, targets, weights, sortIndex, mask);
    // A fixed result; it says nothing about how well the tree fits.
    return 0.0;
}

double drwnDecisionTree::train(const std::vector<std::vector<double>>& features, const std::vector<int>& targets)
{
    return train(features, targets, std::vector<double>(targets.size(), 1.0));
}

double drwnDecisionTree::train(const drwnDataset& dataset)
{
    // A dataset without weights is trained with weight 1 for each sample.
    if (dataset.weights.empty()) return train(dataset.features, dataset.targets);
    return train(dataset.features, dataset.targets, dataset.weights);
}

void drwnDecisionTree::makeLeaf(const std::vector<double>& classWeights, double totalWeight)
{
    const int K = _nClasses;
    _leafScores.assign(size_t(std::max(K, 0)), 0.0);
    for (int k = 0; k < K; k++) {
        // The K priors in the divisor make the probabilities add up to 1. Weights 3 and 1 give
        // about log(0.75) and log(0.25); a leaf without any weight gives log(1/K) for each class.
        _leafScores[size_t(k)] = std::log((classWeights[size_t(k)] + kLeafPrior) / (totalWeight + K * kLeafPrior));
    }
    _leafClass = argMax(_leafScores);
    _bValid = true;
}

// Trains the subtree for the samples set in sampleMask and calls itself for both children. x, y, w
// and sortIndex are the same objects at each level; only the mask and the remaining depth change.
void drwnDecisionTree::trainNode(const std::vector<std::vector<double>>& x, const std::vector<int>& y,
                                 const std::vector<double>& w, const std::vector<std::vector<int>>& sortIndex,
                                 const drwnBitArray& sampleMask)
{
    DRWN_ASSERT_MSG((x.size() > 0) && (y.size() == x.size()) && (w.size() == x.size()),
                    x.size() << " > " << 0 << " && " << y.size() << " == " << x.size() << " && " << w.size()
                             << " == " << x.size());
    DRWN_ASSERT(sortIndex.size() == (unsigned)_nFeatures);
    // The split search reads every sample through the sorted lists and the mask.
    DRWN_ASSERT_MSG(sampleMask.size() == int(x.size()), "mask of " << sampleMask.size() << " bits for " << x.size()
                                                                   << " samples");
    // Only lengths are checked; the entries are taken to be sample numbers, as
    // computeSortedFeatureIndex writes them.
    for (size_t f = 0; f < sortIndex.size(); f++) {
        DRWN_ASSERT_MSG(sortIndex[f].size() == x.size(), "sorted list " << f << " has " << sortIndex[f].size()
                                                                        << " entries");
    }
    const int N = int(x.size());
    const int K = _nClasses;
    for (int j = 0; j < N; j++) {
        if (sampleMask.get(j)) {
            DRWN_ASSERT_MSG(int(x[size_t(j)].size()) == _nFeatures,
                            "feature vector " << j << " has " << x[size_t(j)].size() << " values");
        }
    }
    // A node trained again drops its old subtree.
    _left.reset();
    _right.reset();
    // Has to go together with the children, since depth, numNodes and leafOf follow them whenever
    // this is not -1.
    _splitIndx = -1;

    DRWN_LOG_DEBUG("learning a " << _nClasses << "-class decision tree to depth " << _maxDepth << " with "
                                 << sampleMask.countSet() << " samples (from " << x.size() << ") of length "
                                 << _nFeatures);

    std::vector<double> c(size_t(std::max(K, 0)), 0.0);
    double W = 0.0;
    for (int i = 0; i < N; i++) {
        if (!sampleMask.get(i)) continue;
        // Guards the index into c. A NaN weight fails the comparison and is refused as well.
        DRWN_ASSERT((y[i] >= 0) && (y[i] < _nClasses) && (w[i] >= 0.0));
        c[size_t(y[size_t(i)])] += w[size_t(i)];
        W += w[size_t(i)];
    }

    const drwnSplitCriterion split = drwnDecisionTreeConfig::split();
    const double d = nodeScore(split, c, W);
    // A node without weight has no defined impurity: a leaf like a pure one.
    if (_maxDepth < 1 || !(d >= kMinScore)) {
        makeLeaf(c, W);
        DRWN_LOG_DEBUG("leaf distribution: " << weightsText(c) << " (H = " << d << ")");
        return;
    }

    const int maxThresholds = drwnDecisionTreeConfig::maxThresholds();
    // The exchange comes last, so the notice is marked as given only when the warning is admitted
    // and due. N is the size of the whole training set, not of this node.
    if (N > maxThresholds && drwnLogger::admits(DRWN_LL_WARNING) && !g_thresholdNoticeGiven.exchange(true)) {
        DRWN_LOG_WARNING("only trying " << maxThresholds << " threshold values");
    }

    const unsigned threads = std::max(drwnThreadPoolConfig::maxThreads(), 1u);
    // No more jobs than features, so none is idle. Without features J is 0 and the loop that takes
    // f % J does not run.
    const int J = int(std::min<unsigned>(threads, unsigned(std::max(_nFeatures, 0))));
    // Has to stay alive until the pool has finished, because the jobs keep a reference to it.
    const drwnDecisionTreeThread::Inputs inputs{x,
                                                y,
                                                w,
                                                sortIndex,
                                                sampleMask,
                                                c,
                                                d,
                                                W,
                                                split,
                                                maxThresholds,
                                                drwnDecisionTreeConfig::minSamples()};
    std::vector<std::unique_ptr<drwnDecisionTreeThread>> jobs;
    jobs.reserve(size_t(J));
    for (int j = 0; j < J; j++) jobs.push_back(std::make_unique<drwnDecisionTreeThread>(inputs));
    // Deals the features out in turn: with 5 features and 2 jobs, job 0 gets 0, 2 and 4 and job 1
    // gets 1 and 3.
    for (int f = 0; f < _nFeatures; f++) jobs[size_t(f % J)]->addFeature(f);
    drwnThreadPool pool(drwnThreadPoolConfig::maxThreads());
    pool.start();
    // The pool gets plain pointers while the vector keeps ownership, so jobs must not be cleared
    // before finish.
    for (auto& job : jobs) pool.addJob(job.get());
    pool.finish(false);

    // Job order decides among equal scores, whatever order the jobs finished in.
    int bestFeature = -1;
    double bestThreshold = 0.0;
    // Starting here makes a gain of kMinScore or less count as no split.
    double bestScore = kMinScore;
    for (auto& job : jobs) {
        // Strictly greater keeps the earlier job on a tie, so an equal score on feature 2 of job 0
        // beats feature 1 of job 1.
        if (job->bestScore() > bestScore) {
            bestFeature = job->bestFeature();
            bestThreshold = job->bestThreshold();
            bestScore = job->bestScore();
        }
    }
    // Released before the recursion, so the finished searches of the upper levels do not take
    // memory while the children train.
    jobs.clear();

    // Happens when no threshold separates the samples usefully, for example when the feature
    // values are all equal. The node then predicts from its class weights.
    if (bestFeature < 0) {
        DRWN_LOG_WARNING("could not find feature to split at " << _maxDepth);
        makeLeaf(c, W);
        DRWN_LOG_DEBUG("leaf distribution: " << weightsText(c));
        return;
    }

    DRWN_LOG_DEBUG("best split on var " << bestFeature << " at " << bestThreshold << " with score " << bestScore);
    _splitIndx = bestFeature;
    _splitValue = bestThreshold;
    drwnBitArray mask(N);
    for (int j = 0; j < N; j++) {
        // The same strict comparison as in leafOf, so a training sample later reaches the leaf
        // that counted it. NaN compares false and goes right.
        if (sampleMask.get(j) && x[size_t(j)][size_t(bestFeature)] < bestThreshold) mask.set(j);
    }
    _left = std::make_unique<drwnDecisionTree>(_nFeatures, _nClasses);
    // The constructor filled in the configured depth, so this has to be set before trainNode. It
    // is written directly because 0, which makes the child a leaf, lies below the property's
    // range.
    _left->_maxDepth = _maxDepth - 1;
    _left->trainNode(x, y, w, sortIndex, mask);
    // Turns the left samples into the right ones; the second step removes samples outside this
    // node. With node 1110 and left 0100, inverting gives 1011 and masking gives 1010.
    mask.invert().andWith(sampleMask);
    _right = std::make_unique<drwnDecisionTree>(_nFeatures, _nClasses);
    _right->_maxDepth = _maxDepth - 1;
    _right->trainNode(x, y, w, sortIndex, mask);
    // The leaf scores of an inner node are not updated here; prediction reads those of the leaf it
    // reaches.
    _bValid = true;
}

// --- prediction ---------------------------------------------------------------------------

const drwnDecisionTree& drwnDecisionTree::leafOf(const std::vector<double>& features) const
{
    // One check is enough for the whole walk, since the nodes of a tree share the same feature
    // count.
    DRWN_ASSERT_MSG((int)features.size() == _nFeatures, features.size() << " != " << _nFeatures);
    const drwnDecisionTree* node = this;
    while (node->_splitIndx >= 0) {
        // Goes left when the value is below the threshold. A NaN feature makes the comparison
        // false and goes right, as in training.
        node = (node->_splitValue > features[size_t(node->_splitIndx)]) ? node->_left.get() : node->_right.get();
    }
    return *node;
}

void drwnDecisionTree::classScores(const std::vector<double>& features, std::vector<double>& scores) const
{
    // These are logarithms of probabilities, so they are at most about 0 and the largest marks the
    // chosen class.
    scores = leafOf(features)._leafScores;
}

int drwnDecisionTree::classify(const std::vector<double>& features) const
{
    return leafOf(features)._leafClass;
}

// --- XML ----------------------------------------------------------------------------------

bool drwnDecisionTree::save(drwnXMLElement& xml) const
{
    drwnClassifier::save(xml);
    xml.addAttribute("splitIndx", std::to_string(_splitIndx).c_str());
    xml.addAttribute("splitValue", drwnXMLUtils::formatValue(_splitValue).c_str());
    drwnXMLUtils::encodeVector(xml, _leafScores);
    // Left is written before right, and loadNode tells the two apart by this order alone.
    if (_splitIndx >= 0) {
        drwnXMLElement left = xml.addChild("drwnDecisionTree");
        _left->save(left);
        drwnXMLElement right = xml.addChild("drwnDecisionTree");
        _right->save(right);
    }
    return true;
}

bool drwnDecisionTree::loadNode(const drwnXMLElement& xml, int level)
{
    DRWN_ASSERT(!xml.isEmpty());
    // Bounds the recursion, so a deeply nested document cannot exhaust the stack.
    DRWN_ASSERT_MSG(level <= kMaxReadDepth, "decision tree deeper than " << kMaxReadDepth << " levels");
    // Presence is checked first because the attribute texts are parsed and quoted in messages
    // below.
    DRWN_ASSERT(xml.getAttribute("nFeatures") != NULL);
    DRWN_ASSERT(xml.getAttribute("nClasses") != NULL);
    DRWN_ASSERT(xml.getAttribute("splitIndx") != NULL);
    DRWN_ASSERT(xml.getAttribute("splitValue") != NULL);
    int nFeatures = 0, nClasses = 0, splitIndx = 0;
    double splitValue = 0.0;
    DRWN_ASSERT_MSG(drwnTextValues::parseInt(xml.getAttribute("nFeatures"), nFeatures) && nFeatures >= 0,
                    "nFeatures \"" << xml.getAttribute("nFeatures") << "\"");
    DRWN_ASSERT_MSG(drwnTextValues::parseInt(xml.getAttribute("nClasses"), nClasses) && nClasses >= 0,
                    "nClasses \"" << xml.getAttribute("nClasses") << "\"");
    // -1 marks a leaf. The upper bound matters because leafOf uses the number as an index without
    // a further check.
    DRWN_ASSERT_MSG(drwnTextValues::parseInt(xml.getAttribute("splitIndx"), splitIndx) && splitIndx >= -1 &&
                        splitIndx < nFeatures,
                    "splitIndx \"" << xml.getAttribute("splitIndx") << "\" for " << nFeatures << " features");
    // Only NaN is ruled out by the second test, as training itself can choose +inf to separate
    // numbers from NaN.
    DRWN_ASSERT_MSG(drwnTextValues::parseDouble(xml.getAttribute("splitValue"), splitValue) && !std::isnan(splitValue),
                    "splitValue \"" << xml.getAttribute("splitValue") << "\"");
    // The scores are decoded (and counted against the data present) before anything is
    // sized by the counts.
    std::vector<double> scores;
    drwnXMLUtils::decodeVector(xml, scores);
    DRWN_ASSERT_MSG(int64_t(scores.size()) == int64_t(nClasses),
                    scores.size() << " leaf scores for " << nClasses << " classes");
    for (double s : scores) DRWN_ASSERT_MSG(std::isfinite(s), "non-finite leaf score");
    const int nChildren = xml.countChildren("drwnDecisionTree");
    // A leaf with children would be contradictory; the matching demand for exactly two children of
    // an inner node follows further down.
    if (splitIndx == -1) {
        DRWN_ASSERT_TEXT(nChildren == 0, "xml.nChildNode(\"drwnDecisionTree\") == 0");
    }
    if (!drwnClassifier::load(xml)) return false;
    _splitIndx = splitIndx;
    _splitValue = splitValue;
    _leafScores = std::move(scores);
    // Recomputed from the scores, since the file does not store the class.
    _leafClass = argMax(_leafScores);
    if (splitIndx >= 0) {
        DRWN_ASSERT_TEXT(nChildren == 2, "xml.nChildNode(\"drwnDecisionTree\") == 2");
        for (int side = 0; side < 2; side++) {
            auto child = std::make_unique<drwnDecisionTree>();
            if (!child->loadNode(xml.getChild("drwnDecisionTree", side), level + 1)) return false;
            // leafOf checks the feature count only at the root, so a child of another shape could
            // be indexed out of range.
            DRWN_ASSERT_MSG(child->_nFeatures == _nFeatures && child->_nClasses == _nClasses,
                            "child of " << child->_nFeatures << " features and " << child->_nClasses
                                        << " classes under a node of " << _nFeatures << " and " << _nClasses);
            (side == 0 ? _left : _right) = std::move(child);
        }
    }
    return true;
}

bool drwnDecisionTree::load(const drwnXMLElement& xml)
{
    try {
        // The document is read into a separate tree, so a failure at any depth leaves this one as
        // it was.
        drwnDecisionTree fresh;
        if (!fresh.loadNode(xml, 0)) return false;
        // Fields are taken over one by one, which leaves the maxDepth property of this object
        // bound to its own member.
        _nFeatures = fresh._nFeatures;
        _nClasses = fresh._nClasses;
        _splitIndx = fresh._splitIndx;
        _splitValue = fresh._splitValue;
        // Moving the children replaces the old subtree and frees it.
        _left = std::move(fresh._left);
        _right = std::move(fresh._right);
        _leafScores = std::move(fresh._leafScores);
        _leafClass = fresh._leafClass;
        _maxDepth = fresh._maxDepth;
        _bValid = true;
        return true;
    } catch (const drwnFatalError&) {
        // The refusal is logged; the tree is left as it was.
        return false;
    }
}
