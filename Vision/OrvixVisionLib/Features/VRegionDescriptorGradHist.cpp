/*
 * Turns a region into one orientation histogram per cell: the cell-grid base holds the geometry
 * and common settings, while the two settings added here are saved with them, restored with them
 * and passed on to compute_gradient_histogram.
 */
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorGradHist.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Features/VGradientHistogram.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

VRegionDescriptorGradHist::VRegionDescriptorGradHist() : VRegionDescriptorCellGrid(2, 6, true)
{
}

VRegionDescriptorGradHist::~VRegionDescriptorGradHist() = default;

VXmlNode VRegionDescriptorGradHist::write_config_to_xml() const
{
    VXmlNode node = write_cell_config();
    node.add_property("soft_bin", soft_bin);
    node.add_property("or_in_zero_pi", or_in_zero_pi);
    return node;
}

bool VRegionDescriptorGradHist::read_config_from_xml(const VXmlNode& node)
{
    read_cell_config(node, "VRegionDescriptorGradHist::read_config_from_xml");
    node.inq_prop_val("soft_bin", soft_bin);
    node.inq_prop_val("or_in_zero_pi", or_in_zero_pi);
    return true;
}

long long VRegionDescriptorGradHist::inq_channels_per_cell() const
{
    // One channel per orientation; this must match what compute_cells produces for a cell.
    return static_cast<long long>(n_orients);
}

VArray VRegionDescriptorGradHist::compute_cells(const VArray& region) const
{
    // soft_bin is an int used as a switch: 2 acts like 1, and -1 like 0.
    return compute_gradient_histogram(region, bin_size, n_orients, soft_bin > 0 ? 1 : 0, or_in_zero_pi);
}

std::shared_ptr<VRegionDescriptorBase> VRegionDescriptorGradHist::clone() const
{
    return std::make_shared<VRegionDescriptorGradHist>(*this);
}

} // namespace OrvixVisionLib
