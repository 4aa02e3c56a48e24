#include "Vision/OrvixVisionLib/Colour/VContourColorModelGlobal.h"

#include "Vision/OrvixVisionLib/Colour/VColorModelMVG.h"

namespace OrvixVisionLib {

VContourColorModelGlobal::VContourColorModelGlobal(const std::vector<VImage>& images,
                                                   const std::vector<VContour>& curves, const double& band_width_in,
                                                   int colour_space)
    : VContourColorModelBase(images, curves, band_width_in, colour_space)
{
    add_default_region_models();
}

VContourColorModelGlobal::VContourColorModelGlobal(const VArrayBase& image_in, const VContour& curve_a,
                                                   const VContour& curve_b, const double& band_width_in,
                                                   int colour_space)
    : VContourColorModelBase(image_in, curve_a, curve_b, band_width_in, colour_space)
{
    add_default_region_models();
}

VContourColorModelGlobal::VContourColorModelGlobal(const VArrayBase& image_in, const VContour& curve,
                                                   const double& band_width_in, int colour_space)
    : VContourColorModelBase(image_in, curve, band_width_in, colour_space)
{
    add_default_region_models();
}

VContourColorModelGlobal::VContourColorModelGlobal(const VArrayBase& image_in, const VContourVec& curves,
                                                   const double& band_width_in, int colour_space)
    : VContourColorModelBase(image_in, curves, band_width_in, colour_space)
{
    add_default_region_models();
}

VContourColorModelGlobal::VContourColorModelGlobal(const VContourColorModelGlobal& other)
    : VContourColorModelBase(other)
{
    region_models.reserve(other.region_models.size());
    for (const std::unique_ptr<VColorModelBase>& model : other.region_models)
        region_models.push_back(model ? model->clone() : nullptr);
}

VContourColorModelGlobal::~VContourColorModelGlobal() = default;

std::unique_ptr<VContourColorModelBase> VContourColorModelGlobal::clone() const
{
    return std::make_unique<VContourColorModelGlobal>(*this);
}

void VContourColorModelGlobal::add_default_region_models()
{
    for (int k = 0; k < inq_no_regions(); ++k)
        region_models.push_back(std::make_unique<VColorModelMVG>());
}

} // namespace OrvixVisionLib
