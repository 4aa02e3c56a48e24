#include "AuthoringTools/BodySculpting/Fitting/SkeletonEstimator.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "DataFolderTestSupport.h"
#include "SkeletonTrainingSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

constexpr int stride = 8;
constexpr int face_size = 48;
constexpr int grid_rows = 68;
constexpr int grid_cols = 48;

// A standing figure in heat-map cells: the 16 joints in skeleton order, then
// the belly button. Every limb part runs a multiple of four cells in x and y,
// so its quarter points fall on whole cells too.
constexpr int figure[17][2] = {
    {24, 6},  {24, 12}, {24, 17}, {29, 16}, {33, 24}, {33, 32}, {19, 16}, {15, 24}, {15, 32},
    {24, 36}, {28, 37}, {28, 49}, {28, 61}, {20, 37}, {20, 49}, {20, 61}, {24, 31},
};

// The limb table: joint A, the 1/4, 1/2 and 3/4 channels, joint B.
constexpr int limb_channels[8][5] = {
    {3, 25, 17, 26, 4},   {4, 27, 18, 28, 5},   {6, 29, 19, 30, 7},   {7, 31, 20, 32, 8},
    {10, 33, 21, 34, 11}, {11, 35, 22, 36, 12}, {13, 37, 23, 38, 14}, {14, 39, 24, 40, 15},
};

struct Cell {
    double x;
    double y;
};

// Where each of the 41 channels peaks for the figure moved by (dx, dy).
std::vector<Cell> channel_cells(int dx, int dy)
{
    std::vector<Cell> cells(41);
    for (int c = 0; c < 17; ++c)
        cells[c] = {static_cast<double>(figure[c][0] + dx), static_cast<double>(figure[c][1] + dy)};
    for (const auto& limb : limb_channels) {
        const Cell a = cells[limb[0]];
        const Cell b = cells[limb[4]];
        for (int k = 1; k < 4; ++k)
            cells[limb[k]] = {a.x + (b.x - a.x) * k / 4.0, a.y + (b.y - a.y) * k / 4.0};
    }
    return cells;
}

VArray empty_maps(int layers = 41) { return VArray(grid_rows, grid_cols, layers); }

// Adds a Gaussian blob of spread one cell.
void add_blob(VArray& maps, int channel, Cell at, double amplitude)
{
    for (int r = 0; r < maps.inq_no_rows(); ++r)
        for (int c = 0; c < maps.inq_no_cols(); ++c) {
            const double d2 = (c - at.x) * (c - at.x) + (r - at.y) * (r - at.y);
            maps(r, c, channel) += amplitude * std::exp(-d2 / 2.0);
        }
}

// Blobs of seeded strength at every channel's cell, except the channels
// left out.
VArray figure_maps(const std::vector<Cell>& cells, unsigned seed, const std::set<int>& left_out = {})
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> strength(0.6, 1.0);
    VArray maps = empty_maps();
    for (int c = 0; c < 41; ++c) {
        const double a = strength(rng);
        if (!left_out.count(c))
            add_blob(maps, c, cells[c], a);
    }
    return maps;
}

const VRect search_rect(grid_cols * stride, grid_rows * stride);

// The head square whose top and bottom sides are centred on the figure's
// forehead and chin cells' centres.
VRect head_rect_for(const std::vector<Cell>& cells)
{
    const VPoint2D centre((cells[0].x + 0.5) * stride, (cells[0].y + cells[1].y + 1.0) * 0.5 * stride);
    return VRect(centre, face_size, (cells[1].y - cells[0].y) * stride, 0.0);
}

// Training skeletons of the figure in network-input pixels (cell centres),
// moved and jittered with a seed, in images near the search rectangle's size.
TrainingSet figure_training_set(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> shift(-16.0, 16.0);
    std::normal_distribution<double> noise(0.0, 3.0);
    std::uniform_real_distribution<double> extra(0.0, 16.0);
    TrainingSet set;
    for (int k = 0; k < 200; ++k) {
        const double sx = shift(rng);
        const double sy = shift(rng);
        VPoint2DVec points;
        for (int j = 0; j < 16; ++j) {
            const double f = j < 2 ? 0.3 : 1.0;
            points.append_point(VPoint2D((figure[j][0] + 0.5) * stride + sx + f * noise(rng),
                                         (figure[j][1] + 0.5) * stride + sy + f * noise(rng)));
        }
        set.skeletons.push_back(points);
        set.sizes.emplace_back(std::floor(search_rect.width + extra(rng)), std::floor(search_rect.height + extra(rng)));
    }
    return set;
}

// A data folder holding the figure's "skeletons.bin" (or nothing) for the
// test's lifetime.
class EstimatorFolder
{
public:
    explicit EstimatorFolder(bool with_skeletons)
    {
        if (with_skeletons)
            write_file(dir.filePath("skeletons.bin"), training_file_bytes(figure_training_set(17)));
        scope.emplace(dir.path());
    }

private:
    QTemporaryDir dir;
    std::optional<ScopedDataFolder> scope;
};

void expect_near(const VPoint2D& p, double x, double y, double tolerance, const char* what)
{
    EXPECT_NEAR(p.x, x, tolerance) << what;
    EXPECT_NEAR(p.y, y, tolerance) << what;
}

// Limb joints, forehead and chin sit at their cells' centres in the model;
// chest, pelvis and belly button at their cells' corners.
double model_offset(int joint) { return (joint == 2 || joint == 9 || joint == 16) ? 0.0 : 0.5; }

} // namespace

TEST(SkeletonEstimator, JointsFromBlobsLandOnTheBlobs)
{
    EstimatorFolder folder(true);
    SkeletonEstimator estimator(VString(), stride, face_size);
    ASSERT_TRUE(estimator.has_positioner());
    EXPECT_EQ(estimator.inq_agree_radius(), 1.0);

    std::mt19937 rng(5);
    std::uniform_int_distribution<int> shift_x(-3, 3);
    std::uniform_int_distribution<int> shift_y(-2, 3);
    for (int trial = 0; trial < 3; ++trial) {
        const std::vector<Cell> cells = channel_cells(shift_x(rng), shift_y(rng));
        VArray maps = figure_maps(cells, 100 + trial);
        // A weaker left-wrist peak near the elbow: a short lower arm that
        // agrees only at its ends.
        add_blob(maps, 5, {cells[4].x + 3, cells[4].y + 4}, 0.5);

        auto model = std::make_shared<BodyModel>();
        estimator.estimate(maps, search_rect, head_rect_for(cells), model);

        EXPECT_EQ(estimator.inq_no_other_faces(), 0);
        const Skeleton& skeleton = model->inq_skeleton();
        ASSERT_EQ(skeleton.inq_no_vertices(), 16);
        for (int j = 0; j < 16; ++j) {
            const VPoint2D p = skeleton.inq_vertex_position(static_cast<unsigned>(j));
            expect_near(p, cells[j].x + model_offset(j), cells[j].y + model_offset(j), 0.05,
                        skeleton.inq_vertex(static_cast<unsigned>(j))->inq_name().c_str());
            EXPECT_TRUE(p.valid);
            EXPECT_TRUE(skeleton.inq_vertex(static_cast<unsigned>(j))->inq_pinned_flag());
            EXPECT_TRUE(estimator.inq_points()[j].valid) << j;
        }
        const VPoint2D belly = model->inq_belly_button();
        expect_near(belly, cells[16].x, cells[16].y, 0.05, "belly button");
        EXPECT_TRUE(belly.valid);

        // The face rectangle is the square on forehead and chin.
        const VRect face = model->inq_face()->inq_face_rect();
        expect_near(face.centre, cells[0].x + 0.5, (cells[0].y + cells[1].y) * 0.5 + 0.5, 1e-9, "face centre");
        EXPECT_NEAR(face.width, cells[1].y - cells[0].y, 1e-9);
        EXPECT_NEAR(face.height, cells[1].y - cells[0].y, 1e-9);
    }
}

TEST(SkeletonEstimator, MissingLowerArmLeavesTheWristToTheModel)
{
    EstimatorFolder folder(true);
    SkeletonEstimator estimator(VString(), stride, face_size);
    const std::vector<Cell> cells = channel_cells(0, 0);
    // No left lower arm beyond the elbow: its hypotheses list is empty, so
    // the left arm is an upper-only chain.
    const VArray maps = figure_maps(cells, 7, {5, 27, 18, 28});
    auto model = std::make_shared<BodyModel>();
    estimator.estimate(maps, search_rect, head_rect_for(cells), model);

    const VPoint2DVec& points = estimator.inq_points();
    expect_near(points[4], (cells[4].x + 0.5) * stride, (cells[4].y + 0.5) * stride, 1e-6, "elbow");
    EXPECT_TRUE(points[4].valid);
    EXPECT_FALSE(points[5].valid);
    // The wrist is the model's prediction given the rest, near the figure's.
    const VPoint2D wrist = model->inq_skeleton().inq_vertex_position(5u);
    EXPECT_LT(wrist.inq_dist(VPoint2D(cells[5].x + 0.5, cells[5].y + 0.5)), 1.5);
    EXPECT_TRUE(model->inq_skeleton().inq_vertex(5u)->inq_pinned_flag());
}

TEST(SkeletonEstimator, LimbHypotheses)
{
    EstimatorFolder folder(false);
    ReportCapture capture;
    // The left upper arm's channels: joint A (3) rises with the column, the
    // others are constant at channel + 1.
    VArray maps = empty_maps();
    for (int r = 0; r < grid_rows; ++r)
        for (int c = 0; c < grid_cols; ++c) {
            maps(r, c, 3) = c;
            for (int ch : {25, 17, 26, 4})
                maps(r, c, ch) = ch + 1;
        }
    const double others = 26 + 18 + 27 + 5;
    const SkeletonEstimator::LimbChannels& channels = SkeletonEstimator::limbs[SkeletonEstimator::left_upper_arm];

    struct Case {
        const char* name;
        int stride;
        std::vector<std::vector<Cell>> lists; // per position 0..4
        int count;                            // hypotheses expected
        Cell start, end;                      // of the first
        int no_agree;
        double dist_sum;
        double score;
    };
    const std::vector<Case> cases = {
        {"all five agree", 8, {{{10, 10}}, {{10, 15}}, {{10, 20}}, {{10, 25}}, {{10, 30}}}, 1, {10, 10}, {10, 30}, 5,
         0.0, 10 + others},
        {"ends only, just short", 8, {{{10, 10}}, {}, {}, {}, {{10, 33.9}}}, 1, {10, 10}, {10, 33.9}, 2, 3.0,
         10 + others},
        {"ends only, four face sizes long", 8, {{{10, 10}}, {}, {}, {}, {{10, 34}}}, 0, {}, {}, 0, 0, 0},
        {"extrapolated from the middle pair", 8, {{}, {{12, 14}}, {{14, 18}}, {}, {}}, 1, {10, 10}, {18, 26}, 2, 3.0,
         10 + others},
        {"stride below 8 agrees nowhere", 4, {{{10, 10}}, {{10, 15}}, {{10, 20}}, {{10, 25}}, {{10, 30}}}, 0, {}, {}, 0,
         0, 0},
        // Both starts lie within the agreement radius: one survives, the one
        // scoring higher (further right on the rising joint-A layer).
        {"near-duplicates keep the higher score", 8, {{{10, 10}, {10.4, 10}}, {}, {}, {}, {{10, 30}}}, 1, {10.4, 10},
         {10, 30}, 2, 3.0, 10.4 + others},
        {"distinct hypotheses both stay", 8, {{{10, 10}, {12, 10}}, {}, {}, {}, {{10, 30}}}, 2, {10, 10}, {10, 30}, 2,
         3.0, 10 + others},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        SkeletonEstimator estimator(VString(), test.stride, face_size);
        SkeletonEstimator::Candidates candidates(41);
        for (int k = 0; k < 5; ++k)
            for (const Cell& c : test.lists[k])
                candidates[channels[k]].push_back(VPoint2D(c.x, c.y));
        const std::vector<LimbHypothesis> h = estimator.calculate_limb_hypotheses(channels, candidates, maps);
        ASSERT_EQ(static_cast<int>(h.size()), test.count);
        if (h.empty())
            continue;
        expect_near(h[0].segment.inq_point_1(), test.start.x, test.start.y, 1e-9, "start");
        expect_near(h[0].segment.inq_point_2(), test.end.x, test.end.y, 1e-9, "end");
        EXPECT_EQ(h[0].no_agree, test.no_agree);
        EXPECT_NEAR(h[0].dist_sum, test.dist_sum, 1e-9);
        EXPECT_NEAR(h[0].score, test.score, 1e-9);
        EXPECT_EQ(h[0].joint_a, 3);
        EXPECT_EQ(h[0].joint_b, 4);
    }
}

TEST(SkeletonEstimator, LimbChainsJoinOrContinue)
{
    EstimatorFolder folder(false);
    ReportCapture capture;
    SkeletonEstimator estimator(VString(), stride, face_size);
    // The elbow channel (4) is 1 everywhere except 3 at cell (10, 20): 2.2
    // at (10, 19.6) and at (10, 20.4) by bilinear interpolation.
    VArray maps = empty_maps();
    for (int r = 0; r < grid_rows; ++r)
        for (int c = 0; c < grid_cols; ++c)
            maps(r, c, 4) = (r == 20 && c == 10) ? 3.0 : 1.0;

    LimbHypothesis upper;
    upper.segment = VLineSegment2D(VPoint2D(10, 10), VPoint2D(10, 19.6));
    upper.dist_sum = 0.5;
    upper.no_agree = 4;
    upper.score = 5.0;
    upper.joint_a = 3;
    upper.joint_b = 4;
    LimbHypothesis lower = upper;
    lower.segment = VLineSegment2D(VPoint2D(10, 20.4), VPoint2D(10, 30));
    lower.score = 4.0;
    lower.joint_a = 4;
    lower.joint_b = 5;
    LimbHypothesis apart = lower;
    apart.segment = VLineSegment2D(VPoint2D(10, 21), VPoint2D(10, 30));

    // Joined at the middle: the elbow counts once, at (10, 20).
    const std::vector<LimbChain> joined = estimator.calculate_limb_chains({upper}, {lower, apart}, maps);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_FALSE(joined[0].upper_only);
    expect_near(joined[0].inq_middle_joint(), 10, 20, 1e-9, "middle");
    EXPECT_NEAR(joined[0].dist_sum, 0.5 + 0.5 + 0.8, 1e-9);
    EXPECT_EQ(joined[0].no_agree, 8);
    EXPECT_NEAR(joined[0].score, 5.0 + 4.0 + 3.0 - 2.2 - 2.2, 1e-9);

    // No lower part: the upper part continued by its own length.
    const std::vector<LimbChain> alone = estimator.calculate_limb_chains({upper}, {}, maps);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_TRUE(alone[0].upper_only);
    expect_near(alone[0].inq_last_joint(), 10, 29.2, 1e-9, "continued end");
    EXPECT_NEAR(alone[0].dist_sum, 0.5 + 5.0, 1e-9);
    EXPECT_TRUE(estimator.calculate_limb_chains({}, {lower}, maps).empty());

    // Chosen by score: the upper-only side gives its first joint, the upper
    // part's end and an invalid last joint; the side without chains three
    // invalid points.
    const VPoint2DVec result = estimator.choose_limbs_by_score({upper}, {}, {}, {}, maps);
    ASSERT_EQ(result.size(), 6);
    expect_near(result[0], 10, 10, 1e-9, "first");
    expect_near(result[1], 10, 19.6, 1e-9, "middle");
    EXPECT_TRUE(result[0].valid && result[1].valid);
    for (int i = 2; i < 6; ++i)
        EXPECT_FALSE(result[i].valid) << i;

    // Overlap penalty: weight times the Gaussian of each joint distance.
    LimbChain other = alone[0];
    other.upper += VPoint2D(3, 4);
    other.lower += VPoint2D(3, 4);
    EXPECT_NEAR(alone[0].inq_overlap_penalty(other, 2.0, 15.0), 15.0 * 3 * std::exp(-25.0 / 8.0), 1e-12);
}

TEST(SkeletonEstimator, CandidatesAndOtherFaces)
{
    EstimatorFolder folder(false);
    ReportCapture capture;
    SkeletonEstimator estimator(VString(), stride, face_size);
    VArray maps = empty_maps();
    add_blob(maps, 0, {40, 40}, 1.0); // forehead outside the search rectangle
    add_blob(maps, 2, {40, 40}, 1.0); // chest outside
    add_blob(maps, 2, {10, 10}, 0.7); // chest inside
    add_blob(maps, 3, {5, 5}, 0.5);
    add_blob(maps, 3, {15, 15}, 0.9);
    const VRect small(VPoint2D(0, 0), VPoint2D(160, 160));
    const SkeletonEstimator::Candidates c = estimator.inq_candidates(maps, small);
    ASSERT_EQ(c.size(), 41u);
    ASSERT_EQ(c[0].size(), 1u);
    expect_near(c[0][0], 40, 40, 1e-9, "forehead kept");
    ASSERT_EQ(c[2].size(), 1u);
    expect_near(c[2][0], 10, 10, 1e-9, "chest inside");
    ASSERT_EQ(c[3].size(), 2u);
    expect_near(c[3][0], 15, 15, 1e-9, "strongest first");
    EXPECT_TRUE(c[5].empty());

    struct Case {
        const char* name;
        std::vector<Cell> foreheads;
        std::vector<Cell> chins;
        VRect head;
        int expected;
    };
    const VRect head(VPoint2D(100, 100), 48, 48, 0.0);
    const std::vector<Case> cases = {
        {"no head, two chins", {{12, 12}}, {{12, 13}, {30, 13}}, VRect(), 2},
        {"no head, one of each", {{12, 12}}, {{12, 13}}, VRect(), 0},
        {"no head, two foreheads and three chins", {{1, 1}, {2, 2}}, {{1, 3}, {2, 3}, {3, 3}}, VRect(), 5},
        // (96, 96) is 5.7 from the centre, (160, 96) is 60.1: beyond 48.
        {"head, one far forehead", {{12, 12}, {20, 12}}, {{12, 12}}, head, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        SkeletonEstimator::Candidates candidates(41);
        for (const Cell& f : test.foreheads)
            candidates[0].push_back(VPoint2D(f.x, f.y));
        for (const Cell& f : test.chins)
            candidates[1].push_back(VPoint2D(f.x, f.y));
        estimator.count_other_faces(candidates, test.head);
        EXPECT_EQ(estimator.inq_no_other_faces(), test.expected);
    }
}

TEST(SkeletonEstimator, WithoutAHead)
{
    EstimatorFolder folder(true);
    SkeletonEstimator estimator(VString(), stride, face_size);
    const std::vector<Cell> cells = channel_cells(0, 0);
    VArray maps = figure_maps(cells, 11);
    add_blob(maps, 1, {40, 60}, 0.3); // a weaker second chin

    auto model = std::make_shared<BodyModel>();
    estimator.estimate(maps, search_rect, VRect(), model);
    EXPECT_EQ(estimator.inq_no_other_faces(), 2);
    const VPoint2DVec& points = estimator.inq_points();
    for (int j : {0, 1})
        expect_near(points[j], (cells[j].x + 0.5) * stride, (cells[j].y + 0.5) * stride, 1e-6, "face point");
    // Without a head width nothing snaps to chest, pelvis or belly button.
    for (int j : {2, 9, 16})
        EXPECT_FALSE(points[j].valid) << j;

    // No face candidates at all: the search rectangle's defaults.
    const VArray faceless = figure_maps(cells, 11, {0, 1});
    estimator.estimate(faceless, search_rect, VRect(), model);
    expect_near(estimator.inq_points()[0], 0.5 * search_rect.width, 0.2 * search_rect.height, 1e-9, "forehead");
    expect_near(estimator.inq_points()[1], 0.5 * search_rect.width, 0.3 * search_rect.height, 1e-9, "chin");
    expect_near(model->inq_skeleton().inq_vertex_position(0u), 0.5 * grid_cols, 0.2 * grid_rows, 1e-9, "model");
}

TEST(SkeletonEstimator, SnappedPoint)
{
    EstimatorFolder folder(false);
    ReportCapture capture;
    SkeletonEstimator estimator(VString(), stride, face_size);
    VArray maps = empty_maps();
    add_blob(maps, 3, {10, 10}, 1.0);
    add_blob(maps, 3, {40, 10}, 0.8);
    // Penalty: max(0, distance / 6 - 2) (stride 8, face size 48), the
    // distance measured from the point less half a cell.
    struct Case {
        Cell point;
        int channel;
        Cell expected;
    };
    const std::vector<Case> cases = {
        {{38.5, 10.5}, 3, {40.5, 10.5}}, // stronger one 28 away: 1 - 2.67 < 0.8
        {{20.5, 10.5}, 3, {10.5, 10.5}}, // 10 and 20 away: 1.0 against -0.53
        {{25.5, 10.5}, 3, {10.5, 10.5}}, // both 15 away: 0.5 against 0.3
        {{28.5, 10.5}, 3, {40.5, 10.5}}, // 18 and 12 away: 0 against 0.8
        {{7.25, 3.75}, 4, {7.25, 3.75}}, // no maxima: unchanged
    };
    for (const Case& test : cases) {
        const VPoint2D p = estimator.inq_snapped_point(VPoint2D(test.point.x, test.point.y), maps, test.channel);
        expect_near(p, test.expected.x, test.expected.y, 1e-9, "snapped");
    }
    const int before = capture.count();
    const VPoint2D p = estimator.inq_snapped_point(VPoint2D(1, 2), maps, 41);
    expect_near(p, 1, 2, 0.0, "no such channel");
    EXPECT_EQ(capture.count(), before + 1);
}

TEST(SkeletonEstimator, WrongLayerCountLeavesTheModel)
{
    EstimatorFolder folder(true);
    SkeletonEstimator estimator(VString(), stride, face_size);
    const std::vector<Cell> cells = channel_cells(0, 0);
    auto model = std::make_shared<BodyModel>();
    const VPoint2DVec before = model->inq_skeleton().inq_vertex_position_vector();
    for (int layers : {40, 42, 9}) {
        ReportCapture capture;
        VArray maps = empty_maps(layers);
        for (int c = 0; c < std::min(layers, 41); ++c)
            add_blob(maps, c, cells[c], 1.0);
        estimator.estimate(maps, search_rect, head_rect_for(cells), model);
        ASSERT_EQ(capture.count(), 1) << layers;
        EXPECT_TRUE(capture.last().startsWith("SkeletonEstimator::estimate -- ")) << capture.last().toStdString();
        const VPoint2DVec after = model->inq_skeleton().inq_vertex_position_vector();
        ASSERT_EQ(after.size(), before.size());
        for (int j = 0; j < before.size(); ++j)
            EXPECT_EQ(after[j], before[j]) << j;
    }
}

TEST(SkeletonEstimator, WithoutSkeletonFileLeavesUnmeasuredJointsUnplaced)
{
    EstimatorFolder folder(false);
    ReportCapture capture;
    SkeletonEstimator estimator(VString(), stride, face_size);
    EXPECT_FALSE(estimator.has_positioner());
    ASSERT_EQ(capture.count(), 1);
    EXPECT_TRUE(capture.last().startsWith("SkeletonEstimator::SkeletonEstimator -- ")) << capture.last().toStdString();

    const std::vector<Cell> cells = channel_cells(1, 1);
    auto model = std::make_shared<BodyModel>();
    estimator.estimate(figure_maps(cells, 3), search_rect, head_rect_for(cells), model);
    EXPECT_EQ(capture.count(), 1);

    // Face and legs come from the heat maps alone (the legs are chosen by
    // score); every other joint is left for the user.
    const Skeleton& skeleton = model->inq_skeleton();
    for (int j = 0; j < 16; ++j) {
        const SkeletonVertex* v = skeleton.inq_vertex(static_cast<unsigned>(j));
        const VPoint2D p = v->inq_position();
        if (j <= 1 || j >= 10) {
            EXPECT_TRUE(v->inq_pinned_flag()) << j;
            EXPECT_TRUE(p.valid) << j;
            expect_near(p, cells[j].x + model_offset(j), cells[j].y + model_offset(j), 0.05, v->inq_name().c_str());
        } else {
            EXPECT_FALSE(v->inq_pinned_flag()) << j;
            EXPECT_FALSE(p.valid) << j;
        }
    }
    EXPECT_FALSE(model->inq_belly_button().valid);
}
