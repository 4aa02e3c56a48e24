#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DBase.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VArray;
class VWarpConstraintManager;
struct ConstrainedMLSRegionCache;

// The constrained moving-least-squares warp: mesh points move so that the
// input control points go onto the output control points, while the
// constraint regions of a shared VWarpConstraintManager hold parts of the
// picture still, move them as one body, or pull them along a direction.
//
// Every mesh vertex gets its own affine map: the affine moving-least-squares
// fit of the control points around it (weights from the manager), blended
// with the maps of the regions near it. Linear parts blend through their
// matrix logarithms, translations linearly. A vertex's control-point share
// is lambda = e / (a + e) with e the control points' total weight there and
// a the regions' (or the vertex's fixity inside a region that holds it in
// part). Vertices a region holds fully are placed by the region itself.
//
// What depends only on the input control points and the mesh (weights,
// centroids, inverse moment matrices) is preprocessed once and kept while
// only the output control points change; the output mesh is cached until
// anything changes. Changing the regions drops neither: the owner calls
// clear_preprocessing and clear_output_mesh.
//
// Calling order: construct with a manager; set_control_points with the
// unedited points; set_mesh_points; optionally preprocess; then per edit
// set_output_control_points and calculate_output_mesh.
//
// A vertex with one or two weighted control points, or with three or more
// on one line (no unique affine fit), moves by the translation of the
// weighted centroids. A vertex whose local fit reflects or flattens the
// picture (determinant not above 1e-12 times the sum of the squared entries:
// no real logarithm, or one lost to rounding) blends the affine
// maps themselves, weighted alike, with the identity taking the share the
// regions leave out. Single points cannot be transformed (apply gives the
// invalid point). The per-vertex loops run on OpenMP threads; the transform
// itself is used by one thread at a time.
class VTransform2DConstrainedMLSBase : public VTransform2DBase
{
public:
    using VTransform2DBase::apply;

    explicit VTransform2DConstrainedMLSBase(std::shared_ptr<VWarpConstraintManager> manager);
    ~VTransform2DConstrainedMLSBase() override;
    VTransform2DConstrainedMLSBase(const VTransform2DConstrainedMLSBase&) = delete;
    VTransform2DConstrainedMLSBase& operator=(const VTransform2DConstrainedMLSBase&) = delete;

    // Output control points become the input ones (the corners of an empty
    // rectangle when there are none).
    void set_identity() override;
    // Input and output control points are equal.
    bool is_identity() const override;
    // Not supported: the invalid point.
    VPoint2D apply(const VPoint2D& p) const override;
    // An empty node; reading reads nothing and succeeds.
    VXmlNode write_params_to_xml(VXmlDoc& doc, VString file_name) const override;
    bool read_params_from_xml(const VXmlNode& node) override;

    virtual void preprocess_point_mode() = 0;
    virtual void preprocess_blend_mode() = 0;

    // Nothing happens when both are equal to the stored ones; otherwise the
    // preprocessing and output are dropped and the manager's control-point
    // caches cleared.
    void set_control_points(const VPoint2DVec& input, const VPoint2DVec& output);
    void set_control_points(const VPoint2DVec& points);
    void set_mesh_points(const VPoint2DVec& points);
    // A count other than the input's is reported and changes nothing;
    // preprocessing stays.
    void set_output_control_points(const VPoint2DVec& points);
    void set_constraint_manager(std::shared_ptr<VWarpConstraintManager> manager);
    void clear_preprocessing();
    void clear_output_mesh();
    std::shared_ptr<VWarpConstraintManager> inq_constraint_manager() const { return constraint_manager; }
    VPoint2DVec inq_mesh_points() const;
    // Per vertex, the logarithm of its linear part; NaN for a vertex whose
    // local fit reflects or flattens the picture (it has no real logarithm).
    const std::vector<VArray>& inq_vertex_log_matrices() const { return vertex_log_matrices; }
    bool is_blend_mode() const { return blend_mode; }

    void preprocess();
    // The output mesh, owned by the transform and valid until the next
    // change; a shared empty vector (reported) when a member is missing.
    const VPoint2DVec* calculate_output_mesh();

protected:
    // Point mode is selected at construction only.
    VTransform2DConstrainedMLSBase(std::shared_ptr<VWarpConstraintManager> manager, bool blend);

    // sum_j w_j points_j / sum_j w_j over row i of the weights (first n
    // columns), valid.
    static VPoint2D inq_weighted_centroid(const VPoint2DVec& points, const VArray& weights, int row);
    // Missing manager, mesh or input control points: reported, true.
    bool is_missing_for_preprocessing() const;

    const VPoint2DVec* calculate_output_mesh_blend();
    const VPoint2DVec* calculate_output_mesh_point();
    // Marks the output mesh stale, keeping its storage for the next one.
    void drop_output_mesh();
    // A new output mesh holding the mesh points, in the storage of the last one where it
    // fits (a slider drag computes one mesh of the same size per step).
    void start_output_mesh();
    void update_region_cache();
    // Adds the regions' share to the accumulated logarithm (4 values) and
    // translation (2 values) of vertex i; with linear_parts, to the
    // accumulated linear part instead (each region's linear part, not its
    // logarithm). Each answers the sum of the shares it added.
    double add_region_transforms(int vertex, double e, double total, double* matrix, double* translation, int thread,
                                 bool linear_parts);
    double add_fixity_region_transform(int vertex, double fixity, double* matrix, double* translation, int thread,
                                       bool linear_parts);
    // c times the linear region's (at its position in the linear list) or the
    // non-linear region's transformation added; 0 when it had none to add.
    double add_linear_region(int position, double c, double* matrix, double* translation, bool linear_parts) const;
    double add_nonlinear_region(int vertex, int region, double c, double* matrix, double* translation, int thread,
                                bool linear_parts);

    std::unique_ptr<VPoint2DVec> input_control_points;
    std::unique_ptr<VPoint2DVec> output_control_points;
    std::unique_ptr<VPoint2DVec> mesh_points;
    std::unique_ptr<VPoint2DVec> output_mesh;
    // The last output mesh after it went stale: its storage, reused by start_output_mesh.
    std::unique_ptr<VPoint2DVec> spare_output_mesh;
    std::shared_ptr<VWarpConstraintManager> constraint_manager;
    // Blend mode: ncp x 2 x nvert (B_ij at row j, layer i); point mode:
    // nvert x nsources.
    std::unique_ptr<VArray> vertex_coefficients;
    std::unique_ptr<VPoint2DVec> vertex_input_centroids;
    // Blend mode: 1 for vertices whose weighted control points admit no
    // unique affine fit; kept with the coefficients.
    std::vector<unsigned char> degenerate_vertices;
    double coefficient_prune_fraction = 0.0;
    bool regions_as_control_points = false;
    bool blend_mode = true;
    std::vector<VArray> vertex_log_matrices;
    std::unique_ptr<ConstrainedMLSRegionCache> region_cache;
};

} // namespace OrvixVisionLib
