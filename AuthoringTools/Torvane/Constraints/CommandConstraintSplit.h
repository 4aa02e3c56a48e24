#pragma once

#include "AuthoringTools/Torvane/Constraints/CommandConstraintBase.h"

// A region cut into the groups of its drawn pieces that touch each other, as an undo step:
// each group becomes a region of the same kind, strength and stickiness, standing where
// the region stood, in the order the groups were found. Undo puts the region back. A
// region of one group is left as it is.
class CommandConstraintSplit : public CommandConstraintBase
{
public:
    static constexpr int command_id = 84;

    CommandConstraintSplit(ConstrainedWarpingInterface* owner_in, RegionPtr region_in);

    void redo() override;
    void undo() override;
    int id() const override { return command_id; }

    // The new regions; empty when the region is one group.
    const std::vector<RegionPtr>& inq_pieces() const { return pieces; }

private:
    RegionPtr region;
    std::vector<RegionPtr> pieces;
    int index = -1;
};
