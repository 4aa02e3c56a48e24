#pragma once

#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintBrushPatch.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintLinePatch.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintPatch.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {

class ConstraintCompositePatch;

// Told about the members of a composite patch coming and going and about
// their selection. A removed member is deleted after every listener returned.
class ConstraintCompositePatchListener
{
public:
    virtual ~ConstraintCompositePatchListener() = default;
    virtual void line_patch_added(ConstraintCompositePatch* composite, ConstraintLinePatch* line);
    virtual void line_patch_removed(ConstraintCompositePatch* composite, ConstraintLinePatch* line);
    virtual void brush_patch_added(ConstraintCompositePatch* composite, ConstraintBrushPatch* brush);
    virtual void brush_patch_removed(ConstraintCompositePatch* composite, ConstraintBrushPatch* brush);
    virtual void member_selection_changed(ConstraintCompositePatch* composite, ConstraintPatchBase* member);
};

// The whole drawing of one constraint region over an image frame: at most
// one brush member and any number of line members, owned by the composite,
// united into one mask (clipped to the frame, its outermost rows and columns
// cleared) and one contour list (the brush member's contours, then each line
// member's, in member order). The composite listens to its members: a change
// of a member rebuilds mask and contours and then tells the composite's own
// change listeners.
class ConstraintCompositePatch : public ConstraintPatch<ConstraintCompositePatch>,
                                 public ConstraintPatchChangeListener
{
public:
    // Without members: an empty mask over the frame, no contours.
    explicit ConstraintCompositePatch(const VRect& frame_in);
    ~ConstraintCompositePatch() override;
    ConstraintCompositePatch(const ConstraintCompositePatch&) = delete;

    const VCharCompressedArray& inq_mask() const override { return mask; }
    // The union of the members' bounding rectangles; empty without members.
    VRect inq_bounding_rect() const override;
    const VContourVec& inq_contours() const override { return contours; }
    // Same frame and selected flag, copies of the members, no listeners.
    std::unique_ptr<ConstraintCompositePatch> clone() const override;
    // One composite per group of touching pieces (brush areas and solid line
    // segments), in the order the groups are found.
    std::vector<std::unique_ptr<ConstraintCompositePatch>> split() const override;

    const VRect& inq_frame_rect() const { return frame; }
    ConstraintBrushPatch* inq_brush_patch() const { return brush.get(); }
    bool has_brush_patch() const { return brush != nullptr; }
    int inq_line_patch_count() const { return static_cast<int>(lines.size()); }
    // Throws std::out_of_range for an index outside the list.
    ConstraintLinePatch* inq_line_patch(int i) const;
    // -1 when the patch is not a member.
    int inq_line_patch_index(const ConstraintLinePatch* line) const;
    bool is_empty() const { return !brush && lines.empty(); }

    void add_line_patch(std::unique_ptr<ConstraintLinePatch> line);
    // Before index (the count appends); the index must be valid.
    void insert_line_patch(std::unique_ptr<ConstraintLinePatch> line, int index);
    // The index must be valid.
    void remove_line_patch(int index);
    // Only when there is no brush member.
    void create_brush_patch(const VCharCompressedArray& brush_mask);
    // Adds to (sets) the brush member's mask, or creates the member.
    void add_brush_mask(const VCharCompressedArray& brush_mask);
    void set_brush_mask(const VCharCompressedArray& brush_mask);
    // Nothing without a brush member.
    void remove_brush_patch();
    void add_composite_listener(ConstraintCompositePatchListener* listener);
    // Erases the first occurrence.
    void remove_composite_listener(ConstraintCompositePatchListener* listener);
    void deselect_members();

    // Called by the members.
    void patch_changed(ConstraintPatchBase* patch) override;
    void patch_selection_changed(ConstraintPatchBase* patch) override;

private:
    // Registration, rebuild and notifications after a line joined.
    void line_joined(ConstraintLinePatch* line);
    void update_mask();
    void update_contours();
    template <class Call>
    void tell_composite_listeners(Call call);

    VRect frame;
    VCharCompressedArray mask;
    std::unique_ptr<ConstraintBrushPatch> brush;
    std::vector<std::unique_ptr<ConstraintLinePatch>> lines;
    std::vector<ConstraintCompositePatchListener*> composite_listeners;
    VContourVec contours;
};

} // namespace OrvixVisionLib
