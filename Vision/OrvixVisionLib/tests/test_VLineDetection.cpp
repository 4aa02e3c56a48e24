// Line detection on synthetic pictures with known straight edges, the
// orientation bins and minimum region of its rules, segment merging, and the
// projective line segments with their vanishing points.

#include "Vision/OrvixVisionLib/Features/VLineDetection.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Camera/VCameraIntrinsic.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VProjLineSegment2D.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>

using namespace OrvixVisionLib;

namespace {

// The tests build small pictures and segments whose right answers can be worked out by hand, then
// compare results against them with tolerances from exact equality up to 4 pixels. Picture tests
// run the detector and search its output with best_match, because neither the order of the
// segments nor the direction of each one is fixed. The detector writes back into its parameter
// object, so a test that needs fresh settings makes a new one. The merging and projective tests
// need no picture.
constexpr double kPi = 3.14159265358979323846;

// A dark filled rectangle from (x0, y0) to (x1, y1) (exclusive) on a bright
// ground, with a little noise.
VArray rectangle_picture(int rows, int cols, int x0, int y0, int x1, int y1)
{
    // The fixed seed gives each call the same noise, so two runs on equal sizes see the same
    // picture.
    std::mt19937 rng(2);
    std::normal_distribution<double> g(0.0, 2.0);
    VArray a(rows, cols, 3);
    for (int l = 0; l < 3; ++l)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                // The upper bounds are exclusive: with x0 = 60 and x1 = 180 the dark columns are
                // 60 to 179, which puts the edges at 59.5 and 179.5.
                const bool inside = c >= x0 && c < x1 && r >= y0 && r < y1;
                a(r, c, l) = std::clamp((inside ? 50.0 : 210.0) + g(rng), 0.0, 255.0);
            }
    return a;
}

double distance(const VPoint2D& a, const VPoint2D& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The segment among the list whose ends lie nearest to (a, b), either way round;
// the larger end distance of that best match.
double best_match(const std::vector<VLineSegment2D>& lines, const VPoint2D& a, const VPoint2D& b)
{
    // An empty list returns this huge value, so a caller's upper limit fails instead of passing by
    // accident.
    double best = 1e30;
    for (const VLineSegment2D& s : lines) {
        // Taking the larger of the two end distances means both ends must fit; a segment sharing
        // just one corner with the wanted side scores badly.
        const double same = std::max(distance(s.inq_point_1(), a), distance(s.inq_point_2(), b));
        const double swapped = std::max(distance(s.inq_point_1(), b), distance(s.inq_point_2(), a));
        best = std::min(best, std::min(same, swapped));
    }
    return best;
}

TEST(VLineDetection, OrientationBins)
{
    struct Case {
        double theta;
        int bins;
        int expected;
    };
    // Sectors are centred on their directions: with 8 bins each is pi/4 wide, so bin 1 reaches
    // from -pi/8 to pi/8 with the upper limit included, and 2*pi - 0.01 wraps into it. Numbering
    // starts at 1 and the last sector is 0: with 4 bins, 3*pi/2 + 0.1 falls in the fourth sector
    // and gives 0, not 4.
    const Case cases[] = {
        {0.0, 8, 1},          {kPi / 8, 8, 1},         {kPi / 8 + 0.01, 8, 2}, {kPi / 2, 8, 3},
        {kPi, 8, 5},          {2 * kPi - 0.01, 8, 1},  {kPi / 4 - 0.01, 4, 1}, {3 * kPi / 2 + 0.1, 4, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VLineDetection::inq_orientation_bin(c.theta, c.bins), c.expected) << c.theta;
}

TEST(VLineDetection, RectangleEdgesAreFoundAndMerged)
{
    const int x0 = 60, y0 = 50, x1 = 180, y1 = 150;
    const VArray picture = rectangle_picture(200, 240, x0, y0, x1, y1);
    // A lighter blur than the default rounds the corners less; the sides
    // then reach them within 3 pixels.
    VLineDetectionParams params;
    params.smoothing_sigma = 1.0;
    VArrayInt labels;
    std::vector<VLineSegment2D> lines;
    std::vector<VProjLineSegment2D> projective;
    VLineDetection::detect_lines(params, labels, picture, &lines, &projective);
    // The detector stores the minimum it derived from the picture diagonal: 0.02 * 312.4 = 6.2,
    // cut to 6.
    EXPECT_EQ(params.min_region_pixels, static_cast<int>(0.02 * std::sqrt(200.0 * 200 + 240.0 * 240)));
    ASSERT_EQ(labels.inq_no_rows(), 200);
    ASSERT_EQ(labels.inq_no_cols(), 240);
    // A side may come out in several pieces, so four is a lower limit here and the pieces are
    // merged before they are compared with the corners.
    ASSERT_GE(lines.size(), 4u);
    ASSERT_EQ(projective.size(), lines.size());
    int largest = 0;
    for (int i = 0; i < labels.inq_no_elements(); ++i)
        largest = std::max(largest, labels.inq(i));
    // Label 0 marks pixels outside the kept regions and segments are numbered from 1, so the
    // highest label must equal the number of segments.
    EXPECT_EQ(largest, static_cast<int>(lines.size()));
    // Both output lists must run in the same order, so that index k means the same segment in
    // each.
    for (std::size_t k = 0; k < lines.size(); ++k)
        EXPECT_LT(distance(projective[k].inq_line_segment().inq_point_1(), lines[k].inq_point_1()), 1e-9);

    // Ends up to 10 pixels apart may be joined if the directions differ by less than 0.1 radians,
    // about 5.7 degrees. The sides meet at 90 degrees and so stay separate.
    const std::vector<VLineSegment2D> merged = merge_line_segments(lines, 10.0, 0.1);
    // The four sides, each within 3 pixels at both ends of the rectangle's
    // outline (between its border pixels and the ground's).
    const VPoint2D corners[4] = {VPoint2D(x0 - 0.5, y0 - 0.5), VPoint2D(x1 - 0.5, y0 - 0.5),
                                 VPoint2D(x1 - 0.5, y1 - 0.5), VPoint2D(x0 - 0.5, y1 - 0.5)};
    // The modulo closes the outline: side 3 runs from corner 3 back to corner 0.
    for (int side = 0; side < 4; ++side)
        EXPECT_LE(best_match(merged, corners[side], corners[(side + 1) % 4]), 3.0) << "side " << side;

    // Vectors that are not empty are reported and emptied.
    ReportCapture capture;
    VArrayInt again;
    // The copy starts out filled. Ending with the same size, not twice it, shows that the old
    // entries were dropped, and the null projective list adds no second report.
    std::vector<VLineSegment2D> second(lines);
    VLineDetection::detect_lines(params, again, picture, &second, nullptr);
    EXPECT_EQ(capture.count(), 1);
    EXPECT_EQ(second.size(), lines.size());
}

TEST(VLineDetection, OneAndEightThreadsAgree)
{
    const VArray picture = rectangle_picture(120, 160, 30, 20, 130, 100);
    std::vector<VLineSegment2D> results[2];
    VArrayInt labels[2];
    // The thread count is a setting of the whole process, so it is kept here and put back before
    // the first ASSERT, which could leave the test early.
    const int saved = omp_get_max_threads();
    for (int run = 0; run < 2; ++run) {
        omp_set_num_threads(run == 0 ? 1 : 8);
        // Fresh parameters for each run keep values stored by the first run from reaching the
        // second.
        VLineDetectionParams params;
        VLineDetection::detect_lines(params, labels[run], picture, &results[run], nullptr);
    }
    omp_set_num_threads(saved);
    ASSERT_EQ(results[0].size(), results[1].size());
    for (std::size_t k = 0; k < results[0].size(); ++k)
        EXPECT_TRUE(results[0][k] == results[1][k]);
    for (int i = 0; i < labels[0].inq_no_elements(); ++i)
        ASSERT_EQ(labels[0].inq(i), labels[1].inq(i));
}

TEST(VLineDetection, SmallRegionsAndMagnitudeMode)
{
    // A 1000 x 1000 picture gives a minimum of 28 pixels.
    VLineDetectionParams params;
    VArrayInt labels;
    // Both lists may be null when just the labels or the derived minimum are wanted. The minimum
    // is 0.02 * 1414.2 = 28.3, cut to 28.
    VLineDetection::detect_lines(params, labels, VArray(1000, 1000), nullptr, nullptr);
    EXPECT_EQ(params.min_region_pixels, 28);
    EXPECT_EQ(labels.inq_no_elements(), 1000 * 1000);

    // The magnitude threshold replaces Canny; its regions are a few pixels
    // thick, so they need a lower elongation. Regions below the minimum are
    // never labelled.
    VArray picture(100, 100);
    for (int r = 50; r < 100; ++r)
        for (int c = 10; c < 90; ++c)
            picture(r, c) = 200.0;
    VLineDetectionParams thick;
    thick.magnitude_threshold = 20.0;
    thick.min_eigen_ratio = 20.0;
    // The picture has 10000 pixels, so no region can reach this size. A minimum set by the caller
    // is used as given and not replaced by the derived one.
    thick.min_region_pixels = 100000;
    std::vector<VLineSegment2D> lines;
    VLineDetection::detect_lines(thick, labels, picture, &lines, nullptr);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(labels.inq_no_non_zeros(), 0);
    thick.min_region_pixels = 10;
    VLineDetection::detect_lines(thick, labels, picture, &lines, nullptr);
    EXPECT_FALSE(lines.empty());
    // The block starts at row 50, so its upper edge lies at y = 49.5, between the last dark row
    // and the first bright one.
    EXPECT_LE(best_match(lines, VPoint2D(10, 49.5), VPoint2D(90, 49.5)), 4.0);
}

TEST(MergeLineSegments, WorkedCases)
{
    struct Case {
        const char* name;
        std::vector<VLineSegment2D> input;
        double gap, angle;
        std::size_t count;
        VPoint2D first_1, first_2;
    };
    // The result keeps the direction of the first segment: the piece from 12 back to 2 still gives
    // a segment from 2 to 20. In the 30 degree case the ends touch, so the 10 degree limit alone
    // keeps the two apart. In the last case both gaps are 2, and the third piece extends the
    // result before its start, to -9.
    const Case cases[] = {
        {"collinear, gap 3 < 5", {VLineSegment2D(VPoint2D(0, 0), VPoint2D(10, 0)), VLineSegment2D(VPoint2D(13, 0), VPoint2D(30, 0))},
         5.0, 0.1, 1, VPoint2D(0, 0), VPoint2D(30, 0)},
        {"collinear, overlapping backwards", {VLineSegment2D(VPoint2D(10, 5), VPoint2D(20, 5)), VLineSegment2D(VPoint2D(12, 5), VPoint2D(2, 5))},
         5.0, 0.1, 1, VPoint2D(2, 5), VPoint2D(20, 5)},
        {"collinear, gap 8 > 5", {VLineSegment2D(VPoint2D(0, 0), VPoint2D(10, 0)), VLineSegment2D(VPoint2D(18, 0), VPoint2D(30, 0))},
         5.0, 0.1, 2, VPoint2D(0, 0), VPoint2D(10, 0)},
        {"crossing at 30 degrees", {VLineSegment2D(VPoint2D(0, 0), VPoint2D(10, 0)),
                                    VLineSegment2D(VPoint2D(10, 0), VPoint2D(10 + 10 * std::cos(kPi / 6), 10 * std::sin(kPi / 6)))},
         5.0, 10.0 * kPi / 180, 2, VPoint2D(0, 0), VPoint2D(10, 0)},
        {"three in a row", {VLineSegment2D(VPoint2D(0, 0), VPoint2D(0, 10)), VLineSegment2D(VPoint2D(0, 12), VPoint2D(0, 20)),
                            VLineSegment2D(VPoint2D(0, -9), VPoint2D(0, -2))},
         5.0, 0.1, 1, VPoint2D(0, -9), VPoint2D(0, 20)},
    };
    for (const Case& c : cases) {
        const std::vector<VLineSegment2D> merged = merge_line_segments(c.input, c.gap, c.angle);
        // The count must hold before merged[0] is read.
        ASSERT_EQ(merged.size(), c.count) << c.name;
        EXPECT_NEAR(merged[0].inq_point_1().x, c.first_1.x, 1e-9) << c.name;
        EXPECT_NEAR(merged[0].inq_point_1().y, c.first_1.y, 1e-9) << c.name;
        EXPECT_NEAR(merged[0].inq_point_2().x, c.first_2.x, 1e-9) << c.name;
        EXPECT_NEAR(merged[0].inq_point_2().y, c.first_2.y, 1e-9) << c.name;
    }
}

TEST(VProjLineSegment2D, WorkedExamples)
{
    const VProjLineSegment2D s(VPoint2D(0, 0), VPoint2D(4, 0));
    // The line is the cross product of the homogeneous end points, (0, 0, 1) x (4, 0, 1) = (0, 4,
    // 0). It is not normalised, so its scale grows with the length of the segment.
    EXPECT_EQ(s.inq_line()[0], 0.0);
    EXPECT_EQ(s.inq_line()[1], 4.0);
    EXPECT_EQ(s.inq_line()[2], 0.0);
    EXPECT_EQ(s.inq_mid_point().x, 2.0);
    EXPECT_EQ(s.inq_mid_point().y, 0.0);
    EXPECT_EQ(s.inq_mid_point().w, 1.0);
    EXPECT_EQ(s.inq_length(), 4.0);
    EXPECT_EQ(s.inq_squared_length(), 16.0);

    const VProjLineSegment2D parallel(VLineSegment2D(VPoint2D(1, 3), VPoint2D(7, 3)));
    // Parallel lines meet at infinity, which is expressed by w = 0 and not by a failure, so
    // callers must test w before dividing.
    EXPECT_EQ(VProjLineSegment2D::inq_intersection(s, parallel).w, 0.0);
    EXPECT_NEAR(s.inq_consistency_distance(VProjPoint2D(100.0, 0.0, 1.0)), 0.0, 1e-12);
    EXPECT_NEAR(s.inq_consistency_distance(VProjPoint2D(1.0, 0.0, 0.0)), 0.0, 1e-12);
    // The distance is that of the end points from the line joining the midpoint to the given
    // point. Here that line is x = 2, and both ends lie 2 away from it. A point on the segment's
    // own line, finite or at infinity, gives 0.
    EXPECT_NEAR(s.inq_consistency_distance(VProjPoint2D(2.0, 10.0, 1.0)), 2.0, 1e-12);

    const VProjLineSegment2D diagonal(VPoint2D(0, 0), VPoint2D(5, 5));
    const VProjPoint2D x = VProjLineSegment2D::inq_intersection(diagonal, parallel);
    EXPECT_NEAR(x.x / x.w, 3.0, 1e-12);
    EXPECT_NEAR(x.y / x.w, 3.0, 1e-12);
}

TEST(VProjLineSegment2D, VanishingPointOfConcurrentSegments)
{
    const VPoint2D v(10, 5);
    std::vector<VProjLineSegment2D> segments;
    // Each segment lies on a ray from v, from 20 to 50 units out, so v is on none of them and has
    // to be found by extending the lines.
    for (double angle : {0.3, 1.1, 2.0, 2.9}) {
        const VPoint2D a(v.x + 20 * std::cos(angle), v.y + 20 * std::sin(angle));
        const VPoint2D b(v.x + 50 * std::cos(angle), v.y + 50 * std::sin(angle));
        segments.emplace_back(a, b);
    }
    const VCameraIntrinsic identity(1, 1, 0, 0, 0);
    // With an identity camera the calibrated and the image coordinates are the same, so this
    // checks the estimate by itself.
    const VProjPoint2D p = VProjLineSegment2D::estimate_vanishing_point(identity, segments, false);
    ASSERT_GT(std::abs(p.w), 1e-12);
    EXPECT_NEAR(p.x / p.w, 10.0, 1e-9);
    EXPECT_NEAR(p.y / p.w, 5.0, 1e-9);
    // With a real camera the calibrated form is K^-1 of the image point.
    const VCameraIntrinsic camera(500, 400, 320, 240, 2);
    const VProjPoint2D image = VProjLineSegment2D::estimate_vanishing_point(camera, segments, false);
    EXPECT_NEAR(image.x / image.w, 10.0, 1e-6);
    EXPECT_NEAR(image.y / image.w, 5.0, 1e-6);
    const VProjPoint2D direction = VProjLineSegment2D::estimate_vanishing_point(camera, segments, true);
    // The skew term needs ny first: ny = -235 / 400 = -0.5875, then nx = (-310 + 1.175) / 500 =
    // -0.61765.
    const double ny = (5.0 - 240) / 400, nx = (10.0 - 320 - 2 * ny) / 500;
    EXPECT_NEAR(direction.x / direction.w, nx, 1e-9);
    EXPECT_NEAR(direction.y / direction.w, ny, 1e-9);
}

} // namespace
