#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"

// The markup stage where the user places the joints of the body's skeleton. Shows the
// photograph washed out.
class TorvaneModeMarkupSkeleton : public TorvaneModeBase
{
    Q_OBJECT

public:
    explicit TorvaneModeMarkupSkeleton(TorvaneMain* main_in);

    QString inq_name() const override { return QStringLiteral("MARKUP_SKELETON"); }
};
