#pragma once

#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Features/VKeypointDescriptor.h"
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentBase.h"

#include <memory>
#include <vector>

namespace cv {
class Mat;
}

namespace OrvixVisionLib {

class VKeypointBase;

// The family of binary keypoint descriptors: each describes keypoints of an
// 8-bit image of one or three layers by a column of bytes, compared by
// Hamming distance (VKeypointMatcher). Keypoints too near the border to be
// described are dropped, so each record carries the keypoint the descriptor
// kept, not the caller's index. A descriptor object keeps a grey cache, so
// it serves one thread at a time; OpenCV's errors reach the caller.
class VKeypointDescriptorBase : public VPipelineComponentBase
{
public:
    VKeypointDescriptorBase() = default;
    ~VKeypointDescriptorBase() override;

    VString inq_component_name() const override { return "VKeypointDescriptorBase"; }

    // One record per kept keypoint: the keypoint as the descriptor left it, a
    // B x 1 x 1 byte column, is_binary set. The detector is the one that
    // found the keypoints (only the ORB descriptor uses it).
    virtual std::vector<VKeypointDescriptor> inq_descriptors(const VImage& image,
                                                             const std::vector<VKeypoint>& keypoints,
                                                             VKeypointBase* detector) = 0;

    // The image itself when it has one layer, else its grey conversion kept
    // in the grey cache.
    const VImage& to_gray(const VImage& image);

    // "VKeypointDescriptorBRIEF", "VKeypointDescriptorFREAK",
    // "VKeypointDescriptorORB".
    static std::vector<VString> inq_sub_types();
    // A new default descriptor of the class named exactly (letter case
    // included); other names are reported and give null.
    static std::shared_ptr<VKeypointDescriptorBase> new_instance(const VString& sub_type);

    VImage grey_cache;

protected:
    // The records of the kept keypoints and the descriptor matrix (one row
    // of bytes per keypoint).
    static std::vector<VKeypointDescriptor> to_records(const std::vector<cv::KeyPoint>& keypoints,
                                                       const cv::Mat& descriptors);
    // The grey image as an 8-bit OpenCV matrix and the keypoints as OpenCV's.
    cv::Mat grey_mat(const VImage& image);
    static std::vector<cv::KeyPoint> to_cv_keypoints(const std::vector<VKeypoint>& keypoints);
};

} // namespace OrvixVisionLib
