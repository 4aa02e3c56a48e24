#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarperFace.h"

#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VMesh.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DMLSAff.h"

#include <cmath>
#include <vector>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// Distance of the face hull's outward offset, in pixels: vertices this close
// to the face are left to the face points.
constexpr double face_margin = 1.5;

VPoint2DVec zero_points(int n)
{
    VPoint2DVec points;
    for (int i = 0; i < n; ++i)
        points.append_point(VPoint2D(0.0, 0.0));
    return points;
}

// For every target point, the index of the first position equal to it (x and
// y), or -1. The searches only read the positions, so they run in parallel.
std::vector<int> first_matches(const VPoint2DVec& positions, const VPoint2DVec& targets)
{
    const int n = positions.size();
    const int m = targets.size();
    std::vector<int> matches(static_cast<std::size_t>(m), -1);
#pragma omp parallel for schedule(static)
    for (int i = 0; i < m; ++i) {
        for (int v = 0; v < n; ++v) {
            if (positions[v] == targets[i]) {
                matches[static_cast<std::size_t>(i)] = v;
                break;
            }
        }
    }
    return matches;
}

// Writes the matched replacements in index order, so that where two entries
// match the same position the later one holds, as one sequential pass would.
void replace_matched(VPoint2DVec& positions, const std::vector<int>& matches, const VPoint2DVec& replacements)
{
    for (std::size_t i = 0; i < matches.size(); ++i)
        if (matches[i] >= 0)
            positions[matches[i]] = replacements[static_cast<int>(i)];
}

} // namespace

ImageWarperFace::ImageWarperFace(VMesh* base_mesh_in)
    : mls_warp(std::make_unique<VTransform2DMLSAff>()), base_mesh(base_mesh_in)
{
    mesh_offsets = zero_points(inq_no_mesh_vertices());
}

ImageWarperFace::~ImageWarperFace() = default;

int ImageWarperFace::inq_no_mesh_vertices() const
{
    return base_mesh ? base_mesh->inq_vertex_vector().size() : 0;
}

void ImageWarperFace::set_original_face_points(const VPoint2DVec& points) { original_face_points = points; }
void ImageWarperFace::set_face_region_indices(const VArrayInt& indices) { face_region_indices = indices; }
void ImageWarperFace::set_face_outline_indices(const VArrayInt& indices) { face_outline_indices = indices; }

void ImageWarperFace::set_warped_face_points(const VPoint2DVec& points)
{
    if (!(points != warped_face_points))
        return;
    warped_face_points = points;
    update_mesh_offsets();
    emit warped_qz_mesh_points_changed();
}

VContourVec ImageWarperFace::inq_face_outline_contours() const
{
    const int m = face_outline_indices.inq_no_elements() / 2;
    VContourVec contours;
    for (int c = 0; c < 2; ++c) {
        VContour outline(false);
        for (int k = c * m; k < (c + 1) * m; ++k) {
            // The indices come from the face editor: one that names no face
            // point adds nothing.
            const int i = face_outline_indices.inq(k);
            if (i >= 0 && i < original_face_points.size())
                outline.append_point(original_face_points[i]);
        }
        contours.append_contour(outline);
    }
    return contours;
}

VArrayInt ImageWarperFace::update_face_mesh_points(const VPoint2DVec& points)
{
    const int n = points.size();
    VArrayInt flags = VArrayInt::ones_array(n, 1, 1);
    band_points.clear();
    anchor_points.clear();
    if (!original_face_points.empty()) {
        const VContour inner = original_face_points.inq_convex_hull().inq_offset_outward(face_margin);
        const VContour outer = inner.inq_offset_outward(band_width);
        const VRect outer_box = outer.inq_bounding_rect();
        anchor_points = outer.inq_points();
        const double max_x = std::trunc(points.inq_max_x());
        const double max_y = std::trunc(points.inq_max_y());
        // The first four points are the image corners.
        for (int i = 4; i < n; ++i) {
            const VPoint2D& p = points[i];
            const bool on_border = p.x == 0 || p.x == max_x || p.y == 0 || p.y == max_y;
            // The bounding box only saves inside tests: the face hull lies
            // within the band's outline.
            if (on_border || outer.empty() || !outer_box.inq_contains_point(p))
                continue;
            if (inner.inq_is_inside(p))
                flags.set(i, 0);
            if (outer.inq_is_inside(p))
                band_points.append_point(p);
        }
    }
    mls_warp->set_mesh_points(band_points, VRect());
    mls_warp->set_control_points(anchor_points.inq_concatenated(original_face_points));
    if (!band_points.empty() && !mls_warp->inq_control_points().empty())
        mls_warp->preprocess();
    return flags;
}

void ImageWarperFace::update_mesh_offsets()
{
    const int n = inq_no_mesh_vertices();
    const int faces = original_face_points.size();
    if (faces == 0 || warped_face_points.size() != faces) {
        mesh_offsets = zero_points(n);
        return;
    }
    const VPoint2DVec& vertices = base_mesh->inq_vertex_vector();
    VPoint2DVec positions = vertices;

    // Vertices on face points go exactly with them; the matches are decided
    // on the unmoved vertices.
    replace_matched(positions, first_matches(vertices, original_face_points), warped_face_points);

    // The band around the face follows the face by the anchored warp; the
    // matches are decided on the positions after the face points moved. The
    // warp's control points are those of the last band update: face points
    // of another count since then leave the band where it is.
    const VPoint2DVec targets = anchor_points.inq_concatenated(warped_face_points);
    if (!band_points.empty() && mls_warp->inq_control_points().size() == targets.size()) {
        mls_warp->set_target_points(targets);
        const VPoint2DVec warped = mls_warp->inq_warped_points();
        if (warped.size() == band_points.size()) {
            const VPoint2DVec after_faces = positions;
            replace_matched(positions, first_matches(after_faces, band_points), warped);
        }
    }

    mesh_offsets = zero_points(n);
    for (int i = 0; i < n; ++i)
        mesh_offsets[i] = positions[i] - vertices[i];
}

} // namespace BodySculpting
