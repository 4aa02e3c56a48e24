/*
 * Checks a boosted regressor whose prediction is a bias plus weighted arctangents of projected,
 * standardised inputs, rescaled to target units. The tests draw samples with inputs, derive
 * targets with smooth_targets, train, and compare the model with something worked out
 * independently: a linear fit, central differences of the cost, the formula written out, or a side
 * file built byte by byte. The library's random seed is set before each training run, while inputs
 * has its own engine, so the sample data depends only on the seed passed to it. The file test
 * saves one model and then overwrites its side file in place, so its steps must stay in order.
 */
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Regression/VRegressBoostArcTan.h"
#include "Vision/OrvixVisionLib/Regression/VRegressLinear.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <bit>
#include <cmath>
#include <random>

using namespace OrvixVisionLib;

// put_u32 and put_f64 in the file test copy values straight from memory, so on a big-endian host
// the expected bytes would come out reversed.
static_assert(std::endian::native == std::endian::little, "the hand-made side files are little-endian");

namespace {

// Samples of three inputs, uniform in [-2, 2], one per column.
VArray inputs(int n, unsigned seed)
{
    // A fresh engine per call makes the samples repeatable. Training and held-out sets must
    // therefore use different seeds (1 and 2 below), or the held-out samples would repeat the
    // training ones.
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> uniform(-2.0, 2.0);
    VArray x(3, n);
    for (int i = 0; i < x.inq_no_elements(); ++i)
        x(i) = uniform(engine);
    return x;
}

// A smooth non-linear function of the three inputs, with a large offset and
// scale so that the standardisation matters.
VArray smooth_targets(const VArray& x)
{
    VArray y(1, x.inq_no_cols());
    for (int j = 0; j < x.inq_no_cols(); ++j)
        y(j) = 40.0 + 10.0 * (std::sin(1.2 * x(0, j)) + std::tanh(2.0 * x(1, j)) - 0.3 * x(2, j));
    return y;
}

// Takes the common base class so that the boosted and the linear model are scored by the same
// code. The sum is divided by the number of columns, so x needs at least one.
double held_out_mse(VRegressSinglePredBase& r, const VArray& x, const VArray& y)
{
    const VArray p = r.predict(x);
    double sum = 0.0;
    for (int j = 0; j < x.inq_no_cols(); ++j)
        sum += (p(j) - y(j)) * (p(j) - y(j));
    return sum / x.inq_no_cols();
}

// Copies sample j into a matrix of one column, the shape predict_one accepts.
VArray column(const VArray& x, int j)
{
    VArray c(x.inq_no_rows(), 1);
    for (int r = 0; r < x.inq_no_rows(); ++r)
        c(r) = x(r, j);
    return c;
}

// Supplies path() inside a temporary folder; only the test that writes files needs it.
class BoostArcTanFiles : public TemporaryFolderTest
{
};

} // namespace

TEST(VRegressBoostArcTan, BeatsALinearFitOnHeldOutData)
{
    set_random_seed(11);
    const VArray x = inputs(300, 1);
    const VArray y = smooth_targets(x);
    const VArray x_test = inputs(200, 2);
    const VArray y_test = smooth_targets(x_test);
    VRegressBoostArcTan boosted;
    boosted.n_weak_regressor = 10;
    ASSERT_TRUE(boosted.train(x, y));
    EXPECT_TRUE(boosted.is_trained());
    VRegressLinear linear;
    ASSERT_TRUE(linear.train(x, y));
    const double boosted_mse = held_out_mse(boosted, x_test, y_test);
    const double linear_mse = held_out_mse(linear, x_test, y_test);
    // A linear model cannot follow the bends of the sine and tanh terms, so its error has a floor.
    // Requiring less than half of it shows that the weak functions capture the curvature and not
    // just the trend.
    EXPECT_LT(boosted_mse, 0.5 * linear_mse) << boosted_mse << " " << linear_mse;
    // The second output is the training residual variance (standardised units).
    double second = -1.0;
    // The start value of -1 cannot be a variance, so the next check also proves that predict_one
    // wrote through the pointer.
    boosted.predict_one(column(x, 0), &second);
    EXPECT_EQ(second, boosted.residual_variance);
    EXPECT_LT(boosted.residual_variance, 0.1);
}

// Checks the analytic gradient the optimiser depends on. For each free value of a stage, the cost
// is evaluated a small step above and below, and the slope between the two must match the gradient
// entry.
TEST(VRegressBoostArcTan, GradientEqualsCentralDifferences)
{
    set_random_seed(5);
    const VArray x = inputs(40, 3);
    const VArray y = smooth_targets(x);
    VRegressBoostArcTan r;
    r.n_weak_regressor = 3;
    // Both factors are non-zero so that the regularisation terms take part in the cost and in the
    // gradient; at zero, a mistake in their derivatives would go unnoticed.
    r.regularisation_factor_alpha = 0.3;
    r.regularisation_factor_phi = 0.2;
    r.max_iterations = 20;
    ASSERT_TRUE(r.train(x, y));
    // Stage 0 (new weight only) and stage 2 (two stored weak functions).
    for (int stage : {0, 2}) {
        r.start_stage(stage);
        VArray values = r.inq_stage_values();
        // Moves each value by a different, repeatable amount, for example 0.3 * sin(1) = 0.25 for
        // the first. At the untouched starting point some gradient terms might vanish and hide an
        // error.
        for (int i = 0; i < values.inq_no_elements(); ++i)
            values(i) += 0.3 * std::sin(3.0 * i + 1.0);
        r.set_stage_values(values);
        const VArray analytic = r.inq_stage_gradient();
        ASSERT_EQ(analytic.inq_no_elements(), values.inq_no_elements());
        for (int i = 0; i < values.inq_no_elements(); ++i) {
            // The error of a central difference shrinks with the square of h, but the rounding
            // error of the subtraction grows as h gets smaller; 1e-6 balances the two.
            const double h = 1e-6;
            VArray moved = values;
            moved(i) += h;
            r.set_stage_values(moved);
            const double up = r.inq_cost();
            // The entry already stands at value + h, so taking off 2h lands on value - h.
            moved(i) -= 2 * h;
            r.set_stage_values(moved);
            const double down = r.inq_cost();
            const double numeric = (up - down) / (2 * h);
            // The tolerance is absolute near zero and relative for large slopes: 1e-5 for a slope
            // of 0, but 5.1e-4 for a slope of 50.
            EXPECT_NEAR(analytic(i), numeric, 1e-5 * (1.0 + std::abs(numeric))) << stage << " " << i;
        }
        r.set_stage_values(values);
    }
}

TEST(VRegressBoostArcTan, FirstPredictionFlipAndOneStageModel)
{
    set_random_seed(3);
    const VArray x = inputs(60, 4);
    const VArray y = smooth_targets(x);
    VRegressBoostArcTan r;
    r.n_weak_regressor = 1;
    // Training prints to standard output, so the capture has to begin before train and be
    // collected before the text is searched.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(r.train(x, y));
    const std::string printed = testing::internal::GetCapturedStdout();
    const double first = r.predict_one(column(x, 0));
    // Both numbers pass through %f, so they are compared as text rounded to six decimals. The
    // printed value has to be the prediction for the first training column.
    EXPECT_NE(printed.find(VString::format("First pred = %f\n", first).c_str()), std::string::npos) << printed;
    EXPECT_NE(printed.find("Mean square error = "), std::string::npos);

    // One stage: b + w0 atan(phi0 . x~ + o0), rescaled.
    ASSERT_EQ(r.weights.inq_no_elements(), 1);
    for (int j = 0; j < 5; ++j) {
        // z is the argument of the arctangent: the offset plus the projection of the sample after
        // each feature has been centred and divided by its scale.
        double z = r.offsets(0);
        for (int k = 0; k < 3; ++k)
            z += r.projections(k, 0) * (x(k, j) - r.feature_means(k)) / r.feature_scales(k);
        const double expected = r.target_scale * (r.bias + r.weights(0) * std::atan(z)) + r.target_mean;
        EXPECT_NEAR(r.predict_one(column(x, j)), expected, 1e-12);
    }

    // flip_about(v): every prediction becomes v minus the former one, the
    // second output unchanged.
    const VArray before = r.predict(x);
    // A former prediction of 40 becomes 7.5 - 40 = -32.5. The call changes the model itself, which
    // is why the reference predictions are taken first.
    r.flip_about(7.5);
    double second = -1;
    for (int j = 0; j < 10; ++j)
        EXPECT_NEAR(r.predict_one(column(x, j), &second), 7.5 - before(j), 1e-9);
    EXPECT_EQ(second, r.residual_variance);
}

// Data without spread would give a scale of zero and a division by zero in the standardisation.
// The scale is held at 1 instead, so the constant feature contributes (4 - 4) / 1 = 0 and the
// target is recovered from its mean.
TEST(VRegressBoostArcTan, ConstantFeaturesAndTargetsStayFinite)
{
    set_random_seed(9);
    VArray x = inputs(30, 5);
    for (int j = 0; j < 30; ++j)
        x(1, j) = 4.0;
    VArray y(1, 30);
    for (int j = 0; j < 30; ++j)
        y(j) = 2.5;
    VRegressBoostArcTan r;
    r.n_weak_regressor = 2;
    ASSERT_TRUE(r.train(x, y));
    EXPECT_EQ(r.feature_scales(1), 1.0);
    EXPECT_EQ(r.target_scale, 1.0);
    const VArray p = r.predict(x);
    for (int j = 0; j < 30; ++j)
        EXPECT_NEAR(p(j), 2.5, 1e-3);
}

TEST(VRegressBoostArcTan, ParametersConfigurationAndRefusals)
{
    VRegressBoostArcTan r;
    struct Case
    {
        int index;
        double value;
        double read_back;
    };
    // Fractions are cut off, not rounded (7.9 gives 7), negative counts become 0, and a factor is
    // stored as given. Index 4 lies past the last parameter: setting it still returns true and
    // reading it gives 1.0.
    const Case cases[] = {{0, 0.5, 0.5}, {1, 0.25, 0.25}, {2, 7.9, 7}, {3, 12.2, 12}, {2, -3, 0}, {4, 9, 1.0}};
    for (const Case& c : cases) {
        EXPECT_TRUE(r.set_parameter(c.index, c.value));
        EXPECT_EQ(r.inq_parameter(c.index), c.read_back) << c.index;
    }
    // The case list leaves the number of weak regressors at 0, so it gets a usable value before
    // the configuration is written and the model trained.
    r.set_parameter(2, 4);
    ParsedNode config(r.write_config_to_xml());
    VRegressBoostArcTan other;
    ASSERT_TRUE(other.read_config_from_xml(config.root));
    EXPECT_EQ(other.regularisation_factor_phi, 0.5);
    EXPECT_EQ(other.regularisation_factor_alpha, 0.25);
    EXPECT_EQ(other.n_weak_regressor, 4u);
    EXPECT_EQ(other.max_iterations, 12u);

    ASSERT_TRUE(r.init_opt_parameters());
    ASSERT_EQ(r.opt_parameters.size(), 3u);
    EXPECT_EQ(r.opt_parameters[0].GetName(), "regularisation_value_phi");
    EXPECT_EQ(r.opt_parameters[2].GetName(), "n_weak_regressors");

    // Must exist before the refused calls below, since it collects the reports they make.
    ReportCapture capture;
    EXPECT_EQ(r.predict_one(VArray(3, 1)), 0.0); // untrained
    set_random_seed(1);
    r.max_iterations = 5;
    const VArray x = inputs(20, 6);
    ASSERT_TRUE(r.train(x, smooth_targets(x)));
    // Each refusal returns 0.0, the same value an untrained model gives. The first input has two
    // columns; the next has one column but two rows, where the model was trained on three.
    EXPECT_EQ(r.predict_one(VArray(3, 2)), 0.0);
    EXPECT_EQ(capture.last(), "VRegressBoostArcTan::predict_one - expected a single column vector\n");
    EXPECT_EQ(r.predict_one(VArray(2, 1)), 0.0);
    VArray bad = x;
    // A single NaN among the 60 inputs is enough for training to be refused, and the model stays
    // untrained.
    bad(1, 3) = std::nan("");
    VRegressBoostArcTan fresh;
    EXPECT_FALSE(fresh.train(bad, smooth_targets(x)));
    EXPECT_FALSE(fresh.is_trained());
    // 20 samples against 5 targets: the counts have to match.
    EXPECT_FALSE(fresh.train(x, VArray(1, 5)));
}

TEST_F(BoostArcTanFiles, RoundTripsSideFileLayoutAndDamage)
{
    set_random_seed(21);
    const VArray x = inputs(50, 7);
    const VArray y = smooth_targets(x);
    VRegressBoostArcTan r;
    r.n_weak_regressor = 3;
    r.max_iterations = 30;
    ASSERT_TRUE(r.train(x, y));
    ASSERT_TRUE(r.save(path("arctan.xml")));
    EXPECT_TRUE(bytes_of(path("arctan.xml")).contains("arctan.bin"));

    // The layout written by hand: counts, doubles and 5-dim array records.
    QByteArray expected;
    auto put_u32 = [&](uint32_t v) { expected.append(reinterpret_cast<const char*>(&v), 4); };
    auto put_f64 = [&](double v) { expected.append(reinterpret_cast<const char*>(&v), 8); };
    auto put_array = [&](const VArray& a) {
        // A record is six 32-bit integers, 24 bytes, with columns before rows and unused
        // dimensions set to 1, followed by the elements as doubles. An array of three elements
        // thus takes 24 + 3 * 8 = 48 bytes.
        const int32_t header[6] = {5, a.inq_no_cols(), a.inq_no_rows(), 1, 1, 1};
        expected.append(reinterpret_cast<const char*>(header), 24);
        // Elements go row by row. Here r is the row index and hides the regressor of the same
        // name.
        for (int r = 0; r < a.inq_no_rows(); ++r)
            for (int c = 0; c < a.inq_no_cols(); ++c)
                put_f64(a(r, c));
    };
    // The two leading counts are equal in this model, so the byte comparison cannot tell which
    // comes first.
    put_u32(3);
    put_u32(3);
    put_f64(r.target_mean);
    put_f64(r.target_scale);
    put_array(r.feature_means);
    put_array(r.feature_scales);
    put_f64(r.bias);
    put_array(r.weights);
    put_array(r.offsets);
    put_array(r.projections);
    put_f64(r.residual_variance);
    // Comparing all bytes fixes the order, the widths and the total length, so any change of
    // format, even one that still reads back correctly, fails here.
    ASSERT_EQ(bytes_of(path("arctan.bin")), expected);

    const VArray reference = r.predict(x);
    VRegressBoostArcTan loaded;
    ASSERT_TRUE(loaded.Load(path("arctan.xml")));
    // Exact equality is justified because the side file holds the model as doubles, with nothing
    // rounded on the way.
    EXPECT_EQ(loaded.predict(x), reference);
    EXPECT_EQ(loaded.max_iterations, 30u);
    // This load goes through the base class, which has to pick the concrete type from the XML; the
    // cast gives null if it picks another.
    auto made = std::dynamic_pointer_cast<VRegressBoostArcTan>(VRegressBase::LoadVRegressBase(path("arctan.xml")));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->predict(x), reference);
    {
        VXmlDoc doc;
        doc.append_node(r.write_component_node(path("component.xml")));
        doc.save(path("component.xml"));
    }
    VXmlDoc doc(path("component.xml"));
    auto component =
        std::dynamic_pointer_cast<VRegressBoostArcTan>(VPipelineComponentBase::read_component(doc.inq_root(), true));
    ASSERT_TRUE(component);
    EXPECT_EQ(component->predict(x), reference);

    // Short and long files are refused and change nothing; bit flips are
    // refused or give a model of the same shape with finite values.
    for (int length = 0; length <= expected.size() + 8; length += 4) {
        // At exactly this length the file is the undamaged one, which loads.
        if (length == expected.size())
            continue;
        // Shorter lengths cut the file at each multiple of four bytes, inside headers and doubles
        // as well as between them. Both longer lengths write the same file, with eight surplus
        // bytes.
        put_bytes(path("arctan.bin"), length < expected.size() ? expected.left(length) : expected + "12345678");
        VRegressBoostArcTan target;
        EXPECT_FALSE(target.Load(path("arctan.xml"))) << length;
        EXPECT_FALSE(target.is_trained());
        EXPECT_EQ(target.n_weak_regressor, 3u); // from the configuration, read before the side file
    }
    // Flips bits 0, 3 and 6 of each byte in turn. In the top byte of a double, bit 6 is the
    // highest exponent bit: flipping it turns 1.0 into infinity.
    for (int byte = 0; byte < expected.size(); ++byte)
        for (int bit = 0; bit < 8; bit += 3) {
            QByteArray damaged = expected;
            damaged[byte] = char(damaged[byte] ^ (1 << bit));
            put_bytes(path("arctan.bin"), damaged);
            VRegressBoostArcTan target;
            // Many flips only alter a number slightly and cannot be detected, so both outcomes are
            // allowed; what matters is that the shape is intact after success and that the model
            // is untrained after refusal.
            if (target.Load(path("arctan.xml"))) {
                EXPECT_EQ(target.no_dimensions, 3u);
                EXPECT_EQ(target.weights.inq_no_elements(), 3);
                const VArray p = target.predict(x);
                EXPECT_EQ(p.inq_no_elements(), 50);
            } else {
                EXPECT_FALSE(target.is_trained()) << byte;
            }
        }
    // "dimensions" that disagree with the side file, and a missing "src".
    put_bytes(path("arctan.bin"), expected);
    // The side file is valid again and holds three dimensions, so the declared 2 is the only
    // disagreement.
    put_bytes(path("other.xml"), "<regressor type=\"VRegressBoostArcTan\"><regressor_config/>"
                                 "<regressor_params dimensions=\"2\" src=\"" +
                                     QByteArray(path("arctan.bin").c_str()) + "\"/></regressor>");
    VRegressBoostArcTan target;
    EXPECT_FALSE(target.Load(path("other.xml")));
    {
        ReportCapture capture;
        VXmlDoc params_doc;
        VXmlNode params(params_doc, "regressor_params");
        EXPECT_FALSE(target.read_params_from_xml(params));
        EXPECT_EQ(capture.last(), "VRegressBoostArcTan::read_params_from_xml - Cannot read binary filename\n");
    }
    // A side file that is absent raises an exception, unlike a damaged one, for which Load returns
    // false.
    QFile::remove(path("arctan.bin").to_qstring());
    EXPECT_THROW(target.Load(path("arctan.xml")), VException);

    // Untrained: reported, a node without properties, no side file.
    ReportCapture capture;
    VRegressBoostArcTan untrained;
    untrained.save(path("untrained.xml"));
    EXPECT_FALSE(QFile::exists(path("untrained.bin").to_qstring()));
    // Searches all messages, not just the last, because saving may report more than this one.
    EXPECT_TRUE(capture.inq_messages().contains("VRegressBoostArcTan::write_params_to_xml - could not write file\n"));
}
