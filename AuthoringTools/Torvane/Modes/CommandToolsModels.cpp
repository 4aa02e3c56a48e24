/*
 * Keeps the target bodies from before and after a drag and swaps one set or the other into the
 * project. The after set is cloned from the project's targets and the before set from the shape
 * mode's snapshot, so the command must be made once the drag has changed the targets and while the
 * snapshot still dates from the press. Subclasses choose the set in redo and undo and pass it to
 * apply.
 */
#include "AuthoringTools/Torvane/Modes/CommandToolsModels.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditTools.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"

CommandToolsModels::CommandToolsModels(TorvaneModeEditTools* mode_in)
    : mode(mode_in), section_was_on(mode_in->inq_section_on())
{
    BodySculpting::BodyModelProject* project = mode->inq_project();
    const BodySculpting::BodyModels* targets = project != nullptr ? project->inq_target_body_models() : nullptr;
    // A new set stands in when there are no targets, so that inq_models_after has an object to
    // refer to.
    models_after = targets != nullptr ? targets->clone() : std::make_unique<BodySculpting::BodyModels>(project);
    TorvaneModeEditShape* shape = mode->inq_shape_mode();
    shape_section_was_on = shape == nullptr || shape->inq_section_on();
    if (shape != nullptr)
        carried.before = shape->inq_carried_edits();
    models_before = shape != nullptr ? shape->inq_body_model_snapshot().clone()
                                     : std::make_unique<BodySculpting::BodyModels>(project);
    if (TorvaneSession* session = mode->inq_session())
        session->set_modified(true);
}

CommandToolsModels::~CommandToolsModels() = default;

// The direction is told by address, not by content: callers must pass *models_before or
// *models_after itself. A copy of the after set would be carried into the shape section as if it
// were an undo.
void CommandToolsModels::apply(const BodySculpting::BodyModels& models, bool reset_drags, bool sections_on)
{
    BodySculpting::BodyModelProject* project = mode->inq_project();
    // A snapshot never taken, or taken of another project, would take the people away.
    if (project != nullptr && models.inq_no_body_models() > 0 &&
        models.inq_no_body_models() == project->inq_no_body_models()) {
        // The shape section takes the change into the body its sliders reshape.
        if (TorvaneModeEditShape* shape = mode->inq_shape_mode())
            shape->carry_tools_step(carried, *models_before, *models_after, &models == models_after.get());
        project->set_target_body_models(models);
        mode->show_new_targets();
    }
    if (reset_drags)
        mode->reset_curve_drags();
    // The switches come after carry_tools_step, so a rebuild from the shape sliders starts from
    // bodies that already hold the change.
    mode->set_section_on(sections_on);
    // Going back, the shape section gets its own remembered state, which may differ from that of
    // the tools section.
    mode->set_shape_section_on(&models == models_before.get() ? shape_section_was_on : sections_on);
}
