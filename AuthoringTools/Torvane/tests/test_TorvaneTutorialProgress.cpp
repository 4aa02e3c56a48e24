/*
 * Checks how tutorial progress is counted, signalled and kept on disk. Helpers build a tutorial
 * from lists of action ids; its progress object reads any stored file when the tutorial is built,
 * then changes as actions, the video and the session are reported. Groups gather tutorials and
 * combine their fractions and signals. Files and settings outlive a single test, so the fixture
 * clears them on both sides, and a test that needs stored state must write it before building the
 * tutorial.
 */
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorial.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialAction.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialException.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialGroup.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialProgress.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialStep.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialSteps.h"
#include "AuthoringTools/Torvane/tests/TutorialDataTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QSignalSpy>

#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace {

// Steps whose actions carry the given ids, one list per step.
TorvaneTutorialSteps* make_steps(const QList<QStringList>& action_ids)
{
    QList<TorvaneTutorialStep*> steps;
    for (const QStringList& ids : action_ids) {
        QList<TorvaneTutorialAction*> actions;
        // Only the id matters to these tests; the component path and signal name are the same for
        // all actions.
        for (const QString& id : ids)
            actions.append(new TorvaneTutorialAction(id, QStringLiteral("A"), QStringLiteral("clicked"), {}, {}, {}));
        steps.append(new TorvaneTutorialStep(QStringLiteral("Step"), {}, actions, false));
    }
    // False leaves out the home page step, so the step indexes and counts in the tests match the
    // lists passed in.
    return new TorvaneTutorialSteps(steps, false);
}

// Without a session the tutorial gets no steps and no hash, and action_ids is ignored. The id also
// picks the progress file, so two tutorials built with the same id share stored progress.
std::unique_ptr<TorvaneTutorial> make_tutorial(const QString& id, bool video, bool session,
                                               const QList<QStringList>& action_ids, const QString& old_flag = {})
{
    test_application();
    return std::make_unique<TorvaneTutorial>(
        id, QStringLiteral("Title"), false,
        session ? TorvaneTutorial::session_project : TorvaneTutorial::session_none, video, QString(), 1000, old_flag,
        session ? QStringLiteral("hash") : QString(), session ? make_steps(action_ids) : nullptr, nullptr);
}

QString progress_path(const QString& id)
{
    return tutorial_progress_file_path(id);
}

// A file that cannot be opened gives a marker text, which keeps it distinct from an existing empty
// file.
QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Several tests leave progress files or the old settings flag behind, and a tutorial picks these
// up when it is built. Clearing before each test stops one test's state from deciding another's
// result.
class TutorialProgressTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clear_tutorial_progress_files();
        QSettings().remove(QStringLiteral("OldVideoFlag"));
    }
    // The same cleaning runs afterwards, so nothing remains for later tests outside this fixture.
    void TearDown() override { SetUp(); }
};

// One completed action first reports changed, then stepCompleted if it was the last open one of
// its step, then completed if no step is left. Step 0 holds b and a: finishing a gives just
// changed, finishing b adds "step 0". The session is never opened here, so completion depends on
// the actions and not on the session.
TEST_F(TutorialProgressTest, CompletingActionsSignalsInOrder)
{
    auto tutorial = make_tutorial("signals", false, true, {{"b", "a"}, {"c"}});
    TorvaneTutorialProgress* progress = tutorial->inq_progress();
    QStringList events;
    QObject::connect(progress, &TorvaneTutorialProgress::changed, [&] { events << "changed"; });
    QObject::connect(progress, &TorvaneTutorialProgress::stepCompleted,
                     [&](int index) { events << QStringLiteral("step %1").arg(index); });
    QObject::connect(progress, &TorvaneTutorialProgress::completed, [&] { events << "completed"; });

    progress->set_action_completed("a");
    EXPECT_EQ(events, QStringList{"changed"});
    EXPECT_EQ(progress->inq_step_actions_completed(0), 1);
    progress->set_action_completed("b");
    EXPECT_EQ(events, (QStringList{"changed", "changed", "step 0"}));
    progress->set_action_completed("b"); // again: nothing
    progress->set_action_completed("unknown");
    // Neither the repeated nor the unknown id emits a signal, so the count stays at the three
    // events from a and b.
    EXPECT_EQ(events.size(), 3);
    progress->set_action_completed("c");
    EXPECT_EQ(events, (QStringList{"changed", "changed", "step 0", "changed", "step 1", "completed"}));
    EXPECT_TRUE(progress->is_completed());
    EXPECT_TRUE(progress->is_step_completed(1));
    // Ids come back sorted, whatever the order they were completed in.
    EXPECT_EQ(progress->inq_completed_action_ids(), (QStringList{"a", "b", "c"}));
}

// The fraction is done parts over all parts. The video counts as one part, the session as one, and
// each step that has actions as one.
TEST_F(TutorialProgressTest, FractionsCountVideoSessionAndSteps)
{
    auto none = make_tutorial("nothing", false, false, {});
    EXPECT_DOUBLE_EQ(none->inq_progress()->inq_fraction_completed(), 1.0); // nothing to do is done
    EXPECT_TRUE(none->inq_progress()->is_completed());

    // The single step has no actions and is not a part, which leaves the video and the session at
    // one half each.
    auto empty_steps = make_tutorial("bare", true, true, {{}});
    TorvaneTutorialProgress* bare = empty_steps->inq_progress();
    EXPECT_DOUBLE_EQ(bare->inq_fraction_completed(), 0.0);
    bare->set_video_watched();
    EXPECT_DOUBLE_EQ(bare->inq_fraction_completed(), 0.5);
    bare->set_session_opened();
    EXPECT_DOUBLE_EQ(bare->inq_fraction_completed(), 1.0);

    auto three = make_tutorial("three", true, true, {{"a"}, {"b", "c"}, {"d"}, {}});
    TorvaneTutorialProgress* progress = three->inq_progress();
    progress->set_action_completed("a");
    progress->set_action_completed("b");
    progress->set_video_watched();
    // Five parts: the video, the session and the three steps with actions. Done are the video and
    // the first step; the second step has b but not c and counts nothing until it is finished,
    // giving 2/5.
    EXPECT_DOUBLE_EQ(progress->inq_fraction_completed(), 2.0 / 5.0);

    // A group sums its tutorials; a group without tutorials counts as done, as is_completed says.
    TorvaneTutorialGroup empty_group(QStringLiteral("t"), QStringLiteral("d"), {}, false);
    EXPECT_DOUBLE_EQ(empty_group.inq_fraction_completed(), 1.0);
    EXPECT_TRUE(empty_group.is_completed());
    EXPECT_TRUE(empty_group.inq_all_videos_watched());

    // A tutorial with nothing to do leaves the group's progress to the others.
    auto idle = make_tutorial("idle", false, false, {});
    auto video = make_tutorial("video", true, false, {});
    // Fetched before the tutorial is released into the group, because the unique_ptr is null
    // afterwards.
    TorvaneTutorialProgress* video_progress = video->inq_progress();
    TorvaneTutorialGroup group(QStringLiteral("t"), QStringLiteral("d"), {idle.release(), video.release()}, false);
    // An average that included the idle tutorial's 1.0 would give 0.5 here; it is left out, so the
    // unwatched video alone decides.
    EXPECT_DOUBLE_EQ(group.inq_fraction_completed(), 0.0);
    video_progress->set_video_watched();
    EXPECT_DOUBLE_EQ(group.inq_fraction_completed(), 1.0);
}

// Completion and watched videos are separate for a group. The group reports completed as soon as
// the tutorial with actions is done, although the other one's video has not been watched;
// allVideosWatched follows with the video.
TEST_F(TutorialProgressTest, GroupSignalsWhenTheLastTutorialCompletes)
{
    auto first = make_tutorial("g1", false, true, {{"x"}});
    auto video = make_tutorial("g2", true, false, {});
    TorvaneTutorialProgress* first_progress = first->inq_progress();
    TorvaneTutorialProgress* video_progress = video->inq_progress();
    QStringList events;
    QObject::connect(first_progress, &TorvaneTutorialProgress::completed, [&] { events << "tutorial"; });
    TorvaneTutorialGroup group(QStringLiteral("t"), QStringLiteral("d"), {first.release(), video.release()}, true);
    EXPECT_FALSE(group.is_completed());
    EXPECT_FALSE(group.inq_all_videos_watched());
    QObject::connect(&group, &TorvaneTutorialGroup::completed, [&] { events << "group"; });
    QObject::connect(&group, &TorvaneTutorialGroup::allVideosWatched, [&] { events << "videos"; });
    first_progress->set_action_completed("x");
    // The tutorial's own signal comes before the group's.
    EXPECT_EQ(events, (QStringList{"tutorial", "group"}));
    video_progress->set_video_watched();
    video_progress->set_video_watched(); // a state report: it comes again
    EXPECT_EQ(events, (QStringList{"tutorial", "group", "videos", "videos"}));
    // The first: its step done, its session never opened (1/2); the video-only one: 1.
    EXPECT_DOUBLE_EQ(group.inq_fraction_completed(), 0.75);
}

// Writes progress with one tutorial and reads it with others of the same id. The inner scope ends
// the first tutorial, so what the later ones know can come only from the file.
TEST_F(TutorialProgressTest, WrittenProgressReadsBack)
{
    {
        auto tutorial = make_tutorial("kept", true, true, {{"zeta", "alpha"}, {"Mid"}});
        TorvaneTutorialProgress* progress = tutorial->inq_progress();
        progress->set_action_completed("zeta");
        progress->set_action_completed("Mid");
        progress->set_session_opened();
        EXPECT_FALSE(QFile::exists(progress_path("kept"))); // a tutorial with a session writes only when told
        tutorial->write_progress();
    }
    const QJsonObject written = QJsonDocument::fromJson(read_all(progress_path("kept"))).object();
    EXPECT_EQ(written.value("version").toInt(), 1);
    EXPECT_FALSE(written.value("videoWatched").toBool());
    EXPECT_TRUE(written.value("sessionOpened").toBool());
    // The ids are stored sorted by character code and not in order of completion: the capital M of
    // "Mid" comes before the small z, although zeta was completed first.
    EXPECT_EQ(written.value("completedActionIds").toArray(), (QJsonArray{"Mid", "zeta"}));

    auto again = make_tutorial("kept", true, true, {{"zeta", "alpha"}, {"Mid"}});
    EXPECT_TRUE(again->inq_progress()->inq_session_opened());
    EXPECT_FALSE(again->inq_progress()->inq_video_watched());
    EXPECT_EQ(again->inq_progress()->inq_completed_action_ids(), (QStringList{"Mid", "zeta"}));
    // Ids no action has any more are dropped when read.
    auto fewer = make_tutorial("kept", true, true, {{"alpha"}, {"Mid"}});
    EXPECT_EQ(fewer->inq_progress()->inq_completed_action_ids(), QStringList{"Mid"});
}

// There is no write_progress call here: without a session, reporting the video as watched writes
// the file by itself.
TEST_F(TutorialProgressTest, VideoOnlyTutorialWritesWhenItsVideoIsFirstWatched)
{
    auto tutorial = make_tutorial("video-only", true, false, {});
    EXPECT_DOUBLE_EQ(tutorial->inq_progress()->inq_fraction_completed(), 0.0);
    tutorial->inq_progress()->set_video_watched();
    EXPECT_DOUBLE_EQ(tutorial->inq_progress()->inq_fraction_completed(), 1.0);
    const QJsonObject written = QJsonDocument::fromJson(read_all(progress_path("video-only"))).object();
    EXPECT_TRUE(written.value("videoWatched").toBool());
}

TEST_F(TutorialProgressTest, RefusedFilesGiveAFreshProgress)
{
    struct Row
    {
        const char* text;
        bool session_opened;
    };
    const Row rows[] = {
        {R"({"version":1,"sessionOpened":true,"completedActionIds":["a"]})", true},
        {R"({"version":2,"sessionOpened":true,"completedActionIds":["a"]})", false},
        {R"({"version":"1","sessionOpened":true,"completedActionIds":["a"]})", false},
        {R"({"version":1.5,"sessionOpened":true,"completedActionIds":["a"]})", false},
        {R"([{"version":1,"sessionOpened":true,"completedActionIds":["a"]}])", false},
        {R"({"sessionOpened":true,"completedActionIds":["a"]})", false},
        {R"({"version":1,"sessionOpened":true})", false},
        {"not json", false},
        {"", false},
    };
    for (const Row& row : rows) {
        // Has to come before the tutorial is built, since that is when the file is read.
        write_tutorial_test_file(progress_path("read"), row.text);
        auto tutorial = make_tutorial("read", true, true, {{"a", "b"}});
        TorvaneTutorialProgress* progress = tutorial->inq_progress();
        EXPECT_EQ(progress->inq_session_opened(), row.session_opened) << row.text;
        // One expected flag serves both checks, because the session state and the action ids are
        // accepted or refused together.
        EXPECT_EQ(progress->inq_action_completed("a"), row.session_opened) << row.text;
        EXPECT_FALSE(progress->inq_video_watched());
        // The refused file is left as it was until the next write.
        EXPECT_EQ(read_all(progress_path("read")), QByteArray(row.text));
    }
}

// The flag counts only for a tutorial that has a video and names that very setting. No progress
// file exists for this id, so the watched state can come only from the setting.
TEST_F(TutorialProgressTest, OldSettingsFlagMarksTheVideoWatched)
{
    QSettings().setValue(QStringLiteral("OldVideoFlag"), true);
    struct Row
    {
        bool video;
        const char* flag;
        bool watched;
    };
    const Row rows[] = {{true, "OldVideoFlag", true}, {false, "OldVideoFlag", false}, {true, "", false},
                        {true, "OtherFlag", false}};
    for (const Row& row : rows) {
        auto tutorial = make_tutorial("old", row.video, true, {{"a"}}, QString::fromLatin1(row.flag));
        EXPECT_EQ(tutorial->inq_progress()->inq_video_watched(), row.watched) << row.flag;
    }
    // The old setting stays where it was.
    EXPECT_TRUE(QSettings().value(QStringLiteral("OldVideoFlag")).toBool());
}

// Makes a write break off and checks that the earlier file is still complete, and that the
// progress in memory can be written later.
TEST_F(TutorialProgressTest, FailedWriteKeepsTheOldFile)
{
    const QByteArray old_text = R"({"version":1,"videoWatched":false,"sessionOpened":true,"completedActionIds":[]})";
    write_tutorial_test_file(progress_path("full"), old_text);
    auto tutorial = make_tutorial("full", true, true, {{"a"}});
    tutorial->inq_progress()->set_action_completed("a");

    // A file-size limit below the new text makes the write fail part way.
    struct rlimit old_limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it turns
    // into a failed write that the code under test can handle.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft one
    // again. Sixteen bytes is far below the length of any progress text used here.
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    tutorial->write_progress();
    // The limit holds for every file the process writes, so it is lifted before anything else
    // runs.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(read_all(progress_path("full")), old_text);
    // The same call now succeeds without completing the action again, so the failed write did not
    // lose the progress held in memory.
    tutorial->write_progress();
    EXPECT_TRUE(read_all(progress_path("full")).contains("\"a\""));
}

} // namespace
