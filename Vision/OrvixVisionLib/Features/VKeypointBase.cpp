/*
 * Holds what the detectors share: grey conversion, detection reduced to plain points, and creation
 * by class name. Both point methods run the virtual detect and keep only positions, so strength,
 * size and angle are lost on that path.
 */
#include "Vision/OrvixVisionLib/Features/VKeypointBase.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VKeypointFAST.h"
#include "Vision/OrvixVisionLib/Features/VKeypointGFTT.h"
#include "Vision/OrvixVisionLib/Features/VKeypointORB.h"
#include "Vision/OrvixVisionLib/Features/VKeypointRandom.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <opencv2/core/types.hpp>

namespace OrvixVisionLib {

VKeypointBase::~VKeypointBase() = default;

const VImage& VKeypointBase::to_gray(const VImage& image)
{
    // A one-layer image is returned by reference without a copy, so the result lives only as long
    // as the caller's image. Other images overwrite the cache and with it any earlier grey result.
    if (image.inq_no_layers() == 1)
        return image;
    grey_cache = image.inq_gray();
    return grey_cache;
}

VPoint2DVec VKeypointBase::detect_points(const VImage& image)
{
    const std::vector<VKeypoint> keypoints = detect(image);
    VPoint2DVec points;
    for (const VKeypoint& k : keypoints)
        points.append_point(VPoint2D(k.x, k.y));
    return points;
}

VPoint2DVec VKeypointBase::detect_points_in_rect(const VImage& image, const VRect& rect)
{
    // The detector sees just the sub-image, so its coordinates start at that image's corner. With
    // a top-left corner of (100, 50), a keypoint at (3, 4) becomes (103, 54).
    const VImage sub = image.inq_sub_image(rect);
    const std::vector<VKeypoint> keypoints = detect(sub);
    const VPoint2D top_left = rect.inq_top_left();
    VPoint2DVec points;
    for (const VKeypoint& k : keypoints)
        if (k.valid)
            points.append_point(VPoint2D(k.x + top_left.x, k.y + top_left.y));
    return points;
}

std::vector<VString> VKeypointBase::inq_sub_types()
{
    return {"VKeypointFAST", "VKeypointGFTT", "VKeypointORB", "VKeypointRandom"};
}

std::shared_ptr<VKeypointBase> VKeypointBase::new_instance(const VString& sub_type)
{
    // This check decides which names are accepted, so a new detector needs an entry in
    // inq_sub_types as well as a branch below. A name in the wrong letter case stops here, before
    // the lower-casing.
    if (!sub_type.is_in(inq_sub_types())) {
        report_diagnostic("VKeypointBase:: new instance -- proposed type is not valid\n");
        return nullptr;
    }
    const VString lower = sub_type.inq_lower();
    if (lower == "vkeypointfast")
        return std::make_shared<VKeypointFAST>();
    if (lower == "vkeypointgftt")
        return std::make_shared<VKeypointGFTT>();
    if (lower == "vkeypointorb")
        return std::make_shared<VKeypointORB>();
    if (lower == "vkeypointrandom")
        return std::make_shared<VKeypointRandom>();
    return nullptr;
}

std::vector<VKeypoint> to_keypoints(const std::vector<cv::KeyPoint>& keypoints)
{
    std::vector<VKeypoint> result;
    result.reserve(keypoints.size());
    // The constructor from an OpenCV keypoint is explicit, hence emplace_back; each result is
    // marked valid.
    for (const cv::KeyPoint& k : keypoints)
        result.emplace_back(k);
    return result;
}

} // namespace OrvixVisionLib
