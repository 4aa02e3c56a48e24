#include "Vision/OrvixVisionLib/Features/VRegionDescriptorFHOG.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VGradientHistogram.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorHOG.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

VRegionDescriptorFHOG::~VRegionDescriptorFHOG() = default;

VXmlNode VRegionDescriptorFHOG::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VRegionDescriptorFHOG");
    node.add_property("region_height", static_cast<int>(region_height));
    node.add_property("region_width", static_cast<int>(region_width));
    node.add_property("fixed_size", fixed_size);
    node.add_property("flip_x", flip_x_flag);
    node.add_property("bin_size", bin_size);
    node.add_property("n_orients", n_orients);
    node.add_property("clip_hog_threshold", clip_hog_threshold);
    return node;
}

VXmlNode VRegionDescriptorFHOG::write_params_to_xml(const VString&) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VRegionDescriptorFHOGParams");
    node.add_property("region_height", static_cast<int>(region_height));
    node.add_property("region_width", static_cast<int>(region_width));
    return node;
}

bool VRegionDescriptorFHOG::read_config_from_xml(const VXmlNode& node)
{
    const char* who = "VRegionDescriptorFHOG::read_config_from_xml";
    read_region_size(node, who);
    node.inq_prop_val("fixed_size", fixed_size);
    node.inq_prop_val("flip_x", flip_x_flag);
    read_bounded(node, "bin_size", bin_size, 1, max_region_side, who);
    read_bounded(node, "n_orients", n_orients, 1, 360, who);
    node.inq_prop_val("clip_hog_threshold", clip_hog_threshold);
    return true;
}

bool VRegionDescriptorFHOG::read_params_from_xml(const VXmlNode& node)
{
    read_region_size(node, "VRegionDescriptorFHOG::read_params_from_xml");
    return true;
}

int VRegionDescriptorFHOG::inq_descriptor_length() const
{
    return cell_descriptor_length(region_height, region_width, bin_size, 3LL * n_orients + 5);
}

VArray VRegionDescriptorFHOG::compute(const VArray& image)
{
    const int length = inq_descriptor_length();
    if ((fixed_size && image.inq_no_cols() != region_width) || image.inq_no_rows() != region_height) {
        report_diagnostic("VRegionDescriptorFHOG -- incoming image is incorrect size\n");
        return VArray(length, 1);
    }
    const VArray region = prepare_region_image(image);
    const VArray features = region.is_empty() ? VArray() : compute_fhog(region, bin_size, n_orients, static_cast<float>(clip_hog_threshold));
    if (features.inq_no_elements() != length || length == 0) {
        report_diagnostic("VRegionDescriptorFHOG -- no descriptor for an image of %d x %d pixels\n",
                          image.inq_no_cols(), image.inq_no_rows());
        return VArray(length, 1);
    }
    return features.inq_reshape_to_column();
}

bool VRegionDescriptorFHOG::train(const std::vector<VArray>& examples)
{
    if (examples.empty()) {
        report_diagnostic("VRegionDescriptorFHOG::train -- training data is empty\n");
        return false;
    }
    if (region_width == 0 || region_height == 0) {
        region_height = examples.front().inq_no_rows();
        region_width = examples.front().inq_no_cols();
    }
    return true;
}

std::shared_ptr<VRegionDescriptorBase> VRegionDescriptorFHOG::clone() const
{
    return std::make_shared<VRegionDescriptorFHOG>(*this);
}

} // namespace OrvixVisionLib
