#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawOcclusionPolygon.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"

#include <gtest/gtest.h>

#include <QPen>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <string>

using OrvixVisionLib::VContour;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;

namespace {

// A concave region (an L), given open: the drawer closes it.
VContour l_region()
{
    VPoint2DVec p;
    for (const VPoint2D& q : {VPoint2D(60, 30), VPoint2D(120, 30), VPoint2D(120, 60), VPoint2D(85, 60),
                              VPoint2D(85, 110), VPoint2D(60, 110)})
        p.append_point(q);
    return VContour(p, false);
}

// The distance from a point to the closed polygon's edges, by brute force.
double distance_to_edges(const VContour& c, const QPointF& p)
{
    double best = 1e300;
    for (int i = 0; i < c.size(); ++i) {
        const VPoint2D& a = c.inq_point(static_cast<unsigned>(i));
        const VPoint2D& b = c.inq_point(static_cast<unsigned>((i + 1) % c.size()));
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double t = std::clamp(((p.x() - a.x) * dx + (p.y() - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        best = std::min(best, std::hypot(p.x() - (a.x + t * dx), p.y() - (a.y + t * dy)));
    }
    return best;
}

} // namespace

// The region painted by the canvas, plain, hovered and outline-only, at two views and two
// DPIs, against QPainter drawing the same polygon with the colours and widths written out.
TEST(TorvaneDrawOcclusionPolygon, PaintsFillOutlineAndHighlight)
{
    TestApplicationMember application;
    VQCanvas canvas;
    canvas.resize(200, 150);
    const QColor colour(255, 140, 0);
    struct Case
    {
        VQCanvasView view;
        double dpi;
        bool hovered;
        bool filled;
        int outline_width;  // pixels
        QColor pen;
        int fill_alpha;     // 0: no fill
    };
    const Case cases[] = {
        {{1.0, 0.0, QPointF(100, 75)}, 96.0, false, true, 1, colour, 70},
        {{1.0, 0.0, QPointF(100, 75)}, 150.0, false, true, 3, colour, 70},
        {{1.5, 30.0, QPointF(90, 70)}, 96.0, true, true, 3, QColor(255, 255, 255), 150},
        {{1.5, 30.0, QPointF(90, 70)}, 150.0, true, true, 6, QColor(255, 255, 255), 150},
        {{1.0, 0.0, QPointF(100, 75)}, 100.0, false, false, 2, colour, 0},
    };
    for (const Case& c : cases) {
        const std::string name = "occlusion_polygon_" + std::to_string(int(c.dpi)) + (c.hovered ? "_hovered" : "") +
                                 (c.filled ? "" : "_outline") + (c.view.angle != 0 ? "_turned" : "");
        SCOPED_TRACE(name);
        canvas.delete_all_draws();
        canvas.set_view(c.view);
        canvas.set_screen_dpi(c.dpi);
        auto* region = new TorvaneDrawOcclusionPolygon(colour);
        region->set_contour(l_region());
        region->filled = c.filled;
        canvas.add_draw(region);
        if (c.hovered)
            region->hover_enter(QTransform());
        EXPECT_EQ(region->is_hovered(), c.hovered);

        const QImage ours = paint_canvas(canvas, [](QPainter& p) {
            p.setBrush(Qt::red);
            p.setPen(QPen(Qt::green, 9));
        });
        const QImage oracle = paint_direct(canvas.size(), [&](QPainter& p) {
            QPolygonF polygon;
            const VContour l = l_region();
            for (int i = 0; i < l.size(); ++i)
                polygon << view_map(c.view, QPointF(l.inq_point(i).x, l.inq_point(i).y), 200, 150);
            p.setPen(QPen(QBrush(c.pen), c.outline_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            if (c.fill_alpha > 0)
                p.setBrush(QColor(colour.red(), colour.green(), colour.blue(), c.fill_alpha));
            else
                p.setBrush(Qt::NoBrush);
            p.drawPolygon(polygon, Qt::OddEvenFill);
        });
        save_test_picture(ours, (name + "_ours").c_str());
        save_test_picture(oracle, (name + "_oracle").c_str());
        EXPECT_GT(count_painted_pixels(oracle), 0);
        EXPECT_LE(max_channel_difference(ours, oracle), 2);
        // Inside the L's foot, far from the outline: the fill alone (or nothing).
        const QPointF inside = view_map(c.view, QPointF(72, 95), 200, 150);
        EXPECT_EQ(qAlpha(ours.pixel(inside.toPoint())), c.fill_alpha);
    }

    // Hover and leave switch the highlight; an empty region paints nothing and is not picked.
    auto* region = new TorvaneDrawOcclusionPolygon(colour);
    canvas.delete_all_draws();
    canvas.add_draw(region);
    EXPECT_EQ(region->inq_pick_distance(QPointF(70, 70)), -1.0);
    EXPECT_EQ(count_painted_pixels(paint_canvas(canvas)), 0);
    region->set_contour(l_region());
    region->hover_enter(QTransform());
    region->hover_leave(QTransform());
    EXPECT_FALSE(region->is_hovered());
    EXPECT_EQ(region->inq_type(), 20);
}

// The pick distance: 0 anywhere inside (the concave notch is outside), else the distance
// to the nearest edge, as a brute force over the edges gives it.
TEST(TorvaneDrawOcclusionPolygon, PickDistanceIsZeroInsideAndTheEdgeDistanceOutside)
{
    TorvaneDrawOcclusionPolygon region(QColor(0, 160, 255));
    region.set_contour(l_region());
    const VContour l = l_region();
    struct Case
    {
        QPointF point;
        bool inside;
    };
    const Case cases[] = {{{70, 40}, true}, {{70, 100}, true}, {{115, 35}, true}, {{100, 80}, false},
                          {{130, 45}, false}, {{50, 120}, false}, {{86, 61}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.point.x()) + "," + std::to_string(c.point.y()));
        const double d = region.inq_pick_distance(c.point);
        if (c.inside)
            EXPECT_EQ(d, 0.0);
        else
            EXPECT_NEAR(d, distance_to_edges(l, c.point), 1e-9);
    }
}
