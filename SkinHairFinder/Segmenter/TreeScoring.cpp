/*
 * Scores superpixels with lists of decision trees, turns the scores into labels or 8-bit maps, and
 * cleans up or overlays the resulting masks. A first pass averages the trees of each list over a
 * superpixel's own features. A second, contextual pass feeds those scores back in together with
 * the scores of six neighbours, so it needs the first pass's rows and the neighbour table
 * beforehand. Both passes go through one tree walk and one row-parallel loop, in which the body
 * for a row writes that row's results only. The mask functions at the end work per pixel and use
 * no trees.
 */
#include "SkinHairFinder/Segmenter/TreeScoring.h"

#include "SkinHairFinder/Segmenter/Superpixels.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace {

// Superpixels below which the scoring loops stay on the calling thread.
constexpr long parallel_superpixels = 64;

// Follows one path from node 0. In a node whose feature is -1 the value is the answer; in a split
// node the same field is the threshold the input is compared with.
template <class T>
float walk(const DTree& tree, const T* input, std::size_t length)
{
    if (tree.empty())
        return 0.0f;
    std::size_t node = 0;
    // A tree of n nodes has a path of at most n nodes; the bound also ends a cycle.
    for (std::size_t steps = 0; steps <= tree.size(); ++steps) {
        const DTreeNode& n = tree[node];
        if (n.feature == -1)
            return n.value;
        // The children sit side by side, so first_child + 1 must also be a valid index. The sum is
        // taken in 64 bits so that the largest int cannot overflow it.
        if (n.feature < 0 || n.first_child < 0 || static_cast<uint64_t>(n.first_child) + 1 >= tree.size())
            return 0.0f;
        const auto feature = static_cast<std::size_t>(n.feature);
        // The length test comes first and keeps the read inside the input. The comparison is
        // strict: with a threshold of 0.5, an input of 0.5 goes to the first child and 0.6 to the
        // second.
        const bool greater = feature < length && input[feature] > static_cast<T>(n.value);
        node = static_cast<std::size_t>(n.first_child) + (greater ? 1 : 0);
    }
    // Reached only when the step bound runs out, which means the child links form a cycle.
    return 0.0f;
}

// Acc is the type the answers are summed and divided in; each tree's answer itself is a float
// whatever Acc is.
template <class Acc, class T>
Acc list_score(const std::vector<DTree>& list, const T* input, std::size_t length)
{
    if (list.empty())
        return Acc(0);
    Acc sum = 0;
    for (const DTree& tree : list)
        sum += static_cast<Acc>(walk(tree, input, length));
    return sum / static_cast<Acc>(list.size());
}

// Runs body(i) for every i in a static OpenMP loop; the first exception is carried out after it.
template <class Body>
void parallel_rows(std::size_t count, Body&& body)
{
    std::exception_ptr failure;
    const auto n = static_cast<long>(count);
#pragma omp parallel for schedule(static) if (n >= parallel_superpixels)
    for (long i = 0; i < n; ++i) {
        // An exception must not leave an OpenMP loop body, or the program terminates. It is
        // therefore caught here and kept under the critical section, while the remaining rows
        // still run.
        try {
            body(static_cast<std::size_t>(i));
        } catch (...) {
#pragma omp critical(tree_scoring_failure)
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

// The scores are sized in full before the loop, so threads write to separate rows without locking.
// Callers pass an offset of 0 or 1 only; 1 shifts the list scores right to free entry 0.
template <class S>
void score_rows(std::vector<std::vector<S>>& scores, const std::vector<std::vector<float>>& features,
                const std::vector<std::vector<DTree>>& lists, int offset)
{
    const std::size_t E = lists.size();
    scores.assign(features.size(), std::vector<S>(E + 1, S(0)));
    parallel_rows(features.size(), [&](std::size_t i) {
        S m = std::numeric_limits<S>::lowest();
        for (std::size_t j = 0; j < E; ++j) {
            const S s = list_score<S>(lists[j], features[i].data(), features[i].size());
            scores[i][static_cast<std::size_t>(offset) + j] = s;
            m = std::max(m, s);
        }
        // List scores 0.7 and 0.2 give a background of 0.3, so the row is (0.3, 0.7, 0.2) with
        // offset 1 and (0.7, 0.2, 0.3) with offset 0.
        scores[i][offset == 1 ? 0 : E] = S(1) - m;
    });
}

// The contextual input of list j for superpixel b.
void contextual_input(std::vector<float>& x, std::size_t b, std::size_t j, const std::vector<std::vector<float>>& features,
                      const std::vector<std::vector<float>>& scores, const std::vector<std::vector<int>>& table)
{
    // The order fixes what the split indices mean: 0 is the own score, 1 to 6 are the neighbours
    // in table order, and the features start at 7. Ten features make an input of 17 values.
    x.clear();
    x.push_back(scores[b][j]);
    for (int k : table[b])
        x.push_back(scores[static_cast<std::size_t>(k)][j]);
    x.insert(x.end(), features[b].begin(), features[b].end());
}

// Checks everything contextual_input indexes, once and before the parallel loop. Each superpixel
// needs exactly six neighbours with valid row numbers; with fewer, the features would slide to
// other indices and the trees would read the wrong values.
void check_context(const std::vector<std::vector<float>>& features, const std::vector<std::vector<float>>& scores,
                   const std::vector<std::vector<int>>& table, std::size_t E)
{
    CV_Assert(scores.size() == features.size() && table.size() == features.size());
    for (std::size_t b = 0; b < features.size(); ++b) {
        CV_Assert(table[b].size() == 6 && scores[b].size() >= E);
        for (int k : table[b])
            CV_Assert(k >= 0 && static_cast<std::size_t>(k) < scores.size());
    }
}

} // namespace

float evaluate_tree(const DTree& tree, const float* input, std::size_t length)
{
    return walk(tree, input, length);
}

float evaluate_tree(const DTree& tree, const double* input, std::size_t length)
{
    return walk(tree, input, length);
}

// The walk does not fail on a feature past the input but takes the first child, so a mismatch
// would only show as odd scores. This test lets a caller detect it beforehand.
bool trees_fit_input(const std::vector<std::vector<DTree>>& lists, int input_length)
{
    for (const std::vector<DTree>& list : lists)
        if (largest_split_feature(list) >= input_length)
            return false;
    return true;
}

void score_with_trees(std::vector<std::vector<float>>& scores, const std::vector<std::vector<float>>& features,
                      const std::vector<std::vector<DTree>>& lists, int offset)
{
    score_rows(scores, features, lists, offset == 1 ? 1 : 0);
}

// Only the averaging and the background are computed in double; the features and the tree answers
// remain floats.
void score_with_trees_double(std::vector<std::vector<double>>& scores,
                             const std::vector<std::vector<float>>& features,
                             const std::vector<std::vector<DTree>>& lists, int offset)
{
    score_rows(scores, features, lists, offset == 1 ? 1 : 0);
}

void rescore_with_neighbours(std::vector<std::vector<float>>& new_scores,
                             const std::vector<std::vector<float>>& features,
                             const std::vector<std::vector<float>>& scores, const std::vector<std::vector<int>>& table,
                             const cv::Mat&, const std::vector<cv::Rect>&,
                             const std::vector<std::vector<DTree>>& lists)
{
    const std::size_t E = lists.size();
    check_context(features, scores, table, E);
    new_scores.resize(features.size());
    // Resizing keeps the entries a row already has, which is how an existing background score
    // survives the pass.
    for (std::vector<float>& row : new_scores)
        row.resize(E + 1, 0.0f);
    parallel_rows(features.size(), [&](std::size_t b) {
        // Declared inside the body so that each row has its own buffer, reused from list to list.
        std::vector<float> x;
        for (std::size_t j = 0; j < E; ++j) {
            contextual_input(x, b, j, features, scores, table);
            new_scores[b][j] = list_score<float>(lists[j], x.data(), x.size());
        }
    });
}

void paint_rescored_maps(std::vector<cv::Mat>& maps, const std::vector<std::vector<float>>& features,
                         const std::vector<std::vector<float>>& scores, const std::vector<std::vector<int>>& table,
                         const cv::Mat& label_matrix, const std::vector<cv::Rect>& rects,
                         const std::vector<std::vector<DTree>>& lists)
{
    const std::size_t E = lists.size();
    check_context(features, scores, table, E);
    CV_Assert(rects.size() == features.size());
    maps.assign(E, cv::Mat());
    // Each map gets its own zeroed buffer here. Filling the vector with copies of one zero matrix
    // would make all maps share the same pixels.
    for (cv::Mat& map : maps)
        map = cv::Mat::zeros(label_matrix.size(), CV_8UC1);
    parallel_rows(features.size(), [&](std::size_t b) {
        std::vector<float> x;
        for (std::size_t j = 0; j < E; ++j) {
            contextual_input(x, b, j, features, scores, table);
            const float s = list_score<float>(lists[j], x.data(), x.size());
            const float v = std::nearbyint(s * 255.0f);
            // Held to the range before the cast, because converting an out-of-range float to
            // unsigned char is undefined. A score of 1.2 gives 306 and is painted as 255.
            const auto value = static_cast<unsigned char>(v < 0 ? 0.0f : (v > 255 ? 255.0f : v));
            // Threads paint into the same maps at once, so calls for different superpixels must
            // touch different pixels.
            paint_superpixel(maps[j], label_matrix, rects[b], static_cast<int>(b), value);
        }
    });
}

// Thresholds are on the 0 to 255 scale and scores on 0 to 1: a threshold of 127 is about 0.498, so
// 0.5 gives 1. Labels without a matching score stay 0.
void threshold_scores(std::vector<std::vector<int>>& labels, const std::vector<std::vector<float>>& scores,
                      const std::vector<float>& thresholds)
{
    labels.assign(scores.size(), std::vector<int>(thresholds.size(), 0));
    for (std::size_t i = 0; i < scores.size(); ++i)
        for (std::size_t k = 0; k < thresholds.size() && k < scores[i].size(); ++k)
            labels[i][k] = scores[i][k] > thresholds[k] / 255.0f ? 1 : 0;
}

void exclusive_skin_hair(cv::Mat& skin, cv::Mat& hair)
{
    CV_Assert(skin.type() == CV_8UC1 && hair.type() == CV_8UC1 && skin.size() == hair.size());
    cv::Mat background;
    // 8-bit subtraction stops at 0, so skin 200 and hair 100 give a background of 0 rather than a
    // wrapped value.
    cv::subtract(cv::Scalar(255), skin, background);
    cv::subtract(background, hair, background);
    for (int y = 0; y < skin.rows; ++y) {
        unsigned char* s = skin.ptr<unsigned char>(y);
        unsigned char* h = hair.ptr<unsigned char>(y);
        const unsigned char* b = background.ptr<unsigned char>(y);
        for (int x = 0; x < skin.cols; ++x) {
            // Only a strict winner clears the others. Skin 200, hair 30, background 25 clears the
            // hair; 100, 100, 55 is a tie that leaves both; 60, 60, 135 clears both.
            if (h[x] < s[x] && b[x] < s[x])
                h[x] = 0;
            if (s[x] < h[x] && b[x] < h[x])
                s[x] = 0;
            if (s[x] < b[x] && h[x] < b[x]) {
                s[x] = 0;
                h[x] = 0;
            }
        }
    }
}

void overlay_masks(cv::Mat& out, const cv::Mat& image, const cv::Mat& mask_a, const cv::Mat& mask_b,
                   const std::array<double, 3>& colour_a, const std::array<double, 3>& colour_b, double alpha)
{
    const auto coloured = [&image](const cv::Mat& mask, const std::array<double, 3>& colour) {
        cv::Mat binary;
        // Strictly above 1 counts as set, so mask values 0 and 1 both give 0 and anything from 2
        // up gives 1.
        cv::threshold(mask, binary, 1, 1, cv::THRESH_BINARY);
        cv::Mat typed;
        binary.convertTo(typed, image.depth());
        std::vector<cv::Mat> planes{typed * colour[0], typed * colour[1], typed * colour[2]};
        cv::Mat merged;
        cv::merge(planes, merged);
        return merged;
    };
    const cv::Mat A = coloured(mask_a, colour_a);
    const cv::Mat B = coloured(mask_b, colour_b);
    // The merged colours have three channels, so the image must too, with the masks' size. With
    // alpha 0.6 the weights are 0.6, 0.2 and 0.2; pixels outside both masks are dimmed to 0.6 of
    // the image.
    out = alpha * image + ((1 - alpha) * 0.5) * A + ((1 - alpha) * 0.5) * B;
}
