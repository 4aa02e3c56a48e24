/*
 * Prepares, for each mesh vertex, the part of an affine moving-least-squares fit that depends on
 * the source points and weights but not on the targets. Blend mode stores a centroid and a small
 * vector per control point, from which the base class sums a 2 x 2 matrix; point mode stores one
 * scalar per source that multiplies the target directly. Vertices whose weighted sources do not
 * determine a fit are flagged in degenerate_vertices and later just translated. Results are
 * published after the loops, so a null vertex_coefficients tells the base class that preparation
 * did not succeed.
 */
#include "Vision/OrvixVisionLib/ConstrainedWarp/VTransform2DConstrainedMLSAff.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"

#include <cmath>

namespace OrvixVisionLib {

namespace {

// The weighted second moments of the centred sources with positive weight
// admit no unique affine fit: fewer than three, or all on one line (the
// determinant is rounding next to the squared trace).
bool is_singular(double det, double trace)
{
    // Both tests are negated so that NaN moments count as singular too. With sxx = syy = sxy = 2
    // the determinant is 0 and the vertex is singular; with sxy = 0 it is 4 against a limit of
    // 1.6e-11. Squaring the trace keeps the test independent of the units of the coordinates.
    return !(trace > 0.0) || !(std::fabs(det) > 1e-12 * trace * trace);
}

} // namespace

VTransform2DConstrainedMLSAff::VTransform2DConstrainedMLSAff(std::shared_ptr<VWarpConstraintManager> manager)
    : VTransform2DConstrainedMLSBase(std::move(manager))
{
}

VTransform2DConstrainedMLSAff::VTransform2DConstrainedMLSAff(std::shared_ptr<VWarpConstraintManager> manager,
                                                             bool blend)
    : VTransform2DConstrainedMLSBase(std::move(manager), blend)
{
}

VTransform2DConstrainedMLSAff::~VTransform2DConstrainedMLSAff() = default;

void VTransform2DConstrainedMLSAff::preprocess_blend_mode()
{
    if (is_missing_for_preprocessing())
        return;
    const VArray& w = constraint_manager->inq_weight_matrix(*input_control_points, *mesh_points, false);
    // Existing coefficients stay valid while only the targets move; the base class setters reset
    // them when the control points, the mesh or the manager change.
    if (vertex_coefficients)
        return;
    const int nvert = mesh_points->size();
    const int ncp = input_control_points->size();
    if (w.inq_no_rows() < nvert || w.inq_no_cols() < ncp)
        return;
    // One layer per vertex, one row per control point, x and y side by side;
    // calculate_output_mesh_blend walks this layout through raw pointers.
    auto coefficients = std::make_unique<VArray>(ncp, 2, nvert);
    auto centroids = std::make_unique<VPoint2DVec>(nvert);
    degenerate_vertices.assign(static_cast<std::size_t>(nvert), 0);
    const VPoint2DVec& p = *input_control_points;
    VArray& b = *coefficients;

#pragma omp parallel for schedule(static)
    for (int i = 0; i < nvert; ++i) {
        bool any = false;
        for (int j = 0; j < ncp && !any; ++j)
            any = w(i, j) > 0.0;
        // Without a positive weight the centroid below would divide by a zero sum.
        if (!any)
            continue;
        const VPoint2D c = inq_weighted_centroid(p, w, i);
        (*centroids)[i] = c;
        double sxx = 0.0, sxy = 0.0, syy = 0.0;
        int k = 0;
        for (int j = 0; j < ncp; ++j) {
            const double wij = w(i, j);
            if (!(wij > 0.0))
                continue;
            const double dx = p[j].x - c.x, dy = p[j].y - c.y;
            sxx += wij * dx * dx;
            sxy += wij * dx * dy;
            syy += wij * dy * dy;
            ++k;
        }
        const double det = sxx * syy - sxy * sxy;
        // One or two sources are not flagged: the blend output recognises them by its own count of
        // positive weights and translates the vertex, using the centroid stored above.
        if (k < 3)
            continue;
        if (is_singular(det, sxx + syy)) {
            degenerate_vertices[static_cast<std::size_t>(i)] = 1;
            continue;
        }
        // Entries of the inverse of the symmetric moment matrix. For sxx = 2, syy = 8, sxy = 0 the
        // determinant is 16, giving ia = 0.5, ib = 0 and id = 0.125.
        const double ia = syy / det, ib = -sxy / det, id = sxx / det;
        for (int j = 0; j < ncp; ++j) {
            const double wij = w(i, j);
            if (!(wij > 0.0))
                continue;
            const double ux = wij * (p[j].x - c.x), uy = wij * (p[j].y - c.y);
            b(j, 0, i) = ia * ux + ib * uy;
            b(j, 1, i) = ib * ux + id * uy;
        }
    }
    vertex_coefficients = std::move(coefficients);
    vertex_input_centroids = std::move(centroids);
}

void VTransform2DConstrainedMLSAff::preprocess_point_mode()
{
    if (is_missing_for_preprocessing())
        return;
    const VArray& w =
        constraint_manager->inq_weight_matrix(*input_control_points, *mesh_points, regions_as_control_points);
    VPoint2DVec sources = *input_control_points;
    if (regions_as_control_points) {
        // Each linear region acts as one more source at the origin; its target is the region's
        // offset, which is where its map sends the origin.
        const int linear = constraint_manager->inq_linear_indices().inq_length();
        for (int k = 0; k < linear; ++k)
            sources.append_point(VPoint2D(0.0, 0.0));
    }
    if (vertex_coefficients)
        return;
    const int nvert = mesh_points->size();
    const int ncp = input_control_points->size();
    const int ns = std::min(sources.size(), w.inq_no_cols());
    if (w.inq_no_rows() < nvert || w.inq_no_cols() < ncp)
        return;
    auto coefficients = std::make_unique<VArray>(nvert, sources.size());
    degenerate_vertices.assign(static_cast<std::size_t>(nvert), 0);
    VArray& a = *coefficients;
    const VPoint2DVec& v = *mesh_points;
    const double prune = coefficient_prune_fraction;

#pragma omp parallel for schedule(static)
    for (int i = 0; i < nvert; ++i) {
        bool any = false;
        for (int j = 0; j < ns && !any; ++j)
            any = w(i, j) > 0.0;
        if (!any)
            continue;
        // The centroid covers the control points alone, as does the target centroid in
        // calculate_output_mesh_point; the region sources enter through the moments.
        const VPoint2D c = inq_weighted_centroid(*input_control_points, w, i);
        const double wx = v[i].x - c.x, wy = v[i].y - c.y;
        double sxx = 0.0, sxy = 0.0, syy = 0.0;
        for (int j = 0; j < ns; ++j) {
            const double wij = w(i, j);
            if (!(wij > 0.0))
                continue;
            const double dx = sources[j].x - c.x, dy = sources[j].y - c.y;
            sxx += wij * dx * dx;
            sxy += wij * dx * dy;
            syy += wij * dy * dy;
        }
        const double det = sxx * syy - sxy * sxy;
        // No unique fit: the row stays zero and the vertex takes the
        // translation of the weighted centroids.
        if (is_singular(det, sxx + syy)) {
            degenerate_vertices[static_cast<std::size_t>(i)] = 1;
            continue;
        }
        // (zx, zy) is the inverse moment matrix times the vertex's offset from the centroid, so
        // each coefficient below is the weighted source offset dotted with it. With sxx = syy = 2,
        // sxy = 0 and a vertex offset of (1, 0), z is (0.5, 0), and a source of weight 1 at offset
        // (1, 0) gets 0.5.
        const double zx = wx * syy / det - wy * sxy / det;
        const double zy = -wx * sxy / det + wy * sxx / det;
        double s = 0.0;
        for (int j = 0; j < ns; ++j) {
            const double wij = w(i, j);
            if (!(wij > 0.0))
                continue;
            const double value = wij * (sources[j].x - c.x) * zx + wij * (sources[j].y - c.y) * zy;
            a(i, j) = value;
            s += std::fabs(value);
        }
        // Coefficients that are small against the row's absolute sum become exact zeros, which the
        // output loop skips. The comparison is strict, so a fraction of 0 removes nothing.
        for (int j = 0; j < ns; ++j)
            if (std::fabs(a(i, j)) < s * prune)
                a(i, j) = 0.0;
    }
    vertex_coefficients = std::move(coefficients);
}

} // namespace OrvixVisionLib
