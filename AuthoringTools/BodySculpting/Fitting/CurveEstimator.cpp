#include "AuthoringTools/BodySculpting/Fitting/CurveEstimator.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetComputeStats.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

namespace BodySculpting {

CurveEstimator::CurveEstimator(const OrvixVisionLib::VString&, unsigned setting_in, double value_in)
    : setting(setting_in), value(value_in)
{
}

CurveEstimator::~CurveEstimator() = default;

// Leaves the model as it is until the curve fitting is in place.
void CurveEstimator::set_statistics(std::shared_ptr<BodyModel>) {}

void CurveEstimator::estimate(const OrvixVisionLib::VImage&, const OrvixVisionLib::VArray& curve_maps,
                              const OrvixVisionLib::VRect& search_rect, std::shared_ptr<BodyModel> model)
{
    set_statistics(model);
    fit_curves(curve_maps, search_rect, model);
}

void CurveEstimator::fit_curves(const OrvixVisionLib::VArray&, const OrvixVisionLib::VRect&, std::shared_ptr<BodyModel>)
{
}

} // namespace BodySculpting
