/*
 * Clears the brush edits and can paste them back. The edits are captured once, in the constructor;
 * redo clears the two captured rectangles and undo reapplies the captured pixels.
 */
#include "AuthoringTools/Torvane/Modes/CommandSkinRevertSkinBrushes.h"

#include "AuthoringTools/Torvane/Modes/SkinBrushEngine.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkin.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"

#include <QObject>

CommandSkinRevertSkinBrushes::CommandSkinRevertSkinBrushes(TorvaneModeEditSkin* mode_in) : mode(mode_in)
{
    setText(QObject::tr("revert skin brushes"));
    // The edits must still be in place here: pushing the command on the undo stack calls redo,
    // which clears them.
    mode->capture_edits(captured);
    // The revert changes the document: closing it must ask.
    if (TorvaneSession* session = mode->inq_session())
        session->set_modified(true);
}

void CommandSkinRevertSkinBrushes::reset_stroke_mask()
{
    if (SkinBrushEngine* engine = mode->inq_brush_engine())
        engine->reset_stroke_mask();
}

void CommandSkinRevertSkinBrushes::redo()
{
    mode->clear_edit_regions(captured.markup_rect, captured.retouched_rect);
    reset_stroke_mask();
}

void CommandSkinRevertSkinBrushes::undo()
{
    // With nothing captured there is nothing to paste, and the stroke mask is left alone as well;
    // redo resets it in either case.
    if (!captured.has_markup() && !captured.has_image())
        return;
    mode->reapply_edits(captured);
    reset_stroke_mask();
}
