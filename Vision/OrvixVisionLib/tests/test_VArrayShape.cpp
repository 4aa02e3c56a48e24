/*
 * Checks how the array classes describe their shape: dims, counts, vector and size queries, buffer
 * reuse, inside tests and sort order. Shapes are mostly compared through a helper that lists the
 * dims with columns first, although constructors and resizes take rows first. Arrays with a real
 * fourth or fifth dim come from a second helper that writes a temporary file and loads it. The
 * tests share no state and can run in any order.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// Taking the base class lets one helper serve every array class. The list is as long as the
// class's maximum number of dims, 5 for VArray and 3 for VImage, so expected lists must have the
// matching length.
std::vector<int> dims_of(const VArrayBase& a)
{
    std::vector<int> d;
    for (int i = 0; i < a.inq_max_no_dims(); ++i)
        d.push_back(a.inq_dim(i));
    return d;
}

// An array of the five dims (cols first), element i holding i, made the one
// way the fourth and fifth dims are reached: by reading the binary form.
VArray five_dim_array(const std::vector<int>& dims)
{
    // The bytes are a 32-bit count of dims, the dims themselves as 32-bit integers, then the
    // elements as doubles, all in the machine's byte order. Dims {4, 3, 1, 1, 2} give 24 elements,
    // so 4 + 20 + 192 = 216 bytes.
    QByteArray bytes;
    const auto put = [&bytes](const void* p, int n) { bytes.append(static_cast<const char*>(p), n); };
    const std::int32_t m = 5;
    put(&m, 4);
    int count = 1;
    for (int d : dims) {
        const std::int32_t v = d;
        put(&v, 4);
        count *= d;
    }
    for (int i = 0; i < count; ++i) {
        const double v = i;
        put(&v, 8);
    }
    // The directory and its file are removed when this object goes out of scope, so the array has
    // to be loaded before the function returns.
    QTemporaryDir dir;
    const QString name = dir.filePath("five.bin");
    QFile file(name);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    // Closing flushes the bytes to disk; without it the load could find a short file.
    file.close();
    VArray a;
    // ASSERT cannot be used in a function that returns a value, so a failed load is recorded and
    // the test goes on.
    EXPECT_TRUE(a.load_binary(VString(name)));
    return a;
}

} // namespace

TEST(VArrayShape, EmptyStatesAndMaximumDims)
{
    VArray fresh;
    // A new array and a cleared one are both empty but differ in their dims: 0, 1, 1, 1, 1 here
    // against all zeros after clear(). Code that looks for an empty array should ask is_empty()
    // and not compare dims.
    EXPECT_EQ(dims_of(fresh), (std::vector<int> {0, 1, 1, 1, 1}));
    EXPECT_EQ(fresh.inq_no_dims(), 0);
    EXPECT_TRUE(fresh.is_empty());
    EXPECT_EQ(fresh.inq_data(), nullptr);
    EXPECT_EQ(fresh.inq_max_no_dims(), 5);

    VArray cleared(2, 3);
    cleared.clear();
    EXPECT_EQ(dims_of(cleared), (std::vector<int> {0, 0, 0, 0, 0}));
    EXPECT_TRUE(cleared.is_empty());
    EXPECT_EQ(cleared.inq_data(), nullptr);

    VArray moved_from(2, 2);
    VArray moved(std::move(moved_from));
    // Moving leaves the source in the same all-zero state as clear().
    EXPECT_EQ(dims_of(moved_from), (std::vector<int> {0, 0, 0, 0, 0}));
    EXPECT_EQ(dims_of(moved), (std::vector<int> {2, 2, 1, 1, 1}));

    EXPECT_EQ(VImage().inq_max_no_dims(), 3);
    EXPECT_EQ(VArrayInt().inq_max_no_dims(), 3);
    EXPECT_EQ(VArrayF().inq_max_no_dims(), 5);
    EXPECT_EQ(dims_of(VArrayF()), (std::vector<int> {0, 1, 1, 1, 1}));
    EXPECT_EQ(VImage().inq_element_size(), 1);
    EXPECT_EQ(VArrayInt().inq_element_size(), 4);
    EXPECT_EQ(VArrayF().inq_element_size(), 4);
    EXPECT_EQ(VArray().inq_element_size(), 8);
}

TEST(VArrayShape, QueriesOfAFourByThreeMatrix)
{
    VArray a;
    EXPECT_TRUE(a.resize(4, 3, 1));
    EXPECT_EQ(dims_of(a), (std::vector<int> {3, 4, 1, 1, 1}));
    EXPECT_EQ(a.inq_no_elements(), 12);
    // Dims of 1 at the end are not counted, so 4 x 3 x 1 has two.
    EXPECT_EQ(a.inq_no_dims(), 2);
    EXPECT_TRUE(a.is_tall());
    EXPECT_FALSE(a.is_wide());
    EXPECT_FALSE(a.is_square());
    // Two numberings are in use: extent 0 is the row count 4, while dim 0 is the column count 3.
    // An index past the last dim gives 1 in both.
    EXPECT_EQ(a.inq_extent(0), 4);
    EXPECT_EQ(a.inq_size_of_dim(1), 3);
    EXPECT_EQ(a.inq_dim(0), 3);
    EXPECT_EQ(a.inq_dim(7), 1);
    EXPECT_EQ(a.inq_extent(9), 1);
    EXPECT_EQ(a.inq_no_pixels(), 12);
    EXPECT_EQ(a.inq_layer_size(), 12);
    EXPECT_EQ(a.inq_width(), 3);
    EXPECT_EQ(a.inq_largest_extent(), 4);
    // The single layer counts as an extent, so the smallest is 1 and not 3.
    EXPECT_EQ(a.inq_smallest_extent(), 1);
    // Elements run row by row: row 2, column 1 of 3 columns is 2 * 3 + 1 = 7.
    EXPECT_EQ(a.inq_index(2, 1), 7);

    struct Case {
        int rows, cols, layers;
        int no_dims;
        bool row_vector, col_vector, three_layer;
    };
    // The number of dims is the position of the last one above 1, with columns first. A 1 x 5 row
    // therefore has one dim and a 5 x 1 column two. A 1 x 1 array counts as both a row and a
    // column vector.
    const Case cases[] = {
        {1, 1, 1, 1, true, true, false},  {1, 5, 1, 1, true, false, false}, {5, 1, 1, 2, false, true, false},
        {4, 3, 1, 2, false, false, false}, {6, 8, 3, 3, false, false, true}, {6, 8, 2, 3, false, false, false},
    };
    for (const Case& c : cases) {
        VArray v(c.rows, c.cols, c.layers);
        EXPECT_EQ(v.inq_no_dims(), c.no_dims) << c.rows << "x" << c.cols << "x" << c.layers;
        EXPECT_EQ(v.is_row_vector(), c.row_vector) << c.rows << "x" << c.cols;
        EXPECT_EQ(v.is_col_vector(), c.col_vector) << c.rows << "x" << c.cols;
        EXPECT_EQ(v.is_vector(), c.row_vector || c.col_vector);
        EXPECT_EQ(v.is_three_layer(), c.three_layer);
        EXPECT_EQ(v.is_2d(), c.no_dims < 3);
    }
    VImage colour(480, 640, 3);
    EXPECT_TRUE(colour.is_three_layer());
    VImage grey(480, 640, 1);
    EXPECT_TRUE(grey.is_2d());
    EXPECT_FALSE(grey.is_three_layer());
}

TEST(VArrayShape, ResizeKeepsTheBufferOnlyWhenTheCountStays)
{
    VArray a(3, 4);
    a(5) = 7.5;
    const double* before = a.inq_data_ptr();
    // 3 x 4 and 2 x 6 both hold 12 elements, so pointer and contents stay; only the meaning of an
    // index changes, with element 5 moving from (1, 1) to (0, 5). Going to 15 elements below
    // carries no such promise.
    ASSERT_TRUE(a.resize(2, 6, 1));
    EXPECT_EQ(a.inq_data_ptr(), before);
    EXPECT_EQ(a(5), 7.5);
    ASSERT_TRUE(a.resize(3, 5, 1));
    EXPECT_EQ(a.inq_no_elements(), 15);
    EXPECT_EQ(dims_of(a), (std::vector<int> {5, 3, 1, 1, 1}));
    // One integer argument makes a square array, whereas a double such as resize(1.5) scales the
    // picture.
    ASSERT_TRUE(a.resize(4));
    EXPECT_EQ(a.inq_no_rows(), 4);
    EXPECT_EQ(a.inq_no_cols(), 4);
    EXPECT_EQ(a.inq_no_layers(), 1);
    // A count of 0 keeps the requested dims but no buffer.
    a.zeros(2, 0, 1);
    EXPECT_EQ(dims_of(a), (std::vector<int> {0, 2, 1, 1, 1}));
    EXPECT_EQ(a.inq_data(), nullptr);
    EXPECT_FALSE(a.allocate(0));
    EXPECT_TRUE(a.allocate(3));
}

TEST(VArrayShape, SizesAcrossClassesOfDifferentMaximumDims)
{
    VArray five;
    ASSERT_TRUE(five.resize(3, 4, 2));
    VImage three(3, 4, 2);
    // The comparison has to hold in both directions, because each side has a different maximum
    // number of dims.
    EXPECT_TRUE(five.is_same_size(three));
    EXPECT_TRUE(three.is_same_size(five));
    EXPECT_FALSE(VArray(3, 4).is_same_size(three));

    // A fifth dim above 1 cannot be matched by a three-dim array.
    const VArray with_fifth = five_dim_array({4, 3, 1, 1, 2});
    // The fifth dim is 2, so five dims are counted although the third and fourth are 1.
    EXPECT_EQ(with_fifth.inq_no_dims(), 5);
    EXPECT_FALSE(with_fifth.is_same_size(VImage(3, 4, 1)));
    EXPECT_TRUE(five_dim_array({4, 3, 2, 1, 1}).is_same_size(three));

    // A copy into fewer dims keeps the dims that fit and the element count.
    VArrayInt ints(five_dim_array({2, 2, 1, 1, 2}));
    // The dims that are kept multiply to only 4 while 8 elements remain, so the element count must
    // not be worked out from the dims here.
    EXPECT_EQ(dims_of(ints), (std::vector<int> {2, 2, 1}));
    EXPECT_EQ(ints.inq_no_elements(), 8);
    EXPECT_EQ(ints.inq(7), 7);

    VArray matched;
    EXPECT_TRUE(matched.resize_to_match(VImage(6, 8, 3)));
    EXPECT_EQ(dims_of(matched), (std::vector<int> {8, 6, 3, 1, 1}));
    EXPECT_EQ(matched.inq_no_elements(), 144);
    VImage narrowed;
    ASSERT_TRUE(narrowed.resize_to_match(matched));
    EXPECT_EQ(dims_of(narrowed), (std::vector<int> {8, 6, 3}));
}

TEST(VArrayShape, RectanglesCentreAndInsideTests)
{
    const VArray a(7, 5); // 5 columns, 7 rows
    // The centre is in pixel indices, (5 - 1) / 2 = 2 and (7 - 1) / 2 = 3. The rectangle below
    // runs along the outer edges from 0 to 5 and 0 to 7, so its centre is half a pixel further on;
    // the bounding rectangle joins the first and last indices and is one smaller each way.
    const VPoint2D centre = a.inq_centre();
    EXPECT_EQ(centre.x, 2);
    EXPECT_EQ(centre.y, 3);
    EXPECT_TRUE(centre.valid);

    const VRect rect = a.inq_rect();
    EXPECT_EQ(rect.width, 5);
    EXPECT_EQ(rect.height, 7);
    EXPECT_EQ(rect.centre.x, 2.5);
    EXPECT_EQ(rect.centre.y, 3.5);
    const VRect box = a.inq_bounding_rect();
    EXPECT_EQ(box.width, 4);
    EXPECT_EQ(box.height, 6);
    EXPECT_EQ(box.centre.x, 2);

    // The far corner counts as inside, although row 7 and column 5 are not valid indices.
    EXPECT_TRUE(a.is_inside(VPoint2D(5, 7)));
    EXPECT_TRUE(a.is_inside(VPoint2D(0, 0)));
    EXPECT_FALSE(a.is_inside(VPoint2D(-0.5, 0)));
    EXPECT_FALSE(a.is_inside(VPoint2D(std::nan(""), 1)));
    EXPECT_TRUE(a.is_inside(rect));
    // Turned by a quarter, the 5 x 7 rectangle no longer fits 5 wide.
    EXPECT_FALSE(a.is_inside(VRect(rect.centre, 5, 7, M_PI / 2)));
    // The corners of the turned 3 x 3 square lie 2.12 from its centre, less than the 2.5 available
    // sideways.
    EXPECT_TRUE(a.is_inside(VRect(rect.centre, 3, 3, M_PI / 4)));

    EXPECT_TRUE(a.is_valid_index(6, 4, 0));
    EXPECT_FALSE(a.is_valid_index(7, 0));
    EXPECT_FALSE(a.is_valid_index(0, -1));
    EXPECT_FALSE(a.is_valid_index(0, 0, 1));
}

TEST(VArrayShape, SortIndexIsAColumnWithNaNsLast)
{
    const double nan = std::nan("");
    const double row_values[3] = {3, 1, 2};
    const VArray row(1, 3, row_values);
    const VArray index_array = row.inq_sort_index();
    const double* index = index_array.inq_data_ptr();
    ASSERT_EQ(index_array.inq_no_rows(), 3);
    ASSERT_EQ(index_array.inq_no_cols(), 1);
    // The result lists positions in ascending order of value: 1 is at position 1, 2 at position 2
    // and 3 at position 0.
    EXPECT_EQ(index[0], 1);
    EXPECT_EQ(index[1], 2);
    EXPECT_EQ(index[2], 0);

    // NaNs can't be ordered: they come last, in their own order.
    std::vector<double> values(200);
    // Every third value from 0 to 198 is a NaN, 67 in all, leaving 133 numbers. Some numbers
    // repeat, such as 74 at positions 2 and 103, which is why the order check below allows equal
    // neighbours.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = i % 3 == 0 ? nan : static_cast<double>((i * 37) % 101);
    const VArray mixed(static_cast<int>(values.size()), 1, values.data());
    const VArray order_array = mixed.inq_sort_index();
    const double* order = order_array.inq_data_ptr();
    const int numbers = static_cast<int>(values.size()) - 67;
    for (int k = 1; k < numbers; ++k)
        EXPECT_LE(values[static_cast<std::size_t>(order[k - 1])], values[static_cast<std::size_t>(order[k])]);
    for (int k = numbers; k < static_cast<int>(values.size()); ++k)
        EXPECT_TRUE(std::isnan(values[static_cast<std::size_t>(order[k])]));
}
