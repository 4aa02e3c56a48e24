#pragma once

#include "AuthoringTools/Torvane/Modes/CommandSkinValue.h"

// One move of the tummy-tuck slider: the person's tuck amount before and after.
class CommandSkinMoveTuckBellySlider : public CommandSkinValue
{
public:
    static constexpr int command_id = 29;

    CommandSkinMoveTuckBellySlider(TorvaneModeEditSkin* mode_in, double old_value_in, double new_value_in);
    int id() const override { return command_id; }

protected:
    void apply(double value) override;
};
