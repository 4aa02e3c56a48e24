// What the GUI thread does around a save without waiting on a file system: the look at the
// file a save replaces, the look at the file a save wrote and the look at the file the Save
// As or export dialog proposes run off the GUI thread (a share that stopped answering holds
// them, not the window), and the autosave's readiness check writes its test file only
// inside the autosave folder.
#include "AuthoringTools/Torvane/Session/TorvaneBackgroundJob.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "Utility/tests/UtilityTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include <system_error>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class SessionSaveLookTest : public SessionFixture
{
protected:
    ~SessionSaveLookTest() override { TorvaneTestAnswers::clear_answers(); }

    QString write_photo(const QString& name)
    {
        EXPECT_TRUE(random_blocks_picture(360, 320, 16, 5).save(path(name)));
        return path(name);
    }
    // A photograph opened and saved as a.kzb, modified since.
    void open_saved_project()
    {
        write_photo("a.png");
        ASSERT_TRUE(session->open_lite(url("a.png")));
        ASSERT_TRUE(session->save_project(url("a.kzb")));
        session->set_modified(true);
    }
    // A save of a.kzb started, held at the hold point of the key (on the pipe).
    void start_save_held_at(HeldPipe& hold, const char* key)
    {
        ASSERT_TRUE(hold.made);
        TorvaneTestAnswers::set_answer(QString::fromLatin1(key), hold.path);
        ASSERT_TRUE(session->start_save_project(url("a.kzb")));
        ASSERT_TRUE(hold.wait_until_held());
    }
    // The window's event loop runs a call posted now: the GUI thread is not held.
    bool gui_thread_answers()
    {
        bool answered = false;
        QMetaObject::invokeMethod(session, [&answered] { answered = true; }, Qt::QueuedConnection);
        return QTest::qWaitFor([&] { return answered; }, 60000);
    }
    static bool wait_for_abandoned_threads()
    {
        return QTest::qWaitFor([] { return TorvaneBackgroundJob::inq_abandoned_running() == 0; }, 60000);
    }
    TorvaneSignals* hub() const { return main->inq_signals(); }
};

} // namespace

// The look at the file a save replaces is held (as by a share that stopped answering): the
// GUI thread goes on answering and other commands run meanwhile; the look answers once let
// go, with the question as the file then is: nothing to ask for a file as it was saved, the
// changed-on-disk question for one changed while the look was held. A look whose document
// was closed meanwhile, or which was cancelled, answers that nothing is to be saved.
TEST_F(SessionSaveLookTest, HeldLookBeforeASaveLeavesTheWindowAnswering)
{
    const struct
    {
        const char* name;
        // While the look is held: the file changed on disk, the document closed, Cancel.
        bool change = false;
        bool close = false;
        bool cancel = false;
        bool answered = true;
        const char* key = "";
    } cases[] = {{"unchanged"},
                 {"changed on disk while held", true, false, false, true, "changed_on_disk"},
                 {"closed while held", false, true, false, false},
                 {"cancelled while held", false, false, true, false}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path("a.kzb"));
        ASSERT_NO_FATAL_FAILURE(open_saved_project());
        QSignalSpy looked(session, &TorvaneSession::saveLooked);
        HeldPipe hold(path(QStringLiteral("hold%1").arg(++round)));
        ASSERT_TRUE(hold.made);
        TorvaneTestAnswers::set_answer(QStringLiteral("save_look_hold"), hold.path);
        const int look = session->start_save_look(url("a.kzb"));
        ASSERT_TRUE(hold.wait_until_held());
        EXPECT_TRUE(session->inq_save_looking());
        EXPECT_TRUE(gui_thread_answers());
        // Another command runs meanwhile: the autosave is written.
        session->autosave_now();
        EXPECT_TRUE(QFile::exists(session->inq_autosave_path(false)));
        EXPECT_EQ(looked.count(), 0);
        if (c.change) {
            QFile file(path("a.kzb"));
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write("someone else's bytes");
        }
        if (c.close)
            session->close();
        if (c.cancel) {
            session->cancel_job();
            // Given up at once, still held.
            ASSERT_TRUE(QTest::qWaitFor([&] { return looked.count() == 1; }, 60000));
        }
        hold.let_go();
        ASSERT_TRUE(QTest::qWaitFor([&] { return looked.count() == 1; }, 60000));
        ASSERT_TRUE(wait_for_abandoned_threads());
        QCoreApplication::processEvents();
        EXPECT_EQ(looked.count(), 1);
        EXPECT_FALSE(session->inq_save_looking());
        EXPECT_EQ(looked[0][0].toInt(), look);
        EXPECT_EQ(looked[0][1].toString(), url("a.kzb"));
        EXPECT_EQ(looked[0][3].toBool(), c.answered);
        const QVariantMap question = looked[0][2].toMap();
        EXPECT_EQ(question.value(QStringLiteral("key")).toString(), QString::fromLatin1(c.key));
        TorvaneTestAnswers::clear_answers();
        session->set_modified(false);
        session->close();
    }
}

// Two saves asked for while the first one's look is held: the held look is given up (it
// answers that nothing is to be saved) and the second is looked at and answered at once,
// whatever the first does later. A look that saw the file before a save of the session
// ended looks again, so a save that replaced the file is not taken for a change on disk.
TEST_F(SessionSaveLookTest, SecondSaveGivesTheHeldLookUp)
{
    ASSERT_NO_FATAL_FAILURE(open_saved_project());
    QSignalSpy looked(session, &TorvaneSession::saveLooked);
    HeldPipe hold(path("hold"));
    TorvaneTestAnswers::set_answer(QStringLiteral("save_look_hold"), hold.path);
    const int first = session->start_save_look(url("a.kzb"));
    ASSERT_TRUE(hold.wait_until_held());
    TorvaneTestAnswers::clear_answers();
    const int second = session->start_save_look(url("b.kzb"));
    EXPECT_NE(first, second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return looked.count() == 2; }, 60000));
    EXPECT_EQ(looked[0][0].toInt(), first);
    EXPECT_FALSE(looked[0][3].toBool());
    EXPECT_EQ(looked[1][0].toInt(), second);
    EXPECT_EQ(looked[1][1].toString(), url("b.kzb"));
    EXPECT_TRUE(looked[1][3].toBool());
    EXPECT_FALSE(session->inq_save_looking());
    hold.let_go();
    ASSERT_TRUE(wait_for_abandoned_threads());
    QCoreApplication::processEvents();
    EXPECT_EQ(looked.count(), 2);

    // Looked at while a save of the same file is written and held before its file is
    // looked at: the look answers after the save, with nothing to ask.
    HeldPipe written(path("written"));
    TorvaneTestAnswers::set_answer(QStringLiteral("written_look_hold"), written.path);
    ASSERT_TRUE(session->start_save_project(url("a.kzb")));
    ASSERT_TRUE(written.wait_until_held());
    const int third = session->start_save_look(url("a.kzb"));
    QSignalSpy saved(session, &TorvaneSession::projectSaved);
    written.let_go();
    ASSERT_TRUE(QTest::qWaitFor([&] { return looked.count() == 3 && saved.count() == 1; }, 60000));
    EXPECT_TRUE(saved[0][0].toBool());
    EXPECT_EQ(looked[2][0].toInt(), third);
    EXPECT_TRUE(looked[2][3].toBool());
    EXPECT_TRUE(looked[2][2].toMap().isEmpty()) << looked[2][2].toMap().value("text").toString().toStdString();
}

// The look at the file a save wrote (its stamp, which the next save compares) is held: the
// GUI thread goes on answering, and the save ends once it is let go, the file remembered as
// written (the next save asks nothing).
TEST_F(SessionSaveLookTest, HeldLookAfterAWriteLeavesTheWindowAnswering)
{
    ASSERT_NO_FATAL_FAILURE(open_saved_project());
    QSignalSpy saved(session, &TorvaneSession::projectSaved);
    HeldPipe hold(path("hold"));
    TorvaneTestAnswers::set_answer(QStringLiteral("written_look_hold"), hold.path);
    ASSERT_TRUE(session->start_save_project(url("a.kzb")));
    ASSERT_TRUE(hold.wait_until_held());
    EXPECT_TRUE(gui_thread_answers());
    EXPECT_TRUE(session->inq_saving());
    EXPECT_EQ(saved.count(), 0);
    hold.let_go();
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.count() == 1; }, 60000));
    EXPECT_TRUE(saved[0][0].toBool());
    EXPECT_FALSE(session->inq_modified());
    TorvaneTestAnswers::clear_answers();
    EXPECT_TRUE(session->inq_save_question(url("a.kzb")).isEmpty());
}

// A termination request while a look is held (the look before a save, or before the Save As
// or the export dialog, at its folder, its listing or its file) is acted on at once: the
// termination autosave holds the work, the program ends, and its end does not wait for the
// look.
TEST_F(SessionSaveLookTest, TerminationDuringAHeldLookWritesTheAutosaveAndEnds)
{
    const struct
    {
        const char* name;
        const char* hold;
        void (*start)(TorvaneSession& session, const QString& project);
    } cases[] = {
        {"before a save", "save_look_hold", [](TorvaneSession& s, const QString& project) { s.start_save_look(project); }},
        {"before the Save As dialog", "dialog_look_hold", [](TorvaneSession& s, const QString&) { s.start_dialog_look(""); }},
        {"before the export dialog", "dialog_look_hold", [](TorvaneSession& s, const QString&) { s.start_dialog_look("jpg"); }},
        {"before the Save As dialog, its folder listed", "dialog_listing_hold",
         [](TorvaneSession& s, const QString&) { s.start_dialog_look(""); }},
        {"before the export dialog, its folder answered", "dialog_file_hold",
         [](TorvaneSession& s, const QString&) { s.start_dialog_look("jpg"); }}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (round > 0) {
            main = make_main();
            session = main->inq_session();
        }
        QFile::remove(path("a.kzb"));
        ASSERT_NO_FATAL_FAILURE(open_saved_project());
        HeldPipe hold(path(QStringLiteral("hold%1").arg(++round)));
        ASSERT_TRUE(hold.made);
        TorvaneTestAnswers::set_answer(QString::fromLatin1(c.hold), hold.path);
        c.start(*session, url("a.kzb"));
        ASSERT_TRUE(hold.wait_until_held());
        const QString own = session->inq_autosave_path(true);
        ASSERT_FALSE(QFile::exists(own));
        QMetaObject::invokeMethod(session, &TorvaneSession::autosave_and_quit, Qt::QueuedConnection);
        EXPECT_EQ(run_until_the_program_ends(), 0);
        EXPECT_TRUE(QFile::exists(own)) << "the termination autosave was not written";
        main.reset();
        session = nullptr;
        EXPECT_EQ(TorvaneBackgroundJob::inq_abandoned_running(), 1);
        hold.let_go();
        ASSERT_TRUE(wait_for_abandoned_threads());
        TorvaneTestAnswers::clear_answers();
    }
}

// The file the Save As dialog (no extension) and the export dialog propose, looked at off
// the GUI thread: the project's own file; the export's file of the project's name, or that
// name with "-edited" once such a file is there; the same name in the user's pictures
// folder when the project's folder went.
TEST_F(SessionSaveLookTest, DialogLookProposesTheFileAsItsFolderAnswers)
{
    ASSERT_NO_FATAL_FAILURE(open_saved_project());
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    ASSERT_FALSE(pictures.isEmpty());
    const struct
    {
        const char* extension;
        // A file written beside the project first; the folder the project is saved in then
        // removed.
        const char* there;
        const char* saved_in;
        QString proposed;
    } cases[] = {{"", "", "", path("a.kzb")},
                 {"jpg", "", "", path("a.jpg")},
                 {"jpg", "a.jpg", "", path("a-edited.jpg")},
                 {"", "", "gone", QDir(pictures).filePath("b.kzb")},
                 {"png", "", "gone", QDir(pictures).filePath("b.png")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.extension) + " " + c.there + " " + c.saved_in);
        if (*c.there != 0)
            ASSERT_TRUE(random_blocks_picture(40, 30, 8, 2).save(path(c.there)));
        if (*c.saved_in != 0) {
            const QString folder = path(c.saved_in);
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(session->save_project(QUrl::fromLocalFile(folder + "/b.kzb").toString()));
            ASSERT_TRUE(QDir(folder).removeRecursively());
        }
        QSignalSpy looked(session, &TorvaneSession::dialogLooked);
        const int look = session->start_dialog_look(QString::fromLatin1(c.extension));
        ASSERT_TRUE(QTest::qWaitFor([&] { return looked.count() == 1; }, 60000));
        EXPECT_EQ(looked[0][0].toInt(), look);
        EXPECT_EQ(QUrl(looked[0][1].toString()).toLocalFile(), c.proposed);
        EXPECT_FALSE(session->inq_dialog_looking());
        // What the look looked at, as its calls answered: the folder it lists is the one
        // proposed, with what is in it, and the file proposed, there or not.
        const TorvaneSession::DialogLookSeen& seen = session->inq_dialog_look_seen();
        const QString folder = QFileInfo(c.proposed).absolutePath();
        EXPECT_EQ(seen.listed, folder);
        EXPECT_EQ(seen.folders.last(), folder);
        EXPECT_EQ(seen.entries.size(),
                  QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size());
        if (*c.saved_in == 0)
            EXPECT_TRUE(seen.entries.contains(QStringLiteral("a.png"))) << seen.entries.join(' ').toStdString();
        EXPECT_EQ(seen.file, c.proposed);
        EXPECT_EQ(seen.file_there, QFile::exists(c.proposed));
    }
}

// The look before the Save As or the export dialog is held (as by a share that stopped
// answering) before the folder is looked at, or once the folder has answered, before it is
// listed or before the file is looked at (a share that answers for the folder and not for
// what is in it): the GUI thread goes on answering and other commands run meanwhile; let go,
// it proposes the file. Cancel gives it up at once and proposes the name in the pictures
// folder; a document closed meanwhile, or a second dialog asked for, opens no dialog for it
// (the second look is answered at once). The look's row is gone by the time it answers.
TEST_F(SessionSaveLookTest, HeldDialogLookLeavesTheWindowAnswering)
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const struct
    {
        const char* name;
        // Where the look is held: before the folder, its listing or the file is looked at.
        const char* hold;
        const char* extension;
        bool cancel = false;
        bool close = false;
        bool again = false;
        QString proposed;
    } cases[] = {{"let go", "dialog_look_hold", "jpg", false, false, false, path("a.jpg")},
                 {"cancelled while held", "dialog_look_hold", "jpg", true, false, false, QDir(pictures).filePath("a.jpg")},
                 {"closed while held", "dialog_look_hold", "jpg", false, true, false, QString()},
                 {"asked again while held", "dialog_look_hold", "jpg", false, false, true, QString()},
                 {"Save As held at the listing, let go", "dialog_listing_hold", "", false, false, false, path("a.kzb")},
                 {"Save As held at the file, cancelled", "dialog_file_hold", "", true, false, false,
                  QDir(pictures).filePath("a.kzb")},
                 {"export held at the listing, cancelled", "dialog_listing_hold", "jpg", true, false, false,
                  QDir(pictures).filePath("a.jpg")},
                 {"export held at the file, let go", "dialog_file_hold", "jpg", false, false, false, path("a.jpg")}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path("a.kzb"));
        ASSERT_NO_FATAL_FAILURE(open_saved_project());
        QSignalSpy looked(session, &TorvaneSession::dialogLooked);
        // Whether the look's row was still shown as each answer came (read while `reading` is).
        QList<bool> row_at_answer;
        QObject reading;
        QObject::connect(session, &TorvaneSession::dialogLooked, &reading, [this, &row_at_answer] {
                const TorvaneModalDlg* modal = main->inq_modal();
                bool shown = modal->inq_lead_job() == session->inq_dialog_look_job();
                for (const QVariant& other : modal->inq_other_jobs())
                    shown = shown || other.toMap().value(QStringLiteral("title")).toString().startsWith(
                                         QStringLiteral("looking at the folder"));
                row_at_answer.append(shown);
            });
        HeldPipe hold(path(QStringLiteral("hold%1").arg(++round)));
        ASSERT_TRUE(hold.made);
        TorvaneTestAnswers::set_answer(QString::fromLatin1(c.hold), hold.path);
        QSignalSpy shown(main->inq_modal(), &TorvaneModalDlg::showJobProgress);
        const int look = session->start_dialog_look(QString::fromLatin1(c.extension));
        ASSERT_TRUE(hold.wait_until_held());
        EXPECT_TRUE(session->inq_dialog_looking());
        EXPECT_TRUE(gui_thread_answers());
        // Its row says what waits.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() > 0; }, 30000));
        EXPECT_EQ(shown.last()[0].toString(), *c.extension == 0
                                                  ? TorvaneSession::tr("looking at the folder to save in")
                                                  : TorvaneSession::tr("looking at the folder to export to"));
        // Another command runs meanwhile: the autosave is written.
        session->autosave_now();
        EXPECT_TRUE(QFile::exists(session->inq_autosave_path(false)));
        EXPECT_EQ(looked.count(), 0);
        int second = 0;
        if (c.cancel)
            session->cancel_job();
        if (c.close)
            session->close();
        if (c.again) {
            TorvaneTestAnswers::clear_answers();
            second = session->start_dialog_look("");
        }
        if (c.cancel || c.again) {
            // Answered at once, still held.
            ASSERT_TRUE(QTest::qWaitFor([&] { return looked.count() == (c.again ? 2 : 1); }, 60000));
            EXPECT_FALSE(session->inq_dialog_looking());
        }
        hold.let_go();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !session->inq_dialog_looking(); }, 60000));
        ASSERT_TRUE(wait_for_abandoned_threads());
        QCoreApplication::processEvents();
        ASSERT_EQ(looked.count(), c.again ? 2 : 1);
        EXPECT_EQ(looked[0][0].toInt(), look);
        EXPECT_EQ(QUrl(looked[0][1].toString()).toLocalFile(), c.proposed);
        if (!c.cancel && !c.close && !c.again) {
            // Let go, the look listed the project's folder and looked at the proposed file.
            const TorvaneSession::DialogLookSeen& seen = session->inq_dialog_look_seen();
            EXPECT_EQ(seen.listed, dir.path());
            EXPECT_TRUE(seen.entries.contains(QStringLiteral("a.kzb"))) << seen.entries.join(' ').toStdString();
            EXPECT_EQ(seen.file, c.proposed);
            EXPECT_EQ(seen.file_there, QFile::exists(c.proposed));
        }
        if (c.again) {
            EXPECT_EQ(looked[1][0].toInt(), second);
            EXPECT_EQ(QUrl(looked[1][1].toString()).toLocalFile(), path("a.kzb"));
        }
        EXPECT_FALSE(row_at_answer.contains(true)) << "the look's row was still shown as it answered";
        TorvaneTestAnswers::clear_answers();
        session->set_modified(false);
        session->close();
    }
}

// While a save of the session waits in the folder the Save As and export dialogs would
// propose (held there by its file system, or given up and still held), or a given-up export
// does, a lookup or listing there would hold the dialog and with it the window: the dialogs
// are proposed in the pictures folder, looked at in its place, the folder where the write
// waits not looked at. Once that write has ended, the project's folder is proposed again.
TEST_F(SessionSaveLookTest, DialogOpensInThePicturesFolderWhileAWriteWaitsInItsFolder)
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    ASSERT_FALSE(pictures.isEmpty());
    const struct
    {
        const char* name;
        bool export_picture;
        bool given_up;
    } cases[] = {{"save held", false, false}, {"save given up, still held", false, true},
                 {"export given up, still held", true, true}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path("a.kzb"));
        ASSERT_NO_FATAL_FAILURE(open_saved_project());
        HeldWrites held;
        HeldPipe export_hold(path(QStringLiteral("export hold%1").arg(++round)));
        ASSERT_TRUE(export_hold.made);
        if (c.export_picture) {
            TorvaneTestAnswers::set_answer(QStringLiteral("export_hold"), export_hold.path);
            ASSERT_TRUE(session->start_export(url("a.jpg")));
            ASSERT_TRUE(export_hold.wait_until_held());
            TorvaneTestAnswers::clear_answers();
        } else {
            held.hold(path("a.kzb"));
            ASSERT_TRUE(session->start_save_project(url("a.kzb")));
            ASSERT_TRUE(held.wait_until_held(path("a.kzb")));
        }
        if (c.given_up) {
            session->cancel_job();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !session->inq_saving() && !session->inq_exporting(); }, 60000));
        }
        for (const char* extension : {"", "jpg"}) {
            SCOPED_TRACE(extension);
            QSignalSpy looked(session, &TorvaneSession::dialogLooked);
            const int look = session->start_dialog_look(QString::fromLatin1(extension));
            ASSERT_TRUE(QTest::qWaitFor([&] { return looked.count() == 1; }, 60000));
            EXPECT_EQ(looked[0][0].toInt(), look);
            const QString name = *extension == 0 ? QStringLiteral("a.kzb") : QStringLiteral("a.jpg");
            EXPECT_EQ(QUrl(looked[0][1].toString()).toLocalFile().toStdString(),
                      QDir(pictures).filePath(name).toStdString());
            const TorvaneSession::DialogLookSeen& seen = session->inq_dialog_look_seen();
            EXPECT_EQ(seen.folders, QStringList{QDir::cleanPath(pictures)}) << "the held folder is looked at";
            EXPECT_EQ(seen.listed.toStdString(), QDir::cleanPath(pictures).toStdString());
            EXPECT_EQ(seen.file.toStdString(), QDir(pictures).filePath(name).toStdString());
        }

        held.let_go(path("a.kzb"));
        export_hold.let_go();
        ASSERT_TRUE(wait_for_abandoned_threads());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !session->inq_saving() && !session->inq_exporting(); }, 60000));
        QSignalSpy looked(session, &TorvaneSession::dialogLooked);
        session->start_dialog_look("");
        ASSERT_TRUE(QTest::qWaitFor([&] { return looked.count() == 1; }, 60000));
        EXPECT_EQ(QUrl(looked[0][1].toString()).toLocalFile().toStdString(), path("a.kzb").toStdString());
        TorvaneTestAnswers::clear_answers();
        session->set_modified(false);
        session->close();
    }
}

// The pictures folder is itself the folder where a save of the session waits (pictures kept
// on a share, the project saved there): the dialogs fall back past it to the home folder,
// looked at on the look's job. Where the home folder waits too (a save held in it, the
// pictures folder inside it), no dialog opens and the user is told which folders do not
// answer and what to do. A look held in the pictures folder and given up with Cancel falls
// back past it as well.
TEST_F(SessionSaveLookTest, TheFallbackSkipsTheFoldersWhereWorkWaits)
{
    const QString home = path("home");
    const QString pictures = home + QStringLiteral("/Pictures");
    ASSERT_TRUE(QDir().mkpath(pictures));
    UtilityTestSupport::ScopedEnv home_env("HOME", QFile::encodeName(home));
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString(), pictures.toStdString());
    EXPECT_TRUE(random_blocks_picture(360, 320, 16, 5).save(pictures + "/a.png"));
    ASSERT_TRUE(session->open_lite(QUrl::fromLocalFile(pictures + "/a.png").toString()));
    const QString project = pictures + "/a.kzb";
    ASSERT_TRUE(session->save_project(QUrl::fromLocalFile(project).toString()));
    session->set_modified(true);
    QSignalSpy shown(hub(), &TorvaneSignals::showMessageDialog);
    const auto proposal = [this](const QString& extension) {
        QSignalSpy looked(session, &TorvaneSession::dialogLooked);
        const int look = session->start_dialog_look(extension);
        EXPECT_TRUE(QTest::qWaitFor([&] { return looked.count() == 1; }, 60000));
        if (looked.count() != 1)
            return QStringLiteral("no answer");
        EXPECT_EQ(looked[0][0].toInt(), look);
        EXPECT_FALSE(session->inq_dialog_looking());
        return QUrl(looked[0][1].toString()).toLocalFile();
    };

    HeldWrites held;
    held.hold(project);
    ASSERT_TRUE(session->start_save_project(QUrl::fromLocalFile(project).toString()));
    ASSERT_TRUE(held.wait_until_held(project));
    EXPECT_EQ(proposal("").toStdString(), (home + "/a.kzb").toStdString()) << "proposed where the save waits";
    EXPECT_EQ(proposal("jpg").toStdString(), (home + "/a.jpg").toStdString()) << "proposed where the save waits";
    EXPECT_TRUE(shown.isEmpty());

    // The save given up, still held; a second save held in the home folder itself.
    session->cancel_job();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->inq_saving(); }, 60000));
    shown.clear();
    const QString second = home + "/b.kzb";
    held.hold(second);
    ASSERT_TRUE(session->start_save_project(QUrl::fromLocalFile(second).toString()));
    ASSERT_TRUE(held.wait_until_held(second));
    EXPECT_EQ(proposal("").toStdString(), std::string()) << "a dialog opens where nothing answers";
    ASSERT_EQ(shown.count(), 1) << "nothing told";
    const QString text = shown[0][1].toString();
    const QStringList lines = text.split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(pictures) && lines.contains(home)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Cancel")) && text.contains(QStringLiteral("close"))) << text.toStdString();
    held.let_go(project);
    held.let_go(second);
    ASSERT_TRUE(wait_for_abandoned_threads());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->inq_saving(); }, 60000));

    // The look held in the pictures folder, given up with Cancel.
    ASSERT_TRUE(session->save_project(QUrl::fromLocalFile(project).toString()));
    session->set_modified(true);
    shown.clear();
    QSignalSpy looked(session, &TorvaneSession::dialogLooked);
    HeldPipe hold(path("hold"));
    ASSERT_TRUE(hold.made);
    TorvaneTestAnswers::set_answer(QStringLiteral("dialog_look_hold"), hold.path);
    session->start_dialog_look("");
    ASSERT_TRUE(hold.wait_until_held());
    session->cancel_job();
    ASSERT_TRUE(QTest::qWaitFor([&] { return looked.count() == 1; }, 60000)) << "Cancel waited for the look";
    EXPECT_EQ(QUrl(looked[0][1].toString()).toLocalFile().toStdString(), (home + "/a.kzb").toStdString());
    hold.let_go();
    ASSERT_TRUE(wait_for_abandoned_threads());
    EXPECT_TRUE(shown.isEmpty());
    session->set_modified(false);
}

// A Save As asked while a save is held. Held while its file is written, the save can still
// be given up: the user is told so, and the Save As waits. Held at its rename over the old
// file or after it, past the point where Cancel gives it up, the file is written and waits
// for its folder to confirm it: the user is told that, not of a Cancel, and the Save As to
// another folder starts at once and is written while the first save is still held.
TEST_F(SessionSaveLookTest, ASaveAsBehindAHeldSaveIsToldWhatIsTrue)
{
    const struct
    {
        const char* hold;
        bool past_give_up;
    } cases[] = {{"save_flush_hold", false}, {"save_rename_hold", true}, {"save_renamed_hold", true}};
    const QString elsewhere = path("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hold);
        QFile::remove(path("a.kzb"));
        ASSERT_NO_FATAL_FAILURE(open_saved_project());
        QSignalSpy rows(main->inq_modal(), &TorvaneModalDlg::showJobProgress);
        QSignalSpy saved(session, &TorvaneSession::projectSaved);
        QSignalSpy looked(session, &TorvaneSession::saveLooked);
        QSignalSpy shown(hub(), &TorvaneSignals::showMessageDialog);
        HeldPipe hold(path(QStringLiteral("hold%1").arg(++round)));
        ASSERT_NO_FATAL_FAILURE(start_save_held_at(hold, c.hold));
        // Only the first save is held.
        TorvaneTestAnswers::clear_answers();
        if (c.past_give_up)
            ASSERT_TRUE(QTest::qWaitFor([&] { return !rows.isEmpty() && !rows.last()[3].toBool(); }, 30000));
        const QString target = QDir(elsewhere).filePath(QStringLiteral("b%1.kzb").arg(round));
        const int look = session->start_save_look(QUrl::fromLocalFile(target).toString());
        ASSERT_EQ(shown.count(), 1) << "nothing told of the held save";
        EXPECT_EQ(shown[0][0].toString(), QStringLiteral("Saving"));
        const QString text = shown[0][1].toString();
        EXPECT_TRUE(text.contains(path("a.kzb"))) << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral("Cancel")), !c.past_give_up) << text.toStdString();
        if (c.past_give_up) {
            EXPECT_TRUE(text.contains(QStringLiteral("is written"))) << text.toStdString();
            ASSERT_TRUE(QTest::qWaitFor([&] { return looked.count() == 1; }, 60000)) << "the Save As waited";
            EXPECT_EQ(looked[0][0].toInt(), look);
            EXPECT_TRUE(looked[0][3].toBool());
            ASSERT_TRUE(session->start_save_project(QUrl::fromLocalFile(target).toString()));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !saved.isEmpty() && saved.last()[0].toBool(); }, 60000));
            EXPECT_EQ(QUrl(saved.last()[1].toString()).toLocalFile(), target);
            EXPECT_TRUE(QFile::exists(target));
            EXPECT_FALSE(session->inq_modified());
            EXPECT_EQ(QUrl(session->inq_filename()).toLocalFile(), target);
        } else {
            EXPECT_TRUE(gui_thread_answers());
            EXPECT_EQ(looked.count(), 0) << "the Save As did not wait for the save it could give up";
        }
        hold.let_go();
        ASSERT_TRUE(wait_for_abandoned_threads());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !session->inq_saving() && !session->inq_save_looking(); }, 60000));
        QCoreApplication::processEvents();
        EXPECT_EQ(shown.count(), 1) << shown.last()[1].toString().toStdString();
        if (c.past_give_up) {
            // The held save ended by itself; the project is the Save As's file.
            EXPECT_EQ(QUrl(session->inq_filename()).toLocalFile(), target);
            EXPECT_FALSE(session->inq_modified());
        }
        TorvaneTestAnswers::clear_answers();
        session->set_modified(false);
        session->close();
    }
}

// A save whose write is held (a share that stopped answering) offers a Cancel in its row. A
// save elsewhere asked meanwhile tells at once that it waits for the held one and how to
// give that one up; Cancel gives the held save up: the document stays modified, its file
// stays as it was, and the waiting save goes on and is written. Let go later, the given-up
// save replaces nothing and leaves nothing beside its file.
TEST_F(SessionSaveLookTest, CancelGivesAHeldSaveUpAndASaveElsewhereRuns)
{
    ASSERT_NO_FATAL_FAILURE(open_saved_project());
    QFile old_file(path("a.kzb"));
    ASSERT_TRUE(old_file.open(QIODevice::ReadOnly));
    const QByteArray before = old_file.readAll();
    old_file.close();
    QSignalSpy rows(main->inq_modal(), &TorvaneModalDlg::showJobProgress);
    QSignalSpy saved(session, &TorvaneSession::projectSaved);
    QSignalSpy looked(session, &TorvaneSession::saveLooked);
    QSignalSpy shown(hub(), &TorvaneSignals::showMessageDialog);
    HeldWrites held;
    held.hold(path("a.kzb"));
    ASSERT_TRUE(session->start_save_project(url("a.kzb")));
    ASSERT_TRUE(held.wait_until_held(path("a.kzb")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rows.isEmpty(); }, 60000));
    EXPECT_TRUE(rows.last()[3].toBool()) << "the held save's row offers no Cancel";

    const int look = session->start_save_look(url("local.kzb"));
    ASSERT_EQ(shown.count(), 1) << "nothing told of the save waited for";
    EXPECT_EQ(shown[0][0].toString(), QStringLiteral("Saving"));
    EXPECT_TRUE(shown[0][1].toString().contains(path("a.kzb")));
    EXPECT_TRUE(shown[0][1].toString().contains(QStringLiteral("Cancel")));

    session->cancel_job();
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.count() == 1; }, 60000)) << "the held save was not given up";
    EXPECT_FALSE(saved[0][0].toBool());
    EXPECT_TRUE(session->inq_modified());
    EXPECT_FALSE(session->inq_saving());
    ASSERT_TRUE(QTest::qWaitFor([&] { return looked.count() == 1; }, 60000));
    EXPECT_EQ(looked[0][0].toInt(), look);
    EXPECT_TRUE(looked[0][3].toBool());
    ASSERT_TRUE(session->start_save_project(url("local.kzb")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.count() == 2; }, 60000));
    EXPECT_TRUE(saved[1][0].toBool());
    EXPECT_FALSE(session->inq_modified());
    EXPECT_TRUE(QFile::exists(path("local.kzb")));

    held.let_go(path("a.kzb"));
    ASSERT_TRUE(wait_for_abandoned_threads());
    ASSERT_TRUE(old_file.open(QIODevice::ReadOnly));
    EXPECT_EQ(old_file.readAll(), before) << "the given-up save replaced its file";
    EXPECT_TRUE(QDir(dir.path()).entryList({"a.kzb.*", ".a.kzb*"}, QDir::Files | QDir::Hidden).isEmpty());
}

// Cancel of a save held in the last steps of its write, as by a share that stopped
// answering there. Held while its last bytes are flushed or the file is synced, the save is
// given up at once and told as cancelled (not as an error): the document stays modified
// and, let go, the save replaces nothing and leaves nothing beside the file. Held at the
// rename over the old file, just after it or in the look at the written file, its new file
// is taking the old one's place: Cancel is no longer offered nor acted on, and the save is
// told as saved once it ends, the document saved and the file's stamp taken (the next save
// asks nothing about a change on disk).
TEST_F(SessionSaveLookTest, CancelOfASaveHeldInItsLastStepsIsToldAsWhatHappened)
{
    const struct
    {
        const char* hold;
        // The new file takes the old one's place whatever the Cancel.
        bool replaces;
    } cases[] = {{"save_flush_hold", false},
                 {"save_sync_hold", false},
                 {"save_rename_hold", true},
                 {"save_renamed_hold", true},
                 {"written_look_hold", true}};
    const auto inode = [this] {
        struct stat status {};
        return ::stat(QFile::encodeName(path("a.kzb")).constData(), &status) == 0 ? status.st_ino : ino_t(0);
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hold);
        QFile::remove(path("a.kzb"));
        ASSERT_NO_FATAL_FAILURE(open_saved_project());
        const ino_t before = inode();
        ASSERT_NE(before, ino_t(0));
        QSignalSpy rows(main->inq_modal(), &TorvaneModalDlg::showJobProgress);
        QSignalSpy saved(session, &TorvaneSession::projectSaved);
        QSignalSpy shown(hub(), &TorvaneSignals::showMessageDialog);
        HeldPipe hold(path(QStringLiteral("hold%1").arg(++round)));
        ASSERT_NO_FATAL_FAILURE(start_save_held_at(hold, c.hold));
        if (c.replaces)
            EXPECT_TRUE(QTest::qWaitFor([&] { return !rows.isEmpty() && !rows.last()[3].toBool(); }, 30000))
                << "Cancel is offered while the new file takes the old one's place";
        session->cancel_job();
        if (!c.replaces) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return saved.count() == 1; }, 60000)) << "the held save was not given up";
            EXPECT_FALSE(saved[0][0].toBool());
            EXPECT_TRUE(session->inq_modified());
            ASSERT_EQ(shown.count(), 1);
            EXPECT_EQ(shown[0][0].toString(), QStringLiteral("Save cancelled"));
            EXPECT_TRUE(shown[0][1].toString().contains(QStringLiteral("was cancelled; the file was left as it was")))
                << shown[0][1].toString().toStdString();
            EXPECT_TRUE(shown[0][1].toString().contains(path("a.kzb"))) << shown[0][1].toString().toStdString();
        } else {
            EXPECT_TRUE(gui_thread_answers());
            EXPECT_EQ(saved.count(), 0) << "told before the save ended";
            EXPECT_TRUE(session->inq_saving());
        }
        hold.let_go();
        ASSERT_TRUE(QTest::qWaitFor([&] { return saved.count() == 1 && !session->inq_saving(); }, 60000));
        ASSERT_TRUE(wait_for_abandoned_threads());
        QCoreApplication::processEvents();
        EXPECT_EQ(saved.count(), 1);
        EXPECT_EQ(saved[0][0].toBool(), c.replaces);
        EXPECT_EQ(session->inq_modified(), !c.replaces);
        EXPECT_EQ(inode() != before, c.replaces) << "the file was replaced, or not, against what was told";
        if (c.replaces)
            EXPECT_TRUE(shown.isEmpty()) << shown[0][1].toString().toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList({"a.kzb.*", ".a.kzb*"}, QDir::Files | QDir::Hidden), QStringList());
        TorvaneTestAnswers::clear_answers();
        const QVariantMap question = session->inq_save_question(url("a.kzb"));
        EXPECT_TRUE(question.isEmpty()) << question.value(QStringLiteral("text")).toString().toStdString();
        session->set_modified(false);
        session->close();
    }
}

// Two windows on one project (two sessions, each with an edit of its own). A save whose
// new file is whole takes the project's place only while the project is still the file
// its look saw: held in its last steps while the other window saves the same project, it
// replaces nothing; its document stays modified, the user is told, nothing is left beside
// the file, and the file holds the other window's work. The next save there asks "Replace
// the project?" and, answered Yes, replaces it. Either window may be the one held. With no
// save meanwhile, or only the file's mode changed (a backup tool, say), the held save
// replaces the file as before; a save that ended before the other's look makes that look
// ask.
TEST_F(SessionSaveLookTest, ASaveReplacesNothingThatAnotherWindowSavedWhileItWasWritten)
{
    const struct
    {
        const char* name;
        // The step the first save is held at, and which session makes it.
        const char* hold;
        bool held_is_first;
        // The other session saves while it is held; else after it ended.
        bool other_saves_meanwhile;
        bool other_saves = true;
        bool mode_changed_meanwhile = false;
    } cases[] = {{"nothing else meanwhile", "save_sync_hold", true, false, false},
                 {"the file's mode changed meanwhile", "save_sync_hold", true, false, false, true},
                 {"the second saves while the first syncs", "save_sync_hold", true, true},
                 {"the first saves while the second syncs", "save_sync_hold", false, true},
                 {"the second saves while the first flushes", "save_flush_hold", true, true},
                 {"the second saves after the first ended", "save_sync_hold", true, false}};
    const auto bytes_of = [this] {
        QFile file(path("a.kzb"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Looks at the file, as the window does before a save; the question it asks.
    const auto look = [this](TorvaneSession* s) {
        QSignalSpy looked(s, &TorvaneSession::saveLooked);
        const int asked = s->start_save_look(url("a.kzb"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return looked.count() == 1; }, 60000));
        EXPECT_EQ(looked.value(0).value(0).toInt(), asked);
        return looked.value(0).value(2).toMap();
    };
    // Looks, then saves (a look that asks is answered Yes); whether the file was written.
    const auto save = [this, &look](TorvaneSession* s, QVariantMap* asked) {
        *asked = look(s);
        QSignalSpy saved(s, &TorvaneSession::projectSaved);
        EXPECT_TRUE(s->start_save_project(url("a.kzb")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return saved.count() == 1 && !s->inq_saving(); }, 60000));
        return saved.value(0).value(0).toBool();
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path("a.kzb"));
        write_photo("a.png");
        ASSERT_TRUE(session->open_lite(url("a.png")));
        ASSERT_TRUE(session->save_project(url("a.kzb")));
        std::unique_ptr<TorvaneMain> other_main = make_main();
        TorvaneSession* second = other_main->inq_session();
        for (TorvaneSession* s : {session, second}) {
            ASSERT_TRUE(s->open(url("a.kzb")));
            ASSERT_TRUE(wait_for_opening(s));
        }
        // A different edit in each.
        session->set_second_person(1);
        second->set_second_person(2);
        for (TorvaneSession* s : {session, second})
            s->set_modified(true);
        TorvaneSession* held = c.held_is_first ? session : second;
        TorvaneSession* other = c.held_is_first ? second : session;
        QSignalSpy held_saved(held, &TorvaneSession::projectSaved);
        QSignalSpy shown(held->inq_main()->inq_signals(), &TorvaneSignals::showMessageDialog);

        const QVariantMap first_asked = look(held);
        EXPECT_TRUE(first_asked.isEmpty()) << first_asked.value(QStringLiteral("text")).toString().toStdString();
        HeldPipe hold(path(QStringLiteral("hold%1").arg(++round)));
        ASSERT_TRUE(hold.made);
        TorvaneTestAnswers::set_answer(QString::fromLatin1(c.hold), hold.path);
        ASSERT_TRUE(held->start_save_project(url("a.kzb")));
        ASSERT_TRUE(hold.wait_until_held());
        TorvaneTestAnswers::clear_answers();
        QByteArray others_bytes;
        QVariantMap other_asked;
        if (c.other_saves_meanwhile) {
            ASSERT_TRUE(save(other, &other_asked));
            EXPECT_TRUE(other_asked.isEmpty()) << other_asked.value(QStringLiteral("text")).toString().toStdString();
            EXPECT_FALSE(other->inq_modified());
            others_bytes = bytes_of();
        }
        if (c.mode_changed_meanwhile)
            ASSERT_TRUE(QFile::setPermissions(path("a.kzb"), QFile::permissions(path("a.kzb")) | QFileDevice::ReadGroup));
        hold.let_go();
        ASSERT_TRUE(QTest::qWaitFor([&] { return held_saved.count() == 1 && !held->inq_saving(); }, 60000));
        ASSERT_TRUE(wait_for_abandoned_threads());
        QCoreApplication::processEvents();
        const bool replaced = !c.other_saves_meanwhile;
        EXPECT_EQ(held_saved[0][0].toBool(), replaced);
        EXPECT_EQ(held->inq_modified(), !replaced) << "the title lost its * for a save that replaced nothing";
        EXPECT_EQ(QDir(dir.path()).entryList({"a.kzb.*", ".a.kzb*"}, QDir::Files | QDir::Hidden).join(' ').toStdString(), "");
        if (replaced) {
            EXPECT_TRUE(shown.isEmpty()) << shown.value(0).value(1).toString().toStdString();
        } else {
            EXPECT_TRUE(bytes_of() == others_bytes) << "the other window's save was replaced";
            EXPECT_EQ(shown.count(), 1);
            EXPECT_EQ(shown.value(0).value(0).toString().toStdString(), "Project not replaced");
            const QString told = shown.value(0).value(1).toString();
            EXPECT_TRUE(told.contains(path("a.kzb"))) << told.toStdString();
            EXPECT_TRUE(told.contains(QStringLiteral("your work was not written over it"))) << told.toStdString();
            // The next save there asks, and replaces the file once answered Yes.
            QVariantMap asked;
            EXPECT_TRUE(save(held, &asked));
            EXPECT_EQ(asked.value(QStringLiteral("key")).toString().toStdString(), "changed_on_disk");
            EXPECT_EQ(asked.value(QStringLiteral("title")).toString().toStdString(), "Replace the project?");
            EXPECT_FALSE(held->inq_modified());
            EXPECT_TRUE(bytes_of() != others_bytes) << "the file was not replaced";
        }
        if (c.other_saves && !c.other_saves_meanwhile) {
            // The other window's look after the held save ended asks before it replaces.
            ASSERT_TRUE(save(other, &other_asked));
            EXPECT_EQ(other_asked.value(QStringLiteral("key")).toString().toStdString(), "changed_on_disk");
        }
        for (TorvaneSession* s : {session, second}) {
            s->set_modified(false);
            s->close();
        }
    }
}

// The Cancel of work that covers the window (an opening held in its reading) stops that
// work only: a save's look waiting behind it goes on and answers.
TEST_F(SessionSaveLookTest, CancelOfAnOpeningLeavesAWaitingSaveLookAlone)
{
    ASSERT_NO_FATAL_FAILURE(open_saved_project());
    QSignalSpy looked(session, &TorvaneSession::saveLooked);
    QSignalSpy opened(session, &TorvaneSession::fileOpened);
    HeldPipe look_hold(path("look hold"));
    HeldPipe reading_hold(path("reading hold"));
    TorvaneTestAnswers::set_answer(QStringLiteral("save_look_hold"), look_hold.path);
    TorvaneTestAnswers::set_answer(QStringLiteral("reading_hold"), reading_hold.path);
    const int look = session->start_save_look(url("a.kzb"));
    ASSERT_TRUE(look_hold.wait_until_held());
    ASSERT_TRUE(session->start_open(url("a.png")));
    ASSERT_TRUE(reading_hold.wait_until_held());
    session->cancel_job();
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.count() == 1; }, 60000));
    EXPECT_TRUE(opened[0][2].toBool()) << "the opening was not cancelled";
    QCoreApplication::processEvents();
    EXPECT_EQ(looked.count(), 0) << "the save's look was given up";
    EXPECT_TRUE(session->inq_save_looking());
    look_hold.let_go();
    ASSERT_TRUE(QTest::qWaitFor([&] { return looked.count() == 1; }, 60000));
    EXPECT_EQ(looked[0][0].toInt(), look);
    EXPECT_TRUE(looked[0][3].toBool());
    reading_hold.let_go();
    ASSERT_TRUE(wait_for_abandoned_threads());
}

// The autosave's readiness check writes its test file only inside the autosave folder:
// where that folder cannot be made (a dangling link, or a file, stands where the program's
// data folder goes), no file is made in the folders above it, and the message gives the
// system's reason.
TEST_F(SessionSaveLookTest, ReadinessCheckWritesOnlyInsideTheAutosaveFolder)
{
    write_photo("ready.png");
    ASSERT_TRUE(session->open_lite(url("ready.png")));
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QString above = QFileInfo(data).absolutePath();
    ASSERT_TRUE(QDir().mkpath(above));
    const struct
    {
        const char* name;
        bool link;
        int error;
    } cases[] = {{"dangling link", true, EEXIST}, {"file", false, ENOTDIR}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(data).removeRecursively();
        QFile::remove(data);
        if (c.link) {
            ASSERT_TRUE(QFile::link(path("nowhere"), data));
        } else {
            QFile file(data);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        for (const QString& folder : {above, QFileInfo(above).absolutePath(), dir.path()})
            ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_CREATE), 0);
        QSignalSpy shown(hub(), &TorvaneSignals::showMessageDialog);
        session->set_modified(true);
        session->autosave_now();
        QStringList made;
        alignas(struct inotify_event) char events[16384];
        for (ssize_t length; (length = ::read(watch, events, sizeof events)) > 0;)
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
                if (event->len > 0)
                    made.append(QFile::decodeName(event->name));
                at += ssize_t(sizeof(struct inotify_event)) + ssize_t(event->len);
            }
        ::close(watch);
        EXPECT_TRUE(made.isEmpty()) << made.join(QLatin1Char(' ')).toStdString();
        ASSERT_EQ(shown.count(), 1);
        EXPECT_EQ(shown[0][0].toString(), "Autosave failed");
        const QString reason = QString::fromStdString(std::generic_category().message(c.error));
        EXPECT_TRUE(shown[0][1].toString().contains(reason)) << shown[0][1].toString().toStdString();
        // With the way clear the autosave is written (and a later failure told again).
        QFile::remove(data);
        session->set_modified(true);
        session->autosave_now();
        EXPECT_TRUE(QFile::exists(session->inq_autosave_path(false)));
        session->set_modified(false);
    }
}
