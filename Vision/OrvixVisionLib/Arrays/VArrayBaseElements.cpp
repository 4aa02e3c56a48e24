/*
 * Reads and changes array elements in place: counts, searches, clamps, products, interpolation,
 * flips and writes of single rows, columns or images. Each operation is a generic lambda that
 * detail::visit calls with a pointer of the array's element type; where a second array of any type
 * takes part, a nested visit supplies its pointer. Whole-array operations run flat over len
 * elements, while the others compute offsets from cols, rows and layers. Source arrays are checked
 * for length, but row, column and layer indices are the caller's responsibility.
 */
#include "Vision/OrvixVisionLib/Arrays/VArrayBase.h"

#include "Vision/OrvixVisionLib/Arrays/VArrayElements.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayShapeFunctions.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <algorithm>
#include <type_traits>

// Element-wise operations of the array base: each is written once as a
// template over the element type and run through the type letter.

namespace OrvixVisionLib {

using detail::convert_truncated;
using detail::uchar;

// Negative zero compares equal to 0 and is counted; a NaN is not, so it falls under
// inq_no_non_zeros.
int VArrayBase::inq_no_zeros() const
{
    int zeros = 0;
    const int n = len;
    if (!detail::visit(*this, [&](const auto* p) {
            for (int i = 0; i < n; ++i)
                zeros += p[i] == 0 ? 1 : 0;
        })) {
        report_diagnostic("VArrayBase::inq_no_zeros - Unrecognised type\n");
        return 0;
    }
    return zeros;
}

// The strict comparison keeps the first of equal values: {3, 1, 1} gives 1. The result indexes the
// flat buffer over all layers, so with 4 columns and 3 rows index 17 is layer 1, row 1, column 1.
// A NaN in element 0 is never replaced, because every comparison with it is false.
int VArrayBase::inq_arg_min_index() const
{
    int best = 0;
    const int n = len;
    if (!detail::visit(*this, [&](const auto* p) {
            for (int i = 1; i < n; ++i)
                if (p[i] < p[best])
                    best = i;
        })) {
        report_diagnostic("VArrayBase::inq_arg_min_index - Unrecognised type\n");
        return 0;
    }
    return best;
}

// Ties and NaNs behave as in inq_arg_min_index: {2, 7, 7} gives 1. An empty array also answers 0,
// so callers check is_empty before using the index.
int VArrayBase::inq_arg_max_index() const
{
    int best = 0;
    const int n = len;
    if (!detail::visit(*this, [&](const auto* p) {
            for (int i = 1; i < n; ++i)
                if (p[i] > p[best])
                    best = i;
        })) {
        report_diagnostic("VArrayBase::inq_arg_max_index - Unrecognised type\n");
        return 0;
    }
    return best;
}

// The value is converted once, before the loop: 300 fills a byte array with 255, and -2.7 fills an
// int array with -2.
void VArrayBase::fill(double value)
{
    const int n = len;
    detail::visit(*this, [&](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        std::fill(p, p + n, convert_truncated<T>(value));
    });
}

void VArrayBase::clamp_below(double bound)
{
    const int n = len;
    detail::visit(*this, [&](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        // Comparing in the element type means a bound of 2.9 acts as 2 on an int array, so an
        // element 2 stays. A NaN element fails the comparison and also stays.
        const T b = convert_truncated<T>(bound);
        for (int i = 0; i < n; ++i)
            if (p[i] < b)
                p[i] = b;
    });
}

void VArrayBase::clamp_above(double bound)
{
    const int n = len;
    detail::visit(*this, [&](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        const T b = convert_truncated<T>(bound);
        // Written as "not b >= x" so that a NaN element is replaced too.
        for (int i = 0; i < n; ++i)
            if (!(b >= p[i]))
                p[i] = b;
    });
}

// The upper bound is applied last and wins when the bounds cross: clamp(10, 5) leaves 5
// everywhere. A NaN element passes the first step and becomes high in the second.
void VArrayBase::clamp(double low, double high)
{
    clamp_below(low);
    clamp_above(high);
}

void VArrayBase::clamp_to_byte_range()
{
    clamp_below(0);
    clamp_above(255);
}

namespace {

// Product of a destination element and a factor of any type: integers
// multiply exactly (an int keeps the low 32 bits of the product, a byte
// saturates), floats in single precision, doubles in double.
template <class T, class S>
T multiply_element(T a, S b)
{
    // The factor is truncated before the multiplication: 100 times 2.9 gives 200, and 100 times 3
    // saturates to 255. The 64-bit product cannot overflow before it is saturated.
    if constexpr (std::is_same_v<T, uchar>) {
        return detail::saturate_byte(static_cast<std::int64_t>(a) * convert_truncated<std::int32_t>(b));
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        // Multiplying in 64 bits avoids signed overflow, and the step through an unsigned type
        // keeps just the low half: 65536 times 65536 gives 0.
        const std::int64_t product = static_cast<std::int64_t>(a) * convert_truncated<std::int32_t>(b);
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(product));
    } else {
        return a * convert_truncated<T>(b);
    }
}

} // namespace

// Elements pair up by buffer index and only the counts are compared, so a 2 x 3 and a 3 x 2 array
// multiply without a report. Surplus elements of the other array are ignored, and passing the
// array itself squares it.
void VArrayBase::pointwise_multiply(const VArrayBase& other)
{
    if (other.len < len) {
        report_diagnostic("VArrayBase::pointwise_multiply -- the other array holds fewer elements than this one\n");
        return;
    }
    const int n = len;
    detail::visit(*this, [&](auto* p) {
        detail::visit(other, [&](const auto* q) {
            for (int i = 0; i < n; ++i)
                p[i] = multiply_element(p[i], q[i]);
        });
    });
}

double VArrayBase::inq_bilinear_value(double y, double x, int layer) const
{
    double value = 0.0;
    const int cols = inq_no_cols();
    // The offset of the layer's first element is computed in size_t, so the product is not limited
    // to the int range.
    const std::size_t plane = static_cast<std::size_t>(cols) * static_cast<std::size_t>(inq_no_rows()) *
                              static_cast<std::size_t>(layer);
    detail::visit(*this, [&](const auto* p) {
        // The cast truncates, which equals rounding down only because the coordinates are not
        // negative.
        const int ry = static_cast<int>(y);
        const int rx = static_cast<int>(x);
        const double fy = y - ry;
        const double fx = x - rx;
        const auto* base = p + plane;
        auto at = [&](int r, int c) { return static_cast<double>(base[c + static_cast<std::size_t>(r) * cols]); };
        // Integral coordinates get their own branches because at the last row or column the
        // neighbour would lie in the next row or plane, or past the buffer, even if its weight
        // were 0. In the general case row 1.25, column 2.5 weighs (1, 2) and (1, 3) by 0.375 each,
        // and (2, 2) and (2, 3) by 0.125 each.
        if (fx == 0 && fy == 0)
            value = at(ry, rx);
        else if (fx == 0)
            value = at(ry, rx) * (1 - fy) + at(ry + 1, rx) * fy;
        else if (fy == 0)
            value = at(ry, rx) * (1 - fx) + at(ry, rx + 1) * fx;
        else
            value = at(ry, rx) * (1 - fx) * (1 - fy) + at(ry, rx + 1) * fx * (1 - fy) +
                    at(ry + 1, rx) * (1 - fx) * fy + at(ry + 1, rx + 1) * fx * fy;
    });
    return value;
}

void VArrayBase::flip_x()
{
    const int cols = inq_no_cols();
    // Rows of successive layers follow each other without gaps, so one loop over rows times layers
    // reaches them all.
    const int lines = inq_no_rows() * inq_no_layers();
    detail::visit(*this, [&](auto* p) {
        for (int line = 0; line < lines; ++line) {
            auto* row = p + static_cast<std::size_t>(line) * cols;
            std::reverse(row, row + cols);
        }
    });
}

void VArrayBase::flip_y()
{
    const int cols = inq_no_cols();
    const int rows = inq_no_rows();
    const int layers = inq_no_layers();
    detail::visit(*this, [&](auto* p) {
        for (int l = 0; l < layers; ++l) {
            auto* plane = p + static_cast<std::size_t>(l) * rows * cols;
            // Stopping at half the rows matters, since a full pass would swap every pair back.
            // With 5 rows, rows 0 and 4 and rows 1 and 3 change places and row 2 stays.
            for (int i = 0; i < rows / 2; ++i)
                std::swap_ranges(plane + static_cast<std::size_t>(i) * cols,
                                 plane + static_cast<std::size_t>(i + 1) * cols,
                                 plane + static_cast<std::size_t>(rows - 1 - i) * cols);
        }
    });
}

void VArrayBase::set_col(int col, const VArrayBase& vector)
{
    const int rows = inq_no_rows();
    const int cols = inq_no_cols();
    // Only the element count is tested, so a row vector serves as well as a column vector.
    if (vector.len < rows) {
        report_diagnostic("VArrayBase::set_col -- the vector holds fewer elements than the array has rows\n");
        return;
    }
    detail::visit(*this, [&](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        detail::visit(vector, [&](const auto* v) {
            for (int r = 0; r < rows; ++r)
                p[col + static_cast<std::size_t>(r) * cols] = convert_truncated<T>(v[r]);
        });
    });
}

bool VArrayBase::set_row(int row, const VArrayBase& vector)
{
    const int cols = inq_no_cols();
    if (vector.len < cols) {
        report_diagnostic("VArrayBase::set_row -- the vector holds fewer elements than the array has columns\n");
        return false;
    }
    detail::visit(*this, [&](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        detail::visit(vector, [&](const auto* v) {
            // Rows are contiguous, so with 5 columns row 2 starts at element 10 and is written
            // straight through.
            auto* out = p + static_cast<std::size_t>(row) * cols;
            for (int c = 0; c < cols; ++c)
                out[c] = convert_truncated<T>(v[c]);
        });
    });
    return true;
}

void VArrayBase::set_point(int col, const VPoint2D& point)
{
    const int cols = inq_no_cols();
    detail::visit(*this, [&](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        // With 4 columns, column 1 puts x in element 1 and y in element 5. The caller keeps col
        // within the columns and provides the second row.
        if constexpr (!std::is_same_v<T, uchar>) {
            p[col] = convert_truncated<T>(point.x);
            p[col + cols] = convert_truncated<T>(point.y);
        }
    });
}

void VArrayBase::set_from_image(const VImage& image, double scale)
{
    const int rows = image.inq_no_rows();
    const int cols = image.inq_no_cols();
    const int layers = image.inq_no_layers();
    // One extent that is too small resizes all of them: an array of 10 rows and 2 columns becomes
    // 4 x 4 for a 4 x 4 image. An array large enough in every extent keeps its shape and its
    // elements outside the image.
    if ((inq_no_layers() < layers || inq_no_rows() < rows || inq_no_cols() < cols) && !resize(rows, cols, layers))
        return;
    // Read after the possible resize, because source and destination have different strides. With
    // an array of 8 columns and 6 rows and an image of 3 columns and 2 rows, row 1, column 2 of
    // layer 1 moves from element 11 to element 58.
    const int own_rows = inq_no_rows();
    const int own_cols = inq_no_cols();
    const uchar* in = detail::elements<uchar>(image);
    detail::visit(*this, [&](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        // The product per destination type: doubles and floats multiply in
        // their own precision, integers by the scale truncated toward zero.
        auto scaled = [scale](uchar v) -> T {
            // A value of 10 with scale 2.5 gives 25 in a double array but 20 in an int array. A
            // scale below 1 truncates to 0 and zeroes the integer types.
            if constexpr (std::is_same_v<T, double>)
                return v * scale;
            else if constexpr (std::is_same_v<T, float>)
                return v * static_cast<float>(scale);
            else
                return multiply_element(static_cast<T>(v), scale);
        };
        for (int l = 0; l < layers; ++l)
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c)
                    p[c + static_cast<std::size_t>(own_cols) * (r + static_cast<std::size_t>(own_rows) * l)] =
                        scaled(in[c + static_cast<std::size_t>(cols) * (r + static_cast<std::size_t>(rows) * l)]);
    });
}

void VArrayBase::cols(int first, int last)
{
    // The selection is built in a separate array of the same type, because this array is still
    // being read while the result is written.
    std::unique_ptr<VArrayBase> kept = detail::new_array_of_type(inq_type());
    if (!kept) {
        report_diagnostic("VArrayBase::cols - Unrecognised type\n");
        return;
    }
    detail::visit(*this, [&](const auto* p) {
        using T = std::remove_const_t<std::remove_pointer_t<decltype(p)>>;
        VArrayShapeFunctions<T>::inq_cols(*this, first, last, *kept);
    });
    // Both arrays have the same type, so this is a plain block copy that also takes over the new
    // shape.
    assign(*kept);
}

} // namespace OrvixVisionLib
