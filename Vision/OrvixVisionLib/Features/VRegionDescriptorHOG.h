#pragma once

#include "Vision/OrvixVisionLib/Features/VRegionDescriptorCellGrid.h"

namespace OrvixVisionLib {

// A region described by histograms of oriented gradients with four clipped
// block normalisations per cell: (region_height / bin_size) (region_width /
// bin_size) n_orients 4 values, channel (normalisation c, orientation o) =
// c n_orients + o, then cell row, then cell column, the column fastest.
// Without fixed_size a region of another size is resampled to the
// configured size; with it, another size gives a reported zero column.
class VRegionDescriptorHOG : public VRegionDescriptorCellGrid
{
public:
    explicit VRegionDescriptorHOG(int bin_size_in);
    VRegionDescriptorHOG(const VRegionDescriptorHOG& other) = default;
    ~VRegionDescriptorHOG() override;

    // Hyper-parameters: region_height, region_width, bin_size, n_orients
    // (ints), clip_hog_threshold.
    unsigned int inq_no_opt_parameters() const override { return 5; }
    bool update_fom_opt_parameters() override;
    bool inq_opt_parameters_valid() const override;
    bool init_opt_parameters() override;

    VString inq_component_sub_type() const override { return "VRegionDescriptorHOG"; }
    VXmlNode write_config_to_xml() const override;
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // Absent keys keep their settings; cell sizes, orientation counts and
    // region sizes outside their ranges are reported and keep theirs. True.
    bool read_config_from_xml(const VXmlNode& node) override;
    bool read_params_from_xml(const VXmlNode& node) override;

    std::shared_ptr<VRegionDescriptorBase> clone() const override;

    // Positive: orientation and bilinear spatial interpolation; otherwise
    // orientation interpolation only.
    int soft_bin = 1;
    bool or_in_zero_pi = true;
    double clip_hog_threshold = 0.2;

protected:
    long long inq_channels_per_cell() const override { return 4LL * n_orients; }
    VArray compute_cells(const VArray& region) const override;
};

} // namespace OrvixVisionLib
