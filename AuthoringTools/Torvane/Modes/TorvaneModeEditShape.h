#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"

// The editing mode that reshapes the body with the shape sliders.
class TorvaneModeEditShape : public TorvaneModeEditBase
{
    Q_OBJECT

public:
    explicit TorvaneModeEditShape(TorvaneMain* main_in);

    QString inq_name() const override { return QStringLiteral("EDIT_SHAPE"); }
};
