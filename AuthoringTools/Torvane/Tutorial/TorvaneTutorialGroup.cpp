/*
 * Combines the state of a group's tutorials into one answer and passes it on as signals. The
 * constructor listens to each tutorial's progress object; when one of them reports a finish or a
 * watched video, the matching slot rescans the whole list and emits the group signal only if the
 * condition holds throughout. Nothing is cached, so a query gives the progress objects' current
 * state.
 */
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialGroup.h"

#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorial.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialProgress.h"

#include <QCoreApplication>

TorvaneTutorialGroup::TorvaneTutorialGroup(const QString& title_in, const QString& description_in,
                                           const QList<TorvaneTutorial*>& tutorials_in, bool sequenced_in,
                                           QObject* parent_in)
    : QObject(parent_in), title(QCoreApplication::translate("tutorial", title_in.toUtf8().constData())),
      description(QCoreApplication::translate("tutorial", description_in.toUtf8().constData())),
      tutorials(tutorials_in), sequenced(sequenced_in)
{
    // Each tutorial must already have its progress object here, because the connections are made
    // to that object and are not made again later.
    for (TorvaneTutorial* tutorial : tutorials) {
        tutorial->setParent(this);
        connect(tutorial->inq_progress(), &TorvaneTutorialProgress::completed, this,
                &TorvaneTutorialGroup::handle_tutorial_completed);
        connect(tutorial->inq_progress(), &TorvaneTutorialProgress::videoWatched, this,
                &TorvaneTutorialGroup::handle_video_watched);
    }
}

QStringList TorvaneTutorialGroup::inq_tutorial_ids() const
{
    QStringList ids;
    for (const TorvaneTutorial* tutorial : tutorials)
        ids.append(tutorial->inq_tutorial_id());
    return ids;
}

bool TorvaneTutorialGroup::is_completed() const
{
    // An empty group counts as completed, since no tutorial fails the test.
    for (const TorvaneTutorial* tutorial : tutorials)
        if (!tutorial->inq_progress()->is_completed())
            return false;
    return true;
}

bool TorvaneTutorialGroup::inq_all_videos_watched() const
{
    // Tutorials without a video are passed over, so a group with no videos at all counts as
    // watched.
    for (const TorvaneTutorial* tutorial : tutorials)
        if (tutorial->has_video() && !tutorial->inq_progress()->inq_video_watched())
            return false;
    return true;
}

int TorvaneTutorialGroup::inq_session_count() const
{
    int count = 0;
    for (const TorvaneTutorial* tutorial : tutorials)
        count += tutorial->has_session() ? 1 : 0;
    return count;
}

double TorvaneTutorialGroup::inq_fraction_completed() const
{
    // A tutorial with neither video nor session (the lite-mode item the home page looks
    // for) offers nothing to do: it neither raises nor lowers the group's progress.
    double sum = 0.0;
    int counted = 0;
    for (const TorvaneTutorial* tutorial : tutorials) {
        if (!tutorial->has_video() && !tutorial->has_session())
            continue;
        sum += tutorial->inq_progress()->inq_fraction_completed();
        ++counted;
    }
    // With fractions 1.0 and 0.5 and a third tutorial that was skipped, sum is 1.5 and counted is
    // 2, which gives 0.75.
    return counted == 0 ? 1.0 : sum / static_cast<double>(counted);
}

void TorvaneTutorialGroup::handle_tutorial_completed()
{
    if (is_completed())
        emit completed();
}

void TorvaneTutorialGroup::handle_video_watched()
{
    if (inq_all_videos_watched())
        emit allVideosWatched();
}
