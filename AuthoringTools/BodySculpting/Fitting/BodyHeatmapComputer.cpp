/*
 * Feeds an image array to the base class's network session and keeps the resulting tensors in
 * outputs, which inq_output converts to arrays one at a time, so a session must be open before run
 * and a run must come before inq_output.
 */
#include "AuthoringTools/BodySculpting/Fitting/BodyHeatmapComputer.h"

#include "AuthoringTools/BodySculpting/Fitting/GraphTensor.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Core/VTimer.h"

#include <cstdio>
#include <stdexcept>

namespace BodySculpting {

using OrvixVisionLib::VArray;
using OrvixVisionLib::VArrayF;
using OrvixVisionLib::VString;

BodyHeatmapComputer::BodyHeatmapComputer(const VString& graph_path) : VTensorflowModelBase(graph_path) {}

BodyHeatmapComputer::~BodyHeatmapComputer() = default;

void BodyHeatmapComputer::run(const VArrayF& input, const std::vector<std::string>& output_names)
{
    require_session();
    OrvixVisionLib::VTimer timer;
    const GraphRunStatus status = run_session({{"norm_image_in", tensor_from_array(input)}}, output_names, outputs);
    timer.print_elapsed_time("Running");
    // A message can come with a successful run too, so it is printed before ok is looked at.
    if (!status.message.empty())
        std::printf("%s\n", status.message.c_str());
    if (!status.ok)
    {
        std::printf("Not okay!\n");
        // Flushed before the throw, since buffered text could be lost if the exception ends the
        // program.
        std::fflush(stdout);
        throw std::runtime_error(status.message);
    }
}

VArray BodyHeatmapComputer::inq_output(int index) const
{
    if (index < 0 || index >= int(outputs.size()))
    {
        OrvixVisionLib::report_diagnostic("BodyHeatmapComputer::inq_output -- output index %d out of range\n", index);
        return VArray();
    }
    return array_from_tensor(outputs[size_t(index)]);
}

} // namespace BodySculpting
