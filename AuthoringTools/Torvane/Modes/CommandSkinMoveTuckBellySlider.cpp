/*
 * Mergeable slider step for the tuck amount: the base class stores, logs and merges the values,
 * and apply only hands one to the mode's setter.
 */
#include "AuthoringTools/Torvane/Modes/CommandSkinMoveTuckBellySlider.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkin.h"

#include <QObject>

CommandSkinMoveTuckBellySlider::CommandSkinMoveTuckBellySlider(TorvaneModeEditSkin* mode_in, double old_value_in, double new_value_in)
    : CommandSkinValue(mode_in, old_value_in, new_value_in, "SkinTuckBellySlider", true)
{
    setText(QObject::tr("move tummy-tuck slider"));
}

void CommandSkinMoveTuckBellySlider::apply(double value)
{
    mode->set_tuck_belly_amount(value);
}
