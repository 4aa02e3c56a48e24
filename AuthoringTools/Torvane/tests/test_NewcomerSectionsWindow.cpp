// What a newcomer meets in the editing sections and the markup's finish, in the real window
// on a real photograph nobody on the project made (the astronaut of python3-skimage's sample
// data, enlarged four times as a camera's photograph would be), driven with the mouse: the
// program started as it starts for a user (the face editor and the skin finder installed, no
// trained model of any kind in the data folder).
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawSkeleton.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCurveSpline.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupSkeleton.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupView.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Modes/TorvaneSliderModel.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/FaceSectionWindowFixture.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "Utility/tests/RealPhotographTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

class NewcomerSectionsWindow : public FaceSectionWindowFixture
{
protected:
    // The astronaut enlarged four times (2048 x 2048), saved as PNG and opened through the
    // window into the face stage; false (the test to be skipped) without the photograph.
    bool open_large_astronaut()
    {
        std::string reason;
        const QString source = fetch_skimage_photograph(QStringLiteral("astronaut.png"), reason);
        if (source.isEmpty()) {
            skip_reason = reason;
            return false;
        }
        const QImage photo = scaled_smoothly(QImage(source).convertToFormat(QImage::Format_RGB32), QSize(2048, 2048));
        const QString file = path(QStringLiteral("astronaut-large.png"));
        EXPECT_TRUE(photo.save(file, "PNG"));
        EXPECT_TRUE(QMetaObject::invokeMethod(window, "open_file", Q_ARG(QVariant, QUrl::fromLocalFile(file).toString())));
        EXPECT_TRUE(wait_for_window_work(session));
        EXPECT_TRUE(session->inq_file_is_open());
        EXPECT_TRUE(wait_for_mode("MARKUP_FACE"));
        return true;
    }
    // The face clicked between the eyes (the enlarged photograph's pixels): the face box
    // lands there and the gender is asked for, its panel slid in whole.
    void place_the_face()
    {
        mark_face_at(window_point(QPointF(888, 472)), "newcomer_sections_no_face_found");
        ASSERT_EQ(session->inq_project()->inq_no_body_models(), 1);
        ASSERT_TRUE(wait_for_gender_panel_in_place(window));
        ASSERT_EQ(markup_stage(), 2);
    }
    // Reports sent since the start of the test that contain the text.
    int reports_with(const char* text) const
    {
        int n = 0;
        for (const QString& m : quiet.inq_messages())
            n += m.contains(QLatin1String(text)) ? 1 : 0;
        return n;
    }
    // The program ended and started again as a user starts it, with a file on its command
    // line or none, its window open; the only autosaved work it finds, and offers, is a copy
    // of `autosaved` when one is given.
    void start_again(const QString& command_line_file, const QString& autosaved)
    {
        engine.reset();
        main.reset();
        const QDir autosaves(TorvaneSession::inq_autosave_folder(true));
        for (const QString& file : autosaves.entryList(QDir::Files))
            ASSERT_TRUE(QFile::remove(autosaves.filePath(file))) << file.toStdString();
        if (!autosaved.isEmpty())
            ASSERT_TRUE(QFile::copy(autosaved, autosaves.filePath(QStringLiteral("autosave-left.kzb"))));
        ASSERT_NO_FATAL_FAILURE(start_program(command_line_file));
        session = main->inq_session();
    }
    // The home page's entry for a recent project, by its file name.
    QQuickItem* recent_entry(const QString& file_name) const
    {
        QQuickItem* list = item("recent_files_list");
        QQuickItem* entry = nullptr;
        const std::function<void(QQuickItem*)> look = [&](QQuickItem* under) {
            for (QQuickItem* it : under->childItems()) {
                if (it->isVisible() && it->property("text").toString() == file_name)
                    entry = it;
                look(it);
            }
        };
        QTest::qWaitFor(
            [&] {
                if (list != nullptr && list->isVisible())
                    look(list);
                return entry != nullptr;
            },
            10000);
        return entry;
    }
    QString open_section() const
    {
        const QQuickItem* column = item("markup_section");
        QObject* workspace = column ? column->parent() : nullptr;
        while (workspace != nullptr && !workspace->property("openSection").isValid())
            workspace = workspace->parent();
        return workspace ? workspace->property("openSection").toString() : QString();
    }
};

} // namespace

// In the middle of the markup, the face placed and the gender not yet chosen, a click on the
// body shape, shape tools or skin header opens none of them: there is no body to reshape
// and no skin of a body to smooth yet. The markup stays where it was, says so, and goes on
// when the gender is chosen; the body model is never asked for curves it does not have.
// The face section, which needs face models the data folder lacks, is greyed from the
// markup's start, its header saying what it lacks, rather than asking the user to come
// back once the markup is done.
TEST_F(NewcomerSectionsWindow, SectionsWaitForWhatTheyEditWhileTheMarkupIsUnderWay)
{
    if (!open_large_astronaut())
        GTEST_SKIP() << skip_reason;
    settle();
    QQuickItem* face = nullptr;
    ASSERT_NO_FATAL_FAILURE(scroll_to_section("face", face));
    grab_stage("newcomer_sections_markup_start_face");
    EXPECT_FALSE(face->isEnabled()) << "the face section greys as the markup starts";
    EXPECT_TRUE(face->property("reason").toString().contains(QLatin1String("face models")))
        << face->property("reason").toString().toStdString();
    // At the markup's first step, before any face is placed, Skin is refused the same way.
    {
        QQuickItem* skin = nullptr;
        ASSERT_NO_FATAL_FAILURE(scroll_to_section("skin", skin));
        EXPECT_TRUE(skin->isEnabled());
        const int told = messages->count();
        click_at(skin->mapToScene(QPointF(60, 17)).toPoint());
        settle();
        grab_stage("newcomer_sections_markup_start_skin");
        EXPECT_EQ(mode_name(), QStringLiteral("MARKUP_FACE"));
        EXPECT_EQ(markup_stage(), 1);
        EXPECT_FALSE(skin->property("open").toBool());
        EXPECT_EQ(open_section(), QStringLiteral("markup"));
        ASSERT_EQ(messages->count(), told + 1);
        EXPECT_TRUE(messages->last()[1].toString().contains(QLatin1String("the markup is not finished yet")))
            << messages->last()[1].toString().toStdString();
        close_message_box("newcomer_sections_markup_start_skin_message");
    }
    ASSERT_NO_FATAL_FAILURE(place_the_face());
    settle();
    const int messages_before = messages->count();

    const char* const waiting[] = {"shape", "shape_tools", "skin"};
    for (const char* handle : waiting) {
        SCOPED_TRACE(handle);
        QQuickItem* section = nullptr;
        ASSERT_NO_FATAL_FAILURE(scroll_to_section(handle, section));
        EXPECT_TRUE(section->isEnabled());
        click_at(section->mapToScene(QPointF(60, 17)).toPoint());
        settle();
        grab_stage((std::string("newcomer_sections_mid_markup_") + handle).c_str());
        EXPECT_EQ(mode_name(), QStringLiteral("MARKUP_FACE"));
        EXPECT_EQ(markup_stage(), 2);
        EXPECT_FALSE(section->property("open").toBool());
        EXPECT_EQ(open_section(), QStringLiteral("markup"));
        EXPECT_TRUE(item("MaleFemaleDialog")->isVisible());
        ASSERT_GT(messages->count(), 0);
        EXPECT_TRUE(messages->last()[1].toString().contains(QLatin1String("the markup is not finished yet")))
            << messages->last()[1].toString().toStdString();
        close_message_box((std::string("newcomer_sections_mid_markup_message_") + handle).c_str());
    }
    EXPECT_EQ(messages->count(), messages_before + 3) << "each click says why the section waits";

    // Face, which needs face models the data folder lacks, stays greyed and says so in its
    // header, rather than asking the user to come back once the markup is finished; a
    // click on it changes nothing.
    ASSERT_NO_FATAL_FAILURE(scroll_to_section("face", face));
    EXPECT_FALSE(face->isEnabled()) << "the face section greys";
    const QString face_told = face->property("reason").toString();
    EXPECT_TRUE(face_told.contains(QLatin1String("face models"))) << face_told.toStdString();
    EXPECT_FALSE(face_told.contains(QLatin1String("come back"))) << face_told.toStdString();
    click_at(face->mapToScene(QPointF(60, 17)).toPoint());
    settle();
    grab_stage("newcomer_sections_mid_markup_face");
    EXPECT_EQ(mode_name(), QStringLiteral("MARKUP_FACE"));
    EXPECT_EQ(open_section(), QStringLiteral("markup"));
    EXPECT_EQ(messages->count(), messages_before + 3);
    EXPECT_EQ(reports_with("curve index is not valid"), 0);
    EXPECT_EQ(reports_with("does not match input"), 0);

    // The markup goes on from where it was.
    click_item(item("ButtonFemale"));
    ASSERT_TRUE(wait_for_mode("MARKUP_SKELETON"));
    EXPECT_EQ(markup_stage(), 3);
}

// Work left in the middle of the markup opens where it was left, whichever road opens it:
// File > Open, the home page's recent projects, the command line of a new start, or the
// recovery at a new start of the autosaved work (the file the program wrote for it,
// answered Yes). Left with a face placed and the gender not chosen, also with the
// background protection (which works without the markup) opened after, it goes on at the
// gender: its banner, help and panel; with the gender chosen, with or without joints
// placed, at the joints, from the next one. The stages not reached are not ticked. In the
// program that left it, the markup's header from the background protection goes back to
// the gender, not to the joints of a person whose gender was never chosen.
TEST_F(NewcomerSectionsWindow, WorkLeftInTheMiddleOfTheMarkupGoesOnWhereItWasLeft)
{
    if (!open_large_astronaut())
        GTEST_SKIP() << skip_reason;
    struct LeftAt
    {
        const char* name;
        int stage;
        const char* mode;
        const char* help;
        int next_joint;
    };
    std::vector<LeftAt> states;
    // The work as it stands kept twice: the autosave file the program writes for it (the
    // work counted as unsaved, as it is before the save below), and the project saved
    // through the window.
    const auto keep = [&](const LeftAt& state) {
        settle();
        session->set_modified(true);
        session->autosave_now();
        const QString own = session->inq_autosave_path(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(own) && !session->inq_saving(); }, 60000));
        const QString autosaved = path(QString::fromLatin1(state.name) + QStringLiteral(".autosave"));
        QFile::remove(autosaved);
        ASSERT_TRUE(QFile::copy(own, autosaved));
        QVariant saved;
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "save_to", Q_RETURN_ARG(QVariant, saved),
                                              Q_ARG(QVariant, url(QString::fromLatin1(state.name) + QStringLiteral(".kzb")))));
        ASSERT_TRUE(wait_for_window_work(session));
        ASSERT_TRUE(saved.toBool());
        states.push_back(state);
    };
    // The stages before `stage` ticked, those after it not.
    const auto expect_stages_visited_before = [&](int stage) {
        for (int s = 1; s <= 5; ++s) {
            if (s == stage)
                continue;
            const QQuickItem* mark = find_item(QStringLiteral("markup_stage_visited_%1").arg(s));
            ASSERT_NE(mark, nullptr);
            EXPECT_EQ(mark->isVisible(), s < stage) << "stage " << s << "'s visited mark";
        }
    };
    ASSERT_NO_FATAL_FAILURE(place_the_face());
    ASSERT_NO_FATAL_FAILURE(keep({"left-at-gender", 2, "MARKUP_FACE", "markup_gender", -1}));

    ASSERT_NO_FATAL_FAILURE(click_section_header("constraints", "EDIT_CONSTRAINTS"));
    settle();
    ASSERT_NO_FATAL_FAILURE(keep({"left-in-protection", 2, "MARKUP_FACE", "markup_gender", -1}));
    QQuickItem* markup_header = item("markup_section");
    ASSERT_TRUE(scroll_control_column_to(window, markup_header));
    click_at(markup_header->mapToScene(QPointF(60, 17)).toPoint());
    EXPECT_TRUE(wait_for_mode("MARKUP_FACE")) << mode_name().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("MaleFemaleDialog")->isVisible(); }, 30000));
    settle();
    grab_stage("newcomer_sections_back_from_protection");
    EXPECT_EQ(markup_stage(), 2);
    EXPECT_EQ(help_shown(), QStringLiteral("markup_gender"));
    expect_stages_visited_before(2);

    click_item(item("ButtonFemale"));
    ASSERT_TRUE(wait_for_mode("MARKUP_SKELETON"));
    close_message_box("newcomer_sections_reopen_fitting_message");
    auto* skeleton = qobject_cast<TorvaneModeMarkupSkeleton*>(main->inq_main_mode());
    ASSERT_NE(skeleton, nullptr);
    ASSERT_TRUE(skeleton->inq_placing());
    ASSERT_NO_FATAL_FAILURE(
        keep({"left-at-joints", 3, "MARKUP_SKELETON", "markup_skeleton", skeleton->inq_current_joint()}));
    for (const QPointF at : {QPointF(760, 760), QPointF(700, 1150)}) {
        settle();
        click_at(window_point(at));
    }
    settle();
    ASSERT_NO_FATAL_FAILURE(
        keep({"left-among-joints", 3, "MARKUP_SKELETON", "markup_skeleton", skeleton->inq_current_joint()}));
    ASSERT_NE(states[2].next_joint, states[3].next_joint);

    enum class Road { file_open, recent, command_line, recovered };
    struct Opening
    {
        int state;
        Road road;
        const char* name;
    };
    // The recovery of a face placed last, as the user meets it, to go on from.
    const Opening openings[] = {{0, Road::file_open, "file-open"},       {0, Road::recent, "recent"},
                                {0, Road::command_line, "command-line"}, {1, Road::file_open, "file-open"},
                                {1, Road::recovered, "recovered"},       {2, Road::command_line, "command-line"},
                                {2, Road::recovered, "recovered"},       {3, Road::recent, "recent"},
                                {3, Road::recovered, "recovered"},       {0, Road::recovered, "recovered"}};
    for (const Opening& opening : openings) {
        const LeftAt& state = states[static_cast<std::size_t>(opening.state)];
        SCOPED_TRACE(std::string(state.name) + " by " + opening.name);
        const QString project = path(QString::fromLatin1(state.name) + QStringLiteral(".kzb"));
        ASSERT_NO_FATAL_FAILURE(
            start_again(opening.road == Road::command_line ? project : QString(),
                        opening.road == Road::recovered ? path(QString::fromLatin1(state.name) + QStringLiteral(".autosave"))
                                                        : QString()));
        switch (opening.road) {
        case Road::file_open:
            ASSERT_TRUE(QMetaObject::invokeMethod(window, "open_file",
                                                  Q_ARG(QVariant, QUrl::fromLocalFile(project).toString())));
            break;
        case Road::recent: {
            QQuickItem* recent = recent_entry(QFileInfo(project).fileName());
            ASSERT_NE(recent, nullptr);
            click_item(recent);
            break;
        }
        case Road::command_line:
            break;
        case Road::recovered: {
            QQuickItem* question = item("question_box");
            ASSERT_TRUE(QTest::qWaitFor([&] { return question->isVisible(); }, 30000));
            click_item(button_with_text(question, QStringLiteral("Yes")));
            break;
        }
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return session->inq_file_is_open(); }, 60000));
        ASSERT_TRUE(wait_for_window_work(session));
        ASSERT_TRUE(wait_for_mode(state.mode)) << mode_name().toStdString();
        QQuickItem* gender = item("MaleFemaleDialog");
        if (state.stage == 2)
            EXPECT_TRUE(QTest::qWaitFor([&] { return gender->isVisible(); }, 30000)) << "the gender panel";
        settle();
        grab_stage((std::string("newcomer_sections_") + state.name + "_by_" + opening.name).c_str());
        EXPECT_EQ(session->inq_project()->inq_no_body_models(), 1);
        EXPECT_EQ(markup_stage(), state.stage);
        EXPECT_EQ(open_section(), QStringLiteral("markup"));
        EXPECT_EQ(help_shown(), QLatin1String(state.help));
        EXPECT_TRUE(guide_text().startsWith(QStringLiteral("Step %1 of 5:").arg(state.stage)))
            << guide_text().toStdString();
        EXPECT_EQ(gender->isVisible(), state.stage == 2);
        expect_stages_visited_before(state.stage);
        if (state.stage == 3) {
            skeleton = qobject_cast<TorvaneModeMarkupSkeleton*>(main->inq_main_mode());
            ASSERT_NE(skeleton, nullptr);
            EXPECT_TRUE(skeleton->inq_placing());
            EXPECT_EQ(skeleton->inq_current_joint(), state.next_joint);
        }
    }

    // And goes on from there: the gender chosen, the joints are asked for.
    settle();
    click_item(item("ButtonFemale"));
    ASSERT_TRUE(wait_for_mode("MARKUP_SKELETON"));
    EXPECT_EQ(markup_stage(), 3);
    EXPECT_EQ(help_shown(), QStringLiteral("markup_skeleton"));
}

// The astronaut marked up by hand as a man, to the finish question. While it asks to check
// the outline of the body, the outline is drawn over the photograph, each body part in its
// colour. Finished, the body shape section's description names sliders of the set it
// shows (the man's), none that it does not.
TEST_F(NewcomerSectionsWindow, TheFinishShowsTheOutlineAndBodyShapeDescribesTheSlidersShown)
{
    QImage photo;
    QString source;
    if (!detect_astronaut_face(photo, source))
        GTEST_SKIP() << skip_reason;
    MarkupFigure figure = astronaut_markup(photo);
    figure.gender_button = "ButtonMale";
    figure.grab_prefix = "newcomer_sections_man";
    MarkupWalk walk;
    ASSERT_NO_FATAL_FAILURE(walk_markup_to_finish(walk, figure));
    ASSERT_EQ(mode_name(), QStringLiteral("MARKUP_VIEW"));
    ASSERT_TRUE(item("finish_markup_dialog")->isVisible());
    settle();
    const QImage shown = grab_window_picture(window);
    save_test_picture(shown, "newcomer_sections_finish_question");

    // Every curve of the outline that lies in the photograph is drawn (not picked: the
    // question waits for Finish or Adjust), and the canvas shows them: without them its
    // picture differs along the outline.
    auto* view = qobject_cast<TorvaneModeMarkupView*>(main->inq_main_mode());
    ASSERT_NE(view, nullptr);
    const BodySculpting::BodyModel& model = *session->inq_project()->inq_body_model(0);
    const std::vector<BodySculpting::BodyCurveSet*> sets = model.inq_curve_sets();
    int in_photograph = 0;
    for (const BodySculpting::BodyCurveSet* set : sets)
        for (const BodySculpting::BodyCurve* curve : set->inq_curves())
            in_photograph += TorvaneModeEditBase::is_curve_shown(*set, *curve, OrvixVisionLib::VRect()) ? 1 : 0;
    int drawn = 0;
    for (const TorvaneDrawCurveSpline* draw : view->inq_outline_draws()) {
        drawn += draw->visible ? 1 : 0;
        EXPECT_FALSE(draw->pickable);
    }
    ASSERT_GE(in_photograph, 5);
    EXPECT_EQ(drawn, in_photograph);
    const QImage with_outline = grab_window_picture(window);
    for (TorvaneDrawCurveSpline* draw : view->inq_outline_draws())
        draw->visible = false;
    main->inq_right_canvas()->refresh(QRect());
    settle();
    const QImage without_outline = grab_window_picture(window);
    for (TorvaneDrawCurveSpline* draw : view->inq_outline_draws())
        draw->visible = draw->shown;
    main->inq_right_canvas()->refresh(QRect());
    settle();
    const QRect canvas = main->inq_right_canvas()->mapRectToScene(
        QRectF(0, 0, main->inq_right_canvas()->width(), main->inq_right_canvas()->height())).toRect();
    EXPECT_GT(changed_fraction(with_outline, without_outline, canvas), 0.002);

    ASSERT_NO_FATAL_FAILURE(finish_markup_into_shape("newcomer_sections_man"));
    auto* shape = qobject_cast<TorvaneModeEditShape*>(main->inq_main_mode());
    ASSERT_NE(shape, nullptr);
    // The titles of the top sliders the section shows.
    const auto* sliders = qobject_cast<const TorvaneSliderModel*>(shape->inq_slider_model());
    ASSERT_NE(sliders, nullptr);
    QStringList shown_titles;
    for (int row = 0; row < sliders->rowCount(); ++row) {
        const QModelIndex index = sliders->index(row);
        if (sliders->data(index, TorvaneSliderModel::ShownRole).toBool() &&
            sliders->data(index, TorvaneSliderModel::DepthRole).toInt() == 0)
            shown_titles << sliders->data(index, TorvaneSliderModel::TitleRole).toString();
    }
    ASSERT_TRUE(shown_titles.contains(QStringLiteral("belly"))) << shown_titles.join(", ").toStdString();
    QQuickItem* section = find_item(QStringLiteral("section_shape"));
    ASSERT_NE(section, nullptr);
    const QString description = section->property("description").toString();
    const QString listed = description.section(QStringLiteral(": "), 1).section(QStringLiteral(" and more"), 0, 0);
    const QStringList named = listed.split(QStringLiteral(", "));
    ASSERT_GE(named.size(), 3) << description.toStdString();
    for (const QString& name : named)
        EXPECT_TRUE(shown_titles.contains(name)) << name.toStdString() << " in \"" << description.toStdString() << "\"";
    grab_stage("newcomer_sections_man_shape");
}

// A click on the hair's edge, about 420 photograph pixels left of the face's centre, finds
// no face there (as the same click on the photograph at its own size does), not a box far
// larger than the face, turned and running off the picture. Marked there anyway and taken
// back with Ctrl+Z, the box and the face stage's tick go from the window.
TEST_F(NewcomerSectionsWindow, AClickBesideTheFaceFindsNoFaceThere)
{
    if (!open_large_astronaut())
        GTEST_SKIP() << skip_reason;
    settle();
    const QImage before = right_canvas_picture(window);
    const QPoint beside = window_point(QPointF(468, 472));
    const bool asked = mark_face_at(beside, "newcomer_sections_beside_face_question");
    settle();
    grab_stage("newcomer_sections_beside_face");
    const BodySculpting::BodyModelProject* project = session->inq_project();
    ASSERT_EQ(project->inq_no_body_models(), 1);
    const OrvixVisionLib::VRect box = project->inq_body_model(0)->inq_face()->inq_face_rect();
    EXPECT_TRUE(asked) << "a face was found beside the face: " << box.width << " x " << box.height << " at "
                       << box.centre.x << "," << box.centre.y << ", turned " << box.angle;
    EXPECT_TRUE(box.inq_contains_point(OrvixVisionLib::VPoint2D(468, 472)));
    EXPECT_LE(box.width, 2048.0 / 4);

    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return project->inq_no_body_models() == 0; }, 10000));
    settle();
    grab_stage("newcomer_sections_beside_face_undone");
    EXPECT_EQ(markup_stage(), 1);
    const QQuickItem* tick = find_item(QStringLiteral("markup_stage_visited_1"));
    ASSERT_NE(tick, nullptr);
    EXPECT_FALSE(tick->isVisible()) << "the face stage's tick goes";
    EXPECT_FALSE(item("MaleFemaleDialog")->isVisible());
    const QImage after = right_canvas_picture(window);
    EXPECT_LT(changed_fraction(before, after, after.rect()), 0.0005) << "the face box goes";
}

// Without the face models no face can be placed on the person marked up, which the
// program says on the console: once a run, not again at every Finish of the markup and
// every reopening of the project (the data folder is the test's own, so the line is this
// test's to count).
TEST_F(NewcomerSectionsWindow, AFaceThatCannotBePlacedIsReportedOnceARun)
{
    QImage photo;
    QString source;
    if (!detect_astronaut_face(photo, source))
        GTEST_SKIP() << skip_reason;
    MarkupFigure figure = astronaut_markup(photo);
    figure.grab_prefix = "newcomer_sections_once";
    MarkupWalk walk;
    ASSERT_NO_FATAL_FAILURE(walk_markup_to_finish(walk, figure));
    ASSERT_NO_FATAL_FAILURE(finish_markup_into_shape("newcomer_sections_once"));
    settle();
    EXPECT_EQ(reports_with("The face cannot be placed"), 1);
    const QString project = path(QStringLiteral("placed-once.kzb"));
    ASSERT_NO_FATAL_FAILURE(save_and_reopen(project));
    ASSERT_TRUE(wait_for_mode("EDIT_SHAPE")) << mode_name().toStdString();
    ASSERT_NO_FATAL_FAILURE(save_and_reopen(project));
    ASSERT_TRUE(wait_for_mode("EDIT_SHAPE")) << mode_name().toStdString();
    settle();
    EXPECT_EQ(reports_with("The face cannot be placed"), 1) << "the same reason is not reported again";
}

// At the skeleton stage the joint asked for follows the pointer over the canvas; when the
// pointer leaves the canvas for the control column the joint goes from the picture, not
// left where the pointer crossed the canvas's edge, and it comes back with the pointer.
TEST_F(NewcomerSectionsWindow, TheJointAskedForGoesWhenThePointerLeavesTheCanvas)
{
    if (!open_large_astronaut())
        GTEST_SKIP() << skip_reason;
    ASSERT_NO_FATAL_FAILURE(place_the_face());
    settle();
    click_item(item("ButtonFemale"));
    ASSERT_TRUE(wait_for_mode("MARKUP_SKELETON"));
    close_message_box("newcomer_sections_leave_fitting_message");
    auto* skeleton = qobject_cast<TorvaneModeMarkupSkeleton*>(main->inq_main_mode());
    ASSERT_NE(skeleton, nullptr);
    ASSERT_TRUE(skeleton->inq_placing());
    settle();
    const int joint = skeleton->inq_current_joint();
    ASSERT_GE(joint, 0);
    const auto joint_at = [&]() {
        const TorvaneDrawSkeleton* draw = skeleton->inq_skeleton_draw();
        return draw != nullptr ? draw->inq_joint_position(joint) : OrvixVisionLib::VPoint2D();
    };
    const OrvixVisionLib::VPoint2D at(760, 760);
    const QPoint over = window_point(QPointF(at.x, at.y));
    QTest::mouseMove(window, over - QPoint(20, 20));
    QTest::mouseMove(window, over);
    ASSERT_TRUE(QTest::qWaitFor([&] { return joint_at().valid && joint_at().inq_dist(at) < 8.0; }, 10000))
        << joint_at().x << "," << joint_at().y;
    settle();
    grab_stage("newcomer_sections_joint_over_canvas");
    const QImage following = right_canvas_picture(window);

    // Out over the control column.
    const QQuickItem* column = item("markup_section");
    ASSERT_NE(column, nullptr);
    QTest::mouseMove(window, column->mapToScene(QPointF(column->width() / 2, 10)).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !joint_at().valid; }, 10000))
        << "still drawn at " << joint_at().x << "," << joint_at().y;
    settle();
    grab_stage("newcomer_sections_joint_pointer_left");
    const QImage left = right_canvas_picture(window);
    EXPECT_GT(changed_fraction(following, left, left.rect()), 0.0) << "the joint goes from the picture";
    EXPECT_EQ(skeleton->inq_current_joint(), joint) << "leaving places nothing";

    QTest::mouseMove(window, over);
    ASSERT_TRUE(QTest::qWaitFor([&] { return joint_at().valid && joint_at().inq_dist(at) < 8.0; }, 10000));
}

// Without the fitting's data files the markup goes on by hand, which the window says the
// first time a person's gender is chosen in a run: not again for the next photograph
// marked up in the same run.
TEST_F(NewcomerSectionsWindow, AutomaticFittingNotAvailableIsSaidOnceARun)
{
    const auto told = [this] {
        int n = 0;
        for (const QList<QVariant>& message : *messages)
            n += message[0].toString() == QLatin1String("Automatic fitting not available") ? 1 : 0;
        return n;
    };
    for (int photograph = 1; photograph <= 2; ++photograph) {
        SCOPED_TRACE(photograph);
        // The first photograph's markup is given up.
        if (session->inq_file_is_open())
            session->set_modified(false);
        if (!open_large_astronaut())
            GTEST_SKIP() << skip_reason;
        settle();
        ASSERT_NO_FATAL_FAILURE(place_the_face());
        click_item(item("ButtonFemale"));
        ASSERT_TRUE(wait_for_mode("MARKUP_SKELETON")) << mode_name().toStdString();
        settle();
        grab_stage(photograph == 1 ? "newcomer_sections_fitting_told" : "newcomer_sections_fitting_not_told_again");
        close_message_box("newcomer_sections_fitting_message");
        EXPECT_EQ(told(), 1);
    }
}
