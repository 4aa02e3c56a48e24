/*
 * Stores a matrix of 16-bit integers row by row, with each row taking stride elements of which the
 * first columns are in use. The layout is set in two places: resize gives zeroed storage, while
 * set_size may leave it unset for callers that fill it at once. Products and appends build a
 * separate matrix and move it into place, so an operand may also be the destination. Key-value
 * storage includes the row padding, whereas the binary stream holds only the used columns. The two
 * array classes at the end share a pair of templates for copying and resizing their elements.
 */
#include "Utility/Maths/ZShortMatrixMN.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Utility/Core/ZUString.h"
#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZKVDException.h"
#include "Utility/KeyValue/ZKVInteger.h"
#include "Utility/KeyValue/ZObjectClassInfo.h"
#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

namespace {

// ceil(v 2^shift - 0.5), saturated to 16 bits (NaN gives 0).
int16_t quantise(double v, double scale)
{
    // Halves go down: 0.3 at shift 4 is 4.8, minus 0.5 is 4.3, giving 5, while 2.5 at shift 0
    // gives 2. The limits are tested on the double, before the cast, because converting an
    // out-of-range value is undefined.
    const double q = std::ceil(v * scale - 0.5);
    if (q >= 32767.0)
        return 32767;
    if (q <= -32768.0)
        return -32768;
    // NaN fails both comparisons above and is the one value not equal to itself.
    return q == q ? int16_t(q) : int16_t(0);
}

}  // namespace

ZShortMatrixMN::ZShortMatrixMN(int rows, int columns)
{
    resize(rows, columns);
}

ZShortMatrixMN::ZShortMatrixMN(const ZMatrix& m, int shift)
{
    set_from_columns(m, m.inq_columns(), shift);
}

ZShortMatrixMN::ZShortMatrixMN(const ZKVD& dictionary)
{
    read_kvd(dictionary);
}

ZShortMatrixMN::ZShortMatrixMN(const ZKVD& dictionary, ZObjectReader& reader, int32_t id) : ZObject(reader, id)
{
    read_kvd(dictionary);
}

ZShortMatrixMN::ZShortMatrixMN(const ZShortMatrixMN& other) : ZObject(other)
{
    *this = other;
}

ZShortMatrixMN& ZShortMatrixMN::operator=(const ZShortMatrixMN& other)
{
    // set_size throws the old elements away, so assigning a matrix to itself would lose its
    // contents without this test.
    if (this == &other)
        return *this;
    // Only the used columns are copied below; where rows have padding, set_size has already zeroed
    // it.
    set_size(other.rows, other.columns);
    if (elements)
        for (int i = 0; i < rows; ++i)
            std::memcpy(row(i), other.row(i), sizeof(int16_t) * size_t(columns));
    return *this;
}

ZShortMatrixMN::~ZShortMatrixMN() = default;

const char* ZShortMatrixMN::class_name() const
{
    return "ZShortMatrixMN";
}

void ZShortMatrixMN::register_class()
{
    // Made and filed on the first call.
    static const ZObjectClassInfo record("ZShortMatrixMN", "ZObject", &ZObjectClassInfo::construct<ZShortMatrixMN>);
}

void ZShortMatrixMN::read_kvd(const ZKVD& dictionary)
{
    const int32_t nr = dictionary.get_int("nr");
    const int32_t nc = dictionary.get_int("nc");
    // The shape comes from a file: refuse what no matrix can have before sizing anything.
    if (nr < 0 || nr >= MAX_SIDE)
        throw ZKVDException(ZString("nr"), ZUString("Invalid matrix row count."));
    // The product is formed in 64 bits so that two large sides cannot wrap round and slip under
    // the limit. The row count is checked first, and the int product below relies on both checks.
    if (nc < 0 || nc >= MAX_SIDE || int64_t(nr) * stride_for(nc) >= MAX_ELEMENTS)
        throw ZKVDException(ZString("nc"), ZUString("Invalid matrix column count."));
    // The expected length counts whole strides, matching what to_kvd writes.
    const auto& data =
        static_cast<const ZKVInteger&>(dictionary.find_checked("data", ZKV::TYPE_INTEGER, nr * stride_for(nc)));
    set_size(nr, nc);
    std::vector<int32_t> values;
    data.to_vector(values);
    if (elements)
        for (size_t k = 0; k < values.size(); ++k)
            elements[k] = int16_t(values[k]);
}

// Writes the storage as it lies, padding included: 3 rows at a stride of 8 give 24 values even if
// only 5 columns are in use. read_kvd asks for that same length, so a change to the stride rule
// also changes which stored data can be read.
std::unique_ptr<ZKVD> ZShortMatrixMN::to_kvd(ZObjectWriter&) const
{
    auto dictionary = std::make_unique<ZKVD>();
    dictionary->add_int("nr", rows);
    dictionary->add_int("nc", columns);
    const size_t n = size_t(rows) * size_t(stride);
    std::vector<int32_t> values(elements ? n : 0);
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = elements[k];
    dictionary->add(std::make_unique<ZKVInteger>("data", std::move(values)));
    return dictionary;
}

// The old contents are discarded, not carried over, and the new elements are all zero. Negative
// sizes count as 0, and an empty shape holds no storage.
bool ZShortMatrixMN::resize(int new_rows, int new_columns)
{
    rows = std::max(0, new_rows);
    columns = std::max(0, new_columns);
    stride = stride_for(columns);
    const size_t n = size_t(rows) * size_t(stride);
    elements.reset(n > 0 ? new int16_t[n]() : nullptr);
    return true;
}

// Unlike resize, this leaves the elements unset when rows have no padding, so a caller must write
// each one. With padding the whole block is zeroed, which keeps the unused tail of each row
// defined.
void ZShortMatrixMN::set_size(int new_rows, int new_columns)
{
    rows = std::max(0, new_rows);
    columns = std::max(0, new_columns);
    stride = stride_for(columns);
    if (size_t(rows) * size_t(columns) == 0) {
        elements.reset();
        return;
    }
    const size_t n = size_t(rows) * size_t(stride);
    elements.reset(new int16_t[n]);
    if (stride != columns)
        std::fill_n(elements.get(), n, int16_t(0));
}

void ZShortMatrixMN::clear()
{
    if (elements)
        std::fill_n(elements.get(), size_t(rows) * size_t(stride), int16_t(0));
}

// Takes the first count columns of m, limited to those it has, and stores them as fixed-point
// numbers with shift fractional bits.
void ZShortMatrixMN::set_from_columns(const ZMatrix& m, int count, int shift)
{
    count = std::clamp(count, 0, m.inq_columns());
    set_size(m.inq_rows(), count);
    const double scale = std::ldexp(1.0, shift);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
            (*this)(i, j) = quantise(m(i, j), scale);
}

// An index out of range still gives v the right length but copies nothing into it.
void ZShortMatrixMN::inq_row(int i, ZShortVector& v) const
{
    if (v.inq_count() != columns)
        v.resize(columns);
    if (i >= 0 && i < rows && columns > 0)
        std::memcpy(v.data(), row(i), sizeof(int16_t) * size_t(columns));
}

void ZShortMatrixMN::inq_column(int j, ZShortVector& v) const
{
    if (v.inq_count() != rows)
        v.resize(rows);
    // Neighbours in a column lie a stride apart, so they are fetched one by one instead of as a
    // block.
    if (j >= 0 && j < columns)
        for (int i = 0; i < rows; ++i)
            v[i] = (*this)(i, j);
}

void ZShortMatrixMN::set_row(int i, const ZShortVector& v)
{
    // A bad index or a vector of the wrong length leaves the matrix as it was, without any report;
    // set_column does the same.
    if (i < 0 || i >= rows || v.inq_count() != columns || columns == 0)
        return;
    std::memcpy(row(i), v.data(), sizeof(int16_t) * size_t(columns));
}

void ZShortMatrixMN::set_column(int j, const ZShortVector& v)
{
    if (j < 0 || j >= columns || v.inq_count() != rows)
        return;
    for (int i = 0; i < rows; ++i)
        (*this)(i, j) = v[i];
}

void ZShortMatrixMN::inq_row_means(ZShortVector& v) const
{
    v.resize(rows);
    for (int i = 0; i < rows; ++i) {
        int32_t sum = 0;
        for (int j = 0; j < columns; ++j)
            sum += (*this)(i, j);
        // Integer division drops the fraction toward zero: a sum of -7 over 2 columns gives -3.
        v[i] = columns > 0 ? int16_t(sum / columns) : int16_t(0);
    }
}

// Fixed-point product: the shift takes out the extra scale that multiplying two scaled numbers
// brings in. At shift 4, 1.5 is stored as 24 and 1.0 as 16; their product 384 shifted by 4 is 24
// again. The cast to 16 bits does not saturate as quantise does.
void ZShortMatrixMN::multiply(const ZShortVector& v, ZShortVector& result, int shift) const
{
    // Filled separately and moved at the end, so result may be the same object as v.
    ZShortVector out(rows);
    // If the lengths differ, the surplus columns or entries take no part.
    const int n = std::min(columns, v.inq_count());
    for (int i = 0; i < rows; ++i) {
        uint32_t sum = 0;  // 32-bit wrapping arithmetic, read back as signed
        const int16_t* r = row(i);
        for (int j = 0; j < n; ++j)
            sum += uint32_t(int32_t(r[j]) * int32_t(v[j]));
        out[i] = int16_t(int32_t(sum) >> shift);
    }
    result = std::move(out);
}

void ZShortMatrixMN::multiply(const ZShortMatrixMN& a, const ZShortMatrixMN& b, ZShortMatrixMN& result, int shift)
{
    ZShortMatrixMN out;
    out.set_size(a.rows, b.columns);
    const int inner = std::min(a.columns, b.rows);
    for (int i = 0; i < out.rows; ++i)
        for (int j = 0; j < out.columns; ++j) {
            // Summed unsigned for the same reason as in the vector product: signed overflow would
            // be undefined, while unsigned sums wrap.
            uint32_t sum = 0;
            for (int k = 0; k < inner; ++k)
                sum += uint32_t(int32_t(a(i, k)) * int32_t(b(k, j)));
            out(i, j) = int16_t(int32_t(sum) >> shift);
        }
    result = std::move(out);
}

// The row count comes from m: appending a 4 x 2 matrix to a 2 x 3 one gives 4 x 5, with zeros in
// the first three columns of the last two rows. Existing rows beyond m's count are dropped.
void ZShortMatrixMN::append_columns(const ZShortMatrixMN& m)
{
    ZShortMatrixMN out;
    // resize rather than set_size, because the places that neither matrix covers must read as
    // zero.
    out.resize(m.rows, columns + m.columns);
    for (int i = 0; i < out.rows; ++i) {
        if (i < rows && columns > 0)
            std::memcpy(out.row(i), row(i), sizeof(int16_t) * size_t(columns));
        if (m.columns > 0)
            std::memcpy(out.row(i) + columns, m.row(i), sizeof(int16_t) * size_t(m.columns));
    }
    *this = std::move(out);
}

// The width comes from m: appending a 1 x 5 matrix to a 2 x 3 one gives 3 x 5, the old rows padded
// with two zeros. Wider old rows are cut to m's width.
void ZShortMatrixMN::append_rows(const ZShortMatrixMN& m)
{
    ZShortMatrixMN out;
    out.resize(rows + m.rows, m.columns);
    const int keep = std::min(columns, m.columns);
    for (int i = 0; i < rows; ++i)
        if (keep > 0)
            std::memcpy(out.row(i), row(i), sizeof(int16_t) * size_t(keep));
    for (int i = 0; i < m.rows; ++i)
        if (m.columns > 0)
            std::memcpy(out.row(rows + i), m.row(i), sizeof(int16_t) * size_t(m.columns));
    *this = std::move(out);
}

void ZShortMatrixMN::remove_rows(int first, int count)
{
    if (count <= 0 || columns == 0 || first < 0 || first >= rows)
        return;
    count = std::min(count, rows - first);
    // Source and target may overlap, hence memmove. Removing 2 rows from row 1 of 5 moves rows 3
    // and 4 to places 1 and 2. The storage is not shrunk; only the row count says how much of it
    // is in use.
    std::memmove(row(first), row(first + count), sizeof(int16_t) * size_t(stride) * size_t(rows - first - count));
    rows -= count;
    if (rows == 0)
        elements.reset();
}

void ZShortMatrixMN::remove_columns(int first, int count)
{
    if (count <= 0 || first < 0 || first >= columns)
        return;
    count = std::min(count, columns - first);
    const int new_columns = columns - count;
    const int new_stride = stride_for(new_columns);
    // Rows move toward the front in place: row i's new start never lies after its old one.
    for (int i = 0; i < rows; ++i) {
        // Row i is written no further than the old start of row i + 1, so rows not yet handled are
        // intact. The row itself can overlap its target, so its kept elements go through a
        // temporary: removing 2 columns from column 1 of 6 keeps columns 0, 3, 4 and 5.
        const int16_t* source = row(i);
        int16_t* target = elements.get() + size_t(i) * size_t(new_stride);
        std::vector<int16_t> kept;
        kept.reserve(size_t(new_stride));
        kept.insert(kept.end(), source, source + first);
        kept.insert(kept.end(), source + first + count, source + columns);
        // Pads the row with zeros up to the new stride.
        kept.resize(size_t(new_stride), 0);
        std::memcpy(target, kept.data(), sizeof(int16_t) * kept.size());
    }
    columns = new_columns;
    stride = new_stride;
    if (size_t(rows) * size_t(columns) == 0) {
        elements.reset();
        if (columns == 0)
            stride = 0;
    }
}

// Writes the shape and then the used columns of each row, so the stream does not depend on the
// stride.
void ZShortMatrixMN::write(ZWStream& stream) const
{
    stream.write_int32(rows);
    stream.write_int32(columns);
    for (int i = 0; i < rows; ++i)
        stream.write_int16_array(row(i), columns);
}

// Returns false both for a bad header, which leaves the matrix untouched, and for data that ends
// early, which replaces it with the part that was read.
bool ZShortMatrixMN::read(ZRStream& stream)
{
    int32_t r = 0;
    int32_t c = 0;
    if (!stream.read_int32(r) || !stream.read_int32(c))
        return false;
    if (r < 0 || r >= MAX_SIDE || c < 0 || c >= MAX_SIDE || int64_t(r) * c >= MAX_ELEMENTS)
        return false;
    // The elements are gathered first, so a damaged shape allocates no more than the data
    // that is really there.
    std::vector<int16_t> values;
    // With 4 rows of 3 announced and 7 elements present, the row count is rounded up to (7 + 2) /
    // 3 = 3, and the last row holds one value and two zeros. Data can only run short when n is
    // above 0, so that division never meets c = 0.
    const int64_t n = int64_t(r) * c;
    bool complete = true;
    for (int64_t k = 0; k < n; ++k) {
        int16_t v = 0;
        if (!stream.read_int16(v)) {
            complete = false;
            break;
        }
        values.push_back(v);
    }
    // Cut short: only the rows that were begun, with what was read of them.
    resize(complete ? r : int((values.size() + size_t(c) - 1) / size_t(c)), c);
    for (size_t k = 0; k < values.size(); ++k)
        (*this)(int(k / size_t(c)), int(k % size_t(c))) = values[k];
    return complete;
}

// ---- owning arrays ----------------------------------------------------------------------

namespace {

// The shared rules of the two owning arrays: copies replace the whole array; resizing
// makes a new array of n default elements whose first min(n, count) take the old ones.
template <class Item>
void copy_items(std::unique_ptr<Item[]>& items, int32_t& count, const std::unique_ptr<Item[]>& other_items,
                int32_t other_count)
{
    // The copy is finished before the old array is released, so an exception on the way leaves the
    // target unchanged.
    std::unique_ptr<Item[]> copy(other_count > 0 ? new Item[size_t(other_count)] : nullptr);
    for (int i = 0; i < other_count; ++i)
        copy[i] = other_items[i];
    items = std::move(copy);
    count = other_count;
}

template <class Item>
void resize_items(std::unique_ptr<Item[]>& items, int32_t& count, int n)
{
    // Negative counts become 0, which leaves a null array. Going from 2 elements to 5 copies the
    // two and leaves three as default-constructed; going back to 1 keeps just the first.
    n = std::max(n, 0);
    std::unique_ptr<Item[]> fresh(n > 0 ? new Item[size_t(n)] : nullptr);
    for (int i = 0; i < std::min(n, count); ++i)
        fresh[i] = items[i];
    items = std::move(fresh);
    count = n;
}

}  // namespace

ZShortVectorArray::ZShortVectorArray(int n)
{
    resize(n);
}

ZShortVectorArray::ZShortVectorArray(const ZShortVectorArray& other)
{
    *this = other;
}

ZShortVectorArray& ZShortVectorArray::operator=(const ZShortVectorArray& other)
{
    if (this != &other)
        copy_items(items, count, other.items, other.count);
    return *this;
}

ZShortVectorArray::~ZShortVectorArray() = default;

void ZShortVectorArray::resize(int n)
{
    resize_items(items, count, n);
}

ZShortMatrixMNArray::ZShortMatrixMNArray(const ZShortMatrixMNArray& other)
{
    *this = other;
}

ZShortMatrixMNArray& ZShortMatrixMNArray::operator=(const ZShortMatrixMNArray& other)
{
    // Elements are copied through ZShortMatrixMN's own assignment, so the two arrays share no
    // matrix storage afterwards.
    if (this != &other)
        copy_items(items, count, other.items, other.count);
    return *this;
}

ZShortMatrixMNArray::~ZShortMatrixMNArray() = default;

void ZShortMatrixMNArray::resize(int n)
{
    resize_items(items, count, n);
}
