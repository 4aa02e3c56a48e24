#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DBase.h"

#include <utility>
#include <vector>

namespace OrvixVisionLib {

// Moving-least-squares warps: every mesh point gets its own best local
// transform (rigid, similarity or affine, by the variant) that takes the
// control points p_j to the target points q_j by weighted least squares, with
// weights w_ij = min(1 / |v_i - p_j|^2, 100) raised to alpha. Control points
// are taken relative to the mesh point's weighted centroid p*_i, as the method
// is defined, so the warp follows any translation, rotation and scaling of
// the whole picture.
//
// The protocol: set the control, mesh and target points, then ask for the
// warped points. preprocess keeps, per pair (mesh point, control point), the
// coefficients that depend only on the control and mesh points; transform
// combines them with the targets, so dragging targets costs one pass of
// multiply-adds. A mesh point whose local system is degenerate (one control
// point, coincident ones, collinear ones for the affine variant) moves by the
// weighted translation q*_i - p*_i.
//
// The ordinary point mappings of the transform interface return their input:
// a warp is only defined on its mesh points. Used by one thread at a time;
// the weight and affine loops run on OpenMP threads.
class VTransform2DMLSBase : public VTransform2DBase
{
public:
    using VTransform2DBase::apply;
    using VTransform2DBase::compute;

    ~VTransform2DMLSBase() override;

    // Control and target points become the four (coincident) corners of the
    // default rectangle.
    void set_identity() override;
    VPoint2D apply(const VPoint2D& p) const override;
    std::vector<VPoint2D> apply(const std::vector<VPoint2D>& points) const override;
    // A node "MLS_Params" holding what defines the warp: "alpha", and the
    // "control_points" and "target_points" lists (the mesh is the user's).
    VXmlNode write_params_to_xml(VXmlDoc& doc, VString file_name) const override;
    // Reads that node back. A missing property, an alpha or a point that is
    // not finite, or lists of different lengths are reported and refused
    // (false), and the warp stays as it was.
    bool read_params_from_xml(const VXmlNode& node) override;
    // Control points from the source, targets from the target; always true.
    bool compute(const VPoint2DVec& source, const VPoint2DVec& target) override;
    bool compute(const VArrayBase& source, const VArrayBase& target) override;

    // Computes the weights and the variant's coefficient tables; false (with
    // a report) when there are no control or no mesh points.
    virtual bool preprocess() = 0;
    // Preprocesses when needed, then warps every mesh point. Null (with a
    // report, the previous result kept) when the targets do not match the
    // control points.
    virtual const VPoint2DVec* transform() = 0;
    // The variant's description and "Alpha = %g".
    virtual VString describe() const = 0;

    // ---- the protocol -------------------------------------------------------
    void set_control_points(const VPoint2DVec& points);
    void set_control_points(const std::vector<std::pair<double, double>>& points);
    void add_control_points(const std::vector<std::pair<double, double>>& points);
    // An empty region (zero area) warps every point; otherwise only the
    // points inside it (edges included).
    void set_mesh_points(const VPoint2DVec& points, const VRect& region = VRect());
    // Stored as given; a count other than the control points' is reported.
    void set_target_points(const VPoint2DVec& points);
    void set_target_points(const std::vector<std::pair<double, double>>& points);
    void add_target_points(const std::vector<std::pair<double, double>>& points);
    // A new value clears the preprocessing.
    void set_alpha(double value);
    double inq_alpha() const { return alpha; }
    bool inq_preprocessed() const { return preprocessed; }
    // transform, then the warped points; with a region, every input point,
    // those inside replaced by their warped positions (an inside point that
    // has no warped position keeps its own).
    VPoint2DVec inq_warped_points();
    VPoint2DVec inq_control_points() const { return control_points; }
    VPoint2DVec inq_target_points() const { return target_points; }
    VPoint2DVec inq_mesh_points() const { return mesh_points; }
    void set_warped_points(const VPoint2DVec& points) { warped_points = points; }

    void add_mesh_point(const VPoint2D& p);
    void clear_mesh_points();
    // Mesh points on the image border become fixed control points.
    void add_border_points(int width, int height);
    // nx x ny points column by column over width x height (nx, ny >= 2, else
    // reported and nothing changes).
    void set_mesh_grid(int width, int height, int nx, int ny);
    // Columns 0, step, ... below width (and width - 1), rows likewise; a step
    // below 1 is reported and nothing changes.
    void set_mesh_grid_step(int width, int height, int step);
    // One point, or a vector, warped through set_mesh_points.
    VPoint2D warp_point(const VPoint2D& p);
    VPoint2DVec warp_points(const VPoint2DVec& points);

protected:
    explicit VTransform2DMLSBase(double alpha_in = 1.0) : alpha(alpha_in) {}
    VTransform2DMLSBase(const VTransform2DMLSBase&) = default;
    VTransform2DMLSBase& operator=(const VTransform2DMLSBase&) = default;

    int n_ctrl() const { return control_points.size(); }
    int n_mesh() const { return mesh_points.size(); }
    // The method's text followed by "Alpha = %g\n".
    VString describe_method(const char* method) const;
    // Weights, their row sums and the weighted source centroids.
    bool compute_weights();
    // The weighted centroid of the targets for mesh point i.
    VPoint2D target_centroid(int i) const;
    // The common refusal of transform: targets must match the controls.
    bool targets_match(const char* message) const;
    // Whether a weighted second moment of the centred control points of mesh
    // point i is no more than rounding (all control points coincide).
    bool is_negligible(double value, int i) const;
    // The rigid and similarity coefficients (A_ij of w (p_j - p*_i) and
    // v_i - p*_i), divided by the moment when `scaled`.
    bool preprocess_rotational(bool scaled, const char* empty_message);
    // q*_i + |d_i| s / |s| (normalised) or q*_i + s.
    const VPoint2DVec* transform_rotational(bool normalised, const char* mismatch_message);

    std::vector<double> coeff_11;
    std::vector<double> coeff_12;
    std::vector<double> coeff_21;
    std::vector<double> coeff_22;

    VPoint2DVec control_points;
    VPoint2DVec target_points;
    VPoint2DVec mesh_points;
    VPoint2DVec warped_points;
    // With a region: every input point, and whether it lies inside.
    VPoint2DVec region_points;
    std::vector<unsigned char> region_inside;
    double alpha = 1.0;
    bool preprocessed = false;
    // n_mesh x n_ctrl, index i * n_ctrl + j.
    std::vector<double> weights;
    std::vector<double> weight_sums;
    std::vector<VPoint2D> source_centroids;
    // Mesh points whose local system has no unique solution.
    std::vector<unsigned char> degenerate;
    VRect region;
};

} // namespace OrvixVisionLib
