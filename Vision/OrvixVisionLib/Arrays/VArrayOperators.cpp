/*
 * Implements arithmetic, matrix product, comparisons and assignment for the double array. Scalar
 * operators that return a new array pass a lambda to mapped, array sums and differences go to
 * VArrayBinaryFunctions, and the remaining ones loop over the flat buffer. A size mismatch in a
 * division, product or mask comparison is reported and answered with an empty array, so callers
 * can detect it by the result's size. The compound forms differ: /= clears this array on a
 * mismatch, add_scaled leaves it alone, and *= takes over whatever the product returned.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include "Vision/OrvixVisionLib/Arrays/VArrayBinaryFunctions.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayElements.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <Eigen/Core>

#include <cmath>
#include <mutex>

// The operators of the double array.

namespace OrvixVisionLib {

// Copying this array gives the result its shape; the copied values are then overwritten with f of
// the originals, and this array stays as it was.
template <class F>
VArray VArray::mapped(F f) const
{
    VArray result(*this);
    for (int i = 0; i < len; ++i)
        result.data[static_cast<std::size_t>(i)] = f(data[static_cast<std::size_t>(i)]);
    return result;
}

// ---- assignment ---------------------------------------------------------------

VArray& VArray::operator=(const VArray& other)
{
    assign(other);
    return *this;
}

// Overload resolution prefers the form above for a VArray argument, so this one serves arguments
// known only as VArrayBase.
VArray& VArray::operator=(const VArrayBase& other)
{
    assign(other);
    return *this;
}

VArray& VArray::operator=(VArray&& other) noexcept
{
    // Without this test a self-move would clear the very contents it is meant to keep.
    if (&other == this)
        return *this;
    // Emptying this array first means the swaps leave other with the empty state, not with this
    // array's old contents. Shape and buffer have to be swapped together, or the element count
    // would no longer match the data.
    clear();
    swap_shape(other);
    data.swap(other.data);
    return *this;
}

// ---- scalars --------------------------------------------------------------------

VArray VArray::operator+(double x) const
{
    return mapped([x](double e) { return e + x; });
}

VArray VArray::operator-(double x) const
{
    return mapped([x](double e) { return e - x; });
}

VArray VArray::operator*(double x) const
{
    return mapped([x](double e) { return e * x; });
}

VArray VArray::operator/(double x) const
{
    // One division, then a multiplication per element, so the last bit can differ from a true
    // quotient: 49 / 49 comes out just below 1. For x = 0 the factor is infinite and elements
    // equal to 0 become NaN.
    const double factor = 1.0 / x;
    return mapped([factor](double e) { return e * factor; });
}

VArray& VArray::operator+=(double x)
{
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] += x;
    return *this;
}

VArray& VArray::operator-=(double x)
{
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] -= x;
    return *this;
}

VArray& VArray::operator*=(double x)
{
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] *= x;
    return *this;
}

VArray& VArray::operator/=(double x)
{
    // Uses the same reciprocal as operator/, so both forms yield identical values.
    const double factor = 1.0 / x;
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] *= factor;
    return *this;
}

// ---- element by element ---------------------------------------------------------

VArray VArray::operator+(const VArrayBase& b) const
{
    VArray result;
    VArrayBinaryFunctions<double>::add(*this, b, result);
    return result;
}

VArray VArray::operator-(const VArrayBase& b) const
{
    VArray result;
    VArrayBinaryFunctions<double>::subtract(*this, b, result);
    return result;
}

VArray& VArray::operator+=(const VArrayBase& b)
{
    VArrayBinaryFunctions<double>::add_in_place(*this, b);
    return *this;
}

VArray& VArray::operator-=(const VArrayBase& b)
{
    VArrayBinaryFunctions<double>::subtract_in_place(*this, b);
    return *this;
}

namespace {

// Stricter than comparing element counts: a 2 x 3 and a 3 x 2 array both hold 6 elements but do
// not match.
bool same_five_extents(const VArrayBase& a, const VArrayBase& b)
{
    for (int i = 0; i < 5; ++i)
        if (a.inq_dim(i) != b.inq_dim(i))
            return false;
    return true;
}

} // namespace

VArray VArray::operator/(const VArray& b) const
{
    if (!same_five_extents(*this, b)) {
        report_diagnostic("VArray::operator/ -- arrays are not same size - can't do pointwise division\n");
        return VArray();
    }
    VArray result(*this);
    // A true division for each element, unlike the scalar form. Divisors of 0 are not caught and
    // give infinite or NaN elements.
    for (int i = 0; i < len; ++i)
        result.data[static_cast<std::size_t>(i)] /= b.data[static_cast<std::size_t>(i)];
    return result;
}

VArray& VArray::operator/=(const VArray& b)
{
    if (!same_five_extents(*this, b)) {
        report_diagnostic("VArray::operator/= -- arrays are not same size - can't do pointwise division\n");
        // The old contents are lost on a mismatch, so the caller cannot carry on with the
        // undivided values.
        clear();
        return *this;
    }
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] /= b.data[static_cast<std::size_t>(i)];
    return *this;
}

VArray& VArray::add_scaled(const VArray& b, double factor)
{
    // Only the element count matters, not the shape, and surplus elements of b are ignored. With 1
    // 2 here, 10 20 30 in b and factor 0.5, the result is 6 12.
    if (b.len < len) {
        report_diagnostic("VArray::add_scaled -- the other array holds fewer elements than this one\n");
        return *this;
    }
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] += factor * b.data[static_cast<std::size_t>(i)];
    return *this;
}

// ---- matrix product ---------------------------------------------------------------

VArray VArray::operator*(const VArrayMatrixBase& b) const
{
    // Only the first layer of each operand takes part, and the result has one layer: 2 x 3 times 3
    // x 4 gives 2 x 4 x 1.
    const int rows = inq_no_rows();
    const int inner = inq_no_cols();
    const int cols = b.inq_no_cols();
    const char type = b.inq_type();
    if (type != 'f' && type != 'd')
        return VArray();
    if (b.inq_no_rows() != inner) {
        report_diagnostic("VArray::operator* -- the columns of the left matrix do not match the rows of the right "
                          "matrix\n");
        return VArray();
    }
    // The product is built in an array of its own, so both operands stay readable throughout, even
    // when b is this array.
    VArray result;
    if (!result.resize(rows, cols, 1))
        return VArray();
    // With no rows or no columns there is nothing to compute; the result still carries its
    // extents.
    if (result.len == 0)
        return result;
    // A float right-hand matrix cannot be mapped as double, so it takes this plain loop. Each
    // element is widened before the multiplication and the sum runs in double.
    if (type == 'f') {
        const float* other = detail::elements<float>(b);
        // Element (k, j) of the right matrix lies at j + k * cols: with 4 columns, (2, 1) is
        // element 9. When inner is 0 the sums stay 0.
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j) {
                double sum = 0.0;
                for (int k = 0; k < inner; ++k)
                    sum += (*this)(i, k) * static_cast<double>(other[j + static_cast<std::size_t>(k) * cols]);
                result(i, j) = sum;
            }
        return result;
    }
    // Double products run single-threaded in Eigen, for every product of the
    // process from the first one on. The setting is process-wide: made once, so
    // that products on several threads do not write it at the same time.
    static std::once_flag single_threaded;
    std::call_once(single_threaded, [] { Eigen::setNbThreads(1); });
    using Matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    // The maps are views of the existing buffers; their row-major order has to agree with the
    // arrays' layout.
    const Eigen::Map<const Matrix> left(data.get(), rows, inner);
    const Eigen::Map<const Matrix> right(detail::elements<double>(b), inner, cols);
    Eigen::Map<Matrix> product(result.data.get(), rows, cols);
    // Without a shared dimension each sum is empty, so the product is all zeros. Otherwise noalias
    // lets Eigen write straight into the result, which is valid because that buffer belongs to
    // neither operand.
    if (inner == 0)
        product.setZero();
    else
        product.noalias() = left * right;
    return result;
}

// The product is finished before the move assignment replaces this array, so b may be this array.
// The shape can change, and a refused product leaves this array empty.
VArray& VArray::operator*=(const VArrayMatrixBase& b)
{
    *this = *this * b;
    return *this;
}

// ---- comparisons and logic ---------------------------------------------------------

namespace {

// Builds a mask of 1.0 and 0.0 in the shape of a. The message goes through "%s" so that none of
// its characters are taken as format directives.
template <class Relation>
VArray compare(const VArray& a, const VArray& b, Relation relation, const char* message)
{
    if (!a.is_same_size(b)) {
        report_diagnostic("%s", message);
        return VArray();
    }
    // The mask starts as a copy of a, so m[i] still holds a's value when the relation reads it and
    // is overwritten right after.
    VArray mask(a);
    const double* other = b.inq_data_ptr();
    double* m = mask.inq_data_ptr();
    for (int i = 0; i < mask.inq_no_elements(); ++i)
        m[i] = relation(m[i], other[i]) ? 1.0 : 0.0;
    return mask;
}

} // namespace

VArray VArray::operator<(const VArray& b) const
{
    return compare(*this, b, [](double e, double v) { return e < v; }, "VArray::operator< -- arrays must be same size\n");
}

VArray VArray::operator<=(const VArray& b) const
{
    return compare(*this, b, [](double e, double v) { return e <= v; },
                   "VArray::operator<= -- arrays must be same size\n");
}

VArray VArray::operator>(const VArray& b) const
{
    return compare(*this, b, [](double e, double v) { return e > v; }, "VArray::operator> -- arrays must be same size\n");
}

VArray VArray::operator>=(const VArray& b) const
{
    return compare(*this, b, [](double e, double v) { return e >= v; },
                   "VArray::operator>= -- arrays must be same size\n");
}

// As an overload this does not short-circuit: both operands are evaluated in full. NaN counts as
// true, since it differs from 0.
VArray VArray::operator&&(const VArray& b) const
{
    return compare(*this, b, [](double e, double v) { return e != 0 && v != 0; },
                   "VArray::operator && -- arrays not the same size\n");
}

VArray VArray::operator||(const VArray& b) const
{
    return compare(*this, b, [](double e, double v) { return e != 0 || v != 0; },
                   "VArray::operator || -- arrays not the same size\n");
}

// The scalar comparisons return a mask, not a single bool. A NaN element gives 0 here and in the
// other ordered ones.
VArray VArray::operator<(double x) const
{
    return mapped([x](double e) { return e < x ? 1.0 : 0.0; });
}

VArray VArray::operator<=(double x) const
{
    return mapped([x](double e) { return e <= x ? 1.0 : 0.0; });
}

VArray VArray::operator>(double x) const
{
    return mapped([x](double e) { return e > x ? 1.0 : 0.0; });
}

VArray VArray::operator>=(double x) const
{
    return mapped([x](double e) { return e >= x ? 1.0 : 0.0; });
}

VArray VArray::operator==(double x) const
{
    return mapped([x](double e) { return e == x ? 1.0 : 0.0; });
}

// Here a NaN element gives 1, because NaN is unequal to everything.
VArray VArray::operator!=(double x) const
{
    return mapped([x](double e) { return e != x ? 1.0 : 0.0; });
}

// Unlike the scalar form, this answers one bool for the whole array. The comparison is exact, so
// an array holding a NaN is not equal even to itself.
bool VArray::operator==(const VArray& b) const
{
    // The count is tested along with the extents because the loop reads b up to this array's len.
    if (len != b.len || !same_five_extents(*this, b))
        return false;
    for (int i = 0; i < len; ++i)
        if (data[static_cast<std::size_t>(i)] != b.data[static_cast<std::size_t>(i)])
            return false;
    return true;
}

bool VArray::operator!=(const VArray& b) const
{
    return !(*this == b);
}

bool VArray::is_equal_within(const VArray& b, double tolerance) const
{
    if (!is_same_size(b))
        return false;
    // Written as a negated <= so that a NaN difference counts as unequal; a plain > would let it
    // pass. The bound is inclusive: a difference of 0.5 passes a tolerance of 0.5. Two infinities
    // of the same sign also fail, as their difference is NaN.
    for (int i = 0; i < len; ++i)
        if (!(std::fabs(data[static_cast<std::size_t>(i)] - b.data[static_cast<std::size_t>(i)]) <= tolerance))
            return false;
    return true;
}

} // namespace OrvixVisionLib
