#pragma once

#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarpConstraintManagerInterface.h"
#include "AuthoringTools/Torvane/Constraints/CommandConstraintBase.h"

// A setting of the "automatic straight lines" slider as one undo step. A setting removes
// automatic regions, adds new ones, gives lines to regions already there and joins
// touching regions, and changes the line builder's groups and threshold: the step keeps
// the whole line state (the regions in order, each one's line segments, a copy of the
// builder) from before and after the setting, and redo and undo put back the one or the
// other. Regions are kept as the same objects, so the other steps still find them.
class CommandConstraintLineThreshold : public CommandConstraintBase
{
public:
    static constexpr int command_id = 88;

    CommandConstraintLineThreshold(ConstrainedWarpingInterface* owner_in, BodySculpting::ImageWarpLineState before_in,
                                   BodySculpting::ImageWarpLineState after_in);
    ~CommandConstraintLineThreshold() override;

    void redo() override;
    void undo() override;
    int id() const override { return command_id; }

private:
    void restore(const BodySculpting::ImageWarpLineState& state) const;

    BodySculpting::ImageWarpLineState before;
    BodySculpting::ImageWarpLineState after;
};
