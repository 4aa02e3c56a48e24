// The canvases hand each press, move and release to the drawer under the pointer before
// the mode, in the real window: a joint pressed without the pointer having hovered over it
// is grabbed by the press itself, and the joint and the navigator's rectangle end where
// the button is let go, not where the last move left them.
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasController.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawNavigatorRect.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditTools.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeNavigator.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/tests/ToolsWindowTestSupport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QUndoStack>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;

namespace {

class CanvasPickingWindow : public ToolsWindowFixture
{
protected:
    void SetUp() override
    {
        open_tools_window_on_picture();
        if (HasFatalFailure())
            return;
        tools->enter_event();
        tools->set_curves_tool();
        main->inq_undo_stack()->clear();
        settle();
    }

    VPoint2D elbow() const
    {
        return session->inq_project()->inq_target_body_model(0)->inq_skeleton().inq_vertex_position(
            OrvixVisionLib::VString("left_elbow"));
    }
};

} // namespace

TEST_F(CanvasPickingWindow, AJointPressedWithoutHoverIsGrabbedAndEndsWhereTheButtonComesUp)
{
    const VPoint2D start = elbow();
    ASSERT_TRUE(start.valid);
    TorvaneCanvas* right = main->inq_right_canvas();
    // No move over the joint before the press: the press alone grabs it.
    send_to_canvas(window, right, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    ASSERT_NE(right->inq_controller()->inq_grabbed_draw(), nullptr) << "the press grabbed the joint";
    send_to_canvas(window, right, QEvent::MouseMove, VPoint2D(start.x + 10, start.y - 4), Qt::NoButton, Qt::LeftButton);
    send_to_canvas(window, right, QEvent::MouseMove, VPoint2D(start.x + 20, start.y - 8), Qt::NoButton, Qt::LeftButton);
    // The release comes further on than the last move.
    const VPoint2D end(start.x + 30, start.y - 12);
    send_to_canvas(window, right, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
    settle();

    EXPECT_EQ(right->inq_controller()->inq_grabbed_draw(), nullptr);
    EXPECT_LT(elbow().inq_dist(end), 1.0) << "the joint ends at the release point";
    EXPECT_EQ(main->inq_undo_stack()->count(), 1) << "one drag, one step";
    main->inq_undo_stack()->undo();
    settle();
    EXPECT_LT(elbow().inq_dist(start), 1.0);
}

TEST_F(CanvasPickingWindow, TheNavigatorRectangleTakesTheViewsToWhereItIsLetGo)
{
    // A quarter of the photograph in view, left of its middle.
    main->inq_view_manager()->set_view_rect(BOUNDS_FROM_OTHER, VRect(VPoint2D(450, 350), 300, 175, 0.0));
    settle();
    auto* navigator = dynamic_cast<TorvaneModeNavigator*>(main->inq_navigator_mode());
    ASSERT_NE(navigator, nullptr);
    TorvaneDrawNavigatorRect* rect = navigator->inq_rect_draw();
    ASSERT_NE(rect, nullptr);
    const VPoint2D start = rect->rect.centre;
    ASSERT_LT(start.inq_dist(VPoint2D(450, 350)), 2.0);

    TorvaneCanvas* canvas = main->inq_navigator_canvas();
    // The canvas takes whole widget pixels: two navigator pixels (in image units) of play
    // between where the pointer is sent and where the rectangle lands.
    const double play = 2.0 / canvas->inq_canvas()->inq_transform().m11();
    send_to_canvas(window, canvas, QEvent::MouseMove, start, Qt::NoButton, Qt::NoButton);
    send_to_canvas(window, canvas, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(canvas->inq_controller()->inq_grabbed_draw(), rect);
    // The rectangle keeps where the first move holds it (10 image units right of its
    // centre) and follows the pointer from there.
    send_to_canvas(window, canvas, QEvent::MouseMove, VPoint2D(start.x + 10, start.y), Qt::NoButton, Qt::LeftButton);
    send_to_canvas(window, canvas, QEvent::MouseMove, VPoint2D(start.x + 100, start.y + 20), Qt::NoButton,
                   Qt::LeftButton);
    // While dragged, the main canvas shows what the rectangle covers at every move.
    EXPECT_LT(rect->rect.centre.inq_dist(VPoint2D(start.x + 90, start.y + 20)), play);
    EXPECT_LT(main->inq_main_mode()->inq_visible_image_rect().centre.inq_dist(rect->rect.centre), 2.0);
    // The release comes further on than the last move.
    send_to_canvas(window, canvas, QEvent::MouseButtonRelease, VPoint2D(start.x + 200, start.y + 40), Qt::LeftButton,
                   Qt::NoButton);
    settle();

    const VPoint2D end(start.x + 190, start.y + 40);
    EXPECT_LT(rect->rect.centre.inq_dist(end), play) << "the rectangle took the release point";
    EXPECT_LT(main->inq_main_mode()->inq_visible_image_rect().centre.inq_dist(rect->rect.centre), 1.0)
        << "the main canvas shows where the rectangle was let go";
    EXPECT_EQ(canvas->inq_controller()->inq_grabbed_draw(), nullptr);
}
