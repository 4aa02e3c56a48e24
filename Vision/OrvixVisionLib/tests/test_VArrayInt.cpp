// The integer array: checked access, index conversions, queries,
// arithmetic and masks, shape operations and connected components.

#include "ReportCapture.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include "Utility/Maths/ZShortVector.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// Copies the elements in storage order, row after row and layer after layer. The shape is lost, so
// tests that care about it query the dims separately.
std::vector<int> values_of(const VArrayInt& a)
{
    std::vector<int> v;
    for (int i = 0; i < a.inq_no_elements(); ++i)
        v.push_back(*a.inq_ptr(i));
    return v;
}

// Reads rows * cols ints from the vector, row after row. Only the pointer is passed on, so the
// vector must hold at least that many.
VArrayInt from(const std::vector<int>& values, int rows, int cols)
{
    return VArrayInt(values.data(), rows, cols);
}

} // namespace

TEST(VArrayInt, ConstructionAndEmptyStates)
{
    const VArrayInt fresh;
    EXPECT_EQ(fresh.inq_no_cols(), 0);
    // An array that never had data has no columns but still one row and one layer. Emptiness
    // therefore cannot be judged by the number of rows.
    EXPECT_EQ(fresh.inq_no_rows(), 1);
    EXPECT_EQ(fresh.inq_no_layers(), 1);

    const VArrayInt zeros(2, 3, 2);
    EXPECT_EQ(zeros.inq_no_elements(), 12);
    EXPECT_EQ(zeros.inq_sum(), 0);
    EXPECT_EQ(VArrayInt::ones_array(zeros).inq_sum(), 12);

    const double values[] = {2.5, -2.5, 0.49, -7.6};
    // Conversion from doubles rounds to the nearest int with halves away from zero: 2.5 gives 3
    // and -2.5 gives -3. Arithmetic with a double array truncates instead.
    EXPECT_EQ(values_of(VArrayInt(VArray(values, 4))), (std::vector<int> {3, -3, 0, -8}));

    EXPECT_EQ(values_of(VArrayInt(std::vector<int> {4, -1})), (std::vector<int> {4, -1}));
    // A set is walked in ascending order and becomes a column, whereas the ZShortVector below
    // becomes a row.
    const VArrayInt sorted(std::set<int> {5, -2, 3});
    EXPECT_EQ(sorted.inq_no_rows(), 3);
    EXPECT_EQ(values_of(sorted), (std::vector<int> {-2, 3, 5}));

    ZShortVector shorts;
    shorts.resize(2);
    shorts[0] = -1;
    shorts[1] = 2;
    const VArrayInt row(shorts);
    EXPECT_EQ(row.inq_no_rows(), 1);
    EXPECT_EQ(values_of(row), (std::vector<int> {-1, 2}));

    // x sets the columns and y the rows, both cut to whole numbers.
    const VArrayInt sized(VPoint2D(4.9, 2.2));
    EXPECT_EQ(sized.inq_no_rows(), 2);
    EXPECT_EQ(sized.inq_no_cols(), 4);

    VArrayInt source(2, 2);
    VArrayInt target(std::move(source));
    // Reading the source after the move is intended: it is left with no elements and zero rows,
    // unlike a default array, which reports one row.
    EXPECT_EQ(source.inq_no_elements(), 0);
    EXPECT_EQ(source.inq_no_rows(), 0);
}

TEST(VArrayInt, CheckedAccessReportsAndChangesNothing)
{
    VArrayInt a(2, 3, 2);
    struct Case {
        std::function<bool()> op;
        const char* message;
    };
    // The array has 2 * 3 * 2 = 12 elements, so 11 is the last valid index. Each function returns
    // true when the access is refused: inq then gives 0, while set and add give false.
    const std::vector<Case> cases = {
        {[&] { return a.inq(12) == 0; }, "VArrayInt::inq(n) - out of bounds\n"},
        {[&] { return a.inq(-1) == 0; }, "VArrayInt::inq(n) - out of bounds\n"},
        {[&] { return a.inq(0, 0, 2) == 0; }, "VArrayInt::inq(r,c,l) - out of bounds\n"},
        {[&] { return !a.set(12, 1); }, "VArrayInt::set -- element exceeds size of array\n"},
        {[&] { return !a.set(2, 0, 1); }, "VArrayInt::set(r,c) - element exceeds size of array\n"},
        {[&] { return !a.set(0, -1, 0, 1); }, "VArrayInt::set(r,c,l) - element exceeds size of array\n"},
        {[&] { return !a.add(12, 1); }, "VArrayInt::add -- element exceeds size of array\n"},
        {[&] { return !a.add(0, 3, 1); }, "VArrayInt::add(r,c) - element exceeds size of array\n"},
        {[&] { return !a.add(0, 0, 2, 1); }, "VArrayInt::add(r,c,l) - element exceeds size of array\n"},
    };
    for (const Case& c : cases) {
        // A new capture for every case keeps a message from an earlier one from satisfying the
        // check.
        ReportCapture capture;
        EXPECT_TRUE(c.op()) << c.message;
        EXPECT_EQ(capture.last(), c.message);
    }
    EXPECT_EQ(a.inq_sum(), 0);

    EXPECT_TRUE(a.set(1, 2, 1, 7));
    // Row 1, column 2, layer 1 is stored at 1 * 6 + 1 * 3 + 2 = 11.
    EXPECT_EQ(a.inq(11), 7);
    EXPECT_TRUE(a.add(1, 2, 1, 3));
    EXPECT_EQ(a.inq(1, 2, 1), 10);
    EXPECT_TRUE(a.add(11, std::numeric_limits<int>::max()));
    // 10 + 2147483647 is 2^31 + 9, which wraps to the lowest int plus 9.
    EXPECT_EQ(a.inq(11), std::numeric_limits<int>::min() + 9) << "wraps at 32 bits";
}

TEST(VArrayInt, BulkCopies)
{
    VArrayInt a(2, 2);
    const int source[5] = {1, 2, 3, 4, 5};
    ReportCapture capture;
    // An explicit count larger than the array is refused as a whole; the leading elements are not
    // copied either way as a partial success.
    EXPECT_FALSE(a.set_data(source, 5));
    EXPECT_EQ(capture.last(), "VArrayInt::set_data -- too much data to fit in array\n");
    EXPECT_FALSE(a.set_data(nullptr));
    EXPECT_EQ(capture.last(), "VArrayInt::set_data -- pointer is null\n");
    // Without a count exactly as many elements as the array holds are read, here four of the five.
    // The caller has to provide at least that many, and copy_data likewise needs room for all of
    // them.
    EXPECT_TRUE(a.set_data(source));
    int out[4] = {};
    EXPECT_TRUE(a.copy_data(out));
    EXPECT_EQ(out[3], 4);
    EXPECT_FALSE(VArrayInt().copy_data(out));
    EXPECT_EQ(capture.last(), "VArrayInt::copy_data -- this array is empty\n");
    EXPECT_FALSE(a.copy_data(nullptr));
    EXPECT_EQ(capture.last(), "VArrayInt::copy_data -- array to copy to is NULL\n");
}

TEST(VArrayInt, IndexConversions)
{
    const VArrayInt a(3, 4);
    // Subscripts are given column first: {2, 1} is column 2 of row 1, hence 1 * 4 + 2 = 6.
    EXPECT_EQ(a.inq_sub_to_ind({2, 1}), 6);
    EXPECT_EQ(a.inq_ind_to_sub(6), (std::vector<int> {2, 1}));
    const VArrayInt cube(3, 4, 2);
    for (int i = 0; i < cube.inq_no_elements(); ++i)
        EXPECT_EQ(cube.inq_sub_to_ind(cube.inq_ind_to_sub(i)), i);
    ReportCapture capture;
    // The 0 returned on refusal is also the index of the first element, so only the report tells
    // the two apart.
    EXPECT_EQ(a.inq_sub_to_ind({1, 1, 1, 1}), 0);
    EXPECT_EQ(capture.last(), "VArrayInt::inq_sub_to_ind -- images cannot be more than three dimensions\n");
    const VPoint2D p = a.inq_ind_to_point(7);
    EXPECT_EQ(p.x, 3.0);
    EXPECT_EQ(p.y, 1.0);
    EXPECT_TRUE(VArrayInt().inq_ind_to_sub(0).empty());
}

TEST(VArrayInt, QueriesAndHistograms)
{
    // The 9 occurs at columns 1 and 2 of row 0, and the position returned is that of the first.
    // Positions are points, with the column as x and the row as y.
    const VArrayInt a = from({5, 9, 9, 1, 0, 2}, 2, 3);
    const VPoint2D max = a.inq_max_position();
    EXPECT_EQ(max.x, 1.0);
    EXPECT_EQ(max.y, 0.0);
    EXPECT_EQ(a.inq_min_position().x, 1.0);
    EXPECT_EQ(a.inq_min_position().y, 1.0);
    EXPECT_EQ(a.inq_max(), 9);
    EXPECT_EQ(a.inq_min(), 0);
    EXPECT_EQ(a.inq_sum(), 26);
    EXPECT_FALSE(a.inq_is_binary());
    EXPECT_TRUE(from({0, 1, 1}, 1, 3).inq_is_binary());
    // Both limits belong to the range, so the extremes 0 and 9 pass.
    EXPECT_TRUE(a.is_in_range(0, 9));
    EXPECT_FALSE(a.is_in_range(1, 9));

    ReportCapture capture;
    EXPECT_FALSE(VArrayInt().inq_max_position().valid);
    EXPECT_EQ(capture.last(), "VArrayInt::inq_max_position -- no data to take max of\n");

    const VArrayInt values = from({1, 2, 3, 4, 7}, 1, 5);
    // The arguments are the upper and the lower limit, giving one bin each for 2, 3, 4 and 5.
    // Values outside go into the end bins: 1 is counted with 2, and 7 in the bin of 5.
    EXPECT_EQ(values_of(values.inq_integer_histogram(5, 2)), (std::vector<int> {2, 1, 1, 1}));
    const VArrayInt full = values.inq_integer_histogram();
    // Without limits the seven bins cover 1 to 7, including the empty ones for 5 and 6. An empty
    // array still gives one bin, holding 0.
    EXPECT_EQ(full.inq_no_rows(), 7);
    EXPECT_EQ(full.inq_sum(), 5);
    EXPECT_EQ(values_of(VArrayInt().inq_integer_histogram()), (std::vector<int> {0}));

    EXPECT_TRUE(a == VArrayInt(a));
    // Equal elements are not enough for equality; the shapes must match too.
    EXPECT_FALSE(a == from({5, 9, 9, 1, 0, 2}, 3, 2));
}

TEST(VArrayInt, ArithmeticAndMasks)
{
    const VArrayInt a = from({1, 2, 3}, 1, 3);
    EXPECT_EQ(values_of(a < 2), (std::vector<int> {1, 0, 0}));
    // The scalar is compared as a double. Cut to 2 first, it would let the element 2 through as
    // well.
    EXPECT_EQ(values_of(a >= 2.5), (std::vector<int> {0, 0, 1}));
    EXPECT_EQ(values_of(a == 2), (std::vector<int> {0, 1, 0}));
    EXPECT_EQ(values_of(a != 2.0), (std::vector<int> {1, 0, 1}));
    EXPECT_EQ(values_of(a <= 1), (std::vector<int> {1, 0, 0}));
    EXPECT_EQ(values_of(a > 1.5), (std::vector<int> {0, 1, 1}));
    EXPECT_EQ(values_of(a + 10), (std::vector<int> {11, 12, 13}));
    EXPECT_EQ(values_of(a * -2), (std::vector<int> {-2, -4, -6}));
    EXPECT_EQ(values_of(a - 1), (std::vector<int> {0, 1, 2}));
    const double fractions[] = {0.9, -1.9, 2.5};
    // Each double is truncated before it is added: -1.9 becomes -1 and 2 - 1 = 1, whereas
    // truncating the sum 0.1 would give 0.
    EXPECT_EQ(values_of(a + VArray(fractions, 1, 3)), (std::vector<int> {1, 1, 5})) << "truncated";
    EXPECT_EQ(values_of(a - VImage::ones_image(1, 3, 1)), (std::vector<int> {0, 1, 2}));

    VArrayInt b = a;
    b += 5;
    b *= 2;
    b -= 1;
    EXPECT_EQ(values_of(b), (std::vector<int> {11, 13, 15}));
    b += a;
    b -= VArrayInt::ones_array(b);
    EXPECT_EQ(values_of(b), (std::vector<int> {11, 14, 17}));

    const VArrayInt signs = from({-3, 0, std::numeric_limits<int>::min()}, 1, 3);
    // The lowest int has no positive counterpart in 32 bits, so its absolute value stays negative.
    EXPECT_EQ(values_of(signs.inq_abs()), (std::vector<int> {3, 0, std::numeric_limits<int>::min()}));
    EXPECT_EQ(values_of(a.inq_clamp(2, 2)), (std::vector<int> {2, 2, 2}));
    EXPECT_EQ(values_of(a.inq_clamp_above(2)), (std::vector<int> {1, 2, 2}));
    EXPECT_EQ(values_of(a.inq_clamp_below(2)), (std::vector<int> {2, 2, 3}));
    EXPECT_EQ(values_of(a.inq_pointwise_product(a)), (std::vector<int> {1, 4, 9}));
    EXPECT_EQ(values_of(a.inq_flip_x()), (std::vector<int> {3, 2, 1}));

    ReportCapture capture;
    EXPECT_TRUE((a + VArrayInt(1, 1)).is_empty()) << "a shorter operand is refused";
}

TEST(VArrayInt, RandomFillsAreReproducible)
{
    VArrayInt first;
    VArrayInt second;
    EXPECT_TRUE(first.rand_int(2, 2, 1, 0, 9));
    EXPECT_TRUE(second.rand_int(2, 2, 1, 0, 9));
    // Two calls with the same arguments give the same numbers, so one call does not advance the
    // sequence for the next.
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first.is_in_range(0, 9));
    // Both limits are included; equal limits are allowed and fill the array with that one value.
    EXPECT_TRUE(first.rand_int(3, 3, 1, 4, 4));
    EXPECT_TRUE(first.is_in_range(4, 4));
}

TEST(VArrayInt, ShapeOperations)
{
    const VArrayInt a = from({1, 2, 3, 4, 5, 6}, 2, 3);
    // Reshaping keeps the storage order and changes only the dims, so the product of the new dims
    // must equal the number of elements.
    const VArrayInt reshaped = a.reshape(3, 2, 1);
    EXPECT_EQ(reshaped.inq_no_rows(), 3);
    EXPECT_EQ(values_of(reshaped), values_of(a));
    ReportCapture capture;
    const VArrayInt refused = a.reshape(4, 4, 1);
    EXPECT_EQ(capture.last(), "VArrayInt::reshape - new dimensions are not compatible\n");
    // A refused reshape returns an array with all three dims 0, while a refused resize returns
    // false and leaves its array as it was.
    EXPECT_EQ(refused.inq_no_cols(), 0);
    EXPECT_EQ(refused.inq_no_rows(), 0);
    EXPECT_EQ(refused.inq_no_layers(), 0);

    VArrayInt b = a;
    EXPECT_FALSE(b.resize(4, 4, 1));
    EXPECT_EQ(capture.last(), "VArrayInt::resize - new dimensions are not compatible\n");
    EXPECT_EQ(b, a);
    EXPECT_TRUE(b.resize(1, 6, 1));
    EXPECT_EQ(b.inq(5), 6);
    EXPECT_EQ(a.inq_reshape_to_column().inq_no_rows(), 6);
    EXPECT_EQ(a.inq_reshape_to_row().inq_no_cols(), 6);

    // The arguments are first row, last row, first column and last column, with both ends
    // included: rows 0 to 1 and columns 1 to 2 give 2, 3, 5, 6.
    const VArrayInt sub = a.inq_sub_array(0, 1, 1, 2);
    EXPECT_EQ(values_of(sub), (std::vector<int> {2, 3, 5, 6}));
    EXPECT_TRUE(a.inq_sub_array(1, 0, 0, 0).is_empty());
    EXPECT_EQ(capture.last(), "VArrayInt::inq_sub_array - input arguments are invalid\n");

    VArrayInt c(3, 3, 2);
    EXPECT_TRUE(c.set_sub_array(1, 2, 1, 2, VArrayInt::ones_array(2, 2, 2) * 4));
    EXPECT_EQ(c.inq(2, 2, 1), 4);
    // The region is 1 x 3 and the array has two layers, so the two values are spread over layers:
    // 7 fills the region in layer 0 and 8 in layer 1.
    EXPECT_TRUE(c.set_sub_array(0, 0, 0, 2, from({7, 8}, 1, 2)));
    EXPECT_EQ(c.inq(0, 1, 0), 7);
    EXPECT_EQ(c.inq(0, 1, 1), 8) << "a vector gives one value per layer";
    // Row 3 lies just past the last row of a 3 x 3 array. The next call is refused for a different
    // reason, a first row greater than the last.
    EXPECT_FALSE(c.set_sub_array(0, 3, 0, 0, 1));
    EXPECT_EQ(capture.last(), "VArrayInt::set_sub_array - trying to write outside the image region\n");
    EXPECT_FALSE(c.set_sub_array(1, 0, 0, 0, 1));
    EXPECT_EQ(capture.last(), "VArrayInt::set_sub_array - range of arguments is zero\n");
    // Three values match neither the two layers nor the 2 x 2 region.
    EXPECT_FALSE(c.set_sub_array(0, 1, 0, 1, from({1, 2, 3}, 1, 3)));
    EXPECT_EQ(capture.last(), "VArrayInt::set_sub_array -- input must be vector with same number of layers as array "
                              "or matrix the same size as missing region\n");
    // A single value fills the region in every layer, so the 4s written to column 2 of layer 1 are
    // overwritten.
    EXPECT_TRUE(c.set_sub_array(0, 2, 2, 2, -1));
    EXPECT_EQ(c.inq(1, 2, 1), -1);
    EXPECT_TRUE(c.set_layer(0, VArrayInt::ones_array(3, 3, 1)));
    EXPECT_EQ(c.inq(2, 2, 0), 1);
    EXPECT_FALSE(c.set_layer(2, VArrayInt(3, 3)));
    EXPECT_EQ(capture.last(), "VArrayInt::set_layer -- the input arguments are invalid\n");
    // As with set_sub_array, a vector with one value per layer fills the whole column of each
    // layer.
    EXPECT_TRUE(c.set_cols(0, 0, from({9, 9}, 1, 2)));
    EXPECT_EQ(c.inq(2, 0, 1), 9);
}

TEST(VArrayInt, SelectionsReductionsAndJoins)
{
    const VArrayInt a = from({1, 2, 3, 4, 5, 6}, 2, 3);
    EXPECT_EQ(values_of(a.inq_col(1)), (std::vector<int> {2, 5}));
    EXPECT_EQ(values_of(a.inq_row(1)), (std::vector<int> {4, 5, 6}));
    EXPECT_EQ(values_of(a.inq_cols(1, 2)), (std::vector<int> {2, 3, 5, 6}));
    EXPECT_EQ(values_of(a.inq_rows(1, 1)), (std::vector<int> {4, 5, 6}));
    // Non-zero mask elements choose columns 0 and 2, read row by row: 1, 3 and then 4, 6. The row
    // mask below is a column, as only the number of its elements matters.
    EXPECT_EQ(values_of(a.inq_cols(from({1, 0, 1}, 1, 3))), (std::vector<int> {1, 3, 4, 6}));
    EXPECT_EQ(values_of(a.inq_rows(from({0, 1}, 2, 1))), (std::vector<int> {4, 5, 6}));
    EXPECT_EQ(values_of(a.inq_max(0)), (std::vector<int> {4, 5, 6}));
    EXPECT_EQ(values_of(a.inq_min(1)), (std::vector<int> {1, 4}));
    // Summing along dimension 1 leaves one total per row, 1 + 2 + 3 and 4 + 5 + 6. A dimension
    // beyond 2 gives an empty array.
    EXPECT_EQ(values_of(a.inq_sum(1)), (std::vector<int> {6, 15}));
    EXPECT_TRUE(a.inq_sum(3).is_empty());

    EXPECT_EQ(a.inq_concat_below(a).inq_no_rows(), 4);
    EXPECT_EQ(values_of(a.inq_concat_above(from({0, 0, 0}, 1, 3))), (std::vector<int> {0, 0, 0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(values_of(from({1, 2}, 1, 2).inq_concat_right(7)), (std::vector<int> {1, 2, 7}));
    EXPECT_EQ(values_of(from({1, 2}, 1, 2).inq_concat_left(from({0}, 1, 1))), (std::vector<int> {0, 1, 2}));
    VArrayInt joined = a;
    joined.concat_right(from({0, 0}, 2, 1));
    EXPECT_EQ(joined.inq_no_cols(), 4);
    ReportCapture capture;
    // The operand has the four columns that joined needs, so only the double elements cause the
    // refusal. After a refused join in place the former content is gone.
    joined.concat_below(VArray(1, 4));
    EXPECT_TRUE(joined.is_empty()) << "the family refuses another element type";
    VArrayInt above = a;
    above.concat_above(VArray(1, 3));
    EXPECT_EQ(above.inq_no_rows(), 3) << "the other array is converted first";
}

TEST(VArrayInt, ConnectedComponentsWithFourAndEightNeighbours)
{
    // Regions are formed from neighbouring non-zero elements, whatever their values: with eight
    // neighbours the 5 at row 1, column 4 touches the 3 at row 2, column 3, and that one touches
    // the 3 at row 3, column 2. The three 1s have only zeros around them and stay a region of
    // their own.
    const VArrayInt labels_in = from({1, 1, 0, 0, 5,
                                      0, 1, 0, 0, 5,
                                      0, 0, 0, 3, 0,
                                      -2, 0, 3, 0, 0}, 4, 5);
    int four = 0;
    const VArrayInt by_four = labels_in.inq_connected_components(4, &four);
    EXPECT_EQ(four, 4) << "the diagonal 3s are two regions; -2 is background in the byte copy";
    int eight = 0;
    const VArrayInt by_eight = labels_in.inq_connected_components(8, &eight);
    EXPECT_EQ(eight, 2) << "diagonal steps join the 3s to each other and to the 5s";
    // Only equality of labels is compared, not their numbers, so the tests do not fix the order in
    // which regions are numbered.
    EXPECT_EQ(by_eight.inq(2, 3), by_eight.inq(3, 2));
    EXPECT_EQ(by_eight.inq(1, 4), by_eight.inq(3, 2));
    EXPECT_NE(by_four.inq(2, 3), by_four.inq(3, 2));
    EXPECT_EQ(by_four.inq(3, 0), 0);
    EXPECT_EQ(by_four.inq(0, 0), by_four.inq(1, 1));
}
