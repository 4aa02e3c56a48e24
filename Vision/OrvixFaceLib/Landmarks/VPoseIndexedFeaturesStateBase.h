#pragma once

#include <memory>

namespace OrvixVisionLib {
class VString;
class VTopoScaleBase;
} // namespace OrvixVisionLib

namespace OrvixFaceLib {

// What a pose-indexed feature extractor precomputes for one image patch, so
// that every stage asking for the same image width reuses it.
class VPoseIndexedFeaturesStateBase
{
public:
    virtual ~VPoseIndexedFeaturesStateBase() = default;
    // The name of the extractor kind that made the state.
    virtual OrvixVisionLib::VString inq_type_name() const = 0;
    // The state's feature map, switched to whole-pixel lookups for good (the
    // form several fits share).
    virtual std::shared_ptr<OrvixVisionLib::VTopoScaleBase> inq_topo() = 0;

    // The width of the image the state describes.
    int image_width = 0;

protected:
    VPoseIndexedFeaturesStateBase() = default;
    VPoseIndexedFeaturesStateBase(const VPoseIndexedFeaturesStateBase&) = default;
    VPoseIndexedFeaturesStateBase& operator=(const VPoseIndexedFeaturesStateBase&) = default;
};

} // namespace OrvixFaceLib
