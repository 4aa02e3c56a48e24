/*
 * Turns mouse and key input into edits of people's target bodies and of the picture's warp. A
 * press, move or release goes by the current tool to a warp step, to a drag of a body curve or
 * skeleton joint, or to the bulge-buster preview, and the finished edit lands on the undo stack as
 * a command. Each tool has its own radius and strength, and most tools have a partner that Shift
 * or the right button switches to. Drags copy the target bodies into the shape mode's snapshot
 * before they change them. The current tool must be set before the overlays are refreshed, since
 * the refresh picks cursors, curves and skeleton by it.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditTools.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelStoredForm.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/BodyModel/CurveSetDragWarp.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/Fitting/BulgeEstimator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawBulgeBusterPreview.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCircleCursor.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCurveSpline.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawSkeletonEdit.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawSquareCursor.h"
#include "AuthoringTools/Torvane/Modes/CommandToolsApplyBulgeBuster.h"
#include "AuthoringTools/Torvane/Modes/CommandToolsMoveCurve.h"
#include "AuthoringTools/Torvane/Modes/CommandToolsMoveSkeleton.h"
#include "AuthoringTools/Torvane/Modes/CommandToolsWarp.h"
#include "AuthoringTools/Torvane/Modes/CommandWarpingModesSectionOnOff.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/Network/TorvaneAnalytics.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPartition.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimeLine>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <memory>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VString;

namespace {

// The position in this table is the tool's number; tool_used_names, partners and the radius and
// strength arrays are indexed the same way, so a new tool needs an entry at the same place in each
// of them.
constexpr const char* tool_identifiers[TorvaneModeEditTools::tool_count] = {
    "bulge_buster", "drag", "expand", "edit body", "repair", "drag rigid", "edit body local", "contract", "revert"};
// The names the analytics record at a left release (none for the edit-body tools).
constexpr const char* tool_used_names[TorvaneModeEditTools::tool_count] = {
    "bulge_buster", "drag", "expand", "", "repair", "drag_rigid", "", "contract", "revert"};
// Partners point at each other, so switching twice ends on the tool it began with: drag (1) gives
// 5, drag rigid, and 5 gives 1. Entry 0 is its own partner, which makes a switch from the bulge
// buster do nothing.
constexpr int partners[TorvaneModeEditTools::tool_count] = {0, 5, 7, 6, 8, 1, 3, 2, 4};

// The curve sets that hold points placed on their curves take them into their priors and
// are made again from their positioners; the person is then held as the project file
// keeps him, so the picture shown is the one a save and a reopening give back. The other
// sets keep the curves they are held with: every edit ends with its positioners brought up
// to date with them, and made again they would only move by a rounding each time the
// section is entered or left or a tool is chosen.
void rebuild_targets_as_stored(BodySculpting::BodyModels& targets)
{
    for (int i = 0; i < targets.inq_no_body_models(); ++i) {
        BodySculpting::BodyModel* model = targets.inq(static_cast<unsigned>(i));
        // An empty place among the people is passed over; the rest are still rebuilt.
        if (model == nullptr)
            continue;
        // Rounding covers the whole person, so it waits until all of his sets are through and is
        // done once. A person with no placed points in any set is left exactly as he is.
        bool rebuilt = false;
        for (BodySculpting::BodyCurveSet* set : model->inq_curve_sets()) {
            const std::vector<BodySculpting::BodyCurve*> curves = set->inq_curves();
            // A set without any curves counts as having no placed points and is skipped as well.
            if (std::none_of(curves.begin(), curves.end(),
                             [](const BodySculpting::BodyCurve* c) { return !c->inq_constrained_points().empty(); }))
                continue;
            set->apply_positioner();
            rebuilt = true;
        }
        if (rebuilt)
            BodySculpting::round_to_stored_form(*model);
    }
}

// The people's bulge records just estimated, held as the project file keeps them.
void hold_targets_as_stored(BodySculpting::BodyModelProject* project)
{
    // Rounds all the target people at once, and does nothing without a project or targets. The
    // drags call this before they build their undo command, so that the command sees the rounded
    // bodies.
    if (project != nullptr && project->inq_target_body_models() != nullptr)
        BodySculpting::round_to_stored_form(*project->inq_target_body_models());
}

} // namespace

// Radii and strengths start at 0.5 for every tool. The hold time line is a child of this object
// and drives mouse_pressed_update while a button rests. The estimator starts without a project, so
// set_project has to come before each use of it.
TorvaneModeEditTools::TorvaneModeEditTools(TorvaneMain* main_in)
    : TorvaneModeEditBase(main_in),
      relative_radii(std::make_unique<OrvixVisionLib::VArray>(OrvixVisionLib::VArray::ones_array(tool_count, 1, 1) * 0.5)),
      strengths(std::make_unique<OrvixVisionLib::VArray>(OrvixVisionLib::VArray::ones_array(tool_count, 1, 1) * 0.5)),
      hold_time_line(new QTimeLine(hold_milliseconds, this)), circle_cursor(new TorvaneDrawCircleCursor(this)),
      square_cursor(new TorvaneDrawSquareCursor(this)), bulge_buster_preview(new TorvaneDrawBulgeBusterPreview(this)),
      warp_estimator(std::make_unique<BodySculpting::BulgeEstimator>(nullptr)),
      saved_positioner_parameters(std::make_unique<OrvixVisionLib::VArray>())
{
    // With a linear curve the value changes evenly over the hold, so the ticks that arrive through
    // valueChanged are evenly spaced; Qt's default curve slows down at both ends.
    hold_time_line->setEasingCurve(QEasingCurve::Linear);
    hold_time_line->setUpdateInterval(hold_tick_milliseconds);
    connect(hold_time_line, &QTimeLine::valueChanged, this, &TorvaneModeEditTools::mouse_pressed_update);
}

// The time line goes with its parent and is only stopped here. The cursors and the preview let go
// of their drawers first and are then deleted while this object's own members still exist.
TorvaneModeEditTools::~TorvaneModeEditTools()
{
    hold_time_line->stop();
    circle_cursor->forget_drawer();
    square_cursor->forget_drawer();
    delete circle_cursor;
    delete square_cursor;
    bulge_buster_preview->forget_drawers();
    delete bulge_buster_preview;
}

// ---- the tool table --------------------------------------------------------------------------

QString TorvaneModeEditTools::tool_identifier(int tool)
{
    // A number outside the table gives an empty string instead of reading past its end.
    return tool >= 0 && tool < tool_count ? QString::fromLatin1(tool_identifiers[tool]) : QString();
}

// A number outside the table is returned unchanged. switch_to_partner_tool takes a tool that
// equals its partner as having nowhere to go, so such a number leads to no switch.
int TorvaneModeEditTools::partner_tool(int tool)
{
    return tool >= 0 && tool < tool_count ? partners[tool] : tool;
}

// The tools that warp the picture under the circle cursor. push_warp_step asks this before it
// builds a step, which keeps the bulge buster and the two edit-body tools from making warp steps.
bool TorvaneModeEditTools::is_brush_tool(int tool)
{
    return tool == drag_tool || tool == drag_rigid_tool || tool == expand_tool || tool == contract_tool ||
           tool == repair_tool || tool == revert_tool;
}

double TorvaneModeEditTools::inq_tool_relative_radius() const
{
    return inq_tool_relative_radius(current_tool);
}

double TorvaneModeEditTools::inq_tool_relative_radius(int tool) const
{
    // The stored radius is a plain factor, whereas the panel works with its base-ten logarithm;
    // see set_brush_size_from_qml for the conversion.
    return tool >= 0 && tool < tool_count ? (*relative_radii)(tool) : 0.0;
}

double TorvaneModeEditTools::inq_tool_strength() const
{
    return inq_tool_strength(current_tool);
}

double TorvaneModeEditTools::inq_tool_strength(int tool) const
{
    return tool >= 0 && tool < tool_count ? (*strengths)(tool) : 0.0;
}

// Gives 0 when there is no project or no current person, and 1 when there is a person without a
// usable face box. A caller can therefore tell "nobody" from "no measure".
double TorvaneModeEditTools::inq_face_width() const
{
    const BodySculpting::BodyModel* person =
        session != nullptr && session->inq_project() != nullptr ? session->inq_current_body_model() : nullptr;
    if (person == nullptr)
        return 0.0;
    const BodySculpting::BodyModelFace* face = person->inq_face();
    const double width = face != nullptr ? face->inq_face_rect().width : 0.0;
    // A person without a face box measures in image units rather than in nothing.
    return width > 0.0 ? width : 1.0;
}

double TorvaneModeEditTools::inq_bulge_buster_radius() const
{
    // The slider moves this radius only a little around 0.15 of the face width. With the starting
    // value 0.5 and a face 200 wide it is (0.015 + 0.15) * 200 = 33; at 1.0 it would be 36.
    return (0.03 * (*relative_radii)(bulge_buster_tool) + 0.15) * inq_face_width();
}

// Unlike the bulge buster's radius, this one falls back to a fixed default both without a person
// and without a face box, so the result does not drop to 0 for want of a face.
double TorvaneModeEditTools::inq_local_curve_radius() const
{
    const BodySculpting::BodyModel* person =
        session != nullptr && session->inq_project() != nullptr ? session->inq_current_body_model() : nullptr;
    const BodySculpting::BodyModelFace* face = person != nullptr ? person->inq_face() : nullptr;
    // A person without a face box has no width to measure by: a radius of 0 would make
    // every local drag do nothing.
    const double face_width = face != nullptr ? face->inq_face_rect().width : 0.0;
    // Written as a negated comparison so that a width that is not a number also takes the default.
    if (!(face_width > 0.0))
        return default_local_curve_radius;
    // With the starting value 0.5 and a face 200 wide, a local drag reaches 100 image units.
    return (*relative_radii)(edit_body_local_tool) * face_width;
}

// Null when there is no main object or when the mode found is of another type; callers check for
// it before they touch the snapshot.
TorvaneModeEditShape* TorvaneModeEditTools::inq_shape_mode() const
{
    return main != nullptr ? qobject_cast<TorvaneModeEditShape*>(main->inq_mode(TorvaneModeId::edit_shape))
                           : nullptr;
}

// The warper is reached through the cached manipulator and is given out only while a project is
// open. Callers must expect null.
BodySculpting::ImageWarper* TorvaneModeEditTools::inq_image_warper()
{
    BodySculpting::ImageManipulator* manipulator = inq_cached_image_manipulator();
    return manipulator != nullptr && inq_project() != nullptr ? manipulator->inq_image_warper() : nullptr;
}

void TorvaneModeEditTools::run_guarded(bool guard, const std::function<void()>& send)
{
    // The former guard value is put back rather than false, so a guarded call made inside another
    // one leaves the outer guard standing. While the guard is up, the size and section handlers
    // drop what the panel sends back.
    const bool was = qml_echo_guard;
    qml_echo_guard = guard;
    send();
    qml_echo_guard = was;
}

// ---- choosing tools --------------------------------------------------------------------------

void TorvaneModeEditTools::choose_brush_tool(int tool)
{
    // Shared by the bulge buster and all the brushes. The cursors and the preview are hidden
    // first, and the overlay refresh at the end works from the new tool. While the mode is
    // inactive that refresh does nothing, but the choice of tool still holds.
    show_skeleton = false;
    show_curves = tool == bulge_buster_tool;
    if (circle_cursor->has_drawer())
        circle_cursor->set_visible(false);
    preview_set_visible(false);
    if (square_cursor->has_drawer())
        square_cursor->set_visible(false);
    // Must come before the note and the overlay refresh, since both read the current tool.
    current_tool = tool;
    update_tool_note();
    // Curve sets that hold placed points are made again here, which can move their outlines. The
    // warper's constraints are marked dirty after that, so that its next pass starts from the
    // rebuilt targets.
    if (BodySculpting::BodyModelProject* project = inq_project())
        if (project->inq_target_body_models() != nullptr)
            rebuild_targets_as_stored(*project->inq_target_body_models());
    if (BodySculpting::ImageWarper* warper = inq_image_warper())
        warper->set_constraints_dirty();
    refresh_overlays();
}

void TorvaneModeEditTools::set_drag_tool()
{
    choose_brush_tool(drag_tool);
}

void TorvaneModeEditTools::set_drag_rigid_tool()
{
    choose_brush_tool(drag_rigid_tool);
}

void TorvaneModeEditTools::set_expand_tool()
{
    choose_brush_tool(expand_tool);
}

void TorvaneModeEditTools::set_contract_tool()
{
    choose_brush_tool(contract_tool);
}

void TorvaneModeEditTools::set_repair_tool()
{
    choose_brush_tool(repair_tool);
}

void TorvaneModeEditTools::set_revert_tool()
{
    choose_brush_tool(revert_tool);
}

void TorvaneModeEditTools::set_bulge_buster_tool()
{
    choose_brush_tool(bulge_buster_tool);
}

void TorvaneModeEditTools::update_tool_note()
{
    // The bulge buster finds nothing to correct where the estimate found no edge along
    // any outline of the person: the section says so while it is chosen.
    QString note;
    // The note stays empty for other tools and when nobody is selected. A person without contours
    // counts as one where no edge was found.
    BodySculpting::BodyModel* target = session != nullptr ? session->inq_current_target_body_model() : nullptr;
    if (current_tool == bulge_buster_tool && target != nullptr) {
        bool found = false;
        if (target->has_contours())
            for (const BodySculpting::BulgeContourRef& ref : target->inq_contours().inq_contour_refs())
                found = found || (ref.estimated != nullptr && ref.estimated->size() > 0);
        if (!found)
            note = tr("The bulge buster found no edge along this person's outline: there is nothing to fix.");
    }
    // Compared with the note last sent, so that choosing the same tool repeatedly does not send
    // the same text again.
    if (note != tool_note) {
        tool_note = note;
        emit toolNoteChanged(tool_note);
    }
}

// Unlike a brush choice, this leaves the targets as they are and does not rebuild the curve sets.
// Whether curves show follows the edit-body setting; the skeleton is off, because this tool works
// on the curves.
void TorvaneModeEditTools::set_curves_local_tool()
{
    show_curves = edit_body_show_curves;
    show_skeleton = false;
    if (circle_cursor->has_drawer())
        circle_cursor->set_visible(false);
    preview_set_visible(false);
    if (square_cursor->has_drawer())
        square_cursor->set_visible(false);
    current_tool = edit_body_local_tool;
    update_tool_note();
    if (BodySculpting::ImageWarper* warper = inq_image_warper())
        warper->set_constraints_dirty();
    refresh_overlays();
}

// Does not hide the cursors or the preview itself: the overlay refresh does that for this tool
// when the mode is active.
void TorvaneModeEditTools::set_curves_tool()
{
    show_curves = edit_body_show_curves;
    show_skeleton = edit_body_show_skeleton;
    current_tool = edit_body_tool;
    update_tool_note();
    if (BodySculpting::ImageWarper* warper = inq_image_warper())
        warper->set_constraints_dirty();
    refresh_overlays();
}

void TorvaneModeEditTools::switch_to_partner_tool()
{
    // Does the work for Shift and for the right button, on the way there and on the way back. Each
    // caller keeps its own toggle flag, since this method does not record which of the two tools
    // was the first.
    const int partner = partner_tool(current_tool);
    if (partner == current_tool)
        return;
    if (TorvaneSignals* hub = inq_hub())
        emit hub->setToolsModeTool(tool_identifier(partner));
    // The partner is chosen here as well, so that the switch holds whether or not a panel
    // answers; the panel's answer chooses the same tool again.
    switch (partner) {
    case edit_body_tool: set_curves_tool(); break;
    case edit_body_local_tool: set_curves_local_tool(); break;
    default: choose_brush_tool(partner); break;
    }
    // The cursor takes the partner's own radius. Drag rigid is left out, so going from drag to
    // drag rigid keeps the circle at the size it had, and edit body shows no brush cursor to size.
    if (partner == edit_body_local_tool)
        square_cursor->set_relative_radius((*relative_radii)(partner), mouse_inside);
    else if (partner != edit_body_tool && partner != drag_rigid_tool)
        circle_cursor->set_relative_radius((*relative_radii)(partner), mouse_inside);
}

// ---- size, strength, section ------------------------------------------------------------------

void TorvaneModeEditTools::set_brush_size_from_qml(double brush_size)
{
    // Refused while this mode is itself sending to the panel, and for values that are not finite,
    // which would otherwise be stored as a radius and passed on to the cursors.
    if (qml_echo_guard || !std::isfinite(brush_size) || current_tool < 0 || current_tool >= tool_count)
        return;
    // The panel sends a base-ten logarithm: 0 means a factor of 1, -0.301 about 0.5, and -1 means
    // 0.1.
    const double a = std::pow(10.0, brush_size);
    (*relative_radii)(current_tool) = a;
    // The partner whose size follows, and the cursor that shows it.
    int shared = -1;
    // Expand shares its size with contract, and repair with revert. Drag and drag rigid each keep
    // their own, although they share their strength.
    switch (current_tool) {
    case expand_tool: shared = contract_tool; break;
    case contract_tool: shared = expand_tool; break;
    case repair_tool: shared = revert_tool; break;
    case revert_tool: shared = repair_tool; break;
    default: break;
    }
    if (shared >= 0) {
        (*relative_radii)(shared) = a;
        // The partner's slider gets the panel's logarithm, not the factor that was stored.
        emit setToolRadius(tool_identifier(shared), brush_size);
    }
    // Runs after the new factor is stored, because the bulge buster's preview takes a radius
    // worked out from the stored value instead of the factor itself.
    switch (current_tool) {
    case bulge_buster_tool: preview_set_brush_size(inq_bulge_buster_radius()); break;
    case drag_tool:
    case expand_tool:
    case contract_tool:
    case repair_tool:
    case revert_tool: circle_cursor->set_relative_radius(a, mouse_inside); break;
    case edit_body_local_tool: square_cursor->set_relative_radius(a, mouse_inside); break;
    default:
        // Drag rigid keeps the cursor's present size; edit body shows none.
        break;
    }
    refresh_overlays();
}

void TorvaneModeEditTools::set_tool_strength_from_qml(double tool_strength)
{
    if (current_tool < 0 || current_tool >= tool_count || !std::isfinite(tool_strength))
        return;
    // The small addition keeps the stored strength above zero at the bottom of the slider: 0 is
    // stored as 0.001 and 1 as 1.001. The partner's slider is sent the value without the addition,
    // so the offset does not build up between the two.
    const double s = tool_strength + 0.001;
    // Writes both partners at once, so that a switch in the middle of work keeps the strength.
    auto set_pair = [this, s](int a, int b) {
        (*strengths)(a) = s;
        (*strengths)(b) = s;
    };
    switch (current_tool) {
    case bulge_buster_tool: (*strengths)(bulge_buster_tool) = s; break;
    case expand_tool:
        set_pair(expand_tool, contract_tool);
        emit setToolStrength(tool_identifier(contract_tool), tool_strength);
        break;
    case contract_tool:
        set_pair(expand_tool, contract_tool);
        emit setToolStrength(tool_identifier(expand_tool), tool_strength);
        break;
    case repair_tool:
        set_pair(repair_tool, revert_tool);
        emit setToolStrength(tool_identifier(revert_tool), tool_strength);
        break;
    case revert_tool:
        set_pair(repair_tool, revert_tool);
        emit setToolStrength(tool_identifier(repair_tool), tool_strength);
        break;
    case drag_rigid_tool:
        set_pair(drag_tool, drag_rigid_tool);
        emit setToolStrength(tool_identifier(drag_tool), tool_strength);
        break;
    default:
        set_pair(drag_tool, drag_rigid_tool);
        emit setToolStrength(tool_identifier(drag_rigid_tool), tool_strength);
        break;
    }
}

void TorvaneModeEditTools::set_section_on_from_qml(bool on)
{
    if (qml_echo_guard)
        return;
    // With a document open the change goes on the undo stack, and QUndoStack runs a command's redo
    // as soon as it is pushed. Without a document there is nothing to undo and only the flag
    // changes.
    if (session != nullptr && session->inq_file_is_open() && main != nullptr && main->inq_undo_stack() != nullptr)
        main->inq_undo_stack()->push(new CommandWarpingModesSectionOnOff(this, on));
    section_on = on;
}

void TorvaneModeEditTools::set_section_on(bool on)
{
    // Tells the panel under the guard, so that the panel's own report of the change is dropped by
    // set_section_on_from_qml and does not become a second undo entry.
    if (TorvaneSignals* hub = inq_hub())
        run_guarded(true, [hub, on] { emit hub->setSectionOn(QString::fromLatin1(section_handle), on); });
    section_on = on;
}

void TorvaneModeEditTools::set_shape_section_on(bool on)
{
    // Switching the shape section re-derives the targets from its sliders: only a real
    // change may do that, or a step's own target edits would be lost.
    TorvaneModeEditShape* shape = inq_shape_mode();
    if (shape != nullptr && shape->inq_section_on() != on)
        shape->set_section_on(on);
}

// ---- keys and the pointer entering and leaving -------------------------------------------------

void TorvaneModeEditTools::key_press_event(QKeyEvent* event)
{
    if (event == nullptr)
        return;
    // A command chord is turned into 0, which matches none of the cases, so a shortcut that
    // contains one of these keys does not also change a tool. The base still gets the event
    // afterwards.
    switch (is_command_chord(event) ? 0 : event->key()) {
    case Qt::Key_ParenLeft:
    // The keys send the wanted value to the panel and do not store it here. Held within 0 to 1:
    // from 0.03 one press of 9 asks for 0, not -0.02.
    case Qt::Key_9: emit setCurrentToolStrength(std::max(0.0, inq_tool_strength() - 0.05)); break;
    case Qt::Key_ParenRight:
    case Qt::Key_0: emit setCurrentToolStrength(std::min(1.0, inq_tool_strength() + 0.05)); break;
    case Qt::Key_BracketLeft:
    // A step of 0.1 in the logarithm scales the radius by about 0.79 going down or 1.26 going up,
    // so 0.5 becomes about 0.4 or 0.63. The step feels alike for small and large brushes.
    case Qt::Key_BraceLeft: emit setCurrentToolRadius(std::log10(inq_tool_relative_radius()) - 0.1); break;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: emit setCurrentToolRadius(std::log10(inq_tool_relative_radius()) + 0.1); break;
    case Qt::Key_C:
        // The edit base turns the curves over next: the brushes keep what it shows.
        brush_show_curves = !show_curves;
        break;
    case Qt::Key_Tab: emit nextTool(); break;
    // The flag lets enter_event notice a Shift that was released while the pointer was elsewhere
    // and whose release did not arrive here.
    case Qt::Key_Shift:
        shift_toggle = true;
        switch_to_partner_tool();
        break;
    default: break;
    }
    TorvaneModeEditBase::key_press_event(event);
}

void TorvaneModeEditTools::key_release_event(QKeyEvent* event)
{
    // Relies on partners pointing at each other: a second switch returns to the tool that was in
    // use before Shift went down.
    if (event != nullptr && event->key() == Qt::Key_Shift) {
        shift_toggle = false;
        switch_to_partner_tool();
    }
    TorvaneModeEditBase::key_release_event(event);
}

void TorvaneModeEditTools::enter_event()
{
    mouse_inside = true;
    // If another tool was chosen while the pointer was away, a button remembered as held belongs
    // to a stroke of the former tool and must not go on with the new one.
    if (current_tool != tool_at_leave) {
        left_button_held = false;
        right_button_held = false;
    }
    // Shift let go while the pointer was away: back to the primary tool.
    if (shift_toggle && (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) == 0) {
        // Comes before the cursor is chosen below, since it changes the current tool that the
        // choice depends on.
        switch_to_partner_tool();
        shift_toggle = false;
    }
    if (active) {
        switch (current_tool) {
        case bulge_buster_tool:
            preview_show_cursor();
            show_curves = true;
            break;
        case edit_body_tool:
            show_skeleton = true;
            show_curves = true;
            if (circle_cursor->has_drawer())
                circle_cursor->show_cursor();
            break;
        case edit_body_local_tool:
            show_skeleton = false;
            show_curves = true;
            if (square_cursor->has_drawer())
                square_cursor->show_cursor();
            break;
        default:
            // For the brushes other than revert, the refresh below replaces these two flags with
            // the brushes' own settings; for revert they stand as set here.
            show_skeleton = false;
            show_curves = false;
            if (circle_cursor->has_drawer())
                circle_cursor->show_cursor();
            break;
        }
        refresh_overlays();
    }
    TorvaneModeEditBase::enter_event();
}

void TorvaneModeEditTools::leave_event()
{
    mouse_inside = false;
    // Kept for enter_event, which compares it with the tool in use when the pointer comes back.
    tool_at_leave = current_tool;
    if (active) {
        left_button_held = false;
        right_button_held = false;
        // These stay false for the edit-body tools and revert. For the bulge buster and the other
        // brushes the refresh below writes its own values again.
        show_skeleton = false;
        show_curves = false;
        switch (current_tool) {
        case bulge_buster_tool: preview_hide(); break;
        case edit_body_local_tool:
            if (square_cursor->has_drawer())
                square_cursor->hide();
            break;
        default:
            if (circle_cursor->has_drawer())
                circle_cursor->hide();
            break;
        }
        refresh_overlays();
    }
    TorvaneModeEditBase::leave_event();
}

void TorvaneModeEditTools::view_changed()
{
    TorvaneModeEditBase::view_changed();
    // The preview was placed for the former view, so it is hidden after the base has dealt with
    // the change.
    if (active)
        preview_set_visible(false);
}

// ---- overlays ----------------------------------------------------------------------------------

void TorvaneModeEditTools::refresh_overlays()
{
    // Sets cursors, curve styles and the two show flags for the current tool, then lets the base
    // do its part. An inactive mode leaves everything alone, so tools can be chosen before the
    // mode starts.
    if (!active)
        return;
    const bool circle = circle_cursor->has_drawer();
    const bool square = square_cursor->has_drawer();
    switch (current_tool) {
    case bulge_buster_tool:
        if (circle)
            circle_cursor->set_visible(false);
        if (square)
            square_cursor->set_visible(false);
        show_skeleton = false;
        show_curves = true;
        break;
    case edit_body_tool:
        for (TorvaneDrawCurveSpline* draw : curve_draws)
            draw->style = TorvaneDrawCurveSpline::warp_tools_style;
        preview_set_visible(false);
        if (circle)
            circle_cursor->set_visible(false);
        if (square)
            square_cursor->set_visible(false);
        break;
    case edit_body_local_tool:
        // Starts at 0 and rises to 1 as soon as one curve is highlighted, so the square shows when
        // the pointer has a curve to take hold of.
        square_cursor->highlight_level = 0.0;
        for (TorvaneDrawCurveSpline* draw : curve_draws) {
            draw->style = TorvaneDrawCurveSpline::warp_tools_style;
            if (draw->highlighted)
                square_cursor->highlight_level = 1.0;
        }
        preview_set_visible(false);
        if (circle)
            circle_cursor->set_visible(false);
        break;
    case revert_tool:
        // Keeps what its setter and the pointer's entry gave it.
        break;
    default:
        preview_set_visible(false);
        if (square)
            square_cursor->set_visible(false);
        show_curves = brush_show_curves;
        show_skeleton = brush_show_skeleton;
        break;
    }
    // Has to come last, so that the base starts from the flags and styles settled above.
    TorvaneModeEditBase::refresh_overlays();
}

void TorvaneModeEditTools::update_curve_display()
{
    // The base goes first: the opacity and the limiting to the preview's square are changes made
    // on top of what it set up.
    TorvaneModeEditBase::update_curve_display();
    // The tools' thin curves are drawn opaque, dark edge and colour, so that they stand
    // out over a busy photograph.
    for (TorvaneDrawCurveSpline* draw : curve_draws)
        draw->alpha = curve_alpha;
    if (current_tool != bulge_buster_tool)
        return;
    // The bulge buster shows the curves inside its preview's square only, never the
    // skeleton.
    if (skeleton_edit_draw != nullptr)
        skeleton_edit_draw->visible = false;
    // An empty square hides all the curves, which is what happens when the preview has no area to
    // show.
    limit_curves_to_rect(preview_update_rect());
    show_curves = true;
}

// Cuts each drawn curve down to its visible stretches inside the rectangle, and hides the drawer
// when none are left. Drawers that are already hidden are passed over, so a second call with
// another rectangle does not bring one back; something else has to make it visible again first.
void TorvaneModeEditTools::limit_curves_to_rect(const VRect& rect)
{
    BodySculpting::BodyModel* target = session != nullptr ? session->inq_current_target_body_model() : nullptr;
    if (target == nullptr)
        return;
    // The drawers stand in the order of the edit base's display: sets, then their curves.
    std::size_t i = 0;
    for (const BodySculpting::BodyCurveSet* set : target->inq_curve_sets())
        for (const BodySculpting::BodyCurve* curve : set->inq_curves()) {
            if (i >= curve_draws.size())
                return;
            // The index moves on even for a hidden drawer; otherwise all later drawers would be
            // paired with the wrong curves.
            TorvaneDrawCurveSpline* draw = curve_draws[i++];
            if (!draw->visible)
                continue;
            OrvixVisionLib::VPartition inside;
            if (!rect.is_empty())
                // Visible and not outside the square: the visible stretches inside it.
                inside = curve->inq_visibility().inq_intersection(
                    curve->inq_visibility_outside_rect(rect).inq_complement());
            draw->set_curve(const_cast<OrvixVisionLib::VCubicSplineCurve2D*>(&curve->inq_spline()), inside);
            // Asks for real length over the whole curve, so a curve that merely touches the square
            // in a point is not drawn.
            const bool shown = inside.inq_positive_length(0.0, curve->inq_no_splines()) > 0.0;
            draw->shown = shown;
            draw->visible = shown;
        }
    if (draw_canvas != nullptr)
        draw_canvas->update();
}

VRect TorvaneModeEditTools::preview_update_rect() const
{
    return bulge_buster_preview->inq_update_rect();
}

// Brings this mode's picture and overlays up to date, and those of the main mode too when that is
// another editing mode; otherwise the mode on screen would go on showing the former bodies.
void TorvaneModeEditTools::show_new_targets()
{
    update_display_image();
    refresh_overlays();
    auto* shown = main != nullptr ? qobject_cast<TorvaneModeEditBase*>(main->inq_main_mode()) : nullptr;
    if (shown != nullptr && shown != this) {
        shown->update_display_image();
        shown->refresh_overlays();
    }
}

void TorvaneModeEditTools::reset_curve_drags()
{
    for (TorvaneDrawCurveSpline* draw : curve_draws)
        draw->reset_drag();
}

void TorvaneModeEditTools::add_draws(TorvaneCanvasController* controller)
{
    // The cursors and the preview can be attached only when there is a canvas. The drawers set up
    // by the base below start hidden, until a tool or the pointer's entry shows them.
    if (draw_canvas != nullptr) {
        circle_cursor->attach_to_canvas();
        square_cursor->attach_to_canvas();
        preview_attach_to_canvas();
    }
    TorvaneModeEditBase::add_draws(controller);
    for (TorvaneDrawCurveSpline* draw : curve_draws) {
        // The curve drawers only report where they are dragged to: drag_body_curve moves the
        // body's curves through the positioner.
        draw->moves_own_points = false;
        draw->visible = false;
    }
    if (skeleton_edit_draw != nullptr)
        skeleton_edit_draw->visible = false;
    show_skeleton = false;
    show_curves = false;
    qml_echo_guard = false;
    emit updateLiteMode();
}

// The base takes its drawers away first, then the cursors and the preview let go of theirs. Later
// calls that ask has_drawer skip the cursors, and the inactive mode no longer refreshes its
// overlays.
void TorvaneModeEditTools::remove_draws()
{
    TorvaneModeEditBase::remove_draws();
    circle_cursor->forget_drawer();
    square_cursor->forget_drawer();
    preview_forget_drawer();
    set_active(false);
}

// ---- start, end, initialisation ----------------------------------------------------------------

bool TorvaneModeEditTools::init_for_project()
{
    // Estimates the contours of a newly opened project, empties the saved view and asks the panel
    // for the edit-body tool. It also reports success without a project, in which case nothing is
    // estimated.
    if (main != nullptr && main->inq_modal() != nullptr)
        main->inq_modal()->display_message(VString("initializing tools"), 55);
    warp_estimator->set_project(inq_project());
    if (inq_project() != nullptr) {
        warp_estimator->estimate_contours();
        // Follows the estimate at once, so that the records in memory and those in a saved file
        // agree from the start.
        hold_targets_as_stored(inq_project());
    }
    saved_view_rect = VRect();
    emit setCurrentTool(tool_identifier(edit_body_tool));
    return true;
}

// Splits the slow outline search into work for another thread and a take step that hands the
// result to the estimator. An empty preparation means that there is nothing to search.
TorvaneModeBase::ProjectPreparation TorvaneModeEditTools::prepare_for_project_off_gui()
{
    BodySculpting::BodyModelProject* project = inq_project();
    if (project == nullptr || project->inq_image() == nullptr)
        return {};
    // The searches the coming call makes: after the editing has been entered, the update
    // searches everybody's outlines again when the curves or the overlaps changed, and
    // nothing else; the first preparation searches those of the people whose contours are
    // not there yet.
    TorvaneModeProgress* progress = session != nullptr ? session->inq_progress() : nullptr;
    const bool updating = progress != nullptr && progress->inq_been_in_editing_mode();
    // An update where neither curves nor overlaps changed would search for nothing, and
    // update_for_markup_changes returns early on the same condition.
    if (updating && !progress->inq_curves_changed() && !progress->inq_occlusions_changed())
        return {};
    warp_estimator->set_project(project);
    // Shared by both steps: the work fills the list in place and the take moves it out. The take
    // therefore has to run after the work has ended, and once only.
    auto searches = std::make_shared<std::vector<BodySculpting::BulgeEstimator::OutlineSearch>>(
        warp_estimator->inq_outline_searches(updating));
    if (searches->empty())
        return {};
    // The worker searches with a copy of the estimator's settings; the outlines are
    // copies, the photograph's pixels stay as they are while the document is open, and
    // the document waits for the job before it goes.
    auto estimator = std::make_shared<const BodySculpting::BulgeEstimator>(*warp_estimator);
    const BodySculpting::BodyModelProjectImage* image = project->inq_image();
    // The mode may be gone by the time the job is finished. The guarded pointer turns null then,
    // and the result is dropped.
    QPointer<TorvaneModeEditTools> self(this);
    ProjectPreparation preparation;
    // Captures no pointer to this mode, so the worker does not touch its state or the live
    // estimator.
    preparation.work = [searches, estimator, image](const std::function<bool(double)>& keep_going) {
        estimator->search_outlines(*searches, *image, keep_going);
    };
    preparation.take = [self, searches] {
        if (self)
            self->warp_estimator->set_outline_searches(std::move(*searches));
    };
    return preparation;
}

bool TorvaneModeEditTools::update_for_markup_changes(bool, bool, bool, bool curves_changed, bool occlusions_changed)
{
    BodySculpting::BodyModelProject* project = inq_project();
    if (!(curves_changed || occlusions_changed) || project == nullptr)
        return true;
    // The contours are emptied for everybody before the estimate, because they were found for
    // curves or overlaps that no longer hold. Changes of the other three kinds leave them as they
    // are.
    for (int i = 0; i < project->inq_no_body_models(); ++i)
        project->inq_body_model(static_cast<unsigned>(i))->inq_contours().clear();
    warp_estimator->set_project(project);
    warp_estimator->estimate_contours();
    hold_targets_as_stored(project);
    return true;
}

VRect TorvaneModeEditTools::inq_default_view_rect() const
{
    const TorvaneCanvasViewManager* views = inq_view_manager();
    return views != nullptr ? views->inq_image_rect() : VRect();
}

void TorvaneModeEditTools::start_mode(const VString& argument)
{
    show_skeleton = true;
    show_curves = true;
    left_button_held = false;
    right_button_held = false;
    TorvaneModeEditBase::start_mode(argument);
    BodySculpting::BodyModelProject* project = inq_project();
    BodySculpting::BodyModels* targets = project != nullptr ? project->inq_target_body_models() : nullptr;
    // Comes before the snapshot is taken below, so that the shape mode gets the bodies as they are
    // shown here.
    if (targets != nullptr)
        rebuild_targets_as_stored(*targets);
    if (TorvaneSignals* hub = inq_hub())
        emit hub->gotoQMLEditMode(inq_name());
    emit setCurrentToolStrength((*strengths)(bulge_buster_tool));
    if (TorvaneModeEditShape* shape = inq_shape_mode(); shape != nullptr && targets != nullptr)
        shape->inq_body_model_snapshot() = *targets;
    // The first person is looked at for all of them: if he has no contours, everybody's are
    // estimated now.
    if (targets != nullptr && targets->inq_no_body_models() > 0 &&
        targets->inq(0)->inq_contours().inq_no_contours() == 0) {
        warp_estimator->set_project(project);
        warp_estimator->estimate_contours();
        hold_targets_as_stored(project);
    }
    qml_echo_guard = false;
}

void TorvaneModeEditTools::reset()
{
    // Drops everything tied to the document that is going: held buttons, half-finished drags and
    // the positioner values saved for a local drag. The hold is stopped first, so that no tick
    // goes on with a stroke.
    stop_hold();
    left_button_held = false;
    right_button_held = false;
    right_button_toggle = false;
    curve_drag_begun = false;
    curve_drag_prepared = false;
    joint_drag_begun = false;
    global_drag_point = VPoint2D();
    *saved_positioner_parameters = OrvixVisionLib::VArray();
    // Searches made for the document that went are not this one's.
    warp_estimator->set_outline_searches({});
    TorvaneModeEditBase::reset();
}

bool TorvaneModeEditTools::end_mode(const VString& next_mode)
{
    // The timed work ends before anything is handed over, since a later tick or animation step
    // would change the picture after the targets have been rebuilt.
    stop_hold();
    preview_stop_animations();
    BodySculpting::BodyModelProject* project = inq_project();
    if (project != nullptr) {
        if (project->inq_target_body_models() != nullptr)
            rebuild_targets_as_stored(*project->inq_target_body_models());
        // Marked after the rebuild, which can have moved outlines that the warper's constraints
        // were made from.
        if (BodySculpting::ImageWarper* warper = inq_image_warper())
            warper->set_constraints_dirty();
    }
    // The shape section and its neighbours open on the view and the canvases left here.
    if (const TorvaneCanvasViewManager* views = inq_view_manager(); views != nullptr && main != nullptr) {
        const VString visibility = views->inq_canvas_visibility();
        if (TorvaneModeBase* shape = main->inq_mode(TorvaneModeId::edit_shape))
            shape->set_saved_view_rect(views->inq_visible_rect());
        saved_canvas_visibility = visibility;
        // The shape and picture modes take over the canvas choice whatever it is; the skin and
        // constraints modes take it only when both canvases are shown. The visible rectangle goes
        // to the shape mode alone.
        QStringList receivers{inq_mode_name(TorvaneModeId::edit_shape), inq_mode_name(TorvaneModeId::edit_picture)};
        if (visibility == VString("BOTH_CANVASES"))
            receivers << inq_mode_name(TorvaneModeId::edit_skin) << inq_mode_name(TorvaneModeId::edit_constraints);
        for (const QString& name : receivers)
            if (TorvaneModeBase* mode = main->inq_mode_by_name(name))
                mode->set_saved_canvas_visibility(visibility);
    }
    return TorvaneModeEditBase::end_mode(next_mode);
}

// ---- strokes -----------------------------------------------------------------------------------

void TorvaneModeEditTools::push_warp_step(bool new_stroke, const VPoint2D& previous)
{
    // A tool without a brush (a tick that arrives after the tool changed) changes nothing.
    if (!is_brush_tool(current_tool) || !circle_cursor->has_drawer() || !circle_cursor->inq_centre().valid ||
        main == nullptr || main->inq_undo_stack() == nullptr || inq_image_warper() == nullptr)
        return;
    // Moves on before the command is built, and also when the step then turns out to change
    // nothing; the numbers tell strokes apart but do not count undo entries.
    if (new_stroke)
        ++warp_stroke;
    // A step that moved nothing is no edit: no undo entry, and the document stays as it was.
    auto step = std::make_unique<CommandToolsWarp>(this, new_stroke, previous);
    if (step->changes_nothing())
        return;
    // The undo stack owns the command from here on and runs its redo during the push.
    main->inq_undo_stack()->push(step.release());
}

void TorvaneModeEditTools::stop_hold()
{
    // Called when a button is let go and when the mode ends or is reset, so that no further ticks
    // repeat the stroke.
    hold_time_line->stop();
    hold_time_line->setDuration(hold_milliseconds + 1);
}

void TorvaneModeEditTools::mouse_press_event(QMouseEvent* event)
{
    if (event == nullptr)
        return;
    // The switch comes first, so the stroke that begins below already belongs to the partner: a
    // right press with expand contracts.
    if (event->button() == Qt::RightButton) {
        right_button_toggle = true;
        switch_to_partner_tool();
    }
    switch (current_tool) {
    case bulge_buster_tool:
        // An exact match: with a second button down the preview is not started, and a right press
        // does not start it either.
        if (event->buttons() == Qt::LeftButton)
            preview_start_warp();
        break;
    case edit_body_tool:
    case edit_body_local_tool:
        if (current_tool == edit_body_local_tool && square_cursor->has_drawer())
            last_point = square_cursor->inq_centre();
        // At a press drag_body_curve returns false even when a curve was grabbed, so the joint
        // gets its turn too and both can record the state before the drag.
        if (drag_body_curve(0, current_tool == edit_body_local_tool) || drag_skeleton_joint(0))
            refresh_overlays();
        break;
    default:
        if (!circle_cursor->has_drawer())
            break;
        last_point = circle_cursor->inq_centre();
        // The previous point is the cursor's own centre, so the first step of a stroke has no
        // movement in it.
        push_warp_step(true, last_point);
        // Plain drag acts on movement alone. The other brushes go on working while the pointer
        // rests, and the time line is stopped before it is started because Qt ignores a start
        // while it is running.
        if (current_tool != drag_tool) {
            hold_time_line->stop();
            hold_time_line->start();
        }
        break;
    }
    // Exact matches again: with both buttons down neither flag is set by this press.
    if (event->buttons() == Qt::LeftButton)
        left_button_held = true;
    else if (event->buttons() == Qt::RightButton)
        right_button_held = true;
    TorvaneModeEditBase::mouse_press_event(event);
}

void TorvaneModeEditTools::mouse_move_event(QMouseEvent* event)
{
    if (event == nullptr)
        return;
    const bool held = left_button_held || right_button_held;
    switch (current_tool) {
    case bulge_buster_tool:
        if (circle_cursor->has_drawer())
            circle_cursor->set_visible(false);
        preview_update_at_mouse(event);
        break;
    case edit_body_tool:
    case edit_body_local_tool: {
        const bool local = current_tool == edit_body_local_tool;
        // The canvas has moved the grabbed joint or curve to the pointer; the body follows
        // it here and the overlays once, at the end of the move.
        if (!drag_body_curve(1, local))
            drag_skeleton_joint(1);
        if (local) {
            if (circle_cursor->has_drawer())
                circle_cursor->set_visible(false);
            if (square_cursor->has_drawer()) {
                square_cursor->update_at_mouse(event);
                if (held)
                    last_point = square_cursor->inq_centre();
            }
        }
        break;
    }
    default:
        if (!circle_cursor->has_drawer())
            break;
        circle_cursor->update_at_mouse(event);
        if (held) {
            const VPoint2D p = circle_cursor->inq_centre();
            if (current_tool == drag_tool || current_tool == drag_rigid_tool) {
                hold_time_line->stop();
                // The step runs from the last point to the cursor's new centre. With the last
                // point at (100, 100) and the pointer now at (104, 100) it covers 4 units, and the
                // last point then moves to 104 for the next step. Updated any earlier, it would
                // leave each step without length.
                push_warp_step(false, last_point);
                // The rest before a rigid repair is counted from this move.
                if (current_tool == drag_rigid_tool)
                    hold_time_line->start();
            }
            // Also kept for the brushes that push nothing on a move; their steps come from the
            // hold's ticks.
            last_point = p;
        }
        break;
    }
    pointer_moved = true;
    TorvaneModeEditBase::mouse_move_event(event);
    refresh_overlays();
}

// Runs at each tick of the hold. Drag rigid waits until the pointer has rested longer than the set
// time, counted from the press or the last move. The other brushes repeat at the cursor's centre,
// with that same point as the previous one.
void TorvaneModeEditTools::mouse_pressed_update(qreal)
{
    if (current_tool == drag_rigid_tool) {
        if (hold_time_line->currentTime() <= rigid_repair_wait_milliseconds)
            return;
        push_warp_step(false, last_point);
        return;
    }
    if (circle_cursor->has_drawer())
        push_warp_step(false, circle_cursor->inq_centre());
}

// Ends whichever drag is under way and tells whether it changed the body. The curve is asked
// first, and the joint only if no curve drag finished.
bool TorvaneModeEditTools::finish_body_drag()
{
    if (current_tool != edit_body_tool && current_tool != edit_body_local_tool)
        return false;
    return drag_body_curve(2, current_tool == edit_body_local_tool) || drag_skeleton_joint(2);
}

void TorvaneModeEditTools::mouse_release_event(QMouseEvent*)
{
    // The flag and the hold are cleared before the drag is finished, so that no further warp step
    // can slip in during the release.
    left_button_held = false;
    stop_hold();
    if (finish_body_drag()) {
        if (session != nullptr)
            session->set_modified(true);
        // Sent for a finished joint drag as well as for a curve, since moving a joint carries its
        // curves along.
        emit curveMoved();
    }
    if (current_tool == bulge_buster_tool) {
        preview_end_warp();
        // A release that changed nothing leaves no step and no usage record.
        if (!preview_centre().valid || !apply_bulge_buster())
            return;
    }
    emit_tool_used();
}

void TorvaneModeEditTools::emit_tool_used()
{
    switch (current_tool) {
    case bulge_buster_tool: emit bulgeBusterToolUsed(); break;
    case drag_tool: emit dragToolUsed(); break;
    case expand_tool: emit expandToolUsed(); break;
    case repair_tool: emit repairToolUsed(); break;
    case drag_rigid_tool: emit dragRigidToolUsed(); break;
    case contract_tool: emit contractToolused(); break;
    case revert_tool: emit revertToolUsed(); break;
    // The edit-body tools leave here, so their empty names in the table are not passed to the
    // analytics.
    default: return;
    }
    if (TorvaneAnalytics* analytics = main != nullptr ? main->inq_analytics() : nullptr)
        analytics->tool_used(QString::fromLatin1(tool_used_names[current_tool]));
}

void TorvaneModeEditTools::mouse_right_release_event(QMouseEvent*)
{
    // Puts the square far outside the picture, so that it does not linger where the local drag
    // ended. This is done while the local tool is still current; the switch back follows.
    if (current_tool == edit_body_local_tool && square_cursor->has_drawer())
        square_cursor->set_centre(VPoint2D(-100000.0, -100000.0));
    // Only a press that switched switches back.
    if (right_button_toggle)
        switch_to_partner_tool();
    right_button_held = false;
    right_button_toggle = false;
    stop_hold();
    if (finish_body_drag() && session != nullptr)
        session->set_modified(true);
}

// ---- curve and joint drags ---------------------------------------------------------------------

bool TorvaneModeEditTools::drag_body_curve(int step, bool local)
{
    // Steps are 0 for the press, 1 for a move and 2 for the release. The press only records the
    // state before the drag and returns false; the later steps return true when they moved a
    // curve. The curve is pulled through its set's positioner, so neighbouring curves in the set
    // can follow.
    BodySculpting::BodyModelProject* project = inq_project();
    BodySculpting::BodyModel* target = session != nullptr ? session->inq_current_target_body_model() : nullptr;
    if (curve_draws.empty() || project == nullptr || target == nullptr || project->inq_target_body_models() == nullptr)
        return false;
    // The drawers stand for the current person's curves, set after set.
    std::vector<BodySculpting::BodyCurve*> curves;
    // Collected in the same order in which the drawers are laid out, so drawer n stands for curve
    // n. Changing either order alone would drag the wrong curve.
    for (BodySculpting::BodyCurveSet* set : target->inq_curve_sets())
        for (BodySculpting::BodyCurve* curve : set->inq_curves())
            curves.push_back(curve);
    if (curves.empty())
        return false;
    BodySculpting::CurveSetDragWarp* warp = main != nullptr ? main->inq_curve_warp() : nullptr;
    TorvaneModeEditShape* shape = inq_shape_mode();

    // The state before a drag, taken at the press that grabbed a curve.
    const auto begin_drag = [&] {
        if (warp != nullptr)
            warp->reset();
        curve_drag_prepared = false;
        // A full copy of the targets from before the first change, taken once for each drag.
        if (shape != nullptr)
            shape->inq_body_model_snapshot() = *project->inq_target_body_models();
        global_drag_point = VPoint2D();
        *saved_positioner_parameters = OrvixVisionLib::VArray();
        curve_drag_begun = true;
    };
    if (step == 0) {
        // The press moves nothing.
        curve_drag_begun = false;
        // Both lists bound the search, because the drawers may not yet match the current person's
        // curves.
        for (std::size_t i = 0; i < curve_draws.size() && i < curves.size(); ++i)
            if (curve_draws[i]->visible && curve_draws[i]->dragging) {
                begin_drag();
                break;
            }
        return false;
    }
    std::size_t n = 0;
    while (n < curve_draws.size() && !(curve_draws[n]->visible && curve_draws[n]->dragging))
        ++n;
    if (n >= curve_draws.size() || n >= curves.size())
        return false;
    TorvaneDrawCurveSpline* draw = curve_draws[n];
    const VPoint2D p = draw->drag_point;
    if (!p.valid)
        return false;
    // Covers a drag whose press did not show a grabbed curve: the starting state is then taken at
    // the first move, still before anything has changed.
    if (!curve_drag_begun)
        begin_drag();
    BodySculpting::BodyCurve* curve = curves[n];
    // Looked up among the project's targets by the curve itself. A curve without a set or a
    // positioner cannot be dragged.
    BodySculpting::BodyCurveSet* set = project->inq_target_body_models()->inq_curve_set(curve);
    if (set == nullptr || set->inq_positioner() == nullptr)
        return false;
    BodySculpting::BodyCurveSetPositioner& positioner = *set->inq_positioner();
    const VRect frame = image_frame(*project);
    // The rest of the person follows the set's outline from where it was at the start.
    if (warp != nullptr && !curve_drag_prepared) {
        // Must see the person before the positioner moves the set, and once for each drag;
        // prepared again at a later step, it would take a half-dragged outline as the start.
        warp->prepare(frame, *target, *set);
        curve_drag_prepared = true;
    }
    TorvaneSessionInfo* info = main != nullptr ? main->inq_session_info() : nullptr;
    if (local) {
        // Every step bends the curve from its shape at the start of the drag.
        if (saved_positioner_parameters->inq_no_elements() > 0)
            positioner.set_mean(*saved_positioner_parameters);
        else
            *saved_positioner_parameters = positioner.inq_gaussian().inq_mean();
        const double radius = square_cursor->inq_radius();
        positioner.set_image_point(p, curve, 1, 2, radius);
        if (info != nullptr)
            info->add_event(VString("ToolsLocalCurveSet"), VString("CurveNo"), static_cast<double>(n), VString("x"),
                            p.x, VString("y"), p.y, VString("radius"), radius);
    } else {
        // The point the previous step placed gives way to this one.
        if (global_drag_point.valid)
            positioner.clear_image_point(global_drag_point, curve);
        positioner.set_image_point(p, curve, 1, 2, 0.0);
        global_drag_point = p;
        if (info != nullptr)
            info->add_event(VString("ToolsCurveSet"), VString("CurveNo"), static_cast<double>(n), VString("x"), p.x,
                            VString("y"), p.y);
    }
    // Follows the positioner's change in every step, since it carries the set's new outline over
    // to the rest of the person.
    if (warp != nullptr)
        warp->propagate(frame, *target, *set);
    // The drag's working state is dropped before the command is made, so that the next drag starts
    // afresh. Moves push no command, which makes a whole drag a single undo entry.
    if (step == 2) {
        *saved_positioner_parameters = OrvixVisionLib::VArray();
        if (warp != nullptr)
            warp->reset();
        curve_drag_prepared = false;
        curve_drag_begun = false;
        // The body as the drag leaves it is the one saved, and the step's redo gives it back.
        hold_targets_as_stored(project);
        if (main != nullptr && main->inq_undo_stack() != nullptr)
            main->inq_undo_stack()->push(new CommandToolsMoveCurve(this));
    } else {
        // The callers refresh the overlays after a press or move step.
        update_display_image();
    }
    if (session != nullptr)
        session->set_modified(true);
    return true;
}

// Steps are numbered as in drag_body_curve. The canvas moves a working skeleton, and the target's
// joint follows it here. Returns true when the step moved the body, and false for the press and
// for movements that are too small.
bool TorvaneModeEditTools::drag_skeleton_joint(int step)
{
    BodySculpting::BodyModelProject* project = inq_project();
    BodySculpting::Skeleton* skeleton = session != nullptr ? session->inq_current_target_skeleton() : nullptr;
    if (skeleton_edit_draw == nullptr || project == nullptr || skeleton == nullptr ||
        project->inq_target_body_models() == nullptr)
        return false;
    TorvaneModeEditShape* shape = inq_shape_mode();
    const auto begin_drag = [&] {
        if (shape != nullptr)
            shape->inq_body_model_snapshot() = *project->inq_target_body_models();
        if (BodySculpting::CurveSetDragWarp* warp = main != nullptr ? main->inq_curve_warp() : nullptr)
            warp->reset();
        joint_drag_begun = true;
    };
    if (step == 0) {
        joint_drag_begun = false;
        // The starting state is taken only when a joint is really held, so a press elsewhere
        // leaves the snapshot as it was.
        if (skeleton_edit_draw->inq_grabbed())
            begin_drag();
        return false;
    }
    if (!skeleton_edit_draw->inq_grabbed())
        return false;
    if (!joint_drag_begun)
        begin_drag();
    const int j = skeleton_edit_draw->inq_grabbed_joint();
    const VPoint2D q = skeleton_edit_draw->inq_working_skeleton().inq_vertex_position(static_cast<unsigned>(j));
    if (step == 2) {
        joint_drag_begun = false;
        // The whole drag counts, not its last move: where the joint stood before it.
        const BodySculpting::BodyModels* before = shape != nullptr ? &shape->inq_body_model_snapshot() : nullptr;
        const int person = session->inq_current_person();
        const BodySculpting::BodyModel* was =
            before != nullptr && person >= 0 && person < before->inq_no_body_models()
                ? before->inq(static_cast<unsigned>(person))
                : nullptr;
        // Without a usable snapshot of this person, the joint's present place in the target stands
        // in for the start.
        const VPoint2D start =
            was != nullptr ? was->inq_skeleton().inq_vertex_position(static_cast<unsigned>(j)) : skeleton->inq_vertex_position(static_cast<unsigned>(j));
        // A joint at (100, 100) pulled to (130, 100) and brought back to (100.5, 100) is 0.5 from
        // its start. That is no more than 1, so the snapshot is put back and no undo entry is
        // made, although the moves in between did change the body.
        if (!(q.inq_dist(start) > 1.0)) {
            // Too small to be meant: the body is left as it was.
            if (before != nullptr && before->inq_no_body_models() == project->inq_target_body_models()->inq_no_body_models() &&
                q.inq_dist(skeleton->inq_vertex_position(static_cast<unsigned>(j))) > 0.0) {
                project->set_target_body_models(*before);
                update_display_image();
                refresh_overlays();
            }
            return false;
        }
        // Moves of 1 unit or less are skipped while dragging, so the target may lag a little
        // behind the pointer. If it stands at 129.4 and the pointer ends at 130, the last 0.6 is
        // made up here.
        if (q.inq_dist(skeleton->inq_vertex_position(static_cast<unsigned>(j))) > 0.0)
            move_skeleton_joint(j, q);
        hold_targets_as_stored(project);
        if (main != nullptr && main->inq_undo_stack() != nullptr)
            main->inq_undo_stack()->push(new CommandToolsMoveSkeleton(this, j, q));
    } else {
        // Measured from the target's present joint and not from the start, so small pointer
        // movements add up until they exceed 1 unit and are then taken in one go. This spares a
        // redraw for every tiny move.
        if (!(q.inq_dist(skeleton->inq_vertex_position(static_cast<unsigned>(j))) > 1.0))
            return false;
        move_skeleton_joint(j, q);
        update_display_image();
    }
    if (session != nullptr)
        session->set_modified(true);
    return true;
}

void TorvaneModeEditTools::move_skeleton_joint(int joint, const VPoint2D& position)
{
    BodySculpting::BodyModel* target = session != nullptr ? session->inq_current_target_body_model() : nullptr;
    // A negative number means no joint; it must stop here, since the cast below would turn it into
    // a very large index.
    if (target == nullptr || joint < 0)
        return;
    // The joint goes first, because the curves are then brought up to date from the skeleton's new
    // position.
    target->inq_skeleton().set_vertex_position(static_cast<unsigned>(joint), position);
    // The curves keep their distances from their bones, as in the shape section's drags.
    target->update_curves(false);
}

// ---- the bulge-buster preview ------------------------------------------------------------------

void TorvaneModeEditTools::preview_attach_to_canvas()
{
    bulge_buster_preview->attach_to_canvas();
}

void TorvaneModeEditTools::preview_forget_drawer()
{
    bulge_buster_preview->forget_drawers();
}

void TorvaneModeEditTools::preview_set_visible(bool shown)
{
    // The check for drawers sits in here, so callers may show or hide the preview at any time,
    // even before it is attached to a canvas.
    if (bulge_buster_preview->has_drawers())
        bulge_buster_preview->set_visible(shown);
}

void TorvaneModeEditTools::preview_show_cursor()
{
    if (bulge_buster_preview->has_drawers())
        bulge_buster_preview->show_cursor();
}

void TorvaneModeEditTools::preview_hide()
{
    if (bulge_buster_preview->has_drawers())
        bulge_buster_preview->hide();
}

void TorvaneModeEditTools::preview_set_brush_size(double size)
{
    // Takes a radius in image units, already scaled by the face width, unlike the circle and
    // square cursors, which are given the relative factor.
    bulge_buster_preview->set_brush_size(size);
}

void TorvaneModeEditTools::preview_start_warp()
{
    bulge_buster_preview->start_warp();
}

void TorvaneModeEditTools::preview_end_warp()
{
    bulge_buster_preview->end_warp();
}

void TorvaneModeEditTools::preview_update_at_mouse(QMouseEvent* event)
{
    bulge_buster_preview->update_at_mouse(event);
}

void TorvaneModeEditTools::preview_stop_animations()
{
    bulge_buster_preview->stop_animations();
}

VPoint2D TorvaneModeEditTools::preview_centre() const
{
    return bulge_buster_preview->inq_centre();
}

bool TorvaneModeEditTools::apply_bulge_buster()
{
    // Returns true only when a command was pushed. mouse_release_event relies on this to leave out
    // the usage record for a release that corrected nothing.
    if (main == nullptr || main->inq_undo_stack() == nullptr || !bulge_buster_preview->inq_centre().valid)
        return false;
    auto step = std::make_unique<CommandToolsApplyBulgeBuster>(this, bulge_buster_preview->inq_centre(),
                                                                bulge_buster_preview->inq_new_proportions());
    // A command without effect is freed here by its smart pointer and does not reach the undo
    // stack.
    if (!step->changes_anything())
        return false;
    main->inq_undo_stack()->push(step.release());
    return true;
}
