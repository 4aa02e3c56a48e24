/*
 * Tracks one tutorial's video, session and action flags and works out step, tutorial and
 * fractional completion from them. The constructor walks the steps once to build two tables keyed
 * by action id, one with the completion flag and one with the step that holds the action.
 * set_action_completed uses both to find the step to recheck, then signals the change, the
 * finished step and the finished tutorial in that order. Flags are set before signals go out, so
 * receivers that query back see the new state.
 */
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialProgress.h"

#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorial.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialAction.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialProgressWriter.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialStep.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialSteps.h"

#include <QSet>
#include <QSettings>

TorvaneTutorialProgress::TorvaneTutorialProgress(TorvaneTutorial* tutorial_in, bool video_watched_in,
                                                 bool session_opened_in, const QStringList& completed_action_ids)
    : tutorial(tutorial_in), video_watched(video_watched_in), session_opened(session_opened_in)
{
    const QSet<QString> completed_ids(completed_action_ids.begin(), completed_action_ids.end());
    if (TorvaneTutorialSteps* steps = tutorial->inq_steps()) {
        for (int s = 0; s < steps->inq_step_count(); ++s) {
            TorvaneTutorialStep* step = steps->inq_step(s);
            for (int a = 0; a < step->inq_action_count(); ++a) {
                const QString id = step->inq_action(a)->inq_id();
                // An id that occurs in two steps has one shared flag, and action_steps keeps the
                // later step.
                action_completion.insert(id, completed_ids.contains(id));
                action_steps.insert(id, step);
            }
        }
    }
    // The saved setting is consulted only for a video not yet marked as watched. It changes the
    // flag in memory only; the file follows at the next write_progress.
    if (tutorial->has_video() && !video_watched && !tutorial->inq_old_flag_name().isEmpty() &&
        QSettings().value(tutorial->inq_old_flag_name(), false).toBool())
        video_watched = true;
}

void TorvaneTutorialProgress::set_video_watched()
{
    if (!video_watched) {
        video_watched = true;
        // A tutorial with a session is not written here; its video flag reaches the file when
        // write_progress is called.
        if (!tutorial->has_session())
            write_progress();
    }
    emit videoWatched();
    emit changed();
}

// Signals on repeat calls too, and leaves saving to write_progress.
void TorvaneTutorialProgress::set_session_opened()
{
    session_opened = true;
    emit sessionOpened();
    emit changed();
}

double TorvaneTutorialProgress::inq_fraction_completed() const
{
    int n = 0;
    int d = 0;
    if (tutorial->has_video()) {
        d = 1;
        n = video_watched ? 1 : 0;
    }
    if (tutorial->has_session()) {
        d += 1;
        n += session_opened ? 1 : 0;
        if (TorvaneTutorialSteps* steps = tutorial->inq_steps()) {
            for (int s = 0; s < steps->inq_step_count(); ++s) {
                TorvaneTutorialStep* step = steps->inq_step(s);
                // A step without actions would count as completed from the start and lift the
                // fraction before the user did anything.
                if (step->inq_action_count() == 0)
                    continue;
                d += 1;
                n += is_step_completed(step) ? 1 : 0;
            }
        }
    }
    // Nothing to do counts as done, as is_completed says.
    if (d == 0)
        return 1.0;
    // Video watched, session opened and one of three steps with actions done gives n = 3 and d =
    // 5, so 0.6; without the casts the integer division would give 0.
    return static_cast<double>(n) / static_cast<double>(d);
}

int TorvaneTutorialProgress::inq_step_actions_completed(int index) const
{
    TorvaneTutorialSteps* steps = tutorial->inq_steps();
    TorvaneTutorialStep* step = steps ? steps->inq_step(index) : nullptr;
    if (!step)
        return 0;
    int count = 0;
    for (int a = 0; a < step->inq_action_count(); ++a)
        count += inq_action_completed(step->inq_action(a)->inq_id()) ? 1 : 0;
    return count;
}

bool TorvaneTutorialProgress::is_step_completed(int index) const
{
    TorvaneTutorialSteps* steps = tutorial->inq_steps();
    return is_step_completed(steps ? steps->inq_step(index) : nullptr);
}

// A null step, as from an index out of range, is not completed, while a step without actions is,
// because no action fails the test.
bool TorvaneTutorialProgress::is_step_completed(TorvaneTutorialStep* step) const
{
    if (!step)
        return false;
    for (int a = 0; a < step->inq_action_count(); ++a)
        if (!inq_action_completed(step->inq_action(a)->inq_id()))
            return false;
    return true;
}

// Judges by the steps alone: the video and session flags play no part, and a tutorial without
// steps is completed.
bool TorvaneTutorialProgress::is_completed() const
{
    TorvaneTutorialSteps* steps = tutorial->inq_steps();
    if (!steps)
        return true;
    for (int s = 0; s < steps->inq_step_count(); ++s)
        if (!is_step_completed(steps->inq_step(s)))
            return false;
    return true;
}

void TorvaneTutorialProgress::set_action_completed(const QString& id)
{
    auto entry = action_completion.find(id);
    // Unknown ids and actions already completed end here without a signal.
    if (entry == action_completion.end() || entry.value())
        return;
    entry.value() = true;
    emit changed();
    TorvaneTutorialStep* step = action_steps.value(id);
    TorvaneTutorialSteps* steps = tutorial->inq_steps();
    const int index = (step && steps) ? steps->inq_step_index(step) : -1;
    if (index < 0)
        return;
    if (is_step_completed(step))
        emit stepCompleted(index);
    if (is_completed())
        emit completed();
}

QStringList TorvaneTutorialProgress::inq_completed_action_ids() const
{
    QStringList ids;
    // QMap iterates in key order, so the list needs no sorting and does not depend on the order in
    // which actions were completed.
    for (auto it = action_completion.cbegin(); it != action_completion.cend(); ++it)
        if (it.value())
            ids.append(it.key());
    return ids;
}

void TorvaneTutorialProgress::write_progress()
{
    TorvaneTutorialProgressWriter().write_tutorial_progress(tutorial, this);
}
