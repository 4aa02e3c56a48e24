#pragma once

#include "AuthoringTools/BodySculpting/Fitting/VTensorflowModelBase.h"

#include <string>

namespace OrvixVisionLib {
class VImage;
class VRect;
class VString;
} // namespace OrvixVisionLib

namespace BodySculpting {

// The skin network: how likely each pixel is to be skin, from the network
// graph "sm" of the data folder (".zsd" or ".pb"). The network takes the
// colour image's bytes as "x" and gives the map as "y", both at the same
// rows and columns. The project owns one and runs it for every person when
// skin maps are estimated.
class VBodySkinDetectionTF : public VTensorflowModelBase
{
public:
    // No session is opened: allocate_session loads the graph.
    explicit VBodySkinDetectionTF(const OrvixVisionLib::VString& graph_path);
    ~VBodySkinDetectionTF() override;

    // The skin map of the image: a one-layer 8-bit image of the image's size.
    // The network sees the image shrunk to at most 400 pixels on its longer
    // side, both sides cut down to multiples of 8, and its map is resampled
    // back. An empty rectangle (width x height = 0) estimates the whole
    // image; otherwise only the part of the rectangle inside the image is
    // estimated (at the size the whole image would be run at) and the rest
    // of the map is 0. An image too small to give the network a pixel, or a
    // rectangle outside it, is reported and gives a map of zeros. A failed
    // run throws std::runtime_error with the network's message.
    virtual OrvixVisionLib::VImage detect_skin(const OrvixVisionLib::VImage& image,
                                               const OrvixVisionLib::VRect& rect);
    // One run of the network on an image whose sides are multiples of 8.
    OrvixVisionLib::VImage run(const OrvixVisionLib::VImage& image);

    // The network-input size for an image of width x height:
    // trunc(trunc(side x s) / 8) x 8 with s = min(1, 400 / longer side).
    static void inq_network_size(int width, int height, int& network_width, int& network_height);

private:
    std::string input_name = "x";
    std::string output_name = "y";
};

} // namespace BodySculpting
