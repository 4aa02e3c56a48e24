/*
 * Computes new joint positions for the body-shape edits with plain vector arithmetic. Each edit
 * copies the source, reads positions from the source and writes into the copy, so one joint's move
 * does not feed into another's unless the code reads the result on purpose. Writes go through two
 * helpers that differ in the valid flag: set_joint marks the joint valid, move_joint keeps the
 * source's flag. The combined edits at the end run simpler edits on the same source and merge
 * their results.
 */
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonShapeEdits.h"

#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <algorithm>
#include <cmath>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VString;

namespace BodySculpting {

namespace {

// A zero vector comes back unchanged rather than being divided by 0, so an edit whose direction
// cannot be found moves nothing.
VPoint2D unit(const VPoint2D& v)
{
    const double length = std::hypot(v.x, v.y);
    return length == 0.0 ? v : VPoint2D(v.x / length, v.y / length);
}

// Quarter turns: (1, 0) becomes (0, 1) here and (0, -1) in rot270.
VPoint2D rot90(const VPoint2D& v) { return VPoint2D(-v.y, v.x); }
VPoint2D rot270(const VPoint2D& v) { return VPoint2D(v.y, -v.x); }

double length_of(const VPoint2D& v) { return std::hypot(v.x, v.y); }

// The source's position of the joint; (0, 0) not valid when it has none.
VPoint2D position(const Skeleton& s, const char* name)
{
    const SkeletonVertex* v = s.find_vertex(VString(name));
    return v == nullptr ? VPoint2D() : v->inq_position();
}

// Writes a new position with the valid flag true (skipped when the result
// has no such joint).
void set_joint(Skeleton& result, const char* name, const VPoint2D& p)
{
    // The point is rebuilt from x and y below, so a flag carried by p through the arithmetic is
    // dropped.
    SkeletonVertex* v = result.find_vertex(VString(name));
    if (v != nullptr)
        v->set_position(VPoint2D(p.x, p.y));
}

// Moves a joint by a displacement from its source position, keeping the
// source's valid flag.
void move_joint(Skeleton& result, const Skeleton& source, const char* name, const VPoint2D& shift)
{
    SkeletonVertex* v = result.find_vertex(VString(name));
    if (v == nullptr)
        return;
    // Measured from the source, not the result, so moving the same joint twice replaces the first
    // move instead of adding to it.
    const VPoint2D from = position(source, name);
    VPoint2D p(from.x + shift.x, from.y + shift.y);
    p.valid = from.valid;
    v->set_position(p);
}

double face_height(const Skeleton& source)
{
    return source.inq_face_rect().height;
}

// Both joints are placed at equal and opposite offsets from the midpoint m, which stays put. With
// left at x = 40, right at x = 20 and k = 1.5, e goes from 10 to 15 and the joints land at 45 and
// 15. A k of 0 puts both on the midpoint.
Skeleton widen_pair(const Skeleton& source, double k, const char* left_name, const char* right_name)
{
    Skeleton result(source);
    const VPoint2D left = position(source, left_name);
    const VPoint2D right = position(source, right_name);
    const VPoint2D m = (left + right) * 0.5;
    const VPoint2D e = (left - m) * k;
    set_joint(result, left_name, m + e);
    set_joint(result, right_name, m - e);
    return result;
}

// The torso stretch t = k d - d for d = to - from.
VPoint2D stretch(const Skeleton& source, double k, const char* to, const char* from)
{
    // For d = (0, -100) and k = 1.1 the shift is (0, -10). Swapping the two names reverses it,
    // which is how the upward and downward stretches share this function.
    const VPoint2D d = position(source, to) - position(source, from);
    return d * k - d;
}

Skeleton bend_elbow(const Skeleton& source, double k, const char* shoulder, const char* elbow, const char* wrist)
{
    Skeleton result(source);
    const VPoint2D s = position(source, shoulder);
    const VPoint2D e = position(source, elbow);
    const VPoint2D w = position(source, wrist);
    // a and b both point towards the elbow, so the sum of their units points out of the bend.
    // Shoulder (0, 0), elbow (30, 0) and wrist (30, 40) give the direction (0.71, -0.71); with k =
    // 0.1 the elbow moves 3 units along it, a tenth of the shorter segment. If the two units
    // cancel exactly, the elbow stays.
    const VPoint2D a = e - s;
    const VPoint2D b = e - w;
    const VPoint2D u = unit(unit(a) + unit(b));
    move_joint(result, source, elbow, u * (k * std::min(length_of(a), length_of(b))));
    return result;
}

// Knee and far joint of one leg rescaled from the near joint: knee' = near +
// k (knee - near), far' = knee' + k (far - knee).
void lengthen_leg(Skeleton& result, const Skeleton& source, double k, const char* near_name, const char* knee_name,
                  const char* far_name)
{
    const VPoint2D near = position(source, near_name);
    const VPoint2D knee = position(source, knee_name);
    const VPoint2D far = position(source, far_name);
    // The far joint is built on the new knee, so both segments keep their direction and scale
    // alike. Heights 0, 50 and 100 with k = 1.2 become 0, 60 and 120.
    const VPoint2D new_knee = near + (knee - near) * k;
    set_joint(result, knee_name, new_knee);
    set_joint(result, far_name, new_knee + (far - knee) * k);
}

// Every joint (by index) at (wa a_i + wb b_i) / total, valid.
Skeleton blend(const Skeleton& a, const Skeleton& b, double wa, double wb, double total)
{
    Skeleton result(a);
    // Matching by index holds because both inputs are copies of one source with the same joint
    // order.
    const unsigned n = static_cast<unsigned>(std::min(a.inq_no_vertices(), b.inq_no_vertices()));
    for (unsigned i = 0; i < n; ++i) {
        const VPoint2D pa = a.inq_vertex(i)->inq_position();
        const VPoint2D pb = b.inq_vertex(i)->inq_position();
        result.inq_vertex(i)->set_position(VPoint2D((wa * pa.x + wb * pb.x) / total, (wa * pa.y + wb * pb.y) / total));
    }
    return result;
}

} // namespace

Skeleton skeleton_stretch_neck(const Skeleton& source, double k)
{
    Skeleton result(source);
    // Chin and forehead get the same shift, so the face keeps its size and tilt. If chin and chest
    // coincide, nothing moves.
    const VPoint2D u = unit(position(source, "chin") - position(source, "chest"));
    const VPoint2D shift = u * (k * face_height(source));
    move_joint(result, source, "chin", shift);
    move_joint(result, source, "forehead", shift);
    return result;
}

Skeleton skeleton_translate_face(const Skeleton& source, double k)
{
    Skeleton result(source);
    const VPoint2D d = position(source, "chin") - position(source, "chest");
    // For d = (0, -50) this gives (1, 0) and is kept; for d = (0, 50) it gives (-1, 0), and the
    // opposite turn below is taken instead.
    VPoint2D n = unit(rot90(d));
    // Towards increasing x whichever way the neck points.
    if (!(n.x >= 0.0))
        n = unit(rot270(d));
    const VPoint2D shift = n * (k * face_height(source));
    move_joint(result, source, "chin", shift);
    move_joint(result, source, "forehead", shift);
    return result;
}

Skeleton skeleton_widen_shoulders(const Skeleton& source, double k)
{
    return widen_pair(source, k, "left_shoulder", "right_shoulder");
}

Skeleton skeleton_widen_hips(const Skeleton& source, double k)
{
    return widen_pair(source, k, "left_hip", "right_hip");
}

Skeleton skeleton_widen_knees(const Skeleton& source, double k)
{
    return widen_pair(source, k, "left_knee", "right_knee");
}

Skeleton skeleton_stretch_torso(const Skeleton& source, double k)
{
    Skeleton result(source);
    // The pelvis and legs stay. With t = (0, -10) the elbows move by (0, -5) and the wrists by (0,
    // -2.5), so the arms are not carried along rigidly.
    const VPoint2D t = stretch(source, k, "chest", "pelvis");
    for (const char* name : {"chest", "left_shoulder", "right_shoulder", "chin", "forehead"})
        move_joint(result, source, name, t);
    for (const char* name : {"left_elbow", "right_elbow"})
        move_joint(result, source, name, t * 0.5);
    for (const char* name : {"left_wrist", "right_wrist"})
        move_joint(result, source, name, t * 0.25);
    return result;
}

Skeleton skeleton_stretch_torso_down(const Skeleton& source, double k)
{
    Skeleton result(source);
    const VPoint2D t = stretch(source, k, "pelvis", "chest");
    // The legs move as one piece and keep their lengths; the arms are left where they are.
    for (const char* name : {"pelvis", "left_hip", "right_hip", "left_knee", "right_knee", "left_ankle", "right_ankle"})
        move_joint(result, source, name, t);
    return result;
}

Skeleton skeleton_raise_hips(const Skeleton& source, double k)
{
    Skeleton result(source);
    // Knees and ankles are not moved, so the thighs change length to meet the new hips.
    const VPoint2D t = stretch(source, k, "chest", "pelvis");
    move_joint(result, source, "left_hip", t);
    move_joint(result, source, "right_hip", t);
    move_joint(result, source, "pelvis", t * 0.9);
    return result;
}

Skeleton skeleton_lengthen_legs(const Skeleton& source, double k)
{
    Skeleton result(source);
    lengthen_leg(result, source, k, "left_hip", "left_knee", "left_ankle");
    lengthen_leg(result, source, k, "right_hip", "right_knee", "right_ankle");
    return result;
}

Skeleton skeleton_lengthen_legs_from_feet(const Skeleton& source, double k)
{
    Skeleton result(source);
    // The same helper with the ends swapped: the ankles stay and the hips take up the change. The
    // pelvis is not moved here.
    lengthen_leg(result, source, k, "left_ankle", "left_knee", "left_hip");
    lengthen_leg(result, source, k, "right_ankle", "right_knee", "right_hip");
    return result;
}

Skeleton skeleton_lengthen_legs_from_feet_with_pelvis(const Skeleton& source, double k)
{
    Skeleton result = skeleton_lengthen_legs_from_feet(source, k);
    // The hips' movement is read back from the finished edit. Shifts of -20 and -10 move the
    // pelvis by -15.
    const VPoint2D left_shift = position(result, "left_hip") - position(source, "left_hip");
    const VPoint2D right_shift = position(result, "right_hip") - position(source, "right_hip");
    set_joint(result, "pelvis", position(source, "pelvis") + (left_shift + right_shift) * 0.5);
    return result;
}

Skeleton skeleton_tilt_hips(const Skeleton& source, double k)
{
    Skeleton result(source);
    const VPoint2D left = position(source, "left_hip");
    const VPoint2D right = position(source, "right_hip");
    const VPoint2D m = (left + right) * 0.5;
    // Equal and opposite shifts at right angles to the hip line leave its midpoint in place. Hips
    // at (10, 0) and (-10, 0) with k = 0.1 go to (10, 1) and (-10, -1).
    const VPoint2D n = rot90(left - m) * k;
    const VPoint2D new_left = left + n;
    const VPoint2D new_right = right - n;
    const OrvixVisionLib::VTransform2DSim turn(left, right, new_left, new_right);
    set_joint(result, "left_hip", new_left);
    set_joint(result, "right_hip", new_right);
    set_joint(result, "pelvis", turn.apply(position(source, "pelvis")));
    return result;
}

Skeleton skeleton_shift_hips(const Skeleton& source, double k)
{
    Skeleton result(source);
    const VPoint2D left = position(source, "left_hip");
    const VPoint2D right = position(source, "right_hip");
    // Half the hip line times k: with hips at x = 10 and x = -10 and k = 0.2, all three joints
    // move by 2.
    const VPoint2D e = (left - (left + right) * 0.5) * k;
    for (const char* name : {"left_hip", "right_hip", "pelvis"})
        set_joint(result, name, position(source, name) + e);
    return result;
}

Skeleton skeleton_bend_left_elbow(const Skeleton& source, double k)
{
    return bend_elbow(source, k, "left_shoulder", "left_elbow", "left_wrist");
}

Skeleton skeleton_bend_right_elbow(const Skeleton& source, double k)
{
    return bend_elbow(source, k, "right_shoulder", "right_elbow", "right_wrist");
}

Skeleton skeleton_bend_elbows(const Skeleton& source, double k)
{
    Skeleton result = skeleton_bend_left_elbow(source, k);
    // Both arms are bent from the untouched source, then only the right elbow is copied over, so
    // neither bend affects the other.
    const Skeleton right = skeleton_bend_right_elbow(source, k);
    SkeletonVertex* v = result.find_vertex(VString("right_elbow"));
    if (v != nullptr)
        v->set_position(position(right, "right_elbow"));
    return result;
}

Skeleton skeleton_stretch_torso_centred(const Skeleton& source, double k)
{
    // A joint that moves in only one of the two gets half that shift. The chest goes half way one
    // way and the pelvis half way the other, so the distance between them still scales by the full
    // k.
    return blend(skeleton_stretch_torso(source, k), skeleton_stretch_torso_down(source, k), 1.0, 1.0, 2.0);
}

Skeleton skeleton_stretch_torso_and_legs(const Skeleton& source, double k)
{
    // Hips and pelvis stay in both inputs, so k acts in part on each side of them: for k = 1.1 the
    // torso scales by 1.04 and the legs by 1.06.
    return blend(skeleton_stretch_torso(source, k), skeleton_lengthen_legs(source, k), 2.0, 3.0, 5.0);
}

} // namespace BodySculpting
