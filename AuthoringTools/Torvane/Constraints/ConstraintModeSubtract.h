#pragma once

#include "AuthoringTools/Torvane/Constraints/ConstraintModeBrush.h"

// The eraser: painted like the brush, in red and over every region, and the release takes
// the painted area away from the drawn areas of the selected regions (of all regions when
// none is selected). A region left without anything drawn is removed; several regions
// changed by one stroke make one undo step.
class ConstraintModeSubtract : public ConstraintModeBrush
{
    Q_OBJECT

public:
    static constexpr const char* tool_name = "subtract";

    explicit ConstraintModeSubtract(ConstrainedWarpingInterface* owner_in);

    QString inq_name() const override { return QString::fromLatin1(tool_name); }

protected:
    QColor inq_stroke_colour() const override;
    OrvixVisionLib::VImage inq_stroke_lock() override;
    void finish_stroke(const OrvixVisionLib::VCharCompressedArray& painted) override;
};
