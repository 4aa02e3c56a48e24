#include "AuthoringTools/BodySculpting/Fitting/VHeadDetect.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;
using OrvixFaceLib::VFaceDetection;

namespace {

constexpr int map_rows = 40;
constexpr int map_cols = 40;
constexpr int layers = 7;
constexpr double background = -5.0;

VArray empty_maps()
{
    VArray maps(map_rows, map_cols, layers);
    for (int i = 0; i < maps.inq_no_elements(); ++i)
        maps(i) = background;
    return maps;
}

// A Gaussian blob (sigma one cell) of the given height centred on a cell,
// kept where it rises above what the layer already holds, so neighbouring
// blobs leave each peak's neighbours symmetric and its position exact.
void add_blob(VArray& maps, int layer, int row, int col, double height)
{
    for (int r = 0; r < map_rows; ++r)
        for (int c = 0; c < map_cols; ++c) {
            const double d2 = (r - row) * (r - row) + (c - col) * (c - col);
            const double v = height * std::exp(-0.5 * d2);
            if (v > maps(r, c, layer))
                maps(r, c, layer) = v;
        }
}

// Makes the peak at (row, col) lean upwards: a parabola through the column's
// three values then peaks 0.1 cell above the cell, with the value there
// 0.04 below the cell's.
void lean_up(VArray& maps, int layer, int row, int col)
{
    const double v = maps(row, col, layer);
    maps(row - 1, col, layer) = v - 0.4;
    maps(row + 1, col, layer) = v - 0.6;
}

struct PairCase {
    const char* name;
    int chin_row;           // the forehead sits at row 10, both in column 20
    bool chin_leans_up;     // the chin peak then lies at chin_row - 0.1
    std::optional<VPoint2D> shoulder;  // (column, row) of a left shoulder
    bool paired;
    double score;           // forehead 2, chin 1.5, shoulder 1
};

} // namespace

TEST(VHeadDetect, HeadSizesFollowTheShorterSide)
{
    const struct {
        int width, height;
        std::vector<int> sizes;
    } cases[] = {
        {391, 1000, {78}},         {1000, 391, {78}},        {392, 500, {78, 49}}, {600, 800, {120, 75, 60}},
        {588, 588, {117, 73, 58}}, {9, 30, {1}},              {4, 100, {}},         {0, 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VHeadDetect::inq_head_sizes(c.width, c.height), c.sizes) << c.width << " x " << c.height;
}

TEST(VHeadDetect, ForeheadChinPairsNeedTheirDistanceAndAShoulder)
{
    const PairCase cases[] = {
        {"3 cells apart", 13, false, VPoint2D(24, 15), false, 0.0},
        {"4 cells apart", 14, false, VPoint2D(24, 16), true, 1.25},
        {"11.9 cells apart", 22, true, VPoint2D(24, 24), true, 0.5 + (1.0 + 1.46 + 2.0) / 6.0},
        {"12 cells apart", 22, false, VPoint2D(24, 24), false, 0.0},
        {"shoulder exactly 12 from the chin", 16, false, VPoint2D(32, 16), false, 0.0},
        {"no shoulder", 16, false, std::nullopt, false, 0.0},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        VArray maps = empty_maps();
        add_blob(maps, VHeadDetect::forehead_layer, 10, 20, 2.0);
        add_blob(maps, VHeadDetect::chin_layer, c.chin_row, 20, 1.5);
        if (c.chin_leans_up)
            lean_up(maps, VHeadDetect::chin_layer, c.chin_row, 20);
        if (c.shoulder)
            add_blob(maps, VHeadDetect::left_shoulder_layer, static_cast<int>(c.shoulder->y),
                     static_cast<int>(c.shoulder->x), 1.0);
        VHeadDetect detector(nullptr);
        detector.find_peaks(maps);
        ASSERT_EQ(detector.inq_peak_points().size(), static_cast<std::size_t>(layers));
        ASSERT_EQ(detector.inq_peak_points()[VHeadDetect::chin_layer].size(), 1);
        const std::vector<VFaceDetection> heads = detector.make_head_detections(VTransform2DSim(), 0.0);
        ASSERT_EQ(heads.size(), c.paired ? 1u : 0u);
        if (!c.paired)
            continue;
        const double chin_y = c.chin_row - (c.chin_leans_up ? 0.1 : 0.0);
        const double d = chin_y - 10.0;
        EXPECT_NEAR(heads[0].score, c.score, 1e-12);
        EXPECT_NEAR(heads[0].rect.width, d, 1e-12);
        EXPECT_NEAR(heads[0].rect.height, d, 1e-12);
        EXPECT_NEAR(heads[0].rect.centre.x, 20.0, 1e-12);
        EXPECT_NEAR(heads[0].rect.centre.y, (10.0 + chin_y) / 2.0, 1e-12);
        EXPECT_NEAR(std::remainder(heads[0].rect.angle, 2.0 * M_PI), 0.0, 1e-12);
    }
}

// The strongest shoulder near the chin counts, from either side; a stronger
// one too far away does not. The score must exceed the threshold.
TEST(VHeadDetect, StrongestNearbyShoulderScoresAndThresholdIsStrict)
{
    VArray maps = empty_maps();
    add_blob(maps, VHeadDetect::forehead_layer, 10, 20, 2.0);
    add_blob(maps, VHeadDetect::chin_layer, 16, 20, 1.5);
    add_blob(maps, VHeadDetect::left_shoulder_layer, 18, 26, 1.0);
    add_blob(maps, VHeadDetect::right_shoulder_layer, 18, 14, 1.8);
    add_blob(maps, VHeadDetect::right_shoulder_layer, 30, 30, 3.0);
    VHeadDetect detector(nullptr);
    detector.find_peaks(maps);
    const double expected = (1.5 + (2.0 + 1.5 + 1.8) / 3.0) / 2.0;
    const std::vector<VFaceDetection> heads = detector.make_head_detections(VTransform2DSim(), 0.0);
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_NEAR(heads[0].score, expected, 1e-12);
    EXPECT_EQ(detector.make_head_detections(VTransform2DSim(), heads[0].score).size(), 0u);
    EXPECT_EQ(detector.make_head_detections(VTransform2DSim(), heads[0].score - 1e-9).size(), 1u);
}

// A head lying on its side at scale 120 pixels: cells are 8 pixels of an
// image scaled by 48 / 120, so one cell is 20 photograph pixels; the top edge
// of the rectangle runs through the forehead and the bottom edge through the
// chin.
TEST(VHeadDetect, HeadRectangleIsMappedIntoThePhotograph)
{
    VArray maps = empty_maps();
    add_blob(maps, VHeadDetect::forehead_layer, 10, 20, 2.0);
    add_blob(maps, VHeadDetect::chin_layer, 10, 28, 2.0);
    add_blob(maps, VHeadDetect::left_shoulder_layer, 14, 30, 2.0);
    VHeadDetect detector(nullptr);
    detector.find_peaks(maps);
    const VTransform2DSim to_cells = VTransform2DSim(0.125) * VTransform2DSim(48.0 / 120.0);
    const std::vector<VFaceDetection> heads = detector.make_head_detections(to_cells, 0.0);
    ASSERT_EQ(heads.size(), 1u);
    const VRect& r = heads[0].rect;
    EXPECT_NEAR(r.width, 160.0, 1e-9);
    EXPECT_NEAR(r.height, 160.0, 1e-9);
    const VPoint2D top = (r.inq_top_left() + r.inq_top_right()) / 2.0;
    const VPoint2D bottom = (r.inq_bottom_left() + r.inq_bottom_right()) / 2.0;
    EXPECT_NEAR(top.x, 400.0, 1e-9);
    EXPECT_NEAR(top.y, 200.0, 1e-9);
    EXPECT_NEAR(bottom.x, 560.0, 1e-9);
    EXPECT_NEAR(bottom.y, 200.0, 1e-9);
    EXPECT_EQ(heads[0].score, 2.0);
    EXPECT_EQ(heads[0].yaw, 0.0);
}

TEST(VHeadDetect, MissingLayersOrNetworkGiveNoHead)
{
    VHeadDetect detector(nullptr);
    {
        ReportCapture reports;
        detector.find_peaks(VArray(map_rows, map_cols, 4));
        EXPECT_TRUE(detector.make_head_detections(VTransform2DSim(), 0.0).empty());
        EXPECT_EQ(reports.count(), 1);
    }
    for (const VImage& photo : {VImage::colour_image(600, 800, 10, 20, 30), VImage(600, 800)}) {
        ReportCapture reports;
        const VFaceDetection head = detector.detect(photo, VPoint2D(5, 5));
        EXPECT_TRUE(head.rect.is_empty());
        EXPECT_EQ(head.score, 0.0);
        EXPECT_EQ(reports.count(), 1);
    }
}
