// The real window says what a save or an export has just written: a short notice over the
// foot of the picture naming the file, gone by itself a moment later or at once when the
// document closes; a failed export shows no such notice. Saving sends neither of the
// hub's can-save and overwrite signals.
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/tests/ToolsWindowTestSupport.h"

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
        open_tools_window_on_picture();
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

    QQuickItem* notice = nullptr;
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
    // Over the picture, clear of the control column.
    const QRectF on_window = notice->mapRectToScene(QRectF(0, 0, notice->width(), notice->height()));
    const QQuickItem* canvas = find_window_item(window, QStringLiteral("right_canvas"));
    EXPECT_TRUE(canvas->mapRectToScene(QRectF(0, 0, canvas->width(), canvas->height())).contains(on_window));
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
