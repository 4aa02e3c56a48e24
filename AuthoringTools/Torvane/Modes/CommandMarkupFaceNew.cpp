/*
 * Adds a person for a detected face and leads the interface on to the gender choice. apply() adds
 * the person, makes it current and remembers the progress flag; the two hooks then set mode,
 * progress and QML panels for the state just reached. The hooks mirror each other, so a change to
 * what one switches on usually needs its counterpart in the other.
 */
#include "AuthoringTools/Torvane/Modes/CommandMarkupFaceNew.h"

#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupFace.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"

#include <QCoreApplication>
#include <QRect>

CommandMarkupFaceNew::CommandMarkupFaceNew(TorvaneMain* main_in, const OrvixFaceLib::VFaceDetection& face_in)
    : CommandMarkupFace(main_in, TorvaneMarkupChange::face, QCoreApplication::translate("Markup", "place the face")),
      face(face_in)
{
}

bool CommandMarkupFaceNew::apply()
{
    TorvaneSession* session = main->inq_session();
    BodySculpting::BodyModelProject* project = session->inq_project();
    // When no person can be added, the false return makes the step obsolete before any hook runs.
    if (!project->add_body_model_for_face(face))
        return false;
    // The new person is taken to be the last: with two people already there the count becomes 3
    // and the current index 2.
    session->set_current_person(project->inq_no_body_models() - 1);
    // The flag is read here because apply() runs only once, before after_redo() first sets it to
    // true; read later, the earlier state would be lost.
    if (TorvaneModeProgress* progress = session->inq_progress())
        was_in_gender_mode = progress->inq_been_in_gender_mode();
    return true;
}

// Runs after the first redo and every later one, so it sets the whole interface state and does not
// rely on what an undo left behind.
void CommandMarkupFaceNew::after_redo()
{
    if (TorvaneModeProgress* progress = main->inq_session()->inq_progress())
        progress->set_been_in_gender_mode(true);
    if (TorvaneModeMarkupFace* mode = inq_face_mode()) {
        mode->set_choose_subject(false);
        mode->show_markup();
    }
    if (TorvaneSignals* hub = main->inq_signals()) {
        emit hub->gotoQMLMarkupStage(2);
        emit hub->enableZoomToFace(true);
        emit hub->showMaleFemaleDialog(true);
        hub->set_help_panel(OrvixVisionLib::VString("markup_gender"));
    }
}

void CommandMarkupFaceNew::after_undo()
{
    TorvaneSession* session = main->inq_session();
    // The progress object is not part of the people the base class restores, so its flag is put
    // back by hand.
    if (TorvaneModeProgress* progress = session->inq_progress())
        progress->set_been_in_gender_mode(was_in_gender_mode);
    // The base class has already restored the people, so this counts those left without the new
    // one; undoing the first placed face gives false.
    const bool people = session->inq_project()->inq_no_body_models() > 0;
    if (TorvaneModeMarkupFace* mode = inq_face_mode()) {
        mode->set_choose_subject(true);
        mode->show_markup();
    }
    // The face box goes from the screen now, not with the next input the canvas gets.
    if (TorvaneCanvas* canvas = main->inq_right_canvas())
        canvas->refresh(QRect());
    if (TorvaneSignals* hub = main->inq_signals()) {
        emit hub->showMaleFemaleDialog(false);
        // Without anybody placed the face stage is not done: its tick goes.
        if (!people)
            emit hub->resetQMLCumulativeMarkupStage(0);
        emit hub->gotoQMLMarkupStage(1);
        // Zooming to a face stays available only while somebody is still placed.
        emit hub->enableZoomToFace(people);
        hub->set_help_panel(OrvixVisionLib::VString("markup_face"));
    }
}
