// Printing in the real window: Qt's print dialog, reached with Ctrl+P, serves printers and
// never looks at a file on the window thread; a PDF file is named in the program's own
// dialog (File > Print to PDF File..., Ctrl+Shift+P) once the look at the folder it proposes
// has answered off the window thread, and the picture is drawn and the file written on the
// print's thread, where a file system that stopped answering holds the print and not the
// window.
#include "AuthoringTools/Torvane/Session/TorvaneBackgroundJob.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"
#include "AuthoringTools/Torvane/Shell/ZQmlFileDialog.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/PictureFileOracle.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Utility/tests/UtilityTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QPushButton>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file every opening of which is counted: a named pipe, which a thread of the test opens
// for reading, again and again, each opening waiting until something opens the pipe for
// writing (as a check whether the file can be written does; on a share that stopped
// answering that opening would hold the thread that made it).
class WatchedFile
{
public:
    explicit WatchedFile(const QString& path_in) : path(path_in)
    {
        made = ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
        if (made)
            watcher = std::thread([this] { watch(); });
    }
    ~WatchedFile() { openings_by_others(); }
    WatchedFile(const WatchedFile&) = delete;
    WatchedFile& operator=(const WatchedFile&) = delete;

    // Ends the watch with an opening of its own, which writes the stop mark; how often
    // something else opened the file.
    int openings_by_others()
    {
        const QByteArray name = QFile::encodeName(path);
        while (watcher.joinable() && !ended) {
            const int closed_before = closings;
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                // The watcher does not wait in its opening yet.
                std::this_thread::yield();
                continue;
            }
            const ssize_t written = ::write(fd, stop_mark, sizeof stop_mark - 1);
            static_cast<void>(written);
            ::close(fd);
            // Once that opening is over: the mark alone ends the watch.
            while (closings == closed_before && !ended)
                std::this_thread::yield();
        }
        if (watcher.joinable())
            watcher.join();
        return openings;
    }

    const QString path;
    bool made = false;

private:
    static constexpr char stop_mark[] = "stop watching";

    void watch()
    {
        const QByteArray name = QFile::encodeName(path);
        for (;;) {
            const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 && errno == EINTR)
                continue;
            if (fd < 0)
                break;
            // What the writers write, until every one has let the file go.
            QByteArray written;
            char buffer[256];
            ssize_t n = 0;
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
                if (n > 0)
                    written.append(buffer, static_cast<int>(n));
            ::close(fd);
            const bool stop = written == QByteArray(stop_mark);
            if (stop)
                ended = true;
            else
                ++openings;
            ++closings;
            if (stop)
                break;
        }
        ended = true;
    }

    std::thread watcher;
    std::atomic<bool> ended{false};
    std::atomic<int> openings{0};
    std::atomic<int> closings{0};
};

// Every message box of Qt's own widgets that shows (the print dialog's question whether to
// replace its file, its warning that a file cannot be written) is closed as No; its text
// is kept.
class WidgetMessageBoxes : public QObject
{
public:
    WidgetMessageBoxes() { qApp->installEventFilter(this); }
    ~WidgetMessageBoxes() override { qApp->removeEventFilter(this); }

    QStringList texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                texts.append(box->text());
                QMetaObject::invokeMethod(
                    box,
                    [box] {
                        if (QAbstractButton* no = box->button(QMessageBox::No))
                            no->click();
                        else
                            box->reject();
                    },
                    Qt::QueuedConnection);
            }
        return false;
    }
};

// The print dialog shown, if one is.
QPrintDialog* shown_print_dialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QPrintDialog*>(widget); dialog != nullptr && dialog->isVisible())
            return dialog;
    return nullptr;
}

// The main window under the test switch with a plain photograph open.
class PrintWindow : public SessionFixture
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void SetUp() override
    {
        QObject::connect(main->inq_signals(), &TorvaneSignals::showMessageDialog,
                         [this](QString title, QString text) { messages.append(title + QStringLiteral(": ") + text); });
        engine = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr) << qml_warnings.join(QLatin1Char('\n')).toStdString();
        QImage photograph(480, 360, QImage::Format_RGB32);
        for (int y = 0; y < photograph.height(); ++y)
            for (int x = 0; x < photograph.width(); ++x)
                photograph.setPixel(x, y, qRgb(x / 2, y / 2, 120));
        ASSERT_TRUE(photograph.save(path(QStringLiteral("photo.png")), "PNG"));
        ASSERT_TRUE(session->open(url(QStringLiteral("photo.png"))));
        ASSERT_TRUE(QTest::qWaitFor([this] { return window->property("documentOpen").toBool(); }, 10000));
        ASSERT_TRUE(wait_for_window_at_rest(window, main.get()));
    }
    void TearDown() override
    {
        if (QPrintDialog* dialog = shown_print_dialog())
            dialog->reject();
        engine.reset();
        TorvaneTestAnswers::clear_answers();
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, key, modifiers);
    }

    UtilityTestSupport::ScopedEnv test_answers{"TORVANE_TEST_ANSWERS", QByteArray("1")};
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
    QStringList messages;
};

} // namespace

// Ctrl+P shows Qt's print dialog for printers only: it offers no print to a file, and
// accepted with its file name set to a file whose openings are counted (one on a share
// that stopped answering would hold the window in such an opening), the window thread
// never opens that file nor asks about it. With no printer to print on, the user is told
// how to print to a PDF file, and nothing is printed.
TEST_F(PrintWindow, ThePrintDialogServesPrintersAndLeavesThePrintsFileAlone)
{
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "printers are set up here: the dialog would print on one";
    WatchedFile held(path(QStringLiteral("held.pdf")));
    ASSERT_TRUE(held.made);
    WidgetMessageBoxes boxes;
    QSignalSpy printed(session, &TorvaneSession::picturePrinted);
    TorvaneTestAnswers::set_answer(QStringLiteral("print"), QStringLiteral("wait"));
    press(Qt::Key_P, Qt::ControlModifier);
    QPointer<QPrintDialog> dialog;
    ASSERT_TRUE(QTest::qWaitFor([&dialog] { return (dialog = shown_print_dialog()) != nullptr; }, 10000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
    ASSERT_NE(printers, nullptr);
    QStringList offered;
    for (int i = 0; i < printers->count(); ++i)
        offered.append(printers->itemText(i));
    EXPECT_FALSE(offered.contains(QStringLiteral("Print to File (PDF)"))) << offered.join(QStringLiteral(", ")).toStdString();
    // The dialog's own file name, which it would check on accepting, names the watched file.
    if (auto* file_name = dialog->findChild<QLineEdit*>(QStringLiteral("filename")))
        file_name->setText(held.path);
    save_test_picture(dialog->grab().toImage(), "print_dialog");
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QPushButton* print = buttons->button(QDialogButtonBox::Ok);
    ASSERT_NE(print, nullptr);
    QTest::mouseClick(print, Qt::LeftButton);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&dialog] { return dialog.isNull() || !dialog->isVisible(); }, 10000))
        << "the dialog stayed";
    if (!dialog.isNull() && dialog->isVisible())
        dialog->reject();
    ASSERT_TRUE(wait_for_window_work(session));
    EXPECT_EQ(held.openings_by_others(), 0) << "the print's file was opened on the window thread";
    EXPECT_EQ(printed.count(), 0);
    ASSERT_EQ(messages.size(), 1) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Print: "))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("Print to PDF File"))) << messages[0].toStdString();
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// File > Print to PDF File... (Ctrl+Shift+P) asks the file's name in the program's own
// dialog, which opens at the PDF file beside the photograph (cancelled, nothing is printed),
// once the look at that file has answered: held (as by a share that stopped answering), the
// window answers, the look's row offers Cancel and no dialog shows until it is let go. The
// picture is then drawn and the file written on the print's thread: held while its file is
// begun, the print's Cancel gives it up at once and the window prints again; let go, the
// given-up print writes nothing. Unheld, the file has one page with the picture.
TEST_F(PrintWindow, APrintToAPdfFileAsksItsNameInTheProgramsOwnDialog)
{
    QQuickItem* progress = find_window_item(window, QStringLiteral("job_progress"));
    QQuickItem* cancel = find_window_item(window, QStringLiteral("job_cancel_button"));
    auto* dialog = window->findChild<ZQmlFileDialog*>(QStringLiteral("print_file_dialog"));
    ASSERT_NE(progress, nullptr);
    ASSERT_NE(cancel, nullptr);
    ASSERT_NE(dialog, nullptr);
    const QString save_file = QStringLiteral("save_file");
    QSignalSpy printed(session, &TorvaneSession::picturePrinted);
    // Unanswered, the dialog is cancelled where it opened: at the PDF file of the photograph.
    press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return TorvaneTestAnswers::inq_times_asked(save_file) == 1; }, 30000));
    EXPECT_EQ(dialog->inq_folder_path(), path(QStringLiteral("photo.pdf")));
    EXPECT_EQ(printed.count(), 0);
    TorvaneTestAnswers::clear_answers();

    const int abandoned_before = TorvaneBackgroundJob::inq_abandoned_running();
    HeldPipe look(path(QStringLiteral("look hold")));
    HeldPipe print(path(QStringLiteral("print hold")));
    ASSERT_TRUE(look.made && print.made);
    TorvaneTestAnswers::set_answer(QStringLiteral("dialog_look_hold"), look.path);
    TorvaneTestAnswers::set_answer(QStringLiteral("print_hold"), print.path);
    TorvaneTestAnswers::set_answer(save_file, path(QStringLiteral("held")));
    press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(look.wait_until_held());
    EXPECT_TRUE(session->inq_dialog_looking());
    ASSERT_TRUE(QTest::qWaitFor([progress, cancel] { return progress->isVisible() && cancel->isVisible(); }, 10000));
    EXPECT_EQ(progress->property("title").toString(), QStringLiteral("looking at the folder to print to"));
    EXPECT_FALSE(progress->property("blocking").toBool());
    // The window answers meanwhile: its events run, and the home page is shown and left.
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "show_home_page"));
    EXPECT_TRUE(window->property("homeShown").toBool());
    window->setProperty("homeShown", false);
    EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(save_file), 0) << "the dialog did not wait";
    save_test_picture(grab_window_picture(window), "print_file_look_held");
    look.let_go();

    // The name asked (with the filter's extension added), the print's file is held as it is
    // begun.
    ASSERT_TRUE(print.wait_until_held());
    EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(save_file), 1);
    EXPECT_EQ(dialog->inq_folder_path(), path(QStringLiteral("held.pdf")));
    EXPECT_TRUE(session->inq_exporting());
    ASSERT_TRUE(QTest::qWaitFor([progress, cancel] { return progress->isVisible() && cancel->isVisible(); }, 10000));
    EXPECT_EQ(progress->property("title").toString(), QStringLiteral("printing picture"));
    EXPECT_TRUE(progress->property("blocking").toBool());
    save_test_picture(grab_window_picture(window), "print_file_held");
    click_window_item(window, cancel);
    ASSERT_TRUE(QTest::qWaitFor([&printed] { return printed.count() == 1; }, 30000)) << "Cancel waited for the print";
    EXPECT_FALSE(printed[0][0].toBool());
    EXPECT_FALSE(session->inq_exporting());
    ASSERT_TRUE(QTest::qWaitFor([progress] { return !progress->isVisible(); }, 10000));

    // The window prints again while the given-up print is still held.
    TorvaneTestAnswers::clear_answers();
    TorvaneTestAnswers::set_answer(save_file, path(QStringLiteral("printed.pdf")));
    press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([&printed] { return printed.count() == 2; }, 60000));
    EXPECT_TRUE(printed[1][0].toBool());
    const QByteArray pdf = picture_oracle::file_bytes(path(QStringLiteral("printed.pdf")));
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_EQ(picture_oracle::count_pdf_names(pdf, "/Type /Page"), 1);
    EXPECT_GE(picture_oracle::count_pdf_names(pdf, "/Subtype /Image"), 1);
    print.let_go();
    ASSERT_TRUE(QTest::qWaitFor([&] { return TorvaneBackgroundJob::inq_abandoned_running() == abandoned_before; }, 60000));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("held.pdf"))));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}
