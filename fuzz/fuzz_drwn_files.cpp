// The machine-learning framework's readers: the input as an object file of the logistic
// classifier, the tree learners (decision tree, boosted classifier, random forest,
// composite classifier), the feature whitener and the (conditional) sufficient statistics, as a
// property list of every kind, as a module's configuration section, and as a binary
// dataset file. A loaded object is then used once, so that any count it accepted is also
// one it can serve.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "MachineLearning/Base/drwnConfigurableModule.h"
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnProperties.h"
#include "MachineLearning/Base/drwnXMLElement.h"
#include "MachineLearning/Learning/drwnBoostedClassifier.h"
#include "MachineLearning/Learning/drwnCompositeClassifier.h"
#include "MachineLearning/Learning/drwnDataset.h"
#include "MachineLearning/Learning/drwnDecisionTree.h"
#include "MachineLearning/Learning/drwnFeatureWhitener.h"
#include "MachineLearning/Learning/drwnMultiClassLogistic.h"
#include "MachineLearning/Learning/drwnRandomForest.h"
#include "MachineLearning/Learning/drwnSuffStats.h"

#include <Eigen/Core>

#include <cstdlib>
#include <list>
#include <string>

namespace {

// Refusals are logged: dropped here, since most inputs are refused.
void silence_logger()
{
    static const bool silenced = [] {
        auto drop = [](const char*) {};
        drwnLogger::setFatalCallback(drop);
        drwnLogger::setErrorCallback(drop);
        drwnLogger::setWarningCallback(drop);
        drwnLogger::setMessageCallback(drop);
        drwnLogger::setStatusCallback(drop);
        return true;
    }();
    (void)silenced;
}

// One property of every kind.
class EveryKind : public drwnProperties
{
public:
    EveryKind()
    {
        declareProperty("b", new drwnBooleanProperty(&b));
        declareProperty("i", new drwnRangeProperty(&i, 1, 100));
        declareProperty("d", new drwnDoubleRangeProperty(&d, 0.0, 1.0));
        declareProperty("s", new drwnStringProperty(&s));
        declareProperty("l", new drwnListProperty(&l));
        declareProperty("c", new drwnSelectionProperty(&c, {"A", "B", "C"}));
        declareProperty("v", new drwnVectorProperty(&v));
        declareProperty("m", new drwnMatrixProperty(&m));
    }
    bool b = false;
    int i = 1;
    double d = 0.0;
    std::string s;
    std::list<std::string> l;
    int c = 0;
    Eigen::VectorXd v;
    Eigen::MatrixXd m;
};

// A module with one option of each shape; unknown options are refused.
class FuzzModule : public drwnConfigurableModule
{
public:
    FuzzModule() : drwnConfigurableModule("fuzzModule") {}
    void setConfiguration(const char* name, const char* value) override
    {
        if (std::string(name) == "text") text = value;
        else DRWN_LOG_FATAL("unrecognized configuration option " << name << " for " << _name);
    }
    std::string text;
};

// A classifier that read the input scores a sample of its feature count: every score
// finite and one per class. Feature counts beyond a sample the harness can hold are
// only read.
template <typename Classifier>
void read_and_score(const char* file)
{
    Classifier c;
    if (!c.readFile(file) || c.numFeatures() > (1 << 16))
        return;
    std::vector<double> x(size_t(c.numFeatures()), 0.5);
    std::vector<double> scores;
    c.classScores(x, scores);
    if (int(scores.size()) != c.numClasses())
        std::abort();
    for (double s : scores)
        fuzz_support::require_finite(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    silence_logger();
    const char* file = fuzz_support::input_file(data, size, ".xml").c_str();

    drwnMultiClassLogistic logistic;
    if (logistic.readFile(file)) {
        std::vector<double> x(size_t(logistic.numFeatures()), 0.0);
        std::vector<double> scores;
        logistic.classScores(x, scores);
        for (double s : scores)
            fuzz_support::require_finite(s);
    }

    read_and_score<drwnDecisionTree>(file);
    read_and_score<drwnBoostedClassifier>(file);
    read_and_score<drwnRandomForest>(file);
    read_and_score<drwnCompositeClassifier>(file);

    drwnFeatureWhitener whitener;
    if (whitener.readFile(file)) {
        std::vector<double> x(size_t(whitener.numFeatures()), 0.0);
        whitener.transform(x);
    }

    drwnSuffStats stats;
    if (stats.readFile(file)) {
        const int n = stats.dimension();
        if (n <= 0 || int(stats.sum().size()) != n || stats.fullSumSq().rows() != n)
            std::abort();
        stats.accumulate(std::vector<double>(size_t(n), 1.0));
    }

    drwnCondSuffStats cond;
    if (cond.readFile(file)) {
        for (int k = 0; k < cond.numClasses(); k++) {
            if (cond[k].dimension() != cond.dimension())
                std::abort();
        }
        if (cond.numClasses() > 0)
            cond.accumulate(std::vector<double>(size_t(cond.dimension()), 1.0), 0);
    }

    const drwnXMLElement root = drwnXMLElement::parseXmlFile(file);
    if (!root.isEmpty()) {
        EveryKind properties;
        if (properties.readProperties(root)) {
            for (unsigned p = 0; p < properties.numProperties(); p++)
                (void)properties.getPropertyAsString(p);
            if (properties.i < 1 || properties.i > 100)
                std::abort();
        }
    }
    static FuzzModule module;
    module.readConfiguration(file);

    drwnDataset dataset;
    dataset.read(file, 0, 2147483647, false);
    if (!dataset.empty()) {
        for (const std::vector<double>& f : dataset.features) {
            if (int(f.size()) != dataset.numFeatures())
                std::abort();
        }
    }
    return 0;
}
