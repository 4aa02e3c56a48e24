/*
 * Builds the standard skeleton from constant tables and hands the same tables out as index columns
 * and 0/1 matrices. A row's position in joint_table or bone_table is the shared key: bone ends,
 * mirror orders and kind lists refer to it, so moving a row means changing them too. The
 * point-based builders derive a face rectangle and pass it to build_default, while mirror changes
 * an existing skeleton in place.
 */
#include "AuthoringTools/BodySculpting/Skeleton/StandardSkeleton.h"

#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <vector>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

struct JointEntry {
    const char* name;
    bool moveable;
};

constexpr JointEntry joint_table[16] = {
    {"forehead", false},     {"chin", false},        {"chest", false},       {"left_shoulder", true},
    {"left_elbow", true},    {"left_wrist", true},   {"right_shoulder", true}, {"right_elbow", true},
    {"right_wrist", true},   {"pelvis", false},      {"left_hip", true},     {"left_knee", true},
    {"left_ankle", true},    {"right_hip", true},    {"right_knee", true},   {"right_ankle", true},
};

// from and to are rows of joint_table. kind, 0 to 8, is shared by a left bone and its right twin:
// both collars carry 2.
struct BoneEntry {
    const char* name;
    int from;
    int to;
    int kind;
};

constexpr BoneEntry bone_table[15] = {
    {"face", 0, 1, 0},           {"neck", 1, 2, 1},           {"left_collar", 2, 3, 2},
    {"right_collar", 2, 6, 2},   {"left_upper_arm", 3, 4, 3}, {"right_upper_arm", 6, 7, 3},
    {"left_lower_arm", 4, 5, 4}, {"right_lower_arm", 7, 8, 4}, {"spine", 2, 9, 5},
    {"left_pelvis", 9, 10, 6},   {"right_pelvis", 9, 13, 6},  {"left_upper_leg", 10, 11, 7},
    {"right_upper_leg", 13, 14, 7}, {"left_lower_leg", 11, 12, 8}, {"right_lower_leg", 14, 15, 8},
};

// Each mirror order is its own inverse: slot 3 takes 6 and slot 6 takes 3, so applying it twice
// restores the layout.
constexpr int joint_mirror_table[16] = {0, 1, 2, 6, 7, 8, 3, 4, 5, 9, 13, 14, 15, 10, 11, 12};
constexpr int bone_mirror_table[15] = {0, 1, 3, 2, 5, 4, 7, 6, 8, 10, 9, 12, 11, 14, 13};
// Indexed by kind, giving a row of bone_table: kind 4 is bone 6 here and bone 7 in right_bones.
constexpr int left_bones[9] = {0, 1, 2, 4, 6, 8, 9, 11, 13};
constexpr int right_bones[9] = {0, 1, 3, 5, 7, 8, 10, 12, 14};

VArrayInt column_of(const int* values, int n)
{
    VArrayInt column(n, 1);
    for (int i = 0; i < n; ++i)
        column.set(i, values[i]);
    return column;
}

VArray kind_selection(const int* bones)
{
    VArray m(9, 15);
    // Only the ones are written, so the rest counts on VArray starting at zero. Row 4 of the left
    // matrix has its 1 in column 6.
    for (int kind = 0; kind < 9; ++kind)
        m(kind, bones[kind]) = 1.0;
    return m;
}

// The similarity taking (0.5, 0) onto the forehead and (0.5, 1) onto the
// chin, applied to the unit square.
VRect face_square(const VPoint2D& forehead, const VPoint2D& chin)
{
    // Forehead (200, 50) and chin (200, 100) give a scale of 50, so the square spans x 175 to 225
    // and y 50 to 100.
    const VTransform2DSim t(VPoint2D(0.5, 0.0), VPoint2D(0.5, 1.0), forehead, chin);
    return t * VRect::unit_square();
}

} // namespace

VStringVector standard_joint_names()
{
    std::vector<VString> names;
    for (const JointEntry& j : joint_table)
        names.emplace_back(j.name);
    return VStringVector(std::move(names));
}

int standard_joint_count() { return 16; }
int standard_xy_length() { return 32; }
int standard_bone_count() { return 15; }

VArrayInt joint_mirror_order() { return column_of(joint_mirror_table, 16); }
VArrayInt bone_mirror_order() { return column_of(bone_mirror_table, 15); }

VArrayInt curve_set_mirror_order()
{
    // The two arms trade places, as do the two legs; the torso at 2 stays.
    static constexpr int order[5] = {1, 0, 2, 4, 3};
    return column_of(order, 5);
}

VArray bone_kind_matrix()
{
    VArray m(15, 9);
    for (int bone = 0; bone < 15; ++bone)
        m(bone, bone_table[bone].kind) = 1.0;
    return m;
}

VArray bone_kind_left_matrix() { return kind_selection(left_bones); }
VArray bone_kind_right_matrix() { return kind_selection(right_bones); }

// ---- Skeleton: the standard layout ------------------------------------------------

Skeleton Skeleton::build_default(const VRect& face_rect)
{
    Skeleton s;
    // Undoes face_square: the middle of the top side is the forehead, the middle of the bottom
    // side the chin.
    s.add_joint(joint_table[0].name, (face_rect.inq_top_left() + face_rect.inq_top_right()) * 0.5);
    s.add_joint(joint_table[1].name, (face_rect.inq_bottom_left() + face_rect.inq_bottom_right()) * 0.5);
    for (int i = 2; i < 16; ++i)
        s.add_joint(joint_table[i].name, joint_table[i].moveable);
    for (const BoneEntry& b : bone_table)
        s.add_edge(b.name, joint_table[b.from].name, joint_table[b.to].name);
    return s;
}

Skeleton Skeleton::build_from_face_points(const VPoint2D& forehead, const VPoint2D& chin)
{
    return build_default(face_square(forehead, chin));
}

Skeleton Skeleton::build_from_points(const VPoint2DVec& points)
{
    const VPoint2D forehead = points.size() > 0 ? points[0] : VPoint2D();
    const VPoint2D chin = points.size() > 1 ? points[1] : VPoint2D();
    Skeleton s = build_default(face_square(forehead, chin));
    for (int i = 0; i < points.size(); ++i) {
        SkeletonVertex* v = s.inq_vertex(static_cast<unsigned>(i));
        // A point without a joint is dropped; a joint without a point keeps what build_default
        // gave it and is not pinned here.
        if (v == nullptr)
            continue;
        v->set_position(points[i]);
        v->set_pinned_flag(true);
    }
    return s;
}

void Skeleton::reorder(const std::vector<int>& joint_order, const std::vector<int>& bone_order)
{
    reorder_vertices(joint_order);
    reorder_edges(bone_order);
}

// Reordering and renaming belong together: the old right_shoulder moves to slot 3 and is then
// called left_shoulder, so names and slots agree with joint_table again.
void Skeleton::mirror(double width)
{
    for (SkeletonVertex* v : inq_vertices())
        v->set_position(v->inq_position().inq_flipped_x(width));
    // The orders only fit the standard layout; another layout keeps its order.
    if (inq_no_vertices() == 16 && inq_no_edges() == 15)
        reorder(std::vector<int>(joint_mirror_table, joint_mirror_table + 16),
                std::vector<int>(bone_mirror_table, bone_mirror_table + 15));
    auto swap_sides = [](const VString& name) {
        // One replacement per name: running both in turn would change right to left and back
        // again. Names with neither word, such as spine, stay.
        return name.contains("right") ? name.inq_replace("right", "left") : name.inq_replace("left", "right");
    };
    for (SkeletonVertex* v : inq_vertices())
        v->set_name(swap_sides(v->inq_name()));
    for (SkeletonEdge* b : inq_edges())
        b->set_name(swap_sides(b->inq_name()));
}

} // namespace BodySculpting
