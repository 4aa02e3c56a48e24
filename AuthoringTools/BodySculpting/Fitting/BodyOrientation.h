#pragma once

namespace BodySculpting {

enum class ShoulderTurn;
class BodyCurve;
class BodyModel;
class Skeleton;

// Which way a body faces, read from its skeleton's joints. An upright front
// view (left joints on the image's right, chest above the pelvis) is not
// reversed; a view from behind is.
//
// With L = left joint - right joint, T = chest - pelvis and N = (L.y, -L.x):
// reversed when T . N < 0.
bool is_hips_reversed(const Skeleton& skeleton);
bool is_shoulders_reversed(const Skeleton& skeleton);


// How a body stands in the photograph, read from its skeleton, the
// skeleton's scale estimate, the belly button and the bone priority order:
// seen from the front or the back, turned to one side, one leg or arm in
// front of the other; and the body curves that play a given role (the
// belly-side torso curve, the inner and back thigh curves). The curve
// choices need the five standard curve sets; a model with fewer reports the
// missing set and answers null (false for the tests that need curves).
// Angles are radians; image y grows downwards. Nothing here changes the
// model; the turn angles estimate a copy of the skeleton's scale when the
// skeleton holds no estimate.

// The position of the named bone in the model's priority order (earlier
// bones lie behind later ones); -1 when the order does not list it.
int inq_bone_rank(const BodyModel& model, const char* bone);

// acos of the mean foreshortening of the two pelvis bones over that of the
// spine (the collar bones for the shoulders), in [0, pi]; above pi / 6 a
// body counts as turned.
double inq_hip_turn(const BodyModel& model);
double inq_shoulder_turn(const BodyModel& model);

// The shoulder turn that decides where the torso curves start: none at a
// turn of at most pi / 6, else which arm lies behind.
ShoulderTurn inq_shoulder_turn_kind(const BodyModel& model);

// With the hips turned: from the priority order (true when it is empty);
// otherwise from the torso curves' solved width profiles.
bool is_right_leg_behind(const BodyModel& model);
// From the priority order (true when it is empty), whatever the shoulder
// turn; the question only matters for turned shoulders.
bool is_right_arm_behind(const BodyModel& model);
// The hip turn signed by the reversal and the side of the leg behind, in
// [-pi, pi].
double inq_signed_hip_turn(const BodyModel& model);

// Torso curve on the belly side, and the other one.
BodyCurve* inq_front_torso_curve(const BodyModel& model);
BodyCurve* inq_back_torso_curve(const BodyModel& model);
BodyCurve* inq_back_thigh_curve(const BodyModel& model);
BodyCurve* inq_left_inner_thigh_curve(const BodyModel& model);
BodyCurve* inq_right_inner_thigh_curve(const BodyModel& model);
// More than two thirds of the left inner thigh curve's knots lie inside the
// right leg's region around the right inner thigh curve's bone.
bool is_thighs_overlapping(const BodyModel& model);
// From the belly button's place between the shoulders (hips) when it is
// placed, else from the turn angle.
bool is_shoulders_turned(const BodyModel& model);
bool is_hips_turned(const BodyModel& model);
// The face rectangle's height times 0.05.
double inq_face_scale(const BodyModel& model);

} // namespace BodySculpting
