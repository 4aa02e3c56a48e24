#pragma once

#include "AuthoringTools/Torvane/Shell/TorvaneGesture.h"

#include <QUndoCommand>

#include <cstdint>

class TorvaneModeEditPicture;

// One move of a picture slider as an undo step: the parameter's slider position before
// the move and after it. Redo sets the new position; undo the old one. A move made while
// the section was off switches it on, and its undo switches it off again. Consecutive
// moves of the same parameter in one drag merge, so one drag is one step.
class CommandPictureMoveSlider : public QUndoCommand
{
public:
    static constexpr int command_id = 13;

    CommandPictureMoveSlider(TorvaneModeEditPicture* mode_in, int index_in, double old_position_in,
                             double new_position_in);

    void redo() override;
    void undo() override;
    int id() const override { return command_id; }
    bool mergeWith(const QUndoCommand* other) override;

    int inq_index() const { return index; }
    double inq_old_position() const { return old_position; }
    double inq_new_position() const { return new_position; }

private:
    TorvaneModeEditPicture* mode = nullptr;
    int index = 0;
    double old_position = 0.0;
    double new_position = 0.0;
    bool was_on = true;
    // The user gesture the step was made in: only steps of one gesture merge.
    std::uint64_t gesture = TorvaneGesture::inq_serial();
};
