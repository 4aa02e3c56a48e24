#pragma once

#include <memory>
#include <vector>

namespace OrvixVisionLib {

// One entry of a sparse square matrix.
struct VMatrixEntry
{
    int row;
    int col;
    double value;
};

// LU factors with partial pivoting of a square matrix that is banded once its rows are
// ordered by their first column, apart from entries far smaller than the rest of their
// row (a ridge added to a diagonal the band does not reach). The band is factored in
// O(n · width²) instead of the O(n³) of a dense solve; the small entries outside it are
// taken in by iterative refinement against the whole matrix, so the solution is the whole
// matrix's to rounding.
//
// The factors are only used where they stand for the whole matrix well: factor refuses a
// band wider than asked, a zero pivot, a band whose estimated 1-norm condition exceeds the
// limit (where two solves of the same system would differ well above rounding), and small
// entries large enough to slow the refinement. A refused system is the caller's to solve
// another way.
class VBandedLU
{
public:
    static constexpr double default_condition_limit = 1e6;

    // Entries at the same place are summed in the order given. False when the matrix is
    // not one this class takes (see above).
    bool factor(int n, const std::vector<VMatrixEntry>& entries, int max_width,
                double condition_limit = default_condition_limit);
    // The factors of the matrix as factor makes them, or null where factor refuses it,
    // from the last few matrices factored on this thread when the same (n, width limit and
    // every entry bit for bit, in order) is among them: fits that solve the same system for
    // new data (a slider step) factor it once.
    static std::shared_ptr<const VBandedLU> shared_factors(int n, const std::vector<VMatrixEntry>& entries,
                                                           int max_width);
    // x = A^-1 b for the whole matrix; b and x hold n values (they may be the same).
    // False when the refinement does not settle, or without factors.
    bool solve(const double* b, double* x) const;

    int inq_size() const { return n; }
    int inq_lower_width() const { return kl; }
    int inq_upper_width() const { return ku; }
    // The estimated 1-norm condition of the band, after a successful factor.
    double inq_condition() const { return condition; }

private:
    double& at(int row, int col) { return band[static_cast<std::size_t>(row) * width + (col - row + kl)]; }
    double at(int row, int col) const { return band[static_cast<std::size_t>(row) * width + (col - row + kl)]; }
    // In place, for the band's rows (the rows as ordered).
    void solve_band(double* x) const;
    void solve_band_transposed(double* x) const;

    int n = 0;
    int kl = 0;
    int ku = 0;
    std::size_t width = 0;
    double condition = 0.0;
    bool factored = false;
    std::vector<double> band;        // row r holds the columns r - kl ... r + kl + ku
    std::vector<double> multipliers; // kl per step
    std::vector<int> pivots;
    std::vector<int> order;          // order[r]: the matrix row in band row r
    // The whole matrix, summed, row by row (for the residuals).
    std::vector<int> row_start;
    std::vector<int> cols;
    std::vector<double> values;
};

} // namespace OrvixVisionLib
