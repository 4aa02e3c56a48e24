#pragma once

#include "Vision/OrvixVisionLib/Features/VRegionDescriptorBase.h"

namespace OrvixVisionLib {

// A region described by plain cell histograms of oriented gradients:
// (region_height / bin_size) (region_width / bin_size) n_orients values,
// each the vote-weighted mean magnitude per pixel of its cell.
// The region's rows must equal region_height, and with fixed_size its
// columns region_width; otherwise a reported zero column. A region of
// another width without fixed_size is resampled.
class VRegionDescriptorGradHist : public VRegionDescriptorBase
{
public:
    VRegionDescriptorGradHist() = default;
    VRegionDescriptorGradHist(const VRegionDescriptorGradHist& other) = default;
    ~VRegionDescriptorGradHist() override;

    VString inq_component_sub_type() const override { return "VRegionDescriptorGradHist"; }
    VXmlNode write_config_to_xml() const override;
    // "VRegionDescriptorGradHistParams" with the region size.
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // Absent keys keep their settings; cell sizes, orientation counts and
    // region sizes outside their ranges are reported and keep theirs. True.
    bool read_config_from_xml(const VXmlNode& node) override;
    bool read_params_from_xml(const VXmlNode& node) override;

    int inq_descriptor_length() const override;
    using VRegionDescriptorBase::compute;
    VArray compute(const VArray& image) override;
    using VRegionDescriptorBase::train;
    bool train(const std::vector<VArray>& examples) override;
    std::shared_ptr<VRegionDescriptorBase> clone() const override;

    int bin_size = 2;
    int n_orients = 6;
    int soft_bin = 1;
    bool or_in_zero_pi = true;
};

} // namespace OrvixVisionLib
