/*
 * Dense matrix of doubles held row by row in one array, element (i, j) at index i x columns + j.
 * Operations share three pieces of state: the shape, the array and its capacity, which may exceed
 * rows x columns after a shrinking resize or a removal, so code that copies or walks elements goes
 * by the shape. Storage comes from allocate, which bounds every element count to 32 bits. Operands
 * that do not fit are reported as a program error, and the operation then changes nothing or
 * returns a fallback value. The large products split their result rows into bands with
 * for_row_bands, and the general matrix products run product_rows on each band, which adds onto a
 * result that must start at zero.
 */
#include "Utility/Maths/ZMatrix.h"

#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZKVDException.h"
#include "Utility/KeyValue/ZKVFloat.h"
#include "Utility/KeyValue/ZObjectClassInfo.h"
#include "Utility/Maths/ZShortMatrixMN.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/Core/ZParallelFailure.h"

namespace {

// Storage for n doubles, zeroed; none for 0; a negative or oversized n raises the standard
// allocation exception.
std::unique_ptr<double[]> allocate(int64_t n)
{
    // The upper bound is what lets callers store the count in the 32-bit capacity with a plain
    // cast, and pass rows * columns as an int.
    if (n < 0 || n > INT32_MAX)
        throw std::bad_array_new_length();
    if (n == 0)
        return nullptr;
    return std::make_unique<double[]>(size_t(n));
}

// The element count of a shape; negative or overflowing shapes raise the allocation exception.
int64_t element_count(int rows, int columns)
{
    if (rows < 0 || columns < 0)
        throw std::bad_array_new_length();
    // Two non-negative 32-bit factors cannot overflow 64 bits. A shape such as 50,000 x 50,000
    // gives 2,500,000,000 here and is refused only when allocate sees it, so the result must reach
    // allocate before it is narrowed.
    return int64_t(rows) * int64_t(columns);
}

// Reports a shape or index that an operation cannot use; the caller then leaves its target
// unchanged or returns an empty result.
void report_mismatch(const char* operation, int line)
{
    const std::string text = std::string("ZMatrix::") + operation + " -- matrix shapes or indices do not agree";
    report_program_error(ZUString(text.c_str()), "ZMatrix", line);
}

// Runs body(first, last) over contiguous bands of the rows 0 .. n - 1, one band per
// thread of an OpenMP team (static scheduling), or over all rows on the calling thread.
// The body must write only its own rows; what it throws is thrown here once every band
// has ended.
template <class Body>
void for_row_bands(int n, bool parallel, const Body& body)
{
    // The serial path also covers n = 0, where the body is called with the empty range (0, 0) and
    // has to cope with it.
    if (!parallel || n < 2) {
        body(0, n);
        return;
    }
    // An exception must not leave an OpenMP parallel region, so each band runs through this object
    // and a failure is raised again only after the team has joined.
    ZParallelFailure failure;
#pragma omp parallel
    {
        const int64_t threads = omp_get_num_threads();
        const int64_t t = omp_get_thread_num();
        // Each band ends where the next begins, so the rows are covered once without gaps: 10 rows
        // on 4 threads give 0..1, 2..4, 5..6 and 7..9. The 64-bit thread numbers keep n * t from
        // overflowing.
        const int first = int(n * t / threads);
        const int last = int(n * (t + 1) / threads);
        // With more threads than rows some bands are empty: 2 rows on 4 threads leave threads 0
        // and 2 without work.
        if (first < last)
            failure.run([&] { body(first, last); });
    }
    failure.rethrow_if_failed();
}

// The product kernel's 4 x 4 register blocks are turned into vector operations across
// their columns by the straight-line (SLP) vectoriser. GCC's loop vectoriser would also
// take on the loop over k and make the kernel about half as fast, so it is switched off
// for that one function.
#if defined(__GNUC__) && !defined(__clang__)
#define ZMATRIX_NO_LOOP_VECTORIZER __attribute__((optimize("no-tree-loop-vectorize")))
#else
#define ZMATRIX_NO_LOOP_VECTORIZER
#endif

// Tile sizes of the product kernel: a K_TILE x J_TILE block of the right factor is reused
// from cache by every row of a band.
constexpr int K_TILE = 128;
// One tile of the right factor is 128 x 256 elements, 256 KiB in double and 128 KiB in float. As
// 256 is a multiple of 4, single leftover columns occur only in the last tile of a row.
constexpr int J_TILE = 256;

// c(i, j) += sum over k of a(i, k) b(k, j) for the rows first .. last - 1, with a of
// depth columns, b of depth x width and c of width columns, all row-major. The products
// are formed and summed in T. Every element is accumulated in increasing k from the value
// in c (0 at the start): the tiling and the 4 x 4 register blocks change the order in which
// elements are visited, never the order of the terms of one element, so the result is the
// same as that of the plain triple loop.
template <class T>
ZMATRIX_NO_LOOP_VECTORIZER void product_rows(const T* a, const T* b, double* c, int depth, int width, int first, int last)
{
    // The k tiles must stay the outermost loop and run upward: each one continues the partial sums
    // the previous tile left in c. A depth of 300 is taken as k = 0..127, 128..255 and 256..299.
    for (int k0 = 0; k0 < depth; k0 += K_TILE) {
        const int k1 = std::min(depth, k0 + K_TILE);
        for (int j0 = 0; j0 < width; j0 += J_TILE) {
            const int j1 = std::min(width, j0 + J_TILE);
            int i = first;
            // Four rows of the result are carried together. A band of 10 rows takes 8 of them here
            // and the last 2 in the single-row loop below.
            for (; i + 4 <= last; i += 4) {
                const T* a0 = a + size_t(i) * size_t(depth);
                const T* a1 = a0 + depth;
                const T* a2 = a1 + depth;
                const T* a3 = a2 + depth;
                double* c0 = c + size_t(i) * size_t(width);
                double* c1 = c0 + width;
                double* c2 = c1 + width;
                double* c3 = c2 + width;
                int j = j0;
                for (; j + 4 <= j1; j += 4) {
                    // The sixteen sums pick up where the previous k tile stopped. For T = float
                    // the stored double came from a float, so the trip through c loses nothing.
                    T s00 = T(c0[j]), s01 = T(c0[j + 1]), s02 = T(c0[j + 2]), s03 = T(c0[j + 3]);
                    T s10 = T(c1[j]), s11 = T(c1[j + 1]), s12 = T(c1[j + 2]), s13 = T(c1[j + 3]);
                    T s20 = T(c2[j]), s21 = T(c2[j + 1]), s22 = T(c2[j + 2]), s23 = T(c2[j + 3]);
                    T s30 = T(c3[j]), s31 = T(c3[j + 1]), s32 = T(c3[j + 2]), s33 = T(c3[j + 3]);
                    // Points at b(k0, j) and moves down one row of b per step of k, so the four
                    // columns j .. j + 3 are read side by side.
                    const T* bk = b + size_t(k0) * size_t(width) + size_t(j);
                    for (int k = k0; k < k1; ++k, bk += width) {
                        const T b0 = bk[0], b1 = bk[1], b2 = bk[2], b3 = bk[3];
                        const T x0 = a0[k], x1 = a1[k], x2 = a2[k], x3 = a3[k];
                        s00 += x0 * b0; s01 += x0 * b1; s02 += x0 * b2; s03 += x0 * b3;
                        s10 += x1 * b0; s11 += x1 * b1; s12 += x1 * b2; s13 += x1 * b3;
                        s20 += x2 * b0; s21 += x2 * b1; s22 += x2 * b2; s23 += x2 * b3;
                        s30 += x3 * b0; s31 += x3 * b1; s32 += x3 * b2; s33 += x3 * b3;
                    }
                    c0[j] = s00; c0[j + 1] = s01; c0[j + 2] = s02; c0[j + 3] = s03;
                    c1[j] = s10; c1[j + 1] = s11; c1[j + 2] = s12; c1[j + 3] = s13;
                    c2[j] = s20; c2[j + 1] = s21; c2[j + 2] = s22; c2[j + 3] = s23;
                    c3[j] = s30; c3[j + 1] = s31; c3[j + 2] = s32; c3[j + 3] = s33;
                }
                // Columns left over when the tile width is not a multiple of 4: for a width of 10,
                // columns 8 and 9 are summed here, still four rows at a time.
                for (; j < j1; ++j) {
                    T s0 = T(c0[j]), s1 = T(c1[j]), s2 = T(c2[j]), s3 = T(c3[j]);
                    for (int k = k0; k < k1; ++k) {
                        const T bv = b[size_t(k) * size_t(width) + size_t(j)];
                        s0 += a0[k] * bv;
                        s1 += a1[k] * bv;
                        s2 += a2[k] * bv;
                        s3 += a3[k] * bv;
                    }
                    c0[j] = s0;
                    c1[j] = s1;
                    c2[j] = s2;
                    c3[j] = s3;
                }
            }
            // Rows left over from the groups of four, with the same tile bounds and the same order
            // of k, so an element's sum does not depend on which loop its row falls into.
            for (; i < last; ++i) {
                const T* ai = a + size_t(i) * size_t(depth);
                double* ci = c + size_t(i) * size_t(width);
                for (int j = j0; j < j1; ++j) {
                    T s = T(ci[j]);
                    for (int k = k0; k < k1; ++k)
                        s += ai[k] * b[size_t(k) * size_t(width) + size_t(j)];
                    ci[j] = s;
                }
            }
        }
    }
}

// Sum of a[k] b[k] over k in increasing order.
double dot(const double* a, const double* b, int n)
{
    double s = 0.0;
    for (int k = 0; k < n; ++k)
        s += a[k] * b[k];
    return s;
}

} // namespace

// ---- construction ----------------------------------------------------------------

ZMatrix::ZMatrix(int rows, int columns)
{
    resize(rows, columns);
}

// A null source leaves the zeros that resize wrote. On a new object the capacity equals the
// element count, so testing it also skips the copy for an empty shape, which has no storage.
ZMatrix::ZMatrix(int rows, int columns, const double* values)
{
    resize(rows, columns);
    if (values != nullptr && capacity > 0)
        std::memcpy(elements.get(), values, sizeof(double) * size_t(rows) * size_t(columns));
}

// A square n x n matrix; any kind other than INIT_IDENTITY leaves it zero.
ZMatrix::ZMatrix(int n, InitKind kind)
{
    resize(n, n);
    if (kind == INIT_IDENTITY)
        set_identity();
}

// The vector becomes a single column, n x 1; an empty vector gives 0 x 1 without storage.
ZMatrix::ZMatrix(const ZVector& v)
{
    resize(v.count, 1);
    if (v.count > 0)
        std::memcpy(elements.get(), v.data.get(), sizeof(double) * size_t(v.count));
}

ZMatrix::ZMatrix(const ZKVD& dictionary)
{
    const int32_t nr = dictionary.get_int("nr");
    const int32_t nc = dictionary.get_int("nc");
    // The shape comes from a file: refuse what no matrix can have before sizing anything.
    if (nr < 0)
        throw ZKVDException(ZString("nr"), ZUString("Invalid matrix row count."));
    // Dividing instead of multiplying avoids the overflow being tested for. With nr = 3 the
    // largest accepted nc is 715,827,882, giving 2,147,483,646 elements. The nr > 0 test guards
    // the division, so a matrix without rows may have any non-negative column count.
    if (nc < 0 || (nr > 0 && nc > INT32_MAX / nr))
        throw ZKVDException(ZString("nc"), ZUString("Invalid matrix column count."));
    // The checks above make nr * nc fit in an int. The cast and the copy below rely on
    // find_checked giving back a float entry with exactly that many values.
    const auto& data_entry = static_cast<const ZKVFloat&>(dictionary.find_checked("data", ZKV::TYPE_FLOAT, nr * nc));
    resize(nr, nc);
    if (capacity > 0)
        std::memcpy(elements.get(), data_entry.values(), sizeof(double) * size_t(nr) * size_t(nc));
}

ZMatrix::ZMatrix(const ZMatrix& other) : ZObject(other)
{
    // Sizing by the other matrix's shape rather than its capacity means spare storage is not
    // carried into the copy.
    resize(other.rows, other.columns);
    if (capacity > 0)
        std::memcpy(elements.get(), other.elements.get(), sizeof(double) * size_t(rows) * size_t(columns));
}

// The source is left as a valid 0 x 0 matrix. Its shape and capacity have to be cleared along with
// the pointer, or later calls on it would index storage it no longer owns.
ZMatrix::ZMatrix(ZMatrix&& other) noexcept
    : ZObject(other),
      rows(std::exchange(other.rows, 0)),
      columns(std::exchange(other.columns, 0)),
      capacity(std::exchange(other.capacity, 0)),
      elements(std::move(other.elements))
{
}

ZMatrix& ZMatrix::operator=(const ZMatrix& other)
{
    if (this == &other)
        return *this;
    const int64_t n = int64_t(other.rows) * other.columns;
    // Storage is kept when the element counts agree, even for another shape: a 2 x 6 matrix takes
    // a 3 x 4 one in place. Otherwise it is replaced by an exact fit, before the shape changes, so
    // a failed allocation leaves this matrix as it was.
    if (n != int64_t(rows) * columns) {
        elements = allocate(n);
        capacity = int32_t(n);
    }
    rows = other.rows;
    columns = other.columns;
    if (n > 0)
        std::memcpy(elements.get(), other.elements.get(), sizeof(double) * size_t(n));
    return *this;
}

ZMatrix& ZMatrix::operator=(ZMatrix&& other) noexcept
{
    if (this == &other)
        return *this;
    // Takes over the other matrix's storage and capacity, spare room included, and leaves it as an
    // empty 0 x 0 matrix; the storage held here before is released.
    rows = std::exchange(other.rows, 0);
    columns = std::exchange(other.columns, 0);
    capacity = std::exchange(other.capacity, 0);
    elements = std::move(other.elements);
    return *this;
}

ZMatrix::~ZMatrix() = default;

const char* ZMatrix::class_name() const
{
    return "ZMatrix";
}

void ZMatrix::register_class()
{
    // Made and filed on the first call; the creator needs only the dictionary.
    static const ZObjectClassInfo record(
        "ZMatrix", "ZObject", [](const ZKVD& dictionary, ZObjectReader&, int32_t) -> std::unique_ptr<ZObject> {
            // Goes through the dictionary constructor, so an object made by the registry passes
            // the same shape checks as one built directly.
            return std::make_unique<ZMatrix>(dictionary);
        });
}

std::unique_ptr<ZKVD> ZMatrix::to_kvd(ZObjectWriter& writer) const
{
    std::unique_ptr<ZKVD> dictionary = ZObject::to_kvd(writer);
    // The names nr, nc and data are the ones the dictionary constructor reads back, so both sides
    // must change together. The elements go out row by row.
    dictionary->add_int("nr", rows);
    dictionary->add_int("nc", columns);
    dictionary->add(std::make_unique<ZKVFloat>("data", elements.get(), rows * columns, ZKVFloat::MODE_AUTOMATIC,
                                               ZKVFloat::DEFAULT_PRECISION));
    return dictionary;
}

// ---- shape, access and editing -------------------------------------------------

void ZMatrix::reserve_elements(int64_t n)
{
    // Growing gives a fresh array and drops the old values, so this suits only callers that refill
    // everything, as resize does. It never gives storage back.
    if (n > capacity) {
        elements = allocate(n);
        capacity = int32_t(n);
    }
}

void ZMatrix::resize(int new_rows, int new_columns)
{
    const int64_t n = element_count(new_rows, new_columns);
    // Comes before the shape is changed, so that an allocation exception leaves the matrix intact.
    // Going from 4 x 5 to 2 x 3 keeps the 20-element array and uses its first 6.
    reserve_elements(n);
    rows = new_rows;
    columns = new_columns;
    // Reused storage still holds earlier values. The zeros matter to the products and to
    // set_block_diagonal, which count on untouched elements being 0.
    if (n > 0)
        std::fill_n(elements.get(), size_t(n), 0.0);
}

void ZMatrix::shrink_to_fit()
{
    const int64_t n = int64_t(rows) * columns;
    if (n == capacity)
        return;
    // The new array is obtained before anything is given up. For an empty matrix it is null, so
    // all storage is released.
    std::unique_ptr<double[]> fitted = allocate(n);
    if (n > 0)
        std::memcpy(fitted.get(), elements.get(), sizeof(double) * size_t(n));
    elements = std::move(fitted);
    capacity = int32_t(n);
}

void ZMatrix::fill(double value)
{
    std::fill_n(elements.get(), size_t(rows) * size_t(columns), value);
}

void ZMatrix::set_identity()
{
    clear();
    // A matrix that is not square gets ones along its main diagonal only: a 2 x 3 one has them at
    // (0, 0) and (1, 1).
    const int n = std::min(rows, columns);
    for (int i = 0; i < n; ++i)
        (*this)(i, i) = 1.0;
}

double ZMatrix::inq_sum() const
{
    double s = 0.0;
    const size_t n = size_t(rows) * size_t(columns);
    for (size_t i = 0; i < n; ++i)
        s += elements[i];
    return s;
}

ZVector ZMatrix::inq_row(int i) const
{
    if (i < 0 || i >= rows) {
        report_mismatch("inq_row", __LINE__);
        return ZVector();
    }
    ZVector v(columns);
    if (columns > 0)
        std::memcpy(v.data.get(), elements.get() + size_t(i) * size_t(columns), sizeof(double) * size_t(columns));
    return v;
}

ZVector ZMatrix::inq_column(int j) const
{
    if (j < 0 || j >= columns) {
        report_mismatch("inq_column", __LINE__);
        return ZVector();
    }
    ZVector v(rows);
    for (int r = 0; r < rows; ++r)
        v[r] = (*this)(r, j);
    return v;
}

void ZMatrix::set_row(int i, const ZVector& v)
{
    // The vector may be longer than the row, in which case its surplus values are ignored; only a
    // shorter one is refused.
    if (i < 0 || i >= rows || v.count < columns) {
        report_mismatch("set_row", __LINE__);
        return;
    }
    if (columns > 0)
        std::memcpy(&(*this)(i, 0), v.data.get(), sizeof(double) * size_t(columns));
}

void ZMatrix::set_column(int j, const ZVector& v)
{
    if (j < 0 || j >= columns || v.count < rows) {
        report_mismatch("set_column", __LINE__);
        return;
    }
    for (int r = 0; r < rows; ++r)
        (*this)(r, j) = v[r];
}

void ZMatrix::copy_row(int from, int to)
{
    if (from < 0 || from >= rows || to < 0 || to >= rows) {
        report_mismatch("copy_row", __LINE__);
        return;
    }
    // memcpy may not be given overlapping ranges, so copying a row onto itself is skipped; two
    // different rows never overlap.
    if (from != to && columns > 0)
        std::memcpy(&(*this)(to, 0), &(*this)(from, 0), sizeof(double) * size_t(columns));
}

void ZMatrix::insert_row(int i, const ZVector& v)
{
    // i = rows is allowed and appends. The width is fixed by this matrix, not by the vector:
    // inserting into a 0 x 0 matrix gives 1 x 0.
    if (i < 0 || i > rows || v.count < columns) {
        report_mismatch("insert_row", __LINE__);
        return;
    }
    const int64_t n = element_count(rows + 1, columns);
    std::unique_ptr<double[]> grown = allocate(n);
    const size_t width = size_t(columns);
    if (width > 0) {
        // Three runs fill the new array: the rows before i, the new row, then the rest moved down
        // by one. With 3 rows and i = 1, old row 0 stays, v becomes row 1, and old rows 1 and 2
        // become 2 and 3.
        std::memcpy(grown.get(), elements.get(), sizeof(double) * size_t(i) * width);
        std::memcpy(grown.get() + size_t(i) * width, v.data.get(), sizeof(double) * width);
        std::memcpy(grown.get() + size_t(i + 1) * width, elements.get() + size_t(i) * width,
                    sizeof(double) * size_t(rows - i) * width);
    }
    elements = std::move(grown);
    capacity = int32_t(n);
    ++rows;
}

void ZMatrix::insert_column(int j, const ZVector& v)
{
    if (j < 0 || j > columns || v.count < rows) {
        report_mismatch("insert_column", __LINE__);
        return;
    }
    const int64_t n = element_count(rows, columns + 1);
    std::unique_ptr<double[]> grown = allocate(n);
    double* out = grown.get();
    // A new column shifts every row, so the array is rebuilt row by row. With j = 1 a row (a, b,
    // c) becomes (a, v[r], b, c); j = columns puts the value at the end.
    for (int r = 0; r < rows; ++r) {
        const double* in = elements.get() + size_t(r) * size_t(columns);
        out = std::copy(in, in + j, out);
        *out++ = v[r];
        out = std::copy(in + j, in + columns, out);
    }
    elements = std::move(grown);
    capacity = int32_t(n);
    ++columns;
}

void ZMatrix::append_rows(const ZMatrix& m)
{
    // A matrix without rows accepts any width and takes it from m, so a result can be built up
    // from an empty matrix. Once there are rows the widths must agree, even if m has no rows.
    if (rows > 0 && m.columns != columns) {
        report_mismatch("append_rows", __LINE__);
        return;
    }
    const int new_rows = rows + m.rows;
    const int64_t n = element_count(new_rows, m.columns);
    std::unique_ptr<double[]> grown = allocate(n);
    const size_t kept = size_t(rows) * size_t(m.columns);
    if (kept > 0)
        std::memcpy(grown.get(), elements.get(), sizeof(double) * kept);
    if (n > int64_t(kept))
        std::memcpy(grown.get() + kept, m.elements.get(), sizeof(double) * (size_t(n) - kept));
    // The old array is replaced only after both parts are copied, so m may be this matrix itself,
    // which doubles its rows.
    elements = std::move(grown);
    capacity = int32_t(n);
    rows = new_rows;
    columns = m.columns;
}

void ZMatrix::append_columns(const ZMatrix& m)
{
    // As in append_rows, a matrix without columns takes its row count from m; otherwise both must
    // have the same number of rows.
    if (columns > 0 && m.rows != rows) {
        report_mismatch("append_columns", __LINE__);
        return;
    }
    const int new_columns = columns + m.columns;
    const int64_t n = element_count(m.rows, new_columns);
    std::unique_ptr<double[]> grown = allocate(n);
    double* out = grown.get();
    for (int r = 0; r < m.rows; ++r) {
        // Each output row is this matrix's row followed by m's. The column tests skip a side that
        // has no columns and so no storage to read.
        if (columns > 0)
            out = std::copy_n(elements.get() + size_t(r) * size_t(columns), columns, out);
        if (m.columns > 0)
            out = std::copy_n(m.elements.get() + size_t(r) * size_t(m.columns), m.columns, out);
    }
    elements = std::move(grown);
    capacity = int32_t(n);
    rows = m.rows;
    columns = new_columns;
}

void ZMatrix::remove_rows(int first, int count)
{
    if (count == 0)
        return;
    // Written as rows - count so that first + count cannot overflow. With 5 rows, first = 3 and
    // count = 3 is refused because 3 > 2. A count of 0 has already returned, whatever first is.
    if (first < 0 || count < 0 || first > rows - count) {
        report_mismatch("remove_rows", __LINE__);
        return;
    }
    // The rows after the gap move down within the same array, where source and target may overlap,
    // hence memmove. Removing 2 rows at 1 from 5 brings rows 3 and 4 to 1 and 2; the capacity
    // stays as it was.
    const size_t width = size_t(columns);
    if (width > 0)
        std::memmove(elements.get() + size_t(first) * width, elements.get() + size_t(first + count) * width,
                     sizeof(double) * size_t(rows - first - count) * width);
    rows -= count;
}

void ZMatrix::remove_columns(int first, int count)
{
    if (count == 0)
        return;
    if (first < 0 || count < 0 || first > columns - count) {
        report_mismatch("remove_columns", __LINE__);
        return;
    }
    const int new_columns = columns - count;
    // Moving down within one array: the destination never passes the source.
    double* array = elements.get();
    size_t out = 0;
    // Kept elements are packed to the front. Removing columns 1 and 2 from a 2 x 4 matrix moves
    // elements 0, 3, 4 and 7 to 0 .. 3. The reads use the old column count, so columns may be
    // changed only after the loop.
    for (int r = 0; r < rows; ++r) {
        const size_t in = size_t(r) * size_t(columns);
        for (int j = 0; j < columns; ++j)
            if (j < first || j >= first + count)
                array[out++] = array[in + size_t(j)];
    }
    columns = new_columns;
}

void ZMatrix::set_block(const ZMatrix& m, int row, int column)
{
    // The block must fit entirely; nothing is clipped. A 3 x 3 block in a 5 x 5 matrix can start
    // at row and column 2 at the latest. The subtraction keeps the test free of overflow.
    if (row < 0 || column < 0 || row > rows - m.rows || column > columns - m.columns) {
        report_mismatch("set_block", __LINE__);
        return;
    }
    for (int r = 0; r < m.rows; ++r)
        std::copy_n(&m.elements[size_t(r) * size_t(m.columns)], m.columns, &(*this)(row + r, column));
}

void ZMatrix::set_block_diagonal(const ZMatrix* blocks, int n)
{
    // Summed in 64 bits so that the range test below sees the true totals before they are narrowed
    // to int.
    int64_t total_rows = 0, total_columns = 0;
    for (int b = 0; b < n; ++b) {
        total_rows += blocks[b].rows;
        total_columns += blocks[b].columns;
    }
    if (total_rows > INT32_MAX || total_columns > INT32_MAX) {
        report_mismatch("set_block_diagonal", __LINE__);
        return;
    }
    // Zeroes everything outside the blocks. It also wipes this matrix before the blocks are read,
    // so none of them may be this matrix.
    resize(int(total_rows), int(total_columns));
    int row = 0, column = 0;
    // Each block starts where the last one ended in both directions: a 2 x 3 and a 1 x 2 block
    // give a 3 x 5 matrix with the second block at (2, 3).
    for (int b = 0; b < n; ++b) {
        set_block(blocks[b], row, column);
        row += blocks[b].rows;
        column += blocks[b].columns;
    }
}

ZDoublePoint ZMatrix::transform_2d(const ZDoublePoint& p) const
{
    // Only the upper left 2 x 2 part is used, so a larger matrix adds no translation. One that is
    // too small is reported and the point comes back unchanged.
    if (rows < 2 || columns < 2) {
        report_mismatch("transform_2d", __LINE__);
        return p;
    }
    return ZDoublePoint((*this)(0, 0) * p.x + (*this)(0, 1) * p.y, (*this)(1, 0) * p.x + (*this)(1, 1) * p.y);
}

// ---- arithmetic ----------------------------------------------------------------

ZMatrix& ZMatrix::operator+=(const ZMatrix& b)
{
    if (b.rows != rows || b.columns != columns) {
        report_mismatch("operator+=", __LINE__);
        return *this;
    }
    const size_t n = size_t(rows) * size_t(columns);
    for (size_t i = 0; i < n; ++i)
        elements[i] += b.elements[i];
    return *this;
}

ZMatrix& ZMatrix::operator-=(const ZMatrix& b)
{
    if (b.rows != rows || b.columns != columns) {
        report_mismatch("operator-=", __LINE__);
        return *this;
    }
    const size_t n = size_t(rows) * size_t(columns);
    for (size_t i = 0; i < n; ++i)
        elements[i] -= b.elements[i];
    return *this;
}

void ZMatrix::multiply_elements(const ZMatrix& b)
{
    if (b.rows != rows || b.columns != columns) {
        report_mismatch("multiply_elements", __LINE__);
        return;
    }
    const size_t n = size_t(rows) * size_t(columns);
    for (size_t i = 0; i < n; ++i)
        elements[i] *= b.elements[i];
}

void ZMatrix::divide_elements(const ZMatrix& b)
{
    if (b.rows != rows || b.columns != columns) {
        report_mismatch("divide_elements", __LINE__);
        return;
    }
    // Divisors are not tested: under IEEE arithmetic a zero gives an infinity, or NaN for 0 / 0.
    const size_t n = size_t(rows) * size_t(columns);
    for (size_t i = 0; i < n; ++i)
        elements[i] /= b.elements[i];
}

ZMatrix& ZMatrix::operator*=(double x)
{
    const size_t n = size_t(rows) * size_t(columns);
    for (size_t i = 0; i < n; ++i)
        elements[i] *= x;
    return *this;
}

ZMatrix ZMatrix::operator+(const ZMatrix& b) const
{
    ZMatrix result(*this);
    // On a shape mismatch += reports and leaves the copy alone, so the sum comes back equal to
    // this matrix, whereas the matrix product returns an empty one.
    result += b;
    return result;
}

ZMatrix ZMatrix::operator-(const ZMatrix& b) const
{
    ZMatrix result(*this);
    result -= b;
    return result;
}

ZMatrix ZMatrix::operator*(double x) const
{
    ZMatrix result(*this);
    result *= x;
    return result;
}

ZMatrix operator*(double x, const ZMatrix& m)
{
    return m * x;
}

ZMatrix ZMatrix::operator-() const
{
    ZMatrix result(*this);
    const size_t n = size_t(rows) * size_t(columns);
    for (size_t i = 0; i < n; ++i)
        result.elements[i] = -result.elements[i];
    return result;
}

ZMatrix ZMatrix::operator*(const ZMatrix& b) const
{
    if (b.rows != columns) {
        report_mismatch("operator*", __LINE__);
        return ZMatrix();
    }
    // Starts at zero, which product_rows needs because it adds to what is there. With no inner
    // columns the kernel has nothing to add and the zeros are the result.
    ZMatrix result(rows, b.columns);
    const double* a = elements.get();
    const double* bb = b.elements.get();
    double* c = result.elements.get();
    const int depth = columns, width = b.columns;
    if (int64_t(rows) * width == 0)
        return result;
    // Up to 32 rows, or up to 2 inner columns, the product stays on the calling thread. Each band
    // writes only its own rows of c, so the threads need no locking.
    for_row_bands(rows, rows > 32 && columns > 2,
                  [&](int first, int last) { product_rows<double>(a, bb, c, depth, width, first, last); });
    return result;
}

ZMatrix& ZMatrix::operator*=(const ZMatrix& b)
{
    // Checked here as well as in the product, because the product's empty result would otherwise
    // replace this matrix. The product is formed in a separate matrix first, so b may be this
    // matrix.
    if (b.rows != columns) {
        report_mismatch("operator*=", __LINE__);
        return *this;
    }
    *this = *this * b;
    return *this;
}

ZMatrix ZMatrix::multiply_float(const ZMatrix& b) const
{
    // Small products are done in double, so the precision of the result depends on the shape. With
    // 20 columns, 35 rows give 20 + 280 = 300 and stay in double, while 36 rows give 308 and go
    // through float.
    if (int64_t(columns) + 8 * int64_t(rows) <= 300)
        return *this * b;
    if (b.rows != columns) {
        report_mismatch("multiply_float", __LINE__);
        return ZMatrix();
    }
    ZMatrix result(rows, b.columns);
    if (int64_t(rows) * b.columns == 0)
        return result;
    // Single-precision copies of both factors, made in parallel over their rows.
    std::vector<float> a(size_t(rows) * size_t(columns));
    std::vector<float> bf(size_t(b.rows) * size_t(b.columns));
    const auto to_float = [](const ZMatrix& m, float* out) {
        const size_t width = size_t(m.columns);
        for_row_bands(m.rows, true, [&](int first, int last) {
            // A band of rows is one contiguous run of elements, and every element is written to
            // the same index in the copy, so the bands never touch each other's output.
            for (size_t i = size_t(first) * width; i < size_t(last) * width; ++i)
                out[i] = float(m.elements[i]);
        });
    };
    to_float(*this, a.data());
    to_float(b, bf.data());
    const int depth = columns, width = b.columns;
    double* c = result.elements.get();
    // Products and sums are formed in float; only the finished or partial sums are widened when
    // they are stored in c.
    for_row_bands(rows, true,
                  [&](int first, int last) { product_rows<float>(a.data(), bf.data(), c, depth, width, first, last); });
    return result;
}

ZVector ZMatrix::multiply(const ZVector& v) const
{
    ZVector out;
    // On a mismatch multiply_into leaves out untouched, so the caller gets an empty vector.
    multiply_into(v, out);
    return out;
}

void ZMatrix::multiply_into(const ZVector& v, ZVector& out) const
{
    if (v.count != columns) {
        report_mismatch("multiply_into", __LINE__);
        return;
    }
    if (&out == &v) {
        // The product overwrites its own operand: go through a copy.
        const ZVector copy(v);
        // The copy is a different object from out, so the inner call takes the direct path and the
        // recursion ends after one level.
        multiply_into(copy, out);
        return;
    }
    out.resize(rows, true);
    for (int i = 0; i < rows; ++i)
        out[i] = dot(&elements[size_t(i) * size_t(columns)], v.data.get(), columns);
}

ZVector ZMatrix::multiply_parallel(const ZVector& v) const
{
    if (v.count != columns) {
        report_mismatch("multiply_parallel", __LINE__);
        return ZVector();
    }
    // Each result element sums v(i) this(r, i) over the usable columns in increasing order
    // from 0, exactly as a column-by-column accumulation would; walking row by row reads
    // the matrix contiguously.
    std::vector<int> used;
    used.reserve(size_t(columns));
    // Both comparisons are false for 0 and for NaN, so such coefficients contribute nothing: v =
    // (2, 0, NaN, -1) uses columns 0 and 3. This can differ from multiply, where a NaN, or a zero
    // times an infinite element, spoils the sum.
    for (int i = 0; i < columns; ++i)
        if (v[i] < 0.0 || v[i] > 0.0)
            used.push_back(i);
    ZVector out(rows);
    // The bands share the list of used columns but only read it; each writes the result elements
    // of its own rows.
    for_row_bands(rows, true, [&](int first, int last) {
        for (int r = first; r < last; ++r) {
            const double* row = &elements[size_t(r) * size_t(columns)];
            double s = 0.0;
            for (const int i : used)
                s += v[i] * row[i];
            out[r] = s;
        }
    });
    return out;
}

ZMatrix ZMatrix::right_multiply_transposed(const ZMatrix& b) const
{
    if (b.columns != columns) {
        report_mismatch("right_multiply_transposed", __LINE__);
        return ZMatrix();
    }
    // Element (i, j) is the dot product of row i here and row j of b, so both run along contiguous
    // memory and no transposed copy is needed.
    ZMatrix result(rows, b.rows);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < b.rows; ++j)
            result(i, j) = dot(&elements[size_t(i) * size_t(columns)], &b.elements[size_t(j) * size_t(columns)], columns);
    return result;
}

ZMatrix ZMatrix::left_multiply_transposed(const ZMatrix& b) const
{
    if (b.rows != rows) {
        report_mismatch("left_multiply_transposed", __LINE__);
        return ZMatrix();
    }
    ZMatrix result(b.columns, columns);
    if (int64_t(b.columns) * columns == 0)
        return result;
    const size_t width = size_t(columns);
    // Result row i is built up from zero by adding b(j, i) times row j of this matrix, which keeps
    // the inner loop on contiguous rows. Threads are used only above 16 result rows and 4 summed
    // rows.
    for_row_bands(b.columns, b.columns > 16 && rows > 4, [&](int first, int last) {
        for (int i = first; i < last; ++i) {
            double* out = &result.elements[size_t(i) * width];
            for (int j = 0; j < rows; ++j) {
                const double f = b(j, i);
                const double* in = &elements[size_t(j) * width];
                for (size_t k = 0; k < width; ++k)
                    out[k] += f * in[k];
            }
        }
    });
    return result;
}

ZMatrix ZMatrix::times_own_transpose() const
{
    ZMatrix result(rows, rows);
    for (int i = 0; i < rows; ++i) {
        const double* ri = &elements[size_t(i) * size_t(columns)];
        // The result is symmetric, so each pair of rows is multiplied once and stored on both
        // sides, making the halves exactly equal: 3 rows need 6 dot products, not 9.
        for (int j = 0; j <= i; ++j) {
            const double s = dot(ri, &elements[size_t(j) * size_t(columns)], columns);
            result(i, j) = s;
            result(j, i) = s;
        }
    }
    return result;
}

ZMatrix ZMatrix::own_transpose_times() const
{
    ZMatrix result(columns, columns);
    // Each row adds its products with itself to the lower triangle, reading the matrix in storage
    // order. A row (2, 3) adds 4 at (0, 0), 6 at (1, 0) and 9 at (1, 1).
    for (int r = 0; r < rows; ++r) {
        const double* row = &elements[size_t(r) * size_t(columns)];
        for (int j = 0; j < columns; ++j) {
            const double f = row[j];
            double* out = &result(j, 0);
            for (int k = 0; k <= j; ++k)
                out[k] += f * row[k];
        }
    }
    // The upper triangle is copied only after all rows have been added, since until then the lower
    // one holds partial sums.
    for (int j = 0; j < columns; ++j)
        for (int k = 0; k < j; ++k)
            result(k, j) = result(j, k);
    return result;
}

ZMatrix ZMatrix::inq_transpose() const
{
    ZMatrix result(columns, rows);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
            result(j, i) = (*this)(i, j);
    return result;
}

void ZMatrix::transpose()
{
    *this = inq_transpose();
}

void ZMatrix::set_from_short(const ZShortMatrixMN& s, int shift)
{
    resize(s.rows, s.columns);
    // The factor is 2^-shift: with shift = 4 it is 0.0625 and a stored 24 becomes 1.5. A negative
    // shift scales up instead.
    const double scale = std::ldexp(1.0, -shift);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
            (*this)(i, j) = s(i, j) * scale;
}
