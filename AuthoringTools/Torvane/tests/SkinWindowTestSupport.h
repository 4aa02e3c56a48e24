#pragma once

// The main window in the skin section, for tests that paint on its canvases with mouse
// events: the square photograph with the test person, a skin map of probability 128 (at
// the selection threshold) everywhere, the belly button placed, the skin mode current.

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Modes/CommandSkinMarkupApplyBrush.h"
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
#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUndoStack>

#include <cstring>
#include <memory>
#include <vector>

// The edit map's bytes, row after row.
inline std::vector<uint8_t> edit_bytes_of(const ZGeneralPixelMap& map)
{
    std::vector<uint8_t> out(static_cast<std::size_t>(map.width) * map.height);
    for (int y = 0; y < map.height; ++y)
        std::memcpy(out.data() + static_cast<std::size_t>(map.width) * y, map.row(y), map.width);
    return out;
}

// The skin section open in the window; its brush engine follows the companion's tool
// requests as the section would. `prepare_skin_map` may change the person's skin map
// before the mode starts.
class SkinWindowFixture : public SessionFixture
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
        prepare_skin_map(model->inq_skin_map());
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

    virtual void prepare_skin_map(BodySculpting::SkinMap&) {}

    void settle() { wait_for_window_at_rest(window, main.get()); }
    // A mouse event at an image point (y up) of the left canvas.
    void send(QEvent::Type type, const OrvixVisionLib::VPoint2D& p, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        send_to_canvas(window, main->inq_left_canvas(), type, p, button, buttons);
    }
    // A left-canvas stroke in four moves, the pointer hovering over its start first.
    void stroke(const OrvixVisionLib::VPoint2D& from, const OrvixVisionLib::VPoint2D& to, Qt::MouseButton button)
    {
        send(QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
        send(QEvent::MouseButtonPress, from, button, button);
        for (int step = 1; step <= 4; ++step)
            send(QEvent::MouseMove,
                 OrvixVisionLib::VPoint2D(from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4),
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
    int overlay_at(const OrvixVisionLib::VPoint2D& p) const
    {
        return markup->inq_overlay()->pixelIndex(static_cast<int>(p.x), static_cast<int>(p.y));
    }
    int edit_at(const OrvixVisionLib::VPoint2D& p) const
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
    const OrvixVisionLib::VPoint2D belly{600, 450};
};
