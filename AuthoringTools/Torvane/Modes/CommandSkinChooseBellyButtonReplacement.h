#pragma once

#include "AuthoringTools/Torvane/Modes/CommandSkinValue.h"

// One choice of the belly-button replacement (0 unchanged, 1 smaller, 2 larger, 3 to 5
// stored belly buttons): the index before and after. Choices never merge.
class CommandSkinChooseBellyButtonReplacement : public CommandSkinValue
{
public:
    static constexpr int command_id = 35;

    CommandSkinChooseBellyButtonReplacement(TorvaneModeEditSkin* mode_in, double old_value_in, double new_value_in);
    int id() const override { return command_id; }

protected:
    void apply(double value) override;
};
