/*
 * Tracks points from image to image with OpenCV's Lucas-Kanade flow and keeps the state between
 * calls. init or set_points empties status, which the next track or track_all reads as every point
 * being alive; afterwards non-zero status entries select the points to continue with. track
 * compares two stored images and leaves the pyramids as they are, while track_points and track_all
 * move the current pyramid to the previous slot and build a new one. All three go through flow,
 * which fills the points, status and errors that the inquiry methods read.
 */
#include "Vision/OrvixVisionLib/Features/VPointTrack.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VKeypoint.h"
#include "Vision/OrvixVisionLib/Learning/VConfigReading.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>

namespace OrvixVisionLib {

namespace {
constexpr const char* reader = "VPointTrack::read_config_from_xml";
}

// points holds the latest positions and prev_points the start positions handed to OpenCV for the
// last step. prev_image serves track, the two pyramids serve track_points and track_all.
struct VPointTrack::Frames {
    cv::Mat prev_image;
    cv::Mat image;
    std::vector<cv::Point2f> prev_points;
    std::vector<cv::Point2f> points;
    std::vector<cv::Mat> prev_pyramid;
    std::vector<cv::Mat> pyramid;
};

// The other constructors delegate here, so frames exists before init uses it.
VPointTrack::VPointTrack() : frames(std::make_unique<Frames>()) {}

VPointTrack::VPointTrack(const VImage& image, const std::vector<VKeypoint>& keypoints) : VPointTrack()
{
    init(image, VPoint2DVec(keypoints));
}

VPointTrack::VPointTrack(const VImage& image, const VPoint2DVec& points) : VPointTrack()
{
    init(image, points);
}

// Defined where Frames is complete, because unique_ptr needs the full type to delete it.
VPointTrack::~VPointTrack() = default;

bool VPointTrack::init_opt_parameters()
{
    if (opt_parameters.size() < 8)
        opt_parameters.resize(8);
    opt_parameters[0].SetRange("grayscale_flag", 0, 1, 1);
    opt_parameters[1].SetRange("window_size", 13, 29, 4);
    opt_parameters[2].SetRange("max_pyramid_level", 1, 4, 1);
    opt_parameters[3].SetRange("max_iterations_before_terminate", 20, 50, 10);
    // These values grow by factors of ten, which a range with a fixed step cannot express, so they
    // are listed.
    const double shifts[] = {0.001, 0.01, 0.1};
    opt_parameters[4].SetPossibleValues("min_shift_before_terminate", VArray(shifts, 3));
    opt_parameters[5].SetRange("use_inital_flow_flag", 0, 1, 1);
    opt_parameters[6].SetRange("use_min_eigenvalues", 0, 1, 1);
    const double thresholds[] = {0.00001, 0.0001, 0.001};
    opt_parameters[7].SetPossibleValues("min_eig_threshold", VArray(thresholds, 3));
    return true;
}

bool VPointTrack::update_fom_opt_parameters()
{
    // The options are read by position below, so the indices must match the order in
    // init_opt_parameters.
    if (opt_parameters.size() < 8) {
        report_diagnostic("VPointTrack::update_fom_opt_parameters -- the parameters are not declared\n");
        return false;
    }
    opt_parameters[0].GetValue(grayscale_flag);
    unsigned int value = window_size;
    opt_parameters[1].GetValue(value);
    window_size = value;
    value = max_pyramid_level;
    opt_parameters[2].GetValue(value);
    max_pyramid_level = value;
    value = max_iterations_before_terminate;
    opt_parameters[3].GetValue(value);
    max_iterations_before_terminate = value;
    opt_parameters[4].GetValue(min_shift_before_terminate);
    opt_parameters[5].GetValue(use_inital_flow_flag);
    opt_parameters[6].GetValue(use_min_eigenvalues);
    opt_parameters[7].GetValue(min_eig_threshold);
    return true;
}

VXmlNode VPointTrack::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VPointTrack");
    node.add_property("grayscale_flag", grayscale_flag);
    node.add_property("window_size", static_cast<unsigned int>(window_size));
    node.add_property("max_pyramid_level", static_cast<unsigned int>(max_pyramid_level));
    node.add_property("max_iterations_before_terminate", static_cast<unsigned int>(max_iterations_before_terminate));
    node.add_property("min_shift_before_terminate", min_shift_before_terminate);
    node.add_property("use_inital_flow_flag", use_inital_flow_flag);
    node.add_property("use_min_eigenvalues", use_min_eigenvalues);
    node.add_property("min_eig_threshold", min_eig_threshold);
    return node;
}

bool VPointTrack::read_config_from_xml(const VXmlNode& node)
{
    read_config_value(node, reader, "grayscale_flag", grayscale_flag, -1e12, 1e12);
    // The local is loaded with the current setting before each read, so a refused value leaves
    // that setting unchanged.
    unsigned int value = window_size;
    // OpenCV needs a window of at least 3 pixels.
    read_config_value(node, reader, "window_size", value, 3u, 1001u);
    window_size = value;
    value = max_pyramid_level;
    read_config_value(node, reader, "max_pyramid_level", value, 0u, 30u);
    max_pyramid_level = value;
    value = max_iterations_before_terminate;
    read_config_value(node, reader, "max_iterations_before_terminate", value, 0u, 100000u);
    max_iterations_before_terminate = value;
    read_config_value(node, reader, "min_shift_before_terminate", min_shift_before_terminate, 0.0, 1e6);
    read_config_value(node, "use_inital_flow_flag", use_inital_flow_flag);
    read_config_value(node, "use_min_eigenvalues", use_min_eigenvalues);
    read_config_value(node, reader, "min_eig_threshold", min_eig_threshold, 0.0, 1e6);
    return true;
}

// Replaces the current image, so a caller that still needs the old one, as track does, must save
// it first.
void VPointTrack::prepare_image(const VImage& image)
{
    // Colour images keep their layers in OpenCV's blue-green-red order.
    frames->image = grayscale_flag != 0.0 ? image.inq_gray().to_cv_mat_uchar(false) : image.to_cv_mat_uchar(true);
}

void VPointTrack::build_pyramid()
{
    // OpenCV pads the pyramid levels for this window, and the window passed to the flow must not
    // be larger. Raising window_size between building a pyramid and using it therefore calls for a
    // new init.
    const int side = static_cast<int>(window_size);
    cv::buildOpticalFlowPyramid(frames->image, frames->pyramid, cv::Size(side, side),
                                static_cast<int>(max_pyramid_level), true, cv::BORDER_REFLECT_101, cv::BORDER_CONSTANT,
                                true);
}

// Input is a single matrix in track and a vector of pyramid levels in the other two methods;
// OpenCV accepts both. The caller fills prev_points beforehand, and the results come back with one
// entry for each of them.
template <class Input>
void VPointTrack::flow(const Input& prev, const Input& next)
{
    // OpenCV refuses an empty start list; nothing to track gives nothing.
    if (frames->prev_points.empty()) {
        frames->points.clear();
        status.clear();
        errors.clear();
        return;
    }
    const int side = static_cast<int>(window_size);
    int flags = 0;
    // With this flag OpenCV reads points as first guesses and requires as many of them as there
    // are start points.
    if (use_inital_flow_flag)
        flags |= cv::OPTFLOW_USE_INITIAL_FLOW;
    // This changes what errors holds: the smallest eigenvalue of each point's window instead of
    // the mean difference between the two patches.
    if (use_min_eigenvalues)
        flags |= cv::OPTFLOW_LK_GET_MIN_EIGENVALS;
    // The search for a point ends at the iteration limit or once its shift is small enough,
    // whichever comes first. Points whose eigenvalue lies below min_eig_threshold are given up
    // with status 0.
    cv::calcOpticalFlowPyrLK(prev, next, frames->prev_points, frames->points, status, errors, cv::Size(side, side),
                             static_cast<int>(max_pyramid_level),
                             cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS,
                                              static_cast<int>(max_iterations_before_terminate),
                                              min_shift_before_terminate),
                             flags, min_eig_threshold);
}

bool VPointTrack::init(const VImage& image, const VPoint2DVec& points)
{
    frames->points = points.to_cv_point2f_vector();
    prepare_image(image);
    build_pyramid();
    // Empty status marks a fresh start; entries left from an earlier sequence would filter the new
    // points.
    status.clear();
    errors.clear();
    return true;
}

VPoint2DVec VPointTrack::track(const VImage& image)
{
    // After a fresh start all points are used, otherwise only the survivors. With status 1 0 1 1 0
    // the next step starts from three points and returns three, so indices shift after a loss.
    // Once none survive, flow empties points too, and later calls keep returning an empty list.
    if (status.empty()) {
        frames->prev_points = frames->points;
    } else {
        frames->prev_points.clear();
        for (std::size_t i = 0; i < status.size() && i < frames->points.size(); ++i)
            if (status[i] != 0)
                frames->prev_points.push_back(frames->points[i]);
    }
    status.clear();
    errors.clear();
    // Must come before prepare_image, which replaces the current image. The clone gives the
    // previous frame pixels of its own.
    frames->prev_image = frames->image.clone();
    prepare_image(image);
    flow(frames->prev_image, frames->image);
    return inq_tracked_points();
}

VPoint2DVec VPointTrack::track_points(const VImage& image, const VPoint2DVec& start_points)
{
    // The given points replace the tracker's own as start positions, and the positions found
    // become its current points.
    frames->prev_points = start_points.to_cv_point2f_vector();
    prepare_image(image);
    // Copying the vector copies only matrix headers that share their pixels. The clear that
    // follows is needed so that the new pyramid gets its own buffers and does not overwrite the
    // previous one.
    frames->prev_pyramid = frames->pyramid;
    frames->pyramid.clear();
    build_pyramid();
    status.clear();
    frames->points.clear();
    errors.clear();
    flow(frames->prev_pyramid, frames->pyramid);

    const int n = start_points.size();
    VPoint2DVec result(n);
    // Lost points keep the default entry of the result, so result i belongs to start point i. The
    // bound on status also covers an empty start list.
    for (int i = 0; i < n && i < static_cast<int>(status.size()); ++i)
        if (status[static_cast<std::size_t>(i)] != 0) {
            const cv::Point2f& p = frames->points[static_cast<std::size_t>(i)];
            result[i] = VPoint2D(p.x, p.y);
        }
    return result;
}

VPoint2DVec VPointTrack::track_all(const VImage& image)
{
    // flow overwrites these three lists with shorter ones covering only the living points, so the
    // full lists are saved for the merge at the end.
    std::vector<uint8_t> old_status = status;
    const std::vector<cv::Point2f> old_points = frames->points;
    const std::vector<float> old_errors = errors;
    if (status.empty()) {
        frames->prev_points = frames->points;
        // On a fresh start each point counts as alive, which also gives the merge loop one entry
        // per point.
        old_status.assign(frames->points.size(), 1);
    } else {
        frames->prev_points.clear();
        for (std::size_t i = 0; i < status.size() && i < frames->points.size(); ++i)
            if (status[i] != 0)
                frames->prev_points.push_back(frames->points[i]);
    }
    status.clear();
    errors.clear();
    prepare_image(image);
    frames->prev_pyramid = frames->pyramid;
    frames->pyramid.clear();
    build_pyramid();
    flow(frames->prev_pyramid, frames->pyramid);
    const std::vector<uint8_t> new_status = std::move(status);
    const std::vector<cv::Point2f> new_points = std::move(frames->points);
    const std::vector<float> new_errors = std::move(errors);
    // A moved-from vector has no guaranteed content, so all three are cleared before being
    // refilled.
    status.clear();
    frames->points.clear();
    errors.clear();

    // Back into the starting numbering: the points alive before this step
    // take the new results in order, the ones lost earlier keep their last
    // position, status and error.
    VPoint2DVec result;
    // pos counts in the starting numbering, c in the shorter list of new results. With old status
    // 1 0 1, position 0 takes result 0, position 1 keeps its old data and position 2 takes result
    // 1.
    std::size_t c = 0;
    for (std::size_t pos = 0; pos < old_status.size(); ++pos) {
        if (old_status[pos] != 0 && c < new_status.size()) {
            const cv::Point2f& p = new_points[c];
            VPoint2D point(p.x, p.y);
            // A point lost in this step is stored at the position OpenCV returned, with status 0,
            // and from the next step on it stays there.
            point.valid = new_status[c] != 0;
            frames->points.push_back(p);
            result.append_point(point);
            status.push_back(new_status[c]);
            errors.push_back(new_errors[c]);
            ++c;
        } else {
            // status and errors are public and may differ in length from the points, so missing
            // entries fall back to zero.
            const cv::Point2f p = pos < old_points.size() ? old_points[pos] : cv::Point2f(0.0f, 0.0f);
            VPoint2D point(p.x, p.y);
            point.valid = false;
            frames->points.push_back(p);
            result.append_point(point);
            status.push_back(0);
            errors.push_back(pos < old_errors.size() ? old_errors[pos] : 0.0f);
        }
    }
    return result;
}

// Before the first step after init or set_points status is empty, so this returns nothing even
// though inq_points already has the positions.
VPoint2DVec VPointTrack::inq_tracked_points() const
{
    VPoint2DVec result;
    for (std::size_t i = 0; i < status.size() && i < frames->points.size(); ++i) {
        VPoint2D p(frames->points[i].x, frames->points[i].y);
        p.valid = status[i] != 0;
        result.append_point(p);
    }
    return result;
}

VPoint2DVec VPointTrack::inq_previous_points() const
{
    VPoint2DVec result;
    for (std::size_t i = 0; i < status.size() && i < frames->prev_points.size(); ++i) {
        VPoint2D p(frames->prev_points[i].x, frames->prev_points[i].y);
        p.valid = status[i] != 0;
        result.append_point(p);
    }
    return result;
}

VArray VPointTrack::inq_errors() const
{
    // OpenCV leaves the error undefined for a point it did not find, so read an entry only where
    // its status is non-zero.
    VArray result(1, static_cast<int>(status.size()));
    for (std::size_t i = 0; i < status.size() && i < errors.size(); ++i)
        result(static_cast<int>(i)) = errors[i];
    return result;
}

// Carries the last step's selection over to a parallel list: with status 1 0 1, points a, b, c
// give a and c. The list must use the same numbering as status, which is the starting one after
// track_all and that of the step's start points after track.
VPoint2DVec VPointTrack::inq_selected_points(const VPoint2DVec& points) const
{
    VPoint2DVec result;
    const std::size_t n = std::min(status.size(), static_cast<std::size_t>(points.size()));
    for (std::size_t i = 0; i < n; ++i)
        if (status[i] != 0)
            result.append_point(points[static_cast<int>(i)]);
    return result;
}

// The stored image and pyramid stay, so the new points must be positions in the image seen last.
void VPointTrack::set_points(const VPoint2DVec& points)
{
    frames->points = points.to_cv_point2f_vector();
    status.clear();
    errors.clear();
}

// Derivative matrices are 16-bit, so the search from the back skips them by depth and needs no
// level number, which helps as OpenCV may build fewer levels than asked for. The clone detaches
// the level from its padded buffer.
VArray VPointTrack::inq_pyramid_top() const
{
    // The pyramid interleaves each level's image with its derivatives; the
    // top level's image is the last 8-bit matrix.
    for (auto it = frames->pyramid.rbegin(); it != frames->pyramid.rend(); ++it)
        if (it->depth() == CV_8U)
            return VArray(it->clone());
    return VArray();
}

VPoint2DVec VPointTrack::inq_points() const
{
    return VPoint2DVec(frames->points);
}

} // namespace OrvixVisionLib
