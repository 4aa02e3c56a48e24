/*
 * Exercises the BRIEF, FREAK and ORB descriptors through their common interface, from creation by
 * name and saved settings to matching between two views. In the matching tests a synthetic texture
 * goes through a detector, the keypoints through inq_descriptors, and the two record lists through
 * recover(), whose rigid fit is compared with the known shift or turn. ORB stands apart: it needs
 * the VKeypointORB object as well, where the others accept a null detector. Failures are checked
 * by the captured reports and by the empty result.
 */
#include "Vision/OrvixVisionLib/Features/VImageAlignRigid.h"
#include "Vision/OrvixVisionLib/Features/VKeypointDescriptorBRIEF.h"
#include "Vision/OrvixVisionLib/Features/VKeypointDescriptorBase.h"
#include "Vision/OrvixVisionLib/Features/VKeypointDescriptorFREAK.h"
#include "Vision/OrvixVisionLib/Features/VKeypointDescriptorORB.h"
#include "Vision/OrvixVisionLib/Features/VKeypointFAST.h"
#include "Vision/OrvixVisionLib/Features/VKeypointGFTT.h"
#include "Vision/OrvixVisionLib/Features/VKeypointMatcher.h"
#include "Vision/OrvixVisionLib/Features/VKeypointORB.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DEuc.h"

#include "KeypointTestSupport.h"
#include "ReportCapture.h"

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace OrvixVisionLib;

namespace {

// Two views of one texture: b is a moved by (-dx, -dy), so a point p of a
// lies at p - (dx, dy) in b.
struct ShiftedPair {
    cv::Mat a, b;
};

ShiftedPair shifted_pair(int dx, int dy)
{
    const cv::Mat big = texture_mat(320, 320, 17, 1.5);
    // Both views are cut from one texture, so the overlap is identical pixel for pixel and no
    // interpolation blurs the comparison. The window starts at 30 and is 240 wide in a picture of
    // 320, so shifts must stay between -30 and 50.
    return {crop(big, 30, 30, 240, 240), crop(big, 30 + dx, 30 + dy, 240, 240)};
}

// The rigid motion from the first list to the second: the angle is in radians, inliers is a share
// of the matches and not a count, and translation is where the origin lands.
struct Recovered {
    VPoint2D translation;
    double angle = 0.0;
    double inliers = 0.0;
    int matches = 0;
};

// Matches the two descriptor lists over the whole image and fits a rigid
// aligner to the pairs by RANSAC.
Recovered recover(const std::vector<VKeypointDescriptor>& a, const std::vector<VKeypointDescriptor>& b)
{
    VKeypointMatcher matcher;
    // The tolerances are larger than any test picture, so position rules out no pair and the
    // descriptors alone decide the match.
    matcher.set_tolerances(1000, 1000);
    matcher.match(a, b);
    VImageAlignRigid aligner;
    aligner.m_ransac_inlier_distance = 1.5;
    Recovered r;
    r.matches = matcher.matched_points_1.size();
    // Needs the matched point lists that match() has just filled; entry i of one belongs to entry
    // i of the other.
    r.inliers = aligner.compute_ransac(matcher.matched_points_1, matcher.matched_points_2);
    // A cast to a reference throws if the aligner holds another kind of transform, so a wrong type
    // cannot pass unnoticed.
    const auto& fit = dynamic_cast<const VTransform2DEuc&>(*aligner.inq_transform());
    // Rotation leaves the origin in place, so its image is the translation alone.
    r.translation = fit.apply(VPoint2D(0, 0));
    r.angle = fit.angle;
    return r;
}

} // namespace

TEST(VKeypointDescriptors, FactoryNamesConfigurationAndHyperParameters)
{
    EXPECT_EQ(VKeypointDescriptorBase::inq_sub_types(),
              (std::vector<VString>{"VKeypointDescriptorBRIEF", "VKeypointDescriptorFREAK", "VKeypointDescriptorORB"}));
    for (const VString& name : VKeypointDescriptorBase::inq_sub_types()) {
        const auto descriptor = VKeypointDescriptorBase::new_instance(name);
        ASSERT_TRUE(descriptor);
        EXPECT_EQ(descriptor->inq_component_sub_type(), name);
        EXPECT_EQ(descriptor->inq_component_name(), VString("VKeypointDescriptorBase"));
        // A saved descriptor is read back through the component factory.
        const auto read = config_round_trip(*descriptor);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->inq_component_sub_type(), name);
    }
    // The first name differs from a valid one only in case, so the lookup is case-sensitive. A
    // refused name gives a null pointer and a report.
    for (const char* refused : {"vkeypointdescriptorbrief", "VKeypointDescriptorSIFT"}) {
        ReportCapture capture;
        EXPECT_FALSE(VKeypointDescriptorBase::new_instance(refused));
        EXPECT_EQ(capture.last(), QString("VKeypointDescriptorBase:: new instance -- proposed type is not valid\n"));
    }

    VKeypointDescriptorFREAK freak;
    // All four settings are moved away from their defaults, so a value that was not saved or not
    // read back would show up as the default.
    freak.orientation_normalised = false;
    freak.scale_normalised = false;
    freak.pattern_scale = 30.5;
    freak.no_octaves = 3;
    const auto read = std::dynamic_pointer_cast<VKeypointDescriptorFREAK>(config_round_trip(freak));
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->orientation_normalised);
    EXPECT_FALSE(read->scale_normalised);
    EXPECT_EQ(read->pattern_scale, 30.5);
    EXPECT_EQ(read->no_octaves, 3);

    VKeypointDescriptorFREAK changed;
    // The index picks the setting: 0 is the orientation flag, 2 the pattern scale and 3 the number
    // of octaves. The others must stay as they were.
    changed.set_parameter(2, 30);
    EXPECT_EQ(changed.pattern_scale, 30);
    EXPECT_TRUE(changed.orientation_normalised);
    EXPECT_TRUE(changed.scale_normalised);
    EXPECT_EQ(changed.no_octaves, 4);
    // Parameters arrive as real numbers: 2.9 octaves are cut down to 2, not rounded to 3, and 0
    // turns a flag off.
    changed.set_parameter(3, 2.9);
    changed.set_parameter(0, 0);
    EXPECT_EQ(changed.no_octaves, 2);
    EXPECT_FALSE(changed.orientation_normalised);

    EXPECT_EQ(VKeypointDescriptorBRIEF().inq_no_opt_parameters(), 0u);
    EXPECT_EQ(VKeypointDescriptorORB().inq_no_opt_parameters(), 0u);
    ASSERT_EQ(freak.inq_no_opt_parameters(), 4u);
    // Preparing and then updating overwrites the settings made above with the starting values of
    // the search, so the pattern scale goes from 30.5 to 22 and the octaves from 3 to 4.
    ASSERT_TRUE(freak.prepare_opt_parameters());
    ASSERT_TRUE(freak.update_fom_opt_parameters());
    EXPECT_TRUE(freak.orientation_normalised);
    EXPECT_EQ(freak.pattern_scale, 22);
    EXPECT_EQ(freak.no_octaves, 4);
}

TEST(VKeypointDescriptors, OrbDescriptorsAreOpenCvsWithItsDetectorsObject)
{
    const cv::Mat m = texture_mat(160, 200, 23);
    VKeypointORB detector;
    detector.max_features = 200;
    const std::vector<VKeypoint> keypoints = detector.detect(to_vimage(m));
    ASSERT_GT(keypoints.size(), 30u);

    VKeypointDescriptorORB orb;
    const std::vector<VKeypointDescriptor> records = orb.inq_descriptors(to_vimage(m), keypoints, &detector);
    // The descriptor keeps the pointer it was given and does not own the detector, so the detector
    // must live as long as that pointer is used.
    EXPECT_EQ(orb.detector, &detector);

    std::vector<cv::KeyPoint> reference_keypoints;
    for (const VKeypoint& k : keypoints)
        reference_keypoints.push_back(k.to_cv_keypoint());
    cv::Mat reference;
    // The reference must use the same settings as the detector, 200 features among them. The final
    // true makes OpenCV describe the given keypoints instead of looking for its own.
    cv::ORB::create(200, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20)
        ->detectAndCompute(m, cv::noArray(), reference_keypoints, reference, true);
    // OpenCV may change the keypoint list it is given, so sizes and positions are compared with
    // the list as it stands after the call.
    ASSERT_EQ(records.size(), reference_keypoints.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const VArrayBase* d = records[i].inq_descriptor();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->inq_type(), 'c');
        EXPECT_EQ(d->inq_no_rows(), 32);
        EXPECT_EQ(d->inq_no_cols(), 1);
        EXPECT_EQ(d->inq_no_layers(), 1);
        EXPECT_TRUE(records[i].is_binary);
        EXPECT_EQ(records[i].x, reference_keypoints[i].pt.x);
        // One row of the reference, 32 bytes or 256 bits, must equal the single column of the
        // record byte for byte.
        EXPECT_EQ(0, std::memcmp(d->inq_data(), reference.ptr(static_cast<int>(i)), 32)) << i;
    }
}

TEST(VKeypointDescriptors, OrbDescriptorRefusesMissingOrForeignDetectors)
{
    const cv::Mat m = texture_mat(100, 100, 2);
    VKeypointDescriptorORB orb;
    VKeypointORB detector;
    // Set beforehand so that the two outcomes can be told apart: an empty list leaves the pointer
    // alone, while a null detector with keypoints replaces it.
    orb.detector = &detector;
    {
        ReportCapture capture;
        EXPECT_TRUE(orb.inq_descriptors(to_vimage(m), {}, nullptr).empty());
        EXPECT_EQ(capture.count(), 0);
        EXPECT_EQ(orb.detector, &detector) << "an empty list returns before anything else";
    }
    std::vector<VKeypoint> keypoints(1, VKeypoint(VPoint2D(50, 50), 1, 31, 0, 0));
    {
        ReportCapture capture;
        EXPECT_TRUE(orb.inq_descriptors(to_vimage(m), keypoints, nullptr).empty());
        EXPECT_EQ(capture.last(), QString("VKeyPointDescriptorORB::inq_descriptors -- pointer is NULL"));
        EXPECT_EQ(orb.detector, nullptr);
    }
    {
        // The check is on the actual type of the detector, and the report names that type.
        VKeypointFAST fast;
        ReportCapture capture;
        EXPECT_TRUE(orb.inq_descriptors(to_vimage(m), keypoints, &fast).empty());
        EXPECT_EQ(capture.last(),
                  QString("VKeyPointDescriptorORB::inq_descriptors -- the detector is a VKeypointFAST, not a VKeypointORB\n"));
    }
}

TEST(VKeypointDescriptors, KeypointsNearTheBorderAreDropped)
{
    const cv::Mat m = texture_mat(120, 120, 31);
    const VImage image = to_vimage(m);
    // Inside, and 2 pixels from each edge; the size of FAST's keypoints (FREAK's
    // finest pattern).
    const std::vector<VKeypoint> keypoints = {
        VKeypoint(VPoint2D(60, 60), 1, 7, 0, 0), VKeypoint(VPoint2D(2, 60), 2, 7, 0, 0),
        VKeypoint(VPoint2D(60, 117), 3, 7, 0, 0), VKeypoint(VPoint2D(55, 64), 4, 7, 0, 0),
        VKeypoint(VPoint2D(117.5, 2), 5, 7, 0, 0)};
    // The detector is handed to all three types in the loop, though only ORB depends on it; BRIEF
    // and FREAK are given null in other tests.
    VKeypointORB detector;
    detector.detect(image);
    for (const VString& name : VKeypointDescriptorBase::inq_sub_types()) {
        const auto descriptor = VKeypointDescriptorBase::new_instance(name);
        const std::vector<VKeypointDescriptor> records = descriptor->inq_descriptors(image, keypoints, &detector);
        ASSERT_EQ(records.size(), 2u) << name.to_std_string();
        // The response serves as a label: 1 and 4 are the two keypoints inside, and they must come
        // out in the order they went in.
        EXPECT_EQ(records[0].response, 1);
        EXPECT_EQ(records[1].response, 4);
        for (const VKeypointDescriptor& r : records) {
            EXPECT_TRUE(r.is_binary);
            EXPECT_TRUE(r.valid);
        }
    }
    // An empty image or no keypoints: nothing.
    VKeypointDescriptorBRIEF brief;
    EXPECT_TRUE(brief.inq_descriptors(VImage(), keypoints, nullptr).empty());
    VKeypointDescriptorFREAK freak;
    EXPECT_TRUE(freak.inq_descriptors(image, {}, nullptr).empty());
    // Keypoints without a size or with a position that is not a number.
    const std::vector<VKeypoint> odd = {VKeypoint(VPoint2D(60, 60), 1, 0, -1, 0),
                                        VKeypoint(VPoint2D(std::nan(""), 60), 2, 31, 0, 0)};
    const std::vector<VKeypointDescriptor> described = freak.inq_descriptors(image, odd, nullptr);
    ASSERT_EQ(described.size(), 1u) << "size 0 takes the smallest scale; a position that is no number is dropped";
    EXPECT_EQ(described[0].response, 1);
}

TEST(VKeypointDescriptors, DescriptorSizesAndBitsOfOneKeypoint)
{
    const cv::Mat m = texture_mat(100, 100, 8);
    const std::vector<VKeypoint> keypoints = {VKeypoint(VPoint2D(50, 50), 1, 7, 0, 0)};
    const VImage image = to_vimage(m);
    VKeypointDescriptorBRIEF brief;
    VKeypointDescriptorFREAK freak;
    const auto b = brief.inq_descriptors(image, keypoints, nullptr);
    const auto f = freak.inq_descriptors(image, keypoints, nullptr);
    ASSERT_EQ(b.size(), 1u);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(b[0].inq_descriptor()->inq_no_rows(), 32);
    EXPECT_EQ(f[0].inq_descriptor()->inq_no_rows(), 64);

    // About half of the bits are set on a texture.
    const auto count_bits = [](const VKeypointDescriptor& r) {
        int bits = 0;
        const auto* p = static_cast<const unsigned char*>(r.inq_descriptor()->inq_data());
        // Counts over the raw bytes, so the 32 rows of BRIEF give up to 256 bits and the 64 rows
        // of FREAK up to 512.
        for (int i = 0; i < r.inq_descriptor()->inq_no_elements(); ++i)
            bits += __builtin_popcount(p[i]);
        return bits;
    };
    // The bounds are a quarter and three quarters of the length: 64 to 192 bits for BRIEF and 128
    // to 384 for FREAK. Descriptors that are nearly all zeros or ones fail.
    EXPECT_GT(count_bits(b[0]), 256 / 4);
    EXPECT_LT(count_bits(b[0]), 3 * 256 / 4);
    EXPECT_GT(count_bits(f[0]), 512 / 4);
    EXPECT_LT(count_bits(f[0]), 3 * 512 / 4);

    // BRIEF sets a bit where the first box is darker: a constant image sets none.
    const cv::Mat flat(100, 100, CV_8U, cv::Scalar(128));
    EXPECT_EQ(count_bits(brief.inq_descriptors(to_vimage(flat), keypoints, nullptr)[0]), 0);

    // FREAK's orientation follows the image: turned by 90 degrees, the
    // estimated angle turns with it.
    freak.orientation_normalised = true;
    cv::Mat turned;
    cv::rotate(m, turned, cv::ROTATE_90_CLOCKWISE);
    // Pixels run from 0 to 99, so 49.5 is the exact centre and a quarter turn leaves it in place.
    // The keypoint at (50, 50) would move to (49, 50) and see another patch.
    const std::vector<VKeypoint> centre = {VKeypoint(VPoint2D(49.5, 49.5), 1, 7, 0, 0)};
    const double before = freak.inq_descriptors(image, centre, nullptr)[0].angle;
    const double after = freak.inq_descriptors(to_vimage(turned), centre, nullptr)[0].angle;
    double turn = after - before;
    // Brings the difference into -180 to 180 degrees: from 350 to 80 it is -270, which rounds to
    // -1 full turn and becomes 90.
    turn -= 360.0 * std::round(turn / 360.0);
    EXPECT_NEAR(turn, 90.0, 8.0);
    freak.orientation_normalised = false;
    EXPECT_EQ(freak.inq_descriptors(image, centre, nullptr)[0].angle, 0.0);
}

TEST(VKeypointDescriptors, EachDescriptorRecoversAWholePixelShift)
{
    const int dx = 7;
    const int dy = -4;
    const ShiftedPair pair = shifted_pair(dx, dy);
    const VImage a = to_vimage(pair.a);
    const VImage b = to_vimage(pair.b);

    // GFTT corners on whole pixels for BRIEF and FREAK, ORB keypoints for ORB.
    VKeypointGFTT gftt;
    // The shift is a whole number of pixels, so unrefined corners of the two views differ by
    // exactly that shift.
    gftt.find_sub_pix = false;
    gftt.min_distance = 5;
    const std::vector<VKeypoint> corners_a = gftt.detect(a);
    const std::vector<VKeypoint> corners_b = gftt.detect(b);
    // One detector for each view, since the ORB descriptor is given the object that found the
    // keypoints.
    VKeypointORB orb_a, orb_b;
    const std::vector<VKeypoint> orb_keypoints_a = orb_a.detect(a);
    const std::vector<VKeypoint> orb_keypoints_b = orb_b.detect(b);

    struct Case {
        const char* name;
        std::vector<VKeypointDescriptor> da, db;
    };
    VKeypointDescriptorBRIEF brief;
    VKeypointDescriptorFREAK freak;
    VKeypointDescriptorORB orb;
    const Case cases[] = {
        {"BRIEF", brief.inq_descriptors(a, corners_a, nullptr), brief.inq_descriptors(b, corners_b, nullptr)},
        {"FREAK", freak.inq_descriptors(a, corners_a, nullptr), freak.inq_descriptors(b, corners_b, nullptr)},
        {"ORB", orb.inq_descriptors(a, orb_keypoints_a, &orb_a), orb.inq_descriptors(b, orb_keypoints_b, &orb_b)},
    };
    for (const Case& c : cases) {
        ASSERT_GT(c.da.size(), 40u) << c.name;
        const Recovered r = recover(c.da, c.db);
        EXPECT_GT(r.matches, 30) << c.name;
        EXPECT_GT(r.inliers, 0.6) << c.name;
        // A point p of the first view lies at p - (7, -4) in the second, so the fit should give
        // (-7, 4).
        EXPECT_NEAR(r.translation.x, -dx, 0.2) << c.name;
        EXPECT_NEAR(r.translation.y, -dy, 0.2) << c.name;
        EXPECT_NEAR(r.angle, 0.0, 0.005) << c.name;
    }
}

TEST(VKeypointDescriptors, FreakWithOrientationNormalisationMatchesUnderASmallRotation)
{
    const cv::Mat big = texture_mat(300, 300, 41, 1.5);
    const double degrees = 12.0;
    const cv::Mat rotation = cv::getRotationMatrix2D(cv::Point2f(150, 150), degrees, 1.0);
    cv::Mat turned;
    // Reflection fills the corners that the turn exposes with more texture; a plain fill would add
    // strong edges and false corners there.
    cv::warpAffine(big, turned, rotation, big.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT_101);

    // GFTT corners (size 3: FREAK's finest pattern) are found again after the turn.
    VKeypointGFTT detector_a, detector_b;
    detector_a.min_distance = detector_b.min_distance = 5;
    const VImage a = to_vimage(big);
    const VImage b = to_vimage(turned);
    VKeypointDescriptorFREAK freak;
    const auto da = freak.inq_descriptors(a, detector_a.detect(a), nullptr);
    const auto db = freak.inq_descriptors(b, detector_b.detect(b), nullptr);
    ASSERT_GT(da.size(), 100u);
    const Recovered r = recover(da, db);
    EXPECT_GT(r.inliers, 0.25);
    // OpenCV's positive angle turns the picture anticlockwise on screen, so
    // points move by minus that angle in image coordinates (y down).
    EXPECT_NEAR(r.angle, -degrees * std::numbers::pi / 180.0, 0.01);
    const VPoint2D expected_centre(150, 150);
    // The fit turns about the origin, so its translation is not zero although the picture turned
    // about its centre. Applying the whole transform to the centre, which must stay put, checks
    // angle and translation together.
    const VPoint2D moved = VTransform2DEuc(r.angle, r.translation.x, r.translation.y).apply(expected_centre);
    EXPECT_NEAR(moved.x, 150, 1.0);
    EXPECT_NEAR(moved.y, 150, 1.0);

    // At a quarter turn the orientation carries the match: without it far
    // fewer pairs agree.
    cv::Mat quarter;
    cv::rotate(big, quarter, cv::ROTATE_90_CLOCKWISE);
    const VImage c = to_vimage(quarter);
    const auto dc = freak.inq_descriptors(c, detector_b.detect(c), nullptr);
    const Recovered turned_r = recover(da, dc);
    // With y pointing down, a clockwise turn on screen is a positive angle, so the sign is
    // opposite to that of the 12 degree turn above.
    EXPECT_NEAR(turned_r.angle, std::numbers::pi / 2, 0.01);
    EXPECT_GT(turned_r.inliers, 0.25);
    // The flag is read when descriptors are computed, so both pictures must be described again;
    // mixing records from the two modes would compare unlike patterns.
    freak.orientation_normalised = false;
    const auto fa = freak.inq_descriptors(a, detector_a.detect(a), nullptr);
    const auto fc = freak.inq_descriptors(c, detector_b.detect(c), nullptr);
    // A relative bound: the share of inliers must fall below half of that reached with
    // orientation, whatever that share was.
    EXPECT_LT(recover(fa, fc).inliers, turned_r.inliers / 2);
}
