/*
 * Connects the region editing to the open project's image warper, the undo stack and the editing
 * mode. The constraint manager is looked up anew at each request, through the mode, main object,
 * session and manipulator, and any missing link gives null. Edits normally reach the undo stack as
 * commands, while the two change callbacks pass the news on to the mode or to the warper.
 */
#include "AuthoringTools/Torvane/Constraints/TorvaneConstrainedWarpingInterface.h"

#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/ImageWarp/WarpParameterInterface.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditConstraints.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"

#include <QUndoCommand>
#include <QUndoStack>

TorvaneConstrainedWarpingInterface::TorvaneConstrainedWarpingInterface(TorvaneModeEditConstraints* mode_in)
    : ConstrainedWarpingInterface(mode_in), mode(mode_in)
{
}

BodySculpting::ImageWarpConstraintManagerInterface* TorvaneConstrainedWarpingInterface::inq_constraint_manager_interface()
{
    TorvaneMain* main = mode != nullptr ? mode->inq_main() : nullptr;
    // The main object makes the manipulator only while a project is open.
    TorvaneSession* session = main != nullptr ? main->inq_session() : nullptr;
    if (session == nullptr || session->inq_project() == nullptr)
        return nullptr;
    BodySculpting::ImageManipulator* manipulator = main->inq_image_manipulator();
    // Asking for the manager can itself create the warper, so this is more than a plain getter.
    if (manipulator == nullptr || !manipulator->create_image_warper())
        return nullptr;
    BodySculpting::ImageWarper* warper = manipulator->inq_image_warper();
    // The slider mappings scale with the body's measures, taken once the warper exists.
    if (!warper->inq_warp_parameter_interface()->has_statistics())
        warper->inq_warp_parameter_interface()->update_statistics();
    return warper->inq_constraint_manager_interface();
}

void TorvaneConstrainedWarpingInterface::push_command(QUndoCommand* command)
{
    TorvaneMain* main = mode != nullptr ? mode->inq_main() : nullptr;
    if (main == nullptr || main->inq_undo_stack() == nullptr) {
        // With no stack to run and own the command, it is carried out and deleted here; it cannot
        // be undone then.
        command->redo();
        delete command;
        return;
    }
    if (TorvaneSession* session = main->inq_session())
        session->set_modified(true);
    // QUndoStack::push calls redo() itself and takes ownership, so the command must not have been
    // run before and must not be deleted afterwards.
    main->inq_undo_stack()->push(command);
}

bool TorvaneConstrainedWarpingInterface::inq_editing_enabled() const
{
    // The section is tested first, so no warper is created while it is off. The cast is needed
    // because the lookup is not const.
    return mode != nullptr && mode->inq_section_on() &&
           const_cast<TorvaneConstrainedWarpingInterface*>(this)->inq_constraint_manager_interface() != nullptr;
}

void TorvaneConstrainedWarpingInterface::regions_edited()
{
    // The base class does its own update first, before listeners and the mode react.
    ConstrainedWarpingInterface::regions_edited();
    emit editingEnabledChanged();
    if (mode != nullptr)
        mode->constraints_edited();
}

void TorvaneConstrainedWarpingInterface::line_regions_changed()
{
    TorvaneMain* main = mode != nullptr ? mode->inq_main() : nullptr;
    // No command is pushed on this path, so the session is marked as modified here.
    if (TorvaneSession* session = main != nullptr ? main->inq_session() : nullptr)
        session->set_modified(true);
    // Only an existing warper is marked dirty; none is created for it.
    if (BodySculpting::ImageManipulator* manipulator = main != nullptr ? main->inq_image_manipulator() : nullptr;
        manipulator != nullptr && manipulator->has_image_warper())
        manipulator->inq_image_warper()->set_constraints_dirty();
}
