// Inverses, pseudo-inverses, LU, Cholesky, symmetric eigen and singular value
// decompositions of dense matrices, checked on worked examples and against Eigen.

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "GeometryTestSupport.h"
#include "MatrixTestSupport.h"
#include "Utility/Core/ZException.h"
#include "Utility/Core/ZStatusPanel.h"
#include "Utility/Maths/ZCholeskyDecomposition.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZLUDecomposition.h"
#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZSvdDecompose.h"
#include "Utility/Maths/ZSymmetricEigen.h"
#include "Utility/Maths/ZVector.h"

using geometry_test::ReportLog;
using namespace matrix_test;

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// A random symmetric positive-definite matrix B B^T + n I.
ZMatrix random_spd(int n, std::mt19937& generator)
{
    const ZMatrix b = random_matrix(n, n, generator);
    // B B^T alone is only sure to be semidefinite. Adding n to the diagonal raises every
    // eigenvalue by n, which keeps the pivots well away from zero.
    ZMatrix a = b.times_own_transpose();
    for (int i = 0; i < n; ++i)
        a(i, i) += n;
    return a;
}

// A random matrix of the given shape and rank (a product through the rank).
ZMatrix random_of_rank(int rows, int columns, int rank, std::mt19937& generator)
{
    // The product can't have a higher rank than its inner dimension. Rounding leaves tiny
    // remainders where exact arithmetic would give zeros, and that is what the singularity checks
    // have to cope with.
    return random_matrix(rows, rank, generator) * random_matrix(rank, columns, generator);
}

ZMatrix random_symmetric(int n, std::mt19937& generator)
{
    const ZMatrix b = random_matrix(n, n, generator);
    // Adding the transpose gives exact symmetry, because b(i, j) + b(j, i) rounds to the same
    // number in either order.
    return (b + b.inq_transpose()) * 0.5;
}

// A panel that asks to cancel from its n-th question on and records the progress it is told.
class CancellingPanel : public ZStatusPanel
{
public:
    explicit CancellingPanel(int cancel_at) : cancel_at(cancel_at) {}
    // The count includes the question being answered. With cancel_at 2 the answers are no, then
    // yes, and yes to whatever is asked later.
    bool cancel_requested() override { return ++questions >= cancel_at; }
    void set_progress(double fraction) override { progress.push_back(fraction); }

    int cancel_at;
    int questions = 0;
    std::vector<double> progress;
};

} // namespace

// ---- worked examples -------------------------------------------------------------

TEST(MatrixDecompositions, LUWorkedExamples)
{
    // The matrices are listed row by row, and the inverse is left empty where the matrix is
    // singular.
    const struct
    {
        std::vector<double> a;
        double determinant;
        int parity;                                // 0: not checked
        bool singular;
        std::vector<double> inverse;
    } cases[] = {
        {{2, 1, 1, 1}, 1, -1, false, {1, -1, -1, 2}},     // equal weights: the last row pivots
        {{0, 1, 1, 0}, -1, -1, false, {0, 1, 1, 0}},
        {{1, 2, 2, 4}, 0, -1, true, {}},
        {{0, 0, 0, 0}, 0, -1, true, {}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 0, true, {}},        // rank 2, pivot a rounding remainder
        {{4, 0, 0, 0, 0.5, 0, 0, 0, -2}, -4, 1, false, {0.25, 0, 0, 0, 2, 0, 0, 0, -0.5}},
    };
    for (const auto& c : cases) {
        // The size comes from the number of elements, 9 giving 3, and rounding protects the
        // conversion from a square root that falls just short.
        const int n = int(std::lround(std::sqrt(double(c.a.size()))));
        const ZMatrix a = from_rows(n, n, c.a);
        const ZLUDecomposition lu(a);
        EXPECT_EQ(lu.is_singular(), c.singular) << n;
        if (c.parity != 0) {
            EXPECT_EQ(lu.inq_parity(), c.parity) << n;
        }
        if (c.singular) {
            // The determinant is only near zero, since a replaced pivot of 1e-20 or a rounding
            // remainder is multiplied into it.
            EXPECT_NEAR(lu.inq_determinant(), 0.0, 1e-14);
        } else {
            // For {2, 1, 1, 1} the second row leads, the pivots are 1 and 1 - 2 * 1 = -1, and the
            // parity of -1 turns their product into 1.
            EXPECT_DOUBLE_EQ(lu.inq_determinant(), c.determinant);
        }
        // The 1x1 matrix holding 42 is a sentinel: a refused inversion that wrote to its output or
        // resized it would show up below.
        ZMatrix inverse = from_rows(1, 1, {42});
        EXPECT_EQ(a.inq_inverse(inverse), !c.singular);
        // A refused solve answers with an empty vector, so callers can recognise it by its count
        // alone.
        EXPECT_EQ(lu.solve(ZVector(n)).count, c.singular ? 0 : n);
        if (c.singular) {
            EXPECT_EQ(values_of(inverse), std::vector<double>{42});   // untouched
            // In-place inversion has to keep the source until success is certain, otherwise a
            // singular matrix would come back half overwritten.
            ZMatrix in_place = a;
            EXPECT_FALSE(in_place.invert());
            EXPECT_EQ(values_of(in_place), c.a);
            EXPECT_FALSE(in_place.pseudo_invert());
        } else {
            EXPECT_EQ(values_of(inverse), c.inverse);
        }
    }
    // [[0, 1], [1, 0]] exchanges its rows at the first step.
    const ZLUDecomposition swapped(from_rows(2, 2, {0, 1, 1, 0}));
    // Entry 0 of the permutation names the source row that ended up first, here row 1.
    EXPECT_EQ(swapped.inq_permutation()[0], 1);
    // The exact zero pivot of [[1, 2], [2, 4]] is replaced so the factors stay finite.
    const ZLUDecomposition singular(from_rows(2, 2, {1, 2, 2, 4}));
    EXPECT_EQ(singular.inq_lu()(1, 1), 1e-20);
}

TEST(MatrixDecompositions, NonSquareIsNeverInverted)
{
    ReportLog log;
    // All calls below share one log. It ends with a single report, so inq_inverse and invert must
    // turn the matrix down without reporting anything.
    const ZMatrix wide = from_rows(2, 3, {1, 2, 3, 4, 5, 6});
    ZMatrix result = from_rows(1, 1, {42});
    EXPECT_FALSE(wide.inq_inverse(result));
    ZMatrix in_place = wide;
    EXPECT_FALSE(in_place.invert());
    EXPECT_EQ(values_of(in_place), values_of(wide));
    const ZLUDecomposition lu(wide);
    EXPECT_TRUE(lu.is_singular());
    EXPECT_FALSE(lu.inq_inverse(result));
    EXPECT_EQ(lu.solve(from_values({1, 2})).count, 0);
    EXPECT_EQ(lu.inq_determinant(), 0.0);
    EXPECT_EQ(values_of(result), std::vector<double>{42});
    EXPECT_EQ(log.reports.size(), 1u);             // the decomposition of a non-square matrix

    // A square decomposition refuses a right-hand side of the wrong length.
    const ZLUDecomposition square(from_rows(2, 2, {2, 1, 1, 1}));
    EXPECT_EQ(square.solve(from_values({1, 2, 3})).count, 0);
    // The system is 2x + y = 3 and x + y = 2, solved by x = y = 1.
    const ZVector x = square.solve(from_values({3, 2}));
    EXPECT_EQ(values_of(x), (std::vector<double>{1, 1}));
}

TEST(MatrixDecompositions, CholeskyWorkedExamples)
{
    ZCholeskyDecomposition cholesky;
    EXPECT_FALSE(cholesky.is_decomposed());
    ZMatrix result = from_rows(1, 1, {42});
    EXPECT_FALSE(cholesky.inq_inverse(result));    // nothing factorised yet

    ASSERT_TRUE(cholesky.decompose(from_rows(2, 2, {4, 2, 2, 3})));
    // The factor is lower triangular: sqrt(4) = 2, then 2 / 2 = 1, then sqrt(3 - 1 * 1) = sqrt(2),
    // with an exact zero above the diagonal.
    EXPECT_EQ(values_of(cholesky.inq_factor()), (std::vector<double>{2, 0, 1, std::sqrt(2.0)}));
    ASSERT_TRUE(cholesky.inq_inverse(result));
    // The determinant is 4 * 3 - 2 * 2 = 8, so the inverse is [[3, -2], [-2, 4]] / 8.
    EXPECT_DOUBLE_EQ(result(0, 0), 0.375);
    EXPECT_DOUBLE_EQ(result(0, 1), -0.25);
    EXPECT_DOUBLE_EQ(result(1, 1), 0.5);
    EXPECT_EQ(result(0, 1), result(1, 0));
    ZVector x(2);
    ASSERT_TRUE(cholesky.solve(from_values({8, 7}), x));    // [[4, 2], [2, 3]] (1.25, 1.5) = (8, 7)
    EXPECT_DOUBLE_EQ(x[0], 1.25);
    EXPECT_DOUBLE_EQ(x[1], 1.5);
    // The output vector isn't resized to fit. Both it and the right-hand side must already have
    // the size of the matrix, or solve refuses.
    ZVector wrong(3);
    EXPECT_FALSE(cholesky.solve(from_values({8, 7}), wrong));
    EXPECT_FALSE(cholesky.solve(from_values({8, 7, 1}), x));

    // The pivots show why the first two are refused: {1, 2, 2, 1} leaves 1 - 4 = -3 and {1, 1, 1,
    // 1} leaves 1 - 1 = 0. A NaN fails every ordered comparison, so a test written as "pivot <= 0"
    // would let it through.
    const struct
    {
        int rows, columns;
        std::vector<double> a;
    } refused[] = {
        {2, 2, {1, 2, 2, 1}},                      // indefinite
        {2, 2, {1, 1, 1, 1}},                      // semidefinite: pivot exactly 0
        {2, 3, {1, 0, 0, 0, 1, 0}},                // not square
        {2, 2, {nan_value, 0, 0, 1}},
        {2, 2, {0, 0, 0, 0}},
    };
    for (const auto& c : refused) {
        // A good factorisation comes first in each round, so that a refused matrix has an old
        // factor to discard.
        ASSERT_TRUE(cholesky.decompose(from_rows(2, 2, {4, 2, 2, 3})));
        EXPECT_FALSE(cholesky.decompose(from_rows(c.rows, c.columns, c.a)));
        // Only square input is checked for the loss of the old factor. For the 2x3 case the test
        // asks for nothing beyond the refusal.
        if (c.rows == c.columns) {
            EXPECT_EQ(cholesky.inq_factor().inq_rows(), 0);
            EXPECT_FALSE(cholesky.is_decomposed());
            EXPECT_FALSE(cholesky.solve(ZVector(0), x));
            EXPECT_FALSE(cholesky.inq_inverse(result));
        }
    }
}

TEST(MatrixDecompositions, PseudoInverseWorkedExamples)
{
    // The columns are independent, with A^T A = [[2, 1], [1, 5]] and determinant 9, so the normal
    // equations can be solved. For a tall matrix the result is a left inverse, hence p * tall.
    const ZMatrix tall = from_rows(3, 2, {1, 0, 1, 1, 0, 2});
    ZMatrix p;
    ASSERT_TRUE(tall.inq_pseudo_inverse(p));
    EXPECT_EQ(p.inq_rows(), 2);
    EXPECT_EQ(p.inq_columns(), 3);
    EXPECT_LT(relative_difference(p * tall, Eigen::MatrixXd::Identity(2, 2)), 1e-14);

    // For a wide matrix the product is taken the other way round, because the pseudo-inverse is
    // then a right inverse.
    const ZMatrix wide = tall.inq_transpose();
    ASSERT_TRUE(wide.inq_pseudo_inverse(p));
    EXPECT_LT(relative_difference(wide * p, Eigen::MatrixXd::Identity(2, 2)), 1e-14);

    // A square matrix must give the very same values as inq_inverse, not just close ones. Going
    // through the normal equations would generally round differently.
    const ZMatrix square = from_rows(2, 2, {2, 1, 1, 1});
    ZMatrix inverse;
    ASSERT_TRUE(square.inq_pseudo_inverse(p));
    ASSERT_TRUE(square.inq_inverse(inverse));
    EXPECT_EQ(values_of(p), values_of(inverse));

    // Two equal columns: A^T A = [[1, 1], [1, 1]], whose Cholesky pivot is 0.
    const ZMatrix equal_columns = from_rows(3, 2, {1, 1, 0, 0, 0, 0});
    ZMatrix untouched = from_rows(1, 1, {42});
    EXPECT_FALSE(equal_columns.inq_pseudo_inverse(untouched));
    EXPECT_EQ(values_of(untouched), std::vector<double>{42});

    // The in-place form also changes the shape, from 3x2 to 2x3.
    ZMatrix in_place = tall;
    ASSERT_TRUE(in_place.pseudo_invert());
    ASSERT_TRUE(tall.inq_pseudo_inverse(p));
    EXPECT_EQ(values_of(in_place), values_of(p));
}

TEST(MatrixDecompositions, OrthogonalPseudoInverse)
{
    // Columns: (1, 0, 0), (0, 1e-6, 0) (squared length 1e-12, not above 1e-10) and (0, 0, 2).
    const ZMatrix a = from_rows(3, 3, {1, 0, 0, 0, 1e-6, 0, 0, 0, 2});
    ZMatrix result;
    a.inq_orthogonal_pseudo_inverse(result);
    EXPECT_EQ(values_of(result), (std::vector<double>{1, 0, 0, 0, 0, 0, 0, 0, 0.5}));
    // The number limits how many columns are used: 1 leaves just the first column's row, and 0
    // below gives a matrix without rows.
    a.inq_orthogonal_pseudo_inverse(1, result);
    EXPECT_EQ(values_of(result), (std::vector<double>{1, 0, 0}));
    a.inq_orthogonal_pseudo_inverse(result, 0);
    EXPECT_EQ(result.inq_rows(), 0);

    // Orthogonal columns of any lengths: the result is the exact left inverse.
    const ZMatrix orthogonal = from_rows(2, 2, {3, -4, 4, 3});
    orthogonal.inq_orthogonal_pseudo_inverse(result);
    EXPECT_LT(relative_difference(result * orthogonal, Eigen::MatrixXd::Identity(2, 2)), 1e-15);

    // The output is the matrix itself here, so results must not overwrite elements that are still
    // to be read.
    ZMatrix self = a;
    self.inq_orthogonal_pseudo_inverse(self);
    EXPECT_EQ(values_of(self), (std::vector<double>{1, 0, 0, 0, 0, 0, 0, 0, 0.5}));

    ReportLog log;
    a.inq_orthogonal_pseudo_inverse(result, 7);    // more than the matrix has: cut to 3
    EXPECT_EQ(result.inq_rows(), 3);
    EXPECT_EQ(log.reports.size(), 1u);
}

TEST(MatrixDecompositions, EigenWorkedExamples)
{
    ZMatrix vectors;
    ZVector values;
    from_rows(2, 2, {2, 0, 0, 3}).eigen(vectors, values);
    // Eigenvalues come largest first, and column j of the vectors belongs to value j. The value 3
    // sits in row 1 of the source, so column 0 is (0, 1) up to sign.
    EXPECT_EQ(values_of(values), (std::vector<double>{3, 2}));
    EXPECT_EQ(vectors(0, 0), 0.0);
    EXPECT_EQ(std::abs(vectors(1, 0)), 1.0);

    from_rows(2, 2, {2, 1, 1, 2}).eigen(vectors, values);
    EXPECT_NEAR(values[0], 3.0, 1e-15);
    EXPECT_NEAR(values[1], 1.0, 1e-15);
    // The eigenvectors are (1, 1) and (1, -1), each times sqrt(0.5). An eigenvector's sign is
    // arbitrary, so the checks compare magnitudes and the two components with each other.
    const double h = std::sqrt(0.5);
    EXPECT_NEAR(std::abs(vectors(0, 0)), h, 1e-15);
    EXPECT_NEAR(vectors(0, 0), vectors(1, 0), 1e-15);
    EXPECT_NEAR(vectors(0, 1), -vectors(1, 1), 1e-15);

    // A diagonal matrix: its entries, with the unit vectors.
    from_rows(3, 3, {-1, 0, 0, 0, 5, 0, 0, 0, 2}).eigen(vectors, values);
    // Sorting moves 5 from row 1 to the front, then 2 from row 2, then -1 from row 0. The ones in
    // the vector matrix therefore stand at (1, 0), (2, 1) and (0, 2).
    EXPECT_EQ(values_of(values), (std::vector<double>{5, 2, -1}));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(std::abs(vectors(i, j)), (i == 1 && j == 0) || (i == 2 && j == 1) || (i == 0 && j == 2) ? 1.0 : 0.0);

    // Empty: both outputs untouched.
    ZMatrix kept = from_rows(1, 1, {42});
    ZVector kept_values = from_values({42});
    ZMatrix().eigen(kept, kept_values);
    EXPECT_EQ(values_of(kept), std::vector<double>{42});
    EXPECT_EQ(values_of(kept_values), std::vector<double>{42});

    // Not a number never converges: the iteration limit throws "ZMATH" 3.
    try {
        from_rows(2, 2, {nan_value, 1, 1, 0}).eigen(vectors, values);
        ADD_FAILURE() << "no exception";
    } catch (const ZException& e) {
        EXPECT_STREQ(e.kind, "ZMATH");
        EXPECT_EQ(e.code, 3);
    }
}

TEST(MatrixDecompositions, ArgsortDescending)
{
    // Equal values keep their original order, and -0.0 counts as equal to 0.0. NaNs go last, also
    // in index order: {nan, 2, -1, nan, 7} gives 4, 1, 2 and then 0, 3. A bare "greater than"
    // comparison isn't a valid sort order once NaNs are present.
    const struct
    {
        std::vector<double> values;
        std::vector<int32_t> order;
    } cases[] = {
        {{1, 3}, {1, 0}},
        {{5, 5, 1}, {0, 1, 2}},
        {{}, {}},
        {{nan_value, 2, -1, nan_value, 7}, {4, 1, 2, 0, 3}},
        {{-0.0, 0.0, -1e300, 1e-300}, {3, 0, 1, 2}},
    };
    for (const auto& c : cases) {
        const ZIntVector order = argsort_descending(from_values(c.values));
        EXPECT_EQ(std::vector<int32_t>(order.data(), order.data() + order.count), c.order);
    }
}

TEST(MatrixDecompositions, SymmetricEigenSolvesRepeatedly)
{
    std::mt19937 generator(21);
    const ZMatrix a = random_symmetric(6, generator);
    const ZSymmetricEigen decomposition(a);
    EXPECT_TRUE(decomposition.inq_with_vectors());
    ZMatrix v1, v2;
    ZVector d1, d2, d3;
    // Solving must leave the stored decomposition as it was, so a second call has to give exactly
    // the same bits.
    decomposition.solve(v1, d1);
    decomposition.solve(v2, d2);
    decomposition.solve_values(d3);
    EXPECT_EQ(values_of(v1), values_of(v2));
    EXPECT_EQ(values_of(d1), values_of(d2));
    // The values-only route may round differently, hence the tolerance, but its order must match
    // because entries are compared index by index.
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(d3[i], d1[i], 1e-13);

    ZSymmetricEigen values_only;
    values_only.decompose_values(a);
    ZVector d4;
    values_only.solve_values(d4);
    // Both lists are sorted before they are compared, so this check doesn't depend on the order in
    // which decompose_values delivers its values.
    std::vector<double> sorted1 = values_of(d1), sorted4 = values_of(d4);
    std::sort(sorted1.begin(), sorted1.end());
    std::sort(sorted4.begin(), sorted4.end());
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(sorted4[size_t(i)], sorted1[size_t(i)], 1e-13);

    ReportLog log;
    ZMatrix untouched = from_rows(1, 1, {42});
    // Asking for vectors after decompose_values is reported and leaves the matrix alone. Together
    // with the non-square matrix below, that makes the two reports counted at the end.
    values_only.solve(untouched, d4);              // no eigenvectors kept
    EXPECT_EQ(values_of(untouched), std::vector<double>{42});
    ZMatrix vectors;
    ZVector values;
    from_rows(2, 3, {1, 2, 3, 4, 5, 6}).eigen(vectors, values);
    EXPECT_EQ(values.count, 0);
    EXPECT_EQ(log.reports.size(), 2u);
}

TEST(MatrixDecompositions, OrthonormalColumns)
{
    // The second column (1, 1) loses its part along the first, (1, 0), and the remaining (0, 1)
    // already has unit length.
    EXPECT_EQ(values_of(from_rows(2, 2, {1, 1, 0, 1}).inq_orthonormal_columns()), (std::vector<double>{1, 0, 0, 1}));
    // Here nothing remains of the second column after that subtraction, and scaling a zero vector
    // to unit length is 0 / 0. Dependent columns thus show up as NaN, not as an error.
    const ZMatrix dependent = from_rows(2, 2, {1, 1, 0, 0}).inq_orthonormal_columns();
    EXPECT_EQ(dependent(0, 0), 1.0);
    EXPECT_TRUE(std::isnan(dependent(0, 1)));
    EXPECT_TRUE(std::isnan(dependent(1, 1)));

    std::mt19937 generator(22);
    const ZMatrix a = random_matrix(7, 4, generator);
    const ZMatrix q = a.inq_orthonormal_columns();
    EXPECT_LT(relative_difference(q.own_transpose_times(), Eigen::MatrixXd::Identity(4, 4)), 1e-14);
    // The same span as Eigen's QR: R = Q^T A is upper triangular with a positive diagonal.
    const ZMatrix r = a.left_multiply_transposed(q);
    // Column j of the source is built from the first j + 1 columns of q only, so the entries below
    // the diagonal vanish. The positive diagonal fixes the signs, which orthonormality alone would
    // leave open.
    for (int i = 0; i < 4; ++i) {
        EXPECT_GT(r(i, i), 0.0);
        for (int j = 0; j < i; ++j)
            EXPECT_NEAR(r(i, j), 0.0, 1e-14);
    }
}

// ---- against Eigen over random matrices ----------------------------------------

TEST(MatrixDecompositions, InverseSolveAndDeterminantAgreeWithEigen)
{
    // The fixed seed repeats the same sequence of matrices on every run, so a failure can be
    // reproduced.
    std::mt19937 generator(31);
    for (const int n : {1, 2, 3, 5, 8, 17, 40}) {
        for (int trial = 0; trial < 5; ++trial) {
            const ZMatrix a = random_matrix(n, n, generator);
            const Eigen::MatrixXd ea = to_eigen(a);
            const Eigen::PartialPivLU<Eigen::MatrixXd> reference(ea);
            ZMatrix inverse;
            ASSERT_TRUE(a.inq_inverse(inverse)) << n;
            EXPECT_LT(relative_difference(inverse, reference.inverse()), 1e-9) << n;
            const ZLUDecomposition lu(a);
            // The inverse solves every unit vector at once, with the arithmetic of solving
            // each alone.
            for (int c = 0; c < n; ++c) {
                // Only one element is set, so the test relies on a new ZVector starting out as
                // zeros.
                ZVector unit(n);
                unit[c] = 1.0;
                const ZVector column = lu.solve(unit);
                // The comparison is exact. Any change to the order of operations in either solve
                // or inq_inverse can break it, even if both stay accurate.
                for (int r = 0; r < n; ++r)
                    ASSERT_EQ(inverse(r, c), column[r]) << n << " (" << r << ", " << c << ")";
            }
            // The tolerance scales with the determinant, whose size varies widely between 1x1 and
            // 40x40 matrices.
            EXPECT_NEAR(lu.inq_determinant(), reference.determinant(), 1e-9 * std::abs(reference.determinant()));
            const ZVector b = random_vector(n, generator);
            const ZVector x = lu.solve(b);
            const Eigen::VectorXd expected = reference.solve(to_eigen(b));
            ASSERT_EQ(x.count, n);
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(x[i], expected(i), 1e-9 * (1 + expected.cwiseAbs().maxCoeff()));
        }
    }
}

// Matrices that are singular up to rounding (products through a smaller rank, and rows
// scaled far apart) are refused by the inverse, the solvers and the pseudo-inverse.
TEST(MatrixDecompositions, SingularInputIsReported)
{
    std::mt19937 generator(32);
    for (const int n : {2, 3, 4, 6, 10, 25, 50}) {
        for (int trial = 0; trial < 8; ++trial) {
            // The rank is n - 1, n - 2 or n - 3 in turn, but at least 1: for n = 10 it is 9, 8, 7,
            // and for n = 2 it stays at 1.
            const int rank = std::max(1, n - 1 - trial % 3);
            ZMatrix a = random_of_rank(n, n, rank, generator);
            // Scaling a row doesn't change the rank, but it makes the largest element useless as a
            // yardstick for the remainders in the other rows.
            if (trial % 2 == 1)
                for (int j = 0; j < n; ++j)
                    a(0, j) *= 1e8;                // a row far larger than the others
            ZMatrix result = from_rows(1, 1, {42});
            EXPECT_FALSE(a.inq_inverse(result)) << n << " rank " << rank;
            EXPECT_FALSE(a.inq_pseudo_inverse(result)) << n;
            EXPECT_EQ(values_of(result), std::vector<double>{42});
            EXPECT_EQ(ZLUDecomposition(a).solve(random_vector(n, generator)).count, 0);

            // B has fewer columns than rows, so B B^T is semidefinite but not definite, and some
            // pivot is zero apart from rounding.
            const ZMatrix b = random_matrix(n, rank, generator);
            ZCholeskyDecomposition cholesky;
            EXPECT_FALSE(cholesky.decompose(b.times_own_transpose())) << n << " rank " << rank;

            // Rank-deficient tall and wide matrices have no pseudo-inverse through the
            // normal equations.
            const ZMatrix tall = random_of_rank(n + 7, n, rank, generator);
            EXPECT_FALSE(tall.inq_pseudo_inverse(result)) << n + 7 << "x" << n << " rank " << rank;
            EXPECT_FALSE(tall.inq_transpose().inq_pseudo_inverse(result));
            EXPECT_EQ(values_of(result), std::vector<double>{42});
        }
    }
}

TEST(MatrixDecompositions, CholeskyAgreesWithEigen)
{
    std::mt19937 generator(33);
    for (const int n : {1, 2, 4, 9, 30}) {
        const ZMatrix a = random_spd(n, generator);
        // A positive-definite matrix has just one lower factor with a positive diagonal, so the
        // two factors can be compared element by element.
        const Eigen::LLT<Eigen::MatrixXd> reference(to_eigen(a));
        ZCholeskyDecomposition cholesky;
        ASSERT_TRUE(cholesky.decompose(a));
        EXPECT_LT(relative_difference(cholesky.inq_factor(), Eigen::MatrixXd(reference.matrixL())), 1e-12);
        ZMatrix inverse;
        ASSERT_TRUE(cholesky.inq_inverse(inverse));
        EXPECT_LT(relative_difference(inverse, reference.solve(Eigen::MatrixXd::Identity(n, n))), 1e-9);
        // Symmetry is required to the last bit, which computing the two triangles separately
        // wouldn't guarantee.
        EXPECT_EQ(values_of(inverse), values_of(inverse.inq_transpose()));
        const ZVector b = random_vector(n, generator);
        // The solution vector gets its size up front because solve refuses one of the wrong
        // length.
        ZVector x(n);
        ASSERT_TRUE(cholesky.solve(b, x));
        const Eigen::VectorXd expected = reference.solve(to_eigen(b));
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(x[i], expected(i), 1e-9);
    }
}

TEST(MatrixDecompositions, PseudoInverseAgreesWithEigen)
{
    std::mt19937 generator(34);
    const struct
    {
        int rows, columns;
    } shapes[] = {{3, 2}, {10, 4}, {40, 7}, {2, 5}, {6, 30}, {1, 3}, {3, 1}};
    for (const auto& s : shapes) {
        const ZMatrix a = random_matrix(s.rows, s.columns, generator);
        // This reference doesn't use the normal equations and works for tall and wide matrices
        // alike, so it is an independent check on both routes.
        const Eigen::MatrixXd reference = to_eigen(a).completeOrthogonalDecomposition().pseudoInverse();
        ZMatrix p;
        ASSERT_TRUE(a.inq_pseudo_inverse(p)) << s.rows << "x" << s.columns;
        EXPECT_LT(relative_difference(p, reference), 1e-9) << s.rows << "x" << s.columns;
        // The least-squares solution of A x = b agrees too.
        const ZVector b = random_vector(s.rows, generator);
        // For the wide shapes many vectors solve the system exactly, and the pseudo-inverse picks
        // the shortest of them.
        const ZVector x = p.multiply(b);
        const Eigen::VectorXd expected = reference * to_eigen(b);
        for (int i = 0; i < s.columns; ++i)
            EXPECT_NEAR(x[i], expected(i), 1e-9);
    }
}

TEST(MatrixDecompositions, EigenAgreesWithEigen)
{
    std::mt19937 generator(35);
    for (const int n : {1, 2, 3, 7, 20, 45}) {
        // The extreme scales would expose a convergence test with a fixed threshold: at 1e-40
        // every element would look negligible, and at 1e40 no remainder would look small.
        for (const double scale : {1.0, 1e-40, 1e40}) {
            const ZMatrix a = random_symmetric(n, generator) * scale;
            const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> reference(to_eigen(a));
            ZMatrix vectors;
            ZVector values;
            ASSERT_NO_THROW(a.eigen(vectors, values)) << n << " scale " << scale;
            ASSERT_EQ(values.count, n);
            // Eigen's values rise; ours fall.
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(values[i] / scale, reference.eigenvalues()(n - 1 - i) / scale, 1e-9) << n << " " << scale;
            // Unit eigenvectors, equal to Eigen's up to sign (the random values are distinct).
            const Eigen::MatrixXd v = to_eigen(vectors);
            EXPECT_LT((v.transpose() * v - Eigen::MatrixXd::Identity(n, n)).cwiseAbs().maxCoeff(), 1e-12);
            for (int i = 0; i < n; ++i) {
                const Eigen::VectorXd theirs = reference.eigenvectors().col(n - 1 - i);
                // A negative dot product means that the two solvers chose opposite signs, so the
                // reference is flipped before the comparison.
                const double sign = theirs.dot(v.col(i)) < 0 ? -1.0 : 1.0;
                EXPECT_LT((v.col(i) - sign * theirs).cwiseAbs().maxCoeff(), 1e-9) << n << " column " << i;
            }
        }
    }
}

TEST(MatrixDecompositions, SvdAgreesWithEigen)
{
    std::mt19937 generator(36);
    // The shapes cover tall, wide and square matrices, single rows and columns, and ranks below
    // the smaller dimension, such as 8x5 of rank 2.
    const struct
    {
        int rows, columns, rank;
    } shapes[] = {{5, 3, 3}, {3, 5, 3}, {6, 6, 6}, {40, 12, 12}, {12, 40, 12}, {8, 5, 2}, {1, 1, 1}, {7, 1, 1},
                  {1, 4, 1}, {30, 30, 29}, {60, 10, 4}};
    for (const auto& s : shapes) {
        const ZMatrix a = random_of_rank(s.rows, s.columns, s.rank, generator);
        ZMatrix u, w, v;
        ASSERT_TRUE(a.svd(u, w, v));
        EXPECT_EQ(u.inq_rows(), s.rows);
        EXPECT_EQ(u.inq_columns(), s.columns);
        EXPECT_EQ(w.inq_rows(), s.columns);
        EXPECT_EQ(v.inq_rows(), s.columns);
        EXPECT_EQ(v.inq_columns(), s.columns);
        // A = U W V^T, V orthogonal, the columns of U with non-zero values orthonormal.
        EXPECT_LT(relative_difference(u * w.right_multiply_transposed(v), to_eigen(a)), 1e-9);
        EXPECT_LT(relative_difference(v.own_transpose_times(), Eigen::MatrixXd::Identity(s.columns, s.columns)), 1e-12);
        // U has as many columns as the matrix even when it is wide. A 3x5 matrix gives five
        // columns of length 3, which can't all be orthonormal, so only columns whose value exceeds
        // 1e-12 are checked.
        const ZMatrix utu = u.own_transpose_times();
        std::vector<double> ours;
        for (int j = 0; j < s.columns; ++j) {
            EXPECT_GE(w(j, j), 0.0);
            ours.push_back(w(j, j));
            for (int k = 0; k < s.columns; ++k)
                if (w(j, j) > 1e-12 && w(k, k) > 1e-12) {
                    EXPECT_NEAR(utu(j, k), j == k ? 1.0 : 0.0, 1e-12);
                }
        }
        // The decomposition's own order isn't relied on. Sorting through reverse iterators puts
        // the largest first, as Eigen does.
        std::sort(ours.rbegin(), ours.rend());
        const Eigen::VectorXd theirs = Eigen::JacobiSVD<Eigen::MatrixXd>(to_eigen(a)).singularValues();
        // Eigen returns only as many values as the smaller dimension. For 3x5 that is three, and
        // our other two must be zero within the tolerance.
        for (int j = 0; j < s.columns; ++j)
            EXPECT_NEAR(ours[size_t(j)], j < theirs.size() ? theirs(j) : 0.0, 1e-9) << s.rows << "x" << s.columns;
    }

    // A larger W keeps its shape and its other elements; a value that is not finite makes
    // every output NaN.
    const ZMatrix a = from_rows(2, 2, {3, 0, 0, -2});
    // W is larger than needed and filled with 7 beforehand, so an element that svd touches outside
    // the leading diagonal would show.
    ZMatrix u, v, w(3, 3);
    w.fill(7.0);
    ASSERT_TRUE(a.svd(u, w, v));
    EXPECT_EQ(w.inq_rows(), 3);
    EXPECT_EQ(w(0, 1), 7.0);
    EXPECT_EQ(w(2, 2), 7.0);
    // Singular values aren't negative, so -2 becomes 2 and its sign moves into a singular vector.
    // Taking the maximum and minimum avoids depending on their order.
    EXPECT_EQ(std::max(w(0, 0), w(1, 1)), 3.0);
    EXPECT_EQ(std::min(w(0, 0), w(1, 1)), 2.0);
    EXPECT_FALSE(from_rows(2, 2, {1, nan_value, 0, 1}).svd(u, w, v));
    EXPECT_TRUE(std::isnan(u(0, 0)) && std::isnan(w(1, 1)) && std::isnan(v(1, 0)));

    // The matrix itself may receive U.
    ZMatrix b = from_rows(3, 2, {1, 2, 3, 4, 5, 7});
    // The copy is needed because b is overwritten by U, and the product must be compared with the
    // matrix as it was.
    const ZMatrix original = b;
    ZMatrix values;
    ASSERT_TRUE(b.svd(b, values, v));
    EXPECT_LT(relative_difference(b * values.right_multiply_transposed(v), to_eigen(original)), 1e-9);
}

TEST(MatrixDecompositions, HypotenuseNeitherOverflowsNorUnderflows)
{
    EXPECT_EQ(hypotenuse(3, 4), 5.0);
    EXPECT_EQ(hypotenuse(-4, 3), 5.0);
    EXPECT_EQ(hypotenuse(0, 0), 0.0);
    // Squaring 1e300 directly would give infinity, and squaring 3e-300 would give zero. The
    // tolerances allow a relative error of roughly 1e-15.
    EXPECT_NEAR(hypotenuse(1e300, 1e300), std::sqrt(2.0) * 1e300, 1e285);
    EXPECT_NEAR(hypotenuse(3e-300, 4e-300), 5e-300, 1e-314);
}

TEST(MatrixDecompositions, CancellationLeavesOutputsUntouched)
{
    std::mt19937 generator(37);
    const ZMatrix tall = random_matrix(9, 4, generator);
    for (const int cancel_at : {1, 2}) {
        CancellingPanel panel(cancel_at);
        ZMatrix result = from_rows(1, 1, {42});
        // A cancelled call still returns true, as a successful one does, so the return value can't
        // tell them apart. Only the untouched output shows that nothing was computed.
        EXPECT_TRUE(tall.inq_pseudo_inverse(result, &panel));
        EXPECT_EQ(values_of(result), std::vector<double>{42});
        // The work must stop at the first yes, without asking again.
        EXPECT_EQ(panel.questions, cancel_at);
    }
    // This panel would cancel only at a third question, so the result's four rows show that the
    // work finishes within two.
    CancellingPanel patient(3);
    ZMatrix result;
    EXPECT_TRUE(tall.inq_pseudo_inverse(result, &patient));
    EXPECT_EQ(result.inq_rows(), 4);

    const ZMatrix symmetric = random_symmetric(5, generator);
    for (const int cancel_at : {1, 2}) {
        CancellingPanel panel(cancel_at);
        ZMatrix vectors = from_rows(1, 1, {42});
        ZVector values = from_values({42});
        symmetric.eigen(vectors, values, &panel);
        EXPECT_EQ(values_of(vectors), std::vector<double>{42});
        EXPECT_EQ(values_of(values), std::vector<double>{42});
        // Progress of 0.5 is told between the two questions: cancelling at the first leaves the
        // list empty, and cancelling at the second leaves one entry.
        EXPECT_EQ(panel.progress, cancel_at == 2 ? std::vector<double>{0.5} : std::vector<double>{});
    }
    CancellingPanel complete(3);
    ZMatrix vectors;
    ZVector values;
    symmetric.eigen(vectors, values, &complete);
    EXPECT_EQ(values.count, 5);
    // A complete run tells the same single 0.5 and doesn't announce 1.0 at the end.
    EXPECT_EQ(complete.progress, std::vector<double>{0.5});
}
