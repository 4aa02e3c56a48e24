/*
 * Describes a segment by statistics of its pixel colours in up to three colour spaces, optionally
 * with its position. precompute writes one column of scaled colour values per pixel into
 * pixel_features, and the binary mask method averages the columns that the mask selects. The
 * superpixel method runs precompute itself, leaves the averaging to the segmentation and stacks
 * the resulting blocks. The flags decide the rows of pixel_features as well as descriptor_length,
 * so precompute must run again after a change of preset or configuration and before a mask is
 * described.
 */
#include "Vision/OrvixVisionLib/Segmentation/VSegmentDescriptorColorMULTI.h"

#include "Vision/OrvixVisionLib/Colour/VColourConvert.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentation.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>

namespace OrvixVisionLib {

namespace {

// Conversion codes handed to VColourConvert::convert in precompute.
constexpr int rgb_to_hsv = 11;
constexpr int rgb_to_lab = 13;

// Rows first ... first + 2 of `out` become the image's three layers (as
// 3 x N, pixels in row-major order) divided by 255.
void fill_block(VArray& out, int first, const VArray& image)
{
    // The image must have three layers of n pixels, stored one after another, and out must have at
    // least n columns and the rows first ... first + 2.
    const int n = image.inq_no_rows() * image.inq_no_cols();
    for (int k = 0; k < 3; ++k)
        for (int p = 0; p < n; ++p)
            out(first + k, p) = image(p + n * k) / 255.0;
}

} // namespace

VSegmentDescriptorColorMULTI::VSegmentDescriptorColorMULTI(int preset)
{
    set_preset(preset);
}

VSegmentDescriptorColorMULTI::~VSegmentDescriptorColorMULTI() = default;

void VSegmentDescriptorColorMULTI::set_preset(int preset)
{
    // The presets build on each other, and their descriptor lengths are 3, 9, 18 and 20 for
    // presets 0 to 3.
    if (preset >= 0 && preset <= 3) {
        use_rgb = true;
        use_lab = preset >= 1;
        use_hsv = preset >= 1;
        use_std = preset >= 2;
        use_location = preset >= 3;
    }
    update_descriptor_length();
}

int VSegmentDescriptorColorMULTI::update_descriptor_length()
{
    // Deviations double the colour rows, while the position adds two rows once. With all flags set
    // this gives 9 * 2 + 2 = 20.
    descriptor_length = feature_rows() * (use_std ? 2 : 1) + (use_location ? 2 : 0);
    return descriptor_length;
}

VXmlNode VSegmentDescriptorColorMULTI::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VSegmentDescriptorColorMULTI");
    node.add_property("use_rgb", use_rgb);
    node.add_property("use_hsv", use_hsv);
    node.add_property("use_lab", use_lab);
    node.add_property("use_std", use_std);
    node.add_property("use_location", use_location);
    return node;
}

bool VSegmentDescriptorColorMULTI::read_config_from_xml(const VXmlNode& node)
{
    node.inq_prop_val("use_rgb", use_rgb);
    node.inq_prop_val("use_hsv", use_hsv);
    node.inq_prop_val("use_lab", use_lab);
    node.inq_prop_val("use_std", use_std);
    node.inq_prop_val("use_location", use_location);
    update_descriptor_length();
    return true;
}

bool VSegmentDescriptorColorMULTI::precompute(const VArray& image)
{
    // Emptied before the image is checked, so that after a failure the binary mask method refuses
    // to work instead of describing an earlier image.
    pixel_features = VArray();
    set_image_size(image);
    if (image.inq_no_layers() != 3 || image.is_empty()) {
        report_diagnostic("VSegmentDescriptorColorMULTI::precompute -- input image should have 3 layers\n");
        return false;
    }
    const int n = image.inq_no_rows() * image.inq_no_cols();
    VArray features(feature_rows(), n);
    // row moves on by three only for blocks that are present, which keeps the rows gapless. With
    // RGB off and the others on, HSV starts at row 0 and LAB at row 3. LAB comes last and needs no
    // advance.
    int row = 0;
    if (use_rgb) {
        fill_block(features, row, image);
        row += 3;
    }
    if (use_hsv) {
        fill_block(features, row, VColourConvert::convert(image, rgb_to_hsv));
        row += 3;
    }
    if (use_lab)
        fill_block(features, row, VColourConvert::convert(image, rgb_to_lab));
    pixel_features = std::move(features);
    return true;
}

VArray VSegmentDescriptorColorMULTI::inq_descriptor_binary_mask(const VSegmentation& mask) const
{
    if (!is_valid_mask(mask)) {
        report_diagnostic("VSegmentDescriptorColorMULTI::inq_descriptor_binary_mask -- mask not valid\n");
        return VArray();
    }
    const int n = mask.inq_segment_map().inq_layer_size();
    // The column count is compared with the mask's pixel count because the loops below use one
    // index p for both labels and features.
    if (pixel_features.is_empty() || pixel_features.inq_no_cols() != n) {
        report_diagnostic("VSegmentDescriptorColorMULTI::inq_descriptor_binary_mask -- descriptor not initialized. "
                          "Call precompute first\n");
        return VArray();
    }
    const int f = pixel_features.inq_no_rows();
    const int* labels = mask.inq_segment_map().inq_ptr(0);
    VArray out(descriptor_length, 1);
    std::vector<double> sums(static_cast<std::size_t>(f), 0.0);
    int count = 0;
    for (int p = 0; p < n; ++p)
        if (labels[p] != 0) {
            ++count;
            for (int r = 0; r < f; ++r)
                sums[r] += pixel_features(r, p);
        }
    // The means have to be complete before the deviations, which read them back from out(r).
    for (int r = 0; r < f; ++r)
        out(r) = sums[r] / count;
    int next = f;
    if (use_std) {
        std::vector<double> squares(static_cast<std::size_t>(f), 0.0);
        for (int p = 0; p < n; ++p)
            if (labels[p] != 0)
                for (int r = 0; r < f; ++r) {
                    const double d = pixel_features(r, p) - out(r);
                    squares[r] += d * d;
                }
        // Division by count, not count - 1, gives the population deviation: values 0.2 and 0.6
        // have mean 0.4 and deviation 0.2. A single pixel gives 0.
        for (int r = 0; r < f; ++r)
            out(next + r) = std::sqrt(squares[r] / count);
        next += f;
    }
    // next is now behind the means and any deviations. The centre comes from the bounding box of
    // label 1 and is divided by the image size, so it does not depend on resolution.
    if (use_location) {
        const VPoint2D centre = mask.inq_bounding_rect(1).centre;
        out(next) = centre.x / image_width;
        out(next + 1) = centre.y / image_height;
    }
    return out;
}

VArray VSegmentDescriptorColorMULTI::inq_descriptor_superpixel_map(const VArray& image,
                                                                   const VSegmentation& segmentation)
{
    // Set ahead of precompute so that a segmentation of the wrong size is refused before any
    // colour conversion is done.
    set_image_size(image);
    const VArrayInt& map = segmentation.inq_segment_map();
    if (map.inq_no_cols() != image_width || map.inq_no_rows() != image_height) {
        report_diagnostic("VSegmentDescriptorColorMULTI::inq_descriptor_superpixel_map -- mask size different from "
                          "the image used to initialize the descriptor\n");
        return VArray();
    }
    if (!precompute(image))
        return VArray();
    // The order of the blocks must match the row order of the binary mask method: means,
    // deviations, position. The means are passed on because the deviations are taken around them.
    std::vector<VArray> blocks;
    const VArray means = segmentation.inq_mean_color(pixel_features);
    blocks.push_back(means);
    if (use_std)
        blocks.push_back(segmentation.inq_std_color(pixel_features, means));
    if (use_location)
        blocks.push_back(segmentation.inq_segment_centres_normalised());
    // The features are no longer needed once the blocks exist. A later binary mask call therefore
    // needs its own precompute.
    pixel_features = VArray();
    const int segments = segmentation.inq_no_segments();
    VArray out(descriptor_length, segments);
    int row = 0;
    // row runs on across the blocks, so they end up stacked without gaps. A block without exactly
    // one column per segment makes the whole result empty rather than partly filled.
    for (const VArray& block : blocks) {
        if (block.inq_no_cols() != segments)
            return VArray();
        for (int r = 0; r < block.inq_no_rows(); ++r, ++row)
            for (int s = 0; s < segments; ++s)
                out(row, s) = block(r, s);
    }
    return out;
}

} // namespace OrvixVisionLib
