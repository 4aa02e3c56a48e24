/*
 * Trains Gaussian-process regressors with linear, polynomial and RBF kernels on small seeded data
 * sets and compares them with results worked out independently. Samples are columns of a matrix
 * and targets a single row. After training, the reference solver reads the model's public fields,
 * namely the standardised data, means, scales and variances, and rebuilds the prediction from
 * them. A table of factories lets the shared tests loop over the three kernels. The library's
 * random state is shared, so it is reseeded before a training run whose result has to be
 * repeatable.
 */
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Regression/VRegressGPLinear.h"
#include "Vision/OrvixVisionLib/Regression/VRegressGPPolynomial.h"
#include "Vision/OrvixVisionLib/Regression/VRegressGPRBF.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// One sample per column, with values drawn uniformly from -2 up to 2. The engine is local and
// seeded, so equal arguments give equal data within a run.
VArray inputs(int d, int n, unsigned seed)
{
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> uniform(-2.0, 2.0);
    VArray x(d, n);
    for (int i = 0; i < x.inq_no_elements(); ++i)
        x(i) = uniform(engine);
    return x;
}

// Reads rows 0 and 1, so x needs at least two rows. The noise seed is fixed, which makes the
// targets a pure function of x. Without noise, the sample (0, 2) would give 3 + 0 + 0.5 * 4 = 5.
VArray targets_of(const VArray& x)
{
    std::mt19937 engine(99);
    std::normal_distribution<double> noise(0.0, 0.05);
    VArray y(1, x.inq_no_cols());
    for (int j = 0; j < x.inq_no_cols(); ++j)
        y(j) = 3.0 + 2.0 * std::sin(x(0, j)) + 0.5 * x(1, j) * x(1, j) + noise(engine);
    return y;
}

// Copies sample j into an array of one column, the shape the single-sample calls are given here.
VArray column(const VArray& x, int j)
{
    VArray c(x.inq_no_rows(), 1);
    for (int r = 0; r < x.inq_no_rows(); ++r)
        c(r) = x(r, j);
    return c;
}

// The posterior mean and variance of the trained model's kernel, solved
// directly with Eigen on the standardised training set it holds.
void eigen_posterior(const VRegressGPBase& gp, const VArray& sample, double& mean, double& variance)
{
    const int rows = gp.training_data.inq_no_rows();
    const int n = gp.training_data.inq_no_cols();
    // The array is read in row-major order, while Eigen's own matrices are column-major by
    // default. The assignment to MatrixXd reorders the values, so x.col(i) is training sample i.
    const Eigen::MatrixXd x = Eigen::Map<const RowMatrix>(gp.training_data.inq_data_ptr(), rows, n);
    const Eigen::VectorXd t = Eigen::Map<const Eigen::VectorXd>(gp.training_targets.inq_data_ptr(), n);
    const int d = gp.feature_means.inq_no_rows();
    Eigen::VectorXd s(rows);
    // The stored training data may have one row more than there are feature means, a constant 1 on
    // top. With 2 features and 3 rows the offset is 1, and the features go to s(1) and s(2). With
    // equal counts the offset is 0 and no constant is set.
    const int offset = rows - d;
    if (offset)
        s(0) = 1.0;
    // The query must be standardised with the training means and scales, because the stored
    // samples already are.
    for (int r = 0; r < d; ++r)
        s(offset + r) = (sample(r) - gp.feature_means(r)) / gp.feature_scales(r);
    // The kernel takes raw pointers. Binding a matrix column to a VectorXd parameter makes a
    // contiguous copy that lives until the call returns.
    auto k = [&](const Eigen::VectorXd& u, const Eigen::VectorXd& v) {
        return gp.kernel(u.data(), v.data(), rows);
    };
    // Covariance of the noisy targets: the prior scale times the kernel matrix, plus the noise
    // variance on the diagonal.
    Eigen::MatrixXd c(n, n);
    Eigen::VectorXd ks(n);
    for (int i = 0; i < n; ++i) {
        ks(i) = k(s, x.col(i));
        for (int j = 0; j < n; ++j)
            c(i, j) = gp.sigma_p_squared * k(x.col(i), x.col(j));
        c(i, i) += gp.sigma_squared;
    }
    // One factorisation serves both solves, against the targets for the mean and against ks for
    // the variance.
    const Eigen::LDLT<Eigen::MatrixXd> solver(c);
    const double m = gp.sigma_p_squared * ks.dot(solver.solve(t));
    // The prior variance at the query, less what the training samples explain, plus the noise. It
    // is the variance of a new noisy target, not of the underlying function.
    const double v = gp.sigma_p_squared * (k(s, s) - gp.sigma_p_squared * ks.dot(solver.solve(ks))) + gp.sigma_squared;
    // Back to target units: the mean is scaled and shifted, the variance scaled by the square.
    // With scale 2 and target mean 10, m = 0.5 and v = 0.25 become 11 and 1.
    mean = m * gp.target_scale + gp.target_mean;
    variance = v * gp.target_scale * gp.target_scale;
}

// A named factory. Each call to make gives a fresh untrained model, so no state passes from one
// check to the next. The name is also the expected component sub type and the stem of the file
// names.
struct Kind
{
    const char* name;
    std::function<std::shared_ptr<VRegressGPBase>()> make;
};

const Kind kinds[] = {
    {"VRegressGPLinear", [] { return std::make_shared<VRegressGPLinear>(); }},
    {"VRegressGPPolynomial", [] { return std::make_shared<VRegressGPPolynomial>(); }},
    {"VRegressGPRBF", [] { return std::make_shared<VRegressGPRBF>(); }},
};

class GPFiles : public TemporaryFolderTest
{
};

} // namespace

// The reference uses whatever hyperparameters training ended with, so the comparison does not
// depend on the fit having converged and 30 iterations are enough.
TEST(VRegressGP, PosteriorEqualsADirectEigenSolve)
{
    const VArray x = inputs(2, 40, 1);
    const VArray y = targets_of(x);
    const VArray probe = inputs(2, 6, 2);
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // Reseeded inside the loop, so each kernel starts from the same random state whatever the
        // ones before it consumed.
        set_random_seed(4);
        auto gp = kind.make();
        EXPECT_EQ(gp->inq_component_sub_type(), kind.name);
        gp->max_iterations = 30;
        ASSERT_TRUE(gp->train(x, y));
        EXPECT_TRUE(gp->is_trained());
        EXPECT_GT(gp->sigma_squared, 0.0);
        VArray second;
        const VArray p = gp->predict(probe, &second);
        for (int j = 0; j < probe.inq_no_cols(); ++j) {
            double mean = 0;
            double variance = 0;
            eigen_posterior(*gp, column(probe, j), mean, variance);
            EXPECT_NEAR(p(j), mean, 1e-8 * (1 + std::abs(mean)));
            // The variance is a difference of nearly equal terms of the prior scale.
            EXPECT_NEAR(second(j), variance, 1e-7 * (1 + gp->target_scale * gp->target_scale));
            // The kernel part of the variance cannot be negative, so the noise variance in target
            // units is a lower bound. The last factor leaves room for rounding.
            EXPECT_GE(second(j), gp->sigma_squared * gp->target_scale * gp->target_scale * (1 - 1e-12));
        }
        // Asking for a single prediction through predict_one is not supported by these models: it
        // returns 0 and reports a message, which the capture picks up.
        ReportCapture capture;
        EXPECT_EQ(gp->predict_one(column(probe, 0)), 0.0);
        EXPECT_EQ(capture.last(), "VRegressGPBase::predict const method not implemented\n");
    }
}

TEST(VRegressGP, LinearMeanIsAffineAndRbfFitsTheLengthScale)
{
    const VArray x = inputs(2, 30, 3);
    const VArray y = targets_of(x);
    VRegressGPLinear linear;
    ASSERT_TRUE(linear.train(x, y));
    const double a[] = {0.3, -1.2};
    const double b[] = {-1.7, 0.9};
    // The midpoint of a and b: (0.3 - 1.7) / 2 = -0.7 and (-1.2 + 0.9) / 2 = -0.15. An affine
    // function takes the average of its end values there.
    const double mid[] = {-0.7, -0.15};
    const double pa = linear.predict_sample(VArray(a, 2, 1));
    const double pb = linear.predict_sample(VArray(b, 2, 1));
    EXPECT_NEAR(linear.predict_sample(VArray(mid, 2, 1)), 0.5 * (pa + pb), 1e-9);

    // The length-scale gradient against central differences of the likelihood.
    set_random_seed(6);
    VRegressGPRBF rbf;
    // Without optimisation, training still prepares the data, and the hyperparameters can then be
    // set by hand.
    rbf.optimise_flag = false;
    ASSERT_TRUE(rbf.train(x, y));
    rbf.length_scale = 0.8;
    rbf.sigma_squared = 0.2;
    double d_sigma = 0;
    double d_length = 0;
    // Taken before likelihood_at runs, because that lambda overwrites both fields and leaves them
    // changed.
    rbf.inq_log_likelihood_gradient(d_sigma, d_length);
    const double h = 1e-6;
    // Sets both fields on each call. The two calls in a difference may be evaluated in either
    // order, so neither may rely on what the other left behind.
    auto likelihood_at = [&](double s, double l) {
        rbf.sigma_squared = s;
        rbf.length_scale = l;
        return rbf.inq_log_likelihood();
    };
    EXPECT_NEAR(d_sigma, (likelihood_at(0.2 + h, 0.8) - likelihood_at(0.2 - h, 0.8)) / (2 * h), 1e-4);
    EXPECT_NEAR(d_length, (likelihood_at(0.2, 0.8 + h) - likelihood_at(0.2, 0.8 - h)) / (2 * h), 1e-4);

    // The fit improves the likelihood over the heuristic's start.
    set_random_seed(6);
    VRegressGPRBF fitted;
    ASSERT_TRUE(fitted.train(x, y));
    VRegressGPRBF start;
    start.optimise_flag = false;
    // The same seed as for the fitted model, so both begin from the same random state and differ
    // in the optimisation alone.
    set_random_seed(6);
    ASSERT_TRUE(start.train(x, y));
    EXPECT_GT(fitted.inq_log_likelihood(), start.inq_log_likelihood());
}

TEST(VRegressGP, HyperParameterFitsReportEveryIteration)
{
    const VArray x = inputs(2, 30, 3);
    const VArray y = targets_of(x);
    // Captures the iteration number: a line starting "12: fx = " gives 12. Other reported lines do
    // not match and are skipped.
    const QRegularExpression progress("^(\\d+): fx = ");
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        set_random_seed(6);
        auto gp = kind.make();
        // A new capture for each kernel, since the numbering is expected to restart at 1 with each
        // training run.
        ReportCapture capture;
        ASSERT_TRUE(gp->train(x, y));
        // One progress line per iteration, numbered from 1 without a gap.
        std::vector<int> iterations;
        for (const QString& line : capture.inq_messages())
            if (const QRegularExpressionMatch m = progress.match(line); m.hasMatch())
                iterations.push_back(m.captured(1).toInt());
        // Without this check a fit that reported nothing would pass, as the loop below would have
        // no entries to compare.
        EXPECT_FALSE(iterations.empty());
        for (std::size_t i = 0; i < iterations.size(); ++i)
            EXPECT_EQ(iterations[i], static_cast<int>(i) + 1);
    }
}

TEST(VRegressGP, RefusesTooFewSamplesAndNoLength)
{
    ReportCapture capture;
    for (const Kind& kind : kinds) {
        auto gp = kind.make();
        // One sample with one target: the shapes agree, so the refusal comes from the sample
        // count.
        EXPECT_FALSE(gp->train(inputs(2, 1, 4), VArray(1, 1))) << kind.name;
        EXPECT_FALSE(gp->is_trained());
    }
    // Every sample the same: the heuristic gives no length scale.
    VArray same(2, 5);
    VRegressGPRBF rbf;
    EXPECT_FALSE(rbf.train(same, targets_of(inputs(2, 5, 1))));
    EXPECT_FALSE(rbf.is_trained());
    EXPECT_FALSE(rbf.set_kernel_value(0.0));
    // Neither the failed training nor the refused zero may leave another length scale than 3.
    EXPECT_EQ(rbf.length_scale, 3.0);
}

TEST_F(GPFiles, RoundTripsWithTheKernelValueAndRefusesDamage)
{
    const VArray x = inputs(2, 12, 5);
    const VArray y = targets_of(x);
    const VArray probe = inputs(2, 5, 6);
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        set_random_seed(8);
        auto gp = kind.make();
        gp->max_iterations = 20;
        // The cast gives null for the other kernels, so the degree is set on the polynomial model
        // alone.
        if (auto poly = std::dynamic_pointer_cast<VRegressGPPolynomial>(gp))
            poly->degree = 2;
        ASSERT_TRUE(gp->train(x, y));
        const VString file = path((std::string(kind.name) + ".xml").c_str());
        ASSERT_TRUE(gp->save(file));
        // Saving writes two files: the XML under the given name, and a binary file beside it whose
        // name adds "_gp_base" to the stem.
        const VString side = path((std::string(kind.name) + "_gp_base.bin").c_str());
        ASSERT_TRUE(QFile::exists(side.to_qstring()));
        VArray second;
        const VArray reference = gp->predict(probe, &second);

        auto loaded = kind.make();
        ASSERT_TRUE(loaded->Load(file));
        VArray loaded_second;
        // Exact equality is intended: the stored values must come back without any rounding.
        EXPECT_EQ(loaded->predict(probe, &loaded_second), reference);
        EXPECT_EQ(loaded_second, second);
        EXPECT_EQ(loaded->sigma_squared, gp->sigma_squared);
        EXPECT_EQ(loaded->inq_kernel_value(), gp->inq_kernel_value());
        // Here the loader has to choose the class from the file. The cast then confirms that a
        // Gaussian-process model came back.
        auto made = std::dynamic_pointer_cast<VRegressGPBase>(VRegressBase::LoadVRegressBase(file));
        ASSERT_TRUE(made);
        EXPECT_EQ(made->predict(probe), reference);
        {
            VXmlDoc doc;
            doc.append_node(gp->write_component_node(path("component.xml")));
            doc.save(path("component.xml"));
        }
        VXmlDoc doc(path("component.xml"));
        auto component =
            std::dynamic_pointer_cast<VRegressGPBase>(VPipelineComponentBase::read_component(doc.inq_root(), true));
        ASSERT_TRUE(component);
        EXPECT_EQ(component->predict(probe), reference);

        // Short, long and bit-flipped side files.
        const QByteArray good = bytes_of(side);
        // Lengths go up in steps of 8, leaving out the intact one. Any length above the good size
        // writes the same file, eight bytes too long.
        for (int length = 0; length <= good.size() + 8; length += 8) {
            if (length == good.size())
                continue;
            put_bytes(side, length < good.size() ? good.left(length) : good + "12345678");
            auto target = kind.make();
            EXPECT_FALSE(target->Load(file)) << length;
            EXPECT_FALSE(target->is_trained());
        }
        for (int byte = 0; byte < good.size(); byte += 3) {
            QByteArray damaged = good;
            // Flips two bits of the byte, so the result always differs from the good file.
            damaged[byte] = char(damaged[byte] ^ 0x41);
            put_bytes(side, damaged);
            auto target = kind.make();
            // Damage inside a stored number can still read as a valid model, so both outcomes are
            // accepted. A loaded model must give one prediction for each of the 5 probes, and a
            // refused one must stay untrained.
            if (target->Load(file))
                EXPECT_EQ(target->predict(probe).inq_no_elements(), 5);
            else
                EXPECT_FALSE(target->is_trained());
        }
        put_bytes(side, good);
        QFile::remove(side.to_qstring());
        auto target = kind.make();
        // A missing side file throws, whereas a damaged one makes Load return false.
        EXPECT_THROW(target->Load(file), VException);
    }
    // A parameter node without the length scale keeps the current one.
    set_random_seed(8);
    VRegressGPRBF rbf;
    ASSERT_TRUE(rbf.train(x, y));
    ASSERT_TRUE(rbf.save(path("rbf.xml")));
    QByteArray xml = bytes_of(path("rbf.xml"));
    const int at = xml.indexOf("length_scale=\"");
    ASSERT_GE(at, 0);
    // The search text is 14 characters long, so at + 14 is the first character of the value. The
    // cut runs through the closing quote: for length_scale="0.8" at position 0 the quote is at 17,
    // and 18 characters go.
    xml.remove(at, xml.indexOf('"', at + 14) - at + 1);
    put_bytes(path("rbf.xml"), xml);
    VRegressGPRBF other;
    // Set before loading and different from the initial 3, so a reset to that value would show.
    other.length_scale = 1.25;
    ASSERT_TRUE(other.Load(path("rbf.xml")));
    EXPECT_EQ(other.length_scale, 1.25);
}
