/*
 * Describes keypoints with the OpenCV ORB object of the detector that found them, so that both
 * steps use the same settings. This class therefore has none of its own, and its configuration
 * node is empty. A null detector or one of another class is reported and gives no records.
 */
#include "Vision/OrvixVisionLib/Features/VKeypointDescriptorORB.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VKeypointORB.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <opencv2/features2d.hpp>

namespace OrvixVisionLib {

VKeypointDescriptorORB::VKeypointDescriptorORB() = default;

VKeypointDescriptorORB::~VKeypointDescriptorORB() = default;

VXmlNode VKeypointDescriptorORB::write_config_to_xml() const
{
    VXmlDoc doc;
    return VXmlNode(doc, "descriptor_config");
}

bool VKeypointDescriptorORB::read_config_from_xml(const VXmlNode&)
{
    return true;
}

std::vector<VKeypointDescriptor> VKeypointDescriptorORB::inq_descriptors(const VImage& image,
                                                                         const std::vector<VKeypoint>& keypoints,
                                                                         VKeypointBase* detector_in)
{
    if (keypoints.empty())
        return {};
    // Stored before the checks, so a refused detector is remembered too, while a call without
    // keypoints leaves the earlier one.
    detector = detector_in;
    if (detector_in == nullptr) {
        report_diagnostic("VKeyPointDescriptorORB::inq_descriptors -- pointer is NULL");
        return {};
    }
    // Only an ORB detector holds the OpenCV object whose settings describe
    // its keypoints.
    auto* orb_detector = dynamic_cast<VKeypointORB*>(detector_in);
    if (orb_detector == nullptr) {
        report_diagnostic("VKeyPointDescriptorORB::inq_descriptors -- the detector is a %s, not a VKeypointORB\n",
                          detector_in->inq_component_sub_type().c_str());
        return {};
    }
    const cv::Mat grey = grey_mat(image);
    std::vector<cv::KeyPoint> kps = to_cv_keypoints(keypoints);
    cv::Mat descriptors;
    // The final true makes OpenCV describe the given keypoints instead of detecting new ones. It
    // can remove some from kps, so the records are built from kps and not from the argument.
    orb_detector->inq_orb()->detectAndCompute(grey, cv::noArray(), kps, descriptors, true);
    return to_records(kps, descriptors);
}

} // namespace OrvixVisionLib
