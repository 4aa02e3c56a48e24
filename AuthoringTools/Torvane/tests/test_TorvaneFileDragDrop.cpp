// The drop target in a real Qt Quick window: drags are delivered by the window the way a
// file manager's drag reaches it, with plain text or with a list of URLs.
#include "AuthoringTools/Torvane/Shell/TorvaneFileDragDrop.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

class FileDragDropTest : public ::testing::Test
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
        window.resize(200, 150);
        target = new TorvaneFileDragDrop(window.contentItem());
        target->setWidth(200);
        target->setHeight(150);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // A drag entering the window over the item: whether it was accepted. The drag
    // leaves again unless a drop is to follow.
    bool drag_enter(const QMimeData& mime, bool leave_after = true)
    {
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &enter);
        const bool accepted = enter.isAccepted();
        if (leave_after) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(&window, &leave);
        }
        return accepted;
    }

    // Drags and drops; the texts dropped() gave.
    QStringList drag_and_drop(const QMimeData& mime)
    {
        QSignalSpy spy(target, &TorvaneFileDragDrop::dropped);
        if (drag_enter(mime, false)) {
            QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &drop);
        } else {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(&window, &leave);
        }
        QStringList texts;
        for (const QList<QVariant>& arguments : spy)
            texts.append(arguments.at(0).toString());
        return texts;
    }

    TestApplicationMember application;
    QQuickWindow window;
    TorvaneFileDragDrop* target = nullptr;
};

std::unique_ptr<QMimeData> text_mime(const QString& text)
{
    auto mime = std::make_unique<QMimeData>();
    mime->setText(text);
    return mime;
}

std::unique_ptr<QMimeData> url_mime(const QStringList& urls, const QString& text = QString())
{
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> list;
    for (const QString& u : urls)
        list.append(QUrl(u));
    mime->setUrls(list);
    if (!text.isNull())
        mime->setText(text);
    return mime;
}

} // namespace

// Every supported extension is accepted in any letter case; other endings are refused.
TEST_F(FileDragDropTest, AcceptsTheSupportedExtensionsInAnyCase)
{
    const char* const supported[] = {".jpg", ".jpeg", ".tiff", ".tif", ".png", ".ari", ".arw", ".cr2", ".crw",
                                     ".dcr", ".dng",  ".erf",  ".fff", ".iiq", ".kdc", ".mef", ".mos", ".mrw",
                                     ".nef", ".orf",  ".pef",  ".ptx", ".qtk", ".r3d", ".raf", ".raw", ".rw2",
                                     ".sr2", ".srf",  ".srw",  ".x3f", ".qzb", ".kzb"};
    ASSERT_EQ(std::size(supported), 33u);
    for (const char* extension : supported) {
        const QString lower = QStringLiteral("/photos/picture") + QLatin1String(extension);
        EXPECT_TRUE(TorvaneFileDragDrop::is_supported_file_text(lower)) << extension;
        EXPECT_TRUE(TorvaneFileDragDrop::is_supported_file_text(lower.toUpper())) << extension;
    }
    const char* const refused[] = {"/photos/picture.gif", "/photos/picture.jpg.gif", "/photos/picturejpg",
                                   "/photos/picture.jpg ", "/photos/picture.bmp", "", "/photos/picture.kzb.bak"};
    for (const char* text : refused)
        EXPECT_FALSE(TorvaneFileDragDrop::is_supported_file_text(QString::fromLatin1(text))) << text;

    EXPECT_TRUE(drag_enter(*text_mime(QStringLiteral("/photos/Holiday.JPG"))));
    EXPECT_FALSE(drag_enter(*text_mime(QStringLiteral("/photos/animation.gif"))));
}

// What a drop hands on: a file manager's URL list gives its first local file URL, before
// any web address; plain text is the fallback and keeps its letter case.
TEST_F(FileDragDropTest, DropGivesTheFirstLocalFileOrTheText)
{
    const QString spaced = QUrl::fromLocalFile(QStringLiteral("/home/ann/my photos/Beach.JPEG")).toString();
    struct Case
    {
        const char* name;
        std::unique_ptr<QMimeData> mime;
        QStringList expected;
    };
    std::vector<Case> cases;
    cases.push_back({"plain text", text_mime(QStringLiteral("/home/ann/Portrait.Tif")),
                     QStringList{QStringLiteral("/home/ann/Portrait.Tif")}});
    cases.push_back({"web address before the file",
                     url_mime({QStringLiteral("https://example.com/a.jpg"),
                               QUrl::fromLocalFile(QStringLiteral("/home/ann/my photos/Beach.JPEG")).toString(),
                               QStringLiteral("file:///home/ann/second.png")}),
                     QStringList{spaced}});
    cases.push_back({"URL list wins over text",
                     url_mime({QStringLiteral("file:///home/ann/project.kzb")}, QStringLiteral("/elsewhere/x.png")),
                     QStringList{QStringLiteral("file:///home/ann/project.kzb")}});
    cases.push_back({"only web addresses, text fallback",
                     url_mime({QStringLiteral("https://example.com/a.jpg")}, QStringLiteral("/home/ann/fallback.png")),
                     QStringList{QStringLiteral("/home/ann/fallback.png")}});
    cases.push_back({"only web addresses, no text", url_mime({QStringLiteral("https://example.com/a.jpg")}),
                     QStringList{}});
    cases.push_back({"web address as text", text_mime(QStringLiteral("https://example.com/a.jpg")), QStringList{}});
    cases.push_back({"file URL as text", text_mime(QStringLiteral("file:///home/ann/a.png")),
                     QStringList{QStringLiteral("file:///home/ann/a.png")}});
    cases.push_back({"first local file unsupported",
                     url_mime({QStringLiteral("file:///home/ann/notes.txt"), QStringLiteral("file:///home/ann/b.png")}),
                     QStringList{}});
    cases.push_back({"gif", text_mime(QStringLiteral("/home/ann/a.gif")), QStringList{}});

    for (const Case& c : cases)
        EXPECT_EQ(drag_and_drop(*c.mime), c.expected) << c.name;

    // The URL text given to the program opens the very file.
    EXPECT_EQ(QUrl(spaced).toLocalFile(), QStringLiteral("/home/ann/my photos/Beach.JPEG"));
}

// The accepting flag: one signal per real change, and drags are not delivered while off.
TEST_F(FileDragDropTest, AcceptingDropsSwitchesDelivery)
{
    QSignalSpy changed(target, &TorvaneFileDragDrop::acceptingDropsChanged);
    EXPECT_TRUE(target->inq_accepting_drops());
    EXPECT_TRUE(target->flags() & QQuickItem::ItemAcceptsDrops);

    target->set_accepting_drops(false);
    target->set_accepting_drops(false);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(target->flags() & QQuickItem::ItemAcceptsDrops);
    EXPECT_TRUE(drag_and_drop(*text_mime(QStringLiteral("/home/ann/a.jpg"))).isEmpty());

    target->set_accepting_drops(true);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(drag_and_drop(*text_mime(QStringLiteral("/home/ann/a.jpg"))), QStringList{QStringLiteral("/home/ann/a.jpg")});
}
