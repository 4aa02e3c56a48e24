#pragma once

#include "AuthoringTools/Torvane/Modes/SkinEditSnapshot.h"

#include <QUndoCommand>

class TorvaneModeEditSkin;

// Every skin-brush edit of the current person removed as one undo step: the edit map
// neutral and the photograph back wherever it was retouched. The skin values and the
// section state stay. Undo pastes the edits captured at creation back.
class CommandSkinRevertSkinBrushes : public QUndoCommand
{
public:
    static constexpr int command_id = 41;

    explicit CommandSkinRevertSkinBrushes(TorvaneModeEditSkin* mode_in);

    void redo() override;
    void undo() override;
    int id() const override { return command_id; }

private:
    void reset_stroke_mask();

    TorvaneModeEditSkin* mode = nullptr;
    SkinEditSnapshot captured;
};
