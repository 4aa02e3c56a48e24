#pragma once

#include "Vision/OrvixFaceLib/Landmarks/VPoseIndexedFeaturesStateBase.h"

namespace OrvixVisionLib {
class VArray;
class VArrayBase;
class VTopoScaleSift;
} // namespace OrvixVisionLib

namespace OrvixFaceLib {

// The dense SIFT map of one image patch, resampled to a given width first.
class VPoseIndexedFeaturesStateSIFT : public VPoseIndexedFeaturesStateBase
{
public:
    // width -1 keeps the image's width; a width above the image's is reported
    // and the image's own width is kept; a smaller width resamples the image
    // by width / max(image width, image height). The map answers at sub-pixel
    // positions until inq_topo is called.
    VPoseIndexedFeaturesStateSIFT(const OrvixVisionLib::VArrayBase& image, int width);
    ~VPoseIndexedFeaturesStateSIFT() override;

    // "VPoseIndexedFeaturesSIFT".
    OrvixVisionLib::VString inq_type_name() const override;
    std::shared_ptr<OrvixVisionLib::VTopoScaleBase> inq_topo() override;

    // The 128 x 1 descriptor of the square of side size centred at (x, y).
    OrvixVisionLib::VArray inq_descriptor(double x, double y, double size) const;
    int inq_descriptor_length() const;

    std::shared_ptr<OrvixVisionLib::VTopoScaleSift> topo;
};

} // namespace OrvixFaceLib
