#pragma once

#include <memory>

#include <QUndoCommand>

#include "Utility/Geometry/ZIntRect.h"

class Beautifier3;
class QString;
class ZGeneralPixelMap;

// Told by the face editor's undo commands when an undo or redo has put a state back, so
// that the view that shows the face can follow; and when the face's list values changed
// with it.
class FaceUndoObserver
{
public:
    virtual ~FaceUndoObserver() = default;
    virtual void restored() = 0;
    virtual void list_values_changed() {}
};

// One brush stroke on a paint layer of the face retouching engine, undone and redone by
// exchanging the pixels the stroke changed with the ones it replaced.
//
// The command takes the engine's pending stroke over when it is made, after the stroke
// has already been painted; so the first redo (the one QUndoStack::push runs) changes
// nothing. Every stroke is its own step: no id, no merging.
class BrushUndoCommand : public QUndoCommand
{
public:
    // Neither the observer (may be null) nor the engine is owned.
    BrushUndoCommand(FaceUndoObserver* observer, const QString& text, Beautifier3* engine);
    ~BrushUndoCommand() override;

    void undo() override;
    void redo() override;

    int inq_layer() const { return layer; }
    const ZIntRect& inq_area() const { return area; }

private:
    void exchange();

    FaceUndoObserver* observer = nullptr;
    Beautifier3* engine = nullptr;
    int layer = 0;
    // The area's pixels in the version that is not on the layer now.
    std::unique_ptr<ZGeneralPixelMap> saved_pixels;
    ZIntRect area;
    bool first_redo = true;
};
