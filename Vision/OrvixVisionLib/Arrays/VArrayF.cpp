/*
 * Keeps an n-dimensional float array in one owned buffer and gives it construction, copying,
 * moving, filling, sums and row correlation. The shape sits in dims and len while the values sit
 * in data, so code that changes one has to keep the other in step. Copies go through
 * copy_converting or assign, and moves swap shape and buffer. The sums with another array first
 * check its element count with covers, then find its element type with detail::visit unless the
 * overload already fixes it, and finish in add_kernel, which works in float.
 */
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayElements.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayIOFunctions.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayScaling.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VAllocation.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

VArrayF::VArrayF() : VArrayMatrixBase(5) {}

VArrayF::VArrayF(int rows, int cols, int layers) : VArrayMatrixBase(5)
{
    zeros(rows, cols, layers);
}

// The unique_ptr buffer cannot be copied member by member, so the base starts afresh with five
// dims and copy_converting supplies shape and values.
VArrayF::VArrayF(const VArrayF& other) : VArrayMatrixBase(5)
{
    copy_converting(other);
}

VArrayF::VArrayF(const VArrayBase& other) : VArrayMatrixBase(5)
{
    copy_converting(other);
}

VArrayF::VArrayF(VArrayF&& other) noexcept : VArrayMatrixBase(5)
{
    // Clearing first sets the dims to 0, and the swap then hands those zeros to other. Without it
    // the source would end with the default dims [0, 1, 1, 1, 1].
    clear();
    swap_shape(other);
    data.swap(other.data);
}

VArrayF::~VArrayF() = default;

VArrayF& VArrayF::operator=(const VArrayF& other)
{
    assign(other);
    return *this;
}

VArrayF& VArrayF::operator=(const VArrayBase& other)
{
    assign(other);
    return *this;
}

VArrayF& VArrayF::operator=(VArrayF&& other) noexcept
{
    // Moving an array onto itself must do nothing, because clear() would free the very buffer that
    // is to be kept.
    if (&other != this) {
        clear();
        swap_shape(other);
        data.swap(other.data);
    }
    return *this;
}

bool VArrayF::zeros(int rows, int cols, int layers)
{
    const bool ok = resize(rows, cols, layers);
    if (data)
        std::fill(data.get(), data.get() + len, 0.0f);
    return ok;
}

bool VArrayF::ones(int rows, int cols, int layers)
{
    const bool ok = resize(rows, cols, layers);
    if (data)
        std::fill(data.get(), data.get() + len, 1.0f);
    return ok;
}

// The old buffer is released before the new one is requested, so the previous values are lost even
// when the allocation fails. A negative n counts as 0, and a failure leaves len at 0. The dims are
// not touched here.
bool VArrayF::allocate(int n)
{
    free_data();
    data = allocate_elements<float>(std::max(n, 0));
    len = data ? std::max(n, 0) : 0;
    return data != nullptr;
}

// Drops only the buffer; len and dims keep their values. A caller that does not allocate again
// must reset them, as clear() does, or the element loops would run over a null buffer.
void VArrayF::free_data()
{
    data.reset();
}

void VArrayF::clear()
{
    free_data();
    len = 0;
    std::fill(dims.begin(), dims.end(), 0);
}

void VArrayF::convert_from_cv_mat(const cv::Mat& mat)
{
    VArrayIOFunctions<float>::convert_from_cv_mat(mat, *this, true);
}

void VArrayF::sqrt()
{
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] = std::sqrt(data[static_cast<std::size_t>(i)]);
}

void VArrayF::abs()
{
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] = std::fabs(data[static_cast<std::size_t>(i)]);
}

bool VArrayF::eye(int rows, int cols)
{
    // Rectangular shapes are allowed: eye(2, 3) gives the rows 1 0 0 and 0 1 0.
    if (!resize(rows, cols, 1))
        return false;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            (*this)(r, c) = r == c ? 1.0f : 0.0f;
    return true;
}

void VArrayF::square()
{
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] *= data[static_cast<std::size_t>(i)];
}

// ---- sums ---------------------------------------------------------------------

namespace {

// out[k] = (float) b[k] + a[k]; out may be a itself.
template <class B>
void add_kernel(const float* a, const B* b, int n, float* out)
{
    // The other value is rounded to float before the addition, so an integer 16777217 takes part
    // as 16777216.
    for (int k = 0; k < n; ++k)
        out[k] = static_cast<float>(b[k]) + a[k];
}

// True when other holds a value for each of n elements; reports otherwise.
bool covers(const VArrayBase& other, int n, const char* operation)
{
    // Only the count matters, not the shape: a 2 x 3 array accepts a 3 x 2 one, and surplus
    // elements are ignored.
    if (other.inq_no_elements() >= n)
        return true;
    report_diagnostic("VArrayF::%s -- the other array holds fewer elements than this one\n", operation);
    return false;
}

} // namespace

void VArrayF::add(const VArrayBase& other, VArrayBase& result) const
{
    if (!covers(other, len, "add") || result.inq_type() != 'f')
        return;
    // The type letter is tested before the resize, so that an unsupported element type leaves
    // result as it was.
    switch (other.inq_type()) {
    case 'c':
    case 'i':
    case 'f':
    case 'd': break;
    default: return;
    }
    if (!result.resize(inq_no_rows(), inq_no_cols(), inq_no_layers()))
        return;
    // The pointer is fetched after the resize, so that it refers to the buffer result ends up
    // with.
    float* out = detail::elements<float>(result);
    detail::visit(other, [&](const auto* b) { add_kernel(data.get(), b, len, out); });
}

void VArrayF::add(const VPoint2D& point, VArrayBase& result) const
{
    if (inq_layer_size() < 2 || len < 2) {
        report_diagnostic("VArrayF::add -- a point needs an array of at least two elements\n");
        return;
    }
    if (result.inq_type() != 'f')
        return;
    const float x = static_cast<float>(point.x);
    const float y = static_cast<float>(point.y);
    // A separate result receives only the first layer, so a 2 x 3 x 4 array copies 6 elements.
    // When result is this array, the resize and the copy are skipped and the further layers stay.
    if (&result != this) {
        if (!result.resize(inq_no_rows(), inq_no_cols(), 1))
            return;
        std::copy_n(data.get(), result.inq_no_elements(), detail::elements<float>(result));
    }
    float* out = detail::elements<float>(result);
    out[0] = data[0] + x;
    out[1] = data[1] + y;
}

void VArrayF::add_in_place(const VArrayBase& other)
{
    // A too short other array is rejected before any element changes, so there is no partial sum.
    if (!covers(other, len, "add_in_place"))
        return;
    detail::visit(other, [&](const auto* b) { add_kernel(data.get(), b, len, data.get()); });
}

void VArrayF::add_in_place(const VImage& other)
{
    if (covers(other, len, "add_in_place"))
        add_kernel(data.get(), detail::elements<unsigned char>(other), len, data.get());
}

void VArrayF::add_in_place(const VArrayInt& other)
{
    if (covers(other, len, "add_in_place"))
        add_kernel(data.get(), detail::elements<std::int32_t>(other), len, data.get());
}

void VArrayF::add_in_place(const VArrayF& other)
{
    if (covers(other, len, "add_in_place"))
        add_kernel(data.get(), other.data.get(), len, data.get());
}

void VArrayF::add_in_place(const VArray& other)
{
    if (covers(other, len, "add_in_place"))
        add_kernel(data.get(), other.inq_data_ptr(), len, data.get());
}

VArrayF VArrayF::operator+(const VArrayBase& other) const
{
    // When add refuses the other array, result is returned in its default empty state.
    VArrayF result;
    add(other, result);
    return result;
}

VArrayF VArrayF::operator+(const VPoint2D& point) const
{
    VArrayF result;
    add(point, result);
    return result;
}

VArrayF& VArrayF::operator+=(const VArrayBase& other)
{
    add_in_place(other);
    return *this;
}

// ---- row correlation ------------------------------------------------------------

void VArrayF::inq_row_correlation(const VArrayBase& means, const VArrayBase& deviations, VArrayBase& result) const
{
    const int rows = inq_no_rows();
    const int cols = inq_no_cols();
    if (means.inq_no_elements() < rows || deviations.inq_no_elements() < rows) {
        report_diagnostic("VArrayF::inq_row_correlation -- the means or deviations hold fewer values than there are "
                          "rows\n");
        return;
    }
    // The rows centred on their means, then the deviations as floats.
    VArrayF centred;
    // Centring all rows once keeps the means out of the inner loops. The means may have any
    // element type, since the temporary VArrayF converts them.
    centred.set_rows_minus(*this, VArrayF(means));
    std::vector<float> s(static_cast<std::size_t>(rows));
    detail::visit(deviations, [&](const auto* d) {
        for (int i = 0; i < rows; ++i)
            s[static_cast<std::size_t>(i)] = static_cast<float>(d[i]);
    });
    // The sample divisor, which is 0 for a single column, so a finite correlation needs at least
    // two columns.
    const float n = static_cast<float>(cols - 1.0);
    VArrayF correlation(rows, rows, 1);
    const float* x = centred.data.get();
    float* out = correlation.data.get();
#pragma omp parallel for schedule(static)
    // Iteration i writes only to row i of the output and otherwise reads shared data, so the
    // threads need no locking. Starting j at i leaves the lower triangle to the mirroring below.
    for (int i = 0; i < rows; ++i) {
        const float* xi = x + static_cast<std::size_t>(i) * cols;
        for (int j = i; j < rows; ++j) {
            const float* xj = x + static_cast<std::size_t>(j) * cols;
            float sum = 0.0f;
            for (int k = 0; k < cols; ++k)
                sum += xi[k] * xj[k];
            // For the row (1, 2, 3) with mean 2 and deviation 1 the centred values are (-1, 0, 1).
            // Their squares sum to 2, the divisor is 1 * 1 * 2, and the diagonal entry is 1.
            out[j + static_cast<std::size_t>(i) * rows] =
                sum / (s[static_cast<std::size_t>(i)] * s[static_cast<std::size_t>(j)] * n);
        }
    }
    // The matrix is symmetric: the entries below the diagonal mirror those above.
    correlation.copy_upper_triangle_to_lower();
    // Result is written only after the last read of the inputs, so it may be the same object as
    // one of them.
    result.assign(correlation);
}

VArrayF VArrayF::inq_row_correlation(const VArrayBase& means, const VArrayBase& deviations) const
{
    VArrayF result;
    inq_row_correlation(means, deviations, result);
    return result;
}

void float_min_max(const VArrayF& array, float& smallest, float& largest)
{
    detail::min_max(array.inq_data_ptr(), array.inq_no_elements(), smallest, largest);
}

} // namespace OrvixVisionLib
