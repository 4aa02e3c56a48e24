/*
 * Gives every pointer and key handler of a drawing tool a default that does nothing, so that a
 * tool overrides only those it needs; an unhandled key is reported as not used.
 */
#include "AuthoringTools/Torvane/Constraints/ConstraintMode.h"

ConstraintMode::ConstraintMode(ConstrainedWarpingInterface* owner_in) : owner(owner_in) {}

ConstraintMode::~ConstraintMode() = default;

void ConstraintMode::press(VQCanvas*, const OrvixVisionLib::VPoint2D&, Qt::KeyboardModifiers) {}
void ConstraintMode::move(VQCanvas*, const OrvixVisionLib::VPoint2D&, bool, Qt::KeyboardModifiers) {}
void ConstraintMode::release(VQCanvas*, const OrvixVisionLib::VPoint2D&, Qt::KeyboardModifiers) {}
void ConstraintMode::cancel(VQCanvas*) {}
void ConstraintMode::forget_drawers() {}

bool ConstraintMode::key_press(QKeyEvent*)
{
    return false;
}
