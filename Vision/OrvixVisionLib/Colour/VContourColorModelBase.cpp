#include "Vision/OrvixVisionLib/Colour/VContourColorModelBase.h"

#include "Vision/OrvixVisionLib/Colour/VColourConvert.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

// 1 where either mask is positive, else 0.
VArray mask_union(const VArray& a, const VArray& b)
{
    VArray u(a);
    for (int i = 0; i < u.inq_no_elements(); ++i)
        u(i) = a(i) > 0.0 || b(i) > 0.0 ? 1.0 : 0.0;
    return u;
}

VArray distance_map(const VContour& curve, const VArrayBase& image)
{
    return curve.inq_column_offsets(image.inq_no_cols(), image.inq_no_rows());
}

} // namespace

VContourColorModelBase::~VContourColorModelBase() = default;

VContourColorModelBase::VContourColorModelBase(const std::vector<VImage>& images, const std::vector<VContour>& curves,
                                               const double& band_width_in, int colour_space)
    : band_width(band_width_in)
{
    if (images.size() != curves.size())
        report_diagnostic("VContourColorModelBase::VContourColorModelBase -- %d images for %d curves: only the "
                          "images with a curve are used\n",
                          static_cast<int>(images.size()), static_cast<int>(curves.size()));
    const std::size_t count = std::min(images.size(), curves.size());
    VArray strip;
    VArray map;
    for (std::size_t i = 0; i < count; ++i) {
        const VImage& im = images[i];
        if (i > 0 && (im.inq_no_rows() != images[0].inq_no_rows() || im.inq_no_layers() != images[0].inq_no_layers())) {
            report_diagnostic("VContourColorModelBase::VContourColorModelBase -- image %d does not match the rows "
                              "and layers of the first image and is left out\n",
                              static_cast<int>(i));
            continue;
        }
        strip = strip.is_empty() ? VArray(im) : strip.inq_concat_right(VArray(im));
        map = map.is_empty() ? distance_map(curves[i], im) : map.inq_concat_right(distance_map(curves[i], im));
    }
    image = VImage(strip);
    build_regions(map.is_empty() ? std::vector<VArray>() : std::vector<VArray> {map}, colour_space);
}

VContourColorModelBase::VContourColorModelBase(const VArrayBase& image_in, const VContour& curve_a,
                                               const VContour& curve_b, const double& band_width_in,
                                               int colour_space)
    : band_width(band_width_in), image(image_in)
{
    build_regions({distance_map(curve_a, image_in), distance_map(curve_b, image_in)}, colour_space);
}

VContourColorModelBase::VContourColorModelBase(const VArrayBase& image_in, const VContour& curve,
                                               const double& band_width_in, int colour_space)
    : band_width(band_width_in), image(image_in)
{
    build_regions({distance_map(curve, image_in)}, colour_space);
    // The narrow band -10 B < D < 10 B for both regions.
    const VArray& d = distance_maps[0];
    VArray narrow(d);
    for (int i = 0; i < narrow.inq_no_elements(); ++i)
        narrow(i) = d(i) < 10.0 * band_width && d(i) > -10.0 * band_width ? 1.0 : 0.0;
    band_masks = {narrow, narrow};
}

VContourColorModelBase::VContourColorModelBase(const VArrayBase& image_in, const VContourVec& curves,
                                               const double& band_width_in, int colour_space)
    : band_width(band_width_in), image(image_in)
{
    if (curves.empty())
        report_diagnostic("VContourColorModelBase::VContourColorModelBase -- no curves: the model has no regions\n");
    std::vector<VArray> maps;
    for (int k = 0; k < curves.size(); ++k)
        maps.push_back(distance_map(curves[k], image_in));
    build_regions(maps, colour_space);
}

VContourColorModelBase::VContourColorModelBase(const VContourColorModelBase& other) = default;

VContourColorModelBase& VContourColorModelBase::operator=(const VContourColorModelBase& other) = default;

void VContourColorModelBase::build_regions(const std::vector<VArray>& maps, int colour_space)
{
    distance_maps = maps;
    const std::size_t n = maps.size();
    log_likelihoods.clear();
    band_masks.clear();
    region_weights.clear();
    if (n > 0) {
        for (std::size_t k = 0; k <= n; ++k) {
            if (k == 0) {
                region_weights.push_back(inq_weights_above(maps[0]));
                band_masks.push_back(inq_band(maps[0]));
            } else if (k == n) {
                region_weights.push_back(inq_weights_below(maps[n - 1]));
                band_masks.push_back(inq_band(maps[n - 1]));
            } else {
                region_weights.push_back(inq_weights_between(maps[k - 1], maps[k]));
                band_masks.push_back(mask_union(inq_band(maps[k - 1]), inq_band(maps[k])));
            }
            log_likelihoods.push_back(VArray::zeros_array(maps[0]));
        }
    }
    update_region_masks();
    trained.assign(region_weights.size(), 0);
    set_color_space(colour_space);
    min_training_pixels = 80;
}

namespace {

// The ramp of the training weights: 1 from the band width on, exp(2 (t - B) / B) below it.
double ramp(double t, double b)
{
    return t >= b ? 1.0 : std::exp((t - b) * 2.0 / b);
}

} // namespace

VArray VContourColorModelBase::inq_weights_above(const VArray& d) const
{
    VArray w(d);
    for (int i = 0; i < w.inq_no_elements(); ++i)
        w(i) = d(i) <= 0.0 ? 0.0 : ramp(d(i), band_width);
    return w;
}

VArray VContourColorModelBase::inq_weights_below(const VArray& d) const
{
    VArray w(d);
    for (int i = 0; i < w.inq_no_elements(); ++i)
        w(i) = d(i) >= 0.0 ? 0.0 : ramp(-d(i), band_width);
    return w;
}

VArray VContourColorModelBase::inq_weights_between(const VArray& upper, const VArray& lower) const
{
    VArray w(upper);
    for (int i = 0; i < w.inq_no_elements(); ++i)
        w(i) = upper(i) >= 0.0 || lower(i) <= 0.0 ? 0.0 : ramp(std::min(-upper(i), lower(i)), band_width);
    return w;
}

VArray VContourColorModelBase::inq_band(const VArray& d) const
{
    const double half_width = std::max(20, static_cast<int>(4.0 * band_width));
    VArray band(d);
    for (int i = 0; i < band.inq_no_elements(); ++i)
        band(i) = d(i) > -half_width && d(i) < half_width ? 1.0 : 0.0;
    return band;
}

void VContourColorModelBase::update_region_masks()
{
    region_masks.clear();
    for (const VArray& w : region_weights) {
        VArray mask(w);
        for (int i = 0; i < mask.inq_no_elements(); ++i)
            mask(i) = w(i) > 0.0 ? 1.0 : 0.0;
        region_masks.push_back(mask);
    }
}

void VContourColorModelBase::set_color_space(int code)
{
    if (image.is_three_layer())
        features = VArray(VColourConvert::convert(image, code));
    else
        features = VArray(image);
}

} // namespace OrvixVisionLib
