#include "FaceRetouch/FaceEditor/BrushUndoCommand.h"

#include <QString>

#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

BrushUndoCommand::BrushUndoCommand(FaceUndoObserver* observer, const QString& text,
                                   QZFaceEditor* editor)
    : QUndoCommand(text), observer(observer), editor(editor),
      engine(editor ? editor->inq_engine() : nullptr), face(editor ? editor->inq_current_face() : nullptr)
{
    if (engine)
        engine->save_mask_region(saved_pixels, area, layer);
}

BrushUndoCommand::~BrushUndoCommand() = default;

void BrushUndoCommand::undo()
{
    if (exchange() && observer)
        observer->restored();
}

void BrushUndoCommand::redo()
{
    // The stroke is on the layer when the command is pushed.
    if (!first_redo)
        exchange();
    first_redo = false;
}

bool BrushUndoCommand::exchange()
{
    // Onto the face the stroke was made on, whichever face is current now.
    if (face && !editor->select_face_for_step(face))
        return false;
    if (engine)
        engine->restore_mask_region(saved_pixels.get(), area, layer);
    return true;
}
