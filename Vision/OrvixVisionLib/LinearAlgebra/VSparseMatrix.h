#pragma once

#include <vector>

namespace OrvixVisionLib {

class VArray;
struct VMatrixEntry;

// A sparse matrix kept as a list of (row, column, value) entries in the order
// they were added, solved directly (Eigen's sparse LU) or by relaxed
// Gauss-Seidel sweeps. set never looks for an existing entry, so a position
// may hold several: inq and add see the first in list order, the direct
// solve sums them, to_array keeps the last, and Gauss-Seidel sums the
// off-diagonal ones and keeps the last diagonal one. Stored values are never
// 0 or NaN.
class VSparseMatrix
{
public:
    explicit VSparseMatrix(int n);
    VSparseMatrix(int rows, int cols);
    // Every element of the first layer that is neither 0 nor NaN, row by row.
    explicit VSparseMatrix(const VArray& dense);

    int inq_no_rows() const { return no_rows; }
    int inq_no_cols() const { return no_cols; }
    int inq_no_entries() const { return static_cast<int>(values.size()); }

    void set(int row, int col, double value);
    // Row index / cols, column index % cols.
    void set(unsigned int index, double value);
    // Adds to the first entry at the position, removing it when the sum is 0
    // or NaN; a position without an entry is set.
    void add(int row, int col, double value);
    // The first entry's value, 0 when there is none; -1 (and a report) out of range.
    double inq(int row, int col) const;
    double inq(unsigned int index) const;
    VArray to_array() const;
    // The entries in list order.
    std::vector<VMatrixEntry> inq_entries() const;
    void sort_row_major();
    void sort_col_major();

    // A x = b for a column b of no_rows rows: a no_cols x 1 array, or the
    // empty array (with a report for a wrong b, silently for a singular A).
    VArray solve_equations(const VArray& b) const;
    // Sweeps until the summed squared step falls below 1 (an absolute test),
    // from x0 when it holds n values, else from zeros. Leaves the entries in
    // row-major order.
    VArray solve_equations_GaussSeidel(const VArray& b, const VArray& x0, double omega);

private:
    bool in_range(int row, int col) const;
    void sort_by_keys(const std::vector<double>& keys);

    int no_rows = 0;
    int no_cols = 0;
    std::vector<int> row_indices;
    std::vector<int> col_indices;
    std::vector<double> values;
};

} // namespace OrvixVisionLib
