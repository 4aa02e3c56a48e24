/*
 * Passes mouse and key input on the left canvas to the constraint section's current tool, and
 * keeps a set of view objects for the regions drawn over the photograph. The tool, the regions and
 * the brush settings are asked of the owner mode's interface; this class keeps the views, the
 * pressed flag and the shown flag. An edit of the regions arrives as overlaysChanged, waits in a
 * zero-interval timer and ends in refresh_views, which drops the old views and builds new ones.
 * That happens only while the mode is active and has a canvas.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditConstraintsMarkup.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarpConstraintManagerInterface.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Constraints/ConstrainedRegionsModel.h"
#include "AuthoringTools/Torvane/Constraints/ConstrainedWarpingInterfaceConfig.h"
#include "AuthoringTools/Torvane/Constraints/ConstraintLinePatchView.h"
#include "AuthoringTools/Torvane/Constraints/ConstraintMode.h"
#include "AuthoringTools/Torvane/Constraints/ConstraintModeSelect.h"
#include "AuthoringTools/Torvane/Constraints/DrawConstraintRegion.h"
#include "AuthoringTools/Torvane/Constraints/TorvaneConstrainedWarpingInterface.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditConstraints.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintCompositePatch.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QRect>
#include <QTimer>

using OrvixVisionLib::VPoint2D;

namespace {

// Paint order: plain views, the selected region's views, then the tools' drawers.
constexpr int view_layer = 10;
constexpr int selected_view_layer = 20;

// Looked up afresh at each event instead of being kept, so a change of the current tool takes
// effect with the next event. Null without an owner, so the result needs a check before use.
ConstraintMode* current_tool_of(TorvaneModeEditConstraints* owner)
{
    return owner != nullptr ? owner->inq_constrained_warping_interface()->inq_current_mode() : nullptr;
}

} // namespace

TorvaneModeEditConstraintsMarkup::TorvaneModeEditConstraintsMarkup(TorvaneMain* main_in,
                                                                   TorvaneModeEditConstraints* owner_in)
    : TorvaneModeBase(main_in), owner(owner_in), views_timer(new QTimer(this))
{
    canvas_role = left_role;
    mute_colours = true;
    views_timer->setSingleShot(true);
    views_timer->setInterval(0);
    connect(views_timer, &QTimer::timeout, this, &TorvaneModeEditConstraintsMarkup::refresh_views);
    if (owner != nullptr)
        connect(owner->inq_constrained_warping_interface(), &ConstrainedWarpingInterface::overlaysChanged, this,
                &TorvaneModeEditConstraintsMarkup::request_views_refresh);
}

void TorvaneModeEditConstraintsMarkup::request_views_refresh()
{
    // A request while the timer is running adds nothing. One made while the mode is inactive is
    // dropped, because add_draws builds the views anyway.
    if (active && !views_timer->isActive())
        views_timer->start();
}

TorvaneModeEditConstraintsMarkup::~TorvaneModeEditConstraintsMarkup() = default;

void TorvaneModeEditConstraintsMarkup::start_mode(const OrvixVisionLib::VString& argument)
{
    TorvaneModeBase::start_mode(argument);
    const BodySculpting::BodyModelProject* project = inq_project();
    BodySculpting::ImageWarpConstraintManagerInterface* regions =
        owner != nullptr ? owner->inq_constrained_warping_interface()->inq_constraint_manager_interface() : nullptr;
    if (project == nullptr || regions == nullptr)
        return;
    // The people as marked up now: the automatic straight lines leave their outlines alone.
    OrvixVisionLib::VContourVec bodies;
    // People without a model or without curves add no outline.
    for (int i = 0; i < project->inq_no_body_models(); ++i)
        if (const BodySculpting::BodyModel* model = project->inq_body_model(static_cast<unsigned>(i));
            model != nullptr && model->inq_no_curves() > 0)
            bodies.append(model->inq_region_contours());
    // Set at each start, even when the lines are known already, since the outlines may have
    // changed in the meantime; only the detection below is skipped.
    regions->set_line_mask_regions(bodies);
    // Lines found at an earlier start are used again. An empty result is not remembered, so
    // detection then runs again at the next start.
    if (!regions->inq_detected_lines().empty())
        return;
    const BodySculpting::BodyModelProjectImage* image = project->inq_image();
    if (image == nullptr || !image->has_pyramid())
        return;
    const OrvixVisionLib::VImage working = image->inq_working_vimage();
    if (working.is_empty())
        return;
    regions->detect_lines(OrvixVisionLib::VArray(working), image->inq_working_level_scale());
}

bool TorvaneModeEditConstraintsMarkup::end_mode(const OrvixVisionLib::VString& next_mode)
{
    // The tool drops its gesture first, while the canvas is still at hand.
    if (ConstraintMode* tool = current_tool_of(owner))
        tool->cancel(draw_canvas);
    pressed = false;
    drop_views();
    // A refresh that is still waiting in the timer then finds the mode inactive and does nothing.
    active = false;
    return TorvaneModeBase::end_mode(next_mode);
}

void TorvaneModeEditConstraintsMarkup::add_draws(TorvaneCanvasController*)
{
    if (!draw_canvas)
        return;
    update_display_image();
    // Must come before refresh_views, which returns at once while the mode is inactive.
    set_active(true);
    refresh_views();
}

void TorvaneModeEditConstraintsMarkup::remove_draws()
{
    // Cleared without a delete, unlike in drop_views: the objects are gone already, and freeing
    // them here would free them twice.
    views.clear();
    // Each tool is told, not just the current one, since a tool used earlier may still hold
    // pointers to its drawers.
    if (owner != nullptr)
        for (const QString& tool : owner->inq_constrained_warping_interface()->inq_tools())
            if (ConstraintMode* mode = owner->inq_constrained_warping_interface()->inq_mode(tool))
                mode->forget_drawers();
    pressed = false;
    set_active(false);
}

void TorvaneModeEditConstraintsMarkup::drop_views()
{
    // A view is deleted here only when remove_from_canvas returns true; otherwise its pointer is
    // just forgotten.
    for (ConstraintPatchViewBase* view : views)
        if (view->remove_from_canvas())
            delete view;
    views.clear();
}

void TorvaneModeEditConstraintsMarkup::refresh_views()
{
    // A direct call does the work of a waiting request, so that request is cancelled.
    views_timer->stop();
    if (!active || !draw_canvas || owner == nullptr)
        return;
    drop_views();
    // With the views hidden, the old ones are still dropped above and the canvas is still told
    // below, which is what leaves the plain photograph.
    if (views_shown) {
        for (const DrawConstraintRegion* row : owner->inq_constrained_warping_interface()->inq_regions_model()->inq_rows()) {
            const OrvixVisionLib::ConstraintCompositePatch* patch = row->inq_region()->inq_patch();
            if (patch == nullptr)
                continue;
            const bool selected = row->is_selected();
            // One region can give several views: a region with a brush patch and two line patches
            // makes three, all sharing its selected state and its layer.
            std::vector<ConstraintPatchViewBase*> made;
            if (patch->has_brush_patch())
                made.push_back(new ConstraintPatchViewBase(*patch->inq_brush_patch(), selected));
            for (int i = 0; i < patch->inq_line_patch_count(); ++i)
                made.push_back(new ConstraintLinePatchView(*patch->inq_line_patch(i), selected));
            for (ConstraintPatchViewBase* view : made) {
                // Layer 20 against 10 keeps the selected region's views above overlapping ones,
                // whatever the order of the rows.
                view->set_z_order(selected ? selected_view_layer : view_layer);
                draw_canvas->add_draw(view);
                views.push_back(view);
            }
        }
    }
    emit draw_canvas->changed();
}

// ---- input ------------------------------------------------------------------------------------

void TorvaneModeEditConstraintsMarkup::mouse_press_event(QMouseEvent* event)
{
    if (!event || !draw_canvas || event->button() != Qt::LeftButton)
        return;
    ConstraintMode* tool = current_tool_of(owner);
    if (tool == nullptr)
        return;
    // Set only once a tool is found, so a press that no tool took cannot turn into a drag later.
    pressed = true;
    tool->press(draw_canvas, VPoint2D(draw_canvas->map_to_image(*event)), event->modifiers());
}

void TorvaneModeEditConstraintsMarkup::mouse_move_event(QMouseEvent* event)
{
    if (!event || !draw_canvas)
        return;
    // Moves without a button reach the tool too, as hovering. A drag needs both the flag and the
    // held button: if the press went elsewhere, or the release was missed, the move counts as
    // hovering.
    if (ConstraintMode* tool = current_tool_of(owner))
        tool->move(draw_canvas, VPoint2D(draw_canvas->map_to_image(*event)),
                   pressed && (event->buttons() & Qt::LeftButton) != 0, event->modifiers());
}

void TorvaneModeEditConstraintsMarkup::mouse_release_event(QMouseEvent* event)
{
    if (!event || !draw_canvas || event->button() != Qt::LeftButton || !pressed)
        return;
    // Cleared before the tool is looked up, so the drag ends even when no tool is current any
    // more.
    pressed = false;
    if (ConstraintMode* tool = current_tool_of(owner))
        tool->release(draw_canvas, VPoint2D(draw_canvas->map_to_image(*event)), event->modifiers());
}

void TorvaneModeEditConstraintsMarkup::key_press_event(QKeyEvent* event)
{
    if (!event)
        return;
    ConstraintMode* tool = current_tool_of(owner);
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Held keys repeat: the first press hides the views.
        if (!event->isAutoRepeat() && views_shown) {
            views_shown = false;
            if (main && main->inq_signals())
                emit main->inq_signals()->setShowEnhanced(false);
            refresh_views();
        }
        // Repeats of a held key are accepted as well, so they do not go on to the base class.
        event->accept();
        return;
    case Qt::Key_Escape:
        if (tool != nullptr)
            tool->cancel(draw_canvas);
        // Until the next press, further moves count as hovering and the button's release is
        // ignored.
        pressed = false;
        event->accept();
        return;
    case Qt::Key_BracketLeft:
    case Qt::Key_BracketRight:
    case Qt::Key_BraceLeft:
    case Qt::Key_BraceRight:
        // '[' and ']' make the brush (and the line) smaller and larger, as in the other
        // brush sections; the size slider follows the setting.
        if (owner != nullptr && !is_command_chord(event)) {
            ConstrainedWarpingInterfaceConfig* config = owner->inq_constrained_warping_interface()->inq_config();
            const bool larger = event->key() == Qt::Key_BracketRight || event->key() == Qt::Key_BraceRight;
            // A tenth of the size's range (-1 to 1) a press.
            config->set_brush_size(config->inq_brush_size() + (larger ? 0.2 : -0.2));
            // A move at the pointer's present place lets the tool follow the new size at once,
            // without waiting for the mouse. Passing the flag on keeps a drag under way a drag.
            if (tool != nullptr && draw_canvas != nullptr)
                tool->move(draw_canvas, draw_canvas->map_cursor_to_image(), pressed, event->modifiers());
            event->accept();
            return;
        }
        // With a command modifier held, or without an owner, the brackets are left to the base
        // class.
        TorvaneModeBase::key_press_event(event);
        return;
    default:
        // The tool has the first say on other keys; one it declines goes to the base class.
        if (tool != nullptr && tool->key_press(event)) {
            event->accept();
            return;
        }
        TorvaneModeBase::key_press_event(event);
    }
}

void TorvaneModeEditConstraintsMarkup::key_release_event(QKeyEvent* event)
{
    if (!event)
        return;
    // A held key can also send repeated releases, which would make the views flicker, so these are
    // skipped. A release with the views already showing had no matching press here and goes to the
    // base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat() && !views_shown) {
        views_shown = true;
        if (main && main->inq_signals())
            emit main->inq_signals()->setShowEnhanced(true);
        refresh_views();
        event->accept();
        return;
    }
    TorvaneModeBase::key_release_event(event);
}

void TorvaneModeEditConstraintsMarkup::leave_event()
{
    ConstraintMode* tool = current_tool_of(owner);
    // A busy tool keeps its gesture, so a drag may leave the canvas and come back.
    if (tool != nullptr && !tool->is_busy())
        tool->cancel(draw_canvas);
    TorvaneModeBase::leave_event();
}
