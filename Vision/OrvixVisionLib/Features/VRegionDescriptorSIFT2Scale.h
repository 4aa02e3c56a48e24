#pragma once

#include "Vision/OrvixVisionLib/Features/VRegionDescriptorSIFT.h"

namespace OrvixVisionLib {

// Two sum-normalised SIFT descriptors of one region: one block over the
// whole region, then one block over its central half (cut from the input
// before preparation), at twice the relative resolution. The default
// describes 60 x 60 regions with 4 x 4 sub-blocks: 2 x 128 values.
class VRegionDescriptorSIFT2Scale : public VRegionDescriptorBase
{
public:
    VRegionDescriptorSIFT2Scale();
    VRegionDescriptorSIFT2Scale(const VRegionDescriptorSIFT2Scale& other) = default;
    ~VRegionDescriptorSIFT2Scale() override;

    unsigned int inq_no_opt_parameters() const override { return 2; }
    bool update_fom_opt_parameters() override;
    bool init_opt_parameters() override;

    VString inq_component_sub_type() const override { return "VRegionDescriptorSIFT2Scale"; }
    VXmlNode write_config_to_xml() const override;
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // The six settings (sizes outside their ranges reported and kept), then
    // both inner descriptors configured again. True.
    bool read_config_from_xml(const VXmlNode& node) override;
    bool read_params_from_xml(const VXmlNode& node) override;

    int inq_descriptor_length() const override;
    using VRegionDescriptorBase::compute;
    VArray compute(const VArray& image) override;
    using VRegionDescriptorBase::train;
    bool train(const std::vector<VArray>& examples) override;
    void set_region_size(int height, int width, bool fixed) override;
    std::shared_ptr<VRegionDescriptorBase> clone() const override;

    void configure(int height, int width, bool fixed, int sub_x, int sub_y, bool flip);
    void set_no_sub_blocks(int x, int y);
    // The central half of an image: trunc(cols / 2) x trunc(rows / 2) around
    // its centre.
    static VArray central_half(const VArray& image);

    VRegionDescriptorSIFT full_descriptor;
    VRegionDescriptorSIFT centre_descriptor;
    int no_sub_blocks_x = 4;
    int no_sub_blocks_y = 4;
};

} // namespace OrvixVisionLib
