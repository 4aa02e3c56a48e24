/*
 * Swaps a region's drawn shape between two stored copies, one for redo and one for undo.
 * set_region_patch copies from them into the region's own patch, so both snapshots stay intact
 * however often the step runs.
 */
#include "AuthoringTools/Torvane/Constraints/CommandConstraintChange.h"

#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintCompositePatch.h"

#include <QObject>

CommandConstraintChange::CommandConstraintChange(ConstrainedWarpingInterface* owner_in, RegionPtr region_in,
                                                 std::unique_ptr<OrvixVisionLib::ConstraintCompositePatch> before_in,
                                                 std::unique_ptr<OrvixVisionLib::ConstraintCompositePatch> after_in)
    : CommandConstraintBase(owner_in), region(std::move(region_in)), before(std::move(before_in)),
      after(std::move(after_in))
{
    setText(QObject::tr("change protected area"));
}

CommandConstraintChange::~CommandConstraintChange() = default;

void CommandConstraintChange::redo()
{
    // Without a snapshot the shape stays as it is, but the interface is still told.
    if (after)
        set_region_patch(region, *after);
    finished();
}

void CommandConstraintChange::undo()
{
    if (before)
        set_region_patch(region, *before);
    finished();
}
