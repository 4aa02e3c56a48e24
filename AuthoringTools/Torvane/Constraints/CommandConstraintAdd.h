#pragma once

#include "AuthoringTools/Torvane/Constraints/CommandConstraintBase.h"

// A new constraint region as an undo step: redo puts it into the list at its position,
// undo takes it out again (the same region object comes back at the next redo).
class CommandConstraintAdd : public CommandConstraintBase
{
public:
    static constexpr int command_id = 80;

    // index: where the region goes (the list's end for a new region).
    CommandConstraintAdd(ConstrainedWarpingInterface* owner_in, RegionPtr region_in, int index_in);

    void redo() override;
    void undo() override;
    int id() const override { return command_id; }

    const RegionPtr& inq_region() const { return region; }

private:
    RegionPtr region;
    int index = 0;
};
