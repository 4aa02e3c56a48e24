/*
 * Animates a stretch of outline inside a square crop by moving the vertices of a triangle mesh.
 * prepare() does the costly part once: it meshes the crop around the contours, pins the borders
 * and sets up the transform with the control points at rest. warp() then blends the current
 * contour towards the target, asks the transform for the moved vertices and renders the crop
 * through them. Both methods must list the control points in the same order: current contour,
 * target contour, corners.
 */
#include "AuthoringTools/Torvane/Draw/BulgeBusterLocalWarp.h"

#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBorders.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VTransform2DConstrainedMLSAff.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VWarpImage.h"

#include <algorithm>
#include <cmath>

using OrvixVisionLib::VContour;
using OrvixVisionLib::VLineSegment2D;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VRect;

namespace {

double squared(double v)
{
    return v * v;
}

double squared_distance(const VPoint2D& a, const VPoint2D& b)
{
    return squared(a.x - b.x) + squared(a.y - b.y);
}

// Squared distance from q to the segment, its ends included (not the line beyond them).
double squared_distance_to_segment(const VPoint2D& q, const VPoint2D& e1, const VPoint2D& e2)
{
    const double dx = e2.x - e1.x;
    const double dy = e2.y - e1.y;
    const double length2 = dx * dx + dy * dy;
    // For the segment (0, 0) to (10, 0) and q = (13, 4), t is 1.3 and is clamped to 1, giving 9 +
    // 16 = 25 from the end point. A segment of zero length uses t = 0, the distance to e1.
    double t = length2 > 0.0 ? ((q.x - e1.x) * dx + (q.y - e1.y) * dy) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return squared_distance(q, VPoint2D(e1.x + t * dx, e1.y + t * dy));
}

// A point inside the lens about the segment: nearer the segment than its ends weigh.
bool near_segment(const VPoint2D& q, const VLineSegment2D& segment)
{
    const double s2 = squared_distance_to_segment(q, segment.inq_point_1(), segment.inq_point_2());
    // Points on the segment return here, which also keeps the divisions below away from zero.
    if (s2 <= 0.0)
        return true;
    const double d1 = squared_distance(q, segment.inq_point_1());
    const double d2 = squared_distance(q, segment.inq_point_2());
    // For the segment (0, 0) to (10, 0), the point (5, 3) is inside, as 2/34 < 1/9, and (5, 6) is
    // outside, as 2/61 > 1/36. Past an end, s2 equals the distance to that end, so the test fails.
    return 1.0 / d2 + 1.0 / d1 < 1.0 / s2;
}

} // namespace

BulgeBusterLocalWarp::BulgeBusterLocalWarp() = default;
BulgeBusterLocalWarp::~BulgeBusterLocalWarp() = default;

void BulgeBusterLocalWarp::clear()
{
    // Only this flag stops warp(); the crop, the mesh and the last output picture keep their
    // contents.
    prepared = false;
    transform.reset();
    manager.reset();
    output_mesh = VPoint2DVec();
}

VContour BulgeBusterLocalWarp::outer_contour(const VContour& current, const VContour& target, double offset)
{
    VContour result(false);
    // Points are paired by index; the surplus of a longer contour is ignored.
    const int n = std::min(current.size(), target.size());
    for (int i = 0; i < n; ++i) {
        const VPoint2D& b = current.inq_points()[i];
        const VPoint2D& a = target.inq_points()[i];
        const VPoint2D away(b.x - a.x, b.y - a.y);
        const double length = std::hypot(away.x, away.y);
        // With B = (10, 10), A = (7, 6) and offset 4, the way from A to B is (3, 4) with length 5,
        // so the result is (12.4, 13.2). Where the points coincide there is no direction, and
        // dividing by the length would fail.
        result.append_point(length > 0.0 ? VPoint2D(b.x + offset * away.x / length, b.y + offset * away.y / length)
                                         : VPoint2D(b.x, b.y));
    }
    return result;
}

std::vector<VLineSegment2D> BulgeBusterLocalWarp::contour_segments(const std::vector<const VContour*>& contours)
{
    std::vector<VLineSegment2D> segments;
    // Neither the last and first points of a contour nor two different contours are joined; a
    // contour of fewer than two points gives nothing.
    for (const VContour* contour : contours)
        for (int i = 0; i + 1 < contour->size(); ++i)
            segments.emplace_back(contour->inq_points()[i], contour->inq_points()[i + 1]);
    return segments;
}

VPoint2DVec BulgeBusterLocalWarp::fixed_points(const std::vector<VLineSegment2D>& segments, double side, unsigned n)
{
    const VPoint2DVec grid = VPoint2D::square_grid_vector(VRect(side, side), n);
    std::vector<bool> kept(static_cast<std::size_t>(grid.size()), true);
    // The first four grid points are not tested at all and so are kept in every case.
    for (const VLineSegment2D& segment : segments)
        for (int k = 4; k < grid.size(); ++k) {
            const VPoint2D& q = grid[k];
            // The frame's points stay whatever lies near them.
            if (q.x == 0.0 || q.x == side || q.y == 0.0 || q.y == side)
                continue;
            if (kept[static_cast<std::size_t>(k)] && near_segment(q, segment))
                kept[static_cast<std::size_t>(k)] = false;
        }
    VPoint2DVec result;
    for (int k = 0; k < grid.size(); ++k)
        if (kept[static_cast<std::size_t>(k)])
            result.append_point(grid[k]);
    return result;
}

bool BulgeBusterLocalWarp::prepare(const ZGeneralPixelMap& crop_in, const VContour& current_in,
                                   const VContour& target_in, double magnification)
{
    // Clearing first means that a failed call leaves nothing prepared, not the previous warp.
    clear();
    // Equal sizes matter because point i of one contour is blended with point i of the other.
    if (!crop_in.has_pixels() || crop_in.width != crop_in.height || current_in.size() < 2 ||
        current_in.size() != target_in.size())
        return false;
    crop = crop_in;
    // Both contours are copied as open ones, so no mesh edge joins the last point to the first.
    current = VContour(current_in.inq_points(), false);
    target = VContour(target_in.inq_points(), false);
    const double side = crop.width;
    const VRect frame(side, side);

    mesh = OrvixVisionLib::VMesh();
    if (!mesh.create_triangulator(frame))
        return false;
    outer = outer_contour(current, target, 2.0 * magnification);
    mesh.add_contour(current);
    mesh.add_contour(target);
    mesh.add_contour(outer);
    // The grid is thinned around the same three contours that were just added as edges.
    mesh.add_points(fixed_points(contour_segments({&current, &target, &outer}), side, grid_steps));
    mesh.update();
    const VPoint2DVec vertices = mesh.inq_vertices();
    if (vertices.size() < 3)
        return false;

    manager = std::make_shared<OrvixVisionLib::VWarpConstraintManager>();
    // The borders constraint and the transform both take the mesh vertices, so the mesh has to be
    // updated before this.
    manager->add_borders_constraint(crop.width, crop.height, vertices);
    if (const auto borders = manager->inq_borders_constraint()) {
        borders->set_strength(border_strength);
        borders->set_stickiness(border_stickiness);
    }
    transform = std::make_unique<OrvixVisionLib::VTransform2DConstrainedMLSAff>(manager);
    transform->set_mesh_points(vertices);

    corners = frame.inq_corners();
    VPoint2DVec controls = current.inq_points();
    controls.append(target.inq_points());
    controls.append(corners);
    // Source and output controls start out equal, the state of rest; warp() later replaces only
    // the output ones.
    transform->set_control_points(controls, controls);
    transform->set_output_control_points(controls);
    transform->preprocess();

    // The output is allocated once, in the crop's size and type, and drawn into again by each
    // warp().
    output = ZGeneralPixelMap(crop.width, crop.height, crop.type);
    prepared = true;
    return true;
}

bool BulgeBusterLocalWarp::warp(const std::vector<double>& amounts)
{
    if (!prepared || static_cast<int>(amounts.size()) != current.size())
        return false;
    VPoint2DVec controls;
    for (int i = 0; i < current.size(); ++i) {
        // An amount of 0.25 takes B = (10, 10) with target (14, 2) to (11, 8); amounts outside 0
        // to 1 stop at the contour points.
        const double a = std::clamp(amounts[static_cast<std::size_t>(i)], 0.0, 1.0);
        const VPoint2D& b = current.inq_points()[i];
        const VPoint2D& t = target.inq_points()[i];
        controls.append_point(VPoint2D(a * t.x + (1.0 - a) * b.x, a * t.y + (1.0 - a) * b.y));
    }
    // These controls keep their resting positions and follow the moved points in the order used by
    // prepare().
    controls.append(target.inq_points());
    controls.append(corners);
    transform->set_output_control_points(controls);
    const VPoint2DVec* moved = transform->calculate_output_mesh();
    // The moved vertices replace the mesh vertices one for one, so a different count cannot be
    // rendered.
    if (moved == nullptr || moved->size() != mesh.inq_vertex_vector().size())
        return false;
    output_mesh = *moved;
    // Each frame is drawn from the unchanged crop, not from the previous output, so blur does not
    // build up from frame to frame.
    OrvixVisionLib::VWarpImage::render_mesh_warp(crop, output, VRect(crop.width, crop.height), mesh, output_mesh);
    return true;
}
