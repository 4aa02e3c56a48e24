/*
 * Exchanges the positions and pinned flags of three joint pairs, found by name with a right_ or
 * left_ prefix. The constructor picks the undo text and the limbs. All checks in apply come before
 * the first write, so a false return leaves the skeleton as it was, and complete_skeleton runs
 * once all pairs are swapped.
 */
#include "AuthoringTools/Torvane/Modes/CommandSkeletonSwapSides.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"

#include <QCoreApplication>

#include <array>
#include <utility>

CommandSkeletonSwapSides::CommandSkeletonSwapSides(TorvaneModeMarkupSkeleton* mode_in, Limbs limbs_in)
    : CommandSkeleton(mode_in, limbs_in == Limbs::arms
                                   ? QCoreApplication::translate("Markup", "swap the left and right arm")
                                   : QCoreApplication::translate("Markup", "swap the left and right leg")),
      limbs(limbs_in)
{
}

bool CommandSkeletonSwapSides::apply(BodySculpting::BodyModel& model, const BodySculpting::BodyModelProject& project)
{
    using OrvixVisionLib::VString;
    static constexpr std::array<const char*, 3> arm_joints = {"shoulder", "elbow", "wrist"};
    static constexpr std::array<const char*, 3> leg_joints = {"hip", "knee", "ankle"};
    const auto& joints = limbs == Limbs::arms ? arm_joints : leg_joints;
    BodySculpting::Skeleton& skeleton = model.inq_skeleton();
    // Every pair must be there before anything moves.
    std::array<std::pair<BodySculpting::SkeletonVertex*, BodySculpting::SkeletonVertex*>, 3> pairs;
    for (std::size_t i = 0; i < joints.size(); ++i) {
        pairs[i] = {skeleton.find_vertex(VString("right_") + VString(joints[i])),
                    skeleton.find_vertex(VString("left_") + VString(joints[i]))};
        if (pairs[i].first == nullptr || pairs[i].second == nullptr)
            return false;
    }
    // Only the top pair, shoulders or hips, has to be placed. Lower joints may be unplaced, and
    // that state changes sides too: with only the right wrist placed, the left one ends up placed
    // and the right one not.
    if (!pairs[0].first->inq_position().valid || !pairs[0].second->inq_position().valid)
        return false;
    for (auto& [right, left] : pairs) {
        // The right joint's values are saved first because the next writes overwrite them.
        const OrvixVisionLib::VPoint2D right_at = right->inq_position();
        const bool right_pinned = right->inq_pinned_flag();
        right->set_position(left->inq_position());
        right->set_pinned_flag(left->inq_pinned_flag());
        left->set_position(right_at);
        left->set_pinned_flag(right_pinned);
    }
    complete_skeleton(model, project);
    return true;
}
