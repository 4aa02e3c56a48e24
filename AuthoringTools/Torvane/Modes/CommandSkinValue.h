#pragma once

#include "AuthoringTools/Torvane/Shell/TorvaneGesture.h"

#include <QUndoCommand>

#include <cstdint>

class TorvaneModeEditSkin;

// The common part of the skin section's value commands: the value before and after the
// change. Construction marks the document modified and records the usage event with the
// old value; redo applies the new value, undo the old one. A change made while the section
// is off is preceded by the step that switches it on, in the same undo step (the mode's
// callers do that). Slider commands merge with a following one of their id, so one drag is
// one step.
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
    double old_value = 0.0;
    double new_value = 0.0;
    bool merges = false;
    // The user gesture the step was made in: only steps of one gesture merge.
    std::uint64_t gesture = TorvaneGesture::inq_serial();
};
