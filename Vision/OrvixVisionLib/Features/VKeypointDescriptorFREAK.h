#pragma once

#include "Vision/OrvixVisionLib/Features/VKeypointDescriptorBase.h"

#include <cstdint>

namespace OrvixVisionLib {

// FREAK: 64 bytes (512 comparisons) between the smoothed intensities of the
// 43 points of a retinal sampling pattern (seven rings of six points and the
// centre, denser and finer towards the centre) scaled to the keypoint's size
// over no_octaves octaves and turned to its orientation, which is estimated
// from 45 symmetric point pairs of the outer rings. The 512 pairs are a
// fixed choice, drawn once from a fixed seed, among the 903 pairs of
// pattern points. Keypoints whose pattern runs outside the image are dropped.
// With orientation normalisation the record's angle is the estimated
// orientation in degrees, without it 0.
class VKeypointDescriptorFREAK : public VKeypointDescriptorBase
{
public:
    VKeypointDescriptorFREAK();
    ~VKeypointDescriptorFREAK() override;

    VString inq_component_sub_type() const override { return "VKeypointDescriptorFREAK"; }
    unsigned int inq_no_opt_parameters() const override { return 4; }
    bool init_opt_parameters() override;
    bool update_fom_opt_parameters() override;
    // "descriptor_config" with "orientation_normalised_flag",
    // "scale_normalised_flag", "pattern_scale" and "no_octaves".
    VXmlNode write_config_to_xml() const override;
    // Values outside their ranges are refused (reported, kept). True.
    bool read_config_from_xml(const VXmlNode& node) override;

    std::vector<VKeypointDescriptor> inq_descriptors(const VImage& image, const std::vector<VKeypoint>& keypoints,
                                                     VKeypointBase* detector) override;

    // 0 orientation, 1 scale normalised (value > 0), 2 pattern scale, 3
    // octaves (truncated); other indices nothing.
    void set_parameter(int index, double value);

    // The pattern of these settings applied to an 8-bit grey matrix: keypoints
    // that do not fit are removed (angles set as above); one row of 64 bytes
    // per remaining keypoint. Settings outside the configuration's ranges
    // describe nothing.
    void compute(const cv::Mat& grey, std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors) const;

    static constexpr int descriptor_bytes = 64;
    static constexpr double smallest_keypoint_size = 7.0;

    bool orientation_normalised = true;
    bool scale_normalised = true;
    double pattern_scale = 22.0;
    int32_t no_octaves = 4;
};

} // namespace OrvixVisionLib
