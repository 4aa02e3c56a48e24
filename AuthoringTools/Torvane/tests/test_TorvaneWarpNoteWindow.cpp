// The real window tells the user when the reshaped picture folds or cannot be drawn: a
// mesh turned over across several cells is drawn with a note that part of the picture lies
// over itself; a warp mesh with a vertex gone to no finite place shows the photograph
// unwarped with its own note at the foot of the right canvas, the note stays across
// editing sections while the mesh stays so, export refuses to write the unwarped
// photograph as the edit; an unfolded mesh takes the note away again. In the shape
// section the waist slider pulled to its end, where the outline folds, shows the fold's note, an ordinary slider
// setting none, and undoing the fold takes it away. The fold's note shows, with a ring on
// the picture where the fold lies, in every section whose export and print refuse it: in
// the sections that reshape (Body shape, the warp tools, the protection) as their own
// change's, in the skin and picture sections as a body shape change's. Export and print
// refuse a folded picture before their dialogs ask for a name or a printer.
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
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

namespace {

class WarpNoteWindow : public ToolsWindowFixture
{
protected:
    void SetUp() override
    {
        open_tools_window_on_picture();
        if (HasFatalFailure())
            return;
        note = find_window_item(window, QStringLiteral("warp_note"));
        ASSERT_NE(note, nullptr);
        meshes = main->inq_image_manipulator()->inq_image_warper()->inq_image_meshes();
        ASSERT_GT(meshes->inq_brush_offsets().size(), 40);
    }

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
    // A push of three grid cells: a vertex so pushed lies across its neighbours.
    OrvixVisionLib::VPoint2D across_neighbours() const
    {
        const OrvixVisionLib::VRect photo = session->inq_project()->inq_image()->inq_image_size();
        const double cell = std::min(photo.width, photo.height) / BodySculpting::ImageMeshes::inq_grid_density();
        return OrvixVisionLib::VPoint2D(-3 * cell, 3 * cell);
    }
    bool note_shown() const { return note->isVisible(); }
    QQuickItem* note = nullptr;
    BodySculpting::ImageMeshes* meshes = nullptr;
};

} // namespace

TEST_F(WarpNoteWindow, ARefusedWarpIsToldAndAGoodOneTakesTheNoteAway)
{
    ASSERT_FALSE(note_shown());
    const QImage unwarped = right_canvas_picture(window);
    const int middle = middle_vertex();
    const OrvixVisionLib::VPoint2D across = across_neighbours();

    // Folded over itself (a vertex pushed across its neighbours): still drawable, so
    // drawn, and the note says that part of the picture lies over itself. The mesh is set
    // here without an undo step: nothing to undo, so the note does not advise it.
    offsets_with(middle, across);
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
    offsets_with(middle, across);
    EXPECT_FALSE(main->inq_image_manipulator()->is_warp_refused());
    EXPECT_EQ(note->property("text").toString(), TorvaneModeEditBase::warp_folded_note(false));
    EXPECT_EQ(changed_fraction(folded, right_canvas_picture(window), folded.rect()), 0.0);
    EXPECT_FALSE(session->export_image_as(url("drawn.png")));
    EXPECT_FALSE(QFile::exists(path("drawn.png")));
    ASSERT_EQ(messages.count(), 2);
    EXPECT_EQ(messages[1][1].toString(), TorvaneSession::folded_export_note());
    settle();
    close_message_box();
    offsets_with(middle, OrvixVisionLib::VPoint2D(0.0, 0.0));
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
// says only what can be done. Once there is a change to undo, it offers undo again.
TEST_F(WarpNoteWindow, AFoldedProjectJustOpenedIsToldWithoutUndo)
{
    offsets_with(middle_vertex(), across_neighbours());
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

    // A change to undo: the note offers undo again; undone, it no longer does.
    stack->push(new QUndoCommand(QStringLiteral("a change")));
    settle();
    EXPECT_EQ(note->property("text").toString(), note_for(true));
    stack->undo();
    settle();
    EXPECT_EQ(note->property("text").toString(), note_for(false));
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(WarpNoteWindow, AFoldingSliderIsToldAndUndoTakesTheNoteAway)
{
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    auto* shape = qobject_cast<TorvaneModeEditShape*>(main->inq_main_mode());
    ASSERT_NE(shape, nullptr);
    const auto settle_shape = [&] {
        ASSERT_TRUE(QTest::qWaitFor([shape] { return !shape->has_pending_rewarp(); }, 10000));
        settle();
    };
    settle_shape();
    // On a platform with windows the section greets with a message box first.
    close_message_box();
    settle_shape();
    const QImage unwarped = right_canvas_picture(window);
    ASSERT_FALSE(note_shown());
    // A slider's handle pressed in its middle (value 0) and dragged by the fraction of its
    // width.
    const auto drag_slider = [&](const char* name, double fraction) {
        QQuickItem* slider = find_window_item(window, QStringLiteral("shape_slider_") + QLatin1String(name));
        ASSERT_NE(slider, nullptr);
        ASSERT_TRUE(slider->isVisible());
        const QPointF middle = slider->mapToScene(QPointF(slider->width() / 2, slider->height() / 2));
        const QPointF to = middle + QPointF(fraction * slider->width(), 0);
        QTest::mouseMove(window, middle.toPoint());
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(window, (middle + (to - middle) * step / 4).toPoint());
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to.toPoint());
        settle_shape();
    };
    QUndoStack* stack = main->inq_undo_stack();
    ASSERT_NE(stack, nullptr);
    const int steps_before = stack->index();

    // An ordinary setting: the hips a little wider reshape without a note.
    drag_slider("hips", 0.08);
    EXPECT_GT(shape->inq_slider_value(QStringLiteral("hips")), 0.05);
    const QImage wider = right_canvas_picture(window);
    EXPECT_GT(changed_fraction(unwarped, wider, wider.rect()), 0.0001);
    EXPECT_FALSE(note_shown());

    // The waist pulled in to the slider's end creases the outline over itself: told.
    drag_slider("waist", -0.7);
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

namespace {

// The tools window on a real photograph (the football player of the opencv-doc package).
class WarpNoteOnPhotograph : public ToolsWindowFixture
{
protected:
    void SetUp() override
    {
        std::string reason;
        const QImage photograph = enlarged_football_photograph(reason);
        if (photograph.isNull())
            GTEST_SKIP() << reason;
        open_tools_window_on_picture(photograph, QStringLiteral("messi.png"));
    }
    // A patch of the background right of the player pushed across its neighbours by `cells`
    // mesh cells: a fold (none for 0).
    void fold_background(double cells)
    {
        const OrvixVisionLib::VRect photo = session->inq_project()->inq_image()->inq_image_size();
        const double cell = std::min(photo.width, photo.height) / BodySculpting::ImageMeshes::inq_grid_density();
        push_mesh_around(OrvixVisionLib::VPoint2D(photo.width * 0.8, photo.height * 0.3), 1.5 * cell,
                         OrvixVisionLib::VPoint2D(-cells * cell, cells * cell));
    }
    // Pixels of the fold ring's bright red on the right canvas.
    int ring_pixels()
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

// A fold is told in every section whose export and print refuse it, with the ring where it
// lies: the sections that reshape tell it as their own change, the skin and picture
// sections as a body shape change, sending the user where it can be undone.
TEST_F(WarpNoteOnPhotograph, TheFoldIsToldAndRingedInEverySectionThatRefusesIt)
{
    QQuickItem* note = find_window_item(window, QStringLiteral("warp_note"));
    ASSERT_NE(note, nullptr);
    const int unfolded = ring_pixels();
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
            EXPECT_EQ(text, TorvaneModeEditBase::warp_folded_note(main->inq_undo_stack()->canUndo())) << s.mode;
        else
            EXPECT_TRUE(text.contains(QLatin1String("body shape change")) && text.contains(QLatin1String("Body shape")))
                << s.mode << ": " << text.toStdString();
        EXPECT_GT(ring_pixels(), unfolded + 100) << s.mode << ": the fold is ringed";
    }
    // Unfolded: the note and the ring go in a section that does not reshape too.
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_PICTURE"), true));
    settle();
    fold_background(0);
    EXPECT_FALSE(note->isVisible());
    EXPECT_LT(ring_pixels(), unfolded + 20);
}

// The tool bar's Export and the menu's Print on a folded picture, in the skin and picture
// sections: the refusal is told at once, before the export dialog asks for a name or the
// print dialog for a printer; nothing is written.
TEST_F(WarpNoteOnPhotograph, ExportAndPrintRefuseAFoldBeforeTheirDialogs)
{
    UtilityTestSupport::ScopedEnv answers{"TORVANE_TEST_ANSWERS", QByteArray("1")};
    TorvaneTestAnswers::clear_answers();
    TorvaneTestAnswers::set_answer(QStringLiteral("save_file"), path(QStringLiteral("folded.png")));
    TorvaneTestAnswers::set_answer(QStringLiteral("print"), QStringLiteral("accept"));
    TorvaneTestAnswers::set_answer(QStringLiteral("print_file"), path(QStringLiteral("folded.pdf")));
    fold_background(4);
    ASSERT_TRUE(main->inq_image_manipulator()->is_warp_folded());
    QSignalSpy messages(main->inq_signals(), &TorvaneSignals::showMessageDialog);
    for (const char* mode : {"EDIT_SKIN", "EDIT_PICTURE"}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(main->set_mode(QLatin1String(mode), true));
        settle();
        close_message_box();
        messages.clear();

        QQuickItem* export_button = tool_bar_button(QStringLiteral("/export.svg"));
        ASSERT_NE(export_button, nullptr);
        click_window_item(window, export_button);
        ASSERT_TRUE(QTest::qWaitFor([&] { return messages.count() > 0; }, 10000));
        settle();
        save_test_picture(grab_window_picture(window), (std::string("fold_export_refused_") + mode).c_str());
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("save_file")), 0) << "no name asked for";
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages[0][1].toString(), TorvaneSession::folded_export_note());
        EXPECT_FALSE(session->inq_exporting());
        close_message_box();

        // The File menu's Print.
        messages.clear();
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "print_picture"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return messages.count() > 0; }, 10000));
        settle();
        EXPECT_EQ(TorvaneTestAnswers::inq_times_asked(QStringLiteral("print")), 0) << "no printer asked for";
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages[0][1].toString(), TorvaneSession::folded_print_note());
        close_message_box();
    }
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("folded.png"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("folded.pdf"))));
    TorvaneTestAnswers::clear_answers();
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
    const int unfolded = ring_pixels();
    fold_background(4);
    ASSERT_TRUE(note->isVisible());
    save_test_picture(grab_window_picture(window), "fold_ringed");
    EXPECT_GT(ring_pixels(), unfolded + 100) << "the told fold is ringed on the picture";

    fold_background(0);
    EXPECT_FALSE(note->isVisible());
    EXPECT_LT(ring_pixels(), unfolded + 20) << "the ring goes with the fold";
}
