/*
 * Turns a region into a vector of Gabor filter responses read at sparse grid points. compute runs
 * the whole bank over the grey image and copies the samples out filter by filter, into a vector
 * whose size inq_descriptor_length has worked out beforehand. The bank is the pair sd and
 * orientation, which must keep equal lengths, so set_filters replaces both or neither. compute
 * accepts only images of the stored region size, which train or the XML readers can set.
 */
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorGabor.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VPreprocGabor.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>

namespace OrvixVisionLib {

VRegionDescriptorGabor::VRegionDescriptorGabor() : orientation(32, 1), sd(32, 1)
{
    const double angles[4] = {0.0, M_PI / 8, M_PI / 4, 3 * M_PI / 8};
    const double widths[4] = {3, 6, 12, 18};
    for (int i = 0; i < 32; ++i) {
        orientation(i) = angles[i / 8];
        sd(i) = widths[i / 8];
    }
}

VRegionDescriptorGabor::~VRegionDescriptorGabor() = default;

bool VRegionDescriptorGabor::set_filters(const VArray& sd_in, const VArray& orientation_in)
{
    // The sizes are compared first because the loop indexes both vectors with the same j. Once ok
    // is false the loop does not run.
    bool ok = !sd_in.is_empty() && sd_in.is_vector() && sd_in.is_same_size(orientation_in) &&
              sd_in.inq_no_elements() <= max_filters;
    for (int j = 0; ok && j < sd_in.inq_no_elements(); ++j)
        ok = sd_in(j) >= VPreprocGabor::min_sd && std::isfinite(sd_in(j)) && std::isfinite(orientation_in(j));
    if (!ok) {
        report_diagnostic("VRegionDescriptorGabor::set_filters -- standard deviations (at least %g) and orientations must "
                          "be vectors of one length (at most %d); the bank is kept\n",
                          VPreprocGabor::min_sd, max_filters);
        return false;
    }
    sd = sd_in;
    orientation = orientation_in;
    return true;
}

bool VRegionDescriptorGabor::set_sampling_factor(double factor)
{
    // Writing the test as a negation refuses NaN as well as zero and negative values; infinity
    // needs the second test.
    if (!(factor > 0.0) || !std::isfinite(factor)) {
        report_diagnostic("VRegionDescriptorGabor::set_sampling_factor -- %f refused (positive and finite)\n", factor);
        return false;
    }
    sampling_factor = factor;
    return true;
}

bool VRegionDescriptorGabor::set_no_wavelength_per_sd(double n)
{
    if (!(n > 0.0) || !std::isfinite(n)) {
        report_diagnostic("VRegionDescriptorGabor::set_no_wavelength_per_sd -- %f refused (positive and finite)\n", n);
        return false;
    }
    no_wavelength_per_sd = n;
    return true;
}

VXmlNode VRegionDescriptorGabor::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VRegionDescriptorGabor");
    node.add_property("sampling_factor", sampling_factor);
    node.add_property("no_wavelength_per_sd", no_wavelength_per_sd);
    node.add_property("orientation", orientation, doc);
    node.add_property("sd", sd, doc);
    node.add_property("flip_x", flip_x_flag);
    node.add_property("fixed_size", fixed_size);
    node.add_property("region_width", static_cast<int>(region_width));
    node.add_property("region_height", static_cast<int>(region_height));
    return node;
}

// The file name is not used, since the region size is all there is to store and it fits in the
// node.
VXmlNode VRegionDescriptorGabor::write_params_to_xml(const VString&) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VRegionDescriptorGaborParams");
    node.add_property("region_width", static_cast<int>(region_width));
    node.add_property("region_height", static_cast<int>(region_height));
    return node;
}

bool VRegionDescriptorGabor::read_config_from_xml(const VXmlNode& node)
{
    double factor = sampling_factor, n = no_wavelength_per_sd;
    if (node.inq_prop_val("sampling_factor", factor))
        set_sampling_factor(factor);
    if (node.inq_prop_val("no_wavelength_per_sd", n))
        set_no_wavelength_per_sd(n);
    // Both vectors start from the current bank and are passed on together. A node that gives only
    // sd is therefore checked against the present orientations and refused if the lengths differ.
    VArray o = orientation, s = sd;
    const bool has_o = node.has_child("orientation") && node.inq_prop_val("orientation", o);
    const bool has_s = node.has_child("sd") && node.inq_prop_val("sd", s);
    if (has_o || has_s)
        set_filters(s, o);
    node.inq_prop_val("flip_x", flip_x_flag);
    node.inq_prop_val("fixed_size", fixed_size);
    read_region_size(node, "VRegionDescriptorGabor::read_config_from_xml");
    return true;
}

bool VRegionDescriptorGabor::read_params_from_xml(const VXmlNode& node)
{
    read_region_size(node, "VRegionDescriptorGabor::read_params_from_xml");
    return true;
}

int VRegionDescriptorGabor::positions(double s, double t, int extent)
{
    // A step of zero would keep the loop below from ever ending.
    if (!(s > 0.0) || !(t > 0.0))
        return 0;
    int count = 0;
    // Counted by repeated addition, exactly as compute steps, because a division could round
    // differently and give another count. With s = 3, t = 12 and extent = 64 the positions are 3,
    // 15, 27, 39, 51 and 63, so the count is 6.
    for (double x = s; x < extent; x += t)
        ++count;
    return count;
}

int VRegionDescriptorGabor::inq_descriptor_length() const
{
    long long length = 0;
    for (int j = 0; j < sd.inq_no_elements(); ++j) {
        const double s = sd(j), t = s * sampling_factor;
        // The factor 2 covers the two layers of each filter. Six positions in both directions give
        // 2 * 6 * 6 = 72 values.
        length += 2LL * positions(s, t, region_width) * positions(s, t, region_height);
        // Tested after each filter, while the sum is still 64-bit, so that the cast to int below
        // cannot overflow.
        if (length > 0x7FFFFFFF)
            return 0;
    }
    return static_cast<int>(length);
}

VArray VRegionDescriptorGabor::compute(const VArray& image)
{
    if (image.inq_no_cols() != region_width || image.inq_no_rows() != region_height) {
        report_diagnostic("VRegionDescriptorGabor::compute -- the input image does not match the stored size\n");
        return VArray();
    }
    const VArray grey = image.inq_no_dims() <= 2 ? image : image.inq_rgb_to_gray();
    VPreprocGabor bank;
    const VArray f = bank.compute(grey, sd, orientation, no_wavelength_per_sd);
    const int length = inq_descriptor_length();
    // A zero length means that no grid point falls inside the region, or that the total would not
    // fit an int.
    if (f.is_empty() || length == 0)
        return VArray();
    const int W = region_width, H = region_height;
    VArray d = VArray::zeros_array(length, 1, 1);
    int i = 0;
    for (int j = 0; j < sd.inq_no_elements(); ++j) {
        const double s = sd(j), t = s * sampling_factor;
        for (int k = 0; k < 2; ++k) {
            // Filter j owns layers 2j and 2j + 1, so filter 5 is read from layers 10 and 11.
            const int layer = 2 * j + k;
            // This nesting, x outside and y inside, fixes what each element of the descriptor
            // means, so changing it would invalidate anything trained on the old order. Positions
            // are fractional and cut down to whole pixels: 6.25 reads pixel 6.
            for (double x = s; x < W; x += t)
                for (double y = s; y < H; y += t)
                    d(i++) = f(static_cast<int>(y), static_cast<int>(x), layer);
        }
    }
    return d;
}

bool VRegionDescriptorGabor::train(const std::vector<VArray>& examples)
{
    if (examples.empty() || examples.front().is_empty()) {
        report_diagnostic("VRegionDescriptorGabor::train -- no data present\n");
        return false;
    }
    // Only the size of the first example is used; no pixel values are learned and the other
    // examples are not looked at.
    region_height = examples.front().inq_no_rows();
    region_width = examples.front().inq_no_cols();
    return true;
}

std::shared_ptr<VRegionDescriptorBase> VRegionDescriptorGabor::clone() const
{
    return std::make_shared<VRegionDescriptorGabor>(*this);
}

} // namespace OrvixVisionLib
