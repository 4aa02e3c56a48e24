#pragma once

#include "AuthoringTools/Torvane/Modes/SkinStrokeContext.h"
#include "Utility/Geometry/ZIntRect.h"

#include <QUndoCommand>

#include <memory>

class ZGeneralPixelMap;

// One finished stroke of add skin, remove skin or smooth skin: the skin map's edit layer
// under the stroke's box before, and the stroke mask there. Redo applies the stroke with
// the brush engine's rules, undo pastes the edits back. Made after the stroke has ended
// and before the engine's stroke mask is cleared; never merges. Recorded in the usage log
// ("SkinMarkupApplyBrush").
class CommandSkinMarkupApplyBrush : public QUndoCommand
{
public:
    static constexpr int command_id = 21;

    explicit CommandSkinMarkupApplyBrush(const SkinStrokeContext& context_in);
    ~CommandSkinMarkupApplyBrush() override;

    void undo() override;
    void redo() override;
    int id() const override { return command_id; }

    const ZIntRect& inq_rect() const { return rect; }
    int inq_tool_kind() const { return tool_kind; }
    const ZGeneralPixelMap* inq_stroke() const { return stroke.get(); }

private:
    SkinStrokeContext context;
    ZIntRect rect;
    int tool_kind = 0;
    std::unique_ptr<ZGeneralPixelMap> markup_before;
    std::unique_ptr<ZGeneralPixelMap> stroke;
};
