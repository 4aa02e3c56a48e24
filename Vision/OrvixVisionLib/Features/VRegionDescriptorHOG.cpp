/*
 * Describes a region by clipped, block-normalised orientation histograms, with the numeric work
 * left to compute_hog and the shared cell settings to the cell-grid base. A parameter search goes
 * through three steps: init_opt_parameters lays out five ranges, inq_opt_parameters_valid screens
 * a combination, and update_fom_opt_parameters copies it into the settings. The position in
 * opt_parameters is the only link between these steps, so their indices must stay in step.
 */
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorHOG.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Features/VGradientHistogram.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

// A cell size of zero or below is replaced by 8, so the base is not given a non-positive size.
VRegionDescriptorHOG::VRegionDescriptorHOG(int bin_size_in)
    : VRegionDescriptorCellGrid(bin_size_in > 0 ? bin_size_in : 8, 9, false)
{
}

VRegionDescriptorHOG::~VRegionDescriptorHOG() = default;

bool VRegionDescriptorHOG::update_fom_opt_parameters()
{
    // Checked before the first read, so a short list leaves the settings untouched.
    if (opt_parameters.size() < 5)
        return false;
    int value = 0;
    opt_parameters[0].GetValue(region_height);
    opt_parameters[1].GetValue(region_width);
    opt_parameters[2].GetValue(value);
    // A zero or negative entry keeps the current cell size; n_orients is treated the same way
    // below.
    if (value > 0)
        bin_size = value;
    opt_parameters[3].GetValue(value);
    if (value > 0)
        n_orients = value;
    opt_parameters[4].GetValue(clip_hog_threshold);
    return true;
}

bool VRegionDescriptorHOG::inq_opt_parameters_valid() const
{
    if (opt_parameters.size() < 3)
        return false;
    int h = 0, w = 0, b = 0;
    opt_parameters[0].GetValue(h);
    opt_parameters[1].GetValue(w);
    opt_parameters[2].GetValue(b);
    // The cell must be smaller than both sides, and six cells must reach across each side. For a
    // side of 30, a cell of 3 fails because 18 < 30, while 6 passes because 36 >= 30; a side of 6
    // with a cell of 6 fails the first test.
    return b < h && 6 * b >= h && b < w && 6 * b >= w;
}

bool VRegionDescriptorHOG::init_opt_parameters()
{
    // Only grows the list, so entries past the fifth survive.
    if (opt_parameters.size() < 5)
        opt_parameters.resize(5);
    opt_parameters[0].SetRange("region_height", 6, 30, 6);
    opt_parameters[1].SetRange("region_width", 6, 30, 6);
    opt_parameters[2].SetRange("bin_size", 3, 12, 3);
    opt_parameters[3].SetRange("n_orients", 9, 18, 9, 9);
    opt_parameters[4].SetRange("clip_hog_threshold", 0.1, 0.4, 0.1, 0.2);
    return true;
}

VXmlNode VRegionDescriptorHOG::write_config_to_xml() const
{
    VXmlNode node = write_cell_config();
    node.add_property("soft_bin", soft_bin);
    node.add_property("or_in_zero_pi", or_in_zero_pi);
    node.add_property("clip_hog_threshold", clip_hog_threshold);
    return node;
}

VXmlNode VRegionDescriptorHOG::write_params_to_xml(const VString& xml_file_name) const
{
    VXmlNode node = VRegionDescriptorCellGrid::write_params_to_xml(xml_file_name);
    node.add_property("bin_size", bin_size);
    node.add_property("n_orients", n_orients);
    node.add_property("soft_bin", soft_bin);
    node.add_property("clip_hog_threshold", clip_hog_threshold);
    return node;
}

bool VRegionDescriptorHOG::read_config_from_xml(const VXmlNode& node)
{
    read_cell_config(node, "VRegionDescriptorHOG::read_config_from_xml");
    node.inq_prop_val("soft_bin", soft_bin);
    node.inq_prop_val("or_in_zero_pi", or_in_zero_pi);
    node.inq_prop_val("clip_hog_threshold", clip_hog_threshold);
    return true;
}

bool VRegionDescriptorHOG::read_params_from_xml(const VXmlNode& node)
{
    const char* who = "VRegionDescriptorHOG::read_params_from_xml";
    read_region_size(node, who);
    read_bounded(node, "bin_size", bin_size, 1, max_region_side, who);
    read_bounded(node, "n_orients", n_orients, 1, 360, who);
    node.inq_prop_val("soft_bin", soft_bin);
    node.inq_prop_val("clip_hog_threshold", clip_hog_threshold);
    return true;
}

VArray VRegionDescriptorHOG::compute_cells(const VArray& region) const
{
    // Any positive soft_bin is passed as 1, anything else as 0.
    return compute_hog(region, bin_size, n_orients, soft_bin > 0 ? 1 : 0, or_in_zero_pi,
                       static_cast<float>(clip_hog_threshold));
}

std::shared_ptr<VRegionDescriptorBase> VRegionDescriptorHOG::clone() const
{
    return std::make_shared<VRegionDescriptorHOG>(*this);
}

} // namespace OrvixVisionLib
