#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <cstdint>
#include <vector>

namespace cv {
class KeyPoint;
}

namespace OrvixVisionLib {

class VRect;

// A keypoint found by a detector: its position (the point's x along columns
// and y along rows) with OpenCV's neighbourhood diameter, orientation
// (-1 when the detector computes none), strength and pyramid octave.
//
// Every keypoint made by a constructor other than the default one is valid,
// copies included; assignment copies the flag.
class VKeypoint : public VPoint2D
{
public:
    VKeypoint() = default;
    VKeypoint(const VKeypoint& other);
    VKeypoint& operator=(const VKeypoint& other) = default;
    // The OpenCV keypoint's position and values; its class id is dropped.
    explicit VKeypoint(const cv::KeyPoint& keypoint);
    VKeypoint(const VPoint2D& point, double response, double size, double angle, int octave);
    virtual ~VKeypoint();

    // Each overwrites every field as the constructor of the same arguments.
    void set(const VKeypoint& other);
    void set(const cv::KeyPoint& keypoint);
    void set(const VPoint2D& point, double response, double size, double angle, int octave);

    // The values narrowed to float, class id -1.
    cv::KeyPoint to_cv_keypoint() const;

    double size = 0.0;
    double angle = 0.0;
    double response = 0.0;
    int32_t octave = 0;
};

// Copies of the keypoints inside the rectangle (edges included, rotated
// rectangles allowed), in input order.
std::vector<VKeypoint> inq_keypoints_in_rect(const std::vector<VKeypoint>& keypoints, const VRect& rect);

} // namespace OrvixVisionLib
