/*
 * Turns superpixel feature rows into class labels by minimising an energy on a graph, and fits the
 * model behind that energy. Both segmentation entry points meet in segmentRows, which builds the
 * neighbour table, has nodeVectors make one vector per superpixel, replaces each vector with
 * per-class costs and hands those to solveLabelling. Training runs in order:
 * computeClassTrainingWeights if samples are to be weighted, then learnUnaryModel, then
 * learnContrastWeight, which segments with the model just learned. The class count is the number
 * of skin-hair tree lists plus one, so the trees must be in place before a model is loaded,
 * trained or used.
 */
#include "SkinHairFinder/Segmenter/CrfSegmentator.h"

#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnStatsUtils.h"
#include "MachineLearning/Base/drwnXMLElement.h"
#include "MachineLearning/Learning/drwnConfusionMatrix.h"
#include "MachineLearning/Learning/drwnDataset.h"
#include "MachineLearning/Base/drwnXMLUtils.h"
#include "MachineLearning/Pgm/drwnBKMaxFlow.h"
#include "SkinHairFinder/Segmenter/SuperpixelFeatureMaps.h"
#include "SkinHairFinder/Segmenter/SuperpixelNeighbourhood.h"
#include "SkinHairFinder/Segmenter/TreeScoring.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iostream>
#include <map>

namespace {

// The smallest normal double: keeps the cost of a probability of 0 finite (about 708.4).
constexpr double smallest_normal = 2.2250738585072014e-308;
// Scales the last two of the four contrast weights, so the same difference in costs is penalised
// about 0.707 times as much in slots 2 and 5 as in slots 0 and 4.
constexpr double inverse_sqrt2 = 0.7071067811865476;
// Neighbour slots that carry pairwise terms, in the order of the four contrast weights.
constexpr int pairwise_slots[4] = {0, 4, 2, 5};

// Compares only the entries both vectors have; the extra tail of a longer one is ignored rather
// than read out of bounds.
double euclidean(const std::vector<double>& a, const std::vector<double>& b)
{
    double sum = 0;
    for (std::size_t c = 0; c < a.size() && c < b.size(); ++c)
        sum += (a[c] - b[c]) * (a[c] - b[c]);
    return std::sqrt(sum);
}

// Accepts one finite number with optional white space around it and nothing else: " 0.5 " gives
// 0.5, while "0.5x", a blank string and "inf" are refused. On failure `value` keeps what it held.
bool parse_double(const char* text, double& value)
{
    if (!text)
        return false;
    const char* end = text + std::strlen(text);
    // from_chars skips no leading white space itself, and the test on `stop` below would refuse
    // trailing blanks, so both ends are trimmed first.
    while (text < end && std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    while (end > text && std::isspace(static_cast<unsigned char>(end[-1])))
        --end;
    double v = 0;
    const auto [stop, ec] = std::from_chars(text, end, v);
    if (ec != std::errc() || stop != end || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

} // namespace

CrfSegmentator::CrfSegmentator(const FeatureOptions& feature_options, const CrfOptions& crf_options,
                               const std::vector<std::vector<DTree>>& skin_hair_trees,
                               const std::vector<std::vector<DTree>>& joint_trees)
    : _featureOptions(feature_options), _crfOptions(crf_options), _skinHairTrees(skin_hair_trees),
      _jointTrees(joint_trees)
{
}

// Clearing the trees also brings numClasses() down to 1, so a logistic model with three classes no
// longer passes usable(). The whitener, the logistic model and the contrast weight are kept.
void CrfSegmentator::clearData()
{
    _classTrainingWeights.clear();
    _skinHairTrees.clear();
    _jointTrees.clear();
}

// Child elements are added as it goes, so after a false return `xml` may already hold some of
// them. Empty class weights are left out, and load() then treats them as not given.
bool CrfSegmentator::save(drwnXMLElement& xml) const
{
    if (!_classTrainingWeights.empty()) {
        drwnXMLElement node = xml.addChild("classTrainingWeights");
        drwnXMLUtils::encodeData(node, _classTrainingWeights.data(), _classTrainingWeights.size() * sizeof(double));
    }
    drwnXMLElement whitener = xml.addChild("featureWhitener");
    if (!_featureWhitener.save(whitener))
        return false;
    drwnXMLElement unary = xml.addChild("unaryModel");
    if (!_unaryModel.save(unary))
        return false;
    xml.addAttribute("contrastWeight", drwnXMLUtils::formatValue(_contrastWeight).c_str());
    return true;
}

// Everything is parsed into locals first and the members are written only at the end. The expected
// sizes come from numClasses(), hence from the trees given to the constructor, not from the file.
bool CrfSegmentator::load(const drwnXMLElement& xml)
{
    if (xml.isEmpty())
        return false;
    const int L = numClasses();
    // Starts from the present weights, so a model without the classTrainingWeights element keeps
    // those already set.
    std::vector<double> weights = _classTrainingWeights;
    if (xml.countChildren("classTrainingWeights") > 0) {
        const drwnXMLElement node = xml.getChild("classTrainingWeights");
        const char* text = node.getText();
        const std::vector<uint8_t> bytes = drwnXMLUtils::base64Decode(text ? text : "");
        const char* encoder = node.getAttribute("encoder");
        // A missing encoder attribute counts as base64. The payload is the raw bytes of L doubles,
        // so three classes need exactly 24 bytes.
        if ((encoder && strcasecmp(encoder, "base64") != 0) || bytes.size() != static_cast<std::size_t>(L) * 8) {
            std::cerr << "crf_segmentator: classTrainingWeights must hold " << L << " doubles" << std::endl;
            return false;
        }
        weights.assign(static_cast<std::size_t>(L), 0.0);
        std::memcpy(weights.data(), bytes.data(), bytes.size());
        // Only the sign and finiteness are tested; the weights need not add up to 1, and 0 is
        // allowed.
        for (double w : weights)
            if (!std::isfinite(w) || w < 0) {
                std::cerr << "crf_segmentator: class training weights must be finite and not negative" << std::endl;
                return false;
            }
    }
    const drwnXMLElement whitener_node = xml.getChild("featureWhitener");
    const drwnXMLElement unary_node = xml.getChild("unaryModel");
    double contrast = 0;
    if (whitener_node.isEmpty() || unary_node.isEmpty() || !parse_double(xml.getAttribute("contrastWeight"), contrast)
        || contrast < 0) {
        std::cerr << "crf_segmentator: the model needs featureWhitener, unaryModel and a contrastWeight" << std::endl;
        return false;
    }
    drwnFeatureWhitener whitener;
    drwnMultiClassLogistic unary;
    if (!whitener.load(whitener_node) || !unary.load(unary_node) || !unary.valid() || unary.numClasses() != L) {
        std::cerr << "crf_segmentator: the whitener or the unary model was refused" << std::endl;
        return false;
    }
    // The sizes are compared only for a valid whitener. One that loads without being valid gets
    // through here, and usable() rejects it later only if whitening is switched on.
    if (whitener.valid() && whitener.numFeatures() != unary.numFeatures()) {
        std::cerr << "crf_segmentator: the whitener and the unary model differ in feature count" << std::endl;
        return false;
    }
    // Both parts were accepted on their own copies; reading the same elements again into
    // the members cannot fail. (The classifiers bind their properties to themselves, so they
    // are read in place rather than assigned.)
    if (!_featureWhitener.load(whitener_node) || !_unaryModel.load(unary_node))
        return false;
    // These two assignments come last so that a failure above leaves the weights and the contrast
    // weight untouched.
    _classTrainingWeights = weights;
    _contrastWeight = contrast;
    return true;
}

// The condition both segment methods and learnContrastWeight check before touching the model. The
// whitener matters only when whitening is on, and empty class weights are fine because labelling
// does not read them.
bool CrfSegmentator::usable() const
{
    return _unaryModel.valid() && _unaryModel.numClasses() == numClasses()
           && (!_crfOptions.do_features_whitening || (_featureWhitener.valid()
                                                      && _featureWhitener.numFeatures() == _unaryModel.numFeatures()))
           && (_classTrainingWeights.empty() || static_cast<int>(_classTrainingWeights.size()) == numClasses())
           && std::isfinite(_contrastWeight) && _contrastWeight >= 0;
}

// Builds the input of the logistic model. Mode 1 passes the raw features through, mode 2 uses the
// tree scores, mode 3 appends the raw features to the scores and mode 4 appends the contextual
// scores instead. Only mode 4 reads `table`, so other modes may pass an empty one. Training and
// labelling must use the same mode, or the vector length or meaning no longer fits the model.
void CrfSegmentator::nodeVectors(std::vector<std::vector<double>>& vectors,
                                 const std::vector<std::vector<float>>& rows,
                                 const std::vector<std::vector<int>>& table) const
{
    vectors.clear();
    switch (_crfOptions.features_mode) {
    case 1:
        for (const std::vector<float>& row : rows)
            vectors.emplace_back(row.begin(), row.end());
        break;
    case 2:
        score_with_trees_double(vectors, rows, _skinHairTrees, 1);
        break;
    case 3:
    case 4: {
        std::vector<std::vector<float>> scores;
        score_with_trees(scores, rows, _skinHairTrees, 1);
        std::vector<std::vector<float>> context;
        if (_crfOptions.features_mode == 4) {
            // The contextual pass reads the class scores (skin, hair) in the order of its lists.
            std::vector<std::vector<float>> class_scores(scores.size());
            // The first entry of each score row is not a score the contextual pass expects, so it
            // is dropped from this copy; the full row still goes into the node vector below.
            for (std::size_t i = 0; i < scores.size(); ++i)
                class_scores[i].assign(scores[i].begin() + 1, scores[i].end());
            rescore_with_neighbours(context, rows, class_scores, table, cv::Mat(), {}, _jointTrees);
        }
        // The scores come first and the second block after them. A trained model ties its
        // coefficients to these positions, so the order must not change.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::vector<double> v(scores[i].begin(), scores[i].end());
            if (_crfOptions.features_mode == 3)
                v.insert(v.end(), rows[i].begin(), rows[i].end());
            else
                v.insert(v.end(), context[i].begin(), context[i].end());
            vectors.push_back(std::move(v));
        }
        break;
    }
    default:
        break;
    }
}

double CrfSegmentator::segment(const SuperpixelFeatureMaps& maps, const cv::Mat& label_matrix,
                               const std::vector<cv::Rect>& rects, std::vector<int>& labels) const
{
    // Cleared before the checks, so a caller can tell failure from an empty `labels`; the returned
    // 0 alone could also be an energy.
    labels.clear();
    if (!usable() || _crfOptions.features_mode < 1 || _crfOptions.features_mode > 4 || rects.empty()) {
        std::cerr << "CrfSegmentator::segment -- no usable model, features mode or superpixels" << std::endl;
        return 0.0;
    }
    std::vector<std::vector<float>> rows;
    all_superpixel_features(rows, maps, label_matrix, rects);
    return segmentRows(rows, label_matrix, rects.size(), labels);
}

// Differs from segment() in computing the features from the image itself with the stored feature
// options, where segment() takes prepared maps. From the rows on, both follow the same path.
double CrfSegmentator::segmentTrainingImage(const cv::Mat& image, cv::Point reference_point,
                                            const cv::Mat& label_matrix, const std::vector<cv::Rect>& rects,
                                            std::vector<int>& labels) const
{
    labels.clear();
    if (!usable() || _crfOptions.features_mode < 1 || _crfOptions.features_mode > 4 || rects.empty()) {
        std::cerr << "CrfSegmentator::segmentTrainingImage -- no usable model, features mode or superpixels"
                  << std::endl;
        return 0.0;
    }
    std::vector<std::vector<float>> rows;
    image_superpixel_features(rows, image, reference_point, label_matrix, rects, _featureOptions);
    return segmentRows(rows, label_matrix, rects.size(), labels);
}

// Expects a usable model, which its callers have checked. If a node vector has the wrong length it
// returns 0 and leaves `labels` as the callers cleared it.
double CrfSegmentator::segmentRows(const std::vector<std::vector<float>>& rows, const cv::Mat& label_matrix,
                                   std::size_t superpixels, std::vector<int>& labels) const
{
    std::vector<std::vector<int>> neighbours;
    std::vector<cv::Point> centroids;
    std::vector<int> counts;
    // The clone has pixels of its own; a plain cv::Mat copy would share them with the caller's
    // label matrix.
    superpixel_adjacency(neighbours, centroids, counts, label_matrix.clone(), static_cast<unsigned>(superpixels));
    std::vector<std::vector<int>> table;
    six_neighbour_table(table, neighbours, centroids, counts);
    std::vector<std::vector<double>> vectors;
    nodeVectors(vectors, rows, table);
    const int L = numClasses();
    // Each vector is reused in place: it enters as features and leaves as L costs, which is the
    // form solveLabelling expects.
    for (std::vector<double>& v : vectors) {
        if (static_cast<int>(v.size()) != _unaryModel.numFeatures()) {
            std::cerr << "CrfSegmentator::segment -- node vectors do not fit the unary model" << std::endl;
            return 0.0;
        }
        // Has to be the transform learnUnaryModel fitted, applied before the logistic model sees
        // the vector, since that model was trained on whitened values.
        if (_crfOptions.do_features_whitening)
            _featureWhitener.transform(v);
        std::vector<double> p;
        _unaryModel.classMarginals(v, p);
        v.assign(static_cast<std::size_t>(L), 0.0);
        // The cost is the negative log of the probability: 1 costs 0, 0.5 costs about 0.693 and 0
        // costs about 708.4 instead of infinity, which would spoil the distances and the flow.
        for (int c = 0; c < L && c < static_cast<int>(p.size()); ++c)
            v[static_cast<std::size_t>(c)] = -std::log(p[static_cast<std::size_t>(c)] + smallest_normal);
    }
    return solveLabelling(vectors, table, labels);
}

// Measures contrast between the cost vectors of neighbours, not between their colours or features.
// Neighbours with equal costs get the full weight and a label change between them is dear; the
// more they differ, the cheaper it gets. Needs one table row per node, at least six slots in each
// and valid indices, none of which is checked here; solveLabelling checks them for its own calls.
void CrfSegmentator::computeContrastWeights(const std::vector<std::vector<double>>& unary,
                                            const std::vector<std::vector<int>>& table,
                                            std::vector<std::array<double, 4>>& weights)
{
    const std::size_t N = unary.size();
    weights.assign(N, {0, 0, 0, 0});
    // Must come before table[0] is read, as the table has no rows either when there are no nodes.
    if (N == 0)
        return;
    const std::size_t K = table[0].size();
    // The mean distance D is taken over every slot of the table, although only four slots receive
    // a weight.
    double total = 0;
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t s = 0; s < K; ++s)
            total += euclidean(unary[i], unary[static_cast<std::size_t>(table[i][s])]);
    const double D = total / (static_cast<double>(N) * static_cast<double>(K));
    // The weight is exp(-0.5 · D · d²). With D = 1 and d = 1 it is about 0.607 in slots 0 and 4,
    // and about 0.429 in slots 2 and 5 after the extra scaling.
    const double h = -0.5 * D;
    for (std::size_t i = 0; i < N; ++i) {
        double d[4];
        for (int j = 0; j < 4; ++j)
            d[j] = euclidean(unary[i], unary[static_cast<std::size_t>(table[i][static_cast<std::size_t>(pairwise_slots[j])])]);
        weights[i] = {std::exp(h * d[0] * d[0]), std::exp(h * d[1] * d[1]),
                      std::exp(h * d[2] * d[2]) * inverse_sqrt2, std::exp(h * d[3] * d[3]) * inverse_sqrt2};
    }
}

// Adds up the same terms that the expansion moves minimise, so the two must stay in step. For
// example, unary costs 0.2 and 0.3, one differing neighbour entry of weight 0.6 and a contrast
// weight of 2 give 0.5 + 1.2 = 1.7.
double CrfSegmentator::labellingEnergy(const std::vector<std::vector<double>>& unary,
                                       const std::vector<std::array<double, 4>>& weights,
                                       const std::vector<std::vector<int>>& table, const std::vector<int>& labels) const
{
    double unary_sum = 0;
    double pairwise = 0;
    for (std::size_t i = 0; i < unary.size(); ++i) {
        const int l = labels[i];
        unary_sum += unary[i][static_cast<std::size_t>(l)];
        // Entries are directed: if two nodes list each other in these slots, the pair is charged
        // twice, once with each node's own weight.
        for (int j = 0; j < 4; ++j)
            if (l != labels[static_cast<std::size_t>(table[i][static_cast<std::size_t>(pairwise_slots[j])])])
                pairwise += weights[i][static_cast<std::size_t>(j)];
    }
    return unary_sum + _contrastWeight * pairwise;
}

// Adds the cost of label disagreements to the graph of one expansion move. A node on the source
// side takes alpha, and a node on the sink side keeps its label and pays its source edges. The
// edges add to the unary ones already placed by solveLabelling.
void CrfSegmentator::addPairwiseTerms(drwnMaxFlow& solver, int alpha, const std::vector<int>& labels,
                                      const std::vector<std::array<double, 4>>& weights,
                                      const std::vector<std::vector<int>>& table) const
{
    for (int j = 0; j < 4; ++j)
        for (std::size_t a = 0; a < labels.size(); ++a) {
            const int b = table[a][static_cast<std::size_t>(pairwise_slots[j])];
            const int la = labels[a];
            const int lb = labels[static_cast<std::size_t>(b)];
            const double c = weights[a][static_cast<std::size_t>(j)] * _contrastWeight;
            const int ia = static_cast<int>(a);
            // Both nodes have alpha whichever side they fall on, so they can never disagree in
            // this move.
            if (la == alpha && lb == alpha)
                continue;
            // One node is fixed at alpha, so the disagreement depends on the other alone: it pays
            // c if it keeps its label and nothing if it switches.
            if (la == alpha)
                solver.addSourceEdge(b, c);
            else if (lb == alpha)
                solver.addSourceEdge(ia, c);
            else if (la == lb)
                solver.addEdge(ia, b, c, c);
            else {
                // With two different labels, neither alpha, only a switch of both is free. If a
                // keeps its label, its source edge costs c whatever b does; if a switches and b
                // does not, the edge from a to b costs c. No case is charged twice, which an edge
                // with c in both directions would do.
                solver.addSourceEdge(ia, c);
                solver.addEdge(ia, b, c, 0);
            }
        }
}

// Minimises the energy by expansion moves: in each, every node either keeps its label or switches
// to one class alpha, and the best such choice is a minimum cut. The result is a labelling that no
// single move improves, not necessarily the global minimum.
double CrfSegmentator::solveLabelling(const std::vector<std::vector<double>>& unary,
                                      const std::vector<std::vector<int>>& table, std::vector<int>& labels) const
{
    const std::size_t N = unary.size();
    labels.clear();
    const int L = numClasses();
    if (N == 0 || table.size() != N)
        return 0.0;
    // The steps below index costs, neighbours and labels without checks, so one bad row or index
    // refuses the whole input, with `labels` empty and 0 returned.
    for (std::size_t i = 0; i < N; ++i) {
        if (static_cast<int>(unary[i].size()) != L || table[i].size() != 6)
            return 0.0;
        for (int k : table[i])
            if (k < 0 || static_cast<std::size_t>(k) >= N)
                return 0.0;
    }
    std::vector<std::array<double, 4>> weights;
    computeContrastWeights(unary, table, weights);
    // Every node starts from its most probable class: the smallest cost, the first on ties.
    labels.assign(N, 0);
    for (std::size_t i = 0; i < N; ++i)
        labels[i] = static_cast<int>(std::min_element(unary[i].begin(), unary[i].end()) - unary[i].begin());
    // Without a contrast weight the nodes are independent and the cheapest class of each is
    // already the minimum, so no graph is built.
    if (_contrastWeight != 0.0) {
        drwnBKMaxFlow solver(static_cast<unsigned>(N));
        solver.addNodes(static_cast<int>(N));
        double best = DBL_MAX;
        // The class of the last accepted move. Reaching it again means every other class has been
        // tried since without gain, so the search can stop.
        int last = -1;
        bool improved = true;
        while (improved) {
            improved = false;
            for (int alpha = 0; alpha < L; ++alpha) {
                // For example, if class 1 was the last to improve and class 2 failed, the next
                // round tries class 0; if that fails too, it breaks here at class 1 with
                // `improved` false and the outer loop ends.
                if (alpha == last)
                    break;
                // The capacities depend on the present labels, so the graph is rebuilt for each
                // move.
                solver.reset();
                for (std::size_t i = 0; i < N; ++i) {
                    // The source edge is cut when a node keeps its label and the target edge when
                    // it switches, so each carries the cost of that outcome. For a node already at
                    // alpha both are equal and either side will do.
                    solver.addSourceEdge(static_cast<int>(i), unary[i][static_cast<std::size_t>(labels[i])]);
                    solver.addTargetEdge(static_cast<int>(i), unary[i][static_cast<std::size_t>(alpha)]);
                }
                addPairwiseTerms(solver, alpha, labels, weights, table);
                // The value of the cut is the energy of the labelling after the move, so moves can
                // be compared directly. The first is always accepted against DBL_MAX. Later ones
                // must be strictly lower, which rules out cycling between labellings of equal
                // energy.
                const double E = solver.solve();
                if (E < best) {
                    best = E;
                    for (std::size_t k = 0; k < N; ++k)
                        if (solver.isSourceSide(static_cast<int>(k)))
                            labels[k] = alpha;
                    last = alpha;
                    improved = true;
                }
            }
        }
    }
    // Computed afresh from the final labels, so the result is defined in the same way when no move
    // was run.
    return labellingEnergy(unary, weights, table, labels);
}

// Shared gate of the training methods. The mode is a parameter because buildTrainingSet may be
// asked for another one than the options hold. An image without superpixels is refused along with
// the whole corpus.
bool CrfSegmentator::checkCorpus(const std::vector<cv::Mat>& images, const std::vector<cv::Point>& reference_points,
                                 const std::vector<cv::Mat>& label_matrices,
                                 const std::vector<std::vector<cv::Rect>>& rects,
                                 const std::vector<std::vector<int>>& ground_truth, int features_mode) const
{
    const auto refuse = [](const char* why) {
        std::cerr << "CrfSegmentator training -- " << why << std::endl;
        return false;
    };
    const std::size_t n = images.size();
    if (n == 0)
        return refuse("no training images");
    if (reference_points.size() != n || label_matrices.size() != n || rects.size() != n || ground_truth.size() != n)
        return refuse("the lists of images, points, label matrices, rectangles and classes differ in length");
    if (features_mode < 1 || features_mode > 4)
        return refuse("features mode outside 1-4");
    const int L = numClasses();
    for (std::size_t g = 0; g < n; ++g) {
        if (images[g].type() != CV_8UC3 || label_matrices[g].type() != CV_32SC1
            || images[g].size() != label_matrices[g].size())
            return refuse("an image and its label matrix differ in type or size");
        if (ground_truth[g].size() != rects[g].size() || rects[g].empty())
            return refuse("ground truth and rectangles differ in length");
        for (int c : ground_truth[g])
            if (c < 0 || c >= L)
                return refuse("a ground-truth class outside 0 ... L-1");
    }
    return true;
}

bool CrfSegmentator::computeClassTrainingWeights(const std::vector<std::vector<int>>& ground_truth)
{
    const int L = numClasses();
    // Counting from 1 keeps the inverse finite for a class that never occurs.
    std::vector<double> weights(static_cast<std::size_t>(L), 1.0);
    for (const std::vector<int>& image : ground_truth)
        for (int c : image) {
            if (c < 0 || c >= L) {
                std::cerr << "CrfSegmentator training -- a ground-truth class outside 0 ... L-1" << std::endl;
                return false;
            }
            weights[static_cast<std::size_t>(c)] += 1.0;
        }
    if (_crfOptions.inverse_class_weights)
        for (double& w : weights)
            w = 1.0 / w;
    double total = 0;
    for (double w : weights)
        total += w;
    for (double& w : weights)
        w /= total;
    _classTrainingWeights = weights;
    std::cout << "Class weights: " << cv::Mat(_classTrainingWeights) << std::endl;
    return true;
}

// Collects node vectors and their classes as two parallel lists. The outputs are cleared only
// after the checks, so a refused call leaves them alone. Images are read in order and the limit
// per class covers the whole corpus, so early images can use it up.
bool CrfSegmentator::buildTrainingSet(std::vector<std::vector<double>>& features, std::vector<int>& targets,
                                      const std::vector<cv::Mat>& images, const std::vector<cv::Point>& reference_points,
                                      const std::vector<cv::Mat>& label_matrices,
                                      const std::vector<std::vector<cv::Rect>>& rects,
                                      const std::vector<std::vector<int>>& ground_truth,
                                      const FeatureOptions& feature_options, int max_samples_per_class,
                                      const std::vector<float>& class_skip, int features_mode) const
{
    if (!checkCorpus(images, reference_points, label_matrices, rects, ground_truth, features_mode))
        return false;
    const int L = numClasses();
    if (max_samples_per_class < 0 || class_skip.size() < static_cast<std::size_t>(L)) {
        std::cerr << "CrfSegmentator training -- sample limit or class skips do not fit the classes" << std::endl;
        return false;
    }
    features.clear();
    targets.clear();
    std::vector<int> counters(static_cast<std::size_t>(L), 0);
    // nodeVectors takes the mode from the options, while this method is const and has its own mode
    // argument; a copy with the mode replaced settles both.
    CrfSegmentator sampler(*this);
    sampler._crfOptions.features_mode = features_mode;
    for (std::size_t g = 0; g < images.size(); ++g) {
        const std::size_t N = rects[g].size();
        std::vector<std::vector<int>> table;
        // Only mode 4 needs neighbours, so the other modes leave the table empty and skip the
        // adjacency work.
        if (features_mode == 4) {
            std::vector<std::vector<int>> neighbours;
            std::vector<cv::Point> centroids;
            std::vector<int> counts;
            superpixel_adjacency(neighbours, centroids, counts, label_matrices[g], static_cast<unsigned>(N));
            six_neighbour_table(table, neighbours, centroids, counts);
        }
        std::vector<std::vector<float>> rows;
        image_superpixel_features(rows, images[g], reference_points[g], label_matrices[g], rects[g], feature_options);
        std::vector<std::vector<double>> vectors;
        sampler.nodeVectors(vectors, rows, table);
        for (std::size_t j = 0; j < N; ++j) {
            const int c = ground_truth[g][j];
            // Drawn for every superpixel, even if its class is already full, so the sequence of
            // random numbers does not depend on the limits.
            const double u = drwnRandom() / 32767.0;
            // The skip value is a threshold: with 0.25 a draw of 0.4 is taken and one of 0.1 is
            // passed over. A higher value thins out a frequent class.
            if (u > static_cast<double>(class_skip[static_cast<std::size_t>(c)])
                && counters[static_cast<std::size_t>(c)] < max_samples_per_class) {
                ++counters[static_cast<std::size_t>(c)];
                targets.push_back(c);
                features.push_back(vectors[j]);
            }
        }
    }
    return true;
}

// Replaces the logistic model, and the whitener if whitening is on, using the class weights
// present at the time of the call. Those must therefore be computed beforehand if samples are to
// be weighted. The contrast weight is not touched.
bool CrfSegmentator::learnUnaryModel(const std::vector<cv::Mat>& images, const std::vector<cv::Point>& reference_points,
                                     const std::vector<cv::Mat>& label_matrices,
                                     const std::vector<std::vector<cv::Rect>>& rects,
                                     const std::vector<std::vector<int>>& ground_truth)
{
    DRWN_LOG_VERBOSE("build features train set...");
    drwnDataset dataset;
    if (!buildTrainingSet(dataset.features, dataset.targets, images, reference_points, label_matrices, rects,
                          ground_truth, _featureOptions, _crfOptions.max_samples_per_class, _crfOptions.class_skip,
                          _crfOptions.features_mode))
        return false;
    if (dataset.features.empty()) {
        std::cerr << "CrfSegmentator training -- no samples were taken" << std::endl;
        return false;
    }
    // Each sample takes the weight of its class, or 1 if there is none for it. Without class
    // weights, dataset.weights stays empty.
    if (!_classTrainingWeights.empty()) {
        dataset.weights.assign(dataset.targets.size(), 1.0);
        for (std::size_t i = 0; i < dataset.targets.size(); ++i) {
            const int t = dataset.targets[i];
            if (t >= 0 && static_cast<std::size_t>(t) < _classTrainingWeights.size())
                dataset.weights[i] = _classTrainingWeights[static_cast<std::size_t>(t)];
        }
    }
    if (_crfOptions.do_features_whitening) {
        DRWN_LOG_VERBOSE("whitening feature vectors...");
        // Fitted on the samples and then applied to them, before training. segmentRows repeats the
        // same transform, so the model meets values of the same scale in both places.
        _featureWhitener.train(dataset.features);
        _featureWhitener.transform(dataset.features);
    }
    DRWN_LOG_VERBOSE("learning multi-class logistic...");
    const int L = numClasses();
    // Takes the feature count from the first sample, so this has to follow the check for an empty
    // set.
    _unaryModel.initialize(static_cast<int>(dataset.features[0].size()), L);
    _unaryModel.train(dataset);
    std::vector<int> predicted;
    // The printed counts and accuracy refer to the very samples the model was trained on, not to
    // held-out ones.
    _unaryModel.classifyAll(dataset.features, predicted);
    drwnConfusionMatrix confusion(L);
    confusion.accumulate(dataset.targets, predicted);
    confusion.printCounts(std::cout);
    std::cout << "Accuracy: " << confusion.accuracy() << std::endl;
    return true;
}

// Picks the contrast weight by trying a fixed grid on the training images and keeping the one with
// the least error. It needs a usable model, so learnUnaryModel comes first. The member itself is
// changed during the search, so the object must not serve other calls meanwhile.
bool CrfSegmentator::learnContrastWeight(const std::vector<cv::Mat>& images, const std::vector<cv::Point>& reference_points,
                                         const std::vector<cv::Mat>& label_matrices,
                                         const std::vector<std::vector<cv::Rect>>& rects,
                                         const std::vector<std::vector<int>>& ground_truth)
{
    if (!checkCorpus(images, reference_points, label_matrices, rects, ground_truth, _crfOptions.features_mode)
        || !usable())
        return false;
    const double original = _contrastWeight;
    const std::size_t n = images.size();
    // Thins out large corpora: below 200 images all are used, 250 give a step of 2 and 125 images,
    // and 1000 give a step of 10 and 100 images.
    std::size_t step = n / 100;
    if (step <= 1)
        step = 1;
    // Errors are weighed by the class training weights when asked and when there are
    // weights for every class; otherwise every wrong superpixel counts 1.
    const bool weighted = _crfOptions.cv_weighted_error
                          && _classTrainingWeights.size() == static_cast<std::size_t>(numClasses());
    std::map<double, double> errors;
    double total = 0;
    for (std::size_t g = 0; g < n; g += step) {
        DRWN_LOG_VERBOSE("evaluating contrast weights on " << g << " image ...");
        total += static_cast<double>(ground_truth[g].size());
        // Runs through 17 values, 1, 1.414, 2 and so on up to 256. The small excess in the bound
        // keeps the last one in despite rounding in the repeated products.
        for (double w = 1.0; w < 256.000001; w *= std::sqrt(2.0)) {
            // Segmentation reads the weight from the member, so each candidate is put there; the
            // failure path below restores the old value.
            _contrastWeight = w;
            std::vector<int> labels;
            segmentTrainingImage(images[g], reference_points[g], label_matrices[g], rects[g], labels);
            if (labels.size() != ground_truth[g].size()) {
                _contrastWeight = original;
                return false;
            }
            double error = 0;
            // A weighted error counts by the true class, not by the class predicted in its place.
            for (std::size_t j = 0; j < labels.size(); ++j)
                if (labels[j] != ground_truth[g][j])
                    error += weighted ? _classTrainingWeights[static_cast<std::size_t>(ground_truth[g][j])] : 1.0;
            // Keys of type double work here because every image repeats the same products from
            // 1.0, so the values match bit for bit and the errors of all images add up per
            // candidate.
            errors[w] += error;
        }
    }
    double best_weight = original;
    double best_error = DBL_MAX;
    // The map is read in ascending order and only a strictly smaller error wins, so on a tie the
    // smallest weight is kept.
    for (const auto& [w, error] : errors) {
        std::cout << "w = " << w << ", accuracy = " << (1.0 - error / total) << std::endl;
        if (error < best_error) {
            best_error = error;
            best_weight = w;
        }
    }
    // The outcome is a value from the grid; the previous weight, or 0, does not compete unless the
    // grid contains it.
    _contrastWeight = best_weight;
    return true;
}
