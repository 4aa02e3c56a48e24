#include "Utility/Maths/ZSymmetricEigen.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>
#include <utility>

#include "Utility/Core/ZException.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Maths/ZSvdDecompose.h"

namespace {

// Iterations allowed per eigenvalue before the QL iterations give up.
constexpr int max_iterations = 50;

// An off-diagonal element is negligible when it is at the rounding level of the two
// diagonal elements it couples. The test is relative, so a matrix and any multiple of it
// split at the same places: a fixed absolute bound would stop at once on a matrix of small
// elements (taking its diagonal for its eigenvalues) and never on one of large elements.
bool is_negligible(double e, double d0, double d1)
{
    return std::abs(e) <= DBL_EPSILON * (std::abs(d0) + std::abs(d1));
}

} // namespace

ZSymmetricEigen::ZSymmetricEigen(const ZMatrix& a)
{
    decompose(a);
}

void ZSymmetricEigen::decompose(const ZMatrix& a)
{
    reduce(a, true);
}

void ZSymmetricEigen::decompose_values(const ZMatrix& a)
{
    reduce(a, false);
}

void ZSymmetricEigen::reduce(const ZMatrix& matrix, bool vectors)
{
    with_vectors = vectors;
    if (!matrix.is_square()) {
        report_program_error(ZUString("ZSymmetricEigen -- the matrix is not square"), "ZSymmetricEigen", __LINE__);
        q = ZMatrix();
        diagonal = ZVector();
        off_diagonal = ZVector();
        return;
    }
    const int n = matrix.inq_rows();
    q = matrix;
    diagonal = ZVector(n);
    off_diagonal = ZVector(n);
    ZMatrix& a = q;
    ZVector& d = diagonal;
    ZVector& e = off_diagonal;

    // Householder reflections, last row first; row i is reduced over its first l + 1
    // elements. The reflection is applied for row 1 (l = 0) as well.
    for (int i = n - 1; i >= 1; --i) {
        const int l = i - 1;
        double h = 0.0;
        double scale = 0.0;
        for (int k = 0; k <= l; ++k)
            scale += std::abs(a(i, k));
        if (scale == 0.0) {
            e[i] = a(i, l);
        } else {
            const double reciprocal = 1.0 / scale;
            for (int k = 0; k <= l; ++k) {
                a(i, k) *= reciprocal;
                h += a(i, k) * a(i, k);
            }
            double f = a(i, l);
            double g = f >= 0.0 ? -std::sqrt(h) : std::sqrt(h);
            e[i] = scale * g;
            h -= f * g;
            a(i, l) = f - g;
            f = 0.0;
            for (int j = 0; j <= l; ++j) {
                a(j, i) = a(i, j) / h;
                g = 0.0;
                for (int k = 0; k <= j; ++k)
                    g += a(j, k) * a(i, k);
                for (int k = j + 1; k <= l; ++k)
                    g += a(k, j) * a(i, k);
                e[j] = g / h;
                f += e[j] * a(i, j);
            }
            const double hh = f / (h + h);
            for (int j = 0; j <= l; ++j) {
                f = a(i, j);
                g = e[j] - hh * f;
                e[j] = g;
                for (int k = 0; k <= j; ++k)
                    a(j, k) -= f * e[k] + g * a(i, k);
            }
        }
        d[i] = h;
    }
    if (n > 0) {
        d[0] = 0.0;
        e[0] = 0.0;
    }
    for (int i = 0; i < n; ++i) {
        if (vectors) {
            // Accumulate the reflections into the leading i x i block.
            if (d[i] != 0.0) {
                for (int j = 0; j < i; ++j) {
                    double g = 0.0;
                    for (int k = 0; k < i; ++k)
                        g += a(i, k) * a(k, j);
                    for (int k = 0; k < i; ++k)
                        a(k, j) -= g * a(k, i);
                }
            }
            d[i] = a(i, i);
            a(i, i) = 1.0;
            for (int j = 0; j < i; ++j) {
                a(j, i) = 0.0;
                a(i, j) = 0.0;
            }
        } else {
            d[i] = a(i, i);
        }
    }
}

void ZSymmetricEigen::iterate(ZVector& d, ZVector& e, ZMatrix* z)
{
    const int n = d.count;
    for (int i = 1; i < n; ++i)
        e[i - 1] = e[i];
    if (n > 0)
        e[n - 1] = 0.0;

    for (int l = 0; l < n; ++l) {
        int iterations = 0;
        int m;
        do {
            for (m = l; m < n - 1; ++m) {
                if (is_negligible(e[m], d[m], d[m + 1])) {
                    e[m] = 0.0;
                    break;
                }
            }
            if (m == l)
                break;
            if (iterations++ == max_iterations)
                throw ZException("ZMATH", 3);
            // Shift from the leading 2 x 2 block of the unreduced part.
            double g = (d[l + 1] - d[l]) / (2.0 * e[l]);
            double r = hypotenuse(g, 1.0);
            g = d[m] - d[l] + e[l] / (g + (g >= 0.0 ? std::abs(r) : -std::abs(r)));
            double s = 1.0, c = 1.0, p = 0.0;
            bool restarted = false;
            for (int i = m - 1; i >= l; --i) {
                double f = s * e[i];
                const double b = c * e[i];
                r = hypotenuse(f, g);
                e[i + 1] = r;
                if (r == 0.0) {
                    // Nothing left to rotate: deflate here and iterate again.
                    d[i + 1] -= p;
                    e[m] = 0.0;
                    restarted = true;
                    break;
                }
                s = f / r;
                c = g / r;
                g = d[i + 1] - p;
                r = (d[i] - g) * s + 2.0 * c * b;
                p = s * r;
                d[i + 1] = g + p;
                g = c * r - b;
                if (z != nullptr) {
                    ZMatrix& v = *z;
                    for (int k = 0; k < n; ++k) {
                        f = v(k, i + 1);
                        v(k, i + 1) = s * v(k, i) + c * f;
                        v(k, i) = c * v(k, i) - s * f;
                    }
                }
            }
            if (restarted)
                continue;
            d[l] -= p;
            e[l] = g;
            e[m] = 0.0;
        } while (true);
    }
}

void ZSymmetricEigen::solve(ZMatrix& vectors, ZVector& values) const
{
    if (!with_vectors) {
        report_program_error(ZUString("ZSymmetricEigen::solve -- the reduction kept no eigenvectors"),
                             "ZSymmetricEigen", __LINE__);
        return;
    }
    ZVector e(off_diagonal);
    values = diagonal;
    vectors = q;
    iterate(values, e, &vectors);
}

void ZSymmetricEigen::solve_values(ZVector& values) const
{
    ZVector e(off_diagonal);
    values = diagonal;
    iterate(values, e, nullptr);
}

ZIntVector argsort_descending(const ZVector& values)
{
    const int n = values.count;
    ZIntVector order(n);
    for (int i = 0; i < n; ++i)
        order[i] = i;
    // A strict weak order: falling values, then every NaN (equivalent among themselves).
    // Ties keep their index order.
    std::stable_sort(order.data(), order.data() + n, [&values](int32_t first, int32_t second) {
        const double a = values[first], b = values[second];
        if (std::isnan(b))
            return !std::isnan(a);
        return a > b;
    });
    return order;
}
