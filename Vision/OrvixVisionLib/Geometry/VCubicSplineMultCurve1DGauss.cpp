/*
 * Fits several cubic spline curves at once, given a Gaussian prior over all their knot values and
 * point constraints that pin single positions. The curves lie one after another on a shared
 * parameter axis with a gap of one unit between neighbours, so one global parameter names both a
 * curve and a place on it. Setters store the prior, ridge or constraints and clear `fitted`;
 * readers call fit(), which is const yet rewrites `curves`, so the first read after a change pays
 * for the solve. fit() reduces to natural_spline when nothing is pinned and there is no ridge, and
 * otherwise builds a linear system for solve_by_curves.
 */
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineMultCurve1DGauss.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve1D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VBandedLU.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VSparseMatrix.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace OrvixVisionLib {

// A refusal by set() cannot be returned from here; it is only reported, and the object keeps its
// default member values.
VCubicSplineMultCurve1DGauss::VCubicSplineMultCurve1DGauss(const std::vector<int>& segment_counts_in,
                                                           const VProbModelMVarGauss& gauss_in)
{
    set(segment_counts_in, gauss_in);
}

// ---- prior -----------------------------------------------------------------------

bool VCubicSplineMultCurve1DGauss::set(const std::vector<int>& segment_counts_in, const VProbModelMVarGauss& gauss_in)
{
    // A curve of n segments has n + 1 knots, so counts {3, 2} need a Gaussian of 4 + 3 = 7
    // dimensions. The sum is kept in long long so that large counts cannot overflow before the
    // comparison.
    long long knots = 0;
    bool counts_valid = true;
    for (const int n : segment_counts_in) {
        counts_valid = counts_valid && n >= 1;
        knots += static_cast<long long>(n) + 1;
    }
    // A curve without a segment would leave the system short of rows.
    if (!counts_valid || knots != gauss_in.inq_no_dims()) {
        report_diagnostic("VCubicSplineMultCurve1DGauss::dimensions of Guassian do not match curve sizes\n");
        return false;
    }
    // Nothing is assigned until both checks have passed, so refused input leaves the earlier
    // prior, constraints and fit in place.
    segment_counts = segment_counts_in;
    gauss = gauss_in;
    const int k = static_cast<int>(knots);
    // Accepting a new structure drops every constraint, since knot indices may now mean other
    // places.
    constraint_flags = VArray(k, 1);
    constraint_offsets = VArray(k, 1);
    constraint_values = VArray(k, 1);
    curves.clear();
    for (const int n : segment_counts)
        curves.emplace_back(static_cast<std::size_t>(n));
    fitted = false;
    return true;
}

bool VCubicSplineMultCurve1DGauss::set_gauss(const VProbModelMVarGauss& gauss_in)
{
    // Only the prior is swapped: the segment counts and constraints stay, which is why the
    // dimension must not change.
    if (gauss_in.inq_no_dims() != gauss.inq_no_dims()) {
        report_diagnostic("VCubicSplineMultCurve1DGauss::set_gauss-- incoming dimensions do not match");
        return false;
    }
    gauss = gauss_in;
    fitted = false;
    return true;
}

bool VCubicSplineMultCurve1DGauss::set_mean(const VArray& mean_in)
{
    if (!mean_in.is_same_size(gauss.inq_mean())) {
        report_diagnostic("VCubicSplineMultCurve1DGauss::set_mean -- incoming dimensions do not match");
        return false;
    }
    gauss.set(mean_in);
    fitted = false;
    return true;
}

// Replaces only part of the mean. The range includes both ends, so n + 1 values are copied: start
// 4 and n 2 replace entries 4, 5 and 6. This suits a whole curve given by its first knot and its
// segment count. `mean_in` is still full length and is read at the same indices, not from 0.
bool VCubicSplineMultCurve1DGauss::set_mean(const VArray& mean_in, int start, int n)
{
    const int k = inq_no_knots();
    // The last index written is start + n, so it has to stay below the knot count.
    if (!mean_in.is_same_size(gauss.inq_mean()) || start < 0 || n < 0 || start + n >= k) {
        report_diagnostic("VCubicSplineMultCurve1DGauss::set_mean -- incoming dimensions do not match");
        return false;
    }
    VArray mean = gauss.inq_mean();
    for (int i = start; i <= start + n; ++i)
        mean(i) = mean_in(i);
    gauss.set(mean);
    fitted = false;
    return true;
}

void VCubicSplineMultCurve1DGauss::set_ridge(double ridge_in)
{
    ridge = ridge_in;
    fitted = false;
}

// ---- structure ---------------------------------------------------------------------

int VCubicSplineMultCurve1DGauss::inq_no_segments_total() const
{
    int total = 0;
    for (const int n : segment_counts)
        total += n;
    return total;
}

int VCubicSplineMultCurve1DGauss::inq_no_segments(int c) const
{
    if (c < 0 || c >= inq_no_curves()) {
        report_diagnostic("VCubicSplineMultCurve1DGauss::inq_no_segments() -- index out of range\n");
        return 0;
    }
    return segment_counts[static_cast<std::size_t>(c)];
}

int VCubicSplineMultCurve1DGauss::inq_no_curve_knots(int c) const
{
    if (c < 0 || c >= inq_no_curves()) {
        report_diagnostic("VCubicSplineMultCurve1DGauss::inq_no_segments() -- index out of range\n");
        return 0;
    }
    return segment_counts[static_cast<std::size_t>(c)] + 1;
}

// Each earlier curve takes up n + 1 knots: with counts {3, 2}, curve 1 starts at knot 4. The index
// is not checked, so c must not exceed the number of curves.
int VCubicSplineMultCurve1DGauss::inq_first_knot(int c) const
{
    int first = 0;
    for (int i = 0; i < c; ++i)
        first += segment_counts[static_cast<std::size_t>(i)] + 1;
    return first;
}

// Counts segments, not knots, so it runs behind inq_first_knot by one per earlier curve: with
// counts {3, 2}, curve 1 starts at segment 3 but at knot 4.
int VCubicSplineMultCurve1DGauss::inq_first_segment(int c) const
{
    int first = 0;
    for (int i = 0; i < c; ++i)
        first += segment_counts[static_cast<std::size_t>(i)];
    return first;
}

// With counts {3, 2} the curves cover [0, 3] and [4, 6]; 3.5 lies in the gap and gives -1, as does
// anything below 0 or above 6. A NaN fails both comparisons and gives -1 too.
int VCubicSplineMultCurve1DGauss::inq_curve_index(double x) const
{
    int first = 0;
    for (int c = 0; c < inq_no_curves(); ++c) {
        const int n = segment_counts[static_cast<std::size_t>(c)];
        if (x >= first && x <= first + n)
            return c;
        first += n + 1;
    }
    return -1;
}

// The index is local to the curve. With counts {3, 2}, 5.25 gives 5 - 4 = 1.
int VCubicSplineMultCurve1DGauss::inq_segment_index(double x) const
{
    const int c = inq_curve_index(x);
    if (c < 0)
        return -1;
    const int first = inq_first_knot(c);
    const int n = segment_counts[static_cast<std::size_t>(c)];
    // No segment starts at a curve's last knot, so that knot counts as the end of the last
    // segment; inq_local_parameter returns 1 there to match. The two special cases must stay in
    // step.
    if (x == first + n)
        return n - 1;
    return static_cast<int>(std::trunc(x)) - first;
}

// An off-curve x gives 0, which is also the value at an inner knot, so callers that need to tell
// them apart use locate().
double VCubicSplineMultCurve1DGauss::inq_local_parameter(double x) const
{
    const int c = inq_curve_index(x);
    if (c < 0)
        return 0.0;
    if (x == inq_first_knot(c) + segment_counts[static_cast<std::size_t>(c)])
        return 1.0;
    return x - std::trunc(x);
}

bool VCubicSplineMultCurve1DGauss::inq_same_curve(double x1, double x2) const
{
    const int c = inq_curve_index(x1);
    // Without the test c >= 0, two parameters that are both off the curves would match as -1 ==
    // -1.
    return c >= 0 && c == inq_curve_index(x2);
}

bool VCubicSplineMultCurve1DGauss::is_last_knot(int i) const
{
    int first = 0;
    for (const int n : segment_counts) {
        if (i == first + n)
            return true;
        first += n + 1;
    }
    return false;
}

bool VCubicSplineMultCurve1DGauss::is_between_curves(double x) const
{
    int first = 0;
    // The loop stops before the last curve because no gap follows it. Both bounds are strict, so
    // the knots beside a gap do not count as between curves.
    for (int c = 0; c + 1 < inq_no_curves(); ++c) {
        const int last = first + segment_counts[static_cast<std::size_t>(c)];
        if (x > last && x < last + 1)
            return true;
        first = last + 1;
    }
    return false;
}

int VCubicSplineMultCurve1DGauss::inq_spline_index(double x) const
{
    const int c = inq_curve_index(x);
    // The 0 returned for a bad position is also a real segment index, so only the report tells
    // them apart.
    if (c < 0) {
        report_diagnostic("VCubicSplineMultCurve1DGauss::inq_spline_index -- spline position invalid\n");
        return 0;
    }
    return inq_first_segment(c) + inq_segment_index(x);
}

// Turns a global parameter into the global segment index and the t in [0, 1] on it. When x is off
// the curves it returns false and leaves both outputs as they were.
bool VCubicSplineMultCurve1DGauss::locate(double x, int& segment, double& t) const
{
    const int c = inq_curve_index(x);
    if (c < 0)
        return false;
    segment = inq_first_segment(c) + inq_segment_index(x);
    t = inq_local_parameter(x);
    return true;
}

bool VCubicSplineMultCurve1DGauss::knot_on_curve(int i, int c) const
{
    // The range test matters because callers step outwards from a knot and may pass indices below
    // 0 or past the end.
    return i >= 0 && i < inq_no_knots() && inq_curve_index(i) == c;
}

VCubicSpline1D VCubicSplineMultCurve1DGauss::inq_spline(int c, int s) const
{
    if (c < 0 || c >= inq_no_curves() || s < 0 || s >= segment_counts[static_cast<std::size_t>(c)]) {
        report_diagnostic("VCubicSplineCurve1D::inq_spline -- index is out of range\n");
        return VCubicSpline1D();
    }
    // The result of fit() is not looked at: if it fails, the copy returned holds the coefficients
    // from before.
    fit();
    return curves[static_cast<std::size_t>(c)][static_cast<std::size_t>(s)];
}

VCubicSplineCurve1D VCubicSplineMultCurve1DGauss::inq_spline_curve(int c) const
{
    VCubicSplineCurve1D curve;
    if (c < 0 || c >= inq_no_curves()) {
        report_diagnostic("VCubicSplineCurve1D::inq_spline_curve -- index is out of range\n");
        return curve;
    }
    fit();
    for (const VCubicSpline1D& spline : curves[static_cast<std::size_t>(c)])
        curve.append_spline(spline);
    return curve;
}

// ---- constraints --------------------------------------------------------------------

void VCubicSplineMultCurve1DGauss::clear_knot(int i)
{
    // Neither checks the index nor clears `fitted`; both are left to the callers.
    constraint_flags(i) = 0.0;
    constraint_offsets(i) = 0.0;
    constraint_values(i) = 0.0;
}

// Pins the curve near x to a value. There is one slot per knot, holding a pin in the segment that
// starts there, so a new pin in the same segment replaces the old one. Afterwards neighbouring
// pins on the same curve may be cleared or pruned.
void VCubicSplineMultCurve1DGauss::set_constraint(double x, double value, int clear_radius, int prune_radius,
                                                  double prune_threshold)
{
    bool accepted = false;
    // A parameter less than 0.5 away from a curve is moved to that curve's end. With counts {3,
    // 2}, 3.4 becomes 3 and 3.6 becomes 4, while exactly 3.5 fails both strict tests and is
    // refused.
    int first = 0;
    for (const int n : segment_counts) {
        const int last = first + n;
        if (x >= first && x <= last) {
            accepted = true;
        } else if (x > last && x - last < 0.5) {
            x = last;
            accepted = true;
        } else if (x < first && first - x < 0.5) {
            x = first;
            accepted = true;
        }
        if (accepted)
            break;
        first = last + 1;
    }
    if (!accepted) {
        report_diagnostic("VCubicSplineMultCurve1DGauss::set_constraint -- constraint out of valid range\n");
        return;
    }
    const int i = static_cast<int>(std::floor(x));
    // Offsets inside a segment are kept in [0.01, 0.99], so a pin at knot 2 is stored as 2.01. The
    // offset 1.0 is thereby reserved for a curve's last knot, and fit() tests for exactly that
    // value.
    const double f = std::clamp(x - i, 0.01, 0.99);
    const bool at_end = is_last_knot(i);
    // No segment starts at the last knot, so its pin goes to the knot before with offset 1: with
    // counts {3, 2}, x = 3 is stored at knot 2. The index stays on the curve because set()
    // requires at least one segment.
    const int k = at_end ? i - 1 : i;
    constraint_flags(k) = 1.0;
    constraint_offsets(k) = at_end ? 1.0 : f;
    constraint_values(k) = value;

    const int c = inq_curve_index(k);
    // Distances are counted in knot slots, and knot_on_curve keeps the clearing from spilling over
    // to the neighbouring curve.
    for (int d = 1; d <= clear_radius; ++d) {
        for (const int j : {k + d, k - d})
            if (knot_on_curve(j, c))
                clear_knot(j);
    }
    // A pin survives at larger distances with larger values: with threshold 1, a neighbour of
    // value 3 goes at distance 2 (1.5) but stays at distance 4 (0.75). The neighbour's own signed
    // value is tested, not its difference from the new one.
    for (int d = 1; d <= prune_radius; ++d) {
        for (const int j : {k + d, k - d})
            if (knot_on_curve(j, c) && constraint_flags(j) != 0.0 && constraint_values(j) / d > prune_threshold)
                clear_knot(j);
    }
    fitted = false;
}

void VCubicSplineMultCurve1DGauss::clear_constraint(int i)
{
    if (i < 0 || i >= inq_no_knots()) {
        report_diagnostic("VCubicSplineMultCurve1DGauss::clear constraint -- index is not valid\n");
        return;
    }
    // Clearing a knot that has no constraint keeps the current fit, so it costs no new solve.
    if (constraint_flags(i) != 0.0) {
        clear_knot(i);
        fitted = false;
    }
}

void VCubicSplineMultCurve1DGauss::clear_all_constraints()
{
    for (int i = 0; i < inq_no_knots(); ++i)
        clear_constraint(i);
}

// Moves each pin onto the curve that the prior alone gives, keeping its place. The flags and
// offsets are copied first because the unconstrained fit needs them cleared.
void VCubicSplineMultCurve1DGauss::reset_constraint_values()
{
    const VArray flags = constraint_flags;
    const VArray offsets = constraint_offsets;
    clear_all_constraints();
    fit();
    // The constraints come back while `fitted` still describes the unconstrained curves. Without
    // ridge that holds: every pin now lies on those curves, so they satisfy the constrained system
    // as well.
    constraint_flags = flags;
    constraint_offsets = offsets;
    // Positions are read with no_fit set, because a fit started here would see flags whose values
    // are not yet filled in.
    for (int i = 0; i < inq_no_knots(); ++i)
        constraint_values(i) = flags(i) != 0.0 ? inq_position(i + offsets(i), true) : 0.0;
}

double VCubicSplineMultCurve1DGauss::inq_constraint(int i) const
{
    if (i < 0 || i >= inq_no_knots()) {
        report_diagnostic("VCubicSplineMultCurve1DGauss::inq_constraint -- index out of range\n");
        return 0.0;
    }
    // Gives 0 for a knot without a constraint, which may also be a pinned value;
    // inq_constraint_set tells the two apart.
    return constraint_values(i);
}

double VCubicSplineMultCurve1DGauss::inq_constraint_offset(int i) const
{
    if (i < 0 || i >= inq_no_knots()) {
        report_diagnostic("VCubicSplineMultCurve1DGauss::inq_constraint_offset -- index out of range\n");
        return 0.0;
    }
    return constraint_offsets(i);
}

bool VCubicSplineMultCurve1DGauss::inq_constraint_set(int i) const
{
    if (i < 0 || i >= inq_no_knots()) {
        report_diagnostic("VCubicSplineMultCurve1DGauss::inq_constraint_set -- index out of range\n");
        return false;
    }
    return constraint_flags(i) == 1.0;
}

bool VCubicSplineMultCurve1DGauss::has_constraints() const
{
    // Flags are either 0 or 1, so the sum is the number of pins. The emptiness test covers an
    // object that has not been set up.
    return !constraint_flags.is_empty() && constraint_flags.inq_sum() > 0.0;
}

// Appends to the caller's vector without clearing it. The parameters come in ascending order,
// since an offset never exceeds 1 and a curve's last knot has no slot in use.
void VCubicSplineMultCurve1DGauss::inq_constraint_parameters(std::vector<double>& parameters) const
{
    for (int i = 0; i < inq_no_knots(); ++i)
        if (constraint_flags(i) != 0.0)
            parameters.push_back(i + constraint_offsets(i));
}

VArray VCubicSplineMultCurve1DGauss::inq_constraint_parameters() const
{
    std::vector<double> parameters;
    inq_constraint_parameters(parameters);
    return parameters.empty() ? VArray() : VArray(parameters);
}

VPoint2DVec VCubicSplineMultCurve1DGauss::inq_constraint_points() const
{
    VPoint2DVec points;
    for (int i = 0; i < inq_no_knots(); ++i)
        if (constraint_flags(i) != 0.0)
            points.push_back(VPoint2D(i + constraint_offsets(i), constraint_values(i)));
    return points;
}

// ---- positions -----------------------------------------------------------------------

double VCubicSplineMultCurve1DGauss::inq_position(double x, bool no_fit) const
{
    const int k = inq_no_knots();
    if (k == 0)
        return 0.0;
    if (inq_curve_index(x) < 0) {
        report_diagnostic(
            "VCubicSplineMultCurve1DGauss::inq_position -- the curve parameter is out of range -- clipping\n");
        // Clamping to the whole axis does not move a parameter that lies in a gap. With counts {3,
        // 2}, 3.5 passes unchanged and the floor then takes it to 3, the last knot of curve 0.
        x = clamp_curve_parameter(x, 0.0, k - 1.0);
        // Still between two curves: the end of the curve before.
        if (inq_curve_index(x) < 0)
            x = std::floor(x);
    }
    // With no_fit the stored coefficients are used as they stand, even if a setter has run since
    // the last fit.
    if (!no_fit)
        fit();
    int segment = 0;
    double t = 0.0;
    locate(x, segment, t);
    const int c = inq_curve_index(x);
    const int s = segment - inq_first_segment(c);
    return curves[static_cast<std::size_t>(c)][static_cast<std::size_t>(s)].inq_position(t);
}

VArray VCubicSplineMultCurve1DGauss::inq_knot_positions(bool no_fit) const
{
    const int k = inq_no_knots();
    if (k == 0)
        return VArray();
    // One fit serves all knots; the loop then reads with no_fit, so a fit that fails is not tried
    // again for each knot.
    if (!no_fit)
        fit();
    VArray positions(1, k);
    for (int i = 0; i < k; ++i)
        positions(i) = inq_position(i, true);
    return positions;
}

VArray VCubicSplineMultCurve1DGauss::inq_knot_parameters() const
{
    const int k = inq_no_knots();
    if (k == 0)
        return VArray();
    VArray parameters(1, k);
    // A pinned knot is represented by its pin's place. Offset 1 is left out because it would
    // repeat the next entry: a pin at knot 2 with offset 1 would give 3, which knot 3 already
    // supplies.
    for (int i = 0; i < k; ++i)
        parameters(i) = constraint_flags(i) != 0.0 && constraint_offsets(i) != 1.0 ? i + constraint_offsets(i) : i;
    return parameters;
}

VArray VCubicSplineMultCurve1DGauss::inq_positions_at_knot_parameters() const
{
    // The array is first filled with parameters and then overwritten in place, each element being
    // read before it is replaced.
    VArray positions = inq_knot_parameters();
    fit();
    for (int i = 0; i < positions.inq_no_elements(); ++i)
        positions(i) = inq_position(positions(i), true);
    return positions;
}

VArray VCubicSplineMultCurve1DGauss::inq_positions_at_constraints() const
{
    std::vector<double> parameters;
    inq_constraint_parameters(parameters);
    if (parameters.empty())
        return VArray();
    fit();
    VArray positions(1, static_cast<int>(parameters.size()));
    for (std::size_t i = 0; i < parameters.size(); ++i)
        positions(static_cast<int>(i)) = inq_position(parameters[i], true);
    return positions;
}

// ---- fitting ----------------------------------------------------------------------------

// Unknowns: (a, b, c, d) of every segment in global segment order. Rows 0 ..
// K - 1 hold one condition per knot, then each curve's smoothness rows.
//
// A constraint kept on the knot before a curve's last knot (offset 1) fixes
// the value at that last knot, so the last knot is the one conditioned on
// and the knot before it is free; otherwise the last knot's own row and the
// constraint's row would both fix the curve's end.
namespace {

// The natural cubic spline through the unit-spaced values y (n + 1 of them): the second
// derivatives M (0 at both ends) from the tridiagonal system M_{j-1} + 4 M_j + M_{j+1} =
// 6 (y_{j+1} - 2 y_j + y_{j-1}), diagonally dominant and solved by elimination without
// pivoting; segment j is y_j + c t + M_j / 2 t^2 + (M_{j+1} - M_j) / 6 t^3. Values that lie
// on a line (a constant prior) give straight segments exactly.
void natural_spline(const double* y, int n, double* coefficients)
{
    // `m` holds the right-hand side first and the second derivatives after back substitution. For
    // y = 0, 1, 0 the one inner equation is 4 M = -12, so M = -3, and segment 0 becomes -0.5 t^3 +
    // 1.5 t, which reaches 1 at t = 1. With n = 1 the loops over inner knots do nothing and the
    // result is a straight line.
    std::vector<double> m(static_cast<std::size_t>(n) + 1, 0.0), diagonal(static_cast<std::size_t>(n) + 1, 4.0);
    for (int j = 1; j < n; ++j)
        m[static_cast<std::size_t>(j)] = 6.0 * (y[j + 1] - 2.0 * y[j] + y[j - 1]);
    for (int j = 2; j < n; ++j) {
        // The pivots fall from 4 to 3.75 and settle near 3.73, so the division is never by a value
        // near zero.
        const double f = 1.0 / diagonal[static_cast<std::size_t>(j - 1)];
        diagonal[static_cast<std::size_t>(j)] -= f;
        m[static_cast<std::size_t>(j)] -= f * m[static_cast<std::size_t>(j - 1)];
    }
    for (int j = n - 1; j >= 1; --j)
        m[static_cast<std::size_t>(j)] =
            (m[static_cast<std::size_t>(j)] - (j + 1 < n ? m[static_cast<std::size_t>(j + 1)] : 0.0)) /
            diagonal[static_cast<std::size_t>(j)];
    for (int j = 0; j < n; ++j) {
        const double mj = m[static_cast<std::size_t>(j)], mk = m[static_cast<std::size_t>(j) + 1];
        coefficients[4 * j] = (mk - mj) / 6.0;
        coefficients[4 * j + 1] = mj / 2.0;
        // This linear term makes the segment end exactly at the next knot value: at t = 1 the
        // second derivative parts cancel and y[j + 1] is left.
        coefficients[4 * j + 2] = y[j + 1] - y[j] - (2.0 * mj + mk) / 6.0;
        coefficients[4 * j + 3] = y[j];
    }
}

// The fit's system solved curve by curve where no entry ties curves together (curves joined
// by an entry are solved as one block): each curve's coefficients depend on its own block
// alone, so pinning a point on one curve leaves the others bit for bit. A curve without
// observed knots (and without ridge) is the natural spline through its knot values, solved
// in linear time; other blocks go to the sparse LU.
VArray solve_by_curves(const VSparseMatrix& m, const VArray& rhs, const std::vector<int>& segment_counts,
                       const std::vector<char>& curve_observed, bool ridge)
{
    const int size = m.inq_no_rows();
    const int curves = static_cast<int>(segment_counts.size());
    // There are four unknowns per segment, so size / 4 is the segment count, and each curve adds
    // one more knot than it has segments.
    const int knots = size / 4 + curves;
    // The curve of each row (knot rows, then each curve's smoothness rows) and of each
    // unknown (four per segment).
    std::vector<int> row_curve(static_cast<std::size_t>(size)), col_curve(static_cast<std::size_t>(size));
    std::vector<int> first_knot(static_cast<std::size_t>(curves)), first_segment(static_cast<std::size_t>(curves));
    // This has to follow the row order that fit() writes. A curve has n + 1 knot rows and 3n - 1
    // smoothness rows, 4n in all, as many as its unknowns. Counts {3, 2} give 7 knot rows, then 8
    // and 5 smoothness rows, for 20 unknowns.
    for (int c = 0, knot = 0, smooth = knots, segment = 0; c < curves; ++c) {
        const int n = segment_counts[static_cast<std::size_t>(c)];
        first_knot[static_cast<std::size_t>(c)] = knot;
        first_segment[static_cast<std::size_t>(c)] = segment;
        for (int j = 0; j <= n; ++j)
            row_curve[static_cast<std::size_t>(knot++)] = c;
        for (int j = 0; j < 3 * n - 1; ++j)
            row_curve[static_cast<std::size_t>(smooth++)] = c;
        for (int j = 0; j < 4 * n; ++j)
            col_curve[static_cast<std::size_t>(4 * segment + j)] = c;
        segment += n;
    }
    const std::vector<VMatrixEntry> entries = m.inq_entries();
    // A union-find over the curves: `block` points towards a representative, and root() shortens
    // the path as it walks.
    std::vector<int> block(static_cast<std::size_t>(curves));
    std::iota(block.begin(), block.end(), 0);
    const auto root = [&block](int c) {
        while (block[static_cast<std::size_t>(c)] != c)
            c = block[static_cast<std::size_t>(c)] = block[static_cast<std::size_t>(block[static_cast<std::size_t>(c)])];
        return c;
    };
    for (const VMatrixEntry& e : entries) {
        const int a = root(row_curve[static_cast<std::size_t>(e.row)]);
        const int b = root(col_curve[static_cast<std::size_t>(e.col)]);
        // The smaller index becomes the root, so a block is represented by its lowest curve, and
        // the loop below meets each block exactly once.
        if (a != b)
            block[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
    }
    VArray solution(size, 1);
    std::vector<int> local_row(static_cast<std::size_t>(size), -1), local_col(static_cast<std::size_t>(size), -1);
    for (int b = 0; b < curves; ++b) {
        if (root(b) != b)
            continue;
        int members = 0;
        bool observed = false;
        for (int c = 0; c < curves; ++c)
            if (root(c) == b) {
                ++members;
                observed = observed || curve_observed[static_cast<std::size_t>(c)];
            }
        // A curve alone in its block has no gain entry reaching another curve, and with no pin of
        // its own its knot rows simply state the knot values. The right-hand side can then be read
        // directly as y. A ridge would alter those rows, so it rules this path out.
        if (members == 1 && !observed && !ridge) {
            natural_spline(rhs.inq_data_ptr() + first_knot[static_cast<std::size_t>(b)],
                           segment_counts[static_cast<std::size_t>(b)],
                           solution.inq_data_ptr() + 4 * first_segment[static_cast<std::size_t>(b)]);
            continue;
        }
        int rows = 0, cols = 0;
        // Rows and unknowns of the block are renumbered from 0 in their old order; -1 marks those
        // of other blocks. One loop does both because the system is square.
        for (int i = 0; i < size; ++i) {
            local_row[static_cast<std::size_t>(i)] = root(row_curve[static_cast<std::size_t>(i)]) == b ? rows++ : -1;
            local_col[static_cast<std::size_t>(i)] = root(col_curve[static_cast<std::size_t>(i)]) == b ? cols++ : -1;
        }
        // An empty array signals failure; fit() recognises it by the element count.
        if (rows != cols)
            return VArray();
        VSparseMatrix part(rows, cols);
        VArray part_rhs(rows, 1);
        // Testing the row is enough: the merging above put the curve of each entry's column in the
        // same block as the curve of its row.
        for (const VMatrixEntry& e : entries)
            if (local_row[static_cast<std::size_t>(e.row)] >= 0)
                part.set(local_row[static_cast<std::size_t>(e.row)], local_col[static_cast<std::size_t>(e.col)], e.value);
        for (int i = 0; i < size; ++i)
            if (local_row[static_cast<std::size_t>(i)] >= 0)
                part_rhs(local_row[static_cast<std::size_t>(i)]) = rhs(i);
        const VArray x = part.solve_equations(part_rhs);
        if (x.inq_no_elements() != cols)
            return VArray();
        for (int i = 0; i < size; ++i)
            if (local_col[static_cast<std::size_t>(i)] >= 0)
                solution(i) = x(local_col[static_cast<std::size_t>(i)]);
    }
    return solution;
}

} // namespace

// Every failing return comes before `curves` is written, so a failed fit keeps the old
// coefficients, and `fitted` stays false so that the next reader tries again.
bool VCubicSplineMultCurve1DGauss::fit() const
{
    if (fitted)
        return true;
    const int k = inq_no_knots();
    const int s_total = inq_no_segments_total();
    if (k == 0 || s_total == 0)
        return false;

    // The knots whose values are conditioned on, and for each the parameter
    // and value it is pinned to.
    VArray observed(k, 1);
    std::vector<double> pin_parameter(static_cast<std::size_t>(k), 0.0);
    std::vector<double> pin_value(static_cast<std::size_t>(k), 0.0);
    for (int i = 0; i < k; ++i) {
        if (constraint_flags(i) == 0.0)
            continue;
        // A pin stored at knot 2 with offset 1 marks knot 3 as observed with parameter 3. A pin at
        // knot 1 with offset 0.3 marks knot 1 itself, though it fixes the value at 1.3.
        const int e = constraint_offsets(i) == 1.0 && i + 1 < k ? i + 1 : i;
        observed(e) = 1.0;
        pin_parameter[static_cast<std::size_t>(e)] = i + constraint_offsets(i);
        pin_value[static_cast<std::size_t>(e)] = constraint_values(i);
    }
    const bool with_ridge = ridge != 0.0 && !std::isnan(ridge);
    const VArray& mu = gauss.inq_mean();
    // Nothing observed and no ridge: no row ties one curve to another, and every curve is
    // the natural spline through the prior mean at its knots (as the system below gives).
    if (observed.inq_sum() == 0.0 && !with_ridge && gauss.inq_no_dims() == k && mu.inq_no_elements() == k) {
        for (std::size_t c = 0, first = 0; c < curves.size(); ++c) {
            const int n = segment_counts[c];
            std::vector<double> coefficients(4 * static_cast<std::size_t>(n));
            natural_spline(mu.inq_data_ptr() + first, n, coefficients.data());
            for (int j = 0; j < n; ++j)
                curves[c][static_cast<std::size_t>(j)].set(coefficients[4 * static_cast<std::size_t>(j)],
                                                           coefficients[4 * static_cast<std::size_t>(j) + 1],
                                                           coefficients[4 * static_cast<std::size_t>(j) + 2],
                                                           coefficients[4 * static_cast<std::size_t>(j) + 3]);
            first += static_cast<std::size_t>(n) + 1;
        }
        fitted = true;
        return true;
    }
    const VArray p = gauss.inq_conditional_product_matrix(observed);
    if (p.inq_no_rows() != k || p.inq_no_cols() != k)
        return false;

    const int unknowns = 4 * s_total;
    VSparseMatrix m(unknowns, unknowns);
    VArray rhs(unknowns, 1);
    // The four coefficients of the value at a parameter, scaled.
    const auto put_value = [&m, this](int row, double x, double scale) {
        int segment = 0;
        double t = 0.0;
        locate(x, segment, t);
        m.set(row, 4 * segment, scale * t * t * t);
        m.set(row, 4 * segment + 1, scale * t * t);
        m.set(row, 4 * segment + 2, scale * t);
        m.set(row, 4 * segment + 3, scale);
    };
    std::vector<int> observed_knots;
    for (int j = 0; j < k; ++j)
        if (observed(j) != 0.0)
            observed_knots.push_back(j);
    for (int i = 0; i < k; ++i) {
        // An observed knot's row fixes the curve at the pin's parameter. The knot's own value
        // remains an unknown, and the other knots respond to that value rather than to the pinned
        // one.
        if (observed(i) != 0.0) {
            put_value(i, pin_parameter[static_cast<std::size_t>(i)], 1.0);
            rhs(i) = pin_value[static_cast<std::size_t>(i)];
            continue;
        }
        // x_i - sum_j P_ij x_j = mu_i - sum_j P_ij mu_j over the observed j.
        put_value(i, i, 1.0);
        // With mu_i = 2, mu_j = 1 and gain 0.5 the right-hand side is 1.5, so a knot j that ends
        // up at 3 lifts knot i from 2 to 1.5 + 0.5 * 3 = 3.
        double r = mu(i);
        for (const int j : observed_knots) {
            const double gain = p(i, j);
            if (gain == 0.0)
                continue;
            put_value(i, j, -gain);
            r -= gain * mu(j);
        }
        rhs(i) = r;
    }

    // Each curve adds one row at its start, three per inner knot and one at its end, 3n - 1 in
    // all, which fills the square system exactly.
    int row = k;
    int segment0 = 0;
    for (const int n : segment_counts) {
        // Zero second derivative at the curve's start.
        m.set(row++, 4 * segment0 + 1, 2.0);
        for (int s = segment0; s < segment0 + n - 1; ++s) {
            const int a = 4 * s, next = 4 * (s + 1);
            // Equal values at the joint: a + b + c + d of this segment, its value at t = 1, minus
            // the next segment's d.
            for (int q = 0; q < 4; ++q)
                m.set(row, a + q, 1.0);
            m.set(row++, next + 3, -1.0);
            // Equal slopes: 3a + 2b + c at t = 1 against the next segment's c.
            m.set(row, a, 3.0);
            m.set(row, a + 1, 2.0);
            m.set(row, a + 2, 1.0);
            m.set(row++, next + 2, -1.0);
            // Equal second derivatives: 6a + 2b at t = 1 against twice the next segment's b.
            m.set(row, a, 6.0);
            m.set(row, a + 1, 2.0);
            m.set(row++, next + 1, -2.0);
        }
        // Zero second derivative at its end.
        const int last = 4 * (segment0 + n - 1);
        m.set(row, last, 6.0);
        m.set(row++, last + 1, 2.0);
        segment0 += n;
    }
    // A nonzero ridge on the diagonal can also tie curves together, because knot rows and unknowns
    // are numbered differently. With counts {3, 2}, row 4 belongs to curve 1 but unknown 4 to
    // curve 0, so both are solved as one block.
    for (int i = 0; i < unknowns; ++i)
        m.set(i, i, ridge);

    std::vector<char> curve_observed(segment_counts.size(), 0);
    for (const int j : observed_knots)
        curve_observed[static_cast<std::size_t>(inq_curve_index(j))] = 1;
    const VArray solution = solve_by_curves(m, rhs, segment_counts, curve_observed, with_ridge);
    if (solution.inq_no_elements() != unknowns)
        return false;
    // `g` counts segments across all curves, the same order in which the unknowns were numbered.
    int g = 0;
    for (std::size_t c = 0; c < curves.size(); ++c) {
        for (VCubicSpline1D& spline : curves[c]) {
            spline.set(solution(4 * g), solution(4 * g + 1), solution(4 * g + 2), solution(4 * g + 3));
            ++g;
        }
    }
    fitted = true;
    return true;
}

} // namespace OrvixVisionLib
