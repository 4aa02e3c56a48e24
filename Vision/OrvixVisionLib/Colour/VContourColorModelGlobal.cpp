/*
 * Gives each region of the base class its own pixel colour model, which is fitted to the region's
 * masked features and then scores single pixels. The base constructor fixes the number of regions,
 * after which one default model is added for each, so models, weights and flags share one index.
 * Scoring trains a region on demand when its flag is 0, and a model set from outside raises the
 * flag so that this step is passed over.
 */
#include "Vision/OrvixVisionLib/Colour/VContourColorModelGlobal.h"

#include "Vision/OrvixVisionLib/Colour/VColorModelMVG.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

namespace OrvixVisionLib {

VContourColorModelGlobal::VContourColorModelGlobal(const std::vector<VImage>& images,
                                                   const std::vector<VContour>& curves, const double& band_width_in,
                                                   int colour_space)
    : VContourColorModelBase(images, curves, band_width_in, colour_space)
{
    // Runs after the base constructor because the number of models comes from the region weights
    // built there.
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
    // Each model is cloned, since unique ownership rules out sharing: training the copy leaves the
    // source's models alone.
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

void VContourColorModelGlobal::train_region_model(int region)
{
    if (!check_region(region, "train_region_model"))
        return;
    const auto r = static_cast<std::size_t>(region);
    const VArray& mask = region_masks[r];
    // With the limit at 80, 79 masked pixels clear the flag and 80 train. The former model stays
    // stored but is not used for scoring while the flag is 0.
    if (mask.inq_no_non_zeros() < min_training_pixels) {
        trained[r] = 0;
        return;
    }
    // Samples and weights are gathered with the same mask, so that the n-th weight belongs to the
    // n-th sample.
    const VArray samples = features.inq_masked_pixels(mask);
    const VArray weights = region_weights[r].inq_masked_pixels(mask);
    region_models[r]->update_model(samples, weights);
    trained[r] = 1;
}

VArray VContourColorModelGlobal::inq_region_model_parameters(int region) const
{
    if (!check_region(region, "inq_region_model_parameters"))
        return VArray();
    return region_models[static_cast<std::size_t>(region)]->inq_parameters();
}

void VContourColorModelGlobal::compute_log_likelihood(int region, const VArray& mask, VArray& output)
{
    if (!check_region(region, "compute_log_likelihood"))
        return;
    const auto r = static_cast<std::size_t>(region);
    // The flag is tested again afterwards because training can be refused for too few pixels;
    // output is then left untouched.
    if (!trained[r])
        train_region_model(region);
    if (!trained[r])
        return;
    const int rows = features.inq_no_rows(), cols = features.inq_no_cols();
    if (output.inq_no_rows() != rows || output.inq_no_cols() != cols || output.inq_no_layers() != 1)
        output.zeros(rows, cols, 1);
    // A mask of another size ends the call after output has been given its proper size. With a
    // fitting mask, pixels where it is not positive keep what output held before.
    if (mask.inq_no_rows() != rows || mask.inq_no_cols() != cols)
        return;
    const VColorModelBase& model = *region_models[r];
    VArray sample(features.inq_no_layers(), 1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            if (mask(y, x) > 0.0) {
                gather_pixel(y, x, sample);
                output(y, x) = model.inq_one_log_probability(sample);
            }
}

void VContourColorModelGlobal::set_region_model(int region, const VColorModelBase& model)
{
    if (!check_region(region, "set_region_model"))
        return;
    const auto r = static_cast<std::size_t>(region);
    // The clone is made before the old model is released, so passing in the region's own current
    // model works too. The model has to accept samples with one value per feature layer.
    region_models[r] = model.clone();
    trained[r] = 1;
}

} // namespace OrvixVisionLib
