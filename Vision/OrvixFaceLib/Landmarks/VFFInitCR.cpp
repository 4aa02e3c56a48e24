/*
 * Refines the masked points of a full shape with a cascaded regression session, then expands the
 * fitted points to the full layout and lets the shape model constrain them. The cascade and the
 * shape model are held by shared pointers and must both be set before a fit. A failed check or fit
 * gives a default-constructed result, not an exception.
 */
#include "Vision/OrvixFaceLib/Landmarks/VFFInitCR.h"

#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelUpdater.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionResult.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionSession.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceShapeModelBase.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <stdexcept>

namespace OrvixFaceLib {

using OrvixVisionLib::VArray;
using OrvixVisionLib::VPoint2DVec;

// Null pointers are accepted here and caught at fit time. Unlike set_shape_model, this does not
// hand the shape model to an updater cascade.
VFFInitCR::VFFInitCR(std::shared_ptr<VCascadedRegressionModelBase> model_in,
                     std::shared_ptr<VFaceShapeModelBase> shape_model_in)
    : model(std::move(model_in)), shape_model(std::move(shape_model_in))
{
}

VFeaturesResultBase VFFInitCR::init_from_points(const std::shared_ptr<const OrvixVisionLib::VImage>& image,
                                                const VPoint2DVec& shape)
{
    const VArray mask = VCascadedRegressionModelBase::inq_initialiser_point_mask();
    // The mask has one entry per shape point, so equal sizes keep mask(i) in range in the loop
    // below.
    if (!model || !shape_model || shape.size() != mask.inq_no_elements()) {
        OrvixVisionLib::report_diagnostic("VFFInitCR::init_from_points -- needs a cascade, a shape model and a "
                                          "49-point shape (%d points)\n",
                                          shape.size());
        return VFeaturesResultBase();
    }
    VCascadedRegressionSession session(model, image);
    session.shape_model = shape_model;
    // Anchors keep the order of the shape, since the cascade tells its points apart by position in
    // the list alone.
    VPoint2DVec anchors;
    for (int i = 0; i < shape.size(); ++i)
        if (mask(i) > 0.0)
            anchors.push_back(shape[i]);
    const auto refined = session.fit_from_points(anchors, 999);
    VFeaturesResultBase result;
    if (!refined)
        return result;
    result.points = shape_model->constrain_shape(VCascadedRegressionModelBase::expand_initialiser_points(refined->points),
                                                 1, 2.0);
    return result;
}

VFeaturesResultBase VFFInitCR::init_from_face_rect(const OrvixVisionLib::VImage&, const OrvixVisionLib::VRect&)
{
    throw std::logic_error("The method or operation is not implemented.");
}

void VFFInitCR::set_shape_model(std::shared_ptr<VFaceShapeModelBase> shape_model_in)
{
    shape_model = std::move(shape_model_in);
    // A null model is harmless: the cast then gives null and only the member above changes.
    if (auto* updater = dynamic_cast<VCascadedRegressionModelUpdater*>(model.get()))
        updater->shape_model = shape_model;
}

} // namespace OrvixFaceLib
