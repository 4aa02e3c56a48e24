#pragma once

#include "Vision/OrvixVisionLib/Features/VKeypointBase.h"

#include <cstdint>
#include <memory>

namespace cv {
class ORB;
}

namespace OrvixVisionLib {

// ORB keypoints (oriented FAST over a scale pyramid, Harris-ranked) of the
// grey image through OpenCV. The detector's OpenCV object also computes the
// ORB descriptors of its keypoints (VKeypointDescriptorORB).
class VKeypointORB : public VKeypointBase
{
public:
    VKeypointORB();
    ~VKeypointORB() override;

    VString inq_component_sub_type() const override { return "VKeypointORB"; }
    unsigned int inq_no_opt_parameters() const override { return 6; }
    bool init_opt_parameters() override;
    bool update_fom_opt_parameters() override;
    // "keypoint_config" with the six settings.
    VXmlNode write_config_to_xml() const override;
    // Values outside their ranges are refused (reported, kept). True.
    bool read_config_from_xml(const VXmlNode& node) override;

    // A fresh OpenCV object from the settings (create_orb), then its
    // keypoints.
    std::vector<VKeypoint> detect(const VImage& image) override;

    // Replaces the held OpenCV object by one made from the settings.
    void create_orb();
    // The held OpenCV object, made first when there is none.
    std::shared_ptr<cv::ORB> inq_orb();

    // 0 max features and 2 to 5 (truncated), 1 scale factor; other indices
    // nothing.
    void set_parameter(int index, double value);

    std::shared_ptr<cv::ORB> orb;
    uint32_t max_features = 500;
    double scale_factor = 1.2;
    int32_t no_levels = 8;
    int32_t border_threshold = 31;
    int32_t no_comparison_points = 2;
    int32_t patch_size = 31;
};

} // namespace OrvixVisionLib
