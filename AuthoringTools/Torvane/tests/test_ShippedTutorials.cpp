// The tutorials shipped in Data/TutorialData: they load, their sample sessions are the
// untouched ones, every component their steps name is in the running window, and the
// first tutorial is opened from the home page and followed with the mouse to its end.
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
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

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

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

TEST_F(ShippedTutorials, TheFirstTutorialIsOpenedFromTheHomePageAndFollowedToItsEnd)
{
    TorvaneTutorial* tutorial = main->inq_tutorial_manager()->inq_tutorial(QStringLiteral("first-markup"));
    ASSERT_EQ(tutorial->inq_tutorial_id(), QStringLiteral("first-markup"));
    TorvaneTutorialProgress* progress = tutorial->inq_progress();
    QQuickItem* entry = find_window_item(window, QStringLiteral("tutorial_item_first-markup"));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([entry] { return entry->isVisible(); }, 5000));
    click_item(entry);
    ASSERT_TRUE(QTest::qWaitFor([this] { return main->inq_session()->using_tutorial(); }, 10000));
    ASSERT_TRUE(wait_for_window_work(main->inq_session()));
    EXPECT_TRUE(progress->inq_session_opened());
    ASSERT_TRUE(wait_for_mode("MARKUP_FACE"));
    ASSERT_TRUE(settle());
    grab_stage("shipped_tutorial_opened");

    // The astronaut's face, then Woman.
    click_at(window_point(QPointF(225, 115)));
    close_message_box("shipped_tutorial_no_face_finder");
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->inq_action_completed(QStringLiteral("face_placed")); }, 10000));
    QQuickItem* gender = item("MaleFemaleDialog");
    ASSERT_NE(gender, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return gender->isVisible() && gender->y() + gender->height() <= gender->parentItem()->height() + 0.5; },
        3000));
    click_item(item("ButtonFemale"));
    ASSERT_TRUE(wait_for_mode("MARKUP_SKELETON"));
    close_message_box("shipped_tutorial_fitting_message");
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->is_completed(); }, 10000));
    ASSERT_TRUE(settle());
    grab_stage("shipped_tutorial_completed");

    main->inq_session()->close();
    QFile file(tutorial_progress_file_path(QStringLiteral("first-markup")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(written.contains(QStringLiteral("face_placed"))) << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("gender_chosen"))) << written.toStdString();
}

} // namespace
