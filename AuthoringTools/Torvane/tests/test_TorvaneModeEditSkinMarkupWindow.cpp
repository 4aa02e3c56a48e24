// The skin selection on the left canvas in the real window (offscreen), driven with mouse
// and key events: the hover preview shows in the red overlay without touching the skin
// map and goes when the pointer leaves; a left-button stroke is one undo step of its tool;
// a right-button stroke and a stroke with Shift held paint with the opposite tool and
// switch back afterwards; the belly-button handle drags as one undo step.
#include "AuthoringTools/BodySculpting/BodyModel/PhotometricParameters.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCircleCursor.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawMovablePoint.h"
#include "AuthoringTools/Torvane/Modes/CommandSkinMarkupMoveBellyButton.h"
#include "AuthoringTools/Torvane/tests/SkinWindowTestSupport.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QSignalSpy>
#include <QUndoStack>

#include <algorithm>
#include <cmath>

using OrvixVisionLib::VPoint2D;

namespace {

class SkinMarkupWindowTest : public SkinWindowFixture
{
};

} // namespace

// Hovering with add skin draws the preview dab into the overlay (more red under the
// pointer) and leaves the skin map alone; moving off the canvas takes it away again and
// hides the cursor.
TEST_F(SkinMarkupWindowTest, HoverPreviewShowsAndLeavingRemovesIt)
{
    const VPoint2D at(600, 350), far(420, 600);
    const std::vector<uint8_t> edits = edit_bytes_of(*model->inq_skin_map().inq_edit_map());
    const int plain = overlay_at(at);
    EXPECT_EQ(overlay_at(far), plain);
    // The first move only enters the canvas.
    send(QEvent::MouseMove, VPoint2D(at.x - 20, at.y), Qt::NoButton, Qt::NoButton);
    send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    settle();
    save_test_picture(grab_window_picture(window), "skin_markup_hover");
    EXPECT_TRUE(markup->inq_cursor()->is_visible());
    EXPECT_GT(overlay_at(at), plain);
    EXPECT_EQ(overlay_at(far), plain);
    EXPECT_EQ(edit_bytes_of(*model->inq_skin_map().inq_edit_map()), edits);
    EXPECT_EQ(main->inq_undo_stack()->count(), 0);

    // Off the left canvas: the pointer goes to the window's far right.
    QTest::mouseMove(window, QPoint(window->width() - 4, window->height() / 2));
    settle();
    EXPECT_FALSE(markup->inq_cursor()->is_visible());
    EXPECT_EQ(overlay_at(at), plain);
    EXPECT_EQ(edit_bytes_of(*model->inq_skin_map().inq_edit_map()), edits);
}

// A left-button stroke is exactly one undo step of add skin, though the right canvas is
// told the stroke ended as well; the skin map gains skin under it, undo takes it back.
TEST_F(SkinMarkupWindowTest, LeftStrokeIsOneCommand)
{
    QSignalSpy ended(markup, &TorvaneModeEditSkinMarkup::end_brush_right_canvas);
    QSignalSpy added(markup, &TorvaneModeEditSkinMarkup::skin_added);
    const VPoint2D from(550, 350), to(650, 350);
    stroke(from, to, Qt::LeftButton);
    save_test_picture(grab_window_picture(window), "skin_markup_stroke");
    ASSERT_EQ(main->inq_undo_stack()->count(), 1);
    ASSERT_NE(top_command(), nullptr);
    EXPECT_EQ(top_command()->inq_tool_kind(), SkinToolAddSkin);
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(added.count(), 1);
    EXPECT_FALSE(markup->is_stroke_in_progress());
    EXPECT_GT(edit_at(VPoint2D(600, 350)), 64);
    EXPECT_EQ(edit_at(VPoint2D(600, 250)), 64);
    main->inq_undo_stack()->undo();
    EXPECT_EQ(edit_at(VPoint2D(600, 350)), 64);
}

// The right button paints remove skin with add skin chosen and chooses add skin again on
// release; holding Shift does the same for a left-button stroke until Shift is let go.
TEST_F(SkinMarkupWindowTest, RightButtonAndShiftUseTheOppositeTool)
{
    stroke(VPoint2D(550, 350), VPoint2D(650, 350), Qt::RightButton);
    ASSERT_EQ(main->inq_undo_stack()->count(), 1);
    ASSERT_NE(top_command(), nullptr);
    EXPECT_EQ(top_command()->inq_tool_kind(), SkinToolRemoveSkin);
    EXPECT_EQ(brushes->inq_tool_kind(), SkinToolAddSkin);
    EXPECT_LT(edit_at(VPoint2D(600, 350)), 64);

    key(QEvent::KeyPress, Qt::Key_Shift);
    EXPECT_EQ(brushes->inq_tool_kind(), SkinToolRemoveSkin);
    stroke(VPoint2D(550, 250), VPoint2D(650, 250), Qt::LeftButton);
    ASSERT_EQ(main->inq_undo_stack()->count(), 2);
    EXPECT_EQ(top_command()->inq_tool_kind(), SkinToolRemoveSkin);
    EXPECT_LT(edit_at(VPoint2D(600, 250)), 64);
    key(QEvent::KeyRelease, Qt::Key_Shift);
    EXPECT_EQ(brushes->inq_tool_kind(), SkinToolAddSkin);
    EXPECT_EQ(main->inq_undo_stack()->count(), 2);
    save_test_picture(grab_window_picture(window), "skin_markup_removed");
}

// A stroke with the section off switches it on before painting, in the same undo step;
// undoing it switches the section off again with the skin map as before the stroke.
TEST_F(SkinMarkupWindowTest, StrokeWhileOffSwitchesTheSectionOn)
{
    skin->set_section_on_from_qml(false);
    ASSERT_FALSE(skin->is_section_on());
    ASSERT_EQ(main->inq_undo_stack()->count(), 1);
    const std::vector<uint8_t> edits = edit_bytes_of(*model->inq_skin_map().inq_edit_map());
    stroke(VPoint2D(550, 350), VPoint2D(650, 350), Qt::LeftButton);
    EXPECT_EQ(main->inq_undo_stack()->count(), 2);
    EXPECT_TRUE(skin->is_section_on());
    EXPECT_GT(edit_at(VPoint2D(600, 350)), 64);
    main->inq_undo_stack()->undo();
    EXPECT_FALSE(skin->is_section_on());
    EXPECT_EQ(edit_bytes_of(*model->inq_skin_map().inq_edit_map()), edits);
    main->inq_undo_stack()->redo();
    EXPECT_TRUE(skin->is_section_on());
    EXPECT_GT(edit_at(VPoint2D(600, 350)), 64);
}

// The belly-button handle stands on the person's belly button; a right-button drag of it
// moves the point as one undo step and chooses no other tool; undo puts point and handle
// back.
TEST_F(SkinMarkupWindowTest, BellyButtonHandleDragIsOneStep)
{
    TorvaneDrawMovablePoint* handle = markup->inq_belly_button_draw();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->position, QPointF(belly.x, belly.y));
    const std::vector<uint8_t> edits = edit_bytes_of(*model->inq_skin_map().inq_edit_map());
    stroke(belly, VPoint2D(belly.x + 40, belly.y - 30), Qt::RightButton);
    save_test_picture(grab_window_picture(window), "skin_markup_belly_button");
    ASSERT_EQ(main->inq_undo_stack()->count(), 1);
    EXPECT_EQ(main->inq_undo_stack()->command(0)->id(), CommandSkinMarkupMoveBellyButton::command_id);
    EXPECT_EQ(brushes->inq_tool_kind(), SkinToolAddSkin);
    EXPECT_EQ(edit_bytes_of(*model->inq_skin_map().inq_edit_map()), edits);
    EXPECT_NEAR(model->inq_belly_button().x, belly.x + 40, 1.0);
    EXPECT_NEAR(model->inq_belly_button().y, belly.y - 30, 1.0);
    main->inq_undo_stack()->undo();
    EXPECT_EQ(model->inq_belly_button().x, belly.x);
    EXPECT_EQ(model->inq_belly_button().y, belly.y);
    EXPECT_EQ(handle->position, QPointF(belly.x, belly.y));
}

// The handle's help label is readable: light text on its dark box.
TEST_F(SkinMarkupWindowTest, BellyButtonLabelIsLightOnDark)
{
    TorvaneDrawMovablePoint* handle = markup->inq_belly_button_draw();
    ASSERT_NE(handle, nullptr);
    const bool shown = handle->show_label;
    handle->show_label = true;
    QImage picture(400, 200, QImage::Format_ARGB32);
    picture.fill(QColor(0, 0, 0));
    {
        QPainter painter(&picture);
        handle->paint(painter, QTransform::fromTranslate(20 - handle->position.x(), 20 - handle->position.y()));
    }
    handle->show_label = shown;
    // Light pixels away from the handle's own white disc belong to the text.
    const double clear = handle->size + 4.0;
    int light = 0;
    for (int y = 20; y < picture.height(); ++y)
        for (int x = 20; x < picture.width(); ++x)
            if (std::hypot(x - 20.0, y - 20.0) > clear && qGray(picture.pixel(x, y)) > 160)
                ++light;
    EXPECT_GT(light, 20) << "the label's text should be light on its (30, 30, 30) box";
}

// The value keys ask for the detector size or radius one step on, held inside their
// ranges; Tab asks for the next tool. No key makes an undo step.
TEST_F(SkinMarkupWindowTest, KeysStepTheToolValues)
{
    QSignalSpy strength(markup, &TorvaneModeEditSkinMarkup::setCurrentToolStrength);
    QSignalSpy radius(markup, &TorvaneModeEditSkinMarkup::setCurrentToolRadius);
    QSignalSpy next(markup, &TorvaneModeEditSkinMarkup::nextTool);
    brushes->set_detector_size(0.02);
    key(QEvent::KeyPress, Qt::Key_9, QStringLiteral("9"));
    brushes->set_detector_size(0.98);
    key(QEvent::KeyPress, Qt::Key_0, QStringLiteral("0"));
    brushes->set_detector_size(0.5);
    key(QEvent::KeyPress, Qt::Key_ParenLeft, QStringLiteral("("));
    ASSERT_EQ(strength.count(), 3);
    EXPECT_DOUBLE_EQ(strength.at(0).at(0).toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(strength.at(1).at(0).toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(strength.at(2).at(0).toDouble(), 0.45);

    const double v = SkinBrushEngine::inq_size_value(brushes->inq_radius(), markup->inq_cursor()->inq_face_width());
    key(QEvent::KeyPress, Qt::Key_BracketRight, QStringLiteral("]"));
    key(QEvent::KeyPress, Qt::Key_BraceLeft, QStringLiteral("{"));
    ASSERT_EQ(radius.count(), 2);
    EXPECT_DOUBLE_EQ(radius.at(0).at(0).toDouble(), std::min(1.0, v + 0.1));
    // The section gives the first step's size to the brush: the second steps from there.
    EXPECT_NEAR(radius.at(1).at(0).toDouble(), std::max(-1.0, std::min(1.0, v + 0.1) - 0.1), 1e-9);
    key(QEvent::KeyPress, Qt::Key_Tab, QStringLiteral("\t"));
    EXPECT_EQ(next.count(), 1);
    EXPECT_EQ(main->inq_undo_stack()->count(), 0);
}

// The smooth skin slider clicked on its handle takes the arrow keys, as the body shape and
// picture sliders do: each moves it one step.
TEST_F(SkinMarkupWindowTest, TheSmoothSkinSliderClickedTakesTheArrowKeys)
{
    QQuickItem* slider = find_window_item(window, QStringLiteral("smooth_skin"));
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return slider->isEnabled() && slider->isVisible(); }, 30000));
    ASSERT_TRUE(scroll_control_column_to(window, slider));
    settle();
    QQuickItem* handle = slider->property("handle").value<QQuickItem*>();
    ASSERT_NE(handle, nullptr);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint());
    const double start = slider->property("value").toDouble();
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_Right);
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(slider->property("value").toDouble() - (start + 0.02)) < 1e-6; }, 10000))
        << slider->property("value").toDouble() - start;
    EXPECT_NEAR(model->inq_photometric_parameters().skin_smooth_weight, start + 0.02, 1e-6);
    QTest::keyClick(window, Qt::Key_Left);
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(slider->property("value").toDouble() - (start + 0.01)) < 1e-6; }, 10000))
        << slider->property("value").toDouble() - start;
    EXPECT_NEAR(model->inq_photometric_parameters().skin_smooth_weight, start + 0.01, 1e-6);
    // Home and End put it at its ends, each one undo step.
    QUndoStack* stack = main->inq_undo_stack();
    const int steps = stack->count();
    QTest::keyClick(window, Qt::Key_End);
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->inq_photometric_parameters().skin_smooth_weight == 1.0; }, 10000))
        << model->inq_photometric_parameters().skin_smooth_weight;
    EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), 1.0);
    QTest::keyClick(window, Qt::Key_Home);
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->inq_photometric_parameters().skin_smooth_weight == 0.0; }, 10000))
        << model->inq_photometric_parameters().skin_smooth_weight;
    EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), 0.0);
    EXPECT_EQ(stack->count(), steps + 2);
    settle();
    save_test_picture(grab_window_picture(window), "skin_smooth_slider_keys");
}
