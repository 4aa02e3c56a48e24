#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"

// The markup stage where the user adjusts the body curves, one curve set at a time.
// Shows the photograph washed out.
class TorvaneModeMarkupAdjustCurve : public TorvaneModeBase
{
    Q_OBJECT

public:
    explicit TorvaneModeMarkupAdjustCurve(TorvaneMain* main_in);

    QString inq_name() const override { return QStringLiteral("MARKUP_ADJUST_CURVE"); }

    // The Next and Prev buttons of the curve stage: the next or previous curve set (never
    // before the first).
    void nextCurveSet();
    void prevCurveSet();
    int inq_curve_set() const { return curve_set; }

private:
    int curve_set = 0;
};
