/*
 * Checks a sparse matrix that keeps a list of entries, and its direct and Gauss-Seidel solvers.
 * Setting a value adds an entry without looking for an earlier one, whereas adding merges into the
 * existing entry. Duplicates therefore read back as one value but are summed by the direct solver.
 * The solvers are checked against Eigen and against sweeps worked by hand, and they return an
 * empty array when they refuse a system.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VSparseMatrix.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>

using namespace OrvixVisionLib;

TEST(VSparseMatrix, EntriesAndDuplicates)
{
    VSparseMatrix m(3);
    // Zeros take no storage, and reading an absent entry gives 0.
    m.set(1, 1, 0.0);
    EXPECT_EQ(m.inq_no_entries(), 0);
    EXPECT_EQ(m.inq(1, 1), 0.0);
    m.set(0, 0, 2.0);
    m.set(0, 0, 2.0);
    // Setting the same position twice stores two entries, yet inq and to_array still give 2 and
    // not 4.
    EXPECT_EQ(m.inq_no_entries(), 2);
    EXPECT_EQ(m.inq(0, 0), 2.0);
    EXPECT_EQ(m.to_array()(0, 0), 2.0);
    // A flat index counts along the rows: 7 = 2 * 3 + 1.
    m.set(7u, 5.0); // row 2, column 1
    EXPECT_EQ(m.inq(2, 1), 5.0);
    EXPECT_EQ(m.inq(7u), 5.0);
    m.set(2, 2, std::nan(""));
    EXPECT_EQ(m.inq(2, 2), 0.0);

    VSparseMatrix single(3);
    single.set(0, 0, 2.0);
    // 2 - 2 = 0, so the entry is removed instead of being kept as a stored zero.
    single.add(0, 0, -2.0);
    EXPECT_EQ(single.inq_no_entries(), 0);
    single.add(2, 1, 5.0);
    single.add(1, 1, 0.0);
    EXPECT_EQ(single.inq_no_entries(), 1);
    single.add(2, 1, 1.0);
    EXPECT_EQ(single.inq(2, 1), 6.0);

    ReportCapture capture;
    // The value -1 marks a bad index but could also be a stored value, so the report is what tells
    // them apart.
    EXPECT_EQ(m.inq(-1, 0), -1.0);
    EXPECT_EQ(capture.last(), "VSparseMatrix::inq -- index out of range\n");
    m.set(3, 0, 1.0);
    EXPECT_EQ(capture.last(), "VSparseMatrix::set -- index out of range\n");
    m.add(0, 3, 1.0);
    EXPECT_EQ(capture.last(), "VSparseMatrix::add -- index out of range\n");
    // Two entries at (0, 0) and one at (2, 1): neither the NaN nor the two writes out of range
    // added anything.
    EXPECT_EQ(m.inq_no_entries(), 3);
    // With no columns a flat index cannot be split into row and column, since that divides by the
    // column count.
    VSparseMatrix no_cols(2, 0);
    no_cols.set(3u, 1.0);
    EXPECT_EQ(no_cols.inq(3u), -1.0);
}

TEST(VSparseMatrix, FromDenseAndSorting)
{
    VArray dense(2, 2);
    dense(0, 1) = 1;
    dense(1, 0) = 2;
    VSparseMatrix m(dense);
    EXPECT_EQ(m.inq_no_entries(), 2);
    EXPECT_EQ(m.inq(0, 1), 1.0);
    EXPECT_EQ(m.inq(1, 0), 2.0);
    const VArray back = m.to_array();
    EXPECT_EQ(back(0, 1), 1.0);
    EXPECT_EQ(back(1, 1), 0.0);
    m.sort_col_major(); // (1, 0) comes first by column
    // Entries go in against row order, and sorting must move each value together with its
    // position.
    VSparseMatrix reordered(2);
    reordered.set(1, 0, 2.0);
    reordered.set(0, 1, 1.0);
    reordered.sort_row_major();
    EXPECT_EQ(reordered.to_array()(0, 1), 1.0);
}

TEST(VSparseMatrix, DirectSolveMatchesEigen)
{
    set_random_seed(11);
    const int n = 30;
    VSparseMatrix m(n);
    Eigen::MatrixXd dense = Eigen::MatrixXd::Zero(n, n);
    for (int i = 0; i < n; ++i) {
        // The diagonal stays at 7 or more even if all three random values of a row land on it with
        // -1, while the others sum to at most 3. The system is thus well conditioned, which allows
        // the 1e-12 tolerance.
        m.set(i, i, 10.0 + i);
        dense(i, i) += 10.0 + i;
        for (int k = 0; k < 3; ++k) {
            const int j = random_int(0, n - 1);
            const double v = random_uniform(-1, 1);
            m.set(i, j, v); // duplicates on the diagonal are summed
            dense(i, j) += v;
        }
    }
    VArray b(n, 1);
    Eigen::VectorXd rhs(n);
    for (int i = 0; i < n; ++i)
        rhs(i) = b(i) = random_uniform(-5, 5);
    const VArray x = m.solve_equations(b);
    ASSERT_EQ(x.inq_no_rows(), n);
    const Eigen::VectorXd expected = dense.partialPivLu().solve(rhs);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(x(i), expected(i), 1e-12);

    VSparseMatrix twice(1);
    twice.set(0, 0, 2.0);
    twice.set(0, 0, 2.0);
    EXPECT_DOUBLE_EQ(twice.solve_equations(column({8}))(0), 2.0); // 4 x = 8
}

TEST(VSparseMatrix, DirectSolveFailures)
{
    ReportCapture capture;
    VSparseMatrix m(2);
    m.set(0, 0, 1.0);
    m.set(1, 1, 1.0);
    EXPECT_TRUE(m.solve_equations(column({1, 2, 3})).is_empty());
    EXPECT_EQ(capture.last(), "VSparseMatrix::solve_equations -- the right hand side does not match the number of equations");
    // It has two elements but a single row, and the right hand side must be a column.
    VArray row(1, 2);
    EXPECT_TRUE(m.solve_equations(row).is_empty());
    const int reports = capture.count();
    // The second row is twice the first, so the determinant is 1 * 4 - 2 * 2 = 0. The empty result
    // comes without a report, even though this right hand side has solutions.
    VSparseMatrix singular(2);
    singular.set(0, 0, 1.0);
    singular.set(0, 1, 2.0);
    singular.set(1, 0, 2.0);
    singular.set(1, 1, 4.0);
    EXPECT_TRUE(singular.solve_equations(column({1, 2})).is_empty());
    EXPECT_EQ(capture.count(), reports);
    VSparseMatrix wide(2, 3);
    wide.set(0, 0, 1.0);
    EXPECT_TRUE(wide.solve_equations(column({1, 2})).is_empty());
}

TEST(VSparseMatrix, GaussSeidelWorkedExample)
{
    VSparseMatrix m(2);
    // The entries are stored out of row order, so the solver has to sort them before it can sweep
    // row by row.
    m.set(1, 1, 3.0);
    m.set(0, 1, 1.0);
    m.set(1, 0, 1.0);
    m.set(0, 0, 4.0);
    // An empty start means zeros. The sweep gives 9 / 4 = 2.25, then (7 - 2.25) / 3 = 1.583333,
    // already using the new first value. The change is the sum of squared differences, and a sweep
    // below the limit of 1.0 ends the loop well before full convergence.
    const VArray x = m.solve_equations_GaussSeidel(column({9, 7}), VArray(), 1.0);
    // First sweep 2.25, 1.583333 (change 7.569); second 1.854166, 1.715277 (change 0.174) stops.
    EXPECT_NEAR(x(0), 1.8541666666666667, 1e-15);
    EXPECT_NEAR(x(1), 1.7152777777777777, 1e-15);
    // The entries are left in row-major order.
    VSparseMatrix expected(2);
    expected.set(0, 0, 4.0);
    expected.set(0, 1, 1.0);
    expected.set(1, 0, 1.0);
    expected.set(1, 1, 3.0);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(m.inq(i), expected.inq(i));

    // This start is the exact solution, 4 * 20/11 + 19/11 = 9, so a sweep leaves it in place.
    const VArray started = m.solve_equations_GaussSeidel(column({9, 7}), column({20.0 / 11, 19.0 / 11}), 1.0);
    EXPECT_NEAR(started(0), 20.0 / 11, 1e-12);

    ReportCapture capture;
    VSparseMatrix wide(2, 3);
    EXPECT_TRUE(wide.solve_equations_GaussSeidel(column({1, 2}), VArray(), 1.0).is_empty());
    EXPECT_EQ(capture.last(), "VSparseMatrix::solve_equations_GaussSeidel -- matrix should be square");
    EXPECT_TRUE(m.solve_equations_GaussSeidel(column({1}), VArray(), 1.0).is_empty());
    EXPECT_EQ(capture.last(),
              "VSparseMatrix::solve_equations_GaussSeidel -- the right hand side does not match the number of equations");
    // A missing diagonal entry divides by zero; the NaN change ends the sweeps.
    VSparseMatrix no_diagonal(2);
    no_diagonal.set(0, 1, 1.0);
    no_diagonal.set(1, 0, 1.0);
    // From zeros the first sweep gives 1 / 0, infinity, then minus infinity. The second repeats
    // them, and infinity minus infinity is the NaN that stops the loop.
    const VArray bad = no_diagonal.solve_equations_GaussSeidel(column({1, 1}), VArray(), 1.0);
    EXPECT_FALSE(std::isfinite(bad(0)));
}
