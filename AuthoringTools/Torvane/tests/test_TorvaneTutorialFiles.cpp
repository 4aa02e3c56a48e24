/*
 * Loads tutorial data from a fixture folder on disk and checks the objects it becomes, the message
 * a malformed file stops with, and the manager's lookups, follow-up text and session check. Each
 * test makes its own data folder, overwrites files in it where needed and only then loads, because
 * loading reads what is there at that moment. JSON builders change one part of a valid fixture, so
 * the expected message can be tied to that part. load_tutorial_manager lets the exception out,
 * while create_tutorial_manager answers bad data with an empty manager.
 */
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorial.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialAction.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialActionCondition.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialException.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialFileReader.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialGroup.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialManager.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialStep.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialSteps.h"
#include "AuthoringTools/Torvane/tests/TutorialDataTestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <functional>
#include <memory>

namespace {

// Gives the exception's text, or a marker when the call returns normally. A fault that the reader
// lets through therefore shows up as "<loaded>" against the expected message.
QString load_message(const std::function<void()>& call)
{
    try {
        call();
    } catch (const TorvaneTutorialException& e) {
        return e.message;
    }
    return QStringLiteral("<loaded>");
}

QString load_manager_message()
{
    // The smart pointer deletes a manager that does load, so a row that fails to throw does not
    // leak one into the next row.
    return load_message([] { std::unique_ptr<TorvaneTutorialManager> manager(load_tutorial_manager()); });
}

TEST(TorvaneTutorialFiles, FixtureLoadsIntoTheExpectedObjects)
{
    // Progress files belong to Qt's application data location, not to the data folder, so a new
    // fixture folder does not by itself remove them.
    clear_tutorial_progress_files();
    const TutorialDataFolder data;
    std::unique_ptr<TorvaneTutorialManager> manager(load_tutorial_manager());
    // Fatal on purpose: with fewer groups the calls below would go through a null group pointer.
    ASSERT_EQ(manager->inq_tutorial_group_count(), 2);
    const TorvaneTutorialGroup* started = manager->inq_tutorial_group(0);
    EXPECT_EQ(started->inq_title(), QStringLiteral("Getting started"));
    EXPECT_EQ(started->inq_description(), QStringLiteral("The first steps."));
    EXPECT_TRUE(started->is_sequenced());
    EXPECT_EQ(started->inq_tutorial_ids(),
              (QStringList{QStringLiteral("overview"), QStringLiteral("shape"), QStringLiteral("markup")}));
    // Counts the tutorials with a session, not the ids: of the three, overview has none, which
    // leaves shape and markup.
    EXPECT_EQ(started->inq_session_count(), 2);
    EXPECT_FALSE(manager->inq_tutorial_group(1)->is_sequenced());
    // Out of the list: null, which the home page takes as "hide this area".
    EXPECT_EQ(manager->inq_tutorial_group(2), nullptr);
    EXPECT_EQ(manager->inq_tutorial_group(-1), nullptr);

    const TorvaneTutorial* overview = manager->inq_tutorial(QStringLiteral("overview"));
    EXPECT_EQ(overview->inq_title(), QStringLiteral("Overview"));
    EXPECT_TRUE(overview->is_new());
    EXPECT_TRUE(overview->has_video());
    EXPECT_FALSE(overview->has_session());
    // A tutorial without a session has no steps object at all, so callers must test for null
    // rather than for a count of zero.
    EXPECT_EQ(overview->inq_steps(), nullptr);
    EXPECT_EQ(overview->inq_video_duration(), 62500);
    // The user's figure is not simply the stored one divided by 1000, which would give 62.5; it
    // comes out as 60.
    EXPECT_EQ(overview->inq_user_video_duration(), 60);
    EXPECT_EQ(overview->get_video_title(), QStringLiteral("Overview"));
    EXPECT_EQ(overview->inq_markup(), nullptr);
    EXPECT_EQ(overview->get_thumbnail_url(),
              QUrl::fromLocalFile(data.path() + QStringLiteral("/TutorialData/overview/thumbnail.png")));

    const TorvaneTutorial* shape = manager->inq_tutorial(QStringLiteral("shape"));
    EXPECT_EQ(shape->inq_session_type(), TorvaneTutorial::session_project);
    EXPECT_EQ(shape->inq_session_filepath(), data.path() + QStringLiteral("/TutorialData/shape/session.kzb"));
    EXPECT_EQ(shape->inq_markup(), nullptr);
    const TorvaneTutorialSteps* steps = shape->inq_steps();
    // The home-page step is appended after the file's steps, so it sits at index 2 and the file's
    // own indices stay as written.
    ASSERT_EQ(steps->inq_step_count(), 3); // two from the file and the home-page step
    const TorvaneTutorialStep* slim_step = steps->inq_step(0);
    ASSERT_EQ(slim_step->inq_action_count(), 1);
    const TorvaneTutorialAction* slim = slim_step->inq_action(0);
    EXPECT_EQ(slim->inq_id(), QStringLiteral("slim"));
    EXPECT_EQ(slim->inq_component_path(), QStringLiteral("SectionShape.SliderSlim")); // index 0 of the step's paths
    ASSERT_EQ(slim->inq_condition_count(), 1);
    const TorvaneTutorialActionCondition* condition = slim->inq_condition(0);
    EXPECT_EQ(condition->inq_component_path(), QStringLiteral("SectionShape.SliderSlim"));
    EXPECT_EQ(condition->inq_property_name(), QStringLiteral("value")); // the action's signal property
    EXPECT_EQ(condition->inq_condition_type(), QStringLiteral("lessThan"));
    EXPECT_TRUE(condition->is_satisfied(-25.0));
    const TorvaneTutorialStep* undo_step = steps->inq_step(1);
    EXPECT_TRUE(undo_step->is_sequenced());
    EXPECT_EQ(undo_step->inq_text(), QStringLiteral("Press Ctrl+Z or click <0>undo</0>."));
    EXPECT_EQ(undo_step->inq_action(1)->inq_key_name(0), QStringLiteral("Z"));
    EXPECT_EQ(steps->inq_step(2)->inq_component_paths().first(), QStringLiteral("ButtonHome"));

    const TorvaneTutorial* markup = manager->inq_tutorial(QStringLiteral("markup"));
    EXPECT_TRUE(markup->start_from_image());
    EXPECT_EQ(markup->inq_session_filename(), QStringLiteral("session.jpg"));
    EXPECT_EQ(markup->get_video_title(), QStringLiteral("Marking up"));
    EXPECT_EQ(markup->inq_user_video_duration(), 65);
    // Of the three tutorials examined here, only the one that starts from an image has a markup
    // record; the other two give null. The check is fatal because the next line dereferences the
    // pointer.
    ASSERT_NE(markup->inq_markup(), nullptr);
    const TutorialMarkup& record = *markup->inq_markup();
    ASSERT_EQ(record.bones.size(), 17);
    EXPECT_DOUBLE_EQ(record.bones[3].x, 30.0);
    EXPECT_DOUBLE_EQ(record.bones[3].y, 60.0);
    EXPECT_TRUE(record.bones[3].valid);
    ASSERT_EQ(record.curves.size(), 58);
    EXPECT_DOUBLE_EQ(record.curves[5].inq_point_1().y, 10.0);
    EXPECT_DOUBLE_EQ(record.curves[5].inq_point_2().x, 5.5);
    // The whole numbers from -7 to 7 make 15 values, so the size and both ends agree with each
    // other.
    ASSERT_EQ(record.priorities.size(), 15);
    EXPECT_EQ(record.priorities.first(), -7);
    EXPECT_EQ(record.priorities.last(), 7);

    // The order is that of the groups and of the ids within them. Shape, second in the first
    // group, is left out, and lite-mode from the second group comes last.
    EXPECT_EQ(manager->inq_video_tutorial_ids(),
              (QStringList{QStringLiteral("overview"), QStringLiteral("markup"), QStringLiteral("lite-mode")}));
    // An id that is not found gives a tutorial with an empty id, not null, so the result can be
    // dereferenced and the empty id is the sign to test. The next line shows that the lookup minds
    // case: "Overview" does not find "overview".
    EXPECT_TRUE(manager->inq_tutorial(QString())->inq_tutorial_id().isEmpty());
    EXPECT_TRUE(manager->inq_tutorial(QStringLiteral("Overview"))->inq_tutorial_id().isEmpty());
}

// One file of the fixture replaced by a text, and the message the load stops with.
struct MalformedRow
{
    // Relative to the TutorialData folder, in the form that the data folder's write takes.
    const char* file;
    // Holds its own bytes, because many rows are built from temporaries that are gone once the
    // table is initialised.
    QByteArray text;
    const char* message;
};

// Adds the key or replaces its value. The object is taken by value, so the caller's copy keeps its
// old content.
QByteArray with(QJsonObject object, const char* key, const QJsonValue& value)
{
    object.insert(QString::fromLatin1(key), value);
    return tutorial_json(object);
}

// Removing a key that is not there does nothing, so a misspelt key would leave the file valid and
// the row would fail with "<loaded>".
QByteArray without(QJsonObject object, const char* key)
{
    object.remove(QString::fromLatin1(key));
    return tutorial_json(object);
}

// Replaces the whole list, so the given step is the only one read from the file and no valid step
// stands before it.
QByteArray shape_with_step(const QJsonObject& step)
{
    return with(tutorial_test_shape(), "steps", QJsonArray{step});
}

// With the default paths the step has one component, "A", so 0 is the only index in range. The
// rows with 1, -1, 0.5 and 4 rely on that.
QByteArray shape_with_action(const QJsonObject& action, const QJsonArray& paths = {"A"})
{
    return shape_with_step(QJsonObject{{"text", "t"}, {"componentPaths", paths}, {"actions", QJsonArray{action}}});
}

// Changes one member and keeps the other arrays valid, so the message can only come from the
// member under test. JSON objects are values: the edited copy must be put back into the tutorial
// to have an effect.
QByteArray markup_with(const char* key, const QJsonValue& value)
{
    QJsonObject markup = tutorial_test_markup();
    markup.insert(QString::fromLatin1(key), value);
    return with(tutorial_test_markup_tutorial(), "markup", markup);
}

// Edits the first group only. toObject returns a copy, so the replace call is what carries the
// change into the array.
QByteArray groups_with(const char* key, const QJsonValue& value)
{
    QJsonArray groups = tutorial_test_groups();
    QJsonObject first = groups.at(0).toObject();
    first.insert(QString::fromLatin1(key), value);
    groups.replace(0, first);
    return QJsonDocument(groups).toJson();
}

// The signal property is what a lone condition without a property name falls back on, so rows
// built with this helper can leave that name out.
QJsonObject value_action_with(const QJsonArray& conditions)
{
    return QJsonObject{{"id", "a"}, {"componentPath", "A"}, {"signalPropertyName", "value"}, {"conditions", conditions}};
}

// Used with counts one short of the required size, such as 57 for 58 curves, 16 for 17 bones and
// 14 for 15 priorities, and with the right size when the elements themselves are wrong.
QJsonArray list_of(int count, const QJsonValue& value)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i)
        array.append(value);
    return array;
}

TEST(TorvaneTutorialFiles, MalformedFilesStopTheLoadWithTheirMessage)
{
    // It has no property name. One such condition may borrow the action's signal property, but two
    // of them are refused, which is what the row listing it twice checks.
    const QJsonObject less{{"conditionType", "lessThan"}, {"conditionArguments", QJsonArray{1}}};
    // A value of the wrong type often reads as Qt's empty default, so it gives the message for an
    // empty value: a title of 5 reads as "", steps of "x" as an empty list, and an id of 5 as ''.
    // A condition of 5 reads as an object without keys and so lacks 'conditionType'. Ids and
    // condition types are matched by case, hence "Shape" and "lessthan" fail. An index of 0.5 is
    // refused, not cut down to 0.
    const MalformedRow rows[] = {
        {"TutorialGroups.json", "", "Unable to parse TutorialGroups.json"},
        {"TutorialGroups.json", "{}", "Unable to parse TutorialGroups.json"},
        {"TutorialGroups.json", "[ {", "Unable to parse TutorialGroups.json"},
        {"TutorialGroups.json", "[5]", "Tutorial group should be a hash."},
        {"TutorialGroups.json", groups_with("title", ""), "Tutorial group title cannot be empty."},
        {"TutorialGroups.json", groups_with("title", 5), "Tutorial group title cannot be empty."},
        {"TutorialGroups.json", groups_with("description", QJsonValue()), "Tutorial group description cannot be empty."},
        {"TutorialGroups.json", "[{\"title\":\"t\",\"description\":\"d\",\"tutorials\":[]}]",
         "TutorialGroup object must contain key 'sequenced'"},
        {"TutorialGroups.json", groups_with("tutorials", "overview"), "Tutorial group tutorials must be a list."},
        {"TutorialGroups.json", groups_with("tutorials", QJsonArray{"absent"}), "Unable to parse Tutorial.json for absent"},
        {"TutorialGroups.json", groups_with("tutorials", QJsonArray{"../shape"}),
         "Tutorial id must be a plain folder name: '../shape'"},
        {"TutorialGroups.json", groups_with("tutorials", QJsonArray{""}), "Tutorial id must be a plain folder name: ''"},
        {"TutorialGroups.json", groups_with("tutorials", QJsonArray{5}), "Tutorial id must be a plain folder name: ''"},
        {"shape/Tutorial.json", "[]", "Unable to parse Tutorial.json for shape"},
        {"shape/Tutorial.json", with(tutorial_test_shape(), "id", "Shape"), "Id incorrect for: shape"},
        {"shape/Tutorial.json", without(tutorial_test_shape(), "video"), "Tutorial object must contain key 'video'"},
        {"shape/Tutorial.json", with(tutorial_test_shape(), "sessionType", "KZB"), "Unknown session type for shape: KZB"},
        {"shape/Tutorial.json", with(tutorial_test_shape(), "sessionHash", ""), "Session hash cannot be empty: shape"},
        {"shape/Tutorial.json", with(tutorial_test_shape(), "steps", QJsonArray()), "Steps cannot be empty for: shape"},
        {"shape/Tutorial.json", with(tutorial_test_shape(), "steps", "x"), "Steps cannot be empty for: shape"},
        {"shape/Tutorial.json", without(tutorial_test_shape(), "addHomePageStep"),
         "Tutorial object must contain key 'addHomePageStep'"},
        {"shape/Tutorial.json", with(tutorial_test_shape(), "steps", QJsonArray{5}), "Step must be a hash for: shape"},
        {"shape/Tutorial.json", shape_with_step(QJsonObject{{"text", ""}}), "Step text cannot be empty for shape"},
        {"shape/Tutorial.json", shape_with_step(QJsonObject{{"componentPaths", QJsonArray()}}),
         "Step object must contain key 'text'"},
        {"shape/Tutorial.json", shape_with_step(QJsonObject{{"text", "t"}, {"actions", QJsonArray{5}}}),
         "Action must be an object for: shape"},
        {"shape/Tutorial.json", shape_with_action(QJsonObject{{"componentPath", "A"}}),
         "Action object must contain key 'id'"},
        {"shape/Tutorial.json", shape_with_action(QJsonObject{{"id", "a"}, {"componentPath", 1}}),
         "Component path index 1 is outside the step's component paths for shape"},
        {"shape/Tutorial.json", shape_with_action(QJsonObject{{"id", "a"}, {"componentPath", -1}}),
         "Component path index -1 is outside the step's component paths for shape"},
        {"shape/Tutorial.json", shape_with_action(QJsonObject{{"id", "a"}, {"componentPath", 0.5}}),
         "Component path index 0.5 is outside the step's component paths for shape"},
        {"shape/Tutorial.json",
         shape_with_action(QJsonObject{{"id", "a"}, {"conditions", QJsonArray{QJsonObject{{"conditionType", "isTrue"}}}}}),
         "Unable to use default property name for first condition for shape"},
        {"shape/Tutorial.json",
         shape_with_action(value_action_with(QJsonArray{less, less})),
         "Unable to use default property name for first condition for shape"},
        {"shape/Tutorial.json",
         shape_with_action(value_action_with(QJsonArray{5})),
         "Condition object must contain key 'conditionType'"},
        {"shape/Tutorial.json",
         shape_with_action(value_action_with(QJsonArray{QJsonObject{{"conditionType", "lessthan"}}})),
         "Unknown condition type: lessthan"},
        {"shape/Tutorial.json",
         shape_with_action(value_action_with(
             QJsonArray{QJsonObject{{"conditionType", "inRange"}, {"conditionArguments", QJsonArray{1}}}})),
         "Condition type inRange needs 2 argument(s), 1 given"},
        {"shape/Tutorial.json",
         shape_with_action(
             value_action_with(QJsonArray{QJsonObject{{"conditionType", "isTrue"}, {"componentPath", 4}}})),
         "Component path index 4 is outside the step's component paths for shape"},
        {"overview/Tutorial.json", without(tutorial_test_overview(), "videoDuration"),
         "Tutorial object must contain key 'videoDuration'"},
        {"overview/Tutorial.json", with(tutorial_test_overview(), "videoDuration", -1),
         "Video duration cannot be negative for overview"},
        {"overview/Tutorial.json", with(tutorial_test_overview(), "sessionType", "JPG"),
         "Unknown session type for overview: JPG"},
        {"markup/Tutorial.json", without(tutorial_test_markup_tutorial(), "markup"),
         "Tutorial object must contain key 'markup'"},
        {"markup/Tutorial.json", with(tutorial_test_markup_tutorial(), "markup", "x"), "Markup must be an object"},
        {"markup/Tutorial.json", markup_with("curves", "x"), "Curves must be an array"},
        {"markup/Tutorial.json", markup_with("curves", list_of(57, QJsonArray{QJsonArray{1, 2}, QJsonArray{3, 4}})),
         "Curves array must have 58 elements"},
        {"markup/Tutorial.json", markup_with("curves", list_of(58, 5)), "Curve must be an array"},
        {"markup/Tutorial.json", markup_with("curves", list_of(58, QJsonArray{QJsonArray{1, 2}})),
         "Curve must have 2 elements"},
        {"markup/Tutorial.json", markup_with("curves", list_of(58, QJsonArray{5, QJsonArray{1, 2}})),
         "Point must be an array"},
        {"markup/Tutorial.json", markup_with("curves", list_of(58, QJsonArray{QJsonArray{1, 2, 3}, QJsonArray{1, 2}})),
         "Point must have 2 elements"},
        {"markup/Tutorial.json", markup_with("bones", list_of(16, QJsonArray{0, QJsonArray{1, 2}})),
         "Bones array must have 17 elements"},
        {"markup/Tutorial.json", markup_with("bones", "x"), "Bones must be an array"},
        {"markup/Tutorial.json", markup_with("bones", list_of(17, 5)), "Bone value must be an array"},
        {"markup/Tutorial.json", markup_with("bones", list_of(17, QJsonArray{QJsonArray{1, 2}})),
         "Bone must have 2 elements"},
        {"markup/Tutorial.json", markup_with("priorities", list_of(14, 1)), "Priorities array must have 15 elements"},
        {"markup/Tutorial.json", markup_with("priorities", QJsonObject()), "Priorities must be an array"},
        {"markup/Tutorial.json", without(tutorial_test_markup_tutorial(), "steps"), "Tutorial object must contain key 'steps'"},
    };
    for (const MalformedRow& row : rows) {
        // Made anew for each row, so the file broken by one row is whole again for the next. The
        // write must come before the load.
        const TutorialDataFolder data;
        data.write(QString::fromLatin1(row.file), row.text);
        // Both the file and its text are printed on failure, since several rows share one message
        // and the message alone would not tell them apart.
        EXPECT_EQ(load_manager_message(), QString::fromUtf8(row.message)) << row.file << ": " << row.text.constData();
    }
}

// Both arrays are invalid, yet only one message can be thrown. It names the curves, which fixes
// the order of reading: curves are checked before bones.
TEST(TorvaneTutorialFiles, MarkupWithBothArraysWrongReportsTheCurves)
{
    const TutorialDataFolder data;
    QJsonObject markup = tutorial_test_markup();
    markup.insert("bones", 5);
    markup.insert("curves", 5);
    data.write("markup/Tutorial.json", with(tutorial_test_markup_tutorial(), "markup", markup));
    EXPECT_EQ(load_manager_message(), QStringLiteral("Curves must be an array"));
}

TEST(TorvaneTutorialFiles, LenientValuesLoadAsQtConvertsThem)
{
    const TutorialDataFolder data;
    // A project tutorial does not read its markup; a title of 5 is an empty title.
    QJsonObject shape = tutorial_test_shape();
    shape.insert("markup", "not read");
    shape.insert("title", 5);
    // Both conditions carry their own property name, so this action can hold two of them without a
    // signal property. They differ in the component path: the first leaves the key out, the second
    // sets it to null.
    QJsonObject action{{"id", "a"},
                       {"componentPath", 1},
                       {"conditions", QJsonArray{QJsonObject{{"propertyName", "checked"}, {"conditionType", "isTrue"}},
                                                 QJsonObject{{"propertyName", "value"},
                                                             {"conditionType", "isFalse"},
                                                             {"componentPath", QJsonValue()}}}}};
    // Two paths, so the action's index 1 is in range and picks "B".
    shape.insert("steps", QJsonArray{QJsonObject{{"text", "t"}, {"componentPaths", QJsonArray{"A", "B"}},
                                                 {"actions", QJsonArray{action}}}});
    data.write("shape/Tutorial.json", tutorial_json(shape));
    // A "none" tutorial needs only four keys; a priority of 2.5 reads as 0; a bone's first element is not read.
    data.write("overview/Tutorial.json",
               R"({"id":"overview","title":"Overview","video":false,"sessionType":"none"})");
    QJsonObject markup = tutorial_test_markup();
    QJsonArray priorities = markup.value("priorities").toArray();
    priorities.replace(0, 2.5);
    markup.insert("priorities", priorities);
    QJsonArray bones = markup.value("bones").toArray();
    // The null in first place is accepted because only the inner pair is read, giving x 10 and y
    // 20.
    bones.replace(0, QJsonArray{QJsonValue(), QJsonArray{10, 20}});
    markup.insert("bones", bones);
    data.write("markup/Tutorial.json", with(tutorial_test_markup_tutorial(), "markup", markup));

    // Called without a catch: if any of these lenient values were refused, the exception would
    // fail the test.
    std::unique_ptr<TorvaneTutorialManager> manager(load_tutorial_manager());
    const TorvaneTutorial* loaded_shape = manager->inq_tutorial("shape");
    EXPECT_TRUE(loaded_shape->inq_title().isEmpty());
    const TorvaneTutorialAction* loaded = loaded_shape->inq_steps()->inq_step(0)->inq_action(0);
    EXPECT_EQ(loaded->inq_component_path(), QStringLiteral("B"));
    // With no path of its own, the condition takes over the action's component, "B".
    EXPECT_EQ(loaded->inq_condition(0)->inq_component_path(), QStringLiteral("B"));
    // A null path is not the same as a missing one: the key is present, so nothing is inherited
    // from the action and the path is empty.
    EXPECT_EQ(loaded->inq_condition(1)->inq_component_path(), QString());
    const TorvaneTutorial* overview = manager->inq_tutorial("overview");
    // With video off, a missing duration reads as 0. For the fixture's own overview, which has a
    // video, the same gap stops the load.
    EXPECT_EQ(overview->inq_video_duration(), 0);
    EXPECT_FALSE(overview->has_video());
    const TutorialMarkup* record = manager->inq_tutorial("markup")->inq_markup();
    // QJsonValue::toInt gives its default for a number that is not whole, so 2.5 becomes 0 and not
    // 2. The fixture has -7 here, so a 0 also shows that the replaced file was read.
    EXPECT_EQ(record->priorities.first(), 0);
    EXPECT_DOUBLE_EQ(record->bones[0].x, 10.0);
    EXPECT_DOUBLE_EQ(record->bones[0].y, 20.0);
}

// The same kind of broken groups file that makes load_tutorial_manager throw must not let an
// exception out of create_tutorial_manager. Callers get a usable manager with no groups, whose
// lookups still follow the usual rules: null for a group index, an empty tutorial for an id.
TEST(TorvaneTutorialFiles, BadDataGivesAnEmptyManagerInsteadOfEndingStartUp)
{
    const TutorialDataFolder data;
    data.write("TutorialGroups.json", "[ broken");
    // Starts as null so that, if the call throws, the fatal check below ends the test before the
    // pointer is used.
    TorvaneTutorialManager* manager = nullptr;
    EXPECT_NO_THROW(manager = create_tutorial_manager());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->parent(), QCoreApplication::instance());
    EXPECT_EQ(manager->inq_tutorial_group_count(), 0);
    EXPECT_EQ(manager->inq_tutorial_group(0), nullptr);
    EXPECT_EQ(manager->inq_tutorial_group(1), nullptr);
    EXPECT_TRUE(manager->inq_tutorial(QStringLiteral("shape"))->inq_tutorial_id().isEmpty());
    // The application object is the parent and would delete the manager only at its own end.
    // Deleting it here also takes it off the parent's list, so it is not deleted twice.
    delete manager;
}

TEST(TorvaneTutorialManager, DuplicateIdsKeepTheLaterTutorial)
{
    const TutorialDataFolder data;
    QJsonArray groups = tutorial_test_groups();
    QJsonObject second = groups.at(1).toObject();
    // Puts overview in both groups: at index 0 of the first, as in the fixture, and now at index 1
    // of the second.
    second.insert("tutorials", QJsonArray{"lite-mode", "overview"});
    groups.replace(1, second);
    data.write("TutorialGroups.json", QJsonDocument(groups).toJson());
    std::unique_ptr<TorvaneTutorialManager> manager(load_tutorial_manager());
    const TorvaneTutorial* later = manager->inq_tutorial_group(1)->inq_tutorial(1);
    // Lookup by id can give only one object, and the one loaded last wins. The earlier one is not
    // replaced inside its own group, so the two pointers differ.
    EXPECT_EQ(manager->inq_tutorial(QStringLiteral("overview")), later);
    EXPECT_NE(manager->inq_tutorial_group(0)->inq_tutorial(0), later);
    // Overview appears twice, at its place in each group, so callers of this list must be ready
    // for repeated ids.
    EXPECT_EQ(manager->inq_video_tutorial_ids(),
              (QStringList{"overview", "markup", "lite-mode", "overview"}));
}

// The text after a video names the tutorial that follows it in its group, or falls back to a
// default sentence. When the id occurs twice in the group, the later place counts: in the fourth
// row overview is at 0 and 2, and the text names shape at index 3, not markup at index 1. In the
// third row overview is in neither group, and the default is given without an error.
TEST(TorvaneTutorialManager, VideoAfterText)
{
    struct Row
    {
        // Replaces the id list of the first group; the second group stays as the fixture has it.
        QJsonArray first_group;
        const char* id;
        const char* text;
    };
    const Row rows[] = {
        {QJsonArray{"overview", "shape", "markup"}, "overview", "Now try the tutorial: Shape a body"},
        {QJsonArray{"overview", "shape", "markup"}, "lite-mode", "Now try it yourself"},
        {QJsonArray{"shape", "markup"}, "overview", "Now try it yourself"},
        {QJsonArray{"overview", "markup", "overview", "shape"}, "overview", "Now try the tutorial: Shape a body"},
        // "overview" last in its group: the default at once.
        {QJsonArray{"shape", "overview"}, "overview", "Now try it yourself"},
    };
    for (const Row& row : rows) {
        const TutorialDataFolder data;
        QJsonArray groups = tutorial_test_groups();
        QJsonObject first = groups.at(0).toObject();
        first.insert("tutorials", row.first_group);
        groups.replace(0, first);
        data.write("TutorialGroups.json", QJsonDocument(groups).toJson());
        std::unique_ptr<TorvaneTutorialManager> manager(load_tutorial_manager());
        EXPECT_EQ(manager->inq_video_after_text(QString::fromLatin1(row.id)), QString::fromUtf8(row.text)) << row.id;
    }
}

// Works out the expected hash apart from the manager. toHex writes lower-case digits, 32 of them
// for MD5, and the session check depends on that form.
QString md5_hex_oracle(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

TEST(TorvaneTutorialManager, SessionCheckComparesTheDoubleHash)
{
    const QByteArray session = "a small sample project";
    // The first pass hashes the file's bytes. Its 32 hex digits, followed by the 16 characters of
    // the check text, make a 48-character text that is hashed again. The second pass takes the hex
    // text, not the raw 16 bytes of the first digest.
    const QString expected =
        md5_hex_oracle((md5_hex_oracle(session) + TorvaneTutorialManager::session_check_text).toUtf8());
    EXPECT_EQ(TorvaneTutorialManager::session_check_text.size(), 16);
    struct Row
    {
        QString hash;
        const char* id;
        bool matches;
    };
    // Only the exact lower-case double hash under the right id matches. The upper-case form and
    // the single hash fail on the text comparison; an unknown or empty id fails even though the
    // file and shape's stored hash agree.
    const Row rows[] = {
        {expected, "shape", true},
        {expected.toUpper(), "shape", false},
        {expected, "unknown", false},
        {expected, "", false},
        {md5_hex_oracle(session), "shape", false},
    };
    for (const Row& row : rows) {
        const TutorialDataFolder data;
        // The hash is read with the tutorial, so it has to be in place before the load.
        data.write("shape/Tutorial.json", with(tutorial_test_shape(), "sessionHash", row.hash));
        data.write("shape/session.kzb", session);
        // Loading does not compare the hash with the session file: the rows with a wrong hash load
        // normally, and the mismatch appears only when is_tutorial_session is asked.
        std::unique_ptr<TorvaneTutorialManager> manager(load_tutorial_manager());
        const QString file = data.path() + QStringLiteral("/TutorialData/shape/session.kzb");
        EXPECT_EQ(manager->is_tutorial_session(QString::fromLatin1(row.id), file), row.matches) << row.id;
        // A missing file is no tutorial session.
        EXPECT_FALSE(manager->is_tutorial_session(QStringLiteral("shape"), file + QStringLiteral(".absent")));
    }
}

} // namespace
