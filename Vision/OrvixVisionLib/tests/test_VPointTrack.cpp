/*
 * Checks a pyramidal point tracker against motion that is known in advance: a texture cropped at a
 * moving offset, and a photograph shifted by a fraction of a pixel. Flat squares painted over
 * chosen points make tracking fail there, so the tests can tell how lost points are reported and
 * carried on. Each tracker first gets a start image, and points where needed, through the
 * constructor or init. It then takes the later frames one by one, each step starting from what the
 * one before left behind. The remaining tests cover settings, empty lists and the XML form.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Features/VKeypointGFTT.h"
#include "Vision/OrvixVisionLib/Features/VPointTrack.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include "Utility/tests/RealPhotographTestSupport.h"
#include "KeypointTestSupport.h"
#include "ReportCapture.h"
#include "XmlTestSupport.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/video/tracking.hpp>

#include <gtest/gtest.h>

using namespace OrvixVisionLib;

namespace {

// Frames of one texture moved by (-dx, -dy) per step: a point p of frame k
// lies at p - (dx, dy) in frame k + 1. From frame `flat_from` on, a flat
// square covers the frame's positions of the points in `flat_points` (its
// side 40 pixels, wider than the tracking window).
struct Sequence {
    std::vector<cv::Mat> frames;
};

// The crop window moves by this much, so the picture content moves the other way: (60, 60) in
// frame 0 is at (57, 62) in frame 1.
constexpr int step_x = 3;
constexpr int step_y = -2;

// The points in flat_points are given in frame 0 coordinates. A larger count must keep the crop
// inside the 400 by 400 texture: at k = 4 it starts at (92, 72) and ends at x = 312.
Sequence moving_texture(int count, const std::vector<cv::Point2f>& flat_points, int flat_from)
{
    const cv::Mat big = texture_mat(400, 400, 13, 2.5);
    Sequence s;
    for (int k = 0; k < count; ++k) {
        cv::Mat frame = crop(big, 80 + k * step_x, 80 + k * step_y, 220, 220);
        if (k >= flat_from)
            for (const cv::Point2f& p : flat_points) {
                const cv::Point2f at(p.x - k * step_x, p.y - k * step_y);
                // One constant grey has no gradient, so a full-resolution window centred on the
                // point gives Lucas-Kanade nothing to solve and the point is marked lost. The
                // square follows the texture, (50, 160) being at (44, 164) in frame 2, so the
                // point stays covered.
                cv::rectangle(frame, cv::Rect(static_cast<int>(at.x) - 20, static_cast<int>(at.y) - 20, 41, 41),
                              cv::Scalar(120), cv::FILLED);
            }
        s.frames.push_back(frame);
    }
    return s;
}

// Seven points on the texture and three apart from each other, to be lost.
VPoint2DVec ten_points()
{
    VPoint2DVec points;
    for (int i = 0; i < 7; ++i)
        points.append_point(VPoint2D(60 + 15 * i, 60 + 10 * (i % 3)));
    // The points to be lost come last, at indices 7 to 9. The seven survivors therefore keep their
    // indices when the lost ones are dropped.
    points.append_point(VPoint2D(50, 160));
    points.append_point(VPoint2D(110, 170));
    points.append_point(VPoint2D(170, 160));
    return points;
}

// Must repeat the last three points of ten_points, or the squares no longer cover the indices the
// tests expect to be lost.
std::vector<cv::Point2f> lost_positions()
{
    return {cv::Point2f(50, 160), cv::Point2f(110, 170), cv::Point2f(170, 160)};
}

} // namespace

// track returns one entry per point it followed, lost ones included, and hands only the valid ones
// to the next step. The result therefore shrinks from ten entries at step 1 to seven at step 2.
TEST(VPointTrack, TrackFollowsTheStillTrackedPoints)
{
    const Sequence s = moving_texture(4, lost_positions(), 0);
    VPointTrack tracker(to_vimage(s.frames[0]), ten_points());
    EXPECT_EQ(tracker.inq_tracked_points().size(), 0) << "no step yet";

    // Step 1 starts from all ten: the three on flat squares are lost.
    const VPoint2DVec first = tracker.track(to_vimage(s.frames[1]));
    ASSERT_EQ(first.size(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(first[i].valid, i < 7) << i;
        if (i < 7) {
            EXPECT_NEAR(first[i].x, ten_points()[i].x - step_x, 0.05) << i;
            EXPECT_NEAR(first[i].y, ten_points()[i].y - step_y, 0.05) << i;
        }
    }
    // Filters a list parallel to the last step's points by their status, so the original ten start
    // points come back as the seven survivors.
    EXPECT_EQ(tracker.inq_selected_points(ten_points()).size(), 7);
    const VArray errors = tracker.inq_errors();
    EXPECT_EQ(errors.inq_no_rows(), 1);
    EXPECT_EQ(errors.inq_no_cols(), 10);
    // The later steps track only the seven still tracked.
    for (int step = 2; step < 4; ++step) {
        const VPoint2DVec later = tracker.track(to_vimage(s.frames[static_cast<std::size_t>(step)]));
        ASSERT_EQ(later.size(), 7);
        for (int i = 0; i < 7; ++i) {
            EXPECT_TRUE(later[i].valid);
            // Measured from frame 0, not from the previous step: at step 3 point 0 should be at
            // (51, 66). The tolerance is wider than at step 1 because small errors add up from
            // step to step.
            EXPECT_NEAR(later[i].x, ten_points()[i].x - step * step_x, 0.1) << i;
            EXPECT_NEAR(later[i].y, ten_points()[i].y - step * step_y, 0.1) << i;
        }
        EXPECT_EQ(tracker.inq_errors().inq_no_cols(), 7);
    }
    // The last step went from frame 2 to frame 3, so the previous points are those of frame 2, and
    // point 0 is near x = 60 - 6 = 54.
    const VPoint2DVec previous = tracker.inq_previous_points();
    ASSERT_EQ(previous.size(), 7);
    EXPECT_NEAR(previous[0].x, ten_points()[0].x - 2 * step_x, 0.1);
}

// Unlike track, track_all keeps one entry per start point for the whole sequence, so index i means
// the same point at every step and the lost ones stay in place as invalid entries.
TEST(VPointTrack, TrackAllKeepsTheStartingNumbering)
{
    const Sequence s = moving_texture(5, lost_positions(), 0);
    VPointTrack tracker;
    tracker.init(to_vimage(s.frames[0]), ten_points());
    const VPoint2DVec first = tracker.track_all(to_vimage(s.frames[1]));
    ASSERT_EQ(first.size(), 10);
    for (int i = 7; i < 10; ++i)
        EXPECT_FALSE(first[i].valid) << "lost at step 1: " << i;
    for (int step = 2; step < 5; ++step) {
        const VPoint2DVec later = tracker.track_all(to_vimage(s.frames[static_cast<std::size_t>(step)]));
        ASSERT_EQ(later.size(), 10);
        for (int i = 0; i < 7; ++i) {
            EXPECT_TRUE(later[i].valid);
            EXPECT_NEAR(later[i].x, ten_points()[i].x - step * step_x, 0.1) << step << " " << i;
            EXPECT_NEAR(later[i].y, ten_points()[i].y - step * step_y, 0.1) << step << " " << i;
        }
        for (int i = 7; i < 10; ++i) {
            EXPECT_FALSE(later[i].valid);
            // Compared exactly, since a lost point is carried along unchanged and not tracked
            // again.
            EXPECT_EQ(later[i].x, first[i].x) << "kept at the position step 1 gave";
            EXPECT_EQ(later[i].y, first[i].y);
        }
        EXPECT_EQ(tracker.status.size(), 10u);
        EXPECT_EQ(tracker.inq_errors().inq_no_cols(), 10);
    }
}

// track_points takes its start points from the caller. init with an empty list is enough here, as
// it only has to supply the previous image.
TEST(VPointTrack, TrackPointsGivesOnePointPerStartPointAndEqualsOpenCv)
{
    const Sequence s = moving_texture(3, lost_positions(), 1);
    VPointTrack tracker;
    tracker.init(to_vimage(s.frames[1]), VPoint2DVec());
    // Two of five start points lie on frame 1's flat squares.
    VPoint2DVec start;
    for (int i = 0; i < 3; ++i)
        start.append_point(VPoint2D(70 + 30 * i - step_x, 70 - step_y));
    start.append_point(VPoint2D(50 - step_x, 160 - step_y));
    start.append_point(VPoint2D(170 - step_x, 160 - step_y));
    const VPoint2DVec result = tracker.track_points(to_vimage(s.frames[2]), start);
    ASSERT_EQ(result.size(), 5);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(result[i].valid);
        EXPECT_NEAR(result[i].x, start[i].x - step_x, 0.05);
        EXPECT_NEAR(result[i].y, start[i].y - step_y, 0.05);
    }
    for (int i = 3; i < 5; ++i) {
        EXPECT_FALSE(result[i].valid);
        // A lost point is reported as (0, 0) here, so valid has to be read before the coordinates.
        EXPECT_EQ(result[i].x, 0.0);
        EXPECT_EQ(result[i].y, 0.0);
    }

    // The same OpenCV calls made here give the same positions.
    std::vector<cv::Mat> prev, next;
    // The window size and level count must be the same here and in the flow call below, and agree
    // with the tracker's own settings; otherwise the exact comparison of positions fails.
    cv::buildOpticalFlowPyramid(s.frames[1], prev, cv::Size(21, 21), 3, true, cv::BORDER_REFLECT_101,
                                cv::BORDER_CONSTANT, true);
    cv::buildOpticalFlowPyramid(s.frames[2], next, cv::Size(21, 21), 3, true, cv::BORDER_REFLECT_101,
                                cv::BORDER_CONSTANT, true);
    std::vector<cv::Point2f> from = start.to_cv_point2f_vector(), to;
    std::vector<uchar> status;
    std::vector<float> errors;
    cv::calcOpticalFlowPyrLK(prev, next, from, to, status, errors, cv::Size(21, 21), 3,
                             cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30, 0.1), 0, 1e-4);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(status[static_cast<std::size_t>(i)] != 0, result[i].valid);
        // Positions of lost points are left out, because the tracker zeroes them while OpenCV may
        // leave an estimate.
        if (result[i].valid) {
            EXPECT_EQ(result[i].x, to[static_cast<std::size_t>(i)].x);
            EXPECT_EQ(result[i].y, to[static_cast<std::size_t>(i)].y);
        }
    }
    EXPECT_EQ(tracker.inq_errors().inq_no_cols(), 5);
}

TEST(VPointTrack, SubPixelFlowOnARealPhotographAndKeypointStart)
{
    // A photograph moved by (1.25, -0.5) pixels: its GFTT corners follow it.
    std::string reason;
    const QString path = fetch_opencv_example_photograph(QStringLiteral("messi5.jpg"), reason);
    if (path.isEmpty())
        GTEST_SKIP() << reason;
    const cv::Mat photo = cv::imread(path.toStdString(), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(photo.empty());
    cv::Mat moved;
    // warpAffine reads this as the map from source to destination, so a corner at (50, 50) should
    // be found at (51.25, 49.5).
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 1.25, 0, 1, -0.5);
    cv::warpAffine(photo, moved, shift, photo.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT_101);
    VKeypointGFTT gftt;
    gftt.min_distance = 8;
    // The 20 pixel margin keeps corners away from the border, where the shifted picture is filled
    // by reflection.
    std::vector<VKeypoint> corners = inq_keypoints_in_rect(gftt.detect(to_vimage(photo)), VRect(VPoint2D(20, 20),
                                                                                                VPoint2D(photo.cols - 20, photo.rows - 20)));
    ASSERT_GT(corners.size(), 30u);
    VPointTrack tracker(to_vimage(photo), corners);
    const VPoint2DVec tracked = tracker.track_all(to_vimage(moved));
    ASSERT_EQ(tracked.size(), static_cast<int>(corners.size()));
    // Some corners of a real picture may fail, so more than nine tenths must be within 0.1 pixel
    // on both axes: of 100 corners, at least 91.
    int good = 0;
    for (int i = 0; i < tracked.size(); ++i)
        if (tracked[i].valid && std::fabs(tracked[i].x - corners[static_cast<std::size_t>(i)].x - 1.25) < 0.1 &&
            std::fabs(tracked[i].y - corners[static_cast<std::size_t>(i)].y + 0.5) < 0.1)
            ++good;
    EXPECT_GT(good, tracked.size() * 9 / 10);
}

TEST(VPointTrack, ColourGreyModesEmptyListsAndSetPoints)
{
    const cv::Mat m = texture_mat(200, 200, 4);
    cv::Mat colour;
    cv::merge(std::vector<cv::Mat>{m, m / 2, m / 3}, colour);
    const VImage image = to_vimage(colour);

    VPointTrack tracker;
    EXPECT_TRUE(tracker.track(image).empty()) << "an unstarted tracker tracks nothing";
    EXPECT_TRUE(tracker.track_all(image).empty());
    EXPECT_EQ(tracker.inq_errors().inq_no_cols(), 0);

    tracker.init(image, VPoint2DVec());
    EXPECT_EQ(tracker.inq_pyramid_top().inq_no_layers(), 3) << "tracked in colour";
    tracker.grayscale_flag = 0.5;
    // init runs again so that the pyramid is built with the new flag. Three halvings then take 200
    // columns to 25.
    tracker.init(image, VPoint2DVec());
    const VArray top = tracker.inq_pyramid_top();
    EXPECT_EQ(top.inq_no_layers(), 1) << "0.5 counts as set";
    EXPECT_EQ(top.inq_no_cols(), 200 / 8) << "level 3 of the pyramid";
    EXPECT_TRUE(VPointTrack().inq_pyramid_top().is_empty());

    tracker.init(image, VPoint2DVec(VPoint2D(50, 50), VPoint2D(40, 60)));
    tracker.track(image);
    ASSERT_EQ(tracker.inq_tracked_points().size(), 2);
    // set_points replaces the points and clears the status but keeps the previous image, so track
    // can go on without another init.
    tracker.set_points(VPoint2DVec(VPoint2D(30, 30)));
    EXPECT_EQ(tracker.inq_tracked_points().size(), 0) << "status emptied";
    EXPECT_EQ(tracker.track(image).size(), 1) << "the next step starts from the points set";

    // Fewer given points than status entries: only the given ones are read.
    tracker.set_points(VPoint2DVec(VPoint2D(30, 30), VPoint2D(50, 50), VPoint2D(60, 40)));
    tracker.track(image);
    ASSERT_EQ(tracker.status.size(), 3u);
    // Three status entries meet one point: entry 0 is valid, so that point is selected and the
    // other two entries are ignored.
    EXPECT_EQ(tracker.inq_selected_points(VPoint2DVec(VPoint2D(1, 1))).size(), 1);

    // OpenCV's own refusals reach the caller.
    tracker.window_size = 2;
    EXPECT_THROW(tracker.track(image), cv::Exception);
}

TEST(VPointTrack, ConfigurationFactoryAndHyperParameters)
{
    VPointTrack tracker;
    tracker.grayscale_flag = 1;
    tracker.window_size = 15;
    tracker.max_pyramid_level = 2;
    tracker.max_iterations_before_terminate = 40;
    tracker.min_shift_before_terminate = 0.01;
    tracker.use_inital_flow_flag = true;
    tracker.use_min_eigenvalues = true;
    tracker.min_eig_threshold = 0.001;
    const auto read = std::dynamic_pointer_cast<VPointTrack>(config_round_trip(tracker));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->grayscale_flag, 1);
    EXPECT_EQ(read->window_size, 15u);
    EXPECT_EQ(read->max_pyramid_level, 2u);
    EXPECT_EQ(read->max_iterations_before_terminate, 40u);
    EXPECT_EQ(read->min_shift_before_terminate, 0.01);
    EXPECT_TRUE(read->use_inital_flow_flag);
    EXPECT_TRUE(read->use_min_eigenvalues);
    EXPECT_EQ(read->min_eig_threshold, 0.001);

    VXmlDoc doc;
    VXmlNode node(doc, "VPointTrack");
    node.add_property("window_size", "2");
    node.add_property("max_pyramid_level", "-1");
    ParsedNode parsed(node);
    ReportCapture capture;
    // Both values are out of range, so each gives one report and the earlier 15 and 2 stay. The
    // absent properties give no report.
    read->read_config_from_xml(parsed.root);
    EXPECT_EQ(capture.count(), 2);
    EXPECT_EQ(read->window_size, 15u);
    EXPECT_EQ(read->max_pyramid_level, 2u);

    ASSERT_EQ(tracker.inq_no_opt_parameters(), 8u);
    ASSERT_TRUE(tracker.prepare_opt_parameters());
    EXPECT_EQ(tracker.opt_parameters[1].inq_no_values(), 5);
    // The parameters follow the order of the fields set above: index 1 is the window size, whose
    // state 2 means 17, and index 4 the smallest shift, whose state 1 means 0.001.
    tracker.opt_parameters[1].SetState(2);
    tracker.opt_parameters[4].SetState(1);
    ASSERT_TRUE(tracker.update_fom_opt_parameters());
    EXPECT_EQ(tracker.window_size, 17u);
    EXPECT_EQ(tracker.min_shift_before_terminate, 0.001);
}
