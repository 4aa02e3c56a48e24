/*
 * Quantises image colours into bins and describes a segment by the share of its pixels that falls
 * into each bin. precompute stores the bin indices in bin_map, and the two descriptor methods
 * count them under a mask or per segment label. The binary mask method reads the stored map, so
 * precompute has to run before it, while the superpixel method calls precompute itself. Bin count
 * and joint flag fix both the layout of the map and descriptor_length, so after a change of
 * either, both must be brought up to date before a descriptor is requested.
 */
#include "Vision/OrvixVisionLib/Segmentation/VSegmentDescriptorColorHistogram.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentation.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>

namespace OrvixVisionLib {

VSegmentDescriptorColorHistogram::VSegmentDescriptorColorHistogram(int preset) : use_joint_histogram(preset == 1)
{
    update_descriptor_length();
}

VSegmentDescriptorColorHistogram::~VSegmentDescriptorColorHistogram() = default;

VXmlNode VSegmentDescriptorColorHistogram::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VSegmentDescriptorColorHistogram");
    node.add_property("no_bins_per_channel", no_bins_per_channel);
    node.add_property("use_joint_histogram", use_joint_histogram);
    return node;
}

bool VSegmentDescriptorColorHistogram::read_config_from_xml(const VXmlNode& node)
{
    // Starts at the current count, so that without the property the else branch assigns the old
    // value back.
    int bins = no_bins_per_channel;
    if (node.inq_prop_val("no_bins_per_channel", bins) && (bins < 1 || bins > max_bins_per_channel))
        report_diagnostic("VSegmentDescriptorColorHistogram::read_config_from_xml -- no_bins_per_channel %d is "
                          "outside 1 ... 256, keeping %d\n",
                          bins, no_bins_per_channel);
    else
        no_bins_per_channel = bins;
    node.inq_prop_val("use_joint_histogram", use_joint_histogram);
    update_descriptor_length();
    return true;
}

bool VSegmentDescriptorColorHistogram::set_no_bins_per_channel(int n)
{
    if (n < 1 || n > max_bins_per_channel) {
        report_diagnostic("VSegmentDescriptorColorHistogram::set_no_bins_per_channel -- %d is outside 1 ... 256\n", n);
        return false;
    }
    no_bins_per_channel = n;
    update_descriptor_length();
    return true;
}

bool VSegmentDescriptorColorHistogram::set_use_joint_histogram(int v)
{
    // Any value but 1 selects separate histograms, so a returned false is the new setting and not
    // an error. The caller has to follow up with update_descriptor_length.
    use_joint_histogram = v == 1;
    return use_joint_histogram;
}

int VSegmentDescriptorColorHistogram::update_descriptor_length()
{
    const int b = no_bins_per_channel;
    // With 16 bins the joint form takes 16 * 16 * 16 = 4096 rows and the separate form 48. At 256
    // bins the cube is 16777216, which still fits an int. The method returns the bin count, not
    // this length.
    descriptor_length = use_joint_histogram ? b * b * b : 3 * b;
    return no_bins_per_channel;
}

int VSegmentDescriptorColorHistogram::inq_bin(double value) const
{
    const int b = no_bins_per_channel;
    // The negated comparison sends NaN to bin 0 as well, together with zero and negative values.
    if (!(value > 0.0))
        return 0;
    const double scaled = value * b / 256.0;
    // The upper limit is tested before the cast, since converting a double too large for int is
    // undefined. With 16 bins, 200 scales to 12.5 and gives bin 12, while 300 scales to 18.75 and
    // gives bin 15.
    return scaled >= b - 1 ? b - 1 : static_cast<int>(scaled);
}

bool VSegmentDescriptorColorHistogram::precompute(const VArray& image)
{
    set_image_size(image);
    if (image.inq_no_layers() != 3 || image.is_empty()) {
        report_diagnostic("VSegmentDescriptorColorHistogram::precompute -- input image should have 3 layers\n");
        return false;
    }
    const int rows = image.inq_no_rows();
    const int cols = image.inq_no_cols();
    const int n = rows * cols;
    const int b = no_bins_per_channel;
    if (use_joint_histogram) {
        VArrayInt map(rows, cols);
        int* out = map.inq_ptr(0);
        // Layers lie one after another, n pixels each, and layer 0 is the lowest digit of a base b
        // number. With 16 bins, channel bins 1, 2 and 3 give (3 * 16 + 2) * 16 + 1 = 801.
        for (int p = 0; p < n; ++p)
            out[p] = (inq_bin(image(p + 2 * n)) * b + inq_bin(image(p + n))) * b + inq_bin(image(p));
        bin_map = std::move(map);
    } else {
        VArrayInt map(rows, cols, 3);
        int* out = map.inq_ptr(0);
        // Layer k is shifted by k * b so that the channels occupy separate rows: with 16 bins,
        // channel bins 1, 2 and 3 become 1, 18 and 35.
        for (int k = 0; k < 3; ++k)
            for (int p = 0; p < n; ++p)
                out[p + n * k] = inq_bin(image(p + n * k)) + k * b;
        bin_map = std::move(map);
    }
    return true;
}

VArray VSegmentDescriptorColorHistogram::inq_descriptor_binary_mask(const VSegmentation& mask) const
{
    if (!is_valid_mask(mask)) {
        report_diagnostic("VSegmentDescriptorColorHistogram::inq_descriptor_binary_mask -- mask not valid\n");
        return VArray();
    }
    if (bin_map.is_empty()) {
        report_diagnostic("VSegmentDescriptorColorHistogram::inq_descriptor_binary_mask -- descriptor not "
                          "initialized. Call precompute first\n");
        return VArray();
    }
    const int n = bin_map.inq_layer_size();
    // The bin map belongs to the last precomputed image; a mask of another
    // size (possible after set_image_size) must not index past it.
    if (mask.inq_segment_map().inq_layer_size() != n) {
        report_diagnostic("VSegmentDescriptorColorHistogram::inq_descriptor_binary_mask -- mask not valid\n");
        return VArray();
    }
    VArray hist(descriptor_length, 1);
    const int* labels = mask.inq_segment_map().inq_ptr(0);
    double count = 0.0;
    for (int k = 0; k < bin_map.inq_no_layers(); ++k) {
        const int* bins = bin_map.inq_ptr(n * k);
        // The comparison with descriptor_length keeps the write inside hist when the settings
        // shrank after precompute. Pixels dropped by it are left out of count too.
        for (int p = 0; p < n; ++p)
            if (labels[p] == 1 && bins[p] < descriptor_length) {
                hist(bins[p]) += 1.0;
                count += 1.0;
            }
    }
    // Separate histograms count a pixel once per layer, so the three channels together sum to 1.
    // Without a counted pixel the division is skipped, as it would be 0 / 0.
    if (count > 0.0)
        for (int r = 0; r < descriptor_length; ++r)
            hist(r) /= count;
    return hist;
}

VArray VSegmentDescriptorColorHistogram::inq_descriptor_superpixel_map(const VArray& image,
                                                                       const VSegmentation& segmentation)
{
    if (!precompute(image))
        return VArray();
    const VArrayInt& map = segmentation.inq_segment_map();
    if (map.inq_no_cols() != image_width || map.inq_no_rows() != image_height) {
        report_diagnostic("VSegmentDescriptorColorHistogram::inq_descriptor_superpixel_map -- mask size different "
                          "from the image used to initialize the descriptor\n");
        return VArray();
    }
    const int segments = segmentation.inq_no_segments();
    const int n = bin_map.inq_layer_size();
    VArray hist(descriptor_length, segments);
    const int* labels = map.inq_ptr(0);
    for (int k = 0; k < bin_map.inq_no_layers(); ++k) {
        const int* bins = bin_map.inq_ptr(n * k);
        // The label serves directly as the column, so labels must lie in 0 ... segments - 1.
        for (int p = 0; p < n; ++p)
            hist(bins[p], labels[p]) += 1.0;
    }
    for (int s = 0; s < segments; ++s) {
        double sum = 0.0;
        for (int r = 0; r < descriptor_length; ++r)
            sum += hist(r, s);
        if (sum > 0.0)
            for (int r = 0; r < descriptor_length; ++r)
                hist(r, s) /= sum;
    }
    return hist;
}

} // namespace OrvixVisionLib
