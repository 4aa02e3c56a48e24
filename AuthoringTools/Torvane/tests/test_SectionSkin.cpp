// The skin section in the real window (offscreen): its brushes, sliders and note show; a
// burn stroke dragged on the right canvas is one undo step that darkens the picture there;
// right-button and Shift strokes paint with the opposite tool and the tool goes back.
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Modes/SkinBrushEngine.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkin.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUndoStack>

#include <memory>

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
        const QImage photo = squares_photograph();
        ASSERT_TRUE(open_person_on(*session, photo, path("skin.png")));
        OrvixVisionLib::VImage probability(photo.height(), photo.width());
        for (int r = 0; r < photo.height(); ++r)
            for (int c = 0; c < photo.width(); ++c)
                *probability.inq_ptr(r, c, 0) = 180;
        session->inq_current_body_model()->set_skin_map(BodySculpting::SkinMap(probability));
        main->init_modes_for_project();
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
        skin = qobject_cast<TorvaneModeEditSkin*>(main->inq_mode_by_name(QStringLiteral("EDIT_SKIN")));
        ASSERT_NE(skin, nullptr);
        ASSERT_NE(skin->inq_brush_engine(), nullptr);
        main->inq_undo_stack()->clear();
        main->inq_view_manager()->show_picture();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        settle();
        // Both canvases laid out before the pointer is sent to them.
        QQuickItem* right = find_item(QStringLiteral("right_canvas"));
        ASSERT_NE(right, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(right->width() > 0 && right->mapToScene(QPointF(0, 0)).x() > 0, 5000);
        // The view settles after the layout: wait until the right canvas's mapping of the
        // picture stays the same over a settle.
        for (int i = 0; i < 40; ++i) {
            const QTransform t = main->inq_right_canvas()->inq_canvas()->inq_transform();
            const QPointF at = right->mapToScene(QPointF(0, 0));
            settle();
            if (t == main->inq_right_canvas()->inq_canvas()->inq_transform() && at == right->mapToScene(QPointF(0, 0)))
                break;
        }
    }
    void TearDown() override { engine.reset(); }

    void settle()
    {
        for (int i = 0; i < 8; ++i)
            QTest::qWait(50);
    }
    QQuickItem* find_item(const QString& name) const { return find_window_item(window, name); }
    void click(const QString& name)
    {
        QQuickItem* item = find_item(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        settle();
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
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->property("text").toString().contains(QStringLiteral("not available yet")));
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
