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
    // contiguous arrays; the arithmetic is that of the column itself.
    std::vector<double> column(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        for (int m = 0; m < n; ++m)
            column[size_t(m)] = lu(m, k);
        for (int i = 0; i < k; ++i) {
            const double* row = &lu(i, 0);
            double sum = column[size_t(i)];
            for (int m = 0; m < i; ++m)
                sum -= row[m] * column[size_t(m)];
            column[size_t(i)] = sum;
            lu(i, k) = sum;
        }
        double big = 0.0;
        int p = n - 1;
        for (int i = k; i < n; ++i) {
            const double* row = &lu(i, 0);
            double sum = column[size_t(i)];
            for (int m = 0; m < k; ++m)
                sum -= row[m] * column[size_t(m)];
            lu(i, k) = sum;
            const double weight = scale[size_t(i)] * std::abs(sum);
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
    // All n unit vectors are solved at once: row i of x holds component i of every
    // solution, so each step works along a contiguous row. Every element sees the same
    // terms in the same order as a solve of its unit vector alone; the terms that solve
    // skips before its first non-zero entry are products with +0 and leave the sums
    // exactly as they are.
    const int n = lu.inq_rows();
    ZMatrix x(n, ZMatrix::INIT_IDENTITY);
    for (int i = 0; i < n; ++i) {
        const int p = permutation[i];
        double* row = &x(i, 0);
        if (p != i)
            std::swap_ranges(row, row + n, &x(p, 0));
        for (int j = 0; j < i; ++j) {
            const double f = lu(i, j);
            const double* earlier = &x(j, 0);
            for (int c = 0; c < n; ++c)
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
    out = std::move(x);
    return true;
}
