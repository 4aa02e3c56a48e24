// Unions, differences and intersections of closed contours and their areas:
// worked examples, the area identity on random polygon pairs and the refusal
// of polygons that cross themselves.

#include <gtest/gtest.h>

#include "ContourTestSupport.h"
#include "ReportCapture.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"


#include <cmath>
#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

using contour_test::square;

VContour reversed(const VContour& c)
{
    VPoint2DVec p = c.inq_points();
    p.reverse();
    return VContour(p, c.is_closed());
}

// A simple polygon of up to 14 points, radii 1 to 10.
VContour random_star(std::mt19937& generator, double cx, double cy)
{
    return contour_test::random_star(generator, cx, cy, 1.0, 10.0, 14);
}

// Whether Boost.Geometry accepts the contour as a polygon: nearly collinear
// neighbours can make its validity check see a self-intersection.
bool valid_for_boost(const VContour& c)
{
    return boost::geometry::is_valid(contour_test::boost_polygon(c));
}

double total_area(const VContourVec& v)
{
    double sum = 0;
    for (int i = 0; i < v.size(); ++i)
        sum += v[i].inq_area();
    return sum;
}

} // namespace

TEST(ContourBoolean, WorkedExamples)
{
    struct Case
    {
        const char* name;
        VContour a, b;
        int code;
        std::vector<int> sizes; // point count of each result contour
        double area;            // total area of the results
    };
    const VContour first = square(0, 0, 2, 2);
    const VContour second = square(1, 1, 3, 3);
    const VContour far = square(5, 5, 6, 6);
    const Case cases[] = {
        {"union of overlapping squares", first, second, 0, {8}, 7},
        {"difference of overlapping squares", first, second, 1, {6}, 3},
        {"intersection of overlapping squares", first, second, 2, {4}, 1},
        {"reversed points give the same union", reversed(first), reversed(second), 0, {8}, 7},
        {"union of disjoint squares", first, far, 0, {4, 4}, 5},
        {"intersection of disjoint squares", first, far, 2, {}, 0},
        {"difference of disjoint squares", first, far, 1, {4}, 4},
        {"a hole is not carried over", square(0, 0, 4, 4), square(1, 1, 2, 2), 1, {4}, 16},
        {"two points act as the empty polygon", first, VContour(VPoint2D(0, 0), VPoint2D(5, 5), true), 0, {4}, 4},
        {"open contour", first, square(1, 1, 3, 3, false), 0, {}, 0},
        {"unknown code", first, second, 3, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VContourVec result = c.a.inq_boolean(c.b, c.code);
        ASSERT_EQ(result.size(), static_cast<int>(c.sizes.size()));
        std::vector<int> sizes;
        for (int i = 0; i < result.size(); ++i) {
            const VContour& r = result[i];
            sizes.push_back(r.size());
            EXPECT_TRUE(r.is_closed());
            EXPECT_TRUE(r.inq_points().inq_all_valid());
            EXPECT_FALSE(r.inq_point(0) == r.inq_last_point());
        }
        std::sort(sizes.begin(), sizes.end());
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_NEAR(total_area(result), c.area, 1e-12);
    }
    EXPECT_EQ(first.inq_union(second), first.inq_boolean(second, 0));
    EXPECT_EQ(first.inq_difference(second), first.inq_boolean(second, 1));
    EXPECT_EQ(first.inq_intersection(second), first.inq_boolean(second, 2));
    EXPECT_DOUBLE_EQ(first.inq_intersection_area(second), 1.0);
    EXPECT_DOUBLE_EQ(first.inq_union_area(second), 7.0);
    EXPECT_DOUBLE_EQ(first.inq_union_area(square(1, 1, 3, 3, false)), 4.0);
    EXPECT_DOUBLE_EQ(square(1, 1, 3, 3, false).inq_union_area(first), 4.0);
    EXPECT_DOUBLE_EQ(first.inq_intersection_area(square(1, 1, 3, 3, false)), 0.0);

    // A repeated closing point gives the same polygon form.
    VContour repeated = first;
    repeated.append_point(first.inq_point(0));
    EXPECT_DOUBLE_EQ(repeated.inq_union_area(second), 7.0);
    EXPECT_EQ(repeated.inq_intersection(second).size(), 1);
}

TEST(ContourBoolean, UnionAndIntersectionAreasAddUpOnRandomPairs)
{
    // The polygon library's robust rescaling snaps the overlay's new
    // vertices to an integer grid: the identity holds to about 3e-7 of the
    // areas (to 1e-9 without the rescaling).
    std::mt19937 generator(2024);
    std::uniform_real_distribution<double> offset(-8.0, 8.0);
    int tested = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const VContour a = random_star(generator, 0, 0);
        const VContour b = random_star(generator, offset(generator), offset(generator));
        if (!valid_for_boost(a) || !valid_for_boost(b))
            continue;
        ++tested;
        const double lhs = a.inq_union_area(b) + a.inq_intersection_area(b);
        const double rhs = a.inq_area() + b.inq_area();
        ASSERT_NEAR(lhs, rhs, 1e-6 * rhs) << "trial " << trial;
        // The areas of the result contours agree with the area queries when
        // no result has a hole (a hole's area is counted negative there).
        EXPECT_LE(total_area(a.inq_intersection(b)), a.inq_area() * (1 + 1e-6));
    }
    EXPECT_GT(tested, 200);
}

TEST(ContourBoolean, SelfIntersectingInputIsReportedNotThrown)
{
    const VContour bowtie(VPoint2D(0, 0), VPoint2D(0, 4), VPoint2D(4, 0), VPoint2D(4, 4), true);
    const VContour notched(VPoint2D(0, 0), VPoint2D(0, 10), VPoint2D(10, 10), VPoint2D(10, 0), VPoint2D(5, 12), true);
    const VContour other = square(1, 1, 3, 3);
    for (const VContour& bad : {bowtie, notched}) {
        for (int code = 0; code < 3; ++code) {
            ReportCapture capture;
            VContourVec result;
            EXPECT_NO_THROW(result = bad.inq_boolean(other, code));
            EXPECT_EQ(result.size(), 0);
            EXPECT_EQ(capture.count(), 1);
            EXPECT_TRUE(capture.last().startsWith("VContour::inq_boolean -- "));
        }
        ReportCapture capture;
        EXPECT_EQ(other.inq_intersection_area(bad), 0.0);
        EXPECT_EQ(other.inq_union_area(bad), 0.0);
        EXPECT_EQ(capture.count(), 2);
    }
}
