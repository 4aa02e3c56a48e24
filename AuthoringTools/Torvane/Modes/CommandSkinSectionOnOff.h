#pragma once

#include "AuthoringTools/Torvane/Modes/SkinEditSnapshot.h"

#include <QUndoCommand>

class TorvaneModeEditSkin;

// The skin section's switch as an undo step. Switching off takes every skin edit of the
// current person out of the picture (values to 0, edit map neutral, photograph back where
// it was retouched) and keeps it in the mode's stash; switching on puts the stash back.
// The command holds its own copies of the stash and of the edits, so redo and undo may
// alternate any number of times.
class CommandSkinSectionOnOff : public QUndoCommand
{
public:
    static constexpr int command_id = 30;

    CommandSkinSectionOnOff(TorvaneModeEditSkin* mode_in, bool on_in);

    void redo() override;
    void undo() override;
    int id() const override { return command_id; }

private:
    void apply_values(const SkinEditSnapshot& values);

    TorvaneModeEditSkin* mode = nullptr;
    bool on = true;
    // The values at creation (copies empty).
    SkinEditSnapshot current;
    // The values to apply (copies empty).
    SkinEditSnapshot target;
    // The mode's stash at creation.
    SkinEditSnapshot stash_copy;
    // Switching off: the edits at creation, with the values at creation.
    SkinEditSnapshot captured;
};
