/*
 * Turns weighted tree votes into class scores, moves a tree list to and from XML, and measures
 * weighted accuracy. A tree and its weight are tied only by a shared index in two parallel
 * vectors, so the functions walk and extend both in step. Saving puts the weight and the tree's
 * own data on one element, and loading reads both back from it in child order.
 */
#include "MachineLearning/Learning/drwnWeightedTrees.h"

#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnTextValues.h"
#include "MachineLearning/Base/drwnXMLElement.h"
#include "MachineLearning/Base/drwnXMLUtils.h"
#include "MachineLearning/Learning/drwnClassifier.h"
#include "MachineLearning/Learning/drwnDataset.h"
#include "MachineLearning/Learning/drwnDecisionTree.h"

#include <algorithm>
#include <cmath>

void drwnWeightedTreeScores(const drwnTreeList& trees, const std::vector<double>& weights, int nClasses,
                            const std::vector<double>& features, std::vector<double>& scores)
{
    // A negative nClasses gives an empty result. With weights 0.5, 0.3 and 0.4 and leaf classes 1,
    // 0 and 1, two classes score 0.3 and 0.9.
    scores.assign(size_t(std::max(nClasses, 0)), 0.0);
    for (size_t i = 0; i < trees.size(); i++) {
        const int c = trees[i]->leafOf(features).leafClass();
        if (c >= 0 && c < nClasses) scores[size_t(c)] += weights[i];
    }
}

void drwnSaveWeightedTrees(drwnXMLElement& xml, const char* tag, const drwnTreeList& trees,
                           const std::vector<double>& weights)
{
    for (size_t i = 0; i < trees.size(); i++) {
        drwnXMLElement node = xml.addChild(tag);
        node.addAttribute("weight", drwnXMLUtils::formatValue(weights[i]).c_str());
        trees[i]->save(node);
    }
}

bool drwnLoadWeightedTrees(const drwnXMLElement& xml, const char* tag, const char* what, int nFeatures, int nClasses,
                           drwnTreeList& trees, std::vector<double>& weights)
{
    const int n = xml.countChildren(tag);
    for (int i = 0; i < n; i++) {
        const drwnXMLElement node = xml.getChild(tag, i);
        const char* text = node.getAttribute("weight");
        DRWN_ASSERT_MSG(text != NULL, what << " " << i << " without weight");
        double weight = 0.0;
        DRWN_ASSERT_MSG(drwnTextValues::parseDouble(text, weight) && std::isfinite(weight),
                        "weight \"" << text << "\" of " << what << " " << i);
        auto tree = std::make_unique<drwnDecisionTree>();
        // Leaving here, or through a failed check, keeps the trees of earlier rounds in the
        // caller's lists.
        if (!tree->load(node)) return false;
        DRWN_ASSERT_MSG(tree->numFeatures() == nFeatures && tree->numClasses() == nClasses,
                        what << " " << i << " of " << tree->numFeatures() << " features and " << tree->numClasses()
                             << " classes");
        // Both lists grow together, after the checks, so weights[i] stays paired with trees[i].
        weights.push_back(weight);
        trees.push_back(std::move(tree));
    }
    return true;
}

double drwnWeightedTrainingAccuracy(const drwnClassifier& classifier, const drwnDataset& dataset)
{
    double right = 0.0, all = 0.0;
    for (size_t i = 0; i < dataset.targets.size(); i++) {
        if (dataset.targets[i] < 0) continue;
        const double weight = dataset.weights.empty() ? 1.0 : dataset.weights[i];
        all += weight;
        if (classifier.classify(dataset.features[i]) == dataset.targets[i]) right += weight;
    }
    // Targets 0, 1, -1 with weights 2, 1, 5 and only the first sample right give 2 / 3. The guard
    // also covers weights that sum to zero.
    return all > 0.0 ? right / all : 1.0;
}
