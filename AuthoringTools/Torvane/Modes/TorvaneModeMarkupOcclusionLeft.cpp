/*
 * Draws the outlines of the overlap in hand on the left canvas, taking everything from the owner.
 * add_draws creates two hidden outline drawers, and refresh_outlines fills them from the owner's
 * question; the owner calls it again from its refresh_question. No walk state is kept here.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupOcclusionLeft.h"

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawOcclusionPolygon.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupOcclusionSingle.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"

TorvaneModeMarkupOcclusionLeft::TorvaneModeMarkupOcclusionLeft(TorvaneMain* main_in,
                                                               TorvaneModeMarkupOcclusionSingle* owner_in)
    : TorvaneModeBase(main_in), owner(owner_in)
{
    canvas_role = left_role;
    mute_colours = true;
}

void TorvaneModeMarkupOcclusionLeft::add_draws(TorvaneCanvasController*)
{
    update_display_image();
    if (!draw_canvas)
        return;
    for (int k = 0; k < 2; ++k) {
        auto* draw = new TorvaneDrawOcclusionPolygon(TorvaneModeMarkupOcclusionSingle::inq_region_colour(k));
        draw->filled = false;
        draw->pickable = false;
        draw->visible = false;
        outline_draws[static_cast<std::size_t>(k)] = draw;
        draw_canvas->add_draw(draw);
    }
    set_active(true);
    refresh_outlines();
}

void TorvaneModeMarkupOcclusionLeft::remove_draws()
{
    // The pointers are only forgotten here. refresh_outlines tests each one, so the owner may
    // still call it while the mode has no drawers.
    outline_draws = {nullptr, nullptr};
}

void TorvaneModeMarkupOcclusionLeft::refresh_outlines()
{
    // A missing owner counts as no question: the index is then -1 and both outlines are hidden.
    const int index = owner ? owner->inq_asked() : -1;
    OrvixVisionLib::VContour regions[2];
    if (index >= 0)
        owner->inq_regions(index, regions[0], regions[1]);
    for (int k = 0; k < 2; ++k)
        if (TorvaneDrawOcclusionPolygon* draw = outline_draws[static_cast<std::size_t>(k)]) {
            draw->set_contour(regions[k]);
            draw->visible = index >= 0;
        }
    if (draw_canvas)
        draw_canvas->update();
}
