#include "Vision/OrvixVisionLib/ConstrainedWarp/VTransform2DConstrainedMLSBase.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <omp.h>

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

// What the blend-mode output reads of the regions, filled from the manager
// before the per-vertex loop.
struct ConstrainedMLSRegionCache {
    VArray region_limits;
    VArray region_weights;
    VArray linear_region_weights;
    VArray nonlinear_region_weights;
    VArray linear_region_limits;
    VArray nonlinear_region_limits;
    VArray linear_region_indices;
    VArray nonlinear_region_indices;
    const VArray* weight_matrix = nullptr;
    const VArray* free_vertex_flags = nullptr;
    int control_point_count = 0;
    int vertex_count = 0;
    std::vector<VArray> linear_region_log_matrices;
    VPoint2DVec linear_region_offsets;
    // Per OpenMP thread.
    std::vector<VArray> thread_matrices;
    std::vector<VArray> thread_region_matrices;
    std::vector<VArray> thread_region_translations;
};

namespace {

// A region's part of the blend against the control points' total weight e.
double share(double h, double e, double g)
{
    if (h >= 1.0)
        return g;
    return std::min(h * e / (1.0 - h), g);
}

// The rows of the region weights and limits that the index column picks.
void pick_rows(const VArray& indices, const VArray& weights, const VArray& limits, VArray& picked_weights,
               VArray& picked_limits)
{
    const int n = indices.inq_length();
    if (n == 0) {
        picked_weights = VArray();
        picked_limits = VArray();
        return;
    }
    const int cols = weights.inq_no_cols();
    picked_weights = VArray(n, cols);
    picked_limits = VArray(n, 1);
    for (int r = 0; r < n; ++r) {
        const int k = static_cast<int>(indices(r));
        for (int c = 0; c < cols; ++c)
            picked_weights(r, c) = weights(k, c);
        picked_limits(r) = limits(k);
    }
}

const VPoint2DVec& empty_points()
{
    static const VPoint2DVec empty;
    return empty;
}

// The 2 x 2 matrix of four values, its logarithm or exponential back into them.
void log_in_place(double* m)
{
    VArray a(2, 2, m);
    a.matrix_log();
    if (a.inq_length() == 4)
        std::copy(a.inq_data_ptr(), a.inq_data_ptr() + 4, m);
}

void exp_in_place(double* m)
{
    VArray a(2, 2, m);
    a.matrix_exp();
    if (a.inq_length() == 4)
        std::copy(a.inq_data_ptr(), a.inq_data_ptr() + 4, m);
}

} // namespace

VTransform2DConstrainedMLSBase::VTransform2DConstrainedMLSBase(std::shared_ptr<VWarpConstraintManager> manager)
    : VTransform2DConstrainedMLSBase(std::move(manager), true)
{
}

VTransform2DConstrainedMLSBase::VTransform2DConstrainedMLSBase(std::shared_ptr<VWarpConstraintManager> manager,
                                                               bool blend)
    : constraint_manager(std::move(manager)), blend_mode(blend),
      region_cache(std::make_unique<ConstrainedMLSRegionCache>())
{
}

VTransform2DConstrainedMLSBase::~VTransform2DConstrainedMLSBase() = default;

void VTransform2DConstrainedMLSBase::set_identity()
{
    output_control_points.reset();
    output_mesh.reset();
    if (!input_control_points) {
        const VPoint2DVec corners{VRect()};
        input_control_points = std::make_unique<VPoint2DVec>(corners);
    }
    output_control_points = std::make_unique<VPoint2DVec>(*input_control_points);
}

bool VTransform2DConstrainedMLSBase::is_identity() const
{
    if (!input_control_points || !output_control_points)
        return !input_control_points && !output_control_points;
    return *input_control_points == *output_control_points;
}

VPoint2D VTransform2DConstrainedMLSBase::apply(const VPoint2D&) const
{
    return VPoint2D();
}

VXmlNode VTransform2DConstrainedMLSBase::write_params_to_xml(VXmlDoc&, VString) const
{
    return VXmlNode();
}

bool VTransform2DConstrainedMLSBase::read_params_from_xml(const VXmlNode&)
{
    return true;
}

void VTransform2DConstrainedMLSBase::set_control_points(const VPoint2DVec& input, const VPoint2DVec& output)
{
    if (input_control_points && output_control_points && *input_control_points == input &&
        *output_control_points == output)
        return;
    vertex_coefficients.reset();
    vertex_input_centroids.reset();
    degenerate_vertices.clear();
    output_mesh.reset();
    input_control_points = std::make_unique<VPoint2DVec>(input);
    output_control_points = std::make_unique<VPoint2DVec>(output);
    if (constraint_manager)
        constraint_manager->clear_control_point_caches();
}

void VTransform2DConstrainedMLSBase::set_control_points(const VPoint2DVec& points)
{
    set_control_points(points, points);
}

void VTransform2DConstrainedMLSBase::set_mesh_points(const VPoint2DVec& points)
{
    if (mesh_points && *mesh_points == points)
        return;
    output_mesh.reset();
    vertex_coefficients.reset();
    vertex_input_centroids.reset();
    degenerate_vertices.clear();
    mesh_points = std::make_unique<VPoint2DVec>(points);
    if (constraint_manager)
        constraint_manager->clear_mesh_caches();
}

void VTransform2DConstrainedMLSBase::set_output_control_points(const VPoint2DVec& points)
{
    if (!input_control_points || points.size() != input_control_points->size()) {
        report_diagnostic("VTransform2DConstrainedMLSBase:set_output_control_points: Output number of control "
                          "points does not match input, not updating\n");
        return;
    }
    if (output_control_points && *output_control_points == points)
        return;
    output_mesh.reset();
    output_control_points = std::make_unique<VPoint2DVec>(points);
}

void VTransform2DConstrainedMLSBase::set_constraint_manager(std::shared_ptr<VWarpConstraintManager> manager)
{
    constraint_manager = std::move(manager);
    vertex_coefficients.reset();
    vertex_input_centroids.reset();
    degenerate_vertices.clear();
    output_mesh.reset();
}

void VTransform2DConstrainedMLSBase::clear_preprocessing()
{
    vertex_coefficients.reset();
    vertex_input_centroids.reset();
    degenerate_vertices.clear();
}

void VTransform2DConstrainedMLSBase::clear_output_mesh()
{
    output_mesh.reset();
}

VPoint2DVec VTransform2DConstrainedMLSBase::inq_mesh_points() const
{
    return mesh_points ? *mesh_points : VPoint2DVec();
}

void VTransform2DConstrainedMLSBase::preprocess()
{
    if (blend_mode)
        preprocess_blend_mode();
    else
        preprocess_point_mode();
}

bool VTransform2DConstrainedMLSBase::is_missing_for_preprocessing() const
{
    if (constraint_manager && mesh_points && input_control_points)
        return false;
    report_diagnostic("VTransform2DConstrainedMLSAff::preprocess: A necessary member variable is not instantiated. "
                      "NULL pointer returned");
    return true;
}

VPoint2D VTransform2DConstrainedMLSBase::inq_weighted_centroid(const VPoint2DVec& points, const VArray& weights,
                                                               int row)
{
    double sx = 0.0, sy = 0.0, sw = 0.0;
    for (int j = 0; j < points.size(); ++j) {
        const double w = weights(row, j);
        sx += w * points[j].x;
        sy += w * points[j].y;
        sw += w;
    }
    return VPoint2D(sx / sw, sy / sw);
}

const VPoint2DVec* VTransform2DConstrainedMLSBase::calculate_output_mesh()
{
    if (output_mesh)
        return output_mesh.get();
    if (!constraint_manager || !mesh_points || !output_control_points || !input_control_points) {
        report_diagnostic("VTransform2DConstrainedMLSBase::calculate_output_mesh: A necessary member variable is "
                          "not instantiates. NULL pointer returned");
        return &empty_points();
    }
    return blend_mode ? calculate_output_mesh_blend() : calculate_output_mesh_point();
}

void VTransform2DConstrainedMLSBase::update_region_cache()
{
    VWarpConstraintManager& manager = *constraint_manager;
    ConstrainedMLSRegionCache& cache = *region_cache;
    cache.region_limits = manager.inq_region_limits();
    cache.region_weights = manager.inq_region_weights(*mesh_points);
    cache.linear_region_indices = manager.inq_linear_indices();
    pick_rows(cache.linear_region_indices, cache.region_weights, cache.region_limits, cache.linear_region_weights,
              cache.linear_region_limits);
    cache.nonlinear_region_indices = manager.inq_nonlinear_indices();
    pick_rows(cache.nonlinear_region_indices, cache.region_weights, cache.region_limits,
              cache.nonlinear_region_weights, cache.nonlinear_region_limits);
    cache.weight_matrix = &manager.inq_weight_matrix(*input_control_points, *mesh_points, false);
    cache.free_vertex_flags = &manager.inq_free_vertex_flags(*mesh_points);
    cache.control_point_count = output_control_points->size();
    cache.vertex_count = output_mesh->size();
    cache.linear_region_log_matrices = manager.inq_linear_matrices();
    for (VArray& m : cache.linear_region_log_matrices)
        m.matrix_log();
    cache.linear_region_offsets = manager.inq_linear_offsets();
}

const VPoint2DVec* VTransform2DConstrainedMLSBase::calculate_output_mesh_blend()
{
    preprocess();
    if (!vertex_coefficients)
        return &empty_points();
    output_mesh = std::make_unique<VPoint2DVec>(*mesh_points);
    VWarpConstraintManager& manager = *constraint_manager;
    manager.calculate_region_vertices(*input_control_points, *output_control_points, *mesh_points, *output_mesh);
    update_region_cache();
    ConstrainedMLSRegionCache& cache = *region_cache;

    const int nvert = cache.vertex_count;
    const int ncp = cache.control_point_count;
    const VArray& w = *cache.weight_matrix;
    const VArray& flags = *cache.free_vertex_flags;
    if (static_cast<int>(vertex_log_matrices.size()) != nvert) {
        vertex_log_matrices.resize(static_cast<std::size_t>(nvert));
        for (VArray& m : vertex_log_matrices)
            m = VArray(2, 2);
    }
    const int threads = std::max(1, omp_get_max_threads());
    cache.thread_matrices.assign(static_cast<std::size_t>(threads), VArray(2, 2));
    cache.thread_region_matrices.assign(static_cast<std::size_t>(threads), VArray(2, 2));
    cache.thread_region_translations.assign(static_cast<std::size_t>(threads), VArray(2, 1));
    if (w.inq_no_rows() < nvert || w.inq_no_cols() < ncp || flags.inq_length() < nvert)
        return output_mesh.get();

    const int region_count = manager.inq_constraint_count();
    const VPoint2DVec& q = *output_control_points;
    const VPoint2DVec& v = *mesh_points;
    const VArray& b = *vertex_coefficients;
    VPoint2DVec& out = *output_mesh;

#pragma omp parallel for schedule(static)
    for (int i = 0; i < nvert; ++i) {
        const double flag = flags(i);
        if (flag == 0.0 || std::isnan(flag))
            continue;
        const int thread = omp_get_thread_num();
        double* l = cache.thread_matrices[static_cast<std::size_t>(thread)].inq_data_ptr();
        double e = 0.0;
        int n = 0;
        double qx = 0.0, qy = 0.0;
        for (int j = 0; j < ncp; ++j) {
            const double wij = w(i, j);
            e += wij;
            qx += wij * q[j].x;
            qy += wij * q[j].y;
            if (wij > 0.0)
                ++n;
        }
        const VPoint2D p_star = (*vertex_input_centroids)[i];
        if (n == 0 && !(e > 0.0))
            continue;
        qx /= e;
        qy /= e;
        if ((n >= 1 && n <= 2) || degenerate_vertices[static_cast<std::size_t>(i)]) {
            out[i] = VPoint2D(v[i].x + qx - p_star.x, v[i].y + qy - p_star.y);
            continue;
        }
        if (e <= 0.0)
            continue;
        l[0] = l[1] = l[2] = l[3] = 0.0;
        for (int j = 0; j < ncp; ++j) {
            const double bx = b(j, 0, i), by = b(j, 1, i);
            if (bx == 0.0 && by == 0.0)
                continue;
            const double dx = q[j].x - qx, dy = q[j].y - qy;
            l[0] += dx * bx;
            l[1] += dx * by;
            l[2] += dy * bx;
            l[3] += dy * by;
        }
        const double f = manager.inq_vertex_fixity(i);
        double a = 0.0;
        if (f > 0.0) {
            a = f;
            e = 1.0 - f;
        } else {
            for (int k = 0; k < region_count; ++k)
                a += share(cache.region_limits(k), e, cache.region_weights(k, i));
        }
        const double lambda = e / (a + e);
        double t[2] = {qx - (l[0] * p_star.x + l[1] * p_star.y), qy - (l[2] * p_star.x + l[3] * p_star.y)};
        t[0] *= lambda;
        t[1] *= lambda;
        double* log_matrix = vertex_log_matrices[static_cast<std::size_t>(i)].inq_data_ptr();
        if (lambda >= 0.99) {
            std::copy(l, l + 4, log_matrix);
            log_in_place(log_matrix);
        } else {
            log_in_place(l);
            for (int c = 0; c < 4; ++c)
                l[c] *= lambda;
            if (f > 0.0)
                add_fixity_region_transform(i, f, l, t, thread);
            else
                add_region_transforms(i, e, a + e, l, t, thread);
            std::copy(l, l + 4, log_matrix);
            exp_in_place(l);
        }
        out[i] = VPoint2D(l[0] * v[i].x + l[1] * v[i].y + t[0], l[2] * v[i].x + l[3] * v[i].y + t[1]);
    }
    return output_mesh.get();
}

void VTransform2DConstrainedMLSBase::add_linear_region(int position, double c, double* log_matrix,
                                                       double* translation) const
{
    const ConstrainedMLSRegionCache& cache = *region_cache;
    if (position >= static_cast<int>(cache.linear_region_log_matrices.size()) ||
        position >= cache.linear_region_offsets.size())
        return;
    const VArray& m = cache.linear_region_log_matrices[static_cast<std::size_t>(position)];
    for (int k = 0; k < 4 && m.inq_length() == 4; ++k)
        log_matrix[k] += c * m(k);
    translation[0] += c * cache.linear_region_offsets[position].x;
    translation[1] += c * cache.linear_region_offsets[position].y;
}

void VTransform2DConstrainedMLSBase::add_nonlinear_region(int vertex, int region, double c, double* log_matrix,
                                                          double* translation, int thread)
{
    ConstrainedMLSRegionCache& cache = *region_cache;
    VArray& m = cache.thread_region_matrices[static_cast<std::size_t>(thread)];
    VArray& u = cache.thread_region_translations[static_cast<std::size_t>(thread)];
    constraint_manager->calculate_constrained_transformation_at_mesh_index(vertex, region, m, u);
    if (m.inq_length() != 4 || u.inq_length() != 2)
        return;
    for (int k = 0; k < 4; ++k)
        log_matrix[k] += c * m(k);
    translation[0] += c * u(0);
    translation[1] += c * u(1);
}

void VTransform2DConstrainedMLSBase::add_region_transforms(int vertex, double e, double total, double* log_matrix,
                                                           double* translation, int thread)
{
    const ConstrainedMLSRegionCache& cache = *region_cache;
    for (int r = 0; r < cache.linear_region_indices.inq_length(); ++r) {
        const double c = share(cache.linear_region_limits(r), e, cache.linear_region_weights(r, vertex)) / total;
        if (c > 0.01)
            add_linear_region(r, c, log_matrix, translation);
    }
    for (int r = 0; r < cache.nonlinear_region_indices.inq_length(); ++r) {
        const double c =
            share(cache.nonlinear_region_limits(r), e, cache.nonlinear_region_weights(r, vertex)) / total;
        if (c > 0.01)
            add_nonlinear_region(vertex, static_cast<int>(cache.nonlinear_region_indices(r)), c, log_matrix,
                                 translation, thread);
    }
}

void VTransform2DConstrainedMLSBase::add_fixity_region_transform(int vertex, double fixity, double* log_matrix,
                                                                 double* translation, int thread)
{
    const ConstrainedMLSRegionCache& cache = *region_cache;
    const int r = constraint_manager->inq_vertex_label(vertex);
    // A vertex held in part by no labelled region gets nothing from regions.
    if (r < 0 || r >= constraint_manager->inq_constraint_count())
        return;
    if (!constraint_manager->is_linear_constraint(r)) {
        add_nonlinear_region(vertex, r, fixity, log_matrix, translation, thread);
        return;
    }
    int position = 0;
    for (int k = 0; k < cache.linear_region_indices.inq_length(); ++k)
        if (static_cast<int>(cache.linear_region_indices(k)) == r) {
            position = k;
            break;
        }
    add_linear_region(position, fixity, log_matrix, translation);
}

const VPoint2DVec* VTransform2DConstrainedMLSBase::calculate_output_mesh_point()
{
    preprocess();
    if (!vertex_coefficients)
        return &empty_points();
    VWarpConstraintManager& manager = *constraint_manager;
    output_mesh = std::make_unique<VPoint2DVec>(*mesh_points);
    const VArray& w = manager.inq_weight_matrix(*input_control_points, *mesh_points, regions_as_control_points);
    manager.calculate_region_vertices(*input_control_points, *output_control_points, *mesh_points, *output_mesh);
    const VArray& flags = manager.inq_free_vertex_flags(*mesh_points);
    VPoint2DVec targets = *output_control_points;
    if (regions_as_control_points)
        targets.append(manager.inq_linear_offsets());
    const int nvert = mesh_points->size();
    const int ncp = output_control_points->size();
    const int nsources = std::min(targets.size(), vertex_coefficients->inq_no_cols());
    if (w.inq_no_rows() < nvert || w.inq_no_cols() < ncp || flags.inq_length() < nvert)
        return output_mesh.get();
    const VArray& a = *vertex_coefficients;
    const VPoint2DVec& v = *mesh_points;
    VPoint2DVec& out = *output_mesh;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < nvert; ++i) {
        const double flag = flags(i);
        if (flag == 0.0 || std::isnan(flag))
            continue;
        bool any = false;
        for (int j = 0; j < w.inq_no_cols() && !any; ++j)
            any = w(i, j) != 0.0 && !std::isnan(w(i, j));
        if (!any)
            continue;
        double qx = 0.0, qy = 0.0, sw = 0.0;
        for (int j = 0; j < ncp; ++j) {
            qx += w(i, j) * targets[j].x;
            qy += w(i, j) * targets[j].y;
            sw += w(i, j);
        }
        qx /= sw;
        qy /= sw;
        if (degenerate_vertices[static_cast<std::size_t>(i)]) {
            const VPoint2D p_star = inq_weighted_centroid(*input_control_points, w, i);
            out[i] = VPoint2D(v[i].x + qx - p_star.x, v[i].y + qy - p_star.y);
            continue;
        }
        double ox = qx, oy = qy;
        for (int j = 0; j < nsources; ++j) {
            const double c = a(i, j);
            if (c == 0.0)
                continue;
            ox += c * (targets[j].x - qx);
            oy += c * (targets[j].y - qy);
        }
        out[i] = VPoint2D(ox, oy);
    }
    return output_mesh.get();
}

} // namespace OrvixVisionLib
