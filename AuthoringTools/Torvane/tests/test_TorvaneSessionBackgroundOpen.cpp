// Opening on a thread of its own: the photograph or project is read into a new document
// while the window goes on, shown over the interface with a Cancel, and installed on the
// GUI thread; a failed or cancelled opening leaves the open document as it was.
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Session/TorvaneBackgroundJob.h"
#include "AuthoringTools/Torvane/Session/TorvaneDocument.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <QVariantList>

#include <atomic>
#include <future>
#include <memory>
#include <optional>

namespace {

class SessionBackgroundOpenTest : public SessionFixture
{
protected:
    QString write_photo(const QString& name, int width, int height, quint32 seed)
    {
        EXPECT_TRUE(random_blocks_picture(width, height, 16, seed).save(path(name)));
        return path(name);
    }
    bool wait_for_outcome(QSignalSpy& opened, int count)
    {
        return QTest::qWaitFor([&] { return opened.count() == count; }, 60000);
    }
};

} // namespace

// A photograph and then a project open in the background: the progress covers the window
// with a Cancel while the reading runs, and the document is installed only at its end.
TEST_F(SessionBackgroundOpenTest, PhotographAndProjectOpenOffTheGuiThread)
{
    write_photo("a.png", 420, 360, 3);
    QSignalSpy opened(session, &TorvaneSession::fileOpened);
    QSignalSpy shown(main->inq_modal(), &TorvaneModalDlg::showJobProgress);
    QSignalSpy hidden(main->inq_modal(), &TorvaneModalDlg::hideJobProgress);
    ASSERT_TRUE(session->start_open(url("a.png")));
    EXPECT_TRUE(session->inq_opening());
    EXPECT_FALSE(session->start_open(url("a.png"))) << "one opening at a time";
    EXPECT_FALSE(session->inq_file_is_open()) << "installed on the GUI thread, after the reading";
    ASSERT_GE(shown.count(), 1);
    EXPECT_TRUE(shown[0][2].toBool()) << "blocking";
    EXPECT_TRUE(shown[0][3].toBool()) << "cancellable";
    ASSERT_TRUE(wait_for_outcome(opened, 1));
    EXPECT_TRUE(opened[0][0].toBool());
    EXPECT_EQ(opened[0][1].toString(), url("a.png"));
    EXPECT_FALSE(opened[0][2].toBool());
    ASSERT_TRUE(session->inq_file_is_open());
    EXPECT_EQ(session->inq_project()->inq_image()->inq_image_width(), 420);
    EXPECT_FALSE(session->inq_modified());
    EXPECT_GE(hidden.count(), 1);
    EXPECT_FALSE(main->inq_modal()->inq_job_shown());

    ASSERT_TRUE(session->save_project(url("a.kzb")));
    session->close();
    ASSERT_TRUE(session->start_open(url("a.kzb")));
    ASSERT_TRUE(wait_for_outcome(opened, 2));
    EXPECT_TRUE(opened[1][0].toBool());
    ASSERT_TRUE(session->inq_file_is_open());
    EXPECT_EQ(session->inq_filename(), url("a.kzb"));
    EXPECT_EQ(session->inq_project()->inq_image()->inq_image_height(), 360);
}

// The document read is installed in pieces, each an event of its own, under the opening's
// progress: a call posted as the reading ends (its progress at 100) runs before the opening
// is told, while the opening still runs and its progress still covers the window (no
// half-installed document shows); once told, the document is whole. A photograph (its
// markup starts) and a project with a person (its modes are prepared and its editing
// starts) alike.
TEST_F(SessionBackgroundOpenTest, ReadDocumentIsInstalledInPiecesUnderTheProgress)
{
    ASSERT_TRUE(open_person_on(*session, squares_photograph(), path("person.png")));
    ASSERT_TRUE(session->save_project(url("person.kzb")));
    session->close();
    write_photo("a.png", 420, 360, 3);
    for (const char* name : {"a.png", "person.kzb"}) {
        SCOPED_TRACE(name);
        QSignalSpy opened(session, &TorvaneSession::fileOpened);
        bool posted = false;
        bool ran = false;
        bool ran_before_told = false;
        bool covered = false;
        const QMetaObject::Connection at_end = QObject::connect(
            main->inq_modal(), &TorvaneModalDlg::showJobProgress, session, [&](const QString&, double percent) {
                if (percent < 100.0 || posted)
                    return;
                posted = true;
                QMetaObject::invokeMethod(
                    session,
                    [&] {
                        ran = true;
                        ran_before_told = opened.count() == 0;
                        covered = session->inq_opening() && main->inq_modal()->inq_job_shown();
                    },
                    Qt::QueuedConnection);
            });
        ASSERT_TRUE(session->start_open(url(name)));
        ASSERT_TRUE(wait_for_outcome(opened, 1));
        QObject::disconnect(at_end);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ran || !posted; }, 60000));
        EXPECT_TRUE(opened[0][0].toBool());
        EXPECT_TRUE(posted);
        EXPECT_TRUE(ran_before_told) << "the installation ran in one event";
        EXPECT_TRUE(covered);
        ASSERT_TRUE(session->inq_file_is_open());
        EXPECT_FALSE(session->inq_opening());
        EXPECT_FALSE(session->inq_modified());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !main->inq_modal()->inq_job_shown(); }, 60000));
    }
    EXPECT_EQ(session->inq_project()->inq_no_body_models(), 1);
    EXPECT_EQ(session->inq_filename(), url("person.kzb"));
}

// A project that cannot be read, a photograph that cannot be decoded and an opening the
// user cancels leave the open document exactly as it was: the same document, its changes
// and its state; the failures say why, the cancel says nothing.
TEST_F(SessionBackgroundOpenTest, FailedOrCancelledOpeningKeepsTheOpenDocument)
{
    write_photo("open.png", 400, 340, 7);
    ASSERT_TRUE(session->open(url("open.png")));
    session->set_modified(true);
    const uint64_t serial = session->inq_document()->inq_serial();
    {
        QFile broken(path("broken.kzb"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not a project");
        QFile picture(path("broken.jpg"));
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
        picture.write("\xff\xd8\xff not a picture");
    }
    QSignalSpy opened(session, &TorvaneSession::fileOpened);
    QSignalSpy messages(main->inq_signals(), &TorvaneSignals::showMessageDialog);
    const struct
    {
        const char* name;
        bool cancel;
    } cases[] = {{"broken.kzb", false}, {"broken.jpg", false}, {"open.png", true}, {"missing.kzb", false}};
    int outcomes = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int told = messages.count();
        ASSERT_TRUE(session->start_open(url(QString::fromLatin1(c.name))));
        if (c.cancel)
            session->cancel_job();
        ASSERT_TRUE(wait_for_outcome(opened, ++outcomes));
        EXPECT_FALSE(opened.last()[0].toBool());
        EXPECT_EQ(opened.last()[2].toBool(), c.cancel);
        EXPECT_EQ(messages.count(), told + (c.cancel ? 0 : 1));
        if (!c.cancel)
            EXPECT_EQ(messages.last()[0].toString(), QStringLiteral("Load failed"));
        ASSERT_TRUE(session->inq_file_is_open());
        EXPECT_EQ(session->inq_document()->inq_serial(), serial);
        EXPECT_TRUE(session->inq_modified());
        EXPECT_EQ(session->inq_project()->inq_image()->inq_image_width(), 400);
    }
}

// Cancel in the last step of an opening, once the reading has reported 80 % and makes the
// photograph's levels: the opening is given up at once and the document open before stays
// as it was, while the given-up thread goes on making the levels of the document it read,
// which lasts until that thread lets it go. Held at that step (the levels wait until the
// test lets them go), then at a few moments after the report.
TEST_F(SessionBackgroundOpenTest, CancelWhileTheLevelsAreMadeKeepsTheOpenDocument)
{
    write_photo("open.png", 400, 340, 7);
    write_photo("large.jpg", 2400, 1600, 8);
    struct Answers
    {
        ~Answers() { TorvaneTestAnswers::clear_answers(); }
    } answers;
    TorvaneBackgroundJob* job = session->inq_open_job();
    QSignalSpy opened(session, &TorvaneSession::fileOpened);
    // -1: held at the levels; else Cancel that many milliseconds after the 80 % report.
    for (const int delay : {-1, 0, 1, 5, 20}) {
        SCOPED_TRACE(delay);
        ASSERT_TRUE(session->open(url("open.png")));
        session->set_modified(true);
        const uint64_t serial = session->inq_document()->inq_serial();
        HeldPipe hold(path(QStringLiteral("hold%1").arg(delay + 1)));
        ASSERT_TRUE(hold.made);
        TorvaneTestAnswers::set_answer(QStringLiteral("levels_hold"), delay < 0 ? hold.path : QString());
        bool reported = false;
        bool cancel_asked = false;
        const QMetaObject::Connection at_80 =
            QObject::connect(job, &TorvaneBackgroundJob::progressChanged, session, [&](const QString&, double percent) {
                if (delay < 0 || reported || percent < 80.0)
                    return;
                reported = true;
                QTimer::singleShot(delay, session, [&] {
                    session->cancel_job();
                    cancel_asked = true;
                });
            });
        const int outcomes = opened.count();
        ASSERT_TRUE(session->start_open(url("large.jpg")));
        if (delay < 0) {
            ASSERT_TRUE(hold.wait_until_held());
            session->cancel_job();
        }
        ASSERT_TRUE(wait_for_outcome(opened, outcomes + 1));
        QObject::disconnect(at_80);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !reported || cancel_asked; }, 60000));
        // The given-up thread makes the levels of its own document and ends.
        hold.let_go();
        ASSERT_TRUE(QTest::qWaitFor([] { return TorvaneBackgroundJob::inq_abandoned_running() == 0; }, 60000));
        session->wait_for_released_documents();
        QCoreApplication::processEvents();
        ASSERT_TRUE(session->inq_file_is_open());
        if (delay < 0)
            EXPECT_TRUE(opened.last()[2].toBool()) << "cancelled";
        // A Cancel that came after the reading had ended leaves the photograph opened.
        if (opened.last()[2].toBool()) {
            EXPECT_FALSE(opened.last()[0].toBool());
            EXPECT_EQ(session->inq_document()->inq_serial(), serial);
            EXPECT_TRUE(session->inq_modified());
            EXPECT_EQ(session->inq_project()->inq_image()->inq_image_width(), 400);
        } else {
            EXPECT_EQ(session->inq_project()->inq_image()->inq_image_width(), 2400);
        }
        session->set_modified(false);
    }
}

// The recent projects' files are looked for off the GUI thread, each file apart: a look held
// inside a system call (as by a network share that stopped answering) holds neither the
// window, nor the other files' answers, nor the program's end. A file asked for again while
// its look is held is answered by the look after it, not by the held one; only plain files
// that are there count as there.
TEST_F(SessionBackgroundOpenTest, RecentFilesAreLookedForOffTheGuiThreadEachApart)
{
    struct Answers
    {
        ~Answers() { TorvaneTestAnswers::clear_answers(); }
    } answers;
    write_photo("kept.png", 40, 30, 1);
    ASSERT_TRUE(QDir().mkpath(path("folder.kzb")));
    const QStringList first{url("kept.png"), url("gone.kzb"), url("held.kzb"), url("folder.kzb")};
    QSignalSpy checked(session, &TorvaneSession::filesChecked);
    // The answer for one file: whether it was found missing (nothing while unanswered).
    const auto answer_for = [&checked](const QString& file) -> std::optional<bool> {
        for (const QList<QVariant>& told : checked)
            if (told[0].toStringList() == QStringList{file}) {
                EXPECT_TRUE(told[1].toStringList().isEmpty() || told[1].toStringList() == QStringList{file});
                return !told[1].toStringList().isEmpty();
            }
        return std::nullopt;
    };
    {
        HeldPipe hold(path("hold"));
        TorvaneTestAnswers::set_answer(QStringLiteral("files_hold:held.kzb"), hold.path);
        session->start_files_check(first);
        ASSERT_TRUE(hold.wait_until_held());
        // The other files are answered while the held one waits.
        ASSERT_TRUE(QTest::qWaitFor([&] { return checked.count() == 3; }, 60000)) << checked.count();
        EXPECT_EQ(answer_for(url("kept.png")), std::optional<bool>(false));
        EXPECT_EQ(answer_for(url("gone.kzb")), std::optional<bool>(true));
        EXPECT_EQ(answer_for(url("folder.kzb")), std::optional<bool>(true));
        EXPECT_EQ(answer_for(url("held.kzb")), std::nullopt);
        // Written meanwhile and asked for again: the held look, which looked before, does not
        // answer for it; the look after it does.
        {
            QFile written(path("held.kzb"));
            ASSERT_TRUE(written.open(QIODevice::WriteOnly));
        }
        session->start_files_check(QStringList{url("held.kzb")});
        bool answered = false;
        QMetaObject::invokeMethod(session, [&answered] { answered = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 60000));
        EXPECT_EQ(checked.count(), 3);
        TorvaneTestAnswers::set_answer(QStringLiteral("files_hold:held.kzb"), QString());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return checked.count() == 4; }, 60000));
    EXPECT_EQ(answer_for(url("held.kzb")), std::optional<bool>(false));

    // Held when the program ends: the end does not wait for the look.
    HeldPipe stuck(path("stuck"));
    TorvaneTestAnswers::set_answer(QStringLiteral("files_hold"), stuck.path);
    session->start_files_check(QStringList{url("kept.png")});
    ASSERT_TRUE(stuck.wait_until_held());
    main.reset();
    session = nullptr;
    EXPECT_EQ(TorvaneBackgroundJob::inq_abandoned_running(), 1);
    stuck.let_go();
    ASSERT_TRUE(QTest::qWaitFor([] { return TorvaneBackgroundJob::inq_abandoned_running() == 0; }, 60000));
}

// The program going while a photograph is read: the reading stops and nothing is installed.
TEST_F(SessionBackgroundOpenTest, EndingDuringAnOpeningStopsIt)
{
    write_photo("late.png", 420, 360, 9);
    ASSERT_TRUE(session->start_open(url("late.png")));
    main.reset();
    session = nullptr;
    SUCCEED();
}

// An autosave still being written while a photograph is opened: the window's progress
// shows the opening in front (it owns the window) with the autosave's row under it,
// whichever of them reported last; the autosave's row stays after the opening ended, and
// the display goes when both have.
TEST_F(SessionBackgroundOpenTest, OverlappingJobsAreEachShown)
{
    write_photo("open.png", 400, 340, 11);
    write_photo("next.png", 420, 360, 12);
    ASSERT_TRUE(session->open(url("open.png")));
    session->set_modified(true);
    // The autosave's write is held at its end until the opening is over.
    HeldSave held;
    TorvaneModalDlg* modal = main->inq_modal();
    ASSERT_TRUE(session->autosave_in_background());
    ASSERT_TRUE(held.wait_until_held());
    ASSERT_TRUE(QTest::qWaitFor([&] { return modal->inq_job_shown(); }, 30000));
    EXPECT_EQ(modal->inq_lead_job_title(), TorvaneSession::tr("autosaving project"));

    QSignalSpy shown(modal, &TorvaneModalDlg::showJobProgress);
    QSignalSpy opened(session, &TorvaneSession::fileOpened);
    ASSERT_TRUE(session->start_open(url("next.png")));
    ASSERT_TRUE(wait_for_outcome(opened, 1));
    ASSERT_TRUE(opened[0][0].toBool());
    // From the opening's first report to its end, it leads and the autosave is listed.
    int first = -1, last = -1;
    for (int i = 0; i < shown.count(); ++i)
        if (shown[i][0].toString() == TorvaneSession::tr("opening photograph")) {
            first = first < 0 ? i : first;
            last = i;
        }
    ASSERT_GE(first, 0) << "the opening was shown";
    for (int i = first; i <= last; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[i][0].toString(), TorvaneSession::tr("opening photograph"));
        EXPECT_TRUE(shown[i][2].toBool()) << "blocking";
        const QVariantList others = shown[i][4].toList();
        ASSERT_EQ(others.size(), 1);
        EXPECT_EQ(others[0].toMap().value("title").toString(), TorvaneSession::tr("autosaving project"));
    }
    // The opening's row went with it; the autosave's is still shown.
    EXPECT_TRUE(modal->inq_job_shown());
    EXPECT_EQ(modal->inq_lead_job_title(), TorvaneSession::tr("autosaving project"));
    EXPECT_TRUE(modal->inq_other_jobs().isEmpty());

    held.let_go();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->inq_autosave_job()->is_running(); }, 30000));
    EXPECT_FALSE(modal->inq_job_shown());
}
