#pragma once

// What the boosted classifier and the random forest share: a list of decision trees, each
// voting with its own weight for the class of the leaf a sample reaches, its XML form (one
// child element per tree with a "weight" attribute and the tree's own form) and the
// weighted training accuracy both report after training.

#include <memory>
#include <vector>

class drwnClassifier;
class drwnDataset;
class drwnDecisionTree;
class drwnXMLElement;

using drwnTreeList = std::vector<std::unique_ptr<drwnDecisionTree>>;

// Per class, the summed weights of the trees whose leaf gives that class; classes outside
// 0 .. nClasses - 1 get nothing.
void drwnWeightedTreeScores(const drwnTreeList& trees, const std::vector<double>& weights, int nClasses,
                            const std::vector<double>& features, std::vector<double>& scores);

// One child `tag` per tree, its weight in the attribute "weight".
void drwnSaveWeightedTrees(drwnXMLElement& xml, const char* tag, const drwnTreeList& trees,
                           const std::vector<double>& weights);

// Every direct child `tag` of `xml`, appended to `trees` and `weights`. A child without a
// finite "weight", or whose tree has other counts than nFeatures and nClasses, is a failed
// check (a drwnFatalError the caller catches; `what` names the children in its message);
// false when a tree's own form is refused.
bool drwnLoadWeightedTrees(const drwnXMLElement& xml, const char* tag, const char* what, int nFeatures, int nClasses,
                           drwnTreeList& trees, std::vector<double>& weights);

// The weighted share of the samples of non-negative target that `classifier` classifies
// right (weights 1 when the dataset has none); 1 when there is no such sample.
double drwnWeightedTrainingAccuracy(const drwnClassifier& classifier, const drwnDataset& dataset);
