/*
 * Holds what the binary descriptor classes share: choosing a class by name, bringing image and
 * keypoints into OpenCV form, and turning the results back into records. A derived inq_descriptors
 * calls grey_mat and to_cv_keypoints first, computes, and passes the surviving keypoints with
 * their matrix to to_records.
 */
#include "Vision/OrvixVisionLib/Features/VKeypointDescriptorBase.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VKeypointDescriptorBRIEF.h"
#include "Vision/OrvixVisionLib/Features/VKeypointDescriptorFREAK.h"
#include "Vision/OrvixVisionLib/Features/VKeypointDescriptorORB.h"

#include <opencv2/core.hpp>

namespace OrvixVisionLib {

VKeypointDescriptorBase::~VKeypointDescriptorBase() = default;

const VImage& VKeypointDescriptorBase::to_gray(const VImage& image)
{
    // A one-layer image comes back as the caller's own object and leaves the cache alone;
    // otherwise the returned reference is to grey_cache, which the next such call overwrites.
    if (image.inq_no_layers() == 1)
        return image;
    grey_cache = image.inq_gray();
    return grey_cache;
}

std::vector<VString> VKeypointDescriptorBase::inq_sub_types()
{
    return {"VKeypointDescriptorBRIEF", "VKeypointDescriptorFREAK", "VKeypointDescriptorORB"};
}

std::shared_ptr<VKeypointDescriptorBase> VKeypointDescriptorBase::new_instance(const VString& sub_type)
{
    if (!sub_type.is_in(inq_sub_types())) {
        report_diagnostic("VKeypointDescriptorBase:: new instance -- proposed type is not valid\n");
        return nullptr;
    }
    const VString lower = sub_type.inq_lower();
    if (lower == "vkeypointdescriptorbrief")
        return std::make_shared<VKeypointDescriptorBRIEF>();
    if (lower == "vkeypointdescriptorfreak")
        return std::make_shared<VKeypointDescriptorFREAK>();
    if (lower == "vkeypointdescriptororb")
        return std::make_shared<VKeypointDescriptorORB>();
    // Reached without a report when a name is listed in inq_sub_types but has no branch above, so
    // the two must be extended together.
    return nullptr;
}

cv::Mat VKeypointDescriptorBase::grey_mat(const VImage& image)
{
    return to_gray(image).to_cv_mat_uchar(false);
}

std::vector<cv::KeyPoint> VKeypointDescriptorBase::to_cv_keypoints(const std::vector<VKeypoint>& keypoints)
{
    std::vector<cv::KeyPoint> result;
    result.reserve(keypoints.size());
    for (const VKeypoint& k : keypoints)
        result.push_back(k.to_cv_keypoint());
    return result;
}

std::vector<VKeypointDescriptor> VKeypointDescriptorBase::to_records(const std::vector<cv::KeyPoint>& keypoints,
                                                                     const cv::Mat& descriptors)
{
    std::vector<VKeypointDescriptor> records;
    // Row j belongs to keypoint j, so a differing row count gives no records at all instead of
    // wrong pairs.
    if (keypoints.empty() || descriptors.rows != static_cast<int>(keypoints.size()) || descriptors.type() != CV_8U)
        return records;
    records.reserve(keypoints.size());
    const int bytes = descriptors.cols;
    for (int j = 0; j < descriptors.rows; ++j) {
        const VImage column(descriptors.ptr<unsigned char>(j), bytes, 1, 1);
        records.emplace_back(VKeypoint(keypoints[static_cast<std::size_t>(j)]), column);
        // The constructor leaves the flag false, so it is set on the stored record.
        records.back().is_binary = true;
    }
    return records;
}

} // namespace OrvixVisionLib
