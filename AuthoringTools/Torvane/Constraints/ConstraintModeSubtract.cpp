/*
 * Adapts the brush tool to erasing by replacing its stroke colour, its lock image and what happens
 * to the finished mask, which goes to the owner for subtraction.
 */
#include "AuthoringTools/Torvane/Constraints/ConstraintModeSubtract.h"

#include "AuthoringTools/Torvane/Constraints/ConstrainedWarpingInterface.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"

ConstraintModeSubtract::ConstraintModeSubtract(ConstrainedWarpingInterface* owner_in) : ConstraintModeBrush(owner_in) {}

QColor ConstraintModeSubtract::inq_stroke_colour() const
{
    return QColor(255, 40, 40);
}

OrvixVisionLib::VImage ConstraintModeSubtract::inq_stroke_lock()
{
    return OrvixVisionLib::VImage();
}

void ConstraintModeSubtract::finish_stroke(const OrvixVisionLib::VCharCompressedArray& painted)
{
    // Without an owner the finished stroke is dropped.
    if (owner != nullptr)
        owner->subtract_mask(painted);
}
