// The football player of the opencv-doc package at the photograph's own size (548 x 342),
// marked up by hand in the real window as a newcomer does it (his left forearm along the
// arm, the wrist at the hand), then reshaped with the body shape sliders dragged by the
// mouse and then with every tool that changes what the project keeps: a project saved and
// opened again shows and exports the very picture it was saved with.
#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelStoredForm.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/Torvane/Constraints/ConstrainedRegionsModel.h"
#include "AuthoringTools/Torvane/Constraints/ConstrainedWarpingInterfaceConfig.h"
#include "AuthoringTools/Torvane/Constraints/TorvaneConstrainedWarpingInterface.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawBulgeBusterPreview.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCurveSpline.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditConstraints.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditPicture.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkin.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditTools.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/tests/MarkupWalkTestSupport.h"
#include "AuthoringTools/Torvane/tests/RealPhotographTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QTest>
#include <QUndoStack>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// The player as a newcomer marks him up: the face clicked (no face finder: the window
// asks and the box lands at the click), a man; each joint clicked where the photograph
// shows it, his left arm's wrist (on the picture's right) at the hand; no handle of the
// laid-out outline dragged but the walk's first; the overlaps answered alternately.
MarkupFigure football_player_markup(const QImage& photograph)
{
    MarkupFigure figure;
    figure.photograph = photograph;
    figure.file_name = QStringLiteral("messi5.jpg");
    figure.grab_prefix = "hand_markup";
    figure.face = QPointF(241, 100);
    figure.gender_button = "ButtonMale";
    figure.colour_point = QPointF(262, 170);  // the shirt's red stripe under the badge
    figure.colour = photograph.pixelColor(262, 170);
    figure.joints = {{6, {165, 124}}, {7, {122, 106}}, {8, {80, 95}},   {3, {298, 134}},  {4, {330, 155}},
                     {5, {358, 163}}, {16, {252, 196}}, {13, {245, 235}}, {14, {232, 282}}, {15, {265, 318}},
                     {10, {300, 228}}, {11, {358, 250}}, {12, {425, 268}}};
    return figure;
}

// The same markup with his left forearm's outline (on the picture's right) laid along the
// arm: every handle of the forearm's curves dragged onto the arm's edge across it (the last
// pixel of the arm's own colour), as far as the curve stage lets the handle go.
MarkupFigure football_player_forearm_markup(const QImage& photograph)
{
    MarkupFigure figure = football_player_markup(photograph);
    const QColor skin = photograph.pixelColor(344, 159);
    figure.edge_across = [photograph, skin](const BodySculpting::BodyCurve& curve, int knot) -> std::optional<VPoint2D> {
        if (curve.inq_bone() == nullptr || !(curve.inq_bone()->inq_name() == OrvixVisionLib::VString("left_lower_arm")))
            return std::nullopt;
        const auto shows_arm = [&](const VPoint2D& p) {
            const int x = static_cast<int>(std::lround(p.x)), y = static_cast<int>(std::lround(p.y));
            if (!p.valid || x < 0 || y < 0 || x >= photograph.width() || y >= photograph.height())
                return false;
            const QRgb c = photograph.pixel(x, y);
            return std::max({std::abs(qRed(c) - skin.red()), std::abs(qGreen(c) - skin.green()),
                             std::abs(qBlue(c) - skin.blue())}) < 45;
        };
        const VPoint2D unit = curve.inq_unit_offset_at(knot);
        const double length = std::hypot(unit.x, unit.y);
        if (!(length > 1.0))
            return std::nullopt;
        const double step = 0.25 / length;
        const double reach = 2.5;
        double v = 0.0;
        if (shows_arm(curve.inq_point_at(VPoint2D(knot, 0.0)))) {
            while (v + step < reach && shows_arm(curve.inq_point_at(VPoint2D(knot, v + step))))
                v += step;
        } else {
            while (v > -reach && !shows_arm(curve.inq_point_at(VPoint2D(knot, v))))
                v -= step;
            if (v <= -reach)
                return std::nullopt;
        }
        return curve.inq_point_at(VPoint2D(knot, v));
    };
    figure.handle_tolerance = 12.0;
    return figure;
}

class NewcomerHandMarkupWindow : public MarkupWindowFixture
{
protected:
    void SetUp() override
    {
        std::string reason;
        const QString file = fetch_opencv_example_photograph(QStringLiteral("messi5.jpg"), reason);
        if (file.isEmpty())
            GTEST_SKIP() << reason;
        photograph = QImage(file).convertToFormat(QImage::Format_RGB888);
        ASSERT_FALSE(photograph.isNull());
        ASSERT_NO_FATAL_FAILURE(MarkupWindowFixture::SetUp());
        session = main->inq_session();
    }

    // The markup walked by hand to its Finish; the body shape section open, at rest.
    void mark_up_the_player(const MarkupFigure& figure)
    {
        MarkupWalk walk;
        ASSERT_NO_FATAL_FAILURE(walk_markup_to_finish(walk, figure));
        ASSERT_NO_FATAL_FAILURE(finish_markup_into_shape("hand_markup"));
        shape = qobject_cast<TorvaneModeEditShape*>(main->inq_main_mode());
        ASSERT_NE(shape, nullptr);
        settle_shape();
    }
    void settle_shape()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !shape->has_pending_rewarp(); }, 30000));
        ASSERT_TRUE(settle());
    }
    // A body shape slider's handle dragged from where it stands by the fraction of the
    // slider's width, as a hand drags it (past an end, to the end).
    void drag_shape_slider(const char* name, double fraction)
    {
        QQuickItem* slider = find_window_item(window, QStringLiteral("shape_slider_") + QLatin1String(name));
        ASSERT_NE(slider, nullptr) << name;
        ASSERT_TRUE(scroll_control_column_to(window, slider)) << name;
        ASSERT_TRUE(slider->isVisible()) << name;
        const double value = shape->inq_slider_value(QString::fromLatin1(name));
        const QPointF from = slider->mapToScene(QPointF(slider->width() * (0.5 + value / 2), slider->height() / 2));
        const QPointF to = from + QPointF(fraction * slider->width(), 0);
        QTest::mouseMove(window, from.toPoint());
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from.toPoint());
        for (int step = 1; step <= 6; ++step)
            QTest::mouseMove(window, (from + (to - from) * step / 6).toPoint());
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to.toPoint());
        settle_shape();
    }
    QString path(const QString& name) const { return folder.filePath(name); }
    QString url(const QString& name) const { return QUrl::fromLocalFile(path(name)).toString(); }
    // The window's export to the file, waited for: the picture written (null when the
    // export did not begin or wrote nothing).
    QImage exported(const QString& name)
    {
        QVariant began;
        EXPECT_TRUE(
            QMetaObject::invokeMethod(window, "export_to", Q_RETURN_ARG(QVariant, began), Q_ARG(QVariant, url(name))));
        if (!began.toBool())
            return QImage();
        EXPECT_TRUE(wait_for_window_work(session));
        return QImage(path(name)).convertToFormat(QImage::Format_RGB888);
    }

    // An editing section opened by its header from wherever the window is, the whole
    // photograph in view, its greeting closed.
    void open_section(const char* handle, const char* mode)
    {
        if (mode_name() != QLatin1String(mode))
            ASSERT_NO_FATAL_FAILURE(click_section_header(handle, mode));
        ASSERT_TRUE(settle());
        close_message_box((std::string("hand_markup_") + handle + "_greeting").c_str());
        main->inq_view_manager()->show_picture();
        ASSERT_TRUE(settle());
    }
    TorvaneModeEditTools* open_tools()
    {
        open_section("shape_tools", "EDIT_TOOLS");
        auto* tools = qobject_cast<TorvaneModeEditTools*>(main->inq_main_mode());
        EXPECT_NE(tools, nullptr);
        if (tools != nullptr)
            tools->enter_event();
        return tools;
    }
    // The edit made ends as one more step on the undo stack; it is undone and done again,
    // as a user trying it does, before the picture is looked at.
    void expect_one_step_then_undo_and_redo(int steps_before)
    {
        QUndoStack* stack = main->inq_undo_stack();
        ASSERT_TRUE(QTest::qWaitFor([&] { return stack->index() > steps_before; }, 30000)) << "the edit made no step";
        main->undo();
        ASSERT_TRUE(settle());
        main->redo();
        ASSERT_TRUE(settle());
    }
    BodySculpting::BodyModel& target() const { return *session->inq_project()->inq_target_body_model(0); }

    // The edits of the table below, each made with the mouse as a user makes it.
    void reshape_with_sliders()
    {
        ASSERT_NO_FATAL_FAILURE(open_section("shape", "EDIT_SHAPE"));
        shape = qobject_cast<TorvaneModeEditShape*>(main->inq_main_mode());
        ASSERT_NE(shape, nullptr);
        ASSERT_NO_FATAL_FAILURE(drag_shape_slider("arms", 0.35));
        ASSERT_NO_FATAL_FAILURE(drag_shape_slider("legs", -0.2));
    }
    // The shape tools' first tool: a body curve grabbed in its middle and pulled outwards
    // by a few pixels, the rest of the body following.
    void drag_a_body_curve()
    {
        TorvaneModeEditTools* tools = open_tools();
        ASSERT_NE(tools, nullptr);
        tools->set_curves_tool();
        ASSERT_TRUE(settle());
        // The longest curve drawn: the drawers stand for the curves, set after set.
        const BodySculpting::BodyCurve* grabbed = nullptr;
        std::size_t i = 0;
        for (const BodySculpting::BodyCurveSet* set : target().inq_curve_sets())
            for (const BodySculpting::BodyCurve* curve : set->inq_curves()) {
                const bool drawn = i < tools->inq_curve_draws().size() && tools->inq_curve_draws()[i]->visible;
                ++i;
                if (drawn && (grabbed == nullptr || curve->inq_no_splines() > grabbed->inq_no_splines()))
                    grabbed = curve;
            }
        ASSERT_NE(grabbed, nullptr) << "no body curve is drawn";
        const OrvixVisionLib::VPoint2D from = grabbed->inq_spline_position(grabbed->inq_no_splines() / 2.0);
        const OrvixVisionLib::VPoint2D centre = target().inq_skeleton().inq_vertex_position(OrvixVisionLib::VString("pelvis"));
        const double outwards = from.x < centre.x ? -5.0 : 5.0;
        const int steps = main->inq_undo_stack()->index();
        drag_on_right_canvas(window, *main, from, OrvixVisionLib::VPoint2D(from.x + outwards, from.y + 1.5));
        ASSERT_NO_FATAL_FAILURE(expect_one_step_then_undo_and_redo(steps));
    }
    // The drag tool pushed across the player's chest.
    void push_with_the_drag_tool()
    {
        TorvaneModeEditTools* tools = open_tools();
        ASSERT_NE(tools, nullptr);
        tools->set_drag_tool();
        ASSERT_TRUE(settle());
        const int steps = main->inq_undo_stack()->index();
        drag_on_right_canvas(window, *main, OrvixVisionLib::VPoint2D(262.3, 170.6), OrvixVisionLib::VPoint2D(268.9, 166.2));
        ASSERT_NO_FATAL_FAILURE(expect_one_step_then_undo_and_redo(steps));
    }
    // The bulge buster held over the middle of the longest outline it estimated until its
    // preview has carried the outline to its target, then released.
    void bust_a_bulge()
    {
        TorvaneModeEditTools* tools = open_tools();
        ASSERT_NE(tools, nullptr);
        tools->set_bulge_buster_tool();
        ASSERT_TRUE(settle());
        ASSERT_TRUE(target().has_contours());
        const OrvixVisionLib::VContour* longest = nullptr;
        for (const BodySculpting::BulgeContourRef& ref : target().inq_contours().inq_contour_refs())
            if (ref.estimated != nullptr && (longest == nullptr || ref.estimated->size() > longest->size()))
                longest = ref.estimated;
        ASSERT_NE(longest, nullptr);
        ASSERT_GT(longest->size(), 2);
        const OrvixVisionLib::VPoint2D at = longest->inq_point(static_cast<unsigned>(longest->size() / 2));
        TorvaneDrawBulgeBusterPreview* preview = tools->inq_bulge_buster_preview();
        send_to_right_canvas(window, *main, QEvent::MouseMove, OrvixVisionLib::VPoint2D(at.x + 1, at.y), Qt::NoButton,
                             Qt::NoButton);
        send_to_right_canvas(window, *main, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return preview->inq_centre().valid; }, 30000));
        const int steps = main->inq_undo_stack()->index();
        send_to_right_canvas(window, *main, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return preview->inq_progress() >= 1.0; }, 30000));
        send_to_right_canvas(window, *main, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return main->inq_undo_stack()->index() > steps; }, 30000));
        // The pointer away: the preview, which keeps moving over the outline, goes.
        send_to_right_canvas(window, *main, QEvent::MouseMove, OrvixVisionLib::VPoint2D(20, 20), Qt::NoButton,
                             Qt::NoButton);
        ASSERT_NO_FATAL_FAILURE(expect_one_step_then_undo_and_redo(steps));
    }
    // A protection patch painted on the photograph over the player's right arm, which the
    // sliders reshape.
    void paint_a_protection_patch()
    {
        ASSERT_NO_FATAL_FAILURE(open_section("constraints", "EDIT_CONSTRAINTS"));
        auto* constraints = qobject_cast<TorvaneModeEditConstraints*>(main->inq_main_mode());
        ASSERT_NE(constraints, nullptr);
        TorvaneConstrainedWarpingInterface* cwi = constraints->inq_constrained_warping_interface();
        cwi->inq_config()->set_brush_size(0.1);
        const int regions = cwi->inq_regions_model()->inq_count();
        const int steps = main->inq_undo_stack()->index();
        const TorvaneCanvas* left = main->inq_left_canvas();
        const OrvixVisionLib::VPoint2D from(96.2, 82.7), to(140.6, 92.4);
        send_to_canvas(window, left, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
        send_to_canvas(window, left, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int step = 1; step <= 6; ++step)
            send_to_canvas(window, left, QEvent::MouseMove,
                           OrvixVisionLib::VPoint2D(from.x + (to.x - from.x) * step / 6, from.y + (to.y - from.y) * step / 6),
                           Qt::NoButton, Qt::LeftButton);
        send_to_canvas(window, left, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        ASSERT_NO_FATAL_FAILURE(expect_one_step_then_undo_and_redo(steps));
        EXPECT_GT(cwi->inq_regions_model()->inq_count(), regions);
    }

    // A section's slider moved by the arrow keys, one percent a press, as a user moves it
    // once it has the keyboard.
    void press_right_on_slider(const QString& name, int presses)
    {
        QQuickItem* slider = find_window_item(window, name);
        ASSERT_NE(slider, nullptr) << name.toStdString();
        ASSERT_TRUE(scroll_control_column_to(window, slider)) << name.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([slider] { return slider->isVisible() && slider->isEnabled(); }, 60000))
            << name.toStdString();
        slider->forceActiveFocus();
        for (int i = 0; i < presses; ++i)
            QTest::keyClick(window, Qt::Key_Right);
        ASSERT_TRUE(settle());
    }
    // Smooth skin at 52 % in the skin section by the keys and the picture's temperature at
    // +10; neither value is one a 32-bit float holds.
    void smooth_the_skin_and_warm_the_picture()
    {
        ASSERT_NO_FATAL_FAILURE(open_section("skin", "EDIT_SKIN"));
        auto* skin = qobject_cast<TorvaneModeEditSkin*>(main->inq_main_mode());
        ASSERT_NE(skin, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([skin] { return skin->inq_skin_ready(); }, 60000));
        const int steps = main->inq_undo_stack()->index();
        ASSERT_NO_FATAL_FAILURE(press_right_on_slider(QStringLiteral("smooth_skin"), 52));
        ASSERT_NO_FATAL_FAILURE(expect_one_step_then_undo_and_redo(steps));
        EXPECT_NEAR(session->inq_current_body_model()->inq_photometric_parameters().skin_smooth_weight, 0.52, 1e-6);
        ASSERT_NO_FATAL_FAILURE(open_section("picture", "EDIT_PICTURE"));
        // The temperature at +10, as its slider hands the section a value.
        auto* picture = qobject_cast<TorvaneModeEditPicture*>(main->inq_main_mode());
        ASSERT_NE(picture, nullptr);
        // (The undo stack keeps its last ten steps, which the skin's key presses filled: the
        // step is seen by its undo and redo.)
        picture->slider_changed(QStringLiteral("temperature"), 0.6);
        ASSERT_TRUE(settle());
        const QQuickItem* shown = find_window_item(window, QStringLiteral("picture_value_temperature"));
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->property("text").toString(), QStringLiteral("+10"));
        main->undo();
        ASSERT_TRUE(settle());
        EXPECT_EQ(shown->property("text").toString(), QStringLiteral("0"));
        main->redo();
        ASSERT_TRUE(settle());
        EXPECT_EQ(shown->property("text").toString(), QStringLiteral("+10"));
    }

    // The session holds every person as the project file keeps him: his reshaped body,
    // its bulge record and the body the shape section's sliders reshape are what rounding
    // them to the file's form leaves them, and so are the drag tool's offsets.
    void expect_held_as_the_file_keeps_it(const char* after)
    {
        const auto values = [](const BodySculpting::BodyModel& model) {
            std::vector<double> v;
            const auto add = [&v](const OrvixVisionLib::VPoint2DVec& points) {
                for (int k = 0; k < points.size(); ++k)
                    v.insert(v.end(), {points[k].x, points[k].y});
            };
            add(model.inq_skeleton().inq_vertex_position_vector());
            for (const BodySculpting::BodyCurve* curve : model.collect_curves())
                add(curve->inq_bezier_points());
            if (model.inq_face() != nullptr)
                add(model.inq_face()->inq_feature_points());
            v.insert(v.end(), {model.inq_belly_button().x, model.inq_belly_button().y});
            return v;
        };
        const auto expect_rounded = [&](const BodySculpting::BodyModel& held, const char* what) {
            BodySculpting::BodyModel as_held(held);
            BodySculpting::BodyModel rounded(held);
            BodySculpting::round_to_stored_form(rounded);
            EXPECT_EQ(values(rounded), values(as_held)) << what << " after " << after;
            EXPECT_TRUE(rounded.inq_contours().equals(as_held.inq_contours()))
                << what << "'s bulge record after " << after;
        };
        expect_rounded(target(), "the reshaped body");
        if (shape != nullptr)
            if (const BodySculpting::BodyModel* base = shape->inq_shape_base(0))
                expect_rounded(*base, "the body the sliders reshape");
        const OrvixVisionLib::VPoint2DVec& offsets =
            main->inq_image_manipulator()->inq_image_warper()->inq_image_meshes()->inq_brush_offsets();
        int unrounded = 0;
        for (int k = 0; k < offsets.size(); ++k)
            unrounded += double(float(offsets[k].x)) != offsets[k].x || double(float(offsets[k].y)) != offsets[k].y;
        EXPECT_EQ(unrounded, 0) << "drag tool offsets after " << after;
    }

    QImage photograph;
    TorvaneSession* session = nullptr;
    TorvaneModeEditShape* shape = nullptr;
};

// The pixels of the box in which the two pictures differ by more than `levels` in a channel.
int pixels_apart(const QImage& a, const QImage& b, const QRect& box, int levels)
{
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            n += std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                           std::abs(qBlue(p) - qBlue(q))}) > levels;
        }
    return n;
}

} // namespace

// The reshaped player saved from the picture section as messi5.kzb after each edit that
// changes what the project keeps, closed and opened again through the window (its
// preparation beside the window): the canvas shows the picture it showed before the save,
// pixel for pixel, and the PNG and JPEG exports are the same pixels as those exported
// before. Each edit is made on the project as the previous one left it, undone and done
// again before the save. (The file keeps the people, their bulge records and the drag
// tool's offsets in single precision, and so the skin's smoothing and the picture's
// sliders: a session that drew with the doubles an edit computed showed, after the
// sliders, 12 canvas pixels, 19 of the PNG export and 185 of the JPEG export different
// once reopened, and the tools' edits were held in doubles until the next Finish or
// opening.)
TEST_F(NewcomerHandMarkupWindow, AReopenedProjectShowsAndExportsTheSavedPicture)
{
    struct Edit
    {
        const char* what;
        std::function<void()> make;
    };
    const Edit edits[] = {
        {"the body shape sliders", [this] { reshape_with_sliders(); }},
        {"a body curve dragged", [this] { drag_a_body_curve(); }},
        {"the drag tool", [this] { push_with_the_drag_tool(); }},
        {"the bulge buster", [this] { bust_a_bulge(); }},
        {"a protection patch", [this] { paint_a_protection_patch(); }},
        {"smooth skin and the temperature", [this] { smooth_the_skin_and_warm_the_picture(); }},
    };
    ASSERT_NO_FATAL_FAILURE(mark_up_the_player(football_player_markup(photograph)));
    const auto shown_picture = [this] {
        main->inq_view_manager()->show_picture();
        EXPECT_TRUE(settle());
        return right_canvas_picture(window);
    };
    int n = 0;
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        const std::string name = "hand_markup_reopened_after_" + std::to_string(n++);
        ASSERT_NO_FATAL_FAILURE(edit.make());
        save_test_picture(grab_window_picture(window), (name + "_edited").c_str());
        ASSERT_NO_FATAL_FAILURE(open_section("picture", "EDIT_PICTURE"));
        expect_held_as_the_file_keeps_it(edit.what);
        const QImage before = shown_picture();
        const QImage png = exported(QStringLiteral("before.png"));
        const QImage jpeg = exported(QStringLiteral("before.jpg"));
        ASSERT_FALSE(png.isNull());
        ASSERT_FALSE(jpeg.isNull());

        ASSERT_NO_FATAL_FAILURE(save_and_reopen(path(QStringLiteral("messi5.kzb"))));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !session->inq_opening() && mode_name() == QLatin1String("EDIT_PICTURE"); }, 120000));
        shape = qobject_cast<TorvaneModeEditShape*>(main->inq_mode_by_name(QStringLiteral("EDIT_SHAPE")));
        const QImage after = shown_picture();
        save_test_picture(grab_window_picture(window), (name + "_reopened").c_str());
        ASSERT_EQ(after.size(), before.size());
        EXPECT_EQ(pixels_apart(before, after, QRect(QPoint(0, 0), before.size()), 0), 0)
            << "canvas pixels differ after reopening";
        const QImage png_after = exported(QStringLiteral("after.png"));
        const QImage jpeg_after = exported(QStringLiteral("after.jpg"));
        ASSERT_EQ(png_after.size(), png.size());
        ASSERT_EQ(jpeg_after.size(), jpeg.size());
        EXPECT_EQ(pixels_apart(png, png_after, png.rect(), 0), 0) << "PNG pixels differ after reopening";
        EXPECT_EQ(pixels_apart(jpeg, jpeg_after, jpeg.rect(), 0), 0) << "JPEG pixels differ after reopening";
    }
}

// The forearm laid along the arm, the arms widened to +100 % and the legs slimmed: the
// forearm folds over itself at the wrist in a wedge a few pixels long, which shows at the
// photograph's own size though it covers far less than the whole picture's visible fold
// area. The window tells it and the export refuses it, at every such setting; the arms
// widened alone fold nothing, show no note and export. (The folded area was only measured
// all together, against at least 64 square pixels: the wedge, one fold of 12 to 39 square
// pixels with 17 to 46 folded in all, was drawn and exported without a word.)
TEST_F(NewcomerHandMarkupWindow, AWedgeFoldedIntoTheForearmIsToldAndNotExported)
{
    ASSERT_NO_FATAL_FAILURE(mark_up_the_player(football_player_forearm_markup(photograph)));
    const auto note_shown = [this] {
        const QQuickItem* note = find_window_item(window, QStringLiteral("warp_note"));
        return note != nullptr && note->isVisible();
    };
    const auto set_sliders = [this](double legs, double build) {
        shape->set_slider_value(QStringLiteral("arms"), 1.0);
        shape->set_slider_value(QStringLiteral("legs"), legs);
        shape->set_slider_value(QStringLiteral("built"), build);
        settle_shape();
    };
    ASSERT_NO_FATAL_FAILURE(set_sliders(0.0, 0.0));
    EXPECT_FALSE(note_shown()) << "the arms widened alone";
    EXPECT_FALSE(exported(QStringLiteral("arms.png")).isNull()) << "the arms widened alone";

    struct Setting
    {
        double legs, build;
    };
    for (const Setting& setting : {Setting{-0.87, 0.0}, Setting{-0.95, 0.0}, Setting{-1.0, 0.0}, Setting{-0.87, 0.73},
                                   Setting{-0.95, 0.73}, Setting{-1.0, 0.73}}) {
        const std::string what =
            "legs " + std::to_string(setting.legs) + ", build " + std::to_string(setting.build);
        ASSERT_NO_FATAL_FAILURE(set_sliders(setting.legs, setting.build));
        EXPECT_TRUE(QTest::qWaitFor(note_shown, 10000)) << what;
        if (setting.legs == -1.0 && setting.build == 0.0)
            save_test_picture(grab_window_picture(window), "hand_markup_forearm_wedge_note");
        messages->clear();
        const QString name = QStringLiteral("wedge.png");
        EXPECT_TRUE(exported(name).isNull()) << what;
        EXPECT_FALSE(QFile::exists(path(name))) << what;
        ASSERT_EQ(messages->count(), 1) << what;
        EXPECT_EQ(messages->at(0).at(1).toString(), TorvaneSession::folded_export_note()) << what;
        close_message_box("hand_markup_forearm_wedge_refused");
    }
}
