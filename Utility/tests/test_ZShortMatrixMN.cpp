/*
 * Exercises a matrix of 16-bit integers whose rows are stored with zero padding, so that the
 * stride is the column count rounded up to a multiple of four. Two helpers build matrices and
 * vectors from lists of ints, and each test starts from fresh objects. The tests follow the data
 * from sizing and copying through quantisation from doubles, shifted products and in-place edits
 * to the stream and key-value forms. The padding is read back after several of these steps.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZKVDException.h"
#include "Utility/KeyValue/ZKVInteger.h"
#include "Utility/KeyValue/ZObjectWriter.h"
#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZShortMatrixMN.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Utility/tests/UtilityTestSupport.h"

namespace {

// Fills row by row: value number k goes to row k / columns and column k % columns, so with three
// columns the fifth value (k = 4) lands at (1, 1). The list must hold no more than rows * columns
// values, and columns must not be zero.
ZShortMatrixMN from_rows(int rows, int columns, std::initializer_list<int> values)
{
    ZShortMatrixMN m(rows, columns);
    int k = 0;
    for (int v : values) {
        m(k / columns, k % columns) = int16_t(v);
        ++k;
    }
    return m;
}

ZShortVector vector_of(std::initializer_list<int> values)
{
    ZShortVector v(int(values.size()));
    int k = 0;
    for (int x : values)
        v[k++] = int16_t(x);
    return v;
}

}  // namespace

TEST(ZShortMatrixMN, SizingKeepsThePaddingZero)
{
    const ZShortMatrixMN empty;
    EXPECT_EQ(empty.rows, 0);
    EXPECT_EQ(empty.stride, 0);
    EXPECT_EQ(empty.elements, nullptr);

    struct Case
    {
        int rows;
        int columns;
        int stride;
    };
    // The stride depends on the columns alone: 5 gives 8, 4 stays 4, and 7 gives 8 even when there
    // are no rows.
    const Case cases[] = {{3, 5, 8}, {2, 4, 4}, {1, 1, 4}, {0, 7, 8}, {4, 0, 0}};
    for (const Case& c : cases) {
        ZShortMatrixMN m(c.rows, c.columns);
        EXPECT_EQ(m.stride, c.stride);
        // Runs over the whole stored block by stride, so values and padding must both start at
        // zero.
        for (int i = 0; i < c.rows * c.stride; ++i)
            EXPECT_EQ(m.elements[i], 0);
        m.set_size(c.rows, c.columns);
        // The element pointer is null exactly when one of the dimensions is zero.
        EXPECT_EQ(m.elements == nullptr, c.rows * c.columns == 0);
        if (c.stride != c.columns) {
            for (int i = 0; i < c.rows; ++i)
                for (int j = c.columns; j < c.stride; ++j)
                    EXPECT_EQ(m(i, j), 0);
        }
    }
}

TEST(ZShortMatrixMN, CopiesHoldTheSameValues)
{
    ZShortMatrixMN m(3, 5);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 5; ++j)
            m(i, j) = int16_t(i * 100 - j);
    // The copy has its own elements: it keeps 1 * 100 - 1 = 99 after the source changes to 7.
    ZShortMatrixMN copy(m);
    m(1, 1) = 7;
    EXPECT_EQ(copy(1, 1), 99);
    EXPECT_EQ(copy(2, 4), 196);
    EXPECT_EQ(copy(2, 5), 0);
    // Self-assignment must not release or clear the elements before they are read; 0 * 100 - 3 is
    // still there afterwards.
    copy = copy;
    EXPECT_EQ(copy(0, 3), -3);
    copy.clear();
    EXPECT_EQ(copy(2, 4), 0);
}

TEST(ZShortMatrixMN, QuantisationRoundsHalvesDownAndSaturates)
{
    struct Case
    {
        double v;
        int shift;
        int expected;
    };
    // Each value is scaled by 2 to the shift, rounded to nearest with halves going towards minus
    // infinity, then clamped to 16 bits. So 0.75 with shift 10 is 768, -2.5 becomes -3, and
    // -32768.6 rounds to -32769 and is clamped to -32768.
    const Case cases[] = {{0.5, 0, 0},   {1.5, 0, 1},       {-0.5, 0, -1},      {2.5, 0, 2},
                          {-2.5, 0, -3}, {1e12, 14, 32767}, {-1e12, 14, -32768}, {0.75, 10, 768},
                          {32767.4, 0, 32767}, {-32768.6, 0, -32768}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        const ZMatrix m(1, 1, &c.v);
        const ZShortMatrixMN q(m, c.shift);
        EXPECT_EQ(q(0, 0), c.expected);
    }
    // The way back, and a copy of the first columns only.
    const double values[] = {0.25, -1.5, 3.0, 0.5, 2.0, -0.125};
    // All six values are multiples of 1/8, so a shift of 8 makes them whole numbers (-0.125
    // becomes -32) and the way back is exact.
    const ZMatrix m(2, 3, values);
    ZShortMatrixMN q(m, 8);
    ZMatrix back;
    back.set_from_short(q, 8);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(back(i / 3, i % 3), values[i]);
    // Takes two columns with a shift of 1, so the 2.0 at (1, 1) becomes 4.
    q.set_from_columns(m, 2, 1);
    EXPECT_EQ(q.columns, 2);
    EXPECT_EQ(q(1, 1), 4);
    EXPECT_EQ(q(1, 2), 0);                  // padding
}

TEST(ZShortMatrixMN, FixedPointProductsAgainstAWideReference)
{
    const ZShortMatrixMN row = from_rows(1, 2, {256, 256});
    ZShortVector result;
    // The sum is 2 * 65536 = 131072, far beyond 16 bits, and only the shift by 8 brings it down to
    // 512. The sum must therefore be kept in a wider type.
    row.multiply(vector_of({256, 256}), result, 8);
    EXPECT_EQ(result[0], 512);

    // A product against 64-bit sums computed here, with negative values and a shift.
    const ZShortMatrixMN a = from_rows(2, 3, {100, -200, 300, -400, 500, -600});
    const ZShortMatrixMN b = from_rows(3, 2, {7, -8, 9, 10, -11, 12});
    ZShortMatrixMN product;
    ZShortMatrixMN::multiply(a, b, product, 2);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            int64_t sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += int64_t(a(i, k)) * b(k, j);
            // The shift applies to the finished sum, not to each term: for (0, 0) it is 700 - 1800
            // - 3300 = -4400, which gives -1100.
            EXPECT_EQ(product(i, j), int16_t(sum >> 2)) << i << "," << j;
        }
    // The vector may be its own result.
    ZShortVector v = vector_of({1, 2, 3});
    // The result has two elements and the input three, so the input must be used up before the
    // vector is resized or overwritten.
    a.multiply(v, v, 0);
    EXPECT_EQ(v.inq_count(), 2);
    EXPECT_EQ(v[0], 100 - 400 + 900);

    ZShortVector means;
    // The means are -1.5 and 4.5; both lose their fraction towards zero.
    from_rows(2, 2, {-3, 0, 5, 4}).inq_row_means(means);
    EXPECT_EQ(means[0], -1);
    EXPECT_EQ(means[1], 4);
}

TEST(ZShortMatrixMN, RowsAndColumnsAreEditedInPlace)
{
    ZShortMatrixMN m = from_rows(2, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // The arguments are the first column and a count. Five columns become three, so the stride
    // drops from 8 to 4 and the second row moves within the storage.
    m.remove_columns(1, 2);
    EXPECT_EQ(m.columns, 3);
    EXPECT_EQ(m.stride, 4);
    const int expected[2][3] = {{1, 4, 5}, {6, 9, 10}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(m(i, j), expected[i][j]);

    ZShortVector v;
    m.inq_column(2, v);
    EXPECT_EQ(v, vector_of({5, 10}));
    m.set_row(1, vector_of({-1, -2, -3}));
    m.set_row(1, vector_of({7}));           // wrong length: nothing
    m.inq_row(1, v);
    EXPECT_EQ(v, vector_of({-1, -2, -3}));
    m.set_column(0, vector_of({11, 12}));
    EXPECT_EQ(m(1, 0), 12);

    m.append_rows(from_rows(1, 3, {20, 21, 22}));
    EXPECT_EQ(m.rows, 3);
    EXPECT_EQ(m(2, 2), 22);
    // Going from three to five columns raises the stride from 4 to 8, so the rows have to be laid
    // out anew with fresh zero padding.
    m.append_columns(from_rows(3, 2, {30, 31, 32, 33, 34, 35}));
    EXPECT_EQ(m.columns, 5);
    EXPECT_EQ(m.stride, 8);
    EXPECT_EQ(m(2, 4), 35);
    EXPECT_EQ(m(2, 5), 0);
    m.remove_rows(0, 2);
    EXPECT_EQ(m.rows, 1);
    EXPECT_EQ(m(0, 0), 20);
}

TEST(ZShortMatrixMN, StreamAndKeyValueForms)
{
    const ZShortMatrixMN m = from_rows(2, 3, {1, -2, 3, 256, -32768, 32767});
    ZByteBuffer buffer;
    {
        ZWMemory out(&buffer);
        m.write(out);
    }
    // Two 32-bit dimensions and six 16-bit values, all high byte first and without padding: 8 + 12
    // = 20 bytes. The length is passed because the literal contains zero bytes.
    const std::string expected("\0\0\0\x02\0\0\0\x03\0\x01\xFF\xFE\0\x03\x01\0\x80\0\x7F\xFF", 20);
    EXPECT_EQ(UtilityTestSupport::bytes_of(buffer), expected);
    EXPECT_EQ(m.inq_stream_size(), 20);

    ZShortMatrixMN back;
    {
        ZRMemory in(&buffer);
        EXPECT_TRUE(back.read(in));
    }
    EXPECT_EQ(back.rows, 2);
    EXPECT_EQ(back(1, 1), -32768);

    // Shapes no stream may announce, and a stream cut short.
    for (const std::string& bad : {std::string("\0\0\x27\x10\0\0\x27\x10", 8), std::string("\xFF\xFF\xFF\xFF\0\0\0\x01", 8),
                                   expected.substr(0, 13)}) {
        // The inputs are 10000 by 10000, a row count of -1, and a valid header followed by only
        // two and a half values.
        ZByteBuffer b(bad.data(), int(bad.size()));
        ZRMemory in(&b);
        ZShortMatrixMN damaged;
        EXPECT_FALSE(damaged.read(in));
        // A refused shape must not be taken over; the cut stream may leave at most the two rows
        // its header announced.
        EXPECT_LE(damaged.rows, 2);
    }

    ZObjectWriter writer;
    const ZShortMatrixMN wide = from_rows(3, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    std::unique_ptr<ZKVD> kvd = wide.to_kvd(writer);
    // Unlike the stream, this form includes the padding: 3 rows * stride 8 = 24.
    EXPECT_EQ(kvd->find("data").count(), 24);
    const ZShortMatrixMN again(*kvd);
    EXPECT_EQ(again.rows, 3);
    EXPECT_EQ(again(2, 4), 15);
    kvd->remove("data");
    const int32_t fifteen[15] = {};
    // Fifteen is the count without padding, which the constructor must refuse; the values
    // themselves do not matter.
    kvd->add_ints("data", fifteen, 15);
    try {
        ZShortMatrixMN refused(*kvd);
        ADD_FAILURE();
    } catch (const ZKVDException& e) {
        EXPECT_EQ(UtilityTestSupport::text_of(e.text), "Wrong number of elements, expected 24 got 15.");
    }
    kvd->remove("nr");
    kvd->add_int("nr", 1 << 30);
    EXPECT_THROW(ZShortMatrixMN huge(*kvd), ZKVDException);
    EXPECT_STREQ(wide.class_name(), "ZShortMatrixMN");
}

TEST(ZShortMatrixMN, OwningArraysKeepTheirFirstElementsOnResize)
{
    ZShortVectorArray vectors(2);
    vectors[1] = vector_of({4, 5});
    vectors.resize(3);
    EXPECT_EQ(vectors.count, 3);
    EXPECT_EQ(vectors[1], vector_of({4, 5}));
    EXPECT_EQ(vectors[2].inq_count(), 0);
    // The copy owns its vectors, so shrinking the source to one entry leaves the copy's second
    // entry intact.
    const ZShortVectorArray copy(vectors);
    vectors.resize(1);
    EXPECT_EQ(copy[1], vector_of({4, 5}));

    ZShortMatrixMNArray matrices;
    matrices.resize(2);
    matrices[0] = from_rows(1, 1, {9});
    matrices.resize(1);
    EXPECT_EQ(matrices[0](0, 0), 9);
    matrices.resize(0);
    EXPECT_EQ(matrices.items, nullptr);
}
