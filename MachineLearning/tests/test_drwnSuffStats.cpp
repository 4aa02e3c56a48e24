/*
 * Checks weighted sufficient statistics (a count, a sum and a sum of products kept in full, as a
 * diagonal or not at all), alone and per class. Points go in singly, in sets or by merging other
 * statistics, and come out by subtraction; results are compared with hand-worked matrices or with
 * Reference, which accumulates the same points in Eigen. The XML tests save, parse and load under
 * both encoders, then feed damaged elements and require load to return false and leave the object
 * as it was. The default encoder is shared state, so the fixture restores it after each test.
 */
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnXMLElement.h"
#include "MachineLearning/Base/drwnXMLUtils.h"
#include "MachineLearning/Learning/drwnSuffStats.h"

#include "MachineLearningTestSupport.h"

#include <Eigen/Core>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

class drwnSuffStatsTest : public LoggerTest
{
protected:
    // Tests here switch the default encoder and leave it switched, so it is put back to BASE64;
    // otherwise the result of a later test would depend on the order of running.
    void TearDown() override
    {
        drwnXMLUtils::setDefaultEncoder(drwnXMLEncoder::BASE64);
        LoggerTest::TearDown();
    }
};

template <typename F>
void expectFatal(F f, const std::string& text)
{
    // The text is matched as a substring, so a case may give just the failed condition or also the
    // values printed after it, as in "1 != 2".
    ConsoleCapture capture;
    EXPECT_THROW(f(), drwnFatalError);
    capture.finish();
    EXPECT_NE(capture.err().find(text), std::string::npos) << capture.err();
}

Eigen::VectorXd sumOf(const drwnSuffStats& s)
{
    // Returning a VectorXd by value copies the mapped numbers, so the result stays valid when s
    // changes or goes away.
    return Eigen::Map<const Eigen::VectorXd>(s.sum().data(), Eigen::Index(s.sum().size()));
}

// Eigen's own sums of weighted points: count, sum and the full matrix of products.
struct Reference
{
    double count = 0.0;
    Eigen::VectorXd sum;
    Eigen::MatrixXd sum2;
    explicit Reference(int n) : sum(Eigen::VectorXd::Zero(n)), sum2(Eigen::MatrixXd::Zero(n, n)) {}
    void add(const std::vector<double>& x, double w)
    {
        const Eigen::Map<const Eigen::VectorXd> v(x.data(), Eigen::Index(x.size()));
        count += w;
        sum += w * v;
        // The outer product fills both triangles, so this reference holds the full matrix
        // whichever form the statistics under test use.
        sum2 += w * v * v.transpose();
    }
};

// Compares as much as the form of s keeps: the whole matrix, the diagonal with exact zeros around
// it, or a matrix of zeros. Both arguments must have the same dimension, since Eigen cannot
// subtract vectors of different sizes.
void expectMatches(const drwnSuffStats& s, const Reference& r, double tol)
{
    EXPECT_NEAR(s.count(), r.count, tol);
    EXPECT_LE((sumOf(s) - r.sum).cwiseAbs().maxCoeff(), tol);
    const Eigen::MatrixXd full = s.fullSumSq();
    switch (s.sumSqForm()) {
    case SUMSQ_FULL: EXPECT_LE((full - r.sum2).cwiseAbs().maxCoeff(), tol); break;
    case SUMSQ_DIAGONAL:
        EXPECT_LE((full.diagonal() - r.sum2.diagonal()).cwiseAbs().maxCoeff(), tol);
        EXPECT_EQ((full - Eigen::MatrixXd(full.diagonal().asDiagonal())).cwiseAbs().maxCoeff(), 0.0);
        break;
    default: EXPECT_EQ(full.cwiseAbs().maxCoeff(), 0.0);
    }
}

} // namespace

TEST_F(drwnSuffStatsTest, WorkedExamplesInEveryForm)
{
    drwnSuffStats d;
    EXPECT_EQ(d.dimension(), 1);
    EXPECT_EQ(d.sumSqForm(), SUMSQ_FULL);
    EXPECT_EQ(d.count(), 0.0);
    EXPECT_EQ(d.sum(), std::vector<double>{0.0});
    EXPECT_EQ(d.fullSumSq(), Eigen::MatrixXd::Zero(1, 1));

    const std::vector<std::vector<double>> xs = {{1, 2}, {3, 4}};
    Eigen::MatrixXd full(2, 2);
    // From the points (1, 2) and (3, 4): 1 + 9 = 10, 2 + 12 = 14 and 4 + 16 = 20.
    full << 10, 14, 14, 20;
    const struct
    {
        drwnSumSqForm form;
        Eigen::MatrixXd expected;
    } forms[] = {
        {SUMSQ_FULL, full},
        {SUMSQ_DIAGONAL, Eigen::MatrixXd(Eigen::Vector2d(10, 20).asDiagonal())},
        {SUMSQ_NONE, Eigen::MatrixXd::Zero(2, 2)},
    };
    for (const auto& f : forms) {
        drwnSuffStats s(2, f.form);
        s.accumulate(xs[0]);
        s.accumulate(xs[1]);
        EXPECT_EQ(s.count(), 2.0);
        EXPECT_EQ(s.sum(), (std::vector<double>{4, 6}));
        EXPECT_EQ(s.fullSumSq(), f.expected);
        EXPECT_EQ(s.sumSqDiagonal(1), f.form == SUMSQ_NONE ? 0.0 : 20.0);

        drwnSuffStats half(2, f.form);
        // One weight applies to each point of the set, so two points at 0.5 give count 1 and
        // exactly half of the sums.
        half.accumulate(xs, 0.5);
        EXPECT_EQ(half.count(), 1.0);
        EXPECT_EQ(half.sum(), (std::vector<double>{2, 3}));
        EXPECT_EQ(half.fullSumSq(), f.expected / 2);

        // subtract undoes accumulate.
        s.accumulate(std::vector<double>{-5, 0.25}, 3.0);
        s.subtract(std::vector<double>{-5, 0.25}, 3.0);
        s.accumulate(std::vector<double>{7, 7});
        s.subtract(std::vector<double>{7, 7});
        EXPECT_EQ(s.count(), 2.0);
        EXPECT_EQ(s.sum(), (std::vector<double>{4, 6}));
        EXPECT_EQ(s.fullSumSq(), f.expected);
        // Takes out the whole weight, 2 points * 1.0 against a count of 2, which is the limit that
        // subtract still accepts.
        s.subtract(xs, 1.0);
        EXPECT_EQ(s.count(), 0.0);
        EXPECT_EQ(s.fullSumSq(), Eigen::MatrixXd::Zero(2, 2));

        drwnSuffStats diag = half;
        // Diagonalizing also turns the SUMSQ_NONE form into SUMSQ_DIAGONAL, but with a zero
        // diagonal, as no squares were ever kept.
        diag.diagonalize();
        EXPECT_EQ(diag.sumSqForm(), SUMSQ_DIAGONAL);
        EXPECT_EQ(diag.fullSumSq(), Eigen::MatrixXd(f.expected.diagonal().asDiagonal()) / 2);
    }

    // Merging across forms touches only what both hold.
    drwnSuffStats f(2, SUMSQ_FULL), g(2, SUMSQ_DIAGONAL), none(2, SUMSQ_NONE);
    f.accumulate(xs);
    g.accumulate(xs);
    none.accumulate(xs);
    drwnSuffStats fullPlusDiag = f;
    // The diagonal gains twice that of g, 10 + 2 * 10 = 30 and 20 + 2 * 20 = 60, while the
    // off-diagonal 14 stays because g has nothing to add there.
    fullPlusDiag.accumulate(g, 2.0);
    Eigen::MatrixXd expected = full;
    expected.diagonal() *= 3.0;
    EXPECT_EQ(fullPlusDiag.fullSumSq(), expected);
    drwnSuffStats diagPlusFull = g;
    diagPlusFull.accumulate(f);
    EXPECT_EQ(diagPlusFull.fullSumSq(), Eigen::MatrixXd(Eigen::Vector2d(20, 40).asDiagonal()));
    drwnSuffStats fullPlusNone = f;
    // Count and sum still grow when the other side holds no products, so here the count of 4
    // covers more points than the products do.
    fullPlusNone.accumulate(none);
    EXPECT_EQ(fullPlusNone.fullSumSq(), full);
    EXPECT_EQ(fullPlusNone.count(), 4.0);
    none.accumulate(f);
    EXPECT_EQ(none.fullSumSq(), Eigen::MatrixXd::Zero(2, 2));

    // Built from parts, the object takes the matrix as it is and does not check it against the
    // count and sum: these products are not those of three points with sum (1, 2).
    drwnSuffStats fromParts(3.0, Eigen::Vector2d(1, 2), full);
    EXPECT_EQ(fromParts.dimension(), 2);
    EXPECT_EQ(fromParts.fullSumSq(), full);
    EXPECT_EQ(fromParts.sumSq(0, 1), 14.0);
    // The caller owns the clone, so the unique_ptr deletes it.
    std::unique_ptr<drwnSuffStats> copy(fromParts.clone());
    EXPECT_EQ(copy->count(), 3.0);
    EXPECT_EQ(copy->fullSumSq(), full);
    EXPECT_STREQ(copy->type(), "drwnSuffStats");
}

TEST_F(drwnSuffStatsTest, AccumulateMergeAndDiagonalizeAgainstEigen)
{
    std::mt19937 rng(3);
    std::normal_distribution<double> value(0.0, 10.0);
    std::uniform_real_distribution<double> weight(0.1, 3.0);
    for (const drwnSumSqForm form : {SUMSQ_FULL, SUMSQ_DIAGONAL, SUMSQ_NONE}) {
        const int n = 7;
        drwnSuffStats a(n, form), b(n, form), all(n, form);
        Reference ra(n), rb(n), rall(n);
        std::vector<std::vector<double>> set;
        for (int i = 0; i < 300; i++) {
            std::vector<double> x(static_cast<size_t>(n));
            for (double& v : x) v = value(rng);
            const double w = weight(rng);
            // Even points go into a one by one with their own weight; odd ones are collected and
            // go into b as a set with the single weight 0.75. Both halves are also recorded in
            // rall, to check the merge.
            if (i % 2 == 0) {
                a.accumulate(x, w);
                ra.add(x, w);
            } else {
                set.push_back(x);
                rb.add(x, 0.75);
            }
            rall.add(x, i % 2 == 0 ? w : 0.75);
        }
        b.accumulate(set, 0.75);
        expectMatches(a, ra, 1e-8);
        expectMatches(b, rb, 1e-8);
        // Merging adds the two halves in another order than rall did, so the last bits may differ
        // and a tolerance is needed.
        all.accumulate(a);
        all.accumulate(b);
        expectMatches(all, rall, 1e-8);
        all.subtract(b);
        // What remains after the subtraction carries the rounding of the larger combined sums,
        // hence the looser tolerance.
        expectMatches(all, ra, 1e-7);
        all.diagonalize();
        // After diagonalize() the form is SUMSQ_DIAGONAL, so expectMatches would compare the
        // diagonal with the real squares; for statistics that never kept any, it is zero.
        if (form == SUMSQ_NONE) {
            EXPECT_EQ(all.fullSumSq(), Eigen::MatrixXd::Zero(n, n)); // nothing to keep
        } else {
            expectMatches(all, ra, 1e-7);
        }
    }
}

TEST_F(drwnSuffStatsTest, FatalChecks)
{
    drwnSuffStats s(2);
    // The count of 0.5 is what the subtract cases below run up against: the unweighted call needs
    // 1.0, weight 0.75 exceeds it, two points at 0.5 need 1.0, and s taken twice from itself needs
    // 1.0. A NaN weight fails too, because a comparison with NaN is false.
    s.accumulate(std::vector<double>{1, 1}, 0.5);
    drwnSuffStats other(3);
    const struct
    {
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {[&] { s.accumulate(std::vector<double>{1}); }, "(int)x.size() == _n: 1 != 2"},
        {[&] { s.accumulate(std::vector<double>{1}, 2.0); }, "(int)x.size() == _n: 1 != 2"},
        {[&] { s.subtract(std::vector<double>{1}); }, "(int)x.size() == _n: 1 != 2"},
        {[&] { s.subtract(std::vector<double>{1, 2, 3}, 0.1); }, "(int)x.size() == _n"},
        {[&] { s.subtract(std::vector<double>{1, 1}); }, "_count >= 1.0"},
        {[&] { s.subtract(std::vector<double>{1, 1}, 0.75); }, "_count >= w"},
        {[&] { s.subtract(std::vector<double>{1, 1}, NAN); }, "_count >= w"},
        {[&] { s.subtract(std::vector<std::vector<double>>{{1, 1}, {1, 1}}, 0.5); }, "w * x.size() <= _count"},
        {[&] { s.accumulate(other); }, "stats._n == _n"},
        {[&] { s.subtract(other); }, "stats._n == _n"},
        {[&] { s.subtract(s, 2.0); }, "w * stats._count <= _count"},
        {[&] { s.initialize(0); }, "n > 0"},
        {[&] { drwnSuffStats(1.0, Eigen::Vector2d(1, 1), Eigen::MatrixXd::Zero(2, 3)); }, "_sum2.rows() == _sum2.cols()"},
        {[&] { drwnSuffStats(1.0, Eigen::Vector2d(1, 1), Eigen::MatrixXd::Zero(3, 3)); }, "_sum2.rows() == _sum.rows()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        expectFatal(c.call, c.text);
    }
    // The cases share s, so this shows that the refused calls changed neither count nor sum, not
    // even in part.
    EXPECT_EQ(s.count(), 0.5);
    EXPECT_EQ(s.sum(), (std::vector<double>{0.5, 0.5}));
    // A negative weight is accepted.
    s.accumulate(std::vector<double>{1, 1}, -0.25);
    EXPECT_EQ(s.count(), 0.25);
    // n <= 0 at construction leaves the sums empty.
    drwnSuffStats empty(0);
    EXPECT_TRUE(empty.sum().empty());
}

TEST_F(drwnSuffStatsTest, XmlRoundTripsInBothEncodings)
{
    std::mt19937 rng(11);
    std::normal_distribution<double> value(0.0, 1e3);
    for (const drwnXMLEncoder encoder : {drwnXMLEncoder::BASE64, drwnXMLEncoder::TEXT}) {
        drwnXMLUtils::setDefaultEncoder(encoder);
        for (const drwnSumSqForm form : {SUMSQ_FULL, SUMSQ_DIAGONAL, SUMSQ_NONE}) {
            drwnSuffStats s(4, form);
            for (int i = 0; i < 20; i++) {
                std::vector<double> x(4);
                // Dividing by 3 gives values without a short decimal form, so a loss of digits in
                // the encoding would show.
                for (double& v : x) v = value(rng) / 3.0;
                s.accumulate(x, 1.0 / (1 + i));
            }
            drwnXMLElement xml = drwnXMLElement::createTopElement("drwnSuffStats");
            ASSERT_TRUE(s.save(xml));
            // Starts with another dimension and form, so load must replace both rather than fill
            // what is there.
            drwnSuffStats back(1, SUMSQ_NONE);
            ASSERT_TRUE(back.load(drwnXMLElement::parseString(xml.toXMLString(true), "drwnSuffStats")));
            EXPECT_EQ(back.sumSqForm(), SUMSQ_FULL); // read back always in the full form
            EXPECT_EQ(back.dimension(), 4);
            // The count is written as a formatted attribute and may lose digits under either
            // encoder, so the expected value takes the same trip through text.
            EXPECT_EQ(back.count(), std::stod(drwnXMLUtils::formatValue(s.count())));
            const Eigen::MatrixXd expected = s.fullSumSq();
            // Base64 carries the bytes of the doubles and must come back exactly; text rounds, so
            // entries may be off by 1e-5 of the largest one.
            if (encoder == drwnXMLEncoder::BASE64) {
                EXPECT_EQ(sumOf(back), sumOf(s));
                EXPECT_EQ(back.fullSumSq(), expected);
            } else {
                EXPECT_LE((sumOf(back) - sumOf(s)).cwiseAbs().maxCoeff(), 1e-5 * sumOf(s).cwiseAbs().maxCoeff());
                EXPECT_LE((back.fullSumSq() - expected).cwiseAbs().maxCoeff(), 1e-5 * expected.cwiseAbs().maxCoeff());
            }
            // Off-diagonal entries of the diagonal and none forms are written as zeros.
            if (form != SUMSQ_FULL) {
                EXPECT_EQ(back.fullSumSq()(0, 1), 0.0);
            }
        }
    }
    drwnSuffStats big(1);
    // The attribute keeps six significant digits, so 1234567 is stored as 1.23457e+06 and read
    // back as 1234570. Large counts do not survive a round trip unchanged.
    big.accumulate(std::vector<double>{1.0}, 1234567.0);
    drwnXMLElement xml = drwnXMLElement::createTopElement("s");
    big.save(xml);
    EXPECT_STREQ(xml.getAttribute("count"), "1.23457e+06");
    drwnSuffStats back;
    ASSERT_TRUE(back.load(xml));
    EXPECT_EQ(back.count(), 1234570.0);

    // The object file through the writeable base.
    const std::string file = path("stats.xml");
    ASSERT_TRUE(big.writeFile(file.c_str()));
    drwnSuffStats fromFile(3);
    ASSERT_TRUE(fromFile.readFile(file.c_str()));
    EXPECT_EQ(fromFile.dimension(), 1);
}

TEST_F(drwnSuffStatsTest, DamagedElementsAreRefusedAndChangeNothing)
{
    drwnXMLUtils::setDefaultEncoder(drwnXMLEncoder::TEXT);
    const std::string sum2 = R"(<sum rows="2" encoder="text">1 2</sum>)";
    const std::string sq2 = R"(<sumSq rows="2" cols="2" encoder="text">1 0 0 4</sumSq>)";
    // Each element breaks one rule, and the message tells which check caught it. 4294967298 is
    // 2^32 + 2: cut to 32 bits it would become 2 and fit the data, so the range has to be checked
    // before narrowing. 1e999 overflows to infinity and is refused as not finite. A claimed n of
    // 2000000000 is refused by comparing it with the two rows present. Four base64 characters
    // carry 3 bytes, where a 2 x 2 matrix needs 2 * 2 * 8 = 32.
    const struct
    {
        const char* label;
        std::string xml;
        const char* message;
    } cases[] = {
        {"no n", "<s count=\"1\">" + sum2 + sq2 + "</s>", "xml.getAttribute(\"n\") != NULL"},
        {"n not a number", "<s n=\"two\" count=\"1\">" + sum2 + sq2 + "</s>", "n > 0"},
        {"n negative", "<s n=\"-2\" count=\"1\">" + sum2 + sq2 + "</s>", "n > 0"},
        {"n beyond 32 bits", "<s n=\"4294967298\" count=\"1\">" + sum2 + sq2 + "</s>", "count out of range"},
        {"no count", "<s n=\"2\">" + sum2 + sq2 + "</s>", "xml.getAttribute(\"count\") != NULL"},
        {"count not finite", "<s n=\"2\" count=\"inf\">" + sum2 + sq2 + "</s>", "is not finite"},
        {"count overflowing", "<s n=\"2\" count=\"1e999\">" + sum2 + sq2 + "</s>", "is not finite"},
        {"two sums", "<s n=\"2\" count=\"1\">" + sum2 + sum2 + sq2 + "</s>", "xml.countChildren(\"sum\") == 1"},
        {"no sumSq", "<s n=\"2\" count=\"1\">" + sum2 + "</s>", "xml.countChildren(\"sumSq\") == 1"},
        {"sum of another length", "<s n=\"3\" count=\"1\">" + sum2 + sq2 + "</s>", "_sum.rows() == _n"},
        {"n huge with short data", "<s n=\"2000000000\" count=\"1\">" + sum2 + sq2 + "</s>", "_sum.rows() == _n"},
        {"sumSq not square", "<s n=\"2\" count=\"1\">" + sum2 + R"(<sumSq rows="2" cols="1" encoder="text">1 2</sumSq></s>)",
         "(_sum2.rows() == _n) && (_sum2.cols() == _n)"},
        {"sumSq of another size", "<s n=\"1\" count=\"1\"><sum rows=\"1\" encoder=\"text\">1</sum>" + sq2 + "</s>",
         "(_sum2.rows() == _n) && (_sum2.cols() == _n)"},
        {"sum not finite", "<s n=\"2\" count=\"1\"><sum rows=\"2\" encoder=\"text\">1 nan</sum>" + sq2 + "</s>",
         "non-finite sums"},
        {"sumSq rows beyond its data", "<s n=\"2\" count=\"1\">" + sum2 + R"(<sumSq rows="2" cols="2" encoder="base64">AAAA</sumSq></s>)",
         "n == m.rows() * m.cols() * sizeof(double)"},
    };
    for (const auto& c : cases) {
        // The starting state differs from a loaded one in form, count and square, so a load that
        // fails halfway through assigning would show. Refusal here is a false return with a logged
        // message, not an exception.
        drwnSuffStats s(1, SUMSQ_DIAGONAL);
        s.accumulate(std::vector<double>{3.0});
        ConsoleCapture capture;
        EXPECT_FALSE(s.load(drwnXMLElement::parseString(c.xml, "s"))) << c.label;
        capture.finish();
        EXPECT_NE(capture.err().find(c.message), std::string::npos) << c.label << ": " << capture.err();
        EXPECT_EQ(s.dimension(), 1) << c.label;
        EXPECT_EQ(s.sumSqForm(), SUMSQ_DIAGONAL) << c.label;
        EXPECT_EQ(s.count(), 1.0) << c.label;
        EXPECT_EQ(s.sumSqDiagonal(0), 9.0) << c.label;
    }
}

TEST_F(drwnSuffStatsTest, ConditionalStatisticsPerClass)
{
    drwnCondSuffStats c(2, 3, SUMSQ_DIAGONAL);
    EXPECT_EQ(c.numClasses(), 3);
    c.accumulate(std::vector<double>{1, 2}, 0);
    c.accumulate(std::vector<double>{3, 4}, 2, 2.0);
    // Parallel lists: point i goes to class y[i], with weight w[i] where a third list is given and
    // weight 1 otherwise. The set form further down sends its points to one class instead.
    c.accumulate({{1, 1}, {2, 2}}, std::vector<int>{0, 1});
    c.accumulate({{1, 0}, {0, 1}}, std::vector<int>{1, 2}, std::vector<double>{0.5, 0.25});
    c.accumulate(std::vector<std::vector<double>>{{5, 5}}, 1, 2.0);
    drwnSuffStats extra(2, SUMSQ_FULL);
    extra.accumulate(std::vector<double>{1, 1});
    c.accumulate(extra, 0, 1.0);
    // Class 0 has 1 + 1 + 1 from extra, class 1 has 1 + 0.5 + 2, and class 2 has 2 + 0.25.
    EXPECT_EQ(c[0].count(), 3.0);
    EXPECT_EQ(c[1].count(), 3.5);
    EXPECT_EQ(c[2].count(), 2.25);
    EXPECT_EQ(c[0].sum(), (std::vector<double>{3, 4}));
    // The removals need not follow the order of adding, as long as a class keeps enough weight for
    // each one. Class 1 ends with 3.5 - 2 = 1.5.
    c.subtract(extra, 0, 1.0);
    c.subtract(std::vector<double>{1, 2}, 0);
    c.subtract(std::vector<double>{3, 4}, 2, 2.0);
    c.subtract({{0, 1}}, std::vector<int>{2}, std::vector<double>{0.25});
    c.subtract({{1, 1}}, std::vector<int>{0});
    c.subtract(std::vector<std::vector<double>>{{5, 5}}, 1, 2.0);
    EXPECT_EQ(c[0].count(), 0.0);
    EXPECT_EQ(c[2].count(), 0.0);
    EXPECT_EQ(c[1].count(), 1.5);

    drwnCondSuffStats t(1, 3, SUMSQ_FULL);
    t.accumulate(std::vector<double>{2}, 0);
    t.accumulate(std::vector<double>{5}, 2);
    // Moves class 0 into class 2 and empties the source: sums 2 + 5 = 7, squares 4 + 25 = 29.
    t.transfer(0, 2);
    EXPECT_EQ(t[2].count(), 2.0);
    EXPECT_EQ(t[2].sum(), std::vector<double>{7});
    EXPECT_EQ(t[2].sumSqDiagonal(0), 29.0);
    EXPECT_EQ(t[0].count(), 0.0);
    EXPECT_EQ(t[0].sum(), std::vector<double>{0});
    // Adding the source and then clearing it would wipe the class when source and target are the
    // same.
    t.transfer(2, 2); // onto itself: nothing is lost
    EXPECT_EQ(t[2].count(), 2.0);

    // Zero classes are accepted by the constructor but refused by initialize().
    drwnCondSuffStats none(4, 0, SUMSQ_FULL);
    EXPECT_EQ(none.numClasses(), 0);
    const struct
    {
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {[&] { none.initialize(4, 0); }, "(n > 0) && (k > 0)"},
        {[&] { c.accumulate(std::vector<double>{1, 2}, 3); }, "(y >= 0) && (y < _k)"},
        {[&] { c.subtract(std::vector<double>{1, 2}, -1); }, "(y >= 0) && (y < _k)"},
        {[&] { c.accumulate({{1, 2}}, std::vector<int>{}); }, "x.size() == y.size()"},
        {[&] { c.accumulate({{1, 2}}, std::vector<int>{0}, std::vector<double>{}); },
         "(x.size() == y.size()) && (x.size() == w.size())"},
        {[&] { t.transfer(3, 0); }, "(y >= 0) && (y < _k)"},
        {[&] { t.transfer(0, 3); }, "(k >= 0) && (k < _k)"},
    };
    for (const auto& f : cases) expectFatal(f.call, f.text);
}

TEST_F(drwnSuffStatsTest, ConditionalXmlRoundTripAndRefusals)
{
    for (const drwnXMLEncoder encoder : {drwnXMLEncoder::BASE64, drwnXMLEncoder::TEXT}) {
        drwnXMLUtils::setDefaultEncoder(encoder);
        drwnCondSuffStats c(2, 3, SUMSQ_FULL);
        c.accumulate(std::vector<double>{1.0 / 3.0, 2}, 0);
        c.accumulate(std::vector<double>{3, -4}, 1, 0.1);
        c.accumulate(std::vector<double>{5, 6}, 2);
        drwnXMLElement xml = drwnXMLElement::createTopElement("drwnCondSuffStats");
        ASSERT_TRUE(c.save(xml));
        EXPECT_EQ(xml.countChildren("drwnSuffStats"), 3);
        // Each child carries its class index in k, matching its position among the children.
        for (int i = 0; i < 3; i++) EXPECT_EQ(std::string(xml.getChild("drwnSuffStats", i).getAttribute("k")), std::to_string(i));
        drwnCondSuffStats back;
        ASSERT_TRUE(back.load(drwnXMLElement::parseString(xml.toXMLString(true), "drwnCondSuffStats")));
        ASSERT_EQ(back.numClasses(), 3);
        EXPECT_EQ(back.dimension(), 2);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(back[i].count(), std::stod(drwnXMLUtils::formatValue(c[i].count())));
            // The largest entry is 36, from 6 * 6 in class 2, so the text tolerance is 1e-5 of
            // that; base64 must be exact.
            const double tol = encoder == drwnXMLEncoder::BASE64 ? 0.0 : 1e-5 * 36;
            EXPECT_LE((sumOf(back[i]) - sumOf(c[i])).cwiseAbs().maxCoeff(), tol);
            EXPECT_LE((back[i].fullSumSq() - c[i].fullSumSq()).cwiseAbs().maxCoeff(), tol);
        }
        const std::string file = path("cond.xml");
        ASSERT_TRUE(c.writeFile(file.c_str()));
        drwnCondSuffStats fromFile;
        ASSERT_TRUE(fromFile.readFile(file.c_str()));
        EXPECT_EQ(fromFile.numClasses(), 3);
    }

    drwnXMLUtils::setDefaultEncoder(drwnXMLEncoder::TEXT);
    const std::string one = R"(<drwnSuffStats n="1" count="1"><sum rows="1" encoder="text">2</sum><sumSq rows="1" cols="1" encoder="text">4</sumSq></drwnSuffStats>)";
    const std::string two = R"(<drwnSuffStats n="2" count="1"><sum rows="2" encoder="text">2 1</sum><sumSq rows="2" cols="2" encoder="text">4 0 0 1</sumSq></drwnSuffStats>)";
    // The last two cases have a valid first class and a bad second one, so they also show that
    // classes already read are dropped when a later one fails.
    const struct
    {
        const char* label;
        std::string xml;
        const char* message;
    } cases[] = {
        {"k above the children", "<c n=\"1\" k=\"3\">" + one + one + "</c>", "xml.countChildren(\"drwnSuffStats\") == k"},
        {"no k", "<c n=\"1\">" + one + "</c>", "xml.getAttribute(\"k\") != NULL"},
        {"no n", "<c k=\"1\">" + one + "</c>", "xml.getAttribute(\"n\") != NULL"},
        {"k zero", "<c n=\"1\" k=\"0\"></c>", "(n > 0) && (k > 0)"},
        {"class of another dimension", "<c n=\"1\" k=\"2\">" + one + two + "</c>", "class 1 of dimension 2 for n = 1"},
        {"damaged class", "<c n=\"1\" k=\"2\">" + one + "<drwnSuffStats n=\"1\"/></c>", "xml.getAttribute(\"count\") != NULL"},
    };
    for (const auto& r : cases) {
        drwnCondSuffStats c(1, 1, SUMSQ_FULL);
        c.accumulate(std::vector<double>{7}, 0);
        ConsoleCapture capture;
        EXPECT_FALSE(c.load(drwnXMLElement::parseString(r.xml, "c"))) << r.label;
        capture.finish();
        EXPECT_NE(capture.err().find(r.message), std::string::npos) << r.label << ": " << capture.err();
        EXPECT_EQ(c.numClasses(), 1) << r.label;
        // The good first class in the XML has sum 2, so still finding 7 proves that nothing was
        // taken over.
        EXPECT_EQ(c[0].sum(), std::vector<double>{7}) << r.label;
    }
}
