#pragma once

#include <functional>
#include <memory>

class SkinBrushEngine;
class TorvaneSession;
class TorvaneSessionInfo;
class ZGeneralPixelMap;
class ZIntRect;

namespace BodySculpting {
class BodyModel;
class ImageRetexturer;
} // namespace BodySculpting

// What a finished skin stroke is applied with, as the skin modes hand it to the stroke's
// undo command. Pointers are not owned; session, usage log, retexturer and the callbacks
// may be absent.
struct SkinStrokeContext
{
    SkinBrushEngine* engine = nullptr;
    // The person whose skin map the stroke changes.
    BodySculpting::BodyModel* body = nullptr;
    // Whether the skin section was on when the stroke was made: a stroke made with it off
    // switches it on in redo and off again in undo.
    bool section_on = true;
    TorvaneSession* session = nullptr;
    TorvaneSessionInfo* session_info = nullptr;
    // The retouched photograph's layers and the original photograph (level 0), for the
    // retouching tools.
    BodySculpting::ImageRetexturer* retexturer = nullptr;
    const ZGeneralPixelMap* original = nullptr;
    std::function<void(bool)> set_section_on;
    // Brings the displays, the skin-brush state and the tuck and belly slider up to date
    // after a redo or an undo.
    std::function<void()> after_change;

    // Marks the session modified and records the usage event with the box's centre (integer
    // halves), half its height as the radius, and the tool kind.
    void record_stroke(const char* event, const ZIntRect& rect, int tool_kind) const;
    // The skin map's edits under the box (null without a skin map or outside it).
    std::unique_ptr<ZGeneralPixelMap> copy_markup(const ZIntRect& rect) const;
    // The stroke into the skin map with the engine's rules, or the copy back.
    void apply_stroke(const ZGeneralPixelMap* stroke, const ZIntRect& rect, int tool_kind) const;
    void paste_markup(const ZGeneralPixelMap* markup, const ZIntRect& rect) const;
    void switch_section(bool on) const;
    void refresh() const;
};
