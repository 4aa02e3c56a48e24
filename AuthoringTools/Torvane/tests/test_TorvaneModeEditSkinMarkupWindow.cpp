// The skin selection on the left canvas in the real window (offscreen), driven with mouse
// and key events: the hover preview shows in the red overlay without touching the skin
// map and goes when the pointer leaves; a left-button stroke is one undo step of its tool;
// a right-button stroke and a stroke with Shift held paint with the opposite tool and
// switch back afterwards; the belly-button handle drags as one undo step.
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCircleCursor.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawMovablePoint.h"
#include "AuthoringTools/Torvane/Modes/CommandSkinMarkupApplyBrush.h"
#include "AuthoringTools/Torvane/Modes/CommandSkinMarkupMoveBellyButton.h"
#include "AuthoringTools/Torvane/Modes/SkinBrushEngine.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkin.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkinMarkup.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using OrvixVisionLib::VPoint2D;

namespace {

std::vector<uint8_t> bytes_of(const ZGeneralPixelMap& map)
{
    std::vector<uint8_t> out(static_cast<std::size_t>(map.width) * map.height);
    for (int y = 0; y < map.height; ++y)
        std::memcpy(out.data() + static_cast<std::size_t>(map.width) * y, map.row(y), map.width);
    return out;
}

// The main window on the square photograph with the test person, a skin map of
// probability at the selection threshold everywhere and the skin mode current; its brush
// engine follows the companion's tool requests as the section would.
class SkinMarkupWindowTest : public SessionFixture
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void SetUp() override
    {
        qml = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*qml, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(open_person_on(*session, squares_photograph(), path("skin.png")));
        const QImage photo = squares_photograph();
        OrvixVisionLib::VImage probability(photo.height(), photo.width());
        for (int r = 0; r < photo.height(); ++r)
            for (int c = 0; c < photo.width(); ++c)
                *probability.inq_ptr(r, c, 0) = 128;
        model = session->inq_current_body_model();
        ASSERT_NE(model, nullptr);
        model->set_skin_map(BodySculpting::SkinMap(probability));
        model->set_belly_button(belly, true);
        main->init_modes_for_project();
        skin = qobject_cast<TorvaneModeEditSkin*>(main->inq_mode_by_name(QStringLiteral("EDIT_SKIN")));
        ASSERT_NE(skin, nullptr);
        skin->set_saved_canvas_visibility(OrvixVisionLib::VString("BOTH_CANVASES"));
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
        markup = qobject_cast<TorvaneModeEditSkinMarkup*>(skin->inq_companion());
        ASSERT_NE(markup, nullptr);
        brushes = markup->inq_brush_engine();
        ASSERT_NE(brushes, nullptr);
        ASSERT_EQ(brushes, skin->inq_brush_engine());
        skin->set_tool(QStringLiteral("add skin"));
        QObject::connect(markup, &TorvaneModeEditSkinMarkup::setCurrentTool, skin, &TorvaneModeEditSkin::set_tool);
        main->inq_view_manager()->show_picture();
        settle();
        ASSERT_NE(markup->inq_overlay(), nullptr);
        ASSERT_TRUE(markup->inq_active());
        main->inq_undo_stack()->clear();
        image_height = session->inq_project()->inq_image()->inq_image_height();
    }
    void TearDown() override { qml.reset(); }

    void settle()
    {
        for (int i = 0; i < 6; ++i)
            QTest::qWait(40);
    }
    // A mouse event at an image point (y up) of the left canvas.
    void send(QEvent::Type type, const VPoint2D& p, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        TorvaneCanvas* left = main->inq_left_canvas();
        const QPointF at = left->mapToScene(left->inq_canvas()->inq_transform().map(QPointF(p.x, p.y)));
        QMouseEvent event(type, at, at, QPointF(window->mapToGlobal(QPoint(0, 0))) + at, button, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
    }
    void stroke(const VPoint2D& from, const VPoint2D& to, Qt::MouseButton button)
    {
        send(QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
        send(QEvent::MouseButtonPress, from, button, button);
        for (int step = 1; step <= 4; ++step)
            send(QEvent::MouseMove, VPoint2D(from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4),
                 Qt::NoButton, button);
        send(QEvent::MouseButtonRelease, to, button, Qt::NoButton);
        settle();
    }
    void key(QEvent::Type type, int code, const QString& text = QString())
    {
        QKeyEvent event(type, code, Qt::NoModifier, text);
        QCoreApplication::sendEvent(main->inq_left_canvas(), &event);
    }
    // The overlay index at an image point (y up): the image rows run bottom-up.
    int overlay_at(const VPoint2D& p) const
    {
        return markup->inq_overlay()->pixelIndex(static_cast<int>(p.x), static_cast<int>(p.y));
    }
    int edit_at(const VPoint2D& p) const
    {
        return model->inq_skin_map().inq_edit_map()->row(image_height - 1 - static_cast<int>(p.y))[static_cast<int>(p.x)];
    }
    const CommandSkinMarkupApplyBrush* top_command() const
    {
        QUndoStack* stack = main->inq_undo_stack();
        return stack->count() == 0 ? nullptr
                                   : dynamic_cast<const CommandSkinMarkupApplyBrush*>(stack->command(stack->count() - 1));
    }

    std::unique_ptr<QQmlApplicationEngine> qml;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
    BodySculpting::BodyModel* model = nullptr;
    TorvaneModeEditSkin* skin = nullptr;
    TorvaneModeEditSkinMarkup* markup = nullptr;
    SkinBrushEngine* brushes = nullptr;
    int image_height = 0;
    const VPoint2D belly{600, 450};
};

} // namespace

// Hovering with add skin draws the preview dab into the overlay (more red under the
// pointer) and leaves the skin map alone; moving off the canvas takes it away again.
TEST_F(SkinMarkupWindowTest, HoverPreviewShowsAndLeavingRemovesIt)
{
    const VPoint2D at(600, 350), far(420, 600);
    const std::vector<uint8_t> edits = bytes_of(*model->inq_skin_map().inq_edit_map());
    const int plain = overlay_at(at);
    EXPECT_EQ(overlay_at(far), plain);
    // The first move only enters the canvas.
    send(QEvent::MouseMove, VPoint2D(at.x - 20, at.y), Qt::NoButton, Qt::NoButton);
    send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    settle();
    save_test_picture(grab_window_picture(window), "skin_markup_hover");
    EXPECT_GT(overlay_at(at), plain);
    EXPECT_EQ(overlay_at(far), plain);
    EXPECT_EQ(bytes_of(*model->inq_skin_map().inq_edit_map()), edits);
    EXPECT_EQ(main->inq_undo_stack()->count(), 0);

    // Off the left canvas: the pointer goes to the window's far right.
    QTest::mouseMove(window, QPoint(window->width() - 4, window->height() / 2));
    settle();
    EXPECT_EQ(overlay_at(at), plain);
    EXPECT_EQ(bytes_of(*model->inq_skin_map().inq_edit_map()), edits);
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
    const std::vector<uint8_t> edits = bytes_of(*model->inq_skin_map().inq_edit_map());
    stroke(VPoint2D(550, 350), VPoint2D(650, 350), Qt::LeftButton);
    EXPECT_EQ(main->inq_undo_stack()->count(), 2);
    EXPECT_TRUE(skin->is_section_on());
    EXPECT_GT(edit_at(VPoint2D(600, 350)), 64);
    main->inq_undo_stack()->undo();
    EXPECT_FALSE(skin->is_section_on());
    EXPECT_EQ(bytes_of(*model->inq_skin_map().inq_edit_map()), edits);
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
    const std::vector<uint8_t> edits = bytes_of(*model->inq_skin_map().inq_edit_map());
    stroke(belly, VPoint2D(belly.x + 40, belly.y - 30), Qt::RightButton);
    save_test_picture(grab_window_picture(window), "skin_markup_belly_button");
    ASSERT_EQ(main->inq_undo_stack()->count(), 1);
    EXPECT_EQ(main->inq_undo_stack()->command(0)->id(), CommandSkinMarkupMoveBellyButton::command_id);
    EXPECT_EQ(brushes->inq_tool_kind(), SkinToolAddSkin);
    EXPECT_EQ(bytes_of(*model->inq_skin_map().inq_edit_map()), edits);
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
