#pragma once

#include "Vision/OrvixVisionLib/Features/VRegionDescriptorCellGrid.h"

namespace OrvixVisionLib {

// A region described by plain cell histograms of oriented gradients:
// (region_height / bin_size) (region_width / bin_size) n_orients values,
// each the vote-weighted mean magnitude per pixel of its cell.
// The region's rows must equal region_height, and with fixed_size its
// columns region_width; otherwise a reported zero column. A region of
// another width without fixed_size is resampled.
class VRegionDescriptorGradHist : public VRegionDescriptorCellGrid
{
public:
    VRegionDescriptorGradHist();
    VRegionDescriptorGradHist(const VRegionDescriptorGradHist& other) = default;
    ~VRegionDescriptorGradHist() override;

    VString inq_component_sub_type() const override { return "VRegionDescriptorGradHist"; }
    VXmlNode write_config_to_xml() const override;
    // Absent keys keep their settings; cell sizes, orientation counts and
    // region sizes outside their ranges are reported and keep theirs. True.
    bool read_config_from_xml(const VXmlNode& node) override;
    std::shared_ptr<VRegionDescriptorBase> clone() const override;

    int soft_bin = 1;
    bool or_in_zero_pi = true;

protected:
    long long inq_channels_per_cell() const override;
    VArray compute_cells(const VArray& region) const override;
};

} // namespace OrvixVisionLib
