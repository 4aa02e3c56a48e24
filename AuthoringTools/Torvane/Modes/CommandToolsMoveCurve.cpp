/*
 * Curve-drag step on the shared base: undo also resets the curve drags, while redo leaves them as
 * they are.
 */
#include "AuthoringTools/Torvane/Modes/CommandToolsMoveCurve.h"

#include <QObject>

CommandToolsMoveCurve::CommandToolsMoveCurve(TorvaneModeEditTools* mode_in) : CommandToolsModels(mode_in)
{
    setText(QObject::tr("move curve"));
}

void CommandToolsMoveCurve::redo()
{
    apply(*models_after, false, true);
}

void CommandToolsMoveCurve::undo()
{
    apply(*models_before, true, section_was_on);
}
