#pragma once

#include "Vision/OrvixVisionLib/Features/VKeypointDescriptorBase.h"

namespace OrvixVisionLib {

// BRIEF: 32 bytes of intensity comparisons between pairs of pixels of the
// 48-pixel patch around the keypoint (its position rounded), each pixel
// smoothed as the mean of its 9 x 9 box. The 256 pairs are drawn once, from
// a fixed seed, from an isotropic Gaussian of standard deviation 48 / 5
// (kept within the patch). Keypoints closer than 28 pixels to the border are
// dropped. Orientation and size are ignored. No settings.
class VKeypointDescriptorBRIEF : public VKeypointDescriptorBase
{
public:
    VKeypointDescriptorBRIEF();
    ~VKeypointDescriptorBRIEF() override;

    VString inq_component_sub_type() const override { return "VKeypointDescriptorBRIEF"; }
    // "descriptor_config" without attributes.
    VXmlNode write_config_to_xml() const override;
    bool read_config_from_xml(const VXmlNode& node) override;

    std::vector<VKeypointDescriptor> inq_descriptors(const VImage& image, const std::vector<VKeypoint>& keypoints,
                                                     VKeypointBase* detector) override;

    static constexpr int descriptor_bytes = 32;
    static constexpr int patch_size = 48;
    static constexpr int kernel_size = 9;
    // patch_size / 2 + kernel_size / 2.
    static constexpr int border = 28;

    // Computes the descriptors of the keypoints of an 8-bit grey matrix:
    // keypoints too near the border are removed; one row of 32 bytes per
    // remaining keypoint.
    static void compute(const cv::Mat& grey, std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors);
};

} // namespace OrvixVisionLib
