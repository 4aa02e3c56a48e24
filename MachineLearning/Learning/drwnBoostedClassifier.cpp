/*
 * Trains and applies a weighted ensemble of decision trees by multi-class boosting. Process-wide
 * settings, changed through the setters or the configuration module, are copied into each
 * classifier when it is constructed, so later changes leave existing objects alone. Training fits
 * one tree per round to the current sample weights, then raises the weights of the samples that
 * tree got wrong. The trees and their weights are two parallel lists, which scoring, saving and
 * loading hand to shared helpers, so the two must stay equal in length and order.
 */
#include "MachineLearning/Learning/drwnBoostedClassifier.h"

#include "MachineLearning/Base/drwnBitArray.h"
#include "MachineLearning/Base/drwnCodeProfiler.h"
#include "MachineLearning/Base/drwnConfigurableModule.h"
#include "MachineLearning/Base/drwnLogger.h"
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
#include <strings.h>

namespace {

// Each setting is atomic on its own; a classifier constructed while another thread changes several
// of them may pick up a mix of old and new values.
std::atomic<int> g_method{DRWN_BOOST_DISCRETE};
std::atomic<int> g_numRounds{100};
std::atomic<int> g_maxDepth{2};
std::atomic<double> g_shrinkage{0.95};

// The configuration module "drwnBoostedClassifier".
class drwnBoostedClassifierConfigModule : public drwnConfigurableModule
{
public:
    drwnBoostedClassifierConfigModule() : drwnConfigurableModule("drwnBoostedClassifier") {}

    void usage(std::ostream& os) const override
    {
        // The numbers printed below are the current settings, so after setNumRounds(50) the text
        // gives 50.
        os << "      method        :: boosting method (DISCRETE (default), GENTLE, or REAL)\n";
        os << "      numRounds     :: maximum number of boosting rounds (default: "
           << drwnBoostedClassifierConfig::numRounds() << ")\n";
        os << "      maxDepth      :: maximum depth of each decision tree (default: "
           << drwnBoostedClassifierConfig::maxDepth() << ")\n";
        os << "      skrinkage     :: boosting shrinkage (default: "
           << drwnXMLUtils::formatValue(drwnBoostedClassifierConfig::shrinkage()) << ")\n";
    }

    void setConfiguration(const char* name, const char* value) override
    {
        // A null name or value becomes empty text, since building a std::string from null is
        // undefined; an empty name then ends in the unrecognized option branch.
        const std::string option = name != nullptr ? name : "";
        const char* text = value != nullptr ? value : "";
        if (option == "method") {
            if (strcasecmp(text, "DISCRETE") == 0) {
                drwnBoostedClassifierConfig::setMethod(DRWN_BOOST_DISCRETE);
            } else if (strcasecmp(text, "GENTLE") == 0) {
                drwnBoostedClassifierConfig::setMethod(DRWN_BOOST_GENTLE);
            } else if (strcasecmp(text, "REAL") == 0) {
                drwnBoostedClassifierConfig::setMethod(DRWN_BOOST_REAL);
            } else {
                DRWN_LOG_FATAL("unrecognized configuration value " << text << " for option " << option << " in "
                                                                   << _name);
            }
        } else if (option == "numRounds") {
            drwnBoostedClassifierConfig::setNumRounds(drwnTextValues::atoi(text));
        } else if (option == "maxDepth") {
            drwnBoostedClassifierConfig::setMaxDepth(drwnTextValues::atoi(text));
        } else if (option == "shrinkage") {
            drwnBoostedClassifierConfig::setShrinkage(drwnTextValues::atof(text));
        } else {
            DRWN_LOG_FATAL("unrecognized configuration option " << option << " for " << _name);
        }
    }
};

drwnBoostedClassifierConfigModule gBoostedClassifierConfig;

} // namespace

drwnConfigurableModule* drwnBoostedClassifierModule()
{
    // The module is a static object of this file, so the caller must not delete it.
    return &gBoostedClassifierConfig;
}

// --- module settings ----------------------------------------------------------------------

drwnBoostingMethod drwnBoostedClassifierConfig::method()
{
    return drwnBoostingMethod(g_method.load());
}

int drwnBoostedClassifierConfig::numRounds()
{
    return g_numRounds.load();
}

int drwnBoostedClassifierConfig::maxDepth()
{
    return g_maxDepth.load();
}

double drwnBoostedClassifierConfig::shrinkage()
{
    return g_shrinkage.load();
}

void drwnBoostedClassifierConfig::setMethod(drwnBoostingMethod v)
{
    g_method.store(int(v));
}

void drwnBoostedClassifierConfig::setNumRounds(int v)
{
    // Zero and negative counts become 1, which matches the lower bound of the numRounds property.
    g_numRounds.store(std::max(v, 1));
}

void drwnBoostedClassifierConfig::setMaxDepth(int v)
{
    g_maxDepth.store(std::max(v, 1));
}

void drwnBoostedClassifierConfig::setShrinkage(double v)
{
    // Clamps to 0..1, so 1.7 gives 1 and -0.2 gives 0. NaN needs its own test because it fails
    // both comparisons and would otherwise be stored; it becomes 1.
    g_shrinkage.store(v >= 1.0 || std::isnan(v) ? 1.0 : (v <= 0.0 ? 0.0 : v));
}

// --- construction -------------------------------------------------------------------------

drwnBoostedClassifier::drwnBoostedClassifier()
    : _method(drwnBoostedClassifierConfig::method()), _numRounds(drwnBoostedClassifierConfig::numRounds()),
      _maxDepth(drwnBoostedClassifierConfig::maxDepth()), _shrinkage(drwnBoostedClassifierConfig::shrinkage())
{
    declareProperties();
}

drwnBoostedClassifier::drwnBoostedClassifier(int n, int k) : drwnBoostedClassifier()
{
    initialize(n, k);
}

drwnBoostedClassifier::drwnBoostedClassifier(const drwnBoostedClassifier& c)
    : drwnClassifier(c), _method(c._method), _numRounds(c._numRounds), _maxDepth(c._maxDepth),
      _shrinkage(c._shrinkage), _weights(c._weights)
{
    // The properties are built on the addresses of this object's own fields, so the copy declares
    // its own. The trees are cloned one by one, in order, so that neither object depends on the
    // other's lifetime and tree i still pairs with weight i.
    declareProperties();
    for (const auto& tree : c._weakLearners) _weakLearners.emplace_back(new drwnDecisionTree(*tree));
}

drwnBoostedClassifier::~drwnBoostedClassifier() = default;

void drwnBoostedClassifier::declareProperties()
{
    declareProperty("numRounds", new drwnRangeProperty(&_numRounds, 1, INT_MAX));
    declareProperty("maxDepth", new drwnRangeProperty(&_maxDepth, 1, INT_MAX));
    declareProperty("shrinkage", new drwnDoubleRangeProperty(&_shrinkage, 0.0, 1.0));
}

void drwnBoostedClassifier::initialize(int n, int k)
{
    drwnClassifier::initialize(n, k);
    // Trees fitted to the previous feature and class counts do not apply to the new ones, so both
    // lists are emptied together.
    _weakLearners.clear();
    _weights.clear();
}

// --- training -----------------------------------------------------------------------------

double drwnBoostedClassifier::train(const drwnDataset& dataset)
{
    drwnCodeProfilerScope profile("drwnBoostedClassifier::train");
    const std::vector<std::vector<double>>& x = dataset.features;
    const std::vector<int>& y = dataset.targets;
    const size_t N = x.size();
    DRWN_ASSERT_MSG(y.size() == N && (dataset.weights.empty() || dataset.weights.size() == N),
                    "size mismatch between features, labels, and weights");
    // A negative target marks an unlabelled sample. Its weight is not checked, because it is
    // replaced by 0 below before any use.
    for (size_t i = 0; i < N; i++) {
        if (y[i] < 0 || dataset.weights.empty()) continue;
        DRWN_ASSERT_MSG(std::isfinite(dataset.weights[i]) && dataset.weights[i] >= 0.0,
                        "weight " << dataset.weights[i] << " of sample " << i);
    }
    // The order of the samples along each feature does not depend on their weights, so it is
    // computed once and shared by every round.
    std::vector<std::vector<int>> sortIndex;
    drwnDecisionTree::computeSortedFeatureIndex(x, sortIndex);

    std::vector<double> w = dataset.weights.empty() ? std::vector<double>(N, 1.0) : dataset.weights;
    drwnBitArray mask(static_cast<int>(N));
    mask.setAll();
    for (size_t i = 0; i < N; i++) {
        // Unlabelled samples are cleared from the mask given to the trees and get weight 0, which
        // keeps them out of the total and untouched by later multiplication.
        if (y[i] < 0) {
            mask.clear(int(i));
            w[i] = 0.0;
        }
    }
    std::vector<int> p(N, -1);
    const int K = _nClasses;

    drwnLogger::startProgress("training", _numRounds);
    for (int t = 0; t < _numRounds; t++) {
        DRWN_LOG_STATUS("training boosted classifier round " << t << " of " << _numRounds << "...");
        drwnLogger::incrementProgress();

        // Scaling the weights to sum to 1 in every round makes err a fraction of the total, as the
        // comparison with 1 - 1/K requires.
        double total = 0.0;
        for (double v : w) total += v;
        // No labelled weight left to normalise: nothing more can be learnt.
        if (!(total > 0.0) || !std::isfinite(total)) {
            DRWN_LOG_WARNING("boosting stopped at round " << (t + 1) << " of " << _numRounds
                                                          << ": the sample weights sum to " << total);
            break;
        }
        for (double& v : w) v /= total;

        auto tree = std::make_unique<drwnDecisionTree>(_nFeatures, _nClasses);
        tree->setProperty(tree->getPropertyIndex("maxDepth"), _maxDepth);
        tree->trainNode(x, y, w, sortIndex, mask);

        double err = 0.0;
        for (size_t i = 0; i < N; i++) {
            if (y[i] < 0) continue;
            p[i] = tree->classify(x[i]);
            if (p[i] != y[i]) err += w[i];
        }

        // 1 - 1/K is the error of uniform guessing: 0.5 for two classes, 0.75 for four. There the
        // logarithmic alpha would be 0, as log(1/3) + log(3) is for K = 4, and beyond it negative.
        // The tree is dropped and the earlier ones are kept.
        if (err >= 1.0 - 1.0 / double(K)) {
            DRWN_LOG_WARNING("boosting terminated at round " << (t + 1) << " of " << _numRounds);
            break;
        }
        // With no error the logarithmic alpha would be infinite, so the single tree gets weight 1
        // and decides alone.
        if (t == 0 && err == 0.0) {
            DRWN_LOG_WARNING("boosting found a perfect classifier in first round");
            _weights.push_back(1.0);
            _weakLearners.push_back(std::move(tree));
            break;
        }
        // For K = 3 and err = 0.25 this is log(3) + log(2) = log(6), about 1.79, so the
        // misclassified weights grow sixfold: 0.25 becomes 1.5 against 0.75 for the correct ones,
        // or two thirds after scaling. GENTLE uses 1 whatever the error, a factor of about 2.72.
        const double alpha =
            _method == DRWN_BOOST_GENTLE ? 1.0 : std::log((1.0 - err) / err) + std::log(double(K - 1));
        // A zero error after the first round arrives here with an infinite alpha unless the method
        // is GENTLE; the perfect tree is then not added.
        if (!std::isfinite(alpha)) {
            DRWN_LOG_WARNING("boosting terminated at round " << (t + 1) << " of " << _numRounds
                                                             << " (non-finite alpha)");
            break;
        }
        _weights.push_back(alpha);
        _weakLearners.push_back(std::move(tree));

        const double boost = std::exp(alpha);
        for (size_t i = 0; i < N; i++) {
            // Unlabelled samples may differ from their p of -1, for example with target -2, but
            // their weight of 0 stays 0.
            if (y[i] != p[i]) w[i] *= boost;
        }
    }
    drwnLogger::startProgress("", 100);
    // Set however the loop ended, even if the first round stopped without adding a tree.
    _bValid = true;

    return drwnWeightedTrainingAccuracy(*this, dataset);
}

void drwnBoostedClassifier::classScores(const std::vector<double>& features, std::vector<double>& scores) const
{
    // The feature vector must have exactly the length given to initialize or read by load.
    DRWN_ASSERT_MSG((int)features.size() == _nFeatures, features.size() << " != " << _nFeatures);
    drwnWeightedTreeScores(_weakLearners, _weights, _nClasses, features, scores);
}

// --- XML ----------------------------------------------------------------------------------

bool drwnBoostedClassifier::save(drwnXMLElement& xml) const
{
    drwnClassifier::save(xml);
    drwnSaveWeightedTrees(xml, "weakLearner", _weakLearners, _weights);
    return true;
}

bool drwnBoostedClassifier::load(const drwnXMLElement& xml)
{
    try {
        // Everything is read into a separate object, so a refusal at any point leaves this
        // classifier unchanged.
        drwnBoostedClassifier fresh;
        // The qualified call runs the base class reader; a plain fresh.load(xml) would enter this
        // function again without end.
        if (!fresh.drwnClassifier::load(xml)) return false;
        // The class count comes from the file, so it is bounded before the trees are read with it.
        DRWN_ASSERT_MSG(fresh._nClasses <= kMaxReadClasses, fresh._nClasses << " classes");
        DRWN_ASSERT_MSG(std::isfinite(fresh._shrinkage), "shrinkage " << fresh._shrinkage);
        if (!drwnLoadWeightedTrees(xml, "weakLearner", "weakLearner", fresh._nFeatures, fresh._nClasses, fresh._weakLearners,
                                   fresh._weights))
            return false;
        // All checks have passed by now, and what follows is plain assignments and moves, so the
        // model is replaced as a whole.
        _nFeatures = fresh._nFeatures;
        _nClasses = fresh._nClasses;
        _numRounds = fresh._numRounds;
        _maxDepth = fresh._maxDepth;
        _shrinkage = fresh._shrinkage;
        _weakLearners = std::move(fresh._weakLearners);
        _weights = std::move(fresh._weights);
        _bValid = true;
        return true;
    } catch (const drwnFatalError&) {
        // The refusal is logged; the classifier is left as it was.
        return false;
    }
}
