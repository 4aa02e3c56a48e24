/*
 * Converts keypoints to and from OpenCV's type and selects those inside a rectangle. The
 * constructors with arguments and the shorter set overloads all end in the five-argument set, so a
 * new field has to be handled there.
 */
#include "Vision/OrvixVisionLib/Features/VKeypoint.h"

#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <opencv2/core/types.hpp>

namespace OrvixVisionLib {

// The base is default-constructed because set fills it. Copying an invalid keypoint therefore
// gives a valid one, which assignment does not.
VKeypoint::VKeypoint(const VKeypoint& other)
    : VPoint2D()
{
    set(other);
}

VKeypoint::VKeypoint(const cv::KeyPoint& keypoint)
{
    set(keypoint);
}

VKeypoint::VKeypoint(const VPoint2D& point, double response_in, double size_in, double angle_in, int octave_in)
{
    set(point, response_in, size_in, angle_in, octave_in);
}

VKeypoint::~VKeypoint() = default;

void VKeypoint::set(const VKeypoint& other)
{
    set(VPoint2D(other.x, other.y), other.response, other.size, other.angle, other.octave);
}

void VKeypoint::set(const cv::KeyPoint& keypoint)
{
    set(VPoint2D(keypoint.pt.x, keypoint.pt.y), keypoint.response, keypoint.size, keypoint.angle, keypoint.octave);
}

void VKeypoint::set(const VPoint2D& point, double response_in, double size_in, double angle_in, int octave_in)
{
    x = point.x;
    y = point.y;
    // Set whatever flag the given point carries.
    valid = true;
    size = size_in;
    angle = angle_in;
    response = response_in;
    octave = octave_in;
}

cv::KeyPoint VKeypoint::to_cv_keypoint() const
{
    // A keypoint that came from OpenCV gets its float values back unchanged; other doubles may be
    // rounded.
    return cv::KeyPoint(cv::Point2f(static_cast<float>(x), static_cast<float>(y)), static_cast<float>(size),
                        static_cast<float>(angle), static_cast<float>(response), octave, -1);
}

std::vector<VKeypoint> inq_keypoints_in_rect(const std::vector<VKeypoint>& keypoints, const VRect& rect)
{
    std::vector<VKeypoint> result;
    // The input size is the upper bound, so the loop never reallocates.
    result.reserve(keypoints.size());
    for (const VKeypoint& k : keypoints)
        if (k.inq_is_inside(rect))
            result.push_back(k);
    return result;
}

} // namespace OrvixVisionLib
