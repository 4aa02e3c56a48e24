/*
 * Checks a boosted regressor whose weak functions pass a projected input through a bank of evenly
 * spaced Gaussian bumps. Training adds stages to those already present and counts them in
 * no_weak_so_far, so the tests cover partial and repeated training as well as complete runs. The
 * gradient is compared with central differences, the cost with itself at different thread counts,
 * and saved models with reloaded ones. The side file exists in two layouts, a current one that
 * stores floats and an older one that stores doubles, which is why the file test uses two
 * tolerances.
 */
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Regression/VRegressBoostRBFProj.h"
#include "Vision/OrvixVisionLib/Regression/VRegressLinear.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <omp.h>

#include <bit>
#include <cmath>
#include <random>

using namespace OrvixVisionLib;

// The older layout is assembled below by copying integers and doubles from memory, which gives the
// right bytes only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "the hand-made side files are little-endian");

namespace {

// Three uniform inputs in [-2, 2] per column. The engine is local, so a given seed and size repeat
// the same samples whatever was drawn before.
VArray inputs(int n, unsigned seed)
{
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> uniform(-2.0, 2.0);
    VArray x(3, n);
    for (int i = 0; i < x.inq_no_elements(); ++i)
        x(i) = uniform(engine);
    return x;
}

// Sine and tanh stay within 1 and the linear term within 0.6, so targets lie between 40 - 26 = 14
// and 40 + 26 = 66. Such an offset and scale would spoil the fit if the standardisation were not
// undone correctly.
VArray smooth_targets(const VArray& x)
{
    VArray y(1, x.inq_no_cols());
    for (int j = 0; j < x.inq_no_cols(); ++j)
        y(j) = 40.0 + 10.0 * (std::sin(1.2 * x(0, j)) + std::tanh(2.0 * x(1, j)) - 0.3 * x(2, j));
    return y;
}

// Mean squared error in target units, written against the base class so that it serves the linear
// model too.
double held_out_mse(VRegressSinglePredBase& r, const VArray& x, const VArray& y)
{
    const VArray p = r.predict(x);
    double sum = 0.0;
    for (int j = 0; j < x.inq_no_cols(); ++j)
        sum += (p(j) - y(j)) * (p(j) - y(j));
    return sum / x.inq_no_cols();
}

// predict_one refuses anything but a single column, so samples are cut out with this.
VArray column(const VArray& x, int j)
{
    VArray c(x.inq_no_rows(), 1);
    for (int r = 0; r < x.inq_no_rows(); ++r)
        c(r) = x(r, j);
    return c;
}

// A quiet regressor with few iterations.
VRegressBoostRBFProj quiet(int stages, int iterations)
{
    VRegressBoostRBFProj r;
    r.n_weak_regressor = static_cast<uint32_t>(stages);
    r.max_iterations = static_cast<uint32_t>(iterations);
    r.show_progress_every_n_iter = -1;
    return r;
}

// Gives the file test its temporary folder and path().
class BoostRBFProjFiles : public TemporaryFolderTest
{
};

} // namespace

// Trains with a held-out set and checks that the error reported during training is the one
// computed from the finished model.
TEST(VRegressBoostRBFProj, BeatsALinearFitOnHeldOutDataAndReportsTheEvaluationError)
{
    set_random_seed(12);
    const VArray x = inputs(300, 1);
    const VArray y = smooth_targets(x);
    const VArray x_test = inputs(200, 2);
    const VArray y_test = smooth_targets(x_test);
    VRegressBoostRBFProj boosted = quiet(4, 200);
    // Training speaks through two channels: the report messages collected here and the standard
    // output captured on the next line.
    ReportCapture capture;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(boosted.train_with_validation(x, y, x_test, y_test));
    const std::string printed = testing::internal::GetCapturedStdout();
    // quiet leaves the number of processors at its default, so this text also fixes that default
    // at one.
    EXPECT_NE(printed.find("Setting no processors to: 1\n"), std::string::npos);
    EXPECT_NE(printed.find("Regressor trained"), std::string::npos);
    EXPECT_EQ(boosted.no_weak_so_far, 4u);
    VRegressLinear linear;
    ASSERT_TRUE(linear.train(x, y));
    const double boosted_mse = held_out_mse(boosted, x_test, y_test);
    EXPECT_LT(boosted_mse, 0.5 * held_out_mse(linear, x_test, y_test));
    // The last evaluation report is the held-out error of the whole model.
    const QStringList messages = capture.inq_messages().filter("Mean square eval error = ");
    // One evaluation report for each of the four stages; the assertion also protects the use of
    // back() below.
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(messages.back(), QString::asprintf("Mean square eval error = %f\n", boosted_mse));
    // Second output: the residual variance in target units.
    double second = -1;
    boosted.predict_one(column(x, 0), &second);
    // The variance is stored in standardised units and grows with the square of the scale: with a
    // scale of 10, a stored 0.02 is returned as 2.
    EXPECT_DOUBLE_EQ(second, boosted.residual_variance * boosted.target_scale * boosted.target_scale);
    // A further train runs no stage.
    EXPECT_TRUE(boosted.train(x, y));
    EXPECT_EQ(boosted.no_weak_so_far, 4u);
}

TEST(VRegressBoostRBFProj, GradientEqualsCentralDifferencesAndCostIgnoresThreads)
{
    set_random_seed(5);
    const VArray x = inputs(700, 3);
    const VArray y = smooth_targets(x);
    VRegressBoostRBFProj r = quiet(3, 15);
    r.regularisation_factor_alpha = 0.3;
    r.regularisation_factor_phi = 0.2;
    // Writing n_rbf directly does not rebuild the centres, so compute_rbf_centres has to follow
    // before training. set_parameter, used in the next test, needs no such call.
    r.n_rbf = 5;
    r.compute_rbf_centres();
    // The two partial calls run before start_stage so that the gradient is checked on top of weak
    // functions already in the model. The null pointers mean that no evaluation data is given.
    ASSERT_TRUE(r.train_internal_partial(x, y, nullptr, nullptr));
    ASSERT_TRUE(r.train_internal_partial(x, y, nullptr, nullptr));
    r.start_stage();
    VArray values = r.inq_stage_values();
    // 2 + 3 + 15 = 20 values. The last term contains the bank size, so the expected count must
    // change along with n_rbf.
    ASSERT_EQ(values.inq_no_elements(), 2 + 3 + 3 * 5);
    // Shifts every value by its own fixed amount, so that the comparison is not made at the
    // special point where a stage starts.
    for (int i = 0; i < values.inq_no_elements(); ++i)
        values(i) += 0.3 * std::sin(3.0 * i + 1.0);
    r.set_stage_values(values);
    const VArray analytic = r.inq_stage_gradient();
    // Evaluating the cost can print, and the loop does so 40 times; the text is captured here and
    // dropped after the thread comparison.
    testing::internal::CaptureStdout();
    for (int i = 0; i < values.inq_no_elements(); ++i) {
        const double h = 1e-6;
        VArray moved = values;
        moved(i) += h;
        r.set_stage_values(moved);
        const double up = r.inq_cost();
        moved(i) -= 2 * h;
        r.set_stage_values(moved);
        const double down = r.inq_cost();
        // The two costs lie 2h apart, h on either side of the value, so their difference is
        // divided by 2h.
        const double numeric = (up - down) / (2 * h);
        EXPECT_NEAR(analytic(i), numeric, 1e-5 * (1.0 + std::abs(numeric))) << i;
    }
    // The loop ends with the last value moved down by h. Restoring it puts both thread counts at
    // the tested point.
    r.set_stage_values(values);
    // The cost is the same at 1 and 4 threads, and the calling thread's
    // OpenMP default is left as it was.
    const int before = omp_get_max_threads();
    r.no_processors = 1;
    const double one = r.inq_cost();
    r.no_processors = 4;
    const double four = r.inq_cost();
    testing::internal::GetCapturedStdout();
    // Exact equality is a strict demand, because floating-point sums depend on their order: (1e16
    // + 1) - 1e16 gives 0, while (1e16 - 1e16) + 1 gives 1. The cost must therefore be added up in
    // an order that does not depend on the number of threads.
    EXPECT_EQ(one, four);
    // Setting the OpenMP thread count globally without restoring it would show up here and would
    // affect later parallel regions of the caller.
    EXPECT_EQ(omp_get_max_threads(), before);
}

TEST(VRegressBoostRBFProj, CentresParametersFlipAndRefusals)
{
    VRegressBoostRBFProj r;
    // Parameter 5 is the range and parameter 4 the number of centres: five centres from -3 to 3
    // lie 6 / 4 = 1.5 apart.
    EXPECT_TRUE(r.set_parameter(5, 3));
    EXPECT_TRUE(r.set_parameter(4, 5));
    const double centres[] = {-3, -1.5, 0, 1.5, 3};
    EXPECT_EQ(r.rbf_centres, VArray(centres, 5, 1));
    // The same numbers now serve as a row of five projected values. The result has one row per
    // centre and one column per value.
    const VArray features = r.inq_rbf_features(VArray(centres, 1, 5));
    ASSERT_EQ(features.inq_no_rows(), 5);
    // Centre 1 and value 1 are both -1.5, so the distance is 0 and the Gaussian is at its peak.
    EXPECT_DOUBLE_EQ(features(1, 1), 1.0);
    // Centre -1.5 and value 0 are 1.5 apart. With a width of 0.5, whose square is 0.25, the result
    // is exp(-4.5), about 0.011.
    EXPECT_DOUBLE_EQ(features(1, 2), std::exp(-0.5 * 1.5 * 1.5 / 0.25));
    struct Case
    {
        int index;
        double value;
        double read_back;
    };
    // Counts lose their fraction and cannot go below 0, but parameter 8 keeps its -1. Index 9 is
    // past the last parameter; it is accepted and reads as 1.0.
    const Case cases[] = {{0, 0.5, 0.5}, {1, 0.25, 0.25}, {2, 3.9, 3}, {3, 7.2, 7}, {6, 0.75, 0.75},
                          {7, 2.5, 2},   {8, -1, -1},     {9, 5, 1.0},  {2, -4, 0}};
    for (const Case& c : cases) {
        EXPECT_TRUE(r.set_parameter(c.index, c.value));
        EXPECT_EQ(r.inq_parameter(c.index), c.read_back) << c.index;
    }
    ParsedNode config(r.write_config_to_xml());
    VRegressBoostRBFProj other;
    ASSERT_TRUE(other.read_config_from_xml(config.root));
    // Covers indices 0 to 8. The bank settings from the start of the test are among them, so the
    // centres must agree as well.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(other.inq_parameter(i), r.inq_parameter(i)) << i;
    EXPECT_EQ(other.rbf_centres, r.rbf_centres);

    // Fewer than two centres, and non-finite data, are refused before anything changes.
    const VArray x = inputs(40, 4);
    const VArray y = smooth_targets(x);
    ReportCapture capture;
    VRegressBoostRBFProj one_centre = quiet(2, 5);
    // Even spacing needs at least two centres: a single one leaves no gap to divide the range by.
    one_centre.set_parameter(4, 1);
    EXPECT_FALSE(one_centre.train(x, y));
    EXPECT_FALSE(one_centre.is_trained());
    VArray bad = x;
    // One infinite entry among 120 is enough for a refusal before any stage is counted.
    bad(2, 7) = INFINITY;
    VRegressBoostRBFProj refused = quiet(2, 5);
    EXPECT_FALSE(refused.train(bad, y));
    EXPECT_EQ(capture.last(),
              "VRegressBoostRBFProj::train_internal_partial -- the incoming data contains infinite values\n");
    EXPECT_EQ(refused.no_weak_so_far, 0u);

    // Flip: value minus the former prediction.
    set_random_seed(8);
    VRegressBoostRBFProj model = quiet(2, 30);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(model.train(x, y));
    testing::internal::GetCapturedStdout();
    // Taken before the flip, which alters the model itself.
    const VArray before = model.predict(x);
    model.flip_about(3.0);
    const VArray after = model.predict(x);
    for (int j = 0; j < 40; ++j)
        EXPECT_NEAR(after(j), 3.0 - before(j), 1e-9);
    EXPECT_EQ(model.predict_one(VArray(3, 2)), 0.0);
    EXPECT_EQ(capture.last(), "VRegressBoostRBFProj::predict_one - expected a single column vector\n");
    // One column, but four rows for a model trained on three inputs; this is reported with a
    // different message from the wrong number of columns above.
    EXPECT_EQ(model.predict_one(VArray(4, 1)), 0.0);
    EXPECT_EQ(capture.last(), "VRegressBoostRBFProj::predict one -- the data is not the correct size or the "
                              "classifier was not learned\n");
    // Changing the bank of a trained model does not read past its weights.
    model.set_parameter(4, 12);
    // The stored weights still belong to the former number of centres and no longer fit the bank
    // of 12, so the prediction is refused with 0.0.
    EXPECT_EQ(model.predict_one(column(x, 0)), 0.0);
}

// Saves a model and reads it back by every route, reads a hand-written file in the older layout,
// then damages both layouts.
TEST_F(BoostRBFProjFiles, RoundTripsBothLayoutsAndDamage)
{
    set_random_seed(21);
    const VArray x = inputs(60, 7);
    const VArray y = smooth_targets(x);
    VRegressBoostRBFProj r = quiet(2, 40);
    r.set_parameter(4, 4);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(r.train(x, y));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.save(path("rbf.xml")));
    // Kept as the undamaged copy of the current layout for the damage loops further down.
    const QByteArray current = bytes_of(path("rbf.bin"));
    const VArray reference = r.predict(x);

    VRegressBoostRBFProj loaded;
    ASSERT_TRUE(loaded.Load(path("rbf.xml")));
    // The side file keeps the model in floats: predictions agree to float precision.
    EXPECT_TRUE(loaded.predict(x).is_equal_within(reference, 1e-3));
    EXPECT_EQ(loaded.n_weak_regressor, 2u);
    EXPECT_EQ(loaded.n_rbf, 4u);
    auto made = std::dynamic_pointer_cast<VRegressBoostRBFProj>(VRegressBase::LoadVRegressBase(path("rbf.xml")));
    ASSERT_TRUE(made);
    const VArray read_back = made->predict(x);
    // Exact this time, since both models were read from the same floats.
    EXPECT_EQ(read_back, loaded.predict(x));
    // Saved again from the read model, and read again: identical predictions.
    ASSERT_TRUE(loaded.save(path("again.xml")));
    VRegressBoostRBFProj again;
    ASSERT_TRUE(again.Load(path("again.xml")));
    EXPECT_EQ(again.predict(x), read_back);
    // The constructor takes the side file directly, without the XML.
    VRegressBoostRBFProj from_constructor(path("rbf.bin"));
    EXPECT_EQ(from_constructor.predict(x), read_back);
    {
        VXmlDoc doc;
        // Written from the loaded model and not from r, so its values are already rounded to float
        // and the comparison below can be exact.
        doc.append_node(loaded.write_component_node(path("component.xml")));
        doc.save(path("component.xml"));
    }
    VXmlDoc doc(path("component.xml"));
    auto component =
        std::dynamic_pointer_cast<VRegressBoostRBFProj>(VPipelineComponentBase::read_component(doc.inq_root(), true));
    ASSERT_TRUE(component);
    EXPECT_EQ(component->predict(x), read_back);

    // The older layout written by hand: D first, double records throughout.
    QByteArray older;
    auto put_u32 = [&](uint32_t v) { older.append(reinterpret_cast<const char*>(&v), 4); };
    auto put_f64 = [&](double v) { older.append(reinterpret_cast<const char*>(&v), 8); };
    auto put_array = [&](const VArray& a) {
        // Dimension count 5, then columns before rows, then three unused dimensions of 1.
        const int32_t header[6] = {5, a.inq_no_cols(), a.inq_no_rows(), 1, 1, 1};
        older.append(reinterpret_cast<const char*>(header), 24);
        for (int i = 0; i < a.inq_no_rows(); ++i)
            for (int c = 0; c < a.inq_no_cols(); ++c)
                put_f64(a(i, c));
    };
    put_u32(3);
    put_u32(4);
    put_f64(r.rbf_range);
    put_f64(r.rbf_width);
    put_array(r.rbf_centres);
    put_u32(2);
    put_f64(r.target_mean);
    put_f64(r.target_scale);
    put_array(r.feature_means);
    put_array(r.feature_scales);
    put_f64(r.bias);
    // This count says how many weight arrays follow, one per stage; it must match the two records
    // written next.
    put_u32(2);
    put_array(r.rbf_weights[0]);
    put_array(r.rbf_weights[1]);
    put_array(r.offsets);
    put_array(r.projections);
    put_f64(r.residual_variance);
    put_bytes(path("older.bin"), older);
    VRegressBoostRBFProj old;
    ASSERT_TRUE(old.load_binary(path("older.bin")));
    // This layout keeps doubles throughout, so the tolerance is a million times tighter than for
    // the float file.
    EXPECT_TRUE(old.predict(x).is_equal_within(reference, 1e-9));
    EXPECT_EQ(old.n_weak_regressor, 2u);

    // Short and long files are refused and change nothing; bit flips give a
    // refusal or a model of the same shape.
    for (const QByteArray& good : {current, older}) {
        for (int length = 0; length <= good.size() + 8; length += 4) {
            if (length == good.size())
                continue;
            put_bytes(path("damaged.bin"), length < good.size() ? good.left(length) : good + "12345678");
            // Starts with 7 stages requested, where both files hold 2, so a refused load that had
            // already overwritten the setting would be noticed.
            VRegressBoostRBFProj target = quiet(7, 3);
            EXPECT_FALSE(target.load_binary(path("damaged.bin"))) << length;
            EXPECT_FALSE(target.is_trained());
            EXPECT_EQ(target.n_weak_regressor, 7u);
        }
        for (int byte = 0; byte < good.size(); ++byte)
            for (int bit = 0; bit < 8; bit += 3) {
                QByteArray damaged = good;
                damaged[byte] = char(damaged[byte] ^ (1 << bit));
                put_bytes(path("damaged.bin"), damaged);
                VRegressBoostRBFProj target;
                if (target.load_binary(path("damaged.bin"))) {
                    // A flip may just change a weight, which no reader can notice, so success is
                    // allowed as long as all 60 samples still get a prediction.
                    EXPECT_EQ(target.predict(x).inq_no_elements(), 60);
                } else {
                    EXPECT_FALSE(target.is_trained()) << byte;
                }
            }
    }
    // Parameters that disagree with the side file, a missing "src", a missing file.
    put_bytes(path("other.xml"), "<regressor type=\"VRegressBoostRBFProj\"><regressor_config/>"
                                 "<regressor_params dimensions=\"3\" no_weak_so_far=\"5\" src=\"" +
                                     QByteArray(path("rbf.bin").c_str()) + "\"/></regressor>");
    // The dimension in other.xml agrees with the side file; only the 5 stages declared there
    // contradict the 2 stored, and that alone must cause the refusal.
    VRegressBoostRBFProj target;
    EXPECT_FALSE(target.Load(path("other.xml")));
    EXPECT_FALSE(target.is_trained());
    ReportCapture capture;
    // Called directly, load_binary reports a missing file and returns false.
    EXPECT_FALSE(target.load_binary(path("missing.bin")));
    EXPECT_EQ(capture.last(),
              QString("VRegressBoostRBFProj::load_binary -- %1 does not exist\n").arg(path("missing.bin").to_qstring()));
    VRegressBoostRBFProj untrained;
    // Saving without a trained model must leave no side file behind, and the failure must appear
    // among the reports.
    untrained.save(path("untrained.xml"));
    EXPECT_FALSE(QFile::exists(path("untrained.bin").to_qstring()));
    EXPECT_TRUE(capture.inq_messages().contains("VRegressBoostRBFProj::write_params_to_xml - could not write file\n"));
}
