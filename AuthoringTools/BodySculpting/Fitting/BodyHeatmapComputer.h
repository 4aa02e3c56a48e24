#pragma once

#include "AuthoringTools/BodySculpting/Fitting/VTensorflowModelBase.h"

#include <string>
#include <vector>

namespace OrvixVisionLib {
class VArray;
class VArrayF;
class VString;
} // namespace OrvixVisionLib

namespace BodySculpting {

// Runs the pose network for the heat-map computer: feeds the normalised image
// as "norm_image_in" and keeps the output tensors of the last run in the
// order they were asked for.
class BodyHeatmapComputer : public VTensorflowModelBase
{
public:
    // No session is opened: allocate_session loads the graph.
    explicit BodyHeatmapComputer(const OrvixVisionLib::VString& graph_path);
    ~BodyHeatmapComputer() override;

    // One run with the named outputs; they replace the kept outputs. Prints
    // the run time ("Running") and any message of the network on standard
    // output; a failed run prints "Not okay!" and throws std::runtime_error
    // with the network's message, keeping the previous outputs.
    void run(const OrvixVisionLib::VArrayF& input, const std::vector<std::string>& output_names);

    int inq_no_outputs() const { return int(outputs.size()); }
    // Output `index` of the last run as a rows x cols x channels array; an
    // index out of range is reported and gives the empty array.
    OrvixVisionLib::VArray inq_output(int index) const;

private:
    std::vector<GraphTensor> outputs;
};

} // namespace BodySculpting
