/*
 * Fits FHOG features into the shared cell-grid descriptor: the base holds the cell settings, and
 * this code adds the clipping threshold, the channel count per cell and the call that computes the
 * features.
 */
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorFHOG.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Features/VGradientHistogram.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

VRegionDescriptorFHOG::VRegionDescriptorFHOG() : VRegionDescriptorCellGrid(8, 9, true)
{
}

VRegionDescriptorFHOG::~VRegionDescriptorFHOG() = default;

VXmlNode VRegionDescriptorFHOG::write_config_to_xml() const
{
    VXmlNode node = write_cell_config();
    node.add_property("clip_hog_threshold", clip_hog_threshold);
    return node;
}

bool VRegionDescriptorFHOG::read_config_from_xml(const VXmlNode& node)
{
    read_cell_config(node, "VRegionDescriptorFHOG::read_config_from_xml");
    node.inq_prop_val("clip_hog_threshold", clip_hog_threshold);
    return true;
}

long long VRegionDescriptorFHOG::inq_channels_per_cell() const
{
    // With n_orients = 9 this gives 32 channels: 18 + 9 + 4 + 1. It must agree with what
    // compute_fhog returns per cell.
    return 3LL * n_orients + 5;
}

VArray VRegionDescriptorFHOG::compute_cells(const VArray& region) const
{
    return compute_fhog(region, bin_size, n_orients, static_cast<float>(clip_hog_threshold));
}

std::shared_ptr<VRegionDescriptorBase> VRegionDescriptorFHOG::clone() const
{
    return std::make_shared<VRegionDescriptorFHOG>(*this);
}

} // namespace OrvixVisionLib
