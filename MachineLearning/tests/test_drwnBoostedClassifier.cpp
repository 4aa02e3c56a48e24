/*
 * Checks the boosted tree classifier from its settings to its files. Training is followed round by
 * round with weights computed beside it, its early ends are matched to their warnings, and its
 * accuracy on a checkerboard is compared with one tree and with OpenCV's boosting. Saved
 * classifiers are read back directly and through the factory, and altered files must be refused
 * without changing the object. The module settings are shared by the whole process and copied into
 * a classifier at construction, so the fixture puts them back after each test.
 */
#include "MachineLearning/Base/drwnConfigurableModule.h"
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnXMLElement.h"
#include "MachineLearning/Learning/drwnBoostedClassifier.h"
#include "MachineLearning/Learning/drwnDataset.h"
#include "MachineLearning/Learning/drwnDecisionTree.h"
#include "MachineLearning/Learning/drwnFactory.h"

#include "TreeLearnerTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/ml.hpp>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

class drwnBoostedClassifierTest : public TreeLearnerTest
{
protected:
    void TearDown() override
    {
        // Without these calls, values set by ModuleOptionsAreClamped, such as 25 rounds, would
        // reach classifiers built in later tests.
        drwnBoostedClassifierConfig::setMethod(DRWN_BOOST_DISCRETE);
        drwnBoostedClassifierConfig::setNumRounds(100);
        drwnBoostedClassifierConfig::setMaxDepth(2);
        drwnBoostedClassifierConfig::setShrinkage(0.95);
        TreeLearnerTest::TearDown();
    }
};

// One feature, two classes that no single threshold separates.
SyntheticSet noisyLine()
{
    SyntheticSet s;
    // The labels change four times along the line. Even the best threshold, between samples 2 and
    // 3, leaves 3 of 12 wrong, so boosting cannot end with a perfect first round.
    const int labels[] = {0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0};
    for (int i = 0; i < 12; i++) {
        s.x.push_back({double(i)});
        s.y.push_back(labels[i]);
    }
    return s;
}

// Sets rounds, depth and method on the object itself and leaves the module settings alone. The
// shrinkage is not set, so it stays at the value copied from the settings.
drwnBoostedClassifier boosted(int n, int k, int rounds, int depth, drwnBoostingMethod method)
{
    drwnBoostedClassifier b(n, k);
    b.setProperty("numRounds", rounds);
    b.setProperty("maxDepth", depth);
    b.setMethod(method);
    return b;
}

// Thresholds of every tree, per feature.
void collectThresholds(const drwnDecisionTree& t, std::vector<std::vector<double>>& out)
{
    // A negative split index marks a leaf, which ends the recursion before left() and right() are
    // followed. out must already have one list per feature.
    if (t.splitIndex() < 0) return;
    out[size_t(t.splitIndex())].push_back(t.splitValue());
    collectThresholds(*t.left(), out);
    collectThresholds(*t.right(), out);
}

// True when no feature of x lies within tolerance of a threshold.
bool awayFromThresholds(const std::vector<double>& x, const std::vector<std::vector<double>>& thresholds,
                        double tolerance)
{
    // thresholds needs an entry for each feature of x; a feature without thresholds has an empty
    // list and cannot rule the point out.
    for (size_t f = 0; f < x.size(); f++) {
        for (double t : thresholds[f]) {
            if (std::fabs(x[f] - t) < tolerance) return false;
        }
    }
    return true;
}

} // namespace

TEST_F(drwnBoostedClassifierTest, ModuleOptionsAreClamped)
{
    drwnConfigurationManager& manager = drwnConfigurationManager::get();
    // This object is built before any option changes and must still have 100 rounds and shrinkage
    // 0.95 at the end.
    const drwnBoostedClassifier before;
    // Values out of range go to the nearest limit: 0 rounds become 1, depth -3 becomes 1,
    // shrinkage 2 becomes 1. The shrinkage nan ends at 1.0, and the text abc at 0.0. The order
    // matters, because the last value of each option (25, 3 and 0.5) is what the usage text and
    // the later object are compared with.
    const struct
    {
        const char* option;
        const char* value;
        double expected;
    } cases[] = {
        {"method", "gentle", DRWN_BOOST_GENTLE}, {"method", "Real", DRWN_BOOST_REAL},
        {"method", "DISCRETE", DRWN_BOOST_DISCRETE}, {"numRounds", "0", 1}, {"numRounds", "25", 25},
        {"maxDepth", "-3", 1},  {"maxDepth", "3", 3},     {"shrinkage", "2", 1.0},  {"shrinkage", "-1", 0.0},
        {"shrinkage", "nan", 1.0}, {"shrinkage", "abc", 0.0}, {"shrinkage", "0.5", 0.5},
    };
    for (const auto& c : cases) {
        manager.setConfiguration("drwnBoostedClassifier", c.option, c.value);
        const std::string option = c.option;
        // Picks the getter that belongs to the option. Everything is turned into double so that
        // one table can hold the method, the two counts and the shrinkage.
        const double got = option == "method"      ? double(drwnBoostedClassifierConfig::method())
                           : option == "numRounds" ? double(drwnBoostedClassifierConfig::numRounds())
                           : option == "maxDepth"  ? double(drwnBoostedClassifierConfig::maxDepth())
                                                   : drwnBoostedClassifierConfig::shrinkage();
        EXPECT_EQ(got, c.expected) << c.option << " " << c.value;
    }
    std::ostringstream usage;
    manager.showModuleUsage(usage, "drwnBoostedClassifier");
    // The figures given as defaults are the current settings, so they show 25, 3 and 0.5 from the
    // loop above.
    EXPECT_EQ(usage.str(), "--- --------------------------------- ---\n  * drwnBoostedClassifier\n"
                           "      method        :: boosting method (DISCRETE (default), GENTLE, or REAL)\n"
                           "      numRounds     :: maximum number of boosting rounds (default: 25)\n"
                           "      maxDepth      :: maximum depth of each decision tree (default: 3)\n"
                           "      skrinkage     :: boosting shrinkage (default: 0.5)\n"
                           "--- --------------------------------- ---\n");
    // Settings are copied at construction.
    const drwnBoostedClassifier after;
    EXPECT_EQ(before.numRounds(), 100);
    EXPECT_EQ(before.shrinkage(), 0.95);
    EXPECT_EQ(after.numRounds(), 25);
    EXPECT_EQ(after.maxDepth(), 3);
    EXPECT_EQ(after.shrinkage(), 0.5);

    ConsoleCapture capture;
    EXPECT_THROW(manager.setConfiguration("drwnBoostedClassifier", "skrinkage", "0.5"), drwnFatalError);
    EXPECT_THROW(manager.setConfiguration("drwnBoostedClassifier", "method", "LOGIT"), drwnFatalError);
    // err() stays empty until finish() is called, so the searches must come after it.
    capture.finish();
    EXPECT_NE(capture.err().find("unrecognized configuration option skrinkage for drwnBoostedClassifier"),
              std::string::npos);
    EXPECT_NE(capture.err().find("unrecognized configuration value LOGIT for option method in drwnBoostedClassifier"),
              std::string::npos);

    // The properties clamp as well.
    drwnBoostedClassifier b;
    b.setProperty("numRounds", -4);
    b.setProperty("shrinkage", 3.0);
    EXPECT_EQ(b.numRounds(), 1);
    EXPECT_EQ(b.shrinkage(), 1.0);
}

// Each round's vote weight and the reweighting that feeds the next round, computed by
// hand beside the classifier: DISCRETE votes ln((1 - err) / err), GENTLE votes 1 and
// multiplies the misclassified samples' weights by e.
TEST_F(drwnBoostedClassifierTest, VoteWeightsAndReweightingByHand)
{
    const SyntheticSet s = noisyLine();
    for (const drwnBoostingMethod method : {DRWN_BOOST_DISCRETE, DRWN_BOOST_REAL, DRWN_BOOST_GENTLE}) {
        drwnBoostedClassifier b = boosted(1, 2, 3, 1, method);
        b.train(s.x, s.y);
        // All three rounds are needed before weakLearner(t) and weights()[t] are read below.
        ASSERT_EQ(b.numWeakLearners(), 3) << method;
        std::vector<double> w(s.x.size(), 1.0);
        for (int t = 0; t < 3; t++) {
            // The weights are scaled to a sum of 1 at the start of each round, so err below is a
            // share of the total. In the first round each of the 12 samples has 1/12.
            double total = 0.0;
            for (double v : w) total += v;
            for (double& v : w) v /= total;
            // The round's tree is the tree trained alone on these weights.
            drwnDecisionTree alone(1, 2);
            // The fixture keeps the tree learner's depth setting at 1, the depth also given to
            // boosted, so the two trees are comparable.
            alone.train(s.x, s.y, w);
            const drwnDecisionTree& tree = b.weakLearner(t);
            EXPECT_EQ(tree.splitIndex(), alone.splitIndex()) << method << " round " << t;
            EXPECT_EQ(tree.splitValue(), alone.splitValue()) << method << " round " << t;
            double err = 0.0;
            for (size_t i = 0; i < s.x.size(); i++) err += tree.classify(s.x[i]) != s.y[i] ? w[i] : 0.0;
            // An error of 0 would divide by zero in the logarithm, and an error of 0.5 or more
            // would give a vote of 0 or less.
            ASSERT_GT(err, 0.0);
            ASSERT_LT(err, 0.5);
            // With err = 0.25 the vote is ln(0.75 / 0.25) = ln 3, about 1.0986. The shrinkage has
            // no part in the expected value.
            const double alpha = method == DRWN_BOOST_GENTLE ? 1.0 : std::log((1.0 - err) / err);
            EXPECT_NEAR(b.weights()[size_t(t)], alpha, 1e-12) << method << " round " << t;
            for (size_t i = 0; i < s.x.size(); i++) {
                // Only misclassified samples grow. With err = 0.25 and alpha = ln 3 their share
                // becomes 0.25 * 3 = 0.75, equal to that of the correct ones, so after scaling
                // each group holds half. Under GENTLE the factor is e whatever the error.
                if (tree.classify(s.x[i]) != s.y[i]) w[i] *= std::exp(alpha);
            }
        }
        // Scores are the summed votes per class.
        std::vector<double> scores;
        b.classScores(s.x[0], scores);
        ASSERT_EQ(scores.size(), 2u);
        double votes = 0.0;
        for (double v : b.weights()) votes += v;
        // Each tree gives its whole vote to a single class, so the two scores add up to the sum of
        // all vote weights.
        EXPECT_NEAR(scores[0] + scores[1], votes, 1e-12);
    }
}

TEST_F(drwnBoostedClassifierTest, EarlyEndsOfTraining)
{
    // The fixture sets the level to errors only, which would hide the warnings this test compares.
    drwnLogger::setLogLevel(DRWN_LL_WARNING);
    struct Case
    {
        const char* label;
        int classes;
        SyntheticSet data;
        std::vector<double> weights;
        int trees;
        const char* warning;
    };
    SyntheticSet separable;
    // Samples 0 to 4 are class 0 and 5 to 9 class 1, so a single threshold fits them and the first
    // tree makes no error.
    for (int i = 0; i < 10; i++) {
        separable.x.push_back({double(i)});
        separable.y.push_back(i < 5 ? 0 : 1);
    }
    SyntheticSet unlabelled = separable;
    // A negative class means unlabelled. With every sample unlabelled no weight is left, and the
    // same warning appears as for weights of 0.
    for (int& y : unlabelled.y) y = -1;
    const Case cases[] = {
        {"perfect first round", 2, separable, {}, 1, "-W- boosting found a perfect classifier in first round\n"},
        {"one class", 1, SyntheticSet{{{0.0}, {1.0}, {2.0}}, {0, 0, 0}}, {}, 0,
         "-W- boosting terminated at round 1 of 5\n"},
        {"weights sum to zero", 2, separable, std::vector<double>(10, 0.0), 0,
         "-W- boosting stopped at round 1 of 5: the sample weights sum to 0\n"},
        {"no labelled sample", 2, unlabelled, {}, 0,
         "-W- boosting stopped at round 1 of 5: the sample weights sum to 0\n"},
        {"no sample", 2, SyntheticSet{}, {}, 0, "-W- boosting stopped at round 1 of 5: the sample weights sum to 0\n"},
    };
    for (const Case& c : cases) {
        // Five rounds are asked for, which is where the "of 5" in the warnings comes from.
        drwnBoostedClassifier b = boosted(1, c.classes, 5, 1, DRWN_BOOST_DISCRETE);
        drwnDataset d;
        d.features = c.data.x;
        d.targets = c.data.y;
        d.weights = c.weights;
        // The capture covers the training alone, because the text is compared as a whole and any
        // other output would break the match.
        ConsoleCapture capture;
        const double accuracy = b.train(d);
        capture.finish();
        EXPECT_EQ(capture.err(), c.warning) << c.label;
        EXPECT_EQ(b.numWeakLearners(), c.trees) << c.label;
        // A classifier that ended with no tree at all still counts as valid and can be asked for a
        // class.
        EXPECT_TRUE(b.valid()) << c.label;
        if (c.trees == 1) {
            // An error of 0 has no finite ln((1 - err) / err), so the single perfect tree gets the
            // vote 1.
            EXPECT_EQ(b.weights(), std::vector<double>{1.0});
            EXPECT_EQ(accuracy, 1.0);
        }
        if (c.trees == 0) {
            // No votes: every score 0 and class 0.
            std::vector<double> scores;
            b.classScores({3.0}, scores);
            EXPECT_EQ(scores, std::vector<double>(size_t(c.classes), 0.0)) << c.label;
            EXPECT_EQ(b.classify({3.0}), 0) << c.label;
        }
    }
}

// Samples without a class change neither the trees, the votes nor the accuracy.
TEST_F(drwnBoostedClassifierTest, UnlabelledSamplesTakeNoPart)
{
    const SyntheticSet s = checkerboard(300, 2, 2, 5);
    SyntheticSet more = s;
    // The extra points come from a 3 x 3 board instead of the 2 x 2 one, so they would pull the
    // thresholds elsewhere if they took part.
    const SyntheticSet extra = checkerboard(100, 3, 2, 6);
    for (size_t i = 0; i < extra.x.size(); i++) {
        more.x.push_back(extra.x[i]);
        // Gives the classes -1, -2 and -3 in turn, so that every one of these values must be
        // treated as unlabelled, not just -1.
        more.y.push_back(-1 - int(i % 3));
    }
    drwnBoostedClassifier a = boosted(2, 2, 10, 2, DRWN_BOOST_DISCRETE);
    drwnBoostedClassifier b = boosted(2, 2, 10, 2, DRWN_BOOST_DISCRETE);
    const double accA = a.train(s.x, s.y);
    const double accB = b.train(more.x, more.y);
    EXPECT_EQ(accA, accB);
    // The text form holds the trees and their vote weights, so equal text covers the whole model
    // and not just its accuracy.
    EXPECT_EQ(xmlOf(a), xmlOf(b));
}

// On a checkerboard one tree of the same depth cannot fit, discrete boosting reaches the
// held-out accuracy of OpenCV's discrete AdaBoost with the same depth and round count.
TEST_F(drwnBoostedClassifierTest, CheckerboardAgainstOpenCvBoost)
{
    // A tree of depth 2 has at most four leaves, while the board has 16 cells, so a single tree
    // has to do badly here.
    const int depth = 2, rounds = 60;
    const SyntheticSet train = checkerboard(1500, 4, 2, 21);
    // Same board, other seed: the accuracies are measured on points that were not used for
    // training.
    const SyntheticSet test = checkerboard(1500, 4, 2, 22);

    drwnDecisionTree single(2, 2);
    single.setProperty("maxDepth", depth);
    single.train(train.x, train.y);
    const double singleAccuracy = accuracyOf(single, test);

    drwnBoostedClassifier ours = boosted(2, 2, rounds, depth, DRWN_BOOST_DISCRETE);
    ours.train(train.x, train.y);
    const double ourAccuracy = accuracyOf(ours, test);

    // OpenCV's trees take float samples, one per row, and the integer responses make it a
    // classification and not a regression.
    cv::Mat samples(int(train.x.size()), 2, CV_32F), responses(int(train.x.size()), 1, CV_32S);
    for (int i = 0; i < samples.rows; i++) {
        samples.at<float>(i, 0) = float(train.x[size_t(i)][0]);
        samples.at<float>(i, 1) = float(train.x[size_t(i)][1]);
        responses.at<int>(i) = train.y[size_t(i)];
    }
    cv::Ptr<cv::ml::Boost> boost = cv::ml::Boost::create();
    boost->setBoostType(cv::ml::Boost::DISCRETE);
    boost->setWeakCount(rounds);
    boost->setMaxDepth(depth);
    // A trim rate of 0 turns off the skipping of low-weight samples, so each round sees all of
    // them.
    boost->setWeightTrimRate(0.0);
    boost->setUseSurrogates(false);
    boost->setMinSampleCount(2);
    ASSERT_TRUE(boost->train(cv::ml::TrainData::create(samples, cv::ml::ROW_SAMPLE, responses)));
    int right = 0;
    for (size_t i = 0; i < test.x.size(); i++) {
        // predict gets the point as a one-row float matrix, the same layout and type as the
        // training samples.
        const cv::Mat x = (cv::Mat_<float>(1, 2) << float(test.x[i][0]), float(test.x[i][1]));
        right += int(boost->predict(x)) == test.y[i] ? 1 : 0;
    }
    const double cvAccuracy = double(right) / double(test.x.size());
    RecordProperty("ours", std::to_string(ourAccuracy));
    RecordProperty("opencv", std::to_string(cvAccuracy));
    // The limits leave room for chance: the single tree must stay below 0.7, boosting must gain at
    // least 0.15 over it, and it may fall at most 0.05 behind OpenCV.
    EXPECT_LT(singleAccuracy, 0.7) << "one tree of depth " << depth;
    EXPECT_GT(ourAccuracy, singleAccuracy + 0.15);
    EXPECT_GE(ourAccuracy, cvAccuracy - 0.05) << "ours " << ourAccuracy << ", OpenCV " << cvAccuracy;

    // Written and read back, directly and by name, the classes are the same and the
    // scores agree to the six significant digits of the file away from thresholds.
    std::vector<std::vector<double>> thresholds(2);
    // The thresholds of all rounds are needed, since a point near any one of them could change a
    // vote after reading back.
    for (int t = 0; t < ours.numWeakLearners(); t++) collectThresholds(ours.weakLearner(t), thresholds);
    const std::string file = path("boosted.xml");
    ASSERT_TRUE(ours.writeFile(file.c_str()));
    drwnBoostedClassifier back;
    ASSERT_TRUE(back.readFile(file.c_str()));
    const drwnXMLElement root = drwnXMLElement::parseFile(file.c_str(), "drwnBoostedClassifier");
    // The factory chooses the class to create from the element itself, so the caller needs only
    // the base type.
    std::unique_ptr<drwnClassifier> byName = drwnFactory<drwnClassifier>::instance().createFromXML(root);
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(back.numWeakLearners(), ours.numWeakLearners());
    int compared = 0;
    for (const auto& x : test.x) {
        // The thresholds lie between 0 and 1, where six significant digits are off by at most
        // 0.0000005. Points at least 0.0001 away therefore fall on the same side before and after
        // the file.
        if (!awayFromThresholds(x, thresholds, 1e-4)) continue;
        compared++;
        for (const drwnClassifier* c : {static_cast<const drwnClassifier*>(&back), static_cast<const drwnClassifier*>(byName.get())}) {
            EXPECT_EQ(c->classify(x), ours.classify(x));
            std::vector<double> a, b;
            ours.classScores(x, a);
            c->classScores(x, b);
            ASSERT_EQ(a.size(), b.size());
            // The tolerance grows with the score, because the file keeps significant digits and
            // not decimals: a score of 20 may differ by 0.00021.
            for (size_t k = 0; k < a.size(); k++) EXPECT_NEAR(a[k], b[k], 1e-5 * (1.0 + std::fabs(a[k])));
        }
    }
    // Makes sure the filter has not skipped so many of the 1500 points that the comparison says
    // little.
    EXPECT_GT(compared, 1000);
}

TEST_F(drwnBoostedClassifierTest, EqualVotesGiveTheLowerClass)
{
    const std::string leaf0 = "<property name=\"maxDepth\" value=\"1\"/>";
    // Each tree is a single leaf, marked by split index -1, and votes for the class with its
    // greatest value: -0.1 is at index 1 in the first and at index 2 in the second. With 0.5 each,
    // classes 1 and 2 tie and class 1 must win.
    const std::string text =
        "<drwnBoostedClassifier nFeatures=\"1\" nClasses=\"3\">"
        "<weakLearner weight=\"0.5\" nFeatures=\"1\" nClasses=\"3\" splitIndx=\"-1\" splitValue=\"0\" rows=\"3\" "
        "encoder=\"text\">-2 -0.1 -3</weakLearner>"
        "<weakLearner weight=\"0.5\" nFeatures=\"1\" nClasses=\"3\" splitIndx=\"-1\" splitValue=\"0\" rows=\"3\" "
        "encoder=\"text\">-2 -3 -0.1</weakLearner>"
        "</drwnBoostedClassifier>";
    drwnBoostedClassifier b;
    ASSERT_TRUE(b.load(drwnXMLElement::parseString(text, "drwnBoostedClassifier")));
    std::vector<double> scores;
    b.classScores({1.0}, scores);
    EXPECT_EQ(scores, (std::vector<double>{0.0, 0.5, 0.5}));
    EXPECT_EQ(b.classify({1.0}), 1);
    (void)leaf0;
}

// Altered or cut files are refused and leave the classifier as it was.
TEST_F(drwnBoostedClassifierTest, RefusedFilesChangeNothing)
{
    drwnXMLUtils::setDefaultEncoder(drwnXMLEncoder::TEXT);
    const SyntheticSet s = noisyLine();
    drwnBoostedClassifier trained = boosted(1, 2, 3, 1, DRWN_BOOST_DISCRETE);
    trained.train(s.x, s.y);
    // The cases below rely on a trained model with real trees; an early end would leave less text
    // to alter.
    ASSERT_EQ(trained.numWeakLearners(), 3);
    const std::string good = xmlOf(trained);
    // Takes the text by value, so good stays as it is for the next case. The check on the search
    // matters: if the pattern were missing, the unaltered text would be a readable file and the
    // case would test nothing.
    auto replaceFirst = [](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    const size_t weightAt = good.find("weight=\"");
    ASSERT_NE(weightAt, std::string::npos);
    // The 8 skips weight=" so that the search finds the closing quote, and the + 1 includes it.
    // For weight="1.5" the quote is at offset 11 and the length is 12.
    const std::string weightAttribute = good.substr(weightAt, good.find('"', weightAt + 8) + 1 - weightAt);
    // Each case names a piece of the expected error text, so a file refused for some other reason
    // does not pass. Since the first match is replaced, the change of nClasses to 100000 reaches
    // the root element, while the case with 3 classes needs the longer pattern to reach the first
    // tree.
    const struct
    {
        const char* label;
        std::string text;
        const char* message;
    } cases[] = {
        {"weak learner without weight", replaceFirst(good, weightAttribute, ""), "weakLearner 0 without weight"},
        {"weight not a number", replaceFirst(good, weightAttribute, "weight=\"nan\""), "weight \"nan\""},
        {"weight not finite", replaceFirst(good, weightAttribute, "weight=\"inf\""), "weight \"inf\""},
        {"weight with trailing text", replaceFirst(good, weightAttribute, "weight=\"1x\""), "weight \"1x\""},
        {"tree of other classes", replaceFirst(good, "<weakLearner " + weightAttribute + " nFeatures=\"1\" nClasses=\"2\"",
                                               "<weakLearner " + weightAttribute + " nFeatures=\"1\" nClasses=\"3\""),
         "for 3 classes"},
        {"tree split past the features", replaceFirst(good, "splitIndx=\"0\"", "splitIndx=\"1\""), "splitIndx \"1\""},
        {"shrinkage not a number", replaceFirst(good, "name=\"shrinkage\" value=\"0.95\"",
                                               "name=\"shrinkage\" value=\"nan\""),
         "shrinkage nan"},
        {"class count beyond the limit", replaceFirst(good, "nClasses=\"2\"", "nClasses=\"100000\""),
         "100000 classes"},
        {"cut short", good.substr(0, good.size() * 2 / 3), "failed to read drwnBoostedClassifier"},
    };
    for (const auto& c : cases) {
        // Starts from a copy of the trained model, because with an empty object a partly applied
        // file could not be told from an untouched model as clearly.
        drwnBoostedClassifier b(trained);
        ConsoleCapture capture;
        EXPECT_FALSE(b.readFile(fileWith("bad.xml", c.text).c_str())) << c.label;
        capture.finish();
        EXPECT_NE(capture.err().find(c.message), std::string::npos) << c.label << ": " << capture.err();
        // Compares the full text form, so a single replaced tree, vote weight or setting would
        // show.
        EXPECT_EQ(xmlOf(b), good) << c.label;
    }
}
