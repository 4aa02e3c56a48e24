#pragma once

#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VMeshPair.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DMLSAff.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <vector>

namespace OrvixVisionLib {
class VImage;
}

namespace OrvixFaceLib {

// The fixed portrait frame of the hair prior (480 x 640 by default, top-left
// corner at the origin) and the geometry that ties it to a photograph: a mean
// 77-point face placed in the frame, a triangle mesh over the frame kept away
// from the face's features, and an affine moving-least-squares warp that bends
// the mesh so that the template's landmarks land on a photograph's. Images
// are resampled between the photograph and the frame through the two meshes.
//
// Template points are the 77 landmarks (internal layout) followed by the 14
// mid-points of the face outline's edges (indices 77-90). The warp's control
// points are the frame's four corners (top-left, bottom-left, bottom-right,
// top-right) followed by the template points whose control flag is set.
//
// A set-up needs the full mean face of its pose; without it the set-up is
// reported and refused (false) and the template stays unusable
// (is_set_up false). One template serves one photograph at a time:
// set_face_points before warp_into_frame, set_return_points before warp_back.
class HairPriorTemplate
{
public:
    enum Layout : int { none = -1, frontal = 0, three_quarter = 1, three_quarter_mirrored = 2 };

    HairPriorTemplate();
    explicit HairPriorTemplate(const OrvixVisionLib::VRect& frame);
    void set_frame_rect(const OrvixVisionLib::VRect& frame) { frame_rect = frame; }

    // The mean face's points 34 and 44 placed at eye_height x frame height,
    // eye_margin x width in from the sides (the three-quarter forms shift the
    // point of the far eye); then set_template.
    bool setup_frontal(double eye_height, double eye_margin);
    bool setup_three_quarter(double eye_height, double eye_margin);
    bool setup_three_quarter_mirrored(double eye_height, double eye_margin);
    // The common tail of the set-ups for the layout last chosen (frontal when
    // none was): template points, control flags, the mesh pair around the
    // layout's feature segments with the given clearance, and the warp's
    // control and mesh points, preprocessed. 77 valid points are needed.
    bool set_template(const OrvixVisionLib::VPoint2DVec& points, double clearance);

    // The photograph's 77 landmarks: the target mesh moves onto the
    // photograph. False (reported, nothing changed) for another count, a
    // template not set up or a fit that fails.
    bool set_face_points(const OrvixVisionLib::VPoint2DVec& shape);
    // The photograph resampled into an image of the frame's size (as many
    // layers as the photograph); empty when the target mesh is not placed.
    void warp_into_frame(OrvixVisionLib::VImage& out, const OrvixVisionLib::VImage& photograph) const;
    // The photograph's rectangle and its 77 landmarks for the way back.
    bool set_return_points(const OrvixVisionLib::VRect& photo, const OrvixVisionLib::VPoint2DVec& shape);
    // A map over the frame resampled onto the photograph's rectangle.
    void warp_back(OrvixVisionLib::VImage& out, const OrvixVisionLib::VImage& map) const;

    // Mid-points of the 14 outline edges (1-2, ..., 10-11, 11-13, 13-14,
    // 14-15, 15-1) of a 77-point shape; empty for another count.
    static OrvixVisionLib::VPoint2DVec inq_outline_mid_points(const OrvixVisionLib::VPoint2DVec& shape);
    static OrvixVisionLib::VPoint2DVec inq_with_outline_mid_points(const OrvixVisionLib::VPoint2DVec& shape);
    // The points whose control flag is set, in index order (points beyond
    // the flags are left out).
    OrvixVisionLib::VPoint2DVec inq_control_points(const OrvixVisionLib::VPoint2DVec& points) const;
    // The segment lists the meshes keep their vertices away from, for 91
    // template-frame points (fewer are reported and give none).
    static std::vector<OrvixVisionLib::VLineSegment2D> inq_feature_segments(const OrvixVisionLib::VPoint2DVec& points);
    static std::vector<OrvixVisionLib::VLineSegment2D> inq_feature_segments_three_quarter(
        const OrvixVisionLib::VPoint2DVec& points);
    static std::vector<OrvixVisionLib::VLineSegment2D> inq_feature_segments_three_quarter_mirrored(
        const OrvixVisionLib::VPoint2DVec& points);
    // Points 1-15 and 77 onwards replaced by the nearest point of the shape's
    // own outline (its edges halved) to the template point of that index.
    OrvixVisionLib::VPoint2DVec snap_outline(const OrvixVisionLib::VPoint2DVec& shape) const;
    // A target triangle turned over against its source triangle.
    bool has_folded_triangles() const { return meshes.has_flipped_triangle(); }

    bool is_set_up() const { return layout != none; }
    Layout inq_layout() const { return layout; }
    const OrvixVisionLib::VRect& inq_frame_rect() const { return frame_rect; }
    const OrvixVisionLib::VPoint2DVec& inq_template_points() const { return template_points; }
    const std::vector<bool>& inq_control_flags() const { return control_flags; }
    const OrvixVisionLib::VMeshPair& inq_meshes() const { return meshes; }
    // Corners and control points: 95 frontal, 59 for the three-quarter forms.
    int inq_no_warp_points() const { return warp_control.size(); }
    const OrvixVisionLib::VTransform2DSim& inq_face_to_frame() const { return face_to_frame; }
    const OrvixVisionLib::VTransform2DSim& inq_frame_to_face() const { return frame_to_face; }

    static constexpr int no_points = 77;
    static constexpr int no_template_points = 91;

private:
    bool setup(Layout kind, const OrvixVisionLib::VPoint2DVec& mean, const OrvixVisionLib::VPoint2D& q1,
               const OrvixVisionLib::VPoint2D& q2, const char* operation);
    // The warped mesh vertices for the targets (frame corners first), mapped
    // by `back` onto the photograph as the target mesh; false when the warp
    // gives none.
    bool place_target_mesh(const OrvixVisionLib::VPoint2DVec& targets, const OrvixVisionLib::VTransform2DSim& back,
                           const char* operation);

    OrvixVisionLib::VTransform2DSim face_to_frame;
    OrvixVisionLib::VTransform2DSim frame_to_face;
    OrvixVisionLib::VTransform2DMLSAff warp;
    OrvixVisionLib::VRect photo_rect;
    OrvixVisionLib::VRect frame_rect;
    OrvixVisionLib::VPoint2DVec template_points;
    OrvixVisionLib::VMeshPair meshes;
    std::vector<bool> control_flags;
    // The warp's control points: corners and control template points.
    OrvixVisionLib::VPoint2DVec warp_control;
    Layout layout = none;
    Layout pending_layout = frontal;
    // The target mesh lies on a photograph (set_face_points or
    // set_return_points succeeded since the set-up).
    bool target_placed = false;
};

} // namespace OrvixFaceLib
