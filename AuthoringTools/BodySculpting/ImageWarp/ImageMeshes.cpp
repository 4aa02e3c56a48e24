/*
 * Lays a triangle mesh over the project's photograph and keeps a second mesh with the same
 * triangles but moved vertices. rebuild_meshes makes the base mesh from a thinned grid, the body
 * outlines, the caller's constraint segments and the face geometry, and leaves the final mesh
 * equal to it. A caller then hands in warped vertex positions, and update_final_mesh adds the
 * brush and face offsets to them. Warped positions, both offset lists and both meshes run parallel
 * by vertex index, so their counts must agree. The mapping, interpolation and fold methods compare
 * the two meshes, so they mean something only after a rebuild.
 */
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/ImageWarp/BodyContourMeshHelpers.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarperFace.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Geometry/VTriangle2D.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

void append_segments(std::vector<VLineSegment2D>& segments, const VContourVec& contours)
{
    for (int i = 0; i < contours.size(); ++i) {
        const VLineSegment2DVec more = contours[i].inq_line_segments();
        segments.insert(segments.end(), more.inq_segments().begin(), more.inq_segments().end());
    }
}

// A copy of the contour with a point inserted at each parameter (ascending),
// every parameter read on the contour as given: the points go in where
// inserting them one at a time on the unchanged contour would put them.
VContour with_points_at(const VContour& contour, const std::vector<double>& params)
{
    const int n = contour.size();
    // With fewer than two points there is no segment to read insertion indices from, so the points
    // are inserted one by one instead.
    if (n < 2) {
        VContour result = contour;
        for (double t : params)
            result.insert_point_at_param(t);
        return result;
    }
    VPoint2DVec points;
    std::size_t next = 0;
    int index = 0;
    VPoint2D p = next < params.size() ? contour.inq_point_at_param(params[next], &index) : VPoint2D();
    // Runs to n inclusive: an insertion index of i means "before point i", so with n = 4 an index
    // of 2 lands between points 1 and 2, and an index of 4 lands after point 3. Stopping at n - 1
    // would lose the latter.
    for (int i = 0; i <= n; ++i) {
        // Parameters ascend, so their insertion indices never descend.
        while (next < params.size() && index <= i) {
            points.append_point(p);
            if (++next < params.size())
                p = contour.inq_point_at_param(params[next], &index);
        }
        if (i < n)
            points.append_point(contour.inq_point(static_cast<unsigned>(i)));
    }
    return VContour(points, contour.is_closed());
}

// The orientation as the triangle's own clockwise test reads it.
bool is_clockwise(const VPoint2D& a, const VPoint2D& b, const VPoint2D& c)
{
    return VTriangle2D(a, b, c).inq_is_clockwise();
}

} // namespace

ImageMeshes::ImageMeshes(BodyModelProject* project_in) : project(project_in)
{
    // Made here rather than in the member list: the face warper reads the
    // base mesh, which is constructed after it.
    face_warper = std::make_unique<ImageWarperFace>(&base_mesh);
    // A change made in the face warper reaches the final mesh through this signal, without the
    // caller having to ask for an update.
    connect(face_warper.get(), &ImageWarperFace::warped_qz_mesh_points_changed, this, &ImageMeshes::update_final_mesh);
}

ImageMeshes::~ImageMeshes()
{
    // The face warper holds a pointer to base_mesh, and members are destroyed in reverse order of
    // construction, so base_mesh would go first. Releasing the warper here keeps its pointer valid
    // for as long as it lives.
    face_warper.reset();
}

// An empty rectangle stands for "no project or no image". A rectangle that is not empty therefore
// also tells callers that project is not null.
VRect ImageMeshes::inq_image_rect() const
{
    const BodyModelProjectImage* image = project ? project->inq_image() : nullptr;
    if (image == nullptr || !image->has_image())
        return VRect();
    return image->inq_image_size();
}

// Remakes the base mesh and everything indexed by its vertices. Brush strokes survive through
// remap_brush_offsets, but the warped positions do not carry over: the final mesh shows no warp
// until update_final_mesh runs with a warp mesh of the new vertex count.
void ImageMeshes::rebuild_meshes(const std::vector<VLineSegment2D>& constraint_segments)
{
    const VRect rect = inq_image_rect();
    if (rect.is_empty()) {
        report_diagnostic("ImageMeshes::rebuild_meshes -- the project has no image\n");
        return;
    }
    const BodyModels& originals = *project->inq_body_models();
    const BodyModels& targets = *project->inq_target_body_models();

    // These copies must be taken first: the steps below overwrite the vertices, the offsets and
    // the mask, and the remapping at the end needs the old state of all three.
    const VPoint2DVec old_vertices = base_mesh.inq_vertex_vector();
    const VPoint2DVec old_offsets = brush_offsets;
    const VArrayInt old_mask = grid_mask;

    VPoint2DVec grid = VPoint2D::square_grid_vector(rect, static_cast<unsigned>(inq_grid_density()));
    // Whole-pixel coordinates let the exact comparisons with 0, width and height in
    // select_grid_points recognise the points on the border.
    for (int i = 0; i < grid.size(); ++i)
        grid[i].round();

    // Both the original outlines and the target records' own contours go in as segments, so
    // triangle edges follow them. Only the original outlines are kept for record_contour_vertices
    // below.
    const VContourVec original_contours = inq_matched_body_contours(false, originals, targets, use_markup_contours);
    std::vector<VLineSegment2D> body_segments;
    append_segments(body_segments, original_contours);
    for (const BodyContours* record : targets.inq_contours())
        append_segments(body_segments,
                        use_markup_contours ? record->inq_markup_contours() : record->inq_estimated_segments());

    // The mask is made over the full grid before any point is removed. It stays indexed by
    // full-grid position, which is what lets the next rebuild match old and new grid points.
    select_grid_points(grid, body_segments, constraint_segments);
    grid.remove_unselected(grid_mask);

    base_mesh.create_triangulator(rect);
    // Starts at 4 because the first four grid points count as the rectangle's corners, which come
    // with the triangulator made from rect. The grid goes in before segments and face points so
    // that the kept grid points lead the vertex list, as inq_remapped_offsets expects.
    for (int i = 4; i < grid.size(); ++i)
        base_mesh.add_point(grid[i]);
    base_mesh.add_segments(body_segments);
    base_mesh.add_segments(constraint_segments);
    add_face_geometry();
    base_mesh.update();

    // The next three steps depend on the vertices of the updated mesh, so they must stay after
    // update().
    record_contour_vertices(original_contours);
    face_warper->update_mesh_offsets();
    remap_brush_offsets(old_vertices, old_offsets, old_mask);
    // Copying the whole mesh gives the final mesh the new triangles and vertex count at unmoved
    // positions. Nothing can be folded then, hence the cleared fold figures.
    final_mesh = base_mesh;
    folded_final_area = 0.0;
    largest_fold_final_area = 0.0;
    largest_fold_final_box = VRect();
}

// Fills grid_mask with 1 for each grid point to keep and 0 for each to drop. It starts from the
// face warper's mask and only ever clears entries after that, first near segments and then inside
// the correction bands. Thinning the grid there leaves room for the outline vertices and avoids
// sliver triangles.
void ImageMeshes::select_grid_points(const VPoint2DVec& grid, const std::vector<VLineSegment2D>& body_segments,
                                     const std::vector<VLineSegment2D>& constraint_segments)
{
    grid_mask = face_warper->update_face_mesh_points(grid);
    const int n = grid.size();
    // Later loops index the mask by grid position, so a mask of another length is replaced by one
    // that keeps every point.
    if (grid_mask.inq_no_elements() != n) {
        report_diagnostic("ImageMeshes::select_grid_points -- face mask does not match the grid\n");
        grid_mask = VArrayInt::ones_array(n, 1, 1);
    }
    const VRect rect = inq_image_rect();
    const double width = rect.width;
    const double height = rect.height;
    // This is 0.005 of the shorter side: on a 1000 x 800 photograph, grid points closer than 4
    // pixels to a constraint segment are dropped.
    const double line_margin = 0.025 * 0.2 * std::min(width, height);

    for (int i = 4; i < n; ++i) {
        const VPoint2D& p = grid[i];
        // Points on the photograph's edge skip the two distance tests below, so an outline running
        // close to the edge does not thin out the border.
        if (p.x == 0 || p.x == width || p.y == 0 || p.y == height)
            continue;
        bool drop = false;
        for (const VLineSegment2D& s : body_segments) {
            const double f = p.inq_squared_dist(s.inq_point_1());
            const double g = p.inq_squared_dist(s.inq_point_2());
            const double r = s.inq_dist_to_point(p, false, false);
            const double d = r * r;
            // 1/g + 1/f < 1/D, multiplied out so that a point on the segment
            // (D = 0) or on an end (f or g = 0) needs no infinities.
            if (d * (f + g) < f * g) {
                drop = true;
                break;
            }
        }
        for (std::size_t k = 0; !drop && k < constraint_segments.size(); ++k)
            drop = constraint_segments[k].inq_dist_to_point(p, false, false) < line_margin;
        if (drop)
            grid_mask.set(i, 0);
    }

    // With fewer than five points there is nothing beyond the four corners to test.
    if (n < 5 || project == nullptr)
        return;
    VContourVec bands;
    for (const BodyContours* record : project->inq_target_body_models()->inq_contours())
        bands.append(inq_correction_bands(*record));
    if (bands.empty())
        return;
    // The pointer is taken once, before the threads start. Each iteration then writes only its own
    // entry, so the loop needs no locking.
    int* flags = grid_mask.inq_ptr(0);
#pragma omp parallel for schedule(static)
    for (int i = 4; i < n; ++i)
        for (int b = 0; b < bands.size(); ++b)
            if (bands[b].inq_is_inside(grid[i])) {
                flags[i] = 0;
                break;
            }
}

// Adds the face points both as vertices and as an open chain, so that triangle edges run along
// them, followed by the face outlines. Without face points the mesh gets no face geometry.
void ImageMeshes::add_face_geometry()
{
    const VPoint2DVec& face_points = face_warper->inq_original_face_points();
    if (face_points.empty())
        return;
    base_mesh.add_points(face_points);
    base_mesh.add_contour(VContour(face_points, false));
    base_mesh.add_contours(face_warper->inq_face_outline_contours());
}

// Notes, for each contour, the parameters at which base mesh vertices lie on it. inq_warp_contours
// later inserts points at the same parameters, so that original and target contours both have a
// point for each of these vertices.
void ImageMeshes::record_contour_vertices(const VContourVec& contours)
{
    const VPoint2DVec& vertices = base_mesh.inq_vertex_vector();
    // One list per contour, even when it stays empty, keeps index j the same here and in
    // inq_warp_contours.
    contour_vertex_parameters.assign(static_cast<std::size_t>(contours.size()), {});
    for (int j = 0; j < contours.size(); ++j) {
        const VContour& contour = contours[j];
        if (contour.size() < 2)
            continue;
        // Only vertices within reach of the contour's box can lie on it.
        const VRect box = contour.inq_bounding_rect();
        // The box is widened by 1e-6 on every side, the same tolerance as the distance test below,
        // so that rounding cannot reject a vertex lying on the box's edge.
        const double x0 = box.inq_leftmost() - 1e-6;
        const double y0 = box.inq_topmost() - 1e-6;
        const double x1 = x0 + box.width + 2e-6;
        const double y1 = y0 + box.height + 2e-6;
        std::vector<double>& params = contour_vertex_parameters[static_cast<std::size_t>(j)];
        for (int i = 0; i < vertices.size(); ++i) {
            const VPoint2D& v = vertices[i];
            if (v.x < x0 || v.x > x1 || v.y < y0 || v.y > y1)
                continue;
            double dist = 1e30;
            const double t = contour.inq_closest_param(v, &dist);
            if (dist < 1e-6 && std::isfinite(t))
                params.push_back(t);
        }
        // with_points_at requires ascending parameters, while the vertices were visited in mesh
        // order.
        std::sort(params.begin(), params.end());
    }
}

// Gives the original or the target contours with the recorded points inserted. As both get the
// same parameters, point k of an original contour answers to point k of its target.
VContourVec ImageMeshes::inq_warp_contours(bool use_target) const
{
    if (project == nullptr)
        return VContourVec();
    VContourVec contours = inq_matched_body_contours(use_target, *project->inq_body_models(),
                                                     *project->inq_target_body_models(), use_markup_contours);
    // The contours are read afresh and may differ in number from those of the last rebuild;
    // contours without a record are returned as they are.
    const int recorded = std::min(contours.size(), static_cast<int>(contour_vertex_parameters.size()));
    for (int j = 0; j < recorded; ++j) {
        const std::vector<double>& params = contour_vertex_parameters[static_cast<std::size_t>(j)];
        if (!params.empty())
            contours[j] = with_points_at(contours[j], params);
    }
    return contours;
}

void ImageMeshes::remap_brush_offsets(const VPoint2DVec& old_vertices, const VPoint2DVec& old_offsets,
                                      const VArrayInt& old_mask)
{
    brush_offsets = inq_remapped_offsets(base_mesh.inq_vertex_vector(), grid_mask, old_vertices, old_offsets, old_mask);
}

// Carries brush offsets over to a new vertex list in two parts: kept grid points by their grid
// position, and the remaining vertices by nearness. Both vertex lists must begin with their kept
// grid points in grid order, and entry i must mean the same grid point in both masks.
VPoint2DVec ImageMeshes::inq_remapped_offsets(const VPoint2DVec& new_vertices, const VArrayInt& new_mask,
                                              const VPoint2DVec& old_vertices, const VPoint2DVec& old_offsets,
                                              const VArrayInt& old_mask)
{
    const int n = new_vertices.size();
    VPoint2DVec offsets = VPoint2DVec::zeros(n);
    if (old_offsets.empty())
        return offsets;

    // Grid points, matched through the two masks.
    const int grid_count = std::min(new_mask.inq_no_elements(), old_mask.inq_no_elements());
    // j counts kept points in the new mesh and k in the old one. With old mask 1,1,0,1 and new
    // mask 1,0,1,1, new vertex 0 takes old offset 0, vertex 1 stays zero because its grid point
    // was absent before, and vertex 2 takes old offset 2.
    int j = 0;
    int k = 0;
    for (int i = 0; i < grid_count; ++i) {
        const bool now = new_mask.inq(i) > 0;
        const bool before = old_mask.inq(i) > 0;
        if (now) {
            if (before && j < n && k < old_offsets.size())
                offsets[j] = old_offsets[k];
            ++j;
        }
        if (before)
            ++k;
    }

    // The rest: the nearest old vertex, scanned from the last.
    int kept = 0;
    for (int i = 0; i < new_mask.inq_no_elements(); ++i)
        kept += new_mask.inq(i) > 0 ? 1 : 0;
    const int scan = std::min(old_vertices.size(), old_offsets.size());
    // Vertices past the kept grid points come from outlines, segments and the face. These also sit
    // at the end of the old list, so scanning backwards tends to meet the match early.
    for (int v = kept; v < n; ++v) {
        const VPoint2D& p = new_vertices[v];
        int best = 0;
        double best_dist = 0.0;
        for (int o = scan - 1; o >= 0; --o) {
            const double d = p.inq_squared_dist(old_vertices[o]);
            if (o == scan - 1 || d < best_dist) {
                best = o;
                best_dist = d;
            }
            // Distances are squared, so this accepts the first old vertex found within one pixel
            // and ends the scan, even if another lies closer.
            if (d < 1.0) {
                best = o;
                break;
            }
        }
        offsets[v] = old_offsets[best];
    }
    return offsets;
}

// The point count is not checked here but in update_final_mesh. Passing update as false lets a
// caller change several inputs and pay for one recalculation.
void ImageMeshes::set_warp_mesh(const VPoint2DVec& points, bool update)
{
    warp_mesh = points;
    if (update)
        update_final_mesh();
}

void ImageMeshes::set_brush_offsets(const VPoint2DVec& offsets, bool update)
{
    if (offsets.size() != brush_offsets.size()) {
        // Stored offsets of another count would be read past by the final
        // mesh and by the next rebuild's remapping.
        report_diagnostic("Brush offset count wrong\n");
        return;
    }
    brush_offsets = offsets;
    if (update)
        update_final_mesh();
}

void ImageMeshes::reset_brush_offsets()
{
    brush_offsets = VPoint2DVec::zeros(base_mesh.inq_vertex_vector().size());
}

// Each final vertex is the warped position plus its brush and face offsets: (100, 50) with a brush
// offset of (2, 0) and a face offset of (-1, 3) gives (101, 53). Without a warp mesh, or when the
// counts differ, the final mesh and its fold figures stay as they were.
void ImageMeshes::update_final_mesh()
{
    if (warp_mesh.empty())
        return;
    const VPoint2DVec& face = face_warper->inq_mesh_offsets();
    VPoint2DVec& vertices = final_mesh.inq_vertex_vector();
    const int n = warp_mesh.size();
    if (brush_offsets.size() != n || face.size() != n || vertices.size() != n) {
        report_diagnostic("ImageMeshes::update_finale_mesh -- mesh sizes incompatible\n");
        return;
    }
    for (int i = 0; i < n; ++i)
        vertices[i] = VPoint2D(warp_mesh[i].x + brush_offsets[i].x + face[i].x,
                               warp_mesh[i].y + brush_offsets[i].y + face[i].y);
    // The fold figures are refreshed together with the vertices, so that they describe the mesh as
    // it now stands.
    folded_final_area = inq_folded_area(base_mesh, vertices);
    largest_fold_final_area = inq_largest_fold_area(base_mesh, vertices, &largest_fold_final_box);
}

// Moves each vertex along a straight line from base (t = 0) to final (t = 1): x going from 100 to
// 140 is 110 at t = 0.25. t is not clamped. The result keeps the vertex order, so the base mesh's
// triangles apply to it.
VPoint2DVec ImageMeshes::inq_interpolated_vertices(double t) const
{
    const VPoint2DVec& base = base_mesh.inq_vertex_vector();
    const VPoint2DVec& final_vertices = final_mesh.inq_vertex_vector();
    const int n = std::min(base.size(), final_vertices.size());
    VPoint2DVec result(n);
    for (int i = 0; i < n; ++i)
        result[i] = VPoint2D(base[i].x * (1 - t) + final_vertices[i].x * t,
                             base[i].y * (1 - t) + final_vertices[i].y * t);
    return result;
}

VPoint2D ImageMeshes::map_to_warped(const VPoint2D& p) const
{
    return base_mesh.map_point(p, final_mesh);
}

// The reverse of map_to_warped, with the meshes swapped. Where the final mesh folds, moved
// triangles overlap, and a point there has more than one possible original.
VPoint2D ImageMeshes::map_to_original(const VPoint2D& p) const
{
    return final_mesh.map_point(p, base_mesh);
}

// Maps only the contour's points; the stretches between them stay straight, so a coarse contour
// follows the warp only roughly. Each iteration writes its own slot, which keeps the parallel loop
// free of conflicts.
VContour ImageMeshes::map_contour_to_warped(const VContour& contour) const
{
    const VPoint2DVec& points = contour.inq_points();
    const int n = points.size();
    VPoint2DVec mapped(n);
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i)
        mapped[i] = map_to_warped(points[i]);
    return VContour(mapped, contour.is_closed());
}

// A triangle is folded when its orientation differs between the base and the final mesh. The size
// of the fold plays no part, so a tiny sliver is enough for true.
bool ImageMeshes::has_folded_triangles() const
{
    const VPoint2DVec& base = base_mesh.inq_vertex_vector();
    const VPoint2DVec& moved = final_mesh.inq_vertex_vector();
    const int n = std::min(base.size(), moved.size());
    for (const VMeshTriangle& t : base_mesh.inq_mesh_triangles()) {
        if (t.a >= n || t.b >= n || t.c >= n)
            continue;
        if (is_clockwise(base[t.a], base[t.b], base[t.c]) != is_clockwise(moved[t.a], moved[t.b], moved[t.c]))
            return true;
    }
    return false;
}

// Sums the area of the turned-over triangles, measured at their moved positions. For (0,0),
// (10,0), (0,10) the doubled area is 100; moving the last corner to (0,-4) makes it -40, so the
// triangle counts as 20.
double ImageMeshes::inq_folded_area(const VMesh& mesh, const VPoint2DVec& moved)
{
    const VPoint2DVec& base = mesh.inq_vertex_vector();
    const int n = std::min(base.size(), moved.size());
    // An empty list gives a null pointer, which is not read because n is then 0 and every triangle
    // is skipped.
    const VPoint2D* from = base.size() > 0 ? &base[0] : nullptr;
    const VPoint2D* to = moved.size() > 0 ? &moved[0] : nullptr;
    // Twice the signed area of the triangle p, q, r.
    const auto doubled_area = [](const VPoint2D& p, const VPoint2D& q, const VPoint2D& r) {
        return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
    };
    double doubled = 0.0;
    for (const VMeshTriangle& t : mesh.inq_mesh_triangles()) {
        if (t.a < 0 || t.b < 0 || t.c < 0 || t.a >= n || t.b >= n || t.c >= n)
            continue;
        const double before = doubled_area(from[t.a], from[t.b], from[t.c]);
        const double after = doubled_area(to[t.a], to[t.b], to[t.c]);
        // Opposite strict signs only; a corner not finite gives no finite area.
        if (std::isfinite(after) && ((before > 0.0 && after < 0.0) || (before < 0.0 && after > 0.0)))
            doubled += std::fabs(after);
    }
    return doubled / 2.0;
}

// Groups turned-over triangles that share corners and returns the area of the largest group, with
// its bounding box in moved positions if asked for. With doubled areas 6 and 10 sharing a corner
// and 12 standing alone, the groups total 16 and 12, and the result is 8. The box is empty when
// nothing is turned over.
double ImageMeshes::inq_largest_fold_area(const VMesh& mesh, const VPoint2DVec& moved, VRect* box)
{
    if (box != nullptr)
        *box = VRect();
    const VPoint2DVec& base = mesh.inq_vertex_vector();
    const int n = std::min(base.size(), moved.size());
    const auto doubled_area = [](const VPoint2D& p, const VPoint2D& q, const VPoint2D& r) {
        return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
    };
    // The turned-over triangles (as inq_folded_area counts them), each with its doubled
    // area at the moved positions.
    std::vector<const VMeshTriangle*> turned;
    std::vector<double> doubled;
    for (const VMeshTriangle& t : mesh.inq_mesh_triangles()) {
        if (t.a < 0 || t.b < 0 || t.c < 0 || t.a >= n || t.b >= n || t.c >= n)
            continue;
        const double before = doubled_area(base[t.a], base[t.b], base[t.c]);
        const double after = doubled_area(moved[t.a], moved[t.b], moved[t.c]);
        if (std::isfinite(after) && ((before > 0.0 && after < 0.0) || (before < 0.0 && after > 0.0))) {
            turned.push_back(&t);
            doubled.push_back(std::fabs(after));
        }
    }
    if (turned.empty())
        return 0.0;
    // Triangles sharing a corner belong to one fold: joined through the corners' first
    // triangle, with the groups kept as a forest of parents.
    std::vector<std::size_t> parent(turned.size());
    for (std::size_t i = 0; i < parent.size(); ++i)
        parent[i] = i;
    const auto root = [&parent](std::size_t i) {
        // Each step also points the entry at its grandparent, which shortens the chain for later
        // lookups.
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    std::unordered_map<int, std::size_t> first_at_corner;
    for (std::size_t i = 0; i < turned.size(); ++i)
        for (const int corner : {turned[i]->a, turned[i]->b, turned[i]->c}) {
            // emplace leaves an existing entry alone, so the first triangle seen at a corner stays
            // its representative, and later ones there are joined to that triangle's group.
            const auto [at, added] = first_at_corner.emplace(corner, i);
            if (!added)
                parent[root(i)] = root(at->second);
        }
    std::unordered_map<std::size_t, double> group;
    double largest = 0.0;
    std::size_t largest_root = root(0);
    for (std::size_t i = 0; i < turned.size(); ++i) {
        const std::size_t r = root(i);
        // All doubled areas are positive, so group totals only grow, and the running maximum ends
        // as the largest complete total.
        if ((group[r] += doubled[i]) > largest) {
            largest = group[r];
            largest_root = r;
        }
    }
    if (box != nullptr) {
        double left = std::numeric_limits<double>::infinity(), top = left;
        double right = -left, bottom = -left;
        for (std::size_t i = 0; i < turned.size(); ++i)
            if (root(i) == largest_root)
                for (const int corner : {turned[i]->a, turned[i]->b, turned[i]->c}) {
                    left = std::min(left, moved[corner].x);
                    right = std::max(right, moved[corner].x);
                    top = std::min(top, moved[corner].y);
                    bottom = std::max(bottom, moved[corner].y);
                }
        *box = VRect(VPoint2D(left, top), VPoint2D(right, bottom));
    }
    return largest / 2.0;
}

// Unlike inq_folded_area, this measures the folded triangles at their base positions, as a share
// of the photograph: 5000 square pixels on 1000 x 500 give 1 percent.
double ImageMeshes::inq_folded_area_percentage() const
{
    const VPoint2DVec& base = base_mesh.inq_vertex_vector();
    const VPoint2DVec& moved = final_mesh.inq_vertex_vector();
    const int n = std::min(base.size(), moved.size());
    // The frame is taken from vertices 0 to 3, the rectangle's corners, so fewer than four
    // vertices give no area to compare with.
    if (n < 4)
        return 0.0;
    double folded = 0.0;
    for (const VMeshTriangle& t : base_mesh.inq_mesh_triangles()) {
        if (t.a >= n || t.b >= n || t.c >= n)
            continue;
        if (is_clockwise(base[t.a], base[t.b], base[t.c]) != is_clockwise(moved[t.a], moved[t.b], moved[t.c]))
            folded += VTriangle2D(base[t.a], base[t.b], base[t.c]).inq_area();
    }
    const VRect frame(base.inq(0, 3), true);
    const double area = frame.width * frame.height;
    return area > 0 ? folded * 100.0 / area : 0.0;
}

// Where two contours run close together, puts a row of extra vertices across the gap between
// points of the same index, so that the narrow strip gets enough triangles. It does nothing until
// base_mesh has a triangulator, which rebuild_meshes creates.
void ImageMeshes::add_close_contour_points()
{
    const VRect rect = inq_image_rect();
    if (rect.is_empty() || !base_mesh.inq_has_triangulator())
        return;
    const BodyModels* originals = project->inq_body_models();
    const VContourVec contours = originals->inq_warp_contours(originals);
    const double e = 0.025 * std::min(rect.width, rect.height);
    for (int c = 0; c < contours.size(); ++c)
        for (int d = c + 1; d < contours.size(); ++d) {
            const int common = std::min(contours[c].size(), contours[d].size());
            for (int k = 0; k < common; ++k) {
                const VPoint2D& a = contours[c].inq_point(static_cast<unsigned>(k));
                const VPoint2D& b = contours[d].inq_point(static_cast<unsigned>(k));
                const double dist = a.inq_dist(b);
                // Written as a negation so that a distance that is not a number is skipped too.
                if (!(dist < 1.2 * e))
                    continue;
                // Spaces the points about e / 10 apart. On a 1000 x 800 photograph e is 20, so a
                // gap of 10 gets 5 points at 1/6 to 5/6 of the way, and gaps of 24 or more get
                // none. The ends are left out because f never reaches 0 or 1.
                const int count = static_cast<int>(std::lround(10.0 * dist / e));
                for (int m = 0; m < count; ++m) {
                    const double f = (m + 1.0) / (count + 1.0);
                    base_mesh.add_point(VPoint2D(a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)));
                }
            }
        }
}

// Adds the original models' warp contours as constraints, so that triangle edges follow them. Like
// add_close_contour_points, it needs an existing triangulator and otherwise returns without a
// report.
void ImageMeshes::add_model_contours()
{
    if (project == nullptr || !base_mesh.inq_has_triangulator())
        return;
    const BodyModels* originals = project->inq_body_models();
    const VContourVec contours = originals->inq_warp_contours(originals);
    for (int c = 0; c < contours.size(); ++c)
        base_mesh.add_contour(contours[c].inq_resampled(0.6));
}

} // namespace BodySculpting
