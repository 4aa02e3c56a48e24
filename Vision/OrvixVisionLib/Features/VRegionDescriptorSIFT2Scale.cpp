/*
 * Describes a region at two scales: one SIFT descriptor runs on the whole image, a second on its
 * central half, and their columns are stacked into one. The outer object holds the master settings
 * (region size, flip, sub-block counts), and configure copies them into both inner descriptors,
 * with the sizes halved for the centre one. Reading a config ends in configure too, while reading
 * params hands on the region size alone.
 */
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorSIFT2Scale.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>

namespace OrvixVisionLib {

VRegionDescriptorSIFT2Scale::VRegionDescriptorSIFT2Scale()
{
    configure(60, 60, false, 4, 4, false);
    // configure does not touch the normalisation, so both inner descriptors are switched to the
    // sum-normalised form here, and reading a config later does not set it again.
    full_descriptor.set_sum_normalised(true);
    centre_descriptor.set_sum_normalised(true);
}

VRegionDescriptorSIFT2Scale::~VRegionDescriptorSIFT2Scale() = default;

void VRegionDescriptorSIFT2Scale::configure(int height, int width, bool fixed, int sub_x, int sub_y, bool flip)
{
    no_sub_blocks_x = sub_x;
    no_sub_blocks_y = sub_y;
    flip_x_flag = flip;
    region_height = height;
    region_width = width;
    fixed_size = fixed;
    full_descriptor.set_region_size(height, width, fixed);
    // A block as large as the region leaves room for exactly one block, so a 60 x 60 region gives
    // one 60 x 60 block here and one 30 x 30 block in the centre descriptor.
    full_descriptor.set_block_size(height, width);
    full_descriptor.set_no_sub_blocks(sub_x, sub_y);
    // flip_x takes no target value, so it is called only when the inner flag differs; configuring
    // again with the same flip then leaves the orientation alone.
    if (full_descriptor.inq_flip_x() != flip)
        full_descriptor.flip_x();
    // Integer halving drops the odd pixel, 61 becoming 30, which agrees with the truncation in
    // central_half.
    centre_descriptor.set_region_size(height / 2, width / 2, fixed);
    centre_descriptor.set_block_size(height / 2, width / 2);
    if (centre_descriptor.inq_flip_x() != flip)
        centre_descriptor.flip_x();
    centre_descriptor.set_no_sub_blocks(sub_x, sub_y);
}

void VRegionDescriptorSIFT2Scale::set_no_sub_blocks(int x, int y)
{
    no_sub_blocks_x = x;
    no_sub_blocks_y = y;
}

bool VRegionDescriptorSIFT2Scale::update_fom_opt_parameters()
{
    // Both entries must exist before either is read, so a short list changes nothing. A value of
    // zero or less leaves the matching count as it was.
    if (opt_parameters.size() < 2)
        return false;
    int value = 0;
    opt_parameters[0].GetValue(value);
    if (value > 0)
        no_sub_blocks_x = value;
    opt_parameters[1].GetValue(value);
    if (value > 0)
        no_sub_blocks_y = value;
    return true;
}

bool VRegionDescriptorSIFT2Scale::init_opt_parameters()
{
    // The list only ever grows here; index 0 is x and index 1 is y, the order
    // update_fom_opt_parameters reads them in.
    if (opt_parameters.size() < 2)
        opt_parameters.resize(2);
    const VArray sub(std::vector<double>{4, 6, 8, 10});
    opt_parameters[0].SetPossibleValues("no_sub_blocks_x", sub);
    opt_parameters[1].SetPossibleValues("no_sub_blocks_y", sub);
    return true;
}

VXmlNode VRegionDescriptorSIFT2Scale::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VRegionDescriptorSIFT2Scale");
    node.add_property("flip_x", flip_x_flag);
    node.add_property("fixed_size", fixed_size);
    node.add_property("region_width", static_cast<int>(region_width));
    node.add_property("region_height", static_cast<int>(region_height));
    node.add_property("no_sub_blocks_x", no_sub_blocks_x);
    node.add_property("no_sub_blocks_y", no_sub_blocks_y);
    return node;
}

VXmlNode VRegionDescriptorSIFT2Scale::write_params_to_xml(const VString&) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VRegionDescriptionSIFT2ScaleParams");
    node.add_property("region_width", static_cast<int>(region_width));
    node.add_property("region_height", static_cast<int>(region_height));
    return node;
}

bool VRegionDescriptorSIFT2Scale::read_config_from_xml(const VXmlNode& node)
{
    const char* who = "VRegionDescriptorSIFT2Scale::read_config_from_xml";
    node.inq_prop_val("flip_x", flip_x_flag);
    node.inq_prop_val("fixed_size", fixed_size);
    read_region_size(node, who);
    read_bounded(node, "no_sub_blocks_x", no_sub_blocks_x, 1, 1024, who);
    read_bounded(node, "no_sub_blocks_y", no_sub_blocks_y, 1, 1024, who);
    // Must come last: it passes the settings just read, including those that kept their old value,
    // to both inner descriptors.
    configure(region_height, region_width, fixed_size, no_sub_blocks_x, no_sub_blocks_y, flip_x_flag);
    return true;
}

bool VRegionDescriptorSIFT2Scale::read_params_from_xml(const VXmlNode& node)
{
    read_region_size(node, "VRegionDescriptorSIFT2Scale::read_params_from_xml");
    full_descriptor.set_region_size(region_height, region_width, fixed_size);
    centre_descriptor.set_region_size(region_height / 2, region_width / 2, fixed_size);
    return true;
}

int VRegionDescriptorSIFT2Scale::inq_descriptor_length() const
{
    return full_descriptor.inq_descriptor_length() + centre_descriptor.inq_descriptor_length();
}

VArray VRegionDescriptorSIFT2Scale::central_half(const VArray& image)
{
    // The rectangle starts as the whole image and is then shrunk about its centre, so a 61 x 40
    // input (columns x rows) gives a 30 x 20 cut.
    VRect rect(image);
    rect.set_width(std::trunc(image.inq_no_cols() * 0.5));
    rect.set_height(std::trunc(image.inq_no_rows() * 0.5));
    return image.inq_sub_image(rect);
}

VArray VRegionDescriptorSIFT2Scale::compute(const VArray& image)
{
    const VArray d1 = full_descriptor.compute(image);
    const VArray d2 = centre_descriptor.compute(central_half(image));
    // If either half fails the whole result is empty, so a caller never gets a column of half the
    // length. With 4 x 4 sub-blocks the order is 128 values for the whole region, then 128 for the
    // centre.
    if (d1.is_empty() || d2.is_empty())
        return VArray();
    return d1.inq_concat_below(d2);
}

bool VRegionDescriptorSIFT2Scale::train(const std::vector<VArray>& examples)
{
    if (examples.empty()) {
        report_diagnostic("VRegionDescriptorSIFTTwoScales::train -- training data is empty\n");
        return false;
    }
    // A size that is already set wins over the examples; they are used only while a dimension is
    // still zero, and then the first example alone sets the outer size and trains the centre
    // descriptor.
    if (region_width != 0 && region_height != 0)
        return true;
    region_height = examples.front().inq_no_rows();
    region_width = examples.front().inq_no_cols();
    full_descriptor.train(examples);
    centre_descriptor.train(std::vector<VArray>{central_half(examples.front())});
    return true;
}

void VRegionDescriptorSIFT2Scale::set_region_size(int height, int width, bool fixed)
{
    VRegionDescriptorBase::set_region_size(height, width, fixed);
    full_descriptor.set_region_size(height, width, fixed);
    centre_descriptor.set_region_size(height / 2, width / 2, fixed);
}

std::shared_ptr<VRegionDescriptorBase> VRegionDescriptorSIFT2Scale::clone() const
{
    return std::make_shared<VRegionDescriptorSIFT2Scale>(*this);
}

} // namespace OrvixVisionLib
