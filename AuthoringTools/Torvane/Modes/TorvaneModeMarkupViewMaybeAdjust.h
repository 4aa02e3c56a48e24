#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"

#include <QString>

#include <memory>

namespace BodySculpting {
class BodyModel;
class BodyModelEstimator;
} // namespace BodySculpting

// The markup stage that fits the body model to the photograph. The fitting is long, so
// the mode starts on the initialiser's worker thread behind a progress message while
// the window keeps painting; the fitted model goes into the project on the GUI thread,
// and the user is asked whether to finish the markup or adjust it from the skeleton on.
// Without an estimator (its data files are missing or do not load), or when the fitting
// fails, the mode says so once and the markup goes on by hand at the skeleton stage.
// Shows the photograph washed out.
class TorvaneModeMarkupViewMaybeAdjust : public TorvaneModeBase
{
    Q_OBJECT

public:
    // The markup stage the user adjusts the fitted model in, or places it by hand.
    static constexpr int skeleton_stage = 3;

    explicit TorvaneModeMarkupViewMaybeAdjust(TorvaneMain* main_in);
    ~TorvaneModeMarkupViewMaybeAdjust() override;

    QString inq_name() const override { return inq_mode_name(TorvaneModeId::markup_view_maybe_adjust); }
    // A threaded initialiser: the fitting runs on its worker thread.
    TorvaneModeInitialiser* create_initialiser() override;
    // On the worker: the common start, then the fitting of the current person when the
    // session has an estimator.
    void start_mode(const OrvixVisionLib::VString& argument) override;
    // On the GUI thread: the fitted model goes into the project and the finish-markup
    // question is shown; without one, the skeleton stage follows.
    void after_start() override;

    // The estimator the fitting uses instead of the session's; null goes back to the
    // session's (which it uses only while the session allows it).
    void set_estimator(std::shared_ptr<BodySculpting::BodyModelEstimator> estimator_in);
    // Why the last start fitted nothing; empty after a fitting.
    const QString& inq_fitting_failure() const { return fitting_failure; }

private:
    std::shared_ptr<BodySculpting::BodyModelEstimator> inq_estimator() const;
    // Copies the fitted model into the current person and runs the stage-switch updates.
    void store_fitted_model();
    // Tells the user once that the fitting is not available, then goes to the skeleton
    // stage after the switch that started this mode has finished.
    void continue_by_hand();
    void go_to_next_mode();

    std::shared_ptr<BodySculpting::BodyModelEstimator> estimator_override;
    // The result of the worker's fitting, a copy owned by the mode until it is stored.
    std::unique_ptr<BodySculpting::BodyModel> fitted;
    int fitted_person = -1;
    QString fitting_failure;
    bool told_fitting_unavailable = false;
};
