/*
 * Adapts the shared brush cursor to a square outline by creating the corner-mark drawer and
 * exposing its centre, alpha and size as references the base class can write through.
 */
#include "AuthoringTools/Torvane/Draw/TorvaneDrawSquareCursor.h"

#include "AuthoringTools/Torvane/Draw/VQSquareCornerCursor.h"

TorvaneDrawSquareCursor::TorvaneDrawSquareCursor(TorvaneModeBase* mode_in) : TorvaneDrawBrushCursor(mode_in) {}

VQSquareCornerCursor* TorvaneDrawSquareCursor::inq_drawer() const
{
    // The unchecked cast relies on make_drawer() creating exactly this type, so the two must
    // change together.
    return static_cast<VQSquareCornerCursor*>(drawer);
}

VQDraw* TorvaneDrawSquareCursor::make_drawer(double radius)
{
    return new VQSquareCornerCursor(0, 0, 0, radius);
}

OrvixVisionLib::VPoint2D& TorvaneDrawSquareCursor::drawer_centre() const
{
    return inq_drawer()->centre;
}

int& TorvaneDrawSquareCursor::drawer_alpha() const
{
    return inq_drawer()->alpha;
}

double& TorvaneDrawSquareCursor::drawer_radius() const
{
    return inq_drawer()->half_size;
}

void TorvaneDrawSquareCursor::show_inner(double f)
{
    inq_drawer()->inner_fraction = f;
    inq_drawer()->inner_square = true;
}
