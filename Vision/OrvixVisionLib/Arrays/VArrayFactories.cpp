/*
 * Fills double arrays with standard contents (constants, identity, random values, index ramps,
 * grids, Gaussian kernels) and reads, searches, interpolates, copies and prints them. The elements
 * lie in one flat buffer, row after row within a layer and layer after layer, while dims holds the
 * column count first and the row count second. Factory overloads that take another array or a
 * single n reduce to the form with explicit extents. The random fills resize the array first and
 * draw values only if that succeeds. Failures go to report_diagnostic and show in the result as an
 * empty array, false, nullptr or a fixed number.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include "Vision/OrvixVisionLib/Arrays/VArrayElements.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayUnaryFunctions.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <QImage>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdio>

// Ready-made contents of the double array and its direct element access.

namespace OrvixVisionLib {

namespace {

// True when a like-form factory may take the array's shape; reports otherwise.
bool like_shape_fits(const VArrayBase& like, const char* factory)
{
    // The sized factories take just rows, columns and layers, so a shape with a fourth extent
    // could not be passed on whole.
    if (like.inq_no_dims() <= 3)
        return true;
    report_diagnostic("VArray::%s -- the number of dimensions must be less than or equal to three\n", factory);
    return false;
}

// One step of the seeded sequence: mod(a, m) = a - floor(a / m) * m with the
// quotient's floor taken as a 32-bit integer.
double seeded_mod(double a, double m)
{
    // For a = 7 and m = 3 the quotient's floor is 2 and the result 7 - 2 * 3 = 1. The floor,
    // unlike plain truncation, keeps the result non-negative for a negative a: -7 gives -7 + 3 * 3
    // = 2. The quotient has to fit a 32-bit integer for this to hold.
    return a - truncate_to_int32(std::floor(a / m)) * m;
}

} // namespace

// ---- factories --------------------------------------------------------------

VArray VArray::create_array(const VArrayBase& like)
{
    if (!like_shape_fits(like, "create_array"))
        return VArray();
    return create_array(like.inq_no_rows(), like.inq_no_cols(), like.inq_no_layers());
}

// A single n means a square of n by n in one layer, not a vector of n elements; the same holds for
// the other factories of this form, apart from the index arrays.
VArray VArray::create_array(int n)
{
    return create_array(n, n, 1);
}

VArray VArray::create_array(int rows, int cols, int layers)
{
    VArray a;
    // A refused resize gives the caller a fresh empty array instead of whatever state a was left
    // in. No element is assigned here, so callers that need known contents use zeros_array or
    // ones_array.
    if (!a.resize(rows, cols, layers))
        return VArray();
    return a;
}

VArray VArray::zeros_array(const VArrayBase& like)
{
    if (!like_shape_fits(like, "zeros_array"))
        return VArray();
    return zeros_array(like.inq_no_rows(), like.inq_no_cols(), like.inq_no_layers());
}

VArray VArray::zeros_array(int n)
{
    return zeros_array(n, n, 1);
}

VArray VArray::zeros_array(int rows, int cols, int layers)
{
    // Relies on the sized constructor to set the elements to zero; gaussian_array depends on the
    // same when it writes just the centre.
    return VArray(rows, cols, layers);
}

VArray VArray::ones_array(const VArrayBase& like)
{
    if (!like_shape_fits(like, "ones_array"))
        return VArray();
    return ones_array(like.inq_no_rows(), like.inq_no_cols(), like.inq_no_layers());
}

VArray VArray::ones_array(int n)
{
    return ones_array(n, n, 1);
}

VArray VArray::ones_array(int rows, int cols, int layers)
{
    VArray a;
    a.ones(rows, cols, layers);
    return a;
}

VArray VArray::eye_array(const VArrayBase& like)
{
    // Unlike the other like-forms this one demands exactly two dimensions and equal sides, so
    // passing the row count twice below loses nothing.
    if (like.inq_no_dims() != 2 || !like.is_square()) {
        report_diagnostic("VArray::eye_array -- the matrix must be two dimensional and square\n");
        return VArray();
    }
    return eye_array(like.inq_no_rows(), like.inq_no_rows());
}

VArray VArray::eye_array(int n)
{
    return eye_array(n, n);
}

VArray VArray::eye_array(int rows, int cols)
{
    VArray a;
    a.eye(rows, cols);
    return a;
}

VArray VArray::rand_array(const VArrayBase& like)
{
    if (!like_shape_fits(like, "rand_array"))
        return VArray();
    return rand_array(like.inq_no_rows(), like.inq_no_cols(), like.inq_no_layers());
}

VArray VArray::rand_array(int n)
{
    return rand_array(n, n, 1);
}

VArray VArray::rand_array(int rows, int cols, int layers)
{
    VArray a;
    // The bool that rand returns is dropped here. A caller that has to know whether the resize
    // succeeded should call the member directly, and the same goes for randn and rand_seeded.
    a.rand(rows, cols, layers);
    return a;
}

VArray VArray::randn_array(const VArrayBase& like)
{
    if (!like_shape_fits(like, "randn_array"))
        return VArray();
    return randn_array(like.inq_no_rows(), like.inq_no_cols(), like.inq_no_layers());
}

VArray VArray::randn_array(int n)
{
    return randn_array(n, n, 1);
}

VArray VArray::randn_array(int rows, int cols, int layers)
{
    VArray a;
    a.randn(rows, cols, layers);
    return a;
}

VArray VArray::rand_seeded_array(int rows, int cols, double seed)
{
    VArray a;
    a.rand_seeded(rows, cols, seed);
    return a;
}

// Gives one row holding 0 to n - 1, so n = 4 gives 0 1 2 3. A negative n is taken as zero columns,
// and the loop then does not run.
VArray VArray::index_array(int n)
{
    VArray a(1, std::max(n, 0));
    for (int i = 0; i < n; ++i)
        a(i) = i;
    return a;
}

VArray VArray::index_column_array(int n)
{
    VArray a(std::max(n, 0), 1);
    for (int i = 0; i < n; ++i)
        a(i) = i;
    return a;
}

// Gives a 2 by nx * ny array with one grid point per column, x in row 0 and y in row 1, and x
// running fastest. Both ends of each range are included, hence the division by nx - 1 and ny - 1.
// Reversed ranges are refused with an empty array, but equal ends are accepted and give a step of
// 0.
VArray VArray::grid_xy_array(double x0, double x1, double y0, double y1, int nx, int ny)
{
    if (x1 < x0 || y1 < y0) {
        report_diagnostic("VArray::grid_xy_array -- arguments are incorrectly specified.\n");
        return VArray();
    }
    // An axis of a single point has no step: the point lies at its start.
    const double xstep = nx > 1 ? (x1 - x0) / (nx - 1) : 0.0;
    const double ystep = ny > 1 ? (y1 - y0) / (ny - 1) : 0.0;
    // Each count is clamped before multiplying; otherwise two negative counts would give a
    // positive number of columns that the loops never fill.
    const int n = std::max(nx, 0) * std::max(ny, 0);
    VArray a(2, n);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            // With x from 0 to 2, nx = 3, y from 0 to 1 and ny = 2, both steps are 1. The point i
            // = 2, j = 1 goes to column 2 + 1 * 3 = 5 and holds (2, 1).
            a(0, i + j * nx) = x0 + xstep * i;
            a(1, i + j * nx) = y0 + ystep * j;
        }
    return a;
}

// Builds a square kernel of side 2 * radius + 1 whose elements sum to 1. The standard deviation is
// radius / ratio, so radius 3 with ratio 1.5 gives a 7 by 7 kernel with deviation 2, and a larger
// ratio gives a narrower peak.
VArray VArray::gaussian_array(int radius, double ratio)
{
    const int size = 2 * std::max(radius, 0) + 1;
    VArray a(size, size);
    const double sd = radius / ratio;
    const double variance = sd * sd;
    // Radius 0 gives variance 0, and ratio 0 gives infinity or NaN. The negated comparison catches
    // NaN as well, which variance <= 0 would let through.
    if (!(variance > 0) || !std::isfinite(variance)) {
        // No spread: all the weight at the centre.
        a(size / 2, size / 2) = 1.0;
        return a;
    }
    // The two-dimensional Gaussian is the product of two one-dimensional ones, so size
    // exponentials are enough instead of size * size.
    std::vector<double> density(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) {
        const double d = i - radius;
        density[static_cast<std::size_t>(i)] = std::exp(-d * d / (2 * variance)) / std::sqrt(2 * M_PI * variance);
    }
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j)
            a(i, j) = density[static_cast<std::size_t>(j)] * density[static_cast<std::size_t>(i)];
    // The kernel cuts off the tails, so the raw sum is not exactly 1. Dividing by it restores unit
    // weight and also cancels the constant factor in density.
    const double sum = a.inq_sum();
    for (int k = 0; k < a.len; ++k)
        a.data[static_cast<std::size_t>(k)] /= sum;
    return a;
}

// Resizes, then draws one random_unit value per element in storage order. On a failed resize
// nothing is drawn.
bool VArray::rand(int rows, int cols, int layers)
{
    if (!resize(rows, cols, layers))
        return false;
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] = random_unit();
    return true;
}

bool VArray::randn(int rows, int cols, int layers)
{
    if (!resize(rows, cols, layers))
        return false;
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] = random_normal();
    return true;
}

// The state s is local, so the same seed and shape give the same contents on every call,
// independent of what rand and randn have drawn.
bool VArray::rand_seeded(int rows, int cols, double seed)
{
    // A linear congruential sequence in doubles: M is the decimal 2e32, and
    // each value is s / M.
    const double m = 2e32;
    const double a = 214013;
    const double c = 2531011;
    if (!resize(rows, cols, 1))
        return false;
    // The seed passes through one step before the loop, and the loop steps again before each
    // write, so element (0, 0) comes from the second step.
    double s = seeded_mod(seed * a + c, m);
    for (int r = 0; r < rows; ++r)
        for (int col = 0; col < cols; ++col) {
            // As s stays below m, the quotient s * a / m stays around 214013 at most and fits the
            // 32-bit floor in seeded_mod. The factor 5e-33 below is 1 / 2e32.
            s = seeded_mod(s * a + c, m);
            (*this)(r, col) = s * 5e-33;
        }
    return true;
}

// ---- element access ---------------------------------------------------------

double VArray::inq_value(int row, int col) const
{
    // Row 2, column 1 of a four-column array is element 2 * 4 + 1 = 9. Neither subscript is
    // checked.
    return static_cast<const double*>(inq_data())[col + static_cast<std::size_t>(row) * inq_no_cols()];
}

double* VArray::inq_row_ptr(int row)
{
    // The cast to const selects the const overload, without which this would call itself for ever.
    // Casting the result back is valid because this object is not const.
    return const_cast<double*>(static_cast<const VArray*>(this)->inq_row_ptr(row));
}

const double* VArray::inq_row_ptr(int row) const
{
    if (inq_no_dims() != 2) {
        report_diagnostic("VArray::inq_row_ptr - this is not a 2D array\n");
        return nullptr;
    }
    return data.get() + static_cast<std::size_t>(row) * inq_no_cols();
}

double* VArray::inq_col_ptr(int col)
{
    return const_cast<double*>(static_cast<const VArray*>(this)->inq_col_ptr(col));
}

const double* VArray::inq_col_ptr(int col) const
{
    if (inq_no_dims() != 2) {
        report_diagnostic("VArray::inq_col_ptr - this is not a 2D array\n");
        return nullptr;
    }
    // Points at the column's top element. The next one down lies inq_no_cols() elements further,
    // not at the following address.
    return data.get() + col;
}

double VArray::inq_last() const
{
    if (len == 0) {
        report_diagnostic("VArray::inq_last -- array is empty\n");
        return -1.0;
    }
    return data[static_cast<std::size_t>(len - 1)];
}

// Returns the linear index of the first match in storage order, or -1. Equality is tested as
// neither less nor greater, so a comparison with NaN on either side counts as a match.
int VArray::find(double value) const
{
    for (int i = 0; i < len; ++i) {
        const double e = data[static_cast<std::size_t>(i)];
        if (!(e < value) && !(e > value))
            return i;
    }
    return -1;
}

// For x = 2.25 the result is 0.75 times element 2 plus 0.25 times element 3. The negated tests
// also turn away NaN, and an empty array fails them for every x since len - 1 is -1.
double VArray::inq_lin(double x) const
{
    // Interpolation needs the element at the integer part and, with a
    // fraction, the next one: both must lie in the array.
    if (!(x >= 0) || !(x <= len - 1)) {
        report_diagnostic("VArray::inq_lin) - out of bounds\n");
        return 0.0;
    }
    const int i = static_cast<int>(x);
    const double f = x - i;
    // At x = len - 1 there is no next element, so a whole-number position must return before the
    // blend reads i + 1.
    if (f == 0)
        return data[static_cast<std::size_t>(i)];
    return (1 - f) * data[static_cast<std::size_t>(i)] + f * data[static_cast<std::size_t>(i) + 1];
}

double VArray::inq_lin_clamped(double x) const
{
    // The empty case must be caught first, as std::clamp needs its upper bound not to be below the
    // lower one, and len - 1 would be -1.
    if (len == 0) {
        report_diagnostic("VArray::inq_lin) - out of bounds\n");
        return 0.0;
    }
    return inq_lin(std::clamp(x, 0.0, static_cast<double>(len - 1)));
}

double VArray::inq_bilinear_clamped(double row, double col, int layer) const
{
    // Clamping keeps the position inside; an empty array or a missing layer
    // has nothing to read.
    if (layer < 0 || layer >= inq_no_layers() || len == 0) {
        report_diagnostic("VArray::inq_bilinear_clamped -- no such layer\n");
        return 0.0;
    }
    const double r = std::clamp(row, 0.0, static_cast<double>(std::max(inq_no_rows() - 1, 0)));
    const double c = std::clamp(col, 0.0, static_cast<double>(std::max(inq_no_cols() - 1, 0)));
    return inq_bilinear_value(r, c, layer);
}

// Returns the raw extents as a column of five, in dims order: columns, rows, layers, then the two
// higher ones.
VArray VArray::inq_dims() const
{
    VArray d(5, 1);
    for (int i = 0; i < 5; ++i)
        d(i) = dims[static_cast<std::size_t>(i)];
    return d;
}

QImage VArray::inq_q_image() const
{
    QImage image;
    VArrayUnaryFunctions<double>::convert_to_q_image(*this, image, false);
    return image;
}

// ---- linear indices and subscripts -----------------------------------------

int VArray::inq_sub2ind(int row, int col, int layer) const
{
    // With 3 rows and 4 columns, row 1, column 2, layer 1 gives 2 + (1 + 1 * 3) * 4 = 18. The
    // subscripts are not range-checked.
    return col + (row + layer * dims[1]) * dims[0];
}

int VArray::inq_sub2ind(int row, int col, int layer, int d3) const
{
    return col + (row + (layer + d3 * dims[2]) * dims[1]) * dims[0];
}

int VArray::inq_sub2ind(int row, int col, int layer, int d3, int d4) const
{
    return col + (row + (layer + (d3 + d4 * dims[3]) * dims[2]) * dims[1]) * dims[0];
}

// Takes the subscripts by value, as the swap below changes them to the column-first order of dims.
// For 3 rows and 4 columns, {1, 2, 1} becomes {2, 1, 1} and sums to 2 + 1 * 4 + 1 * 12 = 18. A
// single subscript is used as the index itself, and entries beyond the length of dims are ignored.
int VArray::inq_sub2ind(std::vector<int> subs) const
{
    if (subs.size() >= 2)
        std::swap(subs[0], subs[1]);
    int index = 0;
    int stride = 1;
    for (std::size_t k = 0; k < subs.size() && k < dims.size(); ++k) {
        index += subs[k] * stride;
        stride *= dims[k];
    }
    return index;
}

// Inverse of inq_sub2ind, peeling off the highest dimension first. In a 3 by 4 by 2 array, index
// 18 gives layer 18 / 12 = 1 with 6 left, row 6 / 4 = 1 with 2 left, and column 2, returned as {1,
// 2, 1}.
std::vector<int> VArray::inq_ind2sub(int index) const
{
    const int n = std::max(inq_no_dims(), 1);
    std::vector<int> sub(static_cast<std::size_t>(n), 0);
    for (int k = n - 1; k >= 1; --k) {
        int p = 1;
        for (int j = 0; j < k; ++j)
            p *= dims[static_cast<std::size_t>(j)];
        sub[static_cast<std::size_t>(k)] = index / p;
        index %= p;
    }
    sub[0] = index;
    // The result has at least a row and a column; with one dimension the index ends up as the
    // column of row 0.
    if (sub.size() == 1)
        sub.push_back(0);
    std::swap(sub[0], sub[1]);
    return sub;
}

// ---- bulk copies ---------------------------------------------------------------

bool VArray::copy_data(double* destination) const
{
    if (destination == nullptr) {
        report_diagnostic("VArray::copy_data -- array to copy to is NULL\n");
        return false;
    }
    if (!data) {
        report_diagnostic("VArray::copy_data -- this array is empty\n");
        return false;
    }
    // Copies every element, so destination must have room for len doubles.
    std::copy_n(data.get(), len, destination);
    return true;
}

bool VArray::set_data(const double* source)
{
    if (source == nullptr) {
        report_diagnostic("VArray::set_data -- pointer is null\n");
        return false;
    }
    // The array keeps its shape and takes exactly len values, so source must hold at least that
    // many.
    std::copy_n(source, len, data.get());
    return true;
}

bool VArray::set_data(const double* source, int count)
{
    if (source == nullptr) {
        report_diagnostic("VArray::set_data -- pointer is null\n");
        return false;
    }
    if (count > len) {
        report_diagnostic("VArray::set_data -- too much data to fit in array\n");
        return false;
    }
    // Elements from count onward keep their old values. A negative count copies nothing and still
    // returns true.
    std::copy_n(source, std::max(count, 0), data.get());
    return true;
}

bool VArray::set_col_data(const double* source, int col)
{
    if (source == nullptr) {
        report_diagnostic("VArray::set_data -- pointer is null\n");
        return false;
    }
    for (int r = 0; r < inq_no_rows(); ++r)
        (*this)(r, col) = source[r];
    return true;
}

bool VArray::set_row_data(const double* source, int row)
{
    if (source == nullptr) {
        report_diagnostic("VArray::set_data -- pointer is null\n");
        return false;
    }
    // A row is contiguous, so one block copy does it, while set_col_data has to step through the
    // rows one at a time.
    std::copy_n(source, inq_no_cols(), data.get() + static_cast<std::size_t>(row) * inq_no_cols());
    return true;
}

void VArray::from_qvector(QVector<double> values)
{
    if (!resize(values.size(), 1, 1))
        return;
    std::copy(values.cbegin(), values.cend(), data.get());
}

QVector<double> VArray::to_qvector() const
{
    // All elements are taken in storage order and the shape is lost; from_qvector turns the list
    // back into a single column.
    QVector<double> values(len);
    std::copy_n(data.get(), len, values.begin());
    return values;
}

// ---- debug output ---------------------------------------------------------------

void VArray::print() const
{
    const int rows = inq_no_rows();
    const int cols = inq_no_cols();
    const int layers = inq_no_layers();
    // The column count is printed first here, whereas print_size gives rows first and labels each
    // number.
    report_message("Array Size: %d %d %d\n", cols, rows, layers);
    for (int l = 0; l < layers; ++l) {
        if (layers > 1)
            report_message("Layer %d \n", l);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c)
                std::printf("%3.3f ", (*this)(r, c, l));
            std::printf("\n");
        }
    }
    std::fflush(stdout);
}

void VArray::print(const VString& header) const
{
    report_message("%s\n", header.c_str());
    print();
}

void VArray::print_size() const
{
    report_message("Rows: %d, Cols: %d, Layers: %d\n", inq_no_rows(), inq_no_cols(), inq_no_layers());
}

} // namespace OrvixVisionLib
