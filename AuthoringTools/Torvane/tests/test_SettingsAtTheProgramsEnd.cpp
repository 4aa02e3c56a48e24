// The program's end writes its settings file once: at a termination request that comes
// while a save is being written, and when the window is closed. Everything the end changes
// (the autosave's record, the recent projects after the save, the window's place) goes
// into one write by the settings writer, after the autosave is on disk; nothing else
// replaces the file meanwhile (the program's settings objects, QSettings, write it on the
// window thread, where a disk that holds its syncs would hold the end).
#include "AuthoringTools/Torvane/Session/TorvaneBackgroundJob.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettingsWriter.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Utility/tests/UtilityTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/inotify.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <optional>

namespace {

// What happened to the settings file and in the autosave folder, in the order it happened
// (inotify): "writer" for the settings file replaced by the settings writer's new file,
// "other" for it replaced by any other (the settings objects' own), "autosave" for an
// autosave file in place (written whole under another name, or as a file without a name,
// and then named).
class FileEvents
{
public:
    FileEvents(const QString& settings_file, const QString& autosave_folder)
        : settings_name(QFileInfo(settings_file).fileName()), fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        settings_watch = ::inotify_add_watch(fd, QFile::encodeName(QFileInfo(settings_file).absolutePath()).constData(),
                                             IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE);
        autosave_watch =
            ::inotify_add_watch(fd, QFile::encodeName(autosave_folder).constData(), IN_CREATE | IN_MOVED_TO);
    }
    ~FileEvents() { ::close(fd); }
    FileEvents(const FileEvents&) = delete;
    FileEvents& operator=(const FileEvents&) = delete;

    bool watching() const { return fd >= 0 && settings_watch >= 0 && autosave_watch >= 0; }

    // What came since the last call.
    QStringList read()
    {
        static const QRegularExpression writer_copy(
            QStringLiteral("^\\.%1\\.[0-9a-f]{16}\\.tmp$").arg(QRegularExpression::escape(settings_name)));
        static const QRegularExpression autosave_file(QStringLiteral("^autosave-.*\\.kzb$"));
        QStringList events;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t length = ::read(fd, buffer, sizeof buffer);
            if (length <= 0)
                break;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                const QString name = event->len > 0 ? QFile::decodeName(event->name) : QString();
                if (event->wd == settings_watch && (event->mask & IN_MOVED_FROM) != 0) {
                    moved_from[event->cookie] = name;
                } else if (event->wd == settings_watch && (event->mask & IN_MOVED_TO) != 0 && name == settings_name) {
                    const auto from = moved_from.find(event->cookie);
                    const bool by_writer = from != moved_from.end() && writer_copy.match(from->second).hasMatch();
                    events.append(by_writer ? QStringLiteral("writer") : QStringLiteral("other"));
                } else if (event->wd == autosave_watch && autosave_file.match(name).hasMatch()) {
                    events.append(QStringLiteral("autosave"));
                }
            }
        }
        return events;
    }

private:
    const QString settings_name;
    const int fd;
    int settings_watch = -1;
    int autosave_watch = -1;
    std::map<uint32_t, QString> moved_from;
};

class SettingsAtTheProgramsEnd : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void SetUp() override
    {
        ASSERT_TRUE(data_home.isValid());
        data_home_env.emplace("XDG_DATA_HOME", QDir(data_home.path()).absolutePath().toUtf8());
        TorvaneTestAnswers::clear_answers();
        QSettings().clear();
        ASSERT_TRUE(TorvaneSettingsWriter::instance().flush(60000));
        main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false, false);
    }

    void TearDown() override
    {
        engine.reset();
        main.reset();
        TorvaneTestAnswers::clear_answers();
        EXPECT_TRUE(TorvaneSettingsWriter::instance().flush(60000));
        QSettings().clear();
        data_home_env.reset();
    }

    // The window after the start-up, shown, with a plain photograph <stem>.jpg opened as the
    // window opens it and saved as the project <stem>.kzb beside it.
    void load_with_saved_project(const QString& stem, QQuickWindow*& window)
    {
        const QDir folder(data_home.path());
        QImage image(330, 440, QImage::Format_RGB32);
        image.fill(qRgb(90, 140, 110));
        const QString photo = folder.filePath(stem + QStringLiteral(".jpg"));
        ASSERT_TRUE(image.save(photo, "JPEG", 95));
        engine = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr);
        TorvaneTestAnswers::set_answer(QStringLiteral("open_file"), photo);
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "ask_open_file"));
        ASSERT_TRUE(wait_for_window_work(main->inq_session()));
        project = folder.filePath(stem + QStringLiteral(".kzb"));
        QVariant started;
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "write_to_then", Q_RETURN_ARG(QVariant, started),
                                              Q_ARG(QVariant, QUrl::fromLocalFile(project).toString()),
                                              Q_ARG(QVariant, QVariant())));
        ASSERT_TRUE(started.toBool());
        ASSERT_TRUE(wait_for_window_work(main->inq_session()));
        // The window keeps the project among the recent ones, with its small picture: the
        // settings file has both a moment after the save.
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                return recent_on_disk(QStringLiteral("files")) && recent_on_disk(QStringLiteral("thumbnails"));
            },
            30000))
            << settings_text().toStdString();
    }

    // The settings file as it is on disk.
    static QByteArray settings_text()
    {
        QFile file(QSettings().fileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A key's value in the settings file as it is on disk (read from a copy: the process's
    // settings objects share what they read of the file itself).
    QVariant on_disk(const QString& key)
    {
        const QString copy = copies.filePath(QStringLiteral("copy%1.conf").arg(++copies_made));
        if (!QFile::copy(QSettings().fileName(), copy))
            return QVariant();
        return QSettings(copy, QSettings::IniFormat).value(key);
    }

    // Whether the project is in the list of recent ones (the files or their pictures) on disk.
    bool recent_on_disk(const QString& list)
    {
        return on_disk(QStringLiteral("RecentFiles/") + list).toStringList().contains(QUrl::fromLocalFile(project).toString());
    }

    // The program's end after its event loop: the window and the main object go, then the
    // settings writer is given its time.
    void end_the_program()
    {
        engine.reset();
        main.reset();
        EXPECT_TRUE(TorvaneSettingsWriter::instance().flush(60000));
    }

    QTemporaryDir data_home;
    std::optional<UtilityTestSupport::ScopedEnv> data_home_env;
    std::unique_ptr<TorvaneMain> main;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QStringList qml_warnings;
    QString project;
    QTemporaryDir copies;
    int copies_made = 0;
};

} // namespace

// A termination request while the user's save is being written (the save held after its
// file was written, as by a disk whose syncs take long): the work goes to the autosave at
// once, and the program ends once the save has ended (the save holds every edit, so the
// autosave goes with its record, and the project joins the recent ones). A close of the
// window with unsaved changes, answered No, after an autosave was written: the autosave
// goes with its record, and the window's place is kept, as is the export quality changed a
// moment before. A close while the user's save is being written (held in its sync to disk),
// answered Yes to closing now: the work goes to the autosave, which stays with its record
// for the next start. From the request on, the settings file is replaced exactly once, by
// the settings writer, after the autosave was in place.
TEST_F(SettingsAtTheProgramsEnd, TheEndWritesTheSettingsOnceThroughTheWriterAfterTheAutosave)
{
    enum class End { termination_during_save, window_closed, closed_now_during_save };
    const struct
    {
        const char* name;
        End end;
        const char* project;
    } cases[] = {{"termination during a save", End::termination_during_save, "harbour"},
                 {"window closed", End::window_closed, "quay"},
                 {"closed now during a save", End::closed_now_during_save, "jetty"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickWindow* window = nullptr;
        const QString stem = QString::fromLatin1(c.project);
        ASSERT_NO_FATAL_FAILURE(load_with_saved_project(stem, window));
        TorvaneSession* session = main->inq_session();
        const QString own = session->inq_autosave_path(true);
        ASSERT_FALSE(own.isEmpty());
        const QString record = QStringLiteral("AutosavedWork/") + QFileInfo(own).fileName();
        session->set_modified(true);
        std::optional<FileEvents> events;
        std::optional<HeldPipe> held_save;
        if (c.end == End::termination_during_save) {
            HeldPipe hold(QDir(data_home.path()).filePath(QStringLiteral("hold")));
            ASSERT_TRUE(hold.made);
            TorvaneTestAnswers::set_answer(QStringLiteral("written_look_hold"), hold.path);
            window->requestActivate();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
            ASSERT_TRUE(hold.wait_until_held());
            // Every change made so far is in the file; no event runs before the request.
            ASSERT_TRUE(TorvaneSettingsWriter::instance().flush(60000));
            events.emplace(QSettings().fileName(), QFileInfo(own).absolutePath());
            ASSERT_TRUE(events->watching());
            // As the termination signal asks it.
            session->autosave_and_quit();
            EXPECT_TRUE(QFile::exists(own)) << "the work is not in the autosave";
            hold.let_go();
            EXPECT_EQ(run_until_the_program_ends(), 0);
        } else if (c.end == End::closed_now_during_save) {
            held_save.emplace(QDir(data_home.path()).filePath(QStringLiteral("sync hold")));
            ASSERT_TRUE(held_save->made);
            TorvaneTestAnswers::set_answer(QStringLiteral("save_sync_hold"), held_save->path);
            QVariant started;
            ASSERT_TRUE(QMetaObject::invokeMethod(window, "write_to_then", Q_RETURN_ARG(QVariant, started),
                                                  Q_ARG(QVariant, QUrl::fromLocalFile(project).toString()),
                                                  Q_ARG(QVariant, QVariant())));
            ASSERT_TRUE(started.toBool());
            ASSERT_TRUE(held_save->wait_until_held());
            // The question stays until the user answers it, the close handled meanwhile.
            TorvaneTestAnswers::set_answer(QStringLiteral("leave_during_save"), QStringLiteral("wait"));
            window->close();
            QQuickItem* question = find_window_item(window, QStringLiteral("question_box"));
            ASSERT_NE(question, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return question->isVisible(); }, 10000)) << "nothing asked";
            ASSERT_TRUE(wait_for_laid_out(window));
            QCoreApplication::processEvents();
            // Every change made so far is in the file; the Yes is the request.
            ASSERT_TRUE(TorvaneSettingsWriter::instance().flush(60000));
            events.emplace(QSettings().fileName(), QFileInfo(own).absolutePath());
            ASSERT_TRUE(events->watching());
            click_window_item(window, find_window_item(window, QStringLiteral("question_yes")));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 30000)) << "the window did not close";
            EXPECT_TRUE(QFile::exists(own)) << "the work is not in the autosave";
            EXPECT_TRUE(session->inq_saving()) << "the save is still held";
            QCoreApplication::processEvents();
        } else {
            session->autosave_now();
            ASSERT_TRUE(wait_for_window_work(session));
            ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(own) && on_disk(record).isValid(); }, 30000))
                << settings_text().toStdString();
            ASSERT_TRUE(TorvaneSettingsWriter::instance().flush(60000));
            events.emplace(QSettings().fileName(), QFileInfo(own).absolutePath());
            ASSERT_TRUE(events->watching());
            // A value of the window changed a moment before the close: kept as the window goes.
            QQmlExpression quality(qmlContext(window), window, QStringLiteral("export_settings.jpeg_quality = 77"));
            quality.evaluate();
            ASSERT_FALSE(quality.hasError()) << quality.error().toString().toStdString();
            TorvaneTestAnswers::set_answer(QStringLiteral("save_changes"), QStringLiteral("no"));
            window->close();
            EXPECT_FALSE(window->isVisible());
            EXPECT_FALSE(QFile::exists(own));
            // What the close left to the window's events runs, as in the program's event loop
            // before it ends.
            QCoreApplication::processEvents();
        }
        const int width = window->width();
        const int abandoned_before = TorvaneBackgroundJob::inq_abandoned_running();
        end_the_program();
        if (held_save) {
            // The end left the held save behind; let go, it ends by itself.
            held_save.reset();
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return TorvaneBackgroundJob::inq_abandoned_running() <= abandoned_before; }, 60000));
        }

        const QStringList seen = events->read();
        EXPECT_EQ(seen.count(QStringLiteral("other")), 0) << seen.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(seen.count(QStringLiteral("writer")), 1) << seen.join(QLatin1Char(' ')).toStdString();
        if (c.end != End::window_closed) {
            EXPECT_GT(seen.lastIndexOf(QStringLiteral("writer")), seen.indexOf(QStringLiteral("autosave")))
                << seen.join(QLatin1Char(' ')).toStdString();
            EXPECT_GE(seen.indexOf(QStringLiteral("autosave")), 0) << seen.join(QLatin1Char(' ')).toStdString();
        }
        // What the end changed is in the file: the record goes with the autosave, and stays
        // with one kept for the next start.
        EXPECT_EQ(on_disk(record).isValid(), c.end == End::closed_now_during_save) << settings_text().toStdString();
        EXPECT_TRUE(recent_on_disk(QStringLiteral("files"))) << settings_text().toStdString();
        if (c.end == End::window_closed) {
            EXPECT_EQ(on_disk(QStringLiteral("MainWindow/width")).toInt(), width) << settings_text().toStdString();
            EXPECT_EQ(on_disk(QStringLiteral("Export/jpeg_quality")).toInt(), 77) << settings_text().toStdString();
        }
        EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();

        // The next round starts again.
        TorvaneTestAnswers::clear_answers();
        QSettings().clear();
        ASSERT_TRUE(TorvaneSettingsWriter::instance().flush(60000));
        main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false, false);
    }
}
