#pragma once

#include "AuthoringTools/Torvane/Shell/TorvaneGesture.h"

#include <QUndoCommand>

#include <cstdint>

class TorvaneModeEditConstraints;

// One of the warp's settings in the constraint section as an undo step: the weight
// exponent, the largest weight, or whether the picture border is held in place. A border
// released by the step keeps its strength for the undo that holds it again. Consecutive
// settings of the same weight in one drag merge into one step, as a drag sends many.
class CommandConstraintWarpSetting : public QUndoCommand
{
public:
    static constexpr int command_id = 87;

    enum class Setting { weight_exponent, max_weight, fix_borders };

    // For fix_borders the values are 0 (released) and 1 (held); border_strength is the
    // held border's strength while it is held before the step, else NaN.
    CommandConstraintWarpSetting(TorvaneModeEditConstraints* mode_in, Setting setting_in, double before_in,
                                 double after_in, double border_strength_in);

    void redo() override;
    void undo() override;
    int id() const override { return command_id; }
    bool mergeWith(const QUndoCommand* other) override;

    Setting inq_setting() const { return setting; }

private:
    void apply(double value);

    TorvaneModeEditConstraints* mode = nullptr;
    Setting setting;
    double before = 0.0;
    double after = 0.0;
    double border_strength = 0.0;
    // The user gesture the step was made in: only steps of one gesture merge.
    std::uint64_t gesture = TorvaneGesture::inq_serial();
};
