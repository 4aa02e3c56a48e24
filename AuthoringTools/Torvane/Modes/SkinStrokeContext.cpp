/*
 * Carries a finished skin stroke, and its undo, to the skin map and the session. Each method
 * quietly skips the work whose pointer or callback is absent, so a partly filled context can be
 * used.
 */
#include "AuthoringTools/Torvane/Modes/SkinStrokeContext.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/Torvane/Modes/SkinBrushEngine.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

using OrvixVisionLib::VString;

void SkinStrokeContext::record_stroke(const char* event, const ZIntRect& rect, int tool_kind) const
{
    if (session)
        session->set_modified(true);
    // The centre is halved in integers and the radius is not: with left 10 and right 15, x is 12,
    // while a box 5 rows high gives radius 2.5.
    if (session_info)
        session_info->add_event(VString(event), {{VString("x"), double((rect.left + rect.right) / 2)},
                                                 {VString("y"), double((rect.top + rect.bottom) / 2)},
                                                 {VString("radius"), (rect.bottom - rect.top) * 0.5},
                                                 {VString("brush type"), double(tool_kind)}});
}

std::unique_ptr<ZGeneralPixelMap> SkinStrokeContext::copy_markup(const ZIntRect& rect) const
{
    if (!body || !body->has_skin_map())
        return nullptr;
    return body->inq_skin_map().copy_edit_region(rect);
}

void SkinStrokeContext::apply_stroke(const ZGeneralPixelMap* stroke, const ZIntRect& rect, int tool_kind) const
{
    if (engine && stroke && body && body->has_skin_map())
        engine->apply_stroke_to_skin_map(body->inq_skin_map(), *stroke, rect, tool_kind);
}

void SkinStrokeContext::paste_markup(const ZGeneralPixelMap* markup, const ZIntRect& rect) const
{
    if (markup && body && body->has_skin_map())
        body->inq_skin_map().paste_edit_region(*markup, rect);
}

// section_on is the state recorded with the stroke, not the current one, so redo and undo both get
// past the same test.
void SkinStrokeContext::switch_section(bool on) const
{
    if (!section_on && set_section_on)
        set_section_on(on);
}

void SkinStrokeContext::refresh() const
{
    if (after_change)
        after_change();
}
