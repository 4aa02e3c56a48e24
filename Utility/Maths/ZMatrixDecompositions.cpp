// The inverses and decompositions of ZMatrix: inverse, pseudo-inverses, symmetric eigen
// decomposition, Gram-Schmidt orthonormalisation and the singular value decomposition.

#include <Eigen/Dense>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZStatusPanel.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Maths/ZCholeskyDecomposition.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZLUDecomposition.h"
#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZSvdDecompose.h"
#include "Utility/Maths/ZSymmetricEigen.h"
#include "Utility/Maths/ZVector.h"

namespace {

using RowMajorMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

bool is_cancelled(ZStatusPanel* panel)
{
    return panel != nullptr && panel->cancel_requested();
}

} // namespace

bool ZMatrix::inq_inverse(ZMatrix& result) const
{
    if (!is_square())
        return false;
    const ZLUDecomposition lu(*this);
    return lu.inq_inverse(result);
}

bool ZMatrix::invert()
{
    ZMatrix inverse;
    if (!inq_inverse(inverse))
        return false;
    *this = std::move(inverse);
    return true;
}

bool ZMatrix::inq_pseudo_inverse(ZMatrix& result, ZStatusPanel* panel) const
{
    if (is_square())
        return inq_inverse(result);
    const bool tall = rows > columns;
    // The normal matrix A^T A (tall) or A A^T (wide).
    const ZMatrix normal = tall ? own_transpose_times() : times_own_transpose();
    ZCholeskyDecomposition cholesky;
    if (!cholesky.decompose(normal))
        return false;
    // Forming the normal matrix adds rounding of the order of max(rows, columns) epsilon:
    // a normal matrix conditioned at that level belongs to a rank-deficient matrix, whose
    // pseudo-inverse the normal equations cannot give.
    if (!(cholesky.inq_reciprocal_condition() > double(std::max(rows, columns)) * DBL_EPSILON))
        return false;
    if (is_cancelled(panel))
        return true;
    ZMatrix normal_inverse;
    cholesky.inq_inverse(normal_inverse);
    if (is_cancelled(panel))
        return true;
    result = tall ? normal_inverse.right_multiply_transposed(*this) : normal_inverse.left_multiply_transposed(*this);
    return true;
}

bool ZMatrix::pseudo_invert()
{
    ZMatrix inverse;
    if (!inq_pseudo_inverse(inverse, nullptr))
        return false;
    *this = std::move(inverse);
    return true;
}

void ZMatrix::inq_orthogonal_pseudo_inverse(ZMatrix& result, int count) const
{
    if (&result == this) {
        const ZMatrix copy(*this);
        copy.inq_orthogonal_pseudo_inverse(result, count);
        return;
    }
    if (count < 0) {
        count = columns;
    } else if (count > columns) {
        report_program_error(ZUString("ZMatrix::inq_orthogonal_pseudo_inverse -- more columns asked for than the "
                                      "matrix has"),
                             "ZMatrix", __LINE__);
        count = columns;
    }
    result.resize(count, rows);
    if (count == 0)
        return;
    double first = 0.0;
    for (int r = 0; r < rows; ++r)
        first += (*this)(r, 0) * (*this)(r, 0);
    const double threshold = 1e-10 * first;
    for (int i = 0; i < count; ++i) {
        double s = 0.0;
        for (int r = 0; r < rows; ++r)
            s += (*this)(r, i) * (*this)(r, i);
        const double w = s > threshold ? 1.0 / s : 0.0;
        for (int r = 0; r < rows; ++r)
            result(i, r) = (*this)(r, i) * w;
    }
}

void ZMatrix::inq_orthogonal_pseudo_inverse(int count, ZMatrix& result) const
{
    inq_orthogonal_pseudo_inverse(result, count);
}

void ZMatrix::eigen(ZMatrix& vectors, ZVector& values, ZStatusPanel* panel) const
{
    if (rows == 0 || columns == 0)
        return;
    if (!is_square()) {
        report_program_error(ZUString("ZMatrix::eigen -- the matrix is not square"), "ZMatrix", __LINE__);
        return;
    }
    const ZSymmetricEigen decomposition(*this);
    if (is_cancelled(panel))
        return;
    ZMatrix v;
    ZVector d;
    decomposition.solve(v, d);
    if (panel != nullptr) {
        panel->set_progress(0.5);
        if (panel->cancel_requested())
            return;
    }
    const int n = d.count;
    vectors.resize(v.rows, v.columns);
    values.resize(n, true);
    const ZIntVector order = argsort_descending(d);
    for (int i = 0; i < n; ++i) {
        const int from = order[i];
        for (int r = 0; r < v.rows; ++r)
            vectors(r, i) = v(r, from);
        values[i] = d[from];
    }
}

ZMatrix ZMatrix::inq_orthonormal_columns() const
{
    ZMatrix result(rows, columns);
    std::vector<double> column(static_cast<size_t>(rows));
    for (int i = 0; i < columns; ++i) {
        for (int r = 0; r < rows; ++r)
            column[size_t(r)] = (*this)(r, i);
        // Classical Gram-Schmidt: the projections use the original column a_i, not the
        // partly reduced one.
        for (int j = 0; j < i; ++j) {
            double projection = 0.0;
            for (int r = 0; r < rows; ++r)
                projection += result(r, j) * (*this)(r, i);
            for (int r = 0; r < rows; ++r)
                column[size_t(r)] -= result(r, j) * projection;
        }
        double length = 0.0;
        for (int r = 0; r < rows; ++r)
            length += column[size_t(r)] * column[size_t(r)];
        length = std::sqrt(length);
        for (int r = 0; r < rows; ++r)
            result(r, i) = column[size_t(r)] / length;
    }
    return result;
}

bool ZMatrix::svd(ZMatrix& u, ZMatrix& w, ZMatrix& v) const
{
    if (&u == this || &w == this || &v == this) {
        const ZMatrix copy(*this);
        return copy.svd(u, w, v);
    }
    const int m = rows, n = columns;
    u.resize(m, n);
    v.resize(n, n);
    if (w.rows < n || w.columns < n)
        w.resize(n, n);
    if (m == 0 || n == 0)
        return true;

    const Eigen::Map<const RowMajorMatrix> a(elements.get(), m, n);
    if (!a.allFinite()) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        u.fill(nan);
        v.fill(nan);
        for (int j = 0; j < n; ++j)
            w(j, j) = nan;
        return false;
    }
    std::vector<double> right(size_t(n) * size_t(n), 0.0);
    std::vector<double> values(size_t(n), 0.0);
    if (m >= 2 * n) {
        // A matrix at least twice as tall as wide is first reduced to its triangular
        // factor, A = Q R with R n x n; Golub-Reinsch on R gives the singular values and
        // V, and U = Q [U_R; 0]. The rotations of the diagonalisation then act on n rows
        // of U instead of m.
        const Eigen::HouseholderQR<Eigen::MatrixXd> qr(a);
        Eigen::MatrixXd triangle = qr.matrixQR().topRows(n).triangularView<Eigen::Upper>();
        svd_decompose(triangle.data(), n, n, values.data(), right.data());
        Eigen::MatrixXd left = Eigen::MatrixXd::Zero(m, n);
        left.topRows(n) = triangle;
        left.applyOnTheLeft(qr.householderQ());
        Eigen::Map<RowMajorMatrix>(u.data(), m, n) = left;
    } else {
        // Golub-Reinsch on column-major working copies: the working copy of A becomes U.
        std::vector<double> work(size_t(m) * size_t(n));
        for (int r = 0; r < m; ++r)
            for (int c = 0; c < n; ++c)
                work[size_t(c) * size_t(m) + size_t(r)] = (*this)(r, c);
        svd_decompose(work.data(), m, n, values.data(), right.data());
        for (int r = 0; r < m; ++r)
            for (int c = 0; c < n; ++c)
                u(r, c) = work[size_t(c) * size_t(m) + size_t(r)];
    }
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            v(r, c) = right[size_t(c) * size_t(n) + size_t(r)];
    for (int j = 0; j < n; ++j)
        w(j, j) = values[size_t(j)];
    return true;
}
