#pragma once

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveParams.h"

#include <memory>
#include <vector>

namespace BodySculpting {

class BodyCurveSet;
class BodyModel;
class Skeleton;

// The five standard curve sets every body model holds, in this order: 0 right
// arm, 1 left arm, 2 torso, 3 right leg, 4 left leg. A limb set holds four
// curves: 0 and 1 along the lower bone, 2 and 3 along the upper bone, 0 and 2
// on the bone's left. The torso holds two curves along "spine". The segment
// counts (15 per limb curve, 25 per torso curve) and the mean distances are
// the layout of the body-model vector and of the curve statistics: 64 knots
// per limb set, 52 for the torso, 308 in all.
int standard_curve_set_count();

// How the shoulders turn, which decides where the torso curves start: with
// the shoulders turned (beyond pi / 6) the torso curve on the side of the arm
// that lies behind starts at the bone's start, the other at 0.1.
enum class ShoulderTurn {
    none,
    right_arm_behind,
    right_arm_in_front,
};

// The parameters of every curve of the five sets, set by set, for the
// skeleton's pose: the bend at each elbow and knee shortens the inner curves
// towards the joint and the body's facing decides which upper-limb curves
// start short of the shoulder or hip.
std::vector<std::vector<BodyCurveParams>> default_curve_params(const Skeleton& skeleton, ShoulderTurn turn);

// Appends the five sets built for the skeleton (held by the model, attached
// to the skeleton's bones through each set's positioner), then sets their unit
// distances. The skeleton is the model's own: its scale estimate is made when
// it holds none.
void add_default_curve_sets(std::vector<std::unique_ptr<BodyCurveSet>>& sets, BodyModel* model, Skeleton& skeleton,
                            ShoulderTurn turn);

// Every curve's unit distance becomes its bone's expected length (proportion
// times scale of the skeleton's estimate, made when none is held) times its
// mean_dist, and its frame is recomputed.
void set_default_unit_distances(const std::vector<BodyCurveSet*>& sets, Skeleton& skeleton);

} // namespace BodySculpting
