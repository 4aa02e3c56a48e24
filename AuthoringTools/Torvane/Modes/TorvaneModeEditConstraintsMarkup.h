#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"

// The left-canvas companion of the constraint editing mode. Shows the photograph washed
// out.
class TorvaneModeEditConstraintsMarkup : public TorvaneModeBase
{
    Q_OBJECT

public:
    explicit TorvaneModeEditConstraintsMarkup(TorvaneMain* main_in);

    QString inq_name() const override { return QStringLiteral("EDIT_CONSTRAINTS_MARKUP"); }
};
