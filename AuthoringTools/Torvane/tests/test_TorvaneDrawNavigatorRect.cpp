/*
 * Checks a rectangle drawer for visibility, pick distance, line widths and dragging. Each test
 * gets its own 120 x 90 canvas holding one drawer that has no rectangle yet, so a test calls
 * set_rect before it measures anything. Pixels are checked by calling the drawer's paint directly
 * into an image, while the DPI and picking tests also go through the canvas.
 */
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawNavigatorRect.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTransform>

#include <cmath>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;

namespace {

class TorvaneDrawNavigatorRectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test_application();
        canvas = new VQCanvas();
        canvas->resize(120, 90);
        draw = new TorvaneDrawNavigatorRect();
        canvas->add_draw(draw);
    }
    // The drawer was handed over by add_draw and gets no delete of its own here.
    void TearDown() override { delete canvas; }

    // The drawer painted alone at the identity view.
    QImage painted()
    {
        QImage image(120, 90, QImage::Format_ARGB32_Premultiplied);
        // A sized QImage starts with undefined pixels, and the counts treat alpha 0 as unpainted.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        draw->paint(painter, QTransform());
        return image;
    }

    VQCanvas* canvas = nullptr;
    TorvaneDrawNavigatorRect* draw = nullptr;
};

// Painted and red pixels along a row crossing the left edge (x = 20) of the outline.
void count_across_left_edge(const QImage& image, int y, int& painted, int& red)
{
    // The scan covers x = 10 to 29, so a filled interior would raise the count too. Any painted
    // pixel that is not pure red must be opaque black, which makes a blended edge pixel fail.
    painted = red = 0;
    for (int x = 10; x < 30; ++x) {
        const QRgb p = image.pixel(x, y);
        if (qAlpha(p) == 0)
            continue;
        ++painted;
        if (qRed(p) == 255 && qGreen(p) == 0 && qBlue(p) == 0)
            ++red;
        else
            EXPECT_EQ(p, qRgba(0, 0, 0, 255)) << "x " << x;
    }
}

} // namespace

TEST_F(TorvaneDrawNavigatorRectTest, HiddenUntilARectangleIsSet)
{
    EXPECT_TRUE(draw->hidden);
    EXPECT_EQ(draw->inq_pick_distance(QPointF(50, 40)), -1.0);
    EXPECT_EQ(count_painted_pixels(painted()), 0);
    EXPECT_EQ(canvas->pick_draw(QPointF(50, 40)), nullptr);

    draw->set_rect(VRect(VPoint2D(20, 20), VPoint2D(80, 60)));
    EXPECT_FALSE(draw->hidden);
    EXPECT_EQ(draw->inq_pick_distance(QPointF(50, 40)), 0.0);
    EXPECT_DOUBLE_EQ(draw->inq_pick_distance(QPointF(15, 40)), 5.0);
    // The point is 3 right of and 4 below the corner (80, 60), so the distance is 5.
    EXPECT_DOUBLE_EQ(draw->inq_pick_distance(QPointF(83, 64)), 5.0);
    EXPECT_EQ(draw->inq_bounds(), QRect(QPoint(20, 20), QSize(60, 40)));
    EXPECT_GT(count_painted_pixels(painted()), 0);
}

TEST_F(TorvaneDrawNavigatorRectTest, OutlineWidthsFollowTheScreenDpi)
{
    struct Case
    {
        double dpi;
        // Total width, red pixels included: at 96 DPI, 3.84 truncates to 3 and 1.92 to 1, leaving
        // 2 black pixels.
        int painted;
        int red;
    };
    // A black border of trunc(dpi x 0.04) under a red line of trunc(dpi x 0.02).
    const Case cases[] = {{96.0, 3, 1}, {50.0, 2, 1}, {150.0, 6, 3}};
    draw->set_rect(VRect(VPoint2D(20, 20), VPoint2D(80, 60)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        // paint takes no DPI argument, so the value has to reach the drawer through its canvas.
        canvas->set_screen_dpi(c.dpi);
        const QImage image = painted();
        save_test_picture(image, ("navigator_rect_" + std::to_string(int(c.dpi))).c_str());
        int n = 0, red = 0;
        // Row 40 lies midway between the top (20) and bottom (60) edges, so only the left edge is
        // crossed.
        count_across_left_edge(image, 40, n, red);
        EXPECT_EQ(n, c.painted);
        EXPECT_EQ(red, c.red);
    }
}

TEST_F(TorvaneDrawNavigatorRectTest, DragKeepsTheGrabbedPointAndCancelRestores)
{
    const VRect start(VPoint2D(50, 40), 40, 20, 0.0);
    draw->set_rect(start);
    const QTransform view;
    draw->drag_start(view);
    EXPECT_TRUE(draw->dragging);
    // Grabbed 2 pixels inside the top-left corner (30, 30).
    const VPoint2D grab(32, 32);
    // drag_start receives no position, so the first drag_to only fixes the grab point and leaves
    // the rectangle still.
    draw->drag_to(view, QPointF(grab.x, grab.y), true);
    EXPECT_DOUBLE_EQ(draw->rect.centre.x, 50.0);
    EXPECT_DOUBLE_EQ(draw->rect.centre.y, 40.0);
    const VPoint2D moves[] = {{45, 51}, {70.5, 12.25}, {3, 88}};
    // The 2 pixel offset holds for every move: (45, 51) puts the top-left at (43, 49). The last
    // move takes the bottom to 106, past the canvas height of 90, so no clamping is expected.
    for (const VPoint2D& p : moves) {
        draw->drag_to(view, QPointF(p.x, p.y), true);
        EXPECT_DOUBLE_EQ(draw->rect.inq_top_left().x, p.x - 2.0);
        EXPECT_DOUBLE_EQ(draw->rect.inq_top_left().y, p.y - 2.0);
        EXPECT_DOUBLE_EQ(draw->rect.width, 40.0);
        EXPECT_DOUBLE_EQ(draw->rect.height, 20.0);
    }
    // Highlights the drawer first, so the check below shows that cancelling clears the highlight
    // as well.
    draw->hover_enter(view);
    draw->drag_cancel(view);
    EXPECT_FALSE(draw->dragging);
    EXPECT_FALSE(draw->highlighted);
    EXPECT_EQ(draw->rect, start);

    // A new drag grabs afresh.
    draw->drag_start(view);
    // This call sets the new grab point and the next moves by (1, 1), taking the centre from (50,
    // 40) to (51, 41). A leftover 2 pixel offset would give (79, 54).
    draw->drag_to(view, QPointF(60, 45), true);
    draw->drag_to(view, QPointF(61, 46), true);
    draw->drag_end(view);
    EXPECT_FALSE(draw->dragging);
    EXPECT_DOUBLE_EQ(draw->rect.centre.x, 51.0);
    EXPECT_DOUBLE_EQ(draw->rect.centre.y, 41.0);
}
