/*
 * Undo step for the belly button choice, passing the value from its base class on to the skin
 * mode.
 */
#include "AuthoringTools/Torvane/Modes/CommandSkinChooseBellyButtonReplacement.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkin.h"

#include <QObject>

CommandSkinChooseBellyButtonReplacement::CommandSkinChooseBellyButtonReplacement(TorvaneModeEditSkin* mode_in, double old_value_in, double new_value_in)
    : CommandSkinValue(mode_in, old_value_in, new_value_in, "SkinChooseBellyButton", false)
{
    setText(QObject::tr("choose belly button"));
}

void CommandSkinChooseBellyButtonReplacement::apply(double value)
{
    // The base class carries a double; the cast drops any fraction, so 2.0 selects 2.
    mode->set_belly_button_replacement(static_cast<int>(value));
}
