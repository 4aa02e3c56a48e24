#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class TorvaneTutorial;
class TorvaneTutorialGroup;

// The one place where the program finds tutorials: owns the groups read from the tutorial
// data at start-up and indexes every tutorial by id. QML sees it as tutorial_manager.
class TorvaneTutorialManager : public QObject
{
    Q_OBJECT

public:
    // Takes the groups in order; a later tutorial with an id already seen replaces the earlier one.
    explicit TorvaneTutorialManager(const QList<TorvaneTutorialGroup*>& groups_in = {}, QObject* parent_in = nullptr);
    ~TorvaneTutorialManager() override;

    // The tutorial of that id, else the placeholder (an empty tutorial without a session);
    // never null.
    Q_INVOKABLE TorvaneTutorial* inq_tutorial(const QString& tutorial_id) const;
    Q_INVOKABLE int inq_tutorial_group_count() const { return groups.size(); }
    // The group at the index, or null outside the list.
    Q_INVOKABLE TorvaneTutorialGroup* inq_tutorial_group(int tutorial_group_index) const;
    // The text shown after a tutorial's video.
    Q_INVOKABLE QString inq_video_after_text(const QString& tutorial_id) const;

    // The ids of the tutorials that have a video, in loading order, duplicates kept.
    QStringList inq_video_tutorial_ids() const;
    // True when the file is the tutorial's untouched sample session: its MD5 with the
    // session-check text appended, hashed again, equals the tutorial's session hash.
    bool is_tutorial_session(const QString& tutorial_id, const QString& file_path) const;

    // The 16-character text appended to a session file's MD5 before hashing it again. A
    // constant that tells sample sessions apart; it guards nothing.
    static const QString session_check_text;
    // The session hash of a file's MD5 (32 lower-case hexadecimal characters).
    static QString session_hash_of_md5(const QString& file_md5);

private:
    QMap<QString, TorvaneTutorial*> tutorials_by_id;
    QStringList tutorial_ids;
    QList<TorvaneTutorialGroup*> groups;
    TorvaneTutorial* placeholder = nullptr;
};

// Makes the program's tutorial manager from the tutorial data (load_tutorial_manager). Data
// that is missing or refused is reported once on the diagnostic log with its message, and
// the manager is then empty. It belongs to the application object when there is one.
TorvaneTutorialManager* create_tutorial_manager();
