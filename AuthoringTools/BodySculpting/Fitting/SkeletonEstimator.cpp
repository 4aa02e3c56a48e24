#include "AuthoringTools/BodySculpting/Fitting/SkeletonEstimator.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonPositionerMVG.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

namespace BodySculpting {

SkeletonEstimator::SkeletonEstimator(const OrvixVisionLib::VString&, int stride_in, int face_size_in)
    : stride(stride_in), face_size(face_size_in), agree_radius(static_cast<double>(stride_in / 8))
{
}

SkeletonEstimator::~SkeletonEstimator() = default;

// Leaves the model as it is until the estimation is in place.
void SkeletonEstimator::estimate(const OrvixVisionLib::VArray&, const OrvixVisionLib::VRect&,
                                 const OrvixVisionLib::VRect&, std::shared_ptr<BodyModel>)
{
}

OrvixVisionLib::VPoint2D SkeletonEstimator::inq_snapped_point(const OrvixVisionLib::VPoint2D& point,
                                                              const OrvixVisionLib::VArray&, int) const
{
    return point;
}

} // namespace BodySculpting
