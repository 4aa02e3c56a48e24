/*
 * Checks sums of a float array with double, int, byte and float arrays and with points, and the
 * correlation between rows. Operands are meant to be rounded to float before they are added, so
 * the expected values are written as float expressions and compared exactly. The correlation is
 * compared with a plain double computation on random samples, within a tolerance. A failing sum or
 * correlation returns an empty array, while a failing in-place sum leaves its target unchanged.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"

#include "ReportCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// Takes the shape first and doubles as values, which are rounded to float through a VArray. Only
// the pointer is handed on, so v must hold at least rows * cols values.
VArrayF floats(int rows, int cols, std::vector<double> v)
{
    return VArrayF(VArray(rows, cols, v.data()));
}

} // namespace

TEST(VArrayFSums, SumsWithArraysOfEveryType)
{
    VArrayF a = floats(1, 2, {0.2, 250});
    const VArrayF with_double = a + VArray(1, 2, std::vector<double> {0.1, 1}.data());
    EXPECT_EQ(with_double(0), 0.2f + 0.1f);
    VImage bytes(1, 2, 1);
    bytes.fill(255);
    const VArrayF with_bytes = a + bytes;
    // 250 + 255 is summed as floats and does not saturate at 255.
    EXPECT_EQ(with_bytes(1), 505.0f);
    EXPECT_EQ(with_bytes.inq_no_cols(), 2);

    VArrayInt ints(1, 2);
    ints.set(0, 16777217); // not a float: rounds to 16777216
    a.add_in_place(ints);
    // Floats just above 2^24 lie 2 apart. Without rounding the int first, the sum 16777217.2 would
    // end at 16777218 and the check would fail.
    EXPECT_EQ(a(0), 16777216.0f + 0.2f);
    // Adding a copy of itself doubles the array: 250 becomes 500, as the int added before was 0 at
    // this position.
    a += VArrayF(a);
    EXPECT_EQ(a(1), 500.0f);
    a.add_in_place(bytes);
    a.add_in_place(VArray(1, 2));
    EXPECT_EQ(a(1), 755.0f);

    ReportCapture capture;
    EXPECT_TRUE((a + VArray(1, 1)).is_empty());
    EXPECT_EQ(capture.last(), "VArrayF::add -- the other array holds fewer elements than this one\n");
    // The same shortage is reported under a different method name here than for operator + above.
    a += VImage(1, 1, 1);
    EXPECT_EQ(capture.last(), "VArrayF::add_in_place -- the other array holds fewer elements than this one\n");
    EXPECT_EQ(a(1), 755.0f);
}

TEST(VArrayFSums, SumWithAPoint)
{
    const VArrayF pair = floats(2, 1, {1, 2});
    const VArrayF moved = pair + VPoint2D(0.5, 0.25);
    EXPECT_EQ(moved(0), 1.5f);
    EXPECT_EQ(moved(1), 2.25f);
    // The point is added to the first two elements in storage order, whatever the shape. The rest
    // are copied, so the last stays 4.
    const VArrayF longer = floats(2, 2, {1, 2, 3, 4}) + VPoint2D(1, 1);
    EXPECT_EQ(longer(0), 2.0f);
    EXPECT_EQ(longer(3), 4.0f);

    ReportCapture capture;
    EXPECT_TRUE((floats(1, 1, {1}) + VPoint2D(1, 1)).is_empty());
    EXPECT_EQ(capture.last(), "VArrayF::add -- a point needs an array of at least two elements\n");
}

TEST(VArrayFSums, RowCorrelation)
{
    set_random_seed(11); // the same draws on every run
    const VArrayF rows = floats(2, 3, {1, 2, 3, 2, 4, 6});
    // The centred rows are -1 0 1 and -2 0 2. Their products sum to 4, and 4 / (1 * 2 * 2) = 1.
    const VArrayF r = rows.inq_row_correlation(VArray(std::vector<double> {2, 4}), VArray(std::vector<double> {1, 2}));
    ASSERT_EQ(r.inq_no_rows(), 2);
    ASSERT_EQ(r.inq_no_cols(), 2);
    EXPECT_EQ(r(0, 0), 1.0f);
    EXPECT_EQ(r(0, 1), 1.0f);
    EXPECT_EQ(r(1, 0), 1.0f);
    EXPECT_EQ(r(1, 1), 1.0f);

    // Against a plain computation of the sample correlation.
    const int n = 6, samples = 40;
    VArray x(n, samples);
    for (int i = 0; i < x.inq_no_elements(); ++i)
        x(i) = random_normal();
    VArray mean, deviation;
    mean.set_mean_along(x, 1);
    VArray centred;
    centred.set_rows_minus(x, mean);
    // The array starts out empty, so it needs its size before the loop writes to it. The assertion
    // stops the test if that fails.
    ASSERT_TRUE(deviation.resize(n, 1, 1));
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (int k = 0; k < samples; ++k)
            s += centred(i, k) * centred(i, k);
        // The divisor must be samples - 1 here because the expected correlation below uses it too.
        // With both equal the diagonal comes out as 1.
        deviation(i) = std::sqrt(s / (samples - 1));
    }
    const VArrayF correlation = VArrayF(x).inq_row_correlation(mean, deviation);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0;
            for (int k = 0; k < samples; ++k)
                s += centred(i, k) * centred(j, k);
            EXPECT_NEAR(correlation(i, j), s / (deviation(i) * deviation(j) * (samples - 1)), 1e-5) << i << j;
        }

    ReportCapture capture;
    // One mean for two rows is refused even though the deviations are complete.
    EXPECT_TRUE(rows.inq_row_correlation(VArray(std::vector<double> {2}), VArray(std::vector<double> {1, 2})).is_empty());
    EXPECT_EQ(capture.last(),
              "VArrayF::inq_row_correlation -- the means or deviations hold fewer values than there are rows\n");
}
