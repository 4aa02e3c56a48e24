/*
 * Holds whole numbers in one owned 32-bit buffer, data, described by the base's len and dims
 * (columns, rows, layers, in that order), one layer's plane after another. Sized construction runs
 * through zeros and resize_filled, which refuse counts that do not fit in an int and leave the
 * array empty. Single-element access checks its indices and reports a miss; elementwise operators
 * run through mapped or loop over data directly, and their sums and products wrap. Joins, row and
 * column picks and reductions are handed to the templated helper classes, which fill a fresh
 * result. Methods that return an array leave this one as it was, while their counterparts without
 * inq_ change it in place or move the new result in.
 */
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"

#include "Vision/OrvixVisionLib/Arrays/VArrayBinaryFunctions.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayElements.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayIOFunctions.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayShapeFunctions.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayUnaryFunctions.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Segmentation/VConnectedComponents.h"
#include "Vision/OrvixVisionLib/Core/VAllocation.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZShortVector.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace OrvixVisionLib {

namespace {

// 32-bit arithmetic that wraps instead of overflowing.
std::int32_t wrap_add(std::int32_t a, std::int32_t b)
{
    // Signed overflow is undefined in C++, while unsigned arithmetic is modulo 2^32, so the sum is
    // formed unsigned and cast back: 2147483647 + 1 gives -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t wrap_sub(std::int32_t a, std::int32_t b)
{
    // The same detour through unsigned. 0 - (-2147483648) comes back as -2147483648, which inq_abs
    // relies on.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

std::int32_t wrap_mul(std::int32_t a, std::int32_t b)
{
    // Keeps the low 32 bits of the product: 65536 * 65536 is 2^32 and gives 0.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// True when a shape has no negative side and its element count fits in an int, the type of len.
// Zero sides are accepted and describe an empty array.
bool valid_count(std::int64_t rows, std::int64_t cols, std::int64_t layers)
{
    if (rows < 0 || cols < 0 || layers < 0)
        return false;
    // The parameters are 64-bit so that two int sides can be multiplied without overflow: 50000 x
    // 50000 is 2500000000, which is then refused.
    const std::int64_t plane = rows * cols;
    // The plane is tested before it is multiplied by layers; with the plane below 2^31 the second
    // product also stays within 64 bits.
    return plane <= std::numeric_limits<std::int32_t>::max() &&
           plane * layers <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

// ---- construction ----------------------------------------------------------------

VArrayInt::VArrayInt() : VArrayBase(3) {}

VArrayInt::VArrayInt(const VArrayBase& other) : VArrayBase(3)
{
    copy_converting(other);
}

// A constructor taking the base class does not count as a copy constructor, and the declared move
// constructor would leave the implicit one deleted, so this overload has to be spelled out.
VArrayInt::VArrayInt(const VArrayInt& other) : VArrayBase(3)
{
    copy_converting(other);
}

VArrayInt::VArrayInt(VArrayInt&& other) noexcept : VArrayBase(3)
{
    // Zeroes the shape and drops the buffer first, so that the swaps below hand other an empty
    // state rather than leftovers of the base constructor.
    clear();
    swap_shape(other);
    data.swap(other.data);
}

VArrayInt::VArrayInt(int rows, int cols) : VArrayBase(3)
{
    zeros(rows, cols, 1);
}

VArrayInt::VArrayInt(int rows, int cols, int layers) : VArrayBase(3)
{
    zeros(rows, cols, layers);
}

VArrayInt::VArrayInt(const int* values, int rows, int cols) : VArrayBase(3)
{
    zeros(rows, cols, 1);
    // Reads len rather than rows * cols: if zeros refused the shape, len is 0 and nothing is
    // copied. A null pointer leaves the zeros. The caller must supply rows * cols ints, row after
    // row.
    if (values && len > 0)
        std::memcpy(data.get(), values, sizeof(std::int32_t) * static_cast<std::size_t>(len));
}

// Gives a column: three values make a 3 x 1 array.
VArrayInt::VArrayInt(const std::vector<int>& values) : VArrayBase(3)
{
    zeros(static_cast<int>(values.size()), 1, 1);
    std::copy(values.begin(), values.end(), data.get());
}

// A set iterates in ascending order without duplicates, so inserting 7, 2, 7 yields the 2 x 1
// column 2, 7.
VArrayInt::VArrayInt(const std::set<int>& values) : VArrayBase(3)
{
    zeros(static_cast<int>(values.size()), 1, 1);
    std::copy(values.begin(), values.end(), data.get());
}

// Unlike the std::vector constructor this one gives a row, 1 x n.
VArrayInt::VArrayInt(const ZIntVector& vector) : VArrayBase(3)
{
    // A negative count is treated as 0, since zeros would otherwise refuse the shape.
    const int n = std::max(vector.inq_count(), 0);
    zeros(1, n, 1);
    if (vector.data() && n > 0)
        std::copy_n(vector.data(), n, data.get());
}

VArrayInt::VArrayInt(const ZShortVector& vector) : VArrayBase(3)
{
    const int n = std::max(vector.inq_count(), 0);
    zeros(1, n, 1);
    // Each short is widened to 32 bits on assignment, which is why the elements are not copied as
    // a block of bytes.
    if (vector.data())
        for (int i = 0; i < n; ++i)
            data[static_cast<std::size_t>(i)] = vector.data()[i];
}

VArrayInt::VArrayInt(const ZGeneralPixelMap& map) : VArrayBase(3)
{
    // Flip is set, so array row 0 is the top of the picture: for a height of 480 it comes from
    // stored row 479. On an unsupported pixel type the helper has already resized this array, so
    // it is cleared rather than left with unwritten elements.
    if (!VArrayIOFunctions<int>::convert_from_z_general_pixel_map(map, *this, true))
        clear();
}

VArrayInt::VArrayInt(const VPoint2D& size) : VArrayBase(3)
{
    // y is the height and x the width, while zeros takes rows first: the point (640.9, 480.2)
    // gives 480 rows and 640 columns.
    zeros(truncate_to_int32(size.y), truncate_to_int32(size.x), 1);
}

VArrayInt::~VArrayInt() = default;

VArrayInt& VArrayInt::operator=(const VArrayInt& other)
{
    assign(other);
    return *this;
}

// Takes over other's buffer without copying elements, and leaves other without one.
VArrayInt& VArrayInt::operator=(VArrayInt&& other) noexcept
{
    // Without this test a self-move would free the buffer in clear() and lose the contents.
    if (this != &other) {
        clear();
        swap_shape(other);
        data.swap(other.data);
    }
    return *this;
}

VArrayInt& VArrayInt::operator=(const VArrayBase& other)
{
    assign(other);
    return *this;
}

VArrayInt VArrayInt::ones_array(int rows, int cols, int layers)
{
    VArrayInt a;
    a.ones(rows, cols, layers);
    return a;
}

// Takes only the shape from like; its element type and values play no part.
VArrayInt VArrayInt::ones_array(const VArrayBase& like)
{
    return ones_array(like.inq_no_rows(), like.inq_no_cols(), like.inq_no_layers());
}

VArrayInt VArrayInt::zeros_array(int rows, int cols, int layers)
{
    return VArrayInt(rows, cols, layers);
}

VArrayInt VArrayInt::zeros_array(const VArrayBase& like)
{
    return VArrayInt(like.inq_no_rows(), like.inq_no_cols(), like.inq_no_layers());
}

// Replaces shape and contents with random values. A shape that valid_count refuses empties the
// array and answers false.
bool VArrayInt::rand_int(int rows, int cols, int layers, int low, int high)
{
    if (!valid_count(rows, cols, layers)) {
        clear();
        return false;
    }
    // The base's resize is named explicitly because this class's own resize only relabels an
    // existing buffer and refuses a different element count.
    if (!VArrayBase::resize(rows, cols, layers))
        return false;
    // An empty range would make the distribution undefined: draw from the
    // one value low instead.
    VRandomIntRange range = make_random_int_range(low, std::max(low, high));
    // One range object serves the whole loop; the layers are filled in storage order.
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] = random_int_mt(range);
    return true;
}

// ---- the operations of the base ------------------------------------------------------

bool VArrayInt::zeros(int rows, int cols, int layers)
{
    return resize_filled(rows, cols, layers, 0);
}

bool VArrayInt::ones(int rows, int cols, int layers)
{
    return resize_filled(rows, cols, layers, 1);
}

// The shared path of zeros and ones: it sets a new shape and writes value into each element, so
// old contents do not survive. The constructors ignore the answer, so a refused shape shows there
// only as an empty array.
bool VArrayInt::resize_filled(int rows, int cols, int layers, std::int32_t value)
{
    if (!valid_count(rows, cols, layers)) {
        clear();
        return false;
    }
    const bool ok = VArrayBase::resize(rows, cols, layers);
    // An empty array may have no buffer, so the fill runs only when there are elements.
    if (len > 0)
        std::fill(data.get(), data.get() + len, value);
    return ok;
}

// Replaces the buffer only. len and dims are not touched here, so the caller must bring them into
// line with n.
bool VArrayInt::allocate(int n)
{
    // The old buffer goes before the new one is requested, so both are never held at once; the old
    // values are gone even if the allocation fails or n is negative.
    free_data();
    if (n >= 0)
        data = allocate_elements<std::int32_t>(n);
    return data != nullptr;
}

// Leaves len and dims as they are, so elements must not be read until allocate has run; clear() is
// the call that also resets the shape.
void VArrayInt::free_data()
{
    data.reset();
}

void VArrayInt::clear()
{
    free_data();
    len = 0;
    std::fill(dims.begin(), dims.end(), 0);
}

void VArrayInt::convert_from_cv_mat(const cv::Mat& mat)
{
    // OpenCV colour matrices are usually blue, green, red; reversing puts channel 2 into layer 0,
    // so the layers run red, green, blue.
    VArrayIOFunctions<int>::convert_from_cv_mat(mat, *this, true);
}

// ---- element access --------------------------------------------------------------------

bool VArrayInt::inside(int row, int col, int layer) const
{
    // Casting to unsigned turns a negative index into a huge one (-1 becomes 4294967295), so one
    // comparison checks both ends of the range.
    return static_cast<unsigned>(col) < static_cast<unsigned>(inq_no_cols()) &&
           static_cast<unsigned>(row) < static_cast<unsigned>(inq_no_rows()) &&
           static_cast<unsigned>(layer) < static_cast<unsigned>(inq_no_layers());
}

// n counts through the whole buffer, across all layers. A miss is reported and answers 0, which
// the caller cannot tell from a stored 0.
int VArrayInt::inq(int n) const
{
    if (static_cast<unsigned>(n) >= static_cast<unsigned>(len)) {
        report_diagnostic("VArrayInt::inq(n) - out of bounds\n");
        return 0;
    }
    return data[static_cast<std::size_t>(n)];
}

int VArrayInt::inq(int row, int col, int layer) const
{
    if (!inside(row, col, layer)) {
        report_diagnostic("VArrayInt::inq(r,c,l) - out of bounds\n");
        return 0;
    }
    return data[offset(row, col, layer)];
}

bool VArrayInt::set(int n, int value)
{
    if (static_cast<unsigned>(n) >= static_cast<unsigned>(len)) {
        report_diagnostic("VArrayInt::set -- element exceeds size of array\n");
        return false;
    }
    data[static_cast<std::size_t>(n)] = value;
    return true;
}

// With three ints the last is the value, not a layer: this overload writes to layer 0. Writing to
// another layer needs the four-argument form.
bool VArrayInt::set(int row, int col, int value)
{
    if (!inside(row, col, 0)) {
        report_diagnostic("VArrayInt::set(r,c) - element exceeds size of array\n");
        return false;
    }
    data[offset(row, col, 0)] = value;
    return true;
}

bool VArrayInt::set(int row, int col, int layer, int value)
{
    if (!inside(row, col, layer)) {
        report_diagnostic("VArrayInt::set(r,c,l) - element exceeds size of array\n");
        return false;
    }
    data[offset(row, col, layer)] = value;
    return true;
}

// Adds to the stored element in place; the sum wraps as in wrap_add. An index outside the array is
// reported and changes nothing.
bool VArrayInt::add(int n, int value)
{
    if (static_cast<unsigned>(n) >= static_cast<unsigned>(len)) {
        report_diagnostic("VArrayInt::add -- element exceeds size of array\n");
        return false;
    }
    std::int32_t& e = data[static_cast<std::size_t>(n)];
    e = wrap_add(e, value);
    return true;
}

// As with set, three ints mean row, column and value, and layer 0 is the target.
bool VArrayInt::add(int row, int col, int value)
{
    if (!inside(row, col, 0)) {
        report_diagnostic("VArrayInt::add(r,c) - element exceeds size of array\n");
        return false;
    }
    std::int32_t& e = data[offset(row, col, 0)];
    e = wrap_add(e, value);
    return true;
}

bool VArrayInt::add(int row, int col, int layer, int value)
{
    if (!inside(row, col, layer)) {
        report_diagnostic("VArrayInt::add(r,c,l) - element exceeds size of array\n");
        return false;
    }
    std::int32_t& e = data[offset(row, col, layer)];
    e = wrap_add(e, value);
    return true;
}

// Copies len elements, all layers included, so destination needs room for that many ints.
bool VArrayInt::copy_data(int* destination) const
{
    return detail::copy_elements_out(data.get(), len, destination,
                                     "VArrayInt::copy_data -- array to copy to is NULL\n",
                                     "VArrayInt::copy_data -- this array is empty\n");
}

// Passes len as the source count too, so source must hold at least len ints. The shape stays as it
// is.
bool VArrayInt::set_data(const int* source)
{
    return detail::copy_elements_in(data.get(), len, source, len, "VArrayInt::set_data -- pointer is null\n", "");
}

// Takes the count from the caller, and the helper is given both len and n to check that the data
// fits.
bool VArrayInt::set_data(const int* source, int n)
{
    return detail::copy_elements_in(data.get(), len, source, n, "VArrayInt::set_data -- pointer is null\n",
                                    "VArrayInt::set_data -- too much data to fit in array\n");
}

// ---- index conversions -------------------------------------------------------------------

int VArrayInt::inq_sub_to_ind(const std::vector<int>& subscripts) const
{
    // The layer count is not needed: with planes stored one after another, rows and columns alone
    // fix how far apart the layers lie.
    return detail::subscripts_to_index(subscripts, inq_no_rows(), inq_no_cols(),
                                       "VArrayInt::inq_sub_to_ind -- images cannot be more than three dimensions\n");
}

std::vector<int> VArrayInt::inq_ind_to_sub(int index) const
{
    return detail::index_to_subscripts(index, inq_no_dims(), inq_no_rows(), inq_no_cols());
}

VPoint2D VArrayInt::inq_ind_to_point(int index) const
{
    return detail::index_to_point(index, inq_no_cols());
}

// ---- whole-array queries -------------------------------------------------------------------

int VArrayInt::inq_max() const
{
    return VArrayUnaryFunctions<int>::inq_max(*this);
}

int VArrayInt::inq_min() const
{
    return VArrayUnaryFunctions<int>::inq_min(*this);
}

int VArrayInt::inq_sum() const
{
    return truncate_to_int32(VArrayUnaryFunctions<int>::inq_sum(*this));
}

VPoint2D VArrayInt::inq_max_position() const
{
    return detail::extreme_position(data.get(), len, inq_no_cols(), true,
                                    "VArrayInt::inq_max_position -- no data to take max of\n");
}

VPoint2D VArrayInt::inq_min_position() const
{
    return detail::extreme_position(data.get(), len, inq_no_cols(), false,
                                    "VArrayInt::inq_min_position -- no data to take min of\n");
}

// An empty array counts as binary, because all_of over no elements is true.
bool VArrayInt::inq_is_binary() const
{
    return std::all_of(data.get(), data.get() + len, [](std::int32_t e) { return e == 0 || e == 1; });
}

// Both ends are included. An empty array answers true, while low > high gives false as soon as
// there is one element.
bool VArrayInt::is_in_range(int low, int high) const
{
    return std::all_of(data.get(), data.get() + len, [=](std::int32_t e) { return e >= low && e <= high; });
}

// Compares two whole arrays and answers one bool, unlike the overloads taking a number, which
// return a mask.
bool VArrayInt::operator==(const VArrayInt& other) const
{
    // Equal length is not enough: 2 x 3 and 3 x 2 both hold six elements but are different arrays.
    if (len != other.len || inq_no_cols() != other.inq_no_cols() || inq_no_rows() != other.inq_no_rows() ||
        inq_no_layers() != other.inq_no_layers())
        return false;
    return len == 0 || std::equal(data.get(), data.get() + len, other.data.get());
}

// Counts values into a column with one bin for each integer from first to last, both included.
// Values outside are counted in the end bins. For first 2 and last 5 there are four bins, and the
// values 0, 2, 3, 9 give the counts 2, 1, 0, 1.
VArrayInt VArrayInt::inq_integer_histogram(int first, int last) const
{
    if (first > last)
        std::swap(first, last);
    // Worked out in 64 bits because the full int range has 4294967296 bins, which would overflow
    // an int; such a range is then refused.
    const std::int64_t bins = static_cast<std::int64_t>(last) - first + 1;
    if (bins > std::numeric_limits<std::int32_t>::max()) {
        report_diagnostic("VArrayInt::inq_integer_histogram -- the range is too large\n");
        return VArrayInt();
    }
    VArrayInt histogram(static_cast<int>(bins), 1);
    for (int i = 0; i < len; ++i) {
        const std::int32_t e = data[static_cast<std::size_t>(i)];
        int bin = 0;
        // The end cases come first, so e - first is computed only for values strictly between the
        // ends, where it cannot overflow because the bin count fits in an int.
        if (e <= first)
            bin = 0;
        else if (e >= last)
            bin = static_cast<int>(bins - 1);
        else
            bin = e - first;
        histogram.add(bin, 1);
    }
    return histogram;
}

// With the array's own extremes as limits nothing falls outside. Bin 0 stands for the minimum, so
// a caller needs inq_min() to turn a bin back into a value.
VArrayInt VArrayInt::inq_integer_histogram() const
{
    return inq_integer_histogram(inq_min(), inq_max());
}

VArrayInt VArrayInt::inq_connected_components(int connectivity, int* count) const
{
    // Set before the early return, so an empty array leaves a defined count; count may be null.
    if (count)
        *count = 0;
    if (len == 0)
        return VArrayInt();
    // The first layer as bytes, labelled by the flood fill: regions numbered
    // in the raster order of their first pixel.
    const VImage bytes(*this);
    // Layer 0 is the first rows * cols bytes of the buffer, so a one-layer image built from its
    // start drops the other layers.
    const VImage plane(bytes.inq_data_ptr(), inq_no_rows(), inq_no_cols(), 1);
    // Exactly 4 selects four-neighbour regions; for other values of connectivity the flag is
    // false.
    return connected_components(plane, connectivity == 4, count);
}

void VArrayInt::print() const
{
    detail::print_whole_numbers(*this, "Array");
}

// ---- arithmetic and comparison ------------------------------------------------------------

template <class F>
VArrayInt VArrayInt::mapped(F f) const
{
    // The copy is made for its shape and buffer; its values are then overwritten with f applied to
    // this array's elements. f must return something that converts to a 32-bit int, which is how
    // the comparisons below produce masks of 0 and 1.
    VArrayInt result(*this);
    for (int i = 0; i < len; ++i)
        result.data[static_cast<std::size_t>(i)] = f(data[static_cast<std::size_t>(i)]);
    return result;
}

VArrayInt VArrayInt::operator+(int v) const
{
    return mapped([v](std::int32_t e) { return wrap_add(e, v); });
}

VArrayInt VArrayInt::operator-(int v) const
{
    return mapped([v](std::int32_t e) { return wrap_sub(e, v); });
}

VArrayInt VArrayInt::operator*(int v) const
{
    return mapped([v](std::int32_t e) { return wrap_mul(e, v); });
}

// other is taken by its base class, so it may have another element type; the helper gives result
// its shape and values.
VArrayInt VArrayInt::operator+(const VArrayBase& other) const
{
    VArrayInt result;
    VArrayBinaryFunctions<int>::add(*this, other, result);
    return result;
}

VArrayInt VArrayInt::operator-(const VArrayBase& other) const
{
    VArrayInt result;
    VArrayBinaryFunctions<int>::subtract(*this, other, result);
    return result;
}

// Works directly in the buffer, sparing the copy that a = a + v would make.
VArrayInt& VArrayInt::operator+=(int v)
{
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] = wrap_add(data[static_cast<std::size_t>(i)], v);
    return *this;
}

VArrayInt& VArrayInt::operator-=(int v)
{
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] = wrap_sub(data[static_cast<std::size_t>(i)], v);
    return *this;
}

VArrayInt& VArrayInt::operator*=(int v)
{
    for (int i = 0; i < len; ++i)
        data[static_cast<std::size_t>(i)] = wrap_mul(data[static_cast<std::size_t>(i)], v);
    return *this;
}

VArrayInt& VArrayInt::operator+=(const VArrayBase& other)
{
    VArrayBinaryFunctions<int>::add_in_place(*this, other);
    return *this;
}

VArrayInt& VArrayInt::operator-=(const VArrayBase& other)
{
    VArrayBinaryFunctions<int>::subtract_in_place(*this, other);
    return *this;
}

// Gives an array of the same shape with 1 where the test holds and 0 elsewhere. For 3, 5, 3
// compared with 3 the mask is 1, 0, 1, and its inq_sum() of 2 is the number of matches.
VArrayInt VArrayInt::operator==(int v) const
{
    return mapped([v](std::int32_t e) { return e == v ? 1 : 0; });
}

VArrayInt VArrayInt::operator!=(int v) const
{
    return mapped([v](std::int32_t e) { return e != v ? 1 : 0; });
}

VArrayInt VArrayInt::operator<(int v) const
{
    return mapped([v](std::int32_t e) { return e < v ? 1 : 0; });
}

VArrayInt VArrayInt::operator<=(int v) const
{
    return mapped([v](std::int32_t e) { return e <= v ? 1 : 0; });
}

VArrayInt VArrayInt::operator>(int v) const
{
    return mapped([v](std::int32_t e) { return e > v ? 1 : 0; });
}

VArrayInt VArrayInt::operator>=(int v) const
{
    return mapped([v](std::int32_t e) { return e >= v ? 1 : 0; });
}

// The element is widened to double, which holds each 32-bit int exactly, rather than x being cut
// to an int. So 2 < 2.5 gives 1, where a truncated limit of 2 would give 0. Against a NaN these
// comparisons give 0, except !=, which gives 1.
VArrayInt VArrayInt::operator==(double x) const
{
    return mapped([x](std::int32_t e) { return static_cast<double>(e) == x ? 1 : 0; });
}

VArrayInt VArrayInt::operator!=(double x) const
{
    return mapped([x](std::int32_t e) { return static_cast<double>(e) != x ? 1 : 0; });
}

VArrayInt VArrayInt::operator<(double x) const
{
    return mapped([x](std::int32_t e) { return static_cast<double>(e) < x ? 1 : 0; });
}

VArrayInt VArrayInt::operator<=(double x) const
{
    return mapped([x](std::int32_t e) { return static_cast<double>(e) <= x ? 1 : 0; });
}

VArrayInt VArrayInt::operator>(double x) const
{
    return mapped([x](std::int32_t e) { return static_cast<double>(e) > x ? 1 : 0; });
}

VArrayInt VArrayInt::operator>=(double x) const
{
    return mapped([x](std::int32_t e) { return static_cast<double>(e) >= x ? 1 : 0; });
}

VArrayInt VArrayInt::inq_abs() const
{
    // The most negative int has no positive counterpart: it stays itself.
    return mapped([](std::int32_t e) { return e < 0 ? wrap_sub(0, e) : e; });
}

// The result is moved in and the old buffer freed, so pointers taken into the data before the call
// no longer hold.
void VArrayInt::abs()
{
    *this = inq_abs();
}

// The upper limit is applied last and so wins if the limits are crossed: with low 10 and high 5, a
// 3 is raised to 10 and then lowered to 5.
VArrayInt VArrayInt::inq_clamp(int low, int high) const
{
    VArrayInt result(*this);
    result.clamp_below(low);
    result.clamp_above(high);
    return result;
}

// The name says which values are changed: those above value are lowered to it, so value is the new
// upper bound. inq_clamp_below is the mirror case.
VArrayInt VArrayInt::inq_clamp_above(int value) const
{
    return mapped([value](std::int32_t e) { return e > value ? value : e; });
}

VArrayInt VArrayInt::inq_clamp_below(int value) const
{
    return mapped([value](std::int32_t e) { return e < value ? value : e; });
}

VArrayInt VArrayInt::inq_pointwise_product(const VArrayBase& other) const
{
    VArrayInt result(*this);
    result.pointwise_multiply(other);
    return result;
}

VArrayInt VArrayInt::inq_flip_x() const
{
    VArrayInt result(*this);
    result.flip_x();
    return result;
}

VArrayInt VArrayInt::inq_flip_y() const
{
    VArrayInt result(*this);
    result.flip_y();
    return result;
}

// ---- shape, selection and joining --------------------------------------------------------------

VArrayInt VArrayInt::reshape(int rows, int cols, int layers) const
{
    const std::int64_t current = static_cast<std::int64_t>(inq_no_rows()) * inq_no_cols() * inq_no_layers();
    // valid_count must come first: it bounds the sides, so the 64-bit product after it cannot
    // overflow.
    if (!valid_count(rows, cols, layers) || static_cast<std::int64_t>(rows) * cols * layers != current) {
        report_diagnostic("VArrayInt::reshape - new dimensions are not compatible\n");
        VArrayInt empty;
        empty.clear();
        return empty;
    }
    VArrayInt result(*this);
    // Only the labels change, and elements keep their storage order. Going from 2 x 6 to 3 x 4
    // therefore refolds the rows (old element 4 of row 0 becomes the first of row 1) and does not
    // transpose.
    result.dims[0] = cols;
    result.dims[1] = rows;
    result.dims[2] = layers;
    return result;
}

// Relabels the shape in place and never allocates, so the element count must stay the same. On a
// mismatch the array is untouched; to change the size use zeros or ones.
bool VArrayInt::resize(int rows, int cols, int layers)
{
    const std::int64_t current = static_cast<std::int64_t>(inq_no_rows()) * inq_no_cols() * inq_no_layers();
    if (!valid_count(rows, cols, layers) || static_cast<std::int64_t>(rows) * cols * layers != current) {
        report_diagnostic("VArrayInt::resize - new dimensions are not compatible\n");
        return false;
    }
    dims[0] = cols;
    dims[1] = rows;
    dims[2] = layers;
    return true;
}

VArrayInt VArrayInt::inq_reshape_to_column() const
{
    VArrayInt result(*this);
    result.reshape_to_column();
    return result;
}

VArrayInt VArrayInt::inq_reshape_to_row() const
{
    VArrayInt result(*this);
    result.reshape_to_row();
    return result;
}

void VArrayInt::reshape_to_column()
{
    // Setting the sides to 1 first keeps their product equal to len. An array with several layers
    // becomes one column, plane after plane.
    std::fill(dims.begin(), dims.end(), 1);
    dims[1] = len;
}

void VArrayInt::reshape_to_row()
{
    std::fill(dims.begin(), dims.end(), 1);
    dims[0] = len;
}

// Copies rows r0..r1 and columns c0..c1, both ends included, from layer 0 only. Invalid bounds are
// reported and give an array cleared to zero sides.
VArrayInt VArrayInt::inq_sub_array(int r0, int r1, int c0, int c1) const
{
    const unsigned rows = static_cast<unsigned>(inq_no_rows());
    const unsigned cols = static_cast<unsigned>(inq_no_cols());
    if (!(static_cast<unsigned>(r0) < rows && static_cast<unsigned>(r1) < rows && r1 >= r0 &&
          static_cast<unsigned>(c0) < cols && static_cast<unsigned>(c1) < cols && c1 >= c0)) {
        report_diagnostic("VArrayInt::inq_sub_array - input arguments are invalid\n");
        VArrayInt empty;
        empty.clear();
        return empty;
    }
    VArrayInt result(r1 - r0 + 1, c1 - c0 + 1);
    // A row's elements lie next to each other, so each row is copied as one run; r0 = 2 and r1 = 4
    // fill result rows 0 to 2.
    for (int r = r0; r <= r1; ++r)
        std::copy_n(data.get() + offset(r, c0, 0), c1 - c0 + 1, result.inq_ptr(r - r0, 0));
    return result;
}

// Writes block into the region r0..r1, c0..c1, ends included. block is either exactly the region's
// size with the same number of layers, or a vector with one value per layer.
bool VArrayInt::set_sub_array(int r0, int r1, int c0, int c1, const VArrayBase& block)
{
    if (static_cast<unsigned>(r1) > static_cast<unsigned>(inq_no_rows() - 1) ||
        static_cast<unsigned>(c1) > static_cast<unsigned>(inq_no_cols() - 1)) {
        report_diagnostic("VArrayInt::set_sub_array - trying to write outside the image region\n");
        return false;
    }
    // An int copy converts other element types once, and keeps the source intact if block is this
    // very array.
    const VArrayInt values(block);
    const int layers = inq_no_layers();
    if (values.inq_no_rows() == r1 - r0 + 1 && values.inq_no_cols() == c1 - c0 + 1 &&
        values.inq_no_layers() == layers) {
        for (int l = 0; l < layers; ++l)
            for (int j = 0; j <= r1 - r0; ++j)
                for (int k = 0; k <= c1 - c0; ++k)
                    set(r0 + j, c0 + k, l, values.inq(j, k, l));
        return true;
    }
    // The vector form paints each layer in a single value: on three layers the vector 255, 128, 0
    // fills layer 0 with 255, layer 1 with 128 and layer 2 with 0. It is tried only after the size
    // match, which takes precedence.
    if (values.is_vector() && values.inq_largest_dim() == layers) {
        for (int l = 0; l < layers; ++l) {
            const int v = values.inq(l);
            for (int r = r0; r <= r1; ++r)
                for (int c = c0; c <= c1; ++c)
                    set(r, c, l, v);
        }
        return true;
    }
    report_diagnostic("VArrayInt::set_sub_array -- input must be vector with same number of layers as array or "
                      "matrix the same size as missing region\n");
    return false;
}

// Writes the one value to the region in each layer. A reversed range is refused, while r0 == r1 is
// a valid single row.
bool VArrayInt::set_sub_array(int r0, int r1, int c0, int c1, int value)
{
    if (r1 < r0 || c1 < c0) {
        report_diagnostic("VArrayInt::set_sub_array - range of arguments is zero\n");
        return false;
    }
    if (static_cast<unsigned>(r1) > static_cast<unsigned>(inq_no_rows() - 1) ||
        static_cast<unsigned>(c1) > static_cast<unsigned>(inq_no_cols() - 1)) {
        report_diagnostic("VArrayInt::set_sub_array - trying to write outside the image region\n");
        return false;
    }
    for (int l = 0; l < inq_no_layers(); ++l)
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                set(r, c, l, value);
    return true;
}

// Spans the full height, so block must have all rows and last - first + 1 columns, or be a vector
// with one value per layer.
bool VArrayInt::set_cols(int first, int last, const VArrayBase& block)
{
    return set_sub_array(0, inq_no_rows() - 1, first, last, block);
}

bool VArrayInt::set_rows(int first, int last, const VArrayBase& block)
{
    return set_sub_array(first, last, 0, inq_no_cols() - 1, block);
}

// plane arrives by value, so it is independent of this array while the layer is written. It must
// have one layer and the same rows and columns.
bool VArrayInt::set_layer(int layer, VArrayInt plane)
{
    if (static_cast<unsigned>(layer) >= static_cast<unsigned>(inq_no_layers()) || plane.inq_no_layers() != 1 ||
        plane.inq_no_rows() != inq_no_rows() || plane.inq_no_cols() != inq_no_cols()) {
        report_diagnostic("VArrayInt::set_layer -- the input arguments are invalid\n");
        return false;
    }
    for (int r = 0; r < inq_no_rows(); ++r)
        for (int c = 0; c < inq_no_cols(); ++c)
            set(r, c, layer, plane.inq(r, c, 0));
    return true;
}

// The helper takes result before the index here, as for a single row or layer, but last in the
// range and mask forms; keep this in mind when adding a call.
VArrayInt VArrayInt::inq_col(int col) const
{
    VArrayInt result;
    VArrayShapeFunctions<int>::inq_col(*this, result, col);
    return result;
}

VArrayInt VArrayInt::inq_cols(int first, int last) const
{
    VArrayInt result;
    VArrayShapeFunctions<int>::inq_cols(*this, first, last, result);
    return result;
}

VArrayInt VArrayInt::inq_cols(const VArrayBase& mask) const
{
    VArrayInt result;
    VArrayShapeFunctions<int>::inq_cols(*this, mask, result);
    return result;
}

VArrayInt VArrayInt::inq_row(int row) const
{
    VArrayInt result;
    VArrayShapeFunctions<int>::inq_row(*this, result, row);
    return result;
}

VArrayInt VArrayInt::inq_rows(int first, int last) const
{
    VArrayInt result;
    VArrayShapeFunctions<int>::inq_rows(*this, first, last, result);
    return result;
}

VArrayInt VArrayInt::inq_rows(const VArrayBase& mask) const
{
    VArrayInt result;
    VArrayShapeFunctions<int>::inq_rows(*this, mask, result);
    return result;
}

VArrayInt VArrayInt::inq_layer(int layer) const
{
    VArrayInt result;
    VArrayShapeFunctions<int>::inq_layer(*this, result, layer);
    return result;
}

// Reduces along one dimension and returns an array; inq_max() without an argument gives a single
// number instead.
VArrayInt VArrayInt::inq_max(int dim) const
{
    VArrayInt result;
    VArrayUnaryFunctions<int>::inq_max_along(*this, dim, result);
    return result;
}

VArrayInt VArrayInt::inq_min(int dim) const
{
    VArrayInt result;
    VArrayUnaryFunctions<int>::inq_min_along(*this, dim, result);
    return result;
}

VArrayInt VArrayInt::inq_sum(int dim) const
{
    VArrayInt result;
    VArrayUnaryFunctions<int>::inq_sum_along(*this, dim, result);
    return result;
}

VArrayInt VArrayInt::inq_concat_below(const VArrayBase& other) const
{
    VArrayInt result;
    VArrayBinaryFunctions<int>::concat_below(*this, other, result);
    return result;
}

VArrayInt VArrayInt::inq_concat_right(const VArrayBase& other) const
{
    VArrayInt result;
    VArrayBinaryFunctions<int>::concat_right(*this, other, result);
    return result;
}

VArrayInt VArrayInt::inq_concat_right(int value) const
{
    // Scaling a 1 x 1 array of ones gives an array holding just value, so the array overload can
    // do the joining.
    const VArrayInt single = ones_array(1, 1, 1) * value;
    return inq_concat_right(single);
}

// Putting other above this array is the same as putting this array below other, so the roles are
// swapped. other must be a VArrayInt because the method is called on it.
VArrayInt VArrayInt::inq_concat_above(VArrayInt other) const
{
    return other.inq_concat_below(*this);
}

VArrayInt VArrayInt::inq_concat_left(VArrayInt other) const
{
    return other.inq_concat_right(*this);
}

// The joined array is complete before the old buffer is released, so other may be this array
// itself.
void VArrayInt::concat_below(const VArrayBase& other)
{
    *this = inq_concat_below(other);
}

// other is converted to int elements first, since the join is then called on it and it is the part
// that comes first.
void VArrayInt::concat_above(const VArrayBase& other)
{
    *this = inq_concat_above(VArrayInt(other));
}

void VArrayInt::concat_right(const VArrayBase& other)
{
    *this = inq_concat_right(other);
}

void VArrayInt::concat_left(const VArrayBase& other)
{
    *this = inq_concat_left(VArrayInt(other));
}

// Goes through the 1 x 1 array built by inq_concat_right(int), then moves the joined result in.
void VArrayInt::concat_right(int value)
{
    *this = inq_concat_right(value);
}

} // namespace OrvixVisionLib
