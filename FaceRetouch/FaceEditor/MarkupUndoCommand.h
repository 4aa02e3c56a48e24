#pragma once

#include <cstdint>

#include <QUndoCommand>

#include "Utility/Core/ZString.h"
#include "Utility/Geometry/ZDoublePoint.h"

class FaceEditState;
class QZFaceEditor;

// The move of one named markup point of the face editor's current face. Undo puts the
// point back where it was with the set state it had; redo puts it at the place it was
// moved to as a point placed by the user (state 1). The move belongs to the face current
// when the command was made: undo and redo make that face current again first (the
// editor drops the steps of a face it deletes); a move made without a face acts on the
// engine's markup alone. Every move is its own step: no id, no merging.
class MarkupUndoCommand : public QUndoCommand
{
public:
    // Told after every undo and redo that moved the point.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void point_restored(MarkupUndoCommand* command) = 0;
    };

    // Copies everything; neither the listener (may be null) nor the editor is owned.
    // `flag_changed` is the creator's record of whether an editor flag changed during the
    // move; undo and redo do not use it.
    MarkupUndoCommand(Listener* listener, QZFaceEditor* editor, const ZString& point_name,
                      const ZDoublePoint& before, const ZDoublePoint& after,
                      int32_t before_state, int32_t flag_changed);
    ~MarkupUndoCommand() override;

    void undo() override;
    void redo() override;

    const ZString& inq_point_name() const { return point_name; }
    int32_t inq_flag_changed() const { return flag_changed; }
    // The face the move was made on; null when there was none.
    const FaceEditState* inq_face() const { return face; }

private:
    // Makes the move's face current, then looks the point up in its markup; a face or a
    // point that no longer exists is left alone and no one is told.
    void apply(const ZDoublePoint& position, int32_t state);

    Listener* listener = nullptr;
    QZFaceEditor* editor = nullptr;
    FaceEditState* face = nullptr;
    ZString point_name;
    ZDoublePoint before;
    ZDoublePoint after;
    int32_t before_state = 0;
    int32_t flag_changed = 0;
};
