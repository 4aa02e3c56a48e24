#pragma once

#include "Vision/OrvixVisionLib/Features/VKeypointBase.h"

#include <cstdint>
#include <memory>

namespace cv {
class GFTTDetector;
}

namespace OrvixVisionLib {

class VRect;

// Good features to track (Shi-Tomasi or Harris corners) of the grey image
// through OpenCV, optionally refined to sub-pixel positions.
class VKeypointGFTT : public VKeypointBase
{
public:
    VKeypointGFTT();
    ~VKeypointGFTT() override;

    VString inq_component_sub_type() const override { return "VKeypointGFTT"; }
    unsigned int inq_no_opt_parameters() const override { return 7; }
    bool init_opt_parameters() override;
    bool update_fom_opt_parameters() override;
    // "keypoint_config" with the seven settings.
    VXmlNode write_config_to_xml() const override;
    // Values outside their ranges are refused (reported, kept). True.
    bool read_config_from_xml(const VXmlNode& node) override;

    // With find_sub_pix, each corner refined by cv::cornerSubPix (5 x 5
    // window, 40 iterations or a step below 0.001).
    std::vector<VKeypoint> detect(const VImage& image) override;

    // The keypoints a detector with the default settings finds.
    static std::vector<VKeypoint> detect_default(const VImage& image);
    // detect_default on the image under the rectangle, each keypoint mapped
    // back by the similarity that takes the sub-image onto the rectangle.
    static std::vector<VKeypoint> detect_default_in_rect(const VImage& image, const VRect& rect);

    // 0 max corners, 3 block size (truncated); 1 quality level, 2 min
    // distance, 5 k value; 4 Harris, 6 sub-pixel (value > 0); other indices
    // nothing.
    void set_parameter(int index, double value);

    std::shared_ptr<cv::GFTTDetector> detector;
    int32_t max_corners = 1000;
    double quality_level = 0.01;
    double min_distance = 1.0;
    int32_t block_size = 3;
    bool use_harris_detector = false;
    double k_value = 0.04;
    bool find_sub_pix = true;
};

} // namespace OrvixVisionLib
