#pragma once

// Images and helpers shared by the keypoint, matcher, tracker and aligner tests.

#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentBase.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>

// A grey texture of blobs: uniform noise smoothed with a Gaussian of sigma,
// stretched to 0 ... 255. Rich in corners, smooth enough to track.
inline cv::Mat texture_mat(int rows, int cols, unsigned seed, double sigma = 2.0)
{
    cv::Mat noise(rows, cols, CV_32F);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::Mat smooth;
    cv::GaussianBlur(noise, smooth, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
    cv::Mat out;
    cv::normalize(smooth, out, 0, 255, cv::NORM_MINMAX, CV_8U);
    return out;
}

inline OrvixVisionLib::VImage to_vimage(const cv::Mat& m)
{
    return OrvixVisionLib::VImage(m, false);
}

// The block of m with its top-left corner at (x, y), width x height.
inline cv::Mat crop(const cv::Mat& m, int x, int y, int width, int height)
{
    return m(cv::Rect(x, y, width, height)).clone();
}

// The component's configuration written as a "VPipelineComponent" element and
// read back through the component factory.
inline std::shared_ptr<OrvixVisionLib::VPipelineComponentBase>
config_round_trip(const OrvixVisionLib::VPipelineComponentBase& component)
{
    OrvixVisionLib::VXmlDoc doc;
    doc.append_node(component.write_config_node());
    return OrvixVisionLib::VPipelineComponentBase::read_component(doc.inq_root(), false);
}
