// The eye finder's helpers: eyelids from an eye map, eye candidates, the sparse fill,
// the straightening of an eye map and the weighted median.

#include <gtest/gtest.h>

#include "Vision/OrvixFaceLib/EyeFinder/EyeFinderHelpers.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeFinderParams.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeRefinement.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

using namespace OrvixFaceLib;

namespace {

// Restores the process-wide switch after a test.
struct FastEvaluation {
    explicit FastEvaluation(bool on) : was(inq_fast_evaluation()) { set_fast_evaluation(on); }
    ~FastEvaluation() { set_fast_evaluation(was); }
    bool was;
};

EyeObservation with_map(const cv::Mat& map)
{
    EyeObservation o;
    o.eye_mask = map;
    o.mask_frame = {0, 0, static_cast<double>(map.cols - 1), 0, 0, static_cast<double>(map.rows - 1)};
    return o;
}

} // namespace

TEST(FindEyelidPoints, NarrowRegionsChangeNothingAndRectanglesGiveTheirEdges)
{
    cv::Mat narrow = cv::Mat::zeros(10, 12, CV_32F);
    narrow(cv::Rect(2, 3, 4, 4)) = 1.0f;
    EyeObservation a = with_map(narrow);
    find_eyelid_points(a, 0.5f);
    EXPECT_FALSE(a.eyelids_valid);

    cv::Mat solid = cv::Mat::zeros(10, 12, CV_32F);
    solid(cv::Rect(2, 3, 5, 4)) = 1.0f;
    EyeObservation b = with_map(solid);
    b.mask_frame = {100, 50, 11, 0, 0, 9};
    find_eyelid_points(b, 0.5f);
    ASSERT_TRUE(b.eyelids_valid);
    const double xs[3] = {(2 + 4.0) / 2, 4.0, (6 + 4.0) / 2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(b.eyelids[i].x, 100 + xs[i]);
        EXPECT_DOUBLE_EQ(b.eyelids[i].y, 50 + 2.5);
        EXPECT_DOUBLE_EQ(b.eyelids[3 + i].y, 50 + 6.5);
    }
}

TEST(FindEyelidPoints, AColumnWithoutPixelsTakesTheNearestSetColumn)
{
    // A region whose mean column (4) has a gap in the rows: the left third column (3)
    // and the middle column are set, the right third column (5) is empty in every row.
    cv::Mat map = cv::Mat::zeros(12, 12, CV_32F);
    map(cv::Rect(2, 2, 3, 6)) = 1.0f;   // columns 2..4
    map(cv::Rect(5, 2, 1, 1)) = 1.0f;   // column 5, one pixel on row 2
    map(cv::Rect(6, 2, 1, 6)) = 1.0f;   // column 6
    EyeObservation o = with_map(map);
    o.eyelids[2] = {-1000, -1000};
    o.eyelids[5] = {-1000, -1000};
    find_eyelid_points(o, 0.5f);
    ASSERT_TRUE(o.eyelids_valid);
    for (int i = 0; i < 6; ++i) {
        EXPECT_GT(o.eyelids[i].y, 0) << i;
        EXPECT_LT(o.eyelids[i].y, 12) << i;
    }
}

TEST(EyeCandidates, ScoresAndThresholds)
{
    const EyeDetectionParams& block = EyeFinderParams::default_params().detection;
    std::vector<cv::Point2d> out = {{1, 1}};
    EXPECT_NEAR(score_eye_candidates(cv::Mat::zeros(50, 50, CV_32F), 0.5f, out, block), 3.8, 1e-12);
    EXPECT_TRUE(out.empty());
    // One blob of the expected size (sqrt(0.037) x 84 = 16.2 pixels a side: 16 x 16).
    cv::Mat one = cv::Mat::zeros(60, 60, CV_32F);
    one(cv::Rect(10, 20, 16, 16)) = 1.0f;
    const double cost = score_eye_candidates(one, 0.5f, out, block);
    const double expected_size = std::sqrt(0.037) * 84;
    EXPECT_NEAR(cost, 1.9 + 0.2 * (expected_size / 16 - 1), 1e-9);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_DOUBLE_EQ(out[0].x, 17.5);
    // Two blobs a span apart are chosen as a pair, in order of x.
    cv::Mat two = cv::Mat::zeros(60, 120, CV_32F);
    two(cv::Rect(10, 20, 16, 16)) = 1.0f;
    two(cv::Rect(10 + 84, 20, 16, 16)) = 1.0f;
    score_eye_candidates(two, 0.5f, out, block);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_LT(out[0].x, out[1].x);

    cv::Mat faint = cv::Mat::zeros(30, 30, CV_32F);
    faint(cv::Rect(5, 5, 8, 8)) = 0.005f;
    EXPECT_FLOAT_EQ(static_cast<float>(choose_eye_candidates(faint, out, block)), 0.002f);
    cv::Mat dim = cv::Mat::zeros(30, 30, CV_32F);
    dim.at<float>(3, 3) = 0.0039f;
    EXPECT_EQ(choose_eye_candidates(dim, out, block), 0);
    EXPECT_TRUE(out.empty());
}

TEST(FillSparseMap, CompletesARampAndIsOffWithoutFastEvaluation)
{
    cv::Mat ramp(9, 12, CV_32F), sparse = cv::Mat::zeros(9, 12, CV_32F);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) {
            ramp.at<float>(y, x) = 3.0f * x + 5.0f * y;
            if (y % 2 == 0 && x % 2 == 0)
                sparse.at<float>(y, x) = ramp.at<float>(y, x);
        }
    {
        FastEvaluation off(false);
        cv::Mat unchanged = sparse.clone();
        fill_sparse_map(unchanged, 0, 9, 0, 12);
        EXPECT_EQ(cv::norm(unchanged, sparse, cv::NORM_INF), 0);
    }
    FastEvaluation on(true);
    fill_sparse_map(sparse, 0, 9, 0, 12);
    // Inside the evaluated grid the ramp is exact; the even last column copies its
    // neighbour.
    EXPECT_EQ(cv::norm(sparse(cv::Rect(0, 0, 11, 9)), ramp(cv::Rect(0, 0, 11, 9)), cv::NORM_INF), 0);
    for (int y = 0; y < 9; ++y)
        EXPECT_EQ(sparse.at<float>(y, 11), ramp.at<float>(y, 10));
}

TEST(StraightenPatch, AnAlignedMapStaysAndATurnedOneIsWarped)
{
    EyeObservation o = with_map(cv::Mat::ones(4, 6, CV_32F));
    o.mask_frame.x = 3;
    o.mask_frame.y = 2;
    EXPECT_EQ(straighten_patch(o, cv::Rect(0, 0, 20, 20), nullptr), cv::Rect(3, 2, 6, 4));
    EXPECT_EQ(o.eye_mask.size(), cv::Size(6, 4));

    EyeObservation t = with_map(cv::Mat::ones(5, 5, CV_32F));
    t.mask_frame = {10, 10, 0, 4, -4, 0};  // turned a quarter
    const cv::Rect r = straighten_patch(t, cv::Rect(0, 0, 30, 30), nullptr);
    EXPECT_EQ(r.width, t.eye_mask.cols);
    EXPECT_EQ(t.mask_frame.ux, r.width - 1);
    EXPECT_GT(cv::countNonZero(t.eye_mask), 0);
}

TEST(WeightedMedianIndex, Table)
{
    double h[256] = {};
    h[10] = 1;
    h[20] = 1;
    h[30] = 2;
    EXPECT_EQ(weighted_median_index(h, 256), 20);
    double none[256] = {};
    EXPECT_EQ(weighted_median_index(none, 256), 0);
}

TEST(PaintDirection, TintsByAngle)
{
    cv::Vec3b p(100, 100, 100);
    paint_direction(p, {0, 0}, 1);
    EXPECT_EQ(p, cv::Vec3b(100, 100, 100));
    paint_direction(p, {2, 0}, 1);  // angle 0, full strength: s = 0.5
    EXPECT_EQ(p, cv::Vec3b(0, 128, 128));
}
