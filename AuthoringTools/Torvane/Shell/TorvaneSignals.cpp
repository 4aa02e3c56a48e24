#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

TorvaneSignals::TorvaneSignals(TorvaneMain* main_object) : main(main_object) {}

TorvaneSignals::~TorvaneSignals() = default;

bool TorvaneSignals::find_current_person_female(bool& female) const
{
    // The current person of the session's project, when there is one.
    female = true;
    const TorvaneSession* session = main != nullptr ? main->inq_session() : nullptr;
    const BodySculpting::BodyModelFace* face = session != nullptr ? session->inq_current_face() : nullptr;
    if (face == nullptr)
        return false;
    female = face->is_female();
    return true;
}

void TorvaneSignals::set_help_panel(const OrvixVisionLib::VString& name)
{
    bool female = true;
    if (!find_current_person_female(female))
        female = true;
    emit setHelpPanel(name.to_qstring(), female, true);
}

void TorvaneSignals::ask_to_finish_markup()
{
    emit showFinishMarkupDialog(true);
    // The finished markup has a help of its own, which stays while Finish prepares the
    // editing: whichever stage named the help before is behind the user now.
    set_help_panel(OrvixVisionLib::VString("markup_finish"));
}

void TorvaneSignals::update_shape_mode_gender()
{
    bool female = true;
    if (find_current_person_female(female))
        emit setShapeModeGender(female);
}
