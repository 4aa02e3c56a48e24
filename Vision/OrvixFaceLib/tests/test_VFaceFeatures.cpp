/*
 * Checks the tables that tie a 49-point face layout to a 77-point internal one: the index maps
 * both ways, the mirror orders, the feature names, the index lists and the conversions of points
 * and values built on them. Many checks need no listed numbers, since a map followed by its
 * inverse, or a mirror applied twice, has to give back the start. The cases with stated numbers
 * pin the tables to fixed positions, which such round trips cannot do. The helper points are
 * pairwise distinct, so an exchanged index shows up as a wrong coordinate.
 */
#include "Vision/OrvixFaceLib/Landmarks/VFaceFeatures.h"

#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace OrvixFaceLib;
using namespace OrvixVisionLib;

namespace {

// Flattens a one-column array so that whole lists can be compared at once. A wrong column count is
// recorded as a failure, but the reading goes on.
std::vector<int> values(const VArrayInt& a)
{
    std::vector<int> v;
    EXPECT_EQ(a.inq_no_cols(), 1);
    for (int r = 0; r < a.inq_no_rows(); ++r)
        v.push_back(a.inq(r, 0));
    return v;
}

// Point 0 is (1, 100), point 1 is (4, 98) and so on. The coordinates are small whole numbers,
// exact in a double, so the mirroring tests can ask for equality without a tolerance.
VPoint2DVec distinct_points(int n)
{
    VPoint2DVec points(n);
    for (int k = 0; k < n; ++k)
        points[k] = VPoint2D(3.0 * k + 1.0, 100.0 - 2.0 * k);
    return points;
}

} // namespace

TEST(VFaceFeatures, IndexOfInternalCases)
{
    struct Case { int internal; int expected; };
    // Internal points left out of the 49, such as 0 and 56, give the same -1 as indices outside 0
    // to 76, so a caller cannot tell the two apart by the result.
    const Case cases[] = {{34, 0}, {71, 48}, {0, -1}, {56, -1}, {-1, -1}, {77, -1}, {1000, -1}, {6, 37}};
    for (const Case& c : cases)
        EXPECT_EQ(VFaceFeatures::inq_index_of_internal(c.internal), c.expected) << c.internal;
}

TEST(VFaceFeatures, InternalMapIsAnInjectionWithTwentyEightPointsLeftOut)
{
    std::set<int> mapped;
    for (int i = 0; i < VFaceFeatures::inq_no_points(); ++i) {
        const int k = VFaceFeatures::inq_internal_index(i);
        ASSERT_GE(k, 0);
        ASSERT_LT(k, VFaceFeatures::inq_no_internal_points());
        // Going to the internal index and back has to end at the same point, which also rules out
        // two points sharing one internal index.
        EXPECT_EQ(VFaceFeatures::inq_index_of_internal(k), i);
        mapped.insert(k);
    }
    EXPECT_EQ(mapped.size(), 49u);
    int unmapped = 0;
    for (int k = 0; k < 77; ++k)
        unmapped += VFaceFeatures::inq_index_of_internal(k) < 0;
    EXPECT_EQ(unmapped, 28);
}

// Both mirror tables are involutions, and the two agree through the internal
// map: the mirror of a 49-point point is the point of the mirrored internal one.
TEST(VFaceFeatures, MirrorTablesAreInvolutionsAndAgree)
{
    // A table that undoes itself is also a permutation: no two points can have the same mirror
    // point.
    for (int k = 0; k < 77; ++k)
        EXPECT_EQ(VFaceFeatures::inq_internal_mirror_index(VFaceFeatures::inq_internal_mirror_index(k)), k) << k;
    for (int i = 0; i < 49; ++i) {
        EXPECT_EQ(VFaceFeatures::inq_mirror_index(VFaceFeatures::inq_mirror_index(i)), i) << i;
        EXPECT_EQ(VFaceFeatures::inq_internal_index(VFaceFeatures::inq_mirror_index(i)),
                  VFaceFeatures::inq_internal_mirror_index(VFaceFeatures::inq_internal_index(i)))
            << i;
    }
}

TEST(VFaceFeatures, SixtyEightPointIndexCases)
{
    struct Case { int point; int expected; };
    // The value -2 marks a point with no counterpart among the 68. The first five cases are the
    // points that have none.
    const Case cases[] = {{14, -2}, {15, -2}, {18, -2}, {19, -2}, {40, -2}, {0, 36}, {37, 8}, {41, 1}, {48, 65}};
    for (const Case& c : cases)
        EXPECT_EQ(VFaceFeatures::inq_68_point_index(c.point), c.expected) << c.point;
    std::set<int> numbers;
    for (int i = 0; i < 49; ++i)
        if (VFaceFeatures::inq_68_point_index(i) >= 0)
            numbers.insert(VFaceFeatures::inq_68_point_index(i));
    // 49 points less the five without a counterpart leave 44. As a set holds no duplicates, the
    // size also shows that no number is given twice.
    EXPECT_EQ(numbers.size(), 44u);
}

TEST(VFaceFeatures, FeatureNames)
{
    const std::vector<VString> names = VFaceFeatures::inq_feature_names();
    ASSERT_EQ(names.size(), 37u);
    EXPECT_EQ(names[0], VString("FID_LEFT_EYE_OUTER"));
    // The constant is used as an index into the list, so the order of the names has to follow the
    // order of the constants.
    EXPECT_EQ(names[VFaceFeatures::FID_NOSE_TIP], VString("FID_NOSE_TIP"));
    EXPECT_EQ(names[29], VString("FID_CHIN"));
    EXPECT_EQ(names[36], VString("FID_RIGHT_JAW"));
}

TEST(VFaceFeatures, IndexListsAndTheirInternalCounterparts)
{
    EXPECT_EQ(values(VFaceFeatures::inq_eye_indices(true, false)), (std::vector<int>{1, 3, 2, 0, 4, 5}));
    EXPECT_EQ(values(VFaceFeatures::inq_eye_indices(false, true)), (std::vector<int>{40, 41, 43, 44, 45, 47}));
    EXPECT_EQ(values(VFaceFeatures::inq_eyebrow_indices(false)), (std::vector<int>{16, 18, 17, 19}));
    EXPECT_EQ(values(VFaceFeatures::inq_nose_indices(true)), (std::vector<int>{58, 54, 52}));
    // Lists with an internal variant name the same points element for element.
    const struct { VArrayInt points; VArrayInt internal; } pairs[] = {
        {VFaceFeatures::inq_eye_indices(true, false), VFaceFeatures::inq_eye_indices(true, true)},
        {VFaceFeatures::inq_eye_indices(false, false), VFaceFeatures::inq_eye_indices(false, true)},
        {VFaceFeatures::inq_nose_indices(false), VFaceFeatures::inq_nose_indices(true)},
        {VFaceFeatures::inq_mouth_indices(false), VFaceFeatures::inq_mouth_indices(true)},
        {VFaceFeatures::inq_jaw_indices(false), VFaceFeatures::inq_jaw_indices(true)},
    };
    for (const auto& p : pairs) {
        const std::vector<int> a = values(p.points), b = values(p.internal);
        // Asserted before the loop, which would otherwise read past the end of a shorter internal
        // list.
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t k = 0; k < a.size(); ++k)
            EXPECT_EQ(VFaceFeatures::inq_internal_index(a[k]), b[k]) << k;
    }
    EXPECT_EQ(values(VFaceFeatures::inq_mouth_indices(true)).front(), 59);
    EXPECT_EQ(values(VFaceFeatures::inq_mouth_indices(true)).back(), 76);
}

TEST(VFaceFeatures, InnerMouthInternalIsReportedAndGivesTheSameList)
{
    // Has to exist before the first call, so that the count starts at 0 and the report from the
    // second call is caught.
    ReportCapture capture;
    const std::vector<int> plain = values(VFaceFeatures::inq_inner_mouth_indices(false));
    EXPECT_EQ(capture.count(), 0);
    // Asking for the internal numbering is not refused outright: the call makes one report and
    // still returns the list in 49-point numbers.
    EXPECT_EQ(values(VFaceFeatures::inq_inner_mouth_indices(true)), plain);
    EXPECT_EQ(capture.count(), 1);
    EXPECT_TRUE(capture.last().contains("stasm internal format not supported"));
    // The list runs once round the opening: from corner 23 along one lip to corner 24, then back
    // along the other.
    EXPECT_EQ(plain, (std::vector<int>{23, 45, 26, 46, 24, 48, 27, 47}));
}

TEST(VFaceFeatures, ConversionsRefuseWrongSizes)
{
    // The sizes sit just beside the two valid ones, with an empty list added. A wrong size gives
    // an empty result and never a partly filled one.
    for (int n : {0, 48, 50, 76, 78}) {
        EXPECT_EQ(VFaceFeatures::inq_points_from_internal(distinct_points(n)).size(), 0) << n;
        EXPECT_TRUE(VFaceFeatures::inq_point_vector_from_internal(distinct_points(n)).empty()) << n;
        EXPECT_EQ(VFaceFeatures::inq_internal_mirror_order(distinct_points(n)).size(), 0) << n;
        EXPECT_EQ(VFaceFeatures::inq_mirrored_internal_points(distinct_points(n), 10.0).size(), 0) << n;
        EXPECT_EQ(VFaceFeatures::inq_mirrored_points(distinct_points(n), 10.0).size(), 0) << n;
        EXPECT_TRUE(VFaceFeatures::inq_values_from_internal(std::vector<double>(n, 1.0)).empty()) << n;
        EXPECT_TRUE(VFaceFeatures::inq_internal_values_mirror_order(std::vector<double>(n, 1.0)).empty()) << n;
    }
    // This direction takes 49 points, so the size the other conversions want is the wrong one
    // here.
    EXPECT_EQ(VFaceFeatures::inq_internal_from_points(distinct_points(77)).size(), 0);
}

TEST(VFaceFeatures, RoundTripBetweenLayouts)
{
    const VPoint2DVec points = distinct_points(49);
    const VPoint2DVec internal = VFaceFeatures::inq_internal_from_points(points);
    ASSERT_EQ(internal.size(), 77);
    // The 28 internal points without a source are present but not valid, which leaves 49 of the
    // 77.
    EXPECT_EQ(internal.inq_no_valid_points(), 49);
    const VPoint2DVec back = VFaceFeatures::inq_points_from_internal(internal);
    ASSERT_EQ(back.size(), 49);
    for (int i = 0; i < 49; ++i) {
        EXPECT_EQ(back[i], points[i]);
        EXPECT_TRUE(back[i].valid);
    }
    const std::vector<VPoint2D> vector = VFaceFeatures::inq_point_vector_from_internal(internal);
    ASSERT_EQ(vector.size(), 49u);
    EXPECT_EQ(vector[7], points[7]);

    std::vector<double> internal_values(77);
    // Each value is its own index, so a picked value tells which internal position it was read
    // from: the first one has to be 34.
    for (int k = 0; k < 77; ++k)
        internal_values[static_cast<std::size_t>(k)] = k;
    const std::vector<double> picked = VFaceFeatures::inq_values_from_internal(internal_values);
    ASSERT_EQ(picked.size(), 49u);
    for (int i = 0; i < 49; ++i)
        EXPECT_EQ(picked[static_cast<std::size_t>(i)], VFaceFeatures::inq_internal_index(i));
}

TEST(VFaceFeatures, MirroringTwiceGivesBackTheShape)
{
    const VPoint2DVec internal = distinct_points(77);
    const VPoint2DVec twice =
        VFaceFeatures::inq_internal_mirror_order(VFaceFeatures::inq_internal_mirror_order(internal));
    // The call above only renumbers the points. This one also reflects x to width - x, so both the
    // numbering and the position have to come back.
    const VPoint2DVec mirrored_twice = VFaceFeatures::inq_mirrored_internal_points(
        VFaceFeatures::inq_mirrored_internal_points(internal, 100.0), 100.0);
    const VPoint2DVec points = distinct_points(49);
    // The width may be smaller than the coordinates: the last point's x of 145 goes to -107.5 and
    // returns to 145, with no clamping on the way.
    const VPoint2DVec points_twice =
        VFaceFeatures::inq_mirrored_points(VFaceFeatures::inq_mirrored_points(points, 37.5), 37.5);
    for (int k = 0; k < 77; ++k) {
        EXPECT_EQ(twice[k], internal[k]);
        EXPECT_EQ(mirrored_twice[k], internal[k]);
    }
    for (int i = 0; i < 49; ++i)
        EXPECT_EQ(points_twice[i], points[i]);

    std::vector<double> v(77);
    for (int k = 0; k < 77; ++k)
        v[static_cast<std::size_t>(k)] = 0.5 * k;
    EXPECT_EQ(VFaceFeatures::inq_internal_values_mirror_order(VFaceFeatures::inq_internal_values_mirror_order(v)), v);
}

TEST(VFaceFeatures, MirroredInternalPointsMoveAndClearInvalidOnes)
{
    VPoint2DVec internal(77);
    // Internal points 30 and 40 mirror each other, so this one arrives at index 40 with x = 100 -
    // 10 = 90.
    internal[30] = VPoint2D(10.0, 5.0);
    VPoint2D hidden(7.0, 8.0);
    hidden.valid = false;
    internal[12] = hidden;
    const VPoint2DVec mirrored = VFaceFeatures::inq_mirrored_internal_points(internal, 100.0);
    EXPECT_EQ(mirrored[40], VPoint2D(90.0, 5.0));
    EXPECT_TRUE(mirrored[40].valid);
    // Internal 12 mirrors to 0. The flag needs a check of its own, because comparing points looks
    // at the coordinates only.
    EXPECT_FALSE(mirrored[0].valid);
    // Reflected, the hidden point would be (93, 8). An invalid internal point is cleared to the
    // origin instead.
    EXPECT_EQ(mirrored[0], VPoint2D(0.0, 0.0));
    // Width 0 reflects x to -x.
    EXPECT_EQ(VFaceFeatures::inq_mirrored_internal_points(internal, 0.0)[40], VPoint2D(-10.0, 5.0));

    // The 49-point mirror reflects invalid points too and keeps their flag.
    VPoint2DVec points(49);
    points[0] = VPoint2D(20.0, 30.0);
    points[1] = hidden;
    const VPoint2DVec m = VFaceFeatures::inq_mirrored_points(points, 50.0);
    EXPECT_EQ(m[6], VPoint2D(30.0, 30.0));
    // Point 1 goes to index 7 with x = 50 - 7 = 43, so the position is reflected although the
    // point is not valid.
    EXPECT_EQ(m[7], VPoint2D(43.0, 8.0));
    EXPECT_FALSE(m[7].valid);
}
