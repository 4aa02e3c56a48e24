/*
 * Finds corners in the grey form of an image with OpenCV's FAST detector and hands them back as
 * VKeypoint records. The two settings can be filled from the optimisation parameters, from an XML
 * node or through set_parameter, and detect reads them afresh on each call. init_opt_parameters
 * has to size the parameter list before update_fom_opt_parameters can take a value back from it.
 */
#include "Vision/OrvixVisionLib/Features/VKeypointFAST.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Learning/VConfigReading.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <opencv2/features2d.hpp>

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

VKeypointFAST::VKeypointFAST() = default;

VKeypointFAST::~VKeypointFAST() = default;

bool VKeypointFAST::init_opt_parameters()
{
    if (opt_parameters.size() < 2)
        opt_parameters.resize(2);
    const double thresholds[] = {1.0};
    opt_parameters[0].SetPossibleValues("threshold", VArray(thresholds, 1));
    opt_parameters[1].SetRange("use_non_max_suppression", 1, 1, 1);
    return true;
}

bool VKeypointFAST::update_fom_opt_parameters()
{
    if (opt_parameters.size() < 2) {
        report_diagnostic("VKeypointFAST::update_fom_opt_parameters -- the parameters are not declared\n");
        return false;
    }
    // Slot 1 stands for the suppression flag here, in init_opt_parameters and in set_parameter, so
    // the three must keep the same order.
    opt_parameters[1].GetValue(non_max_suppression);
    return true;
}

VXmlNode VKeypointFAST::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "keypoint_config");
    node.add_property("threshold", threshold);
    node.add_property("non_max_suppression", non_max_suppression);
    return node;
}

bool VKeypointFAST::read_config_from_xml(const VXmlNode& node)
{
    read_config_value(node, "VKeypointFAST::read_config_from_xml", "threshold", threshold, 0.0, 255.0);
    read_config_value(node, "non_max_suppression", non_max_suppression);
    return true;
}

std::vector<VKeypoint> VKeypointFAST::detect(const VImage& image)
{
    const VImage& grey = to_gray(image);
    detector.reset();
    // OpenCV clamps the threshold into 0 ... 255 itself; clamping first keeps
    // the conversion defined for any value set through set_parameter.
    const double t = std::isnan(threshold) ? 0.0 : std::clamp(threshold, 0.0, 255.0);
    // The cast drops the fraction: 20.7 gives 20, 300 has been clamped to 255, and NaN, which
    // std::clamp would let through, has become 0.
    detector = cv::FastFeatureDetector::create(static_cast<int>(t), non_max_suppression,
                                               cv::FastFeatureDetector::TYPE_9_16);
    const cv::Mat m = grey.to_cv_mat_uchar(false);
    std::vector<cv::KeyPoint> keypoints;
    detector->detect(m, keypoints);
    return to_keypoints(keypoints);
}

void VKeypointFAST::set_parameter(int index, double value)
{
    // Index 0 is stored unchecked because detect limits it later; for index 1 a zero, negative or
    // NaN value turns suppression off.
    if (index == 0)
        threshold = value;
    else if (index == 1)
        non_max_suppression = value > 0.0;
}

} // namespace OrvixVisionLib
