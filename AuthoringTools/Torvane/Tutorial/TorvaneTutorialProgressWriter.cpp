/*
 * Saves a tutorial's progress as indented JSON under the keys that TorvaneTutorialProgressReader
 * looks up. The text is complete before the disk is touched; then the folder is made and the file
 * replaced. Both failure cases throw TorvaneTutorialException to reach the single handler at the
 * end, so the caller gets no result to test.
 */
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialProgressWriter.h"

#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorial.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialException.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialProgress.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZReplacingWrite.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

void TorvaneTutorialProgressWriter::write_tutorial_progress(TorvaneTutorial* tutorial,
                                                            TorvaneTutorialProgress* progress) const
{
    try {
        QJsonObject object;
        // The reader refuses a file whose version is not the number 1, so a change here needs a
        // matching one there.
        object.insert(QStringLiteral("version"), 1);
        object.insert(QStringLiteral("videoWatched"), progress->inq_video_watched());
        object.insert(QStringLiteral("sessionOpened"), progress->inq_session_opened());
        object.insert(QStringLiteral("completedActionIds"),
                      QJsonArray::fromStringList(progress->inq_completed_action_ids()));
        const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);

        const QString path = tutorial_progress_file_path(tutorial->inq_tutorial_id());
        const QString folder = QFileInfo(path).absolutePath();
        // mkpath also succeeds when the folder already exists, so only a folder that cannot be
        // made ends the save here.
        if (!QDir().mkpath(folder))
            throw TorvaneTutorialException(QStringLiteral("Unable to create directory: %1").arg(folder));
        // A short write (a full disk, a file-size limit) is caught before the new file replaces
        // the old one.
        if (!write_file_replacing(path, text))
            throw TorvaneTutorialException(QStringLiteral("Unable to write tutorial progress to %1").arg(path));
    } catch (const TorvaneTutorialException& e) {
        report_program_error(ZUString::from_qstring(e.message), __FILE__, __LINE__);
    }
}
