#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

using namespace OrvixVisionLib;

namespace BodySculpting {

BodyCurveSetPositioner::BodyCurveSetPositioner(BodyCurveSet* owner_in) : owner(owner_in) {}

BodyCurveSetPositioner::BodyCurveSetPositioner(const BodyCurveSetPositioner& other, BodyCurveSet* owner_in)
    : owner(owner_in), params(other.params)
{
}

BodyCurveSetPositioner::~BodyCurveSetPositioner() = default;

bool BodyCurveSetPositioner::add_curve(SkeletonEdge* bone, const BodyCurveParams& params_in)
{
    params.push_back(params_in);
    owner->add_curve(bone, params_in);
    return true;
}

int BodyCurveSetPositioner::inq_no_splines(int i) const
{
    if (i < 0 || i >= inq_no_curve_params()) {
        report_diagnostic("BodyCurveSetPositioner::inq_no_splines -- index out of range\n");
        return 0;
    }
    return params[static_cast<std::size_t>(i)].no_splines;
}

int BodyCurveSetPositioner::inq_no_spline_positions(int i) const
{
    if (i < 0 || i >= inq_no_curve_params()) {
        report_diagnostic("BodyCurveSetPositioner::inq_no_spline_positions -- index out of range\n");
        return 0;
    }
    return params[static_cast<std::size_t>(i)].no_splines + 1;
}

int BodyCurveSetPositioner::inq_first_knot(int i) const
{
    int first = 0;
    for (int j = 0; j < i; ++j)
        first += inq_no_spline_positions(j);
    return first;
}

} // namespace BodySculpting
