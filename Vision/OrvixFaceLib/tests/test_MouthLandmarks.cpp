/*
 * Checks the mouth landmark helpers on 77-point shapes whose expected results can be worked out by
 * hand. The first test reads landmark numbers back from the coordinates to prove which points a
 * list holds and in what order; the others place a few landmarks over filler points. Landmarks 59
 * and 65 are the mouth corners, and y grows downwards, so the upper lip has the smaller y. The
 * last two tests take the frame computation through success and refusal.
 */
#include "Vision/OrvixFaceLib/Mouth/MouthLandmarks.h"

#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"

#include <gtest/gtest.h>

#include <vector>

using namespace OrvixFaceLib;
using namespace OrvixVisionLib;

namespace {

// Landmark i at (i, 1000 + i): every list can be read back by index.
VPoint2DVec indexed()
{
    VPoint2DVec p(77);
    for (int i = 0; i < 77; ++i)
        p[i] = VPoint2D(i, 1000 + i);
    return p;
}

// x alone identifies a landmark built by indexed(). Whole numbers and halves are exact in floating
// point, so lists can be compared with ==.
std::vector<double> xs(const VPoint2DVec& points)
{
    std::vector<double> v;
    for (int i = 0; i < points.size(); ++i)
        v.push_back(points[i].x);
    return v;
}

} // namespace

TEST(MouthLandmarks, LipLinesAndShapeSetsListTheirLandmarksInOrder)
{
    const VPoint2DVec p = indexed();
    EXPECT_EQ(xs(inq_outer_upper_lip_points(p)), (std::vector<double> {59, 60, 61, 62, 63, 64, 65}));
    EXPECT_EQ(xs(inq_inner_upper_lip_points(p)), (std::vector<double> {59, 68, 67, 66, 65}));
    EXPECT_EQ(xs(inq_inner_lower_lip_points(p)), (std::vector<double> {59, 69, 70, 71, 65}));
    EXPECT_EQ(xs(inq_outer_lower_lip_points(p)), (std::vector<double> {59, 76, 75, 74, 73, 72, 65}));
    // The partners 68 and 69, 67 and 70, 66 and 71 each add up to 137, so all three midpoints have
    // x = 68.5.
    EXPECT_EQ(xs(inq_closed_mouth_line_points(p)), (std::vector<double> {59, 68.5, 68.5, 68.5, 65}));
    EXPECT_EQ(xs(inq_mouth_corner_points(p)), (std::vector<double> {59, 65}));
    EXPECT_EQ(xs(inq_open_lip_shape_points(p)),
              (std::vector<double> {59, 60, 61, 62, 63, 64, 65, 68, 67, 66, 69, 70, 71, 76, 75, 74, 73, 72}));
    EXPECT_EQ(xs(inq_closed_lip_shape_points(p)),
              (std::vector<double> {59, 60, 61, 62, 63, 64, 65, 68.5, 68.5, 68.5, 76, 75, 74, 73, 72}));
    const VPoint2DVec line = inq_closed_mouth_line_points(p);
    EXPECT_TRUE(line[2].valid);
    EXPECT_DOUBLE_EQ(line[2].y, 1068.5);
}

TEST(MouthLandmarks, SeparatingInnerLinesPullsCrossedPairsApartAndLeaves64)
{
    VPoint2DVec p(77);
    for (int i = 0; i < 77; ++i)
        p[i] = VPoint2D(i, 50.0);
    p[59] = VPoint2D(0, 50);
    p[65] = VPoint2D(100, 50);
    // 66 lies below its partner 71 (crossed); 67 and 70 at the same height;
    // 68 above 69 already.
    p[66] = VPoint2D(70, 56);
    p[71] = VPoint2D(70, 52);
    p[67] = VPoint2D(50, 54);
    p[70] = VPoint2D(50, 54);
    p[68] = VPoint2D(30, 48);
    p[69] = VPoint2D(30, 53);
    p[61] = VPoint2D(40, 60); // below the top of the inner upper line
    p[64] = VPoint2D(80, 60);
    p[74] = VPoint2D(50, 45); // above the bottom of the inner lower line
    // Each pair ends with its smaller y minus 1 on the upper landmark and its larger y plus 1 on
    // the lower one: 56 and 52 become 51 and 57, 48 and 53 become 47 and 54.
    const VPoint2DVec q = separate_inner_lip_points(p, 1);
    struct Case {
        int index;
        double y;
    };
    // 60 and 72 start at the filler height 50, between the separated inner lines, so they move out
    // to 47 and 57.
    const Case cases[] = {{66, 51}, {71, 57}, {67, 53}, {70, 55}, {68, 47}, {69, 54},
                          // b = min over 59, 68, 67, 66, 65 = 47; c = max over 59, 69, 70, 71, 65 = 57.
                          {61, 47}, {60, 47}, {64, 60}, {74, 57}, {72, 57}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(q[c.index].y, c.y) << "landmark " << c.index;
        EXPECT_DOUBLE_EQ(q[c.index].x, p[c.index].x) << "landmark " << c.index;
    }
    EXPECT_DOUBLE_EQ(q[70].y - q[67].y, 2.0);
}

TEST(MouthLandmarks, MouthFrameMapsCornersAndLowerLipOntoTheirTargets)
{
    struct Case {
        double upper_y;  // y of 61 ... 63 (corners at y = 50)
        double x74;      // landmark 74 at (x74, 70)
        int row;         // expected corner row
        double target_x; // expected frame x of 74
    };
    // m = 50 - upper_y, g = -20: row = m / (20 + m) * 48 + 16.
    const Case cases[] = {
        {40.0, 60.0, 32, 49.0},  // m 10: 16 + 16; 74 halfway: 99 * 0.5 = 49.5 -> 49
        {30.0, 60.0, 40, 49.0},  // m 20: 24 + 16
        {50.0, 35.0, 16, 24.0},  // m 0: row H/5; t = 0.25 -> 24.75 -> 24
        {55.0, 60.0, 16, 49.0},  // upper lip below the corner line: H/5
        {45.0, 110.0, 25, 99.0}, // m 5: 9.6 + 16 = 25.6 -> 25; t = 1 -> 99
    };
    for (const Case& c : cases) {
        VPoint2DVec p(77);
        for (int i = 0; i < 77; ++i)
            p[i] = VPoint2D(60, 60);
        p[59] = VPoint2D(10, 50);
        p[65] = VPoint2D(110, 50);
        p[74] = VPoint2D(c.x74, 70);
        for (int k : {61, 62, 63})
            p[k] = VPoint2D(40 + k - 61, c.upper_y);
        VTransform2DAff t;
        VPoint2DVec mapped;
        ASSERT_TRUE(compute_mouth_frame(p, 100, 80, t, mapped));
        // The corners land one column outside the 100-wide frame, at -1 and 100, while 74 stays
        // within columns 0 to 99. Row 64 is four fifths of the height 80, so the corner row moves
        // from 16 towards it as the upper lip rises.
        const double expected[3][2] = {{-1.0, double(c.row)}, {100.0, double(c.row)}, {c.target_x, 64.0}};
        const int index[3] = {59, 65, 74};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(mapped[index[k]].x, expected[k][0], 1e-9) << "upper " << c.upper_y << " landmark " << index[k];
            EXPECT_NEAR(mapped[index[k]].y, expected[k][1], 1e-9) << "upper " << c.upper_y << " landmark " << index[k];
            // The transform must agree with the mapped points: three point pairs that are not in
            // line fix an affine map completely.
            const VPoint2D via = t.apply(p[index[k]]);
            EXPECT_NEAR(via.x, expected[k][0], 1e-9);
            EXPECT_NEAR(via.y, expected[k][1], 1e-9);
        }
    }
}

TEST(MouthLandmarks, MouthFrameRefusesShapesWithoutAFrame)
{
    VPoint2DVec p(77);
    for (int i = 0; i < 77; ++i)
        p[i] = VPoint2D(i, 2.0 * i);
    p[59] = VPoint2D(10, 50);
    p[65] = VPoint2D(110, 50);
    p[74] = VPoint2D(60, 70);
    struct Case {
        const char* what;
        VPoint2DVec shape;
    };
    VPoint2DVec coincident = p, collinear = p, short_shape = p;
    coincident[65] = coincident[59];
    // Both corners have y = 50, so 74 now lies on their line and the three points cannot fix an
    // affine map.
    collinear[74] = VPoint2D(60, 50);
    short_shape.resize(76);
    const Case cases[] = {{"coincident corners", coincident}, {"74 on the corner line", collinear},
                          {"76 points", short_shape}};
    for (const Case& c : cases) {
        // Starting from a transform that is not the identity proves that a refusal resets it.
        VTransform2DAff t(2, 0, 0, 2, 5, 5);
        VPoint2DVec mapped;
        EXPECT_FALSE(compute_mouth_frame(c.shape, 100, 80, t, mapped)) << c.what;
        EXPECT_TRUE(t.is_identity()) << c.what;
        EXPECT_EQ(mapped.size(), c.shape.size()) << c.what;
    }
}
