/*
 * Builds the paths of tutorial data and progress files and looks up JSON keys for the readers.
 * Paths that contain a tutorial id pass through check_tutorial_id before the id is joined in, so a
 * bad id throws instead of reaching the file system. No function here opens a file or tests that
 * one exists.
 */
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialException.h"

#include "Utility/Files/ZFilePath.h"
#include "Utility/Core/ZUString.h"

#include <QStandardPaths>

const QString tutorial_data_folder_name = QStringLiteral("TutorialData");
const QString tutorial_groups_file_name = QStringLiteral("TutorialGroups.json");
const QString tutorial_file_name = QStringLiteral("Tutorial.json");

QJsonValue json_object_value(const QJsonObject& object, const QString& key, const QString& object_name,
                             bool required)
{
    // Presence alone counts: a key holding JSON null is returned as null and does not throw, even
    // when required.
    if (object.contains(key))
        return object.value(key);
    if (required)
        throw TorvaneTutorialException(
            QStringLiteral("%1 object must contain key '%2'").arg(object_name, key));
    return QJsonValue(QJsonValue::Undefined);
}

bool is_valid_tutorial_id(const QString& tutorial_id)
{
    // The backslash is tested separately because Windows also treats it as a folder separator.
    return ZFilePath::is_bare_name(tutorial_id) && !tutorial_id.contains(QLatin1Char('\\'));
}

void check_tutorial_id(const QString& tutorial_id)
{
    if (!is_valid_tutorial_id(tutorial_id))
        throw TorvaneTutorialException(
            QStringLiteral("Tutorial id must be a plain folder name: '%1'").arg(tutorial_id));
}

QString tutorial_data_folder()
{
    QString data = ZFilePath::data_folder().inq_full_path().to_qstring();
    // Trailing slashes go so that "/app/data/" gives "/app/data/TutorialData" without a double
    // slash.
    while (data.size() > 1 && data.endsWith(QLatin1Char('/')))
        data.chop(1);
    return QStringLiteral("%1/%2").arg(data, tutorial_data_folder_name);
}

QString tutorial_folder(const QString& tutorial_id)
{
    check_tutorial_id(tutorial_id);
    return QStringLiteral("%1/%2").arg(tutorial_data_folder(), tutorial_id);
}

QString tutorial_groups_file_path()
{
    return QStringLiteral("%1/%2").arg(tutorial_data_folder(), tutorial_groups_file_name);
}

QString tutorial_file_path(const QString& tutorial_id)
{
    return QStringLiteral("%1/%2").arg(tutorial_folder(tutorial_id), tutorial_file_name);
}

QString tutorial_groups_translation_path(const QString& language_code)
{
    return QStringLiteral("%1/groups_%2.qm").arg(tutorial_data_folder(), language_code);
}

QString tutorial_translation_path(const QString& tutorial_id, const QString& language_code)
{
    return QStringLiteral("%1/software_%2.qm").arg(tutorial_folder(tutorial_id), language_code);
}

QString tutorial_progress_file_path(const QString& tutorial_id)
{
    // Checked here directly because this path is not built on tutorial_folder, which does the
    // check for the other paths.
    check_tutorial_id(tutorial_id);
    return QStringLiteral("%1/tutorials/%2/Progress.json")
        .arg(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), tutorial_id);
}
