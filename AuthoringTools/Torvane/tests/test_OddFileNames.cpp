// Long and odd file names, from the session to the window: a project whose name is near
// the 255-byte limit saves again and again, a name past it is refused with the system's
// reason, a name whose bytes are not UTF-8 opens from the command line, a drop and the
// window, the title shows the file's own name, and a long message fits the window and
// closes from the keyboard.
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneFileDragDrop.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "Utility/Files/ZFileNameCodec.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace {

class OddFileNames : public SessionFixture
{
protected:
    // A small photograph written under `name` (its bytes as they stand) in the test's folder,
    // through the system's own calls; its path as the program decodes it.
    QString write_photograph(const QByteArray& name)
    {
        const QImage image = random_blocks_picture(420, 330, 16, 7);
        QByteArray bytes;
        {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        const QByteArray native = QFile::encodeName(dir.path()) + '/' + name;
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return QString();
        const bool whole = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
        ::close(fd);
        return whole ? QFile::decodeName(native) : QString();
    }
    // The folder's entries as bytes, in byte order.
    QList<QByteArray> entries() const
    {
        QList<QByteArray> names;
        for (const QString& entry : QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            names.append(QFile::encodeName(entry));
        std::sort(names.begin(), names.end());
        return names;
    }
};

} // namespace

// A project's name of 249 bytes or more still leaves room for the file written beside it:
// the project saves again and again with nothing left beside it. A name past the limit is
// refused with the system's reason.
TEST_F(OddFileNames, LongProjectNamesSaveAgainAndAgain)
{
    struct Case {
        const char* what;
        int stem;  // characters before ".kzb"
        bool fits;
    };
    const Case cases[] = {{"249 bytes", 245, true}, {"255 bytes", 251, true}, {"256 bytes", 252, false}};
    ASSERT_FALSE(write_photograph("photo.png").isEmpty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QString(c.stem, QLatin1Char('p')) + QStringLiteral(".kzb");
        ASSERT_TRUE(session->open(url("photo.png"))) << quiet.inq_messages().join('\n').toStdString();
        QSignalSpy messages(main->inq_signals(), &TorvaneSignals::showMessageDialog);
        for (int round = 0; round < 3; ++round) {
            session->set_modified(true);
            const bool saved = session->save_project(url(name));
            EXPECT_EQ(saved, c.fits) << "save " << round;
            if (!c.fits)
                break;
            EXPECT_FALSE(session->inq_modified());
        }
        if (c.fits) {
            EXPECT_EQ(messages.count(), 0);
            EXPECT_EQ(entries(), (QList<QByteArray>{"photo.png", QFile::encodeName(name)}));
            ASSERT_TRUE(session->open(url(name)));
            EXPECT_TRUE(QFile::remove(path(name)));
        } else {
            ASSERT_EQ(messages.count(), 1);
            const QString text = messages[0][1].toString();
            EXPECT_TRUE(text.contains(QString::fromStdString(std::generic_category().message(ENAMETOOLONG))))
                << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("Unknown error"))) << text.toStdString();
            EXPECT_EQ(entries(), QList<QByteArray>{"photo.png"});
        }
        session->close();
    }
}

// A photograph whose name holds a byte that is no UTF-8 (a Latin-1 "é") opens from the
// command line, a drop and the window's open as any other.
TEST_F(OddFileNames, NamesThatAreNotUtf8Open)
{
    ZFileNameCodec::install();
    const QByteArray name("caf\xe9 p\xe9re.png");
    const QString photo = write_photograph(name);
    ASSERT_FALSE(photo.isEmpty());
    ASSERT_EQ(QFile::encodeName(photo), QFile::encodeName(dir.path()) + '/' + name);

    // The command line: the name as the system gives it.
    main->set_command_line_file(OrvixVisionLib::VString(QString::fromLocal8Bit(QFile::encodeName(photo))));
    ASSERT_TRUE(main->inqCommandLineFile());
    EXPECT_EQ(QFile::encodeName(main->inq_command_line_file().to_qstring()), QFile::encodeName(photo));
    ASSERT_TRUE(main->loadCommandLineFile());
    ASSERT_TRUE(wait_for_opening(session));
    EXPECT_TRUE(session->inq_file_is_open());
    session->close();
    // A drop from another program: a file URL with the byte percent-escaped.
    {
        QMimeData dropped;
        dropped.setUrls({QUrl::fromEncoded("file://" + QFile::encodeName(photo).toPercentEncoding("/"))});
        const QString text = TorvaneFileDragDrop::inq_drag_text(&dropped);
        EXPECT_EQ(QFile::encodeName(QUrl(text).toLocalFile()), QFile::encodeName(photo)) << text.toStdString();
        ASSERT_TRUE(session->open(text));
        EXPECT_TRUE(session->inq_file_is_open());
        session->close();
    }
    // The window's open: a file URL made from the path.
    ASSERT_TRUE(session->open(QUrl::fromLocalFile(photo).toString()));
    EXPECT_TRUE(session->inq_file_is_open());
    EXPECT_EQ(entries(), QList<QByteArray>{name});
}

namespace {

class OddFileNamesWindow : public OddFileNames
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }
    void SetUp() override
    {
        TorvaneTestAnswers::clear_answers();
        engine = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        engine.reset();
        TorvaneTestAnswers::clear_answers();
    }

    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
};

} // namespace

// The title names the file by its own name: a name that looks like an escaped address
// is not decoded.
TEST_F(OddFileNamesWindow, TitleShowsTheFilesOwnName)
{
    struct Case {
        const char* what;
        QString name;
    };
    const Case cases[] = {{"photograph", QStringLiteral("a%41b #2.png")}, {"project", QStringLiteral("p#1%20x.kzb")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.name.endsWith(QStringLiteral(".png"))) {
            ASSERT_FALSE(write_photograph(QFile::encodeName(c.name)).isEmpty());
        } else {
            ASSERT_TRUE(session->open(url("a%41b #2.png")));
            ASSERT_TRUE(session->save_project(url(c.name)));
            session->close();
        }
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "open_file", Q_ARG(QVariant, url(c.name))));
        ASSERT_TRUE(wait_for_window_work(session));
        ASSERT_TRUE(session->inq_file_is_open());
        EXPECT_EQ(window->title(), QStringLiteral("Torvane - ") + c.name);
    }
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// A long message (a long name and many lines) in the smallest window: the box and its OK
// button lie within the window, the name breaks where it must, the text scrolls, and
// Return, Enter or Escape close it.
TEST_F(OddFileNamesWindow, LongMessageFitsTheWindowAndClosesFromTheKeyboard)
{
    window->resize(window->minimumWidth(), window->minimumHeight());
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    TorvaneTestAnswers::set_answer(QStringLiteral("message_box"), QStringLiteral("show"));
    QString text = QStringLiteral("Unable to write ") + dir.path() + QLatin1Char('/') + QString(300, QLatin1Char('n')) +
                   QStringLiteral(".kzb: File name too long");
    for (int line = 1; line <= 40; ++line)
        text += QStringLiteral("\nLine %1 of what went wrong.").arg(line);
    QQuickItem* box = find_window_item(window, QStringLiteral("message_box"));
    ASSERT_NE(box, nullptr);
    const QRectF inside(0, 0, window->width(), window->height());

    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        SCOPED_TRACE(QTest::toString(key));
        emit main->inq_signals()->showMessageDialog(QStringLiteral("The project was not saved"), text);
        ASSERT_TRUE(QTest::qWaitFor([box] { return box->isVisible(); }, 5000));
        ASSERT_TRUE(wait_for_laid_out(window));
        const QQuickItem* frame = find_window_item(window, QStringLiteral("dialog_box"), box);
        const QQuickItem* shown = find_window_item(window, QStringLiteral("dialog_text"), box);
        QQuickItem* ok = nullptr;
        for (QQuickItem* item : box->findChildren<QQuickItem*>())
            if (item->isVisible() && item->property("text").toString() == QLatin1String("OK"))
                ok = item;
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(shown, nullptr);
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(inside.contains(frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()))));
        EXPECT_TRUE(inside.contains(ok->mapRectToScene(QRectF(0, 0, ok->width(), ok->height()))));
        EXPECT_LE(shown->property("contentWidth").toReal(), shown->width());
        bool keyboard_in_box = false;
        for (const QQuickItem* item = window->activeFocusItem(); item != nullptr; item = item->parentItem())
            keyboard_in_box = keyboard_in_box || item == box;
        EXPECT_TRUE(keyboard_in_box);
        if (key == Qt::Key_Return)
            save_test_picture(grab_window_picture(window), "long_message_small_window");
        QTest::keyClick(window, key);
        EXPECT_TRUE(QTest::qWaitFor([box] { return !box->isVisible(); }, 5000));
    }
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// Save As to a name past the limit, in the smallest window: the save's message, with the
// system's reason, fits the window and Return closes it; the document stays open.
TEST_F(OddFileNamesWindow, SaveRefusedForItsNameIsToldInABoxReturnCloses)
{
    window->resize(window->minimumWidth(), window->minimumHeight());
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_FALSE(write_photograph("photo.png").isEmpty());
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "open_file", Q_ARG(QVariant, url("photo.png"))));
    ASSERT_TRUE(wait_for_window_work(session));
    ASSERT_TRUE(session->inq_file_is_open());

    TorvaneTestAnswers::set_answer(QStringLiteral("message_box"), QStringLiteral("show"));
    TorvaneTestAnswers::set_answer(QStringLiteral("save_file"), path(QString(300, QLatin1Char('n')) + ".kzb"));
    QVariant started;
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "save_project_as", Q_RETURN_ARG(QVariant, started)));
    ASSERT_TRUE(wait_for_window_work(session));
    QQuickItem* box = find_window_item(window, QStringLiteral("message_box"));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([box] { return box->isVisible(); }, 10000));
    ASSERT_TRUE(wait_for_laid_out(window));
    EXPECT_TRUE(box->property("text").toString().contains(
        QString::fromStdString(std::generic_category().message(ENAMETOOLONG))))
        << box->property("text").toString().toStdString();
    const QQuickItem* frame = find_window_item(window, QStringLiteral("dialog_box"), box);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(QRectF(0, 0, window->width(), window->height())
                    .contains(frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()))));
    save_test_picture(grab_window_picture(window), "save_refused_long_name");
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([box] { return !box->isVisible(); }, 5000));
    EXPECT_TRUE(session->inq_file_is_open());
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}
