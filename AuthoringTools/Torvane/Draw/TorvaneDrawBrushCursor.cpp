/*
 * Sizes, places and fades a brush cursor whose actual drawer comes from a subclass through
 * make_drawer and the drawer accessors. The size is stored as a fraction of the face width of the
 * person being edited, and inq_radius turns it into image units. Pointer calls stop the fade and
 * show the cursor at placed_alpha; size changes on a hidden cursor can put it in the middle of the
 * view and start the fade, whose ticks lower the alpha and whose end hides the drawer.
 * attach_to_canvas must come before the calls that use the drawer without a null check.
 */
#include "AuthoringTools/Torvane/Draw/TorvaneDrawBrushCursor.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/VQDraw.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QMouseEvent>
#include <QRect>
#include <QTimeLine>

using OrvixVisionLib::VPoint2D;

TorvaneDrawBrushCursor::TorvaneDrawBrushCursor(TorvaneModeBase* mode_in)
    : fade(new QTimeLine(fade_milliseconds, this)), mode(mode_in)
{
    fade->setEasingCurve(QEasingCurve::InCurve);
    fade->setUpdateInterval(fade_tick_milliseconds);
    connect(fade, &QTimeLine::valueChanged, this, &TorvaneDrawBrushCursor::fade_cursor_update);
    // QTimeLine emits finished only when it runs to its end, not on stop(), so a stopped fade
    // leaves the cursor visible at the alpha it had reached.
    connect(fade, &QTimeLine::finished, this, &TorvaneDrawBrushCursor::set_invisible);
}

TorvaneDrawBrushCursor::~TorvaneDrawBrushCursor()
{
    // The time line is a child; it must not tick into a half-destroyed cursor.
    fade->stop();
}

// This cannot be done in the constructor: make_drawer is pure virtual and needs the finished
// subclass.
void TorvaneDrawBrushCursor::attach_to_canvas()
{
    VQCanvas* canvas = mode != nullptr ? mode->inq_draw_canvas() : nullptr;
    drawer = make_drawer(inq_radius());
    drawer->z_order = cursor_layer;
    drawer_alpha() = placed_alpha();
    if (canvas != nullptr)
        canvas->add_draw(drawer);
}

double TorvaneDrawBrushCursor::inq_face_width() const
{
    const BodySculpting::BodyModelProject* project = mode != nullptr ? mode->inq_project() : nullptr;
    if (project == nullptr || project->inq_no_body_models() < 1)
        return 1.0;
    // The person being edited: sizes follow that person's face.
    const TorvaneSession* session = mode->inq_session();
    const int current = session != nullptr ? session->inq_current_person() : 0;
    // A current index outside the project's models falls back to person 0, which exists because
    // the count was checked above.
    const int person = current >= 0 && current < project->inq_no_body_models() ? current : 0;
    const BodySculpting::BodyModelFace* face = project->inq_body_model(static_cast<unsigned>(person))->inq_face();
    const double width = face != nullptr ? face->inq_face_rect().width : 0.0;
    // A person without a face box: sizes must not vanish or divide by zero.
    return width > 0.0 ? width : 1.0;
}

double TorvaneDrawBrushCursor::inq_radius() const
{
    const BodySculpting::BodyModelProject* project = mode != nullptr ? mode->inq_project() : nullptr;
    // Without a body model the relative size is ignored: a relative radius of 0.5 gives 1 here,
    // not 0.5.
    if (project == nullptr || project->inq_no_body_models() < 1)
        return 1.0;
    return relative_radius * inq_face_width();
}

VPoint2D TorvaneDrawBrushCursor::inq_centre() const
{
    return drawer_centre();
}

bool TorvaneDrawBrushCursor::is_visible() const
{
    return drawer->visible;
}

int TorvaneDrawBrushCursor::inq_alpha() const
{
    return drawer_alpha();
}

double TorvaneDrawBrushCursor::inq_drawer_radius() const
{
    return drawer_radius();
}

void TorvaneDrawBrushCursor::set_relative_radius(double r, bool keep_position)
{
    // Stored before the checks, so a size set while there is no drawer still applies when
    // attach_to_canvas asks for inq_radius.
    relative_radius = r;
    if (drawer == nullptr || mode == nullptr || mode->inq_draw_canvas() == nullptr)
        return;
    // Read before the drawer is switched on; otherwise the cursor would never count as hidden and
    // would not be moved to the middle of the view.
    const bool was_visible = drawer->visible;
    drawer->visible = true;
    drawer_alpha() = 255;
    drawer_radius() = inq_radius();
    if (was_visible || keep_position)
        return;
    show_in_view_centre();
}

void TorvaneDrawBrushCursor::set_radius(double r, bool keep_position)
{
    // The inverse of inq_radius: with a face width of 200, a radius of 50 is stored as 0.25 and
    // comes back as 50. inq_face_width returns only positive values, so the division is defined.
    set_relative_radius(r / inq_face_width(), keep_position);
}

void TorvaneDrawBrushCursor::set_inner_ratio(double f)
{
    if (drawer == nullptr || mode == nullptr || mode->inq_draw_canvas() == nullptr)
        return;
    show_inner(f);
    const bool was_visible = drawer->visible;
    drawer->visible = true;
    drawer_alpha() = placed_alpha();
    if (!was_visible)
        show_in_view_centre();
}

void TorvaneDrawBrushCursor::show_in_view_centre()
{
    const VQCanvas* canvas = mode->inq_draw_canvas();
    drawer_centre() = canvas->map_point_to_image(VPoint2D(canvas->rect().center().x(), canvas->rect().center().y()));
    // Starting a running QTimeLine has no effect, so it is stopped first to make the fade begin
    // again from full opacity.
    fade->stop();
    fade->start();
}

void TorvaneDrawBrushCursor::show_cursor()
{
    drawer->visible = true;
    drawer_radius() = inq_radius();
}

void TorvaneDrawBrushCursor::hide()
{
    drawer->visible = false;
}

void TorvaneDrawBrushCursor::update_at_mouse(QMouseEvent* event)
{
    drawer->visible = true;
    // With a null event the cursor keeps its last centre and is only shown and resized.
    if (event != nullptr && mode != nullptr && mode->inq_draw_canvas() != nullptr)
        drawer_centre() = VPoint2D(mode->inq_draw_canvas()->map_to_image(*event));
    drawer_radius() = inq_radius();
    // The fade stops before the alpha is set, or a later tick would overwrite it.
    fade->stop();
    drawer_alpha() = placed_alpha();
    repaint();
}

void TorvaneDrawBrushCursor::set_centre(const VPoint2D& point)
{
    drawer_centre() = point;
    fade->stop();
    drawer_alpha() = placed_alpha();
    drawer->visible = true;
    repaint();
}

void TorvaneDrawBrushCursor::set_visible(bool shown)
{
    drawer->visible = shown;
    if (!shown)
        fade->stop();
}

void TorvaneDrawBrushCursor::stop_fade()
{
    fade->stop();
}

void TorvaneDrawBrushCursor::fade_cursor_update(qreal t)
{
    if (drawer == nullptr)
        return;
    // t runs from 0 to 1, so the alpha falls from 255 to 0; t = 0.25 gives 191 after truncation.
    drawer_alpha() = static_cast<int>((1.0 - t) * 255.0);
    repaint();
}

void TorvaneDrawBrushCursor::set_invisible()
{
    if (drawer == nullptr)
        return;
    drawer->visible = false;
    repaint();
}

void TorvaneDrawBrushCursor::repaint()
{
    // Edit modes redraw through their own overlay refresh; other modes refresh their canvas
    // directly. The cast gives null for a null mode, which the second test then catches.
    if (auto* edit = qobject_cast<TorvaneModeEditBase*>(mode))
        edit->refresh_overlays();
    else if (mode != nullptr && mode->inq_canvas() != nullptr)
        mode->inq_canvas()->refresh(QRect());
}
