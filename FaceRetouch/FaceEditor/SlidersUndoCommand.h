#pragma once

#include <cstdint>
#include <vector>

#include <QUndoCommand>

#include "Utility/Core/ZByteBuffer.h"

class FaceEditState;
class FaceUndoObserver;
class QZFaceEditor;

// An edit of the current face's controls (a slider drag, an applied state file, a reset),
// undone and redone by whole-state snapshots of the face taken before and after the edit,
// with the face's list values beside them. The step belongs to the face it was made on:
// undo and redo make that face current again and change it alone; a step made without a
// current face restores nothing. The editor drops the steps of a face it deletes.
//
// The command is made when the edit begins and pushed after it has happened live: the
// first redo (the one QUndoStack::push runs) changes nothing. Every edit is its own step:
// no id, no merging.
class SlidersUndoCommand : public QUndoCommand
{
public:
    // Takes the snapshot before the edit. Neither the observer (may be null) nor the
    // editor is owned.
    SlidersUndoCommand(FaceUndoObserver* observer, const QString& text, QZFaceEditor* editor);
    ~SlidersUndoCommand() override;

    // Takes the snapshot after the edit; the editor calls it right before the push.
    void record_after();

    void undo() override;
    void redo() override;

    const ZByteBuffer& inq_before() const { return before; }
    const ZByteBuffer& inq_after() const { return after; }
    // The face the step was made on; null when there was none.
    const FaceEditState* inq_face() const { return face; }

private:
    // A snapshot of the current face into the buffer; a stream failure keeps what was
    // written up to it.
    void take_snapshot(ZByteBuffer& buffer, std::vector<int32_t>& list_values);
    void restore(ZByteBuffer& buffer, const std::vector<int32_t>& list_values);

    FaceUndoObserver* observer = nullptr;
    ZByteBuffer before;
    std::vector<int32_t> before_list_values;
    ZByteBuffer after;
    std::vector<int32_t> after_list_values;
    QZFaceEditor* editor = nullptr;
    FaceEditState* face = nullptr;
    bool pushed = false;
};
