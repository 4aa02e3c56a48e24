/*
 * Cuts a region into one region for each group of its drawn shape. The constructor prepares the
 * pieces once, as clones that each receive one group's patch. Redo exchanges the region for these
 * pieces and undo reverses that, with the same objects each time. An empty piece list marks a
 * region that was not split, and then the list stays untouched.
 */
#include "AuthoringTools/Torvane/Constraints/CommandConstraintSplit.h"

#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintCompositePatch.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"

#include <QObject>

using OrvixVisionLib::VConstrainedWarpRegionBase;

CommandConstraintSplit::CommandConstraintSplit(ConstrainedWarpingInterface* owner_in, RegionPtr region_in)
    : CommandConstraintBase(owner_in), region(std::move(region_in))
{
    setText(QObject::tr("split protected area"));
    if (!region || region->inq_patch() == nullptr)
        return;
    std::vector<std::unique_ptr<OrvixVisionLib::ConstraintCompositePatch>> groups = region->inq_patch()->split();
    if (groups.size() < 2)
        return;
    for (const auto& group : groups) {
        // A copy keeps every setting of the region (kind, direction, strength, flags);
        // only its drawn shape is the group's.
        RegionPtr piece = VConstrainedWarpRegionBase::clone(*region);
        if (!piece || piece->inq_patch() == nullptr)
            continue;
        // The clone starts with the whole drawn shape, which is replaced here by the group's part.
        assign_patch(*piece->inq_patch(), *group);
        piece->clear_metric_cache(true);
        pieces.push_back(std::move(piece));
    }
}

void CommandConstraintSplit::redo()
{
    if (!pieces.empty()) {
        const int was = remove_region(region);
        if (was >= 0) {
            index = was;
            // A region at position 2 with three pieces gives way to pieces at 2, 3 and 4; whatever
            // followed it moves back by two.
            for (std::size_t i = 0; i < pieces.size(); ++i)
                insert_region(pieces[i], index + static_cast<int>(i));
        }
    }
    finished();
}

void CommandConstraintSplit::undo()
{
    if (!pieces.empty() && index >= 0) {
        for (std::size_t i = pieces.size(); i-- > 0;)
            remove_region(pieces[i]);
        // With the pieces gone, the recorded position is the region's old place again.
        insert_region(region, index);
    }
    finished();
}
