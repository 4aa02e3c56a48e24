#pragma once

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveParams.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineMultCurve1DGauss.h"

#include <vector>

class ZRStream;
class ZWStream;

namespace OrvixVisionLib {
class VArray;
class VPoint2D;
class VProbModelMVarGauss;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyCurve;
class BodyCurveSet;
class SkeletonEdge;

// Places the curves of one curve set. For every knot of every curve it holds
// the knot's distance from the curve's bone (in units of the curve's unit
// distance) under a multivariate Gaussian prior, with hard constraints where
// a curve point was placed on the photograph; from the solved distances it
// rebuilds the curves' image splines. Unconstrained knots take the prior's
// conditional mean given the constrained ones, so one placed point moves the
// rest of the set as the prior's correlations say.
//
// It keeps one parameter record per curve of its set, in the set's order.
// The knots of all curves are numbered consecutively, curve i's first knot
// being the sum of n + 1 over the curves before it. The working model solves
// lazily; the original model keeps the prior as it was installed, for
// reverting one curve.
class BodyCurveSetPositioner
{
public:
    // An empty parameter list and no model yet, bound to the set.
    explicit BodyCurveSetPositioner(BodyCurveSet* owner_in);
    // The other's models and parameters, bound to another set.
    BodyCurveSetPositioner(const BodyCurveSetPositioner& other, BodyCurveSet* owner_in);
    BodyCurveSetPositioner(const BodyCurveSetPositioner&) = delete;
    BodyCurveSetPositioner& operator=(const BodyCurveSetPositioner&) = delete;
    ~BodyCurveSetPositioner();

    BodyCurveSet* inq_owner() const { return owner; }
    // Records the parameters and adds the curve to the set; true.
    bool add_curve(SkeletonEdge* bone, const BodyCurveParams& params_in);
    int inq_no_curve_params() const { return static_cast<int>(params.size()); }
    const std::vector<BodyCurveParams>& inq_curve_params() const { return params; }

    // ---- queries -----------------------------------------------------------------
    // Whether the working model has its dimension (a prior was installed).
    bool is_set_up() const { return model.inq_no_knots() > 0; }
    const OrvixVisionLib::VCubicSplineMultCurve1DGauss& inq_model() const { return model; }
    OrvixVisionLib::VProbModelMVarGauss inq_gaussian() const;
    OrvixVisionLib::VProbModelMVarGauss inq_original_gaussian() const;
    // (n + 1) x 1: the prior mean's values of curve i's knots.
    OrvixVisionLib::VArray inq_curve_mean(int i) const;
    // n of curve i; 0 with a report when i is out of range.
    int inq_no_splines(int i) const;
    // n + 1 of curve i; 0 with a report when i is out of range.
    int inq_no_spline_positions(int i) const;
    // The global index of curve i's first knot; out-of-range curves count 0.
    int inq_first_knot(int i) const;
    int inq_no_constraints() const;
    // Some knot a ... b of curve i carries a constraint.
    bool has_constraint(int i, int a, int b) const;
    // The curve parameter (local knot + offset) of the first constraint among
    // knots a ... b of curve i; -1 when there is none.
    double inq_first_constraint(int i, int a, int b) const;

    // ---- changes (the curves stay as they are until update_curves) -------------
    // Installs a prior: of the current dimension when there is one (else
    // reported, nothing changes), or the first one with one spline per curve.
    void set_gaussian(const OrvixVisionLib::VProbModelMVarGauss& gaussian);
    void set_mean(const OrvixVisionLib::VArray& mean);
    // The original model becomes a copy of the working model.
    void store_original();
    // The working model becomes a copy of the given one (prior, constraints and fitted
    // curves as they stand), for a set whose working model was solved elsewhere.
    void set_model(const OrvixVisionLib::VCubicSplineMultCurve1DGauss& model_in) { model = model_in; }
    // The working model is made anew for the parameters' segment counts with
    // its current prior (its constraints go); nothing before a prior is
    // installed.
    void refresh_model();
    // Curve i's knot range of the mean goes back to the original's.
    void revert_curve_mean(int i);
    void clear_constraints();
    // Removes the constraints of knots a ... b of curve i, then update_curves.
    void clear_constraints(int i, int a, int b);
    // Removes the constraint of the knot at the point's parameter, then
    // update_curves.
    void clear_image_point(const OrvixVisionLib::VPoint2D& p, const BodyCurve* curve);
    // Moves the curve through the image point: with weight > 0 by bending the
    // prior's mean around the point (a bump of width weight * 10 / bone length
    // knots), otherwise by a constraint that keeps the set's other
    // constrained curves exactly in place. The point's distance is clamped to
    // [0, max_dist] and its parameter to [0, n] (snapped up to a knot within
    // 0.01). False for an invalid point or a curve not in the set.
    bool set_image_point(const OrvixVisionLib::VPoint2D& p, const BodyCurve* curve, int radius, int limit,
                         double weight);
    // The constraint form for the curve at that index of the set.
    bool set_image_point(const OrvixVisionLib::VPoint2D& p, int curve_index, int radius, int limit);
    // Every curve's current shape becomes its prior: the mean takes the
    // solved values and the covariance loses every entry between curves.
    void freeze_curves();
    // The mean takes the solved values and every constraint goes.
    void absorb_constraints();
    // The constraints are made anew from the curves' stored constrained
    // points (nothing before a prior is installed).
    void rebuild_constraints();
    // Every curve's image spline through the solved knot distances, and its
    // constrained points at the constraints.
    void update_curves();

private:
    // The prior with the knots first ... first + count - 1 fixed at the given
    // values and uncorrelated with the rest.
    void decouple_knots(OrvixVisionLib::VArray& mean, OrvixVisionLib::VArray& covariance, int first, int count,
                        const OrvixVisionLib::VArray& values) const;
    bool set_constraint_at(const OrvixVisionLib::VPoint2D& p, int index, int radius, int limit);
    bool set_bump_at(const OrvixVisionLib::VPoint2D& p, int index, double weight);
    // The point's clamped (t, d) on curve `index`.
    OrvixVisionLib::VPoint2D clamped_coordinates(const OrvixVisionLib::VPoint2D& p, int index) const;
    std::vector<int> segment_counts() const;

    BodyCurveSet* owner = nullptr;
    OrvixVisionLib::VCubicSplineMultCurve1DGauss model;
    OrvixVisionLib::VCubicSplineMultCurve1DGauss original;
    std::vector<BodyCurveParams> params;
};

// The stored priors of curve sets, one after another in the order given: each
// set's original prior in the Gaussian's stream form (empty for a set that
// has none).
void write_positioner_priors(ZWStream& stream, const std::vector<BodyCurveSet*>& sets);
// Reads one prior per set and checks each against its set's knot count (an
// empty prior stands for a set written without one and leaves that set's
// prior as it is). Only when every prior reads and fits do the positioners
// take them, as both working and original model; otherwise the report names
// `method` and the set, and nothing changes.
bool read_positioner_priors(ZRStream& stream, const std::vector<BodyCurveSet*>& sets, const char* method);

} // namespace BodySculpting
