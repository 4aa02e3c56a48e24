/*
 * Exercises the static function families that work on whole arrays: joins and sums of two
 * operands, selections of rows, columns and layers, and reductions along a dimension. Most results
 * go into an output array passed by the caller, so the checks also cover what happens to that
 * output on refusal, which differs between the families. Inputs come largely from counting, whose
 * elements run 0, 1, 2 in storage order, so an expected value can be worked out from its position.
 * ReportCapture picks up the message of a refused call.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayBinaryFunctions.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayShapeFunctions.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayUnaryFunctions.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace OrvixVisionLib;

namespace {

using Doubles = VArrayBinaryFunctions<double>;
using Shapes = VArrayShapeFunctions<double>;
using Reductions = VArrayUnaryFunctions<double>;

} // namespace

TEST(VArrayFunctions, Concatenation)
{
    const VArray top = counting(2, 3, 2);
    VArray bottom = counting(4, 3, 2);
    // The offset keeps the two sources apart: without it the first rows of both operands would
    // hold the same numbers.
    bottom += 100;
    VArray below;
    Doubles::concat_below(top, bottom, below);
    EXPECT_EQ(below.inq_no_rows(), 6);
    EXPECT_EQ(below.inq_no_layers(), 2);
    EXPECT_EQ(below(1, 2, 0), top(1, 2, 0));
    EXPECT_EQ(below(2, 0, 0), bottom(0, 0, 0));
    EXPECT_EQ(below(5, 2, 1), bottom(3, 2, 1));
    EXPECT_EQ(below(0, 1, 1), top(0, 1, 1));

    VArray right;
    Doubles::concat_right(counting(2, 1, 1), counting(2, 2, 1), right);
    // Row 0 is 0 followed by 0, 1 and row 1 is 1 followed by 2, 3, so a join to the right
    // interleaves the operands in storage order, while a join of layers simply appends them.
    EXPECT_EQ(elements_of(right), (std::vector<double> {0, 0, 1, 1, 2, 3}));
    VArray layers;
    Doubles::concat_layers(counting(1, 2, 1), counting(1, 2, 2), layers);
    EXPECT_EQ(elements_of(layers), (std::vector<double> {0, 1, 0, 1, 2, 3}));
    EXPECT_EQ(layers.inq_no_layers(), 3);

    // An empty first operand gives the second, converted.
    VArray from_empty;
    VImage bytes(1, 2, 1);
    bytes.fill(7);
    Doubles::concat_below(VArray(), bytes, from_empty);
    EXPECT_EQ(elements_of(from_empty), (std::vector<double> {7, 7}));
    // The output may be an operand.
    VArray grown = counting(1, 2, 1);
    // Output and both operands are one array here, so the join has to finish reading before it
    // resizes or overwrites its output.
    Doubles::concat_below(grown, grown, grown);
    EXPECT_EQ(elements_of(grown), (std::vector<double> {0, 1, 0, 1}));

    struct Refusal {
        std::function<void(VArray&)> join;
        const char* message;
    };
    // An empty second operand is refused although an empty first one is accepted. VArrayF(top) has
    // matching dims, so only its element type can be the cause of the refusal.
    const Refusal refusals[] = {
        {[&](VArray& out) { Doubles::concat_below(top, VArray(), out); },
         "VArrayBinaryFunctions::concat_below - dimensions not compatible\n"},
        {[&](VArray& out) { Doubles::concat_below(top, VArrayF(top), out); },
         "VArrayBinaryFunctions::concat_below - array type not compatible\n"},
        {[&](VArray& out) { Doubles::concat_right(top, counting(3, 1, 2), out); },
         "VArrayBinaryFunctions::concat_right - dimensions not compatible\n"},
        {[&](VArray& out) { Doubles::concat_layers(top, counting(2, 2, 1), out); },
         "VArrayBinaryFunctions::concat_layers - dimensions not compatible\n"},
    };
    for (const Refusal& r : refusals) {
        ReportCapture capture;
        // The output starts with a known element, because a refused join must leave it as it was.
        VArray out = row({9});
        r.join(out);
        EXPECT_EQ(capture.last(), r.message);
        EXPECT_EQ(elements_of(out), (std::vector<double> {9}));
    }
}

TEST(VArrayFunctions, ElementWiseSumsByType)
{
    VArrayInt ints(1, 2);
    ints.set(0, 2147483647);
    VArrayInt sum;
    VArrayBinaryFunctions<int>::add(ints, row({1, -2.9}), sum);
    // 2147483647 + 1 wraps to the lowest int. It is written as a difference because 2147483648
    // does not fit an int literal.
    EXPECT_EQ(sum.inq(0), -2147483647 - 1);
    // The double operand is cut towards zero, so 0 + -2.9 gives -2 and not -3.
    EXPECT_EQ(sum.inq(1), -2);
    VArrayF floats(VArray(row({0.2, 1})));
    VArrayBinaryFunctions<float>::subtract_in_place(floats, row({0.1, 1}));
    EXPECT_EQ(floats(0), 0.2f - 0.1f);
    VArray doubles = row({1, 2});
    Doubles::subtract_in_place(doubles, VArrayInt(row({5, 5})));
    EXPECT_EQ(elements_of(doubles), (std::vector<double> {-4, -3}));
}

TEST(VArrayFunctions, Selections)
{
    // Element (r, c, l) is 20 * l + 5 * r + c, which gives every expected number below.
    const VArray a = counting(4, 5, 2);
    VArray out;
    Shapes::inq_col(a, out, 2);
    // Four values, not eight: a single row or column is taken from layer 0 only.
    EXPECT_EQ(elements_of(out), (std::vector<double> {2, 7, 12, 17}));
    Shapes::inq_row(a, out, 1);
    EXPECT_EQ(elements_of(out), (std::vector<double> {5, 6, 7, 8, 9}));
    Shapes::inq_layer(a, out, 1);
    EXPECT_EQ(out(0), 20);
    EXPECT_EQ(out.inq_no_elements(), 20);
    // Both ends of the range are included and, unlike with a single row, all layers are kept: (0,
    // 0, 1) of the result is 20 + 5 = 25.
    Shapes::inq_rows(a, 1, 2, out);
    EXPECT_EQ(out.inq_no_rows(), 2);
    EXPECT_EQ(out(0, 0, 1), 25);
    Shapes::inq_layers(counting(1, 1, 4), 1, 2, out);
    EXPECT_EQ(elements_of(out), (std::vector<double> {1, 2}));

    // Masks of any shape and type are read in storage order; layer 0 only.
    VArray row_mask, column_mask;
    Shapes::inq_cols(a, row({1, 0, 0, 1, 0}), row_mask);
    Shapes::inq_cols(a, VArrayInt(VArray(std::vector<double> {1, 0, 0, 1, 0})), column_mask);
    EXPECT_TRUE(row_mask == column_mask);
    EXPECT_EQ(elements_of(row_mask), (std::vector<double> {0, 3, 5, 8, 10, 13, 15, 18}));
    Shapes::inq_rows(a, VImage(row({0, 1, 0, 1})), out);
    EXPECT_EQ(elements_of(out), (std::vector<double> {5, 6, 7, 8, 9, 15, 16, 17, 18, 19}));
    Shapes::inq_cols(a, row({0, 0, 0, 0, 0}), out);
    // A mask without any set element is a valid request and gives an array with no columns.
    EXPECT_EQ(out.inq_no_cols(), 0);
    // NaN selects nothing and is not counted.
    Shapes::inq_cols(a, row({std::nan(""), 1, 0, 0, 0}), out);
    EXPECT_EQ(out.inq_no_cols(), 1);

    ReportCapture capture;
    // The mask has four elements for five columns. A refused selection empties its output, whereas
    // a refused join keeps it.
    Shapes::inq_cols(a, row({1, 1, 1, 1}), out);
    EXPECT_EQ(capture.last(), "VArrayShapeFunctions::inq_cols -- input matrix is not appropriate size\n");
    EXPECT_TRUE(out.is_empty());
    Shapes::inq_rows(a, row({1}), out);
    EXPECT_EQ(capture.last(), "VArrayShapeFunctions::inq_rows -- input matrix is not appropriate size\n");
}

TEST(VArrayFunctions, Reductions)
{
    const VArray a = VArray(2, 3, std::vector<double> {1, 5, 3, 4, 2, 6}.data());
    EXPECT_EQ(Reductions::inq_max(a), 6);
    EXPECT_EQ(Reductions::inq_min(a), 1);
    EXPECT_EQ(Reductions::inq_sum(a), 21);
    VArray out;
    Reductions::inq_max_along(a, 0, out);
    // Dimension 0 runs down the rows and leaves one value per column; dimension 1 runs across the
    // columns and leaves one per row. Dimension 2 has length 1 here, so it returns the array
    // itself.
    EXPECT_EQ(elements_of(out), (std::vector<double> {4, 5, 6}));
    Reductions::inq_min_along(a, 1, out);
    EXPECT_EQ(elements_of(out), (std::vector<double> {1, 2}));
    Reductions::inq_max_along(a, 2, out);
    EXPECT_TRUE(out == a);
    VArray untouched = row({8});
    // Dimensions are numbered 0 to 2; any result for 3 would overwrite the 8, and the output has
    // to stay untouched.
    Reductions::inq_max_along(a, 3, untouched);
    EXPECT_EQ(elements_of(untouched), (std::vector<double> {8}));

    VArrayInt sums;
    // Bytes are summed into an int array, so row totals are not held to the byte range: 1 + 5 + 3
    // = 9 and 4 + 2 + 6 = 12.
    VArrayUnaryFunctions<unsigned char>::inq_sum_along(VImage(a), 1, sums);
    EXPECT_EQ(sums.inq(0), 9);
    EXPECT_EQ(sums.inq(1), 12);
    Reductions::inq_sum_along(counting(2, 2, 3), 2, out);
    // The first element adds up the same position in three layers: 0 + 4 + 8 = 12.
    EXPECT_EQ(elements_of(out), (std::vector<double> {12, 15, 18, 21}));

    VArray colour(1, 1, 3);
    colour(0) = 100;
    colour(1) = 50;
    colour(2) = 10;
    Reductions::rgb_to_gray(colour, out, true);
    // The flag chooses the weights. With true the sum is 29.89 + 29.35 + 1.14 = 60.38, floored to
    // 60; with false it is 30 + 30 + 1 = 61.
    EXPECT_EQ(elements_of(out), (std::vector<double> {std::floor(0.2989 * 100 + 0.587 * 50 + 0.114 * 10)}));
    Reductions::rgb_to_gray(colour, out, false);
    EXPECT_EQ(elements_of(out), (std::vector<double> {std::floor(0.3 * 100 + 0.6 * 50 + 0.1 * 10)}));
    // A single layer counts as grey already and is passed through, while two layers are refused.
    Reductions::rgb_to_gray(a, out, true);
    EXPECT_TRUE(out == a);
    ReportCapture capture;
    Reductions::rgb_to_gray(VArray(1, 1, 2), out, true);
    EXPECT_EQ(capture.last(), "VArrayUnaryFunctions::rgb_to_gray - can only convert arrays of three dimensions\n");
}
