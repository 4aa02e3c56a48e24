#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupView.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCurveSpline.h"
#include "AuthoringTools/Torvane/Modes/CommandFinishMarkup.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"
#include "AuthoringTools/Torvane/Network/TorvaneAnalytics.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QRect>
#include <QTimeLine>
#include <QUndoStack>

#include <memory>

TorvaneModeMarkupView::TorvaneModeMarkupView(TorvaneMain* main_in)
    : TorvaneModeBase(main_in), transition(new QTimeLine(1000, this))
{
    transition->setEasingCurve(QEasingCurve::InOutQuad);
    connect(transition, &QTimeLine::valueChanged, this, [this] {
        if (canvas)
            canvas->refresh(QRect());
    });
    connect(transition, &QTimeLine::finished, this, &TorvaneModeMarkupView::move_to_edit);
}

void TorvaneModeMarkupView::prepare_return_to_edit(int duration_ms, const QString& mode_name)
{
    transition_duration = duration_ms;
    return_to_edit = true;
    return_mode_name = mode_name;
    // A time line cannot run for no time: such a return moves on as soon as it starts.
    if (duration_ms > 0)
        transition->setDuration(duration_ms);
}

void TorvaneModeMarkupView::after_start()
{
    if (!return_to_edit) {
        // The finished markup asks the user to check the body's outline: the view shows the
        // whole body, not the part the last stage ended on (an overlap, a hand).
        if (TorvaneCanvasViewManager* view_manager = main != nullptr ? main->inq_view_manager() : nullptr)
            view_manager->zoom_to_body();
        return;
    }
    transition->stop();
    transition->setCurrentTime(0);
    if (transition_duration > 0)
        transition->start();
    else
        // Queued: the switch that started this mode finishes before the next one begins.
        QMetaObject::invokeMethod(this, &TorvaneModeMarkupView::move_to_edit, Qt::QueuedConnection);
}

void TorvaneModeMarkupView::add_draws(TorvaneCanvasController*)
{
    outline_draws.clear();
    const BodySculpting::BodyModelProject* project = inq_project();
    if (draw_canvas == nullptr || project == nullptr)
        return;
    const OrvixVisionLib::VRect photograph =
        project->inq_image() ? project->inq_image()->inq_image_size() : OrvixVisionLib::VRect();
    for (int p = 0; p < project->inq_no_body_models(); ++p) {
        const BodySculpting::BodyModel* model = project->inq_body_model(static_cast<unsigned>(p));
        const std::vector<BodySculpting::BodyCurveSet*> sets = model->inq_curve_sets();
        const std::vector<int> places = TorvaneModeEditBase::inq_curve_set_places(*model);
        for (std::size_t s = 0; s < sets.size(); ++s)
            for (BodySculpting::BodyCurve* curve : sets[s]->inq_curves()) {
                // The drawer only reads the curve: it never moves its points.
                auto* draw = new TorvaneDrawCurveSpline(
                    const_cast<OrvixVisionLib::VCubicSplineCurve2D*>(&curve->inq_spline()),
                    TorvaneModeEditBase::inq_curve_set_colour(places[s], static_cast<int>(sets.size())));
                draw->set_curve(const_cast<OrvixVisionLib::VCubicSplineCurve2D*>(&curve->inq_spline()),
                                curve->inq_visibility());
                draw->moves_own_points = false;
                draw->pickable = false;
                draw->shown = TorvaneModeEditBase::is_curve_shown(*sets[s], *curve, photograph);
                draw->visible = draw->shown;
                draw_canvas->add_draw(draw);
                outline_draws.push_back(draw);
            }
    }
    draw_canvas->update();
}

void TorvaneModeMarkupView::remove_draws()
{
    outline_draws.clear();
}

bool TorvaneModeMarkupView::end_mode(const OrvixVisionLib::VString& next_mode)
{
    if (transition->state() != QTimeLine::NotRunning) {
        transition->stop();
        return_to_edit = false;
    }
    return TorvaneModeBase::end_mode(next_mode);
}

void TorvaneModeMarkupView::move_to_edit()
{
    // Only while this mode still shows the prepared return: a queued move that arrives
    // after the user left the mode does nothing.
    if (!return_to_edit || !main || main->inq_main_mode() != this)
        return;
    return_to_edit = false;
    const QString next = return_mode_name;
    auto init_timer = std::make_shared<QElapsedTimer>();
    init_timer->start();
    // The modes are prepared beside the window, which shows the progress and stays on the
    // finished markup until they are; the editing starts after.
    QPointer<TorvaneModeMarkupView> self(this);
    const bool started =
        main->start_init_modes_for_project(tr("finishing markup"), [self, next, init_timer](bool prepared) {
            if (self)
                self->enter_edit(next, prepared, double(init_timer->nsecsElapsed()) * 1e-9);
        });
    if (!started)
        enter_edit(next, false, 0.0);
}

void TorvaneModeMarkupView::enter_edit(const QString& next, bool prepared, double init_seconds)
{
    // The user left the finished markup meanwhile: that stands.
    if (main == nullptr || main->inq_main_mode() != this)
        return;
    if (!prepared) {
        // The finished markup and its question stay, for Finish again or Adjust.
        if (TorvaneSignals* hub = main->inq_signals())
            hub->ask_to_finish_markup();
        return;
    }
    if (TorvaneAnalytics* analytics = main->inq_analytics())
        analytics->send_load_timing(OrvixVisionLib::VString("InitModesAfterInitialMarkup"), init_seconds);
    const double draw = uniform_draw ? uniform_draw() : QRandomGenerator::global()->generateDouble();
    if (draw < statistics_send_share) {
        if (TorvaneSessionInfo* info = main->inq_session_info())
            info->send_if_due(false);
    }
    if (TorvaneSignals* hub = main->inq_signals())
        emit hub->gotoQMLEditMode(next);
    // The Finish is one undo step: undone, the finished markup is back.
    const bool started = main->set_mode(next, true);
    if (started && main->inq_undo_stack() != nullptr)
        main->inq_undo_stack()->push(new CommandFinishMarkup(main, next));
    // The user's own Finish into the body shape section is greeted (the window does so
    // once); a project opened in that section is not.
    if (started && next == inq_mode_name(TorvaneModeId::edit_shape))
        if (TorvaneSignals* hub = main->inq_signals())
            emit hub->showMessageAfterFirstMarkup();
    // The editing starts on the whole photograph, not on the part the markup ended on.
    if (TorvaneCanvasViewManager* view_manager = main->inq_view_manager())
        view_manager->zoom_to_picture();
}
