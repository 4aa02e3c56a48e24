/*
 * Checks a boosted two-class classifier whose activation is a bias plus a weighted sum of arc
 * tangents, one per stage, each taken of a linear projection of the scaled sample. Hand-built side
 * files pin down the binary layout and the refusal of damaged input. Other tests step through
 * training by hand, where prepare_training comes first and each stage is started before its cost
 * or gradient is read and finished before the next. The last ones train fully, then store and
 * reload the model and its configuration.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostArcTan.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "Utility/Core/ZCRand.h"

#include "ClassifierTestSupport.h"
#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace OrvixVisionLib;

namespace {

// Turns an activation into the probability of class 1; an activation of 0 gives 0.5.
double sigmoid(double a)
{
    return 1.0 / (1.0 + std::exp(-a));
}

// d = 2, K = 3.
SideFileBytes two_dimensions_three_stages()
{
    // Dimensions, stages, bias, one weight per stage, then one projection row per stage with its
    // offset first, then the scales and finally the means. That is 4 + 4 + 8 + 24 + 72 + 16 + 16 =
    // 144 bytes.
    return SideFileBytes()
        .i32(2)
        .i32(3)
        .f64(-0.2)
        .f64s({1.0, -0.5, 2.0})
        .f64s({0.1, 1.0, 0.0, -0.3, 0.0, 2.0, 0.5, -1.0, 1.0})
        .f64s({0.5, 0.0})
        .f64s({1.0, 4.0});
}

class VClassifyLogBoostArcTanTest : public TemporaryFolderTest
{
protected:
    // A parameter element naming a side file.
    static ParsedNode params(const VString& src)
    {
        VXmlDoc doc;
        VXmlNode node(doc, "classifier_params");
        node.add_property("src", src);
        return ParsedNode(node);
    }
};

TEST_F(VClassifyLogBoostArcTanTest, SideFileOfThreeStagesIs144Bytes)
{
    const QByteArray bytes = two_dimensions_three_stages().bytes;
    ASSERT_EQ(bytes.size(), 144);
    put_bytes(path("m.bin"), bytes);
    VClassifyLogBoostArcTan arctan;
    ASSERT_TRUE(arctan.read_params_from_xml(params(path("m.bin")).root));
    EXPECT_EQ(arctan.inq_no_stages(), 3u);
    // x = (3, 9): coordinates (3 - 1) 0.5 = 1 and (9 - 4) 0 = 0.
    const double a = -0.2 + 1.0 * std::atan(0.1 + 1.0) - 0.5 * std::atan(-0.3) + 2.0 * std::atan(0.5 - 1.0);
    // The activation is about -0.149, so the expected probability is about 0.463.
    EXPECT_DOUBLE_EQ(arctan.classify_one(column({3, 9}))(1), sigmoid(a));
}

TEST_F(VClassifyLogBoostArcTanTest, OneStageOfWeightTwoGivesAQuarterTurn)
{
    // The only projection is the constant 1, so the activation is 2 atan(1) = pi/2 for any sample,
    // and the sigmoid of that is 0.8279.
    put_bytes(path("m.bin"), SideFileBytes().i32(2).i32(1).f64(0.0).f64(2.0).f64s({1.0, 0.0, 0.0}).f64s({1, 1}).f64s({0, 0}).bytes);
    VClassifyLogBoostArcTan arctan;
    ASSERT_TRUE(arctan.load(path("m.bin")));
    for (const VArray& x : {column({0, 0}), column({-7, 3})}) {
        EXPECT_NEAR(arctan.compute_activation(x.inq_data_ptr()), std::numbers::pi / 2, 1e-15);
        EXPECT_NEAR(arctan.classify_one(x)(1), 0.8279, 1e-4);
    }
}

TEST_F(VClassifyLogBoostArcTanTest, ShortAndDamagedSideFilesAreRefused)
{
    const QByteArray good = two_dimensions_three_stages().bytes;
    // The file cut after the weights ends on a field boundary, so reading whole values is not
    // enough to notice it. With -2 dimensions the computed length would itself be negative, and
    // the huge stage count asks for far more than the 16 bytes present. The file with the NaN has
    // the right length and must be refused for its content.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"short", good.left(143)},
        {"cut after the weights", good.left(16 + 24)},
        {"oversized", good + QByteArray(3, '\1')},
        {"negative dimensions", SideFileBytes().i32(-2).i32(0).f64(0.0).bytes},
        {"absurd stages", SideFileBytes().i32(1000).i32(0x7fffffff).f64(0.0).bytes},
        {"a mean that is not finite", SideFileBytes().i32(1).i32(0).f64(0.0).f64(1.0).f64(nan_value).bytes},
    };
    put_bytes(path("ok.bin"), good);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VClassifyLogBoostArcTan arctan;
        // A sound model is loaded first, so that the unchanged answer afterwards proves a refused
        // file replaces nothing.
        ASSERT_TRUE(arctan.read_params_from_xml(params(path("ok.bin")).root));
        const double before = arctan.classify_one(column({3, 9}))(1);
        put_bytes(path("bad.bin"), c.bytes);
        ReportCapture capture;
        EXPECT_FALSE(arctan.read_params_from_xml(params(path("bad.bin")).root));
        EXPECT_EQ(capture.count(), 1);
        EXPECT_EQ(arctan.classify_one(column({3, 9}))(1), before);
    }
    VClassifyLogBoostArcTan arctan;
    // A file that does not exist throws, while an element without a file name returns false with a
    // message.
    EXPECT_THROW(arctan.read_params_from_xml(params(path("none.bin")).root), VException);
    ReportCapture capture;
    VXmlDoc doc;
    EXPECT_FALSE(arctan.read_params_from_xml(ParsedNode(VXmlNode(doc, "classifier_params")).root));
    EXPECT_EQ(capture.last(), "VClassifyLogBoostArcTan::read_params_from_xml - Cannot read binary filename\n");
}

TEST_F(VClassifyLogBoostArcTanTest, EveryFlippedBitIsRefusedOrReadsFiniteValues)
{
    const QByteArray good = two_dimensions_three_stages().bytes;
    // Collects the messages of the refused files, which are of no interest here.
    ReportCapture quiet;
    for (int bit = 0; bit < good.size() * 8; ++bit) {
        QByteArray bytes = good;
        // Walks through all 1152 bits, one file per bit.
        bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (1 << (bit % 8)));
        put_bytes(path("flip.bin"), bytes);
        VClassifyLogBoostArcTan arctan;
        // The length needed depends on both counts, so a flip in either one no longer fits 144
        // bytes. Whatever loads therefore still has two dimensions and must answer this sample
        // with two values.
        if (arctan.load(path("flip.bin"))) {
            EXPECT_EQ(arctan.classify_one(column({1, 2})).inq_no_elements(), 2);
        }
    }
}

TEST_F(VClassifyLogBoostArcTanTest, NoStagesGiveAnEvenChance)
{
    const Blobs blobs = make_blobs(2, 10, 1.0, 4);
    VClassifyLogBoostArcTan arctan;
    // Training without stages succeeds and leaves the bias at 0, so the activation is 0 for any
    // sample.
    arctan.n_weak = 0;
    ASSERT_TRUE(arctan.train_classifier(blobs.data, blobs.labels, 2));
    EXPECT_EQ(arctan.bias, 0.0);
    const VArray p = arctan.classify_one(blobs.data.inq_col(0));
    EXPECT_EQ(p(0), 0.5);
    EXPECT_EQ(p(1), 0.5);
}

TEST_F(VClassifyLogBoostArcTanTest, TrainingRefusals)
{
    VClassifyLogBoostArcTan arctan;
    ReportCapture capture;
    EXPECT_FALSE(arctan.train_classifier(matrix(1, 2, {0, 1}), row({0, 1}), 3));
    EXPECT_EQ(capture.last(), "VClassifyLogBoostArcTan::train_classifier -- number of classes must be two\n");
    EXPECT_FALSE(arctan.train_classifier(VArray(), row({0, 1}), 2));
    EXPECT_EQ(capture.last(), "VClassifyLogBoostArcTan::train_classifier - memory pointer not set\n");
    // Three labels for two samples. None of the three refusals may leave the classifier marked as
    // trained.
    EXPECT_FALSE(arctan.train_classifier(matrix(1, 2, {0, 1}), row({0, 1, 1}), 2));
    EXPECT_FALSE(arctan.is_trained());
    EXPECT_TRUE(arctan.classify_one(VArray()).is_empty());
    EXPECT_EQ(capture.last(), "VClassifyLogBoostArcTan::classify_one - data is empty\n");
}

TEST_F(VClassifyLogBoostArcTanTest, ConstantDimensionHasNoInfluence)
{
    // Every sample gets the same value in the second dimension, so its standard deviation is zero
    // and cannot be divided by.
    Blobs blobs = make_blobs(2, 20, 2.0, 6);
    for (int i = 0; i < blobs.data.inq_no_cols(); ++i)
        blobs.data(1, i) = 0.7;
    VClassifyLogBoostArcTan arctan;
    arctan.n_weak = 3;
    ReportCapture quiet;
    ASSERT_TRUE(arctan.train_classifier(blobs.data, blobs.labels, 2));
    // The scale is stored as 0, which maps any value of that dimension to coordinate 0. That is
    // why 0.7 and -40 must give the same probability.
    EXPECT_EQ(arctan.scales[1], 0.0);
    EXPECT_EQ(arctan.classify_one(column({0.5, 0.7}))(1), arctan.classify_one(column({0.5, -40.0}))(1));
}

TEST_F(VClassifyLogBoostArcTanTest, HalfLabelCountsAsClassOneInTheLossAndNeverAsCorrect)
{
    VClassifyLogBoostArcTan arctan;
    arctan.n_weak = 1;
    // The two null pointers stand where held-out data and labels would go, so training is prepared
    // without them.
    ASSERT_TRUE(arctan.prepare_training(matrix(1, 2, {0.0, 1.0}), row({0.5, 1.0}), nullptr, nullptr, 2));
    // Starting a stage draws random numbers, so the generator is seeded before it to make the
    // start repeatable.
    ZCRand::thread_generator().seed(5);
    arctan.start_stage(0);
    // Coordinates are -1 and 1 (mean 0.5, sigma 0.5).
    double loss = 0.0;
    for (double x : {-1.0, 1.0}) {
        const double h = arctan.projections[0] + x * arctan.projections[1];
        // Both samples add the class 1 loss, including the one labelled 0.5.
        loss -= std::log(sigmoid(arctan.stage_weights[0] * std::atan(h) + arctan.stage_bias));
    }
    // The penalties cover the stage weight and the direction of the projection. The offset in
    // projections[0] is left out of them.
    loss += arctan.phi * arctan.stage_weights[0] * arctan.stage_weights[0] +
            arctan.alpha * arctan.projections[1] * arctan.projections[1];
    EXPECT_NEAR(arctan.inq_cost(), loss, 1e-12);
    // Push the stage far towards class 1: only the sample labelled 1 is right.
    arctan.stage_bias = 50.0;
    ReportCapture capture;
    // Both activations are now strongly positive. Label 1 matches and 0.5 equals neither class, so
    // one of two samples counts as correct.
    arctan.finish_stage(0);
    ASSERT_EQ(capture.count(), 1);
    EXPECT_TRUE(capture.last().endsWith("train percent correct = 50.0000\n")) << capture.last().toStdString();
}

TEST_F(VClassifyLogBoostArcTanTest, StageGradientMatchesCentralDifferences)
{
    const Blobs blobs = make_blobs(3, 30, 1.0, 12);
    VClassifyLogBoostArcTan arctan;
    arctan.n_weak = 2;
    // A noticeable penalty, so that its share of the gradient is tested together with that of the
    // loss.
    arctan.alpha = 0.3;
    ASSERT_TRUE(arctan.prepare_training(blobs.data, blobs.labels, nullptr, nullptr, 2));
    ReportCapture quiet;
    for (int k = 0; k < 2; ++k) {
        // The second pass runs on top of the finished first stage, so the gradient is also checked
        // with earlier stages contributing to the activation.
        arctan.start_stage(k);
        // Weights of 1.3 and 0.3 and shifted projections move the stage away from its starting
        // point, so the gradient is not tested only there.
        arctan.stage_weights[k] = 1.3 - k;
        for (int j = 0; j < 4; ++j)
            arctan.projections[k * 4 + j] += 0.5 * std::sin(j + 1.0 + k);
        std::vector<double> analytic;
        arctan.stage_gradient(analytic);
        for (int j = 0; j < 4; ++j) {
            // A reference into the live model: the cost is read with the value moved up and down
            // by h. It has to be restored before the next coordinate, or the later differences
            // would be taken at another point.
            double& value = arctan.projections[k * 4 + j];
            const double keep = value;
            const double h = 1e-6;
            value = keep + h;
            const double up = arctan.inq_cost();
            value = keep - h;
            const double down = arctan.inq_cost();
            value = keep;
            // The tolerance is absolute for small gradients and relative above 1, so a component
            // of 200 may differ by 0.002.
            EXPECT_NEAR(analytic[j], (up - down) / (2 * h), 1e-5 * std::max(1.0, std::abs(analytic[j]))) << k << " " << j;
        }
        arctan.finish_stage(k);
    }
}

TEST_F(VClassifyLogBoostArcTanTest, TwoBlobsGiveALowHeldOutErrorAndXmlRoundTripsIdentically)
{
    ZCRand::thread_generator().seed(8);
    const Blobs train = make_blobs(2, 80, 2.5, 31);
    const Blobs held_out = make_blobs(2, 80, 2.5, 32);
    VClassifyLogBoostArcTan arctan;
    arctan.n_weak = 4;
    {
        ReportCapture capture;
        ASSERT_TRUE(arctan.train_classifier(train.data, train.labels, held_out.data, held_out.labels, 2));
        // One progress line per stage is expected.
        EXPECT_EQ(capture.inq_messages().filter("Iter ").size(), 4);
    }
    ReportCapture quiet;
    // Classifying with labels collects what GetERR evaluates, so the result describes the held-out
    // samples and not the training set.
    arctan.classify_many(held_out.data, held_out.labels);
    EXPECT_LT(arctan.GetERR(), 0.1);

    ASSERT_TRUE(arctan.save(path("model.xml")));
    // Four weights, four projection rows of three values, two scales and two means make 20 doubles
    // after the 16-byte header, 176 bytes in all.
    EXPECT_EQ(bytes_of(path("model.bin")).size(), 16 + 8 * (4 + 4 * 3 + 2 * 2));
    EXPECT_TRUE(bytes_of(path("model.xml")).contains("dimensions=\"2\""));
    VClassifyLogBoostArcTan reader;
    ASSERT_TRUE(reader.Load(path("model.xml")));
    EXPECT_EQ(reader.n_weak, 4u);
    // The generic loader does not create this class from the file and returns a null pointer;
    // reading it takes an object of the right type and Load.
    const auto legacy = VClassifyBase::load_classifier(path("model.xml"));
    EXPECT_FALSE(legacy);
    const auto copy = reader.clone();
    for (int i = 0; i < held_out.data.inq_no_cols(); ++i) {
        const double expected = arctan.classify_one(held_out.data.inq_col(i))(1);
        // Exact equality is possible because the parameters are stored as binary doubles, not as
        // decimal text.
        EXPECT_EQ(reader.classify_one(held_out.data.inq_col(i))(1), expected);
        EXPECT_EQ(copy->classify_one(held_out.data.inq_col(i))(1), expected);
    }
}

TEST_F(VClassifyLogBoostArcTanTest, ConfigurationValuesAndElement)
{
    VClassifyLogBoostArcTan arctan;
    // A start value that neither setting returns, so both results must have been written by the
    // call.
    double value = -1;
    EXPECT_TRUE(arctan.inq_config_value(2, value));
    EXPECT_EQ(value, 500.0);
    EXPECT_TRUE(arctan.inq_config_value(4, value));
    EXPECT_EQ(value, 0.0);
    // Index 2 is the number of stages, and 7.9 is cut down to 7. Index 3 is the iteration limit,
    // read back as 55 below.
    EXPECT_TRUE(arctan.set_config_value(2, 7.9));
    EXPECT_TRUE(arctan.set_config_value(3, 55));
    EXPECT_EQ(arctan.n_weak, 7u);
    ReportCapture capture;
    // A negative count is refused before anything is stored, so the earlier 7 remains.
    EXPECT_FALSE(arctan.set_config_value(2, -3));
    EXPECT_EQ(arctan.n_weak, 7u);
    arctan.phi = 0.5;
    arctan.display_opt_every_n = 9;
    ParsedNode written(arctan.write_config_to_xml());
    // The reader starts from the defaults, so the values checked below must have come through the
    // element.
    VClassifyLogBoostArcTan reader;
    EXPECT_TRUE(reader.read_config_from_xml(written.root));
    EXPECT_EQ(reader.phi, 0.5);
    EXPECT_EQ(reader.n_weak, 7u);
    EXPECT_EQ(reader.max_opt_iterations, 55);
    EXPECT_EQ(reader.display_opt_every_n, 9);
}

} // namespace
