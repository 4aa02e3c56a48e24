#include "Vision/OrvixVisionLib/Features/VRegionDescriptorHOG.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VGradientHistogram.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

namespace {

constexpr const char* who = "VRegionDescriptorHOG";
// A descriptor longer than this is not made.
constexpr long long longest_descriptor = 1LL << 26;

} // namespace

int cell_descriptor_length(int region_height, int region_width, int bin_size, long long channels)
{
    if (bin_size <= 0 || region_height < 0 || region_width < 0 || channels < 0)
        return 0;
    const long long n = static_cast<long long>(region_height / bin_size) * (region_width / bin_size) * channels;
    return n > longest_descriptor ? 0 : static_cast<int>(n);
}

VRegionDescriptorHOG::VRegionDescriptorHOG(int bin_size_in) : bin_size(bin_size_in > 0 ? bin_size_in : 8)
{
}

VRegionDescriptorHOG::~VRegionDescriptorHOG() = default;

bool VRegionDescriptorHOG::update_fom_opt_parameters()
{
    if (opt_parameters.size() < 5)
        return false;
    int value = 0;
    opt_parameters[0].GetValue(region_height);
    opt_parameters[1].GetValue(region_width);
    opt_parameters[2].GetValue(value);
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
    return b < h && 6 * b >= h && b < w && 6 * b >= w;
}

bool VRegionDescriptorHOG::init_opt_parameters()
{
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
    VXmlDoc doc;
    VXmlNode node(doc, "VRegionDescriptorHOG");
    node.add_property("region_height", static_cast<int>(region_height));
    node.add_property("region_width", static_cast<int>(region_width));
    node.add_property("fixed_size", fixed_size);
    node.add_property("flip_x", flip_x_flag);
    node.add_property("bin_size", bin_size);
    node.add_property("n_orients", n_orients);
    node.add_property("soft_bin", soft_bin);
    node.add_property("or_in_zero_pi", or_in_zero_pi);
    node.add_property("clip_hog_threshold", clip_hog_threshold);
    return node;
}

VXmlNode VRegionDescriptorHOG::write_params_to_xml(const VString&) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VRegionDescriptorHOGParams");
    node.add_property("region_height", static_cast<int>(region_height));
    node.add_property("region_width", static_cast<int>(region_width));
    node.add_property("bin_size", bin_size);
    node.add_property("n_orients", n_orients);
    node.add_property("soft_bin", soft_bin);
    node.add_property("clip_hog_threshold", clip_hog_threshold);
    return node;
}

bool VRegionDescriptorHOG::read_config_from_xml(const VXmlNode& node)
{
    read_region_size(node, "VRegionDescriptorHOG::read_config_from_xml");
    node.inq_prop_val("fixed_size", fixed_size);
    node.inq_prop_val("flip_x", flip_x_flag);
    read_bounded(node, "bin_size", bin_size, 1, max_region_side, "VRegionDescriptorHOG::read_config_from_xml");
    read_bounded(node, "n_orients", n_orients, 1, 360, "VRegionDescriptorHOG::read_config_from_xml");
    node.inq_prop_val("soft_bin", soft_bin);
    node.inq_prop_val("or_in_zero_pi", or_in_zero_pi);
    node.inq_prop_val("clip_hog_threshold", clip_hog_threshold);
    return true;
}

bool VRegionDescriptorHOG::read_params_from_xml(const VXmlNode& node)
{
    read_region_size(node, "VRegionDescriptorHOG::read_params_from_xml");
    read_bounded(node, "bin_size", bin_size, 1, max_region_side, "VRegionDescriptorHOG::read_params_from_xml");
    read_bounded(node, "n_orients", n_orients, 1, 360, "VRegionDescriptorHOG::read_params_from_xml");
    node.inq_prop_val("soft_bin", soft_bin);
    node.inq_prop_val("clip_hog_threshold", clip_hog_threshold);
    return true;
}

int VRegionDescriptorHOG::inq_descriptor_length() const
{
    return cell_descriptor_length(region_height, region_width, bin_size, 4LL * n_orients);
}

VArray VRegionDescriptorHOG::compute(const VArray& image)
{
    const int length = inq_descriptor_length();
    if (fixed_size && (image.inq_no_cols() != region_width || image.inq_no_rows() != region_height)) {
        report_diagnostic("VRegionDescriptorHOG -- incoming image is incorrect size\n");
        return VArray(length, 1);
    }
    const VArray region = prepare_region_image(image);
    const VArray features = region.is_empty() ? VArray()
                                              : compute_hog(region, bin_size, n_orients, soft_bin > 0 ? 1 : 0,
                                                            or_in_zero_pi, static_cast<float>(clip_hog_threshold));
    if (features.inq_no_elements() != length || length == 0) {
        report_diagnostic("%s -- no descriptor for an image of %d x %d pixels\n", who, image.inq_no_cols(),
                          image.inq_no_rows());
        return VArray(length, 1);
    }
    return features.inq_reshape_to_column();
}

bool VRegionDescriptorHOG::train(const std::vector<VArray>& examples)
{
    if (examples.empty()) {
        report_diagnostic("VRegionDescriptorHOG::train -- training data is empty\n");
        return false;
    }
    if (region_width == 0 || region_height == 0) {
        region_height = examples.front().inq_no_rows();
        region_width = examples.front().inq_no_cols();
    }
    return true;
}

std::shared_ptr<VRegionDescriptorBase> VRegionDescriptorHOG::clone() const
{
    return std::make_shared<VRegionDescriptorHOG>(*this);
}

} // namespace OrvixVisionLib
