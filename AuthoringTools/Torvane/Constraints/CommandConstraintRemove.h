#pragma once

#include "AuthoringTools/Torvane/Constraints/CommandConstraintBase.h"

// A region taken out of the list as an undo step; undo puts the same region object back
// where it stood.
class CommandConstraintRemove : public CommandConstraintBase
{
public:
    static constexpr int command_id = 85;

    CommandConstraintRemove(ConstrainedWarpingInterface* owner_in, RegionPtr region_in);

    void redo() override;
    void undo() override;
    int id() const override { return command_id; }

private:
    RegionPtr region;
    int index = -1;
};
