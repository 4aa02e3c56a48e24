// The point vector: construction from arrays and other libraries, element
// access with its refusals, arithmetic between vectors, selection,
// statistics over valid points, fixed-point forms, the convex hull (checked
// against OpenCV) and the stream form with hostile counts.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VLine2D.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

using namespace OrvixVisionLib;

namespace {

const VPoint2D A(1, 1), B(2, 2), C(3, 3);

// Gives plain doubles that compare exactly, unlike inq_index_of, which accepts a difference of
// 1e-11. The valid flag is left out.
std::vector<std::pair<double, double>> coordinates(const VPoint2DVec& v)
{
    std::vector<std::pair<double, double>> c;
    for (int i = 0; i < v.size(); ++i)
        c.emplace_back(v[i].x, v[i].y);
    return c;
}

// Returns the stream form of a vector. The inner scope ends the writer before the bytes are taken
// from the buffer.
QByteArray stream_bytes(const VPoint2DVec& v)
{
    ZByteBuffer buffer;
    {
        ZWMemory out(&buffer);
        v.write(out);
    }
    return buffer.to_qbytearray();
}

} // namespace

TEST(VPoint2DVec, BuildsFromArraysAndOtherForms)
{
    ReportCapture capture;
    const double row[] = {1, 2, 3, 4};
    // A single row is read as x, y pairs, whereas a two-row array holds one point per column. A 2
    // x 1 array gives the same point either way.
    EXPECT_EQ(VPoint2DVec(VArray(1, 4, row)), VPoint2DVec(VPoint2D(1, 2), VPoint2D(3, 4)));
    const double columns[] = {1, 2, 3, 4, 5, 6}; // 2 x 3: row 0 x, row 1 y
    EXPECT_EQ(VPoint2DVec(VArray(2, 3, columns)), VPoint2DVec(VPoint2D(1, 4), VPoint2D(2, 5), VPoint2D(3, 6)));
    EXPECT_EQ(VPoint2DVec(VArray(2, 1, columns)), VPoint2DVec(VPoint2D(1, 2)));
    // The accepted shapes must not report anything; only the three-element array below does.
    EXPECT_EQ(capture.count(), 0);
    EXPECT_TRUE(VPoint2DVec(VArray(3, 1, columns)).empty());
    EXPECT_EQ(capture.last(), "VPoint2DVec::VPoint2DVec (VArray) -- needs 2 x N array or vector \n");

    ZVector z(4);
    z[0] = 1, z[1] = 2, z[2] = 3, z[3] = 4;
    EXPECT_EQ(VPoint2DVec(z, 10), VPoint2DVec(VPoint2D(1, 8), VPoint2D(3, 6)));
    // A height of 0 means no flip here, unlike the VPoint2D constructor from a ZDoublePoint, where
    // a height of 0 turns y = 3 into -3.
    EXPECT_EQ(VPoint2DVec(z, 0), VPoint2DVec(VPoint2D(1, 2), VPoint2D(3, 4)));
    ZShortVector mask(2);
    mask[0] = 0, mask[1] = 1;
    // The mask has one entry per point, so two entries serve the four numbers.
    EXPECT_EQ(VPoint2DVec(z, mask, 0), VPoint2DVec(VPoint2D(3, 4)));
    // An odd number of values cannot form pairs and yields an empty vector.
    EXPECT_TRUE(VPoint2DVec(ZVector(3), 0).empty());

    // The braces matter: with VQuad() this line would declare a function instead of a vector.
    const VPoint2DVec quad(VQuad{});
    EXPECT_EQ(quad.size(), 4);
    EXPECT_EQ(quad[2], VPoint2D(1, 1));
    const std::vector<cv::Point> cv_points{{1, 2}, {-3, 4}};
    EXPECT_EQ(VPoint2DVec(cv_points), VPoint2DVec(VPoint2D(1, 2), VPoint2D(-3, 4)));
    // Conversion to integer points cuts towards zero, so -1.9 becomes -1 and not -2.
    EXPECT_EQ(VPoint2DVec(VPoint2D(1.9, -1.9)).to_cv_point_vector(), (std::vector<cv::Point>{{1, -1}}));
    // A count makes that many invalid points, while zeros() makes valid ones. Equality ignores the
    // flag, so it is checked separately.
    EXPECT_TRUE(VPoint2DVec(3)[2] == VPoint2D() && !VPoint2DVec(3)[2].valid);
    EXPECT_TRUE(VPoint2DVec::zeros(2).inq_all_valid());

    VPoint2DVec moved(A, B);
    VPoint2DVec target(std::move(moved));
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(target.size(), 2);
}

TEST(VPoint2DVec, AccessAndRanges)
{
    ReportCapture capture;
    VPoint2DVec v(VPoint2D(0, 0), A, B, C, VPoint2D(4, 4));
    // Both ends of the range are included, and a first index above the last returns the points in
    // reverse.
    EXPECT_EQ(v.inq(2, 0), VPoint2DVec(B, A, VPoint2D(0, 0)));
    EXPECT_EQ(v.inq(3, 3), VPoint2DVec(C));
    EXPECT_TRUE(v.inq(0, 5).empty());
    EXPECT_EQ(capture.last(), "VPoint2DVec::inq() -- arguments are invalid\n");
    // Setting one past the end is refused and does not grow the vector.
    EXPECT_FALSE(v.set(5, A));
    EXPECT_EQ(capture.last(), "VPoint2DVec::set -- index out of range\n");
    EXPECT_EQ(v.size(), 5);
    EXPECT_TRUE(v.set(4, VPoint2D()));
    EXPECT_FALSE(v[4].valid);

    // After the insertion the order is (0, 0), C, A, B, C and the invalid point. Prepending B and
    // removing index 0 cancel out.
    v.insert_point(1, C);
    v.prepend_point(B);
    v.remove_point(0);
    EXPECT_EQ(coordinates(v.inq(0, 2)), coordinates(VPoint2DVec(VPoint2D(0, 0), C, A)));
    // C stands at 1 and 4, and the search returns the first match.
    EXPECT_EQ(v.inq_index_of(VPoint2D(3, 3 + 1e-11)), 1);
    EXPECT_EQ(v.inq_index_of(VPoint2D(9, 9)), -1);
    EXPECT_EQ(v.append(VPoint2DVec(A)).size(), 7);
    // Finding A in front afterwards shows that append changed v itself and not a copy.
    v.reverse();
    EXPECT_EQ(v[0], A);

    // Dropping later duplicates keeps each point's first place, giving A, B, C. Dropping earlier
    // ones keeps the last place, giving A, C, B.
    VPoint2DVec dup(A, B, A, C, B);
    dup.remove_later_duplicates();
    EXPECT_EQ(dup, VPoint2DVec(A, B, C));
    VPoint2DVec dup2(A, B, A, C, B);
    dup2.remove_earlier_duplicates();
    EXPECT_EQ(dup2, VPoint2DVec(A, C, B));
}

TEST(VPoint2DVec, ArithmeticBetweenVectors)
{
    ReportCapture capture;
    VPoint2DVec v(VPoint2D(1, 2), VPoint2D());
    // The product is built from new, valid points, while the compound form below keeps the invalid
    // flag.
    EXPECT_TRUE((v * 2.0)[1].valid);
    v *= 2.0;
    EXPECT_FALSE(v[1].valid);
    EXPECT_EQ(v[0], VPoint2D(2, 4));

    const VPoint2DVec shorter(VPoint2D(1, 1));
    // On unequal lengths inq_add returns an empty vector, but the in-place add reports the
    // mismatch and still changes the points both vectors have.
    EXPECT_TRUE(v.inq_add(shorter).empty());
    EXPECT_EQ(capture.last(), "VPoint2DVec::inq_add: Attempted to add VPoint2DVec of unequal length");
    v.add(shorter); // the common length only
    EXPECT_EQ(capture.last(), "VPoint2DVec::add: Attempted to add VPoint2DVec of unequal length");
    EXPECT_EQ(v[0], VPoint2D(3, 5));
    EXPECT_EQ(v[1], VPoint2D(0, 0));
    v.subtract(shorter);
    EXPECT_EQ(v[0], VPoint2D(2, 4));

    const VPoint2DVec a(VPoint2D(0, 0), VPoint2D(10, 10));
    const VPoint2DVec b(VPoint2D(10, 0), VPoint2D(0, 10));
    // The fraction runs from a to b: the first x is 0 + 0.25 * 10 = 2.5 and the second is 10 -
    // 0.25 * 10 = 7.5.
    EXPECT_EQ(a.inq_interpolated(0.25, b), VPoint2DVec(VPoint2D(2.5, 0), VPoint2D(7.5, 10)));
    EXPECT_EQ(a - b, VPoint2DVec(VPoint2D(-10, 0), VPoint2D(10, 0)));

    VPoint2DVec w(VPoint2D(2, 4), VPoint2D(6, 8));
    const double two[] = {2, 4};
    // There is one divisor per point, not per coordinate: (2, 4) / 2 = (1, 2) and (6, 8) / 4 =
    // (1.5, 2).
    w /= VArray(2, 1, two);
    EXPECT_EQ(w, VPoint2DVec(VPoint2D(1, 2), VPoint2D(1.5, 2)));
    // One divisor for two points is refused as a whole, so even the first point keeps its value.
    w /= VArray(1, 1, two); // too few elements: refused
    EXPECT_EQ(capture.last(), "VPoint2DVec::operator/=(const VArray): Varray does not have enough elements");
    EXPECT_EQ(w[0], VPoint2D(1, 2));
}

TEST(VPoint2DVec, SelectionAndStatistics)
{
    ReportCapture capture;
    const VPoint2DVec v(VPoint2D(0, 0), VPoint2D(10, 0), VPoint2D(4, 4));
    VPoint2DVec flagged(v);
    flagged[1].valid = false;
    const double weights[] = {1, 1, 2};
    // The invalid point drops out together with its weight: (1 * 0 + 2 * 4) / (1 + 2) = 8 / 3.
    const VPoint2D mean = flagged.inq_mean(VArray(3, 1, weights));
    EXPECT_DOUBLE_EQ(mean.x, 8.0 / 3);
    EXPECT_DOUBLE_EQ(mean.y, 8.0 / 3);
    EXPECT_FALSE(flagged.inq_mean(VArray(2, 1, weights)).valid);
    EXPECT_EQ(capture.last(),
              "VPoint2DVec::inq_mean(const VArray & weights): number of weights not equal to the number of points");
    EXPECT_FALSE(VPoint2DVec(VPoint2D(), VPoint2D()).inq_valid_mean().valid);
    EXPECT_TRUE(VPoint2DVec().inq_centroid().is_nan());

    // An empty vector returns -1e20 and leaves the index alone, so callers cannot rely on the
    // index being set.
    int index = -7;
    EXPECT_EQ(VPoint2DVec().inq_max_x(&index), -1e20);
    EXPECT_EQ(index, -7);
    // Two points share the largest x, and the first of them supplies the index.
    EXPECT_EQ(VPoint2DVec(A, VPoint2D(5, 0), VPoint2D(5, 9)).inq_max_x(&index), 5);
    EXPECT_EQ(index, 1);
    // The closest point, (10, 0), is invalid. Of the rest, (4, 4) is about 6.4 away and (0, 0) is
    // 9 away.
    EXPECT_EQ(flagged.inq_nearest_valid_index(VPoint2D(9, 0)), 2);
    EXPECT_EQ(flagged.inq_farthest_valid_point(VPoint2D(9, 0)), VPoint2D(0, 0));
    EXPECT_EQ(v.inq_nearest_point(VPoint2D(9, 1)), VPoint2D(10, 0));
    EXPECT_EQ(v.inq_min_dist(VPoint2D(4, 7)), 3);
    EXPECT_EQ(v.inq_nearest_valid_point(VLineSegment2D(VPoint2D(9, -5), VPoint2D(9, 5))), VPoint2D(10, 0));

    const double mask[] = {1, 0, 3};
    // Any non-zero mask entry selects, so 3 counts the same as 1.
    EXPECT_EQ(v.inq_selected(VArray(3, 1, mask)), VPoint2DVec(VPoint2D(0, 0), VPoint2D(4, 4)));
    EXPECT_EQ(v.inq_indexed(std::vector<int>{2, 2, 0}), VPoint2DVec(VPoint2D(4, 4), VPoint2D(4, 4), VPoint2D(0, 0)));
    EXPECT_EQ(v.inq_points_near_line(VLine2D(0, 1, 0), 0.5), VPoint2DVec(VPoint2D(0, 0), VPoint2D(10, 0)));
    VPoint2DVec target = VPoint2DVec::zeros(3);
    // The source is packed: its points go in turn to the selected places, so B, at index 1, lands
    // at index 2.
    target.set_selected(VPoint2DVec(A, B), VArray(3, 1, mask));
    EXPECT_EQ(target, VPoint2DVec(A, VPoint2D(0, 0), B));
    VArrayInt keep(3, 1);
    keep.set(0, 0), keep.set(1, 1), keep.set(2, 0);
    target.remove_unselected(keep);
    EXPECT_EQ(target, VPoint2DVec(VPoint2D(0, 0)));

    // The parallel window query returns every qualifying point once, in any order.
    VPoint2DVec many;
    // Fills a grid 37 points wide, with x from 0 to 36 and y from 0 to 27, so the window lies well
    // inside it.
    for (int i = 0; i < 1000; ++i)
        many.append_point(VPoint2D(i % 37, i / 37));
    VPoint2DVec window = many.inq_points_in_window(VPoint2D(10, 10), 2.5);
    // The size is half the side of a square window: 8 to 12 on each axis gives 5 * 5 = 25 points.
    // A circle of radius 2.5 would hold only 21.
    EXPECT_EQ(window.size(), 25);
    // The count staying at 25 after duplicates are removed proves that no point was returned
    // twice.
    window.remove_later_duplicates();
    EXPECT_EQ(window.size(), 25);

    const VArray d = v.inq_dist(VPoint2DVec(VPoint2D(3, 4), VPoint2D(10, 1), VPoint2D(4, 4)));
    EXPECT_EQ(d(0), 5);
    EXPECT_EQ(d(1), 1);
    EXPECT_TRUE(v.inq_squared_dist(VPoint2DVec(A)).is_empty());
    // Each flag is repeated twice to match the xy layout, so entries 2 and 3 belong to the invalid
    // point 1.
    const VArray valid = flagged.inq_valid_array(2);
    EXPECT_EQ(valid.inq_no_elements(), 6);
    EXPECT_EQ(valid(2) + valid(3), 0);
}

TEST(VPoint2DVec, FixedPointFormsAndPrint)
{
    const VPoint2DVec v(VPoint2D(1.0, -0.5), VPoint2D(1.0 / 512, 3.0 / 512));
    const ZIntVector fixed = v.to_z_int_vector();
    ASSERT_EQ(fixed.inq_count(), 4);
    // Values are scaled by 256, so 1.0 becomes 256. 3 / 512 scales to 1.5 and gives 1, without
    // rounding up.
    EXPECT_EQ(fixed[0], 256);
    EXPECT_EQ(fixed[1], -128);
    EXPECT_EQ(fixed[2], 0);
    EXPECT_EQ(fixed[3], 1);
    // Here -1 / 512 scales to -0.5 and becomes -1, so the short form rounds down rather than
    // towards zero.
    EXPECT_EQ(VPoint2DVec(VPoint2D(-1.0 / 512, 200)).to_z_short_vector()[0], -1);
    // 200 * 256 = 51200 exceeds the short range and wraps to 51200 - 65536 = -14336.
    EXPECT_EQ(VPoint2DVec(VPoint2D(-1.0 / 512, 200)).to_z_short_vector()[1], static_cast<short>(51200));

    ReportCapture capture;
    VPoint2DVec(VPoint2D(1, 2), VPoint2D(3, 4)).print(VString("title"));
    EXPECT_EQ(capture.inq_messages(), QStringList({"title", "\n", "1.000 2.000", "3.000 4.000", "\n"}));
}

TEST(VPoint2DVec, ConvexHullMatchesOpenCV)
{
    // The square with an inside point: its corners, from the smallest point
    // along the side of larger y first.
    const VContour square = VPoint2DVec(VPoint2D(0, 0), VPoint2D(2, 0), VPoint2D(2, 2), VPoint2D(0, 2), VPoint2D(1, 1))
                                .inq_convex_hull();
    EXPECT_TRUE(square.is_closed());
    EXPECT_EQ(square.inq_points(), VPoint2DVec(VPoint2D(0, 0), VPoint2D(0, 2), VPoint2D(2, 2), VPoint2D(2, 0)));
    // Two points enclose nothing, so the result is empty and open. Three invalid points also give
    // an empty contour, but a closed one, so emptiness and closedness must be tested separately.
    EXPECT_TRUE(VPoint2DVec(A, B).inq_convex_hull().empty());
    EXPECT_FALSE(VPoint2DVec(A, B).inq_convex_hull().is_closed());
    const VContour none = VPoint2DVec(VPoint2D(), VPoint2D(), VPoint2D()).inq_convex_hull();
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(none.is_closed());

    // The fixed seed makes a failing run repeatable. Clouds grow from 5 to 385 points.
    std::mt19937 random(5);
    std::normal_distribution<float> coordinate(0.0f, 100.0f);
    for (int run = 0; run < 20; ++run) {
        std::vector<cv::Point2f> cloud(static_cast<std::size_t>(5 + run * 20));
        for (cv::Point2f& p : cloud)
            p = cv::Point2f(coordinate(random), coordinate(random));
        VPoint2DVec points(cloud);
        // If the flag were ignored, this point would become a hull corner and the sets below would
        // differ.
        points.append_point(VPoint2D(1e6, 1e6)); // an invalid point far out is ignored
        points[points.size() - 1].valid = false;
        std::vector<cv::Point2f> reference;
        cv::convexHull(cloud, reference);
        const VContour hull = points.inq_convex_hull();
        // Sets leave out the starting corner and direction, which may differ between the two
        // hulls. Exact comparison works because every float converts to double without loss.
        std::set<std::pair<double, double>> ours, theirs;
        for (int i = 0; i < hull.size(); ++i)
            ours.emplace(hull.inq_points()[i].x, hull.inq_points()[i].y);
        for (const cv::Point2f& p : reference)
            theirs.emplace(p.x, p.y);
        EXPECT_EQ(ours, theirs) << "run " << run;
        EXPECT_EQ(static_cast<std::size_t>(hull.size()), ours.size()); // no corner twice
    }
}

TEST(VPoint2DVec, StreamFormAndHostileCounts)
{
    EXPECT_EQ(stream_bytes(VPoint2DVec()).toHex(' '), QByteArray("00 00 00 00"));
    // A big-endian 32-bit count comes first, followed by nine bytes per point.
    EXPECT_EQ(stream_bytes(VPoint2DVec(VPoint2D(1.5, -2), VPoint2D())).toHex(' '),
              QByteArray("00 00 00 02 3f c0 00 00 c0 00 00 00 01 00 00 00 00 00 00 00 00 00"));

    const VPoint2DVec v(VPoint2D(0.25, 7), VPoint2D(), VPoint2D(-3, 1e3));
    ZByteBuffer buffer(stream_bytes(v));
    ZRMemory in(&buffer);
    // The vector starts with a point of its own, so the comparison also shows that reading
    // replaces the old content.
    VPoint2DVec back(VPoint2D(9, 9));
    EXPECT_TRUE(back.read(in));
    EXPECT_EQ(back, v);
    EXPECT_FALSE(back[1].valid);

    // A negative count, and a count far beyond the data, are refused without
    // claiming memory for them.
    const QByteArray hostile[] = {QByteArray::fromHex("ffffffff"), QByteArray::fromHex("7fffffff3fc00000"),
                                  QByteArray::fromHex("00000002 3fc00000 c0000000 01 3f")};
    for (const QByteArray& bytes : hostile) {
        ZByteBuffer b(bytes);
        ZRMemory r(&b);
        VPoint2DVec target(VPoint2D(9, 9));
        EXPECT_FALSE(target.read(r)) << bytes.toHex().toStdString();
        // A refused read may leave the old point or one already read, but must not leave a vector
        // sized from the claimed count.
        EXPECT_LE(target.size(), 1);
    }
}
