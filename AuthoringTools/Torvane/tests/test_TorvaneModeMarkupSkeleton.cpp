// The skeleton stage of the markup driven the way the user drives it: a real main object
// connected to canvases in a Qt Quick scene, a photograph opened by the session, a person
// added at a click, and clicks, drags and keys sent to the window.
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonPositionerMoG.h"
#include "AuthoringTools/BodySculpting/tests/DataFolderTestSupport.h"
#include "AuthoringTools/BodySculpting/tests/SkeletonTrainingSupport.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawSkeleton.h"
#include "AuthoringTools/Torvane/Modes/CommandSkeletonMoveVertex.h"
#include "AuthoringTools/Torvane/Modes/CommandSkeletonPlacing.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupFace.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupSkeleton.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneResources.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/CanvasSceneTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <QUrl>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using OrvixVisionLib::VPoint2D;
using BodySculpting::Skeleton;

namespace {

constexpr int photo_width = 300;
constexpr int photo_height = 400;
constexpr int belly = TorvaneDrawSkeleton::belly_button_joint;

// A figure facing the camera, by joint index (16 the belly button), in image coordinates;
// the face box placed at (150, 60) puts forehead and chin at (150, 40) and (150, 80).
const std::map<int, VPoint2D> figure = {
    {6, VPoint2D(120, 100)}, {7, VPoint2D(105, 150)}, {8, VPoint2D(100, 200)}, {3, VPoint2D(180, 100)},
    {4, VPoint2D(195, 150)}, {5, VPoint2D(200, 200)}, {16, VPoint2D(150, 170)}, {13, VPoint2D(130, 210)},
    {14, VPoint2D(128, 280)}, {15, VPoint2D(126, 350)}, {10, VPoint2D(170, 210)}, {11, VPoint2D(172, 280)},
    {12, VPoint2D(174, 350)},
};

class SkeletonStageTest : public CanvasSceneFixture
{
protected:
    static void SetUpTestSuite()
    {
        CanvasSceneFixture::SetUpTestSuite();
        register_torvane_resources();
    }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        cv::Mat photo(photo_height, photo_width, CV_8UC3);
        cv::randu(photo, cv::Scalar(40, 60, 80), cv::Scalar(90, 140, 200));
        photo(cv::Rect(110, 90, 80, 130)).setTo(cv::Scalar(120, 170, 230));
        photo_path = folder.filePath(QStringLiteral("person.jpg")).toStdString();
        ASSERT_TRUE(cv::imwrite(photo_path, photo));

        CanvasSceneLayout layout;
        layout.size = QSize(600, 440);
        layout.left = QRect(0, 0, 160, 440);
        layout.right = QRect(160, 0, 330, 440);
        layout.navigator = QRect(490, 0, 110, 110);
        layout.drop_target = false;
        ASSERT_NO_FATAL_FAILURE(load_scene(layout, true));
        session = main->inq_session();
        hub = main->inq_signals();
        allowed = std::make_unique<QSignalSpy>(hub, &TorvaneSignals::allowQMLMarkupStage);
        arrows = std::make_unique<QSignalSpy>(hub, &TorvaneSignals::setNextPrevArrowsVisible);
        help = std::make_unique<QSignalSpy>(hub, &TorvaneSignals::setHelpPanel);
        stages = std::make_unique<QSignalSpy>(hub, &TorvaneSignals::gotoQMLMarkupStage);
    }

    QString main_mode_name() const { return main->inq_main_mode() ? main->inq_main_mode()->inq_name() : QString(); }

    // Opens the photograph, clicks the face and chooses the gender; the fitting, without
    // its model, hands over to the skeleton stage.
    void reach_skeleton_stage()
    {
        ASSERT_TRUE(session->open(QUrl::fromLocalFile(QString::fromStdString(photo_path)).toString()));
        auto* face_mode = qobject_cast<TorvaneModeMarkupFace*>(main->inq_main_mode());
        ASSERT_NE(face_mode, nullptr);
        project = session->inq_project();
        face_mode_ = face_mode;
        // These tests walk the skeleton stage: the face is placed at the click without a
        // search (the drawn figure has no face a detector would find).
        face_mode->set_face_finder(nullptr);
        click_face(VPoint2D(150, 60));
        ASSERT_EQ(project->inq_no_body_models(), 1);
        face_mode->set_gender_and_goto_model_fitting(true);
        static_cast<void>(
            QTest::qWaitFor([this] { return main_mode_name() == QLatin1String("MARKUP_SKELETON"); }, 10000));
        ASSERT_EQ(main_mode_name(), QStringLiteral("MARKUP_SKELETON"));
        mode = qobject_cast<TorvaneModeMarkupSkeleton*>(main->inq_main_mode());
        ASSERT_NE(mode, nullptr);
        ASSERT_NE(mode->inq_skeleton_draw(), nullptr);
        draw = mode->inq_skeleton_draw();
        // The program keeps ten undo steps; the stage's walk has more, and every one is
        // checked here.
        main->inq_undo_stack()->clear();
        main->inq_undo_stack()->setUndoLimit(100);
    }

    // The face stage's click: without a face finder the face box is placed there.
    void click_face(const VPoint2D& p)
    {
        const QPointF widget = face_mode_->inq_draw_canvas()->inq_transform().map(QPointF(p.x, p.y));
        const QPoint w = main->inq_right_canvas()->mapToScene(widget).toPoint();
        QTest::mouseMove(&window, w);
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, w);
    }

    // The window point showing an image point of the right canvas, and back.
    QPoint at(const VPoint2D& p) const
    {
        const QPointF widget = mode->inq_draw_canvas()->inq_transform().map(QPointF(p.x, p.y));
        return main->inq_right_canvas()->mapToScene(widget).toPoint();
    }
    VPoint2D image_point(const QPoint& window_pos) const
    {
        const QPointF local = main->inq_right_canvas()->mapFromScene(QPointF(window_pos));
        const QPointF p = mode->inq_draw_canvas()->inq_transform().inverted().map(local);
        return VPoint2D(p.x(), p.y());
    }

    void click(const VPoint2D& p, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseMove(&window, at(p));
        QTest::mouseClick(&window, button, Qt::NoModifier, at(p));
    }
    // A press, moves in steps and a release, in window pixels.
    void drag(const QPoint& from, const QPoint& to, int moves)
    {
        QTest::mouseMove(&window, from);
        QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= moves; ++i)
            QTest::mouseMove(&window, from + (to - from) * i / moves);
        QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, to);
    }

    BodySculpting::BodyModel* person() const { return project->inq_body_model(0); }
    const Skeleton& skeleton() const { return person()->inq_skeleton(); }
    VPoint2D joint(int j) const
    {
        return j == belly ? person()->inq_belly_button() : skeleton().inq_vertex_position(static_cast<unsigned>(j));
    }
    bool bone_valid(unsigned edge) const { return skeleton().inq_edge(edge)->is_valid(); }
    int undo_index() const { return main->inq_undo_stack()->index(); }

    // The person's skeleton (joints, pins, bones) and belly button as bytes: equal bytes,
    // equal markup.
    std::string person_bytes() const
    {
        ZByteBuffer bytes;
        {
            ZWMemory out(&bytes);
            skeleton().write(out);
        }
        std::string s(reinterpret_cast<const char*>(bytes.data), static_cast<size_t>(bytes.size));
        const VPoint2D b = person()->inq_belly_button();
        return s + "|" + std::to_string(b.x) + "," + std::to_string(b.y) + "," + (b.valid ? "1" : "0");
    }

    // Every joint placed at the figure through the mode's own steps.
    void place_figure()
    {
        for (int j : TorvaneModeMarkupSkeleton::placing_order)
            ASSERT_TRUE(mode->place_current_joint(figure.at(j))) << j;
        ASSERT_FALSE(mode->inq_placing());
    }

    ReportCapture quiet;
    std::string photo_path;
    TorvaneSession* session = nullptr;
    TorvaneSignals* hub = nullptr;
    BodySculpting::BodyModelProject* project = nullptr;
    TorvaneModeMarkupFace* face_mode_ = nullptr;
    TorvaneModeMarkupSkeleton* mode = nullptr;
    TorvaneDrawSkeleton* draw = nullptr;
    std::unique_ptr<QSignalSpy> allowed;
    std::unique_ptr<QSignalSpy> arrows;
    std::unique_ptr<QSignalSpy> help;
    std::unique_ptr<QSignalSpy> stages;
};

} // namespace

// Without a positioner model the stage asks for the joints in placing rank order: a click
// places the joint asked for, a right click goes back, 'h' hides the bone ending at the
// joint, 's' skips a limb joint. Every step is one undo step that undoes exactly, and the
// drawer's placing members follow. After the last joint the regime ends and the curve
// stage becomes reachable.
TEST_F(SkeletonStageTest, PlacingWalksTheJointsAndEveryStepUndoesExactly)
{
    ASSERT_NO_FATAL_FAILURE(reach_skeleton_stage());
    EXPECT_EQ(stages->last().at(0).toInt(), 3);
    ASSERT_GE(help->count(), 1);
    EXPECT_EQ(help->last().at(0).toString(), QStringLiteral("markup_skeleton"));
    EXPECT_TRUE(session->inq_progress()->inq_been_in_skeleton_mode());
    ASSERT_TRUE(mode->inq_placing());
    EXPECT_EQ(allowed->count(), 0);
    ASSERT_GE(arrows->count(), 1);
    EXPECT_FALSE(arrows->last().at(0).toBool());
    // Only forehead and chin come with the face.
    EXPECT_TRUE(joint(0).valid);
    EXPECT_TRUE(joint(1).valid);
    for (int j = 2; j < 16; ++j)
        EXPECT_FALSE(joint(j).valid) << j;

    struct Step
    {
        char action;  // 'p' click, 'b' right click, 'h' and 's' keys
        int asked;    // the joint asked for before the step
        VPoint2D at;  // where the click goes (the pointer for the keys)
        int previous; // the drawer's previous joint after the step
    };
    const VPoint2D t7b(110, 155);
    const std::vector<Step> steps = {
        {'p', 6, figure.at(6), 6},   {'p', 7, figure.at(7), 7},  {'h', 8, figure.at(8), 7},
        {'b', 8, figure.at(8), 6},   {'p', 7, t7b, 7},           {'p', 8, figure.at(8), 8},
        {'p', 3, figure.at(3), 3},   {'p', 4, figure.at(4), 4},  {'p', 5, figure.at(5), 5},
        {'p', 16, figure.at(16), 16}, {'p', 13, figure.at(13), 13}, {'p', 14, figure.at(14), 14},
        {'p', 15, figure.at(15), 15}, {'p', 10, figure.at(10), 10}, {'p', 11, figure.at(11), 11},
        {'s', 12, figure.at(12), -1},
    };
    std::vector<std::string> before;
    std::vector<TorvaneModeMarkupSkeleton::PlacingState> states;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(std::string(1, s.action) + " " + std::to_string(s.asked));
        ASSERT_EQ(mode->inq_current_joint(), s.asked);
        // The joint asked for follows the pointer, which picks it for its labels.
        QTest::mouseMove(&window, at(s.at));
        const VPoint2D pointed = image_point(at(s.at));
        EXPECT_TRUE(draw->placing);
        EXPECT_EQ(draw->current_joint, s.asked);
        EXPECT_LT(draw->inq_joint_position(s.asked).inq_dist(pointed), 1e-9);
        if (s.asked != belly) {
            EXPECT_TRUE(draw->hovered);
            EXPECT_EQ(draw->active_joint, s.asked);
        }
        if (i == 8) {
            // The left wrist asked for, with the back label at the elbow and the bone label.
            wait_for_window_at_rest(&window, main.get());
            save_test_picture(scene_picture(), "markup_skeleton_placing");
        }
        before.push_back(person_bytes());
        states.push_back(mode->inq_placing_state());
        const int index = undo_index();
        const bool bone_before = s.asked == 8 ? bone_valid(7) : true;
        switch (s.action) {
        case 'p': QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, at(s.at)); break;
        case 'b': QTest::mouseClick(&window, Qt::RightButton, Qt::NoModifier, at(s.at)); break;
        case 'h': QTest::keyClick(&window, Qt::Key_H); break;
        case 's': QTest::keyClick(&window, Qt::Key_S); break;
        }
        EXPECT_EQ(undo_index(), index + 1);
        EXPECT_EQ(draw->previous_joint, s.previous);
        switch (s.action) {
        case 'p':
            EXPECT_LT(joint(s.asked).inq_dist(pointed), 1e-9);
            EXPECT_TRUE(joint(s.asked).valid);
            if (s.asked != belly) {
                EXPECT_TRUE(skeleton().inq_vertex(static_cast<unsigned>(s.asked))->inq_pinned_flag());
            }
            break;
        case 'b':
            EXPECT_FALSE(joint(7).valid);
            EXPECT_EQ(mode->inq_current_joint(), 7);
            break;
        case 'h': EXPECT_EQ(bone_valid(7), !bone_before); break;
        default: break;
        }
    }

    // The regime has ended: the skipped ankle stays unplaced and its bone hidden; the
    // hidden right lower arm stays hidden; chest and pelvis follow shoulders and hips.
    EXPECT_FALSE(mode->inq_placing());
    EXPECT_FALSE(draw->placing);
    EXPECT_FALSE(joint(12).valid);
    EXPECT_FALSE(bone_valid(13));
    EXPECT_FALSE(bone_valid(7));
    EXPECT_TRUE(bone_valid(6));
    const VPoint2D shoulders = (joint(6) + joint(3)) * 0.5;
    const VPoint2D hips = (joint(13) + joint(10)) * 0.5;
    EXPECT_LT(joint(2).inq_dist(VPoint2D(shoulders.x + 0.1 * (hips.x - shoulders.x),
                                         shoulders.y + 0.1 * (hips.y - shoulders.y))), 1e-9);
    EXPECT_LT(joint(9).inq_dist(VPoint2D(shoulders.x + 0.9 * (hips.x - shoulders.x),
                                         shoulders.y + 0.9 * (hips.y - shoulders.y))), 1e-9);
    ASSERT_GE(allowed->count(), 1);
    EXPECT_EQ(allowed->last().at(0).toInt(), 4);
    EXPECT_TRUE(arrows->last().at(0).toBool());
    EXPECT_FALSE(arrows->last().at(1).toBool());
    // The help turns from placing the joints to checking them.
    EXPECT_EQ(help->last().at(0).toString(), QStringLiteral("markup_skeleton_check"));
    QTest::mouseMove(&window, at(joint(4)));
    wait_for_window_at_rest(&window, main.get());
    save_test_picture(scene_picture(), "markup_skeleton_finished");

    // Progress flags and the modified mark after an undo and a redo.
    const std::string finished = person_bytes();
    for (int k = 0; k < 2; ++k) {
        session->inq_progress()->reset_changed_flags();
        session->set_modified(false);
        if (k == 0)
            main->inq_undo_stack()->undo();
        else
            main->inq_undo_stack()->redo();
        EXPECT_TRUE(session->inq_progress()->inq_vertices_changed()) << k;
        EXPECT_FALSE(session->inq_progress()->inq_face_changed()) << k;
        EXPECT_FALSE(session->inq_progress()->inq_curves_changed()) << k;
        EXPECT_TRUE(session->inq_modified()) << k;
    }
    EXPECT_EQ(person_bytes(), finished);

    // Undo walks back through every step exactly, placing state included; redo comes
    // forward again.
    for (std::size_t i = steps.size(); i-- > 0;) {
        main->inq_undo_stack()->undo();
        EXPECT_EQ(person_bytes(), before[i]) << i;
        EXPECT_TRUE(mode->inq_placing_state() == states[i]) << i;
        EXPECT_EQ(mode->inq_current_joint(), steps[i].asked) << i;
    }
    EXPECT_TRUE(draw->placing);
    for (std::size_t i = 0; i < steps.size(); ++i)
        main->inq_undo_stack()->redo();
    EXPECT_EQ(person_bytes(), finished);
    EXPECT_FALSE(mode->inq_placing());

    main->nextButtonPressed();
    EXPECT_EQ(main_mode_name(), QStringLiteral("MARKUP_ADJUST_CURVE"));
}

// Steps that do not apply push nothing: going back from the first joint, 'h' where no
// limb bone ends at the joint asked for, and any placing step once the regime has ended.
// ('s' applies at every joint, a shoulder too.)
TEST_F(SkeletonStageTest, PlacingStepsThatDoNotApplyPushNothing)
{
    ASSERT_NO_FATAL_FAILURE(reach_skeleton_stage());
    const std::string start = person_bytes();
    const int index = undo_index();
    EXPECT_EQ(mode->inq_current_joint(), 6);
    EXPECT_FALSE(mode->step_back());
    EXPECT_FALSE(mode->toggle_current_bone());
    EXPECT_EQ(undo_index(), index);
    EXPECT_EQ(person_bytes(), start);
    ASSERT_NO_FATAL_FAILURE(place_figure());
    const std::string placed = person_bytes();
    const int placed_index = undo_index();
    EXPECT_FALSE(mode->place_current_joint(VPoint2D(10, 10)));
    EXPECT_FALSE(mode->step_back());
    EXPECT_FALSE(mode->toggle_current_bone());
    EXPECT_FALSE(mode->skip_current_joint());
    EXPECT_EQ(undo_index(), placed_index);
    EXPECT_EQ(person_bytes(), placed);
    // Leaving and coming back keeps the regime ended; an undo in another stage takes the
    // last joint back, and the stage asks for it again on return.
    main->gotoCPPMarkupStage(2);
    main->gotoCPPMarkupStage(3);
    EXPECT_FALSE(mode->inq_placing());
    main->gotoCPPMarkupStage(2);
    main->inq_undo_stack()->undo();
    EXPECT_FALSE(joint(12).valid);
    main->gotoCPPMarkupStage(3);
    ASSERT_EQ(main->inq_main_mode(), mode);
    EXPECT_TRUE(mode->inq_placing());
    EXPECT_EQ(mode->inq_current_joint(), 12);
    EXPECT_TRUE(mode->inq_skeleton_draw()->placing);
    EXPECT_FALSE(arrows->last().at(0).toBool());

    // A skeleton whose joints are all placed (a fitted one) with the belly button not
    // placed is adjusted by dragging: nothing is asked for.
    ASSERT_TRUE(mode->place_current_joint(figure.at(12)));
    person()->set_belly_button(VPoint2D(150, 175), false);
    main->gotoCPPMarkupStage(2);
    main->gotoCPPMarkupStage(3);
    EXPECT_FALSE(mode->inq_placing());
}

// A drag moves the joint and pins it there as one undo step, however many moves it makes;
// a second drag of the same joint is a step of its own; moves of less than 1 image unit
// push nothing; the belly button moves alone; Escape takes a drag back. With edited
// copies of the person, the edits start again from the markup.
TEST_F(SkeletonStageTest, DragIsOneUndoStep)
{
    ASSERT_NO_FATAL_FAILURE(reach_skeleton_stage());
    ASSERT_NO_FATAL_FAILURE(place_figure());
    project->reset_target_body_models(true);
    ASSERT_EQ(project->inq_no_target_body_models(), 1);
    const std::string placed = person_bytes();
    int index = undo_index();

    QSignalSpy edited(mode, &TorvaneModeMarkupSkeleton::vertexEdited);
    QSignalSpy modified(hub, &TorvaneSignals::windowModified);
    const QPoint from = at(joint(5));
    const QPoint to = from + QPoint(25, -15);
    drag(from, to, 7);
    EXPECT_EQ(undo_index(), index + 1);
    EXPECT_GE(edited.count(), 1);
    EXPECT_GE(modified.count(), edited.count());
    EXPECT_LT(joint(5).inq_dist(image_point(to)), 1e-9);
    EXPECT_TRUE(skeleton().inq_vertex(5)->inq_pinned_flag());
    EXPECT_LT(draw->inq_joint_position(5).inq_dist(joint(5)), 1e-9);
    const std::string first_drag = person_bytes();
    // The edited copy follows the markup.
    {
        ZByteBuffer a, b;
        {
            ZWMemory out_a(&a);
            project->inq_target_body_model(0)->inq_skeleton().write(out_a);
            ZWMemory out_b(&b);
            skeleton().write(out_b);
        }
        ASSERT_EQ(a.size, b.size);
        EXPECT_EQ(std::memcmp(a.data, b.data, static_cast<size_t>(a.size)), 0);
    }

    const QPoint again = to + QPoint(-10, 20);
    drag(to, again, 3);
    EXPECT_EQ(undo_index(), index + 2);
    const std::string second_drag = person_bytes();

    // One window pixel is less than one image unit here.
    const QPoint near = at(joint(5));
    ASSERT_LT(image_point(near).inq_dist(image_point(near + QPoint(1, 0))), 1.0);
    drag(near, near + QPoint(1, 0), 1);
    EXPECT_EQ(undo_index(), index + 2);
    EXPECT_EQ(person_bytes(), second_drag);

    main->inq_undo_stack()->undo();
    EXPECT_EQ(person_bytes(), first_drag);
    main->inq_undo_stack()->undo();
    EXPECT_EQ(person_bytes(), placed);
    EXPECT_LT(draw->inq_joint_position(5).inq_dist(figure.at(5)), 1e-9);
    main->inq_undo_stack()->redo();
    main->inq_undo_stack()->redo();
    EXPECT_EQ(person_bytes(), second_drag);

    // The belly button moves alone.
    index = undo_index();
    const std::string skeleton_only = person_bytes().substr(0, person_bytes().find('|'));
    const QPoint belly_from = at(joint(belly));
    drag(belly_from, belly_from + QPoint(0, 12), 4);
    EXPECT_EQ(undo_index(), index + 1);
    EXPECT_EQ(person_bytes().substr(0, person_bytes().find('|')), skeleton_only);
    EXPECT_LT(joint(belly).inq_dist(image_point(belly_from + QPoint(0, 12))), 1e-9);
    EXPECT_TRUE(joint(belly).valid);

    // Escape during a drag: the project and the drawer are back where the drag began.
    const std::string before_cancel = person_bytes();
    const QPoint knee = at(joint(11));
    QTest::mouseMove(&window, knee);
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, knee);
    QTest::mouseMove(&window, knee + QPoint(10, 5));
    QTest::mouseMove(&window, knee + QPoint(20, 10));
    EXPECT_NE(person_bytes(), before_cancel);
    QTest::keyClick(&window, Qt::Key_Escape);
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, knee + QPoint(20, 10));
    EXPECT_EQ(person_bytes(), before_cancel);
    EXPECT_LT(draw->inq_joint_position(11).inq_dist(joint(11)), 1e-9);
}

// With a trained positioner in the data folder the person comes with every joint placed
// (not pinned) and the stage adjusts at once; a drag pins the joint and the others
// follow it as the positioner places them.
TEST_F(SkeletonStageTest, PositionerPlacesTheRestAndFollowsAMove)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    write_file(data.filePath(QStringLiteral("skeletons.bin")), training_file_bytes(make_training_set(150, 23)));
    ScopedDataFolder scoped(data.path());
    {
        const BodySculpting::SkeletonPositionerMoG trained("rotated_x_y", 2);
        ASSERT_TRUE(trained.write(OrvixVisionLib::VString(
            data.filePath(QStringLiteral("skeleton_positioner.bin")).toUtf8().constData())));
    }
    ASSERT_NO_FATAL_FAILURE(reach_skeleton_stage());
    EXPECT_FALSE(mode->inq_placing());
    EXPECT_FALSE(draw->placing);
    for (int j = 0; j < 16; ++j)
        EXPECT_TRUE(joint(j).valid) << j;
    EXPECT_FALSE(skeleton().inq_vertex(5)->inq_pinned_flag());
    ASSERT_GE(allowed->count(), 1);
    EXPECT_EQ(allowed->last().at(0).toInt(), 4);

    // The oracle: the project's positioner run on the skeleton with the wrist pinned there.
    const QPoint from = at(joint(5));
    const QPoint to = from + QPoint(20, 25);
    Skeleton expected = skeleton();
    expected.set_vertex_position(5, image_point(to));
    project->inq_skeleton_positioner()->position_skeleton(expected, photo_width, photo_height);
    const int index = undo_index();
    drag(from, to, 5);
    EXPECT_EQ(undo_index(), index + 1);
    EXPECT_TRUE(skeleton().inq_vertex(5)->inq_pinned_flag());
    for (int j = 0; j < 16; ++j)
        EXPECT_LT(joint(j).inq_dist(expected.inq_vertex_position(static_cast<unsigned>(j))), 1e-6) << j;
}
