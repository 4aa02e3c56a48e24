#pragma once

#include "Vision/OrvixVisionLib/Features/VKeypointDescriptorBase.h"

namespace OrvixVisionLib {

// ORB descriptors (rotated BRIEF) computed by the OpenCV ORB object of the
// VKeypointORB detector that found the keypoints, so that the descriptors
// follow its settings (32 bytes with WTA_K 2).
class VKeypointDescriptorORB : public VKeypointDescriptorBase
{
public:
    VKeypointDescriptorORB();
    ~VKeypointDescriptorORB() override;

    VString inq_component_sub_type() const override { return "VKeypointDescriptorORB"; }
    // "descriptor_config" without attributes.
    VXmlNode write_config_to_xml() const override;
    bool read_config_from_xml(const VXmlNode& node) override;

    // An empty keypoint list gives an empty list at once. Otherwise the
    // detector is remembered; a null detector, or one that is not a
    // VKeypointORB, is reported and gives an empty list.
    std::vector<VKeypointDescriptor> inq_descriptors(const VImage& image, const std::vector<VKeypoint>& keypoints,
                                                     VKeypointBase* detector) override;

    // The detector last passed with keypoints; not owned.
    VKeypointBase* detector = nullptr;
};

} // namespace OrvixVisionLib
