/*
 * Gives a person's face a new box and carries the body along with it. The base class calls apply()
 * once and handles undo by restoring its copies, so no inverse transform is needed. After redo and
 * undo alike the face markup is drawn again.
 */
#include "AuthoringTools/Torvane/Modes/CommandMarkupFaceBox.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupFace.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <QCoreApplication>

CommandMarkupFaceBox::CommandMarkupFaceBox(TorvaneMain* main_in, int person_in, const OrvixVisionLib::VRect& rect_in)
    : CommandMarkupFace(main_in, TorvaneMarkupChange::face, QCoreApplication::translate("Markup", "move the face")),
      person(person_in), rect(rect_in)
{
}

bool CommandMarkupFaceBox::apply()
{
    BodySculpting::BodyModelProject* project = main->inq_session()->inq_project();
    // The session and project are used unchecked because the base class has already captured from
    // them; the person index and box come from the caller and are checked.
    if (person < 0 || person >= project->inq_no_body_models() || rect.is_empty())
        return false;
    BodySculpting::BodyModel* model = project->inq_body_model(static_cast<unsigned>(person));
    BodySculpting::BodyModelFace* face = model->inq_face();
    const OrvixVisionLib::VRect old_rect = face->inq_face_rect();
    if (old_rect == rect)
        return false;
    // An empty old box gives no scale to work from, so the body stays and only the box and face
    // joints are set. Otherwise a box going from 100 to 150 wide in the same proportions scales
    // the person by 1.5.
    if (!old_rect.is_empty())
        model->transform(OrvixVisionLib::VTransform2DSim(old_rect, rect));
    // The box and the face joints exactly where the user left them.
    face->set_face_rect(rect);
    // Comes after the transform and the new box, because the joints are placed from the face as it
    // finally stands.
    model->inq_skeleton().place_face_joints(*face);
    return true;
}

void CommandMarkupFaceBox::after_redo()
{
    if (TorvaneModeMarkupFace* mode = inq_face_mode())
        mode->show_markup();
}

void CommandMarkupFaceBox::after_undo()
{
    after_redo();
}
