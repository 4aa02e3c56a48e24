// The body-curve markup stage driven on a real main object and session with a scene of the
// program's canvases: a photograph with one person whose joints are placed, the curve sets
// built on entering, walked with Next and Prev, and adjusted by dragging curve and joint
// handles with synthetic mouse events, each drag undone and redone. The stage's drawers are
// also painted on their own and compared with QPainter drawing the same discs and lines.
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveImageFitter.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/tests/BodyModelTestSupport.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawAdjustCurveBone.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCurveHandle.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCurveRegion.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCurveSpline.h"
#include "AuthoringTools/Torvane/Modes/CommandCurveMoveHandle.h"
#include "AuthoringTools/Torvane/Modes/CommandCurveMoveJoint.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupAdjustCurve.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/CanvasSceneTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>
#include <QUrl>

#include <cmath>
#include <string>
#include <vector>

using BodySculpting::BodyCurve;
using BodySculpting::BodyCurveSet;
using BodySculpting::BodyModel;
using BodySculpting::Skeleton;
using OrvixVisionLib::VPoint2D;

namespace {

constexpr int photo_width = 800;
constexpr int photo_height = 700;

// The test person: upright, facing the camera, in the middle of the photograph.
Skeleton person_skeleton()
{
    Skeleton s = upright_skeleton();
    s.translate_positions(VPoint2D(200.0, 0.0));
    return s;
}

// A seeded photograph of that person: limbs and torso in a skin tone over a grey, noisy
// background.
QImage person_picture()
{
    QImage image(photo_width, photo_height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < photo_height; ++y)
        for (int x = 0; x < photo_width; ++x) {
            const int g = 80 + random.bounded(30);
            image.setPixel(x, y, qRgb(g, g, g + 10));
        }
    const Skeleton s = person_skeleton();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor skin(214, 160, 130);
    const auto at = [&s](const char* name) {
        const VPoint2D p = s.inq_vertex_position(OrvixVisionLib::VString(name));
        return QPointF(p.x, p.y);
    };
    painter.setPen(QPen(skin, 46.0, Qt::SolidLine, Qt::RoundCap));
    for (const auto& [a, b] : std::vector<std::pair<const char*, const char*>> {
             {"left_shoulder", "left_elbow"}, {"left_elbow", "left_wrist"}, {"right_shoulder", "right_elbow"},
             {"right_elbow", "right_wrist"}, {"left_hip", "left_knee"}, {"left_knee", "left_ankle"},
             {"right_hip", "right_knee"}, {"right_knee", "right_ankle"}})
        painter.drawLine(at(a), at(b));
    painter.setPen(Qt::NoPen);
    painter.setBrush(skin);
    painter.drawPolygon(QPolygonF({at("right_shoulder"), at("left_shoulder"), at("left_hip"), at("right_hip")}));
    painter.drawEllipse(QRectF(at("forehead") - QPointF(28, 8), QSizeF(56, 66)));
    return image;
}

// Everything of a curve set the stage may change, for exact comparison: every curve's
// Bezier points, placed points and validity, and the positioner's prior and constraints.
std::vector<double> set_values(const BodyCurveSet& set)
{
    std::vector<double> v;
    for (const BodyCurve* c : set.inq_curves()) {
        const OrvixVisionLib::VPoint2DVec b = c->inq_bezier_points();
        for (int i = 0; i < b.size(); ++i)
            v.insert(v.end(), {b[i].x, b[i].y});
        const OrvixVisionLib::VPoint2DVec& placed = c->inq_constrained_points();
        v.push_back(placed.size());
        for (int i = 0; i < placed.size(); ++i)
            v.insert(v.end(), {placed[i].x, placed[i].y});
        v.push_back(c->is_valid() ? 1.0 : 0.0);
    }
    const BodySculpting::BodyCurveSetPositioner* positioner = set.inq_positioner();
    const OrvixVisionLib::VProbModelMVarGauss gauss = positioner->inq_gaussian();
    for (int i = 0; i < gauss.inq_mean().inq_no_elements(); ++i)
        v.push_back(gauss.inq_mean()(i));
    const OrvixVisionLib::VArray covariance = gauss.inq_full_covariance();
    for (int i = 0; i < covariance.inq_no_elements(); ++i)
        v.push_back(covariance(i));
    std::vector<double> constraints;
    positioner->inq_model().inq_constraint_parameters(constraints);
    v.push_back(static_cast<double>(constraints.size()));
    v.insert(v.end(), constraints.begin(), constraints.end());
    return v;
}

// The skeleton (positions and pinned flags) and every set.
std::vector<std::vector<double>> person_values(const BodyModel& model)
{
    std::vector<double> joints;
    const Skeleton& s = model.inq_skeleton();
    for (int j = 0; j < s.inq_no_vertices(); ++j) {
        const VPoint2D p = s.inq_vertex_position(static_cast<unsigned>(j));
        joints.insert(joints.end(), {p.x, p.y, s.inq_vertex(static_cast<unsigned>(j))->inq_pinned_flag() ? 1.0 : 0.0});
    }
    std::vector<std::vector<double>> values {joints};
    for (const BodyCurveSet* set : model.inq_curve_sets())
        values.push_back(set_values(*set));
    return values;
}

// Whether the Next and Prev buttons were both hidden.
bool arrows_hidden(const QSignalSpy& arrows)
{
    for (const QList<QVariant>& a : arrows)
        if (!a[0].toBool() && !a[1].toBool())
            return true;
    return false;
}

// The smallest distance from the point to the curve's spline, sampled finely.
double distance_to_curve(const BodyCurve& curve, const VPoint2D& p)
{
    double best = 1e300;
    const int n = curve.inq_no_splines();
    for (int i = 0; i <= 100 * n; ++i) {
        const VPoint2D q = curve.inq_spline_position(i / 100.0);
        best = std::min(best, std::hypot(q.x - p.x, q.y - p.y));
    }
    return best;
}

// The knot points of one curve.
std::vector<VPoint2D> knot_points_of(const BodyCurve& curve)
{
    std::vector<VPoint2D> points;
    for (int k = 0; k <= curve.inq_no_splines(); ++k)
        points.push_back(curve.inq_spline_position(k));
    return points;
}

class CurveStageTest : public CanvasSceneFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        const QString photo = folder.filePath(QStringLiteral("person.png"));
        ASSERT_TRUE(person_picture().save(photo));
        CanvasSceneLayout layout;
        layout.size = QSize(900, 620);
        layout.left = QRect(0, 0, 200, 620);
        layout.right = QRect(200, 0, 500, 620);
        layout.navigator = QRect(700, 0, 200, 140);
        layout.drop_target = false;
        ASSERT_NO_FATAL_FAILURE(load_scene(layout, true));
        session = main->inq_session();
        hub = main->inq_signals();
        ASSERT_TRUE(session->open(QUrl::fromLocalFile(photo).toString()));
        project = session->inq_project();
        ASSERT_NE(project, nullptr);
        // The person as the skeleton stage leaves it: every joint placed, no curves yet.
        project->inq_body_models()->add_body_model(std::make_unique<BodyModel>(person_skeleton(), project));
        session->set_current_person(0);
        ASSERT_EQ(person()->inq_no_curves(), 0);
        ASSERT_TRUE(settle());
    }

    TorvaneModeMarkupAdjustCurve* stage() const
    {
        return dynamic_cast<TorvaneModeMarkupAdjustCurve*>(main->inq_mode_by_name("MARKUP_ADJUST_CURVE"));
    }
    QString current() const { return main->inq_main_mode() ? main->inq_main_mode()->inq_name() : QString(); }
    BodyModel* person() const { return project->inq_body_model(0); }
    bool settle()
    {
        return QTest::qWaitFor(
            [this] {
                QCoreApplication::processEvents();
                for (const char* name : {"left_canvas", "right_canvas"})
                    if (qobject_cast<TorvaneCanvas*>(item(name))->inq_canvas()->is_view_animating())
                        return false;
                return !main->inq_view_manager()->is_animating();
            },
            10000);
    }
    void enter()
    {
        main->gotoCPPMarkupStage(4);
        ASSERT_EQ(current(), QStringLiteral("MARKUP_ADJUST_CURVE"));
        ASSERT_TRUE(settle());
    }
    VQCanvas* canvas() const { return qobject_cast<TorvaneCanvas*>(item("right_canvas"))->inq_canvas(); }
    // The window pixel over an image point of the right canvas, and the image point under
    // a window pixel.
    QPoint window_point(const VPoint2D& p) const
    {
        const QPointF local = canvas()->inq_transform().map(QPointF(p.x, p.y));
        return item("right_canvas")->mapToScene(local).toPoint();
    }
    VPoint2D image_point(const QPoint& w) const
    {
        const QPointF local = item("right_canvas")->mapFromScene(QPointF(w));
        const QPointF p = canvas()->inq_transform().inverted().map(local);
        return VPoint2D(p.x(), p.y());
    }
    // A press, moves in steps and (unless held) a release, in window pixels.
    void drag(const QPoint& from, const QPoint& to, bool release = true)
    {
        QTest::mouseMove(&window, from);
        QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 5; ++i)
            QTest::mouseMove(&window, from + (to - from) * i / 5);
        if (release)
            QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, to);
    }
    TorvaneDrawCurveHandle* handle_draw(int curve, int knot) const
    {
        for (TorvaneDrawCurveHandle* h : stage()->inq_handle_draws())
            if (h->curve == curve && h->knot == knot)
                return h;
        return nullptr;
    }
    // The shown set's drawers stand where its curves and joints are.
    void expect_draws_show_set(int index)
    {
        const BodyCurveSet* set = person()->inq_curve(static_cast<unsigned>(index));
        TorvaneModeMarkupAdjustCurve* mode = stage();
        ASSERT_EQ(mode->inq_curve_draws().size(), static_cast<std::size_t>(set->inq_no_curves()));
        std::size_t handles = 0;
        for (int i = 0; i < set->inq_no_curves(); ++i) {
            const BodyCurve* c = set->inq_curve(static_cast<unsigned>(i));
            const TorvaneDrawCurveSpline* draw = mode->inq_curve_draws()[static_cast<std::size_t>(i)];
            EXPECT_EQ(draw->visible, c->is_valid());
            EXPECT_FALSE(draw->moves_own_points);
            ASSERT_NE(draw->curve, nullptr);
            const OrvixVisionLib::VPoint2DVec shown = draw->curve->inq_data_points();
            ASSERT_EQ(shown.size(), c->inq_no_splines() + 1);
            for (int k = 0; k <= c->inq_no_splines(); ++k) {
                EXPECT_NEAR(shown[k].x, c->inq_spline_position(k).x, 1e-9);
                EXPECT_NEAR(shown[k].y, c->inq_spline_position(k).y, 1e-9);
            }
            // Handles inside the curve, one for about every five segments.
            const int expected = std::max(1, static_cast<int>(std::lround(c->inq_no_splines() / 5.0)));
            for (int m = 1; m <= expected; ++m) {
                const int knot = static_cast<int>(std::lround(static_cast<double>(m) * c->inq_no_splines() / (expected + 1)));
                const TorvaneDrawCurveHandle* h = handle_draw(i, knot);
                ASSERT_NE(h, nullptr) << "curve " << i << " knot " << knot;
                EXPECT_EQ(h->position.x, c->inq_spline_position(knot).x);
                EXPECT_EQ(h->position.y, c->inq_spline_position(knot).y);
                ++handles;
            }
        }
        EXPECT_EQ(mode->inq_handle_draws().size(), handles);
        // The region is the set's bone regions and junction.
        ASSERT_NE(mode->inq_region_draw(), nullptr);
        EXPECT_EQ(mode->inq_region_draw()->inq_region().size(), set->inq_bone_regions_and_junction().size());
        // Joint handles on the set's limb joints, where the skeleton has them.
        std::vector<int> joints;
        for (const BodySculpting::SkeletonVertex* v : set->inq_joints()) {
            const int j = v->inq_index();
            if (j != 0 && j != 1 && j != 2 && j != 9)
                joints.push_back(j);
        }
        std::sort(joints.begin(), joints.end());
        ASSERT_NE(mode->inq_bone_draw(), nullptr);
        EXPECT_EQ(mode->inq_bone_draw()->inq_handle_joints(), joints);
        for (int j : joints) {
            EXPECT_EQ(mode->inq_bone_draw()->inq_joint_position(j).x, person()->inq_skeleton().inq_vertex_position(j).x);
            EXPECT_EQ(mode->inq_bone_draw()->inq_joint_position(j).y, person()->inq_skeleton().inq_vertex_position(j).y);
        }
        EXPECT_EQ(mode->inq_bone_draw()->inq_bones().size(), set->collect_bones().size());
    }

    ReportCapture quiet;
    TorvaneSession* session = nullptr;
    TorvaneSignals* hub = nullptr;
    BodySculpting::BodyModelProject* project = nullptr;
};

} // namespace

// Entering the stage gives the person the five standard curve sets, laid out under the
// neutral prior (no statistics files here) exactly as the body engine lays them out for
// the same skeleton, and shows the first set with its signals. It is no undo step, and a
// second visit leaves the sets as they are.
TEST_F(CurveStageTest, EnteringBuildsTheCurveSetsAndShowsTheFirst)
{
    QSignalSpy stages(hub, &TorvaneSignals::gotoQMLMarkupStage);
    QSignalSpy allowed(hub, &TorvaneSignals::allowQMLMarkupStage);
    QSignalSpy widget_set(hub, &TorvaneSignals::setCurveWidgetSet);
    QSignalSpy widget_female(hub, &TorvaneSignals::setCurveWidgetFemale);
    QSignalSpy arrows(hub, &TorvaneSignals::setNextPrevArrowsVisible);
    QSignalSpy help(hub, &TorvaneSignals::setHelpPanel);
    QSignalSpy finish(hub, &TorvaneSignals::showFinishMarkupDialog);
    const int undo_index = main->inq_undo_stack()->index();
    ASSERT_NO_FATAL_FAILURE(enter());

    ASSERT_EQ(person()->inq_no_curves(), 5);
    // The sets are laid out under the neutral prior and fitted to the photograph.
    const auto oracle = fitted_model(person_skeleton());
    BodySculpting::BodyCurveImageFitter fitter(project, 100.0, 200.0, 0.8);
    for (BodyCurveSet* set : oracle->inq_curve_sets()) {
        fitter.fit_curve_set(*set);
        set->update_validity();
    }
    expect_near_points(knot_points(*person()), knot_points(*oracle), 1e-9);
    for (const BodyCurveSet* set : person()->inq_curve_sets())
        EXPECT_TRUE(set->inq_positioner()->is_set_up());
    EXPECT_EQ(main->inq_undo_stack()->index(), undo_index);

    ASSERT_FALSE(stages.isEmpty());
    EXPECT_EQ(stages.last()[0].toInt(), 4);
    ASSERT_FALSE(allowed.isEmpty());
    EXPECT_EQ(allowed.first()[0].toInt(), 4);
    for (const QList<QVariant>& a : allowed)
        EXPECT_NE(a[0].toInt(), 5);
    ASSERT_EQ(widget_set.count(), 1);
    EXPECT_EQ(widget_set.last()[0].toInt(), 0);
    ASSERT_EQ(widget_female.count(), 1);
    EXPECT_TRUE(widget_female.last()[0].toBool());
    ASSERT_FALSE(arrows.isEmpty());
    EXPECT_TRUE(arrows.last()[0].toBool());
    EXPECT_TRUE(arrows.last()[1].toBool());
    ASSERT_EQ(help.count(), 1);
    EXPECT_EQ(help.last()[0].toString(), QStringLiteral("markup_curves"));
    ASSERT_EQ(finish.count(), 1);
    EXPECT_FALSE(finish.last()[0].toBool());

    EXPECT_EQ(stage()->inq_curve_set(), 0);
    ASSERT_NO_FATAL_FAILURE(expect_draws_show_set(0));
    save_test_picture(scene_picture(), "curve_stage_enter");

    // Away and back: the sets are kept as they are.
    const auto values = person_values(*person());
    main->gotoCPPMarkupStage(3);
    ASSERT_EQ(current(), QStringLiteral("MARKUP_SKELETON"));
    EXPECT_TRUE(arrows_hidden(arrows));
    ASSERT_NO_FATAL_FAILURE(enter());
    EXPECT_EQ(person_values(*person()), values);
}

// Next and Prev walk the five sets, each shown with its signals; Prev before the first
// goes back to the skeleton stage, Next after the last on to the overlap stage, and the
// last set makes the overlap stage reachable.
TEST_F(CurveStageTest, NextAndPrevWalkTheSets)
{
    ASSERT_NO_FATAL_FAILURE(enter());
    struct Step
    {
        const char* action;  // "next", "prev" or "stage4"
        const char* mode;
        int set;             // in the curve stage
        bool allows_overlap;  // allowQMLMarkupStage(5) sent
    };
    const Step steps[] = {
        {"prev", "MARKUP_SKELETON", -1, false},
        {"next", "MARKUP_ADJUST_CURVE", 0, false},
        {"next", "MARKUP_ADJUST_CURVE", 1, false},
        {"next", "MARKUP_ADJUST_CURVE", 2, false},
        {"next", "MARKUP_ADJUST_CURVE", 3, false},
        {"next", "MARKUP_ADJUST_CURVE", 4, true},
        {"next", "MARKUP_OCCLUSIONS_SINGLE", -1, false},
        {"stage4", "MARKUP_ADJUST_CURVE", 4, true},
        {"prev", "MARKUP_ADJUST_CURVE", 3, false},
        {"prev", "MARKUP_ADJUST_CURVE", 2, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.action) + " to " + step.mode + " " + std::to_string(step.set));
        QSignalSpy widget_set(hub, &TorvaneSignals::setCurveWidgetSet);
        QSignalSpy allowed(hub, &TorvaneSignals::allowQMLMarkupStage);
        QSignalSpy arrows(hub, &TorvaneSignals::setNextPrevArrowsVisible);
        if (std::string(step.action) == "next")
            main->nextButtonPressed();
        else if (std::string(step.action) == "prev")
            main->prevButtonPressed();
        else
            main->gotoCPPMarkupStage(4);
        ASSERT_EQ(current(), QString::fromLatin1(step.mode));
        bool overlap = false;
        for (const QList<QVariant>& a : allowed)
            overlap = overlap || a[0].toInt() == 5;
        EXPECT_EQ(overlap, step.allows_overlap);
        ASSERT_FALSE(arrows.isEmpty());
        const bool in_stage = step.set >= 0;
        if (!in_stage) {
            // Hidden as the stage ends (the next stage may show its own).
            EXPECT_TRUE(arrows_hidden(arrows));
            EXPECT_TRUE(widget_set.isEmpty());
            continue;
        }
        EXPECT_TRUE(arrows.last()[0].toBool());
        EXPECT_TRUE(arrows.last()[1].toBool());
        EXPECT_EQ(stage()->inq_curve_set(), step.set);
        ASSERT_FALSE(widget_set.isEmpty());
        EXPECT_EQ(widget_set.last()[0].toInt(), step.set);
        ASSERT_TRUE(settle());
        ASSERT_NO_FATAL_FAILURE(expect_draws_show_set(step.set));
        // The view holds the whole set.
        const OrvixVisionLib::VRect visible = canvas()->inq_visible_image_rect();
        const BodyCurveSet* set = person()->inq_curve(static_cast<unsigned>(step.set));
        for (const BodyCurve* c : set->inq_curves())
            for (int k = 0; k <= c->inq_no_splines(); ++k) {
                const VPoint2D p = c->inq_spline_position(k);
                EXPECT_GE(p.x, visible.inq_leftmost() - 1e-6);
                EXPECT_LE(p.x, visible.inq_leftmost() + visible.width + 1e-6);
                EXPECT_GE(p.y, visible.inq_topmost() - 1e-6);
                EXPECT_LE(p.y, visible.inq_topmost() + visible.height + 1e-6);
            }
        save_test_picture(scene_picture(), ("curve_stage_set_" + std::to_string(step.set)).c_str());
    }
    // The curve widget's own choice.
    QSignalSpy widget_set(hub, &TorvaneSignals::setCurveWidgetSet);
    stage()->setCurrentCurveSet(4);
    EXPECT_EQ(stage()->inq_curve_set(), 4);
    stage()->setCurrentCurveSet(5);
    stage()->setCurrentCurveSet(-1);
    EXPECT_EQ(stage()->inq_curve_set(), 4);
    ASSERT_EQ(widget_set.count(), 1);
    EXPECT_EQ(widget_set.last()[0].toInt(), 4);
}

// A curve handle dragged across its curve takes that curve point to the pointer: the curve
// passes through it, holds it as a placed point and shows the handle there; the curve's
// other handles and the set's other curves stay, the other sets do not change. The whole
// drag is one undo step, which restores the set exactly and redoes exactly, each way
// marking the curves changed.
TEST_F(CurveStageTest, CurveHandleDragIsOneUndoStep)
{
    ASSERT_NO_FATAL_FAILURE(enter());
    struct Case
    {
        int set;
        int curve;
        int knot;
        double offset;  // image units across the curve, outwards
    };
    const Case cases[] = {{0, 0, 4, 14.0}, {2, 1, 13, -12.0}, {3, 3, 11, 18.0}};
    QUndoStack* undo = main->inq_undo_stack();
    for (const Case& c : cases) {
        SCOPED_TRACE("set " + std::to_string(c.set) + " curve " + std::to_string(c.curve));
        stage()->setCurrentCurveSet(c.set);
        ASSERT_TRUE(settle());
        BodyCurve* curve = person()->inq_curve(static_cast<unsigned>(c.set))->inq_curve(static_cast<unsigned>(c.curve));
        const TorvaneDrawCurveHandle* handle = handle_draw(c.curve, c.knot);
        ASSERT_NE(handle, nullptr);
        // Across the curve at the knot: along the line on which the knot's distance from
        // its bone is measured.
        const VPoint2D knot = curve->inq_spline_position(c.knot);
        const VPoint2D across = curve->inq_unit_offset_at(c.knot);
        const double length = std::hypot(across.x, across.y);
        ASSERT_GT(length, 1.0);
        const VPoint2D target(knot.x + c.offset * across.x / length, knot.y + c.offset * across.y / length);
        const auto before = person_values(*person());
        const double distance_before = distance_to_curve(*curve, target);
        std::vector<VPoint2D> handles_before;
        for (const TorvaneDrawCurveHandle* h : stage()->inq_handle_draws())
            handles_before.push_back(h->position);
        std::vector<std::vector<VPoint2D>> others_before;
        for (const BodyCurve* other : person()->inq_curve(static_cast<unsigned>(c.set))->inq_curves())
            others_before.push_back(knot_points_of(*other));
        main->inq_session()->inq_progress()->reset_changed_flags();
        main->inq_session()->set_modified(false);
        const int index = undo->index();

        const QPoint to = window_point(target);
        drag(window_point(knot), to);
        const VPoint2D pointer = image_point(to);

        ASSERT_EQ(undo->index(), index + 1);
        const auto* step = dynamic_cast<const CommandCurveMoveHandle*>(undo->command(undo->index() - 1));
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(step->id(), 60);
        EXPECT_EQ(step->inq_curve(), c.curve);
        EXPECT_EQ(step->inq_knot(), c.knot);
        curve = person()->inq_curve(static_cast<unsigned>(c.set))->inq_curve(static_cast<unsigned>(c.curve));
        // The knot stands at the pointer (the pointer lies on the knot's line but for the
        // window's pixel rounding), and the curve came to the drag point.
        const VPoint2D moved = curve->inq_spline_position(c.knot);
        EXPECT_NEAR(moved.x, pointer.x, 1.0);
        EXPECT_NEAR(moved.y, pointer.y, 1.0);
        EXPECT_LT(distance_to_curve(*curve, target), std::min(1.5, distance_before));
        bool placed = false;
        for (int i = 0; i < curve->inq_constrained_points().size(); ++i)
            placed = placed || std::hypot(curve->inq_constrained_points()[i].x - moved.x,
                                          curve->inq_constrained_points()[i].y - moved.y) < 0.25;
        EXPECT_TRUE(placed);
        const VPoint2D shown = handle_draw(c.curve, c.knot)->position;
        EXPECT_LT(std::hypot(shown.x - pointer.x, shown.y - pointer.y), 1.0);
        EXPECT_LT(distance_to_curve(*curve, shown), 0.05);
        // The others are pinned a hundredth of a segment along, where the curve passes.
        for (std::size_t i = 0; i < handles_before.size(); ++i) {
            const TorvaneDrawCurveHandle* h = stage()->inq_handle_draws()[i];
            if (h->curve != c.curve || h->knot != c.knot)
                EXPECT_LT(std::hypot(h->position.x - handles_before[i].x, h->position.y - handles_before[i].y), 0.25)
                    << "curve " << h->curve << " knot " << h->knot;
        }
        for (int i = 0; i < static_cast<int>(others_before.size()); ++i) {
            if (i == c.curve)
                continue;
            const std::vector<VPoint2D> now =
                knot_points_of(*person()->inq_curve(static_cast<unsigned>(c.set))->inq_curve(static_cast<unsigned>(i)));
            for (std::size_t k = 0; k < now.size(); ++k)
                EXPECT_LT(std::hypot(now[k].x - others_before[static_cast<std::size_t>(i)][k].x,
                                     now[k].y - others_before[static_cast<std::size_t>(i)][k].y),
                          1e-6)
                    << "curve " << i << " knot " << k;
        }
        const auto after = person_values(*person());
        for (std::size_t s = 0; s < after.size(); ++s) {
            if (s != static_cast<std::size_t>(c.set) + 1) {
                EXPECT_EQ(after[s], before[s]) << "part " << s;
            }
        }
        EXPECT_NE(after[static_cast<std::size_t>(c.set) + 1], before[static_cast<std::size_t>(c.set) + 1]);
        EXPECT_TRUE(main->inq_session()->inq_progress()->inq_curves_changed());
        EXPECT_TRUE(main->inq_session()->inq_modified());

        main->inq_session()->inq_progress()->reset_changed_flags();
        undo->undo();
        EXPECT_EQ(person_values(*person()), before);
        EXPECT_TRUE(main->inq_session()->inq_progress()->inq_curves_changed());
        EXPECT_EQ(handle_draw(c.curve, c.knot)->position.x, knot.x);
        EXPECT_EQ(handle_draw(c.curve, c.knot)->position.y, knot.y);
        main->inq_session()->inq_progress()->reset_changed_flags();
        undo->redo();
        EXPECT_EQ(person_values(*person()), after);
        EXPECT_TRUE(main->inq_session()->inq_progress()->inq_curves_changed());
    }
    save_test_picture(scene_picture(), "curve_stage_handle_drag");
}

// Where a handle's drag ends decides the curve, not the way there: a drag that wanders
// along the curve past its neighbours and out and back ends exactly as a straight drag to
// the same point. A pointer past a neighbouring handle stops the handle before it.
TEST_F(CurveStageTest, AHandleDragEndsTheSameWhateverItsPath)
{
    ASSERT_NO_FATAL_FAILURE(enter());
    stage()->setCurrentCurveSet(2);
    ASSERT_TRUE(settle());
    const int curve_index = 0;
    // Looked up again after every step: undo and redo put copies of the sets in place.
    const auto curve_now = [this] { return person()->inq_curve(2)->inq_curve(curve_index); };
    const BodyCurve* curve = curve_now();
    const std::vector<int> knots = TorvaneModeMarkupAdjustCurve::inq_handle_knots(curve->inq_no_splines());
    ASSERT_GE(knots.size(), 3u);
    const int knot = knots[1];
    const VPoint2D from = handle_draw(curve_index, knot)->position;
    const VPoint2D across = curve->inq_unit_offset_at(knot);
    const VPoint2D end = curve->inq_point_at(VPoint2D(knot + 0.6, curve->inq_curve_coordinates(from).y + 0.3));
    QUndoStack* undo = main->inq_undo_stack();

    drag(window_point(from), window_point(end));
    const VPoint2D pointer = image_point(window_point(end));
    const auto straight = person_values(*person());
    EXPECT_LT(handle_draw(curve_index, knot)->position.inq_dist(pointer), 1.0);
    undo->undo();
    curve = curve_now();

    // Past both neighbours and far out, then to the same end.
    const std::vector<VPoint2D> path {
        curve->inq_point_at(VPoint2D(knots[2] + 1.5, 2.0)), curve->inq_point_at(VPoint2D(knots[0] - 1.0, 0.2)),
        VPoint2D(from.x + 3.0 * across.x, from.y + 3.0 * across.y), end};
    QTest::mouseMove(&window, window_point(from));
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, window_point(from));
    for (const VPoint2D& p : path)
        QTest::mouseMove(&window, window_point(p));
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, window_point(end));
    const auto wandered = person_values(*person());
    ASSERT_EQ(wandered.size(), straight.size());
    for (std::size_t part = 0; part < wandered.size(); ++part) {
        ASSERT_EQ(wandered[part].size(), straight[part].size());
        for (std::size_t i = 0; i < wandered[part].size(); ++i)
            EXPECT_NEAR(wandered[part][i], straight[part][i], 1e-6) << "part " << part << " value " << i;
    }
    undo->undo();
    curve = curve_now();

    // Dropped beyond the next handle: the point stays before the knot of the next handle's
    // point, and that handle stays where it stood.
    const VPoint2D next_before = handle_draw(curve_index, knots[2])->position;
    drag(window_point(from), window_point(curve->inq_point_at(VPoint2D(knots[2] + 2.0, 1.0))));
    const std::vector<double> points =
        TorvaneModeMarkupAdjustCurve::inq_handle_points(*person()->inq_curve(2)->inq_positioner(), curve_index,
                                                        curve_now()->inq_no_splines());
    ASSERT_EQ(points.size(), knots.size());
    EXPECT_LT(points[1], std::floor(points[2]));
    EXPECT_LT(handle_draw(curve_index, knots[2])->position.inq_dist(next_before), 0.25);
}

// The knots a handle holds, and how far along the curve it may place its point: up to the
// knots next to its neighbours' points, or to its stretch's ends where a neighbour has
// none; a curve's end point is held by the knot before it.
TEST(CurveHandleReachTest, StretchesAndReaches)
{
    // 15 segments: handles on knots 4, 8 and 11.
    ASSERT_EQ(TorvaneModeMarkupAdjustCurve::inq_handle_knots(15), (std::vector<int> {4, 8, 11}));
    EXPECT_EQ(TorvaneModeMarkupAdjustCurve::inq_handle_span(15, 4), std::make_pair(0, 6));
    EXPECT_EQ(TorvaneModeMarkupAdjustCurve::inq_handle_span(15, 8), std::make_pair(7, 9));
    EXPECT_EQ(TorvaneModeMarkupAdjustCurve::inq_handle_span(15, 11), std::make_pair(10, 15));
    EXPECT_EQ(TorvaneModeMarkupAdjustCurve::inq_handle_span(15, 5), std::make_pair(5, 5));
    struct Case
    {
        std::vector<double> points;
        int knot;
        double low;
        double high;
    };
    const Case cases[] = {
        {{4.01, 8.01, 11.01}, 8, 5.0, 10.98},   // between the neighbours' knots
        {{4.01, 8.01, 11.01}, 4, 0.0, 7.98},    // the first handle reaches the curve's start
        {{4.01, 8.01, 11.01}, 11, 9.0, 15.0},   // the last its end
        {{2.5, 8.01, 15.0}, 8, 3.0, 13.98},     // a neighbour at the end is held by knot 14
        {{4.01, -1.0, 11.01}, 8, 5.0, 10.98},   // the handle without a point of its own
        {{-1.0, 8.01, -1.0}, 8, 7.0, 9.98},     // neighbours without points: the stretch
        {{4.01, 11.01}, 8, 7.0, 9.98},          // points not one per handle: the stretch
        {{4.01, 8.01, 11.01}, 5, 5.0, 5.98},    // a knot without a handle: that knot
    };
    for (const Case& c : cases) {
        const auto [low, high] = CommandCurveMoveHandle::inq_reach(c.points, 15, c.knot);
        EXPECT_DOUBLE_EQ(low, c.low) << c.knot;
        EXPECT_DOUBLE_EQ(high, c.high) << c.knot;
    }
}

// A joint handle dragged moves the joint to the pointer and pins it; the curves follow
// their bones at the distances the prior gives them. One undo step, restoring exactly. An
// undo from another stage brings the stage back at that set. Escape during a drag takes
// the drag back. Markup changes under edits reset the edits.
TEST_F(CurveStageTest, JointHandleDragIsOneUndoStep)
{
    ASSERT_NO_FATAL_FAILURE(enter());
    QUndoStack* undo = main->inq_undo_stack();
    const int elbow = 7;  // right elbow, on the right arm's set (0)
    ASSERT_EQ(stage()->inq_curve_set(), 0);
    ASSERT_TRUE(stage()->inq_bone_draw()->has_handle(elbow));
    const VPoint2D from = person()->inq_skeleton().inq_vertex_position(elbow);
    const auto before = person_values(*person());
    std::vector<VPoint2D> arm_before;
    std::vector<OrvixVisionLib::VArray> distances_before;
    for (const BodyCurve* c : person()->inq_curve(0)->inq_curves()) {
        arm_before.push_back(c->inq_spline_position(c->inq_no_splines() / 2.0));
        distances_before.push_back(c->inq_knot_distances());
    }
    main->inq_session()->inq_progress()->reset_changed_flags();
    const int index = undo->index();

    const QPoint to = window_point(VPoint2D(from.x - 30.0, from.y + 12.0));
    drag(window_point(from), to);
    const VPoint2D pointer = image_point(to);

    ASSERT_EQ(undo->index(), index + 1);
    const auto* step = dynamic_cast<const CommandCurveMoveJoint*>(undo->command(undo->index() - 1));
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->id(), 61);
    EXPECT_EQ(step->inq_joint(), elbow);
    const VPoint2D moved = person()->inq_skeleton().inq_vertex_position(elbow);
    EXPECT_NEAR(moved.x, pointer.x, 1e-9);
    EXPECT_NEAR(moved.y, pointer.y, 1e-9);
    EXPECT_TRUE(person()->inq_skeleton().inq_vertex(elbow)->inq_pinned_flag());
    EXPECT_EQ(stage()->inq_bone_draw()->inq_joint_position(elbow).x, moved.x);
    // The arm's curves went with the bones, still at their fitted distance from them.
    const BodyCurveSet* arm = person()->inq_curve(0);
    for (int i = 0; i < arm->inq_no_curves(); ++i) {
        const BodyCurve* c = arm->inq_curve(static_cast<unsigned>(i));
        const OrvixVisionLib::VArray d = c->inq_knot_distances();
        const OrvixVisionLib::VArray& was = distances_before[static_cast<std::size_t>(i)];
        ASSERT_EQ(d.inq_no_elements(), was.inq_no_elements());
        for (int k = 0; k < d.inq_no_elements(); ++k)
            EXPECT_NEAR(d(k), was(k), 1e-6) << "curve " << i << " knot " << k;
        const VPoint2D middle = c->inq_spline_position(c->inq_no_splines() / 2.0);
        EXPECT_GT(std::hypot(middle.x - arm_before[static_cast<std::size_t>(i)].x,
                             middle.y - arm_before[static_cast<std::size_t>(i)].y),
                  1.0);
    }
    EXPECT_TRUE(main->inq_session()->inq_progress()->inq_vertices_changed());
    EXPECT_TRUE(main->inq_session()->inq_progress()->inq_curves_changed());
    const auto after = person_values(*person());
    save_test_picture(scene_picture(), "curve_stage_joint_drag");

    // Undone from the overlap stage: the stage comes back at the arm, as it was.
    main->nextButtonPressed();
    ASSERT_EQ(stage()->inq_curve_set(), 1);
    main->gotoCPPMarkupStage(5);
    ASSERT_EQ(current(), QStringLiteral("MARKUP_OCCLUSIONS_SINGLE"));
    undo->undo();
    EXPECT_EQ(current(), QStringLiteral("MARKUP_ADJUST_CURVE"));
    EXPECT_EQ(stage()->inq_curve_set(), 0);
    EXPECT_EQ(person_values(*person()), before);
    EXPECT_EQ(stage()->inq_bone_draw()->inq_joint_position(elbow).x, from.x);
    undo->redo();
    EXPECT_EQ(person_values(*person()), after);

    // Escape in the middle of a drag: back to where the drag began, nothing left to undo.
    ASSERT_TRUE(settle());
    const int wrist = 8;
    const VPoint2D wrist_at = person()->inq_skeleton().inq_vertex_position(wrist);
    const int index_before_escape = undo->index();
    drag(window_point(wrist_at), window_point(VPoint2D(wrist_at.x + 25.0, wrist_at.y)), false);
    EXPECT_NE(person_values(*person()), after);
    QTest::keyClick(&window, Qt::Key_Escape);
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, window_point(VPoint2D(wrist_at.x + 25.0, wrist_at.y)));
    EXPECT_EQ(person_values(*person()), after);
    EXPECT_EQ(undo->index(), index_before_escape);
    EXPECT_FALSE(stage()->inq_bone_draw()->dragging);

    // A markup change under edits made in the editing modes starts them again from the
    // markup; before the editing modes were used the edited copies are left alone.
    project->reset_target_body_models(true);
    project->inq_target_body_model(0)->inq_skeleton().update_vertex_position(3u, VPoint2D(1.0, 1.0));
    const auto edited = person_values(*project->inq_target_body_model(0));
    undo->undo();
    EXPECT_EQ(person_values(*project->inq_target_body_model(0)), edited);
    main->inq_session()->inq_progress()->set_been_in_editing_mode(true);
    undo->redo();
    EXPECT_EQ(person_values(*person()), after);
    EXPECT_EQ(person_values(*project->inq_target_body_model(0)), after);
}

// ---- the drawers on their own ------------------------------------------------------------

namespace {

QImage blank(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The widths the drawers use on a 96 DPI canvas (none given): width x 96 / 100,
// truncated.
int at_96_dpi(double width)
{
    return static_cast<int>(width * 96.0 / 100.0);
}

const QTransform test_view = QTransform::fromTranslate(7.0, -3.0).scale(1.5, 1.5);

} // namespace

// A curve handle is a disc of a fixed screen size in its colour with a dark rim, white
// while the pointer is over it or it is grabbed, nothing while hidden.
TEST(TorvaneDrawCurveHandleTest, PaintsTheDiscQPainterDraws)
{
    struct Case
    {
        bool hovered;
        bool dragging;
        bool visible;
    };
    for (const Case& c : {Case {false, false, true}, Case {true, false, true}, Case {false, true, true},
                          Case {false, false, false}}) {
        SCOPED_TRACE(std::to_string(c.hovered) + std::to_string(c.dragging) + std::to_string(c.visible));
        TorvaneDrawCurveHandle handle(QColor(255, 120, 0));
        handle.position = VPoint2D(30.0, 25.0);
        handle.hovered = c.hovered;
        handle.dragging = c.dragging;
        handle.visible = c.visible;
        QImage drawn = blank(100, 80);
        {
            QPainter painter(&drawn);
            handle.paint(painter, test_view);
        }
        QImage expected = blank(100, 80);
        if (c.visible) {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(QPen(QBrush(QColor(20, 20, 20)), at_96_dpi(2.0)));
            painter.setBrush(c.hovered || c.dragging ? QColor(255, 255, 255) : QColor(255, 120, 0));
            const double r = at_96_dpi(6.0);
            painter.drawEllipse(QPointF(7.0 + 1.5 * 30.0, -3.0 + 1.5 * 25.0), r, r);
        }
        EXPECT_EQ(drawn, expected);
    }
}

// Picking in image units (no canvas: one widget pixel a unit), and a drag that only records
// the pointer.
TEST(TorvaneDrawCurveHandleTest, PicksAndRecordsDrags)
{
    TorvaneDrawCurveHandle handle(QColor(255, 120, 0));
    handle.position = VPoint2D(10.0, 10.0);
    const double r = at_96_dpi(6.0);
    struct Case
    {
        QPointF at;
        double distance;
    };
    for (const Case& c : {Case {{10.0, 10.0}, 0.0}, Case {{10.0 + r - 0.5, 10.0}, 0.0}, Case {{10.0, 30.0}, 20.0 - r},
                          Case {{13.0, 14.0}, std::max(0.0, 5.0 - r)}, Case {{40.0, 50.0}, 50.0 - r}})
        EXPECT_DOUBLE_EQ(handle.inq_pick_distance(c.at), c.distance);
    handle.visible = false;
    EXPECT_EQ(handle.inq_pick_distance(QPointF(10.0, 10.0)), -1.0);
    handle.visible = true;

    const QTransform view;
    EXPECT_FALSE(handle.drag_point.valid);
    handle.drag_start(view);
    EXPECT_TRUE(handle.dragging);
    handle.drag_to(view, QPointF(18.0, 4.0), true);
    EXPECT_EQ(handle.drag_point.x, 18.0);
    EXPECT_EQ(handle.drag_point.y, 4.0);
    EXPECT_EQ(handle.position.x, 10.0);
    handle.drag_end(view);
    EXPECT_FALSE(handle.dragging);
    EXPECT_TRUE(handle.drag_point.valid);
    handle.drag_start(view);
    handle.drag_to(view, QPointF(1.0, 1.0), true);
    handle.drag_cancel(view);
    EXPECT_FALSE(handle.dragging);
    EXPECT_FALSE(handle.drag_point.valid);
    EXPECT_EQ(handle.position.x, 10.0);
}

// The bones are lines in their limb colours, the joint handles discs in theirs with a dark
// rim, the joint under the pointer a ring; joints without a handle are not drawn.
TEST(TorvaneDrawAdjustCurveBoneTest, PaintsTheBonesAndJointsQPainterDraws)
{
    const QVariantMap table {{QStringLiteral("LEFT_UPPER_ARM_COLOR"), QStringLiteral("#00c040")},
                             {QStringLiteral("LEFT_LOWER_ARM_COLOR"), QStringLiteral("#4060ff")}};
    for (const bool hovered : {false, true}) {
        SCOPED_TRACE(hovered);
        TorvaneDrawAdjustCurveBone draw;
        draw.colour_table = &table;
        // Chest (no handle), left shoulder, elbow, wrist; edges 2 (left collar), 4 (left
        // upper arm), 6 (left lower arm).
        draw.set_joint(2, VPoint2D(20.0, 10.0), false);
        draw.set_joint(3, VPoint2D(40.0, 12.0), true);
        draw.set_joint(4, VPoint2D(45.0, 40.0), true);
        draw.set_joint(5, VPoint2D(50.0, 62.0), true);
        draw.add_bone(2, 2, 3);
        draw.add_bone(4, 3, 4);
        draw.add_bone(6, 4, 5);
        draw.hovered = hovered;
        draw.active_joint = 4;
        QImage drawn = blank(120, 120);
        {
            QPainter painter(&drawn);
            draw.paint(painter, test_view);
        }
        QImage expected = blank(120, 120);
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing, true);
            const auto map = [](double x, double y) { return QPointF(7.0 + 1.5 * x, -3.0 + 1.5 * y); };
            const int w = at_96_dpi(3.0);
            painter.setPen(QPen(QBrush(QColor("#eaeaea")), w, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(map(20, 10), map(40, 12));
            painter.setPen(QPen(QBrush(QColor("#00c040")), w, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(map(40, 12), map(45, 40));
            painter.setPen(QPen(QBrush(QColor("#4060ff")), w, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(map(45, 40), map(50, 62));
            const double r = at_96_dpi(7.0);
            const int rim = at_96_dpi(2.0);
            // Joint 3 fixed orange, 4 the left upper arm's colour, 5 the left lower arm's.
            const QColor colours[] = {QColor("#ff7f00"), QColor("#00c040"), QColor("#4060ff")};
            const QPointF centres[] = {map(40, 12), map(45, 40), map(50, 62)};
            for (int i = 0; i < 3; ++i) {
                const bool ring = hovered && i == 1;
                painter.setPen(QPen(QBrush(ring ? colours[i] : QColor(20, 20, 20)), rim));
                painter.setBrush(ring ? QBrush(Qt::NoBrush) : QBrush(colours[i]));
                painter.drawEllipse(centres[i], r, r);
            }
        }
        EXPECT_EQ(drawn, expected);
    }
}

// The nearest joint disc is picked (distance to its rim, 0 on it; of two discs that both
// hold the point, the lower index); the pick
// holds still during a drag, which only records the pointer; hidden joints and joints
// without handles are never picked.
TEST(TorvaneDrawAdjustCurveBoneTest, PicksTheNearestJointAndRecordsDrags)
{
    TorvaneDrawAdjustCurveBone draw;
    const double r = at_96_dpi(7.0);
    draw.set_joint(3, VPoint2D(0.0, 0.0), true);
    draw.set_joint(4, VPoint2D(8.0, 0.0), true);
    draw.set_joint(5, VPoint2D(100.0, 0.0), true);
    draw.set_joint(2, VPoint2D(60.0, 0.0), false);
    struct Case
    {
        QPointF at;
        int joint;
        double distance;
    };
    const Case cases[] = {
        {{4.0, 0.0}, 3, 0.0},        // on both 3 and 4: 0 for both, the lower index
        {{12.0, 0.0}, 4, 0.0},       // on 4 only
        {{60.0, 0.0}, 5, 40.0 - r},  // on the handle-less chest: the nearer of 4 and 5
        {{100.0, 30.0}, 5, 30.0 - r},
        {{0.0, -20.0}, 3, 20.0 - r},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(draw.inq_pick_distance(c.at), c.distance) << c.at.x();
        EXPECT_EQ(draw.active_joint, c.joint) << c.at.x();
    }
    const QTransform view;
    draw.inq_pick_distance(QPointF(99.0, 1.0));
    ASSERT_EQ(draw.active_joint, 5);
    draw.drag_start(view);
    EXPECT_TRUE(draw.dragging);
    EXPECT_EQ(draw.drag_point.x, 100.0);
    draw.drag_to(view, QPointF(120.0, 5.0), true);
    draw.inq_pick_distance(QPointF(0.0, 0.0));
    EXPECT_EQ(draw.active_joint, 5);
    EXPECT_EQ(draw.drag_point.x, 120.0);
    EXPECT_EQ(draw.inq_joint_position(5).x, 100.0);
    draw.drag_cancel(view);
    EXPECT_FALSE(draw.dragging);
    EXPECT_FALSE(draw.drag_point.valid);

    draw.visible = false;
    EXPECT_EQ(draw.inq_pick_distance(QPointF(0.0, 0.0)), -1.0);
    TorvaneDrawAdjustCurveBone empty;
    empty.set_joint(2, VPoint2D(0.0, 0.0), false);
    EXPECT_EQ(empty.inq_pick_distance(QPointF(0.0, 0.0)), -1.0);
}
