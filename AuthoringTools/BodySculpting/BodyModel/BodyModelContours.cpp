#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyOutlineHelpers.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <vector>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// The contour of curve i of a set; empty when the set or curve is missing or
// the curve is not valid.
VContour curve_contour(const BodyCurveSet* set, unsigned i)
{
    const BodyCurve* c = set && i < static_cast<unsigned>(set->inq_no_curves()) ? set->inq_curve(i) : nullptr;
    return c ? c->inq_contour() : VContour(false);
}

bool curve_is_valid(const BodyCurveSet* set, unsigned i)
{
    const BodyCurve* c = set && i < static_cast<unsigned>(set->inq_no_curves()) ? set->inq_curve(i) : nullptr;
    return c && c->is_valid();
}

} // namespace

VContourVec BodyModel::inq_side_contours(const Skeleton* other_skeleton) const
{
    // outlines[s][side]: side 1 holds the curves left of their bones.
    VContourVec outlines[5][2];
    for (unsigned s = 0; s < 5; ++s) {
        const BodyCurveSet* set = inq_curve(s);
        if (!set)
            return VContourVec();
        outlines[s][1] = set->inq_side_outline(true);
        outlines[s][0] = set->inq_side_outline(false);
    }
    // Torso curve 1 lies right of the spine (side 0), curve 0 left of it;
    // the upper-leg curves 3 and 2 likewise.
    join_leg_and_torso_outlines(*this, outlines[2][0], outlines[4][0], outlines[2][1], outlines[3][1],
                                outlines[3][0], outlines[4][1], other_skeleton ? *other_skeleton : skeleton);
    VContourVec result;
    for (const unsigned s : {1u, 0u, 2u, 4u, 3u}) {
        result.append(outlines[s][1]);
        result.append(outlines[s][0]);
    }
    return result;
}

VContourVec BodyModel::inq_further_warp_contours(const BodyModel* other) const
{
    VContourVec result = inq_shoulder_marks(*this);
    result.append(inq_torso_cross_line(*this, other, 0.2));
    result.append(inq_torso_cross_line(*this, other, 0.8));
    return result;
}

VContour BodyModel::inq_bone_contour(int bone_index, bool force, bool alternative) const
{
    if (bone_index < 0 || bone_index >= skeleton.inq_no_edges())
        return VContour(false);
    SkeletonEdge* bone = skeleton.inq_edge(static_cast<unsigned>(bone_index));
    if (!force && !bone->is_valid() && !bone->is_folded_at_vertex2())
        return VContour(false);
    for (const auto& set : curve_sets)
        if (set->has_curve_on_bone(bone))
            return alternative ? set->inq_cut_bone_region(bone) : set->inq_bone_region(bone);
    return VContour(false);
}

VContourVec BodyModel::inq_bone_contours() const
{
    VContourVec result;
    for (int i = 0; i < skeleton.inq_no_edges(); ++i)
        result.append_contour(inq_bone_contour(i, false, false));
    return result;
}

VContourVec BodyModel::inq_region_contours() const
{
    VContourVec result;
    // The bone regions without face and neck.
    for (int i = 2; i <= 14; ++i)
        result.append_contour(inq_bone_contour(i, false, false));
    std::vector<const BodyCurveSet*> sets;
    for (unsigned s = 0; s < 5; ++s)
        sets.push_back(s < curve_sets.size() ? curve_sets[s].get() : nullptr);
    for (const BodyCurveSet* set : sets)
        result.append_contour(set ? set->inq_junction_region() : VContour(false));

    // The upper body: the arms' upper curves at the shoulders, the torso
    // curves' starts and the bottom corners of the face box.
    VContour upper(false);
    for (const unsigned s : {0u, 1u})
        for (const unsigned c : {3u, 2u})
            if (curve_is_valid(sets[s], c))
                upper.append_point(curve_contour(sets[s], c).inq_points()[0]);
    for (const unsigned c : {0u, 1u}) {
        const VContour torso = curve_contour(sets[2], c);
        if (!torso.empty())
            upper.append_point(torso.inq_points()[0]);
    }
    if (face) {
        const VRect box = face->inq_face_rect();
        upper.append_point(box.inq_bottom_left());
        upper.append_point(box.inq_bottom_right());
    }
    result.append_contour(upper);

    // The lower body: the legs' upper curves at the hips and the torso
    // curves' ends.
    VContour lower(false);
    for (const unsigned s : {3u, 4u})
        for (const unsigned c : {3u, 2u})
            if (curve_is_valid(sets[s], c))
                lower.append_point(curve_contour(sets[s], c).inq_points()[0]);
    for (const unsigned c : {0u, 1u})
        lower.append_point(curve_contour(sets[2], c).inq_last_point());
    result.append_contour(lower);
    return result;
}

VContour BodyModel::inq_outline() const
{
    VContourVec c = inq_region_contours();
    for (int i = 0; i < c.size(); ++i)
        if (c[i].is_closed() && !c[i].empty())
            c[i] = c[i].inq_resampled(1.0);
    VContour result(false);
    for (int i = 0; i < c.size(); ++i) {
        if (c[i].empty())
            continue;
        result = c[i];
        std::vector<int> joined;
        for (int j = i + 1; j < c.size(); ++j) {
            if (c[j].empty() || !c[i].inq_overlaps(c[j]))
                continue;
            joined.push_back(j);
            const VContourVec merged = result.inq_union(c[j]);
            if (!merged.empty())
                result = merged[0];
        }
        // The merged group moves on to its first partner, which absorbs it.
        for (std::size_t k = 0; k < joined.size(); ++k)
            c[joined[k]] = k == 0 ? result : VContour(false);
        c[i] = VContour(false);
    }
    return result;
}

} // namespace BodySculpting
