#pragma once

#include "Vision/OrvixVisionLib/Features/VRegionDescriptorBase.h"

namespace OrvixVisionLib {

// A region described by FHOG features: per cell 2 n_orients
// contrast-sensitive, n_orients contrast-insensitive and four texture
// channels, then a channel of zeros, (region_height / bin_size)
// (region_width / bin_size) (3 n_orients + 5) values in all.
// The region's rows must equal region_height, and with fixed_size its
// columns region_width; otherwise a reported zero column. A region of
// another width without fixed_size is resampled.
class VRegionDescriptorFHOG : public VRegionDescriptorBase
{
public:
    VRegionDescriptorFHOG() = default;
    VRegionDescriptorFHOG(const VRegionDescriptorFHOG& other) = default;
    ~VRegionDescriptorFHOG() override;

    VString inq_component_sub_type() const override { return "VRegionDescriptorFHOG"; }
    VXmlNode write_config_to_xml() const override;
    // "VRegionDescriptorFHOGParams" with the region size.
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

    int bin_size = 8;
    int n_orients = 9;
    double clip_hog_threshold = 0.2;
};

} // namespace OrvixVisionLib
