#include "Utility/Maths/ZLUDecomposition.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Maths/ZConditionEstimate.h"
#include "Utility/Maths/ZVector.h"

namespace {

// What replaces a pivot that is exactly 0, so that the decomposition completes.
constexpr double zero_pivot_replacement = 1e-20;

// sums[t] = start[t] - sum over m < length of rows[t][m] x x[m], for the four rows
// rows, rows + stride, ..., each subtracted term by term in the order m = 0, 1, ...
void subtract_four_dots(const double* rows, int stride, const double* x, int length, const double* start,
                        double* sums)
{
    const double* r0 = rows;
    const double* r1 = rows + stride;
    const double* r2 = rows + 2 * static_cast<size_t>(stride);
    const double* r3 = rows + 3 * static_cast<size_t>(stride);
    double s0 = start[0], s1 = start[1], s2 = start[2], s3 = start[3];
    for (int m = 0; m < length; ++m) {
        const double xm = x[m];
        s0 -= r0[m] * xm;
        s1 -= r1[m] * xm;
        s2 -= r2[m] * xm;
        s3 -= r3[m] * xm;
    }
    sums[0] = s0;
    sums[1] = s1;
    sums[2] = s2;
    sums[3] = s3;
}

} // namespace

ZLUDecomposition::ZLUDecomposition(const ZMatrix& a)
{
    if (!a.is_square()) {
        report_program_error(ZUString("ZLUDecomposition -- the matrix is not square"), "ZLUDecomposition", __LINE__);
        singular = true;
        zero_pivot = true;
        return;
    }
    const int n = a.inq_rows();
    lu = a;
    permutation = ZIntVector(n);

    // Every row weighs its candidates by the reciprocal of its largest magnitude (0 for a
    // row of zeros); that magnitude also judges the row's pivot.
    std::vector<double> scale(static_cast<size_t>(n)), row_size(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        double big = 0.0;
        for (int j = 0; j < n; ++j)
            big = std::max(big, std::abs(lu(i, j)));
        row_size[size_t(i)] = big;
        scale[size_t(i)] = big == 0.0 ? 0.0 : 1.0 / big;
    }
    // The row magnitudes in the original order, for the condition estimate.
    const std::vector<double> original_row_size = row_size;

    // Column k is worked on in a contiguous copy, so that every sum runs over two
    // contiguous arrays; the arithmetic is that of the column itself. The sums of four
    // rows run side by side (each still in the order m = 0, 1, ...): one sum alone waits
    // on its previous addition at every step.
    std::vector<double> column(static_cast<size_t>(n));
    double* const c = column.data();
    for (int k = 0; k < n; ++k) {
        for (int m = 0; m < n; ++m)
            c[m] = lu(m, k);
        // Rows above the diagonal: row i needs the finished sums of the rows before it.
        int i = 0;
        for (; i + 4 <= k; i += 4) {
            double sums[4];
            subtract_four_dots(&lu(i, 0), lu.inq_columns(), c, i, c + i, sums);
            for (int t = 0; t < 4; ++t) {
                const double* row = &lu(i + t, 0);
                for (int m = i; m < i + t; ++m)
                    sums[t] -= row[m] * c[m];
                c[i + t] = sums[t];
                lu(i + t, k) = sums[t];
            }
        }
        for (; i < k; ++i) {
            const double* row = &lu(i, 0);
            double sum = c[i];
            for (int m = 0; m < i; ++m)
                sum -= row[m] * c[m];
            c[i] = sum;
            lu(i, k) = sum;
        }
        // Rows from the diagonal down: independent sums over the first k terms; the pivot
        // search then takes them in row order.
        for (i = k; i + 4 <= n; i += 4) {
            double sums[4];
            subtract_four_dots(&lu(i, 0), lu.inq_columns(), c, k, c + i, sums);
            for (int t = 0; t < 4; ++t)
                lu(i + t, k) = sums[t];
        }
        for (; i < n; ++i) {
            const double* row = &lu(i, 0);
            double sum = c[i];
            for (int m = 0; m < k; ++m)
                sum -= row[m] * c[m];
            lu(i, k) = sum;
        }
        double big = 0.0;
        int p = n - 1;
        for (i = k; i < n; ++i) {
            const double weight = scale[size_t(i)] * std::abs(lu(i, k));
            if (weight >= big) {
                big = weight;
                p = i;
            }
        }
        if (p != k) {
            for (int j = 0; j < n; ++j)
                std::swap(lu(p, j), lu(k, j));
            parity = -parity;
            scale[size_t(p)] = scale[size_t(k)];
            row_size[size_t(p)] = row_size[size_t(k)];
        }
        permutation[k] = p;
        double& pivot = lu(k, k);
        if (pivot == 0.0) {
            pivot = zero_pivot_replacement;
            zero_pivot = true;
        }
        const double reciprocal = 1.0 / pivot;
        for (int i = k + 1; i < n; ++i)
            lu(i, k) *= reciprocal;
    }

    // Singular up to rounding: the reciprocal condition of the row-equilibrated matrix
    // B = D A (D = diag(1 / row magnitude), the scaling the pivoting uses) is at the level
    // of n x machine epsilon (a value that is not finite spoils the estimate, and is
    // singular too). A zero pivot is singular at once.
    if (zero_pivot) {
        singular = true;
        return;
    }
    double norm = 0.0;
    for (int j = 0; j < n; ++j) {
        double column = 0.0;
        for (int i = 0; i < n; ++i)
            column += std::abs(a(i, j)) / original_row_size[size_t(i)];
        norm = std::max(norm, column);
    }
    const double inverse_norm = estimate_inverse_norm1(
        n,
        [&](double* x) {
            // B^-1 x = A^-1 D^-1 x.
            for (int i = 0; i < n; ++i)
                x[i] *= original_row_size[size_t(i)];
            substitute(x);
        },
        [&](double* x) {
            // B^-T x = D^-1 A^-T x.
            substitute_transposed(x);
            for (int i = 0; i < n; ++i)
                x[i] *= original_row_size[size_t(i)];
        });
    reciprocal_condition = n == 0 ? 1.0 : 1.0 / (norm * inverse_norm);
    singular = !(reciprocal_condition > double(n) * DBL_EPSILON);
}

ZLUDecomposition::~ZLUDecomposition() = default;

void ZLUDecomposition::substitute(double* x) const
{
    const int n = lu.inq_rows();
    // Forward pass, undoing the row exchanges; the sums start at the first non-zero entry.
    int first = -1;
    for (int i = 0; i < n; ++i) {
        const int p = permutation[i];
        double s = x[p];
        x[p] = x[i];
        if (first >= 0) {
            for (int j = first; j < i; ++j)
                s -= lu(i, j) * x[j];
        } else if (s != 0.0) {
            first = i;
        }
        x[i] = s;
    }
    // Back substitution.
    for (int i = n - 1; i >= 0; --i) {
        double s = x[i];
        for (int j = i + 1; j < n; ++j)
            s -= lu(i, j) * x[j];
        x[i] = s / lu(i, i);
    }
}

void ZLUDecomposition::substitute_transposed(double* x) const
{
    // A^T = U^T L^T P: solve U^T w = x, then L^T v = w, then undo the row exchanges in
    // reverse order.
    const int n = lu.inq_rows();
    for (int i = 0; i < n; ++i) {
        double s = x[i];
        for (int j = 0; j < i; ++j)
            s -= lu(j, i) * x[j];
        x[i] = s / lu(i, i);
    }
    for (int i = n - 1; i >= 0; --i) {
        double s = x[i];
        for (int j = i + 1; j < n; ++j)
            s -= lu(j, i) * x[j];
        x[i] = s;
    }
    for (int k = n - 1; k >= 0; --k)
        std::swap(x[k], x[permutation[k]]);
}

ZVector ZLUDecomposition::solve(const ZVector& b) const
{
    if (singular || b.count != lu.inq_rows())
        return ZVector();
    ZVector x(b);
    substitute(x.data.get());
    return x;
}

double ZLUDecomposition::inq_determinant() const
{
    if (zero_pivot)
        return 0.0;
    double d = parity;
    for (int i = 0; i < lu.inq_rows(); ++i)
        d *= lu(i, i);
    return d;
}

bool ZLUDecomposition::inq_inverse(ZMatrix& out) const
{
    if (singular)
        return false;
    // All n unit vectors are solved at once, row by row, so each step works along
    // contiguous rows. The row exchanges turn the identity into a permutation P, and
    // L^-1 P is L^-1 with its columns reordered; L^-1 is lower triangular, so row i of
    // the forward pass only has entries in columns 0..i. Working on L^-1 and reordering
    // the columns at the end skips the products with zeros that the solve of each unit
    // vector alone makes; those leave every sum exactly as it is, so every element sees
    // the same non-zero terms in the same order as a solve of its unit vector alone.
    const int n = lu.inq_rows();
    std::vector<int> row_of(static_cast<size_t>(n));   // which unit vector's 1 sits in row r
    for (int r = 0; r < n; ++r)
        row_of[size_t(r)] = r;
    for (int i = 0; i < n; ++i)
        std::swap(row_of[size_t(i)], row_of[size_t(permutation[i])]);
    ZMatrix x(n, n);
    for (int i = 0; i < n; ++i) {
        double* row = &x(i, 0);
        std::fill(row, row + n, 0.0);
        row[i] = 1.0;
        for (int j = 0; j < i; ++j) {
            const double f = lu(i, j);
            const double* earlier = &x(j, 0);
            for (int c = 0; c <= j; ++c)
                row[c] -= f * earlier[c];
        }
    }
    for (int i = n - 1; i >= 0; --i) {
        double* row = &x(i, 0);
        for (int j = i + 1; j < n; ++j) {
            const double f = lu(i, j);
            const double* later = &x(j, 0);
            for (int c = 0; c < n; ++c)
                row[c] -= f * later[c];
        }
        const double pivot = lu(i, i);
        for (int c = 0; c < n; ++c)
            row[c] /= pivot;
    }
    // Column r of the solved L^-1 belongs to unit vector row_of[r].
    ZMatrix inverse(n, n);
    for (int i = 0; i < n; ++i) {
        const double* from = &x(i, 0);
        double* to = &inverse(i, 0);
        for (int r = 0; r < n; ++r)
            to[row_of[size_t(r)]] = from[r];
    }
    x = std::move(inverse);
    out = std::move(x);
    return true;
}
