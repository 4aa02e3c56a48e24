// Closed regions and side outlines built from a curve set's open curves.

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VLine2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

using namespace OrvixVisionLib;

namespace BodySculpting {

VContour inq_bridge_contour(const VContour& a_contour, const VContour& b_contour, VPoint2D& control, int count)
{
    VContour bridge(false);
    // The spline needs the last two points of one contour and the first two of the other, so a
    // contour with fewer gives an empty bridge and leaves the control untouched.
    if (a_contour.size() < 2 || b_contour.size() < 2)
        return bridge;
    const VPoint2D a = a_contour.inq_point(static_cast<unsigned>(a_contour.size() - 2));
    const VPoint2D b = a_contour.inq_point(static_cast<unsigned>(a_contour.size() - 1));
    const VPoint2D c = b_contour.inq_point(0);
    const VPoint2D d = b_contour.inq_point(1);
    if (!control.valid) {
        const VPoint2D m1 = (b + c) * 0.5;
        const VPoint2D m2 = (a + d) * 0.5;
        // Places the control beyond the gap, in the direction the two ends point. With a = (0,0),
        // b = (1,0), c = (1,2), d = (0,2), m1 is (1,1) and m2 is (0,1), so the control becomes
        // (2.5,1) and the bridge bulges outwards.
        control = m1 + (m1 - m2) * 1.5;
    }
    const VCubicSplineCurve2D spline(a, b, control, c, d, false);
    // Samples at the middle of equal steps between parameters 1 and 3, the stretch from b to c. A
    // count of 10 gives 1.1, 1.3, up to 2.9, so b and c themselves are not repeated when the
    // bridge is added between the contours.
    for (int k = 0; k < count; ++k)
        bridge.append_point(spline.inq_position(1.0 + (2.0 * k + 1.0) / count));
    return bridge;
}

namespace {

VContour contour_of(const BodyCurve* c)
{
    return c == nullptr ? VContour(false) : c->inq_contour();
}

// Ten points are enough for a joint. The control is local, so the value written back to it is
// dropped.
VContour bridged(const VContour& a, const VContour& b)
{
    VPoint2D control;
    return inq_bridge_contour(a, b, control, 10);
}

// Two contours running on either side of a bent joint, joined by a bridge;
// an empty contour takes the points of the other curve.
VContour joined_across_bend(VContour a, VContour b, const BodyCurve* first, const BodyCurve* second)
{
    if (a.empty()) {
        a = b;
        b = contour_of(first);
        if (b.empty())
            b = contour_of(second);
    }
    if (b.empty())
        b = contour_of(second);
    // The second contour is not reversed here, unlike in the straight case, because the bridge
    // leads from the end of a to the start of b.
    return a + bridged(a, b) + b;
}

} // namespace

std::vector<BodyCurve*> BodyCurveSet::inq_region_curves(const SkeletonEdge* bone) const
{
    // At a bend the two bones share one region, which is made for the bone before the joint. The
    // bone after it therefore gives no curves of its own.
    if (is_chain_bent_at_start(bone))
        return {};
    std::vector<BodyCurve*> list = inq_valid_curves_on_bone(bone);
    if (is_chain_bent_at_end(bone)) {
        if (const auto* next = static_cast<const SkeletonEdge*>(bone->inq_next_edge())) {
            const std::vector<BodyCurve*> more = inq_valid_curves_on_bone(next);
            list.insert(list.end(), more.begin(), more.end());
        }
    }
    return list;
}

VContour BodyCurveSet::inq_bone_region(const SkeletonEdge* bone) const
{
    const std::vector<BodyCurve*> l = inq_region_curves(bone);
    // The second test asks about the set as a whole, not about this bone. An open contour tells
    // callers there is no region, while an unhandled curve count falls through to an empty closed
    // one.
    if (l.empty() || !has_valid_bone())
        return VContour(false);
    VContour region(true);
    const bool bent = is_chain_bent_at_end(bone);
    if (l.size() == 2) {
        // Reversing the second curve makes the outline run along one side of the bone and back
        // along the other without crossing itself.
        if (!bent)
            region = l[0]->inq_contour() + l[1]->inq_contour().inq_reversed();
        else
            region = joined_across_bend(l[0]->inq_contour(), l[1]->inq_contour(), l[0], l[1]);
    } else if (l.size() == 1 && bent) {
        // With only one side known, the bone line stands in for the other: the outline returns
        // through vertex2 and then vertex1.
        region = l[0]->inq_contour();
        region.append_point(bone->inq_vertex2_position());
        region.append_point(bone->inq_vertex1_position());
    }
    // The assignments above replace the contour that was made closed, so the flag has to be set
    // again at the end.
    region.set_closed(true);
    return region;
}

VContour BodyCurveSet::inq_cut_bone_region(SkeletonEdge* bone)
{
    const bool was_valid = bone->is_valid();
    // The curves' validity is updated while the bone counts as valid, since the region below is
    // built from valid curves only.
    bone->set_valid(true);
    update_validity();
    const bool bent_at_start = is_chain_bent_at_start(bone);
    VContour result;
    if (!bent_at_start && !is_chain_bent_at_end(bone)) {
        result = inq_bone_region(bone);
    } else {
        const VPoint2D p1 = bone->inq_vertex1_position();
        const VPoint2D p2 = bone->inq_vertex2_position();
        // The shared region at a fold belongs to the earlier bone, so a bone bent at its start has
        // to ask for that of the previous edge.
        const VContour q = bent_at_start
                               ? inq_bone_region(static_cast<const SkeletonEdge*>(bone->inq_previous_edge()))
                               : inq_bone_region(bone);
        const std::size_t deciding = bent_at_start ? 0 : 2;
        const bool keep_left = deciding < curves.size() && curves[deciding]->is_valid();
        result = VContour(true);
        result.append_point(p1);
        for (int i = 0; i < q.size(); ++i) {
            const VPoint2D& p = q.inq_point(static_cast<unsigned>(i));
            // The sign of s tells the side of the line from p1 to p2. With p1 = (0,0) and p2 =
            // (10,0), the point (5,3) gives 30 and (5,-3) gives -30, so keep_left keeps only the
            // second. Points on the line give 0 and are kept either way.
            const double s = (p.y - p1.y) * (p2.x - p1.x) - (p.x - p1.x) * (p2.y - p1.y);
            if (keep_left ? s <= 0.0 : s >= 0.0)
                result.append_point(p);
        }
        // Together with p1 at the front, this makes the closing edge of the result the bone line
        // itself.
        result.append_point(p2);
    }
    bone->set_valid(was_valid);
    return result;
}

VContour BodyCurveSet::inq_bone_capsule(const SkeletonEdge* bone) const
{
    const std::vector<BodyCurve*> l = inq_region_curves(bone);
    if (l.empty() || !has_valid_bone())
        return VContour(false);
    if (l.size() != 2)
        return VContour(true);
    if (is_chain_bent_at_end(bone))
        return inq_bone_region(bone);
    const VContour a = l[0]->inq_contour();
    const VContour b = l[1]->inq_contour().inq_reversed();
    const VLine2D m = inq_line_through_points(bone->inq_vertex1_position(), bone->inq_vertex2_position());
    // q is where the bone line crosses the line between the curves' ends, and r is the same for
    // their starts.
    const VPoint2D q = inq_line_intersection(m, inq_line_through_points(a.inq_last_point(), b.inq_point(0)));
    const VPoint2D r = inq_line_intersection(m, inq_line_through_points(b.inq_last_point(), a.inq_point(0)));
    // Each control lies a tenth of the distance from r to q beyond its end. With r at 0 and q at
    // 100 along the bone, the caps reach for 110 and -10.
    VPoint2D c1 = q * 1.1 - r * 0.1;
    VPoint2D c2 = r * 1.1 - q * 0.1;
    VContour capsule = a + inq_bridge_contour(a, b, c1, 20) + b + inq_bridge_contour(b, a, c2, 20);
    capsule.set_closed(true);
    return capsule;
}

VContourVec BodyCurveSet::inq_bone_regions() const
{
    VContourVec regions;
    for (const SkeletonEdge* bone : collect_bones())
        regions.append_contour(inq_bone_region(bone));
    return regions;
}

VContourVec BodyCurveSet::inq_bone_regions_and_junction() const
{
    VContourVec regions = inq_bone_regions();
    const VContour junction = inq_junction_region();
    if (!junction.empty())
        regions.append_contour(junction);
    return regions;
}

VContourVec BodyCurveSet::inq_extended_bone_regions() const
{
    VContourVec regions;
    for (const SkeletonEdge* bone : collect_bones()) {
        const std::vector<BodyCurve*> l = inq_region_curves(bone);
        if (l.empty() || !has_valid_bone())
            return VContourVec(VContour(false));
        // A region needs a curve on each side; a bone with one gives none.
        if (l.size() < 2)
            continue;
        VContour a = l[0]->inq_contour();
        VContour b = l[1]->inq_contour();
        // Both curves are lengthened before they are joined, so the bridge or the closing edge
        // starts from the extended ends.
        a.extend_end(0.1);
        b.extend_end(0.1);
        VContour region = is_chain_bent_at_end(bone) ? joined_across_bend(a, b, l[0], l[1]) : a + b.inq_reversed();
        region.set_closed(true);
        regions.append_contour(region);
    }
    return regions;
}

VContour BodyCurveSet::inq_junction_region() const
{
    if (curves.size() != 4 || !all_bones_valid() || !all_curves_valid())
        return VContour(false);
    const VContour c0 = curves[0]->inq_contour();
    const VContour c1 = curves[1]->inq_contour();
    const VContour c2 = curves[2]->inq_contour();
    const VContour c3 = curves[3]->inq_contour();
    VContour junction(true);
    // The outline goes round the joint in order: start of curve 0, start of curve 1, back along
    // the bridge to the end of curve 3, across to the end of curve 2, and over the second bridge
    // to curve 0. The first bridge is built from 3 to 1 and must be reversed to fit.
    junction.append_point(c0.inq_point(0));
    junction.append_point(c1.inq_point(0));
    junction = junction + bridged(c3, c1).inq_reversed();
    junction.append_point(c3.inq_last_point());
    junction.append_point(c2.inq_last_point());
    junction = junction + bridged(c2, c0);
    junction.set_closed(true);
    return junction;
}

VContourVec BodyCurveSet::inq_side_outline(bool side) const
{
    std::vector<VContourVec> pieces;
    for (const auto& c : curves)
        if (c->is_left_of_bone() == side)
            pieces.push_back(c->inq_visible_contours());
    if (pieces.empty())
        return VContourVec();
    if (pieces.size() < 2)
        return pieces[0];
    const std::size_t s = side ? 1 : 0;
    // For the left side this tests curves 0 and 2, for the other side 1 and 3. The gap is bridged
    // only when both curves are visible right up to the joint.
    const bool joined = 1 - s < curves.size() && 3 - s < curves.size() && curves[1 - s]->is_visible_at_start() &&
                        curves[3 - s]->is_visible_at_end();
    // The second piece comes first because its end meets the start of the first piece.
    VContourVec outline = pieces[1];
    if (joined && !pieces[1].empty() && !pieces[0].empty())
        outline.append_contour(bridged(pieces[1][pieces[1].size() - 1], pieces[0][0]));
    outline.append(pieces[0]);
    return outline;
}

VContourVec BodyCurveSet::inq_outline() const
{
    VContourVec outline = inq_side_outline(true);
    outline.append(inq_side_outline(false));
    return outline;
}

VContour BodyCurveSet::inq_region() const
{
    VContour region(true);
    for (const auto& c : curves)
        if (c->is_left_of_bone())
            region = region + c->inq_contour();
    // Going backwards through the list brings the outline home. If curves 0 and 2 are left and 1
    // and 3 are not, the order is 0, 2, 3 reversed, 1 reversed.
    for (auto it = curves.rbegin(); it != curves.rend(); ++it)
        if (!(*it)->is_left_of_bone())
            region = region + (*it)->inq_contour().inq_reversed();
    if (region.size() < 3)
        return VContour(false);
    region.set_closed(true);
    return region;
}

// No curve is skipped, so contour i belongs to curve i; inq_limb_outline indexes the result on
// that basis.
VContourVec BodyCurveSet::inq_contours() const
{
    VContourVec contours;
    for (const auto& c : curves)
        contours.append_contour(c->inq_contour());
    return contours;
}

VRect BodyCurveSet::inq_bounding_rect() const
{
    return VRect(VPoint2DVec(inq_contours()), true);
}

VContourVec BodyCurveSet::inq_limb_outline() const
{
    VContourVec outline = inq_contours();
    if (curves.size() == 4 && all_bones_valid() && all_curves_valid()) {
        // The bridges go after the curve contours, so indices 0 to 3 still mean the curves when
        // the second one is built. They join the same pairs as in inq_junction_region.
        outline.append_contour(bridged(outline[3], outline[1]));
        outline.append_contour(bridged(outline[2], outline[0]));
    }
    return outline;
}

} // namespace BodySculpting
