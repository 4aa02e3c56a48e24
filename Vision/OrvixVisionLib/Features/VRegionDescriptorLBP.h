#pragma once

#include "Vision/OrvixVisionLib/Features/VRegionDescriptorBase.h"

#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

// Uniform local binary patterns of the prepared grey region: every pixel
// more than the radius from the border is compared with n_sample points on a
// circle around it (bilinear samples, point k at column offset
// -radius sin(2 pi k / P) and row offset radius cos(2 pi k / P)); bit k is set
// when the sample is strictly greater than the centre (a flat neighbourhood
// sets no bit). The code maps to one
// of P (P - 1) + 3 bins (one per pattern with at most two circular 0/1
// transitions, one for all others), and the bins are counted over a centred
// grid of possibly overlapping blocks. Each block histogram is scaled to unit
// length, clipped at max_hist_value and scaled again; a block without codes
// holds 1 / sqrt(no_bins) in every bin. Block (i, k), i the block column,
// occupies the bins from no_bins (i + k no_blocks_x) on.
//
// The region's rows must equal region_height, and with fixed_size its
// columns region_width; otherwise a reported zero column. A region smaller
// than one block gives the empty descriptor.
class VRegionDescriptorLBP : public VRegionDescriptorBase
{
public:
    VRegionDescriptorLBP();
    VRegionDescriptorLBP(const VRegionDescriptorLBP& other) = default;
    ~VRegionDescriptorLBP() override;

    VString inq_component_sub_type() const override { return "VRegionDescriptorLBP"; }
    VXmlNode write_config_to_xml() const override;
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // Reads the settings, then applies them through set_descriptor_parameters
    // with the clip value 0.2; a refused set keeps every previous value. True.
    bool read_config_from_xml(const VXmlNode& node) override;
    bool read_params_from_xml(const VXmlNode& node) override;
    int inq_descriptor_length() const override;
    using VRegionDescriptorBase::compute;
    VArray compute(const VArray& image) override;
    // The region size, and block sizes still 0, from the first example.
    bool train(const std::vector<VArray>& examples) override;
    using VRegionDescriptorBase::train;
    void set_region_size(int height, int width, bool fixed) override;
    std::shared_ptr<VRegionDescriptorBase> clone() const override;

    // Stores the seven values, derives the block counts, the sample offsets
    // and the uniform table. Block sizes of 0 are taken from the first
    // training example (until then the descriptor is empty). Refused
    // (reported, nothing changed): a radius outside (0, max_radius], n_sample
    // outside 1 ... max_samples, overlaps outside [0, 1), a clip value
    // outside (0, 1].
    bool set_descriptor_parameters(double radius, int n_sample, unsigned int block_x, unsigned int block_y,
                                   double overlap_x, double overlap_y, double max_hist_value);

    // The bin of every code of n_sample bits.
    const std::vector<int32_t>& inq_uniform_table() const { return uniform_table; }
    int inq_no_bins() const { return no_bins; }
    int inq_no_blocks_x() const { return no_blocks_x; }
    int inq_no_blocks_y() const { return no_blocks_y; }
    // Pixels closer to the border than this get no code: the radius rounded
    // up, so that every sample lies inside the region.
    int inq_margin() const { return margin; }
    const std::vector<double>& inq_sample_dx() const { return sample_dx; }
    const std::vector<double>& inq_sample_dy() const { return sample_dy; }
    // The bin of every pixel of a prepared region (W x H), -1 in the margin.
    std::vector<int32_t> compute_codes(const VArray& region) const;

    static constexpr int max_samples = 24;
    static constexpr double max_radius = 64.0;

private:
    void build_uniform_table();
    void derive_block_counts();

    std::vector<int32_t> uniform_table;
    int32_t table_size = 0;
    int32_t no_bins = 0;
    double radius = 1.0;
    int32_t n_sample = 8;
    uint32_t block_x_size = 0;
    uint32_t block_y_size = 0;
    int32_t no_blocks_x = 0;
    int32_t no_blocks_y = 0;
    double block_overlap_prop_x = 0.0;
    double block_overlap_prop_y = 0.0;
    int32_t margin = 1;
    std::vector<double> sample_dx;
    std::vector<double> sample_dy;
    double max_hist_value = 0.2;
};

} // namespace OrvixVisionLib
