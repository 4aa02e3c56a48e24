// The bulge buster's preview: the contour window, the proportions a press leaves, the
// crop size, the pinned grid points against a filter written here, the local warp (still
// at t = 0, carrying an edge to its target at t = 1), and in the real window on one
// person with a bulge record filled here: the curves and crop under the pointer, one undo
// step per press that gives back the proportions, a click shorter than a frame applying
// nothing, the undo step refusing proportions of the wrong length, and nothing found
// while no person has bulge contours.
#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/BulgeBusterLocalWarp.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCurveSpline.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawBulgeBusterPreview.h"
#include "AuthoringTools/Torvane/Draw/VQCubicSplineCurveDraw.h"
#include "AuthoringTools/Torvane/Draw/VQImageRegionDraw.h"
#include "AuthoringTools/Torvane/Draw/VQSquareCornerCursor.h"
#include "AuthoringTools/Torvane/Modes/CommandToolsApplyBulgeBuster.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditTools.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "AuthoringTools/Torvane/tests/ToolsWindowTestSupport.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimeLine>
#include <QUndoStack>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using OrvixVisionLib::VArray;
using OrvixVisionLib::VContour;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VRect;
using Preview = TorvaneDrawBulgeBusterPreview;

namespace {

VContour line_contour(const std::vector<VPoint2D>& points)
{
    VContour c(false);
    for (const VPoint2D& p : points)
        c.append_point(p);
    return c;
}

VArray values(const std::vector<double>& v)
{
    return VArray(v.data(), static_cast<int>(v.size()));
}

std::vector<double> to_vector(const VArray& a)
{
    std::vector<double> v(static_cast<std::size_t>(a.inq_no_elements()));
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = a(static_cast<int>(i));
    return v;
}

// The proportions as the project file keeps them, in single precision: what a press
// leaves in the bulge record.
std::vector<double> as_stored(std::vector<double> v)
{
    for (double& x : v)
        x = static_cast<float>(x);
    return v;
}

// A picture of vertical stripes: left of x0 dark, right of it light, with a fine
// texture so that any shift shows.
ZGeneralPixelMap striped_crop(int n, double x0)
{
    ZGeneralPixelMap map(n, n, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            uint8_t* p = map.row(y) + 4 * x;
            const int base = x < x0 ? 40 : 210;
            p[0] = static_cast<uint8_t>(base + (x % 3) * 10);
            p[1] = static_cast<uint8_t>(base + (y % 4) * 8);
            p[2] = static_cast<uint8_t>(base);
            p[3] = 255;
        }
    return map;
}

int max_difference(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b)
{
    int worst = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < 4 * a.width; ++x)
            worst = std::max(worst, std::abs(int(a.row(y)[x]) - int(b.row(y)[x])));
    return worst;
}

// The grey level of crop pixel (x, y) counted from the top, as the picture shows it.
int level_at(const ZGeneralPixelMap& map, int x, int y)
{
    return map.row(map.height - 1 - y)[4 * x + 2];
}

} // namespace

// ---- the steps on their own ------------------------------------------------------------------

// The window starts three points before the first point in the square and ends two after
// the last; the contour's last point is never in it; a target point inside counts too.
TEST(BulgeBusterPreviewSteps, WindowAboutTheSquare)
{
    struct Case
    {
        const char* name;
        int points;
        std::vector<int> inside_current;
        std::vector<int> inside_target;
        int first;
        int end;
    };
    const std::vector<Case> cases = {
        {"three points all inside: points 0 and 1 only", 3, {0, 1, 2}, {}, 0, 2},
        {"first point inside: starts at 0", 20, {0, 1}, {}, 0, 4},
        {"middle stretch", 20, {8, 9, 10}, {}, 5, 13},
        {"last point inside: never reaches it", 20, {19}, {}, 16, 19},
        {"only a target point inside", 20, {}, {12}, 9, 15},
        {"nothing inside: empty", 20, {}, {}, 0, 0},
    };
    const VRect square(VPoint2D(-5, -5), VPoint2D(5, 5));
    for (const Case& c : cases) {
        std::vector<VPoint2D> current(static_cast<std::size_t>(c.points), VPoint2D(100, 100));
        std::vector<VPoint2D> target(static_cast<std::size_t>(c.points), VPoint2D(-100, 40));
        for (int i : c.inside_current)
            current[static_cast<std::size_t>(i)] = VPoint2D(1, 2);
        for (int i : c.inside_target)
            target[static_cast<std::size_t>(i)] = VPoint2D(5, -5);  // on the edge: inside
        const Preview::Window w = Preview::window_about(line_contour(current), line_contour(target), square);
        EXPECT_EQ(w.first, c.first) << c.name;
        EXPECT_EQ(w.end, c.end) << c.name;
        ASSERT_EQ(w.mask.inq_no_elements(), c.points) << c.name;
        for (int i = 0; i < c.points; ++i)
            EXPECT_EQ(w.mask(i), i >= c.first && i < c.end ? 1.0 : 0.0) << c.name << " point " << i;
    }
}

// Proportions after a press: w + d t / (1 - w), d t from nothing, at most 1, and a fully
// corrected point stays fully corrected whatever t is.
TEST(BulgeBusterPreviewSteps, NewProportions)
{
    struct Case
    {
        double w, d, t, expected;
    };
    const std::vector<Case> cases = {
        {0.0, 0.5, 0.4, 0.2},  {0.0, 1.25, 1.0, 1.0}, {0.5, 1.0, 0.2, 0.9}, {0.5, 1.0, 0.25, 1.0},
        {0.2, 2.0, 1.0, 1.0},  {0.3, 0.0, 0.7, 0.3},  {1.0, 1.0, 0.0, 1.0}, {1.0, 0.3, 0.5, 1.0},
        {0.0, 0.0, 0.0, 0.0},  {0.6, 1.0, 0.0, 0.6},
    };
    for (const Case& c : cases) {
        const VArray r = Preview::new_proportions(values({c.w}), values({c.d}), c.t);
        ASSERT_EQ(r.inq_no_elements(), 1);
        EXPECT_NEAR(r(0), c.expected, 1e-12) << "w " << c.w << " d " << c.d << " t " << c.t;
        EXPECT_TRUE(std::isfinite(r(0)));
    }
    EXPECT_EQ(Preview::new_proportions(values({0.1, 0.2}), values({1.0}), 0.5).inq_no_elements(), 0)
        << "arrays of other lengths give nothing";
}

// Brushed proportions are divided by their smallest positive entry when it is below 1.
TEST(BulgeBusterPreviewSteps, NormalisedProportions)
{
    struct Case
    {
        std::vector<double> in, out;
    };
    const std::vector<Case> cases = {
        {{0.0, 0.5, 0.8, 1.0}, {0.0, 1.0, 1.6, 2.0}},
        {{0.0, 0.0}, {0.0, 0.0}},
        {{2.0, 3.0}, {2.0, 3.0}},
        {{-0.5, 0.25, 1.0}, {-2.0, 1.0, 4.0}},
    };
    for (const Case& c : cases) {
        const std::vector<double> got = to_vector(Preview::normalised_proportions(values(c.in)));
        ASSERT_EQ(got.size(), c.out.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_DOUBLE_EQ(got[i], c.out[i]) << i;
    }
}

// The crop covers the magnified square at the screen's resolution; an empty visible
// rectangle, a size below a pixel or anything not finite makes none; huge sizes are held.
TEST(BulgeBusterPreviewSteps, CropSide)
{
    const VRect visible(800, 600);
    struct Case
    {
        const char* name;
        double d, scale, dpr;
        VRect rect;
        int expected;
    };
    const std::vector<Case> cases = {
        {"plain", 30.0, 1.5, 1.0, visible, 90},
        {"high-density screen", 30.0, 1.5, 2.0, visible, 180},
        {"truncated", 10.3, 1.0, 1.0, visible, 20},
        {"empty visible rectangle", 30.0, 1.5, 1.0, VRect(), 0},
        {"below a pixel", 0.2, 1.0, 1.0, visible, 0},
        {"zero radius", 0.0, 1.0, 1.0, visible, 0},
        {"not finite", std::nan(""), 1.0, 1.0, visible, 0},
        {"enormous zoom", 300.0, 500.0, 2.0, visible, Preview::max_crop_side},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Preview::crop_side(c.d, c.scale, c.dpr, c.rect), c.expected) << c.name;
}

// The grid points kept pinned, against the rule written out here with its own distance
// and the grid's frame test: random segments, plus segments through grid points and
// ending on them (those points always go).
TEST(BulgeBusterPreviewSteps, FixedPointsAgainstBruteForce)
{
    const double side = 100.0;
    const VPoint2DVec grid = VPoint2D::square_grid_vector(VRect(side, side), 10);
    ASSERT_GT(grid.size(), 4);
    auto dist2_to_segment = [](const VPoint2D& q, const VPoint2D& a, const VPoint2D& b) {
        // Nearest of a dense run of points along the segment, refined by projection.
        double best = 1e300;
        for (int k = 0; k <= 2000; ++k) {
            const double t = k / 2000.0;
            const double x = a.x + t * (b.x - a.x) - q.x, y = a.y + t * (b.y - a.y) - q.y;
            best = std::min(best, x * x + y * y);
        }
        const double len2 = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
        if (len2 > 0) {
            const double t = ((q.x - a.x) * (b.x - a.x) + (q.y - a.y) * (b.y - a.y)) / len2;
            if (t > 0 && t < 1) {
                const double x = a.x + t * (b.x - a.x) - q.x, y = a.y + t * (b.y - a.y) - q.y;
                best = std::min(best, x * x + y * y);
            }
        }
        return best;
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(-10.0, 110.0);
    for (int round = 0; round < 20; ++round) {
        std::vector<OrvixVisionLib::VLineSegment2D> segments;
        for (int k = 0; k < 1 + round % 4; ++k)
            segments.emplace_back(VPoint2D(coordinate(random), coordinate(random)),
                                  VPoint2D(coordinate(random), coordinate(random)));
        if (round == 0) {
            segments.emplace_back(VPoint2D(30, 10), VPoint2D(30, 90));  // through grid points
            segments.emplace_back(VPoint2D(50, 50), VPoint2D(57, 53));  // ends on one
        }
        VPoint2DVec expected;
        for (int i = 0; i < grid.size(); ++i) {
            const VPoint2D& q = grid[i];
            const bool frame = i < 4 || q.x == 0 || q.y == 0 || q.x == side || q.y == side;
            bool dropped = false;
            for (const auto& s : segments) {
                const VPoint2D& a = s.inq_point_1();
                const VPoint2D& b = s.inq_point_2();
                const double s2 = dist2_to_segment(q, a, b);
                const double d1 = (q.x - a.x) * (q.x - a.x) + (q.y - a.y) * (q.y - a.y);
                const double d2 = (q.x - b.x) * (q.x - b.x) + (q.y - b.y) * (q.y - b.y);
                dropped = dropped || s2 < 1e-18 || 1.0 / d1 + 1.0 / d2 < 1.0 / s2;
            }
            if (frame || !dropped)
                expected.append_point(q);
        }
        const VPoint2DVec got = BulgeBusterLocalWarp::fixed_points(segments, side, 10);
        ASSERT_EQ(got.size(), expected.size()) << "round " << round;
        for (int i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], expected[i]) << "round " << round << " point " << i;
        if (round == 0) {
            EXPECT_EQ(got.inq_index_of(VPoint2D(30, 50)), -1) << "a point on a segment goes";
            EXPECT_EQ(got.inq_index_of(VPoint2D(50, 50)), -1) << "a segment's end on a point";
            EXPECT_GE(got.inq_index_of(VPoint2D(0, 50)), 0) << "the frame stays";
        }
    }
}

// The local warp standing still is the crop itself; at full amount the edge under the
// current contour moves onto the target, while the frame and the far columns stay.
TEST(BulgeBusterPreviewSteps, LocalWarpStillAtZeroAndCarriesTheEdge)
{
    const int n = 120;
    const ZGeneralPixelMap crop = striped_crop(n, 60.0);
    std::vector<VPoint2D> b, a;
    for (int i = 0; i <= 8; ++i) {
        b.emplace_back(60.0, 20.0 + 10.0 * i);
        a.emplace_back(i == 0 || i == 8 ? 60.0 : 52.0, 20.0 + 10.0 * i);
    }
    BulgeBusterLocalWarp warp;
    ASSERT_TRUE(warp.prepare(crop, line_contour(b), line_contour(a), 2.0));
    EXPECT_FALSE(warp.warp(std::vector<double>(5, 0.0))) << "one amount per point";
    ASSERT_TRUE(warp.warp(std::vector<double>(b.size(), 0.0)));
    EXPECT_LE(max_difference(warp.inq_output(), crop), 1) << "the crop warped at t = 0 is the crop";

    ASSERT_TRUE(warp.warp(std::vector<double>(b.size(), 1.0)));
    const ZGeneralPixelMap& out = warp.inq_output();
    // Row 60 (the middle of the stretch): dark up to the target line, light beyond the old one.
    EXPECT_LT(level_at(out, 48, 60), 100);
    EXPECT_GT(level_at(out, 55, 60), 150) << "the light side came over to the target";
    EXPECT_GT(level_at(out, 62, 60), 150);
    for (int y : {0, 60, n - 1})
        for (int x : {0, 5, n - 6, n - 1})
            EXPECT_LE(std::abs(level_at(out, x, y) - level_at(crop, x, y)), 2) << x << ", " << y;

    // Nothing to warp: a crop that is not square, contours of other lengths.
    BulgeBusterLocalWarp other;
    EXPECT_FALSE(other.prepare(ZGeneralPixelMap(20, 30, ZGeneralPixelMap::BGRA8), line_contour(b), line_contour(a), 2.0));
    a.pop_back();
    EXPECT_FALSE(other.prepare(crop, line_contour(b), line_contour(a), 2.0));
    EXPECT_FALSE(other.warp(std::vector<double>(b.size(), 0.5)));
}

// ---- in the window ------------------------------------------------------------------------------

namespace {

class BulgeBusterWindowTest : public ToolsWindowFixture
{
protected:
    void SetUp() override
    {
        open_tools_window();
        if (HasFatalFailure())
            return;
        preview = tools->inq_bulge_buster_preview();
        ASSERT_NE(preview, nullptr);
        main->inq_undo_stack()->clear();
        main->inq_view_manager()->show_picture();
        wait_for_window_at_rest(window, main.get());
        tools->enter_event();
    }

    BodySculpting::BodyModelProject* project() const { return session->inq_project(); }
    BodySculpting::BodyContours& record() const { return project()->inq_target_body_model(0)->inq_contours(); }

    // A bulge on the longest outline of the person: around its middle point the found
    // edge runs `push` image units outside the fitted outline, the target is the outline.
    // Returns the bulge's middle point (original coordinates).
    VPoint2D fill_bulge_record(double push)
    {
        const OrvixVisionLib::VContourVec outlines = project()->inq_body_model(0)->inq_side_contours(nullptr);
        EXPECT_GT(outlines.size(), 0);
        int longest = 0;
        for (int k = 0; k < outlines.size(); ++k)
            if (outlines[k].size() > outlines[longest].size())
                longest = k;
        contour = longest;
        OrvixVisionLib::VContourVec estimated;
        for (int k = 0; k < outlines.size(); ++k) {
            VContour e = outlines[k];
            e.set_closed(false);
            if (k == longest) {
                const int mid = e.size() / 2;
                for (int i = std::max(0, mid - 4); i <= std::min(e.size() - 1, mid + 4); ++i) {
                    const VPoint2D normal = outlines[k].inq_point_normal(static_cast<unsigned>(i));
                    const double f = push * (1.0 - std::abs(i - mid) / 5.0);
                    const VPoint2D q = e.inq_points()[i];
                    e.set_point(static_cast<unsigned>(i), VPoint2D(q.x + f * normal.x, q.y + f * normal.y));
                }
            }
            estimated.append_contour(e);
        }
        OrvixVisionLib::VContourVec markup;
        for (int k = 0; k < outlines.size(); ++k) {
            VContour m = outlines[k];
            m.set_closed(false);
            markup.append_contour(m);
        }
        record().set_bulges(estimated, markup, {}, {});
        const VContour& e = record().inq_estimated_contours()[longest];
        return e.inq_points()[e.size() / 2];
    }

    void send(QEvent::Type type, const VPoint2D& p, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        send_to_right_canvas(window, *main, type, p, button, buttons);
    }
    void hover(const VPoint2D& p)
    {
        send(QEvent::MouseMove, VPoint2D(p.x + 3, p.y), Qt::NoButton, Qt::NoButton);
        send(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
    }
    std::vector<double> proportions() const { return to_vector(record().inq_proportions(contour)); }

    Preview* preview = nullptr;
    int contour = 0;
};

} // namespace

// Over the bulge the preview shows the three curves and the magnified crop about the
// pointer; a move of a unit or less changes nothing; away from every outline or outside
// the photograph it shows none; the animated line runs from red on the current outline
// to blue on the target.
TEST_F(BulgeBusterWindowTest, FollowsThePointer)
{
    const VPoint2D bulge = fill_bulge_record(8.0);
    tools->set_bulge_buster_tool();
    tools->set_brush_size_from_qml(1.0);
    tools->enter_event();
    hover(bulge);
    ASSERT_TRUE(preview->inq_centre().valid) << "a contour under the pointer";
    EXPECT_NEAR(preview->inq_centre().x, bulge.x, 1.5);
    EXPECT_TRUE(preview->inq_blue_draw()->visible);
    EXPECT_TRUE(preview->inq_red_draw()->visible);
    EXPECT_TRUE(preview->inq_crop_draw()->visible);
    EXPECT_FALSE(preview->inq_crop_image().isNull());
    const int n = preview->inq_current_contour().size();
    EXPECT_GE(n, 3);
    EXPECT_EQ(preview->inq_target_contour().size(), n);
    EXPECT_EQ(preview->inq_old_proportions().inq_no_elements(), record().inq_estimated_contours()[contour].size());
    EXPECT_NEAR(preview->inq_update_rect().width, 2.4 * preview->inq_brush_size() * 2.0, 1e-9);
    // The crop sits centred on the pointer and covers the magnified square on screen.
    const double d = 2.4 * tools->inq_bulge_buster_radius();
    const VPoint2D at = preview->inq_cursor_position();
    EXPECT_NEAR(preview->inq_crop_draw()->position.x(), at.x - d, 1e-9);
    EXPECT_NEAR(preview->inq_crop_draw()->position.y(), at.y - d, 1e-9);
    const double scale = main->inq_right_canvas()->inq_canvas()->inq_view().scale;
    const QImage& crop = preview->inq_crop_image();
    EXPECT_NEAR(crop.width() / crop.devicePixelRatio(), 2.0 * d * scale, 1.0);
    save_test_picture(right_canvas_picture(window), "bulge_buster_hover");
    // The cursor fades as the time line goes.
    preview->fade_cursor_update(0.25);
    EXPECT_EQ(preview->inq_cursor()->alpha, 191);

    const VPoint2D centre = preview->inq_centre();
    const VContour shown = preview->inq_current_contour();
    preview->update_at_point(VPoint2D(centre.x + 0.6, centre.y + 0.7));
    EXPECT_EQ(preview->inq_centre(), centre) << "a move of a unit or less changes nothing";
    EXPECT_EQ(preview->inq_current_contour(), shown);
    preview->update_at_point(VPoint2D(centre.x + 0.9, centre.y + 0.9));
    EXPECT_NE(preview->inq_centre(), centre) << "further than a unit: found again";
    EXPECT_TRUE(preview->inq_centre().valid);

    preview->draw_animated_contour(0.0);
    EXPECT_EQ(preview->inq_animated_draw()->colour, QColor(255, 0, 0));
    EXPECT_EQ(preview->inq_animated_draw()->control_points, preview->inq_blue_draw()->control_points);
    preview->draw_animated_contour(1.0);
    EXPECT_EQ(preview->inq_animated_draw()->colour, QColor(0, 0, 255));
    EXPECT_EQ(preview->inq_animated_draw()->control_points, preview->inq_red_draw()->control_points);

    hover(VPoint2D(30, 30));
    EXPECT_FALSE(preview->inq_centre().valid) << "no outline near the corner";
    EXPECT_FALSE(preview->inq_blue_draw()->visible);
    EXPECT_FALSE(preview->inq_crop_draw()->visible);
    preview->update_at_point(VPoint2D(-20, 40));
    EXPECT_FALSE(preview->is_visible()) << "outside the photograph";
    EXPECT_FALSE(preview->inq_cursor()->visible);
}

// A held press plays the warp in the crop and its release is one undo step holding the
// proportions the preview gave, as the project file keeps them; undo and redo give back
// each exactly. A press released
// before the first frame applies nothing, even after a press that got far.
TEST_F(BulgeBusterWindowTest, PressIsOneUndoStep)
{
    const VPoint2D bulge = fill_bulge_record(8.0);
    tools->set_bulge_buster_tool();
    tools->set_brush_size_from_qml(1.0);
    tools->enter_event();
    const std::vector<double> before = proportions();
    hover(bulge);
    ASSERT_TRUE(preview->inq_centre().valid);
    const QImage unwarped = preview->inq_crop_image().copy();
    send(QEvent::MouseButtonPress, bulge, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(preview->is_busy());
    EXPECT_EQ(preview->inq_warp_animation()->state(), QTimeLine::Running);
    QTest::qWaitFor([&] { return preview->inq_progress() > 0.1; }, 10000);
    EXPECT_GT(preview->inq_progress(), 0.1);
    save_test_picture(right_canvas_picture(window), "bulge_buster_warping");
    EXPECT_NE(preview->inq_crop_image(), unwarped) << "the crop shows the outline moving";
    const VArray expected = preview->inq_new_proportions();
    send(QEvent::MouseButtonRelease, bulge, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(preview->is_busy());

    ASSERT_EQ(main->inq_undo_stack()->count(), 1);
    const auto* step = dynamic_cast<const CommandToolsApplyBulgeBuster*>(main->inq_undo_stack()->command(0));
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->id(), 25);
    EXPECT_EQ(step->inq_person(), 0);
    EXPECT_EQ(step->inq_contour(), contour);
    const std::vector<double> after = proportions();
    EXPECT_EQ(after, as_stored(to_vector(expected)));
    EXPECT_NE(after, before);
    const int mid = record().inq_estimated_contours()[contour].size() / 2;
    EXPECT_GT(after[static_cast<std::size_t>(mid)], 0.1) << "the bulge's middle is corrected";
    EXPECT_EQ(after.front(), 0.0) << "far from the press nothing changes";
    // The pointer back over the same place shows the outline as it is now.
    send(QEvent::MouseMove, bulge, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(to_vector(preview->inq_old_proportions()), after) << "looked up again after the press";
    main->undo();
    EXPECT_EQ(proportions(), before);
    main->redo();
    EXPECT_EQ(proportions(), after);

    // A click: pressed and released before a frame of the warp.
    hover(VPoint2D(bulge.x + 5, bulge.y));
    hover(bulge);
    ASSERT_TRUE(preview->inq_centre().valid);
    QSignalSpy used(tools, &TorvaneModeEditTools::bulgeBusterToolUsed);
    send(QEvent::MouseButtonPress, bulge, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(preview->inq_progress(), 0.0);
    send(QEvent::MouseButtonRelease, bulge, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(proportions(), after) << "a click shorter than a frame applies nothing";
    EXPECT_EQ(main->inq_undo_stack()->count(), 1) << "and pushes no step";
    EXPECT_EQ(used.count(), 0) << "nor counts as a use";
}

// A press made with the shape section off keeps its correction: redo switches the shape
// section on before writing the proportions (switching rebuilds the body from the
// sliders), undo switches it back off and gives back the proportions of before.
TEST_F(BulgeBusterWindowTest, PressWithTheShapeSectionOffKeepsItsCorrection)
{
    tools->set_shape_section_on(false);
    ASSERT_FALSE(tools->inq_shape_mode()->inq_section_on());
    const VPoint2D bulge = fill_bulge_record(8.0);
    tools->set_bulge_buster_tool();
    tools->set_brush_size_from_qml(1.0);
    tools->enter_event();
    const std::vector<double> before = proportions();
    hover(bulge);
    ASSERT_TRUE(preview->inq_centre().valid);
    send(QEvent::MouseButtonPress, bulge, Qt::LeftButton, Qt::LeftButton);
    QTest::qWaitFor([&] { return preview->inq_progress() > 0.1; }, 10000);
    const std::vector<double> expected = as_stored(to_vector(preview->inq_new_proportions()));
    ASSERT_NE(expected, before);
    send(QEvent::MouseButtonRelease, bulge, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(main->inq_undo_stack()->count(), 1);
    EXPECT_TRUE(tools->inq_shape_mode()->inq_section_on());
    EXPECT_EQ(proportions(), expected);
    main->undo();
    EXPECT_FALSE(tools->inq_shape_mode()->inq_section_on());
    EXPECT_EQ(proportions(), before);
    main->redo();
    EXPECT_TRUE(tools->inq_shape_mode()->inq_section_on());
    EXPECT_EQ(proportions(), expected);
}

// The undo step refuses proportions that are not one per point, and one whose contour is
// gone or was never found does nothing either way.
TEST_F(BulgeBusterWindowTest, StepWithWrongProportionsChangesNothing)
{
    const VPoint2D bulge = fill_bulge_record(8.0);
    tools->set_bulge_buster_tool();
    const std::vector<double> before = proportions();
    const int n = static_cast<int>(before.size());
    QUndoStack* stack = main->inq_undo_stack();
    for (int count : {n - 1, n + 1, 0}) {
        stack->push(new CommandToolsApplyBulgeBuster(tools, bulge, VArray::ones_array(count, 1, 1)));
        EXPECT_EQ(proportions(), before) << count << " proportions";
        stack->undo();
        EXPECT_EQ(proportions(), before) << count << " proportions";
    }
    // The right count applies.
    stack->push(new CommandToolsApplyBulgeBuster(tools, bulge, VArray::ones_array(n, 1, 1)));
    EXPECT_EQ(proportions(), std::vector<double>(before.size(), 1.0));
    stack->undo();
    EXPECT_EQ(proportions(), before);
    // Nowhere near an outline: nothing found, nothing done.
    auto* nowhere = new CommandToolsApplyBulgeBuster(tools, VPoint2D(20, 20), VArray::ones_array(n, 1, 1));
    EXPECT_EQ(nowhere->inq_person(), -1);
    stack->push(nowhere);
    EXPECT_EQ(proportions(), before);
    // The record estimated again since: the step leaves it alone.
    stack->push(new CommandToolsApplyBulgeBuster(tools, bulge, VArray::ones_array(n, 1, 1)));
    record().clear();
    stack->undo();
    EXPECT_EQ(record().inq_no_contours(), 0);
}

// Without bulge contours (the estimate the tools made at their start is emptied) the
// preview finds nothing over the body's outline and a press pushes nothing.
TEST_F(BulgeBusterWindowTest, WithoutBulgeContoursFindsNothing)
{
    tools->set_bulge_buster_tool();
    tools->enter_event();
    record().set_bulges({}, {}, {}, {});
    const VContour outline = project()->inq_body_model(0)->inq_side_contours(nullptr)[0];
    const VPoint2D on = outline.inq_points()[outline.size() / 2];
    hover(on);
    EXPECT_FALSE(preview->inq_centre().valid);
    EXPECT_FALSE(preview->inq_blue_draw()->visible);
    send(QEvent::MouseButtonPress, on, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(preview->is_busy());
    send(QEvent::MouseButtonRelease, on, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(main->inq_undo_stack()->count(), 0);
}

// With the bulge buster the body's curves show only inside the preview's square: sampled
// along each curve, a drawn point lies in the square (a little slack at its edges) and a
// visible point well inside it is drawn; curves wholly outside are hidden. Over a corner
// far from the body no curve shows.
TEST_F(BulgeBusterWindowTest, BodyCurvesShowOnlyInsideThePreviewSquare)
{
    const VPoint2D bulge = fill_bulge_record(8.0);
    tools->set_bulge_buster_tool();
    tools->set_brush_size_from_qml(1.0);
    tools->enter_event();
    hover(bulge);
    ASSERT_TRUE(preview->inq_centre().valid);
    save_test_picture(right_canvas_picture(window), "bulge_buster_curves_in_square");

    const auto check = [this](const char* where) {
        const VPoint2D at = preview->inq_cursor_position();
        const double half = preview->inq_update_rect().width / 2;
        // How far outside the square a point lies (negative inside), by its sides.
        const auto outside_by = [&](const VPoint2D& p) {
            return std::max(std::abs(p.x - at.x), std::abs(p.y - at.y)) - half;
        };
        BodySculpting::BodyModel* target = session->inq_current_target_body_model();
        const std::vector<TorvaneDrawCurveSpline*>& draws = tools->inq_curve_draws();
        std::size_t i = 0;
        int shown = 0, cut = 0, wrong = 0, samples = 0;
        for (const BodySculpting::BodyCurveSet* set : target->inq_curve_sets())
            for (const BodySculpting::BodyCurve* curve : set->inq_curves()) {
                EXPECT_LT(i, draws.size());
                if (i >= draws.size())
                    return std::array<int, 3>{0, 0, 0};
                const TorvaneDrawCurveSpline* draw = draws[i++];
                bool any_inside = false, any_outside = false;
                const int n = curve->inq_no_splines();
                for (int k = 0; k <= 200 * n; ++k) {
                    const double t = k / 200.0;
                    const VPoint2D p = curve->inq_spline_position(t);
                    const bool visible = curve->inq_visibility().inq_value(t);
                    const bool drawn = draw->visible && draw->partition.inq_value(t);
                    const double d = outside_by(p);
                    ++samples;
                    if (drawn && d > 1.0)
                        ++wrong;
                    if (visible && d < -1.0 && !drawn)
                        ++wrong;
                    any_inside = any_inside || (visible && d < -1.0);
                    any_outside = any_outside || (visible && d > 1.0);
                }
                shown += draw->visible ? 1 : 0;
                cut += any_inside && any_outside ? 1 : 0;
            }
        EXPECT_EQ(i, draws.size()) << where;
        EXPECT_EQ(wrong, 0) << where << ": " << samples << " samples";
        return std::array<int, 3>{shown, cut, wrong};
    };
    const auto over_bulge = check("over the bulge");
    EXPECT_GT(over_bulge[0], 0) << "the curves at the bulge are shown";
    EXPECT_GT(over_bulge[1], 0) << "a curve running out of the square is cut at its edge";

    hover(VPoint2D(30, 30));
    const auto corner = check("in the corner");
    EXPECT_EQ(corner[0], 0) << "no curve near the corner";
    // Another tool shows the curves whole again (as its curve setting says).
    tools->set_curves_tool();
    int whole = 0;
    for (const TorvaneDrawCurveSpline* draw : tools->inq_curve_draws())
        whole += draw->visible ? 1 : 0;
    EXPECT_GT(whole, over_bulge[0]);
}
