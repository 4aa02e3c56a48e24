// The splash screen's deferred start in a running application: the interface loaded from
// its first paint, the property table, the main object connected, initialisationCompleted;
// an interface that does not load ends the event loop with a non-zero code.
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Shell/ApplicationProperties.h"
#include "AuthoringTools/Torvane/Shell/TorvaneInit.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneResources.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSplashScreen.h"
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "AuthoringTools/Torvane/tests/WindowRestTestSupport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSGRendererInterface>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <string>

namespace {

// The main window's frame as far as start-up needs it: a window holding the property
// object, shown once start-up says it has completed.
const char* const window_qml = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
Window {
    id: window
    width: 320; height: 200
    visible: false
    property bool completed: false
    Item {
        QtObject {
            objectName: "properties"
            function properties() {
                return { "BACKGROUND_COLOR": "#2d2d2d", "NAVIGATOR_SECTION_HEIGHT": 150 }
            }
        }
    }
    Connections {
        target: qz_signals
        function onInitialisationCompleted() { window.completed = true; window.visible = true }
    }
}
)";

class SplashScreenTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        test_application();
        // No OpenGL on the test machines: Qt Quick's software renderer.
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The autosave and the window's settings live in the test's folder.
        saved_data_home = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder.path()));
        main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false, false);
        TorvaneInit::set_context_properties(&engine, main.get());
    }

    QUrl write_interface(const char* text)
    {
        const QString path = folder.filePath(QStringLiteral("main.qml"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return QUrl::fromLocalFile(path);
    }

    void TearDown() override
    {
        main.reset();
        qputenv("XDG_DATA_HOME", saved_data_home);
    }

    TestApplicationMember application;
    QTemporaryDir folder;
    QByteArray saved_data_home;
    QQmlApplicationEngine engine;
    std::unique_ptr<TorvaneMain> main;
};

} // namespace

TEST_F(SplashScreenTest, LoadsTheInterfaceOnceAndHandsOver)
{
    EXPECT_EQ(inq_application_properties(), nullptr);
    QSignalSpy completed(main->inq_signals(), &TorvaneSignals::initialisationCompleted);
    QPointer<TorvaneSplashScreen> splash = new TorvaneSplashScreen(&engine, main.get(), write_interface(window_qml));
    splash->show();
    // Several paints still start one initialisation (a splash screen's repaint also
    // processes events, so the start may already have run).
    splash->repaint();
    splash->repaint();
    if (completed.isEmpty())
        completed.wait(10000);
    QCoreApplication::processEvents();
    ASSERT_EQ(completed.count(), 1);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(completed.count(), 1);
    EXPECT_TRUE(splash.isNull());

    ASSERT_EQ(engine.rootObjects().size(), 1);
    QObject* window = engine.rootObjects().first();
    EXPECT_EQ(main->inq_root_object(), window);
    EXPECT_TRUE(window->property("completed").toBool());
    EXPECT_TRUE(window->property("visible").toBool());

    const QVariantMap* table = inq_application_properties();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(inq_application_colour(table, "BACKGROUND_COLOR"), QColor(0x2d, 0x2d, 0x2d));
    EXPECT_FALSE(inq_application_colour(table, "NO_SUCH_COLOR").isValid());
    EXPECT_EQ(inq_application_property(table, "NAVIGATOR_SECTION_HEIGHT").toInt(), 150);
    EXPECT_EQ(inq_application_property(table, QStringLiteral("ABSENT"), 7).toInt(), 7);
    // The table is made once: a later object does not replace it.
    QObject other;
    create_application_properties(&other);
    EXPECT_EQ(inq_application_properties(), table);
    EXPECT_EQ(table->size(), 2);
}

TEST_F(SplashScreenTest, InterfaceThatDoesNotLoadEndsWithNonZeroCode)
{
    QSignalSpy completed(main->inq_signals(), &TorvaneSignals::initialisationCompleted);
    QPointer<TorvaneSplashScreen> splash =
        new TorvaneSplashScreen(&engine, main.get(), QUrl::fromLocalFile(folder.filePath(QStringLiteral("none.qml"))));
    splash->show();
    // A bound against a start that never ends, not a measure of speed.
    QTimer::singleShot(20000, [] { QCoreApplication::exit(99); });
    testing::internal::CaptureStderr();
    const int code = QApplication::exec();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, TorvaneSplashScreen::qml_load_failure_exit_code);
    EXPECT_NE(errors.find("Application installation error - could not load qml."), std::string::npos) << errors;
    EXPECT_EQ(completed.count(), 0);
    EXPECT_EQ(main->inq_root_object(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(splash.isNull());
}

// In developer mode ("DeveloperMode") the two lines come in this order, before the
// splash screen shows anything; a user's start prints neither.
TEST_F(SplashScreenTest, StartPrintsTheRegistrationLinesInOrderForADeveloper)
{
    for (const bool developer : {false, true}) {
        SCOPED_TRACE(developer);
        QSettings().setValue(QStringLiteral("DeveloperMode"), developer);
        testing::internal::CaptureStdout();
        QPointer<TorvaneSplashScreen> splash = TorvaneInit::start_interface(&engine, main.get());
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(output, developer ? "Registering QML Types\nSetting context properties\n" : "");
        ASSERT_FALSE(splash.isNull());
        EXPECT_TRUE(splash->isVisible());
        delete splash.data();
    }
    QSettings().remove(QStringLiteral("DeveloperMode"));
}

// The program's own interface started the way the program starts it: the main window
// appears with the canvases connected and the home page shown; its picture is kept when
// TORVANE_TEST_PICTURES names a folder.
TEST_F(SplashScreenTest, StartsToTheMainWindow)
{
    register_torvane_resources();
    TorvaneInit::register_qml_types();
    QSignalSpy completed(main->inq_signals(), &TorvaneSignals::initialisationCompleted);
    // A user's start: nothing on standard output.
    testing::internal::CaptureStdout();
    TorvaneInit::start_interface(&engine, main.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    if (completed.isEmpty())
        completed.wait(20000);
    ASSERT_EQ(completed.count(), 1);

    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(main->inq_right_canvas(), nullptr);
    EXPECT_NE(main->inq_left_canvas(), nullptr);
    EXPECT_NE(main->inq_navigator_canvas(), nullptr);
    EXPECT_NE(main->inq_drop_target(), nullptr);
    EXPECT_EQ(inq_application_colour(inq_application_properties(), "BACKGROUND_COLOR"), QColor(0x2d, 0x2d, 0x2d));

    wait_for_window_at_rest(window, main.get());
    QImage picture = window->grabWindow();
    if (picture.isNull())
        picture = window->screen()->grabWindow(window->winId()).toImage();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), window->size() * window->effectiveDevicePixelRatio());
    // The window's background is the property table's colour, not the default white.
    EXPECT_EQ(QColor(picture.pixel(picture.width() - 3, picture.height() - 3)).name(), QStringLiteral("#2d2d2d"));
    save_test_picture(picture, "main_window_at_start");
}
