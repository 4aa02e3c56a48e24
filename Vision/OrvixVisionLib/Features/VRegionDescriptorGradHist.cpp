#include "Vision/OrvixVisionLib/Features/VRegionDescriptorGradHist.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VGradientHistogram.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorHOG.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

VRegionDescriptorGradHist::~VRegionDescriptorGradHist() = default;

VXmlNode VRegionDescriptorGradHist::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VRegionDescriptorGradHist");
    node.add_property("region_height", static_cast<int>(region_height));
    node.add_property("region_width", static_cast<int>(region_width));
    node.add_property("fixed_size", fixed_size);
    node.add_property("flip_x", flip_x_flag);
    node.add_property("bin_size", bin_size);
    node.add_property("n_orients", n_orients);
    node.add_property("soft_bin", soft_bin);
    node.add_property("or_in_zero_pi", or_in_zero_pi);
    return node;
}

VXmlNode VRegionDescriptorGradHist::write_params_to_xml(const VString&) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VRegionDescriptorGradHistParams");
    node.add_property("region_height", static_cast<int>(region_height));
    node.add_property("region_width", static_cast<int>(region_width));
    return node;
}

bool VRegionDescriptorGradHist::read_config_from_xml(const VXmlNode& node)
{
    const char* who = "VRegionDescriptorGradHist::read_config_from_xml";
    read_region_size(node, who);
    node.inq_prop_val("fixed_size", fixed_size);
    node.inq_prop_val("flip_x", flip_x_flag);
    read_bounded(node, "bin_size", bin_size, 1, max_region_side, who);
    read_bounded(node, "n_orients", n_orients, 1, 360, who);
    node.inq_prop_val("soft_bin", soft_bin);
    node.inq_prop_val("or_in_zero_pi", or_in_zero_pi);
    return true;
}

bool VRegionDescriptorGradHist::read_params_from_xml(const VXmlNode& node)
{
    read_region_size(node, "VRegionDescriptorGradHist::read_params_from_xml");
    return true;
}

int VRegionDescriptorGradHist::inq_descriptor_length() const
{
    return cell_descriptor_length(region_height, region_width, bin_size, static_cast<long long>(n_orients));
}

VArray VRegionDescriptorGradHist::compute(const VArray& image)
{
    const int length = inq_descriptor_length();
    if ((fixed_size && image.inq_no_cols() != region_width) || image.inq_no_rows() != region_height) {
        report_diagnostic("VRegionDescriptorGradHist -- incoming image is incorrect size\n");
        return VArray(length, 1);
    }
    const VArray region = prepare_region_image(image);
    const VArray features = region.is_empty() ? VArray() : compute_gradient_histogram(region, bin_size, n_orients, soft_bin > 0 ? 1 : 0, or_in_zero_pi);
    if (features.inq_no_elements() != length || length == 0) {
        report_diagnostic("VRegionDescriptorGradHist -- no descriptor for an image of %d x %d pixels\n",
                          image.inq_no_cols(), image.inq_no_rows());
        return VArray(length, 1);
    }
    return features.inq_reshape_to_column();
}

bool VRegionDescriptorGradHist::train(const std::vector<VArray>& examples)
{
    if (examples.empty()) {
        report_diagnostic("VRegionDescriptorGradHist::train -- training data is empty\n");
        return false;
    }
    if (region_width == 0 || region_height == 0) {
        region_height = examples.front().inq_no_rows();
        region_width = examples.front().inq_no_cols();
    }
    return true;
}

std::shared_ptr<VRegionDescriptorBase> VRegionDescriptorGradHist::clone() const
{
    return std::make_shared<VRegionDescriptorGradHist>(*this);
}

} // namespace OrvixVisionLib
