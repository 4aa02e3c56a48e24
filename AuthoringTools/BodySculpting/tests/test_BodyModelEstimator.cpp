#include "AuthoringTools/BodySculpting/Fitting/BodyModelEstimator.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Fitting/CurveEstimator.h"
#include "AuthoringTools/BodySculpting/Fitting/HeatMapComputer.h"
#include "BodyModelTestSupport.h"
#include "DataFolderTestSupport.h"
#include "SkeletonTrainingSupport.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

constexpr double pi = std::numbers::pi;

// Seeded noise bytes from a linear congruential generator (cheap enough for
// photographs of a few megabytes).
VImage random_photo(int rows, int cols, unsigned seed)
{
    std::uint32_t x = seed;
    VImage image(rows, cols, 3);
    for (int i = 0; i < rows * cols * 3; ++i) {
        x = x * 214013u + 2531011u;
        image.set(i, static_cast<unsigned char>(x >> 16));
    }
    return image;
}

// The photograph turned clockwise by k quarter turns, pixel by pixel, and
// the same turn of continuous photograph coordinates (pixel corners at
// whole numbers) for a photograph of the given size before the turn.
VImage turned_photo(const VImage& in, int k)
{
    VImage out = in;
    for (int t = 0; t < k % 4; ++t) {
        const int rows = out.inq_no_rows(), cols = out.inq_no_cols();
        VImage next(cols, rows, 3);
        for (int l = 0; l < 3; ++l)
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c)
                    next.set(c, rows - 1 - r, l, out.inq(r, c, l));
        out = next;
    }
    return out;
}

VPoint2D turned_point(VPoint2D p, int k, double width, double height)
{
    for (int t = 0; t < k % 4; ++t) {
        p = VPoint2D(height - p.y, p.x);
        std::swap(width, height);
    }
    return p;
}

// An estimator without a network, its sub-estimators made over a data folder
// that holds a skeleton training file.
class BodyModelEstimatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        write_file(folder.filePath("skeletons.bin"), training_file_bytes(make_training_set(60, 11)));
        data = std::make_unique<ScopedDataFolder>(folder.path());
        estimator = std::make_unique<BodyModelEstimator>(std::shared_ptr<HeatMapComputer>(), VString(folder.path() + "/"), true, 8, 48.0);
    }

    QTemporaryDir folder;
    std::unique_ptr<ScopedDataFolder> data;
    std::unique_ptr<BodyModelEstimator> estimator;
};

} // namespace

TEST(BodyModelEstimatorTurn, UpDirectionAndQuarterTurn)
{
    const struct {
        double hours;
        int turn;
    } turns[] = {{0.0, 0},   {1.5, 0},   {1.5001, 270}, {3.0, 270}, {4.5, 270}, {4.5001, 180}, {6.0, 180},
                 {7.5, 180}, {7.6, 90},  {9.0, 90},     {10.5, 90}, {10.5001, 0}, {11.9, 0}};
    for (const auto& t : turns)
        EXPECT_EQ(BodyModelEstimator::inq_quarter_turn(t.hours), t.turn) << t.hours;

    // A head rectangle turned clockwise by a quarter turn has its top towards
    // 3 o'clock.
    const struct {
        double angle;
        double hours;
    } rects[] = {{0.0, 0.0}, {pi / 2, 3.0}, {pi, 6.0}, {-pi / 2, 9.0}, {pi / 6, 1.0}, {-pi / 6, 11.0}};
    for (const auto& r : rects) {
        const double hours = BodyModelEstimator::inq_up_direction(VRect(VPoint2D(50, 60), 30, 48, r.angle));
        EXPECT_NEAR(std::remainder(hours - r.hours, 12.0), 0.0, 1e-9) << r.angle;
        EXPECT_GE(hours, 0.0);
        EXPECT_LT(hours, 12.0);
    }
}

// The window is the 640-pixel square whose top-left lies 320 left of and 100
// above the head's centre, clipped to the (scaled) photograph; the network
// input starts at the clipped corner, is whole cells wide and whole cells
// plus 48 rows high (at most 640 with the window).
TEST_F(BodyModelEstimatorTest, WindowCropAndNetworkInputSize)
{
    const struct {
        int cols, rows;
        VPoint2D head;
        double head_height;
        bool window;
        int input_cols, input_rows, search_rows;
        VPoint2D offset;  // network input (0, 0) in scaled-photograph pixels
        double c;         // photograph pixels per scaled pixel
    } cases[] = {
        {1000, 800, VPoint2D(100, 60), 48, true, 416, 640, 600, VPoint2D(0, 0), 1.0},
        {1000, 800, VPoint2D(900, 700), 48, true, 416, 248, 200, VPoint2D(580, 600), 1.0},
        {1000, 800, VPoint2D(500, 400), 48, true, 640, 552, 500, VPoint2D(180, 300), 1.0},
        {1000, 2000, VPoint2D(500, 400), 48, true, 640, 640, 640, VPoint2D(180, 300), 1.0},
        {1000, 2000, VPoint2D(500, 400.5), 48, true, 640, 640, 640, VPoint2D(180, 300.5), 1.0},
        {100, 61, VPoint2D(50, 30), 48, false, 96, 112, 61, VPoint2D(0, 0), 1.0},
        {1000, 800, VPoint2D(500, 400), 48, false, 1000, 848, 800, VPoint2D(0, 0), 1.0},
        {2000, 1600, VPoint2D(200, 120), 96, true, 416, 640, 600, VPoint2D(0, 0), 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows << " head " << c.head.x << ", " << c.head.y);
        const VImage photo = random_photo(c.rows, c.cols, 3);
        const VRect head(c.head, 40.0 * c.head_height / 48.0, c.head_height, 0.0);
        ASSERT_TRUE(estimator->normalise_image(head, photo, 1.0, c.window));
        const VImage& input = estimator->inq_network_input();
        EXPECT_EQ(input.inq_no_cols(), c.input_cols);
        EXPECT_EQ(input.inq_no_rows(), c.input_rows);
        EXPECT_EQ(input.inq_no_cols() % 8, 0);
        EXPECT_EQ((input.inq_no_rows() - 48) % 8 == 0 || input.inq_no_rows() == 640, true);
        const VRect& search = estimator->inq_search_rect();
        EXPECT_EQ(search.inq_top_left(), VPoint2D(0, 0));
        EXPECT_EQ(search.width, c.input_cols);
        EXPECT_EQ(search.height, c.search_rows);

        // Network-input pixels to photograph pixels: scale and offset.
        const VTransform2DSim& p = estimator->inq_photograph_transform();
        const VPoint2D origin = p.apply(VPoint2D(0, 0));
        EXPECT_NEAR(origin.x, c.offset.x * c.c, 1e-9);
        EXPECT_NEAR(origin.y, c.offset.y * c.c, 1e-9);
        EXPECT_NEAR(p.apply(VPoint2D(10, 0)).x - origin.x, 10 * c.c, 1e-9);
        EXPECT_NEAR(p.apply(VPoint2D(0, 10)).y - origin.y, 10 * c.c, 1e-9);
        EXPECT_NEAR(estimator->inq_head_rect().centre.x, c.head.x / c.c - c.offset.x, 1e-9);
        EXPECT_NEAR(estimator->inq_head_rect().centre.y, c.head.y / c.c - c.offset.y, 1e-9);
        EXPECT_NEAR(estimator->inq_head_rect().height, 48.0, 1e-9);
        const VRect& whole = estimator->inq_photograph_rect();
        EXPECT_NEAR(whole.inq_leftmost(), -c.offset.x, 1e-9);
        EXPECT_NEAR(whole.inq_topmost(), -c.offset.y, 1e-9);
        EXPECT_NEAR(whole.width, c.cols / c.c, 1e-9);
        EXPECT_NEAR(whole.height, c.rows / c.c, 1e-9);

        // Unscaled photographs: the input is the photograph cut at the
        // (truncated) offset, black below the photograph.
        if (c.c != 1.0)
            continue;
        const int ox = static_cast<int>(c.offset.x), oy = static_cast<int>(c.offset.y);
        std::mt19937 rng(5);
        for (int k = 0; k < 200; ++k) {
            const int r = std::uniform_int_distribution<int>(0, c.input_rows - 1)(rng);
            const int col = std::uniform_int_distribution<int>(0, c.input_cols - 1)(rng);
            const int l = k % 3;
            const int expected = r + oy < c.rows ? photo.inq(r + oy, col + ox, l) : 0;
            ASSERT_EQ(input.inq(r, col, l), expected) << r << ", " << col;
        }
    }
}

// A photograph turned by quarter turns, with its head rectangle turned
// alike, is turned back upright: the network sees the same picture, and the
// photograph transform lands on the turned photograph's pixels.
TEST_F(BodyModelEstimatorTest, TurnedPhotographIsNormalisedUpright)
{
    const VImage upright = random_photo(64, 40, 9);
    const VRect head(VPoint2D(20.3, 24.6), 30, 48, 0.0);
    ASSERT_TRUE(estimator->normalise_image(head, upright, 2.0, false));
    const VImage reference = estimator->inq_network_input();
    const VTransform2DSim reference_transform = estimator->inq_photograph_transform();
    ASSERT_EQ(reference.inq_no_cols(), 40);
    ASSERT_EQ(reference.inq_no_rows(), 112);

    for (int k = 1; k < 4; ++k) {
        SCOPED_TRACE(k);
        const VImage photo = turned_photo(upright, k);
        const VRect turned_head(turned_point(head.centre, k, 40, 64), 30, 48, k * pi / 2);
        ASSERT_TRUE(estimator->normalise_image(turned_head, photo, 2.0, false));
        EXPECT_TRUE(estimator->inq_network_input() == reference);
        for (const VPoint2D& q : {VPoint2D(0, 0), VPoint2D(13.5, 7.25), VPoint2D(39, 63)}) {
            const VPoint2D expected = turned_point(reference_transform.apply(q), k, 80, 128);
            const VPoint2D got = estimator->inq_photograph_transform().apply(q);
            EXPECT_NEAR(got.x, expected.x, 1e-9);
            EXPECT_NEAR(got.y, expected.y, 1e-9);
        }
        EXPECT_NEAR(estimator->inq_head_rect().centre.x, head.centre.x, 1e-9);
        EXPECT_NEAR(estimator->inq_head_rect().centre.y, head.centre.y, 1e-9);
    }
}

// The model built in heat-map cells of the upright picture (from flat maps)
// comes back on the full-size photograph: the face joints on the confirmed
// head, and on a photograph turned by 90 degrees the upright result turned
// with it, joints and curves alike. Every estimate hands out the same model
// object.
TEST_F(BodyModelEstimatorTest, EstimateOnTurnedPhotographGivesTurnedModel)
{
    const VImage upright = random_photo(480, 320, 4);
    // Binary fractions, so that both normalisations give the head rectangle
    // bit for bit alike: the curve fit on flat maps magnifies a difference in
    // the last bit.
    const VRect head(VPoint2D(160.25, 40.75), 36, 48, 0.0);
    const VArray parts(66, 40, BodyModelEstimator::part_layers);
    const VArray curves(66, 40, 18);
    const VArray priorities(66, 40, 9);

    ASSERT_TRUE(estimator->normalise_image(head, upright, 2.0, false));
    *estimator->inq_model() = BodyModel();
    const std::shared_ptr<BodyModel> first = estimator->estimate_from_heat_maps(parts, curves, priorities, 1, 0);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->inq_face()->is_female());
    const VPoint2DVec upright_joints = first->inq_skeleton().inq_vertex_position_vector();
    // Without heat-map peaks the skeleton step puts forehead and chin at the
    // middles of the head's top and bottom sides: (160.25, 40.75 -+ 24) at
    // the pyramid level, twice that on the full-size photograph.
    EXPECT_NEAR(upright_joints[0].x, 320.5, 1e-6);
    EXPECT_NEAR(upright_joints[0].y, 33.5, 1e-6);
    EXPECT_NEAR(upright_joints[1].x, 320.5, 1e-6);
    EXPECT_NEAR(upright_joints[1].y, 129.5, 1e-6);
    const std::vector<VPoint2D> upright_knots = knot_points(*first);
    ASSERT_FALSE(upright_knots.empty());

    const VImage photo = turned_photo(upright, 1);
    const VRect turned_head(turned_point(head.centre, 1, 320, 480), 36, 48, pi / 2);
    ASSERT_TRUE(estimator->normalise_image(turned_head, photo, 2.0, false));
    *estimator->inq_model() = BodyModel();
    const std::shared_ptr<BodyModel> second = estimator->estimate_from_heat_maps(parts, curves, priorities, 1, 0);
    ASSERT_TRUE(second);
    EXPECT_EQ(first.get(), second.get());

    const VPoint2DVec turned_joints = second->inq_skeleton().inq_vertex_position_vector();
    ASSERT_EQ(turned_joints.size(), upright_joints.size());
    for (int i = 0; i < upright_joints.size(); ++i) {
        const VPoint2D expected = turned_point(upright_joints[i], 1, 640, 960);
        EXPECT_NEAR(turned_joints[i].x, expected.x, 1e-6) << i;
        EXPECT_NEAR(turned_joints[i].y, expected.y, 1e-6) << i;
    }
    std::vector<VPoint2D> expected_knots;
    for (const VPoint2D& p : upright_knots)
        expected_knots.push_back(turned_point(p, 1, 640, 960));
    expect_near_points(knot_points(*second), expected_knots, 1e-6);

    const std::shared_ptr<BodyModel> third = estimator->estimate_from_heat_maps(parts, curves, priorities, 0, 0);
    EXPECT_EQ(third.get(), first.get());
    EXPECT_FALSE(third->inq_face()->is_female());
}

TEST_F(BodyModelEstimatorTest, DegenerateHeadOrEmptyCutGivesNoModel)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const VImage photo = random_photo(200, 150, 2);
    const struct {
        const char* name;
        VRect head;
        VImage image;
        double scale;
    } cases[] = {
        {"zero height", VRect(VPoint2D(75, 50), 40, 0, 0), photo, 1.0},
        {"zero width", VRect(VPoint2D(75, 50), 0, 48, 0), photo, 1.0},
        {"no centre", VRect(VPoint2D(nan, 50), 40, 48, 0), photo, 1.0},
        {"under a pixel high", VRect(VPoint2D(75, 50), 0.8, 0.9, 0), photo, 1.0},
        {"too small for the photograph", VRect(VPoint2D(75, 50), 2, 3, 0), random_photo(1500, 2000, 2), 1.0},
        {"zero scale", VRect(VPoint2D(75, 50), 40, 48, 0), photo, 0.0},
        {"window beside the photograph", VRect(VPoint2D(2000, 50), 40, 48, 0), photo, 1.0},
        {"window below the photograph", VRect(VPoint2D(75, 400), 40, 48, 0), photo, 1.0},
        {"narrower than a cell", VRect(VPoint2D(3, 50), 4, 48, 0), random_photo(200, 5, 2), 1.0},
        {"grey photograph", VRect(VPoint2D(75, 50), 40, 48, 0), VImage(200, 150), 1.0},
        {"no photograph", VRect(VPoint2D(75, 50), 40, 48, 0), VImage(), 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportCapture reports;
        EXPECT_TRUE(estimator->prepare_image(c.image, c.head, c.scale).is_empty());
        EXPECT_FALSE(estimator->is_normalised());
        EXPECT_EQ(estimator->inq_network_input().inq_no_elements(), 0);
        EXPECT_EQ(reports.count(), 1);
        EXPECT_FALSE(estimator->estimate_from_heat_maps(VArray(10, 10, 41), VArray(), VArray(), 0, 0));
        EXPECT_FALSE(estimator->estimate(0, 0));
        EXPECT_EQ(reports.count(), 3);
    }
}

TEST_F(BodyModelEstimatorTest, StrideOrHeadSizeOfZeroNormalisesNothing)
{
    for (const auto& [stride, face_size] : {std::pair{0, 48.0}, std::pair{8, 0.5}}) {
        BodyModelEstimator odd(std::shared_ptr<HeatMapComputer>(), VString(folder.path() + "/"), true, stride,
                               face_size);
        ReportCapture reports;
        EXPECT_FALSE(odd.normalise_image(VRect(VPoint2D(75, 50), 40, 48, 0), random_photo(200, 150, 2), 1.0, true));
        EXPECT_EQ(reports.count(), 1);
    }
}

TEST_F(BodyModelEstimatorTest, NetworkStepsWithoutNetworkOrWithWrongMapsGiveNoModel)
{
    const VImage photo = random_photo(200, 150, 2);
    const VRect prepared = estimator->prepare_image(photo, VRect(VPoint2D(75, 50), 40, 48, 0), 1.0);
    EXPECT_EQ(prepared, VRect(estimator->inq_network_input()));
    EXPECT_FALSE(prepared.is_empty());
    ReportCapture reports;
    EXPECT_FALSE(estimator->estimate(0, 0));
    EXPECT_EQ(reports.count(), 1);
    estimator->initialise();
    EXPECT_EQ(reports.count(), 2);
    EXPECT_FALSE(estimator->estimate_from_heat_maps(VArray(10, 10, 40), VArray(), VArray(), 0, 0));
    EXPECT_FALSE(estimator->estimate_from_heat_maps(VArray(), VArray(), VArray(), 0, 0));
    EXPECT_EQ(reports.count(), 4);
}

// The session's estimator needs the pose network and the skeleton file of
// the data folder; without either there is none, and one report names the
// folder.
TEST(BodyModelEstimatorSession, MissingDataFilesGiveNoEstimator)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ScopedDataFolder data(folder.path());
    const VString path(folder.path());
    {
        ReportCapture reports;
        EXPECT_FALSE(BodyModelEstimator::create_for_data_folder(path));
        ASSERT_EQ(reports.count(), 1);
        EXPECT_TRUE(reports.last().contains(folder.path()));
        EXPECT_TRUE(reports.last().contains("pe.zsd"));
        EXPECT_TRUE(reports.last().contains("skeletons.bin"));
    }
    write_file(folder.filePath("skeletons.bin"), training_file_bytes(make_training_set(60, 11)));
    {
        ReportCapture reports;
        EXPECT_FALSE(BodyModelEstimator::create_for_data_folder(path));
        ASSERT_EQ(reports.count(), 1);
        EXPECT_TRUE(reports.last().contains(folder.path()));
        EXPECT_TRUE(reports.last().contains("pe.zsd"));
        EXPECT_FALSE(reports.last().contains("skeletons.bin"));
    }
    // A pose network that does not load.
    write_file(folder.filePath("pe.zsd"), QByteArray("not a graph"));
    {
        ReportCapture reports;
        EXPECT_FALSE(BodyModelEstimator::create_for_data_folder(path));
        ASSERT_GE(reports.count(), 1);
        EXPECT_TRUE(reports.last().contains(folder.path()));
    }
}
