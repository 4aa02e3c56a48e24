#pragma once

#include "AuthoringTools/Torvane/Constraints/CommandConstraintBase.h"
#include "AuthoringTools/Torvane/Shell/TorvaneGesture.h"

#include <cstdint>

// A region's strength or stickiness, or the picture border's strength, set from a slider
// as an undo step. The step keeps the values the region stores (not the slider positions),
// so undo gives back exactly what was there. Consecutive settings in one drag of the same value of the
// same region merge into one step, as a slider drag sends many.
class CommandConstraintParameter : public CommandConstraintBase
{
public:
    static constexpr int command_id = 86;

    enum class Parameter { strength, stickiness, border_strength };

    // region: null for the border strength. before and after are the stored values.
    CommandConstraintParameter(ConstrainedWarpingInterface* owner_in, RegionPtr region_in, Parameter parameter_in,
                               double before_in, double after_in);

    void redo() override;
    void undo() override;
    int id() const override { return command_id; }
    bool mergeWith(const QUndoCommand* other) override;

    double inq_before() const { return before; }
    double inq_after() const { return after; }

private:
    void apply(double value) const;

    RegionPtr region;
    Parameter parameter;
    double before = 0.0;
    double after = 0.0;
    // The user gesture the step was made in: only steps of one gesture merge.
    std::uint64_t gesture = TorvaneGesture::inq_serial();
};
