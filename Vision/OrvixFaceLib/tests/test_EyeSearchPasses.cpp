// The eye finder's search stages called directly, with trees the tests build: the iris
// vote and its scale choice, the corner vote and which eye is seen mirrored, the
// refinement's side bytes and rescaling, and the passes that chain them (seeded,
// detected, turned).

#include <gtest/gtest.h>

#include "Vision/OrvixFaceLib/EyeFinder/EdgeRayPyramid.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeCornerSearch.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeFinderHelpers.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeFinderModels.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeFinderParams.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeObservation.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeRefinement.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeSearchPasses.h"
#include "Vision/OrvixFaceLib/tests/EyeFinderTestData.h"

#include <QTemporaryDir>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <numbers>

using namespace OrvixFaceLib;
using eye_tree_files::TreeBuilder;
using eye_tree_files::clamp_byte;

namespace {

// Every stage here describes pixels with four levels and one option byte.
constexpr int TAIL = eye_test_data::TAIL;
const std::vector<uint8_t> one_option = {0};

// The tree whose breadth-first records the builder gives (children of an internal
// node follow each other, in the order the records name them).
template <typename Tree>
Tree tree_of(const TreeBuilder& builder, int root, bool wide = false)
{
    const std::vector<uint8_t> bytes = builder.bytes(root, wide);
    const std::size_t record = wide ? 3 : 2;
    Tree tree;
    uint64_t next_child = 1;
    for (std::size_t i = 0; i + record <= bytes.size(); i += record) {
        typename decltype(tree.nodes)::value_type node;
        const int code = wide ? bytes[i] | (bytes[i + 1] << 8) : bytes[i];
        node.value = bytes[i + record - 1];
        if (code != 0) {
            node.feature = static_cast<decltype(node.feature)>(code - 1);
            node.child = next_child;
            next_child += 2;
        }
        tree.nodes.push_back(node);
    }
    return tree;
}

std::vector<ByteTree> leaf(int value)
{
    TreeBuilder b;
    return {tree_of<ByteTree>(b, b.leaf(value))};
}

std::vector<ByteTree> lookup(int feature, const std::function<int(int)>& f)
{
    TreeBuilder b;
    const int root = b.lookup(feature, f);
    return {tree_of<ByteTree>(b, root)};
}

// Evaluation on every pixel for the duration of a test.
class EveryPixel
{
public:
    EveryPixel() : was(inq_fast_evaluation()) { set_fast_evaluation(false); }
    ~EveryPixel() { set_fast_evaluation(was); }

private:
    bool was;
};

cv::Mat grey_picture(int rows, int cols)
{
    return cv::Mat(rows, cols, CV_8UC3, cv::Scalar(128, 128, 128));
}

EyeObservation eye_at(double cx, double cy, double along, double across)
{
    EyeObservation o;
    o.valid = true;
    o.eye_ellipse = {cx, cy, along, 0, 0, across};
    return o;
}

// The refinement block without the vote blur, so that the grid holds the raw votes.
EyeRefineParams unblurred_refine()
{
    EyeRefineParams p = EyeFinderParams::default_params().refine;
    p.vote_sigma = 0;
    return p;
}

} // namespace

TEST(EyeIrisVote, VotesMaximumAndSupportAtOneScale)
{
    EveryPixel every;
    cv::Mat picture = grey_picture(60, 60);
    cv::Rect rect(20, 20, 10, 10);
    const EyeRefineParams params = unblurred_refine();
    const EdgeRayPyramid pyramid(picture, false, params.features, rect);
    struct Case {
        const char* name;
        cv::Point voter;  // in the rectangle; none when x < 0
        int dx_leaf, dy_leaf;
        double score;     // 0: no iris
        cv::Point2d centre;
        float support;    // at the voter
    } cases[] = {
        // Plain dx +3 and mirrored dx -3, each with the two dy values: two cells of two
        // votes (weight 0.9 - 0.4 each); the first maximum in scan order wins.
        {"four votes per pixel", {3, 4}, 130, 127, 1.0, {22, 24}, 4.0f},
        {"maximum in the top row", {3, 0}, 127, 117, 0.0, {}, 0.0f},
        {"maximum in the left column", {0, 5}, 127 - 20, 127, 0.0, {}, 0.0f},
        {"maximum in the bottom row", {6, 9}, 127, 137, 0.0, {}, 0.0f},
        {"no pixel above the threshold", {-1, 0}, 127, 127, 0.0, {}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat iris(rect.height, rect.width, CV_32F, cv::Scalar(0.3f));
        if (c.voter.x >= 0)
            iris.at<float>(c.voter) = 0.9f;
        EyeObservation o = eye_at(25, 25, 5, 3);
        cv::Mat support;
        const double score = vote_iris_centre(o, iris, support, 1.0, pyramid, one_option, rect, 1, params,
                                              leaf(c.dx_leaf), leaf(c.dy_leaf));
        EXPECT_NEAR(score, c.score, 1e-6);
        EXPECT_EQ(o.iris_valid, c.score > 0);
        ASSERT_EQ(support.size(), rect.size());
        if (c.score > 0) {
            EXPECT_DOUBLE_EQ(o.iris_ellipse.cx, c.centre.x);
            EXPECT_DOUBLE_EQ(o.iris_ellipse.cy, c.centre.y);
            EXPECT_DOUBLE_EQ(o.iris_ellipse.a1x, params.iris_radius_fraction * params.target_eye_span);
            EXPECT_EQ(o.pupil_ratio, 0.5);
            EXPECT_EQ(support.at<float>(c.voter), c.support);
            EXPECT_EQ(cv::sum(support)[0], c.support);
        }
    }
}

TEST(EyeIrisVote, ScalesAreTriedInOrderAndTheFirstBestWins)
{
    EveryPixel every;
    cv::Mat picture = grey_picture(60, 80);
    cv::Rect rect(20, 20, 30, 10);
    EyeRefineParams params = unblurred_refine();
    params.iris_scale_step = 3; // scales 9, 3, 1, 1/3, 1/9
    const EdgeRayPyramid pyramid(picture, false, params.features, rect);
    // Left corner at x = 35: voters 3 pixels either side of it on the corner's row.
    EyeObservation seed = eye_at(35, 25, 8, 3);
    seed.corners_valid = true;
    seed.left_corner = {35, 25};
    seed.right_corner = {45, 25};
    cv::Mat iris(rect.height, rect.width, CV_32F, cv::Scalar(0.0f));
    iris.at<float>(5, 12) = 0.9f;
    iris.at<float>(5, 18) = 0.9f;
    // DX answers k thirds-of-a-pixel steps per pixel towards the left corner (tail byte
    // 1 is lx - x + 127 plainly, x - lx + 127 mirrored): the votes of both voters meet
    // in one cell only at the scale k.
    struct Case {
        double k;
        double scale;
    } cases[] = {{9, 9}, {3, 3}, {1, 1}, {1.0 / 3, 1.0 / 3}, {1.0 / 9, 1.0 / 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        const auto dx = lookup(TAIL + 1, [&](int v) {
            return clamp_byte(127 + static_cast<int>(std::lround(3 * c.k * (v - 127))));
        });
        EyeObservation o = seed;
        cv::Mat map = iris.clone();
        const double scale = find_iris_centre(o, map, pyramid, one_option, rect, 1, params, dx, leaf(127));
        EXPECT_DOUBLE_EQ(scale, c.scale);
        ASSERT_TRUE(o.iris_valid);
        EXPECT_DOUBLE_EQ(o.iris_ellipse.cx, 35);
        EXPECT_DOUBLE_EQ(o.iris_ellipse.cy, 25);
        // The map now holds the winner's support: each voter's four votes.
        EXPECT_EQ(map.at<float>(5, 12), 4.0f);
        EXPECT_EQ(map.at<float>(5, 18), 4.0f);
    }

    // Every scale puts all votes in one cell: the same score five times, c^2 wins.
    EyeObservation tied = seed;
    cv::Mat map = iris.clone();
    EXPECT_DOUBLE_EQ(find_iris_centre(tied, map, pyramid, one_option, rect, 1, params, leaf(127), leaf(127)), 9.0);
    EXPECT_TRUE(tied.iris_valid);

    // No scale finds a maximum: the observation and the map stay, the scale is 1.
    EyeObservation none = seed;
    cv::Mat flat(rect.height, rect.width, CV_32F, cv::Scalar(0.2f));
    EXPECT_DOUBLE_EQ(find_iris_centre(none, flat, pyramid, one_option, rect, 1, params, leaf(127), leaf(127)), 1.0);
    EXPECT_FALSE(none.iris_valid);
    EXPECT_EQ(cv::countNonZero(flat != 0.2f), 0);
}

namespace {

// Corner trees: OY and IY answer cy - y (so every vote lands on the centre's row), OX
// and IX answer the column `outer` pixels left of the centre and `inner` pixels right
// of it, as seen by the eye in its own (plain or mirrored) view.
struct CornerTrees {
    CornerTrees(int outer, int inner, int oy_shift = 0, int iy_shift = 0)
        : ox(lookup(TAIL + 1, [=](int v) { return clamp_byte(v - outer); })),
          oy(lookup(TAIL, [=](int v) { return clamp_byte(v + oy_shift); })),
          ix(lookup(TAIL + 1, [=](int v) { return clamp_byte(v + inner); })),
          iy(lookup(TAIL, [=](int v) { return clamp_byte(v + iy_shift); }))
    {
    }
    std::vector<ByteTree> ox, oy, ix, iy;
};

} // namespace

TEST(EyeCornerVote, CornersFromTheGridsExtremes)
{
    EveryPixel every;
    cv::Mat picture = grey_picture(100, 100);
    const EyeCornerParams params = EyeFinderParams::default_params().corner;
    struct Case {
        const char* name;
        CornerTrees trees;
        bool is_left;
        bool found;
        cv::Point2d left, right;
    } cases[] = {
        {"left eye", CornerTrees(15, 10), true, true, {35, 50}, {60, 50}},
        // Mirrored: the inner trees vote left of the centre, the outer ones right.
        {"right eye", CornerTrees(15, 10), false, true, {40, 50}, {65, 50}},
        {"maximum clamped into the first column", CornerTrees(100, 10), true, false, {}, {}},
        {"minimum clamped into the first row", CornerTrees(15, 10, 0, -100), true, false, {}, {}},
        {"maximum clamped into the last row", CornerTrees(15, 10, 100, 0), true, false, {}, {}},
        // Both sides vote into the centre cell and cancel: no positive, no negative cell.
        {"votes cancel", CornerTrees(0, 0), true, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (double sigma : {0.0, params.corner_vote_sigma}) {
            SCOPED_TRACE(sigma);
            EyeObservation o = eye_at(50, 50, 20, 8);
            cv::Rect rect = o.eye_ellipse.inq_bounding_rect(1.0, cv::Rect(0, 0, 100, 100));
            const EdgeRayPyramid pyramid(picture, false, params.corner_features, rect);
            vote_eye_corners(o, pyramid, one_option, rect, c.is_left, sigma, c.trees.ox, c.trees.oy, c.trees.ix,
                             c.trees.iy);
            ASSERT_EQ(o.corners_valid, c.found);
            if (c.found) {
                EXPECT_EQ(o.left_corner, c.left);
                EXPECT_EQ(o.right_corner, c.right);
            }
        }
    }
}

TEST(EyeCornerVote, OnlyTheRighterOfTwoEyesIsSeenMirrored)
{
    EveryPixel every;
    EyeSearchInput input;
    input.image = grey_picture(120, 260);
    input.options = one_option;
    const EyeCornerParams params = EyeFinderParams::default_params().corner;
    input.eye_span = params.corner_eye_span; // no rescaling
    const CornerTrees trees(15, 10);
    struct Case {
        const char* name;
        std::vector<double> centres;
        std::vector<bool> mirrored;
    } cases[] = {
        {"one eye", {60}, {false}},
        {"two eyes", {60, 170}, {false, true}},
        {"two eyes, the right one first", {170, 60}, {true, false}},
        {"three eyes", {60, 170, 220}, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EyeObservations observations;
        for (double x : c.centres)
            observations.push_back(eye_at(x, 50, 20, 8));
        EyeLine line;
        const EyeLine returned =
            refine_eye_corners(line, observations, input, params, false, trees.ox, trees.oy, trees.ix, trees.iy, nullptr);
        for (std::size_t i = 0; i < c.centres.size(); ++i) {
            SCOPED_TRACE(i);
            const double cx = c.centres[i];
            ASSERT_TRUE(observations[i].corners_valid);
            EXPECT_NEAR(observations[i].left_corner.x, c.mirrored[i] ? cx - 10 : cx - 15, 1e-9);
            EXPECT_NEAR(observations[i].right_corner.x, c.mirrored[i] ? cx + 15 : cx + 10, 1e-9);
            EXPECT_NEAR(observations[i].left_corner.y, 50, 1e-9);
        }
        const EyeLine expected = eye_line(observations, input.eye_span);
        EXPECT_EQ(line.angle, expected.angle);
        EXPECT_EQ(line.span, expected.span);
        EXPECT_EQ(returned.span, line.span);
    }
}

TEST(EyeRefinement, SideBytesFollowTheNumberOfEyesAndTheirOrder)
{
    EveryPixel every;
    EyeSearchInput input;
    input.image = grey_picture(120, 260);
    input.options = one_option;
    const EyeRefineParams params = EyeFinderParams::default_params().refine;
    input.eye_span = params.target_eye_span; // no rescaling
    // Eye white only where the plain and the mirrored view's side byte is `side`.
    const auto white_at = [](int side) { return lookup(TAIL, [side](int v) { return v == side ? 255 : 0; }); };
    auto centre_value = [&](const std::vector<double>& centres, int side, std::size_t which) {
        EyeObservations observations;
        for (double x : centres) {
            EyeObservation o = eye_at(x, 50, 25, 10);
            o.corners_valid = true;
            o.left_corner = {x - 25, 50};
            o.right_corner = {x + 25, 50};
            observations.push_back(o);
        }
        processEyes(observations, input, false, false, params, white_at(side), leaf(0), {}, {}, {}, {}, nullptr);
        const EyeObservation& o = observations[which];
        EXPECT_FALSE(o.eye_mask.empty());
        if (o.eye_mask.empty())
            return -1.0f;
        return o.eye_mask.at<float>(o.eye_mask.rows / 2, o.eye_mask.cols / 2);
    };
    // One eye: side 1 in both views. Two: 0 plainly and 2 mirrored for the left one,
    // the reverse for the right one, whatever their order in the list.
    const float one_eye_side_1 = centre_value({100}, 1, 0);
    const float one_eye_side_0 = centre_value({100}, 0, 0);
    EXPECT_GT(one_eye_side_1, one_eye_side_0);
    for (const std::vector<double>& centres : {std::vector<double>{70, 190}, std::vector<double>{190, 70}}) {
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(centres[i]);
            const float with_0 = centre_value(centres, 0, i);
            const float with_2 = centre_value(centres, 2, i);
            const float with_1 = centre_value(centres, 1, i);
            EXPECT_EQ(with_1, one_eye_side_0); // no view sees side 1
            EXPECT_EQ(with_0, with_2);          // one view sees each
            EXPECT_GT(with_0, with_1);
            EXPECT_LT(with_0, one_eye_side_1);
        }
    }
}

TEST(EyeRefinement, ThePictureIsBroughtToTheModelsEyeSpan)
{
    EveryPixel every;
    const EyeRefineParams params = EyeFinderParams::default_params().refine;
    EyeSearchInput input;
    input.image = grey_picture(100, 200);
    input.options = one_option;
    struct Case {
        double eye_span;
        uint8_t option;
        double factor;
    } cases[] = {
        {params.target_eye_span, 0, 1.0},
        {params.target_eye_span / 2, 0, 2.0},
        // The first option byte widens the measured span by span_factor.
        {params.target_eye_span / 2 / params.span_factor, 1, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eye_span);
        input.eye_span = c.eye_span;
        input.options = {c.option};
        EyeObservations observations = {eye_at(100, 50, 20, 8)};
        observations[0].corners_valid = true;
        observations[0].left_corner = {80, 50};
        observations[0].right_corner = {120, 50};
        processEyes(observations, input, false, false, params, leaf(0), leaf(0), {}, {}, {}, {}, nullptr);
        // The eye map keeps the resized grid: 41 x 17 pixels of the ellipse's box, times
        // the factor.
        const cv::Mat& mask = observations[0].eye_mask;
        EXPECT_NEAR(mask.cols, 41 * c.factor, c.factor);
        EXPECT_NEAR(mask.rows, 17 * c.factor, c.factor);
        // Its frame is mapped back to the picture: the last column lies on the box's.
        EXPECT_NEAR(observations[0].mask_frame.x, 80, 1.0);
        EXPECT_NEAR(observations[0].mask_frame.x + observations[0].mask_frame.ux, 120, 1.0);
        // The corners and the eye ellipse are left as they were.
        EXPECT_EQ(observations[0].left_corner, cv::Point2d(80, 50));
        EXPECT_EQ(observations[0].eye_ellipse.cx, 100);
    }
}

namespace {

// The compact tree set of the drawn face, read from the files the finder reads.
EyeFinderModels face_models(const QTemporaryDir& dir)
{
    eye_test_data::write_face_trees(dir.path().toStdString(), eye_test_data::FACE_CORNER_OFFSET);
    EyeFinderModels models;
    EXPECT_TRUE(models.load_compact(dir.path().toStdString(), false, true, false)) << models.inq_failed_file();
    // Detection: the whole eye, white (level-0 mean, descriptor byte 51) or iris
    // (blue over the mean, byte 52), by the thresholds of the segmentation trees;
    // orientation: constant trees, whose four views cancel (angle 0).
    TreeBuilder eyes;
    const int eyes_root = eyes.lookup2(51, 52, [](int mean, int blue) { return mean >= 240 || blue >= 170 ? 255 : 0; });
    models.eyes_detection = {tree_of<ByteTree>(eyes, eyes_root)};
    TreeBuilder b;
    models.orientation_x = {tree_of<ByteTreeWide>(b, b.leaf(200), true)};
    models.orientation_y = {tree_of<ByteTreeWide>(b, b.leaf(127), true)};
    return models;
}

EyeSearchInput face_input(const cv::Mat& image)
{
    EyeSearchInput input;
    input.image = image;
    input.eye_span = 0.7 * 200; // the finder's span from the outer corners
    input.options = {0};
    return input;
}

// The face turned by `degrees` (clockwise on screen) about the middle of its eyes.
cv::Mat turned_face(double degrees)
{
    const cv::Mat face = eye_test_data::draw_face();
    const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(200, 140), -degrees, 1.0);
    cv::Mat out;
    cv::warpAffine(face, out, m, face.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return out;
}

} // namespace

TEST(EyeSearchPasses, SeedingBehindEarlierEntriesFallsBackToALevelLine)
{
    QTemporaryDir dir;
    const EyeFinderModels models = face_models(dir);
    const EyeSearchInput input = face_input(eye_test_data::draw_face());
    const EyeFinderParams& params = EyeFinderParams::default_params();
    EyeObservations observations = {eye_at(20, 20, 5, 3)};
    const EyeLine line =
        seed_eyes_from_points(observations, input, models, true, params, {130, 140}, {270, 140});
    // The seeds follow the earlier entry; the ellipses are set from the first
    // two entries, so only the first seed is searched (its ellipse is rebuilt
    // from the corners found), and with three entries the line is level.
    ASSERT_EQ(observations.size(), 3u);
    EXPECT_NEAR(observations[1].eye_ellipse.cx, 130, 3);
    EXPECT_NEAR(observations[1].eye_ellipse.cy, 140, 3);
    EXPECT_TRUE(observations[1].corners_valid);
    EXPECT_FALSE(observations[2].corners_valid);
    EXPECT_EQ(line.angle, 0);
    EXPECT_EQ(line.span, input.eye_span);
}

TEST(EyeSearchPasses, SeededAndDetectedPassesFindTheDrawnEyes)
{
    QTemporaryDir dir;
    const EyeFinderModels models = face_models(dir);
    const eye_test_data::Face face;
    const EyeFinderParams& params = EyeFinderParams::default_params();
    const EyeSearchInput input = face_input(eye_test_data::draw_face());
    struct Case {
        const char* name;
        std::function<EyeLine(EyeObservations&)> run;
    } cases[] = {
        {"find_eyes_from_points",
         [&](EyeObservations& o) {
             return find_eyes_from_points(o, input, models, face.centre[0], face.centre[1], false, true, true, params);
         }},
        {"detect_eyes_and_irises",
         [&](EyeObservations& o) { return detect_eyes_and_irises(o, input, models, false, true, true, params); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EyeObservations observations;
        const EyeLine line = c.run(observations);
        ASSERT_EQ(observations.size(), 2u);
        EXPECT_NEAR(line.angle, 0, 0.02);
        EXPECT_NEAR(line.span, 140, 4);
        for (int e = 0; e < 2; ++e) {
            SCOPED_TRACE(e);
            const EyeObservation& o = observations[static_cast<std::size_t>(e)];
            ASSERT_TRUE(o.corners_valid);
            EXPECT_NEAR(o.left_corner.x, e == 0 ? face.outer[0].x : face.inner[1].x, 3);
            EXPECT_NEAR(o.right_corner.x, e == 0 ? face.inner[0].x : face.outer[1].x, 3);
            ASSERT_TRUE(o.iris_valid);
            EXPECT_NEAR(o.iris_ellipse.cx, face.iris[e].x, 2);
            EXPECT_NEAR(o.iris_ellipse.cy, face.iris[e].y, 2);
            EXPECT_FALSE(o.eye_mask.empty());
        }
    }
}

TEST(EyeSearchPasses, DetectionInTheTurnedFrameMeasuresTheTurn)
{
    QTemporaryDir dir;
    const EyeFinderModels models = face_models(dir);
    const EyeFinderParams& params = EyeFinderParams::default_params();
    for (double degrees : {0.0, 12.0, -20.0}) {
        SCOPED_TRACE(degrees);
        const EyeSearchInput input = face_input(turned_face(degrees));
        EyeObservations observations;
        const EyeLine line = easyDetectOrientationEyes(observations, input, models, params);
        ASSERT_EQ(observations.size(), 2u);
        EXPECT_NEAR(line.angle, degrees * std::numbers::pi / 180, 0.03);
        EXPECT_NEAR(line.span, 140, 5);
        // The observations are in the input's own frame: the eyes' drawn centres turned.
        const double a = degrees * std::numbers::pi / 180;
        for (int e = 0; e < 2; ++e) {
            const double dx = (e == 0 ? -70 : 70);
            EXPECT_NEAR(observations[static_cast<std::size_t>(e)].eye_ellipse.cx, 200 + dx * std::cos(a), 4);
            EXPECT_NEAR(observations[static_cast<std::size_t>(e)].eye_ellipse.cy, 140 + dx * std::sin(a), 4);
        }
        // The corner pass continues from that line and keeps it level in its frame.
        EyeObservations with_corners;
        const EyeLine cornered = easyDetectOrientationEyesCorners(with_corners, input, models, true, params);
        ASSERT_EQ(with_corners.size(), 2u);
        EXPECT_TRUE(with_corners[0].corners_valid);
        EXPECT_TRUE(with_corners[1].corners_valid);
        EXPECT_NEAR(cornered.angle, a, 0.03);
    }
}
