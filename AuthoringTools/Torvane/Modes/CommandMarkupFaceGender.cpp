/*
 * Sets a person's gender and brings the validity of the curves up to date with it. The base class
 * restores the people on undo; the hook here then decides whether redrawing is enough or the
 * markup has to be taken back to an earlier stage. Redo has no hook of its own and leaves the user
 * in the present mode.
 */
#include "AuthoringTools/Torvane/Modes/CommandMarkupFaceGender.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupFace.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"

#include <QCoreApplication>

CommandMarkupFaceGender::CommandMarkupFaceGender(TorvaneMain* main_in, int person_in, bool female_in)
    : CommandMarkupFace(main_in, TorvaneMarkupChange::gender,
                        female_in ? QCoreApplication::translate("Markup", "choose female")
                                  : QCoreApplication::translate("Markup", "choose male")),
      person(person_in), female(female_in)
{
}

bool CommandMarkupFaceGender::apply()
{
    BodySculpting::BodyModelProject* project = main->inq_session()->inq_project();
    // A false return makes the base class drop the step, so only a person who does not exist leads
    // to that.
    if (person < 0 || person >= project->inq_no_body_models())
        return false;
    // A choice the same as before is still the user's step through the markup.
    project->inq_body_model(static_cast<unsigned>(person))->inq_face()->set_female(female);
    // Must follow set_female(), so that validity is worked out with the new choice.
    project->update_curve_validity();
    return true;
}

void CommandMarkupFaceGender::after_undo()
{
    const TorvaneModeBase* current = main->inq_main_mode();
    // If the face markup is already the current mode, showing it again is enough and the stage
    // stays as it is.
    if (current && current->inq_id() == TorvaneModeId::markup_face) {
        if (TorvaneModeMarkupFace* mode = inq_face_mode())
            mode->show_markup();
        return;
    }
    // The C++ side and the QML side each keep to a stage, so both are sent to stage 2; without a
    // signal hub only the first is moved.
    main->gotoCPPMarkupStage(2);
    if (TorvaneSignals* hub = main->inq_signals())
        emit hub->gotoQMLMarkupStage(2);
}
