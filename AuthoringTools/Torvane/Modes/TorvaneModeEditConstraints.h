#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"

// The editing mode where the user paints the regions the reshaping must leave alone,
// with the constraint regions on the left canvas.
class TorvaneModeEditConstraints : public TorvaneModeEditBase
{
    Q_OBJECT

public:
    explicit TorvaneModeEditConstraints(TorvaneMain* main_in);

    QString inq_name() const override { return QStringLiteral("EDIT_CONSTRAINTS"); }
    // Its own left-canvas companion, TorvaneModeEditConstraintsMarkup.
    void create_companion() override;
};
