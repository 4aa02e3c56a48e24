/*
 * Uses the prepared region's own pixels as the descriptor, flattened into one column. The region
 * size fixes the descriptor length, and it comes from the configuration, the parameters or the
 * first training example, so one of these has to supply it before compute() can accept a non-empty
 * image. The configuration also carries fixed_size and flip_x, whereas the parameters hold just
 * the size.
 */
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorPixels.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

VRegionDescriptorPixels::~VRegionDescriptorPixels() = default;

VXmlNode VRegionDescriptorPixels::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VRegionDescriptorPixels");
    node.add_property("region_height", static_cast<int>(region_height));
    node.add_property("region_width", static_cast<int>(region_width));
    node.add_property("fixed_size", fixed_size);
    node.add_property("flip_x", flip_x_flag);
    return node;
}

VXmlNode VRegionDescriptorPixels::write_params_to_xml(const VString&) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VRegionDescriptorPixelsParams");
    node.add_property("region_height", static_cast<int>(region_height));
    node.add_property("region_width", static_cast<int>(region_width));
    return node;
}

bool VRegionDescriptorPixels::read_config_from_xml(const VXmlNode& node)
{
    read_region_size(node, "VRegionDescriptorPixels::read_config_from_xml");
    node.inq_prop_val("fixed_size", fixed_size);
    node.inq_prop_val("flip_x", flip_x_flag);
    return true;
}

bool VRegionDescriptorPixels::read_params_from_xml(const VXmlNode& node)
{
    read_region_size(node, "VRegionDescriptorPixels::read_params_from_xml");
    return true;
}

int VRegionDescriptorPixels::inq_descriptor_length() const
{
    // Multiplied in 64 bits; an area beyond the int range gives length 0 instead of a wrapped
    // value.
    const long long n = static_cast<long long>(region_height) * region_width;
    return n > 0x7FFFFFFF ? 0 : static_cast<int>(n);
}

VArray VRegionDescriptorPixels::compute(const VArray& image)
{
    // The row count is compared in both modes, the column count just with fixed_size. A mismatch
    // still yields a column of the configured length, so callers see a constant size.
    if ((fixed_size && image.inq_no_cols() != region_width) || image.inq_no_rows() != region_height) {
        report_diagnostic("VRegionDescriptorPixels -- incoming image is incorrect size\n");
        return VArray::zeros_array(inq_descriptor_length(), 1, 1);
    }
    return prepare_region_image(image).inq_reshape_to_column();
}

bool VRegionDescriptorPixels::train(const std::vector<VArray>& examples)
{
    if (examples.empty()) {
        report_diagnostic("VRegionDescriptorPixels::train -- training data is empty\n");
        return false;
    }
    // One side of 0 replaces both, so a preset height is overwritten when the width is 0.
    if (region_width == 0 || region_height == 0) {
        region_width = examples.front().inq_no_cols();
        region_height = examples.front().inq_no_rows();
    }
    return true;
}

std::shared_ptr<VRegionDescriptorBase> VRegionDescriptorPixels::clone() const
{
    // The copy takes the settings and the trained region size along.
    return std::make_shared<VRegionDescriptorPixels>(*this);
}

} // namespace OrvixVisionLib
