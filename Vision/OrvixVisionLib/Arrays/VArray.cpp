/*
 * Builds, resets and reduces arrays of doubles, and reads and writes them with 32-bit float
 * elements. The constructors start from the base's empty five-dim state and then go through a
 * shared path: zeros, copy_converting, fill_from or a conversion, most of which first shape the
 * array. The base part carries the shape (dims, columns first) and the element count len, while
 * data owns the buffer, so the two must change together: element loops run to len and trust data
 * to hold that many doubles. Operations that return an array fill a fresh result and leave this
 * one alone.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include "Vision/OrvixVisionLib/Arrays/VArrayIOFunctions.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayMatrixKernels.h"
#include "Vision/OrvixVisionLib/Core/VAllocation.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"

#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

// Construction, the base operations and the float form of the double array.
// Factories and element access are in VArrayFactories.cpp, the operators in
// VArrayOperators.cpp.

namespace OrvixVisionLib {

VArray::VArray() : VArrayMatrixBase(5) {}

VArray::VArray(int rows, int cols) : VArrayMatrixBase(5)
{
    zeros(rows, cols, 1);
}

VArray::VArray(int rows, int cols, int layers) : VArrayMatrixBase(5)
{
    zeros(rows, cols, layers);
}

VArray::VArray(const VArray& other) : VArrayMatrixBase(5)
{
    copy_converting(other);
}

VArray::VArray(const VArrayBase& other) : VArrayMatrixBase(5)
{
    copy_converting(other);
}

// Clearing first gives this array dims of all 0, and the swaps then hand that state to other.
// Without it, other would be left with the default dims [0, 1, 1, 1, 1] instead.
VArray::VArray(VArray&& other) noexcept : VArrayMatrixBase(5)
{
    clear();
    swap_shape(other);
    data.swap(other.data);
}

VArray::VArray(std::vector<VArray> arrays) : VArrayMatrixBase(5)
{
    int cols = 0;
    for (const VArray& a : arrays)
        cols += a.inq_no_cols();
    // Tested before the shapes are compared, so a list whose arrays all lack columns gives the
    // cleared state without a report, even when their row counts differ.
    if (arrays.empty() || cols == 0) {
        clear();
        return;
    }
    const int rows = arrays.front().inq_no_rows();
    const int layers = arrays.front().inq_no_layers();
    for (const VArray& a : arrays) {
        // An array without columns must agree too: a default one counts as 1 row, so beside arrays
        // of 2 rows it makes the whole join fail.
        if (a.inq_no_rows() != rows || a.inq_no_layers() != layers) {
            report_diagnostic("VArray::VArray -- the arrays to place side by side differ in rows or layers\n");
            clear();
            return;
        }
    }
    if (!resize(rows, cols, layers))
        return;
    int first_col = 0;
    // Rows are copied one at a time because the source rows lie n apart and the joined rows cols
    // apart. Joining 2 x 3 and 2 x 2 gives cols = 5: row 1 of the second array is read from offset
    // 1 * 2 = 2 and written at 3 + 1 * 5 = 8.
    for (const VArray& a : arrays) {
        const int n = a.inq_no_cols();
        for (int l = 0; l < layers; ++l)
            for (int r = 0; r < rows; ++r)
                std::copy_n(a.inq_data_ptr() + static_cast<std::size_t>(r + l * rows) * n, n,
                            data.get() + first_col + static_cast<std::size_t>(r + l * rows) * cols);
        first_col += n;
    }
}

// Values are taken in storage order, column index fastest, then row, then layer. The source is
// read only once resize has succeeded, and exactly len values are taken from it.
template <class S>
void VArray::fill_from(const S* values, int rows, int cols, int layers)
{
    if (!resize(rows, cols, layers))
        return;
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] = static_cast<double>(values[i]);
}

VArray::VArray(int rows, int cols, const double* values) : VArrayMatrixBase(5)
{
    fill_from(values, rows, cols, 1);
}

VArray::VArray(const double* values, int count) : VArrayMatrixBase(5)
{
    fill_from(values, count, 1, 1);
}

VArray::VArray(const double* values, int rows, int cols) : VArrayMatrixBase(5)
{
    fill_from(values, rows, cols, 1);
}

VArray::VArray(const int* values, int count) : VArrayMatrixBase(5)
{
    fill_from(values, count, 1, 1);
}

VArray::VArray(const int* values, int rows, int cols) : VArrayMatrixBase(5)
{
    fill_from(values, rows, cols, 1);
}

VArray::VArray(const unsigned* values, int count) : VArrayMatrixBase(5)
{
    fill_from(values, count, 1, 1);
}

VArray::VArray(const unsigned* values, int rows, int cols) : VArrayMatrixBase(5)
{
    fill_from(values, rows, cols, 1);
}

VArray::VArray(const float* values, int count) : VArrayMatrixBase(5)
{
    fill_from(values, count, 1, 1);
}

VArray::VArray(const float* values, int rows, int cols) : VArrayMatrixBase(5)
{
    fill_from(values, rows, cols, 1);
}

VArray::VArray(const float* values, int rows, int cols, int layers) : VArrayMatrixBase(5)
{
    fill_from(values, rows, cols, layers);
}

VArray::VArray(const unsigned char* values, int count) : VArrayMatrixBase(5)
{
    fill_from(values, count, 1, 1);
}

VArray::VArray(const unsigned char* values, int rows, int cols) : VArrayMatrixBase(5)
{
    fill_from(values, rows, cols, 1);
}

VArray::VArray(const std::vector<int>& values) : VArrayMatrixBase(5)
{
    fill_from(values.data(), static_cast<int>(values.size()), 1, 1);
}

VArray::VArray(const std::vector<unsigned>& values) : VArrayMatrixBase(5)
{
    fill_from(values.data(), static_cast<int>(values.size()), 1, 1);
}

VArray::VArray(const std::vector<float>& values) : VArrayMatrixBase(5)
{
    fill_from(values.data(), static_cast<int>(values.size()), 1, 1);
}

VArray::VArray(const std::vector<double>& values) : VArrayMatrixBase(5)
{
    fill_from(values.data(), static_cast<int>(values.size()), 1, 1);
}

VArray::VArray(const std::set<double>& values) : VArrayMatrixBase(5)
{
    if (!resize(static_cast<int>(values.size()), 1, 1))
        return;
    // A set has no contiguous buffer to hand to fill_from, so its iterators are copied; they run
    // in ascending order.
    std::copy(values.begin(), values.end(), data.get());
}

VArray::VArray(const std::vector<bool>& values) : VArrayMatrixBase(5)
{
    if (!resize(static_cast<int>(values.size()), 1, 1))
        return;
    // std::vector<bool> packs its values and offers no data(), so each one is read through its
    // index.
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(i)] ? 1.0 : 0.0;
}

VArray::VArray(QVector<double> values) : VArrayMatrixBase(5)
{
    from_qvector(std::move(values));
}

VArray::VArray(const cv::Mat& mat) : VArrayMatrixBase(5)
{
    convert_from_cv_mat(mat);
}

VArray::~VArray() = default;

bool VArray::zeros(int rows, int cols, int layers)
{
    const bool ok = resize(rows, cols, layers);
    // An array without elements may have no buffer, so the pointer is tested and not the result of
    // resize.
    if (data)
        std::fill(data.get(), data.get() + len, 0.0);
    return ok;
}

bool VArray::ones(int rows, int cols, int layers)
{
    const bool ok = resize(rows, cols, layers);
    if (data)
        std::fill(data.get(), data.get() + len, 1.0);
    return ok;
}

// The old buffer goes before the new one is requested, so the elements are lost even on failure.
// Neither len nor dims is touched; the caller sets them. False also comes back for n <= 0, so a
// caller that accepts empty arrays must tell that case from a lack of memory.
bool VArray::allocate(int n)
{
    free_data();
    if (n > 0)
        data = allocate_elements<double>(n);
    return data != nullptr;
}

// Drops the buffer only: len and dims keep their values, and an element loop run before they are
// reset would go through a null pointer.
void VArray::free_data()
{
    data.reset();
}

void VArray::clear()
{
    free_data();
    len = 0;
    std::fill(dims.begin(), dims.end(), 0);
}

void VArray::convert_from_cv_mat(const cv::Mat& mat)
{
    VArrayIOFunctions<double>::convert_from_cv_mat(mat, *this, true);
}

void VArray::sqrt()
{
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] = std::sqrt(data[static_cast<std::size_t>(i)]);
}

void VArray::abs()
{
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] = std::fabs(data[static_cast<std::size_t>(i)]);
}

// Every element is written, so nothing depends on what resize leaves in the buffer. A shape that
// is not square has ones only where row equals column: eye(2, 3) gives the rows 1 0 0 and 0 1 0.
bool VArray::eye(int rows, int cols)
{
    if (!resize(rows, cols, 1))
        return false;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            (*this)(r, c) = r == c ? 1.0 : 0.0;
    return true;
}

void VArray::square()
{
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] *= data[static_cast<std::size_t>(i)];
}

double VArray::inq_sum() const
{
    double sum = 0.0;
    for (int i = 0; i < len; ++i)
        sum += data[static_cast<std::size_t>(i)];
    return sum;
}

// An empty array divides 0.0 by 0 and so gives NaN.
double VArray::inq_mean() const
{
    return inq_sum() / len;
}

void VArray::exp_elements()
{
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] = std::exp(data[static_cast<std::size_t>(i)]);
}

// Sorts positions and leaves the elements where they are. The elements 3, NaN, 1 give 2, 0, 1: the
// 1 at position 2 comes first and the NaN last. Equal elements keep their linear order because the
// sort is stable. The result is a len x 1 column whatever the shape of this array.
VArray VArray::inq_sort_index() const
{
    std::vector<int> order(static_cast<std::size_t>(len));
    std::iota(order.begin(), order.end(), 0);
    const double* values = data.get();
    // NaN compares unordered with everything, which breaks the strict weak
    // order std::sort needs: NaNs go last, in their own order.
    std::stable_sort(order.begin(), order.end(), [values](int a, int b) {
        const bool a_nan = std::isnan(values[a]);
        const bool b_nan = std::isnan(values[b]);
        if (a_nan || b_nan)
            return !a_nan && b_nan;
        return values[a] < values[b];
    });
    VArray index(len, 1);
    for (int i = 0; i < len; ++i)
        index.data[static_cast<std::size_t>(i)] = order[static_cast<std::size_t>(i)];
    return index;
}

VArray VArray::inq_transpose() const
{
    VArray result;
    VArrayMatrixKernels::transpose_into(*this, result);
    return result;
}

VArray VArray::inq_mean(int dim) const
{
    VArray result;
    VArrayMatrixKernels::mean_along_dim(*this, dim, result);
    return result;
}

VArray VArray::inq_standardised(const VArray& mean, const VArray& std) const
{
    VArray result;
    result.set_rows_standardised(*this, mean, std);
    return result;
}

// Must mirror write_as_float: the dim count, five int32 dims, then the floats. A wrong dim count
// or a read that fails leaves the array as it was, while dims that are refused or a lack of memory
// clear it.
bool VArray::read_as_float(VFile& file)
{
    int m = 0;
    if (!file.read(m))
        return false;
    if (m != 5) {
        report_diagnostic("VArray::Read - maximum number of dimensions does not agree\n");
        return false;
    }
    // The float form has half the element size of the array's own: check the
    // dims against the file as four-byte elements.
    std::vector<std::int32_t> stored(5, 0);
    if (!file.read(stored.data(), 4, 5))
        return false;
    std::int64_t count = 1;
    for (std::int32_t d : stored) {
        // The sign is tested before multiplying, and count is at most 0x7FFFFFFF before each step,
        // so the 64-bit product cannot overflow. Dims starting 65536, 65536 reach 4294967296 at
        // the second step and are refused; a dim of 0 makes the count 0.
        if (d < 0 || (count *= d) > 0x7FFFFFFF) {
            clear();
            return false;
        }
    }
    // Comparing with the bytes left before allocating keeps a damaged header from demanding a huge
    // buffer: 1000 x 1000 x 3 elements need 12000000 bytes still in the file.
    if (count * 4 > file.inq_bytes_left()) {
        clear();
        return false;
    }
    // The floats go into a temporary buffer, both to be widened to double and so that a failed
    // read happens before this array is changed.
    std::vector<float> values(static_cast<std::size_t>(count));
    if (!file.read(values.data(), 4, static_cast<int>(count)))
        return false;
    std::copy(stored.begin(), stored.end(), dims.begin());
    // allocate answers false for a count of 0 as well, which is a valid empty array here; only a
    // positive count means that memory ran out.
    if (!allocate(static_cast<int>(count)) && count > 0) {
        report_diagnostic("VArray::Read -- no memory for %lld elements\n", static_cast<long long>(count));
        clear();
        return false;
    }
    len = static_cast<std::int32_t>(count);
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(i)];
    return true;
}

// Each element is narrowed to float, so a value such as 0.1 does not come back exactly. A failed
// write returns false at once, and whatever was already written stays in the file.
bool VArray::write_as_float(VFile& file) const
{
    if (!file.write(5) || !file.write(dims.data(), 4, 5))
        return false;
    std::vector<float> values(static_cast<std::size_t>(len));
    for (int i = 0; i < len; ++i)
        values[static_cast<std::size_t>(i)] = static_cast<float>(data[static_cast<std::size_t>(i)]);
    return file.write(values.data(), 4, len);
}

} // namespace OrvixVisionLib
