#pragma once

// Writes cascade model records field by field, the way the fitter's model
// file holds them, and builds small cascades whose answer is known.

#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelFrontal.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelRefiner.h"
#include "Vision/OrvixFaceLib/Landmarks/VPoseIndexedFeaturesSIFT.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedBase.h"
#include "Vision/OrvixVisionLib/Regression/VRegressMultiLinearLeastSquares.h"

#include <memory>

namespace cascade_writer {

using namespace OrvixFaceLib;
using namespace OrvixVisionLib;

inline void write_points(VFile& file, const VPoint2DVec& points)
{
    file.write(points.size());
    for (int i = 0; i < points.size(); ++i)
        file.write(points[i]);
}

// The frontal body: mean shape, settings, then the three lists.
inline void write_frontal(VFile& file, const VCascadedRegressionModelFrontal& model)
{
    write_points(file, model.mean_shape);
    file.write(model.rect_scale);
    file.write(model.append_shape);
    file.write(static_cast<unsigned int>(model.patch_size));
    file.write(model.use_smoothing);
    file.write(static_cast<int>(model.dim_reds.size()));
    for (const auto& x : model.dim_reds)
        x->Write(file);
    file.write(static_cast<int>(model.regressors.size()));
    for (const auto& x : model.regressors)
        static_cast<const VRegressMultiLinearLeastSquares&>(*x).write_binary(file);
    file.write(static_cast<int>(model.features.size()));
    for (const auto& x : model.features)
        x->write(file);
}

// A record of the fitter's model file: the kind, then the body.
inline void write_record(VFile& file, const VCascadedRegressionModelFrontal& model)
{
    if (const auto* refiner = dynamic_cast<const VCascadedRegressionModelRefiner*>(&model)) {
        file.write(1);
        write_frontal(file, model);
        file.write(refiner->refiner_type);
        return;
    }
    file.write(0);
    write_frontal(file, model);
}

// A regressor that ignores its input and moves every point by (dx, dy).
inline std::shared_ptr<VRegressMultiLinearLeastSquares> shift(int n, int inputs, double dx, double dy)
{
    auto r = std::make_shared<VRegressMultiLinearLeastSquares>();
    r->weights = VArray::zeros_array(2 * n, inputs, 1);
    r->offsets = VArray(2 * n, 1);
    for (int i = 0; i < n; ++i) {
        r->offsets(2 * i) = dx;
        r->offsets(2 * i + 1) = dy;
    }
    return r;
}

// A one-stage cascade of the model kind whose stage moves the points by
// (dx, dy) in unit patch coordinates.
template <class Model>
std::shared_ptr<Model> shifting(const VPoint2DVec& mean, double dx, double dy)
{
    auto model = std::make_shared<Model>();
    const int n = mean.size();
    model->patch_size = 32;
    model->rect_scale = 1.0;
    model->mean_shape = mean;
    model->features = {std::make_shared<VPoseIndexedFeaturesSIFT>()};
    model->regressors = {shift(n, n * 128, dx, dy)};
    return model;
}

} // namespace cascade_writer
