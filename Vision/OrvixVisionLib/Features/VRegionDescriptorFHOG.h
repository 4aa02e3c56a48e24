#pragma once

#include "Vision/OrvixVisionLib/Features/VRegionDescriptorCellGrid.h"

namespace OrvixVisionLib {

// A region described by FHOG features: per cell 2 n_orients
// contrast-sensitive, n_orients contrast-insensitive and four texture
// channels, then a channel of zeros, (region_height / bin_size)
// (region_width / bin_size) (3 n_orients + 5) values in all.
// The region's rows must equal region_height, and with fixed_size its
// columns region_width; otherwise a reported zero column. A region of
// another width without fixed_size is resampled.
class VRegionDescriptorFHOG : public VRegionDescriptorCellGrid
{
public:
    VRegionDescriptorFHOG();
    VRegionDescriptorFHOG(const VRegionDescriptorFHOG& other) = default;
    ~VRegionDescriptorFHOG() override;

    VString inq_component_sub_type() const override { return "VRegionDescriptorFHOG"; }
    VXmlNode write_config_to_xml() const override;
    // Absent keys keep their settings; cell sizes, orientation counts and
    // region sizes outside their ranges are reported and keep theirs. True.
    bool read_config_from_xml(const VXmlNode& node) override;
    std::shared_ptr<VRegionDescriptorBase> clone() const override;

    double clip_hog_threshold = 0.2;

protected:
    long long inq_channels_per_cell() const override;
    VArray compute_cells(const VArray& region) const override;
};

} // namespace OrvixVisionLib
