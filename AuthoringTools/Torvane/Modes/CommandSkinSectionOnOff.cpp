/*
 * Exchanges skin values and edits between the picture, the mode's stash and the command's own
 * copies. The constructor takes the copies; redo and undo then set the switch, the three values
 * and the pixel edits, in that order. Undo works from the copies, so it does not depend on what
 * the stash holds by then.
 */
#include "AuthoringTools/Torvane/Modes/CommandSkinSectionOnOff.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkin.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"

#include <QObject>

CommandSkinSectionOnOff::CommandSkinSectionOnOff(TorvaneModeEditSkin* mode_in, bool on_in) : mode(mode_in), on(on_in)
{
    setText(on ? QObject::tr("skin section on") : QObject::tr("skin section off"));
    mode->capture_values(current);
    // Needed in both directions: switching on takes its values and edits from this copy, and
    // undoing a switch-off puts it back as the mode's stash.
    stash_copy = mode->inq_stash();
    if (on) {
        target.smooth_weight = stash_copy.smooth_weight;
        target.tuck_amount = stash_copy.tuck_amount;
        target.belly_button = stash_copy.belly_button;
    } else {
        // The values are stored beside the edits because redo makes this snapshot the mode's
        // stash, and a later switch-on reads its values from there. The target keeps its default
        // values in this branch.
        captured.smooth_weight = current.smooth_weight;
        captured.tuck_amount = current.tuck_amount;
        captured.belly_button = current.belly_button;
        mode->capture_edits(captured);
    }
    if (TorvaneSession* session = mode->inq_session())
        session->set_modified(true);
}

void CommandSkinSectionOnOff::apply_values(const SkinEditSnapshot& values)
{
    mode->set_smooth_skin_weight(values.smooth_weight);
    mode->set_tuck_belly_amount(values.tuck_amount);
    mode->set_belly_button_replacement(values.belly_button);
}

void CommandSkinSectionOnOff::redo()
{
    mode->set_section_on(on);
    apply_values(target);
    if (on) {
        mode->reapply_edits(stash_copy);
    } else {
        mode->clear_edit_regions(captured.markup_rect, captured.retouched_rect);
        // The stash becomes exactly what was taken out, so that a later switch-on never
        // pastes pixels of an older switch-off.
        mode->inq_stash() = captured;
    }
}

void CommandSkinSectionOnOff::undo()
{
    mode->set_section_on(!on);
    apply_values(current);
    if (on) {
        // Takes out what redo pasted. Redo of a switch-on does not write to the mode's stash, so
        // there is no stash to restore here.
        mode->clear_edit_regions(stash_copy.markup_rect, stash_copy.retouched_rect);
    } else {
        mode->inq_stash() = stash_copy;
        mode->reapply_edits(captured);
    }
}
