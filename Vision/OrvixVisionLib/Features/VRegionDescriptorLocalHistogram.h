#pragma once

#include "Vision/OrvixVisionLib/Features/VRegionDescriptorBase.h"

#include <cstdint>

namespace OrvixVisionLib {

// Grey-level histograms of the prepared region over a centred grid of
// possibly overlapping blocks, each count divided by the block area. Block
// (i, k), i the block column and k the block row, holds the bins from
// histogram_bins (i no_blocks_y + k) on (block rows vary fastest). The
// region's rows must equal region_height, and with fixed_size its columns
// region_width; otherwise a reported zero column. Blocks larger than the
// region, and blocks of zero area, give the empty descriptor.
class VRegionDescriptorLocalHistogram : public VRegionDescriptorBase
{
public:
    VRegionDescriptorLocalHistogram() = default;
    VRegionDescriptorLocalHistogram(const VRegionDescriptorLocalHistogram& other) = default;
    ~VRegionDescriptorLocalHistogram() override;

    VString inq_component_sub_type() const override { return "VRegionDescriptorLocalHistogram"; }
    VXmlNode write_config_to_xml() const override;
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // Settings outside their ranges (block sizes, bin counts, overlaps
    // outside [0, 1), limits not increasing) are reported and keep their
    // values. True.
    bool read_config_from_xml(const VXmlNode& node) override;
    bool read_params_from_xml(const VXmlNode& node) override;
    int inq_descriptor_length() const override;
    using VRegionDescriptorBase::compute;
    VArray compute(const VArray& image) override;
    // The region size and block sizes from the first example where they are 0.
    bool train(const std::vector<VArray>& examples) override;
    using VRegionDescriptorBase::train;
    void set_region_size(int height, int width, bool fixed) override;
    std::shared_ptr<VRegionDescriptorBase> clone() const override;

    // Stores the seven values and derives the block counts; min not below
    // max, bins outside 1 ... max_bins and overlaps outside [0, 1) are
    // reported and change nothing.
    void set_descriptor_parameters(double min, double max, int bins, unsigned int block_x, unsigned int block_y,
                                   double overlap_x, double overlap_y);

    uint32_t inq_no_blocks_x() const { return no_blocks_x; }
    uint32_t inq_no_blocks_y() const { return no_blocks_y; }

    static constexpr int max_bins = 65536;

private:
    void derive_block_counts();

    uint32_t block_x_size = 0;
    uint32_t block_y_size = 0;
    uint32_t no_blocks_x = 1;
    uint32_t no_blocks_y = 1;
    double block_overlap_prop_x = 0.0;
    double block_overlap_prop_y = 0.0;
    double histogram_min = 0.0;
    double histogram_max = 255.0;
    int32_t histogram_bins = 256;
};

} // namespace OrvixVisionLib
