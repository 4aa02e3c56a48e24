#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace OrvixVisionLib {
class VString;
class VStringVector;
class VTransform2DBase;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyCurve;
class BodyModel;

// The 2-D warp with which a changed bone's curves carry the rest of a body
// model along; the transform keeps the weight exponent it was made with.
class CurveWarpTransform
{
public:
    // An affine moving-least-squares warp with its default exponent.
    CurveWarpTransform();
    // An affine moving-least-squares warp with the given weight exponent.
    explicit CurveWarpTransform(double alpha);
    // Any moving-least-squares warp, affine or constrained (the constrained
    // one takes its weights from its constraint manager).
    explicit CurveWarpTransform(std::unique_ptr<OrvixVisionLib::VTransform2DBase> transform_in);
    ~CurveWarpTransform();
    CurveWarpTransform(const CurveWarpTransform&) = delete;
    CurveWarpTransform& operator=(const CurveWarpTransform&) = delete;

    OrvixVisionLib::VTransform2DBase* inq_transform() const { return transform.get(); }

    // apply_curve_warp hands an affine moving-least-squares warp its control and mesh
    // points only when they differ (bit for bit) from those it handed it last: the warp's
    // weights, which depend on them alone, are then worked out once for all the steps of a
    // slider drag that warp the same bone of the same person. The transform is changed
    // only through apply_curve_warp.
    bool holds_points(const OrvixVisionLib::VPoint2DVec& control, const OrvixVisionLib::VPoint2DVec& mesh) const;
    void hold_points(const OrvixVisionLib::VPoint2DVec& control, const OrvixVisionLib::VPoint2DVec& mesh);

private:
    std::unique_ptr<OrvixVisionLib::VTransform2DBase> transform;
    OrvixVisionLib::VPoint2DVec held_control;
    OrvixVisionLib::VPoint2DVec held_mesh;
    bool held = false;
};

// The curve-driven body warp. An edited model E (the original O with a slider
// vector applied) differs from O in the curves of some bones; bone by bone,
// in the order of O's curve-priority list (bone indices), every changed bone
// warps a copy R of O: its bone ends and visible curve knots go from where
// they are in O to where they are in E, with fixed anchors on a square around
// them, and the warp moves the skeleton joints, the Bezier control points of
// every curve set and the face line of R. Finally every curve offset is kept
// within 3 of its rest value. O and E are never changed.
//
// Bones named in `bone_names` (when it is not empty) are the bones the slider
// changes: the joints of the other bones become fixed anchors too.

// R = O's copy without the skin map, warped by every bone whose curves
// differ between O and E, first priority first.
std::unique_ptr<BodyModel> warp_body_model(CurveWarpTransform& warp, const BodyModel& original,
                                           const BodyModel& edited, const std::vector<int32_t>& bone_order,
                                           const OrvixVisionLib::VStringVector& bone_names);
// For edits that involve the torso: every bone carrying curves (only those
// named, when names are given) warps R, last priority first, without a
// change test; then the torso step warps R's spine curves back onto O's,
// and is undone ("Not warping with torso\n" on standard output) when it
// leaves some offset more than 10 from its rest value.
std::unique_ptr<BodyModel> warp_body_model_with_torso(CurveWarpTransform& warp, const BodyModel& original,
                                                      const BodyModel& edited, const std::vector<int32_t>& bone_order,
                                                      const OrvixVisionLib::VStringVector& bone_names);

// Whether a bone's curves in E differ from its curves in O: the ends of the
// bone of O's first curve moved, or a spline knot moved where O's curve is
// visible. False when O has no curves there; true when the lists differ in
// length.
bool curves_changed(const std::vector<BodyCurve*>& original, const std::vector<BodyCurve*>& edited);

// One bone's warp of R: `curves` are R's curves on the bone, `source` and
// `target` the same bone's curves in the models warped from and to; the
// three lists correspond element by element (other lengths are reported and
// change nothing). R's curves on the bone take the offset change from source
// to target.
void warp_bone_curves(CurveWarpTransform& warp, BodyModel& result, const std::vector<BodyCurve*>& curves,
                      const std::vector<BodyCurve*>& source, const std::vector<BodyCurve*>& target,
                      const OrvixVisionLib::VStringVector& bone_names);

// The ends of the bone of the first curve, then every visible knot of every
// curve (knot points of the splines, curve by curve).
OrvixVisionLib::VPoint2DVec collect_curve_control_points(const std::vector<BodyCurve*>& source);
// Where those points go on R: the bone ends of R's bone moved as the source's
// moved to the target's, and each visible knot at R's own distance from the
// bone changed by the source-to-target change. R's curves take the
// offset change of each knot first (they are changed in place).
OrvixVisionLib::VPoint2DVec collect_curve_target_points(const std::vector<BodyCurve*>& curves,
                                                        const std::vector<BodyCurve*>& source,
                                                        const std::vector<BodyCurve*>& target);
// The boundary samples (20 per shorter side) of the square around the valid
// points' bounding box doubled about its centre.
OrvixVisionLib::VPoint2DVec square_anchor_points(const OrvixVisionLib::VPoint2DVec& points);
// What a bone's warp moves: the face line (the top and bottom side midpoints
// of the face box enlarged by 1.25), then per curve set its joints (skipped
// for the sets with a curve on the named bone) and its Bezier points.
OrvixVisionLib::VPoint2DVec collect_warp_mesh_points(const BodyModel& result, const OrvixVisionLib::VString& bone_name);
// The mesh points warped so that the control points go onto the targets.
OrvixVisionLib::VPoint2DVec apply_curve_warp(CurveWarpTransform& warp, const OrvixVisionLib::VPoint2DVec& control,
                                             const OrvixVisionLib::VPoint2DVec& mesh,
                                             const OrvixVisionLib::VPoint2DVec& target);
// The inverse of collect_warp_mesh_points: forehead and chin from the warped
// face line, the sets' joints and Bezier points from the rest, then every set
// takes its curves' knot distances as its prior mean and rebuilds its curves.
// A point count other than the layout's is reported and changes nothing.
void store_warp_mesh_points(BodyModel& result, const OrvixVisionLib::VPoint2DVec& warped,
                            const OrvixVisionLib::VString& bone_name);

// The `count` points from `position` on (none for a count of 0); the
// position moves past them.
OrvixVisionLib::VPoint2DVec take_points(const OrvixVisionLib::VPoint2DVec& points, int& position, int count);

// The face line used by the warps: the top-side and bottom-side midpoints of
// the face box enlarged by 1.25 about its centre; two invalid points when the
// model has no face box.
OrvixVisionLib::VPoint2DVec inq_enlarged_face_line(const BodyModel& model);
// Forehead and chin (joints 0 and 1, valid) from a warped enlarged face line,
// moved back towards their middle by 1 / 1.25.
void set_face_line_from_enlarged(BodyModel& model, const OrvixVisionLib::VPoint2D& top,
                                 const OrvixVisionLib::VPoint2D& bottom);

} // namespace BodySculpting
