#pragma once

#include "AuthoringTools/Torvane/Constraints/CommandConstraintBase.h"

// Several regions joined into one as an undo step. The joined region holds every drawn
// shape of the regions and takes the kind, strength and stickiness of the first in list
// order; it stands where the first stood. Undo puts the original regions back where they
// stood.
class CommandConstraintMerge : public CommandConstraintBase
{
public:
    static constexpr int command_id = 83;

    // At least two regions of the list, mergeable ones.
    CommandConstraintMerge(ConstrainedWarpingInterface* owner_in, std::vector<RegionPtr> regions_in);

    void redo() override;
    void undo() override;
    int id() const override { return command_id; }

    const RegionPtr& inq_merged() const { return merged; }

private:
    // The regions in list order with their positions at the last redo.
    std::vector<RegionPtr> parts;
    std::vector<int> positions;
    RegionPtr merged;
};
