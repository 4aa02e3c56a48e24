// The window keeps answering while a 24-megapixel photograph is opened, saved, opened
// again as a project, autosaved and exported: while each step's work runs, the GUI thread
// serves a 16 ms timer's calls and draws the window, and the work's progress is shown. The
// photograph is a real one enlarged to 6000 x 4000. How long the GUI thread works at a
// stretch meanwhile is measured by bench/bench_window_work.cpp, not here: the assertions
// hold on a machine of any load.
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Session/TorvaneBackgroundJob.h"
#include "AuthoringTools/Torvane/Session/TorvaneDocument.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/RealPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Utility/tests/UtilityTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the GUI thread does while each step's work runs: at every tick of a 16 ms timer
// the step is marked as served if its work is still running then, and the window is asked
// to draw itself again; the step is marked as drawn when the window then makes the frame
// that tick asked for (on the GUI thread, before the scene is handed to the renderer),
// whether or not the work has ended by then: a short work may end between the two.
// Only state is kept, no times: a tick served while the work runs and the frame it asks
// for show that the work did not hold the GUI thread.
class WindowWatch
{
public:
    explicit WindowWatch(QQuickWindow* window)
    {
        timer.setInterval(16);
        QObject::connect(&timer, &QTimer::timeout, &recording, [this, window] {
            if (running && running()) {
                served.insert(step);
                asked_by = step;
                window->update();
            }
        });
        QObject::connect(window, &QQuickWindow::afterAnimating, &recording, [this] {
            if (!asked_by.isEmpty())
                drawn.insert(asked_by);
            asked_by.clear();
        });
        timer.start();
    }
    // The step now begun and what says that its work still runs.
    void begin(const QString& name, std::function<bool()> runs)
    {
        step = name;
        running = std::move(runs);
    }
    void end() { running = nullptr; }

    QString step;
    std::function<bool()> running;
    // The step whose tick asked for the frame still to come; empty when none did.
    QString asked_by;
    QSet<QString> served;
    QSet<QString> drawn;
    QTimer timer;
    // The connections go with it, before what they record.
    QObject recording;
};

class LongWorkWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        data_home_env.emplace("XDG_DATA_HOME", QDir(folder.path()).absolutePath().toUtf8());
        TorvaneTestAnswers::clear_answers();
        std::string reason;
        const QString real = fetch_opencv_example_photograph(QStringLiteral("messi5.jpg"), reason);
        if (real.isEmpty())
            GTEST_SKIP() << "no real photograph: " << reason;
        // The real photograph enlarged to 24 megapixels.
        const QImage small(real);
        ASSERT_FALSE(small.isNull());
        photo = QDir(folder.path()).filePath(QStringLiteral("messi 24mp.jpg"));
        ASSERT_TRUE(scaled_smoothly(small, QSize(6000, 4000)).save(photo, "JPEG", 90));
        main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false, false);
        QObject::connect(main->inq_signals(), &TorvaneSignals::showMessageDialog,
                         [this](QString title, QString text) { messages.append(title + ": " + text); });
        engine = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr);
        session = main->inq_session();
        job_progress = find_window_item(window, QStringLiteral("job_progress"));
        ASSERT_NE(job_progress, nullptr);
        QObject::connect(job_progress, &QQuickItem::visibleChanged, [this] {
            if (job_progress->isVisible())
                progress_seen.append(job_progress->property("title").toString());
        });
    }

    void TearDown() override
    {
        engine.reset();
        main.reset();
        // The projects saved here are no recent projects of the tests after it.
        QSettings().remove(QStringLiteral("RecentFiles"));
        TorvaneTestAnswers::clear_answers();
        data_home_env.reset();
    }

    void run_steps(WindowWatch& watch);
    QString url(const QString& name) const { return QUrl::fromLocalFile(path(name)).toString(); }
    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }

    TestApplicationMember application;
    QTemporaryDir folder;
    std::optional<UtilityTestSupport::ScopedEnv> data_home_env;
    QString photo;
    std::unique_ptr<TorvaneMain> main;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    TorvaneSession* session = nullptr;
    QQuickItem* job_progress = nullptr;
    QStringList messages;
    QStringList qml_warnings;
    QStringList progress_seen;
};

} // namespace

// The window's long work, step by step, watched.
void LongWorkWindow::run_steps(WindowWatch& watch)
{
    TorvaneBackgroundJob* autosave = session->inq_autosave_job();
    const QString project = QStringLiteral("messi.kzb");
    const QString exported = QStringLiteral("messi edited.jpg");
    const auto opening = [this] { return session->inq_opening(); };

    // Opened from the window: read on a thread of its own, installed at the end.
    watch.begin(QStringLiteral("open"), opening);
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "open_file", Q_ARG(QVariant, QUrl::fromLocalFile(photo).toString())));
    EXPECT_TRUE(session->inq_opening());
    ASSERT_TRUE(wait_for_window_work(session, 600000));
    ASSERT_TRUE(session->inq_file_is_open()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(session->inq_project()->inq_image()->inq_image_width(), 6000);
    EXPECT_EQ(session->inq_project()->inq_image()->inq_image_height(), 4000);

    // Saved from the window.
    watch.begin(QStringLiteral("save"), [this] { return session->inq_save_looking() || session->inq_saving(); });
    session->set_modified(true);
    QVariant started;
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "save_to", Q_RETURN_ARG(QVariant, started),
                                          Q_ARG(QVariant, url(project))));
    ASSERT_TRUE(started.toBool());
    EXPECT_TRUE(session->inq_save_looking() || session->inq_saving());
    ASSERT_TRUE(wait_for_window_work(session, 600000));
    EXPECT_FALSE(session->inq_modified());
    EXPECT_GT(QFileInfo(path(project)).size(), 1000000);

    // The project opened again from the window.
    watch.begin(QStringLiteral("reopen"), opening);
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "open_file", Q_ARG(QVariant, url(project))));
    EXPECT_TRUE(session->inq_opening());
    ASSERT_TRUE(wait_for_window_work(session, 600000));
    ASSERT_TRUE(session->inq_file_is_open());
    EXPECT_EQ(session->inq_filename(), url(project));
    EXPECT_EQ(session->inq_project()->inq_image()->inq_image_width(), 6000);

    // The timer's autosave.
    watch.begin(QStringLiteral("autosave"), [autosave] { return autosave->is_running(); });
    session->set_modified(true);
    ASSERT_TRUE(session->autosave_in_background());
    ASSERT_TRUE(QTest::qWaitFor([autosave] { return !autosave->is_running(); }, 600000));
    EXPECT_EQ(autosave->inq_state(), TorvaneBackgroundJob::State::Done);
    EXPECT_GT(QFileInfo(session->inq_autosave_path(false)).size(), 1000000);

    // Exported from the window.
    watch.begin(QStringLiteral("export"), [this] { return session->inq_exporting(); });
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "export_to", Q_RETURN_ARG(QVariant, started),
                                          Q_ARG(QVariant, url(exported))));
    ASSERT_TRUE(started.toBool());
    EXPECT_TRUE(session->inq_exporting());
    ASSERT_TRUE(wait_for_window_work(session, 600000));
    watch.end();
    EXPECT_EQ(QImage(path(exported)).size(), QSize(6000, 4000));
    session->set_modified(false);
}

// The window answers all the while and shows each step's progress: while each step's work
// runs, the GUI thread serves the timer's calls and the window draws frames.
TEST_F(LongWorkWindow, OpenSaveAutosaveAndExportAt24Megapixels)
{
    WindowWatch watch(window);
    ASSERT_NO_FATAL_FAILURE(run_steps(watch));
    for (const char* step : {"open", "save", "reopen", "autosave", "export"}) {
        EXPECT_TRUE(watch.served.contains(QString::fromLatin1(step))) << "no call served while the " << step << " ran";
        EXPECT_TRUE(watch.drawn.contains(QString::fromLatin1(step))) << "no frame drawn while the " << step << " ran";
    }
    for (const char* title :
         {"opening photograph", "saving project", "loading project", "autosaving project", "exporting picture"})
        EXPECT_TRUE(progress_seen.contains(QString::fromLatin1(title)))
            << title << " in " << progress_seen.join(", ").toStdString();
    EXPECT_FALSE(job_progress->isVisible());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

namespace {

// An opening whose reading is held inside a system call, as on a network mount that stopped
// answering: the test's answer "reading_hold" names a named pipe that the reading waits on
// until the test opens it for writing.
class StuckOpeningWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        data_home_env.emplace("XDG_DATA_HOME", QDir(folder.path()).absolutePath().toUtf8());
        TorvaneTestAnswers::clear_answers();
        std::string reason;
        photo = fetch_opencv_example_photograph(QStringLiteral("messi5.jpg"), reason);
        if (photo.isEmpty())
            GTEST_SKIP() << "no real photograph: " << reason;
        // The same photograph at another size, to tell the documents apart.
        const QImage small(photo);
        ASSERT_FALSE(small.isNull());
        other = QDir(folder.path()).filePath(QStringLiteral("other.jpg"));
        ASSERT_TRUE(scaled_smoothly(small, QSize(640, 480)).save(other, "JPEG", 90));
        hold = QDir(folder.path()).filePath(QStringLiteral("hold"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(hold).constData(), 0600), 0);
        // The test's answers are heard on a real X server too.
        const QString answers = QDir(folder.path()).filePath(QStringLiteral("answers.txt"));
        QFile answers_file(answers);
        ASSERT_TRUE(answers_file.open(QIODevice::WriteOnly));
        answers_file.close();
        answers_env.emplace("TORVANE_TEST_ANSWERS", QFile::encodeName(answers));
        main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false, false);
        QObject::connect(main->inq_signals(), &TorvaneSignals::showMessageDialog,
                         [this](QString title, QString text) { messages.append(title + ": " + text); });
        engine = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr);
        session = main->inq_session();
        job_progress = find_window_item(window, QStringLiteral("job_progress"));
        ASSERT_NE(job_progress, nullptr);
    }

    void TearDown() override
    {
        // A reading still held is let go, so that nothing waits on it.
        if (held)
            release();
        engine.reset();
        main.reset();
        TorvaneTestAnswers::clear_answers();
        answers_env.reset();
        data_home_env.reset();
    }

    // The held reading goes on: the pipe is opened for writing once the reading waits on it,
    // and closed at once.
    bool release()
    {
        int fd = -1;
        const bool opened = QTest::qWaitFor(
            [&] {
                fd = ::open(QFile::encodeName(hold).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                return fd >= 0;
            },
            60000);
        if (fd >= 0)
            ::close(fd);
        held = !opened;
        return opened;
    }

    bool open_file(const QString& file)
    {
        return QMetaObject::invokeMethod(window, "open_file", Q_ARG(QVariant, QUrl::fromLocalFile(file).toString()));
    }

    TestApplicationMember application;
    QTemporaryDir folder;
    std::optional<UtilityTestSupport::ScopedEnv> data_home_env;
    std::optional<UtilityTestSupport::ScopedEnv> answers_env;
    QString photo;
    QString other;
    QString hold;
    bool held = false;
    std::unique_ptr<TorvaneMain> main;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    TorvaneSession* session = nullptr;
    QQuickItem* job_progress = nullptr;
    QStringList messages;
    QStringList qml_warnings;
};

} // namespace

// Cancel in the progress gives the window back at once while the reading is held: the
// progress goes, the document open before stays as it was, a later opening works, and the
// held reading, once it goes on, ends by itself with its result dropped.
TEST_F(StuckOpeningWindow, CancelGivesTheWindowBackFromAHeldReading)
{
    ASSERT_TRUE(open_file(photo));
    ASSERT_TRUE(wait_for_window_work(session));
    ASSERT_TRUE(session->inq_file_is_open()) << messages.join(QLatin1Char('\n')).toStdString();
    const int width = session->inq_project()->inq_image()->inq_image_width();
    const uint64_t serial = session->inq_document()->inq_serial();

    TorvaneTestAnswers::set_answer(QStringLiteral("reading_hold"), hold);
    held = true;
    ASSERT_TRUE(open_file(other));
    // Changes made before the reading ends belong to the open document.
    session->set_modified(true);
    QQuickItem* cancel = find_window_item(window, QStringLiteral("job_cancel_button"));
    ASSERT_NE(cancel, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return TorvaneTestAnswers::inq_times_asked(QStringLiteral("reading_hold")) == 1 &&
                   job_progress->isVisible() && cancel->isVisible() && cancel->width() > 0;
        },
        60000));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      cancel->mapToScene(QPointF(cancel->width() / 2, cancel->height() / 2)).toPoint());
    // A generous bound against a window that stays covered, not a measure of speed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->inq_opening() && !job_progress->isVisible(); }, 60000))
        << "the progress still covers the window";
    EXPECT_EQ(TorvaneBackgroundJob::inq_abandoned_running(), 1);
    ASSERT_TRUE(session->inq_file_is_open());
    EXPECT_EQ(session->inq_document()->inq_serial(), serial);
    EXPECT_TRUE(session->inq_modified());
    EXPECT_EQ(session->inq_project()->inq_image()->inq_image_width(), width);
    window->grabWindow().save(QDir(folder.path()).filePath(QStringLiteral("after-cancel.png")));
    if (qEnvironmentVariableIsSet("TORVANE_KEEP_GRAB"))
        window->grabWindow().save(qEnvironmentVariable("TORVANE_KEEP_GRAB"));

    // The window answers: the next opening reads and shows its photograph.
    TorvaneTestAnswers::set_answer(QStringLiteral("reading_hold"), QString());
    session->set_modified(false);
    ASSERT_TRUE(open_file(other));
    ASSERT_TRUE(wait_for_window_work(session));
    ASSERT_TRUE(session->inq_file_is_open()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(session->inq_project()->inq_image()->inq_image_width(), 640);
    const uint64_t later = session->inq_document()->inq_serial();

    // The held reading goes on and ends; what it read is dropped, the shown document stays.
    ASSERT_TRUE(release());
    ASSERT_TRUE(QTest::qWaitFor([] { return TorvaneBackgroundJob::inq_abandoned_running() == 0; }, 60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(session->inq_document()->inq_serial(), later);
    EXPECT_FALSE(session->inq_opening());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}
