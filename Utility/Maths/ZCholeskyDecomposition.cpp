#include "Utility/Maths/ZCholeskyDecomposition.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

#include "Utility/Maths/ZConditionEstimate.h"
#include "Utility/Maths/ZVector.h"

bool ZCholeskyDecomposition::decompose(const ZMatrix& a)
{
    if (!a.is_square())
        return false;
    const int n = a.inq_rows();
    ZMatrix l(n, n);
    for (int i = 0; i < n; ++i) {
        double s = a(i, i);
        for (int k = 0; k < i; ++k)
            s -= l(i, k) * l(i, k);
        if (!(s > 0.0)) {                          // NaN included
            fail();
            return false;
        }
        const double root = std::sqrt(s);
        l(i, i) = root;
        const double reciprocal = 1.0 / root;
        for (int j = i + 1; j < n; ++j) {
            double t = a(j, i);
            for (int k = 0; k < i; ++k)
                t -= l(j, k) * l(i, k);
            l(j, i) = t * reciprocal;
        }
    }
    factor = std::move(l);
    decomposed = true;

    // Positive definite up to rounding only: the reciprocal condition of the equilibrated
    // matrix D^-1/2 A D^-1/2 (D = its diagonal, so its diagonal is 1) must be above
    // n x machine epsilon, or the matrix is singular in double precision.
    std::vector<double> root_diagonal(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        root_diagonal[size_t(i)] = std::sqrt(a(i, i));
    double norm = 0.0;
    for (int j = 0; j < n; ++j) {
        double column = 0.0;
        for (int i = 0; i < n; ++i)
            column += std::abs(i >= j ? a(i, j) : a(j, i)) / (root_diagonal[size_t(i)] * root_diagonal[size_t(j)]);
        norm = std::max(norm, column);
    }
    const auto solve_equilibrated = [&](double* x) {
        // (D^-1/2 A D^-1/2)^-1 x = D^1/2 A^-1 D^1/2 x.
        for (int i = 0; i < n; ++i)
            x[i] *= root_diagonal[size_t(i)];
        substitute(x);
        for (int i = 0; i < n; ++i)
            x[i] *= root_diagonal[size_t(i)];
    };
    reciprocal_condition = n == 0 ? 1.0 : 1.0 / (norm * estimate_inverse_norm1(n, solve_equilibrated, solve_equilibrated));
    if (!(reciprocal_condition > double(n) * DBL_EPSILON)) {
        fail();
        return false;
    }
    return true;
}

void ZCholeskyDecomposition::fail()
{
    factor = ZMatrix();
    decomposed = false;
    reciprocal_condition = 0.0;
}

void ZCholeskyDecomposition::substitute(double* x) const
{
    const int n = factor.inq_rows();
    // Forward substitution L y = x, then back substitution L^T x = y, in place.
    for (int i = 0; i < n; ++i) {
        double s = x[i];
        for (int k = 0; k < i; ++k)
            s -= factor(i, k) * x[k];
        x[i] = s / factor(i, i);
    }
    for (int i = n - 1; i >= 0; --i) {
        double s = x[i];
        for (int k = i + 1; k < n; ++k)
            s -= factor(k, i) * x[k];
        x[i] = s / factor(i, i);
    }
}

bool ZCholeskyDecomposition::solve(const ZVector& b, ZVector& x) const
{
    const int n = factor.inq_rows();
    if (!decomposed || b.count != n || x.count != n)
        return false;
    if (n == 0)
        return true;
    if (&x != &b)
        std::copy_n(b.data.get(), n, x.data.get());
    substitute(x.data.get());
    return true;
}

bool ZCholeskyDecomposition::inq_inverse(ZMatrix& result) const
{
    if (!decomposed)
        return false;
    const int n = factor.inq_rows();
    // U := (L^-1)^T, upper triangular, column by column.
    ZMatrix u(n, n);
    for (int j = 0; j < n; ++j) {
        for (int a = 0; a < j; ++a) {
            double s = 0.0;
            for (int k = a; k < j; ++k)
                s += factor(j, k) * u(a, k);
            u(a, j) = -s / factor(j, j);
        }
        u(j, j) = 1.0 / factor(j, j);
    }
    // A^-1 = U U^T, formed in the same matrix: element (j, i) for j >= i reads only row
    // entries k >= j of rows i and j, which are not overwritten yet.
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j) {
            double s = 0.0;
            for (int k = j; k < n; ++k)
                s += u(j, k) * u(i, k);
            u(j, i) = s;
        }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j)
            u(j, i) = u(i, j);
    result = std::move(u);
    return true;
}
