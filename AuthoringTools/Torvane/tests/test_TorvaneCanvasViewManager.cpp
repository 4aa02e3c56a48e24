#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimeLine>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VString;

namespace {

constexpr int nav_place = TorvaneModeBase::navigator_role;
constexpr int left_place = TorvaneModeBase::left_role;
constexpr int right_place = TorvaneModeBase::right_role;

// A mode of one place that shows each view it is given on its own drawing surface (the
// height fitted, as the canvases show views) and counts what the manager asks of it.
class PlaceMode : public TorvaneModeBase
{
public:
    PlaceMode(const char* name_in, int role, VQCanvas* surface_in)
        : TorvaneModeBase(nullptr), name(QString::fromLatin1(name_in)), surface(surface_in)
    {
        canvas_role = role;
    }
    QString inq_name() const override { return name; }
    void show_view_rect(const VRect& rect) override
    {
        shown.push_back(rect);
        surface->set_view_rect(rect.to_q_rect_f());
        surface->apply_view_rect();
    }
    void view_changed() override { ++view_changes; }
    void update_display_image() override { ++display_updates; }

    QString name;
    VQCanvas* surface;
    std::vector<VRect> shown;
    int view_changes = 0;
    int display_updates = 0;
};

// The manager with its surroundings held by the test: a photograph of a set size, the
// three places' modes, canvases and drawing surfaces, and the current person.
class PlacesViewManager : public TorvaneCanvasViewManager
{
public:
    PlacesViewManager() : TorvaneCanvasViewManager(nullptr) {}

    VRect photograph;
    TorvaneModeBase* modes[3] = {};
    TorvaneCanvas* canvases[3] = {};
    VQCanvas* surfaces[3] = {};
    bool lite = false;
    const BodySculpting::Skeleton* skeleton = nullptr;
    const BodySculpting::BodyModelFace* face = nullptr;
    std::vector<int> refreshed;
    std::vector<std::string>* log = nullptr;

protected:
    VRect inq_photograph_rect() const override { return photograph; }
    TorvaneModeBase* inq_place_mode(int role) const override { return modes[role]; }
    TorvaneCanvas* inq_place_canvas(int role) const override { return canvases[role]; }
    VQCanvas* inq_place_drawing_canvas(int role) const override { return canvases[role] ? surfaces[role] : nullptr; }
    void refresh_place(int role) override { refreshed.push_back(role); }
    bool inq_lite_mode() const override { return lite; }
    const BodySculpting::Skeleton* inq_person_skeleton() const override { return skeleton; }
    const BodySculpting::BodyModelFace* inq_person_face() const override { return face; }
    void move_mouse_of_current_mode(const VPoint2D& p) override
    {
        if (log)
            log->push_back("mouse " + std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y)));
    }
};

// The slider value of a visible height h on a picture of height H, from its definition:
// 0 at H / 32, 62.5 at H, 100 at 8 H on a logarithmic scale.
double slider_for(double h, double H)
{
    return 100.0 * std::log(h / (H / 32.0)) / std::log(256.0);
}

void expect_rect_near(const VRect& a, const VRect& b, double tol = 1e-6)
{
    EXPECT_NEAR(a.centre.x, b.centre.x, tol);
    EXPECT_NEAR(a.centre.y, b.centre.y, tol);
    EXPECT_NEAR(a.width, b.width, tol);
    EXPECT_NEAR(a.height, b.height, tol);
}

class ViewManagerTest : public ::testing::Test
{
protected:
    ViewManagerTest()
    {
        surfaces[right_place].resize(400, 200);
        surfaces[left_place].resize(200, 200);
        surfaces[nav_place].resize(120, 90);
        for (int role : {nav_place, left_place, right_place}) {
            manager.surfaces[role] = &surfaces[role];
            manager.canvases[role] = &canvases[role];
        }
        nav_mode = std::make_unique<PlaceMode>("NAVIGATOR", nav_place, &surfaces[nav_place]);
        left_mode = std::make_unique<PlaceMode>("NULL", left_place, &surfaces[left_place]);
        right_mode = std::make_unique<PlaceMode>("MARKUP_FACE", right_place, &surfaces[right_place]);
        manager.modes[nav_place] = nav_mode.get();
        manager.modes[left_place] = left_mode.get();
        manager.modes[right_place] = right_mode.get();
        manager.photograph = VRect(800.0, 600.0);
        timeline = manager.findChild<QTimeLine*>();
        EXPECT_NE(timeline, nullptr);
    }

    void clear_records()
    {
        for (PlaceMode* m : {nav_mode.get(), left_mode.get(), right_mode.get()}) {
            m->shown.clear();
            m->view_changes = 0;
            m->display_updates = 0;
        }
        manager.refreshed.clear();
    }

    // Runs the started animation to its end the way the time line does at its last frame.
    void finish_animation()
    {
        ASSERT_TRUE(manager.is_animating());
        timeline->setCurrentTime(timeline->duration());
        ASSERT_FALSE(manager.is_animating());
    }

    TestApplicationMember application;
    VQCanvas surfaces[3];
    TorvaneCanvas canvases[3];
    PlacesViewManager manager;
    std::unique_ptr<PlaceMode> nav_mode;
    std::unique_ptr<PlaceMode> left_mode;
    std::unique_ptr<PlaceMode> right_mode;
    QTimeLine* timeline = nullptr;
};

} // namespace

TEST_F(ViewManagerTest, ZoomSliderShowsThePictureHeightAt62_5)
{
    manager.show_picture();
    manager.zoom_by(0.3);
    QSignalSpy slider(&manager, &TorvaneCanvasViewManager::setZoomSlider);
    manager.zoom_canvases(62.5);
    ASSERT_EQ(slider.count(), 1);
    EXPECT_NEAR(slider.last().at(0).toDouble(), 62.5, 1e-9);
    EXPECT_NEAR(manager.inq_visible_rect().height, 600.0, 1e-6);
    // The same rectangle reached all three places.
    ASSERT_FALSE(nav_mode->shown.empty());
    expect_rect_near(nav_mode->shown.back(), right_mode->shown.back());
    expect_rect_near(left_mode->shown.back(), right_mode->shown.back());
}

TEST_F(ViewManagerTest, ZoomSliderFollowsItsFormulaBothWays)
{
    struct Case
    {
        double scaling;
    };
    const Case cases[] = {{0.0}, {10.0}, {37.5}, {62.5}, {80.0}, {100.0}};
    manager.show_picture();
    QSignalSpy slider(&manager, &TorvaneCanvasViewManager::setZoomSlider);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scaling);
        const VPoint2D centre = manager.inq_visible_rect().centre;
        manager.zoom_canvases(c.scaling);
        const VRect visible = manager.inq_visible_rect();
        // H / 32 at 0, eight picture heights at 100.
        EXPECT_NEAR(visible.height, 600.0 * std::pow(2.0, 0.08 * c.scaling - 5.0), 1e-6);
        EXPECT_NEAR(visible.centre.x, centre.x, 1e-6);
        EXPECT_NEAR(visible.centre.y, centre.y, 1e-6);
        EXPECT_NEAR(slider.last().at(0).toDouble(), c.scaling, 1e-9);
        EXPECT_NEAR(slider.last().at(0).toDouble(), slider_for(visible.height, 600.0), 1e-9);
    }
    // Keys, wheel and pinch have no limit of their own: the slider is told values past 100.
    manager.zoom_by(2.0);
    EXPECT_NEAR(slider.last().at(0).toDouble(), 112.5, 1e-9);
}

TEST_F(ViewManagerTest, ZoomByScalesTheVisibleRectangleAboutItsCentre)
{
    manager.show_picture();
    for (double factor : {0.98, 1.06, 0.5, 3.0}) {
        SCOPED_TRACE(factor);
        const VRect before = manager.inq_visible_rect();
        manager.zoom_by(factor);
        const VRect& shown = right_mode->shown.back();
        EXPECT_NEAR(shown.width, before.width * factor, 1e-6);
        EXPECT_NEAR(shown.height, before.height * factor, 1e-6);
        EXPECT_NEAR(shown.centre.x, before.centre.x, 1e-6);
        EXPECT_NEAR(shown.centre.y, before.centre.y, 1e-6);
        EXPECT_NEAR(manager.inq_visible_rect().height, before.height * factor, 1e-6);
    }
}

TEST_F(ViewManagerTest, DegenerateViewsAreRefusedAndTheViewStays)
{
    manager.show_picture();
    const VRect before = manager.inq_visible_rect();
    clear_records();
    QSignalSpy slider(&manager, &TorvaneCanvasViewManager::setZoomSlider);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    VRect zero_height(VPoint2D(400, 300), 100, 100, 0);
    zero_height.height = 0.0;
    VRect negative(VPoint2D(400, 300), 100, 100, 0);
    negative.width = -50.0;
    VRect nan_height(VPoint2D(400, 300), 100, 100, 0);
    nan_height.height = nan;
    VRect inf_width(VPoint2D(400, 300), 100, 100, 0);
    inf_width.width = inf;
    const VRect nan_centre(VPoint2D(nan, 300), 100, 100, 0);
    for (const VRect& r : {zero_height, negative, nan_height, inf_width, nan_centre})
        manager.set_view_rect(BOUNDS_FROM_OTHER, r);
    // A wheel turn large enough to drive the factor to zero or below.
    manager.zoom_by(0.0);
    manager.zoom_by(-0.5);
    manager.zoom_by(nan);
    EXPECT_EQ(slider.count(), 0);
    EXPECT_TRUE(right_mode->shown.empty());
    EXPECT_TRUE(left_mode->shown.empty());
    EXPECT_TRUE(nav_mode->shown.empty());
    expect_rect_near(manager.inq_visible_rect(), before);
}

TEST_F(ViewManagerTest, NothingMovesWithoutAPhotographOrBeforeTheCanvasesAreConnected)
{
    manager.photograph = VRect();
    QSignalSpy slider(&manager, &TorvaneCanvasViewManager::setZoomSlider);
    manager.set_view_rect(BOUNDS_FROM_OTHER, VRect(VPoint2D(50, 50), 100, 100, 0));
    manager.zoom_canvases(62.5);
    EXPECT_EQ(slider.count(), 0);
    EXPECT_TRUE(right_mode->shown.empty());

    manager.photograph = VRect(800.0, 600.0);
    manager.canvases[left_place] = nullptr;
    manager.zoom_to_picture();
    manager.zoom_to_body();
    manager.zoom_to_face();
    manager.show_picture();
    EXPECT_FALSE(manager.is_animating());
    EXPECT_TRUE(right_mode->shown.empty());
}

TEST_F(ViewManagerTest, TheSourceCanvasIsNotSentItsViewBack)
{
    struct Case
    {
        QZBoundsChanged source;
        bool navigator_gets, left_gets, right_gets;
        std::vector<int> refreshed;
    };
    const Case cases[] = {
        {BOUNDS_FROM_NAVIGATOR, false, true, true, {left_place, right_place}},
        {BOUNDS_FROM_LEFT_CANVAS, true, false, true, {right_place, nav_place}},
        {BOUNDS_FROM_RIGHT_CANVAS, true, true, false, {left_place, nav_place}},
        {BOUNDS_FROM_OTHER, true, true, true, {left_place, right_place, nav_place}},
    };
    const VRect r(VPoint2D(300, 200), 240, 120, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.source));
        clear_records();
        manager.set_view_rect(c.source, r);
        EXPECT_EQ(nav_mode->shown.size(), c.navigator_gets ? 1u : 0u);
        EXPECT_EQ(left_mode->shown.size(), c.left_gets ? 1u : 0u);
        EXPECT_EQ(right_mode->shown.size(), c.right_gets ? 1u : 0u);
        // The navigator's own view is not a view change of an editing canvas.
        EXPECT_EQ(nav_mode->view_changes, 0);
        EXPECT_EQ(left_mode->view_changes, c.left_gets ? 1 : 0);
        EXPECT_EQ(right_mode->view_changes, c.right_gets ? 1 : 0);
        EXPECT_EQ(manager.refreshed, c.refreshed);
    }
    // Missing places are skipped one by one.
    clear_records();
    manager.modes[left_place] = nullptr;
    manager.modes[nav_place] = nullptr;
    manager.set_view_rect(BOUNDS_FROM_OTHER, r);
    EXPECT_EQ(right_mode->shown.size(), 1u);
    EXPECT_EQ(manager.refreshed, std::vector<int>{right_place});
}

// The navigator outlines what the main canvas shows. Bounds of another shape than that
// canvas (fitted to a canvas half as wide, as an animation begun while two canvases showed
// goes on after one took the whole width) show wider there, and the outline is as wide.
TEST_F(ViewManagerTest, TheNavigatorOutlinesWhatTheMainCanvasShows)
{
    const VRect half_width(VPoint2D(300, 200), 240, 240, 0);
    clear_records();
    manager.set_view_rect(BOUNDS_FROM_OTHER, half_width);
    ASSERT_EQ(nav_mode->shown.size(), 1u);
    const VRect shown = surfaces[right_place].inq_visible_image_rect();
    EXPECT_NEAR(shown.width, 480.0, 1e-6);
    expect_rect_near(nav_mode->shown[0], shown);
    // Without a main canvas, the bounds asked for.
    clear_records();
    manager.canvases[right_place] = nullptr;
    manager.set_view_rect(BOUNDS_FROM_OTHER, half_width);
    ASSERT_EQ(nav_mode->shown.size(), 1u);
    expect_rect_near(nav_mode->shown[0], half_width);
}

TEST_F(ViewManagerTest, BodyRectangleGrowsByTheFaceAndIsCutAtThePhotographsEdges)
{
    // Standing near the left edge (taller than wide) and lying near the bottom-right
    // corner (wider than tall), each grown past the photograph; the joints in the
    // standard order, forehead and chin first.
    const std::vector<std::vector<VPoint2D>> people = {
        {{60, 40},   {60, 100},  {60, 130},  {30, 140},  {20, 220}, {15, 300}, {90, 140},  {100, 220},
         {105, 300}, {60, 300},  {40, 310},  {38, 420},  {36, 540}, {80, 310}, {82, 420},  {84, 540}},
        {{720, 520}, {680, 520}, {650, 520}, {640, 500}, {600, 480}, {560, 470}, {640, 540}, {600, 560},
         {560, 570}, {520, 520}, {510, 505}, {440, 505}, {380, 500}, {510, 535}, {440, 540}, {380, 545}},
    };
    for (const auto& joints : people) {
        VPoint2DVec points;
        for (const VPoint2D& p : joints)
            points.append_point(p);
        const BodySculpting::Skeleton skeleton = BodySculpting::Skeleton::build_from_points(points);
        manager.skeleton = &skeleton;
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (const VPoint2D& p : joints) {
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
        const double s = std::hypot(joints[1].x - joints[0].x, joints[1].y - joints[0].y);
        const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        double w = x1 - x0, h = y1 - y0;
        if (w > h) {
            w += s;
            h += 2 * s;
        } else {
            w += 2 * s;
            h += s;
        }
        const double l = std::max(0.0, cx - w / 2), t = std::max(0.0, cy - h / 2);
        const double r = std::min(800.0, cx + w / 2), b = std::min(600.0, cy + h / 2);
        const VRect body = manager.inq_body_rect();
        EXPECT_NEAR(body.inq_leftmost(), l, 1e-6);
        EXPECT_NEAR(body.inq_topmost(), t, 1e-6);
        EXPECT_NEAR(body.inq_rightmost(), r, 1e-6);
        EXPECT_NEAR(body.inq_bottommost(), b, 1e-6);
    }
    manager.skeleton = nullptr;
    manager.lite = true;
    expect_rect_near(manager.inq_body_rect(), VRect(800.0, 600.0));
}

TEST_F(ViewManagerTest, FaceRectangleAndLiteModeZooms)
{
    BodySculpting::BodyModelFace face(nullptr);
    face.set_face_rect(VRect(VPoint2D(500, 150), 60, 80, 0));
    manager.face = &face;
    expect_rect_near(manager.inq_face_rect(), VRect(VPoint2D(500, 150), 90, 120, 0));

    // In lite mode the face zoom is the picture zoom: both end on the whole picture.
    manager.lite = true;
    expect_rect_near(manager.inq_face_rect(), VRect(800.0, 600.0));
    manager.zoom_to_face();
    finish_animation();
    const VRect face_end = right_mode->shown.back();
    manager.zoom_by(0.25);
    manager.zoom_to_picture();
    finish_animation();
    expect_rect_near(right_mode->shown.back(), face_end);
    EXPECT_NEAR(face_end.height, 600.0, 1e-6);
    EXPECT_NEAR(face_end.centre.x, 400.0, 1e-6);
}

TEST_F(ViewManagerTest, ViewForATargetIsPulledTowardThePictureCentre)
{
    // The right canvas is 400 x 200: a view is twice as wide as high.
    struct Case
    {
        VRect target;
        double view_w, view_h;
        VPoint2D centre;
    };
    const Case cases[] = {
        // Small near the top-left: the view moves right until the target's left edge.
        {VRect(VPoint2D(100, 100), 40, 40, 0), 80, 40, {120, 100}},
        // Flat near the bottom: the view moves up until the target's bottom edge.
        {VRect(VPoint2D(600, 500), 200, 20, 0), 200, 100, {600, 460}},
        // Small right of the centre: the picture's centre x lies within reach.
        {VRect(VPoint2D(420, 300), 30, 60, 0), 120, 60, {400, 300}},
        // The view as large as the picture: nothing to pull.
        {VRect(VPoint2D(400, 300), 800, 400, 0), 800, 400, {400, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.centre.x);
        const VRect v = manager.inq_view_rect_for(c.target);
        EXPECT_NEAR(v.width, c.view_w, 1e-6);
        EXPECT_NEAR(v.height, c.view_h, 1e-6);
        EXPECT_NEAR(v.centre.x, c.centre.x, 1e-6);
        EXPECT_NEAR(v.centre.y, c.centre.y, 1e-6);
        EXPECT_TRUE(v.centre.valid);
        EXPECT_TRUE(c.target.inq_is_inside_rect(v.inq_expanded(1e-6)));
    }
}

TEST_F(ViewManagerTest, AnimationStepsBetweenTheEndsAndAppliesPendingWorkAtTheEnd)
{
    manager.show_picture();
    manager.zoom_by(0.5);
    const VRect from = manager.inq_visible_rect();
    std::vector<std::string> log;
    manager.log = &log;
    QObject::connect(&manager, &TorvaneCanvasViewManager::changeCanvasVisibility,
                     [&log](const QString& v) { log.push_back(v.toStdString()); });

    manager.zoom_to_picture();
    ASSERT_TRUE(manager.is_animating());
    const VRect to = surfaces[right_place].inq_view_rect_for(VRect(800.0, 600.0));
    manager.animate_view_tick(0.25);
    const VRect& step = right_mode->shown.back();
    EXPECT_NEAR(step.centre.x, 0.75 * from.centre.x + 0.25 * to.centre.x, 1e-6);
    EXPECT_NEAR(step.centre.y, 0.75 * from.centre.y + 0.25 * to.centre.y, 1e-6);
    EXPECT_NEAR(step.width, 0.75 * from.width + 0.25 * to.width, 1e-6);
    EXPECT_NEAR(step.height, 0.75 * from.height + 0.25 * to.height, 1e-6);

    // Requests during the animation wait for its end; the second replaces the first.
    manager.request_canvas_visibility("BOTH_CANVASES");
    manager.request_canvas_visibility("LEFT_CANVAS_ONLY");
    manager.move_mouse_after_view_change(VPoint2D(10, 20));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(manager.inq_canvas_visibility(), VString("RIGHT_CANVAS_ONLY"));
    finish_animation();
    expect_rect_near(right_mode->shown.back(), to);
    EXPECT_EQ(log, (std::vector<std::string>{"LEFT_CANVAS_ONLY", "mouse 10,20"}));
    EXPECT_EQ(manager.inq_canvas_visibility(), VString("LEFT_CANVAS_ONLY"));

    // Idle: the mouse moves at once, and a finished animation leaves nothing pending.
    log.clear();
    manager.move_mouse_after_view_change(VPoint2D(3, 4));
    manager.change_canvas_visibility_after_view_change();
    manager.move_mouse_after_view_change_internal();
    EXPECT_EQ(log, std::vector<std::string>{"mouse 3,4"});
    manager.log = nullptr;
}

TEST_F(ViewManagerTest, PreparedAnimationStartsOnTrigger)
{
    struct Case
    {
        const char* mode;
        // 0 the target, 1 the body rectangle, 2 the whole picture.
        int ends_on;
    };
    const Case cases[] = {{"MARKUP_FACE", 0}, {"EDIT_SKIN", 1}, {"EDIT_PICTURE", 2}};
    // A person filling the middle of the picture; the target is the face alone.
    VPoint2DVec points;
    const double joints[16][2] = {{400, 100}, {400, 160}, {400, 190}, {360, 200}, {340, 270}, {330, 340},
                                  {440, 200}, {460, 270}, {470, 340}, {400, 330}, {380, 340}, {375, 420},
                                  {370, 500}, {420, 340}, {425, 420}, {430, 500}};
    for (const auto& j : joints)
        points.append_point(VPoint2D(j[0], j[1]));
    const BodySculpting::Skeleton skeleton = BodySculpting::Skeleton::build_from_points(points);
    manager.skeleton = &skeleton;
    const VRect target(VPoint2D(400, 130), 60, 60, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        right_mode->name = QString::fromLatin1(c.mode);
        manager.show_picture();
        manager.animate_to(target, true, 250);
        EXPECT_FALSE(manager.is_animating());
        manager.request_canvas_visibility("BOTH_CANVASES");
        EXPECT_TRUE(manager.inq_canvas_visibility_changed());
        manager.trigger_animation();
        EXPECT_FALSE(manager.inq_canvas_visibility_changed());
        finish_animation();
        const VRect ends[] = {target, manager.inq_body_rect(), VRect(800.0, 600.0)};
        expect_rect_near(right_mode->shown.back(), surfaces[right_place].inq_view_rect_for(ends[c.ends_on]));
        manager.set_canvas_visibility("RIGHT_CANVAS_ONLY");
    }
    manager.skeleton = nullptr;

    // Without a prepared animation the trigger only clears the changed flag.
    manager.request_canvas_visibility("BOTH_CANVASES");
    ASSERT_TRUE(manager.inq_canvas_visibility_changed());
    clear_records();
    manager.trigger_animation();
    EXPECT_FALSE(manager.inq_canvas_visibility_changed());
    EXPECT_FALSE(manager.is_animating());
    EXPECT_TRUE(right_mode->shown.empty());
}

// The whole picture's view, prepared while the canvas still has its old shape, ends as the
// whole picture fitted to the canvas's new shape, not as the old view widened to it.
TEST_F(ViewManagerTest, WholePictureViewPreparedBeforeTheLayoutChangesFitsTheNewCanvas)
{
    right_mode->name = QStringLiteral("EDIT_SHAPE");
    manager.show_picture();
    manager.animate_to(manager.inq_visible_rect(), true, 250);
    surfaces[right_place].resize(150, 200);
    manager.trigger_animation();
    finish_animation();
    expect_rect_near(right_mode->shown.back(), surfaces[right_place].inq_view_rect_for(VRect(800.0, 600.0)));
    surfaces[right_place].resize(400, 200);
}

TEST_F(ViewManagerTest, VisibilityFromQmlRedrawsOnlyTheCanvasesThatAppear)
{
    struct Case
    {
        const char* visibility;
        int left_updates, right_updates;
    };
    // Starting from "RIGHT_CANVAS_ONLY"; each step from the one before.
    const Case cases[] = {{"RIGHT_CANVAS_ONLY", 0, 0},
                          {"BOTH_CANVASES", 1, 1},
                          {"LEFT_CANVAS_ONLY", 1, 0},
                          {"RIGHT_CANVAS_ONLY", 0, 1},
                          {"SOMETHING_ELSE", 1, 1}};
    QSignalSpy emitted(&manager, &TorvaneCanvasViewManager::changeCanvasVisibility);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.visibility);
        clear_records();
        manager.set_canvas_visibility(QString::fromLatin1(c.visibility));
        EXPECT_EQ(left_mode->display_updates, c.left_updates);
        EXPECT_EQ(right_mode->display_updates, c.right_updates);
        EXPECT_EQ(manager.inq_canvas_visibility(), VString(c.visibility));
    }
    // QML's echo of a visibility a mode already requested redraws nothing.
    manager.request_canvas_visibility("LEFT_CANVAS_ONLY");
    clear_records();
    manager.set_canvas_visibility(QStringLiteral("LEFT_CANVAS_ONLY"));
    EXPECT_EQ(left_mode->display_updates + right_mode->display_updates, 0);
    EXPECT_EQ(emitted.count(), 1);
    // The left canvas is now the main canvas: views are fitted to its square surface.
    EXPECT_EQ(manager.inq_main_canvas(), &canvases[left_place]);
    const VRect v = manager.inq_view_rect_for(VRect(VPoint2D(400, 300), 100, 50, 0));
    EXPECT_NEAR(v.width, v.height, 1e-6);
}
