/*
 * Checks the canvas's view arithmetic and its handling of drawers and controllers. The view tests
 * call static functions of VQCanvas on plain VQCanvasView values and need no widget; the others
 * work on the fixture's 200 x 100 canvas, so its aspect of 2 and its middle (100, 50) run through
 * their expected numbers. ProbeDraw reports a fixed pick distance and writes paints and deletions
 * to a shared log, which turns paint order and ownership into lists of strings. HoldingController
 * lets a test set the held drawer and counts view changes. Controllers and logs are local to a
 * test and die before the fixture's canvas, so tests detach or empty the canvas before they end.
 */
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvasController.h"
#include "AuthoringTools/Torvane/Draw/VQDraw.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QTransform>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using OrvixVisionLib::VRect;

namespace {

// A drawer with a set distance that records when it is painted and destroyed.
class ProbeDraw : public VQDraw
{
public:
    // z_order is inherited from VQDraw, so it is assigned in the body; a constructor's initialiser
    // list can name only the class's own members and its bases. The log is borrowed and may be
    // null, and it must outlive the drawer because the destructor writes to it.
    ProbeDraw(std::string name_in, double distance_in, int z, std::vector<std::string>* log_in = nullptr)
        : name(std::move(name_in)), distance(distance_in), log(log_in)
    {
        z_order = z;
    }
    // The "~" prefix keeps a deletion apart from a paint of the same drawer, since both go to one
    // log.
    ~ProbeDraw() override
    {
        if (log != nullptr)
            log->push_back("~" + name);
    }
    // Nothing is drawn: only the order of the calls matters, so the tests read the log and not the
    // pixels.
    void paint(QPainter&, const QTransform&) override
    {
        if (log != nullptr)
            log->push_back(name);
    }
    // The point is ignored, so a test sets the distance outright. A negative distance such as -1
    // means that the drawer declines the pick.
    double inq_pick_distance(const QPointF&) override { return distance; }
    void update_area(const QTransform&) override {}
    int inq_type() const override { return 0; }

    std::string name;
    double distance;
    std::vector<std::string>* log;
};

// A controller that can be told which drawer it holds.
class HoldingController : public VQCanvasController
{
public:
    // Sets the inherited held drawer directly, which spares the tests from imitating mouse input.
    // The controller does not take ownership.
    void hold(VQDraw* draw) { m_hit_draw = draw; }
    int view_changes = 0;
    void view_changed() override { ++view_changes; }
};

class CanvasTest : public ::testing::Test
{
protected:
    // Tests that compute aspect ratios or map the widget's middle rely on this size; changing it
    // invalidates their expected numbers.
    void SetUp() override
    {
        test_application();
        canvas.resize(200, 100);
    }
    // Declared before the canvas, so it is constructed first and destroyed after it.
    TestApplicationMember application;
    VQCanvas canvas;
};

} // namespace

// Results lie in 0 up to but not including 360, for any number of turns and either sign: 725 - 720
// gives 5, -370 + 720 gives 350, and both 360 and -360 give 0.
TEST(VQCanvasViewTest, NormaliseDegrees)
{
    const std::pair<double, double> cases[] = {{0, 0},     {359.5, 359.5}, {360, 0},   {725, 5},
                                               {-10, 350}, {-360, 0},      {-370, 350}, {-720, 0}};
    for (const auto& [in, out] : cases)
        EXPECT_DOUBLE_EQ(VQCanvas::normalise_degrees(in), out) << in;
}

// The turn is the signed change in degrees from the normalised start. From 350 to 10 it is +20,
// not -340. An exact half turn keeps the sign of the difference between the normalised angles: 0
// to 180 gives +180, while -90 becomes 270 and so reaches 90 by -180.
TEST(VQCanvasViewTest, InterpolateTakesTheShorterArc)
{
    struct Case
    {
        double from;
        double to;
        double turn;
    };
    for (const Case& c : {Case{350, 10, 20}, Case{10, 350, -20}, Case{0, 180, 180}, Case{-90, 90, -180},
                          Case{720, 30, 30}}) {
        VQCanvasView from;
        VQCanvasView to;
        from.angle = c.from;
        to.angle = c.to;
        from.scale = 1.0;
        to.scale = 3.0;
        from.centre = QPointF(10, 20);
        to.centre = QPointF(30, -20);
        for (double x : {0.0, 0.25, 0.5, 1.0}) {
            const VQCanvasView v = VQCanvas::interpolate(from, to, x);
            // The interpolated angle is not wrapped again: from 350 to 10 it ends at 370, so a
            // comparison with the target's own angle would fail here.
            EXPECT_NEAR(v.angle, VQCanvas::normalise_degrees(c.from) + c.turn * x, 1e-12) << c.from << " " << x;
            // Scale and centre move linearly: at x = 0.25 the scale is 1.5 and the centre (15,
            // 10).
            EXPECT_DOUBLE_EQ(v.scale, 1.0 + 2.0 * x);
            EXPECT_DOUBLE_EQ(v.centre.x(), 10 + 20 * x);
            EXPECT_DOUBLE_EQ(v.centre.y(), 20 - 40 * x);
        }
    }
}

// Each view is checked at points on and off its centre, with turns in both directions. The view's
// centre lands in the middle of the widget, so in the second view the point (40, 30) maps to (160,
// 120).
TEST(VQCanvasViewTest, TransformMapsImagePoints)
{
    const VQCanvasView views[] = {{1.0, 0.0, QPointF(0, 0)}, {2.5, 0.0, QPointF(40, 30)}, {0.5, 30.0, QPointF(-7, 12)},
                                  {3.0, 90.0, QPointF(100, 50)}, {1.75, -135.0, QPointF(5, 5)}};
    const QPointF points[] = {{0, 0}, {40, 30}, {123.5, -8.25}, {-60, 200}};
    for (const VQCanvasView& v : views) {
        QTransform t;
        VQCanvas::to_transform(v, t, 320, 240);
        for (const QPointF& p : points) {
            const QPointF got = t.map(p);
            const QPointF want = view_map(v, p, 320, 240);
            EXPECT_NEAR(got.x(), want.x(), 1e-9);
            EXPECT_NEAR(got.y(), want.y(), 1e-9);
        }
    }
}

// The scale is the widget's side divided by the rectangle's: 50 / 100 for the height, 50 / 200 for
// the width. Fitting both takes the smaller ratio, here 400 / 200 = 2 and not 400 / 100 = 4, so
// the whole rectangle stays visible.
TEST(VQCanvasViewTest, Fits)
{
    const QRectF rect(10, 20, 200, 100);
    VQCanvasView v;
    VQCanvas::fit_height(v, rect, 0.0, 50);
    EXPECT_DOUBLE_EQ(v.scale, 0.5);
    EXPECT_EQ(v.centre, QPointF(110, 70));
    VQCanvas::fit_width(v, rect, 0.0, 50);
    EXPECT_DOUBLE_EQ(v.scale, 0.25);
    VQCanvas::fit_both(v, rect, 0.0, 400, 400);
    EXPECT_DOUBLE_EQ(v.scale, 2.0);
    // A quarter turn swaps the bounding box's sides.
    VQCanvas::fit_height(v, rect, 90.0, 50);
    // Compared with a tolerance because the sine and cosine of a quarter turn are not exact in
    // floating point.
    EXPECT_NEAR(v.scale, 0.25, 1e-12);
    EXPECT_DOUBLE_EQ(v.angle, 90.0);
    VQCanvas::fit_both(v, rect, 90.0, 400, 400);
    EXPECT_NEAR(v.scale, 2.0, 1e-12);
    // 45 degrees: the box of a 200 x 100 rectangle is 300 / sqrt 2 on each side.
    VQCanvas::fit_width(v, rect, 45.0, 300);
    // 300 / (300 / sqrt 2) leaves sqrt 2.
    EXPECT_NEAR(v.scale, std::sqrt(2.0), 1e-12);
}

// A rectangle without a usable side leaves the view as it was, instead of giving an
// infinite or undefined scale.
TEST(VQCanvasViewTest, DegenerateRectangleLeavesView)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The last rectangle has two good sides but an undefined position, so checking the sides alone
    // would let a NaN into the view's centre.
    const QRectF rects[] = {QRectF(0, 0, 100, 0), QRectF(0, 0, 0, 100), QRectF(0, 0, 0, 0), QRectF(0, 0, nan, 100),
                            QRectF(0, 0, 100, inf), QRectF(nan, 0, 100, 100)};
    for (const QRectF& r : rects) {
        VQCanvasView v{1.5, 20.0, QPointF(3, 4)};
        VQCanvas::fit_both(v, r, 0.0, 200, 100);
        // The angle and centre are checked along with the scale: a refused fit must not leave the
        // view half updated.
        EXPECT_DOUBLE_EQ(v.scale, 1.5);
        EXPECT_DOUBLE_EQ(v.angle, 20.0);
        EXPECT_EQ(v.centre, QPointF(3, 4));
    }
    // fit_height needs only the height; fit_width only the width.
    VQCanvasView v{1.5, 20.0, QPointF(3, 4)};
    VQCanvas::fit_height(v, QRectF(0, 0, 100, 0), 0.0, 100);
    EXPECT_DOUBLE_EQ(v.scale, 1.5);
    VQCanvas::fit_width(v, QRectF(0, 0, 0, 100), 0.0, 100);
    EXPECT_DOUBLE_EQ(v.scale, 1.5);
}

TEST_F(CanvasTest, DegenerateViewRectangleLeavesView)
{
    // A usable rectangle first, so that there is a known finite view for the refused ones to leave
    // alone.
    canvas.set_view_rect(QRectF(0, 0, 50, 50));
    canvas.apply_view_rect();
    const VQCanvasView before = canvas.inq_view();
    canvas.set_view_rect(QRectF(10, 10, 30, 0));
    canvas.apply_view_rect();
    canvas.set_view_rect_animated(QRectF(10, 10, std::numeric_limits<double>::infinity(), 5));
    // The target is checked as well as the current view, since a bad target would only reach the
    // current view as the animation advanced.
    EXPECT_DOUBLE_EQ(canvas.inq_view_target().scale, before.scale);
    EXPECT_DOUBLE_EQ(canvas.inq_view().scale, before.scale);
    EXPECT_TRUE(std::isfinite(canvas.inq_view().scale));
    // Ends any animation the animated call may have started before the fixture is torn down.
    canvas.stop_view_animation();
}

// Only the height grows, about the rectangle's centre: 100 x 10 needs a height of 100 / 2 = 50, so
// its top moves from 0 to 5 - 25 = -20. A rectangle already at or below the widget's aspect comes
// back unchanged.
TEST_F(CanvasTest, WidenToAspect)
{
    // Widget 200 x 100: aspect 2.
    EXPECT_EQ(canvas.widen_to_aspect(QRectF(0, 0, 100, 10)), QRectF(0, -20, 100, 50));
    EXPECT_EQ(canvas.widen_to_aspect(QRectF(0, 0, 10, 100)), QRectF(0, 0, 10, 100));
    EXPECT_EQ(canvas.widen_to_aspect(QRectF(0, 0, 100, 50)), QRectF(0, 0, 100, 50));
    // A widget without width has no usable aspect, so the rectangle must come back as it was.
    canvas.resize(0, 100);
    EXPECT_EQ(canvas.widen_to_aspect(QRectF(0, 0, 100, 10)), QRectF(0, 0, 100, 10));
}

// Targets are given by centre and size, expected rectangles by top left corner and size. For the
// square target the height 50 is kept and the width becomes 50 x 2 = 100, running from x = 50 to
// 150 about the centre 100.
TEST_F(CanvasTest, ViewRectangleFamily)
{
    struct Case
    {
        VRect target;
        QRectF for_rect;
        QRectF for_height;
        QRectF fitting;
    };
    using OrvixVisionLib::VPoint2D;
    const Case cases[] = {
        // Square target: its height fills the widget.
        {VRect(VPoint2D(100, 100), 50, 50, 0), {50, 75, 100, 50}, {50, 75, 100, 50}, {50, 75, 100, 50}},
        // Wide target: widened to the aspect, or cut at the sides when only its height counts.
        {VRect(VPoint2D(0, 0), 100, 10, 0), {-50, -25, 100, 50}, {-10, -5, 20, 10}, {-50, -25, 100, 50}},
        // Tall target.
        {VRect(VPoint2D(0, 0), 10, 100, 0), {-100, -50, 200, 100}, {-100, -50, 200, 100}, {-100, -50, 200, 100}},
        // The angle of the target is ignored.
        {VRect(VPoint2D(100, 100), 50, 50, 0.7), {50, 75, 100, 50}, {50, 75, 100, 50}, {50, 75, 100, 50}},
    };
    // Compares centres because VRect stores a centre where QRectF stores a corner. The angle must
    // be exactly 0, since these rectangles are always upright.
    const auto expect_rect = [](const VRect& got, const QRectF& want) {
        EXPECT_NEAR(got.centre.x, want.center().x(), 1e-9);
        EXPECT_NEAR(got.centre.y, want.center().y(), 1e-9);
        EXPECT_NEAR(got.width, want.width(), 1e-9);
        EXPECT_NEAR(got.height, want.height(), 1e-9);
        EXPECT_EQ(got.angle, 0.0);
    };
    for (const Case& c : cases) {
        expect_rect(canvas.inq_view_rect_for(c.target), c.for_rect);
        expect_rect(canvas.inq_view_rect_for_height(c.target), c.for_height);
        expect_rect(canvas.inq_view_rect_fitting(c.target), c.fitting);
    }

    // The visible rectangle of the current view.
    canvas.set_view(VQCanvasView{4.0, 0.0, QPointF(10, 20)});
    // At scale 4 the widget shows 200 / 4 = 50 by 100 / 4 = 25 image units, so the left edge is 10
    // - 25 = -15 and the top 20 - 12.5 = 7.5.
    expect_rect(canvas.inq_visible_image_rect(), QRectF(-15, 7.5, 50, 25));
    // A quarter turn shows the widget's sides swapped.
    canvas.set_view(VQCanvasView{4.0, 90.0, QPointF(10, 20)});
    expect_rect(canvas.inq_visible_image_rect(), QRectF(-2.5, -5, 25, 50));
}

TEST_F(CanvasTest, AnimatedMoveJumpsWithinOnePercent)
{
    HoldingController controller;
    controller.attach(&canvas);
    canvas.set_view_rect(QRectF(0, 0, 100, 100));
    canvas.apply_view_rect();
    EXPECT_EQ(controller.view_changes, 1);

    // Top, bottom and centre each within 1 % of the height (1 unit): a jump.
    const QRectF near_rect(0.9, 1.0, 100, 100);
    // The top moves by exactly 1.0, so the limit itself still counts as a jump.
    canvas.set_view_rect_animated(near_rect);
    EXPECT_FALSE(canvas.is_view_animating());
    EXPECT_EQ(canvas.inq_view_rect(), near_rect);
    EXPECT_DOUBLE_EQ(canvas.inq_view().scale, 1.0);
    EXPECT_EQ(canvas.inq_view().centre, near_rect.center());

    // Just beyond: animated, ending exactly at the fitted view.
    const QRectF far_rect(0.9, 2.05, 100, 100);
    // The move is measured from the rectangle just jumped to: the top goes from 1.0 to 2.05, which
    // is 1.05 and over the limit.
    canvas.set_view_rect_animated(far_rect);
    EXPECT_TRUE(canvas.is_view_animating());
    QEventLoop loop;
    // An upper bound on the wait: an animation that never ends fails the check after the loop
    // instead of hanging the run.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    QObject::connect(&canvas, &VQCanvas::destroyed, &loop, &QEventLoop::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!canvas.is_view_animating())
            loop.quit();
    });
    // The animation advances only while events are processed, so the loop runs and this timer
    // looks every 5 ms whether it has finished.
    poll.start(5);
    loop.exec();
    EXPECT_FALSE(canvas.is_view_animating());
    EXPECT_EQ(canvas.inq_view().centre, far_rect.center());
    EXPECT_DOUBLE_EQ(canvas.inq_view().scale, 1.0);
    // The animation's steps told the controller (how many depends on the machine's load:
    // a late tick goes straight to the end).
    EXPECT_GT(controller.view_changes, 1);
    // The controller is a local and dies before the fixture's canvas, which must not keep a
    // pointer to it.
    controller.detach();
}

TEST_F(CanvasTest, PickingFollowsZOrderThenDistance)
{
    // The distances below are chosen around the tolerance this scale gives: 3.9 is a hit and 4.0
    // is not.
    canvas.set_view(VQCanvasView{2.0, 0.0, QPointF(0, 0)});
    EXPECT_DOUBLE_EQ(canvas.inq_pick_tolerance(), 4.0);
    struct Probe
    {
        const char* name;
        double distance;
        int z;
        bool visible;
        bool pickable;
    };
    struct Case
    {
        std::vector<Probe> probes;
        const char* picked;
    };
    const Case cases[] = {
        {{}, nullptr},
        {{{"a", 3.0, 0, true, true}, {"b", 1.0, 0, true, true}}, "b"},
        // A higher z order wins over a nearer drawer.
        {{{"a", 3.0, 5, true, true}, {"b", 1.0, 0, true, true}}, "a"},
        // Equal distances: the higher z order; on a full tie the first added.
        {{{"a", 2.0, 0, true, true}, {"b", 2.0, 1, true, true}}, "b"},
        {{{"a", 2.0, 1, true, true}, {"b", 2.0, 1, true, true}}, "a"},
        // Exactly the tolerance is no hit; 0 is.
        {{{"a", 4.0, 9, true, true}, {"b", 0.0, 0, true, true}}, "b"},
        {{{"a", 4.0, 0, true, true}}, nullptr},
        // Invisible, unpickable and declining drawers are never picked.
        {{{"a", 0.0, 9, false, true}, {"b", 0.0, 9, true, false}, {"c", -1.0, 9, true, true}}, nullptr},
        {{{"a", 0.0, 9, false, true}, {"b", 3.9, 0, true, true}}, "b"},
    };
    for (const Case& c : cases) {
        // Deletes the previous case's drawers, which the canvas owns, so that cases cannot
        // influence each other.
        canvas.delete_all_draws();
        for (const Probe& p : c.probes) {
            auto* d = new ProbeDraw(p.name, p.distance, p.z);
            d->visible = p.visible;
            d->pickable = p.pickable;
            canvas.add_draw(d);
        }
        const auto* picked = static_cast<ProbeDraw*>(canvas.pick_draw(QPointF(0, 0)));
        // A null expected name is handled apart because comparing a std::string with a null
        // character pointer is undefined.
        if (c.picked == nullptr)
            EXPECT_EQ(picked, nullptr);
        else
            EXPECT_TRUE(picked != nullptr && picked->name == c.picked) << c.picked;
    }
}

TEST_F(CanvasTest, DrawerListOwnership)
{
    std::vector<std::string> log;
    auto* a = new ProbeDraw("a", 0, 0, &log);
    auto* b = new ProbeDraw("b", 0, 0, &log);
    auto* kept = new ProbeDraw("kept", 0, 0, &log);
    {
        // Lives in an inner scope so that its destructor has run by the time the log is compared.
        VQCanvas local;
        local.add_draw(a);
        // Repeated and null drawers are not listed, hence the count of 3 below. A drawer listed
        // twice would be deleted twice.
        local.add_draw(a);
        local.add_draw(nullptr);
        local.add_draw_list({b, kept});
        EXPECT_EQ(local.inq_draws().size(), 3u);
        EXPECT_EQ(a->inq_canvas(), &local);
        EXPECT_EQ(local.remove_draw(kept), kept);
        EXPECT_EQ(local.remove_draw(kept), nullptr);
        EXPECT_EQ(kept->inq_canvas(), nullptr);
        // Succeeds even though the drawer is on no canvas at this point.
        EXPECT_TRUE(kept->remove_from_canvas());
        local.add_draw(kept);
        EXPECT_TRUE(kept->remove_from_canvas());
        EXPECT_FALSE(local.contains_draw(kept));
    }
    // The canvas deleted what it still listed, and only that.
    EXPECT_EQ(log, (std::vector<std::string>{"~a", "~b"}));
    // Once removed, the drawer belongs to the test. It is deleted after the comparison, as its
    // destructor adds "~kept" to the log.
    delete kept;
}

TEST_F(CanvasTest, PaintOrderAndHeldDrawerOnTop)
{
    std::vector<std::string> log;
    HoldingController controller;
    controller.attach(&canvas);
    auto* high = new ProbeDraw("high", 0, 10, &log);
    auto* low = new ProbeDraw("low", 0, -5, &log);
    auto* mid = new ProbeDraw("mid", 0, 0, &log);
    auto* hidden = new ProbeDraw("hidden", 0, 1, &log);
    hidden->visible = false;
    canvas.add_draw_list({high, low, mid, hidden});

    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    // Clears the log first, so each comparison sees one paint pass only.
    const auto paint = [&] {
        log.clear();
        QPainter painter(&image);
        canvas.paint_draws(painter);
    };
    paint();
    EXPECT_EQ(log, (std::vector<std::string>{"low", "mid", "high"}));
    // Holding overrides the z order: the lowest drawer is now painted last, on top of the others.
    controller.hold(low);
    paint();
    EXPECT_EQ(log, (std::vector<std::string>{"mid", "high", "low"}));
    // A held drawer that is invisible stays unpainted; one no longer listed is forgotten.
    controller.hold(hidden);
    paint();
    EXPECT_EQ(log, (std::vector<std::string>{"low", "mid", "high"}));
    controller.hold(low);
    // Removed while still held, so the controller's pointer must be dropped before the drawer is
    // deleted below.
    canvas.remove_draw(low);
    paint();
    EXPECT_EQ(log, (std::vector<std::string>{"mid", "high"}));
    EXPECT_EQ(controller.inq_hit_draw(), nullptr);
    delete low;
    // The drawers log into this test's vector: they go before it does.
    canvas.delete_all_draws();
    controller.detach();
}

// Misuse is reported, not fatal: a refused attach or detach leaves the canvas's controller as it
// was, and each step reads the latest report to see which side refused.
TEST_F(CanvasTest, ControllerAttachment)
{
    HoldingController first;
    HoldingController second;
    ReportCapture reports;
    first.attach(&canvas);
    EXPECT_EQ(canvas.inq_controller(), &first);
    second.attach(&canvas);
    EXPECT_EQ(canvas.inq_controller(), &first);
    EXPECT_TRUE(reports.last().contains(QStringLiteral("VQCanvas::attach_controller -- the controller is already set")));
    first.attach(&canvas);
    EXPECT_TRUE(reports.last().contains(QStringLiteral("VQCanvasController::attach -- a canvas is already attached")));
    first.detach();
    EXPECT_EQ(canvas.inq_controller(), nullptr);
    first.detach();
    EXPECT_TRUE(reports.last().contains(QStringLiteral("VQCanvasController::Canvas not attached")));
    // The second controller believes it is attached; detaching it finds no controller set.
    second.detach();
    EXPECT_TRUE(reports.last().contains(QStringLiteral("VQCanvas::detach_controller -- the controller is not set")));
    // Without a canvas the controller answers with the identity transform.
    EXPECT_EQ(first.inq_transform(), QTransform());
}

TEST_F(CanvasTest, MappingRoundTrips)
{
    canvas.set_view(VQCanvasView{2.0, 30.0, QPointF(50, 40)});
    // The widget's middle maps to the view's centre whatever the scale and angle, so (100, 50)
    // must give (50, 40).
    const OrvixVisionLib::VPoint2D image_point = canvas.map_point_to_image(OrvixVisionLib::VPoint2D(100, 50));
    EXPECT_TRUE(image_point.valid);
    EXPECT_NEAR(image_point.x, 50, 1e-9);
    EXPECT_NEAR(image_point.y, 40, 1e-9);
    // Goes forward through the transform and back through the mapping, which shows that the two
    // are inverse to each other under a turn and a zoom together.
    const QPointF widget = canvas.inq_transform().map(QPointF(61, 33));
    const OrvixVisionLib::VPoint2D back = canvas.map_point_to_image(OrvixVisionLib::VPoint2D(widget.x(), widget.y()));
    EXPECT_NEAR(back.x, 61, 1e-9);
    EXPECT_NEAR(back.y, 33, 1e-9);
    // The value depends on the screen the test runs on, so only its sign is checked.
    EXPECT_GT(canvas.inq_screen_dpi(), 0.0);
}
