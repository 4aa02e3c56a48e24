// The double array's reductions: whole-array and per-dimension sums, extremes,
// variances, order statistics, vector products, log-sum-exp, centring and distinct values.

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include "Vision/OrvixVisionLib/Arrays/VArrayMatrixKernels.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayUnaryFunctions.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace OrvixVisionLib {

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// Subscripts and lengths are int in this class, while the containers index by size_t. The argument
// must not be negative, since the cast would turn it into a huge index.
std::size_t at(int i)
{
    return static_cast<std::size_t>(i);
}

// The sort runs on a copy, so the order statistics below leave the array's own order alone. Each
// call costs a full copy and sort.
std::vector<double> sorted_values(const VArray& a)
{
    std::vector<double> values(a.inq_data_ptr(), a.inq_data_ptr() + a.inq_no_elements());
    std::sort(values.begin(), values.end());
    return values;
}

// The reduction along dim by one of the element-type family's routines; any other dim
// gives the empty array.
template <class F>
VArray along(const VArray& a, int dim, F reduce)
{
    if (dim < 0 || dim > 2)
        return VArray();
    // The routine fills a fresh array, never the source, because it clears its output before it
    // reads the input.
    VArray out;
    reduce(a, dim, out);
    return out;
}

// The checked forms max0 .. sum2.
template <class F>
VArray along_checked(const VArray& a, int dim, const char* name, F reduce)
{
    // This test is what separates max0 and its siblings from inq_max(dim) and its siblings, which
    // go straight to along without looking at the number of dimensions.
    if (a.inq_no_dims() > 3) {
        report_diagnostic("VArray::%s - not implemented for more than three dimensions\n", name);
        return VArray();
    }
    return along(a, dim, reduce);
}

// These three wrappers fix the element type to double and give each routine one plain signature,
// so that it can be handed to along as an argument.
void max_along(const VArray& a, int dim, VArray& out)
{
    VArrayUnaryFunctions<double>::inq_max_along(a, dim, out);
}
void min_along(const VArray& a, int dim, VArray& out)
{
    VArrayUnaryFunctions<double>::inq_min_along(a, dim, out);
}
void sum_along(const VArray& a, int dim, VArray& out)
{
    VArrayUnaryFunctions<double>::inq_sum_along(a, dim, out);
}

} // namespace

// An empty array gives 1.0, the product of no factors.
double VArray::inq_prod() const
{
    double product = 1.0;
    for (int i = 0; i < len; ++i)
        product *= data[at(i)];
    return product;
}

// The empty case is settled here with NaN, so the element-type routine is only asked about arrays
// that have at least one element.
double VArray::inq_max() const
{
    return len == 0 ? not_a_number : VArrayUnaryFunctions<double>::inq_max(*this);
}

double VArray::inq_min() const
{
    return len == 0 ? not_a_number : VArrayUnaryFunctions<double>::inq_min(*this);
}

// Two passes are made, the first for the mean and the second for the squared deviations. The
// divisor is len, not len - 1, so this is the population variance: 1, 2, 3, 4 has mean 2.5 and
// squared deviations adding up to 5, which gives 1.25. A single element gives 0.
double VArray::inq_var() const
{
    if (len == 0)
        return not_a_number;
    const double mean = inq_mean();
    double sum = 0.0;
    for (int i = 0; i < len; ++i)
        sum += (data[at(i)] - mean) * (data[at(i)] - mean);
    return sum / len;
}

// NaN from an empty array passes through the square root unchanged.
double VArray::inq_std() const
{
    return std::sqrt(inq_var());
}

double VArray::inq_median() const
{
    if (len == 0)
        return not_a_number;
    const std::vector<double> v = sorted_values(*this);
    // With an even count, half is the upper of the two middle positions. For 4, 1, 3, 2 the sorted
    // values are 1, 2, 3, 4 and half is 2, so the result is (2 + 3) / 2 = 2.5.
    const std::size_t half = at(len / 2);
    return len % 2 == 1 ? v[half] : (v[half - 1] + v[half]) / 2.0;
}

// The result is always an element of the array, never an average: for 4, 1, 3, 2 it is 3 where
// inq_median gives 2.5.
double VArray::inq_median_upper() const
{
    if (len == 0)
        return not_a_number;
    return sorted_values(*this)[at(len / 2)];
}

// The fraction is the total share to leave out, half of it at each end of the sorted values. 0
// gives the plain mean and 1 leaves a single middle element.
double VArray::inq_trimmed_mean(double fraction) const
{
    // A NaN fraction has to be caught here, because clamp would let it through and converting NaN
    // to an int index is undefined.
    if (len == 0 || std::isnan(fraction))
        return not_a_number;
    const double f = std::clamp(fraction, 0.0, 1.0);
    const std::vector<double> v = sorted_values(*this);
    const double c = len - 1;
    // Both ends are truncated to an index, so the cut can be uneven. With 11 values and a fraction
    // of 0.5, c is 10, s is int(2.5) = 2 and e is int(7.5) = 7, so two values are dropped at the
    // bottom and three at the top, and six are averaged.
    const int s = static_cast<int>(c * f * 0.5);
    const int e = static_cast<int>((1.0 - f * 0.5) * c);
    double sum = 0.0;
    for (int i = s; i <= e; ++i)
        sum += v[at(i)];
    return sum / (e - s + 1);
}

// The result is a percentage, not a fraction. The factor 100.0 also turns the division into a
// floating-point one.
double VArray::inq_sparsity() const
{
    return inq_no_zeros() * 100.0 / len;
}

// The indices are linear positions in stored order, ascending and held as doubles. The row is
// sized by inq_no_non_zeros before the loop, so that count and the test in the loop must agree on
// what is non-zero.
VArray VArray::inq_non_zero_indices() const
{
    // Every element that is not 0 is listed (negative ones and NaN too), so the row is
    // filled exactly.
    VArray result(1, inq_no_non_zeros());
    int k = 0;
    for (int i = 0; i < len; ++i)
        if (!(data[at(i)] == 0.0))
            result(k++) = i;
    return result;
}

// Row and column vectors are both accepted. A rejected array gives 0.0, which is also the answer
// for a vector of zeros, so only the diagnostic tells the two apart.
double VArray::inq_norm_squared() const
{
    if (inq_no_dims() > 2 || !is_vector()) {
        report_diagnostic("VArray::inq_norm_squared -- the norm is only defined for vectors\n");
        return 0.0;
    }
    double sum = 0.0;
    for (int i = 0; i < len; ++i)
        sum += data[at(i)] * data[at(i)];
    return sum;
}

// The sum runs over the stored elements whatever the shape, so a vector gives the square root of
// its inq_norm_squared.
double VArray::inq_frobenius_norm() const
{
    if (inq_no_dims() > 2) {
        report_diagnostic("VArray::inq_frobenius_norm -- norm not defined for arrays of greater than two dimensions\n");
        return 0.0;
    }
    double sum = 0.0;
    for (int i = 0; i < len; ++i)
        sum += data[at(i)] * data[at(i)];
    return std::sqrt(sum);
}

// With dim 0 the search runs down each column and gives a 1 by cols array of row indices; with dim
// 1 it runs along each row and gives a rows by 1 array of column indices. Indices start at 0 and
// are held as doubles.
VArray VArray::inq_arg_max(int dim) const
{
    // Ruling out the empty array first means that index 0, where every search below starts,
    // exists.
    if (len == 0) {
        report_diagnostic("VArray::inq_arg_max - array is empty");
        return VArray();
    }
    if (dim >= 2 || dim < 0) {
        report_diagnostic("VArray::inq_arg_max --  not implemented for dimensions greater than two\n");
        return VArray();
    }
    if (inq_no_dims() > 2) {
        report_diagnostic("VArray::inq_arg_max -- not implemented for a VArray with more than two dimensions\n");
        return VArray();
    }
    const int rows = inq_no_rows(), cols = inq_no_cols();
    if (dim == 0) {
        VArray result(1, cols);
        for (int c = 0; c < cols; ++c) {
            int best = 0;
            // The strict comparison keeps the first of equal maxima: a column 5, 9, 9 gives 1.
            for (int r = 1; r < rows; ++r)
                if ((*this)(r, c) > (*this)(best, c))
                    best = r;
            result(c) = best;
        }
        return result;
    }
    VArray result(rows, 1);
    for (int r = 0; r < rows; ++r) {
        int best = 0;
        for (int c = 1; c < cols; ++c)
            if ((*this)(r, c) > (*this)(r, best))
                best = c;
        result(r) = best;
    }
    return result;
}

VArray VArray::inq_max(int dim) const
{
    return along(*this, dim, max_along);
}

// The reduction is built completely before it replaces the array, so nothing is overwritten while
// it is still being read. A dim outside 0 to 2 leaves the array empty.
void VArray::max(int dim)
{
    *this = inq_max(dim);
}

VArray VArray::inq_min(int dim) const
{
    return along(*this, dim, min_along);
}

void VArray::min(int dim)
{
    *this = inq_min(dim);
}

VArray VArray::inq_sum(int dim) const
{
    return along(*this, dim, sum_along);
}

void VArray::sum(int dim)
{
    *this = inq_sum(dim);
}

void VArray::mean(int dim)
{
    // The kernel writes to a separate array because it reads this one. When dim is out of range,
    // result stays empty and the array becomes empty too.
    VArray result;
    if (dim >= 0 && dim <= 2)
        VArrayMatrixKernels::mean_along_dim(*this, dim, result);
    *this = std::move(result);
}

// This computes the mean and passes it on to the two-argument form. A caller that already has the
// mean can use that form directly and save a pass.
VArray VArray::inq_var(int dim) const
{
    if (dim < 0 || dim > 2)
        return VArray();
    VArray mean;
    VArrayMatrixKernels::mean_along_dim(*this, dim, mean);
    return inq_var(dim, mean);
}

// The mean must have been taken from this array along the same dim, which is not checked here.
VArray VArray::inq_var(int dim, const VArray& mean) const
{
    if (dim < 0 || dim > 2)
        return VArray();
    VArray result;
    VArrayMatrixKernels::variance_along_dim(*this, mean, dim, result);
    return result;
}

// An invalid dim yields an empty variance, and the square root is then taken in place on that
// empty array.
VArray VArray::inq_std(int dim) const
{
    VArray result = inq_var(dim);
    result.sqrt();
    return result;
}

VArray VArray::inq_std(int dim, const VArray& mean) const
{
    VArray result = inq_var(dim, mean);
    result.sqrt();
    return result;
}

// The nine functions from here to sum2 differ only in the dim, the name used in the diagnostic and
// the routine passed on.
VArray VArray::max0() const
{
    return along_checked(*this, 0, "max0", max_along);
}
VArray VArray::max1() const
{
    return along_checked(*this, 1, "max1", max_along);
}
VArray VArray::max2() const
{
    return along_checked(*this, 2, "max2", max_along);
}
VArray VArray::min0() const
{
    return along_checked(*this, 0, "min0", min_along);
}
VArray VArray::min1() const
{
    return along_checked(*this, 1, "min1", min_along);
}
VArray VArray::min2() const
{
    return along_checked(*this, 2, "min2", min_along);
}
VArray VArray::sum0() const
{
    return along_checked(*this, 0, "sum0", sum_along);
}
VArray VArray::sum1() const
{
    return along_checked(*this, 1, "sum1", sum_along);
}
VArray VArray::sum2() const
{
    return along_checked(*this, 2, "sum2", sum_along);
}

VArray VArray::inq_percentiles(double factor) const
{
    // A factor above 1 samples every factor-th row and column (of every layer) first.
    const std::vector<double> v = factor > 1.0 ? sorted_values(inq_decimate(factor)) : sorted_values(*this);
    // The entry index is the percentile itself, from 0 for the minimum to 100 for the maximum,
    // hence 101 entries.
    VArray result(1, 101);
    // The lower bound of 0 covers an empty array, whose size less one would be -1; the loop is
    // then skipped and v is not indexed.
    const int m = std::max(static_cast<int>(v.size()) - 1, 0);
    if (m > 0)
        for (int j = 0; j <= 100; ++j)
            result(j) = v[static_cast<std::size_t>(j * m * 0.01)];
    return result;
}

VString VArray::inq_statistics(const VString& header) const
{
    // A factor of 1.0 means no decimation, so the percentiles come from the same elements as the
    // mean and extremes printed with them.
    const VArray p = inq_percentiles(1.0);
    VString text("=====================================\n");
    if (!header.is_empty())
        text = text + header + VString("\n");
    text = text + VString::format("No data = %d\n", len);
    text = text + VString::format("Mean = %f, Std = %f\n", inq_mean(), inq_std());
    text = text + VString::format("Min = %f, Max = %f\n", inq_min(), inq_max());
    text = text + VString::format("Percentile 01 = %f\n", p(1));
    text = text + VString::format("Percentile 05 = %f\n", p(5));
    text = text + VString::format("Percentile 50 = %f\n", p(50));
    text = text + VString::format("Percentile 95 = %f\n", p(95));
    text = text + VString::format("Percentile 99 = %f\n\n", p(99));
    return text;
}

void VArray::print_stats() const
{
    report_message("Min: %f, Max: %f, Mean: %f\n", inq_min(), inq_max(), inq_mean());
}

double VArray::inq_dot_product(const VArray& other) const
{
    // Only the lengths have to match, so a row may be multiplied with a column. The 0.0 returned
    // on a mismatch is also what orthogonal vectors give.
    if (!is_vector() || !other.is_vector() || len != other.len) {
        report_diagnostic("VArray::inq_dot_product -- the arrays are not a suitable size");
        return 0.0;
    }
    double sum = 0.0;
    for (int i = 0; i < len; ++i)
        sum += data[at(i)] * other.data[at(i)];
    return sum;
}

// This is the cosine of the angle between the vectors: (3, 4) and (4, 3) give 24 / 25 = 0.96. A
// vector of zeros has an infinite scale factor, and infinity times 0 makes the result NaN.
double VArray::inq_dot_product_normalised(const VArray& other) const
{
    if (!is_vector() || !other.is_vector() || len != other.len) {
        report_diagnostic("VArray::inq_dot_product_normalised -- the arrays are not a suitable size");
        return 0.0;
    }
    const double a = 1.0 / std::sqrt(inq_norm_squared());
    const double b = 1.0 / std::sqrt(other.inq_norm_squared());
    double sum = 0.0;
    for (int i = 0; i < len; ++i)
        sum += (data[at(i)] * a) * (other.data[at(i)] * b);
    return sum;
}

double VArray::inq_dist_squared(const VArray& other) const
{
    if (!is_vector() || !other.is_vector() || !is_same_size(other)) {
        report_diagnostic("VArray::inq_dist_squared -- inputs must be vectors of same size");
        // A failed comparison returns a huge distance rather than 0, so that a search for the
        // nearest vector does not pick a mismatch.
        return 1e30;
    }
    return (*this - other).inq_norm_squared();
}

// Inputs that do not fit come out as 1e15, the root of the 1e30 returned by inq_dist_squared.
double VArray::inq_dist(const VArray& other) const
{
    return std::sqrt(inq_dist_squared(other));
}

VArray VArray::inq_cross_product(const VArray& other) const
{
    if (!is_vector() || !other.is_vector() || len != 3 || other.len != 3) {
        report_diagnostic("VArray::inq_cross_product -- both inputs must be length 3 vectors\n");
        return VArray();
    }
    const double* a = data.get();
    const double* b = other.data.get();
    // The result is a column whichever way the inputs lie. The order of the terms is right-handed:
    // (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and swapping the inputs flips the sign.
    VArray result(3, 1);
    result(0) = a[1] * b[2] - a[2] * b[1];
    result(1) = a[2] * b[0] - a[0] * b[2];
    result(2) = a[0] * b[1] - a[1] * b[0];
    return result;
}

VArray VArray::inq_outer_product() const
{
    if (!is_vector() || len == 0) {
        report_diagnostic("VArray::inq_outer_product -- should be a vector\n");
        return VArray();
    }
    // The same data is taken once as a column and once as a row, so the original orientation does
    // not matter. The product is len by len, with entry (i, j) equal to element i times element j.
    const VArray column(len, 1, data.get());
    return column * VArray(1, len, data.get());
}

// Adds up v(i) * M(i, j) * v(j) over the whole matrix. The vector has to cover the longer side;
// any elements beyond that are ignored.
double VArray::inq_quadratic_product(const VArray& v) const
{
    const int rows = inq_no_rows(), cols = inq_no_cols();
    if (v.len < std::max(rows, cols)) {
        report_diagnostic("VArray::inq_quadratic_product -- the vector is shorter than the matrix\n");
        return not_a_number;
    }
    double sum = 0.0;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            sum += (*this)(i, j) * v(j) * v(i);
    return sum;
}

// Applies the matrix to the difference x - y on both sides. With an inverse covariance matrix this
// is the squared Mahalanobis distance.
double VArray::inq_quadratic_product(const VArray& x, const VArray& y) const
{
    const int n = std::max(inq_no_rows(), inq_no_cols());
    if (x.len < n || y.len < n) {
        report_diagnostic("VArray::inq_quadratic_product -- the vectors are shorter than the matrix\n");
        return not_a_number;
    }
    // The difference has exactly n elements, which is the length the one-vector form requires, so
    // its own check passes.
    VArray d(n, 1);
    for (int i = 0; i < n; ++i)
        d(i) = x(i) - y(i);
    return inq_quadratic_product(d);
}

double VArray::inq_exp_sum_log_total() const
{
    // Taking out the maximum m makes the largest exponent 0, so exp cannot overflow: 1000 and 1000
    // give log(2) + 1000, about 1000.69, although exp(1000) alone is infinite. The starting value
    // is finite so that an array holding only minus infinity gives minus infinity instead of NaN.
    double m = -1e100;
    for (int i = 0; i < len; ++i)
        m = std::max(m, data[at(i)]);
    double sum = 0.0;
    for (int i = 0; i < len; ++i)
        sum += std::exp(data[at(i)] - m);
    return std::log(sum) + m;
}

VArray VArray::inq_exp_sum_log_col() const
{
    if (inq_no_dims() > 2) {
        report_diagnostic("VArray::inq_exp_sum_log_col -- must work with 2D array\n");
        return VArray();
    }
    const int rows = inq_no_rows(), cols = inq_no_cols();
    VArray result(1, cols);
    for (int c = 0; c < cols; ++c) {
        // Each column has its own maximum, starting from row 0, so a column must have at least one
        // row.
        double m = (*this)(0, c);
        for (int r = 1; r < rows; ++r)
            m = std::max(m, (*this)(r, c));
        double sum = 0.0;
        for (int r = 0; r < rows; ++r)
            sum += std::exp((*this)(r, c) - m);
        result(c) = std::log(sum) + m;
    }
    return result;
}

void VArray::exp_sum_log_col()
{
    *this = inq_exp_sum_log_col();
}

// Each column is turned into weights that add up to 1 (a softmax). A column 0, log(3) first
// becomes 1/3, 1 with sum 4/3, and then 0.25, 0.75.
VArray VArray::inq_exp_sum_norm_col() const
{
    if (inq_no_dims() > 2) {
        report_diagnostic("VArray::inq_exp_sum_norm_col -- must work with 2D array\n");
        return VArray();
    }
    const int rows = inq_no_rows(), cols = inq_no_cols();
    VArray result(rows, cols);
    for (int c = 0; c < cols; ++c) {
        double m = (*this)(0, c);
        for (int r = 1; r < rows; ++r)
            m = std::max(m, (*this)(r, c));
        double sum = 0.0;
        for (int r = 0; r < rows; ++r) {
            result(r, c) = std::exp((*this)(r, c) - m);
            sum += result(r, c);
        }
        // For finite values the sum is at least 1, because the largest element contributes exp(0).
        if (sum != 0.0)
            for (int r = 0; r < rows; ++r)
                result(r, c) *= 1.0 / sum;
    }
    return result;
}

void VArray::exp_sum_norm_col()
{
    *this = inq_exp_sum_norm_col();
}

VArray VArray::inq_exp_sum_log(int dim) const
{
    // An empty array is refused because count would otherwise be able to reach 0, and it is used
    // as a modulus below.
    if (dim < 0 || dim > 2 || inq_no_dims() > 3 || len == 0) {
        report_diagnostic("VArray::inq_exp_sum_log -- the dimension is not one of the array's\n");
        return VArray();
    }
    // Entry k gathers every element whose subscript along dim is k; dims are stored
    // columns first, so rows are stored extent 1 and columns stored extent 0.
    const int stored = dim == 0 ? 1 : dim == 1 ? 0 : 2;
    const int count = dims[at(stored)];
    // The stride is the number of elements between two neighbours along the chosen extent. With 2
    // rows and 3 columns the extents are stored as 3, 2; for dim 0 the stride is 3 and count is 2,
    // so element 4 falls in row (4 / 3) % 2 = 1.
    int stride = 1;
    for (int d = 0; d < stored; ++d)
        stride *= dims[at(d)];
    std::vector<double> maxima(at(count), -std::numeric_limits<double>::infinity());
    for (int j = 0; j < len; ++j) {
        const int k = (j / stride) % count;
        maxima[at(k)] = std::max(maxima[at(k)], data[at(j)]);
    }
    // The sums need a second pass because each term is taken relative to the final maximum of its
    // group.
    std::vector<double> sums(at(count), 0.0);
    for (int j = 0; j < len; ++j) {
        const int k = (j / stride) % count;
        sums[at(k)] += std::exp(data[at(j)] - maxima[at(k)]);
    }
    // The result lies along the dimension that was kept: a column for dim 0, a row for dim 1, a
    // stack of layers for dim 2. Here dim names what is kept, whereas in inq_arg_max it names the
    // direction searched.
    VArray result(dim == 0 ? count : 1, dim == 1 ? count : 1, dim == 2 ? count : 1);
    for (int k = 0; k < count; ++k)
        result(k) = std::log(sums[at(k)]) + maxima[at(k)];
    return result;
}

void VArray::exp_sum_log(int dim)
{
    *this = inq_exp_sum_log(dim);
}

VArray VArray::inq_remove_column_mean() const
{
    if (inq_no_dims() > 2) {
        report_diagnostic("Varray::inq_remove_column_mean -- not implemented for dimensions greater than two\n");
        return VArray();
    }
    VArray mean;
    VArrayMatrixKernels::mean_along_dim(*this, 1, mean);
    return inq_subtract_from_rows(mean);
}

// On an array with too many dimensions the contents are left as they were, while
// inq_remove_column_mean returns an empty array.
void VArray::remove_column_mean()
{
    if (inq_no_dims() > 2) {
        report_diagnostic("Varray::remove_column_mean -- not implemented for dimensions greater than two\n");
        return;
    }
    VArray mean;
    VArrayMatrixKernels::mean_along_dim(*this, 1, mean);
    subtract_from_rows(mean);
}

VArray VArray::inq_subtract_from_rows(const VArray& v) const
{
    VArray result;
    result.set_rows_minus(*this, v);
    return result;
}

VArray VArray::inq_add_to_rows(const VArray& v) const
{
    VArray result(*this);
    result.add_to_rows(v);
    return result;
}

VArray VArray::inq_standardised() const
{
    VArray mean;
    VArrayMatrixKernels::mean_along_dim(*this, 1, mean);
    VArray result;
    // The mean already computed is passed to inq_std, so the deviations are taken about the same
    // values that are subtracted.
    result.set_rows_standardised(*this, mean, inq_std(1, mean));
    return result;
}

VArray VArray::inq_unique() const
{
    if (len == 0)
        return VArray();
    // NaN has no place in an ascending order: it is kept only when nothing else is there.
    std::vector<double> v;
    for (int i = 0; i < len; ++i)
        if (!std::isnan(data[at(i)]))
            v.push_back(data[at(i)]);
    // Only NaN was found, so the result is a single NaN taken from the first element.
    if (v.empty())
        return VArray(1, 1, data.get());
    std::sort(v.begin(), v.end());
    std::vector<double> kept;
    kept.push_back(v[0]);
    // After the sort equal values are neighbours, so comparing with the last one kept is enough:
    // 3, 1, 3, 2 gives 1, 2, 3. 0.0 and -0.0 count as equal and leave one entry.
    for (std::size_t i = 1; i < v.size(); ++i)
        if (v[i] < kept.back() || v[i] > kept.back())
            kept.push_back(v[i]);
    return VArray(1, static_cast<int>(kept.size()), kept.data());
}

VArray VArray::inq_unique_ids() const
{
    // The position of each value among the distinct values is found by a search, so
    // negative and fractional values are ranked as well and nothing is indexed by a value.
    const VArray u = inq_unique();
    const double* first = u.inq_data_ptr();
    const double* last = first + u.inq_no_elements();
    // The copy is made for its shape; every element is then overwritten with an id.
    VArray result(*this);
    for (int i = 0; i < len; ++i) {
        const double x = data[at(i)];
        const double* found = std::lower_bound(first, last, x);
        // Ids start at 0 in ascending order of value: 30, 10, 30, 20 becomes 2, 0, 2, 1. NaN
        // equals nothing and gets -1.
        result.data[at(i)] = (found != last && *found == x) ? static_cast<double>(found - first) : -1.0;
    }
    return result;
}

void VArray::unique_ids()
{
    *this = inq_unique_ids();
}

} // namespace OrvixVisionLib
