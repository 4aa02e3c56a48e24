#pragma once

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveParams.h"

#include <vector>

namespace BodySculpting {

class BodyCurveSet;
class SkeletonEdge;

// Places the curves of one curve set. It keeps one parameter record per
// curve of its set, in the set's order; the knots of all curves are numbered
// consecutively, curve i's first knot being the sum of n + 1 over the curves
// before it.
class BodyCurveSetPositioner
{
public:
    // An empty parameter list, bound to the set.
    explicit BodyCurveSetPositioner(BodyCurveSet* owner_in);
    // The other's state, bound to another set.
    BodyCurveSetPositioner(const BodyCurveSetPositioner& other, BodyCurveSet* owner_in);
    BodyCurveSetPositioner(const BodyCurveSetPositioner&) = delete;
    BodyCurveSetPositioner& operator=(const BodyCurveSetPositioner&) = delete;
    ~BodyCurveSetPositioner();

    BodyCurveSet* inq_owner() const { return owner; }
    // Records the parameters and adds the curve to the set; true.
    bool add_curve(SkeletonEdge* bone, const BodyCurveParams& params_in);
    int inq_no_curve_params() const { return static_cast<int>(params.size()); }
    const std::vector<BodyCurveParams>& inq_curve_params() const { return params; }

    // n of curve i; 0 with a report when i is out of range.
    int inq_no_splines(int i) const;
    // n + 1 of curve i; 0 with a report when i is out of range.
    int inq_no_spline_positions(int i) const;
    // The global index of curve i's first knot; out-of-range curves count 0.
    int inq_first_knot(int i) const;

private:
    BodyCurveSet* owner = nullptr;
    std::vector<BodyCurveParams> params;
};

} // namespace BodySculpting
