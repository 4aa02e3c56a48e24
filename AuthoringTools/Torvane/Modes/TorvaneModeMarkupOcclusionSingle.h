#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"

// The markup stage where the user settles which body part lies over which where two
// overlap. Shows the photograph washed out, with its own left-canvas companion.
class TorvaneModeMarkupOcclusionSingle : public TorvaneModeBase
{
    Q_OBJECT

public:
    explicit TorvaneModeMarkupOcclusionSingle(TorvaneMain* main_in);

    QString inq_name() const override { return QStringLiteral("MARKUP_OCCLUSIONS_SINGLE"); }
    // Its own left-canvas companion, TorvaneModeMarkupOcclusionLeft.
    void create_companion() override;
};
