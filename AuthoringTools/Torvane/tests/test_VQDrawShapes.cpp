/*
 * Draws each kind of canvas drawer twice and compares the pictures: once through the canvas, once
 * by plain QPainter calls written out in the test. The second picture, the oracle, gets its
 * positions from view_map, so both must agree on the view as well as on pens, brushes and the
 * order of passes. A test first calls use(), which sets view and DPI for the canvas and for the
 * fixture's own mapping, then adds a drawer, paints and hands both pictures to expect_matches.
 * Pick distances and bounding rectangles are checked directly on the drawers.
 */
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/VQCircleCursor.h"
#include "AuthoringTools/Torvane/Draw/VQCircleDraw.h"
#include "AuthoringTools/Torvane/Draw/VQContourDraw.h"
#include "AuthoringTools/Torvane/Draw/VQLineDraw.h"
#include "AuthoringTools/Torvane/Draw/VQMeshDraw.h"
#include "AuthoringTools/Torvane/Draw/VQPolygonDraw.h"
#include "AuthoringTools/Torvane/Draw/VQSquareCornerCursor.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VCircle.h"
#include "Vision/OrvixVisionLib/Geometry/VMesh.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>

#include <QLineF>
#include <QPainterPath>
#include <QPen>
#include <QPolygon>

#include <cmath>
#include <string>

using OrvixVisionLib::VContour;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;

namespace {

// Scale comes first, then the angle in degrees, then a point, which for plain_view is the middle
// of the 200 by 150 test canvas. The turned views exist because an error in rotation would not
// show at angle 0.
const VQCanvasView plain_view{1.0, 0.0, QPointF(100, 75)};
const VQCanvasView turned_view{1.5, 30.0, QPointF(90, 70)};
const VQCanvasView circle_view{2.0, 30.0, QPointF(100, 70)};

// Drawers painted by the canvas at a view and DPI, against the oracle's own drawing on
// points mapped by view_map.
class DrawerPaintTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test_application();
        // This size is repeated as 200, 150 in map() and in the circle test's to_transform call;
        // changing it here alone would shift the oracle away from the canvas.
        canvas.resize(200, 150);
    }

    // Keeps the fixture's copy of the view equal to the canvas's. A test that called
    // canvas.set_view itself would leave map() working with the old view.
    void use(const VQCanvasView& view_in, double dpi)
    {
        view = view_in;
        canvas.set_view(view);
        canvas.set_screen_dpi(dpi);
    }
    QPointF map(double x, double y) const { return view_map(view, QPointF(x, y), 200, 150); }
    QPointF map(const VPoint2D& p) const { return map(p.x, p.y); }
    // Pen widths scale by DPI over 100 and are cut, not rounded: 3.0 gives 2 at 96 DPI (2.88) and
    // 1 at 50 DPI (1.5), while 6.0 gives 5 and 3.
    int dpi_width(double width) const { return static_cast<int>(width * canvas.inq_screen_dpi() / 100.0); }

    void expect_matches(const QImage& ours, const QImage& oracle, const std::string& name)
    {
        // Saved before the checks, so the two pictures are there to look at when a check fails.
        // Names must differ from case to case or a later case replaces an earlier one.
        save_test_picture(ours, (name + "_ours").c_str());
        save_test_picture(oracle, (name + "_oracle").c_str());
        // Without this, two empty pictures would count as a match. It also means that a case
        // expected to paint nothing can't come through here and has to count pixels itself.
        EXPECT_GT(count_painted_pixels(oracle), 0) << name;
        // A channel may differ by 2 of 255, which leaves room for rounding in blending but not for
        // a shifted or wider line.
        EXPECT_LE(max_channel_difference(ours, oracle), 2) << name;
    }

    // Declared ahead of the canvas because members are built in order and destroyed in reverse, so
    // the application member is there before the canvas and outlives it.
    TestApplicationMember application;
    VQCanvas canvas;
    VQCanvasView view;
};

} // namespace

TEST_F(DrawerPaintTest, LineOutlineDashesAndPenWidths)
{
    for (const VQCanvasView& v : {plain_view, turned_view}) {
        for (double dpi : {96.0, 50.0}) {
            for (bool dashed : {false, true}) {
                for (bool outline : {false, true}) {
                    use(v, dpi);
                    canvas.delete_all_draws();
                    auto* line = new VQLineDraw(QColor(255, 200, 0), 3.0, outline);
                    line->set_points(VPoint2D(40, 30), VPoint2D(90, 70));
                    line->dashed = dashed;
                    canvas.add_draw(line);

                    const Qt::PenStyle style = dashed ? Qt::DashLine : Qt::SolidLine;
                    const QImage oracle = paint_direct(canvas.size(), [&](QPainter& p) {
                        if (outline) {
                            // The outline is a black line of twice the width under the coloured
                            // one. The width is doubled before the DPI cut: at 96 DPI 6.0 gives 5,
                            // where doubling the cut width 2 would give 4.
                            p.setPen(QPen(QBrush(Qt::black), dpi_width(6.0), style));
                            p.drawLine(map(40, 30), map(90, 70));
                        }
                        p.setPen(QPen(QBrush(QColor(255, 200, 0)), dpi_width(3.0), style));
                        p.drawLine(map(40, 30), map(90, 70));
                    });
                    expect_matches(paint_canvas(canvas), oracle,
                                   "line_" + std::to_string(int(dpi)) + (dashed ? "_dashed" : "") +
                                       (outline ? "_outline" : "") + (v.angle != 0 ? "_turned" : ""));
                }
            }
        }
    }
    // The DPI matters: at 50 DPI the 96-DPI oracle does not match.
    use(plain_view, 50.0);
    // The canvas still holds the last line of the loops, dashed and outlined. Its pens are 1 and 3
    // wide at 50 DPI but 2 and 5 at 96, so some pixels must change strongly.
    const QImage at_50 = paint_canvas(canvas);
    use(plain_view, 96.0);
    EXPECT_GT(max_channel_difference(at_50, paint_canvas(canvas)), 100);

    // An invalid end paints nothing; the pick distance is the segment's.
    auto* half = new VQLineDraw(QColor(255, 0, 0), 3.0, true);
    // Only one end is set; point_2 keeps its default, which the drawer has to treat as invalid.
    half->point_1 = VPoint2D(10, 10);
    // Clears the earlier line only: half is not yet on the canvas, so it can still be added and
    // used afterwards.
    canvas.delete_all_draws();
    canvas.add_draw(half);
    EXPECT_EQ(count_painted_pixels(paint_canvas(canvas)), 0);
    half->set_points(VPoint2D(0, 0), VPoint2D(10, 0));
    EXPECT_DOUBLE_EQ(half->inq_pick_distance(QPointF(5, 3)), 3.0);
    // Past the end of the segment the distance is to the end point: from (13, 4) to (10, 0) it is
    // 3 across and 4 down, hence 5, not the 4 of the endless line.
    EXPECT_DOUBLE_EQ(half->inq_pick_distance(QPointF(13, 4)), 5.0);
}

TEST_F(DrawerPaintTest, CircleFixedRadiusFillAndClip)
{
    struct Case
    {
        VQCanvasView view;
        bool fixed;
        bool filled;
        bool clipped;
    };
    // At scale 3 the two radius rules separate: a circle of radius 12 is 36 widget pixels in
    // radius when it follows the view and stays 12 when fixed.
    const VQCanvasView zoomed{3.0, 0.0, QPointF(100, 75)};
    for (const Case& c : {Case{plain_view, false, false, false}, Case{zoomed, false, false, false},
                          Case{zoomed, true, false, false}, Case{plain_view, true, true, false},
                          Case{circle_view, false, true, true}, Case{zoomed, true, false, true}}) {
        use(c.view, 96.0);
        canvas.delete_all_draws();
        auto* circle = new VQCircleDraw();
        circle->set_circle(OrvixVisionLib::VCircle(VPoint2D(100, 70), 12.0));
        circle->colour = QColor(0, 200, 255, 200);
        circle->width = 3.0;
        circle->filled = c.filled;
        circle->fixed_radius = c.fixed;
        if (c.clipped)
            circle->clip_rect = QRectF(0, 0, 100, 150);
        canvas.add_draw(circle);

        const QPointF centre = map(100, 70);
        // With a fixed radius only the centre goes through the view; the 12 is taken as widget
        // pixels.
        QRectF ellipse(centre.x() - 12, centre.y() - 12, 24, 24);
        if (!c.fixed) {
            QTransform t;
            VQCanvas::to_transform(c.view, t, 200, 150);
            // mapRect returns the upright box around the turned square. For circle_view, scale 2
            // at 30 degrees, the side is 48 * (cos 30 + sin 30), about 65.6, so the expected
            // ellipse is wider than the 48 that scaling alone gives.
            ellipse = t.mapRect(QRectF(88, 58, 24, 24));
        }
        const QImage oracle = paint_direct(canvas.size(), [&](QPainter& p) {
            // The clip rectangle is applied in widget pixels, without going through the view.
            if (c.clipped)
                p.setClipRect(QRectF(0, 0, 100, 150));
            // The black pass must stay unfilled. The colour is translucent (alpha 200), so a black
            // fill beneath it would darken the inside of a filled circle.
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(QBrush(Qt::black), dpi_width(6.0)));
            p.drawEllipse(ellipse);
            p.setPen(QPen(QBrush(QColor(0, 200, 255, 200)), dpi_width(3.0)));
            p.setBrush(c.filled ? QBrush(QColor(0, 200, 255, 200)) : QBrush(Qt::NoBrush));
            p.drawEllipse(ellipse);
        });
        // A brush left by earlier drawing does not fill an unfilled circle.
        bool clip_left_on = true;
        const QImage ours = paint_canvas(canvas, [&](QPainter& p) { p.setBrush(QBrush(Qt::red)); });
        {
            // The image is never cleared or compared; it only gives the painter something to draw
            // on, so that its clipping state can be read after paint_draws. A clip left on would
            // cut off whatever is drawn next.
            QImage scratch(canvas.size(), QImage::Format_ARGB32_Premultiplied);
            QPainter p(&scratch);
            canvas.paint_draws(p);
            clip_left_on = p.hasClipping();
        }
        EXPECT_FALSE(clip_left_on);
        expect_matches(ours, oracle,
                       std::string("circle") + (c.fixed ? "_fixed" : "") + (c.filled ? "_filled" : "") +
                           (c.clipped ? "_clipped" : "") + "_" + std::to_string(int(c.view.scale * 10)));
    }

    VQCircleDraw circle;
    circle.set_circle(OrvixVisionLib::VCircle(VPoint2D(10, 10), 4.0));
    EXPECT_DOUBLE_EQ(circle.inq_pick_distance(QPointF(11, 11)), 0.0);
    EXPECT_DOUBLE_EQ(circle.inq_pick_distance(QPointF(18, 10)), 4.0);
    // Centre 10 and radius 4 span 6 to 14, and one more unit each side gives 5 to 15. QRect built
    // from two points includes both corners.
    EXPECT_EQ(circle.inq_bounding_rect(), QRect(QPoint(5, 5), QPoint(15, 15)));
    // A fractional centre shows the rounding is outward: x spans 6.5 to 14.5, widened to 6 and 15,
    // then by one to 5 and 16; y spans 5.25 to 13.25 and ends at 4 and 15.
    circle.centre = QPointF(10.5, 9.25);
    EXPECT_EQ(circle.inq_bounding_rect(), QRect(QPoint(5, 4), QPoint(16, 15)));
}

TEST_F(DrawerPaintTest, PolygonIsFilledClosed)
{
    const VPoint2DVec points(VPoint2D(60, 40), VPoint2D(130, 45), VPoint2D(120, 100), VPoint2D(70, 90));
    for (bool closed : {false, true}) {
        for (const VQCanvasView& v : {plain_view, turned_view}) {
            use(v, 96.0);
            canvas.delete_all_draws();
            auto* polygon = new VQPolygonDraw(QColor(255, 0, 128, 220));
            // With no contour set yet the pick distance is -1, the value for "cannot be picked".
            EXPECT_DOUBLE_EQ(polygon->inq_pick_distance(QPointF(0, 0)), -1.0);
            polygon->set_contour(VContour(points, closed));
            canvas.add_draw(polygon);

            QPolygon truncated;
            for (int i = 0; i < points.size(); ++i) {
                const QPointF m = map(points[i]);
                // Mapped corners are cut to whole pixels before drawing, so the oracle must cut
                // them too; rounding would move a corner by up to a pixel in the turned view.
                truncated << QPoint(static_cast<int>(m.x()), static_cast<int>(m.y()));
            }
            const QImage oracle = paint_direct(canvas.size(), [&](QPainter& p) {
                // The outline is 2 pixels at any DPI, and the same oracle serves open and closed
                // contours: the flag changes picking, not the picture.
                p.setPen(QPen(QBrush(QColor(255, 0, 128, 220)), 2));
                p.setBrush(Qt::NoBrush);
                p.drawPolygon(truncated, Qt::OddEvenFill);
                QPainterPath path;
                path.addPolygon(QPolygonF(truncated));
                path.closeSubpath();
                // The fill is a separate pass over the outline, with a dense pattern instead of a
                // solid brush, so the order of the two shows where they overlap.
                p.fillPath(path, QBrush(QColor(255, 0, 128, 220), Qt::Dense3Pattern));
            });
            expect_matches(paint_canvas(canvas), oracle,
                           std::string("polygon") + (closed ? "_closed" : "_open") + (v.angle != 0 ? "_turned" : ""));
        }
    }

    // The pick distance is the contour's own: the open polygon has no closing edge and
    // no inside.
    VQPolygonDraw square(Qt::red);
    const VPoint2DVec corners(VPoint2D(0, 0), VPoint2D(10, 0), VPoint2D(10, 10), VPoint2D(0, 10));
    square.set_contour(VContour(corners, false));
    // The missing edge is the left one, from (0, 10) back to (0, 0). The nearest points to (-3, 5)
    // are therefore those two corners, at sqrt(3² + 5²) = sqrt(34); closing the contour brings it
    // down to 3.
    EXPECT_NEAR(square.inq_pick_distance(QPointF(-3, 5)), std::sqrt(34.0), 1e-12);
    EXPECT_NEAR(square.inq_pick_distance(QPointF(5, 5)), 5.0, 1e-12);
    square.set_contour(VContour(corners, true));
    EXPECT_DOUBLE_EQ(square.inq_pick_distance(QPointF(-3, 5)), 3.0);
    EXPECT_DOUBLE_EQ(square.inq_pick_distance(QPointF(5, 5)), 0.0);
}

TEST_F(DrawerPaintTest, ContourPassesAndWidthRule)
{
    struct WidthCase
    {
        double set;
        double width;
        double outline_width;
    };
    // These values fit an outline of one and a half times the width, cut to a whole number: 5
    // gives 7.5 and so 7, 3 gives 4.5 and so 4, 4 gives exactly 6.
    for (const WidthCase& c : {WidthCase{5, 5, 7}, WidthCase{3, 3, 4}, WidthCase{4, 4, 6}}) {
        VQContourDraw contour(Qt::green);
        contour.set_width(c.set);
        EXPECT_DOUBLE_EQ(contour.inq_width(), c.width);
        EXPECT_DOUBLE_EQ(contour.inq_outline_width(), c.outline_width);
    }

    const VPoint2DVec points(VPoint2D(50, 40), VPoint2D(140, 50), VPoint2D(130, 110), VPoint2D(60, 100));
    for (bool closed : {false, true}) {
        // 50 DPI is chosen so that a width scaled by DPI would show: 3 would become 1.
        use(turned_view, 50.0);
        canvas.delete_all_draws();
        auto* contour = new VQContourDraw(QColor(0, 255, 0));
        contour->set_contour(VContour(points, closed));
        contour->set_width(3.0);
        contour->show_points = true;
        canvas.add_draw(contour);
        // Even a point exactly on a vertex gives -1: this drawer is not pickable.
        EXPECT_DOUBLE_EQ(contour->inq_pick_distance(QPointF(50, 40)), -1.0);

        QPainterPath path;
        path.moveTo(map(points[0]));
        for (int i = 1; i < points.size(); ++i)
            path.lineTo(map(points[i]));
        // Closed by a line back to the start instead of closeSubpath, which leaves two line ends
        // at the first corner where closeSubpath would make a join.
        if (closed)
            path.lineTo(map(points[0]));
        // Plain pixel widths: the DPI does not enter.
        const QImage oracle = paint_direct(canvas.size(), [&](QPainter& p) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(QBrush(Qt::black), 4));
            p.drawPath(path);
            p.setPen(QPen(QBrush(QColor(0, 255, 0)), 3));
            p.drawPath(path);
            // The points come last, black and 8 wide, so they cover the coloured line at each
            // vertex.
            p.setPen(QPen(QBrush(Qt::black), 8));
            for (int i = 0; i < points.size(); ++i)
                p.drawPoint(map(points[i]));
        });
        // The blue brush set beforehand would fill the path if the drawer did not reset it.
        expect_matches(paint_canvas(canvas, [](QPainter& p) { p.setBrush(Qt::blue); }), oracle,
                       std::string("contour") + (closed ? "_closed" : "_open"));
    }

    // One point paints nothing.
    canvas.delete_all_draws();
    auto* single = new VQContourDraw(Qt::green);
    single->set_contour(VContour(VPoint2DVec(VPoint2D(10, 10)), false));
    canvas.add_draw(single);
    EXPECT_EQ(count_painted_pixels(paint_canvas(canvas)), 0);
}

TEST_F(DrawerPaintTest, MeshEdgesInTwoPasses)
{
    use(turned_view, 96.0);
    OrvixVisionLib::VMesh mesh(VPoint2D(40, 20), VPoint2D(110, 30), VPoint2D(100, 90), VPoint2D(45, 80));
    mesh.add_point(VPoint2D(75, 55));
    mesh.update();
    auto* drawer = new VQMeshDraw(QColor(255, 255, 0), 2.0);
    canvas.add_draw(drawer);
    // A drawer without a mesh must paint nothing and must not fail.
    EXPECT_EQ(count_painted_pixels(paint_canvas(canvas)), 0);
    drawer->set_mesh(&mesh);
    // Stops here if no triangles were made, since the oracle loops over them and would be empty.
    ASSERT_GT(mesh.inq_mesh_triangles().size(), 0u);

    const auto& vertices = mesh.inq_vertex_vector();
    const QImage oracle = paint_direct(canvas.size(), [&](QPainter& p) {
        // Both passes run per triangle, not once over the whole mesh, so a later triangle's black
        // edge covers part of an earlier one's colour. Edges shared by two triangles are drawn
        // twice, and the triangle order matters.
        for (const auto& t : mesh.inq_mesh_triangles()) {
            const QLineF edges[3] = {QLineF(map(vertices[t.a]), map(vertices[t.b])),
                                     QLineF(map(vertices[t.b]), map(vertices[t.c])),
                                     QLineF(map(vertices[t.c]), map(vertices[t.a]))};
            // Plain pixel widths, 4 under 2; scaled for 96 DPI the coloured pen would be 1.
            p.setPen(QPen(QBrush(Qt::black), 4));
            p.drawLines(edges, 3);
            p.setPen(QPen(QBrush(QColor(255, 255, 0)), 2));
            p.drawLines(edges, 3);
        }
    });
    expect_matches(paint_canvas(canvas), oracle, "mesh");
    EXPECT_DOUBLE_EQ(drawer->inq_pick_distance(QPointF(50, 50)), -1.0);
    drawer->show = false;
    EXPECT_EQ(count_painted_pixels(paint_canvas(canvas)), 0);
}

TEST_F(DrawerPaintTest, CircleCursorRings)
{
    for (int alpha : {255, 0}) {
        for (bool inner : {false, true}) {
            use(turned_view, 96.0);
            canvas.delete_all_draws();
            auto* cursor = new VQCircleCursor(255, 64, 0, 10.0);
            cursor->alpha = alpha;
            cursor->width = 3.0;
            cursor->inner_ring = inner;
            cursor->inner_fraction = 0.5;
            canvas.add_draw(cursor);
            EXPECT_EQ(count_painted_pixels(paint_canvas(canvas)), 0) << "invalid centre";
            cursor->centre = VPoint2D(70, 50);

            const QPointF c = map(70, 50);
            // The radius is measured between two mapped points 10 image units apart, so it takes
            // in the scale while the rotation leaves it unchanged.
            const double a = QLineF(c, map(80, 50)).length();
            const QImage oracle = paint_direct(canvas.size(), [&](QPainter& p) {
                p.setBrush(Qt::NoBrush);
                // A radius of -1 stands for "no inner ring" and is skipped below.
                for (double r : {a, inner ? a * 0.5 : -1.0}) {
                    if (r < 0)
                        continue;
                    const QRectF ring(c.x() - r, c.y() - r, 2 * r, 2 * r);
                    p.setPen(QPen(QBrush(QColor(255, 64, 0, alpha)), dpi_width(3.0)));
                    p.drawEllipse(ring);
                    p.setPen(QPen(QBrush(QColor(255, 255, 255, alpha)), 1));
                    // The white ring is 1 pixel wide at any DPI and lies one pixel inside the
                    // coloured one: radius 14 for an outer ring of 15.
                    p.drawEllipse(ring.adjusted(1, 1, -1, -1));
                }
            });
            const QImage ours = paint_canvas(canvas);
            // A fully transparent cursor leaves the oracle empty as well, which expect_matches
            // would reject, so this case is settled by counting pixels.
            if (alpha == 0) {
                EXPECT_EQ(count_painted_pixels(ours), 0);
                continue;
            }
            expect_matches(ours, oracle, std::string("circle_cursor") + (inner ? "_inner" : ""));
            // The ring follows the zoom: 1.5 widget pixels per image unit.
            EXPECT_NEAR(a, 15.0, 1e-9);
        }
    }
}

TEST_F(DrawerPaintTest, SquareCornerMarks)
{
    // Builds four separate L-shaped marks, each running from one arm's end through the corner to
    // the other arm's end. f is the arm's share of the side: 0.2 of an 80-pixel side gives arms of
    // 16 pixels, and at 0.5 neighbouring arms meet.
    const auto marks = [](const QPointF& tl, const QPointF& tr, const QPointF& br, const QPointF& bl, double f) {
        const auto lerp = [f](const QPointF& p, const QPointF& q) { return p + (q - p) * f; };
        QPainterPath path;
        path.moveTo(lerp(tl, bl));
        path.lineTo(tl);
        path.lineTo(lerp(tl, tr));
        path.moveTo(lerp(tr, tl));
        path.lineTo(tr);
        path.lineTo(lerp(tr, br));
        path.moveTo(lerp(br, tr));
        path.lineTo(br);
        path.lineTo(lerp(br, bl));
        path.moveTo(lerp(bl, br));
        path.lineTo(bl);
        path.lineTo(lerp(bl, tl));
        return path;
    };
    const VQCanvasView zoomed{2.0, 0.0, QPointF(100, 75)};
    for (int alpha : {255, 0}) {
        for (double fraction : {0.2, 0.5}) {
            use(zoomed, 50.0);
            canvas.delete_all_draws();
            auto* cursor = new VQSquareCornerCursor(0, 128, 255, 20.0);
            cursor->centre = VPoint2D(100, 75);
            cursor->alpha = alpha;
            cursor->width = 4.0;
            cursor->corner_fraction = fraction;
            cursor->inner_square = true;
            cursor->inner_fraction = 0.5;
            canvas.add_draw(cursor);

            const QPointF c = map(100, 75);
            // Half the side in widget pixels: size 20.0 times the view's scale of 2. The view is
            // not turned, so the corners can be plain offsets from the centre.
            const double h = 20.0 * 2.0;
            const QImage oracle = paint_direct(canvas.size(), [&](QPainter& p) {
                p.setBrush(Qt::NoBrush);
                const QPointF tl = c + QPointF(-h, -h), tr = c + QPointF(h, -h), br = c + QPointF(h, h),
                              bl = c + QPointF(-h, h);
                p.setPen(QPen(QBrush(QColor(0, 128, 255, alpha)), dpi_width(4.0)));
                p.drawPath(marks(tl, tr, br, bl, fraction));
                p.setPen(QPen(QBrush(QColor(255, 255, 255, alpha)), dpi_width(4.0)));
                // White marks sit 2 pixels inside the coloured ones, which is also the pen width
                // here (4.0 at 50 DPI). Their arms are a fraction of the smaller square's side, 76
                // instead of 80.
                p.drawPath(marks(tl + QPointF(2, 2), tr + QPointF(-2, 2), br + QPointF(-2, -2), bl + QPointF(2, -2),
                                 fraction));
                // The inner square is coloured only, with no white marks.
                const double hi = h * 0.5;
                p.setPen(QPen(QBrush(QColor(0, 128, 255, alpha)), dpi_width(4.0)));
                p.drawPath(marks(c + QPointF(-hi, -hi), c + QPointF(hi, -hi), c + QPointF(hi, hi),
                                 c + QPointF(-hi, hi), fraction));
            });
            const QImage ours = paint_canvas(canvas);
            if (alpha == 0) {
                EXPECT_EQ(count_painted_pixels(ours), 0);
                continue;
            }
            expect_matches(ours, oracle, "square_cursor_" + std::to_string(int(fraction * 10)));
            if (fraction == 0.5) {
                // Arms of half the side meet: the middle of the top edge is drawn.
                const QRgb top_middle = ours.pixel(qRound(c.x()), qRound(c.y() - h));
                EXPECT_GT(qAlpha(top_middle), 0);
            }
        }
    }
    VQSquareCornerCursor cursor(0, 0, 0, 2.5);
    cursor.centre = VPoint2D(10, 10);
    // Half side 2.5 around 10 spans 7.5 to 12.5; rounded outward to 7 and 13 and widened by one,
    // that gives 6 and 14.
    EXPECT_EQ(cursor.inq_bounding_rect(), QRect(QPoint(6, 6), QPoint(14, 14)));
    EXPECT_DOUBLE_EQ(cursor.inq_rect().width, 5.0);
    EXPECT_DOUBLE_EQ(cursor.inq_pick_distance(QPointF(10, 10)), -1.0);
}
