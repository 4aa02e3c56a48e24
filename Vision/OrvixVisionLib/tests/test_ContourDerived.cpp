// Contours derived from contours: arithmetic, flips, offsets, expansion,
// resampling, subdivision, simplification, the convex hull (against OpenCV),
// the mirrored extension and blends, and their per-vector forms.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

VContour contour_of(const std::vector<VPoint2D>& points, bool closed)
{
    VPoint2DVec vec;
    for (const VPoint2D& p : points)
        vec.append_point(p);
    return VContour(vec, closed);
}

// The size check leaves this helper on a mismatch, so the loop cannot index past expected; the
// calling test still goes on.
void expect_points(const VContour& c, const std::vector<VPoint2D>& expected, double tolerance = 1e-12)
{
    ASSERT_EQ(c.size(), static_cast<int>(expected.size()));
    for (int i = 0; i < c.size(); ++i) {
        EXPECT_NEAR(c.inq_point(i).x, expected[static_cast<std::size_t>(i)].x, tolerance) << i;
        EXPECT_NEAR(c.inq_point(i).y, expected[static_cast<std::size_t>(i)].y, tolerance) << i;
    }
}

} // namespace

TEST(ContourDerived, WorkedExamples)
{
    // Length 2.5 at spacing 1.0 becomes three equal steps of about 0.833: the ends are kept and
    // the step shrinks to fit.
    const double third = 2.5 / 3;
    expect_points(contour_of({{0, 0}, {2.5, 0}}, false).inq_resampled(1.0),
                  {{0, 0}, {third, 0}, {2 * third, 0}, {2.5, 0}});
    // Each segment is halved, the closing one from (0, 2) to (0, 0) included, so 3 points become
    // 6.
    expect_points(contour_of({{0, 0}, {2, 0}, {0, 2}}, true).inq_subdivided(2),
                  {{0, 0}, {1, 0}, {2, 0}, {1, 1}, {0, 2}, {0, 1}});
    EXPECT_EQ(contour_of({{3, 3}}, true).inq_subdivided(2).size(), 0);

    // Half of the 4 points are mirrored through the end (3, 0): (2, 0) gives (4, 0) and (1, 0)
    // gives (5, 0).
    VContour line = contour_of({{0, 0}, {1, 0}, {2, 0}, {3, 0}}, false);
    line.extend_end(0.5);
    expect_points(line, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}});

    const VContour square = contour_of({{0, 0}, {0, 2}, {2, 2}, {2, 0}}, true);
    // Each corner moves by 1 along its diagonal, which is sqrt(0.5) in x and in y, so the sides
    // shift by about 0.707 and not by 1.
    const double s = std::sqrt(0.5);
    expect_points(square.inq_offset_outward(1), {{-s, -s}, {-s, 2 + s}, {2 + s, 2 + s}, {2 + s, -s}});
    expect_points(square.inq_offset_inward(1), {{s, s}, {s, 2 - s}, {2 - s, 2 - s}, {2 - s, s}});
    const VContour open = contour_of({{0, 0}, {0, 2}, {2, 2}}, false);
    EXPECT_EQ(open.inq_offset_outward(1), open);
    // The side grows from 2 to 4, which is 1 beyond each edge.
    expect_points(square.inq_expand_contour(2), {{-1, -1}, {-1, 3}, {3, 3}, {3, -1}});
    EXPECT_TRUE(square.inq_expand_contour(2).is_closed());

    const VContour two = contour_of({{0, 0}, {1, 1}}, false);
    EXPECT_EQ(two.inq_convex_hull(), two);
    // The hull bridges the notch from (2, 1) to (1, 2), so only (1, 1) goes and five points stay.
    const VContour hull = contour_of({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, true).inq_convex_hull();
    EXPECT_TRUE(hull.is_closed());
    EXPECT_EQ(hull.size(), 5);
    EXPECT_EQ(hull.inq_points().inq_index_of(VPoint2D(1, 1)), -1);

    // (1, 0.1) lies 0.1 off the line between the ends, so 0.5 drops it and 0.06 keeps it. (2, 0)
    // is then about 0.05 from the line (1, 0.1) to (3, 0) and goes as well.
    const VContour bumpy = contour_of({{0, 0}, {1, 0.1}, {2, 0}, {3, 0}}, false);
    expect_points(bumpy.inq_simplified(0.5), {{0, 0}, {3, 0}});
    expect_points(bumpy.inq_simplified(0.06), {{0, 0}, {1, 0.1}, {3, 0}});

    // Flipping mirrors pixel indices within a size of 10: x becomes 10 - 1 - 2 = 7 and y becomes
    // 10 - 1 - 3 = 6.
    expect_points(contour_of({{2, 3}}, false).inq_flipped_x(10), {{7, 3}});
    expect_points(contour_of({{2, 3}}, false).inq_flipped_y(10), {{2, 6}});
    expect_points(contour_of({{1.5, -2.5}}, false).inq_rounded(), {{2, -3}});
    expect_points(square.inq_reversed(), {{2, 0}, {2, 2}, {0, 2}, {0, 0}});
    expect_points(square * 0.5, {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    expect_points(square - VPoint2D(1, 1), {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}});
    EXPECT_EQ((square + open).size(), 7);
    // In x the steps give (x + 1) * 2 - 2 = 2x, so the in-place operators must end at square * 2.
    VContour moved = square;
    moved += VPoint2D(1, 0);
    moved *= 2;
    moved -= VPoint2D(2, 0);
    EXPECT_EQ(moved, square * 2);

    // A weight is the share of the first contour: 0.25 at the last point gives 0.25 * (2, 0) +
    // 0.75 * (6, 4) = (5, 3).
    VArray weights(1, 4);
    weights(0) = 1;
    weights(1) = 0;
    weights(2) = 0.5;
    weights(3) = 0.25;
    const VPoint2DVec other = (square + VPoint2D(4, 4)).inq_points();
    expect_points(VContour::inq_blended(square, other, weights), {{0, 0}, {4, 6}, {4, 4}, {5, 3}});
}

TEST(ContourDerived, RefusedRequests)
{
    const VContour line = contour_of({{0, 0}, {1, 0}, {2, 0}}, false);
    struct Case
    {
        const char* name;
        // Held as a function so that the call runs in the loop, under that case's own capture, and
        // not while the table is built.
        std::function<VContour()> run;
        VContour expected;
    };
    // extend_end works in place, so its case returns this copy, which a refused extension must
    // leave equal to line.
    VContour extended = line;
    const Case cases[] = {
        {"resampling with spacing 0", [&] { return line.inq_resampled(0); }, line},
        {"resampling with a negative spacing", [&] { return line.inq_resampled(-1); }, line},
        {"extension beyond the contour", [&] { extended.extend_end(1.0); return extended; }, line},
        {"blend with too few weights", [&] { return VContour::inq_blended(line, line.inq_points(), VArray(1, 2)); },
         VContour(false)},
        {"expansion of an open contour", [&] { return line.inq_expand_contour(1); }, VContour(line.inq_points(), true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportCapture capture;
        EXPECT_EQ(c.run(), c.expected);
        EXPECT_EQ(capture.count(), 1);
    }
}

TEST(ContourDerived, HullOfSimplePolygonsEqualsOpenCV)
{
    std::mt19937 generator(11);
    std::uniform_real_distribution<double> radius(1.0, 20.0), angle(0.0, 2 * std::acos(-1.0));
    for (int trial = 0; trial < 30; ++trial) {
        std::vector<double> angles(static_cast<std::size_t>(5 + trial));
        for (double& a : angles)
            a = angle(generator);
        std::sort(angles.begin(), angles.end());
        VPoint2DVec points;
        std::vector<cv::Point2f> cv_points;
        for (const double a : angles) {
            // Multiples of 1/64: exact in float for OpenCV.
            const double r = radius(generator);
            const double x = std::round(r * std::cos(a) * 64) / 64, y = std::round(r * std::sin(a) * 64) / 64;
            points.append_point(VPoint2D(x, y));
            cv_points.emplace_back(static_cast<float>(x), static_cast<float>(y));
        }
        std::vector<cv::Point2f> cv_hull;
        cv::convexHull(cv_points, cv_hull);
        const VContour hull = VContour(points, true).inq_convex_hull();
        // Equal counts and the presence of every OpenCV hull point together mean the same set of
        // points; starting point and direction are not compared.
        ASSERT_EQ(hull.size(), static_cast<int>(cv_hull.size())) << trial;
        for (const cv::Point2f& p : cv_hull)
            EXPECT_GE(hull.inq_points().inq_index_of(VPoint2D(p.x, p.y)), 0) << trial;
    }
}

TEST(ContourDerived, VectorForms)
{
    const VContour square = contour_of({{0, 0}, {0, 2}, {2, 2}, {2, 0}}, true);
    const VContour line = contour_of({{0, 0}, {2.5, 0}}, false);
    const VContourVec v(square, line);
    EXPECT_EQ((v * 2)[0], square * 2);
    EXPECT_EQ((v / 2)[1], line.inq_scaled(0.5, 0.5));
    EXPECT_EQ(v.inq_scaled(2, 3)[0], square.inq_scaled(2, 3));
    EXPECT_EQ((v + VPoint2D(1, 2))[1], line + VPoint2D(1, 2));
    EXPECT_EQ((v - VPoint2D(1, 2))[0], square - VPoint2D(1, 2));
    // The steps undo one another, and the small halves and integers involved are exact in double,
    // so w must equal v again.
    VContourVec w = v;
    w *= 2;
    w /= 2;
    w += VPoint2D(1, 1);
    w -= VPoint2D(1, 1);
    EXPECT_EQ(w, v);
    EXPECT_EQ(v.inq_offset_outward(1)[0], square.inq_offset_outward(1));
    // The open member passes through unchanged, as it does in the single form.
    EXPECT_EQ(v.inq_offset_outward(1)[1], line);
    EXPECT_EQ(v.inq_resampled(1)[1].size(), 4);
    // w equals v at this point, so the in-place form can be checked against the copying one.
    w.resample_equidistant(1);
    EXPECT_EQ(w, v.inq_resampled(1));
    EXPECT_EQ(v.inq_simplified(0.5)[0], square.inq_simplified(0.5));
}
