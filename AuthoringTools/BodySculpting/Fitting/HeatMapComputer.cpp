#include "AuthoringTools/BodySculpting/Fitting/HeatMapComputer.h"

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <stdexcept>

namespace BodySculpting {

// The network runner is not in the program yet: no computer can be made, so
// the body-model estimator is never created.
class BodyHeatmapComputer
{
};

HeatMapComputer::HeatMapComputer(const OrvixVisionLib::VString& graph_path)
{
    throw std::runtime_error("Failed to load compute graph at\n\"" + graph_path.to_std_string() + "\"");
}

HeatMapComputer::~HeatMapComputer() = default;

void HeatMapComputer::compute(const OrvixVisionLib::VImage& image, bool curve, bool polygon, bool priority, bool mask,
                              bool part)
{
    curve_switch = curve;
    polygon_switch = polygon;
    priority_switch = priority;
    mask_switch = mask;
    part_switch = part;
    input_image = image;
}

} // namespace BodySculpting
