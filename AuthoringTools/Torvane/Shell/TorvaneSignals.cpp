#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"

#include "Vision/OrvixVisionLib/Core/VString.h"

TorvaneSignals::TorvaneSignals(TorvaneMain* main_object) : main(main_object) {}

TorvaneSignals::~TorvaneSignals() = default;

bool TorvaneSignals::find_current_person_female(bool& female) const
{
    // People come with the session's body-model project, which the main object does not
    // hold yet: there is never a current person.
    female = true;
    return false;
}

void TorvaneSignals::set_help_panel(const OrvixVisionLib::VString& name)
{
    bool female = true;
    if (!find_current_person_female(female))
        female = true;
    emit setHelpPanel(name.to_qstring(), female, true);
}

void TorvaneSignals::update_shape_mode_gender()
{
    bool female = true;
    if (find_current_person_female(female))
        emit setShapeModeGender(female);
}
