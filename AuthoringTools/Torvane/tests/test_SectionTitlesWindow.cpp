// The section titles of the real window's control column are read whole: with each
// editing section open in turn (its title bold, its switch over the header's right end)
// no title is cut short.
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/tests/ToolsWindowTestSupport.h"

#include <gtest/gtest.h>

#include <QQuickItem>

#include <functional>

namespace {

class SectionTitlesWindow : public ToolsWindowFixture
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
};

} // namespace

TEST_F(SectionTitlesWindow, NoTitleIsCutShortWithAnySectionOpen)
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
