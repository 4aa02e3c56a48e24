/*
 * Slider step that passes the value chosen by the base class to the mode as it is, without
 * rounding; the final true given to the base lets moves of one gesture merge.
 */
#include "AuthoringTools/Torvane/Modes/CommandSkinMoveSmoothSkinSlider.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkin.h"

#include <QObject>

CommandSkinMoveSmoothSkinSlider::CommandSkinMoveSmoothSkinSlider(TorvaneModeEditSkin* mode_in, double old_value_in, double new_value_in)
    : CommandSkinValue(mode_in, old_value_in, new_value_in, "SkinSmoothSkinSlider", true)
{
    setText(QObject::tr("move smooth-skin slider"));
}

void CommandSkinMoveSmoothSkinSlider::apply(double value)
{
    mode->set_smooth_skin_weight(value);
}
