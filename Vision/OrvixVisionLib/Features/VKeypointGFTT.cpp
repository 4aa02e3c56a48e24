/*
 * Finds strong corners in the grey form of an image with OpenCV's GFTT detector and, when asked,
 * refines their positions below pixel accuracy. The settings live in plain members that the
 * optimisation parameters, an XML node or set_parameter can fill, and detect builds a new OpenCV
 * object from them on each call. The static helpers run a separate detector with default settings,
 * on a whole image or on a rectangle of it.
 */
#include "Vision/OrvixVisionLib/Features/VKeypointGFTT.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Learning/VConfigReading.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

namespace OrvixVisionLib {

namespace {
constexpr const char* reader = "VKeypointGFTT::read_config_from_xml";
}

VKeypointGFTT::VKeypointGFTT() = default;

VKeypointGFTT::~VKeypointGFTT() = default;

bool VKeypointGFTT::init_opt_parameters()
{
    // The list only grows, so a longer one keeps its extra slots, and indices 0 to 6 are valid
    // below.
    if (opt_parameters.size() < 7)
        opt_parameters.resize(7);
    opt_parameters[0].SetRange("max_corners", 1000, 1000, 1);
    opt_parameters[1].SetRange("quality_level", 0.01, 0.01, 1);
    opt_parameters[2].SetRange("min_distance", 1, 1, 1);
    opt_parameters[3].SetRange("block_size", 3, 3, 31);
    opt_parameters[4].SetRange("use_harris_detector", 0, 1, 1);
    opt_parameters[5].SetRange("k_value", 0.04, 0.04, 1);
    opt_parameters[6].SetRange("find_sub_pix", 0, 1, 1);
    return true;
}

bool VKeypointGFTT::update_fom_opt_parameters()
{
    if (opt_parameters.size() < 7) {
        report_diagnostic("VKeypointGFTT::update_fom_opt_parameters -- the parameters are not declared\n");
        return false;
    }
    // The local starts from the member, so the current setting survives if GetValue leaves its
    // argument alone.
    int corners = max_corners;
    opt_parameters[0].GetValue(corners);
    max_corners = corners;
    opt_parameters[1].GetValue(quality_level);
    opt_parameters[2].GetValue(min_distance);
    int block = block_size;
    opt_parameters[3].GetValue(block);
    block_size = block;
    opt_parameters[4].GetValue(use_harris_detector);
    opt_parameters[5].GetValue(k_value);
    opt_parameters[6].GetValue(find_sub_pix);
    return true;
}

VXmlNode VKeypointGFTT::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "keypoint_config");
    node.add_property("max_corners", static_cast<int>(max_corners));
    node.add_property("quality_level", quality_level);
    node.add_property("min_distance", min_distance);
    node.add_property("block_size", static_cast<int>(block_size));
    node.add_property("use_harris_detector", use_harris_detector);
    node.add_property("k_value", k_value);
    node.add_property("find_sub_pix", find_sub_pix);
    return node;
}

bool VKeypointGFTT::read_config_from_xml(const VXmlNode& node)
{
    int corners = max_corners;
    // Zero is allowed because OpenCV takes it as no limit on the number of corners; a negative
    // count is refused.
    read_config_value(node, reader, "max_corners", corners, 0, 10000000);
    max_corners = corners;
    // The tiny lower bound keeps the level above zero, which OpenCV requires.
    read_config_value(node, reader, "quality_level", quality_level, 1e-12, 1.0);
    read_config_value(node, reader, "min_distance", min_distance, 0.0, 1e6);
    int block = block_size;
    read_config_value(node, reader, "block_size", block, 1, 255);
    block_size = block;
    read_config_value(node, "use_harris_detector", use_harris_detector);
    read_config_value(node, reader, "k_value", k_value, -1e6, 1e6);
    read_config_value(node, "find_sub_pix", find_sub_pix);
    return true;
}

std::vector<VKeypoint> VKeypointGFTT::detect(const VImage& image)
{
    const VImage& grey = to_gray(image);
    // Dropping the old object first leaves the member null, not outdated, if create throws.
    detector.reset();
    detector = cv::GFTTDetector::create(max_corners, quality_level, min_distance, block_size, use_harris_detector,
                                        k_value);
    const cv::Mat m = grey.to_cv_mat_uchar(false);
    std::vector<cv::KeyPoint> keypoints;
    detector->detect(m, keypoints);
    // cv::cornerSubPix refuses an empty corner list with an exception: an
    // image without corners has nothing to refine.
    if (find_sub_pix && !keypoints.empty()) {
        std::vector<cv::Point2f> corners;
        corners.reserve(keypoints.size());
        for (const cv::KeyPoint& k : keypoints)
            corners.push_back(k.pt);
        // cv::Size(5, 5) is half the search window, so each corner is refined over 2 x 5 + 1 = 11
        // pixels each way; cv::Size(-1, -1) means that no central zone is left out.
        cv::cornerSubPix(m, corners, cv::Size(5, 5), cv::Size(-1, -1),
                         cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 40, 0.001));
        // The corners were copied in keypoint order, so index i links the two lists. Only the
        // position is replaced; the size and response stay as detected.
        for (std::size_t i = 0; i < keypoints.size(); ++i)
            keypoints[i].pt = corners[i];
    }
    return to_keypoints(keypoints);
}

std::vector<VKeypoint> VKeypointGFTT::detect_default(const VImage& image)
{
    // A local detector keeps the result independent of any other instance's settings; sub-pixel
    // refinement is on by default.
    VKeypointGFTT detector;
    return detector.detect(image);
}

std::vector<VKeypoint> VKeypointGFTT::detect_default_in_rect(const VImage& image, const VRect& rect)
{
    const VImage sub = image.inq_sub_image(rect);
    std::vector<VKeypoint> keypoints = detect_default(sub);
    // The keypoints come out in the sub-image's own coordinates, so they must pass through this
    // transform before they can be used with the full image.
    const VTransform2DSim to_image(VRect(sub), rect);
    for (VKeypoint& k : keypoints)
        k = to_image * k;
    return keypoints;
}

void VKeypointGFTT::set_parameter(int index, double value)
{
    // The indices follow the slot order of init_opt_parameters. The ranges of read_config_from_xml
    // are not applied here.
    switch (index) {
    case 0:
        truncate_to_int(value, max_corners);
        break;
    case 1:
        quality_level = value;
        break;
    case 2:
        min_distance = value;
        break;
    case 3:
        truncate_to_int(value, block_size);
        break;
    case 4:
        use_harris_detector = value > 0.0;
        break;
    case 5:
        k_value = value;
        break;
    case 6:
        find_sub_pix = value > 0.0;
        break;
    default:
        break;
    }
}

} // namespace OrvixVisionLib
