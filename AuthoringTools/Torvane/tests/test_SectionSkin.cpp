// The skin section in the real window (offscreen and on an X server): its brushes, sliders
// show, with no note that the skin brushes do not follow edges; a burn stroke dragged on the right canvas is one undo step that darkens
// the picture there; right-button and Shift strokes paint with the opposite tool and the
// tool goes back. Driven through QTest on both canvases: the left canvas's hover preview,
// its removal on leaving, a left stroke as one command, the opposite tools on either
// canvas, and the skin keys over either canvas; quick moves leave a line of dabs, the brush
// follows the sliders from the start, Shift held before the pointer came counts, and the
// belly-button label shows only near its handle.
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCircleCursor.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawFace.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawMovablePoint.h"
#include "AuthoringTools/Torvane/Modes/CommandSkinApplyRetextureBrush.h"
#include "AuthoringTools/Torvane/Modes/CommandSkinMarkupApplyBrush.h"
#include "AuthoringTools/Torvane/Modes/SkinBrushEngine.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkin.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkinMarkup.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "FaceRetouch/Selection/GraphCutSegmenter.h"
#include "Utility/tests/RealPhotographTestSupport.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"

#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUndoStack>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using OrvixVisionLib::VPoint2D;

namespace {

class SectionSkin : public SessionFixture
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void SetUp() override
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr);
        ASSERT_NO_FATAL_FAILURE(open_skin_section(squares_photograph(), "skin.png"));
        skin = qobject_cast<TorvaneModeEditSkin*>(main->inq_mode_by_name(QStringLiteral("EDIT_SKIN")));
        ASSERT_NE(skin, nullptr);
        ASSERT_NE(skin->inq_brush_engine(), nullptr);
        main->inq_undo_stack()->clear();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // The window takes the keyboard, so that keys reach the canvas under the pointer.
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        park_pointer_off_window();
        // The skin mode shows both canvases: the left one widens over a short animation
        // while the right one narrows. A view fitted before that ends is kept at its
        // height, so the narrowed right canvas would show only the middle of the picture,
        // its edges at a different place from run to run. The picture is fitted once both
        // canvases, and the drawing canvases behind them, have their final widths.
        TorvaneCanvas* left = main->inq_left_canvas();
        TorvaneCanvas* right = main->inq_right_canvas();
        ASSERT_NE(left, nullptr);
        ASSERT_NE(right, nullptr);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return left->width() > 0 && std::abs(left->width() - right->width()) <= 1.0 &&
                       left->inq_canvas()->width() == int(left->width()) &&
                       right->inq_canvas()->width() == int(right->width()) &&
                       !main->inq_view_manager()->is_animating();
            },
            30000));
        main->inq_view_manager()->show_picture();
        settle();
        const OrvixVisionLib::VRect image = main->inq_view_manager()->inq_image_rect();
        const OrvixVisionLib::VRect inner(image.centre, image.width - 2.0, image.height - 2.0, 0.0);
        for (TorvaneCanvas* canvas : {left, right})
            ASSERT_TRUE(inner.inq_is_inside_rect(canvas->inq_canvas()->inq_visible_image_rect()))
                << "the whole photograph shows on both canvases";
    }
    void TearDown() override { engine.reset(); }

    // The photograph opened with the test person, a skin probability of 180 everywhere,
    // and the skin section shown.
    void open_skin_section(const QImage& photo, const char* name)
    {
        ASSERT_TRUE(open_person_on(*session, photo, path(name)));
        OrvixVisionLib::VImage probability(photo.height(), photo.width());
        for (int r = 0; r < photo.height(); ++r)
            for (int c = 0; c < photo.width(); ++c)
                *probability.inq_ptr(r, c, 0) = 180;
        session->inq_current_body_model()->set_skin_map(BodySculpting::SkinMap(probability));
        main->init_modes_for_project();
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
    }

    // Under an X server the real pointer rests where the server put it, often over the
    // window; its enter and leave events would reach the canvases between the test's own
    // moves. It goes to a corner of the screen the window does not cover, and the window
    // has taken the resulting leave before the test sends its input.
    void park_pointer_off_window()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        const QRect screen = window->screen()->geometry();
        const QPoint corner = screen.bottomRight() - QPoint(2, 2);
        ASSERT_FALSE(window->geometry().contains(corner)) << "the screen should be larger than the window";
        QCursor::setPos(window->screen(), corner);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QCursor::pos(window->screen()) == corner; }, 30000));
        settle();
    }

    // The window point that shows an image point on a canvas; it must lie inside the
    // canvas, clear of its edges, or the press would reach another item.
    QPoint window_point(const TorvaneCanvas* canvas, const VPoint2D& p) const
    {
        const QPointF local = canvas->inq_canvas()->inq_transform().map(QPointF(p.x, p.y));
        EXPECT_TRUE(QRectF(4.0, 4.0, canvas->width() - 8.0, canvas->height() - 8.0).contains(local))
            << "image point " << p.x << ", " << p.y << " falls at " << local.x() << ", " << local.y()
            << " on a canvas of " << canvas->width() << " x " << canvas->height();
        return canvas->mapToScene(local).toPoint();
    }
    // The pointer moved over a canvas with the buttons QTest holds and the modifiers given.
    void move_to(const TorvaneCanvas* canvas, const VPoint2D& p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseEvent(QTest::MouseMove, window, Qt::NoButton, modifiers, window_point(canvas, p));
    }
    // A QTest drag on a canvas: hover at the start, press, four moves, release; `held`
    // runs while the button is still down.
    void drag(const TorvaneCanvas* canvas, const VPoint2D& from, const VPoint2D& to, Qt::MouseButton button,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier, const std::function<void()>& held = {})
    {
        move_to(canvas, from, modifiers);
        QTest::mousePress(window, button, modifiers, window_point(canvas, from));
        for (int step = 1; step <= 4; ++step)
            move_to(canvas, VPoint2D(from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4),
                    modifiers);
        if (held)
            held();
        QTest::mouseRelease(window, button, modifiers, window_point(canvas, to));
        settle();
    }

    // The shared wait of the window tests: nothing left to redraw and two grabs agree.
    void settle() { wait_for_window_at_rest(window, main.get()); }
    QQuickItem* find_item(const QString& name) const { return find_window_item(window, name); }
    void click(const QString& name)
    {
        QQuickItem* item = find_item(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        settle();
    }

    TorvaneModeEditSkinMarkup* companion() const
    {
        return qobject_cast<TorvaneModeEditSkinMarkup*>(skin->inq_companion());
    }
    // The skin-selection overlay's index at an image point of the left canvas.
    int overlay_at(const VPoint2D& p) const
    {
        return companion()->inq_overlay()->pixelIndex(int(p.x), int(p.y));
    }
    // The left canvas as the window shows it.
    QImage left_canvas_picture() const
    {
        const QQuickItem* canvas = main->inq_left_canvas();
        return grab_window_picture(window).copy(
            canvas->mapRectToScene(QRectF(0, 0, canvas->width(), canvas->height())).toAlignedRect());
    }
    // The person's skin edits as bytes, row by row.
    std::vector<uint8_t> skin_edits() const
    {
        const ZGeneralPixelMap* map = session->inq_current_body_model()->inq_skin_map().inq_edit_map();
        std::vector<uint8_t> out;
        for (int y = 0; y < map->height; ++y)
            out.insert(out.end(), map->row(y), map->row(y) + map->width);
        return out;
    }
    // The person's skin edit byte at an image point (y up).
    int edit_at(const VPoint2D& p) const
    {
        const ZGeneralPixelMap* map = session->inq_current_body_model()->inq_skin_map().inq_edit_map();
        return map->row(map->height - 1 - int(p.y))[int(p.x)];
    }
    // The brush radius the size slider's value gives for the current person.
    double radius_of_size(double v) const
    {
        const BodySculpting::BodyModelFace* face = session->inq_current_body_model()->inq_face();
        EXPECT_NE(face, nullptr);
        return face != nullptr ? std::max(2.0, face->inq_face_rect().width * 0.5 * (v + 1.0) / 2.0) : 0.0;
    }
    // The name of the brush the section shows selected.
    QString selected_brush() const
    {
        QQuickItem* group = find_item(QStringLiteral("skin_brush_group"));
        QVariant name;
        if (group != nullptr)
            QMetaObject::invokeMethod(group, "inq_current_brush_name", Q_RETURN_ARG(QVariant, name));
        return name.toString();
    }
    // The mean grey of the right canvas's pixels showing an image rectangle.
    double right_canvas_grey(const QRectF& image) const
    {
        const QImage picture = right_canvas_picture(window);
        const QRect r = right_canvas_rect_of(window, *main, image);
        double sum = 0.0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                sum += qGray(picture.pixel(x, y));
        return r.isEmpty() ? 0.0 : sum / (double(r.width()) * r.height());
    }

    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
    TorvaneModeEditSkin* skin = nullptr;
};

} // namespace

TEST_F(SectionSkin, BrushesSlidersAndAStrokeOnTheRightCanvas)
{
    ASSERT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
    for (const char* name : {"skin_brush_group", "skin_select_slider", "smooth_skin", "tuck_belly", "belly_button",
                             "revert_skin_brushes"}) {
        QQuickItem* item = find_item(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr) << name;
        EXPECT_TRUE(item->isVisible()) << name;
    }
    click(QStringLiteral("ButtonSmoothSkin"));
    EXPECT_EQ(skin->inq_brush_engine()->inq_tool_kind(), SkinToolSmoothSkin);
    QQuickItem* note = find_item(QStringLiteral("skin_note"));
    ASSERT_NE(note, nullptr);
    // The smart skin brushes follow colour edges: no notice says they do not.
    EXPECT_FALSE(note->isVisible() && note->property("text").toString().contains(QStringLiteral("not available yet")));
    save_test_picture(grab_window_picture(window), "skin_section");

    click(QStringLiteral("ButtonBurn"));
    ASSERT_EQ(skin->inq_brush_engine()->inq_tool_kind(), SkinToolBurn);
    skin->set_tool_strength(QStringLiteral("burn"), 1.0);
    const QImage before = right_canvas_picture(window);
    drag_on_right_canvas(window, *main, VPoint2D(300, 300), VPoint2D(420, 300));
    settle();
    EXPECT_EQ(main->inq_undo_stack()->count(), 1);
    // The burn shows on the right canvas along the stroke (the light squares darken by 8 %,
    // more than the comparison's tolerance) and nowhere far from it.
    const QImage burnt = right_canvas_picture(window);
    EXPECT_GT(changed_fraction(before, burnt, right_canvas_rect_of(window, *main, QRectF(320, 295, 80, 10))), 0.15);
    EXPECT_EQ(changed_fraction(before, burnt, right_canvas_rect_of(window, *main, QRectF(300, 500, 120, 100))), 0.0);
    EXPECT_FALSE(skin->is_stroke_in_progress());
    save_test_picture(grab_window_picture(window), "skin_section_burn");

    // Right button: dodge while held, burn again after; Shift the same.
    for (const auto& [button, modifiers] : {std::pair{Qt::RightButton, Qt::KeyboardModifiers(Qt::NoModifier)},
                                            std::pair{Qt::LeftButton, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
        const int steps = main->inq_undo_stack()->count();
        send_to_right_canvas(window, *main, QEvent::MouseButtonPress, VPoint2D(300, 200), button, button, modifiers);
        EXPECT_EQ(skin->inq_brush_engine()->inq_tool_kind(), SkinToolDodge);
        send_to_right_canvas(window, *main, QEvent::MouseMove, VPoint2D(340, 200), Qt::NoButton, button, modifiers);
        // The stroke shows live over the right canvas, around the points dabbed.
        ASSERT_NE(skin->inq_stroke_overlay(), nullptr);
        EXPECT_GT(skin->inq_stroke_overlay()->pixelIndex(300, 200), 0);
        EXPECT_GT(skin->inq_stroke_overlay()->pixelIndex(340, 200), 0);
        EXPECT_EQ(skin->inq_stroke_overlay()->pixelIndex(320, 400), 0);
        if (button == Qt::RightButton)
            save_test_picture(grab_window_picture(window), "skin_section_live_stroke");
        send_to_right_canvas(window, *main, QEvent::MouseButtonRelease, VPoint2D(340, 200), button, Qt::NoButton,
                             modifiers);
        settle();
        EXPECT_EQ(skin->inq_brush_engine()->inq_tool_kind(), SkinToolBurn);
        EXPECT_EQ(main->inq_undo_stack()->count(), steps + 1);
        EXPECT_EQ(skin->inq_stroke_overlay()->pixelIndex(300, 200), 0);
    }
    save_test_picture(grab_window_picture(window), "skin_section_dodge");
}

// The skin keys over the right canvas: "]" widens the brush (the size slider moves and the
// engine's radius grows), "[" narrows it again, ")" raises the strength, Tab selects the
// next brush.
TEST_F(SectionSkin, KeysChangeSizeStrengthAndTool)
{
    click(QStringLiteral("ButtonDodge"));
    ASSERT_EQ(skin->inq_brush_engine()->inq_tool_kind(), SkinToolDodge);
    QQuickItem* group = find_item(QStringLiteral("skin_brush_group"));
    ASSERT_NE(group, nullptr);
    send_to_right_canvas(window, *main, QEvent::MouseMove, VPoint2D(300, 300), Qt::NoButton, Qt::NoButton);
    const double size = group->property("sizeValue").toDouble();
    const double radius = skin->inq_brush_engine()->inq_radius();
    const double strength = skin->inq_brush_engine()->inq_strength();
    QTest::keyClick(window, Qt::Key_BracketRight);
    settle();
    EXPECT_NEAR(group->property("sizeValue").toDouble(), size + 0.1, 1e-6);
    EXPECT_GT(skin->inq_brush_engine()->inq_radius(), radius);
    QTest::keyClick(window, Qt::Key_BracketLeft);
    settle();
    EXPECT_NEAR(group->property("sizeValue").toDouble(), size, 1e-6);
    EXPECT_NEAR(skin->inq_brush_engine()->inq_radius(), radius, 1e-6);
    QTest::keyClick(window, Qt::Key_ParenRight);
    settle();
    EXPECT_NEAR(skin->inq_brush_engine()->inq_strength(), strength + 0.05, 1e-6);
    QTest::keyClick(window, Qt::Key_Tab);
    settle();
    EXPECT_EQ(skin->inq_brush_engine()->inq_tool_kind(), SkinToolBurn);
    save_test_picture(grab_window_picture(window), "skin_section_keys");
}

// The left canvas driven through QTest: hovering with remove skin lowers the overlay
// under the pointer (the skin is selected everywhere) without an undo step or a change to
// the skin; moving over to the right canvas takes the preview away; a stroke is exactly
// one remove-skin command, and undoing it gives the skin back byte for byte.
TEST_F(SectionSkin, LeftCanvasHoverLeaveAndStroke)
{
    click(QStringLiteral("ButtonRemoveSkin"));
    ASSERT_EQ(skin->inq_brush_engine()->inq_tool_kind(), SkinToolRemoveSkin);
    ASSERT_NE(companion(), nullptr);
    ASSERT_NE(companion()->inq_overlay(), nullptr);
    TorvaneCanvas* left = main->inq_left_canvas();
    const VPoint2D at(600, 350), far(600, 120);
    const int plain = overlay_at(at);
    const std::vector<uint8_t> edits = skin_edits();
    const QImage before = left_canvas_picture();

    move_to(left, VPoint2D(at.x - 30, at.y));
    move_to(left, at);
    settle();
    save_test_picture(grab_window_picture(window), "skin_section_left_hover");
    EXPECT_LT(overlay_at(at), plain);
    EXPECT_EQ(overlay_at(far), plain);
    EXPECT_EQ(skin_edits(), edits);
    EXPECT_EQ(main->inq_undo_stack()->count(), 0);
    EXPECT_TRUE(companion()->inq_cursor()->is_visible());

    move_to(main->inq_right_canvas(), at);
    settle();
    save_test_picture(grab_window_picture(window), "skin_section_left_left");
    EXPECT_EQ(overlay_at(at), plain);
    EXPECT_EQ(skin_edits(), edits);
    EXPECT_FALSE(companion()->inq_cursor()->is_visible());
    // The window shows it too: the left canvas looks as before the pointer came.
    const QImage after = left_canvas_picture();
    EXPECT_EQ(changed_fraction(before, after, before.rect()), 0.0);

    drag(left, VPoint2D(540, 350), VPoint2D(660, 350), Qt::LeftButton);
    save_test_picture(grab_window_picture(window), "skin_section_left_stroke");
    ASSERT_EQ(main->inq_undo_stack()->count(), 1);
    const auto* command = dynamic_cast<const CommandSkinMarkupApplyBrush*>(main->inq_undo_stack()->command(0));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->inq_tool_kind(), SkinToolRemoveSkin);
    EXPECT_LT(overlay_at(at), plain);
    EXPECT_FALSE(companion()->is_stroke_in_progress());
    EXPECT_FALSE(skin->is_stroke_in_progress());
    EXPECT_NE(skin_edits(), edits);
    main->inq_undo_stack()->undo();
    EXPECT_EQ(skin_edits(), edits);
}

// On either canvas the right button and a held Shift paint with the opposite tool while
// the stroke lasts, the section showing that tool selected, and choose the section's tool
// again afterwards; each stroke is one undo step that does what the opposite tool does.
TEST_F(SectionSkin, OppositeToolOnBothCanvases)
{
    struct Case
    {
        bool left_canvas;
        bool shift;
        const char* button_name;
        SkinToolKind tool, opposite;
    };
    const Case cases[] = {{true, false, "ButtonAddSkin", SkinToolAddSkin, SkinToolRemoveSkin},
                          {true, true, "ButtonAddSkin", SkinToolAddSkin, SkinToolRemoveSkin},
                          {false, false, "ButtonBurn", SkinToolBurn, SkinToolDodge},
                          {false, true, "ButtonBurn", SkinToolBurn, SkinToolDodge}};
    double y = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left_canvas ? "left" : "right") + (c.shift ? " canvas, Shift" : " canvas, right button"));
        click(QString::fromLatin1(c.button_name));
        ASSERT_EQ(skin->inq_brush_engine()->inq_tool_kind(), c.tool);
        skin->set_tool_strength(QStringLiteral("burn"), 1.0);
        skin->set_tool_strength(QStringLiteral("dodge"), 1.0);
        TorvaneCanvas* canvas = c.left_canvas ? main->inq_left_canvas() : main->inq_right_canvas();
        const VPoint2D from(500, y), to(700, y);
        const QRectF along(540, y - 4, 120, 8);
        const int steps = main->inq_undo_stack()->count();
        const std::vector<uint8_t> edits = skin_edits();
        const double grey = right_canvas_grey(along);
        const Qt::MouseButton button = c.shift ? Qt::LeftButton : Qt::RightButton;
        const Qt::KeyboardModifiers modifiers = c.shift ? Qt::ShiftModifier : Qt::NoModifier;
        move_to(canvas, from);
        if (c.shift)
            QTest::keyPress(window, Qt::Key_Shift);
        SkinToolKind held = SkinToolNone;
        QString held_brush;
        drag(canvas, from, to, button, modifiers, [&] {
            held = skin->inq_brush_engine()->inq_tool_kind();
            held_brush = selected_brush();
            if (c.left_canvas == c.shift)
                save_test_picture(grab_window_picture(window), c.left_canvas ? "skin_section_left_shift_stroke"
                                                                              : "skin_section_right_button_stroke");
        });
        if (c.shift)
            QTest::keyRelease(window, Qt::Key_Shift);
        settle();
        EXPECT_EQ(held, c.opposite);
        EXPECT_EQ(skin->inq_brush_engine()->inq_tool_kind(), c.tool);
        // The section shows the brush that paints: the opposite one while held.
        EXPECT_EQ(held_brush, SkinBrushEngine::inq_tool_name(c.opposite));
        EXPECT_EQ(selected_brush(), SkinBrushEngine::inq_tool_name(c.tool));
        ASSERT_EQ(main->inq_undo_stack()->count(), steps + 1);
        const QUndoCommand* top = main->inq_undo_stack()->command(steps);
        if (c.left_canvas) {
            const auto* command = dynamic_cast<const CommandSkinMarkupApplyBrush*>(top);
            ASSERT_NE(command, nullptr);
            EXPECT_EQ(command->inq_tool_kind(), c.opposite);
            EXPECT_NE(skin_edits(), edits);
        } else {
            EXPECT_EQ(top->id(), CommandSkinApplyRetextureBrush::command_id);
            // Dodge lightens the picture along the stroke.
            EXPECT_GT(right_canvas_grey(along), grey + 2.0);
        }
        y += 100;
    }
    save_test_picture(grab_window_picture(window), "skin_section_opposite_strokes");
}

// The skin keys over either canvas, typed through QTest: ( and 9 lower the second slider
// by 0.05, ) and 0 raise it, [ and { narrow the brush by 0.1, ] and } widen it, and the
// brush follows the sliders; Tab selects the next brush, also when typed again. No key
// makes an undo step.
TEST_F(SectionSkin, KeysOnBothCanvases)
{
    struct Key
    {
        Qt::Key key;
        double size_step, strength_step;
    };
    const Key keys[] = {{Qt::Key_ParenLeft, 0.0, -0.05},   {Qt::Key_ParenRight, 0.0, 0.05}, {Qt::Key_9, 0.0, -0.05},
                        {Qt::Key_0, 0.0, 0.05},            {Qt::Key_BracketLeft, -0.1, 0.0}, {Qt::Key_BracketRight, 0.1, 0.0},
                        {Qt::Key_BraceLeft, -0.1, 0.0},     {Qt::Key_BraceRight, 0.1, 0.0}};
    QQuickItem* group = find_item(QStringLiteral("skin_brush_group"));
    ASSERT_NE(group, nullptr);
    SkinBrushEngine* engine = skin->inq_brush_engine();
    for (const bool left_canvas : {true, false}) {
        SCOPED_TRACE(left_canvas ? "left canvas" : "right canvas");
        // The section gives the sliders' values to the brush when a brush is chosen; the
        // brush shown at the start is not one the user chose (see the first iteration).
        if (left_canvas)
            click(QStringLiteral("ButtonRemoveSkin"));
        click(QString::fromLatin1(left_canvas ? "ButtonAddSkin" : "ButtonDodge"));
        TorvaneCanvas* canvas = left_canvas ? main->inq_left_canvas() : main->inq_right_canvas();
        move_to(canvas, VPoint2D(560, 330));
        move_to(canvas, VPoint2D(600, 350));
        settle();
        for (const Key& k : keys) {
            SCOPED_TRACE(QKeySequence(k.key).toString().toStdString());
            const double size = group->property("sizeValue").toDouble();
            const double strength = group->property("strengthValue").toDouble();
            const double radius = engine->inq_radius();
            QTest::keyClick(window, k.key);
            EXPECT_NEAR(group->property("sizeValue").toDouble(), size + k.size_step, 1e-6);
            EXPECT_NEAR(group->property("strengthValue").toDouble(), strength + k.strength_step, 1e-6);
            EXPECT_NEAR(engine->is_markup_tool() ? engine->inq_detector_size() : engine->inq_strength(),
                        group->property("strengthValue").toDouble(), 1e-6);
            if (k.size_step > 0.0)
                EXPECT_GT(engine->inq_radius(), radius);
            else if (k.size_step < 0.0)
                EXPECT_LT(engine->inq_radius(), radius);
            else
                EXPECT_EQ(engine->inq_radius(), radius);
        }
        const SkinToolKind next = left_canvas ? SkinToolRemoveSkin : SkinToolBurn;
        QTest::keyClick(window, Qt::Key_Tab);
        EXPECT_EQ(engine->inq_tool_kind(), next);
        QTest::keyClick(window, Qt::Key_Tab);
        EXPECT_NE(engine->inq_tool_kind(), next) << "a second Tab over the canvas selects the brush after";
        EXPECT_EQ(main->inq_undo_stack()->count(), 0);
    }
    save_test_picture(grab_window_picture(window), "skin_section_keys_both_canvases");
}

// A quick drag, pressed and let go with a single move between far-apart points, leaves a
// line without gaps on either canvas (remove skin on the left, dodge on the right, both
// changing the skin edits under the stroke), where the two ends' dabs alone would not
// meet. A slow drag along the same length gives the same stroke: in every column away
// from the ends the same rows are changed (within the pointer's rounding to window
// pixels) and the middle row alike.
TEST_F(SectionSkin, QuickMovesLeaveAContinuousStroke)
{
    struct Case
    {
        bool left_canvas;
        const char* button_name;
        double x0, x1;
        bool lowers;
    };
    const Case cases[] = {{true, "ButtonRemoveSkin", 150, 550, true}, {false, "ButtonDodge", 650, 1050, false}};
    const double fast_y = 520, slow_y = 240;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left_canvas ? "left canvas" : "right canvas");
        click(QString::fromLatin1(c.button_name));
        SkinBrushEngine* engine = skin->inq_brush_engine();
        TorvaneCanvas* canvas = c.left_canvas ? main->inq_left_canvas() : main->inq_right_canvas();
        // A wide brush at full strength, typed as a user would, so that the grab shows it.
        move_to(canvas, VPoint2D(c.x0, 400));
        for (int k = 0; k < 10; ++k)
            QTest::keyClick(window, Qt::Key_BracketRight);
        for (int k = 0; k < 10; ++k)
            QTest::keyClick(window, Qt::Key_ParenRight);
        settle();
        ASSERT_NEAR(engine->is_markup_tool() ? engine->inq_detector_size() : engine->inq_strength(), 1.0, 1e-6);
        const double reach = engine->inq_segmenter().inq_outer_radius();
        ASSERT_GT(reach, 4.0);
        ASSERT_GT(c.x1 - c.x0, 2.0 * reach + 8.0) << "the two ends' dabs alone should leave a gap";
        ASSERT_LT(2.0 * reach + 8.0, fast_y - slow_y) << "the two strokes should stay apart";
        const ZIntRect face = engine->inq_face_box();
        const int image_height = engine->inq_stroke_mask().height;
        for (const double y : {fast_y, slow_y})
            ASSERT_FALSE(face.intersects(ZIntRect(int(c.x0 - reach), image_height - int(y + reach), int(c.x1 + reach),
                                                  image_height - int(y - reach))))
                << "the strokes should stay clear of the face";
        const int steps = main->inq_undo_stack()->count();
        const auto changed = [&](const VPoint2D& p) { return c.lowers ? edit_at(p) < 64 : edit_at(p) > 64; };

        // The right canvas's grey along the quick stroke, in pieces of 20 image pixels.
        const auto greys_along = [&] {
            std::vector<double> greys;
            for (double x = c.x0; x + 20.0 <= c.x1; x += 20.0)
                greys.push_back(right_canvas_grey(QRectF(x, fast_y - 2.0, 20.0, 4.0)));
            return greys;
        };
        const std::vector<double> grey_before = greys_along();
        move_to(canvas, VPoint2D(c.x0, fast_y));
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, window_point(canvas, VPoint2D(c.x0, fast_y)));
        move_to(canvas, VPoint2D(c.x1, fast_y));
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, window_point(canvas, VPoint2D(c.x1, fast_y)));
        settle();
        ASSERT_EQ(main->inq_undo_stack()->count(), steps + 1);
        int gaps = 0;
        for (double x = c.x0; x <= c.x1; x += 1.0)
            gaps += changed(VPoint2D(x, fast_y)) ? 0 : 1;
        EXPECT_EQ(gaps, 0) << "pixels left out along the quick stroke";
        if (!c.left_canvas) {
            // Dodge shows lighter on the right canvas all along the line (the brush ring
            // moved off it first).
            move_to(canvas, VPoint2D(c.x0 + 200, 400));
            settle();
            const std::vector<double> grey_after = greys_along();
            for (std::size_t i = 0; i < grey_before.size(); ++i)
                EXPECT_GT(grey_after[i], grey_before[i] + 1.0) << "piece " << i;
        }

        move_to(canvas, VPoint2D(c.x0, slow_y));
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, window_point(canvas, VPoint2D(c.x0, slow_y)));
        for (double x = c.x0 + 2.0; x <= c.x1; x += 2.0)
            move_to(canvas, VPoint2D(x, slow_y));
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, window_point(canvas, VPoint2D(c.x1, slow_y)));
        settle();
        ASSERT_EQ(main->inq_undo_stack()->count(), steps + 2);
        // The two strokes, quick above and slow below, three times enlarged.
        const QTransform to_scene = canvas->inq_canvas()->inq_transform() *
                                    QTransform::fromTranslate(canvas->mapToScene(QPointF(0, 0)).x(),
                                                              canvas->mapToScene(QPointF(0, 0)).y());
        const QRect strokes = to_scene.mapRect(QRectF(c.x0 - 30, slow_y - 60, c.x1 - c.x0 + 60, fast_y - slow_y + 120))
                                  .toAlignedRect();
        const QImage shown = grab_window_picture(window).copy(strokes);
        save_test_picture(shown.scaled(shown.size() * 3), c.left_canvas ? "skin_section_quick_and_slow_left"
                                                                        : "skin_section_quick_and_slow_right");
        for (double x = c.x0 + reach; x <= c.x1 - reach; x += 1.0) {
            int fast_rows = 0, slow_rows = 0;
            for (double d = -reach - 2.0; d <= reach + 2.0; d += 1.0) {
                fast_rows += changed(VPoint2D(x, fast_y + d)) ? 1 : 0;
                slow_rows += changed(VPoint2D(x, slow_y + d)) ? 1 : 0;
            }
            EXPECT_NEAR(fast_rows, slow_rows, 4.0) << "column " << x;
            EXPECT_EQ(edit_at(VPoint2D(x, fast_y)), edit_at(VPoint2D(x, slow_y))) << "column " << x;
            if (::testing::Test::HasFailure())
                break;
        }
    }
}

// The brush paints at the sizes the section's sliders show from the start, before any
// key or slider move, and so does the brush made for the next document, with the size
// the user gave it in the first one: its radius follows the size slider for the person's
// face, its detector size the second slider, and the left cursor's ring has that radius.
TEST_F(SectionSkin, BrushFollowsItsSlidersFromTheStart)
{
    QQuickItem* group = find_item(QStringLiteral("skin_brush_group"));
    ASSERT_NE(group, nullptr);
    const auto expect_as_sliders = [&](const char* picture) {
        SkinBrushEngine* engine = skin->inq_brush_engine();
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->inq_tool_kind(), SkinToolAddSkin);
        EXPECT_EQ(selected_brush(), QStringLiteral("add skin"));
        const double r = radius_of_size(group->property("sizeValue").toDouble());
        EXPECT_NEAR(engine->inq_radius(), r, 1e-6);
        EXPECT_NEAR(engine->inq_detector_size(), group->property("strengthValue").toDouble(), 1e-6);
        EXPECT_NEAR(companion()->inq_cursor()->inq_radius(), r, 1e-6);
        move_to(main->inq_left_canvas(), VPoint2D(560, 330));
        move_to(main->inq_left_canvas(), VPoint2D(600, 350));
        settle();
        EXPECT_TRUE(companion()->inq_cursor()->is_visible());
        save_test_picture(grab_window_picture(window), picture);
    };
    expect_as_sliders("skin_section_brush_at_start");
    // The default size and strength the section starts with.
    EXPECT_NEAR(group->property("sizeValue").toDouble(), std::log10(0.5), 1e-6);
    EXPECT_NEAR(group->property("strengthValue").toDouble(), 0.5, 1e-6);

    QTest::keyClick(window, Qt::Key_BracketRight);
    QTest::keyClick(window, Qt::Key_BracketRight);
    settle();
    const double size = group->property("sizeValue").toDouble();
    EXPECT_NEAR(size, std::log10(0.5) + 0.2, 1e-6);

    // A new document: its person has a face of another width.
    session->close();
    ASSERT_NO_FATAL_FAILURE(open_skin_section(squares_photograph().scaled(900, 525), "next.png"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main->inq_view_manager()->is_animating(); }, 30000));
    main->inq_view_manager()->show_picture();
    settle();
    EXPECT_NEAR(group->property("sizeValue").toDouble(), size, 1e-6);
    expect_as_sliders("skin_section_brush_next_document");
}

// Shift held down while the pointer was over the right canvas (its key press went there)
// still paints remove skin with add skin chosen when a left-button drag starts on the
// left canvas with Shift held; the section shows remove skin while the button is down and
// add skin again once it is let go, and letting Shift go afterwards changes nothing.
TEST_F(SectionSkin, ShiftHeldBeforeThePointerCameToTheLeftCanvas)
{
    click(QStringLiteral("ButtonAddSkin"));
    TorvaneCanvas* left = main->inq_left_canvas();
    move_to(main->inq_right_canvas(), VPoint2D(600, 300));
    QTest::keyPress(window, Qt::Key_Shift);
    settle();
    EXPECT_EQ(skin->inq_brush_engine()->inq_tool_kind(), SkinToolAddSkin);
    const std::vector<uint8_t> edits = skin_edits();
    SkinToolKind held = SkinToolNone;
    QString held_brush;
    drag(left, VPoint2D(500, 300), VPoint2D(700, 300), Qt::LeftButton, Qt::ShiftModifier, [&] {
        held = skin->inq_brush_engine()->inq_tool_kind();
        held_brush = selected_brush();
    });
    EXPECT_EQ(held, SkinToolRemoveSkin);
    EXPECT_EQ(held_brush, QStringLiteral("remove skin"));
    EXPECT_EQ(skin->inq_brush_engine()->inq_tool_kind(), SkinToolAddSkin);
    EXPECT_EQ(selected_brush(), QStringLiteral("add skin"));
    QTest::keyRelease(window, Qt::Key_Shift);
    settle();
    EXPECT_EQ(skin->inq_brush_engine()->inq_tool_kind(), SkinToolAddSkin);
    EXPECT_EQ(selected_brush(), QStringLiteral("add skin"));
    ASSERT_EQ(main->inq_undo_stack()->count(), 1);
    const auto* command = dynamic_cast<const CommandSkinMarkupApplyBrush*>(main->inq_undo_stack()->command(0));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->inq_tool_kind(), SkinToolRemoveSkin);
    EXPECT_LT(edit_at(VPoint2D(600, 300)), 64);
    EXPECT_NE(skin_edits(), edits);
}

// The belly-button handle's label stays off the belly while the pointer is elsewhere and
// shows beside the handle, which stays in sight, while the pointer is near it; a drag of
// the handle hides it again and is one undo step.
TEST_F(SectionSkin, BellyButtonLabelShowsOnlyNearItsHandle)
{
    TorvaneDrawMovablePoint* handle = companion()->inq_belly_button_draw();
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(handle->visible);
    TorvaneCanvas* left = main->inq_left_canvas();
    const VPoint2D at(handle->position.x(), handle->position.y());
    const VPoint2D away(at.x > 600 ? at.x - 400 : at.x + 400, at.y);
    const QTransform view = left->inq_canvas()->inq_transform();
    const double ring = handle->size * TorvaneDrawMovablePoint::inq_view_scale(view);
    // The widget pixels beside the handle, where the label stands when it shows.
    const QPointF centre = view.map(handle->position);
    const QRect beside = QRectF(centre.x() + ring + 6.0, centre.y() + 2.0, 60.0, 12.0).toAlignedRect();
    const auto label_pixels = [&](const QImage& picture) {
        int n = 0;
        for (int y = beside.top(); y <= beside.bottom(); ++y)
            for (int x = beside.left(); x <= beside.right(); ++x)
                n += picture.valid(x, y) && qGray(picture.pixel(x, y)) < 40 ? 1 : 0;
        return n;
    };
    const auto handle_is_white = [&](const QImage& picture) {
        const QPoint c = centre.toPoint();
        return picture.valid(c) && qGray(picture.pixel(c)) > 200;
    };

    move_to(left, away);
    settle();
    EXPECT_FALSE(handle->show_label);
    QImage picture = left_canvas_picture();
    save_test_picture(picture, "skin_section_belly_label_away");
    EXPECT_EQ(label_pixels(picture), 0);
    EXPECT_TRUE(handle_is_white(picture));

    // Near, not on it: the label beside a handle still filled.
    const double near = (ring + 0.5 * TorvaneModeEditSkinMarkup::belly_button_label_reach) /
                        TorvaneDrawMovablePoint::inq_view_scale(view);
    move_to(left, VPoint2D(at.x > 600 ? at.x - near : at.x + near, at.y));
    settle();
    EXPECT_TRUE(handle->show_label);
    picture = left_canvas_picture();
    save_test_picture(grab_window_picture(window), "skin_section_belly_label_near");
    EXPECT_GT(label_pixels(picture), beside.width() * beside.height() / 3);
    EXPECT_TRUE(handle_is_white(picture));

    move_to(left, at);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, window_point(left, at));
    move_to(left, VPoint2D(at.x + 30, at.y - 20));
    EXPECT_FALSE(handle->show_label) << "no label while the handle is dragged";
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, window_point(left, VPoint2D(at.x + 30, at.y - 20)));
    settle();
    EXPECT_EQ(main->inq_undo_stack()->count(), 1);
    move_to(left, away);
    settle();
    EXPECT_FALSE(handle->show_label);
}

// Without the torso templates the tummy-tuck slider is disabled, and the whole of its reason
// reads below it, wrapped inside the column, above the belly-button choice.
TEST_F(SectionSkin, DisabledTuckShowsItsWholeReason)
{
    QQuickItem* reason = find_item(QStringLiteral("reason_tuck_belly"));
    QQuickItem* slider = find_item(QStringLiteral("tuck_belly"));
    QQuickItem* belly = find_item(QStringLiteral("belly_button"));
    ASSERT_TRUE(reason != nullptr && slider != nullptr && belly != nullptr);
    ASSERT_FALSE(slider->isEnabled()) << "the test data holds no torso templates";
    ASSERT_TRUE(reason->isVisible());
    EXPECT_EQ(reason->property("text").toString(),
              QStringLiteral("The tummy tuck needs the torso templates, which are not installed."));
    EXPECT_FALSE(reason->property("truncated").toBool());
    EXPECT_GE(reason->property("lineCount").toInt(), 2);
    const QRectF shown = reason->mapRectToScene(QRectF(0, 0, reason->width(), reason->height()));
    const QRectF column = slider->mapRectToScene(QRectF(0, 0, slider->width(), slider->height()));
    EXPECT_LE(shown.right(), column.right() + 0.5);
    EXPECT_GE(shown.top(), column.bottom());
    // Everything the text paints lies inside its box, and the next control starts below it.
    EXPECT_LE(reason->property("contentHeight").toDouble(), reason->height() + 0.5);
    EXPECT_LE(reason->property("contentWidth").toDouble(), reason->width() + 0.5);
    EXPECT_GE(belly->mapToScene(QPointF(0, 0)).y(), shown.bottom());

    // The control column scrolled so that the reason shows, for the picture.
    for (QQuickItem* p = reason->parentItem(); p != nullptr; p = p->parentItem())
        if (p->inherits("QQuickFlickable")) {
            const double most = std::max(0.0, p->property("contentHeight").toDouble() - p->height());
            p->setProperty("contentY", most);
            break;
        }
    settle();
    save_test_picture(grab_window_picture(window), "skin_section_tuck_reason");
}

// An add-skin stroke dragged with QTest along the edge between the pitch and the boards of
// a real photograph (the football picture of opencv-doc's examples) raises the skin edits on
// the grass it is painted on and leaves the boards beyond the edge almost untouched; the
// section shows no notice about the brushes, and undoing the stroke gives the skin edits
// back byte for byte.
TEST_F(SectionSkin, AddSkinStrokeAlongAPhotographsColourEdge)
{
    std::string reason;
    const QString file = fetch_opencv_example_photograph(QStringLiteral("messi5.jpg"), reason);
    if (file.isEmpty())
        GTEST_SKIP() << reason;
    const QImage photo = QImage(file).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(photo.isNull());
    ASSERT_NO_FATAL_FAILURE(open_skin_section(photo, "messi5.png"));
    main->inq_view_manager()->show_picture();
    settle();
    main->inq_undo_stack()->clear();
    click(QStringLiteral("ButtonAddSkin"));
    ASSERT_EQ(skin->inq_brush_engine()->inq_tool_kind(), SkinToolAddSkin);
    EXPECT_FALSE(skin->inq_section_note().contains(QStringLiteral("not available yet")));
    // A brush of about ten pixels for the test person's face.
    const BodySculpting::BodyModelFace* face = session->inq_current_body_model()->inq_face();
    ASSERT_NE(face, nullptr);
    skin->set_tool_radius(QStringLiteral("add skin"), std::clamp(40.0 / face->inq_face_rect().width - 1.0, -1.0, 1.0));
    settle();
    const double radius = skin->inq_brush_engine()->inq_radius();
    ASSERT_GE(radius, 6.0);
    ASSERT_LE(radius, 14.0);

    // The pitch's top edge under the boards on the left, in rows from the top.
    auto grass = [&](int x, int y) {
        const QRgb p = photo.pixel(x, y);
        return qGreen(p) > 60 && qGreen(p) > qRed(p) + 25 && qGreen(p) > qBlue(p) + 25;
    };
    const int x0 = 20, x1 = 180;
    int edge = 0;
    for (int x = x0; x <= x1; x += 10) {
        int top = -1;
        for (int y = 200; y < photo.height() - 20 && top < 0; ++y) {
            bool all = true;
            for (int k = 0; k < 20 && all; ++k)
                all = grass(x, y + k);
            if (all)
                top = y;
        }
        ASSERT_GT(top, 0) << "no pitch under column " << x;
        edge = std::max(edge, top);
    }
    // Canvas points and edit_at address the picture's rows from its top, as it is shown.
    const std::vector<uint8_t> edits = skin_edits();
    const int neutral = edit_at(VPoint2D(100, edge + 6));

    drag(main->inq_left_canvas(), VPoint2D(x0, edge + 6), VPoint2D(x1, edge + 6), Qt::LeftButton);
    save_test_picture(grab_window_picture(window), "skin_section_add_skin_pitch_edge");
    ASSERT_EQ(main->inq_undo_stack()->count(), 1);
    int raised = 0, largest_above = 0, smallest_on_grass = 255;
    const int columns = x1 - x0 - 19;
    for (int x = x0 + 10; x <= x1 - 10; ++x) {
        const int on_grass = edit_at(VPoint2D(x, edge + 6)) - neutral;
        raised += on_grass > 0;
        smallest_on_grass = std::min(smallest_on_grass, on_grass);
        for (int row = edge - 8; row < edge - 3; ++row)
            largest_above = std::max(largest_above, std::abs(edit_at(VPoint2D(x, row)) - neutral));
    }
    EXPECT_GE(raised, columns * 9 / 10) << "the grass along the stroke is added";
    EXPECT_GT(smallest_on_grass, 0);
    EXPECT_LE(4 * largest_above, smallest_on_grass)
        << "the boards beyond the edge change at most a quarter of the grass's least change";
    EXPECT_FALSE(skin->inq_section_note().contains(QStringLiteral("not available yet")));
    main->inq_undo_stack()->undo();
    settle();
    EXPECT_EQ(skin_edits(), edits);
}

// The person's face box, kept in the skin map as its face ellipse, stands on both canvases,
// and an add-skin stroke dragged across the face raises the skin edits on either side of it
// and leaves the inner face as it was: after the skin section opened, after the face box
// moved in the markup, and after the project was saved and opened again.
TEST_F(SectionSkin, FaceBoxOnBothCanvasesKeepsTheInnerFaceOutOfTheSkin)
{
    BodySculpting::BodyModel* person = session->inq_current_body_model();
    ASSERT_NE(person, nullptr);
    const auto stroke_across_face = [&](const char* picture, double row_offset) {
        const OrvixVisionLib::VRect face = session->inq_current_body_model()->inq_face()->inq_face_rect();
        const OrvixVisionLib::VEllipse ellipse =
            session->inq_current_body_model()->inq_skin_map().inq_exclusion_ellipse();
        ASSERT_GT(ellipse.width, 0.0);
        EXPECT_NEAR(ellipse.centre.x, face.centre.x, 1e-3);
        EXPECT_NEAR(ellipse.centre.y, face.centre.y, 1e-3);
        EXPECT_NEAR(ellipse.width, 0.9 * face.width, 1e-3) << "the face box at 0.75 of its width, scaled by 1.2";
        // The face box on both canvases, where the ellipse is.
        for (TorvaneDrawFace* box : {skin->inq_face_box_draw(), companion()->inq_face_box_draw()}) {
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->visible);
            EXPECT_NEAR(box->inq_rect().centre.x, ellipse.centre.x, 1e-3);
            EXPECT_NEAR(box->inq_rect().centre.y, ellipse.centre.y, 1e-3);
        }
        click(QStringLiteral("ButtonAddSkin"));
        ASSERT_EQ(skin->inq_brush_engine()->inq_tool_kind(), SkinToolAddSkin);
        skin->set_tool_radius(QStringLiteral("add skin"), std::clamp(40.0 / face.width - 1.0, -1.0, 1.0));
        settle();
        const double y = face.centre.y + row_offset * face.height;
        const VPoint2D left(face.centre.x - 0.8 * face.width, y);
        const VPoint2D right(face.centre.x + 0.8 * face.width, y);
        const int left_before = edit_at(left), right_before = edit_at(right);
        std::vector<int> edits_before(5);
        for (double dx : {-0.2, -0.1, 0.0, 0.1, 0.2})
            edits_before[std::size_t(std::lround(dx * 10) + 2)] = edit_at(VPoint2D(face.centre.x + dx * face.width, y));
        const int undo_steps = main->inq_undo_stack()->count();
        drag(main->inq_right_canvas(), VPoint2D(face.centre.x - face.width, y), VPoint2D(face.centre.x + face.width, y),
             Qt::LeftButton);
        save_test_picture(grab_window_picture(window), picture);
        EXPECT_EQ(main->inq_undo_stack()->count(), undo_steps + 1);
        EXPECT_GT(edit_at(left), left_before) << "skin added beside the face";
        EXPECT_GT(edit_at(right), right_before) << "skin added beside the face";
        // The inner face gains no skin: around the centre line, half the ellipse's width,
        // no edit rises.
        for (double dx : {-0.2, -0.1, 0.0, 0.1, 0.2})
            EXPECT_LE(edit_at(VPoint2D(face.centre.x + dx * face.width, y)),
                      edits_before[std::size_t(std::lround(dx * 10) + 2)])
                << dx;
    };
    ASSERT_NO_FATAL_FAILURE(stroke_across_face("skin_section_face_box_stroke", 0.0));

    // The face box moved in the markup: the face ellipse, the boxes and the brushes follow.
    OrvixVisionLib::VRect moved = person->inq_face()->inq_face_rect();
    moved.centre.x += 0.5 * moved.width;
    person->inq_face()->set_face_rect(moved);
    session->inq_progress()->set_been_in_editing_mode(true);
    session->inq_progress()->set_face_changed(true);
    main->init_modes_for_project();
    session->inq_progress()->reset_changed_flags();
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_PICTURE"), true));
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
    settle();
    QQuickItem* message = find_item(QStringLiteral("message_box"));
    ASSERT_TRUE(message == nullptr || !message->isVisible()) << "nothing covers the canvases";
    ASSERT_NO_FATAL_FAILURE(stroke_across_face("skin_section_face_box_moved_stroke", 0.2));

    // Saved and opened again: the ellipse comes back with the skin map.
    ASSERT_TRUE(session->save_project(url("face box.kzb")));
    session->close();
    ASSERT_TRUE(session->open(url("face box.kzb")));
    session->set_current_person(0);
    main->init_modes_for_project();
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
    settle();
    message = find_item(QStringLiteral("message_box"));
    ASSERT_TRUE(message == nullptr || !message->isVisible()) << "nothing covers the canvases";
    skin = qobject_cast<TorvaneModeEditSkin*>(main->inq_mode_by_name(QStringLiteral("EDIT_SKIN")));
    ASSERT_NE(skin->inq_brush_engine(), nullptr);
    person = session->inq_current_body_model();
    EXPECT_NEAR(person->inq_face()->inq_face_rect().centre.x, moved.centre.x, 1e-3);
    ASSERT_NO_FATAL_FAILURE(stroke_across_face("skin_section_face_box_reopened_stroke", -0.2));
}
