#pragma once

#include "Vision/OrvixVisionLib/Features/VRegionDescriptorBase.h"

namespace OrvixVisionLib {

// The prepared grey region itself as a column: region_width region_height
// values row by row. The region's rows must equal region_height, and with
// fixed_size its columns region_width; otherwise a reported zero column.
class VRegionDescriptorPixels : public VRegionDescriptorBase
{
public:
    VRegionDescriptorPixels() = default;
    VRegionDescriptorPixels(const VRegionDescriptorPixels& other) = default;
    ~VRegionDescriptorPixels() override;

    VString inq_component_sub_type() const override { return "VRegionDescriptorPixels"; }
    VXmlNode write_config_to_xml() const override;
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    bool read_params_from_xml(const VXmlNode& node) override;
    int inq_descriptor_length() const override;
    using VRegionDescriptorBase::compute;
    VArray compute(const VArray& image) override;
    // The region size from the first example when either side is 0.
    bool train(const std::vector<VArray>& examples) override;
    using VRegionDescriptorBase::train;
    std::shared_ptr<VRegionDescriptorBase> clone() const override;
};

} // namespace OrvixVisionLib
