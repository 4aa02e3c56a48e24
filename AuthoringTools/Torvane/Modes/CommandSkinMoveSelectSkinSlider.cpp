/*
 * Slider step in whole numbers: both values are truncated towards zero before the base class gets
 * them, so an old value of 12.9 is stored, logged and restored as 12.
 */
#include "AuthoringTools/Torvane/Modes/CommandSkinMoveSelectSkinSlider.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkin.h"

#include <QObject>

#include <cmath>

CommandSkinMoveSelectSkinSlider::CommandSkinMoveSelectSkinSlider(TorvaneModeEditSkin* mode_in, double old_value_in, double new_value_in)
    : CommandSkinValue(mode_in, std::trunc(old_value_in), std::trunc(new_value_in), "SkinSelectSkinSlider", true)
{
    setText(QObject::tr("move select-skin slider"));
}

void CommandSkinMoveSelectSkinSlider::apply(double value)
{
    mode->set_select_skin_threshold(static_cast<int>(value));
    // Comes after the setter, so that the tuck slider's state is worked out with the new threshold
    // in place.
    mode->update_tuck_belly_slider_state();
}
