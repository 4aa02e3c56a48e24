// The double array's element-wise maths: elementary functions, rounding, clamping and
// rescaling, pointwise operations with a second array, weighting and normalisation of
// rows and columns, whole-array predicates and the Cholesky factor.

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include "Utility/Maths/ZCholeskyDecomposition.h"
#include "Utility/Maths/ZMatrix.h"
#include "Vision/OrvixVisionLib/Core/VMaths.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace OrvixVisionLib {

namespace {

// Turns an int index into the unsigned type that the subscript of data takes. The index must not
// be negative, since -1 would become a huge value.
std::size_t at(int i)
{
    return static_cast<std::size_t>(i);
}

// A copy of a with every element f(x).
template <class F>
VArray each(const VArray& a, F f)
{
    // The result starts as a copy, so it keeps the shape of a. Each element is read once, just
    // before it is overwritten.
    VArray result(a);
    double* p = result.inq_data_ptr();
    for (int i = 0; i < result.inq_no_elements(); ++i)
        p[i] = f(p[i]);
    return result;
}

// A copy of a with every element f(x, y), y of the same-size other array (converted to
// double); other sizes are reported with the message and give the empty array.
template <class F>
VArray each_pair(const VArray& a, const VArrayBase& other, const char* message, F f)
{
    // A null message is for callers that have already compared the sizes and reported under their
    // own name, as pointwise_maximum() does.
    if (!a.is_same_size(other)) {
        if (message != nullptr)
            report_diagnostic("%s", message);
        return VArray();
    }
    const VArray y(other);
    VArray result(a);
    double* p = result.inq_data_ptr();
    for (int i = 0; i < result.inq_no_elements(); ++i)
        p[i] = f(p[i], y(i));
    return result;
}

// Maps a to 0 and b to 255 on a straight line and cuts off what falls outside. With a = 10 and b =
// 20, x = 15 gives 127.5, which is not rounded, and x = 25 gives 382.5, cut to 255. The two ends
// must differ, because their difference is the divisor.
double byte_rescaled(double x, double a, double b)
{
    return clamp_value((x - a) * 255.0 * (1.0 / (b - a)), 0.0, 255.0);
}

enum class Norm { sum, l2 };

// Divides each line of result (a row or a column of a) by its sum or its l2 norm, where
// that is not 0: `lines` lines of `along` elements, element k of line l at element(l, k).
template <class Element>
void normalise_lines(const VArray& a, VArray& result, Norm norm, int lines, int along, Element element)
{
    for (int l = 0; l < lines; ++l) {
        double s = 0.0;
        for (int k = 0; k < along; ++k) {
            const double x = a(element(l, k));
            s += norm == Norm::sum ? x : x * x;
        }
        if (norm == Norm::l2)
            s = std::sqrt(s);
        if (s != 0.0) {
            const double factor = 1.0 / s;
            for (int k = 0; k < along; ++k)
                result(element(l, k)) *= factor;
        }
    }
}

VArray normalise_columns_of(const VArray& a, Norm norm)
{
    if (a.inq_no_dims() > 2) {
        report_diagnostic("VArray::normalise_columns -- operation undefined for arrays of more than two dimensions\n");
        return VArray();
    }
    VArray result(a);
    const int rows = a.inq_no_rows(), cols = a.inq_no_cols();
    if (norm == Norm::l2 && cols == 1) {
        // A single column is divided as a whole, without the zero test.
        double s = 0.0;
        for (int r = 0; r < rows; ++r)
            s += a(r) * a(r);
        const double factor = 1.0 / std::sqrt(s);
        for (int r = 0; r < rows; ++r)
            result(r) *= factor;
        return result;
    }
    // Elements lie row by row, so row r and column c meet at r * cols + c; with 3 columns, row 2
    // and column 1 give index 7. Here the column is the line and the row runs along it.
    normalise_lines(a, result, norm, cols, rows, [cols](int c, int r) { return r * cols + c; });
    return result;
}

VArray normalise_rows_of(const VArray& a, Norm norm)
{
    if (a.inq_no_dims() > 2) {
        report_diagnostic("VArray::normalise_rows -- operation undefined for arrays of more than two dimensions\n");
        return VArray();
    }
    VArray result(a);
    const int cols = a.inq_no_cols();
    // The index formula is the one used for columns, with the roles exchanged: the row is now the
    // line and the column runs along it.
    normalise_lines(a, result, norm, a.inq_no_rows(), cols, [cols](int r, int c) { return r * cols + c; });
    return result;
}

// A copy of a with every element of row r times v(r); v holds at least a's rows.
VArray rows_weighted(const VArray& a, const VArray& v)
{
    // v is read by a single index, so a row vector works as well as a column vector. The callers
    // check its length first.
    VArray result(a);
    for (int r = 0; r < a.inq_no_rows(); ++r)
        for (int c = 0; c < a.inq_no_cols(); ++c)
            result(r, c) *= v(r);
    return result;
}

// A copy of a with every element f(x, y), y the element of other at the same index
// (converted to double); an other of fewer elements is reported and gives the empty array.
template <class F>
VArray each_with_leading(const VArray& a, const VArrayBase& other, const char* message, F f)
{
    // Only the element counts are compared, not the shapes. With 4 elements in a and 6 in other,
    // the first 4 of other are used and the last 2 ignored.
    if (other.inq_no_elements() < a.inq_no_elements()) {
        report_diagnostic("%s", message);
        return VArray();
    }
    const VArray y(other);
    VArray result(a);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        result(i) = f(a(i), y(i));
    return result;
}

} // namespace

VArray VArray::inq_exp() const
{
    return each(*this, [](double x) { return std::exp(x); });
}

void VArray::exp()
{
    *this = inq_exp();
}

// Zero gives minus infinity and a negative element gives NaN; the overload with floor_value
// replaces both.
VArray VArray::inq_log() const
{
    return each(*this, [](double x) { return std::log(x); });
}

void VArray::log()
{
    *this = inq_log();
}

// floor_value is the result for elements that are not above 0, NaN included, and not a lower bound
// on the logarithm. With floor_value = -10 a zero becomes -10, yet 1e-20 still becomes about -46.
VArray VArray::inq_log(double floor_value) const
{
    return each(*this, [floor_value](double x) { return x > 0 ? std::log(x) : floor_value; });
}

void VArray::log(double floor_value)
{
    *this = inq_log(floor_value);
}

VArray VArray::inq_atan() const
{
    return each(*this, [](double x) { return std::atan(x); });
}

VArray VArray::inq_abs() const
{
    return each(*this, [](double x) { return std::fabs(x); });
}

VArray VArray::inq_sqrt() const
{
    return each(*this, [](double x) { return std::sqrt(x); });
}

VArray VArray::inq_square() const
{
    return each(*this, [](double x) { return x * x; });
}

// There is no test for zero: a zero element becomes an infinity with the sign of that zero.
VArray VArray::inq_reciprocal() const
{
    return each(*this, [](double x) { return 1.0 / x; });
}

void VArray::reciprocal()
{
    *this = inq_reciprocal();
}

// A negative element with a fractional p gives NaN; inq_power_normalization_pointwise() keeps the
// sign instead.
VArray VArray::inq_power_pointwise(double p) const
{
    return each(*this, [p](double x) { return std::pow(x, p); });
}

void VArray::power_pointwise(double p)
{
    *this = inq_power_pointwise(p);
}

// Here the in-place method does the work on a copy, the reverse of exp() and log(), which assign
// the result of their inq_ forms. Making floor() call this method would recurse without end.
VArray VArray::inq_floor() const
{
    VArray result(*this);
    result.floor();
    return result;
}

VArray VArray::inq_ceil() const
{
    VArray result(*this);
    result.ceil();
    return result;
}

VArray VArray::inq_round() const
{
    VArray result(*this);
    result.round();
    return result;
}

VArray VArray::inq_power_normalization_pointwise(double p) const
{
    // Writing the test as a negated range also rejects a NaN power, for which both comparisons are
    // false.
    if (!(p > 0.0 && p <= 1.0)) {
        report_diagnostic("VArray::inq_power_normalization_pointwise -- power should be between 0 and 1");
        return VArray();
    }
    return each(*this, [p](double x) {
        // The power is taken of the magnitude and the sign put back afterwards, so negative
        // elements stay real: with p = 0.5, -9 becomes -3.
        const double sign = x > 0 ? 1.0 : x == 0 ? 0.0 : -1.0;
        return sign * std::pow(std::fabs(x), p);
    });
}

VArray VArray::inq_clamp(double low, double high) const
{
    // The lower bound is applied first, so the upper one has the last word if low is greater than
    // high.
    VArray result(*this);
    result.clamp_below(low);
    result.clamp_above(high);
    return result;
}

// NaN is replaced by x_max here, whereas inq_clamp_below() lets NaN through because its comparison
// is then false.
VArray VArray::inq_clamp_above(double x_max) const
{
    return each(*this, [x_max](double x) { return (x > x_max || std::isnan(x)) ? x_max : x; });
}

VArray VArray::inq_clamp_below(double x_min) const
{
    return each(*this, [x_min](double x) { return x < x_min ? x_min : x; });
}

// Limits the values without asking for rounding, so 127.6 keeps its fraction;
// inq_fit_to_byte_range() is the variant for whole numbers.
VArray VArray::inq_clamp_to_byte_range() const
{
    VArray result(*this);
    result.clamp(0, 255);
    return result;
}

VArray VArray::inq_fit_to_byte_range() const
{
    VArray result(*this);
    result.fit_to_byte_range();
    return result;
}

// a and b are the ends of the output range: the smallest element goes to a and the largest to b.
// The elements 2, 4, 6 rescaled to 0 and 1 become 0, 0.5, 1. An a above b reverses the order.
VArray VArray::inq_rescale(double a, double b) const
{
    if (len == 0)
        return VArray(*this);
    const double lo = inq_min(), hi = inq_max();
    // With all elements equal there is no span to divide by, so every element becomes a.
    if (!(hi > lo))
        return each(*this, [a](double) { return a; });
    return ((*this - lo) * ((b - a) / (hi - lo))) + a;
}

void VArray::rescale(double a, double b)
{
    *this = inq_rescale(a, b);
}

// Here a and b describe the input range, unlike in inq_rescale(), where they are the output range.
// Values outside them end at 0 or 255.
VArray VArray::inq_rescale_to_byte_range(double a, double b) const
{
    return each(*this, [a, b](double x) { return byte_rescaled(x, a, b); });
}

void VArray::rescale_to_byte_range(double a, double b)
{
    *this = inq_rescale_to_byte_range(a, b);
}

VArray VArray::inq_rescale_to_byte_range() const
{
    // An empty array has no smallest or largest element to serve as the range, so it is returned
    // before they are asked for.
    if (len == 0)
        return VArray(*this);
    return inq_rescale_to_byte_range(inq_min(), inq_max());
}

void VArray::rescale_to_byte_range()
{
    *this = inq_rescale_to_byte_range();
}

// When y is NaN the comparison fails and x is kept; a NaN in x also stays.
VArray VArray::inq_pointwise_maximum(const VArrayBase& other) const
{
    return each_pair(*this, other, "VArray:: inq_pointwise_maximum-- dimensions are not compatible\n",
                     [](double x, double y) { return y > x ? y : x; });
}

void VArray::pointwise_maximum(const VArrayBase& other)
{
    // The sizes are tested here so that a mismatch leaves this array untouched. Assigning the
    // result of inq_pointwise_maximum() would replace it with the empty array.
    if (!is_same_size(other)) {
        report_diagnostic("VArray:: pointwise_maximum-- dimensions are not compatible\n");
        return;
    }
    *this = each_pair(*this, other, nullptr, [](double x, double y) { return y > x ? y : x; });
}

VArray VArray::inq_pointwise_minimum(const VArrayBase& other) const
{
    return each_pair(*this, other, "VArray:: inq_pointwise_minimum-- dimensions are not compatible\n",
                     [](double x, double y) { return min_double(y, x); });
}

void VArray::pointwise_minimum(const VArrayBase& other)
{
    if (!is_same_size(other)) {
        report_diagnostic("VArray:: pointwise_minimum-- dimensions are not compatible\n");
        return;
    }
    *this = each_pair(*this, other, nullptr, [](double x, double y) { return min_double(y, x); });
}

// Gives 1 where the elements are equal and 0 elsewhere. Equality means neither smaller nor
// greater, so a NaN on either side counts as equal.
VArray VArray::inq_pointwise_compare(const VArrayBase& other) const
{
    return each_pair(*this, other, "VArray:: inq_pointwise_compare -- dimensions are not compatible\n",
                     [](double x, double y) { return (x < y || x > y) ? 0.0 : 1.0; });
}

// Unlike pointwise_maximum(), a size mismatch leaves this array empty, because the empty result is
// assigned.
void VArray::pointwise_compare(const VArrayBase& other)
{
    *this = inq_pointwise_compare(other);
}

VArray VArray::inq_pointwise_difference(const VArrayBase& other) const
{
    return each_pair(*this, other, "VArray:: inq_pointwise_difference-- dimensions are not compatible\n",
                     [](double x, double y) { return (x < y || x > y) ? 1.0 : 0.0; });
}

void VArray::pointwise_difference(const VArrayBase& other)
{
    *this = inq_pointwise_difference(other);
}

VArray VArray::inq_pointwise_product(const VArrayBase& other) const
{
    VArray result(*this);
    result.pointwise_multiply(other);
    return result;
}

VArray VArray::inq_pointwise_divide(const VArrayMatrixBase& other) const
{
    // The in-place division returns without a change when the divisor is too short; without this
    // test the caller would get an undivided copy instead of the empty array.
    if (other.inq_no_elements() < len) {
        report_diagnostic("VArray::inq_pointwise_divide -- the divisor holds fewer elements than the array\n");
        return VArray();
    }
    VArray result(*this);
    result.pointwise_divide(other);
    return result;
}

// An element counts as true when it is below or above 0, so NaN counts as false.
VArray VArray::inq_logical_and(const VArrayBase& other) const
{
    return each_pair(*this, other, "VArray::inq_logical_and -- arrays not the same size\n", [](double x, double y) {
        return ((x < 0 || x > 0) && (y < 0 || y > 0)) ? 1.0 : 0.0;
    });
}

VArray VArray::inq_logical_or(const VArrayBase& other) const
{
    return each_pair(*this, other, "VArray::inq_logical_or -- arrays not the same size\n", [](double x, double y) {
        return ((x < 0 || x > 0) || (y < 0 || y > 0)) ? 1.0 : 0.0;
    });
}

// The counterpart of inq_pointwise_difference() with a looser demand: other may have another shape
// or more elements, and pairs are formed by plain index.
VArray VArray::inq_logical_differ(const VArrayBase& other) const
{
    return each_with_leading(*this, other, "VArray::inq_logical_differ -- the second array holds fewer elements\n",
                             [](double x, double y) { return (y < x || y > x) ? 1.0 : 0.0; });
}

VArray VArray::inq_logical_same(const VArrayBase& other) const
{
    return each_with_leading(*this, other, "VArray::inq_logical_same -- the second array holds fewer elements\n",
                             [](double x, double y) { return (y < x || y > x) ? 0.0 : 1.0; });
}

VArray VArray::inq_pointwise_maximum(double v) const
{
    return each(*this, [v](double x) { return v > x ? v : x; });
}

void VArray::pointwise_maximum(double v)
{
    *this = inq_pointwise_maximum(v);
}

VArray VArray::inq_pointwise_minimum(double v) const
{
    return each(*this, [v](double x) { return min_double(v, x); });
}

void VArray::pointwise_minimum(double v)
{
    *this = inq_pointwise_minimum(v);
}

VArray VArray::inq_logical_not() const
{
    return each(*this, [](double x) { return (x < 0 || x > 0) ? 0.0 : 1.0; });
}

VArray VArray::inq_weight_columns(const VArray& v) const
{
    // One weight per column is needed. A third dimension is accepted as long as it holds a single
    // layer, since the loops below visit only rows and columns.
    if (inq_no_layers() > 1 || inq_no_dims() > 3 || !v.is_row_vector() || v.inq_no_cols() != inq_no_cols()) {
        report_diagnostic("VArray::inq_weight_columns -- operates on 2D matrix with row vector of same no of rows\n");
        return VArray();
    }
    VArray result(*this);
    for (int r = 0; r < inq_no_rows(); ++r)
        for (int c = 0; c < inq_no_cols(); ++c)
            result(r, c) = v(c) * result(r, c);
    return result;
}

// A vector that is refused leaves this array empty, as the empty result is assigned; weight_rows()
// behaves alike.
void VArray::weight_columns(const VArray& v)
{
    *this = inq_weight_columns(v);
}

VArray VArray::inq_weight_rows(const VArray& v) const
{
    if (inq_no_layers() > 1 || inq_no_dims() > 3 || !v.is_col_vector() || v.inq_no_rows() != inq_no_rows()) {
        report_diagnostic("VArray::inq_weight_rows -- operates on 2D matrix with column vector of same no of columns\n");
        return VArray();
    }
    return rows_weighted(*this, v);
}

void VArray::weight_rows(const VArray& v)
{
    *this = inq_weight_rows(v);
}

VArray VArray::inq_pointwise_product_rows(const VArray& v) const
{
    // Only the number of values matters, so v may have any shape, and values beyond the last row
    // are ignored. inq_weight_rows() insists on a column vector of exact length.
    if (v.len < inq_no_rows()) {
        report_diagnostic("VArray::inq_pointwise_product_rows -- the vector holds fewer values than there are rows\n");
        return VArray();
    }
    return rows_weighted(*this, v);
}

// The product of this matrix and the diagonal matrix of d, without building the latter: d(c)
// scales column c. For the row 1, 3 and d = 2, 10 the result is 2, 30.
VArray VArray::multiply_by_diagonal(const VArray& d) const
{
    if (d.len != inq_no_cols()) {
        report_diagnostic("VArray::multiply_by_diagonal: dims don't match");
        return VArray();
    }
    VArray result(inq_no_rows(), d.len);
    for (int r = 0; r < inq_no_rows(); ++r)
        for (int c = 0; c < d.len; ++c)
            result(r, c) = d(c) * (*this)(r, c);
    return result;
}

// The diagonal matrix stands on the left here, so d(r) scales row r and d needs one value per row.
VArray VArray::premultiply_by_diagonal(const VArray& d) const
{
    if (d.len != inq_no_rows()) {
        report_diagnostic("VArray::premultiply_by_diagonal: dims don't match");
        return VArray();
    }
    VArray result(d.len, inq_no_cols());
    for (int r = 0; r < d.len; ++r)
        for (int c = 0; c < inq_no_cols(); ++c)
            result(r, c) = d(r) * (*this)(r, c);
    return result;
}

VArray VArray::inq_normalise_columns() const
{
    return normalise_columns_of(*this, Norm::sum);
}

void VArray::normalise_columns()
{
    *this = inq_normalise_columns();
}

VArray VArray::inq_normalise_columns_l2() const
{
    return normalise_columns_of(*this, Norm::l2);
}

void VArray::normalise_columns_l2()
{
    *this = inq_normalise_columns_l2();
}

VArray VArray::inq_normalise_rows() const
{
    return normalise_rows_of(*this, Norm::sum);
}

void VArray::normalise_rows()
{
    *this = inq_normalise_rows();
}

VArray VArray::inq_normalise_rows_l2() const
{
    return normalise_rows_of(*this, Norm::l2);
}

void VArray::normalise_rows_l2()
{
    *this = inq_normalise_rows_l2();
}

bool VArray::inq_is_binary() const
{
    for (int i = 0; i < len; ++i) {
        const double x = data[at(i)];
        // Fails only for a value that differs from both 0 and 1. An empty array passes.
        if ((x < 0 || x > 0) && (x < 1 || x > 1))
            return false;
    }
    return true;
}

bool VArray::inq_is_finite() const
{
    for (int i = 0; i < len; ++i)
        if (!std::isfinite(data[at(i)]))
            return false;
    return true;
}

// The comparison is exact, with no tolerance: a diagonal element of 1.0000001 already gives false.
bool VArray::inq_is_identity() const
{
    if (!is_square())
        return false;
    const int n = inq_no_rows();
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const double x = (*this)(r, c), expected = r == c ? 1.0 : 0.0;
            if (x < expected || x > expected)
                return false;
        }
    return true;
}

bool VArray::inq_is_image() const
{
    return is_three_layer() || is_2d();
}

bool VArray::inq_is_in_range(double low, double high) const
{
    for (int i = 0; i < len; ++i) {
        const double x = data[at(i)];
        // Both ends belong to the range. The negated form makes NaN fail, as it satisfies neither
        // comparison.
        if (!(low <= x && x <= high))
            return false;
    }
    return true;
}

bool VArray::inq_is_zero() const
{
    for (int i = 0; i < len; ++i)
        if (!(data[at(i)] == 0.0))
            return false;
    return true;
}

// Returns the Cholesky factor itself, not a yes or no. The empty array stands for failure.
VArray VArray::inq_is_cholesky() const
{
    if (!is_square() || len == 0) {
        report_diagnostic("VArray::inq_is_cholesky() -- the matrix must be square\n");
        return VArray();
    }
    ZCholeskyDecomposition cholesky;
    // A matrix that cannot be decomposed gives the empty array without a diagnostic, unlike one
    // that is not square.
    if (!cholesky.decompose(ZMatrix(inq_no_rows(), inq_no_cols(), data.get())))
        return VArray();
    // l refers to a matrix inside the local decomposition object, so the result must be built
    // before that object goes out of scope.
    const ZMatrix& l = cholesky.inq_factor();
    return VArray(l.inq_rows(), l.inq_columns(), l.data());
}

// When there is no factor the matrix is lost: the empty array takes its place.
void VArray::cholesky()
{
    *this = inq_is_cholesky();
}

} // namespace OrvixVisionLib
