#include "AuthoringTools/Torvane/Modes/TorvaneModeEditTools.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

TorvaneModeEditTools::TorvaneModeEditTools(TorvaneMain* main_in)
    : TorvaneModeEditBase(main_in),
      relative_radii(std::make_unique<OrvixVisionLib::VArray>(OrvixVisionLib::VArray::ones_array(tool_count, 1, 1) * 0.5))
{
}

TorvaneModeEditTools::~TorvaneModeEditTools() = default;

double TorvaneModeEditTools::inq_tool_relative_radius() const
{
    if (current_tool < 0 || current_tool >= tool_count)
        return 0.0;
    return (*relative_radii)(current_tool);
}

double TorvaneModeEditTools::inq_local_curve_radius() const
{
    const BodySculpting::BodyModel* person =
        session != nullptr && session->inq_project() != nullptr ? session->inq_current_body_model() : nullptr;
    const BodySculpting::BodyModelFace* face = person != nullptr ? person->inq_face() : nullptr;
    // A person without a face box has no width to measure by: a radius of 0 would make
    // every local drag do nothing.
    const double face_width = face != nullptr ? face->inq_face_rect().width : 0.0;
    if (!(face_width > 0.0))
        return default_local_curve_radius;
    return (*relative_radii)(edit_body_local_tool) * face_width;
}
