/*
 * Checks the operations that rearrange a VArray: picking, joining, padding, reshaping, permuting,
 * sorting, shuffling and writing into parts of it. A table of worked cases covers the forms that
 * return a new array, and a common loop compares each result and its report. The later tests
 * compare tiling and joins with OpenCV and follow the in-place forms, where the state after a
 * refusal matters as much as the result. Many inputs come from counting, which numbers elements
 * from 0 in linear order, so a value tells where it came from.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

using namespace OrvixVisionLib;

// The worked examples: each case makes a result from a fixed input and
// compares it with the expected array, or expects the empty array and the
// message.
TEST(VArrayStructure, WorkedExamples)
{
    const VArray m3 = matrix(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Four columns at squared distances 4, 1, 9, 4 from v = (0, 0).
    const VArray four = matrix(2, 4, {2, 1, 3, 0, 0, 0, 0, 2});
    // With two slots, columns 0 and 1 enter first at distances 4 and 1. Column 2 at 9 is no
    // better, but column 3 ties with the worst, 4, and takes over slot 0, giving (3, 1). Results
    // stay in slot order and are not sorted by distance.
    const VArray v = column({0, 0});
    struct Case {
        const char* what;
        // The call is deferred so that it runs inside the loop, after that case's ReportCapture
        // exists.
        std::function<VArray()> make;
        // Usually empty when a message is expected, but not always: asking for too many closest
        // columns returns the whole input, and decimating by 1 returns a copy, each with a report.
        // Reshaping to -3 by -2 is refused even though the product is the right 6.
        VArray expected;
        // Null means that the case must report nothing at all.
        const char* message;
    };
    // Decimating 5 x 5 by 2 keeps rows and columns 0 and 2, giving 0, 2, 10, 12. Permuting sends
    // element i to place p(i): with p = (2, 0, 1) the 10 goes to place 2, giving (11, 12, 10). A
    // triangle needs d(d + 1) / 2 values, so six fill d = 3 and five fit nothing. The pixel mask
    // counts within a layer: places 1 and 3 give 1, 3, then 5, 7, then 9, 11, one row per layer.
    const Case cases[] = {
        {"closest column indices: tie replaces the worst slot", [&] { return four.inq_closest_column_indices(v, 2); },
         row({3, 1}), nullptr},
        {"closest columns in slot order", [&] { return four.inq_closest_columns(v, 2); }, matrix(2, 2, {0, 1, 2, 0}),
         nullptr},
        {"closest columns, all of them", [&] { return four.inq_closest_column_indices(v, 4); }, row({0, 1, 2, 3}),
         nullptr},
        {"closest columns, too many", [&] { return four.inq_closest_columns(v, 5); }, four,
         "VArray::inq_closest_columns -- more columns required than are present\n"},
        {"closest columns, wrong vector", [&] { return four.inq_closest_columns(column({0, 0, 0}), 1); }, VArray(),
         "VArray::inq_closest_columns -- vector and matrix sizes are incompatible\n"},
        {"reshape keeps the linear order", [&] { return counting(3, 2).reshape(2, 3, 1, 1, 1); }, counting(2, 3),
         nullptr},
        {"reshape of a wrong product", [&] { return counting(3, 2).reshape(4, 4, 1, 1, 1); }, VArray(),
         "VArray::reshape - new dimensions are not compatible\n"},
        {"reshape of a negative extent", [&] { return counting(3, 2).reshape(-3, -2, 1, 1, 1); }, VArray(),
         "VArray::reshape - new dimensions are not compatible\n"},
        {"decimate by 2", [&] { return counting(5, 5).inq_decimate(2.0); }, matrix(2, 2, {0, 2, 10, 12}), nullptr},
        {"decimate by 1 gives a copy", [&] { return counting(5, 5).inq_decimate(1.0); }, counting(5, 5),
         "VArray::inq_decimate -- decimation factor should be greater than 1\n"},
        {"decimate by 10 is empty", [&] { return counting(5, 5).inq_decimate(10.0); }, VArray(), nullptr},
        {"permute scatters", [&] { return column({10, 11, 12}).inq_permute(column({2, 0, 1})); },
         column({11, 12, 10}), nullptr},
        {"permute inverse undoes it",
         [&] { return column({11, 12, 10}).inq_permute_inverse(column({2, 0, 1})); }, column({10, 11, 12}),
         nullptr},
        {"permute with a value out of range", [&] { return column({1, 2, 3}).inq_permute(column({0, 7, 1})); },
         VArray(), "VArray::inq_permute -- permutation values out of range\n"},
        {"lower triangular from a vector", [&] { return column({1, 2, 3, 4, 5, 6}).inq_reshape_to_lower_triangular(); },
         matrix(3, 3, {1, 0, 0, 2, 3, 0, 4, 5, 6}), nullptr},
        {"lower triangular of five values",
         [&] { return column({1, 2, 3, 4, 5}).inq_reshape_to_lower_triangular(); }, VArray(),
         "VArray::inq_reshape_to_lower_triangular -- expects vector containsin d(d+1)/2 entries\n"},
        {"lower triangle to a column",
         [&] { return matrix(3, 3, {1, 0, 0, 2, 3, 0, 4, 5, 6}).inq_reshape_lower_triangular_to_column(); },
         column({1, 2, 3, 4, 5, 6}), nullptr},
        {"upper triangle", [&] { return m3.inq_upper_triangle(); }, column({1, 2, 3, 5, 6, 9}), nullptr},
        {"diag of 1 x 1", [&] { return column({4}).diag(); }, column({4}), nullptr},
        {"diag of a vector", [&] { return column({1, 2, 3}).diag(); }, matrix(3, 3, {1, 0, 0, 0, 2, 0, 0, 0, 3}),
         nullptr},
        {"diag of a square matrix", [&] { return m3.diag(); }, column({1, 5, 9}), nullptr},
        {"diag of 2 x 3", [&] { return counting(2, 3).diag(); }, VArray(),
         "VArray::diag - must be either square matrix or vector\n"},
        {"diag with a shape", [&] { return row({1, 2}).inq_diag(2, 3); }, matrix(2, 3, {1, 0, 0, 0, 2, 0}), nullptr},
        {"sub-array last row before first", [&] { return m3.inq_sub_array(2, 1, 0, 0); }, VArray(),
         "VArray::inq_sub_array - input arguments are invalid\n"},
        {"sub-array of everything", [&] { return m3.inq_sub_array(0, 2, 0, 2); }, m3, nullptr},
        {"sub-array block", [&] { return m3.inq_sub_array(1, 2, 0, 1); }, matrix(2, 2, {4, 5, 7, 8}), nullptr},
        {"pad columns never narrows", [&] { return counting(2, 3).inq_pad_cols(2, 7.0); }, counting(2, 3), nullptr},
        {"pad columns", [&] { return counting(2, 3).inq_pad_cols(5, 7.0); },
         matrix(2, 5, {0, 1, 2, 7, 7, 3, 4, 5, 7, 7}), nullptr},
        {"pad rows", [&] { return row({1, 2}).inq_pad_rows(2, -1.0); }, matrix(2, 2, {1, 2, -1, -1}), nullptr},
        {"repmat of a layered array", [&] { return counting(2, 2, 3).inq_repmat(2, 3); }, VArray(),
         "VArray::inq_repmat -- input array must be two dimensional\n"},
        {"block diagonal", [&] { return row({1, 2}).inq_block_diagonal(2); }, matrix(2, 4, {1, 2, 0, 0, 0, 0, 1, 2}),
         nullptr},
        {"concat diagonal", [&] { return column({1}).inq_concat_diagonal(row({2, 3})); },
         matrix(2, 3, {1, 0, 0, 0, 2, 3}), nullptr},
        {"concat below of a scalar onto the empty array", [&] { return VArray().inq_concat_below(5.0); }, column({5}),
         nullptr},
        {"concat above and left", [&] { return column({2}).inq_concat_above(1.0).inq_concat_left(column({8, 9})); },
         matrix(2, 2, {8, 1, 9, 2}), nullptr},
        {"columns by index with repeats", [&] { return m3.inq_cols_by_index(row({2, 0, 2})); },
         matrix(3, 3, {3, 1, 3, 6, 4, 6, 9, 7, 9}), nullptr},
        {"rows by index out of range", [&] { return m3.inq_rows_by_index(row({0, 3})); }, VArray(),
         "VArray::inq_rows_by_index -- input vector is not of appropriate form\n"},
        {"columns by mask", [&] { return m3.inq_cols(row({1, 0, 1})); }, matrix(3, 2, {1, 3, 4, 6, 7, 9}), nullptr},
        {"sub-array by masks", [&] { return m3.inq_sub_array(column({0, 1, 1}), row({1, 0, 0})); }, column({4, 7}),
         nullptr},
        {"masked pixels of three layers", [&] { return counting(2, 2, 3).inq_masked_pixels(row({0, 1, 0, 1})); },
         matrix(3, 2, {1, 3, 5, 7, 9, 11}), nullptr},
        {"pixel of three layers", [&] { return counting(2, 2, 3).inq_pixel(1, 0); }, column({2, 6, 10}), nullptr},
        {"column out of range", [&] { return m3.inq_col(-1); }, VArray(), "VArray::inq_col -- column is out of range\n"},
    };
    for (const Case& c : cases) {
        // A new capture for each case starts its count at 0, so one case's reports cannot affect
        // the next.
        ReportCapture reports;
        const VArray got = c.make();
        EXPECT_TRUE(got == c.expected) << c.what;
        // Emptiness is checked on its own so that it does not rest on operator== alone.
        if (c.expected.is_empty()) {
            EXPECT_TRUE(got.is_empty()) << c.what;
        }
        if (c.message != nullptr) {
            EXPECT_EQ(reports.last(), c.message) << c.what;
        } else {
            EXPECT_EQ(reports.count(), 0) << c.what;
        }
    }
}

TEST(VArrayStructure, TilingAgreesWithOpenCV)
{
    const VArray a = matrix(2, 3, {1, 2, 3, 4, 5, 6});
    cv::Mat m(2, 3, CV_64F);
    // Linear index 4 goes to row 4 / 3 = 1 and column 4 % 3 = 1, which pins the row-by-row order
    // independently of the tiling.
    for (int i = 0; i < 6; ++i)
        m.at<double>(i / 3, i % 3) = a(i);
    cv::Mat tiled;
    cv::repeat(m, 2, 3, tiled);
    const VArray got = a.inq_repmat(2, 3);
    // The extents, here 4 x 9, are asserted before the loop so that no element outside the result
    // is read.
    ASSERT_EQ(got.inq_no_rows(), tiled.rows);
    ASSERT_EQ(got.inq_no_cols(), tiled.cols);
    for (int r = 0; r < tiled.rows; ++r)
        for (int c = 0; c < tiled.cols; ++c)
            EXPECT_EQ(got(r, c), tiled.at<double>(r, c));

    // Joins against cv::vconcat and cv::hconcat.
    cv::Mat below;
    // Scaling the second block tells the two apart, so a join in the wrong order would fail.
    cv::vconcat(m, m * 2, below);
    const VArray joined = a.inq_concat_below(a * 2.0);
    ASSERT_EQ(joined.inq_no_rows(), 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(joined(r, c), below.at<double>(r, c));
    cv::Mat right;
    cv::hconcat(m, m * 3, right);
    VArray side(a);
    side.concat_right(a * 3.0);
    ASSERT_EQ(side.inq_no_cols(), 6);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(side(r, c), right.at<double>(r, c));

    // A refused join leaves the in-place form empty.
    ReportCapture reports;
    VArray refused(a);
    // Two columns cannot go below three. The old contents are lost, unlike after a refused resize,
    // so a caller who still needs them must keep a copy.
    refused.concat_below(row({1, 2}));
    EXPECT_TRUE(refused.is_empty());
}

TEST(VArrayStructure, InPlaceAddingAndWriting)
{
    VArray a(2, 5);
    a.add_to_row(1, row({1, 2, 3, 4, 5}));
    // The zeros here rely on a new array being zero-filled, as do the comparisons with VArray(2,
    // 2) further down.
    EXPECT_TRUE(a == matrix(2, 5, {0, 0, 0, 0, 0, 1, 2, 3, 4, 5}));
    a.add_to_col(0, column({10, 20}));
    EXPECT_EQ(a(0, 0), 10.0);
    // The column adds to what the row left behind: 1 + 20 = 21.
    EXPECT_EQ(a(1, 0), 21.0);
    a.add_to_diagonal(100.0);
    EXPECT_EQ(a(1, 1), 102.0);

    VArray cube(4, 4, 3);
    // A 4 x 4 layer has 16 - 4 = 12 border places, so each layer sums to 12 while its inner four
    // stay 0.
    cube.set_border(1.0);
    for (int l = 0; l < 3; ++l) {
        double sum = 0.0;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                sum += cube(r, c, l);
        EXPECT_EQ(sum, 12.0) << "layer " << l;
        EXPECT_EQ(cube(1, 1, l) + cube(1, 2, l) + cube(2, 1, l) + cube(2, 2, l), 0.0);
    }

    // A colour block: a 3 x 1 vector paints every layer with its value.
    VArray colour(3, 3, 3);
    // The bounds are first row, last row, first column and last column, with the last ones
    // included, so this covers places (0, 0) to (1, 1).
    EXPECT_TRUE(colour.set_sub_array(0, 1, 0, 1, column({7, 8, 9})));
    EXPECT_EQ(colour(1, 1, 2), 9.0);
    EXPECT_EQ(colour(2, 2, 0), 0.0);
    ReportCapture reports;
    EXPECT_FALSE(colour.set_sub_array(0, 1, 0, 1, VArray(2, 2)));
    EXPECT_EQ(reports.last(), "VArray::set_sub_array -- input must be vector with same number of layers as array or "
                              "matrix the same size as missing region\n");

    // Indices that would reach outside the buffer are refused, not written.
    VArray small(2, 2);
    // In turn: a negative first row, a last row beyond the 2 x 2 array, and a first row after the
    // last. The message checked below belongs to the third.
    EXPECT_FALSE(small.set_sub_array(-1, 0, 0, 0, column({1})));
    EXPECT_FALSE(small.set_sub_array(0, 2, 0, 1, 5.0));
    EXPECT_FALSE(small.set_sub_array(1, 0, 0, 1, 5.0));
    EXPECT_EQ(reports.last(), "VArray::set_sub_array - range of arguments is zero\n");
    EXPECT_FALSE(small.set_layer(1, VArray(2, 2)));
    // These three calls give no answer that is checked, so the comparison with a zero array below
    // is what shows that nothing was written.
    small.add_to_col(5, 1.0);
    small.add_to_row(-1, 1.0);
    small.set_pixel(2, 0, column({1}));
    EXPECT_TRUE(small == VArray(2, 2));
    // The inq_ form takes just the top left corner, lets the input's size set the region, and
    // returns the changed copy.
    EXPECT_TRUE(small.inq_set_sub_array(1, 1, column({4})) == matrix(2, 2, {0, 0, 0, 4}));

    VArray target(3, 3);
    // The masks select rows 0 and 2 and columns 1 and 2, and the four values fill the crossings
    // row by row.
    target.set_rows_cols(column({1, 0, 1}), row({0, 1, 1}), matrix(2, 2, {1, 2, 3, 4}));
    EXPECT_TRUE(target == matrix(3, 3, {0, 1, 2, 0, 0, 0, 0, 3, 4}));
    // A mask entry of 2 is neither 0 nor 1, so the whole call is refused and the 1 written before
    // survives.
    target.set_rows_cols(column({1, 0, 2}), row({0, 1, 1}), matrix(2, 2, {9, 9, 9, 9}));
    EXPECT_EQ(reports.last(), "VArray::set_rows_cols -- input arguments are not valid\n");
    EXPECT_EQ(target(0, 1), 1.0);

    VArray layers(2, 2, 2);
    EXPECT_TRUE(layers.set_layer(1, matrix(2, 2, {1, 2, 3, 4})));
    EXPECT_TRUE(layers.inq_layer(1) == matrix(2, 2, {1, 2, 3, 4}));
    EXPECT_TRUE(layers.inq_layer(0) == VArray(2, 2));
}

TEST(VArrayStructure, ReshapesSortsAndShuffles)
{
    VArray a = counting(3, 2);
    {
        ReportCapture reports;
        // Sixteen places cannot hold six elements. The refusal keeps both shape and contents.
        a.resize(4, 4, 1, 1, 1);
        EXPECT_EQ(reports.last(), "VArray::resize - new dimensions are not compatible\n");
        EXPECT_TRUE(a == counting(3, 2));
    }
    a.resize(1, 6, 1, 1, 1);
    EXPECT_TRUE(a == counting(1, 6));
    EXPECT_TRUE(counting(2, 3).inq_reshape_to_column() == counting(6, 1));

    VArray s = matrix(3, 3, {3, 1, 9, 1, 2, 8, 2, 3, 7});
    // A first column after the last still answers true, while column 3, which does not exist, is
    // refused below.
    EXPECT_TRUE(s.sort_cols(2, 1));
    {
        ReportCapture reports;
        EXPECT_FALSE(s.sort_cols(0, 3));
        EXPECT_EQ(reports.last(), "VArray::sort_cols(b,e) - columns out of range\n");
    }
    // Each column is sorted by itself and rows are not kept together: the last column 9, 8, 7
    // becomes 7, 8, 9 while the second stays 1, 2, 3.
    EXPECT_TRUE(s.sort_cols());
    EXPECT_TRUE(s == matrix(3, 3, {1, 1, 7, 2, 2, 8, 3, 3, 9}));
    // The rows are already ascending after the column sort, so this leaves the matrix as it is.
    EXPECT_TRUE(s.sort_rows());
    EXPECT_TRUE(s == matrix(3, 3, {1, 1, 7, 2, 2, 8, 3, 3, 9}));
    VArray r = matrix(2, 3, {3, 1, 2, 9, 8, 7});
    EXPECT_TRUE(r.sort_row(1));
    EXPECT_TRUE(r == matrix(2, 3, {3, 1, 2, 7, 8, 9}));
    EXPECT_TRUE(row({5}).sort_col(0));

    // Shuffles and random picks keep the multiset of rows or columns.
    const VArray big = counting(4, 6);
    // Element (r, c) is 6r + c, so a column is known by its top value and must rise by 6 per row.
    // A shuffle that mixed elements between columns would break that.
    const VArray shuffled = big.inq_shuffle_cols();
    std::vector<double> firsts;
    for (int c = 0; c < 6; ++c) {
        firsts.push_back(shuffled(0, c));
        for (int r = 1; r < 4; ++r)
            EXPECT_EQ(shuffled(r, c), shuffled(0, c) + 6 * r);
    }
    // The order after a shuffle is random, so the top values are sorted before they are compared.
    // This shows that no column was lost or repeated.
    std::sort(firsts.begin(), firsts.end());
    EXPECT_EQ(firsts, std::vector<double>({0, 1, 2, 3, 4, 5}));
    const VArray rows = big.inq_shuffle_rows();
    double total = 0.0;
    for (int i = 0; i < rows.inq_length(); ++i)
        total += rows(i);
    // The sum of 0 to 23 is 276 in whatever order the rows come.
    EXPECT_EQ(total, 276.0);
    const VArray picked = big.inq_random_cols(3);
    ASSERT_EQ(picked.inq_no_cols(), 3);
    // Top values differ between columns, so equal ones would mean that the same column was picked
    // twice.
    EXPECT_NE(picked(0, 0), picked(0, 1));
    EXPECT_EQ(big.inq_random_col_subset(2).inq_no_cols(), 2);

    VArray t = column({0, 1});
    t.atan();
    EXPECT_EQ(t(1), std::atan(1.0));
}
