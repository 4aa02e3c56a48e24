#pragma once

#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <memory>
#include <string>
#include <vector>

namespace OrvixFaceLib {

// One sample for the hair network: a three-layer picture (red, green, blue)
// and the axis-aligned rectangle whose left/top extents are the positions of
// the picture's top-left pixel and whose width and height span its columns
// and rows. The network sees those positions as two extra channels.
struct rgbxy
{
    OrvixVisionLib::VImage image;
    OrvixVisionLib::VRect rect;
};

// The hair classifier: a small convolutional network (three convolution and
// pooling stages, two wide convolutions, one 1 x 1 output) that gives one hair
// value per 8 x 8 block of its input, as an 8-bit probability image. Loaded
// with dlib's network deserialisation; the network type lives in
// HairClassNetLayers.h, which only .cpp files include.
class HairClassNet
{
public:
    // Reads the network file. A file that cannot be opened, a stream that is
    // not this network or a network with missing or non-finite weights throws
    // dlib::serialization_error (a std::exception), for the creator to catch.
    explicit HairClassNet(const std::string& file_name);
    ~HairClassNet();
    HairClassNet(const HairClassNet&) = delete;
    HairClassNet& operator=(const HairClassNet&) = delete;

    // One label image per sample (one layer, rows / 8 by columns / 8, each
    // rounding down). Every sample needs three layers and the first sample's
    // size; other input is reported and gives no images.
    std::vector<OrvixVisionLib::VImage> run(const std::vector<rgbxy>& samples);
    // The label image of the last run's first sample.
    const OrvixVisionLib::VImage& inq_output() const { return output; }

    struct Net;

private:
    std::unique_ptr<Net> net;
    OrvixVisionLib::VImage output;
};

} // namespace OrvixFaceLib
