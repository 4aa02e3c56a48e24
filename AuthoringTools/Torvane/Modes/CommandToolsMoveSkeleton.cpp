/*
 * Joint-drag step on the shared base, which supplies the bodies for redo and undo. The joint index
 * and the position take no part in either: the position is only logged, and the index is logged
 * and kept for inq_joint.
 */
#include "AuthoringTools/Torvane/Modes/CommandToolsMoveSkeleton.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditTools.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <QObject>

using OrvixVisionLib::VString;

CommandToolsMoveSkeleton::CommandToolsMoveSkeleton(TorvaneModeEditTools* mode_in, int joint_in,
                                                   const OrvixVisionLib::VPoint2D& position)
    : CommandToolsModels(mode_in), joint(joint_in)
{
    setText(QObject::tr("move joint"));
    if (TorvaneSessionInfo* info = mode->inq_session_info())
        info->add_event(VString("ToolsMoveSkeleton"), VString("vertex"), static_cast<double>(joint), VString("x"),
                        position.x, VString("y"), position.y);
}

void CommandToolsMoveSkeleton::redo()
{
    // The curve drags are reset in both directions here, unlike in a curve step, where only undo
    // does so.
    apply(*models_after, true, true);
}

void CommandToolsMoveSkeleton::undo()
{
    apply(*models_before, true, section_was_on);
}
