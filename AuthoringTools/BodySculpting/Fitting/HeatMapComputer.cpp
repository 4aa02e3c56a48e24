/*
 * Runs the pose network on an image and sorts its outputs into one array per kind. The constructor
 * opens the session once and compute() reuses it for each image. Two tables inside compute(), the
 * requests and the targets, list the outputs in the same order, and that shared order is what ties
 * a network output to its array, so a new output has to enter both at the same place.
 */
#include "AuthoringTools/BodySculpting/Fitting/HeatMapComputer.h"

#include "AuthoringTools/BodySculpting/Fitting/BodyHeatmapComputer.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace BodySculpting {

namespace {

// The pose network's outputs.
const char* const part_output = "pose/part_pred/block4/BiasAdd";
const char* const polygon_output = "pose/polygon_pred/block4/BiasAdd";
const char* const curve_output = "pose/curve_pred/block4/BiasAdd";
const char* const priority_output = "pose/priority_pred/block4/BiasAdd";
const char* const mask_output = "pose/Conv2dmask_pred/BiasAdd";

// The per-channel means (red, green, blue) the network was trained without.
constexpr float channel_means[3] = {123.68f, 116.779f, 103.939f};

} // namespace

HeatMapComputer::HeatMapComputer(const OrvixVisionLib::VString& graph_path)
    : network(std::make_unique<BodyHeatmapComputer>(graph_path))
{
    network->allocate_session();
}

// Defined here, where BodyHeatmapComputer is a complete type, because the unique_ptr cannot delete
// it where only the forward declaration is seen.
HeatMapComputer::~HeatMapComputer()
{
    network.reset();
}

void HeatMapComputer::compute(const OrvixVisionLib::VImage& image, bool curve, bool polygon, bool priority, bool mask,
                              bool part)
{
    curve_switch = curve;
    polygon_switch = polygon;
    priority_switch = priority;
    mask_switch = mask;
    part_switch = part;
    input_image = image;
    // The mean subtraction addresses three colour layers.
    if (image.inq_no_layers() != 3)
        throw std::runtime_error("HeatMapComputer::compute -- the image must have three colour layers");

    OrvixVisionLib::VArrayF input(image);
    for (int l = 0; l < 3; ++l)
        for (int r = 0; r < input.inq_no_rows(); ++r)
            for (int c = 0; c < input.inq_no_cols(); ++c)
                input(r, c, l) -= channel_means[l];

    // The switched-on outputs in a fixed order; the results come back in it.
    const std::pair<bool, const char*> requests[] = {{part_switch, part_output},
                                                     {polygon_switch, polygon_output},
                                                     {curve_switch, curve_output},
                                                     {priority_switch, priority_output},
                                                     {mask_switch, mask_output}};
    std::vector<std::string> names;
    for (const auto& [on, name] : requests)
        if (on)
            names.push_back(name);
    // An exception leaves before the assignments below, so the arrays of the last run survive.
    network->run(input, names);

    // Counts the switched-on outputs only: with just polygon and mask on, polygon_maps takes
    // output 0 and mask_map output 1, although their places in the tables are 1 and 4.
    int index = 0;
    OrvixVisionLib::VArray* targets[] = {&part_maps, &polygon_maps, &curve_maps, &priority_maps, &mask_map};
    for (size_t i = 0; i < std::size(requests); ++i)
        if (requests[i].first)
            *targets[i] = network->inq_output(index++);
}

} // namespace BodySculpting
