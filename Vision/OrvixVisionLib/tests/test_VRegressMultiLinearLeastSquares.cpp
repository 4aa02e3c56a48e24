/*
 * Checks a linear regressor with several outputs against hand-worked sums, an independent Eigen
 * solution and hand-built file bytes. Training gathers weighted sums with accumulate and turns
 * them into weights W and offsets b with solve; with RANSAC iterations set, a model chosen by its
 * inlier count is kept instead. make_problem supplies seeded data and eigen_solution the reference
 * answer. The put_ helpers build array records byte by byte, so the readers are held to a layout
 * that does not come from the writer under test. Damaged records must either be refused or give a
 * model that passes expect_sound.
 */
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Regression/VRegressMultiLinearLeastSquares.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <QFile>

#include <bit>
#include <cstring>
#include <random>

#include <omp.h>

using namespace OrvixVisionLib;

// The put_ helpers below append the raw memory of a number, so the byte order of the host becomes
// the byte order of the record.
static_assert(std::endian::native == std::endian::little, "the hand-made records are little-endian");

namespace {

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// The map has to be row-major because the array's values lie row by row. Returning MatrixXd copies
// them into Eigen's own storage, so the result stays valid when the array is later changed or
// destroyed.
Eigen::MatrixXd to_eigen(const VArray& a)
{
    return Eigen::Map<const RowMatrix>(a.inq_data_ptr(), a.inq_no_rows(), a.inq_no_cols());
}

// One synthetic data set. Samples are columns: x is d_in by n, y is d_out by n, and w holds one
// weight per sample in a single row. true_w and true_b are the noise-free model that produced y.
struct Problem
{
    VArray x;
    VArray y;
    VArray w;
    Eigen::MatrixXd true_w;
    Eigen::VectorXd true_b;
};

// y = W x + b + noise for random W, b (zero unless asked for) and x, with
// random positive sample weights.
Problem make_problem(int d_in, int d_out, int n, double noise, unsigned seed, bool offset = true)
{
    // A fixed seed and a single engine make the data repeatable. Every draw advances the same
    // engine, so adding or moving a draw changes all the values that follow it.
    std::mt19937 engine(seed);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform(0.2, 2.0);
    Problem p;
    p.true_w = Eigen::MatrixXd::NullaryExpr(d_out, d_in, [&] { return normal(engine); });
    p.true_b = Eigen::VectorXd::NullaryExpr(d_out, [&] { return normal(engine); });
    // The offset is drawn first and zeroed afterwards, so the same seed gives the same W, x and
    // noise with or without an offset.
    if (!offset)
        p.true_b.setZero();
    p.x = VArray(d_in, n);
    p.y = VArray(d_out, n);
    p.w = VArray(1, n);
    for (int i = 0; i < n; ++i) {
        Eigen::VectorXd xi(d_in);
        // Shifting the inputs by 0.5 gives them a mean away from zero, so the offset depends on W
        // and an error in the mean terms would show up in b.
        for (int r = 0; r < d_in; ++r)
            p.x(r, i) = xi(r) = normal(engine) + 0.5;
        const Eigen::VectorXd yi = p.true_w * xi + p.true_b;
        for (int r = 0; r < d_out; ++r)
            p.y(r, i) = yi(r) + noise * normal(engine);
        p.w(i) = uniform(engine);
    }
    return p;
}

// The weighted ridge normal equations solved by Eigen.
void eigen_solution(const Problem& p, const VArray* weights, double ridge, Eigen::MatrixXd& w, Eigen::VectorXd& b)
{
    const Eigen::MatrixXd x = to_eigen(p.x);
    const Eigen::MatrixXd y = to_eigen(p.y);
    const int n = int(x.cols());
    Eigen::VectorXd a = Eigen::VectorXd::Ones(n);
    if (weights)
        a = to_eigen(*weights).transpose();
    const double sum = a.sum();
    // Dividing by the weight sum turns the sums into averages, so the effect of the ridge does not
    // depend on the sample count. The moments are taken about zero; the means are not subtracted
    // here.
    Eigen::MatrixXd normal = x * a.asDiagonal() * x.transpose() / sum;
    // A negative ridge leaves the matrix alone, and zero adds nothing to it, so both lead to the
    // same solution.
    if (ridge >= 0)
        normal += ridge * Eigen::MatrixXd::Identity(x.rows(), x.rows());
    const Eigen::MatrixXd rhs = x * a.asDiagonal() * y.transpose() / sum;
    w = normal.ldlt().solve(rhs).transpose();
    // The offset is the weighted mean of y less W times the weighted mean of x. It is worked out
    // after W and is not itself shrunk by the ridge.
    b = y * a / sum - w * (x * a / sum);
}

// Little-endian record bytes.
void put_int(QByteArray& bytes, int32_t v)
{
    bytes.append(reinterpret_cast<const char*>(&v), 4);
}
void put_float(QByteArray& bytes, float v)
{
    bytes.append(reinterpret_cast<const char*>(&v), 4);
}
void put_double(QByteArray& bytes, double v)
{
    bytes.append(reinterpret_cast<const char*>(&v), 8);
}
// An array record: 5, the dims (cols, rows, 1, 1, 1), then the values row by row.
void put_array(QByteArray& bytes, int rows, int cols, const std::vector<double>& values, bool compact)
{
    // The header is six 32-bit integers, 24 bytes, and columns come before rows. A 3 by 2 array of
    // doubles therefore takes 24 + 48 = 72 bytes.
    put_int(bytes, 5);
    for (int d : {cols, rows, 1, 1, 1})
        put_int(bytes, d);
    for (double v : values)
        compact ? put_float(bytes, float(v)) : put_double(bytes, v);
}

// W = [[1.5, -2], [0.25, 4], [3, 0.5]], b = (1, -1, 0.125): exact in floats.
QByteArray stage_record(bool compact)
{
    // The first integer tells the layouts apart: a compact record opens with 0, a native one
    // directly with the 5 of its first array. This model takes 4 + 48 + 36 = 88 bytes in compact
    // form and 72 + 48 = 120 in native form.
    QByteArray bytes;
    if (compact)
        put_int(bytes, 0);
    put_array(bytes, 3, 2, {1.5, -2, 0.25, 4, 3, 0.5}, compact);
    put_array(bytes, 3, 1, {1, -1, 0.125}, compact);
    return bytes;
}

// The model is sound: W a matrix, b a column of its rows, all finite.
void expect_sound(const VRegressMultiLinearLeastSquares& r)
{
    // An untrained model passes without a check, since it has no arrays to compare.
    if (!r.is_trained())
        return;
    EXPECT_EQ(r.offsets.inq_no_rows(), r.weights.inq_no_rows());
    EXPECT_EQ(r.offsets.inq_no_cols(), 1);
    EXPECT_TRUE(r.weights.inq_is_finite());
    EXPECT_TRUE(r.offsets.inq_is_finite());
}

// Tests on this fixture write all their files below path(). Names such as "short.bin" are reused
// within a test, each pass replacing the content of the one before.
class LeastSquaresFiles : public TemporaryFolderTest
{
};

} // namespace

TEST(VRegressMultiLinearLeastSquares, TwoSampleFit)
{
    struct Case
    {
        double ridge;
        std::vector<double> w;
        double b;
    };
    const Case cases[] = {
        {0, {2, 3}, 0},
        {-1, {2, 3}, 0}, // a negative value adds no ridge term
        {1, {1 / 1.5, 1}, 2.5 - (0.5 / 1.5 + 0.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ridge);
        VRegressMultiLinearLeastSquares r;
        r.regularisation_value = c.ridge;
        ASSERT_TRUE(r.accumulate(matrix(2, 2, {1, 0, 0, 1}), row({2, 3}), nullptr));
        // Null weights count each sample as 1. The sums are raw, not averages: sum_xy is 2 (1, 0)
        // + 3 (0, 1) = (2, 3) and sum_y is 2 + 3 = 5.
        EXPECT_EQ(r.sum_xx, matrix(2, 2, {1, 0, 0, 1}));
        EXPECT_EQ(r.sum_xy, column({2, 3}));
        EXPECT_EQ(r.sum_x, column({1, 1}));
        EXPECT_EQ(r.sum_y, column({5}));
        EXPECT_EQ(r.sum_weights, 2);
        EXPECT_EQ(r.no_predicted_dimensions, 1);
        ASSERT_TRUE(r.solve());
        EXPECT_TRUE(r.weights.is_equal_within(row(c.w), 1e-12));
        EXPECT_NEAR(r.offsets(0), c.b, 1e-12);
        // Solving releases the moment matrix but keeps the weight sum, so a caller can still read
        // how much data went into the model.
        EXPECT_TRUE(r.sum_xx.is_empty());
        EXPECT_EQ(r.sum_weights, 2);
        EXPECT_TRUE(r.is_trained());
        EXPECT_EQ(r.inq_no_outputs(), 1u);
        VArray second;
        // The optional second output comes back as a zero column for this regressor.
        EXPECT_NEAR(r.predict_one(column({1, 1}), &second)(0), c.w[0] + c.w[1] + c.b, 1e-12);
        EXPECT_EQ(second, column({0}));
    }
}

TEST(VRegressMultiLinearLeastSquares, EqualsEigensNormalEquationSolution)
{
    // 400 samples for 6 inputs keep the normal matrix well conditioned, which is what lets two
    // different solvers agree within 1e-9.
    const Problem p = make_problem(6, 3, 400, 0.05, 7);
    for (double ridge : {-1.0, 0.0, 0.01, 1.0}) {
        for (bool weighted : {false, true}) {
            SCOPED_TRACE(testing::Message() << "ridge " << ridge << (weighted ? " weighted" : ""));
            VRegressMultiLinearLeastSquares r;
            r.regularisation_value = ridge;
            ASSERT_TRUE(weighted ? r.train_weighted(p.x, p.y, &p.w) : r.train(p.x, p.y));
            Eigen::MatrixXd w;
            Eigen::VectorXd b;
            // The reference gets the same ridge and weights as the regressor, so any difference
            // comes from the solver and not from the data.
            eigen_solution(p, weighted ? &p.w : nullptr, ridge, w, b);
            EXPECT_LT((to_eigen(r.weights) - w).cwiseAbs().maxCoeff(), 1e-9);
            EXPECT_LT((to_eigen(r.offsets) - b).cwiseAbs().maxCoeff(), 1e-9);
            // The batch prediction is W x + b for every column.
            const VArray predicted = r.predict(p.x);
            const Eigen::MatrixXd expected = (w * to_eigen(p.x)).colwise() + b;
            // The limit is looser than for the model itself, because a prediction adds up the
            // errors of six products and an offset.
            EXPECT_LT((to_eigen(predicted) - expected).cwiseAbs().maxCoeff(), 1e-8);
        }
    }
    // Sums accumulated in two parts give the same model as in one.
    VRegressMultiLinearLeastSquares whole;
    ASSERT_TRUE(whole.train_weighted(p.x, p.y, &p.w));
    VRegressMultiLinearLeastSquares parts;
    // Column ranges include both ends: 0 to 299 and 300 to 399 cover the 400 samples once each.
    // The weights must be cut at the same columns as x and y.
    const VArray first_w = p.w.inq_cols(0, 299);
    ASSERT_TRUE(parts.accumulate(p.x.inq_cols(0, 299), p.y.inq_cols(0, 299), &first_w));
    const VArray rest_w = p.w.inq_cols(300, 399);
    ASSERT_TRUE(parts.accumulate(p.x.inq_cols(300, 399), p.y.inq_cols(300, 399), &rest_w));
    ASSERT_TRUE(parts.solve());
    EXPECT_TRUE(parts.weights.is_equal_within(whole.weights, 1e-10));
}

TEST(VRegressMultiLinearLeastSquares, RefusesWhatCannotBeSolved)
{
    // The capture has to exist before the first refusal, because the tests below compare the text
    // that solve reports.
    ReportCapture capture;
    VRegressMultiLinearLeastSquares r;
    // All weights zero: no weight sum.
    const VArray zero_weights(1, 3);
    EXPECT_FALSE(r.train_weighted(matrix(1, 3, {1, 2, 3}), row({1, 2, 3}), &zero_weights));
    EXPECT_EQ(capture.last(), "VRegressMultiLinearLeastSquares::solve -- the sum of the sample weights is not positive\n");
    EXPECT_FALSE(r.is_trained());
    // Two equal features: the normal matrix is singular without a ridge term.
    const VArray twins = matrix(2, 4, {1, 2, 3, 4, 1, 2, 3, 4});
    // Each entry of the averaged matrix is (1 + 4 + 9 + 16) / 4 = 7.5, so its determinant is 0. A
    // ridge of 0.01 raises the diagonal to 7.51 and the determinant to about 0.15, enough for a
    // solution.
    EXPECT_FALSE(r.train(twins, row({1, 2, 3, 4})));
    EXPECT_EQ(capture.last(), "VRegressMultiLinearLeastSquares::solve -- the normal matrix is not positive definite\n");
    EXPECT_FALSE(r.is_trained());
    r.regularisation_value = 0.01;
    EXPECT_TRUE(r.train(twins, row({1, 2, 3, 4})));
    // Shapes that do not agree, and weights that are negative or not finite.
    EXPECT_FALSE(r.train(twins, row({1, 2, 3})));
    // The call before this block of checks had trained the model, so a refused training also
    // discards the earlier result instead of leaving it in use.
    EXPECT_FALSE(r.is_trained());
    // In order: three weights for four samples, a negative weight, and one that is not a number.
    for (const VArray& bad : {row({1, 1, 1}), row({1, -1, 1, 1}), row({1, NAN, 1, 1})})
        EXPECT_FALSE(r.train_weighted(twins, row({1, 2, 3, 4}), &bad));
    // With no usable sums left after the refused trainings, solve on its own must fail too.
    EXPECT_FALSE(r.solve());
    // Samples of the wrong length.
    r.train(twins, row({1, 2, 3, 4}));
    // The model has two inputs. Three values are refused, and so are two values laid out as a row,
    // since a sample must be a column.
    EXPECT_TRUE(r.predict_one(column({1, 2, 3})).is_empty());
    EXPECT_TRUE(r.predict_one(row({1, 2})).is_empty());
    VRegressMultiLinearLeastSquares untrained;
    EXPECT_TRUE(untrained.predict_one(column({1})).is_empty());
}

TEST(VRegressMultiLinearLeastSquares, RansacEndsOnTheInlierFit)
{
    // The moments are taken about zero, so the fit is exact for data without an
    // offset; a fit biased by an offset would find no inliers at this threshold.
    Problem p = make_problem(3, 2, 400, 0.01, 11, false);
    // Every third sample is a gross outlier.
    std::mt19937 engine(3);
    std::uniform_real_distribution<double> far(20, 60);
    // Samples 0, 3, ..., 399 are shifted, 134 in all, which leaves 266 clean ones. Each shift is
    // at least 20, far beyond the noise of 0.01 and the inlier threshold of 0.1.
    for (int i = 0; i < 400; i += 3)
        for (int r = 0; r < 2; ++r)
            p.y(r, i) += far(engine);
    // The thread count is a setting of the whole process, so it is remembered here and put back
    // after the loop.
    const int threads_before = omp_get_max_threads();
    // The same limits must hold with one thread and with eight, so the outcome may not hinge on
    // how the iterations are shared out.
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        omp_set_num_threads(threads);
        VRegressMultiLinearLeastSquares r;
        // Subsets of five: one in eight is free of outliers.
        r.ransac_no_it = 200;
        r.ransac_min_no_inliers = 5;
        r.ransac_inlier_error = 0.1;
        ASSERT_TRUE(r.train(p.x, p.y));
        // The winner is the first model to reach the largest inlier count, not a
        // refit on the final inliers, so it is only as close as the inlier
        // threshold holds it over the spread of the samples.
        EXPECT_LT((to_eigen(r.weights) - p.true_w).cwiseAbs().maxCoeff(), 0.06);
        EXPECT_LT((to_eigen(r.offsets) - p.true_b).cwiseAbs().maxCoeff(), 0.06);
        EXPECT_EQ(r.no_predicted_dimensions, 2);
        // select_inliers keeps the clean samples.
        VArray x = p.x;
        VArray y = p.y;
        VArray w = p.w;
        r.select_inliers(x, y, 0.1, &w);
        // Of the 266 clean samples up to 16 may be lost to the error of the model, and the upper
        // limit leaves room for one extra. The weights must be cut along with the samples.
        EXPECT_GE(x.inq_no_cols(), 250);
        EXPECT_LE(x.inq_no_cols(), 267);
        EXPECT_EQ(w.inq_no_elements(), x.inq_no_cols());
        // Plain least squares is pulled away by the outliers.
        VRegressMultiLinearLeastSquares plain;
        ASSERT_TRUE(plain.train(p.x, p.y));
        // The outliers raise the mean of y by about 134/400 x 40 = 13.4. Part of that is taken up
        // by W, at roughly 3.8 per entry, which leaves the offset off by about 13.4 - 3 x 3.8 x
        // 0.5 = 7.7.
        EXPECT_GT((to_eigen(plain.offsets) - p.true_b).cwiseAbs().maxCoeff(), 5);
    }
    omp_set_num_threads(threads_before);
}

TEST(VRegressMultiLinearLeastSquares, RansacRefusals)
{
    const Problem p = make_problem(2, 1, 30, 0.01, 5);
    ReportCapture capture;
    VRegressMultiLinearLeastSquares r;
    r.ransac_no_it = 5;
    // The minimum equals the 30 samples, so no model could exceed it.
    r.ransac_min_no_inliers = 30; // not below the sample count
    EXPECT_FALSE(r.train(p.x, p.y));
    EXPECT_FALSE(r.is_trained());
    r.ransac_min_no_inliers = 10;
    r.ransac_inlier_error = 0; // nothing is ever an inlier
    EXPECT_FALSE(r.train(p.x, p.y));
    EXPECT_EQ(capture.last(), "VRegressMultiLinearLeastSquares::train_ransac -- no model found more than 10 inliers\n");
    EXPECT_FALSE(r.is_trained());
}

TEST(VRegressMultiLinearLeastSquares, CloneCopiesModelAndSettingsNotSums)
{
    VRegressMultiLinearLeastSquares r;
    r.regularisation_value = 0.5;
    ASSERT_TRUE(r.train(matrix(1, 3, {1, 2, 4}), matrix(2, 3, {1, 2, 3, 4, 5, 6})));
    // The RANSAC settings are changed only after the fit: with three samples, a demand for nine
    // inliers could not be met.
    r.ransac_no_it = 3;
    r.ransac_inlier_error = 0.25;
    r.ransac_min_no_inliers = 9;
    // Solving emptied the sums, so new ones are gathered here. Without them the check that the
    // copy has none would pass even if clone copied them.
    r.accumulate(matrix(1, 3, {1, 2, 4}), matrix(2, 3, {1, 2, 3, 4, 5, 6}), nullptr);
    // Values that no training produced show that clone copies the arrays as they stand and does
    // not fit again.
    r.weights = row({1});
    r.offsets = column({2});
    auto copy = std::dynamic_pointer_cast<VRegressMultiLinearLeastSquares>(r.clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->weights, r.weights);
    EXPECT_EQ(copy->offsets, r.offsets);
    EXPECT_EQ(copy->no_predicted_dimensions, 2);
    EXPECT_EQ(copy->regularisation_value, 0.5);
    EXPECT_EQ(copy->ransac_no_it, 3);
    EXPECT_EQ(copy->ransac_inlier_error, 0.25);
    EXPECT_EQ(copy->ransac_min_no_inliers, 9);
    EXPECT_TRUE(copy->sum_xx.is_empty());
    // The copy must refer to itself and not to the source, or code that asks it for a shared
    // pointer would end up with the wrong object.
    EXPECT_EQ(copy->inq_shared_this().get(), copy.get());
}

TEST(VRegressMultiLinearLeastSquares, TuningParameters)
{
    VRegressMultiLinearLeastSquares r;
    ASSERT_TRUE(r.prepare_opt_parameters());
    ASSERT_EQ(r.opt_parameters.size(), 3u);
    EXPECT_EQ(r.opt_parameters[0].GetName(), "regularisation_value");
    EXPECT_EQ(r.opt_parameters[0].inq_no_values(), 6);
    EXPECT_EQ(r.opt_parameters[1].GetName(), "no_ransac_it");
    EXPECT_EQ(r.opt_parameters[1].inq_no_values(), 2);
    EXPECT_EQ(r.opt_parameters[2].GetName(), "ransac_inlier_error");
    EXPECT_EQ(r.opt_parameters[2].inq_no_values(), 11);
    // The states are chosen first; update_fom_opt_parameters then carries them over into the
    // fields that training reads.
    r.opt_parameters[0].SetState(5);
    r.opt_parameters[1].SetState(2);
    r.opt_parameters[2].SetState(4);
    EXPECT_TRUE(r.update_fom_opt_parameters());
    EXPECT_EQ(r.regularisation_value, 1.0);
    EXPECT_EQ(r.ransac_no_it, 100);
    // 0.3 has no exact binary form, so this value is compared within a tolerance while the other
    // two are compared exactly.
    EXPECT_NEAR(r.ransac_inlier_error, 0.3, 1e-12);
}

TEST_F(LeastSquaresFiles, StreamRecordsInBothLayouts)
{
    for (bool compact : {true, false}) {
        SCOPED_TRACE(compact ? "compact" : "native");
        // Two records of different layout follow each other in one file. The second reads
        // correctly only if the first read stops exactly at the end of its own record and the
        // layout is detected anew for each.
        put_bytes(path("stage.bin"), stage_record(compact) + stage_record(!compact));
        VFile file(path("stage.bin"), VFile::binary_read);
        for (int k = 0; k < 2; ++k) {
            VRegressMultiLinearLeastSquares r;
            ASSERT_TRUE(r.read_binary(file));
            EXPECT_EQ(r.weights, matrix(3, 2, {1.5, -2, 0.25, 4, 3, 0.5}));
            EXPECT_EQ(r.offsets, column({1, -1, 0.125}));
            // By hand for (2, 1): 3 - 2 + 1 = 2, 0.5 + 4 - 1 = 3.5 and 6 + 0.5 + 0.125 = 6.625.
            EXPECT_EQ(r.predict_one(column({2, 1})), column({2, 3.5, 6.625}));
        }
        EXPECT_EQ(file.inq_bytes_left(), 0);
    }
    // The writer produces the compact layout byte for byte.
    VRegressMultiLinearLeastSquares r;
    r.weights = matrix(3, 2, {1.5, -2, 0.25, 4, 3, 0.5});
    r.offsets = column({1, -1, 0.125});
    {
        // The inner scope closes the file before its bytes are read back.
        VFile file(path("written.bin"), VFile::binary_write);
        EXPECT_TRUE(r.write_binary(file));
    }
    EXPECT_EQ(bytes_of(path("written.bin")), stage_record(true));
}

TEST_F(LeastSquaresFiles, DamagedStreamRecordsFailCleanly)
{
    const QByteArray records[] = {stage_record(true), stage_record(false)};
    for (const QByteArray& whole : records) {
        // Every truncation is refused and changes nothing.
        for (int length = 0; length < whole.size(); ++length) {
            put_bytes(path("short.bin"), whole.left(length));
            VRegressMultiLinearLeastSquares r;
            // The model starts with known values, so a read that stores W and then fails on b
            // would be noticed.
            r.weights = row({7});
            r.offsets = column({8});
            VFile file(path("short.bin"), VFile::binary_read);
            EXPECT_FALSE(r.read_binary(file)) << length;
            EXPECT_EQ(r.weights, row({7}));
            EXPECT_EQ(r.offsets, column({8}));
        }
        // Every single-bit change either fails or gives a sound model.
        for (int byte = 0; byte < whole.size(); ++byte)
            for (int bit = 0; bit < 8; ++bit) {
                QByteArray damaged = whole;
                // A flipped bit may hit the layout marker, a dimension or a value. Flips that only
                // alter a number can still load, which is why success is accepted as long as the
                // model is sound.
                damaged[byte] = char(damaged[byte] ^ (1 << bit));
                put_bytes(path("flipped.bin"), damaged);
                VRegressMultiLinearLeastSquares r;
                VFile file(path("flipped.bin"), VFile::binary_read);
                if (r.read_binary(file))
                    expect_sound(r);
                else
                    EXPECT_FALSE(r.is_trained());
            }
    }
    // Arrays that do not make a model: b longer than W's rows, an empty W.
    QByteArray mismatched;
    put_int(mismatched, 0);
    // W has one row and b has two, so each array is well formed by itself and only the check of
    // one against the other can refuse the pair.
    put_array(mismatched, 1, 2, {1, 2}, true);
    put_array(mismatched, 2, 1, {1, 2}, true);
    QByteArray empty;
    put_int(empty, 0);
    put_array(empty, 0, 0, {}, true);
    put_array(empty, 0, 0, {}, true);
    for (const QByteArray& bytes : {mismatched, empty}) {
        put_bytes(path("bad.bin"), bytes);
        VRegressMultiLinearLeastSquares r;
        VFile file(path("bad.bin"), VFile::binary_read);
        EXPECT_FALSE(r.read_binary(file));
        EXPECT_FALSE(r.is_trained());
    }
}

TEST_F(LeastSquaresFiles, SideFileNames)
{
    struct Case
    {
        const char* xml;
        int index;
        const char* side;
    };
    const Case cases[] = {
        {"model.xml", 0, "model_0.bin"},
        {"model.xml", 3, "model_3.bin"},
        // Only the final ".xml" is replaced; a name without it gets the suffix.
        {"model", 0, "model_0.bin"},
        {"a.xml.d/model.xml", 0, "a.xml.d/model_0.bin"},
        {"model.xml.xml", 1, "model.xml_1.bin"},
    };
    // The folder name itself contains ".xml", so a replacement at the first match instead of at
    // the end would point into a folder that does not exist.
    QDir(dir.path()).mkpath("a.xml.d");
    const Problem p = make_problem(2, 2, 20, 0.1, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        VRegressMultiLinearLeastSquares r;
        r.pipeline_index = c.index;
        ASSERT_TRUE(r.train(p.x, p.y));
        ASSERT_TRUE(r.save(path(c.xml)));
        EXPECT_TRUE(QFile::exists(path(c.side).to_qstring()));
        // The XML file is still the document, not overwritten by the side file.
        VXmlDoc doc;
        EXPECT_TRUE(doc.load(path(c.xml)));
    }
}

TEST_F(LeastSquaresFiles, SideFileRoundTripsAndDamage)
{
    const Problem p = make_problem(4, 3, 60, 0.1, 2);
    VRegressMultiLinearLeastSquares r;
    r.regularisation_value = 0.125;
    r.ransac_no_it = 0;
    r.ransac_inlier_error = 0.5;
    r.ransac_min_no_inliers = 12;
    ASSERT_TRUE(r.train(p.x, p.y));
    ASSERT_TRUE(r.save(path("lsq.xml")));
    const QByteArray side = bytes_of(path("lsq_0.bin"));
    // W then b as native records.
    QByteArray expected;
    // The 12 and 3 values are the 3 by 4 weights and the 3 offsets, copied in storage order, which
    // is also the order of the record.
    std::vector<double> w(r.weights.inq_data_ptr(), r.weights.inq_data_ptr() + 12);
    std::vector<double> b(r.offsets.inq_data_ptr(), r.offsets.inq_data_ptr() + 3);
    put_array(expected, 3, 4, w, false);
    put_array(expected, 3, 1, b, false);
    EXPECT_EQ(side, expected);

    // Through Load and through the component factory: identical predictions.
    VRegressMultiLinearLeastSquares loaded;
    ASSERT_TRUE(loaded.Load(path("lsq.xml")));
    EXPECT_EQ(loaded.regularisation_value, 0.125);
    EXPECT_EQ(loaded.ransac_min_no_inliers, 12);
    EXPECT_EQ(loaded.no_predicted_dimensions, 3);
    // The predictions are compared exactly because the side file holds doubles, so nothing is
    // rounded on the way.
    EXPECT_EQ(loaded.predict(p.x), r.predict(p.x));
    {
        VXmlDoc doc;
        doc.append_node(r.write_component_node(path("component.xml")));
        doc.save(path("component.xml"));
    }
    VXmlDoc doc(path("component.xml"));
    auto made = std::dynamic_pointer_cast<VRegressMultiLinearLeastSquares>(
        VPipelineComponentBase::read_component(doc.inq_root(), true));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->ransac_inlier_error, 0.5);
    EXPECT_EQ(made->predict(p.x), r.predict(p.x));

    // Truncated side files are refused and change nothing; bit flips fail or stay sound.
    for (int length = 0; length < side.size(); length += 7) {
        put_bytes(path("lsq_0.bin"), side.left(length));
        VRegressMultiLinearLeastSquares target;
        EXPECT_FALSE(target.Load(path("lsq.xml"))) << length;
        EXPECT_FALSE(target.is_trained());
    }
    // The first 48 bytes cover the whole 24-byte header of W and its first three values, so both
    // kinds of damage occur.
    for (int byte = 0; byte < 48; ++byte)
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray damaged = side;
            damaged[byte] = char(damaged[byte] ^ (1 << bit));
            put_bytes(path("lsq_0.bin"), damaged);
            VRegressMultiLinearLeastSquares target;
            if (target.Load(path("lsq.xml")))
                expect_sound(target);
        }
    // A missing side file raises the file exception; a missing "src" is refused.
    QFile::remove(path("lsq_0.bin").to_qstring());
    VRegressMultiLinearLeastSquares target;
    // The XML still names the side file, so this failure comes from opening it and arrives as an
    // exception, unlike damaged content, where Load returns false.
    EXPECT_THROW(target.Load(path("lsq.xml")), VException);
    VXmlDoc no_src;
    ReportCapture capture;
    EXPECT_FALSE(target.read_params_from_xml(ParsedNode(VXmlNode(no_src, "regressor_params")).root));
    EXPECT_EQ(capture.last(), "VRegressMultiLinearLeastSquare::read_params_from_xml - Cannot read binary filename\n");
}
