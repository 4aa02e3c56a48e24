#pragma once

#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VArray;
class VPoint2DVec;
class VWarpConstraintManager;

// The computing half of a constraint manager: everything the constrained
// warp needs from the regions, computed on first request and kept until the
// region list or the manager's settings change.
//
// With R regions, L linear and N non-linear ones, P control points and V
// mesh vertices:
//   pixel labels      image height x width, region index per pixel, -1 none
//   linear distances  L x L, between the linear regions
//   linear metrics    L x P, distance form at the control points
//   non-linear weights N x P, weight form at the control points (capped)
//   vertex labels     1 x V, region index per vertex, -1 none
//   vertex fixity     1 x V, 0 free ... 1 fully held
//   free vertex flags 1 x V, 1 where the fixity is not exactly 1
//   weight matrix     V x P (or V x (P + R) with the region columns)
//   region metrics    R x V, distance form at the mesh vertices
// Linear rows follow the linear index order, non-linear rows the non-linear
// one, region rows the list order.
//
// Every inq_ answers the cached array when it exists, whatever its
// arguments; callers clear the caches when their points change. Returned
// references stay owned by the cache.
//
// The regions' masks, distance maps and outlines are built on the calling
// thread before any parallel loop reads them, so the loops only read.
class VWarpConstraintWeightCache
{
public:
    explicit VWarpConstraintWeightCache(VWarpConstraintManager* manager_in);
    ~VWarpConstraintWeightCache();
    VWarpConstraintWeightCache(const VWarpConstraintWeightCache&) = delete;
    VWarpConstraintWeightCache& operator=(const VWarpConstraintWeightCache&) = delete;

    // Distances (any shape) turned into weights by the manager's settings:
    // kind 0 1 / (d / scale)^(2 exponent) capped at the maximum weight, kind
    // 1 the Gaussian rule, 0 at or beyond the maximum distance; any other
    // kind copies the distances.
    VArray& calculate_weights(VArray& out, const VArray& distances) const;

    // Vertex labels, fixity and free flags for the mesh (when absent).
    void update_vertex_labels(const VPoint2DVec& mesh_points);
    const VArray& inq_free_vertex_flags(const VPoint2DVec& mesh_points);
    // Null until update_vertex_labels ran.
    const VArray* inq_vertex_labels() const { return vertex_labels.get(); }
    const VArray* inq_vertex_fixity() const { return vertex_fixity.get(); }
    const VArray& inq_pixel_labels();
    const VArray& inq_linear_distances();
    const VArray& inq_linear_metrics(const VPoint2DVec& points);
    const VArray& inq_nonlinear_weights(const VPoint2DVec& points);
    const VArray& inq_region_metrics(const VPoint2DVec& points);
    const VArray& inq_weight_matrix(const VPoint2DVec& control_points, const VPoint2DVec& mesh_points,
                                    bool with_regions);
    // Writes into output (a copy of the mesh points) the positions of the
    // vertices that the regions carry with their own transformations.
    void calculate_region_vertices(const VPoint2DVec& control_points, const VPoint2DVec& target_points,
                                   const VPoint2DVec& mesh_points, VPoint2DVec& output);

    // Vertex labels, free flags, region metrics (and, with the flag, the
    // weight matrix).
    void clear_mesh_caches();
    void clear_mesh_caches(bool weight_matrix_too);
    void clear_control_point_caches();
    void clear_weight_matrix() { weight_matrix.reset(); }
    void on_linear_constraints_changed();
    void on_nonlinear_constraints_changed();

    // Whether each cache is held (for callers that check what a change drops).
    bool has_weight_matrix() const { return weight_matrix != nullptr; }
    bool has_linear_metrics() const { return linear_metrics != nullptr; }
    bool has_nonlinear_weights() const { return nonlinear_weights != nullptr; }
    bool has_vertex_labels() const { return vertex_labels != nullptr; }

private:
    // Masks, distance maps and outlines of every region, built here so that
    // parallel loops never build them lazily from several threads.
    void prepare_regions() const;

    VWarpConstraintManager* manager;
    std::unique_ptr<VArray> pixel_labels;
    std::unique_ptr<VArray> linear_distances;
    std::unique_ptr<VArray> linear_metrics;
    std::unique_ptr<VArray> nonlinear_weights;
    std::unique_ptr<VArray> vertex_labels;
    // The vertices labelled with each region, in index order: made with the labels, so that
    // a warp step does not look them up again.
    std::vector<std::vector<int>> region_members;
    std::unique_ptr<VArray> vertex_fixity;
    std::unique_ptr<VArray> free_vertex_flags;
    std::unique_ptr<VArray> weight_matrix;
    std::unique_ptr<VArray> region_metrics;
};

} // namespace OrvixVisionLib
