#pragma once

#include <memory>

namespace OrvixVisionLib {
class VArray;
class VArrayBase;
class VFile;
class VImage;
class VPoint2DVec;
class VString;
class VStringVector;
} // namespace OrvixVisionLib

namespace OrvixFaceLib {

class VPoseIndexedFeaturesStateBase;

// A feature extractor of the landmark fitter: describes the image around
// each current landmark, so that the description moves with the shape from
// stage to stage. Points are width-normalised: (u, v) lies at pixel
// (u w, v w) of the state's image of width w.
class VPoseIndexedFeaturesBase
{
public:
    virtual ~VPoseIndexedFeaturesBase() = default;

    // "SIFT" gives a new SIFT extractor with its defaults; any other name an
    // empty pointer.
    static std::shared_ptr<VPoseIndexedFeaturesBase> new_instance(const OrvixVisionLib::VString& type_name);
    static OrvixVisionLib::VStringVector inq_type_names();

    // The previous state when it is of this kind and describes the width
    // asked for, else a new state of the image.
    virtual std::shared_ptr<VPoseIndexedFeaturesStateBase> prepare_state(
        const OrvixVisionLib::VArrayBase& image, std::shared_ptr<VPoseIndexedFeaturesStateBase> previous) const = 0;
    // A column of the features at the points.
    virtual OrvixVisionLib::VArray compute_features(std::shared_ptr<VPoseIndexedFeaturesStateBase> state,
                                                    const OrvixVisionLib::VPoint2DVec& points,
                                                    bool mirrored) const = 0;
    virtual int inq_feature_dim_per_point() const = 0;
    virtual bool write(OrvixVisionLib::VFile& file) const = 0;
    virtual bool read(OrvixVisionLib::VFile& file) = 0;

    // The width the image is resampled to first; -1 keeps the image's width.
    int new_image_width = -1;
    // When present, one 8-bit entry per output value of every point: the
    // values whose entry is 0 are left out.
    std::shared_ptr<OrvixVisionLib::VImage> feature_mask;

protected:
    VPoseIndexedFeaturesBase() = default;
    VPoseIndexedFeaturesBase(const VPoseIndexedFeaturesBase&) = default;
    VPoseIndexedFeaturesBase& operator=(const VPoseIndexedFeaturesBase&) = default;
};

} // namespace OrvixFaceLib
