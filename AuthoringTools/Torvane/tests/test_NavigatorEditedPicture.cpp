// The navigator in the real window shows the picture being edited: a reshape moves what
// it shows as it moves on the main canvas, the picture section's adjustments show there
// too, and the markup shows the photograph as it came.
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditPicture.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeNavigator.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/tests/ToolsWindowTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace {

// The photograph: a warm left half and a blue right half, meeting at x = 600.
constexpr int boundary_x = 600;
const QColor warm(200, 90, 60);
const QColor blue(50, 80, 190);

QImage halves_photograph()
{
    QImage image(1200, 700, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, boundary_x, 700, warm);
    p.fillRect(boundary_x, 0, 1200 - boundary_x, 700, blue);
    return image;
}

int spread(QRgb c)
{
    return std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)});
}

class NavigatorEditedPicture : public ToolsWindowFixture
{
protected:
    void SetUp() override
    {
        open_tools_window_on_picture(halves_photograph(), QStringLiteral("halves.png"));
        if (HasFatalFailure())
            return;
        navigator = main->inq_navigator_canvas();
        ASSERT_NE(navigator, nullptr);
    }

    // The picture one canvas item shows, and where an image point lands on it.
    QImage canvas_picture(const char* name) const
    {
        const QQuickItem* item = find_window_item(window, QLatin1String(name));
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return grab_window_picture(window).copy(r.toAlignedRect());
    }
    // The image x where the warm half gives way to the blue one along the canvas row
    // through the image's middle; -1 when the row shows no change.
    static double boundary_on(const QImage& picture, const TorvaneCanvas* canvas)
    {
        const QTransform t = canvas->inq_canvas()->inq_transform();
        const int y = int(std::lround(t.map(QPointF(0, 350)).y()));
        const auto blue_ish = [](QRgb c) { return qBlue(c) > qRed(c); };
        for (int x = 1; x < picture.width(); ++x)
            if (!blue_ish(picture.pixel(x - 1, y)) && blue_ish(picture.pixel(x, y)) &&
                std::abs(qRed(picture.pixel(x - 1, y)) - warm.red()) < 40)
                return t.inverted().map(QPointF(x, y)).x();
        return -1.0;
    }
    QRgb navigator_colour_at(const QPointF& image_point) const
    {
        const QPointF at = navigator->inq_canvas()->inq_transform().map(image_point);
        return canvas_picture("navigator_canvas").pixel(at.toPoint());
    }
    // Until the navigator has redrawn after the main canvas's last picture and shows what
    // `shown` looks for (or ten seconds have passed: the checks that follow then fail).
    void wait_for_navigator(const std::function<bool()>& shown)
    {
        auto* mode = dynamic_cast<TorvaneModeNavigator*>(main->inq_navigator_mode());
        ASSERT_NE(mode, nullptr);
        QTest::qWaitFor([&] { return !mode->has_pending_redraw() && shown(); }, 10000);
    }

    TorvaneCanvas* navigator = nullptr;
};

} // namespace

TEST_F(NavigatorEditedPicture, ShowsTheReshapeAndTheAdjustmentsInTheEditingSections)
{
    // One navigator pixel in image pixels: how closely it can place the boundary.
    const double navigator_pixel = 1.0 / navigator->inq_canvas()->inq_transform().m11();
    ASSERT_GT(navigator_pixel, 1.0);
    const auto boundary_near = [&](double x) {
        return std::abs(boundary_on(canvas_picture("navigator_canvas"), navigator) - x) <= 1.5 * navigator_pixel;
    };
    wait_for_navigator([&] { return boundary_near(boundary_x); });
    EXPECT_NEAR(boundary_on(canvas_picture("navigator_canvas"), navigator), boundary_x, 1.5 * navigator_pixel);

    // The mesh around the middle of the photograph pushed right by two grid cells: the
    // boundary moves there on the main canvas, and the navigator shows it where the main
    // canvas does.
    const double cell = 700.0 / BodySculpting::ImageMeshes::inq_grid_density();
    push_mesh_around(OrvixVisionLib::VPoint2D(boundary_x, 350), 4 * cell, OrvixVisionLib::VPoint2D(2 * cell, 0.0));
    wait_for_navigator([&] {
        const double moved = boundary_on(canvas_picture("right_canvas"), main->inq_right_canvas());
        return moved > boundary_x + cell && boundary_near(moved);
    });
    save_test_picture(grab_window_picture(window), "navigator_reshaped");
    const double on_main = boundary_on(canvas_picture("right_canvas"), main->inq_right_canvas());
    const double on_navigator = boundary_on(canvas_picture("navigator_canvas"), navigator);
    EXPECT_GT(on_main, boundary_x + cell);
    EXPECT_NEAR(on_navigator, on_main, 1.5 * navigator_pixel);
    // Around the picture the navigator's own background, as before the edit.
    const QImage shown = canvas_picture("navigator_canvas");
    EXPECT_EQ(QColor(shown.pixel(1, shown.height() / 2)), QColor(61, 61, 61));

    // The picture section: saturation taken away greys the warm half in the navigator.
    const QPointF warm_point(300, 350);
    EXPECT_GT(spread(navigator_colour_at(warm_point)), 100);
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_PICTURE"), true));
    auto* picture = qobject_cast<TorvaneModeEditPicture*>(main->inq_main_mode());
    ASSERT_NE(picture, nullptr);
    picture->slider_changed(QStringLiteral("saturation"), 0.0);
    const auto grey = [&] { return spread(navigator_colour_at(warm_point)) < 12; };
    wait_for_navigator(grey);
    save_test_picture(grab_window_picture(window), "navigator_adjusted");
    EXPECT_LT(spread(navigator_colour_at(warm_point)), 12);

    // Out of the picture section the adjustment is in the working image: still grey.
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    wait_for_navigator(grey);
    EXPECT_LT(spread(navigator_colour_at(warm_point)), 12);

    // The markup works on the photograph as it came, and so does the navigator then.
    ASSERT_TRUE(main->set_mode(QStringLiteral("MARKUP_SKELETON"), true));
    wait_for_navigator([&] { return spread(navigator_colour_at(warm_point)) > 100 && boundary_near(boundary_x); });
    save_test_picture(grab_window_picture(window), "navigator_markup");
    EXPECT_GT(spread(navigator_colour_at(warm_point)), 100);
    EXPECT_NEAR(boundary_on(canvas_picture("navigator_canvas"), navigator), boundary_x, 1.5 * navigator_pixel);
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}
