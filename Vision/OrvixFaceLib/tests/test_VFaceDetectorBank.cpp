/*
 * Exercises the multi-view face detector with banks of detector files written to a temporary
 * folder, and with the bank it builds itself when given no folder. Two banks, whose verifiers give
 * the constant scores 1 and -1, are written once and shared by the fixture's tests, so a test that
 * damages a file has to put the good bytes back before it ends. On the astronaut photograph a
 * plain dlib detector supplies the reference rectangle, and the tests that need the photograph
 * skip when it cannot be had. The remaining tests cover file names, caching, damaged files, window
 * normalising and the verifying step on its own.
 */
#include "Vision/OrvixFaceLib/Detection/VFaceDetectorBank.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetectorBankData.h"
#include "Vision/OrvixFaceLib/Detection/VMultiViewFaceDetector.h"
#include "Vision/OrvixFaceLib/tests/FaceDetectorBankTestSupport.h"

#include "Vision/OrvixFaceLib/tests/FaceDetectionTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <dlib/image_processing/frontal_face_detector.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QTemporaryDir>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <regex>
#include <set>

using namespace OrvixFaceLib;
using namespace OrvixVisionLib;

namespace {

constexpr double degree = std::numbers::pi / 180.0;

// Gives a reference rectangle without going through VMultiViewFaceDetector. Anything but exactly
// one detection gives an empty rectangle, so a caller has to check the area before comparing with
// it.
cv::Rect2d dlib_face(const cv::Mat& bgr)
{
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    // Rows come first in array2d, as in cv::Mat::at. Copying pixel by pixel through both classes'
    // own indexing makes row padding on either side irrelevant.
    dlib::array2d<unsigned char> img(grey.rows, grey.cols);
    for (int r = 0; r < grey.rows; ++r)
        for (int c = 0; c < grey.cols; ++c)
            img[r][c] = grey.at<unsigned char>(r, c);
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    const std::vector<dlib::rectangle> found = detector(img);
    if (found.size() != 1)
        return cv::Rect2d();
    const dlib::rectangle& r = found[0];
    // dlib's right and bottom are the last pixels inside the rectangle, so these sizes are one
    // less than its own width() and height(): left 10 and right 89 give 79.
    return cv::Rect2d(static_cast<double>(r.left()), static_cast<double>(r.top()),
                      static_cast<double>(r.right() - r.left()), static_cast<double>(r.bottom() - r.top()));
}

// A file that cannot be opened gives an empty string and no error. Binary mode keeps the bytes as
// they are where text mode would translate line endings.
std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncating matters when the new content is shorter, since no tail of the old file may remain.
// The stream closes on return, so the next reader sees the complete bytes.
void put_bytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// One bank written once for the suite (168 files take a moment).
class FaceDetectorBankTest : public ::testing::Test
{
protected:
    // Googletest calls this once before the fixture's first test, outside any test object, which
    // is why the folder and its accessors are static. QTemporaryDir deletes the directory in its
    // destructor, so the banks last until TearDownTestSuite.
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir();
        write_test_bank((folder->path() + "/keeps").toStdString(), 1.0f);
        write_test_bank((folder->path() + "/drops").toStdString(), -1.0f);
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    static std::string keeps() { return (folder->path() + "/keeps").toStdString(); }
    static std::string drops() { return (folder->path() + "/drops").toStdString(); }
    static QTemporaryDir* folder;
};
QTemporaryDir* FaceDetectorBankTest::folder = nullptr;

} // namespace

TEST(VFaceDetectorBank, FileNamesAreDistinctAndShaped)
{
    const std::vector<std::string> names = VFaceDetectorBank::inq_file_names();
    // One name more than the 168 entries of a full bank: 7 views times 24 rotations, and the
    // verifier.
    ASSERT_EQ(names.size(), 169u);
    EXPECT_EQ(names.back(), "img_h1uu.dat");
    // The set drops duplicates, so equal sizes mean no two models share a file name and none can
    // overwrite another in the folder.
    const std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), names.size());
    const std::regex shape("img_[0-9a-z]{4}\\.dat");
    for (const std::string& name : names)
        EXPECT_TRUE(std::regex_match(name, shape)) << name;
    // A fixed function: the same name every time, different per view and rotation.
    EXPECT_EQ(VFaceDetectorBank::view_model_file_name("LP", 30), VFaceDetectorBank::view_model_file_name("LP", 30));
    EXPECT_NE(VFaceDetectorBank::view_model_file_name("LP", 30), VFaceDetectorBank::view_model_file_name("RP", 30));
    // With or without a trailing slash the folder comes out the same, with no doubled separator.
    EXPECT_EQ(VFaceDetectorBank::inq_data_folder("/a/b"), "/a/b/data/");
    EXPECT_EQ(VFaceDetectorBank::inq_data_folder("/a/b/"), "/a/b/data/");
}

TEST(VFaceDetectorBank, BuiltinBankIsBuiltOnceAndShared)
{
    const VMultiViewFaceDetector first;
    const VMultiViewFaceDetector second;
    // The pointers are compared, not the contents: both detectors have to hold the very same bank
    // object.
    EXPECT_EQ(first.inq_bank().get(), second.inq_bank().get());
    EXPECT_EQ(&first.inq_entries(), &second.inq_entries());
    EXPECT_FALSE(first.has_verifier());
    EXPECT_FALSE(VFaceDetectorBank::has_bank_files("/nonexistent-torvane-folder"));
}

TEST_F(FaceDetectorBankTest, BankIsReadOncePerFolderAndAgainWhenAFileChanges)
{
    ASSERT_TRUE(VFaceDetectorBank::has_bank_files(keeps()));
    const VMultiViewFaceDetector first(keeps());
    // The trailing slash spells the same folder differently, and both spellings have to lead to
    // the one bank already read.
    const VMultiViewFaceDetector second(keeps() + "/");
    ASSERT_EQ(first.inq_entries().size(), 168u);
    EXPECT_TRUE(first.has_verifier());
    EXPECT_EQ(first.inq_bank().get(), second.inq_bank().get());
    // Entry order: 24 rotations per view in the views' order.
    EXPECT_EQ(first.inq_entries()[24 * 3 + 2].view, "LP");
    // Index 74 is the third rotation of the fourth view. With 24 rotations to the full turn a step
    // is 15 degrees, so two steps from 0 give 30.
    EXPECT_EQ(first.inq_entries()[24 * 3 + 2].rotation, 30.0);
    EXPECT_EQ(first.inq_entries()[24 * 3 + 2].yaw, -75.0);
    EXPECT_EQ(first.inq_entries()[24 * 6].roll, 30.0);

    // A file written again is read again.
    const std::string path = VFaceDetectorBank::inq_data_folder(keeps()) + VFaceDetectorBank::verifier_file_name;
    const std::string bytes = file_bytes(path);
    // Only the modification time moves, so the new read cannot come from changed contents. Two
    // seconds is enough to show on file systems that keep coarse time stamps.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
    const VMultiViewFaceDetector third(keeps());
    // The first detector is still alive with the old bank, so the new bank cannot happen to get
    // the same address.
    EXPECT_NE(third.inq_bank().get(), first.inq_bank().get());
    EXPECT_EQ(file_bytes(path), bytes);
}

TEST_F(FaceDetectorBankTest, VerifierKeepsOrDropsTheAstronaut)
{
    std::string reason;
    const cv::Mat photo = astronaut(reason);
    if (photo.empty())
        GTEST_SKIP() << reason;
    const cv::Rect2d oracle = dlib_face(photo);
    ASSERT_GT(oracle.area(), 0.0);
    const VImage image(photo, true);
    const VPoint2D click(oracle.x + 0.5 * oracle.width, oracle.y + 0.5 * oracle.height);

    VMultiViewFaceDetector keeping(keeps());
    // The constant score 1 lies above the verifying threshold of 0, so what the detectors find on
    // the photograph passes.
    const std::vector<VFaceDetection> kept = keeping.find_faces(image, -0.25, 0.0, true);
    ASSERT_GE(kept.size(), 1u);
    // Half overlap is asked for and not equality, because the two detectors place and size their
    // windows differently.
    EXPECT_GE(iou(box_of(kept[0].rect), oracle), 0.5);
    // The constant score; refining never finds a strictly better one.
    EXPECT_FLOAT_EQ(static_cast<float>(kept[0].score), 1.0f);
    const VFaceDetection at = keeping.find_face_at(image, click, 0, nullptr);
    ASSERT_FALSE(at.rect.is_empty());
    EXPECT_GE(iou(box_of(at.rect), oracle), 0.5);
    const std::vector<VFaceDetection> verified = keeping.detect(image, -0.5, 0.0);
    ASSERT_FALSE(verified.empty());
    EXPECT_FLOAT_EQ(static_cast<float>(verified[0].score), 1.0f);

    VMultiViewFaceDetector dropping(drops());
    // The same photograph and thresholds as above, but now each candidate scores -1, below 0, and
    // nothing is left.
    EXPECT_TRUE(dropping.find_faces(image, -0.25, 0.0, true).empty());
    EXPECT_TRUE(dropping.detect(image, -0.5, 0.0).empty());
    // Without verification (the markup's threshold) the faces stay, unscored.
    const std::vector<VFaceDetection> unverified = dropping.detect(image, -0.5, -1000.0);
    ASSERT_FALSE(unverified.empty());
    EXPECT_GE(iou(box_of(unverified[0].rect), oracle), 0.5);
    // A score of 0 shows that the verifier was not consulted, since this bank's verifier would
    // have given -1.
    EXPECT_EQ(unverified[0].score, 0.0);
    // find_face_at never verifies.
    EXPECT_FALSE(dropping.find_face_at(image, click, 0, nullptr).rect.is_empty());
    // A window that found nothing is scored by the verifier for the fallback.
    VRect fallback;
    // The returned rectangle stays empty although a fallback is filled in, so a caller can tell a
    // found face from a substitute window around the click.
    EXPECT_TRUE(dropping.find_face_at(image, VPoint2D(70.0, 440.0), 0, &fallback).rect.is_empty());
    EXPECT_EQ(fallback.centre, VPoint2D(70.0, 440.0));
}

TEST_F(FaceDetectorBankTest, TurnedPhotographGivesAnAngleWithinOneStep)
{
    std::string reason;
    const cv::Mat photo = astronaut(reason);
    if (photo.empty())
        GTEST_SKIP() << reason;
    VMultiViewFaceDetector detector(keeps());
    for (double angle : {-30.0, 30.0}) {
        cv::Mat turned;
        // OpenCV turns counter-clockwise for a positive angle. Passing -angle turns the picture
        // clockwise by angle, the direction the detector reports as positive.
        const cv::Mat a = cv::getRotationMatrix2D(cv::Point2f(0.5f * photo.cols, 0.5f * photo.rows), -angle, 1.0);
        // The reflecting border fills the corners uncovered by the turn with picture content,
        // where a constant border would leave wedges with hard straight edges.
        cv::warpAffine(photo, turned, a, photo.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
        const std::vector<VFaceDetection> faces = detector.find_faces(VImage(turned, true), -0.25, 0.0, true);
        ASSERT_GE(faces.size(), 1u) << angle;
        // The remainder brings the difference into the range -pi to pi, so 359 degrees against 1
        // counts as 2 and not 358. The 15 degrees are one rotation step of the bank, and 1e-9
        // absorbs rounding.
        EXPECT_LE(std::abs(std::remainder(faces[0].rotation - angle * degree, 2.0 * std::numbers::pi)),
                  15.0 * degree + 1e-9)
            << angle << " found " << faces[0].rotation / degree;
    }
}

TEST_F(FaceDetectorBankTest, MissingOrDamagedFilesThrowNamingTheFile)
{
    const std::string data = VFaceDetectorBank::inq_data_folder(keeps());
    const std::string entry = data + VFaceDetectorBank::view_model_file_name("R", 90);
    const std::string verifier = data + VFaceDetectorBank::verifier_file_name;
    const dlib::frontal_face_detector builtin = dlib::get_frontal_face_detector();
    // Gives the bytes that dlib would write to a file, so a well-formed object of the wrong kind
    // can be put where the bank expects another.
    const auto serialised = [](auto&& object) {
        std::ostringstream out;
        dlib::serialize(object, out);
        return out.str();
    };
    face_scanner_type other_scanner;
    // Gives a detector file that reads without trouble but was made for a different window.
    other_scanner.set_detection_window_size(40, 40);
    dlib::matrix<double, 0, 1> nan_w = builtin.get_w(0);
    // A NaN survives writing and reading, so only a check of the weights themselves can refuse
    // this file.
    nan_w(7) = std::numeric_limits<double>::quiet_NaN();
    face_verifier_net_type nan_net = constant_verifier(1.0f);
    // Layer 1 sits directly under the loss layer, and host() gives writable access to its
    // parameters. The value is infinite where the detector case uses NaN, so between them the
    // cases cover both kinds of value that are not finite.
    dlib::layer<1>(nan_net).layer_details().get_layer_params().host()[3] = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* what;
        const std::string* path;
        std::function<std::string(const std::string&)> damage; // from the good bytes; empty string removes
    };
    // Some of these files cannot be read at all, others read well but hold the wrong contents.
    // Each has to end in the same exception type with the path in its message.
    const Case cases[] = {
        {"missing detector", &entry, [](const std::string&) { return std::string(); }},
        {"truncated detector", &entry, [](const std::string& b) { return b.substr(0, b.size() / 2); }},
        {"garbage detector", &entry, [](const std::string& b) { return std::string(b.size(), '\x7f'); }},
        {"five filters in one file", &entry, [&](const std::string&) { return serialised(builtin); }},
        {"weight not finite", &entry,
         [&](const std::string&) {
             // The scanner and overlap tester are the built-in ones, which leaves the NaN as the
             // only thing wrong with the file.
             return serialised(face_entry_detector_type(builtin.get_scanner(), builtin.get_overlap_tester(), nan_w));
         }},
        {"other scanner settings", &entry,
         [&](const std::string&) {
             // dlib keeps the detection threshold as one extra element after the weights, hence
             // the scanner's dimensions plus one.
             dlib::matrix<double, 0, 1> w(other_scanner.get_num_dimensions() + 1);
             w = 0;
             return serialised(face_entry_detector_type(other_scanner, builtin.get_overlap_tester(), w));
         }},
        {"missing verifier", &verifier, [](const std::string&) { return std::string(); }},
        {"truncated verifier", &verifier, [](const std::string& b) { return b.substr(0, b.size() - 100); }},
        {"untrained verifier", &verifier, [&](const std::string&) { return serialised(face_verifier_net_type()); }},
        {"verifier weight not finite", &verifier, [&](const std::string&) { return serialised(nan_net); }},
        {"detector in place of the verifier", &verifier, [&](const std::string&) { return serialised(builtin); }},
    };
    // Made before any damage, so a bank for this folder has already been read. Each damaged file
    // has to cause a new read and not be hidden by that earlier bank.
    const VMultiViewFaceDetector good(keeps());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = *c.path;
        const std::string bytes = file_bytes(path);
        const std::string damaged = c.damage(bytes);
        if (damaged.empty())
            std::filesystem::remove(path);
        else
            put_bytes(path, damaged);
        // An exception of another type is not caught here and fails the test, so the type is
        // checked along with the message.
        try {
            VMultiViewFaceDetector detector(keeps());
            ADD_FAILURE() << "no exception";
        } catch (const dlib::serialization_error& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
        // Holds even while a file is missing: an incomplete bank is reported by the exception and
        // not mistaken for a folder without a bank.
        EXPECT_TRUE(VFaceDetectorBank::has_bank_files(keeps()));
        // Put back before the next case, so that each case has one bad file and the fixture's
        // other tests find a good bank.
        put_bytes(path, bytes);
    }
    // The detector made before keeps its bank; the repaired folder reads again.
    EXPECT_EQ(good.inq_entries().size(), 168u);
    EXPECT_EQ(VMultiViewFaceDetector(keeps()).inq_entries().size(), 168u);
}

TEST(VMultiViewFaceDetector, NormalisedWindowHasSetContrastAndAFlatOneIsMidGrey)
{
    cv::Mat noise(120, 90, CV_8UC3);
    // Levels spread evenly from 60 to 140 have a mean near 100 and a deviation near 23 (80 /
    // sqrt(12)) in each channel, so the 128 and 50 below can only come from the normalising.
    cv::randu(noise, cv::Scalar(60, 60, 60), cv::Scalar(140, 140, 140));
    const VRect window(VPoint2D(45.0, 60.0), 90.0, 120.0, 0.0);
    const cv::Mat n = VMultiViewFaceDetector::normalised_window(VImage(noise, true), window).to_cv_mat_uchar(false);
    // The window covers the whole 90 by 120 picture, yet the result is square: the output size
    // does not follow the window's proportions.
    ASSERT_EQ(n.size(), cv::Size(200, 200));
    cv::Scalar mean, deviation;
    cv::meanStdDev(n, mean, deviation);
    EXPECT_NEAR(mean[0], 128.0, 1.0);
    EXPECT_NEAR(deviation[0], 50.0, 1.5);

    const cv::Mat flat(120, 90, CV_8UC3, cv::Scalar(77, 77, 77));
    const cv::Mat f = VMultiViewFaceDetector::normalised_window(VImage(flat, true), window).to_cv_mat_uchar(false);
    ASSERT_EQ(f.size(), cv::Size(200, 200));
    // A flat window has deviation 0, so scaling by it would divide by zero. The comparison gives a
    // mask, and no non-zero element in it means each pixel is 128.
    EXPECT_EQ(cv::countNonZero(f != 128), 0);
}

TEST_F(FaceDetectorBankTest, VerifyKeepsNestedFacesOfEqualScore)
{
    cv::Mat noise(300, 300, CV_8UC3);
    cv::randu(noise, cv::Scalar(0, 0, 0), cv::Scalar(255, 255, 255));
    const VImage image(noise, true);
    VFaceDetection outer, inner, flat;
    outer.rect = VRect(VPoint2D(150.0, 150.0), 120.0, 120.0, 0.0);
    inner.rect = VRect(VPoint2D(150.0, 150.0), 60.0, 60.0, 0.0);
    VMultiViewFaceDetector keeping(keeps());
    const std::vector<VFaceDetection> kept = keeping.verify_faces(image, {outer, inner}, 0.0, true);
    // The inner square lies wholly in the outer one and covers 3600 of its 14400 pixels, an
    // overlap of 0.25. With equal scores neither may push the other out.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_FLOAT_EQ(static_cast<float>(kept[1].score), 1.0f);
    // Size and centre are unchanged although refining was asked for, because with a constant score
    // no moved window beats the starting one.
    EXPECT_NEAR(kept[1].rect.width, 60.0, 1e-9);
    EXPECT_NEAR(kept[1].rect.centre.x, 150.0, 1e-9);
    // A face on a flat picture scores like any other: no NaN through the normalising.
    const VImage grey(cv::Mat(300, 300, CV_8UC3, cv::Scalar(90, 90, 90)), true);
    flat.rect = inner.rect;
    const std::vector<VFaceDetection> on_flat = keeping.verify_faces(grey, {flat}, 0.0, false);
    ASSERT_EQ(on_flat.size(), 1u);
    EXPECT_FLOAT_EQ(static_cast<float>(on_flat[0].score), 1.0f);
    // Without a verifier the faces pass unchanged.
    VMultiViewFaceDetector builtin;
    // The threshold of 5 lies above any score these banks give, so both faces can only remain
    // because no verifying takes place.
    EXPECT_EQ(builtin.verify_faces(image, {outer, inner}, 5.0, true).size(), 2u);
}
