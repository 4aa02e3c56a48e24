/*
 * Reduces a multi-class problem to a set of two-class ones and joins their answers into one score
 * per class. Training balances and fits each two-class problem, collects the margins of all
 * samples, whitens them and fits the calibration on the result; prediction runs the same chain for
 * one vector. The position of a two-class classifier in its list is also its margin column, so
 * that order ties the list, the whitener and the calibration together and has to survive copying,
 * saving and loading. Training and loading both build their replacements aside and move them into
 * the members last.
 */
#include "MachineLearning/Learning/drwnCompositeClassifier.h"

#include "MachineLearning/Base/drwnCodeProfiler.h"
#include "MachineLearning/Base/drwnConfigurableModule.h"
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnTextValues.h"
#include "MachineLearning/Base/drwnXMLElement.h"
#include "MachineLearning/Learning/drwnDataset.h"
#include "MachineLearning/Learning/drwnFactory.h"
#include "MachineLearning/Learning/drwnFeatureWhitener.h"
#include "MachineLearning/Learning/drwnMultiClassLogistic.h"

#include <atomic>
#include <mutex>
#include <ostream>

namespace {

// Created on first use and never destroyed, so settings can be read while other static objects are
// being constructed or torn down, whatever the order.
std::mutex& settingsMutex()
{
    static auto* m = new std::mutex;
    return *m;
}

// Hands out a reference to the shared string, so a caller has to hold settingsMutex() for as long
// as it uses it.
std::string& baseClassifierSetting()
{
    static auto* s = new std::string("drwnBoostedClassifier");
    return *s;
}

// Atomic on its own and not covered by the mutex, so a reader that fetches both settings may see
// one from before a concurrent change and the other from after it.
std::atomic<int> g_method{0};

// The configuration module "drwnCompositeClassifier".
class drwnCompositeClassifierConfigModule : public drwnConfigurableModule
{
public:
    drwnCompositeClassifierConfigModule() : drwnConfigurableModule("drwnCompositeClassifier") {}

    void usage(std::ostream& os) const override
    {
        os << "      baseClassifier :: base binary classifier (default: "
           << drwnCompositeClassifierConfig::baseClassifier() << ")\n";
        os << "      method        :: 0 for one-against-all, 1 for pairwise (default: "
           << drwnCompositeClassifierConfig::method() << ")\n";
    }

    void setConfiguration(const char* name, const char* value) override
    {
        // A null name becomes an empty option, which matches neither setting and ends in the fatal
        // branch.
        const std::string option = name != nullptr ? name : "";
        if (option == "baseClassifier") {
            drwnCompositeClassifierConfig::setBaseClassifier(value != nullptr ? value : "");
        } else if (option == "method") {
            drwnCompositeClassifierConfig::setMethod(drwnTextValues::atoi(value));
        } else {
            DRWN_LOG_FATAL("unrecognized configuration option " << option << " for " << _name);
        }
    }
};

drwnCompositeClassifierConfigModule gCompositeClassifierConfig;

constexpr const char* kCompositeName = "drwnCompositeClassifier";

} // namespace

// The module has static storage, so the caller must not delete it.
drwnConfigurableModule* drwnCompositeClassifierModule()
{
    return &gCompositeClassifierConfig;
}

// --- module settings ----------------------------------------------------------------------

std::string drwnCompositeClassifierConfig::baseClassifier()
{
    // The lock lasts until the returned copy is made, so no caller keeps a reference to a string
    // that another thread may be changing.
    std::lock_guard<std::mutex> lock(settingsMutex());
    return baseClassifierSetting();
}

int drwnCompositeClassifierConfig::method()
{
    return g_method.load();
}

void drwnCompositeClassifierConfig::setBaseClassifier(const std::string& name)
{
    std::lock_guard<std::mutex> lock(settingsMutex());
    baseClassifierSetting() = name;
}

void drwnCompositeClassifierConfig::setMethod(int method)
{
    // Any integer is stored; the check for 0 or 1 comes when a classifier trains or loads.
    g_method.store(method);
}

// --- construction -------------------------------------------------------------------------

drwnCompositeClassifier::drwnCompositeClassifier()
    : _baseClassifier(drwnCompositeClassifierConfig::baseClassifier()), _method(drwnCompositeClassifierConfig::method()),
      _featureWhitener(std::make_unique<drwnFeatureWhitener>()), _calibrationWeights(std::make_unique<drwnCalibration>())
{
}

// Delegating first creates the whitener and the calibration, which initialize dereferences, and
// fixes the method that decides the number of margins.
drwnCompositeClassifier::drwnCompositeClassifier(int n, int k) : drwnCompositeClassifier()
{
    initialize(n, k);
}

// The whitener and calibration pointers of c are dereferenced unchecked: both constructors fill
// them, and train and load replace them only with complete objects. Keep them non-null in any new
// code path.
drwnCompositeClassifier::drwnCompositeClassifier(const drwnCompositeClassifier& c)
    : drwnClassifier(c), _baseClassifier(c._baseClassifier), _method(c._method),
      _featureWhitener(std::make_unique<drwnFeatureWhitener>(*c._featureWhitener)),
      _calibrationWeights(std::make_unique<drwnCalibration>(*c._calibrationWeights))
{
    for (const auto& b : c._binaryClassifiers) _binaryClassifiers.emplace_back(b->clone());
}

// Defined here because the header only forward-declares the whitener and calibration classes, and
// unique_ptr needs the complete types to delete them.
drwnCompositeClassifier::~drwnCompositeClassifier() = default;

void drwnCompositeClassifier::initialize(int n, int k)
{
    drwnClassifier::initialize(n, k);
    _binaryClassifiers.clear();
    _featureWhitener->clear();
    // The product is taken in 64 bits because it can pass the int range before it is halved: k =
    // 50000 gives 2499950000, then 1249975000. For k = 4 the result is 4 margins one against all
    // and 6 pairwise.
    const int margins = _method != 0 ? int(int64_t(k) * (k - 1) / 2) : k;
    _calibrationWeights->initialize(margins, k);
}

// --- training -----------------------------------------------------------------------------

double drwnCompositeClassifier::train(const drwnDataset& dataset)
{
    drwnCodeProfilerScope profile("drwnCompositeClassifier::train");
    const std::vector<std::vector<double>>& x = dataset.features;
    const std::vector<int>& y = dataset.targets;
    const size_t N = x.size();
    const int K = _nClasses;
    DRWN_ASSERT_MSG(y.size() == N && (dataset.weights.empty() || dataset.weights.size() == N),
                    "size mismatch between features, labels, and weights");
    // The calibration's scores cover classes 0 to K - 1 only.
    for (size_t i = 0; i < N; i++) {
        // Only the upper bound is checked, since a negative target marks an unlabelled sample and
        // is allowed. The check also keeps the index into counts below in range.
        DRWN_ASSERT_MSG(y[i] < K, "target " << y[i] << " of sample " << i << " for " << K << " classes");
    }
    DRWN_ASSERT_TEXT(_method == 0 || _method == 1, "unknown method in drwnCompositeClassifier::train");

    // The base class must exist (and not be this class, which would nest composites
    // without end); otherwise the classifier is left without two-class classifiers.
    drwnFactory<drwnClassifier>& factory = drwnFactory<drwnClassifier>::instance();
    // The name is tried out by creating an instance that is discarded at once, before any training
    // work. This exit returns 0.0 just as a successful run does, so only valid() tells the two
    // apart.
    if (_baseClassifier == kCompositeName || factory.create(_baseClassifier.c_str()) == nullptr) {
        if (_baseClassifier == kCompositeName) {
            DRWN_LOG_ERROR("drwnCompositeClassifier cannot be its own base classifier");
        }
        _binaryClassifiers.clear();
        _featureWhitener->clear();
        _bValid = false;
        return 0.0;
    }

    // The lower bound of 0 keeps a negative class count from turning into a huge unsigned size.
    std::vector<int> counts(size_t(std::max(K, 0)), 0);
    int T = 0;
    for (size_t i = 0; i < N; i++) {
        if (y[i] < 0) continue;
        counts[size_t(y[i])]++;
        T++;
    }

    std::vector<double> weights(N, 1.0);
    std::vector<int> labels(N, -1);
    std::vector<std::unique_ptr<drwnClassifier>> binaries;
    // Fits one two-class classifier to whatever labels and weights hold at the moment of the call.
    // Both buffers are shared between the problems, so each problem has to rewrite every entry
    // before calling this. Appending to binaries fixes the margin column of the new classifier.
    auto trainProblem = [&]() {
        std::unique_ptr<drwnClassifier> c = factory.create(_baseClassifier.c_str());
        DRWN_ASSERT(c != nullptr);
        c->initialize(_nFeatures, 2);
        c->train(x, labels, weights);
        binaries.push_back(std::move(c));
    };
    if (_method == 0) {
        for (int i = 0; i < K; i++) {
            const int ci = counts[size_t(i)];
            // A class without samples gets no classifier, so column m need not belong to class m.
            // With three classes and none of class 1, columns 0 and 1 stand for classes 0 and 2.
            if (ci == 0) continue;
            // With one class present only unlabelled samples are negatives; they then
            // take no weight instead of an infinite one.
            const double negative = T > ci ? 1.0 / double(T - ci) : 0.0;
            // The weights stop a small class from being swamped by the rest. With 10 labelled
            // samples, 2 of them in class i, each of those weighs 1/2 and every other sample 1/8,
            // so both sides total 1 when all samples are labelled. Unlabelled samples count as
            // negatives here and take the same 1/8.
            for (size_t j = 0; j < N; j++) {
                labels[j] = y[j] == i ? 1 : 0;
                weights[j] = y[j] == i ? 1.0 / double(ci) : negative;
            }
            trainProblem();
        }
    } else {
        for (int i = 0; i < K; i++) {
            if (counts[size_t(i)] == 0) continue;
            // Running k below i visits each pair once, in the order (1,0), (2,0), (2,1). The
            // higher class takes label 1 and the lower one label 0.
            for (int k = 0; k < i; k++) {
                if (counts[size_t(k)] == 0) continue;
                for (size_t j = 0; j < N; j++) {
                    if (y[j] == i) {
                        labels[j] = 1;
                        // Each class of the pair totals 1 whatever its size: with 4 and 20 samples
                        // the single weights are 0.25 and 0.05.
                        weights[j] = 1.0 / double(counts[size_t(i)]);
                    } else if (y[j] == k) {
                        labels[j] = 0;
                        weights[j] = 1.0 / double(counts[size_t(k)]);
                    } else {
                        // Samples outside the pair are given a negative target, the mark for
                        // unlabelled, instead of being removed, so x can be passed on unchanged
                        // for every pair.
                        labels[j] = -1;
                        weights[j] = 1.0;
                    }
                }
                trainProblem();
            }
        }
    }

    const size_t M = binaries.size();
    // One row per sample, unlabelled ones included, and one column per classifier actually
    // trained.
    std::vector<std::vector<double>> margins(N, std::vector<double>(M));
    std::vector<double> s;
    for (size_t n = 0; n < N; n++) {
        for (size_t m = 0; m < M; m++) {
            binaries[m]->classScores(x[n], s);
            DRWN_ASSERT_MSG(s.size() >= 2, "two-class classifier with " << s.size() << " scores");
            // A positive margin favours label 0, which one against all means "not this class":
            // scores 3 and 5 give -2 for a sample that looks like class i. The calibration learns
            // from margins of this sign, so classScores has to subtract in the same order.
            margins[n][m] = s[0] - s[1];
        }
    }

    DRWN_LOG_VERBOSE("whitening feature vectors...");
    auto whitener = std::make_unique<drwnFeatureWhitener>();
    // The whitener learns from the raw margins and then rewrites them in place, so the calibration
    // is fitted on the same kind of input that classScores will feed it.
    whitener->train(margins);
    whitener->transform(margins);

    DRWN_LOG_VERBOSE("learning calibration weights...");
    auto calibration = std::make_unique<drwnCalibration>();
    // Sized by the classifiers that were trained, which may be fewer than initialize assumed when
    // some classes have no samples.
    calibration->initialize(int(M), K);
    // The caller's sample weights enter only at this point; the two-class problems above use their
    // own balancing weights.
    if (dataset.weights.empty()) {
        calibration->train(margins, y);
    } else {
        calibration->train(margins, y, dataset.weights);
    }

    // The members change only now, after the steps that can fail, so an exception during fitting
    // leaves the earlier classifiers, whitener and calibration together and still matching.
    _binaryClassifiers = std::move(binaries);
    _featureWhitener = std::move(whitener);
    _calibrationWeights = std::move(calibration);
    _bValid = true;
    return 0.0;
}

void drwnCompositeClassifier::classScores(const std::vector<double>& features, std::vector<double>& scores) const
{
    DRWN_ASSERT_MSG((int)features.size() == _nFeatures, features.size() << " != " << _nFeatures);
    std::vector<double> margins(_binaryClassifiers.size());
    std::vector<double> s;
    // Repeats the margin computation of train, with the classifiers in the same order, because the
    // whitener and the calibration know a margin only by its column.
    for (size_t m = 0; m < _binaryClassifiers.size(); m++) {
        _binaryClassifiers[m]->classScores(features, s);
        DRWN_ASSERT_MSG(s.size() >= 2, "two-class classifier with " << s.size() << " scores");
        margins[m] = s[0] - s[1];
    }
    _featureWhitener->transform(margins);
    _calibrationWeights->classScores(margins, scores);
}

// --- XML ----------------------------------------------------------------------------------

bool drwnCompositeClassifier::save(drwnXMLElement& xml) const
{
    drwnClassifier::save(xml);
    xml.addAttribute("baseClassifier", _baseClassifier.c_str());
    xml.addAttribute("method", std::to_string(_method).c_str());
    drwnXMLElement list = xml.addChild("binaryClassifiers");
    for (const auto& b : _binaryClassifiers) {
        // The element is named after the concrete type so that load can have the factory recreate
        // the right class from the node. Writing in list order preserves the margin columns.
        drwnXMLElement node = list.addChild(b->type());
        b->save(node);
    }
    drwnXMLElement whitener = xml.addChild("featureWhitener");
    _featureWhitener->save(whitener);
    drwnXMLElement calibration = xml.addChild("calibrationWeights");
    _calibrationWeights->save(calibration);
    return true;
}

bool drwnCompositeClassifier::load(const drwnXMLElement& xml)
{
    // A failed check inside this block throws drwnFatalError, which the handler at the end turns
    // into a false return. Everything read goes into a local object until then, so leaving early
    // at any point discards it without touching this one.
    try {
        DRWN_ASSERT(!xml.isEmpty());
        DRWN_ASSERT(xml.getAttribute("nFeatures") != NULL);
        DRWN_ASSERT(xml.getAttribute("nClasses") != NULL);
        int n = 0, k = 0;
        // The conversion fills n before the comparison reads it, as && evaluates from left to
        // right.
        DRWN_ASSERT_MSG(drwnTextValues::parseInt(xml.getAttribute("nFeatures"), n) && n >= 0,
                        "nFeatures \"" << xml.getAttribute("nFeatures") << "\"");
        DRWN_ASSERT_MSG(drwnTextValues::parseInt(xml.getAttribute("nClasses"), k) && k >= 0,
                        "nClasses \"" << xml.getAttribute("nClasses") << "\"");
        // The counts are taken as they stand: the calibration read below replaces the one
        // initialize would shape, so nothing is sized by them before it is checked.
        drwnCompositeClassifier fresh;
        fresh._nFeatures = n;
        fresh._nClasses = k;
        // The local object started from the process-wide settings. Taking over this classifier's
        // own values means that an absent attribute keeps what was set here, with only a warning.
        fresh._baseClassifier = _baseClassifier;
        fresh._method = _method;
        if (!fresh.readProperties(xml)) return false;
        if (const char* base = xml.getAttribute("baseClassifier")) {
            fresh._baseClassifier = base;
        } else {
            DRWN_LOG_WARNING("XML is missing baseClassifier attribute");
        }
        if (const char* method = xml.getAttribute("method")) {
            // The parsed number lands in the local object before its range is tested, which does
            // no harm because a refused value is discarded along with that object.
            DRWN_ASSERT_MSG(drwnTextValues::parseInt(method, fresh._method) && (fresh._method == 0 || fresh._method == 1),
                            "method \"" << method << "\"");
        } else {
            DRWN_LOG_WARNING("XML is missing method attribute");
        }

        const drwnXMLElement list = xml.getChild("binaryClassifiers");
        drwnFactory<drwnClassifier>& factory = drwnFactory<drwnClassifier>::instance();
        for (int i = 0; i < list.countChildren(); i++) {
            const drwnXMLElement node = list.getChild(i);
            // Tested on the element name before anything is created, so nested composite elements
            // cannot make load call itself again.
            DRWN_ASSERT_MSG(std::string(node.getName()) != kCompositeName,
                            "a two-class classifier may not be a drwnCompositeClassifier");
            std::unique_ptr<drwnClassifier> c = factory.createFromXML(node);
            DRWN_ASSERT_MSG(c != nullptr, "two-class classifier " << i << " (" << node.getName() << ") refused");
            DRWN_ASSERT_MSG(c->numFeatures() == n && c->numClasses() == 2,
                            "two-class classifier " << i << " of " << c->numFeatures() << " features and "
                                                    << c->numClasses() << " classes");
            fresh._binaryClassifiers.push_back(std::move(c));
        }
        // The number of classifiers read, not the class count, is what the whitener and
        // calibration must agree with, since training skips classes without samples.
        const int M = int(fresh._binaryClassifiers.size());

        const drwnXMLElement whitener = xml.getChild("featureWhitener");
        DRWN_ASSERT(!whitener.isEmpty());
        if (!fresh._featureWhitener->load(whitener)) return false;
        DRWN_ASSERT_MSG(fresh._featureWhitener->numFeatures() == M,
                        "whitener of " << fresh._featureWhitener->numFeatures() << " features for " << M << " margins");

        const drwnXMLElement calibration = xml.getChild("calibrationWeights");
        DRWN_ASSERT(!calibration.isEmpty());
        if (!fresh._calibrationWeights->load(calibration)) return false;
        // For example, a one-against-all model of 4 classes with samples in only 3 has 3 margins,
        // so it needs a whitener of 3 features and a calibration from 3 features to 4 classes.
        DRWN_ASSERT_MSG(fresh._calibrationWeights->numFeatures() == M && fresh._calibrationWeights->numClasses() == k,
                        "calibration of " << fresh._calibrationWeights->numFeatures() << " features and "
                                          << fresh._calibrationWeights->numClasses() << " classes for " << M
                                          << " margins and " << k << " classes");

        // All checks have passed, and what follows only assigns and moves, so the parts cannot end
        // up half replaced.
        _nFeatures = n;
        _nClasses = k;
        _baseClassifier = std::move(fresh._baseClassifier);
        _method = fresh._method;
        _binaryClassifiers = std::move(fresh._binaryClassifiers);
        _featureWhitener = std::move(fresh._featureWhitener);
        _calibrationWeights = std::move(fresh._calibrationWeights);
        _bValid = true;
        return true;
    } catch (const drwnFatalError&) {
        // The refusal is logged; the classifier is left as it was.
        return false;
    }
}
