/*
 * Computes where each mesh vertex goes when the control points move and the regions of the
 * constraint manager hold parts of the picture together. The setters compare their input with what
 * is stored and drop just the results that depend on it; calculate_output_mesh then prepares the
 * coefficients through the derived class, lets the manager handle the region vertices and fills in
 * the free vertices in parallel. In blend mode a vertex gets a fitted linear map that is mixed
 * with the region maps through matrix logarithms, while point mode combines the targets with
 * precomputed scalars. The finished mesh is kept until something drops it.
 */
#include "Vision/OrvixVisionLib/ConstrainedWarp/VTransform2DConstrainedMLSBase.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VMatrix2x2.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <emmintrin.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace OrvixVisionLib {

// What the blend-mode output reads of the regions, filled from the manager
// before the per-vertex loop.
struct ConstrainedMLSRegionCache {
    // Entries here and in region_weights go by region number; the linear and nonlinear arrays
    // below go by position in their index column, so the two kinds of index must not be mixed.
    VArray region_limits;
    VArray region_weights;
    VArray linear_region_weights;
    VArray nonlinear_region_weights;
    VArray linear_region_limits;
    VArray nonlinear_region_limits;
    VArray linear_region_indices;
    VArray nonlinear_region_indices;
    // Borrowed from the manager, as is free_vertex_flags, and fetched again by update_region_cache
    // for each blend output; neither is owned here.
    const VArray* weight_matrix = nullptr;
    const VArray* free_vertex_flags = nullptr;
    int control_point_count = 0;
    int vertex_count = 0;
    // Same order as linear_region_indices, so one position picks the matrix, its logarithm and its
    // offset.
    std::vector<VArray> linear_region_log_matrices;
    // The linear parts themselves, for vertices blended without logarithms.
    std::vector<VArray> linear_region_matrices;
    VPoint2DVec linear_region_offsets;
    // Per OpenMP thread.
    std::vector<VArray> thread_region_matrices;
    // Scratch for add_nonlinear_region, indexed by thread number so that parallel vertices do not
    // overwrite each other's region transform.
    std::vector<VArray> thread_region_translations;
};

namespace {

// A region's part of the blend against the control points' total weight e.
double share(double h, double e, double g)
{
    // A limit of 1 or more means no cap, and returning here also keeps 1 - h from reaching zero in
    // the division.
    if (h >= 1.0)
        return g;
    // h * e / (1 - h) is the weight that gives the region exactly the fraction h against e. With h
    // = 0.5, e = 2 and g = 5 the result is 2, half of the total of 4; with g = 1 the region's own
    // weight is below the cap and is used.
    return std::min(h * e / (1.0 - h), g);
}

// The rows of the region weights and limits that the index column picks.
void pick_rows(const VArray& indices, const VArray& weights, const VArray& limits, VArray& picked_weights,
               VArray& picked_limits)
{
    const int n = indices.inq_length();
    // With no region of this kind the outputs are emptied, so that rows from an earlier call do
    // not linger.
    if (n == 0) {
        picked_weights = VArray();
        picked_limits = VArray();
        return;
    }
    const int cols = weights.inq_no_cols();
    picked_weights = VArray(n, cols);
    picked_limits = VArray(n, 1);
    for (int r = 0; r < n; ++r) {
        // Row r of the picked arrays belongs to region k; the index column holds region numbers as
        // array values, hence the cast.
        const int k = static_cast<int>(indices(r));
        for (int c = 0; c < cols; ++c)
            picked_weights(r, c) = weights(k, c);
        picked_limits(r) = limits(k);
    }
}

const VPoint2DVec& empty_points()
{
    // One shared instance lets the output functions return a valid pointer to zero points when no
    // mesh can be made, rather than null.
    static const VPoint2DVec empty;
    return empty;
}

// Vertices whose sums over the control points are formed together: two pairs, a pair to a
// vector register.
constexpr int vertex_group = 4;

// Where a vertex's weights (one per control point) and coefficient pairs (bx, by per
// control point) start.
struct VertexRows
{
    const double* weights;
    // Strides count doubles, not bytes.
    std::size_t weight_stride;
    const double* coefficients;
    std::size_t coefficient_stride;

    // Widening before the multiplication keeps large meshes from overflowing: row 50000 with a
    // stride of 50000 starts at element 2500000000, past the range of a 32-bit int.
    const double* weight_row(int i) const { return weights + static_cast<std::size_t>(i) * weight_stride; }
    const double* coefficient_row(int i) const
    {
        return coefficients + static_cast<std::size_t>(i) * coefficient_stride;
    }
};

// One vertex's sums over the control points: the weights, the weighted targets and the
// number of positive weights.
struct ControlPointSums
{
    double e = 0.0;
    // qx and qy start as weighted sums; calculate_output_mesh_blend later divides them by e in
    // place, after which they are the centroid of the targets.
    double qx = 0.0;
    double qy = 0.0;
    int n = 0;
};

// The sums of the vertices' weight rows, each added in control-point order.
void add_weighted_targets(const VertexRows& rows, const int* vertices, const VPoint2DVec& q, int ncp,
                          ControlPointSums* sums)
{
    // The two registers of two lanes are written out by hand below, so another group size needs
    // new code here and in add_centred_products.
    static_assert(vertex_group == 4);
    const double* w[vertex_group];
    for (int k = 0; k < vertex_group; ++k)
        w[k] = rows.weight_row(vertices[k]);
    const __m128d zero = _mm_setzero_pd();
    __m128d e[2] = {zero, zero}, x[2] = {zero, zero}, y[2] = {zero, zero};
    __m128i n[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
    for (int j = 0; j < ncp; ++j) {
        const __m128d px = _mm_set1_pd(q[j].x), py = _mm_set1_pd(q[j].y);
        for (int h = 0; h < 2; ++h) {
            // The low lane takes vertex 2h and the high lane vertex 2h + 1, both for control point
            // j. These loads need no alignment, so any row start will do.
            const __m128d wj = _mm_loadh_pd(_mm_load_sd(w[2 * h] + j), w[2 * h + 1] + j);
            e[h] = _mm_add_pd(e[h], wj);
            x[h] = _mm_add_pd(x[h], _mm_mul_pd(wj, px));
            y[h] = _mm_add_pd(y[h], _mm_mul_pd(wj, py));
            // A positive weight's lane is all ones: minus one.
            n[h] = _mm_sub_epi64(n[h], _mm_castpd_si128(_mm_cmpgt_pd(wj, zero)));
        }
    }
    for (int h = 0; h < 2; ++h) {
        // _mm_store_pd and _mm_store_si128 require 16-byte aligned memory.
        alignas(16) double se[2], sx[2], sy[2];
        alignas(16) std::int64_t sn[2];
        _mm_store_pd(se, e[h]);
        _mm_store_pd(sx, x[h]);
        _mm_store_pd(sy, y[h]);
        _mm_store_si128(reinterpret_cast<__m128i*>(sn), n[h]);
        // Lane k of register h belongs to vertex 2h + k, the reverse of how the weights were
        // loaded.
        for (int k = 0; k < 2; ++k)
            sums[2 * h + k] = {se[k], sx[k], sy[k], static_cast<int>(sn[k])};
    }
}

// For the vertices, the sum over the control points of (q_j - centre) b_j^T with the
// vertex's coefficient pairs b_j, each of the four sums added in control-point order and
// pairs of zero coefficients left out. `zeros_add_nothing`: the targets and centres are
// finite, so that a left-out pair's products are exact zeros and may be added.
void add_centred_products(const VertexRows& rows, const int* vertices, const double (*centres)[2],
                          const VPoint2DVec& q, int ncp, bool zeros_add_nothing, double (*matrices)[4])
{
    static_assert(vertex_group == 4);
    const double* b[vertex_group];
    for (int k = 0; k < vertex_group; ++k)
        b[k] = rows.coefficient_row(vertices[k]);
    // With an infinite or NaN target or centre, a zero coefficient would still contribute NaN,
    // since 0 times infinity is NaN. One such control point would then spoil vertices it has no
    // influence on, so its zero pairs are skipped explicitly.
    if (!zeros_add_nothing) {
        for (int k = 0; k < vertex_group; ++k) {
            double* l = matrices[k];
            l[0] = l[1] = l[2] = l[3] = 0.0;
            for (int j = 0; j < ncp; ++j) {
                const double bx = b[k][2 * j], by = b[k][2 * j + 1];
                if (bx == 0.0 && by == 0.0)
                    continue;
                const double dx = q[j].x - centres[k][0], dy = q[j].y - centres[k][1];
                // Row-major: the first two entries give the output x from the input x and y, the
                // last two the output y.
                l[0] += dx * bx;
                l[1] += dx * by;
                l[2] += dy * bx;
                l[3] += dy * by;
            }
        }
        return;
    }
    const __m128d zero = _mm_setzero_pd();
    __m128d cx[2], cy[2];
    __m128d l[2][4];
    for (int h = 0; h < 2; ++h) {
        cx[h] = _mm_setr_pd(centres[2 * h][0], centres[2 * h + 1][0]);
        cy[h] = _mm_setr_pd(centres[2 * h][1], centres[2 * h + 1][1]);
        for (int c = 0; c < 4; ++c)
            l[h][c] = zero;
    }
    for (int j = 0; j < ncp; ++j) {
        const __m128d px = _mm_set1_pd(q[j].x), py = _mm_set1_pd(q[j].y);
        for (int h = 0; h < 2; ++h) {
            const __m128d first = _mm_loadu_pd(b[2 * h] + 2 * j), second = _mm_loadu_pd(b[2 * h + 1] + 2 * j);
            // Each load brings bx and by of one vertex; unpacking regroups them into both
            // vertices' bx and both vertices' by, matching the lane order of the centres.
            const __m128d bx = _mm_unpacklo_pd(first, second), by = _mm_unpackhi_pd(first, second);
            const __m128d dx = _mm_sub_pd(px, cx[h]), dy = _mm_sub_pd(py, cy[h]);
            l[h][0] = _mm_add_pd(l[h][0], _mm_mul_pd(dx, bx));
            l[h][1] = _mm_add_pd(l[h][1], _mm_mul_pd(dx, by));
            l[h][2] = _mm_add_pd(l[h][2], _mm_mul_pd(dy, bx));
            l[h][3] = _mm_add_pd(l[h][3], _mm_mul_pd(dy, by));
        }
    }
    for (int h = 0; h < 2; ++h)
        for (int c = 0; c < 4; ++c) {
            alignas(16) double lanes[2];
            _mm_store_pd(lanes, l[h][c]);
            matrices[2 * h][c] = lanes[0];
            matrices[2 * h + 1][c] = lanes[1];
        }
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
    drop_output_mesh();
    // Without control points the corners of a default VRect stand in, so that input and output
    // have equal counts afterwards.
    if (!input_control_points) {
        const VPoint2DVec corners{VRect()};
        input_control_points = std::make_unique<VPoint2DVec>(corners);
    }
    output_control_points = std::make_unique<VPoint2DVec>(*input_control_points);
}

bool VTransform2DConstrainedMLSBase::is_identity() const
{
    // Both sets missing counts as identity, one missing does not. The comparison covers the
    // control points alone; the manager's regions are not consulted.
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
    // Setting the same points again keeps the coefficients and the finished mesh.
    if (input_control_points && output_control_points && *input_control_points == input &&
        *output_control_points == output)
        return;
    // The coefficients go even if just the output points differ; set_output_control_points is the
    // call that keeps them.
    vertex_coefficients.reset();
    vertex_input_centroids.reset();
    degenerate_vertices.clear();
    drop_output_mesh();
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
    // A new mesh changes every per-vertex result, here and in the manager's mesh caches, while the
    // control points stay.
    drop_output_mesh();
    vertex_coefficients.reset();
    vertex_input_centroids.reset();
    degenerate_vertices.clear();
    mesh_points = std::make_unique<VPoint2DVec>(points);
    if (constraint_manager)
        constraint_manager->clear_mesh_caches();
}

void VTransform2DConstrainedMLSBase::set_output_control_points(const VPoint2DVec& points)
{
    // Coefficients and weights are indexed by input control point, so an output set of another
    // size could not be paired with them. The previous output points remain in force after a
    // refusal.
    if (!input_control_points || points.size() != input_control_points->size()) {
        report_diagnostic("VTransform2DConstrainedMLSBase:set_output_control_points: Output number of control "
                          "points does not match input, not updating\n");
        return;
    }
    if (output_control_points && *output_control_points == points)
        return;
    // The coefficients do not involve the targets, so the next calculate_output_mesh reuses them
    // and repeats just the sums.
    drop_output_mesh();
    output_control_points = std::make_unique<VPoint2DVec>(points);
}

void VTransform2DConstrainedMLSBase::set_constraint_manager(std::shared_ptr<VWarpConstraintManager> manager)
{
    constraint_manager = std::move(manager);
    // The coefficients were built from the former manager's weights and would not match the new
    // ones.
    vertex_coefficients.reset();
    vertex_input_centroids.reset();
    degenerate_vertices.clear();
    drop_output_mesh();
}

void VTransform2DConstrainedMLSBase::clear_preprocessing()
{
    // The finished output mesh is left alone, and calculate_output_mesh keeps returning it until
    // it is dropped; call clear_output_mesh as well to force a new result.
    vertex_coefficients.reset();
    vertex_input_centroids.reset();
    degenerate_vertices.clear();
}

void VTransform2DConstrainedMLSBase::clear_output_mesh()
{
    drop_output_mesh();
}

VPoint2DVec VTransform2DConstrainedMLSBase::inq_mesh_points() const
{
    return mesh_points ? *mesh_points : VPoint2DVec();
}

void VTransform2DConstrainedMLSBase::preprocess()
{
    // The two modes give vertex_coefficients different shapes: control points by 2 by vertices for
    // blend mode, vertices by sources for point mode. The output function must therefore follow
    // the same mode.
    if (blend_mode)
        preprocess_blend_mode();
    else
        preprocess_point_mode();
}

bool VTransform2DConstrainedMLSBase::is_missing_for_preprocessing() const
{
    // The output points are not required, because preparation works from the sources alone.
    if (constraint_manager && mesh_points && input_control_points)
        return false;
    report_diagnostic("VTransform2DConstrainedMLSAff::preprocess: A necessary member variable is not instantiated. "
                      "NULL pointer returned");
    return true;
}

VPoint2D VTransform2DConstrainedMLSBase::inq_weighted_centroid(const VPoint2DVec& points, const VArray& weights,
                                                               int row)
{
    // The row's weights must not sum to zero, which callers check beforehand. Points at x = 0 and
    // x = 10 with weights 1 and 3 give 30 / 4 = 7.5.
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
    // The pointer refers to a buffer this object owns and may refill after a later change, so a
    // caller that wants to keep the points needs a copy.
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
    // Requested without regions as control points, exactly as in preprocess_blend_mode, so that
    // weights and coefficients describe the same sources.
    cache.weight_matrix = &manager.inq_weight_matrix(*input_control_points, *mesh_points, false);
    cache.free_vertex_flags = &manager.inq_free_vertex_flags(*mesh_points);
    cache.control_point_count = output_control_points->size();
    // Reads output_mesh, so start_output_mesh has to run before this function.
    cache.vertex_count = output_mesh->size();
    cache.linear_region_matrices = manager.inq_linear_matrices();
    // The logarithms are taken on a copy; the plain matrices are still needed for vertices whose
    // own fit has no real logarithm.
    cache.linear_region_log_matrices = cache.linear_region_matrices;
    for (VArray& m : cache.linear_region_log_matrices)
        m.matrix_log();
    cache.linear_region_offsets = manager.inq_linear_offsets();
}

void VTransform2DConstrainedMLSBase::drop_output_mesh()
{
    // The old mesh is kept as a spare buffer. Without the test, a second drop in a row would
    // replace that spare with null.
    if (output_mesh)
        spare_output_mesh = std::move(output_mesh);
}

void VTransform2DConstrainedMLSBase::start_output_mesh()
{
    drop_output_mesh();
    // The new mesh starts as a copy of the mesh points, so a vertex that the later steps skip
    // stays at its original place.
    if (spare_output_mesh && spare_output_mesh->size() == mesh_points->size()) {
        // Copy assignment into a vector of the same length keeps its storage.
        *spare_output_mesh = *mesh_points;
        output_mesh = std::move(spare_output_mesh);
    } else {
        spare_output_mesh.reset();
        output_mesh = std::make_unique<VPoint2DVec>(*mesh_points);
    }
}

const VPoint2DVec* VTransform2DConstrainedMLSBase::calculate_output_mesh_blend()
{
    preprocess();
    if (!vertex_coefficients)
        return &empty_points();
    start_output_mesh();
    VWarpConstraintManager& manager = *constraint_manager;
    // Runs before the vertex loop, which leaves vertices with a zero flag untouched; those keep
    // whatever output_mesh holds after this call.
    manager.calculate_region_vertices(*input_control_points, *output_control_points, *mesh_points, *output_mesh);
    update_region_cache();
    ConstrainedMLSRegionCache& cache = *region_cache;

    const int nvert = cache.vertex_count;
    const int ncp = cache.control_point_count;
    const VArray& w = *cache.weight_matrix;
    const VArray& flags = *cache.free_vertex_flags;
    // Allocated before the parallel loop, so that each thread just writes into the storage of its
    // own vertices.
    if (static_cast<int>(vertex_log_matrices.size()) != nvert) {
        vertex_log_matrices.resize(static_cast<std::size_t>(nvert));
        for (VArray& m : vertex_log_matrices)
            m = VArray(2, 2);
    }
    // Sized by the maximum thread count, because the loop indexes these arrays with
    // omp_get_thread_num.
    const int threads = std::max(1, omp_get_max_threads());
    cache.thread_region_matrices.assign(static_cast<std::size_t>(threads), VArray(2, 2));
    cache.thread_region_translations.assign(static_cast<std::size_t>(threads), VArray(2, 1));
    if (w.inq_no_rows() < nvert || w.inq_no_cols() < ncp || flags.inq_length() < nvert)
        return output_mesh.get();

    const int region_count = manager.inq_constraint_count();
    const VPoint2DVec& q = *output_control_points;
    const VPoint2DVec& v = *mesh_points;
    const VArray& b = *vertex_coefficients;
    VPoint2DVec& out = *output_mesh;

    // The sums below go through raw pointers and strides, so the shape has to be verified here.
    if (b.inq_no_cols() != 2 || b.inq_no_rows() < ncp || b.inq_no_layers() < nvert)
        return output_mesh.get();
    // Two long chains of additions over the control points per vertex: a group of
    // vertices is summed at once, two vertices to a vector register, each vertex's sums
    // added in control-point order as alone. Left-out coefficient pairs (both 0) add
    // exact zeros, which change no sum while the targets are finite; otherwise the
    // pairs are skipped one by one.
    bool finite_targets = true;
    for (int j = 0; j < ncp; ++j)
        finite_targets = finite_targets && std::isfinite(q[j].x) && std::isfinite(q[j].y);
    const VertexRows rows_of{w.inq_data_ptr(), static_cast<std::size_t>(w.inq_no_cols()), b.inq_data_ptr(),
                             2 * static_cast<std::size_t>(b.inq_no_rows())};
    // Rounded up: 10 vertices make 13 / 4 = 3 groups, the last holding 2.
    const int groups = (nvert + vertex_group - 1) / vertex_group;
#pragma omp parallel for schedule(static)
    for (int g = 0; g < groups; ++g) {
        const int first = g * vertex_group;
        const int count = std::min(vertex_group, nvert - first);
        int members[vertex_group];
        // A short last group repeats its final vertex so that the four-wide sums read valid rows.
        // With 10 vertices the last group is 8, 9, 9, 9, and the results beyond count are ignored.
        for (int k = 0; k < vertex_group; ++k)
            members[k] = first + std::min(k, count - 1);
        ControlPointSums sums[vertex_group];
        add_weighted_targets(rows_of, members, q, ncp, sums);

        // The vertices that go on to the fitted matrix, with their centroids.
        int fitted[vertex_group];
        int fitted_count = 0;
        for (int k = 0; k < count; ++k) {
            const int i = first + k;
            // A zero or NaN flag means the vertex is not free and keeps its present position in
            // the output mesh.
            const double flag = flags(i);
            if (flag == 0.0 || std::isnan(flag))
                continue;
            ControlPointSums& c = sums[k];
            const VPoint2D p_star = (*vertex_input_centroids)[i];
            // Leaves before the division below when no control point has weight here.
            if (c.n == 0 && !(c.e > 0.0))
                continue;
            c.qx /= c.e;
            c.qy /= c.e;
            // One or two sources, or sources on one line, do not determine an affine map, so the
            // vertex follows the shift of the centroids. With p* = (10, 10) and q* = (12, 9), a
            // vertex at (5, 5) moves to (7, 4).
            if ((c.n >= 1 && c.n <= 2) || degenerate_vertices[static_cast<std::size_t>(i)]) {
                out[i] = VPoint2D(v[i].x + c.qx - p_star.x, v[i].y + c.qy - p_star.y);
                continue;
            }
            if (c.e <= 0.0)
                continue;
            fitted[fitted_count++] = k;
        }
        if (fitted_count == 0)
            continue;
        int vertices[vertex_group];
        double centres[vertex_group][2];
        double matrices[vertex_group][4];
        // Packs the remaining vertices together and pads by repetition again: fitted positions 1
        // and 3 become 1, 3, 3, 3.
        for (int m = 0; m < vertex_group; ++m) {
            const int k = fitted[std::min(m, fitted_count - 1)];
            vertices[m] = first + k;
            centres[m][0] = sums[k].qx;
            centres[m][1] = sums[k].qy;
        }
        // Checked apart from the targets, since a weighted sum can overflow or meet a weight that
        // is not finite even when all targets are finite.
        bool finite_centres = true;
        for (const double* c : centres)
            finite_centres = finite_centres && std::isfinite(c[0]) && std::isfinite(c[1]);
        add_centred_products(rows_of, vertices, centres, q, ncp, finite_targets && finite_centres, matrices);

        const int thread = omp_get_thread_num();
        for (int m = 0; m < fitted_count; ++m) {
            const int i = first + fitted[m];
            const ControlPointSums& c = sums[fitted[m]];
            const VPoint2D p_star = (*vertex_input_centroids)[i];
            const double qx = c.qx, qy = c.qy;
            double e = c.e;
            double* l = matrices[m];
            const double f = manager.inq_vertex_fixity(i);
            double a = 0.0;
            // A positive fixity replaces the region shares: a + e is then 1 and lambda becomes 1 -
            // f, so f = 0.3 leaves 0.7 for the control points.
            if (f > 0.0) {
                a = f;
                e = 1.0 - f;
            } else {
                for (int k = 0; k < region_count; ++k)
                    a += share(cache.region_limits(k), e, cache.region_weights(k, i));
            }
            // The control points' fraction of the blend. With e = 3 and region shares adding up to
            // 1, lambda is 0.75 and the regions divide the remaining 0.25.
            const double lambda = e / (a + e);
            // The translation that carries the source centroid p* onto the target centroid under
            // the fitted matrix. Translations are blended linearly, even where the matrices are
            // blended through logarithms.
            double t[2] = {qx - (l[0] * p_star.x + l[1] * p_star.y), qy - (l[2] * p_star.x + l[3] * p_star.y)};
            t[0] *= lambda;
            t[1] *= lambda;
            double* log_matrix = vertex_log_matrices[static_cast<std::size_t>(i)].inq_data_ptr();
            // A fit that reflects (det < 0) or flattens (det = 0, up to rounding) the
            // picture has no real logarithm: Eigen's would throw the vertex far away or
            // give NaN. Such a vertex blends the maps themselves, not their logarithms,
            // and has no log matrix.
            const double det = l[0] * l[3] - l[1] * l[2];
            const double scale = l[0] * l[0] + l[1] * l[1] + l[2] * l[2] + l[3] * l[3];
            // Comparing with the squared norm makes the test independent of scale, and the
            // negation sends NaN matrices down this branch as well.
            if (!(det > 1e-12 * scale)) {
                // NaN marks the vertex as having no log matrix, so that it cannot be mistaken for
                // a zero logarithm, which would mean identity.
                std::fill(log_matrix, log_matrix + 4, std::numeric_limits<double>::quiet_NaN());
                if (lambda < 0.99) {
                    double blended[4] = {lambda * l[0], lambda * l[1], lambda * l[2], lambda * l[3]};
                    // Counts the fraction really added, because small or unusable region parts are
                    // left out. If lambda is 0.6 and the regions add 0.3, the remaining 0.1 goes
                    // onto the diagonal.
                    double used = lambda;
                    if (f > 0.0)
                        used += add_fixity_region_transform(i, f, blended, t, thread, true);
                    else
                        used += add_region_transforms(i, e, a + e, blended, t, thread, true);
                    // What the regions left out weighs in with the identity, as a zero
                    // logarithm does in the blend of logarithms.
                    const double rest = std::max(0.0, 1.0 - used);
                    blended[0] += rest;
                    blended[3] += rest;
                    std::copy(blended, blended + 4, l);
                }
            } else if (lambda >= 0.99) {
                // The control points dominate here, so the fitted matrix is used unchanged and its
                // logarithm is merely recorded for later readers.
                std::copy(l, l + 4, log_matrix);
                matrix_log_2x2(log_matrix);
            } else {
                // Weighted logarithms are summed and exponentiated once at the end. A fourfold
                // scaling with weight 0.5, blended with the identity, gives exp(0.5 ln 4) = 2, a
                // twofold scaling.
                matrix_log_2x2(l);
                for (int k = 0; k < 4; ++k)
                    l[k] *= lambda;
                if (f > 0.0)
                    add_fixity_region_transform(i, f, l, t, thread, false);
                else
                    add_region_transforms(i, e, a + e, l, t, thread, false);
                // Saved before matrix_exp_2x2 overwrites l with the final matrix.
                std::copy(l, l + 4, log_matrix);
                // A region's logarithm that is not finite leaves the vertex without a map.
                if (!matrix_exp_2x2(l))
                    std::fill(l, l + 4, std::numeric_limits<double>::quiet_NaN());
            }
            out[i] = VPoint2D(l[0] * v[i].x + l[1] * v[i].y + t[0], l[2] * v[i].x + l[3] * v[i].y + t[1]);
        }
    }
    return output_mesh.get();
}

double VTransform2DConstrainedMLSBase::add_linear_region(int position, double c, double* matrix,
                                                         double* translation, bool linear_parts) const
{
    const ConstrainedMLSRegionCache& cache = *region_cache;
    const std::vector<VArray>& matrices =
        linear_parts ? cache.linear_region_matrices : cache.linear_region_log_matrices;
    // position counts within the linear regions and is not a region number. The return value is
    // the fraction added, 0 for an unusable region, and the caller fills up with the identity from
    // it.
    if (position >= static_cast<int>(matrices.size()) || position >= cache.linear_region_offsets.size())
        return 0.0;
    const VArray& m = matrices[static_cast<std::size_t>(position)];
    if (m.inq_length() != 4)
        return 0.0;
    for (int k = 0; k < 4; ++k)
        matrix[k] += c * m(k);
    translation[0] += c * cache.linear_region_offsets[position].x;
    translation[1] += c * cache.linear_region_offsets[position].y;
    return c;
}

double VTransform2DConstrainedMLSBase::add_nonlinear_region(int vertex, int region, double c, double* matrix,
                                                            double* translation, int thread, bool linear_parts)
{
    ConstrainedMLSRegionCache& cache = *region_cache;
    VArray& m = cache.thread_region_matrices[static_cast<std::size_t>(thread)];
    VArray& u = cache.thread_region_translations[static_cast<std::size_t>(thread)];
    // Evaluated anew for this vertex, since a nonlinear region has no single matrix; the result
    // lands in the calling thread's scratch arrays.
    constraint_manager->calculate_constrained_transformation_at_mesh_index(vertex, region, m, u);
    if (m.inq_length() != 4 || u.inq_length() != 2)
        return 0.0;
    // Worked on as a copy because the exponential is taken in place. If it fails, neither matrix
    // nor translation is added and the caller sees 0.
    double part[4] = {m(0), m(1), m(2), m(3)};
    // The region hands over the logarithm of its linear part.
    if (linear_parts && !matrix_exp_2x2(part))
        return 0.0;
    for (int k = 0; k < 4; ++k)
        matrix[k] += c * part[k];
    translation[0] += c * u(0);
    translation[1] += c * u(1);
    return c;
}

double VTransform2DConstrainedMLSBase::add_region_transforms(int vertex, double e, double total, double* matrix,
                                                             double* translation, int thread, bool linear_parts)
{
    const ConstrainedMLSRegionCache& cache = *region_cache;
    double added = 0.0;
    for (int r = 0; r < cache.linear_region_indices.inq_length(); ++r) {
        // Dividing by the same total as lambda makes all fractions add up to 1. With e = 3 and
        // shares 2 and 1 the total is 6: lambda is 1/2 and the regions get 1/3 and 1/6.
        const double c = share(cache.linear_region_limits(r), e, cache.linear_region_weights(r, vertex)) / total;
        // Parts of one percent or less are dropped, which also saves evaluating nonlinear regions
        // that hardly matter.
        if (c > 0.01)
            added += add_linear_region(r, c, matrix, translation, linear_parts);
    }
    for (int r = 0; r < cache.nonlinear_region_indices.inq_length(); ++r) {
        // Weights and limits are read by position, whereas add_nonlinear_region expects the region
        // number and so gets the entry of the index column.
        const double c =
            share(cache.nonlinear_region_limits(r), e, cache.nonlinear_region_weights(r, vertex)) / total;
        if (c > 0.01)
            added += add_nonlinear_region(vertex, static_cast<int>(cache.nonlinear_region_indices(r)), c, matrix,
                                          translation, thread, linear_parts);
    }
    return added;
}

double VTransform2DConstrainedMLSBase::add_fixity_region_transform(int vertex, double fixity, double* matrix,
                                                                   double* translation, int thread, bool linear_parts)
{
    const ConstrainedMLSRegionCache& cache = *region_cache;
    // A partly fixed vertex takes its map from the one region it is labelled with, weighted by the
    // fixity, instead of from all regions by share.
    const int r = constraint_manager->inq_vertex_label(vertex);
    // A vertex held in part by no labelled region gets nothing from regions.
    if (r < 0 || r >= constraint_manager->inq_constraint_count())
        return 0.0;
    if (!constraint_manager->is_linear_constraint(r))
        return add_nonlinear_region(vertex, r, fixity, matrix, translation, thread, linear_parts);
    int position = 0;
    // Translates the region number into its position among the linear regions, which is how
    // add_linear_region looks up matrices and offsets.
    for (int k = 0; k < cache.linear_region_indices.inq_length(); ++k)
        if (static_cast<int>(cache.linear_region_indices(k)) == r) {
            position = k;
            break;
        }
    return add_linear_region(position, fixity, matrix, translation, linear_parts);
}

const VPoint2DVec* VTransform2DConstrainedMLSBase::calculate_output_mesh_point()
{
    preprocess();
    if (!vertex_coefficients)
        return &empty_points();
    VWarpConstraintManager& manager = *constraint_manager;
    start_output_mesh();
    // Must use the same regions_as_control_points setting as preprocess_point_mode, or the weight
    // columns would not line up with the coefficients.
    const VArray& w = manager.inq_weight_matrix(*input_control_points, *mesh_points, regions_as_control_points);
    manager.calculate_region_vertices(*input_control_points, *output_control_points, *mesh_points, *output_mesh);
    const VArray& flags = manager.inq_free_vertex_flags(*mesh_points);
    // The offsets are appended after the control points, in the place where preprocess_point_mode
    // appended one origin per linear region; targets and coefficients pair up by index.
    VPoint2DVec targets = *output_control_points;
    if (regions_as_control_points)
        targets.append(manager.inq_linear_offsets());
    const int nvert = mesh_points->size();
    const int ncp = output_control_points->size();
    // Bounds the coefficient loop by the shorter of the two, so that neither targets nor
    // coefficients are read past their end.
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
        // The centroid uses the control points' weights alone, matching the source centroid behind
        // the coefficients.
        for (int j = 0; j < ncp; ++j) {
            qx += w(i, j) * targets[j].x;
            qy += w(i, j) * targets[j].y;
            sw += w(i, j);
        }
        qx /= sw;
        qy /= sw;
        // The coefficient row of such a vertex was never filled, so it is shifted by the
        // difference of the two centroids instead.
        if (degenerate_vertices[static_cast<std::size_t>(i)]) {
            const VPoint2D p_star = inq_weighted_centroid(*input_control_points, w, i);
            out[i] = VPoint2D(v[i].x + qx - p_star.x, v[i].y + qy - p_star.y);
            continue;
        }
        // Starts at the target centroid and adds each target's offset from it times its
        // coefficient. With the centroid at x = 10, targets at 12 and 8 and coefficients 0.5 and
        // -0.5, x becomes 10 + 1 + 1 = 12.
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
