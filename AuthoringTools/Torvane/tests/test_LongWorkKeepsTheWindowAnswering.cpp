// The window keeps answering while a 24-megapixel photograph is opened, saved, opened
// again as a project, autosaved and exported: a 16 ms timer on the GUI thread ticks all the while, no gap between two of
// its ticks reaches 100 ms, and the work's progress is shown. The photograph is a real one
// enlarged to 6000 x 4000.
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Session/TorvaneBackgroundJob.h"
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
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <ctime>
#include <map>
#include <cstdio>
#include <string>
#include <memory>
#include <optional>

namespace {

// Ticks every 16 ms on the GUI thread and keeps the longest time between two ticks, with
// the step it fell in.
class TickRecorder
{
public:
    TickRecorder()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(16);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            const double busy = thread_cpu_ms();
            if (last >= 0)
                longest_busy = std::max(longest_busy, busy - last_busy);
            last_busy = busy;
            if (last >= 0 && now - last > longest) {
                longest = now - last;
                longest_step = step;
            }
            if (last >= 0)
                by_step[step] = std::max(by_step[step], now - last);
            last = now;
            ++ticks;
        });
    }
    void start(const char* step_name)
    {
        step = step_name;
        last = -1;
        clock.start();
        timer.start();
    }
    void stop() { timer.stop(); }
    // The processor time the GUI thread has used, in milliseconds.
    static double thread_cpu_ms()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
    }

    QTimer timer;
    QElapsedTimer clock;
    qint64 last = -1;
    qint64 longest = 0;
    const char* step = "";
    const char* longest_step = "";
    long ticks = 0;
    std::map<std::string, qint64> by_step;
    // Of the time between two ticks, the longest part the GUI thread itself was running.
    double longest_busy = 0.0;
    double last_busy = 0.0;

    std::string describe() const
    {
        std::string text = std::string(longest_step) + " " + std::to_string(longest) + " ms (";
        for (const auto& [name, gap] : by_step)
            text += name + " " + std::to_string(gap) + " ";
        return text + "), GUI thread busy at most " + std::to_string(int(longest_busy)) + " ms between ticks, " +
               std::to_string(ticks) + " ticks";
    }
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

    void run_round(TickRecorder& ticks, const QString& name);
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

// One round of the window's long work, timed by the recorder.
void LongWorkWindow::run_round(TickRecorder& ticks, const QString& name)
{
    TorvaneBackgroundJob* autosave = session->inq_autosave_job();
    const QString project = name + QStringLiteral(".kzb");
    const QString exported = name + QStringLiteral(" edited.jpg");

    // Opened from the window: read on a thread of its own, installed at the end.
    ticks.start("open");
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "open_file", Q_ARG(QVariant, QUrl::fromLocalFile(photo).toString())));
    EXPECT_TRUE(session->inq_opening());
    ASSERT_TRUE(wait_for_window_work(session, 180000));
    ASSERT_TRUE(session->inq_file_is_open()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(session->inq_project()->inq_image()->inq_image_width(), 6000);
    EXPECT_EQ(session->inq_project()->inq_image()->inq_image_height(), 4000);

    // Saved from the window.
    ticks.step = "save";
    session->set_modified(true);
    QVariant started;
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "save_to", Q_RETURN_ARG(QVariant, started),
                                          Q_ARG(QVariant, url(project))));
    ASSERT_TRUE(started.toBool());
    EXPECT_TRUE(session->inq_saving());
    ASSERT_TRUE(wait_for_window_work(session, 180000));
    EXPECT_FALSE(session->inq_modified());
    EXPECT_GT(QFileInfo(path(project)).size(), 1000000);

    // The project opened again from the window.
    ticks.step = "reopen";
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "open_file", Q_ARG(QVariant, url(project))));
    EXPECT_TRUE(session->inq_opening());
    ASSERT_TRUE(wait_for_window_work(session, 180000));
    ASSERT_TRUE(session->inq_file_is_open());
    EXPECT_EQ(session->inq_filename(), url(project));
    EXPECT_EQ(session->inq_project()->inq_image()->inq_image_width(), 6000);

    // The timer's autosave.
    ticks.step = "autosave";
    session->set_modified(true);
    ASSERT_TRUE(session->autosave_in_background());
    ASSERT_TRUE(QTest::qWaitFor([autosave] { return !autosave->is_running(); }, 180000));
    EXPECT_EQ(autosave->inq_state(), TorvaneBackgroundJob::State::Done);
    EXPECT_GT(QFileInfo(session->inq_autosave_path(false)).size(), 1000000);

    // Exported from the window.
    ticks.step = "export";
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "export_to", Q_RETURN_ARG(QVariant, started),
                                          Q_ARG(QVariant, url(exported))));
    ASSERT_TRUE(started.toBool());
    EXPECT_TRUE(session->inq_exporting());
    ASSERT_TRUE(wait_for_window_work(session, 180000));
    ticks.stop();
    EXPECT_EQ(QImage(path(exported)).size(), QSize(6000, 4000));
    session->set_modified(false);
}

// The window answers all the while and shows each step's progress. Between two ticks the
// GUI thread itself never runs 100 ms, in any round. The longest wall-clock gap also counts
// the time the thread waits for a processor, which other processes on a shared machine
// take: a round whose gap reaches 100 ms is run again, up to three rounds, and one must
// stay under it, unless the machine is overloaded (more runnable work than processors,
// /proc/loadavg), when the gaps are only reported. Work that holds the GUI thread for
// 100 ms shows in every round either way.
TEST_F(LongWorkWindow, OpenSaveAutosaveAndExportAt24Megapixels)
{
    qint64 longest = 0;
    std::string told;
    for (int round = 0; round < 3; ++round) {
        TickRecorder ticks;
        run_round(ticks, QStringLiteral("messi %1").arg(round));
        if (HasFatalFailure())
            return;
        EXPECT_GT(ticks.ticks, 10);
        EXPECT_LT(ticks.longest_busy, 100.0) << ticks.describe();
        longest = ticks.longest;
        told += "round " + std::to_string(round) + ": " + ticks.describe() + "; ";
        if (longest < 100)
            break;
    }
    std::printf("longest gaps between the GUI thread's ticks: %s\n", told.c_str());
    double load = 0.0;
    {
        QFile loadavg(QStringLiteral("/proc/loadavg"));
        if (loadavg.open(QIODevice::ReadOnly))
            load = loadavg.readAll().split(' ').value(0).toDouble();
    }
    const bool overloaded = load > double(std::max(1, QThread::idealThreadCount()));
    if (overloaded)
        std::printf("the machine is overloaded (load %.1f on %d processors): the wall-clock gap is reported only\n",
                    load, QThread::idealThreadCount());
    else
        EXPECT_LT(longest, 100) << told;
    for (const char* title :
         {"opening photograph", "saving project", "loading project", "autosaving project", "exporting picture"})
        EXPECT_TRUE(progress_seen.contains(QString::fromLatin1(title)))
            << title << " in " << progress_seen.join(", ").toStdString();
    EXPECT_FALSE(job_progress->isVisible());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}
