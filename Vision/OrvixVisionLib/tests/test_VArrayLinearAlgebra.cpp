/*
 * Checks VArray's matrix routines against Eigen, closed forms and algebraic identities such as Q
 * times its transpose being the identity. The helpers draw random matrices and carry them across
 * to Eigen, so that both sides work on the same numbers. A test that needs random data seeds its
 * own generator, which keeps the tests independent of run order, but an extra draw inside a test
 * changes the matrices after it. Refused input is judged by the returned value and often also by
 * the text a ReportCapture collected, so last() has to be read before another call reports.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Arrays/VMatrix2x2.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Fills by flat index and advances the caller's generator by one draw per element, so the data
// depends on the seed and on the order of the calls.
VArray random_matrix(int rows, int cols, std::mt19937& generator)
{
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    VArray a(rows, cols);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a(i) = uniform(generator);
    return a;
}

// The map only views the VArray's storage as contiguous row-major doubles. Returning RowMajor by
// value copies the elements, so the result stays valid after a changes or goes away.
RowMajor to_eigen(const VArray& a)
{
    return Eigen::Map<const RowMajor>(a.inq_data_ptr(), a.inq_no_rows(), a.inq_no_cols());
}

// Largest absolute elementwise difference. A shape mismatch gives infinity, so an EXPECT_LT on the
// result fails cleanly instead of Eigen subtracting matrices of different sizes. Both arguments
// must have elements, since maxCoeff needs at least one.
double max_difference(const VArray& a, const RowMajor& b)
{
    if (a.inq_no_rows() != b.rows() || a.inq_no_cols() != b.cols())
        return std::numeric_limits<double>::infinity();
    return (to_eigen(a) - b).cwiseAbs().maxCoeff();
}

VArray transposed(const VArray& a)
{
    VArray result(a.inq_no_cols(), a.inq_no_rows());
    for (int r = 0; r < a.inq_no_rows(); ++r)
        for (int c = 0; c < a.inq_no_cols(); ++c)
            result(c, r) = a(r, c);
    return result;
}

// A symmetric positive-definite matrix.
VArray random_spd(int n, std::mt19937& generator)
{
    const VArray a = random_matrix(n, n, generator);
    // A times its transpose has no negative eigenvalue, and adding n times the identity lifts the
    // smallest to at least n. That makes the matrix definite and well conditioned: for n = 1 and a
    // = 0.5 the result is 0.25 + 1 = 1.25.
    RowMajor s = to_eigen(a) * to_eigen(a).transpose() + RowMajor::Identity(n, n) * n;
    VArray result(n, n);
    Eigen::Map<RowMajor>(result.inq_data_ptr(), n, n) = s;
    return result;
}

} // namespace

TEST(VArrayLinearAlgebra, InversesAgreeWithEigenAndRefuseSingularMatrices)
{
    std::mt19937 generator(11);
    // The sizes share one generator, so inserting a size changes the matrices drawn for those
    // after it. The tolerances are absolute, and a draw close to singular could exceed them.
    for (int n : {1, 2, 3, 4, 7, 12}) {
        const VArray a = random_matrix(n, n, generator);
        const RowMajor expected = to_eigen(a).inverse();
        EXPECT_LT(max_difference(a.inq_inverse(), expected), 1e-9) << n;
        EXPECT_LT(max_difference(a.invert(), expected), 1e-9) << n;
        const VArray spd = random_spd(n, generator);
        EXPECT_LT(max_difference(spd.inq_inverse_sym_def(), to_eigen(spd).inverse()), 1e-9) << n;
        // try_invert overwrites its object, so it runs on a copy and leaves a intact for the
        // determinant check.
        VArray in_place(a);
        EXPECT_TRUE(in_place.try_invert());
        EXPECT_LT(max_difference(in_place, expected), 1e-9);
        EXPECT_NEAR(a.inq_det(), to_eigen(a).determinant(), 1e-9) << n;
    }

    ReportCapture capture;
    // The 2 x 2 case has determinant 1*4 - 2*2 = 0, and in the 3 x 3 case the first and third rows
    // add up to twice the second. VArray(4, 4) belongs here because a new array holds zeros, which
    // the logarithm test also relies on.
    const VArray singulars[] = {matrix(2, 2, {1, 2, 2, 4}), matrix(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}),
                                matrix(1, 1, {0}), VArray(4, 4)};
    for (const VArray& s : singulars) {
        EXPECT_TRUE(s.inq_inverse().is_empty());
        EXPECT_TRUE(s.inq_inverse_sym_def().is_empty());
        EXPECT_TRUE(s.invert().is_empty());
        // A failed try_invert does not keep the old contents: it returns false and leaves the
        // array empty, so a caller who still needs the matrix must hold a copy.
        VArray copy(s);
        EXPECT_FALSE(copy.try_invert());
        EXPECT_TRUE(copy.is_empty());
    }
    // A non-square matrix is refused, never handed back as its own inverse.
    EXPECT_TRUE(matrix(2, 3, {1, 2, 3, 4, 5, 6}).inq_inverse().is_empty());
    // The filter looks through everything captured so far, so a count of one also shows that the
    // singular but square matrices above did not raise the squareness message.
    EXPECT_EQ(capture.inq_messages().filter("VArrayMatrixBase::inverse - matrix must be square").size(), 1);
    EXPECT_TRUE(matrix(1, 3, {1, 2, 3}).invert().is_empty());
    EXPECT_EQ(capture.last(), "VArray::invert - matrix must be square\n");
    EXPECT_TRUE(VArray(2, 2, 2).invert().is_empty());
    EXPECT_EQ(capture.last(), "VArray::invert - can only invert matrices of two dimensions\n");
    // A tolerance of 0 is possible because 1/2 and 1/4 are exact in binary.
    EXPECT_TRUE(matrix(2, 2, {2, 0, 0, 4}).invert().is_equal_within(matrix(2, 2, {0.5, 0, 0, 0.25}), 0));
}

TEST(VArrayLinearAlgebra, DeterminantsKeepTheirSign)
{
    // Signs matter here: 1*4 - 2*3 = -2, and the identity with its first two rows swapped has
    // determinant -1, which an elimination that forgets a row exchange would give as +1.
    struct
    {
        VArray a;
        double det;
    } cases[] = {{matrix(2, 2, {1, 2, 3, 4}), -2}, {matrix(3, 3, {-1, 0, 0, 0, 2, 0, 0, 0, 3}), -6},
                 {matrix(1, 1, {-2}), -2}, {matrix(3, 3, {0, 1, 0, 1, 0, 0, 0, 0, 1}), -1},
                 {matrix(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}), 0}};
    for (const auto& c : cases)
        EXPECT_NEAR(c.a.inq_det(), c.det, 1e-12);
    ReportCapture capture;
    // A non-square matrix yields 0.0, the same value as a singular one, so only the report tells
    // the two apart.
    EXPECT_EQ(matrix(2, 3, {1, 2, 3, 4, 5, 6}).inq_det(), 0.0);
    EXPECT_EQ(capture.last(), "VArray::inq_det -- cannot compute determinant of non-square matrix\n");

    EXPECT_NEAR(matrix(2, 2, {2, 0, 0, 8}).inq_log_det(), std::log(16.0), 1e-12);
    // This matrix is symmetric but not positive definite, with determinant 1 - 4 = -3, and the
    // answer is 0.0. That is also the true log determinant of a matrix with determinant 1, so the
    // value alone does not signal a refusal.
    EXPECT_EQ(matrix(2, 2, {1, 2, 2, 1}).inq_log_det(), 0.0);
    EXPECT_EQ(matrix(2, 3, {1, 2, 3, 4, 5, 6}).inq_log_det(), 0.0);
    EXPECT_EQ(capture.last(), "VArray::inq_is_cholesky() -- the matrix must be square\n");
    std::mt19937 generator(12);
    const VArray spd = random_spd(6, generator);
    EXPECT_NEAR(spd.inq_log_det(), std::log(to_eigen(spd).determinant()), 1e-9);
    const VArray a = random_matrix(5, 5, generator);
    // The random matrix may have a negative determinant, hence the absolute value on both sides. A
    // zero determinant gives minus infinity, as log(0) does.
    EXPECT_NEAR(a.inq_log_abs_det(), std::log(std::fabs(to_eigen(a).determinant())), 1e-9);
    EXPECT_EQ(matrix(2, 2, {1, 2, 2, 4}).inq_log_abs_det(), -std::numeric_limits<double>::infinity());
}

TEST(VArrayLinearAlgebra, SvdIsSortedAndAgreesWithEigen)
{
    std::mt19937 generator(13);
    // Square, tall, wide and single-column shapes are all needed, because the wide ones have fewer
    // singular values than columns.
    const struct
    {
        int rows, cols;
    } shapes[] = {{2, 2}, {3, 2}, {5, 5}, {8, 3}, {2, 3}, {3, 7}, {1, 1}, {6, 1}};
    for (const auto& shape : shapes) {
        const VArray a = random_matrix(shape.rows, shape.cols, generator);
        VArray u, s, v;
        a.inq_svd(u, s, v);
        // u and s both take the shape of A, while v is square in the number of columns. A 2 x 3
        // input gives a 2 x 3 u, a 2 x 3 s and a 3 x 3 v.
        ASSERT_EQ(u.inq_no_rows(), shape.rows);
        ASSERT_EQ(u.inq_no_cols(), shape.cols);
        ASSERT_EQ(s.inq_no_rows(), shape.rows);
        ASSERT_EQ(s.inq_no_cols(), shape.cols);
        ASSERT_EQ(v.inq_no_rows(), shape.cols);
        // Eigen lists singular values in decreasing order, so index i can be compared directly
        // with the diagonal of s. The vector is a copy and outlives the temporary solver.
        const Eigen::VectorXd theirs = Eigen::JacobiSVD<Eigen::MatrixXd>(to_eigen(a)).singularValues();
        const int k = std::min(shape.rows, shape.cols);
        for (int i = 0; i < k; ++i) {
            EXPECT_NEAR(s(i, i), theirs(i), 1e-9) << shape.rows << "x" << shape.cols;
            if (i > 0) {
                EXPECT_GE(s(i - 1, i - 1), s(i, i));
            }
        }
        // The rows of v are orthonormal and reproduce A with u and s.
        EXPECT_LT(max_difference(v * transposed(v), RowMajor::Identity(shape.cols, shape.cols)), 1e-9);
        // s cannot stand between u and v unless A is square: for 8 x 3, an 8 x 3 u cannot multiply
        // an 8 x 3 s. The diagonal is therefore moved into a square matrix of the column count.
        // For 2 x 3 its third entry stays zero, so the third column of u contributes nothing.
        RowMajor sv = RowMajor::Zero(shape.cols, shape.cols);
        for (int i = 0; i < k; ++i)
            sv(i, i) = s(i, i);
        EXPECT_LT((to_eigen(u) * sv * to_eigen(v) - to_eigen(a)).cwiseAbs().maxCoeff(), 1e-9)
            << shape.rows << "x" << shape.cols;
    }
    VArray u, s, v;
    // Singular values are not negative, so -2 appears as 2 in s and its sign moves into u or v.
    // The product u * s * v has to bring it back, with v used as returned and not transposed.
    matrix(2, 2, {3, 0, 0, -2}).inq_svd(u, s, v);
    EXPECT_TRUE(s.is_equal_within(matrix(2, 2, {3, 0, 0, 2}), 1e-12));
    EXPECT_TRUE((u * s * v).is_equal_within(matrix(2, 2, {3, 0, 0, -2}), 1e-12));

    ReportCapture capture;
    // Passed as the output for u, this shows that a refused call leaves the caller's array alone.
    VArray keep = matrix(1, 1, {5});
    VArray(2, 2, 2).inq_svd(keep, s, v);
    EXPECT_EQ(capture.last(), "VArray::inq_svd -- the matrix must be two dimensional\n");
    EXPECT_EQ(keep(0), 5.0);
}

TEST(VArrayLinearAlgebra, EigenvectorsOfSymmetricMatrices)
{
    std::mt19937 generator(14);
    const VArray a = random_spd(5, generator);
    VArray values;
    // A count of 0 asks for the full set, here five vectors, which come back as rows rather than
    // columns.
    const VArray vectors = a.eigenvectors(&values, 0);
    ASSERT_EQ(vectors.inq_no_rows(), 5);
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(to_eigen(a));
    // Eigen orders eigenvalues from smallest to largest and VArray from largest to smallest, so
    // entry i is matched with 4 - i.
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(values(i), solver.eigenvalues()(4 - i), 1e-9);
        const Eigen::VectorXd theirs = solver.eigenvectors().col(4 - i);
        const Eigen::Map<const Eigen::RowVectorXd> ours(vectors.inq_row_ptr(i), 5);
        // An eigenvector is fixed only up to sign. For two unit vectors along the same line the
        // dot product is 1 or -1, hence the absolute value.
        EXPECT_NEAR(std::fabs(ours.dot(theirs)), 1.0, 1e-9);
    }
    VArray first;
    // With a count of 1 only the largest eigenvalue, 2, and its vector are returned, and the
    // values array shrinks to one element.
    const VArray one = matrix(2, 2, {2, 0, 0, 1}).eigenvectors(&first, 1);
    ASSERT_EQ(one.inq_no_rows(), 1);
    ASSERT_EQ(one.inq_no_cols(), 2);
    EXPECT_EQ(std::fabs(one(0)), 1.0);
    EXPECT_EQ(one(1), 0.0);
    EXPECT_EQ(first.inq_no_elements(), 1);
    EXPECT_EQ(first(0), 2.0);

    ReportCapture capture;
    // Neither refusal, three vectors from a 2 x 2 matrix or a non-square matrix, may write to the
    // values argument.
    VArray untouched = matrix(1, 1, {9});
    EXPECT_TRUE(matrix(2, 2, {2, 0, 0, 1}).eigenvectors(&untouched, 3).is_empty());
    EXPECT_EQ(capture.last(), "VArray::eigenvectors -- asking for more eigenvectors than rows/columns of matrix\n");
    EXPECT_TRUE(matrix(2, 3, {1, 2, 3, 4, 5, 6}).eigenvectors(&untouched, 1).is_empty());
    EXPECT_EQ(capture.last(), "VArray::eigenvectors -- array must be two dimensional and square\n");
    EXPECT_EQ(untouched(0), 9.0);
}

TEST(VArrayLinearAlgebra, LeastSquaresAgreesWithEigenAndRefusesBadSystems)
{
    std::mt19937 generator(15);
    // The square case is an exact solve, while the tall ones have no exact solution in general, so
    // agreement there means the same least-squares minimum.
    for (auto [rows, cols] : {std::pair {4, 4}, {10, 3}, {25, 6}}) {
        const VArray a = random_matrix(rows, cols, generator);
        const VArray b = random_matrix(rows, 1, generator);
        const Eigen::VectorXd expected = to_eigen(a).colPivHouseholderQr().solve(Eigen::VectorXd(to_eigen(b)));
        const VArray x = VArray::solve_least_squares(a, b);
        ASSERT_EQ(x.inq_no_rows(), cols);
        for (int i = 0; i < cols; ++i)
            EXPECT_NEAR(x(i), expected(i), 1e-9);
    }
    // Fitting one constant to 1, 2 and 3 gives their mean, 6 / 3 = 2.
    EXPECT_NEAR(VArray::solve_least_squares(column({1, 1, 1}), column({1, 2, 3}))(0), 2.0, 1e-12);

    ReportCapture capture;
    // Two equations cannot fix three unknowns, so the system is refused before any solving. The
    // next check fails on size instead: three rows on the left against one on the right.
    EXPECT_TRUE(VArray::solve_least_squares(matrix(2, 3, {1, 2, 3, 4, 5, 6}), column({1, 2})).is_empty());
    EXPECT_EQ(capture.last(), "VArray::solve_least squares - not enough equations for unique solution\n");
    EXPECT_TRUE(VArray::solve_least_squares(column({1, 1, 1}), matrix(1, 3, {1, 2, 3})).is_empty());
    EXPECT_EQ(capture.last(), "VArray::solve_least squares -- matrices are not appropriate size\n");
    // Singular systems, square and tall, are refused.
    EXPECT_TRUE(VArray::solve_least_squares(matrix(2, 2, {1, 2, 2, 4}), column({1, 2})).is_empty());
    // The second column is twice the first, so the rank is 1 and many solutions fit equally well.
    // An empty result is given rather than one picked from them.
    EXPECT_TRUE(VArray::solve_least_squares(matrix(3, 2, {1, 2, 2, 4, 3, 6}), column({1, 2, 3})).is_empty());

    // A linear mapping, one least-squares fit per row.
    EXPECT_TRUE(VArray::solve_linear_mapping(matrix(1, 3, {1, 2, 3}), matrix(1, 3, {2, 4, 6}))
                    .is_equal_within(matrix(1, 1, {2}), 1e-12));
    // Samples are columns: 20 points in three dimensions map to 20 points in two. Since m * before
    // is exactly consistent and there are far more than three samples, the fit must recover m
    // itself.
    const VArray before = random_matrix(3, 20, generator);
    const VArray m = random_matrix(2, 3, generator);
    EXPECT_TRUE(VArray::solve_linear_mapping(before, m * before).is_equal_within(m, 1e-9));
    EXPECT_TRUE(VArray::solve_linear_mapping(before, VArray(2, 4)).is_empty());
    EXPECT_EQ(capture.last(), "VArray::solve_linear_mapping -- data must have same number of columns before and after");
    // Two samples are too few for the three unknowns in a row of the mapping.
    EXPECT_TRUE(VArray::solve_linear_mapping(random_matrix(3, 2, generator), VArray(1, 2)).is_empty());
}

TEST(VArrayLinearAlgebra, DirectionsAndOrthogonalFactors)
{
    // The minimum direction is the vector that the matrix shrinks most. These rows are the first
    // two axes, so it is the third axis, with either sign. Two equations suffice for three
    // unknowns because the length is fixed separately, whereas the single equation below is
    // refused.
    const VArray null = VArray::solve_minimum_direction(matrix(2, 3, {1, 0, 0, 0, 1, 0}));
    ASSERT_EQ(null.inq_no_rows(), 3);
    EXPECT_NEAR(std::fabs(null(2)), 1.0, 1e-12);
    EXPECT_NEAR(null(0), 0.0, 1e-12);
    ReportCapture capture;
    EXPECT_TRUE(VArray::solve_minimum_direction(matrix(1, 3, {1, 2, 3})).is_empty());
    EXPECT_EQ(capture.last(), "VArray::solve_minimum_direction -- incoming matrix does not have enough equations\n");
    // The maximum direction is the one stretched most, here the second axis with factor 5 against
    // 1.
    const VArray most = VArray::solve_maximum_direction(matrix(2, 2, {1, 0, 0, 5}));
    EXPECT_NEAR(std::fabs(most(1)), 1.0, 1e-12);

    // A homogeneous system with a known null vector.
    std::mt19937 generator(16);
    // Five equations in six unknowns always leave a null vector, so a * x must vanish up to
    // rounding.
    const VArray a = random_matrix(5, 6, generator);
    const VArray x = VArray::solve_minimum_direction(a);
    EXPECT_LT(max_difference(a * x, RowMajor::Zero(5, 1)), 1e-9);

    // The polar form splits a matrix into an orthogonal factor, returned, and a symmetric stretch,
    // written through the pointer. A positive diagonal matrix is pure stretch, so the factor is
    // the identity; a quarter turn is pure rotation, so the stretch is the identity.
    VArray stretch;
    EXPECT_TRUE(matrix(2, 2, {2, 0, 0, 3}).inq_polar_decomposition(&stretch).is_equal_within(VArray::eye_array(2), 1e-12));
    EXPECT_TRUE(stretch.is_equal_within(matrix(2, 2, {2, 0, 0, 3}), 1e-12));
    const VArray quarter = matrix(2, 2, {0, -1, 1, 0});
    EXPECT_TRUE(quarter.inq_polar_decomposition(&stretch).is_equal_within(quarter, 1e-12));
    EXPECT_TRUE(stretch.is_equal_within(VArray::eye_array(2), 1e-12));
    EXPECT_TRUE(VArray::solve_orthogonal_mapping(VArray::eye_array(2), quarter).is_equal_within(quarter, 1e-12));
    const VArray b = random_matrix(4, 4, generator);
    const VArray r = b.inq_polar_decomposition(&stretch);
    // The order matters: the stretch is applied first, so the orthogonal factor stands on the
    // left.
    EXPECT_TRUE((r * stretch).is_equal_within(b, 1e-9));
    EXPECT_TRUE((r * transposed(r)).is_equal_within(VArray::eye_array(4), 1e-9));

    VArray triangular;
    const VArray q = b.inq_qr_decomposition(&triangular);
    EXPECT_TRUE((q * transposed(q)).is_equal_within(VArray::eye_array(4), 1e-9));
    // Entries below the diagonal must be exactly zero, not merely small.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < i; ++j)
            EXPECT_EQ(triangular(i, j), 0.0);
    // Q R reproduces the matrix up to the column permutation: the column norms agree.
    const VArray qr = q * triangular;
    // An orthogonal Q keeps column lengths, and a permutation only reorders them. Sorting the
    // squared norms of both matrices therefore lets them be compared without knowing the
    // permutation.
    std::vector<double> ours, theirs;
    for (int c = 0; c < 4; ++c) {
        double n1 = 0, n2 = 0;
        for (int r2 = 0; r2 < 4; ++r2) {
            n1 += qr(r2, c) * qr(r2, c);
            n2 += b(r2, c) * b(r2, c);
        }
        ours.push_back(n1);
        theirs.push_back(n2);
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(ours[static_cast<std::size_t>(c)], theirs[static_cast<std::size_t>(c)], 1e-9);
}

TEST(VArrayLinearAlgebra, MatrixFunctionsAndSeries)
{
    const double e = std::exp(1.0);
    // On a diagonal matrix the logarithm acts entry by entry: e, e * e and 1 give 1, 2 and 0. The
    // logarithm of the identity is the zero matrix, supplied by a new VArray(2, 2).
    struct
    {
        VArray a;
        VArray log;
    } logs[] = {{VArray::eye_array(2), VArray(2, 2)},
                {matrix(2, 2, {e, 0, 0, e}), VArray::eye_array(2)},
                {matrix(3, 3, {e, 0, 0, 0, e * e, 0, 0, 0, 1}), matrix(3, 3, {1, 0, 0, 0, 2, 0, 0, 0, 0})}};
    for (const auto& c : logs)
        EXPECT_TRUE(c.a.inq_matrix_log().is_equal_within(c.log, 1e-12));

    // Closed forms: the exponential of a rotation generator is the rotation
    // (and its logarithm the generator), a nilpotent matrix's series stops
    // after its square, and a symmetric matrix R diag(d) R^T maps through its
    // eigenvalues.
    const double t = 0.7;
    const VArray generator_matrix = matrix(2, 2, {0, -t, t, 0});
    const VArray rotation = matrix(2, 2, {std::cos(t), -std::sin(t), std::sin(t), std::cos(t)});
    EXPECT_TRUE(generator_matrix.inq_matrix_exp().is_equal_within(rotation, 1e-12));
    EXPECT_TRUE(rotation.inq_matrix_log().is_equal_within(generator_matrix, 1e-12));
    // Ones above the diagonal give a square with a single 1 in the top right corner and a zero
    // cube. The series ends at X^2 / 2, which is the 0.5 expected there.
    EXPECT_TRUE(matrix(3, 3, {0, 1, 0, 0, 0, 1, 0, 0, 0})
                    .inq_matrix_exp()
                    .is_equal_within(matrix(3, 3, {1, 1, 0.5, 0, 1, 1, 0, 0, 1}), 1e-14));
    // With N the part above the diagonal, N * N = 0, so log(I + N) is N itself and the 3 comes
    // back unchanged.
    EXPECT_TRUE(matrix(2, 2, {1, 3, 0, 1}).inq_matrix_log().is_equal_within(matrix(2, 2, {0, 3, 0, 0}), 1e-14));
    // Builds the symmetric matrix with eigenvalues d0 and d1 on axes turned by t. Applying a
    // function to d0 and d1 before the call gives that function of the matrix, which serves as the
    // expected value.
    const auto through_eigenvalues = [t](double d0, double d1) {
        const double c = std::cos(t), s = std::sin(t);
        return matrix(2, 2, {c * c * d0 + s * s * d1, c * s * (d0 - d1), c * s * (d0 - d1), s * s * d0 + c * c * d1});
    };
    EXPECT_TRUE(through_eigenvalues(-0.5, 1.25)
                    .inq_matrix_exp()
                    .is_equal_within(through_eigenvalues(std::exp(-0.5), std::exp(1.25)), 1e-12));
    EXPECT_TRUE(through_eigenvalues(3.0, 0.2)
                    .inq_matrix_log()
                    .is_equal_within(through_eigenvalues(std::log(3.0), std::log(0.2)), 1e-12));

    // log(exp(A)) = A for a small A.
    std::mt19937 generator(17);
    // The round trip holds only while the eigenvalues' imaginary parts stay below pi in size.
    // Entries of at most 0.5 in four columns bound the eigenvalues by 4 * 0.5 = 2, which is inside
    // that limit.
    const VArray a = random_matrix(4, 4, generator) * 0.5;
    VArray round_trip(a);
    round_trip.matrix_exp();
    round_trip.matrix_log();
    EXPECT_TRUE(round_trip.is_equal_within(a, 1e-9));

    // Near the identity a 2 x 2 logarithm is the series up to X^6 / 6: within
    // about |X|^7 of the logarithm of its eigenvalues.
    const VArray near = through_eigenvalues(1.1, 0.95);
    // The eigenvalues lie at most 0.1 from 1, and 0.1^7 is 1e-7, so the tolerance of 1e-6 covers
    // the cut-off series. A tolerance such as 1e-12 would be too strict here.
    EXPECT_TRUE(near.inq_matrix_log().is_equal_within(through_eigenvalues(std::log(1.1), std::log(0.95)), 1e-6));
    // An argument of 0 still keeps the first-order term, A minus the identity.
    EXPECT_TRUE(near.inq_matrix_log_series(0).is_equal_within(near - VArray::eye_array(2), 0));

    // For 0.5 the sum is 1 + 0.5 + 0.5^2 / 2 = 1.625, so the argument 2 is the highest power
    // included.
    EXPECT_TRUE((VArray::eye_array(2) * 0.5)
                    .inq_harmonic_power_series(2)
                    .is_equal_within(VArray::eye_array(2) * 1.625, 1e-15));
    ReportCapture capture;
    EXPECT_TRUE(matrix(2, 3, {1, 2, 3, 4, 5, 6}).inq_matrix_exp().is_empty());
}

// The allocation-free two by two forms give the general forms' results bit for bit: near the
// identity (the logarithm's series, both sides of its 0.4 boundary), at the scales of a warp's
// local transforms, with large entries (the exponential's squarings), rotations, reflections
// and singular matrices.
TEST(VArrayLinearAlgebra, TwoByTwoMatrixFunctionsAreTheGeneralOnesBitForBit)
{
    std::mt19937 generator(29);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // Hand-picked edge cases: the identity, zero, a shear, eigenvalues of -1 with no real
    // logarithm, a quarter turn, a singular matrix, and entries so small that their product
    // underflows to zero.
    std::vector<std::array<double, 4>> cases = {
        {1, 0, 0, 1}, {0, 0, 0, 0}, {1, 3, 0, 1}, {-1, 0, 0, -1}, {0, -1, 1, 0}, {2, 0, 0, 0}, {1e-300, 0, 0, 1e-300}};
    for (const double scale : {1e-6, 0.01, 0.1, 0.2, 0.3, 0.5, 1.0, 3.0, 40.0})
        for (int k = 0; k < 4000; ++k) {
            const std::array<double, 4> d = {unit(generator), unit(generator), unit(generator), unit(generator)};
            // A draw is used twice, once around zero and once around the identity. Nine scales of
            // 4000 draws give 72000 matrices, plus the seven fixed ones.
            cases.push_back({d[0] * scale, d[1] * scale, d[2] * scale, d[3] * scale});
            cases.push_back({1 + d[0] * scale, d[1] * scale, d[2] * scale, 1 + d[3] * scale});
        }
    // Mismatches are counted and checked once after the loop, so a broken form gives one line with
    // a total rather than thousands of failures.
    int differing_exp = 0, differing_log = 0;
    for (const std::array<double, 4>& c : cases) {
        const VArray a = matrix(2, 2, {c[0], c[1], c[2], c[3]});
        const VArray exp = a.inq_matrix_exp();
        const VArray log = a.inq_matrix_log();
        // The two by two forms overwrite their four row-major doubles, so they need separate
        // copies of the input.
        std::array<double, 4> e = c, l = c;
        matrix_exp_2x2(e.data());
        matrix_log_2x2(l.data());
        // Comparing bytes is stricter than ==, since it separates 0.0 from -0.0, and it still lets
        // NaN results with the same bits match.
        differing_exp += std::memcmp(e.data(), exp.inq_data_ptr(), sizeof e) != 0;
        differing_log += std::memcmp(l.data(), log.inq_data_ptr(), sizeof l) != 0;
    }
    EXPECT_EQ(differing_exp, 0) << "of " << cases.size();
    EXPECT_EQ(differing_log, 0) << "of " << cases.size();
}

// A matrix holding NaN or an infinity is refused before Eigen's matrix
// functions see it (their Schur decomposition reads past its buffers on
// NaN): the general forms report and give the empty array, the two by two
// forms answer false and leave the matrix as it is.
TEST(VArrayLinearAlgebra, MatrixFunctionsRefuseValuesThatAreNotFinite)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (const std::array<double, 4>& c : std::vector<std::array<double, 4>>{
             {nan, 0, 0, 1}, {1, nan, 0, 1}, {2, 0, inf, 1}, {-inf, 0, 0, 3}, {nan, nan, nan, nan}}) {
        // Constructed inside the loop so that the count starts afresh: the expected three reports
        // come from the logarithm, the exponential and the in-place logarithm of a single matrix.
        ReportCapture capture;
        const VArray a = matrix(2, 2, {c[0], c[1], c[2], c[3]});
        EXPECT_TRUE(a.inq_matrix_log().is_empty());
        EXPECT_TRUE(a.inq_matrix_exp().is_empty());
        VArray in_place = a;
        in_place.matrix_log();
        EXPECT_TRUE(in_place.is_empty());
        EXPECT_EQ(capture.count(), 3);
        EXPECT_TRUE(capture.last().contains("not finite"));
        std::array<double, 4> e = c, l = c;
        EXPECT_FALSE(matrix_exp_2x2(e.data()));
        EXPECT_FALSE(matrix_log_2x2(l.data()));
        // Bytes are compared because NaN never equals itself, so == would fail even on an
        // untouched matrix.
        EXPECT_EQ(std::memcmp(e.data(), c.data(), sizeof e), 0);
        EXPECT_EQ(std::memcmp(l.data(), c.data(), sizeof l), 0);
    }
    // A finite matrix must be accepted, which rules out a check that answers false to everything.
    std::array<double, 4> identity = {1, 0, 0, 1};
    EXPECT_TRUE(matrix_log_2x2(identity.data()));
    EXPECT_TRUE(matrix(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}).inq_matrix_log().is_equal_within(VArray(3, 3), 1e-12));
}

TEST(VArrayLinearAlgebra, ProductsAndSecondMoments)
{
    // Samples are columns, here (1, 3) and (2, 4). The entries are (1 + 4) / 2 = 2.5, (3 + 8) / 2
    // = 5.5 and (9 + 16) / 2 = 12.5; taking rows as samples would give 2.5 and 12.5 in other roles
    // and 5 in the first place.
    EXPECT_TRUE(matrix(2, 2, {1, 2, 3, 4}).inq_mean_outer_product().is_equal_within(matrix(2, 2, {2.5, 5.5, 5.5, 12.5}), 1e-15));
    EXPECT_TRUE(VArray().inq_mean_outer_product().is_empty());
    const VArray x = matrix(2, 2, {1, 2, 3, 4});
    // One value per column pair: with the identity in the middle, 1*1 + 3*3 = 10 and 2*2 + 4*4 =
    // 20.
    EXPECT_TRUE(VArray::quadratic_product_array(x, VArray::eye_array(2), x).is_equal_within(matrix(1, 2, {10, 20}), 0));
    ReportCapture capture;
    EXPECT_TRUE(VArray::quadratic_product_array(x, VArray::eye_array(3), x).is_empty());
    EXPECT_EQ(capture.last(), "VArray::quadratic product array -- the dimensions of the arguments are incompatible\n");

    std::mt19937 generator(18);
    const VArray a = random_matrix(3, 2, generator);
    const VArray other = random_matrix(3, 4, generator);
    // The argument is the transposed factor and stands on the left, so a 3 x 2 matrix with a 3 x 4
    // argument gives a 4 x 2 product. The row counts must agree.
    const VArray product = a.inq_transposed_product(other);
    EXPECT_LT(max_difference(product, to_eigen(other).transpose() * to_eigen(a)), 1e-12);
    // The expected product uses other_float converted back, not other, so that precision lost in
    // the conversion appears on both sides and 1e-12 remains fair.
    VArrayF other_float(other);
    EXPECT_LT(max_difference(a.inq_transposed_product(other_float), to_eigen(VArray(other_float)).transpose() * to_eigen(a)),
              1e-12);
    EXPECT_TRUE(a.inq_transposed_product(random_matrix(4, 4, generator)).is_empty());

    // Less their means 2 and 3, both rows become -1, 0, 1, whose products sum to 2. The expected 1
    // shows division by the sample count less one, 3 - 1 = 2.
    const VArray corr = matrix(2, 3, {1, 2, 3, 2, 3, 4}).inq_correlation(column({2, 3}), column({1, 1}));
    EXPECT_TRUE(corr.is_equal_within(matrix(2, 2, {1, 1, 1, 1}), 1e-15));
    EXPECT_TRUE(matrix(3, 3, {1, 2, 3, 2, 3, 4, 1, 1, 1}).inq_correlation(column({2, 3}), column({1, 1, 1})).is_empty());

    // The nesting is kept, including the empty inner vector, so indices still line up with the
    // source. The array built with a third extent of 2 comes back with its three columns but a
    // single layer.
    const std::vector<std::vector<VArray>> nested = {{VArray(2, 3, 2)}, {}, {VArray(1, 4), VArray(5, 1)}};
    const auto zeros = zeros_like(nested);
    ASSERT_EQ(zeros.size(), 3u);
    EXPECT_EQ(zeros[0][0].inq_no_layers(), 1);
    EXPECT_EQ(zeros[0][0].inq_no_cols(), 3);
    EXPECT_TRUE(zeros[1].empty());
    EXPECT_EQ(zeros[2][1].inq_no_rows(), 5);
}
