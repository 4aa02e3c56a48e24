/*
 * Checks a decision tree learner against answers found by other means: thresholds and leaf scores
 * worked out by hand, and an exhaustive search for the best single split. The helpers at the top
 * make labelled samples and score splits from class weights; the tests train trees and compare
 * their structure, predictions, log text and stored XML. Split criterion, depth, threshold limit,
 * thread count, log level and XML encoder are static settings that outlive a single tree, so a
 * test has to set them before the construction or training that depends on them.
 */
#include "MachineLearning/Base/drwnBitArray.h"
#include "MachineLearning/Base/drwnConfigurableModule.h"
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnThreadPool.h"
#include "MachineLearning/Base/drwnXMLElement.h"
#include "MachineLearning/Learning/drwnDecisionTree.h"
#include "MachineLearning/Learning/drwnFactory.h"

#include "TreeLearnerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

class drwnDecisionTreeTest : public TreeLearnerTest
{
};

// Weighted impurity of class weights, computed here independently of the learner.
double impurity(drwnSplitCriterion split, const std::vector<double>& c)
{
    // The results are scaled by the total weight W instead of being averages, so the impurities of
    // two children can be subtracted from the parent's without weighting them again. Class weights
    // {3, 1} give 1 for misclassification, 4 - 10/4 = 1.5 for Gini and about 3.245 for entropy.
    // The total must be positive, because the Gini form divides by it.
    double W = 0.0, top = 0.0, squares = 0.0, entropy = 0.0;
    for (double v : c) {
        W += v;
        top = std::max(top, v);
        squares += v * v;
    }
    for (double v : c) {
        // A class without weight is skipped: 0 * log2(0) would be NaN and spoil the sum, while its
        // limit is 0.
        if (v > 0.0) entropy -= v * std::log2(v / W);
    }
    switch (split) {
    case DRWN_SPLIT_MISCLASS: return W - top;
    case DRWN_SPLIT_GINI: return W - squares / W;
    default: return entropy;
    }
}

struct Split
{
    // An index of -1 means that no threshold qualified, the same value a leaf reports as its
    // splitIndex().
    int feature = -1;
    double threshold = 0.0;
    // Below any real fall in impurity, which is 0 at worst, so the first candidate is accepted
    // even when it gains nothing.
    double score = -1.0;
};

// The fall in impurity of splitting the samples at (feature, threshold).
double splitScore(drwnSplitCriterion split, const SyntheticSet& s, const std::vector<double>& w, int K, int f,
                  double t)
{
    // The class totals start at zero and are indexed by label, so labels must lie in [0, K). A
    // value equal to the threshold counts to the right, as in the tree itself. Four unit samples,
    // two of each class, split perfectly under Gini score (4 - 8/4) - 0 - 0 = 2.
    std::vector<double> all(static_cast<size_t>(K)), left(static_cast<size_t>(K)), right(static_cast<size_t>(K));
    for (size_t i = 0; i < s.x.size(); i++) {
        all[size_t(s.y[i])] += w[i];
        (s.x[i][size_t(f)] < t ? left : right)[size_t(s.y[i])] += w[i];
    }
    return impurity(split, all) - impurity(split, left) - impurity(split, right);
}

// The best stump over every feature and every midpoint between distinct values. The
// learner keeps at least two samples right of every threshold it tries, so the search
// here does too.
Split bruteForceStump(drwnSplitCriterion split, const SyntheticSet& s, const std::vector<double>& w, int K)
{
    // Cost does not matter here: the samples are scored afresh for every candidate, which keeps
    // the search free of the running totals a fast learner would use. The sample set must not be
    // empty, since the feature count comes from its first vector.
    Split best;
    const int F = int(s.x[0].size());
    for (int f = 0; f < F; f++) {
        std::vector<double> v;
        for (const auto& x : s.x) v.push_back(x[size_t(f)]);
        std::sort(v.begin(), v.end());
        for (size_t i = 1; i < v.size(); i++) {
            // Sorting puts duplicates side by side. No threshold can separate equal values, so a
            // run of them yields no candidate.
            if (v[i] == v[i - 1]) continue;
            const double t = 0.5 * (v[i] + v[i - 1]);
            // The count uses the same >= rule as the split. For values 0, 1, 2 the midpoint 0.5
            // leaves two on the right and is tried; 1.5 leaves one and is passed over.
            const auto rightCount = std::count_if(v.begin(), v.end(), [&](double a) { return a >= t; });
            if (rightCount < 2) continue;
            const double score = splitScore(split, s, w, K, f, t);
            // The strict comparison keeps the first of equal scores, that is the lowest feature
            // and then the lowest threshold. Tests should therefore compare scores, not positions,
            // where ties can occur.
            if (score > best.score) best = {f, t, score};
        }
    }
    return best;
}

// Samples of one feature whose class is the interval of the value: [0,3) 0, [3,6) 1, [6,10) 2.
SyntheticSet intervals(int n, unsigned seed)
{
    // The generator is seeded by the caller, so a repeated call with the same arguments yields the
    // same samples within one build.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 10.0);
    SyntheticSet s;
    for (int i = 0; i < n; i++) {
        const double v = u(rng);
        s.x.push_back({v});
        s.y.push_back(v < 3.0 ? 0 : (v < 6.0 ? 1 : 2));
    }
    return s;
}

} // namespace

TEST_F(drwnDecisionTreeTest, ModuleOptionsAndUsage)
{
    drwnConfigurationManager& manager = drwnConfigurationManager::get();
    // The table covers the lower bounds: depth and threshold count stop at 1, minimum samples at
    // 0, and text that is not a number ends at the bound as well. Criterion names are accepted in
    // any of the letter cases tried. Row order matters: the last row of each option leaves the
    // value that the usage text below must show, namely 1 threshold, 12 samples and ENTROPY.
    const struct
    {
        const char* option;
        const char* value;
        int expected;
    } cases[] = {
        {"maxDepth", "3", 3},        {"maxDepth", "0", 1},       {"maxDepth", "abc", 1},
        {"maxThresholds", "7", 7},   {"maxThresholds", "-2", 1}, {"minSamples", "-5", 0},
        {"minSamples", "12", 12},    {"split", "gini", DRWN_SPLIT_GINI}, {"split", "MisClass", DRWN_SPLIT_MISCLASS},
        {"split", "ENTROPY", DRWN_SPLIT_ENTROPY},
    };
    for (const auto& c : cases) {
        manager.setConfiguration("drwnDecisionTree", c.option, c.value);
        const std::string option = c.option;
        // The criterion is cast to int so that all four options can share one table and one
        // comparison.
        const int got = option == "maxDepth"        ? drwnDecisionTreeConfig::maxDepth()
                        : option == "maxThresholds" ? drwnDecisionTreeConfig::maxThresholds()
                        : option == "minSamples"    ? drwnDecisionTreeConfig::minSamples()
                                                    : int(drwnDecisionTreeConfig::split());
        EXPECT_EQ(got, c.expected) << c.option << " " << c.value;
    }
    manager.setConfiguration("drwnDecisionTree", "maxDepth", "4");
    std::ostringstream usage;
    manager.showModuleUsage(usage, "drwnDecisionTree");
    // The defaults printed are the current settings, not built-in constants: depth shows the 4 set
    // just above, and the other lines show what the table left behind.
    EXPECT_EQ(usage.str(),
              "--- --------------------------------- ---\n  * drwnDecisionTree\n"
              "      maxDepth      :: maximum depth (default: 4)\n"
              "      maxThresholds :: maximum number of thresholds to try during learning (default: 1)\n"
              "      minSamples    :: minimum samples after first split (default: 12)\n"
              "      split         :: split criterion for learning (ENTROPY (default), MISCLASS, GINI)\n"
              "--- --------------------------------- ---\n");
    // Only trees constructed afterwards take the new depth.
    EXPECT_EQ(drwnDecisionTree().maxDepth(), 4);

    // Option names are matched by exact case, unlike criterion names, so MaxDepth is refused
    // although maxDepth exists. Both refusals throw after logging, and the capture keeps their
    // messages for the checks below.
    ConsoleCapture capture;
    EXPECT_THROW(manager.setConfiguration("drwnDecisionTree", "split", "random"), drwnFatalError);
    EXPECT_THROW(manager.setConfiguration("drwnDecisionTree", "MaxDepth", "2"), drwnFatalError);
    capture.finish();
    EXPECT_NE(capture.err().find("unrecognized configuration value random for option split in drwnDecisionTree"),
              std::string::npos);
    EXPECT_NE(capture.err().find("unrecognized configuration option MaxDepth for drwnDecisionTree"),
              std::string::npos);
    // The refused value must not have replaced the criterion set by the last table row.
    EXPECT_EQ(drwnDecisionTreeConfig::split(), DRWN_SPLIT_ENTROPY);
}

TEST_F(drwnDecisionTreeTest, InitialSettingsGiveAStump)
{
    // Expects the configured depth to be 1 when the test begins, since the tree takes it at
    // construction. Before training the tree is a lone leaf with equal scores log(1/2), and the
    // tie between them goes to class 0.
    drwnDecisionTree tree(1, 2);
    EXPECT_EQ(tree.maxDepth(), 1);
    EXPECT_EQ(tree.leafClass(), 0);
    EXPECT_EQ(tree.leafScores(), (std::vector<double>{std::log(0.5), std::log(0.5)}));
    EXPECT_FALSE(tree.valid());
    // The classes part between 2 and 10, so the learned threshold is the midpoint 0.5 * (2 + 10) =
    // 6. One test with two leaves makes three nodes at depth 1, since depth counts the tests on a
    // path and not the nodes.
    tree.train({{0.0}, {1.0}, {2.0}, {10.0}, {11.0}, {12.0}}, {0, 0, 0, 1, 1, 1});
    EXPECT_TRUE(tree.valid());
    EXPECT_EQ(tree.splitIndex(), 0);
    EXPECT_EQ(tree.splitValue(), 6.0);
    EXPECT_EQ(tree.depth(), 1);
    EXPECT_EQ(tree.numNodes(), 3);
    // The trainer gives children one level less than their parent, unclamped.
    EXPECT_EQ(tree.left()->maxDepth(), 0);

    // Values equal to the threshold and NaN go right; below goes left.
    const struct
    {
        double value;
        int label;
    } cases[] = {{5.999, 0}, {6.0, 1}, {std::nan(""), 1}, {-std::numeric_limits<double>::infinity(), 0},
                 {std::numeric_limits<double>::infinity(), 1}};
    for (const auto& c : cases) EXPECT_EQ(tree.classify({c.value}), c.label) << c.value;

    std::vector<double> scores;
    // 0.5 lies below 6, so the scores must be exactly those held by the left leaf.
    tree.classScores({0.5}, scores);
    EXPECT_EQ(scores, tree.left()->leafScores());
    ConsoleCapture capture;
    // The vector length is checked on classification too, and the message shows the values on both
    // sides of the failed comparison.
    EXPECT_THROW(tree.classify({1.0, 2.0}), drwnFatalError);
    capture.finish();
    EXPECT_NE(capture.err().find("(int)features.size() == _nFeatures: 2 != 1"), std::string::npos);
}

TEST_F(drwnDecisionTreeTest, LeavesAndNodesThatCannotSplit)
{
    // The log level has to admit warnings, or the rows that expect one would see an empty capture.
    drwnLogger::setLogLevel(DRWN_LL_WARNING);
    // Leaf scores are logs of smoothed class shares: 1e-6 is added to each class weight, so an
    // absent class gets a finite score. Three unit samples of class 1 give log(1e-6 / 3.000002)
    // and log(3.000001 / 3.000002). With no weight at all both shares are 1e-6 / 2e-6, hence
    // log(0.5). Two samples cannot split because their one midpoint leaves a single sample on the
    // right. A label of -1 removes a sample and its weight, which leaves the last row with two
    // samples of class 0.
    const struct
    {
        const char* label;
        std::vector<std::vector<double>> x;
        std::vector<int> y;
        std::vector<double> w;
        bool warns;
        std::vector<double> scores;
    } cases[] = {
        {"pure node: no search", {{0.0}, {1.0}, {2.0}}, {1, 1, 1}, {1, 1, 1}, false,
         {std::log(1e-6 / 3.000002), std::log(3.000001 / 3.000002)}},
        {"two samples: no threshold", {{0.0}, {1.0}}, {0, 1}, {1, 1}, true,
         {std::log(1.000001 / 2.000002), std::log(1.000001 / 2.000002)}},
        {"equal values: no threshold", {{4.0}, {4.0}, {4.0}, {4.0}}, {0, 0, 0, 1}, {1, 1, 1, 1}, true,
         {std::log(3.000001 / 4.000002), std::log(1.000001 / 4.000002)}},
        {"no weight: a leaf of equal scores", {{0.0}, {1.0}, {2.0}, {3.0}}, {0, 1, 0, 1}, {0, 0, 0, 0}, false,
         {std::log(0.5), std::log(0.5)}},
        {"unlabelled samples take no part", {{0.0}, {1.0}, {2.0}, {3.0}}, {0, -1, -1, 0}, {1, 1, 1, 1}, false,
         {std::log(2.000001 / 2.000002), std::log(1e-6 / 2.000002)}},
    };
    for (const auto& c : cases) {
        drwnDecisionTree tree(1, 2);
        // A budget of 3 makes sure that the data, not the depth limit, stops the split. The same
        // number appears at the end of the expected warning.
        tree.setProperty("maxDepth", 3);
        ConsoleCapture capture;
        tree.train(c.x, c.y, c.w);
        capture.finish();
        EXPECT_EQ(tree.splitIndex(), -1) << c.label;
        // A trained tree is valid even when it consists of one leaf.
        EXPECT_TRUE(tree.valid()) << c.label;
        EXPECT_EQ(capture.err(), c.warns ? "-W- could not find feature to split at 3\n" : "") << c.label;
        // Stops the test here on a wrong size, before the loop below indexes the scores.
        ASSERT_EQ(tree.leafScores().size(), 2u) << c.label;
        for (int k = 0; k < 2; k++) EXPECT_NEAR(tree.leafScores()[size_t(k)], c.scores[size_t(k)], 1e-12) << c.label;
        // Equal scores resolve to the lower class, as in the rows with two samples and with no
        // weight.
        EXPECT_EQ(tree.leafClass(), c.scores[0] >= c.scores[1] ? 0 : 1) << c.label;
    }
}

TEST_F(drwnDecisionTreeTest, BadTrainingInputIsFatal)
{
    // One tree serves all rows, so each refusal must come from that row's input and not depend on
    // an earlier failed call.
    drwnDecisionTree tree(2, 2);
    // The first two messages print the counts of vectors, labels and weights in that order: one
    // weight for two samples gives 1 == 2. Vectors of differing length are told apart from vectors
    // that agree with one another but not with the tree's feature count. A NaN weight fails the
    // same test as a negative one, because NaN >= 0.0 is false.
    const struct
    {
        const char* label;
        std::vector<std::vector<double>> x;
        std::vector<int> y;
        std::vector<double> w;
        const char* message;
    } cases[] = {
        {"no samples", {}, {}, {}, "0 > 0 && 0 == 0 && 0 == 0"},
        {"weights missing", {{0, 0}, {1, 1}}, {0, 1}, {1}, "2 > 0 && 2 == 2 && 1 == 2"},
        {"ragged vectors", {{0, 0}, {1}}, {0, 1}, {1, 1}, "feature vector 1 has 1 values, not 2"},
        {"wrong length", {{0, 0, 0}, {1, 1, 1}}, {0, 1}, {1, 1}, "sortIndex.size() == (unsigned)_nFeatures"},
        {"target too large", {{0, 0}, {1, 1}, {2, 2}}, {0, 2, 1}, {1, 1, 1},
         "(y[i] >= 0) && (y[i] < _nClasses) && (w[i] >= 0.0)"},
        {"negative weight", {{0, 0}, {1, 1}, {2, 2}}, {0, 1, 1}, {1, -1, 1},
         "(y[i] >= 0) && (y[i] < _nClasses) && (w[i] >= 0.0)"},
        {"NaN weight", {{0, 0}, {1, 1}, {2, 2}}, {0, 1, 1}, {1, std::nan(""), 1},
         "(y[i] >= 0) && (y[i] < _nClasses) && (w[i] >= 0.0)"},
    };
    for (const auto& c : cases) {
        ConsoleCapture capture;
        EXPECT_THROW(tree.train(c.x, c.y, c.w), drwnFatalError) << c.label;
        capture.finish();
        EXPECT_NE(capture.err().find(c.message), std::string::npos) << c.label << ": " << capture.err();
    }
}

// With fewer samples than thresholds allowed, a depth-1 tree finds a split as good as the
// best stump over every feature and midpoint, for each criterion.
TEST_F(drwnDecisionTreeTest, StumpMatchesBruteForceForEveryCriterion)
{
    // One generator runs through all criteria and trials, so every trial sees different data, and
    // adding a draw anywhere changes all data after it.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> label(0, 2);
    for (const drwnSplitCriterion split : {DRWN_SPLIT_ENTROPY, DRWN_SPLIT_MISCLASS, DRWN_SPLIT_GINI}) {
        // The criterion is a static setting and has to be in place before train runs; the brute
        // force search receives the same one as an argument.
        drwnDecisionTreeConfig::setSplit(split);
        for (int trial = 0; trial < 20; trial++) {
            SyntheticSet s;
            std::vector<double> w;
            // Rounding leaves at most 17 distinct values in the first feature and 7 in the third,
            // while the second stays continuous. Weights fall between 0.25 and 2.25, so both sides
            // of a candidate have positive weight.
            for (int i = 0; i < 40; i++) {
                // Rounded values so that ties occur.
                s.x.push_back({std::round(u(rng) * 8) / 8, u(rng), std::round(u(rng) * 3)});
                s.y.push_back(label(rng));
                w.push_back(0.25 + (u(rng) + 1.0));
            }
            const Split best = bruteForceStump(split, s, w, 3);
            drwnDecisionTree tree(3, 3);
            tree.train(s.x, s.y, w);
            // A fall this small counts as no gain, and the learner is expected to keep a leaf. The
            // misclassification criterion can get here with mixed labels, when both sides keep the
            // same majority class as the whole.
            if (best.score <= 1e-6) {
                EXPECT_EQ(tree.splitIndex(), -1);
                continue;
            }
            ASSERT_GE(tree.splitIndex(), 0) << split << " " << trial;
            // The learner's split is scored by the independent function and only the scores are
            // compared, since another feature or threshold may be equally good.
            const double got = splitScore(split, s, w, 3, tree.splitIndex(), tree.splitValue());
            EXPECT_NEAR(got, best.score, 1e-9) << "criterion " << split << " trial " << trial;
        }
    }
}

// Equal best scores across jobs: the lower job wins, then the lower feature. Features
// are dealt to jobs f mod J.
TEST_F(drwnDecisionTreeTest, TiesAcrossJobsAreDecidedByJobOrder)
{
    const struct
    {
        unsigned threads;
        int a, b; // the two features that separate the classes equally well
        int winner;
    } cases[] = {
        {3, 1, 4, 1}, // both in job 1: the lower feature
        {3, 2, 3, 3}, // feature 3 in job 0 beats feature 2 in job 2
        {1, 2, 3, 2}, // one job: the lower feature
        {0, 2, 3, 2}, // no threads still makes one job
        {8, 2, 3, 2}, // one feature a job
    };
    for (const auto& c : cases) {
        // The thread limit sets the number of jobs, so it must be fixed before training starts.
        drwnThreadPoolConfig::setMaxThreads(c.threads);
        SyntheticSet s;
        // Feature a rises from 0 to 7 and feature b falls from 100 to 93, so the classes part at
        // 3.5 in one and at 96.5 in the other. Both give the same perfect split, and only the tie
        // rule decides between them.
        for (int i = 0; i < 8; i++) {
            std::vector<double> x(5, 1.0); // constant features give no threshold
            x[size_t(c.a)] = i;
            x[size_t(c.b)] = 100 - i;
            s.x.push_back(x);
            s.y.push_back(i < 4 ? 0 : 1);
        }
        drwnDecisionTree tree(5, 2);
        tree.train(s.x, s.y);
        EXPECT_EQ(tree.splitIndex(), c.winner) << c.threads << " threads, features " << c.a << " and " << c.b;
        // Both features separate the data, so full accuracy confirms the threshold while the check
        // above confirms the choice.
        EXPECT_EQ(accuracyOf(tree, s), 1.0);
    }
}

TEST_F(drwnDecisionTreeTest, ThresholdNoticeOncePerProcess)
{
    drwnLogger::setLogLevel(DRWN_LL_WARNING);
    // Twelve samples against a limit of 5 make the learner restrict its candidates, which triggers
    // the notice.
    drwnDecisionTreeConfig::setMaxThresholds(5);
    // The flag lasts as long as the process, so a training in an earlier test could have used up
    // the notice already.
    drwnDecisionTreeConfig::resetThresholdNotice();
    const SyntheticSet s = intervals(12, 3);
    std::string all;
    // Output of both rounds is joined, so a repeat by the second tree, or by a child node within
    // one tree, would show up in the comparison.
    for (int round = 0; round < 2; round++) {
        ConsoleCapture capture;
        drwnDecisionTree tree(1, 3);
        tree.setProperty("maxDepth", 3);
        tree.train(s.x, s.y);
        capture.finish();
        all += capture.err();
    }
    EXPECT_EQ(all, "-W- only trying 5 threshold values\n");

    // Not given while warnings are filtered out, so the first admitted training gives it.
    drwnDecisionTreeConfig::resetThresholdNotice();
    drwnLogger::setLogLevel(DRWN_LL_ERROR);
    // This training meets the condition but its notice is filtered. It must leave the flag unset,
    // or the next training would stay silent.
    drwnDecisionTree(1, 3).train(s.x, s.y);
    drwnLogger::setLogLevel(DRWN_LL_WARNING);
    ConsoleCapture capture;
    drwnDecisionTree(1, 3).train(s.x, s.y);
    capture.finish();
    EXPECT_EQ(capture.err(), "-W- only trying 5 threshold values\n");
    // Fewer samples than thresholds: no notice.
    drwnDecisionTreeConfig::resetThresholdNotice();
    // Twelve samples against a limit of 12 is the boundary case, where the notice must not appear.
    drwnDecisionTreeConfig::setMaxThresholds(12);
    ConsoleCapture none;
    drwnDecisionTree(1, 3).train(s.x, s.y);
    none.finish();
    EXPECT_EQ(none.err(), "");
}

// Trees on one-dimensional interval data classify their samples perfectly and, written
// and read back, predict the same away from the thresholds.
TEST_F(drwnDecisionTreeTest, IntervalsFitAndRoundTrip)
{
    // Both encodings go through the same checks, because the text form may lose digits of
    // thresholds and scores.
    for (const drwnXMLEncoder encoder : {drwnXMLEncoder::BASE64, drwnXMLEncoder::TEXT}) {
        drwnXMLUtils::setDefaultEncoder(encoder);
        for (const drwnSplitCriterion split : {DRWN_SPLIT_ENTROPY, DRWN_SPLIT_MISCLASS, DRWN_SPLIT_GINI}) {
            drwnDecisionTreeConfig::setSplit(split);
            const SyntheticSet s = intervals(300, 5);
            drwnDecisionTree tree(1, 3);
            // Three intervals need two thresholds and so at least depth 2; a budget of 3 leaves
            // room for a first split elsewhere.
            tree.setProperty("maxDepth", 3);
            tree.train(s.x, s.y);
            EXPECT_EQ(accuracyOf(tree, s), 1.0) << split;
            EXPECT_LE(tree.depth(), 3);

            const std::string file = path("tree.xml");
            ASSERT_TRUE(tree.writeFile(file.c_str()));
            // Starts without the right feature and class counts, so the values checked below must
            // come from the file.
            drwnDecisionTree back;
            ASSERT_TRUE(back.readFile(file.c_str())) << getBytes(file);
            EXPECT_TRUE(back.valid());
            EXPECT_EQ(back.numFeatures(), 1);
            EXPECT_EQ(back.numClasses(), 3);
            EXPECT_EQ(back.numNodes(), tree.numNodes());
            EXPECT_EQ(back.maxDepth(), 3);
            for (double v = -1.0; v < 11.0; v += 0.01) {
                // The learned thresholds lie between samples near 3 and 6. Close to them a small
                // rounding in the stored value could send a point to the other side, so these
                // bands are left out.
                if (std::fabs(v - 3.0) < 0.05 || std::fabs(v - 6.0) < 0.05) continue;
                EXPECT_EQ(back.classify({v}), tree.classify({v})) << v;
                std::vector<double> a, b;
                tree.classScores({v}, a);
                back.classScores({v}, b);
                ASSERT_EQ(a.size(), b.size());
                // The tolerance is relative, with a small absolute floor for scores very close to
                // 0, which the share of a pure leaf's class produces.
                for (size_t k = 0; k < a.size(); k++) EXPECT_NEAR(a[k], b[k], 1e-5 * std::fabs(a[k]) + 1e-12);
            }
            // A leaf's depth budget of 0 reads back as 1, the property's lower bound.
            const drwnDecisionTree* leaf = &back;
            while (leaf->left() != nullptr) leaf = leaf->left();
            EXPECT_GE(leaf->maxDepth(), 1);

            // A copy and a clone predict the same and own their nodes.
            std::unique_ptr<drwnDecisionTree> clone(tree.clone());
            const drwnDecisionTree copy(tree);
            // Resets the original before the copies are used. If they shared child nodes with it,
            // the two accuracy checks below would fail.
            tree.initialize(1, 3);
            EXPECT_EQ(accuracyOf(*clone, s), 1.0);
            EXPECT_EQ(accuracyOf(copy, s), 1.0);
        }
    }
}

// A two-dimensional XOR: one test cannot fit it, a deeper tree can.
TEST_F(drwnDecisionTreeTest, XorNeedsDepth)
{
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    SyntheticSet s;
    // Points within 0.05 of either axis are drawn again, so exactly 400 are kept and the classes
    // have a clear gap between them.
    while (s.x.size() < 400) {
        const double a = u(rng), b = u(rng);
        if (std::fabs(a) < 0.05 || std::fabs(b) < 0.05) continue;
        s.x.push_back({a, b});
        s.y.push_back((a > 0) != (b > 0) ? 1 : 0);
    }
    drwnDecisionTree stump(2, 2);
    stump.train(s.x, s.y);
    // A single threshold on either axis leaves both classes on each side in nearly equal numbers,
    // so accuracy stays near one half; 0.75 leaves room for chance.
    EXPECT_LT(accuracyOf(stump, s), 0.75);
    drwnDecisionTree deep(2, 2);
    // Two levels could describe XOR, but a greedy learner sees almost no gain at 0 for its first
    // test and may split elsewhere. The larger budget lets later levels make up for that.
    deep.setProperty("maxDepth", 8);
    deep.train(s.x, s.y);
    EXPECT_EQ(accuracyOf(deep, s), 1.0);
}

TEST_F(drwnDecisionTreeTest, FactoryCreatesAndReadsTreesByName)
{
    drwnFactory<drwnClassifier>& factory = drwnFactory<drwnClassifier>::instance();
    // Creation by name gives an untrained object, so it is not yet valid.
    std::unique_ptr<drwnClassifier> c = factory.create("drwnDecisionTree");
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->type(), "drwnDecisionTree");
    EXPECT_FALSE(c->valid());

    const SyntheticSet s = intervals(50, 9);
    drwnDecisionTree tree(1, 3);
    tree.setProperty("maxDepth", 2);
    tree.train(s.x, s.y);
    const drwnXMLElement root = drwnXMLElement::parseString(xmlOf(tree), "drwnDecisionTree");
    std::unique_ptr<drwnClassifier> read = factory.createFromXML(root);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->type(), "drwnDecisionTree");
    // A reloaded tree can differ from its source, as a leaf's depth budget of 0 reads back as 1.
    // The reference is therefore a tree loaded directly from the same element.
    drwnDecisionTree direct;
    ASSERT_TRUE(direct.load(root));
    EXPECT_EQ(xmlOf(*read), xmlOf(direct));
    for (const auto& x : s.x) EXPECT_EQ(read->classify(x), tree.classify(x));

    // An element of an unregistered name, or one the class refuses, gives no object.
    ConsoleCapture capture;
    // Both failures are logged and yield a null pointer; neither throws. The second element has a
    // registered name but no nClasses, so the class itself turns it down.
    EXPECT_EQ(factory.createFromXML(drwnXMLElement::parseString("<drwnNoSuchTree/>", "drwnNoSuchTree")), nullptr);
    EXPECT_EQ(factory.createFromXML(drwnXMLElement::parseString("<drwnDecisionTree nFeatures=\"1\"/>",
                                                                "drwnDecisionTree")),
              nullptr);
    capture.finish();
    EXPECT_NE(capture.err().find("class \"drwnNoSuchTree\" does not exist in drwnFactory"), std::string::npos);
    EXPECT_NE(capture.err().find("xml.getAttribute(\"nClasses\") != NULL"), std::string::npos);
}

// Altered or cut files are refused and leave the tree as it was.
TEST_F(drwnDecisionTreeTest, RefusedFilesChangeNothing)
{
    // The edits below search for encoder="text" and put words among the scores, which needs the
    // scores stored as text.
    drwnXMLUtils::setDefaultEncoder(drwnXMLEncoder::TEXT);
    const SyntheticSet s = intervals(60, 4);
    drwnDecisionTree trained(1, 3);
    trained.setProperty("maxDepth", 2);
    trained.train(s.x, s.y);
    // The edits need an internal root with leaves beneath it, so the test stops if training
    // produced a shallower tree.
    ASSERT_EQ(trained.depth(), 2);
    const std::string good = xmlOf(trained);

    // Edits the first match, which for an attribute found in every node is the root's, as its
    // start tag comes first. A pattern that is not found fails the test, so a row cannot pass
    // along unaltered text unnoticed.
    auto replaceFirst = [](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    const std::string rootSplit = "splitIndx=\"0\"";
    const std::string leafElement = "<drwnDecisionTree nFeatures=\"1\" nClasses=\"3\" splitIndx=\"-1\"";
    const size_t leafAt = good.find(leafElement);
    ASSERT_NE(leafAt, std::string::npos) << good;
    // A leaf holds no nested tree, so the first closing tag after its start is its own.
    const size_t leafEnd = good.find("</drwnDecisionTree>", leafAt) + std::string("</drwnDecisionTree>").size();
    const std::string leafText = good.substr(leafAt, leafEnd - leafAt);

    // With one feature the legal split indices are -1 for a leaf and 0 for a test, so 1 and -2 lie
    // just outside. Removing, doubling or nesting the text of the first leaf gives child counts of
    // one, three and a leaf with a child. Changing a child's nClasses to 4 leaves it with 3
    // scores.
    const struct
    {
        const char* label;
        std::string text;
        const char* message;
    } cases[] = {
        {"split index past the features", replaceFirst(good, rootSplit, "splitIndx=\"1\""), "splitIndx \"1\""},
        {"split index below -1", replaceFirst(good, rootSplit, "splitIndx=\"-2\""), "splitIndx \"-2\""},
        {"split index not a number", replaceFirst(good, rootSplit, "splitIndx=\"0x\""), "splitIndx \"0x\""},
        {"split index missing", replaceFirst(good, rootSplit, ""), "xml.getAttribute(\"splitIndx\") != NULL"},
        {"split value not a number", replaceFirst(good, "splitValue=\"", "splitValue=\"nan"), "splitValue \"nan"},
        {"split value missing", replaceFirst(good, "splitValue=", "splitValu="), "splitValue\") != NULL"},
        {"leaf scores of two classes", replaceFirst(good, "rows=\"3\"", "rows=\"2\""), "for 3 classes"},
        {"non-finite leaf score", replaceFirst(good, "encoder=\"text\">", "encoder=\"text\">inf "),
         "non-finite leaf score"},
        {"counts of a child differ", replaceFirst(good, leafElement, "<drwnDecisionTree nFeatures=\"1\" nClasses=\"4\" splitIndx=\"-1\""),
         "leaf scores for 4 classes"},
        {"leaf with a child", replaceFirst(good, leafText, replaceFirst(leafText, "</drwnDecisionTree>", leafText + "</drwnDecisionTree>")),
         "xml.nChildNode(\"drwnDecisionTree\") == 0"},
        {"internal node with one child", replaceFirst(good, leafText, ""), "xml.nChildNode(\"drwnDecisionTree\") == 2"},
        {"internal node with three children", replaceFirst(good, leafText, leafText + leafText),
         "xml.nChildNode(\"drwnDecisionTree\") == 2"},
        {"nClasses missing", replaceFirst(good, "nClasses=\"3\"", ""), "xml.getAttribute(\"nClasses\") != NULL"},
        {"cut short", good.substr(0, good.size() / 2), "failed to read drwnDecisionTree"},
    };
    for (const auto& c : cases) {
        // Each row starts from a fresh copy of the trained tree, so a change made by one refused
        // file could not hide in the next row.
        drwnDecisionTree tree(trained);
        const std::string file = fileWith("bad.xml", c.text);
        drwnLogger::setLogLevel(DRWN_LL_ERROR);
        ConsoleCapture capture;
        EXPECT_FALSE(tree.readFile(file.c_str())) << c.label;
        capture.finish();
        EXPECT_NE(capture.err().find(c.message), std::string::npos) << c.label << ": " << capture.err();
        // Comparing the whole XML text covers every stored part of the tree, children included.
        EXPECT_EQ(xmlOf(tree), good) << c.label;
    }
}

TEST_F(drwnDecisionTreeTest, TooDeepFilesAreRefused)
{
    // A chain of internal nodes one level deeper than a tree may be read.
    std::string text;
    const int levels = drwnDecisionTree::kMaxReadDepth + 2;
    // A complete one-class leaf, used as the first child of every internal node so that the child
    // count is right and depth alone is at fault.
    const std::string leaf =
        "<drwnDecisionTree nFeatures=\"1\" nClasses=\"1\" splitIndx=\"-1\" splitValue=\"0\" rows=\"1\" "
        "encoder=\"text\">0</drwnDecisionTree>";
    // Each round opens a node, adds its leaf and stays open, so the next round becomes its second
    // child. The innermost node gets its second leaf after the loop, and then the same number of
    // closing tags follows.
    for (int i = 0; i < levels; i++) {
        text += "<drwnDecisionTree nFeatures=\"1\" nClasses=\"1\" splitIndx=\"0\" splitValue=\"0\" rows=\"1\" "
                "encoder=\"text\">0" + leaf;
    }
    text += leaf;
    for (int i = 0; i < levels; i++) text += "</drwnDecisionTree>";
    drwnDecisionTree tree(1, 1);
    ConsoleCapture capture;
    EXPECT_FALSE(tree.readFile(fileWith("deep.xml", text).c_str()));
    capture.finish();
    // On failure just the first 300 characters are printed, as the log may be long for a file
    // nested this deeply.
    EXPECT_NE(capture.err().find("decision tree deeper than"), std::string::npos) << capture.err().substr(0, 300);
    // The tree was a single leaf before the read and must still be one.
    EXPECT_EQ(tree.numNodes(), 1);
}
