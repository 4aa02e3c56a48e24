#pragma once

#include "AuthoringTools/Torvane/Modes/CommandSkeleton.h"

// Swaps the current person's left and right joints from the shoulders down the arms, or
// from the hips down the legs, with their pinned flags, as one undo step: the answer when
// a skeleton that looks seen from behind was in fact clicked with its sides the wrong way
// round. Chest, pelvis and the joints not pinned then follow as after any joint move.
class CommandSkeletonSwapSides : public CommandSkeleton
{
public:
    enum class Limbs { arms, legs };

    CommandSkeletonSwapSides(TorvaneModeMarkupSkeleton* mode_in, Limbs limbs_in);

    Limbs inq_limbs() const { return limbs; }

protected:
    bool apply(BodySculpting::BodyModel& model, const BodySculpting::BodyModelProject& project) override;

private:
    Limbs limbs = Limbs::arms;
};
