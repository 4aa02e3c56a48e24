// The double array's matrix algebra: determinants, inverses, eigenvectors, the singular
// value decomposition and what is built on it, least-squares solvers, the matrix
// exponential and logarithm, and second-moment products.

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include "Utility/Maths/ZCholeskyDecomposition.h"
#include "Utility/Maths/ZLUDecomposition.h"
#include "Utility/Maths/ZMatrix.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayMatrixKernels.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VSparseMatrix.h"

#include <Eigen/Dense>
#include <unsupported/Eigen/MatrixFunctions>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <vector>

namespace OrvixVisionLib {

namespace {

using RowMajorMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Widens an index before it is multiplied, so that products such as at(d) * at(other_cols) are
// formed in std::size_t rather than in int.
std::size_t at(int i)
{
    return static_cast<std::size_t>(i);
}

// Rows come before columns and the buffer goes over in its own linear order; from_z_matrix makes
// the same assumption on the way back, so both element layouts must stay in step.
ZMatrix to_z_matrix(const VArray& a)
{
    return ZMatrix(a.inq_no_rows(), a.inq_no_cols(), a.inq_data_ptr());
}

VArray from_z_matrix(const ZMatrix& m)
{
    return VArray(m.inq_rows(), m.inq_columns(), m.data());
}

// The array must have at most two dims: the Mat has room for rows * cols doubles, while the copy
// runs over every element. Callers test the shape first. A freshly created Mat has no row padding,
// which is why one straight copy is enough.
cv::Mat to_mat64(const VArray& a)
{
    cv::Mat mat(a.inq_no_rows(), a.inq_no_cols(), CV_64F);
    std::copy(a.inq_data_ptr(), a.inq_data_ptr() + a.inq_no_elements(), mat.ptr<double>());
    return mat;
}

VArray transposed(const VArray& a)
{
    VArray result;
    VArrayMatrixKernels::transpose_into(a, result);
    return result;
}

VArray from_mat64(const cv::Mat& mat)
{
    cv::Mat m;
    mat.convertTo(m, CV_64F);
    // The constructor below reads a single run of rows * cols doubles, so a Mat with gaps between
    // its rows has to be packed first.
    if (!m.isContinuous())
        m = m.clone();
    return VArray(m.rows, m.cols, m.ptr<double>());
}

// A two-dim square matrix with at least one element.
bool is_square_matrix(const VArrayBase& a)
{
    return a.inq_no_dims() <= 2 && a.inq_no_rows() == a.inq_no_cols() && a.inq_no_elements() > 0;
}

// Every element is a finite number (the matrix is a double array).
bool is_all_finite(const VArray& a)
{
    for (int i = 0; i < a.inq_length(); ++i)
        if (!std::isfinite(a(i)))
            return false;
    return true;
}

// The inverse by the matrix-base routine on a copy, refused for singular matrices: the
// closed forms and the LU routine would give infinite or huge elements.
VArray checked_inverse(const VArray& a, bool symmetric, const char* name)
{
    VArray copy(a);
    if (!(symmetric ? copy.inverse_sym_def() : copy.inverse()))
        return VArray();
    const ZLUDecomposition lu(to_z_matrix(a));
    bool finite = true;
    for (int i = 0; i < copy.inq_no_elements() && finite; ++i)
        finite = std::isfinite(copy(i));
    if (lu.is_singular() || !finite) {
        report_diagnostic("VArray::%s -- the matrix is singular\n", name);
        return VArray();
    }
    return copy;
}

} // namespace

double VArray::inq_det() const
{
    if (!is_square()) {
        report_diagnostic("VArray::inq_det -- cannot compute determinant of non-square matrix\n");
        return 0.0;
    }
    // The determinant of an empty square matrix is the empty product, 1.
    if (len == 0)
        return 1.0;
    // The matrix is known to be square here, so two columns mean 2 x 2. For rows (1, 2) and (3, 4)
    // this gives 1 * 4 - 3 * 2 = -2.
    if (inq_no_cols() == 2)
        return (*this)(0, 0) * (*this)(1, 1) - (*this)(1, 0) * (*this)(0, 1);
    if (len == 1)
        return (*this)(0);
    // The determinant keeps its sign: the product of the LU pivots with the parity.
    const ZLUDecomposition lu(to_z_matrix(*this));
    return lu.inq_determinant();
}

double VArray::inq_log_abs_det() const
{
    if (len == 1)
        return std::log((*this)(0));
    if (inq_no_dims() >= 3)
        return -std::numeric_limits<double>::infinity();
    // The orthogonal factors have determinant +1 or -1, so the absolute determinant is the product
    // of the singular values. Adding their logarithms avoids the overflow or underflow the product
    // itself could run into. A singular value of exactly 0 makes the sum minus infinity, the same
    // answer as for the refused shapes.
    VArray u, s, v;
    inq_svd(u, s, v);
    // The middle factor has the shape of the matrix itself, so this also turns away matrices that
    // are not square.
    if (s.is_empty() || s.inq_no_rows() != s.inq_no_cols())
        return -std::numeric_limits<double>::infinity();
    double sum = 0.0;
    for (int i = 0; i < s.inq_no_rows(); ++i)
        sum += std::log(s(i, i));
    return sum;
}

double VArray::inq_log_det() const
{
    if (len == 1)
        return std::log((*this)(0));
    if (!is_square() || len == 0) {
        report_diagnostic("VArray::inq_is_cholesky() -- the matrix must be square\n");
        return 0.0;
    }
    // With A = L * transposed(L) the determinant is the squared product of L's diagonal, hence
    // twice the sum of the logarithms. For diag(4, 9) the diagonal of L is 2, 3 and the result is
    // 2 * (ln 2 + ln 3) = ln 36. A matrix that has no such factor gives 0.0, as a non-square one
    // does.
    ZCholeskyDecomposition cholesky;
    if (!cholesky.decompose(to_z_matrix(*this)))
        return 0.0;
    const ZMatrix& l = cholesky.inq_factor();
    double sum = 0.0;
    for (int i = 0; i < l.inq_rows(); ++i)
        sum += std::log(l(i, i));
    return 2.0 * sum;
}

VArray VArray::inq_inverse() const
{
    return checked_inverse(*this, false, "inq_inverse");
}

VArray VArray::inq_inverse_sym_def() const
{
    return checked_inverse(*this, true, "inq_inverse_sym_def");
}

// Works through ZMatrix's own inversion instead of checked_inverse, and reports each refusal under
// its own name. The array itself is not changed; try_invert is the in-place form.
VArray VArray::invert() const
{
    if (inq_no_dims() >= 3) {
        report_diagnostic("VArray::invert - can only invert matrices of two dimensions\n");
        return VArray();
    }
    if (inq_no_rows() != inq_no_cols() || len == 0) {
        report_diagnostic("VArray::invert - matrix must be square\n");
        return VArray();
    }
    ZMatrix m = to_z_matrix(*this);
    if (!m.invert()) {
        report_diagnostic("VArray::invert - matrix is singular\n");
        return VArray();
    }
    return from_z_matrix(m);
}

// The array is overwritten in either case: after a failure it holds the empty result of invert and
// its old values are gone, so keep a copy if they are still needed.
bool VArray::try_invert()
{
    *this = invert();
    return !is_empty();
}

// The eigenvectors are the rows of the result, ordered by falling eigenvalue, and n == 0 asks for
// all of them. cv::eigen expects a symmetric matrix and does not check for it. When a request is
// refused, eigenvalues is left as it was.
VArray VArray::eigenvectors(VArray* eigenvalues, int n) const
{
    if (inq_no_dims() > 2 || inq_no_cols() != inq_no_rows() || len == 0) {
        report_diagnostic("VArray::eigenvectors -- array must be two dimensional and square\n");
        return VArray();
    }
    if (n < 0 || inq_no_cols() < n) {
        report_diagnostic("VArray::eigenvectors -- asking for more eigenvectors than rows/columns of matrix\n");
        return VArray();
    }
    cv::Mat values, vectors;
    cv::eigen(to_mat64(*this), values, vectors);
    VArray value_column = from_mat64(values);
    VArray vector_rows = from_mat64(vectors);
    if (n == 0) {
        if (eigenvalues != nullptr)
            *eigenvalues = std::move(value_column);
        return vector_rows;
    }
    // Values and vector rows are both sorted, so the n largest are simply the leading part of each
    // buffer: for n = 2 of a 4 x 4 matrix, the first 2 values and the first 8 vector elements.
    if (eigenvalues != nullptr)
        *eigenvalues = VArray(n, 1, value_column.inq_data_ptr());
    return VArray(n, inq_no_cols(), vector_rows.inq_data_ptr());
}

VArray VArray::eigenvectors(int n) const
{
    return eigenvectors(nullptr, n);
}

// The third factor comes out already transposed: its rows are the right singular vectors, and for
// a square matrix A = u * s * v without a further transpose. For an m x n matrix u and s are m x n
// and v is n x n. The outputs are written after the last read of this array. With three dims or
// more they are not touched, so callers pass new arrays and test for empty ones.
void VArray::inq_svd(VArrayBase& u_out, VArrayBase& s_out, VArrayMatrixBase& v_out) const
{
    if (inq_no_dims() >= 3) {
        report_diagnostic("VArray::inq_svd -- the matrix must be two dimensional\n");
        return;
    }
    const int m = inq_no_rows();
    const int n = inq_no_cols();
    VArray u(m, n), s(m, n), v(n, n);
    if (m == 2 && n == 2) {
        // The closed form: A = rotation(phi) * diag(sigma1, +-sigma2) * rotation(-theta).
        const double a00 = (*this)(0, 0), a01 = (*this)(0, 1), a10 = (*this)(1, 0), a11 = (*this)(1, 1);
        const double e = (a00 + a11) / 2, f = (a00 - a11) / 2, g = (a10 + a01) / 2, h = (a10 - a01) / 2;
        const double q = std::sqrt(e * e + h * h), r = std::sqrt(f * f + g * g);
        // q and r are not negative, so sigma1 is at least as large as the magnitude of d. The
        // closed form therefore delivers its values largest first, just like the sorted general
        // case.
        const double sigma1 = q + r, d = q - r;
        const double alpha = std::atan2(h, e), beta = std::atan2(g, f);
        const double theta = (alpha - beta) / 2, phi = (alpha + beta) / 2;
        v(0, 0) = std::cos(theta);
        v(0, 1) = -std::sin(theta);
        v(1, 0) = std::sin(theta);
        v(1, 1) = std::cos(theta);
        double sigma2 = 0.0;
        if (d > 0) {
            u(0, 0) = std::cos(phi);
            u(0, 1) = -std::sin(phi);
            u(1, 0) = std::sin(phi);
            u(1, 1) = std::cos(phi);
            sigma2 = d;
        } else {
            // A negative d would be a negative singular value. Its sign is moved into the second
            // column of u, which turns u from a rotation into a reflection. For diag(3, -1): q =
            // 1, r = 2, d = -1, so s = diag(3, 1) and u = diag(1, -1).
            u(0, 0) = std::cos(phi);
            u(0, 1) = std::sin(phi);
            u(1, 0) = std::sin(phi);
            u(1, 1) = -std::cos(phi);
            sigma2 = -d;
        }
        s(0, 0) = sigma1;
        s(1, 1) = sigma2;
        u_out.assign(u);
        s_out.assign(s);
        v_out.assign(v);
        return;
    }
    if (m > 0 && n > 0) {
        ZMatrix zu, zw, zv;
        to_z_matrix(*this).svd(zu, zw, zv);
        // Every one of the n values is sorted, largest first, so that the values a wide
        // matrix lacks (zeros) go last wherever the diagonalisation left them: the last
        // row of v is then a null direction.
        std::vector<int> order(at(n));
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&zw](int a, int b) { return zw(a, a) > zw(b, b); });
        for (int k = 0; k < n; ++k) {
            // x is where the k-th largest value stood before sorting. The columns of u and v must
            // be taken from the same x as the value, or the three factors no longer belong
            // together. Diagonal values 2, 0, 5 give the order 2, 0, 1.
            const int x = order[at(k)];
            for (int r = 0; r < m; ++r)
                u(r, k) = zu(r, x);
            // s has just m rows. For a wide matrix the values past them are dropped, while their
            // directions are still copied into v.
            if (k < m)
                s(k, k) = zw(x, x);
            for (int r = 0; r < n; ++r)
                v(r, k) = zv(r, x);
        }
        // Turns the singular vectors from columns into rows, to agree with the closed form.
        // solve_maximum_direction and solve_minimum_direction read the first and last row straight
        // from the buffer and depend on this.
        v.transpose();
    }
    u_out.assign(u);
    s_out.assign(s);
    v_out.assign(v);
}

// From A = u * s * v follows A = (u * v) * (transposed(v) * s * v): the returned orthogonal factor
// times a symmetric stretch. The orthogonal factor is a reflection when the determinant of A is
// negative. The products need a square matrix.
VArray VArray::inq_polar_decomposition(VArray* stretch) const
{
    VArray u, s, v;
    inq_svd(u, s, v);
    if (v.is_empty())
        return VArray();
    if (stretch != nullptr)
        *stretch = transposed(v) * s * v;
    return u * v;
}

// Full pivoting reorders the columns, so the returned factor times the triangular one gives this
// matrix's columns in pivot order, not in their original order.
VArray VArray::inq_qr_decomposition(VArray* triangular) const
{
    if (!is_square_matrix(*this)) {
        report_diagnostic("VArray::inq_qr_decomposition -- the matrix must be square\n");
        return VArray();
    }
    const int n = inq_no_rows();
    // The buffer is stored row by row while Eigen defaults to columns, so mapping it without the
    // row-major type would hand over the transposed matrix.
    const Eigen::Map<const RowMajorMatrix> a(data.get(), n, n);
    const Eigen::FullPivHouseholderQR<RowMajorMatrix> qr(a);
    VArray q(n, n);
    Eigen::Map<RowMajorMatrix>(q.data.get(), n, n) = qr.matrixQ();
    if (triangular != nullptr) {
        *triangular = VArray(n, n);
        // Below its diagonal matrixQR keeps the Householder vectors; the upper view replaces them
        // with zeros.
        Eigen::Map<RowMajorMatrix>(triangular->data.get(), n, n) =
            qr.matrixQR().triangularView<Eigen::Upper>().toDenseMatrix();
    }
    return q;
}

// Computes transposed(other) * this without building the transpose: with this 3 x 2 and other 3 x
// 4 the result is 4 x 2. Element types other than double and float give an empty array without a
// report.
VArray VArray::inq_transposed_product(const VArrayMatrixBase& other) const
{
    const char type = other.inq_type();
    if (type != 'd' && type != 'f')
        return VArray();
    if (other.inq_no_rows() != inq_no_rows() || other.inq_no_dims() > 2 || inq_no_dims() > 2) {
        report_diagnostic("VArray::inq_transposed_product -- the row counts of the matrices do not agree\n");
        return VArray();
    }
    const int rows = inq_no_rows(), cols = inq_no_cols(), other_cols = other.inq_no_cols();
    VArray result(other_cols, cols);
    // Instantiated once for double and once for float, so the other matrix is read in place, row
    // by row, and widened to double per element instead of being converted as a whole.
    auto fill = [&](const auto* o) {
        for (int j = 0; j < other_cols; ++j)
            for (int k = 0; k < cols; ++k) {
                double sum = 0.0;
                for (int d = 0; d < rows; ++d)
                    sum += static_cast<double>(o[at(d) * at(other_cols) + at(j)]) * (*this)(d, k);
                result(j, k) = sum;
            }
    };
    if (type == 'd')
        fill(static_cast<const double*>(other.inq_data()));
    else
        fill(static_cast<const float*>(other.inq_data()));
    return result;
}

VArray VArray::inq_matrix_exp() const
{
    if (!is_square_matrix(*this)) {
        report_diagnostic("VArray::inq_matrix_exp -- the matrix must be square\n");
        return VArray();
    }
    // Eigen's matrix functions read past their work buffers on NaN.
    if (!is_all_finite(*this)) {
        report_diagnostic("VArray::inq_matrix_exp -- the matrix holds a value that is not finite\n");
        return VArray();
    }
    const int n = inq_no_rows();
    const Eigen::Map<const RowMajorMatrix> a(data.get(), n, n);
    VArray result(n, n);
    Eigen::Map<RowMajorMatrix>(result.data.get(), n, n) = a.exp();
    return result;
}

// A refused matrix leaves this array empty, not unchanged; matrix_log and matrix_log_series behave
// the same way.
void VArray::matrix_exp()
{
    *this = inq_matrix_exp();
}

VArray VArray::inq_matrix_log() const
{
    if (!is_square_matrix(*this)) {
        report_diagnostic("VArray::inq_matrix_log -- the matrix must be square\n");
        return VArray();
    }
    if (!is_all_finite(*this)) {
        report_diagnostic("VArray::inq_matrix_log -- the matrix holds a value that is not finite\n");
        return VArray();
    }
    if (inq_no_rows() == 2) {
        // These are the elements of A - I. Below a squared norm of 0.16 (norm 0.4) the power
        // series is used in place of Eigen's logarithm. It runs up to the sixth power, and the
        // first term left out is at most 0.4^7 / 7, about 0.00023, in norm.
        const double d0 = (*this)(0, 0) - 1, d1 = (*this)(0, 1), d2 = (*this)(1, 0), d3 = (*this)(1, 1) - 1;
        if (d0 * d0 + d1 * d1 + d2 * d2 + d3 * d3 < 0.16)
            return inq_matrix_log_series(5);
    }
    const int n = inq_no_rows();
    const Eigen::Map<const RowMajorMatrix> a(data.get(), n, n);
    VArray result(n, n);
    Eigen::Map<RowMajorMatrix>(result.data.get(), n, n) = a.log();
    return result;
}

void VArray::matrix_log()
{
    *this = inq_matrix_log();
}

// Sums log(I + x) = x - x^2 / 2 + x^3 / 3 - ... with x = A - I, which converges when the
// eigenvalues of x are below 1 in magnitude. The first power is set before the loop, so n counts
// the further terms. For the 1 x 1 matrix 1.1 and n = 2: 0.1 - 0.005 + 0.000333 = 0.095333.
VArray VArray::inq_matrix_log_series(int n) const
{
    if (!is_square_matrix(*this)) {
        report_diagnostic("VArray::inq_matrix_log_series -- the matrix must be square\n");
        return VArray();
    }
    const VArray x = *this - eye_array(inq_no_rows());
    VArray result = x;
    VArray term = x;
    for (int k = 1; k <= n; ++k) {
        term = term * x;
        // At step k the term holds the power k + 1, so the divisor is k + 1 and the even powers,
        // reached at odd k, are subtracted.
        const double c = (k % 2 == 1 ? -1.0 : 1.0) / (k + 1);
        result.add_scaled(term, c);
    }
    return result;
}

void VArray::matrix_log_series(int n)
{
    *this = inq_matrix_log_series(n);
}

// Sums I + A + A^2 / 2 + ... + A^n / n. The divisors are k and not k factorial, so this is not the
// exponential. The 1 x 1 matrix 0.5 with n = 3 gives 1 + 0.5 + 0.125 + 0.041667 = 1.666667; n
// below 1 gives the identity.
VArray VArray::inq_harmonic_power_series(int n) const
{
    if (!is_square_matrix(*this)) {
        report_diagnostic("VArray::inq_harmonic_power_series -- the matrix must be square\n");
        return VArray();
    }
    VArray result = eye_array(inq_no_rows());
    VArray term = *this;
    for (int k = 1; k <= n; ++k) {
        result.add_scaled(term, 1.0 / k);
        // term must hold the power k + 1 for the next pass; after the last one the product would
        // be wasted.
        if (k != n)
            term = term * *this;
    }
    return result;
}

// Columns are samples: the result is A * transposed(A) / cols, with no mean subtracted. The matrix
// is symmetric, so k starts at i and both halves are stored together. Rows (1, 3) and (2, 4) give
// g(0, 1) = (1 * 2 + 3 * 4) / 2 = 7.
VArray VArray::inq_mean_outer_product() const
{
    const int rows = inq_no_rows(), cols = inq_no_cols();
    if (rows == 0 || cols == 0)
        return VArray();
    VArray g(rows, rows);
    for (int i = 0; i < rows; ++i)
        for (int k = i; k < rows; ++k) {
            double sum = 0.0;
            for (int j = 0; j < cols; ++j)
                sum += (*this)(i, j) * (*this)(k, j);
            g(i, k) = g(k, i) = sum / cols;
        }
    return g;
}

VArray VArray::inq_correlation(const VArrayBase& means, const VArrayBase& deviations) const
{
    VArray out;
    inq_correlation(means, deviations, out);
    return out;
}

// Rows are variables and columns are samples. At least two columns and non-zero deviations are
// needed, as the divisor would otherwise be 0. The row (1, 2, 3) with mean 2 and deviation 1,
// taken with itself, gives (1 + 0 + 1) / (1 * 1 * 2) = 1.
void VArray::inq_correlation(const VArrayBase& means, const VArrayBase& deviations, VArrayBase& out) const
{
    const int rows = inq_no_rows(), cols = inq_no_cols();
    if (means.inq_no_elements() < rows || deviations.inq_no_elements() < rows) {
        report_diagnostic("VArray::inq_correlation -- the means and deviations must hold a value per row\n");
        out.clear();
        return;
    }
    const VArray mean(means), deviation(deviations);
    VArray centred(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int k = 0; k < cols; ++k)
            centred(i, k) = (*this)(i, k) - mean(i);
    VArray result(rows, rows);
    const double divisor = cols - 1.0;
#pragma omp parallel for schedule(static)
    // Each pass writes to its own row of the upper triangle and keeps its sum local, so the
    // threads share nothing they write. The lower triangle is mirrored after the loop, once every
    // source element is complete.
    for (int i = 0; i < rows; ++i)
        for (int j = i; j < rows; ++j) {
            double sum = 0.0;
            for (int k = 0; k < cols; ++k)
                sum += centred(i, k) * centred(j, k);
            result(i, j) = sum / (deviation(i) * deviation(j) * divisor);
        }
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < i; ++j)
            result(i, j) = result(j, i);
    out.assign(result);
}

// Finds the column x that makes a * x closest to b. A square system is solved directly by LU; a
// taller one goes through the normal equations. An empty result stands for a refused or singular
// system.
VArray VArray::solve_least_squares(const VArrayBase& a_in, const VArrayBase& b_in)
{
    if (a_in.inq_no_dims() > 2 || !b_in.is_col_vector() || a_in.inq_no_rows() != b_in.inq_no_rows() ||
        a_in.inq_no_elements() == 0) {
        report_diagnostic("VArray::solve_least squares -- matrices are not appropriate size\n");
        return VArray();
    }
    if (a_in.inq_no_rows() < a_in.inq_no_cols()) {
        report_diagnostic("VArray::solve_least squares - not enough equations for unique solution\n");
        return VArray();
    }
    const VArray a(a_in), b(b_in);
    if (a.inq_no_rows() == a.inq_no_cols()) {
        cv::Mat x(a.inq_no_cols(), 1, CV_64F, cv::Scalar(0));
        if (!cv::solve(to_mat64(a), to_mat64(b), x, cv::DECOMP_LU)) {
            report_diagnostic("VArray::solve_least squares -- the system is singular\n");
            return VArray();
        }
        return from_mat64(x);
    }
    // From here on the name at is the transposed matrix and hides the index helper of the same
    // name.
    const VArray at = transposed(a);
    // Dependent columns in a make this product singular, which the checked inverse answers with an
    // empty array. For a = (1, 1, 1) and b = (1, 2, 6) the product is 3, the right side is 9 and x
    // = 3, the mean of b.
    const VArray normal_inverse = (at * a).inq_inverse();
    if (normal_inverse.is_empty()) {
        report_diagnostic("VArray::solve_least squares -- the system is singular\n");
        return VArray();
    }
    return normal_inverse * (at * b);
}

VArray VArray::solve_sparse(const VArray& a, const VArrayBase& b)
{
    const VSparseMatrix sparse(a);
    return sparse.solve_equations(VArray(b));
}

// Finds M with M * before close to after, one sample per column. Each row of M is a separate
// least-squares problem against the transposed before matrix, so there must be at least as many
// samples as before has rows. One failing row makes the whole result empty.
VArray VArray::solve_linear_mapping(const VArrayBase& before_in, const VArrayBase& after_in)
{
    if (before_in.inq_no_cols() != after_in.inq_no_cols()) {
        report_diagnostic("VArray::solve_linear_mapping -- data must have same number of columns before and after");
        return VArray();
    }
    const VArray before(before_in), after(after_in);
    const VArray before_t = transposed(before);
    const int e = after.inq_no_rows(), d = before.inq_no_rows(), samples = after.inq_no_cols();
    VArray mapping(e, d);
    for (int i = 0; i < e; ++i) {
        // Row i of after is contiguous, so it can be read as a column from its offset: with 5
        // samples, row 1 is elements 5 to 9.
        const VArray y(samples, 1, after.inq_data_ptr() + at(i) * at(samples));
        const VArray m = solve_least_squares(before_t, y);
        if (m.is_empty())
            return VArray();
        for (int k = 0; k < d; ++k)
            mapping(i, k) = m(k);
    }
    return mapping;
}

VArray VArray::solve_maximum_direction(const VArrayBase& a_in)
{
    if (a_in.inq_no_dims() >= 3) {
        report_diagnostic("VArray::solve_maximum_direction -- matrix must be two dimensional\n");
        return VArray();
    }
    VArray u, s, v;
    VArray(a_in).inq_svd(u, s, v);
    if (v.is_empty())
        return VArray();
    // The first row of v belongs to the largest singular value: it is the unit vector x for which
    // a * x is longest. Its sign is arbitrary.
    return VArray(v.inq_no_cols(), 1, v.inq_data_ptr());
}

VArray VArray::solve_minimum_direction(const VArrayBase& a_in)
{
    // A direction in n unknowns is fixed by n - 1 equations, so one row fewer than columns is
    // still accepted: 8 x 9 passes, 7 x 9 does not.
    if (a_in.inq_no_rows() + 1 < a_in.inq_no_cols() || a_in.inq_no_dims() >= 3) {
        report_diagnostic("VArray::solve_minimum_direction -- incoming matrix does not have enough equations\n");
        return VArray();
    }
    VArray u, s, v;
    VArray(a_in).inq_svd(u, s, v);
    if (v.is_empty())
        return VArray();
    const int n = v.inq_no_cols();
    // The last row of v is the unit vector that a maps to the shortest result, and a null
    // direction for an 8 x 9 matrix. With n = 9 it starts at element 72.
    return VArray(n, 1, v.inq_data_ptr() + at(n - 1) * at(n));
}

// The orthogonal matrix R that brings R * before closest to after in the least-squares sense, with
// samples as columns: decompose after * transposed(before) and drop the singular values. The
// determinant's sign is not forced, so R can be a reflection.
VArray VArray::solve_orthogonal_mapping(const VArrayBase& before, const VArrayBase& after)
{
    const VArray b = VArray(after) * transposed(VArray(before));
    if (b.is_empty())
        return VArray();
    VArray u, s, v;
    b.inq_svd(u, s, v);
    return u * v;
}

VArray VArray::quadratic_product_array(const VArrayBase& x, const VArrayBase& m, const VArrayBase& y)
{
    // Besides the shapes, m must map y's columns onto x's: cols(m) = rows(y) = rows(x).
    if (x.inq_no_dims() > 2 || m.inq_no_dims() > 2 || y.inq_no_dims() > 2 || !x.is_same_size(y) || !m.is_square() ||
        m.inq_no_cols() != y.inq_no_rows()) {
        report_diagnostic("VArray::quadratic product array -- the dimensions of the arguments are incompatible\n");
        return VArray();
    }
    // Value c of the result is transposed(x_c) * m * y_c for column c. Multiplying m * y by x
    // element by element and adding up the columns yields just these values, without the full cols
    // x cols product. For x = y = (1, 2) and m = diag(3, 4): (3, 8) becomes (3, 16), sum 19.
    VArray p = VArray(m) * VArray(y);
    p.pointwise_multiply(x);
    const int rows = p.inq_no_rows(), cols = p.inq_no_cols();
    VArray result(1, cols);
    for (int c = 0; c < cols; ++c) {
        double sum = 0.0;
        for (int r = 0; r < rows; ++r)
            sum += p(r, c);
        result(c) = sum;
    }
    return result;
}

// Keeps the nesting, so result[i][j] matches arrays[i][j] in rows and columns and empty inner
// lists stay empty. The number of layers is not carried over.
std::vector<std::vector<VArray>> zeros_like(const std::vector<std::vector<VArray>>& arrays)
{
    std::vector<std::vector<VArray>> result(arrays.size());
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        result[i].reserve(arrays[i].size());
        for (const VArray& a : arrays[i])
            result[i].emplace_back(a.inq_no_rows(), a.inq_no_cols());
    }
    return result;
}

} // namespace OrvixVisionLib
