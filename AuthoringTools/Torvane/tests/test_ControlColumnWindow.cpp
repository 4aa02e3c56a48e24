// The control column of the real window: with each editing section open in turn (its
// title bold, its switch over the header's right end) no section title is cut short; a
// section opened with its header out of view is scrolled to, and one in view stays put.
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/tests/ToolsWindowTestSupport.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include <functional>

namespace {

class ControlColumnWindow : public ToolsWindowFixture
{
protected:
    void SetUp() override { open_tools_window_on_picture(); }

    // Every section title text of the control column.
    std::vector<QQuickItem*> titles() const
    {
        std::vector<QQuickItem*> found;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName() == QLatin1String("section_title_text"))
                found.push_back(item);
            for (QQuickItem* child : item->childItems())
                walk(child);
        };
        walk(window->contentItem());
        return found;
    }
    QQuickItem* section(const char* handle) const
    {
        return find_window_item(window, QStringLiteral("section_") + QLatin1String(handle));
    }
    // Clicks the middle of a section's header; true once that section is open and the
    // column has come to rest.
    bool click_header(QQuickItem* s)
    {
        const QPointF at = s->mapToScene(QPointF(s->width() / 2, 17));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at.toPoint());
        return QTest::qWaitFor([&] { return s->property("open").toBool(); }, 10000) && wait_for_control_column_at_rest(window);
    }
    // Whether the section's header lies wholly in the column's view.
    bool header_in_view(const QQuickItem* s) const
    {
        const QRectF header = s->mapRectToItem(view, QRectF(0, 0, s->width(), 34));
        return header.top() >= -0.5 && header.bottom() <= view->height() + 0.5;
    }

    QQuickItem* view = nullptr;
};

} // namespace

TEST_F(ControlColumnWindow, NoTitleIsCutShortWithAnySectionOpen)
{
    ASSERT_FALSE(HasFatalFailure());
    for (const char* mode : {"EDIT_SHAPE", "EDIT_TOOLS", "EDIT_CONSTRAINTS", "EDIT_PICTURE"}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(main->set_mode(QLatin1String(mode), true));
        settle();
        const std::vector<QQuickItem*> shown = titles();
        ASSERT_GE(shown.size(), 7u);
        int bold = 0;
        for (const QQuickItem* title : shown) {
            SCOPED_TRACE(title->property("text").toString().toStdString());
            EXPECT_FALSE(title->property("truncated").toBool());
            bold += title->property("font").value<QFont>().bold() ? 1 : 0;
        }
        EXPECT_EQ(bold, 1) << "the open section's title";
        save_test_picture(grab_window_picture(window), (std::string("section_titles_") + mode).c_str());
    }
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ControlColumnWindow, AnOpenedSectionsHeaderIsScrolledIntoView)
{
    ASSERT_FALSE(HasFatalFailure());
    view = find_window_item(window, QStringLiteral("sections_view"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    // The long body shape section open, the column scrolled to its end: the picture
    // section's header is the last thing in view.
    const double bottom = view->property("contentHeight").toDouble() - view->height();
    ASSERT_GT(bottom, 100.0) << "the column scrolls";
    view->setProperty("contentY", bottom);
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    QQuickItem* picture = section("picture");
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(header_in_view(picture));
    save_test_picture(grab_window_picture(window), "control_column_scrolled");

    // Opened, the body shape section above it closes and the picture's header would go
    // out of view upwards: the column follows it.
    ASSERT_TRUE(click_header(picture));
    EXPECT_EQ(main->inq_main_mode()->inq_name(), QStringLiteral("EDIT_PICTURE"));
    save_test_picture(grab_window_picture(window), "control_column_picture_opened");
    EXPECT_TRUE(header_in_view(picture));
    EXPECT_TRUE(picture->property("open").toBool());

    // A header in view when its section opens: the column stays where it is.
    view->setProperty("contentY", 0.0);
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    QQuickItem* tools = section("shape_tools");
    ASSERT_NE(tools, nullptr);
    ASSERT_TRUE(header_in_view(tools));
    ASSERT_TRUE(click_header(tools));
    EXPECT_EQ(main->inq_main_mode()->inq_name(), QStringLiteral("EDIT_TOOLS"));
    EXPECT_EQ(view->property("contentY").toDouble(), 0.0);
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}
