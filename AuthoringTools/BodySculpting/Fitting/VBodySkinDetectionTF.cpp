/*
 * Shrinks a photograph, or the part of it inside a rectangle, to a size the skin network accepts,
 * runs the graph once and resamples the resulting map back to the pixels it came from. detect_skin
 * derives the network size from the whole image, then sends either the whole image or the crop
 * through one shared lambda into run, which converts image to tensor and back. The session has to
 * be open before that point, since run demands it.
 */
#include "AuthoringTools/BodySculpting/Fitting/VBodySkinDetectionTF.h"

#include "AuthoringTools/BodySculpting/Fitting/GraphTensor.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <algorithm>
#include <stdexcept>

namespace BodySculpting {

using OrvixVisionLib::VImage;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VString;

namespace {

// The longest side the network is given, and the multiple its sides are cut to.
constexpr double longest_network_side = 400.0;
constexpr int network_stride = 8;

} // namespace

VBodySkinDetectionTF::VBodySkinDetectionTF(const VString& graph_path) : VTensorflowModelBase(graph_path) {}

VBodySkinDetectionTF::~VBodySkinDetectionTF() = default;

void VBodySkinDetectionTF::inq_network_size(int width, int height, int& network_width, int& network_height)
{
    const int longest = std::max(width, height);
    // The cap at 1 means a small image is never enlarged, and the guard avoids a division by zero
    // for an empty one. 1000 x 600 gives s = 0.4 and so 400 x 240; 300 x 205 keeps s = 1 and is
    // cut to 296 x 200.
    const double s = longest > 0 ? std::min(1.0, longest_network_side / longest) : 1.0;
    network_width = int(width * s) / network_stride * network_stride;
    network_height = int(height * s) / network_stride * network_stride;
}

VImage VBodySkinDetectionTF::detect_skin(const VImage& image, const VRect& rect)
{
    const int rows = image.inq_no_rows();
    const int cols = image.inq_no_cols();
    int network_width = 0, network_height = 0;
    inq_network_size(cols, rows, network_width, network_height);
    VImage map;
    map.zeros(rows, cols, 1);
    // A long thin image ends here too: 4000 x 60 has s = 0.1, so its height shrinks to 6 and is
    // cut to 0.
    if (network_width == 0 || network_height == 0)
    {
        OrvixVisionLib::report_diagnostic("VBodySkinDetectionTF::detect_skin -- the image (%d x %d) is too small for "
                                          "the skin network\n",
                                          cols, rows);
        return map;
    }
    // The network's map of `input` (at the network size), resampled to
    // width x height; empty when the network gives no map.
    auto network_map = [&](const VImage& input, int width, int height) {
        // A crop is stretched to the whole image's network size whatever its own proportions;
        // resizing the map to the crop's width and height undoes that stretch.
        const VImage result = run(input.inq_resized(network_width, network_height));
        if (result.is_empty())
        {
            OrvixVisionLib::report_diagnostic("VBodySkinDetectionTF::detect_skin -- the skin network gave no map\n");
            return VImage();
        }
        return result.inq_layer(0).inq_resized(width, height);
    };
    if (rect.is_empty())
    {
        const VImage whole = network_map(image, cols, rows);
        return whole.is_empty() ? map : whole;
    }
    // Clipping first gives the crop and the later paste the same rectangle, so the part fits the
    // map exactly.
    const VRect crop_rect = rect.inq_intersection(VRect(cols, rows));
    const VImage crop = image.inq_sub_image(crop_rect);
    if (crop_rect.is_empty() || crop.is_empty())
    {
        OrvixVisionLib::report_diagnostic("VBodySkinDetectionTF::detect_skin -- the rectangle lies outside the image\n");
        return map;
    }
    const VImage part = network_map(crop, crop.inq_no_cols(), crop.inq_no_rows());
    if (!part.is_empty())
        map.set_sub_array(crop_rect, part);
    return map;
}

VImage VBodySkinDetectionTF::run(const VImage& image)
{
    require_session();
    std::vector<GraphTensor> outputs;
    const GraphRunStatus status = run_session({{input_name, tensor_from_image(image)}}, {output_name}, outputs);
    if (!status.ok)
        throw std::runtime_error(status.message);
    return image_from_tensor(outputs.at(0));
}

} // namespace BodySculpting
