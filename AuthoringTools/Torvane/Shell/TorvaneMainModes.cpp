// The main object's mode switching: one current mode per canvas place.

#include "AuthoringTools/BodySculpting/BodyModel/BodyModelStoredForm.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasController.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/Network/TorvaneAnalytics.h"
#include "AuthoringTools/Torvane/Session/TorvaneBackgroundJob.h"
#include "AuthoringTools/Torvane/Session/TorvaneDocument.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/ScopedWaitCursor.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"

#include "AuthoringTools/Torvane/Canvas/TorvaneImageCanvas.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VTimer.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QPointer>
#include <QRect>
#include <QUndoStack>

#include <cmath>
#include <memory>
#include <utility>

namespace {

TorvaneModeBase* find_mode(const std::vector<TorvaneModeBase*>& modes, const QString& name, int role)
{
    for (TorvaneModeBase* mode : modes)
        if (mode->inq_canvas_role() == role && mode->inq_name() == name)
            return mode;
    return nullptr;
}

// Takes the mode off its canvas place: inactive first, then ended towards the next mode.
void end_current(TorvaneModeBase* mode, const QString& next_name)
{
    mode->set_active(false);
    mode->end_mode(OrvixVisionLib::VString(next_name));
}

void reattach(TorvaneModeBase* mode)
{
    if (mode && mode->inq_canvas() && mode->inq_canvas()->inq_controller())
        mode->inq_canvas()->inq_controller()->reattach();
}

} // namespace

void TorvaneMain::set_modes(const std::vector<TorvaneModeBase*>& modes_in)
{
    modes = modes_in;
    main_mode = nullptr;
    left_mode = nullptr;
    navigator_mode = nullptr;
}

bool TorvaneMain::set_mode(const QString& name, bool reshow)
{
    // A switch asked for while another is under way (from a mode's start or end, or from
    // work that ran while a threaded start waited) would end a mode that is half started
    // and leave two modes believing they own the canvas: it is refused.
    if (switching_mode) {
        OrvixVisionLib::report_diagnostic("TorvaneMain::set_mode -- refused a switch to %s during the switch to %s\n",
                                          name.toUtf8().constData(), switching_to.toUtf8().constData());
        return false;
    }
    const auto guarded_switch = [this](const QString& to, bool reshow_to) {
        switching_mode = true;
        switching_to = to;
        const bool ok = switch_main_mode(to, reshow_to);
        switching_mode = false;
        switching_to.clear();
        return ok;
    };
    fallback_after_failed_start.clear();
    if (guarded_switch(name, reshow))
        return true;
    // A start that failed on the worker goes back to the mode the switch left: one step
    // back only, never a chain.
    const QString fallback = std::exchange(fallback_after_failed_start, QString());
    if (!fallback.isEmpty()) {
        guarded_switch(fallback, true);
        fallback_after_failed_start.clear();
    }
    return false;
}

bool TorvaneMain::switch_main_mode(const QString& name, bool reshow)
{
    const QString previous_name = main_mode ? main_mode->inq_name() : QString();
    if (main_mode)
        end_current(main_mode, name);
    // The previous mode's companion went with it.
    main_mode = nullptr;
    left_mode = nullptr;
    if (analytics)
        analytics->mode_entered(OrvixVisionLib::VString(name));
    TorvaneModeBase* mode = find_mode(modes, name, TorvaneModeBase::right_role);
    if (!mode)
        return false;

    ScopedWaitCursor wait_cursor;
    main_mode = mode;
    left_mode = mode->inq_companion();
    // Starts the mode and, from within its start, its companion.
    if (!mode->run_initialiser(OrvixVisionLib::VString(mode->inq_name()))) {
        // A start that failed on the worker leaves the mode half made: it comes off its
        // canvas, and the user stays in the markup, in the mode the switch left (the first
        // markup stage when there was none). One step back only, never a chain.
        end_current(mode, previous_name);
        main_mode = nullptr;
        left_mode = nullptr;
        const QString fallback =
            !previous_name.isEmpty() && previous_name != name ? previous_name : inq_mode_name(TorvaneModeId::markup_face);
        if (fallback != name)
            fallback_after_failed_start = fallback;
        return false;
    }
    if (reshow) {
        reattach(mode);
        reattach(left_mode);
    }
    if (mode->inq_canvas())
        mode->inq_canvas()->refresh(QRect());
    // The question whether the markup is finished belongs to the markup: a section shown
    // after it (a redo of the Finish, a section's header) takes it down.
    if (!is_markup_mode(mode->inq_id()) && signal_hub != nullptr)
        emit signal_hub->showFinishMarkupDialog(false);
    return true;
}

bool TorvaneMain::set_left_mode(const QString& name)
{
    if (left_mode && left_mode->inq_name() == name)
        return false;
    if (left_mode)
        end_current(left_mode, name);
    left_mode = nullptr;
    TorvaneModeBase* mode = find_mode(modes, name, TorvaneModeBase::left_role);
    if (!mode)
        return false;

    ScopedWaitCursor wait_cursor;
    left_mode = mode;
    mode->run_initialiser(OrvixVisionLib::VString());
    set_canvas_view_rect(left_canvas, OrvixVisionLib::VRect());
    return true;
}

bool TorvaneMain::set_navigator_mode(const QString& name)
{
    if (navigator_canvas && name != inq_mode_name(TorvaneModeId::null_mode))
        navigator_canvas->sync_size_from_qml();
    if (navigator_mode)
        end_current(navigator_mode, name);
    navigator_mode = nullptr;
    TorvaneModeBase* mode = find_mode(modes, name, TorvaneModeBase::navigator_role);
    if (!mode)
        return false;

    navigator_mode = mode;
    mode->run_initialiser(OrvixVisionLib::VString());
    BodySculpting::BodyModelProject* project = session ? session->inq_project() : nullptr;
    if (project && project->inq_image() && navigator_canvas && navigator_canvas->inq_controller()) {
        navigator_canvas->inq_controller()->show_rect_and_reattach(project->inq_image()->inq_image_size());
        navigator_canvas->inq_controller()->update_canvas();
    }
    mode->set_active(true);
    if (navigator_canvas)
        navigator_canvas->refresh(QRect());
    return true;
}

namespace {

// The people as the project file keeps them: a markup just finished (its curves fitted in
// double precision) is drawn, saved and opened again as the same body. A project read
// from a file is so already and stays as it is.
void round_people_to_stored_form(TorvaneSession* session)
{
    BodySculpting::BodyModelProject* project = session != nullptr ? session->inq_project() : nullptr;
    if (project == nullptr)
        return;
    BodySculpting::round_to_stored_form(*project->inq_body_models());
    BodySculpting::round_to_stored_form(*project->inq_target_body_models());
}

// Set while the modes are initialised after a preparation beside the window, which
// rounded the people before its searches: nothing has changed them since (the document
// waited for the job), so a second pass would change nothing.
bool people_rounded_for_preparation = false;

struct PreparedPeople
{
    PreparedPeople() { people_rounded_for_preparation = true; }
    ~PreparedPeople() { people_rounded_for_preparation = false; }
    PreparedPeople(const PreparedPeople&) = delete;
    PreparedPeople& operator=(const PreparedPeople&) = delete;
};

} // namespace

void TorvaneMain::init_modes_for_project()
{
    if (!people_rounded_for_preparation)
        round_people_to_stored_form(session);
    TorvaneModeProgress* progress = session ? session->inq_progress() : nullptr;
    if (progress)
        progress->set_processing(true);
    // A mode that throws leaves the window taking input again and its box gone; the
    // caller tells the failure.
    struct EndProcessing
    {
        TorvaneModeProgress* progress;
        TorvaneModalDlg* modal;
        ~EndProcessing()
        {
            if (modal)
                modal->hide_message();
            if (progress)
                progress->set_processing(false);
        }
    } end_processing{progress, modal};
    const bool been_in_editing = progress && progress->inq_been_in_editing_mode();
    const bool developer_mode = settings != nullptr && settings->inq_developer_mode();
    for (TorvaneModeBase* mode : modes) {
        OrvixVisionLib::VTimer stopwatch;
        if (been_in_editing)
            mode->update_for_markup_changes(progress->inq_face_changed(), progress->inq_gender_changed(),
                                            progress->inq_vertices_changed(), progress->inq_curves_changed(),
                                            progress->inq_occlusions_changed());
        else
            mode->init_for_project();
        // Each mode's preparation time is a developer's figure: the console of a user's
        // run stays clear of it (the analytics below keep it either way).
        if (developer_mode)
            stopwatch.print_elapsed_time(OrvixVisionLib::VString(mode->inq_name()));
        if (analytics)
            analytics->send_load_timing(OrvixVisionLib::VString(QStringLiteral("InitMode_") + mode->inq_name()),
                                        stopwatch.inq_elapsed_time());
    }
    if (undo_stack) {
        undo_stack->clear();
        // The saved state is not among the steps left when the document has changed since.
        if (session != nullptr && session->inq_modified())
            undo_stack->resetClean();
    }
}

bool TorvaneMain::start_init_modes_for_project(const QString& title, std::function<void(bool prepared)> then)
{
    TorvaneBackgroundJob* job = session != nullptr ? session->inq_prepare_job() : nullptr;
    const TorvaneDocument* document = session != nullptr ? session->inq_document() : nullptr;
    if (job == nullptr || job->is_running())
        return false;
    // The preparations search the outlines of the people as they will be drawn.
    round_people_to_stored_form(session);
    auto preparations = std::make_shared<std::vector<TorvaneModeBase::ProjectPreparation>>();
    for (TorvaneModeBase* mode : modes)
        if (TorvaneModeBase::ProjectPreparation preparation = mode->prepare_for_project_off_gui(); preparation.work)
            preparations->push_back(std::move(preparation));
    if (preparations->empty() || document == nullptr) {
        const PreparedPeople rounded;
        init_modes_for_project();
        if (then)
            then(true);
        return true;
    }
    // Each preparation's share of the progress is the same.
    auto work = [preparations](TorvaneBackgroundJob::Control& control) {
        const double shares = double(preparations->size());
        for (std::size_t k = 0; k < preparations->size(); ++k) {
            (*preparations)[k].work([&control, k, shares](double done) {
                control.report_progress(100.0 * (double(k) + done) / shares);
                return !control.is_cancelled();
            });
            control.throw_if_cancelled();
        }
    };
    QPointer<TorvaneMain> self(this);
    auto finish = [self, preparations, title, serial = document->inq_serial(),
                   then = std::move(then)](const TorvaneBackgroundJob::Outcome& outcome) {
        if (!self)
            return;
        const TorvaneDocument* now = self->session != nullptr ? self->session->inq_document() : nullptr;
        const bool done = outcome.state == TorvaneBackgroundJob::State::Done;
        if (!done || now == nullptr || now->inq_serial() != serial) {
            if (outcome.state == TorvaneBackgroundJob::State::Failed) {
                OrvixVisionLib::report_diagnostic("TorvaneMain::start_init_modes_for_project -- %s\n",
                                                  outcome.reason.toUtf8().constData());
                if (self->signal_hub != nullptr)
                    emit self->signal_hub->showMessageDialog(
                        title, tr("The sections could not be prepared for editing: %1").arg(outcome.reason));
            }
            if (then)
                then(false);
            return;
        }
        for (TorvaneModeBase::ProjectPreparation& preparation : *preparations)
            if (preparation.take)
                preparation.take();
        {
            const PreparedPeople rounded;
            self->init_modes_for_project();
        }
        if (then)
            then(true);
    };
    return job->start(title, std::move(work), std::move(finish));
}

void TorvaneMain::reset_modes_after_close()
{
    for (TorvaneModeBase* mode : modes)
        mode->reset();
    for (TorvaneImageCanvas* image_canvas : {left_image_canvas, right_image_canvas, navigator_image_canvas}) {
        if (image_canvas != nullptr)
            image_canvas->clear_image();
    }
    if (view_manager)
        view_manager->end_view_work_of_closed_document();
    if (signal_hub)
        emit signal_hub->resetQMLAfterProjectClose();
}

void TorvaneMain::set_canvas_view_rect(TorvaneCanvas* canvas, const OrvixVisionLib::VRect& rect)
{
    BodySculpting::BodyModelProject* project = session ? session->inq_project() : nullptr;
    if (!project || !project->inq_image() || !canvas || !canvas->inq_controller())
        return;
    // A rectangle with a negative or non-finite side shows nothing sensible and would
    // break the view's scale: the view stays as it is.
    if (!std::isfinite(rect.width) || !std::isfinite(rect.height) || !std::isfinite(rect.centre.x) ||
        !std::isfinite(rect.centre.y) || rect.width < 0.0 || rect.height < 0.0) {
        OrvixVisionLib::report_diagnostic("TorvaneMain::set_canvas_view_rect -- refused a view of %g x %g\n",
                                          rect.width, rect.height);
        return;
    }
    const OrvixVisionLib::VRect shown = rect.is_empty() ? project->inq_image()->inq_image_size() : rect;
    // The mode's drawers are made again only when those on the canvas are not its own for
    // this document: a mode started with its drawers (a markup stage shown again) keeps them.
    canvas->inq_controller()->show_rect_and_attach(shown);
}
