/*
 * Lets the user drag handles and joints until the curves of one body part, the current curve set,
 * follow the outline in the photograph. Starting the mode builds curves for persons who have none
 * and settles on a set with an outline; the drawers are then made from that set and refreshed from
 * the model. A drag changes no curve directly: drag_to pushes undo commands, and show_changed_set
 * brings the set a step changed back into view. The index curve_set selects what drawing, view and
 * dragging work on, and the drag fields hold from a press until end_drag.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupAdjustCurve.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveImageFitter.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetComputeStats.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawAdjustCurveBone.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCurveHandle.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCurveRegion.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCurveSpline.h"
#include "AuthoringTools/Torvane/Draw/VQLabelHTMLDraw.h"
#include "AuthoringTools/Torvane/Modes/CommandCurveMoveHandle.h"
#include "AuthoringTools/Torvane/Modes/CommandCurveMoveJoint.h"
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupColours.h"
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupText.h"
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupViewRect.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QUndoStack>

#include <algorithm>
#include <cmath>

using BodySculpting::BodyCurve;
using BodySculpting::BodyCurveSet;
using BodySculpting::BodyModel;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VString;

namespace {

// The curve fitter's strip height and width (pixels) and band depth (unit distances).
constexpr double fitter_strip_height = 100.0;
constexpr double fitter_strip_width = 200.0;
constexpr double fitter_band_depth = 0.8;

// Layers of the stage's drawers, bottom to top.
constexpr int region_layer = 0;
constexpr int curve_layer = 1;
constexpr int bone_layer = 2;
constexpr int handle_layer = 3;
constexpr int prompt_layer = 4;

// Chooses by the sex of the model's face; a model without a face gets the male statistics. The
// result may be null, which build_curve_sets treats like empty statistics.
BodySculpting::BodyCurveSetComputeStats* statistics_for(const BodySculpting::BodyModelProject& project,
                                                        const BodyModel& model)
{
    const bool female = model.inq_face() != nullptr && model.inq_face()->is_female();
    return female ? project.inq_female_curve_stats() : project.inq_male_curve_stats();
}

} // namespace

TorvaneModeMarkupAdjustCurve::TorvaneModeMarkupAdjustCurve(TorvaneMain* main_in) : TorvaneModeBase(main_in)
{
    mute_colours = true;
}

TorvaneModeMarkupAdjustCurve::~TorvaneModeMarkupAdjustCurve() = default;

// ---- statics ---------------------------------------------------------------------------

void TorvaneModeMarkupAdjustCurve::build_curve_sets(BodySculpting::BodyModelProject& project)
{
    BodySculpting::BodyModels* models = project.inq_body_models();
    // The persons without curves are listed before anything is built, because building gives them
    // curves and the later loops must still know who was new.
    std::vector<BodyModel*> fresh;
    for (int i = 0; i < project.inq_no_body_models(); ++i)
        if (BodyModel* model = project.inq_body_model(static_cast<unsigned>(i)); model->inq_no_curves() == 0)
            fresh.push_back(model);
    // With no new person nothing below runs, so starting the stage again does not reset the edited
    // copies.
    if (fresh.empty())
        return;
    BodySculpting::BodyCurveImageFitter fitter(&project, fitter_strip_height, fitter_strip_width, fitter_band_depth);
    for (BodyModel* model : fresh) {
        const BodySculpting::BodyCurveSetComputeStats* statistics = statistics_for(project, *model);
        // A person with usable statistics is skipped here and left without curves for
        // build_missing_curve_sets after the loop.
        if (statistics != nullptr && !statistics->is_empty())
            continue;
        // Without statistics the standard sets take the neutral prior, their curves are
        // laid out from it and then fitted where the fitter can.
        model->rebuild_curve_sets(nullptr);
        model->set_curve_statistics(nullptr);
        model->update_curves(false);
        for (BodyCurveSet* set : model->inq_curve_sets()) {
            fitter.fit_curve_set(*set);
            set->update_validity();
        }
    }
    // The persons whose sex has statistics: from them.
    models->build_missing_curve_sets(&fitter);
    for (BodyModel* model : fresh)
        for (BodyCurve* curve : model->collect_curves())
            curve->reset_visibility();
    // Edited copies made before the curves existed follow the markup.
    if (project.inq_no_target_body_models() > 0)
        project.reset_target_body_models(true);
}

bool TorvaneModeMarkupAdjustCurve::is_movable_joint(int joint)
{
    // 0 forehead, 1 chin, 2 chest, 9 pelvis.
    return joint >= 0 && joint < markup_joint_count && joint != 0 && joint != 1 && joint != 2 && joint != 9;
}

// Places count handles at equal steps, rounded to whole knots. With 10 splines and a count of 2
// the steps are 10/3 and 20/3, which gives knots 3 and 7. With one spline and a count of 1 the
// step is 0.5, which lround takes up to knot 1, the end of the curve. Fewer than one spline gives
// an empty list.
std::vector<int> TorvaneModeMarkupAdjustCurve::inq_handle_knots(int no_splines)
{
    std::vector<int> knots;
    if (no_splines < 1)
        return knots;
    const int count = std::max(1, static_cast<int>(std::lround(static_cast<double>(no_splines) / segments_per_handle)));
    // Evenly inside the curve: its ends lie at the joints, whose handles are there.
    for (int i = 1; i <= count; ++i) {
        const int knot = static_cast<int>(std::lround(static_cast<double>(i) * no_splines / (count + 1)));
        // The rounded knots never decrease, so comparing with the last one is enough to drop
        // duplicates. A short curve can therefore have fewer handles than count.
        if (knots.empty() || knot != knots.back())
            knots.push_back(knot);
    }
    return knots;
}

// Divides the knots 0 to no_splines among the handles so that each knot belongs to one handle. The
// border lies halfway, and the integer division gives the middle knot to the earlier handle: knots
// 3 and 7 of 10 splines have the spans 0 to 5 and 6 to 10. A knot that carries no handle gets a
// span of itself alone.
std::pair<int, int> TorvaneModeMarkupAdjustCurve::inq_handle_span(int no_splines, int knot)
{
    const std::vector<int> knots = inq_handle_knots(no_splines);
    const auto at = std::find(knots.begin(), knots.end(), knot);
    if (at == knots.end())
        return {knot, knot};
    const int first = at == knots.begin() ? 0 : (*(at - 1) + knot) / 2 + 1;
    const int last = at + 1 == knots.end() ? no_splines : (knot + *(at + 1)) / 2;
    return {first, last};
}

// Finds for each handle the curve position of the point placed with it, negative where there is
// none. When there are as many placed points as handles they are paired in order; otherwise each
// handle takes the first point in its own span. With handles at 3 and 7 of 10 splines and points
// found at 4 and 5, pairing gives 4 to the first and 5 to the second, while the spans would give 4
// to the first and nothing to the second.
std::vector<double> TorvaneModeMarkupAdjustCurve::inq_handle_points(
    const BodySculpting::BodyCurveSetPositioner& positioner, int curve, int no_splines)
{
    const std::vector<int> knots = inq_handle_knots(no_splines);
    std::vector<double> placed;
    for (int k = 0; k <= no_splines; ++k)
        if (const double at = positioner.inq_first_constraint(curve, k, k); at >= 0.0)
            placed.push_back(at);
    if (placed.size() == knots.size())
        return placed;
    std::vector<double> points;
    for (const int knot : knots) {
        const auto [first, last] = inq_handle_span(no_splines, knot);
        points.push_back(positioner.inq_first_constraint(curve, first, last));
    }
    return points;
}

QString TorvaneModeMarkupAdjustCurve::inq_curve_set_name(int set)
{
    switch (set) {
    case 0: return tr("right arm");
    case 1: return tr("left arm");
    case 2: return tr("torso");
    case 3: return tr("right leg");
    case 4: return tr("left leg");
    default: return QString();
    }
}

// ---- the mode --------------------------------------------------------------------------

BodyModel* TorvaneModeMarkupAdjustCurve::inq_model() const
{
    return session ? session->inq_current_body_model() : nullptr;
}

// On a model inq_no_curves counts the curve sets, whereas on a set the same name counts its
// curves. Null stands for no current person as well as for an index out of range, and the drawing,
// view and press code then stops early.
BodyCurveSet* TorvaneModeMarkupAdjustCurve::inq_set() const
{
    BodyModel* model = inq_model();
    if (!model || curve_set < 0 || curve_set >= model->inq_no_curves())
        return nullptr;
    return model->inq_curve(static_cast<unsigned>(curve_set));
}

int TorvaneModeMarkupAdjustCurve::inq_no_curve_sets() const
{
    BodyModel* model = inq_model();
    return model ? model->inq_no_curves() : 0;
}

// One valid curve is enough. A set with no curves, or with invalid ones alone, is passed over by
// inq_neighbour_set.
bool TorvaneModeMarkupAdjustCurve::has_shown_outline(int set) const
{
    BodyModel* model = inq_model();
    if (!model || set < 0 || set >= model->inq_no_curves())
        return false;
    const std::vector<BodyCurve*> curves = model->inq_curve(static_cast<unsigned>(set))->inq_curves();
    return std::any_of(curves.begin(), curves.end(), [](const BodyCurve* curve) { return curve->is_valid(); });
}

// The sign of step gives the direction, and the search begins beside curve_set, so the current set
// is not its own neighbour. The step must not be 0: the loop would then stay on a set without an
// outline forever.
int TorvaneModeMarkupAdjustCurve::inq_neighbour_set(int step) const
{
    for (int set = curve_set + step; set >= 0 && set < inq_no_curve_sets(); set += step)
        if (has_shown_outline(set))
            return set;
    return -1;
}

void TorvaneModeMarkupAdjustCurve::start_mode(const VString& argument)
{
    TorvaneModeBase::start_mode(argument);
    end_drag();
    BodySculpting::BodyModelProject* project = inq_project();
    if (project == nullptr)
        return;
    build_curve_sets(*project);
    // The index is kept from the last time the mode ran and may lie beyond the sets of the present
    // person. The inner max matters when there are no sets: the bounds are then 0 and 0 rather
    // than 0 and -1, which std::clamp does not allow.
    curve_set = std::clamp(curve_set, 0, std::max(0, inq_no_curve_sets() - 1));
    if (!has_shown_outline(curve_set)) {
        // A later set is preferred to an earlier one. When no set has an outline, curve_set stays
        // as it is and the stage opens without visible curves.
        const int shown = inq_neighbour_set(1) >= 0 ? inq_neighbour_set(1) : inq_neighbour_set(-1);
        if (shown >= 0)
            curve_set = shown;
    }
    if (TorvaneSignals* hub = main->inq_signals()) {
        emit hub->gotoQMLMarkupStage(curve_stage);
        emit hub->allowQMLMarkupStage(curve_stage);
        const BodyModel* model = inq_model();
        emit hub->setCurveWidgetFemale(model == nullptr || model->inq_face() == nullptr || model->inq_face()->is_female());
        emit hub->showFinishMarkupDialog(false);
        hub->set_help_panel(VString("markup_curves"));
    }
    emit_stage_signals();
}

bool TorvaneModeMarkupAdjustCurve::end_mode(const VString& next_mode)
{
    end_drag();
    // This call has to come before remove_draws, which frees shown_splines: in the other order
    // live curve drawers would for a while point at freed splines.
    const bool result = TorvaneModeBase::end_mode(next_mode);
    // The canvas deleted the drawers.
    remove_draws();
    if (TorvaneSignals* hub = main ? main->inq_signals() : nullptr)
        emit hub->setNextPrevArrowsVisible(false, false);
    return result;
}

void TorvaneModeMarkupAdjustCurve::emit_stage_signals()
{
    TorvaneSignals* hub = main ? main->inq_signals() : nullptr;
    if (!hub)
        return;
    emit hub->setCurveWidgetSet(curve_set);
    // From the last set with an outline the overlap stage may be reached.
    if (inq_neighbour_set(1) < 0)
        emit hub->allowQMLMarkupStage(overlap_stage);
    emit hub->setNextPrevArrowsVisible(true, true);
}

// The drag is dropped first because its curve, knot and joint numbers refer to the old set. The
// index changes before the signals, drawers and view, which all read it.
void TorvaneModeMarkupAdjustCurve::go_to_set(int set)
{
    end_drag();
    curve_set = set;
    emit_stage_signals();
    rebuild_draws();
    show_set_view();
}

// With outlines in sets 0 and 3 only, repeated calls from set 0 lead to set 3 and then out to the
// overlap stage. prevCurveSet mirrors this and leaves to the skeleton stage.
void TorvaneModeMarkupAdjustCurve::nextCurveSet()
{
    if (const int next = inq_neighbour_set(1); next >= 0)
        go_to_set(next);
    else
        main->gotoCPPMarkupStage(overlap_stage);
}

void TorvaneModeMarkupAdjustCurve::prevCurveSet()
{
    if (const int previous = inq_neighbour_set(-1); previous >= 0)
        go_to_set(previous);
    else
        main->gotoCPPMarkupStage(skeleton_stage);
}

// Only the range is checked, so a direct choice, unlike the next and previous steps, can land on a
// set without an outline.
void TorvaneModeMarkupAdjustCurve::setCurrentCurveSet(int curve_set_in)
{
    if (curve_set_in < 0 || curve_set_in >= inq_no_curve_sets())
        return;
    go_to_set(curve_set_in);
}

void TorvaneModeMarkupAdjustCurve::show_changed_set(int person, int set)
{
    if (!main || !session)
        return;
    // The person is switched before anything is drawn, since inq_set takes its curves from the
    // session's current person.
    session->set_current_person(person);
    if (main->inq_main_mode() != this) {
        // Back to the stage, at the set the step changed (whichever stage is current).
        curve_set = set;
        main->set_mode(TorvaneModeId::markup_adjust_curve, true);
        return;
    }
    if (set != curve_set)
        go_to_set(set);
    else
        refresh_draws();
}

// ---- drawers -----------------------------------------------------------------------------

void TorvaneModeMarkupAdjustCurve::add_draws(TorvaneCanvasController*)
{
    update_display_image();
    rebuild_draws();
    set_active(true);
    show_set_view();
}

// Forgets the drawers without deleting them, so the canvas must have destroyed or released them
// already. The splines are owned here and are freed by the last clear.
void TorvaneModeMarkupAdjustCurve::remove_draws()
{
    curve_draws.clear();
    handle_draws.clear();
    bone_draw = nullptr;
    region_draw = nullptr;
    prompt_draw = nullptr;
    shown_splines.clear();
}

// Used while the canvas lives on: it first gives up the drawers, then those it hands back are
// deleted, and the splines they point to are freed last.
void TorvaneModeMarkupAdjustCurve::remove_set_draws()
{
    if (draw_canvas) {
        std::vector<VQDraw*> listed;
        for (VQDraw* d : curve_draws)
            listed.push_back(d);
        for (VQDraw* d : handle_draws)
            listed.push_back(d);
        const std::vector<VQDraw*> others {bone_draw, region_draw, prompt_draw};
        for (VQDraw* d : others)
            if (d)
                listed.push_back(d);
        for (VQDraw* d : draw_canvas->remove_draw_list(listed))
            delete d;
    }
    remove_draws();
}

void TorvaneModeMarkupAdjustCurve::rebuild_draws()
{
    remove_set_draws();
    BodyCurveSet* set = inq_set();
    if (!draw_canvas || !set)
        return;
    region_draw = new TorvaneDrawCurveRegion(inq_region_colour());
    region_draw->set_z_order(region_layer);
    draw_canvas->add_draw(region_draw);
    for (int i = 0; i < set->inq_no_curves(); ++i) {
        const BodyCurve* curve = set->inq_curve(static_cast<unsigned>(i));
        // The drawer points at a copy of the spline, not at the model's own. Each copy sits behind
        // a unique_ptr so that its address holds while shown_splines grows; plain elements would
        // be moved and leave the earlier drawers with dangling pointers.
        shown_splines.push_back(std::make_unique<OrvixVisionLib::VCubicSplineCurve2D>(curve->inq_spline()));
        auto* draw = new TorvaneDrawCurveSpline(shown_splines.back().get(), inq_curve_colour());
        draw->moves_own_points = false;
        draw->pickable = false;
        draw->set_z_order(curve_layer);
        curve_draws.push_back(draw);
        draw_canvas->add_draw(draw);
        // Invalid curves get handles too, so a curve that becomes valid later needs only a change
        // of visibility in refresh_draws and no rebuild. The curve and knot stored in the handle
        // are what a drag passes to its command.
        for (int knot : inq_handle_knots(curve->inq_no_splines())) {
            auto* handle = new TorvaneDrawCurveHandle(inq_handle_colour());
            handle->curve = i;
            handle->knot = knot;
            handle->set_z_order(handle_layer);
            handle_draws.push_back(handle);
            draw_canvas->add_draw(handle);
        }
    }
    bone_draw = new TorvaneDrawAdjustCurveBone();
    bone_draw->set_z_order(bone_layer);
    draw_canvas->add_draw(bone_draw);
    prompt_draw = new VQLabelHTMLDraw(false, 200, 40, 40, 40);
    prompt_draw->pickable = false;
    prompt_draw->set_z_order(prompt_layer);
    // Below the workspace's step banner, which sits over the top of the canvas.
    prompt_draw->set_offset(VPoint2D(10.0, 60.0));
    prompt_draw->set_html(VString(wrap_in_font(
        tr("%1: drag the handles onto the outline of the body").arg(inq_curve_set_name(curve_set)), 0)));
    draw_canvas->add_draw(prompt_draw);
    refresh_draws();
}

void TorvaneModeMarkupAdjustCurve::refresh_draws()
{
    BodyCurveSet* set = inq_set();
    if (!draw_canvas || !set)
        return;
    const std::vector<BodyCurve*> curves = set->inq_curves();
    // Curves, drawers and splines are matched by index, so a different number of curves calls for
    // new drawers. rebuild_draws ends by calling this method again, and by then there is one
    // drawer for each curve.
    if (curves.size() != curve_draws.size()) {
        rebuild_draws();
        return;
    }
    region_draw->set_region(set->inq_bone_regions_and_junction());
    for (std::size_t i = 0; i < curves.size(); ++i) {
        *shown_splines[i] = curves[i]->inq_spline();
        curve_draws[i]->set_curve(shown_splines[i].get());
        curve_draws[i]->shown = curves[i]->is_valid();
        curve_draws[i]->visible = curves[i]->is_valid();
    }
    // A handle stands where the point placed with it is, otherwise on its own knot.
    const BodySculpting::BodyCurveSetPositioner* positioner = set->inq_positioner();
    std::vector<std::vector<double>> placed;
    for (int i = 0; i < static_cast<int>(curves.size()); ++i)
        placed.push_back(inq_handle_points(*positioner, i, curves[static_cast<std::size_t>(i)]->inq_no_splines()));
    for (TorvaneDrawCurveHandle* handle : handle_draws) {
        const BodyCurve* curve = curves[static_cast<std::size_t>(handle->curve)];
        // The knot test covers a curve that has lost splines since the handles were made: a handle
        // beyond the new end is hidden rather than evaluated.
        handle->visible = curve->is_valid() && handle->knot <= curve->inq_no_splines();
        if (!handle->visible)
            continue;
        const std::vector<int> knots = inq_handle_knots(curve->inq_no_splines());
        // The place of the knot in its list is also the place of its point in points. A knot no
        // longer in the list yields the list's size, fails the range test below and gets -1, which
        // sends the handle back to its own knot. Position 0 is a real place on the curve, hence
        // the comparison with >= further down.
        const auto order = static_cast<std::size_t>(std::find(knots.begin(), knots.end(), handle->knot) - knots.begin());
        const std::vector<double>& points = placed[static_cast<std::size_t>(handle->curve)];
        const double at = order < points.size() ? points[order] : -1.0;
        handle->position = curve->inq_spline_position(at >= 0.0 ? at : handle->knot);
    }
    // The set's bones, and a handle on each of their joints the user may move; the
    // joints are looked up by index over the whole skeleton.
    bone_draw->clear();
    const BodySculpting::Skeleton& skeleton = set->inq_body_model()->inq_skeleton();
    for (const BodySculpting::SkeletonEdge* bone : set->collect_bones())
        bone_draw->add_bone(skeleton.inq_edge_index(bone->inq_name()), bone->inq_vertex1()->inq_index(),
                            bone->inq_vertex2()->inq_index());
    for (int j = 0; j < markup_joint_count && j < skeleton.inq_no_vertices(); ++j)
        if (set->has_joint(j))
            bone_draw->set_joint(j, skeleton.inq_vertex_position(static_cast<unsigned>(j)), is_movable_joint(j));
    // A refresh in the middle of a joint drag thus ends with the dragged joint as the active one.
    if (drag_kind == DragKind::joint)
        bone_draw->active_joint = drag_joint;
    view_changed();
}

void TorvaneModeMarkupAdjustCurve::show_set_view()
{
    BodyCurveSet* set = inq_set();
    TorvaneCanvasViewManager* view_manager = inq_view_manager();
    if (!set || !view_manager)
        return;
    // The valid curves and the set's joints.
    OrvixVisionLib::VPoint2DVec points;
    // Knots 0 to inq_no_splines are sampled, so 10 splines give 11 points. The joints added below
    // let a set without a valid curve be framed as well.
    for (const BodyCurve* curve : set->inq_curves())
        if (curve->is_valid())
            for (int k = 0; k <= curve->inq_no_splines(); ++k)
                points.append_point(curve->inq_spline_position(k));
    const OrvixVisionLib::VPoint2DVec joints = set->inq_skeleton_points();
    for (int i = 0; i < joints.size(); ++i)
        if (joints[i].valid)
            points.append_point(joints[i]);
    const BodySculpting::BodyModelProject* project = inq_project();
    const VRect picture = project && project->inq_image() ? project->inq_image()->inq_image_size() : VRect();
    const VRect target = markup_view_rect(VRect(points, true), view_margin_factor, picture, draw_canvas);
    // With nothing to frame, the present view is kept.
    if (target.is_empty())
        return;
    view_manager->set_view_rect(BOUNDS_FROM_OTHER, target);
}

void TorvaneModeMarkupAdjustCurve::view_changed()
{
    if (TorvaneSignals* hub = main ? main->inq_signals() : nullptr)
        if (draw_canvas)
            emit hub->setNextPrevArrowsVisible(true, true);
    if (!prompt_draw || !draw_canvas)
        return;
    // The anchor is a point of the image, so it has to follow the visible corner whenever the view
    // changes; otherwise the prompt would scroll and zoom away with the photograph.
    const VRect visible = draw_canvas->inq_visible_image_rect();
    prompt_draw->set_anchor(VPoint2D(visible.inq_leftmost(), visible.inq_topmost()));
    draw_canvas->update();
}

// ---- input -----------------------------------------------------------------------------

void TorvaneModeMarkupAdjustCurve::mouse_press_event(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !draw_canvas || !inq_set())
        return;
    // Clearing the fields first keeps a drag whose release never arrived from mixing its curve or
    // joint with the new one.
    end_drag();
    // The handle or joint under the pointer was grabbed by the canvas before this.
    VQDraw* picked = inq_grabbed_draw();
    if (picked == nullptr)
        return;
    for (TorvaneDrawCurveHandle* handle : handle_draws)
        if (picked == handle) {
            drag_kind = DragKind::handle;
            drag_curve = handle->curve;
            drag_knot = handle->knot;
            // This is the handle's own position, not the pointer's, so the first move is measured
            // from where the handle stands.
            drag_last = handle->position;
        }
    // One drawer shows all the bones, so being picked does not yet tell which joint is meant. Its
    // active_joint does, and a joint without a handle starts no drag.
    if (picked == bone_draw && bone_draw->has_handle(bone_draw->active_joint)) {
        drag_kind = DragKind::joint;
        drag_joint = bone_draw->active_joint;
        drag_last = bone_draw->inq_joint_position(drag_joint);
    }
    // Stays true until a command of this drag has landed on the undo stack, which drag_to finds
    // out after each push.
    drag_starts_step = drag_kind != DragKind::none;
}

void TorvaneModeMarkupAdjustCurve::mouse_move_event(QMouseEvent* event)
{
    if (drag_kind == DragKind::none || !draw_canvas || (event->buttons() & Qt::LeftButton) == 0)
        return;
    const QPointF p = draw_canvas->map_to_image(*event);
    drag_to(VPoint2D(p.x(), p.y()));
}

void TorvaneModeMarkupAdjustCurve::mouse_release_event(QMouseEvent* event)
{
    if (drag_kind == DragKind::none || !draw_canvas)
        return;
    const QPointF p = draw_canvas->map_to_image(*event);
    drag_to(VPoint2D(p.x(), p.y()));
    // The release point has been applied as a last move. The drag ends before the redraw so that
    // refresh_draws no longer marks its joint as active.
    end_drag();
    refresh_draws();
}

void TorvaneModeMarkupAdjustCurve::key_press_event(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && drag_kind != DragKind::none) {
        // The drag's step is taken back; the canvas controller then cancels the grab.
        const bool pushed = drag_pushed;
        // The flag was copied because this call clears it. Without a step of its own on the stack,
        // the drag must not call undo, which would take back an earlier edit. One undo is made
        // however many moves were pushed, so this relies on the later commands merging into the
        // first.
        end_drag();
        if (pushed && main && main->inq_undo_stack())
            main->inq_undo_stack()->undo();
        event->accept();
        return;
    }
    TorvaneModeBase::key_press_event(event);
}

void TorvaneModeMarkupAdjustCurve::drag_to(const VPoint2D& point)
{
    if (drag_kind == DragKind::none || !main || !main->inq_undo_stack() || !session)
        return;
    // The distance is taken from the last point used, not from the last mouse event. A slow drag
    // of tiny moves therefore still takes effect once they add up to min_move.
    if (drag_last.valid && std::hypot(point.x - drag_last.x, point.y - drag_last.y) < min_move)
        return;
    const int person = session->inq_current_person();
    QUndoCommand* command = nullptr;
    if (drag_kind == DragKind::handle)
        command = new CommandCurveMoveHandle(this, person, curve_set, drag_curve, drag_knot, point, drag_starts_step);
    else
        command = new CommandCurveMoveJoint(this, person, curve_set, drag_joint, point, drag_starts_step);
    TorvaneUndoStack* stack = main->inq_undo_stack();
    // Gives the command that undo would take back next, or null when there is none.
    const auto top = [stack] { return stack->index() > 0 ? stack->command(stack->index() - 1) : nullptr; };
    const QUndoCommand* before = top();
    // The stack owns the command from here on and may already have deleted it when push returns,
    // after a merge or because it was obsolete, so the pointer is not used again.
    stack->push(command);
    // An obsolete first step (nothing moved) is not on the stack: the next move starts it.
    // The top command tells, not the index, which stays put on a full stack.
    if (drag_starts_step && top() != before) {
        // The following commands carry false and continue this step, and Escape now has something
        // to undo.
        drag_starts_step = false;
        drag_pushed = true;
    }
    drag_last = point;
    if (TorvaneSignals* hub = main->inq_signals())
        emit hub->windowModified();
}

// Can be called when no drag is running, which is why so many methods begin with it. Moves already
// pushed stay on the undo stack; only the Escape key takes them back.
void TorvaneModeMarkupAdjustCurve::end_drag()
{
    drag_kind = DragKind::none;
    drag_curve = drag_knot = drag_joint = -1;
    drag_starts_step = false;
    drag_pushed = false;
    drag_last = VPoint2D();
}

void TorvaneModeMarkupAdjustCurve::reset()
{
    TorvaneModeBase::reset();
    end_drag();
    curve_set = 0;
}

// A set index means nothing for the persons of another project, so the stage begins at set 0
// again; start_mode moves on if that set has no outline.
bool TorvaneModeMarkupAdjustCurve::init_for_project()
{
    end_drag();
    curve_set = 0;
    return true;
}
