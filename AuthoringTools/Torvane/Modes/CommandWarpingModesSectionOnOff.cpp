/*
 * Switches a mode's section for undo and redo, both of which go through set_on, so the mode's own
 * slot makes the change.
 */
#include "AuthoringTools/Torvane/Modes/CommandWarpingModesSectionOnOff.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <QMetaObject>

CommandWarpingModesSectionOnOff::CommandWarpingModesSectionOnOff(TorvaneModeBase* mode_in, bool on_in)
    : mode(mode_in), on(on_in)
{
    setText(on ? QObject::tr("section on") : QObject::tr("section off"));
}

void CommandWarpingModesSectionOnOff::redo()
{
    set_on(on);
}

void CommandWarpingModesSectionOnOff::undo()
{
    set_on(!on);
}

void CommandWarpingModesSectionOnOff::set_on(bool state)
{
    // The slot is found by name at run time, and the direct connection runs it before set_on
    // returns.
    if (!QMetaObject::invokeMethod(mode, "set_section_on", Qt::DirectConnection, Q_ARG(bool, state)))
        OrvixVisionLib::report_diagnostic("CommandWarpingModesSectionOnOff::set_on -- mode %s has no section switch\n",
                                          mode->inq_name().toUtf8().constData());
}
