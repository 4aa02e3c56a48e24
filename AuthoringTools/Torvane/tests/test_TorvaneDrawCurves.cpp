// The body-curve drawer and the translucent region of a curve set, painted through a
// canvas and compared with the same paths drawn by plain QPainter calls from geometry
// worked out here.
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvasController.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCurveRegion.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCurveSpline.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VBezierCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainterPath>
#include <QPen>
#include <QRegion>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using OrvixVisionLib::VBezierCurve2D;
using OrvixVisionLib::VContour;
using OrvixVisionLib::VContourVec;
using OrvixVisionLib::VCubicSplineCurve2D;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;

namespace {

constexpr int canvas_w = 320;
constexpr int canvas_h = 240;

VPoint2DVec to_points(const std::vector<VPoint2D>& list)
{
    VPoint2DVec points;
    for (const VPoint2D& p : list)
        points.append_point(p);
    return points;
}

// A waist-like curve across the picture, and a level one (its box has no height).
const std::vector<VPoint2D> wavy_points = {{40, 150}, {90, 80}, {150, 120}, {210, 60}, {270, 140}};
const std::vector<VPoint2D> level_points = {{60, 200}, {160, 200}, {260, 200}};

// Paint events reaching a widget, with the region they repaint.
// The same curve within rounding: as many splines, and the same points along them.
bool same_curve(const VCubicSplineCurve2D& a, const VCubicSplineCurve2D& b)
{
    if (a.inq_no_splines() != b.inq_no_splines())
        return false;
    for (int i = 0; i <= 16 * a.inq_no_splines(); ++i)
        if (a.inq_position(i / 16.0).inq_dist(b.inq_position(i / 16.0)) > 1e-6)
            return false;
    return true;
}

class PaintSpy : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
    QRegion region;
};

// Every painted pixel of the picture lies in the region.
bool region_covers(const QRegion& region, const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0 && !region.contains(QPoint(x, y)))
                return false;
    return true;
}

class CurveDrawTest : public ::testing::Test
{
protected:
    void SetUp() override { canvas.resize(canvas_w, canvas_h); }

    void use(const VQCanvasView& view_in, double dpi)
    {
        view = view_in;
        canvas.set_view(view);
        canvas.set_screen_dpi(dpi);
    }
    QPointF map(const VPoint2D& p) const { return view_map(view, QPointF(p.x, p.y), canvas_w, canvas_h); }
    QTransform transform() const { return canvas.inq_transform(); }

    // The spline as cubic segments, each mapped point by point.
    QPainterPath spline_path(const VCubicSplineCurve2D& spline) const
    {
        const VBezierCurve2D bezier(spline);
        QPainterPath path;
        for (int i = 0; i < bezier.inq_no_beziers(); ++i) {
            const auto b = bezier.inq_bezier(static_cast<unsigned>(i));
            if (i == 0)
                path.moveTo(map(b.inq_point(0)));
            path.cubicTo(map(b.inq_point(1)), map(b.inq_point(2)), map(b.inq_point(3)));
        }
        return path;
    }

    // Shows the canvas and lets its first paints pass; later repaints gather in the spy.
    void watch_repaints()
    {
        canvas.installEventFilter(&spy);
        canvas.show();
        QCoreApplication::processEvents();
        spy.region = QRegion();
    }
    const QRegion& repainted()
    {
        QCoreApplication::processEvents();
        return spy.region;
    }

    void expect_matches(const QImage& ours, const QImage& oracle, const std::string& name)
    {
        save_test_picture(ours, (name + "_ours").c_str());
        save_test_picture(oracle, (name + "_oracle").c_str());
        EXPECT_GT(count_painted_pixels(oracle), 0) << name;
        EXPECT_LE(max_channel_difference(ours, oracle), 2) << name;
    }

    TestApplicationMember application;
    VQCanvas canvas;
    VQCanvasView view;
    PaintSpy spy;
};

class CurveSplineTest : public CurveDrawTest
{
protected:
    void SetUp() override
    {
        CurveDrawTest::SetUp();
        curve = VCubicSplineCurve2D(to_points(wavy_points), false);
        draw = new TorvaneDrawCurveSpline(&curve, QColor(230, 40, 160));
        canvas.add_draw(draw);
        use(VQCanvasView{1.0, 0.0, QPointF(160, 120)}, 100.0);
    }

    // Black underlay twice as wide, then the coloured pass; both at opacity 128.
    QImage oracle(const VCubicSplineCurve2D& spline, double dpi, double width, const QColor& colour) const
    {
        return paint_direct(canvas.size(), [&](QPainter& p) {
            const QPainterPath path = spline_path(spline);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(QBrush(QColor(0, 0, 0, 128)), int(2.0 * width * dpi / 100.0)));
            p.drawPath(path);
            p.setPen(QPen(QBrush(QColor(colour.red(), colour.green(), colour.blue(), 128)), int(width * dpi / 100.0)));
            p.drawPath(path);
        });
    }

    VCubicSplineCurve2D curve;
    TorvaneDrawCurveSpline* draw = nullptr;
};

} // namespace

TEST_F(CurveSplineTest, Defaults)
{
    EXPECT_EQ(draw->inq_type(), 5);
    EXPECT_TRUE(draw->moves_own_points);
    EXPECT_EQ(draw->style, 0);
    EXPECT_TRUE(draw->shown);
    EXPECT_FALSE(draw->highlighted);
    EXPECT_FALSE(draw->dragging);
    EXPECT_FALSE(draw->drag_point.valid);
    EXPECT_FALSE(draw->control_point_mode);
    EXPECT_EQ(draw->curve, &curve);
    EXPECT_EQ(draw->colour, QColor(230, 40, 160));
    EXPECT_EQ(draw->inq_pieces().size(), 1u);

    // Without a curve: nothing painted, never picked, no area.
    TorvaneDrawCurveSpline bare(nullptr, Qt::red);
    EXPECT_EQ(bare.inq_pick_distance(QPointF(0, 0)), -1.0);
    EXPECT_TRUE(bare.inq_repaint_area(QTransform()).isEmpty());
}

// Both styles, plain, under the pointer and grabbed, upright and in a turned, zoomed view.
TEST_F(CurveSplineTest, PaintMatchesOracle)
{
    const QColor green(0, 255, 0);
    const struct
    {
        int style;
        bool hovered;
        bool grabbed;
        double width;
        bool highlight;
    } cases[] = {
        {0, false, false, 2.0, false}, {0, true, false, 2.0, true}, {0, false, true, 2.0, false},
        {1, false, false, 1.0, false}, {1, true, false, 1.0, false}, {1, true, true, 1.0, true},
    };
    const VQCanvasView views[] = {VQCanvasView{1.0, 0.0, QPointF(160, 120)}, VQCanvasView{1.3, 30.0, QPointF(150, 110)}};
    for (const VQCanvasView& v : views) {
        for (double dpi : {100.0, 150.0}) {
            for (const auto& c : cases) {
                use(v, dpi);
                draw->style = c.style;
                draw->highlighted = c.hovered;
                draw->dragging = c.grabbed;
                const std::string name = "curve_spline_style" + std::to_string(c.style) + (c.hovered ? "_hovered" : "") +
                                         (c.grabbed ? "_grabbed" : "") + "_" + std::to_string(int(dpi)) +
                                         (v.angle != 0 ? "_turned" : "");
                EXPECT_EQ(draw->is_highlight_painted(), c.highlight) << name;
                expect_matches(paint_canvas(canvas), oracle(curve, dpi, c.width, c.highlight ? green : draw->colour),
                               name);
                // The paint leaves the drawer's own width and hover flag as they were.
                EXPECT_EQ(draw->width, 2.0);
                EXPECT_EQ(draw->highlighted, c.hovered);
            }
        }
    }

    // Not shown: nothing painted and not picked.
    draw->dragging = false;
    draw->shown = false;
    EXPECT_EQ(count_painted_pixels(paint_canvas(canvas)), 0);
    EXPECT_EQ(draw->inq_pick_distance(QPointF(90, 80)), -1.0);
    EXPECT_EQ(canvas.pick_draw(QPointF(90, 80)), nullptr);
}

// The pick follows the curve (and its owner's changes) and selects the nearest data point.
TEST_F(CurveSplineTest, PickFollowsTheCurve)
{
    const struct
    {
        double s;
        double offset;
    } cases[] = {{0.5, 0.0}, {1.3, 3.0}, {2.75, -4.0}, {3.9, 2.0}};
    for (const auto& c : cases) {
        const VPoint2D on = curve.inq_position(c.s);
        const VPoint2D p = on + curve.inq_normal(c.s) * c.offset;
        EXPECT_NEAR(draw->inq_pick_distance(QPointF(p.x, p.y)), std::abs(c.offset), 0.05) << c.s;
        // The nearest data point, by brute force.
        unsigned nearest = 0;
        for (unsigned i = 1; i < wavy_points.size(); ++i)
            if (wavy_points[i].inq_dist(p) < wavy_points[nearest].inq_dist(p))
                nearest = i;
        EXPECT_EQ(draw->selected_point, nearest) << c.s;
        EXPECT_EQ(canvas.pick_draw(QPointF(p.x, p.y)), draw) << c.s;
    }
    EXPECT_EQ(canvas.pick_draw(QPointF(150, 200)), nullptr);

    // The owner refits the curve: the pick follows it without a paint in between.
    curve.set(to_points(level_points), false);
    EXPECT_NEAR(draw->inq_pick_distance(QPointF(110, 203)), 3.0, 1e-6);
    EXPECT_EQ(draw->selected_point, 0u);
    EXPECT_GT(draw->inq_pick_distance(QPointF(90, 80)), 100.0);
}

// A drag moves the grabbed data point or only records the pointer; end and cancel.
TEST_F(CurveSplineTest, DragMovesOrRecords)
{
    const VCubicSplineCurve2D original = curve;
    const struct
    {
        bool moves;
        bool cancel;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.moves) + " " + std::to_string(c.cancel));
        curve = original;
        draw->reset_drag();
        draw->moves_own_points = c.moves;
        const QTransform t = transform();

        // Grabbed near the third data point.
        ASSERT_EQ(canvas.pick_draw(QPointF(151, 122)), draw);
        ASSERT_EQ(draw->selected_point, 2u);
        draw->hover_enter(t);
        draw->drag_start(t);
        EXPECT_TRUE(draw->dragging);
        draw->drag_to(t, QPointF(140, 150), true);
        draw->drag_to(t, QPointF(145.5, 160.25), true);
        EXPECT_EQ(draw->drag_point, VPoint2D(145.5, 160.25));
        EXPECT_TRUE(draw->drag_point.valid);

        std::vector<VPoint2D> moved = wavy_points;
        moved[2] = VPoint2D(145.5, 160.25);
        const VCubicSplineCurve2D through_moved(to_points(moved), false);
        EXPECT_TRUE(c.moves ? same_curve(curve, through_moved) : curve == original);

        if (c.cancel) {
            draw->drag_cancel(t);
            EXPECT_TRUE(curve == original);
            // The pointer position from before the drag: none.
            EXPECT_FALSE(draw->drag_point.valid);
            EXPECT_FALSE(draw->highlighted);
        } else {
            draw->drag_end(t);
            EXPECT_TRUE(c.moves ? same_curve(curve, through_moved) : curve == original);
            EXPECT_EQ(draw->drag_point, VPoint2D(145.5, 160.25));
            EXPECT_TRUE(draw->drag_point.valid);
        }
        EXPECT_FALSE(draw->dragging);
        // The pick measures to the curve again, not to its data points.
        const VPoint2D mid = curve.inq_position(0.5);
        EXPECT_LT(draw->inq_pick_distance(QPointF(mid.x, mid.y)), 0.05);

        draw->dragging = true;
        draw->reset_drag();
        EXPECT_FALSE(draw->dragging);
        EXPECT_FALSE(draw->drag_point.valid);
        EXPECT_FALSE(draw->saved_drag_point.valid);
    }

    // A moving drag starts from the curve as its owner left it, not as it was first set.
    curve.set(to_points(level_points), false);
    ASSERT_EQ(canvas.pick_draw(QPointF(258, 201)), draw);
    draw->moves_own_points = true;
    draw->drag_start(transform());
    draw->drag_to(transform(), QPointF(250, 180), true);
    draw->drag_end(transform());
    EXPECT_TRUE(same_curve(curve, VCubicSplineCurve2D(to_points({{60, 200}, {160, 200}, {250, 180}}), false)));
}

// Hover, drag and cancel ask the canvas to repaint every pixel the curve covered before
// and covers after; also for a level curve, whose box has no height.
TEST_F(CurveSplineTest, RepaintCoversTheCurve)
{
    watch_repaints();
    const VQCanvasView views[] = {VQCanvasView{1.0, 0.0, QPointF(160, 120)}, VQCanvasView{1.2, 20.0, QPointF(160, 120)}};
    for (const auto& [points, v] : {std::pair{wavy_points, views[0]}, std::pair{wavy_points, views[1]},
                                    std::pair{level_points, views[0]}, std::pair{level_points, views[1]}}) {
        use(v, 150.0);
        curve.set(to_points(points), false);
        draw->reset_drag();
        const QTransform t = transform();
        // The topmost point, dragged down: the curve's box shrinks, so the area it
        // leaves is not inside the new one.
        VPoint2D grab = points[0];
        for (const VPoint2D& p : points)
            grab = p.y < grab.y ? p : grab;
        ASSERT_EQ(canvas.pick_draw(QPointF(grab.x, grab.y + 1)), draw);

        repainted();
        spy.region = QRegion();
        draw->hover_enter(t);
        EXPECT_TRUE(region_covers(repainted(), paint_canvas(canvas)));

        for (int style : {0, 1}) {
            draw->style = style;
            const QImage before = paint_canvas(canvas);
            draw->drag_start(t);
            // Painted as grabbed; the move must repaint where the curve was.
            repainted();
            spy.region = QRegion();
            draw->drag_to(t, QPointF(grab.x + 10, grab.y + 100), true);
            const QImage during = paint_canvas(canvas);
            EXPECT_TRUE(region_covers(repainted(), before)) << style;
            EXPECT_TRUE(region_covers(repainted(), during)) << style;
            EXPECT_GT(max_channel_difference(before, during), 100) << style;

            spy.region = QRegion();
            draw->drag_cancel(t);
            EXPECT_TRUE(region_covers(repainted(), during)) << style;
            EXPECT_TRUE(region_covers(repainted(), paint_canvas(canvas))) << style;
            // Back in place; the cancel also ends the hover.
            EXPECT_FALSE(draw->highlighted);
            draw->hover_enter(t);
            EXPECT_EQ(max_channel_difference(before, paint_canvas(canvas)), 0) << style;
        }

        spy.region = QRegion();
        draw->style = 0;
        draw->hover_enter(t);
        const QImage hovered = paint_canvas(canvas);
        draw->hover_leave(t);
        EXPECT_TRUE(region_covers(repainted(), hovered));
        EXPECT_FALSE((QRegion(canvas.rect()) - repainted()).isEmpty());
    }
}

namespace {

// Hands the canvas's pointer and key events to the shared overlay behaviour, as the
// application's controller does.
class OverlayController : public VQCanvasController
{
public:
    void mouse_move_event(QMouseEvent* e) override { handle_mouse_move(*e); }
    void mouse_press_event(QMouseEvent* e) override { handle_mouse_press(*e); }
    void mouse_release_event(QMouseEvent* e) override { handle_mouse_release(*e); }
    void key_press_event(QKeyEvent* e) override { handle_key_press(*e); }
};

} // namespace

// Pointer drags through a canvas in a turned view: the moving curve follows and an Escape
// puts it back; the recording curve stays and reports where the pointer went.
TEST_F(CurveSplineTest, PointerDragsThroughTheCanvas)
{
    use(VQCanvasView{1.25, -20.0, QPointF(160, 130)}, 100.0);
    VCubicSplineCurve2D level(to_points(level_points), false);
    auto* recording = new TorvaneDrawCurveSpline(&level, Qt::yellow);
    recording->moves_own_points = false;
    canvas.add_draw(recording);
    OverlayController controller;
    controller.attach(&canvas);
    canvas.setMouseTracking(true);

    // Widget points are whole pixels: the image point a widget pixel stands for.
    const auto widget = [&](const VPoint2D& p) { return map(p).toPoint(); };
    const auto image = [&](const QPoint& w) {
        const QPointF q = transform().inverted().map(QPointF(w));
        return VPoint2D(q.x(), q.y());
    };
    const auto send = [&](QEvent::Type type, const QPoint& w, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(w), button, held, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &e);
    };
    const auto drag = [&](const VPoint2D& from, const VPoint2D& to, bool escape) {
        send(QEvent::MouseMove, widget(from), Qt::NoButton, Qt::NoButton);
        send(QEvent::MouseButtonPress, widget(from), Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, widget((from + to) * 0.5), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseMove, widget(to), Qt::NoButton, Qt::LeftButton);
        if (escape) {
            QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&canvas, &e);
        }
        send(QEvent::MouseButtonRelease, widget(to), Qt::LeftButton, Qt::NoButton);
    };

    // The fourth point of the wavy curve, grabbed a little beside it.
    const VCubicSplineCurve2D original = curve;
    drag(VPoint2D(211, 62), VPoint2D(220, 30), false);
    std::vector<VPoint2D> moved = wavy_points;
    moved[3] = image(widget(VPoint2D(220, 30)));
    EXPECT_TRUE(same_curve(curve, VCubicSplineCurve2D(to_points(moved), false)));
    EXPECT_FALSE(draw->dragging);
    EXPECT_TRUE(level == VCubicSplineCurve2D(to_points(level_points), false));

    const VCubicSplineCurve2D after_move = curve;
    drag(VPoint2D(151, 121), VPoint2D(150, 170), true);
    EXPECT_TRUE(curve == after_move);
    EXPECT_FALSE(draw->dragging);

    // The level curve, grabbed between its points: it stays; the pointer is recorded.
    drag(VPoint2D(110, 201), VPoint2D(115, 225), false);
    EXPECT_TRUE(level == VCubicSplineCurve2D(to_points(level_points), false));
    EXPECT_TRUE(curve == after_move);
    EXPECT_TRUE(recording->drag_point.valid);
    EXPECT_LT(recording->drag_point.inq_dist(image(widget(VPoint2D(115, 225)))), 1e-9);
    // The wavy curve's cancelled drag gave back the pointer position of its finished one.
    EXPECT_LT(draw->drag_point.inq_dist(moved[3]), 1e-9);
    controller.detach();
}

namespace {

class CurveRegionTest : public CurveDrawTest
{
protected:
    void SetUp() override
    {
        CurveDrawTest::SetUp();
        draw = new TorvaneDrawCurveRegion(QColor(40, 200, 255, 70));
        canvas.add_draw(draw);
        use(VQCanvasView{1.0, 0.0, QPointF(160, 120)}, 100.0);
    }

    static VContour closed_contour(const std::vector<VPoint2D>& list)
    {
        VContour contour(true);
        for (const VPoint2D& p : list)
            contour.append_point(p);
        return contour;
    }

    TorvaneDrawCurveRegion* draw = nullptr;
};

const std::vector<VPoint2D> torso = {{100, 40}, {180, 45}, {195, 120}, {170, 200}, {110, 195}, {95, 120}};
const std::vector<VPoint2D> arm = {{220, 60}, {260, 70}, {250, 170}, {230, 175}};

} // namespace

TEST_F(CurveRegionTest, DefaultsAndNeverPicked)
{
    EXPECT_EQ(draw->inq_type(), 13);
    EXPECT_FALSE(draw->pickable);
    EXPECT_TRUE(draw->empty);
    EXPECT_EQ(draw->fill_colour, QColor(40, 200, 255, 70));
    // The outline: the fill's colour at half its brightness, opaque.
    const QColor outline = draw->colour;
    EXPECT_EQ(outline.alpha(), 255);
    EXPECT_NEAR(outline.red(), 20, 1);
    EXPECT_NEAR(outline.green(), 100, 1);
    EXPECT_NEAR(outline.blue(), 127, 1);
    EXPECT_EQ(count_painted_pixels(paint_canvas(canvas)), 0);

    draw->set_region(VContourVec(closed_contour(torso)));
    EXPECT_FALSE(draw->empty);
    for (const QPointF& p : {QPointF(140, 120), QPointF(100, 40), QPointF(0, 0)})
        EXPECT_EQ(draw->inq_pick_distance(p), std::numeric_limits<double>::max());
    EXPECT_EQ(canvas.pick_draw(QPointF(140, 120)), nullptr);
    draw->pickable = true;
    EXPECT_EQ(canvas.pick_draw(QPointF(140, 120)), nullptr);

    draw->set_fill_colour(QColor(255, 255, 255, 60));
    EXPECT_EQ(draw->fill_colour, QColor(255, 255, 255, 60));
    EXPECT_NEAR(draw->colour.red(), 127, 1);
    EXPECT_EQ(draw->colour.red(), draw->colour.green());
    EXPECT_EQ(draw->colour.red(), draw->colour.blue());
    EXPECT_EQ(draw->colour.alpha(), 255);

    // Contours too short to enclose anything are left out.
    VContour point(true);
    point.append_point(VPoint2D(50, 50));
    draw->set_region(VContourVec(point, VContour(true)));
    EXPECT_EQ(count_painted_pixels(paint_canvas(canvas)), 0);
}

TEST_F(CurveRegionTest, PaintMatchesOracle)
{
    const VQCanvasView views[] = {VQCanvasView{1.0, 0.0, QPointF(160, 120)}, VQCanvasView{0.8, -35.0, QPointF(170, 115)}};
    draw->set_region(VContourVec(closed_contour(torso), closed_contour(arm)));
    for (const VQCanvasView& v : views) {
        for (double dpi : {100.0, 150.0}) {
            for (bool outlined : {true, false}) {
                use(v, dpi);
                draw->outline = outlined;
                const QImage oracle = paint_direct(canvas.size(), [&](QPainter& p) {
                    for (const auto& shape : {torso, arm}) {
                        QPolygonF polygon;
                        for (const VPoint2D& q : shape)
                            polygon << map(q);
                        p.setPen(Qt::NoPen);
                        p.setBrush(draw->fill_colour);
                        p.drawPolygon(polygon);
                        if (outlined) {
                            p.setPen(QPen(QBrush(draw->colour), int(2.0 * dpi / 100.0), Qt::SolidLine, Qt::RoundCap,
                                          Qt::RoundJoin));
                            p.setBrush(Qt::NoBrush);
                            p.drawPolygon(polygon);
                        }
                    }
                });
                expect_matches(paint_canvas(canvas), oracle,
                               "curve_region_" + std::to_string(int(dpi)) + (v.angle != 0 ? "_turned" : "") +
                                   (outlined ? "" : "_fill_only"));
            }
        }
    }
}

// Overlapping contours make one region: filled once, outlined only along its edge.
TEST_F(CurveRegionTest, OverlapFilledOnce)
{
    const std::vector<VPoint2D> left = {{60, 60}, {180, 60}, {180, 180}, {60, 180}};
    const std::vector<VPoint2D> right = {{140, 100}, {260, 100}, {260, 200}, {140, 200}};
    draw->set_region(VContourVec(closed_contour(left), closed_contour(right)));
    const QImage ours = paint_canvas(canvas);
    save_test_picture(ours, "curve_region_overlap");
    const QRgb single = ours.pixel(100, 120);
    EXPECT_EQ(qAlpha(single), 70);
    // Inside both, and on the edge of each one inside the other: the plain fill.
    for (const QPoint& p : {QPoint(160, 140), QPoint(180, 130), QPoint(160, 100), QPoint(140, 150)})
        EXPECT_EQ(ours.pixel(p), single) << p.x() << "," << p.y();
    // The region's own edge is outlined.
    for (const QPoint& p : {QPoint(60, 120), QPoint(260, 150), QPoint(120, 180)})
        EXPECT_EQ(qAlpha(ours.pixel(p)), 255) << p.x() << "," << p.y();
}

TEST_F(CurveRegionTest, RepaintCoversTheRegion)
{
    use(VQCanvasView{1.1, 15.0, QPointF(160, 120)}, 150.0);
    watch_repaints();
    draw->set_region(VContourVec(closed_contour(torso), closed_contour(arm)));
    draw->update_area(transform());
    const QImage ours = paint_canvas(canvas);
    EXPECT_GT(count_painted_pixels(ours), 0);
    EXPECT_TRUE(region_covers(repainted(), ours));
    EXPECT_FALSE((QRegion(canvas.rect()) - repainted()).isEmpty());
}
