#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSpline1D.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"

#include <vector>

namespace OrvixVisionLib {

class VCubicSplineCurve1D;
class VPoint2DVec;

// Several open 1-D curves, each a natural cubic spline through equally
// spaced knots, whose knot values together follow one multivariate Gaussian
// (a shape prior). Point constraints pin a curve to a value at a parameter;
// every free knot then takes the Gaussian's conditional mean given the
// curves' values at the constrained knots, and all curves are fitted
// together as one sparse linear system.
//
// Parameters are global: the curves lie end to end, curve c with n_c
// segments owns the knots a_c ... a_c + n_c (a_0 = 0, a_{c+1} = a_c + n_c +
// 1). Values strictly between a_c + n_c and a_{c+1} belong to no curve. A
// constraint belongs to one knot k and fixes the value at k + offset, offset
// in [0.01, 0.99]; a constraint at the last knot of a curve is kept on the
// knot before it with offset 1.
//
// The fit is lazy: every change of prior or constraints marks the curves
// stale and the next position query refits them (so the queries below may
// solve the system; they are const but must not run on two threads at once).
class VCubicSplineMultCurve1DGauss
{
public:
    VCubicSplineMultCurve1DGauss() = default;
    VCubicSplineMultCurve1DGauss(const std::vector<int>& segment_counts_in, const VProbModelMVarGauss& gauss_in);

    // ---- prior ---------------------------------------------------------------
    // Installs curves of the given segment counts (each at least 1) and the
    // Gaussian over their sum (n_c + 1) knots, with no constraints and zero
    // segments until the first fit. A mismatch is reported and changes nothing.
    bool set(const std::vector<int>& segment_counts_in, const VProbModelMVarGauss& gauss_in);
    // A Gaussian of the current dimension.
    bool set_gauss(const VProbModelMVarGauss& gauss_in);
    // A mean of the current mean's shape.
    bool set_mean(const VArray& mean_in);
    // The mean's elements start ... start + n (both included) from mean_in.
    bool set_mean(const VArray& mean_in, int start, int n);
    const VProbModelMVarGauss& inq_gauss() const { return gauss; }
    // Added to every diagonal element of the fitting system (0 by default).
    void set_ridge(double ridge_in);
    double inq_ridge() const { return ridge; }

    // ---- constraints ---------------------------------------------------------
    // A parameter up to 0.5 beyond a curve's ends snaps onto the end; one that
    // no curve accepts is reported and ignored. The constraints of the
    // clear_radius knots at each side within the same curve are removed, then
    // those within prune_radius whose value divided by the distance exceeds
    // prune_threshold.
    void set_constraint(double x, double value, int clear_radius, int prune_radius, double prune_threshold);
    void clear_constraint(int i);
    void clear_all_constraints();
    // Keeps the constraint positions, their values become those of the
    // unconstrained fit there.
    void reset_constraint_values();
    double inq_constraint(int i) const;
    double inq_constraint_offset(int i) const;
    bool inq_constraint_set(int i) const;
    bool has_constraints() const;
    // The parameters i + offset of the set constraints in knot order (a
    // column), or appended to a list.
    VArray inq_constraint_parameters() const;
    void inq_constraint_parameters(std::vector<double>& parameters) const;
    // (parameter, value) of every set constraint.
    VPoint2DVec inq_constraint_points() const;

    // ---- positions (fitting first unless no_fit) -----------------------------
    // A parameter on no curve is reported and clamped to [0, K - 1]; one still
    // between two curves takes the end of the curve before it.
    double inq_position(double x, bool no_fit = false) const;
    // 1 x K: the positions at the integer knots.
    VArray inq_knot_positions(bool no_fit = false) const;
    // 1 x K: i, or i + offset for a constrained knot whose offset is not 1.
    VArray inq_knot_parameters() const;
    VArray inq_positions_at_knot_parameters() const;
    // 1 x (number of constraints).
    VArray inq_positions_at_constraints() const;
    // Refits when stale; false when the system cannot be solved (the curves
    // then keep their previous segments).
    bool fit() const;
    bool is_fitted() const { return fitted; }

    // ---- structure -------------------------------------------------------------
    int inq_no_knots() const { return gauss.inq_no_dims(); }
    int inq_no_segments_total() const;
    int inq_no_curves() const { return static_cast<int>(segment_counts.size()); }
    int inq_no_segments(int c) const;
    int inq_no_curve_knots(int c) const;
    // -1 for a parameter on no curve.
    int inq_curve_index(double x) const;
    // The segment within the curve (the last knot belongs to the last
    // segment); -1 on no curve.
    int inq_segment_index(double x) const;
    // x - trunc(x), 1 at the last knot of a curve; 0 on no curve.
    double inq_local_parameter(double x) const;
    bool inq_same_curve(double x1, double x2) const;
    bool is_last_knot(int i) const;
    bool is_between_curves(double x) const;
    // The global segment index; 0 (reported) on no curve.
    int inq_spline_index(double x) const;
    VCubicSpline1D inq_spline(int c, int s) const;
    VCubicSplineCurve1D inq_spline_curve(int c) const;

private:
    int inq_first_knot(int c) const;
    int inq_first_segment(int c) const;
    // The global segment index and local parameter of a parameter on a curve.
    bool locate(double x, int& segment, double& t) const;
    void clear_knot(int i);
    bool knot_on_curve(int i, int c) const;

    double ridge = 0.0;
    VProbModelMVarGauss gauss;
    VArray constraint_flags;
    VArray constraint_offsets;
    VArray constraint_values;
    mutable bool fitted = false;
    mutable std::vector<std::vector<VCubicSpline1D>> curves;
    std::vector<int> segment_counts;
};

} // namespace OrvixVisionLib
