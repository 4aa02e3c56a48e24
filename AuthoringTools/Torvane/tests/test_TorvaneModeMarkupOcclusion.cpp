// The overlap markup stage driven on a real main object and session with a scene of the
// program's canvases: a project of two people with folded arms, overlapping each other,
// walked with synthetic clicks through every overlap the stage asks about, then undone
// and redone.
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelsPrioritiesSetter.h"
#include "AuthoringTools/BodySculpting/Project/CurvePriorities.h"
#include "AuthoringTools/BodySculpting/tests/BodyModelTestSupport.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneImageCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawOcclusionPolygon.h"
#include "AuthoringTools/Torvane/Draw/VQLabelHTMLDraw.h"
#include "AuthoringTools/Torvane/Modes/CommandMarkupOcclusionChoice.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupOcclusionLeft.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupOcclusionSingle.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/CanvasSceneTestSupport.h"
#include "AuthoringTools/Torvane/tests/MarkupProjectTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixVisionLib/Containers/VPriority.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QSGRendererInterface>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QUndoStack>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using BodySculpting::BodyModel;
using BodySculpting::BodyModelProject;
using BodySculpting::Skeleton;
using OrvixVisionLib::VContour;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VString;

namespace {

// A seeded photograph of blocks, 800 x 700, so that the photograph decides some overlaps.
QImage blocks_picture()
{
    QImage image(800, 700, QImage::Format_RGB32);
    QRandomGenerator random(11);
    for (int by = 0; by < image.height(); by += 25)
        for (int bx = 0; bx < image.width(); bx += 25) {
            const QRgb colour = qRgb(random.bounded(256), random.bounded(256), random.bounded(256));
            for (int y = by; y < std::min(image.height(), by + 25); ++y)
                for (int x = bx; x < std::min(image.width(), bx + 25); ++x)
                    image.setPixel(x, y, colour);
        }
    return image;
}

// The overlap's (group, first, second) and its decision, for every overlap of a setter.
struct Decisions
{
    std::vector<std::array<int, 3>> keys;
    std::vector<int> priorities;
    bool operator==(const Decisions& o) const { return keys == o.keys && priorities == o.priorities; }
};

Decisions decisions_of(const BodySculpting::BodyModelsPrioritiesSetter& setter)
{
    Decisions d;
    for (const auto& r : setter.inq_intersections()) {
        d.keys.push_back({r.group, r.first, r.second});
        d.priorities.push_back(r.priority);
    }
    return d;
}

// A point inside `own` but not inside `other`, or, when `own` lies wholly inside `other`,
// any point inside `own` (the smaller region is picked there); from a grid over `own`.
bool point_to_click(const VContour& own, const VContour& other, VPoint2D& at)
{
    const OrvixVisionLib::VRect box(own);
    bool found_inside = false;
    for (int iy = 1; iy < 40; ++iy)
        for (int ix = 1; ix < 40; ++ix) {
            const VPoint2D p(box.inq_leftmost() + box.width * ix / 40.0, box.inq_topmost() + box.height * iy / 40.0);
            if (!own.inq_is_inside(p) || own.inq_dist_to_point(p, false) > -2.0)
                continue;
            if (!other.inq_is_inside(p)) {
                at = p;
                return true;
            }
            if (!found_inside) {
                at = p;
                found_inside = true;
            }
        }
    return found_inside && own.inq_area() <= other.inq_area();
}

class OcclusionStageTest : public CanvasSceneFixture
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(load_scene()); }

    // Writes a project of the given people on the blocks photograph and opens it; the
    // stage is then visited as after a fresh markup (not yet visited).
    void open_project(const std::vector<std::pair<Skeleton, VPoint2D>>& people)
    {
        const QString photo = folder.filePath(QStringLiteral("people.png"));
        ASSERT_TRUE(blocks_picture().save(photo));
        const QString project_path = folder.filePath(QStringLiteral("people.kzb"));
        ASSERT_TRUE(write_people_project(photo, people, project_path));
        ASSERT_TRUE(main->inq_session()->open(QUrl::fromLocalFile(project_path).toString()));
        ASSERT_EQ(main->inq_session()->inq_project()->inq_no_body_models(), static_cast<int>(people.size()));
        main->inq_session()->inq_progress()->set_been_in_occlusion_mode(false);
        main->inq_session()->inq_progress()->reset_changed_flags();
        main->inq_session()->set_modified(false);
        // The opening's view animation is over before the user moves on.
        ASSERT_TRUE(settle());
    }

    TorvaneModeMarkupOcclusionSingle* stage() const
    {
        return dynamic_cast<TorvaneModeMarkupOcclusionSingle*>(main->inq_mode_by_name("MARKUP_OCCLUSIONS_SINGLE"));
    }
    QString current() const { return main->inq_main_mode() ? main->inq_main_mode()->inq_name() : QString(); }
    BodyModelProject* project() const { return main->inq_session()->inq_project(); }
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
    // The window point over an image point of the right canvas.
    QPoint window_point(const VPoint2D& image_point) const
    {
        auto* canvas = qobject_cast<TorvaneCanvas*>(item("right_canvas"));
        const QPointF local = canvas->inq_canvas()->inq_transform().map(QPointF(image_point.x, image_point.y));
        return canvas->mapToScene(local).toPoint();
    }
    // Walks the stage with clicks through every overlap asked, then undoes and redoes;
    // `made` is the number of choices.
    void walk_and_undo(const std::vector<std::pair<Skeleton, VPoint2D>>& people, int& made);
    CommandMarkupOcclusionChoice::ProjectOrder order() const
    {
        return CommandMarkupOcclusionChoice::inq_project_order(*project());
    }

    ReportCapture quiet;
};

} // namespace

// Every overlap the stage asks about is shown as the two regions of the setter, on both
// canvases; a click on a region decides the overlap with that part in front, one undo
// step each; after the last, the order holding every choice is in the project and the
// stage goes on to the markup view. Undo walks back to the stage's start exactly; redo
// forward again to the same end.
void OcclusionStageTest::walk_and_undo(const std::vector<std::pair<Skeleton, VPoint2D>>& people, int& made)
{
    open_project(people);
    made = 0;
    if (HasFatalFailure())
        return;
    const CommandMarkupOcclusionChoice::ProjectOrder order_at_start = order();
    QSignalSpy stages(main->inq_signals(), &TorvaneSignals::gotoQMLMarkupStage);
    QSignalSpy finish(main->inq_signals(), &TorvaneSignals::showFinishMarkupDialog);
    QSignalSpy hide_help(main->inq_signals(), &TorvaneSignals::hideHelpPanel);
    main->gotoCPPMarkupStage(5);
    ASSERT_EQ(current(), QStringLiteral("MARKUP_OCCLUSIONS_SINGLE"));
    ASSERT_NE(main->inq_left_mode(), nullptr);
    EXPECT_EQ(main->inq_left_mode()->inq_name(), QStringLiteral("MARKUP_OCCLUSIONS_SINGLE_LEFT"));
    EXPECT_TRUE(main->inq_session()->inq_progress()->inq_been_in_occlusion_mode());
    ASSERT_FALSE(stages.isEmpty());
    EXPECT_EQ(stages.last()[0].toInt(), 5);
    TorvaneModeMarkupOcclusionSingle* mode = stage();
    auto* left = dynamic_cast<TorvaneModeMarkupOcclusionLeft*>(main->inq_left_mode());
    ASSERT_NE(left, nullptr);
    QUndoStack* undo = main->inq_undo_stack();
    const int undo_base = undo->index();
    ASSERT_EQ(undo_base, 0);

    const Decisions at_start = decisions_of(*mode->inq_setter());
    struct Choice
    {
        int index;
        bool first;
        std::array<int, 3> key;
        Decisions before;
        CommandMarkupOcclusionChoice::ProjectOrder order_before;
    };
    std::vector<Choice> choices;
    TorvaneModeMarkupOcclusionSingle::WalkState after_last;
    // The most questions the prompt said the walk would ask, at each question.
    std::vector<int> counts;
    bool people_asked = false;
    for (int step = 0; mode->inq_asked() >= 0 && step < 200; ++step) {
        ASSERT_TRUE(settle());
        const int index = mode->inq_asked();
        const auto& records = mode->inq_setter()->inq_intersections();
        ASSERT_EQ(records[static_cast<std::size_t>(index)].priority, 0);
        // Every overlap before it is decided or could not be shown.
        VContour a, b;
        mode->inq_setter()->inq_intersection_regions(index, a, b);
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            const VContour& expected = k == 0 ? a : b;
            for (TorvaneDrawOcclusionPolygon* draw : {mode->inq_region_draw(k), left->inq_outline_draw(k)}) {
                ASSERT_NE(draw, nullptr);
                EXPECT_TRUE(draw->visible);
                ASSERT_EQ(draw->inq_contour().size(), expected.size());
                for (int i = 0; i < expected.size(); ++i)
                    ASSERT_EQ(draw->inq_contour().inq_point(i).x, expected.inq_point(i).x);
            }
            EXPECT_TRUE(mode->inq_region_draw(k)->filled);
            EXPECT_FALSE(left->inq_outline_draw(k)->filled);
            EXPECT_FALSE(left->inq_outline_draw(k)->pickable);
        }
        people_asked = people_asked || records[static_cast<std::size_t>(index)].group == 0;
        // The prompt says which question this is and how many there are at most; an
        // answer can settle later overlaps, never add one.
        const int count = mode->inq_question_count();
        EXPECT_EQ(mode->inq_question_number(), step + 1);
        EXPECT_GE(count, step + 1);
        if (!counts.empty()) {
            EXPECT_LE(count, counts.back());
        }
        counts.push_back(count);
        ASSERT_NE(mode->inq_prompt_draw(), nullptr);
        EXPECT_TRUE(mode->inq_prompt_draw()->document->toPlainText().endsWith(
            QStringLiteral("(question %1 of %2)").arg(step + 1).arg(count)))
            << mode->inq_prompt_draw()->document->toPlainText().toStdString();
        // Alternately the first and the second part in front.
        const bool first = step % 2 == 0;
        VPoint2D at;
        ASSERT_TRUE(point_to_click(first ? a : b, first ? b : a, at)) << "no place to click";
        const auto& r = records[static_cast<std::size_t>(index)];
        choices.push_back({index, first, {r.group, r.first, r.second}, decisions_of(*mode->inq_setter()), order()});
        if (step < 2)
            save_test_picture(scene_picture(), ("occlusion_stage_" + std::to_string(people.size()) + "_ask_" + std::to_string(step)).c_str());
        const QPoint click = window_point(at);
        QTest::mouseMove(&window, click);
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, click);
        // The stack keeps the last ten steps.
        ASSERT_EQ(undo->index(), std::min(undo_base + static_cast<int>(choices.size()), undo->undoLimit()));
        // The chosen part lies in front: "first after second" when it is the first. (After
        // the last choice the stage may already have gone on: the step holds the walk.)
        const auto* step_done = dynamic_cast<const CommandMarkupOcclusionChoice*>(undo->command(undo->index() - 1));
        ASSERT_NE(step_done, nullptr);
        after_last = step_done->inq_walk_after();
        ASSERT_EQ(after_last.keys, choices.back().before.keys);
        EXPECT_EQ(after_last.priorities[static_cast<std::size_t>(index)], first ? -1 : 1);
        EXPECT_TRUE(main->inq_session()->inq_progress()->inq_occlusions_changed());
        EXPECT_TRUE(main->inq_session()->inq_modified());
    }
    ASSERT_GE(choices.size(), 2u) << "the pose asks too little to test the walk";
    // The last question knew itself to be the last.
    EXPECT_EQ(counts.back(), static_cast<int>(choices.size()));
    EXPECT_EQ(people_asked, people.size() > 1);
    const Decisions at_end {after_last.keys, after_last.priorities};
    // The order of those decisions, from a setter of the test's own: every choice holds
    // in it, the part in front later.
    BodySculpting::BodyModelsPrioritiesSetter decided(*project(), false);
    ASSERT_EQ(decisions_of(decided).keys, at_end.keys);
    for (int i = 0; i < decided.inq_no_intersections(); ++i)
        decided.reset_intersection(i);
    for (int i = 0; i < decided.inq_no_intersections(); ++i) {
        if (at_end.priorities[static_cast<std::size_t>(i)] != 0) {
            ASSERT_TRUE(decided.set_intersection_priority(i, at_end.priorities[static_cast<std::size_t>(i)] < 0));
        }
    }
    const std::vector<int> list = decided.inq_priority_list().inq_list();
    const auto position = [&](int item) { return std::find(list.begin(), list.end(), item) - list.begin(); };
    for (const Choice& c : choices) {
        const auto [group, first_part, second_part] = c.key;
        const int front = c.first ? first_part : second_part;
        const int back = c.first ? second_part : first_part;
        if (group == 0)
            EXPECT_GT(position(15 * front), position(15 * back));
        else
            EXPECT_GT(position(15 * (group - 1) + front), position(15 * (group - 1) + back));
    }
    // The project holds that order (with folded limbs next to their partners).
    BodySculpting::CurvePriorities expected_record(project());
    expected_record.set_priorities(list, false);
    EXPECT_EQ(project()->inq_curve_priorities()->inq_priority_list().inq_list(),
              expected_record.inq_priority_list().inq_list());
    EXPECT_NE(order(), order_at_start);
    const CommandMarkupOcclusionChoice::ProjectOrder order_at_end = order();

    // The stage goes on once the last click is done.
    ASSERT_TRUE(QTest::qWaitFor([this] { return current() == QStringLiteral("MARKUP_VIEW"); }, 30000));
    ASSERT_FALSE(finish.isEmpty());
    EXPECT_TRUE(finish.last()[0].toBool());
    EXPECT_GE(hide_help.count(), 1);
    save_test_picture(scene_picture(), ("occlusion_stage_" + std::to_string(people.size()) + "_after").c_str());

    // Undo, as far as the stack holds: back in the stage, asking the last overlap again,
    // the project as before it.
    const int n = static_cast<int>(choices.size());
    made = n;
    const int undoable = undo->index();
    ASSERT_EQ(undoable, std::min(n, undo->undoLimit()));
    for (int i = n - 1; i >= n - undoable; --i) {
        SCOPED_TRACE(i);
        undo->undo();
        ASSERT_EQ(current(), QStringLiteral("MARKUP_OCCLUSIONS_SINGLE"));
        EXPECT_EQ(mode->inq_asked(), choices[static_cast<std::size_t>(i)].index);
        EXPECT_EQ(mode->inq_question_number(), i + 1);
        EXPECT_EQ(mode->inq_question_count(), counts[static_cast<std::size_t>(i)]);
        EXPECT_EQ(decisions_of(*mode->inq_setter()), choices[static_cast<std::size_t>(i)].before);
        EXPECT_EQ(order(), choices[static_cast<std::size_t>(i)].order_before);
        EXPECT_TRUE(mode->inq_region_draw(0)->visible);
    }
    if (undoable == n) {
        EXPECT_EQ(decisions_of(*mode->inq_setter()), at_start);
        EXPECT_EQ(order(), order_at_start);
    }
    EXPECT_EQ(undo->index(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(current(), QStringLiteral("MARKUP_OCCLUSIONS_SINGLE"));

    // Redo: forward to the same end, and on to the markup view again.
    for (int i = 0; i < undoable; ++i)
        undo->redo();
    if (mode->inq_setter() != nullptr) {
        EXPECT_EQ(decisions_of(*mode->inq_setter()), at_end);
    }
    EXPECT_EQ(order(), order_at_end);
    EXPECT_TRUE(QTest::qWaitFor([this] { return current() == QStringLiteral("MARKUP_VIEW"); }, 30000));
}

// One person whose arms cross the body: a few overlaps, all undone back to the start.
TEST_F(OcclusionStageTest, ArmsAcrossTheBodyAreWalkedAndUndoneToTheStart)
{
    int choices = 0;
    walk_and_undo({{folded_arms(), VPoint2D(0, 0)}}, choices);
    // Few enough for the undo stack to hold them all.
    EXPECT_LE(choices, main->inq_undo_stack()->undoLimit());
}

// Two people overlapping: the people's order is asked first; the undo stack keeps the
// last ten choices, which undo walks back.
TEST_F(OcclusionStageTest, TwoOverlappingPeopleAreWalkedAndUndone)
{
    int choices = 0;
    walk_and_undo({{folded_arms(), VPoint2D(0, 0)}, {folded_arms(), VPoint2D(30, 5)}}, choices);
    EXPECT_GT(choices, main->inq_undo_stack()->undoLimit());
}

// A later visit to the stage resumes the order the project holds: a person on its own has
// nothing left to ask, so the stage stores the order (every bone pair as it was) and goes
// straight on, with no undo step.
TEST_F(OcclusionStageTest, ResumedVisitWithNothingToAskGoesStraightOn)
{
    open_project({{upright_skeleton(), VPoint2D(200, 0)}});
    main->inq_session()->inq_progress()->set_been_in_occlusion_mode(true);
    const std::vector<int> before = project()->inq_curve_priorities()->inq_priority_list().inq_list();
    ASSERT_EQ(before.size(), 15u);
    QSignalSpy finish(main->inq_signals(), &TorvaneSignals::showFinishMarkupDialog);
    main->gotoCPPMarkupStage(5);
    EXPECT_EQ(stage()->inq_asked(), -1);
    EXPECT_TRUE(stage()->is_walk_finished());
    ASSERT_TRUE(QTest::qWaitFor([this] { return current() == QStringLiteral("MARKUP_VIEW"); }, 30000));
    ASSERT_EQ(finish.count(), 1);
    const std::vector<int> stored = project()->inq_curve_priorities()->inq_priority_list().inq_list();
    std::vector<int> sorted = stored;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted.size(), 15u);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(sorted[static_cast<std::size_t>(i)], i);
    // Every overlapping pair keeps the order it had.
    BodySculpting::BodyModelsPrioritiesSetter pairs(*project(), false);
    ASSERT_GT(pairs.inq_no_intersections(), 0);
    const auto position = [](const std::vector<int>& l, int item) { return std::find(l.begin(), l.end(), item) - l.begin(); };
    for (const auto& r : pairs.inq_intersections())
        EXPECT_EQ(position(stored, r.first) < position(stored, r.second), position(before, r.first) < position(before, r.second))
            << r.first << ", " << r.second;
    EXPECT_EQ(main->inq_undo_stack()->count(), 0);
}

// The prompt reads the same whatever lies under it: with the view inside the blue region,
// its box keeps its own grey (no blue comes through) and both lines are light text on it.
TEST_F(OcclusionStageTest, PromptReadsOverTheBlueRegion)
{
    open_project({{folded_arms(), VPoint2D(0, 0)}});
    main->gotoCPPMarkupStage(5);
    TorvaneModeMarkupOcclusionSingle* mode = stage();
    ASSERT_NE(mode, nullptr);
    ASSERT_GE(mode->inq_asked(), 0);
    ASSERT_TRUE(settle());
    VContour a, b;
    mode->inq_regions(mode->inq_asked(), a, b);
    // The point of the blue region deepest inside it and away from the orange one.
    VPoint2D inside;
    double deepest = 0.0;
    const OrvixVisionLib::VRect around(b);
    for (int iy = 1; iy < 60; ++iy)
        for (int ix = 1; ix < 60; ++ix) {
            const VPoint2D p(around.inq_leftmost() + around.width * ix / 60.0,
                             around.inq_topmost() + around.height * iy / 60.0);
            const double depth = std::min(-b.inq_dist_to_point(p, false), std::abs(a.inq_dist_to_point(p, false)));
            if (b.inq_is_inside(p) && !a.inq_is_inside(p) && depth > deepest) {
                deepest = depth;
                inside = p;
            }
        }
    ASSERT_GT(deepest, 8.0);
    main->inq_view_manager()->set_view_rect(BOUNDS_FROM_OTHER,
                                            OrvixVisionLib::VRect(VPoint2D(inside.x - 2.0, inside.y - 2.0), 4, 4, 0));
    ASSERT_TRUE(settle());
    const QImage scene = scene_picture();
    save_test_picture(scene, "occlusion_prompt_over_blue");
    const VQLabelHTMLDraw* prompt = mode->inq_prompt_draw();
    ASSERT_NE(prompt, nullptr);
    const auto* canvas = qobject_cast<TorvaneCanvas*>(item("right_canvas"));
    const qreal d = window.effectiveDevicePixelRatio();
    const QRectF box = QRectF(canvas->mapRectToScene(QRectF(prompt->inq_painted_rect())));
    const QRectF shown = box.intersected(canvas->mapRectToScene(QRectF(0, 0, canvas->width(), canvas->height())));
    const QRect pixels(qRound(shown.x() * d), qRound(shown.y() * d), qRound(shown.width() * d) - 1,
                       qRound(box.height() * d));
    ASSERT_TRUE(scene.rect().contains(pixels));
    // Below the box the canvas is the region's blue.
    const QRgb beside = scene.pixel(pixels.center().x(), pixels.bottom() + 6);
    EXPECT_GT(qBlue(beside), qRed(beside) + 40);
    // Each line's half of the box: neutral pixels only, with light text on the dark grey.
    for (int half = 0; half < 2; ++half) {
        int light = 0;
        int dark = 0;
        const int top = pixels.top() + half * pixels.height() / 2;
        for (int y = top + 1; y < top + pixels.height() / 2 - 1; ++y)
            for (int x = pixels.left() + 1; x < pixels.right(); ++x) {
                const QRgb c = scene.pixel(x, y);
                ASSERT_LE(std::abs(qBlue(c) - qRed(c)), 6) << "line " << half << " at " << x << "," << y;
                light += qGray(c) > 200 ? 1 : 0;
                dark += qGray(c) < 60 ? 1 : 0;
            }
        EXPECT_GT(light, 40) << "line " << half;
        EXPECT_GT(dark, light) << "line " << half;
    }
}
