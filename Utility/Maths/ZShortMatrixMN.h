#pragma once

#include <cstdint>
#include <memory>

// A dense matrix of signed 16-bit fixed-point values, row-major with each stored row padded
// to a multiple of four elements (the stride): element (i, j) is at i x stride + j, and the
// padding elements are 0. The fixed-point scale is a power of two chosen by the caller.
//
// This holds the storage and its sizing; the key-value and stream forms, the conversions
// from and to ZMatrix and the fixed-point arithmetic belong beside it.
class ZShortMatrixMN
{
public:
    // Empty: rows, columns and stride 0, no elements.
    ZShortMatrixMN() = default;
    // rows x columns elements, all 0.
    ZShortMatrixMN(int rows, int columns);
    ZShortMatrixMN(const ZShortMatrixMN& other);
    ZShortMatrixMN& operator=(const ZShortMatrixMN& other);
    virtual ~ZShortMatrixMN();

    // Elements per stored row for a column count: the count rounded up to a multiple of 4.
    static int stride_for(int columns) { return (columns + 3) & ~3; }

    // New storage of rows x stride elements, all 0; returns true.
    bool resize(int rows, int columns);
    // New storage of rows x stride elements (none when rows x columns is 0); the padding is
    // cleared to 0 when the stride differs from the column count, the values are not set.
    void set_size(int rows, int columns);
    // Sets every element, padding included, to 0.
    void clear();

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
};
