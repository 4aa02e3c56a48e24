#include "AuthoringTools/Torvane/Modes/CommandSkeletonPlacing.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawSkeleton.h"

#include <QCoreApplication>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VString;
using PlacingState = TorvaneModeMarkupSkeleton::PlacingState;

namespace {

const char* action_text(CommandSkeletonPlacing::Action action)
{
    switch (action) {
    case CommandSkeletonPlacing::Action::place: return QT_TRANSLATE_NOOP("Markup", "place a skeleton joint");
    case CommandSkeletonPlacing::Action::back: return QT_TRANSLATE_NOOP("Markup", "go back a skeleton joint");
    case CommandSkeletonPlacing::Action::toggle_bone: return QT_TRANSLATE_NOOP("Markup", "hide or show a bone");
    case CommandSkeletonPlacing::Action::skip: return QT_TRANSLATE_NOOP("Markup", "skip a skeleton joint");
    }
    return "";
}

unsigned joint_bit(int joint)
{
    return 1u << static_cast<unsigned>(joint);
}

// The joint, or the belly button, taken off: not placed and not pinned. Chest and pelvis
// follow the shoulders and hips, so they go with any of them.
void unplace(BodySculpting::BodyModel& model, int joint)
{
    if (joint == TorvaneDrawSkeleton::belly_button_joint) {
        model.set_belly_button(VPoint2D(), false);
        return;
    }
    BodySculpting::Skeleton& skeleton = model.inq_skeleton();
    const auto j = static_cast<unsigned>(joint);
    skeleton.update_vertex_position(j, VPoint2D());
    skeleton.set_pinned_flag(j, false);
    const VString name = skeleton.inq_vertex(j)->inq_name();
    if (name == "right_shoulder" || name == "left_shoulder" || name == "right_hip" || name == "left_hip") {
        skeleton.update_vertex_position(VString("chest"), VPoint2D());
        skeleton.update_vertex_position(VString("pelvis"), VPoint2D());
    }
}

// The belly button and the hips: a half-length portrait shows neither, yet the torso
// needs them.
bool is_torso_joint(int joint)
{
    return joint == TorvaneDrawSkeleton::belly_button_joint || joint == 10 || joint == 13;
}

// Where a hip that cannot be seen lies, from the shoulders (placed before it) as a body
// is built: the hips a shoulder width and two thirds below the shoulders, or at the
// belly button's depth and a fifth more, a quarter of the shoulder width either side of
// the middle; beside the other hip when that one is placed. Not valid without both
// shoulders.
VPoint2D estimated_hip(const BodySculpting::BodyModel& model, int joint)
{
    const BodySculpting::Skeleton& skeleton = model.inq_skeleton();
    const VPoint2D right_shoulder = skeleton.inq_vertex_position(6u);
    const VPoint2D left_shoulder = skeleton.inq_vertex_position(3u);
    const double width = right_shoulder.valid && left_shoulder.valid ? right_shoulder.inq_dist(left_shoulder) : 0.0;
    if (!(width > 1e-6))
        return VPoint2D();
    // From the person's right to the left, and down the body: away from the head.
    const VPoint2D across = (left_shoulder - right_shoulder) * (1.0 / width);
    VPoint2D down(-across.y, across.x);
    const VPoint2D middle = (right_shoulder + left_shoulder) * 0.5;
    const VPoint2D head = skeleton.inq_vertex_position(0u);
    if (head.valid && (middle - head).x * down.x + (middle - head).y * down.y < 0.0)
        down = down * -1.0;
    const double side = joint == 10 ? 0.25 * width : -0.25 * width;
    const int other = joint == 10 ? 13 : 10;
    const VPoint2D other_hip = skeleton.inq_vertex_position(static_cast<unsigned>(other));
    if (other_hip.valid)
        return other_hip + across * (2.0 * side);
    double length = 5.0 / 3.0 * width;
    const VPoint2D belly = model.inq_belly_button();
    if (belly.valid) {
        const double depth = (belly - middle).x * down.x + (belly - middle).y * down.y;
        if (depth > 0.25 * width)
            length = 1.2 * depth;
    }
    return middle + down * length + across * side;
}

// A shoulder that cannot be seen (outside a close portrait): across the line of the
// head and the chin from the other shoulder when that one is placed, else where the head
// puts it, two and a half head-to-chin lengths to its side and a little below the chin.
// Not valid without the head and the chin.
VPoint2D estimated_shoulder(const BodySculpting::BodyModel& model, int joint)
{
    const BodySculpting::Skeleton& skeleton = model.inq_skeleton();
    const VPoint2D head = skeleton.inq_vertex_position(0u);
    const VPoint2D chin = skeleton.inq_vertex_position(1u);
    const double neck = head.valid && chin.valid ? head.inq_dist(chin) : 0.0;
    if (!(neck > 1e-6))
        return VPoint2D();
    // Down the body, and across it towards the person's left (joint 3) in a front view.
    const VPoint2D down = (chin - head) * (1.0 / neck);
    const VPoint2D across(down.y, -down.x);
    const VPoint2D other = skeleton.inq_vertex_position(joint == 6 ? 3u : 6u);
    if (other.valid) {
        const VPoint2D d = other - chin;
        const double along = d.x * down.x + d.y * down.y;
        const double side = d.x * across.x + d.y * across.y;
        return chin + down * along - across * side;
    }
    const double side = joint == 3 ? 2.5 * neck : -2.5 * neck;
    return chin + down * (0.4 * neck) + across * side;
}

bool is_shoulder(int joint)
{
    return joint == 3 || joint == 6;
}

} // namespace

CommandSkeletonPlacing::CommandSkeletonPlacing(TorvaneModeMarkupSkeleton* mode_in, Action action_in,
                                               const VPoint2D& position_in)
    : CommandSkeleton(mode_in, QCoreApplication::translate("Markup", action_text(action_in))), action(action_in),
      position(position_in)
{
}

bool CommandSkeletonPlacing::applies(const PlacingState& state, Action action, const VPoint2D& position)
{
    if (!state.placing || state.step < 0 ||
        state.step >= static_cast<int>(TorvaneModeMarkupSkeleton::placing_order.size()))
        return false;
    const int joint = TorvaneModeMarkupSkeleton::placing_order[static_cast<std::size_t>(state.step)];
    switch (action) {
    case Action::place: return position.valid;
    case Action::back: return state.step > 0;
    case Action::toggle_bone: return TorvaneModeMarkupSkeleton::inq_limb_bone(joint) >= 0;
    case Action::skip:
        return TorvaneModeMarkupSkeleton::inq_limb_bone(joint) >= 0 || is_torso_joint(joint) || is_shoulder(joint);
    }
    return false;
}

bool CommandSkeletonPlacing::apply(BodySculpting::BodyModel& model, const BodySculpting::BodyModelProject& project)
{
    if (!mode || model.inq_skeleton().inq_no_vertices() != TorvaneModeMarkupSkeleton::skeleton_joints)
        return false;
    PlacingState state = mode->inq_placing_state();
    if (!applies(state, action, position))
        return false;
    bool changed = false;
    switch (action) {
    case Action::place: changed = place(model, state); break;
    case Action::back: changed = back(model, state); break;
    case Action::toggle_bone: changed = toggle_bone(model, state); break;
    case Action::skip: changed = skip(model, state); break;
    }
    if (!changed)
        return false;
    if (!state.placing)
        end_regime(model, state);
    complete_skeleton(model, project);
    mode->set_placing_state(state);
    return true;
}

bool CommandSkeletonPlacing::place(BodySculpting::BodyModel& model, PlacingState& state)
{
    const int joint = TorvaneModeMarkupSkeleton::placing_order[static_cast<std::size_t>(state.step)];
    const VPoint2D placed(position.x, position.y);
    if (joint == TorvaneDrawSkeleton::belly_button_joint)
        model.set_belly_button(placed, true);
    else
        model.inq_skeleton().set_vertex_position(static_cast<unsigned>(joint), placed);
    state.skipped &= ~joint_bit(joint);
    ++state.step;
    state.placing = state.step < static_cast<int>(TorvaneModeMarkupSkeleton::placing_order.size());
    return true;
}

bool CommandSkeletonPlacing::back(BodySculpting::BodyModel& model, PlacingState& state)
{
    --state.step;
    const int joint = TorvaneModeMarkupSkeleton::placing_order[static_cast<std::size_t>(state.step)];
    state.skipped &= ~joint_bit(joint);
    unplace(model, joint);
    return true;
}

bool CommandSkeletonPlacing::toggle_bone(BodySculpting::BodyModel& model, const PlacingState& state)
{
    const int joint = TorvaneModeMarkupSkeleton::placing_order[static_cast<std::size_t>(state.step)];
    const int bone = TorvaneModeMarkupSkeleton::inq_limb_bone(joint);
    BodySculpting::SkeletonEdge* edge = bone >= 0 ? model.inq_skeleton().inq_edge(static_cast<unsigned>(bone)) : nullptr;
    if (!edge)
        return false;
    edge->set_valid(!edge->is_valid());
    return true;
}

bool CommandSkeletonPlacing::skip(BodySculpting::BodyModel& model, PlacingState& state)
{
    const int joint = TorvaneModeMarkupSkeleton::placing_order[static_cast<std::size_t>(state.step)];
    // A shoulder or a hip that cannot be seen is placed where the body puts it (outside
    // the picture on a close portrait, below it on a half-length one), so that the torso
    // has its outline; the user can drag it later.
    if (joint == 10 || joint == 13 || is_shoulder(joint)) {
        const VPoint2D hip = is_shoulder(joint) ? estimated_shoulder(model, joint) : estimated_hip(model, joint);
        if (!hip.valid)
            return false;
        model.inq_skeleton().set_vertex_position(static_cast<unsigned>(joint), hip);
        state.skipped &= ~joint_bit(joint);
        ++state.step;
        state.placing = state.step < static_cast<int>(TorvaneModeMarkupSkeleton::placing_order.size());
        return true;
    }
    // The belly button left unplaced follows the spine once the hips are placed.
    unplace(model, joint);
    state.skipped |= joint_bit(joint);
    ++state.step;
    state.placing = state.step < static_cast<int>(TorvaneModeMarkupSkeleton::placing_order.size());
    return true;
}

void CommandSkeletonPlacing::end_regime(BodySculpting::BodyModel& model, const PlacingState& state)
{
    // Nothing measures or fits a bone at a joint left unplaced.
    BodySculpting::Skeleton& skeleton = model.inq_skeleton();
    for (BodySculpting::SkeletonEdge* edge : skeleton.inq_edges()) {
        for (int joint = 0; joint < TorvaneModeMarkupSkeleton::skeleton_joints; ++joint) {
            const BodySculpting::SkeletonVertex* vertex = skeleton.inq_vertex(static_cast<unsigned>(joint));
            if ((state.skipped & joint_bit(joint)) != 0 &&
                (edge->inq_vertex1() == vertex || edge->inq_vertex2() == vertex))
                edge->set_valid(false);
        }
    }
}
