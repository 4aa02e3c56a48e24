#pragma once

#include "AuthoringTools/Torvane/Modes/CommandSkeleton.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

// One step of the skeleton stage's placing regime, where the user places the joints one
// after another in placing order (TorvaneModeMarkupSkeleton::placing_order):
// - place: the joint asked for is placed (pinned) at the click, the next one is asked for;
// - back: the joint placed (or skipped) last is taken off again and asked for anew;
// - toggle bone: the limb bone that ends at the joint asked for is marked hidden, or
//   visible again;
// - skip: the joint asked for stays unplaced (a limb joint, or the belly button, which
//   then follows the spine) or, a shoulder, is placed where the head and the other
//   shoulder put it, or, a hip, where the shoulders and the belly button put it; the next
//   one is asked for.
// After the last joint the regime ends: the bones at skipped joints are marked hidden
// (nothing measures or fits them) and the user drags joints from then on. Each kind is
// its own undo step.
class CommandSkeletonPlacing : public CommandSkeleton
{
public:
    enum class Action { place = 0, back = 1, toggle_bone = 2, skip = 3 };
    static constexpr int place_id = 56;

    // `position`: where the joint is placed (place only).
    CommandSkeletonPlacing(TorvaneModeMarkupSkeleton* mode_in, Action action_in,
                           const OrvixVisionLib::VPoint2D& position_in = OrvixVisionLib::VPoint2D());

    // Whether the step applies in the state: placing, and a place needs a valid point,
    // going back a joint before, 'h' a limb bone ending at the joint asked for, and skipping
    // any joint (a shoulder, a limb joint, the belly button or a hip).
    static bool applies(const TorvaneModeMarkupSkeleton::PlacingState& state, Action action,
                        const OrvixVisionLib::VPoint2D& position);

    // 56 place, 57 back, 58 toggle bone, 59 skip.
    int id() const override { return place_id + static_cast<int>(action); }
    Action inq_action() const { return action; }

protected:
    bool apply(BodySculpting::BodyModel& model, const BodySculpting::BodyModelProject& project) override;

private:
    bool place(BodySculpting::BodyModel& model, TorvaneModeMarkupSkeleton::PlacingState& state);
    bool back(BodySculpting::BodyModel& model, TorvaneModeMarkupSkeleton::PlacingState& state);
    bool toggle_bone(BodySculpting::BodyModel& model, const TorvaneModeMarkupSkeleton::PlacingState& state);
    bool skip(BodySculpting::BodyModel& model, TorvaneModeMarkupSkeleton::PlacingState& state);
    // After the last joint: the bones at skipped joints are marked hidden.
    static void end_regime(BodySculpting::BodyModel& model, const TorvaneModeMarkupSkeleton::PlacingState& state);

    Action action;
    OrvixVisionLib::VPoint2D position;
};
