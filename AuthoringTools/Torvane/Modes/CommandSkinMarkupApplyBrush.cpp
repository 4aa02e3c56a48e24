/*
 * Undo step for a finished brush stroke: the constructor takes the stroke mask and the markup
 * under its box, and redo and undo work from these copies, each setting the section state before
 * it touches the map and refreshing last.
 */
#include "AuthoringTools/Torvane/Modes/CommandSkinMarkupApplyBrush.h"

#include "AuthoringTools/Torvane/Modes/SkinBrushEngine.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

CommandSkinMarkupApplyBrush::CommandSkinMarkupApplyBrush(const SkinStrokeContext& context_in)
    : context(context_in)
{
    // Without an engine the tool kind stays 0 and both pixel maps stay null; redo and undo pass
    // these on as they are.
    if (context.engine) {
        rect = context.engine->inq_stroke_rect();
        tool_kind = context.engine->inq_tool_kind();
        markup_before = context.copy_markup(rect);
        stroke = context.engine->snapshot_stroke(rect);
    }
    context.record_stroke("SkinMarkupApplyBrush", rect, tool_kind);
}

CommandSkinMarkupApplyBrush::~CommandSkinMarkupApplyBrush() = default;

void CommandSkinMarkupApplyBrush::redo()
{
    context.switch_section(true);
    context.apply_stroke(stroke.get(), rect, tool_kind);
    context.refresh();
}

void CommandSkinMarkupApplyBrush::undo()
{
    context.switch_section(false);
    context.paste_markup(markup_before.get(), rect);
    context.refresh();
}
