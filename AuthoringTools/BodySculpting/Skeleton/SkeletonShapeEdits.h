#pragma once

namespace BodySculpting {

class Skeleton;

// The skeleton shape edits behind the body-shape sliders. Each takes a
// person's skeleton and a factor k and returns a new skeleton (a full copy of
// the source) in which a few joints, found by name, have moved by a fixed
// rule; the source is never changed. A joint the source lacks is read as
// (0, 0) not valid; a joint the result lacks is not written. Writes change a
// joint's position and valid flag only.
//
// Two kinds of factor: for the spreading, stretching and lengthening edits k
// is a scale (1 changes nothing); for the neck, face, tilt, shift and elbow
// edits k is a displacement in units of a body measure (0 changes nothing).
//
// Edits that add a displacement to a joint keep its valid flag; edits that
// build new positions from sums and midpoints mark the joint valid.

// Chin and forehead move by k face heights along the neck (chest to chin).
Skeleton skeleton_stretch_neck(const Skeleton& source, double k);
// Chin and forehead move by k face heights across the neck, towards
// increasing x for k > 0.
Skeleton skeleton_translate_face(const Skeleton& source, double k);
// The pair spreads about its midpoint by the factor k.
Skeleton skeleton_widen_shoulders(const Skeleton& source, double k);
Skeleton skeleton_widen_hips(const Skeleton& source, double k);
Skeleton skeleton_widen_knees(const Skeleton& source, double k);
// The chest-to-pelvis vector scaled by k: everything above the pelvis moves
// up with the chest (elbows by half, wrists by a quarter of the shift).
Skeleton skeleton_stretch_torso(const Skeleton& source, double k);
// The same with the pelvis and legs moving down and the chest staying.
Skeleton skeleton_stretch_torso_down(const Skeleton& source, double k);
// The hips move by the torso stretch, the pelvis by 0.9 of it.
Skeleton skeleton_raise_hips(const Skeleton& source, double k);
// Thighs and shins scaled by k from the hips down.
Skeleton skeleton_lengthen_legs(const Skeleton& source, double k);
// Shins and thighs scaled by k from the ankles up.
Skeleton skeleton_lengthen_legs_from_feet(const Skeleton& source, double k);
// As from the feet, the pelvis following the mean shift of the hips.
Skeleton skeleton_lengthen_legs_from_feet_with_pelvis(const Skeleton& source, double k);
// The hip line turned about its midpoint by atan(k) and lengthened by
// sqrt(1 + k^2); the pelvis follows through the same similarity.
Skeleton skeleton_tilt_hips(const Skeleton& source, double k);
// Hips and pelvis shifted by k half hip widths towards the left hip.
Skeleton skeleton_shift_hips(const Skeleton& source, double k);
// The elbow moves out along the bisector of the arm's angle by k times the
// shorter arm segment.
Skeleton skeleton_bend_left_elbow(const Skeleton& source, double k);
Skeleton skeleton_bend_right_elbow(const Skeleton& source, double k);

// Both elbows bent.
Skeleton skeleton_bend_elbows(const Skeleton& source, double k);
// Every joint halfway between the torso stretched up and stretched down.
Skeleton skeleton_stretch_torso_centred(const Skeleton& source, double k);
// Every joint at (2 A + 3 B) / 5 for A the torso stretched and B the legs
// lengthened.
Skeleton skeleton_stretch_torso_and_legs(const Skeleton& source, double k);

} // namespace BodySculpting
