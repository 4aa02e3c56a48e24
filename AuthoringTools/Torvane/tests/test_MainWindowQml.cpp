// The main window's QML loaded the way start-up loads it: from the program's resources,
// with the context objects of a real main object, under the test switch. Checks that it
// loads without a QML error, gives the program its canvas items, drop target and property
// table, shows the home page, and offers an autosaved session before opening a file
// named on the command line.
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasController.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneImageCanvas.h"
#include "AuthoringTools/Torvane/Session/TorvaneBackgroundJob.h"
#include "AuthoringTools/Torvane/Session/TorvaneDocument.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/LanguageManager.h"
#include "AuthoringTools/Torvane/Shell/LanguageSpec.h"
#include "AuthoringTools/Torvane/Shell/TorvaneFileDragDrop.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "AuthoringTools/Torvane/Shell/TorvaneResources.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"
#include "AuthoringTools/Torvane/Shell/ZQmlFileDialog.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneLanguageTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Utility/tests/UtilityTestSupport.h"

#include <gtest/gtest.h>
#include <cstdio>

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlError>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A photograph without people (its markup starts) and a project with a person (its
// editing starts), made in the test's folder for the window to open: a plain 360 x 480
// photograph and a 1200 wide project.
struct WindowOpening
{
    QString file;
    int width;
};

std::vector<WindowOpening> make_window_openings(TorvaneSession& session, const QDir& folder)
{
    if (!open_person_on(session, squares_photograph(), folder.filePath(QStringLiteral("person.png"))))
        return {};
    const QString project = folder.filePath(QStringLiteral("person.kzb"));
    if (!session.save_project(QUrl::fromLocalFile(project).toString()))
        return {};
    session.close();
    const QString photo = folder.filePath(QStringLiteral("plain.jpg"));
    QImage image(360, 480, QImage::Format_RGB32);
    image.fill(qRgb(150, 120, 100));
    if (!image.save(photo, "JPEG", 95))
        return {};
    return {{photo, 360}, {project, 1200}};
}

// A photograph of one colour, as a JPEG file.
QString write_plain_photograph(const QString& path, QRgb colour)
{
    QImage image(330, 440, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path, "JPEG", 95) ? path : QString();
}

// A hold point's named pipe held from a thread of its own, which watches whether the window
// thread still answers while the work waits on the pipe: where a call posted to the window
// does not run within a generous bound (a bound against a hang, not a measure of speed), the
// window thread is the one held, and the pipe is let go so that the test goes on to say so.
class WindowWatchingHold
{
public:
    WindowWatchingHold(const QString& path_in, QObject* window_object) : path(path_in)
    {
        made = ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
        if (made)
            watcher = std::thread([this, window_object] { watch(window_object); });
    }
    ~WindowWatchingHold()
    {
        let_go();
        if (watcher.joinable())
            watcher.join();
    }
    WindowWatchingHold(const WindowWatchingHold&) = delete;
    WindowWatchingHold& operator=(const WindowWatchingHold&) = delete;

    // Some work waits on the pipe.
    bool held() const { return is_held.load(); }
    // The window thread did not answer while the work was held.
    bool window_was_held() const { return window_held.load(); }
    void let_go()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            released = true;
        }
        changed.notify_all();
    }

    const QString path;
    bool made = false;

private:
    void watch(QObject* window_object)
    {
        int writer = -1;
        std::unique_lock<std::mutex> lock(mutex);
        while (!released && (writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
            changed.wait_for(lock, std::chrono::milliseconds(5));
        if (writer < 0)
            return;
        is_held = true;
        auto answered = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(
            window_object,
            [this, answered] {
                {
                    const std::lock_guard<std::mutex> inner(mutex);
                    *answered = true;
                }
                changed.notify_all();
            },
            Qt::QueuedConnection);
        if (!changed.wait_for(lock, std::chrono::seconds(30), [&] { return *answered || released; }))
            window_held = true;
        changed.wait(lock, [&] { return released || window_held.load(); });
        ::close(writer);
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::atomic<bool> is_held{false};
    std::atomic<bool> window_held{false};
    std::thread watcher;
};

class MainWindowQmlTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void SetUp() override
    {
        ASSERT_TRUE(data_home.isValid());
        // The autosave file and the window's settings live in the test's own folder.
        data_home_env.emplace("XDG_DATA_HOME", QDir(data_home.path()).absolutePath().toUtf8());
        TorvaneTestAnswers::clear_answers();
        main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false, false);
        QObject::connect(main->inq_signals(), &TorvaneSignals::showMessageDialog, [this](QString title, QString) {
            messages.append(title);
            autosave_questions_at_message.append(TorvaneTestAnswers::inq_times_asked(QStringLiteral("autosave_offer")));
        });
    }

    void TearDown() override
    {
        engine.reset();
        main.reset();
        TorvaneTestAnswers::clear_answers();
        // Back to the test program's own private data folder.
        data_home_env.reset();
    }

    // Loads main.qml; the QML warnings and errors are collected.
    QQuickWindow* load(QObject* language_manager = nullptr)
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        return load_main_window(*engine, main.get(), qml_warnings, language_manager);
    }

    // Writes a file that is no project, so that opening it fails at once.
    QString write_broken_project(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write("not a project");
        return path;
    }

    QImage picture(QQuickWindow* window) { return grab_window_picture(window); }

    // The window after the start-up, exposed, with the two openings written for it.
    void load_for_openings(QQuickWindow*& window, std::vector<WindowOpening>& openings)
    {
        window = load();
        ASSERT_NE(window, nullptr);
        emit main->inq_signals()->initialisationCompleted();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        openings = make_window_openings(*main->inq_session(), QDir(data_home.path()));
        ASSERT_EQ(openings.size(), 2u);
    }

    // The file opened as the window opens it, once the window's work is over.
    void open_from_window(QQuickWindow* window, const QString& file)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "open_file", Q_ARG(QVariant, QUrl::fromLocalFile(file).toString())));
        ASSERT_TRUE(wait_for_window_work(main->inq_session()));
        ASSERT_TRUE(main->inq_session()->inq_file_is_open());
    }

    // The file opened as the window's "Open a photograph..." opens it, once the window's work is over.
    void open_asked(QQuickWindow* window, const QString& file)
    {
        TorvaneTestAnswers::set_answer(QStringLiteral("open_file"), file);
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "ask_open_file"));
        ASSERT_TRUE(wait_for_window_work(main->inq_session()));
    }

    // The window after the start-up with a plain photograph <stem>.jpg of the colour opened
    // as the window opens it, then saved as the project <stem>.kzb beside it.
    void load_with_saved_project(const QString& stem, QRgb colour, QQuickWindow*& window)
    {
        const QDir folder(data_home.path());
        const QString photo = write_plain_photograph(folder.filePath(stem + QStringLiteral(".jpg")), colour);
        ASSERT_FALSE(photo.isEmpty());
        window = load();
        ASSERT_NE(window, nullptr);
        emit main->inq_signals()->initialisationCompleted();
        ASSERT_NO_FATAL_FAILURE(open_asked(window, photo));
        ASSERT_TRUE(main->inq_session()->save_project(
            QUrl::fromLocalFile(folder.filePath(stem + QStringLiteral(".kzb"))).toString()));
    }

    // The same, the window shown.
    void show_with_saved_project(const QString& stem, QRgb colour, QQuickWindow*& window)
    {
        ASSERT_NO_FATAL_FAILURE(load_with_saved_project(stem, colour, window));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    // No QML warning came (nor a message, unless messages may come); the window goes, and
    // with it the recent files it wrote.
    void end_window(bool messages_may_come = false)
    {
        if (!messages_may_come)
            EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
        engine.reset();
        QSettings().remove(QStringLiteral("RecentFiles"));
    }

    // The window's work over, the view's animation ended and the window at rest.
    void wait_for_views_at_rest(QQuickWindow* window)
    {
        ASSERT_TRUE(wait_for_window_work(main->inq_session()));
        QTRY_VERIFY_WITH_TIMEOUT(!main->inq_view_manager()->is_animating(), 30000);
        ASSERT_TRUE(wait_for_window_at_rest(window, main.get()));
    }

    // The open picture's part of that centre and size (fractions of the picture's) shown
    // and the window at rest; the view it shows then.
    OrvixVisionLib::VRect show_part_of_the_picture(QQuickWindow* window, double x, double y, double width,
                                                   double height)
    {
        TorvaneCanvasViewManager* views = main->inq_view_manager();
        const OrvixVisionLib::VRect whole = views->inq_image_rect();
        views->set_view_rect(BOUNDS_FROM_OTHER,
                             OrvixVisionLib::VRect(OrvixVisionLib::VPoint2D(x * whole.width, y * whole.height),
                                                   width * whole.width, height * whole.height, 0.0));
        wait_for_views_at_rest(window);
        return views->inq_visible_rect();
    }

    // The view shown is the one saved, to a pixel of the photograph.
    static void expect_saved_view_kept(const OrvixVisionLib::VRect& visible, const OrvixVisionLib::VRect& saved)
    {
        EXPECT_NEAR(visible.centre.x, saved.centre.x, 1.0);
        EXPECT_NEAR(visible.centre.y, saved.centre.y, 1.0);
        EXPECT_NEAR(visible.width, saved.width, 1.0);
        EXPECT_NEAR(visible.height, saved.height, 1.0);
    }

    // No message was shown; the window goes, and with it the openings' recent files.
    void end_openings()
    {
        EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char(' ')).toStdString();
        engine.reset();
        QSettings().remove(QStringLiteral("RecentFiles"));
    }

    // Shows the window, active, after the start-up; null when it does not come.
    QQuickWindow* load_active()
    {
        QQuickWindow* window = load();
        if (window == nullptr)
            return nullptr;
        emit main->inq_signals()->initialisationCompleted();
        window->show();
        window->requestActivate();
        return QTest::qWaitForWindowActive(window) ? window : nullptr;
    }

    // Evaluates QML script in the window's context; the result as a variant.
    static QVariant evaluate(QQuickWindow* window, const QString& script)
    {
        QQmlExpression expression(qmlContext(window), window, script);
        const QVariant result = expression.evaluate();
        if (expression.hasError())
            ADD_FAILURE() << expression.error().toString().toStdString();
        return result;
    }

    // An object of the window that collects the answers its questions' functions get.
    static QObject* answer_log(QQuickWindow* window)
    {
        return evaluate(window, QStringLiteral("Qt.createQmlObject('import QtQml 2.15; QtObject { property var "
                                               "answers: [] }', main_window, 'answer_log')"))
            .value<QObject*>();
    }
    // Asks a question of the window that waits for an answer in the window; its answer goes
    // into the log as "<name>:<answer>".
    static void ask_waiting(QQuickWindow* window, QObject* log, const QString& name)
    {
        TorvaneTestAnswers::set_answer(name, QStringLiteral("wait"));
        QQmlExpression expression(qmlContext(window), window,
                                  QStringLiteral("(function(log) { question_box.ask('%1', '%1', 'Shall we?', true, "
                                                 "'no', function(a) { log.answers = log.answers.concat(['%1:' + a]); "
                                                 "}); })")
                                      .arg(name));
        QJSValue f = expression.evaluate().value<QJSValue>();
        if (!f.isCallable()) {
            ADD_FAILURE() << "no question function";
            return;
        }
        QQmlEngine* engine = qmlEngine(window);
        f.call({engine->toScriptValue(log)});
    }
    static QStringList answers_in(QObject* log) { return log->property("answers").toStringList(); }
    // A key pressed in the window, made active first.
    static void press_key(QQuickWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        window->requestActivate();
        if (QTest::qWaitForWindowActive(window))
            QTest::keyClick(window, key, modifiers);
    }

    TestApplicationMember application;
    QTemporaryDir data_home;
    std::optional<UtilityTestSupport::ScopedEnv> data_home_env;
    std::unique_ptr<TorvaneMain> main;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QStringList qml_warnings;
    QStringList messages;
    QList<int> autosave_questions_at_message;
};

} // namespace

// The window loads cleanly, the program finds every item by name, and the property
// table holds the interface's colours.
TEST_F(MainWindowQmlTest, LoadsAndGivesTheProgramItsItems)
{
    QQuickWindow* window = load();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(window->isVisible());

    EXPECT_NE(main->inq_right_canvas(), nullptr);
    EXPECT_NE(main->inq_left_canvas(), nullptr);
    EXPECT_NE(main->inq_navigator_canvas(), nullptr);
    EXPECT_NE(main->inq_right_image_canvas(), nullptr);
    EXPECT_NE(main->inq_left_image_canvas(), nullptr);
    EXPECT_NE(main->inq_navigator_image_canvas(), nullptr);
    EXPECT_NE(qobject_cast<TorvaneFileDragDrop*>(main->inq_drop_target()), nullptr);

    QObject* properties = window->findChild<QObject*>(QStringLiteral("properties"));
    ASSERT_NE(properties, nullptr);
    QVariant returned;
    ASSERT_TRUE(QMetaObject::invokeMethod(properties, "properties", Q_RETURN_ARG(QVariant, returned)));
    const QVariantMap table = returned.toMap();
    const char* const expected[][2] = {{"BACKGROUND_COLOR", "#2d2d2d"},      {"LEFT_UPPER_ARM_COLOR", "#e88815"},
                                       {"LEFT_LOWER_ARM_COLOR", "#e8c558"},  {"RIGHT_UPPER_ARM_COLOR", "#1c8e04"},
                                       {"RIGHT_LOWER_ARM_COLOR", "#7fe25a"}, {"LEFT_UPPER_LEG_COLOR", "#d84c99"},
                                       {"LEFT_LOWER_LEG_COLOR", "#e77bdb"},  {"RIGHT_UPPER_LEG_COLOR", "#1585ca"},
                                       {"RIGHT_LOWER_LEG_COLOR", "#5bd1ec"}};
    for (const auto& e : expected)
        EXPECT_EQ(table.value(QLatin1String(e[0])).toString(), QLatin1String(e[1])) << e[0];
    for (const char* section : {"MARKUP", "SHAPE", "CONSTRAINTS", "FACE", "SKIN", "PICTURE"}) {
        const QString key = QLatin1String(section) + QLatin1String("_SECTION_IDENTIFIER_COLOR");
        EXPECT_TRUE(QColor(table.value(key).toString()).isValid()) << section;
    }
    EXPECT_GT(table.value(QStringLiteral("NAVIGATOR_SECTION_HEIGHT")).toInt(), 0);
    EXPECT_FALSE(table.contains(QStringLiteral("objectName")));
}

// Without a file to open and without an autosave the window shows the home page; the
// picture is saved for a look by eye when TORVANE_TEST_PICTURES names a folder.
TEST_F(MainWindowQmlTest, ShowsTheHomePage)
{
    QQuickWindow* window = load();
    ASSERT_NE(window, nullptr);
    emit main->inq_signals()->initialisationCompleted();
    ASSERT_TRUE(window->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QQuickItem* home = window->findChild<QQuickItem*>(QStringLiteral("home_page"));
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(home->isVisible());
    EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("autosave_offer")), 0);

    const QImage shown = picture(window);
    save_test_picture(shown, "main_window_home_page");
    ASSERT_FALSE(shown.isNull());
    // The page's background is the interface's background colour.
    const QPoint corner(5, shown.height() - 5);
    EXPECT_EQ(QColor(shown.pixel(corner)).name(), QStringLiteral("#2d2d2d"));
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// Work autosaved by an earlier run is offered before the command-line file is opened.
// Unanswered (cancelled), it is kept and offered again at the next start; "no" asks
// whether to discard it: "no" keeps it, "yes" removes it.
TEST_F(MainWindowQmlTest, OffersTheAutosaveBeforeTheCommandLineFile)
{
    // The single autosave file an older version left.
    const QString folder = TorvaneSession::inq_autosave_folder(true);
    ASSERT_FALSE(folder.isEmpty());
    const QString autosave = QFileInfo(folder).absolutePath() + QStringLiteral("/autosave.kzb");
    ASSERT_FALSE(write_broken_project(autosave).isEmpty());
    const QString named = write_broken_project(QDir(data_home.path()).filePath(QStringLiteral("named.kzb")));
    main->set_command_line_file(OrvixVisionLib::VString(named));
    ASSERT_TRUE(main->inqCommandLineFile());
    const auto kept_files = [&folder] { return QDir(folder).entryList({QStringLiteral("*.kzb")}, QDir::Files); };

    QQuickWindow* window = load();
    ASSERT_NE(window, nullptr);
    emit main->inq_signals()->initialisationCompleted();
    ASSERT_TRUE(wait_for_window_work(main->inq_session()));
    // Unanswered: the autosave is kept (moved aside), the named file is opened after the
    // question (its failure message comes once the question was asked).
    EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("autosave_offer")), 1);
    EXPECT_FALSE(QFile::exists(autosave));
    EXPECT_EQ(kept_files().size(), 1);
    EXPECT_EQ(autosave_questions_at_message, QList<int>{1});

    // The next starts: "no", then not discarded, keeps it; "no", then discarded, removes it.
    for (const char* discard : {"no", "yes"}) {
        SCOPED_TRACE(discard);
        engine.reset();
        main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(named), false, false);
        QObject::connect(main->inq_signals(), &TorvaneSignals::showMessageDialog, [this](QString title, QString) {
            messages.append(title);
            autosave_questions_at_message.append(TorvaneTestAnswers::inq_times_asked(QStringLiteral("autosave_offer")));
        });
        messages.clear();
        autosave_questions_at_message.clear();
        TorvaneTestAnswers::clear_answers();
        TorvaneTestAnswers::set_answer(QStringLiteral("autosave_offer"), QStringLiteral("no"));
        TorvaneTestAnswers::set_answer(QStringLiteral("discard_autosave"), QLatin1String(discard));
        window = load();
        ASSERT_NE(window, nullptr);
        emit main->inq_signals()->initialisationCompleted();
        ASSERT_TRUE(wait_for_window_work(main->inq_session()));
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("autosave_offer")), 1);
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("discard_autosave")), 1);
        EXPECT_EQ(kept_files().size(), QByteArray(discard) == "yes" ? 0 : 1);
        EXPECT_EQ(autosave_questions_at_message, QList<int>{1});
    }
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// A file named on the command line that does not exist is told at start, once, naming it;
// the home page shows.
TEST_F(MainWindowQmlTest, MissingCommandLineFileIsTold)
{
    const QString missing = QDir(data_home.path()).filePath(QStringLiteral("gone away.jpg"));
    main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(missing), false, false);
    QStringList texts;
    QObject::connect(main->inq_signals(), &TorvaneSignals::showMessageDialog,
                     [&](QString title, QString text) { texts.append(title + QLatin1Char('|') + text); });
    EXPECT_FALSE(main->inqCommandLineFile());
    QQuickWindow* window = load();
    ASSERT_NE(window, nullptr);
    emit main->inq_signals()->initialisationCompleted();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts.first(), QStringLiteral("File not found|The file named on the command line does not exist:\n") + missing);
    EXPECT_TRUE(window->findChild<QQuickItem*>(QStringLiteral("home_page"))->isVisible());
    main->reportMissingCommandLineFile();
    EXPECT_EQ(texts.size(), 1);
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// Quitting with unsaved changes and answering "no" to saving them gives the work up: no
// autosave is left to be offered at the next start, as when closing the document.
TEST_F(MainWindowQmlTest, QuitWithoutSavingLeavesNoAutosave)
{
    const QString photo = QDir(data_home.path()).filePath(QStringLiteral("quit.jpg"));
    QImage image(330, 440, QImage::Format_RGB32);
    image.fill(qRgb(120, 90, 60));
    ASSERT_TRUE(image.save(photo, "JPEG", 95));
    QQuickWindow* window = load();
    ASSERT_NE(window, nullptr);
    emit main->inq_signals()->initialisationCompleted();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_NO_FATAL_FAILURE(open_asked(window, photo));
    TorvaneSession* session = main->inq_session();
    ASSERT_TRUE(session->inq_file_is_open());
    session->set_modified(true);
    session->autosave_now();
    const QString autosave = session->inq_autosave_path(false);
    ASSERT_TRUE(QFile::exists(autosave));

    TorvaneTestAnswers::set_answer(QStringLiteral("save_changes"), QStringLiteral("cancel"));
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(QFile::exists(autosave));
    TorvaneTestAnswers::set_answer(QStringLiteral("save_changes"), QStringLiteral("no"));
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(QFile::exists(autosave));
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// "Save changes?" names the work as what it is: a photograph never saved has no project
// yet; once saved as one, the open project has the changes.
TEST_F(MainWindowQmlTest, SaveChangesNamesThePhotographOrTheProject)
{
    const QString photo = QDir(data_home.path()).filePath(QStringLiteral("unsaved.jpg"));
    QImage image(330, 440, QImage::Format_RGB32);
    image.fill(qRgb(90, 120, 60));
    ASSERT_TRUE(image.save(photo, "JPEG", 95));
    QQuickWindow* window = load();
    ASSERT_NE(window, nullptr);
    emit main->inq_signals()->initialisationCompleted();
    ASSERT_NO_FATAL_FAILURE(open_asked(window, photo));
    TorvaneSession* session = main->inq_session();
    ASSERT_TRUE(session->inq_file_is_open());
    const auto asked_on_close = [&] {
        session->set_modified(true);
        TorvaneTestAnswers::set_answer(QStringLiteral("save_changes"), QStringLiteral("cancel"));
        testing::internal::CaptureStderr();
        const bool invoked = QMetaObject::invokeMethod(window, "close_document");
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(invoked);
        EXPECT_TRUE(session->inq_file_is_open());
        return told;
    };
    const std::string photograph = asked_on_close();
    EXPECT_NE(photograph.find("Question: The photograph has changes that are not saved in a project. Do you want to "
                              "save them first?"),
              std::string::npos)
        << photograph;
    EXPECT_EQ(photograph.find("open project"), std::string::npos) << photograph;

    const QString saved = QDir(data_home.path()).filePath(QStringLiteral("unsaved.kzb"));
    ASSERT_TRUE(session->save_project(QUrl::fromLocalFile(saved).toString()));
    const std::string project = asked_on_close();
    EXPECT_NE(project.find("Question: The open project has changes that are not saved. Do you want to save them "
                           "first?"),
              std::string::npos)
        << project;
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// A file dropped on the window reaches the session: a broken project gives the session's
// failure message (on standard error under the test switch) and the home page again.
TEST_F(MainWindowQmlTest, DroppedFileIsOpened)
{
    const QString broken = write_broken_project(QDir(data_home.path()).filePath(QStringLiteral("dropped.kzb")));
    QQuickWindow* window = load();
    ASSERT_NE(window, nullptr);
    emit main->inq_signals()->initialisationCompleted();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    QMimeData mime;
    mime.setUrls({QUrl(QStringLiteral("https://example.com/x.jpg")), QUrl::fromLocalFile(broken)});
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    ASSERT_TRUE(wait_for_window_work(main->inq_session()));

    EXPECT_EQ(messages, QStringList{QStringLiteral("Load failed")});
    EXPECT_FALSE(main->inq_session()->inq_file_is_open());
    EXPECT_TRUE(window->findChild<QQuickItem*>(QStringLiteral("home_page"))->isVisible());
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// The open road of the File menu and the home page: the dialog's answer is opened, the
// workspace replaces the home page and the title names the file; closing brings the home
// page back. The program's undo state reaches the window.
TEST_F(MainWindowQmlTest, OpenedByTheDialogShowsTheWorkspace)
{
    const QString photo = QDir(data_home.path()).filePath(QStringLiteral("holiday photo.jpg"));
    QImage image(360, 480, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(40 + x / 3, 60 + y / 4, 90));
    ASSERT_TRUE(image.save(photo, "JPEG", 95));

    QQuickWindow* window = load();
    ASSERT_NE(window, nullptr);
    emit main->inq_signals()->initialisationCompleted();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QQuickItem* home = window->findChild<QQuickItem*>(QStringLiteral("home_page"));
    ASSERT_NE(home, nullptr);

    ASSERT_NO_FATAL_FAILURE(open_asked(window, photo));
    EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("open_file")), 1);
    ASSERT_TRUE(main->inq_session()->inq_file_is_open());
    EXPECT_FALSE(home->isVisible());
    EXPECT_TRUE(window->property("documentOpen").toBool());
    EXPECT_EQ(window->title(), QStringLiteral("Torvane - holiday photo.jpg"));
    // A photograph without people starts the markup: its section opens at the first step
    // and the canvas says what to do.
    emit main->inq_signals()->gotoQMLMarkupStage(1);
    QQuickItem* guide = window->findChild<QQuickItem*>(QStringLiteral("markup_guide"));
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(guide->isVisible());
    save_test_picture(picture(window), "main_window_workspace");
    // The home page over an open document leads back to it.
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "show_home_page"));
    EXPECT_TRUE(home->isVisible());
    save_test_picture(picture(window), "main_window_home_page_document_open");
    window->setProperty("homeShown", false);
    EXPECT_FALSE(home->isVisible());

    emit main->inq_signals()->updateUndoRedo(true, false);
    EXPECT_TRUE(window->property("canUndo").toBool());
    EXPECT_FALSE(window->property("canRedo").toBool());
    emit main->inq_signals()->updateTitleBarModified(true);
    EXPECT_EQ(window->title(), QStringLiteral("Torvane - holiday photo.jpg *"));

    // Closing a changed document asks first; "cancel" keeps it open.
    main->inq_session()->set_modified(true);
    TorvaneTestAnswers::set_answer(QStringLiteral("save_changes"), QStringLiteral("cancel"));
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "close_document"));
    EXPECT_TRUE(main->inq_session()->inq_file_is_open());
    TorvaneTestAnswers::set_answer(QStringLiteral("save_changes"), QStringLiteral("no"));
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "close_document"));
    EXPECT_FALSE(main->inq_session()->inq_file_is_open());
    EXPECT_TRUE(home->isVisible());
    EXPECT_EQ(window->title(), QStringLiteral("Torvane"));
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// An opening from the window makes the drawers of the mode each canvas shows once, not
// once as the mode starts and again as the canvas's view is set: a photograph (its markup
// starts) and a project with a person (its editing starts) alike.
TEST_F(MainWindowQmlTest, OpeningMakesEachCanvasDrawersOnce)
{
    QQuickWindow* window = nullptr;
    std::vector<WindowOpening> openings;
    ASSERT_NO_FATAL_FAILURE(load_for_openings(window, openings));
    TorvaneSession* session = main->inq_session();

    TorvaneCanvasController* right = main->inq_right_canvas()->inq_controller();
    TorvaneCanvasController* left = main->inq_left_canvas()->inq_controller();
    ASSERT_NE(right, nullptr);
    ASSERT_NE(left, nullptr);
    for (const auto& [file, width] : openings) {
        SCOPED_TRACE(file.toStdString());
        const int right_before = right->inq_draws_built();
        const int left_before = left->inq_draws_built();
        ASSERT_NO_FATAL_FAILURE(open_from_window(window, file));
        EXPECT_EQ(session->inq_project()->inq_image()->inq_image_width(), width);
        EXPECT_EQ(right->inq_draws_built() - right_before, 1);
        EXPECT_EQ(left->inq_draws_built() - left_before, 1);
    }
    EXPECT_EQ(session->inq_project()->inq_no_body_models(), 1);
    end_openings();
}

// A view set on a canvas whose drawers are made again draws the canvas's picture once,
// for the new view: the navigator and the editing modes draw it as they make their
// drawers, the markup's do not and the view draws it. The mode's picture is the one a
// redraw at that view gives.
TEST_F(MainWindowQmlTest, ViewWithNewDrawersDrawsThePictureOnce)
{
    QQuickWindow* window = nullptr;
    std::vector<WindowOpening> openings;
    ASSERT_NO_FATAL_FAILURE(load_for_openings(window, openings));
    TorvaneSession* session = main->inq_session();
    const struct
    {
        const WindowOpening& opening;
        QString mode;
        TorvaneCanvas* canvas;
        // The navigator draws the photograph as it makes its drawers and the edited
        // picture when redrawn (its timer follows with it): its redraw differs.
        bool redraw_same;
    } cases[] = {
        {openings[0], inq_mode_name(TorvaneModeId::markup_face), main->inq_right_canvas(), true},
        {openings[1], inq_mode_name(TorvaneModeId::edit_shape), main->inq_right_canvas(), true},
        {openings[1], inq_mode_name(TorvaneModeId::edit_shape), main->inq_navigator_canvas(), false},
    };
    QString opened;
    for (const auto& [opening, mode, canvas, redraw_same] : cases) {
        SCOPED_TRACE((opening.file + QLatin1Char(' ') + mode).toStdString());
        SCOPED_TRACE(canvas == main->inq_navigator_canvas() ? "navigator canvas" : "right canvas");
        if (opened != opening.file) {
            opened = opening.file;
            ASSERT_NO_FATAL_FAILURE(open_from_window(window, opening.file));
            if (main->inq_main_mode()->inq_name() != mode)
                ASSERT_TRUE(main->set_mode(mode, true));
            ASSERT_TRUE(wait_for_window_work(session));
        }
        EXPECT_EQ(main->inq_main_mode()->inq_name(), mode);
        QTRY_VERIFY(!main->inq_view_manager()->is_animating());
        TorvaneCanvasController* controller = canvas->inq_controller();
        TorvaneImageCanvas* image = canvas->inq_companion();
        ASSERT_NE(controller, nullptr);
        ASSERT_NE(image, nullptr);
        // The drawers on the canvas are not the mode's any more: the view makes them again.
        controller->detach_all();
        const int built_before = controller->inq_draws_built();
        const qint64 pictures_before = image->inq_picture_serial();
        const double width = opening.width;
        const OrvixVisionLib::VRect part(OrvixVisionLib::VPoint2D(width / 4.0, width / 4.0),
                                         OrvixVisionLib::VPoint2D(width * 0.75, width * 0.75));
        main->set_canvas_view_rect(canvas, part);
        EXPECT_EQ(controller->inq_draws_built() - built_before, 1);
        EXPECT_EQ(image->inq_picture_serial() - pictures_before, 1);
        const QImage drawn = image->inq_pixmap().toImage();
        controller->view_changed();
        EXPECT_EQ(image->inq_picture_serial() - pictures_before, 2);
        if (redraw_same)
            EXPECT_EQ(image->inq_pixmap().toImage(), drawn);
    }
    end_openings();
}

// Opening a document over another keeps the window's document open throughout: the
// close of the earlier one is told as a replacement, which takes what belonged to it (the
// markup's visited steps, its help and arrows) without taking the document away from
// the window's sections, menus and home page until the new one shows.
TEST_F(MainWindowQmlTest, OpeningOverADocumentKeepsTheWindowsDocumentOpen)
{
    QQuickWindow* window = nullptr;
    std::vector<WindowOpening> openings;
    ASSERT_NO_FATAL_FAILURE(load_for_openings(window, openings));
    TorvaneSession* session = main->inq_session();
    QObject* markup = window->findChild<QObject*>(QStringLiteral("markup_section"));
    QObject* arrows = window->findChild<QObject*>(QStringLiteral("next_prev_buttons"));
    ASSERT_NE(markup, nullptr);
    ASSERT_NE(arrows, nullptr);
    QSignalSpy replaced(main->inq_signals(), &TorvaneSignals::projectReplaced);
    // What the window holds of the replaced document when it hears of the replacement.
    QVariantList visited_at_replacement;
    bool arrows_at_replacement = true;
    QObject::connect(main->inq_signals(), &TorvaneSignals::projectReplaced, window, [&] {
        visited_at_replacement = markup->property("visited").toList();
        arrows_at_replacement = arrows->property("nextShown").toBool();
    });
    QString opened;
    for (const WindowOpening& opening : {openings[0], openings[1], openings[0]}) {
        SCOPED_TRACE(opening.file.toStdString());
        const bool over_a_document = session->inq_file_is_open();
        if (over_a_document) {
            emit main->inq_signals()->setStage2ControlsBeenOn();
            emit main->inq_signals()->setNextPrevArrowsVisible(true, true);
        }
        const int replaced_before = replaced.count();
        QSignalSpy document_open(window, SIGNAL(documentOpenChanged()));
        ASSERT_NO_FATAL_FAILURE(open_from_window(window, opening.file));
        EXPECT_EQ(session->inq_project()->inq_image()->inq_image_width(), opening.width);
        EXPECT_TRUE(window->property("documentOpen").toBool());
        EXPECT_FALSE(window->property("homeShown").toBool());
        // The first opening gives the window a document; the others replace it.
        EXPECT_EQ(document_open.count(), over_a_document ? 0 : 1);
        EXPECT_EQ(replaced.count() - replaced_before, over_a_document ? 1 : 0);
        if (over_a_document) {
            EXPECT_EQ(visited_at_replacement, QVariantList({false, false, false, false, false}));
            EXPECT_FALSE(arrows_at_replacement);
        }
    }
    // Closing still takes the document away.
    QSignalSpy document_open(window, SIGNAL(documentOpenChanged()));
    session->close();
    EXPECT_FALSE(window->property("documentOpen").toBool());
    EXPECT_EQ(document_open.count(), 1);
    end_openings();
}

// A view animation belongs to the document it moves: closing that document, or opening
// another over it, ends the animation, so that it neither goes on drawing nor puts the next
// document at the closed one's view. The photograph opened over a moving project shows
// whole, on the canvases it asked for.
TEST_F(MainWindowQmlTest, ClosingADocumentEndsItsViewAnimation)
{
    QQuickWindow* window = nullptr;
    std::vector<WindowOpening> openings;
    ASSERT_NO_FATAL_FAILURE(load_for_openings(window, openings));
    TorvaneSession* session = main->inq_session();
    TorvaneCanvasViewManager* views = main->inq_view_manager();
    // An animation far longer than any opening, toward a corner of the project's picture.
    const auto start_long_animation = [&] {
        const double width = session->inq_project()->inq_image()->inq_image_width();
        views->animate_to(OrvixVisionLib::VRect(OrvixVisionLib::VPoint2D(0.0, 0.0),
                                                OrvixVisionLib::VPoint2D(width / 5.0, width / 5.0)),
                          false, 600000);
        ASSERT_TRUE(views->is_animating());
    };

    ASSERT_NO_FATAL_FAILURE(open_from_window(window, openings[1].file));
    QTRY_VERIFY(!views->is_animating());
    ASSERT_NO_FATAL_FAILURE(start_long_animation());
    ASSERT_NO_FATAL_FAILURE(open_from_window(window, openings[0].file));
    EXPECT_FALSE(views->is_animating());
    EXPECT_EQ(views->inq_canvas_visibility(), OrvixVisionLib::VString("RIGHT_CANVAS_ONLY"));
    const OrvixVisionLib::VRect whole = views->inq_image_rect();
    const OrvixVisionLib::VRect visible = views->inq_visible_rect();
    EXPECT_NEAR(visible.centre.x, whole.centre.x, 1.0);
    EXPECT_NEAR(visible.centre.y, whole.centre.y, 1.0);
    EXPECT_TRUE(visible.width >= whole.width - 1.0 || visible.height >= whole.height - 1.0)
        << visible.width << " x " << visible.height << " shows the picture of " << whole.width << " x "
        << whole.height << " in part";
    save_test_picture(picture(window), "photograph_opened_over_a_moving_view");

    ASSERT_NO_FATAL_FAILURE(start_long_animation());
    session->close();
    EXPECT_FALSE(views->is_animating());
    end_openings();
}

// A project opens with its picture in the middle of the canvas that shows it, also when
// the view saved with it held the whole picture off to one side (saved from a canvas of
// another shape), and the picture stays in the middle when the window grows (maximised)
// or shrinks again.
TEST_F(MainWindowQmlTest, AnOpenedProjectsPictureIsCentredAndStaysSoWhenTheWindowIsResized)
{
    QQuickWindow* window = nullptr;
    std::vector<WindowOpening> openings;
    ASSERT_NO_FATAL_FAILURE(load_for_openings(window, openings));
    TorvaneCanvasViewManager* views = main->inq_view_manager();
    const auto expect_centred = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_NO_FATAL_FAILURE(wait_for_views_at_rest(window));
        TorvaneCanvas* canvas = views->inq_main_canvas();
        ASSERT_NE(canvas, nullptr);
        const OrvixVisionLib::VRect whole = views->inq_image_rect();
        const QPointF shown_at =
            canvas->inq_canvas()->inq_transform().map(QPointF(whole.centre.x, whole.centre.y));
        EXPECT_NEAR(shown_at.x(), canvas->width() / 2, 2.0) << canvas->width();
        EXPECT_NEAR(shown_at.y(), canvas->height() / 2, 2.0) << canvas->height();
    };
    ASSERT_NO_FATAL_FAILURE(open_from_window(window, openings[1].file));
    expect_centred("opened");
    // The whole picture in view, off to one side, saved with the project and opened again.
    const OrvixVisionLib::VRect whole = views->inq_image_rect();
    views->set_view_rect(BOUNDS_FROM_OTHER,
                         OrvixVisionLib::VRect(OrvixVisionLib::VPoint2D(whole.centre.x - 0.2 * whole.width,
                                                                        whole.centre.y + 0.1 * whole.height),
                                               1.5 * whole.width, 1.5 * whole.height, 0.0));
    ASSERT_TRUE(wait_for_window_at_rest(window, main.get()));
    const QString shifted = QDir(data_home.path()).filePath(QStringLiteral("shifted.kzb"));
    ASSERT_TRUE(main->inq_session()->save_project(QUrl::fromLocalFile(shifted).toString()));
    ASSERT_NO_FATAL_FAILURE(open_from_window(window, shifted));
    expect_centred("opened with a view off to one side");
    save_test_picture(picture(window), "project_opened_centred");
    const QSize before = window->size();
    window->resize(before + QSize(500, 250));
    expect_centred("grown");
    save_test_picture(picture(window), "project_centred_in_a_grown_window");
    window->resize(before);
    expect_centred("shrunk");
    end_openings();
}

// A project opens at the view saved with it, fitted to the canvas. Saved from a wider
// window, a view of most of the picture leaves room above and below it on the default
// window's canvas while it cuts the picture's sides: there the whole picture shows, in the
// middle. In the window it was saved from, the saved view comes back as it was.
TEST_F(MainWindowQmlTest, AProjectSavedInAWiderWindowOpensWithItsWholePictureInTheMiddle)
{
    QQuickWindow* window = nullptr;
    std::vector<WindowOpening> openings;
    ASSERT_NO_FATAL_FAILURE(load_for_openings(window, openings));
    TorvaneCanvasViewManager* views = main->inq_view_manager();
    const auto at_rest = [&] { wait_for_views_at_rest(window); };
    const QSize default_size = window->size();
    // A canvas a little wider for its height than the picture (as a maximised window's).
    const QSize wider = default_size + QSize(270, 0);
    window->resize(wider);
    ASSERT_NO_FATAL_FAILURE(open_from_window(window, openings[1].file));
    ASSERT_NO_FATAL_FAILURE(at_rest());
    const OrvixVisionLib::VRect whole = views->inq_image_rect();
    // Most of the picture, left of its middle and low, as the view of a person standing there.
    const OrvixVisionLib::VRect saved = show_part_of_the_picture(window, 0.46, 0.57, 0.88, 0.86);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_LT(saved.width, whole.width) << "the saved view cuts the picture's sides";
    ASSERT_LT(saved.height, whole.height) << "and its top";
    const QString project = QDir(data_home.path()).filePath(QStringLiteral("wider.kzb"));
    ASSERT_TRUE(main->inq_session()->save_project(QUrl::fromLocalFile(project).toString()));

    struct Case
    {
        const char* what;
        QSize size;
        bool whole_shown;
    };
    for (const Case& c : {Case{"the default window", default_size, true}, Case{"the window it was saved in", wider, false}}) {
        SCOPED_TRACE(c.what);
        window->resize(c.size);
        ASSERT_NO_FATAL_FAILURE(at_rest());
        ASSERT_NO_FATAL_FAILURE(open_from_window(window, project));
        ASSERT_NO_FATAL_FAILURE(at_rest());
        save_test_picture(picture(window), c.whole_shown ? "saved_view_in_the_default_window" : "saved_view_kept");
        const TorvaneCanvas* canvas = views->inq_main_canvas();
        ASSERT_NE(canvas, nullptr);
        const OrvixVisionLib::VRect visible = views->inq_visible_rect();
        if (c.whole_shown) {
            // The saved view fitted to this canvas's height would leave room above and below the
            // picture and cut its sides.
            ASSERT_GT(saved.width * canvas->height() / canvas->width(), whole.height);
            const QPointF shown_at =
                canvas->inq_canvas()->inq_transform().map(QPointF(whole.centre.x, whole.centre.y));
            EXPECT_NEAR(shown_at.x(), canvas->width() / 2, 2.0) << canvas->width();
            EXPECT_NEAR(shown_at.y(), canvas->height() / 2, 2.0) << canvas->height();
            EXPECT_GE(visible.width, whole.width - 1.0) << "the whole picture across";
            EXPECT_GE(visible.height, whole.height - 1.0) << "the whole picture down";
        } else {
            expect_saved_view_kept(visible, saved);
        }
    }
    end_openings();
}

// A saved view fits only a canvas of the shape it was saved from. Saved in the default
// window, a view of most of the picture, off its middle, would cut the picture both ways in
// a maximised window, whose canvas has another shape: there, at any such size, the whole
// picture opens in the middle. In the window it was saved from it comes back as it was.
TEST_F(MainWindowQmlTest, ASavedViewThatDoesNotFitTheCanvasOpensAsTheWholePictureInTheMiddle)
{
    QQuickWindow* window = nullptr;
    std::vector<WindowOpening> openings;
    ASSERT_NO_FATAL_FAILURE(load_for_openings(window, openings));
    TorvaneCanvasViewManager* views = main->inq_view_manager();
    const auto at_rest = [&] { wait_for_views_at_rest(window); };
    const QSize default_size = window->size();
    ASSERT_NO_FATAL_FAILURE(open_from_window(window, openings[1].file));
    ASSERT_NO_FATAL_FAILURE(at_rest());
    const OrvixVisionLib::VRect whole = views->inq_image_rect();
    // Most of the picture, right of its middle and high, as the case's person stands.
    const OrvixVisionLib::VRect saved = show_part_of_the_picture(window, 0.56, 0.44, 0.8, 0.8);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_LT(saved.width, whole.width - 1.0) << "the saved view cuts the picture's sides";
    ASSERT_LT(saved.height, whole.height - 1.0) << "and its top and bottom";
    const QString project = QDir(data_home.path()).filePath(QStringLiteral("default.kzb"));
    ASSERT_TRUE(main->inq_session()->save_project(QUrl::fromLocalFile(project).toString()));

    struct Case
    {
        const char* what;
        QSize size;
        bool whole_shown;
        const char* shot;
    };
    const Case cases[] = {
        {"maximised, wide", default_size + QSize(700, 150), true, "saved_view_in_a_wide_maximised_window"},
        {"maximised, tall", default_size + QSize(180, 200), true, "saved_view_in_a_tall_maximised_window"},
        {"the window it was saved in", default_size, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window->resize(c.size);
        ASSERT_NO_FATAL_FAILURE(at_rest());
        ASSERT_NO_FATAL_FAILURE(open_from_window(window, project));
        ASSERT_NO_FATAL_FAILURE(at_rest());
        const TorvaneCanvas* canvas = views->inq_main_canvas();
        ASSERT_NE(canvas, nullptr);
        const OrvixVisionLib::VRect visible = views->inq_visible_rect();
        SCOPED_TRACE(QStringLiteral("canvas %1 x %2, saved view %3 x %4, shown %5 x %6")
                         .arg(canvas->width())
                         .arg(canvas->height())
                         .arg(saved.width)
                         .arg(saved.height)
                         .arg(visible.width)
                         .arg(visible.height)
                         .toStdString());
        if (!c.whole_shown) {
            expect_saved_view_kept(visible, saved);
            continue;
        }
        save_test_picture(picture(window), c.shot);
        // The saved view fitted to this canvas would still cut the picture both ways.
        const double scale = std::min(canvas->width() / saved.width, canvas->height() / saved.height);
        ASSERT_LT(canvas->width() / scale, whole.width - 1.0) << canvas->width() << " x " << canvas->height();
        ASSERT_LT(canvas->height() / scale, whole.height - 1.0) << canvas->width() << " x " << canvas->height();
        const QPointF shown_at = canvas->inq_canvas()->inq_transform().map(QPointF(whole.centre.x, whole.centre.y));
        EXPECT_NEAR(shown_at.x(), canvas->width() / 2, 2.0) << canvas->width();
        EXPECT_NEAR(shown_at.y(), canvas->height() / 2, 2.0) << canvas->height();
        EXPECT_GE(visible.width, whole.width - 1.0) << "the whole picture across";
        EXPECT_GE(visible.height, whole.height - 1.0) << "the whole picture down";
        // Fitted: as large as the canvas lets it be.
        EXPECT_TRUE(std::abs(visible.width - whole.width) <= 1.0 || std::abs(visible.height - whole.height) <= 1.0)
            << visible.width << " x " << visible.height;
    }
    end_openings();
}

// A closed document's photograph shows nowhere: once it closes the canvases hold no
// picture, so that an opening right after shows nothing of it under its progress; the
// next document's picture comes as ever.
TEST_F(MainWindowQmlTest, ClosingADocumentClearsItsPictureFromTheCanvases)
{
    QQuickWindow* window = nullptr;
    std::vector<WindowOpening> openings;
    ASSERT_NO_FATAL_FAILURE(load_for_openings(window, openings));
    TorvaneSession* session = main->inq_session();
    const std::vector<TorvaneImageCanvas*> canvases = {main->inq_left_image_canvas(), main->inq_right_image_canvas(),
                                                       main->inq_navigator_image_canvas()};
    for (const WindowOpening& opening : openings) {
        SCOPED_TRACE(opening.file.toStdString());
        ASSERT_NO_FATAL_FAILURE(open_from_window(window, opening.file));
        QTRY_VERIFY(!main->inq_right_image_canvas()->inq_pixmap().isNull());
        session->close();
        for (const TorvaneImageCanvas* canvas : canvases) {
            ASSERT_NE(canvas, nullptr);
            EXPECT_TRUE(canvas->inq_pixmap().isNull());
        }
    }
    end_openings();
}

// The language menu lists the available languages, marks the chosen one and stores a new
// choice, telling the user what changes at the next start: the interface, when a
// translation of the chosen language is installed in the data folder and the interface is
// not in that language already; nothing, when none is installed, or when the interface
// shows the chosen language now.
TEST_F(MainWindowQmlTest, LanguageMenuStoresTheChoiceAndTellsWhatItChanges)
{
    struct Case
    {
        const char* what;
        bool translation_installed;
        bool german_in_use;
        int chosen;
        const char* code;
        const char* told;
    };
    const Case cases[] = {
        {"German, installed", true, false, 2, "de",
         "Language: The interface changes to the chosen language the next time Torvane starts."},
        {"German, not installed", false, false, 2, "de",
         "Language: No translation of the interface into German is installed: menus, sections, messages and "
         "tutorials stay in English."},
        {"English, in English", false, false, 1, "en",
         "Language: The interface is in English already; nothing changes."},
        {"English, in German", true, true, 1, "en",
         "Language: The interface changes to the chosen language the next time Torvane starts."},
        {"German, in German", true, true, 2, "de", "Language: The interface is in Deutsch already; nothing changes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<ScopedTestTranslation> in_use;
        if (c.german_in_use) {
            in_use.emplace(true);
            ASSERT_TRUE(in_use->loaded());
        }
        QTemporaryDir data;
        ASSERT_TRUE(data.isValid());
        if (c.translation_installed) {
            ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("Translations")));
            ASSERT_TRUE(QFile::copy(german_test_translation_path(),
                                    data.filePath(QStringLiteral("Translations/torvane_de.qm"))));
        }
        ScopedDataFolder data_folder(data.path());
        QSettings().remove(QStringLiteral("Language"));
        LanguageManager languages(QStringLiteral("torvane"));
        for (LanguageSpec* language : {LanguageSpec::automatic, LanguageSpec::english, LanguageSpec::german})
            languages.add_language(language);
        QQuickWindow* window = load(&languages);
        ASSERT_NE(window, nullptr);
        QObject* menu = window->findChild<QObject*>(QStringLiteral("language_menu"));
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->property("count").toInt(), 3);

        auto item = [menu](int index) {
            QQuickItem* found = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, found), Q_ARG(int, index));
            return found;
        };
        EXPECT_EQ(item(0)->property("text").toString(), QStringLiteral("Automatic"));
        EXPECT_EQ(item(2)->property("text").toString(), QStringLiteral("Deutsch"));
        EXPECT_TRUE(item(0)->property("checked").toBool());

        testing::internal::CaptureStderr();
        ASSERT_TRUE(QMetaObject::invokeMethod(item(c.chosen), "triggered"));
        // Offscreen the box's message goes to standard error; on an X server the box shows.
        std::string told = testing::internal::GetCapturedStderr();
        QObject* box = window->findChild<QObject*>(QStringLiteral("message_box"));
        ASSERT_NE(box, nullptr);
        if (box->property("visible").toBool()) {
            told += (box->property("title").toString() + QStringLiteral(": ") + box->property("text").toString())
                        .toStdString();
            if (!c.german_in_use && c.chosen == 2)
                save_test_picture(picture(window), c.translation_installed ? "language_box_translation_installed"
                                                                           : "language_box_no_translation");
        }
        EXPECT_EQ(QSettings().value(QStringLiteral("Language")).toString(), QLatin1String(c.code));
        EXPECT_TRUE(item(c.chosen)->property("checked").toBool());
        EXPECT_FALSE(item(0)->property("checked").toBool());
        EXPECT_NE(told.find(c.told), std::string::npos) << told;
        EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
        QSettings().remove(QStringLiteral("Language"));
        engine.reset();
    }
}

// Export takes the save dialog's answer and writes the picture at the photograph's size;
// a name without a picture extension becomes a JPEG.
TEST_F(MainWindowQmlTest, ExportWritesTheAnsweredFile)
{
    const QString photo = QDir(data_home.path()).filePath(QStringLiteral("beach.jpg"));
    QImage image(330, 440, QImage::Format_RGB32);
    image.fill(qRgb(180, 120, 90));
    ASSERT_TRUE(image.save(photo, "JPEG", 95));
    QQuickWindow* window = load();
    ASSERT_NE(window, nullptr);
    emit main->inq_signals()->initialisationCompleted();
    ASSERT_NO_FATAL_FAILURE(open_asked(window, photo));
    ASSERT_TRUE(main->inq_session()->inq_file_is_open());

    const QString exported = QDir(data_home.path()).filePath(QStringLiteral("beach export.png"));
    TorvaneTestAnswers::set_answer(QStringLiteral("save_file"), exported);
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "export_picture"));
    ASSERT_TRUE(wait_for_window_work(main->inq_session()));
    EXPECT_EQ(QImage(exported).size(), QSize(330, 440));

    const QString unnamed = QDir(data_home.path()).filePath(QStringLiteral("beach export"));
    TorvaneTestAnswers::set_answer(QStringLiteral("save_file"), unnamed);
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "export_picture"));
    ASSERT_TRUE(wait_for_window_work(main->inq_session()));
    EXPECT_EQ(QImage(unnamed + QStringLiteral(".jpg"), "JPEG").size(), QSize(330, 440));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// Names typed without an extension name the file they write: typing "trip" in the save
// dialog asks before an existing trip.kzb is replaced, and "beach" in the export dialog,
// which names beach.jpg, the photograph being edited, is refused in the dialog at once,
// without a question about replacing it, whatever the answer to one would be.
TEST_F(MainWindowQmlTest, NamesWithoutExtensionDoNotReplaceFilesUnasked)
{
    const QString photo = QDir(data_home.path()).filePath(QStringLiteral("beach.jpg"));
    QImage image(330, 440, QImage::Format_RGB32);
    image.fill(qRgb(180, 120, 90));
    ASSERT_TRUE(image.save(photo, "JPEG", 95));
    const QByteArray photo_bytes = [&photo] {
        QFile f(photo);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const QString trip = QDir(data_home.path()).filePath(QStringLiteral("trip.kzb"));
    ASSERT_FALSE(write_broken_project(trip).isEmpty());
    QQuickWindow* window = load();
    ASSERT_NE(window, nullptr);
    emit main->inq_signals()->initialisationCompleted();
    ASSERT_NO_FATAL_FAILURE(open_asked(window, photo));
    ASSERT_TRUE(main->inq_session()->inq_file_is_open());
    const auto bytes_of = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    for (const char* replace : {"no", "yes"}) {
        SCOPED_TRACE(replace);
        messages.clear();
        TorvaneTestAnswers::clear_answers();
        TorvaneTestAnswers::set_answer(QStringLiteral("replace_file"), QLatin1String(replace));
        TorvaneTestAnswers::set_answer(QStringLiteral("save_file"), QDir(data_home.path()).filePath(QStringLiteral("beach")));
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "export_picture"));
        ASSERT_TRUE(wait_for_window_work(main->inq_session()));
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("replace_file")), 0);
        EXPECT_EQ(bytes_of(photo), photo_bytes);
        // Refused in the dialog: no export was started, so the session has nothing to say.
        EXPECT_EQ(messages.size(), 0);
    }

    TorvaneTestAnswers::clear_answers();
    TorvaneTestAnswers::set_answer(QStringLiteral("save_file"), QDir(data_home.path()).filePath(QStringLiteral("trip")));
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "save_project_as"));
    ASSERT_TRUE(wait_for_window_work(main->inq_session()));
    EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("replace_file")), 1);
    EXPECT_EQ(bytes_of(trip), QByteArray("not a project"));
    EXPECT_TRUE(main->inq_session()->inq_filename().isEmpty());
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
    engine.reset();
    QSettings().remove(QStringLiteral("RecentFiles"));
}

// Save As takes the save dialog's answer: the project is written there, the title names
// it and it heads the recent projects.
TEST_F(MainWindowQmlTest, SaveAsWritesTheAnsweredProject)
{
    const QString photo = QDir(data_home.path()).filePath(QStringLiteral("beach.jpg"));
    QImage image(330, 440, QImage::Format_RGB32);
    image.fill(qRgb(180, 120, 90));
    ASSERT_TRUE(image.save(photo, "JPEG", 95));
    QQuickWindow* window = load();
    ASSERT_NE(window, nullptr);
    emit main->inq_signals()->initialisationCompleted();
    ASSERT_NO_FATAL_FAILURE(open_asked(window, photo));
    ASSERT_TRUE(main->inq_session()->inq_file_is_open());

    const QString project = QDir(data_home.path()).filePath(QStringLiteral("saved/beach project.kzb"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(project).absolutePath()));
    TorvaneTestAnswers::set_answer(QStringLiteral("save_file"), project);
    QVariant saved;
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "save_project_as", Q_RETURN_ARG(QVariant, saved)));
    EXPECT_TRUE(saved.toBool());
    // The file is written on a thread of its own while the window goes on.
    ASSERT_TRUE(wait_for_window_work(main->inq_session()));
    EXPECT_TRUE(QFile::exists(project));
    EXPECT_EQ(window->title().toStdString(), "Torvane - beach project.kzb");
    QObject* home = window->findChild<QObject*>(QStringLiteral("home_page"));
    ASSERT_NE(home, nullptr);
    const QStringList recent = home->property("recentFiles").toStringList();
    ASSERT_FALSE(recent.isEmpty());
    EXPECT_EQ(recent.first(), QUrl::fromLocalFile(project).toString());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
    engine.reset();
    QSettings().remove(QStringLiteral("RecentFiles"));
}

// Saving runs while the window goes on: "yes" to saving the changes closes the document
// once the file is written; closing the window while a save is written waits for it and
// then closes, the file whole and the progress shown meanwhile without covering the window.
TEST_F(MainWindowQmlTest, SaveChangesThenCloseWaitForTheWrittenFile)
{
    const QString photo = QDir(data_home.path()).filePath(QStringLiteral("pier.jpg"));
    QImage image(330, 440, QImage::Format_RGB32);
    image.fill(qRgb(90, 140, 200));
    ASSERT_TRUE(image.save(photo, "JPEG", 95));
    QQuickWindow* window = load();
    ASSERT_NE(window, nullptr);
    emit main->inq_signals()->initialisationCompleted();
    ASSERT_NO_FATAL_FAILURE(open_asked(window, photo));
    TorvaneSession* session = main->inq_session();
    ASSERT_TRUE(session->inq_file_is_open());
    QQuickItem* progress = window->findChild<QQuickItem*>(QStringLiteral("job_progress"));
    ASSERT_NE(progress, nullptr);

    // "Save changes?" yes, with a name asked: the document closes after the save.
    const QString first = QDir(data_home.path()).filePath(QStringLiteral("pier.kzb"));
    session->set_modified(true);
    TorvaneTestAnswers::set_answer(QStringLiteral("save_changes"), QStringLiteral("yes"));
    TorvaneTestAnswers::set_answer(QStringLiteral("save_file"), first);
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "close_document"));
    EXPECT_TRUE(session->inq_dialog_looking() || session->inq_save_looking() || session->inq_saving());
    EXPECT_TRUE(session->inq_file_is_open()) << "closed only once the file is written";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->inq_file_is_open(); }, 30000));
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_FALSE(progress->isVisible());

    // The window asked to close while the save is written: it closes after.
    ASSERT_NO_FATAL_FAILURE(open_asked(window, first));
    ASSERT_TRUE(session->inq_file_is_open());
    session->set_modified(true);
    bool shown_without_blocking = false;
    QMetaObject::Connection seen = QObject::connect(progress, &QQuickItem::visibleChanged, [&] {
        if (progress->isVisible() && !progress->property("blocking").toBool())
            shown_without_blocking = true;
    });
    const QString second = QDir(data_home.path()).filePath(QStringLiteral("pier again.kzb"));
    ASSERT_TRUE(session->start_save_project(QUrl::fromLocalFile(second).toString()));
    window->close();
    EXPECT_TRUE(window->isVisible()) << "the save is written first";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 30000));
    QObject::disconnect(seen);
    EXPECT_TRUE(shown_without_blocking);
    EXPECT_FALSE(session->inq_modified());
    ASSERT_TRUE(QFile::exists(second));
    QFile written(second);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.read(7), QByteArray("!#QZB \n"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
    engine.reset();
    QSettings().remove(QStringLiteral("RecentFiles"));
}

// A close asked while a save's file is held by its file system (a network share that
// stopped answering) tells what is waiting: the window stays, asking whether to close now
// with the file named and the work kept in the autosave; Yes writes every edit so far to the
// autosave and the window goes without waiting for the save, as does the program's end.
// Let go afterwards, the save ends by itself and the autosave stays.
TEST_F(MainWindowQmlTest, CloseDuringAHeldSaveTellsWhatWaitsAndLeavesOnceAutosaved)
{
    const QString photo = QDir(data_home.path()).filePath(QStringLiteral("quay.jpg"));
    QImage image(330, 440, QImage::Format_RGB32);
    image.fill(qRgb(200, 140, 90));
    ASSERT_TRUE(image.save(photo, "JPEG", 95));
    QQuickWindow* window = load_active();
    ASSERT_NE(window, nullptr);
    ASSERT_NO_FATAL_FAILURE(open_asked(window, photo));
    TorvaneSession* session = main->inq_session();
    ASSERT_TRUE(session->inq_file_is_open());
    const QString own = session->inq_autosave_path(true);
    ASSERT_FALSE(QFile::exists(own));

    const QString target = QDir(data_home.path()).filePath(QStringLiteral("quay on the share.kzb"));
    const int abandoned_before = TorvaneBackgroundJob::inq_abandoned_running();
    HeldWrites held;
    held.hold(target);
    session->set_modified(true);
    ASSERT_TRUE(session->start_save_project(QUrl::fromLocalFile(target).toString()));
    ASSERT_TRUE(held.wait_until_held(target));
    // Edited while the save is held.
    session->set_second_person(session->inq_second_person() + 1);
    session->set_modified(true);

    TorvaneTestAnswers::set_answer(QStringLiteral("leave_during_save"), QStringLiteral("wait"));
    window->close();
    QQuickItem* question = find_window_item(window, QStringLiteral("question_box"));
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return question->isVisible(); }, 10000)) << "nothing told of the save";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(question->property("title").toString(), QStringLiteral("Saving"));
    EXPECT_TRUE(question->property("text").toString().contains(target));
    EXPECT_TRUE(question->property("text").toString().contains(QStringLiteral("autosave")));
    ASSERT_TRUE(wait_for_laid_out(window));
    const QImage asked = picture(window);
    ASSERT_FALSE(asked.isNull());
    if (const QByteArray grabs = qgetenv("TORVANE_TEST_GRABS"); !grabs.isEmpty())
        asked.save(QDir(QString::fromLocal8Bit(grabs)).filePath(QStringLiteral("close-during-held-save.png")));
    EXPECT_TRUE(session->inq_saving());

    click_window_item(window, find_window_item(window, QStringLiteral("question_yes")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 10000));
    EXPECT_TRUE(QFile::exists(own)) << "left without the work in the autosave";
    EXPECT_TRUE(session->inq_saving()) << "the save is still held";
    EXPECT_FALSE(QFile::exists(target));

    // The program's end leaves the held save behind; let go, it ends by itself.
    engine.reset();
    main.reset();
    EXPECT_EQ(TorvaneBackgroundJob::inq_abandoned_running(), abandoned_before + 1);
    held.let_go(target);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return TorvaneBackgroundJob::inq_abandoned_running() == abandoned_before; }, 30000));
    EXPECT_TRUE(QFile::exists(own));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
    QSettings().remove(QStringLiteral("RecentFiles"));
}

// The recent projects name the files written: a project saved as a name without the
// project extension is written with "kzb" and listed so, whatever name was asked; a
// project that fails to open is taken off the list and the open document stays.
TEST_F(MainWindowQmlTest, RecentProjectsNameTheFilesWritten)
{
    struct ForgetRecent
    {
        ForgetRecent() { QSettings().remove(QStringLiteral("RecentFiles")); }
        ~ForgetRecent() { QSettings().remove(QStringLiteral("RecentFiles")); }
    } forget_recent;
    const QDir folder(data_home.path());
    const QString photo = folder.filePath(QStringLiteral("trip.jpg"));
    QImage image(330, 440, QImage::Format_RGB32);
    image.fill(qRgb(60, 120, 180));
    ASSERT_TRUE(image.save(photo, "JPEG", 95));
    QQuickWindow* window = load();
    ASSERT_NE(window, nullptr);
    emit main->inq_signals()->initialisationCompleted();
    ASSERT_NO_FATAL_FAILURE(open_asked(window, photo));
    ASSERT_TRUE(main->inq_session()->inq_file_is_open());
    QObject* home = window->findChild<QObject*>(QStringLiteral("home_page"));
    ASSERT_NE(home, nullptr);
    const auto recent = [home] { return home->property("recentFiles").toStringList(); };

    for (const char* asked : {"trip", "x.qzb", "beach.kzb"}) {
        SCOPED_TRACE(asked);
        TorvaneTestAnswers::set_answer(QStringLiteral("save_file"), folder.filePath(QString::fromLatin1(asked)));
        QVariant saved;
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "save_project_as", Q_RETURN_ARG(QVariant, saved)));
        ASSERT_TRUE(saved.toBool());
        // The file is written on a thread of its own while the window goes on.
        ASSERT_TRUE(wait_for_window_work(main->inq_session()));
        const QString written = main->inq_session()->inq_filename();
        EXPECT_TRUE(written.endsWith(QStringLiteral(".kzb"))) << written.toStdString();
        EXPECT_TRUE(QFile::exists(QUrl(written).toLocalFile())) << written.toStdString();
        ASSERT_FALSE(recent().isEmpty());
        EXPECT_EQ(recent().first().toStdString(), written.toStdString());
    }
    EXPECT_TRUE(recent().contains(QUrl::fromLocalFile(folder.filePath(QStringLiteral("trip.kzb"))).toString()));
    for (const QString& entry : recent())
        EXPECT_TRUE(QFile::exists(QUrl(entry).toLocalFile())) << entry.toStdString();

    // A listed project is damaged: opening it fails and takes it off.
    const QString damaged = QUrl::fromLocalFile(folder.filePath(QStringLiteral("trip.kzb"))).toString();
    ASSERT_EQ(write_broken_project(folder.filePath(QStringLiteral("trip.kzb"))),
              folder.filePath(QStringLiteral("trip.kzb")));
    ASSERT_TRUE(recent().contains(damaged));
    main->inq_session()->set_modified(false);
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "open_file", Q_ARG(QVariant, damaged)));
    ASSERT_TRUE(wait_for_window_work(main->inq_session()));
    EXPECT_FALSE(recent().contains(damaged));
    // The document that was open stays open.
    EXPECT_TRUE(main->inq_session()->inq_file_is_open());
    EXPECT_EQ(main->inq_session()->inq_filename(),
              QUrl::fromLocalFile(folder.filePath(QStringLiteral("beach.kzb"))).toString());
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
    engine.reset();
}

namespace {

QByteArray file_bytes_of(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The photograph that a reopened project or recovered work was made from is refused as an
// export's name in the dialog, as the photograph opened itself is: typing its name asks no
// question about replacing it, and it stays as it was.
TEST_F(MainWindowQmlTest, ExportNeverReplacesThePhotographOfAProjectOrRecoveredWork)
{
    const QDir folder(data_home.path());
    const QString photo = write_plain_photograph(folder.filePath(QStringLiteral("messi5.jpg")), qRgb(150, 110, 80));
    ASSERT_FALSE(photo.isEmpty());
    const QByteArray photo_bytes = file_bytes_of(photo);
    QQuickWindow* window = load();
    ASSERT_NE(window, nullptr);
    emit main->inq_signals()->initialisationCompleted();
    TorvaneSession* session = main->inq_session();
    ASSERT_NO_FATAL_FAILURE(open_asked(window, photo));
    const QString project = folder.filePath(QStringLiteral("work.kzb"));
    ASSERT_TRUE(session->save_project(QUrl::fromLocalFile(project).toString()));
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "close_document"));
    ASSERT_FALSE(session->inq_file_is_open());

    // Work on the photograph left by an instance that ended without saving it.
    {
        auto other = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false,
                                                   false);
        ASSERT_TRUE(other->inq_session()->open(QUrl::fromLocalFile(photo).toString()));
        other->inq_session()->set_modified(true);
        other->inq_session()->autosave_now();
        ASSERT_TRUE(QFile::exists(other->inq_session()->inq_autosave_path(false)));
    }

    const auto export_named_after_the_photograph = [&] {
        messages.clear();
        TorvaneTestAnswers::clear_answers();
        TorvaneTestAnswers::set_answer(QStringLiteral("replace_file"), QStringLiteral("yes"));
        TorvaneTestAnswers::set_answer(QStringLiteral("save_file"), folder.filePath(QStringLiteral("messi5")));
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "export_picture"));
        ASSERT_TRUE(wait_for_window_work(session));
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("replace_file")), 0);
        EXPECT_TRUE(file_bytes_of(photo) == photo_bytes) << "the photograph was written over";
        EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char(' ')).toStdString();
    };

    {
        SCOPED_TRACE("the project reopened");
        ASSERT_NO_FATAL_FAILURE(open_asked(window, project));
        ASSERT_EQ(session->inq_filename(), QUrl::fromLocalFile(project).toString());
        export_named_after_the_photograph();
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "close_document"));
    }
    {
        SCOPED_TRACE("the work recovered");
        session->open_autosaved_project();
        ASSERT_TRUE(wait_for_window_work(session));
        ASSERT_TRUE(session->inq_file_is_open());
        ASSERT_TRUE(session->inq_filename().isEmpty());
        export_named_after_the_photograph();
        session->set_modified(false);
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "close_document"));
    }
    // Another name is written.
    TorvaneTestAnswers::clear_answers();
    ASSERT_NO_FATAL_FAILURE(open_asked(window, project));
    TorvaneTestAnswers::set_answer(QStringLiteral("save_file"), folder.filePath(QStringLiteral("messi5-edited")));
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "export_picture"));
    ASSERT_TRUE(wait_for_window_work(session));
    EXPECT_EQ(QImage(folder.filePath(QStringLiteral("messi5-edited.jpg")), "JPEG").size(), QSize(330, 440));
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
    engine.reset();
    QSettings().remove(QStringLiteral("RecentFiles"));
}

// A project changed on disk by someone else since it was opened or saved here is not
// replaced by the next save unasked: "cancel" writes nothing, "no" saves the work under
// another name, "yes" replaces it; a save over an unchanged file asks nothing.
TEST_F(MainWindowQmlTest, SavingOverAProjectChangedOnDiskAsksFirst)
{
    const QDir folder(data_home.path());
    QQuickWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(load_with_saved_project(QStringLiteral("dock"), qRgb(70, 90, 160), window));
    TorvaneSession* session = main->inq_session();
    const QString project = folder.filePath(QStringLiteral("dock.kzb"));
    const QString key = QStringLiteral("changed_on_disk");
    // Ctrl+S with changes to save.
    const auto save = [&] {
        session->set_modified(true);
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "save_project"));
        ASSERT_TRUE(wait_for_window_work(session));
    };
    // Someone else's change: the file rewritten longer, or only touched (its time changed).
    const auto change_on_disk = [&project](bool grow) {
        QFile file(project);
        if (!file.open(QIODevice::ReadWrite | QIODevice::Append))
            return QByteArray();
        if (grow)
            file.write("someone else's bytes");
        file.flush();
        file.setFileTime(QFileInfo(project).lastModified().addSecs(-30), QFileDevice::FileModificationTime);
        file.close();
        return file_bytes_of(project);
    };

    // Or replaced by a rename with a file of the same size that keeps the old file's time
    // (cp -p, touch -r, rsync): only its identity tells.
    const auto replace_on_disk = [&project] {
        QByteArray bytes = file_bytes_of(project);
        const QDateTime time = QFileInfo(project).lastModified();
        if (bytes.size() < 20)
            return QByteArray();
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5A);
        const QString other = project + QStringLiteral(".theirs");
        QFile file(other);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QByteArray();
        file.flush();
        file.setFileTime(time, QFileDevice::FileModificationTime);
        file.close();
        if (std::rename(QFile::encodeName(other).constData(), QFile::encodeName(project).constData()) != 0)
            return QByteArray();
        return file_bytes_of(project);
    };

    for (const int how : {0, 1, 2}) {
        const bool grow = how == 0;
        SCOPED_TRACE(how == 0 ? "rewritten longer" : how == 1 ? "touched" : "replaced with the same size and time");
        const QByteArray theirs = how == 2 ? replace_on_disk() : change_on_disk(grow);
        ASSERT_FALSE(theirs.isEmpty());
        TorvaneTestAnswers::clear_answers();
        TorvaneTestAnswers::set_answer(key, QStringLiteral("cancel"));
        save();
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(key), 1);
        EXPECT_TRUE(file_bytes_of(project) == theirs);
        EXPECT_TRUE(session->inq_modified());

        // (A new answer counts the key's questions anew.)
        TorvaneTestAnswers::set_answer(key, QStringLiteral("yes"));
        save();
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(key), 1);
        EXPECT_FALSE(session->inq_modified());
        const QByteArray ours = file_bytes_of(project);
        EXPECT_TRUE(ours.startsWith("!#QZB \n"));
        EXPECT_TRUE(how == 1 || ours != theirs);
        // Written now, not half a minute ago as someone else left it.
        EXPECT_GT(QFileInfo(project).lastModified(), QDateTime::currentDateTime().addSecs(-20));

        // Unchanged since: saved without a question.
        save();
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(key), 1);
        EXPECT_FALSE(session->inq_modified());
    }

    // "no" saves the work under the name the save dialog is given; the project stays theirs.
    const QByteArray theirs = change_on_disk(true);
    const QString mine = folder.filePath(QStringLiteral("dock mine.kzb"));
    TorvaneTestAnswers::clear_answers();
    TorvaneTestAnswers::set_answer(key, QStringLiteral("no"));
    TorvaneTestAnswers::set_answer(QStringLiteral("save_file"), mine);
    save();
    EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(key), 1);
    EXPECT_TRUE(file_bytes_of(project) == theirs);
    EXPECT_EQ(session->inq_filename(), QUrl::fromLocalFile(mine).toString());
    EXPECT_TRUE(file_bytes_of(mine).startsWith("!#QZB \n"));
    EXPECT_FALSE(session->inq_modified());

    // In the window the question is the program's own box, with Cancel as Return's answer.
    ASSERT_TRUE(session->save_project(QUrl::fromLocalFile(project).toString()));
    ASSERT_FALSE(change_on_disk(true).isEmpty());
    TorvaneTestAnswers::set_answer(key, QStringLiteral("wait"));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    save();
    QQuickItem* box = window->findChild<QQuickItem*>(QStringLiteral("question_box"));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([box] { return box->isVisible(); }, 10000));
    EXPECT_EQ(box->property("title").toString(), QStringLiteral("Replace the project?"));
    EXPECT_EQ(box->property("returnAnswer").toString(), QStringLiteral("cancel"));
    save_test_picture(grab_window_picture(window), "changed_on_disk_question");
    ASSERT_TRUE(QMetaObject::invokeMethod(box, "finish", Q_ARG(QVariant, QStringLiteral("cancel"))));
    EXPECT_FALSE(box->isVisible());
    EXPECT_TRUE(session->inq_modified());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
    engine.reset();
    QSettings().remove(QStringLiteral("RecentFiles"));
}

// Ctrl+S on a project whose share does not answer: the look at the file it replaces is held
// off the window thread, and the window goes on answering, its progress row showing the
// save with a Cancel. Let go, the save goes on as the look found the file: written when
// unchanged, asked about when it changed on disk meanwhile. A close asked meanwhile is met
// as one during a held write: the window stays and asks whether to close now, naming the
// file and saying the work is kept in the autosave (not whether to save the changes). No
// waits: once let go, the save is written and the window closes. Yes writes the work to the
// autosave and the window goes; nothing is written after it.
TEST_F(MainWindowQmlTest, SaveWhoseLookIsHeldLeavesTheWindowAnswering)
{
    const QDir folder(data_home.path());
    QQuickWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(show_with_saved_project(QStringLiteral("quay"), qRgb(60, 120, 150), window));
    TorvaneSession* session = main->inq_session();
    const QString project = folder.filePath(QStringLiteral("quay.kzb"));
    QQuickItem* progress = window->findChild<QQuickItem*>(QStringLiteral("job_progress"));
    ASSERT_NE(progress, nullptr);
    const QString key = QStringLiteral("changed_on_disk");
    QQuickItem* question = find_window_item(window, QStringLiteral("question_box"));
    ASSERT_NE(question, nullptr);
    enum class Close { none, waits, leaves };
    const struct
    {
        const char* name;
        bool change;
        Close close;
    } cases[] = {{"unchanged", false, Close::none},
                 {"changed on disk while held", true, Close::none},
                 {"window closed while held, No", false, Close::waits},
                 {"window closed while held, Yes", false, Close::leaves}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TorvaneTestAnswers::clear_answers();
        TorvaneTestAnswers::set_answer(key, QStringLiteral("yes"));
        TorvaneTestAnswers::set_answer(QStringLiteral("leave_during_save"), QStringLiteral("wait"));
        HeldPipe hold(folder.filePath(QStringLiteral("hold%1").arg(++round)));
        ASSERT_TRUE(hold.made);
        TorvaneTestAnswers::set_answer(QStringLiteral("save_look_hold"), hold.path);
        session->set_modified(true);
        const QByteArray before = file_bytes_of(project);
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(hold.wait_until_held());
        // The window answers meanwhile: its events run, and the home page is shown and left.
        EXPECT_TRUE(session->inq_save_looking());
        EXPECT_FALSE(session->inq_saving());
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "show_home_page"));
        EXPECT_TRUE(window->property("homeShown").toBool());
        window->setProperty("homeShown", false);
        ASSERT_TRUE(QTest::qWaitFor([progress] { return progress->isVisible(); }, 10000));
        EXPECT_TRUE(progress->property("cancellable").toBool());
        EXPECT_FALSE(progress->property("blocking").toBool());
        if (round == 1)
            save_test_picture(grab_window_picture(window), "save_look_held");
        if (c.change) {
            QFile file(project);
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write("someone else's bytes");
        }
        if (c.close != Close::none) {
            window->close();
            ASSERT_TRUE(QTest::qWaitFor([&] { return question->isVisible(); }, 10000)) << "nothing told of the save";
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(question->property("title").toString(), QStringLiteral("Saving"));
            const QString text = question->property("text").toString();
            EXPECT_TRUE(text.contains(project)) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("kept in the autosave"))) << text.toStdString();
            EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("save_changes")), 0);
            if (c.close == Close::waits)
                save_test_picture(grab_window_picture(window), "close_during_held_save_look");
            click_window_item(window, find_window_item(window, c.close == Close::leaves
                                                                   ? QStringLiteral("question_yes")
                                                                   : QStringLiteral("question_no")));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !question->isVisible(); }, 10000));
            EXPECT_EQ(window->isVisible(), c.close == Close::waits);
        }
        QSignalSpy saved(session, &TorvaneSession::projectSaved);
        hold.let_go();
        ASSERT_TRUE(wait_for_window_work(session));
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(key), c.change ? 1 : 0);
        if (c.close == Close::leaves) {
            EXPECT_EQ(saved.count(), 0);
            EXPECT_TRUE(file_bytes_of(project) == before) << "written after the window closed";
            EXPECT_TRUE(QFile::exists(session->inq_autosave_path(false))) << "left without the work in the autosave";
            break;
        }
        ASSERT_EQ(saved.count(), 1);
        EXPECT_TRUE(saved[0][0].toBool());
        EXPECT_FALSE(session->inq_modified());
        EXPECT_TRUE(file_bytes_of(project).startsWith("!#QZB \n"));
        if (c.close == Close::waits) {
            ASSERT_TRUE(QTest::qWaitFor([window] { return !window->isVisible(); }, 30000)) << "not closed after the save";
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        }
    }
    end_window();
}

// Save As (Ctrl+Shift+S) and Export (Ctrl+E) with the look at the file their dialog
// proposes held (as by a share that stopped answering), before the folder is looked at, or
// once the folder answered, before its listing or before the file (a share that answers for
// the folder and not for what is in it): the window answers meanwhile, its progress row
// offers Cancel and no dialog shows. Let go, the dialog opens at the proposed file and what
// it answers is written; Cancel opens it at once in the pictures folder. The look's row is
// gone as the dialog opens. A termination request while the look is held writes the
// termination autosave and ends.
TEST_F(MainWindowQmlTest, DialogWhoseLookIsHeldLeavesTheWindowAnswering)
{
    const QDir folder(data_home.path());
    QQuickWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(show_with_saved_project(QStringLiteral("pier"), qRgb(80, 110, 140), window));
    TorvaneSession* session = main->inq_session();
    QQuickItem* progress = window->findChild<QQuickItem*>(QStringLiteral("job_progress"));
    ASSERT_NE(progress, nullptr);
    QQuickItem* cancel = find_window_item(window, QStringLiteral("job_cancel_button"));
    ASSERT_NE(cancel, nullptr);
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const auto press = [window](Qt::Key key, Qt::KeyboardModifiers modifiers) { press_key(window, key, modifiers); };
    const struct
    {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* dialog;
        // The name proposed in the pictures folder once the look is given up.
        const char* proposed;
        // The dialog's answer; empty: Cancel is pressed while the look is held.
        const char* answer;
        // Where the look is held: before the folder, its listing or the file is looked at.
        const char* hold;
    } cases[] = {{"export let go", Qt::Key_E, Qt::ControlModifier, "export_dialog", "pier.jpg", "pier.png", "dialog_look_hold"},
                 {"export cancelled", Qt::Key_E, Qt::ControlModifier, "export_dialog", "pier.jpg", "", "dialog_look_hold"},
                 {"save as cancelled", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, "save_dialog", "pier.kzb", "",
                  "dialog_look_hold"},
                 {"save as held at the file, cancelled", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, "save_dialog",
                  "pier.kzb", "", "dialog_file_hold"},
                 {"export held at the listing, cancelled", Qt::Key_E, Qt::ControlModifier, "export_dialog", "pier.jpg", "",
                  "dialog_listing_hold"},
                 {"save as let go", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, "save_dialog", "pier.kzb",
                  "pier two.kzb", "dialog_look_hold"},
                 {"save as held at the listing, let go", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, "save_dialog",
                  "pier.kzb", "pier three.kzb", "dialog_listing_hold"}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TorvaneTestAnswers::clear_answers();
        const bool cancelled = *c.answer == 0;
        if (!cancelled)
            TorvaneTestAnswers::set_answer(QStringLiteral("save_file"), folder.filePath(QString::fromLatin1(c.answer)));
        HeldPipe hold(folder.filePath(QStringLiteral("hold%1").arg(++round)));
        ASSERT_TRUE(hold.made);
        TorvaneTestAnswers::set_answer(QString::fromLatin1(c.hold), hold.path);
        auto* dialog = window->findChild<ZQmlFileDialog*>(QString::fromLatin1(c.dialog));
        ASSERT_NE(dialog, nullptr);
        // The look's row as the dialog opens (read while `opening` is).
        std::optional<bool> row_at_open;
        QObject opening;
        QObject::connect(dialog, &ZQmlFileDialog::opening, &opening, [&row_at_open, progress, window, round] {
                row_at_open = progress->isVisible();
                if (round == 1)
                    save_test_picture(grab_window_picture(window), "dialog_opens_after_look");
            });
        press(c.key, c.modifiers);
        ASSERT_TRUE(hold.wait_until_held());
        // The window answers meanwhile: its events run, and the home page is shown and left.
        EXPECT_TRUE(session->inq_dialog_looking());
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "show_home_page"));
        EXPECT_TRUE(window->property("homeShown").toBool());
        window->setProperty("homeShown", false);
        ASSERT_TRUE(QTest::qWaitFor([progress, cancel] { return progress->isVisible() && cancel->isVisible(); }, 10000));
        EXPECT_TRUE(progress->property("cancellable").toBool());
        EXPECT_FALSE(progress->property("blocking").toBool());
        if (round == 1)
            save_test_picture(grab_window_picture(window), "dialog_look_held");
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("save_file")), 0) << "the dialog did not wait";
        if (cancelled) {
            const QPointF at = cancel->mapToScene(QPointF(cancel->width() / 2, cancel->height() / 2));
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at.toPoint());
            // The dialog opens at once, the look still held.
            ASSERT_TRUE(QTest::qWaitFor([] { return TorvaneTestAnswers::inq_times_asked(QStringLiteral("save_file")) == 1; }, 10000));
        }
        hold.let_go();
        ASSERT_TRUE(wait_for_window_work(session));
        // A look that Cancel gave up keeps its folder out of the proposals until its thread ends.
        ASSERT_TRUE(QTest::qWaitFor([] { return TorvaneBackgroundJob::inq_abandoned_running() == 0; }, 60000));
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("save_file")), 1);
        if (cancelled) {
            EXPECT_EQ(dialog->inq_folder_path(), QDir(pictures).filePath(QString::fromLatin1(c.proposed)));
        } else {
            EXPECT_TRUE(QFile::exists(folder.filePath(QString::fromLatin1(c.answer))));
            // The look listed the project's folder and looked at the file it proposed.
            const TorvaneSession::DialogLookSeen& seen = session->inq_dialog_look_seen();
            EXPECT_EQ(seen.listed, QDir::cleanPath(folder.absolutePath()));
            EXPECT_TRUE(seen.entries.contains(QStringLiteral("pier.kzb"))) << seen.entries.join(' ').toStdString();
            EXPECT_EQ(QFileInfo(seen.file).absolutePath(), QDir::cleanPath(folder.absolutePath()));
            EXPECT_EQ(seen.file_there, QFile::exists(seen.file));
        }
        ASSERT_TRUE(row_at_open.has_value());
        EXPECT_FALSE(*row_at_open) << "the look's row was still shown as the dialog opened";
    }
    ASSERT_TRUE(QTest::qWaitFor([] { return TorvaneBackgroundJob::inq_abandoned_running() == 0; }, 60000));

    // Save As held before its folder is looked at, then Export held in its place once its
    // folder answered, before its listing: a termination request is acted on at once.
    TorvaneTestAnswers::clear_answers();
    HeldPipe save_as_hold(folder.filePath(QStringLiteral("save as hold")));
    HeldPipe export_hold(folder.filePath(QStringLiteral("export hold")));
    ASSERT_TRUE(save_as_hold.made && export_hold.made);
    TorvaneTestAnswers::set_answer(QStringLiteral("dialog_look_hold"), save_as_hold.path);
    TorvaneTestAnswers::add_answer(QStringLiteral("dialog_look_hold"), QString());
    TorvaneTestAnswers::set_answer(QStringLiteral("dialog_listing_hold"), export_hold.path);
    session->set_modified(true);
    press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(save_as_hold.wait_until_held());
    press(Qt::Key_E, Qt::ControlModifier);
    // The second key was handled; a call queued now runs.
    ASSERT_TRUE(export_hold.wait_until_held());
    bool ran = false;
    QMetaObject::invokeMethod(window, [&ran] { ran = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(QTest::qWaitFor([&ran] { return ran; }, 60000));
    const QString own = session->inq_autosave_path(true);
    ASSERT_FALSE(QFile::exists(own));
    QMetaObject::invokeMethod(session, &TorvaneSession::autosave_and_quit, Qt::QueuedConnection);
    EXPECT_EQ(run_until_the_program_ends(), 0);
    EXPECT_TRUE(QFile::exists(own)) << "the termination autosave was not written";
    EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("save_file")), 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
    engine.reset();
    main.reset();
    EXPECT_EQ(TorvaneBackgroundJob::inq_abandoned_running(), 2);
    // The looks let go go on past their holds without holding again.
    TorvaneTestAnswers::clear_answers();
    save_as_hold.let_go();
    export_hold.let_go();
    ASSERT_TRUE(QTest::qWaitFor([] { return TorvaneBackgroundJob::inq_abandoned_running() == 0; }, 60000));
    QSettings().remove(QStringLiteral("RecentFiles"));
}

// Ctrl+S of a project whose folder holds the save (its share holds the create, and with it
// every lookup and listing inside that folder, while the folder itself answers): Save As and
// Export open at once in the pictures folder, not in the folder where the save waits. Cancel
// in the save's row gives it up; Save As then still opens in the pictures folder, as the
// given-up save may still wait, and the name chosen on a local disk is written.
TEST_F(MainWindowQmlTest, DialogsOpenInThePicturesFolderWhileASaveWaitsInTheProjectsFolder)
{
    const QDir folder(data_home.path());
    QQuickWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(show_with_saved_project(QStringLiteral("bay"), qRgb(90, 130, 70), window));
    TorvaneSession* session = main->inq_session();
    const QString project = folder.filePath(QStringLiteral("bay.kzb"));
    QQuickItem* cancel = find_window_item(window, QStringLiteral("job_cancel_button"));
    ASSERT_NE(cancel, nullptr);
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    ASSERT_FALSE(pictures.isEmpty());
    const QString local = folder.filePath(QStringLiteral("local"));
    ASSERT_TRUE(QDir().mkpath(local));
    TorvaneTestAnswers::clear_answers();
    HeldWrites held;
    held.hold(project);
    session->set_modified(true);
    press_key(window, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(held.wait_until_held(project));
    const struct
    {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* dialog;
        const char* proposed;
        // The save is given up first (Cancel in its row); the dialog's answer, a name in the
        // local folder (empty: the dialog is cancelled).
        bool give_up;
        const char* answer;
    } cases[] = {{"save as, the save held", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, "save_dialog", "bay.kzb",
                  false, ""},
                 {"export, the save held", Qt::Key_E, Qt::ControlModifier, "export_dialog", "bay.jpg", false, ""},
                 {"save as, the save given up", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, "save_dialog",
                  "bay.kzb", true, "bay here.kzb"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.give_up) {
            ASSERT_TRUE(QTest::qWaitFor([cancel] { return cancel->isVisible(); }, 10000));
            click_window_item(window, cancel);
            ASSERT_TRUE(QTest::qWaitFor([session] { return !session->inq_saving(); }, 10000))
                << "the save was not given up";
        }
        if (*c.answer != 0)
            TorvaneTestAnswers::set_answer(QStringLiteral("save_file"),
                                           QDir(local).filePath(QString::fromLatin1(c.answer)));
        auto* dialog = window->findChild<ZQmlFileDialog*>(QString::fromLatin1(c.dialog));
        ASSERT_NE(dialog, nullptr);
        // The folder the dialog opens in (read while `opening` is).
        QString opened_at;
        QObject opening;
        QObject::connect(dialog, &ZQmlFileDialog::opening, &opening,
                         [&opened_at, dialog] { opened_at = dialog->inq_folder_path(); });
        press_key(window, c.key, c.modifiers);
        ASSERT_TRUE(QTest::qWaitFor([&opened_at] { return !opened_at.isEmpty(); }, 10000)) << "no dialog opened";
        EXPECT_EQ(opened_at.toStdString(), QDir(pictures).filePath(QString::fromLatin1(c.proposed)).toStdString());
        if (*c.answer != 0) {
            ASSERT_TRUE(QTest::qWaitFor([session] { return !session->inq_saving() && !session->inq_save_looking(); },
                                        30000));
            EXPECT_TRUE(QFile::exists(QDir(local).filePath(QString::fromLatin1(c.answer))));
            EXPECT_FALSE(session->inq_modified());
        }
    }
    held.let_go(project);
    ASSERT_TRUE(QTest::qWaitFor([] { return TorvaneBackgroundJob::inq_abandoned_running() == 0; }, 60000));
    // The given-up save is told.
    end_window(true);
}

// Export (Ctrl+E) whose look is held: a close asked meanwhile is met as one while a save's
// look is held: the window stays and asks whether to close now, naming the file whose folder
// is waited for and saying the work is kept in the autosave (not whether to save the
// changes). No waits: let go, no dialog opens and the close goes on, asking about the
// changes as any close does. Yes writes the work to the autosave and the window goes; let
// go, no dialog opens.
TEST_F(MainWindowQmlTest, CloseDuringAHeldDialogLookTellsWhatWaits)
{
    const QDir folder(data_home.path());
    QQuickWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(show_with_saved_project(QStringLiteral("cove"), qRgb(140, 100, 60), window));
    TorvaneSession* session = main->inq_session();
    const QString project = folder.filePath(QStringLiteral("cove.kzb"));
    QQuickItem* question = find_window_item(window, QStringLiteral("question_box"));
    ASSERT_NE(question, nullptr);
    const struct
    {
        const char* name;
        bool leave;
    } cases[] = {{"No", false}, {"Yes", true}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TorvaneTestAnswers::clear_answers();
        TorvaneTestAnswers::set_answer(QStringLiteral("leave_during_save"), QStringLiteral("wait"));
        TorvaneTestAnswers::set_answer(QStringLiteral("save_changes"), QStringLiteral("no"));
        HeldPipe hold(folder.filePath(QStringLiteral("hold%1").arg(++round)));
        ASSERT_TRUE(hold.made);
        TorvaneTestAnswers::set_answer(QStringLiteral("dialog_look_hold"), hold.path);
        session->set_modified(true);
        press_key(window, Qt::Key_E, Qt::ControlModifier);
        ASSERT_TRUE(hold.wait_until_held());
        EXPECT_TRUE(session->inq_dialog_looking());
        window->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return question->isVisible(); }, 10000)) << "nothing told of the look";
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(question->property("title").toString(), QStringLiteral("Saving"));
        const QString text = question->property("text").toString();
        EXPECT_TRUE(text.contains(project)) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("kept in the autosave"))) << text.toStdString();
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("save_changes")), 0);
        if (round == 1)
            save_test_picture(grab_window_picture(window), "close_during_held_dialog_look");
        click_window_item(window, find_window_item(window, c.leave ? QStringLiteral("question_yes")
                                                                   : QStringLiteral("question_no")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !question->isVisible(); }, 10000));
        EXPECT_EQ(window->isVisible(), !c.leave);
        if (c.leave)
            EXPECT_TRUE(QFile::exists(session->inq_autosave_path(false))) << "left without the work in the autosave";
        hold.let_go();
        ASSERT_TRUE(wait_for_window_work(session));
        QCoreApplication::processEvents();
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("save_file")), 0) << "a dialog opened";
        if (c.leave)
            break;
        ASSERT_TRUE(QTest::qWaitFor([window] { return !window->isVisible(); }, 30000)) << "the close did not go on";
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("save_changes")), 1);
        window->setProperty("quitting", false);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    end_window();
}

// Ctrl+O, "Open a saved project..." and Quick edit's dialog while a save waits in the
// folder of the project (its share holds the create, and with it every lookup and listing
// inside that folder): they open at once in the pictures folder, not where the save waits.
// Once the save has ended, each looks at the project's folder off the window thread before
// it opens there: held in that look (a share that stopped answering), the window answers,
// the row offers Cancel and no dialog shows; let go, the dialog opens in that folder.
TEST_F(MainWindowQmlTest, OpenDialogsLookAtTheirFolderAndNeverOpenWhereASaveWaits)
{
    const QDir folder(data_home.path());
    QQuickWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(show_with_saved_project(QStringLiteral("dune"), qRgb(170, 140, 80), window));
    TorvaneSession* session = main->inq_session();
    const QString project = folder.filePath(QStringLiteral("dune.kzb"));
    QQuickItem* progress = window->findChild<QQuickItem*>(QStringLiteral("job_progress"));
    ASSERT_NE(progress, nullptr);
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    ASSERT_FALSE(pictures.isEmpty());
    const struct
    {
        const char* name;
        const char* dialog;
        void (*ask)(QQuickWindow* window);
    } asks[] = {{"Ctrl+O", "open_dialog", [](QQuickWindow* w) { press_key(w, Qt::Key_O, Qt::ControlModifier); }},
                {"open a saved project", "open_dialog",
                 [](QQuickWindow* w) { ASSERT_TRUE(QMetaObject::invokeMethod(w, "ask_open_project")); }},
                {"quick edit", "lite_dialog",
                 [](QQuickWindow* w) { ASSERT_TRUE(QMetaObject::invokeMethod(w, "ask_open_lite")); }}};
    // The folder each dialog opens in, in the order they open (read while `opening` is).
    QStringList opened_at;
    QObject opening;
    for (const char* name : {"open_dialog", "lite_dialog"}) {
        auto* dialog = window->findChild<ZQmlFileDialog*>(QString::fromLatin1(name));
        ASSERT_NE(dialog, nullptr) << name;
        QObject::connect(dialog, &ZQmlFileDialog::opening, &opening,
                         [&opened_at, dialog] { opened_at.append(QDir::cleanPath(dialog->inq_folder_path())); });
    }

    TorvaneTestAnswers::clear_answers();
    {
        HeldWrites held;
        held.hold(project);
        session->set_modified(true);
        press_key(window, Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(held.wait_until_held(project));
        for (const auto& a : asks) {
            SCOPED_TRACE(a.name);
            opened_at.clear();
            a.ask(window);
            ASSERT_TRUE(QTest::qWaitFor([&opened_at] { return !opened_at.isEmpty(); }, 10000)) << "no dialog opened";
            EXPECT_EQ(opened_at.first().toStdString(), QDir::cleanPath(pictures).toStdString())
                << "opened where the save waits";
        }
        held.let_go(project);
        ASSERT_TRUE(wait_for_window_work(session));
    }

    for (const auto& a : asks) {
        SCOPED_TRACE(a.name);
        TorvaneTestAnswers::clear_answers();
        HeldPipe hold(folder.filePath(QStringLiteral("hold %1").arg(QString::fromLatin1(a.name))));
        ASSERT_TRUE(hold.made);
        TorvaneTestAnswers::set_answer(QStringLiteral("dialog_look_hold"), hold.path);
        opened_at.clear();
        a.ask(window);
        ASSERT_TRUE(hold.wait_until_held(20000)) << "the folder was not looked at before the dialog";
        EXPECT_TRUE(session->inq_dialog_looking());
        // The window answers meanwhile: a call queued now runs.
        bool ran = false;
        QMetaObject::invokeMethod(window, [&ran] { ran = true; }, Qt::QueuedConnection);
        EXPECT_TRUE(QTest::qWaitFor([&ran] { return ran; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([progress] { return progress->isVisible(); }, 10000));
        EXPECT_TRUE(progress->property("cancellable").toBool());
        EXPECT_EQ(progress->property("title").toString(), QStringLiteral("looking at the folder to open from"));
        EXPECT_TRUE(opened_at.isEmpty()) << "the dialog did not wait";
        if (opened_at.isEmpty() && std::string(a.name) == "Ctrl+O")
            save_test_picture(grab_window_picture(window), "open_dialog_look_held");
        hold.let_go();
        ASSERT_TRUE(wait_for_window_work(session));
        ASSERT_EQ(opened_at.size(), 1);
        EXPECT_EQ(opened_at.first().toStdString(), QDir::cleanPath(folder.absolutePath()).toStdString());
        // The look listed that folder, as the dialog lists it.
        const TorvaneSession::DialogLookSeen& seen = session->inq_dialog_look_seen();
        EXPECT_EQ(seen.listed, QDir::cleanPath(folder.absolutePath()));
        EXPECT_TRUE(seen.entries.contains(QStringLiteral("dune.kzb"))) << seen.entries.join(' ').toStdString();
        EXPECT_TRUE(seen.file.isEmpty());
    }
    end_window(true);
}

// Export over a file that is there: the dialog refuses the photograph being edited by its
// name only, and whether the file is that photograph by another name (a link to it) is
// looked at on the export's thread. With that look held (the photograph on a share that
// stopped answering), the window answers, the export's row offers Cancel, and let go, the
// earlier export is replaced. A link to the photograph is refused by the export, with the
// photograph left as it was; the photograph's own name is refused in the dialog.
TEST_F(MainWindowQmlTest, ExportOverAnExistingFileLooksAtThePhotographOnTheExportsThread)
{
    const QDir folder(data_home.path());
    QQuickWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(show_with_saved_project(QStringLiteral("reef"), qRgb(60, 150, 170), window));
    TorvaneSession* session = main->inq_session();
    const QString photo = folder.filePath(QStringLiteral("reef.jpg"));
    const QByteArray photo_bytes = file_bytes_of(photo);
    ASSERT_FALSE(photo_bytes.isEmpty());
    const QString earlier = write_plain_photograph(folder.filePath(QStringLiteral("reef before.jpg")), qRgb(0, 0, 0));
    ASSERT_FALSE(earlier.isEmpty());
    const QByteArray earlier_bytes = file_bytes_of(earlier);
    QSignalSpy shown(main->inq_signals(), &TorvaneSignals::showMessageDialog);
    QQuickItem* progress = window->findChild<QQuickItem*>(QStringLiteral("job_progress"));
    ASSERT_NE(progress, nullptr);

    TorvaneTestAnswers::clear_answers();
    {
        WindowWatchingHold hold(folder.filePath(QStringLiteral("photograph hold")), window);
        ASSERT_TRUE(hold.made);
        TorvaneTestAnswers::set_answer(QStringLiteral("photograph_look_hold"), hold.path);
        TorvaneTestAnswers::set_answer(QStringLiteral("save_file"), earlier);
        press_key(window, Qt::Key_E, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&hold] { return hold.held(); }, 60000)) << "the photograph was not looked at";
        ASSERT_TRUE(QTest::qWaitFor([session] { return session->inq_exporting(); }, 60000));
        EXPECT_FALSE(hold.window_was_held()) << "the window thread looked at the photograph";
        EXPECT_TRUE(QTest::qWaitFor([progress] { return progress->isVisible(); }, 10000));
        EXPECT_TRUE(progress->property("cancellable").toBool());
        hold.let_go();
        ASSERT_TRUE(wait_for_window_work(session));
    }
    EXPECT_NE(file_bytes_of(earlier), earlier_bytes) << "the earlier export was not replaced";
    EXPECT_TRUE(shown.isEmpty()) << shown[0][1].toString().toStdString();

    // A link to the photograph: refused by the export.
    TorvaneTestAnswers::clear_answers();
    const QString link = folder.filePath(QStringLiteral("reef link.jpg"));
    ASSERT_TRUE(QFile::link(photo, link));
    TorvaneTestAnswers::set_answer(QStringLiteral("save_file"), link);
    press_key(window, Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([] { return TorvaneTestAnswers::inq_times_asked(QStringLiteral("save_file")) > 0; }, 60000));
    ASSERT_TRUE(wait_for_window_work(session));
    ASSERT_TRUE(QTest::qWaitFor([&shown] { return !shown.isEmpty(); }, 10000)) << "the link was not refused by the export";
    EXPECT_EQ(shown[0][0].toString(), QStringLiteral("Error"));
    EXPECT_TRUE(shown[0][1].toString().contains(QStringLiteral("that is the photograph you are editing")))
        << shown[0][1].toString().toStdString();
    EXPECT_EQ(file_bytes_of(photo), photo_bytes);
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    // The photograph's own name: refused in the dialog, which asks again.
    shown.clear();
    TorvaneTestAnswers::clear_answers();
    const QString other = folder.filePath(QStringLiteral("reef other.jpg"));
    TorvaneTestAnswers::set_answer(QStringLiteral("save_file"), photo);
    TorvaneTestAnswers::add_answer(QStringLiteral("save_file"), other);
    press_key(window, Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([] { return TorvaneTestAnswers::inq_times_asked(QStringLiteral("save_file")) == 2; }, 60000));
    ASSERT_TRUE(wait_for_window_work(session));
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_EQ(file_bytes_of(photo), photo_bytes);
    EXPECT_TRUE(shown.isEmpty()) << shown[0][1].toString().toStdString();
    end_window(true);
}

// A close asked while an export is written, held by its file system: the window stays and
// asks whether to close now, naming the file the export waits for and saying the work is
// kept in the autosave, its buttons above the export's row (not "Save changes?", under it).
// No waits: let go, the export ends and the close goes on, asking about the changes as any
// close does. Yes writes the work to the autosave and the window goes.
TEST_F(MainWindowQmlTest, CloseDuringAnExportTellsWhatWaits)
{
    const QDir folder(data_home.path());
    QQuickWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(show_with_saved_project(QStringLiteral("cape"), qRgb(120, 90, 160), window));
    TorvaneSession* session = main->inq_session();
    QQuickItem* question = find_window_item(window, QStringLiteral("question_box"));
    ASSERT_NE(question, nullptr);
    const struct
    {
        const char* name;
        bool leave;
    } cases[] = {{"No", false}, {"Yes", true}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TorvaneTestAnswers::clear_answers();
        const QString target = folder.filePath(QStringLiteral("cape %1.jpg").arg(++round));
        TorvaneTestAnswers::set_answer(QStringLiteral("save_file"), target);
        TorvaneTestAnswers::set_answer(QStringLiteral("leave_during_save"), QStringLiteral("wait"));
        TorvaneTestAnswers::set_answer(QStringLiteral("save_changes"), QStringLiteral("no"));
        HeldPipe hold(folder.filePath(QStringLiteral("export hold%1").arg(round)));
        ASSERT_TRUE(hold.made);
        TorvaneTestAnswers::set_answer(QStringLiteral("export_hold"), hold.path);
        session->set_modified(true);
        press_key(window, Qt::Key_E, Qt::ControlModifier);
        ASSERT_TRUE(hold.wait_until_held());
        ASSERT_TRUE(session->inq_exporting());
        window->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return question->isVisible(); }, 10000)) << "nothing told of the export";
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(question->property("title").toString(), QStringLiteral("Saving"));
        const QString text = question->property("text").toString();
        EXPECT_TRUE(text.contains(target)) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("kept in the autosave"))) << text.toStdString();
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("save_changes")), 0);
        if (round == 1) {
            ASSERT_TRUE(wait_for_laid_out(window));
            save_test_picture(grab_window_picture(window), "close_during_export");
        }
        click_window_item(window, find_window_item(window, c.leave ? QStringLiteral("question_yes")
                                                                   : QStringLiteral("question_no")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !question->isVisible(); }, 10000)) << "the answer took no click";
        EXPECT_EQ(window->isVisible(), !c.leave);
        if (c.leave) {
            EXPECT_TRUE(QFile::exists(session->inq_autosave_path(false))) << "left without the work in the autosave";
            break;
        }
        EXPECT_TRUE(session->inq_exporting());
        hold.let_go();
        ASSERT_TRUE(QTest::qWaitFor([window] { return !window->isVisible(); }, 30000)) << "the close did not go on";
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("save_changes")), 1);
        EXPECT_TRUE(QFile::exists(target));
        window->setProperty("quitting", false);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    engine.reset();
    main.reset();
    ASSERT_TRUE(QTest::qWaitFor([] { return TorvaneBackgroundJob::inq_abandoned_running() == 0; }, 60000));
    QSettings().remove(QStringLiteral("RecentFiles"));
}

// A project written by a later version (bytes 8 and 9 of the file, with a packet this
// version does not know), or of this version with a packet it does not know, opens with a
// notice that saving it here leaves out what this version does not know; the first save
// over it asks, and once replaced it is this version's file, saved over without a question.
TEST_F(MainWindowQmlTest, ProjectOfALaterVersionIsToldAndTheFirstSaveOverItAsks)
{
    const QDir folder(data_home.path());
    const QString photo = write_plain_photograph(folder.filePath(QStringLiteral("hill.jpg")), qRgb(90, 160, 70));
    ASSERT_FALSE(photo.isEmpty());
    QQuickWindow* window = load();
    ASSERT_NE(window, nullptr);
    emit main->inq_signals()->initialisationCompleted();
    TorvaneSession* session = main->inq_session();
    const struct
    {
        const char* name;
        bool later;
        const char* title;
        const char* key;
    } cases[] = {
        {"a later version", true, "Project from a later version", "later_version"},
        {"this version with an unknown packet", false, "Project with parts this version does not know",
         "unknown_packets"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TorvaneTestAnswers::clear_answers();
        ASSERT_NO_FATAL_FAILURE(open_asked(window, photo));
        const QString project = folder.filePath(QStringLiteral("hill.kzb"));
        QFile::remove(project);
        ASSERT_TRUE(session->save_project(QUrl::fromLocalFile(project).toString()));
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "close_document"));

        // Before the end packet (type 0, length 0) a packet of type 0x3E00; version 1 for
        // the later version.
        QByteArray bytes = file_bytes_of(project);
        ASSERT_EQ(bytes.mid(8, 2), QByteArray("\0\0", 2));
        ASSERT_TRUE(bytes.endsWith(QByteArray("\0\0\0", 3)));
        const QByteArray later_packet("\x3E\x00\x05later", 8);
        if (c.later)
            bytes.replace(8, 2, QByteArray("\0\1", 2));
        bytes.insert(bytes.size() - 3, later_packet);
        {
            QFile file(project);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(bytes), bytes.size());
        }

        messages.clear();
        ASSERT_NO_FATAL_FAILURE(open_asked(window, project));
        ASSERT_EQ(session->inq_filename(), QUrl::fromLocalFile(project).toString());
        EXPECT_EQ(messages, QStringList{QLatin1String(c.title)});

        const QString key = QLatin1String(c.key);
        TorvaneTestAnswers::set_answer(key, QStringLiteral("cancel"));
        session->set_modified(true);
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "save_project"));
        ASSERT_TRUE(wait_for_window_work(session));
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(key), 1);
        EXPECT_TRUE(file_bytes_of(project) == bytes);

        // (A new answer counts the key's questions anew.)
        TorvaneTestAnswers::set_answer(key, QStringLiteral("yes"));
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "save_project"));
        ASSERT_TRUE(wait_for_window_work(session));
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(key), 1);
        const QByteArray written = file_bytes_of(project);
        EXPECT_EQ(written.mid(8, 2), QByteArray("\0\0", 2));
        EXPECT_FALSE(written.contains(later_packet));
        EXPECT_FALSE(session->inq_modified());

        session->set_modified(true);
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "save_project"));
        ASSERT_TRUE(wait_for_window_work(session));
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(key), 1);
        EXPECT_FALSE(session->inq_modified());
        EXPECT_EQ(messages, QStringList{QLatin1String(c.title)});
        session->set_modified(false);
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "close_document"));
    }
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
    engine.reset();
    QSettings().remove(QStringLiteral("RecentFiles"));
}

// The recent projects leave out files that are gone: listed when the window starts, or
// removed while it runs, they are not shown on the home page; a file that comes back is
// listed again.
TEST_F(MainWindowQmlTest, RecentProjectsLeaveOutFilesThatAreGone)
{
    struct ForgetRecent
    {
        ForgetRecent() { QSettings().remove(QStringLiteral("RecentFiles")); }
        ~ForgetRecent() { QSettings().remove(QStringLiteral("RecentFiles")); }
    } forget_recent;
    const QDir folder(data_home.path());
    const auto write_file = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("project") == 7;
    };
    const QString kept = folder.filePath(QStringLiteral("kept.kzb"));
    const QString removed = folder.filePath(QStringLiteral("removed.kzb"));
    const QString gone = folder.filePath(QStringLiteral("never there.kzb"));
    ASSERT_TRUE(write_file(kept));
    ASSERT_TRUE(write_file(removed));
    const QString kept_url = QUrl::fromLocalFile(kept).toString();
    const QString removed_url = QUrl::fromLocalFile(removed).toString();
    QSettings().setValue(QStringLiteral("RecentFiles/files"),
                         QStringList{QUrl::fromLocalFile(gone).toString(), kept_url, removed_url});
    QQuickWindow* window = load();
    ASSERT_NE(window, nullptr);
    emit main->inq_signals()->initialisationCompleted();
    QObject* home = window->findChild<QObject*>(QStringLiteral("home_page"));
    ASSERT_NE(home, nullptr);
    const auto recent = [home] { return home->property("recentFiles").toStringList(); };
    // The files are looked for off the window thread: the list follows once the look answers.
    const auto recent_becomes = [&](const QStringList& expected) {
        return QTest::qWaitFor([&] { return recent() == expected; }, 60000);
    };
    EXPECT_TRUE(recent_becomes({kept_url, removed_url})) << recent().join(' ').toStdString();

    // Removed while the window runs: gone from the list the next time the home page shows.
    const QString photo = write_plain_photograph(folder.filePath(QStringLiteral("lake.jpg")), qRgb(40, 80, 120));
    ASSERT_NO_FATAL_FAILURE(open_asked(window, photo));
    ASSERT_TRUE(QFile::remove(removed));
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "close_document"));
    ASSERT_TRUE(home->property("visible").toBool());
    EXPECT_TRUE(recent_becomes({kept_url})) << recent().join(' ').toStdString();

    ASSERT_TRUE(write_file(removed));
    ASSERT_TRUE(window->setProperty("homeShown", false));
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "show_home_page"));
    EXPECT_TRUE(recent_becomes({kept_url, removed_url})) << recent().join(' ').toStdString();
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
    engine.reset();
}

// A recent project whose look is held (as on a network share that stopped answering) holds
// only its own entry: the other projects show, and so does the held one, as nothing says
// that it is missing; a project found missing goes when its own look answers.
TEST_F(MainWindowQmlTest, RecentProjectHeldOnAShareHoldsOnlyItsOwnEntry)
{
    struct ForgetRecent
    {
        ForgetRecent() { QSettings().remove(QStringLiteral("RecentFiles")); }
        ~ForgetRecent() { QSettings().remove(QStringLiteral("RecentFiles")); }
    } forget_recent;
    const QDir folder(data_home.path());
    const QString kept = folder.filePath(QStringLiteral("kept.kzb"));
    {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString kept_url = QUrl::fromLocalFile(kept).toString();
    const QString held_url = QUrl::fromLocalFile(folder.filePath(QStringLiteral("on the share.kzb"))).toString();
    const QString gone_url = QUrl::fromLocalFile(folder.filePath(QStringLiteral("never there.kzb"))).toString();
    QSettings().setValue(QStringLiteral("RecentFiles/files"), QStringList{held_url, kept_url, gone_url});
    HeldPipe hold(folder.filePath(QStringLiteral("hold")));
    TorvaneTestAnswers::set_answer(QStringLiteral("files_hold:on the share.kzb"), hold.path);
    QQuickWindow* window = load();
    ASSERT_NE(window, nullptr);
    emit main->inq_signals()->initialisationCompleted();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QObject* home = window->findChild<QObject*>(QStringLiteral("home_page"));
    ASSERT_NE(home, nullptr);
    const auto recent = [home] { return home->property("recentFiles").toStringList(); };
    const auto recent_becomes = [&](const QStringList& expected) {
        return QTest::qWaitFor([&] { return recent() == expected; }, 60000);
    };
    EXPECT_TRUE(recent_becomes({held_url, kept_url})) << recent().join(' ').toStdString();
    ASSERT_TRUE(hold.wait_until_held());
    QQuickItem* list = window->findChild<QQuickItem*>(QStringLiteral("recent_files_list"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->property("count").toInt(), 2);
    save_test_picture(picture(window), "recent_projects_one_held");

    TorvaneTestAnswers::set_answer(QStringLiteral("files_hold:on the share.kzb"), QString());
    hold.let_go();
    EXPECT_TRUE(recent_becomes({kept_url})) << recent().join(' ').toStdString();
    EXPECT_EQ(list->property("count").toInt(), 1);
    save_test_picture(picture(window), "recent_projects_held_one_answered");
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
    engine.reset();
}

// The program's end: the main object, and with it the session, goes while the window's
// engine is still there (as when the program ends); the window calls nothing on the objects
// that went and says nothing of them.
TEST_F(MainWindowQmlTest, EndingTheProgramLeavesTheWindowSilent)
{
    struct ForgetRecent
    {
        ForgetRecent() { QSettings().remove(QStringLiteral("RecentFiles")); }
        ~ForgetRecent() { QSettings().remove(QStringLiteral("RecentFiles")); }
    } forget_recent;
    const QString project = QDir(data_home.path()).filePath(QStringLiteral("kept.kzb"));
    QFile file(project);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QSettings().setValue(QStringLiteral("RecentFiles/files"), QStringList{QUrl::fromLocalFile(project).toString()});
    QQuickWindow* window = load();
    ASSERT_NE(window, nullptr);
    emit main->inq_signals()->initialisationCompleted();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(wait_for_window_work(main->inq_session()));
    QObject* home = window->findChild<QObject*>(QStringLiteral("home_page"));
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return home->property("recentFiles").toStringList() == QStringList{QUrl::fromLocalFile(project).toString()};
        },
        60000));
    main.reset();
    QCoreApplication::processEvents();
    engine.reset();
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// The keyboard's undo and redo reach the program's undo stack through the Edit menu: a
// section switch is undone and redone, and the window follows what can be undone. A saved
// project, closed and opened again through the dialog, comes back under its own name.
TEST_F(MainWindowQmlTest, UndoRedoKeysAndReopeningASavedProject)
{
    const QString photo = QDir(data_home.path()).filePath(QStringLiteral("garden.jpg"));
    QImage image(330, 440, QImage::Format_RGB32);
    image.fill(qRgb(90, 140, 80));
    ASSERT_TRUE(image.save(photo, "JPEG", 95));
    QQuickWindow* window = load();
    ASSERT_NE(window, nullptr);
    emit main->inq_signals()->initialisationCompleted();
    window->show();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_NO_FATAL_FAILURE(open_asked(window, photo));
    ASSERT_TRUE(main->inq_session()->inq_file_is_open());
    ASSERT_NE(main->inq_main_mode(), nullptr);
    const QString first_mode = main->inq_main_mode()->inq_name();

    main->gotoRightMode(QStringLiteral("MARKUP_VIEW"));
    ASSERT_EQ(main->inq_main_mode()->inq_name(), QStringLiteral("MARKUP_VIEW"));
    EXPECT_TRUE(window->property("canUndo").toBool());
    EXPECT_FALSE(window->property("canRedo").toBool());

    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(main->inq_main_mode()->inq_name(), first_mode);
    EXPECT_FALSE(window->property("canUndo").toBool());
    EXPECT_TRUE(window->property("canRedo").toBool());
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(main->inq_main_mode()->inq_name(), QStringLiteral("MARKUP_VIEW"));
    EXPECT_TRUE(window->property("canUndo").toBool());

    const QString project = QDir(data_home.path()).filePath(QStringLiteral("garden.kzb"));
    TorvaneTestAnswers::set_answer(QStringLiteral("save_file"), project);
    QVariant saved;
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "save_project_as", Q_RETURN_ARG(QVariant, saved)));
    ASSERT_TRUE(saved.toBool());
    // The file is written on a thread of its own while the window goes on.
    ASSERT_TRUE(wait_for_window_work(main->inq_session()));
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "close_document"));
    ASSERT_FALSE(main->inq_session()->inq_file_is_open());
    ASSERT_NO_FATAL_FAILURE(open_asked(window, project));
    ASSERT_TRUE(main->inq_session()->inq_file_is_open());
    EXPECT_EQ(window->title().toStdString(), "Torvane - garden.kzb");
    EXPECT_EQ(main->inq_session()->inq_project()->inq_image()->inq_image_width(), 330);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
    engine.reset();
    QSettings().remove(QStringLiteral("RecentFiles"));
}

// The usage-statistics dialog of the Help menu, driven by mouse clicks: nothing is
// consented until the user ticks the first box; the photograph's box works only while the
// first is ticked and stores "all" or "restricted"; withdrawing the consent withdraws the
// photograph too. Every start of the window counts one run in the same settings.
TEST_F(MainWindowQmlTest, UsageStatisticsDialogStoresTheUsersChoice)
{
    const QStringList keys = {QStringLiteral("AnalyticsEnabled"), QStringLiteral("session_info_type"),
                              QStringLiteral("no_times_run")};
    for (const QString& key : keys)
        QSettings().remove(key);
    auto stored = [](const char* key) { return QSettings().value(QLatin1String(key)); };
    auto click = [](QQuickWindow* window, QQuickItem* item) {
        ASSERT_NE(item, nullptr);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    };
    auto grab_item = [this](QQuickWindow* window, QQuickItem* item) {
        const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return picture(window).copy(area.toAlignedRect());
    };

    QQuickWindow* window = load();
    ASSERT_NE(window, nullptr);
    emit main->inq_signals()->initialisationCompleted();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(stored("no_times_run").toInt(), 1);
    EXPECT_FALSE(QSettings().contains(QStringLiteral("AnalyticsEnabled")));

    // Help menu, then its item.
    auto* menu_bar = window->property("menuBar").value<QQuickItem*>();
    ASSERT_NE(menu_bar, nullptr);
    QQuickItem* help_title = nullptr;
    ASSERT_TRUE(QMetaObject::invokeMethod(menu_bar, "itemAt", Q_RETURN_ARG(QQuickItem*, help_title), Q_ARG(int, 3)));
    ASSERT_NE(help_title, nullptr);
    EXPECT_EQ(help_title->property("text").toString(), QStringLiteral("Help"));
    click(window, help_title);
    QQuickItem* menu_item = window->findChild<QQuickItem*>(QStringLiteral("usage_statistics_item"));
    ASSERT_NE(menu_item, nullptr);
    ASSERT_TRUE(menu_item->isVisible());
    click(window, menu_item);
    QQuickItem* dialog = window->findChild<QQuickItem*>(QStringLiteral("usage_statistics_dialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());

    QQuickItem* send_box = window->findChild<QQuickItem*>(QStringLiteral("send_statistics_box"));
    QQuickItem* photograph_box = window->findChild<QQuickItem*>(QStringLiteral("include_photograph_box"));
    ASSERT_NE(send_box, nullptr);
    ASSERT_NE(photograph_box, nullptr);
    EXPECT_FALSE(send_box->property("checked").toBool());
    EXPECT_FALSE(photograph_box->property("checked").toBool());
    EXPECT_FALSE(photograph_box->isEnabled());
    const QImage unticked = grab_item(window, send_box);

    // The photograph's box does nothing without the consent.
    click(window, photograph_box);
    EXPECT_FALSE(photograph_box->property("checked").toBool());
    EXPECT_FALSE(QSettings().contains(QStringLiteral("session_info_type")));

    click(window, send_box);
    EXPECT_TRUE(send_box->property("checked").toBool());
    EXPECT_TRUE(stored("AnalyticsEnabled").toBool());
    EXPECT_TRUE(photograph_box->isEnabled());
    // The tick shows.
    EXPECT_GT(max_channel_difference(grab_item(window, send_box), unticked), 60);

    click(window, photograph_box);
    EXPECT_EQ(stored("session_info_type").toString(), QStringLiteral("all"));
    const QImage shown = picture(window);
    save_test_picture(shown, "usage_statistics_dialog");
    // The window behind is shaded.
    EXPECT_LT(qRed(shown.pixel(5, shown.height() - 5)), 0x2d);
    click(window, photograph_box);
    EXPECT_EQ(stored("session_info_type").toString(), QStringLiteral("restricted"));
    click(window, photograph_box);
    EXPECT_EQ(stored("session_info_type").toString(), QStringLiteral("all"));

    // Withdrawn: both off.
    click(window, send_box);
    EXPECT_FALSE(stored("AnalyticsEnabled").toBool());
    EXPECT_EQ(stored("session_info_type").toString(), QStringLiteral("restricted"));
    EXPECT_FALSE(photograph_box->property("checked").toBool());
    EXPECT_FALSE(photograph_box->isEnabled());

    // Consent given again: the next start of the window shows the stored choice and counts
    // its run.
    click(window, send_box);
    click(window, photograph_box);
    engine.reset();
    EXPECT_TRUE(stored("AnalyticsEnabled").toBool());
    window = load();
    ASSERT_NE(window, nullptr);
    emit main->inq_signals()->initialisationCompleted();
    EXPECT_EQ(stored("no_times_run").toInt(), 2);
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "show_usage_statistics"));
    EXPECT_TRUE(window->findChild<QQuickItem*>(QStringLiteral("send_statistics_box"))->property("checked").toBool());
    EXPECT_TRUE(window->findChild<QQuickItem*>(QStringLiteral("include_photograph_box"))->property("checked").toBool());
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
    engine.reset();
    for (const QString& key : keys)
        QSettings().remove(key);
}

// While a question is shown the window's menus, tool bar and keys wait: Ctrl+Z undoes
// nothing and Ctrl+O opens no dialog. Escape answers "cancel" and the keys work again.
TEST_F(MainWindowQmlTest, QuestionShownBlocksTheMenusTheToolBarAndTheKeys)
{
    const QString photo = QDir(data_home.path()).filePath(QStringLiteral("terrace.jpg"));
    QImage image(300, 400, QImage::Format_RGB32);
    image.fill(qRgb(120, 100, 80));
    ASSERT_TRUE(image.save(photo, "JPEG", 95));
    QQuickWindow* window = load_active();
    ASSERT_NE(window, nullptr);
    ASSERT_NO_FATAL_FAILURE(open_asked(window, photo));
    ASSERT_TRUE(main->inq_session()->inq_file_is_open());
    const QString first_mode = main->inq_main_mode()->inq_name();
    main->gotoRightMode(QStringLiteral("MARKUP_VIEW"));
    ASSERT_EQ(main->inq_main_mode()->inq_name(), QStringLiteral("MARKUP_VIEW"));
    ASSERT_TRUE(window->property("canUndo").toBool());

    QObject* log = answer_log(window);
    ASSERT_NE(log, nullptr);
    ask_waiting(window, log, QStringLiteral("blocking"));
    QQuickItem* question = window->findChild<QQuickItem*>(QStringLiteral("question_box"));
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(question->isVisible());
    EXPECT_TRUE(window->property("dialogShown").toBool());
    auto* menu_bar = window->property("menuBar").value<QQuickItem*>();
    auto* tool_bar = window->property("header").value<QQuickItem*>();
    ASSERT_NE(menu_bar, nullptr);
    ASSERT_NE(tool_bar, nullptr);
    EXPECT_FALSE(menu_bar->isEnabled());
    EXPECT_FALSE(tool_bar->isEnabled());
    save_test_picture(picture(window), "main_window_question_blocks");

    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(main->inq_main_mode()->inq_name(), QStringLiteral("MARKUP_VIEW")) << "undone behind the question";
    QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("open_file")), 1) << "opened behind the question";
    EXPECT_TRUE(question->isVisible());
    EXPECT_TRUE(answers_in(log).isEmpty());

    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(answers_in(log), QStringList{QStringLiteral("blocking:cancel")});
    EXPECT_FALSE(question->isVisible());
    EXPECT_TRUE(menu_bar->isEnabled());
    EXPECT_TRUE(tool_bar->isEnabled());
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(main->inq_main_mode()->inq_name(), first_mode);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// A question asked while another is shown waits for it: each function gets its own
// question's answer, in the order asked.
TEST_F(MainWindowQmlTest, SecondQuestionWaitsForTheFirst)
{
    QQuickWindow* window = load_active();
    ASSERT_NE(window, nullptr);
    QObject* log = answer_log(window);
    ASSERT_NE(log, nullptr);
    QQuickItem* question = window->findChild<QQuickItem*>(QStringLiteral("question_box"));
    ASSERT_NE(question, nullptr);
    ask_waiting(window, log, QStringLiteral("first"));
    ask_waiting(window, log, QStringLiteral("second"));
    ask_waiting(window, log, QStringLiteral("third"));
    ASSERT_TRUE(question->isVisible());
    EXPECT_EQ(question->property("title").toString(), QStringLiteral("first"));
    QVariant waiting;
    ASSERT_TRUE(QMetaObject::invokeMethod(question, "waitingCount", Q_RETURN_ARG(QVariant, waiting)));
    EXPECT_EQ(waiting.toInt(), 2);

    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(answers_in(log), QStringList{QStringLiteral("first:yes")});
    ASSERT_TRUE(question->isVisible());
    EXPECT_EQ(question->property("title").toString(), QStringLiteral("second"));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(question->isVisible());
    EXPECT_EQ(question->property("title").toString(), QStringLiteral("third"));
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(answers_in(log), (QStringList{QStringLiteral("first:yes"), QStringLiteral("second:cancel"),
                                            QStringLiteral("third:yes")}));
    EXPECT_FALSE(question->isVisible());
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// A file the system asks to open while "Recover your work" is shown waits for the
// answer; after "yes" the recovered work is open, and the waiting file asks before it
// would replace it ("cancel" keeps the recovered work).
TEST_F(MainWindowQmlTest, FileOpenedDuringTheRecoveryQuestionDoesNotReplaceTheWorkUnasked)
{
    const QString garden = QDir(data_home.path()).filePath(QStringLiteral("garden.jpg"));
    QImage image(330, 440, QImage::Format_RGB32);
    image.fill(qRgb(90, 140, 80));
    ASSERT_TRUE(image.save(garden, "JPEG", 95));
    const QString street = QDir(data_home.path()).filePath(QStringLiteral("street.jpg"));
    QImage other(360, 480, QImage::Format_RGB32);
    other.fill(qRgb(70, 70, 90));
    ASSERT_TRUE(other.save(street, "JPEG", 95));
    // The work of an earlier run, left as the autosave (the single file of older versions,
    // which is offered like any other).
    const QString folder = TorvaneSession::inq_autosave_folder(true);
    ASSERT_FALSE(folder.isEmpty());
    const QString autosave = QFileInfo(folder).absolutePath() + QStringLiteral("/autosave.kzb");
    {
        TorvaneMain earlier(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false, false);
        ASSERT_TRUE(earlier.inq_session()->open(QUrl::fromLocalFile(garden).toString()));
        const QString project = QDir(data_home.path()).filePath(QStringLiteral("earlier.kzb"));
        ASSERT_TRUE(earlier.inq_session()->save_project(QUrl::fromLocalFile(project).toString()));
        earlier.inq_session()->close();
        QFile::remove(autosave);
        ASSERT_TRUE(QFile::copy(project, autosave));
    }

    TorvaneTestAnswers::set_answer(QStringLiteral("autosave_offer"), QStringLiteral("wait"));
    TorvaneTestAnswers::set_answer(QStringLiteral("save_changes"), QStringLiteral("cancel"));
    QQuickWindow* window = load_active();
    ASSERT_NE(window, nullptr);
    QQuickItem* question = window->findChild<QQuickItem*>(QStringLiteral("question_box"));
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(question->isVisible());

    emit main->inq_drop_target()->dropped(QUrl::fromLocalFile(street).toString());
    EXPECT_FALSE(main->inq_session()->inq_file_is_open()) << "opened under the recovery question";

    QTest::keyClick(window, Qt::Key_Return);
    // The recovered work is read in the background.
    ASSERT_TRUE(wait_for_window_work(main->inq_session()));
    ASSERT_TRUE(main->inq_session()->inq_file_is_open());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return TorvaneTestAnswers::inq_times_asked(QStringLiteral("save_changes")) == 1; }, 30000));
    EXPECT_TRUE(main->inq_session()->inq_file_is_open());
    EXPECT_EQ(main->inq_session()->inq_project()->inq_image()->inq_image_width(), 330) << "the recovered work";
    EXPECT_TRUE(main->inq_session()->inq_modified());
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
    engine.reset();
    QSettings().remove(QStringLiteral("RecentFiles"));
}

// Plug-in mode: the tool bar's "Return the photograph" writes the edited photograph beside
// the handed-over file, which stays as it was. Closing after a further edit asks whether
// to return it: "cancel" keeps the window, "yes" returns the photograph and closes.
TEST_F(MainWindowQmlTest, PluginModeReturnsThePhotographBesideTheFile)
{
    const QString photo = QDir(data_home.path()).filePath(QStringLiteral("portrait.jpg"));
    QImage image(300, 400, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(60 + x / 4, 90 + y / 5, 120));
    ASSERT_TRUE(image.save(photo, "JPEG", 95));
    const auto bytes_of = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray original = bytes_of(photo);
    const QString edited = QDir(data_home.path()).filePath(QStringLiteral("portrait-edited.jpg"));

    main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(photo), true, false);
    QQuickWindow* window = load_active();
    ASSERT_NE(window, nullptr);
    // The handed-over photograph is read in the background, its progress shown.
    ASSERT_TRUE(wait_for_window_work(main->inq_session()));
    ASSERT_TRUE(main->inq_session()->inq_file_is_open());
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    emit main->inq_signals()->gotoQMLEditMode(QStringLiteral("EDIT_SHAPE"));
    ASSERT_TRUE(window->property("editingShown").toBool());

    auto* button = window->findChild<QQuickItem*>(QStringLiteral("ButtonReturnPhotograph"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    ASSERT_TRUE(button->isEnabled());
    save_test_picture(picture(window), "main_window_plugin_return");
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    ASSERT_TRUE(QFile::exists(edited));
    EXPECT_EQ(QImage(edited).size(), QSize(300, 400));
    EXPECT_EQ(bytes_of(photo), original) << "the handed-over file was written over";
    EXPECT_TRUE(main->inqPluginImageReturned());
    auto* notice = window->findChild<QQuickItem*>(QStringLiteral("notice_text"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->property("text").toString().contains(QStringLiteral("portrait-edited.jpg")));

    // An edit after the return: closing asks.
    struct Edit : QUndoCommand
    {
        void undo() override {}
        void redo() override {}
    };
    main->inq_undo_stack()->push(new Edit);
    EXPECT_FALSE(main->inqPluginImageReturned());
    ASSERT_TRUE(QFile::remove(edited));
    TorvaneTestAnswers::set_answer(QStringLiteral("plugin_return"), QStringLiteral("cancel"));
    window->close();
    EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("plugin_return")), 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(QFile::exists(edited));
    TorvaneTestAnswers::set_answer(QStringLiteral("plugin_return"), QStringLiteral("yes"));
    window->close();
    EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("plugin_return")), 1);
    EXPECT_TRUE(QFile::exists(edited));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(bytes_of(photo), original);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// Each of the home page's open entries starts its dialog at its own filter: the projects'
// filter that "Open a saved project..." chose does not stay for "Open a photograph...",
// which would show no photographs, nor does the photographs' stay for the projects.
TEST_F(MainWindowQmlTest, EachOpenEntryStartsAtItsOwnFilter)
{
    QQuickWindow* window = nullptr;
    std::vector<WindowOpening> openings;
    load_for_openings(window, openings);
    if (HasFatalFailure())
        return;
    const QString project = openings[1].file;
    const QString photo = openings[0].file;
    // The newcomer's question before a first photograph of one's own.
    TorvaneTestAnswers::set_answer(QStringLiteral("tutorials_first"), QStringLiteral("yes"));
    const struct
    {
        const char* button;
        QString file;
        const char* shown_extension;
        const char* hidden_extension;
    } steps[] = {{"home_open_project_button", project, "kzb", "jpg"},
                 {"home_open_photograph_button", photo, "jpg", nullptr},
                 {"home_open_project_button", project, "kzb", "jpg"},
                 {"home_open_photograph_button", photo, "jpg", nullptr}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.button);
        ASSERT_TRUE(window->setProperty("homeShown", true));
        QQuickItem* button = find_window_item(window, QString::fromLatin1(step.button));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([button] { return button->isVisible() && button->isEnabled(); }, 30000));
        TorvaneTestAnswers::set_answer(QStringLiteral("open_file"), step.file);
        click_window_item(window, button);
        ASSERT_TRUE(wait_for_window_work(main->inq_session()));
        ASSERT_TRUE(main->inq_session()->inq_file_is_open());
        // The dialog the entry used and the filter it was shown with.
        ZQmlFileDialog* dialog = nullptr;
        for (ZQmlFileDialog* candidate : window->findChildren<ZQmlFileDialog*>())
            if (candidate->inq_selected_files().value(0) == step.file)
                dialog = candidate;
        ASSERT_NE(dialog, nullptr);
        const QStringList extensions = ZQmlFileDialog::filter_extensions(dialog->inq_selected_name_filter());
        EXPECT_TRUE(extensions.contains(QString::fromLatin1(step.shown_extension)))
            << dialog->inq_selected_name_filter().toStdString();
        if (step.hidden_extension != nullptr)
            EXPECT_FALSE(extensions.contains(QString::fromLatin1(step.hidden_extension)))
                << dialog->inq_selected_name_filter().toStdString();
    }
    end_openings();
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// Cancel is offered only while it is honoured. Pressed in an opening's last step (the
// photograph's levels, from 80 %), also once that step has ended but before the window has
// heard of it, it gives the opening up and the document open before stays; once the
// document read is being installed (its finish goes on in pieces) the progress shows no
// Cancel, and the opening ends opened.
TEST_F(MainWindowQmlTest, CancelIsOfferedOnlyWhileItIsHonoured)
{
    struct Answers
    {
        ~Answers() { TorvaneTestAnswers::clear_answers(); }
    } answers;
    QQuickWindow* window = nullptr;
    std::vector<WindowOpening> openings;
    load_for_openings(window, openings);
    if (HasFatalFailure())
        return;
    TorvaneSession* session = main->inq_session();
    open_from_window(window, openings[1].file);
    if (HasFatalFailure())
        return;
    const uint64_t serial = session->inq_document()->inq_serial();
    TorvaneBackgroundJob* job = session->inq_open_job();
    QQuickItem* cancel = find_window_item(window, QStringLiteral("job_cancel_button"));
    ASSERT_NE(cancel, nullptr);
    // Pressed and released at once, without the events queued meanwhile (the opening's
    // outcome) running first.
    const auto press_cancel = [window, cancel] {
        const QPointF at = cancel->mapToScene(QPointF(cancel->width() / 2, cancel->height() / 2));
        const QPointF global = window->mapToGlobal(at.toPoint());
        QMouseEvent press(QEvent::MouseButtonPress, at, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &release);
    };
    QSignalSpy opened(session, &TorvaneSession::fileOpened);
    const QString photo_url = QUrl::fromLocalFile(openings[0].file).toString();

    // Held in the levels step, Cancel is shown; the step then ends, and Cancel is pressed
    // while its outcome is on its way to the window.
    HeldPipe hold(QDir(data_home.path()).filePath(QStringLiteral("levels")));
    ASSERT_TRUE(hold.made);
    TorvaneTestAnswers::set_answer(QStringLiteral("levels_hold"), hold.path);
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "open_file", Q_ARG(QVariant, photo_url)));
    ASSERT_TRUE(hold.wait_until_held());
    ASSERT_TRUE(QTest::qWaitFor([&] { return cancel->isVisible() && job->inq_progress() >= 80.0; }, 30000));
    save_test_picture(picture(window), "main_window_cancel_in_the_last_step");
    hold.let_go();
    job->wait();
    ASSERT_TRUE(cancel->isVisible());
    press_cancel();
    ASSERT_TRUE(wait_for_window_work(session));
    ASSERT_EQ(opened.count(), 1);
    EXPECT_FALSE(opened[0][0].toBool());
    EXPECT_TRUE(opened[0][2].toBool()) << "cancelled";
    EXPECT_EQ(session->inq_document()->inq_serial(), serial);
    EXPECT_EQ(session->inq_project()->inq_image()->inq_image_width(), openings[1].width);
    TorvaneTestAnswers::set_answer(QStringLiteral("levels_hold"), QString());

    // Installed in pieces: from the first piece on, no Cancel shows.
    bool checked = false;
    bool shown_while_installed = false;
    const QMetaObject::Connection at_end = QObject::connect(
        main->inq_modal(), &TorvaneModalDlg::showJobProgress, session, [&](const QString&, double percent) {
            if (percent < 100.0 || checked)
                return;
            QMetaObject::invokeMethod(
                session,
                [&] {
                    if (checked || !job->is_finishing())
                        return;
                    checked = true;
                    shown_while_installed = cancel->isVisible();
                    if (shown_while_installed)
                        press_cancel();
                },
                Qt::QueuedConnection);
        });
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "open_file", Q_ARG(QVariant, photo_url)));
    ASSERT_TRUE(wait_for_window_work(session));
    QObject::disconnect(at_end);
    ASSERT_EQ(opened.count(), 2);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(shown_while_installed) << "Cancel shown while the document read was installed";
    EXPECT_TRUE(opened[1][0].toBool());
    EXPECT_EQ(session->inq_project()->inq_image()->inq_image_width(), openings[0].width);
    end_openings();
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}
