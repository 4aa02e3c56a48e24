/*
 * Tests a forest of decision trees that vote on a class: its options, the random choice of
 * samples, the voting, training with missing labels, accuracy beside OpenCV's random trees, and
 * reading from XML. Checkerboard data sets feed train(), and classScores() and classify() are then
 * checked on single samples. The options and the random generator are shared by the whole program,
 * so the fixture seeds the generator before a test and sets the options to fixed values after it.
 */
#include "MachineLearning/Base/drwnConfigurableModule.h"
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnStatsUtils.h"
#include "MachineLearning/Base/drwnXMLElement.h"
#include "MachineLearning/Learning/drwnDataset.h"
#include "MachineLearning/Learning/drwnDecisionTree.h"
#include "MachineLearning/Learning/drwnFactory.h"
#include "MachineLearning/Learning/drwnRandomForest.h"

#include "TreeLearnerTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/ml.hpp>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

class drwnRandomForestTest : public TreeLearnerTest
{
protected:
    void SetUp() override
    {
        TreeLearnerTest::SetUp();
        // Trees are trained on random draws, so a fixed seed gives each test the same forest
        // whichever tests ran before.
        seedRandomGenerator(1);
    }
    void TearDown() override
    {
        // A new forest copies its settings from these static values, so what the options test
        // leaves there would change forests built in later tests.
        drwnRandomForestConfig::setNumTrees(100);
        drwnRandomForestConfig::setMaxDepth(2);
        drwnRandomForestConfig::setMaxFeatures(10);
        TreeLearnerTest::TearDown();
    }
};

// Sets the tree count and depth by property name; maxFeatures stays at the configured value.
drwnRandomForest forest(int n, int k, int trees, int depth)
{
    drwnRandomForest f(n, k);
    f.setProperty("numTrees", trees);
    f.setProperty("maxDepth", depth);
    return f;
}

void collectThresholds(const drwnDecisionTree& t, std::vector<std::vector<double>>& out)
{
    // A negative index marks a leaf. The check must come before the conversion to size_t, which
    // would turn -1 into a huge index, and it also ends the recursion.
    if (t.splitIndex() < 0) return;
    // The caller must size out with one entry per feature, as nothing grows it here.
    out[size_t(t.splitIndex())].push_back(t.splitValue());
    collectThresholds(*t.left(), out);
    collectThresholds(*t.right(), out);
}

} // namespace

TEST_F(drwnRandomForestTest, ModuleOptionsAndUsage)
{
    drwnConfigurationManager& manager = drwnConfigurationManager::get();
    // Values below 1 are raised to 1, and "abc" ends there too. The order matters: the last value
    // of each option, 7, 5 and 3, stays set for the usage text and the new forest below.
    const struct
    {
        const char* option;
        const char* value;
        int expected;
    } cases[] = {{"numTrees", "0", 1},   {"numTrees", "7", 7},      {"maxDepth", "abc", 1},
                 {"maxDepth", "5", 5},   {"maxFeatures", "-1", 1},  {"maxFeatures", "3", 3}};
    for (const auto& c : cases) {
        manager.setConfiguration("drwnRandomForest", c.option, c.value);
        // A std::string makes the comparisons below compare characters; two const char pointers
        // would compare addresses.
        const std::string option = c.option;
        const int got = option == "numTrees"   ? drwnRandomForestConfig::numTrees()
                        : option == "maxDepth" ? drwnRandomForestConfig::maxDepth()
                                               : drwnRandomForestConfig::maxFeatures();
        EXPECT_EQ(got, c.expected) << c.option << " " << c.value;
    }
    std::ostringstream usage;
    manager.showModuleUsage(usage, "drwnRandomForest");
    // The numbers shown as defaults are the current settings, not fixed ones.
    EXPECT_EQ(usage.str(), "--- --------------------------------- ---\n  * drwnRandomForest\n"
                           "      numTrees      :: maximum number of trees in the forest (default: 7)\n"
                           "      maxDepth      :: maximum depth of each decision tree (default: 5)\n"
                           "      maxFeatures   :: number of features for each tree (default: 3)\n"
                           "--- --------------------------------- ---\n");
    // Takes its settings at construction, so it sees the values left by the loop.
    const drwnRandomForest f;
    EXPECT_EQ(f.numTrees(), 7);
    EXPECT_EQ(f.maxDepth(), 5);
    EXPECT_EQ(f.maxFeatures(), 3);
    ConsoleCapture capture;
    EXPECT_THROW(manager.setConfiguration("drwnRandomForest", "trees", "2"), drwnFatalError);
    capture.finish();
    EXPECT_NE(capture.err().find("unrecognized configuration option trees for drwnRandomForest"), std::string::npos);
}

// Up to 32,768 samples a draw is the generator's value mod N; beyond, every sample can
// be drawn.
TEST_F(drwnRandomForestTest, BootstrapDrawsCoverEverySample)
{
    for (const int n : {1, 7, 1000, 32768}) {
        // Seeding twice with the same number replays the same sequence, so each draw can be
        // compared with the raw generator value it came from.
        seedRandomGenerator(5);
        std::vector<int> drawn;
        for (int i = 0; i < 50; i++) drawn.push_back(drwnRandomForest::drawSample(n));
        seedRandomGenerator(5);
        // The match over 50 draws also shows that one draw uses up exactly one generator value at
        // these sizes.
        for (int i = 0; i < 50; i++) EXPECT_EQ(drawn[size_t(i)], drwnRandom() % n) << n;
    }
    const int n = 100000;
    int largest = 0;
    for (int i = 0; i < 20000; i++) {
        const int s = drwnRandomForest::drawSample(n);
        ASSERT_GE(s, 0);
        ASSERT_LT(s, n);
        largest = std::max(largest, s);
    }
    // If the draws are spread evenly, the chance that 20000 of them all stay at or below 90000 is
    // about 0.9 to the power 20000, practically zero, so the check does not hang on a lucky seed.
    EXPECT_GT(largest, 90000);
}

TEST_F(drwnRandomForestTest, VotesSumToTheTreeCountAndTiesGiveTheLowerClass)
{
    const SyntheticSet s = checkerboard(200, 2, 2, 3);
    drwnRandomForest f = forest(2, 2, 25, 2);
    f.train(s.x, s.y);
    EXPECT_EQ(f.numTrained(), 25);
    // Each tree has one vote of weight 1.0. Sums of small whole numbers are exact in a double, so
    // this test can compare without a tolerance.
    EXPECT_EQ(f.weights(), std::vector<double>(25, 1.0));
    for (const auto& x : s.x) {
        std::vector<double> scores;
        f.classScores(x, scores);
        ASSERT_EQ(scores.size(), 2u);
        EXPECT_EQ(scores[0] + scores[1], 25.0);
    }
    // Training again appends further trees.
    f.train(s.x, s.y);
    EXPECT_EQ(f.numTrained(), 50);

    // Two trees that are a single leaf each (split index -1). The largest leaf value decides the
    // vote: -0.1 stands third in the first tree, a vote for class 2, and second in the other, a
    // vote for class 1. The scores are 0, 1, 1, and the tie goes to class 1.
    const std::string text =
        "<drwnRandomForest nFeatures=\"1\" nClasses=\"3\">"
        "<drwnDecisionTree weight=\"1\" nFeatures=\"1\" nClasses=\"3\" splitIndx=\"-1\" splitValue=\"0\" rows=\"3\" "
        "encoder=\"text\">-2 -3 -0.1</drwnDecisionTree>"
        "<drwnDecisionTree weight=\"1\" nFeatures=\"1\" nClasses=\"3\" splitIndx=\"-1\" splitValue=\"0\" rows=\"3\" "
        "encoder=\"text\">-2 -0.1 -3</drwnDecisionTree>"
        "</drwnRandomForest>";
    // Built without sizes; the feature and class counts come from the XML.
    drwnRandomForest tie;
    ASSERT_TRUE(tie.load(drwnXMLElement::parseString(text, "drwnRandomForest")));
    std::vector<double> scores;
    tie.classScores({0.0}, scores);
    EXPECT_EQ(scores, (std::vector<double>{0.0, 1.0, 1.0}));
    EXPECT_EQ(tie.classify({0.0}), 1);
}

TEST_F(drwnRandomForestTest, UnlabelledSamplesAreNeverDrawn)
{
    // The warning is compared as a whole further down, so the level must let warnings through and
    // keep lesser messages out.
    drwnLogger::setLogLevel(DRWN_LL_WARNING);
    // Most samples have no class; a drawn one would fail the tree's target check.
    SyntheticSet s = checkerboard(400, 2, 2, 8);
    // Keeps the label of every tenth sample, 40 of the 400.
    for (size_t i = 0; i < s.y.size(); i++) {
        if (i % 10 != 0) s.y[i] = -1;
    }
    drwnRandomForest f = forest(2, 2, 20, 3);
    ConsoleCapture capture;
    const double accuracy = f.train(s.x, s.y);
    capture.finish();
    EXPECT_EQ(f.numTrained(), 20);
    // Unlabelled samples can't be counted as misses: 360 of 400 would hold the accuracy to at most
    // 0.1.
    EXPECT_GE(accuracy, 0.7);

    // Without any labelled sample no tree is trained.
    for (int& y : s.y) y = -1;
    drwnRandomForest none = forest(2, 2, 5, 2);
    ConsoleCapture warn;
    // With no labelled sample there is none to get wrong, so the accuracy is 1.0 although nothing
    // was learned.
    EXPECT_EQ(none.train(s.x, s.y), 1.0);
    warn.finish();
    EXPECT_EQ(warn.err(), "-W- no labelled sample to train a random forest on: no tree trained\n");
    EXPECT_EQ(none.numTrained(), 0);
    EXPECT_TRUE(none.valid());
    // A forest without trees still answers: no class has a vote, and the tie goes to class 0.
    EXPECT_EQ(none.classify(s.x[0]), 0);
}

// Four classes on a checkerboard one tree of the same depth cannot fit: the forest's
// held-out accuracy is within 5 points of OpenCV's random trees with the same depth and
// tree count, all features tried at every node.
TEST_F(drwnRandomForestTest, CheckerboardAgainstOpenCvRTrees)
{
    const int depth = 4, trees = 50;
    // The two sets differ only in the last argument, and no model is trained on the second.
    const SyntheticSet train = checkerboard(2000, 4, 4, 31);
    const SyntheticSet test = checkerboard(2000, 4, 4, 32);

    drwnDecisionTree single(2, 4);
    single.setProperty("maxDepth", depth - 2);
    single.train(train.x, train.y);
    // Recorded for comparison only; no check depends on it.
    const double singleAccuracy = accuracyOf(single, test);

    drwnRandomForest ours = forest(2, 4, trees, depth);
    ours.train(train.x, train.y);
    const double ourAccuracy = accuracyOf(ours, test);

    // OpenCV takes the samples as 32-bit floats, one per row. Integer responses make it train a
    // classifier instead of a regression.
    cv::Mat samples(int(train.x.size()), 2, CV_32F), responses(int(train.x.size()), 1, CV_32S);
    for (int i = 0; i < samples.rows; i++) {
        samples.at<float>(i, 0) = float(train.x[size_t(i)][0]);
        samples.at<float>(i, 1) = float(train.x[size_t(i)][1]);
        responses.at<int>(i) = train.y[size_t(i)];
    }
    cv::Ptr<cv::ml::RTrees> rtrees = cv::ml::RTrees::create();
    rtrees->setMaxDepth(depth);
    // Two is the full number of features here, so each split may use either one.
    rtrees->setActiveVarCount(2);
    rtrees->setMinSampleCount(2);
    rtrees->setUseSurrogates(false);
    rtrees->setCVFolds(0);
    // With MAX_ITER alone the tree count ends the training, and the 0.0 accuracy bound plays no
    // part.
    rtrees->setTermCriteria(cv::TermCriteria(cv::TermCriteria::MAX_ITER, trees, 0.0));
    ASSERT_TRUE(rtrees->train(cv::ml::TrainData::create(samples, cv::ml::ROW_SAMPLE, responses)));
    int right = 0;
    for (size_t i = 0; i < test.x.size(); i++) {
        const cv::Mat x = (cv::Mat_<float>(1, 2) << float(test.x[i][0]), float(test.x[i][1]));
        // predict() returns the class as a float; small whole numbers are exact there, so the cast
        // is exact too.
        right += int(rtrees->predict(x)) == test.y[i] ? 1 : 0;
    }
    const double cvAccuracy = double(right) / double(test.x.size());
    RecordProperty("ours", std::to_string(ourAccuracy));
    RecordProperty("opencv", std::to_string(cvAccuracy));
    RecordProperty("single", std::to_string(singleAccuracy));
    EXPECT_GE(ourAccuracy, cvAccuracy - 0.05) << "ours " << ourAccuracy << ", OpenCV " << cvAccuracy;
    // A fixed floor as well, because the check relative to OpenCV would also pass if both did
    // badly.
    EXPECT_GT(ourAccuracy, 0.8);

    // Written and read back, directly and by name: the same classes and vote counts.
    std::vector<std::vector<double>> thresholds(2);
    // The thresholds of all trees, gathered by feature, show which samples lie so close to a split
    // that rounding in the written file could send them the other way.
    for (int t = 0; t < ours.numTrained(); t++) collectThresholds(ours.tree(t), thresholds);
    const std::string file = path("forest.xml");
    ASSERT_TRUE(ours.writeFile(file.c_str()));
    drwnRandomForest back;
    ASSERT_TRUE(back.readFile(file.c_str()));
    EXPECT_EQ(back.numTrained(), trees);
    const drwnXMLElement root = drwnXMLElement::parseFile(file.c_str(), "drwnRandomForest");
    std::unique_ptr<drwnClassifier> byName = drwnFactory<drwnClassifier>::instance().createFromXML(root);
    // Must stop the test here, since the pointer is used in the loop.
    ASSERT_NE(byName, nullptr);
    int compared = 0;
    for (const auto& x : test.x) {
        bool near = false;
        for (size_t f = 0; f < 2; f++) {
            // A sample is left out when either coordinate is within 0.0001 of any threshold of
            // that feature: with a split at 0.5, the value 0.50005 is skipped and 0.501 is
            // compared.
            for (double t : thresholds[f]) near = near || std::fabs(x[f] - t) < 1e-4;
        }
        if (near) continue;
        compared++;
        std::vector<double> a, b, c;
        ours.classScores(x, a);
        back.classScores(x, b);
        byName->classScores(x, c);
        EXPECT_EQ(a, b);
        EXPECT_EQ(a, c);
        EXPECT_EQ(back.classify(x), ours.classify(x));
    }
    // Guards against a loop that skips nearly everything and so proves nothing: over 1500 of the
    // 2000 samples must have been compared.
    EXPECT_GT(compared, 1500);
}

TEST_F(drwnRandomForestTest, RefusedFilesChangeNothing)
{
    drwnXMLUtils::setDefaultEncoder(drwnXMLEncoder::TEXT);
    const SyntheticSet s = checkerboard(100, 2, 2, 4);
    drwnRandomForest trained = forest(2, 2, 3, 2);
    trained.train(s.x, s.y);
    // The reference text: it is the source for most of the damaged files and also what the forest
    // must still produce after each refusal.
    const std::string good = xmlOf(trained);
    auto replaceFirst = [](std::string text, const std::string& from, const std::string& to) {
        // A pattern that is not found fails the test, since the case would otherwise run on an
        // undamaged file. The second check is still needed, as EXPECT does not stop and replace()
        // throws on npos.
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    // Only the first match is changed. A bare nFeatures pattern hits the forest's own element,
    // while one that begins with the weight hits the first tree, so the two count cases damage
    // different levels. The case with no trees leaves the class limit to be caught on the forest
    // itself.
    const struct
    {
        const char* label;
        std::string text;
        const char* message;
    } cases[] = {
        {"member without weight", replaceFirst(good, "weight=\"1\" ", ""), "forest tree 0 without weight"},
        {"weight not a number", replaceFirst(good, "weight=\"1\"", "weight=\"abc\""), "weight \"abc\""},
        {"member of other features", replaceFirst(good, "weight=\"1\" nFeatures=\"2\"", "weight=\"1\" nFeatures=\"3\""),
         "under a node of 3"},
        {"count not a number", replaceFirst(good, "nFeatures=\"2\"", "nFeatures=\"two\""), "invalid nFeatures"},
        {"class count beyond the limit, no trees", "<drwnRandomForest nFeatures=\"2\" nClasses=\"2000000000\"/>",
         "2000000000 classes"},
        {"cut short", good.substr(0, good.size() / 3), "failed to read drwnRandomForest"},
    };
    for (const auto& c : cases) {
        // Starts from a copy with trained trees, so a read that cleared or replaced anything
        // before it failed would show in the comparison below.
        drwnRandomForest f(trained);
        ConsoleCapture capture;
        EXPECT_FALSE(f.readFile(fileWith("bad.xml", c.text).c_str())) << c.label;
        capture.finish();
        EXPECT_NE(capture.err().find(c.message), std::string::npos) << c.label << ": " << capture.err();
        EXPECT_EQ(xmlOf(f), good) << c.label;
    }
}
