/*
 * Builds a tutorial with its steps and progress as child objects, and derives the paths of its
 * files from the id. The full constructor reads the progress last, once the id, steps and markup
 * are in place, and write_progress hands that same object to the writer. The path methods check
 * the id first and give an empty result when it fails; only the help graphic is looked up on disk.
 */
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorial.h"

#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialException.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialProgress.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialProgressReader.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialProgressWriter.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialSteps.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cmath>

TorvaneTutorial::TorvaneTutorial(QObject* parent_in)
    : QObject(parent_in), steps(new TorvaneTutorialSteps(this))
{
    progress = new TorvaneTutorialProgress(this, false, false, {});
    progress->setParent(this);
}

// An empty video title skips translation and stays empty, which get_video_title takes as the sign
// to fall back to the title. Titles are translated once, here, so a later language change leaves
// them as they are.
TorvaneTutorial::TorvaneTutorial(const QString& id_in, const QString& title_in, bool is_new_in,
                                 int32_t session_type_in, bool has_video_in, const QString& video_title_in,
                                 int32_t video_duration_in, const QString& old_flag_name_in,
                                 const QString& session_hash_in, TorvaneTutorialSteps* steps_in,
                                 std::unique_ptr<TutorialMarkup> markup_in, QObject* parent_in)
    : QObject(parent_in), id(id_in), title(QCoreApplication::translate("tutorial", title_in.toUtf8().constData())),
      is_new_flag(is_new_in), session_type(session_type_in), video(has_video_in),
      video_title(video_title_in.isEmpty() ? QString()
                                           : QCoreApplication::translate("tutorial", video_title_in.toUtf8().constData())),
      old_flag_name(old_flag_name_in), video_duration(video_duration_in), session_hash(session_hash_in),
      steps(steps_in), markup(std::move(markup_in))
{
    if (steps)
        steps->setParent(this);
    progress = TorvaneTutorialProgressReader().read_tutorial_progress(this);
    progress->setParent(this);
}

// Defined here because the header only forward-declares TutorialMarkup, and the unique_ptr needs
// the complete type to delete it.
TorvaneTutorial::~TorvaneTutorial() = default;

void TorvaneTutorial::write_progress()
{
    TorvaneTutorialProgressWriter().write_tutorial_progress(this, progress);
}

int TorvaneTutorial::user_video_duration(int32_t milliseconds)
{
    // Counts in units of 5 seconds: 12000 ms gives 1.9, rounded up to 2, so 10 seconds; 13000 ms
    // gives 2.1, so 15.
    const double x = static_cast<double>(milliseconds) * 0.0002 - 0.5;
    return static_cast<int>(std::ceil(x)) * 5;
}

QString TorvaneTutorial::inq_session_filename() const
{
    switch (session_type) {
    case session_none:
        return QString();
    case session_image:
        return QStringLiteral("session.jpg");
    // session_project and any number outside the enum end here.
    default:
        return QStringLiteral("session.kzb");
    }
}

QString TorvaneTutorial::inq_session_filepath() const
{
    if (!has_session() || !is_valid_tutorial_id(id))
        return QString();
    return QStringLiteral("%1/%2").arg(tutorial_folder(id), inq_session_filename());
}

QString TorvaneTutorial::inq_override_filepath() const
{
    if (!is_valid_tutorial_id(id))
        return QString();
    return QStringLiteral("%1/override.mod").arg(tutorial_folder(id));
}

QString TorvaneTutorial::get_qml_graphic_filepath(const QString& basename) const
{
    // Both names become parts of the path, so both must pass the check.
    if (!is_valid_tutorial_id(id) || !is_valid_tutorial_id(basename))
        return QString();
    const QString path = QStringLiteral("%1/gfx/%2.svg").arg(tutorial_folder(id), basename);
    if (!QFileInfo(path).isFile())
        return QString();
    return QUrl::fromLocalFile(path).toString();
}

QUrl TorvaneTutorial::get_thumbnail_url() const
{
    if (!is_valid_tutorial_id(id))
        return QUrl();
    return QUrl::fromLocalFile(QStringLiteral("%1/thumbnail.png").arg(tutorial_folder(id)));
}
