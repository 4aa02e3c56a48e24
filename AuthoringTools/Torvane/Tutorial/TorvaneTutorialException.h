#pragma once

#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <cstdint>

// The one failure of the tutorial readers, the condition constructor and the progress
// reader and writer. Thrown by value, caught by reference; it has no base class.
class TorvaneTutorialException
{
public:
    explicit TorvaneTutorialException(const QString& message_in) : message(message_in) {}

    QString message;
};

// The markup a tutorial that starts from a photograph carries: 17 bone points, 58 curve
// segments and 15 overlap priorities.
struct TutorialMarkup
{
    static constexpr int bone_count = 17;
    static constexpr int curve_count = 58;
    static constexpr int priority_count = 15;

    OrvixVisionLib::VPoint2DVec bones;
    QList<OrvixVisionLib::VLineSegment2D> curves;
    QList<int32_t> priorities;
};

// The file and folder names of the tutorial data.
extern const QString tutorial_data_folder_name;    // "TutorialData"
extern const QString tutorial_groups_file_name;    // "TutorialGroups.json"
extern const QString tutorial_file_name;           // "Tutorial.json"

// The key's value. When required and the object lacks the key, throws
// "<object name> object must contain key '<key>'"; when not required and absent,
// the undefined value.
QJsonValue json_object_value(const QJsonObject& object, const QString& key, const QString& object_name,
                             bool required);

// True for an id that may name a folder: a bare name (not empty, no '/', not "." or "..").
bool is_valid_tutorial_id(const QString& tutorial_id);
// Throws "Tutorial id must be a plain folder name: '<id>'" unless the id is valid.
void check_tutorial_id(const QString& tutorial_id);

// The paths of the tutorial data (in the program's data folder) and of the progress files
// (in the user's writable application data). The functions taking an id throw, as
// check_tutorial_id does, for an id that is not a bare name.
QString tutorial_data_folder();
QString tutorial_folder(const QString& tutorial_id);
QString tutorial_groups_file_path();
QString tutorial_file_path(const QString& tutorial_id);
QString tutorial_groups_translation_path(const QString& language_code);
QString tutorial_translation_path(const QString& tutorial_id, const QString& language_code);
QString tutorial_progress_file_path(const QString& tutorial_id);
