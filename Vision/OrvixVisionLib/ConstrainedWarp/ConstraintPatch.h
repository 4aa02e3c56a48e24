#pragma once

#include <memory>
#include <vector>

namespace OrvixVisionLib {

class ConstraintPatchBase;
class VCharCompressedArray;
class VContour;
class VContourVec;
class VPoint2D;
class VRect;

// Told about changes of the constraint patches it watches. Listeners are not
// owned by the patches; a listener that goes away removes itself first.
class ConstraintPatchChangeListener
{
public:
    virtual ~ConstraintPatchChangeListener() = default;
    // The patch's geometry, and with it its mask and contours, changed.
    virtual void patch_changed(ConstraintPatchBase* patch);
    // The patch's selected flag changed.
    virtual void patch_selection_changed(ConstraintPatchBase* patch);
};

// An area of the photograph drawn by the user to hold the warp: a brush
// area, a thick line, or a region's whole drawing. Every patch has a mask
// (one layer, 255 inside, 0 outside, its region of interest covering at
// least the patch), closed outline contours in image coordinates, a bounding
// rectangle, a selected flag and a list of listeners (the same listener may
// stand in it more than once).
//
// Notifications run over a copy of the listener list, so a listener may add
// or remove listeners (itself included) while it is told; the change counts
// from the next notification on. The concrete patches notify at the end of
// every change of their geometry, after their mask and contours were rebuilt.
class ConstraintPatchBase
{
public:
    ConstraintPatchBase() = default;
    // A copy starts without listeners and unselected.
    ConstraintPatchBase(const ConstraintPatchBase&) : ConstraintPatchBase() {}
    ConstraintPatchBase& operator=(const ConstraintPatchBase&) = delete;
    virtual ~ConstraintPatchBase() = default;

    virtual const VCharCompressedArray& inq_mask() const = 0;
    // Axis-aligned and enclosing the patch.
    virtual VRect inq_bounding_rect() const = 0;
    virtual const VContourVec& inq_contours() const = 0;

    void add_listener(ConstraintPatchChangeListener* listener);
    // Erases the first occurrence; nothing when the listener is not there.
    void remove_listener(ConstraintPatchChangeListener* listener);
    int inq_listener_count() const { return static_cast<int>(listeners.size()); }

    bool is_selected() const { return selected; }
    // Notifies only when the flag changes.
    void set_selected(bool flag);
    void toggle_selected();
    void notify_patch_changed();
    void notify_selection_changed();

    // The mask at row = y, column = x (both truncated toward zero), layer 0,
    // is not zero.
    bool is_point_inside(const VPoint2D& p) const;
    // One of this patch's contours intersects c (VContour::inq_intersects).
    bool intersects_contour(const VContour& c) const;
    // One of the other patch's contours intersects this patch.
    bool intersects_patch(const ConstraintPatchBase& other) const;

protected:
    // The pixel-aligned box over every pixel (row, column) whose position
    // lies in the rectangle's bounding box: masks filled over it sample the
    // polygon at pixel positions.
    static VRect pixel_box(const VRect& rect);

private:
    std::vector<ConstraintPatchChangeListener*> listeners;
    bool selected = false;
};

// The base of the concrete patches T: copies and pieces of their own kind,
// owned by the caller.
template <class T>
class ConstraintPatch : public ConstraintPatchBase
{
public:
    // A deep copy of the geometry with the same selected flag and no listeners.
    virtual std::unique_ptr<T> clone() const = 0;
    // The patch cut into its separate pieces; the patch itself is unchanged.
    virtual std::vector<std::unique_ptr<T>> split() const = 0;
};

} // namespace OrvixVisionLib
