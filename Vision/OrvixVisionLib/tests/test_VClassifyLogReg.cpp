/*
 * Pins down a logistic regression whose activation is the bias plus the sum of scale * weight *
 * value, turned into two probabilities by a sigmoid. Side files built by hand check the binary
 * format, the worked probabilities and the refusal of damaged input. The training tests compare
 * the fitted parameters with a separate Newton solver for the same loss, which borrows the scales
 * of the trained classifier and so has to run after it. The remaining tests cover the split of a
 * saved model into XML and side file, and the configuration values.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyLogReg.h"
#include "Vision/OrvixVisionLib/Learning/VBoostBasis.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ClassifierTestSupport.h"
#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <QDir>

#include <cmath>

using namespace OrvixVisionLib;

namespace {

class VClassifyLogRegTest : public TemporaryFolderTest
{
protected:
    // The side file of d = 3 with bias 0.25.
    static QByteArray three_dimensions()
    {
        // One count and 1 + 3 + 3 = 7 doubles make 4 + 56 = 60 bytes, with all weights before all
        // scales. No means are stored: the scales multiply the raw sample values.
        return SideFileBytes().i32(3).f64(0.25).f64s({1.0, -2.0, 0.5}).f64s({0.5, 0.25, 2.0}).bytes;
    }
};

TEST_F(VClassifyLogRegTest, SideFileOfThreeDimensionsIsSixtyBytes)
{
    const QByteArray bytes = three_dimensions();
    ASSERT_EQ(bytes.size(), 60);
    put_bytes(path("m.bin"), bytes);
    VClassifyLogReg logreg;
    ASSERT_TRUE(logreg.load(path("m.bin")));
    EXPECT_EQ(logreg.no_dimensions, 3u);
    EXPECT_EQ(logreg.bias, 0.25);
    EXPECT_EQ(logreg.weights, (std::vector<double>{1.0, -2.0, 0.5}));
    EXPECT_EQ(logreg.scales, (std::vector<double>{0.5, 0.25, 2.0}));
    // a = 0.25 + 0.5*1*1 + 0.25*(-2)*2 + 2*0.5*(-1) = -1.25
    const VArray p = logreg.classify_one(column({1, 2, -1}));
    ASSERT_EQ(p.inq_no_elements(), 2);
    EXPECT_DOUBLE_EQ(p(1), 1.0 / (1.0 + std::exp(1.25)));
    EXPECT_DOUBLE_EQ(p(0), 1.0 - p(1));
}

// With a count of 0 the file ends after the bias, and there is no sample length to hold a sample
// to. One value or three both give sigmoid(-0.5), about 0.378.
TEST_F(VClassifyLogRegTest, BiasOnlySideFileGivesTheSameProbabilityForEverySample)
{
    const QByteArray bytes = SideFileBytes().i32(0).f64(-0.5).bytes;
    ASSERT_EQ(bytes.size(), 12);
    put_bytes(path("m.bin"), bytes);
    VClassifyLogReg logreg;
    ASSERT_TRUE(logreg.load(path("m.bin")));
    for (const VArray& sample : {column({1}), column({4, 5, 6})})
        EXPECT_DOUBLE_EQ(logreg.classify_one(sample)(1), 1.0 / (1.0 + std::exp(0.5)));
}

// The activation is 0 + 0.5 * 2 * 1 = 1, and sigmoid(1) is about 0.731.
TEST_F(VClassifyLogRegTest, ScaledWeightGivesTheWorkedProbabilities)
{
    put_bytes(path("m.bin"), SideFileBytes().i32(1).f64(0.0).f64(2.0).f64(0.5).bytes);
    VClassifyLogReg logreg;
    ASSERT_TRUE(logreg.load(path("m.bin")));
    const VArray p = logreg.classify_one(column({1}));
    EXPECT_NEAR(p(0), 0.268941421369995, 1e-12);
    EXPECT_NEAR(p(1), 0.731058578630005, 1e-12);
}

// The model loaded first has one dimension and most of the damaged files claim another count, so a
// partial takeover would show in no_dimensions or in the probability. The absurd count would need
// 12 + 16 * 2147483647 bytes, about 3.4e10, which does not fit in 32 bits. This load refuses
// without a report, hence the expected count of 0.
TEST_F(VClassifyLogRegTest, RefusedSideFilesChangeNothing)
{
    const QByteArray good = three_dimensions();
    const QByteArray nan_weight = SideFileBytes().i32(3).f64(0.25).f64s({1.0, nan_value, 0.5}).f64s({0.5, 0.25, 2.0}).bytes;
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"truncated", good.left(59)},
        {"oversized", good + QByteArray(1, '\0')},
        {"negative count", SideFileBytes().i32(-1).f64(0.0).bytes},
        {"absurd count", SideFileBytes().i32(0x7fffffff).f64(0.0).bytes},
        {"empty", QByteArray()},
        {"weight not finite", nan_weight},
    };
    put_bytes(path("ok.bin"), SideFileBytes().i32(1).f64(0.0).f64(2.0).f64(0.5).bytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VClassifyLogReg logreg;
        ASSERT_TRUE(logreg.load(path("ok.bin")));
        put_bytes(path("bad.bin"), c.bytes);
        ReportCapture capture;
        EXPECT_FALSE(logreg.load(path("bad.bin")));
        EXPECT_EQ(capture.count(), 0);
        EXPECT_EQ(logreg.no_dimensions, 1u);
        EXPECT_NEAR(logreg.classify_one(column({1}))(1), 0.731058578630005, 1e-12);
    }
    VClassifyLogReg missing;
    ReportCapture capture;
    EXPECT_FALSE(missing.load(path("none.bin")));
    EXPECT_EQ(capture.count(), 0);
}

// A flip in the count changes the expected length of 12 + 16 * d bytes, so a file that loads must
// still have three dimensions. A flip in the exponent can turn the weight 1.0 into infinity, which
// has to be refused. It can also turn the weight 0.5 into 2^1023, which is finite; its term then
// overflows to infinity, but the sigmoid of that is 1 and the result stays finite.
TEST_F(VClassifyLogRegTest, EveryFlippedBitIsRefusedOrReadsFiniteValues)
{
    const QByteArray good = three_dimensions();
    for (int bit = 0; bit < good.size() * 8; ++bit) {
        QByteArray bytes = good;
        bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (1 << (bit % 8)));
        put_bytes(path("flip.bin"), bytes);
        VClassifyLogReg logreg;
        if (logreg.load(path("flip.bin"))) {
            EXPECT_EQ(logreg.no_dimensions, 3u);
            const VArray p = logreg.classify_one(column({1, 2, 3}));
            EXPECT_TRUE(p.inq_is_finite());
        }
    }
}

// The shape counts as well as the length: a row of three values is refused where a column of three
// is accepted. Refusals give an empty array, while a sample without data still gets an answer.
TEST_F(VClassifyLogRegTest, SamplesOfAnotherLengthAreRefused)
{
    put_bytes(path("m.bin"), three_dimensions());
    VClassifyLogReg logreg;
    ReportCapture capture;
    EXPECT_TRUE(logreg.classify_one(column({1, 2, 3})).is_empty());
    EXPECT_EQ(capture.last(), "VClassifyLogReg::classify_one -- the classifier is not trained\n");
    ASSERT_TRUE(logreg.load(path("m.bin")));
    EXPECT_TRUE(logreg.classify_one(column({1, 2})).is_empty());
    EXPECT_TRUE(logreg.classify_one(row({1, 2, 3})).is_empty());
    EXPECT_EQ(capture.last(), "VClassifyLogReg::classify_one -- the sample must be a column of 3 values\n");
    // A sample without data has activation 0.
    const VArray p = logreg.classify_one(VArray());
    EXPECT_EQ(p(1), 0.5);
    EXPECT_EQ(capture.last(), "VClassifyLogReg::compute_activation - data pointer is not set\n");
}

// An untrained classifier still writes its parameter element, but without "src" and without
// creating a side file. Reading that element back fails because it names no file.
TEST_F(VClassifyLogRegTest, UntrainedParametersHaveNoSideFile)
{
    VClassifyLogReg logreg;
    const VXmlNode node = logreg.write_params_to_xml(path("a.xml"));
    ParsedNode parsed(node);
    EXPECT_EQ(parsed.root.inq_name(), "classifier_params");
    EXPECT_FALSE(parsed.root.has_property("src"));
    EXPECT_FALSE(QFile::exists(path("a.bin").to_qstring()));
    ReportCapture capture;
    EXPECT_FALSE(logreg.read_params_from_xml(parsed.root));
    EXPECT_EQ(capture.last(), "VClassifyLogReg::read_params_from_xml - Cannot read binary filename\n");
}

TEST_F(VClassifyLogRegTest, SideFileNameReplacesOnlyTheFinalXml)
{
    VClassifyLogReg logreg;
    put_bytes(path("m.bin"), three_dimensions());
    ASSERT_TRUE(logreg.load(path("m.bin")));
    // The directory name contains ".xml" too, so replacing the first match would point into
    // "a.bin.d", which does not exist. A name without the ending gets ".bin" appended.
    ASSERT_TRUE(QDir(dir.path()).mkpath("a.xml.d"));
    const struct {
        const char* xml;
        const char* side;
    } cases[] = {{"a.xml.d/model.xml", "a.xml.d/model.bin"}, {"plain", "plain.bin"}};
    for (const auto& c : cases) {
        ParsedNode parsed(logreg.write_params_to_xml(path(c.xml)));
        VString src;
        ASSERT_TRUE(parsed.root.inq_prop_val("src", src));
        EXPECT_EQ(src, path(c.side));
        EXPECT_EQ(bytes_of(path(c.side)), three_dimensions());
    }
}

// The side file is valid and has three dimensions, but the XML says two. The disagreement gives
// one report and must leave the classifier untrained, not holding the parameters of the file.
TEST_F(VClassifyLogRegTest, ParametersMustAgreeWithTheirSideFile)
{
    put_bytes(path("m.bin"), three_dimensions());
    VXmlDoc doc;
    VXmlNode node(doc, "classifier_params");
    node.add_property("dimensions", 2);
    node.add_property("src", path("m.bin"));
    ParsedNode parsed(node);
    VClassifyLogReg logreg;
    ReportCapture capture;
    EXPECT_FALSE(logreg.read_params_from_xml(parsed.root));
    EXPECT_EQ(capture.count(), 1);
    EXPECT_FALSE(logreg.is_trained());
}

// The penalised logistic loss of the classifier's parameterisation, minimised
// by Newton's method: theta = (b, w), a_i = b + sum_j s_j w_j x_ij.
Eigen::VectorXd newton_optimum(const VArray& data, const VArray& labels, const std::vector<double>& scales, double lambda)
{
    const int d = data.inq_no_rows();
    const int n = data.inq_no_cols();
    // One row per sample, whereas the data has one column per sample. The leading 1 belongs to the
    // bias, and the scales go into the matrix so that the penalty acts on w itself and not on s *
    // w.
    Eigen::MatrixXd z(n, d + 1);
    for (int i = 0; i < n; ++i) {
        z(i, 0) = 1.0;
        for (int j = 0; j < d; ++j)
            z(i, j + 1) = scales[j] * data(j, i);
    }
    Eigen::VectorXd theta = Eigen::VectorXd::Zero(d + 1);
    // The penalty lambda * |w|^2 has the gradient 2 * lambda * w and the second derivative 2 *
    // lambda. The bias is left out of it, hence the zero in the corner.
    Eigen::MatrixXd penalty = Eigen::MatrixXd::Identity(d + 1, d + 1) * 2.0 * lambda;
    penalty(0, 0) = 0.0;
    for (int iteration = 0; iteration < 50; ++iteration) {
        const Eigen::VectorXd a = z * theta;
        Eigen::VectorXd gradient = penalty * theta;
        Eigen::MatrixXd hessian = penalty;
        for (int i = 0; i < n; ++i) {
            const double p = 1.0 / (1.0 + std::exp(-a(i)));
            // For labels 0 and 1 the loss has the derivative p - label with respect to the
            // activation, and p * (1 - p) as its second derivative.
            gradient += (p - labels(i)) * z.row(i).transpose();
            hessian += p * (1 - p) * z.row(i).transpose() * z.row(i);
        }
        // A full Newton step. With lambda above 0 the Hessian is positive definite as long as some
        // p * (1 - p) is not rounded to zero, so the system can be solved.
        theta -= hessian.ldlt().solve(gradient);
    }
    return theta;
}

TEST_F(VClassifyLogRegTest, TrainingReachesTheNewtonOptimumOfTheSameLoss)
{
    const Blobs blobs = make_blobs(3, 60, 1.5, 7);
    VClassifyLogReg logreg;
    logreg.regularisation_factor = 0.1;
    ASSERT_TRUE(logreg.train_classifier(blobs.data, blobs.labels, 2));
    // The optimum depends on the scales, so they are taken from the trained classifier; other
    // scales would give other weights under the same penalty.
    const Eigen::VectorXd theta = newton_optimum(blobs.data, blobs.labels, logreg.scales, 0.1);
    EXPECT_NEAR(logreg.bias, theta(0), 1e-4);
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(logreg.weights[j], theta(j + 1), 1e-4) << j;
    // The scale factors are 1 / sigma of each dimension.
    std::vector<double> means;
    std::vector<double> sigmas;
    VBoostBasis::row_statistics(blobs.data, means, sigmas);
    for (int j = 0; j < 3; ++j)
        EXPECT_DOUBLE_EQ(logreg.scales[j], 1.0 / sigmas[j]);
    // The blobs overlap little: most training samples are right.
    const VArray p = logreg.classify_many(blobs.data, blobs.labels);
    EXPECT_LT(logreg.GetERR(), 0.2);
    EXPECT_EQ(p.inq_no_cols(), 120);
}

// The reciprocal of a zero spread would be infinite, so a constant dimension gets scale 1. The
// value 0.1 is not exact in binary, so the computed spread may be a tiny number instead of zero,
// and its reciprocal would be huge.
TEST_F(VClassifyLogRegTest, ConstantDimensionIsStoredWithScaleOne)
{
    Blobs blobs = make_blobs(2, 20, 2.0, 3);
    for (int i = 0; i < blobs.data.inq_no_cols(); ++i)
        blobs.data(1, i) = 0.1;
    VClassifyLogReg logreg;
    ASSERT_TRUE(logreg.train_classifier(blobs.data, blobs.labels, 2));
    EXPECT_EQ(logreg.scales[1], 1.0);
    EXPECT_TRUE(std::isfinite(logreg.weights[1]));
}

// Each refusal must come before any parameter is set, so the classifier still counts as untrained.
// Five samples per blob make ten columns, which two labels cannot cover.
TEST_F(VClassifyLogRegTest, TrainingRefusesWhatItCannotUse)
{
    const Blobs blobs = make_blobs(2, 5, 1.0, 1);
    VArray with_nan = blobs.data;
    with_nan(0, 3) = nan_value;
    struct Case {
        const char* what;
        VArray data;
        VArray labels;
        int classes;
        const char* message;
    };
    const char* shape = "VClassifyLogReg::train_classifier -- the data must be a finite d x n matrix with n finite labels\n";
    const Case cases[] = {
        {"three classes", blobs.data, blobs.labels, 3, "VClassifyLogReg::train_classifier - can only train with binary data\n"},
        {"no data", VArray(), VArray(), 2, shape},
        {"too few labels", blobs.data, row({0, 1}), 2, shape},
        {"a value that is not finite", with_nan, blobs.labels, 2, shape},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VClassifyLogReg logreg;
        ReportCapture capture;
        EXPECT_FALSE(logreg.train_classifier(c.data, c.labels, c.classes));
        EXPECT_EQ(capture.last(), c.message);
        EXPECT_FALSE(logreg.is_trained());
    }
}

// The side file takes 12 + 16 * 4 = 76 bytes; the regularisation factor and the iteration limit
// have no place in it and return through the XML. Equality is expected because the parameters are
// stored as binary doubles.
TEST_F(VClassifyLogRegTest, XmlRoundTripClassifiesIdentically)
{
    const Blobs blobs = make_blobs(4, 30, 1.0, 11);
    VClassifyLogReg logreg;
    logreg.regularisation_factor = 0.05;
    logreg.max_opt_iterations = 120;
    ASSERT_TRUE(logreg.train_classifier(blobs.data, blobs.labels, 2));
    const VString file = path("model.xml");
    ASSERT_TRUE(logreg.save(file));
    EXPECT_EQ(bytes_of(path("model.bin")).size(), 12 + 16 * 4);
    VClassifyLogReg reader;
    ASSERT_TRUE(reader.Load(file));
    EXPECT_EQ(reader.regularisation_factor, 0.05);
    EXPECT_EQ(reader.max_opt_iterations, 120);
    for (int i = 0; i < blobs.data.inq_no_cols(); ++i)
        EXPECT_EQ(reader.classify_one(blobs.data.inq_col(i))(1), logreg.classify_one(blobs.data.inq_col(i))(1));
    // The clone is a separate classifier with the same answers.
    const auto copy = std::dynamic_pointer_cast<VClassifyLogReg>(reader.clone());
    ASSERT_TRUE(copy);
    // Shifting the bias of the source would change the answer of a clone that shared its
    // parameters.
    reader.bias += 1.0;
    EXPECT_EQ(copy->classify_one(blobs.data.inq_col(0))(1), logreg.classify_one(blobs.data.inq_col(0))(1));
}

// Value 1 is a whole number, so 41.9 is cut to 41 and not rounded. An index without a meaning,
// such as 7, is accepted on setting, and reading it succeeds with 0, so the return value does not
// tell whether an index is in use.
TEST_F(VClassifyLogRegTest, ConfigurationValuesByIndex)
{
    VClassifyLogReg logreg;
    EXPECT_EQ(logreg.inq_no_config_values(), 2);
    EXPECT_TRUE(logreg.set_config_value(0, 0.3));
    EXPECT_TRUE(logreg.set_config_value(1, 41.9));
    EXPECT_TRUE(logreg.set_config_value(7, 5.0));
    double value = -1;
    EXPECT_TRUE(logreg.inq_config_value(0, value));
    EXPECT_EQ(value, 0.3);
    EXPECT_TRUE(logreg.inq_config_value(1, value));
    EXPECT_EQ(value, 41.0);
    EXPECT_TRUE(logreg.inq_config_value(7, value));
    EXPECT_EQ(value, 0.0);
    ReportCapture capture;
    EXPECT_FALSE(logreg.set_config_value(0, -1.0));
    // NaN compares false with every number, so a test for values below zero would not catch it.
    EXPECT_FALSE(logreg.set_config_value(0, nan_value));
    EXPECT_EQ(logreg.regularisation_factor, 0.3);

    // The configuration element refuses values out of range as a whole.
    VXmlDoc doc;
    VXmlNode node(doc, "classifier_config");
    node.add_property("regularisation_factor", 0.7);
    // The factor 0.7 before it is valid, yet must not be taken over: one bad value refuses the
    // whole element.
    node.add_property("max_opt_iterations", -5);
    ParsedNode parsed(node);
    EXPECT_FALSE(logreg.read_config_from_xml(parsed.root));
    EXPECT_EQ(logreg.regularisation_factor, 0.3);
    EXPECT_EQ(logreg.max_opt_iterations, 41);
    EXPECT_FALSE(logreg.read_config_from_xml(VXmlNode()));
}

} // namespace
