/*
 * Turns a tutorial's saved JSON file into a progress object, or falls back to a fresh one.
 * Refusals are thrown as TorvaneTutorialException, caught and logged in the same method, after
 * which control reaches the same last line as for a missing file. The progress object is built
 * only after the fields have been read, so a refused file leaves no partial state behind.
 */
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialProgressReader.h"

#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorial.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialException.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialProgress.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

TorvaneTutorialProgress* TorvaneTutorialProgressReader::read_tutorial_progress(TorvaneTutorial* tutorial) const
{
    const QString id = tutorial->inq_tutorial_id();
    try {
        const QString path = tutorial_progress_file_path(id);
        if (QFileInfo::exists(path)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
                throw TorvaneTutorialException(QStringLiteral("Unable to parse Progress.json for %1").arg(id));
            const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
            file.close();
            // Text that is not valid JSON gives a null document, so malformed text and a top-level
            // array are refused alike.
            if (!document.isObject())
                throw TorvaneTutorialException(QStringLiteral("Unable to parse Progress.json for %1").arg(id));
            const QJsonObject object = document.object();
            const QJsonValue version = json_object_value(object, QStringLiteral("version"), QStringLiteral("Tutorial"), true);
            // The string "1" reads as 0 with toInt(0), and 1.5 fails the comparison with 1.0, so
            // just the number 1 passes.
            if (version.toInt(0) != 1 || version.toDouble() != 1.0)
                throw TorvaneTutorialException(QStringLiteral("Version number must be 1."));
            // A flag that is missing or not a boolean reads as false; it does not cause a refusal.
            const bool video_watched = object.value(QStringLiteral("videoWatched")).toBool(false);
            const bool session_opened = object.value(QStringLiteral("sessionOpened")).toBool(false);
            const QJsonArray ids =
                json_object_value(object, QStringLiteral("completedActionIds"), QStringLiteral("Tutorial"), true)
                    .toArray();
            QStringList completed;
            // An entry that is not a string becomes an empty id.
            for (const QJsonValue& value : ids)
                completed.append(value.toString());
            return new TorvaneTutorialProgress(tutorial, video_watched, session_opened, completed);
        }
    } catch (const TorvaneTutorialException& e) {
        qDebug().noquote() << id + QStringLiteral(": ") + e.message;
    }
    return new TorvaneTutorialProgress(tutorial, false, false, {});
}
