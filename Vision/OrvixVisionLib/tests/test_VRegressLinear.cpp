/*
 * Checks a ridge regressor against reference solutions computed with Eigen. Training can solve the
 * problem in a primal or a dual form, and the two give different answers because they treat the
 * constant term differently. The tests therefore compute both and check which one the model
 * followed. Samples are columns, and coefficients are compared with the bias first and then the
 * weights for raw inputs. The file tests save a trained model, compare its side file byte for
 * byte, load it in several ways and then damage it.
 */
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Regression/VRegressLinear.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <QFile>

#include <bit>
#include <random>

using namespace OrvixVisionLib;

// The expected side file is put together from the in-memory bytes of the numbers, so the byte
// order of the machine has to match that of the file.
static_assert(std::endian::native == std::endian::little, "the hand-made side files are little-endian");

namespace {

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// One sample per column, drawn around 1 with deviation 2. The non-zero mean makes the handling of
// the constant term matter.
VArray ridge_data(int rows, int cols, unsigned seed)
{
    std::mt19937 engine(seed);
    std::normal_distribution<double> normal(1.0, 2.0);
    VArray a(rows, cols);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a(i) = normal(engine);
    return a;
}

// y = 3 + x . (1, -2, 0.5, ...) + noise
VArray targets_of(const VArray& x, unsigned seed)
{
    std::mt19937 engine(seed);
    std::normal_distribution<double> normal(0.0, 0.1);
    VArray y(1, x.inq_no_cols());
    for (int j = 0; j < x.inq_no_cols(); ++j) {
        // The noise is drawn once for each sample and added to the constant 3.
        y(j) = 3 + normal(engine);
        // Even rows weigh 1 / (r + 1) and odd rows -2. Four rows therefore have the weights 1, -2,
        // 1/3 and -2.
        for (int r = 0; r < x.inq_no_rows(); ++r)
            y(j) += (r % 2 ? -2.0 : 1.0 / (r + 1)) * x(r, j);
    }
    return y;
}

// Reference coefficients from both solves of one data set, plus the spreads used to scale it.
struct Ridge
{
    Eigen::VectorXd primal; // bias, then weights for raw inputs
    // Laid out like primal, bias first.
    Eigen::VectorXd dual;
    Eigen::VectorXd scales;
};

// Eigen's ridge solves of the data scaled by its spreads, a row of ones on top:
// the primal form leaves the constant unregularised, the dual form does not.
Ridge eigen_ridge(const VArray& x, const VArray& y, double lambda)
{
    // The array is mapped in row-major order and copied into Eigen's column-major matrix, so a row
    // is a feature and a column a sample.
    const Eigen::MatrixXd raw = Eigen::Map<const RowMatrix>(x.inq_data_ptr(), x.inq_no_rows(), x.inq_no_cols());
    const Eigen::VectorXd t = Eigen::Map<const Eigen::VectorXd>(y.inq_data_ptr(), y.inq_no_elements());
    const int d = int(raw.rows());
    const int n = int(raw.cols());
    Ridge r;
    // Spread of each row about its mean, dividing by n. A constant row would give 0 and an
    // infinite inverse below, so the data passed in must vary in each feature.
    r.scales = ((raw.colwise() - raw.rowwise().mean()).array().square().rowwise().sum() / n).sqrt();
    Eigen::MatrixXd xa(d + 1, n);
    xa.row(0).setOnes();
    // Scaled but not centred: the row of ones takes up the offset instead.
    xa.bottomRows(d) = r.scales.cwiseInverse().asDiagonal() * raw;
    Eigen::MatrixXd m = xa * xa.transpose();
    // Entry 0 belongs to the row of ones, and tail(d) leaves it out of the penalty.
    m.diagonal().tail(d).array() += lambda;
    Eigen::VectorXd beta_p = m.fullPivLu().solve(xa * t);
    // An n x n system, where the primal one is (d + 1) x (d + 1). The row of ones is part of xa,
    // so the penalty also pulls the constant towards 0.
    Eigen::MatrixXd k = xa.transpose() * xa + lambda * Eigen::MatrixXd::Identity(n, n);
    Eigen::VectorXd beta_d = xa * k.fullPivLu().solve(t);
    // The weights were found for scaled inputs. Since w * (x / s) = (w / s) * x, dividing by the
    // spreads makes them fit raw inputs. The bias needs no change.
    for (Eigen::VectorXd* beta : {&beta_p, &beta_d})
        beta->tail(d).array() /= r.scales.array();
    r.primal = beta_p;
    r.dual = beta_d;
    return r;
}

// Takes the first no_dimensions weights, because the weight buffer can be longer than that.
Eigen::VectorXd coefficients(const VRegressLinear& r)
{
    Eigen::VectorXd c(r.no_dimensions + 1);
    c(0) = r.bias;
    for (uint32_t i = 0; i < r.no_dimensions; ++i)
        c(i + 1) = r.weights[i];
    return c;
}

class LinearFiles : public TemporaryFolderTest
{
};

} // namespace

TEST(VRegressLinear, SolverChoice)
{
    struct Case
    {
        int d;
        int n;
        double flag;
        bool primal;
    };
    // With flag 0 the sizes decide: the primal form needs more samples than dimensions, and equal
    // counts already go to the dual form. Flag 1 forces the primal form.
    const Case cases[] = {
        {2, 10, 0, true},  // more samples than dimensions
        {3, 3, 0, false},  // N <= D
        {3, 3, 1, true},   // forced primal
        {2, 10, 2, false}, // any other flag: dual
        {4, 3, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.d << " x " << c.n << " flag " << c.flag);
        const VArray x = ridge_data(c.d, c.n, 3);
        const VArray y = targets_of(x, 4);
        VRegressLinear r;
        r.regularisation_factor = 0.5;
        r.dual_flag = c.flag;
        ASSERT_TRUE(r.train(x, y));
        EXPECT_EQ(r.no_dimensions, unsigned(c.d));
        EXPECT_EQ(r.no_samples, unsigned(c.n));
        // The buffer has room for the larger of the two counts. With 2 dimensions and 10 samples
        // it holds 10 entries, of which the first 2 are the weights.
        EXPECT_EQ(r.weights.size(), std::size_t(std::max(c.d, c.n)));
        const Ridge expected = eigen_ridge(x, y, 0.5);
        const Eigen::VectorXd& chosen = c.primal ? expected.primal : expected.dual;
        const Eigen::VectorXd& other = c.primal ? expected.dual : expected.primal;
        // Close to the expected form and measurably away from the other one. The second check
        // would fail if the two solutions coincided, when the first would prove nothing about the
        // choice.
        EXPECT_LT((coefficients(r) - chosen).cwiseAbs().maxCoeff(), 1e-9);
        EXPECT_GT((coefficients(r) - other).cwiseAbs().maxCoeff(), 1e-6);
    }
}

TEST(VRegressLinear, PrimalAndDualAgreeForSmallRidgeAndFitTheData)
{
    const VArray x = ridge_data(3, 40, 5);
    const VArray y = targets_of(x, 6);
    VRegressLinear primal;
    // With so small a penalty it hardly matters whether the constant is penalised, so both forms
    // should meet.
    primal.regularisation_factor = 1e-7;
    primal.dual_flag = 1;
    VRegressLinear dual = primal;
    dual.dual_flag = 2;
    ASSERT_TRUE(primal.train(x, y));
    ASSERT_TRUE(dual.train(x, y));
    EXPECT_LT((coefficients(primal) - coefficients(dual)).cwiseAbs().maxCoeff(), 1e-5);
    // Training should recover the bias 3 and the weight -2 that generated the data, up to the
    // noise.
    EXPECT_NEAR(primal.bias, 3, 0.1);
    EXPECT_NEAR(primal.weights[1], -2, 0.05);
    // The second output is the mean squared residual, the same for every sample.
    const Ridge expected = eigen_ridge(x, y, 1e-7);
    const Eigen::MatrixXd raw = Eigen::Map<const RowMatrix>(x.inq_data_ptr(), 3, 40);
    const Eigen::VectorXd t = Eigen::Map<const Eigen::VectorXd>(y.inq_data_ptr(), 40);
    const Eigen::VectorXd fitted =
        (raw.transpose() * expected.primal.tail(3)).array() + expected.primal(0);
    // Divided by the 40 samples, with no correction for the four fitted coefficients.
    const double variance = (fitted - t).squaredNorm() / 40;
    VArray second;
    const VArray p = primal.predict(x, &second);
    for (int j = 0; j < 40; ++j) {
        EXPECT_NEAR(second(j), variance, 1e-9);
        EXPECT_NEAR(p(j), fitted(j), 1e-9);
    }
}

TEST(VRegressLinear, FlipParametersAndRefusals)
{
    VRegressLinear r;
    // The points lie on y = x + 1, so the input 2 gives 3. The tolerance leaves room for the small
    // pull of the penalty.
    ASSERT_TRUE(r.train(matrix(1, 3, {0, 1, 2}), row({1, 2, 3})));
    EXPECT_NEAR(r.predict_one(column({2})), 3, 1e-4);
    // Mirrors predictions about a total of 10, so 3 becomes 7. A second flip restores the model.
    r.flip_about(10);
    EXPECT_NEAR(r.predict_one(column({2})), 7, 1e-4);
    r.flip_about(10);
    EXPECT_NEAR(r.predict_one(column({2})), 3, 1e-4);

    struct Case
    {
        int index;
        double value;
        double flag;
    };
    // The flag drops its fraction: 0.9 reads 0, 1.7 reads 1 and -0.5 reads 0. Setting the unknown
    // index 7 reports success but leaves the flag at 0.
    for (const Case& c : {Case {1, 0.9, 0}, Case {1, 1.7, 1}, Case {1, -0.5, 0}, Case {7, 3, 0}}) {
        EXPECT_TRUE(r.set_parameter(c.index, c.value));
        EXPECT_EQ(r.inq_parameter(1), c.flag);
    }
    r.set_parameter(0, 0.25);
    EXPECT_EQ(r.inq_parameter(0), 0.25);
    // Reading an unknown index gives -1.
    EXPECT_EQ(r.inq_parameter(2), -1);

    // A constant input dimension trains with a scale of 1.
    VRegressLinear constant;
    // The first feature is 5 throughout, and the targets are twice the second. At 2.5 the
    // prediction should therefore be 5.
    ASSERT_TRUE(constant.train(matrix(2, 4, {5, 5, 5, 5, 1, 2, 3, 4}), row({2, 4, 6, 8})));
    EXPECT_EQ(constant.feature_scales[0], 1.0);
    EXPECT_NEAR(constant.predict_one(column({5, 2.5})), 5, 1e-3);

    ReportCapture capture;
    VRegressLinear untrained;
    EXPECT_EQ(untrained.predict_one(column({1})), 0);
    // A sample of two values for a model of one dimension gives 0.
    EXPECT_EQ(r.predict_one(column({1, 2})), 0);
    EXPECT_EQ(r.predict_one(row({1})), 1 * r.weights[0] + r.bias); // a 1 x 1 sample is a column of one
    EXPECT_EQ(r.ApplyClassifier(nullptr, nullptr), 0);
    EXPECT_EQ(capture.last(), "VRegressLinear::ApplyClassifier - data pointer is not set");
    // Training refuses differing sample and target counts, and on the next lines a value that is
    // not a number and empty arrays.
    EXPECT_FALSE(r.train(matrix(1, 3, {0, 1, 2}), row({1, 2})));
    EXPECT_FALSE(r.train(matrix(1, 3, {0, NAN, 2}), row({1, 2, 3})));
    EXPECT_FALSE(r.train(VArray(), VArray()));

    // Tuning parameters by name; an unknown name is reported and refused.
    VRegressLinear tuned;
    ASSERT_TRUE(tuned.prepare_opt_parameters());
    // State 5 is a position in the list of candidate values; there the regularisation factor is 1.
    tuned.opt_parameters[0].SetState(5);
    EXPECT_TRUE(tuned.update_fom_opt_parameters());
    EXPECT_EQ(tuned.regularisation_factor, 1.0);
    EXPECT_EQ(tuned.dual_flag, 0.0);
    // Parameters are matched by name, not by position, so renaming one makes the update fail.
    tuned.opt_parameters[1].name = "other";
    EXPECT_FALSE(tuned.update_fom_opt_parameters());
    EXPECT_EQ(capture.last(), "VRegressLinear::SetOptParameters - Could not parse parameter: other");
}

TEST_F(LinearFiles, RoundTripsAndSideFile)
{
    const VArray x = ridge_data(4, 30, 8);
    const VArray y = targets_of(x, 9);
    VRegressLinear r;
    // A power of two, so the value is exact in binary and can be compared exactly after loading.
    r.regularisation_factor = 0.125;
    ASSERT_TRUE(r.train(x, y));
    ASSERT_TRUE(r.save(path("linear.xml")));
    // int32 D, the bias, D weights, the residual variance.
    QByteArray expected;
    const int32_t d = 4;
    expected.append(reinterpret_cast<const char*>(&d), 4);
    expected.append(reinterpret_cast<const char*>(&r.bias), 8);
    // Writes the first 4 weights, 32 bytes. The buffer itself has 30 entries, one for each sample.
    // The whole file comes to 4 + 8 + 32 + 8 = 52 bytes.
    expected.append(reinterpret_cast<const char*>(r.weights.data()), 32);
    expected.append(reinterpret_cast<const char*>(&r.residual_variance), 8);
    EXPECT_EQ(bytes_of(path("linear.bin")), expected);

    VRegressLinear loaded;
    ASSERT_TRUE(loaded.Load(path("linear.xml")));
    EXPECT_EQ(loaded.regularisation_factor, 0.125);
    VArray second;
    // The numbers are stored as doubles, so the predictions must match exactly.
    EXPECT_EQ(loaded.predict(x, &second), r.predict(x));
    EXPECT_EQ(second(0), r.residual_variance);
    auto made = std::dynamic_pointer_cast<VRegressLinear>(VRegressBase::LoadVRegressBase(path("linear.xml")));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->predict(x), r.predict(x));
    {
        VXmlDoc doc;
        doc.append_node(r.write_component_node(path("component.xml")));
        doc.save(path("component.xml"));
    }
    VXmlDoc doc(path("component.xml"));
    auto component = std::dynamic_pointer_cast<VRegressLinear>(VPipelineComponentBase::read_component(doc.inq_root(), true));
    ASSERT_TRUE(component);
    EXPECT_EQ(component->predict(x), r.predict(x));

    // Short, long and bit-flipped side files: refused without change, or sound.
    for (int length = 0; length <= expected.size() + 8; length += 4) {
        if (length == expected.size())
            continue;
        put_bytes(path("linear.bin"), length < expected.size() ? expected.left(length) : expected + "12345678");
        VRegressLinear target;
        EXPECT_FALSE(target.Load(path("linear.xml"))) << length;
        EXPECT_FALSE(target.is_trained());
    }
    // One flipped bit at a time, 52 * 8 = 416 files in all.
    for (int byte = 0; byte < expected.size(); ++byte)
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray damaged = expected;
            damaged[byte] = char(damaged[byte] ^ (1 << bit));
            put_bytes(path("linear.bin"), damaged);
            VRegressLinear target;
            // A load may succeed when the flip hits a number, but a changed dimension count or a
            // value that is not finite must be refused.
            if (target.Load(path("linear.xml"))) {
                // A changed value may be huge, but every value read is a number.
                EXPECT_EQ(target.no_dimensions, 4u);
                EXPECT_TRUE(std::isfinite(target.bias) && std::isfinite(target.residual_variance));
                for (uint32_t i = 0; i < 4; ++i)
                    EXPECT_TRUE(std::isfinite(target.weights[i]));
            } else {
                EXPECT_FALSE(target.is_trained());
            }
        }
    // "dimensions" that disagree with the side file.
    put_bytes(path("linear.bin"), expected);
    // A minimal document written by hand that claims 3 dimensions while the side file holds 4.
    put_bytes(path("other.xml"), "<regressor type=\"VRegressLinear\"><regressor_config/>"
                                 "<regressor_params dimensions=\"3\" src=\"" +
                                     QByteArray(path("linear.bin").c_str()) + "\"/></regressor>");
    VRegressLinear target;
    EXPECT_FALSE(target.Load(path("other.xml")));
    QFile::remove(path("linear.bin").to_qstring());
    // A missing side file throws, unlike a damaged one, for which Load returns false.
    EXPECT_THROW(target.Load(path("linear.xml")), VException);

    // Saved untrained: no parameter element and no side file.
    VRegressLinear untrained;
    untrained.save(path("untrained.xml"));
    EXPECT_FALSE(QFile::exists(path("untrained.bin").to_qstring()));
    EXPECT_FALSE(bytes_of(path("untrained.xml")).contains("regressor_params"));
}
