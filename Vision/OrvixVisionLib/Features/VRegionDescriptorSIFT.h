#pragma once

#include "Vision/OrvixVisionLib/Features/VRegionDescriptorBase.h"

namespace OrvixVisionLib {

// A region described by a grid of (possibly overlapping) blocks, each split
// into no_sub_blocks_x x no_sub_blocks_y sub-blocks with an 8-bin histogram
// of gradient magnitudes by orientation. Gradients come from the
// convolver's 3 x 3 derivative kernels; orientation bin
// round((angle + pi) 4 / pi) mod 8, so a gradient pointing right lands in
// bin 4. Block (bx, by) holds 8 nsx nsy values from 8 nsx nsy (bx + by
// no_blocks_x) on, sub-block (u, v) bins at 8 (v nsx + u).
//
// Standard form: each block scaled to unit length, clipped at 0.2, scaled
// again. Sum-normalised form (the two-scale descriptor's): each block
// divided by 0.0001 plus its total magnitude, the one-pixel border left
// out. The block counts follow from the region and block sizes and the
// overlaps (the number of whole blocks that fit).
class VRegionDescriptorSIFT : public VRegionDescriptorBase
{
public:
    VRegionDescriptorSIFT() = default;
    VRegionDescriptorSIFT(const VRegionDescriptorSIFT& other) = default;
    ~VRegionDescriptorSIFT() override;

    // no_sub_blocks_x, no_sub_blocks_y, block_x_size, block_y_size,
    // block_overlap_prop_x, block_overlap_prop_y.
    unsigned int inq_no_opt_parameters() const override { return 6; }
    bool update_fom_opt_parameters() override;
    bool init_opt_parameters() override;

    VString inq_component_sub_type() const override { return "VRegionDescriptorSIFT"; }
    VXmlNode write_config_to_xml() const override;
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // Absent keys keep their settings; sizes that are not positive or too
    // large, an orientation quantisation other than 8 and overlaps outside
    // [0, 1) are reported and keep theirs. True.
    bool read_config_from_xml(const VXmlNode& node) override;
    // Block counts that do not fit the region are derived again from it.
    bool read_params_from_xml(const VXmlNode& node) override;

    int inq_descriptor_length() const override;
    using VRegionDescriptorBase::compute;
    VArray compute(const VArray& image) override;
    using VRegionDescriptorBase::train;
    bool train(const std::vector<VArray>& examples) override;
    void set_region_size(int height, int width, bool fixed) override;
    std::shared_ptr<VRegionDescriptorBase> clone() const override;

    void set_block_size(int height, int width);
    void set_no_sub_blocks(int x, int y);
    void configure_blocks(unsigned int block_x, unsigned int block_y, double overlap_x, double overlap_y, int sub_x,
                          int sub_y, int orientation_quantisation_in);
    void set_sum_normalised(bool on) { sum_normalised = on; }

    // The gradient magnitude and orientation bin (0 ... 7) of every pixel of
    // a region; the one-pixel border keeps 0 and bin 0.
    static void compute_sift_gradient_maps(const VArray& region, VArray& magnitude, VArray& bins);

    unsigned int block_x_size = 0;
    unsigned int block_y_size = 0;
    int no_blocks_x = 0;
    int no_blocks_y = 0;
    double block_overlap_prop_x = 0.0;
    double block_overlap_prop_y = 0.0;
    int no_sub_blocks_x = 4;
    int no_sub_blocks_y = 4;
    int orientation_quantisation = 8;
    bool sum_normalised = false;

private:
    void derive_block_counts();
    // Whether every block of the counts lies inside the region.
    bool blocks_fit() const;
    VArray compute_standard(const VArray& magnitude, const VArray& bins) const;
    VArray compute_sum_normalised(const VArray& magnitude, const VArray& bins) const;
};

} // namespace OrvixVisionLib
