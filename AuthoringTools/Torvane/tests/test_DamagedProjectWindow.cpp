// Damaged copies of a saved project of a real photograph (the football player of the
// opencv-doc package), opened in the real window as a user opens a file: each is refused
// with a message that names the reason, the picture on the canvas stays the open
// project's, and the next Ctrl+S writes that project whole, photograph and all.
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Session/TorvaneDocument.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"
#include "AuthoringTools/Torvane/tests/DamagedProjectTestSupport.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/PictureFileOracle.h"
#include "AuthoringTools/Torvane/tests/RealPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Utility/tests/JpegWarningTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>

namespace {

class DamagedProjectWindow : public SessionFixture
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void SetUp() override
    {
        std::string reason;
        const QString photo = fetch_opencv_example_photograph(QStringLiteral("messi5.jpg"), reason);
        if (photo.isEmpty())
            GTEST_SKIP() << reason;
        ASSERT_TRUE(QFile::copy(photo, path("messi5.jpg")));
        photo_bytes = picture_oracle::file_bytes(path("messi5.jpg"));
        engine = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override { engine.reset(); }

    // Opens the file as the window's Open does, and waits for the outcome.
    bool open_in_window(const QString& name)
    {
        QSignalSpy opened(session, &TorvaneSession::fileOpened);
        if (!session->start_open(url(name)))
            return false;
        if (!QTest::qWaitFor([&] { return opened.count() == 1; }, 60000))
            return false;
        return opened[0][0].toBool() && wait_for_window_work(session);
    }
    QQuickItem* message_box() const { return find_window_item(window, QStringLiteral("message_box")); }
    void close_message_box()
    {
        QQuickItem* box = message_box();
        ASSERT_NE(box, nullptr);
        QQuickItem* ok = nullptr;
        for (QQuickItem* it : box->findChildren<QQuickItem*>())
            if (it->isVisible() && it->property("text").toString() == QLatin1String("OK"))
                ok = it;
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          ok->mapToScene(QPointF(ok->width() / 2, ok->height() / 2)).toPoint());
        ASSERT_TRUE(QTest::qWaitFor([box] { return !box->isVisible(); }, 5000));
    }

    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
    QByteArray photo_bytes;
};

} // namespace

TEST_F(DamagedProjectWindow, DamagedCopiesAreRefusedAndTheOpenProjectKept)
{
    // The saved project of the photograph, open in the window.
    ASSERT_TRUE(open_in_window("messi5.jpg"));
    ASSERT_TRUE(session->save_project(url("messi.kzb")));
    const QByteArray saved = picture_oracle::file_bytes(path("messi.kzb"));
    // In this photograph's data, zeroes at 45% are reported by libjpeg as damage.
    const std::vector<damaged_project::Damage> copies = damaged_project::damaged_copies(saved, 0.45);
    ASSERT_EQ(copies.size(), 3u);
    ASSERT_TRUE(open_in_window("messi.kzb"));
    ASSERT_NO_FATAL_FAILURE(wait_for_settled_right_canvas(window, *main));
    const QImage before = right_canvas_picture(window);
    before.save(path("before.png"));

    for (const damaged_project::Damage& damage : copies) {
        SCOPED_TRACE(damage.name);
        {
            QFile file(path("damaged.kzb"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(damage.bytes), damage.bytes.size());
        }
        QSignalSpy shown(main->inq_signals(), &TorvaneSignals::showMessageDialog);
        EXPECT_FALSE(open_in_window("damaged.kzb"));
        ASSERT_TRUE(wait_for_window_work(session));
        ASSERT_EQ(shown.count(), 1);
        const QString text = shown[0][1].toString();
        EXPECT_TRUE(text.contains(path("damaged.kzb"))) << text.toStdString();
        const QStringList lines = text.split('\n');
        ASSERT_GE(lines.size(), 2);
        if (damage.reason.isEmpty()) {
            EXPECT_FALSE(lines[1].trimmed().isEmpty());
        } else {
            EXPECT_EQ(lines[1], damage.reason);
        }
        // On a screen the message is a box over the window, closed with its OK button; a
        // platform without one sends it to the error output instead.
        if (!TorvaneTestAnswers::active()) {
            QQuickItem* box = message_box();
            ASSERT_NE(box, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([box] { return box->isVisible(); }, 5000));
            EXPECT_EQ(box->property("text").toString(), text);
            grab_window_picture(window).save(path("refused.png"));
            ASSERT_NO_FATAL_FAILURE(close_message_box());
        }

        // The open project is as it was, on the canvas too.
        EXPECT_EQ(session->inq_filename(), url("messi.kzb"));
        ASSERT_TRUE(session->inq_project()->inq_image()->has_image());
        EXPECT_EQ(session->inq_project()->inq_image()->inq_image_width(), 548);
        ASSERT_NO_FATAL_FAILURE(wait_for_settled_right_canvas(window, *main));
        const QImage after = right_canvas_picture(window);
        ASSERT_EQ(after.size(), before.size());
        if (!before.isNull()) {
            EXPECT_LT(changed_fraction(before, after, QRect(QPoint(0, 0), before.size())), 0.01);
        }
        EXPECT_EQ(picture_oracle::file_bytes(path("damaged.kzb")), damage.bytes);
    }

    // A change, then Ctrl+S: the project is written whole, with its photograph.
    session->set_modified(true);
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !session->inq_modified(); }, 30000));
    ASSERT_TRUE(wait_for_window_work(session));
    EXPECT_TRUE(picture_oracle::file_bytes(path("messi.kzb")).contains(photo_bytes));
}

// The photograph with padding before its end marker, which libjpeg decodes with a
// warning: its project opens again in the window as it was saved, and one without the
// photograph's checksum (written before it) opens too, with a box that says its
// photograph decoded around damaged data.
TEST_F(DamagedProjectWindow, PhotographWithWarningsReopensAndAProjectWithoutChecksumSaysSo)
{
    const std::vector<jpeg_warning_test::WarnedJpeg> copies = jpeg_warning_test::warned_jpegs(photo_bytes);
    ASSERT_EQ(copies.size(), 4u);
    {
        QFile file(path("padded.jpg"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(copies[0].bytes), copies[0].bytes.size());
    }
    ASSERT_TRUE(open_in_window("padded.jpg"));
    ASSERT_TRUE(session->save_project(url("padded.kzb")));
    ASSERT_TRUE(open_in_window("padded.kzb"));
    ASSERT_NO_FATAL_FAILURE(wait_for_settled_right_canvas(window, *main));
    const QImage before = right_canvas_picture(window);

    {
        QFile file(path("older.kzb"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray older =
            damaged_project::without_packets(picture_oracle::file_bytes(path("padded.kzb")), 0x1101);
        ASSERT_FALSE(older.isEmpty());
        ASSERT_EQ(file.write(older), older.size());
    }
    QSignalSpy shown(main->inq_signals(), &TorvaneSignals::showMessageDialog);
    ASSERT_TRUE(open_in_window("older.kzb"));
    ASSERT_EQ(shown.count(), 1);
    const QString text = shown[0][1].toString();
    EXPECT_TRUE(text.startsWith(path("older.kzb") + '\n')) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String(copies[0].warning))) << text.toStdString();
    if (!TorvaneTestAnswers::active()) {
        QQuickItem* box = message_box();
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([box] { return box->isVisible(); }, 5000));
        EXPECT_EQ(box->property("text").toString(), text);
        save_test_picture(grab_window_picture(window), "warned-photograph-told");
        ASSERT_NO_FATAL_FAILURE(close_message_box());
    }
    EXPECT_EQ(session->inq_filename(), url("older.kzb"));
    EXPECT_FALSE(session->inq_modified());
    ASSERT_NO_FATAL_FAILURE(wait_for_settled_right_canvas(window, *main));
    const QImage after = right_canvas_picture(window);
    ASSERT_EQ(after.size(), before.size());
    if (!before.isNull()) {
        EXPECT_LT(changed_fraction(before, after, QRect(QPoint(0, 0), before.size())), 0.01);
    }
}

// A project whose entry for the photograph it was made from holds a relative path (moved
// by hand, or written by another tool; the photograph itself is stored in the project)
// opens in the window with no message, its picture on the canvas, the path read against
// the project's folder.
TEST_F(DamagedProjectWindow, ProjectNamingItsPhotographByARelativePathOpens)
{
    ASSERT_TRUE(open_in_window("messi5.jpg"));
    ASSERT_TRUE(session->save_project(url("messi.kzb")));
    ASSERT_TRUE(open_in_window("messi.kzb"));
    ASSERT_NO_FATAL_FAILURE(wait_for_settled_right_canvas(window, *main));
    const QImage before = right_canvas_picture(window);
    session->close();

    // The saved entry replaced by one with a relative path, before the end packet.
    QByteArray bytes = damaged_project::without_packets(picture_oracle::file_bytes(path("messi.kzb")), 0x2C00);
    ASSERT_TRUE(bytes.endsWith(QByteArray(3, '\0')));
    bytes.chop(3);
    const QByteArray relative("photographs/messi5-enlarged.jpg");
    const QByteArray payload = QByteArray("\0\0\0\1", 4) + relative + '\0';
    ASSERT_LT(payload.size(), 128);
    bytes += QByteArray("\x2C\x00", 2) + char(payload.size()) + payload + QByteArray(3, '\0');
    ASSERT_TRUE(QDir().mkpath(path("moved")));
    {
        QFile file(path("moved/relative.kzb"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QSignalSpy shown(main->inq_signals(), &TorvaneSignals::showMessageDialog);
    ASSERT_TRUE(open_in_window("moved/relative.kzb"));
    EXPECT_EQ(shown.count(), 0) << (shown.isEmpty() ? std::string() : shown[0][1].toString().toStdString());
    EXPECT_EQ(session->inq_filename(), url("moved/relative.kzb"));
    ASSERT_NE(session->inq_document(), nullptr);
    EXPECT_EQ(session->inq_document()->inq_source_photograph(),
              QFileInfo(path("moved")).absoluteFilePath() + "/" + QString::fromUtf8(relative));
    ASSERT_NO_FATAL_FAILURE(wait_for_settled_right_canvas(window, *main));
    const QImage after = right_canvas_picture(window);
    save_test_picture(grab_window_picture(window), "relative-source-photograph-opened");
    ASSERT_EQ(after.size(), before.size());
    if (!before.isNull()) {
        EXPECT_LT(changed_fraction(before, after, QRect(QPoint(0, 0), before.size())), 0.01);
    }
    if (!TorvaneTestAnswers::active()) {
        QQuickItem* box = message_box();
        EXPECT_TRUE(box == nullptr || !box->isVisible());
    }
}
