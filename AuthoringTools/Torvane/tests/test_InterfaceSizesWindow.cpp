// The sizes of the interface come from the window's one table (ApplicationProperties):
// every text shown on the home page and in the dialogs is set in one of the table's font
// sizes and none is cut short, at the screen's own scale and (registered a second time)
// at twice its density. Their pictures are kept for a look.
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <string>

namespace {

class InterfaceSizesWindow : public SessionFixture
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void SetUp() override
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr) << qml_warnings.join(QLatin1Char('\n')).toStdString();
        const QObject* properties = window->findChild<QObject*>(QStringLiteral("properties"));
        ASSERT_NE(properties, nullptr);
        const QVariantMap table = properties->property("table").toMap();
        for (auto it = table.begin(); it != table.end(); ++it)
            if (it.key().startsWith(QLatin1String("FONT_SIZE_")))
                font_sizes.insert(it.value().toInt());
        ASSERT_GE(font_sizes.size(), 5);
    }
    void TearDown() override { engine.reset(); }

    // The texts shown under the item (visible, with something to show).
    static std::vector<QQuickItem*> shown_texts(QQuickItem* under)
    {
        std::vector<QQuickItem*> found;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (!item->isVisible())
                return;
            if (item->inherits("QQuickText") && !item->property("text").toString().isEmpty())
                found.push_back(item);
            for (QQuickItem* child : item->childItems())
                walk(child);
        };
        walk(under);
        return found;
    }
    // Every text under the item in a size of the table and whole, the item within the
    // window; its picture kept under the name.
    void expect_sized_from_the_table(QQuickItem* item, const char* picture)
    {
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return item->isVisible() && item->opacity() == 1.0; }, 30000)) << picture;
        const std::vector<QQuickItem*> texts = shown_texts(item);
        EXPECT_GE(texts.size(), 2u) << picture;
        for (const QQuickItem* text : texts) {
            SCOPED_TRACE(text->property("text").toString().toStdString());
            EXPECT_TRUE(font_sizes.contains(text->property("font").value<QFont>().pixelSize()))
                << "font size " << text->property("font").value<QFont>().pixelSize();
            EXPECT_FALSE(text->property("truncated").toBool());
            const QRectF box = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
            EXPECT_TRUE(QRectF(0, 0, window->width(), window->height()).contains(box));
        }
        save_test_picture(grab_window_picture(window), (std::string(picture) + "_scale_" +
                                                        std::to_string(int(window->devicePixelRatio())))
                                                           .c_str());
    }
    QQuickItem* item(const char* name) const { return find_window_item(window, QLatin1String(name)); }

    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
    QSet<int> font_sizes;
};

} // namespace

TEST_F(InterfaceSizesWindow, TheHomePageAndTheDialogsTakeTheirSizesFromTheTable)
{
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(expect_sized_from_the_table(item("home_page"), "home_page"));
    EXPECT_EQ(window->width(), 1280);

    // The dialogs shown as their show functions show them (on the offscreen platform those
    // answer for themselves and show nothing).
    QQuickItem* about = item("about_box");
    ASSERT_NE(about, nullptr);
    about->setProperty("report", QStringLiteral("A report line of the computer: its processor and memory."));
    about->setProperty("text", QStringLiteral("Torvane - body retouching for photographs of people."));
    about->setProperty("visible", true);
    ASSERT_NO_FATAL_FAILURE(expect_sized_from_the_table(about, "about_box"));
    about->setProperty("visible", false);

    QQuickItem* message = item("message_box");
    ASSERT_NE(message, nullptr);
    message->setProperty("title", QStringLiteral("A title"));
    message->setProperty("text", QStringLiteral("A message long enough to wrap over more than one line of the "
                                                "message box, as failures often are."));
    message->setProperty("visible", true);
    ASSERT_NO_FATAL_FAILURE(expect_sized_from_the_table(message, "message_box"));
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}
