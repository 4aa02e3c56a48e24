/*
 * Builds new float arrays from existing ones, and for the compound operators, sum_along and
 * select_rows changes the array itself. Scalar operations pass a small function to mapped, while
 * other methods copy this array and apply an in-place operation to the copy, or hand an empty
 * result to the shared function templates to fill. The matrix products and the float sums are
 * worked out here. Operands these methods reject give the empty array, so callers should test for
 * it. The two create functions at the end choose a matrix array class from a type name.
 */
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayBinaryFunctions.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayElements.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayIOFunctions.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayMatrixKernels.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayShapeFunctions.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayUnaryFunctions.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <Eigen/Core>
#include <opencv2/core.hpp>

#include <cmath>

// The float array's own operations: scalar and element-wise arithmetic,
// matrix products, comparisons, copies with an operation applied,
// reductions and selections. The base operations, the sums with another
// array and the row correlation are in VArrayF.cpp.

namespace OrvixVisionLib {

namespace {

using RowMajorF = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

} // namespace

// Takes a deep copy first, which gives the result its shape, and then replaces each element of the
// copy by f of itself. This array is not changed, and an empty one gives an empty result.
template <class F>
VArrayF VArrayF::mapped(F f) const
{
    VArrayF result(*this);
    float* p = result.data.get();
    for (int i = 0; i < len; ++i)
        p[i] = f(p[i]);
    return result;
}

// ---- scalar arithmetic ------------------------------------------------------------

VArrayF VArrayF::operator+(float x) const
{
    return mapped([x](float e) { return e + x; });
}

VArrayF VArrayF::operator-(float x) const
{
    // Adding the negated scalar rounds exactly as a subtraction does, so no separate loop is
    // needed.
    return *this + (-x);
}

VArrayF VArrayF::operator*(float x) const
{
    return mapped([x](float e) { return e * x; });
}

VArrayF VArrayF::operator/(float x) const
{
    // The reciprocal is rounded once and each product again, so the last bit can differ from a
    // true division. For x = 4 the factor 0.25 is exact and the results agree. For x = 0 the
    // factor is infinite: zero elements become NaN and other finite ones infinite.
    const float r = 1.0f / x;
    return mapped([r](float e) { return e * r; });
}

VArrayF& VArrayF::operator+=(float x)
{
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] += x;
    return *this;
}

VArrayF& VArrayF::operator-=(float x)
{
    return *this += -x;
}

VArrayF& VArrayF::operator*=(float x)
{
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] *= x;
    return *this;
}

VArrayF& VArrayF::operator/=(float x)
{
    // Uses the same rounded reciprocal as operator/, so that both forms of division give matching
    // values.
    return *this *= 1.0f / x;
}

// ---- element-wise arithmetic with another array ---------------------------------------

VArrayF VArrayF::operator-(const VArrayBase& b) const
{
    VArrayF result;
    VArrayBinaryFunctions<float>::subtract(*this, b, result);
    return result;
}

VArrayF& VArrayF::operator-=(const VArrayBase& b)
{
    VArrayBinaryFunctions<float>::subtract_in_place(*this, b);
    return *this;
}

// ---- matrix products -------------------------------------------------------------------

VArrayF VArrayF::operator*(const VArrayMatrixBase& m) const
{
    const int rows = inq_no_rows();
    const int inner = inq_no_cols();
    const int cols = m.inq_no_cols();
    // The element type is tested before the extents, so an unsupported type returns the empty
    // array without a report.
    if (m.inq_type() != 'f' && m.inq_type() != 'd')
        return VArrayF();
    if (m.inq_no_rows() != inner) {
        report_diagnostic("VArrayF::operator* -- the inner dimensions of the matrices do not agree\n");
        return VArrayF();
    }
    // The result has one layer, and only the first layer of each operand takes part. It starts
    // zero-filled, which is the right product when the inner extent is 0.
    VArrayF result(rows, cols, 1);
    if (rows == 0 || cols == 0)
        return result;
    if (m.inq_type() == 'f') {
        // The maps view the existing buffers without copying. They have to be row-major, because
        // column c of row r is stored at c + cols * r.
        const Eigen::Map<const RowMajorF> a(data.get(), rows, inner);
        const Eigen::Map<const RowMajorF> b(static_cast<const float*>(m.inq_data()), inner, cols);
        Eigen::Map<RowMajorF> out(result.data.get(), rows, cols);
        // The result buffer is new and overlaps neither operand, which noalias() requires: Eigen
        // then writes the product straight into it instead of through a temporary.
        out.noalias() = a * b;
        return result;
    }
    // A double right operand: every term in double, rounded to float, the
    // sum kept in float.
    const double* b = static_cast<const double*>(m.inq_data());
    // The row (1, 2) times the double column (3, 4) gives the terms 3 and 8 and the sum 11. The
    // index j + k * cols picks row k, column j of m.
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < inner; ++k)
                sum += static_cast<float>(static_cast<double>((*this)(i, k)) * b[j + static_cast<std::size_t>(k) * cols]);
            result(i, j) = sum;
        }
    }
    return result;
}

// Element (j, k) is the sum over d of m(d, j) * this(d, k), so the transpose of m is never formed.
// Only the first layers are used.
VArrayF VArrayF::inq_transposed_product(const VArrayMatrixBase& m) const
{
    const int depth = inq_no_rows();
    const int k_cols = inq_no_cols();
    const int j_cols = m.inq_no_cols();
    if (m.inq_type() != 'f' && m.inq_type() != 'd')
        return VArrayF();
    if (m.inq_no_rows() != depth) {
        report_diagnostic("VArrayF::inq_transposed_product -- the row counts of the matrices do not agree\n");
        return VArrayF();
    }
    VArrayF result(j_cols, k_cols, 1);
    const bool is_float = m.inq_type() == 'f';
    // Both pointers refer to the same buffer, and is_float decides which one is read. The other
    // must not be dereferenced, as its type does not match the stored elements.
    const float* mf = static_cast<const float*>(m.inq_data());
    const double* md = static_cast<const double*>(m.inq_data());
    for (int j = 0; j < j_cols; ++j) {
        for (int k = 0; k < k_cols; ++k) {
            float sum = 0.0f;
            for (int d = 0; d < depth; ++d) {
                // Row d, column j of m: with three columns, d = 2 and j = 1 give 1 + 2 * 3 = 7.
                const std::size_t at = j + static_cast<std::size_t>(d) * j_cols;
                if (is_float)
                    sum += mf[at] * (*this)(d, k);
                else
                    sum += static_cast<float>(md[at] * static_cast<double>((*this)(d, k)));
            }
            result(j, k) = sum;
        }
    }
    return result;
}

// ---- comparisons ------------------------------------------------------------------------

bool VArrayF::operator==(const VArrayF& b) const
{
    if (!is_same_size(b) || len != b.len)
        return false;
    for (int i = 0; i < len; ++i) {
        const float x = data[static_cast<std::size_t>(i)];
        const float y = b.data[static_cast<std::size_t>(i)];
        // Written as two ordered comparisons instead of x != y, because x != y is true when either
        // value is NaN.
        if (x < y || x > y)
            return false;
    }
    return true;
}

bool VArrayF::is_equal(const VArrayF& b, double tolerance) const
{
    if (!is_same_size(b) || len != b.len)
        return false;
    for (int i = 0; i < len; ++i) {
        const float difference = data[static_cast<std::size_t>(i)] - b.data[static_cast<std::size_t>(i)];
        // The negated test makes a NaN difference count as unequal, the opposite of operator==.
        // Two infinities of the same sign also subtract to NaN, so they differ here at any
        // tolerance.
        if (!(std::fabs(static_cast<double>(difference)) <= tolerance))
            return false;
    }
    return true;
}

// ---- copies with an operation applied -------------------------------------------------------

VArrayF VArrayF::inq_clamped_below(float x) const
{
    // A NaN element fails the comparison and is passed through unchanged; swapping the branches or
    // using another comparison could replace it by x.
    return mapped([x](float e) { return e < x ? x : e; });
}

VArrayF VArrayF::inq_clamped_to_byte_range() const
{
    VArrayF result(*this);
    result.clamp(0.0, 255.0);
    return result;
}

VArrayF VArrayF::inq_inverse() const
{
    // A singular matrix is reported by the inversion and gives the empty array.
    VArrayF result(*this);
    // The inversion works on the copy, so this array keeps its values, and whatever a failed
    // attempt left in the copy is discarded.
    if (!result.inverse())
        return VArrayF();
    return result;
}

VArrayF VArrayF::inq_inverse_sym_def() const
{
    // A singular matrix is reported by the inversion and gives the empty array.
    VArrayF result(*this);
    if (!result.inverse_sym_def())
        return VArrayF();
    return result;
}

VArrayF VArrayF::inq_pointwise_product(const VArrayBase& b) const
{
    VArrayF result(*this);
    result.pointwise_multiply(b);
    return result;
}

VArrayF VArrayF::inq_pointwise_quotient(const VArrayBase& b) const
{
    VArrayF result(*this);
    // The divisor is first converted into a temporary float array, so its values are rounded to
    // float before they are used.
    result.pointwise_divide(VArrayF(b));
    return result;
}

VArrayF VArrayF::inq_eigenvalues() const
{
    // OpenCV raises an error for a matrix that is not square; the library
    // reports instead and answers the empty array.
    if (inq_no_dims() > 2 || inq_no_rows() != inq_no_cols() || len == 0) {
        report_diagnostic("VArrayF::inq_eigenvalues -- the matrix must be square\n");
        return VArrayF();
    }
    // The matrix header borrows this array's buffer without copying it. The const_cast is needed
    // because the constructor takes a mutable pointer, while cv::eigen only reads its source. It
    // also assumes symmetry and does not check it.
    const cv::Mat matrix(inq_no_rows(), inq_no_cols(), CV_32F, const_cast<float*>(data.get()));
    cv::Mat values;
    cv::eigen(matrix, values);
    VArrayF result;
    VArrayIOFunctions<float>::convert_from_cv_mat(values, result, true);
    return result;
}

VArrayF VArrayF::inq_correlation(const VArrayBase& means, const VArrayBase& stds) const
{
    return inq_row_correlation(means, stds);
}

VArrayF VArrayF::eye_array(int rows, int cols)
{
    VArrayF result;
    result.eye(rows, cols);
    return result;
}

// ---- reductions -----------------------------------------------------------------------------

double VArrayF::inq_sum() const
{
    // Summing in double keeps small terms that a float total would lose: 16777216 + 1 stays
    // 16777216 in float but gives 16777217 here.
    double sum = 0.0;
    for (int i = 0; i < len; ++i)
        sum += data[static_cast<std::size_t>(i)];
    return sum;
}

float VArrayF::inq_min() const
{
    if (len == 0)
        return 0.0f;
    float smallest = 0.0f;
    float largest = 0.0f;
    // One call finds both extremes and one is dropped here. Code that needs both should call
    // float_min_max itself instead of scanning twice.
    float_min_max(*this, smallest, largest);
    return smallest;
}

float VArrayF::inq_max() const
{
    if (len == 0)
        return 0.0f;
    float smallest = 0.0f;
    float largest = 0.0f;
    float_min_max(*this, smallest, largest);
    return largest;
}

VArrayF VArrayF::inq_sum_along(int dim) const
{
    VArrayF result;
    VArrayUnaryFunctions<float>::inq_sum_along(*this, dim, result);
    return result;
}

// The sums are complete in a temporary before the move assignment frees the old buffer, so the
// input is not overwritten while it is read. The array takes on the reduced shape.
void VArrayF::sum_along(int dim)
{
    *this = inq_sum_along(dim);
}

VArrayF VArrayF::float_sums(int dim, const char* name) const
{
    if (inq_no_dims() > 3) {
        report_diagnostic("VArrayF::%s - not implemented for more than three dimensions\n", name);
        return VArrayF();
    }
    const int rows = inq_no_rows();
    const int cols = inq_no_cols();
    const int layers = inq_no_layers();
    int out_rows = 0;
    int out_cols = 0;
    int out_layers = 0;
    // The callers pass only 0, 1 or 2 as dim, so the shape is always one of the three reductions.
    detail::reduced_shape(rows, cols, layers, dim, out_rows, out_cols, out_layers);
    VArrayF result(out_rows, out_cols, out_layers);
    float* out = result.data.get();
    const float* in = data.get();
    // Each run covers the elements that add up to one output value. For a 2 x 3 array and dim 0,
    // output 1 has first 1, step 3 and n 2, so it adds elements 1 and 4.
    detail::for_each_run(rows, cols, layers, dim, [&](std::size_t o, std::size_t first, std::size_t step, int n) {
        float sum = 0.0f;
        for (int k = 0; k < n; ++k)
            sum += in[first + step * static_cast<std::size_t>(k)];
        out[o] = sum;
    });
    return result;
}

VArrayF VArrayF::sum0() const
{
    return float_sums(0, "sum0");
}

VArrayF VArrayF::sum1() const
{
    return float_sums(1, "sum1");
}

VArrayF VArrayF::sum2() const
{
    return float_sums(2, "sum2");
}

VArrayF VArrayF::inq_max_along(int dim) const
{
    VArrayF result;
    VArrayUnaryFunctions<float>::inq_max_along(*this, dim, result);
    return result;
}

VArrayF VArrayF::inq_min_along(int dim) const
{
    VArrayF result;
    VArrayUnaryFunctions<float>::inq_min_along(*this, dim, result);
    return result;
}

VArrayF VArrayF::inq_mean_along(int dim) const
{
    VArrayF result;
    result.set_mean_along(*this, dim);
    return result;
}

VArrayF VArrayF::inq_var_along(int dim, const VArrayF& mean) const
{
    int out_rows = 0;
    int out_cols = 0;
    int out_layers = 0;
    // An invalid dim ends here with the empty array and no report, before the extents are used.
    if (!detail::reduced_shape(inq_no_rows(), inq_no_cols(), inq_no_layers(), dim, out_rows, out_cols, out_layers))
        return VArrayF();
    // The means are read once per result element.
    if (mean.inq_no_elements() < out_rows * out_cols * out_layers) {
        report_diagnostic("VArrayF::inq_var_along -- the means do not match the dimension\n");
        return VArrayF();
    }
    VArrayF result;
    VArrayMatrixKernels::variance_along_dim(*this, mean, dim, result);
    return result;
}

VArrayF VArrayF::inq_var_along(int dim) const
{
    VArrayF result;
    result.set_variance_along(*this, dim);
    return result;
}

VArrayF VArrayF::inq_std_along(int dim) const
{
    // The variance is a new array, so taking the root in place leaves this array alone. An empty
    // variance stays empty, since the root loop has nothing to visit.
    VArrayF result = inq_var_along(dim);
    result.sqrt();
    return result;
}

VArrayF VArrayF::inq_std_along(int dim, const VArrayF& mean) const
{
    VArrayF result = inq_var_along(dim, mean);
    result.sqrt();
    return result;
}

// ---- selections ----------------------------------------------------------------------------------

VArrayF VArrayF::inq_col(int col) const
{
    VArrayF result;
    VArrayShapeFunctions<float>::inq_col(*this, result, col);
    return result;
}

VArrayF VArrayF::inq_row(int row) const
{
    VArrayF result;
    VArrayShapeFunctions<float>::inq_row(*this, result, row);
    return result;
}

VArrayF VArrayF::inq_layer(int layer) const
{
    VArrayF result;
    VArrayShapeFunctions<float>::inq_layer(*this, result, layer);
    return result;
}

VArrayF VArrayF::inq_cols(int first, int last) const
{
    VArrayF result;
    // The range selectors take the result last, whereas the single row, column and layer selectors
    // take it before the index.
    VArrayShapeFunctions<float>::inq_cols(*this, first, last, result);
    return result;
}

VArrayF VArrayF::inq_rows(int first, int last) const
{
    VArrayF result;
    VArrayShapeFunctions<float>::inq_rows(*this, first, last, result);
    return result;
}

VArrayF VArrayF::inq_cols(const VArrayBase& mask) const
{
    VArrayF result;
    VArrayShapeFunctions<float>::inq_cols(*this, mask, result);
    return result;
}

VArrayF VArrayF::inq_rows(const VArrayBase& mask) const
{
    VArrayF result;
    VArrayShapeFunctions<float>::inq_rows(*this, mask, result);
    return result;
}

// The selection is finished in a temporary before this array gives up its buffer, so mask is no
// longer read when the old values go.
void VArrayF::select_rows(const VArrayBase& mask)
{
    *this = inq_rows(mask);
}


// ---- matrix arrays by element-type name -------------------------------------------------

std::unique_ptr<VArrayMatrixBase> VArrayMatrixBase::create(const VString& type_name)
{
    // Lower-casing makes the match independent of case, so "Float" and "FLOAT" both select
    // VArrayF.
    const VString name = type_name.inq_lower();
    if (name == "double")
        return std::make_unique<VArray>();
    if (name == "float")
        return std::make_unique<VArrayF>();
    // Any other name gives a null pointer without a report, so the caller has to test the result
    // before using it.
    return nullptr;
}

std::unique_ptr<VArrayMatrixBase> VArrayMatrixBase::create(const VString& type_name, int rows, int cols, int layers)
{
    // The name is matched before anything is constructed, so an unknown one allocates no elements
    // whatever the extents are.
    const VString name = type_name.inq_lower();
    if (name == "double")
        return std::make_unique<VArray>(rows, cols, layers);
    if (name == "float")
        return std::make_unique<VArrayF>(rows, cols, layers);
    return nullptr;
}

} // namespace OrvixVisionLib
