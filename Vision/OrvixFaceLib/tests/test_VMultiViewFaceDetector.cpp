/*
 * Checks VMultiViewFaceDetector from its small static helpers up to searches in a real photograph.
 * Box filtering, profile box correction, the trimmed mean and the coarse picture are compared with
 * values worked out by hand or pixel by pixel. The searches are compared with the box that dlib's
 * own frontal detector finds in the same photo, by overlap and not by exact position. Tests that
 * need the photo skip themselves when it cannot be loaded. The detector remembers the size of its
 * last search, so checks of that value depend on the call before them.
 */
#include "Vision/OrvixFaceLib/Detection/VMultiViewFaceDetector.h"

#include "Vision/OrvixFaceLib/tests/FaceDetectionTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <dlib/image_processing/frontal_face_detector.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace OrvixFaceLib;
using namespace OrvixVisionLib;

namespace {

// Radians per degree: multiply to get radians, divide to print degrees.
constexpr double degree = std::numbers::pi / 180.0;

// An upright square; drop_small_faces is tested on widths alone, so the position is the same for
// all faces.
VFaceDetection face_of_width(double width)
{
    VFaceDetection f;
    f.rect = VRect(VPoint2D(100.0, 100.0), width, width, 0.0);
    return f;
}

// dlib's own detection on the grey picture: the oracle box.
std::vector<cv::Rect2d> dlib_faces(const cv::Mat& bgr)
{
    // dlib gets its own copy of the grey pixels, and the detector runs at its default threshold.
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    dlib::array2d<unsigned char> img(grey.rows, grey.cols);
    for (int r = 0; r < grey.rows; ++r)
        for (int c = 0; c < grey.cols; ++c)
            img[r][c] = grey.at<unsigned char>(r, c);
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    // dlib rectangles include their right and bottom pixels, so right - left is one less than the
    // pixel width. That hardly matters to an overlap limit of 0.5.
    std::vector<cv::Rect2d> boxes;
    for (const dlib::rectangle& r : detector(img))
        boxes.emplace_back(static_cast<double>(r.left()), static_cast<double>(r.top()),
                           static_cast<double>(r.right() - r.left()), static_cast<double>(r.bottom() - r.top()));
    return boxes;
}

// The picture turned by R(angle) (y downwards) about its centre.
cv::Mat turned(const cv::Mat& m, double angle_degrees)
{
    // OpenCV counts positive angles anticlockwise on the screen, hence the minus sign: a positive
    // angle here turns the picture clockwise, as R(angle) does with y downwards. The size is kept,
    // and the reflected border fills the corners with picture content instead of black wedges.
    cv::Mat out;
    const cv::Mat a = cv::getRotationMatrix2D(cv::Point2f(0.5f * m.cols, 0.5f * m.rows), -angle_degrees, 1.0);
    cv::warpAffine(m, out, a, m.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return out;
}

} // namespace

// A face stays if it is wider than half the widest one, whose width is first truncated to a whole
// number. The limit is strict: beside 100, a width of 50 goes and 50.5 stays. For 100.9 the limit
// is 50 and not 50.45, so 50.2 stays. The order of the input is kept, and an empty list stays
// empty.
TEST(VMultiViewFaceDetector, DropSmallFaces)
{
    struct Case { std::vector<double> widths; std::vector<double> kept; };
    const Case cases[] = {
        {{100.0, 49.9}, {100.0}},
        {{100.0, 50.5}, {100.0, 50.5}},
        {{100.9, 50.2}, {100.9, 50.2}}, // the widest is truncated to 100 first
        {{30.0, 100.0, 51.0, 50.0}, {100.0, 51.0}},
        {{10.0}, {10.0}},
        {{}, {}},
    };
    // Sizes are asserted equal before the loop, which indexes both lists together.
    for (const Case& c : cases) {
        std::vector<VFaceDetection> faces;
        for (double w : c.widths)
            faces.push_back(face_of_width(w));
        const std::vector<VFaceDetection> kept = VMultiViewFaceDetector::drop_small_faces(faces);
        ASSERT_EQ(kept.size(), c.kept.size());
        for (std::size_t k = 0; k < kept.size(); ++k)
            EXPECT_EQ(kept[k].rect.width, c.kept[k]);
    }
}

// Left and right profile views are shifted in opposite directions: LP gives 124 - 50 = 74 to 174
// and RP gives 196 - 50 = 146 to 246. The frontal view F must come back untouched.
TEST(VMultiViewFaceDetector, ProfileBoxesAreRecentredAndShrunk)
{
    struct Case { const char* view; long left, top, right, bottom; };
    // Box 100..220 x 50..170: width 120; shrunk to 100, centred at 20 % (124)
    // or 80 % (196) of the width, at half height (110).
    const Case cases[] = {{"LP", 74, 60, 174, 160}, {"RP", 146, 60, 246, 160}, {"F", 100, 50, 220, 170}};
    for (const Case& c : cases) {
        // The box is changed in place, so a fresh one is filled for each view.
        VMultiViewFaceDetector::RawDetection raw;
        raw.left = 100;
        raw.top = 50;
        raw.right = 220;
        raw.bottom = 170;
        VMultiViewFaceDetector::adjust_profile_box(c.view, raw);
        EXPECT_EQ(raw.left, c.left) << c.view;
        EXPECT_EQ(raw.top, c.top) << c.view;
        EXPECT_EQ(raw.right, c.right) << c.view;
        EXPECT_EQ(raw.bottom, c.bottom) << c.view;
    }
}

// The mean leaves out the extremes at both ends of the sorted list. An empty list gives 0 instead
// of a division by zero, and a single value has nothing trimmed.
TEST(VMultiViewFaceDetector, TrimmedMean)
{
    EXPECT_EQ(VMultiViewFaceDetector::inq_trimmed_mean({}), 0.0);
    EXPECT_EQ(VMultiViewFaceDetector::inq_trimmed_mean({5.0}), 5.0);
    // 21 values: indices 1 ... 19 of the sorted list.
    std::vector<double> v;
    // Values 0 to 19 and an outlier of 1000. Trimming one at each end leaves 1 to 19, whose sum is
    // 190 and mean 10; the plain mean would be about 56.7.
    for (int k = 0; k < 20; ++k)
        v.push_back(k);
    v.push_back(1000.0);
    EXPECT_DOUBLE_EQ(VMultiViewFaceDetector::inq_trimmed_mean(v), (190.0 - 0.0) / 19.0);
}

// A default-constructed detector is usable without loading anything: it has its filter entries, no
// verifier, and a last size of 0 until a search has run.
TEST(VMultiViewFaceDetector, BuiltinBankServesFiveEntries)
{
    VMultiViewFaceDetector detector;
    ASSERT_EQ(detector.inq_entries().size(), 5u);
    EXPECT_FALSE(detector.has_verifier());
    EXPECT_EQ(detector.inq_last_size(), 0);
}

TEST(VMultiViewFaceDetector, CoarsePictureIsTheScaledImageWithMirroredBorders)
{
    // Reflection into 0 .. n-1 with the edge pixel repeated.
    const auto mirrored = [](long long p, long long n) {
        // The pattern repeats every 2n positions. C++ remainders keep the sign of p, so negative
        // ones are lifted by 2n. For n = 5, p = -1 gives q = 9 and pixel 0, p = 5 gives pixel 4,
        // and p = -7 gives pixel 3. This also holds for borders wider than the picture.
        long long q = p % (2 * n);
        if (q < 0)
            q += 2 * n;
        return static_cast<int>(q < n ? q : 2 * n - 1 - q);
    };
    struct Case {
        int rows, cols, layers;
    } cases[] = {{40, 60, 3}, {75, 30, 1}, {300, 300, 3}, {1, 1, 1}, {151, 149, 1}};
    // The shapes cover wide, tall and square pictures, enlarging and shrinking, one and three
    // layers, and a single pixel.
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.rows << " x " << k.cols << " x " << k.layers);
        VImage image(k.rows, k.cols, k.layers);
        // The steps 37, 11 and 101 differ, so neighbouring rows, columns and layers have different
        // values and a misplaced row, column or layer shows up.
        for (int r = 0; r < k.rows; ++r)
            for (int c = 0; c < k.cols; ++c)
                for (int l = 0; l < k.layers; ++l)
                    image.set(r, c, l, static_cast<unsigned char>((r * 37 + c * 11 + l * 101) % 256));
        double scale = 0.0, pad = 0.0;
        VRect reference;
        const VImage padded = VMultiViewFaceDetector::inq_coarse_image(image, scale, pad, reference);
        // The longer side is brought to 150 pixels, up or down. For 40 x 60 the scale is 2.5 and
        // the scaled picture 100 x 150; the border is then 0.25 * 150 = 37.5 and the reference
        // rectangle 225 wide and 175 high.
        EXPECT_DOUBLE_EQ(scale, 150.0 / std::max(k.rows, k.cols));
        const VImage scaled = image.inq_scaled(scale);
        EXPECT_DOUBLE_EQ(pad, 0.25 * std::max(scaled.inq_no_rows(), scaled.inq_no_cols()));
        EXPECT_DOUBLE_EQ(reference.inq_leftmost(), 0.0);
        EXPECT_DOUBLE_EQ(reference.inq_topmost(), 0.0);
        EXPECT_DOUBLE_EQ(reference.width, scaled.inq_no_cols() + 2.0 * pad);
        EXPECT_DOUBLE_EQ(reference.height, scaled.inq_no_rows() + 2.0 * pad);
        // The border is fractional but pixels are not: 37.5 becomes 37, which is the offset
        // between padded and scaled coordinates in the comparison below.
        const int ipad = static_cast<int>(pad);
        ASSERT_EQ(padded.inq_no_layers(), k.layers);
        // The padded picture covers the scaled image and ipad on every side
        // (its size is the rounded rectangle's, which may add one column or row).
        ASSERT_GE(padded.inq_no_cols(), scaled.inq_no_cols() + 2 * ipad);
        ASSERT_LE(padded.inq_no_cols(), scaled.inq_no_cols() + 2 * ipad + 2);
        ASSERT_GE(padded.inq_no_rows(), scaled.inq_no_rows() + 2 * ipad);
        ASSERT_LE(padded.inq_no_rows(), scaled.inq_no_rows() + 2 * ipad + 2);
        // Mismatches are counted and checked once, so an offset error gives one failure instead of
        // thousands.
        int wrong = 0;
        for (int r = 0; r < padded.inq_no_rows(); ++r)
            for (int c = 0; c < padded.inq_no_cols(); ++c)
                for (int l = 0; l < k.layers; ++l)
                    wrong += padded.inq(r, c, l) != scaled.inq(mirrored(r - ipad, scaled.inq_no_rows()),
                                                               mirrored(c - ipad, scaled.inq_no_cols()), l);
        EXPECT_EQ(wrong, 0);
    }
    double scale = 0.0, pad = 0.0;
    VRect reference;
    // An empty picture has no longer side to divide by and must simply give an empty result.
    EXPECT_TRUE(VMultiViewFaceDetector::inq_coarse_image(VImage(), scale, pad, reference).is_empty());
}

// Covers pictures without pixels and a picture with pixels but no face; in both, the searches
// report an empty list or an empty rectangle. The fallback pointer may be null.
TEST(VMultiViewFaceDetector, PictureWithoutPixelsGivesNoFaces)
{
    VMultiViewFaceDetector detector;
    const VImage empty;
    EXPECT_TRUE(detector.find_faces(empty, -0.25, 0.0, true).empty());
    EXPECT_TRUE(detector.detect(empty, -0.5, -1000.0).empty());
    EXPECT_TRUE(detector.find_face_at(empty, VPoint2D(5.0, 5.0), 0, nullptr).rect.is_empty());
    // A flat grey picture holds no face either.
    const VImage grey(cv::Mat(200, 300, CV_8UC3, cv::Scalar(128, 128, 128)), true);
    EXPECT_TRUE(detector.find_faces(grey, -0.25, 0.0, true).empty());
    // Starts as a small box elsewhere, so the checks below show that the call really overwrote it.
    VRect fallback(VPoint2D(1.0, 1.0), 2.0, 2.0, 0.0);
    EXPECT_TRUE(detector.find_face_at(grey, VPoint2D(150.0, 100.0), 0, &fallback).rect.is_empty());
    // The only window (133) found nothing and scored above the start: fallback is it at 0.8.
    EXPECT_EQ(fallback.centre, VPoint2D(150.0, 100.0));
    // 0.8 * 133 = 106.4 pixels, centred on the point that was asked for.
    EXPECT_NEAR(fallback.width, 0.8 * 133.0, 1e-9);
    EXPECT_EQ(detector.inq_last_size(), 80);
}

// The three ways of searching, find_faces, detect and find_face_at, must agree with dlib on the
// same face.
TEST(VMultiViewFaceDetector, AstronautFoundLikeDlibFindsIt)
{
    std::string reason;
    const cv::Mat photo = astronaut(reason);
    if (photo.empty())
        GTEST_SKIP() << reason;
    const std::vector<cv::Rect2d> oracle = dlib_faces(photo);
    // The comparisons below use oracle[0], so the photo has to give dlib exactly one face.
    ASSERT_EQ(oracle.size(), 1u);
    const VImage image(photo, true);
    VMultiViewFaceDetector detector;

    const std::vector<VFaceDetection> faces = detector.find_faces(image, -0.25, 0.0, true);
    // The strongest face is the astronaut's. Without a verifier network the
    // lowered threshold also lets a weak detection on the suit through.
    ASSERT_GE(faces.size(), 1u);
    ASSERT_LE(faces.size(), 2u);
    // An overlap of half the union is asked for, because the two detectors need not frame the face
    // alike.
    EXPECT_GE(iou(box_of(faces[0].rect), oracle[0]), 0.5);
    EXPECT_EQ(faces[0].score, 0.0);
    EXPECT_EQ(faces[0].yaw_class, 0);

    // Much lower limits let more candidates through, yet the real face must still come first.
    const std::vector<VFaceDetection> all = detector.detect(image, -0.5, -1000.0);
    ASSERT_FALSE(all.empty());
    EXPECT_GE(iou(box_of(all[0].rect), oracle[0]), 0.5);

    // The middle of dlib's box stands in for a user's click on the face; the answer must also
    // contain that point.
    const VPoint2D click(oracle[0].x + 0.5 * oracle[0].width, oracle[0].y + 0.5 * oracle[0].height);
    const VFaceDetection at = detector.find_face_at(image, click, 0, nullptr);
    ASSERT_FALSE(at.rect.is_empty());
    EXPECT_GE(iou(box_of(at.rect), oracle[0]), 0.5);
    EXPECT_TRUE(box_of(at.rect).contains(cv::Point2d(click.x, click.y)));
    EXPECT_GE(detector.inq_last_size(), 133);
}

// Turning the picture must show up in the face's rotation, and mirroring it must mirror the
// position and negate the yaw class.
TEST(VMultiViewFaceDetector, TurnedAndMirroredAstronaut)
{
    std::string reason;
    const cv::Mat photo = astronaut(reason);
    if (photo.empty())
        GTEST_SKIP() << reason;
    VMultiViewFaceDetector detector;
    // The picture turned by 15 degrees either way: the strongest face carries
    // the rotation of the tilted filter that answers it.
    for (double angle : {-15.0, 15.0}) {
        const std::vector<VFaceDetection> faces = detector.find_faces(VImage(turned(photo, angle), true), -0.25, 0.0, true);
        ASSERT_GE(faces.size(), 1u) << angle;
        // The built-in tilted filters answer the entries F at 15 and 345.
        EXPECT_LE(std::abs(std::remainder(faces[0].rotation - angle * degree, 2.0 * std::numbers::pi)), 1e-9)
            << angle << " found " << faces[0].rotation / degree;
    }
    cv::Mat mirrored;
    // Flip code 1 swaps left and right. A centre at x should then appear near photo.cols - x; the
    // tolerance of a tenth of the face's width absorbs shifts from the search grid.
    cv::flip(photo, mirrored, 1);
    const std::vector<VFaceDetection> plain = detector.find_faces(VImage(photo, true), -0.25, 0.0, true);
    const std::vector<VFaceDetection> mirror = detector.find_faces(VImage(mirrored, true), -0.25, 0.0, true);
    ASSERT_GE(plain.size(), 1u);
    ASSERT_GE(mirror.size(), 1u);
    EXPECT_NEAR(mirror[0].rect.centre.x, photo.cols - plain[0].rect.centre.x, 0.1 * plain[0].rect.width);
    // Left and right views carry opposite signs, while a frontal 0 stays 0.
    EXPECT_EQ(mirror[0].yaw_class, -plain[0].yaw_class);
}

// The two points give the place and scale of the search: the first is the centre, and their
// distance sets the size of the square.
TEST(VMultiViewFaceDetector, FaceFromTwoPoints)
{
    std::string reason;
    const cv::Mat photo = astronaut(reason);
    if (photo.empty())
        GTEST_SKIP() << reason;
    const std::vector<cv::Rect2d> oracle = dlib_faces(photo);
    ASSERT_EQ(oracle.size(), 1u);
    const VImage image(photo, true);
    VMultiViewFaceDetector detector;
    // Points under a pixel apart fix no square.
    EXPECT_TRUE(detector.find_face_from_two_points(image, VPoint2D(200.0, 120.0), VPoint2D(200.3, 120.2)).rect.is_empty());
    // The face's centre and a point a quarter of its height below: the square
    // holds the face, which the search finds again.
    const VPoint2D centre(oracle[0].x + 0.5 * oracle[0].width, oracle[0].y + 0.5 * oracle[0].height);
    // The second point lies a quarter of the face's height away, so the search square's side, four
    // times that distance, matches the height of dlib's box.
    const VFaceDetection face =
        detector.find_face_from_two_points(image, centre, centre + VPoint2D(0.0, 0.25 * oracle[0].height));
    ASSERT_FALSE(face.rect.is_empty());
    EXPECT_GE(iou(box_of(face.rect), oracle[0]), 0.5);
    EXPECT_DOUBLE_EQ(face.size, face.rect.width);
    // Far from any face: the middle square of the search square.
    const VFaceDetection none =
        detector.find_face_from_two_points(image, VPoint2D(60.0, 450.0), VPoint2D(60.0, 460.0));
    // The result is centred on the first point at y = 450, not on the midpoint at 455.
    EXPECT_NEAR(none.rect.centre.x, 60.0, 1e-6);
    EXPECT_NEAR(none.rect.centre.y, 450.0, 1e-6);
    // The points are 10 pixels apart, so the search square is 40 wide and its middle square 40 *
    // 130 / 200 = 26. A failed search thus still returns a usable square, with yaw class 0.
    EXPECT_NEAR(none.rect.width, 40.0 * 130.0 / 200.0, 1e-6);
    EXPECT_EQ(none.yaw_class, 0);
}
