/*
 * Runs the editing section whose regions hold parts of the photograph in place while the warp
 * reshapes it. The switch, the two weight settings and the border setting follow one path: a
 * setter checks the request and pushes an undo command, and set_section_on or an apply_ function
 * makes the change in the image warper without touching the undo stack. The warper holds the state
 * that counts; section_on mirrors it, and QML is told of it under the echo guard. Edits to regions
 * or weights queue one redraw on a zero-interval timer, while the section switch redraws at once.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditConstraints.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarpConstraintManagerInterface.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/ImageWarp/WarpParameterInterface.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Constraints/TorvaneConstrainedWarpingInterface.h"
#include "AuthoringTools/Torvane/Modes/CommandWarpingModesSectionOnOff.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditConstraintsMarkup.h"
#include "AuthoringTools/Torvane/Modes/TorvaneSectionColours.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBorders.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintSettings.h"

#include <QRect>
#include <cmath>
#include <QTimer>
#include <QUndoStack>

TorvaneModeEditConstraints::TorvaneModeEditConstraints(TorvaneMain* main_in)
    : TorvaneModeEditBase(main_in), constrained_warping_interface(new TorvaneConstrainedWarpingInterface(this)),
      redraw_timer(new QTimer(this))
{
    // Single shot with a zero interval: the redraw runs once control is back in the event loop, so
    // edits made in one handler share it. The timer is a child of the mode, which deletes it.
    redraw_timer->setSingleShot(true);
    redraw_timer->setInterval(0);
    connect(redraw_timer, &QTimer::timeout, this, &TorvaneModeEditConstraints::redraw_now);
}

TorvaneModeEditConstraints::~TorvaneModeEditConstraints() = default;

void TorvaneModeEditConstraints::create_companion()
{
    // Made on the first call and kept; later calls leave the existing companion alone.
    if (!companion)
        companion = new TorvaneModeEditConstraintsMarkup(main, this);
}

void TorvaneModeEditConstraints::start_mode(const OrvixVisionLib::VString& argument)
{
    // The base goes first because it makes the image warper, which the steps below read. The face
    // regions are then brought up to date before regions_edited announces them.
    TorvaneModeEditBase::start_mode(argument);
    follow_warper_section_state();
    update_face_regions();
    constrained_warping_interface->regions_edited();
    if (TorvaneSignals* hub = main ? main->inq_signals() : nullptr) {
        // Entering the QML page can make its controls report their values; under the guard such a
        // report pushes no undo command.
        qml_echo_guard = true;
        emit hub->gotoQMLEditMode(inq_name());
    }
    // From now on the interface's switch is the user's.
    qml_echo_guard = false;
    // Sent even when the state did not change, since follow_warper_section_state stays silent in
    // that case and a newly entered page would not learn it.
    tell_section_state();
    // The controls show this document's warp settings, not the previous one's.
    emit warpSettingsChanged();
}

bool TorvaneModeEditConstraints::init_for_project()
{
    follow_warper_section_state();
    // The border strength the project keeps for a border not held yet.
    BodySculpting::ImageManipulator* manipulator = inq_cached_image_manipulator();
    // Only asks whether a warper exists and does not make one here. The strength is optional: when
    // none was chosen, the settings keep the one they have.
    if (manipulator != nullptr && manipulator->has_image_warper()) {
        BodySculpting::ImageWarper* warper = manipulator->inq_image_warper();
        if (const auto parameters = warper->inq_warp_parameter_interface();
            parameters && parameters->inq_chosen_border_strength() && warper->inq_constraint_manager_interface())
            warper->inq_constraint_manager_interface()->inq_settings().set_border_strength(
                *parameters->inq_chosen_border_strength());
    }
    return TorvaneModeEditBase::init_for_project();
}

// Takes the switch over from the warper without an undo command or a modified mark, as nothing was
// edited. With no project, warper or constraint manager, section_on stays as it is.
void TorvaneModeEditConstraints::follow_warper_section_state()
{
    BodySculpting::ImageManipulator* manipulator = inq_cached_image_manipulator();
    if (manipulator == nullptr || !manipulator->has_image_warper() ||
        manipulator->inq_image_warper()->inq_constraint_manager_interface() == nullptr)
        return;
    // The warper stores the opposite sense: constraints off true gives section_on false.
    const bool on = !manipulator->inq_image_warper()->inq_constraint_manager_interface()->inq_constraints_off();
    if (on == section_on)
        return;
    section_on = on;
    tell_section_state();
}

void TorvaneModeEditConstraints::tell_section_state()
{
    if (TorvaneSignals* hub = main ? main->inq_signals() : nullptr) {
        // Saved and restored, not simply cleared: init_for_project can get here before the first
        // start, while the guard is still up and has to stay so.
        const bool was = qml_echo_guard;
        qml_echo_guard = true;
        emit hub->setSectionOn(QString::fromLatin1(section_handle), section_on);
        qml_echo_guard = was;
    }
}

void TorvaneModeEditConstraints::update_face_regions()
{
    BodySculpting::ImageManipulator* manipulator = inq_cached_image_manipulator();
    const BodySculpting::BodyModelProject* project = inq_project();
    if (manipulator == nullptr || project == nullptr || !manipulator->create_image_warper())
        return;
    BodySculpting::ImageWarpConstraintManagerInterface* regions =
        manipulator->inq_image_warper()->inq_constraint_manager_interface();
    // A face without its outline points (a face box only) has nothing to hold: a region
    // of it would be empty.
    for (int i = 0; i < project->inq_no_body_models(); ++i) {
        const BodySculpting::BodyModelFace* face = project->inq_body_model(static_cast<unsigned>(i))->inq_face();
        // Fewer than three points enclose no area. The person's index goes along with the face, so
        // each region is tied to its own person.
        if (face != nullptr && face->inq_face_contour().size() >= 3)
            regions->update_face_constraint(*face, i);
    }
}

void TorvaneModeEditConstraints::reset()
{
    TorvaneModeEditBase::reset();
    // A redraw queued for the closed project must not fire after it is gone.
    redraw_timer->stop();
    // A new document starts with its regions in effect.
    section_on = true;
    constrained_warping_interface->clear_selection();
    // The qualified name runs the base class's version directly, bypassing an override in
    // TorvaneConstrainedWarpingInterface.
    constrained_warping_interface->ConstrainedWarpingInterface::regions_edited();
    emit warpSettingsChanged();
}


void TorvaneModeEditConstraints::update_canvas_titles()
{
    if (!main || !main->inq_signals())
        return;
    TorvaneSignals* hub = main->inq_signals();
    emit hub->setLeftRightCanvasTitleText(tr("before: paint what must stay in place"), tr("after"));
    // The titles are set in either case; a section without a valid colour leaves the title
    // background as it was.
    const QColor colour = inq_section_identifier_color(OrvixVisionLib::VString(inq_name()));
    if (colour.isValid())
        emit hub->setLeftRightCanvasTitleBackgroundColor(colour.name());
}

void TorvaneModeEditConstraints::mouse_press_event(QMouseEvent* event)
{
    TorvaneModeEditBase::mouse_press_event(event);
    if (main && main->inq_signals())
        emit main->inq_signals()->showWarpFixerRightCanvasDialog();
}

// ---- the section switch ----------------------------------------------------------------------

void TorvaneModeEditConstraints::set_section_on_from_qml(bool on)
{
    // section_on is not changed here: pushing the command runs its redo at once, and the change is
    // made from there. A request for the state already in effect leaves no undo step.
    if (qml_echo_guard || on == section_on || main == nullptr || main->inq_undo_stack() == nullptr)
        return;
    main->inq_undo_stack()->push(new CommandWarpingModesSectionOnOff(this, on));
}

void TorvaneModeEditConstraints::set_section_on(bool on)
{
    // Set before tell_section_state, which sends this member.
    section_on = on;
    BodySculpting::ImageManipulator* manipulator = inq_cached_image_manipulator();
    // Makes the warper if there is none yet, so that the new state has a place to be kept.
    if (manipulator != nullptr && manipulator->create_image_warper())
        manipulator->inq_image_warper()->set_constraints_off(!on);
    tell_section_state();
    if (session != nullptr && session->inq_project() != nullptr)
        session->set_modified(true);
    // Cleared before regions_edited, so that what follows it no longer finds a selected region
    // while the section is off.
    if (!on)
        constrained_warping_interface->clear_selection();
    constrained_warping_interface->regions_edited();
    redraw_now();
}

// ---- redrawing ------------------------------------------------------------------------------

void TorvaneModeEditConstraints::constraints_edited()
{
    // Three edits before the timer fires give one redraw: the first starts it, the other two find
    // it active.
    if (!redraw_timer->isActive())
        redraw_timer->start();
}

// True from the first edit until redraw_now runs, whether the timer or a direct call runs it.
bool TorvaneModeEditConstraints::has_pending_redraw() const
{
    return redraw_timer->isActive();
}

void TorvaneModeEditConstraints::redraw_now()
{
    // A direct call also covers the queued redraw, which would otherwise repeat the same work.
    // While the mode is inactive the request is dropped, not kept; start_mode shows the picture
    // anew.
    redraw_timer->stop();
    // Only the current mode of the right canvas draws.
    if (canvas != nullptr && active) {
        update_display_image();
        canvas->refresh(QRect());
    }
}

// ---- the warp's settings --------------------------------------------------------------------

BodySculpting::WarpParameterInterface* TorvaneModeEditConstraints::inq_warp_parameters()
{
    // Makes the warper on demand, so even reading a setting can create it. The returned pointer
    // owns nothing: fetch it again for each use and do not store it.
    BodySculpting::ImageManipulator* manipulator = inq_cached_image_manipulator();
    return manipulator && manipulator->create_image_warper()
               ? manipulator->inq_image_warper()->inq_warp_parameter_interface().get()
               : nullptr;
}

double TorvaneModeEditConstraints::inq_mls_weight_parameter()
{
    BodySculpting::WarpParameterInterface* parameters = inq_warp_parameters();
    // 0.0 stands for no warper. It cannot be mistaken for a weight set here, as the setters accept
    // only values above zero.
    return parameters ? parameters->inq_mls_weight_parameter() : 0.0;
}

void TorvaneModeEditConstraints::set_mls_weight_parameter(double exponent)
{
    push_warp_setting(CommandConstraintWarpSetting::Setting::weight_exponent, inq_mls_weight_parameter(), exponent);
}

void TorvaneModeEditConstraints::apply_mls_weight_parameter(double exponent)
{
    apply_positive_warp_setting(&BodySculpting::WarpParameterInterface::set_mls_weight_parameter, exponent);
}

void TorvaneModeEditConstraints::apply_positive_warp_setting(void (BodySculpting::WarpParameterInterface::*setter)(double),
                                                             double value)
{
    BodySculpting::WarpParameterInterface* parameters = inq_warp_parameters();
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!parameters || !(value > 0.0))
        return;
    (parameters->*setter)(value);
    // The redraw is queued, so a slider sending many values does not warp the picture for each
    // one.
    constraints_edited();
    emit warpSettingsChanged();
}

double TorvaneModeEditConstraints::inq_mls_max_weight()
{
    BodySculpting::WarpParameterInterface* parameters = inq_warp_parameters();
    return parameters ? parameters->inq_mls_max_weight() : 0.0;
}

void TorvaneModeEditConstraints::set_mls_max_weight(double weight)
{
    push_warp_setting(CommandConstraintWarpSetting::Setting::max_weight, inq_mls_max_weight(), weight);
}

void TorvaneModeEditConstraints::apply_mls_max_weight(double weight)
{
    apply_positive_warp_setting(&BodySculpting::WarpParameterInterface::set_mls_max_weight, weight);
}

bool TorvaneModeEditConstraints::inq_fix_borders()
{
    BodySculpting::WarpParameterInterface* parameters = inq_warp_parameters();
    return parameters && parameters->inq_fix_borders();
}

void TorvaneModeEditConstraints::set_fix_borders(bool on)
{
    // With the section off the border switch does nothing, while the two weight settings can still
    // be changed.
    if (!section_on)
        return;
    // The switch travels as 1.0 or 0.0, so it fits the same command as the numeric settings.
    push_warp_setting(CommandConstraintWarpSetting::Setting::fix_borders, inq_fix_borders() ? 1.0 : 0.0,
                      on ? 1.0 : 0.0);
}

void TorvaneModeEditConstraints::apply_fix_borders(bool on, double border_strength)
{
    BodySculpting::WarpParameterInterface* parameters = inq_warp_parameters();
    BodySculpting::ImageWarpConstraintManagerInterface* regions =
        constrained_warping_interface->inq_constraint_manager_interface();
    if (!parameters || regions == nullptr)
        return;
    parameters->set_fix_borders(on);
    // Looked up after set_fix_borders, which may change whether a border region exists; a negative
    // index means there is none.
    const int index = regions->inq_warp_constraint_manager()->inq_borders_index();
    // A strength of NaN means no border was held when the command was made, and the region then
    // keeps the strength it has. A finite one, say 2.5, is put back on the region and the manager
    // is told of it.
    if (on && index >= 0 && std::isfinite(border_strength)) {
        regions->inq_constraint(index)->set_strength(border_strength);
        regions->constraint_parameters_changed(index, true);
    }
    constrained_warping_interface->regions_edited();
    emit warpSettingsChanged();
}

double TorvaneModeEditConstraints::inq_held_border_strength()
{
    BodySculpting::ImageWarpConstraintManagerInterface* regions =
        constrained_warping_interface->inq_constraint_manager_interface();
    const int index = regions != nullptr ? regions->inq_warp_constraint_manager()->inq_borders_index() : -1;
    // NaN marks the absence of a border region, which 0.0 could not do, being a possible strength.
    return index >= 0 ? regions->inq_constraint(index)->inq_strength() : std::nan("");
}

void TorvaneModeEditConstraints::push_warp_setting(CommandConstraintWarpSetting::Setting setting, double before,
                                                   double after)
{
    // Zero, negative and NaN weights stop here. The border switch is exempt because its off value
    // is 0.0.
    if (!(after > 0.0) && setting != CommandConstraintWarpSetting::Setting::fix_borders)
        return;
    // The project file keeps these as 32-bit floats.
    before = ConstrainedWarpingInterface::storable(before);
    // Both values are converted before they are compared, so a difference too small to be stored
    // leaves no undo step. Switching on borders that are already on compares 1.0 with 1.0 and also
    // ends here.
    after = ConstrainedWarpingInterface::storable(after);
    if (before == after || inq_warp_parameters() == nullptr || main == nullptr || main->inq_undo_stack() == nullptr)
        return;
    // The held strength is read before push runs the command, so switching the borders off still
    // records the strength they had.
    main->inq_undo_stack()->push(new CommandConstraintWarpSetting(this, setting, before, after, inq_held_border_strength()));
    if (session != nullptr && session->inq_project() != nullptr)
        session->set_modified(true);
}
