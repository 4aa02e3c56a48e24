/*
 * Turns the groups file and the tutorial files it names into one tree of manager, groups,
 * tutorials, steps, actions and conditions. load_tutorial_manager installs the group translations,
 * then reads the groups file; a group loads and reads its tutorials by id, and so on down the
 * levels. A failed check throws TorvaneTutorialException through all levels, so the caller gets a
 * complete tree or none. Readers that collect child objects keep them in a Holder until the object
 * that takes them is built.
 */
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialFileReader.h"

#include "AuthoringTools/Torvane/Shell/LanguageManager.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorial.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialAction.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialActionCondition.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialException.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialGroup.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialManager.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialStep.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialSteps.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVariantList>

#include <cmath>

using OrvixVisionLib::VLineSegment2D;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;

namespace {

// Objects made before a failure are released with the failure: each reader keeps what it
// made under a parent until it hands the finished object on.
struct Holder
{
    // Its destructor deletes the objects still parented here, so an exception part way through a
    // list frees the earlier entries. An object that has been given another parent by then is left
    // alone.
    QObject parent;
    template <typename T> T* keep(T* object)
    {
        // The same pointer is returned, so a new object can be parented and appended to a list in
        // one expression.
        object->setParent(&parent);
        return object;
    }
};

QJsonDocument read_json_file(const QString& path)
{
    // An unreadable or missing file reads as empty, and an empty document is no object or array.
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        bytes = file.readAll();
        file.close();
    }
    // Malformed JSON also gives a null document, so callers report it with the same message as a
    // missing file.
    return QJsonDocument::fromJson(bytes);
}

// Does not return, so code after a failed check may rely on what was tested. If it returned,
// indexed_component_path would reach at() with an index of -1.
void fail(const QString& message)
{
    throw TorvaneTutorialException(message);
}

// A step's component path named by its position in the step's list; a position outside the
// list is refused like the file's other violations.
QString indexed_component_path(const QJsonValue& value, const QStringList& step_paths, const QString& tutorial_id)
{
    const double number = value.toDouble();
    // A number that is not whole gives -1, so 1.5 is refused, and the message still shows 1.5
    // because it prints number. With three paths, 0 to 2 are accepted.
    const int index = value.toInt(-1);
    if (index < 0 || index >= step_paths.size() || static_cast<double>(index) != number)
        fail(QStringLiteral("Component path index %1 is outside the step's component paths for %2")
                 .arg(QString::number(number), tutorial_id));
    return step_paths.at(index);
}

// A missing key or a value that is no array gives an empty list. An element that is no string
// becomes an empty text instead of being dropped, which keeps the positions that component path
// indexes refer to.
QStringList texts_of(const QJsonValue& value)
{
    QStringList texts;
    for (const QJsonValue& element : value.toArray())
        texts.append(element.toString());
    return texts;
}

TorvaneTutorialAction* read_action(const QJsonObject& object, const QStringList& step_paths,
                                   const QString& tutorial_id)
{
    const QString action_name = QStringLiteral("Action");
    const QString id = json_object_value(object, QStringLiteral("id"), action_name, true).toString();
    const QJsonValue path_value = json_object_value(object, QStringLiteral("componentPath"), action_name, false);
    // A JSON number is a position in step_paths and a string is the path itself: with the paths
    // "a" and "b", both 1 and "b" give "b". A missing key gives an empty path.
    const QString component_path =
        path_value.isDouble() ? indexed_component_path(path_value, step_paths, tutorial_id) : path_value.toString();
    const QString signal_name = object.value(QStringLiteral("signalName")).toString();
    const QString signal_property_name = object.value(QStringLiteral("signalPropertyName")).toString();
    const QStringList key_strings = texts_of(object.value(QStringLiteral("keyStrings")));

    Holder holder;
    QList<TorvaneTutorialActionCondition*> conditions;
    const QJsonArray condition_values = object.value(QStringLiteral("conditions")).toArray();
    for (int i = 0; i < condition_values.size(); ++i) {
        const QString condition_name = QStringLiteral("Condition");
        const QJsonObject condition = condition_values.at(i).toObject();
        // A condition watches the action's own component unless it names another. The key's
        // presence decides, so an explicit empty string replaces the default.
        QString condition_path = component_path;
        if (condition.contains(QStringLiteral("componentPath"))) {
            const QJsonValue value = condition.value(QStringLiteral("componentPath"));
            condition_path =
                value.isDouble() ? indexed_component_path(value, step_paths, tutorial_id) : value.toString();
        }
        QString property_name = condition.value(QStringLiteral("propertyName")).toString();
        if (property_name.isEmpty()) {
            // Only the first condition may leave out its property name, and only when the action
            // has a signalPropertyName to lend. With signalPropertyName "value", an unnamed
            // condition 0 tests "value", while an unnamed condition 1 is refused.
            if (i != 0 || signal_property_name.isEmpty())
                fail(QStringLiteral("Unable to use default property name for first condition for %1").arg(tutorial_id));
            property_name = signal_property_name;
        }
        const QString condition_type =
            json_object_value(condition, QStringLiteral("conditionType"), condition_name, true).toString();
        // Strings stay strings, so inRange can compare text bounds as text. A missing list reads
        // as empty, which suits isTrue and isFalse; the condition's constructor refuses it for the
        // types that read arguments.
        const QVariantList arguments = condition.value(QStringLiteral("conditionArguments")).toArray().toVariantList();
        conditions.append(holder.keep(
            new TorvaneTutorialActionCondition(condition_path, property_name, condition_type, arguments)));
    }
    // The action's constructor makes itself the parent of the conditions while holder still
    // exists, so holder has nothing left to delete on return.
    return new TorvaneTutorialAction(id, component_path, signal_name, signal_property_name, key_strings, conditions);
}

TorvaneTutorialStep* read_step(const QJsonValue& value, const QString& tutorial_id)
{
    if (!value.isObject())
        fail(QStringLiteral("Step must be a hash for: ") + tutorial_id);
    const QJsonObject object = value.toObject();
    const QString text = json_object_value(object, QStringLiteral("text"), QStringLiteral("Step"), true).toString();
    if (text.isEmpty())
        fail(QStringLiteral("Step text cannot be empty for %1").arg(tutorial_id));
    // Read before the actions because their numeric component paths index this list. The indexes
    // are local to the step.
    const QStringList component_paths = texts_of(object.value(QStringLiteral("componentPaths")));

    Holder holder;
    QList<TorvaneTutorialAction*> actions;
    for (const QJsonValue& action : object.value(QStringLiteral("actions")).toArray()) {
        if (!action.isObject())
            fail(QStringLiteral("Action must be an object for: ") + tutorial_id);
        // read_action returns an action without a parent, so holder must take it before the next
        // one is read, which may throw.
        actions.append(holder.keep(read_action(action.toObject(), component_paths, tutorial_id)));
    }
    const bool sequenced = object.value(QStringLiteral("sequenced")).toBool(false);
    return new TorvaneTutorialStep(text, component_paths, actions, sequenced);
}

// Shared by bones and curves; [3, 4] gives x 3 and y 4.
VPoint2D read_point(const QJsonValue& value)
{
    if (!value.isArray())
        fail(QStringLiteral("Point must be an array"));
    const QJsonArray array = value.toArray();
    if (array.size() != 2)
        fail(QStringLiteral("Point must have 2 elements"));
    const double x = array.at(0).toDouble();
    const double y = array.at(1).toDouble();
    if (!std::isfinite(x) || !std::isfinite(y))
        fail(QStringLiteral("Point coordinates must be finite numbers"));
    VPoint2D point(x, y);
    return point;
}

// The file is searched for key, while name appears in the messages. The length must match exactly:
// 16 bones are refused with "Bones array must have 17 elements", so the record's lists agree with
// the TutorialMarkup counts.
QJsonArray markup_array(const QJsonObject& markup, const char* key, const char* name, int count)
{
    const QJsonValue value = json_object_value(markup, QString::fromLatin1(key), QStringLiteral("Markup"), true);
    if (!value.isArray())
        fail(QStringLiteral("%1 must be an array").arg(QString::fromLatin1(name)));
    const QJsonArray array = value.toArray();
    if (array.size() != count)
        fail(QStringLiteral("%1 array must have %2 elements").arg(QString::fromLatin1(name)).arg(count));
    return array;
}

} // namespace

VPoint2DVec read_markup_bones(const QJsonObject& markup)
{
    VPoint2DVec bones;
    for (const QJsonValue& bone : markup_array(markup, "bones", "Bones", TutorialMarkup::bone_count)) {
        if (!bone.isArray())
            fail(QStringLiteral("Bone value must be an array"));
        const QJsonArray pair = bone.toArray();
        if (pair.size() != 2)
            fail(QStringLiteral("Bone must have 2 elements"));
        // Only the second element becomes the point. The first must be present but is not read, so
        // a bone is known by its place in the array: ["a", [3, 4]] gives (3, 4).
        bones.push_back(read_point(pair.at(1)));
    }
    return bones;
}

QList<VLineSegment2D> read_markup_curves(const QJsonObject& markup)
{
    QList<VLineSegment2D> curves;
    // A curve is a pair of points, so [[0, 0], [3, 4]] becomes one segment built from (0, 0) and
    // (3, 4). File order is kept.
    for (const QJsonValue& curve : markup_array(markup, "curves", "Curves", TutorialMarkup::curve_count)) {
        if (!curve.isArray())
            fail(QStringLiteral("Curve must be an array"));
        const QJsonArray pair = curve.toArray();
        if (pair.size() != 2)
            fail(QStringLiteral("Curve must have 2 elements"));
        const VPoint2D first = read_point(pair.at(0));
        const VPoint2D second = read_point(pair.at(1));
        curves.append(VLineSegment2D(first, second));
    }
    return curves;
}

QList<int32_t> read_markup_priorities(const QJsonObject& markup)
{
    QList<int32_t> priorities;
    for (const QJsonValue& priority :
         markup_array(markup, "priorities", "Priorities", TutorialMarkup::priority_count))
        priorities.append(priority.toInt());
    return priorities;
}

std::unique_ptr<TutorialMarkup> read_tutorial_markup(const QJsonValue& value)
{
    if (!value.isObject())
        fail(QStringLiteral("Markup must be an object"));
    const QJsonObject markup = value.toObject();
    // The unique_ptr frees a half-filled record when a later list fails. Curves are read first, so
    // their error is the one reported when several lists are wrong.
    auto record = std::make_unique<TutorialMarkup>();
    record->curves = read_markup_curves(markup);
    record->bones = read_markup_bones(markup);
    record->priorities = read_markup_priorities(markup);
    return record;
}

// The first failed check ends the read. The returned tutorial belongs to the caller;
// read_tutorial_group puts it under its Holder at once.
TorvaneTutorial* read_tutorial_file(const QString& tutorial_id)
{
    check_tutorial_id(tutorial_id);
    const QJsonDocument document = read_json_file(tutorial_file_path(tutorial_id));
    if (!document.isObject())
        fail(QStringLiteral("Unable to parse Tutorial.json for %1").arg(tutorial_id));
    const QJsonObject object = document.object();
    const QString name = QStringLiteral("Tutorial");
    const auto required = [&](const char* key) {
        return json_object_value(object, QString::fromLatin1(key), name, true);
    };

    // The id inside the file must repeat the folder name, so a folder copied under a new name is
    // refused until its id is changed too.
    if (required("id").toString() != tutorial_id)
        fail(QStringLiteral("Id incorrect for: %1").arg(tutorial_id));
    const QString title = required("title").toString();
    const bool is_new = object.value(QStringLiteral("new")).toBool(false);
    const bool video = required("video").toBool();
    const QString video_title = object.value(QStringLiteral("videoTitle")).toString();
    int32_t video_duration = 0;
    // A tutorial without a video keeps the duration 0, and its videoDuration is not looked at.
    // With a video the key is required; 0 is accepted and -1 refused.
    if (video) {
        video_duration = required("videoDuration").toInt();
        if (video_duration < 0)
            fail(QStringLiteral("Video duration cannot be negative for %1").arg(tutorial_id));
    }
    const QString old_flag_name = object.value(QStringLiteral("oldFlagName")).toString();
    const QString session_text = required("sessionType").toString();

    // A tutorial without a session ends here, before sessionHash, markup, steps and
    // addHomePageStep are required, so its file may leave them out.
    if (session_text == QLatin1String("none"))
        return new TorvaneTutorial(tutorial_id, title, is_new, TorvaneTutorial::session_none, video, video_title,
                                   video_duration, old_flag_name, QString(), nullptr, nullptr);
    int32_t session_type = TorvaneTutorial::session_none;
    if (session_text == QLatin1String("jpg"))
        session_type = TorvaneTutorial::session_image;
    else if (session_text == QLatin1String("kzb"))
        session_type = TorvaneTutorial::session_project;
    else
        fail(QStringLiteral("Unknown session type for %1: %2").arg(tutorial_id, session_text));

    const QString session_hash = required("sessionHash").toString();
    if (session_hash.isEmpty())
        fail(QStringLiteral("Session hash cannot be empty: %1").arg(tutorial_id));
    std::unique_ptr<TutorialMarkup> markup;
    // "jpg" makes the markup mandatory. For "kzb" the key is not read and markup stays null.
    if (session_type == TorvaneTutorial::session_image)
        markup = read_tutorial_markup(required("markup"));

    // A value of another kind converts to an empty array, so the check below also refuses steps
    // that are not a list.
    const QJsonArray step_values = required("steps").toArray();
    if (step_values.isEmpty())
        fail(QStringLiteral("Steps cannot be empty for: ") + tutorial_id);
    Holder holder;
    QList<TorvaneTutorialStep*> steps;
    for (const QJsonValue& step : step_values)
        steps.append(holder.keep(read_step(step, tutorial_id)));
    // Read before the steps object is created, so a missing key throws while holder still owns all
    // the steps.
    const bool add_home_page_step = required("addHomePageStep").toBool();
    auto* steps_object = new TorvaneTutorialSteps(steps, add_home_page_step);
    return new TorvaneTutorial(tutorial_id, title, is_new, session_type, video, video_title, video_duration,
                               old_flag_name, session_hash, steps_object, std::move(markup));
}

// An empty tutorials list is accepted, unlike an empty title or description.
TorvaneTutorialGroup* read_tutorial_group(const QJsonValue& value)
{
    if (!value.isObject())
        fail(QStringLiteral("Tutorial group should be a hash."));
    const QJsonObject object = value.toObject();
    const QString name = QStringLiteral("TutorialGroup");
    const QString title = json_object_value(object, QStringLiteral("title"), name, true).toString();
    if (title.isEmpty())
        fail(QStringLiteral("Tutorial group title cannot be empty."));
    const QString description = json_object_value(object, QStringLiteral("description"), name, true).toString();
    if (description.isEmpty())
        fail(QStringLiteral("Tutorial group description cannot be empty."));
    const bool sequenced = json_object_value(object, QStringLiteral("sequenced"), name, true).toBool();
    const QJsonValue tutorial_ids = json_object_value(object, QStringLiteral("tutorials"), name, true);
    if (!tutorial_ids.isArray())
        fail(QStringLiteral("Tutorial group tutorials must be a list."));

    Holder holder;
    QList<TorvaneTutorial*> tutorials;
    for (const QJsonValue& id_value : tutorial_ids.toArray()) {
        const QString id = id_value.toString();
        // The id is checked before a path is built from it. Translations are then loaded ahead of
        // the file, the same order load_tutorial_manager keeps for the groups.
        check_tutorial_id(id);
        load_tutorial_translations(id);
        tutorials.append(holder.keep(read_tutorial_file(id)));
    }
    return new TorvaneTutorialGroup(title, description, tutorials, sequenced);
}

// One faulty group or tutorial stops the whole read: the exception passes through here and holder
// deletes the groups already finished.
TorvaneTutorialManager* read_tutorial_groups_file()
{
    const QJsonDocument document = read_json_file(tutorial_groups_file_path());
    if (!document.isArray())
        fail(QStringLiteral("Unable to parse TutorialGroups.json"));
    Holder holder;
    QList<TorvaneTutorialGroup*> groups;
    // An empty array is valid and gives a manager without groups.
    for (const QJsonValue& group : document.array())
        groups.append(holder.keep(read_tutorial_group(group)));
    return new TorvaneTutorialManager(groups);
}

namespace {

void install_tutorial_translation(const QString& path)
{
    LanguageManager* language = LanguageManager::instance();
    // English installs nothing. The comparison is exact, so a code such as "en_US" goes on to the
    // installation.
    if (language == nullptr || language->inq_language_code() == QLatin1String("en"))
        return;
    language->install_translation_file(path);
}

} // namespace

void load_tutorial_groups_translations()
{
    LanguageManager* language = LanguageManager::instance();
    // The path needs the language code, so the instance is tested here too, before the call that
    // tests it again.
    if (language != nullptr)
        install_tutorial_translation(tutorial_groups_translation_path(language->inq_language_code()));
}

void load_tutorial_translations(const QString& tutorial_id)
{
    LanguageManager* language = LanguageManager::instance();
    // The path is built before the language is compared, so an invalid id throws here even in
    // English. Without a LanguageManager the id is not looked at.
    if (language != nullptr)
        install_tutorial_translation(tutorial_translation_path(tutorial_id, language->inq_language_code()));
}

// Reading works without a LanguageManager, but translations are then skipped, so one must exist
// before this call for translated texts. Callers must be ready for TorvaneTutorialException.
TorvaneTutorialManager* load_tutorial_manager()
{
    load_tutorial_groups_translations();
    return read_tutorial_groups_file();
}
