/*
 * Bends a triangle mesh laid over a portrait frame until it follows the landmarks of one
 * photograph, then resamples images through it in either direction. A set-up places a mean face,
 * picks the control points of its pose, builds the mesh and prepares the warp; placement reads all
 * of these, so it comes second. Placement moves the mesh vertices in frame coordinates and carries
 * them onto the photograph by a similarity. Both directions share one target mesh, so each image
 * warp has to follow its own placement.
 */
#include "Vision/OrvixFaceLib/HairPrior/HairPriorTemplate.h"

#include "Vision/OrvixFaceLib/Landmarks/VFaceFeatures.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2DVec.h"
#include "Vision/OrvixVisionLib/Transforms/VWarpImage.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

using namespace OrvixVisionLib;

namespace OrvixFaceLib {

namespace {

// The outline's 14 vertices in contour order.
constexpr int outline_vertices[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15};

// Template points left out of the three-quarter warps: points hidden or
// unreliable when the face is turned (the far side of the face, nose and
// mouth interior) and the outline mid-points beside the far temple.
constexpr int excluded_three_quarter[] = {0,  11, 12, 24, 25, 26, 28, 29, 38, 39, 43, 44, 45, 48, 49, 50, 51, 52,
                                          53, 54, 55, 58, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 86, 87, 88};
// The same for the face turned the other way. Mid-point 77 + e belongs to outline edge e, so 77,
// 89 and 90 are edges 1-2, 14-15 and 15-1. Each list has 36 entries: 91 - 36 = 55 points stay, and
// the 4 corners bring the warp to 59.
constexpr int excluded_three_quarter_mirrored[] = {0,  1,  12, 17, 18, 19, 28, 29, 33, 34, 35, 38, 39, 48, 49, 50,
                                                   51, 52, 53, 54, 57, 58, 59, 60, 61, 66, 67, 68, 69, 70, 71, 75, 76,
                                                   77, 89, 90};

// An empty vector passes, so callers test the count as well. A point marked valid can still hold a
// NaN or an infinity, which would spread through the fitted transforms.
bool all_valid_and_finite(const VPoint2DVec& points)
{
    for (int i = 0; i < points.size(); ++i)
        if (!points[i].valid || !std::isfinite(points[i].x) || !std::isfinite(points[i].y))
            return false;
    return true;
}

// Joins the points in the order the indices are given. A closed line adds the edge from last to
// first: {22, 23, 27} gives three segments, the open {56, 57} gives one.
VContour polyline(const VPoint2DVec& points, std::initializer_list<int> indices, bool closed)
{
    VPoint2DVec picked;
    for (int k : indices)
        picked.append_point(points[k]);
    return VContour(picked, closed);
}

void append_segments(std::vector<VLineSegment2D>& list, const VContour& contour, bool split)
{
    const VLineSegment2DVec segments = contour.inq_line_segments();
    for (int i = 0; i < segments.size(); ++i) {
        if (!split) {
            list.push_back(segments[i]);
            continue;
        }
        for (const VLineSegment2D& half : segments[i].inq_split(2))
            list.push_back(half);
    }
}

bool long_enough(const VPoint2DVec& points, const char* operation)
{
    if (points.size() >= HairPriorTemplate::no_template_points)
        return true;
    report_diagnostic("HairPriorTemplate::%s -- %d points given, %d needed\n", operation, points.size(),
                      HairPriorTemplate::no_template_points);
    return false;
}

} // namespace

HairPriorTemplate::HairPriorTemplate() : frame_rect(VPoint2D(240.0, 320.0), 480.0, 640.0, 0.0) {}

HairPriorTemplate::HairPriorTemplate(const VRect& frame) : frame_rect(frame) {}

// With a 480 x 640 frame, eye_height 0.5 and eye_margin 0.3, point 34 goes to (144, 320) and point
// 44 to (336, 320). Positions count from the origin, so the frame's top-left corner has to lie
// there.
bool HairPriorTemplate::setup_frontal(double eye_height, double eye_margin)
{
    const double w = frame_rect.width;
    const double h = frame_rect.height;
    return setup(frontal, VFaceFeatures::inq_mean_frontal_internal_shape(), VPoint2D(eye_margin * w, eye_height * h),
                 VPoint2D((1.0 - eye_margin) * w, eye_height * h), "setup_frontal");
}

// Only the left position differs from the frontal form: with the same numbers it is (0.25 + 0.15)
// x 480 = 192. The distance to point 44 is then 144 instead of 192, three quarters of the frontal
// one whatever the margin.
bool HairPriorTemplate::setup_three_quarter(double eye_height, double eye_margin)
{
    const double w = frame_rect.width;
    const double h = frame_rect.height;
    return setup(three_quarter, VFaceFeatures::inq_mean_three_quarter_internal_shape(),
                 VPoint2D((0.25 + eye_margin / 2.0) * w, eye_height * h),
                 VPoint2D((1.0 - eye_margin) * w, eye_height * h), "setup_three_quarter");
}

// Here the right position moves in instead, to (0.75 - 0.15) x 480 = 288, while point 34 stays at
// 144; the distance is 144 again.
bool HairPriorTemplate::setup_three_quarter_mirrored(double eye_height, double eye_margin)
{
    const double w = frame_rect.width;
    const double h = frame_rect.height;
    return setup(three_quarter_mirrored, VFaceFeatures::inq_mean_three_quarter_internal_shape_mirrored(),
                 VPoint2D(eye_margin * w, eye_height * h), VPoint2D((0.75 - eye_margin / 2.0) * w, eye_height * h),
                 "setup_three_quarter_mirrored");
}

bool HairPriorTemplate::setup(Layout kind, const VPoint2DVec& mean, const VPoint2D& q1, const VPoint2D& q2,
                              const char* operation)
{
    // A partial mean (the program's few telling points without the priors
    // file) would place a face that is not there: refused.
    if (mean.size() != no_points || !all_valid_and_finite(mean)) {
        report_diagnostic("HairPriorTemplate::%s -- the full mean face of this pose is not installed\n", operation);
        return false;
    }
    const VTransform2DSim place(mean[34], mean[44], q1, q2);
    // set_template reads the layout from this member, so it has to be stored before the call. A
    // refused mean returns earlier and leaves the former layout and template as they were.
    pending_layout = kind;
    return set_template(place * mean, kind == frontal ? 0.0 : 0.7);
}

bool HairPriorTemplate::set_template(const VPoint2DVec& points, double clearance)
{
    if (points.size() != no_points || !all_valid_and_finite(points)) {
        report_diagnostic("HairPriorTemplate::set_template -- 77 valid points are needed\n");
        return false;
    }
    const Layout kind = pending_layout;
    template_points = inq_with_outline_mid_points(points);
    control_flags.assign(no_template_points, true);
    std::vector<VLineSegment2D> segments;
    if (kind == frontal) {
        segments = inq_feature_segments(template_points);
    } else if (kind == three_quarter) {
        segments = inq_feature_segments_three_quarter(template_points);
        for (int k : excluded_three_quarter)
            control_flags[static_cast<std::size_t>(k)] = false;
    } else {
        segments = inq_feature_segments_three_quarter_mirrored(template_points);
        for (int k : excluded_three_quarter_mirrored)
            control_flags[static_cast<std::size_t>(k)] = false;
    }
    // Mesh and corners are taken from frame_rect at this moment. A later set_frame_rect does not
    // rebuild them, so it calls for a new set-up.
    meshes.build_around_segments(frame_rect, segments, clearance);

    // Corners go first, then the flagged points in index order. Both placements list their targets
    // in this same order, since control and target points pair up by position.
    warp_control = frame_rect.inq_corners();
    const VPoint2DVec controls = inq_control_points(template_points);
    for (int i = 0; i < controls.size(); ++i)
        warp_control.append_point(controls[i]);
    // A fresh warp holds nothing from an earlier set-up. Moving-least-squares weights depend on
    // the control and mesh points alone, so they are prepared once here and each photograph only
    // supplies new targets.
    warp = VTransform2DMLSAff();
    warp.set_control_points(warp_control);
    warp.set_mesh_points(meshes.inq_source_points());
    if (!warp.preprocess()) {
        report_diagnostic("HairPriorTemplate::set_template -- the warp could not be prepared\n");
        layout = none;
        return false;
    }
    // A placement made for the former mesh does not fit the new one, so it is dropped and both
    // image warps refuse until a face is placed again.
    face_to_frame = VTransform2DSim();
    frame_to_face = VTransform2DSim();
    photo_rect = VRect();
    target_placed = false;
    layout = kind;
    return true;
}

bool HairPriorTemplate::place_target_mesh(const VPoint2DVec& targets, const VTransform2DSim& back,
                                          const char* operation)
{
    warp.set_target_points(targets);
    const VPoint2DVec moved = warp.inq_warped_points();
    // Vertices pair with the source mesh by index, so the counts must agree, and a NaN would spoil
    // each triangle it touches. On failure the mesh keeps its former targets, but the cleared flag
    // stops the image warps from using them.
    if (moved.size() != meshes.inq_source_points().size() || !all_valid_and_finite(moved)) {
        report_diagnostic("HairPriorTemplate::%s -- the mesh could not be warped\n", operation);
        target_placed = false;
        return false;
    }
    meshes.set_target_points(back * moved);
    target_placed = true;
    return true;
}

bool HairPriorTemplate::set_face_points(const VPoint2DVec& shape)
{
    if (!is_set_up() || shape.size() != no_points || !all_valid_and_finite(shape)) {
        report_diagnostic("HairPriorTemplate::set_face_points -- a set-up template and 77 valid points are needed\n");
        return false;
    }
    const VPoint2DVec p = inq_with_outline_mid_points(shape);
    face_to_frame = VTransform2DSim(inq_control_points(p), inq_control_points(template_points));
    // Snapping follows the move into the frame because distances to the template points need
    // shared coordinates. A landmark may sit elsewhere along the same cheek line than its template
    // point, and snapping reduces the bending this would cause.
    const VPoint2DVec snapped = snap_outline(face_to_frame * p);
    // Each frame corner is its own target, which holds the warp in place there while the face's
    // points move.
    VPoint2DVec targets = frame_rect.inq_corners();
    const VPoint2DVec controls = inq_control_points(snapped);
    for (int i = 0; i < controls.size(); ++i)
        targets.append_point(controls[i]);
    return place_target_mesh(targets, face_to_frame.inq_inverse(), "set_face_points");
}

void HairPriorTemplate::warp_into_frame(VImage& out, const VImage& photograph) const
{
    if (!target_placed) {
        report_diagnostic("HairPriorTemplate::warp_into_frame -- no face has been placed\n");
        out = VImage();
        return;
    }
    out = VWarpImage::non_linear_warp(photograph, meshes.inq_target(), meshes.inq_source_points(), frame_rect);
}

bool HairPriorTemplate::set_return_points(const VRect& photo, const VPoint2DVec& shape)
{
    if (!is_set_up() || shape.size() != no_points || !all_valid_and_finite(shape)) {
        report_diagnostic(
            "HairPriorTemplate::set_return_points -- a set-up template and 77 valid points are needed\n");
        return false;
    }
    const VPoint2DVec pc = inq_control_points(inq_with_outline_mid_points(shape));
    photo_rect = photo;
    // Fitted from frame to face, the opposite of set_face_points: the transform itself carries the
    // mesh onto the photograph, and its inverse brings the landmarks into the frame. They are used
    // as given, without snap_outline.
    frame_to_face = VTransform2DSim(inq_control_points(template_points), pc);
    const VPoint2DVec r = frame_to_face.inq_inverse() * pc;
    VPoint2DVec targets = frame_rect.inq_corners();
    for (int i = 0; i < r.size(); ++i)
        targets.append_point(r[i]);
    return place_target_mesh(targets, frame_to_face, "set_return_points");
}

void HairPriorTemplate::warp_back(VImage& out, const VImage& map) const
{
    // After a set-up, set_face_points alone is not enough: photo_rect stays empty until
    // set_return_points supplies the output rectangle.
    if (!target_placed || photo_rect.is_empty()) {
        report_diagnostic("HairPriorTemplate::warp_back -- no photograph has been placed\n");
        out = VImage();
        return;
    }
    out = VWarpImage::non_linear_warp(map, meshes.inq_source(), meshes.inq_target_points(), photo_rect);
}

VPoint2DVec HairPriorTemplate::inq_outline_mid_points(const VPoint2DVec& shape)
{
    if (shape.size() < no_points) {
        report_diagnostic("HairPriorTemplate::inq_outline_mid_points -- %d points given, 77 needed\n", shape.size());
        return VPoint2DVec();
    }
    VPoint2DVec mids;
    for (int e = 0; e < 14; ++e) {
        const VPoint2D& a = shape[outline_vertices[e]];
        // The remainder closes the ring: e = 13 pairs vertex 15 with vertex 1.
        const VPoint2D& b = shape[outline_vertices[(e + 1) % 14]];
        // The same arithmetic as the outline's halving in snap_outline, so
        // that a mid-point lies exactly on its halved edge.
        VPoint2D m(a.x + (b.x - a.x) * 0.5, a.y + (b.y - a.y) * 0.5);
        m.valid = a.valid && b.valid;
        mids.append_point(m);
    }
    return mids;
}

VPoint2DVec HairPriorTemplate::inq_with_outline_mid_points(const VPoint2DVec& shape)
{
    const VPoint2DVec mids = inq_outline_mid_points(shape);
    if (mids.empty())
        return VPoint2DVec();
    // Takes the first 77 points only, so a vector that already has 91 gets fresh mid-points in
    // place of its old ones, not 14 more.
    VPoint2DVec result = shape.inq(0, no_points - 1);
    for (int i = 0; i < mids.size(); ++i)
        result.append_point(mids[i]);
    return result;
}

VPoint2DVec HairPriorTemplate::inq_control_points(const VPoint2DVec& points) const
{
    // Index order lets two shapes filtered by the same flags pair up point by point. Before a
    // set-up there are no flags and the result is empty.
    VPoint2DVec result;
    const int n = std::min(points.size(), static_cast<int>(control_flags.size()));
    for (int i = 0; i < n; ++i)
        if (control_flags[static_cast<std::size_t>(i)])
            result.append_point(points[i]);
    return result;
}

std::vector<VLineSegment2D> HairPriorTemplate::inq_feature_segments(const VPoint2DVec& p)
{
    std::vector<VLineSegment2D> list;
    if (!long_enough(p, "inq_feature_segments"))
        return list;
    append_segments(list, VFaceFeatures::inq_internal_right_eye_contour(p), false);
    append_segments(list, VFaceFeatures::inq_internal_left_eye_contour(p), false);
    append_segments(list, VFaceFeatures::inq_internal_right_eyebrow_contour(p), false);
    append_segments(list, VFaceFeatures::inq_internal_left_eyebrow_contour(p), false);
    append_segments(list, VFaceFeatures::inq_internal_nose_contour(p), false);
    append_segments(list, VFaceFeatures::inq_internal_outer_lip_contour(p), false);
    append_segments(list, VFaceFeatures::inq_internal_face_outline_contour(p), true);
    return list;
}

// The indices spelled out here all keep their control flag in this layout, so a change to
// excluded_three_quarter has to be checked against them. The outline stays open because 11 is left
// out; closing it would draw a false edge from 10 to 13.
std::vector<VLineSegment2D> HairPriorTemplate::inq_feature_segments_three_quarter(const VPoint2DVec& p)
{
    std::vector<VLineSegment2D> list;
    if (!long_enough(p, "inq_feature_segments_three_quarter"))
        return list;
    append_segments(list, VFaceFeatures::inq_internal_left_eye_contour(p), false);
    append_segments(list, VFaceFeatures::inq_internal_left_eyebrow_contour(p), false);
    append_segments(list, polyline(p, {13, 14, 15, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false), true);
    append_segments(list, polyline(p, {59, 60, 61, 62, 74, 75, 76}, true), false);
    append_segments(list, polyline(p, {56, 57}, false), false);
    append_segments(list, polyline(p, {40, 41, 42, 46, 47}, true), false);
    append_segments(list, polyline(p, {22, 23, 27}, true), false);
    return list;
}

// The outline's gap is at point 1 here, so the line runs from 15 round to 2 and is left open
// there.
std::vector<VLineSegment2D> HairPriorTemplate::inq_feature_segments_three_quarter_mirrored(const VPoint2DVec& p)
{
    std::vector<VLineSegment2D> list;
    if (!long_enough(p, "inq_feature_segments_three_quarter_mirrored"))
        return list;
    append_segments(list, VFaceFeatures::inq_internal_right_eye_contour(p), false);
    append_segments(list, VFaceFeatures::inq_internal_right_eyebrow_contour(p), false);
    append_segments(list, polyline(p, {15, 14, 13, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2}, false), true);
    append_segments(list, polyline(p, {65, 64, 63, 62, 74, 73, 72}, true), false);
    append_segments(list, polyline(p, {56, 55}, false), false);
    append_segments(list, polyline(p, {30, 31, 32, 36, 37}, true), false);
    append_segments(list, polyline(p, {21, 16, 20}, true), false);
    return list;
}

VPoint2DVec HairPriorTemplate::snap_outline(const VPoint2DVec& shape) const
{
    // The template is read at each snapped index, so it must be at least as long as the shape.
    if (shape.size() < no_points || template_points.size() < shape.size()) {
        report_diagnostic("HairPriorTemplate::snap_outline -- the shape does not match the template\n");
        return shape;
    }
    const VPoint2DVec outline =
        VFaceFeatures::inq_internal_face_outline_contour(shape).inq_subdivided(2).inq_points();
    VPoint2DVec snapped(shape);
    if (outline.empty())
        return snapped;
    const auto snap = [&](int i) {
        const VPoint2D& t = template_points[i];
        int best = 0;
        double best_d = HUGE_VAL;
        for (int k = 0; k < outline.size(); ++k) {
            const double d = (outline[k].x - t.x) * (outline[k].x - t.x) + (outline[k].y - t.y) * (outline[k].y - t.y);
            // The strict comparison keeps the earliest of equally near points. Nothing marks a
            // point as taken, so two indices may land on the same one.
            if (d < best_d) {
                best_d = d;
                best = k;
            }
        }
        VPoint2D p = outline[best];
        p.valid = true;
        snapped[i] = p;
    };
    // Index 12 is no outline vertex but is snapped along with the others; 0 and 16-76 keep their
    // places.
    for (int i = 1; i <= 15; ++i)
        snap(i);
    for (int i = no_points; i < shape.size(); ++i)
        snap(i);
    return snapped;
}

} // namespace OrvixFaceLib
