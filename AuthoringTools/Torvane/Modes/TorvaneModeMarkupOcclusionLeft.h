#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"

// The left-canvas companion of the overlap markup stage. Shows the photograph washed out.
class TorvaneModeMarkupOcclusionLeft : public TorvaneModeBase
{
    Q_OBJECT

public:
    explicit TorvaneModeMarkupOcclusionLeft(TorvaneMain* main_in);

    QString inq_name() const override { return QStringLiteral("MARKUP_OCCLUSIONS_SINGLE_LEFT"); }
};
