#pragma once

#include "AuthoringTools/Torvane/Modes/CommandSkinValue.h"

// One move of the smooth-skin slider: the person's smoothing weight before and after.
class CommandSkinMoveSmoothSkinSlider : public CommandSkinValue
{
public:
    static constexpr int command_id = 23;

    CommandSkinMoveSmoothSkinSlider(TorvaneModeEditSkin* mode_in, double old_value_in, double new_value_in);
    int id() const override { return command_id; }

protected:
    void apply(double value) override;
};
