#pragma once

#include "AuthoringTools/Torvane/Constraints/CommandConstraintBase.h"

// A change of one region's drawn shape (a brush stroke added or taken away, a line's
// handle moved, a gap opened) as an undo step: the region's brush mask and lines before
// and after the change are kept as copies, and redo and undo give the region the one or
// the other. The region's kind, strength and stickiness are not touched.
class CommandConstraintChange : public CommandConstraintBase
{
public:
    static constexpr int command_id = 81;

    CommandConstraintChange(ConstrainedWarpingInterface* owner_in, RegionPtr region_in,
                            std::unique_ptr<OrvixVisionLib::ConstraintCompositePatch> before_in,
                            std::unique_ptr<OrvixVisionLib::ConstraintCompositePatch> after_in);
    ~CommandConstraintChange() override;

    void redo() override;
    void undo() override;
    int id() const override { return command_id; }

    const RegionPtr& inq_region() const { return region; }

private:
    RegionPtr region;
    std::unique_ptr<OrvixVisionLib::ConstraintCompositePatch> before;
    std::unique_ptr<OrvixVisionLib::ConstraintCompositePatch> after;
};
