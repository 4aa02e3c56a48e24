#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentBase.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VArray;
class VImage;
class VKeypoint;

// Follows points through a sequence of 8-bit images with OpenCV's pyramidal
// Lucas-Kanade optical flow. Started on an image and points, each tracking
// call takes the next image and gives the points' new positions, valid where
// OpenCV found them:
// - track compares the previous and the new image and starts from the
//   points still tracked, so its result shrinks as points are lost;
// - track_points starts from the points given, on the pyramids of the two
//   images, one result per start point ((0, 0), invalid, when lost);
// - track_all keeps the starting numbering: one result per starting point
//   at every step, a lost point invalid at its last position, and only the
//   points still alive tracked.
// OpenCV's errors (a window below 3 pixels, initial flow with lists of
// different lengths) reach the caller. One tracker serves one thread.
class VPointTrack : public VPipelineComponentBase
{
public:
    VPointTrack();
    // The defaults, then init with the keypoints' positions.
    VPointTrack(const VImage& image, const std::vector<VKeypoint>& keypoints);
    VPointTrack(const VImage& image, const VPoint2DVec& points);
    ~VPointTrack() override;

    VString inq_component_name() const override { return "VPointTrack"; }
    VString inq_component_sub_type() const override { return "VPointTrack"; }
    unsigned int inq_no_opt_parameters() const override { return 8; }
    bool init_opt_parameters() override;
    bool update_fom_opt_parameters() override;
    // "VPointTrack" with the eight settings.
    VXmlNode write_config_to_xml() const override;
    // Values outside their ranges are refused (reported, kept). True.
    bool read_config_from_xml(const VXmlNode& node) override;

    // The points, the image prepared and its pyramid built; status and
    // errors emptied. True.
    bool init(const VImage& image, const VPoint2DVec& points);
    VPoint2DVec track(const VImage& image);
    VPoint2DVec track_points(const VImage& image, const VPoint2DVec& start_points);
    VPoint2DVec track_all(const VImage& image);

    // One point per status entry of the last step: the current (previous)
    // position, valid where the status is non-zero.
    VPoint2DVec inq_tracked_points() const;
    VPoint2DVec inq_previous_points() const;
    // 1 x (status entries): OpenCV's error of each point.
    VArray inq_errors() const;
    // The given points whose status is non-zero, in order; status entries
    // beyond the given points are not read.
    VPoint2DVec inq_selected_points(const VPoint2DVec& points) const;
    // The current points replaced; status and errors emptied.
    void set_points(const VPoint2DVec& points);
    // The top image of the current pyramid (one layer of its grey or colour
    // values); empty before any pyramid exists.
    VArray inq_pyramid_top() const;
    // The current points, valid flags all set.
    VPoint2DVec inq_points() const;

    std::vector<uint8_t> status;
    std::vector<float> errors;

    double grayscale_flag = 0.0;
    uint32_t window_size = 21;
    uint32_t max_pyramid_level = 3;
    uint32_t max_iterations_before_terminate = 30;
    double min_shift_before_terminate = 0.1;
    bool use_inital_flow_flag = false;
    bool use_min_eigenvalues = false;
    double min_eig_threshold = 0.0001;

private:
    // The OpenCV state: images, pyramids and point lists.
    struct Frames;

    // The image made ready for OpenCV into the current image.
    void prepare_image(const VImage& image);
    void build_pyramid();
    // OpenCV's flow from prev to next over prev_points into points, status
    // and errors; nothing (all three emptied) without start points.
    template <class Input>
    void flow(const Input& prev, const Input& next);

    std::unique_ptr<Frames> frames;
};

} // namespace OrvixVisionLib
