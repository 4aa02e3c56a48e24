/*
 * Checks how double arrays are built and accessed: construction from buffers, containers and
 * images, the static functions that return filled or random arrays, element lookup, and bulk
 * copies in and out. Tables of cases compare both the dimensions and the elements, because the
 * same values can sit in different shapes. Dimensions are listed columns first, while constructors
 * and subscripts take rows first. Failing calls return an empty array, a null pointer, false or a
 * plain number, and the report captured before the next failing call tells which check refused
 * them.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QVector>

#include <opencv2/core.hpp>

#include <cmath>
#include <set>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// Lists the five dimensions as columns, rows, layers and two more, so a 3 x 4 array gives 4 3 1 1
// 1.
std::vector<int> dims_of(const VArray& a)
{
    std::vector<int> d;
    for (int i = 0; i < 5; ++i)
        d.push_back(a.inq_dim(i));
    return d;
}

} // namespace

TEST(VArrayFactories, ConstructorsFromSizesBuffersAndContainers)
{
    const VArray a(3, 4);
    EXPECT_EQ(dims_of(a), (std::vector<int> {4, 3, 1, 1, 1}));
    EXPECT_EQ(a.inq_no_zeros(), 12);
    VArray layered(2, 2, 3);
    layered(0, 0, 1) = 5;
    // A layer holds 2 * 2 = 4 elements, so the second layer begins at index 4.
    EXPECT_EQ(layered.inq_data_ptr()[4], 5);
    VArray indexed(3, 4);
    indexed(1, 2) = 9;
    EXPECT_EQ(indexed.inq_data_ptr()[6], 9);

    const double d[] = {1, 2, 3, 4, 5, 6};
    const int i[] = {-1, 2, 3, 4};
    // The largest 32-bit unsigned value shows that the conversion does not pass through a signed
    // int, which would turn it into -1.
    const unsigned u[] = {4294967295u, 7};
    const float f[] = {0.5f, 1.5f, 2.5f, 3.5f};
    const unsigned char c[] = {0, 255, 7, 8};
    // The label is printed when a case fails. The dimensions follow the order of dims_of and the
    // values follow storage order.
    struct Case {
        const char* what;
        VArray array;
        std::vector<int> dims;
        std::vector<double> values;
    };
    // A pointer with one count makes a column, and with two counts rows then columns. A set comes
    // out sorted. Side by side, the column 1, 2 and the 2 x 3 matrix give the rows 1 1 2 3 and 2 4
    // 5 6. An empty vector still has one column, but an empty list of arrays has all dimensions 0.
    const Case cases[] = {
        {"rows cols doubles", VArray(2, 3, d), {3, 2, 1, 1, 1}, {1, 2, 3, 4, 5, 6}},
        {"double column", VArray(d, 2), {1, 2, 1, 1, 1}, {1, 2}},
        {"double matrix", VArray(d, 3, 2), {2, 3, 1, 1, 1}, {1, 2, 3, 4, 5, 6}},
        {"int column", VArray(i, 2), {1, 2, 1, 1, 1}, {-1, 2}},
        {"int matrix", VArray(i, 2, 2), {2, 2, 1, 1, 1}, {-1, 2, 3, 4}},
        {"unsigned column", VArray(u, 2), {1, 2, 1, 1, 1}, {4294967295.0, 7}},
        {"unsigned matrix", VArray(u, 1, 2), {2, 1, 1, 1, 1}, {4294967295.0, 7}},
        {"float column", VArray(f, 1), {1, 1, 1, 1, 1}, {0.5}},
        {"float matrix", VArray(f, 2, 2), {2, 2, 1, 1, 1}, {0.5, 1.5, 2.5, 3.5}},
        {"float layers", VArray(f, 1, 2, 2), {2, 1, 2, 1, 1}, {0.5, 1.5, 2.5, 3.5}},
        {"byte column", VArray(c, 2), {1, 2, 1, 1, 1}, {0, 255}},
        {"byte matrix", VArray(c, 2, 2), {2, 2, 1, 1, 1}, {0, 255, 7, 8}},
        {"int vector", VArray(std::vector<int> {3, -4}), {1, 2, 1, 1, 1}, {3, -4}},
        {"unsigned vector", VArray(std::vector<unsigned> {3}), {1, 1, 1, 1, 1}, {3}},
        {"float vector", VArray(std::vector<float> {0.25f}), {1, 1, 1, 1, 1}, {0.25}},
        {"double vector", VArray(std::vector<double> {1, 2, 3, 4, 5}), {1, 5, 1, 1, 1}, {1, 2, 3, 4, 5}},
        {"empty vector", VArray(std::vector<double> {}), {1, 0, 1, 1, 1}, {}},
        {"set", VArray(std::set<double> {3, 1, 2}), {1, 3, 1, 1, 1}, {1, 2, 3}},
        {"bools", VArray(std::vector<bool> {true, false, true}), {1, 3, 1, 1, 1}, {1, 0, 1}},
        {"Qt vector", VArray(QVector<double> {7, 8}), {1, 2, 1, 1, 1}, {7, 8}},
        {"side by side", VArray(std::vector<VArray> {VArray(d, 2), VArray(2, 3, d)}), {4, 2, 1, 1, 1},
         {1, 1, 2, 3, 2, 4, 5, 6}},
        {"nothing side by side", VArray(std::vector<VArray> {}), {0, 0, 0, 0, 0}, {}},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(dims_of(k.array), k.dims) << k.what;
        EXPECT_EQ(elements_of(k.array), k.values) << k.what;
    }

    ReportCapture capture;
    const VArray mismatched(std::vector<VArray> {VArray(2, 1), VArray(3, 1)});
    EXPECT_TRUE(mismatched.is_empty());
    EXPECT_EQ(capture.last(), "VArray::VArray -- the arrays to place side by side differ in rows or layers\n");

    // OpenCV keeps colour as blue, green, red. The array holds the channels in the opposite order,
    // red first.
    cv::Mat bgr(1, 1, CV_8UC3, cv::Scalar(10, 20, 30));
    const VArray from_mat(bgr);
    EXPECT_EQ(elements_of(from_mat), (std::vector<double> {30, 20, 10}));
}

TEST(VArrayFactories, FilledArrays)
{
    VImage like(2, 3, 4);
    // Only the shape is taken from the byte image, here 2 * 3 * 4 = 24 elements.
    EXPECT_EQ(VArray::zeros_array(like).inq_no_layers(), 4);
    EXPECT_EQ(VArray::ones_array(like).inq_no_zeros(), 0);
    // Only the size is checked here, so the test promises nothing about the values in the new
    // array.
    EXPECT_EQ(VArray::create_array(like).inq_no_elements(), 24);
    // A single size makes a square array.
    EXPECT_EQ(VArray::create_array(3).inq_no_elements(), 9);
    EXPECT_EQ(VArray::zeros_array(2).inq_no_rows(), 2);
    EXPECT_EQ(VArray::ones_array(2, 1, 2).inq_no_elements(), 4);
    EXPECT_EQ(elements_of(VArray::eye_array(3, 2)), (std::vector<double> {1, 0, 0, 1, 0, 0}));
    EXPECT_TRUE(VArray::eye_array(VArray(3, 3)) == VArray::eye_array(3));
    EXPECT_EQ(elements_of(VArray::index_array(3)), (std::vector<double> {0, 1, 2}));
    EXPECT_EQ(VArray::index_array(3).inq_no_rows(), 1);
    EXPECT_EQ(VArray::index_column_array(3).inq_no_cols(), 1);
    EXPECT_TRUE(VArray::index_array(0).is_empty());

    struct Refusal {
        VArray result;
        const char* message;
    };
    ReportCapture capture;
    // The calls run while this table is initialised. A braced list is evaluated from left to
    // right, so message i belongs to entry i, and the capture has to exist beforehand. A 1 x 1
    // array is refused as well, although it is square.
    const Refusal refusals[] = {
        {VArray::eye_array(VArray(2, 3)), "VArray::eye_array -- the matrix must be two dimensional and square\n"},
        {VArray::eye_array(VArray(1, 1)), "VArray::eye_array -- the matrix must be two dimensional and square\n"},
        {VArray::grid_xy_array(1, 0, 0, 1, 2, 2), "VArray::grid_xy_array -- arguments are incorrectly specified.\n"},
    };
    // This must stop the test on a mismatch, since the loop reads three messages by index.
    ASSERT_EQ(capture.count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(refusals[i].result.is_empty());
        EXPECT_EQ(capture.inq_messages()[i], refusals[i].message);
    }

    const VArray grid = VArray::grid_xy_array(0, 1, 0, 2, 2, 3);
    EXPECT_EQ(grid.inq_no_rows(), 2);
    EXPECT_EQ(grid.inq_no_cols(), 6);
    // Each column is one point, x in the first row and y in the second. The x values 0, 1 run
    // fastest, repeated for y = 0, 1 and 2, which makes 2 * 3 = 6 columns.
    EXPECT_EQ(elements_of(grid), (std::vector<double> {0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 2, 2}));
    // With a single step in x only the start 3 is used, and the end 5 does not appear.
    EXPECT_EQ(elements_of(VArray::grid_xy_array(3, 5, 1, 1, 1, 2)), (std::vector<double> {3, 3, 1, 1}));

    const VArray kernel = VArray::gaussian_array(1, 1);
    ASSERT_EQ(kernel.inq_no_rows(), 3);
    EXPECT_NEAR(kernel.inq_sum(), 1.0, 1e-15);
    // Index 4 is the centre of the 3 x 3 kernel.
    EXPECT_EQ(kernel.inq_arg_max_index(), 4);
    EXPECT_EQ(kernel(0, 1), kernel(1, 0));
    EXPECT_EQ(kernel(0, 0), kernel(2, 2));
    // One step from the centre, a Gaussian of width 1 falls by the factor exp(-1 / 2), so the
    // ratio is exp(0.5).
    EXPECT_NEAR(kernel(1, 1) / kernel(1, 0), std::exp(0.5), 1e-12);
    EXPECT_EQ(elements_of(VArray::gaussian_array(0, 1)), (std::vector<double> {1}));
}

TEST(VArrayFactories, RandomAndSeededArrays)
{
    // The seed is an argument, so the array can be repeated without calling set_random_seed.
    const VArray seeded = VArray::rand_seeded_array(2, 2, 0);
    EXPECT_TRUE(seeded == VArray::rand_seeded_array(2, 2, 0));
    EXPECT_FALSE(seeded == VArray::rand_seeded_array(2, 2, 1));
    // The first value: s = (0 * 214013 + 2531011) mod 2e32, then one more step.
    const double s1 = 2531011.0 * 214013 + 2531011;
    EXPECT_DOUBLE_EQ(seeded(0), s1 * 5e-33);
    for (double v : elements_of(seeded)) {
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 1);
    }

    set_random_seed(7);
    const VArray uniform = VArray::rand_array(10, 10, 2);
    EXPECT_EQ(uniform.inq_no_layers(), 2);
    for (double v : elements_of(uniform)) {
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 1);
    }
    // Seeding again restarts the sequence. Without it the second array would go on from where the
    // first one ended.
    set_random_seed(7);
    EXPECT_TRUE(VArray::rand_array(10, 10, 2) == uniform);
    const VArray normal = VArray::randn_array(50);
    EXPECT_NEAR(normal.inq_mean(), 0, 0.1);
}

TEST(VArrayFactories, ElementAccess)
{
    const std::vector<double> v {10, 20, 30};
    const VArray a(v);
    // Halfway between 20 and 30. Position 2 is accepted too, as it falls exactly on the last
    // element.
    EXPECT_EQ(a.inq_lin(1.5), 25);
    EXPECT_EQ(a.inq_lin(2), 30);
    EXPECT_EQ(a.inq_lin_clamped(-3), 10);
    EXPECT_EQ(a.inq_lin_clamped(9), 30);
    ReportCapture capture;
    // Positions whose neighbour would lie outside the array are refused.
    EXPECT_EQ(a.inq_lin(2.5), 0);
    // A refused position yields 0 along with the report, so the value alone does not tell it from
    // a stored 0.
    EXPECT_EQ(capture.last(), "VArray::inq_lin) - out of bounds\n");
    EXPECT_EQ(a.inq_lin(-0.5), 0);

    EXPECT_EQ(a.find(20), 1);
    // The first match is returned, and -1 when there is none.
    EXPECT_EQ(VArray(std::vector<double> {1, 7, 7}).find(7), 1);
    EXPECT_EQ(VArray(std::vector<double> {1, 2}).find(7), -1);
    EXPECT_EQ(a.inq_last(), 30);
    EXPECT_EQ(VArray().inq_last(), -1);
    EXPECT_EQ(capture.last(), "VArray::inq_last -- array is empty\n");

    VArray m(2, 3);
    // The result is row, then column: 5 = 1 * 3 + 2. An array with several layers adds the layer
    // as a third entry, as in 23 = 3 * 6 + 1 * 3 + 2.
    EXPECT_EQ(m.inq_ind2sub(5), (std::vector<int> {1, 2}));
    EXPECT_EQ(VArray(4, 1).inq_ind2sub(2), (std::vector<int> {2, 0}));
    EXPECT_EQ(VArray(1, 4).inq_ind2sub(2), (std::vector<int> {0, 2}));
    EXPECT_EQ(VArray(2, 3, 4).inq_ind2sub(23), (std::vector<int> {1, 2, 3}));
    EXPECT_EQ(m.inq_sub2ind(std::vector<int> {1, 2}), 5);
    EXPECT_EQ(m.inq_sub2ind(1, 2, 0), 5);
    EXPECT_EQ(VArray(2, 3, 4).inq_sub2ind(1, 2, 3), 23);
    EXPECT_EQ(VArray(2, 3, 4).inq_sub2ind(1, 2, 3, 0, 0), 23);
    EXPECT_EQ(VArray(2, 3, 4).inq_sub2ind(std::vector<int> {1, 2, 3}), 23);

    m(1, 1) = 4;
    EXPECT_EQ(m.inq_value(1, 1), 4);
    EXPECT_EQ(m.inq_row_ptr(1)[1], 4);
    // The pointer is to the top of the column inside row-wise storage, so the next row is 3
    // elements on, one full row length.
    EXPECT_EQ(m.inq_col_ptr(1)[3], 4);
    // A single row does not count as two dimensional here, so callers must be ready for a null
    // pointer.
    EXPECT_EQ(VArray(1, 3).inq_row_ptr(0), nullptr);
    EXPECT_EQ(capture.last(), "VArray::inq_row_ptr - this is not a 2D array\n");
    EXPECT_EQ(VArray(2, 2, 2).inq_col_ptr(0), nullptr);
    EXPECT_EQ(capture.last(), "VArray::inq_col_ptr - this is not a 2D array\n");

    VArray grid(2, 2);
    grid(1) = 10;
    grid(2) = 20;
    grid(3) = 30;
    // The first position is the row and the second the column: -4 is held at row 0 and 7 at column
    // 1, where 10 is stored. The other way round it would be 20.
    EXPECT_EQ(grid.inq_bilinear_clamped(-4, 7, 0), 10);
    // In the middle all four elements weigh the same: (0 + 10 + 20 + 30) / 4 = 15.
    EXPECT_EQ(grid.inq_bilinear_clamped(0.5, 0.5, 0), 15);

    const VArray dims = VArray(2, 3, 4).inq_dims();
    EXPECT_EQ(elements_of(dims), (std::vector<double> {3, 2, 4, 1, 1}));
    EXPECT_EQ(VArray(2, 3).inq_q_image().format(), QImage::Format_Indexed8);
}

TEST(VArrayFactories, BulkCopies)
{
    VArray a(2, 2);
    const double values[] = {1, 2, 3, 4, 5};
    ReportCapture capture;
    // Five values do not fit four elements, and nothing is copied, not even the part that would
    // fit.
    EXPECT_FALSE(a.set_data(values, 5));
    EXPECT_EQ(capture.last(), "VArray::set_data -- too much data to fit in array\n");
    EXPECT_EQ(a.inq_no_zeros(), 4);
    EXPECT_TRUE(a.set_data(values, 2));
    EXPECT_EQ(elements_of(a), (std::vector<double> {1, 2, 0, 0}));
    // Without a count, as many values are read as the array has elements, so the buffer must hold
    // that many. Here the four read end exactly at the last of the five.
    EXPECT_TRUE(a.set_data(values + 1));
    EXPECT_EQ(elements_of(a), (std::vector<double> {2, 3, 4, 5}));
    EXPECT_FALSE(a.set_data(nullptr));
    EXPECT_EQ(capture.last(), "VArray::set_data -- pointer is null\n");
    EXPECT_FALSE(a.set_col_data(nullptr, 0));
    // Writing 1, 2 into column 1 gives 2 1 / 4 2. Writing 4, 5 into row 0 then replaces the 1 at
    // the crossing, so the order of the two calls matters.
    EXPECT_TRUE(a.set_col_data(values, 1));
    EXPECT_TRUE(a.set_row_data(values + 3, 0));
    EXPECT_EQ(elements_of(a), (std::vector<double> {4, 5, 4, 2}));

    double out[4] = {};
    // The target needs room for all the elements, since no size is passed.
    EXPECT_TRUE(a.copy_data(out));
    EXPECT_EQ(out[3], 2);
    EXPECT_FALSE(a.copy_data(nullptr));
    EXPECT_EQ(capture.last(), "VArray::copy_data -- array to copy to is NULL\n");
    EXPECT_FALSE(VArray().copy_data(out));
    EXPECT_EQ(capture.last(), "VArray::copy_data -- this array is empty\n");

    const QVector<double> q = a.to_qvector();
    EXPECT_EQ(q, (QVector<double> {4, 5, 4, 2}));
    VArray back;
    // A QVector carries no shape, so the 2 x 2 array comes back as a column of four.
    back.from_qvector(q);
    EXPECT_EQ(back.inq_no_rows(), 4);
    EXPECT_EQ(back.inq_no_cols(), 1);
}
