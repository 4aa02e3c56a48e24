/*
 * Holds a sparse matrix as three parallel vectors, where index k of each describes one entry, and
 * solves linear systems with it. Entries come in through set and add, which drop zeros and NaNs,
 * and every lookup is a linear scan. The direct solve copies the entries into an Eigen matrix and
 * leaves the list alone. The Gauss-Seidel solve works on the list itself and has to sort it by row
 * first.
 */
#include "Vision/OrvixVisionLib/LinearAlgebra/VSparseMatrix.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VBandedLU.h"

#include <Eigen/Sparse>
#include <Eigen/SparseLU>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace OrvixVisionLib {

namespace {

// Negative zero counts as 0 here and is dropped, while infinities pass and are stored.
bool storable(double value)
{
    return value != 0.0 && !std::isnan(value);
}

} // namespace

VSparseMatrix::VSparseMatrix(int n) : no_rows(n), no_cols(n) {}

VSparseMatrix::VSparseMatrix(int rows, int cols) : no_rows(rows), no_cols(cols) {}

VSparseMatrix::VSparseMatrix(const VArray& dense) : no_rows(dense.inq_no_rows()), no_cols(dense.inq_no_cols())
{
    if (dense.is_empty())
        return;
    for (int r = 0; r < no_rows; ++r)
        for (int c = 0; c < no_cols; ++c)
            set(r, c, dense(r, c));
}

bool VSparseMatrix::in_range(int row, int col) const
{
    return row >= 0 && row < no_rows && col >= 0 && col < no_cols;
}

void VSparseMatrix::set(int row, int col, double value)
{
    if (!in_range(row, col)) {
        report_diagnostic("VSparseMatrix::set -- index out of range\n");
        return;
    }
    if (!storable(value))
        return;
    row_indices.push_back(row);
    col_indices.push_back(col);
    values.push_back(value);
}

void VSparseMatrix::set(unsigned int index, double value)
{
    // Guards the division and remainder below against zero columns. With 3 columns, index 7
    // becomes row 2, column 1; a row past the end is left for the two-index set to report.
    if (no_cols <= 0) {
        report_diagnostic("VSparseMatrix::set -- index out of range\n");
        return;
    }
    const auto cols = static_cast<unsigned int>(no_cols);
    set(static_cast<int>(index / cols), static_cast<int>(index % cols), value);
}

void VSparseMatrix::add(int row, int col, double value)
{
    if (!in_range(row, col)) {
        report_diagnostic("VSparseMatrix::add -- index out of range\n");
        return;
    }
    // The scan makes each add linear in the number of entries, so building a large matrix through
    // add takes quadratic time; set appends without looking.
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (row_indices[k] == row && col_indices[k] == col) {
            const double sum = value + values[k];
            if (storable(sum)) {
                values[k] = sum;
            } else {
                // The same position must go from each of the three vectors, or later entries would
                // pair a value with the wrong row and column. If the position held a duplicate,
                // that one now becomes the first and is what inq returns.
                row_indices.erase(row_indices.begin() + static_cast<std::ptrdiff_t>(k));
                col_indices.erase(col_indices.begin() + static_cast<std::ptrdiff_t>(k));
                values.erase(values.begin() + static_cast<std::ptrdiff_t>(k));
            }
            return;
        }
    }
    set(row, col, value);
}

double VSparseMatrix::inq(int row, int col) const
{
    if (!in_range(row, col)) {
        report_diagnostic("VSparseMatrix::inq -- index out of range\n");
        return -1.0;
    }
    for (std::size_t k = 0; k < values.size(); ++k)
        if (row_indices[k] == row && col_indices[k] == col)
            return values[k];
    return 0.0;
}

double VSparseMatrix::inq(unsigned int index) const
{
    if (no_cols <= 0) {
        report_diagnostic("VSparseMatrix::inq -- index out of range\n");
        return -1.0;
    }
    const auto cols = static_cast<unsigned int>(no_cols);
    return inq(static_cast<int>(index / cols), static_cast<int>(index % cols));
}

VArray VSparseMatrix::to_array() const
{
    VArray dense(no_rows, no_cols);
    // Entries are written in list order, so a later duplicate overwrites an earlier one.
    for (std::size_t k = 0; k < values.size(); ++k)
        dense(row_indices[k], col_indices[k]) = values[k];
    return dense;
}

// Needs exactly one key per entry. It sorts an index list and then gathers the three vectors
// through it, which keeps them aligned. std::sort is not stable, so duplicates with equal keys may
// change their relative order, and with it which one inq or to_array picks.
void VSparseMatrix::sort_by_keys(const std::vector<double>& keys)
{
    std::vector<std::size_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<int> rows(order.size());
    std::vector<int> cols(order.size());
    std::vector<double> sorted(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        rows[i] = row_indices[order[i]];
        cols[i] = col_indices[order[i]];
        sorted[i] = values[order[i]];
    }
    row_indices.swap(rows);
    col_indices.swap(cols);
    values.swap(sorted);
}

void VSparseMatrix::sort_row_major()
{
    std::vector<double> keys(values.size());
    // The cast comes before the product so that large dimensions do not overflow int; a double
    // holds the key exactly up to 2^53. With 4 columns, the entry at row 2, column 1 gets key 9.
    for (std::size_t k = 0; k < keys.size(); ++k)
        keys[k] = static_cast<double>(row_indices[k]) * no_cols + col_indices[k];
    sort_by_keys(keys);
}

void VSparseMatrix::sort_col_major()
{
    std::vector<double> keys(values.size());
    for (std::size_t k = 0; k < keys.size(); ++k)
        keys[k] = static_cast<double>(col_indices[k]) * no_rows + row_indices[k];
    sort_by_keys(keys);
}

VArray VSparseMatrix::solve_equations(const VArray& b) const
{
    // The element count is checked as well as the row count, so b must hold exactly one value per
    // equation.
    if (!b.is_col_vector() || b.inq_no_rows() != no_rows || b.inq_no_elements() != no_rows) {
        report_diagnostic("VSparseMatrix::solve_equations -- the right hand side does not match the number of equations");
        return VArray();
    }
    // The factorisation needs a square, non-empty matrix.
    if (no_rows != no_cols || no_rows == 0)
        return VArray();
    std::vector<Eigen::Triplet<double>> triplets;
    triplets.reserve(values.size());
    for (std::size_t k = 0; k < values.size(); ++k)
        triplets.emplace_back(row_indices[k], col_indices[k], values[k]);
    Eigen::SparseMatrix<double> a(no_rows, no_cols);
    a.setFromTriplets(triplets.begin(), triplets.end()); // duplicates are summed
    Eigen::VectorXd rhs(no_rows);
    for (int i = 0; i < no_rows; ++i)
        rhs(i) = b(i);
    Eigen::SparseLU<Eigen::SparseMatrix<double>, Eigen::COLAMDOrdering<int>> solver;
    // SparseLU needs the pattern analysed before the numeric factorisation, and info must be
    // checked before solve uses the factors.
    solver.analyzePattern(a);
    solver.factorize(a);
    if (solver.info() != Eigen::Success)
        return VArray();
    const Eigen::VectorXd x = solver.solve(rhs);
    if (solver.info() != Eigen::Success)
        return VArray();
    VArray result(no_cols, 1);
    for (int i = 0; i < no_cols; ++i)
        result(i) = x(i);
    return result;
}

// Duplicates are passed on separately in list order; VBandedLU::factor sums them.
std::vector<VMatrixEntry> VSparseMatrix::inq_entries() const
{
    std::vector<VMatrixEntry> entries;
    entries.reserve(values.size());
    for (std::size_t k = 0; k < values.size(); ++k)
        entries.push_back({row_indices[k], col_indices[k], values[k]});
    return entries;
}

VArray VSparseMatrix::solve_equations_GaussSeidel(const VArray& b, const VArray& x0, double omega)
{
    if (no_rows != no_cols) {
        report_diagnostic("VSparseMatrix::solve_equations_GaussSeidel -- matrix should be square");
        return VArray();
    }
    const int n = no_rows;
    if (!b.is_col_vector() || b.inq_no_rows() != n || b.inq_no_elements() != n) {
        report_diagnostic(
            "VSparseMatrix::solve_equations_GaussSeidel -- the right hand side does not match the number of equations");
        return VArray();
    }
    // The sweep below walks the entries with a single cursor that never goes back, so they must be
    // grouped by ascending row. This is why the method is not const.
    sort_row_major();
    VArray x(n, 1);
    if (x0.inq_no_elements() == n)
        for (int i = 0; i < n; ++i)
            x(i) = x0(i);
    const std::size_t entries = values.size();
    for (long sweep = 1;; ++sweep) {
        double change = 0.0;
        std::size_t cursor = 0;
        for (int k = 0; k < n; ++k) {
            // c becomes b(k) less the off-diagonal terms, using the values of x already updated in
            // this sweep. For the row 4x + y = 9 with y = 1, x = 0 and omega = 1.5: c = 8, d = 4,
            // g = 2, change grows by 4 and x becomes 3.
            double c = b(k);
            double d = 0.0;
            for (; cursor < entries && row_indices[cursor] == k; ++cursor) {
                if (col_indices[cursor] == k)
                    d = values[cursor];
                else
                    c -= x(col_indices[cursor]) * values[cursor];
            }
            const double g = c / d;
            // Measures the full step to g before relaxation, so it must come before x(k) is
            // overwritten.
            change += (g - x(k)) * (g - x(k));
            x(k) = (1.0 - omega) * x(k) + omega * g;
        }
        // NaN compares false with 1.0, so without its own test a broken-down iteration would run
        // on to the sweep cap. The cap bounds one that keeps diverging or oscillating.
        if (change < 1.0 || std::isnan(change) || sweep >= 1000000)
            break;
    }
    return x;
}

} // namespace OrvixVisionLib
