#pragma once

#include "AuthoringTools/Torvane/Draw/TorvaneDrawSkeleton.h"

// The skeleton over the photograph in the editing modes: joints and bones painted as the
// markup paints them, without the markup's prompts. The user grabs a limb joint and
// drags it; the drawer moves that joint in its working copy of the skeleton (`skeleton`)
// while the owning mode reads the copy in its own mouse handlers and reshapes the body
// as the pointer moves. The belly button is shown but never picked: editing moves the
// skeleton's joints only.
//
// The skeleton drawer's members carry the editing state: `hovered` is set while the
// pointer is over a joint, `dragging` while a joint is grabbed, and `active_joint` is the
// joint under the pointer and, during a drag, the grabbed one.
class TorvaneDrawSkeletonEdit : public TorvaneDrawSkeleton
{
public:
    TorvaneDrawSkeletonEdit();
    ~TorvaneDrawSkeletonEdit() override;

    bool inq_over_joint() const { return hovered && active_joint >= 0 && active_joint != belly_button_joint; }
    bool inq_grabbed() const { return dragging && active_joint >= 0 && active_joint != belly_button_joint; }
    // The grabbed joint's index, -1 when none is grabbed.
    int inq_grabbed_joint() const { return inq_grabbed() ? active_joint : -1; }
    // The working copy; during a drag the grabbed joint sits where the pointer is.
    const BodySculpting::Skeleton& inq_working_skeleton() const { return skeleton; }

    // As the markup drawer over the limb joints alone (the belly button left out).
    double inq_pick_distance(const QPointF& point) override;
};
