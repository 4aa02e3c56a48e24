/*
 * Checks the JSON key lookup and the path helpers of the tutorial code, together with the exact
 * messages they throw. A small wrapper turns a call into either the exception's text or a marker,
 * so success and failure are compared as plain strings. The path tests redirect the data root
 * through an environment variable while they run; the progress path comes from Qt's per-user data
 * location instead.
 */
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialException.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>

namespace {

// Points the data folder at a temporary folder for one test and puts the old one back.
class TutorialDataFolderScope
{
public:
    // The initialiser list reads the old state before the body overwrites the variable.
    explicit TutorialDataFolderScope(const QString& folder)
        : had_old(qEnvironmentVariableIsSet("TORVANE_DATA_DIR")), old(qgetenv("TORVANE_DATA_DIR"))
    {
        qputenv("TORVANE_DATA_DIR", folder.toUtf8());
    }
    ~TutorialDataFolderScope()
    {
        // An unset variable and an empty one both read back as an empty array, so the flag decides
        // between restoring and removing.
        if (had_old)
            qputenv("TORVANE_DATA_DIR", old);
        else
            qunsetenv("TORVANE_DATA_DIR");
    }

private:
    bool had_old;
    QByteArray old;
};

// Other exception types are not caught here and fail the running test.
QString thrown_message(const std::function<void()>& call)
{
    try {
        call();
    } catch (const TorvaneTutorialException& e) {
        return e.message;
    }
    return QStringLiteral("<nothing thrown>");
}

TEST(TorvaneTutorialException, RequiredKeyMissingThrowsTheNamedMessage)
{
    const QJsonObject object{{QStringLiteral("id"), QStringLiteral("markup1")}};
    EXPECT_EQ(thrown_message([&] { json_object_value(object, "steps", "Tutorial", true); }),
              QStringLiteral("Tutorial object must contain key 'steps'"));
    EXPECT_EQ(thrown_message([&] { json_object_value(object, "id", "Step", false); }),
              QStringLiteral("<nothing thrown>"));
}

TEST(TorvaneTutorialException, LookupGivesTheValueOrUndefined)
{
    const QJsonObject object{{QStringLiteral("id"), QStringLiteral("markup1")},
                             {QStringLiteral("new"), QJsonValue(QJsonValue::Null)}};
    EXPECT_EQ(json_object_value(object, "id", "Tutorial", true).toString(), QStringLiteral("markup1"));
    // A key present with null is present: it is the reader's type check that refuses it.
    EXPECT_TRUE(json_object_value(object, "new", "Tutorial", true).isNull());
    // Undefined means the key is absent, which differs from the Null of a key that is present.
    EXPECT_TRUE(json_object_value(object, "video", "Tutorial", false).isUndefined());
}

TEST(TorvaneTutorialException, PathsJoinTheDataFolderAndTheId)
{
    // Declared before the scope object: locals are destroyed in reverse order, so the variable is
    // restored before the folder is deleted.
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const TutorialDataFolderScope scope(data.path());
    const QString root = data.path() + QStringLiteral("/TutorialData");
    EXPECT_EQ(tutorial_data_folder(), root);
    EXPECT_EQ(tutorial_folder("markup1"), root + QStringLiteral("/markup1"));
    EXPECT_EQ(tutorial_groups_file_path(), root + QStringLiteral("/TutorialGroups.json"));
    EXPECT_EQ(tutorial_file_path("markup1"), root + QStringLiteral("/markup1/Tutorial.json"));
    EXPECT_EQ(tutorial_groups_translation_path("de"), root + QStringLiteral("/groups_de.qm"));
    EXPECT_EQ(tutorial_translation_path("markup1", "de"), root + QStringLiteral("/markup1/software_de.qm"));
    EXPECT_EQ(tutorial_progress_file_path("markup1"),
              QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                  QStringLiteral("/tutorials/markup1/Progress.json"));
}

// Ids name folders in the data folder and in the user's data: only bare names pass.
TEST(TorvaneTutorialException, IdsThatAreNotBareNamesAreRefused)
{
    struct Row
    {
        const char* id;
        bool valid;
    };
    // The last row is the text a\..\b, so a backslash is refused even where the platform does not
    // treat it as a separator.
    const Row rows[] = {{"markup1", true},  {"shape_basics", true}, {"", false},    {".", false},
                        {"..", false},      {"../x", false},        {"a/b", false}, {"/etc", false},
                        {"a\\..\\b", false}};
    for (const Row& row : rows) {
        const QString id = QString::fromUtf8(row.id);
        EXPECT_EQ(is_valid_tutorial_id(id), row.valid) << row.id;
        // The refused id is quoted as given: "../x" ends the message with '../x', and the empty id
        // with ''.
        const QString expected = row.valid ? QStringLiteral("<nothing thrown>")
                                           : QStringLiteral("Tutorial id must be a plain folder name: '%1'").arg(id);
        EXPECT_EQ(thrown_message([&] { tutorial_folder(id); }), expected) << row.id;
        EXPECT_EQ(thrown_message([&] { tutorial_progress_file_path(id); }), expected) << row.id;
        EXPECT_EQ(thrown_message([&] { tutorial_file_path(id); }), expected) << row.id;
    }
}

} // namespace
