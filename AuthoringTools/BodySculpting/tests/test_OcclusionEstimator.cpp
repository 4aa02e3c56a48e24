/*
 * Checks how per-part score maps and masks become a back-to-front list of 15 bones. The tests
 * follow the estimator's own path: inq_evidence compares scores where two masks overlap,
 * find_priority_order turns the signs of that evidence into a list, and estimate runs the whole
 * chain and stores the result in a BodyModel. Expected results are worked out independently in the
 * test by brute force, then compared with what the estimator returns. Parts are indexed 0 to 8 and
 * reach the list through the bones table, while a later position in the list means nearer the
 * front.
 */
#include "AuthoringTools/BodySculpting/Fitting/OcclusionEstimator.h"

#include "BodyModelTestSupport.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Containers/VPriority.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

constexpr int parts = OcclusionEstimator::no_parts;
// Maps a part index, which is also a mask, map or evidence index, to its bone number in the list;
// part 4 is bone 8. The numbers ascend, so in the identity list a higher part lies in front of a
// lower one.
constexpr std::array<int, parts> bones = {4, 5, 6, 7, 8, 11, 12, 13, 14};

std::vector<int> identity_list()
{
    std::vector<int> list(15);
    std::iota(list.begin(), list.end(), 0);
    return list;
}

// A bone that is not in the list gets the list's length, one past the last position, so it would
// compare as in front of the bones that are there.
int position_of(const std::vector<int>& list, int bone)
{
    return static_cast<int>(std::find(list.begin(), list.end(), bone) - list.begin());
}

// Both ends of each range are included: rows 0 to 5 by columns 0 to 5 sets 36 cells of one layer
// and leaves the rest as they were.
void fill_block(VArray& a, int layer, int r0, int r1, int c0, int c1, double value)
{
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            a(r, c, layer) = value;
}

// Pairwise verdicts straight from the evidence: the part whose score is
// higher over the shared cells lies in front, so its bone must come later in
// the back-to-front list. Counts the verdicts the list contradicts.
int disagreements(const VArray& evidence, const std::vector<int>& list)
{
    int count = 0;
    for (int k = 0; k < parts; ++k)
        for (int l = k + 1; l < parts; ++l) {
            // Zero evidence gives no verdict, so such a pair can't be contradicted. This also lets
            // a list of only three bones be scored when the other parts have no evidence.
            if (evidence(k, l) == 0.0)
                continue;
            const int front = evidence(k, l) > 0.0 ? bones[k] : bones[l];
            const int back = evidence(k, l) > 0.0 ? bones[l] : bones[k];
            if (position_of(list, front) < position_of(list, back))
                ++count;
        }
    return count;
}

// The first matrix marks the pairs that have a verdict, the second those where the row part wins.
// A pair marked in the first but not in the second is won by the column part.
VPriority order_from(const VArray& evidence)
{
    return OcclusionEstimator::find_priority_order(evidence != 0.0, evidence > 0.0);
}

} // namespace

TEST(OcclusionEstimator, OrderMatrixMarksLaterPartsWhoseBoneStandsBefore)
{
    std::mt19937 rng(7);
    std::vector<std::vector<int>> orders = {identity_list()};
    // The two extremes: the identity list must give an all-zero matrix, since the bone numbers
    // ascend with the parts, and the reversed list sets the 36 entries above the diagonal.
    std::vector<int> reversed = identity_list();
    std::reverse(reversed.begin(), reversed.end());
    orders.push_back(reversed);
    for (int i = 0; i < 4; ++i) {
        std::vector<int> shuffled = identity_list();
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        orders.push_back(shuffled);
    }
    for (const std::vector<int>& list : orders) {
        const VArray m = OcclusionEstimator::inq_order_matrix(VPriority(list));
        ASSERT_EQ(m.inq_no_rows(), parts);
        ASSERT_EQ(m.inq_no_cols(), parts);
        for (int i = 0; i < parts; ++i)
            for (int j = 0; j < parts; ++j) {
                const bool before = position_of(list, bones[j]) < position_of(list, bones[i]);
                // Entries below the diagonal stay 0 whatever the list says, and so does the
                // diagonal, because a bone never stands before itself.
                EXPECT_EQ(m(i, j), j >= i && before ? 1.0 : 0.0) << i << " " << j;
            }
    }
}

TEST(OcclusionEstimator, EvidenceSumsScoreDifferencesOverSharedCells)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> n(0.0, 1.0);
    const int rows = 12, cols = 10;
    VArray masks(rows, cols, parts), maps(rows, cols, parts);
    for (int l = 0; l < parts; ++l)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const double x = u(rng);
                // About half the cells are empty, some are exactly 1 and the rest lie between 0.8
                // and 1. The fractional values show that a mask only selects cells and doesn't
                // weight the scores.
                masks(r, c, l) = x < 0.5 ? 0.0 : (x < 0.8 ? 1.0 : x);
                maps(r, c, l) = n(rng);
            }
    const VArray evidence = OcclusionEstimator::inq_evidence(masks, maps);
    for (int k = 0; k < parts; ++k)
        for (int l = 0; l < parts; ++l) {
            double expected = 0.0;
            // Only the upper triangle carries evidence; the diagonal and the lower triangle are
            // expected to be 0.
            if (k < l)
                for (int r = 0; r < rows; ++r)
                    for (int c = 0; c < cols; ++c)
                        if (masks(r, c, k) != 0.0 && masks(r, c, l) != 0.0)
                            expected += maps(r, c, k) - maps(r, c, l);
            EXPECT_NEAR(evidence(k, l), expected, 1e-9) << k << " " << l;
        }
}

TEST(OcclusionEstimator, NoOverlapKeepsTheIdentityOrder)
{
    set_random_seed(5);
    std::mt19937 rng(5);
    std::normal_distribution<double> n(0.0, 1.0);
    // Part j covers its own strip of columns.
    VArray masks(6, 3 * parts, parts), maps(6, 3 * parts, parts);
    for (int j = 0; j < parts; ++j)
        fill_block(masks, j, 0, 5, 3 * j, 3 * j + 2, 1.0);
    // Random scores everywhere, so zero evidence can come only from the masks sharing no cell.
    for (int i = 0; i < maps.inq_no_elements(); ++i)
        maps(i) = n(rng);
    const VArray evidence = OcclusionEstimator::inq_evidence(masks, maps);
    for (int i = 0; i < evidence.inq_no_elements(); ++i)
        EXPECT_EQ(evidence(i), 0.0);
    EXPECT_EQ(order_from(evidence).inq_list(), identity_list());

    // Through a whole model: no scores, no evidence, the identity order.
    std::shared_ptr<BodyModel> model = fitted_model();
    // Starts the model from 14 down to 0, so finding the identity order afterwards proves that
    // estimate wrote it.
    std::vector<int32_t> reversed(15);
    std::iota(reversed.rbegin(), reversed.rend(), 0);
    model->set_curve_priority_list(reversed);
    OcclusionEstimator(0).estimate(VArray(200, 100, parts), 0, model);
    const std::vector<int32_t> list = model->inq_curve_priority_list();
    EXPECT_EQ(std::vector<int>(list.begin(), list.end()), identity_list());
}

TEST(OcclusionEstimator, SingleOverlapPutsTheHigherPartInFront)
{
    struct Case {
        int k, l;
        bool k_higher;
    };
    // In each case k is less than l, so the verdict sits in the upper triangle. The cases with k
    // higher go against the identity order and force a change; the others already agree with it.
    const Case cases[] = {{0, 4, true}, {2, 8, true}, {1, 3, true}, {6, 7, true}, {5, 6, false}, {0, 8, false}};
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << t.k << " " << t.l << " " << t.k_higher);
        set_random_seed(11);
        std::mt19937 rng(11);
        std::normal_distribution<double> n(0.0, 0.1);
        VArray masks(9, 9, parts), maps(9, 9, parts);
        fill_block(masks, t.k, 0, 5, 0, 5, 1.0);
        // The two blocks share rows and columns 3 to 5, nine cells. With scores of 1 against noise
        // of deviation 0.1, the evidence is close to 9 or -9, so its sign is not in doubt.
        fill_block(masks, t.l, 3, 8, 3, 8, 1.0);
        for (int i = 0; i < maps.inq_no_elements(); ++i)
            maps(i) = n(rng);
        fill_block(maps, t.k_higher ? t.k : t.l, 0, 8, 0, 8, 1.0);

        const VArray evidence = OcclusionEstimator::inq_evidence(masks, maps);
        const std::vector<int> list = order_from(evidence).inq_list();
        std::vector<int> sorted = list;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, identity_list());
        EXPECT_EQ(disagreements(evidence, list), 0);
        const int front = t.k_higher ? bones[t.k] : bones[t.l];
        const int back = t.k_higher ? bones[t.l] : bones[t.k];
        EXPECT_GT(position_of(list, front), position_of(list, back));
        // The identity order already satisfies this verdict, so it must come back unchanged, not
        // merely as some other valid order.
        if (!t.k_higher) {
            EXPECT_EQ(list, identity_list());
        }
    }
}

TEST(OcclusionEstimator, CycleIsReportedAndTheBestOrderUsed)
{
    // Parts 0, 1 and 2 meet pairwise in three separate blocks: 0 beats 1,
    // 1 beats 2 and 2 beats 0, which no order satisfies.
    VArray masks(3, 9, parts), maps(3, 9, parts);
    const std::array<std::array<int, 2>, 3> pairs = {{{0, 1}, {1, 2}, {2, 0}}};
    for (int b = 0; b < 3; ++b) {
        const auto [winner, loser] = pairs[static_cast<std::size_t>(b)];
        // Each block is 3 by 3 cells with scores 1 against 0, so the evidence is 9 for parts (0,
        // 1) and (1, 2), and -9 for (0, 2), where part 2 wins.
        fill_block(masks, winner, 0, 2, 3 * b, 3 * b + 2, 1.0);
        fill_block(masks, loser, 0, 2, 3 * b, 3 * b + 2, 1.0);
        fill_block(maps, winner, 0, 2, 3 * b, 3 * b + 2, 1.0);
    }
    const VArray evidence = OcclusionEstimator::inq_evidence(masks, maps);

    // The fewest contradictions any order of the three bones can reach.
    std::vector<int> three = {bones[0], bones[1], bones[2]};
    // Three verdicts exist, so 3 is the upper bound. The bones start in ascending order, which
    // next_permutation needs to visit all six orders; 6, 5, 4 for instance breaks only the verdict
    // that 2 beats 0.
    int fewest = 3;
    do {
        fewest = std::min(fewest, disagreements(evidence, three));
    } while (std::next_permutation(three.begin(), three.end()));
    ASSERT_EQ(fewest, 1);

    // The result must reach the same minimum whatever the seed, though the list itself may differ
    // between seeds.
    for (const int seed : {1, 2, 3}) {
        set_random_seed(seed);
        testing::internal::CaptureStdout();
        const std::vector<int> list = order_from(evidence).inq_list();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("Unable to find\n"), std::string::npos) << seed;
        EXPECT_EQ(disagreements(evidence, list), fewest) << seed;
    }
}

TEST(OcclusionEstimator, HotPartLandsInFrontOfEveryPartItOverlaps)
{
    set_random_seed(17);
    std::shared_ptr<BodyModel> model = fitted_model();
    const int rows = 200, cols = 100, hot = 4; // the spine
    VArray maps(rows, cols, parts);
    // The other layers stay at 0, so only pairs with the hot part get evidence, and the remaining
    // pairs put no demand on the order.
    fill_block(maps, hot, 0, rows - 1, 0, cols - 1, 1.0);

    // The masks sit at a quarter of the model's scale: each part's mask
    // covers the cell of its polygon's mean point.
    const VArray masks = OcclusionEstimator::inq_polygon_masks(*model, rows, cols);
    for (int j = 0; j < parts; ++j) {
        const VContour polygon = model->inq_bone_contour(bones[j], true, true);
        // Stops here on an empty polygon, since the mean below divides by its size.
        ASSERT_FALSE(polygon.empty()) << j;
        double x = 0.0, y = 0.0;
        for (int i = 0; i < polygon.size(); ++i) {
            x += polygon.inq_point(i).x;
            y += polygon.inq_point(i).y;
        }
        x /= polygon.size();
        y /= polygon.size();
        // Rows come from y and columns from x: a mean point at x 100, y 200 is looked up in row
        // 50, column 25.
        EXPECT_GT(masks(static_cast<int>(y / 4.0), static_cast<int>(x / 4.0), j), 0.0) << j;
    }

    OcclusionEstimator(0).estimate(maps, 0, model);
    const std::vector<int32_t> stored = model->inq_curve_priority_list();
    const std::vector<int> list(stored.begin(), stored.end());
    std::vector<int> sorted = list;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, identity_list());
    int overlapping = 0;
    for (int j = 0; j < parts; ++j) {
        if (j == hot)
            continue;
        bool shared = false;
        for (int r = 0; r < rows && !shared; ++r)
            for (int c = 0; c < cols && !shared; ++c)
                shared = masks(r, c, j) != 0.0 && masks(r, c, hot) != 0.0;
        if (!shared)
            continue;
        ++overlapping;
        EXPECT_GT(position_of(list, bones[hot]), position_of(list, bones[j])) << j;
    }
    // Without at least one overlapping part the loop above would check nothing and still pass.
    EXPECT_GT(overlapping, 0);
}

TEST(OcclusionEstimator, MisshapenInputsAreReportedAndChangeNothing)
{
    std::vector<int32_t> reversed(15);
    std::iota(reversed.rbegin(), reversed.rend(), 0);
    // One layer too few, one too many, no layer dimension and an empty array, where nine layers
    // are needed.
    const VArray shapes[] = {VArray(20, 10, 8), VArray(20, 10, 10), VArray(20, 10), VArray()};
    for (const VArray& maps : shapes) {
        std::shared_ptr<BodyModel> model = fitted_model();
        model->set_curve_priority_list(reversed);
        ReportCapture reports;
        OcclusionEstimator(0).estimate(maps, 0, model);
        // The reversed list differs from the identity, so a fallback order written by mistake
        // would show up here.
        EXPECT_EQ(model->inq_curve_priority_list(), reversed) << maps.inq_no_layers();
        ASSERT_EQ(reports.count(), 1);
        EXPECT_TRUE(reports.last().startsWith("OcclusionEstimator::estimate() -- ")) << reports.last().toStdString();
    }
    {
        ReportCapture reports;
        OcclusionEstimator(0).estimate(VArray(20, 10, parts), 0, nullptr);
        EXPECT_EQ(reports.count(), 1);
    }
    {
        ReportCapture reports;
        const VArray small(8, 8);
        // An 8 by 8 matrix doesn't fit nine parts, so the identity order is returned with a
        // report. Masks and maps of different widths still yield a 9 by 9 result, which makes two
        // reports in this block.
        EXPECT_EQ(OcclusionEstimator::find_priority_order(small, small).inq_list(), identity_list());
        EXPECT_EQ(OcclusionEstimator::inq_evidence(VArray(5, 5, parts), VArray(5, 6, parts)).inq_no_elements(),
                  parts * parts);
        EXPECT_EQ(reports.count(), 2);
    }
}
