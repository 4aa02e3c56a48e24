/*
 * Checks the operators of the double array: arithmetic with scalars and other arrays, matrix
 * products, masks, equality and moves. The size rules differ by operator. Sums need a right
 * operand with at least as many elements, quotients and masks need the same shape, and products
 * need matching inner dimensions. A refused binary operator returns the empty array, but the
 * compound forms differ: a refused -= keeps the left operand, while /= and *= empty it.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// Draws from the shared random generator of the library, so the values depend on the last seed and
// on how many draws came before. Tests that need repeatable matrices set the seed first.
VArray random_matrix(int rows, int cols)
{
    VArray m(rows, cols);
    for (int i = 0; i < m.inq_no_elements(); ++i)
        m(i) = random_normal();
    return m;
}

} // namespace

TEST(VArrayOperators, ScalarsAndElementWiseSums)
{
    const VArray a = matrix(2, 2, {1, 2, 3, 4});
    EXPECT_EQ(elements_of(a + VArray::ones_array(2, 2, 1)), (std::vector<double> {2, 3, 4, 5}));
    // An image can be the right operand of array arithmetic too.
    VImage ones(2, 2, 1);
    ones.fill(1);
    EXPECT_EQ(elements_of(a - ones), (std::vector<double> {0, 1, 2, 3}));
    // A longer right operand is allowed: its first four elements are used and the result keeps the
    // 2 x 2 shape of the left one.
    const VArray longer = a + row({1, 1, 1, 1, 1, 1});
    EXPECT_EQ(longer.inq_no_rows(), 2);
    EXPECT_EQ(elements_of(longer), (std::vector<double> {2, 3, 4, 5}));

    EXPECT_EQ(elements_of(row({1, 2, 3}) * 2), (std::vector<double> {2, 4, 6}));
    EXPECT_EQ(elements_of(row({1, 2, 3}) / 4), (std::vector<double> {0.25, 0.5, 0.75}));
    // Dividing by a zero scalar is not refused but follows floating-point rules: 1 / 0 is
    // infinity, 0 / 0 is NaN and -1 / 0 is minus infinity.
    const VArray by_zero = row({1, 0, -1}) / 0;
    EXPECT_EQ(by_zero(0), INFINITY);
    EXPECT_TRUE(std::isnan(by_zero(1)));
    EXPECT_EQ(by_zero(2), -INFINITY);
    VArray b = row({1, 2});
    // The steps build on each other: (1 + 1) * 3 - 0.5 = 5.5, and halved 2.75. The second element
    // goes 3, 9, 8.5, 4.25.
    b += 1;
    b *= 3;
    b -= 0.5;
    b /= 2;
    EXPECT_EQ(elements_of(b), (std::vector<double> {2.75, 4.25}));
    EXPECT_EQ(elements_of(row({1, 2}) + 0.5), (std::vector<double> {1.5, 2.5}));
    EXPECT_EQ(elements_of(row({1, 2}) - 0.5), (std::vector<double> {0.5, 1.5}));

    VArray c = row({1, 1});
    // The scale applies to the argument only: 1 + 2 * 1 = 3 and 1 + 2 * 2 = 5.
    c.add_scaled(row({1, 2}), 2);
    EXPECT_EQ(elements_of(c), (std::vector<double> {3, 5}));
    // Float and integer arrays can be added and subtracted in place: 3 + 0.5 - 1 = 2.5.
    c += VArrayF(row({0.5, 0.5}));
    c -= VArrayInt(row({1, 1}));
    EXPECT_EQ(elements_of(c), (std::vector<double> {2.5, 4.5}));

    // A right operand of fewer elements is refused instead of read past its end.
    ReportCapture capture;
    EXPECT_TRUE((a + row({1, 2})).is_empty());
    EXPECT_EQ(capture.last(), "VArrayBinaryFunctions::add -- the second array holds fewer elements than the first\n");
    // The refused subtraction leaves c as it was, which the check after add_scaled relies on too.
    c -= row({1});
    EXPECT_EQ(elements_of(c), (std::vector<double> {2.5, 4.5}));
    c.add_scaled(row({1}), 1);
    EXPECT_EQ(capture.last(), "VArray::add_scaled -- the other array holds fewer elements than this one\n");
    EXPECT_EQ(elements_of(c), (std::vector<double> {2.5, 4.5}));
}

TEST(VArrayOperators, Quotients)
{
    // Between arrays, the slash divides element by element and has nothing to do with a matrix
    // inverse.
    EXPECT_EQ(elements_of(row({4, 9}) / row({2, 3})), (std::vector<double> {2, 3}));
    VArray q = row({4, 9});
    q /= row({4, 3});
    EXPECT_EQ(elements_of(q), (std::vector<double> {1, 3}));

    ReportCapture capture;
    // A vector becomes a column, so it has as many elements as the row but another shape, and that
    // is enough for a refusal.
    const VArray column(std::vector<double> {2, 3});
    EXPECT_TRUE((row({4, 9}) / column).is_empty());
    EXPECT_EQ(capture.last(), "VArray::operator/ -- arrays are not same size - can't do pointwise division\n");
    q /= column;
    EXPECT_EQ(capture.last(), "VArray::operator/= -- arrays are not same size - can't do pointwise division\n");
    EXPECT_TRUE(q.is_empty());
    EXPECT_EQ(q.inq_no_rows(), 0);
}

TEST(VArrayOperators, MatrixProducts)
{
    set_random_seed(11); // the same draws on every run
    const VArray a = matrix(2, 3, {1, 2, 3, 4, 5, 6});
    const VArray b = matrix(3, 2, {1, 0, 0, 1, 1, 1});
    // The first row gives 1 * 1 + 3 * 1 = 4 and 2 * 1 + 3 * 1 = 5.
    EXPECT_EQ(elements_of(a * b), (std::vector<double> {4, 5, 10, 11}));
    EXPECT_EQ(elements_of(a * VArrayF(b)), (std::vector<double> {4, 5, 10, 11}));
    // A row times a column is the inner product, a 1 x 1 array holding 4 + 10 + 18 = 32. The
    // reverse order below gives the 2 x 2 outer product.
    const VArray dot = row({1, 2, 3}) * VArray(std::vector<double> {4, 5, 6});
    EXPECT_EQ(dot.inq_no_elements(), 1);
    EXPECT_EQ(dot(0), 32);
    const VArray outer = VArray(std::vector<double> {1, 2}) * row({3, 4});
    EXPECT_EQ(elements_of(outer), (std::vector<double> {3, 4, 6, 8}));
    VArray product = a;
    // The left operand changes shape in place, from 2 x 3 to 2 x 2.
    product *= b;
    EXPECT_EQ(product.inq_no_rows(), 2);
    EXPECT_EQ(product.inq_no_cols(), 2);

    // Random matrices against OpenCV's general product.
    struct Shape {
        int rows, inner, cols;
    };
    for (const Shape s : {Shape {1, 1, 1}, Shape {5, 7, 3}, Shape {17, 33, 9}, Shape {64, 48, 80}}) {
        const VArray left = random_matrix(s.rows, s.inner);
        const VArray right = random_matrix(s.inner, s.cols);
        cv::Mat expected;
        // The casts are needed because a cv::Mat header takes a pointer to non-const data. The
        // product only reads its inputs, so the const arrays are not changed.
        cv::gemm(cv::Mat(s.rows, s.inner, CV_64F, const_cast<double*>(left.inq_data_ptr())),
                 cv::Mat(s.inner, s.cols, CV_64F, const_cast<double*>(right.inq_data_ptr())), 1.0, cv::Mat(), 0.0,
                 expected);
        const VArray ours = left * right;
        // The header below lays the expected shape over the buffer of ours, so a wrong size must
        // stop the test before OpenCV reads past the end.
        ASSERT_EQ(ours.inq_no_rows(), s.rows);
        ASSERT_EQ(ours.inq_no_cols(), s.cols);
        const cv::Mat got(s.rows, s.cols, CV_64F, const_cast<double*>(ours.inq_data_ptr()));
        // This norm is the largest absolute difference between two elements, so the bound holds
        // for every element.
        EXPECT_LE(cv::norm(got, expected, cv::NORM_INF), 1e-9) << s.rows << "x" << s.inner << "x" << s.cols;
        const VArray single = left * VArrayF(right);
        cv::Mat right_f, expected_f;
        // Rounding the right matrix to float and back gives OpenCV the same narrowed values as the
        // float operand holds. The tolerance can then stay at 1e-9; against the unrounded product
        // the narrowing error alone would exceed it.
        cv::Mat(s.inner, s.cols, CV_64F, const_cast<double*>(right.inq_data_ptr())).convertTo(right_f, CV_32F);
        right_f.convertTo(right_f, CV_64F);
        cv::gemm(cv::Mat(s.rows, s.inner, CV_64F, const_cast<double*>(left.inq_data_ptr())), right_f, 1.0, cv::Mat(),
                 0.0, expected_f);
        EXPECT_LE(cv::norm(cv::Mat(s.rows, s.cols, CV_64F, const_cast<double*>(single.inq_data_ptr())), expected_f,
                           cv::NORM_INF),
                  1e-9);
    }

    // Products that cannot be formed give the empty array.
    ReportCapture capture;
    // The left matrix has three columns and the right one two rows, so there is no product.
    EXPECT_TRUE((a * a).is_empty());
    EXPECT_EQ(capture.last(),
              "VArray::operator* -- the columns of the left matrix do not match the rows of the right matrix\n");
    VArray emptied = a;
    emptied *= matrix(2, 2, {1, 0, 0, 1});
    EXPECT_TRUE(emptied.is_empty());
}

TEST(VArrayOperators, MasksAndLogic)
{
    const VArray a = row({1, 2, 3});
    // Comparisons give an array of ones and zeros with one entry per element, not a single truth
    // value.
    EXPECT_EQ(elements_of(a < 2), (std::vector<double> {1, 0, 0}));
    EXPECT_EQ(elements_of(a <= 2), (std::vector<double> {1, 1, 0}));
    EXPECT_EQ(elements_of(a > 2), (std::vector<double> {0, 0, 1}));
    EXPECT_EQ(elements_of(a >= 2), (std::vector<double> {0, 1, 1}));
    EXPECT_EQ(elements_of(row({1, 2}) == 2), (std::vector<double> {0, 1}));
    EXPECT_EQ(elements_of(row({1, 2}) != 2), (std::vector<double> {1, 0}));
    EXPECT_EQ(elements_of(row({1, 5}) < row({2, 2})), (std::vector<double> {1, 0}));
    EXPECT_EQ(elements_of(row({1, 5}) <= row({1, 2})), (std::vector<double> {1, 0}));
    EXPECT_EQ(elements_of(row({1, 5}) > row({2, 2})), (std::vector<double> {0, 1}));
    EXPECT_EQ(elements_of(row({1, 5}) >= row({1, 6})), (std::vector<double> {1, 0}));
    // Any nonzero element counts as true and the result is always 0 or 1, so 2 and 3 give 1.
    EXPECT_EQ(elements_of(row({0, 1, 2}) && row({1, 0, 3})), (std::vector<double> {0, 0, 1}));
    EXPECT_EQ(elements_of(row({0, 1, 2}) || row({0, 0, 3})), (std::vector<double> {0, 1, 1}));

    struct Case {
        const char* message;
        VArray result;
    };
    ReportCapture capture;
    const VArray shorter = row({1, 2});
    // Building the table runs the six operators from top to bottom. The capture therefore has to
    // exist before it, and the messages arrive in the order of the table.
    const Case cases[] = {
        {"VArray::operator< -- arrays must be same size\n", shorter < a},
        {"VArray::operator<= -- arrays must be same size\n", shorter <= a},
        {"VArray::operator> -- arrays must be same size\n", shorter > a},
        {"VArray::operator>= -- arrays must be same size\n", shorter >= a},
        {"VArray::operator && -- arrays not the same size\n", shorter && a},
        {"VArray::operator || -- arrays not the same size\n", shorter || a},
    };
    // Each refusal must report exactly once. Stopping here on another count keeps the loop from
    // indexing past the messages.
    ASSERT_EQ(capture.count(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(capture.inq_messages()[i], cases[i].message);
        EXPECT_TRUE(cases[i].result.is_empty());
    }
}

TEST(VArrayOperators, EqualityAndMoves)
{
    // Equality includes the shape: a row and a column with the same elements differ.
    EXPECT_FALSE(row({1, 2}) == VArray(std::vector<double> {1, 2}));
    EXPECT_TRUE(VArray() == VArray());
    EXPECT_TRUE(row({1, 2}) != row({1, 3}));
    EXPECT_TRUE(row({1, 2}).is_equal_within(row({1.05, 2}), 0.1));
    EXPECT_FALSE(row({1, 2}).is_equal_within(row({1.05, 2}), 0.01));
    // A shape mismatch fails whatever the tolerance.
    EXPECT_FALSE(row({1, 2}).is_equal_within(VArray(std::vector<double> {1, 2}), 1));
    EXPECT_TRUE(VArray().is_equal_within(VArray(), 0));

    VArray a = row({1, 2});
    VArray b = matrix(2, 2, {5, 6, 7, 8});
    // The address is noted before the move, so the check can show that the buffer itself changed
    // hands and was not copied.
    const double* buffer = b.inq_data_ptr();
    a = std::move(b);
    EXPECT_EQ(a.inq_data_ptr(), buffer);
    EXPECT_EQ(a.inq_no_rows(), 2);
    // The array moved from must be properly empty, with no rows and a null data pointer, so it no
    // longer refers to the buffer that a now owns.
    EXPECT_TRUE(b.is_empty());
    EXPECT_EQ(b.inq_no_rows(), 0);
    EXPECT_EQ(b.inq_data(), nullptr);
    VArray& same = a;
    // Source and destination are the same object here. A move that released its own buffer first
    // would lose the elements.
    a = std::move(same);
    EXPECT_EQ(elements_of(a), (std::vector<double> {5, 6, 7, 8}));
    // An array that was moved from can be assigned again, here from a temporary image.
    b = VImage(VArray::ones_array(1, 2, 1));
    EXPECT_EQ(elements_of(b), (std::vector<double> {1, 1}));
}
