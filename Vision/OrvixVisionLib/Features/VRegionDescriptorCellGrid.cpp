/*
 * Carries out the work common to descriptors built on a grid of square cells. compute checks the
 * image size, prepares the region, passes it to the derived class's compute_cells and returns the
 * values as one column, provided their count equals inq_descriptor_length. That length follows
 * from the region size, bin_size and the derived channel count, so the region size has to be set
 * beforehand, by training or from XML. Configuration and parameters go to separate XML nodes, and
 * both carry the region size.
 */
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorCellGrid.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

namespace {

// A descriptor longer than this is not made.
constexpr long long longest_descriptor = 1LL << 26;

} // namespace

int cell_descriptor_length(int region_height, int region_width, int bin_size, long long channels)
{
    if (bin_size <= 0 || region_height < 0 || region_width < 0 || channels < 0)
        return 0;
    // Integer division drops pixels beyond the last whole cell: 100 x 50 pixels with bins of 8 and
    // 9 channels give 12 * 6 * 9 = 648. The cast makes the product long long, so it is compared
    // with the limit before it is narrowed to int.
    const long long n = static_cast<long long>(region_height / bin_size) * (region_width / bin_size) * channels;
    return n > longest_descriptor ? 0 : static_cast<int>(n);
}

VRegionDescriptorCellGrid::VRegionDescriptorCellGrid(int bin_size_in, int n_orients_in, bool height_always_checked_in)
    : bin_size(bin_size_in), n_orients(n_orients_in), height_always_checked(height_always_checked_in)
{
}

VRegionDescriptorCellGrid::~VRegionDescriptorCellGrid() = default;

VXmlNode VRegionDescriptorCellGrid::write_cell_config() const
{
    VXmlDoc doc;
    VXmlNode node(doc, inq_component_sub_type());
    node.add_property("region_height", static_cast<int>(region_height));
    node.add_property("region_width", static_cast<int>(region_width));
    node.add_property("fixed_size", fixed_size);
    node.add_property("flip_x", flip_x_flag);
    node.add_property("bin_size", bin_size);
    node.add_property("n_orients", n_orients);
    return node;
}

void VRegionDescriptorCellGrid::read_cell_config(const VXmlNode& node, const char* who)
{
    read_region_size(node, who);
    node.inq_prop_val("fixed_size", fixed_size);
    node.inq_prop_val("flip_x", flip_x_flag);
    // A bin size below 1 would make cell_descriptor_length return 0, hence the lower bound.
    read_bounded(node, "bin_size", bin_size, 1, max_region_side, who);
    read_bounded(node, "n_orients", n_orients, 1, 360, who);
}

VXmlNode VRegionDescriptorCellGrid::write_params_to_xml(const VString&) const
{
    VXmlDoc doc;
    VXmlNode node(doc, inq_component_sub_type() + "Params");
    node.add_property("region_height", static_cast<int>(region_height));
    node.add_property("region_width", static_cast<int>(region_width));
    return node;
}

bool VRegionDescriptorCellGrid::read_params_from_xml(const VXmlNode& node)
{
    read_region_size(node, (inq_component_sub_type() + "::read_params_from_xml").c_str());
    return true;
}

int VRegionDescriptorCellGrid::inq_descriptor_length() const
{
    return cell_descriptor_length(region_height, region_width, bin_size, inq_channels_per_cell());
}

VArray VRegionDescriptorCellGrid::compute(const VArray& image)
{
    const int length = inq_descriptor_length();
    const bool wrong_width = image.inq_no_cols() != region_width;
    const bool wrong_height = image.inq_no_rows() != region_height;
    // With fixed_size off and height_always_checked on, an image of another width still goes on to
    // prepare_region_image.
    if ((fixed_size && (wrong_width || wrong_height)) || (height_always_checked && wrong_height)) {
        report_diagnostic("%s -- incoming image is incorrect size\n", inq_component_sub_type().c_str());
        return VArray(length, 1);
    }
    const VArray region = prepare_region_image(image);
    const VArray features = region.is_empty() ? VArray() : compute_cells(region);
    // A derived class must fill exactly the length computed from the region size: callers get a
    // column of that many rows here and on the failing paths.
    if (features.inq_no_elements() != length || length == 0) {
        report_diagnostic("%s -- no descriptor for an image of %d x %d pixels\n", inq_component_sub_type().c_str(),
                          image.inq_no_cols(), image.inq_no_rows());
        return VArray(length, 1);
    }
    return features.inq_reshape_to_column();
}

bool VRegionDescriptorCellGrid::train(const std::vector<VArray>& examples)
{
    if (examples.empty()) {
        report_diagnostic("%s::train -- training data is empty\n", inq_component_sub_type().c_str());
        return false;
    }
    // Both sides are taken from the first example even if just one is 0. A size that is already
    // complete stays, whatever the examples measure.
    if (region_width == 0 || region_height == 0) {
        region_height = examples.front().inq_no_rows();
        region_width = examples.front().inq_no_cols();
    }
    return true;
}

} // namespace OrvixVisionLib
