/*
 * Lets the user mark a person's face on the photograph, correct its box and choose a gender. A
 * left click with no person yet goes to a background face search, or straight to a default square
 * when there is no finder; both routes end in add_person. Results of a search come back later, so
 * still_choosing_at compares them with the present document, mode and stage before they take
 * effect. Changes to the person go through commands on the undo stack, and show_markup copies the
 * session's current face into the drawer. A click without a usable face waits in missed_point
 * until the interface confirms it or the mode starts, ends or is reset.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupFace.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawFace.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawTutorialInstructions.h"
#include "AuthoringTools/Torvane/Modes/CommandMarkupFaceBox.h"
#include "AuthoringTools/Torvane/Modes/CommandMarkupFaceGender.h"
#include "AuthoringTools/Torvane/Modes/CommandMarkupFaceNew.h"
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupText.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/Session/TorvaneDocument.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorial.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialManager.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPointer>
#include <QUndoStack>

#include <algorithm>
#include <cmath>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VString;

TorvaneModeMarkupFace::TorvaneModeMarkupFace(TorvaneMain* main_in) : TorvaneModeBase(main_in)
{
    mute_colours = true;
}

TorvaneModeMarkupFace::~TorvaneModeMarkupFace() = default;

namespace {
// Whether a face box the finder found is plausible for a click there: it holds the click,
// is no wider or taller than half the photograph's shorter side (a larger face leaves no
// room for the body the markup is for), and lies in the photograph (a head cut by the
// picture's edge keeps most of its box inside: nine tenths at least).
bool is_plausible_face(const VRect& box, const VPoint2D& click, int image_width, int image_height)
{
    // face_found passes sizes of 0 when the project has no image; every box is then refused here,
    // and the click counts as a miss.
    if (box.is_empty() || !box.inq_contains_point(click) || image_width <= 0 || image_height <= 0)
        return false;
    // For a 1200 by 800 photograph the limit is 400: a box 400 wide still passes, one 401 wide
    // does not.
    const double largest = 0.5 * std::min(image_width, image_height);
    if (box.width > largest || box.height > largest)
        return false;
    // A VRect is given by its centre, so the rectangle covering the whole photograph is centred at
    // half its width and height.
    const VRect photograph(VPoint2D(image_width / 2.0, image_height / 2.0), image_width, image_height, 0.0);
    // A 200 by 200 box needs 36000 of its 40000 square units inside, so it may hang over one edge
    // by up to 20.
    return box.inq_intersection_area(photograph) >= 0.9 * box.width * box.height;
}
} // namespace

VRect TorvaneModeMarkupFace::default_face_box(const VPoint2D& point, int image_width, int image_height)
{
    // A head is an eighth of a standing person.
    const double side = std::floor(std::min(image_width, image_height) / 8.0);
    // With a 1000 by 805 photograph, 805 / 8 = 100.625 is floored to a side of 100. The box is not
    // shifted inwards, so a click near an edge gives one that hangs over it.
    return VRect(VPoint2D(point.x, point.y), side, side, 0.0);
}

void TorvaneModeMarkupFace::start_mode(const VString& argument)
{
    TorvaneModeBase::start_mode(argument);
    // A miss from an earlier visit must not be confirmable in this one.
    missed_point = VPoint2D();
    BodySculpting::BodyModelProject* project = inq_project();
    // People already present mean the gender stage: presses then place or move nothing, though the
    // box can still be dragged.
    const bool people = project && project->inq_no_body_models() > 0;
    // The main object's stage switch says otherwise right after this when it switched.
    choose_subject = !people;
    TorvaneSignals* hub = main ? main->inq_signals() : nullptr;
    if (!hub)
        return;
    // Only the first stage is announced from here; with people present no stage signal is sent.
    if (!people)
        emit hub->gotoQMLMarkupStage(1);
    TorvaneModeProgress* progress = session ? session->inq_progress() : nullptr;
    // Without a session or progress object the flag goes out as false.
    emit hub->setAlreadyEditedFlag(progress && progress->inq_been_in_editing_mode());
    emit hub->enableZoomToFace(people);
    hub->set_help_panel(VString(people ? "markup_gender" : "markup_face"));
}

bool TorvaneModeMarkupFace::end_mode(const VString& next_mode)
{
    // A face looked for in this stage is not wanted in the next.
    if (session)
        session->inq_face_job()->cancel();
    // The gender dialog may still be open when the user leaves by another route than choosing in
    // it.
    if (canvas && main && main->inq_signals())
        emit main->inq_signals()->showMaleFemaleDialog(false);
    missed_point = VPoint2D();
    return TorvaneModeBase::end_mode(next_mode);
}

void TorvaneModeMarkupFace::add_draws(TorvaneCanvasController*)
{
    if (!draw_canvas)
        return;
    face_draw = new TorvaneDrawFace(QColor(255, 0, 0, 255));
    face_draw->set_z_order(face_box_layer);
    face_draw->set_hover_text(
        VString(wrap_in_font(tr("drag to move the face box,<br/>drag a corner to resize it"), 0)));
    draw_canvas->add_draw(face_draw);
    add_tutorial_instructions();
    set_active(true);
    // Comes last because it sets the visibility of both drawers, so the instructions must have
    // been made by now.
    show_markup();
}

void TorvaneModeMarkupFace::add_tutorial_instructions()
{
    // Cleared first, so that each early return below leaves null, which show_markup tests before
    // using it.
    instructions_draw = nullptr;
    TorvaneTutorialManager* tutorials = main ? main->inq_tutorial_manager() : nullptr;
    if (!session || !session->using_tutorial() || !tutorials || !session->inq_project())
        return;
    const TorvaneTutorial* tutorial = tutorials->inq_tutorial(session->inq_tutorial_id());
    // The picture is looked up from the folder that holds the tutorial's session file; an empty
    // path means there is none to show.
    const QString path = TorvaneDrawTutorialInstructions::inq_instructions_path(
        QFileInfo(tutorial->inq_session_filepath()).absolutePath());
    if (path.isEmpty())
        return;
    instructions_draw =
        new TorvaneDrawTutorialInstructions(path, session->inq_project()->inq_image()->inq_image_size());
    // Under the face box, which stays within reach.
    instructions_draw->set_z_order(face_box_layer - 1);
    draw_canvas->add_draw(instructions_draw);
}

void TorvaneModeMarkupFace::remove_draws()
{
    // The pointers are only dropped, not deleted, since the canvas owns the drawers. The null
    // face_draw then makes show_markup and the move and release handlers do nothing.
    face_draw = nullptr;
    instructions_draw = nullptr;
}

void TorvaneModeMarkupFace::show_markup()
{
    if (!face_draw)
        return;
    const BodySculpting::BodyModelFace* face = session ? session->inq_current_face() : nullptr;
    // Without a current face the box becomes empty, which hides it on the next line.
    face_draw->set_rect(face ? face->inq_face_rect() : VRect());
    face_draw->visible = !face_draw->rect.is_empty();
    // A tutorial's pictured instructions show where to click for the face: once the face is
    // placed they have been followed, and would only hide the face box's surroundings.
    if (instructions_draw)
        instructions_draw->visible = !face_draw->visible;
    if (draw_canvas)
        draw_canvas->update();
}

void TorvaneModeMarkupFace::view_changed()
{
    show_markup();
}

void TorvaneModeMarkupFace::reset()
{
    TorvaneModeBase::reset();
    if (session)
        session->inq_face_job()->cancel();
    missed_point = VPoint2D();
    // Until start_mode or set_choose_subject sets it again, clicks place nothing and a late search
    // result is refused.
    choose_subject = false;
}

VPoint2D TorvaneModeMarkupFace::image_point(QMouseEvent* event) const
{
    // Callers must have checked draw_canvas first.
    const QPointF p = draw_canvas->map_to_image(*event);
    return VPoint2D(p.x(), p.y());
}

void TorvaneModeMarkupFace::mouse_move_event(QMouseEvent* event)
{
    // The null tests must stay ahead of image_point, which uses draw_canvas. Repaints only when
    // set_pointer reports true.
    if (face_draw && draw_canvas && face_draw->set_pointer(image_point(event)))
        draw_canvas->update();
}

void TorvaneModeMarkupFace::mouse_press_event(QMouseEvent* event)
{
    BodySculpting::BodyModelProject* project = inq_project();
    if (event->button() != Qt::LeftButton || !draw_canvas || !project || !main)
        return;
    // A press on the box grabbed it: the canvas drags it from here.
    if (face_draw && inq_grabbed_draw() == face_draw)
        return;
    // The finder is still looking for the face under the last click (the window is
    // covered by its progress meanwhile).
    if (!choose_subject || inq_finding_face())
        return;
    const VPoint2D p = image_point(event);
    const BodySculpting::BodyModelFace* face = session->inq_current_face();
    if (!face) {
        locate_face(p);
        return;
    }
    // Copying the present box keeps its size: one 100 wide centred at (300, 200) is still 100 wide
    // after a click at (500, 400), with only its centre moved.
    VRect moved = face->inq_face_rect();
    moved.centre = p;
    main->inq_undo_stack()->push(new CommandMarkupFaceBox(main, session->inq_current_person(), moved));
}

void TorvaneModeMarkupFace::mouse_release_event(QMouseEvent*)
{
    // The box has taken the release point already; its drag ends after this.
    if (!face_draw || !face_draw->dragging || !main)
        return;
    const BodySculpting::BodyModelFace* face = session ? session->inq_current_face() : nullptr;
    // A grab released without changing the box pushes no command, which would otherwise leave an
    // undo step that does nothing.
    if (!face || face_draw->rect == face->inq_face_rect())
        return;
    main->inq_undo_stack()->push(new CommandMarkupFaceBox(main, session->inq_current_person(), face_draw->rect));
}

bool TorvaneModeMarkupFace::inq_finding_face() const
{
    return session && session->inq_face_job()->is_running();
}

void TorvaneModeMarkupFace::locate_face(const VPoint2D& point)
{
    BodySculpting::BodyModelProject* project = inq_project();
    TorvaneSignals* hub = main->inq_signals();
    if (!face_finder) {
        session->set_face_located(true);
        // The notice is given once in the life of this object, as neither reset nor a new start
        // clears the flag; the box is placed every time.
        if (!finder_absence_reported && hub) {
            emit hub->showMessageDialog(tr("Face"),
                                        tr("No face finder is installed, so the face cannot be looked for. A face "
                                           "box has been placed where you clicked: drag it onto the face and drag "
                                           "its corners to fit it."));
        }
        finder_absence_reported = true;
        // Must be set before the call below, which returns at once without a valid point.
        missed_point = point;
        missed_face_and_confirmed();
        return;
    }
    const BodySculpting::BodyModelProjectImage* image = project->inq_image();
    const ZGeneralPixelMap* pixels = image ? image->inq_8bit_image() : nullptr;
    TorvaneDocument* document = session->inq_document();
    if (!pixels || !document)
        return;
    // The finder gets pixels of its own: the document may change or go while it looks.
    auto photograph = std::make_shared<const ZGeneralPixelMap>(*pixels);
    // Shared by both functions given to the job: the first fills it on the job's thread, the
    // second reads it once the job has ended.
    auto faces = std::make_shared<std::vector<OrvixFaceLib::VFaceDetection>>();
    const uint64_t serial = document->inq_serial();
    // Becomes null if the mode is destroyed during the search, so the completion function tests it
    // before touching any member.
    QPointer<TorvaneModeMarkupFace> self(this);
    // The search function captures copies and never this, so replacing the finder or deleting the
    // mode meanwhile does not affect a running search.
    session->inq_face_job()->start(
        tr("looking for face"),
        [photograph, faces, finder = face_finder, point](TorvaneBackgroundJob::Control& control) {
            const OrvixVisionLib::VImage picture(*photograph);
            // Building the picture takes time, so a cancel made meanwhile leaves here by exception
            // before the finder is started.
            control.throw_if_cancelled();
            *faces = finder(picture, point, control);
        },
        [self, faces, point, serial](const TorvaneBackgroundJob::Outcome& outcome) {
            if (!self)
                return;
            // An outcome that is neither Done nor Failed adds no person and shows no message.
            if (outcome.state == TorvaneBackgroundJob::State::Done)
                self->face_found(*faces, point, serial);
            else if (outcome.state == TorvaneBackgroundJob::State::Failed)
                self->face_not_looked_for(outcome.reason, point, serial);
        });
}

bool TorvaneModeMarkupFace::still_choosing_at(uint64_t document_serial) const
{
    // The answer belongs to the click of this stage in this document, while no person
    // has been placed since.
    const TorvaneDocument* document = session ? session->inq_document() : nullptr;
    // The current face is tested as well because a person can appear during the search by another
    // way than this click.
    return main && document && document->inq_serial() == document_serial && main->inq_main_mode() == this &&
           choose_subject && !session->inq_current_face();
}

void TorvaneModeMarkupFace::face_found(const std::vector<OrvixFaceLib::VFaceDetection>& faces, const VPoint2D& point,
                                       uint64_t document_serial)
{
    if (!still_choosing_at(document_serial))
        return;
    // Stays true if the user declines the default box; missed_face_and_confirmed sets it to false
    // when one is placed.
    session->set_face_located(true);
    // A face found under the click is taken only where it is plausible there; else the
    // click is told as finding none.
    const BodySculpting::BodyModelProjectImage* image = inq_project() ? inq_project()->inq_image() : nullptr;
    const int width = image ? image->inq_image_width() : 0, height = image ? image->inq_image_height() : 0;
    // The finder's order decides: the first plausible face becomes the person and the rest are
    // ignored.
    for (const OrvixFaceLib::VFaceDetection& face : faces) {
        if (is_plausible_face(face.rect, point, width, height)) {
            add_person(face);
            return;
        }
    }
    // Stored before the signal, since a directly connected receiver may confirm the miss while the
    // emit is still running.
    missed_point = point;
    if (TorvaneSignals* hub = main->inq_signals())
        emit hub->showMissedFaceBox();
}

void TorvaneModeMarkupFace::face_not_looked_for(const QString& reason, const VPoint2D& point,
                                                uint64_t document_serial)
{
    if (!still_choosing_at(document_serial))
        return;
    if (TorvaneSignals* hub = main->inq_signals()) {
        emit hub->showMessageDialog(tr("Face"), tr("The face could not be looked for: %1\nA face box has been placed "
                                                   "where you clicked: drag it onto the face and drag its corners to "
                                                   "fit it.")
                                                    .arg(reason));
    }
    // From here a failed search takes the same path as a missing finder, without asking the user
    // first.
    missed_point = point;
    missed_face_and_confirmed();
}

void TorvaneModeMarkupFace::missed_face_and_confirmed()
{
    BodySculpting::BodyModelProject* project = inq_project();
    // A valid missed_point is the permission to place a box, so a confirmation with no pending
    // miss does nothing.
    if (!missed_point.valid || !project || !session)
        return;
    session->set_face_located(false);
    OrvixFaceLib::VFaceDetection face;
    const BodySculpting::BodyModelProjectImage* image = project->inq_image();
    face.rect = default_face_box(missed_point, image->inq_image_width(), image->inq_image_height());
    // Cleared before the person is added, so a repeated confirmation cannot add a second one. The
    // box already holds its own centre.
    missed_point = VPoint2D();
    add_person(face);
}

void TorvaneModeMarkupFace::add_person(const OrvixFaceLib::VFaceDetection& face)
{
    // Found faces and default boxes both enter here, so either can be undone in the same way.
    main->inq_undo_stack()->push(new CommandMarkupFaceNew(main, face));
}

void TorvaneModeMarkupFace::set_gender_and_goto_model_fitting(bool female)
{
    if (!main || !session || !session->inq_current_body_model())
        return;
    // QUndoStack::push runs the command at once, so it has been carried out before the mode
    // changes below.
    main->inq_undo_stack()->push(new CommandMarkupFaceGender(main, session->inq_current_person(), female));
    if (TorvaneSignals* hub = main->inq_signals()) {
        emit hub->showMaleFemaleDialog(false);
        emit hub->showFinishMarkupDialog(false);
    }
    main->set_mode(TorvaneModeId::markup_view_maybe_adjust, true);
}
