// The editing-mode base driven on a real main object and session with a scene of the
// program's canvases: a project of one person whose target model stands 25 pixels to the
// right of the original, so the reshaped photograph differs from the original on the
// body. Checked against the image warper's own pictures, the photograph drawn unwarped
// and geometry worked out here.
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectStreamWrite.h"
#include "AuthoringTools/BodySculpting/tests/BodyModelTestSupport.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasController.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneImageCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCurveSpline.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawSkeletonEdit.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawWarpAndPhotometricAnimation.h"
#include "AuthoringTools/Torvane/Draw/VQMeshDraw.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditView.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneCursorStack.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/CanvasSceneTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/Streams/ZWFile.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/Transforms/VWarpImage.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

using BodySculpting::BodyModelProject;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VString;

namespace {

constexpr double target_shift = 25.0;

// A seeded photograph of blocks, 500 x 700, around the upright person.
QImage blocks_picture()
{
    QImage image(500, 700, QImage::Format_RGB32);
    QRandomGenerator random(23);
    for (int by = 0; by < image.height(); by += 20)
        for (int bx = 0; bx < image.width(); bx += 20) {
            const QRgb colour = qRgb(random.bounded(40, 230), random.bounded(40, 230), random.bounded(40, 230));
            for (int y = by; y < by + 20; ++y)
                for (int x = bx; x < bx + 20; ++x)
                    image.setPixel(x, y, colour);
        }
    return image;
}

// A display map as the image canvas shows it: rows turned top to bottom.
QImage picture_of(const ZGeneralPixelMap& map)
{
    QImage image(map.width, map.height, QImage::Format_ARGB32);
    for (int y = 0; y < map.height; ++y)
        std::memcpy(image.scanLine(y), map.row(map.height - 1 - y), static_cast<std::size_t>(4 * map.width));
    return image;
}

// The largest difference of a colour channel (alpha left out) over two pictures of one size.
int colour_difference(const QImage& a_in, const QImage& b_in)
{
    if (a_in.size() != b_in.size())
        return 1000;
    const QImage a = a_in.convertToFormat(QImage::Format_ARGB32);
    const QImage b = b_in.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

class EditBaseTest : public CanvasSceneFixture
{
protected:
    void SetUp() override
    {
        QSettings().setValue(QStringLiteral("DeveloperMode"), false);
        ASSERT_NO_FATAL_FAILURE(load_scene());
        ASSERT_NO_FATAL_FAILURE(open_project());
    }

    void TearDown() override
    {
        CanvasSceneFixture::TearDown();
        QSettings().remove(QStringLiteral("DeveloperMode"));
    }

    // One upright person on the blocks photograph; the target stands 25 pixels right.
    void open_project()
    {
        const QString photo = folder.filePath(QStringLiteral("person.png"));
        ASSERT_TRUE(blocks_picture().save(photo));
        const QString project_path = folder.filePath(QStringLiteral("person.kzb"));
        {
            BodyModelProject source{VString(photo)};
            ASSERT_EQ(source.inq_status(), 0);
            source.inq_body_models()->add_body_model(fitted_model());
            source.reset_target_body_models(true);
            BodySculpting::BodyModelProjectStreamWrite writer(source);
            ZWFile file;
            ASSERT_TRUE(file.open(ZFilePath(project_path)));
            writer.write(file);
            file.close();
        }
        ASSERT_TRUE(main->inq_session()->open(QUrl::fromLocalFile(project_path).toString()));
        ASSERT_EQ(project()->inq_no_target_body_models(), 1);
        project()->inq_target_body_model(0)->transform(
            OrvixVisionLib::VTransform2DSim(VPoint2D(target_shift, 0.0)));
        ASSERT_TRUE(settle());
    }

    // Into the shape section, as the interface's section switch does; settled.
    TorvaneModeEditBase* enter_editing()
    {
        EXPECT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
        EXPECT_TRUE(settle());
        return dynamic_cast<TorvaneModeEditBase*>(main->inq_main_mode());
    }

    BodyModelProject* project() const { return main->inq_session()->inq_project(); }
    TorvaneCanvas* right() const { return main->inq_right_canvas(); }
    bool settle()
    {
        return QTest::qWaitFor(
            [this] {
                QCoreApplication::processEvents();
                for (TorvaneCanvas* c : {main->inq_left_canvas(), main->inq_right_canvas()})
                    if (c->inq_canvas()->is_view_animating())
                        return false;
                return !main->inq_view_manager()->is_animating();
            },
            10000);
    }
    QPoint window_point(const VPoint2D& image_point) const
    {
        const QPointF local = right()->inq_canvas()->inq_transform().map(QPointF(image_point.x, image_point.y));
        return right()->mapToScene(local).toPoint();
    }
    QImage right_picture() const { return main->inq_right_image_canvas()->inq_pixmap().toImage(); }

    // The warper's own picture of interpolation t for the right canvas's current view.
    QImage warper_picture(double t)
    {
        BodySculpting::ImageWarper* warper = main->inq_image_manipulator()->inq_image_warper();
        const VQCanvas* drawing = right()->inq_canvas();
        ZGeneralPixelMap map(drawing->width(), drawing->height(), ZGeneralPixelMap::BGRA8);
        warper->render_warped_image(*project()->inq_image()->inq_image_pyramid(), map,
                                    drawing->inq_visible_image_rect(), t);
        return picture_of(map);
    }
    // The photograph drawn without any warp, for a canvas's view.
    QImage unwarped_picture(const TorvaneCanvas* canvas)
    {
        const VQCanvas* drawing = canvas->inq_canvas();
        ZGeneralPixelMap map(drawing->width(), drawing->height(), ZGeneralPixelMap::BGRA8);
        OrvixVisionLib::VWarpImage::render_image(*project()->inq_image()->inq_image_pyramid(), map,
                                                 drawing->inq_visible_image_rect(),
                                                 OrvixVisionLib::VWarpImage::display_background());
        return picture_of(map);
    }

    ReportCapture quiet;
};

} // namespace

// Entering marks the editing visited and tells the interface so, makes the image warper,
// shows the reshaped photograph on the right canvas (the warper's own picture at t = 1)
// and has the autosave file of the changed document written; the left companion is the plain
// view of the photograph.
TEST_F(EditBaseTest, EnteringShowsTheReshapedPhotographBesideThePlainView)
{
    QSignalSpy edited(main->inq_signals(), &TorvaneSignals::setAlreadyEditedFlag);
    const QString autosave = main->inq_session()->inq_autosave_path(false);
    QFile::remove(autosave);
    ASSERT_FALSE(QFileInfo::exists(autosave));
    main->inq_session()->set_modified(true);
    TorvaneModeEditBase* mode = enter_editing();
    ASSERT_NE(mode, nullptr);
    EXPECT_TRUE(main->inq_session()->inq_progress()->inq_been_in_editing_mode());
    ASSERT_FALSE(edited.isEmpty());
    EXPECT_TRUE(edited.last().at(0).toBool());
    EXPECT_TRUE(main->inq_image_manipulator()->has_image_warper());
    EXPECT_TRUE(mode->inq_draw_warped());
    EXPECT_TRUE(mode->inq_active());
    EXPECT_TRUE(mode->inq_own_display_update());
    // Written on the autosave's own thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(autosave); }, 20000));

    const QImage shown = right_picture();
    EXPECT_LE(colour_difference(shown, warper_picture(1.0)), 1);
    EXPECT_GT(colour_difference(shown, unwarped_picture(right())), 40) << "the body moved";
    save_test_picture(shown, "edit_base_reshaped");

    // The companion on the left: the photograph as it was, no overlays, deaf to the mouse.
    auto* view = dynamic_cast<TorvaneModeEditView*>(main->inq_left_mode());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->inq_name(), QStringLiteral("EDIT_VIEW"));
    EXPECT_EQ(view->inq_canvas_role(), TorvaneModeBase::left_role);
    EXPECT_EQ(mode->inq_companion(), view);
    main->inq_view_manager()->request_canvas_visibility(VString("BOTH_CANVASES"));
    main->inq_left_canvas()->inq_controller()->reattach();
    EXPECT_TRUE(view->inq_active());
    EXPECT_TRUE(main->inq_left_canvas()->inq_canvas()->inq_draws().empty());
    const QImage left = main->inq_left_image_canvas()->inq_pixmap().toImage();
    EXPECT_LE(colour_difference(left, unwarped_picture(main->inq_left_canvas())), 1);
    save_test_picture(left, "edit_view_left");
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier,
                      main->inq_left_canvas()->mapToScene(QPointF(100, 100)).toPoint());
    EXPECT_EQ(main->inq_left_mode(), view);
    EXPECT_EQ(main->inq_undo_stack()->count(), 0);
    view->remove_draws();
    EXPECT_FALSE(view->inq_active());
}

// The frames of one cycle: up from the original in 25 frames, the edit held, down again,
// the original held; frame numbers wrap around the cycle.
TEST(WarpAndPhotometricAnimation, FrameSchedule)
{
    using A = TorvaneDrawWarpAndPhotometricAnimation;
    ASSERT_EQ(A::inq_cycle_frames(), 74);
    const struct
    {
        int frame;
        double t;
    } cases[] = {{0, 0.0},  {1, 1.0 / 24}, {12, 0.5},       {24, 1.0},  {25, 1.0}, {36, 1.0},
                 {37, 1.0}, {38, 23.0 / 24}, {49, 0.5},      {61, 0.0},  {73, 0.0}, {74, 0.0},
                 {75, 1.0 / 24}, {-1, 0.0}};
    for (const auto& c : cases)
        EXPECT_NEAR(A::inq_frame_t(c.frame), c.t, 1e-12) << c.frame;
}

// The before/after animation: the interface hears setAnimating on start and stop; the
// image canvas reads inq_animating; the frames on the right canvas are the warper's own
// pictures of their interpolation (the original first, the edit after a sweep, between
// them half way); the mode's display update leaves a frame alone; the timer moves on
// by itself; stopping puts the reshaped photograph back.
TEST_F(EditBaseTest, BeforeAfterAnimationPlaysTheWarpersFrames)
{
    TorvaneModeEditBase* mode = enter_editing();
    ASSERT_NE(mode, nullptr);
    QSignalSpy animating(main->inq_signals(), &TorvaneSignals::setAnimating);
    TorvaneDrawWarpAndPhotometricAnimation* animation = mode->inq_animation();
    ASSERT_NE(animation, nullptr);

    main->startOrStopAnimation();
    ASSERT_EQ(animating.count(), 1);
    EXPECT_TRUE(animating.at(0).at(0).toBool());
    EXPECT_TRUE(mode->inq_animating());
    EXPECT_TRUE(animation->is_running());
    EXPECT_EQ(animation->inq_frame(), 0);

    const QImage first = right_picture();
    EXPECT_LE(colour_difference(first, warper_picture(0.0)), 1);
    EXPECT_LE(colour_difference(first, unwarped_picture(right())), 1) << "the original picture";

    // Driven frame by frame (the timer is stopped so that it cannot step in between).
    animation->stop();
    for (int k = 1; k <= 12; ++k)
        animation->next_frame();
    const QImage middle = right_picture();
    EXPECT_LE(colour_difference(middle, warper_picture(0.5)), 1);
    for (int k = 13; k < TorvaneDrawWarpAndPhotometricAnimation::sweep_frames; ++k)
        animation->next_frame();
    const QImage last = right_picture();
    EXPECT_LE(colour_difference(last, warper_picture(1.0)), 1);
    EXPECT_GT(colour_difference(first, last), 40);
    EXPECT_GT(colour_difference(middle, first), 10);
    EXPECT_GT(colour_difference(middle, last), 10);
    save_test_picture(first, "animation_first");
    save_test_picture(middle, "animation_middle");
    save_test_picture(last, "animation_last");

    // While animating, the mode's own display update draws nothing over the frame.
    for (int k = 0; k < 5; ++k)
        animation->next_frame();
    const QImage frame = right_picture();
    mode->update_display_image();
    EXPECT_EQ(colour_difference(right_picture(), frame), 0);

    // The timer steps the frames on its own.
    ASSERT_TRUE(animation->start());
    const int started_at = animation->inq_frame();
    EXPECT_TRUE(QTest::qWaitFor([&] { return animation->inq_frame() >= started_at + 3; }, 30000));

    main->startOrStopAnimation();
    ASSERT_EQ(animating.count(), 2);
    EXPECT_FALSE(animating.at(1).at(0).toBool());
    EXPECT_FALSE(mode->inq_animating());
    EXPECT_FALSE(animation->is_running());
    EXPECT_LE(colour_difference(right_picture(), warper_picture(1.0)), 1);

    // A press that reaches the image item (the middle button) stops it as well.
    main->startOrStopAnimation();
    ASSERT_TRUE(animation->is_running());
    QTest::mouseClick(&window, Qt::MiddleButton, Qt::NoModifier, window_point(VPoint2D(250, 350)));
    EXPECT_FALSE(mode->inq_animating());
    EXPECT_FALSE(animation->is_running());
    ASSERT_EQ(animating.count(), 4);
    EXPECT_FALSE(animating.at(3).at(0).toBool());

    // Closing the project ends it: nothing is left running over a picture that went.
    mode->start_animation();
    main->inq_session()->close();
    EXPECT_FALSE(animation->is_running());
    EXPECT_FALSE(mode->inq_animating());
}

// The keys: C and S toggle the curves and the skeleton, M the warp mesh only in developer
// mode, Return held hides the enhanced view until released; every key but Ctrl and A
// stops a running animation.
TEST_F(EditBaseTest, KeysToggleTheOverlaysAndStopTheAnimation)
{
    TorvaneModeEditBase* mode = enter_editing();
    ASSERT_NE(mode, nullptr);
    const struct
    {
        int key;
        bool developer;
        bool curves;
        bool skeleton;
        bool mesh;
        bool stops;
    } cases[] = {
        {Qt::Key_C, false, true, false, false, true},    {Qt::Key_S, false, false, true, false, true},
        {Qt::Key_M, true, false, false, true, true},     {Qt::Key_M, false, false, false, false, true},
        {Qt::Key_Control, false, false, false, false, false}, {Qt::Key_A, false, false, false, false, false},
        {Qt::Key_X, false, false, false, false, true},   {Qt::Key_Plus, false, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString() + (c.developer ? " developer" : ""));
        QSettings().setValue(QStringLiteral("DeveloperMode"), c.developer);
        const bool curves = mode->inq_show_curves();
        const bool skeleton = mode->inq_show_skeleton();
        const bool mesh = mode->inq_show_mesh();
        mode->start_animation();
        ASSERT_TRUE(mode->inq_animating());
        main->passKeyStrokeFromQML(c.key, true);
        main->passKeyStrokeFromQML(c.key, false);
        EXPECT_EQ(mode->inq_show_curves(), curves != c.curves);
        EXPECT_EQ(mode->inq_show_skeleton(), skeleton != c.skeleton);
        EXPECT_EQ(mode->inq_show_mesh(), mesh != c.mesh);
        EXPECT_EQ(mode->inq_animating(), !c.stops);
        EXPECT_EQ(mode->inq_animation()->is_running(), !c.stops);
        // The overlays follow the flags.
        EXPECT_EQ(mode->inq_skeleton_edit_draw()->visible, mode->inq_show_skeleton());
        EXPECT_EQ(mode->inq_mesh_draw()->visible, mode->inq_show_mesh());
        if (mode->inq_animating())
            mode->stop_animation();
    }
    // The mesh shown is the warper's final mesh; leaving developer mode hides it.
    ASSERT_TRUE(mode->inq_show_mesh());
    QSettings().setValue(QStringLiteral("DeveloperMode"), true);
    mode->refresh_overlays();
    EXPECT_EQ(mode->inq_mesh_draw()->mesh,
              &main->inq_image_manipulator()->inq_image_warper()->inq_image_meshes()->inq_final_mesh());
    QSettings().setValue(QStringLiteral("DeveloperMode"), false);
    mode->refresh_overlays();
    EXPECT_FALSE(mode->inq_mesh_draw()->visible);

    // Return held: the enhanced view goes while the key is down, repeats change nothing.
    QSignalSpy enhanced(main->inq_signals(), &TorvaneSignals::setShowEnhanced);
    main->passKeyStrokeFromQML(Qt::Key_Return, true);
    EXPECT_FALSE(mode->inq_own_display_update());
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    mode->key_press_event(&repeat);
    QKeyEvent repeat_release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QString(), true);
    mode->key_release_event(&repeat_release);
    EXPECT_FALSE(mode->inq_own_display_update());
    main->passKeyStrokeFromQML(Qt::Key_Return, false);
    EXPECT_TRUE(mode->inq_own_display_update());
    main->passKeyStrokeFromQML(Qt::Key_Enter, true);
    EXPECT_FALSE(mode->inq_own_display_update());
    main->passKeyStrokeFromQML(Qt::Key_Enter, false);
    ASSERT_EQ(enhanced.count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(enhanced.at(i).at(0).toBool(), i % 2 == 1) << i;
}

// The skeleton overlay holds the target model's skeleton; the pointer over one of its
// joints shows the size-all cursor and taking it away restores the cursor; a press
// stops the animation; leaving the section stops it too.
TEST_F(EditBaseTest, PointerOverAJointAndPresses)
{
    TorvaneModeEditBase* mode = enter_editing();
    ASSERT_NE(mode, nullptr);
    main->passKeyStrokeFromQML(Qt::Key_S, true);
    main->passKeyStrokeFromQML(Qt::Key_S, false);
    TorvaneDrawSkeletonEdit* skeleton = mode->inq_skeleton_edit_draw();
    ASSERT_NE(skeleton, nullptr);
    ASSERT_TRUE(skeleton->visible);
    const BodySculpting::Skeleton& target = project()->inq_target_body_model(0)->inq_skeleton();
    for (unsigned j = 0; j < 16; ++j)
        EXPECT_EQ(skeleton->inq_working_skeleton().inq_vertex_position(j), target.inq_vertex_position(j)) << j;
    // The right wrist of the upright person, moved with the target.
    const VPoint2D wrist(140.0 + target_shift, 350.0);
    ASSERT_EQ(target.inq_vertex_position(8u), wrist);

    const int pushed = main->inq_cursor_stack()->inq_count();
    QTest::mouseMove(&window, window_point(VPoint2D(450, 600)));
    EXPECT_EQ(main->inq_cursor_stack()->inq_count(), pushed);
    QTest::mouseMove(&window, window_point(wrist));
    ASSERT_EQ(main->inq_cursor_stack()->inq_count(), pushed + 1);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::SizeAllCursor);
    QTest::mouseMove(&window, window_point(wrist + VPoint2D(1, 1)));
    EXPECT_EQ(main->inq_cursor_stack()->inq_count(), pushed + 1) << "pushed once";
    QTest::mouseMove(&window, window_point(VPoint2D(450, 600)));
    EXPECT_EQ(main->inq_cursor_stack()->inq_count(), pushed);

    // A press stops the animation.
    mode->start_animation();
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, window_point(VPoint2D(450, 600)));
    EXPECT_FALSE(mode->inq_animating());

    // So does leaving the section.
    mode->start_animation();
    QSignalSpy animating(main->inq_signals(), &TorvaneSignals::setAnimating);
    ASSERT_TRUE(main->set_mode(QStringLiteral("MARKUP_VIEW"), true));
    EXPECT_FALSE(mode->inq_animating());
    ASSERT_EQ(animating.count(), 1);
    EXPECT_FALSE(animating.at(0).at(0).toBool());
}

// Input that arrives while a pointer move is being handled waits until that handler is
// done: moving off a joint gives its cursor back, and the press, release and Ctrl+Z that
// came meanwhile run after the move, not inside it; so do a release and an undo that
// arrive during a drag of the joint.
TEST_F(EditBaseTest, InputThatArrivesDuringAMoveRunsAfterIt)
{
    TorvaneModeEditBase* mode = enter_editing();
    ASSERT_NE(mode, nullptr);
    main->passKeyStrokeFromQML(Qt::Key_S, true);
    main->passKeyStrokeFromQML(Qt::Key_S, false);
    TorvaneDrawSkeletonEdit* skeleton = mode->inq_skeleton_edit_draw();
    ASSERT_NE(skeleton, nullptr);
    const VPoint2D wrist(140.0 + target_shift, 350.0);
    const VPoint2D away(450, 600);

    struct Recorder : QObject
    {
        bool in_move = false;
        std::vector<std::pair<QEvent::Type, bool>> seen;
        bool eventFilter(QObject*, QEvent* event) override
        {
            const QEvent::Type t = event->type();
            if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease || t == QEvent::KeyPress)
                seen.emplace_back(t, in_move);
            return false;
        }
    } recorder;
    const auto mouse = [this](QEvent::Type type, const VPoint2D& at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPointF p = window_point(at);
        return new QMouseEvent(type, p, p, window.mapToGlobal(p.toPoint()), button, buttons, Qt::NoModifier);
    };
    const auto move_now = [&](const VPoint2D& at, Qt::MouseButtons buttons) {
        std::unique_ptr<QMouseEvent> move(mouse(QEvent::MouseMove, at, Qt::NoButton, buttons));
        recorder.in_move = true;
        QCoreApplication::sendEvent(&window, move.get());
        recorder.in_move = false;
    };

    // Two moves in: the first that reaches a new window enters it, and a move to where the
    // pointer already was is not delivered.
    QTest::mouseMove(&window, window_point(away + VPoint2D(7, 7)));
    QTest::mouseMove(&window, window_point(away));
    const int pushed = main->inq_cursor_stack()->inq_count();
    QTest::mouseMove(&window, window_point(wrist));
    ASSERT_EQ(main->inq_cursor_stack()->inq_count(), pushed + 1);
    window.installEventFilter(&recorder);

    // Off the joint, with a click and Ctrl+Z waiting: the cursor goes back within the move.
    QCoreApplication::postEvent(&window, mouse(QEvent::MouseButtonPress, away, Qt::LeftButton, Qt::LeftButton));
    QCoreApplication::postEvent(&window, mouse(QEvent::MouseButtonRelease, away, Qt::LeftButton, Qt::NoButton));
    QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier));
    move_now(away, Qt::NoButton);
    EXPECT_EQ(main->inq_cursor_stack()->inq_count(), pushed);
    EXPECT_TRUE(recorder.seen.empty()) << "input ran inside the move";
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.seen.size() == std::size_t(3); }, 30000));
    for (const auto& [type, inside] : recorder.seen)
        EXPECT_FALSE(inside) << type;

    // A drag of the joint: the release and the undo that arrive during a move of the drag
    // come after it.
    recorder.seen.clear();
    QTest::mouseMove(&window, window_point(wrist));
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, window_point(wrist));
    move_now(wrist + VPoint2D(10, 0), Qt::LeftButton);
    QCoreApplication::postEvent(&window, mouse(QEvent::MouseButtonRelease, wrist + VPoint2D(20, 0), Qt::LeftButton,
                                               Qt::NoButton));
    QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier));
    move_now(wrist + VPoint2D(20, 0), Qt::LeftButton);
    move_now(wrist + VPoint2D(22, 0), Qt::LeftButton);
    for (const auto& [type, inside] : recorder.seen)
        EXPECT_FALSE(inside) << type;
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.seen.size() >= 3; }, 30000));
    for (const auto& [type, inside] : recorder.seen)
        EXPECT_FALSE(inside) << type;
    EXPECT_FALSE(skeleton->dragging);
    window.removeEventFilter(&recorder);
}

// The curve drawers: one per curve of the current person's target model, in the model's
// order, following the curves the model holds now (also after the models are replaced),
// never moving them; shown with C; coloured by their set's place in the person's depth
// order (worked out here from the bone list); the pointer over a curve shows the size-all
// cursor.
TEST_F(EditBaseTest, CurveDrawersFollowTheTargetCurvesColouredByDepth)
{
    TorvaneModeEditBase* mode = enter_editing();
    ASSERT_NE(mode, nullptr);
    const auto expect_drawers = [&](bool shown) -> std::vector<QColor> {
        const BodySculpting::BodyModel& model = *project()->inq_target_body_model(0);
        const std::vector<BodySculpting::BodyCurveSet*> sets = model.inq_curve_sets();
        const std::vector<int32_t> order = model.inq_curve_priority_list();
        // Each set's depth: the latest place of any of its bones in the back-to-front list.
        std::vector<int> depth;
        for (const BodySculpting::BodyCurveSet* set : sets) {
            int d = -1;
            for (const BodySculpting::BodyCurve* curve : set->inq_curves())
                for (std::size_t k = 0; k < order.size(); ++k)
                    if (order[k] == model.inq_curve_bone_index(*curve))
                        d = std::max(d, static_cast<int>(k));
            depth.push_back(d);
        }
        const std::vector<TorvaneDrawCurveSpline*>& draws = mode->inq_curve_draws();
        std::size_t i = 0;
        std::size_t hidden = 0;
        std::vector<QColor> colours;
        for (std::size_t s = 0; s < sets.size(); ++s) {
            int place = 0;
            for (std::size_t o = 0; o < sets.size(); ++o)
                place += depth[o] < depth[s] || (depth[o] == depth[s] && o < s) ? 1 : 0;
            const double f = static_cast<double>(place) / (sets.size() - 1);
            const QColor expected(qRound(70 + 185 * f), qRound(130 + 70 * f), qRound(255 - 215 * f));
            colours.push_back(expected);
            for (const BodySculpting::BodyCurve* curve : sets[s]->inq_curves()) {
                SCOPED_TRACE("set " + std::to_string(s) + " drawer " + std::to_string(i));
                if (i >= draws.size()) {
                    ADD_FAILURE() << "too few drawers";
                    return colours;
                }
                EXPECT_EQ(draws[i]->curve, &curve->inq_spline());
                EXPECT_FALSE(draws[i]->moves_own_points);
                EXPECT_EQ(draws[i]->colour, expected);
                // A curve hidden all along (behind another part) is never shown.
                const bool displayed = shown && curve->inq_visible_fraction(0.0, curve->inq_no_splines()) > 0.0;
                EXPECT_EQ(draws[i]->visible, displayed);
                EXPECT_EQ(draws[i]->shown, displayed);
                hidden += displayed ? 0 : 1;
                ++i;
            }
        }
        EXPECT_EQ(i, draws.size());
        if (shown)
            EXPECT_LE(hidden, 2u);
        return colours;
    };
    ASSERT_EQ(mode->inq_curve_draws().size(), project()->inq_target_body_model(0)->collect_curves().size());
    ASSERT_GT(mode->inq_curve_draws().size(), 5u);
    expect_drawers(false);
    main->passKeyStrokeFromQML(Qt::Key_C, true);
    const std::vector<QColor> listed_order = expect_drawers(true);

    // The depth order turned round: the sets change colours.
    BodySculpting::BodyModel* target = project()->inq_target_body_model(0);
    std::vector<int32_t> order = target->inq_curve_priority_list();
    std::reverse(order.begin(), order.end());
    target->set_curve_priority_list(order);
    mode->refresh_overlays();
    const std::vector<QColor> reversed = expect_drawers(true);
    EXPECT_NE(reversed, listed_order);

    // New target models: the drawers follow the new curves.
    project()->set_target_body_models(*project()->inq_body_models());
    mode->refresh_overlays();
    expect_drawers(true);

    // The pointer over a curve, halfway along it, away from the joints.
    const BodySculpting::BodyCurve* curve = project()->inq_target_body_model(0)->collect_curves().front();
    const VPoint2D on_curve = curve->inq_spline_position(0.5 * curve->inq_no_splines());
    const int pushed = main->inq_cursor_stack()->inq_count();
    QTest::mouseMove(&window, window_point(VPoint2D(480, 690)));
    EXPECT_EQ(main->inq_cursor_stack()->inq_count(), pushed);
    QTest::mouseMove(&window, window_point(on_curve));
    EXPECT_EQ(main->inq_cursor_stack()->inq_count(), pushed + 1);
    QTest::mouseMove(&window, window_point(VPoint2D(480, 690)));
    EXPECT_EQ(main->inq_cursor_stack()->inq_count(), pushed);
    save_test_picture(scene_picture(), "edit_base_curves");

    main->passKeyStrokeFromQML(Qt::Key_C, true);
    expect_drawers(false);
}

// The skeleton-edit drawer on a canvas at 100 DPI: the markup's joints and bones without
// its prompts; the belly button is never picked; a grabbed joint follows the pointer in
// the working copy and is painted there as the ring QPainter draws for it, its old place
// left empty; a cancel puts the copy back.
TEST(SkeletonEditDraw, GrabbedJointFollowsThePointerWithoutPrompts)
{
    TestApplicationMember application;
    VQCanvas canvas;
    canvas.resize(400, 320);
    canvas.set_view(VQCanvasView{1.0, 0.0, QPointF(200, 160)});
    canvas.set_screen_dpi(100.0);
    auto* drawer = new TorvaneDrawSkeletonEdit();
    const QVariantMap colours{{"LEFT_LOWER_ARM_COLOR", "#e8c558"}};
    drawer->colour_table = &colours;
    canvas.add_draw(drawer);
    OrvixVisionLib::VPoint2DVec points;
    for (const QPointF& p : {QPointF(200, 40), QPointF(200, 70), QPointF(200, 95), QPointF(240, 100), QPointF(258, 150),
                             QPointF(268, 195), QPointF(160, 100), QPointF(142, 150), QPointF(132, 195),
                             QPointF(200, 190), QPointF(225, 200), QPointF(230, 250), QPointF(233, 290),
                             QPointF(175, 200), QPointF(170, 250), QPointF(167, 290)})
        points.append_point(VPoint2D(p.x(), p.y()));
    drawer->set_skeleton(BodySculpting::Skeleton::build_from_points(points));
    drawer->belly_button = VPoint2D(200, 165);
    drawer->image_rect = VRect(QRectF(0, 0, 400, 320));
    drawer->size_factor = 0.5;
    EXPECT_EQ(drawer->inq_type(), 19);

    // On the belly button the nearest limb joint answers, at a distance.
    EXPECT_GT(drawer->inq_pick_distance(QPointF(200, 165)), 0.0);
    EXPECT_NE(drawer->active_joint, TorvaneDrawSkeleton::belly_button_joint);
    // The left wrist (joint 5), hovered: no prompt box at the label's place.
    const QTransform t = canvas.inq_transform();
    EXPECT_EQ(drawer->inq_pick_distance(QPointF(268, 195)), 0.0);
    ASSERT_EQ(drawer->active_joint, 5);
    drawer->hover_enter(t);
    EXPECT_TRUE(drawer->inq_over_joint());
    EXPECT_FALSE(drawer->inq_grabbed());
    EXPECT_EQ(drawer->inq_grabbed_joint(), -1);
    const QImage hovered = paint_canvas(canvas);
    EXPECT_EQ(qAlpha(hovered.pixel(QPoint(268, 195) + QPoint(20, -28))), 0);

    drawer->drag_start(t);
    drawer->drag_to(t, QPointF(330, 240), true);
    EXPECT_TRUE(drawer->inq_grabbed());
    EXPECT_EQ(drawer->inq_grabbed_joint(), 5);
    EXPECT_EQ(drawer->inq_working_skeleton().inq_vertex_position(5u), VPoint2D(330, 240));
    EXPECT_EQ(drawer->inq_working_skeleton().inq_vertex_position(4u), VPoint2D(258, 150));

    // The grabbed (hovered) joint is a ring of its colour, antialiased as the canvas paints:
    // 6 pixels wide, radius 100 DPI x 0.5 x 0.28 x 0.7 (a wrist's scale).
    const QImage ours = paint_canvas(canvas);
    QImage oracle(ours.size(), QImage::Format_ARGB32_Premultiplied);
    oracle.fill(Qt::transparent);
    const double radius = 100.0 * 0.5 * 0.28 * 0.7;
    {
        QPainter painter(&oracle);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(QColor("#e8c558"), 6.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(330, 240), radius, radius);
    }
    save_test_picture(ours, "skeleton_edit_drag");
    int compared = 0;
    for (int a = 0; a < 36; ++a) {
        const double angle = a * 10.0 * 3.14159265358979323846 / 180.0;
        for (double d : {radius - 1.5, radius, radius + 1.5}) {
            const QPoint p(qRound(330 + d * std::cos(angle)), qRound(240 + d * std::sin(angle)));
            EXPECT_EQ(ours.pixel(p), oracle.pixel(p)) << a << " " << d;
            ++compared;
        }
        // Hollow inside, and nothing left where the wrist was.
        const QPoint inside(qRound(330 + 0.3 * radius * std::cos(angle)), qRound(240 + 0.3 * radius * std::sin(angle)));
        EXPECT_EQ(qAlpha(ours.pixel(inside)), 0) << a;
        const QPoint old(qRound(268 + 0.8 * radius * std::cos(angle)), qRound(195 + 0.8 * radius * std::sin(angle)));
        EXPECT_EQ(qAlpha(ours.pixel(old)), 0) << a;
    }
    EXPECT_EQ(compared, 108);

    drawer->drag_cancel(t);
    EXPECT_FALSE(drawer->inq_grabbed());
    EXPECT_EQ(drawer->inq_working_skeleton().inq_vertex_position(5u), VPoint2D(268, 195));
}
