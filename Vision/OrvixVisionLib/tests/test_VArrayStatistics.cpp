/*
 * Checks the VArray reductions against hand-worked numbers and against OpenCV: values over the
 * whole array or along one dimension, percentiles, vector products, centring and the ranking of
 * distinct values. Inputs are small literals from row, column and matrix, which list elements row
 * by row, and arrays are compared through is_equal_within with a tolerance, often 0. Calls with
 * unsuitable input are checked for the value they return and in many cases for the text they
 * report. A ReportCapture has to exist before such a call, and last() has to be read before
 * another call reports.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace OrvixVisionLib;

TEST(VArrayStatistics, WholeArrayReductions)
{
    // The reductions run while this table is initialised, so the loop below merely compares.
    // Variance divides by n: for 1 to 4 it is (2.25 + 0.25 + 0.25 + 2.25) / 4 = 1.25. Sparsity is
    // the percentage of zeros, 2 of 4 giving 50. The quadratic difference subtracts first, (3, 5)
    // - (0, 1) = (3, 4), hence 25. In the last case exp(1000) would overflow a double, so the sum
    // cannot be formed directly.
    const struct
    {
        const char* name;
        double result, expected;
    } cases[] = {
        {"mean", row({1, 2, 3, 4}).inq_mean(), 2.5},
        {"var", row({1, 2, 3, 4}).inq_var(), 1.25},
        {"std", row({1, 2, 3, 4}).inq_std(), std::sqrt(1.25)},
        {"prod", row({1, 2, 3, 4}).inq_prod(), 24},
        {"prod empty", VArray().inq_prod(), 1},
        {"max", row({1, 7, -3}).inq_max(), 7},
        {"min", row({1, 7, -3}).inq_min(), -3},
        {"median odd", row({3, 1, 2}).inq_median(), 2},
        {"median even", row({4, 1, 3, 2}).inq_median(), 2.5},
        {"median upper", row({4, 1, 3, 2}).inq_median_upper(), 3},
        {"trimmed", row({9, 1, 8, 2, 7, 3, 6, 4, 5}).inq_trimmed_mean(0.5), 5},
        {"trimmed none", row({1, 2, 6}).inq_trimmed_mean(0), 3},
        {"sparsity", row({0, 1, 0, 2}).inq_sparsity(), 50},
        {"norm squared", row({3, 4}).inq_norm_squared(), 25},
        {"frobenius", matrix(2, 2, {1, 1, 1, 1}).inq_frobenius_norm(), 2},
        {"dot", row({1, 2, 3}).inq_dot_product(column({4, 5, 6})), 32},
        {"dot normalised", row({3, 4}).inq_dot_product_normalised(row({6, 8})), 1},
        {"dist squared", row({1, 1}).inq_dist_squared(row({4, 5})), 25},
        {"dist", row({1, 1}).inq_dist(row({4, 5})), 5},
        {"quadratic", matrix(2, 2, {1, 2, 3, 4}).inq_quadratic_product(column({1, 2})), 1 + 2 * 2 + 3 * 2 + 4 * 4},
        {"quadratic difference", VArray::eye_array(2).inq_quadratic_product(column({3, 5}), column({0, 1})), 25},
        {"log-sum-exp large", row({1000, 1000}).inq_exp_sum_log_total(), 1000 + std::log(2.0)},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.result, c.expected, 1e-12) << c.name;
    // NaN compares unequal even to itself, so these cases cannot sit in the table. An empty
    // product has the neutral value 1, but an empty median or maximum has no such value.
    EXPECT_TRUE(std::isnan(VArray().inq_median()));
    EXPECT_TRUE(std::isnan(VArray().inq_max()));

    // Against OpenCV's mean and standard deviation over a random matrix.
    std::mt19937 generator(21);
    std::normal_distribution<double> normal(3.0, 2.0);
    VArray a(7, 9);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a(i) = normal(generator);
    // This header shares the array's buffer without copying it, so the array must outlive mat and
    // keep its size.
    cv::Mat mat(7, 9, CV_64F, a.inq_data_ptr());
    cv::Scalar mean, deviation;
    // OpenCV also divides by n here, which is why the deviations can agree. A single-channel
    // result sits in slot 0 of the scalar.
    cv::meanStdDev(mat, mean, deviation);
    EXPECT_NEAR(a.inq_mean(), mean[0], 1e-12);
    EXPECT_NEAR(a.inq_std(), deviation[0], 1e-12);
    double lo = 0, hi = 0;
    cv::minMaxLoc(mat, &lo, &hi);
    // The extremes are picked from the elements, not computed, so exact equality is right.
    EXPECT_EQ(a.inq_min(), lo);
    EXPECT_EQ(a.inq_max(), hi);

    ReportCapture capture;
    // The answer for unsuitable input differs by method: 0 for the norm and the dot product, 1e30
    // for the squared distance, NaN for the quadratic product. A caller cannot test for one common
    // failure value.
    EXPECT_EQ(matrix(2, 2, {1, 2, 3, 4}).inq_norm_squared(), 0.0);
    EXPECT_EQ(capture.last(), "VArray::inq_norm_squared -- the norm is only defined for vectors\n");
    EXPECT_EQ(row({1, 2}).inq_dist_squared(matrix(2, 2, {1, 2, 3, 4})), 1e30);
    EXPECT_EQ(capture.last(), "VArray::inq_dist_squared -- inputs must be vectors of same size");
    EXPECT_EQ(row({1, 2}).inq_dot_product(row({1, 2, 3})), 0.0);
    EXPECT_TRUE(std::isnan(matrix(2, 2, {1, 2, 3, 4}).inq_quadratic_product(column({1}))));
}

TEST(VArrayStatistics, ReductionsAlongDimensions)
{
    // The rows are (1, 5, 2) and (4, 0, 6). The argument names the dimension that is collapsed, so
    // 0 leaves one value per column and 1 leaves one per row.
    const VArray a = matrix(2, 3, {1, 5, 2, 4, 0, 6});
    EXPECT_TRUE(a.inq_max(0).is_equal_within(row({4, 5, 6}), 0));
    EXPECT_TRUE(a.inq_max(1).is_equal_within(column({5, 6}), 0));
    EXPECT_TRUE(a.inq_min(0).is_equal_within(row({1, 0, 2}), 0));
    // A matrix has a single layer, so summing over dimension 2 returns it unchanged.
    EXPECT_TRUE(a.inq_sum(2).is_equal_within(a, 0));
    EXPECT_TRUE(a.inq_sum(1).is_equal_within(column({8, 10}), 0));
    EXPECT_TRUE(a.inq_arg_max(0).is_equal_within(row({1, 0, 1}), 0));
    EXPECT_TRUE(a.inq_arg_max(1).is_equal_within(column({1, 2}), 0));
    EXPECT_TRUE((a.inq_sum(1) / 3).is_equal_within(column({8.0 / 3, 10.0 / 3}), 1e-15));
    // Column 0 holds 1 and 4 with mean 2.5, giving (2.25 + 2.25) / 2 = 2.25.
    EXPECT_TRUE(a.inq_var(0).is_equal_within(row({2.25, 6.25, 4}), 1e-15));
    EXPECT_TRUE(a.inq_std(0).is_equal_within(row({1.5, 2.5, 2}), 1e-15));
    // The second argument replaces the computed means. About 0, column 0 gives (1 + 16) / 2 = 8.5.
    EXPECT_TRUE(a.inq_var(0, row({0, 0, 0})).is_equal_within(row({8.5, 12.5, 20}), 1e-15));
    // On a tie the first position wins: 7 stands at 1 and 2, and the answer is 1.
    EXPECT_TRUE(row({3, 7, 7}).inq_arg_max(1).is_equal_within(matrix(1, 1, {1}), 0));
    EXPECT_TRUE(a.max0().is_equal_within(a.inq_max(0), 0));
    EXPECT_TRUE(a.sum1().is_equal_within(a.inq_sum(1), 0));
    EXPECT_TRUE(a.min2().is_equal_within(a, 0));
    // The form without inq_ overwrites its own array, shrinking 2 x 3 to 1 x 3, so it needs a copy
    // of the const input.
    VArray in_place(a);
    in_place.max(0);
    EXPECT_TRUE(in_place.is_equal_within(row({4, 5, 6}), 0));

    // The linear index fills one layer before the next, so place (0, 0) holds 0, 4 and 8, which
    // sum to 12.
    VArray layered(2, 2, 3);
    for (int i = 0; i < layered.inq_no_elements(); ++i)
        layered(i) = i;
    EXPECT_TRUE(layered.inq_sum(2).is_equal_within(matrix(2, 2, {12, 15, 18, 21}), 0));

    ReportCapture capture;
    // A dimension out of range gives a silent empty array here, whereas inq_arg_max reports its
    // refusals.
    EXPECT_TRUE(a.inq_max(3).is_empty());
    EXPECT_EQ(capture.count(), 0);
    EXPECT_TRUE(VArray().inq_arg_max(0).is_empty());
    EXPECT_EQ(capture.last(), "VArray::inq_arg_max - array is empty");
    EXPECT_TRUE(a.inq_arg_max(2).is_empty());
    EXPECT_EQ(capture.last(), "VArray::inq_arg_max --  not implemented for dimensions greater than two\n");
}

TEST(VArrayStatistics, PercentilesAndSummary)
{
    // The ramp falls from 100 to 0, so the values must be put in order first. With 101 of them,
    // percentile i is exactly i.
    VArray ramp(1, 101);
    for (int i = 0; i <= 100; ++i)
        ramp(i) = 100 - i;
    const VArray p = ramp.inq_percentiles(1);
    ASSERT_EQ(p.inq_no_cols(), 101);
    for (int i = 0; i <= 100; ++i)
        EXPECT_EQ(p(i), i);
    const VArray single = matrix(1, 1, {5}).inq_percentiles(1);
    EXPECT_EQ(single.inq_no_cols(), 101);
    EXPECT_EQ(single.inq_max(), 0.0);

    const VString text = row({1, 2, 3}).inq_statistics(VString(""));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.to_std_string().rfind("=====================================\nNo data = 3\nMean = 2.000000", 0), 0u);
    EXPECT_NE(row({1, 2, 3}).inq_statistics(VString("Head")).to_std_string().find("=\nHead\nNo data = 3\n"),
              std::string::npos);
}

TEST(VArrayStatistics, VectorProductsAndLogSumExp)
{
    EXPECT_TRUE(row({1, 0, 0}).inq_cross_product(column({0, 1, 0})).is_equal_within(column({0, 0, 1}), 0));
    EXPECT_TRUE(column({1, 2}).inq_outer_product().is_equal_within(matrix(2, 2, {1, 2, 2, 4}), 0));
    EXPECT_TRUE(row({1, 2}).inq_outer_product().is_equal_within(matrix(2, 2, {1, 2, 2, 4}), 0));
    ReportCapture capture;
    EXPECT_TRUE(row({1, 2}).inq_cross_product(row({1, 2, 3})).is_empty());
    EXPECT_EQ(capture.last(), "VArray::inq_cross_product -- both inputs must be length 3 vectors\n");
    EXPECT_TRUE(matrix(2, 2, {1, 2, 3, 4}).inq_outer_product().is_empty());

    EXPECT_TRUE(column({0, 0}).inq_exp_sum_norm_col().is_equal_within(column({0.5, 0.5}), 0));
    const VArray a = matrix(2, 3, {1, 5, 2, 4, 0, 1000});
    const VArray col = a.inq_exp_sum_log_col();
    // The expected value takes the column maximum out before exponentiating and adds it back. For
    // 2 and 1000 that leaves exp(-998) + exp(0), which does not overflow.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(col(c), std::log(std::exp(a(0, c) - a.inq_max(0)(c)) + std::exp(a(1, c) - a.inq_max(0)(c))) +
                                a.inq_max(0)(c),
                    1e-12);
    // Keeping dim 0 gives one value per row, keeping dim 1 one per column.
    const VArray small = matrix(2, 3, {1, 5, 2, 4, 0, 6});
    // The argument is the dimension kept, the opposite of inq_sum, where it is the one summed
    // over.
    const VArray per_row = small.inq_exp_sum_log(0);
    ASSERT_EQ(per_row.inq_no_rows(), 2);
    ASSERT_EQ(per_row.inq_no_cols(), 1);
    EXPECT_NEAR(per_row(1), std::log(std::exp(4.0) + std::exp(0.0) + std::exp(6.0)), 1e-12);
    const VArray per_col = small.inq_exp_sum_log(1);
    ASSERT_EQ(per_col.inq_no_cols(), 3);
    EXPECT_NEAR(per_col(2), std::log(std::exp(2.0) + std::exp(6.0)), 1e-12);
    EXPECT_TRUE(small.inq_exp_sum_log(7).is_empty());
}

TEST(VArrayStatistics, CentringAndDistinctValues)
{
    const VArray a = matrix(2, 3, {1, 2, 3, 10, 20, 30});
    // The mean is taken across the columns, one value per row: 2 for the first row and 20 for the
    // second.
    EXPECT_TRUE(a.inq_remove_column_mean().is_equal_within(matrix(2, 3, {-1, 0, 1, -10, 0, 10}), 1e-12));
    VArray in_place(a);
    in_place.remove_column_mean();
    EXPECT_TRUE(in_place.is_equal_within(a.inq_remove_column_mean(), 0));
    EXPECT_TRUE(a.inq_add_to_rows(column({1, 2})).is_equal_within(matrix(2, 3, {2, 3, 4, 12, 22, 32}), 0));
    const VArray standard = a.inq_standardised();
    EXPECT_TRUE(standard.inq_sum(1).is_equal_within(column({0, 0}), 1e-12));
    EXPECT_TRUE(standard.inq_std(1).is_equal_within(column({1, 1}), 1e-12));
    ReportCapture capture;
    VArray cube(2, 2, 2);
    // A refused call leaves the in-place array as it was, with its 2 * 2 * 2 = 8 elements.
    cube.remove_column_mean();
    EXPECT_EQ(cube.inq_no_elements(), 8);
    EXPECT_EQ(capture.last(), "Varray::remove_column_mean -- not implemented for dimensions greater than two\n");

    EXPECT_TRUE(row({3, 1, 3, 2}).inq_unique().is_equal_within(row({1, 2, 3}), 0));
    EXPECT_TRUE(VArray().inq_unique().is_empty());
    // Ids are ranks: large, negative and fractional labels never index anything.
    const struct
    {
        // In the second case -5 < 0.5 < 2e9 gives the ranks 0, 1 and 2, and the repeated -5 shares
        // rank 0. A NaN gets -1 and uses up no rank.
        VArray labels, ids;
    } cases[] = {{row({10, 30, 10}), row({0, 1, 0})},
                 {row({-5, 2e9, 0.5, -5}), row({0, 2, 1, 0})},
                 {row({nan_value, 1}), row({-1, 0})}};
    for (const auto& c : cases)
        EXPECT_TRUE(c.labels.inq_unique_ids().is_equal_within(c.ids, 0));
    EXPECT_TRUE(row({0, -2, 3, 0}).inq_non_zero_indices().is_equal_within(row({1, 2}), 0));
}
