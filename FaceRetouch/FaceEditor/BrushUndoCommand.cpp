#include "FaceRetouch/FaceEditor/BrushUndoCommand.h"

#include <QString>

#include "FaceRetouch/Engine/Beautifier3.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

BrushUndoCommand::BrushUndoCommand(FaceUndoObserver* observer, const QString& text,
                                   Beautifier3* engine)
    : QUndoCommand(text), observer(observer), engine(engine)
{
    if (engine)
        engine->save_mask_region(saved_pixels, area, layer);
}

BrushUndoCommand::~BrushUndoCommand() = default;

void BrushUndoCommand::undo()
{
    exchange();
    if (observer)
        observer->restored();
}

void BrushUndoCommand::redo()
{
    // The stroke is on the layer when the command is pushed.
    if (!first_redo)
        exchange();
    first_redo = false;
}

void BrushUndoCommand::exchange()
{
    if (engine)
        engine->restore_mask_region(saved_pixels.get(), area, layer);
}
