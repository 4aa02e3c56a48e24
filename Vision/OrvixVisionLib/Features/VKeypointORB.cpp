/*
 * Finds ORB keypoints in the grey form of an image and keeps the OpenCV object that found them, so
 * that descriptors can be computed later with the same settings. The members can be filled from
 * the optimisation parameters, an XML node or set_parameter, but they reach OpenCV only when
 * create_orb runs. detect calls it each time, whereas inq_orb does so only when no object is held.
 */
#include "Vision/OrvixVisionLib/Features/VKeypointORB.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Learning/VConfigReading.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <opencv2/features2d.hpp>

namespace OrvixVisionLib {

namespace {
constexpr const char* reader = "VKeypointORB::read_config_from_xml";
}

VKeypointORB::VKeypointORB() = default;

VKeypointORB::~VKeypointORB() = default;

bool VKeypointORB::init_opt_parameters()
{
    if (opt_parameters.size() < 6)
        opt_parameters.resize(6);
    opt_parameters[0].SetRange("max_features", 500, 500, 500);
    opt_parameters[1].SetRange("scale_factor", 1.2, 1.2, 1.2);
    opt_parameters[2].SetRange("no_levels", 8, 8, 8);
    opt_parameters[3].SetRange("border_threshold", 31, 31, 31);
    // The values 2 and 4 equal the limits that read_config_from_xml sets for this setting.
    opt_parameters[4].SetRange("no_comparison_points", 2, 4, 1);
    opt_parameters[5].SetRange("patch_size", 31, 31, 31);
    return true;
}

bool VKeypointORB::update_fom_opt_parameters()
{
    if (opt_parameters.size() < 6) {
        report_diagnostic("VKeypointORB::update_fom_opt_parameters -- the parameters are not declared\n");
        return false;
    }
    unsigned int features = max_features;
    opt_parameters[0].GetValue(features);
    max_features = features;
    opt_parameters[1].GetValue(scale_factor);
    // Entry i of this table belongs to parameter slot i + 2, so no_levels takes slot 2 and
    // patch_size slot 5. A change in the order of init_opt_parameters must be repeated here and in
    // set_parameter.
    int32_t* fields[] = {&no_levels, &border_threshold, &no_comparison_points, &patch_size};
    for (int i = 0; i < 4; ++i) {
        int value = *fields[i];
        opt_parameters[static_cast<std::size_t>(i + 2)].GetValue(value);
        *fields[i] = value;
    }
    return true;
}

VXmlNode VKeypointORB::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "keypoint_config");
    node.add_property("max_features", static_cast<unsigned int>(max_features));
    node.add_property("scale_factor", scale_factor);
    node.add_property("no_levels", static_cast<int>(no_levels));
    node.add_property("border_threshold", static_cast<int>(border_threshold));
    node.add_property("no_comparison_points", static_cast<int>(no_comparison_points));
    node.add_property("patch_size", static_cast<int>(patch_size));
    return node;
}

bool VKeypointORB::read_config_from_xml(const VXmlNode& node)
{
    unsigned int features = max_features;
    read_config_value(node, reader, "max_features", features, 0u, 10000000u);
    max_features = features;
    // The factor must exceed 1 for the pyramid levels to shrink, and the margin of 1e-6 is large
    // enough to survive the cast to float in create_orb. With the defaults, 1.2 and 8 levels, the
    // last level is reduced by 1.2 to the power 7, about 3.6.
    read_config_value(node, reader, "scale_factor", scale_factor, 1.0 + 1e-6, 16.0);
    int levels = no_levels;
    read_config_value(node, reader, "no_levels", levels, 1, 64);
    no_levels = levels;
    int border = border_threshold;
    read_config_value(node, reader, "border_threshold", border, 0, 10000);
    border_threshold = border;
    int points = no_comparison_points;
    read_config_value(node, reader, "no_comparison_points", points, 2, 4);
    no_comparison_points = points;
    int patch = patch_size;
    read_config_value(node, reader, "patch_size", patch, 2, 10000);
    patch_size = patch;
    return true;
}

void VKeypointORB::create_orb()
{
    // If create throws, the member is left null and inq_orb will try again. Callers that hold the
    // earlier shared pointer keep their object.
    orb.reset();
    // The literals fix two values that are not settings here: the first pyramid level is 0 and the
    // FAST threshold is 20.
    orb = cv::ORB::create(static_cast<int>(max_features), static_cast<float>(scale_factor), no_levels,
                          border_threshold, 0, no_comparison_points, cv::ORB::HARRIS_SCORE, patch_size, 20);
}

std::shared_ptr<cv::ORB> VKeypointORB::inq_orb()
{
    // A held object keeps the settings it was made with: changing a member afterwards has no
    // effect here until detect or create_orb runs.
    if (!orb)
        create_orb();
    return orb;
}

std::vector<VKeypoint> VKeypointORB::detect(const VImage& image)
{
    const VImage& grey = to_gray(image);
    create_orb();
    const cv::Mat m = grey.to_cv_mat_uchar(false);
    std::vector<cv::KeyPoint> keypoints;
    // The two cv::noArray() arguments mean no mask and no descriptor output, and false makes
    // OpenCV detect keypoints itself instead of taking given ones.
    orb->detectAndCompute(m, cv::noArray(), keypoints, cv::noArray(), false);
    return to_keypoints(keypoints);
}

void VKeypointORB::set_parameter(int index, double value)
{
    // Values are not held to the ranges of read_config_from_xml here.
    switch (index) {
    case 0:
        truncate_to_unsigned(value, max_features);
        break;
    case 1:
        scale_factor = value;
        break;
    case 2:
        truncate_to_int(value, no_levels);
        break;
    case 3:
        truncate_to_int(value, border_threshold);
        break;
    case 4:
        truncate_to_int(value, no_comparison_points);
        break;
    case 5:
        truncate_to_int(value, patch_size);
        break;
    default:
        break;
    }
}

} // namespace OrvixVisionLib
