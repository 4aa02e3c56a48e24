/*
 * Carries one answer of the overlap walk as an undo step by keeping two snapshots for each side of
 * it: the mode's walk state and the project's depth order. The constructor takes the snapshots
 * before, and the first redo runs the mode's own choice logic and takes the snapshots after. Later
 * redos and each undo only put snapshots back, so the consequences of the answer are worked out
 * once. The mode is held by a plain pointer and used in both directions, so it has to outlive the
 * command.
 */
#include "AuthoringTools/Torvane/Modes/CommandMarkupOcclusionChoice.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/CurvePriorities.h"
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupChange.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "Vision/OrvixVisionLib/Containers/VPriority.h"

namespace {

constexpr int overlap_stage = 5;

// Null when there is no main object or no session; redo and undo then return without touching the
// walk.
BodySculpting::BodyModelProject* project_of(TorvaneMain* main)
{
    return main && main->inq_session() ? main->inq_session()->inq_project() : nullptr;
}

} // namespace

CommandMarkupOcclusionChoice::ProjectOrder
CommandMarkupOcclusionChoice::inq_project_order(const BodySculpting::BodyModelProject& project)
{
    ProjectOrder order;
    order.list = project.inq_curve_priorities()->inq_priority_list().inq_list();
    for (int i = 0; i < project.inq_no_body_models(); ++i)
        order.originals.push_back(project.inq_body_model(static_cast<unsigned>(i))->inq_curve_priority_list());
    for (int i = 0; i < project.inq_no_target_body_models(); ++i)
        order.targets.push_back(project.inq_target_body_model(static_cast<unsigned>(i))->inq_curve_priority_list());
    return order;
}

void CommandMarkupOcclusionChoice::restore_project_order(BodySculpting::BodyModelProject& project,
                                                         const ProjectOrder& order)
{
    // A record without a project takes the list as it stands (no folded-limb adjustment),
    // and assignment copies the list alone.
    BodySculpting::CurvePriorities saved(nullptr);
    saved.set_priorities(order.list, false);
    *project.inq_curve_priorities() = saved;
    // Saved lists are matched to people by position. The second bound leaves people beyond the
    // snapshot alone: with 2 saved lists and 3 people, the person at index 2 keeps its present
    // list.
    for (int i = 0; i < project.inq_no_body_models() && i < static_cast<int>(order.originals.size()); ++i)
        project.inq_body_model(static_cast<unsigned>(i))->set_curve_priority_list(order.originals[static_cast<std::size_t>(i)]);
    for (int i = 0; i < project.inq_no_target_body_models() && i < static_cast<int>(order.targets.size()); ++i)
        project.inq_target_body_model(static_cast<unsigned>(i))
            ->set_curve_priority_list(order.targets[static_cast<std::size_t>(i)]);
    // Comes last, because it works from the list and the shares put back above.
    project.apply_curve_priorities(TorvaneModeMarkupOcclusionSingle::min_visible_fraction, 0.0);
}

CommandMarkupOcclusionChoice::CommandMarkupOcclusionChoice(TorvaneModeMarkupOcclusionSingle* mode_in, int index_in,
                                                           bool first_in_front_in)
    : mode(mode_in), main(mode_in->inq_main()), index(index_in), first_in_front(first_in_front_in)
{
    // Both snapshots must be taken here, since pushing the command on a QUndoStack runs redo at
    // once and that changes the walk.
    walk_before = mode->inq_walk_state();
    if (BodySculpting::BodyModelProject* project = project_of(main))
        order_before = inq_project_order(*project);
}

void CommandMarkupOcclusionChoice::redo()
{
    BodySculpting::BodyModelProject* project = project_of(main);
    if (project == nullptr)
        return;
    if (!done) {
        mode->apply_choice(index, first_in_front);
        walk_after = mode->inq_walk_state();
        order_after = inq_project_order(*project);
        done = true;
    } else {
        mode->restore_walk_state(walk_after);
        restore_project_order(*project, order_after);
    }
    note_change();
    // A redo made while another mode is current leaves the user there; only the overlap stage
    // itself moves on, once no overlap is left to ask.
    if (main->inq_main_mode() == mode && mode->is_walk_finished())
        mode->go_to_next_mode_later();
}

void CommandMarkupOcclusionChoice::undo()
{
    BodySculpting::BodyModelProject* project = project_of(main);
    if (project == nullptr)
        return;
    mode->restore_walk_state(walk_before);
    restore_project_order(*project, order_before);
    note_change();
    // The overlap asked again is shown in its stage.
    if (main->inq_main_mode() != mode) {
        // Requested ahead of the stage change, because it concerns the start of the mode that the
        // change leads to.
        mode->resume_walk_on_next_start();
        main->gotoCPPMarkupStage(overlap_stage);
    }
}

void CommandMarkupOcclusionChoice::note_change()
{
    note_markup_change(main, TorvaneMarkupChange::occlusions);
    TorvaneSession* session = main->inq_session();
    if (session && session->inq_progress() && session->inq_progress()->inq_been_in_editing_mode())
        session->reset_edits_after_markup();
}
