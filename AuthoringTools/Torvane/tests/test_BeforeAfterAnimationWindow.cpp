// The before/after animation in the real window: the toolbar's play button, the View
// menu's item and the A key start it in an editing section; it plays the photograph as it
// came, then the edited picture, on the right canvas, whose title says "before / after"
// meanwhile; the same controls stop it and the edited picture is back; outside the
// editing sections the controls are off.
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawWarpAndPhotometricAnimation.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/tests/ToolsWindowTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QTest>

namespace {

using Animation = TorvaneDrawWarpAndPhotometricAnimation;

class BeforeAfterAnimationWindow : public ToolsWindowFixture
{
protected:
    void SetUp() override
    {
        open_tools_window_on_picture();
        if (HasFatalFailure())
            return;
        // The A key is the window's shortcut: it works in the active window, as the user's
        // is (an X server without a window manager activates a window only when asked).
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        button = find_window_item(window, QStringLiteral("ButtonAnimate"));
        ASSERT_NE(button, nullptr);
        menu_item = window->findChild<QObject*>(QStringLiteral("animation_action"));
        ASSERT_NE(menu_item, nullptr);
        // The pictures compared with the frames are taken with the pointer where the clicks
        // put it, over the play button: over the canvas the tools section draws the
        // skeleton and the body's outline, and they leave with the pointer (on an X
        // server the pointer starts over the canvas).
        QTest::mouseMove(window, button_centre());
        settle();
        photograph = right_canvas_picture(window);
        // A visible edit that folds nothing (so no note over the picture): the mesh
        // vertices around the middle of the photograph pushed sideways by most of a grid
        // cell.
        const OrvixVisionLib::VRect photo = session->inq_project()->inq_image()->inq_image_size();
        const double cell = std::min(photo.width, photo.height) / BodySculpting::ImageMeshes::inq_grid_density();
        push_mesh_around(OrvixVisionLib::VPoint2D(photo.width / 2, photo.height / 2), 4 * cell,
                         OrvixVisionLib::VPoint2D(0.75 * cell, 0.0));
        ASSERT_FALSE(find_window_item(window, QStringLiteral("warp_note"))->isVisible());
        edited = right_canvas_picture(window);
        ASSERT_GT(changed_fraction(photograph, edited, edited.rect()), 0.002) << "the edit shows";
    }

    TorvaneModeEditBase* editing() const { return dynamic_cast<TorvaneModeEditBase*>(main->inq_main_mode()); }
    bool playing() const { return editing() != nullptr && editing()->inq_animating(); }
    // The title over the right canvas, as shown.
    QString right_title() const
    {
        const QQuickItem* title = find_window_item(window, QStringLiteral("right_canvas_title"));
        return title != nullptr ? title->property("text").toString() : QString();
    }
    // A click on the play button. While the animation plays the window is never at rest:
    // the tests wait for the frame they look at, and for rest only once it has stopped.
    void click_button() { QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, button_centre()); }
    QPoint button_centre() const
    {
        return button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    }
    // Waits until the animation shows a frame of that interpolation (within a frame's step).
    bool wait_for_frame_t(double t)
    {
        return QTest::qWaitFor(
            [&] {
                const Animation* a = editing() != nullptr ? editing()->inq_animation() : nullptr;
                return a != nullptr && std::abs(Animation::inq_frame_t(a->inq_frame()) - t) < 1e-9;
            },
            4 * Animation::inq_cycle_frames() * Animation::frame_interval_ms);
    }

    QQuickItem* button = nullptr;
    QObject* menu_item = nullptr;
    QImage photograph;
    QImage edited;
};

} // namespace

TEST_F(BeforeAfterAnimationWindow, ButtonMenuAndKeyPlayAndStopIt)
{
    ASSERT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(button->isEnabled()) << "an editing section is shown";
    EXPECT_TRUE(menu_item->property("enabled").toBool());
    EXPECT_FALSE(playing());
    EXPECT_EQ(right_title(), QStringLiteral("after"));

    // The play button: the photograph as it came first, then the edited picture, the
    // button and the menu item marked while it plays, the canvas's title saying that it
    // shows both.
    click_button();
    ASSERT_TRUE(playing());
    EXPECT_TRUE(button->property("checked").toBool());
    EXPECT_TRUE(menu_item->property("checked").toBool());
    EXPECT_EQ(right_title(), QStringLiteral("before / after"));
    ASSERT_TRUE(wait_for_frame_t(0.0));
    const QImage before = right_canvas_picture(window);
    save_test_picture(grab_window_picture(window), "animation_before");
    ASSERT_TRUE(wait_for_frame_t(1.0));
    const QImage after = right_canvas_picture(window);
    save_test_picture(grab_window_picture(window), "animation_after");
    EXPECT_LT(changed_fraction(before, photograph, photograph.rect()), 0.001);
    EXPECT_LT(changed_fraction(after, edited, edited.rect()), 0.001);
    EXPECT_GT(changed_fraction(before, after, after.rect()), 0.002);

    // Clicked again it stops, and the edited picture is shown.
    click_button();
    settle();
    EXPECT_FALSE(playing());
    EXPECT_FALSE(button->property("checked").toBool());
    EXPECT_FALSE(menu_item->property("checked").toBool());
    EXPECT_EQ(right_title(), QStringLiteral("after"));
    EXPECT_EQ(changed_fraction(right_canvas_picture(window), edited, edited.rect()), 0.0);

    // The A key starts and stops it as well; so does the View menu's item.
    QTest::keyClick(window, Qt::Key_A);
    EXPECT_TRUE(QTest::qWaitFor([&] { return playing(); }, 30000));
    EXPECT_TRUE(button->property("checked").toBool());
    QTest::keyClick(window, Qt::Key_A);
    settle();
    EXPECT_FALSE(playing());
    ASSERT_TRUE(QMetaObject::invokeMethod(menu_item, "trigger"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return playing(); }, 30000));
    EXPECT_TRUE(menu_item->property("checked").toBool());
    ASSERT_TRUE(QMetaObject::invokeMethod(menu_item, "trigger"));
    settle();
    EXPECT_FALSE(playing());
    EXPECT_FALSE(menu_item->property("checked").toBool());
    EXPECT_EQ(changed_fraction(right_canvas_picture(window), edited, edited.rect()), 0.0);

    // Another section ends it; the markup has no edited picture to play.
    click_button();
    ASSERT_TRUE(playing());
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    settle();
    EXPECT_FALSE(playing());
    EXPECT_FALSE(button->property("checked").toBool());
    ASSERT_TRUE(main->set_mode(QStringLiteral("MARKUP_SKELETON"), true));
    settle();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(menu_item->property("enabled").toBool());
    save_test_picture(grab_window_picture(window), "animation_off_in_markup");
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}
