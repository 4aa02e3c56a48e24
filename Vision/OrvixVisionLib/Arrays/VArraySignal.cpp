// The double array as a picture or a sampled signal: positions of extremes, sub-pixel
// peaks and local maxima, running sums and the integral image, histograms, two-signal statistics,
// grouping of columns by label, grey and colour layers and a blur measure.

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include "Vision/OrvixVisionLib/Core/VColorRGB.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include "Utility/Maths/ZRounding.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace OrvixVisionLib {

namespace {

std::size_t at(int i)
{
    return static_cast<std::size_t>(i);
}

// Halves away from zero, as the integer histogram counts its values.
long long rounded(double x)
{
    // Truncation drops the fraction towards zero, so moving half a unit away from zero first gives
    // rounding: 2.5 becomes 3 and -2.5 becomes -3.
    return truncate_to_int64(x > 0 ? x + 0.5 : x - 0.5);
}

} // namespace

VPoint2D VArray::inq_max_position() const
{
    if (len == 0) {
        report_diagnostic("VArray::inq_max_position -- no data to take max of\n");
        return VPoint2D();
    }
    int best = 0;
    // The strict comparison keeps the earliest of several equal maxima, in storage order.
    for (int i = 1; i < len; ++i)
        if (data[at(i)] > data[at(best)])
            best = i;
    return inq_index_to_point(best);
}

VPoint2D VArray::inq_min_position() const
{
    if (len == 0) {
        report_diagnostic("VArray::inq_min_position -- no data to take min of\n");
        return VPoint2D();
    }
    int best = 0;
    for (int i = 1; i < len; ++i)
        if (data[at(i)] < data[at(best)])
            best = i;
    return inq_index_to_point(best);
}

VPoint2D VArray::inq_index_to_point(int index) const
{
    const unsigned cols = static_cast<unsigned>(inq_no_cols());
    const unsigned i = static_cast<unsigned>(index);
    // The point is (x, y), that is column then row: with 3 columns, index 7 gives x = 1 and y = 2.
    // The zero test prevents a division by zero.
    return cols == 0 ? VPoint2D(0, 0) : VPoint2D(i % cols, i / cols);
}

double VArray::inq_bilinear(const VPoint2D& p, int layer) const
{
    // The interpolation itself reads unchecked, so the point and layer are checked here.
    if (!(p.y >= 0 && p.y <= inq_no_rows() - 1 && p.x >= 0 && p.x <= inq_no_cols() - 1) || layer < 0 ||
        layer >= inq_no_layers() || len == 0) {
        // The range test is written as a negated conjunction so that a NaN coordinate, which fails
        // every comparison, is rejected too. The last row and column are themselves still inside.
        report_diagnostic("VArray::inq_bilinear -- point outside the array\n");
        return 0.0;
    }
    return inq_bilinear_value(p.y, p.x, layer);
}

double VArray::inq_bilinear_clamped(const VPoint2D& p, int layer) const
{
    return inq_bilinear_clamped(p.y, p.x, layer);
}

double VArray::inq_peak_sub_pixel(int i) const
{
    // An end element lacks a neighbour on one side, so it is returned unrefined, as is an index
    // outside the vector.
    if (i <= 0 || i >= len - 1)
        return i;
    const double a = data[at(i - 1)], b = data[at(i)], c = data[at(i + 1)];
    const bool ab_differ = a < b || a > b;
    const bool bc_differ = b < c || b > c;
    if (ab_differ) {
        // Equal values at i and i + 1 form a flat top or bottom, whose middle is taken as the
        // peak; the last return does the same for i - 1 and i. Three equal values leave i as it
        // is.
        if (!bc_differ)
            return i + 0.5;
        // The parabola y = A t^2 + B t + C through (-1, a), (0, b), (1, c) around i.
        const double curvature = (a - 2.0 * b + c) / 2.0;
        const double slope = (c - a) / 2.0;
        // The vertex of the parabola is at t = -B / (2A). For values 1, 3, 2 the curvature is -1.5
        // and the slope 0.5, so the result is i + 1/6, pulled towards the larger neighbour. The
        // caller should pass an extremum, since three values on a sloping straight line have zero
        // curvature and no vertex.
        return i - slope / (2.0 * curvature);
    }
    return bc_differ ? i - 0.5 : i;
}

double VArray::inq_arg_max_index_sub_pixel() const
{
    if (!is_vector()) {
        report_diagnostic("VArray::inq_arg_max_index_sub_pixel -- only suitable for use on a vector\n");
        return -1;
    }
    const int i = inq_arg_max_index();
    // The whole-number extreme is found first and then refined from its two neighbours; at either
    // end it stays whole. A result of -1 means the array was not a vector.
    return (i == 0 || i == len - 1) ? i : inq_peak_sub_pixel(i);
}

double VArray::inq_arg_min_index_sub_pixel() const
{
    if (!is_vector()) {
        report_diagnostic("VArray::inq_arg_min_index_sub_pixel -- only suitable for use on a vector\n");
        return -1;
    }
    const int i = inq_arg_min_index();
    return (i == 0 || i == len - 1) ? i : inq_peak_sub_pixel(i);
}

VPoint2D VArray::inq_max_position_sub_pixel() const
{
    const VPoint2D p = inq_max_position();
    // An empty array yields a point that is not valid, and it must be returned before its
    // coordinates are used as row and column indices.
    if (!p.valid)
        return p;
    const int row = static_cast<int>(p.y), col = static_cast<int>(p.x);
    // Each axis is refined separately: the row through the maximum gives x and the column through
    // it gives y. Both searches look for the maximum again within their own vector.
    return VPoint2D(inq_row(row).inq_arg_max_index_sub_pixel(), inq_col(col).inq_arg_max_index_sub_pixel());
}

VPoint2D VArray::inq_min_position_sub_pixel() const
{
    const VPoint2D p = inq_min_position();
    if (!p.valid)
        return p;
    const int row = static_cast<int>(p.y), col = static_cast<int>(p.x);
    return VPoint2D(inq_row(row).inq_arg_min_index_sub_pixel(), inq_col(col).inq_arg_min_index_sub_pixel());
}

VPoint2D VArray::inq_sub_pixel_point(int row, int col) const
{
    // Unlike the maximum and minimum versions this does no search: it refines around exactly the
    // given row and column, so inq_maxima can use it for every local peak.
    return VPoint2D(inq_row(row).inq_peak_sub_pixel(col), inq_col(col).inq_peak_sub_pixel(row));
}

std::vector<VPoint2D> VArray::inq_maxima(double threshold) const
{
    if (inq_no_layers() > 1) {
        report_diagnostic("VArray::inq_maxima() -- only works with arrays of one dimension\n");
        return {};
    }
    const int rows = inq_no_rows(), cols = inq_no_cols();
    std::vector<VPoint2D> points;
    // The outermost rows and columns are left out because the test reads all eight neighbours. An
    // array with fewer than three rows or columns therefore has no maxima.
    for (int r = 1; r + 1 < rows; ++r)
        for (int c = 1; c + 1 < cols; ++c) {
            const double v = (*this)(r, c);
            // All comparisons are strict, so a plateau of equal values gives no maximum, and
            // neither does a pixel beside a NaN. Being strictly above its neighbours also
            // guarantees a non-zero curvature in inq_peak_sub_pixel and a shift of less than half
            // a pixel on each axis.
            if (v > threshold && v > (*this)(r - 1, c) && v > (*this)(r - 1, c + 1) && v > (*this)(r, c + 1) &&
                v > (*this)(r + 1, c + 1) && v > (*this)(r + 1, c) && v > (*this)(r + 1, c - 1) &&
                v > (*this)(r, c - 1) && v > (*this)(r - 1, c - 1))
                points.push_back(inq_sub_pixel_point(r, c));
        }
    // Highest interpolated value first; a value that is not a number sorts last.
    std::vector<double> heights(points.size());
    for (std::size_t k = 0; k < points.size(); ++k)
        heights[k] = inq_bilinear_clamped(points[k], 0);
    std::vector<std::size_t> order(points.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    // Indices are sorted rather than points, so heights stays aligned with points. The second
    // condition is needed because NaN compares false with everything, which would break the strict
    // ordering the sort requires. Points of equal height keep their scan order.
    std::stable_sort(order.begin(), order.end(), [&heights](std::size_t a, std::size_t b) {
        return heights[a] > heights[b] || (!std::isnan(heights[a]) && std::isnan(heights[b]));
    });
    std::vector<VPoint2D> sorted;
    sorted.reserve(points.size());
    for (std::size_t k : order)
        sorted.push_back(points[k]);
    return sorted;
}

VArray VArray::inq_cumulative_sum(int dim) const
{
    VArray result(*this);
    if (dim < 0 || dim > 2) {
        report_diagnostic("VArray::inq_cumulative_sum -- not implemented for dimensions greater than two\n");
        return result;
    }
    // The layer count is derived from the element count, with the divisor held at one or more so
    // that a zero extent cannot cause a division by zero.
    const int rows = inq_no_rows(), cols = inq_no_cols(), layers = len == 0 ? 0 : len / std::max(rows * cols, 1);
    // The indices must run upwards, because each element adds a predecessor that already holds its
    // own running total. A row of 1, 2, 3 becomes 1, 3, 6 for dim = 1. The first element along the
    // chosen dimension has no predecessor and stays unchanged.
    for (int l = 0; l < layers; ++l)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                if (dim == 0 && r > 0)
                    result(r, c, l) += result(r - 1, c, l);
                else if (dim == 1 && c > 0)
                    result(r, c, l) += result(r, c - 1, l);
                else if (dim == 2 && l > 0)
                    result(r, c, l) += result(r, c, l - 1);
            }
    return result;
}

void VArray::cumulative_sum(int dim)
{
    // The check is repeated before delegating, so a bad dimension is reported once and the array
    // is left untouched without making a copy.
    if (dim < 0 || dim > 2) {
        report_diagnostic("VArray::inq_cumulative_sum -- not implemented for dimensions greater than two\n");
        return;
    }
    *this = inq_cumulative_sum(dim);
}

VArray VArray::inq_cumulative_sum() const
{
    VArray result(*this);
    // This form ignores the shape and carries the total from the end of one row into the next. The
    // rows 1 2 and 3 4 become 1 3 and 6 10, whereas dim = 1 would give 1 3 and 3 7.
    for (int i = 1; i < len; ++i)
        result(i) += result(i - 1);
    return result;
}

void VArray::cumulative_sum()
{
    *this = inq_cumulative_sum();
}

VArray VArray::inq_cumulative_product() const
{
    VArray result(*this);
    // Like the running sum, this crosses row ends, so a zero makes every later finite product
    // zero.
    for (int i = 1; i < len; ++i)
        result(i) *= result(i - 1);
    return result;
}

void VArray::cumulative_product()
{
    *this = inq_cumulative_product();
}

VArray VArray::inq_integral_image() const
{
    VArray result(*this);
    result.integral_image();
    return result;
}

void VArray::integral_image()
{
    // The report does not stop the work: layer 0 is still integrated and the further layers keep
    // their values.
    if (inq_no_layers() > 1)
        report_diagnostic("VArray::integral_image -- only integrating first layer\n");
    const int rows = inq_no_rows(), cols = inq_no_cols();
    if (len == 0)
        return;
    // Two passes build the table in place: first running sums along each row, then down each
    // column. The rows 1 2 and 3 4 become 1 3 and 3 7, then 1 3 and 4 10, so each element ends up
    // holding the sum of the rectangle from the origin up to and including itself.
    for (int r = 0; r < rows; ++r)
        for (int c = 1; c < cols; ++c)
            (*this)(r, c) += (*this)(r, c - 1);
    for (int r = 1; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            (*this)(r, c) += (*this)(r - 1, c);
}

VArray VArray::inq_histogram(const VArray& centres) const
{
    if (!centres.is_vector() || centres.len < 2) {
        report_diagnostic("VArray::inq_histogram -- bin centers must be vector with at least two elements");
        return VArray();
    }
    // The centres are sorted in a copy, so the caller may give them in any order. The counts
    // follow the sorted order, not the given one.
    std::vector<double> c(centres.data.get(), centres.data.get() + centres.len);
    std::sort(c.begin(), c.end());
    for (std::size_t k = 1; k < c.size(); ++k)
        if (!(c[k] > c[k - 1])) {
            report_diagnostic("Array::inq_histogram -- bin centers must all be unique\n");
            return VArray();
        }
    const int n = centres.len;
    std::vector<double> edges(at(n - 1));
    // Each edge lies midway between neighbouring centres, so a value goes to its nearest centre.
    // The end bins have no outer edge and take everything beyond them.
    for (int k = 0; k + 1 < n; ++k)
        edges[at(k)] = (c[at(k)] + c[at(k + 1)]) / 2.0;
    VArray counts(1, n);
    for (int i = 0; i < len; ++i) {
        const double x = data[at(i)];
        int bin = n - 1;
        for (int k = 0; k + 1 < n; ++k)
            if (!(x >= edges[at(k)])) {
                bin = k;
                break;
            }
        counts(bin) += 1.0;
    }
    return counts;
}

VArray VArray::inq_integer_histogram(int a, int b) const
{
    // The limits may come in either order; after the swap, bin 0 always stands for the smaller
    // one.
    if (b < a)
        std::swap(a, b);
    // The subtraction is done in 64 bits because the distance between two int limits can exceed
    // the range of int.
    const long long bins = static_cast<long long>(b) - a + 1;
    VArray counts(static_cast<int>(bins), 1);
    for (int i = 0; i < len; ++i) {
        const double x = data[at(i)];
        // Values beyond a..b (and NaN) count in the end bins; the bin is found in a wide
        // integer so that huge values never index outside the counts.
        long long bin = 0;
        // The ends are tested on the double itself, so only values strictly between a and b reach
        // the integer conversion. For a = 2 and b = 5 there are 4 bins: 3.5 rounds to 4 and counts
        // in bin 2, while 9 counts in bin 3.
        if (std::isnan(x) || x <= a)
            bin = 0;
        else if (x >= b)
            bin = bins - 1;
        else
            bin = std::clamp(rounded(x) - a, 0LL, bins - 1);
        counts(static_cast<int>(bin)) += 1.0;
    }
    return counts;
}

double VArray::inq_covariance(const VArray& other) const
{
    const VArray product = inq_pointwise_product(other);
    const double mx = inq_mean(), my = other.inq_mean();
    // Only the length of the pointwise product is used; its values play no part in the sum.
    const int n = product.len;
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (data[at(i)] - mx) * (other.data[at(i)] - my);
    // The divisor is n, not n - 1. For 1, 2, 3 against 2, 4, 6 the deviations give 2 + 0 + 2 = 4,
    // and the covariance is 4 / 3.
    return sum / n;
}

double VArray::inq_cross_corr_coeff(const VArray& other) const
{
    if (!is_same_size(other)) {
        report_diagnostic("VArray::inq_cross_corr_coeff -- the arrays must be the same size");
        return 0.0;
    }
    // Proportional arrays reach exactly 1, apart from rounding, only if inq_std divides by n as
    // inq_covariance does.
    return inq_covariance(other) / (other.inq_std() * inq_std());
}

std::vector<VArray> VArray::inq_ids_to_vector(const VArray& ids) const
{
    if (inq_no_cols() != ids.len || !ids.is_vector()) {
        report_diagnostic("VArray::inq_ids_to_vector -- the identity indices do not match the data size\n");
        return {};
    }
    // Labels are ranked (0 for the smallest distinct label), so any label value is safe;
    // a NaN label has no rank and its column is left out.
    const VArray ranks = ids.inq_unique_ids();
    const int groups = ids.inq_unique().len;
    const int rows = inq_no_rows();
    // Each group lists its column indices in their original order. Labels 7, 3, 7 have ranks 1, 0,
    // 1, so the first result holds column 1 and the second holds columns 0 and 2.
    std::vector<std::vector<int>> members(at(groups));
    for (int c = 0; c < ids.len; ++c) {
        const int g = static_cast<int>(ranks(c));
        if (g >= 0 && g < groups)
            members[at(g)].push_back(c);
    }
    std::vector<VArray> result;
    for (const std::vector<int>& columns : members) {
        VArray m(rows, static_cast<int>(columns.size()));
        for (int j = 0; j < static_cast<int>(columns.size()); ++j)
            for (int r = 0; r < rows; ++r)
                m(r, j) = (*this)(r, columns[at(j)]);
        result.push_back(std::move(m));
    }
    return result;
}

VArray VArray::inq_gray_to_rgb() const
{
    if (!is_2d()) {
        report_diagnostic("VArray::gray to rgb - can only convert grayscale arrays\n");
        return VArray();
    }
    const int rows = inq_no_rows(), cols = inq_no_cols();
    VArray result(rows, cols, 3);
    for (int l = 0; l < 3; ++l)
        std::copy(data.get(), data.get() + len, result.data.get() + at(l) * at(len));
    return result;
}

bool VArray::gray_to_rgb()
{
    *this = inq_gray_to_rgb();
    return is_empty();
}

VArray VArray::rgb_array(int rows, int cols, VColorRGB colour)
{
    VArray result(rows, cols, 3);
    // The order of this list fixes the layer order: red in layer 0, green in layer 1, blue in
    // layer 2.
    const double components[3] = {double(colour.inq_red()), double(colour.inq_green()), double(colour.inq_blue())};
    for (int l = 0; l < 3; ++l)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                result(r, c, l) = components[l];
    return result;
}

VArray VArray::inq_flip_x() const
{
    VArray result(*this);
    result.flip_x();
    return result;
}

VArray VArray::inq_flip_y() const
{
    VArray result(*this);
    result.flip_y();
    return result;
}

double VArray::inq_blurriness() const
{
    const int rows = inq_no_rows(), cols = inq_no_cols();
    double g = 0.0;
    // The gradient uses central differences, which need a neighbour on both sides, so border
    // pixels add nothing to the sum.
    for (int r = 1; r + 1 < rows; ++r)
        for (int c = 1; c + 1 < cols; ++c) {
            const double dx = (*this)(r, c + 1) - (*this)(r, c - 1);
            const double dy = (*this)(r + 1, c) - (*this)(r - 1, c);
            g += dx * dx + dy * dy;
        }
    // The squared gradient is averaged over all pixels, including the border. Adding one keeps the
    // logarithm finite for a flat image, which scores 0, the highest value possible; stronger
    // edges push the result further below zero. A 3 x 3 image whose rows are all 0 1 2 has g = 4
    // and scores log(1 / (4/9 + 1)), about -0.37.
    return std::log(1.0 / (g / (static_cast<double>(rows) * cols) + 1.0));
}

} // namespace OrvixVisionLib
