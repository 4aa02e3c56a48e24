#pragma once

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class TorvaneTutorial;
class TorvaneTutorialStep;

// What the user has done in one tutorial: video watched, session opened, actions completed.
// Flags only go from false to true while the program runs. Written to the tutorial's
// Progress.json by write_progress (and at once when a video-only tutorial's video is
// first watched). Owned by its tutorial.
class TorvaneTutorialProgress : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool videoWatched READ inq_video_watched NOTIFY videoWatched)
    Q_PROPERTY(bool sessionOpened READ inq_session_opened NOTIFY sessionOpened)
    Q_PROPERTY(bool completed READ is_completed NOTIFY completed)
    Q_PROPERTY(double fractionCompleted READ inq_fraction_completed NOTIFY changed)

public:
    // The tutorial's steps and actions must be complete: one completion entry is made for
    // every action id they hold; completed ids that name no action are dropped.
    TorvaneTutorialProgress(TorvaneTutorial* tutorial_in, bool video_watched_in, bool session_opened_in,
                            const QStringList& completed_action_ids);

    Q_INVOKABLE bool inq_video_watched() const { return video_watched; }
    Q_INVOKABLE void set_video_watched();
    Q_INVOKABLE bool inq_session_opened() const { return session_opened; }
    Q_INVOKABLE void set_session_opened();
    // Video, session and each step with actions weigh one each; nothing to do gives 1.
    Q_INVOKABLE double inq_fraction_completed() const;
    Q_INVOKABLE int inq_step_actions_completed(int index) const;
    Q_INVOKABLE bool inq_action_completed(const QString& id) const { return action_completion.value(id, false); }
    Q_INVOKABLE void set_action_completed(const QString& id);
    // The completed ids in Qt's text order.
    Q_INVOKABLE QStringList inq_completed_action_ids() const;
    Q_INVOKABLE bool is_step_completed(int index) const;
    Q_INVOKABLE bool is_step_completed(TorvaneTutorialStep* step) const;
    Q_INVOKABLE bool is_completed() const;
    Q_INVOKABLE void write_progress();

signals:
    void changed();
    void completed();
    void videoWatched();
    void sessionOpened();
    void stepCompleted(int index);

private:
    TorvaneTutorial* tutorial;
    bool video_watched;
    bool session_opened;
    QMap<QString, bool> action_completion;
    QHash<QString, TorvaneTutorialStep*> action_steps;
};
