#pragma once

namespace OrvixVisionLib {
class VImage;
class VRect;
} // namespace OrvixVisionLib

namespace BodySculpting {

// The skin network: a probability that each pixel is skin, from the network
// graph "sm" in the data folder. The network runner is not built yet, so a
// project's skin-model slot stays empty and skin maps are painted by hand;
// the estimate is virtual so that a runner (or a stand-in) supplies it.
class VBodySkinDetectionTF
{
public:
    virtual ~VBodySkinDetectionTF() = default;

    // The skin map of the image: a one-layer 8-bit image of the image's size.
    // An empty rectangle (width x height = 0) estimates the whole image;
    // otherwise only the part of the rectangle inside the image is estimated
    // and the rest of the map is 0.
    virtual OrvixVisionLib::VImage detect_skin(const OrvixVisionLib::VImage& image,
                                               const OrvixVisionLib::VRect& rect) = 0;
};

} // namespace BodySculpting
