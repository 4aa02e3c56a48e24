/*
 * Builds a small set of tutorials as JSON and puts it on disk, so that tests can load tutorials
 * without the program's own data. The tutorial_test_ functions return plain JSON objects;
 * TutorialDataFolder turns them into bytes and writes them below a temporary folder, to which it
 * points the process-wide TORVANE_DATA_DIR. The object must therefore exist before code under test
 * reads that variable. Progress files lie outside this folder and outlive it, so a test that needs
 * a fresh start clears them separately.
 */
#pragma once

#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

// Writes text to a file, making its folder.
inline bool write_tutorial_test_file(const QString& path, const QByteArray& bytes)
{
    // QFile creates a missing file but not a missing folder, so this has to come before the open.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // WriteOnly truncates, so writing a path again replaces the whole file; a short write counts
    // as failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray tutorial_json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A markup record of the right shape: 58 curves, 17 bones, 15 priorities.
inline QJsonObject tutorial_test_markup()
{
    QJsonArray curves;
    // Each curve has two points whose values depend on i, so a mixed-up order shows: curve 3 is
    // [3, 6], [3.5, 7].
    for (int i = 0; i < 58; ++i)
        curves.append(QJsonArray{QJsonArray{i, 2 * i}, QJsonArray{i + 0.5, 2 * i + 1}});
    QJsonArray bones;
    // The bones share one name and differ only by position; the last is at [160, 320].
    for (int i = 0; i < 17; ++i)
        bones.append(QJsonArray{QStringLiteral("bone"), QJsonArray{10 * i, 20 * i}});
    QJsonArray priorities;
    // Runs from -7 to 7, so negative values and zero occur too.
    for (int i = 0; i < 15; ++i)
        priorities.append(i - 7);
    return QJsonObject{{"curves", curves}, {"bones", bones}, {"priorities", priorities}};
}

// The fixture tutorials: group 0 (sequenced) "overview" (video only), "shape" (project, two
// steps, the second sequenced), "markup" (photograph with markup); group 1 "lite-mode" (video only).
inline QJsonObject tutorial_test_overview()
{
    return QJsonObject{{"id", "overview"}, {"title", "Overview"}, {"video", true}, {"videoDuration", 62500},
                       {"sessionType", "none"}, {"new", true}};
}

inline QJsonObject tutorial_test_shape()
{
    // Here componentPath is a number, while the second step's actions give strings, so the fixture
    // holds both forms.
    const QJsonObject slim_action{
        {"id", "slim"},
        {"componentPath", 0},
        {"signalPropertyName", "value"},
        {"conditions", QJsonArray{QJsonObject{{"conditionType", "lessThan"}, {"conditionArguments", QJsonArray{-20}}}}}};
    const QJsonObject step1{{"text", "Drag the <0>slim slider</0> to the left."},
                            {"componentPaths", QJsonArray{"SectionShape.SliderSlim"}},
                            {"actions", QJsonArray{slim_action}}};
    const QJsonObject undo_action{{"id", "undo"}, {"componentPath", "ButtonUndo"}, {"signalName", "clicked"}};
    const QJsonObject key_action{{"id", "undo_key"}, {"componentPath", "MainUI"}, {"keyStrings", QJsonArray{"Ctrl+Z"}}};
    const QJsonObject step2{{"text", "Press %CTRLCMD%+Z or click <0>undo</0>."},
                            {"componentPaths", QJsonArray{"Toolbar.ButtonUndo"}},
                            {"actions", QJsonArray{undo_action, key_action}},
                            {"sequenced", true}};
    // The one fixture tutorial without a video; it leaves videoDuration out instead of setting it
    // to zero.
    return QJsonObject{{"id", "shape"},          {"title", "Shape a body"},   {"video", false},
                       {"sessionType", "kzb"},   {"sessionHash", "0123456789abcdef0123456789abcdef"},
                       {"steps", QJsonArray{step1, step2}}, {"addHomePageStep", true}};
}

inline QJsonObject tutorial_test_markup_tutorial()
{
    // A step with neither actions nor a sequenced key.
    const QJsonObject step{{"text", "Place the face."}, {"componentPaths", QJsonArray{"SectionMarkup"}}};
    return QJsonObject{{"id", "markup"},     {"title", "Mark up"},          {"video", true},
                       {"videoDuration", 63000}, {"videoTitle", "Marking up"}, {"sessionType", "jpg"},
                       {"sessionHash", "fedcba9876543210fedcba9876543210"}, {"markup", tutorial_test_markup()},
                       {"steps", QJsonArray{step}}, {"addHomePageStep", false}};
}

inline QJsonObject tutorial_test_lite()
{
    // Has a video whose duration is 0, unlike the overview's 62500.
    return QJsonObject{{"id", "lite-mode"}, {"title", "Lite mode"}, {"video", true}, {"videoDuration", 0},
                       {"sessionType", "none"}, {"oldFlagName", "LiteModeVideoWatched"}};
}

inline QJsonArray tutorial_test_groups()
{
    // The names listed under tutorials repeat the id of each tutorial object and the folder its
    // file is written to; a new fixture tutorial needs all three to agree.
    return QJsonArray{QJsonObject{{"title", "Getting started"},
                                  {"description", "The first steps."},
                                  {"sequenced", true},
                                  {"tutorials", QJsonArray{"overview", "shape", "markup"}}},
                      QJsonObject{{"title", "Learn more"},
                                  {"description", "More to learn."},
                                  {"sequenced", false},
                                  {"tutorials", QJsonArray{"lite-mode"}}}};
}

// A data folder (TORVANE_DATA_DIR points at it while the object lives) with the fixture
// tutorials; tests change or add files through write().
class TutorialDataFolder
{
public:
    // The old value is read before the body overwrites it. had_old is kept apart because qgetenv
    // gives an empty array both for an unset variable and for one set to nothing.
    TutorialDataFolder()
        : had_old(qEnvironmentVariableIsSet("TORVANE_DATA_DIR")), old(qgetenv("TORVANE_DATA_DIR"))
    {
        test_application();
        qputenv("TORVANE_DATA_DIR", folder.path().toUtf8());
        // The groups are a JSON array, which tutorial_json does not take.
        write("TutorialGroups.json", QJsonDocument(tutorial_test_groups()).toJson());
        write("overview/Tutorial.json", tutorial_json(tutorial_test_overview()));
        write("shape/Tutorial.json", tutorial_json(tutorial_test_shape()));
        write("markup/Tutorial.json", tutorial_json(tutorial_test_markup_tutorial()));
        write("lite-mode/Tutorial.json", tutorial_json(tutorial_test_lite()));
    }
    // Runs before the members are destroyed, so the variable is restored while the temporary
    // folder still exists; QTemporaryDir then deletes it with all files tests added. Nested
    // objects must end in reverse order, or an outer folder's path is lost.
    ~TutorialDataFolder()
    {
        if (had_old)
            qputenv("TORVANE_DATA_DIR", old);
        else
            qunsetenv("TORVANE_DATA_DIR");
    }

    // Writes a file below TutorialData.
    void write(const QString& relative, const QByteArray& bytes) const
    {
        write_tutorial_test_file(folder.path() + QStringLiteral("/TutorialData/") + relative, bytes);
    }
    QString path() const { return folder.path(); }

private:
    QTemporaryDir folder;
    bool had_old;
    QByteArray old;
};

// Removes every tutorial's progress file from the test's user data folder.
inline void clear_tutorial_progress_files()
{
    test_application();
    // Qt derives AppDataLocation from the application's names, so the application has to be set up
    // first. The whole tutorials folder goes; a missing one is no error.
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/tutorials"))
        .removeRecursively();
}
