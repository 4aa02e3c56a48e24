#pragma once

#include <QUndoCommand>

#include <memory>
#include <vector>

class ConstrainedWarpingInterface;

namespace OrvixVisionLib {
class ConstraintCompositePatch;
class VConstrainedWarpRegionBase;
} // namespace OrvixVisionLib

namespace BodySculpting {
class ImageWarpConstraintManagerInterface;
}

// The base of the constraint section's undo steps. A step names the regions it works on
// by identity (the region objects themselves), not by list position, so that steps done
// and undone in any order the stack allows find their regions where they are now; a
// removed region is kept by the step and put back as the same object. Every step reaches
// the regions through the constrained-warping interface at the moment it runs (the
// warper's set of regions) and tells the interface afterwards, which brings its region
// list, the patch views and the right canvas up to date.
class CommandConstraintBase : public QUndoCommand
{
public:
    using RegionPtr = std::shared_ptr<OrvixVisionLib::VConstrainedWarpRegionBase>;

    explicit CommandConstraintBase(ConstrainedWarpingInterface* owner_in);

    // The region's position in the current list; -1 when it is not there.
    static int index_of(BodySculpting::ImageWarpConstraintManagerInterface& regions, const RegionPtr& region);
    // The composite's members become copies of the source's (brush mask and lines);
    // selection flags are left clear.
    static void assign_patch(OrvixVisionLib::ConstraintCompositePatch& target,
                             const OrvixVisionLib::ConstraintCompositePatch& source);

protected:
    // The warper's regions; null when no warper exists (the step then does nothing).
    BodySculpting::ImageWarpConstraintManagerInterface* inq_regions() const;
    // Puts the region into the list at the position (clipped to the list), with its mesh
    // lines.
    void insert_region(const RegionPtr& region, int index) const;
    // Takes the region out of the list with its mesh lines; its former position, or -1.
    int remove_region(const RegionPtr& region) const;
    // The region's drawn shape becomes the composite's; mask, outlines and mesh lines follow.
    void set_region_patch(const RegionPtr& region, const OrvixVisionLib::ConstraintCompositePatch& patch) const;
    // Tells the interface that the regions changed.
    void finished() const;

    ConstrainedWarpingInterface* owner = nullptr;
};
