#pragma once

#include "AuthoringTools/Torvane/Shell/TorvaneGesture.h"

#include <QUndoCommand>

#include <cstdint>
#include <map>

class TorvaneModeEditFace;

// One move of a face slider as an undo step: the control's value before the move and the
// value of the slider's new position. Redo sets the new value and switches the section on
// (moving a slider turns the face section on); undo sets the old value back and the
// section as it was. A group slider moves its members (and a member its groups), so where
// the face editor lists its slider values the step keeps the person's values before and
// after the move and puts them back exactly. Consecutive moves of the same control in one drag merge, so one drag is one
// step. Each move is recorded in the usage log as "FaceSlider" with the control id and
// the position.
class CommandFaceMoveSlider : public QUndoCommand
{
public:
    static constexpr int command_id = 15;

    CommandFaceMoveSlider(TorvaneModeEditFace* mode_in, int control_in, double position);

    void redo() override;
    void undo() override;
    int id() const override { return command_id; }
    bool mergeWith(const QUndoCommand* other) override;

    int inq_person() const { return person; }
    int inq_control() const { return control; }
    int inq_old_value() const { return old_value; }
    int inq_new_value() const { return new_value; }

private:
    void apply(int value, bool on, const std::map<int, int>& values);

    TorvaneModeEditFace* mode = nullptr;
    // The person the move was made for: undo and redo set that person's control.
    int person = 0;
    int control = 0;
    int old_value = 0;
    int new_value = 0;
    bool was_on = true;
    // Every slider value of the person's face before and after the move; empty when the
    // face editor does not list them.
    std::map<int, int> before;
    std::map<int, int> after;
    // The user gesture the step was made in: only steps of one gesture merge.
    std::uint64_t gesture = TorvaneGesture::inq_serial();
};
