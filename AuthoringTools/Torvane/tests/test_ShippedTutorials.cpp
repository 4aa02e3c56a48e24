// The tutorials shipped in Data/TutorialData: they load, their sample sessions are the
// untouched ones, every component their steps name is in the running window, the first
// tutorial is opened from the home page and followed with the mouse to its end, and saving
// in it asks for a file of the user's own, leaving its sample as shipped.
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/ZQmlFileDialog.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorial.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialAction.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialActionCondition.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialException.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialGroup.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialManager.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialProgress.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialStep.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialSteps.h"
#include "AuthoringTools/Torvane/tests/MarkupWalkTestSupport.h"
#include "AuthoringTools/Torvane/tests/PictureFileOracle.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneLanguageTestSupport.h"
#include "AuthoringTools/Torvane/Shell/LanguageManager.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawTutorialInstructions.h"
#include "AuthoringTools/BodySculpting/Project/CurvePriorities.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTranslator>

#include <cmath>
#include <functional>
#include <map>
#include <string>

namespace {

// The data folder the build laid beside the program (the tests are run with it).
QString shipped_data_folder()
{
    return qEnvironmentVariable("TORVANE_DATA_DIR");
}

bool copy_folder(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(file, target))
            return false;
    }
    return true;
}

// Every component path a tutorial's steps name: the steps' own, their actions' and their
// conditions'.
QStringList named_paths(const TorvaneTutorial* tutorial)
{
    QStringList paths;
    const TorvaneTutorialSteps* steps = tutorial->inq_steps();
    for (int s = 0; s < steps->inq_step_count(); ++s) {
        const TorvaneTutorialStep* step = steps->inq_step(s);
        paths += step->inq_component_paths();
        for (int a = 0; a < step->inq_action_count(); ++a) {
            const TorvaneTutorialAction* action = step->inq_action(a);
            paths += action->inq_component_path();
            for (int c = 0; c < action->inq_condition_count(); ++c)
                paths += action->inq_condition(c)->inq_component_path();
        }
    }
    paths.removeDuplicates();
    return paths;
}

class ShippedTutorials : public MarkupWindowFixture
{
protected:
    void SetUp() override
    {
        const QString shipped = shipped_data_folder() + QStringLiteral("/TutorialData");
        ASSERT_TRUE(QFileInfo(shipped + QStringLiteral("/TutorialGroups.json")).isFile()) << shipped.toStdString();
        ASSERT_TRUE(copy_folder(shipped, folder.filePath(QStringLiteral("data/TutorialData"))));
        // Questions are answered and file dialogs cancelled without a window.
        answers_env.emplace("TORVANE_TEST_ANSWERS", folder.filePath(QStringLiteral("no-answers")).toUtf8());
        MarkupWindowFixture::SetUp();
    }
    void TearDown() override
    {
        MarkupWindowFixture::TearDown();
        answers_env.reset();
    }

    // The first tutorial opened as a user opens it, with a click on its home page entry,
    // shown at its face stage.
    void open_first_tutorial()
    {
        QQuickItem* entry = find_window_item(window, QStringLiteral("tutorial_item_first-markup"));
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([entry] { return entry->isVisible(); }, 30000));
        click_item(entry);
        ASSERT_TRUE(QTest::qWaitFor([this] { return main->inq_session()->using_tutorial(); }, 10000));
        ASSERT_TRUE(wait_for_window_work(main->inq_session()));
        ASSERT_TRUE(wait_for_mode("MARKUP_FACE"));
        ASSERT_TRUE(settle());
    }
    // A File menu command chosen as a user chooses it: the menu opened by a click on its
    // title, then a click on the command.
    void choose_from_file_menu(const char* command)
    {
        auto* bar = qvariant_cast<QObject*>(window->property("menuBar"));
        ASSERT_NE(bar, nullptr);
        auto* menu = qvariant_cast<QObject*>(bar->property("component_map").toMap().value(QStringLiteral("MenuFile")));
        ASSERT_NE(menu, nullptr);
        click_item(item("menu_title_File"));
        ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->property("opened").toBool(); }, 10000));
        auto* entry = qvariant_cast<QQuickItem*>(menu->property("component_map").toMap().value(QLatin1String(command)));
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(settle());
        click_item(entry);
    }

    // Clicks the astronaut's face (the notice that no face finder is installed grabbed as
    // `prefix`_no_face_finder) and waits for the gender panel to lie whole in the window.
    void place_the_astronauts_face(const std::string& prefix)
    {
        click_at(window_point(QPointF(225, 115)));
        close_message_box((prefix + "_no_face_finder").c_str());
        // The face is looked for on a worker first, which takes its time on a loaded machine.
        ASSERT_TRUE(wait_for_gender_panel_in_place(window));
    }
    // Woman, then the skeleton stage (its fitting notice grabbed as `prefix`_fitting_message).
    void choose_woman(const std::string& prefix)
    {
        click_item(item("ButtonFemale"));
        ASSERT_TRUE(wait_for_mode("MARKUP_SKELETON"));
        close_message_box((prefix + "_fitting_message").c_str());
    }

    std::optional<UtilityTestSupport::ScopedEnv> answers_env;
};

TEST_F(ShippedTutorials, LoadWithUntouchedSessionsAndEveryNamedComponentInTheWindow)
{
    TorvaneTutorialManager* manager = main->inq_tutorial_manager();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->inq_tutorial_group_count(), 2);
    QQuickItem* highlighter = find_window_item(window, QStringLiteral("highlight_panel"));
    ASSERT_NE(highlighter, nullptr);
    int tutorials = 0;
    for (int g = 0; g < manager->inq_tutorial_group_count(); ++g) {
        const TorvaneTutorialGroup* group = manager->inq_tutorial_group(g);
        EXPECT_FALSE(group->inq_title().isEmpty());
        for (int t = 0; t < group->inq_tutorial_count(); ++t, ++tutorials) {
            const TorvaneTutorial* tutorial = group->inq_tutorial(t);
            const QString id = tutorial->inq_tutorial_id();
            // The one item without a session is what the home page's Quick edit looks for.
            if (id == QLatin1String("lite-mode")) {
                EXPECT_FALSE(tutorial->has_session());
                EXPECT_FALSE(tutorial->has_video());
                continue;
            }
            EXPECT_TRUE(tutorial->has_session()) << id.toStdString();
            EXPECT_TRUE(manager->is_tutorial_session(id, tutorial->inq_session_filepath())) << id.toStdString();
            EXPECT_TRUE(QFileInfo(tutorial->get_thumbnail_url().toLocalFile()).isFile()) << id.toStdString();
            EXPECT_GT(tutorial->inq_steps()->inq_step_count(), 0) << id.toStdString();
            for (const QString& path : named_paths(tutorial)) {
                QVariant found;
                QMetaObject::invokeMethod(highlighter, "inq_component", Q_RETURN_ARG(QVariant, found),
                                          Q_ARG(QVariant, path));
                EXPECT_NE(found.value<QObject*>(), nullptr) << id.toStdString() << ": " << path.toStdString();
            }
        }
    }
    EXPECT_GE(tutorials, 2);
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// The home page's Quick edit finds the shipped lite-mode item, which has no video: the
// photograph dialog opens at once, the photograph opens in lite mode, and nothing is
// reported on the way.
TEST_F(ShippedTutorials, AQuickEditOpensItsPhotographAtOnceAndQuietly)
{
    ASSERT_NE(main->inq_tutorial_manager()->inq_tutorial(QStringLiteral("lite-mode")), nullptr);
    const QString photograph = folder.filePath(QStringLiteral("quick.jpg"));
    ASSERT_TRUE(random_blocks_picture(480, 400, 16, 11).save(photograph, "JPEG", 92));
    TorvaneTestAnswers::set_answer(QStringLiteral("open_file"), photograph);
    QQuickItem* quick_edit = item("home_lite_mode_button");
    ASSERT_NE(quick_edit, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([quick_edit] { return quick_edit->isVisible(); }, 30000));
    click_item(quick_edit);
    // The dialog opens once its folder has been looked at.
    EXPECT_TRUE(QTest::qWaitFor([] { return TorvaneTestAnswers::inq_times_asked(QStringLiteral("open_file")) == 1; },
                                30000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return main->inq_session()->inq_file_is_open(); }, 30000));
    EXPECT_TRUE(main->inq_session()->inq_lite_mode());
    EXPECT_FALSE(main->inq_session()->using_tutorial());
    ASSERT_TRUE(wait_for_window_work(main->inq_session()));
    const QString reported = quiet.inq_messages().join(QLatin1Char('\n'));
    EXPECT_FALSE(reported.contains(QLatin1String("lite mode tutorial"), Qt::CaseInsensitive)) << reported.toStdString();
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ShippedTutorials, TheFirstTutorialIsOpenedFromTheHomePageAndFollowedToItsEnd)
{
    TorvaneTutorial* tutorial = main->inq_tutorial_manager()->inq_tutorial(QStringLiteral("first-markup"));
    ASSERT_EQ(tutorial->inq_tutorial_id(), QStringLiteral("first-markup"));
    TorvaneTutorialProgress* progress = tutorial->inq_progress();
    ASSERT_NO_FATAL_FAILURE(open_first_tutorial());
    EXPECT_TRUE(progress->inq_session_opened());
    grab_stage("shipped_tutorial_opened");
    // The closing "Well done" step waits for the steps before it.
    const auto step_panel = [this](int index) {
        QVariant panel;
        QMetaObject::invokeMethod(item("tutorial_steps"), "step_panel", Q_RETURN_ARG(QVariant, panel), Q_ARG(QVariant, index));
        return panel.value<QQuickItem*>();
    };
    const int step_count = tutorial->inq_steps()->inq_step_count();
    ASSERT_NE(step_panel(step_count - 1), nullptr);
    EXPECT_FALSE(step_panel(step_count - 1)->isVisible()) << "the closing step from the start";
    EXPECT_TRUE(step_panel(0)->isVisible());

    // The astronaut's face, then Woman. The instructions pictured over the photograph go
    // once the face is placed.
    auto* face = qobject_cast<TorvaneModeMarkupFace*>(main->inq_main_mode());
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([face] { return face->inq_instructions_draw() != nullptr; }, 10000));
    EXPECT_TRUE(face->inq_instructions_draw()->visible);
    ASSERT_NO_FATAL_FAILURE(place_the_astronauts_face("shipped_tutorial"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->inq_action_completed(QStringLiteral("face_placed")); }, 10000));
    ASSERT_TRUE(settle());
    grab_stage("shipped_tutorial_face_placed");
    // The gender panel lies over the picture, clear of the markup help at the foot of the
    // control column: both are whole.
    const auto scene_rect = [](const QQuickItem* it) {
        return it->mapRectToScene(QRectF(0, 0, it->width(), it->height()));
    };
    QQuickItem* gender_panel = item("male_female_panel");
    QQuickItem* help = item("help_panel");
    ASSERT_NE(gender_panel, nullptr);
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(help->isVisible());
    EXPECT_FALSE(scene_rect(gender_panel).intersects(scene_rect(help)))
        << "the gender panel covers the help's foot";
    EXPECT_LE(scene_rect(gender_panel).right(), main->inq_right_canvas()->mapRectToScene(
        QRectF(0, 0, main->inq_right_canvas()->width(), main->inq_right_canvas()->height())).right() + 0.5)
        << "the gender panel lies over the picture";
    EXPECT_FALSE(step_panel(step_count - 1)->isVisible()) << "the closing step before the gender is chosen";
    ASSERT_NE(face->inq_instructions_draw(), nullptr);
    EXPECT_FALSE(face->inq_instructions_draw()->visible) << "the pictured instructions after the face is placed";
    ASSERT_NO_FATAL_FAILURE(choose_woman("shipped_tutorial"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->is_completed(); }, 10000));
    ASSERT_TRUE(settle());
    grab_stage("shipped_tutorial_completed");
    // The last step says the tutorial is done.
    QQuickItem* steps = item("tutorial_steps");
    ASSERT_NE(steps, nullptr);
    const int count = tutorial->inq_steps()->inq_step_count();
    QVariant last;
    QMetaObject::invokeMethod(steps, "step_panel", Q_RETURN_ARG(QVariant, last), Q_ARG(QVariant, count - 1));
    ASSERT_NE(last.value<QQuickItem*>(), nullptr);
    EXPECT_TRUE(last.value<QQuickItem*>()->isVisible());
    QQuickItem* last_text = find_window_item(window, QStringLiteral("tutorial_step_text"), last.value<QQuickItem*>());
    ASSERT_NE(last_text, nullptr);
    EXPECT_TRUE(last_text->isVisible());
    EXPECT_TRUE(last_text->property("text").toString().contains(QLatin1String("Well done: the face is placed")))
        << last_text->property("text").toString().toStdString();

    // Closed through the window: the home page offers the tutorials again.
    TorvaneTestAnswers::set_answer(QStringLiteral("save_changes"), QStringLiteral("no"));
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "close_document"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !main->inq_session()->inq_file_is_open(); }, 10000));
    QQuickItem* started = item("HomePageGettingStarted");
    ASSERT_NE(started, nullptr);
    QQuickItem* entry = find_window_item(window, QStringLiteral("tutorial_item_first-markup"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return started->isVisible() && entry->isVisible(); }, 30000))
        << "the tutorials on the home page after closing";
    grab_stage("shipped_tutorial_closed_home_page");
    QFile file(tutorial_progress_file_path(QStringLiteral("first-markup")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(written.contains(QStringLiteral("face_placed"))) << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("gender_chosen"))) << written.toStdString();
}

// A tutorial's sample is never saved over: the tutorial's work has no file of its own, so
// Ctrl+S, File > Save, Ctrl+Shift+S, File > Save As and Yes to saving the changes on
// closing each ask for a name (the dialog cancelled here), proposed under the tutorial's
// title in the user's documents folder (the pictures folder where that is not there), and
// the title names the tutorial until the work is saved under a name of the user's own.
// From then on Save writes that file without asking, the recent projects list it, and the
// tutorial goes on to its end, its work autosaved as any project's (at a termination request).
TEST_F(ShippedTutorials, SavingATutorialAsksForAFileOfTheUsersOwnAndLeavesTheSampleAsShipped)
{
    const QString sample = folder.filePath(QStringLiteral("data/TutorialData/first-markup/session.kzb"));
    const QByteArray shipped = picture_oracle::file_bytes(sample);
    ASSERT_FALSE(shipped.isEmpty());
    TorvaneTutorialProgress* progress =
        main->inq_tutorial_manager()->inq_tutorial(QStringLiteral("first-markup"))->inq_progress();
    TorvaneSession* session = main->inq_session();
    ASSERT_NO_FATAL_FAILURE(open_first_tutorial());
    ASSERT_NO_FATAL_FAILURE(place_the_astronauts_face("tutorial_save"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->inq_action_completed(QStringLiteral("face_placed")); }, 10000));
    ASSERT_TRUE(settle());
    const QString tutorial_title = QStringLiteral("Torvane - Tutorial: Your first markup");
    EXPECT_EQ(window->title(), tutorial_title);
    ASSERT_TRUE(session->inq_modified());

    auto* dialog = window->findChild<ZQmlFileDialog*>(QStringLiteral("save_dialog"));
    ASSERT_NE(dialog, nullptr);
    QSignalSpy saved(session, &TorvaneSession::projectSaved);
    const auto asked = [] { return TorvaneTestAnswers::inq_times_asked(QStringLiteral("save_file")); };
    const auto keys = [this](Qt::KeyboardModifiers modifiers) {
        return [this, modifiers] { QTest::keyClick(window, Qt::Key_S, modifiers); };
    };
    const struct {
        const char* name;
        std::function<void()> ask;
    } ways[] = {{"Ctrl+S", keys(Qt::ControlModifier)},
                {"File > Save", [this] { choose_from_file_menu("MenuItemFileSave"); }},
                {"Ctrl+Shift+S", keys(Qt::ControlModifier | Qt::ShiftModifier)},
                {"File > Save As", [this] { choose_from_file_menu("MenuItemFileSaveAs"); }},
                {"Yes to saving the changes on closing", [this] {
                     TorvaneTestAnswers::set_answer(QStringLiteral("save_changes"), QStringLiteral("yes"));
                     QMetaObject::invokeMethod(window, "close_document");
                 }}};
    const QStringList answering = {QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                   QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const int asked_before = asked();
        const int saved_before = saved.count();
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        way.ask();
        // The dialog asked, or the sample written without a question.
        ASSERT_TRUE(QTest::qWaitFor([&] { return asked() > asked_before || saved.count() > saved_before; }, 30000));
        ASSERT_TRUE(wait_for_window_work(session));
        EXPECT_EQ(asked(), asked_before + 1);
        EXPECT_EQ(saved.count(), saved_before);
        EXPECT_TRUE(picture_oracle::file_bytes(sample) == shipped) << "the sample was written over";
        const QFileInfo proposed(dialog->inq_folder_path());
        EXPECT_EQ(proposed.fileName().toStdString(), "Your first markup.kzb");
        EXPECT_TRUE(answering.contains(proposed.absolutePath())) << proposed.absoluteFilePath().toStdString();
        EXPECT_EQ(window->title().toStdString(), tutorial_title.toStdString());
        EXPECT_TRUE(session->inq_file_is_open());
    }
    grab_stage("tutorial_save_cancelled");
    TorvaneTestAnswers::clear_answers();

    // Saved under a name of the user's own: that file, named in the title, heads the recent
    // projects; the next Save writes it without asking.
    const QString own = folder.filePath(QStringLiteral("my first markup.kzb"));
    TorvaneTestAnswers::set_answer(QStringLiteral("save_file"), own);
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.count() == 1; }, 30000));
    ASSERT_TRUE(wait_for_window_work(session));
    EXPECT_TRUE(saved.last().at(0).toBool());
    EXPECT_EQ(QUrl(saved.last().at(1).toString()).toLocalFile(), own);
    EXPECT_EQ(window->title().toStdString(), "Torvane - my first markup.kzb");
    const QStringList recent = item("home_page")->property("recentFiles").toStringList();
    EXPECT_EQ(recent.value(0), QUrl::fromLocalFile(own).toString());
    EXPECT_FALSE(recent.contains(QUrl::fromLocalFile(sample).toString()));
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.count() == 2; }, 30000));
    ASSERT_TRUE(wait_for_window_work(session));
    EXPECT_TRUE(saved.last().at(0).toBool());
    EXPECT_EQ(QUrl(saved.last().at(1).toString()).toLocalFile(), own);
    EXPECT_EQ(asked(), 1);
    EXPECT_TRUE(picture_oracle::file_bytes(sample) == shipped) << "the sample was written over";

    // The tutorial goes on to its end. Its work, now the user's project, is autosaved as any
    // project's: a termination request writes it.
    EXPECT_TRUE(session->using_tutorial());
    ASSERT_NO_FATAL_FAILURE(choose_woman("tutorial_save"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->is_completed(); }, 10000));
    EXPECT_TRUE(session->inq_modified());
    grab_stage("tutorial_saved_as_own_file");
    // The user's own project shows its unsaved change in the title, as any project does.
    EXPECT_EQ(window->title().toStdString(), "Torvane - my first markup.kzb *");
    EXPECT_TRUE(picture_oracle::file_bytes(sample) == shipped) << "the sample was written over";
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
    const QString autosaved = session->inq_autosave_path(true);
    QMetaObject::invokeMethod(session, &TorvaneSession::autosave_and_quit, Qt::QueuedConnection);
    EXPECT_EQ(run_until_the_program_ends(), 0);
    EXPECT_TRUE(picture_oracle::file_bytes(autosaved).startsWith("!#QZB")) << "the termination wrote no autosave";
    EXPECT_TRUE(picture_oracle::file_bytes(sample) == shipped) << "the sample was written over";
}

// Where the astronaut's joints are on the sample photograph, by joint (her right arm on
// the left of the picture); her hips and legs lie below it.
const std::map<int, QPointF> astronaut_joints = {{6, {95, 250}},  {7, {45, 400}},  {8, {140, 490}},
                                                  {3, {335, 255}}, {4, {362, 400}}, {5, {318, 488}},
                                                  {16, {215, 498}}};

TEST_F(ShippedTutorials, TheSkeletonTutorialIsOpenedFromTheHomePageAndFollowedToItsEnd)
{
    TorvaneTutorial* tutorial = main->inq_tutorial_manager()->inq_tutorial(QStringLiteral("skeleton"));
    ASSERT_NE(tutorial, nullptr);
    TorvaneTutorialProgress* progress = tutorial->inq_progress();
    // The second group shows from the third run on.
    QSettings().setValue(QStringLiteral("no_times_run"), 3);
    emit hub->projectOpenedOrClosed();
    QQuickItem* entry = find_window_item(window, QStringLiteral("tutorial_item_skeleton"));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([entry] { return entry->isVisible() && entry->property("activated").toBool(); },
                                30000));
    ASSERT_TRUE(settle());
    click_item(entry);
    ASSERT_TRUE(QTest::qWaitFor([this] { return main->inq_session()->using_tutorial(); }, 10000));
    ASSERT_TRUE(wait_for_window_work(main->inq_session()));
    EXPECT_EQ(main->inq_session()->inq_tutorial_id(), QStringLiteral("skeleton"));
    ASSERT_TRUE(wait_for_mode("MARKUP_FACE"));
    ASSERT_TRUE(settle());
    grab_stage("skeleton_tutorial_opened");

    // Step 1: the face, then Woman.
    ASSERT_NO_FATAL_FAILURE(place_the_astronauts_face("skeleton_tutorial"));
    EXPECT_FALSE(progress->inq_action_completed(QStringLiteral("face_and_gender")));
    ASSERT_NO_FATAL_FAILURE(choose_woman("skeleton_tutorial"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->inq_action_completed(QStringLiteral("face_and_gender")); },
                                10000));

    // Step 2: each joint asked for clicked where it shows, the hips and legs skipped with S,
    // then Next.
    auto* skeleton = qobject_cast<TorvaneModeMarkupSkeleton*>(main->inq_main_mode());
    ASSERT_NE(skeleton, nullptr);
    ASSERT_TRUE(skeleton->inq_placing());
    ASSERT_TRUE(settle());
    // The markup help stands over the lower corner of the photograph.
    if (item("help_panel")->isVisible())
        click_item(item("help_panel_close"));
    int skipped = 0;
    std::map<int, QPointF> placed;
    for (int turn = 0; skeleton->inq_placing() && turn < 30; ++turn) {
        ASSERT_TRUE(settle());
        const int joint = skeleton->inq_current_joint();
        const auto at = astronaut_joints.find(joint);
        if (at != astronaut_joints.end()) {
            const QPoint pointer = window_point(at->second);
            placed[joint] = image_point(pointer);
            click_at(pointer);
        } else {
            QTest::keyClick(window, Qt::Key_S);
            ++skipped;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !skeleton->inq_placing() || skeleton->inq_current_joint() != joint; },
                                    30000))
            << "joint " << joint << " stays asked for";
    }
    ASSERT_FALSE(skeleton->inq_placing());
    EXPECT_EQ(skipped, 6);
    // The joints lie where they were clicked.
    const BodySculpting::BodyModel* person = main->inq_session()->inq_project()->inq_body_model(0);
    ASSERT_EQ(placed.size(), astronaut_joints.size());
    for (const auto& [joint, at] : placed) {
        const VPoint2D p = joint == 16 ? person->inq_belly_button()
                                       : person->inq_skeleton().inq_vertex_position(static_cast<unsigned>(joint));
        ASSERT_TRUE(p.valid) << joint;
        EXPECT_NEAR(p.x, at.x(), 0.01) << joint;
        EXPECT_NEAR(p.y, at.y(), 0.01) << joint;
    }
    ASSERT_TRUE(settle());
    grab_stage("skeleton_tutorial_joints");
    EXPECT_FALSE(progress->inq_action_completed(QStringLiteral("joints_placed")));
    QQuickItem* next = item("markup_next_button");
    click_item(next);
    ASSERT_TRUE(wait_for_mode("MARKUP_ADJUST_CURVE"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->inq_action_completed(QStringLiteral("joints_placed")); },
                                10000));

    // Step 3: a handle of the first body part dragged (one undo step), then Next through
    // the body parts, on to the overlaps.
    auto* curves = qobject_cast<TorvaneModeMarkupAdjustCurve*>(main->inq_main_mode());
    ASSERT_NE(curves, nullptr);
    ASSERT_TRUE(settle());
    if (item("help_panel")->isVisible())
        click_item(item("help_panel_close"));
    ASSERT_FALSE(curves->inq_handle_draws().empty());
    // A handle a press picks, clear of what stands over the photograph.
    const auto covered = [this](const QPoint& at) {
        for (const char* name : {"help_panel", "next_prev_buttons", "markup_guide"}) {
            const QQuickItem* over = item(name);
            if (over != nullptr && over->isVisible() &&
                over->mapRectToScene(QRectF(0, 0, over->width(), over->height())).adjusted(-20, -20, 20, 20).contains(at))
                return true;
        }
        return false;
    };
    QPoint handle_at;
    for (const TorvaneDrawCurveHandle* h : curves->inq_handle_draws()) {
        const QPoint at = window_point(QPointF(h->position.x, h->position.y));
        if (QRect(QPoint(0, 0), window->size()).contains(at) && !covered(at) && !covered(at + QPoint(12, 4)) &&
            main->inq_main_mode()->inq_draw_canvas()->pick_draw(image_point(at)) == h) {
            handle_at = at;
            break;
        }
    }
    ASSERT_FALSE(handle_at.isNull());
    QUndoStack* stack = main->inq_undo_stack();
    const QUndoCommand* last_step = stack->command(stack->index() - 1);
    const std::string people_before = people_bytes(*main->inq_session()->inq_project());
    drag(handle_at, handle_at + QPoint(12, 4));
    // One new undo step (the stack keeps a limited number, so its length may stay).
    ASSERT_GT(stack->index(), 0);
    EXPECT_NE(stack->command(stack->index() - 1), last_step);
    EXPECT_EQ(stack->command(stack->index() - 1)->id(), CommandCurveMoveHandle::command_id);
    EXPECT_NE(people_bytes(*main->inq_session()->inq_project()), people_before);
    EXPECT_FALSE(progress->inq_action_completed(QStringLiteral("outline_fitted")));
    for (int press = 0; press < 10 && mode_name() == QLatin1String("MARKUP_ADJUST_CURVE"); ++press) {
        ASSERT_TRUE(settle());
        if (press == 0)
            grab_stage("skeleton_tutorial_outline");
        if (item("help_panel")->isVisible())
            click_item(item("help_panel_close"));
        ASSERT_TRUE(next->isVisible()) << press;
        click_item(next);
    }
    EXPECT_NE(mode_name(), QStringLiteral("MARKUP_ADJUST_CURVE"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->is_completed(); }, 10000));
    ASSERT_TRUE(settle());
    // Every step's dot filled.
    grab_stage("skeleton_tutorial_completed");

    main->inq_session()->close();
    QFile file(tutorial_progress_file_path(QStringLiteral("skeleton")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    for (const char* id : {"face_and_gender", "joints_placed", "outline_fitted"})
        EXPECT_TRUE(written.contains(QLatin1String(id))) << written.toStdString();
}

// The tutorial that starts from the photograph itself: opened from the home page and
// followed with clicks and keys through every stage of the markup to its finish. The
// markup record it carries was taken (tools/tutorial_project, --markup) from the project
// this walk makes, saved where TORVANE_TUTORIAL_MARKUP_PROJECT names; so the joints the
// walk places and the depth order it settles match the record.
TEST_F(ShippedTutorials, ThePhotographTutorialIsFollowedFromTheHomePageToTheFinishedMarkup)
{
    TorvaneTutorial* tutorial = main->inq_tutorial_manager()->inq_tutorial(QStringLiteral("photo-markup"));
    ASSERT_EQ(tutorial->inq_tutorial_id(), QStringLiteral("photo-markup"));
    ASSERT_EQ(tutorial->inq_session_type(), TorvaneTutorial::session_image);
    ASSERT_NE(tutorial->inq_markup(), nullptr);
    EXPECT_TRUE(tutorial->inq_session_filepath().endsWith(QLatin1String("/photo-markup/session.jpg")));
    const TutorialMarkup record = *tutorial->inq_markup();
    TorvaneTutorialProgress* progress = tutorial->inq_progress();
    QSettings().setValue(QStringLiteral("no_times_run"), 3);
    emit hub->projectOpenedOrClosed();
    QQuickItem* entry = find_window_item(window, QStringLiteral("tutorial_item_photo-markup"));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([entry] { return entry->isVisible() && entry->property("activated").toBool(); },
                                30000));
    ASSERT_TRUE(settle());
    grab_stage("photo_tutorial_home_page");
    click_item(entry);
    ASSERT_TRUE(QTest::qWaitFor([this] { return main->inq_session()->using_tutorial(); }, 10000));
    ASSERT_TRUE(wait_for_window_work(main->inq_session()));
    EXPECT_EQ(main->inq_session()->inq_tutorial_id(), QStringLiteral("photo-markup"));
    // The photograph itself, untouched: the session recognises it as the tutorial's.
    EXPECT_TRUE(main->inq_tutorial_manager()->is_tutorial_session(QStringLiteral("photo-markup"),
                                                                   tutorial->inq_session_filepath()));
    ASSERT_TRUE(wait_for_mode("MARKUP_FACE"));
    // The English instruction picture lies over the photograph while the face is placed.
    auto* face = qobject_cast<TorvaneModeMarkupFace*>(main->inq_main_mode());
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([face] { return face->inq_instructions_draw() != nullptr; }, 10000));
    EXPECT_TRUE(TorvaneDrawTutorialInstructions::inq_instructions_path(
                    QFileInfo(tutorial->inq_session_filepath()).absolutePath())
                    .endsWith(QLatin1String("/photo-markup/instructions_en.svg")));
    ASSERT_TRUE(settle());
    grab_stage("photo_tutorial_opened");

    // The face, then Woman.
    ASSERT_NO_FATAL_FAILURE(place_the_astronauts_face("photo_tutorial"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->inq_action_completed(QStringLiteral("face_placed")); }, 10000));
    ASSERT_NO_FATAL_FAILURE(choose_woman("photo_tutorial"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->inq_action_completed(QStringLiteral("gender_chosen")); },
                                10000));

    // The joints: each one asked for clicked where it shows, the hips and legs skipped.
    auto* skeleton = qobject_cast<TorvaneModeMarkupSkeleton*>(main->inq_main_mode());
    ASSERT_NE(skeleton, nullptr);
    ASSERT_TRUE(skeleton->inq_placing());
    ASSERT_TRUE(settle());
    if (item("help_panel")->isVisible())
        click_item(item("help_panel_close"));
    for (int turn = 0; skeleton->inq_placing() && turn < 30; ++turn) {
        ASSERT_TRUE(settle());
        const int joint = skeleton->inq_current_joint();
        const auto at = astronaut_joints.find(joint);
        if (at != astronaut_joints.end())
            click_at(window_point(at->second));
        else
            QTest::keyClick(window, Qt::Key_S);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !skeleton->inq_placing() || skeleton->inq_current_joint() != joint; },
                                    30000))
            << "joint " << joint << " stays asked for";
    }
    ASSERT_FALSE(skeleton->inq_placing());
    grab_stage("photo_tutorial_joints");
    QQuickItem* next = item("markup_next_button");
    click_item(next);
    ASSERT_TRUE(wait_for_mode("MARKUP_ADJUST_CURVE"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->inq_action_completed(QStringLiteral("joints_placed")); },
                                10000));

    // The outline as the program placed it, body part after body part.
    for (int press = 0; press < 10 && mode_name() == QLatin1String("MARKUP_ADJUST_CURVE"); ++press) {
        ASSERT_TRUE(settle());
        if (press == 0)
            grab_stage("photo_tutorial_outline");
        if (item("help_panel")->isVisible())
            click_item(item("help_panel_close"));
        ASSERT_TRUE(next->isVisible()) << press;
        click_item(next);
    }
    EXPECT_NE(mode_name(), QStringLiteral("MARKUP_ADJUST_CURVE"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->inq_action_completed(QStringLiteral("outline_fitted")); },
                                10000));
    EXPECT_FALSE(progress->is_completed());

    // The overlaps: where the stage asks, the first part shown is put in front.
    int asked = 0;
    for (; asked < 20 && mode_name() == QLatin1String("MARKUP_OCCLUSIONS_SINGLE"); ++asked) {
        ASSERT_TRUE(settle());
        auto* overlaps = qobject_cast<TorvaneModeMarkupOcclusionSingle*>(main->inq_main_mode());
        if (overlaps == nullptr || overlaps->inq_asked() < 0)
            break;
        if (asked == 0)
            grab_stage("photo_tutorial_overlaps");
        QPoint at;
        ASSERT_TRUE(point_picking(overlaps->inq_region_draw(0)->inq_contour(),
                                  overlaps->inq_region_draw(1)->inq_contour(), at));
        const int before = overlaps->inq_asked();
        click_at(at);
        ASSERT_TRUE(QTest::qWaitFor([&] { return mode_name() != QLatin1String("MARKUP_OCCLUSIONS_SINGLE") ||
                                                 overlaps->inq_asked() != before; }, 30000));
    }
    ASSERT_TRUE(wait_for_mode("MARKUP_VIEW"));
    QQuickItem* finish = item("finish_markup_dialog");
    ASSERT_TRUE(QTest::qWaitFor([&] { return finish->isVisible(); }, 30000));
    ASSERT_TRUE(settle());
    grab_stage("photo_tutorial_finish");
    EXPECT_FALSE(progress->is_completed());
    click_item(item("finish_markup_finish"));
    ASSERT_TRUE(wait_for_mode("EDIT_SHAPE"));
    close_message_box("photo_tutorial_markup_finished");
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->is_completed(); }, 10000));
    ASSERT_TRUE(settle());
    grab_stage("photo_tutorial_completed");

    // The markup made here is the one the tutorial carries: the joints within a pixel or
    // two (where a click lands in the image depends on the window's size), the outline's
    // handles close by, the same depth order.
    if (const QString keep = qEnvironmentVariable("TORVANE_TUTORIAL_MARKUP_PROJECT"); !keep.isEmpty())
        EXPECT_TRUE(main->inq_session()->save_project(QUrl::fromLocalFile(keep).toString()));
    BodySculpting::BodyModelProject* project = main->inq_session()->inq_project();
    const BodySculpting::BodyModel* person = project->inq_body_model(0);
    ASSERT_NE(person, nullptr);
    ASSERT_EQ(record.bones.size(), 17u);
    // The knees and ankles, below the picture, were skipped: the record keeps them at (0, 0).
    for (unsigned j = 0; j < 17; ++j) {
        const VPoint2D made = j == 16 ? person->inq_belly_button() : person->inq_skeleton().inq_vertex_position(j);
        const bool skipped = j == 11 || j == 12 || j == 14 || j == 15;
        EXPECT_EQ(made.valid, !skipped) << j;
        EXPECT_NEAR(made.valid ? made.x : 0.0, record.bones[j].x, 2.5) << j;
        EXPECT_NEAR(made.valid ? made.y : 0.0, record.bones[j].y, 2.5) << j;
    }
    EXPECT_EQ(project->inq_curve_priorities()->inq_person_priorities(0),
              std::vector<int>(record.priorities.begin(), record.priorities.end()));
    int handle = 0;
    int valid_handles = 0;
    for (const BodySculpting::BodyCurveSet* set : person->inq_curve_sets())
        for (int c = 0; c < set->inq_no_curves(); ++c) {
            const BodySculpting::BodyCurve* curve = set->inq_curve(static_cast<unsigned>(c));
            const int n = curve->inq_no_splines();
            const std::vector<int> knots = TorvaneModeMarkupAdjustCurve::inq_handle_knots(n);
            const std::vector<double> placed = TorvaneModeMarkupAdjustCurve::inq_handle_points(*set->inq_positioner(), c, n);
            for (std::size_t h = 0; h < knots.size(); ++h, ++handle) {
                ASSERT_LT(handle, record.curves.size());
                const double t = h < placed.size() && placed[h] >= 0.0 ? placed[h] : knots[h];
                // The legs' curves hang on the skipped joints: not placed, kept at (0, 0).
                const VPoint2D on_outline = curve->is_valid() ? curve->inq_spline_position(t) : VPoint2D(0.0, 0.0);
                const OrvixVisionLib::VLineSegment2D& kept = record.curves[handle];
                EXPECT_NEAR(on_outline.x, kept.inq_point_2().x, 6.0) << handle;
                EXPECT_NEAR(on_outline.y, kept.inq_point_2().y, 6.0) << handle;
                valid_handles += curve->is_valid() ? 1 : 0;
            }
        }
    EXPECT_EQ(handle, record.curves.size());
    // Both arms and the torso: 2 x 12 + 10 handles.
    EXPECT_EQ(valid_handles, 34);

    main->inq_session()->close();
    QFile file(tutorial_progress_file_path(QStringLiteral("photo-markup")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    for (const char* id : {"face_placed", "gender_chosen", "joints_placed", "outline_fitted", "markup_finished"})
        EXPECT_TRUE(written.contains(QLatin1String(id))) << written.toStdString();
}

// The shipped set in German: the tutorials' own translations (groups_de.qm beside the group
// list, software_de.qm in each tutorial's folder) give the home page's and the steps' texts,
// and the photograph tutorial's German instruction picture lies over the photograph while
// the face is placed.
class ShippedTutorialsGerman : public ShippedTutorials
{
protected:
    void SetUp() override
    {
        translation.emplace(true);
        ASSERT_TRUE(translation->loaded());
        LanguageManager::create_instance(QStringLiteral("torvane"));
        ASSERT_EQ(LanguageManager::instance()->inq_language_code(), QStringLiteral("de"));
        before = QCoreApplication::instance()->findChildren<QTranslator*>();
        ShippedTutorials::SetUp();
    }
    void TearDown() override
    {
        ShippedTutorials::TearDown();
        // The tutorials' translators stay installed for the program's run; a test takes
        // away those its start-up installed.
        for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>())
            if (!before.contains(t)) {
                QCoreApplication::removeTranslator(t);
                delete t;
            }
        translation.reset();
    }
    std::optional<ScopedTestTranslation> translation;
    QList<QTranslator*> before;
};

TEST_F(ShippedTutorialsGerman, TheTutorialsSpeakGermanAndTheInstructionPictureShowsOverThePhotograph)
{
    QSettings().setValue(QStringLiteral("no_times_run"), 3);
    emit hub->projectOpenedOrClosed();
    QQuickItem* started = item("HomePageGettingStarted");
    QQuickItem* more = item("HomePageLearnMore");
    ASSERT_TRUE(QTest::qWaitFor([&] { return started->isVisible() && more->isVisible(); }, 30000));
    EXPECT_EQ(find_window_item(window, QStringLiteral("tutorial_group_title"), started)->property("text").toString(),
              QStringLiteral("Erste Schritte"));
    EXPECT_EQ(find_window_item(window, QStringLiteral("tutorial_group_title"), more)->property("text").toString(),
              QStringLiteral("Mehr lernen"));
    QQuickItem* entry = find_window_item(window, QStringLiteral("tutorial_item_photo-markup"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(find_window_item(window, QStringLiteral("tutorial_caption"), entry)->property("text").toString(),
              QStringLiteral("Eine ganze Markierung"));
    EXPECT_EQ(find_window_item(window, QStringLiteral("tutorial_caption"),
                               find_window_item(window, QStringLiteral("tutorial_item_first-markup")))
                  ->property("text")
                  .toString(),
              QStringLiteral("Ihre erste Markierung"));
    ASSERT_TRUE(QTest::qWaitFor([entry] { return entry->isVisible() && entry->property("activated").toBool(); },
                                30000));
    ASSERT_TRUE(settle());
    grab_stage("german_tutorial_home_page");

    click_item(entry);
    ASSERT_TRUE(QTest::qWaitFor([this] { return main->inq_session()->using_tutorial(); }, 10000));
    ASSERT_TRUE(wait_for_window_work(main->inq_session()));
    ASSERT_TRUE(wait_for_mode("MARKUP_FACE"));
    // The steps in German, their links kept.
    QQuickItem* steps = item("tutorial_steps");
    ASSERT_NE(steps, nullptr);
    QVariant first;
    QMetaObject::invokeMethod(steps, "step_panel", Q_RETURN_ARG(QVariant, first), Q_ARG(QVariant, 0));
    ASSERT_NE(first.value<QQuickItem*>(), nullptr);
    const QString text =
        find_window_item(window, QStringLiteral("tutorial_step_text"), first.value<QQuickItem*>())->property("text").toString();
    EXPECT_TRUE(text.contains(QLatin1String("Klicken Sie in die Mitte des Gesichts"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("Markierungsbereich</a>"))) << text.toStdString();

    // The German picture, over the whole photograph, while the face is placed.
    auto* face = qobject_cast<TorvaneModeMarkupFace*>(main->inq_main_mode());
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([face] { return face->inq_instructions_draw() != nullptr; }, 10000));
    EXPECT_EQ(TorvaneDrawTutorialInstructions::inq_instructions_path(
                  QFileInfo(main->inq_tutorial_manager()->inq_tutorial(QStringLiteral("photo-markup"))->inq_session_filepath())
                      .absolutePath()),
              folder.filePath(QStringLiteral("data/TutorialData/photo-markup/instructions_de.svg")));
    EXPECT_EQ(face->inq_instructions_draw()->inq_placement().width, 512.0);
    EXPECT_EQ(face->inq_instructions_draw()->inq_placement().height, 512.0);
    ASSERT_TRUE(settle());
    // The picture's orange ring around the face shows on the canvas.
    const QImage shown = grab_window_picture(window);
    int ring = 0;
    for (int a = 0; a < 360; a += 10) {
        const double r = a * M_PI / 180.0;
        const QPoint at = window_point(QPointF(225 + 64 * std::cos(r), 118 + 80 * std::sin(r)));
        int near = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const QColor c = shown.pixelColor(at + QPoint(dx, dy));
                near = std::max(near, c.red() > 200 && c.green() > 130 && c.green() < 210 && c.blue() < 120 ? 1 : 0);
            }
        ring += near;
    }
    EXPECT_GT(ring, 18);
    grab_stage("german_tutorial_instructions");
    // Placing the face goes on under the picture; the next stage shows it no more.
    ASSERT_NO_FATAL_FAILURE(place_the_astronauts_face("german_tutorial"));
    ASSERT_NO_FATAL_FAILURE(choose_woman("german_tutorial"));
    EXPECT_EQ(face->inq_instructions_draw(), nullptr);
}

} // namespace
