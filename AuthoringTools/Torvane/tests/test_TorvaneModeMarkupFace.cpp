// The face and gender stages of the markup driven the way the user drives them: a real
// main object connected to canvases in a Qt Quick scene, a photograph opened by the
// session, and clicks and drags sent to the window.
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneImageCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawFace.h"
#include "AuthoringTools/Torvane/Modes/CommandMarkupFaceBox.h"
#include "AuthoringTools/Torvane/Modes/CommandMarkupFaceGender.h"
#include "AuthoringTools/Torvane/Modes/CommandMarkupFaceNew.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupFace.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneResources.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/CanvasSceneTestSupport.h"
#include "AuthoringTools/Torvane/tests/MarkupProjectTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "AuthoringTools/Torvane/Session/TorvaneBackgroundJob.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QQmlContext>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;

namespace {

constexpr int photo_width = 300;
constexpr int photo_height = 400;
// The side of the box a click places: an eighth of the photograph's shorter side, in
// whole pixels.
constexpr double placed_side = 37.0;

class MarkupFaceTest : public CanvasSceneFixture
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
        // A seeded picture: a ramp under a few blocks.
        cv::Mat photo(photo_height, photo_width, CV_8UC3);
        cv::randu(photo, cv::Scalar(40, 60, 80), cv::Scalar(90, 140, 200));
        photo(cv::Rect(120, 80, 60, 80)).setTo(cv::Scalar(120, 170, 230));
        const std::string photo_path = folder.filePath(QStringLiteral("person.jpg")).toStdString();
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
        messages = std::make_unique<QSignalSpy>(hub, &TorvaneSignals::showMessageDialog);
        male_female = std::make_unique<QSignalSpy>(hub, &TorvaneSignals::showMaleFemaleDialog);
        stages = std::make_unique<QSignalSpy>(hub, &TorvaneSignals::gotoQMLMarkupStage);
        missed = std::make_unique<QSignalSpy>(hub, &TorvaneSignals::showMissedFaceBox);

        ASSERT_TRUE(session->open(QUrl::fromLocalFile(QString::fromStdString(photo_path)).toString()));
        mode = qobject_cast<TorvaneModeMarkupFace*>(main->inq_main_mode());
        ASSERT_NE(mode, nullptr);
        ASSERT_NE(mode->inq_face_draw(), nullptr);
        EXPECT_TRUE(mode->inq_choose_subject());
        // The main object installs a face finder. These tests place and fit the face box
        // by hand, as without one (the installed finder's own window tests are
        // MarkupFaceFinderWindow); the tests of the finder hook install their own.
        EXPECT_TRUE(mode->has_face_finder());
        mode->set_face_finder(nullptr);
        project = session->inq_project();
    }

    // The window point showing an image point of the right canvas, and back.
    QPointF window_point(const VPoint2D& p) const
    {
        const QPointF widget = mode->inq_draw_canvas()->inq_transform().map(QPointF(p.x, p.y));
        return main->inq_right_canvas()->mapToScene(widget);
    }
    VPoint2D image_point(const QPoint& window_pos) const
    {
        const QPointF local = main->inq_right_canvas()->mapFromScene(QPointF(window_pos));
        const QPointF p = mode->inq_draw_canvas()->inq_transform().inverted().map(local);
        return VPoint2D(p.x(), p.y());
    }
    QPoint at(const VPoint2D& p) const { return window_point(p).toPoint(); }

    void click(const VPoint2D& p)
    {
        QTest::mouseMove(&window, at(p));
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, at(p));
    }
    // A press, moves in steps and a release, in window pixels.
    void drag(const QPoint& from, const QPoint& to)
    {
        QTest::mouseMove(&window, from);
        QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(&window, from + (to - from) * i / 4);
        QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, to);
    }

    // The face job has ended and its answer has been used.
    void wait_for_finder()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !mode->inq_finding_face(); }, 10000)) << "the finder never answered";
    }

    BodySculpting::BodyModel* person(int i) const { return project->inq_body_model(static_cast<unsigned>(i)); }
    VRect face_rect(int i) const { return person(i)->inq_face()->inq_face_rect(); }
    VPoint2D joint(int i, unsigned j) const { return person(i)->inq_skeleton().inq_vertex(j)->inq_position(); }

    ReportCapture quiet;
    TorvaneSession* session = nullptr;
    TorvaneSignals* hub = nullptr;
    TorvaneModeMarkupFace* mode = nullptr;
    BodySculpting::BodyModelProject* project = nullptr;
    std::unique_ptr<QSignalSpy> messages;
    std::unique_ptr<QSignalSpy> male_female;
    std::unique_ptr<QSignalSpy> stages;
    std::unique_ptr<QSignalSpy> missed;
};

void expect_rect_near(const VRect& r, const VRect& expected, double tolerance)
{
    EXPECT_NEAR(r.centre.x, expected.centre.x, tolerance);
    EXPECT_NEAR(r.centre.y, expected.centre.y, tolerance);
    EXPECT_NEAR(r.width, expected.width, tolerance);
    EXPECT_NEAR(r.height, expected.height, tolerance);
    EXPECT_NEAR(r.angle, expected.angle, 1e-9);
}

} // namespace

// Without a face finder a click places a face box of an eighth of the shorter side at the
// click, says once that there is no finder, and opens the male/female choice; undo
// takes the person away and goes back to stage 1; the next click says nothing more.
TEST_F(MarkupFaceTest, ClickWithoutFaceFinderPlacesTheBoxAndSaysSoOnce)
{
    EXPECT_EQ(project->inq_no_body_models(), 0);
    EXPECT_FALSE(mode->inq_face_draw()->visible);
    const VPoint2D click_at(150, 120);
    click(click_at);
    ASSERT_EQ(project->inq_no_body_models(), 1);
    EXPECT_EQ(messages->count(), 1);
    // The click reaches the image through whole window pixels.
    const VPoint2D clicked = image_point(at(click_at));
    const VRect expected(clicked, placed_side, placed_side, 0.0);
    expect_rect_near(face_rect(0), expected, 1e-9);
    // Forehead and chin on the middles of the top and bottom sides.
    EXPECT_NEAR(joint(0, 0).x, clicked.x, 1e-9);
    EXPECT_NEAR(joint(0, 0).y, clicked.y - placed_side / 2, 1e-9);
    EXPECT_NEAR(joint(0, 1).y, clicked.y + placed_side / 2, 1e-9);
    EXPECT_FALSE(session->inq_face_located());
    EXPECT_EQ(session->inq_current_person(), 0);
    EXPECT_FALSE(mode->inq_choose_subject());
    ASSERT_GE(male_female->count(), 1);
    EXPECT_TRUE(male_female->last().at(0).toBool());
    ASSERT_GE(stages->count(), 1);
    EXPECT_EQ(stages->last().at(0).toInt(), 2);
    EXPECT_TRUE(session->inq_modified());
    EXPECT_TRUE(session->inq_progress()->inq_face_changed());
    EXPECT_TRUE(session->inq_progress()->inq_been_in_gender_mode());
    EXPECT_EQ(main->inq_undo_stack()->count(), 1);
    EXPECT_TRUE(mode->inq_face_draw()->visible);
    EXPECT_EQ(mode->inq_face_draw()->rect, face_rect(0));

    // The box on the washed-out photograph, with the hover text under it.
    QTest::mouseMove(&window, at(clicked) + QPoint(2, 1));
    EXPECT_TRUE(mode->inq_face_draw()->inq_pointer_inside());
    wait_for_window_at_rest(&window, main.get());
    save_test_picture(scene_picture(), "markup_face_box");

    main->inq_undo_stack()->undo();
    EXPECT_EQ(project->inq_no_body_models(), 0);
    EXPECT_TRUE(mode->inq_choose_subject());
    EXPECT_FALSE(mode->inq_face_draw()->visible);
    EXPECT_FALSE(male_female->last().at(0).toBool());
    EXPECT_EQ(stages->last().at(0).toInt(), 1);
    EXPECT_FALSE(session->inq_progress()->inq_been_in_gender_mode());

    click(VPoint2D(100, 300));
    EXPECT_EQ(project->inq_no_body_models(), 1);
    EXPECT_EQ(messages->count(), 1);
    // A click away from the box in stage 1 moves it there.
    stages->clear();
    mode->set_choose_subject(true);
    click(VPoint2D(200, 100));
    EXPECT_EQ(project->inq_no_body_models(), 1);
    expect_rect_near(face_rect(0), VRect(image_point(at(VPoint2D(200, 100))), placed_side, placed_side, 0.0), 1e-9);
    EXPECT_EQ(main->inq_undo_stack()->count(), 2);
}

// A drag inside the box moves the person with it; a drag from a corner resizes the box
// as a square about the opposite corner; each drag is one undo step that restores the
// person exactly.
TEST_F(MarkupFaceTest, DraggingTheBoxMovesOrResizesThePersonOneStepEach)
{
    click(VPoint2D(150, 150));
    ASSERT_EQ(project->inq_no_body_models(), 1);
    const VRect placed = face_rect(0);
    const std::string placed_bytes = people_bytes(*project);

    const QPoint from = at(placed.centre);
    const QPoint to = from + QPoint(30, -20);
    drag(from, to);
    EXPECT_EQ(main->inq_undo_stack()->count(), 2);
    const VPoint2D travel = image_point(to) - image_point(from);
    VRect moved = placed;
    moved.centre = placed.centre + travel;
    expect_rect_near(face_rect(0), moved, 1e-6);
    EXPECT_NEAR(joint(0, 0).x, moved.centre.x, 1e-6);
    EXPECT_NEAR(joint(0, 0).y, moved.centre.y - placed_side / 2, 1e-6);
    EXPECT_EQ(mode->inq_face_draw()->rect, face_rect(0));

    // From just inside the bottom-right corner, outwards.
    const VRect before_resize = face_rect(0);
    const std::string moved_bytes = people_bytes(*project);
    const QPoint corner = at(before_resize.inq_bottom_right() - VPoint2D(2, 2));
    const QPoint out = corner + QPoint(24, 10);
    drag(corner, out);
    EXPECT_EQ(main->inq_undo_stack()->count(), 3);
    const VRect resized = face_rect(0);
    EXPECT_NEAR(resized.inq_top_left().x, before_resize.inq_top_left().x, 1e-6);
    EXPECT_NEAR(resized.inq_top_left().y, before_resize.inq_top_left().y, 1e-6);
    EXPECT_NEAR(resized.width, resized.height, 1e-9);
    EXPECT_NEAR(resized.width, image_point(out).x - before_resize.inq_top_left().x, 1e-6);
    // The chin follows the box.
    EXPECT_NEAR(joint(0, 1).y, resized.inq_bottom_left().y, 1e-6);
    save_test_picture(scene_picture(), "markup_face_resized");

    main->inq_undo_stack()->undo();
    EXPECT_EQ(people_bytes(*project), moved_bytes);
    main->inq_undo_stack()->undo();
    EXPECT_EQ(people_bytes(*project), placed_bytes);
    EXPECT_EQ(mode->inq_face_draw()->rect, placed);
    main->inq_undo_stack()->redo();
    expect_rect_near(face_rect(0), moved, 1e-6);
}

// The gender choice is one undo step that goes on to the fitting; undone, the markup is
// back at the choice with the person as before.
TEST_F(MarkupFaceTest, GenderChoiceGoesToFittingAndUndoComesBack)
{
    click(VPoint2D(150, 120));
    ASSERT_EQ(project->inq_no_body_models(), 1);
    ASSERT_TRUE(person(0)->inq_face()->is_female());
    const std::string placed_bytes = people_bytes(*project);
    session->inq_progress()->reset_changed_flags();

    mode->set_gender_and_goto_model_fitting(false);
    EXPECT_FALSE(person(0)->inq_face()->is_female());
    EXPECT_TRUE(session->inq_progress()->inq_gender_changed());
    EXPECT_FALSE(session->inq_progress()->inq_face_changed());
    ASSERT_NE(main->inq_main_mode(), nullptr);
    EXPECT_EQ(main->inq_main_mode()->inq_name(), QStringLiteral("MARKUP_VIEW_MAYBE_ADJUST"));
    EXPECT_FALSE(male_female->last().at(0).toBool());
    EXPECT_EQ(main->inq_undo_stack()->count(), 2);

    main->inq_undo_stack()->undo();
    EXPECT_EQ(people_bytes(*project), placed_bytes);
    EXPECT_EQ(main->inq_main_mode()->inq_name(), QStringLiteral("MARKUP_FACE"));
    EXPECT_FALSE(mode->inq_choose_subject());
    EXPECT_TRUE(male_female->last().at(0).toBool());
    EXPECT_EQ(stages->last().at(0).toInt(), 2);
    EXPECT_TRUE(mode->inq_face_draw()->visible);

    main->inq_undo_stack()->redo();
    EXPECT_FALSE(person(0)->inq_face()->is_female());
}

// With a face finder: a face around the click becomes the person as found; no face
// there asks the user, and the user's yes places the default box at that click. The
// finder gets a copy of the photograph and runs on a thread of its own.
TEST_F(MarkupFaceTest, FaceFinderFoundAndMissedFaces)
{
    OrvixFaceLib::VFaceDetection found;
    found.rect = VRect(VPoint2D(100, 110), 56, 56, 0.1);
    found.yaw_class = 1;
    found.score = 0.75;
    std::atomic<int> asked{0};
    std::atomic<bool> on_gui_thread{false};
    std::atomic<int> seen_width{0}, seen_height{0};
    mode->set_face_finder([&](const OrvixVisionLib::VImage& photograph, const VPoint2D&,
                              TorvaneBackgroundJob::Control&) {
        ++asked;
        on_gui_thread = QThread::currentThread() == qApp->thread();
        seen_width = photograph.inq_no_cols();
        seen_height = photograph.inq_no_rows();
        return std::vector<OrvixFaceLib::VFaceDetection>{found};
    });
    QObject::connect(hub, &TorvaneSignals::showMissedFaceBox, mode, &TorvaneModeMarkupFace::missed_face_and_confirmed);

    click(VPoint2D(105, 112));
    ASSERT_NO_FATAL_FAILURE(wait_for_finder());
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(on_gui_thread);
    EXPECT_EQ(seen_width, photo_width);
    EXPECT_EQ(seen_height, photo_height);
    ASSERT_EQ(project->inq_no_body_models(), 1);
    EXPECT_EQ(face_rect(0), found.rect);
    EXPECT_EQ(person(0)->inq_face()->inq_detection().yaw_class, 1);
    EXPECT_DOUBLE_EQ(person(0)->inq_face()->inq_detection().score, 0.75);
    EXPECT_TRUE(session->inq_face_located());
    EXPECT_EQ(missed->count(), 0);
    EXPECT_EQ(messages->count(), 0);

    main->inq_undo_stack()->undo();
    const VPoint2D away(220, 320);
    click(away);
    ASSERT_NO_FATAL_FAILURE(wait_for_finder());
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(missed->count(), 1);
    ASSERT_EQ(project->inq_no_body_models(), 1);
    EXPECT_FALSE(session->inq_face_located());
    expect_rect_near(face_rect(0), VRect(image_point(at(away)), placed_side, placed_side, 0.0), 1e-9);
    // An answer without a pending click does nothing.
    mode->missed_face_and_confirmed();
    EXPECT_EQ(project->inq_no_body_models(), 1);
}

// While the finder looks, the GUI thread goes on (a 16 ms timer keeps ticking), the
// window is covered by the job's progress, and clicks are refused rather than queued
// into a second search; the person comes when the finder answers.
TEST_F(MarkupFaceTest, FinderLooksWhileTheWindowGoesOnAndFurtherClicksWait)
{
    OrvixFaceLib::VFaceDetection found;
    found.rect = VRect(VPoint2D(150, 150), 60, 60, 0.0);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> asked{0};
    mode->set_face_finder([&asked, released, found](const OrvixVisionLib::VImage&, const VPoint2D&,
                                                    TorvaneBackgroundJob::Control& control) {
        ++asked;
        control.report_progress(40.0);
        released.wait_for(std::chrono::seconds(5));
        return std::vector<OrvixFaceLib::VFaceDetection>{found};
    });
    // The finder is let go whatever the test asserts, so the job's thread ends.
    struct Release
    {
        std::promise<void>& p;
        bool done = false;
        void now()
        {
            if (!done)
                p.set_value();
            done = true;
        }
        ~Release() { now(); }
    } let_go{release};

    click(VPoint2D(150, 150));
    EXPECT_TRUE(mode->inq_finding_face());
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(16);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 5 && session->inq_face_job()->inq_progress() >= 40.0; }, 30000));
    EXPECT_TRUE(mode->inq_finding_face());
    EXPECT_EQ(project->inq_no_body_models(), 0);
    click(VPoint2D(100, 100));
    EXPECT_EQ(asked, 1);

    let_go.now();
    ASSERT_NO_FATAL_FAILURE(wait_for_finder());
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(project->inq_no_body_models(), 1);
    EXPECT_EQ(face_rect(0), found.rect);
}

// The finder's answer is used only for the click of this stage without a person: a
// cancelled search, one whose stage was left and one whose mode ended place nothing.
TEST_F(MarkupFaceTest, AnswerComingBackToAnotherStateIsDropped)
{
    OrvixFaceLib::VFaceDetection found;
    found.rect = VRect(VPoint2D(150, 150), 60, 60, 0.0);
    struct Case
    {
        const char* name;
        std::function<void()> meanwhile;
    };
    const Case cases[] = {
        {"cancelled", [&] { session->cancel_job(); }},
        {"stage left", [&] { mode->set_choose_subject(false); }},
        {"mode ended", [&] { main->set_mode(QStringLiteral("NULL"), false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (main->inq_main_mode() != mode)
            main->set_mode(QStringLiteral("MARKUP_FACE"), false);
        mode->set_choose_subject(true);
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        // The finder ignores the cancel and answers a face at the click all the same.
        mode->set_face_finder([released, found](const OrvixVisionLib::VImage&, const VPoint2D&,
                                                TorvaneBackgroundJob::Control&) {
            released.wait_for(std::chrono::seconds(5));
            return std::vector<OrvixFaceLib::VFaceDetection>{found};
        });
        click(VPoint2D(150, 150));
        const bool started = mode->inq_finding_face();
        c.meanwhile();
        release.set_value();
        ASSERT_TRUE(started);
        ASSERT_NO_FATAL_FAILURE(wait_for_finder());
        EXPECT_EQ(project->inq_no_body_models(), 0);
        EXPECT_EQ(missed->count(), 0);
        EXPECT_EQ(messages->count(), 0);
    }
}

// A finder that fails says why, and the user places the face as without one.
TEST_F(MarkupFaceTest, FailingFinderIsToldAndTheBoxIsPlacedAtTheClick)
{
    mode->set_face_finder([](const OrvixVisionLib::VImage&, const VPoint2D&,
                             TorvaneBackgroundJob::Control&) -> std::vector<OrvixFaceLib::VFaceDetection> {
        throw std::runtime_error("the detector file is damaged");
    });
    const VPoint2D click_at(150, 120);
    click(click_at);
    ASSERT_NO_FATAL_FAILURE(wait_for_finder());
    ASSERT_EQ(messages->count(), 1);
    EXPECT_TRUE(messages->last().at(1).toString().contains(QStringLiteral("the detector file is damaged")));
    ASSERT_EQ(project->inq_no_body_models(), 1);
    expect_rect_near(face_rect(0), VRect(image_point(at(click_at)), placed_side, placed_side, 0.0), 1e-9);
    EXPECT_FALSE(session->inq_face_located());
}

// Each command's redo sets its own change flag and marks the document modified; its undo
// does the same and puts the people back byte for byte; steps that change nothing are
// dropped.
TEST_F(MarkupFaceTest, CommandsSetTheirChangeFlagAndUndoRestoresThePeople)
{
    OrvixFaceLib::VFaceDetection face;
    face.rect = VRect(VPoint2D(150, 100), 50, 50, 0.0);
    struct Case
    {
        const char* name;
        std::function<QUndoCommand*()> make;
        bool face_flag;
        bool gender_flag;
    };
    const Case cases[] = {
        {"new", [&] { return new CommandMarkupFaceNew(main.get(), face); }, true, false},
        {"box", [&] { return new CommandMarkupFaceBox(main.get(), 0, VRect(VPoint2D(140, 130), 60, 60, 0.2)); }, true,
         false},
        {"gender", [&] { return new CommandMarkupFaceGender(main.get(), 0, false); }, false, true},
    };
    QUndoStack* stack = main->inq_undo_stack();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = people_bytes(*project);
        session->inq_progress()->reset_changed_flags();
        session->set_modified(false);
        stack->push(c.make());
        EXPECT_NE(people_bytes(*project), before);
        EXPECT_TRUE(session->inq_modified());
        EXPECT_EQ(session->inq_progress()->inq_face_changed(), c.face_flag);
        EXPECT_EQ(session->inq_progress()->inq_gender_changed(), c.gender_flag);
        EXPECT_FALSE(session->inq_progress()->inq_vertices_changed());
        const std::string after = people_bytes(*project);

        session->inq_progress()->reset_changed_flags();
        session->set_modified(false);
        stack->undo();
        EXPECT_EQ(people_bytes(*project), before);
        EXPECT_TRUE(session->inq_modified());
        EXPECT_EQ(session->inq_progress()->inq_face_changed(), c.face_flag);
        EXPECT_EQ(session->inq_progress()->inq_gender_changed(), c.gender_flag);
        stack->redo();
        EXPECT_EQ(people_bytes(*project), after);
    }
    ASSERT_EQ(project->inq_no_body_models(), 1);
    expect_rect_near(face_rect(0), VRect(VPoint2D(140, 130), 60, 60, 0.2), 1e-9);
    EXPECT_FALSE(person(0)->inq_face()->is_female());

    // Dropped: a second face over the first, a box that does not change, a person that
    // does not exist.
    const int count = stack->count();
    face.rect = face_rect(0);
    stack->push(new CommandMarkupFaceNew(main.get(), face));
    stack->push(new CommandMarkupFaceBox(main.get(), 0, face_rect(0)));
    stack->push(new CommandMarkupFaceBox(main.get(), 3, VRect(VPoint2D(10, 10), 20, 20, 0.0)));
    stack->push(new CommandMarkupFaceGender(main.get(), 2, true));
    EXPECT_EQ(stack->count(), count);
    EXPECT_EQ(project->inq_no_body_models(), 1);
}

// The male/female dialog of the interface, shown over the canvases: its buttons hand the
// choice to the face markup mode, which records it and goes on to the fitting.
TEST_F(MarkupFaceTest, MaleFemaleDialogButtonsChooseTheGender)
{
    click(VPoint2D(150, 120));
    ASSERT_EQ(project->inq_no_body_models(), 1);
    ASSERT_TRUE(male_female->last().at(0).toBool());

    // The window's table of colours and sizes, which the dialog reads as in the window.
    QQmlComponent table(&engine, QUrl(QStringLiteral("qrc:/Qml/Main/ApplicationProperties.qml")));
    std::unique_ptr<QObject> properties(table.create());
    ASSERT_NE(properties, nullptr) << table.errorString().toStdString();
    engine.rootContext()->setContextProperty(QStringLiteral("properties"), properties.get());
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Qml/Markup/MaleFemaleDialog.qml")));
    std::unique_ptr<QObject> object(component.beginCreate(engine.rootContext()));
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    auto* dialog = qobject_cast<QQuickItem*>(object.get());
    dialog->setParentItem(root.get());
    dialog->setProperty("markupMode", QVariant::fromValue<QObject*>(mode));
    component.completeCreate();
    EXPECT_FALSE(dialog->isVisible());
    // As the main window does on the hub's signal.
    dialog->setProperty("shown", true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->y() + dialog->height() <= root->height() + 0.5; }, 30000));
    wait_for_window_at_rest(&window, main.get());
    save_test_picture(scene_picture(), "markup_male_female_dialog");

    QQuickItem* male = dialog->findChild<QQuickItem*>(QStringLiteral("ButtonMale"));
    ASSERT_NE(male, nullptr);
    ASSERT_NE(dialog->findChild<QQuickItem*>(QStringLiteral("ButtonFemale")), nullptr);
    const QPoint centre = male->mapToScene(QPointF(male->width() / 2, male->height() / 2)).toPoint();
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_FALSE(person(0)->inq_face()->is_female());
    // The choice goes on to the fitting, which without model files goes on to the skeleton.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return main->inq_main_mode() && main->inq_main_mode()->inq_name() == QLatin1String("MARKUP_SKELETON"); },
        30000));
    EXPECT_FALSE(male_female->last().at(0).toBool());
}
