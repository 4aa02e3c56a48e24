/*
 * Runs the element loops of the matrix operations for float and double arrays. Each kernel nests
 * one visit_real call per array, which turns the runtime type letters into typed pointers, so the
 * inner loops are compiled for each combination of the two types. Kernels that write a result
 * shape it first and fetch its element pointer only afterwards, since sizing may replace the
 * buffer. No state is kept between calls. Vectors and divisors are indexed without a bounds check,
 * so the caller has to compare the sizes beforehand.
 */
#include "Vision/OrvixVisionLib/Arrays/VArrayMatrixKernels.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayElements.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace OrvixVisionLib {

namespace {

// Calls f with the typed element pointer of a float or double array; false
// for any other type.
template <class A, class F>
bool visit_real(A& a, F&& f)
{
    // f is a generic lambda, instantiated once for each case. The kernels ignore the returned
    // flag, so an array with another letter simply ends the nest at that level and the loops
    // inside never run.
    switch (a.inq_type()) {
    case 'f': f(detail::elements<float>(a)); return true;
    case 'd': f(detail::elements<double>(a)); return true;
    default: return false;
    }
}

// visit_real hands out a pointer to const for a const array. Stripping the pointer and then the
// const turns const float* into float, a type usable for local values and casts.
template <class P>
using element_of = std::remove_const_t<std::remove_pointer_t<P>>;

// Applies op(element, vector value) to row r of the first layer, the vector
// value converted to the matrix's type first.
template <class Op>
void rows_in_place(VArrayBase& matrix, const VArrayBase& vector, Op op)
{
    const int rows = matrix.inq_no_rows();
    const int cols = matrix.inq_no_cols();
    visit_real(matrix, [&](auto* m) {
        using M = element_of<decltype(m)>;
        visit_real(vector, [&](const auto* v) {
            for (int r = 0; r < rows; ++r) {
                // Converted once per row, before op, so both operands have type M and a float
                // matrix is computed in float even when the vector holds doubles.
                const M value = static_cast<M>(v[r]);
                // The index is widened before the multiplication so that a large matrix does not
                // overflow int. With 4 columns, row 2 starts at element 8.
                M* row = m + static_cast<std::size_t>(r) * cols;
                for (int c = 0; c < cols; ++c)
                    row[c] = op(row[c], value);
            }
        });
    });
}

// result takes the source's shape; the first layer receives op(source
// element, r) in the source's precision, the further layers 0.
template <class Op>
void rows_into(const VArrayBase& source, VArrayBase& result, Op op)
{
    const int rows = source.inq_no_rows();
    const int cols = source.inq_no_cols();
    // This has to come before visit_real takes the result's pointer. When the resize fails,
    // nothing is written.
    if (!result.resize_to_match(source))
        return;
    const std::size_t first_layer = static_cast<std::size_t>(rows) * cols;
    visit_real(result, [&](auto* out) {
        using R = element_of<decltype(out)>;
        // Clears what lies behind the first layer: for 2 x 3 x 4 that is elements 6 to 23. The min
        // keeps the start of the range from passing its end.
        std::fill(out + std::min<std::size_t>(first_layer, result.inq_no_elements()), out + result.inq_no_elements(),
                  R(0));
        visit_real(source, [&](const auto* in) {
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c) {
                    const std::size_t i = static_cast<std::size_t>(r) * cols + c;
                    // op works in the source's type and only its answer is converted, so a double
                    // source with a float result is rounded to float once, at the end.
                    out[i] = static_cast<R>(op(in[i], r));
                }
        });
    });
}

// The rounding rules of the library's maths helpers, safe for every value:
// results beyond the int range saturate and NaN gives 0.
double round_up_value(double x)
{
    return truncate_up_to_int32(x);
}

double round_down_value(double x)
{
    return floor_to_int32(x);
}

double round_half_away_value(double x)
{
    return round_half_away_to_int32(x);
}

template <class Round>
void round_all(VArrayBase& matrix, Round round)
{
    const int n = matrix.inq_no_elements();
    visit_real(matrix, [&](auto* m) {
        using M = element_of<decltype(m)>;
        // The rounding goes through double, which holds every int exactly. Storing into a float
        // matrix can still shift large values: a saturated 2147483647 becomes 2147483648.
        for (int i = 0; i < n; ++i)
            m[i] = static_cast<M>(round(static_cast<double>(m[i])));
    });
}

// Inverts an n x n row-major block in place. The determinant is not tested: a zero one makes the
// reciprocal infinite and the entries infinite or NaN, which the caller has to look for. Only
// sizes 2 and 3 have closed forms; n = 1 takes the LU path.
template <class T>
void invert_block(T* m, int n)
{
    if (n == 2) {
        // All four entries are copied first because the writes below overwrite them. For 4 7 / 2 6
        // the determinant is 10 and k is 0.1, giving 0.6 -0.7 / -0.2 0.4.
        const T a = m[0], b = m[1], c = m[2], d = m[3];
        const T k = T(1) / (a * d - b * c);
        m[0] = k * d;
        m[1] = -k * b;
        m[2] = -k * c;
        m[3] = k * a;
        return;
    }
    if (n == 3) {
        const T m00 = m[0], m01 = m[1], m02 = m[2];
        const T m10 = m[3], m11 = m[4], m12 = m[5];
        const T m20 = m[6], m21 = m[7], m22 = m[8];
        // The three descending diagonal products minus the three ascending ones. For a diagonal
        // block 2, 4, 5 this is 40, so k is 0.025 and m[0] becomes 0.025 * 20 = 0.5.
        const T det = m00 * m11 * m22 + m01 * m12 * m20 + m02 * m10 * m21 - m02 * m11 * m20 - m01 * m10 * m22 -
                      m00 * m12 * m21;
        const T k = T(1) / det;
        // Each entry is a cofactor of the transposed position, already carrying its sign: m[1],
        // row 0 column 1, uses the cofactor of row 1 column 0. Swapping two of these lines would
        // return the transposed inverse.
        m[0] = k * (m11 * m22 - m12 * m21);
        m[1] = k * (m02 * m21 - m01 * m22);
        m[2] = k * (m01 * m12 - m02 * m11);
        m[3] = k * (m12 * m20 - m10 * m22);
        m[4] = k * (m00 * m22 - m02 * m20);
        m[5] = k * (m02 * m10 - m00 * m12);
        m[6] = k * (m10 * m21 - m11 * m20);
        m[7] = k * (m01 * m20 - m00 * m21);
        m[8] = k * (m00 * m11 - m01 * m10);
        return;
    }
    if (n <= 0)
        return;
    using Matrix = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    // The map is a view of the caller's buffer, not a copy, and its row-major order matches the
    // layout of m.
    Eigen::Map<Matrix> block(m, n, n);
    // The inverse is completed in a matrix of its own before the block is overwritten, so no input
    // is lost halfway.
    const Matrix inverse = Eigen::PartialPivLU<Matrix>(block).inverse();
    block = inverse;
}

} // namespace

void VArrayMatrixKernels::add_vector_to_rows(VArrayBase& matrix, const VArrayBase& vector)
{
    rows_in_place(matrix, vector, [](auto x, auto v) { return x + v; });
}

void VArrayMatrixKernels::multiply_rows_by_vector(VArrayBase& matrix, const VArrayBase& vector)
{
    rows_in_place(matrix, vector, [](auto x, auto v) { return x * v; });
}

void VArrayMatrixKernels::subtract_vector_from_rows(VArrayBase& matrix, const VArrayBase& vector)
{
    rows_in_place(matrix, vector, [](auto x, auto v) { return x - v; });
}

void VArrayMatrixKernels::standardise_rows(VArrayBase& matrix, const VArrayBase& mean, const VArrayBase& spread)
{
    const int rows = matrix.inq_no_rows();
    const int cols = matrix.inq_no_cols();
    visit_real(matrix, [&](auto* m) {
        using M = element_of<decltype(m)>;
        visit_real(mean, [&](const auto* mu) {
            visit_real(spread, [&](const auto* s) {
                // A row 2 4 6 with mean 4 and spread 2 becomes -1 0 1. A spread of 0 is divided by
                // like any other: elements off the mean turn infinite, those equal to it NaN.
                for (int r = 0; r < rows; ++r) {
                    const M centre = static_cast<M>(mu[r]);
                    const M scale = static_cast<M>(s[r]);
                    M* row = m + static_cast<std::size_t>(r) * cols;
                    for (int c = 0; c < cols; ++c)
                        row[c] = (row[c] - centre) / scale;
                }
            });
        });
    });
}

void VArrayMatrixKernels::subtract_vector_from_rows_into(const VArrayBase& source, const VArrayBase& vector,
                                                         VArrayBase& result)
{
    // The source is visited here only to learn its type S, in which the vector value is read;
    // rows_into fetches the element pointer again for itself. v is taken before rows_into resizes
    // the result, so result must not be the same array as vector.
    visit_real(source, [&](const auto* in) {
        using S = element_of<decltype(in)>;
        visit_real(vector, [&](const auto* v) {
            rows_into(source, result, [&](S x, int r) { return x - static_cast<S>(v[r]); });
        });
        (void)in;
    });
}

void VArrayMatrixKernels::standardise_rows_into(const VArrayBase& source, const VArrayBase& mean,
                                                const VArrayBase& spread, VArrayBase& result)
{
    // Three nested visits fix the types of source, mean and spread before rows_into runs. If one
    // of them is neither float nor double, the result is not even resized. As above, result has to
    // be separate from mean and spread.
    visit_real(source, [&](const auto* in) {
        using S = element_of<decltype(in)>;
        visit_real(mean, [&](const auto* mu) {
            visit_real(spread, [&](const auto* s) {
                rows_into(source, result,
                          [&](S x, int r) { return (x - static_cast<S>(mu[r])) / static_cast<S>(s[r]); });
            });
        });
        (void)in;
    });
}

void VArrayMatrixKernels::mean_along_dim(const VArrayBase& source, int dim, VArrayBase& result)
{
    int rows, cols, layers;
    // An invalid dim returns here, before the result is touched.
    if (!detail::reduced_shape(source.inq_no_rows(), source.inq_no_cols(), source.inq_no_layers(), dim, rows, cols,
                               layers))
        return;
    // The source's extents and elements are read again after this line, so result must be a
    // different array from source.
    result.zeros(rows, cols, layers);
    visit_real(result, [&](auto* out) {
        using R = element_of<decltype(out)>;
        visit_real(source, [&](const auto* in) {
            // o is the output element, and the n inputs it averages start at first, step apart.
            // Along dim 0 of a 2 x 3 matrix, column 1 consists of elements 1 and 4: first 1, step
            // 3, n 2.
            detail::for_each_run(source.inq_no_rows(), source.inq_no_cols(), source.inq_no_layers(), dim,
                                 [&](std::size_t o, std::size_t first, std::size_t step, int n) {
                                     double sum = 0.0;
                                     for (int k = 0; k < n; ++k)
                                         sum += in[first + step * k];
                                     out[o] = static_cast<R>(sum * (1.0 / n));
                                 });
        });
    });
}

void VArrayMatrixKernels::variance_along_dim(const VArrayBase& source, const VArrayBase& mean, int dim,
                                             VArrayBase& result)
{
    int rows, cols, layers;
    if (!detail::reduced_shape(source.inq_no_rows(), source.inq_no_cols(), source.inq_no_layers(), dim, rows, cols,
                               layers))
        return;
    // Both source and mean are read after this resize, so result has to be separate from both.
    if (!result.resize(rows, cols, layers))
        return;
    visit_real(result, [&](auto* out) {
        using R = element_of<decltype(out)>;
        visit_real(mean, [&](const auto* mu) {
            visit_real(source, [&](const auto* in) {
                detail::for_each_run(source.inq_no_rows(), source.inq_no_cols(), source.inq_no_layers(), dim,
                                     [&](std::size_t o, std::size_t first, std::size_t step, int n) {
                                         // mean is indexed by the same o as the output, so it must
                                         // have been reduced along the same dim. A float mean
                                         // brings its own rounding into the deviations, although
                                         // they are summed in double.
                                         const double m = mu[o];
                                         double sum = 0.0;
                                         for (int k = 0; k < n; ++k) {
                                             const double d = in[first + step * k] - m;
                                             sum += d * d;
                                         }
                                         // Divides by n, not n - 1: the values 2 and 4 about mean
                                         // 3 give (1 + 1) / 2 = 1.
                                         out[o] = static_cast<R>(sum * (1.0 / n));
                                     });
            });
        });
    });
}

void VArrayMatrixKernels::transpose_into(const VArrayBase& source, VArrayBase& result)
{
    const int rows = source.inq_no_rows();
    const int cols = source.inq_no_cols();
    const int layers = source.inq_no_layers();
    // The extents change places here and the source is still to be read, so source and result
    // cannot be the same array.
    if (!result.resize(cols, rows, layers))
        return;
    const std::size_t plane = static_cast<std::size_t>(rows) * cols;
    visit_real(result, [&](auto* out) {
        using R = element_of<decltype(out)>;
        visit_real(source, [&](const auto* in) {
            for (int l = 0; l < layers; ++l) {
                const auto* src = in + plane * l;
                R* dst = out + plane * l;
                // Source and target strides differ: a source row is cols long, a target row is
                // rows long. In a 2 x 3 layer, element (0, 2) moves from index 2 to index 4.
                for (int r = 0; r < rows; ++r)
                    for (int c = 0; c < cols; ++c)
                        dst[r + static_cast<std::size_t>(c) * rows] = static_cast<R>(src[c + static_cast<std::size_t>(r) * cols]);
            }
        });
    });
}

void VArrayMatrixKernels::divide_elements(VArrayBase& matrix, const VArrayBase& other)
{
    const int n = matrix.inq_no_elements();
    visit_real(matrix, [&](auto* m) {
        using M = element_of<decltype(m)>;
        visit_real(other, [&](const auto* d) {
            // The count comes from matrix, so other needs at least that many elements. Each
            // divisor is converted to M first; a double too small for float becomes 0 there and
            // the quotient infinite or NaN.
            for (int i = 0; i < n; ++i)
                m[i] = m[i] / static_cast<M>(d[i]);
        });
    });
}

void VArrayMatrixKernels::logistic_in_place(VArrayBase& matrix)
{
    const int n = matrix.inq_no_elements();
    visit_real(matrix, [&](auto* m) {
        using M = element_of<decltype(m)>;
        // Extreme inputs settle at the limits without a special case: for a float element of -100
        // the exponential overflows to infinity and the result is 0, while a large positive
        // element gives 1. An element of 0 gives 0.5.
        for (int i = 0; i < n; ++i)
            m[i] = M(1) / (std::exp(-m[i]) + M(1));
    });
}

void VArrayMatrixKernels::invert_small_matrix(float* block, int n)
{
    invert_block(block, n);
}

void VArrayMatrixKernels::invert_small_matrix(double* block, int n)
{
    invert_block(block, n);
}

void VArrayMatrixKernels::round_up_elements(VArrayBase& matrix)
{
    round_all(matrix, round_up_value);
}

void VArrayMatrixKernels::round_down_elements(VArrayBase& matrix)
{
    round_all(matrix, round_down_value);
}

void VArrayMatrixKernels::round_elements(VArrayBase& matrix)
{
    round_all(matrix, round_half_away_value);
}

std::unique_ptr<VArrayMatrixBase> VArrayMatrixKernels::new_matrix(char type, int rows, int cols, int layers)
{
    // The caller must test for null, the answer to any other letter. The returned pointer can
    // destroy either type because the base's destructor is virtual.
    switch (type) {
    case 'd': return std::make_unique<VArray>(rows, cols, layers);
    case 'f': return std::make_unique<VArrayF>(rows, cols, layers);
    default: return nullptr;
    }
}

} // namespace OrvixVisionLib
