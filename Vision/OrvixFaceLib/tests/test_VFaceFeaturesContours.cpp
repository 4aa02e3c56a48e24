/*
 * Checks the contours, curves and measures built from face points, and the passage of those points
 * through image annotations. The numbered points carry their own index as x, so a contour can be
 * read back as the list of indices it took. The annotation tests use names counted from 1, so
 * point k of a list belongs to the name ending in k + 1. The later tests chain writing, converting
 * or mirroring, and reading, and compare the result with the plain point functions.
 */
#include "Vision/OrvixFaceLib/Landmarks/VFaceFeatures.h"

#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImage.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObjectInfo.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBase.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationCategory.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationContinuous.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationPoint.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace OrvixFaceLib;
using namespace OrvixVisionLib;

namespace {

// n points at distinct places: point k at (k, k * k / 10).
VPoint2DVec numbered(int n)
{
    // Dividing by 10.0 keeps the fraction: point 3 lies at y = 0.9, where whole-number division
    // would give 0.
    VPoint2DVec p;
    for (int k = 0; k < n; ++k)
        p.push_back(VPoint2D(k, k * k / 10.0));
    return p;
}

// The index of each contour point in a numbered list.
std::vector<int> indices_of(const VContour& c)
{
    // Works only while the points still have the x that numbered() gave them. Rounding before the
    // cast keeps a value just under a whole number from dropping to the index below.
    std::vector<int> v;
    for (int k = 0; k < c.inq_points().size(); ++k)
        v.push_back(static_cast<int>(std::lround(c.inq_points()[k].x)));
    return v;
}

// Both ends are included: span(30, 37) gives eight indices. With b below a the result is empty.
std::vector<int> span(int a, int b)
{
    std::vector<int> v;
    for (int k = a; k <= b; ++k)
        v.push_back(k);
    return v;
}

} // namespace

TEST(VFaceFeaturesContours, ContoursTakeTheListedPointsInOrder)
{
    struct Case
    {
        const char* name;
        std::function<VContour(const VPoint2DVec&)> make;
        std::vector<int> points;
        bool closed;
        // The shortest list the function accepts, which is the size of its whole layout and not
        // the highest index it uses.
        int needed;
    };
    // The first list is taken by value, so it can be extended and returned without touching the
    // caller's. Joining 59 to 65 with 72 to 76 gives the twelve points of the outer lip.
    const auto cat = [](std::vector<int> a, const std::vector<int>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The order of the indices is part of what is tested, because it decides how the outline is
    // drawn. The 49-point nose is the only open contour here, and the internal face outline passes
    // over point 12.
    const Case cases[] = {
        {"left eye", VFaceFeatures::inq_left_eye_contour, {1, 3, 2, 0, 4, 5}, true, 49},
        {"right eye", VFaceFeatures::inq_right_eye_contour, {7, 8, 9, 6, 11, 10}, true, 49},
        {"left eyebrow", VFaceFeatures::inq_left_eyebrow_contour, {12, 14, 13, 15}, true, 49},
        {"right eyebrow", VFaceFeatures::inq_right_eyebrow_contour, {16, 18, 17, 19}, true, 49},
        {"outer lip", VFaceFeatures::inq_outer_lip_contour, {23, 29, 30, 25, 31, 32, 24, 36, 35, 28, 34, 33}, true, 49},
        {"inner mouth", VFaceFeatures::inq_inner_mouth_contour, {23, 45, 26, 46, 24, 48, 27, 47}, true, 49},
        {"nose", VFaceFeatures::inq_nose_contour, {20, 22, 21}, false, 49},
        {"face outline", VFaceFeatures::inq_face_outline_contour, {40, 41, 38, 43, 37, 44, 39, 42}, true, 49},
        {"internal left eye", VFaceFeatures::inq_internal_left_eye_contour, span(30, 37), true, 77},
        {"internal right eye", VFaceFeatures::inq_internal_right_eye_contour, span(40, 47), true, 77},
        {"internal left eyebrow", VFaceFeatures::inq_internal_left_eyebrow_contour, span(16, 21), true, 77},
        {"internal right eyebrow", VFaceFeatures::inq_internal_right_eyebrow_contour, span(22, 27), true, 77},
        {"internal outer lip", VFaceFeatures::inq_internal_outer_lip_contour, cat(span(59, 65), span(72, 76)), true, 77},
        {"internal nose", VFaceFeatures::inq_internal_nose_contour, cat({50, 49, 48}, span(54, 58)), true, 77},
        {"internal face outline", VFaceFeatures::inq_internal_face_outline_contour, cat(span(1, 11), span(13, 15)), true,
         77},
        {"internal jaw", VFaceFeatures::inq_internal_jaw_contour, span(1, 11), true, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A longer list (a hair-prior template's 91 points) is read the same way.
        for (int n : {c.needed, 91}) {
            const VContour contour = c.make(numbered(n));
            EXPECT_EQ(indices_of(contour), c.points);
            EXPECT_EQ(contour.is_closed(), c.closed);
        }
        // One point short: refused with a report, never read past.
        ReportCapture reports;
        // The size of the list is what counts: the internal jaw uses nothing above index 11, yet a
        // list of 76 is refused. The capture is new for each case, so the single report belongs to
        // this call.
        EXPECT_EQ(c.make(numbered(c.needed - 1)).inq_points().size(), 0);
        EXPECT_EQ(reports.inq_messages().size(), 1);
    }
}

TEST(VFaceFeaturesContours, VisibleContoursSkipInvalidPoints)
{
    VPoint2DVec p = numbered(77);
    // One invalid point in the left eye and two in the outer lip. The right eye has none, so its
    // contour has to come back complete.
    p[32].valid = false;
    p[61].valid = false;
    p[74].valid = false;
    const VContourVec eyes = VFaceFeatures::inq_internal_visible_eye_contours(p);
    ASSERT_EQ(eyes.size(), 2);
    EXPECT_EQ(indices_of(eyes[0]), std::vector<int>({30, 31, 33, 34, 35, 36, 37}));
    EXPECT_EQ(indices_of(eyes[1]), span(40, 47));
    EXPECT_EQ(indices_of(VFaceFeatures::inq_internal_visible_outer_lip_contour(p)),
              std::vector<int>({59, 60, 62, 63, 64, 65, 72, 73, 75, 76}));
    // The plain contour keeps the invalid point and its flag.
    const VContour all = VFaceFeatures::inq_internal_left_eye_contour(p);
    // The contour starts at internal point 30, so its third point is the invalid 32.
    EXPECT_FALSE(all.inq_points()[2].valid);
}

TEST(VFaceFeaturesContours, ContourSetsInTheirOrder)
{
    const VContourVec set49 = VFaceFeatures::inq_feature_contours(numbered(49));
    ASSERT_EQ(set49.size(), 8);
    // The jaw alone, open and without point 40, which the closed face outline has at its start.
    EXPECT_EQ(indices_of(set49[0]), std::vector<int>({41, 38, 43, 37, 44, 39, 42}));
    EXPECT_FALSE(set49[0].is_closed());
    EXPECT_EQ(indices_of(set49[1]), std::vector<int>({1, 3, 2, 0, 4, 5}));
    EXPECT_EQ(indices_of(set49[5]), std::vector<int>({20, 22, 21}));
    EXPECT_EQ(indices_of(set49[7]), std::vector<int>({16, 18, 17, 19}));

    const VPoint2DVec internal = numbered(77);
    const VContourVec set77 = VFaceFeatures::inq_internal_feature_contours(internal);
    ASSERT_EQ(set77.size(), 8);
    EXPECT_EQ(indices_of(set77[0]), indices_of(VFaceFeatures::inq_internal_face_outline_contour(internal)));
    // Here the right eye comes before the left, while the 49-point set has the left eye at
    // position 1. A position in one set does not name the same feature in the other.
    EXPECT_EQ(indices_of(set77[1]), span(40, 47));
    EXPECT_EQ(indices_of(set77[2]), span(30, 37));
    // The inner mouth of the 49 points mapped from the internal ones.
    const VContour mouth = VFaceFeatures::inq_inner_mouth_contour(VFaceFeatures::inq_points_from_internal(internal));
    // The mapped points keep their coordinates, so the indices read from both contours are
    // internal ones and can be compared directly.
    EXPECT_EQ(indices_of(set77[4]), indices_of(mouth));
    EXPECT_EQ(indices_of(set77[7]), span(16, 21));
}

TEST(VFaceFeaturesContours, JawCurvePassesThroughTheJawPointsWithTheChinAtThree)
{
    const VPoint2DVec p = numbered(49);
    const VCubicSplineCurve2D jaw = VFaceFeatures::inq_jaw_curve(p);
    const int knots[] = {41, 38, 43, 37, 44, 39, 42};
    for (int k = 0; k < 7; ++k) {
        // The curve's parameter runs from 0 to 6 and takes whole values at the knots, so point 37,
        // fourth in the list, lies at 3.
        EXPECT_NEAR(jaw.inq_position(k).x, p[knots[k]].x, 1e-6);
        EXPECT_NEAR(jaw.inq_position(k).y, p[knots[k]].y, 1e-6);
    }
}

TEST(VFaceFeaturesContours, EyeCentresAndDistance)
{
    VPoint2DVec p = numbered(77);
    // Of eight points four have x = 10 and four x = 11, so the centre is 10.5. The right eye is
    // built the same way around 40.5, 4 lower, and the centres are 30 apart in x.
    for (int k = 30; k <= 37; ++k)
        p[k] = VPoint2D(10.0 + (k % 2), 20.0);
    for (int k = 40; k <= 47; ++k)
        p[k] = VPoint2D(40.0 + (k % 2), 24.0);
    EXPECT_NEAR(VFaceFeatures::inq_internal_left_eye_centre(p).x, 10.5, 1e-12);
    EXPECT_NEAR(VFaceFeatures::inq_internal_right_eye_centre(p).y, 24.0, 1e-12);
    EXPECT_NEAR(VFaceFeatures::inq_internal_eye_distance(p), std::hypot(30.0, 4.0), 1e-9);
}

// A mouth drawn by hand: corners 23 (0, 0) and 24 (40, 0), the lower inner lip through
// (30, 5), (20, 5), (10, 5); the upper inner lip at height -h. With h = 3 the middle
// upper point is 8 from the lower lip, the outer two sqrt(51.2) from its slanting ends.
TEST(VFaceFeaturesContours, MouthOpenness)
{
    // Only the eight inner mouth points are placed by hand. The rest keep their numbered places,
    // which must not affect the result. A negative h lowers the upper lip.
    const auto mouth = [](double h, double right_corner_x) {
        VPoint2DVec p = numbered(49);
        p[23] = VPoint2D(0.0, 0.0);
        p[24] = VPoint2D(right_corner_x, 0.0);
        p[45] = VPoint2D(10.0, -h);
        p[26] = VPoint2D(20.0, -h);
        p[46] = VPoint2D(30.0, -h);
        p[48] = VPoint2D(30.0, 5.0);
        p[27] = VPoint2D(20.0, 5.0);
        p[47] = VPoint2D(10.0, 5.0);
        return p;
    };
    // Lips meeting: the upper points lie on the lower lip.
    EXPECT_NEAR(VFaceFeatures::inq_mouth_openness(mouth(-5.0, 40.0)), 0.0, 1e-12);
    // The mean of the three distances, divided by the mouth's width of 40. For an outer point,
    // (10, -3) is 80 / sqrt(125) = 7.155 from the line between (0, 0) and (10, 5), nearer than the
    // 8 to the lip point straight below it. The result is about 0.186.
    const double open = (8.0 + 2.0 * std::sqrt(51.2)) / 3.0 / 40.0;
    EXPECT_NEAR(VFaceFeatures::inq_mouth_openness(mouth(3.0, 40.0)), open, 1e-12);
    // Corners coinciding: no mouth to measure, 0 and not NaN.
    EXPECT_EQ(VFaceFeatures::inq_mouth_openness(mouth(3.0, 0.0)), 0.0);
    // A 77-point list is reduced first.
    const VPoint2DVec internal = VFaceFeatures::inq_internal_from_points(mouth(3.0, 40.0));
    ASSERT_EQ(internal.size(), 77);
    EXPECT_NEAR(VFaceFeatures::inq_mouth_openness(internal), open, 1e-12);
}

TEST(VFaceFeaturesContours, RespacingTheJawMovesOnlyItsFourPoints)
{
    // A fixed seed gives the same jaw on each run, so a failure can be repeated.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> jitter(-4.0, 4.0);
    VPoint2DVec p = numbered(49);
    // A U-shaped jaw, its in-between points placed unevenly.
    const int knots[] = {41, 38, 43, 37, 44, 39, 42};
    for (int k = 0; k < 7; ++k) {
        // Before the jitter the angle runs from 0 to pi: the first knot lies at (20, 100), the
        // chin at (100, 190) and the last knot at (180, 100).
        const double a = M_PI * (k / 6.0);
        p[knots[k]] = VPoint2D(100.0 - 80.0 * std::cos(a) + jitter(random), 100.0 + 90.0 * std::sin(a) + jitter(random));
    }
    // The points are changed in place, so the curve and the distances have to be taken from this
    // copy. Taken afterwards they would describe the moved jaw.
    const VPoint2DVec before = p;
    const VCubicSplineCurve2D curve = VFaceFeatures::inq_jaw_curve(before);
    VFaceFeatures::respace_jaw_points(p);
    // The two jaw ends 41 and 42 and the chin 37 are knots too, but they have to stay where they
    // are, like the points outside the jaw.
    for (int k = 0; k < 49; ++k)
        if (k != 38 && k != 39 && k != 43 && k != 44) {
            EXPECT_EQ(p[k], before[k]) << k;
        }
    // Each moved point lies on the curve, at the fraction of its half measured along the
    // knot polygon.
    double d[6];
    // Seven knots give six straight pieces: the first three lead to the chin, the last three away
    // from it.
    for (int j = 0; j < 6; ++j)
        d[j] = before[knots[j]].inq_dist(before[knots[j + 1]]);
    // Turns a fraction of one half's length into a curve parameter. It walks three pieces from the
    // knot given by first, e being the fraction already covered, and interpolates within the piece
    // that reaches the wanted fraction. With pieces of 10, 20 and 10 and a fraction of 0.5, e is
    // 0.25 after the first piece and next is 0.75, which gives first + 1 + 0.25 / 0.5 = first +
    // 1.5.
    const auto parameter = [&](int first, double fraction) {
        const double half = d[first] + d[first + 1] + d[first + 2];
        double e = 0.0;
        for (int j = first; j < first + 3; ++j) {
            const double next = e + d[j] / half;
            if (next >= fraction)
                return j + (fraction - e) / (next - e);
            e = next;
        }
        // Reached only when the summed pieces stay below the fraction, as rounding can cause near
        // 1. The answer is then the last knot of the half.
        return first + 3.0;
    };
    // Both sides are spaced alike: 0.3 from the chin on the second half matches 0.7 from the jaw's
    // end on the first, and 0.5 is the middle of either.
    const struct { int point, first; double fraction; } targets[] = {{38, 0, 0.5}, {43, 0, 0.7}, {44, 3, 0.3}, {39, 3, 0.5}};
    for (const auto& t : targets) {
        const VPoint2D expected = curve.inq_position(parameter(t.first, t.fraction));
        EXPECT_NEAR(p[t.point].x, expected.x, 1e-9) << t.point;
        EXPECT_NEAR(p[t.point].y, expected.y, 1e-9) << t.point;
    }
    // A half of no length: its points stay.
    VPoint2DVec flat = numbered(49);
    // The four knots of the first half fall on one place, so its length is 0 and a fraction of it
    // cannot be formed. The second half still has length and is spaced as usual.
    for (int k : {41, 38, 43, 37})
        flat[k] = VPoint2D(5.0, 5.0);
    const VPoint2DVec flat_before = flat;
    VFaceFeatures::respace_jaw_points(flat);
    EXPECT_EQ(flat[38], flat_before[38]);
    EXPECT_EQ(flat[43], flat_before[43]);
    EXPECT_TRUE(std::isfinite(flat[44].x) && std::isfinite(flat[39].y));
}

namespace {

// An image with one face object whose point annotations "point_1" ... "point_n" exist.
std::unique_ptr<VAnnotatedImage> face_image(int n)
{
    // The infos are held for the rest of the run, so an image that refers to its info can safely
    // outlive this function.
    static std::vector<std::unique_ptr<VAnnotatedObjectInfo>> infos;
    auto info = std::make_unique<VAnnotatedObjectInfo>(VString("face"));
    // The names count from 1, so index 0 of a point list belongs to "point_1".
    for (int k = 1; k <= n; ++k)
        info->add_point_info(VString(("point_" + std::to_string(k)).c_str()));
    auto image = std::make_unique<VAnnotatedImage>();
    image->add_object(*info, VString("face0"));
    // Comes after add_object, because moving the pointer leaves info null.
    infos.push_back(std::move(info));
    return image;
}

} // namespace

TEST(VFaceFeaturesAnnotations, PointNumbers)
{
    struct Case { const char* name; int number; };
    // The result is the number in the name less one, to give a list index. A repeated prefix is
    // passed over, "3.9" counts as 3 and gives 2, and a name without digits gives -1.
    const Case cases[] = {{"point_12", 11}, {"point_1", 0}, {"point_point_7", 6}, {"3.9", 2}, {"point_", -1}, {"abc", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(VFaceFeatures::inq_point_number(VString(c.name)), c.number) << c.name;
}

TEST(VFaceFeaturesAnnotations, FacePointsRoundTripThroughAnAnnotatedImage)
{
    std::unique_ptr<VAnnotatedImage> image = face_image(49);
    VPoint2DVec points = numbered(49);
    points[5].valid = false;
    VFaceFeatures::write_points(points, *image, VString("point"));
    const VPoint2DVec back = VFaceFeatures::read_points(*image, false, VString("point"));
    ASSERT_EQ(back.size(), 49);
    for (int k = 0; k < 49; ++k) {
        // Point 5 is left out of the comparison of positions below, because its coordinates are
        // not written to the image.
        EXPECT_EQ(back[k].valid, k != 5) << k;
        if (k != 5) {
            EXPECT_EQ(back[k], points[k]) << k;
        }
    }
    // An invalid point clears the set flag and leaves the position.
    auto* five = dynamic_cast<VObjectAnnotationPoint*>(image->inq_annotations(VString("point_6")).front());
    ASSERT_NE(five, nullptr);
    EXPECT_FALSE(five->annotation_set_flag);
    EXPECT_EQ(five->point, VPoint2D(0.0, 0.0));
    // 77 asked of a 49-point image: the missing ones are (0, 0) and not valid.
    const VPoint2DVec internal = VFaceFeatures::read_points(*image, true, VString("point"));
    ASSERT_EQ(internal.size(), 77);
    EXPECT_FALSE(internal[60].valid);
    EXPECT_EQ(internal[60].x, 0.0);
    // Names without an annotation are skipped when writing.
    VFaceFeatures::write_points(numbered(60), *image, VString("point"));
    EXPECT_EQ(VFaceFeatures::read_points(*image, false, VString("point"))[48], numbered(49)[48]);
}

TEST(VFaceFeaturesAnnotations, InternalAnnotationsConvertToTheFortyNineLayout)
{
    std::unique_ptr<VAnnotatedImage> image = face_image(77);
    VPoint2DVec internal;
    // Coordinates from 1000 upward carry the internal index in both x and y, so a point taken from
    // a wrong place can be identified by its value.
    for (int k = 0; k < 77; ++k)
        internal.push_back(VPoint2D(1000.0 + k, 2000.0 + k));
    VFaceFeatures::write_points(internal, *image, VString("point"));
    // Occluded flags on the internal points of 49-points 3 and 40.
    for (int i : {3, 40})
        dynamic_cast<VObjectAnnotationPoint*>(
            image->inq_annotations(VString(("point_" + std::to_string(VFaceFeatures::inq_internal_index(i) + 1)).c_str()))
                .front())
            ->occluded = true;
    // Sources and targets share the same names. The 49-point 37 comes from internal 6, but that
    // slot itself receives 49-point 6, so writing in order while still reading would give 37 the
    // wrong point.
    VFaceFeatures::convert_internal_annotations(*image);
    const VPoint2DVec converted = VFaceFeatures::read_points(*image, false, VString("point"));
    const VPoint2DVec expected = VFaceFeatures::inq_points_from_internal(internal);
    for (int i = 0; i < 49; ++i) {
        EXPECT_EQ(converted[i], expected[i]) << i;
        const auto* a =
            dynamic_cast<VObjectAnnotationPoint*>(image->inq_annotations(VString(("point_" + std::to_string(i + 1)).c_str())).front());
        // The flags were set under the internal names and have to arrive with their points.
        // Checking all 49 also shows that no flag stays behind at an old place.
        EXPECT_EQ(a->occluded, i == 3 || i == 40) << i;
    }
    // Points 50 to 77 are left as they were.
    EXPECT_EQ(VFaceFeatures::read_points(*image, true, VString("point"))[60], internal[60]);
}

// Mirroring a face image: numbered points x -> w - x relabelled by the mirror order, the
// 100/101 pair by the point annotation's own mirror and exchanged, yaw negated, the eye
// categories exchanged; twice gives the numbered points back.
TEST(VFaceFeaturesAnnotations, MirroredFaceImage)
{
    auto info = std::make_unique<VAnnotatedObjectInfo>(VString("face"));
    for (int k = 1; k <= 49; ++k)
        info->add_point_info(VString(("point_" + std::to_string(k)).c_str()));
    info->add_point_info(VString("point_100"));
    info->add_point_info(VString("point_101"));
    info->add_continuous_info(VString("yaw"), -90.0, 90.0);
    info->add_boolean_category_info(VString("left_eye_open"));
    info->add_boolean_category_info(VString("right_eye_open"));
    VAnnotatedImage image;
    image.add_object(*info, VString("face0"));
    VFaceFeatures::write_points(numbered(49), image, VString("point"));
    // Takes the image as an argument because the same lookup serves the original and its mirrored
    // copy. The named annotation has to exist, since front() needs a non-empty list.
    auto point = [&](VAnnotatedImage& im, const char* name) {
        return dynamic_cast<VObjectAnnotationPoint*>(im.inq_annotations(VString(name)).front());
    };
    point(image, "point_100")->point = VPoint2D(10.0, 20.0);
    point(image, "point_100")->annotation_set_flag = true;
    // Only one of the pair is occluded, and the two points differ in x and y, so an exchange that
    // forgets one of these shows.
    point(image, "point_100")->occluded = true;
    point(image, "point_101")->point = VPoint2D(30.0, 40.0);
    point(image, "point_101")->annotation_set_flag = true;
    point(image, "point_1")->occluded = true;
    auto* yaw = dynamic_cast<VObjectAnnotationContinuous*>(image.inq_annotations(VString("yaw")).front());
    yaw->value = 12.5;
    yaw->annotation_set_flag = true;
    auto* left = dynamic_cast<VObjectAnnotationCategory*>(image.inq_annotations(VString("left_eye_open")).front());
    auto* right = dynamic_cast<VObjectAnnotationCategory*>(image.inq_annotations(VString("right_eye_open")).front());
    // The two eyes get different categories, and only the left one's flag is set here, so the
    // value and the flag both have to cross over.
    left->category = 1;
    left->annotation_set_flag = true;
    right->category = 0;

    // No "image_rect": the width is 1000.
    const std::unique_ptr<VAnnotatedImage> m = VFaceFeatures::inq_mirrored_annotated_image(image, VString("point"));
    const VPoint2DVec mirrored = VFaceFeatures::read_points(*m, false, VString("point"));
    const VPoint2DVec expected = VFaceFeatures::inq_mirrored_points(numbered(49), 1000.0);
    for (int k = 0; k < 49; ++k)
        EXPECT_EQ(mirrored[k], expected[k]) << k;
    // The occluded flag moved with its point.
    const int m0 = VFaceFeatures::inq_mirror_index(0);
    EXPECT_TRUE(point(*m, ("point_" + std::to_string(m0 + 1)).c_str())->occluded);
    // The old place keeps the flag only if point 0 were its own mirror point, as a point on the
    // midline would be.
    EXPECT_EQ(point(*m, "point_1")->occluded, m0 == 0);
    // The pair: x -> 999 - x, exchanged with their occluded flags.
    EXPECT_EQ(point(*m, "point_100")->point, VPoint2D(969.0, 40.0));
    EXPECT_EQ(point(*m, "point_101")->point, VPoint2D(989.0, 20.0));
    EXPECT_FALSE(point(*m, "point_100")->occluded);
    EXPECT_TRUE(point(*m, "point_101")->occluded);
    EXPECT_EQ(dynamic_cast<VObjectAnnotationContinuous*>(m->inq_annotations(VString("yaw")).front())->value, -12.5);
    EXPECT_EQ(dynamic_cast<VObjectAnnotationCategory*>(m->inq_annotations(VString("left_eye_open")).front())->category, 0u);
    EXPECT_EQ(dynamic_cast<VObjectAnnotationCategory*>(m->inq_annotations(VString("right_eye_open")).front())->category, 1u);
    EXPECT_TRUE(m->inq_annotations(VString("right_eye_open")).front()->annotation_set_flag);
    // The original is untouched; mirrored twice, the numbered points come back.
    EXPECT_EQ(yaw->value, 12.5);
    const std::unique_ptr<VAnnotatedImage> back = VFaceFeatures::inq_mirrored_annotated_image(*m, VString("point"));
    const VPoint2DVec twice = VFaceFeatures::read_points(*back, false, VString("point"));
    for (int k = 0; k < 49; ++k) {
        // Mirroring the mirrored copy uses the same default width, so x goes to 1000 - x and back,
        // and the second renumbering undoes the first.
        EXPECT_NEAR(twice[k].x, numbered(49)[k].x, 1e-9) << k;
        EXPECT_NEAR(twice[k].y, numbered(49)[k].y, 1e-9) << k;
    }
}
