#pragma once

#include "Vision/OrvixVisionLib/Colour/VContourColorModelBase.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VColorModelBase;

// A contour colour model with one pixel colour model per region over the
// whole image; every region starts with an untrained multivariate-Gaussian
// model. The object owns its region models; copies clone them.
class VContourColorModelGlobal : public VContourColorModelBase
{
public:
    // The forms of the base, then one default VColorModelMVG per region.
    VContourColorModelGlobal(const std::vector<VImage>& images, const std::vector<VContour>& curves,
                             const double& band_width_in, int colour_space);
    VContourColorModelGlobal(const VArrayBase& image_in, const VContour& curve_a, const VContour& curve_b,
                             const double& band_width_in, int colour_space);
    VContourColorModelGlobal(const VArrayBase& image_in, const VContour& curve, const double& band_width_in,
                             int colour_space);
    VContourColorModelGlobal(const VArrayBase& image_in, const VContourVec& curves, const double& band_width_in,
                             int colour_space);
    // The base part copied and a clone of every region model.
    VContourColorModelGlobal(const VContourColorModelGlobal& other);
    VContourColorModelGlobal& operator=(const VContourColorModelGlobal&) = delete;
    ~VContourColorModelGlobal() override;

    std::unique_ptr<VContourColorModelBase> clone() const override;
    void train_region_model(int region) override;
    VArray inq_region_model_parameters(int region) const override;
    void compute_log_likelihood(int region, const VArray& mask, VArray& output) override;
    // Region k takes a copy of the model and counts as trained until one of
    // its curves moves.
    void set_region_model(int region, const VColorModelBase& model);

    // Region k's model, owned by this object; unchecked.
    const VColorModelBase& inq_region_model(int region) const
    {
        return *region_models[static_cast<std::size_t>(region)];
    }

private:
    void add_default_region_models();

    std::vector<std::unique_ptr<VColorModelBase>> region_models;
};

} // namespace OrvixVisionLib
