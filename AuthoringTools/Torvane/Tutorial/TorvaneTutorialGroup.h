#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class TorvaneTutorial;

// The tutorials of one home-page area, in order, with the group's title and description.
// Sums up their progress and signals when all are complete and when all their videos are
// watched (a state report that may come more than once). Owns its tutorials.
class TorvaneTutorialGroup : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool completed READ is_completed NOTIFY completed)
    Q_PROPERTY(bool allVideosWatched READ inq_all_videos_watched NOTIFY allVideosWatched)

public:
    TorvaneTutorialGroup(const QString& title_in, const QString& description_in,
                         const QList<TorvaneTutorial*>& tutorials_in, bool sequenced_in,
                         QObject* parent_in = nullptr);

    Q_INVOKABLE QString inq_title() const { return title; }
    Q_INVOKABLE QString inq_description() const { return description; }
    Q_INVOKABLE TorvaneTutorial* inq_tutorial(int index) const { return tutorials.value(index); }
    Q_INVOKABLE int inq_tutorial_count() const { return tutorials.size(); }
    Q_INVOKABLE QStringList inq_tutorial_ids() const;
    Q_INVOKABLE bool is_sequenced() const { return sequenced; }
    Q_INVOKABLE bool is_completed() const;
    Q_INVOKABLE bool inq_all_videos_watched() const;
    Q_INVOKABLE int inq_session_count() const;
    // The mean of the fractions of the tutorials that have a video or a session; 1 for a
    // group without such tutorials, as is_completed says.
    Q_INVOKABLE double inq_fraction_completed() const;

    QList<TorvaneTutorial*> inq_tutorials() const { return tutorials; }

signals:
    void completed();
    void allVideosWatched();

public slots:
    void handle_tutorial_completed();
    void handle_video_watched();

private:
    QString title;
    QString description;
    QList<TorvaneTutorial*> tutorials;
    bool sequenced;
};
