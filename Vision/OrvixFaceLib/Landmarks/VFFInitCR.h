#pragma once

#include "Vision/OrvixFaceLib/Landmarks/VFFInitBase.h"

#include <memory>

namespace OrvixFaceLib {

class VCascadedRegressionModelBase;
class VFaceShapeModelBase;

// Starts a 49-point fit from a shape: its ten anchor points refined by a
// ten-point cascade, the rest completed by a face shape model.
class VFFInitCR : public VFFInitBase
{
public:
    VFFInitCR(std::shared_ptr<VCascadedRegressionModelBase> model_in,
              std::shared_ptr<VFaceShapeModelBase> shape_model_in);

    VFeaturesResultBase init_from_points(const std::shared_ptr<const OrvixVisionLib::VImage>& image,
                                         const OrvixVisionLib::VPoint2DVec& shape) override;
    // Throws std::logic_error: this initialiser needs a shape to start from.
    VFeaturesResultBase init_from_face_rect(const OrvixVisionLib::VImage& image,
                                            const OrvixVisionLib::VRect& face_rect) override;
    // Also the ten-point model's, when that model is an updater.
    void set_shape_model(std::shared_ptr<VFaceShapeModelBase> shape_model_in);

    std::shared_ptr<VCascadedRegressionModelBase> model;
    std::shared_ptr<VFaceShapeModelBase> shape_model;
};

} // namespace OrvixFaceLib
