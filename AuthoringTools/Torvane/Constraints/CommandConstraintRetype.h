#pragma once

#include "AuthoringTools/Torvane/Constraints/CommandConstraintBase.h"

#include "Vision/OrvixVisionLib/Core/VString.h"

// A region's kind ("Fixed", "Translation", "Rigid", "Similarity", "Affine", "Vector",
// "VectorGlobal") changed as an undo step. A change between the linear and the vector
// kinds makes a converted region object at the same position; the step keeps both objects
// and swaps them on undo and redo, so each comes back as it was.
class CommandConstraintRetype : public CommandConstraintBase
{
public:
    static constexpr int command_id = 82;

    CommandConstraintRetype(ConstrainedWarpingInterface* owner_in, RegionPtr region_in,
                            const OrvixVisionLib::VString& kind_in);

    void redo() override;
    void undo() override;
    int id() const override { return command_id; }

    // The region as the list holds it after the last redo or undo.
    const RegionPtr& inq_current_region() const { return done ? after : before; }

private:
    // Puts `from`'s replacement `to` at from's position and tells the warp.
    void swap_in(const RegionPtr& from, const RegionPtr& to);

    RegionPtr before;
    RegionPtr after;
    OrvixVisionLib::VString before_kind;
    OrvixVisionLib::VString kind;
    bool done = false;
};
