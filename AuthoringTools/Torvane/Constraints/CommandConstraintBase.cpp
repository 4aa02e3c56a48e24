/*
 * Gives the constraint undo steps their shared access to the warper's region list. Each helper
 * asks the owner for the regions when it runs and looks a region up by identity, so no list
 * position is trusted between calls. A missing owner, manager or region turns the edit into a
 * no-op. The helpers do not notify the interface themselves; a step calls finished() once after
 * its edits.
 */
#include "AuthoringTools/Torvane/Constraints/CommandConstraintBase.h"

#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarpConstraintManagerInterface.h"
#include "AuthoringTools/Torvane/Constraints/ConstrainedWarpingInterface.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintCompositePatch.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"

#include <algorithm>

using OrvixVisionLib::ConstraintCompositePatch;

CommandConstraintBase::CommandConstraintBase(ConstrainedWarpingInterface* owner_in) : owner(owner_in) {}

int CommandConstraintBase::index_of(BodySculpting::ImageWarpConstraintManagerInterface& regions,
                                    const RegionPtr& region)
{
    // Comparing shared pointers compares object addresses, so two regions with equal settings
    // still count as different.
    const auto& list = regions.inq_warp_constraint_manager()->inq_constraints();
    const auto found = std::find(list.begin(), list.end(), region);
    return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

void CommandConstraintBase::assign_patch(ConstraintCompositePatch& target, const ConstraintCompositePatch& source)
{
    // The target is emptied before the source is read, so copying a patch onto itself would lose
    // its shape.
    if (&target == &source)
        return;
    // Counting down keeps the remaining indices valid while lines are removed.
    for (int i = target.inq_line_patch_count() - 1; i >= 0; --i)
        target.remove_line_patch(i);
    target.remove_brush_patch();
    if (source.has_brush_patch())
        target.create_brush_patch(source.inq_brush_patch()->inq_mask());
    for (int i = 0; i < source.inq_line_patch_count(); ++i) {
        // Lines are cloned because the source stays with its owner and may be applied again at a
        // later undo or redo.
        std::unique_ptr<OrvixVisionLib::ConstraintLinePatch> line = source.inq_line_patch(i)->clone();
        line->set_selected(false);
        target.add_line_patch(std::move(line));
    }
}

BodySculpting::ImageWarpConstraintManagerInterface* CommandConstraintBase::inq_regions() const
{
    return owner != nullptr ? owner->inq_constraint_manager_interface() : nullptr;
}

void CommandConstraintBase::insert_region(const RegionPtr& region, int index) const
{
    BodySculpting::ImageWarpConstraintManagerInterface* regions = inq_regions();
    // A region already in the list is not inserted twice; it keeps its present position.
    if (regions == nullptr || !region || index_of(*regions, region) >= 0)
        return;
    // The count itself is a valid position and means the end: with 3 regions, index 7 becomes 3
    // and index -1 becomes 0.
    regions->insert_constraint(std::clamp(index, 0, regions->inq_constraint_count()), region);
}

int CommandConstraintBase::remove_region(const RegionPtr& region) const
{
    BodySculpting::ImageWarpConstraintManagerInterface* regions = inq_regions();
    const int index = regions != nullptr ? index_of(*regions, region) : -1;
    if (index >= 0)
        regions->remove_constraint(index);
    return index;
}

void CommandConstraintBase::set_region_patch(const RegionPtr& region, const ConstraintCompositePatch& patch) const
{
    BodySculpting::ImageWarpConstraintManagerInterface* regions = inq_regions();
    const int index = regions != nullptr ? index_of(*regions, region) : -1;
    if (index < 0 || region->inq_patch() == nullptr)
        return;
    // The new shape has to be in place before the two calls below, which make the manager take it
    // up.
    assign_patch(*region->inq_patch(), patch);
    regions->update_constraint(index);
    // A change inside the outline leaves the mesh lines, but the region's weights differ.
    regions->constraint_changed(index);
}

void CommandConstraintBase::finished() const
{
    if (owner != nullptr)
        owner->regions_edited();
}
