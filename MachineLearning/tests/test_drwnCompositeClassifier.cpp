/*
 * Checks the classifier that solves a multi-class problem with several two-class classifiers,
 * either one against all or pairwise. Training splits the labelled samples into two-class
 * problems, trains a base classifier from the factory on each, and turns their margins into class
 * scores through a feature whitener and calibration weights. RecordingBinary is used as the base
 * where the labels and weights of the problems matter; trees and boosting are used for accuracy
 * and for saving. The defaults, the factory and the recorded problems are shared by the process,
 * so the fixture sets them up before each test and restores the defaults afterwards.
 */
#include "MachineLearning/Base/drwnConfigurableModule.h"
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnXMLElement.h"
#include "MachineLearning/Learning/drwnBoostedClassifier.h"
#include "MachineLearning/Learning/drwnCompositeClassifier.h"
#include "MachineLearning/Learning/drwnDataset.h"
#include "MachineLearning/Learning/drwnFactory.h"
#include "MachineLearning/Learning/drwnFeatureWhitener.h"
#include "MachineLearning/Learning/drwnMultiClassLogistic.h"

#include "TreeLearnerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A two-class classifier that records the labels and weights of every training and
// scores a sample by its first feature.
class RecordingBinary : public drwnClassifier
{
public:
    struct Problem
    {
        std::vector<int> labels;
        std::vector<double> weights;
    };
    // The composite creates its base classifiers through the factory and keeps them, so the test
    // has no hold on the instances. A static list gathers their problems in training order.
    static std::vector<Problem>& problems()
    {
        static std::vector<Problem> p;
        return p;
    }
    const char* type() const override { return "RecordingBinary"; }
    using drwnClassifier::train;
    double train(const drwnDataset& d) override
    {
        problems().push_back({d.targets, d.weights});
        // Without this the base would count as untrained when the composite asks it for scores.
        _bValid = true;
        return 0.0;
    }
    using drwnClassifier::classScores;
    void classScores(const std::vector<double>& x, std::vector<double>& scores) const override
    {
        // Class 0 scores 0, so class 1 wins exactly when the first feature is positive.
        scores = {0.0, x.empty() ? 0.0 : x[0]};
    }
    RecordingBinary* clone() const override { return new RecordingBinary(*this); }
};

class drwnCompositeClassifierTest : public TreeLearnerTest
{
protected:
    void SetUp() override
    {
        TreeLearnerTest::SetUp();
        drwnFactory<drwnClassifier>& factory = drwnFactory<drwnClassifier>::instance();
        const auto names = factory.getRegisteredClasses();
        // The factory outlives each test, and a second registration of the same name would log an
        // error.
        if (std::find(names.begin(), names.end(), "RecordingBinary") == names.end()) {
            factory.registerClass("RecordingBinary", []() -> drwnClassifier* { return new RecordingBinary; });
        }
        // The list still holds the problems of the previous test, and the tests count and index it
        // from zero.
        RecordingBinary::problems().clear();
        // Ten rounds instead of the 100 restored in TearDown keep the boosted cases short.
        drwnBoostedClassifierConfig::setNumRounds(10);
    }
    void TearDown() override
    {
        // These settings are global and are picked up by each classifier constructed later, so
        // leaving them changed would alter other tests.
        drwnCompositeClassifierConfig::setBaseClassifier("drwnBoostedClassifier");
        drwnCompositeClassifierConfig::setMethod(0);
        drwnBoostedClassifierConfig::setNumRounds(100);
        TreeLearnerTest::TearDown();
    }
};

// Well separated clusters, one per class, around (3k, k mod 2) with a few points each.
SyntheticSet clusters(int classes, int perClass, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.3);
    SyntheticSet s;
    for (int i = 0; i < perClass; i++) {
        for (int k = 0; k < classes; k++) {
            // Four classes have centres (0, 0), (3, 4), (6, 0) and (9, 4). Neighbours are 5 apart
            // and the noise has a deviation of 0.3, so a sample hardly ever lands near another
            // cluster.
            s.x.push_back({3.0 * k + noise(rng), 4.0 * (k % 2) + noise(rng)});
            s.y.push_back(k);
        }
    }
    return s;
}

drwnCompositeClassifier composite(int n, int k, const char* base, int method)
{
    drwnCompositeClassifier c(n, k);
    c.setBaseClassifier(base);
    c.setMethod(method);
    // Initialized again after setMethod, because the number of margins depends on the method in
    // force when initialize runs.
    c.initialize(n, k);
    return c;
}

std::string replaceFirst(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    // A pattern that is not found fails the test; otherwise the case would go on with unaltered
    // XML and check nothing.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

} // namespace

TEST_F(drwnCompositeClassifierTest, DefaultsModuleAndCalibrationSizes)
{
    // A classifier copies the defaults when it is constructed. This one is made before they change
    // and must keep method 0, while the one made afterwards gets the new values.
    const drwnCompositeClassifier before;
    EXPECT_EQ(before.baseClassifier(), "drwnBoostedClassifier");
    EXPECT_EQ(before.method(), 0);

    drwnConfigurationManager& manager = drwnConfigurationManager::get();
    manager.setConfiguration("drwnCompositeClassifier", "method", "1");
    manager.setConfiguration("drwnCompositeClassifier", "baseClassifier", "drwnDecisionTree");
    std::ostringstream usage;
    manager.showModuleUsage(usage, "drwnCompositeClassifier");
    // The usage text shows the values now in force as the defaults, so it lists the two just set.
    EXPECT_EQ(usage.str(), "--- --------------------------------- ---\n  * drwnCompositeClassifier\n"
                           "      baseClassifier :: base binary classifier (default: drwnDecisionTree)\n"
                           "      method        :: 0 for one-against-all, 1 for pairwise (default: 1)\n"
                           "--- --------------------------------- ---\n");
    const drwnCompositeClassifier after;
    EXPECT_EQ(after.method(), 1);
    EXPECT_EQ(after.baseClassifier(), "drwnDecisionTree");
    EXPECT_EQ(before.method(), 0);
    ConsoleCapture capture;
    EXPECT_THROW(manager.setConfiguration("drwnCompositeClassifier", "base", "x"), drwnFatalError);
    capture.finish();
    EXPECT_NE(capture.err().find("unrecognized configuration option base for drwnCompositeClassifier"),
              std::string::npos);

    // The calibration is shaped by initialize: K margins one against all, K(K-1)/2 pairwise.
    const struct
    {
        // Pairwise, four classes give 4 * 3 / 2 = 6 margins, five give 10 and two give a single
        // one. Initializing only sizes the calibration; it trains no two-class classifiers and
        // leaves the object invalid.
        int method, k, margins;
    } cases[] = {{0, 4, 4}, {1, 4, 6}, {1, 2, 1}, {0, 2, 2}, {1, 5, 10}};
    for (const auto& c : cases) {
        drwnCompositeClassifier cc;
        cc.setMethod(c.method);
        cc.initialize(3, c.k);
        EXPECT_EQ(cc.calibrationWeights().numFeatures(), c.margins) << c.method << " " << c.k;
        EXPECT_EQ(cc.calibrationWeights().numClasses(), c.k);
        EXPECT_EQ(cc.numBinaryClassifiers(), 0);
        EXPECT_FALSE(cc.valid());
    }
}

// One against all with class counts (10, 30): each side's weights add up to 1; a sample
// without class is a negative of every problem, weighted like the other negatives.
TEST_F(drwnCompositeClassifierTest, OneAgainstAllWeights)
{
    SyntheticSet s;
    for (int i = 0; i < 40; i++) {
        s.x.push_back({double(i)});
        s.y.push_back(i < 10 ? 0 : 1);
    }
    // The 41st sample has no class. It is passed to both problems but is not counted in the 40
    // that set the weights.
    s.x.push_back({100.0});
    s.y.push_back(-1);
    drwnCompositeClassifier c = composite(1, 2, "RecordingBinary", 0);
    c.train(s.x, s.y);
    const auto& problems = RecordingBinary::problems();
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(c.numBinaryClassifiers(), 2);
    for (int p = 0; p < 2; p++) {
        // Problem 0 has 10 positives of weight 1/10 and 30 negatives of weight 1/30; problem 1
        // swaps the two counts. The unlabelled sample gets the negative weight as well, but the
        // sums below leave it out, since with it the negative side would exceed 1.
        const int positives = p == 0 ? 10 : 30, negatives = 40 - positives;
        double positiveSum = 0.0, negativeSum = 0.0;
        for (size_t j = 0; j < s.y.size(); j++) {
            const bool positive = s.y[j] == p;
            EXPECT_EQ(problems[size_t(p)].labels[j], positive ? 1 : 0) << p << " " << j;
            EXPECT_DOUBLE_EQ(problems[size_t(p)].weights[j], positive ? 1.0 / positives : 1.0 / negatives);
            (positive ? positiveSum : negativeSum) += s.y[j] >= 0 ? problems[size_t(p)].weights[j] : 0.0;
        }
        EXPECT_NEAR(positiveSum, 1.0, 1e-12);
        EXPECT_NEAR(negativeSum, 1.0, 1e-12);
    }
    EXPECT_TRUE(c.valid());
    EXPECT_EQ(c.calibrationWeights().numFeatures(), 2);

    // One class present: the unlabelled sample is the only negative and takes no weight.
    RecordingBinary::problems().clear();
    // Class 1 has no samples, so only the problem for class 0 is trained. It has no labelled
    // negatives to divide by, and the weight of the unlabelled one becomes 0 instead of 1/0.
    drwnCompositeClassifier single = composite(1, 2, "RecordingBinary", 0);
    single.train({{0.0}, {1.0}, {5.0}}, {0, 0, -1});
    ASSERT_EQ(RecordingBinary::problems().size(), 1u);
    EXPECT_EQ(RecordingBinary::problems()[0].weights, (std::vector<double>{0.5, 0.5, 0.0}));
}

// The problems in order, each identified by the classes of its label-1 and label-0 samples.
TEST_F(drwnCompositeClassifierTest, ProblemOrder)
{
    // Pairwise, the higher class is label 1 and runs in the outer order, the lower class in the
    // inner: 1-0, 2-0, 2-1 and so on. A class without samples drops out with its problems, so with
    // class 2 of four missing the six pairs shrink to three.
    const struct
    {
        const char* label;
        int method, k;
        std::vector<int> present;
        std::vector<std::pair<int, int>> problems; // (label-1 class, label-0 class or -1 for all others)
        int margins;
    } cases[] = {
        {"one against all", 0, 3, {0, 1, 2}, {{0, -1}, {1, -1}, {2, -1}}, 3},
        {"one against all, class 1 missing", 0, 3, {0, 2}, {{0, -1}, {2, -1}}, 2},
        {"pairwise", 1, 4, {0, 1, 2, 3}, {{1, 0}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {3, 2}}, 6},
        {"pairwise, class 2 missing", 1, 4, {0, 1, 3}, {{1, 0}, {3, 0}, {3, 1}}, 3},
    };
    for (const auto& c : cases) {
        RecordingBinary::problems().clear();
        SyntheticSet s;
        for (int r = 0; r < 3; r++) {
            for (int k : c.present) {
                // Three samples per present class, at k, k + 0.1 and k + 0.2, interleaved by
                // class. The labels are checked sample by sample, so the original order has to
                // survive the split.
                s.x.push_back({double(k) + 0.1 * r});
                s.y.push_back(k);
            }
        }
        s.x.push_back({9.0});
        s.y.push_back(-1);
        drwnCompositeClassifier cc = composite(1, c.k, "RecordingBinary", c.method);
        cc.train(s.x, s.y);
        const auto& problems = RecordingBinary::problems();
        ASSERT_EQ(problems.size(), c.problems.size()) << c.label;
        for (size_t p = 0; p < problems.size(); p++) {
            for (size_t j = 0; j < s.y.size(); j++) {
                const int y = s.y[j];
                // The label follows from the sample's own class. One against all makes a sample
                // without class a 0, while pairwise gives it -1, like a sample of a third class.
                int expected;
                if (y == c.problems[p].first) expected = 1;
                else if (c.method == 0 || y == c.problems[p].second) expected = 0;
                else expected = -1; // pairwise: every other sample takes no part
                EXPECT_EQ(problems[p].labels[j], expected) << c.label << " problem " << p << " sample " << j;
            }
        }
        // Training sizes the calibration and the whitener by the problems actually trained, not by
        // the class count given to initialize.
        EXPECT_EQ(cc.calibrationWeights().numFeatures(), c.margins) << c.label;
        EXPECT_EQ(cc.featureWhitener().numFeatures(), c.margins) << c.label;
    }
}

// Bad input is refused before anything is altered, but a base classifier that cannot be created is
// found later and leaves the composite empty and invalid.
TEST_F(drwnCompositeClassifierTest, RefusedTrainingChangesNothing)
{
    const SyntheticSet s = clusters(3, 10, 1);
    drwnCompositeClassifier c = composite(2, 3, "drwnDecisionTree", 0);
    c.train(s.x, s.y);
    ASSERT_TRUE(c.valid());
    // The saved XML serves as a snapshot of the whole trained state.
    const std::string before = xmlOf(c);

    SyntheticSet tooLarge = s;
    // With three classes the valid targets end at 2.
    tooLarge.y[4] = 3;
    ConsoleCapture capture;
    EXPECT_THROW(c.train(tooLarge.x, tooLarge.y), drwnFatalError);
    // The setter accepts any number; the refusal comes from train.
    c.setMethod(7);
    EXPECT_THROW(c.train(s.x, s.y), drwnFatalError);
    // The method is itself saved in the XML, so it must be back at 0 before the comparison with
    // the snapshot.
    c.setMethod(0);
    capture.finish();
    EXPECT_NE(capture.err().find("target 3 of sample 4 for 3 classes"), std::string::npos) << capture.err();
    EXPECT_NE(capture.err().find("unknown method in drwnCompositeClassifier::train"), std::string::npos);
    EXPECT_EQ(xmlOf(c), before);

    // A base class the factory does not know leaves the classifier invalid.
    c.setBaseClassifier("drwnNoSuchBase");
    ConsoleCapture unknown;
    // An unknown base gives a return value of 0 and a logged error instead of an exception, and
    // the classifiers trained before are gone.
    EXPECT_EQ(c.train(s.x, s.y), 0.0);
    unknown.finish();
    EXPECT_EQ(unknown.err(), "-E- class \"drwnNoSuchBase\" does not exist in drwnFactory\n");
    EXPECT_FALSE(c.valid());
    EXPECT_EQ(c.numBinaryClassifiers(), 0);
    // The composite is registered with the factory under its own name, so naming it as the base
    // needs a refusal of its own.
    c.setBaseClassifier("drwnCompositeClassifier");
    ConsoleCapture self;
    c.train(s.x, s.y);
    self.finish();
    EXPECT_NE(self.err().find("cannot be its own base classifier"), std::string::npos);
    EXPECT_FALSE(c.valid());
}

// Separable classes with trees and with boosting as the base, both methods; written and
// read back (directly and by name), the classes and scores stay.
TEST_F(drwnCompositeClassifierTest, LearnsAndRoundTrips)
{
    const SyntheticSet train = clusters(4, 15, 2);
    // Same centres but another seed, so accuracy is measured on samples that were not trained on.
    const SyntheticSet test = clusters(4, 15, 3);
    for (const char* base : {"drwnDecisionTree", "drwnBoostedClassifier"}) {
        for (const int method : {0, 1}) {
            drwnDecisionTreeConfig::setMaxDepth(2);
            drwnCompositeClassifier c = composite(2, 4, base, method);
            EXPECT_EQ(c.train(train.x, train.y), 0.0);
            EXPECT_TRUE(c.valid());
            // Four classes need four problems one against all and six pairwise.
            EXPECT_EQ(c.numBinaryClassifiers(), method == 0 ? 4 : 6);
            EXPECT_GE(accuracyOf(c, test), 0.95) << base << " " << method;

            const std::string file = path("composite.xml");
            ASSERT_TRUE(c.writeFile(file.c_str()));
            drwnCompositeClassifier back;
            ASSERT_TRUE(back.readFile(file.c_str())) << getBytes(file);
            EXPECT_EQ(back.baseClassifier(), base);
            EXPECT_EQ(back.method(), method);
            ASSERT_EQ(back.numBinaryClassifiers(), c.numBinaryClassifiers());
            for (int m = 0; m < c.numBinaryClassifiers(); m++) {
                EXPECT_STREQ(back.binaryClassifier(m).type(), base);
            }
            const drwnXMLElement root = drwnXMLElement::parseFile(file.c_str(), "drwnCompositeClassifier");
            // Here the factory picks the class from the root element's name, where the line above
            // had to know the type.
            std::unique_ptr<drwnClassifier> byName = drwnFactory<drwnClassifier>::instance().createFromXML(root);
            ASSERT_NE(byName, nullptr);
            for (const auto& x : test.x) {
                std::vector<double> a, b, d;
                c.classScores(x, a);
                back.classScores(x, b);
                byName->classScores(x, d);
                ASSERT_EQ(a.size(), 4u);
                for (size_t k = 0; k < a.size(); k++) {
                    // Writing numbers as text loses digits, so the scores match the original only
                    // within a tolerance that grows with their size. The two objects read from the
                    // same file must agree exactly.
                    EXPECT_NEAR(a[k], b[k], 1e-4 * (1.0 + std::fabs(a[k])));
                    EXPECT_EQ(b[k], d[k]);
                }
                EXPECT_EQ(back.classify(x), c.classify(x));
            }
            // A copy owns clones of the two-class classifiers.
            const drwnCompositeClassifier copy(c);
            // Initializing the original drops its two-class classifiers. The copy is used
            // afterwards, so it would fail if it shared them.
            c.initialize(2, 4);
            EXPECT_GE(accuracyOf(copy, test), 0.95);
        }
    }
}

// Missing method and baseClassifier attributes are tolerated with a warning. Other damage makes
// readFile return false and leaves the object as it was.
TEST_F(drwnCompositeClassifierTest, ReadingMissingAttributesAndRefusedFiles)
{
    drwnDecisionTreeConfig::setMaxDepth(2);
    const SyntheticSet s = clusters(3, 10, 5);
    drwnCompositeClassifier trained = composite(2, 3, "drwnDecisionTree", 1);
    trained.train(s.x, s.y);
    const std::string good = xmlOf(trained);

    // Without "method" the classifier keeps its own, with a warning.
    drwnLogger::setLogLevel(DRWN_LL_WARNING);
    {
        drwnCompositeClassifier c;
        // Method 1 differs from the default 0, so finding 1 after loading shows that the object's
        // own setting was kept and not reset.
        c.setMethod(1);
        ConsoleCapture capture;
        ASSERT_TRUE(c.load(drwnXMLElement::parseString(replaceFirst(good, "method=\"1\"", ""),
                                                       "drwnCompositeClassifier")));
        capture.finish();
        EXPECT_NE(capture.err().find("-W- XML is missing method attribute"), std::string::npos) << capture.err();
        EXPECT_EQ(c.method(), 1);
        // Keeps the default base name although the classifiers it loads are trees: the name is
        // used for training, while loading goes by the element names.
        drwnCompositeClassifier d;
        ConsoleCapture base;
        ASSERT_TRUE(d.load(drwnXMLElement::parseString(
            replaceFirst(good, "baseClassifier=\"drwnDecisionTree\"", ""), "drwnCompositeClassifier")));
        base.finish();
        EXPECT_NE(base.err().find("-W- XML is missing baseClassifier attribute"), std::string::npos);
        EXPECT_EQ(d.baseClassifier(), "drwnBoostedClassifier");
    }

    drwnLogger::setLogLevel(DRWN_LL_ERROR);
    const size_t firstTree = good.find("<drwnDecisionTree ");
    // Several cases below edit the text of the tree elements, so the test stops here if the saved
    // form has none.
    ASSERT_NE(firstTree, std::string::npos);
    // Three classes pairwise give three margins, which is why the saved whitener and calibration
    // have nFeatures 3 and why changing one size breaks the match. The first case renames the
    // opening and the closing tag of the first tree only; the closing tag is found by the opening
    // of the second tree that follows it. The inserted elements come before the valid ones, so
    // they are the first to be read.
    const struct
    {
        const char* label;
        std::string text;
        const char* message;
    } cases[] = {
        {"unregistered two-class class",
         replaceFirst(replaceFirst(good, "<binaryClassifiers>\n\t\t<drwnDecisionTree ",
                                   "<binaryClassifiers>\n\t\t<drwnUnknownTree "),
                      "</drwnDecisionTree>\n\t\t<drwnDecisionTree nFeatures=\"2\" nClasses=\"2\"",
                      "</drwnUnknownTree>\n\t\t<drwnDecisionTree nFeatures=\"2\" nClasses=\"2\""),
         "class \"drwnUnknownTree\" does not exist in drwnFactory"},
        {"a composite inside", replaceFirst(good, "<binaryClassifiers>", "<binaryClassifiers><drwnCompositeClassifier/>"),
         "may not be a drwnCompositeClassifier"},
        {"two-class classifier of three classes", replaceFirst(good, "<binaryClassifiers>",
                                                               "<binaryClassifiers><drwnDecisionTree nFeatures=\"2\" "
                                                               "nClasses=\"3\" splitIndx=\"-1\" splitValue=\"0\" "
                                                               "rows=\"3\" encoder=\"text\">-1 -1 -1</drwnDecisionTree>"),
         "of 2 features and 3 classes"},
        {"whitener of other size", replaceFirst(good, "<featureWhitener nFeatures=\"3\"", "<featureWhitener nFeatures=\"2\""),
         "mu and beta"},
        {"calibration of other classes", replaceFirst(good, "<calibrationWeights nFeatures=\"3\" nClasses=\"3\"",
                                                      "<calibrationWeights nFeatures=\"3\" nClasses=\"2\""),
         "do not match"},
        {"method out of range", replaceFirst(good, "method=\"1\"", "method=\"2\""), "method \"2\""},
        {"whitener missing", replaceFirst(replaceFirst(good, "<featureWhitener", "<whitener"), "</featureWhitener>", "</whitener>"), "!whitener.isEmpty()"},
        {"cut short", good.substr(0, good.size() / 2), "failed to read drwnCompositeClassifier"},
    };
    for (const auto& c : cases) {
        // Starts from a trained copy, not an empty object, so a partly applied load would show.
        drwnCompositeClassifier cc(trained);
        ConsoleCapture capture;
        EXPECT_FALSE(cc.readFile(fileWith("bad.xml", c.text).c_str())) << c.label;
        capture.finish();
        EXPECT_NE(capture.err().find(c.message), std::string::npos) << c.label << ": " << capture.err();
        // Equal XML shows that the failed read replaced neither the settings nor the classifiers,
        // the whitener or the calibration.
        EXPECT_EQ(xmlOf(cc), good) << c.label;
    }
}
