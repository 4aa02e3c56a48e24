// What a newcomer's edits do to the pixels, in the real window on a real photograph (the
// football player of the opencv-doc package, enlarged, with the player laid on his joints),
// driven with the mouse: the drag tool at the photograph's edges leaves no part of the
// frame empty in the exported pictures; a fold is judged alike by the window's note, at
// any zoom and clear of the picture, and by the export, which refuses it before writing;
// the build slider keeps the skeleton's shoulder in the reshaped sleeve; the belly pulled
// in leaves the head as it was.
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawSkeletonEdit.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupAdjustCurve.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/RealPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/ToolsWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixVisionLib/Transforms/VWarpImage.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QLineF>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>
#include <QVariant>

#include <algorithm>
#include <string>

using OrvixVisionLib::VPoint2D;

namespace {

class NewcomerPixelsWindow : public ToolsWindowFixture
{
protected:
    void SetUp() override
    {
        std::string reason;
        photograph = enlarged_football_photograph(reason);
        if (photograph.isNull())
            GTEST_SKIP() << reason;
        photograph = photograph.convertToFormat(QImage::Format_RGB888);
    }
    // The player laid on his joints: the person the edits reshape.
    bool open_person(const QImage& picture, const QString& file_path) override
    {
        return open_football_player_on(*session, picture, football_scale, file_path);
    }
    static constexpr double football_scale = 2.2;

    // The drag tool at its largest and strongest, pulled from the point to the other in
    // small steps, as a hand moves the mouse.
    void drag_tool_stroke(const VPoint2D& from, const VPoint2D& to)
    {
        send_to_right_canvas(window, *main, QEvent::MouseMove, VPoint2D(from.x + 1, from.y), Qt::NoButton,
                             Qt::NoButton);
        drag_on_right_canvas(window, *main, from, to, Qt::LeftButton, Qt::NoModifier, 12);
        settle();
    }

    // The 4 x 4 blocks of a band along the picture's edges that show the background the
    // warped picture is drawn on (no channel more than 6 off it) throughout: where the warp
    // leaves the frame uncovered. The photograph's own blocks of that grey count too:
    // callers compare with it.
    static int background_blocks_at_edges(const QImage& picture, int band)
    {
        const QRgb background = OrvixVisionLib::VWarpImage::display_background();
        int n = 0;
        for (int y = 0; y + 4 <= picture.height(); y += 4)
            for (int x = 0; x + 4 <= picture.width(); x += 4) {
                if (x >= band && y >= band && x + 4 <= picture.width() - band && y + 4 <= picture.height() - band)
                    continue;
                bool empty = true;
                for (int v = y; v < y + 4 && empty; ++v)
                    for (int u = x; u < x + 4 && empty; ++u) {
                        const QRgb p = picture.pixel(u, v);
                        empty = std::max({std::abs(qRed(p) - qRed(background)), std::abs(qGreen(p) - qGreen(background)),
                                          std::abs(qBlue(p) - qBlue(background))}) <= 6;
                    }
                n += empty;
            }
        return n;
    }

    QImage photograph;
};

} // namespace

// The drag tool pulled inwards from the middle of each of the four edges: the picture's
// border stays on the frame, and neither the JPEG nor the PNG export shows a pixel of the
// frame that the photograph does not fill.
TEST_F(NewcomerPixelsWindow, DragToolAtTheEdgesLeavesNoEmptyFrame)
{
    ASSERT_NO_FATAL_FAILURE(open_tools_window_on_picture(photograph, QStringLiteral("messi.png")));
    tools->set_drag_tool();
    tools->set_brush_size_from_qml(1.0);
    tools->set_tool_strength_from_qml(1.0);
    const double w = photograph.width();
    const double h = photograph.height();
    const double pull = 0.2 * std::min(w, h);
    struct Stroke
    {
        VPoint2D from;
        VPoint2D to;
    };
    const Stroke strokes[] = {
        {{2, h * 0.5}, {2 + pull, h * 0.5}},             // left edge, pulled right
        {{w - 2, h * 0.5}, {w - 2 - pull, h * 0.5}},     // right edge, pulled left
        {{w * 0.3, 2}, {w * 0.3, 2 + pull}},             // top edge, pulled down
        {{w * 0.7, h - 2}, {w * 0.7, h - 2 - pull}},     // bottom edge, pulled up
    };
    for (const Stroke& s : strokes)
        drag_tool_stroke(s.from, s.to);
    ASSERT_GE(main->inq_undo_stack()->count(), 4) << "every stroke is an edit";
    save_test_picture(grab_window_picture(window), "newcomer_drag_at_edges");

    for (const char* name : {"edges.png", "edges.jpg"}) {
        const QImage picture = exported(QString::fromLatin1(name));
        ASSERT_FALSE(picture.isNull()) << name;
        ASSERT_EQ(picture.size(), photograph.size()) << name;
        save_test_picture(picture, name);
        // The photograph's dark crowd shows a few such blocks, stretched by the strokes into a
        // few more; an uncovered notch of the frame would add hundreds.
        const int own = background_blocks_at_edges(photograph, 60);
        EXPECT_LE(background_blocks_at_edges(picture, 60), own + own / 10 + 5) << name;
    }
}

namespace {

class NewcomerFoldWindow : public NewcomerPixelsWindow
{
protected:
    BodySculpting::ImageMeshes* meshes() const
    {
        return main->inq_image_manipulator()->inq_image_warper()->inq_image_meshes();
    }
    // A patch of the background right of the person pushed across its neighbours, by more
    // the larger `push` is (in mesh cells); the folded area it leaves (square photograph
    // pixels).
    double fold_by(double push)
    {
        const double cell = std::min(photograph.width(), photograph.height()) /
                            double(BodySculpting::ImageMeshes::inq_grid_density());
        push_mesh_around(VPoint2D(photograph.width() * 0.8, photograph.height() * 0.3), 1.5 * cell,
                         VPoint2D(-push * cell, push * cell));
        return meshes()->inq_folded_final_area();
    }
    // The smallest push that folds at least `least` square pixels; its area.
    double fold_at_least(double least)
    {
        double area = 0.0;
        for (double push = 0.05; push < 6.0 && area < least; push += 0.05)
            area = fold_by(push);
        return area;
    }
    // A push that folds between `least` and `most` square pixels (found by halving the
    // step that first reaches `least`); its area.
    double fold_between(double least, double most)
    {
        double low = 0.0;
        double high = 0.05;
        double area = 0.0;
        while (high < 6.0 && (area = fold_by(high)) < least) {
            low = high;
            high += 0.05;
        }
        for (int i = 0; i < 20 && area >= most; ++i) {
            const double middle = (low + high) / 2;
            area = fold_by(middle);
            if (area < least)
                low = middle;
            else
                high = middle;
            if (area < least)
                area = fold_by(high);
        }
        return area;
    }
    bool note_shown() const
    {
        const QQuickItem* note = find_window_item(window, QStringLiteral("warp_note"));
        return note != nullptr && note->isVisible();
    }
    // The window's rectangles of the shown note and of the photograph as the right canvas
    // draws it (the part of the canvas it covers).
    QRectF note_rect() const
    {
        const QQuickItem* note = find_window_item(window, QStringLiteral("warp_note"));
        return note->mapRectToScene(QRectF(0, 0, note->width(), note->height()));
    }
    QRectF drawn_photograph_rect() const
    {
        const TorvaneCanvas* canvas = main->inq_right_canvas();
        const QRectF on_canvas = canvas->inq_canvas()->inq_transform().mapRect(
            QRectF(0, 0, photograph.width(), photograph.height())).intersected(QRectF(0, 0, canvas->width(), canvas->height()));
        return canvas->mapRectToScene(on_canvas);
    }
    // The note is shown, whole, and covers none of the picture.
    void expect_note_clear_of_the_picture(const char* where) const
    {
        ASSERT_TRUE(note_shown()) << where;
        const QRectF note = note_rect();
        const QRectF picture = drawn_photograph_rect();
        EXPECT_FALSE(note.intersects(picture)) << where << ": the note at " << note.x() << "," << note.y() << " "
                                               << note.width() << " x " << note.height() << ", the picture at "
                                               << picture.x() << "," << picture.y() << " " << picture.width() << " x "
                                               << picture.height();
        EXPECT_GT(note.width(), 200.0) << where;
        EXPECT_TRUE(QRectF(0, 0, window->width(), window->height()).contains(note)) << where;
    }
    // The window's export to the file: whether it began.
    bool export_began(const QString& name)
    {
        QVariant ok;
        EXPECT_TRUE(QMetaObject::invokeMethod(window, "export_to", Q_RETURN_ARG(QVariant, ok), Q_ARG(QVariant, url(name))));
        return ok.toBool();
    }
};

} // namespace

// One fold measure for the window and the export, read on the photograph whatever the
// view: a sliver of a fold (one fold smaller than the photograph's visible notch) shows no note at the whole picture's view nor zoomed in four
// times, and the export writes it; a fold a few times larger shows the note at every zoom,
// in the protection section too, and the export refuses it before anything is written.
TEST_F(NewcomerFoldWindow, AFoldIsJudgedAlikeOnTheScreenAndAtExport)
{
    ASSERT_NO_FATAL_FAILURE(open_tools_window_on_picture(photograph, QStringLiteral("messi.png")));
    QSignalSpy messages(main->inq_signals(), &TorvaneSignals::showMessageDialog);

    // A sliver: one fold of less than the photograph's visible notch.
    const double notch = BodySculpting::ImageManipulator::inq_visible_fold_region_area(photograph.width(),
                                                                                       photograph.height());
    const double sliver = fold_between(0.4 * notch, 0.9 * notch);
    ASSERT_GE(sliver, 0.4 * notch);
    ASSERT_LT(sliver, 0.9 * notch);
    EXPECT_FALSE(note_shown());
    main->inq_view_manager()->zoom_by(0.25);
    settle();
    ASSERT_GT(main->inq_right_canvas()->inq_canvas()->inq_transform().m11(), 2.0) << "zoomed in";
    save_test_picture(grab_window_picture(window), "newcomer_fold_sliver_zoomed");
    EXPECT_FALSE(note_shown()) << "the view's zoom does not make a fold visible";
    ASSERT_TRUE(export_began(QStringLiteral("sliver.png")));
    ASSERT_TRUE(wait_for_window_work(session));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("sliver.png"))));
    EXPECT_EQ(messages.count(), 0);

    // Larger: told at this zoom, at the whole picture's view and in the protection
    // section, clear of the picture each time (at the zoom the picture fills the
    // canvas); not exported.
    const double fold = fold_at_least(400.0);
    ASSERT_GE(fold, 400.0);
    settle();
    save_test_picture(grab_window_picture(window), "newcomer_fold_note_zoomed");
    expect_note_clear_of_the_picture("zoomed in");
    main->inq_view_manager()->show_picture();
    settle();
    save_test_picture(grab_window_picture(window), "newcomer_fold_note_tools");
    expect_note_clear_of_the_picture("the whole picture");
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_CONSTRAINTS"), true));
    settle();
    close_message_box();
    save_test_picture(grab_window_picture(window), "newcomer_fold_note_protection");
    ASSERT_TRUE(note_shown()) << "the reshaping is on the picture in the protection section too";
    expect_note_clear_of_the_picture("the protection section");
    messages.clear();
    EXPECT_FALSE(export_began(QStringLiteral("folded.png")));
    EXPECT_FALSE(session->inq_exporting());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("folded.png"))));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages[0][1].toString(), TorvaneSession::folded_export_note());
    close_message_box();
}


namespace {

// The player with the outline the markup lays out and fits on the photograph from his
// joints (as a newcomer's markup leaves him), his belly button placed above the pelvis.
class NewcomerBuildWindow : public NewcomerPixelsWindow
{
protected:
    bool open_person(const QImage& picture, const QString& file_path) override
    {
        if (!picture.save(file_path) || !session->open(QUrl::fromLocalFile(file_path).toString()))
            return false;
        BodySculpting::BodyModel player(football_player_skeleton(football_scale), nullptr);
        const VPoint2D pelvis = player.inq_skeleton().inq_vertex_position(OrvixVisionLib::VString("pelvis"));
        player.set_belly_button(VPoint2D(pelvis.x, pelvis.y - 18 * football_scale), true);
        session->inq_project()->replace_body_models(player);
        TorvaneModeMarkupAdjustCurve::build_curve_sets(*session->inq_project());
        session->inq_project()->reset_target_body_models(true);
        session->set_current_person(0);
        return session->inq_project()->inq_body_model(0)->inq_no_curves() > 0;
    }

    // The tools section with the edit-body tool, its skeleton drawn, the view on the
    // player's left shoulder (the one on the picture's right).
    void show_shoulder_in_tools()
    {
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_TOOLS"), true));
        tools = qobject_cast<TorvaneModeEditTools*>(main->inq_main_mode());
        ASSERT_NE(tools, nullptr);
        tools->enter_event();
        tools->set_curves_tool();
        settle();
        close_message_box();
        main->inq_view_manager()->set_view_rect(BOUNDS_FROM_OTHER,
                                                OrvixVisionLib::VRect(shoulder_in_photograph(), 260, 170, 0.0));
        settle();
        ASSERT_TRUE(tools->inq_skeleton_edit_draw()->visible);
    }
    VPoint2D shoulder_in_photograph() const
    {
        return football_player_skeleton(football_scale).inq_vertex_position(OrvixVisionLib::VString("left_shoulder"));
    }
    // Where the tools section draws a joint, in the right canvas's pixels.
    QPointF drawn(const char* joint) const
    {
        const VPoint2D p =
            tools->inq_skeleton_edit_draw()->inq_working_skeleton().inq_vertex_position(OrvixVisionLib::VString(joint));
        return main->inq_right_canvas()->inq_canvas()->inq_transform().map(QPointF(p.x, p.y));
    }
    // The right canvas's picture with no overlay over it (the drag tool draws none while
    // the pointer is away).
    QImage reshaped_picture()
    {
        tools->set_drag_tool();
        tools->leave_event();
        settle();
        return right_canvas_picture(window);
    }
    // How far the sleeve reaches from the drawn shoulder along the drawn upper arm, in
    // photograph pixels: to the first few pixels of the arm's skin in a row. Sampled on the
    // picture, so a shoulder drawn at the sleeve's end reads as near 0.
    double sleeve_below(const QImage& picture, const QPointF& shoulder, const QPointF& elbow) const
    {
        const auto skin = [](QRgb p) {
            const QColor c(p);
            return c.hsvHue() >= 12 && c.hsvHue() <= 45 && c.hsvSaturation() > 40 && c.value() > 90;
        };
        const double zoom = main->inq_right_canvas()->inq_canvas()->inq_transform().m11();
        const double length = QLineF(shoulder, elbow).length();
        int run = 0;
        for (double t = 0; t <= length; t += 1.0) {
            const QPoint p = (shoulder + (elbow - shoulder) * (t / length)).toPoint();
            run = picture.rect().contains(p) && skin(picture.pixel(p)) ? run + 1 : 0;
            if (run == 4)
                return (t - 3) / zoom;
        }
        return length / zoom;
    }
};

} // namespace

namespace {

class NewcomerShapeWindow : public NewcomerPixelsWindow
{
protected:
    // The player as a man: the body shape section shows the man's sliders.
    bool open_person(const QImage& picture, const QString& file_path) override
    {
        if (!NewcomerPixelsWindow::open_person(picture, file_path))
            return false;
        BodySculpting::BodyModelProject& project = *session->inq_project();
        project.inq_body_model(0)->inq_face()->set_female(false);
        project.reset_target_body_models(true);
        return true;
    }
    // The player in the body shape section, its greeting closed, the window at rest.
    void open_body_shape()
    {
        ASSERT_NO_FATAL_FAILURE(open_tools_window_on_picture(photograph, QStringLiteral("messi.png")));
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
        shape = qobject_cast<TorvaneModeEditShape*>(main->inq_main_mode());
        ASSERT_NE(shape, nullptr);
        settle_shape();
        close_message_box();
        settle_shape();
    }
    void settle_shape()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !shape->has_pending_rewarp(); }, 30000));
        settle();
    }
    // A body shape slider's handle pressed in its middle (value 0) and dragged by the
    // fraction of its width, as a hand drags it.
    void drag_shape_slider(const char* name, double fraction)
    {
        QQuickItem* slider = find_window_item(window, QStringLiteral("shape_slider_") + QLatin1String(name));
        ASSERT_NE(slider, nullptr) << name;
        ASSERT_TRUE(scroll_control_column_to(window, slider)) << name;
        ASSERT_TRUE(slider->isVisible()) << name;
        const QPointF middle = slider->mapToScene(QPointF(slider->width() / 2, slider->height() / 2));
        const QPointF to = middle + QPointF(fraction * slider->width(), 0);
        QTest::mouseMove(window, middle.toPoint());
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
        for (int step = 1; step <= 6; ++step)
            QTest::mouseMove(window, (middle + (to - middle) * step / 6).toPoint());
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to.toPoint());
        settle_shape();
    }
    // A joint of the player on the enlarged photograph.
    static VPoint2D player_joint(int j)
    {
        return VPoint2D(football_player_joints[j][0] * football_scale, football_player_joints[j][1] * football_scale);
    }

    TorvaneModeEditShape* shape = nullptr;
};

} // namespace

// Build, the man's torso slider, widens the shoulders with the chest and the arms. In the
// tools section the skeleton's left shoulder stays where it stood in the sleeve of the
// reshaped picture: the sleeve reaches from it along the drawn upper arm about as far as
// in the photograph, at the value a newcomer tried and at the slider's end. (The whole
// shoulder component of the slider carried the joint, and with it the sleeve's top, out
// towards the sleeve's end while the elbow stayed.)
TEST_F(NewcomerBuildWindow, TheDrawnShoulderStaysInsideTheReshapedSleeve)
{
    ASSERT_NO_FATAL_FAILURE(open_tools_window_on_picture(photograph, QStringLiteral("messi.png")));
    close_message_box();
    ASSERT_NO_FATAL_FAILURE(show_shoulder_in_tools());
    const QPointF shoulder = drawn("left_shoulder");
    save_test_picture(grab_window_picture(window), "newcomer_build_shoulder_0");
    const double sleeve = sleeve_below(reshaped_picture(), shoulder, drawn("left_elbow"));
    ASSERT_GT(sleeve, 30.0) << "the upper arm runs from the shoulder down a sleeve about twice the arm's width";

    for (const double value : {0.73, 1.0}) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
        settle();
        close_message_box();
        auto* shape = qobject_cast<TorvaneModeEditShape*>(main->inq_mode_by_name(QStringLiteral("EDIT_SHAPE")));
        ASSERT_NE(shape, nullptr);
        shape->move_slider(QStringLiteral("built"), value);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shape->has_pending_rewarp(); }, 20000));
        ASSERT_NO_FATAL_FAILURE(show_shoulder_in_tools());
        const QPointF widened = drawn("left_shoulder");
        const QPointF elbow = drawn("left_elbow");
        const std::string name = "newcomer_build_shoulder_" + std::to_string(qRound(100 * value));
        save_test_picture(grab_window_picture(window), name.c_str());
        const QImage reshaped = reshaped_picture();
        save_test_picture(reshaped, (name + "_picture").c_str());
        EXPECT_GT(QLineF(shoulder, widened).length(), 2.0) << "the shoulders widen";
        const double reach = sleeve_below(reshaped, widened, elbow);
        EXPECT_GT(reach, 0.7 * sleeve) << "the sleeve reaches " << reach << " photograph pixels below the drawn shoulder, "
                                       << sleeve << " in the photograph";
    }
}
// The belly pulled in by a third reshapes the belly only: the player's head (from above
// the crown to the neck) is exported with the same pixels as before, neither moved down
// nor shortened. (The head moved with every slider that did not move it, by a pixel or
// more at the slider's end; a third already showed it in 17 % of the head's pixels.)
TEST_F(NewcomerShapeWindow, BellyInLeavesTheHeadAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(open_body_shape());
    const QImage before = exported(QStringLiteral("before.png"));
    ASSERT_FALSE(before.isNull());
    drag_shape_slider("belly", -0.15);
    EXPECT_LT(shape->inq_slider_value(QStringLiteral("belly")), -0.25);
    save_test_picture(grab_window_picture(window), "newcomer_belly_in");
    const QImage after = exported(QStringLiteral("after.png"));
    ASSERT_FALSE(after.isNull());
    save_test_picture(after, "newcomer_belly_in_export");

    // The belly did change.
    const VPoint2D chest = player_joint(2);
    const VPoint2D pelvis = player_joint(9);
    const VPoint2D belly = chest + (pelvis - chest) * 0.6;
    const double reach = 0.8 * pelvis.inq_dist(chest);
    EXPECT_GT(changed_fraction(before, after, QRectF(belly.x - reach, belly.y - reach / 2, 2 * reach, reach).toRect()),
              0.01);
    // The head, from above the crown down to the neck, did not.
    const VPoint2D head = player_joint(0);
    const VPoint2D neck = player_joint(1);
    const double size = neck.inq_dist(head);
    const QRect head_box = QRectF(head.x - 1.2 * size, head.y - 1.5 * size, 2.4 * size, neck.y - head.y + 1.5 * size)
                               .toAlignedRect();
    EXPECT_LT(changed_fraction(before, after, head_box), 0.002);
}

