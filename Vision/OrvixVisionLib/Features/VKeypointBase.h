#pragma once

#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Features/VKeypoint.h"
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentBase.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VPoint2DVec;
class VRect;

// The family of keypoint detectors: each turns an 8-bit image of one or three
// layers into keypoints. Detectors hold per-object state (the grey cache and
// their OpenCV object), so one detector serves one thread at a time. Errors
// that OpenCV raises on its own preconditions reach the caller of detect.
class VKeypointBase : public VPipelineComponentBase
{
public:
    VKeypointBase() = default;
    ~VKeypointBase() override;

    VString inq_component_name() const override { return "VKeypointBase"; }

    virtual std::vector<VKeypoint> detect(const VImage& image) = 0;

    // The image itself when it has one layer, else its grey conversion kept
    // in the grey cache (valid until this detector's next conversion).
    const VImage& to_gray(const VImage& image);
    // detect, then each keypoint's position as a valid point, in order.
    VPoint2DVec detect_points(const VImage& image);
    // The keypoints of the image under the rectangle, shifted by the
    // rectangle's top-left corner (a pure translation, also for a rotated
    // rectangle).
    VPoint2DVec detect_points_in_rect(const VImage& image, const VRect& rect);

    // "VKeypointFAST", "VKeypointGFTT", "VKeypointORB", "VKeypointRandom".
    static std::vector<VString> inq_sub_types();
    // A new default detector of the class named exactly (letter case
    // included); other names are reported and give null.
    static std::shared_ptr<VKeypointBase> new_instance(const VString& sub_type);

    VImage grey_cache;
};

// The OpenCV keypoints as keypoints, in order.
std::vector<VKeypoint> to_keypoints(const std::vector<cv::KeyPoint>& keypoints);

} // namespace OrvixVisionLib
