#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <memory>
#include <vector>

class ZRStream;
class ZWStream;

namespace OrvixVisionLib {
class VCircle;
class VContour;
class VContourVec;
class VFile;
class VLineSegment2D;
class VRect;
class VTransform2DSim;
class VXmlDoc;
class VXmlNode;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyCurve;
class BodyCurveParams;
class BodyCurveSetPositioner;
class BodyModel;
class Skeleton;
class SkeletonEdge;
class SkeletonVertex;

// The body curves of one body region (one limb, the torso) and the
// positioner that places them. The set owns its curves and its positioner;
// the positioner keeps one parameter record per curve, in the same order, and
// the knots of curve i occupy its values from the sum of (n_j + 1) over the
// curves j < i.
//
// The readers fill the curves the set already holds, in order, and never
// create or remove curves: a body model builds its sets from their
// definition first. A record holding another number of curves is refused.
class BodyCurveSet
{
public:
    // No curves, a new positioner bound to this set.
    explicit BodyCurveSet(BodyModel* model);
    // As above, then read_from_xml (node, false).
    BodyCurveSet(const OrvixVisionLib::VXmlNode& node, BodyModel* model);
    // Deep copies (the copied curves keep pointing at the source's bones until
    // re-attached), held by the given body model (none for the first form).
    BodyCurveSet(const BodyCurveSet& other);
    BodyCurveSet(const BodyCurveSet& other, BodyModel* model);
    // Replaces every curve by a copy of the other's and the positioner by a
    // copy of the other's bound to this set; the body model is copied too.
    // Nothing happens when both lists hold the same curves.
    BodyCurveSet& operator=(const BodyCurveSet& other);
    ~BodyCurveSet();

    // A new curve owned by this set, attached to the bone with the
    // parameters, appended. The positioner's add_curve calls it.
    BodyCurve* add_curve(SkeletonEdge* bone, const BodyCurveParams& params);
    void delete_curves();
    // Every curve takes the skeleton's bone of its parameters' bone name
    // (none when the skeleton has no such bone) and updates its validity.
    void attach_to_skeleton(const Skeleton& skeleton);

    BodyModel* inq_body_model() const { return body_model; }
    void set_body_model(BodyModel* model) { body_model = model; }

    // ---- curves --------------------------------------------------------------
    // Null with a report for an index at or beyond the count.
    BodyCurve* inq_curve(unsigned i) const;
    int inq_no_curves() const { return static_cast<int>(curves.size()); }
    std::vector<BodyCurve*> inq_curves() const;
    BodyCurveSetPositioner* inq_positioner() const { return positioner.get(); }
    // Sum of n + 1 (knots) and of 3n + 1 (Bezier points) over the curves.
    int inq_no_knots() const;
    int inq_no_bezier_points() const;
    // The curve whose coordinates put the point nearest above it (v > 0 with
    // t within 3 of the curve's range); ties go to the later curve, and the
    // last curve answers when none qualifies. Null for an empty set.
    BodyCurve* inq_closest_curve(const OrvixVisionLib::VPoint2D& p) const;

    // ---- bones and joints -------------------------------------------------------
    // The distinct bones of the curves in order of first appearance (curves
    // without a bone add none).
    std::vector<SkeletonEdge*> collect_bones() const;
    // The bones' vertex1 and vertex2 in that order, each once.
    std::vector<SkeletonVertex*> inq_joints() const;
    bool has_joint(int index) const;
    OrvixVisionLib::VPoint2DVec inq_skeleton_points() const;
    int inq_no_skeleton_points() const;
    // Joint i takes point i (position and flag); another count is reported
    // and moves nothing.
    void set_skeleton_points(const OrvixVisionLib::VPoint2DVec& points);
    // The curves' bone names, sorted, without repeats.
    std::vector<OrvixVisionLib::VString> inq_bone_names() const;
    bool has_curve_on_bone(const SkeletonEdge* bone) const;
    bool has_curve_on_bone_named(const OrvixVisionLib::VString& name) const;
    bool has_valid_bone() const;
    bool all_bones_valid() const;
    bool all_curves_valid() const;
    bool touches_rect(const OrvixVisionLib::VRect& rect) const;
    std::vector<BodyCurve*> inq_curves_on_bone(const SkeletonEdge* bone) const;
    std::vector<BodyCurve*> inq_valid_curves_on_bone(const SkeletonEdge* bone) const;
    // pi with fewer than two bones; else the smaller of the two angles
    // between the first two bones.
    double inq_min_bone_angle() const;
    // Bones with both joints outside the image become invalid; with
    // fraction > 0 so do bones none of whose curves is visible over more
    // than fraction * n of its range.
    void update_bone_validity(const OrvixVisionLib::VRect& image, double fraction);

    // ---- curves as a whole --------------------------------------------------------
    void update_validity();
    std::vector<OrvixVisionLib::VPoint2DVec> inq_constrained_points() const;
    int inq_no_constrained_points() const;
    void clear_constrained_points();
    OrvixVisionLib::VPoint2DVec inq_bezier_points() const;
    // Curve after curve, each taking its 3n + 1 points.
    void set_bezier_points(const OrvixVisionLib::VPoint2DVec& points);
    // Every curve moved by the similarity (BodyCurveTransforms.cpp).
    void transform(const OrvixVisionLib::VTransform2DSim& sim);

    // ---- the positioner ------------------------------------------------------------
    // The curves' knot distances (each curve's offsets read back from its
    // spline first), curve after curve, become the positioner's prior mean.
    void update_positioner_mean();
    // The same for the curves whose spline comes into the circle; the others
    // keep the mean they have.
    void recentre_positioner(const OrvixVisionLib::VCircle& brush);
    // Rebuilds the curves, makes their solved shape the prior, forgets the
    // placed points and rebuilds the curves again.
    void apply_positioner();

    // ---- outlines and regions (BodyCurveSetOutlines.cpp) ---------------------------
    // The curves that outline the bone's region: none when the bone is bent
    // at its start, the valid curves on the bone followed by those on its
    // next bone when it is bent at its end, else the valid curves on it.
    std::vector<BodyCurve*> inq_region_curves(const SkeletonEdge* bone) const;
    OrvixVisionLib::VContour inq_bone_region(const SkeletonEdge* bone) const;
    // The region at a folded joint cut along the bone line. The bone's
    // valid flag is set while the region is made and restored after.
    OrvixVisionLib::VContour inq_cut_bone_region(SkeletonEdge* bone);
    OrvixVisionLib::VContour inq_bone_capsule(const SkeletonEdge* bone) const;
    OrvixVisionLib::VContourVec inq_bone_regions() const;
    OrvixVisionLib::VContourVec inq_bone_regions_and_junction() const;
    OrvixVisionLib::VContourVec inq_extended_bone_regions() const;
    OrvixVisionLib::VContour inq_junction_region() const;
    OrvixVisionLib::VContourVec inq_side_outline(bool side) const;
    OrvixVisionLib::VContourVec inq_outline() const;
    // The set's whole region: the curves left of their bones in order, then the
    // others backwards, as one closed contour (open and empty when it would have
    // fewer than three points).
    OrvixVisionLib::VContour inq_region() const;
    OrvixVisionLib::VContourVec inq_contours() const;
    OrvixVisionLib::VRect inq_bounding_rect() const;
    OrvixVisionLib::VContourVec inq_limb_outline() const;

    // ---- limb end (HandFootRegions.cpp) -----------------------------------------------
    // The base of the hand or foot at the end of a limb's set: from the wrist
    // or ankle end of curve 0 to that of curve 1 when both are valid; with one
    // valid curve, from its end to its mirror across the lower bone's line,
    // moved one unit back up the limb. The direction is the unit vector from
    // the lower bone's end joint back towards its first joint. The lower bone
    // is the last bone of the curves whose name holds "_lower_"; without one
    // the direction is zero. An empty segment (both ends at the origin) when
    // there is no such bone or no valid curve.
    OrvixVisionLib::VLineSegment2D inq_limb_end_segment(OrvixVisionLib::VPoint2D& direction) const;

    // ---- stored forms --------------------------------------------------------------
    // Node "body_curve_set" with "number_of_curves" and one "body_curve" child
    // per curve.
    OrvixVisionLib::VXmlNode write_to_xml(OrvixVisionLib::VXmlDoc& doc) const;
    // Children into curves in order (nothing changes unless every child
    // reads). With rebuild the prior mean is taken from the curves and their
    // placed points are dropped; the positioner's constraints are then made
    // from the placed points.
    bool read_from_xml(const OrvixVisionLib::VXmlNode& node, bool rebuild);
    bool write(OrvixVisionLib::VFile& file) const;
    // With rebuild the prior mean is taken from the curves; the placed points
    // stay and become the positioner's constraints.
    bool read(OrvixVisionLib::VFile& file, bool rebuild);
    // The count as int32, then each curve's stream form; the positioner is
    // not touched.
    void write(ZWStream& stream) const;
    bool read(ZRStream& stream);
    // The placed points in curve coordinates, the positioner's constraints
    // and every curve's offset deviations, on stdout.
    void print() const;

private:
    // The prior mean from the curves (those that meet the brush, when one is
    // given; the others keep their mean values).
    void take_positioner_mean(const OrvixVisionLib::VCircle* brush);
    // Copies the other's curves, positioner and body model.
    void copy_from(const BodyCurveSet& other);

    BodyModel* body_model = nullptr;
    std::unique_ptr<BodyCurveSetPositioner> positioner;
    std::vector<std::unique_ptr<BodyCurve>> curves;
};

// An open contour of `count` points joining the end of A to the start of B
// through the spline a, b, control, c, d (a, b the last two points of A; c, d
// the first two of B). An invalid control is computed and written back.
// A and B need two points each; otherwise the result is empty.
OrvixVisionLib::VContour inq_bridge_contour(const OrvixVisionLib::VContour& a, const OrvixVisionLib::VContour& b,
                                            OrvixVisionLib::VPoint2D& control, int count);

} // namespace BodySculpting
