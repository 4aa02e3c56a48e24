#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>

class TorvaneTutorialProgress;
class TorvaneTutorialSteps;
struct TutorialMarkup;

// One tutorial: its facts, its sample session, its steps and the user's progress in it.
// Made by the tutorial file reader at start-up; only the progress changes afterwards.
// Owns its steps object, its progress and its markup record.
class TorvaneTutorial : public QObject
{
    Q_OBJECT

public:
    enum SessionType : int32_t
    {
        session_none = 0,
        session_image = 1,
        session_project = 2
    };

    // The placeholder for an unknown id: nothing set, empty steps, a fresh progress (no file read).
    explicit TorvaneTutorial(QObject* parent_in = nullptr);
    // Translates the titles, takes the steps and markup, reads the progress from its file.
    // The id must be a bare name (the file reader checks it).
    TorvaneTutorial(const QString& id_in, const QString& title_in, bool is_new_in, int32_t session_type_in,
                    bool has_video_in, const QString& video_title_in, int32_t video_duration_in,
                    const QString& old_flag_name_in, const QString& session_hash_in, TorvaneTutorialSteps* steps_in,
                    std::unique_ptr<TutorialMarkup> markup_in, QObject* parent_in = nullptr);
    ~TorvaneTutorial() override;

    Q_INVOKABLE QString inq_tutorial_id() const { return id; }
    Q_INVOKABLE QString inq_title() const { return title; }
    Q_INVOKABLE bool is_new() const { return is_new_flag; }
    Q_INVOKABLE bool has_video() const { return video; }
    Q_INVOKABLE bool has_session() const { return session_type != session_none; }
    Q_INVOKABLE bool start_from_image() const { return session_type == session_image; }
    Q_INVOKABLE QString get_video_title() const { return video_title.isEmpty() ? title : video_title; }
    Q_INVOKABLE int inq_video_duration() const { return video_duration; }
    // The duration shown to the user: seconds rounded to a multiple of 5, halves down.
    Q_INVOKABLE int inq_user_video_duration() const { return user_video_duration(video_duration); }
    Q_INVOKABLE QString inq_session_hash() const { return session_hash; }
    Q_INVOKABLE TorvaneTutorialSteps* inq_steps() const { return steps; }
    // An image source (file URL) for the tutorial's own version of a help graphic, or empty.
    Q_INVOKABLE QString get_qml_graphic_filepath(const QString& basename) const;
    // The file URL of the tutorial's home-page picture, whether or not the file exists.
    Q_INVOKABLE QUrl get_thumbnail_url() const;
    Q_INVOKABLE TorvaneTutorialProgress* inq_progress() const { return progress; }
    Q_INVOKABLE void write_progress();

    int32_t inq_session_type() const { return session_type; }
    // "", "session.jpg" or "session.kzb".
    QString inq_session_filename() const;
    // The sample session's path in the tutorial's data folder; empty without a session.
    QString inq_session_filepath() const;
    QString inq_override_filepath() const;
    const TutorialMarkup* inq_markup() const { return markup.get(); }
    QString inq_old_flag_name() const { return old_flag_name; }

    static int user_video_duration(int32_t milliseconds);

private:
    QString id;
    QString title;
    bool is_new_flag = false;
    int32_t session_type = session_none;
    bool video = false;
    QString video_title;
    QString old_flag_name;
    int32_t video_duration = 0;
    QString session_hash;
    TorvaneTutorialSteps* steps = nullptr;
    TorvaneTutorialProgress* progress = nullptr;
    std::unique_ptr<TutorialMarkup> markup;
};
