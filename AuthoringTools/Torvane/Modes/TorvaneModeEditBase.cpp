#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCurveSpline.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawFace.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawSkeletonEdit.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawWarpAndPhotometricAnimation.h"
#include "AuthoringTools/Torvane/Draw/VQMeshDraw.h"
#include "AuthoringTools/Torvane/Modes/TorvaneGuiThread.h"
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupStage.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditView.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneCursorStack.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QRect>

#include <algorithm>
#include <cmath>

using OrvixVisionLib::VString;

namespace {

// Paint order (and pick priority) of the editing overlays: joints above curves.
constexpr int mesh_layer = 0;
constexpr int curve_layer = 1;
constexpr int skeleton_layer = 2;
constexpr int face_layer = 3;

// The curve sets' colours, from the one farthest back in the person's depth order to the
// one in front.
const QColor back_curve_colour(70, 130, 255);
const QColor front_curve_colour(255, 200, 40);

bool developer_mode(TorvaneMain* main)
{
    return main != nullptr && main->inq_settings() != nullptr && main->inq_settings()->inq_developer_mode();
}

} // namespace

TorvaneModeEditBase::TorvaneModeEditBase(TorvaneMain* main_in) : TorvaneModeBase(main_in)
{
    animation = new TorvaneDrawWarpAndPhotometricAnimation(main_in);
    animation->setParent(this);
}

// A cursor still pushed goes with the main object's cursor stack: the main object may
// already be gone when its modes are deleted.
TorvaneModeEditBase::~TorvaneModeEditBase() = default;

void TorvaneModeEditBase::create_companion()
{
    if (!companion)
        companion = new TorvaneModeEditView(main);
}

BodySculpting::ImageManipulator* TorvaneModeEditBase::inq_cached_image_manipulator()
{
    // The main object releases the manipulator with its project: the pointer is taken
    // from it each time rather than trusted from an earlier project.
    image_manipulator = main ? main->inq_image_manipulator() : nullptr;
    return image_manipulator;
}

int TorvaneModeEditBase::inq_working_person() const
{
    return session != nullptr ? std::max(0, session->inq_current_person()) : 0;
}

void TorvaneModeEditBase::queue_shown_section_refresh()
{
    if (active || shown_section_refresh_queued || session == nullptr || !session->inq_file_is_open())
        return;
    shown_section_refresh_queued = true;
    QMetaObject::invokeMethod(this, [this] { refresh_shown_section(); }, Qt::QueuedConnection);
}

void TorvaneModeEditBase::refresh_shown_section()
{
    shown_section_refresh_queued = false;
    // Entered in the meantime, this section draws its effects itself.
    BodySculpting::ImageManipulator* manipulator = inq_cached_image_manipulator();
    if (active || manipulator == nullptr || session == nullptr || !session->inq_file_is_open())
        return;
    // The picture adjustments stay out when the section adds them itself. The face effects
    // go in even where the face section renders its person's itself: it pastes them from
    // its own source over the same box, and between its renders its canvas shows them.
    const BodySculpting::ImageManipulator::WorkingEffects made = manipulator->inq_working_effects();
    manipulator->update_working_image(made.retexture, true, made.adjust, made.model);
    TorvaneModeBase* shown = main != nullptr ? main->inq_main_mode() : nullptr;
    if (shown == nullptr || shown == this)
        return;
    shown->update_display_image();
    if (TorvaneCanvas* right = main->inq_right_canvas())
        right->refresh(QRect());
}

TorvaneSignals* TorvaneModeEditBase::inq_hub() const
{
    return main != nullptr ? main->inq_signals() : nullptr;
}

OrvixVisionLib::VRect TorvaneModeEditBase::image_frame(const BodySculpting::BodyModelProject& project)
{
    return project.inq_image() != nullptr ? project.inq_image()->inq_image_size() : OrvixVisionLib::VRect();
}

// ---- start and end -----------------------------------------------------------------------

void TorvaneModeEditBase::start_mode(const VString& argument)
{
    TorvaneModeBase::start_mode(argument);
    own_display_update = true;
    // The editing modes show the photograph reshaped; the interface's before/after switch
    // changes that afterwards.
    draw_warped = true;
    TorvaneModeProgress* progress = session ? session->inq_progress() : nullptr;
    // Editing counts once the markup is finished: a section that works without it (the
    // picture, the background protection) opened while a person's markup is under way
    // leaves the markup's stages not yet reached unvisited, and the modes to be prepared
    // for the people once it is finished.
    if (is_markup_finished(inq_project())) {
        if (progress)
            progress->set_been_in_editing_mode(true);
        if (TorvaneSignals* hub = main ? main->inq_signals() : nullptr)
            post_to_gui_thread([hub] { emit hub->setAlreadyEditedFlag(true); }, this);
    }
    if (inq_cached_image_manipulator()) {
        image_manipulator->create_image_warper();
        // Whoever draws the warped picture (this mode, the face redraw, the animation),
        // the note follows; the start may run on the initialiser thread, the note is
        // brought up to date on the GUI thread.
        connect(image_manipulator, &BodySculpting::ImageManipulator::warp_refused_changed, this,
                &TorvaneModeEditBase::update_warp_note, Qt::UniqueConnection);
        connect(image_manipulator, &BodySculpting::ImageManipulator::warp_folded_changed, this,
                &TorvaneModeEditBase::update_warp_note, Qt::UniqueConnection);
        connect(image_manipulator, &BodySculpting::ImageManipulator::warp_fold_box_changed, this,
                &TorvaneModeEditBase::update_warp_note, Qt::UniqueConnection);
        post_to_gui_thread([this] { update_warp_note(); }, this);
    }
}

bool TorvaneModeEditBase::end_mode(const VString& next_mode)
{
    if (animating)
        stop_animation();
    set_size_all_cursor(false);
    return TorvaneModeBase::end_mode(next_mode);
}

void TorvaneModeEditBase::reset()
{
    if (animation)
        animation->stop();
    animating = false;
    image_manipulator = nullptr;
    if (TorvaneSignals* hub = inq_hub())
        emit hub->setWarpNote(QString());
    TorvaneModeBase::reset();
}

QString TorvaneModeEditBase::inq_warp_note(const BodySculpting::ImageManipulator& manipulator,
                                           bool undo_advised) const
{
    if (manipulator.is_warp_refused())
        return warp_refused_note(undo_advised);
    if (manipulator.is_warp_folded())
        return own_changes_reshape() ? warp_folded_note(undo_advised) : warp_folded_elsewhere_note(undo_advised);
    return QString();
}

void TorvaneModeEditBase::after_start()
{
    if (session != nullptr)
        session->autosave_if_due();
}

// ---- overlays ------------------------------------------------------------------------------

void TorvaneModeEditBase::add_draws(TorvaneCanvasController*)
{
    if (!draw_canvas)
        return;
    mesh_draw = new VQMeshDraw(QColor(255, 0, 0, 255), 1.0);
    mesh_draw->pickable = false;
    mesh_draw->visible = false;
    mesh_draw->set_z_order(mesh_layer);
    draw_canvas->add_draw(mesh_draw);

    update_curve_display();

    skeleton_edit_draw = new TorvaneDrawSkeletonEdit();
    skeleton_edit_draw->set_z_order(skeleton_layer);
    skeleton_edit_draw->visible = false;
    draw_canvas->add_draw(skeleton_edit_draw);

    face_draw = new TorvaneDrawFace(QColor(255, 0, 0, 255));
    face_draw->pickable = false;
    face_draw->visible = false;
    face_draw->set_z_order(face_layer);
    draw_canvas->add_draw(face_draw);

    update_display_image();
    set_active(true);
    refresh_overlays();
}

void TorvaneModeEditBase::remove_draws()
{
    skeleton_edit_draw = nullptr;
    face_draw = nullptr;
    mesh_draw = nullptr;
    curve_draws.clear();
}

QColor TorvaneModeEditBase::inq_curve_set_colour(int place, int sets)
{
    const double f = sets > 1 ? static_cast<double>(place) / (sets - 1) : 1.0;
    const auto mix = [f](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * f)); };
    return QColor(mix(back_curve_colour.red(), front_curve_colour.red()),
                  mix(back_curve_colour.green(), front_curve_colour.green()),
                  mix(back_curve_colour.blue(), front_curve_colour.blue()));
}

std::vector<int> TorvaneModeEditBase::inq_curve_set_places(const BodySculpting::BodyModel& model)
{
    // A set stands where its frontmost bone stands in the model's back-to-front bone list;
    // a set with no listed bone stands behind every other.
    const std::vector<int32_t> order = model.inq_curve_priority_list();
    const std::vector<BodySculpting::BodyCurveSet*> sets = model.inq_curve_sets();
    std::vector<int> depth(sets.size(), -1);
    for (std::size_t s = 0; s < sets.size(); ++s)
        for (const BodySculpting::BodyCurve* curve : sets[s]->inq_curves()) {
            const auto at = std::find(order.begin(), order.end(), model.inq_curve_bone_index(*curve));
            if (at != order.end())
                depth[s] = std::max(depth[s], static_cast<int>(at - order.begin()));
        }
    std::vector<int> by_depth(sets.size());
    for (std::size_t s = 0; s < sets.size(); ++s)
        by_depth[s] = static_cast<int>(s);
    std::stable_sort(by_depth.begin(), by_depth.end(), [&depth](int a, int b) { return depth[a] < depth[b]; });
    std::vector<int> places(sets.size());
    for (std::size_t p = 0; p < by_depth.size(); ++p)
        places[static_cast<std::size_t>(by_depth[p])] = static_cast<int>(p);
    return places;
}

bool TorvaneModeEditBase::is_curve_shown(const BodySculpting::BodyCurveSet& set, const BodySculpting::BodyCurve& curve,
                                         const OrvixVisionLib::VRect& photograph)
{
    return set.has_valid_bone() && (photograph.is_empty() || set.touches_rect(photograph)) && curve.is_valid() &&
           curve.inq_visible_fraction(0.0, curve.inq_no_splines()) > 0.0;
}

void TorvaneModeEditBase::update_curve_display()
{
    if (!draw_canvas)
        return;
    BodySculpting::BodyModel* target = session ? session->inq_current_target_body_model() : nullptr;
    const std::vector<BodySculpting::BodyCurveSet*> sets =
        target ? target->inq_curve_sets() : std::vector<BodySculpting::BodyCurveSet*>();
    std::size_t count = 0;
    for (const BodySculpting::BodyCurveSet* set : sets)
        count += static_cast<std::size_t>(set->inq_no_curves());

    // Another person or another layout of curves: the drawers are made anew.
    if (count != curve_draws.size()) {
        for (TorvaneDrawCurveSpline* draw : curve_draws)
            if (draw_canvas->remove_draw(draw) != nullptr)
                delete draw;
        curve_draws.clear();
        for (std::size_t i = 0; i < count; ++i) {
            auto* draw = new TorvaneDrawCurveSpline(nullptr, back_curve_colour);
            // The editing modes apply a drag to the body model themselves.
            draw->moves_own_points = false;
            // Shown on the reshaped photograph at the user's asking ('C'): opaque over its
            // dark underlay, so the outline stands out on any picture.
            draw->alpha = 255;
            draw->set_z_order(curve_layer);
            draw_canvas->add_draw(draw);
            curve_draws.push_back(draw);
        }
    }
    if (count == 0) {
        draw_canvas->update();
        return;
    }

    const BodySculpting::BodyModelProject* project = inq_project();
    const OrvixVisionLib::VRect photograph =
        project && project->inq_image() ? project->inq_image()->inq_image_size() : OrvixVisionLib::VRect();
    const std::vector<int> places = inq_curve_set_places(*target);
    std::size_t i = 0;
    for (std::size_t s = 0; s < sets.size(); ++s) {
        const BodySculpting::BodyCurveSet* set = sets[s];
        const QColor colour = inq_curve_set_colour(places[s], static_cast<int>(sets.size()));
        for (BodySculpting::BodyCurve* curve : set->inq_curves()) {
            TorvaneDrawCurveSpline* draw = curve_draws[i++];
            // The model replaces its curves on every edit: the drawer follows the curve
            // the model holds now. It never writes to it (it does not move its points).
            draw->set_curve(const_cast<OrvixVisionLib::VCubicSplineCurve2D*>(&curve->inq_spline()),
                            curve->inq_visibility());
            draw->colour = colour;
            const bool shown = show_curves && is_curve_shown(*set, *curve, photograph);
            draw->shown = shown;
            draw->visible = shown;
        }
    }
    draw_canvas->update();
}

void TorvaneModeEditBase::refresh_overlays()
{
    if (!active || !canvas || !draw_canvas)
        return;
    BodySculpting::BodyModelProject* project = inq_project();
    BodySculpting::BodyModel* target = session ? session->inq_current_target_body_model() : nullptr;
    const BodySculpting::BodyModelProjectImage* image = project ? project->inq_image() : nullptr;

    if (skeleton_edit_draw) {
        // The working copy follows the target model except while a joint is dragged.
        if (target && !skeleton_edit_draw->dragging) {
            skeleton_edit_draw->set_skeleton(target->inq_skeleton());
            skeleton_edit_draw->belly_button = target->inq_belly_button();
        }
        if (image) {
            skeleton_edit_draw->image_rect = image->inq_image_size();
            // Joints in proportion to the person at the present zoom, as the markup draws them.
            const BodySculpting::BodyModelFace* face = target ? target->inq_face() : nullptr;
            skeleton_edit_draw->size_factor = TorvaneDrawSkeleton::size_factor_for(
                face ? face->inq_face_rect() : OrvixVisionLib::VRect(), image->inq_image_size(),
                draw_canvas->inq_visible_image_rect());
        }
        skeleton_edit_draw->visible = show_skeleton && target != nullptr;
    }
    if (face_draw) {
        const BodySculpting::BodyModelFace* face = target ? target->inq_face() : nullptr;
        face_draw->set_rect(face ? face->inq_face_rect() : OrvixVisionLib::VRect());
        face_draw->visible = show_face && !face_draw->rect.is_empty();
    }
    update_curve_display();
    if (mesh_draw) {
        const bool shown = show_mesh && developer_mode(main);
        BodySculpting::ImageWarper* warper =
            shown && inq_cached_image_manipulator() ? image_manipulator->inq_image_warper() : nullptr;
        mesh_draw->set_mesh(warper ? &warper->inq_image_meshes()->inq_final_mesh() : nullptr);
        mesh_draw->visible = warper != nullptr;
    }
    canvas->refresh(QRect());
}

// ---- input --------------------------------------------------------------------------------

void TorvaneModeEditBase::set_size_all_cursor(bool on)
{
    if (on == size_all_cursor)
        return;
    TorvaneCursorStack* cursors = main ? main->inq_cursor_stack() : nullptr;
    if (!cursors)
        return;
    size_all_cursor = on;
    if (on)
        cursors->set_override_cursor(Qt::SizeAllCursor);
    else
        cursors->restore_override_cursor();
}

void TorvaneModeEditBase::mouse_move_event(QMouseEvent* event)
{
    if (!draw_canvas || !event)
        return;
    bool over = false;
    const bool dragging_joint = skeleton_edit_draw && skeleton_edit_draw->dragging;
    const bool dragging_curve = std::any_of(curve_draws.begin(), curve_draws.end(),
                                            [](const TorvaneDrawCurveSpline* draw) { return draw->dragging; });
    if (dragging_joint || dragging_curve) {
        // A drag keeps its cursor; picking now would change the grabbed joint.
        over = true;
    } else {
        const VQDraw* picked = draw_canvas->pick_draw(draw_canvas->map_to_image(*event));
        over = picked != nullptr &&
               (picked == skeleton_edit_draw ||
                std::find(curve_draws.begin(), curve_draws.end(), picked) != curve_draws.end());
    }
    set_size_all_cursor(over);
}

void TorvaneModeEditBase::mouse_press_event(QMouseEvent*)
{
    if (animating)
        stop_animation();
}

void TorvaneModeEditBase::key_press_event(QKeyEvent* event)
{
    if (!event)
        return;
    // With Ctrl, Alt or Meta held the letters are the window's commands, not the toggles.
    const int key = TorvaneModeBase::is_command_chord(event) ? 0 : event->key();
    bool handled = true;
    switch (key) {
    case Qt::Key_C:
        show_curves = !show_curves;
        refresh_overlays();
        break;
    case Qt::Key_S:
        show_skeleton = !show_skeleton;
        refresh_overlays();
        break;
    case Qt::Key_M:
        if (developer_mode(main)) {
            show_mesh = !show_mesh;
            refresh_overlays();
        } else {
            handled = false;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Held keys repeat: the first press hides the enhanced view.
        if (!event->isAutoRepeat() && own_display_update) {
            own_display_update = false;
            if (main && main->inq_signals())
                emit main->inq_signals()->setShowEnhanced(false);
            update_display_image();
            if (canvas)
                canvas->refresh(QRect());
        }
        break;
    default:
        handled = false;
        break;
    }
    // 'A' toggles the animation itself and Ctrl starts a pan: neither stops it.
    if (animating && event->key() != Qt::Key_Control && event->key() != Qt::Key_A)
        stop_animation();
    TorvaneModeBase::key_press_event(event);
    if (handled)
        event->accept();
}

void TorvaneModeEditBase::key_release_event(QKeyEvent* event)
{
    if (!event)
        return;
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !event->isAutoRepeat() && !own_display_update) {
        own_display_update = true;
        if (main && main->inq_signals())
            emit main->inq_signals()->setShowEnhanced(true);
        update_display_image();
        if (canvas)
            canvas->refresh(QRect());
        event->accept();
        return;
    }
    TorvaneModeBase::key_release_event(event);
}

// ---- display and animation ---------------------------------------------------------------

void TorvaneModeEditBase::update_display_image()
{
    if (animating)
        return;
    // While Return is held the photograph is shown as it came, without the edits.
    const bool warped = draw_warped;
    draw_warped = warped && own_display_update;
    TorvaneModeBase::update_display_image();
    draw_warped = warped;
}

void TorvaneModeEditBase::start_animation()
{
    // Without a person there is nothing to play: the interface still follows the state.
    if (animation && active)
        animation->start();
    animating = true;
    if (main && main->inq_signals())
        emit main->inq_signals()->setAnimating(true);
}

void TorvaneModeEditBase::stop_animation()
{
    if (animation)
        animation->stop();
    animating = false;
    if (main && main->inq_signals())
        emit main->inq_signals()->setAnimating(false);
    // The mode's own picture replaces the last frame.
    update_display_image();
    if (canvas)
        canvas->refresh(QRect());
}
