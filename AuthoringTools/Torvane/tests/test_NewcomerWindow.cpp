// What a newcomer meets in the real window on a real photograph (the football player of
// the opencv-doc package, fetched once into a cache folder outside the checkout, enlarged
// so that the test person stands inside it), driven with the mouse and the keys: the
// markup entered again from an editing section, the canvas titles, the help panel over
// the picture, the curve handles, the title of a recovered session and the undo button
// after the markup's Finish.
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCurveHandle.h"
#include "AuthoringTools/Torvane/Modes/CommandCurveMoveHandle.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupAdjustCurve.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/NewcomerWindowTestSupport.h"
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
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>
#include <QUrl>
#include <QVariant>

using OrvixVisionLib::VPoint2D;

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

class NewcomerWindow : public NewcomerWindowFixture
{
protected:
    // The photograph with the test person marked up on it.
    void open_marked_up()
    {
        ASSERT_TRUE(open_person_on(*session, photograph, path(QStringLiteral("messi.png"))));
        main->init_modes_for_project();
    }

    // The marked-up photograph in the body shape section, at rest with its notes closed.
    void open_marked_up_in_body_shape()
    {
        ASSERT_NO_FATAL_FAILURE(open_marked_up());
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
        ASSERT_TRUE(wait_for_control_column_at_rest(window));
        close_message_boxes();
    }

    void click_header(const char* section)
    {
        QQuickItem* header = item(section);
        ASSERT_NE(header, nullptr);
        click_item_at(header, QPointF(header->width() / 3, 17));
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

    // The outline stage's handles where they are shown: (curve, knot) and place.
    struct ShownHandle
    {
        int curve;
        int knot;
        VPoint2D at;
    };
    static std::vector<ShownHandle> shown_handles(const TorvaneModeMarkupAdjustCurve& stage)
    {
        std::vector<ShownHandle> shown;
        for (const TorvaneDrawCurveHandle* h : stage.inq_handle_draws())
            if (h->visible)
                shown.push_back({h->curve, h->knot, h->position});
        return shown;
    }
    // Image units per window pixel of the right canvas.
    double image_per_pixel() const { return 1.0 / main->inq_right_canvas()->inq_canvas()->inq_transform().m11(); }

    // The window looked at on every pass of the event loop while an opening begun by the
    // window's open_file goes on, until the opening is over and the picture shows: what
    // the user sees at each look. The canvas is blank when it shows one colour wherever
    // no progress box can stand (the middle of the window is left out).
    struct Look
    {
        bool box;
        bool blank;
        QString title;
    };
    std::vector<Look> watch_opening(const QString& file_url, const char* picture)
    {
        std::vector<Look> looks;
        const QQuickItem* canvas = item("right_canvas");
        const QQuickItem* title = item("right_canvas_title");
        const QQuickItem* jobs = item("job_progress");
        const QQuickItem* modal = item("modal_message");
        const auto blank = [&](const QImage& shot) {
            const QRect r = canvas->mapRectToScene(QRectF(0, 0, canvas->width(), canvas->height())).toAlignedRect();
            const int middle = shot.width() / 2;
            QRgb first = 0;
            bool any = false;
            int samples = 0;
            int differing = 0;
            for (int y = r.top() + 2; y < r.bottom() - 2; y += 6)
                for (int x = r.left() + 2; x < r.right() - 2; x += 6) {
                    if (std::abs(x - middle) < 220)
                        continue;
                    const QRgb c = shot.pixel(x, y);
                    if (!any) {
                        first = c;
                        any = true;
                    }
                    ++samples;
                    differing += std::max({std::abs(qRed(c) - qRed(first)), std::abs(qGreen(c) - qGreen(first)),
                                           std::abs(qBlue(c) - qBlue(first))}) > 8;
                }
            return samples == 0 || differing < samples / 100;
        };
        EXPECT_TRUE(QMetaObject::invokeMethod(window, "open_file", Q_ARG(QVariant, file_url)));
        bool grabbed = false;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QImage shot = grab_window_picture(window);
                const Look look{jobs->isVisible() || modal->isVisible(), !canvas->isVisible() || canvas->width() <= 0 || blank(shot),
                                title->property("text").toString()};
                looks.push_back(look);
                if (!grabbed && !look.box && look.blank) {
                    save_test_picture(shot, picture);
                    grabbed = true;
                }
                return !session->inq_opening() && !look.box && !look.blank;
            },
            60000));
        return looks;
    }
    static std::string told(const std::vector<Look>& looks)
    {
        // Runs of the same look as one line.
        std::string text;
        std::string last;
        int run = 0;
        const auto flush = [&] {
            if (run > 0)
                text += last + " x" + std::to_string(run) + "\n";
        };
        for (const Look& l : looks) {
            const std::string line = std::string(l.box ? "box " : "    ") + (l.blank ? "blank " : "shown ") +
                                     "\"" + l.title.toStdString() + "\"";
            if (line != last) {
                flush();
                last = line;
                run = 0;
            }
            ++run;
        }
        flush();
        return text;
    }
    // No look with a title, nor without a progress box, over a blank canvas.
    static void expect_no_blank_look(const std::vector<Look>& looks)
    {
        const auto unboxed = std::count_if(looks.begin(), looks.end(), [](const Look& l) { return !l.box && l.blank; });
        const auto titled = std::count_if(looks.begin(), looks.end(), [](const Look& l) { return l.blank && !l.title.isEmpty(); });
        EXPECT_EQ(unboxed, 0) << told(looks);
        EXPECT_EQ(titled, 0) << told(looks);
    }

};

// The smallest distance from the point to the curve's spline, sampled finely.
double distance_to_curve(const BodySculpting::BodyCurve& curve, const VPoint2D& p)
{
    double best = 1e300;
    for (int i = 0; i <= 200 * curve.inq_no_splines(); ++i)
        best = std::min(best, curve.inq_spline_position(i / 200.0).inq_dist(p));
    return best;
}

} // namespace

// The markup's header clicked in the skin section of a marked-up person: the skeleton
// stage takes over the canvases (not the face stage's first step), the skin selection's
// canvas and title are gone, and the canvas's title names the markup.
TEST_F(NewcomerWindow, MarkupEnteredFromTheSkinSectionOpensTheSkeletonStage)
{
    ASSERT_NO_FATAL_FAILURE(open_marked_up_in_body_shape());
    main->gotoRightMode(QStringLiteral("EDIT_SKIN"));
    ASSERT_TRUE(wait_for_mode("EDIT_SKIN"));
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    close_message_boxes();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace_property("leftTitle").toString() == QLatin1String("Skin selection"); }, 30000))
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
    ASSERT_NO_FATAL_FAILURE(open_marked_up_in_body_shape());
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
    ASSERT_NO_FATAL_FAILURE(open_marked_up_in_body_shape());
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return finish->isVisible(); }, 30000));
    click_item_at(finish_button, QPointF(finish_button->width() / 2, finish_button->height() / 2));
    ASSERT_TRUE(wait_for_mode("EDIT_SHAPE"));
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    close_message_boxes();
    ASSERT_TRUE(QTest::qWaitFor([&] { return undo->isEnabled(); }, 30000)) << "the undo button after Finish";
    save_test_picture(grab_window_picture(window), "newcomer_after_finish");

    click_item_at(undo, QPointF(undo->width() / 2, undo->height() / 2));
    ASSERT_TRUE(wait_for_mode("MARKUP_VIEW"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finish->isVisible(); }, 30000));
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    EXPECT_TRUE(item("markup_section")->property("open").toBool());
    save_test_picture(grab_window_picture(window), "newcomer_finish_undone");

    click_item_at(finish_button, QPointF(finish_button->width() / 2, finish_button->height() / 2));
    ASSERT_TRUE(wait_for_mode("EDIT_SHAPE"));
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return undo->isEnabled(); }, 30000));
    EXPECT_EQ(shape->inq_slider_value(QStringLiteral("legs")), -0.5);
}

// "Markup finished" greets the user's own Finish, once: a marked-up project reopened in
// the body shape section of a fresh home folder is not greeted.
TEST_F(NewcomerWindow, TheMarkupFinishedGreetingFollowsTheUsersOwnFinish)
{
    // A home folder where no markup was finished yet.
    QObject* first_markup = nullptr;
    for (QObject* o : window->findChildren<QObject*>())
        if (o->property("category").toString() == QLatin1String("FirstMarkup"))
            first_markup = o;
    ASSERT_NE(first_markup, nullptr);
    first_markup->setProperty("congratulated", false);
    QQuickItem* box = item("message_box");
    ASSERT_NE(box, nullptr);
    const auto greeting_shown = [box] {
        return box->isVisible() && box->property("title").toString() == QLatin1String("Markup finished");
    };

    ASSERT_NO_FATAL_FAILURE(open_marked_up_in_body_shape());
    close_message_boxes();
    ASSERT_TRUE(session->save_project(url("marked.kzb")));
    session->close();
    QSignalSpy greeted(main->inq_signals(), &TorvaneSignals::showMessageAfterFirstMarkup);
    QSignalSpy opened(session, &TorvaneSession::fileOpened);
    ASSERT_TRUE(session->start_open(url("marked.kzb")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.count() == 1; }, 60000));
    ASSERT_TRUE(opened[0][0].toBool());
    ASSERT_TRUE(wait_for_window_work(session));
    ASSERT_TRUE(wait_for_mode("EDIT_SHAPE")) << mode_name().toStdString();
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    settle();
    save_test_picture(grab_window_picture(window), "newcomer_reopened_not_greeted");
    EXPECT_EQ(greeted.count(), 0);
    EXPECT_FALSE(greeting_shown());
    EXPECT_FALSE(first_markup->property("congratulated").toBool());

    // The finished markup, as the overlaps stage leaves it, and the user's Finish.
    emit main->inq_signals()->showFinishMarkupDialog(true);
    main->gotoCPPMarkupStage(6);
    ASSERT_TRUE(wait_for_mode("MARKUP_VIEW"));
    QQuickItem* finish = item("finish_markup_dialog");
    QQuickItem* finish_button = item("finish_markup_finish");
    ASSERT_TRUE(finish != nullptr && finish_button != nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finish->isVisible(); }, 30000));
    click_item(finish_button);
    ASSERT_TRUE(wait_for_mode("EDIT_SHAPE"));
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    EXPECT_EQ(greeted.count(), 1);
    if (!TorvaneTestAnswers::active()) {
        ASSERT_TRUE(QTest::qWaitFor(greeting_shown, 10000));
        settle();
        save_test_picture(grab_window_picture(window), "newcomer_finish_greeted");
    }
    EXPECT_TRUE(first_markup->property("congratulated").toBool());
    close_message_boxes();
}

// An elbow dragged in the body shape section, then a wrist corrected in the skeleton
// stage: back in the section the elbow stands as far from the corrected markup's elbow as
// the drag took it, and the picture still shows the drag.
TEST_F(NewcomerWindow, AJointDraggedInBodyShapeOutlivesAMarkupCorrection)
{
    ASSERT_NO_FATAL_FAILURE(open_marked_up_in_body_shape());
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

// A curve handle of the outline stage dragged with the mouse 20 pixels along its curve
// (one way on the torso, the other on a leg) and 15 across it, outwards: the curve passes through the
// drop point and the handle stands there; the set's other handles stay within a few
// pixels; the drag is one undo step, and saving and opening the project again keeps the
// curve and the handles where they were left.
TEST_F(NewcomerWindow, ACurveHandleLandsWhereItIsDroppedAndTheOthersStay)
{
    ASSERT_NO_FATAL_FAILURE(open_marked_up());
    main->gotoCPPMarkupStage(4);
    ASSERT_TRUE(wait_for_mode("MARKUP_ADJUST_CURVE"));
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    close_message_boxes();
    if (QQuickItem* close = item("help_panel_close"); close != nullptr && item("help_panel")->isVisible())
        click_item_at(close, QPointF(close->width() / 2, close->height() / 2));
    const auto stage = [this] { return qobject_cast<TorvaneModeMarkupAdjustCurve*>(main->inq_main_mode()); };
    ASSERT_NE(stage(), nullptr);
    const auto curve_of = [this](int set, int curve) {
        return session->inq_project()->inq_body_model(0)->inq_curve(static_cast<unsigned>(set))->inq_curve(
            static_cast<unsigned>(curve));
    };
    QUndoStack* undo = main->inq_undo_stack();
    struct Dropped
    {
        int set;
        int curve;
        int knot;
        VPoint2D drop;
        double unit;  // image units per window pixel
        std::vector<ShownHandle> handles;
    };
    std::vector<Dropped> dropped;
    for (const int set : {2, 3}) {
        SCOPED_TRACE(set == 2 ? "torso" : "right leg");
        stage()->setCurrentCurveSet(set);
        settle();
        const std::vector<ShownHandle> before = shown_handles(*stage());
        // The middle handle of the curve with the most handles.
        std::vector<int> per_curve(8, 0);
        for (const ShownHandle& h : before)
            ++per_curve[static_cast<std::size_t>(h.curve)];
        const int curve = static_cast<int>(std::max_element(per_curve.begin(), per_curve.end()) - per_curve.begin());
        std::vector<ShownHandle> own;
        for (const ShownHandle& h : before)
            if (h.curve == curve)
                own.push_back(h);
        ASSERT_GE(own.size(), 2u);
        const ShownHandle grabbed = own[own.size() / 2];
        const BodySculpting::BodyCurve* c = curve_of(set, curve);
        // Along the curve (on the torso towards the curve's end, on the leg towards its
        // start), and across it away from the bone, in window pixels.
        VPoint2D along = c->inq_spline_position(grabbed.knot + 0.05) - c->inq_spline_position(grabbed.knot - 0.05);
        along = along * ((set == 2 ? 1.0 : -1.0) / std::hypot(along.x, along.y));
        VPoint2D across(-along.y, along.x);
        const VPoint2D outwards = c->inq_unit_offset_at(grabbed.knot);
        if (across.x * outwards.x + across.y * outwards.y < 0.0)
            across = across * -1.0;
        const double unit = image_per_pixel();
        const VPoint2D drop = grabbed.at + along * (20.0 * unit) + across * (15.0 * unit);
        const int steps = undo->index();

        drag_on_right_canvas(window, *main, grabbed.at, drop);
        settle();
        save_test_picture(grab_window_picture(window), set == 2 ? "newcomer_curve_handle_torso" : "newcomer_curve_handle_leg");

        ASSERT_EQ(undo->index(), steps + 1) << "one undo step for the drag";
        EXPECT_EQ(undo->command(undo->index() - 1)->id(), CommandCurveMoveHandle::command_id);
        c = curve_of(set, curve);
        EXPECT_LE(distance_to_curve(*c, drop) / unit, 2.0) << "the curve passes through the drop point";
        const std::vector<ShownHandle> after = shown_handles(*stage());
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            const double moved = after[i].at.inq_dist(before[i].at) / unit;
            if (after[i].curve == curve && after[i].knot == grabbed.knot)
                EXPECT_LE(after[i].at.inq_dist(drop) / unit, 2.0) << "the handle stands at the drop point";
            else
                EXPECT_LE(moved, 3.0) << "curve " << after[i].curve << " knot " << after[i].knot;
        }
        dropped.push_back({set, curve, grabbed.knot, drop, unit, after});

        // Undone, the handles are back; redone, at the drop again.
        undo->undo();
        const std::vector<ShownHandle> undone = shown_handles(*stage());
        ASSERT_EQ(undone.size(), before.size());
        for (std::size_t i = 0; i < undone.size(); ++i)
            EXPECT_LT(undone[i].at.inq_dist(before[i].at), 1e-9);
        undo->redo();
        EXPECT_LE(distance_to_curve(*curve_of(set, curve), drop) / unit, 2.0);
    }

    // Saved, closed and opened again: the curves and handles as they were left.
    QVariant saved;
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "save_to", Q_RETURN_ARG(QVariant, saved),
                                          Q_ARG(QVariant, url(QStringLiteral("curves.kzb")))));
    ASSERT_TRUE(wait_for_window_work(session));
    ASSERT_TRUE(saved.toBool());
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "close_document"));
    ASSERT_FALSE(session->inq_file_is_open());
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "open_file", Q_ARG(QVariant, url(QStringLiteral("curves.kzb")))));
    ASSERT_TRUE(wait_for_window_work(session));
    ASSERT_TRUE(session->inq_file_is_open());
    close_message_boxes();
    main->gotoCPPMarkupStage(4);
    ASSERT_TRUE(wait_for_mode("MARKUP_ADJUST_CURVE"));
    for (const Dropped& d : dropped) {
        SCOPED_TRACE(d.set);
        stage()->setCurrentCurveSet(d.set);
        settle();
        EXPECT_LE(distance_to_curve(*curve_of(d.set, d.curve), d.drop) / d.unit, 2.0);
        const std::vector<ShownHandle> reopened = shown_handles(*stage());
        ASSERT_EQ(reopened.size(), d.handles.size());
        for (std::size_t i = 0; i < reopened.size(); ++i)
            EXPECT_LE(reopened[i].at.inq_dist(d.handles[i].at) / d.unit, 1.0)
                << "curve " << reopened[i].curve << " knot " << reopened[i].knot;
    }
    save_test_picture(grab_window_picture(window), "newcomer_curve_handle_reopened");
}

// A finished markup entered again from its header: the left wrist dragged in the skeleton
// stage, then Next opens the outline at its first part, not at the part the outline stage
// showed last, and the next Next goes on to the second part: every part the moved joint
// reshaped is shown before the markup is done.
TEST_F(NewcomerWindow, TheOutlineComesBackAtItsFirstPartAfterAJointMoved)
{
    ASSERT_NO_FATAL_FAILURE(open_marked_up_in_body_shape());
    // The outline walked to its last part, as a markup is finished.
    main->gotoCPPMarkupStage(4);
    ASSERT_TRUE(wait_for_mode("MARKUP_ADJUST_CURVE"));
    const auto stage = [this] { return qobject_cast<TorvaneModeMarkupAdjustCurve*>(main->inq_main_mode()); };
    ASSERT_NE(stage(), nullptr);
    const int last = stage()->inq_no_curve_sets() - 1;
    ASSERT_GT(last, 1);
    QQuickItem* next = item("markup_next_button");
    ASSERT_NE(next, nullptr);
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    close_message_boxes();
    for (int press = 0; press < 8 && stage() != nullptr && stage()->inq_curve_set() != last; ++press) {
        settle();
        click_item(next);
    }
    ASSERT_NE(stage(), nullptr);
    ASSERT_EQ(stage()->inq_curve_set(), last);
    main->returnToEdit(QStringLiteral("EDIT_SHAPE"));
    ASSERT_TRUE(wait_for_mode("EDIT_SHAPE"));
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    close_message_boxes();

    // The markup's header, the left wrist dragged, Next.
    click_header("markup_section");
    ASSERT_TRUE(wait_for_mode("MARKUP_SKELETON")) << mode_name().toStdString();
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    close_message_boxes();
    settle();
    const auto joint = [this](unsigned j) { return session->inq_project()->inq_body_model(0)->inq_skeleton().inq_vertex_position(j); };
    const unsigned left_wrist = 5;
    const VPoint2D wrist = joint(left_wrist);
    drag_on_right_canvas(window, *main, wrist, wrist + VPoint2D(8, 0));
    ASSERT_GT(joint(left_wrist).inq_dist(wrist), 5.0) << "the wrist follows the pointer";
    settle();
    ASSERT_TRUE(next->isVisible());
    click_item(next);
    ASSERT_TRUE(wait_for_mode("MARKUP_ADJUST_CURVE")) << mode_name().toStdString();
    ASSERT_NE(stage(), nullptr);
    settle();
    save_test_picture(grab_window_picture(window), "newcomer_outline_after_joint_moved");
    int first = 0;
    while (first < last && !stage()->has_shown_outline(first))
        ++first;
    EXPECT_EQ(stage()->inq_curve_set(), first);
    const int shown_first = stage()->inq_curve_set();
    click_item(next);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage() == nullptr || stage()->inq_curve_set() != shown_first; }, 10000));
    EXPECT_EQ(mode_name(), QStringLiteral("MARKUP_ADJUST_CURVE")) << "the second Next shows the next part";
}

// The markup help closed with its close button comes back with the View menu's Markup help
// and goes again with it; the menu item's mark follows the help. Off from the menu it
// stays off through the following stages until the menu turns it on; closed with its own
// button, the next stage's help shows.
TEST_F(NewcomerWindow, TheMarkupHelpClosedComesBackFromTheViewMenu)
{
    ASSERT_NO_FATAL_FAILURE(open_marked_up_in_body_shape());
    click_header("markup_section");
    ASSERT_TRUE(wait_for_mode("MARKUP_SKELETON")) << mode_name().toStdString();
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    close_message_boxes();
    settle();
    QQuickItem* help = item("help_panel");
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return help->isVisible(); }, 10000));
    EXPECT_EQ(help->property("state").toString(), QStringLiteral("ON_SCREEN"));
    const double shown_x = help->x();

    auto* bar = qvariant_cast<QObject*>(window->property("menuBar"));
    ASSERT_NE(bar, nullptr);
    auto* view = qvariant_cast<QObject*>(bar->property("component_map").toMap().value(QStringLiteral("MenuView")));
    ASSERT_NE(view, nullptr);
    const auto switch_item = [view] {
        return qvariant_cast<QQuickItem*>(view->property("component_map").toMap().value(QStringLiteral("MenuItemViewMarkupHelp")));
    };
    ASSERT_NE(switch_item(), nullptr);
    EXPECT_TRUE(switch_item()->property("checked").toBool());
    // View > Markup help, as the user picks it.
    const auto pick_from_view_menu = [&](const char* picture) {
        click_item(item("menu_title_View"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->property("visible").toBool(); }, 5000));
        QQuickItem* it = switch_item();
        ASSERT_NE(it, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return it->isVisible() && it->width() > 0; }, 5000));
        settle();
        save_test_picture(grab_window_picture(window), picture);
        click_item(it);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->property("visible").toBool(); }, 5000));
    };

    // Closed with its own button: gone, and the menu item unmarked.
    click_item(item("help_panel_close"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !help->isVisible(); }, 10000));
    EXPECT_EQ(help->property("state").toString(), QStringLiteral("OFF_SCREEN"));
    EXPECT_FALSE(switch_item()->property("checked").toBool());

    // Back from the View menu, in its place in the column.
    ASSERT_NO_FATAL_FAILURE(pick_from_view_menu("newcomer_markup_help_view_menu"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return help->isVisible() && help->x() == shown_x; }, 10000));
    EXPECT_EQ(help->property("state").toString(), QStringLiteral("ON_SCREEN"));
    EXPECT_TRUE(switch_item()->property("checked").toBool());
    settle();
    save_test_picture(grab_window_picture(window), "newcomer_markup_help_back");

    // Off again from the menu: it stays off through the next stages, every outline part
    // and the stage after them, and the menu item stays unmarked.
    ASSERT_NO_FATAL_FAILURE(pick_from_view_menu("newcomer_markup_help_view_menu_checked"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !help->isVisible(); }, 10000));
    EXPECT_FALSE(switch_item()->property("checked").toBool());
    settle();
    save_test_picture(grab_window_picture(window), "newcomer_markup_help_off");
    const auto panel_name = [help] { return help->property("panelName").toString(); };
    const auto stays_off = [&] {
        settle();
        EXPECT_FALSE(help->isVisible()) << panel_name().toStdString();
        EXPECT_FALSE(help->property("show_in_markup_mode").toBool());
        EXPECT_NE(help->property("state").toString(), QStringLiteral("ON_SCREEN"));
        EXPECT_FALSE(switch_item()->property("checked").toBool());
    };
    QQuickItem* next = item("markup_next_button");
    ASSERT_NE(next, nullptr);
    click_item(next);
    ASSERT_TRUE(wait_for_mode("MARKUP_ADJUST_CURVE")) << mode_name().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel_name() == QLatin1String("markup_curves"); }, 10000));
    stays_off();
    save_test_picture(grab_window_picture(window), "newcomer_markup_help_off_outline");
    const auto stage = [this] { return qobject_cast<TorvaneModeMarkupAdjustCurve*>(main->inq_main_mode()); };
    for (int press = 0; press < 12 && stage() != nullptr; ++press) {
        const int part = stage()->inq_curve_set();
        ASSERT_TRUE(next->isVisible());
        click_item(next);
        ASSERT_TRUE(QTest::qWaitFor([&] { return stage() == nullptr || stage()->inq_curve_set() != part; }, 10000));
        stays_off();
    }
    ASSERT_EQ(stage(), nullptr) << "the outline's last part left";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel_name().isEmpty() && panel_name() != QLatin1String("markup_curves"); },
                                10000))
        << mode_name().toStdString();
    const QString after_outline = panel_name();
    stays_off();
    save_test_picture(grab_window_picture(window), "newcomer_markup_help_off_after_outline");

    // On from the menu: the stage's help shows in its place.
    ASSERT_NO_FATAL_FAILURE(pick_from_view_menu("newcomer_markup_help_view_menu_off"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return help->isVisible() && help->x() == shown_x; }, 10000));
    EXPECT_EQ(panel_name(), after_outline);
    EXPECT_TRUE(switch_item()->property("checked").toBool());

    // Closed with its own button it hides that stage's help only: back at the outline, the
    // outline's help shows.
    click_item(item("help_panel_close"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !help->isVisible(); }, 10000));
    main->gotoCPPMarkupStage(4);
    ASSERT_TRUE(wait_for_mode("MARKUP_ADJUST_CURVE")) << mode_name().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return help->isVisible() && help->x() == shown_x; }, 10000));
    EXPECT_EQ(panel_name(), QStringLiteral("markup_curves"));
    EXPECT_TRUE(switch_item()->property("checked").toBool());
    settle();
    save_test_picture(grab_window_picture(window), "newcomer_markup_help_closed_then_next_stage");
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// A photograph opened from the home page, and a project saved, closed and opened again:
// the canvas's title names no picture over a blank canvas; and from the click on the
// photograph to its picture a progress box stays up, never a blank canvas without one.
TEST_F(NewcomerWindow, AnOpeningShowsItsProgressUntilThePictureAndNoTitleOverABlankCanvas)
{
    const QString photo = path(QStringLiteral("messi-opened.png"));
    ASSERT_TRUE(photograph.save(photo, "PNG"));
    {
        SCOPED_TRACE("photograph");
        const std::vector<Look> looks = watch_opening(QUrl::fromLocalFile(photo).toString(), "newcomer_opening_blank");
        expect_no_blank_look(looks);
        ASSERT_TRUE(wait_for_mode("MARKUP_FACE"));
    }
    // A marked-up project in body shape, saved and closed.
    ASSERT_NO_FATAL_FAILURE(open_marked_up_in_body_shape());
    QVariant saved;
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "save_to", Q_RETURN_ARG(QVariant, saved),
                                          Q_ARG(QVariant, url(QStringLiteral("reopened.kzb")))));
    ASSERT_TRUE(wait_for_window_work(session));
    ASSERT_TRUE(saved.toBool());
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "close_document"));
    ASSERT_FALSE(session->inq_file_is_open());
    {
        SCOPED_TRACE("project");
        const std::vector<Look> looks = watch_opening(url(QStringLiteral("reopened.kzb")), "newcomer_reopening_blank");
        expect_no_blank_look(looks);
        ASSERT_TRUE(wait_for_mode("EDIT_SHAPE"));
    }
    settle();
    save_test_picture(grab_window_picture(window), "newcomer_reopened");
    EXPECT_EQ(item("right_canvas_title")->property("text").toString(), QStringLiteral("after"));
}
