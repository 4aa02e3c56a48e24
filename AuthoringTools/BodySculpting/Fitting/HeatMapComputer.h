#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <memory>

namespace OrvixVisionLib {
class VString;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyHeatmapComputer;

// Runs the pose network on a colour image and keeps its result arrays: the
// joint and limb-point maps, the body-part polygon maps, the curve maps, the
// priority maps and the person mask. Each output is fetched only when its
// switch is on; an output switched off keeps what the last run left. One
// computer is shared by the body-model estimator and the head detector and
// used by one thread at a time.
class HeatMapComputer
{
public:
    // Loads the graph and opens the network session; a graph that cannot be
    // loaded throws (std::runtime_error) and no computer is made.
    explicit HeatMapComputer(const OrvixVisionLib::VString& graph_path);
    HeatMapComputer(const HeatMapComputer&) = delete;
    HeatMapComputer& operator=(const HeatMapComputer&) = delete;
    ~HeatMapComputer();

    // Runs the network on a three-layer colour image with the given outputs
    // switched on; the results stay in the member arrays. The image's values
    // (0 to 255) lose the channel means 123.68, 116.779 and 103.939 (red,
    // green, blue) before the run. A failed run, or an image without three
    // layers, throws and leaves the arrays as they were.
    void compute(const OrvixVisionLib::VImage& image, bool curve, bool polygon, bool priority, bool mask, bool part);

    OrvixVisionLib::VArray inq_part_heat_maps() const { return part_maps; }
    OrvixVisionLib::VArray inq_curve_heat_maps() const { return curve_maps; }
    OrvixVisionLib::VArray inq_priority_heat_maps() const { return priority_maps; }
    OrvixVisionLib::VArray inq_polygon_heat_maps() const { return polygon_maps; }
    OrvixVisionLib::VArray inq_mask_map() const { return mask_map; }

private:
    bool part_switch = false;
    OrvixVisionLib::VArray part_maps;
    bool polygon_switch = false;
    OrvixVisionLib::VArray polygon_maps;
    bool priority_switch = false;
    OrvixVisionLib::VArray priority_maps;
    bool curve_switch = true;
    OrvixVisionLib::VArray curve_maps;
    bool mask_switch = false;
    OrvixVisionLib::VArray mask_map;
    OrvixVisionLib::VImage input_image;
    std::unique_ptr<BodyHeatmapComputer> network;
};

} // namespace BodySculpting
