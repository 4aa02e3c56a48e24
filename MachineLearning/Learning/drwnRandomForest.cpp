/*
 * Trains, evaluates and stores a bagged ensemble of decision trees. Process-wide settings, changed
 * by name through a configuration module, are copied into a forest at construction and are then
 * its own, exposed as properties. Training computes one shared feature ordering, then gives each
 * new tree its own bootstrap weights and sample mask. Trees and their vote weights sit in two
 * parallel vectors that must change together. Training appends to them, so initialize() is the way
 * to start afresh. Loading fills a separate forest and takes over its contents once all of it has
 * been accepted.
 */
#include "MachineLearning/Learning/drwnRandomForest.h"

#include "MachineLearning/Base/drwnBitArray.h"
#include "MachineLearning/Base/drwnCodeProfiler.h"
#include "MachineLearning/Base/drwnConfigurableModule.h"
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnStatsUtils.h"
#include "MachineLearning/Base/drwnTextValues.h"
#include "MachineLearning/Base/drwnXMLElement.h"
#include "MachineLearning/Base/drwnXMLUtils.h"
#include "MachineLearning/Learning/drwnDataset.h"
#include "MachineLearning/Learning/drwnDecisionTree.h"
#include "MachineLearning/Learning/drwnWeightedTrees.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <ostream>
#include <string>

namespace {

// Constant-initialised, so these values are in place before dynamic initialisation, such as that
// of the module object below.
std::atomic<int> g_numTrees{100};
std::atomic<int> g_maxDepth{2};
std::atomic<int> g_maxFeatures{10};

// The configuration module "drwnRandomForest".
class drwnRandomForestConfigModule : public drwnConfigurableModule
{
public:
    drwnRandomForestConfigModule() : drwnConfigurableModule("drwnRandomForest") {}

    void usage(std::ostream& os) const override
    {
        os << "      numTrees      :: maximum number of trees in the forest (default: "
           << drwnRandomForestConfig::numTrees() << ")\n";
        os << "      maxDepth      :: maximum depth of each decision tree (default: "
           << drwnRandomForestConfig::maxDepth() << ")\n";
        os << "      maxFeatures   :: number of features for each tree (default: "
           << drwnRandomForestConfig::maxFeatures() << ")\n";
    }

    void setConfiguration(const char* name, const char* value) override
    {
        // Building a std::string from null is undefined; a null name becomes an empty one and ends
        // in the fatal branch.
        const std::string option = name != nullptr ? name : "";
        if (option == "numTrees") {
            // The setter clamps, so a parsed 0 or -5 is stored as 1; the other two options behave
            // alike.
            drwnRandomForestConfig::setNumTrees(drwnTextValues::atoi(value));
        } else if (option == "maxDepth") {
            drwnRandomForestConfig::setMaxDepth(drwnTextValues::atoi(value));
        } else if (option == "maxFeatures") {
            drwnRandomForestConfig::setMaxFeatures(drwnTextValues::atoi(value));
        } else {
            DRWN_LOG_FATAL("unrecognized configuration option " << option << " for " << _name);
        }
    }
};

drwnRandomForestConfigModule gRandomForestConfig;

} // namespace

// Hands out the address of a static object, which the caller must not delete.
drwnConfigurableModule* drwnRandomForestModule()
{
    return &gRandomForestConfig;
}

// --- module settings ----------------------------------------------------------------------

int drwnRandomForestConfig::numTrees()
{
    return g_numTrees.load();
}

int drwnRandomForestConfig::maxDepth()
{
    return g_maxDepth.load();
}

int drwnRandomForestConfig::maxFeatures()
{
    return g_maxFeatures.load();
}

void drwnRandomForestConfig::setNumTrees(int v)
{
    g_numTrees.store(std::max(v, 1));
}

void drwnRandomForestConfig::setMaxDepth(int v)
{
    g_maxDepth.store(std::max(v, 1));
}

void drwnRandomForestConfig::setMaxFeatures(int v)
{
    g_maxFeatures.store(std::max(v, 1));
}

// --- construction -------------------------------------------------------------------------

drwnRandomForest::drwnRandomForest()
    : _numTrees(drwnRandomForestConfig::numTrees()), _maxDepth(drwnRandomForestConfig::maxDepth()),
      _maxFeatures(drwnRandomForestConfig::maxFeatures())
{
    // Binds the properties to this object's own fields; the copy constructor therefore makes the
    // same call for the copy.
    declareProperties();
}

drwnRandomForest::drwnRandomForest(int n, int k) : drwnRandomForest()
{
    // A virtual call during construction resolves to this class's version, even when a derived
    // object is being built.
    initialize(n, k);
}

drwnRandomForest::drwnRandomForest(const drwnRandomForest& c)
    : drwnClassifier(c), _numTrees(c._numTrees), _maxDepth(c._maxDepth), _maxFeatures(c._maxFeatures),
      _weights(c._weights)
{
    declareProperties();
    // The trees are held by unique_ptr, so each one is copied in turn, in the order that matches
    // _weights.
    for (const auto& tree : c._trees) _trees.emplace_back(new drwnDecisionTree(*tree));
}

// Defined here because destroying the unique_ptr members needs the complete drwnDecisionTree,
// which the header only forward-declares.
drwnRandomForest::~drwnRandomForest() = default;

void drwnRandomForest::declareProperties()
{
    declareProperty("numTrees", new drwnRangeProperty(&_numTrees, 1, INT_MAX));
    declareProperty("maxDepth", new drwnRangeProperty(&_maxDepth, 1, INT_MAX));
    declareProperty("maxFeatures", new drwnRangeProperty(&_maxFeatures, 1, INT_MAX));
}

// Drops trees and weights together, since trees fitted to the former counts would not match the
// new ones. The three settings are kept.
void drwnRandomForest::initialize(int n, int k)
{
    drwnClassifier::initialize(n, k);
    _trees.clear();
    _weights.clear();
}

// --- training -----------------------------------------------------------------------------

int drwnRandomForest::drawSample(int n)
{
    if (n <= 32768) return drwnRandom() % n;
    // Draws of 1 and 2 give 1 * 32768 + 2 = 32770, an index that a single 15-bit value could not
    // reach. n must be positive here and above, because of the modulo.
    const int r = (drwnRandom() << 15) | drwnRandom();
    return r % n;
}

double drwnRandomForest::train(const drwnDataset& dataset)
{
    drwnCodeProfilerScope profile("drwnRandomForest::train");
    const std::vector<std::vector<double>>& x = dataset.features;
    const std::vector<int>& y = dataset.targets;
    const size_t N = x.size();
    DRWN_ASSERT_MSG(y.size() == N && (dataset.weights.empty() || dataset.weights.size() == N),
                    "size mismatch between features, labels, and weights");
    // Sample indices are passed as int to the mask and to drawSample().
    DRWN_ASSERT_MSG(N <= size_t(INT_MAX), N << " samples");
    size_t labelled = 0;
    for (size_t i = 0; i < N; i++) {
        // A negative target marks an unlabelled sample: it is not counted, and its weight is not
        // checked because it never enters a resample.
        if (y[i] < 0) continue;
        labelled++;
        if (!dataset.weights.empty()) {
            DRWN_ASSERT_MSG(std::isfinite(dataset.weights[i]) && dataset.weights[i] >= 0.0,
                            "weight " << dataset.weights[i] << " of sample " << i);
        }
    }
    std::vector<std::vector<int>> sortIndex;
    // The features are the same for all trees, so one ordering serves them all; the resamples
    // differ in w and mask alone.
    drwnDecisionTree::computeSortedFeatureIndex(x, sortIndex);
    drwnBitArray mask(static_cast<int>(N));

    if (labelled == 0) {
        // Bootstrap draws would never find a sample to keep.
        DRWN_LOG_WARNING("no labelled sample to train a random forest on: no tree trained");
    } else {
        drwnLogger::startProgress("training", _numTrees);
        std::vector<double> w(N);
        for (int i = 0; i < _numTrees; i++) {
            DRWN_LOG_STATUS("training decision tree classifier " << i << " of " << _numTrees << "...");
            drwnLogger::incrementProgress();
            // Both buffers are reused, so the previous tree's resample has to be wiped first.
            std::fill(w.begin(), w.end(), 0.0);
            mask.clearAll();
            // Unlabelled samples are redrawn rather than dropped: with 10 samples, 4 of them
            // unlabelled, a tree still gets 10 draws, spread over the other 6.
            for (size_t draw = 0; draw < N; draw++) {
                int s = drawSample(int(N));
                while (y[size_t(s)] < 0) s = drawSample(int(N));
                mask.set(s);
                // The mask records whether a sample was drawn, the weight how often: three draws
                // of a sample of weight 0.5 give one set bit and a weight of 1.5.
                w[size_t(s)] += dataset.weights.empty() ? 1.0 : dataset.weights[size_t(s)];
            }
            auto tree = std::make_unique<drwnDecisionTree>(_nFeatures, _nClasses);
            // The depth limit must be in place before trainNode() grows the tree.
            tree->setProperty(tree->getPropertyIndex("maxDepth"), _maxDepth);
            tree->trainNode(x, y, w, sortIndex, mask);
            // One weight per tree keeps the vectors parallel. Training twice with 100 trees leaves
            // 200 of each.
            _weights.push_back(1.0);
            _trees.push_back(std::move(tree));
        }
        drwnLogger::startProgress("", 100);
    }
    // Set even when no tree was trained, and before the accuracy is computed with this forest.
    _bValid = true;

    return drwnWeightedTrainingAccuracy(*this, dataset);
}

void drwnRandomForest::classScores(const std::vector<double>& features, std::vector<double>& scores) const
{
    DRWN_ASSERT_MSG((int)features.size() == _nFeatures, features.size() << " != " << _nFeatures);
    drwnWeightedTreeScores(_trees, _weights, _nClasses, features, scores);
}

// --- XML ----------------------------------------------------------------------------------

bool drwnRandomForest::save(drwnXMLElement& xml) const
{
    drwnClassifier::save(xml);
    drwnSaveWeightedTrees(xml, "drwnDecisionTree", _trees, _weights);
    return true;
}

bool drwnRandomForest::load(const drwnXMLElement& xml)
{
    try {
        drwnRandomForest fresh;
        // The qualified name selects the base version; an unqualified call would re-enter this
        // function.
        if (!fresh.drwnClassifier::load(xml)) return false;
        DRWN_ASSERT_MSG(fresh._nClasses <= kMaxReadClasses, fresh._nClasses << " classes");
        if (!drwnLoadWeightedTrees(xml, "drwnDecisionTree", "forest tree", fresh._nFeatures, fresh._nClasses, fresh._trees,
                                   fresh._weights))
            return false;
        // From here on there are just integer copies and vector moves, so the forest cannot end up
        // half replaced. The properties stay bound to this object's fields and show the new
        // values.
        _nFeatures = fresh._nFeatures;
        _nClasses = fresh._nClasses;
        _numTrees = fresh._numTrees;
        _maxDepth = fresh._maxDepth;
        _maxFeatures = fresh._maxFeatures;
        _trees = std::move(fresh._trees);
        _weights = std::move(fresh._weights);
        _bValid = true;
        return true;
    } catch (const drwnFatalError&) {
        // The refusal is logged; the forest is left as it was.
        return false;
    }
}
