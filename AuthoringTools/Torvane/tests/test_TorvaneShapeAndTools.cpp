// The warp tools' curve and joint drags and the shape sliders in one real window: an edit
// made with the tools survives a slider move (the sliders reshape the edited body), an
// undone slider gives the edited body back, an undone tools edit stays gone through later
// slider moves, the section switch hides only the sliders, and the edit survives saving
// and reopening the project.
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyShapeSliders.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyModelVectoriser.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/CurvePriorities.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditTools.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>
#include <QUndoStack>

#include <cmath>
#include <vector>

using BodySculpting::apply_shape_sliders;
using BodySculpting::BodyModel;
using BodySculpting::find_shape_slider;
using BodySculpting::shape_slider_definitions;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VString;

namespace {

// The people are held as the project file keeps them, in single precision: a body made
// again from its edits matches the one held to that precision.
constexpr double held_precision = 1e-4;

constexpr unsigned torso_set = 2;
// Spline place of the grabbed torso point.
constexpr double grabbed_place = 12.0;

// The model's vector with each set's placed points taken into its prior.
std::vector<double> lying_vector_of(const BodyModel& model)
{
    BodyModel lying(model);
    lying.refit_curve_sets();
    return vector_of(lying);
}

double max_difference(const std::vector<double>& a, const std::vector<double>& b)
{
    EXPECT_EQ(a.size(), b.size());
    double m = 0.0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}

std::vector<double> slider_values(const char* name, double value)
{
    std::vector<double> values(shape_slider_definitions().size(), 0.0);
    values[static_cast<std::size_t>(find_shape_slider(name))] = value;
    return values;
}

class ShapeAndToolsTest : public SessionFixture
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void SetUp() override
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr) << qml_warnings.join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(open_person_on(*session, squares_photograph(), path("squares.png")));
        main->init_modes_for_project();
        enter_tools();
        shape = qobject_cast<TorvaneModeEditShape*>(main->inq_mode_by_name(QStringLiteral("EDIT_SHAPE")));
        ASSERT_NE(shape, nullptr);
        main->inq_undo_stack()->clear();
    }
    void TearDown() override { engine.reset(); }

    void enter_tools()
    {
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_TOOLS"), true));
        tools = qobject_cast<TorvaneModeEditTools*>(main->inq_main_mode());
        ASSERT_NE(tools, nullptr);
        main->inq_view_manager()->show_picture();
        wait_for_window_at_rest(window, main.get());
        tools->enter_event();
        tools->set_curves_tool();
        tools->enter_event();
    }

    BodySculpting::BodyModelProject* project() const { return session->inq_project(); }
    const BodyModel& target() const { return *project()->inq_target_body_model(0); }
    const BodyModel& original() const { return *project()->inq_body_model(0); }
    QUndoStack* undo_stack() const { return main->inq_undo_stack(); }
    static VPoint2D torso_point(const BodyModel& model)
    {
        return model.inq_curve(torso_set)->inq_curve(0)->inq_spline_position(grabbed_place);
    }
    static VPoint2D elbow_of(const BodyModel& model)
    {
        return model.inq_skeleton().inq_vertex_position(VString("left_elbow"));
    }
    // What the sliders alone make of the original person: the oracle for "the slider still acts".
    BodyModel sliders_alone(const char* name, double value) const
    {
        BodyModel made(original());
        apply_shape_sliders(original(), made, slider_values(name, value));
        return made;
    }

    // A drag in the tools section (entered first when another section is shown).
    void drag(const VPoint2D& from, const VPoint2D& to)
    {
        if (main->inq_main_mode() != tools)
            enter_tools();
        send_to_right_canvas(window, *main, QEvent::MouseMove, VPoint2D(from.x + 1, from.y), Qt::NoButton,
                             Qt::NoButton);
        drag_on_right_canvas(window, *main, from, to);
        wait_for_window_at_rest(window, main.get());
    }
    // Until the view has stopped moving and the right canvas shows it still.
    void wait_for_view_at_rest()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !main->inq_view_manager()->is_animating(); }, 10000));
        wait_for_settled_right_canvas(window, *main);
    }
    // A slider move in the shape section, as its interface makes it; the re-warp done.
    void move_slider(const char* name, double value)
    {
        if (main->inq_main_mode() != shape) {
            ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
            wait_for_window_at_rest(window, main.get());
        }
        shape->move_slider(QString::fromLatin1(name), value);
        shape->update_targets_now();
    }
    QImage picture() const
    {
        wait_for_window_at_rest(window, main.get());
        return right_canvas_picture(window);
    }

    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
    TorvaneModeEditTools* tools = nullptr;
    TorvaneModeEditShape* shape = nullptr;
};

// Fraction of pixels that differ by more than a few levels in any channel.
double differing_fraction(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    long differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 3 || std::abs(qGreen(p) - qGreen(q)) > 3 ||
                std::abs(qBlue(p) - qBlue(q)) > 3)
                ++differing;
        }
    return static_cast<double>(differing) / (static_cast<double>(a.width()) * a.height());
}

// Stands in for a markup change in the undo history: done or undone, the edits made on the
// old markup are dropped (as every markup step does both ways).
class MarkupChangeStep : public QUndoCommand
{
public:
    explicit MarkupChangeStep(TorvaneSession* session_in) : session(session_in) {}
    void redo() override { session->reset_edits(); }
    void undo() override { session->reset_edits(); }

private:
    TorvaneSession* session = nullptr;
};

} // namespace

// A torso curve dragged 20 units with the tools, then the thighs slider: the grabbed point
// stays 20 units out from where the slider alone puts it (within 0.5) while the legs follow
// the slider; undoing the slider gives the dragged body back (vector and picture); undoing
// the drag gives the body before it, and a later slider move does not bring it back.
TEST_F(ShapeAndToolsTest, ToolsCurveDragSurvivesSliders)
{
    const std::vector<double> before = vector_of(target());
    const QImage undragged = picture();
    const VPoint2D from = torso_point(target());
    const VPoint2D to(from.x + (from.x < 600 ? -20 : 20), from.y);
    drag(from, to);
    ASSERT_EQ(undo_stack()->count(), 1);
    const std::vector<double> dragged = lying_vector_of(target());
    const double moved = torso_point(target()).inq_dist(from);
    ASSERT_GT(moved, 10.0) << "the curve followed the pointer";
    const QImage dragged_picture = picture();
    save_test_picture(dragged_picture, "shape_tools_curve_dragged");

    move_slider("thighs", 0.8);
    ASSERT_EQ(undo_stack()->count(), 2);
    const BodyModel alone = sliders_alone("thighs", 0.8);
    EXPECT_NEAR(torso_point(target()).inq_dist(torso_point(alone)), moved, 0.5) << "the drag kept";
    EXPECT_GT(max_difference(lying_vector_of(target()), dragged), 1.0) << "the slider acts";
    save_test_picture(picture(), "shape_tools_curve_then_thighs");

    main->undo();
    shape->update_targets_now();
    EXPECT_LT(max_difference(lying_vector_of(target()), dragged), held_precision) << "undoing the slider";
    // Pictures compared in the same section (the overlays differ between sections).
    enter_tools();
    save_test_picture(picture(), "shape_tools_curve_slider_undone");
    EXPECT_LT(differing_fraction(picture(), dragged_picture), 0.005);

    main->undo();
    EXPECT_EQ(vector_of(target()), before) << "undoing the drag";
    EXPECT_EQ(shape->inq_shape_base(0), &original()) << "nothing left in the base";
    EXPECT_LT(differing_fraction(picture(), undragged), 0.005);

    // Redone, the drag is back in the base: a slider after it keeps it.
    main->redo();
    EXPECT_LT(max_difference(lying_vector_of(target()), dragged), held_precision);
    move_slider("thighs", 0.8);
    EXPECT_NEAR(torso_point(target()).inq_dist(torso_point(alone)), moved, 0.5) << "redone drag kept";

    main->undo();
    main->undo();
    EXPECT_EQ(vector_of(target()), before);
    move_slider("thighs", 0.8);
    EXPECT_LT(max_difference(vector_of(target()), vector_of(alone)), held_precision) << "the undone drag stays gone";
}

// A joint dragged with the tools, then a slider: the joint stays moved; the section switched
// off shows the body without the slider but with the tools' joint, back on the slider again;
// the undos give the dragged joint and then the untouched body back, and a later slider
// leaves the joint where the original has it.
TEST_F(ShapeAndToolsTest, ToolsJointDragSurvivesSlidersAndTheSwitch)
{
    const VPoint2D elbow = elbow_of(target());
    ASSERT_TRUE(elbow.valid);
    const VPoint2D to(elbow.x + 25, elbow.y - 10);
    drag(elbow, to);
    ASSERT_EQ(undo_stack()->count(), 1);
    // The skeleton drawer takes the pointer to the whole pixel.
    const VPoint2D dragged_elbow = elbow_of(target());
    ASSERT_LT(dragged_elbow.inq_dist(to), 1.0);
    const std::vector<double> dragged = lying_vector_of(target());

    move_slider("calves", -0.7);
    const BodyModel alone = sliders_alone("calves", -0.7);
    EXPECT_LT(elbow_of(target()).inq_dist(dragged_elbow), held_precision) << "the joint kept";
    EXPECT_GT(max_difference(lying_vector_of(target()), lying_vector_of(alone)), 1.0);
    EXPECT_GT(max_difference(lying_vector_of(target()), dragged), 1.0) << "the slider acts";
    const QImage reshaped = picture();
    save_test_picture(reshaped, "shape_tools_joint_then_calves");

    // Off: the unreshaped body keeps the tools' edit; on: the slider comes back.
    shape->set_section_on_from_qml(false);
    EXPECT_LT(max_difference(lying_vector_of(target()), dragged), held_precision) << "off keeps the tools edit";
    save_test_picture(picture(), "shape_tools_joint_section_off");
    shape->set_section_on_from_qml(true);
    EXPECT_LT(elbow_of(target()).inq_dist(dragged_elbow), held_precision);
    EXPECT_LT(differing_fraction(picture(), reshaped), 0.005);
    main->undo();
    main->undo();
    shape->update_targets_now();

    main->undo(); // the slider
    shape->update_targets_now();
    EXPECT_LT(max_difference(lying_vector_of(target()), dragged), held_precision);
    main->undo(); // the drag
    EXPECT_LT(elbow_of(target()).inq_dist(elbow), held_precision);
    move_slider("calves", -0.7);
    EXPECT_LT(max_difference(vector_of(target()), vector_of(alone)), held_precision) << "the undone drag stays gone";
    shape->set_section_on_from_qml(false);
    EXPECT_EQ(vector_of(target()), vector_of(original())) << "off without tools edits is the original";
}

// A tools joint drag and curve drag, then a slider, saved, closed and reopened: the base
// and the target come back and show the same picture, the sliders re-derive the same body
// from the base, the section switched off shows the tools edits as before saving, and a
// further slider move keeps both edits.
TEST_F(ShapeAndToolsTest, ToolsEditsSurviveSaveAndReopen)
{
    const VPoint2D elbow = elbow_of(target());
    drag(elbow, VPoint2D(elbow.x + 25, elbow.y - 10));
    ASSERT_GT(elbow_of(target()).inq_dist(elbow), 20.0);
    const VPoint2D from = torso_point(target());
    drag(from, VPoint2D(from.x + (from.x < 600 ? -20 : 20), from.y));
    ASSERT_EQ(undo_stack()->count(), 2);
    // The curve drag carries the arm along: the joint as both drags left it.
    const VPoint2D dragged_elbow = elbow_of(target());
    move_slider("calves", 0.5);
    // The unreshaped body: the original with both tools edits.
    shape->set_section_on_from_qml(false);
    const std::vector<double> saved_off = lying_vector_of(target());
    ASSERT_GT(max_difference(saved_off, lying_vector_of(original())), 10.0);
    shape->set_section_on_from_qml(true);
    const std::vector<std::vector<double>> saved_edits = shape->inq_carried_edits().edits;
    const std::vector<double> saved = lying_vector_of(target());
    const std::vector<double> saved_base = lying_vector_of(*shape->inq_shape_base(0));
    const double curve_moved = torso_point(target()).inq_dist(torso_point(sliders_alone("calves", 0.5)));
    ASSERT_GT(curve_moved, 10.0);
    // Compared in the shape section (the tools section estimates its warp anew on entry).
    const QImage before = picture();

    ASSERT_TRUE(session->save_project(url("tools.kzb")));
    session->close();
    EXPECT_EQ(shape->inq_shape_base(0), nullptr);
    ASSERT_TRUE(session->open(url("tools.kzb")));
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    main->inq_view_manager()->show_picture();
    // The reopened view moves to the saved one (a grab during the move shows another view).
    ASSERT_NO_FATAL_FAILURE(wait_for_view_at_rest());
    ASSERT_NE(shape->inq_shape_base(0), &original()) << "the edits travel in the base";
    EXPECT_LT(max_difference(lying_vector_of(target()), saved), 1e-3) << "the target as read";
    EXPECT_LT(max_difference(lying_vector_of(*shape->inq_shape_base(0)), saved_base), 1e-3) << "the base as read";
    const QImage after = picture();
    save_test_picture(before, "shape_tools_saved");
    save_test_picture(after, "shape_tools_reopened");
    EXPECT_LT(differing_fraction(before, after), 1e-3);

    // The sliders make the same joints and curves from the reopened base (the file keeps
    // some values as 32-bit floats).
    shape->update_targets_now();
    const std::vector<double> again = lying_vector_of(target());
    const std::size_t joint_rows = BodySculpting::BodyModelVectoriser::skeleton_rows;
    EXPECT_LT(max_difference({again.begin(), again.begin() + joint_rows}, {saved.begin(), saved.begin() + joint_rows}),
              1e-4);
    EXPECT_LT(max_difference({again.begin() + joint_rows, again.end()}, {saved.begin() + joint_rows, saved.end()}),
              1e-4);

    // The tools edits come back on their own too: the section switched off shows them.
    EXPECT_EQ(shape->inq_carried_edits().edits, saved_edits);
    shape->set_section_on_from_qml(false);
    EXPECT_LT(max_difference(lying_vector_of(target()), saved_off), 1e-3) << "section off after reopening";
    save_test_picture(picture(), "shape_tools_reopened_section_off");
    shape->set_section_on_from_qml(true);

    move_slider("calves", -0.6);
    EXPECT_LT(elbow_of(target()).inq_dist(dragged_elbow), 0.05) << "the joint after reopening";
    EXPECT_NEAR(torso_point(target()).inq_dist(torso_point(sliders_alone("calves", -0.6))), curve_moved, 0.5)
        << "the curve drag after reopening";
}

// A project saved and reopened with the tools section on screen shows there the picture it
// was saved with: saving leaves the curves' visibility, on which the warp was built, alone,
// and every person keeps the order of bones it had (which decides the torso's warp lines
// and the curves' colours), though the project's own order differs. A person whose file
// holds no order takes the project's.
TEST_F(ShapeAndToolsTest, ReopenedInTheToolsSectionShowsTheSavedPicture)
{
    ASSERT_FALSE(original().inq_curve_priority_list().empty());
    const std::vector<int32_t> order = original().inq_curve_priority_list();
    move_slider("waist", 0.4);
    enter_tools();
    const QImage before = picture();
    ASSERT_TRUE(session->save_project(url("tools_shown.kzb")));
    EXPECT_LT(differing_fraction(before, picture()), 1e-6) << "the save changed the picture";
    session->close();
    ASSERT_TRUE(session->open(url("tools_shown.kzb")));
    EXPECT_EQ(original().inq_curve_priority_list(), order);
    EXPECT_EQ(target().inq_curve_priority_list(), order);
    // The project holds no order of its own: its default would put the spine first.
    EXPECT_TRUE(project()->inq_curve_priorities()->is_empty());
    EXPECT_NE(order.front(), original().inq_skeleton().inq_edge_index("spine"));
    enter_tools();
    // The reopened view moves to the saved one.
    ASSERT_NO_FATAL_FAILURE(wait_for_view_at_rest());
    const QImage after = picture();
    save_test_picture(before, "tools_section_saved");
    save_test_picture(after, "tools_section_reopened");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_LT(differing_fraction(before, after), 1e-4);

    // Without an order of its own, the person takes the project's.
    project()->inq_body_model(0)->set_curve_priority_list({});
    project()->inq_target_body_model(0)->set_curve_priority_list({});
    ASSERT_TRUE(session->save_project(url("no_order.kzb")));
    session->close();
    ASSERT_TRUE(session->open(url("no_order.kzb")));
    const std::vector<int> projects = project()->inq_curve_priorities()->inq_person_priorities(0);
    EXPECT_EQ(original().inq_curve_priority_list(), std::vector<int32_t>(projects.begin(), projects.end()));
    EXPECT_EQ(target().inq_curve_priority_list(), original().inq_curve_priority_list());
}

// A slider undone while the tools section is shown re-derives the targets: the tools'
// curve drawers follow the new curves, so hovering and dragging a curve there works.
TEST_F(ShapeAndToolsTest, SliderUndoneWhileToolsShownLeavesTheirCurvesWorking)
{
    move_slider("waist", 0.5);
    enter_tools();
    main->undo();
    shape->update_targets_now();
    const VPoint2D from = torso_point(target());
    drag(from, VPoint2D(from.x + (from.x < 600 ? -20 : 20), from.y));
    EXPECT_EQ(undo_stack()->count(), 1) << "the curve drag became the step after the slider's undo";
    EXPECT_GT(torso_point(target()).inq_dist(from), 10.0);
}

// A joint dragged with the tools while the shape section is off: the step switches the
// section on, the slider reshapes the body with the joint kept where the drag left it;
// its undo switches the section off again on the untouched original.
TEST_F(ShapeAndToolsTest, ToolsDragWithTheSectionOffKeepsBothWorks)
{
    move_slider("calves", 0.6);
    shape->set_section_on_from_qml(false);
    ASSERT_EQ(vector_of(target()), vector_of(original()));
    undo_stack()->clear();
    const VPoint2D elbow = elbow_of(target());
    drag(elbow, VPoint2D(elbow.x + 25, elbow.y - 10));
    ASSERT_EQ(undo_stack()->count(), 1);
    EXPECT_TRUE(shape->inq_section_on());
    const BodyModel alone = sliders_alone("calves", 0.6);
    const VPoint2D dragged_elbow = elbow_of(target());
    EXPECT_GT(dragged_elbow.inq_dist(elbow), 20.0);
    EXPECT_LT(elbow_of(alone).inq_dist(elbow), 1e-6) << "the slider leaves the elbow";
    const std::vector<double> with_both = lying_vector_of(target());
    // Away from the arm the body is the slider's.
    const std::size_t joint_rows = BodySculpting::BodyModelVectoriser::skeleton_rows;
    const std::vector<double> unreshaped = lying_vector_of(original());
    EXPECT_GT(max_difference({with_both.begin() + joint_rows, with_both.end()},
                             {unreshaped.begin() + joint_rows, unreshaped.end()}),
              0.1)
        << "the slider acts (distances in units of the bone's expected length)";
    save_test_picture(picture(), "shape_tools_drag_with_section_off");

    main->undo();
    EXPECT_FALSE(shape->inq_section_on());
    EXPECT_EQ(vector_of(target()), vector_of(original()));
    EXPECT_EQ(shape->inq_shape_base(0), &original());
    main->redo();
    EXPECT_TRUE(shape->inq_section_on());
    EXPECT_LT(elbow_of(target()).inq_dist(dragged_elbow), held_precision);
    EXPECT_LT(max_difference(lying_vector_of(target()), with_both), held_precision);
}

// A free-hand warp stroke made while the shape section is off switches it on; its undo
// switches it off again on the original, and redo switches it back on.
TEST_F(ShapeAndToolsTest, WarpStrokeUndoPutsTheSectionSwitchBack)
{
    move_slider("calves", 0.6);
    shape->set_section_on_from_qml(false);
    ASSERT_EQ(vector_of(target()), vector_of(original()));
    undo_stack()->clear();
    enter_tools();
    tools->set_drag_tool();
    const VPoint2D from = torso_point(target());
    drag(from, VPoint2D(from.x + (from.x < 600 ? -20 : 20), from.y));
    ASSERT_GE(undo_stack()->count(), 1);
    EXPECT_TRUE(shape->inq_section_on());
    while (undo_stack()->canUndo())
        main->undo();
    EXPECT_FALSE(shape->inq_section_on());
    EXPECT_EQ(vector_of(target()), vector_of(original()));
    main->redo();
    EXPECT_TRUE(shape->inq_section_on());
}

// Tools drags and a warp stroke, a markup change that drops them, then all undone: the body shown
// after each undo or redo is the one a later switch or slider reshapes. Redone, the drags
// come back as they were before the markup change; undone again, they leave the original,
// so a slider then makes exactly the slider-alone body.
TEST_F(ShapeAndToolsTest, ToolsUndoneAcrossAMarkupChangeLeaveTheOriginal)
{
    const std::vector<double> before = vector_of(target());
    const VPoint2D from = torso_point(target());
    drag(from, VPoint2D(from.x + (from.x < 600 ? -20 : 20), from.y));
    const VPoint2D elbow = elbow_of(target());
    drag(elbow, VPoint2D(elbow.x + 25, elbow.y - 10));
    const std::vector<double> joint_dragged = lying_vector_of(target());
    tools->set_drag_tool();
    const VPoint2D hip = target().inq_curve(torso_set)->inq_curve(0)->inq_spline_position(grabbed_place + 4.0);
    drag(hip, VPoint2D(hip.x + (hip.x < 600 ? -15 : 15), hip.y + 10));
    ASSERT_EQ(undo_stack()->count(), 3);
    const std::vector<double> dragged = lying_vector_of(target());
    ASSERT_GT(max_difference(dragged, joint_dragged), 0.1) << "the stroke moved the body";
    ASSERT_GT(max_difference(dragged, lying_vector_of(original())), 10.0);

    undo_stack()->push(new MarkupChangeStep(session));
    EXPECT_EQ(vector_of(target()), before) << "the markup change drops the edits";
    main->undo();
    main->undo(); // the stroke
    shape->update_targets_now();
    EXPECT_LT(max_difference(lying_vector_of(target()), joint_dragged), held_precision) << "the stroke undone, re-derived";
    main->undo(); // the joint drag
    main->undo(); // the curve drag
    EXPECT_EQ(vector_of(target()), before);
    EXPECT_EQ(shape->inq_shape_base(0), &original()) << "nothing left in the base";

    for (int step = 0; step < 3; ++step)
        main->redo();
    shape->update_targets_now();
    EXPECT_LT(max_difference(lying_vector_of(target()), dragged), held_precision) << "redone drags re-derived";
    for (int step = 0; step < 3; ++step)
        main->undo();
    EXPECT_EQ(shape->inq_shape_base(0), &original());
    shape->set_section_on_from_qml(false);
    EXPECT_EQ(vector_of(target()), before) << "off without tools edits is the original";
    shape->set_section_on_from_qml(true);
    EXPECT_LT(max_difference(vector_of(target()), before), held_precision) << "on again";
    move_slider("thighs", 0.8);
    EXPECT_LT(max_difference(vector_of(target()), vector_of(sliders_alone("thighs", 0.8))), held_precision);
}

