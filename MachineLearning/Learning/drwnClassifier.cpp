/*
 * Turns the convenient forms of training and prediction into the two operations a concrete
 * classifier supplies, training on a dataset and scoring one vector. The training overloads build
 * a dataset and pass it on through a virtual call; marginals and decisions are both worked out
 * from the class scores. The predictions defined here require the valid flag, which initialize
 * clears and load sets at its end. Training here does not set it, so a concrete train has to do so
 * itself.
 */
#include "MachineLearning/Learning/drwnClassifier.h"

#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnXMLElement.h"
#include "MachineLearning/Learning/drwnDataset.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// A count attribute: decimal, non-negative and within 32 bits, or refused.
int parseCount(const char* text, const char* name)
{
    const char* end = text + strlen(text);
    while (text < end && (*text == ' ' || *text == '\t')) text++;
    int value = 0;
    // Reading stops at the first character that is not a digit, so "12 " gives 12. Text without a
    // number, or a number too large for an int, sets ec and is refused below.
    const auto [next, ec] = std::from_chars(text, end, value);
    DRWN_ASSERT_MSG(ec == std::errc() && next != text && value >= 0, "invalid " << name << " \"" << text << "\"");
    return value;
}

} // namespace

// The property base is default-constructed, so nothing of c's property table comes across; only
// the counts and the valid flag are taken over.
drwnClassifier::drwnClassifier(const drwnClassifier& c)
    : drwnStdObjIface(c), drwnProperties(), _nFeatures(c._nFeatures), _nClasses(c._nClasses), _bValid(c._bValid)
{
}

bool drwnClassifier::save(drwnXMLElement& xml) const
{
    xml.addAttribute("nFeatures", std::to_string(_nFeatures).c_str());
    xml.addAttribute("nClasses", std::to_string(_nClasses).c_str());
    writeProperties(xml, "property");
    return true;
}

bool drwnClassifier::load(const drwnXMLElement& xml)
{
    DRWN_ASSERT(!xml.isEmpty());
    DRWN_ASSERT(xml.getAttribute("nFeatures") != NULL);
    DRWN_ASSERT(xml.getAttribute("nClasses") != NULL);
    const int n = parseCount(xml.getAttribute("nFeatures"), "nFeatures");
    const int k = parseCount(xml.getAttribute("nClasses"), "nClasses");
    // This virtual call reaches the concrete class, which can drop its trained state and size
    // itself before the properties are read. It also clears the valid flag, so a failure in
    // readProperties leaves the new counts with an invalid classifier.
    initialize(n, k);
    if (!readProperties(xml, "property")) return false;
    _bValid = true;
    return true;
}

void drwnClassifier::initialize(int n, int k)
{
    _nFeatures = n;
    _nClasses = k;
    _bValid = false;
}

double drwnClassifier::train(const char* filename)
{
    const drwnDataset dataset(filename);
    return train(dataset);
}

double drwnClassifier::train(const std::vector<std::vector<double>>& features, const std::vector<int>& targets,
                             const std::vector<double>& weights)
{
    DRWN_ASSERT_MSG((features.size() == targets.size()) && (features.size() == weights.size()),
                    "size mismatch between features, labels, and weights");
    drwnDataset dataset;
    dataset.features = features;
    dataset.targets = targets;
    dataset.weights = weights;
    return train(dataset);
}

double drwnClassifier::train(const std::vector<std::vector<double>>& features, const std::vector<int>& targets)
{
    DRWN_ASSERT_MSG((features.size() == targets.size()), "size mismatch between features and labels");
    drwnDataset dataset;
    dataset.features = features;
    dataset.targets = targets;
    // The dataset's weights stay empty here, which is how a concrete train can tell unweighted
    // samples from weighted ones.
    return train(dataset);
}

void drwnClassifier::classScores(const std::vector<std::vector<double>>& features,
                                 std::vector<std::vector<double>>& scores) const
{
    DRWN_ASSERT(_bValid);
    scores.resize(features.size());
    for (size_t i = 0; i < features.size(); i++) classScores(features[i], scores[i]);
}

void drwnClassifier::classMarginals(const std::vector<std::vector<double>>& features,
                                    std::vector<std::vector<double>>& marginals) const
{
    DRWN_ASSERT(_bValid);
    marginals.resize(features.size());
    for (size_t i = 0; i < features.size(); i++) classMarginals(features[i], marginals[i]);
}

void drwnClassifier::classMarginals(const std::vector<double>& features, std::vector<double>& marginals) const
{
    DRWN_ASSERT(_bValid);
    // The output vector first holds the raw scores and is then normalised in place, so no second
    // buffer is needed.
    classScores(features, marginals);
    softMax(marginals);
}

int drwnClassifier::classify(const std::vector<double>& features) const
{
    DRWN_ASSERT(_bValid);
    std::vector<double> scores;
    classScores(features, scores);
    // Soft-max keeps the order of the scores, so the decision can be taken from them directly.
    return argMax(scores);
}

void drwnClassifier::classifyAll(const std::vector<std::vector<double>>& features, std::vector<int>& labels) const
{
    DRWN_ASSERT(_bValid);
    labels.resize(features.size());
    for (size_t i = 0; i < features.size(); i++) labels[i] = classify(features[i]);
}

void drwnClassifier::softMax(std::vector<double>& scores)
{
    if (scores.empty()) return;
    // Subtracting the maximum makes the largest exponent 0, so for finite scores the total is at
    // least 1 and the division is defined. Scores 1000 and 998 become 1 and about 0.135, then
    // about 0.88 and 0.12, where exp(1000) itself would overflow.
    double m = scores[0];
    for (double s : scores) m = std::max(m, s);
    double total = 0.0;
    for (double& s : scores) {
        s = std::exp(s - m);
        total += s;
    }
    for (double& s : scores) s /= total;
}

int drwnClassifier::argMax(const std::vector<double>& scores)
{
    if (scores.empty()) return -1;
    int best = 0;
    for (size_t i = 1; i < scores.size(); i++) {
        if (scores[i] > scores[size_t(best)]) best = int(i);
    }
    return best;
}
