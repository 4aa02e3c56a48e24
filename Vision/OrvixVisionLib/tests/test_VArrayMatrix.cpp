/*
 * Checks the matrix operations that the double and float arrays share: inversion, transposition,
 * element maths, shifts and scaling by row, statistics along a dimension, and the kernels and
 * casts beneath them. Expected values are worked by hand or come from OpenCV, and many cases run
 * on both element types, with wider tolerances for float where rounding matters. Refused
 * operations must report and, in these cases, leave the array as it was. Several cases pass the
 * result as its own source, which the operations must allow.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayMatrixKernels.h"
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

// Compares the elements as doubles whatever the element type of the array, and does not look at
// the shape. A failed size check ends only this helper, not the test that called it.
void expect_near(const VArrayBase& a, const std::vector<double>& expected, double tolerance)
{
    const std::vector<double> got = elements_of(a);
    // The loop indexes expected by the size of got, so a mismatch has to stop here.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], tolerance) << "element " << i;
}

} // namespace

TEST(VArrayMatrix, InversesOfSmallAndLargeMatrices)
{
    set_random_seed(11); // the same draws on every run
    VArray one = matrix(1, 1, {4});
    EXPECT_TRUE(one.inverse());
    EXPECT_EQ(one(0), 0.25);

    // The determinant is 4 - 6 = -2, so the inverse is {4, -2, -3, 1} divided by -2.
    VArray two = matrix(2, 2, {1, 2, 3, 4});
    EXPECT_TRUE(two.inverse());
    expect_near(two, {-2, 1, 1.5, -0.5}, 1e-15);
    // The determinant is 24 - 14 = 10. The matrix is not symmetric, and inverse_sym_def must still
    // give its general inverse.
    VArray other = matrix(2, 2, {4, 7, 2, 6});
    EXPECT_TRUE(other.inverse_sym_def());
    expect_near(other, {0.6, -0.7, -0.2, 0.4}, 1e-15);
    VArray identity = VArray::eye_array(3);
    // The identity must come back exactly, so this uses equality and no tolerance.
    EXPECT_TRUE(identity.inverse());
    EXPECT_TRUE(identity == VArray::eye_array(3));

    // Closed forms (3 x 3) and the LU path (larger) agree with OpenCV's inverse.
    for (int n : {3, 4, 7}) {
        VArray m(n, n);
        for (int i = 0; i < n * n; ++i)
            m(i) = random_normal();
        for (int i = 0; i < n; ++i)
            m(i, i) += n; // well conditioned, so the float inverse stays close
        cv::Mat expected;
        // OpenCV reads the buffer of m in place and writes to expected, leaving m unchanged for
        // the copies below.
        cv::invert(cv::Mat(n, n, CV_64F, m.inq_data_ptr()), expected, cv::DECOMP_LU);
        // Inversion works in place, so each element type gets its own copy of m.
        VArray inverse(m);
        ASSERT_TRUE(inverse.inverse());
        expect_near(inverse, std::vector<double>(expected.ptr<double>(), expected.ptr<double>() + n * n), 1e-9);
        // The elements are narrowed to float before the inversion, hence the tolerance of 1e-5
        // instead of 1e-9.
        VArrayF single(m);
        ASSERT_TRUE(single.inverse_sym_def());
        expect_near(single, std::vector<double>(expected.ptr<double>(), expected.ptr<double>() + n * n), 1e-5);
    }
    VArrayF one_f(VArray(matrix(1, 1, {4})));
    EXPECT_TRUE(one_f.inverse_sym_def());
    EXPECT_EQ(one_f(0), 0.25f);
}

TEST(VArrayMatrix, SingularMatricesAreRefusedAndKept)
{
    // Exactly singular for the closed forms and the LU path, singular up to rounding (the
    // closed form alone would give elements near 1e15), and one whose inverse does not fit
    // in a double.
    const VArray cases[] = {
        matrix(1, 1, {0}),
        matrix(2, 2, {1, 2, 2, 4}),
        matrix(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}),
        VArray::zeros_array(4, 4, 1),
        matrix(4, 4, {1, 2, 3, 4, 2, 4, 6, 8, 1, 0, 0, 1, 0, 1, 1, 0}),
        matrix(2, 2, {1, 1, 1, 1 + 1e-15}),
        matrix(2, 2, {1e-310, 0, 0, 1}),
    };
    // In the 3 x 3 case the last row is twice the second minus the first, and in the last 4 x 4
    // case the second row is twice the first. For the final matrix the inverse would need 1 /
    // 1e-310 = 1e310, beyond the largest double of about 1.8e308.
    for (const VArray& m : cases) {
        const std::vector<double> original = elements_of(m);
        for (const bool sym_def : {false, true}) {
            // A new capture for each pass means that last() cannot return a message from an
            // earlier case.
            ReportCapture capture;
            VArray d(m);
            EXPECT_FALSE(sym_def ? d.inverse_sym_def() : d.inverse()) << m.inq_no_rows();
            EXPECT_EQ(elements_of(d), original);
            // The message names the method that was called, so the two entry points cannot share
            // one fixed text.
            EXPECT_EQ(capture.last(), sym_def ? "VArrayMatrixBase::inverse_sym_def - the matrix is singular\n"
                                              : "VArrayMatrixBase::inverse - the matrix is singular\n");
            VArrayF f(m);
            // The float copy needs its own snapshot because narrowing changes some inputs: 1 +
            // 1e-15 becomes 1 and 1e-310 becomes 0.
            const std::vector<double> original_f = elements_of(f);
            EXPECT_FALSE(sym_def ? f.inverse_sym_def() : f.inverse()) << m.inq_no_rows();
            EXPECT_EQ(elements_of(f), original_f);
        }
    }
}

TEST(VArrayMatrix, InversesRefuseOtherShapes)
{
    struct Case {
        const char* what;
        VArray a;
        bool sym_def;
        const char* message;
    };
    // The 1 x 3 case breaks both rules but reports the one about dimensions, so that check must
    // come before the check for a square matrix.
    const Case cases[] = {
        {"row", VArray(1, 3), false, "VArrayMatrixBase::inverse - can only invert matrices of two dimensions\n"},
        {"empty", VArray(), false, "VArrayMatrixBase::inverse - can only invert matrices of two dimensions\n"},
        {"wide", VArray(2, 3), false, "VArrayMatrixBase::inverse - matrix must be square\n"},
        {"layers", VArray(2, 2, 2), false, "VArrayMatrixBase::inverse - can only invert matrices of two dimensions\n"},
        {"wide sym", VArray(2, 3), true, "VArrayMatrixBase::inverse_sym_def - matrix must be square\n"},
        {"layers sym", VArray(2, 2, 2), true,
         "VArrayMatrixBase::inverse_sym_def - can only invert matrices of two dimensions\n"},
    };
    for (const Case& c : cases) {
        ReportCapture capture;
        // The table is const and inversion works in place, so each case runs on a copy, and c.a
        // keeps the shape to compare with afterwards.
        VArray a = c.a;
        a.fill(3);
        EXPECT_FALSE(c.sym_def ? a.inverse_sym_def() : a.inverse()) << c.what;
        EXPECT_EQ(capture.last(), c.message) << c.what;
        EXPECT_TRUE(a.is_same_size(c.a)) << c.what;
    }
}

TEST(VArrayMatrix, TransposeRoundingAndElementMaths)
{
    // Turning a single row into a column changes the shape but not the order of the elements.
    VArray row = matrix(1, 4, {1, 2, 3, 4});
    row.transpose();
    EXPECT_EQ(row.inq_no_rows(), 4);
    EXPECT_EQ(row.inq_no_cols(), 1);
    EXPECT_EQ(elements_of(row), (std::vector<double> {1, 2, 3, 4}));

    VArray cube(2, 3, 2);
    // Each element holds its own index, so an element that lands in the wrong place shows up as a
    // wrong value.
    for (int i = 0; i < 12; ++i)
        cube(i) = i;
    VArray transposed(cube);
    transposed.transpose();
    EXPECT_EQ(transposed.inq_no_rows(), 3);
    EXPECT_EQ(transposed.inq_no_cols(), 2);
    EXPECT_EQ(transposed.inq_no_layers(), 2);
    // Rows and columns swap within each layer, and the layers keep their order.
    for (int l = 0; l < 2; ++l)
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(transposed(c, r, l), cube(r, c, l));
    EXPECT_TRUE(cube.inq_transpose() == transposed);
    VArrayF float_cube(cube);
    float_cube.transpose();
    EXPECT_EQ(float_cube(2, 1, 1), cube(1, 2, 1));

    struct Case {
        const char* what;
        // A pointer to a method of the base class lets one table drive both the double and the
        // float array.
        void (VArrayMatrixBase::*op)();
        std::vector<double> in, out;
    };
    // Exact comparison works for both element types because the expected values are whole numbers
    // or simple binary fractions. Fitting to bytes rounds and limits: 12.5 gives 13, -3.4 gives 0
    // and 300 gives 255. The sigmoid of 0 is 1 / (1 + 1) = 0.5.
    const Case cases[] = {
        {"floor", &VArrayMatrixBase::floor, {-1.5, 1.5}, {-2, 1}},
        {"ceil", &VArrayMatrixBase::ceil, {1.2, 2, -1.5}, {2, 2, 0}},
        {"round", &VArrayMatrixBase::round, {2.5, -2.5, 0.49}, {3, -3, 0}},
        {"fit to bytes", &VArrayMatrixBase::fit_to_byte_range, {-3.4, 12.5, 300}, {0, 13, 255}},
        {"square", &VArrayMatrixBase::square, {-3, 0.5}, {9, 0.25}},
        {"abs", &VArrayMatrixBase::abs, {-3, 0.5}, {3, 0.5}},
        {"sqrt", &VArrayMatrixBase::sqrt, {9, 0.25}, {3, 0.5}},
        {"sigmoid", &VArrayMatrixBase::sigmoid, {0}, {0.5}},
    };
    for (const Case& c : cases) {
        VArray d(c.in);
        (d.*c.op)();
        EXPECT_EQ(elements_of(d), c.out) << c.what;
        VArrayF f(VArray(c.in));
        (f.*c.op)();
        EXPECT_EQ(elements_of(f), c.out) << c.what << " (float)";
    }
    VArray eye;
    // The array starts empty and takes the shape 3 x 2. The third row has no diagonal element and
    // stays zero.
    EXPECT_TRUE(eye.eye(3, 2));
    EXPECT_EQ(elements_of(eye), (std::vector<double> {1, 0, 0, 1, 0, 0}));
}

TEST(VArrayMatrix, RowOperations)
{
    VArray m = matrix(2, 2, {1, 2, 3, 4});
    // Element i of the vector applies to the whole of row i: 1, 2 less 1 and 3, 4 less 3 both give
    // 0, 1.
    m.subtract_from_rows(VArray(std::vector<double> {1, 3}));
    EXPECT_EQ(elements_of(m), (std::vector<double> {0, 1, 0, 1}));
    m = matrix(2, 2, {1, 2, 3, 4});
    // The factors come as a 1 x 2 row here, while the other calls pass a vector, so the
    // orientation does not matter.
    m.multiply_rows(matrix(1, 2, {2, 0}));
    EXPECT_EQ(elements_of(m), (std::vector<double> {2, 4, 0, 0}));
    m = matrix(2, 3, {1, 2, 3, 4, 5, 6});
    m.add_to_rows(VArray(std::vector<double> {10, 20}));
    EXPECT_EQ(elements_of(m), (std::vector<double> {11, 12, 13, 24, 25, 26}));
    // This continues from the sums above and divides by the deviation: (11 - 12) / 2 = -0.5 and
    // (24 - 25) / 0.5 = -2.
    m.standardise_rows(VArray(std::vector<double> {12, 25}), VArray(std::vector<double> {2, 0.5}));
    EXPECT_EQ(elements_of(m), (std::vector<double> {-0.5, 0, 0.5, -2, 0, 2}));

    // A float matrix converts a double vector to float first.
    VArrayF f(VArray(matrix(1, 2, {0.25f, 1})));
    f.add_to_rows(VArray(std::vector<double> {0.1}));
    EXPECT_EQ(f(0), 0.25f + 0.1f);

    // Only the first layer changes.
    VArray layered = VArray::ones_array(2, 2, 2);
    layered.add_to_rows(VArray(std::vector<double> {1, 2}));
    EXPECT_EQ(elements_of(layered), (std::vector<double> {2, 2, 3, 3, 1, 1, 1, 1}));

    ReportCapture capture;
    // One element cannot serve two rows. The call is refused before any row changes, so element 2
    // keeps the 3 from the addition above.
    layered.subtract_from_rows(VArray(std::vector<double> {1}));
    EXPECT_EQ(capture.last(),
              "VArrayMatrixBase::subtract_from_rows -- the vector holds fewer elements than the matrix has rows\n");
    EXPECT_EQ(layered(2), 3);

    VArray centred;
    // The result starts empty and takes the shape of the source. The vector may have another
    // element type than the matrix.
    centred.set_rows_minus(matrix(2, 2, {1, 2, 3, 4}), VArrayF(VArray(std::vector<double> {1, 3})));
    EXPECT_EQ(elements_of(centred), (std::vector<double> {0, 1, 0, 1}));
    VArrayF standard;
    // Row 0 gives (1 - 2) / 1 = -1 and row 1 gives (3 - 4) / 0.5 = -2, this time from double input
    // into a float result.
    standard.set_rows_standardised(matrix(2, 2, {1, 3, 3, 5}), VArray(std::vector<double> {2, 4}),
                                   VArrayF(VArray(std::vector<double> {1, 0.5})));
    EXPECT_EQ(elements_of(standard), (std::vector<double> {-1, 1, -2, 2}));
    EXPECT_EQ(elements_of(matrix(2, 2, {1, 3, 3, 5}).inq_standardised(VArray(std::vector<double> {2, 4}),
                                                                        VArray(std::vector<double> {1, 0.5}))),
              (std::vector<double> {-1, 1, -2, 2}));
    // Further layers of the result are zero; src may be the result itself.
    VArray into;
    // The source holds ones in both layers, so a second layer copied from it would show as ones
    // here.
    into.set_rows_minus(VArray::ones_array(2, 1, 2), VArray(std::vector<double> {1, 1}));
    EXPECT_EQ(elements_of(into), (std::vector<double> {0, 0, 0, 0}));
    VArray self = matrix(2, 2, {1, 2, 3, 4});
    self.set_rows_minus(self, VArray(std::vector<double> {1, 1}));
    EXPECT_EQ(elements_of(self), (std::vector<double> {0, 1, 2, 3}));
}

TEST(VArrayMatrix, MeansVariancesAndStandardDeviations)
{
    const VArray m = matrix(2, 3, {1, 2, 3, 4, 5, 6});
    struct Case {
        int dim;
        int rows, cols;
        std::vector<double> mean, variance;
    };
    // The dimension is the one averaged away: 0 leaves one row, 1 leaves one column and 2 keeps
    // the shape of a layer. The variance divides by n, not n - 1: the column 1, 4 gives (2.25 +
    // 2.25) / 2 = 2.25. A single layer has no spread, hence the zeros.
    const Case cases[] = {
        {0, 1, 3, {2.5, 3.5, 4.5}, {2.25, 2.25, 2.25}},
        {1, 2, 1, {2, 5}, {2.0 / 3, 2.0 / 3}},
        {2, 2, 3, {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        VArray mean, variance, deviation;
        mean.set_mean_along(m, c.dim);
        variance.set_variance_along(m, c.dim);
        deviation.set_std_along(m, c.dim);
        EXPECT_EQ(mean.inq_no_rows(), c.rows) << c.dim;
        EXPECT_EQ(mean.inq_no_cols(), c.cols) << c.dim;
        expect_near(mean, c.mean, 1e-15);
        expect_near(variance, c.variance, 1e-15);
        std::vector<double> root;
        for (double v : c.variance)
            root.push_back(std::sqrt(v));
        expect_near(deviation, root, 1e-15);
        EXPECT_TRUE(m.inq_mean(c.dim) == mean);
        VArrayF mean_f;
        mean_f.set_mean_along(m, c.dim);
        expect_near(mean_f, c.mean, 1e-6);
    }
    // Along the layers of a cube; another dim leaves the array as it was.
    VArray cube = VArray::ones_array(2, 2, 3);
    // Element 10 is the third element of the third layer, as each layer holds four. Its values
    // across the layers are 1, 1, 4 with mean 2, so the variance is (1 + 1 + 4) / 3 = 2.
    cube(10) = 4;
    VArray along_layers;
    along_layers.set_variance_along(cube, 2);
    expect_near(along_layers, {0, 0, 2, 0}, 1e-15);
    VArray untouched = matrix(1, 1, {7});
    untouched.set_mean_along(m, 3);
    EXPECT_EQ(elements_of(untouched), (std::vector<double> {7}));
    // The source may be the result itself.
    VArray self(m);
    // The result is smaller than the source it overwrites, so the means must not depend on
    // elements already replaced.
    self.set_mean_along(self, 1);
    EXPECT_EQ(elements_of(self), (std::vector<double> {2, 5}));
}

TEST(VArrayMatrix, TrianglesQuotientsAndCasts)
{
    VArray m = matrix(2, 2, {1, 2, 5, 4});
    // The 5 below the diagonal is overwritten by the 2 above it.
    m.copy_upper_triangle_to_lower();
    EXPECT_EQ(elements_of(m), (std::vector<double> {1, 2, 2, 4}));
    ReportCapture capture;
    VArray wide = matrix(2, 3, {1, 2, 3, 4, 5, 6});
    wide.copy_upper_triangle_to_lower();
    EXPECT_EQ(capture.last(), "VArrayMatrixBase::copy_upper_triangle_to_lower -- matrix must be square\n");
    EXPECT_EQ(elements_of(wide), (std::vector<double> {1, 2, 3, 4, 5, 6}));

    VArrayF q(VArray(matrix(1, 2, {1, 9})));
    q.pointwise_divide(matrix(1, 2, {4, 3}));
    EXPECT_EQ(q(0), 0.25f);
    EXPECT_EQ(q(1), 3.0f);
    // The divisor has one element for two, and it is refused instead of being applied as a scalar.
    q.pointwise_divide(matrix(1, 1, {4}));
    EXPECT_EQ(capture.last(), "VArrayMatrixBase::pointwise_divide -- the divisor holds fewer elements than this array\n");

    // The kernels on their own: rounding keeps every layer, means use 1 / n.
    VArray r = matrix(1, 3, {2.1, -1.5, 2.0});
    VArrayMatrixKernels::round_up_elements(r);
    EXPECT_EQ(elements_of(r), (std::vector<double> {3, 0, 2}));
    const std::unique_ptr<VArrayMatrixBase> zeros = VArrayMatrixKernels::new_matrix('f', 2, 3, 1);
    ASSERT_TRUE(zeros);
    EXPECT_EQ(zeros->inq_type(), 'f');
    EXPECT_EQ(zeros->inq_no_zeros(), 6);
    // A type code without a matrix class behind it gives a null pointer, so callers have to check
    // the result.
    EXPECT_FALSE(VArrayMatrixKernels::new_matrix('i', 1, 1, 1));

    std::unique_ptr<VArrayBase> doubles = std::make_unique<VArray>(2, 2);
    // The cast takes over ownership: on success the returned pointer holds the array and the
    // source pointer is null.
    std::unique_ptr<VArrayMatrixBase> cast = dynamic_matrix_cast(std::move(doubles));
    EXPECT_TRUE(cast);
    EXPECT_FALSE(doubles);
    std::unique_ptr<VArrayBase> ints = std::make_unique<VArrayInt>(2, 2);
    // An integer array is not one of these matrices, so the cast gives null. The source pointer is
    // null afterwards all the same, so a caller cannot go back to it.
    EXPECT_FALSE(dynamic_matrix_cast(std::move(ints)));
    EXPECT_FALSE(ints);
}
