/*
 * Supplies the round drawer for the shared brush-cursor base and gives that base references to the
 * drawer's own centre, alpha and radius, so its writes land directly in the drawer.
 */
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCircleCursor.h"

#include "AuthoringTools/Torvane/Draw/VQCircleCursor.h"

TorvaneDrawCircleCursor::TorvaneDrawCircleCursor(TorvaneModeBase* mode_in) : TorvaneDrawBrushCursor(mode_in) {}

VQCircleCursor* TorvaneDrawCircleCursor::inq_drawer() const
{
    // The cast is unchecked and relies on the drawer coming from make_drawer.
    return static_cast<VQCircleCursor*>(drawer);
}

VQDraw* TorvaneDrawCircleCursor::make_drawer(double radius)
{
    return new VQCircleCursor(0, 0, 0, radius);
}

OrvixVisionLib::VPoint2D& TorvaneDrawCircleCursor::drawer_centre() const
{
    return inq_drawer()->centre;
}

int& TorvaneDrawCircleCursor::drawer_alpha() const
{
    return inq_drawer()->alpha;
}

double& TorvaneDrawCircleCursor::drawer_radius() const
{
    return inq_drawer()->radius;
}

void TorvaneDrawCircleCursor::show_inner(double f)
{
    inq_drawer()->inner_fraction = f;
    inq_drawer()->inner_ring = true;
}
