// The markup's Finish prepares the editing beside the window: on a camera-sized photograph
// (the football player of the opencv-doc package enlarged to 6000 x 3744, the player laid
// on his joints) the real window shows the work's progress and goes on answering while it
// runs, and the section opens after; what the preparation makes is what preparing on the
// GUI thread alone makes.
#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/Session/TorvaneBackgroundJob.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/FaceSectionWindowFixture.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Every person's bulge contours as the tools section keeps them, in their stream form
// (empty for a person without any).
std::vector<std::string> contours_of(BodySculpting::BodyModelProject& project)
{
    std::vector<std::string> all;
    for (int i = 0; i < project.inq_no_target_body_models(); ++i) {
        BodySculpting::BodyModel* target = project.inq_target_body_model(static_cast<unsigned>(i));
        std::string bytes;
        if (target->has_contours()) {
            ZByteBuffer buffer;
            {
                ZWMemory out(&buffer);
                target->inq_contours().write_stream(out);
            }
            bytes.assign(reinterpret_cast<const char*>(buffer.data), static_cast<size_t>(buffer.size));
        }
        all.push_back(bytes);
    }
    return all;
}

class FinishMarkupWindow : public FaceSectionWindowFixture
{
protected:
    static constexpr int width = 6000;
    static constexpr int height = 3744;

    // The 22-megapixel player laid on his joints, at the finished markup with its question
    // as the overlaps stage leaves it (skipped without the photograph).
    void open_large_player_at_finish()
    {
        std::string reason;
        const QImage photograph = enlarged_football_photograph(reason);
        if (photograph.isNull())
            GTEST_SKIP() << reason;
        open_player_at_finish(scaled_smoothly(photograph, QSize(width, height)), QStringLiteral("messi-large.jpg"));
    }
    // The player laid on his joints on the photograph (messi5.jpg scaled to it), saved under
    // the name, at the finished markup with its question.
    void open_player_at_finish(const QImage& photograph, const QString& name)
    {
        ASSERT_TRUE(open_football_player_on(*session, photograph, photograph.width() / 548.0, path(name)));
        main->inq_signals()->ask_to_finish_markup();
        emit main->inq_signals()->gotoQMLMarkupStage(5);
        main->gotoCPPMarkupStage(6);
        ASSERT_TRUE(wait_for_mode("MARKUP_VIEW"));
    }

    // What the GUI thread does while the modes' preparation job runs, looked at with each
    // tick of a 10 ms timer: whether it served a tick and drew a frame while the job ran,
    // the modes shown, the help panel's pages, and the progress box's titles (the box goes
    // on from a reading to the preparation without hiding). The job must end done.
    struct JobWatch
    {
        explicit JobWatch(FinishMarkupWindow& test)
            : progress(test.item("job_progress")), help(test.item("help_panel")),
              help_title(test.item("help_panel_title")), guide(test.item("markup_guide"))
        {
            TorvaneBackgroundJob* job = test.session->inq_prepare_job();
            QObject::connect(job, &TorvaneBackgroundJob::started, &recording, [this] { running = true; });
            QObject::connect(job, &TorvaneBackgroundJob::finished, &recording, [this](int state) {
                running = false;
                EXPECT_EQ(state, int(TorvaneBackgroundJob::State::Done));
            });
            QObject::connect(&ticker, &QTimer::timeout, &recording, [this, &test] {
                const QString title = progress->property("title").toString();
                if (progress->isVisible() && !titles.contains(title))
                    titles << title;
                if (!running)
                    return;
                served = true;
                modes << test.mode_name();
                pages << (help->isVisible() ? help_title->property("text").toString() : QStringLiteral("hidden"));
                banner_shown = banner_shown || guide->isVisible();
            });
            QObject::connect(test.window, &QQuickWindow::frameSwapped, &recording,
                             [this] { drawn = drawn || running; });
            ticker.setInterval(10);
            ticker.start();
        }
        bool running_with_progress() const { return running && progress->isVisible(); }

        QQuickItem* progress;
        QQuickItem* help;
        QQuickItem* help_title;
        QQuickItem* guide;
        bool running = false;
        bool banner_shown = false;
        bool served = false;
        bool drawn = false;
        QSet<QString> modes;
        QSet<QString> pages;
        QStringList titles;
        QTimer ticker;
        // The connections go with it, before what they record.
        QObject recording;
    };
};

} // namespace

// Finish pressed on the 22-megapixel photograph: the markup's preparation of the editing
// runs on its job, its progress shows over the window, and meanwhile the window goes on
// answering (a timer on the GUI thread ticks, the window draws frames) and the help panel
// shows the finish's page. Only after the job has ended does the body shape section open,
// the Finish one undo step.
TEST_F(FinishMarkupWindow, FinishOnALargePhotographShowsItsProgressWhileTheWindowAnswers)
{
    ASSERT_NO_FATAL_FAILURE(open_large_player_at_finish());
    if (IsSkipped())
        return;
    QQuickItem* finish = item("finish_markup_dialog");
    ASSERT_NE(finish, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finish->isVisible(); }, 30000));
    MarkupWindowFixture::settle();

    JobWatch watch(*this);
    click_item(item("finish_markup_finish"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.running_with_progress(); }, 120000))
        << "the preparation runs beside the window, its progress shown";
    // The grab holds the GUI thread while it is taken: it comes once the window has been
    // seen answering, or the job is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (watch.served && watch.drawn) || !watch.running; }, 120000));
    save_test_picture(grab_window_picture(window), "finish_large_progress");
    ASSERT_TRUE(QTest::qWaitFor([&] { return mode_name() == QLatin1String("EDIT_SHAPE"); }, 600000));
    watch.ticker.stop();
    EXPECT_FALSE(watch.running);
    EXPECT_EQ(watch.modes, QSet<QString>{QStringLiteral("MARKUP_VIEW")}) << "the section opens after the job";
    EXPECT_TRUE(watch.titles.contains(QStringLiteral("finishing markup"))) << watch.titles.join(", ").toStdString();
    // The help beside the finished markup is the finish's own, not a stage's left behind.
    EXPECT_EQ(QStringList(watch.pages.values()).join(", ").toStdString(), "Finish the markup");
    EXPECT_FALSE(watch.banner_shown) << "no step banner tells of the last stage";
    EXPECT_TRUE(watch.served) << "the GUI thread served the timer while the job ran";
    EXPECT_TRUE(watch.drawn) << "the window drew a frame while the job ran";
    EXPECT_FALSE(watch.progress->isVisible());
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    QQuickItem* shape = find_item(QStringLiteral("section_shape"));
    ASSERT_NE(shape, nullptr);
    EXPECT_TRUE(shape->property("open").toBool());
    EXPECT_EQ(main->inq_undo_stack()->count(), 1) << "the Finish is one undo step";
    for (const std::string& contours : contours_of(*session->inq_project()))
        EXPECT_FALSE(contours.empty()) << "the tools section's contours are there";
    save_test_picture(grab_window_picture(window), "finish_large_after");
}

// A project saved once the player's markup was done, before the editing was prepared (his
// outlines not yet searched for the body's edges), reopened in the real window as File ›
// Open reads it: the modes' preparation for the people it holds runs on its job with its
// progress shown, the window answering meanwhile (a timer on the GUI thread ticks, frames
// are drawn), and the document then opens where it was saved, with what the same opening
// on the GUI thread alone makes; the opening is told only then.
TEST_F(FinishMarkupWindow, ReopeningAMarkedUpProjectPreparesItBesideTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(open_large_player_at_finish());
    if (IsSkipped())
        return;
    ASSERT_TRUE(session->save_project(url(QStringLiteral("messi-large.kzb"))));
    // What the opening makes on the GUI thread alone.
    ASSERT_TRUE(session->open(url(QStringLiteral("messi-large.kzb"))));
    const QString saved_mode = mode_name();
    const std::vector<std::string> on_gui_thread = contours_of(*session->inq_project());
    ASSERT_EQ(on_gui_thread.size(), 1u);
    ASSERT_FALSE(on_gui_thread[0].empty());
    session->close();
    MarkupWindowFixture::settle();

    JobWatch watch(*this);
    // The window hears of the opening (and makes the recent file's thumbnail) once the
    // document is shown.
    QString mode_when_told = QStringLiteral("not told");
    QObject::connect(session, &TorvaneSession::fileOpened, &watch.recording, [&](bool ok) {
        EXPECT_TRUE(ok);
        mode_when_told = mode_name();
    });
    ASSERT_TRUE(session->start_open(url(QStringLiteral("messi-large.kzb"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.running_with_progress(); }, 120000))
        << "the preparation runs beside the window, its progress shown";
    // The grab holds the GUI thread while it is taken: it comes once the window has been
    // seen answering, or the job is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (watch.served && watch.drawn) || !watch.running; }, 120000));
    save_test_picture(grab_window_picture(window), "reopen_large_progress");
    // The navigator may draw the photograph already: it does not say that none is open.
    QQuickItem* no_photograph = item("navigator_no_photograph");
    ASSERT_NE(no_photograph, nullptr);
    EXPECT_FALSE(no_photograph->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->inq_opening() && mode_name() == saved_mode; }, 600000));
    watch.ticker.stop();
    EXPECT_FALSE(watch.running);
    EXPECT_TRUE(watch.titles.contains(QStringLiteral("loading project"))) << watch.titles.join(", ").toStdString();
    EXPECT_TRUE(watch.served) << "the GUI thread served the timer while the job ran";
    EXPECT_TRUE(watch.drawn) << "the window drew a frame while the job ran";
    EXPECT_EQ(mode_when_told, saved_mode);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.progress->isVisible(); }, 10000));
    EXPECT_EQ(contours_of(*session->inq_project()), on_gui_thread);
    MarkupWindowFixture::settle();
    save_test_picture(grab_window_picture(window), "reopen_large_after");
}

// A marked-up project reopened through the window (File › Open) shows one progress box from
// the reading to the end of the modes' preparation: it stays up under the reading's title
// ("loading project"), not hidden between, and the preparation has no box or row of its own.
TEST_F(FinishMarkupWindow, ReopeningAProjectShowsOneProgressBox)
{
    std::string reason;
    const QImage photograph = enlarged_football_photograph(reason);
    if (photograph.isNull())
        GTEST_SKIP() << reason;
    ASSERT_TRUE(open_football_player_on(*session, photograph, 2.2, path(QStringLiteral("messi.png"))));
    ASSERT_TRUE(session->save_project(url(QStringLiteral("messi.kzb"))));
    session->close();
    MarkupWindowFixture::settle();

    QStringList titles;
    int hidden = 0;
    int rows = 0;
    bool preparation_shown = false;
    QObject recording;
    TorvaneModalDlg* modal = main->inq_modal();
    QObject::connect(modal, &TorvaneModalDlg::showJobProgress, &recording,
                     [&](const QString& title, double, bool, bool, const QVariantList& others) {
                         if (titles.isEmpty() || titles.last() != title)
                             titles << title;
                         rows = std::max(rows, int(others.size()));
                         preparation_shown = preparation_shown || session->inq_prepare_job()->is_running();
                     });
    QObject::connect(modal, &TorvaneModalDlg::hideJobProgress, &recording, [&] { ++hidden; });
    QQuickItem* progress = item("job_progress");
    ASSERT_NE(progress, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "open_file", Q_ARG(QVariant, url(QStringLiteral("messi.kzb")))));
    if (QTest::qWaitFor([&] { return session->inq_prepare_job()->is_running() && progress->isVisible(); }, 60000))
        save_test_picture(grab_window_picture(window), "reopen_one_box_preparing");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->inq_opening() && session->inq_file_is_open(); }, 120000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !progress->isVisible(); }, 10000));
    EXPECT_TRUE(preparation_shown) << "the preparation ran beside the window";
    EXPECT_EQ(titles.join(QStringLiteral(", ")).toStdString(), "loading project");
    EXPECT_EQ(hidden, 1) << "the box hid between the reading and the preparation";
    EXPECT_EQ(rows, 0) << "the preparation had a row of its own";
    MarkupWindowFixture::settle();
    save_test_picture(grab_window_picture(window), "reopen_one_box_after");
}

// Finish, then Ctrl+Z and Ctrl+Shift+Z typed into the window: the undo brings the finished
// markup back with its box over the control column; the redo leaves it for Body shape again
// and takes the box down with it, so that the section's header and sliders show. Undone once
// more, the box is back.
TEST_F(FinishMarkupWindow, ARedoOfTheFinishTakesItsBoxDown)
{
    std::string reason;
    const QImage photograph = enlarged_football_photograph(reason);
    if (photograph.isNull())
        GTEST_SKIP() << reason;
    ASSERT_NO_FATAL_FAILURE(open_player_at_finish(photograph, QStringLiteral("messi.png")));
    QQuickItem* box = item("finish_markup_dialog");
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->isVisible(); }, 30000));
    MarkupWindowFixture::settle();
    click_item(item("finish_markup_finish"));
    ASSERT_TRUE(wait_for_mode("EDIT_SHAPE", 120000));
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    close_message_box("finish_redo_greeting");
    EXPECT_FALSE(box->isVisible()) << "the Finish took the box down";
    ASSERT_EQ(main->inq_undo_stack()->count(), 1);
    QQuickItem* shape = find_item(QStringLiteral("section_shape"));
    ASSERT_NE(shape, nullptr);
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
        ASSERT_TRUE(wait_for_mode("MARKUP_VIEW"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->isVisible(); }, 10000)) << "the undo asks again";
        MarkupWindowFixture::settle();
        save_test_picture(grab_window_picture(window), "finish_undone");

        QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(wait_for_mode("EDIT_SHAPE", 120000));
        ASSERT_TRUE(wait_for_control_column_at_rest(window));
        MarkupWindowFixture::settle();
        save_test_picture(grab_window_picture(window), "finish_redone");
        EXPECT_FALSE(box->isVisible()) << "the box stayed over Body shape";
        EXPECT_TRUE(shape->property("open").toBool());
        EXPECT_EQ(main->inq_undo_stack()->index(), 1) << "the redo steps are kept";
    }
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// The help beside the finish question speaks of the person as the markup's stages do, also
// when no stage showed its help before, as when Finish is undone in a project opened in a
// section: "his body" for a man, "her body" for a woman. It said "her" for everyone then.
TEST_F(FinishMarkupWindow, TheFinishHelpSpeaksOfThePersonAsTheStagesDo)
{
    std::string reason;
    const QImage photograph = enlarged_football_photograph(reason);
    if (photograph.isNull())
        GTEST_SKIP() << reason;
    ASSERT_TRUE(open_football_player_on(*session, photograph, photograph.width() / 548.0, path(QStringLiteral("messi.png"))));
    QQuickItem* text = item("help_panel_text");
    ASSERT_NE(text, nullptr);
    for (const bool female : {false, true}) {
        session->inq_project()->inq_body_model(0)->inq_face()->set_female(female);
        main->inq_signals()->ask_to_finish_markup();
        MarkupWindowFixture::settle();
        const QString shown = text->property("text").toString();
        EXPECT_TRUE(shown.contains(female ? QStringLiteral("her body") : QStringLiteral("his body")))
            << female << ": " << shown.toStdString();
        EXPECT_FALSE(shown.contains(female ? QStringLiteral("his ") : QStringLiteral("her "))) << shown.toStdString();
        EXPECT_EQ(item("help_panel_title")->property("text").toString(), QStringLiteral("Finish the markup"));
        emit main->inq_signals()->showFinishMarkupDialog(false);
    }
}

namespace {

class FinishMarkupPreparation : public SessionFixture
{
protected:
    void SetUp() override
    {
        std::string reason;
        photograph = enlarged_football_photograph(reason);
        if (photograph.isNull())
            GTEST_SKIP() << reason;
    }
    // The player opened afresh, then, as the case asks, prepared once on the GUI thread
    // and his markup moved afterwards (the curves changed).
    void open_case(bool corrected)
    {
        ASSERT_TRUE(open_football_player_on(*session, photograph, 2.2, path(QStringLiteral("messi.png"))));
        if (!corrected)
            return;
        main->init_modes_for_project();
        session->inq_project()->inq_body_model(0)->transform(
            OrvixVisionLib::VTransform2DSim(OrvixVisionLib::VPoint2D(12.0, 5.0)));
        session->inq_progress()->set_been_in_editing_mode(true);
        session->inq_progress()->set_curves_changed(true);
    }
    QImage photograph;
};

} // namespace

// The preparation beside the window makes the same as the preparation on the GUI thread
// alone, for the markup's first Finish and for a Finish after the markup was corrected: the
// tools section's bulge contours, which the job searches for, come out the same to the
// byte, and so does the rest of each target person.
TEST_F(FinishMarkupPreparation, MakesWhatThePreparationOnTheGuiThreadMakes)
{
    for (const bool corrected : {false, true}) {
        SCOPED_TRACE(corrected ? "after a correction" : "first finish");
        ASSERT_NO_FATAL_FAILURE(open_case(corrected));
        QSignalSpy started(session->inq_prepare_job(), &TorvaneBackgroundJob::started);
        bool prepared = false;
        bool ended = false;
        ASSERT_TRUE(main->start_init_modes_for_project(QStringLiteral("Preparing"), [&](bool ok) {
            prepared = ok;
            ended = true;
        }));
        EXPECT_FALSE(ended) << "the work runs beside the window";
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 120000));
        EXPECT_TRUE(prepared);
        EXPECT_EQ(started.count(), 1);
        const std::vector<std::string> beside = contours_of(*session->inq_project());
        ZByteBuffer beside_people;
        {
            ZWMemory out(&beside_people);
            session->inq_project()->inq_target_body_model(0)->write_stream(out);
        }

        ASSERT_NO_FATAL_FAILURE(open_case(corrected));
        main->init_modes_for_project();
        const std::vector<std::string> on_gui_thread = contours_of(*session->inq_project());
        ZByteBuffer gui_people;
        {
            ZWMemory out(&gui_people);
            session->inq_project()->inq_target_body_model(0)->write_stream(out);
        }
        ASSERT_EQ(beside.size(), 1u);
        EXPECT_FALSE(beside[0].empty());
        EXPECT_EQ(beside, on_gui_thread);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(beside_people.data), int(beside_people.size)),
                  QByteArray(reinterpret_cast<const char*>(gui_people.data), int(gui_people.size)));
    }
}

namespace {

// A mode whose work beside the window throws; it counts what the GUI thread then does.
class ThrowingPreparationMode : public TorvaneModeBase
{
public:
    ThrowingPreparationMode(TorvaneMain* main_in, int* inits_in, int* takes_in)
        : TorvaneModeBase(main_in), inits(inits_in), takes(takes_in)
    {
        canvas_role = right_role;
    }
    QString inq_name() const override { return QStringLiteral("MARKUP_FACE"); }
    bool init_for_project() override
    {
        ++*inits;
        return true;
    }
    ProjectPreparation prepare_for_project_off_gui() override
    {
        ProjectPreparation preparation;
        preparation.work = [](const std::function<bool(double)>&) {
            throw std::runtime_error("no memory for the search");
        };
        preparation.take = [this] { ++*takes; };
        return preparation;
    }

private:
    int* inits;
    int* takes;
};

} // namespace

// What the work beside the window throws is caught on its thread and told to the user; the
// modes are left as they were (nothing taken, nothing prepared), and the caller hears so.
TEST_F(FinishMarkupPreparation, AWorkThatThrowsIsToldAndLeavesTheModesAsTheyWere)
{
    int inits = 0;
    int takes = 0;
    main->set_modes({new ThrowingPreparationMode(main.get(), &inits, &takes)});
    ASSERT_TRUE(photograph.save(path(QStringLiteral("messi.png"))));
    ASSERT_TRUE(session->open(url(QStringLiteral("messi.png"))));
    QSignalSpy messages(main->inq_signals(), &TorvaneSignals::showMessageDialog);
    bool ended = false;
    bool prepared = true;
    ASSERT_TRUE(main->start_init_modes_for_project(QStringLiteral("finishing markup"), [&](bool ok) {
        prepared = ok;
        ended = true;
    }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 60000));
    EXPECT_FALSE(prepared);
    EXPECT_EQ(inits, 0);
    EXPECT_EQ(takes, 0);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages[0][0].toString(), QStringLiteral("finishing markup"));
    EXPECT_TRUE(messages[0][1].toString().contains(QStringLiteral("no memory for the search")))
        << messages[0][1].toString().toStdString();
    EXPECT_FALSE(session->inq_prepare_job()->is_running());
}

// A project with people opened as the window opens it, whose preparation beside the window
// throws: the user is told under the opening's title, the document is closed rather than
// shown half prepared, the home page is asked for, and the opening has ended.
TEST_F(FinishMarkupPreparation, AReopeningWhosePreparationFailsIsToldAndClosesTheDocument)
{
    int inits = 0;
    int takes = 0;
    main->set_modes({new ThrowingPreparationMode(main.get(), &inits, &takes)});
    ASSERT_TRUE(open_football_player_on(*session, photograph, 2.2, path(QStringLiteral("messi.png"))));
    ASSERT_TRUE(session->save_project(url(QStringLiteral("messi.kzb"))));
    session->close();
    QSignalSpy messages(main->inq_signals(), &TorvaneSignals::showMessageDialog);
    QSignalSpy home(main->inq_signals(), &TorvaneSignals::showHomePage);
    ASSERT_TRUE(session->start_open(url(QStringLiteral("messi.kzb"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->inq_opening(); }, 60000));
    EXPECT_FALSE(session->inq_file_is_open());
    EXPECT_EQ(inits, 0);
    EXPECT_EQ(takes, 0);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages[0][0].toString(), QStringLiteral("loading project"));
    EXPECT_TRUE(messages[0][1].toString().contains(QStringLiteral("no memory for the search")))
        << messages[0][1].toString().toStdString();
    EXPECT_GE(home.count(), 1);
}

namespace {

// A mode whose work beside the window succeeds and whose preparation on the GUI thread
// runs out of memory (in what it takes from the work, or in its init_for_project after).
class ThrowingInitMode : public TorvaneModeBase
{
public:
    ThrowingInitMode(TorvaneMain* main_in, bool in_take_in) : TorvaneModeBase(main_in), in_take(in_take_in)
    {
        canvas_role = right_role;
    }
    QString inq_name() const override { return QStringLiteral("MARKUP_FACE"); }
    bool init_for_project() override { throw std::bad_alloc(); }
    ProjectPreparation prepare_for_project_off_gui() override
    {
        ProjectPreparation preparation;
        preparation.work = [](const std::function<bool(double)>&) {};
        preparation.take = [this] {
            if (in_take)
                throw std::bad_alloc();
        };
        return preparation;
    }

private:
    bool in_take;
};

} // namespace

// The Finish's preparation runs out of memory on the GUI thread, after its work beside the
// window: the user is told under the Finish's title, as a failed work is, the document
// stays open with its markup, the window takes input again and the caller hears that the
// modes were not prepared.
TEST_F(FinishMarkupPreparation, AFinishWhoseModesThrowOnTheGuiThreadIsToldAndKeepsTheDocument)
{
    for (const bool in_take : {false, true}) {
        SCOPED_TRACE(in_take ? "taking the work's result" : "init_for_project");
        main->set_modes({new ThrowingInitMode(main.get(), in_take)});
        ASSERT_TRUE(photograph.save(path(QStringLiteral("messi.png"))));
        ASSERT_TRUE(session->open(url(QStringLiteral("messi.png"))));
        QSignalSpy messages(main->inq_signals(), &TorvaneSignals::showMessageDialog);
        QSignalSpy finished(session->inq_prepare_job(), &TorvaneBackgroundJob::finished);
        bool ended = false;
        bool prepared = true;
        ASSERT_TRUE(main->start_init_modes_for_project(QStringLiteral("finishing markup"), [&](bool ok) {
            prepared = ok;
            ended = true;
        }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 60000));
        EXPECT_FALSE(prepared);
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages[0][0].toString(), QStringLiteral("finishing markup"));
        EXPECT_TRUE(messages[0][1].toString().contains(QStringLiteral("not enough memory")))
            << messages[0][1].toString().toStdString();
        EXPECT_TRUE(session->inq_file_is_open());
        EXPECT_FALSE(session->inq_progress()->inq_processing());
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished[0][0].toInt(), int(TorvaneBackgroundJob::State::Failed));
        session->close();
    }
}

// A project with people whose modes run out of memory on the GUI thread once their work
// beside the window is done: opened in the background as on the window's thread, the
// failure is told (under the opening's title), the half-prepared document is closed and
// the home page is asked for; the program goes on.
TEST_F(FinishMarkupPreparation, AReopeningWhoseModesThrowOnTheGuiThreadIsToldAndClosesTheDocument)
{
    main->set_modes({new ThrowingInitMode(main.get(), false)});
    ASSERT_TRUE(open_football_player_on(*session, photograph, 2.2, path(QStringLiteral("messi.png"))));
    ASSERT_TRUE(session->save_project(url(QStringLiteral("messi.kzb"))));
    session->close();
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "start_open" : "open");
        QSignalSpy messages(main->inq_signals(), &TorvaneSignals::showMessageDialog);
        QSignalSpy home(main->inq_signals(), &TorvaneSignals::showHomePage);
        if (background) {
            ASSERT_TRUE(session->start_open(url(QStringLiteral("messi.kzb"))));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !session->inq_opening(); }, 60000));
        } else {
            EXPECT_FALSE(session->open(url(QStringLiteral("messi.kzb"))));
        }
        EXPECT_FALSE(session->inq_file_is_open());
        ASSERT_EQ(messages.count(), 1);
        if (background) {
            EXPECT_EQ(messages[0][0].toString(), QStringLiteral("loading project"));
        }
        EXPECT_TRUE(messages[0][1].toString().contains(QStringLiteral("not enough memory")))
            << messages[0][1].toString().toStdString();
        EXPECT_GE(home.count(), 1);
        EXPECT_FALSE(session->inq_progress()->inq_processing());
    }
}
