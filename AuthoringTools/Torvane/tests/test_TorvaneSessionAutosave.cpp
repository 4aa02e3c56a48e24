// The autosave files: one per running instance, the recovery of work an instance left
// behind, declined recoveries kept, the timer, and save targets that are refused.
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectStreamWrite.h"
#include "AuthoringTools/Torvane/Session/TorvaneAutosavePlaces.h"
#include "AuthoringTools/Torvane/Session/TorvaneBackgroundJob.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Session/TorvaneDocument.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettingsWriter.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"
#include "AuthoringTools/Torvane/tests/PictureFileOracle.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "Utility/tests/FileSizeLimitSupport.h"
#include "Utility/tests/UtilityTestSupport.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Streams/ZWFile.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class SessionAutosaveTest : public SessionFixture
{
protected:
    SessionAutosaveTest() { QSettings().remove(QStringLiteral("AutosaveThreshold")); }
    ~SessionAutosaveTest() override
    {
        TorvaneSession::set_save_hook({});
        TorvaneTestAnswers::clear_answers();
        QSettings().remove(QStringLiteral("AutosaveThreshold"));
    }

    // A photograph of seeded random blocks.
    QString write_photo(const QString& name, int width = 360, int height = 320)
    {
        EXPECT_TRUE(random_blocks_picture(width, height, 16, 5).save(path(name)));
        return path(name);
    }
    // A project file of the photograph, written by the body engine's project writer.
    void write_project(const QString& photo, const QString& file_path)
    {
        BodySculpting::BodyModelProject source{OrvixVisionLib::VString(photo)};
        ASSERT_EQ(source.inq_status(), 0);
        BodySculpting::BodyModelProjectStreamWrite writer(source);
        ZWFile file;
        ASSERT_TRUE(file.open(ZFilePath(file_path)));
        writer.write(file);
        file.close();
    }
    // Work an instance that is gone left in the autosave folder, last changed at `when`.
    QString write_orphan(const QString& name, const QDateTime& when, int height = 320)
    {
        const QString orphan = QDir(TorvaneSession::inq_autosave_folder(true)).filePath(name);
        write_project(write_photo("orphan source.png", 360, height), orphan);
        QFile file(orphan);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
        return orphan;
    }
    QStringList autosave_folder_files() const
    {
        return QDir(TorvaneSession::inq_autosave_folder(false)).entryList({"*.kzb"}, QDir::Files, QDir::Name);
    }
    TorvaneSignals* hub() const { return main->inq_signals(); }
    // The next start of the program: a new main object and its session.
    void start_again()
    {
        main = make_main();
        session = main->inq_session();
    }
};

} // namespace

// Recovered work is never saved over its autosave file: the proposed project and export
// names lie outside the autosave folder, and a name inside it is refused with a message
// that leaves the work and its autosave as they were. Saving under another name keeps
// the work in that file and only then removes the autosave.
TEST_F(SessionAutosaveTest, RecoveredWorkIsNeverSavedOverItsAutosave)
{
    write_orphan("autosave-0a1b.kzb", QDateTime::currentDateTime().addSecs(-3600), 330);
    session->open_autosaved_project();
    ASSERT_TRUE(wait_for_opening(session));
    ASSERT_TRUE(session->inq_file_is_open());
    ASSERT_TRUE(session->inq_modified());
    const QString own = session->inq_autosave_path(false);
    ASSERT_TRUE(QFile::exists(own));
    const QByteArray recovered = picture_oracle::file_bytes(own);

    EXPECT_TRUE(session->inq_filename().isEmpty());
    const QString proposed = session->inq_project_url().toLocalFile();
    EXPECT_FALSE(proposed.isEmpty());
    EXPECT_FALSE(TorvaneSession::is_autosave_location(proposed)) << proposed.toStdString();
    EXPECT_TRUE(proposed.endsWith(".kzb"));
    const QString exported = session->inq_export_file_url("jpg").toLocalFile();
    EXPECT_FALSE(TorvaneSession::is_autosave_location(exported)) << exported.toStdString();

    const QString folder = TorvaneSession::inq_autosave_folder(false);
    const QString legacy = QFileInfo(folder).absolutePath() + "/autosave.kzb";
    for (const QString& target : {own, QDir(folder).filePath("mine.kzb"), legacy}) {
        SCOPED_TRACE(target.toStdString());
        QSignalSpy shown(hub(), &TorvaneSignals::showMessageDialog);
        EXPECT_FALSE(session->save_project(QUrl::fromLocalFile(target).toString()));
        ASSERT_EQ(shown.count(), 1);
        EXPECT_TRUE(shown[0][1].toString().contains("autosave folder")) << shown[0][1].toString().toStdString();
        EXPECT_TRUE(session->inq_modified());
        EXPECT_TRUE(session->inq_filename().isEmpty());
        EXPECT_EQ(picture_oracle::file_bytes(own), recovered);
    }
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath("mine.kzb")));
    EXPECT_FALSE(QFile::exists(legacy));

    ASSERT_TRUE(session->save_project(url("kept.kzb")));
    EXPECT_FALSE(session->inq_modified());
    EXPECT_EQ(session->inq_filename(), url("kept.kzb"));
    EXPECT_FALSE(QFile::exists(own));
    session->close();
    ASSERT_TRUE(session->open(url("kept.kzb")));
    EXPECT_EQ(session->inq_project()->inq_image()->inq_image_height(), 330);
}

// Declined recovery keeps the work: moved aside under its date, not offered again in the
// same run, offered again at the next start until the user discards it.
TEST_F(SessionAutosaveTest, DeclinedRecoveryIsOfferedAgainUntilDiscarded)
{
    const QDateTime older = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QDateTime newer = older.addDays(1);
    const QString a = write_orphan("autosave-aaaa.kzb", older);
    const QString b = write_orphan("autosave-bbbb.kzb", newer);
    // Newest first.
    EXPECT_EQ(session->inq_recoverable_autosave_files(), (QStringList{b, a}));
    EXPECT_EQ(session->inq_autosave_offer_date(), QLocale().toString(newer, QLocale::ShortFormat));

    session->decline_autosave(false);
    EXPECT_EQ(session->inq_recoverable_autosave_files(), QStringList{a});
    session->decline_autosave(false);
    EXPECT_FALSE(session->autosave_file_exists());
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(QFile::exists(b));
    EXPECT_EQ(autosave_folder_files(),
              (QStringList{"declined-2026-03-04_05-06-07.kzb", "declined-2026-03-05_05-06-07.kzb"}));
    // A new document's autosave leaves them alone.
    write_photo("fresh.png");
    ASSERT_TRUE(session->open(url("fresh.png")));
    session->set_modified(true);
    session->autosave_now();
    session->close();
    EXPECT_EQ(autosave_folder_files().size(), 2);

    // The next start offers them again; declined again, they keep their names.
    main.reset();
    main = make_main();
    session = main->inq_session();
    ASSERT_EQ(session->inq_recoverable_autosave_files().size(), 2);
    session->decline_autosave(false);
    EXPECT_EQ(autosave_folder_files().size(), 2);
    // Discarded: gone for good.
    session->decline_autosave(true);
    EXPECT_EQ(autosave_folder_files(), QStringList{"declined-2026-03-05_05-06-07.kzb"});

    main.reset();
    main = make_main();
    session = main->inq_session();
    ASSERT_TRUE(session->autosave_file_exists());
    session->open_autosaved_project();
    ASSERT_TRUE(wait_for_opening(session));
    ASSERT_TRUE(session->inq_file_is_open());
    EXPECT_TRUE(session->inq_modified());
    EXPECT_EQ(autosave_folder_files(), QStringList{QFileInfo(session->inq_autosave_path(false)).fileName()});
}

// Recovered work is read in the background like any opening, its progress shown: the
// open document stays in place until the recovered one has been read. A recoverable file
// that cannot be read leaves the open document and the file as they were, and is not
// offered again in this run.
TEST_F(SessionAutosaveTest, RecoveryIsReadInTheBackgroundAndAFailedOneChangesNothing)
{
    write_photo("open.png");
    ASSERT_TRUE(session->open(url("open.png")));
    const uint64_t open_serial = session->inq_document()->inq_serial();
    const QString damaged = QDir(TorvaneSession::inq_autosave_folder(true)).filePath("autosave-damaged.kzb");
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("!#QZB \nnot a project");
    }
    QSignalSpy messages(hub(), &TorvaneSignals::showMessageDialog);
    session->open_autosaved_project();
    EXPECT_TRUE(session->inq_opening());
    ASSERT_TRUE(wait_for_opening(session));
    ASSERT_TRUE(session->inq_file_is_open());
    EXPECT_EQ(session->inq_document()->inq_serial(), open_serial);
    EXPECT_EQ(session->inq_file_path().to_qstring(), path("open.png"));
    EXPECT_FALSE(session->inq_modified());
    EXPECT_EQ(messages.count(), 1);
    EXPECT_TRUE(QFile::exists(damaged));
    EXPECT_FALSE(session->autosave_file_exists());
    QFile::remove(damaged);

    write_orphan("autosave-good.kzb", QDateTime::currentDateTime(), 330);
    QSignalSpy progress(main->inq_modal(), &TorvaneModalDlg::showJobProgress);
    session->open_autosaved_project();
    EXPECT_TRUE(session->inq_opening());
    EXPECT_EQ(session->inq_document()->inq_serial(), open_serial) << "in place until the new one is read";
    ASSERT_TRUE(wait_for_opening(session));
    EXPECT_GE(progress.count(), 1);
    ASSERT_TRUE(session->inq_file_is_open());
    EXPECT_NE(session->inq_document()->inq_serial(), open_serial);
    EXPECT_EQ(session->inq_project()->inq_image()->inq_image_height(), 330);
    EXPECT_TRUE(session->inq_modified());
    EXPECT_TRUE(QFile::exists(session->inq_autosave_path(false)));
}

// A crashed instance leaves its lock file behind, naming a process that is gone: its work
// is offered. A lock of a running process keeps the file out of the offer.
TEST_F(SessionAutosaveTest, CrashedInstancesWorkIsOffered)
{
    const QString orphan = write_orphan("autosave-dead.kzb", QDateTime::currentDateTime());
    QFile lock(orphan + ".lock");
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // QLockFile's record: process id, application name, host name.
    lock.write(QByteArray("2147483000\n") + QCoreApplication::applicationName().toUtf8() + "\n" +
               QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    EXPECT_EQ(session->inq_recoverable_autosave_files(), QStringList{orphan});

    // While this instance offers it, another starting instance does not.
    std::unique_ptr<TorvaneMain> other = make_main();
    EXPECT_FALSE(other->inq_session()->autosave_file_exists());
    other.reset();
    session->open_autosaved_project();
    ASSERT_TRUE(wait_for_opening(session));
    EXPECT_TRUE(session->inq_file_is_open());
    EXPECT_FALSE(QFile::exists(orphan));
    EXPECT_FALSE(QFile::exists(orphan + ".lock"));
}

// Opening a project or a photograph writes no autosave, also when an editing section
// starts; a change has it written at the editing section's start.
TEST_F(SessionAutosaveTest, OpeningWritesNoAutosave)
{
    QSettings().setValue("AutosaveThreshold", 0);
    write_project(write_photo("p.png"), path("p.kzb"));
    ASSERT_TRUE(session->open(url("p.kzb")));
    ASSERT_TRUE(main->set_mode("EDIT_TOOLS", false));
    const QString own = session->inq_autosave_path(false);
    EXPECT_FALSE(QFile::exists(own));
    session->set_modified(true);
    ASSERT_TRUE(main->set_mode("EDIT_SHAPE", false));
    // Written on the autosave's own thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return picture_oracle::file_bytes(own).startsWith("!#QZB \n"); }, 20000));
}

// While the document is modified, the autosave is written on a timer of "AutosaveThreshold"
// seconds; a write asked for without a change since the last one writes nothing.
TEST_F(SessionAutosaveTest, TimerWritesTheAutosaveWhileModified)
{
    QSettings().setValue("AutosaveThreshold", 1);
    write_photo("t.png");
    ASSERT_TRUE(session->open_lite(url("t.png")));
    const QString own = session->inq_autosave_path(false);
    session->autosave_now();
    EXPECT_FALSE(QFile::exists(own)) << "unchanged";

    session->set_modified(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(own); }, 10000));
    const QDateTime back = QFileInfo(own).lastModified().addSecs(-100);
    {
        QFile file(own);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(back, QFileDevice::FileModificationTime));
    }
    session->autosave_now();
    EXPECT_EQ(QFileInfo(own).lastModified(), back) << "no change since the last autosave";
    session->set_modified(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(own).lastModified() > back.addSecs(50); }, 10000));
    // Saved: the file is gone and nothing is left to autosave.
    ASSERT_TRUE(session->save_project(url("t.kzb")));
    EXPECT_FALSE(QFile::exists(own));
    session->autosave_now();
    EXPECT_FALSE(QFile::exists(own));
}

// A failing autosave says why, once: not at every later attempt, until one succeeds.
TEST_F(SessionAutosaveTest, FailingAutosaveIsToldOnce)
{
    write_photo("f.png");
    ASSERT_TRUE(session->open_lite(url("f.png")));
    QSignalSpy shown(hub(), &TorvaneSignals::showMessageDialog);
    TorvaneSession::set_save_hook([](const QString&) { throw std::runtime_error("no space left on device"); });
    for (int attempt = 0; attempt < 3; ++attempt) {
        session->set_modified(true);
        session->autosave_now();
        session->autosave_if_due();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !session->inq_autosave_job()->is_running(); }, 20000));
    }
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown[0][0].toString(), "Autosave failed");
    EXPECT_TRUE(shown[0][1].toString().contains("no space left on device"));
    EXPECT_FALSE(QFile::exists(session->inq_autosave_path(false)));

    TorvaneSession::set_save_hook({});
    session->set_modified(true);
    session->autosave_now();
    EXPECT_TRUE(QFile::exists(session->inq_autosave_path(false)));
    TorvaneSession::set_save_hook([](const QString&) { throw std::runtime_error("again"); });
    session->set_modified(true);
    session->autosave_now();
    EXPECT_EQ(shown.count(), 2);
}

// The timer's autosave writes on a thread of its own: the file holds the document as it was
// when the write began, a second write waits for it, a save made meanwhile leaves no
// autosave behind, and a write that fails says why once.
TEST_F(SessionAutosaveTest, BackgroundAutosaveWritesItsSnapshotOffTheGuiThread)
{
    write_photo("b.png");
    ASSERT_TRUE(session->open_lite(url("b.png")));
    const QString own = session->inq_autosave_path(false);
    TorvaneBackgroundJob* job = session->inq_autosave_job();
    EXPECT_FALSE(session->autosave_in_background()) << "unchanged";

    session->set_modified(true);
    QSignalSpy progress(job, &TorvaneBackgroundJob::progressChanged);
    ASSERT_TRUE(session->autosave_in_background());
    EXPECT_FALSE(session->autosave_in_background()) << "one write at a time";
    session->autosave_now();
    ASSERT_TRUE(QTest::qWaitFor([job] { return !job->is_running(); }, 20000));
    EXPECT_EQ(job->inq_state(), TorvaneBackgroundJob::State::Done);
    ASSERT_GE(progress.count(), 1);
    EXPECT_EQ(progress.last()[1].toDouble(), 100.0);
    const QByteArray written = picture_oracle::file_bytes(own);
    EXPECT_TRUE(written.startsWith("!#QZB \n"));
    // The bytes are the synchronous writer's: the same document gives the same file.
    const QDateTime stamp = QFileInfo(own).lastModified();
    EXPECT_FALSE(session->autosave_in_background()) << "no change since the last autosave";
    EXPECT_EQ(QFileInfo(own).lastModified(), stamp);

    // Saved while the autosave is written: no autosave is left.
    session->set_modified(true);
    ASSERT_TRUE(session->autosave_in_background());
    ASSERT_TRUE(session->save_project(url("b.kzb")));
    ASSERT_TRUE(QTest::qWaitFor([job] { return !job->is_running(); }, 20000));
    EXPECT_FALSE(QFile::exists(own));
    EXPECT_FALSE(session->inq_modified());

    // A place that cannot take the file (a folder stands in its name): told once.
    QSignalSpy shown(hub(), &TorvaneSignals::showMessageDialog);
    ASSERT_TRUE(QDir().mkpath(own));
    for (int attempt = 0; attempt < 2; ++attempt) {
        session->set_modified(true);
        ASSERT_TRUE(session->autosave_in_background());
        ASSERT_TRUE(QTest::qWaitFor([job] { return !job->is_running(); }, 20000));
        EXPECT_EQ(job->inq_state(), TorvaneBackgroundJob::State::Failed);
    }
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown[0][0].toString(), "Autosave failed");
    EXPECT_TRUE(QFileInfo(own).isDir());
    ASSERT_TRUE(QDir(own).removeRecursively());
}

// Once the instance holds its autosave file's lock, the timed autosave's readiness check
// looks at no file system on the window thread: with the data location moved where no
// folder can be made (a look there would refuse), the autosave still goes to the locked
// file, written on the autosave's thread.
TEST_F(SessionAutosaveTest, ReadinessLooksAtNothingOnceTheLockIsHeld)
{
    write_photo("r.png");
    ASSERT_TRUE(session->open_lite(url("r.png")));
    const QString own = session->inq_autosave_path(true);
    TorvaneBackgroundJob* job = session->inq_autosave_job();
    session->set_modified(true);
    ASSERT_TRUE(session->autosave_in_background());
    ASSERT_TRUE(QTest::qWaitFor([job] { return !job->is_running(); }, 20000));
    const QByteArray first = picture_oracle::file_bytes(own);
    ASSERT_FALSE(first.isEmpty());

    QFile blocker(path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_DATA_HOME", path("blocker/data").toUtf8());
    QSignalSpy shown(hub(), &TorvaneSignals::showMessageDialog);
    session->set_second_person(session->inq_second_person() + 1);
    session->set_modified(true);
    ASSERT_TRUE(session->autosave_in_background());
    ASSERT_TRUE(QTest::qWaitFor([job] { return !job->is_running(); }, 20000));
    EXPECT_EQ(job->inq_state(), TorvaneBackgroundJob::State::Done);
    EXPECT_EQ(shown.count(), 0);
    const QByteArray second = picture_oracle::file_bytes(own);
    EXPECT_FALSE(second.isEmpty());
    EXPECT_NE(second, first);
}

// The autosave's entry (the file its work came from) is written with the autosave file, on
// the autosave's thread: it is there as soon as the write has ended, before the window has
// heard of it, and it goes with the file.
TEST_F(SessionAutosaveTest, AutosaveEntryIsWrittenWithTheFileBesideTheWindow)
{
    write_photo("w.png");
    ASSERT_TRUE(session->open(url("w.png")));
    const QString own = session->inq_autosave_path(false);
    const QString key = QStringLiteral("AutosavedWork/") + QFileInfo(own).fileName();
    session->set_modified(true);
    TorvaneBackgroundJob* job = session->inq_autosave_job();
    ASSERT_TRUE(session->autosave_in_background());
    // The write ends without the event loop running: the window has not been told.
    job->wait();
    EXPECT_TRUE(job->is_running());
    EXPECT_TRUE(QFile::exists(own));
    EXPECT_FALSE(QSettings().value(key).toString().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([job] { return !job->is_running(); }, 20000));
    EXPECT_EQ(job->inq_state(), TorvaneBackgroundJob::State::Done);
    EXPECT_FALSE(QSettings().value(key).toString().isEmpty());

    // Saved: the autosave and its entry go.
    ASSERT_TRUE(session->save_project(url("w.kzb")));
    EXPECT_FALSE(QFile::exists(own));
    EXPECT_FALSE(QSettings().contains(key));
}

// The user's save writes on a thread of its own: the file holds the document as it was when
// the save began, whatever is edited meanwhile; a document changed meanwhile stays modified
// (with its autosave), one unchanged is marked saved; one save runs at a time.
TEST_F(SessionAutosaveTest, BackgroundSaveWritesTheDocumentAsItWasWhenBegun)
{
    write_photo("s.png");
    ASSERT_TRUE(session->open_lite(url("s.png")));
    session->set_modified(true);
    ASSERT_TRUE(session->save_project(url("reference.kzb")));
    const QByteArray reference = picture_oracle::file_bytes(path("reference.kzb"));
    ASSERT_FALSE(reference.isEmpty());

    session->set_modified(true);
    session->autosave_now();
    ASSERT_TRUE(QFile::exists(session->inq_autosave_path(false)));
    TorvaneBackgroundJob* job = session->inq_save_job();
    QSignalSpy saved(session, &TorvaneSession::projectSaved);
    QSignalSpy progress(job, &TorvaneBackgroundJob::progressChanged);
    ASSERT_TRUE(session->start_save_project(url("during")));
    EXPECT_TRUE(session->inq_saving());
    EXPECT_FALSE(session->start_save_project(url("again.kzb"))) << "one save at a time";
    EXPECT_FALSE(session->save_project(url("again.kzb")));
    // Edited before the save's outcome is back: the file does not have it.
    const int second = session->inq_second_person();
    session->set_second_person(second + 3);
    session->set_modified(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.count() == 1; }, 30000));
    EXPECT_FALSE(session->inq_saving());
    EXPECT_TRUE(saved[0][0].toBool());
    EXPECT_EQ(saved[0][1].toString(), url("during.kzb"));
    EXPECT_FALSE(QFile::exists(path("again.kzb")));
    EXPECT_EQ(picture_oracle::file_bytes(path("during.kzb")), reference);
    ASSERT_GE(progress.count(), 1);
    EXPECT_EQ(progress.last()[1].toDouble(), 100.0);
    EXPECT_EQ(session->inq_filename(), url("during.kzb"));
    EXPECT_TRUE(session->inq_modified()) << "changed while it was written";
    EXPECT_TRUE(QFile::exists(session->inq_autosave_path(false)));

    // Nothing changes while the next save is written: saved, and its autosave goes.
    session->set_second_person(second);
    ASSERT_TRUE(session->start_save_project(url("after.kzb")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.count() == 2; }, 30000));
    EXPECT_TRUE(saved[1][0].toBool());
    EXPECT_FALSE(session->inq_modified());
    EXPECT_FALSE(QFile::exists(session->inq_autosave_path(false)));
    EXPECT_EQ(picture_oracle::file_bytes(path("after.kzb")), reference);

    // A write that fails says why and leaves the document modified.
    QSignalSpy shown(hub(), &TorvaneSignals::showMessageDialog);
    TorvaneSession::set_save_hook([](const QString&) { throw std::runtime_error("the disk is full"); });
    session->set_modified(true);
    ASSERT_TRUE(session->start_save_project(url("full.kzb")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.count() == 3; }, 30000));
    EXPECT_FALSE(saved[2][0].toBool());
    EXPECT_FALSE(QFile::exists(path("full.kzb")));
    EXPECT_TRUE(session->inq_modified());
    ASSERT_EQ(shown.count(), 1);
    EXPECT_TRUE(shown[0][1].toString().contains("the disk is full"));
}

// The program going while a save is written waits for the file, which is whole; a
// termination signal meanwhile writes the autosave beside it at once, and a save that goes
// on (the program not ending) is still written whole.
TEST_F(SessionAutosaveTest, EndingDuringABackgroundSaveLeavesTheWholeFile)
{
    write_photo("q.png");
    ASSERT_TRUE(session->open_lite(url("q.png")));
    session->set_modified(true);
    ASSERT_TRUE(session->save_project(url("reference.kzb")));
    const QByteArray reference = picture_oracle::file_bytes(path("reference.kzb"));

    session->set_modified(true);
    QSignalSpy saved(session, &TorvaneSession::projectSaved);
    ASSERT_TRUE(session->start_save_project(url("quit.kzb")));
    session->autosave_and_quit();
    EXPECT_EQ(saved.count(), 0);
    EXPECT_EQ(picture_oracle::file_bytes(session->inq_autosave_path(false)), reference);
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.count() == 1; }, 30000));
    EXPECT_EQ(picture_oracle::file_bytes(path("quit.kzb")), reference);

    session->set_modified(true);
    ASSERT_TRUE(session->start_save_project(url("gone.kzb")));
    main.reset();
    session = nullptr;
    EXPECT_EQ(picture_oracle::file_bytes(path("gone.kzb")), reference);
}

// A termination request during a background save's outcome is never lost: the program ends
// as soon as the save has ended, the file written and the termination autosave holding what
// changed meanwhile. Asked while the save's outcome is taken (its finish), while the window
// is told of it (the finish's last piece), and several times over. (Asked while the file is
// still written: TerminationDuringAProgressingSaveLetsItEnd and
// TerminationDuringAHeldSaveWritesTheAutosaveAtOnce.)
TEST_F(SessionAutosaveTest, TerminationDuringASaveEndsTheProgramOnceItIsSaved)
{
    write_photo("t.png");
    ASSERT_TRUE(session->open_lite(url("t.png")));
    const QString own = session->inq_autosave_path(true);
    const struct
    {
        const char* name;
        // Requests while the outcome is taken, while it is told.
        int taking;
        int telling;
    } cases[] = {{"while the outcome is taken", 1, 0}, {"while the outcome is told", 0, 1}, {"several in a row", 2, 2}};
    int asked = 0;
    int taking = 0;
    int telling = 0;
    const auto ask = [&](int times) {
        for (int i = 0; i < times; ++i, ++asked)
            session->autosave_and_quit();
    };
    // The outcome is taken where the window's folder is told; the window hears of the save
    // in the finish's last piece.
    QObject::connect(hub(), &TorvaneSignals::setFilePath, session, [&] { ask(std::exchange(taking, 0)); });
    QObject::connect(session, &TorvaneSession::projectSaved, session, [&] { ask(std::exchange(telling, 0)); });
    QSignalSpy saved(session, &TorvaneSession::projectSaved);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session->delete_autosave_file();
        ASSERT_FALSE(QFile::exists(own));
        session->set_modified(true);
        auto held = std::make_unique<HeldSave>();
        const int saves = saved.count();
        asked = 0;
        taking = c.taking;
        telling = c.telling;
        ASSERT_TRUE(session->start_save_project(url("t.kzb")));
        ASSERT_TRUE(held->wait_until_held());
        // Changed while the file is written: the termination autosave has it.
        session->set_modified(true);
        held->let_go();
        EXPECT_EQ(run_until_the_program_ends(), 0) << "the program went on after the save";
        held.reset();
        EXPECT_EQ(asked, c.taking + c.telling);
        EXPECT_EQ(saved.count(), saves + 1);
        EXPECT_TRUE(saved.last()[0].toBool());
        EXPECT_FALSE(session->inq_saving());
        EXPECT_TRUE(QFile::exists(path("t.kzb")));
        EXPECT_TRUE(QFile::exists(own)) << "the termination autosave was not written";
    }
}

// A termination request while a save's file is held by its file system (a network share
// that stopped answering) does not wait for it long: the termination autosave, another file
// than the save's, is written at once with every edit made so far, and the program ends
// once the save has had its few seconds; its end leaves the held save's thread behind. Held
// at the end of its write, while its last bytes are flushed or while the file is synced, the
// given-up save, let go afterwards, replaces nothing, and its own file beside the target
// goes. Held at the rename over the target, it had begun to take the old file's place: let
// go, it ends so.
TEST_F(SessionAutosaveTest, TerminationDuringAHeldSaveWritesTheAutosaveAtOnce)
{
    const struct
    {
        const char* name;
        // The hold of the session's test answers; none: the save hook at the write's end.
        const char* hold;
        bool replaces;
    } cases[] = {{"at the end of the write", nullptr, false},
                 {"at the flush", "save_flush_hold", false},
                 {"at the sync", "save_sync_hold", false},
                 {"at the rename", "save_rename_hold", true}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (round++ > 0) {
            main = make_main();
            session = main->inq_session();
        }
        for (const QString& name : {"h.kzb", "edited.kzb", "begun.kzb"})
            QFile::remove(path(name));
        write_photo("h.png");
        ASSERT_TRUE(session->open_lite(url("h.png")));
        const QString own = session->inq_autosave_path(true);
        const int second = session->inq_second_person();
        // The document's file as it is when the save begins, and with the edit made during it.
        session->set_second_person(second + 3);
        session->set_modified(true);
        ASSERT_TRUE(session->save_project(url("edited.kzb")));
        session->set_second_person(second);
        session->set_modified(true);
        ASSERT_TRUE(session->save_project(url("begun.kzb")));
        const QByteArray edited = picture_oracle::file_bytes(path("edited.kzb"));
        const QByteArray begun = picture_oracle::file_bytes(path("begun.kzb"));
        ASSERT_FALSE(edited.isEmpty());
        ASSERT_NE(edited, begun);

        session->set_modified(true);
        const int abandoned_before = TorvaneBackgroundJob::inq_abandoned_running();
        HeldWrites held;
        HeldPipe pipe(path(QStringLiteral("hold%1").arg(round)));
        if (c.hold != nullptr)
            TorvaneTestAnswers::set_answer(QString::fromLatin1(c.hold), pipe.path);
        else
            held.hold(path("h.kzb"));
        ASSERT_TRUE(session->start_save_project(url("h.kzb")));
        ASSERT_TRUE(c.hold != nullptr ? pipe.wait_until_held() : held.wait_until_held(path("h.kzb")));
        session->set_second_person(second + 3);
        session->set_modified(true);
        // Asked from the event loop, as the signal's pipe asks, twice.
        QTimer::singleShot(0, session, [this] {
            session->autosave_and_quit();
            session->autosave_and_quit();
        });
        ASSERT_EQ(run_until_the_program_ends(), 0) << "the program waited for the held save";
        EXPECT_TRUE(session->inq_saving()) << "the save is still held";
        EXPECT_EQ(picture_oracle::file_bytes(own), edited);
        // The record goes with the end's one write of the settings file.
        ASSERT_TRUE(TorvaneSettingsWriter::instance().flush(60000));
        EXPECT_TRUE(QSettings().contains("AutosavedWork/" + QFileInfo(own).fileName()));
        EXPECT_FALSE(QFile::exists(path("h.kzb")));

        // The program's end does not wait for the save either.
        main.reset();
        session = nullptr;
        EXPECT_EQ(TorvaneBackgroundJob::inq_abandoned_running(), abandoned_before + 1);
        held.let_go(path("h.kzb"));
        pipe.let_go();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return TorvaneBackgroundJob::inq_abandoned_running() == abandoned_before; }, 30000));
        TorvaneTestAnswers::clear_answers();
        EXPECT_EQ(picture_oracle::file_bytes(own), edited) << "the autosave stays as it was written";
        if (c.replaces)
            EXPECT_EQ(picture_oracle::file_bytes(path("h.kzb")), begun);
        else
            EXPECT_FALSE(QFile::exists(path("h.kzb"))) << "the given-up save replaced its target";
        EXPECT_TRUE(QDir(dir.path()).entryList({"h.kzb.*", ".h.kzb*"}, QDir::Files | QDir::Hidden).isEmpty());
        QFile::remove(own);
        QSettings().remove("AutosavedWork");
    }
}

// A termination request while a save's file is written (asked from the event loop as it
// starts, and while the write waits a moment and then goes on, as a slow share does) writes
// the autosave at once and lets the save end: the program ends after it, the project file
// holding what the save was given. The autosave goes when the saved file holds every edit,
// and stays with the edits made after the save's snapshot. What a killed save left beside
// the file under its own temporary names goes with the save; the user's own files of
// names near it ("p.kzb.backup", "p.kzb.201226") stay.
TEST_F(SessionAutosaveTest, TerminationDuringAProgressingSaveLetsItEnd)
{
    write_photo("p.png");
    ASSERT_TRUE(session->open_lite(url("p.png")));
    const QString own = session->inq_autosave_path(true);
    const int second = session->inq_second_person();
    session->set_modified(true);
    ASSERT_TRUE(session->save_project(url("begun.kzb")));
    const QByteArray begun = picture_oracle::file_bytes(path("begun.kzb"));
    const struct
    {
        const char* name;
        // The write waits in its last step until the autosave is written.
        bool held_a_moment;
        // Edited after the save's snapshot, before the request.
        bool edited_meanwhile;
    } cases[] = {{"as the save starts", false, false},
                 {"while the write waits a moment", true, false},
                 {"while the write waits a moment, edited", true, true}};
    QSignalSpy saved(session, &TorvaneSession::projectSaved);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session->delete_autosave_file();
        QFile::remove(path("p.kzb"));
        // Left by a save killed there long ago, and files of other names.
        const QStringList leftovers{".p.kzb.0123456789abcdef.tmp", ".p.kzb.0123456789abcdef.tmp.QwErTy"};
        const QStringList others{"p.kzb.QwErTy", "p.kzb.backup", "p.kzb.201226", "p.kzb.before", "p.kzb.bak",
                                 ".q.kzb.0123456789abcdef.tmp"};
        for (const QString& name : leftovers + others)
            ASSERT_TRUE(UtilityTestSupport::write_file_left_long_ago(path(name))) << name.toStdString();
        session->set_second_person(second);
        session->set_modified(true);
        const int saves = saved.count();
        HeldWrites held;
        if (c.held_a_moment)
            held.hold(path("p.kzb"));
        ASSERT_TRUE(session->start_save_project(url("p.kzb")));
        if (c.held_a_moment)
            ASSERT_TRUE(held.wait_until_held(path("p.kzb")));
        if (c.edited_meanwhile) {
            session->set_second_person(second + 3);
            session->set_modified(true);
        }
        const auto ask = [&] {
            session->autosave_and_quit();
            EXPECT_TRUE(QFile::exists(own)) << "no autosave written at once";
            held.let_go(path("p.kzb"));
        };
        // Asked from the event loop, as the signal's pipe asks: as the save starts, or while
        // the write waits; it goes on once the autosave is written.
        QTimer::singleShot(0, session, ask);
        EXPECT_EQ(run_until_the_program_ends(), 0);
        EXPECT_EQ(saved.count(), saves + 1) << "the program ended before the save";
        // The next case begins once this save has been told, whenever the program ended.
        ASSERT_TRUE(QTest::qWaitFor([&] { return saved.count() > saves && !session->inq_saving(); }, 60000));
        EXPECT_TRUE(saved.last()[0].toBool());
        EXPECT_EQ(picture_oracle::file_bytes(path("p.kzb")), begun);
        EXPECT_EQ(session->inq_modified(), c.edited_meanwhile);
        EXPECT_EQ(QFile::exists(own), c.edited_meanwhile);
        for (const QString& name : leftovers)
            EXPECT_FALSE(QFile::exists(path(name))) << name.toStdString();
        for (const QString& name : others)
            EXPECT_TRUE(QFile::remove(path(name))) << name.toStdString();
    }
}

// The timed autosave goes on beside a save whose file is held: it writes the autosave file,
// never the save's, whichever of the two ends first. Once the save has ended the autosave
// stays when it holds edits the saved file has not, and goes when it holds nothing more.
TEST_F(SessionAutosaveTest, TimedAutosaveGoesOnBesideAHeldSave)
{
    write_photo("b.png");
    ASSERT_TRUE(session->open_lite(url("b.png")));
    const QString own = session->inq_autosave_path(true);
    const int second = session->inq_second_person();
    const auto to_state = [&](int state) {
        session->set_second_person(second + state);
        session->set_modified(true);
    };
    // The document's file in the state the save is given and in the state edited after.
    to_state(3);
    ASSERT_TRUE(session->save_project(url("edited.kzb")));
    to_state(0);
    ASSERT_TRUE(session->save_project(url("begun.kzb")));
    const QByteArray edited = picture_oracle::file_bytes(path("edited.kzb"));
    const QByteArray begun = picture_oracle::file_bytes(path("begun.kzb"));
    ASSERT_NE(edited, begun);
    TorvaneBackgroundJob* autosaves = session->inq_autosave_job();
    QSignalSpy saved(session, &TorvaneSession::projectSaved);
    const struct
    {
        const char* name;
        // Edited after the save's snapshot, before the autosave's.
        bool edited_meanwhile;
        // The save ends while the autosave is still written (also held).
        bool save_ends_first;
        // The autosave asked for now (autosave_now), not by the timer.
        bool asked_now;
    } cases[] = {{"autosave first, edited", true, false, false},
                 {"autosave first, nothing edited", false, false, true},
                 {"save first, edited", true, true, false},
                 {"save first, nothing edited", false, true, false}};
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session->delete_autosave_file();
        to_state(0);
        const QString target = path(QStringLiteral("b%1.kzb").arg(++index));
        HeldWrites held;
        held.hold(target);
        if (c.save_ends_first)
            held.hold(own);
        const int saves = saved.count();
        ASSERT_TRUE(session->start_save_project(QUrl::fromLocalFile(target).toString()));
        ASSERT_TRUE(held.wait_until_held(target));
        if (c.edited_meanwhile)
            to_state(3);
        if (c.asked_now)
            session->autosave_now();
        else
            EXPECT_TRUE(session->autosave_in_background());
        ASSERT_TRUE(autosaves->is_running()) << "the autosave waits for the held save";
        if (c.save_ends_first) {
            ASSERT_TRUE(held.wait_until_held(own));
            held.let_go(target);
            ASSERT_TRUE(QTest::qWaitFor([&] { return saved.count() == saves + 1; }, 30000));
            EXPECT_TRUE(autosaves->is_running());
            held.let_go(own);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !autosaves->is_running(); }, 30000));
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !autosaves->is_running(); }, 30000));
            EXPECT_EQ(picture_oracle::file_bytes(own), c.edited_meanwhile ? edited : begun);
            EXPECT_TRUE(session->inq_saving());
            held.let_go(target);
            ASSERT_TRUE(QTest::qWaitFor([&] { return saved.count() == saves + 1; }, 30000));
        }
        EXPECT_TRUE(saved.last()[0].toBool());
        EXPECT_EQ(picture_oracle::file_bytes(target), begun);
        EXPECT_EQ(session->inq_modified(), c.edited_meanwhile);
        if (c.edited_meanwhile)
            EXPECT_EQ(picture_oracle::file_bytes(own), edited) << "the edits the save has not";
        else
            EXPECT_FALSE(QFile::exists(own)) << "the saved file holds everything";
        // What is kept for the autosave file goes with it.
        EXPECT_EQ(QSettings().contains("AutosavedWork/" + QFileInfo(own).fileName()), QFile::exists(own));
    }
}

// A save whose last bytes do not reach the disk (a full disk; here a file-size limit 1,
// 200 or 2,000 bytes below the new file's size, within the bytes a buffered file keeps
// until it is committed) fails with its reason, for the user's save, the background save
// and both autosaves: the old file is as it was, nothing is left beside it, the document
// stays modified and a user save keeps the autosave.
TEST_F(SessionAutosaveTest, SaveCutShortInItsLastBytesFailsAndKeepsTheOldFile)
{
    write_photo("c.png");
    ASSERT_TRUE(session->open_lite(url("c.png")));
    const int second = session->inq_second_person();
    const QString own = session->inq_autosave_path(false);
    // State A is in the files before each attempt; state B is what each attempt writes.
    const auto to_state = [&](int state) {
        session->set_second_person(second + state);
        session->set_modified(true);
    };
    to_state(1);
    session->autosave_now();
    const qint64 size_b = QFileInfo(own).size();
    ASSERT_GT(size_b, 4000);

    TorvaneBackgroundJob* autosave_job = session->inq_autosave_job();
    QSignalSpy saved(session, &TorvaneSession::projectSaved);
    enum class Kind { save, background_save, autosave, background_autosave };
    const struct
    {
        Kind kind;
        const char* name;
    } kinds[] = {{Kind::save, "save"},
                 {Kind::background_save, "background save"},
                 {Kind::autosave, "autosave"},
                 {Kind::background_autosave, "background autosave"}};
    for (const auto& k : kinds) {
        // Cut within the last buffered bytes, and part way through the file.
        for (const qint64 cut : {qint64(1), qint64(200), qint64(2000), size_b - 100}) {
            SCOPED_TRACE(testing::Message() << k.name << ", " << cut << " bytes short");
            const bool user_save = k.kind == Kind::save || k.kind == Kind::background_save;
            const QString target = user_save ? path("old.kzb") : own;
            // The old files in state A: the target, and for a user save the autosave too.
            to_state(0);
            session->autosave_now();
            if (user_save) {
                QFile::remove(target);
                ASSERT_TRUE(QFile::copy(own, target));
            }
            const QByteArray old_bytes = picture_oracle::file_bytes(target);
            ASSERT_FALSE(old_bytes.isEmpty());
            to_state(1);
            if (user_save) {
                session->autosave_now();
                ASSERT_EQ(QFileInfo(own).size(), size_b);
            }

            QSignalSpy shown(hub(), &TorvaneSignals::showMessageDialog);
            {
                FileSizeLimitSupport::FileSizeLimit limit(rlim_t(size_b - cut));
                ASSERT_TRUE(limit.ok);
                switch (k.kind) {
                case Kind::save:
                    EXPECT_FALSE(session->save_project(QUrl::fromLocalFile(target).toString()));
                    break;
                case Kind::background_save: {
                    const int before = saved.count();
                    ASSERT_TRUE(session->start_save_project(QUrl::fromLocalFile(target).toString()));
                    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.count() == before + 1; }, 30000));
                    EXPECT_FALSE(saved.last()[0].toBool());
                    break;
                }
                case Kind::autosave:
                    session->autosave_now();
                    break;
                case Kind::background_autosave:
                    ASSERT_TRUE(session->autosave_in_background());
                    ASSERT_TRUE(QTest::qWaitFor([&] { return !autosave_job->is_running(); }, 30000));
                    EXPECT_EQ(autosave_job->inq_state(), TorvaneBackgroundJob::State::Failed);
                    break;
                }
            }
            ASSERT_EQ(shown.count(), 1);
            EXPECT_EQ(shown[0][0].toString(), user_save ? "Error" : "Autosave failed");
            // The message names the file and gives the reason on the line after.
            const QStringList lines = shown[0][1].toString().split('\n');
            ASSERT_GE(lines.size(), 2);
            EXPECT_TRUE(lines[0].contains(QFileInfo(target).fileName())) << lines[0].toStdString();
            EXPECT_FALSE(lines[1].trimmed().isEmpty());
            // The system's reason, with true figures where it gives them.
            const QString reason = lines.mid(1).join('\n');
            EXPECT_TRUE(reason.contains("File too large")) << reason.toStdString();
            EXPECT_FALSE(reason.contains("Unknown error")) << reason.toStdString();
            if (reason.contains("reached the disk"))
                EXPECT_TRUE(reason.contains(QStringLiteral("only %1 of %2 ").arg(size_b - cut).arg(size_b)))
                    << reason.toStdString();
            EXPECT_EQ(picture_oracle::file_bytes(target), old_bytes);
            EXPECT_TRUE(session->inq_modified());
            EXPECT_TRUE(QFile::exists(own));
            // Nothing is left beside it (the autosave's lock file is the instance's own).
            QStringList beside = QDir(QFileInfo(target).absolutePath())
                                     .entryList({QFileInfo(target).fileName() + ".*"}, QDir::Files | QDir::Hidden);
            beside.removeAll(QFileInfo(target).fileName() + ".lock");
            // So is the record that names the autosave's work.
            beside.removeAll(QFileInfo(target).fileName() + ".record");
            EXPECT_TRUE(beside.isEmpty()) << beside.join(' ').toStdString();
            EXPECT_NE(session->inq_filename(), url("old.kzb"));
        }
    }
    // Without the limit the same save goes through whole.
    to_state(1);
    ASSERT_TRUE(session->save_project(url("old.kzb")));
    EXPECT_EQ(QFileInfo(path("old.kzb")).size(), size_b);
    EXPECT_FALSE(session->inq_modified());
}

// What is kept beside an autosave file (the file its work was opened from) lives as long as
// the file: runs that end cleanly, with or without an autosave written meanwhile, leave no
// entry, and an entry whose autosave file is gone is dropped at the next start.
TEST_F(SessionAutosaveTest, RunsLeaveNoEntriesForAutosavesThatAreGone)
{
    const QString group = QStringLiteral("AutosavedWork");
    const auto entries = [&group] {
        QSettings settings;
        settings.beginGroup(group);
        return settings.childKeys();
    };
    QSettings().remove(group);
    write_photo("runs.png");
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        std::unique_ptr<TorvaneMain> instance = make_main();
        TorvaneSession* s = instance->inq_session();
        ASSERT_TRUE(s->open(url("runs.png")));
        if (run > 0) {
            s->set_modified(true);
            s->autosave_now();
            ASSERT_TRUE(QFile::exists(s->inq_autosave_path(false)));
            EXPECT_EQ(entries().size(), 1);
        }
        // The first run ends with the document open and unchanged, the second closes it
        // giving the changes up, the third quits as the window does without changes left.
        if (run == 1)
            s->close();
        else if (run == 2)
            s->delete_autosave_file();
        instance.reset();
        EXPECT_TRUE(entries().isEmpty()) << entries().join(' ').toStdString();
    }

    // Left by a run that ended without a word, its autosave file removed since.
    QSettings().setValue(group + QStringLiteral("/autosave-gone.kzb"), path("runs.png"));
    const QString kept = write_orphan("autosave-kept.kzb", QDateTime::currentDateTime());
    QSettings().setValue(group + QStringLiteral("/autosave-kept.kzb"), path("runs.png"));
    make_main().reset();
    EXPECT_EQ(entries(), QStringList{QStringLiteral("autosave-kept.kzb")});
    QFile::remove(kept);
    QSettings().remove(group);
}

// The Save As dialog proposes recovered work under the name of the photograph its work was
// opened from: beside that photograph while its folder is there (looked at off the GUI
// thread), else in a folder that is there.
TEST_F(SessionAutosaveTest, RecoveredWorkIsProposedBesideItsPhotographWhileItsFolderIsThere)
{
    const QString group = QStringLiteral("AutosavedWork");
    ASSERT_TRUE(QDir().mkpath(path("here")));
    const struct
    {
        const char* work;
        QString folder;
    } cases[] = {{"here/walk.png", path("here")}, {"gone/walk.png", QString()}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.work);
        const QString name = QStringLiteral("autosave-%1.kzb").arg(++round);
        write_orphan(name, QDateTime::currentDateTime().addSecs(-60));
        QSettings().setValue(group + QLatin1Char('/') + name, path(c.work));
        session->open_autosaved_project();
        ASSERT_TRUE(wait_for_opening(session));
        ASSERT_TRUE(session->inq_file_is_open());
        QSignalSpy looked(session, &TorvaneSession::dialogLooked);
        session->start_dialog_look(QString());
        ASSERT_TRUE(QTest::qWaitFor([&] { return looked.count() == 1; }, 60000));
        const QFileInfo proposed(QUrl(looked[0][1].toString()).toLocalFile());
        EXPECT_EQ(proposed.fileName(), QStringLiteral("walk.kzb"));
        if (!c.folder.isEmpty())
            EXPECT_EQ(proposed.absolutePath(), c.folder);
        else
            EXPECT_NE(proposed.absolutePath(), path("gone"));
        session->set_modified(false);
        session->close();
    }
    QSettings().remove(group);
}

// Recovered work is offered under the name of the project it was last saved as, not the
// photograph it was first opened from.
TEST_F(SessionAutosaveTest, RecoveryOfferNamesTheProjectTheWorkWasSavedAs)
{
    write_photo("messi5.png");
    ASSERT_TRUE(session->open(url("messi5.png")));
    ASSERT_TRUE(session->save_project(url("h.kzb")));
    session->set_modified(true);
    session->autosave_now();
    ASSERT_TRUE(QFile::exists(session->inq_autosave_path(false)));
    // The instance ends without a word: its autosave stays, and the next start offers it.
    main.reset();
    main = make_main();
    session = main->inq_session();
    ASSERT_TRUE(session->autosave_file_exists());
    EXPECT_EQ(session->inq_autosave_offer_file_name(), QStringLiteral("h.kzb"));
    session->decline_autosave(true);
}

// A Save As target that is a symbolic link leading round to itself names no file: the save
// is refused with a message, and the link stays as it was. The background save looks at the
// name on its own thread and fails with that message.
TEST_F(SessionAutosaveTest, SymbolicLinkLoopIsNoSaveTarget)
{
    write_photo("loop.png");
    ASSERT_TRUE(session->open(url("loop.png")));
    ASSERT_TRUE(QFile::link(path("b.kzb"), path("a.kzb")));
    ASSERT_TRUE(QFile::link(path("a.kzb"), path("b.kzb")));
    for (const char* name : {"a.kzb", "b"}) {
        SCOPED_TRACE(name);
        QSignalSpy shown(hub(), &TorvaneSignals::showMessageDialog);
        QSignalSpy saved(session, &TorvaneSession::projectSaved);
        ASSERT_TRUE(session->start_save_project(url(QString::fromLatin1(name))));
        ASSERT_TRUE(QTest::qWaitFor([&] { return saved.count() == 1; }, 60000));
        EXPECT_FALSE(saved[0][0].toBool());
        EXPECT_FALSE(session->save_project(url(QString::fromLatin1(name))));
        ASSERT_EQ(shown.count(), 2);
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(shown[i][1].toString().contains("symbolic link")) << shown[i][1].toString().toStdString();
        EXPECT_TRUE(QFileInfo(path("a.kzb")).isSymLink());
        EXPECT_TRUE(QFileInfo(path("b.kzb")).isSymLink());
        EXPECT_TRUE(session->inq_filename().isEmpty());
    }
}

// Where no autosave can be written at all (a file-size limit of nothing, as on a disk with
// no byte free: not even the lock file can be made), the timer's autosave and the one at a
// termination signal say the system's reason, never that another program holds the file.
TEST_F(SessionAutosaveTest, AutosaveWhoseLockCannotBeMadeSaysTheSystemsReason)
{
    write_photo("full.png");
    ASSERT_TRUE(session->open_lite(url("full.png")));
    session->set_modified(true);
    QSignalSpy shown(hub(), &TorvaneSignals::showMessageDialog);
    const QString too_large = QString::fromStdString(std::generic_category().message(EFBIG));
    QString termination;
    {
        FileSizeLimitSupport::FileSizeLimit limit(0);
        ASSERT_TRUE(limit.ok);
        session->autosave_now();
        EXPECT_FALSE(session->autosave_in_background());
        // Standard error through a pipe, which the file-size limit does not reach.
        int ends[2] = {-1, -1};
        ASSERT_EQ(::pipe(ends), 0);
        std::fflush(stderr);
        const int saved = ::dup(2);
        ::dup2(ends[1], 2);
        session->autosave_and_quit();
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        ::close(ends[1]);
        char told[8192];
        const ssize_t length = ::read(ends[0], told, sizeof told);
        ::close(ends[0]);
        termination = QString::fromLocal8Bit(told, int(std::max<ssize_t>(length, 0)));
    }
    ASSERT_GE(shown.count(), 1);
    EXPECT_EQ(shown[0][0].toString(), "Autosave failed");
    EXPECT_TRUE(shown[0][1].toString().contains(too_large)) << shown[0][1].toString().toStdString();
    EXPECT_TRUE(termination.contains(too_large)) << termination.toStdString();
    EXPECT_FALSE(termination.contains("held by another program")) << termination.toStdString();
    // With room again the autosave is written.
    session->autosave_now();
    EXPECT_TRUE(QFile::exists(session->inq_autosave_path(false)));
}

namespace {

// TMPDIR set for the scope of a test, then set back.
class TemporaryFolderSetting
{
public:
    explicit TemporaryFolderSetting(const QString& folder) : previous(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(folder));
    }
    ~TemporaryFolderSetting() { qputenv("TMPDIR", previous); }

private:
    QByteArray previous;
};

} // namespace

// Work written at a termination signal when the autosave folder cannot take it (a folder
// stands where its file goes) lies in the user's state folder, which lasts over a restart
// and which no other user can make first, closed to others; the next start offers it under
// the photograph's name. That folder is read also when the user opened it to others; a
// link in its place, or a folder of another owner, is not read. The older place in the
// temporary folder is still read when it is the user's own, whatever its mode.
TEST_F(SessionAutosaveTest, TerminationWorkLastsInTheUsersStateFolderAndIsOfferedByName)
{
    QDir().mkpath(path("tmp"));
    TemporaryFolderSetting temporary(path("tmp"));
    write_photo("named.png");
    ASSERT_TRUE(session->open(url("named.png")));
    session->set_modified(true);
    const QString own = session->inq_autosave_path(true);
    ASSERT_TRUE(QDir().mkpath(own + "/in-the-way"));
    testing::internal::CaptureStderr();
    session->autosave_and_quit();
    const std::string told = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(QDir(own).removeRecursively());

    const QString folder = TorvaneSession::inq_fallback_autosave_folder(false);
    ASSERT_TRUE(folder.startsWith(path("state/"))) << folder.toStdString() << "\n" << told;
    const QString second = QDir(folder).filePath(QFileInfo(own).fileName());
    ASSERT_TRUE(QFile::exists(second)) << told;
    EXPECT_TRUE(picture_oracle::file_bytes(second).startsWith("!#QZB"));
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);

    const auto offered = [this] {
        main.reset();
        main = make_main();
        session = main->inq_session();
        return session->inq_recoverable_autosave_files();
    };
    EXPECT_EQ(offered(), QStringList{second});
    EXPECT_EQ(session->inq_autosave_offer_file_name(), QStringLiteral("named.png"));
    const QByteArray native = QFile::encodeName(folder);
    ASSERT_EQ(::chmod(native.constData(), 0755), 0);
    EXPECT_EQ(offered(), QStringList{second});
    // Another owner's folder, where the test may give it away.
    if (::chown(native.constData(), 65534, 65534) == 0) {
        EXPECT_TRUE(offered().isEmpty());
        ASSERT_EQ(::chown(native.constData(), ::getuid(), ::getgid()), 0);
    }
    ASSERT_TRUE(QFile::rename(folder, folder + "-elsewhere"));
    ASSERT_TRUE(QFile::link(folder + "-elsewhere", folder));
    EXPECT_TRUE(offered().isEmpty());
    ASSERT_TRUE(QFile::remove(folder));

    const QString older = QStringLiteral("%1/torvane-autosave-%2").arg(path("tmp")).arg(::getuid());
    ASSERT_EQ(::mkdir(QFile::encodeName(older).constData(), 0755), 0);
    ASSERT_TRUE(QFile::rename(folder + "-elsewhere/" + QFileInfo(own).fileName(), older + "/autosave-older.kzb"));
    EXPECT_EQ(offered(), QStringList{older + "/autosave-older.kzb"});
    session->decline_autosave(true);
}

// When neither the autosave folder nor the state folder can take the work written at a
// termination signal (a file stands where each folder goes), it lies in the user's own
// folder in the temporary folder and the next start offers it under the photograph's name;
// when that folder cannot take it either, the program says why each place refused it.
TEST_F(SessionAutosaveTest, TerminationWorkInTheLastResortIsOfferedByNameOrEveryRefusalIsTold)
{
    QDir().mkpath(path("tmp"));
    TemporaryFolderSetting temporary(path("tmp"));
    const QString state = TorvaneAutosavePlaces::fallback_folder_path();
    ASSERT_TRUE(state.startsWith(path("state/"))) << state.toStdString();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(state).absolutePath()));
    {
        QFile in_the_way(state);
        ASSERT_TRUE(in_the_way.open(QIODevice::WriteOnly));
    }
    const QString last_resort = TorvaneAutosavePlaces::older_temporary_folder_path();
    ASSERT_TRUE(last_resort.startsWith(path("tmp/"))) << last_resort.toStdString();
    write_photo("last.png");
    const auto terminate = [this] {
        EXPECT_TRUE(session->open(url("last.png")));
        session->set_modified(true);
        const QString own = session->inq_autosave_path(true);
        EXPECT_TRUE(QDir().mkpath(own + "/in-the-way"));
        testing::internal::CaptureStderr();
        session->autosave_and_quit();
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(QDir(own).removeRecursively());
        return std::make_pair(QFileInfo(own).fileName(), told);
    };

    const auto [name, told] = terminate();
    const QString written = QDir(last_resort).filePath(name);
    ASSERT_TRUE(QFile::exists(written)) << told;
    main.reset();
    main = make_main();
    session = main->inq_session();
    EXPECT_EQ(session->inq_recoverable_autosave_files(), QStringList{written});
    EXPECT_EQ(session->inq_autosave_offer_file_name(), QStringLiteral("last.png"));
    session->decline_autosave(true);

    ASSERT_TRUE(QDir(last_resort).removeRecursively());
    {
        QFile in_the_way(last_resort);
        ASSERT_TRUE(in_the_way.open(QIODevice::WriteOnly));
    }
    const std::string refused = terminate().second;
    const QString own_folder_refusal = QStringLiteral("%1 is not a folder of this user's own");
    EXPECT_NE(refused.find("could not be autosaved"), std::string::npos) << refused;
    EXPECT_NE(refused.find(own_folder_refusal.arg(state).toStdString()), std::string::npos) << refused;
    EXPECT_NE(refused.find(own_folder_refusal.arg(last_resort).toStdString()), std::string::npos) << refused;
}

// Recovered work that cannot be moved to this instance's autosave file (a folder stands
// where it goes) stays where it was until the next autosave holds the work, and is then
// not offered again beside that copy. A declined file from another file system is copied
// whole into the autosave folder, or, when the copy cannot be completed, left where it was
// with nothing beside it.
TEST_F(SessionAutosaveTest, RecoveredWorkIsMovedWholeOrLeftAndNeverOfferedTwice)
{
    const QString recovered = write_orphan("autosave-taken.kzb", QDateTime::currentDateTime().addSecs(-60));
    const QString own = session->inq_autosave_path(true);
    ASSERT_TRUE(QDir().mkpath(own + "/in-the-way"));
    session->open_autosaved_project();
    ASSERT_TRUE(wait_for_opening(session));
    ASSERT_TRUE(session->inq_file_is_open());
    EXPECT_TRUE(QFile::exists(recovered));
    ASSERT_TRUE(QDir(own).removeRecursively());
    session->autosave_now();
    ASSERT_TRUE(QFile::exists(own));
    EXPECT_FALSE(QFile::exists(recovered));
    main.reset();
    main = make_main();
    session = main->inq_session();
    EXPECT_EQ(session->inq_recoverable_autosave_files(), QStringList{own});
    session->decline_autosave(true);

    // Another file system for the older second place, where the machine has one.
    QTemporaryDir other("/dev/shm/torvane-autosave-test-XXXXXX");
    struct stat here {};
    struct stat there {};
    if (!other.isValid() || ::stat(QFile::encodeName(dir.path()).constData(), &here) != 0 ||
        ::stat(QFile::encodeName(other.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system";
    TemporaryFolderSetting temporary(other.path());
    const QString older = QStringLiteral("%1/torvane-autosave-%2").arg(other.path()).arg(::getuid());
    ASSERT_EQ(::mkdir(QFile::encodeName(older).constData(), 0700), 0);
    const QString declined = older + "/autosave-elsewhere.kzb";
    write_project(write_photo("large.png", 1600, 1200), declined);
    const QDateTime worked = QDateTime::currentDateTime().addDays(-3);
    {
        QFile file(declined);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(worked, QFileDevice::FileModificationTime));
    }
    const QByteArray work = picture_oracle::file_bytes(declined);
    ASSERT_GT(work.size(), 32 * 1024);
    const auto reopened = [this] {
        main.reset();
        main = make_main();
        session = main->inq_session();
    };
    reopened();
    ASSERT_EQ(session->inq_recoverable_autosave_files(), QStringList{declined});
    {
        FileSizeLimitSupport::FileSizeLimit limit(16 * 1024);
        ASSERT_TRUE(limit.ok);
        session->decline_autosave(false);
    }
    EXPECT_EQ(picture_oracle::file_bytes(declined), work);
    EXPECT_TRUE(autosave_folder_files().isEmpty()) << autosave_folder_files().join(' ').toStdString();
    reopened();
    ASSERT_EQ(session->inq_recoverable_autosave_files(), QStringList{declined});
    session->decline_autosave(false);
    EXPECT_FALSE(QFile::exists(declined));
    const QStringList kept = autosave_folder_files();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(picture_oracle::file_bytes(QDir(TorvaneSession::inq_autosave_folder(false)).filePath(kept.first())), work);
    // Offered under the time of the work, not of the copy.
    reopened();
    EXPECT_EQ(session->inq_autosave_offer_date(), QLocale().toString(worked, QLocale::ShortFormat));
    session->decline_autosave(true);
}

// The record that names autosaved work goes to disk with the autosave: a termination's
// autosave of work on a photograph, then an end whose settings file never receives the end's
// one write (the next start, the real program, reads a settings file without it, as after a
// kill -9 during that write), and the next start still offers the work by its name.
TEST_F(SessionAutosaveTest, TheRecordNamingTheWorkLastsWhenTheEndsSettingsWriteNeverHappens)
{
    write_photo("named work.png");
    ASSERT_TRUE(session->open_lite(url("named work.png")));
    session->set_modified(true);
    QTimer::singleShot(0, session, [this] { session->autosave_and_quit(); });
    ASSERT_EQ(run_until_the_program_ends(), 0);
    const QString own = session->inq_autosave_path(false);
    ASSERT_TRUE(QFile::exists(own));
    // The instance goes, its lock with it; whatever it writes to its settings file now is
    // not where the next start looks.
    main.reset();
    session = nullptr;
    ASSERT_TRUE(QFile::exists(own));

    const QString config = path("settings never written");
    ASSERT_TRUE(QDir().mkpath(config));
    QFile answers(path("answers.txt"));
    ASSERT_TRUE(answers.open(QIODevice::WriteOnly));
    answers.write("autosave_offer=cancel\n");
    answers.close();
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_WAIT_POLICY"), QStringLiteral("PASSIVE"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), path("state"));
    environment.insert(QStringLiteral("TORVANE_TEST_ANSWERS"), path("answers.txt"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=1"));
    program.setProcessEnvironment(environment);
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/TorvaneApp"), QStringList());
    ASSERT_TRUE(program.waitForStarted());
    QByteArray errors;
    // A generous bound against a hung start, not a measure of speed.
    const bool asked = QTest::qWaitFor(
        [&] {
            program.waitForReadyRead(100);
            errors += program.readAllStandardError();
            return errors.contains("Question: ") || program.state() != QProcess::Running;
        },
        120000);
    program.terminate();
    program.waitForFinished(60000);
    errors += program.readAllStandardError();
    ASSERT_TRUE(asked) << errors.toStdString();
    EXPECT_TRUE(errors.contains("Question: Work on named work.png, autosaved on")) << errors.toStdString();
}

// A save past its give-up point (held at its rename, or once renamed and not yet told) when a
// termination ends the program: the autosave's record names what the save wrote, so that the
// work recovered at the next start saves over the project without asking whether another
// program changed it. The rename held ends once the program has gone; the one never held
// first shows the ordinary case: recovered work whose project nobody touched asks nothing.
TEST_F(SessionAutosaveTest, WorkRecoveredAfterAnEndDuringItsSavesRenameSavesWithoutAskingAboutItsOwnFile)
{
    const struct
    {
        const char* name;
        const char* hold;
    } cases[] = {{"the end after the save", nullptr},
                 {"held at the rename", "save_rename_hold"},
                 {"held once renamed", "save_renamed_hold"}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (round++ > 0)
            start_again();
        QFile::remove(path("r.kzb"));
        write_photo("r.png");
        ASSERT_TRUE(session->open_lite(url("r.png")));
        session->set_modified(true);
        ASSERT_TRUE(session->save_project(url("r.kzb")));
        session->set_second_person(session->inq_second_person() + 1);
        session->set_modified(true);
        const int abandoned_before = TorvaneBackgroundJob::inq_abandoned_running();
        HeldPipe pipe(path(QStringLiteral("hold%1").arg(round)));
        if (c.hold != nullptr) {
            TorvaneTestAnswers::set_answer(QString::fromLatin1(c.hold), pipe.path);
            ASSERT_TRUE(session->start_save_project(url("r.kzb")));
            ASSERT_TRUE(pipe.wait_until_held());
        }
        // An edit the save does not hold.
        session->set_second_person(session->inq_second_person() + 1);
        session->set_modified(true);
        QTimer::singleShot(0, session, [this] { session->autosave_and_quit(); });
        ASSERT_EQ(run_until_the_program_ends(), 0);
        main.reset();
        session = nullptr;
        pipe.let_go();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return TorvaneBackgroundJob::inq_abandoned_running() == abandoned_before; }, 30000));
        TorvaneTestAnswers::clear_answers();

        start_again();
        ASSERT_TRUE(session->autosave_file_exists());
        EXPECT_EQ(session->inq_autosave_offer_file_name(), QStringLiteral("r.kzb"));
        session->open_autosaved_project();
        ASSERT_TRUE(wait_for_opening(session));
        ASSERT_TRUE(session->inq_file_is_open());
        const QVariantMap question = session->inq_save_question(url("r.kzb"));
        EXPECT_TRUE(question.isEmpty()) << question.value(QStringLiteral("text")).toString().toStdString();
        session->delete_autosave_file();
        main.reset();
        session = nullptr;
        QSettings().remove("AutosavedWork");
    }
}

// The record beside the autosave file names the work whatever its file's name holds (a line
// break, a '%', a '=', bytes that are not UTF-8), read back by the next start alone: the
// settings entry is taken away.
TEST_F(SessionAutosaveTest, TheRecordBesideTheAutosaveNamesWorkOfAnyFileName)
{
    for (const QByteArray& name : {QByteArray("plain.png"), QByteArray("line\nbreak %41 a=b.png"),
                                   QByteArray("caf\xe9 not utf-8.png")}) {
        SCOPED_TRACE(name.toStdString());
        const QString photo = write_photo(QFile::decodeName(name));
        ASSERT_TRUE(QFile::exists(photo));
        ASSERT_TRUE(session->open_lite(QUrl::fromLocalFile(photo).toString()));
        session->set_modified(true);
        session->autosave_now();
        const QString own = session->inq_autosave_path(false);
        ASSERT_TRUE(QFile::exists(own + QStringLiteral(".record")));
        main.reset();
        ASSERT_TRUE(TorvaneSettingsWriter::instance().flush(60000));
        QSettings().remove("AutosavedWork");
        start_again();
        ASSERT_TRUE(session->autosave_file_exists());
        EXPECT_EQ(session->inq_autosave_offer_file_name(), QFileInfo(photo).fileName());
        session->decline_autosave(true);
        EXPECT_FALSE(QFile::exists(own + QStringLiteral(".record")));
    }
}
