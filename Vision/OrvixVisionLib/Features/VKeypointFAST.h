#pragma once

#include "Vision/OrvixVisionLib/Features/VKeypointBase.h"

#include <memory>

namespace cv {
class FastFeatureDetector;
}

namespace OrvixVisionLib {

// FAST corners (9 of 16 contiguous pixels) of the grey image through OpenCV.
// A fresh OpenCV detector is made at every detect, so a settings change acts
// at the next one.
class VKeypointFAST : public VKeypointBase
{
public:
    VKeypointFAST();
    ~VKeypointFAST() override;

    VString inq_component_sub_type() const override { return "VKeypointFAST"; }
    // "threshold" (the value list 1.0) and "use_non_max_suppression".
    unsigned int inq_no_opt_parameters() const override { return 2; }
    bool init_opt_parameters() override;
    // Takes back only the suppression flag; the threshold stays as set.
    bool update_fom_opt_parameters() override;
    // "keypoint_config" with "threshold" and "non_max_suppression".
    VXmlNode write_config_to_xml() const override;
    // A threshold outside 0 ... 255 is refused (reported, kept). True.
    bool read_config_from_xml(const VXmlNode& node) override;

    // OpenCV's threshold is the integer part of ours.
    std::vector<VKeypoint> detect(const VImage& image) override;

    // 0 threshold = value, 1 suppression = (value > 0); other indices nothing.
    void set_parameter(int index, double value);

    std::shared_ptr<cv::FastFeatureDetector> detector;
    double threshold = 1.0;
    bool non_max_suppression = true;
};

} // namespace OrvixVisionLib
