#pragma once

// What the face detector tests share: the astronaut portrait and box overlaps.

#include "Utility/tests/RealPhotographTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <string>

namespace OrvixFaceLib {

// A face box's axis-aligned bounding box.
inline cv::Rect2d box_of(const OrvixVisionLib::VRect& r)
{
    const OrvixVisionLib::VRect b = r.inq_bounding_rect();
    return cv::Rect2d(b.centre.x - 0.5 * b.width, b.centre.y - 0.5 * b.height, b.width, b.height);
}

// Intersection over union of two boxes.
inline double iou(const cv::Rect2d& a, const cv::Rect2d& b)
{
    const double common = (a & b).area();
    return common / (a.area() + b.area() - common);
}

// The astronaut portrait (colour, BGR), or empty with the reason.
inline cv::Mat astronaut(std::string& reason)
{
    const QString path = fetch_skimage_photograph(QStringLiteral("astronaut.png"), reason);
    if (path.isEmpty())
        return cv::Mat();
    cv::Mat m = cv::imread(path.toStdString(), cv::IMREAD_COLOR);
    if (m.empty())
        reason = "astronaut.png could not be read";
    return m;
}

} // namespace OrvixFaceLib
