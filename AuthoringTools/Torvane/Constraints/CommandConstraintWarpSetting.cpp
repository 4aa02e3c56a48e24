/*
 * Applies a warp-wide setting, such as a weight parameter or the fixed border, through the edit
 * mode instead of the region list. Redo and undo pass the new or old value to apply(), which picks
 * the mode's matching call. Steps of one gesture merge, except for the border switch.
 */
#include "AuthoringTools/Torvane/Constraints/CommandConstraintWarpSetting.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditConstraints.h"

#include <QObject>

CommandConstraintWarpSetting::CommandConstraintWarpSetting(TorvaneModeEditConstraints* mode_in, Setting setting_in,
                                                           double before_in, double after_in,
                                                           double border_strength_in)
    : mode(mode_in), setting(setting_in), before(before_in), after(after_in), border_strength(border_strength_in)
{
    setText(setting == Setting::fix_borders ? QObject::tr("hold the picture border")
                                            : QObject::tr("protection weights"));
}

void CommandConstraintWarpSetting::apply(double value)
{
    if (mode == nullptr)
        return;
    switch (setting) {
    case Setting::weight_exponent:
        mode->apply_mls_weight_parameter(value);
        break;
    case Setting::max_weight:
        mode->apply_mls_max_weight(value);
        break;
    case Setting::fix_borders:
        // The on/off choice travels as a number: 0.0 is off and anything else is on. The same
        // border strength goes along in both directions.
        mode->apply_fix_borders(value != 0.0, border_strength);
        break;
    }
}

void CommandConstraintWarpSetting::redo()
{
    apply(after);
}

void CommandConstraintWarpSetting::undo()
{
    apply(before);
}

bool CommandConstraintWarpSetting::mergeWith(const QUndoCommand* other)
{
    const auto* next = dynamic_cast<const CommandConstraintWarpSetting*>(other);
    // A border switch is kept as its own step, even within one gesture.
    if (next == nullptr || next->mode != mode || next->setting != setting || setting == Setting::fix_borders ||
        next->gesture != gesture)
        return false;
    // The first step's before is kept, so one undo returns to the value from before the whole
    // gesture.
    after = next->after;
    return true;
}
