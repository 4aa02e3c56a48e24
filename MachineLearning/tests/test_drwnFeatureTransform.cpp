/*
 * Exercises what the transform base classes provide, through two tiny subclasses whose results are
 * easy to predict. A subclass supplies the mapping of one vector and the unweighted training; the
 * inherited overloads for sets, in-place use and weights must end up in those two methods. The
 * remaining tests load and save the common feature count and check that a refused element leaves a
 * transform as it was, using the whitener for a class that stores parts of its own.
 */
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnXMLElement.h"
#include "MachineLearning/Learning/drwnFeatureTransform.h"
#include "MachineLearning/Learning/drwnFeatureWhitener.h"

#include "MachineLearningTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Doubles every vector and appends its length: the output is one longer than the input.
class Stretch : public drwnUnsupervisedTransform
{
public:
    // This name appears in the warning about ignored weights, which the tests compare in full.
    const char* type() const override { return "Stretch"; }
    // The caller owns the returned object.
    Stretch* clone() const override { return new Stretch(*this); }
    using drwnUnsupervisedTransform::train;
    using drwnFeatureTransform::transform;
    // Declaring one overload hides the inherited ones of the same name, hence the using
    // declarations above; without them train with weights would not compile on a Stretch. The
    // fixed result 2.5 lets a test see that the value passes through the inherited overload.
    double train(const std::vector<std::vector<double>>& features) override
    {
        _nFeatures = features.empty() ? 0 : int(features[0].size());
        _bValid = true;
        trainedOn = features.size();
        return 2.5;
    }
    void transform(const std::vector<double>& x, std::vector<double>& y) const override
    {
        // The output is cleared before the input is read, so x and y must be different objects.
        // The in-place overload therefore has to pass a separate output: with the same vector, {3}
        // would become {0} and not {6, 1}.
        y.clear();
        for (double v : x) y.push_back(2 * v);
        y.push_back(double(x.size()));
    }
    // Records the size of the last training set, which proves that an inherited overload reached
    // this class.
    size_t trainedOn = 0;
};

// Keeps the label count it was trained with.
class Labelled : public drwnSupervisedTransform
{
public:
    const char* type() const override { return "Labelled"; }
    Labelled* clone() const override { return new Labelled(*this); }
    using drwnSupervisedTransform::train;
    using drwnFeatureTransform::transform;
    // Returns the number of labels, so two labels give 2.0 and show that they arrived along with
    // the vectors.
    double train(const std::vector<std::vector<double>>& features, const std::vector<int>& labels) override
    {
        _nFeatures = features.empty() ? 0 : int(features[0].size());
        _bValid = true;
        return double(labels.size());
    }
    void transform(const std::vector<double>& x, std::vector<double>& y) const override { y = x; }
};

class drwnFeatureTransformTest : public LoggerTest
{
};

} // namespace

TEST_F(drwnFeatureTransformTest, SetAndInPlaceFormsUseTheSubclassMapping)
{
    Stretch t;
    EXPECT_FALSE(t.valid());
    EXPECT_EQ(t.numFeatures(), 0);
    // The output starts with three stale entries, which must vanish: an empty set gives an empty
    // result, and below one vector gives exactly one.
    std::vector<std::vector<double>> ys = {{9}, {9}, {9}};
    t.transform(std::vector<std::vector<double>>{}, ys);
    EXPECT_TRUE(ys.empty());
    ys = {{9}, {9}, {9}};
    // {1, 2} becomes {2, 4} with its length 2 appended.
    t.transform(std::vector<std::vector<double>>{{1, 2}}, ys);
    EXPECT_EQ(ys, (std::vector<std::vector<double>>{{2, 4, 2}}));
    std::vector<double> x = {3};
    t.transform(x);
    EXPECT_EQ(x, (std::vector<double>{6, 1}));
    // Vectors in a set may differ in length; the empty one still gains its length, 0.
    std::vector<std::vector<double>> xs = {{1}, {}};
    t.transform(xs);
    EXPECT_EQ(xs, (std::vector<std::vector<double>>{{2, 1}, {0}}));
}

TEST_F(drwnFeatureTransformTest, WeightedTrainingWarnsAndDropsTheWeights)
{
    const std::vector<std::vector<double>> xs = {{1, 2}, {3, 4}};
    const struct
    {
        int level;
        // The warning passes at its own level and at the more talkative message level, and is
        // filtered at the two stricter ones. Training goes ahead in all four cases.
        bool warned;
    } levels[] = {{DRWN_LL_WARNING, true}, {DRWN_LL_MESSAGE, true}, {DRWN_LL_ERROR, false}, {DRWN_LL_FATAL, false}};
    for (const auto& l : levels) {
        drwnLogger::setLogLevel(l.level);
        Stretch u;
        Labelled s;
        ConsoleCapture capture;
        // The uneven weights must leave the result as it is without them.
        EXPECT_EQ(u.train(xs, std::vector<double>{0.5, 7}), 2.5);
        EXPECT_EQ(s.train(xs, std::vector<int>{0, 1}, std::vector<double>{1, 1}), 2.0);
        capture.finish();
        EXPECT_EQ(capture.err(), l.warned ? "-W- ignoring weights for training Stretch\n"
                                            "-W- ignoring weights for training Labelled\n"
                                          : "");
        EXPECT_TRUE(u.valid());
        EXPECT_EQ(u.trainedOn, 2u);
        EXPECT_EQ(s.numFeatures(), 2);
    }
}

TEST_F(drwnFeatureTransformTest, CommonXmlPart)
{
    Stretch t;
    drwnXMLElement xml = drwnXMLElement::createTopElement("Stretch");
    ASSERT_TRUE(t.save(xml));
    // An untrained transform can be saved, with a count of 0.
    EXPECT_EQ(xml.toXMLString(false), "<Stretch nFeatures=\"0\"/>");
    // Loading a count is enough to make the transform valid, without any training.
    ASSERT_TRUE(t.load(drwnXMLElement::parseString("<Stretch nFeatures=\"12\"/>", "Stretch")));
    EXPECT_TRUE(t.valid());
    EXPECT_EQ(t.numFeatures(), 12);
    Stretch copy(t);
    EXPECT_TRUE(copy.valid());
    EXPECT_EQ(copy.numFeatures(), 12);
    t.clear();
    EXPECT_FALSE(t.valid());
    EXPECT_EQ(t.numFeatures(), 0);

    const std::string file = path("t.xml");
    // A file lacking the attribute makes readFile return false and log the failed condition. The
    // transform was cleared before, so it must still be invalid.
    putBytes(file, "<Stretch/>");
    ConsoleCapture capture;
    EXPECT_FALSE(t.readFile(file.c_str()));
    capture.finish();
    EXPECT_NE(capture.err().find("xml.getAttribute(\"nFeatures\") != NULL"), std::string::npos);
    EXPECT_FALSE(t.valid());
}

TEST_F(drwnFeatureTransformTest, DamagedElementsFailTheReadAndChangeNothing)
{
    Stretch t;
    // A count of 3 is the state that every refused element below has to leave alone.
    ASSERT_TRUE(t.load(drwnXMLElement::parseString("<Stretch nFeatures=\"3\"/>", "Stretch")));
    const struct
    {
        const char* label;
        std::string xml; // empty: the empty handle
        const char* message;
    } cases[] = {
        {"empty handle", "", "!xml.isEmpty()"},
        {"no nFeatures", "<Stretch/>", "xml.getAttribute(\"nFeatures\") != NULL"},
        {"nFeatures not a count", "<Stretch nFeatures=\"x\"/>", "invalid nFeatures \"x\""},
        {"negative nFeatures", "<Stretch nFeatures=\"-1\"/>", "invalid nFeatures \"-1\""},
    };
    for (const auto& c : cases) {
        // An empty string selects a default-constructed handle, as there is no text to parse.
        const drwnXMLElement xml = c.xml.empty() ? drwnXMLElement() : drwnXMLElement::parseString(c.xml, "Stretch");
        ConsoleCapture capture;
        EXPECT_FALSE(t.load(xml)) << c.label;
        capture.finish();
        EXPECT_NE(capture.err().find(c.message), std::string::npos) << c.label << ": " << capture.err();
        EXPECT_EQ(t.numFeatures(), 3) << c.label;
        EXPECT_TRUE(t.valid()) << c.label;
    }

    // The whitener's own parts: a part missing or of another length fails the read.
    drwnFeatureWhitener w;
    // The means are {2, 3.5} and the deviations {1, 1.5}, so the vector {1, 2} transforms to {-1,
    // -1} up to rounding.
    w.train({{1, 2}, {3, 5}});
    const std::vector<double> before = {1, 2};
    std::vector<double> expected;
    w.transform(before, expected);
    // The element name plays no part here; each row fails through its contents. Two rows carry
    // data for one feature, so a partly applied load would also upset the two-value transform that
    // follows.
    const struct
    {
        const char* label;
        const char* xml;
    } parts[] = {
        {"no beta", R"(<w nFeatures="1"><mu rows="1" encoder="text">1</mu></w>)"},
        {"mu too short", R"(<w nFeatures="2"><mu rows="1" encoder="text">1</mu><beta rows="2" encoder="text">1 1</beta></w>)"},
        {"no nFeatures", R"(<w><mu rows="1" encoder="text">1</mu><beta rows="1" encoder="text">1</beta></w>)"},
    };
    for (const auto& p : parts) {
        ConsoleCapture capture;
        EXPECT_FALSE(w.load(drwnXMLElement::parseString(p.xml, "w"))) << p.label;
        capture.finish();
        std::vector<double> y;
        w.transform(before, y);
        // The output depends on both the means and the scales, so equality shows that neither was
        // replaced.
        EXPECT_EQ(y, expected) << p.label;
    }
}

