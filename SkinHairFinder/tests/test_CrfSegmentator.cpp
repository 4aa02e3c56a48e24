/*
 * Checks the CRF that gives each superpixel a class by minimising an energy. Small random graphs
 * go through solveLabelling, and the energy it returns is compared with labellingEnergy over
 * enumerated labellings, so these tests need no image or trained model. The later tests take the
 * full path: a drawn picture is cut into superpixels, turned into feature rows, whitened, used to
 * train the unary model and segmented, then the model is written and read back. Random engines are
 * seeded with constants, so the inputs repeat from run to run.
 */
#include "SkinHairFinder/Segmenter/CrfSegmentator.h"
#include "SkinHairFinder/Segmenter/SuperpixelFeatureMaps.h"
#include "SkinHairFinder/Segmenter/Superpixels.h"
#include "SegmenterTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cfloat>
#include <fstream>
#include <random>

using namespace SegmenterTest;

namespace {

// A tree of one node. Both index fields are -1, which marks a node without a split or children.
DTree leaf(float value)
{
    return DTree{DTreeNode{-1, value, -1}};
}

// The class count is one more than the number of tree lists: one list gives the two classes
// asserted below, and two lists give three. The same trees serve for both tree arguments, since
// the graph tests pass their costs in directly.
CrfSegmentator make_segmentator(int lists, int features_mode = 2)
{
    CrfOptions crf;
    crf.features_mode = features_mode;
    std::vector<std::vector<DTree>> trees(static_cast<std::size_t>(lists), std::vector<DTree>{leaf(0.5f)});
    return CrfSegmentator(FeatureOptions(), crf, trees, trees);
}

// Row i of unary holds the cost of each class for node i, and row i of table holds its six
// neighbour indices. The links are drawn separately for each node, so they may be one-sided or
// repeated.
struct RandomGraph
{
    std::vector<std::vector<double>> unary;
    std::vector<std::vector<int>> table;
};

RandomGraph random_graph(std::mt19937& rng, int N, int L)
{
    RandomGraph g;
    std::uniform_real_distribution<double> cost(0.0, 3.0);
    std::uniform_int_distribution<int> node(0, N - 1);
    for (int i = 0; i < N; ++i) {
        std::vector<double> u(static_cast<std::size_t>(L));
        for (double& c : u)
            c = cost(rng);
        g.unary.push_back(u);
        std::vector<int> row(6);
        for (int& k : row) {
            // Redraws until the neighbour differs from the node itself. The N > 1 condition ends
            // the loop for a single node, whose only possible neighbour is itself.
            do
                k = node(rng);
            while (k == i && N > 1);
        }
        g.table.push_back(row);
    }
    return g;
}

} // namespace

TEST(CrfSegmentator, TwoClassesReachTheBruteForceMinimum)
{
    std::mt19937 rng(17);
    CrfSegmentator crf = make_segmentator(1);
    ASSERT_EQ(crf.numClasses(), 2);
    for (int trial = 0; trial < 40; ++trial) {
        // N runs from 2 to 9, so the exhaustive search below visits at most 2^9 = 512 labellings
        // per trial.
        const int N = 2 + trial % 8;
        const RandomGraph g = random_graph(rng, N, 2);
        // The contrast weight is held by the segmentator and is not an argument of solveLabelling
        // or labellingEnergy, so it is set before both.
        crf.setContrastWeight(std::uniform_real_distribution<double>(0.1, 4.0)(rng));
        std::vector<int> labels;
        const double energy = crf.solveLabelling(g.unary, g.table, labels);
        std::vector<std::array<double, 4>> weights;
        // The weights are computed again from the same costs and table, so the returned energy can
        // be checked against a separate evaluation of the returned labels.
        CrfSegmentator::computeContrastWeights(g.unary, g.table, weights);
        ASSERT_EQ(labels.size(), static_cast<std::size_t>(N));
        EXPECT_NEAR(energy, crf.labellingEnergy(g.unary, weights, g.table, labels), 1e-9);
        double best = DBL_MAX;
        std::vector<int> candidate(static_cast<std::size_t>(N));
        // Bit i of mask is the class of node i: with N = 3, mask 5 gives the labels 1, 0, 1.
        // Running through all masks covers every two-class labelling, so best is the true minimum.
        for (int mask = 0; mask < (1 << N); ++mask) {
            for (int i = 0; i < N; ++i)
                candidate[static_cast<std::size_t>(i)] = (mask >> i) & 1;
            best = std::min(best, crf.labellingEnergy(g.unary, weights, g.table, candidate));
        }
        EXPECT_NEAR(energy, best, 1e-9) << "trial " << trial;
    }
}

// With three classes the test asks for less than the global minimum: no single move that switches
// some subset of nodes to one class alpha may lower the energy. N is at most 8, so a trial tries
// at most 3 * 256 moves.
TEST(CrfSegmentator, ThreeClassesEndAtAnExpansionMinimum)
{
    std::mt19937 rng(5);
    CrfSegmentator crf = make_segmentator(2);
    for (int trial = 0; trial < 25; ++trial) {
        const int N = 3 + trial % 6;
        const RandomGraph g = random_graph(rng, N, 3);
        crf.setContrastWeight(std::uniform_real_distribution<double>(0.5, 5.0)(rng));
        std::vector<int> labels;
        const double energy = crf.solveLabelling(g.unary, g.table, labels);
        std::vector<std::array<double, 4>> weights;
        CrfSegmentator::computeContrastWeights(g.unary, g.table, weights);
        EXPECT_NEAR(energy, crf.labellingEnergy(g.unary, weights, g.table, labels), 1e-9);
        for (int alpha = 0; alpha < 3; ++alpha)
            for (int mask = 0; mask < (1 << N); ++mask) {
                // Each move starts from the solver's own labels. Mask 0 changes nothing and gives
                // the same energy, which is why the comparison is greater-or-equal with a small
                // allowance for rounding.
                std::vector<int> moved = labels;
                for (int i = 0; i < N; ++i)
                    if ((mask >> i) & 1)
                        moved[static_cast<std::size_t>(i)] = alpha;
                EXPECT_GE(crf.labellingEnergy(g.unary, weights, g.table, moved), energy - 1e-9)
                    << "trial " << trial << " alpha " << alpha;
            }
    }
}

TEST(CrfSegmentator, ZeroContrastGivesTheMostProbableClass)
{
    // No contrast weight is set here, and the expected energy is only the sum of the smallest cost
    // in each row, 0.2 + 0.1 + 0.5 + 0.3 = 1.1. The last row ties classes 0 and 1 at 0.3 and must
    // give 0.
    CrfSegmentator crf = make_segmentator(2);
    const std::vector<std::vector<double>> unary{{0.2, 3.0, 1.0}, {5.0, 0.1, 2.0}, {1.0, 1.0, 0.5}, {0.3, 0.3, 0.9}};
    const std::vector<std::vector<int>> table{{1, 1, 1, 1, 1, 1}, {0, 2, 2, 2, 2, 2}, {1, 1, 3, 3, 3, 3}, {2, 2, 2, 2, 2, 2}};
    std::vector<int> labels;
    const double energy = crf.solveLabelling(unary, table, labels);
    EXPECT_EQ(labels, (std::vector<int>{0, 1, 2, 0})); // node 0 too; ties go to the first class
    EXPECT_DOUBLE_EQ(energy, 0.2 + 0.1 + 0.5 + 0.3);
}

TEST(CrfSegmentator, ContrastWeightsOfEqualCosts)
{
    // Identical cost rows remove any difference between neighbours, leaving the fixed factor of
    // each of the four weights: 1 for the first two and 1/√2 for the last two. The comparison is
    // exact, so even a change in rounding would show.
    const std::vector<std::vector<double>> unary(3, std::vector<double>{1.0, 2.0, 3.0});
    const std::vector<std::vector<int>> table{{1, 2, 1, 2, 1, 2}, {0, 0, 2, 2, 0, 0}, {1, 1, 1, 0, 0, 0}};
    std::vector<std::array<double, 4>> weights;
    CrfSegmentator::computeContrastWeights(unary, table, weights);
    for (const auto& w : weights) {
        EXPECT_EQ(w[0], 1.0);
        EXPECT_EQ(w[1], 1.0);
        EXPECT_EQ(w[2], 0.7071067811865476);
        EXPECT_EQ(w[3], 0.7071067811865476);
    }
}

namespace {

// A two-colour image with a skin ellipse and a hair band, its superpixels and their classes.
struct SyntheticFace
{
    cv::Mat image;
    // Holds the superpixel index of each pixel as a 32-bit integer; rects has one rectangle per
    // index.
    cv::Mat labels;
    std::vector<cv::Rect> rects;
};

SyntheticFace synthetic_face(int seed)
{
    SyntheticFace f;
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::uniform_int_distribution<int> jitter(-6, 6);
    f.image = cv::Mat(80, 64, CV_8UC3, cv::Scalar(120 + jitter(rng), 160, 90));
    cv::rectangle(f.image, cv::Rect(0, 0, 64, 18 + jitter(rng)), cv::Scalar(30, 35, 40), cv::FILLED);
    // Drawn after the hair band, so skin wins where they overlap. The band ends at row 12 to 24
    // and the ellipse starts near row 22.
    cv::ellipse(f.image, cv::Point(32 + jitter(rng), 46), cv::Size(20, 24), 0, 0, 360, cv::Scalar(120, 150, 215),
                cv::FILLED);
    cv::Mat noise(f.image.size(), CV_8UC3);
    cv::RNG(seed).fill(noise, cv::RNG::NORMAL, 0, 6);
    // The noise is unsigned and so cannot be negative: it only brightens pixels, and the sum
    // saturates at 255.
    f.image += noise;
    cv::Mat bgra, clustering;
    cv::cvtColor(f.image, bgra, cv::COLOR_BGR2BGRA);
    bgra.convertTo(clustering, CV_32FC4, 1.0 / 255.0);
    // The view points into the pixels of clustering, which must stay alive until
    // compute_superpixels has returned. The labels are allocated before that call because it
    // writes through their raw pointer.
    SuperpixelImageView view{clustering.ptr<float>(), 80, 64, clustering.step};
    f.labels.create(80, 64, CV_32SC1);
    unsigned K = 0;
    compute_superpixels(view, 4, 0.1, f.labels.ptr<int>(), K, 5);
    superpixel_rects(f.labels, K, f.rects);
    return f;
}

FeatureOptions colour_only_options()
{
    FeatureOptions o;
    o.include_lbp = false;
    o.include_multiorient = false;
    o.include_dist = false;
    // The model file test reads a mean colour at index 16 + 2, behind 4 * 4 histogram entries, so
    // changing this bin count would move that index.
    o.color_square_bins = 4;
    return o;
}

} // namespace

TEST(CrfSegmentator, ModelFileRoundTripAndDamage)
{
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    CrfOptions options;
    options.features_mode = 1;
    const std::vector<std::vector<DTree>> trees{{leaf(0.5f)}, {leaf(0.5f)}};
    CrfSegmentator crf(colour_only_options(), options, trees, trees);
    const SyntheticFace face = synthetic_face(3);
    const SuperpixelFeatureMaps maps(face.image, colour_only_options(), cv::Point(32, 30), true);
    std::vector<std::vector<double>> rows;
    all_superpixel_features_double(rows, maps, face.labels, face.rects);
    // Targets from the mean red value: a small, separable three-class problem.
    std::vector<int> targets;
    // The drawn red values are 215 for skin, 40 for hair and 90 for background, so the limits 180
    // and 70 separate classes 1, 2 and 0 with room for noise.
    for (const auto& row : rows)
        targets.push_back(row[16 + 2] > 180 ? 1 : (row[16 + 2] < 70 ? 2 : 0));
    // The whitener must be trained before it can transform, and the unary model learns from the
    // transformed copy. Two tree lists mean three classes, which is why initialize gets 3.
    crf.featureWhitener().train(rows);
    std::vector<std::vector<double>> whitened = rows;
    crf.featureWhitener().transform(whitened);
    crf.unaryModel().initialize(static_cast<int>(rows[0].size()), 3);
    crf.unaryModel().train(whitened, targets);
    // Has more digits than the file keeps: it reads back as 5.65685. The class weights below fit
    // in the kept digits and come back exactly.
    crf.setContrastWeight(5.656854249492381);
    crf.setClassTrainingWeights({0.5, 1.25, 2.0});
    ASSERT_TRUE(crf.usable());
    std::vector<int> original;
    crf.segment(maps, face.labels, face.rects, original);
    ASSERT_EQ(original.size(), face.rects.size());

    const std::string path = dir.file("crf.xml");
    ASSERT_TRUE(crf.writeFile(path.c_str()));
    CrfSegmentator back(colour_only_options(), options, trees, trees);
    ASSERT_TRUE(back.readFile(path.c_str()));
    EXPECT_EQ(back.contrastWeight(), 5.65685);
    EXPECT_EQ(back.classTrainingWeights(), (std::vector<double>{0.5, 1.25, 2.0}));
    std::vector<int> again;
    // The model in memory takes the rounded weight before segmenting again, so both models work
    // with the same value and their labels can be compared exactly.
    crf.setContrastWeight(5.65685);
    crf.segment(maps, face.labels, face.rects, original);
    back.segment(maps, face.labels, face.rects, again);
    EXPECT_EQ(again, original);

    // Truncated and altered files are refused and leave the model as it was.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> damaged;
    for (std::size_t cut : {std::size_t(10), bytes.size() / 3, bytes.size() / 2, bytes.size() - 20})
        damaged.push_back(bytes.substr(0, cut));
    // Three of the changes replace a piece of the text with x. The last turns nClasses 3 into 4,
    // which stays well formed but disagrees with the rest of the model. Only the first match is
    // altered.
    for (const char* from : {"contrastWeight=\"5.65685\"", "<unaryModel", "classTrainingWeights", "nClasses=\"3\""}) {
        std::string altered = bytes;
        const auto at = altered.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        altered.replace(at, std::strlen(from), std::string(from) == "nClasses=\"3\"" ? "nClasses=\"4\"" : "x");
        damaged.push_back(altered);
    }
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        write_text(path, damaged[i]);
        CrfSegmentator target(colour_only_options(), options, trees, trees);
        // The value 1.5 differs from the one in the file, so it shows whether a refused read has
        // already changed the model.
        target.setContrastWeight(1.5);
        EXPECT_FALSE(target.readFile(path.c_str())) << "damage " << i;
        EXPECT_EQ(target.contrastWeight(), 1.5);
        EXPECT_FALSE(target.usable());
    }
}

TEST(CrfSegmentator, UnusableModelGivesNoLabels)
{
    const SyntheticFace face = synthetic_face(1);
    const SuperpixelFeatureMaps maps(face.image, colour_only_options(), cv::Point(32, 30), true);
    // Starts with an entry so that the check for an empty result proves that segment clears old
    // labels.
    std::vector<int> labels{7};
    CrfSegmentator unread = make_segmentator(2);
    EXPECT_EQ(unread.segment(maps, face.labels, face.rects, labels), 0.0);
    EXPECT_TRUE(labels.empty());
    CrfSegmentator wrong_mode = make_segmentator(2, 9);
    // The unary model is initialized this time, yet with features_mode 9 segment must still return
    // 0.0 and no labels.
    wrong_mode.unaryModel().initialize(3, 3);
    EXPECT_EQ(wrong_mode.segment(maps, face.labels, face.rects, labels), 0.0);
    EXPECT_TRUE(labels.empty());
}
