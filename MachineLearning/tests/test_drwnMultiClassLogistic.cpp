/*
 * Tests a multi-class logistic classifier from its objective up to saved models. ProbedLogistic
 * opens the objective so that it can be compared with a separate Eigen loss and with numeric
 * derivatives. Other tests train on three Gaussian clusters, in memory and from a binary file, and
 * feed damaged model files and unsound training sets to the model. θ has (F + 1) * (K - 1)
 * entries: one block of weights plus bias for each class but the last, whose score is fixed at
 * zero. Strength and iteration defaults are static, so the fixture restores them after each test.
 */
#include "MachineLearning/Base/drwnConfigurableModule.h"
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnXMLElement.h"
#include "MachineLearning/Base/drwnXMLUtils.h"
#include "MachineLearning/Learning/drwnConfusionMatrix.h"
#include "MachineLearning/Learning/drwnDataset.h"
#include "MachineLearning/Learning/drwnMultiClassLogistic.h"

#include "MachineLearningTestSupport.h"

#include <gtest/gtest.h>

#include <Eigen/Core>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

namespace {

using Vectors = std::vector<std::vector<double>>;

// Reaches the objective outside training by attaching a data set as training does.
class ProbedLogistic : public drwnMultiClassLogistic
{
public:
    using drwnMultiClassLogistic::drwnMultiClassLogistic;
    // Returns the objective at theta and overwrites grad with its gradient. A null w means
    // unweighted records.
    double evaluate(const std::vector<double>& theta, std::vector<double>& grad, const Vectors& x,
                    const std::vector<int>& y, const std::vector<double>* w = nullptr)
    {
        _trainFeatures = &x;
        _trainTargets = &y;
        _trainWeights = w;
        // Qualified because the classifier has its own initialize, which takes feature and class
        // counts.
        drwnOptimizer::initialize(unsigned(theta.size()), theta.data());
        // Must be sized before data() is handed on, since the callee receives a bare pointer
        // without a length.
        grad.assign(theta.size(), 0.0);
        const double f = objectiveAndGradient(theta.data(), grad.data());
        // Detached before returning: callers pass braced lists for x and y, and those temporaries
        // die with the call.
        _trainFeatures = nullptr;
        _trainTargets = nullptr;
        _trainWeights = nullptr;
        return f;
    }
    // Skips all checks, so the caller must supply (F + 1) * (K - 1) values.
    void setParameters(const std::vector<double>& theta) { _parameters = theta; }
    // Writes the fields directly, which lets a test select a kind that does not exist.
    void setRegularizer(int kind, double lambda)
    {
        _regularizerKind = kind;
        _regStrength = lambda;
    }
};

// The loss of the test's own soft-max over Eigen: per record -w log p(y | x) with the
// scores of the bias map, averaged over the labelled records.
double eigenLoss(const Eigen::VectorXd& theta, const Vectors& x, const std::vector<int>& y,
                 const std::vector<double>* w, int F, int K)
{
    double loss = 0.0;
    int count = 0;
    for (size_t i = 0; i < x.size(); i++) {
        // Skipped records do not enter the count either, so at least one label must lie in 0 to K
        // - 1 for the average to exist.
        if (y[i] < 0 || y[i] >= K) continue;
        Eigen::VectorXd xi(F + 1);
        for (int j = 0; j < F; j++) xi(j) = x[i][size_t(j)];
        // The constant 1 comes after the features, so the last entry of each θ block is the bias.
        xi(F) = 1.0;
        // Starting from zero leaves the score of class K - 1 at 0, as θ has no block for it.
        Eigen::VectorXd s = Eigen::VectorXd::Zero(K);
        for (int c = 0; c < K - 1; c++) s(c) = theta.segment(c * (F + 1), F + 1).dot(xi);
        // Subtracting the largest score keeps each exponent at or below 0, so exp cannot overflow.
        // The shift cancels in the ratio below.
        const Eigen::VectorXd p = (s.array() - s.maxCoeff()).exp();
        loss += -(w != nullptr ? (*w)[i] : 1.0) * std::log(p(y[i]) / p.sum());
        count++;
    }
    // Divides by the number of labelled records and not by the sum of their weights.
    return loss / count;
}

struct GaussianClasses
{
    Vectors x;
    std::vector<int> y;
};

// Returns 3 * perClass records with the classes interleaved 0, 1, 2, 0, 1, 2. The same seed gives
// the same records.
GaussianClasses threeGaussians(int perClass, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    // The centres are at least 5.1 apart with unit noise, so the classes overlap very little.
    const double centres[3][2] = {{0.0, 0.0}, {5.0, 1.0}, {1.0, 5.0}};
    GaussianClasses g;
    for (int i = 0; i < perClass; i++) {
        for (int c = 0; c < 3; c++) {
            g.x.push_back({centres[c][0] + noise(rng), centres[c][1] + noise(rng)});
            g.y.push_back(c);
        }
    }
    return g;
}

class drwnMultiClassLogisticTest : public LoggerTest
{
protected:
    void TearDown() override
    {
        // These must match the defaults that the ModuleOptions test expects in the usage text.
        // That test leaves 0.5 and 0 behind, which would alter models built later.
        drwnMultiClassLogisticConfig::setLambda(1.0e-9);
        drwnMultiClassLogisticConfig::setMaxIterations(1000);
        LoggerTest::TearDown();
    }
};

} // namespace

TEST_F(drwnMultiClassLogisticTest, ObjectiveAndGradientAgainstEigenAndCentralDifferences)
{
    const int F = 5;
    const int K = 4;
    std::mt19937 rng(3);
    std::normal_distribution<double> normal;
    Vectors x(40, std::vector<double>(F));
    std::vector<int> y(40);
    std::vector<double> w(40);
    for (size_t i = 0; i < x.size(); i++) {
        for (double& v : x[i]) v = normal(rng);
        // Labels run from -1 to 4. Of the 40 records 7 get -1 and 6 get 4, which leaves 27 to
        // count.
        y[i] = int(i % 6) - 1; // -1 unlabelled, 4 beyond the classes: both skipped
        // The weights 0.25, 1.25 and 2.25 do not average to 1, so dividing by their sum in place
        // of the record count would show.
        w[i] = 0.25 + double(i % 3);
    }
    // (5 + 1) * (4 - 1) = 18 parameters.
    std::vector<double> theta(size_t((F + 1) * (K - 1)));
    for (double& t : theta) t = 0.3 * normal(rng);
    theta[1] = 0.0005; // inside the Huber region

    for (int kind : {0, 1}) {
        for (bool weighted : {false, true}) {
            SCOPED_TRACE("regularizer " + std::to_string(kind) + (weighted ? " weighted" : ""));
            ProbedLogistic m;
            m.initialize(F, K);
            m.setRegularizer(kind, 0.01);
            std::vector<double> g;
            const double f = m.evaluate(theta, g, x, y, weighted ? &w : nullptr);
            const Eigen::Map<const Eigen::VectorXd> t(theta.data(), Eigen::Index(theta.size()));
            double penalty = 0.0;
            // The penalty covers all entries of θ, biases included.
            for (double v : theta) {
                if (kind == 0) penalty += 0.5 * 0.01 * v * v;
                else penalty += 0.01 * (std::fabs(v) > 0.001 ? (2.0 * std::fabs(v) - 0.001) * 0.001 : v * v);
            }
            EXPECT_NEAR(f, eigenLoss(t, x, y, weighted ? &w : nullptr, F, K) + penalty, 1e-12);
            for (size_t j = 0; j < theta.size(); j++) {
                // The central difference has an error of order h squared, about 1e-12, plus
                // rounding of roughly 1e-10, well below the 1e-6 allowed.
                const double h = 1e-6;
                std::vector<double> plus = theta, minus = theta, scratch;
                plus[j] += h;
                minus[j] -= h;
                // Across ±0.001 the second derivative jumps. The margin of 0.0001 is far wider
                // than h, so the steps that remain stay within one branch.
                if (kind == 1 && std::fabs(theta[j]) < 0.0011) continue; // the kink of the Huber penalty
                const double numeric = (m.evaluate(plus, scratch, x, y, weighted ? &w : nullptr) -
                                        m.evaluate(minus, scratch, x, y, weighted ? &w : nullptr)) /
                                       (2 * h);
                EXPECT_NEAR(g[j], numeric, 1e-6) << j;
            }
        }
    }
}

TEST_F(drwnMultiClassLogisticTest, WorkedExamples)
{
    drwnMultiClassLogistic two(1, 2);
    // The constructor only stores the counts; initialize allocates θ, here (1 + 1) * (2 - 1) = 2
    // zeros.
    EXPECT_TRUE(two.parameters().empty());
    two.initialize(1, 2);
    EXPECT_EQ(two.parameters(), std::vector<double>(2, 0.0));
    std::vector<double> scores;
    two.classScores({0.7}, scores);
    EXPECT_EQ(scores, (std::vector<double>{0.0, 0.0}));

    ProbedLogistic three;
    three.initialize(2, 3);
    // The first block belongs to class 0. With features (1, 1) and the constant 1 it scores 1 + 2
    // + 3 = 6.
    three.setParameters({1, 2, 3, 0, 0, 0});
    three.classScores({1.0, 1.0}, scores);
    EXPECT_EQ(scores, (std::vector<double>{6.0, 0.0, 0.0}));

    // A single class is the last class, so (4 + 1) * 0 = 0 parameters remain.
    drwnBiasJointFeatureMap map(4, 1);
    EXPECT_EQ(map.numParameters(), 0);
    drwnMultiClassLogistic one;
    one.initialize(4, 1);
    EXPECT_TRUE(one.parameters().empty());
    EXPECT_EQ(drwnBiasJointFeatureMap(3, 4).numParameters(), 12);
    // Each block has 3 + 1 = 4 entries, so class 1 fills positions 4 to 7 with the features and
    // the constant. Class 3 is the last one and maps to zeros.
    EXPECT_EQ(drwnBiasJointFeatureMap(3, 4).jointFeatures({1, 2, 3}, 1),
              (std::vector<double>{0, 0, 0, 0, 1, 2, 3, 1, 0, 0, 0, 0}));
    EXPECT_EQ(drwnBiasJointFeatureMap(3, 4).jointFeatures({1, 2, 3}, 3), std::vector<double>(12, 0.0));
    EXPECT_EQ(drwnBiasJointFeatureMap(2, 3).allClassFeatures({5, 6}), (std::vector<double>{5, 6, 1, 5, 6, 1}));

    // At θ = 0 the objective is log K; unlabelled and out-of-range records change nothing.
    for (int K : {2, 3, 7}) {
        ProbedLogistic m;
        m.initialize(2, K);
        std::vector<double> g;
        const Vectors x = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
        // With equal scores each counted record costs log K. Averaging over all four records would
        // give half of that.
        EXPECT_NEAR(m.evaluate(m.parameters(), g, x, {0, 1, -1, K}), std::log(double(K)), 1e-15);
        EXPECT_NEAR(m.evaluate(m.parameters(), g, {{1, 2}, {3, 4}}, {0, 1}), std::log(double(K)), 1e-15);
    }

    // The Huber branches meet at ±0.001.
    for (double t : {0.001, -0.001}) {
        ProbedLogistic m;
        // Without features θ is a single bias: (0 + 1) * (2 - 1) = 1.
        m.initialize(0, 2);
        m.setRegularizer(1, 1.0);
        std::vector<double> g;
        EXPECT_NEAR(m.evaluate({t}, g, {{}}, {-1}), 0.0, 0.0); // no labelled record: no penalty
        // Label 1 is the last class with score 0 and class 0 scores t, so the loss is log(1 +
        // exp(t)).
        const double f = m.evaluate({t}, g, {{}}, {1});
        // What remains is the penalty. The inner branch gives 0.001 squared = 1e-6 and the outer
        // one (0.002 - 0.001) * 0.001, the same value.
        EXPECT_NEAR(f - std::log(1.0 + std::exp(t)), 1e-6, 1e-15);
    }

    ProbedLogistic unsupported;
    unsupported.initialize(1, 2);
    unsupported.setRegularizer(5, 1.0);
    std::vector<double> g;
    ConsoleCapture capture;
    // The feature is 0 and the bias is 0, so both scores are 0 and the loss is log 2. Despite the
    // strength of 1 and a weight of 3, the unknown kind adds no penalty, only an error line.
    EXPECT_NEAR(unsupported.evaluate({3.0, 0.0}, g, {{0.0}}, {1}), std::log(2.0), 1e-15);
    capture.finish();
    EXPECT_EQ(capture.err(), "-E- unsupported regularizer 5\n");
}

TEST_F(drwnMultiClassLogisticTest, ThreeGaussianClassesAreSeparated)
{
    const GaussianClasses train = threeGaussians(100, 11);
    // A different seed gives fresh records from the same clusters, so accuracy is measured on data
    // not used in training.
    const GaussianClasses test = threeGaussians(100, 12);
    drwnMultiClassLogistic m;
    m.initialize(2, 3);
    ConsoleCapture quiet;
    const double objective = m.train(train.x, train.y);
    quiet.finish();
    EXPECT_TRUE(m.valid());
    // At θ = 0 the loss is log 3, about 1.1, so a value below 0.3 shows that the optimizer made
    // real progress.
    EXPECT_LT(objective, 0.3);
    std::vector<int> predicted;
    m.classifyAll(test.x, predicted);
    drwnConfusionMatrix confusion(3);
    confusion.accumulate(test.y, predicted);
    // With 300 test records at most 15 may be wrong.
    EXPECT_GE(confusion.accuracy(), 0.95);

    // Marginals sum to one and agree with the decision.
    std::vector<double> p;
    m.classMarginals(test.x[0], p);
    EXPECT_NEAR(p[0] + p[1] + p[2], 1.0, 1e-12);
    // Soft-max keeps the order of the scores, so the largest marginal belongs to the predicted
    // class.
    EXPECT_EQ(drwnClassifier::argMax(p), predicted[0]);
}

TEST_F(drwnMultiClassLogisticTest, TrainsFromADatasetFileWithWeights)
{
    const GaussianClasses g = threeGaussians(30, 5);
    std::string bytes;
    // Appends raw bytes in the machine's own byte order.
    auto put = [&bytes](const void* p, size_t n) { bytes.append(static_cast<const char*>(p), n); };
    const uint32_t flags = 0x00010001;
    const int32_t nFeatures = 2;
    put(&flags, 4);
    put(&nFeatures, 4);
    // Each record is a 4-byte label, two 8-byte features and an 8-byte weight, 28 bytes without
    // padding. After the 8-byte header, 90 records make a file of 2528 bytes.
    for (size_t i = 0; i < g.x.size(); i++) {
        const int32_t target = g.y[i];
        const double weight = 1.0 + double(i % 2);
        put(&target, 4);
        put(g.x[i].data(), 16);
        put(&weight, 8);
    }
    const std::string file = path("train.bin");
    putBytes(file, bytes);
    drwnMultiClassLogistic m;
    m.initialize(2, 3);
    ConsoleCapture quiet;
    m.train(file.c_str());
    quiet.finish();
    EXPECT_TRUE(m.valid());
    int right = 0;
    for (size_t i = 0; i < g.x.size(); i++) right += m.classify(g.x[i]) == g.y[i];
    // Truncation turns 85.5 into 85, so at least 85 of the 90 training records must be classified
    // correctly.
    EXPECT_GE(right, int(0.95 * double(g.x.size())));
}

TEST_F(drwnMultiClassLogisticTest, SaveThenLoadRestoresThetaBitForBit)
{
    const GaussianClasses g = threeGaussians(20, 9);
    drwnMultiClassLogistic m;
    m.initialize(2, 3);
    {
        ConsoleCapture quiet;
        m.train(g.x, g.y);
    }
    // Set after training, so they do not affect θ. Both must come back from the file.
    m.setProperty("regStrength", 0.25);
    m.setProperty("regularizer", 1);
    const std::string file = path("logistic.xml");
    ASSERT_TRUE(m.writeFile(file.c_str()));

    drwnMultiClassLogistic back;
    ConsoleCapture capture;
    ASSERT_TRUE(back.readFile(file.c_str()));
    capture.finish();
    EXPECT_EQ(capture.err(), "");
    EXPECT_TRUE(back.valid());
    EXPECT_EQ(back.numFeatures(), 2);
    EXPECT_EQ(back.numClasses(), 3);
    ASSERT_EQ(back.parameters().size(), m.parameters().size());
    // Compares the bytes and not the values, so that even a change in the last digit or in the
    // sign of a zero is caught.
    EXPECT_EQ(0, memcmp(back.parameters().data(), m.parameters().data(), m.parameters().size() * sizeof(double)));
    EXPECT_EQ(back.regStrength(), 0.25);
    EXPECT_EQ(back.regularizer(), 1);

    // The element: counts, two properties, then θ's vector attributes on the same element.
    drwnXMLElement xml = drwnXMLElement::parseFile(file.c_str(), "drwnMultiClassLogistic");
    EXPECT_STREQ(xml.getAttribute("nFeatures"), "2");
    // (2 + 1) * (3 - 1) = 6 values of θ.
    EXPECT_STREQ(xml.getAttribute("rows"), "6");
    EXPECT_STREQ(xml.getAttribute("encoder"), "base64");
    EXPECT_EQ(xml.countChildren("property"), 2);
    EXPECT_STREQ(xml.getChild("property", 0).getAttribute("name"), "regularizer");
    EXPECT_STREQ(xml.getChild("property", 1).getAttribute("value"), "0.25");

    // A copy owns its own properties.
    drwnMultiClassLogistic copy(back);
    copy.setProperty("regStrength", 2.0);
    EXPECT_EQ(back.regStrength(), 0.25);
    EXPECT_EQ(copy.regStrength(), 2.0);
    // The caller owns the object that clone returns, hence the unique_ptr.
    std::unique_ptr<drwnClassifier> clone(back.clone());
    EXPECT_EQ(clone->classify(g.x[0]), back.classify(g.x[0]));
}

TEST_F(drwnMultiClassLogisticTest, RefusedModelFilesLeaveTheClassifierAsItWas)
{
    const GaussianClasses g = threeGaussians(20, 4);
    // Trained first, so that θ is not zero and an unwanted reset in a refused copy would be seen.
    drwnMultiClassLogistic m;
    m.initialize(2, 3);
    {
        ConsoleCapture quiet;
        m.train(g.x, g.y);
    }
    // A valid payload of 48 bytes. Most cases reuse it, so what gets refused is the counts or
    // properties around it.
    const std::string theta = drwnXMLUtils::base64Encode(m.parameters().data(), 6 * sizeof(double));
    const double nan = std::nan("");
    const std::string nanTheta = drwnXMLUtils::base64Encode(std::vector<double>(6, nan).data(), 48);
    const std::string file = path("bad.xml");
    // Two cases aim at the size arithmetic. For 2000000000 features, (F + 1) * 2 is about 4 *
    // 10^9, beyond a 32-bit int. For counts -3 and -2 the product (-2) * (-3) = 6 equals the rows,
    // so comparing sizes alone would accept them. With rows="7" the payload is too short, since 56
    // bytes would be needed.
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        {"counts larger than θ", "<drwnMultiClassLogistic nFeatures=\"2000000000\" nClasses=\"3\" rows=\"6\">" + theta +
                                      "</drwnMultiClassLogistic>"},
        {"negative count", "<drwnMultiClassLogistic nFeatures=\"-3\" nClasses=\"-2\" rows=\"6\">" + theta +
                               "</drwnMultiClassLogistic>"},
        {"θ shorter than its rows",
         "<drwnMultiClassLogistic nFeatures=\"2\" nClasses=\"3\" rows=\"7\">" + theta + "</drwnMultiClassLogistic>"},
        {"missing nClasses", "<drwnMultiClassLogistic nFeatures=\"2\" rows=\"6\">" + theta + "</drwnMultiClassLogistic>"},
        {"non-finite θ",
         "<drwnMultiClassLogistic nFeatures=\"2\" nClasses=\"3\" rows=\"6\">" + nanTheta + "</drwnMultiClassLogistic>"},
        {"non-finite regStrength", "<drwnMultiClassLogistic nFeatures=\"2\" nClasses=\"3\" rows=\"6\"><property "
                                   "name=\"regStrength\" value=\"inf\"/>" +
                                       theta + "</drwnMultiClassLogistic>"},
        {"property without a name", "<drwnMultiClassLogistic nFeatures=\"2\" nClasses=\"3\" rows=\"6\"><property "
                                    "name=\"regStrength\" value=\"2\"/><property value=\"1\"/>" +
                                        theta + "</drwnMultiClassLogistic>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        putBytes(file, c.text);
        // Each case loads into a fresh copy, so a failure cannot carry over to the next case.
        drwnMultiClassLogistic target(m);
        ConsoleCapture capture;
        EXPECT_FALSE(target.readFile(file.c_str()));
        capture.finish();
        // The prefix of a fatal check. Here it is reported on the console while readFile returns
        // false.
        EXPECT_NE(capture.err().find("-*- "), std::string::npos);
        EXPECT_EQ(target.parameters(), m.parameters());
        EXPECT_EQ(target.numFeatures(), 2);
        EXPECT_TRUE(target.valid());
    }

    // Truncated and bit-flipped files of a real model read or refuse, never crash.
    const std::string good = path("good.xml");
    ASSERT_TRUE(m.writeFile(good.c_str()));
    const std::string bytes = getBytes(good);
    // Starts with an empty file and grows by 5 bytes. A cut that still reads is accepted, and a
    // refused one must leave θ alone.
    for (size_t cut = 0; cut < bytes.size(); cut += 5) {
        putBytes(file, bytes.substr(0, cut));
        drwnMultiClassLogistic target(m);
        ConsoleCapture quiet;
        if (!target.readFile(file.c_str())) {
            EXPECT_EQ(target.parameters(), m.parameters());
        }
    }
    for (size_t i = 0; i < bytes.size(); i++) {
        std::string flipped = bytes;
        // Flips one bit in each byte in turn, moving through the 8 bit positions as i grows.
        flipped[i] = char(flipped[i] ^ (1 << (i % 8)));
        putBytes(file, flipped);
        drwnMultiClassLogistic target(m);
        ConsoleCapture quiet;
        if (target.readFile(file.c_str())) {
            // A flip may yield a different but readable model, so the only demand is that θ still
            // has the size implied by the counts.
            EXPECT_EQ(int(target.parameters().size()), (target.numFeatures() + 1) * (target.numClasses() - 1));
        } else {
            EXPECT_EQ(target.parameters(), m.parameters());
        }
    }
}

TEST_F(drwnMultiClassLogisticTest, UnsoundTrainingSetsAreRefused)
{
    drwnMultiClassLogistic m;
    m.initialize(2, 3);
    m.setProperty("regStrength", 0.5);
    // One capture spans all the calls below, and the messages are searched for together at the
    // end.
    ConsoleCapture capture;
    // No labelled record: a failure, and the classifier stays as it was (invalid, θ zero).
    EXPECT_EQ(m.train({{1, 2}, {3, 4}}, {-1, 3}), 0.0);
    EXPECT_FALSE(m.valid());
    // Labels -1 and 3 both fall outside 0 to 2, so nothing was trained and the six zeros from
    // initialize remain.
    EXPECT_EQ(m.parameters(), std::vector<double>(6, 0.0));
    // A labelled record of the wrong length.
    EXPECT_THROW(m.train({{1, 2}, {3}}, {0, 1}), drwnFatalError);
    // Two weights for one record.
    EXPECT_THROW(m.train({{1, 2}}, {0}, {1.0, 2.0}), drwnFatalError);
    drwnMultiClassLogistic uninitialised(2, 3); // counts without θ
    EXPECT_THROW(uninitialised.train({{1, 2}}, {0}), drwnFatalError);
    std::vector<double> scores;
    EXPECT_THROW(m.classScores({1, 2, 3}, scores), drwnFatalError);
    capture.finish();
    EXPECT_NE(capture.err().find("-E- no labelled training record"), std::string::npos);
    EXPECT_NE(capture.err().find("size mismatch between features, labels and weights"), std::string::npos);
    // The ")" closes the location in front of the condition, so the match covers the whole
    // condition up to the line end, with no detail text after it.
    EXPECT_NE(capture.err().find(") n != 0\n"), std::string::npos);
    EXPECT_NE(capture.err().find(") (int)features.size() == _nFeatures\n"), std::string::npos);
}

TEST_F(drwnMultiClassLogisticTest, ModuleOptions)
{
    drwnConfigurableModule* module = drwnConfigurationManager::get().findModule("drwnMultiClassLogistic");
    ASSERT_NE(module, nullptr);
    std::ostringstream options;
    module->usage(options);
    EXPECT_EQ(options.str(), "      lambda        :: regularization strength (default: 1e-09)\n"
                             "      maxIterations :: maximum number of training iterations (default: 1000)\n");
    // A negative strength is raised to 0 and not refused.
    module->setConfiguration("lambda", "-3");
    EXPECT_EQ(drwnMultiClassLogisticConfig::lambda(), 0.0);
    module->setConfiguration("lambda", "0.5");
    // A new classifier takes its strength from the configured default when it is constructed.
    EXPECT_EQ(drwnMultiClassLogistic().regStrength(), 0.5);
    module->setConfiguration("maxIterations", "0");
    EXPECT_EQ(drwnMultiClassLogisticConfig::maxIterations(), 0);
    ConsoleCapture capture;
    // Option names are case-sensitive. The capture is opened first to catch the fatal message.
    EXPECT_THROW(module->setConfiguration("Lambda", "1"), drwnFatalError);

    // With no iteration allowed, training keeps θ and reports the iteration limit.
    const GaussianClasses g = threeGaussians(5, 1);
    drwnMultiClassLogistic m;
    m.initialize(2, 3);
    m.train(g.x, g.y);
    capture.finish();
    EXPECT_NE(capture.out().find("--- Maximum number of iterations reached."), std::string::npos);
    EXPECT_EQ(m.parameters(), std::vector<double>(6, 0.0));
    // Reaching the iteration limit still leaves the classifier valid, even at 0 iterations, unlike
    // a training set without labels.
    EXPECT_TRUE(m.valid());
}
