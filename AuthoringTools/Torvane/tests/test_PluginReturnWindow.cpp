// The plug-in's return of a handed-over project that holds parts this version does not
// know, in the real window on an X server of its own: closing asks whether to return the
// photograph; Return answers Yes; the project goes beside the handed-over file under a
// free name (the user's other project under the first name keeps its bytes), and the
// message saying where stays on screen, the window with it, until the user's OK.
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/PictureFileOracle.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Utility/tests/UtilityTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>
#include <optional>

namespace {

class PluginReturnWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void SetUp() override
    {
        if (TorvaneTestAnswers::active())
            GTEST_SKIP() << "the window's message boxes show on a screen only (the suite runs under Xvfb)";
        ASSERT_TRUE(folder.isValid());
        data_home_env.emplace("XDG_DATA_HOME", QDir(folder.path()).absolutePath().toUtf8());
        TorvaneTestAnswers::clear_answers();
    }

    void TearDown() override
    {
        engine.reset();
        main.reset();
        data_home_env.reset();
    }

    QString path(const char* name) const { return QDir(folder.path()).filePath(QLatin1String(name)); }
    static bool write_bytes(const QString& file_path, const QByteArray& bytes)
    {
        QFile file(file_path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
    }
    // The visible item of the box whose text is the button's.
    static QQuickItem* button_of(QQuickItem* box, const QString& text)
    {
        for (QQuickItem* item : box->findChildren<QQuickItem*>())
            if (item->isVisible() && item->property("text").toString() == text)
                return item;
        return nullptr;
    }

    TestApplicationMember app;
    QTemporaryDir folder;
    std::optional<UtilityTestSupport::ScopedEnv> data_home_env;
    std::unique_ptr<TorvaneMain> main;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QStringList qml_warnings;
};

} // namespace

TEST_F(PluginReturnWindow, TheProjectGoesBesideUnderAFreeNameAndTheWindowWaitsForTheMessageToBeRead)
{
    // The handed-over project: a photograph's project with a packet of type 0x3E00 before
    // its end packet (type 0, length 0).
    const QString handed = path("handed.kzb");
    {
        QImage image(360, 420, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(70 + x / 3, 100 + y / 5, 140));
        ASSERT_TRUE(image.save(path("handed.jpg"), "JPEG", 95));
        TorvaneMain maker(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false, false);
        ASSERT_TRUE(maker.inq_session()->open(QUrl::fromLocalFile(path("handed.jpg")).toString()));
        ASSERT_TRUE(maker.inq_session()->save_project(QUrl::fromLocalFile(handed).toString()));
    }
    QByteArray handed_bytes = picture_oracle::file_bytes(handed);
    ASSERT_TRUE(handed_bytes.endsWith(QByteArray("\0\0\0", 3)));
    handed_bytes.insert(handed_bytes.size() - 3, QByteArray("\x3E\x00\x05later", 8));
    ASSERT_TRUE(write_bytes(handed, handed_bytes));
    // The user's other project under the first name beside it.
    const QByteArray others("the user's other project");
    ASSERT_TRUE(write_bytes(path("handed-edited.kzb"), others));

    main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(handed), true, true);
    engine = std::make_unique<QQmlApplicationEngine>();
    QQuickWindow* window = load_main_window(*engine, main.get(), qml_warnings);
    ASSERT_NE(window, nullptr);
    emit main->inq_signals()->initialisationCompleted();
    window->show();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(wait_for_window_work(main->inq_session()));
    ASSERT_TRUE(main->inq_session()->inq_file_is_open());

    // The opening told of the parts this version does not know: OK from the keyboard.
    QQuickItem* message = find_window_item(window, QStringLiteral("message_box"));
    QQuickItem* question = find_window_item(window, QStringLiteral("question_box"));
    ASSERT_NE(message, nullptr);
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([message] { return message->isVisible(); }, 10000));
    EXPECT_EQ(message->property("title").toString(), QStringLiteral("Project with parts this version does not know"));
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([message] { return !message->isVisible(); }, 5000));

    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    emit main->inq_signals()->gotoQMLEditMode(QStringLiteral("EDIT_SHAPE"));
    ASSERT_TRUE(window->property("editingShown").toBool());

    // Closing asks whether the photograph goes back; Return answers Yes.
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([question] { return question->isVisible(); }, 5000));
    EXPECT_EQ(question->property("title").toString(), QStringLiteral("Return the photograph?"));
    EXPECT_EQ(question->property("returnAnswer").toString(), QStringLiteral("yes"));
    QTest::keyClick(window, Qt::Key_Return);

    // The message says where the project went, over the window, which waits for it.
    ASSERT_TRUE(QTest::qWaitFor([message] { return message->isVisible(); }, 10000));
    EXPECT_EQ(message->property("title").toString(), QStringLiteral("Project saved beside"));
    const QString text = message->property("text").toString();
    EXPECT_TRUE(text.contains(path("handed-edited-2.kzb"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("holds parts this version of Torvane does not know"))) << text.toStdString();
    ASSERT_TRUE(wait_for_laid_out(window));
    EXPECT_TRUE(window->isVisible()) << "the window went before the message was read";
    const QImage shown = grab_window_picture(window);
    save_test_picture(shown, "plugin_return_beside_message");
    QQuickItem* ok = button_of(message, QStringLiteral("OK"));
    ASSERT_NE(ok, nullptr);
    // The box and its OK button lie within the window.
    const QRectF ok_rect = ok->mapRectToScene(QRectF(0, 0, ok->width(), ok->height()));
    EXPECT_TRUE(QRectF(0, 0, window->width(), window->height()).contains(ok_rect));
    EXPECT_TRUE(window->isVisible());

    // The user's OK: the window closes.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, ok_rect.center().toPoint());
    ASSERT_TRUE(QTest::qWaitFor([window] { return !window->isVisible(); }, 10000));

    EXPECT_EQ(picture_oracle::file_bytes(path("handed-edited.kzb")), others);
    EXPECT_TRUE(picture_oracle::file_bytes(path("handed-edited-2.kzb")).startsWith("!#QZB \n"));
    EXPECT_EQ(picture_oracle::file_bytes(handed), handed_bytes);
    EXPECT_TRUE(QFile::exists(path("handed.tiff")));
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}
