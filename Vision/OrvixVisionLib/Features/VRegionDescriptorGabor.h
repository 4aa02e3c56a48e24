#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorBase.h"

namespace OrvixVisionLib {

// Complex Gabor responses of a grey region sampled on a coarse grid: the
// bank of filters (sd[j], orientation[j]) is applied to the whole region by
// the recursive Gabor filter (VPreprocGabor), and filter j's real, then
// imaginary, response is read at x = s, s + t, ... below the width (outer)
// and y = s, s + t, ... below the height (inner), s = sd[j], t = s
// sampling_factor. The region must have exactly the region size (three
// layers are made grey); flip_x and fixed_size are kept but not used.
class VRegionDescriptorGabor : public VRegionDescriptorBase
{
public:
    VRegionDescriptorGabor();
    VRegionDescriptorGabor(const VRegionDescriptorGabor& other) = default;
    ~VRegionDescriptorGabor() override;

    VString inq_component_sub_type() const override { return "VRegionDescriptorGabor"; }
    VXmlNode write_config_to_xml() const override;
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // A bank or sampling that set_filters or set_sampling_factor refuses is
    // reported and the previous one kept. True.
    bool read_config_from_xml(const VXmlNode& node) override;
    bool read_params_from_xml(const VXmlNode& node) override;
    // 0 for a bank that cannot be sampled.
    int inq_descriptor_length() const override;
    using VRegionDescriptorBase::compute;
    // Empty (reported) for an input of another size than the region and
    // when the filter bank refuses the image or the bank.
    VArray compute(const VArray& image) override;
    // The region size from the first example.
    bool train(const std::vector<VArray>& examples) override;
    using VRegionDescriptorBase::train;
    std::shared_ptr<VRegionDescriptorBase> clone() const override;

    // Vectors of one length (at most max_filters) with standard deviations
    // of at least VPreprocGabor::min_sd; otherwise reported and refused.
    bool set_filters(const VArray& sd_in, const VArray& orientation_in);
    // Positive and finite; otherwise reported and refused.
    bool set_sampling_factor(double factor);
    bool set_no_wavelength_per_sd(double n);
    const VArray& inq_sd() const { return sd; }
    const VArray& inq_orientation() const { return orientation; }
    double inq_sampling_factor() const { return sampling_factor; }

    static constexpr int max_filters = 1024;

private:
    // The sampling positions s, s + t, ... below extent.
    static int positions(double s, double t, int extent);

    double sampling_factor = 4.0;
    VArray orientation;
    VArray sd;
    double no_wavelength_per_sd = 0.7;
};

} // namespace OrvixVisionLib
