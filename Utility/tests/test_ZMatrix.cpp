// Dense matrices: construction, editing, arithmetic, products and the key-value form.

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "GeometryTestSupport.h"
#include "MatrixTestSupport.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZKVDException.h"
#include "Utility/KeyValue/ZKVFloat.h"
#include "Utility/KeyValue/ZObjectClassInfo.h"
#include "Utility/KeyValue/ZObjectReader.h"
#include "Utility/KeyValue/ZRegisterClasses.h"
#include "Utility/KeyValue/ZObjectWriter.h"
#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZVector.h"

using geometry_test::ReportLog;
using namespace matrix_test;

namespace {

// The plain triple loop: every element summed over k in increasing order from 0.
ZMatrix naive_product(const ZMatrix& a, const ZMatrix& b)
{
    // With a depth of 0 the inner loop does not run, so a 5x0 by 0x4 product gives a 5x4 matrix of
    // zeros. The library product is held to the same result.
    ZMatrix c(a.inq_rows(), b.inq_columns());
    for (int i = 0; i < a.inq_rows(); ++i)
        for (int j = 0; j < b.inq_columns(); ++j) {
            // Floating-point addition is not associative, so the order of the sum decides its last
            // bits. The exact comparisons in the product test hold only while this loop keeps
            // adding from k = 0 upwards in one accumulator.
            double s = 0.0;
            for (int k = 0; k < a.inq_columns(); ++k)
                s += a(i, k) * b(k, j);
            c(i, j) = s;
        }
    return c;
}

// The same in single precision.
ZMatrix naive_float_product(const ZMatrix& a, const ZMatrix& b)
{
    ZMatrix c(a.inq_rows(), b.inq_columns());
    for (int i = 0; i < a.inq_rows(); ++i)
        for (int j = 0; j < b.inq_columns(); ++j) {
            // Both factors are narrowed before they are multiplied and the running sum stays a
            // float, so rounding happens at each step. Summing in double and narrowing at the end
            // would give other bits. The store into c widens the float without loss.
            float s = 0.0f;
            for (int k = 0; k < a.inq_columns(); ++k)
                s += float(a(i, k)) * float(b(k, j));
            c(i, j) = s;
        }
    return c;
}

// Uses EXPECT, so a wrong shape is recorded and the caller carries on to its next check.
void expect_shape(const ZMatrix& m, int rows, int columns)
{
    EXPECT_EQ(m.inq_rows(), rows);
    EXPECT_EQ(m.inq_columns(), columns);
}

} // namespace

TEST(ZMatrix, Construction)
{
    const ZMatrix empty;
    expect_shape(empty, 0, 0);
    EXPECT_EQ(empty.data(), nullptr);

    EXPECT_EQ(values_of(ZMatrix(2, 3)), std::vector<double>(6, 0.0));
    // Elements are listed row by row: {1, 2, 3, 4} puts 2 at (0, 1) and 3 at (1, 0). The expected
    // lists in the later tests rely on this order.
    EXPECT_EQ(values_of(from_rows(2, 2, {1, 2, 3, 4})), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(values_of(ZMatrix(3, ZMatrix::INIT_IDENTITY)), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(values_of(ZMatrix(2, ZMatrix::INIT_ZERO)), std::vector<double>(4, 0.0));
    const ZMatrix column(from_values({5, 6, 7}));
    expect_shape(column, 3, 1);
    EXPECT_EQ(values_of(column), (std::vector<double>{5, 6, 7}));
    // A negative count has to end in an exception before any element is touched.
    EXPECT_THROW(ZMatrix(-1, 2), std::bad_alloc);

    ZMatrix source = from_rows(2, 2, {1, 2, 3, 4});
    ZMatrix copy(source);
    copy(0, 0) = 9;
    EXPECT_EQ(source(0, 0), 1.0);                  // deep copy
    ZMatrix moved(std::move(source));
    // The source is read again after the move on purpose. The class promises more than the usual
    // unspecified state: a moved-from matrix is 0x0 with a null array.
    expect_shape(source, 0, 0);
    EXPECT_EQ(source.data(), nullptr);
    EXPECT_EQ(values_of(moved), (std::vector<double>{1, 2, 3, 4}));

    // Starts with nine elements, so the assignment has to replace the shape as well as the values;
    // keeping the old size would leave five elements too many.
    ZMatrix assigned(3, 3);
    assigned = moved;
    EXPECT_EQ(values_of(assigned), values_of(moved));
    // Assigning through this reference reaches the self-assignment case, where an operator that
    // released its array before copying would lose the values.
    const ZMatrix& same = assigned;
    assigned = same;
    EXPECT_EQ(values_of(assigned), values_of(moved));
    assigned = std::move(moved);
    expect_shape(moved, 0, 0);
    EXPECT_EQ(values_of(assigned), (std::vector<double>{1, 2, 3, 4}));
}

TEST(ZMatrix, ShapeAndFill)
{
    ZMatrix m(2, 3);
    // On a 2x3 matrix the ones go to (0, 0) and (1, 1), and the third column stays zero; the shape
    // need not be square.
    m.set_identity();
    EXPECT_EQ(values_of(m), (std::vector<double>{1, 0, 0, 0, 1, 0}));
    m.fill(2.5);
    EXPECT_DOUBLE_EQ(m.inq_sum(), 15.0);
    const double* array = m.data();
    m.resize(3, 1);                                // shrinking keeps the array and clears
    EXPECT_EQ(m.data(), array);
    EXPECT_EQ(values_of(m), std::vector<double>(3, 0.0));
    m(2, 0) = 7;
    m.shrink_to_fit();
    EXPECT_EQ(values_of(m), (std::vector<double>{0, 0, 7}));
    // Sixteen elements no longer fit the shrunken array. Growing clears as shrinking does: the 7
    // stored before does not survive, so callers must not use resize to extend a matrix and keep
    // its contents.
    m.resize(4, 4);
    EXPECT_EQ(values_of(m), std::vector<double>(16, 0.0));
    m.clear();
    // A zero dimension does not collapse the other one: the shape stays 0x5, not 0x0.
    m.resize(0, 5);
    expect_shape(m, 0, 5);

    // A quarter turn, applied as matrix times column: x = 0*2 - 1*3 = -3 and y = 1*2 + 0*3 = 2.
    // The transposed order would give (3, -2).
    const ZMatrix rotation = from_rows(2, 2, {0, -1, 1, 0});
    const ZDoublePoint p = rotation.transform_2d(ZDoublePoint(2, 3));
    EXPECT_EQ(p.x, -3.0);
    EXPECT_EQ(p.y, 2.0);
}

TEST(ZMatrix, RowAndColumnEditing)
{
    const double a = 1, b = 2, c = 3, d = 4, e = 5, f = 6, x = 7, y = 8;
    ZMatrix m = from_rows(2, 3, {a, b, c, d, e, f});
    // The arguments are the first index and a count, not a range of indices; the call with (0, 0)
    // further down, which removes nothing, tells the two apart.
    m.remove_columns(1, 1);
    expect_shape(m, 2, 2);
    EXPECT_EQ(values_of(m), (std::vector<double>{a, c, d, f}));
    m.insert_column(1, from_values({x, y}));
    EXPECT_EQ(values_of(m), (std::vector<double>{a, x, c, d, y, f}));

    m.insert_row(1, from_values({9, 9, 9}));
    EXPECT_EQ(values_of(m), (std::vector<double>{a, x, c, 9, 9, 9, d, y, f}));
    m.insert_row(3, from_values({0, 0, 1}));       // at the end
    EXPECT_EQ(values_of(m.inq_row(3)), (std::vector<double>{0, 0, 1}));
    // Removes the row of nines and the row d, y, f, leaving the first row and the one inserted at
    // the end.
    m.remove_rows(1, 2);
    EXPECT_EQ(values_of(m), (std::vector<double>{a, x, c, 0, 0, 1}));
    m.remove_rows(0, 0);
    expect_shape(m, 2, 3);
    // Removing the last column keeps the row count, so the result is 2x0.
    m.remove_columns(0, 3);
    expect_shape(m, 2, 0);

    ZMatrix g = from_rows(3, 2, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(values_of(g.inq_column(1)), (std::vector<double>{2, 4, 6}));
    // The three edits overlap, so their order matters. The column write makes the rows {-1, 2},
    // {-2, 4}, {-3, 6}; the row write replaces the last with {10, 11}; copy_row(0, 1) then copies
    // from row 0 over row 1.
    g.set_column(0, from_values({-1, -2, -3}));
    g.set_row(2, from_values({10, 11}));
    g.copy_row(0, 1);
    EXPECT_EQ(values_of(g), (std::vector<double>{-1, 2, -1, 2, 10, 11}));

    ZMatrix top = from_rows(1, 2, {1, 2});
    top.append_rows(from_rows(2, 2, {3, 4, 5, 6}));
    EXPECT_EQ(values_of(top), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    ZMatrix left = from_rows(2, 1, {1, 2});
    // Each row has to be widened in place within the row-by-row storage: 1 is followed by 3, 4 and
    // 2 by 5, 6.
    left.append_columns(from_rows(2, 2, {3, 4, 5, 6}));
    EXPECT_EQ(values_of(left), (std::vector<double>{1, 3, 4, 2, 5, 6}));
    // A 0x0 matrix takes its column count from what is appended. A matrix that already has columns
    // must match, as the next test shows with a 1x3 added to a 2x2.
    ZMatrix nothing;
    nothing.append_rows(from_rows(1, 3, {1, 2, 3}));
    expect_shape(nothing, 1, 3);

    ZMatrix big(3, 4);
    // Placed with its corner at row 1, column 2, the 2x2 block ends exactly at the last row and
    // column of the 3x4 matrix, the furthest position that still fits.
    big.set_block(from_rows(2, 2, {1, 2, 3, 4}), 1, 2);
    EXPECT_EQ(values_of(big), (std::vector<double>{0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 3, 4}));
    // The blocks need not be square. Rows add up to 1 + 2 + 1 = 4 and columns to 2 + 1 + 1 = 4,
    // and the corners fall at (0, 0), (1, 2) and (3, 3), each one past the block before it in both
    // directions.
    const ZMatrix blocks[] = {from_rows(1, 2, {1, 2}), from_rows(2, 1, {3, 4}), ZMatrix(1, ZMatrix::INIT_IDENTITY)};
    ZMatrix diagonal;
    diagonal.set_block_diagonal(blocks, 3);
    expect_shape(diagonal, 4, 4);
    EXPECT_EQ(values_of(diagonal), (std::vector<double>{1, 2, 0, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0, 1}));
}

// Shapes and indices that do not fit are reported and change nothing: no access outside
// either array.
TEST(ZMatrix, MismatchesAreReportedAndIgnored)
{
    // Has to exist before the first faulty call, since the count at the end expects exactly one
    // report from each of the 21 calls.
    ReportLog log;
    ZMatrix m = from_rows(2, 2, {1, 2, 3, 4});
    const std::vector<double> before = values_of(m);
    m.set_row(2, from_values({1, 1}));
    m.set_row(0, from_values({1}));
    m.set_column(-1, from_values({1, 1}));
    m.copy_row(0, 5);
    // With two rows, index 2 would still be accepted as an insertion at the end; 3 is the first
    // that is refused.
    m.insert_row(3, from_values({1, 1}));
    m.insert_column(0, from_values({1}));
    // The start row exists but 1 + 2 runs past the two rows. The request is refused as a whole,
    // not cut down to the one row that is there.
    m.remove_rows(1, 2);
    m.remove_columns(-1, 1);
    m.set_block(ZMatrix(2, 2), 1, 0);
    m.append_rows(ZMatrix(1, 3));
    m.append_columns(ZMatrix(3, 1));
    m += ZMatrix(2, 3);
    m.multiply_elements(ZMatrix(1, 1));
    // A product assigned in place leaves m as it was, while the products below that return a new
    // matrix or vector signal the mismatch with an empty result.
    m *= ZMatrix(3, 3);
    EXPECT_EQ(values_of(m), before);
    expect_shape(m, 2, 2);
    EXPECT_EQ(m.inq_row(-1).count, 0);
    EXPECT_EQ(m.inq_column(2).count, 0);
    expect_shape(m * ZMatrix(3, 1), 0, 0);
    // Multiplying by a transpose on the right needs equal column counts (2 against 3 here); on the
    // left it needs equal row counts (2 against 3 in the next call).
    expect_shape(m.right_multiply_transposed(ZMatrix(2, 3)), 0, 0);
    expect_shape(m.left_multiply_transposed(ZMatrix(3, 2)), 0, 0);
    EXPECT_EQ(m.multiply(ZVector(3)).count, 0);
    EXPECT_EQ(m.multiply_parallel(ZVector(1)).count, 0);
    EXPECT_EQ(log.reports.size(), 21u);
    for (const auto& report : log.reports)
        EXPECT_EQ(report.file, "ZMatrix");
}

TEST(ZMatrix, ElementWiseArithmetic)
{
    const ZMatrix a = from_rows(2, 2, {1, 2, 3, 4});
    // Powers of two only change the exponent, so multiplying by b and dividing by it again
    // restores a exactly, and the comparisons need no tolerance.
    const ZMatrix b = from_rows(2, 2, {2, 4, 8, 16});
    EXPECT_EQ(values_of(a + b), (std::vector<double>{3, 6, 11, 20}));
    EXPECT_EQ(values_of(b - a), (std::vector<double>{1, 2, 5, 12}));
    EXPECT_EQ(values_of(-a), (std::vector<double>{-1, -2, -3, -4}));
    EXPECT_EQ(values_of(a * 2.0), values_of(2.0 * a));
    EXPECT_EQ(values_of(a * 0.5), (std::vector<double>{0.5, 1, 1.5, 2}));
    ZMatrix c = a;
    c.multiply_elements(b);
    EXPECT_EQ(values_of(c), (std::vector<double>{2, 8, 24, 64}));
    c.divide_elements(b);
    EXPECT_EQ(values_of(c), values_of(a));
    c -= a;
    EXPECT_EQ(values_of(c), std::vector<double>(4, 0.0));
    EXPECT_EQ(values_of(a.inq_transpose()), (std::vector<double>{1, 3, 2, 4}));
    ZMatrix wide = from_rows(2, 3, {1, 2, 3, 4, 5, 6});
    wide.transpose();
    expect_shape(wide, 3, 2);
    EXPECT_EQ(values_of(wide), (std::vector<double>{1, 4, 2, 5, 3, 6}));
}

// The serial path (32 rows, or 2 columns) and the parallel tiled path (33 rows and more)
// sum every element in the same order as the plain triple loop, so both equal it bit for
// bit; Eigen agrees to rounding. The shapes cross the tile and register-block edges.
TEST(ZMatrix, ProductsAgreeWithTripleLoopAndEigen)
{
    std::mt19937 generator(11);
    const struct
    {
        // The left factor is rows x depth and the right one depth x width. 32 and 33 rows lie on
        // either side of the serial limit, 40 rows with 2 columns still go serially, and a zero
        // depth or row count covers empty products.
        int rows, depth, width;
    } shapes[] = {{32, 3, 5}, {33, 3, 5}, {40, 2, 7}, {1, 1, 1}, {5, 0, 4}, {0, 4, 3}, {70, 131, 259},
                  {37, 300, 6}, {129, 7, 1}, {6, 513, 9}};
    for (const auto& s : shapes) {
        const ZMatrix a = random_matrix(s.rows, s.depth, generator);
        const ZMatrix b = random_matrix(s.depth, s.width, generator);
        const ZMatrix c = a * b;
        expect_shape(c, s.rows, s.width);
        EXPECT_EQ(values_of(c), values_of(naive_product(a, b))) << s.rows << "x" << s.depth << "x" << s.width;
        EXPECT_LT(relative_difference(c, to_eigen(a) * to_eigen(b)), 1e-14);
        // The in-place form may change the shape, for example from 32x3 to 32x5, so the result
        // cannot simply overwrite the elements still being read.
        ZMatrix in_place = a;
        in_place *= b;
        EXPECT_EQ(values_of(in_place), values_of(c));
    }
}

// Single precision only when columns + 8 rows exceeds 300; the float path equals a float
// triple loop exactly and the double product to float accuracy.
TEST(ZMatrix, FloatProduct)
{
    std::mt19937 generator(12);
    const ZMatrix small_a = random_matrix(30, 60, generator);  // 60 + 240 = 300: double
    const ZMatrix small_b = random_matrix(60, 4, generator);
    EXPECT_EQ(values_of(small_a.multiply_float(small_b)), values_of(small_a * small_b));

    const ZMatrix a = random_matrix(38, 77, generator);        // 77 + 304 > 300: float
    const ZMatrix b = random_matrix(77, 45, generator);
    const ZMatrix c = a.multiply_float(b);
    EXPECT_EQ(values_of(c), values_of(naive_float_product(a, b)));
    // Proves that the float path was really taken: a double product would also pass the 1e-5 check
    // below.
    EXPECT_NE(values_of(c), values_of(a * b));
    EXPECT_LT(relative_difference(c, to_eigen(a) * to_eigen(b)), 1e-5);
}

TEST(ZMatrix, VectorProducts)
{
    std::mt19937 generator(13);
    const ZMatrix a = random_matrix(45, 9, generator);
    ZVector v = random_vector(9, generator);
    const Eigen::VectorXd expected = to_eigen(a) * to_eigen(v);
    const ZVector p = a.multiply(v);
    ASSERT_EQ(p.count, 45);
    for (int i = 0; i < 45; ++i)
        EXPECT_NEAR(p[i], expected(i), 1e-14);
    // Longer than the result on purpose: the call must cut it to 45 elements, or the comparison of
    // the whole vectors fails.
    ZVector into(100);
    a.multiply_into(v, into);
    EXPECT_EQ(values_of(into), values_of(p));
    const ZVector weighted = a.multiply_parallel(v);
    for (int i = 0; i < 45; ++i)
        EXPECT_NEAR(weighted[i], expected(i), 1e-14);

    // The parallel form skips columns whose entry is 0 or NaN; the plain form does not.
    v[3] = std::numeric_limits<double>::quiet_NaN();
    v[5] = 0.0;
    const ZVector skipping = a.multiply_parallel(v);
    for (int i = 0; i < 45; ++i) {
        double s = 0.0;
        for (int j = 0; j < 9; ++j)
            if (j != 3 && j != 5)
                s += v[j] * a(i, j);
        // Exact equality is possible because the loop above adds the remaining columns in
        // increasing order, as the parallel form is expected to.
        EXPECT_EQ(skipping[i], s);
        EXPECT_TRUE(std::isnan(a.multiply(v)[i]));
    }

    // A vector multiplied into itself.
    ZMatrix square = from_rows(2, 2, {0, 1, 1, 0});
    ZVector w = from_values({3, 4});
    // The result must not be stored while w is still being read. Writing the first element, 4,
    // straight into w would make the second 1*4 + 0*4 = 4 instead of 3.
    square.multiply_into(w, w);
    EXPECT_EQ(values_of(w), (std::vector<double>{4, 3}));
}

TEST(ZMatrix, TransposedProductsAgreeWithEigen)
{
    std::mt19937 generator(14);
    const struct
    {
        // The third number is the free dimension: the right-hand product comes out as rows x other
        // and the left-hand one as other x columns.
        int rows, columns, other;
    } shapes[] = {{3, 4, 2}, {20, 5, 30}, {6, 1, 1}, {1, 7, 3}};
    for (const auto& s : shapes) {
        const ZMatrix a = random_matrix(s.rows, s.columns, generator);
        const Eigen::MatrixXd ea = to_eigen(a);
        const ZMatrix right = random_matrix(s.other, s.columns, generator);
        EXPECT_LT(relative_difference(a.right_multiply_transposed(right), ea * to_eigen(right).transpose()), 1e-14);
        const ZMatrix left = random_matrix(s.rows, s.other, generator);
        EXPECT_LT(relative_difference(a.left_multiply_transposed(left), to_eigen(left).transpose() * ea), 1e-14);

        const ZMatrix outer = a.times_own_transpose();
        const ZMatrix inner = a.own_transpose_times();
        EXPECT_LT(relative_difference(outer, ea * ea.transpose()), 1e-14);
        EXPECT_LT(relative_difference(inner, ea.transpose() * ea), 1e-14);
        // The mirrored elements must be equal bit for bit, which is stricter than the rounding
        // tolerance against Eigen.
        EXPECT_EQ(values_of(outer), values_of(outer.inq_transpose()));
        EXPECT_EQ(values_of(inner), values_of(inner.inq_transpose()));
    }
}

TEST(ZMatrix, KeyValueRoundTripThroughRegistry)
{
    const ZMatrix m = from_rows(2, 3, {1.5, -2, 3e-7, 4, 5, 6});
    ZObjectWriter writer;
    const std::unique_ptr<ZKVD> dictionary = m.to_kvd(writer);
    EXPECT_EQ(dictionary->get_int("nr"), 2);
    EXPECT_EQ(dictionary->get_int("nc"), 3);
    // The cast relies on find_checked, which is given the type and the number of elements to
    // insist on.
    const auto& data = static_cast<const ZKVFloat&>(dictionary->find_checked("data", ZKV::TYPE_FLOAT, 6));
    EXPECT_EQ(data.inq_mode(), ZKVFloat::MODE_AUTOMATIC);
    EXPECT_EQ(data.inq_precision(), 6);
    EXPECT_STREQ(m.class_name(), "ZMatrix");

    // Registered by the library's start-up call, not by static initialisation.
    register_utility_classes();
    register_utility_classes();  // a second call changes nothing
    const ZObjectClassInfo* info = ZObjectClassInfo::find_class("ZMatrix");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(info->inq_parent_name().inq_text()), "ZObject");
    // An empty dictionary is enough here, because a matrix refers to no other objects.
    ZObjectReader reader(std::make_unique<ZKVD>());
    const std::unique_ptr<ZObject> object = info->create(*dictionary, reader, 0);
    const auto* back = dynamic_cast<const ZMatrix*>(object.get());
    ASSERT_NE(back, nullptr);
    expect_shape(*back, 2, 3);
    EXPECT_EQ(values_of(*back), values_of(m));

    // With no elements to count, the shape can come back only from the stored nr and nc.
    const ZMatrix empty(*ZMatrix(0, 4).to_kvd(writer));
    expect_shape(empty, 0, 4);
}

TEST(ZMatrix, MalformedDictionariesThrow)
{
    const auto dictionary = [](int nr, int nc, int n) {
        ZKVD d;
        d.add_int("nr", nr);
        d.add_int("nc", nc);
        d.add(std::make_unique<ZKVFloat>("data", std::vector<double>(size_t(n), 1.0)));
        return d;
    };
    EXPECT_NO_THROW(ZMatrix(dictionary(2, 2, 4)));
    const struct
    {
        // The pair -1, -1 has the product 1, which matches one element, so the signs must be
        // checked on their own. 65536 x 65536 is 2^32, which wraps to 0 in 32 bits and would match
        // the empty data.
        int nr, nc, n;
        const char* key;
    } cases[] = {{2, 2, 3, "data"}, {2, 2, 5, "data"}, {-1, -1, 1, "nr"}, {1, -2, 0, "nc"}, {65536, 65536, 0, "nc"}};
    for (const auto& c : cases) {
        try {
            ZMatrix m(dictionary(c.nr, c.nc, c.n));
            ADD_FAILURE() << "no exception for " << c.nr << " x " << c.nc << " with " << c.n;
        } catch (const ZKVDException& e) {
            EXPECT_EQ(std::string(e.key.inq_text()), c.key);
        }
    }
    ZKVD integer_data;
    integer_data.add_int("nr", 1);
    integer_data.add_int("nc", 1);
    integer_data.add_int("data", 1);
    // Braces matter: with parentheses the statement would declare a variable named integer_data
    // instead of constructing a matrix from it.
    EXPECT_THROW(ZMatrix{integer_data}, ZKVDException);
    ZKVD missing;
    missing.add_int("nr", 1);
    EXPECT_THROW(ZMatrix{missing}, ZKVDException);
}
