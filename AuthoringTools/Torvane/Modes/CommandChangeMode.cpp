#include "AuthoringTools/Torvane/Modes/CommandChangeMode.h"

#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"

namespace {

constexpr int switch_animation_ms = 250;

} // namespace

CommandChangeMode::CommandChangeMode(TorvaneModeBase* current_mode, const QString& to_mode_name_in)
    : from_mode_name(current_mode->inq_name()), to_mode_name(to_mode_name_in), main(current_mode->inq_main())
{
    if (main && main->inq_view_manager())
        from_view_rect = main->inq_view_manager()->inq_visible_rect();
}

void CommandChangeMode::redo()
{
    main->set_mode(to_mode_name, true);
    TorvaneCanvasViewManager* view_manager = main->inq_view_manager();
    if (!view_manager)
        return;
    // The view the mode had when it was last ended, its default view or the current one;
    // without such a mode the view stays where it is.
    TorvaneModeBase* mode = main->inq_mode_by_name(to_mode_name);
    to_view_rect = mode ? mode->inq_view_rect_to_restore() : view_manager->inq_visible_rect();
    // When the switch changed which canvases are visible, the animation waits for the
    // canvas layout to settle.
    view_manager->animate_to(to_view_rect, view_manager->inq_canvas_visibility_changed(), switch_animation_ms);
}

void CommandChangeMode::undo()
{
    main->set_mode(from_mode_name, true);
    if (TorvaneCanvasViewManager* view_manager = main->inq_view_manager())
        view_manager->set_view_rect(BOUNDS_FROM_OTHER, from_view_rect);
}

bool CommandChangeMode::mergeWith(const QUndoCommand* other)
{
    if (other->id() != command_id)
        return false;
    to_mode_name = static_cast<const CommandChangeMode*>(other)->to_mode_name;
    return true;
}
