// The real window tells the user when the reshaped picture folds or cannot be drawn: a
// mesh turned over across several cells is drawn with a note that part of the picture lies
// over itself; a warp mesh with a vertex gone to no finite place shows the photograph
// unwarped with its own note in the strip above the right canvas, the note stays across
// editing sections while the mesh stays so, export refuses to write the unwarped
// photograph as the edit; an unfolded mesh takes the note away again. In the shape
// section the waist slider pulled to its end, where the outline folds, shows the fold's note, an ordinary slider
// setting none, and undoing the fold takes it away. The fold's note shows, with a ring on
// the picture where the fold lies, in every editing section and in the markup stages: in
// the sections that reshape (Body shape, the warp tools, the protection) as their own
// change's, elsewhere as a body shape change's. Export and print ask about a folded picture
// before their dialogs ask for a name or a printer, going back unless the user goes on;
// callers that did not ask refuse it.
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"
#include "AuthoringTools/Torvane/tests/RealPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/ToolsWindowTestSupport.h"
#include "Utility/tests/UtilityTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

class WarpNoteWindow : public ToolsWindowFixture
{
protected:
    void SetUp() override
    {
        open_picture();
        if (HasFatalFailure() || IsSkipped())
            return;
        note = find_window_item(window, QStringLiteral("warp_note"));
        ASSERT_NE(note, nullptr);
        meshes = main->inq_image_manipulator()->inq_image_warper()->inq_image_meshes();
        ASSERT_GT(meshes->inq_brush_offsets().size(), 40);
    }

    // The window opened on the person over the photograph, in the shape tools.
    virtual void open_picture() { open_tools_window_on_picture(); }
    // The main mode draws its picture again, as it does after every edit.
    void redraw()
    {
        TorvaneModeBase* mode = main->inq_main_mode();
        mode->update_display_image();
        mode->inq_canvas()->refresh(QRect());
        settle();
    }
    // The brush offsets of the mesh with the vertex at `index` sent by `push` (zero
    // elsewhere), then the redraw.
    void offsets_with(int index, const OrvixVisionLib::VPoint2D& push)
    {
        OrvixVisionLib::VPoint2DVec offsets(meshes->inq_brush_offsets().size());
        offsets[index] = push;
        meshes->set_brush_offsets(offsets, true);
        redraw();
    }
    // The mesh vertex nearest the middle of the photograph.
    int middle_vertex() const
    {
        const OrvixVisionLib::VPoint2DVec& base = meshes->inq_base_vertices();
        const OrvixVisionLib::VRect photo = session->inq_project()->inq_image()->inq_image_size();
        const OrvixVisionLib::VPoint2D centre(photo.width / 2, photo.height / 2);
        int middle = 0;
        for (int i = 1; i < base.size(); ++i)
            if (base[i].inq_dist(centre) < base[middle].inq_dist(centre))
                middle = i;
        return middle;
    }
    // A push of `cells` grid cells across the mesh's neighbours.
    OrvixVisionLib::VPoint2D across(double cells) const
    {
        const OrvixVisionLib::VRect photo = session->inq_project()->inq_image()->inq_image_size();
        const double cell = std::min(photo.width, photo.height) / BodySculpting::ImageMeshes::inq_grid_density();
        return OrvixVisionLib::VPoint2D(-cells * cell, cells * cell);
    }
    // The middle vertex pushed `cells` grid cells across its neighbours: a fold for three,
    // none for 0.
    void fold_in_the_middle(double cells) { offsets_with(middle_vertex(), across(cells)); }
    bool note_shown() const { return note->isVisible(); }
    // The strip's text for a fold in the current section, with or without the advice to undo.
    QString folded_note(bool undo_advised) const
    {
        const auto* mode = qobject_cast<const TorvaneModeEditBase*>(main->inq_main_mode());
        if (mode != nullptr && mode->own_changes_reshape())
            return TorvaneModeEditBase::warp_folded_note(undo_advised);
        return TorvaneModeEditBase::warp_folded_elsewhere_note(undo_advised);
    }
    // Body shape shown, its picture drawn and its greeting closed.
    TorvaneModeEditShape* open_shape_section()
    {
        EXPECT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
        auto* shape = qobject_cast<TorvaneModeEditShape*>(main->inq_main_mode());
        EXPECT_NE(shape, nullptr);
        settle_shape();
        // On a platform with windows the section greets with a message box first.
        close_message_box();
        settle_shape();
        return shape;
    }
    // Until Body shape has drawn its picture again after a change.
    void settle_shape()
    {
        auto* shape = qobject_cast<TorvaneModeEditShape*>(main->inq_main_mode());
        if (shape != nullptr)
            ASSERT_TRUE(QTest::qWaitFor([shape] { return !shape->has_pending_rewarp(); }, 10000));
        settle();
    }
    // A shape slider's handle pressed in its middle (value 0) and dragged by the fraction of
    // its width.
    void drag_shape_slider(const char* name, double fraction)
    {
        ASSERT_NO_FATAL_FAILURE(drag_slider_from_middle(
            window, find_window_item(window, QStringLiteral("shape_slider_") + QLatin1String(name)), fraction));
        settle_shape();
    }
    // The project saved under the name and opened again in the section it was saved in,
    // its picture drawn and its greeting closed.
    void save_and_reopen(const char* name)
    {
        ASSERT_TRUE(session->save_project(url(name)));
        ASSERT_TRUE(session->open(url(name)));
        ASSERT_TRUE(wait_for_window_work(session));
        settle_shape();
        ASSERT_NO_FATAL_FAILURE(close_message_box());
        settle_shape();
    }
    // A step of a walk through the fold's advice: what it does and whether the fold's
    // notes advise undo after it.
    struct AdviceStep
    {
        const char* what;
        std::function<void()> act;
        bool undo_advised;
    };
    // Each step taken on a folded picture, then the strip's note and the note of the export's
    // question checked for the advice to undo; `ask` brings the question up and `answer`
    // sends it back. The window is grabbed as `pictures` with the step's number.
    void expect_undo_advice(const std::vector<AdviceStep>& steps, const std::string& pictures,
                            const std::function<void()>& ask, const std::function<void()>& answer)
    {
        UtilityTestSupport::ScopedEnv answers{"TORVANE_TEST_ANSWERS", QByteArray("1")};
        TorvaneTestAnswers::clear_answers();
        TorvaneTestAnswers::set_answer(QStringLiteral("export_folded"), QStringLiteral("wait"));
        QQuickItem* question = find_window_item(window, QStringLiteral("question_box"));
        ASSERT_NE(question, nullptr);
        int n = 0;
        for (const AdviceStep& step : steps) {
            SCOPED_TRACE(step.what);
            ASSERT_NO_FATAL_FAILURE(step.act());
            ASSERT_TRUE(main->inq_image_manipulator()->is_warp_folded());
            ASSERT_TRUE(note_shown());
            save_test_picture(grab_window_picture(window), (pictures + std::to_string(n++)).c_str());
            EXPECT_EQ(note->property("text").toString().toStdString(), folded_note(step.undo_advised).toStdString())
                << main->inq_main_mode()->inq_name().toStdString();
            ask();
            ASSERT_TRUE(QTest::qWaitFor([question] { return question->isVisible(); }, 10000));
            const QString question_note = question->property("note").toString();
            EXPECT_FALSE(question_note.isEmpty());
            EXPECT_EQ(question_note.contains(QLatin1String("undo"), Qt::CaseInsensitive), step.undo_advised)
                << question_note.toStdString();
            save_test_picture(grab_window_picture(window), (pictures + "question_" + std::to_string(n)).c_str());
            answer();
            ASSERT_TRUE(QTest::qWaitFor([question] { return !question->isVisible(); }, 5000));
            settle();
        }
        TorvaneTestAnswers::clear_answers();
    }
    QQuickItem* note = nullptr;
    BodySculpting::ImageMeshes* meshes = nullptr;
};

// Pixels of the fold ring's bright red on the right canvas.
int ring_pixels(QQuickWindow* window)
{
    const QImage shown = right_canvas_picture(window).convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb p = shown.pixel(x, y);
            count += qRed(p) >= 230 && qGreen(p) <= 80 && qBlue(p) <= 80;
        }
    return count;
}

} // namespace

TEST_F(WarpNoteWindow, ARefusedWarpIsToldAndAGoodOneTakesTheNoteAway)
{
    ASSERT_FALSE(note_shown());
    const QImage unwarped = right_canvas_picture(window);
    const int middle = middle_vertex();

    // Folded over itself (a vertex pushed across its neighbours): still drawable, so
    // drawn, and the note says that part of the picture lies over itself. The mesh is set
    // here without an undo step: nothing to undo, so the note does not advise it.
    fold_in_the_middle(3);
    const QImage folded = right_canvas_picture(window);
    save_test_picture(grab_window_picture(window), "warp_note_folded_drawn");
    EXPECT_TRUE(note_shown());
    EXPECT_EQ(note->property("text").toString(), TorvaneModeEditBase::warp_folded_note(false));
    EXPECT_FALSE(main->inq_image_manipulator()->is_warp_refused());
    EXPECT_TRUE(main->inq_image_manipulator()->is_warp_folded());
    EXPECT_GT(changed_fraction(unwarped, folded, folded.rect()), 0.0002);

    // Folded out of all measure: the vertex has no finite place, the picture cannot go
    // through the warp. The photograph shows unwarped and the note says why.
    offsets_with(middle, OrvixVisionLib::VPoint2D(std::numeric_limits<double>::infinity(), 0.0));
    save_test_picture(grab_window_picture(window), "warp_note_refused");
    EXPECT_TRUE(main->inq_image_manipulator()->is_warp_refused());
    ASSERT_TRUE(note_shown());
    EXPECT_EQ(note->property("text").toString(), TorvaneModeEditBase::warp_refused_note(false));
    // In the strip above the canvas, clear of it: the whole canvas shows the photograph
    // as it came.
    const QQuickItem* canvas = find_window_item(window, QStringLiteral("right_canvas"));
    const QRectF on_canvas = note->mapRectToItem(canvas, QRectF(0, 0, note->width(), note->height()));
    EXPECT_LE(on_canvas.bottom(), 0.0);
    EXPECT_GE(on_canvas.width(), canvas->width() - 1.0);
    const QImage shown = right_canvas_picture(window);
    EXPECT_EQ(changed_fraction(unwarped, shown, shown.rect()), 0.0);

    // Exporting now would write the photograph unwarped as if it were the edit: refused,
    // with the reason, and no file.
    QSignalSpy messages(main->inq_signals(), &TorvaneSignals::showMessageDialog);
    EXPECT_FALSE(session->export_image_as(url("refused.png")));
    EXPECT_FALSE(QFile::exists(path("refused.png")));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages[0][1].toString().startsWith("The reshaped picture cannot be drawn"))
        << messages[0][1].toString().toStdString();
    settle();
    save_test_picture(grab_window_picture(window), "warp_note_export_refused");
    close_message_box();

    // A drawable mesh again: the folded picture is back with the fold's note, and export
    // refuses it before writing anything, saying why; unfolded, the note goes.
    fold_in_the_middle(3);
    EXPECT_FALSE(main->inq_image_manipulator()->is_warp_refused());
    EXPECT_EQ(note->property("text").toString(), TorvaneModeEditBase::warp_folded_note(false));
    EXPECT_EQ(changed_fraction(folded, right_canvas_picture(window), folded.rect()), 0.0);
    EXPECT_FALSE(session->export_image_as(url("drawn.png")));
    EXPECT_FALSE(QFile::exists(path("drawn.png")));
    ASSERT_EQ(messages.count(), 2);
    EXPECT_EQ(messages[1][1].toString(), TorvaneSession::folded_export_note());
    settle();
    close_message_box();
    fold_in_the_middle(0);
    save_test_picture(grab_window_picture(window), "warp_note_gone");
    EXPECT_FALSE(note_shown());
    EXPECT_FALSE(main->inq_image_manipulator()->is_warp_folded());
    EXPECT_EQ(changed_fraction(unwarped, right_canvas_picture(window), unwarped.rect()), 0.0);

    // Refused again: another editing section draws the same warp, the note stays.
    offsets_with(middle, OrvixVisionLib::VPoint2D(0.0, std::nan("")));
    EXPECT_TRUE(note_shown());
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    settle();
    save_test_picture(grab_window_picture(window), "warp_note_shape_section");
    EXPECT_TRUE(note_shown());
    close_message_box();

    // A markup section (no warped picture there): no note.
    ASSERT_TRUE(main->set_mode(QStringLiteral("MARKUP_SKELETON"), true));
    settle();
    EXPECT_FALSE(note_shown());
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// Right after a folded project opens there is nothing to undo (Undo is greyed): the note
// says only what can be done. A change to undo that does not change the shape (another
// section's) leaves it so: Undo would not take the fold away.
TEST_F(WarpNoteWindow, AFoldedProjectJustOpenedIsToldWithoutUndo)
{
    fold_in_the_middle(3);
    ASSERT_TRUE(main->inq_image_manipulator()->is_warp_folded());
    ASSERT_TRUE(session->save_project(url("folded.kzb")));
    ASSERT_TRUE(session->open(url("folded.kzb")));
    ASSERT_TRUE(wait_for_window_work(session));
    settle();
    QUndoStack* stack = main->inq_undo_stack();
    ASSERT_NE(stack, nullptr);
    ASSERT_FALSE(stack->canUndo());
    ASSERT_TRUE(main->inq_image_manipulator()->is_warp_folded());
    ASSERT_TRUE(note_shown());
    save_test_picture(grab_window_picture(window), "warp_note_folded_project_opened");
    const auto* mode = qobject_cast<const TorvaneModeEditBase*>(main->inq_main_mode());
    ASSERT_NE(mode, nullptr);
    const auto note_for = [mode](bool undo_available) {
        return mode->own_changes_reshape() ? TorvaneModeEditBase::warp_folded_note(undo_available)
                                           : TorvaneModeEditBase::warp_folded_elsewhere_note(undo_available);
    };
    EXPECT_EQ(note->property("text").toString(), note_for(false));
    EXPECT_FALSE(note->property("text").toString().contains(QLatin1String("undo"), Qt::CaseInsensitive));

    // A change to undo of another kind: still no undo offered; undone, none either.
    stack->push(new QUndoCommand(QStringLiteral("a change")));
    settle();
    EXPECT_TRUE(stack->canUndo());
    EXPECT_EQ(note->property("text").toString(), note_for(false));
    stack->undo();
    settle();
    EXPECT_EQ(note->property("text").toString(), note_for(false));
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(WarpNoteWindow, AFoldingSliderIsToldAndUndoTakesTheNoteAway)
{
    TorvaneModeEditShape* shape = open_shape_section();
    ASSERT_NE(shape, nullptr);
    const QImage unwarped = right_canvas_picture(window);
    ASSERT_FALSE(note_shown());
    QUndoStack* stack = main->inq_undo_stack();
    ASSERT_NE(stack, nullptr);
    const int steps_before = stack->index();

    // An ordinary setting: the hips a little wider reshape without a note.
    drag_shape_slider("hips", 0.08);
    EXPECT_GT(shape->inq_slider_value(QStringLiteral("hips")), 0.05);
    const QImage wider = right_canvas_picture(window);
    EXPECT_GT(changed_fraction(unwarped, wider, wider.rect()), 0.0001);
    EXPECT_FALSE(note_shown());

    // The waist pulled in to the slider's end creases the outline over itself: told.
    drag_shape_slider("waist", -0.7);
    EXPECT_DOUBLE_EQ(shape->inq_slider_value(QStringLiteral("waist")), -1.0);
    save_test_picture(grab_window_picture(window), "warp_note_slider_folds");
    EXPECT_TRUE(main->inq_image_manipulator()->is_warp_folded());
    ASSERT_TRUE(note_shown());
    EXPECT_EQ(note->property("text").toString(), TorvaneModeEditBase::warp_folded_note());

    // Undone with the tool bar's undo button: the wider hips alone again, and no note.
    QQuickItem* undo = nullptr;
    const std::function<void(QQuickItem*)> look = [&](QQuickItem* item) {
        if (item->isVisible() && item->property("iconSource").toString().endsWith(QLatin1String("/undo.svg")))
            undo = item;
        for (QQuickItem* child : item->childItems())
            look(child);
    };
    look(window->contentItem());
    ASSERT_NE(undo, nullptr);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      undo->mapToScene(QPointF(undo->width() / 2, undo->height() / 2)).toPoint());
    // The pointer goes on from the button, as a user's does: left resting on it, the
    // button's tool tip comes after a while (on a busy machine before the redraw is over)
    // and lies over the top of the canvas.
    const QQuickItem* title = find_window_item(window, QStringLiteral("right_canvas_title"));
    ASSERT_NE(title, nullptr);
    QTest::mouseMove(window, title->mapToScene(QPointF(title->width() / 2, title->height() / 2)).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup_shown(window); }, 10000));
    settle_shape();
    EXPECT_EQ(stack->index(), steps_before + 1);
    save_test_picture(grab_window_picture(window), "warp_note_slider_undone");
    EXPECT_FALSE(note_shown());
    EXPECT_EQ(changed_fraction(wider, right_canvas_picture(window), wider.rect()), 0.0);
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// Undo is advised, in the strip and in the note of the question that export asks, only where
// Undo would take the fold away: the last step on the undo stack changes the shape (the
// slider step that folded the picture). A section switch after it, or a folded project just
// opened (nothing to undo) and a section opened there, is told without undo.
TEST_F(WarpNoteWindow, UndoIsAdvisedOnlyWhereItTakesTheFoldAway)
{
    ASSERT_NE(open_shape_section(), nullptr);
    ASSERT_FALSE(note_shown());
    const std::vector<AdviceStep> steps = {
        {"the waist slider pulled to its end", [&] { drag_shape_slider("waist", -0.7); }, true},
        {"the shape tools opened after it",
         [&] {
             main->gotoRightMode(QStringLiteral("EDIT_TOOLS"));
             settle();
         },
         false},
        {"the section switch undone",
         [&] {
             main->undo();
             settle_shape();
         },
         true},
        {"the project saved and opened again", [&] { save_and_reopen("folded.kzb"); }, false},
        {"the markup, then Body shape",
         [&] {
             ASSERT_TRUE(main->set_mode(QStringLiteral("MARKUP_SKELETON"), true));
             settle();
             main->gotoRightMode(QStringLiteral("EDIT_SHAPE"));
             settle_shape();
             close_message_box();
         },
         false},
    };
    ASSERT_NO_FATAL_FAILURE(expect_undo_advice(
        steps, "undo_advice_", [&] { ASSERT_TRUE(QMetaObject::invokeMethod(window, "export_picture")); },
        [&] {
            ASSERT_TRUE(QMetaObject::invokeMethod(find_window_item(window, QStringLiteral("question_box")), "finish",
                                                  Q_ARG(QVariant, QStringLiteral("cancel"))));
        }));
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// Export, print and a print to a PDF file on a folded picture ask first whether to go on
// with it: the answer "no" (going back) asks for no name or printer and writes nothing;
// "yes" goes on to the dialog and writes the picture, folded. An unfolded picture asks
// nothing and is written.
TEST_F(WarpNoteWindow, ExportAndPrintAskAboutAFoldBeforeTheirDialogs)
{
    UtilityTestSupport::ScopedEnv answers{"TORVANE_TEST_ANSWERS", QByteArray("1")};
    QSignalSpy messages(main->inq_signals(), &TorvaneSignals::showMessageDialog);
    struct Way
    {
        const char* function;
        const char* question;
        const char* dialog;
        const char* extension;
    };
    struct Case
    {
        double cells;
        const char* answer;
        bool written;
    };
    int n = 0;
    for (const Way& way : {Way{"export_picture", "export_folded", "save_file", ".png"},
                           Way{"print_picture", "print_folded", "print", ".pdf"},
                           Way{"print_picture_to_file", "print_folded", "save_file", ".pdf"}})
        for (const Case& c : {Case{0, "yes", true}, Case{3, "no", false}, Case{3, "yes", true}}) {
            const QString file = path(QString::number(n++) + QLatin1String(way.extension));
            const std::string what = std::string(way.function) + ", folded by " + std::to_string(c.cells) +
                                     ", answered " + c.answer;
            fold_in_the_middle(c.cells);
            ASSERT_EQ(main->inq_image_manipulator()->is_warp_folded(), c.cells > 0) << what;
            TorvaneTestAnswers::clear_answers();
            TorvaneTestAnswers::set_answer(QLatin1String(way.question), QLatin1String(c.answer));
            TorvaneTestAnswers::set_answer(QStringLiteral("save_file"), file);
            TorvaneTestAnswers::set_answer(QStringLiteral("print"), QStringLiteral("accept"));
            TorvaneTestAnswers::set_answer(QStringLiteral("print_file"), file);
            messages.clear();
            ASSERT_TRUE(QMetaObject::invokeMethod(window, way.function)) << what;
            ASSERT_TRUE(wait_for_window_work(session)) << what;
            settle();
            EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QLatin1String(way.question)), c.cells > 0 ? 1 : 0) << what;
            EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QLatin1String(way.dialog)), c.written ? 1 : 0) << what;
            EXPECT_EQ(QFile::exists(file), c.written) << what;
            EXPECT_EQ(messages.count(), 0) << what;
        }
    TorvaneTestAnswers::clear_answers();
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// The question as a user meets it, with the pointer over the picture: Return (No is the
// accented button) and Escape go back without a name asked for; a click on Yes goes on to
// the export dialog and the folded picture is written.
TEST_F(WarpNoteWindow, TheFoldQuestionGoesBackUnlessYesIsChosen)
{
    UtilityTestSupport::ScopedEnv answers{"TORVANE_TEST_ANSWERS", QByteArray("1")};
    TorvaneTestAnswers::clear_answers();
    TorvaneTestAnswers::set_answer(QStringLiteral("export_folded"), QStringLiteral("wait"));
    TorvaneTestAnswers::set_answer(QStringLiteral("save_file"), path(QStringLiteral("folded.png")));
    fold_in_the_middle(3);
    ASSERT_TRUE(note_shown());
    ASSERT_NO_FATAL_FAILURE(activate_window());
    QQuickItem* question = find_window_item(window, QStringLiteral("question_box"));
    ASSERT_NE(question, nullptr);
    const auto ask = [&] {
        QTest::mouseMove(window, over_picture());
        settle();
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "export_picture"));
        ASSERT_TRUE(QTest::qWaitFor([question] { return question->isVisible(); }, 10000));
        // The pointer stirs a little over the picture, under the question's shade.
        QTest::mouseMove(window, over_picture() + QPoint(4, 4));
        settle();
    };
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        ASSERT_NO_FATAL_FAILURE(ask());
        if (key == Qt::Key_Return) {
            save_test_picture(grab_window_picture(window), "fold_export_question");
            EXPECT_EQ(question->property("title").toString(), QStringLiteral("Export"));
            const QString text = question->property("text").toString();
            EXPECT_TRUE(text.startsWith(QLatin1String("Part of the picture is folded over itself")))
                << text.toStdString();
            EXPECT_TRUE(text.endsWith(QLatin1String("Export anyway?"))) << text.toStdString();
            EXPECT_EQ(question->property("returnAnswer").toString(), QStringLiteral("no"));
        }
        QTest::keyClick(window, key);
        ASSERT_TRUE(QTest::qWaitFor([question] { return !question->isVisible(); }, 5000)) << "answered by the key";
        settle();
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("save_file")), 0) << "no name asked for";
    }

    ASSERT_NO_FATAL_FAILURE(ask());
    click_window_item(window, find_window_item(window, QStringLiteral("question_yes")));
    ASSERT_TRUE(QTest::qWaitFor([question] { return !question->isVisible(); }, 5000));
    ASSERT_TRUE(wait_for_window_work(session));
    EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("save_file")), 1);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("folded.png"))));
    TorvaneTestAnswers::clear_answers();
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// Back in the markup stages with the picture folded, the note says so and the ring shows
// where, as in the editing sections (the picture their export writes is the reshaped one,
// and their export asks about the fold); unfolded, the markup shows neither.
TEST_F(WarpNoteWindow, TheMarkupStagesTellAndRingAFold)
{
    const char* const stages[] = {"MARKUP_FACE", "MARKUP_SKELETON", "MARKUP_ADJUST_CURVE"};
    // The stage shown with the whole picture in view: its ring's pixels.
    const auto visit = [&](const char* stage) {
        EXPECT_TRUE(main->set_mode(QLatin1String(stage), true)) << stage;
        main->inq_view_manager()->show_picture();
        settle();
        return ring_pixels(window);
    };
    std::map<std::string, int> plain;
    for (const char* stage : stages) {
        plain[stage] = visit(stage);
        EXPECT_FALSE(note_shown()) << stage;
    }
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_TOOLS"), true));
    settle();
    fold_in_the_middle(3);
    ASSERT_TRUE(note_shown());
    for (const char* stage : stages) {
        const int ring = visit(stage);
        save_test_picture(grab_window_picture(window), (std::string("fold_note_") + stage).c_str());
        ASSERT_TRUE(note_shown()) << stage;
        EXPECT_EQ(note->property("text").toString(),
                  TorvaneModeEditBase::warp_folded_elsewhere_note(main->inqUndoTakesFoldAway()))
            << stage;
        EXPECT_GT(ring, plain[stage] + 100) << stage << ": the fold is ringed";
    }
    {
        UtilityTestSupport::ScopedEnv answers{"TORVANE_TEST_ANSWERS", QByteArray("1")};
        TorvaneTestAnswers::clear_answers();
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "export_picture"));
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("export_folded")), 1) << "asked in the markup";
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("save_file")), 0) << "went back by default";
        TorvaneTestAnswers::clear_answers();
    }
    // Unfolded in the shape tools: the markup shows neither again.
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_TOOLS"), true));
    settle();
    fold_in_the_middle(0);
    EXPECT_LT(visit("MARKUP_SKELETON"), plain["MARKUP_SKELETON"] + 20);
    EXPECT_FALSE(note_shown());
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

namespace {

// The same window on a real photograph (the football player of the opencv-doc package, the
// test person laid on him), driven as a user drives it: section headers clicked, sliders
// dragged and the keys typed into the window.
class WarpNoteUndoWindow : public WarpNoteWindow
{
protected:
    void open_picture() override
    {
        open_tools_window_on_football_photograph();
        if (HasFatalFailure() || IsSkipped())
            return;
        activate_window();
    }
    QString mode_name() const { return main->inq_main_mode() ? main->inq_main_mode()->inq_name() : QString(); }
    bool in_markup() const
    {
        return main->inq_main_mode() != nullptr && is_markup_mode(main->inq_main_mode()->inq_id());
    }
    // A click on the header of the section of that name (the control column scrolled to it
    // first), then until the mode `until` says it is shown.
    void click_header(const char* name, const std::function<bool()>& until)
    {
        QQuickItem* header = find_window_item(window, QLatin1String(name));
        ASSERT_NE(header, nullptr) << name;
        ASSERT_TRUE(scroll_control_column_to(window, header)) << name;
        const QPoint at = header->mapToScene(QPointF(60, 17)).toPoint();
        QTest::mouseMove(window, at);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_TRUE(QTest::qWaitFor(until, 10000)) << name << ": " << mode_name().toStdString();
    }
    // Body shape opened by its header, its picture drawn and its greeting closed.
    void click_shape_header()
    {
        ASSERT_NO_FATAL_FAILURE(
            click_header("section_shape", [this] { return mode_name() == QLatin1String("EDIT_SHAPE"); }));
        settle_shape();
        ASSERT_NO_FATAL_FAILURE(close_message_box());
        settle_shape();
    }
    TorvaneModeEditShape* shape_mode() const
    {
        return qobject_cast<TorvaneModeEditShape*>(main->inq_mode_by_name(QStringLiteral("EDIT_SHAPE")));
    }
    // The keys typed, then until the body shape section has reshaped the body (shown or
    // not) and the window has followed.
    void type(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        QTest::keyClick(window, key, modifiers);
        TorvaneModeEditShape* shape = shape_mode();
        ASSERT_NE(shape, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([shape] { return !shape->has_pending_rewarp(); }, 10000));
        settle();
    }
    QString note_text() const { return note->property("text").toString(); }
};

} // namespace

// Body shape, the waist pulled to its end (a fold: the note and the ring), MARKUP, BODY
// SHAPE, then Ctrl+Z twice: the first goes back to the markup, which still tells the fold;
// the second takes the waist back to 0 while the markup shows, and the note, the ring and
// the export's question go with the fold. Redone there, the fold is told and ringed again.
TEST_F(WarpNoteUndoWindow, AnUndoInTheMarkupTakesTheNoteAndTheRingWithTheFold)
{
    ASSERT_NO_FATAL_FAILURE(click_shape_header());
    TorvaneModeEditShape* shape = shape_mode();
    ASSERT_NE(shape, nullptr);
    ASSERT_FALSE(note_shown());
    ASSERT_NO_FATAL_FAILURE(drag_shape_slider("waist", -0.7));
    ASSERT_DOUBLE_EQ(shape->inq_slider_value(QStringLiteral("waist")), -1.0);
    ASSERT_TRUE(note_shown()) << "the waist at its end folds the picture";

    ASSERT_NO_FATAL_FAILURE(click_header("markup_section", [this] { return in_markup(); }));
    settle();
    EXPECT_TRUE(note_shown()) << "the markup tells the fold it leaves";
    ASSERT_NO_FATAL_FAILURE(click_shape_header());

    // Ctrl+Z: back in the markup, the fold still there.
    ASSERT_NO_FATAL_FAILURE(type(Qt::Key_Z, Qt::ControlModifier));
    ASSERT_TRUE(in_markup()) << mode_name().toStdString();
    ASSERT_TRUE(note_shown());
    EXPECT_EQ(note_text(), TorvaneModeEditBase::warp_folded_elsewhere_note(true));
    EXPECT_TRUE(session->inq_folds_visibly());
    const int ring_folded = ring_pixels(window);
    save_test_picture(grab_window_picture(window), "fold_in_markup_before_undo");

    // Ctrl+Z: the waist back at 0 while the markup shows; no fold to tell or ring.
    ASSERT_NO_FATAL_FAILURE(type(Qt::Key_Z, Qt::ControlModifier));
    ASSERT_TRUE(in_markup()) << mode_name().toStdString();
    ASSERT_EQ(shape->inq_slider_value(QStringLiteral("waist")), 0.0);
    save_test_picture(grab_window_picture(window), "fold_in_markup_undone");
    EXPECT_FALSE(note_shown()) << note_text().toStdString();
    const int ring_unfolded = ring_pixels(window);
    EXPECT_LT(ring_unfolded + 100, ring_folded) << "the ring goes with the fold";
    EXPECT_FALSE(session->inq_folds_visibly()) << "export asks about no fold";

    // Ctrl+Shift+Z: the fold back, told and ringed in the markup; again: Body shape with it.
    ASSERT_NO_FATAL_FAILURE(type(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
    ASSERT_TRUE(in_markup()) << mode_name().toStdString();
    ASSERT_DOUBLE_EQ(shape->inq_slider_value(QStringLiteral("waist")), -1.0);
    save_test_picture(grab_window_picture(window), "fold_in_markup_redone");
    ASSERT_TRUE(note_shown());
    EXPECT_EQ(note_text(), TorvaneModeEditBase::warp_folded_elsewhere_note(true));
    EXPECT_GT(ring_pixels(window), ring_unfolded + 100) << "the fold is ringed again";
    EXPECT_TRUE(session->inq_folds_visibly());
    ASSERT_NO_FATAL_FAILURE(type(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_EQ(mode_name(), QStringLiteral("EDIT_SHAPE"));
    settle_shape();
    EXPECT_TRUE(note_shown());
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// Undo is advised, in the strip and in the note of Ctrl+E's question, only where the fold
// came with the last step: Undo then takes it away. A step on a picture folded already (a
// folded project just opened, or a fold made earlier) is told without undo, and Ctrl+Z
// there leaves the fold.
TEST_F(WarpNoteUndoWindow, UndoIsAdvisedOnlyWhereTheFoldCameWithTheLastStep)
{
    ASSERT_NO_FATAL_FAILURE(click_shape_header());
    ASSERT_FALSE(note_shown());
    const std::vector<AdviceStep> steps = {
        {"the waist pulled to its end", [&] { drag_shape_slider("waist", -0.7); }, true},
        {"the hips a little wider on the folded picture", [&] { drag_shape_slider("hips", 0.08); }, false},
        {"that step undone: the waist's is the last", [&] { type(Qt::Key_Z, Qt::ControlModifier); }, true},
        {"the project saved and opened again, folded", [&] { save_and_reopen("folded.kzb"); }, false},
        {"the arms a little stronger on the folded project", [&] { drag_shape_slider("arms", 0.05); }, false},
        {"that step undone: the fold stays", [&] { type(Qt::Key_Z, Qt::ControlModifier); }, false},
    };
    // Ctrl+E with the pointer resting on the picture, and Escape.
    ASSERT_NO_FATAL_FAILURE(expect_undo_advice(
        steps, "fold_undo_advice_",
        [&] {
            QTest::mouseMove(window, over_picture());
            QTest::keyClick(window, Qt::Key_E, Qt::ControlModifier);
        },
        [&] { QTest::keyClick(window, Qt::Key_Escape); }));
    EXPECT_EQ(mode_name(), QStringLiteral("EDIT_SHAPE"));
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

namespace {

// The tools window on a real photograph (the football player of the opencv-doc package).
class WarpNoteOnPhotograph : public ToolsWindowFixture
{
protected:
    void SetUp() override { open_tools_window_on_football_photograph(); }
    // A patch of the background right of the player pushed across its neighbours by `cells`
    // mesh cells: a fold (none for 0).
    void fold_background(double cells)
    {
        const OrvixVisionLib::VRect photo = session->inq_project()->inq_image()->inq_image_size();
        const double cell = std::min(photo.width, photo.height) / BodySculpting::ImageMeshes::inq_grid_density();
        push_mesh_around(OrvixVisionLib::VPoint2D(photo.width * 0.8, photo.height * 0.3), 1.5 * cell,
                         OrvixVisionLib::VPoint2D(-cells * cell, cells * cell));
    }
    // The tool bar's button with that icon.
    QQuickItem* tool_bar_button(const QString& icon)
    {
        QQuickItem* found = nullptr;
        const std::function<void(QQuickItem*)> look = [&](QQuickItem* item) {
            if (item->isVisible() && item->property("iconSource").toString().endsWith(icon))
                found = item;
            for (QQuickItem* child : item->childItems())
                look(child);
        };
        look(window->contentItem());
        return found;
    }
};

} // namespace

// A fold is told in every editing section, whose export and print ask about it, with the
// ring where it lies: the sections that reshape tell it as their own change, the skin and
// picture sections as a body shape change, sending the user where it can be undone.
TEST_F(WarpNoteOnPhotograph, TheFoldIsToldAndRingedInEveryEditingSection)
{
    QQuickItem* note = find_window_item(window, QStringLiteral("warp_note"));
    ASSERT_NE(note, nullptr);
    const int unfolded = ring_pixels(window);
    fold_background(4);
    ASSERT_TRUE(main->inq_image_manipulator()->is_warp_folded());
    EXPECT_TRUE(note->isVisible());
    struct Section
    {
        const char* mode;
        bool reshapes;
    };
    for (const Section& s : {Section{"EDIT_CONSTRAINTS", true}, Section{"EDIT_SKIN", false},
                             Section{"EDIT_PICTURE", false}, Section{"EDIT_SHAPE", true}, Section{"EDIT_TOOLS", true}}) {
        ASSERT_TRUE(main->set_mode(QLatin1String(s.mode), true)) << s.mode;
        settle();
        close_message_box();
        // The whole picture in view, as the skin section zooms to the body.
        main->inq_view_manager()->show_picture();
        settle();
        save_test_picture(grab_window_picture(window), (std::string("fold_note_") + s.mode).c_str());
        EXPECT_TRUE(main->inq_image_manipulator()->is_warp_folded()) << s.mode;
        ASSERT_TRUE(note->isVisible()) << s.mode;
        const QString text = note->property("text").toString();
        if (s.reshapes)
            EXPECT_EQ(text, TorvaneModeEditBase::warp_folded_note(main->inqUndoTakesFoldAway())) << s.mode;
        else
            EXPECT_TRUE(text.contains(QLatin1String("body shape change")) && text.contains(QLatin1String("Body shape")))
                << s.mode << ": " << text.toStdString();
        EXPECT_GT(ring_pixels(window), unfolded + 100) << s.mode << ": the fold is ringed";
    }
    // Unfolded: the note and the ring go in a section that does not reshape too.
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_PICTURE"), true));
    settle();
    fold_background(0);
    EXPECT_FALSE(note->isVisible());
    EXPECT_LT(ring_pixels(window), unfolded + 20);
}

// A picture that folds part of itself is not exported, from a section that shows no note
// (the skin section) too: either way of exporting refuses before anything is written and
// says why; unfolded, the export writes without a word.
TEST_F(WarpNoteOnPhotograph, AnExportOfAFoldedPictureIsRefusedBeforeWriting)
{
    const OrvixVisionLib::VRect photo = session->inq_project()->inq_image()->inq_image_size();
    const double cell = std::min(photo.width, photo.height) / BodySculpting::ImageMeshes::inq_grid_density();
    push_mesh_around(OrvixVisionLib::VPoint2D(photo.width * 0.8, photo.height * 0.3), 1.5 * cell,
                     OrvixVisionLib::VPoint2D(-4 * cell, 4 * cell));
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
    settle();
    QSignalSpy messages(main->inq_signals(), &TorvaneSignals::showMessageDialog);
    EXPECT_FALSE(session->export_image_as(url("folded.png")));
    EXPECT_FALSE(QFile::exists(path("folded.png")));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages[0][1].toString(), TorvaneSession::folded_export_note());
    close_message_box();
    EXPECT_FALSE(session->start_export(url("folded.jpg")));
    EXPECT_FALSE(session->inq_exporting()) << "nothing started";
    EXPECT_FALSE(QFile::exists(path("folded.jpg")));
    ASSERT_EQ(messages.count(), 2);
    EXPECT_EQ(messages[1][1].toString(), TorvaneSession::folded_export_note());
    close_message_box();
    // A caller that asked the user, who chose to go on, writes the folded picture.
    EXPECT_TRUE(session->export_image_as(url("chosen.png"), 90, true, true));
    EXPECT_TRUE(QFile::exists(path("chosen.png")));
    EXPECT_EQ(messages.count(), 2);

    // Unfolded: written without a word.
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_TOOLS"), true));
    push_mesh_around(OrvixVisionLib::VPoint2D(photo.width * 0.8, photo.height * 0.3), 1.5 * cell,
                     OrvixVisionLib::VPoint2D(0, 0));
    EXPECT_TRUE(session->export_image_as(url("plain.png")));
    EXPECT_TRUE(QFile::exists(path("plain.png")));
    EXPECT_EQ(messages.count(), 2);
}

// A told fold is ringed on the picture where it lies, so that the user finds it at the
// whole picture's view even where it turns a plain stretch over (on a large photograph such
// a fold was told and refused at export with nothing to show where it was); the ring goes
// with the fold.
TEST_F(WarpNoteOnPhotograph, AToldFoldIsRingedWhereItLies)
{
    QQuickItem* note = find_window_item(window, QStringLiteral("warp_note"));
    ASSERT_NE(note, nullptr);
    const int unfolded = ring_pixels(window);
    fold_background(4);
    ASSERT_TRUE(note->isVisible());
    save_test_picture(grab_window_picture(window), "fold_ringed");
    EXPECT_GT(ring_pixels(window), unfolded + 100) << "the told fold is ringed on the picture";

    fold_background(0);
    EXPECT_FALSE(note->isVisible());
    EXPECT_LT(ring_pixels(window), unfolded + 20) << "the ring goes with the fold";
}

namespace {

// Plug-in mode: the window started on a handed-over photograph (which it opens itself), the
// test person laid on it, in the shape tools.
class PluginFoldWindow : public ToolsWindowFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(squares_photograph().save(path(QStringLiteral("squares.png"))));
        main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr,
                                             OrvixVisionLib::VString(path(QStringLiteral("squares.png"))), true, false);
        session = main->inq_session();
        open_tools_window_on_picture();
        if (HasFatalFailure())
            return;
        emit main->inq_signals()->gotoQMLEditMode(QStringLiteral("EDIT_TOOLS"));
        settle();
        ASSERT_TRUE(window->property("editingShown").toBool());
    }
    bool open_person(const QImage&, const QString&) override
    {
        if (!wait_for_window_work(session) || !session->inq_file_is_open())
            return false;
        session->inq_project()->replace_body_models(*fitted_model());
        session->inq_project()->reset_target_body_models(true);
        session->set_current_person(0);
        return true;
    }
};

} // namespace

// The return of a folded photograph to the image editor asks first, from the tool bar's
// button and after the close's own question: going back (also Return and Escape with the
// pointer over the picture) writes nothing (and keeps the window), going on returns the
// folded photograph (and closes). A caller that did not ask is refused.
TEST_F(PluginFoldWindow, TheReturnAsksAboutAFold)
{
    const QString edited = path(QStringLiteral("squares-edited.png"));
    QSignalSpy messages(main->inq_signals(), &TorvaneSignals::showMessageDialog);
    const OrvixVisionLib::VRect photo = session->inq_project()->inq_image()->inq_image_size();
    const double cell = std::min(photo.width, photo.height) / BodySculpting::ImageMeshes::inq_grid_density();
    push_mesh_around(OrvixVisionLib::VPoint2D(photo.width / 2, photo.height / 2), 1.5 * cell,
                     OrvixVisionLib::VPoint2D(-3 * cell, 3 * cell));
    ASSERT_TRUE(main->inq_image_manipulator()->is_warp_folded());

    EXPECT_FALSE(main->savePluginImage());
    EXPECT_FALSE(QFile::exists(edited));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages[0][1].toString(), TorvaneSession::folded_export_note());
    messages.clear();

    for (const bool go_on : {false, true}) {
        TorvaneTestAnswers::clear_answers();
        TorvaneTestAnswers::set_answer(QStringLiteral("plugin_return_folded"), QLatin1String(go_on ? "yes" : "no"));
        click_window_item(window, find_window_item(window, QStringLiteral("ButtonReturnPhotograph")));
        settle();
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("plugin_return_folded")), 1);
        EXPECT_EQ(QFile::exists(edited), go_on);
        EXPECT_EQ(main->inqPluginImageReturned(), go_on);
    }

    // A further edit, then the window closed: the close asks whether to return the
    // photograph (yes), then about the fold.
    struct Edit : QUndoCommand
    {
        void undo() override {}
        void redo() override {}
    };
    main->inq_undo_stack()->push(new Edit);
    ASSERT_FALSE(main->inqPluginImageReturned());
    ASSERT_TRUE(QFile::remove(edited));
    // Both questions shown in the window and answered with the keys, the pointer resting
    // over the picture as a user's does: Return returns the photograph, then Return (No)
    // or Escape at the fold's question goes back, writing nothing and keeping the window.
    ASSERT_NO_FATAL_FAILURE(activate_window());
    QQuickItem* question = find_window_item(window, QStringLiteral("question_box"));
    ASSERT_NE(question, nullptr);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        TorvaneTestAnswers::clear_answers();
        TorvaneTestAnswers::set_answer(QStringLiteral("plugin_return"), QStringLiteral("wait"));
        TorvaneTestAnswers::set_answer(QStringLiteral("plugin_return_folded"), QStringLiteral("wait"));
        QTest::mouseMove(window, over_picture());
        settle();
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([question] { return question->isVisible(); }, 10000));
        EXPECT_EQ(question->property("title").toString(), QStringLiteral("Return the photograph?"));
        // The pointer stirs a little over the picture, under the question's shade.
        QTest::mouseMove(window, over_picture() + QPoint(4, 4));
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor(
            [question] {
                return TorvaneTestAnswers::inq_times_asked(QStringLiteral("plugin_return_folded")) == 1 &&
                       question->isVisible();
            },
            10000))
            << "Return answered the first question";
        save_test_picture(grab_window_picture(window), "plugin_fold_question_keys");
        QTest::mouseMove(window, over_picture());
        QTest::keyClick(window, key);
        ASSERT_TRUE(QTest::qWaitFor([question] { return !question->isVisible(); }, 5000)) << "the key answered";
        settle();
        EXPECT_FALSE(QFile::exists(edited));
        EXPECT_TRUE(window->isVisible());
    }
    for (const bool go_on : {false, true}) {
        TorvaneTestAnswers::clear_answers();
        TorvaneTestAnswers::set_answer(QStringLiteral("plugin_return"), QStringLiteral("yes"));
        TorvaneTestAnswers::set_answer(QStringLiteral("plugin_return_folded"), QLatin1String(go_on ? "yes" : "no"));
        window->close();
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("plugin_return")), 1);
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("plugin_return_folded")), 1);
        EXPECT_EQ(QFile::exists(edited), go_on);
        EXPECT_EQ(window->isVisible(), !go_on);
    }
    EXPECT_EQ(messages.count(), 0);
    TorvaneTestAnswers::clear_answers();
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}
