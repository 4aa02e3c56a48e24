/*
 * Exercises the tutorial data objects without a session or files of their own: step text, the list
 * of steps, video durations, key strings, action conditions and the empty tutorial. Most tests
 * walk a table of inputs and expected results, build a fresh object from each row through its
 * constructor and read it back through its getters. The constructor does the parsing and checking,
 * so a bad condition shows up as an exception there and not at a later call. Expected values come
 * from the tables, which makes them the place to record a change of behaviour.
 */
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorial.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialAction.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialActionCondition.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialException.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialStep.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialSteps.h"
#include "AuthoringTools/Torvane/tests/TutorialDataTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The replacement goes tag by tag and does not look for pairs: a lone "<9>" becomes an opening
// link and a lone "</3>" a closing one. The character between the brackets becomes the href, so
// "<0>" gives href "0". Tags of two digits or with a letter pass through untouched, which leaves
// ordinary markup such as "<a>" alone.
TEST(TorvaneTutorialStep, ProcessedTextTurnsOneCharacterTagsIntoLinks)
{
    struct Row
    {
        const char* text;
        const char* processed;
    };
    const Row rows[] = {
        {"No tags at all.", "No tags at all."},
        {"Click the <0>home button</0> on the <1>toolbar</1> to return to the home page.",
         "Click the <a href=\"0\">home button</a> on the <a href=\"1\">toolbar</a> to return to the home page."},
        {"Two digits <10>stay</10> as they are.", "Two digits <10>stay</10> as they are."},
        {"The <+>plus</+> tag.", "The <a href=\"+\">plus</a> tag."},
        {"Closing only</3> here.", "Closing only</a> here."},
        {"<9>", "<a href=\"9\">"},
        {"<a>letters</a> are not tags", "<a>letters</a> are not tags"},
    };
    for (const Row& row : rows) {
        // Called on every pass, so repeated calls in one process have to be harmless.
        test_application();
        const TorvaneTutorialStep step(QString::fromUtf8(row.text), {}, {}, false);
        EXPECT_EQ(step.inq_processed_text({}), QString::fromUtf8(row.processed)) << row.text;
        // The filter list does not change the text.
        EXPECT_EQ(step.inq_processed_text({QStringLiteral("A"), QStringLiteral("B")}),
                  QString::fromUtf8(row.processed));
    }
}

// The placeholder is replaced wherever it occurs and matched by exact case. The result is visible
// through inq_text, not just through the processed text, so the step's plain text never shows the
// upper-case placeholder.
TEST(TorvaneTutorialStep, CommandKeyPlaceholderBecomesCtrl)
{
    struct Row
    {
        const char* text;
        const char* stored;
    };
    const Row rows[] = {
        {"Press %CTRLCMD%+Z, then %CTRLCMD%+Y.", "Press Ctrl+Z, then Ctrl+Y."},
        {"Lower case %ctrlcmd% stays.", "Lower case %ctrlcmd% stays."},
        {"%CTRLCMD%", "Ctrl"},
    };
    for (const Row& row : rows) {
        test_application();
        // The last constructor argument is the sequenced flag, which the check below reads back.
        // The link test above passes false.
        const TorvaneTutorialStep step(QString::fromUtf8(row.text), {}, {}, true);
        EXPECT_EQ(step.inq_text(), QString::fromUtf8(row.stored));
        EXPECT_TRUE(step.is_sequenced());
    }
}

TEST(TorvaneTutorialSteps, HomePageStepIsAppendedLast)
{
    test_application();
    // Allocated with new and not deleted here: the list of steps becomes its QObject parent and so
    // destroys it.
    auto* first = new TorvaneTutorialStep(QStringLiteral("First"), {QStringLiteral("A")}, {}, false);
    // The second argument asks for the home page step, so one given step yields a count of two.
    // The added step goes last and leaves the index of the given one at 0.
    TorvaneTutorialSteps with_home({first}, true);
    ASSERT_EQ(with_home.inq_step_count(), 2);
    EXPECT_EQ(with_home.inq_step(0), first);
    EXPECT_EQ(first->parent(), &with_home);
    // The added step is a full step of the list, with the same parent, but it has no actions to
    // complete.
    const TorvaneTutorialStep* home = with_home.inq_step(1);
    EXPECT_EQ(home->inq_text(), QStringLiteral("Click the <0>home button</0> on the <1>toolbar</1> to return to the home page."));
    // The digits in the step's text match positions in this list: "<0>" stands at ButtonHome and
    // "<1>" at Toolbar. Changing the order of one means changing the other.
    EXPECT_EQ(home->inq_component_paths(), (QStringList{QStringLiteral("ButtonHome"), QStringLiteral("Toolbar")}));
    EXPECT_EQ(home->inq_action_count(), 0);
    EXPECT_FALSE(home->is_sequenced());
    EXPECT_EQ(home->parent(), &with_home);

    TorvaneTutorialSteps other({new TorvaneTutorialStep(QStringLiteral("Other"), {}, {}, false)}, false);
    EXPECT_EQ(other.inq_step_count(), 1);
    EXPECT_EQ(other.inq_step_index(other.inq_step(0)), 0);
    // A step of another list is looked up by identity and gives -1 instead of an index.
    EXPECT_EQ(with_home.inq_step_index(other.inq_step(0)), -1);
}

// Milliseconds go in and whole seconds come out, as the nearest multiple of five. An exact half
// goes down: 62500 ms lies midway between 60 s and 65 s and gives 60, while 2501 ms is just past
// the middle and gives 5.
TEST(TorvaneTutorial, UserVideoDurationRoundsToFiveSecondsHalvesDown)
{
    struct Row
    {
        int milliseconds;
        int seconds;
    };
    // The last row is the largest int. 2147483.647 s is 3.647 s above 2147480, so it rounds up to
    // 2147485; adding a rounding offset to the milliseconds in int arithmetic would overflow here.
    const Row rows[] = {{0, 0},          {62000, 60},     {62500, 60}, {63000, 65}, {2499, 0},
                        {2500, 0},       {2501, 5},       {7500, 5},   {7501, 10},  {120000, 120},
                        {2147483647, 2147485}};
    for (const Row& row : rows)
        EXPECT_EQ(TorvaneTutorial::user_video_duration(row.milliseconds), row.seconds) << row.milliseconds;
}

// The text is split at the plus signs; the last part is the key name and the parts before it are
// the modifiers, in their written order. "Ctrl+Shift+Z" gives Z with Ctrl and Shift. Empty parts
// are kept, so "Ctrl+" has an empty key name and "+A" one empty modifier.
TEST(TorvaneTutorialAction, KeyStringsSplitIntoModifiersAndKeyName)
{
    struct Row
    {
        const char* key_string;
        const char* key_name;
        QStringList modifiers;
    };
    const Row rows[] = {
        {"Ctrl+Z", "Z", {"Ctrl"}},
        {"A", "A", {}},
        {"Ctrl+Shift+Z", "Z", {"Ctrl", "Shift"}},
        {"Ctrl+", "", {"Ctrl"}},
        {"+A", "A", {""}},
        {"", "", {}},
    };
    // All rows go into one action, in table order, so that index i means the same entry in the
    // action and in the table.
    QStringList key_strings;
    for (const Row& row : rows)
        key_strings.append(QString::fromUtf8(row.key_string));
    test_application();
    const TorvaneTutorialAction action(QStringLiteral("id"), QStringLiteral("Path"), {}, {}, key_strings, {});
    // Stops the test on a wrong count, because the loop below uses the action's count to index the
    // table.
    ASSERT_EQ(action.inq_key_string_count(), static_cast<int>(std::size(rows)));
    for (int i = 0; i < action.inq_key_string_count(); ++i) {
        EXPECT_EQ(action.inq_key_string(i), key_strings.at(i));
        EXPECT_EQ(action.inq_key_name(i), QString::fromUtf8(rows[i].key_name)) << rows[i].key_string;
        EXPECT_EQ(action.inq_key_modifiers(i), rows[i].modifiers) << rows[i].key_string;
    }
}

// lessThan and greaterThan are strict, so 5.0 against a bound of 5 satisfies neither. inRange
// includes both ends and outRange is its opposite for numbers: 10.0 in the range 0 to 10 is
// inside, 10.5 outside. Arguments beyond those a type needs are accepted and ignored, as the row
// with 99.0 shows.
TEST(TorvaneTutorialActionCondition, SixTypesDecideOnTheValue)
{
    struct Row
    {
        const char* type;
        QVariantList arguments;
        QVariant value;
        bool satisfied;
    };
    const Row rows[] = {
        {"lessThan", {5}, 4.9, true},
        {"lessThan", {5}, 5.0, false},
        {"lessThan", {5}, 6, false},
        {"lessThan", {-20}, -20.5, true},
        {"greaterThan", {5}, 5.0, false},
        {"greaterThan", {5}, 5.1, true},
        {"inRange", {0.0, 10.0}, 0.0, true},
        {"inRange", {0.0, 10.0}, 10.0, true},
        {"inRange", {0.0, 10.0}, 10.5, false},
        {"inRange", {0.0, 10.0}, -0.5, false},
        {"outRange", {0.0, 10.0}, 0.0, false},
        {"outRange", {0.0, 10.0}, 10.0, false},
        {"outRange", {0.0, 10.0}, 10.5, true},
        {"outRange", {0.0, 10.0}, -0.5, true},
        {"inRange", {0.0, 10.0, 99.0}, 5, true},
        {"isTrue", {}, true, true},
        {"isTrue", {}, false, false},
        {"isFalse", {}, false, true},
        {"isFalse", {}, true, false},
        // A property the component lacks reads as an invalid value, which satisfies no bound.
        {"lessThan", {5}, QVariant(), false},
        {"isTrue", {}, QVariant(), false},
        {"isFalse", {}, QVariant(), false},
        // Values of other kinds compare as QVariant converts them: integers and booleans as
        // numbers, the text of a number as that number, "true" and "false" as booleans.
        {"isTrue", {}, 1, true},
        {"isTrue", {}, 1.0, true},
        {"isTrue", {}, 0, false},
        {"isTrue", {}, 2, false},
        {"isTrue", {}, QStringLiteral("true"), true},
        {"isFalse", {}, 0, true},
        {"isFalse", {}, QStringLiteral("false"), true},
        {"isFalse", {}, 1, false},
        {"inRange", {0.0, 10.0}, QStringLiteral("5"), true},
        {"inRange", {0.0, 10.0}, QStringLiteral("10.5"), false},
        {"inRange", {0, 10}, 7, true},
        {"outRange", {0.0, 10.0}, QStringLiteral("5"), false},
        {"lessThan", {5}, QStringLiteral("4.5"), true},
        {"greaterThan", {5}, QStringLiteral("12"), true},
        {"greaterThan", {0.5}, true, true},
        // A text that is no number has no order against a number.
        {"lessThan", {5}, QStringLiteral("abc"), false},
        {"inRange", {0.0, 10.0}, QStringLiteral("abc"), false},
        // Texts against texts as texts.
        {"inRange", {QStringLiteral("b"), QStringLiteral("d")}, QStringLiteral("c"), true},
        {"inRange", {QStringLiteral("b"), QStringLiteral("d")}, QStringLiteral("e"), false},
    };
    test_application();
    for (const Row& row : rows) {
        const TorvaneTutorialActionCondition condition(QStringLiteral("SliderSlim"), QStringLiteral("value"),
                                                       QString::fromUtf8(row.type), row.arguments);
        // The row's type and value are printed on failure, since many rows share this one check.
        EXPECT_EQ(condition.is_satisfied(row.value), row.satisfied)
            << row.type << " " << row.value.toString().toStdString();
        // The arguments come back as given, including a surplus one that the decision does not
        // use.
        EXPECT_EQ(condition.inq_condition_arguments(), row.arguments);
    }
}

// Type names are compared by exact case, so "LessThan" is unknown although "lessThan" exists. A
// known type with too few arguments is refused with both the needed and the given count, which
// keeps is_satisfied from running without its bounds.
TEST(TorvaneTutorialActionCondition, UnknownTypesAndMissingArgumentsAreRefused)
{
    struct Row
    {
        const char* type;
        QVariantList arguments;
        const char* message;
    };
    const Row rows[] = {
        {"LessThan", {5}, "Unknown condition type: LessThan"},
        {"istrue", {}, "Unknown condition type: istrue"},
        {"", {}, "Unknown condition type: "},
        {"lessThan", {}, "Condition type lessThan needs 1 argument(s), 0 given"},
        {"greaterThan", {}, "Condition type greaterThan needs 1 argument(s), 0 given"},
        {"inRange", {1.0}, "Condition type inRange needs 2 argument(s), 1 given"},
        {"outRange", {}, "Condition type outRange needs 2 argument(s), 0 given"},
    };
    test_application();
    for (const Row& row : rows) {
        // Stays in place if the constructor does not throw, so a missing exception fails the
        // comparison with a readable text.
        QString message = QStringLiteral("<nothing thrown>");
        try {
            TorvaneTutorialActionCondition condition(QStringLiteral("A"), QStringLiteral("value"),
                                                     QString::fromUtf8(row.type), row.arguments);
        } catch (const TorvaneTutorialException& e) {
            message = e.message;
        }
        EXPECT_EQ(message, QString::fromUtf8(row.message)) << row.type;
    }
}

// A default-constructed tutorial can be queried like a real one: its steps and progress objects
// exist, the step list is empty, and paths and the thumbnail URL come back empty.
TEST(TorvaneTutorial, PlaceholderIsEmptyAndHasNoSession)
{
    test_application();
    const TorvaneTutorial placeholder;
    EXPECT_TRUE(placeholder.inq_tutorial_id().isEmpty());
    EXPECT_FALSE(placeholder.has_session());
    EXPECT_FALSE(placeholder.has_video());
    // An assertion and not an expectation, because the next check dereferences the pointer.
    ASSERT_NE(placeholder.inq_steps(), nullptr);
    EXPECT_EQ(placeholder.inq_steps()->inq_step_count(), 0);
    ASSERT_NE(placeholder.inq_progress(), nullptr);
    EXPECT_TRUE(placeholder.inq_session_filepath().isEmpty());
    EXPECT_TRUE(placeholder.get_thumbnail_url().isEmpty());
    EXPECT_TRUE(placeholder.get_qml_graphic_filepath(QStringLiteral("x")).isEmpty());
}

} // namespace
