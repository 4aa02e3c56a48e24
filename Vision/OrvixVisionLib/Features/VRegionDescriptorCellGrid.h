#pragma once

#include "Vision/OrvixVisionLib/Features/VRegionDescriptorBase.h"

namespace OrvixVisionLib {

// The shared frame of the descriptors that histogram gradient orientations
// over a grid of square cells (HOG, FHOG, plain cell histograms): the cell
// size and orientation count, their XML keys, the region size check, the
// descriptor length and training, which fixes a region size not yet set from
// the first example. Each member supplies its channels per cell and the cell
// features of a prepared region.
class VRegionDescriptorCellGrid : public VRegionDescriptorBase
{
public:
    ~VRegionDescriptorCellGrid() override;

    // "<sub type>Params" with the region size.
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    bool read_params_from_xml(const VXmlNode& node) override;

    int inq_descriptor_length() const override;
    using VRegionDescriptorBase::compute;
    VArray compute(const VArray& image) override;
    using VRegionDescriptorBase::train;
    bool train(const std::vector<VArray>& examples) override;

    int bin_size;
    int n_orients;

protected:
    // With height_always_checked a region's rows must equal region_height
    // even without fixed_size; otherwise only fixed_size checks the size.
    VRegionDescriptorCellGrid(int bin_size_in, int n_orients_in, bool height_always_checked_in);
    VRegionDescriptorCellGrid(const VRegionDescriptorCellGrid& other) = default;

    // The node named after the sub type with the region size, fixed_size,
    // flip_x, bin_size and n_orients.
    VXmlNode write_cell_config() const;
    // Reads the keys write_cell_config writes: absent keys keep their
    // settings; cell sizes, orientation counts and region sizes outside their
    // ranges are reported with who and keep theirs.
    void read_cell_config(const VXmlNode& node, const char* who);

    virtual long long inq_channels_per_cell() const = 0;
    // The cell features of a prepared (grey, region-sized) image.
    virtual VArray compute_cells(const VArray& region) const = 0;

private:
    bool height_always_checked;
};

// The descriptor length of a grid of cells with the given channels per cell,
// 0 for sizes that cannot make one (or one too long to hold).
int cell_descriptor_length(int region_height, int region_width, int bin_size, long long channels);

} // namespace OrvixVisionLib
