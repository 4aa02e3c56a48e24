#pragma once

#include <cstdint>
#include <memory>

#include "Utility/KeyValue/ZObject.h"
#include "Utility/Maths/ZShortVector.h"

class ZKVD;
class ZMatrix;
class ZObjectWriter;
class ZRStream;
class ZWStream;

// A dense matrix of signed 16-bit fixed-point values, row-major with each stored row padded
// to a multiple of four elements (the stride): element (i, j) is at i x stride + j, and the
// padding elements are 0 after every sizing operation. The fixed-point scale is a power of
// two chosen by the caller (the shift): a real value v is held as ceil(v 2^shift - 0.5),
// saturated to 16 bits.
//
// It is a ZObject registered as "ZShortMatrixMN": to_kvd writes "nr", "nc" and "data"
// (rows x stride integers, padding included), and the dictionary constructor reads them
// back, throwing ZKVDException for a missing, mistyped or wrongly counted entry. The
// stream form is rows and columns (32-bit) and the elements without padding (16-bit), all
// big-endian.
//
// Shapes handed to the products and the append operations are the caller's duty; no
// operation reads or writes outside either array.
class ZShortMatrixMN : public ZObject
{
public:
    // Shapes above these are refused by read (and by the dictionary constructor).
    static constexpr int32_t MAX_SIDE = 100000000;
    static constexpr int64_t MAX_ELEMENTS = 100000000;

    // Empty: rows, columns and stride 0, no elements.
    ZShortMatrixMN() = default;
    // rows x columns elements, all 0.
    ZShortMatrixMN(int rows, int columns);
    // The quantised copy of m with the shift.
    ZShortMatrixMN(const ZMatrix& m, int shift);
    // From the key-value form.
    explicit ZShortMatrixMN(const ZKVD& dictionary);
    // The creator's constructor of object files.
    ZShortMatrixMN(const ZKVD& dictionary, ZObjectReader& reader, int32_t id);
    ZShortMatrixMN(const ZShortMatrixMN& other);
    ZShortMatrixMN& operator=(const ZShortMatrixMN& other);
    ~ZShortMatrixMN() override;

    // "ZShortMatrixMN".
    const char* class_name() const override;
    // Files the class under "ZShortMatrixMN" in the class registry (register_utility_classes
    // calls it at start-up); calling it again does nothing.
    static void register_class();
    // A new dictionary with "nr", "nc" and "data"; the writer is not used.
    std::unique_ptr<ZKVD> to_kvd(ZObjectWriter& writer) const override;

    // Elements per stored row for a column count: the count rounded up to a multiple of 4.
    static int stride_for(int columns) { return (columns + 3) & ~3; }

    // New storage of rows x stride elements, all 0; returns true.
    bool resize(int rows, int columns);
    // New storage of rows x stride elements (none when rows x columns is 0); the padding is
    // cleared to 0 when the stride differs from the column count, the values are not set.
    void set_size(int rows, int columns);
    // Sets every element, padding included, to 0.
    void clear();

    // m.rows x count: the quantised copy of the first count columns of m.
    void set_from_columns(const ZMatrix& m, int count, int shift);

    // v sized to columns (rows); row i (column j) copied into it when the index is in range.
    void inq_row(int i, ZShortVector& v) const;
    void inq_column(int j, ZShortVector& v) const;
    // Copies v into row i (column j); nothing unless the index is in range and v's count
    // is columns (rows).
    void set_row(int i, const ZShortVector& v);
    void set_column(int j, const ZShortVector& v);
    // v(i) := the sum of row i / columns, truncated toward zero (columns must be positive).
    void inq_row_means(ZShortVector& v) const;

    // result := this x v in fixed point: 32-bit sums shifted right arithmetically by shift,
    // the low 16 bits kept. result may be v.
    void multiply(const ZShortVector& v, ZShortVector& result, int shift) const;
    // result := a x b likewise (b.rows == a.columns).
    static void multiply(const ZShortMatrixMN& a, const ZShortMatrixMN& b, ZShortMatrixMN& result, int shift);

    // [this, m] (rows := m.rows) and [this; m] (columns := m.columns); new padding is 0.
    void append_columns(const ZShortMatrixMN& m);
    void append_rows(const ZShortMatrixMN& m);
    // Removes rows (columns) first .. first + count - 1 in place.
    void remove_rows(int first, int count);
    void remove_columns(int first, int count);

    // The stream form; read returns false for a negative or oversized shape (without
    // allocating) or when the data end early (keeping what was read).
    void write(ZWStream& stream) const;
    bool read(ZRStream& stream);
    int64_t inq_stream_size() const { return 8 + 2 * int64_t(rows) * columns; }

    int16_t& operator()(int i, int j) { return elements[size_t(i) * size_t(stride) + size_t(j)]; }
    int16_t operator()(int i, int j) const { return elements[size_t(i) * size_t(stride) + size_t(j)]; }
    int16_t* row(int i) { return elements.get() + size_t(i) * size_t(stride); }
    const int16_t* row(int i) const { return elements.get() + size_t(i) * size_t(stride); }
    int inq_rows() const { return rows; }
    int inq_columns() const { return columns; }

    int32_t rows = 0;
    int32_t columns = 0;
    int32_t stride = 0;
    std::unique_ptr<int16_t[]> elements;

private:
    void read_kvd(const ZKVD& dictionary);
};

// An owning array of 16-bit vectors; count 0 and no array by default.
class ZShortVectorArray
{
public:
    ZShortVectorArray() = default;
    explicit ZShortVectorArray(int n);
    ZShortVectorArray(const ZShortVectorArray& other);
    ZShortVectorArray& operator=(const ZShortVectorArray& other);
    ~ZShortVectorArray();

    // A new array of n empty vectors; the first min(n, old count) take the old elements.
    void resize(int n);
    ZShortVector& operator[](int i) { return items[i]; }
    const ZShortVector& operator[](int i) const { return items[i]; }

    int32_t count = 0;
    std::unique_ptr<ZShortVector[]> items;
};

// An owning array of 16-bit matrices; count 0 and no array by default.
class ZShortMatrixMNArray
{
public:
    ZShortMatrixMNArray() = default;
    ZShortMatrixMNArray(const ZShortMatrixMNArray& other);
    ZShortMatrixMNArray& operator=(const ZShortMatrixMNArray& other);
    ~ZShortMatrixMNArray();

    // For n > 0 a new array of n empty matrices, the first min(n, old count) taking the old
    // elements; no array for n <= 0.
    void resize(int n);
    ZShortMatrixMN& operator[](int i) { return items[i]; }
    const ZShortMatrixMN& operator[](int i) const { return items[i]; }

    int32_t count = 0;
    std::unique_ptr<ZShortMatrixMN[]> items;
};
