#pragma once

#include <memory>

#include <QUndoCommand>

#include "Utility/Geometry/ZIntRect.h"

class Beautifier3;
class FaceEditState;
class QString;
class QZFaceEditor;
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
// exchanging the pixels the stroke changed with the ones it replaced. The stroke belongs
// to the face current when it was made: undo and redo make that face current again first
// (the editor drops the steps of a face it deletes); a stroke made without a face acts on
// the engine alone.
//
// The command takes the engine's pending stroke over when it is made, after the stroke
// has already been painted; so the first redo (the one QUndoStack::push runs) changes
// nothing. Every stroke is its own step: no id, no merging.
class BrushUndoCommand : public QUndoCommand
{
public:
    // Takes the editor's pending stroke from its engine. Neither the observer (may be null)
    // nor the editor is owned.
    BrushUndoCommand(FaceUndoObserver* observer, const QString& text, QZFaceEditor* editor);
    ~BrushUndoCommand() override;

    void undo() override;
    void redo() override;

    int inq_layer() const { return layer; }
    const ZIntRect& inq_area() const { return area; }
    // The face the stroke was made on; null when there was none.
    const FaceEditState* inq_face() const { return face; }

private:
    // The stroke's face made current first; false, nothing changed, when it is gone.
    bool exchange();

    FaceUndoObserver* observer = nullptr;
    QZFaceEditor* editor = nullptr;
    Beautifier3* engine = nullptr;
    FaceEditState* face = nullptr;
    int layer = 0;
    // The area's pixels in the version that is not on the layer now.
    std::unique_ptr<ZGeneralPixelMap> saved_pixels;
    ZIntRect area;
    bool first_redo = true;
};
