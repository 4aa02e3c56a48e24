#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/Torvane/Session/TorvaneBackgroundJob.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"
#include "AuthoringTools/Torvane/tests/PictureFileOracle.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Utility/tests/FileSizeLimitSupport.h"
#include "Utility/tests/UtilityTestSupport.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using namespace picture_oracle;

namespace {

QByteArray read_bytes(const QString& file_path)
{
    QFile file(file_path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The shape of the application's override cursor; -1 for none.
int cursor_shape()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor != nullptr ? static_cast<int>(cursor->shape()) : -1;
}

// The shared session fixture, with no answers file: dialogs take the answers the test sets.
class SessionExportTest : public SessionFixture
{
protected:
    ~SessionExportTest() override
    {
        main.reset();
        TorvaneTestAnswers::clear_answers();
    }

    // An export of the picture to `name`, over an earlier file of that name, held where
    // `hold_key` says: "export_look_hold" as it looks at whether the file is the photograph
    // being edited, "export_draw_hold" as its picture is about to be drawn, "export_hold" as
    // its file is about to be written, "export_replace_hold" once it is written whole, before
    // it takes the earlier file's place.
    void start_held_export(HeldPipe& hold, const QString& name = QStringLiteral("held.jpg"),
                           const QString& hold_key = QStringLiteral("export_hold"))
    {
        {
            QFile earlier(path(name));
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write("the earlier file");
        }
        TorvaneTestAnswers::set_answer(hold_key, hold.path);
        ASSERT_TRUE(session->start_export(url(name)));
        ASSERT_TRUE(hold.wait_until_held());
        TorvaneTestAnswers::set_answer(hold_key, QString());
    }

    // Ends the program, after a termination request when `terminated`, while an export to
    // held.jpg is held where `hold_key` says. The end does not wait for it; let go
    // afterwards, it leaves the earlier file as it was and nothing beside it.
    void end_during_held_export(const QString& hold_key, bool terminated)
    {
        open_picture(test_picture(613, 401));
        const int abandoned_before = TorvaneBackgroundJob::inq_abandoned_running();
        HeldPipe hold(path(QStringLiteral("hold-%1-%2").arg(hold_key).arg(int(terminated))));
        ASSERT_NO_FATAL_FAILURE(start_held_export(hold, QStringLiteral("held.jpg"), hold_key));
        end_while_held(hold, terminated);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return TorvaneBackgroundJob::inq_abandoned_running() == abandoned_before; }, 60000));
        EXPECT_EQ(read_bytes(path("held.jpg")), QByteArray("the earlier file"));
        EXPECT_EQ(QDir(dir.path()).entryList({".held.jpg*"}, QDir::Files | QDir::Hidden), QStringList());
    }

    // Ends the program, after a termination request when `terminated`, while `hold` holds
    // its export or print, expecting the end not to wait for it; or, held while its picture
    // is drawn (`drawing`), to ask it to stop and wait only for the drawing, which is let go
    // once the stop was asked. A bound against an end that waits otherwise: the hold is let
    // go after it, and that is told; it is let go in any case.
    void end_while_held(HeldPipe& hold, bool terminated, bool drawing = false)
    {
        const TorvaneBackgroundJob* job = session->inq_export_job();
        std::atomic<bool> ended{false};
        std::atomic<bool> let_go_beside{false};
        std::atomic<bool> let_go_by_bound{false};
        // The job is looked at only while its held work runs (nothing starts other work on it
        // meanwhile, and the end waits for it), before that work is let go.
        std::thread bound([&] {
            const auto stop_asked = [&] { return drawing && job->is_cancel_asked(); };
            for (int i = 0; i < 600 && !ended.load() && !stop_asked(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!ended.load()) {
                let_go_by_bound = !stop_asked();
                let_go_beside = true;
                hold.let_go();
            }
        });
        if (terminated) {
            QTimer::singleShot(0, session, [this] { session->autosave_and_quit(); });
            EXPECT_EQ(run_until_the_program_ends(), 0);
        }
        main.reset();
        session = nullptr;
        ended = true;
        bound.join();
        if (drawing)
            EXPECT_FALSE(let_go_by_bound.load()) << "the end did not ask the drawn export to stop";
        else
            EXPECT_FALSE(let_go_beside.load()) << "the end waited for the held work";
        if (!let_go_beside.load())
            hold.let_go();
    }

    // Opens a lossless photograph of the picture: without people the edited picture is the
    // photograph itself.
    void open_picture(const QImage& picture)
    {
        ASSERT_TRUE(picture.save(path("photo.png"), "PNG"));
        ASSERT_TRUE(session->open(url("photo.png")));
    }
    // The print dialog's answer and, when printing, the PDF file the print goes to.
    static void answer_print(const QString& answer, const QString& file = QString())
    {
        TorvaneTestAnswers::set_answer("print", answer);
        TorvaneTestAnswers::set_answer("print_file", file);
    }
    // The two ways to a print: a printer chosen in the print dialog (under the test switch
    // a PDF file stands for it), and a PDF file named in the window's own dialog.
    enum class PrintWay
    {
        printer,
        file
    };
    static constexpr PrintWay print_ways[] = {PrintWay::printer, PrintWay::file};
    static const char* name_of(PrintWay way) { return way == PrintWay::printer ? "printer" : "PDF file"; }
    // A print of the picture the way given, to the PDF file of that name.
    void print_to(PrintWay way, const QString& name)
    {
        if (way == PrintWay::file) {
            session->start_print_to_file(url(name));
            return;
        }
        answer_print("accept", path(name));
        session->print_image();
    }
    TorvaneSignals* hub() const { return main->inq_signals(); }
    // A PDF file printed earlier, which a print to that name replaces only with a whole one.
    static QByteArray earlier_pdf() { return QByteArrayLiteral("%PDF-1.4\n% the earlier PDF\n%%EOF\n"); }
    bool write_earlier_pdf(const QString& name) const
    {
        QFile earlier(path(name));
        return earlier.open(QIODevice::WriteOnly) && earlier.write(earlier_pdf()) == earlier_pdf().size();
    }
    // What a write to the file of that name left beside it (its hidden names start with it).
    QStringList left_beside(const QString& name) const
    {
        return QDir(dir.path()).entryList({"." + name + "*"}, QDir::Files | QDir::Hidden | QDir::System);
    }
    // A readable PDF of one page with a picture.
    static void expect_one_page_pdf(const QByteArray& pdf)
    {
        EXPECT_TRUE(pdf.startsWith("%PDF-"));
        EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
        EXPECT_EQ(count_pdf_names(pdf, "/Type /Page"), 1);
        EXPECT_EQ(count_pdf_names(pdf, "/Type /Pages"), 1);
        EXPECT_GE(count_pdf_names(pdf, "/Subtype /Image"), 1);
    }

    UtilityTestSupport::ScopedEnv no_answers_file{"TORVANE_TEST_ANSWERS", std::nullopt};
};

} // namespace

// The session's export writes the edited picture and shows the reason of a failure.
TEST_F(SessionExportTest, SessionExportWritesTheEditedPictureOrShowsWhy)
{
    const QImage picture = test_picture(613, 401);
    open_picture(picture);
    QSignalSpy messages(hub(), &TorvaneSignals::showMessageDialog);
    ASSERT_TRUE(session->export_image_as(url("export.png")));
    EXPECT_EQ(difference(decode_png(path("export.png")), picture).max, 0);
    EXPECT_EQ(messages.count(), 0);

    EXPECT_FALSE(session->export_image_as(url("export.gif")));
    EXPECT_FALSE(QFile::exists(path("export.gif")));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages[0][0].toString(), "Error");
    EXPECT_TRUE(messages[0][1].toString().startsWith("Failed to export image to " + path("export.gif") + "\n"));

    session->close();
    EXPECT_FALSE(session->export_image_as(url("closed.png")));
    EXPECT_FALSE(QFile::exists(path("closed.png")));
    EXPECT_EQ(messages.count(), 2);
}

// The window's export draws the picture, encodes and writes it on a thread of its own: the
// file is the picture as it was when the export began, also when the document is closed
// meanwhile (the close waits for the picture); what cannot be exported is refused at once, what cannot be written is
// told once the writing ended.
TEST_F(SessionExportTest, BackgroundExportWritesThePictureAsItWasWhenBegun)
{
    const QImage picture = test_picture(613, 401);
    open_picture(picture);
    QSignalSpy messages(hub(), &TorvaneSignals::showMessageDialog);
    QSignalSpy exported(session, &TorvaneSession::pictureExported);
    ASSERT_TRUE(session->start_export(url("later.png")));
    EXPECT_TRUE(session->inq_exporting());
    EXPECT_FALSE(session->start_export(url("again.png"))) << "one export at a time";
    session->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return exported.count() == 1; }, 30000));
    EXPECT_TRUE(exported[0][0].toBool());
    EXPECT_EQ(exported[0][1].toString(), url("later.png"));
    EXPECT_EQ(difference(decode_png(path("later.png")), picture).max, 0);
    EXPECT_FALSE(QFile::exists(path("again.png")));
    EXPECT_EQ(messages.count(), 0);

    open_picture(picture);
    const QByteArray photograph = read_bytes(path("photo.png"));
    // Refused at once: a format with no writer.
    EXPECT_FALSE(session->start_export(url("later.gif")));
    EXPECT_EQ(messages.count(), 1);
    EXPECT_FALSE(session->inq_exporting());
    // The photograph itself is refused once the export's thread has looked at the file (its
    // file system may not answer), and told; it stays as it was.
    ASSERT_TRUE(session->start_export(url("photo.png")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return exported.count() == 2; }, 30000));
    EXPECT_FALSE(exported[1][0].toBool());
    ASSERT_EQ(messages.count(), 2);
    EXPECT_TRUE(messages[1][1].toString().contains(QStringLiteral("that is the photograph you are editing")));
    EXPECT_EQ(read_bytes(path("photo.png")), photograph);
    exported.clear();
    messages.clear();
    // Cancelled while its picture is drawn (a large one, whose copy takes longer than the
    // cancel takes to come): nothing is written, nothing is told.
    {
        const QImage large = test_picture(6000, 4000);
        ASSERT_TRUE(large.save(path("large.jpg"), "JPEG", 90));
        ASSERT_TRUE(session->open(url("large.jpg")));
    }
    ASSERT_TRUE(session->start_export(url("cancelled.png")));
    session->cancel_job();
    ASSERT_TRUE(QTest::qWaitFor([&] { return exported.count() == 1; }, 60000));
    EXPECT_FALSE(exported[0][0].toBool());
    EXPECT_FALSE(QFile::exists(path("cancelled.png")));
    EXPECT_EQ(messages.count(), 0);
    // Told once written: a folder that is not there.
    ASSERT_TRUE(session->start_export(url("no such folder/later.png")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return exported.count() == 2; }, 30000));
    EXPECT_FALSE(exported[1][0].toBool());
    ASSERT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages[0][1].toString().contains("later.png"));
}

// A save's and an export's finish go on in pieces under their progress: the window serves
// its timers after the first piece (the save's document marked as the file written, the
// export's working image made again) and before the outcome is told (projectSaved,
// pictureExported, whose answers draw the recent-files thumbnail and the notice), while the
// work still runs and its progress covers the window.
TEST_F(SessionExportTest, SaveAndExportFinishInPiecesUnderTheProgress)
{
    const QImage picture = test_picture(613, 401);
    open_picture(picture);
    QSignalSpy saved(session, &TorvaneSession::projectSaved);
    QSignalSpy exported(session, &TorvaneSession::pictureExported);
    BodySculpting::ImageManipulator* manipulator = main->inq_image_manipulator();
    ASSERT_NE(manipulator, nullptr);
    const struct
    {
        const char* name;
        std::function<bool()> start;
        std::function<bool()> first_piece_done;
        QSignalSpy& told;
        std::function<bool()> running;
    } cases[] = {
        {"save", [&] { return session->start_save_project(url("saved.kzb")); },
         [&] { return session->inq_filename() == url("saved.kzb"); }, saved, [&] { return session->inq_saving(); }},
        {"export", [&] { return session->start_export(url("exported.png")); },
         [&] { return !manipulator->is_result_render_out(); }, exported, [&] { return session->inq_exporting(); }},
    };
    session->set_modified(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int told_before = c.told.count();
        bool between = false;
        bool covered = false;
        ASSERT_TRUE(c.start());
        ASSERT_FALSE(c.first_piece_done());
        // Served among the window's timers, as its frames are.
        QTimer observer;
        observer.setInterval(0);
        QObject::connect(&observer, &QTimer::timeout, [&] {
            if (c.told.count() == told_before && c.first_piece_done()) {
                between = true;
                covered = covered || (c.running() && main->inq_modal()->inq_job_shown());
            }
        });
        observer.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.told.count() == told_before + 1; }, 60000));
        observer.stop();
        EXPECT_TRUE(c.told.last()[0].toBool());
        EXPECT_TRUE(between) << "the finish and the outcome ran in one event";
        EXPECT_TRUE(covered);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !c.running(); }, 60000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !main->inq_modal()->inq_job_shown(); }, 60000));
    }
    EXPECT_FALSE(session->inq_modified());
    EXPECT_EQ(difference(decode_png(path("exported.png")), picture).max, 0);
}

// An export whose file is held by its file system (a network share that stopped answering)
// is given up by Cancel at once, as a held opening is: the window is free and can export
// again, the program's end does not wait for it, and let go afterwards it writes nothing:
// the file it would have replaced is as it was, and nothing of it is left beside.
TEST_F(SessionExportTest, CancelGivesUpAnExportHeldWhileWritten)
{
    const QImage picture = test_picture(613, 401);
    open_picture(picture);
    QSignalSpy messages(hub(), &TorvaneSignals::showMessageDialog);
    QSignalSpy exported(session, &TorvaneSession::pictureExported);
    const int abandoned_before = TorvaneBackgroundJob::inq_abandoned_running();
    HeldPipe hold(path("hold"));
    ASSERT_NO_FATAL_FAILURE(start_held_export(hold));
    session->cancel_job();
    ASSERT_TRUE(QTest::qWaitFor([&] { return exported.count() == 1; }, 30000)) << "Cancel waited for the write";
    EXPECT_FALSE(exported[0][0].toBool());
    EXPECT_FALSE(session->inq_exporting());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !main->inq_modal()->inq_job_shown(); }, 30000));
    EXPECT_EQ(TorvaneBackgroundJob::inq_abandoned_running(), abandoned_before + 1);
    EXPECT_EQ(messages.count(), 0) << "a Cancel is not told as a failure";

    // The window exports again while the given-up write is still held.
    ASSERT_TRUE(session->start_export(url("next.png")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return exported.count() == 2; }, 60000));
    EXPECT_TRUE(exported[1][0].toBool());
    EXPECT_EQ(difference(decode_png(path("next.png")), picture).max, 0);

    // The program's end does not wait for it; let go, it writes nothing.
    main.reset();
    session = nullptr;
    hold.let_go();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return TorvaneBackgroundJob::inq_abandoned_running() == abandoned_before; }, 60000));
    EXPECT_EQ(read_bytes(path("held.jpg")), QByteArray("the earlier file"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
              (QStringList{"held.jpg", "hold", "next.png", "photo.png"}));
}

// What an export given up on a share that answered only after the program ended left
// beside its file, under the hidden names a write to that file makes, goes with the next
// export to that file once it is a minute old; the user's own files of near names
// ("out.jpg.backup", "out.jpg.201226") and one of another file's name stay.
TEST_F(SessionExportTest, ExportRemovesWhatAGivenUpExportLeftBesideItsFileAndNothingElse)
{
    open_picture(test_picture(613, 401));
    QSignalSpy exported(session, &TorvaneSession::pictureExported);
    const QStringList left{".out.jpg.0123456789abcdef.tmp"};
    const QStringList others{"out.jpg.backup", "out.jpg.201226", "out.jpg.before", "out.jpg.AbCdEf",
                             ".other.jpg.0123456789abcdef.tmp"};
    for (const QString& name : left + others)
        ASSERT_TRUE(UtilityTestSupport::write_file_left_long_ago(path(name))) << name.toStdString();
    ASSERT_TRUE(session->start_export(url("out.jpg")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return exported.count() == 1; }, 60000));
    EXPECT_TRUE(exported[0][0].toBool());
    for (const QString& name : left)
        EXPECT_FALSE(QFile::exists(path(name))) << name.toStdString();
    for (const QString& name : others)
        EXPECT_TRUE(QFile::exists(path(name))) << name.toStdString();
}

// An export whose file is written whole and held before it takes the earlier file's place
// (its file system stopped answering at the rename): a Cancel then gives it up, and let go
// the file replaces nothing and nothing of it is left; without a Cancel it replaces the
// earlier file; a Cancel that comes once the file took its place leaves the export be, and
// it is told as written. Every format alike.
TEST_F(SessionExportTest, CancelBeforeTheExportedFileTakesItsPlaceLeavesTheEarlierFile)
{
    const QImage picture = test_picture(613, 401);
    open_picture(picture);
    QSignalSpy messages(hub(), &TorvaneSignals::showMessageDialog);
    QSignalSpy exported(session, &TorvaneSession::pictureExported);
    const struct
    {
        const char* name;
        QByteArray start;  // the format's first bytes
    } formats[] = {{"held.jpg", "\xFF\xD8\xFF"}, {"held.tif", "II*"}, {"held.png", "\x89PNG"}};
    enum Cancel
    {
        while_held,
        none,
        once_in_place
    };
    int holds = 0;
    for (const auto& format : formats) {
        for (const Cancel cancel : {while_held, none, once_in_place}) {
            SCOPED_TRACE(testing::Message() << format.name << ", Cancel " << int(cancel));
            const QString name = QString::fromLatin1(format.name);
            const int abandoned_before = TorvaneBackgroundJob::inq_abandoned_running();
            const int told = exported.count();
            HeldPipe hold(path(QStringLiteral("hold%1").arg(++holds)));
            ASSERT_NO_FATAL_FAILURE(start_held_export(hold, name, QStringLiteral("export_replace_hold")));
            EXPECT_EQ(read_bytes(path(name)), QByteArray("the earlier file"));
            if (cancel == while_held)
                session->cancel_job();
            hold.let_go();
            if (cancel == once_in_place) {
                // In place before the window hears of it: no events run until the Cancel.
                bool in_place = false;
                for (int i = 0; i < 60000 && !in_place; ++i) {
                    in_place = read_bytes(path(name)).startsWith(format.start);
                    if (!in_place)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                ASSERT_TRUE(in_place);
                ASSERT_EQ(exported.count(), told);
                session->cancel_job();
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return exported.count() == told + 1; }, 60000));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return TorvaneBackgroundJob::inq_abandoned_running() == abandoned_before; }, 60000));
            EXPECT_FALSE(session->inq_exporting());
            const QByteArray bytes = read_bytes(path(name));
            if (cancel == while_held) {
                EXPECT_FALSE(exported.last()[0].toBool());
                EXPECT_EQ(bytes, QByteArray("the earlier file"));
            } else {
                EXPECT_TRUE(exported.last()[0].toBool()) << "the file written is told as written";
                EXPECT_TRUE(bytes.startsWith(format.start));
            }
            EXPECT_EQ(QDir(dir.path()).entryList({"." + name + "*"}, QDir::Files | QDir::Hidden), QStringList());
        }
    }
    EXPECT_EQ(difference(decode_png(path("held.png")), picture).max, 0);
    EXPECT_EQ(messages.count(), 0) << "a Cancel is not told as a failure";
}

// A termination request, or any end of the program, does not wait for an export held while
// its file is written (its thread holds only its own picture), before the file is begun or
// once it is written whole; let go afterwards, the write replaces nothing and leaves nothing.
TEST_F(SessionExportTest, EndGivesUpAnExportHeldWhileWritten)
{
    for (const char* hold_key : {"export_hold", "export_replace_hold"}) {
        for (const bool terminated : {false, true}) {
            SCOPED_TRACE(testing::Message() << hold_key << (terminated ? ", termination request" : ", end"));
            if (!main) {
                main = make_main();
                session = main->inq_session();
            }
            ASSERT_NO_FATAL_FAILURE(end_during_held_export(hold_key, terminated));
        }
    }
}

// An export held before its picture is drawn, as it looks at whether the chosen file is the
// photograph being edited (a share that stopped answering holds the look): Cancel gives it
// up at once (its row goes, editing goes on, the window exports again), the program's end,
// also at a termination request, does not wait for it, and let go it writes nothing. One
// held while its picture is drawn is stopped by Cancel and by the end, which waits only for
// the drawing: it writes nothing afterwards. Unheld, an export writes and is told.
TEST_F(SessionExportTest, AnExportHeldBeforeItsFileIsBegunIsGivenUpByCancelAndTheEnd)
{
    const QImage picture = test_picture(613, 401);
    {
        open_picture(picture);
        QSignalSpy exported(session, &TorvaneSession::pictureExported);
        ASSERT_TRUE(session->start_export(url("plain.png")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return exported.count() == 1; }, 60000));
        EXPECT_TRUE(exported[0][0].toBool());
        EXPECT_EQ(difference(decode_png(path("plain.png")), picture).max, 0);
    }
    const struct
    {
        const char* hold_key;
        bool given_up_at_once;  // else stopped once its drawing ends
    } phases[] = {{"export_look_hold", true}, {"export_draw_hold", false}};
    for (const auto& phase : phases) {
        for (const char* ending : {"cancel", "end", "termination request"}) {
            SCOPED_TRACE(testing::Message() << phase.hold_key << ", " << ending);
            if (!main) {
                main = make_main();
                session = main->inq_session();
                open_picture(picture);
            }
            const QString name = QStringLiteral("held-%1-%2.jpg")
                                     .arg(QString::fromLatin1(phase.hold_key), QString::fromLatin1(ending))
                                     .replace(' ', '-');
            const int abandoned_before = TorvaneBackgroundJob::inq_abandoned_running();
            QSignalSpy messages(hub(), &TorvaneSignals::showMessageDialog);
            QSignalSpy exported(session, &TorvaneSession::pictureExported);
            HeldPipe hold(path(QStringLiteral("hold-") + name));
            ASSERT_NO_FATAL_FAILURE(start_held_export(hold, name, QString::fromLatin1(phase.hold_key)));
            if (QLatin1String(ending) == QLatin1String("cancel")) {
                session->cancel_job();
                if (phase.given_up_at_once) {
                    ASSERT_TRUE(QTest::qWaitFor([&] { return exported.count() == 1; }, 30000))
                        << "Cancel waited for the look";
                    EXPECT_FALSE(session->inq_exporting());
                    EXPECT_TRUE(QTest::qWaitFor([&] { return !main->inq_modal()->inq_job_shown(); }, 30000));
                    EXPECT_FALSE(main->inq_image_manipulator()->is_result_render_out());
                    EXPECT_EQ(TorvaneBackgroundJob::inq_abandoned_running(), abandoned_before + 1);
                    // The window exports again while the given-up look is still held.
                    ASSERT_TRUE(session->start_export(url("next.png")));
                    ASSERT_TRUE(QTest::qWaitFor([&] { return exported.count() == 2; }, 60000));
                    EXPECT_TRUE(exported[1][0].toBool());
                    hold.let_go();
                } else {
                    hold.let_go();
                    ASSERT_TRUE(QTest::qWaitFor([&] { return exported.count() == 1; }, 60000));
                }
                EXPECT_FALSE(exported[0][0].toBool());
                EXPECT_EQ(messages.count(), 0) << "a Cancel is not told as a failure";
            } else {
                end_while_held(hold, QLatin1String(ending) == QLatin1String("termination request"),
                               !phase.given_up_at_once);
            }
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return TorvaneBackgroundJob::inq_abandoned_running() == abandoned_before; }, 60000));
            EXPECT_EQ(read_bytes(path(name)), QByteArray("the earlier file"));
            EXPECT_EQ(QDir(dir.path()).entryList({"." + name + "*"}, QDir::Files | QDir::Hidden), QStringList());
        }
    }
}

// The export proposes the file beside the work of the export's type, but never the
// photograph the work came from.
TEST_F(SessionExportTest, ExportProposesAFileThatIsNotThePhotograph)
{
    EXPECT_TRUE(session->inq_export_file_url("jpg").isEmpty()) << "no open file";
    const QImage picture = test_picture(613, 401);
    ASSERT_TRUE(picture.save(path("photo.jpg"), "JPEG"));
    const QByteArray photograph_bytes = read_bytes(path("photo.jpg"));
    ASSERT_FALSE(photograph_bytes.isEmpty());
    ASSERT_TRUE(session->open(url("photo.jpg")));
    EXPECT_EQ(session->inq_export_file_url("jpg"), QUrl::fromLocalFile(path("photo-edited.jpg")));
    EXPECT_EQ(session->inq_export_file_url("png"), QUrl::fromLocalFile(path("photo.png")));
    ASSERT_TRUE(session->export_image_as(session->inq_export_file_url("jpg").toString()));
    EXPECT_TRUE(QFile::exists(path("photo-edited.jpg")));
    EXPECT_EQ(read_bytes(path("photo.jpg")), photograph_bytes);

    // An earlier export is proposed again (the dialog asks before replacing it).
    EXPECT_EQ(session->inq_export_file_url("jpg"), QUrl::fromLocalFile(path("photo-edited.jpg")));
}

// Under the test switch the print dialog does not open: an accepted print goes to the PDF
// file the answers name, which gets one page with the picture; a refused print writes
// nothing. A print to a PDF file named in the window's own dialog gives the same page. A
// new file and one printed over an earlier file alike, with nothing left beside it. The
// picture is drawn and painted on a thread of its own, the progress covering the window
// meanwhile, and the working image is handed back when it is done.
TEST_F(SessionExportTest, PrintToPdfGivesOnePage)
{
    open_picture(test_picture(613, 401));
    for (const char* refused : {"cancel", "no", ""}) {
        answer_print(refused, path("refused.pdf"));
        session->print_image();
        EXPECT_FALSE(session->inq_exporting()) << refused;
        EXPECT_FALSE(QFile::exists(path("refused.pdf"))) << refused;
    }

    const struct
    {
        PrintWay way;
        const char* name;
        bool over_earlier;
    } prints[] = {{PrintWay::printer, "print.pdf", false},
                  {PrintWay::file, "file.pdf", false},
                  {PrintWay::printer, "print-again.pdf", true},
                  {PrintWay::file, "file-again.pdf", true}};
    for (const auto& print : prints) {
        SCOPED_TRACE(testing::Message() << name_of(print.way) << ", " << print.name);
        const QString name = QString::fromLatin1(print.name);
        if (print.over_earlier) {
            ASSERT_TRUE(write_earlier_pdf(name));
        }
        const int cursor_before = cursor_shape();
        QSignalSpy messages(hub(), &TorvaneSignals::showMessageDialog);
        QSignalSpy printed(session, &TorvaneSession::picturePrinted);
        QSignalSpy shown(main->inq_modal(), &TorvaneModalDlg::showJobProgress);
        print_to(print.way, name);
        EXPECT_TRUE(session->inq_exporting()) << "printed off the GUI thread";
        EXPECT_TRUE(main->inq_image_manipulator()->is_result_render_out());
        ASSERT_TRUE(QTest::qWaitFor([&] { return printed.count() == 1; }, 60000));
        EXPECT_TRUE(printed[0][0].toBool());
        EXPECT_FALSE(main->inq_image_manipulator()->is_result_render_out());
        ASSERT_GE(shown.count(), 1);
        EXPECT_EQ(shown[0][0].toString(), TorvaneSession::tr("printing picture"));
        EXPECT_TRUE(shown[0][2].toBool()) << "blocking";
        EXPECT_EQ(messages.count(), 0);
        const QByteArray pdf = file_bytes(path(name));
        ASSERT_TRUE(pdf.startsWith("%PDF-"));
        expect_one_page_pdf(pdf);
        EXPECT_EQ(cursor_shape(), cursor_before);
        EXPECT_EQ(left_beside(name), QStringList());
    }

    // Without a document there is nothing to print.
    session->close();
    answer_print("yes", path("empty.pdf"));
    session->print_image();
    EXPECT_FALSE(session->start_print_to_file(url("empty file.pdf")));
    EXPECT_FALSE(session->inq_exporting());
    EXPECT_FALSE(QFile::exists(path("empty.pdf")));
    EXPECT_FALSE(QFile::exists(path("empty file.pdf")));
}

// A print the user cancels while the picture is drawn leaves no page and tells nothing; a
// print asked for while an export runs does not start.
TEST_F(SessionExportTest, CancelledPrintPaintsNoPage)
{
    // A large picture, whose drawing takes longer than the cancel takes to come.
    {
        const QImage large = test_picture(6000, 4000);
        ASSERT_TRUE(large.save(path("large.jpg"), "JPEG", 90));
        ASSERT_TRUE(session->open(url("large.jpg")));
    }
    answer_print("accept", path("cancelled.pdf"));
    QSignalSpy printed(session, &TorvaneSession::picturePrinted);
    QSignalSpy messages(hub(), &TorvaneSignals::showMessageDialog);
    session->print_image();
    ASSERT_TRUE(session->inq_exporting());
    session->cancel_job();
    ASSERT_TRUE(QTest::qWaitFor([&] { return printed.count() == 1; }, 60000));
    EXPECT_FALSE(printed[0][0].toBool());
    EXPECT_EQ(messages.count(), 0);
    EXPECT_FALSE(QFile::exists(path("cancelled.pdf")));

    ASSERT_TRUE(session->start_export(url("out.png")));
    answer_print("accept", path("during.pdf"));
    session->print_image();
    EXPECT_FALSE(session->start_print_to_file(url("during file.pdf")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->inq_exporting(); }, 60000));
    EXPECT_EQ(printed.count(), 1) << "no print began during the export";
    EXPECT_FALSE(QFile::exists(path("during.pdf")));
    EXPECT_FALSE(QFile::exists(path("during file.pdf")));
}

// A print to a file whose file system holds it while its page is begun (a share that
// stopped answering), whether the file stands for the printer chosen or was named in the
// window's own dialog: Cancel gives it up at once and the window prints again; the
// program's end, also at a termination request, does not wait for it; let go, a given-up
// print paints nothing. Unheld, the print ends as before.
TEST_F(SessionExportTest, APrintHeldWhileItsFileIsBegunIsGivenUpByCancelAndTheEnd)
{
    for (const PrintWay way : print_ways)
        for (const char* ending : {"cancel", "end", "termination request"}) {
            SCOPED_TRACE(testing::Message() << name_of(way) << ", " << ending);
            if (!main) {
                main = make_main();
                session = main->inq_session();
            }
            open_picture(test_picture(613, 401));
            const QString name = QStringLiteral("held-%1-%2.pdf")
                                     .arg(int(way))
                                     .arg(QString::fromLatin1(ending).replace(' ', '-'));
            const int abandoned_before = TorvaneBackgroundJob::inq_abandoned_running();
            HeldPipe hold(path(QStringLiteral("hold-") + name));
            QSignalSpy printed(session, &TorvaneSession::picturePrinted);
            TorvaneTestAnswers::set_answer("print_hold", hold.path);
            print_to(way, name);
            ASSERT_TRUE(hold.wait_until_held());
            TorvaneTestAnswers::set_answer("print_hold", QString());
            if (QLatin1String(ending) == QLatin1String("cancel")) {
                session->cancel_job();
                ASSERT_TRUE(QTest::qWaitFor([&] { return printed.count() == 1; }, 30000))
                    << "Cancel waited for the print";
                EXPECT_FALSE(printed[0][0].toBool());
                EXPECT_FALSE(session->inq_exporting());
                EXPECT_FALSE(main->inq_image_manipulator()->is_result_render_out());
                // The window prints again while the given-up print is still held.
                const QString next = QStringLiteral("next-%1.pdf").arg(int(way));
                print_to(way, next);
                ASSERT_TRUE(QTest::qWaitFor([&] { return printed.count() == 2; }, 60000));
                EXPECT_TRUE(printed[1][0].toBool());
                EXPECT_TRUE(file_bytes(path(next)).startsWith("%PDF-"));
            }
            end_while_held(hold, QLatin1String(ending) == QLatin1String("termination request"));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return TorvaneBackgroundJob::inq_abandoned_running() == abandoned_before; }, 60000));
            EXPECT_FALSE(QFile::exists(path(name)));
        }
}

// A print over an earlier PDF file held while its page is written (a share that stopped
// answering holds its writes), or once it is written whole before it takes the earlier
// file's place, whether the file stands for the printer chosen or was named in the window's
// own dialog: while it is held the earlier file stays as it was, byte for byte, and the
// print's folder counts as one where a write waits (the dialogs open in the pictures
// folder). Cancel gives it up at once, and so does the program's end, also at a termination
// request; let go, it writes nothing and leaves nothing beside the file. Let go with
// neither, the whole new PDF takes the earlier one's place.
TEST_F(SessionExportTest, APrintHeldInItsWritesKeepsTheEarlierPdfUntilItIsWhole)
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    ASSERT_FALSE(pictures.isEmpty());
    int round = 0;
    for (const char* hold_key : {"print_write_hold", "print_replace_hold"}) {
        for (const PrintWay way : print_ways) {
            for (const char* ending : {"none", "cancel", "end", "termination request"}) {
                SCOPED_TRACE(testing::Message() << hold_key << ", " << name_of(way) << ", " << ending);
                const QLatin1String given_up_by(ending);
                if (!main) {
                    main = make_main();
                    session = main->inq_session();
                }
                open_picture(test_picture(613, 401));
                const QString name = QStringLiteral("writes-%1.pdf").arg(++round);
                ASSERT_TRUE(write_earlier_pdf(name));
                const int abandoned_before = TorvaneBackgroundJob::inq_abandoned_running();
                HeldPipe hold(path(QStringLiteral("hold-") + name));
                QSignalSpy printed(session, &TorvaneSession::picturePrinted);
                QSignalSpy messages(hub(), &TorvaneSignals::showMessageDialog);
                TorvaneTestAnswers::set_answer(hold_key, hold.path);
                print_to(way, name);
                ASSERT_TRUE(hold.wait_until_held());
                TorvaneTestAnswers::set_answer(hold_key, QString());
                EXPECT_EQ(file_bytes(path(name)), earlier_pdf()) << "the earlier PDF changed while the print was held";

                QSignalSpy looked(session, &TorvaneSession::dialogLooked);
                session->start_dialog_look(QStringLiteral("pdf"));
                ASSERT_TRUE(QTest::qWaitFor([&] { return looked.count() == 1; }, 60000));
                EXPECT_EQ(QUrl(looked[0][1].toString()).toLocalFile().toStdString(),
                          QDir(pictures).filePath(QStringLiteral("photo.pdf")).toStdString());

                if (given_up_by == QLatin1String("none")) {
                    hold.let_go();
                    ASSERT_TRUE(QTest::qWaitFor([&] { return printed.count() == 1; }, 60000));
                    EXPECT_TRUE(printed[0][0].toBool());
                    EXPECT_EQ(messages.count(), 0);
                    expect_one_page_pdf(file_bytes(path(name)));
                } else if (given_up_by == QLatin1String("cancel")) {
                    session->cancel_job();
                    ASSERT_TRUE(QTest::qWaitFor([&] { return printed.count() == 1; }, 30000))
                        << "Cancel waited for the print";
                    EXPECT_FALSE(printed[0][0].toBool());
                    EXPECT_FALSE(session->inq_exporting());
                    EXPECT_EQ(messages.count(), 0) << "a Cancel is not told as a failure";
                    // Let go while the program runs, the given-up print writes nothing.
                    hold.let_go();
                } else {
                    end_while_held(hold, given_up_by == QLatin1String("termination request"));
                }
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return TorvaneBackgroundJob::inq_abandoned_running() == abandoned_before; }, 60000));
                if (given_up_by != QLatin1String("none")) {
                    EXPECT_EQ(file_bytes(path(name)), earlier_pdf()) << "the given-up print wrote its file";
                }
                EXPECT_EQ(left_beside(name), QStringList());
            }
        }
    }
}

// A print over an earlier PDF file whose writes fail part way, as on a full disk (here a
// limit on the size of the files the process writes): the earlier file stays as it was,
// nothing is left beside it, and the failure is told with the system's reason. Both ways to
// a PDF file.
TEST_F(SessionExportTest, APrintThatCannotBeWrittenWholeKeepsTheEarlierPdfAndSaysWhy)
{
    open_picture(test_picture(613, 401));
    for (const PrintWay way : print_ways) {
        SCOPED_TRACE(name_of(way));
        // The size of the whole print, written first where nothing limits it.
        const QString whole = QStringLiteral("whole-%1.pdf").arg(int(way));
        QSignalSpy printed(session, &TorvaneSession::picturePrinted);
        print_to(way, whole);
        ASSERT_TRUE(QTest::qWaitFor([&] { return printed.count() == 1; }, 60000));
        const qint64 size = QFileInfo(path(whole)).size();
        ASSERT_GT(size, 1024);

        // Cut in its first bytes, half way and in its last byte.
        for (const qint64 cut_at : {qint64(100), size / 2, size - 1}) {
            SCOPED_TRACE(testing::Message() << "cut at " << cut_at << " of " << size << " bytes");
            const QString name = QStringLiteral("cut-%1-%2.pdf").arg(int(way)).arg(cut_at);
            ASSERT_TRUE(write_earlier_pdf(name));
            const int printed_before = printed.count();
            QSignalSpy messages(hub(), &TorvaneSignals::showMessageDialog);
            {
                FileSizeLimitSupport::FileSizeLimit limit{rlim_t(cut_at)};
                ASSERT_TRUE(limit.ok);
                print_to(way, name);
                ASSERT_TRUE(QTest::qWaitFor([&] { return printed.count() == printed_before + 1; }, 60000));
            }
            EXPECT_FALSE(printed.last()[0].toBool()) << "a cut print was told as printed";
            ASSERT_EQ(messages.count(), 1);
            EXPECT_EQ(messages[0][0].toString(), QStringLiteral("Error"));
            const QString told = messages[0][1].toString();
            EXPECT_TRUE(told.startsWith(QStringLiteral("Failed to print the image to %1\n").arg(path(name))))
                << told.toStdString();
            EXPECT_TRUE(told.contains(QStringLiteral("File too large"))) << told.toStdString();
            EXPECT_EQ(file_bytes(path(name)), earlier_pdf());
            EXPECT_EQ(left_beside(name), QStringList());
        }
    }
}

// The thumbnail is 256 pixels high and lands in the program's data folder, made when
// missing; without a document nothing is written.
TEST_F(SessionExportTest, ThumbnailIs256HighInTheDataFolder)
{
    const QString folder = path("data/Korvalin/Torvane");
    session->save_thumbnail("none.png");
    EXPECT_FALSE(QFile::exists(folder + "/none.png"));

    open_picture(test_picture(613, 401));
    ASSERT_FALSE(QDir(folder).exists() && QFile::exists(folder + "/recent.png"));
    session->save_thumbnail("recent.png");
    // Encoded and written on a thread of its own.
    EXPECT_TRUE(session->inq_thumbnail_job()->is_running());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->inq_thumbnail_job()->is_running(); }, 30000));
    const Decoded png = decode_png(folder + "/recent.png");
    EXPECT_EQ(png.height, 256);
    EXPECT_GT(png.width, 0);
    session->save_thumbnail("recent.jpg");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->inq_thumbnail_job()->is_running(); }, 30000));
    EXPECT_EQ(decode_jpeg(folder + "/recent.jpg").height, 256);
}
