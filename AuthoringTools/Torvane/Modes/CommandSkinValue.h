#pragma once

#include <QUndoCommand>

class TorvaneModeEditSkin;

// The common part of the skin section's value commands: the value before and after the
// change, and whether the section was on when the command was made. Construction marks
// the document modified and records the usage event with the old value; redo applies the
// new value, undo the old one, and a change made while the section was off switches it on
// (undo switches it off again). Slider commands merge with a following one of their id, so
// one drag is one step.
class CommandSkinValue : public QUndoCommand
{
public:
    void redo() override;
    void undo() override;
    bool mergeWith(const QUndoCommand* other) override;

    double inq_old_value() const { return old_value; }
    double inq_new_value() const { return new_value; }

protected:
    CommandSkinValue(TorvaneModeEditSkin* mode_in, double old_value_in, double new_value_in, const char* event,
                     bool merges_in);
    // The value through the mode's setter.
    virtual void apply(double value) = 0;

    TorvaneModeEditSkin* mode = nullptr;

private:
    void apply_with_section(double value, bool on);

    double old_value = 0.0;
    double new_value = 0.0;
    bool was_on = true;
    bool merges = false;
};
