/*
 * Runs the keypoint detectors that VKeypointBase::new_instance can make and compares FAST, GFTT
 * and ORB with the OpenCV calls they must agree with. The same texture goes to our detector as a
 * VImage and to OpenCV as a cv::Mat, and the keypoints must agree in number, order and fields.
 * Other tests send settings through XML and through the hyper-parameter interface, and shift
 * points found in a rectangle back into the image. The random detector draws from the library's
 * shared generator, so a test that predicts its points has to seed that generator directly before
 * drawing.
 */
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Features/VKeypointBase.h"
#include "Vision/OrvixVisionLib/Features/VKeypointFAST.h"
#include "Vision/OrvixVisionLib/Features/VKeypointGFTT.h"
#include "Vision/OrvixVisionLib/Features/VKeypointORB.h"
#include "Vision/OrvixVisionLib/Features/VKeypointRandom.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentFactory.h"

#include "KeypointTestSupport.h"
#include "ReportCapture.h"
#include "XmlTestSupport.h"

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>

using namespace OrvixVisionLib;

namespace {

// Keypoints equal to OpenCV's, field by field, in order.
void expect_same_keypoints(const std::vector<VKeypoint>& ours, const std::vector<cv::KeyPoint>& reference)
{
    // A size mismatch ends this helper before reference[i] could be read past its end. ASSERT
    // returns only from the function it stands in, so the calling test goes on after it.
    ASSERT_EQ(ours.size(), reference.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        EXPECT_TRUE(ours[i].valid);
        // Compared without a tolerance: a float converts to double without loss, so a value taken
        // over unchanged from OpenCV matches exactly.
        EXPECT_EQ(ours[i].x, reference[i].pt.x) << i;
        EXPECT_EQ(ours[i].y, reference[i].pt.y) << i;
        EXPECT_EQ(ours[i].size, reference[i].size) << i;
        EXPECT_EQ(ours[i].angle, reference[i].angle) << i;
        EXPECT_EQ(ours[i].response, reference[i].response) << i;
        EXPECT_EQ(ours[i].octave, reference[i].octave) << i;
    }
}

// Builds the GFTT reference from plain OpenCV calls: at most 1000 corners, quality 0.01, minimum
// distance 1, block size 3, Harris off with k 0.04. It is compared with a VKeypointGFTT left at
// its defaults, so these numbers have to change together with that class's defaults.
std::vector<cv::KeyPoint> opencv_gftt(const cv::Mat& m, bool sub_pixel)
{
    std::vector<cv::KeyPoint> keypoints;
    cv::GFTTDetector::create(1000, 0.01, 1.0, 3, false, 0.04)->detect(m, keypoints);
    // The emptiness test is needed because cv::cornerSubPix throws on an empty corner list, as the
    // GFTT test below shows with a flat image.
    if (sub_pixel && !keypoints.empty()) {
        std::vector<cv::Point2f> corners;
        cv::KeyPoint::convert(keypoints, corners);
        // The half-size 5 means an 11 x 11 search window, and (-1, -1) means no dead zone in its
        // middle. A corner stops moving after 40 iterations or once a step is below 0.001.
        cv::cornerSubPix(m, corners, cv::Size(5, 5), cv::Size(-1, -1),
                         cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 40, 0.001));
        // Only the position is written back. The conversion to points dropped size, angle and
        // response, which therefore stay as the detector set them.
        for (std::size_t i = 0; i < corners.size(); ++i)
            keypoints[i].pt = corners[i];
    }
    return keypoints;
}

} // namespace

TEST(VKeypointDetectors, FactoryNamesAndCase)
{
    // Comparing whole vectors pins the order of the names as well as the names themselves.
    EXPECT_EQ(VKeypointBase::inq_sub_types(),
              (std::vector<VString>{"VKeypointFAST", "VKeypointGFTT", "VKeypointORB", "VKeypointRandom"}));
    for (const VString& name : VKeypointBase::inq_sub_types()) {
        const auto detector = VKeypointBase::new_instance(name);
        ASSERT_TRUE(detector) << name.to_std_string();
        EXPECT_EQ(detector->inq_component_sub_type(), name);
        EXPECT_EQ(detector->inq_component_name(), VString("VKeypointBase"));
        EXPECT_EQ(detector->inq_shared_this().get(), detector.get()) << "made in shared ownership";
    }
    // Names are matched exactly: the right letters in the wrong case are refused just like a type
    // the factory does not list.
    for (const char* refused : {"vkeypointfast", "VKEYPOINTORB", "VKeypointSIFT", ""}) {
        ReportCapture capture;
        EXPECT_FALSE(VKeypointBase::new_instance(refused)) << refused;
        EXPECT_EQ(capture.last(), QString("VKeypointBase:: new instance -- proposed type is not valid\n"));
    }
}

// Each detector gets changed settings, is written to XML and comes back as a base pointer. The
// casts check that the component factory chose the right class, and the ASSERT after each cast
// keeps a null pointer from being dereferenced.
TEST(VKeypointDetectors, ConfigurationRoundTripsThroughTheComponentFactory)
{
    VKeypointFAST fast;
    fast.threshold = 12.5;
    fast.non_max_suppression = false;
    auto fast_read = std::dynamic_pointer_cast<VKeypointFAST>(config_round_trip(fast));
    ASSERT_TRUE(fast_read);
    EXPECT_EQ(fast_read->threshold, 12.5);
    EXPECT_FALSE(fast_read->non_max_suppression);

    // Each value here differs from the defaults used in opencv_gftt (1000, 0.01, 1.0, 3, false,
    // 0.04, refinement on), so a reader that skipped a property would be noticed.
    VKeypointGFTT gftt;
    gftt.max_corners = 77;
    gftt.quality_level = 0.05;
    gftt.min_distance = 4.5;
    gftt.block_size = 5;
    gftt.use_harris_detector = true;
    gftt.k_value = 0.06;
    gftt.find_sub_pix = false;
    auto gftt_read = std::dynamic_pointer_cast<VKeypointGFTT>(config_round_trip(gftt));
    ASSERT_TRUE(gftt_read);
    EXPECT_EQ(gftt_read->max_corners, 77);
    // 0.05 has no exact binary form, so equality needs the written text to carry enough digits to
    // restore the very same double. 4.5 is exact and would survive a shorter text.
    EXPECT_EQ(gftt_read->quality_level, 0.05);
    EXPECT_EQ(gftt_read->min_distance, 4.5);
    EXPECT_EQ(gftt_read->block_size, 5);
    EXPECT_TRUE(gftt_read->use_harris_detector);
    EXPECT_EQ(gftt_read->k_value, 0.06);
    EXPECT_FALSE(gftt_read->find_sub_pix);

    VKeypointORB orb;
    orb.max_features = 1234;
    orb.scale_factor = 1.5;
    orb.no_levels = 5;
    orb.border_threshold = 19;
    orb.no_comparison_points = 3;
    orb.patch_size = 25;
    auto orb_read = std::dynamic_pointer_cast<VKeypointORB>(config_round_trip(orb));
    ASSERT_TRUE(orb_read);
    EXPECT_EQ(orb_read->max_features, 1234u);
    EXPECT_EQ(orb_read->scale_factor, 1.5);
    EXPECT_EQ(orb_read->no_levels, 5);
    EXPECT_EQ(orb_read->border_threshold, 19);
    EXPECT_EQ(orb_read->no_comparison_points, 3);
    EXPECT_EQ(orb_read->patch_size, 25);

    VKeypointRandom random;
    random.no_points = 17;
    random.border_size = 3.25;
    random.seed = 99;
    auto random_read = std::dynamic_pointer_cast<VKeypointRandom>(config_round_trip(random));
    ASSERT_TRUE(random_read);
    EXPECT_EQ(random_read->no_points, 17u);
    EXPECT_EQ(random_read->border_size, 3.25);
    EXPECT_EQ(random_read->seed, 99);
}

// A bad value does not fail the whole configuration: read_config_from_xml still returns true,
// reports the refusal and leaves that setting as it was.
TEST(VKeypointDetectors, ConfigurationValuesOutOfRangeAreRefusedAndKept)
{
    struct Case {
        const char* sub_type;
        const char* key;
        const char* text;
    };
    // The rows sit at or beyond the limits. A nan makes ordered comparisons false, so a check
    // written only as "less than 0" would let it pass; 1e12 does not fit a 32-bit int; 4294967295
    // is the largest 32-bit unsigned value, which is also what -1 becomes when converted to
    // unsigned.
    const Case cases[] = {
        {"VKeypointFAST", "threshold", "nan"},         {"VKeypointFAST", "threshold", "-3"},
        {"VKeypointGFTT", "quality_level", "0"},       {"VKeypointGFTT", "block_size", "1e12"},
        {"VKeypointORB", "no_comparison_points", "5"}, {"VKeypointORB", "scale_factor", "1"},
        {"VKeypointORB", "max_features", "-1"},        {"VKeypointRandom", "no_points", "4294967295"},
        {"VKeypointRandom", "border_size", "inf"},
    };
    for (const Case& c : cases) {
        const auto detector = VKeypointBase::new_instance(c.sub_type);
        VXmlDoc doc;
        // Has to be taken before the read below, as it is the state the refused value must leave
        // standing.
        VXmlNode before = detector->write_config_to_xml();
        VXmlNode node(doc, "keypoint_config");
        node.add_property(c.key, c.text);
        ParsedNode parsed(node);
        ReportCapture capture;
        EXPECT_TRUE(detector->read_config_from_xml(parsed.root));
        EXPECT_TRUE(capture.last().contains("refused")) << c.sub_type << " " << c.key;
        // Written again, the configuration is what it was.
        ParsedNode a(before);
        ParsedNode b(detector->write_config_to_xml());
        // The setting is compared in its written form, so one loop serves members of different
        // classes and types without naming them.
        VString value_before, value_after;
        a.root.inq_prop_val(c.key, value_before);
        b.root.inq_prop_val(c.key, value_after);
        EXPECT_EQ(value_after, value_before) << c.sub_type << " " << c.key;
    }
}

TEST(VKeypointDetectors, FastEqualsOpenCvWithTheTruncatedThreshold)
{
    const cv::Mat m = texture_mat(120, 160, 7);
    VKeypointFAST fast;
    // OpenCV's FAST takes a whole-number threshold. The fraction must be cut off, so 1.9 acts as
    // 1; rounding would make it 2 and give the second reference instead.
    fast.threshold = 1.9;
    const std::vector<VKeypoint> ours = fast.detect(to_vimage(m));

    std::vector<cv::KeyPoint> threshold_1, threshold_2;
    cv::FastFeatureDetector::create(1, true, cv::FastFeatureDetector::TYPE_9_16)->detect(m, threshold_1);
    cv::FastFeatureDetector::create(2, true, cv::FastFeatureDetector::TYPE_9_16)->detect(m, threshold_2);
    ASSERT_NE(threshold_1.size(), threshold_2.size()) << "the image must tell thresholds 1 and 2 apart";
    expect_same_keypoints(ours, threshold_1);
    ASSERT_TRUE(fast.detector) << "the OpenCV detector is held until the next detect";

    // A three-layer image is detected on its grey conversion, kept in the cache.
    cv::Mat colour;
    // Three equal layers give a grey image with the values of m itself, so the reference for the
    // colour image can be detected on m.
    cv::merge(std::vector<cv::Mat>{m, m, m}, colour);
    // Changed on a detector that has already run, so this also checks that detect takes up the
    // current settings and does not reuse the object held from the first call.
    fast.non_max_suppression = false;
    const std::vector<VKeypoint> from_colour = fast.detect(to_vimage(colour));
    std::vector<cv::KeyPoint> all;
    cv::FastFeatureDetector::create(1, false, cv::FastFeatureDetector::TYPE_9_16)->detect(m, all);
    expect_same_keypoints(from_colour, all);
    EXPECT_EQ(fast.grey_cache.inq_no_layers(), 1);
    EXPECT_EQ(fast.grey_cache.inq_no_cols(), 160);
}

TEST(VKeypointDetectors, GfttEqualsOpenCvWithAndWithoutSubPixelRefinement)
{
    const cv::Mat m = texture_mat(100, 140, 11);
    VKeypointGFTT gftt;
    const std::vector<VKeypoint> refined = gftt.detect(to_vimage(m));
    // Keeps the comparisons below from passing on a nearly empty list.
    ASSERT_GT(refined.size(), 20u);
    expect_same_keypoints(refined, opencv_gftt(m, true));
    // The static form has no object to take settings from, so it must use the same defaults,
    // sub-pixel refinement included.
    expect_same_keypoints(VKeypointGFTT::detect_default(to_vimage(m)), opencv_gftt(m, true));

    gftt.find_sub_pix = false;
    const std::vector<VKeypoint> whole = gftt.detect(to_vimage(m));
    expect_same_keypoints(whole, opencv_gftt(m, false));
    for (const VKeypoint& k : whole)
        EXPECT_EQ(k.x, std::floor(k.x)) << "corners without refinement lie on pixels";

    // A corner-free image with sub-pixel refinement on gives no keypoints
    // (OpenCV's refinement itself refuses an empty corner list).
    gftt.find_sub_pix = true;
    // A constant image has no gradient, so no pixel can score as a corner.
    const cv::Mat flat(60, 60, CV_8U, cv::Scalar(90));
    EXPECT_TRUE(gftt.detect(to_vimage(flat)).empty());
    std::vector<cv::Point2f> none;
    // Pins the OpenCV behaviour that the detector has to step around. If OpenCV came to accept an
    // empty list, this check would fail while the one on the flat image could still hold.
    EXPECT_THROW(cv::cornerSubPix(flat, none, cv::Size(5, 5), cv::Size(-1, -1),
                                  cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 40, 0.001)),
                 cv::Exception);
}

TEST(VKeypointDetectors, OrbEqualsOpenCvAndKeepsItsObject)
{
    const cv::Mat m = texture_mat(200, 240, 3);
    VKeypointORB orb;
    orb.no_comparison_points = 3;
    orb.max_features = 300;
    const std::vector<VKeypoint> ours = orb.detect(to_vimage(m));
    std::vector<cv::KeyPoint> reference;
    // Only the 300 features and the 3 comparison points were set on our detector. The other
    // numbers (scale 1.2, 8 levels, border 31, first level 0, Harris score, patch 31, FAST
    // threshold 20) stand for what it must use by default.
    cv::ORB::create(300, 1.2f, 8, 31, 0, 3, cv::ORB::HARRIS_SCORE, 31, 20)
        ->detectAndCompute(m, cv::noArray(), reference, cv::noArray(), false);
    ASSERT_GT(reference.size(), 50u);
    expect_same_keypoints(ours, reference);

    const auto held = orb.inq_orb();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->getWTA_K(), 3);
    EXPECT_EQ(held->getMaxFeatures(), 300);
    orb.max_features = 100;
    // inq_orb hands out the object of the last detect, so the new limit of 100 shows only after
    // the detect call below has replaced or updated it.
    EXPECT_EQ(orb.inq_orb()->getMaxFeatures(), 300) << "the settings act at the next detect";
    orb.detect(to_vimage(m));
    EXPECT_EQ(orb.inq_orb()->getMaxFeatures(), 100);

    // This detector has never run, so inq_orb has to create the object from the current settings;
    // 31 is the default border.
    VKeypointORB fresh;
    EXPECT_EQ(fresh.inq_orb()->getEdgeThreshold(), 31) << "made on demand";
}

TEST(VKeypointDetectors, RandomPointsAreSeededAndDrawnRowFirst)
{
    const VImage image(50, 80);
    VKeypointRandom none;
    none.no_points = 0;
    EXPECT_TRUE(none.detect(image).empty());

    // Two detectors configured in turn with the same seed give the same points.
    VXmlDoc doc;
    VXmlNode node(doc, "keypoint_config");
    node.add_property("no_points", 25);
    node.add_property("border_size", 5.0);
    node.add_property("seed", 4321);
    ParsedNode parsed(node);
    VKeypointRandom first, second;
    // The order is read, detect, read, detect. Reading the configuration is the last step before
    // each detect, so no other draw comes between the seed and the points.
    first.read_config_from_xml(parsed.root);
    const std::vector<VKeypoint> a = first.detect(image);
    second.read_config_from_xml(parsed.root);
    const std::vector<VKeypoint> b = second.detect(image);
    ASSERT_EQ(a.size(), 25u);
    ASSERT_EQ(b.size(), 25u);

    // Replays the detector's draws from the same seed. The two calls in the loop must stay in this
    // order, y before x, because each call takes the next number of one sequence.
    set_random_seed(4321);
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The image has 50 rows and 80 columns, so with a border of 5 y runs from 5 to 49 - 5 = 44
        // and x from 5 to 79 - 5 = 74.
        const double y = random_uniform(5.0, 49.0 - 5.0);
        const double x = random_uniform(5.0, 79.0 - 5.0);
        EXPECT_EQ(a[i].x, b[i].x);
        EXPECT_EQ(a[i].y, b[i].y);
        EXPECT_EQ(a[i].y, y) << "y is drawn first";
        EXPECT_EQ(a[i].x, x);
        EXPECT_EQ(a[i].response, 1.0);
        EXPECT_EQ(a[i].size, 0.0);
        EXPECT_EQ(a[i].angle, 0.0);
        EXPECT_EQ(a[i].octave, 0);
        EXPECT_TRUE(a[i].valid);
    }

    // Fewer than 2 b + 1 columns: the bounds cross and x lies between them.
    VKeypointRandom narrow;
    // With 15 columns and a border of 10 the x bounds are 10 and 14 - 10 = 4, so x must fall in 4
    // ... 10. The 100 rows are enough for the border, and y stays in the normal range 10 ... 89.
    narrow.no_points = 200;
    narrow.border_size = 10;
    for (const VKeypoint& k : narrow.detect(VImage(100, 15))) {
        EXPECT_GE(k.x, 14.0 - 10.0);
        EXPECT_LE(k.x, 10.0);
        EXPECT_GE(k.y, 10.0);
        EXPECT_LE(k.y, 89.0);
    }

    // An image without rows or columns has no place for a point.
    EXPECT_TRUE(narrow.detect(VImage()).empty());
    EXPECT_TRUE(narrow.detect(VImage(0, 40)).empty());
}

TEST(VKeypointDetectors, PointsInRectanglesAreShiftedByTheTopLeftCorner)
{
    const cv::Mat m = texture_mat(120, 150, 5);
    const VImage image = to_vimage(m);
    VKeypointGFTT gftt;
    // Without refinement the corners lie on whole pixels, so adding 10 or 20 is exact and the
    // comparison needs no tolerance.
    gftt.find_sub_pix = false;

    VRect rect;
    rect.set_from_top_left(VPoint2D(10, 20), 80, 60, 0.0);
    const VPoint2DVec in_rect = gftt.detect_points_in_rect(image, rect);
    const VPoint2DVec in_sub = gftt.detect_points(to_vimage(crop(m, 10, 20, 80, 60)));
    ASSERT_GT(in_sub.size(), 5);
    ASSERT_EQ(in_rect.size(), in_sub.size());
    for (int i = 0; i < in_sub.size(); ++i) {
        EXPECT_EQ(in_rect[i].x, in_sub[i].x + 10);
        EXPECT_EQ(in_rect[i].y, in_sub[i].y + 20);
        EXPECT_TRUE(in_rect[i].valid);
    }

    // Inside a rotated rectangle the offset is still the plain translation by
    // its top-left corner: random points drawn on the upright sub-image.
    VRect turned(VPoint2D(75, 60), 50, 30, 0.4);
    VKeypointRandom random;
    random.no_points = 12;
    random.border_size = 2;
    // Seeded again before the second call, so both calls draw the same 12 points and differ only
    // by the shift.
    set_random_seed(77);
    const VPoint2DVec in_turned = random.detect_points_in_rect(image, turned);
    set_random_seed(77);
    const VPoint2DVec upright = random.detect_points(image.inq_sub_image(turned));
    ASSERT_EQ(in_turned.size(), 12);
    ASSERT_EQ(upright.size(), 12);
    const VPoint2D corner = turned.inq_top_left();
    for (int i = 0; i < 12; ++i) {
        // The points are not turned by the angle 0.4, only moved. The corner of a turned rectangle
        // is not a whole number, hence the comparison that allows for the last few bits.
        EXPECT_DOUBLE_EQ(in_turned[i].x, upright[i].x + corner.x);
        EXPECT_DOUBLE_EQ(in_turned[i].y, upright[i].y + corner.y);
    }

    // The default detector inside a rectangle maps its keypoints back into the image.
    const std::vector<VKeypoint> mapped = VKeypointGFTT::detect_default_in_rect(image, rect);
    const std::vector<VKeypoint> sub = VKeypointGFTT::detect_default(to_vimage(crop(m, 10, 20, 80, 60)));
    ASSERT_EQ(mapped.size(), sub.size());
    for (std::size_t i = 0; i < sub.size(); ++i) {
        // The default detector refines its corners, so the coordinates are fractional and mapping
        // them back may round. The response is not mapped and must be identical.
        EXPECT_NEAR(mapped[i].x, sub[i].x + 10, 1e-9);
        EXPECT_NEAR(mapped[i].y, sub[i].y + 20, 1e-9);
        EXPECT_EQ(mapped[i].response, sub[i].response);
    }
}

TEST(VKeypointDetectors, HyperParametersAndSetParameter)
{
    struct Count {
        const char* sub_type;
        unsigned count;
    };
    // VKeypointRandom has three settings in the XML test above but offers only two as parameters.
    for (const Count c : {Count{"VKeypointFAST", 2}, Count{"VKeypointGFTT", 7}, Count{"VKeypointORB", 6},
                          Count{"VKeypointRandom", 2}}) {
        const auto detector = VKeypointBase::new_instance(c.sub_type);
        EXPECT_EQ(detector->inq_no_opt_parameters(), c.count) << c.sub_type;
        EXPECT_TRUE(detector->prepare_opt_parameters());
        EXPECT_TRUE(detector->update_fom_opt_parameters());
    }

    // FAST takes back only the suppression flag.
    VKeypointFAST fast;
    // The flag goes in as false and comes back as true: the prepared parameter starts from its own
    // value, not from the member. The threshold keeps its 17 because the update does not write it
    // back.
    fast.threshold = 17;
    fast.non_max_suppression = false;
    ASSERT_TRUE(fast.prepare_opt_parameters());
    EXPECT_EQ(fast.opt_parameters[1].GetName(), VString("use_non_max_suppression"));
    ASSERT_TRUE(fast.update_fom_opt_parameters());
    EXPECT_EQ(fast.threshold, 17);
    EXPECT_TRUE(fast.non_max_suppression);

    // Parameters are addressed by index and arrive as doubles, so 0.0 switches the flag off. Index
    // 2 is past the last one and must change nothing.
    fast.set_parameter(0, 3.5);
    fast.set_parameter(1, 0.0);
    fast.set_parameter(2, 9.0);
    EXPECT_EQ(fast.threshold, 3.5);
    EXPECT_FALSE(fast.non_max_suppression);

    VKeypointGFTT gftt;
    // The position in this table is the parameter's index, so the order is part of the interface.
    // Whole-number settings are cut, not rounded: 250.7 becomes 250 and 7.9 becomes 7.
    const double values[] = {250.7, 0.2, 3.0, 7.9, 1.0, 0.07, 0.0};
    for (int i = 0; i < 7; ++i)
        gftt.set_parameter(i, values[i]);
    // One past the last index: the 1.0 must be ignored, and find_sub_pix must stay false from
    // index 6.
    gftt.set_parameter(7, 1.0);
    EXPECT_EQ(gftt.max_corners, 250);
    EXPECT_EQ(gftt.quality_level, 0.2);
    EXPECT_EQ(gftt.min_distance, 3.0);
    EXPECT_EQ(gftt.block_size, 7);
    EXPECT_TRUE(gftt.use_harris_detector);
    EXPECT_EQ(gftt.k_value, 0.07);
    EXPECT_FALSE(gftt.find_sub_pix);

    VKeypointORB orb;
    // Cut in the same way: 800.9 gives 800 features and 6.2 gives 6 levels.
    const double orb_values[] = {800.9, 1.4, 6.2, 20.0, 4.0, 21.0};
    for (int i = 0; i < 6; ++i)
        orb.set_parameter(i, orb_values[i]);
    EXPECT_EQ(orb.max_features, 800u);
    EXPECT_EQ(orb.scale_factor, 1.4);
    EXPECT_EQ(orb.no_levels, 6);
    EXPECT_EQ(orb.border_threshold, 20);
    EXPECT_EQ(orb.no_comparison_points, 4);
    EXPECT_EQ(orb.patch_size, 21);
}
