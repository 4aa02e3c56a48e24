#pragma once

#include <functional>

namespace OrvixVisionLib {
class VImage;
}

namespace BodySculpting {

class BodyModel;

// Skin-probability and body-part maps of a body model's photograph. So far: the guided
// smoothing of a skin map.
class SkinMapEstimator
{
public:
    // The cross smart blur of an 8-bit one-layer target guided by an 8-bit image of 1 or 3
    // layers of its size, at full quality and threshold 0.2, in one call on this thread.
    // An empty target is reported and gives an empty image; a guide of another size is
    // reported and gives the target unchanged.
    static OrvixVisionLib::VImage cross_smart_blur(const OrvixVisionLib::VImage& guide,
                                                   const OrvixVisionLib::VImage& target, double radius);

    // The Gaussian colour-model skin map of a person: an 8-bit one-layer image
    // of the input's size from an image of 1 or 3 layers and the person's
    // model in its coordinates. The module that computes it installs it here
    // for the body-model set's skin pass; until then there is none.
    using GaussianSkinMap =
        std::function<OrvixVisionLib::VImage(const OrvixVisionLib::VImage& image, const BodyModel& model)>;
    // An empty function uninstalls it. Either way the next request without
    // one reports again.
    static void install_gaussian_skin_map(GaussianSkinMap function);
    // The installed function; an empty one when none is installed, after
    // reporting that the Gaussian skin estimate is unavailable on the first
    // such request since the last installation.
    static GaussianSkinMap acquire_gaussian_skin_map();
};

} // namespace BodySculpting
