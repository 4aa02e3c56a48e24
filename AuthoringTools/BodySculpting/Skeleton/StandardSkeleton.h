#pragma once

// The layout every skeleton of the program has: 16 named joints and 15 named
// bones in a fixed order, every bone pointing away from the forehead, and the
// fixed tables indexed by joint or bone position. A mirror order maps a new
// position to the old one: after mirroring, position i holds what was at
// order[i]. Each table is made anew on every call.

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Containers/VStringVector.h"

namespace BodySculpting {

// "forehead", "chin", "chest", "left_shoulder", "left_elbow", "left_wrist",
// "right_shoulder", "right_elbow", "right_wrist", "pelvis", "left_hip",
// "left_knee", "left_ankle", "right_hip", "right_knee", "right_ankle".
OrvixVisionLib::VStringVector standard_joint_names();
int standard_joint_count();
// 32: the length of a joint x, y vector.
int standard_xy_length();
int standard_bone_count();
// 16 x 1.
OrvixVisionLib::VArrayInt joint_mirror_order();
// 15 x 1.
OrvixVisionLib::VArrayInt bone_mirror_order();
// 5 x 1: a body model's five curve sets (right arm, left arm, torso, right
// leg, left leg) under mirroring.
OrvixVisionLib::VArrayInt curve_set_mirror_order();
// 15 x 9: element (bone, kind of the bone) is 1. The 9 kinds tie each left
// bone to its right twin: face, neck, collar, upper arm, lower arm, spine,
// pelvis, upper leg, lower leg.
OrvixVisionLib::VArray bone_kind_matrix();
// 9 x 15: per kind the left (right) bone of the kind; face, neck and spine
// in both.
OrvixVisionLib::VArray bone_kind_left_matrix();
OrvixVisionLib::VArray bone_kind_right_matrix();

} // namespace BodySculpting
