/*
 * Drives the application's main object without its window and checks mode switching, undo, markup
 * stages, plug-in returns, command line files, help and analytics. The fixture redirects the data
 * home to a temporary directory, turns analytics on and builds the main object through make_main,
 * once or several times per test. Tests then call the methods the interface would call and read
 * the result from the current mode, Qt signal spies, files on disk, captured console text or the
 * analytics queue. Settings, the analytics queue and the static hooks outlast a single main
 * object, so tests that change them have to clean up.
 */
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/Torvane/Modes/CommandChangeMode.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupAdjustCurve.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupFace.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupView.h"
#include "AuthoringTools/Torvane/Network/GAnalytics.h"
#include "AuthoringTools/Torvane/Network/TorvaneAnalytics.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneLaunchHelpWin.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/FileStatusTestSupport.h"
#include "AuthoringTools/Torvane/tests/PictureFileOracle.h"
#include "AuthoringTools/Torvane/tests/TorvaneLanguageTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneRecordingMode.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTest>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using OrvixVisionLib::VString;

namespace {

// Holds everything a main object needs around it. Members are destroyed in reverse order, so main,
// declared last, goes before the analytics and the application object it works with.
class TorvaneMainTest : public ::testing::Test
{
protected:
    TorvaneMainTest()
    {
        previous_data_home = qgetenv("XDG_DATA_HOME");
        // Set before any main object exists, so that everything built later already sees the
        // temporary data home.
        qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
        // Opted in, so that the client keeps what the main object reports; no address is
        // set, so none leaves.
        QSettings().setValue(QStringLiteral("AnalyticsEnabled"), true);
        // The queue is a singleton's, and hits left by an earlier test would be counted by this
        // one.
        GAnalytics::instance()->clear_queue();
    }
    ~TorvaneMainTest() override
    {
        // Destroyed by hand, because the members would only go after this body, when the setting
        // and the data home have already been changed back.
        main.reset();
        QSettings().remove(QStringLiteral("AnalyticsEnabled"));
        qputenv("XDG_DATA_HOME", previous_data_home);
    }

    // Can be called again to start afresh. The new object is built before the old one is
    // destroyed, so both exist for a moment, and modes, sessions or spies taken from the old one
    // must not be used afterwards.
    void make_main(const QString& command_line_file = QString(), bool plugin_mode = false, bool plugin_project = false)
    {
        main = std::make_unique<TorvaneMain>(new TorvaneSettings(), &analytics, VString(command_line_file), plugin_mode,
                                             plugin_project);
    }
    QString name_of_main_mode() const
    {
        // The dash stands for no current mode, so a failed comparison prints something readable
        // and no null pointer is followed.
        return main->inq_main_mode() ? main->inq_main_mode()->inq_name() : QStringLiteral("-");
    }
    QString write_jpeg(const QString& name)
    {
        // One flat colour keeps JPEG losses small, which the pixel comparison of the exported
        // picture depends on. Writing the same name again replaces the file.
        QImage image(320, 360, QImage::Format_RGB32);
        image.fill(qRgb(90, 140, 200));
        const QString path = dir.path() + QLatin1Char('/') + name;
        EXPECT_TRUE(image.save(path, "JPEG", 90));
        return path;
    }
    // Returns copies in queue order, so a test can compare by index and the result stays valid
    // when the queue is cleared.
    std::vector<GAnalytics::Hit> hits_of(GAnalytics::HitKind kind) const
    {
        std::vector<GAnalytics::Hit> found;
        for (const GAnalytics::Hit& hit : GAnalytics::instance()->inq_queue())
            if (hit.kind == kind)
                found.push_back(hit);
        return found;
    }

    TestApplicationMember app;
    ReportCapture quiet;
    QTemporaryDir dir;
    QByteArray previous_data_home;
    TorvaneAnalytics analytics;
    std::unique_ptr<TorvaneMain> main;
};

// A command that does nothing, to fill the undo stack.
class NoOpCommand : public QUndoCommand
{
};

} // namespace

TEST_F(TorvaneMainTest, MakesTheSeventeenModesInTableOrder)
{
    make_main();
    // The position in this table is the position in inq_modes(). Three entries share the name
    // "NULL" and differ only in their role, so a search by name cannot tell them apart.
    const struct {
        const char* name;
        int role;
    } table[] = {
        {"NULL", 0},
        {"NULL", 1},
        {"NULL", 2},
        {"MARKUP_FACE", 2},
        {"NAVIGATOR", 0},
        {"MARKUP_OCCLUSIONS_SINGLE", 2},
        {"MARKUP_VIEW", 2},
        {"MARKUP_ADJUST_CURVE", 2},
        {"MARKUP_VIEW_MAYBE_ADJUST", 2},
        {"MARKUP_SKELETON", 2},
        {"EDIT_VIEW", 1},
        {"EDIT_SHAPE", 2},
        {"EDIT_TOOLS", 2},
        {"EDIT_FACE", 2},
        {"EDIT_SKIN", 2},
        {"EDIT_PICTURE", 2},
        {"EDIT_CONSTRAINTS", 2},
    };
    const std::vector<TorvaneModeBase*>& modes = main->inq_modes();
    ASSERT_EQ(modes.size(), std::size(table));
    for (std::size_t i = 0; i < modes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(modes[i]->inq_name(), QLatin1String(table[i].name));
        EXPECT_EQ(modes[i]->inq_canvas_role(), table[i].role);
        // As Qt children of the main object, the modes are deleted together with it.
        EXPECT_EQ(modes[i]->parent(), main.get());
    }
    // By name the list is searched in order: "NULL" is the navigator's null mode.
    EXPECT_EQ(main->inq_mode_by_name(QStringLiteral("NULL")), modes[0]);
    EXPECT_EQ(main->inq_mode_by_name(QStringLiteral("EDIT_CONSTRAINTS")), modes[16]);
    // A name outside the table and an empty name both give null instead of some default mode.
    EXPECT_EQ(main->inq_mode_by_name(QStringLiteral("EDIT_FACE_MARKUP")), nullptr);
    EXPECT_EQ(main->inq_mode_by_name(QString()), nullptr);

    // Nothing current, nothing from QML, no project: every such accessor is null.
    EXPECT_EQ(main->inq_main_mode(), nullptr);
    EXPECT_EQ(main->inq_left_mode(), nullptr);
    EXPECT_EQ(main->inq_navigator_mode(), nullptr);
    EXPECT_EQ(main->inq_right_canvas(), nullptr);
    EXPECT_EQ(main->inq_left_image_canvas(), nullptr);
    EXPECT_EQ(main->inq_root_object(), nullptr);
    EXPECT_EQ(main->inq_drop_target(), nullptr);
    EXPECT_EQ(main->find_qml_child(VString("right_canvas")), nullptr);
    EXPECT_EQ(main->inq_mode_for_controller(nullptr), nullptr);
    // The manipulator belongs to an open project, so there is none yet.
    EXPECT_EQ(main->inq_image_manipulator(), nullptr);
    EXPECT_NE(main->inq_tutorial_manager(), nullptr);
    EXPECT_NE(main->inq_video_download_manager(), nullptr);
    EXPECT_NE(main->inq_session_info(), nullptr);
    EXPECT_EQ(main->inq_analytics(), &analytics);
    EXPECT_FALSE(main->inqCommandLineFile());
    EXPECT_FALSE(main->inqOSX());
    EXPECT_EQ(main->inqUpdateVersion(), QStringLiteral("no updates"));
    EXPECT_TRUE(main->inq_main_window_position().valid);
}

// What the undo menu offers always follows the stack: the emitted pair is checked
// against QUndoStack's own canUndo/canRedo after every step.
TEST_F(TorvaneMainTest, UndoMenuFollowsTheStackWithALimitOfTen)
{
    make_main();
    QUndoStack* stack = main->inq_undo_stack();
    ASSERT_EQ(stack->undoLimit(), 10);
    QSignalSpy spy(main->inq_signals(), &TorvaneSignals::updateUndoRedo);
    // Reads the newest emission as the pair undo, redo. It needs at least one recorded signal,
    // because constLast must not be called on an empty list.
    const auto last = [&spy] {
        const QList<QVariant> arguments = spy.constLast();
        return std::make_pair(arguments.at(0).toBool(), arguments.at(1).toBool());
    };

    // Nothing has changed on the stack yet, so this asks for the first emission directly. From
    // here on pushes, undos and redos must emit by themselves.
    main->update_undo_redo_menu();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(last(), std::make_pair(false, false));

    // A plain QUndoCommand has the id -1 and is never merged with its neighbour, so each push
    // counts as a step of its own.
    stack->push(new NoOpCommand);
    EXPECT_EQ(last(), std::make_pair(true, false));
    main->undo();
    EXPECT_EQ(last(), std::make_pair(false, true));
    main->redo();
    EXPECT_EQ(last(), std::make_pair(true, false));

    // One command is on the stack already, so these pushes make 12 in all. With the limit of 10
    // the two oldest are dropped, which leaves 10 and lets exactly ten undos reach the bottom.
    for (int i = 0; i < 11; ++i) {
        stack->push(new NoOpCommand);
        EXPECT_EQ(last(), std::make_pair(stack->canUndo(), stack->canRedo()));
    }
    EXPECT_EQ(stack->count(), 10);
    for (int i = 0; i < 10; ++i)
        main->undo();
    EXPECT_EQ(last(), std::make_pair(false, true));
    // Index 0 means that every command still held has been undone, so only redo is left to offer.
    EXPECT_EQ(stack->index(), 0);
}

TEST_F(TorvaneMainTest, SectionSwitchIsOneCommandOnlyToAnotherMode)
{
    make_main();
    // A direct set_mode makes no undo step. The count of 0 below covers this call as well as the
    // switch to the same mode.
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    QUndoStack* stack = main->inq_undo_stack();

    main->gotoRightMode(QStringLiteral("EDIT_SHAPE"));
    EXPECT_EQ(stack->count(), 0);

    main->gotoRightMode(QStringLiteral("EDIT_TOOLS"));
    ASSERT_EQ(stack->count(), 1);
    // QUndoStack tries to merge neighbouring commands only if their ids are equal and not -1, so a
    // changed id could change how switches combine.
    EXPECT_EQ(stack->command(0)->id(), 27);
    EXPECT_EQ(name_of_main_mode(), QStringLiteral("EDIT_TOOLS"));
    ASSERT_NE(main->inq_left_mode(), nullptr);
    // Only the right mode was asked for by name. Its left partner is brought in by the switch
    // itself.
    EXPECT_EQ(main->inq_left_mode()->inq_name(), QStringLiteral("EDIT_VIEW"));

    main->undo();
    EXPECT_EQ(name_of_main_mode(), QStringLiteral("EDIT_SHAPE"));

    // Without a current mode nothing is pushed.
    TorvaneMain bare(new TorvaneSettings(), nullptr, VString(), false, false);
    bare.gotoRightMode(QStringLiteral("EDIT_TOOLS"));
    // The bare object was built without analytics too, so this path must also cope with a null
    // pointer there.
    EXPECT_EQ(bare.inq_undo_stack()->count(), 0);
    EXPECT_EQ(bare.inq_main_mode(), nullptr);
}

TEST_F(TorvaneMainTest, MarkupStagesSwitchToTheirModes)
{
    make_main();
    QSignalSpy gender_dialog(main->inq_signals(), &TorvaneSignals::showMaleFemaleDialog);
    // Looked up once before the loop. It is the same object that stages 1 and 2 make current, so
    // its flag can be read after each switch.
    auto* face = dynamic_cast<TorvaneModeMarkupFace*>(main->inq_mode_by_name(QStringLiteral("MARKUP_FACE")));
    ASSERT_NE(face, nullptr);

    // Stages 1 to 6 are valid. The first three rows lie outside that range, on both sides, and
    // must change nothing. Stages 1 and 2 share one mode and differ in the subject flag and the
    // dialog.
    const struct {
        int stage;
        const char* mode;  // nullptr: the mode before stays
        bool dialog;
    } cases[] = {
        {0, nullptr, false},
        {7, nullptr, false},
        {-1, nullptr, false},
        {1, "MARKUP_FACE", false},
        {2, "MARKUP_FACE", true},
        {3, "MARKUP_SKELETON", false},
        {4, "MARKUP_ADJUST_CURVE", false},
        {5, "MARKUP_OCCLUSIONS_SINGLE", false},
        {6, "MARKUP_VIEW", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        // Each pass starts from an editing mode, so the mode found afterwards cannot be a leftover
        // of the stage before it.
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
        TorvaneModeBase* before = main->inq_main_mode();
        // The spy lives through all passes, so its count has to start again at 0 for each stage.
        gender_dialog.clear();
        main->gotoCPPMarkupStage(c.stage);
        if (c.mode == nullptr)
            EXPECT_EQ(main->inq_main_mode(), before);
        else
            EXPECT_EQ(name_of_main_mode(), QLatin1String(c.mode));
        ASSERT_EQ(gender_dialog.count(), c.dialog ? 1 : 0);
        if (c.dialog) {
            EXPECT_TRUE(gender_dialog.at(0).at(0).toBool());
        }
        if (c.stage == 1 || c.stage == 2) {
            // True for stage 1 and false for stage 2. The stages run in this order, so the second
            // pass also shows that the flag is turned off again.
            EXPECT_EQ(face->inq_choose_subject(), c.stage == 1);
        }
    }
    // Markup stages are no undo steps.
    EXPECT_EQ(main->inq_undo_stack()->count(), 0);

    main->gotoSkeletonMode();
    EXPECT_EQ(name_of_main_mode(), QStringLiteral("MARKUP_SKELETON"));
}

TEST_F(TorvaneMainTest, NextAndPrevButtonsStepTheSkeletonAndCurveStages)
{
    make_main();
    auto* curves =
        dynamic_cast<TorvaneModeMarkupAdjustCurve*>(main->inq_mode_by_name(QStringLiteral("MARKUP_ADJUST_CURVE")));
    ASSERT_NE(curves, nullptr);

    // Each press prints its console line for a developer ("DeveloperMode") only.
    for (const bool developer : {false, true}) {
        SCOPED_TRACE(developer);
        // The main object was made before the loop and stays the same, so it has to notice a
        // setting that changes during its life.
        QSettings().setValue(QStringLiteral("DeveloperMode"), developer);
        // Needed for the second pass and for a clear start, as the buttons act according to the
        // current mode.
        ASSERT_TRUE(main->set_mode(QStringLiteral("MARKUP_SKELETON"), true));
        // googletest allows one stdout capture at a time, so each one is ended by
        // GetCapturedStdout before the next begins.
        testing::internal::CaptureStdout();
        main->nextButtonPressed();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), developer ? "Next button pressed\n" : "");
        EXPECT_EQ(name_of_main_mode(), QStringLiteral("MARKUP_ADJUST_CURVE"));
        // Entering from the skeleton stage begins at the first curve set.
        EXPECT_EQ(curves->inq_curve_set(), 0);

        // Without a person there is no curve set to step through: Prev goes back to the
        // skeleton stage, Next on to the overlap stage.
        testing::internal::CaptureStdout();
        main->prevButtonPressed();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), developer ? "Prev button pressed\n" : "");
        EXPECT_EQ(name_of_main_mode(), QStringLiteral("MARKUP_SKELETON"));
    }
    // QSettings keeps its values beyond this test, so the key is removed and not just set to
    // false.
    QSettings().remove(QStringLiteral("DeveloperMode"));
    main->nextButtonPressed();
    EXPECT_EQ(name_of_main_mode(), QStringLiteral("MARKUP_ADJUST_CURVE"));
    // A second Next in a row leaves the curve stage at once, since there is no person whose
    // further curve sets could be shown.
    main->nextButtonPressed();
    EXPECT_EQ(name_of_main_mode(), QStringLiteral("MARKUP_OCCLUSIONS_SINGLE"));
    EXPECT_EQ(curves->inq_curve_set(), 0);

    // Any other mode: nothing but a developer's console line.
    ASSERT_TRUE(main->set_mode(QStringLiteral("MARKUP_VIEW"), true));
    TorvaneModeBase* view = main->inq_main_mode();
    main->nextButtonPressed();
    main->prevButtonPressed();
    // Compared as pointers: the mode must be the same object after both presses, not merely one
    // with the same name.
    EXPECT_EQ(main->inq_main_mode(), view);
    EXPECT_EQ(curves->inq_curve_set(), 0);
}

namespace {

// Records the keys it is given.
class KeyRecordingMode : public TorvaneModeBase
{
public:
    explicit KeyRecordingMode(TorvaneMain* main_in) : TorvaneModeBase(main_in) {}
    QString inq_name() const override { return QStringLiteral("KEYS"); }
    // Press and release go into one list, so the order in which they arrive can be checked as well
    // as their contents.
    void key_press_event(QKeyEvent* event) override { record(event); }
    void key_release_event(QKeyEvent* event) override { record(event); }

    struct Key
    {
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool repeat;
        int count;
    };
    std::vector<Key> keys;

private:
    // Copies the values and does not keep the event, which is only lent for the duration of the
    // call.
    void record(QKeyEvent* event)
    {
        keys.push_back({event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                        event->count()});
    }
};

} // namespace

TEST_F(TorvaneMainTest, KeysFromQmlReachTheRightCanvasMode)
{
    make_main();
    // Without a current mode nothing happens.
    main->passKeyStrokeFromQML(Qt::Key_Plus, true);

    auto* mode = new KeyRecordingMode(main.get());
    // Replaces the whole mode list, so the recorder is the one mode that can be made current. The
    // pointer is kept to read the keys back later.
    main->set_modes({mode});
    ASSERT_TRUE(main->set_mode(QStringLiteral("KEYS"), true));
    // The second argument tells a press (true) from a release (false), as the recorded types below
    // show.
    main->passKeyStrokeFromQML(Qt::Key_Plus, true);
    main->passKeyStrokeFromQML(Qt::Key_1, false);
    ASSERT_EQ(mode->keys.size(), 2u);
    EXPECT_EQ(mode->keys[0].type, QEvent::KeyPress);
    EXPECT_EQ(mode->keys[0].key, int(Qt::Key_Plus));
    EXPECT_EQ(mode->keys[1].type, QEvent::KeyRelease);
    EXPECT_EQ(mode->keys[1].key, int(Qt::Key_1));
    // QML hands over only the key code. The rest of the event has to carry neutral values: no
    // modifiers, no text, no auto-repeat and a count of 1.
    for (const auto& key : mode->keys) {
        EXPECT_EQ(key.modifiers, Qt::NoModifier);
        EXPECT_TRUE(key.text.isEmpty());
        EXPECT_FALSE(key.repeat);
        EXPECT_EQ(key.count, 1);
    }
}

TEST_F(TorvaneMainTest, BeforeAfterToggleOnlyInEditingModes)
{
    make_main();
    QSignalSpy animating(main->inq_signals(), &TorvaneSignals::setAnimating);
    // Called once without a mode and once, below, in a markup mode. Neither may emit, which the
    // single count of 0 covers.
    main->startOrStopAnimation();
    ASSERT_TRUE(main->set_mode(QStringLiteral("MARKUP_VIEW"), true));
    main->startOrStopAnimation();
    EXPECT_EQ(animating.count(), 0);

    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_PICTURE"), true));
    auto* editing = dynamic_cast<TorvaneModeEditBase*>(main->inq_main_mode());
    ASSERT_NE(editing, nullptr);
    // The same call starts and stops. The mode's own flag and the signal have to agree, so the two
    // calls give true and then false in both.
    main->startOrStopAnimation();
    EXPECT_TRUE(editing->inq_animating());
    main->startOrStopAnimation();
    EXPECT_FALSE(editing->inq_animating());
    ASSERT_EQ(animating.count(), 2);
    EXPECT_TRUE(animating.at(0).at(0).toBool());
    EXPECT_FALSE(animating.at(1).at(0).toBool());
}

TEST_F(TorvaneMainTest, ReturnToEditGoesThroughTheMarkupView)
{
    make_main();
    ASSERT_TRUE(main->set_mode(QStringLiteral("MARKUP_ADJUST_CURVE"), true));
    // Does not go straight to the named mode. It enters the markup view and leaves the target's
    // name there, to be used when the passage ends.
    main->returnToEdit(QStringLiteral("EDIT_SKIN"));
    EXPECT_EQ(name_of_main_mode(), QStringLiteral("MARKUP_VIEW"));
    auto* view = dynamic_cast<TorvaneModeMarkupView*>(main->inq_main_mode());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->inq_return_to_edit());
    EXPECT_EQ(view->inq_transition_duration(), 1100);
    EXPECT_EQ(view->inq_return_mode_name(), QStringLiteral("EDIT_SKIN"));

    // At the end of the passage the editing modes are set up, and the time that took is
    // reported as a load timing.
    ASSERT_TRUE(QTest::qWaitFor([view] { return !view->inq_return_to_edit(); }, 30000));
    // The queue also holds other kinds of hits, such as screen views, so only timings are
    // gathered, each as category and action joined by a slash.
    std::vector<QString> timings;
    for (const GAnalytics::Hit& hit : hits_of(GAnalytics::HitKind::timing))
        timings.push_back(hit.category + QLatin1Char('/') + hit.action);
    EXPECT_NE(std::find(timings.begin(), timings.end(), QStringLiteral("LoadTimings/InitModesAfterInitialMarkup")),
              timings.end());
}

TEST_F(TorvaneMainTest, PluginImagePathTable)
{
    // Each row gives the file, the project flag and the two expected paths. The export path
    // depends on the file's type, whose case does not matter and is kept where the suffix
    // survives, as in a-edited.PNG. The project path is filled only with the flag, so a.jpg gives
    // a.kzb with it and nothing without it. A name such as .kzb has no suffix at all: the whole
    // name is the base, which gives .kzb-edited.tiff and .kzb.kzb.
    const struct {
        const char* file;
        bool project_flag;
        const char* export_path;
        const char* project_path;
    } cases[] = {
        {"file:///w/a.kzb", true, "file:///w/a.tiff", "file:///w/a.kzb"},
        {"file:///w/a.KZB", true, "file:///w/a.tiff", "file:///w/a.KZB"},
        // A photograph is never written over: the edit goes beside it.
        {"file:///w/a.jpg", true, "file:///w/a-edited.jpg", "file:///w/a.kzb"},
        {"file:///w/a.jpg", false, "file:///w/a-edited.jpg", ""},
        {"file:///w/a.PNG", false, "file:///w/a-edited.PNG", ""},
        {"file:///w/a.tif", false, "file:///w/a-edited.tif", ""},
        // A type the exporter does not write becomes TIFF.
        {"file:///w/a.nef", false, "file:///w/a-edited.tiff", ""},
        // Nor is a project without the flag: its picture goes beside it.
        {"file:///w/a.kzb", false, "file:///w/a.tiff", ""},
        // Only the file name's own suffix changes.
        {"file:///w/x.jpg.d/a.jpg", true, "file:///w/x.jpg.d/a-edited.jpg", "file:///w/x.jpg.d/a.kzb"},
        {"file:///w/my.photos/picture", true, "file:///w/my.photos/picture-edited.tiff",
         "file:///w/my.photos/picture.kzb"},
        {"file:///w/.kzb", true, "file:///w/.kzb-edited.tiff", "file:///w/.kzb.kzb"},
        {"", true, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.project_flag ? " project" : ""));
        // Static and working on text alone, so no main object and no files are needed here.
        const TorvaneMain::PluginImagePaths paths =
            TorvaneMain::plugin_image_paths(QString::fromLatin1(c.file), c.project_flag);
        EXPECT_EQ(paths.export_path, QLatin1String(c.export_path));
        EXPECT_EQ(paths.project_path, QLatin1String(c.project_path));
    }
}

// The edited picture goes back to the plug-in only from an editing mode in plug-in mode:
// beside a handed-over project as TIFF, decoded here by Qt's own reader, and the project
// is saved back to the file it came from.
TEST_F(TorvaneMainTest, PluginImageIsExportedOnlyFromAnEditingModeInPluginMode)
{
    const QString project_file = dir.path() + QStringLiteral("/handed.kzb");
    {
        // An empty file is enough to put something at the path. The session below opens a
        // photograph instead, and the file gets its contents from the return.
        QFile file(project_file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString tiff = dir.path() + QStringLiteral("/handed.tiff");
    // Each of the first two rows fails one of the two conditions, plug-in mode and an editing
    // mode, and only the last meets both.
    const struct {
        bool plugin;
        const char* mode;
        bool exported;
    } cases[] = {
        {false, "EDIT_SHAPE", false},
        {true, "MARKUP_VIEW", false},
        {true, "EDIT_SHAPE", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.plugin ? " plug-in" : ""));
        // A picture from an earlier pass would otherwise make the existence check pass without an
        // export.
        QFile::remove(tiff);
        make_main(project_file, c.plugin, true);
        // The session holds the photograph while the main object was given handed.kzb. The picture
        // must therefore be named after the handed-over file: handed.tiff, not photo.tiff.
        ASSERT_TRUE(main->inq_session()->open(QUrl::fromLocalFile(write_jpeg(QStringLiteral("photo.jpg"))).toString()));
        ASSERT_TRUE(main->set_mode(QLatin1String(c.mode), true));
        EXPECT_EQ(main->savePluginImage(), c.exported);
        EXPECT_EQ(QFile::exists(tiff), c.exported);
        if (c.exported) {
            // The project is saved back to the handed-over file, and opens again.
            QFile saved(project_file);
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            // The seven bytes with which a project file begins. The file was empty before, so they
            // can only come from the save.
            EXPECT_EQ(saved.read(7), QByteArray("!#QZB \n"));
            saved.close();
            // A new main object without a command line file reads the project, so nothing kept in
            // memory by the one that wrote it can help.
            make_main();
            EXPECT_TRUE(main->inq_session()->open(QUrl::fromLocalFile(project_file).toString()));
            const QImage picture(tiff);
            EXPECT_EQ(picture.size(), QSize(320, 360));
            // The same form as the window-less render writes.
            EXPECT_EQ(picture_oracle::decode_tiff(tiff).compression, COMPRESSION_NONE);
            // Both pictures are brought to the same pixel format before they are compared. The
            // JPEG is decoded separately for each side, so a difference of up to 8 levels in a
            // channel is accepted instead of equality.
            EXPECT_LE(max_channel_difference(picture.convertToFormat(QImage::Format_RGB32),
                                             QImage(dir.path() + QStringLiteral("/photo.jpg"))
                                                 .convertToFormat(QImage::Format_RGB32)),
                      8);
        }
    }
}

// A handed-over project holding a packet this version does not know is not written over
// by the return: the project goes beside it, and the handed-over file stays as it was.
TEST_F(TorvaneMainTest, PluginReturnLeavesAProjectWithUnknownPacketsAsItIs)
{
    const QString project_file = dir.path() + QStringLiteral("/handed.kzb");
    // A first main object outside plug-in mode writes a real project, which is then altered on
    // disk.
    make_main();
    ASSERT_TRUE(main->inq_session()->open(QUrl::fromLocalFile(write_jpeg(QStringLiteral("photo.jpg"))).toString()));
    ASSERT_TRUE(main->inq_session()->save_project(QUrl::fromLocalFile(project_file).toString(), true, false));
    QByteArray bytes;
    {
        QFile file(project_file);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        bytes = file.readAll();
    }
    // Before the end packet (type 0, length 0), a packet of type 0x3E00.
    ASSERT_TRUE(bytes.endsWith(QByteArray("\0\0\0", 3)));
    // The new packet is two type bytes (3E 00), one length byte (05) and the five letters of
    // "later", 8 bytes in all. The length is given explicitly because the zero byte would
    // otherwise end the string. A file of 1000 bytes gets it at offset 997 and grows to 1008, with
    // the end packet still last.
    bytes.insert(bytes.size() - 3, QByteArray("\x3E\x00\x05later", 8));
    {
        QFile file(project_file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // Built again so that the altered file is the one handed over, with both plug-in flags set.
    make_main(project_file, true, true);
    ASSERT_TRUE(main->inq_session()->open(QUrl::fromLocalFile(project_file).toString()));
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    // Leaving the file alone is no failure: the return still answers true, because the project was
    // written beside it.
    EXPECT_TRUE(main->savePluginImage());
    QFile handed(project_file);
    ASSERT_TRUE(handed.open(QIODevice::ReadOnly));
    // Compared inside EXPECT_TRUE so that a mismatch does not print the whole file.
    EXPECT_TRUE(handed.readAll() == bytes);
    QFile beside(dir.path() + QStringLiteral("/handed-edited.kzb"));
    ASSERT_TRUE(beside.open(QIODevice::ReadOnly));
    EXPECT_EQ(beside.read(7), QByteArray("!#QZB \n"));
}

// The return beside a handed-over project takes the first free name and replaces no file
// it did not write itself in this run: the user's other projects under those names keep
// their bytes, the name is taken before the project is written (nothing else can take it
// meanwhile), and the message names the file. A later return of the run replaces the file
// it wrote, unless someone changed that since: then it takes the next free name.
TEST_F(TorvaneMainTest, PluginReturnBesideTakesAFreeNameAndReplacesOnlyItsOwnFile)
{
    const QString project_file = dir.path() + QStringLiteral("/handed.kzb");
    const auto beside = [this](const char* name) { return dir.path() + QLatin1Char('/') + QLatin1String(name); };
    make_main();
    ASSERT_TRUE(main->inq_session()->open(QUrl::fromLocalFile(write_jpeg(QStringLiteral("photo.jpg"))).toString()));
    ASSERT_TRUE(main->inq_session()->save_project(QUrl::fromLocalFile(project_file).toString(), true, false));
    // Kept for the whole test. Every case compares the handed-over file with these bytes to show
    // that no return touched it.
    QByteArray handed_bytes = picture_oracle::file_bytes(project_file);
    // Before the end packet (type 0, length 0), a packet of type 0x3E00: the return leaves it.
    ASSERT_TRUE(handed_bytes.endsWith(QByteArray("\0\0\0", 3)));
    handed_bytes.insert(handed_bytes.size() - 3, QByteArray("\x3E\x00\x05later", 8));
    // Opening with WriteOnly empties an existing file first. The flush is part of the answer,
    // because a write that only reached the buffer could still fail later.
    const auto write_bytes = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
    };
    ASSERT_TRUE(write_bytes(project_file, handed_bytes));
    // All the names a case can reach. The highest, -4, is taken only when two foreign projects are
    // there and the third file is then changed too.
    const char* const names[] = {"handed-edited.kzb", "handed-edited-2.kzb", "handed-edited-3.kzb",
                                 "handed-edited-4.kzb"};
    // present lists foreign files made beforehand, taken is the name the first return must choose,
    // and after_theirs is the one it must choose once its own file has been overwritten.
    const struct
    {
        std::vector<const char*> present;
        const char* taken;
        const char* after_theirs;
    } cases[] = {
        {{}, "handed-edited.kzb", "handed-edited-2.kzb"},
        {{"handed-edited.kzb"}, "handed-edited-2.kzb", "handed-edited-3.kzb"},
        {{"handed-edited.kzb", "handed-edited-2.kzb"}, "handed-edited-3.kzb", "handed-edited-4.kzb"},
        {{"handed-edited-2.kzb"}, "handed-edited.kzb", "handed-edited-3.kzb"},
    };
    // The last case has a gap: only -2 exists, so the first return takes the plain name. After
    // that is overwritten, both the plain name and -2 are occupied and the next return has to go
    // to -3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taken);
        // Clears what the case before left, including files written by the returns, so the names
        // present are exactly those listed.
        for (const char* name : names)
            QFile::remove(beside(name));
        const QByteArray theirs("another project of the user's");
        for (const char* name : c.present)
            ASSERT_TRUE(write_bytes(beside(name), theirs));
        make_main(project_file, true, true);
        ASSERT_TRUE(main->inq_session()->open(QUrl::fromLocalFile(project_file).toString()));
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
        // Something else trying to make the name while the return writes finds it taken.
        int made_meanwhile = 0;
        TorvaneSession::set_save_hook([&](const QString& local) {
            // With O_CREAT and O_EXCL together, open fails if the name exists at all. A valid
            // descriptor therefore means that the name was still free while the save was under
            // way.
            const int fd = ::open(QFile::encodeName(local).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::close(fd);
                ++made_meanwhile;
            }
        });
        QSignalSpy shown(main->inq_signals(), &TorvaneSignals::showMessageDialog);
        EXPECT_TRUE(main->savePluginImage());
        // The hook refers to made_meanwhile, a local of this pass, and the later returns must not
        // call it.
        TorvaneSession::set_save_hook({});
        EXPECT_EQ(made_meanwhile, 0);
        EXPECT_TRUE(picture_oracle::file_bytes(beside(c.taken)).startsWith("!#QZB \n"));
        for (const char* name : c.present)
            EXPECT_EQ(picture_oracle::file_bytes(beside(name)), theirs) << name;
        EXPECT_EQ(picture_oracle::file_bytes(project_file), handed_bytes);
        ASSERT_EQ(shown.count(), 1);
        // The second argument of the signal carries the text, and it has to contain the full path,
        // not just the file name.
        EXPECT_TRUE(shown[0][1].toString().contains(beside(c.taken))) << shown[0][1].toString().toStdString();

        // Returned again in the same run: over its own file, no further name taken.
        EXPECT_TRUE(main->savePluginImage());
        // A name may exist only if it was taken or was present from the start. In the first case
        // that leaves handed-edited.kzb alone, so a second return that used -2 would show here.
        for (const char* name : names)
            EXPECT_EQ(QFile::exists(beside(name)),
                      std::string(name) == c.taken || std::find_if(c.present.begin(), c.present.end(), [name](const char* p) {
                          return std::string(p) == name;
                      }) != c.present.end())
                << name;
        // Someone else's bytes there since: the next return takes the next free name.
        ASSERT_TRUE(write_bytes(beside(c.taken), theirs));
        // The file under the taken name no longer holds what the first two returns wrote, so it
        // counts as someone else's and is passed over.
        EXPECT_TRUE(main->savePluginImage());
        EXPECT_EQ(picture_oracle::file_bytes(beside(c.taken)), theirs);
        EXPECT_TRUE(picture_oracle::file_bytes(beside(c.after_theirs)).startsWith("!#QZB \n"));
        EXPECT_EQ(picture_oracle::file_bytes(project_file), handed_bytes);
    }
}

// A handed-over project whose mode alone changed since it was read goes back to its own
// file, not beside it.
TEST_F(TorvaneMainTest, PluginReturnGoesOverAProjectWhoseModeAloneChanged)
{
    const QString project_file = dir.path() + QStringLiteral("/handed.kzb");
    make_main();
    ASSERT_TRUE(main->inq_session()->open(QUrl::fromLocalFile(write_jpeg(QStringLiteral("photo.jpg"))).toString()));
    ASSERT_TRUE(main->inq_session()->save_project(QUrl::fromLocalFile(project_file).toString(), true, false));
    make_main(project_file, true, true);
    ASSERT_TRUE(main->inq_session()->open(QUrl::fromLocalFile(project_file).toString()));
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    // Taken after the project was opened and before its mode changes, as the reference for both
    // the waiting and the final inode check.
    const TorvaneFileStamp read = TorvaneFileStamp::of(project_file);
    // File times have limited resolution. Without the wait, the mode change could get the same
    // status time as before, and the test would pass without having tried a changed stamp.
    ASSERT_TRUE(file_status::wait_past_status_time(dir.path(), read.status_changed_ns));
    ASSERT_TRUE(file_status::change_mode(project_file));
    QSignalSpy shown(main->inq_signals(), &TorvaneSignals::showMessageDialog);
    EXPECT_TRUE(main->savePluginImage());
    // The message belongs to a return that goes beside the project, so none is shown here.
    EXPECT_EQ(shown.count(), 0);
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/handed-edited.kzb")));
    // A different inode shows that a new file was put in the old one's place. Without this check,
    // a return that wrote nothing would pass as well.
    EXPECT_NE(TorvaneFileStamp::of(project_file).inode, read.inode) << "not written back";
}

TEST_F(TorvaneMainTest, CommandLineFileOpensAndBecomesARecentFile)
{
    // Empty: nothing to open.
    make_main(dir.path() + QStringLiteral("/missing.jpg"));
    // The path was given but no such file exists, so the object behaves as if there had been no
    // command line file.
    EXPECT_FALSE(main->inqCommandLineFile());
    EXPECT_FALSE(main->loadCommandLineFile());

    for (const bool plugin : {false, true}) {
        SCOPED_TRACE(plugin ? "plug-in" : "plain");
        const QString photo = write_jpeg(QStringLiteral("photo.jpg"));
        make_main(photo, plugin);
        ASSERT_TRUE(main->inqCommandLineFile());
        EXPECT_EQ(main->inqPluginMode(), plugin);
        // Both spies are set up before loading starts, so no early signal is missed.
        QSignalSpy recent(main->inq_signals(), &TorvaneSignals::addRecentFile);
        QSignalSpy progress(main->inq_modal(), &TorvaneModalDlg::showJobProgress);
        // True only means that the opening has begun. The two checks that follow hold because no
        // event loop has run since, and the result is known after wait_for_opening.
        EXPECT_TRUE(main->loadCommandLineFile());
        // Read in the background with its progress shown, as the window's openings are.
        EXPECT_TRUE(main->inq_session()->inq_opening());
        EXPECT_FALSE(main->inq_session()->inq_file_is_open());
        ASSERT_TRUE(wait_for_opening(main->inq_session()));
        EXPECT_GE(progress.count(), 1);
        EXPECT_TRUE(main->inq_session()->inq_file_is_open());
        // A file handed over by the plug-in does not enter the recent files. A plain one does,
        // exactly once and as a file URL instead of a local path.
        if (plugin) {
            EXPECT_EQ(recent.count(), 0);
        } else {
            ASSERT_EQ(recent.count(), 1);
            EXPECT_EQ(recent.at(0).at(0).toString(), QUrl::fromLocalFile(photo).toString());
        }
        // The image manipulator is made for the open project once, on first use.
        BodySculpting::ImageManipulator* manipulator = main->inq_image_manipulator();
        ASSERT_NE(manipulator, nullptr);
        EXPECT_EQ(manipulator->inq_project(), main->inq_session()->inq_project());
        EXPECT_EQ(main->inq_image_manipulator(), manipulator);
        // Gives up the manipulator while the project stays open, so the next request has to make
        // another. Only non-null is checked then, as a new object may get the old one's address.
        main->release_image_manipulator();
        main->exportAnimation();
        EXPECT_NE(main->inq_image_manipulator(), nullptr);
    }

    // A project on the command line that cannot be read is no recent file.
    const QString broken = dir.path() + QStringLiteral("/broken.kzb");
    {
        // The file exists, so it is accepted as a command line file. It fails only when its
        // contents are read.
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a project");
    }
    make_main(broken);
    ASSERT_TRUE(main->inqCommandLineFile());
    QSignalSpy recent(main->inq_signals(), &TorvaneSignals::addRecentFile);
    main->loadCommandLineFile();
    // The entry in the recent files depends on the outcome of the background read, so its absence
    // means something only after this wait.
    ASSERT_TRUE(wait_for_opening(main->inq_session()));
    EXPECT_FALSE(main->inq_session()->inq_file_is_open());
    EXPECT_EQ(recent.count(), 0);
}

TEST_F(TorvaneMainTest, MissingPluginInstallerIsReported)
{
    make_main();
    testing::internal::CaptureStderr();
    // No installer is present at the expected path in a test run, so this takes the error branch
    // and starts nothing.
    main->run_plugin_installer();
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("Could not find plug-in installer:"), std::string::npos) << text;
    // The message has to name the path that was searched, taken here from the same function the
    // main object offers.
    EXPECT_NE(text.find(TorvaneMain::plugin_installer_path().toStdString()), std::string::npos) << text;
    EXPECT_NE(text.find("Please try re-installing the application."), std::string::npos) << text;
}

TEST_F(TorvaneMainTest, HelpOpensTheContentsOrATopic)
{
    make_main();
    ASSERT_NE(main->inq_help_launcher(), nullptr);
    ASSERT_NE(main->inq_system_info(), nullptr);
    QTemporaryDir data;
    ScopedDataFolder data_folder(data.path());
    const QString folder = QDir(data.path()).filePath(QStringLiteral("qzb_en"));
    ASSERT_TRUE(QDir().mkpath(folder));
    std::vector<QUrl> opened;
    // The opener is static and refers to a local vector, so it has to be replaced before this
    // function ends.
    const TorvaneLaunchHelpWin::UrlOpener previous = TorvaneLaunchHelpWin::set_url_opener([&opened](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    // "contents" is a word of its own and leads to index.htm. The two names below are passed on as
    // topics and become file names with .htm added.
    main->launchHelp(QStringLiteral("contents"));
    main->launchHelp(QStringLiteral("quickstartguide"));
    main->launchHelp(QStringLiteral("keyboardshortcuts"));
    // Put back before the first ASSERT that could leave the test early, or later tests would call
    // a lambda whose vector is gone.
    TorvaneLaunchHelpWin::set_url_opener(previous);
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(folder + QStringLiteral("/index.htm")));
    EXPECT_EQ(opened[1], QUrl::fromLocalFile(folder + QStringLiteral("/quickstartguide.htm")));
    EXPECT_EQ(opened[2], QUrl::fromLocalFile(folder + QStringLiteral("/keyboardshortcuts.htm")));
}

TEST_F(TorvaneMainTest, ModeSwitchesAndPreparationGoToAnalytics)
{
    make_main();
    // Building the main object may already have queued hits, and the exact counts below need an
    // empty start.
    GAnalytics::instance()->clear_queue();
    main->set_mode(QStringLiteral("MARKUP_SKELETON"), true);
    // An unknown name is reported like a known one and becomes the current mode for analytics,
    // although there is no such mode to switch to.
    main->set_mode(QStringLiteral("NO_SUCH_MODE"), true);
    const auto views = hits_of(GAnalytics::HitKind::screen_view);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].action, QStringLiteral("Mode_MARKUP_SKELETON"));
    EXPECT_EQ(views[1].action, QStringLiteral("Mode_NO_SUCH_MODE"));
    EXPECT_EQ(analytics.inq_current_mode().to_qstring(), QStringLiteral("NO_SUCH_MODE"));

    main->init_modes_for_project();
    const auto timings = hits_of(GAnalytics::HitKind::timing);
    // One timing for each mode in list order, the null modes included, so index i is the same mode
    // in both lists.
    ASSERT_EQ(timings.size(), main->inq_modes().size());
    for (std::size_t i = 0; i < timings.size(); ++i) {
        EXPECT_EQ(timings[i].category, QStringLiteral("LoadTimings"));
        EXPECT_EQ(timings[i].action, QStringLiteral("InitMode_") + main->inq_modes()[i]->inq_name());
        EXPECT_GE(timings[i].value.toLongLong(), 0);
    }
}

// Preparing the modes for a project prints each mode's time ("NULL: 0.000000 secs") only
// for a developer ("DeveloperMode"); a user's console stays clear of it.
TEST_F(TorvaneMainTest, ModePreparationTimesAreADevelopersFigures)
{
    make_main();
    // Counts the captured messages that end in " secs", with or without a line break. The capture
    // keeps growing, so only the difference between two calls says anything.
    const auto timing_lines = [this] {
        int n = 0;
        for (const QString& m : quiet.inq_messages())
            n += m.endsWith(QLatin1String(" secs\n")) || m.endsWith(QLatin1String(" secs")) ? 1 : 0;
        return n;
    };
    for (const bool developer : {false, true}) {
        SCOPED_TRACE(developer);
        QSettings().setValue(QStringLiteral("DeveloperMode"), developer);
        const int before = timing_lines();
        main->init_modes_for_project();
        // A developer gets one line per mode. Without the setting the count must not move at all.
        EXPECT_EQ(timing_lines() - before, developer ? static_cast<int>(main->inq_modes().size()) : 0);
    }
    QSettings().remove(QStringLiteral("DeveloperMode"));
}

// A threaded start that throws must not leave a half-started mode current: the switch
// answers false and the user is back in the mode the switch left.
TEST_F(TorvaneMainTest, FailedThreadedStartStaysInTheMarkup)
{
    make_main();
    // All the recording modes write into this one list, so it shows the order of calls across
    // different modes.
    QStringList log;
    auto* stage = new RecordingMode(main.get(), QStringLiteral("MARKUP_ADJUST_CURVE"), TorvaneModeBase::right_role,
                                    &log, QStringLiteral("STAGE_LEFT"));
    auto* fitting = new RecordingMode(main.get(), QStringLiteral("MARKUP_VIEW_MAYBE_ADJUST"),
                                      TorvaneModeBase::right_role, &log, QStringLiteral("FIT_LEFT"), true);
    auto* face = new RecordingMode(main.get(), QStringLiteral("MARKUP_FACE"), TorvaneModeBase::right_role, &log);
    // Throws while the mode is being started, after the mode before it has already been ended.
    fitting->on_start = [] { throw std::runtime_error("fitting failed"); };
    main->set_modes({stage, fitting, face});

    ASSERT_TRUE(main->set_mode(QStringLiteral("MARKUP_ADJUST_CURVE"), true));
    // Drops the entries of the first switch, so the list compared below begins with the failing
    // one.
    log.clear();
    EXPECT_FALSE(main->set_mode(QStringLiteral("MARKUP_VIEW_MAYBE_ADJUST"), true));
    EXPECT_EQ(name_of_main_mode(), QStringLiteral("MARKUP_ADJUST_CURVE"));
    ASSERT_NE(main->inq_left_mode(), nullptr);
    EXPECT_EQ(main->inq_left_mode()->inq_name(), QStringLiteral("STAGE_LEFT"));
    // The old right and left modes are ended, then the new one starts and throws. It and its left
    // partner are ended too, even though FIT_LEFT was never started, and the former pair is
    // started again. Every mode left is thus ended before another takes over.
    EXPECT_EQ(log, QStringList({"end MARKUP_ADJUST_CURVE>MARKUP_VIEW_MAYBE_ADJUST",
                                "end STAGE_LEFT>MARKUP_VIEW_MAYBE_ADJUST", "start MARKUP_VIEW_MAYBE_ADJUST(MARKUP_VIEW_MAYBE_ADJUST)",
                                "end MARKUP_VIEW_MAYBE_ADJUST>MARKUP_ADJUST_CURVE", "end FIT_LEFT>MARKUP_ADJUST_CURVE",
                                "start MARKUP_ADJUST_CURVE(MARKUP_ADJUST_CURVE)",
                                "start STAGE_LEFT()"}));

    // With no mode before, the first markup stage.
    main->set_modes({stage, fitting, face});
    // Setting the list again also clears the current mode, so there is nothing to go back to and
    // MARKUP_FACE is used instead.
    EXPECT_FALSE(main->set_mode(QStringLiteral("MARKUP_VIEW_MAYBE_ADJUST"), true));
    EXPECT_EQ(name_of_main_mode(), QStringLiteral("MARKUP_FACE"));

    // The first markup stage failing itself goes nowhere else.
    auto* threaded_face =
        new RecordingMode(main.get(), QStringLiteral("MARKUP_FACE"), TorvaneModeBase::right_role, &log, QString(), true);
    // The fallback now fails as well. The switch has to stop there and leave both sides without a
    // mode, instead of trying MARKUP_FACE again and again.
    threaded_face->on_start = [] { throw std::runtime_error("no face"); };
    main->set_modes({threaded_face, fitting});
    EXPECT_FALSE(main->set_mode(QStringLiteral("MARKUP_VIEW_MAYBE_ADJUST"), true));
    EXPECT_EQ(main->inq_main_mode(), nullptr);
    EXPECT_EQ(main->inq_left_mode(), nullptr);
}
