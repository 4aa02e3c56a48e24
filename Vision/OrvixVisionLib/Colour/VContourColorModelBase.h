#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VContour;
class VContourVec;

// The colours of an image on either side of curves that run across it from
// left to right. N curves cut the image into N + 1 horizontal regions: region
// 0 above curve 0, region k between curves k - 1 and k, region N below the
// last curve. Every per-region map is an array of the image's rows and
// columns (one layer).
//
// A curve's distance map holds, at (y, x), h(x) - y with h(x) the height at
// which the curve crosses column x: positive above the curve, negative below.
// A region's training weight is 1 from the band width B inside the region,
// falls off as exp(2 (t - B) / B) at distance t < B from its curves and is 0
// outside the region (also on a curve). Its band mask marks the rows within
// W = max(20, (int)(4 B)) of its curves, where its log-likelihood is used.
class VContourColorModelBase
{
public:
    virtual ~VContourColorModelBase();

    // A new copy of the model; the caller owns it.
    virtual std::unique_ptr<VContourColorModelBase> clone() const = 0;

    // ---- region colour models ------------------------------------------------
    // Trains region i's colour model from the features under its mask,
    // weighted by its training weights, and sets its flag; with fewer than
    // min_training_pixels positive-weight pixels the flag is cleared and the
    // model kept.
    virtual void train_region_model(int region) = 0;
    // The parameter column of region i's colour model.
    virtual VArray inq_region_model_parameters(int region) const = 0;
    // Writes the log-likelihood under region i's model of every pixel where
    // the mask is positive into output (made a zero map of the image's size
    // first when it has another size); an untrained region is trained first,
    // and nothing is written when it stays untrained.
    virtual void compute_log_likelihood(int region, const VArray& mask, VArray& output) = 0;

    // Every region's log-likelihood inside its band (one thread per region).
    void compute_all_log_likelihoods();
    // Regions k and k + 1 only.
    void compute_pair_log_likelihoods(int k);
    void train_all_region_models();
    // Low where the colour changes from region a's colour to region b's:
    // max(C) - C with C the gradient magnitude of the masked difference of
    // their log-likelihoods (weighted: times the sum of their likelihoods),
    // taken only where a pixel and its eight neighbours lie in both bands
    // (the bands' own edges are no colour change).
    // A zero map of the image's size unless both regions are trained.
    VArray inq_boundary_costs(int upper, int lower, bool weighted) const;
    // How much better region k's own model explains its pixels than its
    // neighbours' models, weighted by its training weights; 0 without
    // weight.
    double inq_region_contrast(int region);

    // ---- changing regions -------------------------------------------------------
    // features = the two-dimensional discriminant colour space that separates
    // the regions of group a (label 0) from those of group b (label 1).
    // False (nothing changed) when the projection cannot be learned.
    bool learn_discriminative_color_space(const VArray& group_a, const VArray& group_b);
    // Both regions take the sum of their weights, capped at 1.
    void merge_regions(int i, int j);
    // Replaces curve k and rebuilds the weights, bands and masks of regions k
    // and k + 1; both must be retrained.
    void set_curve(int k, const VContour& curve);
    // layers x n: the features of region k's masked pixels.
    VArray inq_region_samples(int region) const;
    VArray inq_region_mask(int region) const;

    int inq_no_regions() const { return static_cast<int>(region_weights.size()); }
    const std::vector<VArray>& inq_log_likelihoods() const { return log_likelihoods; }
    const std::vector<VArray>& inq_band_masks() const { return band_masks; }
    const std::vector<VArray>& inq_region_weights() const { return region_weights; }
    const std::vector<VArray>& inq_region_masks() const { return region_masks; }
    const std::vector<VArray>& inq_distance_maps() const { return distance_maps; }
    double inq_band_width() const { return band_width; }
    bool inq_trained(int region) const { return trained[static_cast<std::size_t>(region)] != 0; }
    const VImage& inq_image() const { return image; }
    // The image in the model's colour space, one layer per channel.
    const VArray& inq_features() const { return features; }
    int inq_min_training_pixels() const { return min_training_pixels; }
    void set_min_training_pixels(int n) { min_training_pixels = n; }

    // features = the image converted by the colour code (VColourConvert) when
    // it has three layers, else the image's values.
    void set_color_space(int code);

protected:
    // Training images with one curve each (curves[i] lies on images[i]), side
    // by side in one strip: two regions. Images whose rows or layers differ
    // from the first's, and images without a curve, are reported and left
    // out.
    VContourColorModelBase(const std::vector<VImage>& images, const std::vector<VContour>& curves,
                           const double& band_width_in, int colour_space);
    // One image and two curves: three regions.
    VContourColorModelBase(const VArrayBase& image_in, const VContour& curve_a, const VContour& curve_b,
                           const double& band_width_in, int colour_space);
    // One image and one curve: two regions whose bands are the narrow band
    // -10 B < D < 10 B.
    VContourColorModelBase(const VArrayBase& image_in, const VContour& curve, const double& band_width_in,
                           int colour_space);
    // One image and N >= 1 curves: N + 1 regions. No curve is reported and
    // gives no region.
    VContourColorModelBase(const VArrayBase& image_in, const VContourVec& curves, const double& band_width_in,
                           int colour_space);
    VContourColorModelBase(const VContourColorModelBase& other);
    VContourColorModelBase& operator=(const VContourColorModelBase& other);

    // The weight maps of the region above, between and below curves.
    VArray inq_weights_above(const VArray& d) const;
    VArray inq_weights_below(const VArray& d) const;
    VArray inq_weights_between(const VArray& upper, const VArray& lower) const;
    // 1 within the band of the curve, else 0.
    VArray inq_band(const VArray& d) const;
    // region_masks from region_weights (1 where the weight is positive).
    void update_region_masks();
    // False (reported with the method name) for a region index out of range.
    bool check_region(int region, const char* method) const;
    // The features of the pixel at (y, x) as a column.
    void gather_pixel(int y, int x, VArray& sample) const;

    std::vector<VArray> log_likelihoods;
    std::vector<VArray> band_masks;
    std::vector<VArray> region_weights;
    std::vector<VArray> region_masks;
    std::vector<VArray> distance_maps;
    double band_width = 0.0;
    // One byte per region, so that threads updating different regions never
    // share a flag's storage.
    std::vector<std::uint8_t> trained;
    VImage image;
    VArray features;
    std::int32_t min_training_pixels = 80;

private:
    // The regions of the curves' distance maps (weights and bands of the
    // general form), zero log-likelihood maps, masks, flags and features.
    void build_regions(const std::vector<VArray>& maps, int colour_space);
};

} // namespace OrvixVisionLib
