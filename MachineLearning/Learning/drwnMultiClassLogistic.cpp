/*
 * Fits and evaluates a softmax classifier whose parameters θ live in _parameters. The train()
 * overloads lead to trainOn(), which lends the caller's data to the object through three pointers,
 * copies θ into the optimizer and runs solve(). The optimizer calls back into
 * objectiveAndGradient(), which reads the data through those pointers, and the result is then
 * copied back to θ. The process-wide settings enter at two moments: lambda when a classifier is
 * constructed, the iteration limit when a training starts. θ must be sized by initialize() or
 * load() before training or scoring.
 */
#include "MachineLearning/Learning/drwnMultiClassLogistic.h"

#include "MachineLearning/Base/drwnCodeProfiler.h"
#include "MachineLearning/Base/drwnConfigurableModule.h"
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnXMLElement.h"
#include "MachineLearning/Base/drwnXMLUtils.h"
#include "MachineLearning/Learning/drwnDataset.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>

namespace {

// Atomic, so one thread may change a setting while another constructs or trains a classifier. Both
// are constant-initialised and so hold their defaults even for classifiers constructed during
// static initialisation.
std::atomic<double> g_lambda{1.0e-9};
std::atomic<int> g_maxIterations{1000};

// The logistic classifier's configuration module "drwnMultiClassLogistic".
class drwnMultiClassLogisticConfigModule : public drwnConfigurableModule
{
public:
    drwnMultiClassLogisticConfigModule() : drwnConfigurableModule("drwnMultiClassLogistic") {}

    void usage(std::ostream& os) const override
    {
        os << "      lambda        :: regularization strength (default: " << drwnMultiClassLogisticConfig::lambda()
           << ")\n";
        os << "      maxIterations :: maximum number of training iterations (default: "
           << drwnMultiClassLogisticConfig::maxIterations() << ")\n";
    }

    // Text that does not parse, is out of range or is not positive sets the option to 0.
    // Characters after the number are ignored, so "0.5x" gives 0.5 and "1e3" as maxIterations
    // gives 1.
    void setConfiguration(const char* name, const char* value) override
    {
        const std::string option = name != nullptr ? name : "";
        const std::string text = value != nullptr ? value : "";
        const char* p = text.c_str();
        while (*p == ' ' || *p == '\t') p++;
        // std::from_chars accepts neither leading blanks nor a plus sign, so both are skipped by
        // hand.
        if (*p == '+') p++;
        if (option == "lambda") {
            double v = 0.0;
            const auto [next, ec] = std::from_chars(p, text.c_str() + text.size(), v);
            drwnMultiClassLogisticConfig::setLambda(ec == std::errc() && v > 0.0 ? v : 0.0);
        } else if (option == "maxIterations") {
            int v = 0;
            const auto [next, ec] = std::from_chars(p, text.c_str() + text.size(), v);
            // With a limit of 0, solve() evaluates the starting point and leaves θ unchanged.
            drwnMultiClassLogisticConfig::setMaxIterations(ec == std::errc() && v > 0 ? v : 0);
        } else {
            DRWN_LOG_FATAL("unrecognized configuration option " << option << " for " << _name);
        }
    }
};

drwnMultiClassLogisticConfigModule gMultiClassLogisticConfig;

// Where the Huber penalty turns from quadratic to linear, on either side of zero.
constexpr double kHuberDelta = 0.001;

} // namespace

drwnConfigurableModule* drwnMultiClassLogisticModule()
{
    return &gMultiClassLogisticConfig;
}

double drwnMultiClassLogisticConfig::lambda()
{
    return g_lambda.load();
}

int drwnMultiClassLogisticConfig::maxIterations()
{
    return g_maxIterations.load();
}

void drwnMultiClassLogisticConfig::setLambda(double lambda)
{
    g_lambda.store(lambda);
}

void drwnMultiClassLogisticConfig::setMaxIterations(int maxIterations)
{
    g_maxIterations.store(maxIterations);
}

// The strength is captured here, so a later setLambda() does not reach classifiers that already
// exist.
drwnMultiClassLogisticBase::drwnMultiClassLogisticBase() : _regStrength(drwnMultiClassLogisticConfig::lambda())
{
    declareProperties();
}

drwnMultiClassLogisticBase::drwnMultiClassLogisticBase(int n, int k)
    : drwnClassifier(n, k), _regStrength(drwnMultiClassLogisticConfig::lambda())
{
    declareProperties();
}

// The optimizer base starts empty and the training pointers stay null: solver state belongs to one
// training run and is not copied.
drwnMultiClassLogisticBase::drwnMultiClassLogisticBase(const drwnMultiClassLogisticBase& c)
    : drwnClassifier(c), drwnOptimizer(), _parameters(c._parameters), _regularizerKind(c._regularizerKind),
      _regStrength(c._regStrength)
{
    declareProperties();
}

// The properties hold addresses of this object's own fields, so each constructor, the copy
// constructor included, has to declare them anew.
void drwnMultiClassLogisticBase::declareProperties()
{
    declareProperty("regularizer", new drwnIntegerProperty(&_regularizerKind));
    declareProperty("regStrength", new drwnDoubleProperty(&_regStrength));
}

// Counts up to INT32_MAX keep the product below 2^62, so it cannot overflow.
int64_t drwnMultiClassLogisticBase::biasParameterCount(int64_t nFeatures, int64_t nClasses)
{
    const int64_t n = (nFeatures + 1) * (nClasses - 1);
    return n < 0 ? 0 : n;
}

bool drwnMultiClassLogisticBase::save(drwnXMLElement& xml) const
{
    drwnClassifier::save(xml);
    drwnXMLUtils::encodeVector(xml, _parameters);
    return true;
}

bool drwnMultiClassLogisticBase::load(const drwnXMLElement& xml)
{
    // θ is decoded first (its decoding checks its own count against the data present),
    // so counts that do not match it are refused before anything is sized by them.
    DRWN_ASSERT(!xml.isEmpty());
    std::vector<double> theta;
    drwnXMLUtils::decodeVector(xml, theta);
    // A clone has the concrete type, so the virtual initialize() reached through the classifier's
    // load sizes θ for the right feature map. The refusals happen while only the clone has been
    // modified.
    std::unique_ptr<drwnMultiClassLogisticBase> fresh(static_cast<drwnMultiClassLogisticBase*>(clone()));
    fresh->_parameters.clear();
    {
        DRWN_ASSERT(xml.getAttribute("nFeatures") != NULL);
        DRWN_ASSERT(xml.getAttribute("nClasses") != NULL);
        const char* nf = xml.getAttribute("nFeatures");
        const char* nc = xml.getAttribute("nClasses");
        long long f = 0, k = 0;
        const auto r1 = std::from_chars(nf, nf + strlen(nf), f);
        const auto r2 = std::from_chars(nc, nc + strlen(nc), k);
        // The range tests come before biasParameterCount() in the chain, so its product is formed
        // only from counts that fit. As an example, 4 features and 3 classes require exactly 10
        // values.
        DRWN_ASSERT_MSG(r1.ec == std::errc() && r2.ec == std::errc() && f >= 0 && k >= 0 && f <= INT32_MAX &&
                            k <= INT32_MAX && biasParameterCount(f, k) == int64_t(theta.size()),
                        "nFeatures " << nf << " and nClasses " << nc << " do not match " << theta.size()
                                     << " parameters");
    }
    // Counts (the concrete initialize) and properties; a refused property leaves this as it was.
    if (!fresh->drwnClassifier::load(xml)) return false;
    // One NaN or infinity in θ would spread into the scores computed from it.
    for (double t : theta) DRWN_ASSERT_MSG(std::isfinite(t), "non-finite parameter in " << xml.getName());
    DRWN_ASSERT_MSG(std::isfinite(fresh->_regStrength), "non-finite regStrength");
    // The checks are over; from here the clone's state is taken over field by field.
    _nFeatures = fresh->_nFeatures;
    _nClasses = fresh->_nClasses;
    _parameters = std::move(theta);
    _regularizerKind = fresh->_regularizerKind;
    _regStrength = fresh->_regStrength;
    _bValid = true;
    return true;
}

double drwnMultiClassLogisticBase::train(const drwnDataset& dataset)
{
    if (dataset.hasWeights()) return train(dataset.features, dataset.targets, dataset.weights);
    return train(dataset.features, dataset.targets);
}

double drwnMultiClassLogisticBase::train(const std::vector<std::vector<double>>& features,
                                         const std::vector<int>& targets)
{
    return trainOn(features, targets, nullptr);
}

double drwnMultiClassLogisticBase::train(const std::vector<std::vector<double>>& features,
                                         const std::vector<int>& targets, const std::vector<double>& weights)
{
    return trainOn(features, targets, &weights);
}

// Training starts from the current θ, so a second call continues from the first result instead of
// starting afresh.
double drwnMultiClassLogisticBase::trainOn(const std::vector<std::vector<double>>& features,
                                           const std::vector<int>& targets, const std::vector<double>* weights)
{
    if (drwnCodeProfiler::enabled()) drwnCodeProfiler::tic(drwnCodeProfiler::getHandle("drwnMultiClassLogisticBase::train"));
    // Clears the pointers on every way out, exceptions included, because they refer to the
    // caller's vectors, which may not outlive the call.
    struct Detach
    {
        drwnMultiClassLogisticBase* self;
        ~Detach()
        {
            self->_trainFeatures = nullptr;
            self->_trainTargets = nullptr;
            self->_trainWeights = nullptr;
        }
    } detach{this};
    _trainFeatures = &features;
    _trainTargets = &targets;
    _trainWeights = weights;
    if (weights == nullptr) {
        DRWN_ASSERT_MSG((features.size() == targets.size()), "size mismatch between features and labels");
    } else {
        DRWN_ASSERT_MSG((features.size() == targets.size()) && (features.size() == weights->size()),
                        "size mismatch between features, labels and weights");
    }

    // Records the objective would read past: a labelled record must have numFeatures()
    // values; labels at or above the class count are skipped like unlabelled ones.
    int labelled = 0;
    for (size_t i = 0; i < features.size(); i++) {
        // The same test as in objectiveAndGradient(), so each record read there has had its length
        // checked here. With 3 classes, labels 0 to 2 count, while -1 and 3 are skipped.
        if (targets[i] < 0 || targets[i] >= _nClasses) continue;
        DRWN_ASSERT_MSG((int)features[i].size() == _nFeatures,
                        "record " << i << " has " << features[i].size() << " features, not " << _nFeatures);
        labelled++;
    }
    // Without labelled records the objective and its gradient would be zero everywhere, leaving
    // the solver no direction to follow.
    if (labelled == 0) {
        DRWN_LOG_ERROR("no labelled training record for " << type() << ": the classifier is left as it was");
        if (drwnCodeProfiler::enabled()) drwnCodeProfiler::toc(drwnCodeProfiler::getHandle("drwnMultiClassLogisticBase::train"));
        return 0.0;
    }

    // The optimizer insists on a non-zero size, so an empty θ is refused here.
    drwnOptimizer::initialize(unsigned(_parameters.size()), _parameters.empty() ? nullptr : _parameters.data());
    // 1.0e-3 is the relative-decrease tolerance; the gradient and step tolerances are fixed inside
    // solve().
    const double value = solve(drwnMultiClassLogisticConfig::maxIterations(), 1.0e-3,
                               drwnLogger::admits(DRWN_LL_VERBOSE));
    // The solver worked on its own array. Its last point is taken whatever made it stop, the
    // iteration limit or a refused line search included.
    std::copy(_x.get(), _x.get() + _n, _parameters.begin());
    _bValid = true;
    if (drwnCodeProfiler::enabled()) drwnCodeProfiler::toc(drwnCodeProfiler::getHandle("drwnMultiClassLogisticBase::train"));
    return value;
}

// Costs a full pass over the data and discards the gradient. A concrete class must override
// objectiveAndGradient(): the optimizer's default calls gradient() and objective(), which here
// call it back, and the recursion would not end.
double drwnMultiClassLogisticBase::objective(const double* x)
{
    std::vector<double> scratch(_n);
    return objectiveAndGradient(x, scratch.data());
}

void drwnMultiClassLogisticBase::gradient(const double* x, double* df)
{
    objectiveAndGradient(x, df);
}

template <typename FeatureMap>
void drwnTMultiClassLogistic<FeatureMap>::initialize(int n, int k)
{
    drwnClassifier::initialize(n, k);
    const FeatureMap map(n, k);
    // Checked before numParameters(), which narrows the count to int, and before θ is allocated.
    DRWN_ASSERT_MSG(biasParameterCount(n, k) <= INT32_MAX, "too many parameters for " << n << " features and " << k
                                                                                          << " classes");
    const int m = map.numParameters();
    if (m == 0) {
        _parameters.clear();
        _parameters.shrink_to_fit();
    } else {
        _parameters.assign(size_t(m), 0.0);
    }
}

// The scores are log-probabilities up to a constant shared by the classes; under the bias map the
// last one is 0. The map does not check the length of θ, so it must already match the counts.
template <typename FeatureMap>
void drwnTMultiClassLogistic<FeatureMap>::classScores(const std::vector<double>& features,
                                                      std::vector<double>& scores) const
{
    DRWN_ASSERT((int)features.size() == _nFeatures);
    const FeatureMap map(_nFeatures, _nClasses);
    scores.resize(size_t(std::max(_nClasses, 0)));
    for (int c = 0; c < _nClasses; c++) scores[size_t(c)] = map.dotJointFeatures(_parameters, features, c);
}

// Each labelled record adds -w log p_y to the loss and w(p_c - [c = y]) φ(x, c) to the gradient,
// where p is the softmax of the scores. With two classes and θ = 0, p is 0.5 each, the loss is log
// 2 ≈ 0.693, and a record of class 0 with weight 1 adds -0.5 times its features and bias to block
// 0. Callable only while trainOn() has the data attached.
template <typename FeatureMap>
double drwnTMultiClassLogistic<FeatureMap>::objectiveAndGradient(const double* x, double* df)
{
    const FeatureMap map(_nFeatures, _nClasses);
    const size_t m = size_t(map.numParameters());
    // addScaledFeatures() accumulates, and df still holds the previous evaluation's gradient.
    std::fill(df, df + m, 0.0);
    const std::vector<std::vector<double>>& features = *_trainFeatures;
    const std::vector<int>& targets = *_trainTargets;
    const int K = _nClasses;
    std::vector<double> e(static_cast<size_t>(K));

    double loss = 0.0;
    int count = 0;
    for (size_t i = 0; i < features.size(); i++) {
        const int y = targets[i];
        if (y < 0 || y >= K) continue;
        const double w = _trainWeights != nullptr ? (*_trainWeights)[i] : 1.0;
        const double* xi = features[i].data();
        double maxScore = -std::numeric_limits<double>::infinity();
        for (int c = 0; c < K; c++) {
            e[size_t(c)] = map.dotJointFeatures(x, xi, c);
            maxScore = std::max(maxScore, e[size_t(c)]);
        }
        double Z = 0.0;
        for (int c = 0; c < K; c++) {
            // Subtracting the largest score leaves the ratios unchanged and keeps exp() from
            // overflowing: scores 1000 and 999 become 1 and 0.368, so Z = 1.368.
            e[size_t(c)] = std::exp(e[size_t(c)] - maxScore);
            Z += e[size_t(c)];
        }
        loss += -w * std::log(e[size_t(y)] / Z);
        count += 1;
        // The reference class has no parameters and therefore no gradient block.
        for (int c = 0; c < K - 1; c++) {
            map.addScaledFeatures(df, xi, w * (e[size_t(c)] / Z - (c == y ? 1.0 : 0.0)), c);
        }
    }
    if (count == 0) return 0.0;

    // The divisor is the number of labelled records, not the sum of weights, so doubling the
    // weights doubles the data term relative to the regulariser.
    loss /= double(count);
    for (size_t j = 0; j < m; j++) df[j] /= double(count);
    const double lambda = _regStrength;
    switch (_regularizerKind) {
    case 0:
        // Bias entries are penalised like the feature weights, here and in the Huber case.
        for (size_t j = 0; j < m; j++) {
            loss += 0.5 * lambda * x[j] * x[j];
            df[j] += lambda * x[j];
        }
        break;
    case 1:
        for (size_t j = 0; j < m; j++) {
            double penalty, slope;
            // Both branches meet at |x| = δ with value δ² and slope 2δ, so the gradient has no
            // jump for the line search to trip over. For x = 0.003 the penalty is (0.006 - 0.001)
            // × 0.001 = 5e-6 and the slope 0.002. Unlike case 0, the quadratic part carries no
            // factor of one half.
            if (x[j] < -kHuberDelta) {
                penalty = (-2.0 * x[j] - kHuberDelta) * kHuberDelta;
                slope = -2.0 * kHuberDelta;
            } else if (x[j] > kHuberDelta) {
                penalty = (2.0 * x[j] - kHuberDelta) * kHuberDelta;
                slope = 2.0 * kHuberDelta;
            } else {
                penalty = x[j] * x[j];
                slope = 2.0 * x[j];
            }
            loss += lambda * penalty;
            df[j] += lambda * slope;
        }
        break;
    // Reported at each evaluation; the loss and gradient then stay unregularised.
    default: DRWN_LOG_ERROR("unsupported regularizer " << _regularizerKind); break;
    }
    return loss;
}

// The template's members are defined in this file and the header declares this instantiation
// extern, so a further feature map needs its own line here.
template class drwnTMultiClassLogistic<drwnBiasJointFeatureMap>;
