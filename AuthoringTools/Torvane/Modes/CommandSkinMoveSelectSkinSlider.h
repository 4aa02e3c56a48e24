#pragma once

#include "AuthoringTools/Torvane/Modes/CommandSkinValue.h"

// One move of the select-skin slider: the skin map's threshold before and after, kept as whole numbers.
class CommandSkinMoveSelectSkinSlider : public CommandSkinValue
{
public:
    static constexpr int command_id = 24;

    CommandSkinMoveSelectSkinSlider(TorvaneModeEditSkin* mode_in, double old_value_in, double new_value_in);
    int id() const override { return command_id; }

protected:
    void apply(double value) override;
};
