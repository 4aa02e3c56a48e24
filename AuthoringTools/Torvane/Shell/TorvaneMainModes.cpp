// The main object's mode switching: one current mode per canvas place.

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"

#include "Vision/OrvixVisionLib/Geometry/VRect.h"

namespace {

TorvaneModeBase* find_mode(const std::vector<TorvaneModeBase*>& modes, const QString& name, int role)
{
    for (TorvaneModeBase* mode : modes)
        if (mode->inq_canvas_role() == role && mode->inq_name() == name)
            return mode;
    return nullptr;
}

} // namespace

bool TorvaneMain::set_mode(const QString& name, bool)
{
    if (main_mode) {
        main_mode->set_active(false);
        main_mode->end_mode(OrvixVisionLib::VString(name));
    }
    TorvaneModeBase* mode = find_mode(modes, name, TorvaneModeBase::right_role);
    if (!mode)
        return false;
    main_mode = mode;
    left_mode = mode->inq_companion();
    mode->run_initialiser(OrvixVisionLib::VString(name));
    return true;
}

bool TorvaneMain::set_left_mode(const QString& name)
{
    if (left_mode && left_mode->inq_name() == name)
        return false;
    if (left_mode) {
        left_mode->set_active(false);
        left_mode->end_mode(OrvixVisionLib::VString(name));
    }
    TorvaneModeBase* mode = find_mode(modes, name, TorvaneModeBase::left_role);
    if (!mode)
        return false;
    left_mode = mode;
    mode->run_initialiser(OrvixVisionLib::VString());
    return true;
}

bool TorvaneMain::set_navigator_mode(const QString& name)
{
    if (navigator_mode) {
        navigator_mode->set_active(false);
        navigator_mode->end_mode(OrvixVisionLib::VString(name));
    }
    TorvaneModeBase* mode = find_mode(modes, name, TorvaneModeBase::navigator_role);
    if (!mode)
        return false;
    navigator_mode = mode;
    mode->run_initialiser(OrvixVisionLib::VString());
    mode->set_active(true);
    return true;
}

void TorvaneMain::init_modes_for_project() {}

void TorvaneMain::reset_modes_after_close()
{
    for (TorvaneModeBase* mode : modes)
        mode->reset();
}

void TorvaneMain::set_canvas_view_rect(TorvaneCanvas*, const OrvixVisionLib::VRect&) {}
