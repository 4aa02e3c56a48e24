#include "AuthoringTools/BodySculpting/ImageWarp/BodyContourMeshHelpers.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DMLSAff.h"

#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// Spacing of the band outlines before the inside test, in pixels.
constexpr double band_spacing = 3.0;
// A contour-record point this close to a whole parameter already has its vertex.
constexpr double vertex_tolerance = 0.01;

// The index of the segment nearest to p (the first of equals) plus the
// parameter of p's projection along it, clamped to the segment; -1 when the
// contour has no segments.
double param_of_point(const VContour& contour, const VPoint2D& p)
{
    const VLineSegment2DVec segments = contour.inq_line_segments();
    double best = -1.0;
    double best_dist = std::numeric_limits<double>::infinity();
    for (int i = 0; i < segments.size(); ++i) {
        const VLineSegment2D& s = segments[i];
        // A segment of zero length is its first point.
        const double t = s.inq_length() > 0.0 ? std::clamp(s.inq_projection_param(p), 0.0, 1.0) : 0.0;
        const double d = s.inq_point_at(t).inq_squared_dist(p);
        if (d < best_dist) {
            best_dist = d;
            best = i + t;
        }
    }
    return best;
}

// Per section j, the closed polygon of estimated section j followed by the
// corrected section j in reverse order.
VContourVec bands_of(const VContourVec& sections, const VContourVec& corrected)
{
    VContourVec bands;
    const int n = std::min(sections.size(), corrected.size());
    for (int j = 0; j < n; ++j) {
        VContour band = sections[j] + corrected[j].inq_reversed();
        band.set_closed(true);
        bands.append_contour(band);
    }
    return bands;
}

// Sets flags[i] to 1 for every point inside the band (non-zero winding number).
void flag_points_inside(const VContour& band, const VPoint2DVec& points, std::vector<unsigned char>& flags)
{
    const VContour outline = band.inq_resampled(band_spacing);
    if (outline.size() < 3)
        return;
    const QPolygonF polygon = outline.inq_qpolygonf();
    const QRectF box = polygon.boundingRect();
    const int n = points.size();
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i) {
        const QPointF q(points[i].x, points[i].y);
        if (box.contains(q) && polygon.containsPoint(q, Qt::WindingFill))
            flags[static_cast<std::size_t>(i)] = 1;
    }
}

} // namespace

VContourVec inq_matched_body_contours(bool return_targets, const BodyModels& originals, const BodyModels& targets,
                                      bool use_markup)
{
    // Each person's contours start at their own place in the joined lists;
    // the two lists are built separately, so each has its own starts.
    std::vector<int> target_starts;
    std::vector<int> original_starts;
    VContourVec target_contours = targets.inq_warp_contours(&originals, &target_starts);
    VContourVec original_contours = originals.inq_warp_contours(&originals, &original_starts);
    const std::vector<BodyContours*> records = targets.inq_contours();
    const int people = std::min(static_cast<int>(records.size()), static_cast<int>(original_starts.size()));
    for (int m = 0; m < people; ++m) {
        const BodyContours& record = *records[static_cast<std::size_t>(m)];
        for (int j = 0; j < record.inq_no_contours(); ++j) {
            const int jt = target_starts[static_cast<std::size_t>(m)] + j;
            const int jo = original_starts[static_cast<std::size_t>(m)] + j;
            // A record with more contours than the person's mesh contours
            // matches only those the lists hold.
            if (jt >= target_contours.size() || jo >= original_contours.size())
                break;
            const VPoint2DVec points =
                use_markup ? record.inq_markup_contour(j).inq_points() : record.inq_estimated_segments(j).inq_points();
            VContour& original = original_contours[jo];
            VContour& target = target_contours[jt];
            for (int k = 0; k < points.size(); ++k) {
                const double x = param_of_point(original, points[k]);
                if (x < 0.0 || std::fabs(x - std::round(x)) <= vertex_tolerance)
                    continue;
                target.insert_point_at_param(x);
                original.insert_point_at_param(x);
            }
        }
    }
    return return_targets ? target_contours : original_contours;
}

VPoint2DVec warp_mesh_points_by_proportions(const VPoint2DVec& control_points, const VPoint2DVec& mesh_points,
                                            const BodyModels& targets)
{
    const int n = mesh_points.size();
    VPoint2DVec result = mesh_points;
    std::vector<unsigned char> inside(static_cast<std::size_t>(n), 0);
    VPoint2DVec before;
    VPoint2DVec after;
    for (const BodyContours* record : targets.inq_contours()) {
        const VContourVec sections = record->inq_estimated_segments();
        const VContourVec corrected = record->inq_warped_segments();
        before.append(sections.inq_points());
        after.append(corrected.inq_points());
        const VContourVec bands = bands_of(sections, corrected);
        for (int j = 0; j < bands.size(); ++j)
            flag_points_inside(bands[j], mesh_points, inside);
    }
    if (before.empty())
        return result;

    VPoint2DVec moving;
    VPoint2DVec anchors;
    for (int i = 0; i < n; ++i) {
        if (!inside[static_cast<std::size_t>(i)])
            continue;
        const VPoint2D& p = mesh_points[i];
        moving.append_point(p);
        // A point on one of the body warp's control points holds still,
        // unless it is a section point itself.
        if (before.inq_min_dist(p) > 1.0 && control_points.inq_min_dist(p) < 1.0)
            anchors.append_point(p);
    }
    if (moving.empty())
        return result;

    VTransform2DMLSAff warp;
    warp.set_control_points(before.inq_concatenated(anchors));
    warp.set_target_points(after.inq_concatenated(anchors));
    warp.set_alpha(1.0);
    warp.set_mesh_points(moving, VRect());
    warp.preprocess();
    const VPoint2DVec warped = warp.inq_warped_points();
    if (warped.size() != moving.size())
        return result;
    int k = 0;
    for (int i = 0; i < n; ++i)
        if (inside[static_cast<std::size_t>(i)])
            result[i] = warped[k++];
    return result;
}

VContourVec inq_correction_bands(const BodyContours& record)
{
    return bands_of(record.inq_estimated_segments(), record.inq_warped_segments());
}

} // namespace BodySculpting
