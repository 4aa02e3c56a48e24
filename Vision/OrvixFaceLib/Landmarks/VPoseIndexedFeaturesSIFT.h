#pragma once

#include "Vision/OrvixFaceLib/Landmarks/VPoseIndexedFeaturesBase.h"

namespace OrvixFaceLib {

// One 128-value SIFT descriptor per landmark from the patch's dense SIFT
// map: 4 x 4 cells of patch_size / 4 pixels about the point, 8 orientations
// each, divided by the sum of all 128 (a sum of 0 counts as 1), optionally
// square-rooted.
//
// Stream form (int32 each, little-endian): new_image_width, patch_size,
// descriptors_per_point, a flag (0 or not) telling whether a mask follows,
// the mask in the image's own form, use_square_root (0 or not). read checks
// every value and changes nothing unless all of it was read.
class VPoseIndexedFeaturesSIFT : public VPoseIndexedFeaturesBase
{
public:
    VPoseIndexedFeaturesSIFT() = default;

    std::shared_ptr<VPoseIndexedFeaturesStateBase> prepare_state(
        const OrvixVisionLib::VArrayBase& image, std::shared_ptr<VPoseIndexedFeaturesStateBase> previous) const override;
    // n x 128 values (point after point) or, with a mask of n x 128 entries,
    // the values it selects. A state of another kind, a mask of another size
    // or a point that is not finite is reported and gives an empty column.
    OrvixVisionLib::VArray compute_features(std::shared_ptr<VPoseIndexedFeaturesStateBase> state,
                                            const OrvixVisionLib::VPoint2DVec& points, bool mirrored) const override;
    // 128 x descriptors_per_point (reported at every call: it does not depend
    // on the mask).
    int inq_feature_dim_per_point() const override;
    bool write(OrvixVisionLib::VFile& file) const override;
    bool read(OrvixVisionLib::VFile& file) override;

    int patch_size = 16;
    int descriptors_per_point = 1;
    bool use_square_root = true;
};

} // namespace OrvixFaceLib
