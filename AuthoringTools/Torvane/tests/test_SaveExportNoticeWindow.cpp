// The real window says what a save or an export has just written: a short notice in the
// tool bar naming the file, clear of the photograph at every zoom, gone by itself a moment
// later or at once when the document closes; a failed export shows no such notice.
// Saving sends neither of the hub's can-save and overwrite signals.
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/tests/ToolsWindowTestSupport.h"
#include "Utility/tests/RealPhotographTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QQuickItem>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QVariant>

namespace {

class SaveExportNoticeWindow : public ToolsWindowFixture
{
protected:
    void SetUp() override
    {
        // The football player of the opencv-doc package, enlarged; the squares without it.
        std::string reason;
        photograph = enlarged_football_photograph(reason);
        if (photograph.isNull())
            photograph = squares_photograph();
        open_tools_window_on_picture(photograph, QStringLiteral("messi.png"));
        if (HasFatalFailure())
            return;
        notice = find_window_item(window, QStringLiteral("notice"));
        ASSERT_NE(notice, nullptr);
    }

    void TearDown() override
    {
        // The project saved here is no recent project of the tests after it.
        QSettings().remove(QStringLiteral("RecentFiles"));
        ToolsWindowFixture::TearDown();
    }

    bool call(const char* function, const QString& file_url)
    {
        QVariant ok;
        EXPECT_TRUE(QMetaObject::invokeMethod(window, function, Q_RETURN_ARG(QVariant, ok), Q_ARG(QVariant, file_url)));
        return ok.toBool();
    }
    bool notice_shown() const { return notice->isVisible() && notice->opacity() > 0.99; }
    QString notice_text() const { return notice->property("text").toString(); }
    // The window's rectangles of the notice and of the photograph (of that size) as the
    // right canvas draws it (the part of the canvas it covers).
    QRectF notice_rect() const { return notice->mapRectToScene(QRectF(0, 0, notice->width(), notice->height())); }
    QRectF drawn_photograph_rect(const QSize& size) const
    {
        const TorvaneCanvas* canvas = main->inq_right_canvas();
        const QRectF on_canvas = canvas->inq_canvas()->inq_transform().mapRect(QRectF(QPointF(0, 0), QSizeF(size)))
                                     .intersected(QRectF(0, 0, canvas->width(), canvas->height()));
        return canvas->mapRectToScene(on_canvas);
    }

    QQuickItem* notice = nullptr;
    QImage photograph;
};

} // namespace

TEST_F(SaveExportNoticeWindow, SaveAndExportSayWhatTheyWrote)
{
    EXPECT_FALSE(notice->isVisible());

    ASSERT_TRUE(call("save_to", url("work.kzb")));
    // Written on a thread of its own: the notice comes once the file is whole.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice_shown(); }, 30000));
    ASSERT_TRUE(QFile::exists(path("work.kzb")));
    EXPECT_EQ(notice_text(), QStringLiteral("Saved work.kzb"));
    save_test_picture(grab_window_picture(window), "notice_saved");
    // Gone by itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !notice->isVisible(); }, 30000));

    // An export without a picture type in its name is written as JPEG, and says so.
    // It is encoded and written on a thread of its own: the notice comes once it is.
    ASSERT_TRUE(call("export_to", url("picture")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice_shown(); }, 30000));
    EXPECT_TRUE(QFile::exists(path("picture.jpg")));
    EXPECT_EQ(notice_text(), QStringLiteral("Exported picture.jpg"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !notice->isVisible(); }, 30000));

    // Closing the document takes a notice about it away at once.
    ASSERT_TRUE(call("export_to", url("again.png")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice_shown(); }, 30000));
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "close_document"));
    EXPECT_FALSE(notice->isVisible());
    ASSERT_TRUE(session->open(url("work.kzb")));

    // An export that cannot be written: the session tells the failure, no notice.
    QSignalSpy told(main->inq_signals(), &TorvaneSignals::showMessageDialog);
    EXPECT_TRUE(call("export_to", url("no such folder/picture.png")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->inq_exporting(); }, 30000));
    ASSERT_EQ(told.count(), 1);
    EXPECT_TRUE(told[0][1].toString().contains(QStringLiteral("picture.png"))) << told[0][1].toString().toStdString();
    // A written file's notice shows once the export's outcome is in.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(notice->isVisible());
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// The notice covers none of the photograph, whatever the zoom: at the whole picture's view,
// zoomed in until the picture fills the canvas, and zoomed out; it shows its whole text,
// inside the window, after a save and after an export alike.
TEST_F(SaveExportNoticeWindow, TheNoticeStandsClearOfThePhotographAtEveryZoom)
{
    struct Case
    {
        const char* view;
        double zoom;  // the view manager's zoom step from the whole picture's view
        const char* file;
    };
    const Case cases[] = {{"the whole picture", 1.0, "work.kzb"},
                          {"zoomed in", 0.25, "picture.jpg"},
                          {"zoomed out", 2.0, "work.kzb"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        main->inq_view_manager()->show_picture();
        if (c.zoom != 1.0)
            main->inq_view_manager()->zoom_by(c.zoom);
        settle();
        const bool project = QString::fromLatin1(c.file).endsWith(QLatin1String(".kzb"));
        ASSERT_TRUE(call(project ? "save_to" : "export_to", url(QString::fromLatin1(c.file))));
        ASSERT_TRUE(QTest::qWaitFor([&] { return notice_shown(); }, 60000));
        settle();
        save_test_picture(grab_window_picture(window), (std::string("notice_") + c.view).c_str());
        const QRectF shown = notice_rect();
        const QRectF picture = drawn_photograph_rect(photograph.size());
        ASSERT_FALSE(picture.isEmpty());
        EXPECT_FALSE(shown.intersects(picture))
            << "the notice at " << shown.x() << "," << shown.y() << " " << shown.width() << " x " << shown.height()
            << ", the picture at " << picture.x() << "," << picture.y() << " " << picture.width() << " x "
            << picture.height();
        EXPECT_TRUE(QRectF(0, 0, window->width(), window->height()).contains(shown));
        EXPECT_EQ(notice_text(), (project ? QStringLiteral("Saved %1") : QStringLiteral("Exported %1")).arg(c.file));
        const QQuickItem* text = find_window_item(window, QStringLiteral("notice_text"));
        ASSERT_NE(text, nullptr);
        EXPECT_GE(text->width(), text->implicitWidth()) << "the whole text shows";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !notice->isVisible(); }, 30000));
    }
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// Saving, and saving again over the same project, goes without the hub's can-save and
// overwrite signals: Save's state follows the open document, and the question about an
// existing file belongs to the file dialog. Neither signal is ever sent.
TEST_F(SaveExportNoticeWindow, SavingOverAProjectSendsNeitherCanSaveNorOverwrite)
{
    QSignalSpy can_save(main->inq_signals(), &TorvaneSignals::updateCanSave);
    QSignalSpy overwrite(main->inq_signals(), &TorvaneSignals::checkOverwrite);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(call("save_to", url("work.kzb")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return notice_shown(); }, 30000)) << round;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !notice->isVisible(); }, 30000)) << round;
    }
    EXPECT_TRUE(QFile::exists(path("work.kzb")));
    EXPECT_EQ(can_save.count(), 0);
    EXPECT_EQ(overwrite.count(), 0);
}
