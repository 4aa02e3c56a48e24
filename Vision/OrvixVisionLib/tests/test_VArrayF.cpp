// The float array: construction, arithmetic in single precision, matrix
// products against Eigen and a double reference, comparisons, reductions
// and selections.

#include "ReportCapture.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// Builds a one-layer array from values listed row by row. The list must hold at least rows * cols
// values, because the loop does not check its length.
VArrayF floats(const std::vector<float>& values, int rows, int cols)
{
    VArrayF a(rows, cols, 1);
    for (int i = 0; i < rows * cols; ++i)
        a(i) = values[static_cast<std::size_t>(i)];
    return a;
}

// Copies the elements in storage order. The shape is lost, so a test that cares about rows and
// columns has to check them separately.
std::vector<float> values_of(const VArrayF& a)
{
    return std::vector<float>(a.inq_data_ptr(), a.inq_data_ptr() + a.inq_no_elements());
}

// Values are drawn from -2 up to 2. The seed fixes the engine's sequence, but the distribution may
// map it differently in another standard library, so tests compute their reference from the array
// instead of storing expected numbers.
VArrayF random_floats(int rows, int cols, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    VArrayF a(rows, cols, 1);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a(i) = value(generator);
    return a;
}

} // namespace

TEST(VArrayF, ConstructionAndConversion)
{
    const VArrayF zeros(2, 3, 1);
    EXPECT_EQ(zeros.inq_no_cols(), 3);
    EXPECT_EQ(zeros.inq_no_rows(), 2);
    EXPECT_EQ(zeros.inq_dim(3), 1);
    EXPECT_EQ(zeros.inq_sum(), 0.0);
    const VArrayF fresh;
    // A default-constructed array has no columns but still reports one row. An array that has been
    // moved from, further down, reports zero rows.
    EXPECT_EQ(fresh.inq_no_cols(), 0);
    EXPECT_EQ(fresh.inq_no_rows(), 1);

    VArray tenth(1, 1);
    tenth(0) = 0.1;
    // The comparison is made in double so that the rounding of 0.1 to the nearest float stays
    // visible.
    EXPECT_EQ(static_cast<double>(VArrayF(tenth)(0)), static_cast<double>(0.1f));
    EXPECT_NEAR(static_cast<double>(VArrayF(tenth)(0)), 0.100000001490116, 1e-15);

    VArrayF moved_from = floats({1, 2}, 1, 2);
    VArrayF target;
    target = std::move(moved_from);
    EXPECT_EQ(target(1), 2.0f);
    EXPECT_EQ(moved_from.inq_no_elements(), 0);
    EXPECT_EQ(moved_from.inq_no_rows(), 0);

    // The diagonal stops at the shorter side: ones at (0, 0) and (1, 1) only, hence the sum 2.
    EXPECT_EQ(VArrayF::eye_array(2, 3).inq_sum(), 2.0);
    EXPECT_EQ(VArrayF::eye_array(2, 3)(1, 1), 1.0f);
    EXPECT_EQ(VArrayF::eye_array(2, 3)(1, 2), 0.0f);
}

TEST(VArrayF, ScalarAndElementWiseArithmetic)
{
    const VArrayF one = floats({1.0f}, 1, 1);
    EXPECT_EQ((one / 4.0f)(0), 0.25f);
    EXPECT_EQ((one - 1.5f)(0), -0.5f);
    const VArrayF a = floats({1, 2, 3}, 1, 3);
    EXPECT_EQ(values_of(a * 2.0f), (std::vector<float> {2, 4, 6}));
    EXPECT_EQ(values_of(a + 0.5f), (std::vector<float> {1.5f, 2.5f, 3.5f}));
    VArrayF b = a;
    // The steps give 2 3 4, then 6 9 12, then 4 7 10, then 2 3.5 5. These values are all exact in
    // binary, so they can be compared without a tolerance.
    b += 1.0f;
    b *= 3.0f;
    b -= 2.0f;
    b /= 2.0f;
    EXPECT_EQ(values_of(b), (std::vector<float> {2, 3.5f, 5}));

    // The second operand of any element type becomes a float first.
    VImage bytes(1, 3, 1);
    bytes.set(2, 200);
    // The byte 200 is widened before the subtraction, so 3 - 200 is -197 and does not wrap or
    // saturate.
    EXPECT_EQ(values_of(a - bytes), (std::vector<float> {1, 2, -197}));
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold. Rounding it first gives 1
    // - 16777216 = -16777215, whereas subtracting in double would give -16777216, so the check
    // tells the two orders apart.
    const double big[] = {16777217.0, 0.0, 0.0};
    const VArrayF ones = floats({1, 1, 1}, 1, 3);
    EXPECT_EQ((ones - VArray(big, 1, 3))(0), 1.0f - 16777216.0f) << "the double is rounded to a float first";
    VArrayF c = a;
    c -= VArrayInt::ones_array(1, 3, 1);
    c += a;
    EXPECT_EQ(values_of(c), (std::vector<float> {1, 3, 5}));

    // The x of the point goes to the first element and the y to the second: 1 + 0.5 and 2 - 2.
    const VArrayF shifted = floats({1, 2}, 1, 2) + VPoint2D(0.5, -2.0);
    EXPECT_EQ(values_of(shifted), (std::vector<float> {1.5f, 0.0f}));

    ReportCapture capture;
    // The right operand has one element where three are needed, so the result is empty and a
    // report is made.
    EXPECT_TRUE((a - VArrayF(1, 1, 1)).is_empty());
    EXPECT_GE(capture.count(), 1);
}

TEST(VArrayF, MatrixProducts)
{
    const VArrayF a = random_floats(4, 5, 1);
    const VArrayF b = random_floats(5, 3, 2);
    const VArrayF product = a * b;
    ASSERT_EQ(product.inq_no_rows(), 4);
    ASSERT_EQ(product.inq_no_cols(), 3);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            // The reference is summed in double. The float product may add its terms in another
            // order, so it is compared with a tolerance.
            double expected = 0.0;
            for (int k = 0; k < 5; ++k)
                expected += static_cast<double>(a(i, k)) * b(k, j);
            EXPECT_NEAR(product(i, j), expected, 1e-5);
        }
    }

    // With a double right operand every term is formed in double and
    // rounded to float; the sum is kept in float from 0.
    const VArray d(random_floats(3, 2, 3));
    const VArrayF small = random_floats(2, 3, 4);
    const VArrayF mixed = small * d;
    ASSERT_EQ(mixed.inq_no_rows(), 2);
    ASSERT_EQ(mixed.inq_no_cols(), 2);
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k)
                sum += static_cast<float>(static_cast<double>(small(i, k)) * d(k, j));
            // Exact equality holds only because the loop above repeats the same roundings in the
            // same order. Summing in another order or in double could change the last bit and fail
            // here.
            EXPECT_EQ(mixed(i, j), sum);
        }
    }

    // It is the argument that is transposed, not the array the method is called on: the transposed
    // 4 x 2 argument is 2 x 4, and times the 4 x 5 array it gives 2 x 5.
    const VArrayF t = a.inq_transposed_product(random_floats(4, 2, 5));
    EXPECT_EQ(t.inq_no_rows(), 2);
    EXPECT_EQ(t.inq_no_cols(), 5);
    const VArrayF m = random_floats(3, 4, 6);
    const VArrayF tall = random_floats(3, 2, 7);
    const VArrayF mt = tall.inq_transposed_product(m);
    ASSERT_EQ(mt.inq_no_rows(), 4);
    ASSERT_EQ(mt.inq_no_cols(), 2);
    // Each element is column j of m multiplied with column k of tall, summed over their three
    // shared rows.
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 2; ++k)
            EXPECT_NEAR(mt(j, k), m(0, j) * tall(0, k) + m(1, j) * tall(1, k) + m(2, j) * tall(2, k), 1e-5);

    ReportCapture capture;
    EXPECT_TRUE((a * a).is_empty()) << "inner extents disagree";
    EXPECT_EQ(capture.count(), 1);
}

TEST(VArrayF, ComparisonsIgnoreNaNPairs)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const VArrayF a = floats({1, nan, 3}, 1, 3);
    const VArrayF b = floats({1, nan, 3}, 1, 3);
    // NaN never equals NaN in ordinary float comparison. Here a position where both sides hold NaN
    // is passed over, and the other positions decide.
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == floats({1, nan, 4}, 1, 3));
    // The same elements in another shape are not equal.
    EXPECT_FALSE(a == floats({1, nan, 3}, 3, 1));
    // The tolerance is an absolute difference for each element: 0.05 is within 0.06, while the 0.1
    // in the next line is not.
    EXPECT_TRUE(floats({1, 2}, 1, 2).is_equal(floats({1.05f, 1.95f}, 1, 2), 0.06));
    EXPECT_FALSE(floats({1, 2}, 1, 2).is_equal(floats({1.05f, 1.9f}, 1, 2), 0.06));
}

TEST(VArrayF, CopiesWithAnOperation)
{
    const VArrayF a = floats({-3, 100, 300}, 1, 3);
    EXPECT_EQ(values_of(a.inq_clamped_below(0)), (std::vector<float> {0, 100, 300}));
    EXPECT_EQ(values_of(a.inq_clamped_to_byte_range()), (std::vector<float> {0, 100, 255}));
    EXPECT_EQ(values_of(a.inq_pointwise_product(a)), (std::vector<float> {9, 10000, 90000}));
    EXPECT_EQ(values_of(a.inq_pointwise_quotient(floats({3, 4, 5}, 1, 3))), (std::vector<float> {-1, 25, 60}));

    // The determinant is 4 * 6 - 7 * 2 = 10, so the inverse exists.
    const VArrayF m = floats({4, 7, 2, 6}, 2, 2);
    const VArrayF identity = m * m.inq_inverse();
    EXPECT_TRUE(identity.is_equal(VArrayF::eye_array(2, 2), 1e-5));
    // Symmetric with positive determinant 4 * 3 - 2 * 2 = 8 and positive first element, so it is
    // positive definite, as inq_inverse_sym_def needs.
    const VArrayF spd = floats({4, 2, 2, 3}, 2, 2);
    EXPECT_TRUE((spd * spd.inq_inverse_sym_def()).is_equal(VArrayF::eye_array(2, 2), 1e-5));
    {
        // Singular: reported, and the empty array instead of infinities.
        ReportCapture singular;
        // The second row is twice the first, so the determinant is 1 * 4 - 2 * 2 = 0.
        EXPECT_EQ(floats({1, 2, 2, 4}, 2, 2).inq_inverse().inq_no_elements(), 0);
        EXPECT_EQ(floats({1, 2, 2, 4}, 2, 2).inq_inverse_sym_def().inq_no_elements(), 0);
    }

    const VArrayF eigen = spd.inq_eigenvalues();
    ASSERT_EQ(eigen.inq_no_rows(), 2);
    // The trace is 7 and the determinant 8, so the eigenvalues are 3.5 plus and minus the root of
    // 12.25 - 8 = 4.25. The larger one comes first.
    EXPECT_NEAR(eigen(0), 3.5 + std::sqrt(4.25), 1e-5);
    EXPECT_NEAR(eigen(1), 3.5 - std::sqrt(4.25), 1e-5);
    ReportCapture capture;
    EXPECT_TRUE(floats({1, 2, 3, 4, 5, 6}, 2, 3).inq_eigenvalues().is_empty());
    EXPECT_EQ(capture.last(), "VArrayF::inq_eigenvalues -- the matrix must be square\n");
}

TEST(VArrayF, CorrelationOfRows)
{
    const VArrayF x = floats({1, 2, 3, 2, 3, 4}, 2, 3);
    // The arguments are the mean and the deviation of each row, the latter with divisor n - 1: (1
    // + 0 + 1) / 2 = 1. The centred rows are both -1 0 1, so every correlation is 2 / (1 * 1 * 2)
    // = 1.
    const VArrayF correlation = x.inq_correlation(floats({2, 3}, 2, 1), floats({1, 1}, 2, 1));
    ASSERT_EQ(correlation.inq_no_rows(), 2);
    EXPECT_EQ(correlation(0, 0), 1.0f);
    EXPECT_EQ(correlation(0, 1), 1.0f);
    EXPECT_EQ(correlation(1, 1), 1.0f);
}

TEST(VArrayF, Reductions)
{
    const VArrayF a = floats({1, 2, 3, 4}, 2, 2);
    // Dimension 0 runs down the rows and leaves one value per column, 1 + 3 and 2 + 4. Dimension 1
    // leaves one value per row.
    EXPECT_EQ(values_of(a.inq_sum_along(0)), (std::vector<float> {4, 6}));
    EXPECT_EQ(values_of(a.inq_sum_along(1)), (std::vector<float> {3, 7}));
    EXPECT_TRUE(a.inq_sum_along(3).is_empty());
    EXPECT_EQ(values_of(a.sum0()), (std::vector<float> {4, 6}));
    EXPECT_EQ(values_of(a.sum1()), (std::vector<float> {3, 7}));
    // With a single layer there is nothing to add up, so the elements come back unchanged.
    EXPECT_EQ(values_of(a.sum2()), (std::vector<float> {1, 2, 3, 4}));
    VArrayF summed = a;
    summed.sum_along(0);
    EXPECT_EQ(summed.inq_no_rows(), 1);
    EXPECT_EQ(a.inq_sum(), 10.0);
    EXPECT_EQ(a.inq_min(), 1.0f);
    EXPECT_EQ(a.inq_max(), 4.0f);
    // The maximum of an empty array is 0, which cannot be told apart from a real maximum of 0.
    EXPECT_EQ(VArrayF().inq_max(), 0.0f);
    EXPECT_EQ(values_of(a.inq_max_along(0)), (std::vector<float> {3, 4}));
    EXPECT_EQ(values_of(a.inq_min_along(1)), (std::vector<float> {1, 3}));
    EXPECT_EQ(values_of(a.inq_mean_along(0)), (std::vector<float> {2, 3}));
    // The divisor is n, not n - 1: the column 1, 3 has mean 2 and variance (1 + 1) / 2 = 1.
    EXPECT_EQ(values_of(a.inq_var_along(0)), (std::vector<float> {1, 1}));
    EXPECT_EQ(values_of(a.inq_std_along(1)), (std::vector<float> {0.5f, 0.5f}));
    // Deviations are taken from the given means instead of the column means, and the divisor is
    // still n: (0 + 4) / 2 = 2 in both columns.
    EXPECT_EQ(values_of(a.inq_var_along(0, floats({1, 2}, 1, 2))), (std::vector<float> {2, 2}));
    EXPECT_EQ(values_of(a.inq_std_along(0, floats({1, 2}, 1, 2)))[0], std::sqrt(2.0f));

    // The double sums and the float sums of the same run can differ.
    VArrayF many(1000, 1, 1);
    for (int i = 0; i < 1000; ++i)
        many(i) = 0.1f;
    // A thousand copies of 0.1f add up to about 100.0000015. The check on sum0 leaves ten times
    // the room, for the rounding that builds up over many float additions.
    EXPECT_NEAR(many.inq_sum_along(0)(0), 100.0f, 1e-4);
    EXPECT_NEAR(many.sum0()(0), 100.0f, 1e-3);

    ReportCapture capture;
    // One mean per column is needed, and one value for two columns is refused.
    EXPECT_TRUE(a.inq_var_along(0, floats({1}, 1, 1)).is_empty());
    EXPECT_EQ(capture.count(), 1);
}

TEST(VArrayF, Selections)
{
    const VArrayF a = floats({1, 2, 3, 4, 5, 6}, 2, 3);
    EXPECT_EQ(values_of(a.inq_col(2)), (std::vector<float> {3, 6}));
    EXPECT_EQ(values_of(a.inq_row(0)), (std::vector<float> {1, 2, 3}));
    EXPECT_EQ(values_of(a.inq_layer(0)), values_of(a));
    // First and last column are both included.
    EXPECT_EQ(values_of(a.inq_cols(0, 1)), (std::vector<float> {1, 2, 4, 5}));
    EXPECT_EQ(values_of(a.inq_rows(1, 1)), (std::vector<float> {4, 5, 6}));
    // Given an array, the selection is a mask with one entry per column: 0 1 1 keeps columns 1 and
    // 2. Read as indices it would have given columns 0, 1 and 1.
    EXPECT_EQ(values_of(a.inq_cols(floats({0, 1, 1}, 1, 3))), (std::vector<float> {2, 3, 5, 6}));
    VArrayF selected = a;
    selected.select_rows(floats({1, 0}, 2, 1));
    EXPECT_EQ(values_of(selected), (std::vector<float> {1, 2, 3}));
}
