/*
 * Carries a mode on one of three canvases through its start, its drawing and its end.
 * run_initialiser makes the companion and the initialiser on the GUI thread, start_mode sets up
 * canvas, layout and titles, and end_mode lets the canvas go and remembers the view for the next
 * visit. A right-canvas mode owns a companion for the left canvas, which starts and ends with it.
 * In between, update_display_image renders the picture and hands it to the canvas, while signals
 * of the image manipulator and the undo stack keep the fold note and its ring current. Effects of
 * a threaded start reach GUI objects through post_to_gui_thread.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneSectionRegistry.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"

#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasController.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneImageCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/VQCircleDraw.h"
#include "AuthoringTools/Torvane/Modes/TorvaneGuiThread.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeInitialiser.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeNull.h"
#include "AuthoringTools/Torvane/Modes/TorvaneSectionColours.h"
#include "AuthoringTools/Torvane/Session/TorvaneDocument.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneCursorStack.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/PixelMap/ZPixelMapRows.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Transforms/VWarpImage.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QQuickItem>
#include <QScreen>
#include <QThread>
#include <QUndoStack>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VString;

namespace {

// The navigator's background around the photograph.
constexpr std::uint32_t navigator_background = 0xFF3D3D3Du;

// The scene position of a Qt Quick item: minus its mapping of the scene origin.
QPointF scene_position(const QQuickItem* item)
{
    // An item placed at (120, 40) in the scene maps the scene's origin to (-120, -40), so the
    // negated result is its position. This holds for items that are neither scaled nor rotated.
    return item ? -item->mapFromScene(QPointF(0.0, 0.0)) : QPointF(0.0, 0.0);
}

// The grey and washed-out value of one pixel's three colour channels, in place.
template <typename Channel>
inline void mute_pixel(Channel* p)
{
    // The three channels are read before any is written, because the grey needs the original
    // values. The fourth channel is not touched.
    const std::uint32_t c0 = p[0], c1 = p[1], c2 = p[2];
    // The weights add up to 256 and 65280 is 255 times 256, so an 8-bit white gives a grey of 200
    // and ends as (255 + 800) / 5 = 211. A 16-bit white makes the product 3355392000, which still
    // fits 32 unsigned bits; larger weights could overflow.
    const std::uint32_t grey = (25u * c0 + 154u * c1 + 77u * c2) * 200u / 65280u;
    // trunc(0.2 c + 0.8 grey) = floor((c + 4 grey) / 5), exactly.
    p[0] = static_cast<Channel>((c0 + 4u * grey) / 5u);
    p[1] = static_cast<Channel>((c1 + 4u * grey) / 5u);
    p[2] = static_cast<Channel>((c2 + 4u * grey) / 5u);
}

// Rows share the work: a muted canvas is washed out at every redraw, on the window's thread.
template <typename Channel>
void mute_block(ZGeneralPixelMap& map, int row_begin, int row_end, int column_begin, int column_end)
{
    // Counted in 64 bits so that the product can't overflow. Small blocks stay on one thread,
    // where starting the others would cost more than it saves.
    const std::int64_t pixels = std::int64_t(row_end - row_begin) * (column_end - column_begin);
#pragma omp parallel for schedule(static) if (pixels > pixel_rows::parallel_pixel_threshold)
    for (int y = row_begin; y < row_end; ++y) {
        // Each row works out its own pointer, so the threads share no position. The offset counts
        // channels, not bytes: column 10 is 40 channels in, which is 80 bytes in a 16-bit map.
        Channel* p = reinterpret_cast<Channel*>(map.row(y)) + 4 * column_begin;
        for (int x = column_begin; x < column_end; ++x, p += 4)
            mute_pixel(p);
    }
}

} // namespace

// The main object becomes the Qt parent, and the session pointer is read from it once, here.
// Without a main object both stay null, which the methods below test for.
TorvaneModeBase::TorvaneModeBase(TorvaneMain* main_in)
    : QObject(main_in), main(main_in), session(main_in ? main_in->inq_session() : nullptr)
{
}

TorvaneModeBase::~TorvaneModeBase()
{
    // The mode owns both objects. Deleting a QObject also takes it off its parent's list, so a
    // parent does not delete it a second time.
    delete companion;
    delete initialiser;
}

// Null without a main object, so callers test the result before they use it.
TorvaneCanvasViewManager* TorvaneModeBase::inq_view_manager() const
{
    return main ? main->inq_view_manager() : nullptr;
}

TorvaneModalDlg* TorvaneModeBase::inq_modal() const
{
    return main ? main->inq_modal() : nullptr;
}

TorvaneSessionInfo* TorvaneModeBase::inq_session_info() const
{
    return main ? main->inq_session_info() : nullptr;
}

bool TorvaneModeBase::end_mode(const VString& next_mode)
{
    // The note on the reshaped picture belongs to the mode shown: it goes with it.
    if (canvas_role == right_role && main != nullptr && main->inq_signals() != nullptr)
        emit main->inq_signals()->setWarpNote(QString());
    // A mode without a canvas has not started or has ended already: a second call sends no signal
    // and keeps the view saved by the first.
    if (!canvas)
        return true;
    // Sent while the canvas members are still set, so that directly connected receivers can still
    // reach the canvas through the mode.
    emit modeEnding();
    canvas->clear_overlay();
    canvas = nullptr;
    draw_canvas = nullptr;
    const bool result = companion ? companion->end_mode(next_mode) : true;
    // The visible rectangle and the layout are kept for the next start, where
    // inq_view_rect_to_restore and inq_canvas_visibility prefer them to the defaults.
    if (TorvaneCanvasViewManager* view_manager = inq_view_manager()) {
        saved_view_rect = view_manager->inq_visible_rect();
        saved_canvas_visibility = view_manager->inq_canvas_visibility();
    }
    return result;
}

void TorvaneModeBase::update_canvas_titles()
{
    // The markup shows the photograph with the person's markup over it: nothing is
    // "after" anything there.
    if (is_markup_mode(inq_id()))
        send_canvas_titles(tr("photograph"), tr("markup", "Noun"));
    else
        send_canvas_titles(tr("before"), tr("after"));
}

void TorvaneModeBase::send_canvas_titles(const QString& before, const QString& after)
{
    if (!main || !main->inq_signals())
        return;
    TorvaneSignals* hub = main->inq_signals();
    // The titles take the colour of the mode's section; a mode of no section leaves it.
    const QColor colour = inq_section_identifier_color(VString(inq_name()));
    // An empty string stands for no colour. The name is worked out on the calling thread, so the
    // queued function carries only copies of strings and the hub's pointer.
    const QString colour_name = colour.isValid() ? colour.name() : QString();
    post_to_gui_thread(
        [hub, before, after, colour_name] {
            emit hub->setLeftRightCanvasTitleText(before, after);
            if (!colour_name.isEmpty())
                emit hub->setLeftRightCanvasTitleBackgroundColor(colour_name);
        },
        this);
}

// ---- the note on the reshaped picture ------------------------------------------------------

namespace {

// The ring round a told fold lies over every drawer of the mode.
constexpr int fold_mark_layer = 1000;
// The ring has a radius of at least this part of the photograph's shorter side, so that it
// stands out at the whole picture's view on any photograph.
constexpr double least_fold_mark_radius = 0.03;

} // namespace

QString TorvaneModeBase::warp_refused_note(bool undo_advised)
{
    return undo_advised
               ? tr("This change cannot be drawn, so the photograph is shown unchanged; undo it or make it smaller.")
               : tr("This change cannot be drawn, so the photograph is shown unchanged; make it smaller.");
}

QString TorvaneModeBase::warp_folded_note(bool undo_advised)
{
    return undo_advised ? tr("This change folds part of the picture over itself; undo it or make it a little smaller.")
                        : tr("This change folds part of the picture over itself; make it a little smaller.");
}

QString TorvaneModeBase::warp_folded_elsewhere_note(bool undo_advised)
{
    return undo_advised ? tr("Part of the picture is folded over itself by a body shape change; move the slider "
                             "back a little in Body shape or the shape tools, or undo the change.")
                        : tr("Part of the picture is folded over itself by a body shape change; move the slider "
                             "back a little in Body shape or the shape tools.");
}

QString TorvaneModeBase::inq_warp_note(const BodySculpting::ImageManipulator& manipulator, bool undo_advised) const
{
    // Both conditions must hold: outside the markup modes this gives no text, even when the warp
    // is folded. The caller takes the empty string as no note and no ring.
    return is_markup_mode(inq_id()) && manipulator.is_warp_folded() ? warp_folded_elsewhere_note(undo_advised)
                                                                    : QString();
}

void TorvaneModeBase::add_warp_note_draws()
{
    // Only the right canvas shows the reshaped picture, so a companion gets neither ring nor
    // connections.
    if (canvas_role != right_role || draw_canvas == nullptr)
        return;
    // The ring starts hidden and can't be picked, so it does not take the mouse from the drawers
    // beneath it. It becomes visible only through update_fold_mark.
    fold_mark_draw = new VQCircleDraw();
    fold_mark_draw->colour = QColor(255, 40, 40, 255);
    fold_mark_draw->width = 3.0;
    fold_mark_draw->pickable = false;
    fold_mark_draw->visible = false;
    fold_mark_draw->set_z_order(fold_mark_layer);
    draw_canvas->add_draw(fold_mark_draw);
    // A picture warped and drawn while another mode was shown (undo or redo from here)
    // tells this mode too.
    TorvaneDocument* document = session != nullptr ? session->inq_document() : nullptr;
    // The note's advice to undo follows the step Undo would take back.
    if (QUndoStack* stack = main != nullptr ? main->inq_undo_stack() : nullptr)
        connect(stack, &QUndoStack::indexChanged, this, &TorvaneModeBase::update_warp_note, Qt::UniqueConnection);
    // Asked first so that starting a mode does not create a manipulator. The unique connections
    // keep a repeated start from attaching the slot twice and running it twice for one signal.
    if (document != nullptr && document->has_image_manipulator()) {
        BodySculpting::ImageManipulator* manipulator = document->inq_image_manipulator();
        connect(manipulator, &BodySculpting::ImageManipulator::warp_refused_changed, this,
                &TorvaneModeBase::update_warp_note, Qt::UniqueConnection);
        connect(manipulator, &BodySculpting::ImageManipulator::warp_folded_changed, this,
                &TorvaneModeBase::update_warp_note, Qt::UniqueConnection);
        connect(manipulator, &BodySculpting::ImageManipulator::warp_fold_box_changed, this,
                &TorvaneModeBase::update_warp_note, Qt::UniqueConnection);
    }
    // Brings the note up to date with a fold that arose before the signals were connected.
    update_warp_note();
}

void TorvaneModeBase::remove_warp_note_draws()
{
    // Only the pointer is dropped and the drawer is not deleted here. Once it is null,
    // update_fold_mark returns at once.
    fold_mark_draw = nullptr;
}

void TorvaneModeBase::update_warp_note()
{
    TorvaneSignals* hub = main != nullptr ? main->inq_signals() : nullptr;
    // The connections outlast the mode's time on screen, so a mode that is not the main one must
    // not overwrite the note of the mode that is.
    if (hub == nullptr || main->inq_main_mode() != this)
        return;
    // The manipulator as it is: a mode that shows the note never makes one.
    TorvaneDocument* document = session != nullptr ? session->inq_document() : nullptr;
    const BodySculpting::ImageManipulator* manipulator =
        document != nullptr && document->has_image_manipulator() ? document->inq_image_manipulator() : nullptr;
    // Undo is advised only while it would take the fold away: not right after a folded
    // project opens (nothing to undo), nor after a section switch (Undo would switch back
    // and leave the fold), nor after a change to a picture folded already.
    const bool undo_advised = main->inqUndoTakesFoldAway();
    const QString note = manipulator != nullptr ? inq_warp_note(*manipulator, undo_advised) : QString();
    emit hub->setWarpNote(note);
    // A refused warp leaves the photograph unchanged, so there is no fold to ring. A note is only
    // made from a manipulator, so the pointer is not null where it is used here and in the next
    // line.
    const bool folded = !note.isEmpty() && !manipulator->is_warp_refused();
    // An empty rectangle hides the ring, so one left from an earlier fold disappears together with
    // its note.
    update_fold_mark(folded ? manipulator->inq_warp_fold_box() : VRect());
}

void TorvaneModeBase::update_fold_mark(const VRect& fold)
{
    if (!fold_mark_draw)
        return;
    const BodySculpting::BodyModelProject* project = inq_project();
    const BodySculpting::BodyModelProjectImage* image = project ? project->inq_image() : nullptr;
    const bool shown = !fold.is_empty() && image != nullptr;
    if (shown) {
        const VRect photo = image->inq_image_size();
        const double half_diagonal = 0.5 * std::hypot(fold.width, fold.height);
        fold_mark_draw->centre = QPointF(0.5 * (fold.inq_leftmost() + fold.inq_rightmost()),
                                         0.5 * (fold.inq_topmost() + fold.inq_bottommost()));
        // A fold of 30 by 40 pixels has a half diagonal of 25 and gets a radius of 37.5. On a
        // photograph of 1000 by 800 the least radius is 24, which a fold of 6 by 8 gets instead of
        // its own 7.5.
        fold_mark_draw->radius =
            std::max(1.5 * half_diagonal, least_fold_mark_radius * std::min(photo.width, photo.height));
    }
    // Hidden before and hidden now: nothing on the canvas changes, so the redraw is saved.
    if (!shown && !fold_mark_draw->visible)
        return;
    fold_mark_draw->visible = shown;
    if (canvas)
        canvas->refresh(QRect());
}

void TorvaneModeBase::add_draws(TorvaneCanvasController*) {}
void TorvaneModeBase::remove_draws() {}
void TorvaneModeBase::mouse_move_event(QMouseEvent*) {}
void TorvaneModeBase::mouse_press_event(QMouseEvent*) {}
void TorvaneModeBase::mouse_double_click_event(QMouseEvent*) {}
void TorvaneModeBase::mouse_alt_press_event(QMouseEvent*) {}
void TorvaneModeBase::mouse_release_event(QMouseEvent*) {}
void TorvaneModeBase::mouse_right_release_event(QMouseEvent*) {}

void TorvaneModeBase::key_press_event(QKeyEvent* event)
{
    // Accepted in advance; the keys this mode does not use are ignored again below, so that Qt can
    // offer them to the next receiver.
    event->accept();
    TorvaneCanvasViewManager* view_manager = inq_view_manager();
    const bool face_markup = inq_id() == TorvaneModeId::markup_face;
    switch (event->key()) {
    case '+':
    case '=':
        if (view_manager)
            view_manager->zoom_by(1.0 / 1.1);
        view_changed();
        break;
    case '-':
    case '_':
        if (view_manager)
            view_manager->zoom_by(1.1);
        view_changed();
        break;
    case '1':
        if (view_manager)
            view_manager->zoom_to_picture();
        break;
    case '2':
        // While the face is being marked up, the keys for body and face are passed on and the view
        // stays.
        if (face_markup)
            event->ignore();
        else if (view_manager)
            view_manager->zoom_to_body();
        break;
    case '3':
        if (face_markup)
            event->ignore();
        else if (view_manager)
            view_manager->zoom_to_face();
        break;
    default:
        event->ignore();
        break;
    }
}

void TorvaneModeBase::key_release_event(QKeyEvent*) {}

bool TorvaneModeBase::is_command_chord(const QKeyEvent* event)
{
    if (event == nullptr)
        return false;
    // Pressing a modifier by itself is not a chord yet, although the event may already report that
    // modifier as held. Shift does not count either: Ctrl+Z is a chord, Shift+A is not.
    switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
        return false;
    default:
        return (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
    }
}

void TorvaneModeBase::leave_event()
{
    if (main && main->inq_signals())
        emit main->inq_signals()->returnKeyboardFocusToQML();
}

void TorvaneModeBase::enter_event() {}

void TorvaneModeBase::wheel_event(QWheelEvent* event)
{
    // One notch of a common wheel is 120 units, so a notch forward gives 0.98 and shows slightly
    // less of the picture. A single event of 6000 units would give 0, which the next test refuses.
    const double factor = 1.0 - event->angleDelta().y() / 120.0 * 0.02;
    // A large turn drives the factor to zero or below: the view stays.
    if (!(factor > 0.0) || !std::isfinite(factor))
        return;
    TorvaneCanvasViewManager* view_manager = inq_view_manager();
    if (view_manager == nullptr)
        return;
    if (draw_canvas == nullptr) {
        view_manager->zoom_by(factor);
        return;
    }
    // The image point under the pointer stays under it: its offset from the view's centre
    // scales with the view.
    const VPoint2D fixed = draw_canvas->map_point_to_image(VPoint2D(event->position().x(), event->position().y()));
    VRect view = view_manager->inq_visible_rect().inq_scaled_size(factor);
    // Without a usable point under the pointer the zoom falls back to the view manager's plain
    // one.
    if (!std::isfinite(fixed.x) || !std::isfinite(fixed.y) || view.is_empty()) {
        view_manager->zoom_by(factor);
        return;
    }
    // With the pointer over x = 100, the centre at 300 and a factor of 0.98, the new centre is 100
    // + 200 * 0.98 = 296. The pointer's distance to the centre shrinks as much as the view does,
    // so its image point keeps its place on the canvas.
    view.centre = VPoint2D(fixed.x + (view.centre.x - fixed.x) * factor, fixed.y + (view.centre.y - fixed.y) * factor);
    view_manager->set_view_rect(BOUNDS_FROM_OTHER, view);
}

void TorvaneModeBase::update_display_image()
{
    if (inq_id() == TorvaneModeId::null_mode || !canvas || !draw_canvas)
        return;
    ZGeneralPixelMap* map = inq_display_image();
    // No map means there is nothing to show in this place, and the canvas keeps what it had.
    if (!map)
        return;
    // The colours are changed in the map itself, so this has to come after rendering and before
    // the canvas takes the map.
    if (mute_colours)
        apply_muted_colours(*map);
    BodySculpting::BodyModelProject* project = inq_project();
    const double ratio = project && project->inq_image() ? project->inq_image()->inq_device_pixel_ratio() : 1.0;
    canvas->set_image(map, ratio);
}

void TorvaneModeBase::show_view_rect(const VRect& rect)
{
    if (!canvas || !draw_canvas || !canvas->inq_controller())
        return;
    canvas->inq_controller()->show_rect(draw_canvas->inq_view_rect_for_height(rect));
}

VQDraw* TorvaneModeBase::inq_grabbed_draw() const
{
    VQCanvasController* controller = draw_canvas != nullptr ? draw_canvas->inq_controller() : nullptr;
    return controller != nullptr ? controller->inq_grabbed_draw() : nullptr;
}

VRect TorvaneModeBase::inq_visible_image_rect() const
{
    return draw_canvas ? draw_canvas->inq_visible_image_rect() : VRect();
}

void TorvaneModeBase::view_changed() {}

void TorvaneModeBase::reset()
{
    // With both values empty the next start uses the mode's defaults, so a view saved for one
    // picture is not applied to another.
    saved_view_rect = VRect();
    saved_canvas_visibility = VString();
}

bool TorvaneModeBase::init_for_project()
{
    return true;
}

bool TorvaneModeBase::update_for_markup_changes(bool, bool, bool, bool, bool)
{
    return true;
}

TorvaneModeBase::ProjectPreparation TorvaneModeBase::prepare_for_project_off_gui()
{
    return {};
}

bool TorvaneModeBase::has_pending_redraw() const
{
    return false;
}

VString TorvaneModeBase::inq_default_canvas_visibility() const
{
    const TorvaneSectionRow* section = TorvaneSectionRegistry::find_by_mode(inq_name());
    // The row found may belong to another mode of the section, so its layout is taken only when
    // the row names this very mode. Otherwise the right canvas is shown alone.
    return section != nullptr && section->mode == inq_name() ? VString(section->canvas_layout)
                                                               : VString("RIGHT_CANVAS_ONLY");
}

VRect TorvaneModeBase::inq_default_view_rect() const
{
    return VRect();
}

void TorvaneModeBase::start_mode(const VString& argument)
{
    // On a threaded start this runs on the worker: the signals and every effect on the
    // GUI thread's objects are handed to the GUI thread, in this order.
    post_to_gui_thread([this] { emit modeStarting(); }, this);
    // The canvas members are read by painting on the GUI thread: only that thread writes
    // them. A threaded start had them set by run_initialiser before the worker began.
    if (is_gui_thread())
        attach_to_canvas();
    const QString name = inq_name();
    TorvaneModalDlg* modal = main ? main->inq_modal() : nullptr;
    TorvaneCursorStack* cursors = main ? main->inq_cursor_stack() : nullptr;
    // The markup view and the null mode leave a modal message standing; a start of another mode
    // takes it down.
    if (modal && name != inq_mode_name(TorvaneModeId::markup_view) && name != inq_mode_name(TorvaneModeId::null_mode))
        post_to_gui_thread([modal] { modal->hide_message(); }, this);
    if (cursors)
        post_to_gui_thread([cursors] { cursors->restore_override_cursors(); }, this);
    // Does nothing when run_initialiser has made the companion already, as it does before a
    // threaded start.
    create_companion();
    if (main && canvas_role == right_role) {
        if (TorvaneCanvasViewManager* view_manager = inq_view_manager()) {
            // Read here and captured by value, because the queued function may run after this
            // method has returned.
            const VString visibility = inq_canvas_visibility();
            post_to_gui_thread([view_manager, visibility] { view_manager->request_canvas_visibility(visibility); },
                               this);
        }
        update_canvas_titles();
    }
    // The companion starts after the layout and the titles have been requested. On a threaded
    // start this too runs on the worker, with the companion's canvas already attached.
    if (companion)
        companion->run_initialiser(argument);
    // Repeated because the companion's start lies in between; an override cursor set during it
    // would otherwise remain.
    if (cursors)
        post_to_gui_thread([cursors] { cursors->restore_override_cursors(); }, this);
}

void TorvaneModeBase::attach_to_canvas()
{
    // Cleared first, so that a missing main object or a role without a canvas leaves both members
    // null and no pointer of an earlier start remains.
    canvas = nullptr;
    if (main) {
        switch (canvas_role) {
        case right_role:
            canvas = main->inq_right_canvas();
            break;
        case left_role:
            canvas = main->inq_left_canvas();
            break;
        case navigator_role:
            canvas = main->inq_navigator_canvas();
            break;
        default:
            break;
        }
    }
    draw_canvas = canvas ? canvas->inq_canvas() : nullptr;
}

void TorvaneModeBase::after_start() {}

void TorvaneModeBase::create_companion()
{
    // The companion has the left role, so it fails this test itself and gets no companion of its
    // own.
    if (canvas_role == right_role && !companion)
        companion = new TorvaneModeNull(main, left_role);
}

TorvaneModeInitialiser* TorvaneModeBase::create_initialiser()
{
    return new TorvaneModeInitialiser(this, false);
}

BodySculpting::BodyModelProject* TorvaneModeBase::inq_project() const
{
    return session ? session->inq_project() : nullptr;
}

uint64_t TorvaneModeBase::inq_document_serial() const
{
    const TorvaneDocument* document = session ? session->inq_document() : nullptr;
    // 0 stands for having no session or no document.
    return document ? document->inq_serial() : 0;
}

bool TorvaneModeBase::run_initialiser(const VString& argument)
{
    // The companion and its initialiser are Qt objects of the GUI thread: made here,
    // before a threaded start could make them on the worker.
    create_companion();
    // The companion's initialiser is made here as well, since start_mode may run the companion on
    // the worker, where creating Qt objects would tie them to that thread.
    if (companion && !companion->initialiser)
        companion->initialiser = companion->create_initialiser();
    // Made once and kept, so later starts of the mode reuse it until the destructor deletes it.
    if (!initialiser)
        initialiser = create_initialiser();
    // On a worker start_mode skips attaching, so without this step the mode and its companion
    // would run without canvases.
    if (initialiser->inq_threaded()) {
        // The worker must not write what painting reads: the canvases are taken here.
        attach_to_canvas();
        if (companion)
            companion->attach_to_canvas();
    }
    // A failed start ends here: after_start runs only when the initialiser reports success.
    if (!initialiser->initialise(argument))
        return false;
    after_start();
    return true;
}

TorvaneModeBase* TorvaneModeBase::inq_companion()
{
    if (canvas_role != right_role)
        return nullptr;
    // Made on demand, so a right-canvas mode can be asked for its companion before its first
    // start. Other roles have none and return null.
    if (!companion)
        create_companion();
    return companion;
}

VString TorvaneModeBase::inq_canvas_visibility()
{
    // The default is stored as well as returned, so it stays in force until end_mode saves the
    // actual layout or reset clears it.
    if (saved_canvas_visibility.is_empty())
        saved_canvas_visibility = inq_default_canvas_visibility();
    return saved_canvas_visibility;
}

VRect TorvaneModeBase::inq_view_rect_to_restore()
{
    // The order is the view of the last visit, then the mode's default, then the view as it
    // stands. With neither of the first two, switching modes therefore leaves the view where it
    // is.
    if (!saved_view_rect.is_empty())
        return saved_view_rect;
    const VRect default_rect = inq_default_view_rect();
    if (!default_rect.is_empty())
        return default_rect;
    // Every document's first switch to the mode comes here: said once a run for each mode.
    OrvixVisionLib::report_once_for_file(VString(), "%s empty\n", inq_name().toUtf8().constData());
    TorvaneCanvasViewManager* view_manager = inq_view_manager();
    return view_manager ? view_manager->inq_visible_rect() : VRect();
}

ZGeneralPixelMap* TorvaneModeBase::inq_display_image()
{
    // Null means no picture, and update_display_image then leaves the canvas alone. The maps
    // returned are obtained from the project's image; the caller does not delete them.
    BodySculpting::BodyModelProject* project = inq_project();
    BodySculpting::BodyModelProjectImage* image = project ? project->inq_image() : nullptr;
    TorvaneCanvasViewManager* view_manager = inq_view_manager();
    if (!image || !main || !view_manager)
        return nullptr;
    // A hidden place gets no picture.
    if (!TorvaneImageCanvas::place_shown(main, canvas_role == left_role, canvas_role == right_role))
        return nullptr;
    const TorvaneCanvas* left = main->inq_left_canvas();
    // The left canvas gives the pixel ratio for the right one too, so both pictures are rendered
    // at the same density. Without a left canvas it is 1.
    const double ratio = left && left->inq_canvas() ? left->inq_canvas()->devicePixelRatioF() : 1.0;

    switch (canvas_role) {
    case right_role: {
        BodySculpting::ImageManipulator* manipulator = main->inq_image_manipulator();
        const TorvaneCanvas* right = main->inq_right_canvas();
        if (!manipulator || !right || !right->inq_canvas())
            return nullptr;
        const VQCanvas* drawing = right->inq_canvas();
        const VRect widget(QRectF(drawing->rect()));
        const VRect view = drawing->inq_visible_image_rect();
        // The warped picture has a display map of its own. The unwarped one goes into the second
        // map, which the left role fills too.
        if (draw_warped) {
            manipulator->render_warped_display_image(widget, ratio, view, true);
            return image->inq_display_image();
        }
        manipulator->render_unwarped_display_image(widget, ratio, view, false);
        return image->inq_display_image2();
    }
    case left_role: {
        BodySculpting::ImageManipulator* manipulator = main->inq_image_manipulator();
        if (!manipulator || !left || !left->inq_canvas())
            return nullptr;
        const VQCanvas* drawing = left->inq_canvas();
        manipulator->render_unwarped_display_image(VRect(QRectF(drawing->rect())), ratio,
                                                   drawing->inq_visible_image_rect(), draw_warped);
        return image->inq_display_image2();
    }
    case navigator_role: {
        const TorvaneCanvas* navigator = main->inq_navigator_canvas();
        ZPixelMapPyramid* pyramid = image->inq_image_pyramid();
        if (!navigator || !navigator->inq_canvas() || !pyramid)
            return nullptr;
        // The size comes from the navigator's canvas and is set before the map is asked for, so
        // that the map fits the canvas it is drawn on.
        image->set_display_size3(VRect(QRectF(navigator->inq_canvas()->rect())));
        ZGeneralPixelMap* map = image->inq_display_image3();
        if (map)
            // The navigator canvas's own view (the whole photograph), not the main
            // view the navigator mode reports as its visible rectangle.
            OrvixVisionLib::VWarpImage::render_image(*pyramid, *map, navigator->inq_canvas()->inq_visible_image_rect(),
                                                     navigator_background);
        return map;
    }
    default:
        return nullptr;
    }
}

void TorvaneModeBase::apply_muted_colours(ZGeneralPixelMap& map)
{
    if (!map.has_pixels())
        return;
    // Told by its type, because four 16-bit channels take 8 bytes and would fail the test for 4
    // bytes a pixel below.
    const bool sixteen = map.type == ZGeneralPixelMap::BGRA16;
    // Only maps of four channels are washed out; any other layout is left as it is.
    if (!sixteen && map.bytes_per_pixel != 4)
        return;
    const VRect visible = inq_visible_image_rect();
    if (visible.is_empty())
        return;
    const VRect full(map);
    const VRect area = OrvixVisionLib::VWarpImage::map_rect_to_view(visible, full, visible, true).inq_intersection(full);
    // Nothing of the visible picture lies on the map, so there are no pixels to wash out.
    if (area.is_empty())
        return;
    // Display maps hold their bottom row first.
    const double h = map.height;
    // With a height of 600 and an area from 100 at the top to 400 at the bottom, rows 200 up to
    // but not including 500 are changed. The bottom edge gives the first row because the rows are
    // stored upside down. Clamping keeps the row and column ranges inside the map.
    const int row_begin = std::clamp(static_cast<int>(std::trunc(h - area.inq_bottommost())), 0, map.height);
    const int row_end = std::clamp(static_cast<int>(std::trunc(h - area.inq_topmost())), 0, map.height);
    const int column_begin = std::clamp(static_cast<int>(std::trunc(area.inq_leftmost())), 0, map.width);
    const int column_end = std::clamp(static_cast<int>(std::trunc(area.inq_rightmost())), 0, map.width);
    // The channel type must match the map, since it sets both the step from pixel to pixel and the
    // width of each value written.
    if (sixteen)
        mute_block<std::uint16_t>(map, row_begin, row_end, column_begin, column_end);
    else
        mute_block<std::uint8_t>(map, row_begin, row_end, column_begin, column_end);
}

void TorvaneModeBase::move_mouse_to_image_point(const VPoint2D& image_point)
{
    if (!draw_canvas || !canvas || !main)
        return;
    // The drawing canvas is never shown: its own mapping gives a point relative to the
    // canvas item, which is placed into the window through the items' scene positions.
    VPoint2D p = draw_canvas->map_image_to_global(image_point);
    const QQuickItem* parent = canvas->parentItem();
    const QQuickItem* grandparent = parent ? parent->parentItem() : nullptr;
    // Scene positions include those of the ancestors, so the grandparent's offset is in both terms
    // and is taken off once below.
    const QPointF item_offset = scene_position(canvas) + scene_position(parent);
    const QPointF grandparent_offset = scene_position(grandparent);
    p.x += item_offset.x() - std::round(grandparent_offset.x());
    p.y += item_offset.y() - std::round(grandparent_offset.y());
    p.x += main->inq_main_window_position().x;
    p.y += main->inq_main_window_position().y;
    // The control column is looked up by its QML name. When it is not there or is not a visual
    // item, the point is left without this correction.
    if (QObject* column = main->find_qml_child(VString("control_column"))) {
        if (auto* item = qobject_cast<QQuickItem*>(column))
            p.x -= item->x() + item->width();
    }
    QPoint target(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
    // A point outside all screens has no screen of its own, so the primary one is used to bring it
    // back. With no screen at all the point is used as it is.
    if (QScreen* screen = QGuiApplication::screenAt(target) ? QGuiApplication::screenAt(target)
                                                            : QGuiApplication::primaryScreen()) {
        // One pixel is taken off each side. On an available area of 1920 by 1040 starting at 0, a
        // target at (2000, 500) moves to (1919, 500), which is still on the screen.
        const QRectF available = QRectF(screen->availableGeometry()).adjusted(1.0, 1.0, -1.0, -1.0);
        const VRect area(available);
        const VPoint2D point(target.x(), target.y());
        if (!area.inq_contains_point(point)) {
            const VPoint2D nearest = area.inq_closest_boundary_point(point);
            target = QPoint(static_cast<int>(std::lround(nearest.x)), static_cast<int>(std::lround(nearest.y)));
        }
    }
    QCursor::setPos(target);
    if (main->inq_cursor_stack())
        main->inq_cursor_stack()->restore_override_cursors();
}
