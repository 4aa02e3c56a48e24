/*
 * Implements what all patches share: the listener list, the selected flag and the hit tests. The
 * tests work through the virtual mask and contour accessors, so they serve every concrete patch;
 * point tests read the mask, intersection tests use the contours. Notifications go out
 * synchronously, in the order of registration.
 */
#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintPatch.h"

#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

// The empty bodies let a listener override only the notification it needs.
void ConstraintPatchChangeListener::patch_changed(ConstraintPatchBase*) {}

void ConstraintPatchChangeListener::patch_selection_changed(ConstraintPatchBase*) {}

void ConstraintPatchBase::add_listener(ConstraintPatchChangeListener* listener)
{
    listeners.push_back(listener);
}

void ConstraintPatchBase::remove_listener(ConstraintPatchChangeListener* listener)
{
    const auto it = std::find(listeners.begin(), listeners.end(), listener);
    if (it != listeners.end())
        listeners.erase(it);
}

void ConstraintPatchBase::set_selected(bool flag)
{
    if (flag == selected)
        return;
    selected = flag;
    notify_selection_changed();
}

void ConstraintPatchBase::toggle_selected()
{
    selected = !selected;
    // Unlike set_selected this needs no comparison, since toggling always changes the flag.
    notify_selection_changed();
}

void ConstraintPatchBase::notify_patch_changed()
{
    const std::vector<ConstraintPatchChangeListener*> copy = listeners;
    for (ConstraintPatchChangeListener* listener : copy)
        listener->patch_changed(this);
}

void ConstraintPatchBase::notify_selection_changed()
{
    const std::vector<ConstraintPatchChangeListener*> copy = listeners;
    for (ConstraintPatchChangeListener* listener : copy)
        listener->patch_selection_changed(this);
}

VRect ConstraintPatchBase::pixel_box(const VRect& rect)
{
    if (rect.is_empty() && !rect.centre.valid)
        return rect;
    const VPoint2D top_left(std::floor(rect.inq_leftmost()), std::floor(rect.inq_topmost()));
    // Flooring and adding 1 keeps the last pixel inside even when the edge falls on a whole
    // number: edges 2.3 and 5.0 give a box from 2 to 6, which covers pixel 5.
    const VPoint2D bottom_right(std::floor(rect.inq_rightmost()) + 1.0, std::floor(rect.inq_bottommost()) + 1.0);
    return VRect(top_left, bottom_right);
}

bool ConstraintPatchBase::is_point_inside(const VPoint2D& p) const
{
    // Positions that do not truncate to a pixel of the image read 0.
    if (!(p.x > -1.0) || !(p.y > -1.0) || !(p.x < 4294967296.0) || !(p.y < 4294967296.0))
        return false;
    return inq_mask().inq(static_cast<unsigned>(static_cast<long long>(p.y)),
                          static_cast<unsigned>(static_cast<long long>(p.x)), 0) != 0;
}

bool ConstraintPatchBase::intersects_contour(const VContour& c) const
{
    const VContourVec& own = inq_contours();
    for (int i = 0; i < own.size(); ++i)
        if (own[i].inq_intersects(c))
            return true;
    return false;
}

bool ConstraintPatchBase::intersects_patch(const ConstraintPatchBase& other) const
{
    // Tests each pair of contours until one intersects; a patch without contours intersects
    // nothing.
    const VContourVec& theirs = other.inq_contours();
    for (int i = 0; i < theirs.size(); ++i)
        if (intersects_contour(theirs[i]))
            return true;
    return false;
}

} // namespace OrvixVisionLib
