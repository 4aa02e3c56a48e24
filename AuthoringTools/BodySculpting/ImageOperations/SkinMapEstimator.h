#pragma once

namespace OrvixVisionLib {
class VImage;
}

namespace BodySculpting {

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
};

} // namespace BodySculpting
