/*
 * Checks the element-wise maths, weighting, normalisation, predicates and Cholesky factor of the
 * double array class. Results are compared with OpenCV on seeded random data or with small cases
 * worked by hand, mostly through a comparison that accepts matching NaNs. Refused calls are
 * checked twice: by what they leave behind, which is an empty array or the old contents, and often
 * by the text they report. ReportCapture gives the latest report, so each check of a message
 * stands directly after the call that raised it.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

using namespace OrvixVisionLib;

namespace {

// Equal shapes and elements, NaN matching NaN.
bool same(const VArray& a, const VArray& b, double tolerance = 0)
{
    // The loop below indexes both arrays by the element count of a, so different shapes have to be
    // turned away first.
    if (!a.is_same_size(b))
        return false;
    for (int i = 0; i < a.inq_no_elements(); ++i) {
        // NaN is unequal even to itself, so a pair of NaNs has to be accepted before the
        // difference is taken.
        if (std::isnan(a(i)) && std::isnan(b(i)))
            continue;
        // The test is written as "not within tolerance" because a NaN on one side makes every
        // comparison false. With "> tolerance" such a pair would pass. Two equal infinities also
        // fail here, since their difference is NaN.
        if (!(std::fabs(a(i) - b(i)) <= tolerance))
            return false;
    }
    return true;
}

} // namespace

TEST(VArrayMaths, ElementFunctionsAgreeWithOpenCV)
{
    std::mt19937 generator(31);
    // Values stay at 0.1 or above, which keeps the logarithm, the power and the reciprocal finite.
    std::uniform_real_distribution<double> uniform(0.1, 5.0);
    VArray a(4, 5);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a(i) = uniform(generator);
    // This is a header on the buffer of a, not a copy, so a must stay alive and unchanged while m
    // is in use.
    const cv::Mat m(4, 5, CV_64F, a.inq_data_ptr());
    auto to_array = [](const cv::Mat& mat) {
        VArray r(mat.rows, mat.cols);
        // Reading all elements from the first row pointer needs a continuous CV_64F matrix, which
        // freshly allocated OpenCV results are.
        for (int i = 0; i < r.inq_no_elements(); ++i)
            r(i) = mat.ptr<double>()[i];
        return r;
    };
    cv::Mat e, l, s, p;
    cv::exp(m, e);
    cv::log(m, l);
    cv::sqrt(m, s);
    cv::pow(m, 1.7, p);
    // OpenCV's exponential and power are approximations good to about 1e-13 relative.
    EXPECT_TRUE(same(a.inq_exp(), to_array(e), 1e-10));
    EXPECT_TRUE(same(a.inq_log(), to_array(l), 1e-12));
    EXPECT_TRUE(same(a.inq_sqrt(), to_array(s), 1e-12));
    EXPECT_TRUE(same(a.inq_power_pointwise(1.7), to_array(p), 1e-10));
    EXPECT_TRUE(same(a.inq_square(), to_array(m.mul(m)), 1e-12));
    EXPECT_TRUE(same(a.inq_reciprocal(), to_array(1.0 / m), 1e-12));
    // The in-place forms are checked against each other: the logarithm undoes the exponential, so
    // the start values must come back up to rounding.
    VArray in_place(a);
    in_place.exp();
    in_place.log();
    EXPECT_TRUE(same(in_place, a, 1e-12));

    // Each result is computed while the table is built. Halves round away from zero, so 2.5 gives
    // 3 and -2.5 gives -3. The argument of inq_log replaces the result for 0 and for negative
    // input. Power normalisation keeps the sign: -4 to the power 0.5 gives -2. Rescaling a
    // constant array gives the lower bound, and values outside an explicit byte range are clamped,
    // so 20 in the range 0 to 10 gives 255.
    const struct
    {
        const char* name;
        // The NaN cases fix rules that are easy to break by swapping a comparison. Clamping above
        // turns NaN into the limit, while clamping below keeps it. Comparing NaN with 0 counts as
        // a match, and the logical operations treat NaN as false.
        VArray result, expected;
    } cases[] = {
        {"floor", row({-1.5, 1.5}).inq_floor(), row({-2, 1})},
        {"ceil", row({1.2, 2, -1.5}).inq_ceil(), row({2, 2, 0})},
        {"round", row({2.5, -2.5}).inq_round(), row({3, -3})},
        {"abs", row({-0.0, -3}).inq_abs(), row({0, 3})},
        {"atan", row({1}).inq_atan(), row({std::atan(1.0)})},
        {"log floor", row({std::exp(2.0), 0, -1}).inq_log(-7), row({2, -7, -7})},
        {"power norm", row({-4, 0, 9}).inq_power_normalization_pointwise(0.5), row({-2, 0, 3})},
        {"power norm one", row({-4, 0, 9}).inq_power_normalization_pointwise(1), row({-4, 0, 9})},
        {"clamp above", row({1, 7, nan_value}).inq_clamp_above(5), row({1, 5, 5})},
        {"clamp below", row({1, 7, nan_value}).inq_clamp_below(5), row({5, 7, nan_value})},
        {"clamp", row({-1, 3, 9}).inq_clamp(0, 5), row({0, 3, 5})},
        {"byte clamp", row({-1, 3, 300}).inq_clamp_to_byte_range(), row({0, 3, 255})},
        {"byte fit", row({-1, 3.5, 300}).inq_fit_to_byte_range(), row({0, 4, 255})},
        {"rescale", row({2, 4, 6}).inq_rescale(0, 1), row({0, 0.5, 1})},
        {"rescale constant", row({3, 3}).inq_rescale(-1, 1), row({-1, -1})},
        {"byte rescale", row({0, 5, 10}).inq_rescale_to_byte_range(), row({0, 127.5, 255})},
        {"byte rescale range", row({0, 5, 20}).inq_rescale_to_byte_range(0, 10), row({0, 127.5, 255})},
        {"max", row({1, 5}).inq_pointwise_maximum(row({3, 2})), row({3, 5})},
        {"min", row({1, 5}).inq_pointwise_minimum(row({3, 2})), row({1, 2})},
        {"max scalar", row({1, 5}).inq_pointwise_maximum(3.0), row({3, 5})},
        {"min scalar", row({1, 5}).inq_pointwise_minimum(3.0), row({1, 3})},
        {"compare", row({1, 2, nan_value}).inq_pointwise_compare(row({1, 3, 0})), row({1, 0, 1})},
        {"difference", row({1, 2, nan_value}).inq_pointwise_difference(row({1, 3, 0})), row({0, 1, 0})},
        {"product", row({1, 2}).inq_pointwise_product(row({3, 4})), row({3, 8})},
        {"divide", row({1, 2}).inq_pointwise_divide(row({4, 4})), row({0.25, 0.5})},
        {"and", row({0, 1, 2, nan_value}).inq_logical_and(row({1, 1, 0, 1})), row({0, 1, 0, 0})},
        {"or", row({0, 1, 0, nan_value}).inq_logical_or(row({0, 0, 2, 0})), row({0, 1, 1, 0})},
        {"differ", row({0, 1}).inq_logical_differ(row({0, 2})), row({0, 1})},
        {"same", row({0, 1}).inq_logical_same(row({0, 2})), row({1, 0})},
        {"not", row({0, 1, nan_value}).inq_logical_not(), row({1, 0, 1})},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(same(c.result, c.expected, 1e-12)) << c.name;
}

TEST(VArrayMaths, RefusalsReportAndLeaveTheRightState)
{
    ReportCapture capture;
    // Zero, a value above one and NaN are all refused, while the table above shows that a power of
    // exactly 1 is accepted.
    for (double p : {0.0, 1.5, nan_value})
        EXPECT_TRUE(row({1}).inq_power_normalization_pointwise(p).is_empty());
    EXPECT_EQ(capture.last(), "VArray::inq_power_normalization_pointwise -- power should be between 0 and 1");

    // The square and the column both hold four elements, so only a check of the shape, not of the
    // element count, can refuse the pair.
    const VArray square = matrix(2, 2, {1, 2, 3, 4});
    const VArray column4 = column({1, 2, 3, 4});
    EXPECT_TRUE(square.inq_pointwise_maximum(column4).is_empty());
    EXPECT_EQ(capture.last(), "VArray:: inq_pointwise_maximum-- dimensions are not compatible\n");
    // After a refusal the in-place maximum and minimum keep the old contents.
    VArray kept(square);
    kept.pointwise_maximum(column4);
    EXPECT_TRUE(same(kept, square));
    EXPECT_EQ(capture.last(), "VArray:: pointwise_maximum-- dimensions are not compatible\n");
    kept.pointwise_minimum(column4);
    EXPECT_TRUE(same(kept, square));
    // The in-place comparison behaves differently from the maximum: a refusal empties the array.
    VArray emptied(square);
    emptied.pointwise_compare(column4);
    EXPECT_TRUE(emptied.is_empty());
    EXPECT_TRUE(square.inq_logical_and(column4).is_empty());
    EXPECT_EQ(capture.last(), "VArray::inq_logical_and -- arrays not the same size\n");
    EXPECT_TRUE(square.inq_logical_differ(row({1})).is_empty());
    EXPECT_TRUE(square.inq_pointwise_divide(row({1})).is_empty());
    // The matrix has two columns and two rows, so three diagonal entries fit neither side.
    EXPECT_TRUE(square.multiply_by_diagonal(column({1, 2, 3})).is_empty());
    EXPECT_EQ(capture.last(), "VArray::multiply_by_diagonal: dims don't match");
    EXPECT_TRUE(square.premultiply_by_diagonal(column({1, 2, 3})).is_empty());
    EXPECT_TRUE(square.inq_pointwise_product_rows(column({1})).is_empty());
}

TEST(VArrayMaths, WeightsAndNormalisation)
{
    const VArray a = matrix(2, 3, {1, 2, 3, 4, 5, 6});
    // Each column is scaled by its own weight: the second row 4, 5, 6 with weights 1, 2, 3 gives
    // 4, 10, 18.
    EXPECT_TRUE(same(a.inq_weight_columns(row({1, 2, 3})), matrix(2, 3, {1, 4, 9, 4, 10, 18})));
    EXPECT_TRUE(same(a.inq_weight_rows(column({2, 3})), matrix(2, 3, {2, 4, 6, 12, 15, 18})));
    EXPECT_TRUE(same(a.inq_pointwise_product_rows(column({2, 3})), matrix(2, 3, {2, 4, 6, 12, 15, 18})));
    // Multiplying by a diagonal on the right scales columns, and on the left scales rows. The
    // diagonal may be a column in the first call and a row in the second, whereas
    // inq_weight_columns below refuses a column.
    EXPECT_TRUE(same(a.multiply_by_diagonal(column({1, 0, 2})), matrix(2, 3, {1, 0, 6, 4, 0, 12})));
    EXPECT_TRUE(same(a.premultiply_by_diagonal(row({0, 1})), matrix(2, 3, {0, 0, 0, 4, 5, 6})));
    ReportCapture capture;
    EXPECT_TRUE(a.inq_weight_columns(column({1, 2, 3})).is_empty());
    EXPECT_EQ(capture.last(), "VArray::inq_weight_columns -- operates on 2D matrix with row vector of same no of rows\n");
    EXPECT_TRUE(a.inq_weight_rows(row({1, 2})).is_empty());

    // The first column sums to 1 + 3 = 4, giving 0.25 and 0.75. The second sums to zero and must
    // stay zero instead of turning into NaN.
    const VArray columns = matrix(2, 2, {1, 0, 3, 0});
    EXPECT_TRUE(same(columns.inq_normalise_columns(), matrix(2, 2, {0.25, 0, 0.75, 0})));
    EXPECT_TRUE(same(columns.inq_normalise_columns_l2(), matrix(2, 2, {1 / std::sqrt(10.0), 0, 3 / std::sqrt(10.0), 0}), 1e-15));
    // A lone column of zeros is expected to give NaN, unlike the zero column inside the 2 x 2
    // matrix above.
    const VArray zero_column = column({0, 0});
    const VArray normalised = zero_column.inq_normalise_columns_l2();
    EXPECT_TRUE(std::isnan(normalised(0)) && std::isnan(normalised(1)));
    EXPECT_TRUE(same(matrix(2, 2, {1, 3, 0, 0}).inq_normalise_rows(), matrix(2, 2, {0.25, 0.75, 0, 0})));
    // The row has length 5, from 9 + 16 = 25, hence 0.6 and 0.8.
    EXPECT_TRUE(same(matrix(1, 2, {3, 4}).inq_normalise_rows_l2(), matrix(1, 2, {0.6, 0.8}), 1e-15));
    // With more than two dimensions the in-place call empties the array as well as reporting.
    VArray cube(2, 2, 2);
    cube.normalise_columns();
    EXPECT_TRUE(cube.is_empty());
    EXPECT_EQ(capture.last(), "VArray::normalise_columns -- operation undefined for arrays of more than two dimensions\n");
}

TEST(VArrayMaths, PredicatesAndCholesky)
{
    // NaN does not stop an array from counting as binary.
    EXPECT_TRUE(row({0, 1, nan_value}).inq_is_binary());
    EXPECT_FALSE(row({0, 0.5}).inq_is_binary());
    // The empty array counts as binary, yet further down it does not count as an identity.
    EXPECT_TRUE(VArray().inq_is_binary());
    EXPECT_FALSE(row({1, std::numeric_limits<double>::infinity()}).inq_is_finite());
    EXPECT_TRUE(row({1, 2}).inq_is_finite());
    EXPECT_TRUE(VArray::eye_array(3).inq_is_identity());
    EXPECT_FALSE(matrix(2, 2, {1, 0, 0.5, 1}).inq_is_identity());
    EXPECT_FALSE(VArray().inq_is_identity());
    // Both ends of the range are included, and NaN lies in no range.
    EXPECT_TRUE(row({0, 1}).inq_is_in_range(0, 1));
    EXPECT_FALSE(row({nan_value}).inq_is_in_range(0, 1));
    EXPECT_TRUE(VArray(2, 2, 3).inq_is_image());
    EXPECT_FALSE(VArray(2, 2, 2).inq_is_image());
    EXPECT_TRUE(column({0, 0, 0}).inq_is_zero());
    // The check for zero is exact, with no tolerance: even 1e-300 is enough to fail it.
    EXPECT_FALSE(column({0, 1e-300}).inq_is_zero());

    // The factor is lower triangular: 2 * 2 = 4, 1 * 2 = 2 and 1 + 2 = 3 give back the input.
    const VArray l = matrix(2, 2, {4, 2, 2, 3}).inq_is_cholesky();
    EXPECT_TRUE(same(l, matrix(2, 2, {2, 0, 1, std::sqrt(2.0)}), 1e-15));
    // This matrix is symmetric but not positive definite: the second pivot would be the root of 1
    // - 2 * 2 = -3. The result is then empty.
    EXPECT_TRUE(matrix(2, 2, {1, 2, 2, 1}).inq_is_cholesky().is_empty());
    ReportCapture capture;
    EXPECT_TRUE(matrix(2, 3, {1, 2, 3, 4, 5, 6}).inq_is_cholesky().is_empty());
    EXPECT_EQ(capture.last(), "VArray::inq_is_cholesky() -- the matrix must be square\n");
    // Against OpenCV's Cholesky on a random symmetric positive-definite matrix.
    std::mt19937 generator(32);
    std::uniform_real_distribution<double> uniform(-1, 1);
    VArray b(5, 5);
    for (int i = 0; i < 25; ++i)
        b(i) = uniform(generator);
    VArray spd(5, 5);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            // The sum builds b times its transpose plus 5 on the diagonal. The product has no
            // negative eigenvalues, so the shift keeps them all at 5 or more and the factor
            // exists.
            double sum = i == j ? 5.0 : 0.0;
            for (int k = 0; k < 5; ++k)
                sum += b(i, k) * b(j, k);
            spd(i, j) = sum;
        }
    cv::Mat factor(5, 5, CV_64F);
    // cv::Cholesky overwrites its input, so it works on a copy and spd stays intact for the call
    // under test.
    std::copy(spd.inq_data_ptr(), spd.inq_data_ptr() + 25, factor.ptr<double>());
    // The null pointer and zero count mean there is no right-hand side to solve for, only the
    // factorisation. A false return would mean the matrix is not positive definite.
    ASSERT_TRUE(cv::Cholesky(factor.ptr<double>(), factor.step, 5, nullptr, 0, 0));
    const VArray ours = spd.inq_is_cholesky();
    // Only the lower triangle is compared, as that is where cv::Cholesky puts its factor.
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j <= i; ++j)
            EXPECT_NEAR(ours(i, j), factor.at<double>(i, j), 1e-12);
    }
}
