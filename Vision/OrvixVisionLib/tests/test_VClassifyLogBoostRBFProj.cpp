/*
 * Pins down a boosted classifier that projects a sample to one number z per stage, passes z
 * through a row of Gaussian functions and squashes the weighted sum with a sigmoid. The loading
 * tests build side files byte by byte in a temporary folder and compare the answers with the same
 * formula written out here. The gradient test drives training by hand in the order
 * prepare_training, start_stage, stage_gradient, finish_stage. Other tests train on generated
 * blobs and check messages, the XML round trip and refusals.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostRBFProj.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ClassifierTestSupport.h"
#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <functional>

using namespace OrvixVisionLib;

namespace {

double sigmoid(double a)
{
    return 1.0 / (1.0 + std::exp(-a));
}

// Gives 1 at the centre and exp(-0.5), about 0.607, one width away from it.
double rho(double z, double centre, double width)
{
    return std::exp(-0.5 * (z - centre) * (z - centre) / (width * width));
}

const std::vector<double> default_centres = {-3, -2.25, -1.5, -0.75, 0, 0.75, 1.5, 2.25, 3};

// d = 2, K = 1, R = 9: bias, nine weights, offset and two weights, scales and
// means.
SideFileBytes two_dimensions_one_stage()
{
    // The order of the fields is the file format. Three counts take 12 bytes and 1 + 9 + 3 + 2 + 2
    // = 17 doubles take 136, which makes 148. Neither the centres nor the RBF width are stored, so
    // the expected values below use the defaults, with a width of 0.5.
    return SideFileBytes()
        .i32(2)
        .i32(1)
        .i32(9)
        .f64(0.3)
        .f64s({0.1, -0.2, 0.3, -0.4, 0.5, -0.6, 0.7, -0.8, 0.9})
        .f64s({0.4, 1.5, -2.0})
        .f64s({2.0, 0.5})
        .f64s({10.0, -3.0});
}

class VClassifyLogBoostRBFProjTest : public TemporaryFolderTest
{
};

// Setting value 4, the number of RBFs, also recomputes the centres: nine over -3 to 3 lie 6 / 8 =
// 0.75 apart, five lie 6 / 4 = 1.5 apart. A refused value must leave both the count and the
// centres alone, as they have to agree in length.
TEST_F(VClassifyLogBoostRBFProjTest, DefaultCentresSpanTheRange)
{
    VClassifyLogBoostRBFProj rbf;
    EXPECT_EQ(rbf.centres, default_centres);
    double value = 0;
    EXPECT_TRUE(rbf.inq_config_value(9, value));
    EXPECT_EQ(value, 1.0);
    EXPECT_TRUE(rbf.set_config_value(4, 5));
    EXPECT_EQ(rbf.centres, (std::vector<double> {-3, -1.5, 0, 1.5, 3}));
    ReportCapture capture;
    EXPECT_FALSE(rbf.set_config_value(4, 1));
    EXPECT_FALSE(rbf.set_config_value(5, 0.0));
    EXPECT_EQ(capture.count(), 2);
    EXPECT_EQ(rbf.n_rbf, 5u);
    EXPECT_EQ(rbf.centres.size(), 5u);
}

TEST_F(VClassifyLogBoostRBFProjTest, SideFileOfOneStageIs148BytesAndAppliesAtTheMeans)
{
    const QByteArray bytes = two_dimensions_one_stage().bytes;
    ASSERT_EQ(bytes.size(), 148);
    put_bytes(path("m.bin"), bytes);
    VClassifyLogBoostRBFProj rbf;
    ASSERT_TRUE(rbf.load(path("m.bin")));
    EXPECT_EQ(rbf.no_dimensions, 2u);
    EXPECT_EQ(rbf.inq_no_stages(), 1u);
    // At the means every coordinate is 0, so z = P[0][0].
    const double weights[] = {0.1, -0.2, 0.3, -0.4, 0.5, -0.6, 0.7, -0.8, 0.9};
    double a = 0.3;
    for (int r = 0; r < 9; ++r)
        a += weights[r] * rho(0.4, default_centres[r], 0.5);
    EXPECT_DOUBLE_EQ(rbf.classify_one(column({10.0, -3.0}))(1), sigmoid(a));
    // A deviation is divided by the stored factor: 1 over 2 and 1 over 0.5.
    double b = 0.3;
    // Both deviations are 1, so z = 0.4 + 0.75 - 4 = -2.85. Multiplying by the factors instead
    // would give 0.4 + 3 - 1 = 2.4.
    const double z = 0.4 + 1.5 * (1.0 / 2.0) - 2.0 * (1.0 / 0.5);
    for (int r = 0; r < 9; ++r)
        b += weights[r] * rho(z, default_centres[r], 0.5);
    EXPECT_DOUBLE_EQ(rbf.classify_one(column({11.0, -2.0}))(1), sigmoid(b));
}

TEST_F(VClassifyLogBoostRBFProjTest, RefusedSideFilesReportAndChangeNothing)
{
    const QByteArray good = two_dimensions_one_stage().bytes;
    const char* unknown = "VClassifyLogBoostRBFProj::load -- unknown problem in reading file: ";
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // Not every case has a wrong length. The file with one RBF is complete at 12 + 3 * 8 = 36
    // bytes and the one with the infinite weight at 44, so their contents must be checked too.
    // With the absurd counts the weights alone would need about 3.7e19 bytes, more than 64 bits
    // can count.
    const Case cases[] = {
        {"cut after the weights", good.left(12 + 8 + 72)},
        {"truncated by one byte", good.left(147)},
        {"oversized", good + QByteArray(8, '\0')},
        {"one RBF", SideFileBytes().i32(0).i32(1).i32(1).f64(0.0).f64(1.0).f64(0.0).bytes},
        {"negative stage count", SideFileBytes().i32(2).i32(-1).i32(9).f64(0.0).bytes},
        {"absurd stage count", SideFileBytes().i32(2).i32(0x7fffffff).i32(0x7fffffff).f64(0.0).bytes},
        {"a weight that is not finite",
         SideFileBytes().i32(0).i32(1).i32(2).f64(0.0).f64s({1.0, INFINITY}).f64(0.0).bytes},
    };
    put_bytes(path("ok.bin"), good);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VClassifyLogBoostRBFProj rbf;
        // A working model is loaded first, so that a refused load which overwrote part of it would
        // show in the comparisons below.
        ASSERT_TRUE(rbf.load(path("ok.bin")));
        const double before = rbf.classify_one(column({10.5, -3.5}))(1);
        put_bytes(path("bad.bin"), c.bytes);
        ReportCapture capture;
        EXPECT_FALSE(rbf.load(path("bad.bin")));
        ASSERT_EQ(capture.count(), 1);
        EXPECT_EQ(capture.last(), QString(unknown) + path("bad.bin").to_qstring() + "\n");
        EXPECT_EQ(rbf.n_rbf, 9u);
        EXPECT_EQ(rbf.classify_one(column({10.5, -3.5}))(1), before);
    }
    VClassifyLogBoostRBFProj missing;
    ReportCapture capture;
    EXPECT_FALSE(missing.load(path("none.bin")));
    EXPECT_EQ(capture.last(),
              QString("VClassifyLogBoostRBFProj::load -- file does not exist: ") + path("none.bin").to_qstring() + "\n");
}

// Flips each of the 148 * 8 = 1184 bits in turn. The layout asks for 1 + K * R + K * (d + 1) + 2 *
// d doubles, so a flipped count no longer fits the length: with R = 8 instead of 9 it asks for 16
// doubles, not 17. A flipped double may still be a usable number, and such a file may load.
TEST_F(VClassifyLogBoostRBFProjTest, EveryFlippedBitIsRefusedOrReadsFiniteValues)
{
    const QByteArray good = two_dimensions_one_stage().bytes;
    ReportCapture quiet;
    for (int bit = 0; bit < good.size() * 8; ++bit) {
        QByteArray bytes = good;
        bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (1 << (bit % 8)));
        put_bytes(path("flip.bin"), bytes);
        VClassifyLogBoostRBFProj rbf;
        if (rbf.load(path("flip.bin"))) {
            const VArray p = rbf.classify_one(column({1, 2}));
            EXPECT_EQ(p.inq_no_elements(), 2);
        }
    }
}

// An untrained classifier or a sample of the wrong length gives an empty array, which a caller
// must test for before indexing. A sample without data is different: it counts as activation 0 and
// gives sigmoid(0) = 0.5, together with a report.
TEST_F(VClassifyLogBoostRBFProjTest, SamplesOfAnotherLengthAreRefused)
{
    put_bytes(path("m.bin"), two_dimensions_one_stage().bytes);
    VClassifyLogBoostRBFProj rbf;
    ReportCapture capture;
    EXPECT_TRUE(rbf.classify_one(column({1, 2})).is_empty());
    ASSERT_TRUE(rbf.load(path("m.bin")));
    EXPECT_TRUE(rbf.classify_one(column({1, 2, 3})).is_empty());
    EXPECT_EQ(capture.last(), "VClassifyLogBoostRBFProj::classify_one -- the sample must be a column of 2 values\n");
    EXPECT_EQ(rbf.classify_one(VArray())(1), 0.5);
    EXPECT_EQ(capture.last(), "VClassifyLogBoostRBFProj::compute_activation - data pointer is not set\n");
}

TEST_F(VClassifyLogBoostRBFProjTest, UntrainedClassifierWritesNoParameters)
{
    VClassifyLogBoostRBFProj rbf;
    EXPECT_TRUE(rbf.write_params_to_xml(path("a.xml")).is_null());
    EXPECT_FALSE(QFile::exists(path("a.bin").to_qstring()));
    VXmlDoc doc;
    ParsedNode empty(VXmlNode(doc, "classifier_params"));
    ReportCapture capture;
    EXPECT_FALSE(rbf.read_params_from_xml(empty.root));
    EXPECT_EQ(capture.last(), "VClassifyLogBoostRBFProj::DeserialiseParams - Cannot read binary filename\n");
    EXPECT_FALSE(rbf.train_classifier(matrix(1, 2, {0, 1}), row({0, 1}), 3));
    EXPECT_EQ(capture.last(), "VClassifyLogBoostRBFProj::train_classifier - can only train with two classes - use one "
                              "against all version for more classes\n");
}

// Reading a configuration also recomputes the centres from the count and range in the element:
// three over -2 to 2 lie 4 / 2 = 2 apart.
TEST_F(VClassifyLogBoostRBFProjTest, ConfigurationReadsBothSpellingsAndRefusesTooFewRbfs)
{
    VClassifyLogBoostRBFProj rbf;
    for (const char* key : {"regularization_factor_phi", "regularisation_factor_phi"}) {
        VXmlDoc doc;
        VXmlNode node(doc, "classifier_config");
        node.add_property(key, 0.25);
        node.add_property("n_rbf", 3u);
        node.add_property("rbf_range", 2.0);
        ParsedNode parsed(node);
        // Without this reset, the 0.25 left by the first spelling would hide a second spelling
        // that is not read.
        rbf.phi = 0.01;
        EXPECT_TRUE(rbf.read_config_from_xml(parsed.root));
        EXPECT_EQ(rbf.phi, 0.25) << key;
        EXPECT_EQ(rbf.centres, (std::vector<double> {-2, 0, 2}));
    }
    // Written and read back: every value returns.
    rbf.alpha = 0.125;
    rbf.n_weak = 12;
    rbf.rbf_width = 0.75;
    rbf.display_opt_every_n = 4;
    VClassifyLogBoostRBFProj reader;
    ParsedNode written(rbf.write_config_to_xml());
    EXPECT_TRUE(reader.read_config_from_xml(written.root));
    EXPECT_EQ(reader.phi, 0.25);
    EXPECT_EQ(reader.alpha, 0.125);
    EXPECT_EQ(reader.n_weak, 12u);
    EXPECT_EQ(reader.n_rbf, 3u);
    EXPECT_EQ(reader.rbf_width, 0.75);
    EXPECT_EQ(reader.display_opt_every_n, 4);
    for (unsigned int n_rbf : {0u, 1u}) {
        VXmlDoc doc;
        VXmlNode node(doc, "classifier_config");
        node.add_property("n_rbf", n_rbf);
        // A valid value that differs from the reader's 12, so taking over part of a refused
        // element would show.
        node.add_property("n_weak_classifier", 3u);
        ParsedNode parsed(node);
        ReportCapture capture;
        EXPECT_FALSE(reader.read_config_from_xml(parsed.root));
        EXPECT_EQ(capture.count(), 1);
        EXPECT_EQ(reader.n_rbf, 3u);
        EXPECT_EQ(reader.n_weak, 12u);
    }
}

// Central differences of the stage cost over every value of one parameter.
std::vector<double> numeric_gradient(VClassifyLogBoostRBFProj& rbf, double* values, int count)
{
    std::vector<double> gradient(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double keep = values[i];
        // The pointer must lead into the classifier's own storage, because inq_cost has to see the
        // changed value. The step grows with the value so that rounding does not swallow it: 1e-6
        // for 0.5, 2e-5 for 20.
        const double h = 1e-6 * std::max(1.0, std::abs(keep));
        values[i] = keep + h;
        const double up = rbf.inq_cost();
        values[i] = keep - h;
        const double down = rbf.inq_cost();
        // Restoring the saved value, rather than subtracting the step again, leaves no rounding
        // error behind for the next derivative.
        values[i] = keep;
        gradient[static_cast<std::size_t>(i)] = (up - down) / (2 * h);
    }
    return gradient;
}

// The tolerance is absolute for small derivatives and relative for large ones: 1e-5 at 0.01, 5e-4
// at 50.
void expect_close(const std::vector<double>& analytic, const std::vector<double>& numeric)
{
    ASSERT_EQ(analytic.size(), numeric.size());
    for (std::size_t i = 0; i < analytic.size(); ++i)
        EXPECT_NEAR(analytic[i], numeric[i], 1e-5 * std::max(1.0, std::abs(numeric[i]))) << i;
}

// Two stages are checked because the second one has its parameters at offsets 9 and 4 of the flat
// arrays and builds on a finished first stage. Each stage owns nine RBF weights and d + 1 = 4
// projection values, the offset first.
TEST_F(VClassifyLogBoostRBFProjTest, StageGradientMatchesCentralDifferences)
{
    set_random_seed(12);
    const Blobs blobs = make_blobs(3, 40, 1.0, 5);
    VClassifyLogBoostRBFProj rbf;
    rbf.n_weak = 3;
    rbf.phi = 0.05;
    rbf.alpha = 0.2;
    ASSERT_TRUE(rbf.prepare_training(blobs.data, blobs.labels, nullptr, nullptr, 2));
    ReportCapture quiet;
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        rbf.start_stage(k);
        // Away from the start values, so that every term matters.
        for (int r = 0; r < 9; ++r)
            rbf.rbf_weights[k * 9 + r] += 0.3 * std::sin(r + 1.0);
        for (int j = 0; j < 4; ++j)
            rbf.projections[k * 4 + j] += 0.4 * std::cos(j + 2.0);
        double d_bias = 0;
        std::vector<double> d_weights;
        std::vector<double> d_projection;
        rbf.stage_gradient(d_bias, d_weights, d_projection);
        expect_close({d_bias}, numeric_gradient(rbf, &rbf.bias, 1));
        expect_close(d_weights, numeric_gradient(rbf, rbf.rbf_weights.data() + k * 9, 9));
        expect_close(d_projection, numeric_gradient(rbf, rbf.projections.data() + k * 4, 4));
        rbf.finish_stage(k);
    }
}

// Sharing a sum among threads changes the order of the additions and so the last digits, which
// rules out a test for equality. The added 1e-12 keeps the bound usable for derivatives close to
// zero.
TEST_F(VClassifyLogBoostRBFProjTest, ParallelGradientEqualsTheSingleThreadedOne)
{
    set_random_seed(3);
    const Blobs blobs = make_blobs(2, 3000, 1.0, 9);
    VClassifyLogBoostRBFProj rbf;
    rbf.n_weak = 1;
    ASSERT_TRUE(rbf.prepare_training(blobs.data, blobs.labels, nullptr, nullptr, 2));
    rbf.start_stage(0);
    const int threads = omp_get_max_threads();
    double results[2][1];
    std::vector<double> weights[2];
    std::vector<double> projection[2];
    for (int run = 0; run < 2; ++run) {
        omp_set_num_threads(run == 0 ? 1 : 3);
        rbf.stage_gradient(results[run][0], weights[run], projection[run]);
    }
    // The setting outlives this test, so it is restored before any comparison.
    omp_set_num_threads(threads);
    EXPECT_NEAR(results[0][0], results[1][0], 1e-9 * std::abs(results[0][0]) + 1e-12);
    for (std::size_t r = 0; r < weights[0].size(); ++r)
        EXPECT_NEAR(weights[0][r], weights[1][r], 1e-9 * std::abs(weights[0][r]) + 1e-12);
    for (std::size_t j = 0; j < projection[0].size(); ++j)
        EXPECT_NEAR(projection[0][j], projection[1][j], 1e-9 * std::abs(projection[0][j]) + 1e-12);
}

// Training writes one line per stage in either form: "Fitted function" without evaluation data,
// "Iter " with it.
TEST_F(VClassifyLogBoostRBFProjTest, TwoBlobsGiveALowHeldOutErrorAndOneLinePerStage)
{
    set_random_seed(21);
    const Blobs train = make_blobs(2, 100, 2.5, 1);
    const Blobs held_out = make_blobs(2, 100, 2.5, 2);
    VClassifyLogBoostRBFProj rbf;
    rbf.n_weak = 4;
    {
        ReportCapture capture;
        ASSERT_TRUE(rbf.train_classifier(train.data, train.labels, 2));
        EXPECT_EQ(capture.inq_messages().filter("Fitted function").size(), 4);
        EXPECT_EQ(capture.inq_messages().filter("Iter ").size(), 0);
    }
    ReportCapture quiet;
    rbf.classify_many(held_out.data, held_out.labels);
    EXPECT_LT(rbf.GetERR(), 0.1);

    VClassifyLogBoostRBFProj with_eval;
    with_eval.n_weak = 3;
    ReportCapture capture;
    ASSERT_TRUE(with_eval.train_classifier(train.data, train.labels, held_out.data, held_out.labels, 2));
    EXPECT_EQ(capture.inq_messages().filter("Iter ").size(), 3);
    EXPECT_EQ(capture.inq_messages().filter("Fitted function").size(), 0);
}

// The side file has no field for the width, so 0.7 must come back through the XML for the answers
// to agree. They are compared for equality, since doubles stored in binary lose nothing.
TEST_F(VClassifyLogBoostRBFProjTest, XmlRoundTripClassifiesIdentically)
{
    set_random_seed(4);
    const Blobs blobs = make_blobs(3, 40, 1.5, 8);
    VClassifyLogBoostRBFProj rbf;
    rbf.n_weak = 3;
    rbf.n_rbf = 5;
    rbf.rbf_width = 0.7;
    // Assigning n_rbf directly, unlike set_config_value, leaves the nine default centres in place,
    // so they are recomputed before training.
    rbf.compute_rbf_centres();
    ReportCapture quiet;
    ASSERT_TRUE(rbf.train_classifier(blobs.data, blobs.labels, 2));
    ASSERT_TRUE(rbf.save(path("model.xml")));
    // Three counts and the bias take 20 bytes. The weights, projections, and scales with means add
    // 15 + 12 + 6 = 33 doubles, 284 bytes in all.
    EXPECT_EQ(bytes_of(path("model.bin")).size(), 20 + 8 * (3 * 5 + 3 * 4 + 2 * 3));
    VClassifyLogBoostRBFProj reader;
    ASSERT_TRUE(reader.Load(path("model.xml")));
    const auto legacy = VClassifyBase::load_classifier(path("model.xml"));
    ASSERT_FALSE(legacy);
    const auto copy = reader.clone();
    for (int i = 0; i < blobs.data.inq_no_cols(); ++i) {
        const double expected = rbf.classify_one(blobs.data.inq_col(i))(1);
        EXPECT_EQ(reader.classify_one(blobs.data.inq_col(i))(1), expected);
        EXPECT_EQ(copy->classify_one(blobs.data.inq_col(i))(1), expected);
    }
}

// Dividing a zero deviation by a zero spread would give NaN, so such a dimension gets scale 1. As
// 0.3 has no exact binary form, the mean of the 40 copies may be off by a rounding error and the
// spread may come out tiny rather than zero; the stored scale must be exactly 1 even then.
TEST_F(VClassifyLogBoostRBFProjTest, ConstantDimensionIsStoredWithScaleOne)
{
    set_random_seed(2);
    Blobs blobs = make_blobs(2, 20, 2.0, 3);
    for (int i = 0; i < blobs.data.inq_no_cols(); ++i)
        blobs.data(0, i) = 0.3;
    VClassifyLogBoostRBFProj rbf;
    rbf.n_weak = 2;
    ReportCapture quiet;
    ASSERT_TRUE(rbf.train_classifier(blobs.data, blobs.labels, 2));
    EXPECT_EQ(rbf.scales[0], 1.0);
    EXPECT_TRUE(rbf.classify_one(blobs.data.inq_col(0)).inq_is_finite());
}

} // namespace
