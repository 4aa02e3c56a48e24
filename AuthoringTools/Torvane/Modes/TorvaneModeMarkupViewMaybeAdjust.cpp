/*
 * Runs the automatic fitting of the current person in two steps. start_mode asks the estimator for
 * a model and leaves either a copy in fitted, with the person's index, or a reason in
 * fitting_failure. after_start then reads those members, so it must come after start_mode has
 * finished. With a model, it stores it in the project and asks whether to finish the markup.
 * Without one, it reports the reason and queues the switch to the skeleton stage.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupViewMaybeAdjust.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyModelEstimator.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupChange.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeInitialiser.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <QMetaObject>
#include <QRect>

#include <exception>

using OrvixVisionLib::report_once_for_file;
using OrvixVisionLib::VString;

TorvaneModeMarkupViewMaybeAdjust::TorvaneModeMarkupViewMaybeAdjust(TorvaneMain* main_in) : TorvaneModeBase(main_in)
{
    mute_colours = true;
}

TorvaneModeMarkupViewMaybeAdjust::~TorvaneModeMarkupViewMaybeAdjust() = default;

TorvaneModeInitialiser* TorvaneModeMarkupViewMaybeAdjust::create_initialiser()
{
    return new TorvaneModeInitialiser(this, true);
}

void TorvaneModeMarkupViewMaybeAdjust::set_estimator(std::shared_ptr<BodySculpting::BodyModelEstimator> estimator_in)
{
    estimator_override = std::move(estimator_in);
}

std::shared_ptr<BodySculpting::BodyModelEstimator> TorvaneModeMarkupViewMaybeAdjust::inq_estimator() const
{
    // The override is tested first, so it is used even without a session or while the session has
    // its own estimator switched off.
    if (estimator_override)
        return estimator_override;
    if (!session || !session->inq_use_estimator())
        return nullptr;
    return session->inq_shared_estimator();
}

void TorvaneModeMarkupViewMaybeAdjust::start_mode(const OrvixVisionLib::VString& argument)
{
    TorvaneModeBase::start_mode(argument);
    // The result of an earlier start is dropped before anything can return early. Otherwise
    // after_start could store an old model after a start that fitted nothing.
    fitted.reset();
    fitted_person = -1;
    fitting_failure.clear();

    // The local shared pointer keeps the estimator alive until the fitting returns, even if
    // set_estimator replaces the override meanwhile.
    const std::shared_ptr<BodySculpting::BodyModelEstimator> estimator = inq_estimator();
    BodySculpting::BodyModelProject* project = inq_project();
    BodySculpting::BodyModel* person = session ? session->inq_current_body_model() : nullptr;
    if (!estimator) {
        // These reasons go into the report that after_start writes, while the dialog has its own
        // translated text.
        fitting_failure = QStringLiteral("no body-model estimator");
        return;
    }
    if (!project || !project->inq_image() || !person) {
        fitting_failure = QStringLiteral("no photograph or no person to fit");
        return;
    }

    // The estimator works on the working level of the photograph, with the confirmed face
    // box in that level's pixels; its model comes back in full-size pixels.
    const BodySculpting::BodyModelProjectImage* image = project->inq_image();
    const double scale = image->inq_working_level_scale();
    // Dividing by the scale takes the face box from full-size pixels to the working level: at a
    // scale of 4, a face 800 pixels wide becomes 200 wide.
    const OrvixVisionLib::VRect head = person->inq_face()->inq_face_rect() / scale;
    const int female = person->inq_face()->is_female() ? 1 : 0;
    // The network's failures must not end the markup: the user then goes on by hand.
    try {
        if (estimator->prepare_image(image->inq_working_vimage(), head, scale).is_empty()) {
            fitting_failure = QStringLiteral("the photograph could not be prepared around the face");
            return;
        }
        const std::shared_ptr<BodySculpting::BodyModel> result = estimator->estimate(female, 0);
        if (!result) {
            fitting_failure = QStringLiteral("the estimator gave no model");
            return;
        }
        // The estimator refills the same model on every run: the result is copied here.
        fitted = std::make_unique<BodySculpting::BodyModel>(*result, project);
        // The index is kept with the model, so that after_start stores it in the person it was
        // fitted for even if another one is current by then.
        fitted_person = session->inq_current_person();
    } catch (const std::exception& e) {
        // The reset also covers an exception thrown after the copy was made: after_start looks
        // only at fitted, and must not find a model there together with a failure.
        fitting_failure = QString::fromUtf8(e.what());
        fitted.reset();
    }
}

void TorvaneModeMarkupViewMaybeAdjust::after_start()
{
    // The gender stage is behind the user now.
    if (TorvaneSignals* hub = main ? main->inq_signals() : nullptr) {
        emit hub->showMaleFemaleDialog(false);
        emit hub->setStage2ControlsBeenOn();
    }
    if (!fitted) {
        // Every markup of every photograph comes here while the data folder lacks what the
        // fitting needs: each reason is told once a run.
        report_once_for_file(VString(ZFilePath::data_folder().inq_full_path()),
                             "TorvaneModeMarkupViewMaybeAdjust::after_start -- the body model is not fitted (%s): "
                             "the markup goes on by hand\n",
                             fitting_failure.toUtf8().constData());
        continue_by_hand();
        return;
    }
    // Stored before the question and the repaint, so that both find the fitted model already in
    // the project.
    store_fitted_model();
    if (TorvaneSignals* hub = main ? main->inq_signals() : nullptr)
        hub->ask_to_finish_markup();
    if (canvas)
        canvas->refresh(QRect());
}

void TorvaneModeMarkupViewMaybeAdjust::store_fitted_model()
{
    // The caller must have checked that fitted holds a model, as it is dereferenced below without
    // a test. The move empties the member, so the model is freed on every way out, including the
    // early return.
    std::unique_ptr<BodySculpting::BodyModel> model = std::move(fitted);
    BodySculpting::BodyModelProject* project = inq_project();
    // The list of people may have become shorter since the fitting: index 2 with only two models
    // left is out of range, and the result is dropped. The assignment below replaces the contents
    // of the person's existing model object, not the object itself.
    if (!project || fitted_person < 0 || fitted_person >= project->inq_no_body_models())
        return;
    // The fitted model carries the gender the person was fitted with.
    *project->inq_body_model(static_cast<unsigned>(fitted_person)) = *model;

    // The stage-switch updates of the markup view.
    if (project->inq_image())
        project->update_edge_validity(project->inq_image()->inq_image_size(), 0.3);
    project->update_curve_validity();
    project->apply_curve_priorities(0.3, 0.0);
    project->reset_target_body_models(true);
    // The whole model has been replaced, so its vertices, curves and occlusions are each noted as
    // changed.
    note_markup_change(main, TorvaneMarkupChange::vertices);
    note_markup_change(main, TorvaneMarkupChange::curves);
    note_markup_change(main, TorvaneMarkupChange::occlusions);
}

void TorvaneModeMarkupViewMaybeAdjust::continue_by_hand()
{
    TorvaneSignals* hub = main ? main->inq_signals() : nullptr;
    // The flag lasts as long as the mode object and start_mode does not clear it, so later starts
    // go to the skeleton stage without the dialog. With no signal hub it stays false, and a later
    // start can still show the message.
    if (hub && !told_fitting_unavailable) {
        told_fitting_unavailable = true;
        emit hub->showMessageDialog(
            tr("Automatic fitting not available"),
            tr("The body model cannot be fitted automatically on this computer. Place the skeleton, the body "
               "outline and the overlaps by hand in the next markup stages."));
    }
    // Queued: the switch that started this mode finishes before the next one begins.
    QMetaObject::invokeMethod(this, &TorvaneModeMarkupViewMaybeAdjust::go_to_next_mode, Qt::QueuedConnection);
}

void TorvaneModeMarkupViewMaybeAdjust::go_to_next_mode()
{
    // This runs from the event queue, and another mode may have become the main one meanwhile. The
    // user is then left there and not pulled to the skeleton stage.
    if (!main || main->inq_main_mode() != this)
        return;
    if (TorvaneSignals* hub = main->inq_signals()) {
        emit hub->hideHelpPanel();
        emit hub->gotoQMLMarkupStage(skeleton_stage);
    }
    main->gotoSkeletonMode();
}
