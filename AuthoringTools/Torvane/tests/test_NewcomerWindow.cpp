// What a newcomer meets in the real window on a real photograph (the football player of
// the opencv-doc package, fetched once into a cache folder outside the checkout, enlarged
// so that the test person stands inside it), driven with the mouse and the keys: the
// markup entered again from an editing section, the canvas titles, the help panel over
// the picture, the curve handles, the title of a recovered session and the undo button
// after the markup's Finish.
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/RealPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>
#include <QVariant>

using OrvixVisionLib::VPoint2D;

#include <memory>
#include <string>

namespace {

class NewcomerWindow : public SessionFixture
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void SetUp() override
    {
        std::string reason;
        photograph = enlarged_football_photograph(reason);
        if (photograph.isNull())
            GTEST_SKIP() << reason;
        engine = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override { engine.reset(); }

    // The photograph with the test person marked up on it.
    void open_marked_up()
    {
        ASSERT_TRUE(open_person_on(*session, photograph, path(QStringLiteral("messi.png"))));
        main->init_modes_for_project();
    }
    // Until no view moves any more and the canvases have drawn it.
    void settle()
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                for (TorvaneCanvas* canvas : {main->inq_left_canvas(), main->inq_right_canvas()})
                    if (canvas->inq_canvas()->is_view_animating())
                        return false;
                return !main->inq_view_manager()->is_animating();
            },
            10000));
        grab_window_picture(window);
    }
    QString mode_name() const { return main->inq_main_mode() ? main->inq_main_mode()->inq_name() : QString(); }
    bool wait_for_mode(const char* name)
    {
        return QTest::qWaitFor([&] { return mode_name() == QLatin1String(name); }, 10000);
    }
    QQuickItem* item(const char* name) const { return find_window_item(window, QLatin1String(name)); }
    void click_item_at(QQuickItem* it, const QPointF& local)
    {
        ASSERT_NE(it, nullptr);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, it->mapToScene(local).toPoint());
    }
    void click_header(const char* section)
    {
        QQuickItem* header = item(section);
        ASSERT_NE(header, nullptr);
        click_item_at(header, QPointF(header->width() / 3, 17));
    }
    // Message boxes over the window closed by their OK buttons (a platform without
    // windows sends the messages to the error output instead).
    void close_message_boxes()
    {
        QQuickItem* box = item("message_box");
        for (int i = 0; i < 4 && box != nullptr && box->isVisible(); ++i) {
            QQuickItem* ok = nullptr;
            for (QQuickItem* it : box->findChildren<QQuickItem*>())
                if (it->isVisible() && it->property("text").toString() == QLatin1String("OK"))
                    ok = it;
            ASSERT_NE(ok, nullptr);
            click_item_at(ok, QPointF(ok->width() / 2, ok->height() / 2));
            QTest::qWaitFor([box] { return !box->isVisible(); }, 2000);
        }
    }
    // The window's question, when it is shown as a box, answered with that button.
    void answer_question(const char* button)
    {
        QQuickItem* question = item("question_box");
        if (question == nullptr || !QTest::qWaitFor([question] { return question->isVisible(); }, 1000))
            return;
        for (QQuickItem* it : question->findChildren<QQuickItem*>())
            if (it->isVisible() && it->property("text").toString() == QLatin1String(button)) {
                click_item_at(it, QPointF(it->width() / 2, it->height() / 2));
                return;
            }
        ADD_FAILURE() << "no button " << button;
    }
    QString guide_text() const
    {
        const QQuickItem* guide = item("markup_guide");
        return guide && guide->isVisible() ? guide->property("text").toString() : QString();
    }
    QVariant workspace_property(const char* name) const
    {
        const QQuickItem* column = item("markup_section");
        QObject* workspace = column ? column->parent() : nullptr;
        while (workspace != nullptr && !workspace->property("openSection").isValid())
            workspace = workspace->parent();
        return workspace ? workspace->property(name) : QVariant();
    }

    QImage photograph;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
};

} // namespace

// The markup's header clicked in the skin section of a marked-up person: the skeleton
// stage takes over the canvases (not the face stage's first step), the skin selection's
// canvas and title are gone, and the canvas's title names the markup.
TEST_F(NewcomerWindow, MarkupEnteredFromTheSkinSectionOpensTheSkeletonStage)
{
    ASSERT_NO_FATAL_FAILURE(open_marked_up());
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    close_message_boxes();
    main->gotoRightMode(QStringLiteral("EDIT_SKIN"));
    ASSERT_TRUE(wait_for_mode("EDIT_SKIN"));
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    close_message_boxes();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace_property("leftTitle").toString() == QLatin1String("Skin selection"); }, 5000))
        << workspace_property("leftTitle").toString().toStdString();

    click_header("markup_section");
    ASSERT_TRUE(wait_for_mode("MARKUP_SKELETON")) << mode_name().toStdString();
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    close_message_boxes();
    settle();
    save_test_picture(grab_window_picture(window), "newcomer_markup_from_skin");
    EXPECT_TRUE(item("markup_section")->property("open").toBool());
    EXPECT_EQ(item("markup_section")->property("stage").toInt(), 3);
    EXPECT_TRUE(guide_text().startsWith(QStringLiteral("Step 3 of 5"))) << guide_text().toStdString();
    EXPECT_NE(workspace_property("leftTitle").toString(), QStringLiteral("Skin selection"));
    EXPECT_EQ(workspace_property("canvasVisibility").toString(), QStringLiteral("RIGHT_CANVAS_ONLY"));
    // The markup's canvas is not an "after" picture.
    EXPECT_EQ(workspace_property("rightTitle").toString(), QStringLiteral("markup"));
}

// Work recovered after a crash opens as it was left: at the zoom of the section it was
// autosaved in, and with the modified mark in the window's title.
TEST_F(NewcomerWindow, RecoveredWorkOpensAtItsZoomAndIsMarkedModified)
{
    ASSERT_NO_FATAL_FAILURE(open_marked_up());
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    close_message_boxes();
    auto* shape = qobject_cast<TorvaneModeEditShape*>(main->inq_mode_by_name(QStringLiteral("EDIT_SHAPE")));
    ASSERT_NE(shape, nullptr);
    shape->move_slider(QStringLiteral("waist"), -0.3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shape->has_pending_rewarp(); }, 10000));
    settle();
    const double zoom = main->inq_right_canvas()->inq_canvas()->inq_transform().m11();
    ASSERT_TRUE(session->inq_modified());

    // The autosave left behind as by a crash: a file no running instance holds.
    const QString own = session->inq_autosave_path(true);
    session->autosave_now();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(own) && !session->inq_saving(); }, 30000));
    const QString orphan = QDir(TorvaneSession::inq_autosave_folder(true)).filePath(QStringLiteral("autosave-gone.kzb"));
    ASSERT_TRUE(QFile::copy(own, orphan));
    TorvaneTestAnswers::set_answer(QStringLiteral("save_changes"), QStringLiteral("no"));
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "close_document"));
    answer_question("No");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->inq_file_is_open(); }, 10000));
    QFile::remove(own);

    // The next start: the window offers the work, the user takes it.
    engine.reset();
    main = make_main();
    session = main->inq_session();
    ASSERT_TRUE(session->autosave_file_exists());
    TorvaneTestAnswers::set_answer(QStringLiteral("autosave_offer"), QStringLiteral("yes"));
    engine = std::make_unique<QQmlApplicationEngine>();
    window = open_main_window(*engine, main.get(), qml_warnings);
    ASSERT_NE(window, nullptr);
    answer_question("Yes");
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->inq_file_is_open(); }, 30000));
    ASSERT_TRUE(wait_for_window_work(session));
    ASSERT_TRUE(wait_for_mode("EDIT_SHAPE"));
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    close_message_boxes();
    settle();
    save_test_picture(grab_window_picture(window), "newcomer_recovered");
    EXPECT_TRUE(session->inq_modified());
    EXPECT_TRUE(window->title().endsWith(QStringLiteral(" *"))) << window->title().toStdString();
    EXPECT_NEAR(main->inq_right_canvas()->inq_canvas()->inq_transform().m11(), zoom, 0.02 * zoom);
    TorvaneTestAnswers::clear_answers();
}

// The markup finished into the body shape section: the undo button is there and takes
// the Finish back, to the finished markup with its Finish and Adjust choice; Finish
// again goes on into the section, the slider values kept throughout.
TEST_F(NewcomerWindow, FinishingTheMarkupIsOneUndoStep)
{
    ASSERT_NO_FATAL_FAILURE(open_marked_up());
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    close_message_boxes();
    auto* shape = qobject_cast<TorvaneModeEditShape*>(main->inq_mode_by_name(QStringLiteral("EDIT_SHAPE")));
    ASSERT_NE(shape, nullptr);
    shape->move_slider(QStringLiteral("legs"), -0.5);
    // The finished markup, as the overlaps stage leaves it.
    emit main->inq_signals()->showFinishMarkupDialog(true);
    main->gotoCPPMarkupStage(6);
    ASSERT_TRUE(wait_for_mode("MARKUP_VIEW"));
    QQuickItem* finish = window->findChild<QQuickItem*>(QStringLiteral("finish_markup_dialog"));
    QQuickItem* finish_button = window->findChild<QQuickItem*>(QStringLiteral("finish_markup_finish"));
    QQuickItem* undo = window->findChild<QQuickItem*>(QStringLiteral("ButtonUndo"));
    ASSERT_TRUE(finish != nullptr && finish_button != nullptr && undo != nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finish->isVisible(); }, 3000));
    click_item_at(finish_button, QPointF(finish_button->width() / 2, finish_button->height() / 2));
    ASSERT_TRUE(wait_for_mode("EDIT_SHAPE"));
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    close_message_boxes();
    ASSERT_TRUE(QTest::qWaitFor([&] { return undo->isEnabled(); }, 3000)) << "the undo button after Finish";
    save_test_picture(grab_window_picture(window), "newcomer_after_finish");

    click_item_at(undo, QPointF(undo->width() / 2, undo->height() / 2));
    ASSERT_TRUE(wait_for_mode("MARKUP_VIEW"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finish->isVisible(); }, 3000));
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    EXPECT_TRUE(item("markup_section")->property("open").toBool());
    save_test_picture(grab_window_picture(window), "newcomer_finish_undone");

    click_item_at(finish_button, QPointF(finish_button->width() / 2, finish_button->height() / 2));
    ASSERT_TRUE(wait_for_mode("EDIT_SHAPE"));
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return undo->isEnabled(); }, 3000));
    EXPECT_EQ(shape->inq_slider_value(QStringLiteral("legs")), -0.5);
}

// An elbow dragged in the body shape section, then a wrist corrected in the skeleton
// stage: back in the section the elbow stands as far from the corrected markup's elbow as
// the drag took it, and the picture still shows the drag.
TEST_F(NewcomerWindow, AJointDraggedInBodyShapeOutlivesAMarkupCorrection)
{
    ASSERT_NO_FATAL_FAILURE(open_marked_up());
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    close_message_boxes();
    auto* shape = qobject_cast<TorvaneModeEditShape*>(main->inq_mode_by_name(QStringLiteral("EDIT_SHAPE")));
    ASSERT_NE(shape, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shape->has_pending_rewarp(); }, 10000));
    settle();
    // Looked up each time: a markup change makes the people's models anew.
    const auto original = [this]() -> const BodySculpting::BodyModel& { return *session->inq_project()->inq_body_model(0); };
    const auto target = [this]() -> const BodySculpting::BodyModel& {
        return *session->inq_project()->inq_target_body_model(0);
    };
    const QImage unwarped = right_canvas_picture(window);
    // The skeleton shown ('S'), the elbow on the picture's left dragged by the pointer.
    main->passKeyStrokeFromQML(Qt::Key_S, true);
    main->passKeyStrokeFromQML(Qt::Key_S, false);
    const unsigned elbow = 7;
    const VPoint2D from = target().inq_skeleton().inq_vertex_position(elbow);
    const VPoint2D moved_by(-30, 12);
    drag_on_right_canvas(window, *main, from, from + moved_by);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shape->has_pending_rewarp(); }, 10000));
    main->passKeyStrokeFromQML(Qt::Key_S, true);
    main->passKeyStrokeFromQML(Qt::Key_S, false);
    const VPoint2D dragged = target().inq_skeleton().inq_vertex_position(elbow);
    ASSERT_LT(dragged.inq_dist(from + moved_by), 2.0) << "the elbow follows the pointer";
    const VPoint2D offset = dragged - original().inq_skeleton().inq_vertex_position(elbow);
    settle();
    const QImage reshaped = right_canvas_picture(window);

    // The skeleton stage: the wrist of the other arm dragged 8 pixels.
    ASSERT_TRUE(main->set_mode(QStringLiteral("MARKUP_SKELETON"), true));
    ASSERT_TRUE(wait_for_mode("MARKUP_SKELETON"));
    settle();
    close_message_boxes();
    const VPoint2D wrist = original().inq_skeleton().inq_vertex_position(5u);
    drag_on_right_canvas(window, *main, wrist, wrist + VPoint2D(8, 0));
    ASSERT_GT(original().inq_skeleton().inq_vertex_position(5u).inq_dist(wrist), 5.0) << "the wrist follows the pointer";

    main->returnToEdit(QStringLiteral("EDIT_SHAPE"));
    ASSERT_TRUE(wait_for_mode("EDIT_SHAPE"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shape->has_pending_rewarp(); }, 10000));
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    close_message_boxes();
    settle();
    save_test_picture(grab_window_picture(window), "newcomer_drag_kept_after_markup");
    const VPoint2D now = target().inq_skeleton().inq_vertex_position(elbow);
    EXPECT_LT(now.inq_dist(original().inq_skeleton().inq_vertex_position(elbow) + offset), 0.5)
        << now.x << ", " << now.y;
    const QImage after = right_canvas_picture(window);
    const double drag_change = changed_fraction(unwarped, reshaped, reshaped.rect());
    ASSERT_GT(drag_change, 0.0005);
    EXPECT_GT(changed_fraction(unwarped, after, after.rect()), 0.5 * drag_change);
}
