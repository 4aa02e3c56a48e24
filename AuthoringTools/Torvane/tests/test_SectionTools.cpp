// The "shape tools" section in the real window on one person: buttons clicked with the
// mouse choose the mode's tools and show the sliders each tool has; the sliders dragged
// set the mode's size and strength; Tab steps through the tools in and out of lite mode;
// Shift with repair puts the revert button in its place and back; the moving help walks
// the tools and gives back the tool it found. In Quick edit on a real photograph the
// brushes reshape every part of it, and a stroke that moves nothing is no change.
#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditTools.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "AuthoringTools/Torvane/tests/RealPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/ToolsWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using T = TorvaneModeEditTools;

namespace {

class SectionTools : public ToolsWindowFixture
{
protected:
    void SetUp() override
    {
        open_tools_window_on_picture();
        if (HasFatalFailure())
            return;
        group = find_window_item(window, QStringLiteral("tools_brush_group"));
        ASSERT_NE(group, nullptr);
        ASSERT_TRUE(group->isVisible()) << "the section opened with its mode";
    }

    QQuickItem* item(const QString& name) const { return find_window_item(window, name, group); }
    QPoint centre_of(const QQuickItem* it) const
    {
        return it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint();
    }
    void click(const QString& button)
    {
        QQuickItem* b = item(button);
        ASSERT_NE(b, nullptr) << button.toStdString();
        ASSERT_TRUE(b->isVisible()) << button.toStdString();
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre_of(b));
        settle();
    }
    QString selected() const
    {
        QVariant name;
        QMetaObject::invokeMethod(group, "inq_current_brush_name", Q_RETURN_ARG(QVariant, name));
        return name.toString();
    }
    void key(QEvent::Type type, int code)
    {
        QKeyEvent event(type, code, Qt::NoModifier);
        if (type == QEvent::KeyPress)
            tools->key_press_event(&event);
        else
            tools->key_release_event(&event);
        settle();
    }
    bool shown(const QString& name) const
    {
        QQuickItem* it = item(name);
        return it != nullptr && it->isVisible();
    }
    bool slider_shown(const QString& name) const
    {
        QQuickItem* slider = item(name);
        return slider != nullptr && slider->parentItem()->isVisible();
    }
    // Drags a slider's handle from its left end to the fraction of its width.
    void drag_slider(const QString& name, double fraction)
    {
        QQuickItem* slider = item(name);
        ASSERT_NE(slider, nullptr);
        const QPointF start = slider->mapToScene(QPointF(6, slider->height() / 2));
        const QPointF end = slider->mapToScene(QPointF(6 + (slider->width() - 12) * fraction, slider->height() / 2));
        // The handle is brought to the start first by a click there.
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, start.toPoint());
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start.toPoint());
        for (int step = 1; step <= 5; ++step)
            QTest::mouseMove(window, (start + (end - start) * step / 5.0).toPoint());
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, end.toPoint());
        settle();
    }

    QQuickItem* group = nullptr;
};

} // namespace

// Each button chooses its tool in the mode; "edit body" shows no slider, "edit body
// local" and the bulge buster the size only, the brushes both.
TEST_F(SectionTools, ButtonsChooseToolsAndTheirSliders)
{
    ASSERT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
    struct Case
    {
        const char* button;
        int tool;
        bool size, strength;
    };
    const std::vector<Case> cases = {
        {"ButtonExpand", T::expand_tool, true, true},
        {"ButtonEditBody", T::edit_body_tool, false, false},
        {"ButtonEditBodyLocal", T::edit_body_local_tool, true, false},
        {"ButtonBulgeBuster", T::bulge_buster_tool, true, false},
        {"ButtonDrag", T::drag_tool, true, true},
        {"ButtonContract", T::contract_tool, true, true},
        {"ButtonRepair", T::repair_tool, true, true},
    };
    for (const Case& c : cases) {
        click(QString::fromLatin1(c.button));
        EXPECT_EQ(tools->inq_current_tool(), c.tool) << c.button;
        EXPECT_EQ(slider_shown(QStringLiteral("SliderSize")), c.size) << c.button;
        EXPECT_EQ(slider_shown(QStringLiteral("SliderStrength")), c.strength) << c.button;
    }
    // Partners share a place: one of each pair is shown.
    EXPECT_TRUE(shown(QStringLiteral("ButtonDrag")));
    EXPECT_FALSE(shown(QStringLiteral("ButtonDragRigid")));
    EXPECT_TRUE(shown(QStringLiteral("ButtonRepair")));
    EXPECT_FALSE(shown(QStringLiteral("ButtonRevert")));
}

// The sliders dragged with the mouse set the current tool's size (10^v) and strength
// (v + 0.001), shared with the partner; `]` moves the size slider a tenth up and the
// mode follows it.
TEST_F(SectionTools, SlidersSetSizeAndStrength)
{
    click(QStringLiteral("ButtonExpand"));
    drag_slider(QStringLiteral("SliderSize"), 0.75);
    const double v = item(QStringLiteral("SliderSize"))->property("value").toDouble();
    EXPECT_NEAR(v, 0.5, 0.1);
    EXPECT_NEAR(tools->inq_tool_relative_radius(), std::pow(10.0, v), 1e-9);
    EXPECT_NEAR(tools->inq_tool_relative_radius(T::contract_tool), std::pow(10.0, v), 1e-9);
    drag_slider(QStringLiteral("SliderStrength"), 0.3);
    const double s = item(QStringLiteral("SliderStrength"))->property("value").toDouble();
    EXPECT_NEAR(s, 0.3, 0.1);
    EXPECT_NEAR(tools->inq_tool_strength(), s + 0.001, 1e-9);
    EXPECT_NEAR(tools->inq_tool_strength(T::contract_tool), s + 0.001, 1e-9);

    key(QEvent::KeyPress, Qt::Key_BracketRight);
    EXPECT_NEAR(item(QStringLiteral("SliderSize"))->property("value").toDouble(), v + 0.1, 1e-9);
    EXPECT_NEAR(tools->inq_tool_relative_radius(), std::pow(10.0, v + 0.1), 1e-9);
    // The contract button, chosen next, brings the shared size back.
    click(QStringLiteral("ButtonContract"));
    EXPECT_NEAR(item(QStringLiteral("SliderSize"))->property("value").toDouble(), v + 0.1, 1e-9);
}

// Tab steps through the tools in list order past "drag rigid" and "revert"; in lite
// mode ("drag" chosen on entry) only the four brushes, the others disabled and saying so.
TEST_F(SectionTools, TabInAndOutOfLiteMode)
{
    QStringList visited;
    for (int i = 0; i < 9; ++i) {
        key(QEvent::KeyPress, Qt::Key_Tab);
        visited << selected();
        EXPECT_EQ(T::tool_identifier(tools->inq_current_tool()), selected());
    }
    EXPECT_EQ(visited, QStringList({"edit body local", "drag", "expand", "contract", "repair", "bulge_buster",
                                    "edit body", "edit body local", "drag"}));

    emit main->inq_signals()->configureInterface(true);
    emit tools->updateLiteMode();
    settle();
    EXPECT_EQ(selected(), QStringLiteral("drag"));
    EXPECT_EQ(tools->inq_current_tool(), T::drag_tool);
    visited.clear();
    for (int i = 0; i < 8; ++i) {
        key(QEvent::KeyPress, Qt::Key_Tab);
        visited << selected();
    }
    EXPECT_EQ(visited, QStringList({"expand", "contract", "repair", "drag", "expand", "contract", "repair", "drag"}));
    for (const char* name : {"ButtonBulgeBuster", "ButtonEditBody", "ButtonEditBodyLocal"}) {
        QQuickItem* b = item(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr);
        EXPECT_FALSE(b->isEnabled()) << name;
        EXPECT_TRUE(b->property("toolTipText").toString().contains(QStringLiteral("disabled<br/>in lite mode"))) << name;
    }
    save_test_picture(grab_window_picture(window), "section_tools_lite");
    // A click on a disabled button changes nothing.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre_of(item(QStringLiteral("ButtonEditBody"))));
    settle();
    EXPECT_EQ(selected(), QStringLiteral("drag"));

    emit main->inq_signals()->configureInterface(false);
    settle();
    EXPECT_TRUE(item(QStringLiteral("ButtonEditBody"))->isEnabled());
    EXPECT_EQ(item(QStringLiteral("ButtonEditBody"))->property("toolTipText").toString(),
              QStringLiteral("<center>drag body curves<br/>to reshape</center>"));
}

// Shift held with repair chosen: revert takes the repair button's place and the mode's
// tool, until Shift is let go.
TEST_F(SectionTools, ShiftSwapsRepairAndRevert)
{
    click(QStringLiteral("ButtonRepair"));
    const QPointF place = item(QStringLiteral("ButtonRepair"))->mapToScene(QPointF(0, 0));
    key(QEvent::KeyPress, Qt::Key_Shift);
    EXPECT_EQ(tools->inq_current_tool(), T::revert_tool);
    EXPECT_EQ(selected(), QStringLiteral("revert"));
    EXPECT_TRUE(shown(QStringLiteral("ButtonRevert")));
    EXPECT_FALSE(shown(QStringLiteral("ButtonRepair")));
    EXPECT_EQ(item(QStringLiteral("ButtonRevert"))->mapToScene(QPointF(0, 0)), place) << "in the same place";
    save_test_picture(grab_window_picture(window), "section_tools_shift_revert");
    key(QEvent::KeyRelease, Qt::Key_Shift);
    EXPECT_EQ(tools->inq_current_tool(), T::repair_tool);
    EXPECT_EQ(selected(), QStringLiteral("repair"));
    EXPECT_TRUE(shown(QStringLiteral("ButtonRepair")));
    EXPECT_FALSE(shown(QStringLiteral("ButtonRevert")));

    // Drag and drag rigid the same way; the bulge buster has no partner.
    click(QStringLiteral("ButtonDrag"));
    key(QEvent::KeyPress, Qt::Key_Shift);
    EXPECT_TRUE(shown(QStringLiteral("ButtonDragRigid")));
    EXPECT_FALSE(shown(QStringLiteral("ButtonDrag")));
    key(QEvent::KeyRelease, Qt::Key_Shift);
    EXPECT_TRUE(shown(QStringLiteral("ButtonDrag")));
    click(QStringLiteral("ButtonBulgeBuster"));
    key(QEvent::KeyPress, Qt::Key_Shift);
    EXPECT_EQ(tools->inq_current_tool(), T::bulge_buster_tool);
    key(QEvent::KeyRelease, Qt::Key_Shift);
}

// The moving help steps through its items, each choosing its tool, and gives back the
// tool chosen before it started.
TEST_F(SectionTools, MovingHelpGivesBackTheTool)
{
    click(QStringLiteral("ButtonContract"));
    QQuickItem* help_button = find_window_item(window, QStringLiteral("tools_help_button"));
    ASSERT_NE(help_button, nullptr);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre_of(help_button));
    settle();
    EXPECT_EQ(selected(), QStringLiteral("edit body"));
    EXPECT_EQ(tools->inq_current_tool(), T::edit_body_tool);
    QQuickItem* title = find_window_item(window, QStringLiteral("moving_help_title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Edit Body Tool"));
    save_test_picture(grab_window_picture(window), "section_tools_moving_help");
    QQuickItem* next = find_window_item(window, QStringLiteral("moving_help_next"));
    ASSERT_NE(next, nullptr);
    const QStringList expected = {"edit body", "edit body local", "drag", "expand", "contract", "repair",
                                  "bulge_buster"};
    for (const QString& tool : expected) {
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre_of(next));
        settle();
        EXPECT_EQ(selected(), tool);
    }
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre_of(next));  // the switch's item
    settle();
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Active / Inactive Button"));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre_of(next));  // done
    settle();
    EXPECT_EQ(selected(), QStringLiteral("contract"));
    EXPECT_EQ(tools->inq_current_tool(), T::contract_tool);
}

// Chosen where the estimate found no edge along the person's outline, the bulge buster
// says in the section, below the tools and inside the window, that there is nothing to
// fix; another tool takes the note away and the bulge buster chosen again brings it back.
TEST_F(SectionTools, BulgeBusterSaysWhenItFoundNoEdge)
{
    QQuickItem* note = find_window_item(window, QStringLiteral("tools_note"));
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisible()) << "no note for the first tool";
    BodySculpting::BodyModel* target = main->inq_session()->inq_current_target_body_model();
    ASSERT_NE(target, nullptr);
    // An estimate that found nothing: one empty edge contour per outline contour.
    const int outlines = target->inq_contours().inq_no_contours();
    OrvixVisionLib::VContourVec none;
    for (int i = 0; i < std::max(outlines, 1); ++i)
        none.append_contour(OrvixVisionLib::VContour(false));
    target->inq_contours().set_bulges(none, none, {}, {});
    click(QStringLiteral("ButtonBulgeBuster"));
    ASSERT_EQ(tools->inq_current_tool(), T::bulge_buster_tool);
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->property("text").toString().startsWith(QStringLiteral("The bulge buster found no edge")));
    const QRectF box = note->mapRectToScene(QRectF(0, 0, note->width(), note->height()));
    EXPECT_GT(box.height(), 4.0);
    EXPECT_GE(box.top(), group->mapRectToScene(QRectF(0, 0, group->width(), group->height())).bottom() - 0.5)
        << "below the tools";
    EXPECT_TRUE(QRectF(0, 0, window->width(), window->height()).contains(box)) << "inside the window";
    const QImage picture = grab_window_picture(window);
    save_test_picture(picture, "section_tools_bulge_note");
    // The note is painted: its box holds text-coloured pixels.
    const QRect inside = box.toAlignedRect().intersected(picture.rect());
    int lit = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            lit += qRed(picture.pixel(x, y)) > 150 ? 1 : 0;
    EXPECT_GT(lit, 20);

    click(QStringLiteral("ButtonDrag"));
    EXPECT_FALSE(note->isVisible());
    click(QStringLiteral("ButtonBulgeBuster"));
    EXPECT_TRUE(note->isVisible());
}

namespace {

// The football photograph opened in Quick edit in the real window: the shape tools with
// the drag tool chosen, over the whole picture.
class QuickEditToolsWindow : public ToolsWindowFixture
{
protected:
    void SetUp() override
    {
        std::string reason;
        photo = fetch_opencv_example_photograph(QStringLiteral("messi5.jpg"), reason);
        if (photo.isEmpty())
            GTEST_SKIP() << "no real photograph: " << reason;
        engine = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr) << qml_warnings.join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(session->open_lite(QUrl::fromLocalFile(photo).toString()));
        ASSERT_TRUE(wait_for_window_work(session));
        tools = qobject_cast<TorvaneModeEditTools*>(main->inq_main_mode());
        ASSERT_NE(tools, nullptr);
        ASSERT_EQ(tools->inq_current_tool(), T::drag_tool) << "Quick edit starts with the drag tool";
        main->inq_undo_stack()->clear();
        settle();
    }

    // A stroke of the current tool from one photograph point to another, in small steps.
    void stroke(const OrvixVisionLib::VPoint2D& from, const OrvixVisionLib::VPoint2D& to)
    {
        drag_on_right_canvas(window, *main, from, to, Qt::LeftButton, Qt::NoModifier, 12);
        settle();
    }

    // The pixels of the box in which some channel differs by more than 8 levels.
    static int changed_pixels(const QImage& a, const QImage& b, const QRect& box)
    {
        int n = 0;
        const QRect inside = box.intersected(a.rect()).intersected(b.rect());
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                n += std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                               std::abs(qBlue(p) - qBlue(q))}) > 8;
            }
        return n;
    }

    QString photo;
};

} // namespace

// Drags on the head, on the torso's right side and on the crowd at the top right reshape
// the picture there, as they do on the belly: the export shows each of them.
TEST_F(QuickEditToolsWindow, DragToolWarpsHeadTorsoAndCrowd)
{
    using OrvixVisionLib::VPoint2D;
    tools->set_tool_strength_from_qml(1.0);
    struct Stroke
    {
        const char* where;
        VPoint2D from, to;
    };
    const Stroke strokes[] = {
        {"head", {235, 85}, {262, 85}},
        {"torso's right side", {288, 170}, {316, 170}},
        {"crowd at the top right", {470, 40}, {498, 62}},
        {"belly", {245, 200}, {272, 200}},
    };
    save_test_picture(grab_window_picture(window), "quick_edit_before_strokes");
    for (const Stroke& s : strokes)
        stroke(s.from, s.to);
    save_test_picture(grab_window_picture(window), "quick_edit_after_strokes");
    EXPECT_TRUE(window->title().endsWith(QStringLiteral(" *"))) << window->title().toStdString();

    const QImage original = QImage(photo).convertToFormat(QImage::Format_RGB888);
    const QImage picture = exported(QStringLiteral("quick.png"));
    ASSERT_EQ(picture.size(), original.size());
    save_test_picture(picture, "quick_edit_export");
    for (const Stroke& s : strokes) {
        const QRect box = QRectF(QPointF(s.from.x - 40, s.from.y - 40), QPointF(s.to.x + 40, s.to.y + 40)).toRect();
        EXPECT_GT(changed_pixels(original, picture, box), 40) << s.where;
    }
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// A press and release of the drag tool without a move reshapes nothing: no undo step, and
// the title gains no mark of unsaved changes.
TEST_F(QuickEditToolsWindow, StrokeThatMovesNothingIsNoChange)
{
    ASSERT_FALSE(window->title().endsWith(QLatin1Char('*'))) << window->title().toStdString();
    const OrvixVisionLib::VPoint2D at(245, 200);
    stroke(at, at);
    EXPECT_EQ(main->inq_undo_stack()->count(), 0);
    EXPECT_FALSE(session->inq_modified());
    EXPECT_FALSE(window->title().endsWith(QLatin1Char('*'))) << window->title().toStdString();
    save_test_picture(grab_window_picture(window), "quick_edit_still_stroke");
    // A real stroke after it is one step of its own and marks the title.
    stroke(at, OrvixVisionLib::VPoint2D(at.x + 27, at.y));
    EXPECT_EQ(main->inq_undo_stack()->count(), 1);
    EXPECT_TRUE(window->title().endsWith(QStringLiteral(" *"))) << window->title().toStdString();
}
