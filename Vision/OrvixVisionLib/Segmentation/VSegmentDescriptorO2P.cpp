/*
 * Turns the pixels of a segment into one vector whose length does not depend on their number:
 * local features form one column per pixel, and pool reduces their outer products to an upper
 * triangle. On one path precompute stores the features of an image and inq_descriptor_binary_mask
 * picks the masked columns from that store. On the other, inq_descriptor_superpixel_map builds its
 * own features and pools the segments in parallel. Both depend on the feature switches and the
 * SIFT object; descriptor_length is derived from these and must be refreshed by
 * update_descriptor_length after a switch changes.
 */
#include "Vision/OrvixVisionLib/Segmentation/VSegmentDescriptorO2P.h"

#include "Vision/OrvixVisionLib/Colour/VColourConvert.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VTopoSIFT.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentation.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"
#include "Utility/Core/ZParallelFailure.h"

#include <Eigen/Dense>

#include <cmath>
#include <limits>
#include <vector>

namespace OrvixVisionLib {

namespace {

constexpr int rgb_to_hsv = 11;
constexpr int rgb_to_lab = 13;

// The image's layers as 3 x N rows / 255.
void append_colour(std::vector<VArray>& blocks, const VArray& image)
{
    const int n = image.inq_no_rows() * image.inq_no_cols();
    blocks.push_back(image.reshape(3, n, 1, 1, 1) / 255.0);
}

// Places the blocks under one another in the order they were pushed, so that order fixes the
// meaning of the rows: with RGB and LAB alone, rows 0 to 2 are RGB and rows 3 to 5 are LAB. A
// block needs at least n columns.
VArray stack_rows(const std::vector<VArray>& blocks, int n)
{
    int rows = 0;
    for (const VArray& b : blocks)
        rows += b.inq_no_rows();
    VArray out(rows, n);
    int row = 0;
    for (const VArray& b : blocks)
        for (int r = 0; r < b.inq_no_rows(); ++r, ++row)
            for (int p = 0; p < n; ++p)
                out(row, p) = b(r, p);
    return out;
}

} // namespace

VSegmentDescriptorO2P::VSegmentDescriptorO2P(int preset)
{
    set_preset(preset);
    use_average_pooling = true;
}

VSegmentDescriptorO2P::~VSegmentDescriptorO2P() = default;

// A preset other than 0 or 1 changes no switch, yet create_sift still runs, so the descriptor
// length fits the switches as they stand.
void VSegmentDescriptorO2P::set_preset(int preset)
{
    if (preset == 0 || preset == 1) {
        use_sift = true;
        const bool all = preset == 1;
        use_pixel_location = use_location = use_RGB = use_HSV = use_LAB = all;
        use_log_mapping = false;
        power_normalization_coefficient = 0.75;
    }
    create_sift();
}

// An extractor that already exists is kept with its settings. The length is recomputed even if
// nothing was created, since the switches may have changed.
void VSegmentDescriptorO2P::create_sift()
{
    if (use_sift && !sift)
        sift = std::make_shared<VTopoSIFT>();
    update_descriptor_length();
}

int VSegmentDescriptorO2P::inq_local_feature_length() const
{
    return (use_sift && sift ? sift->inq_descriptor_length() : 0) + 3 * (int(use_RGB) + int(use_HSV) + int(use_LAB)) +
           (use_pixel_location ? 4 : 0);
}

int VSegmentDescriptorO2P::update_descriptor_length()
{
    const int n = inq_local_feature_length();
    // A symmetric n x n matrix has n (n + 1) / 2 distinct entries. RGB plus pixel location gives n
    // = 3 + 4 = 7 and 28 entries, or 30 with the two values of use_location.
    descriptor_length = n * (n + 1) / 2 + (use_location ? 2 : 0);
    return descriptor_length;
}

VXmlNode VSegmentDescriptorO2P::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VSegmentDescriptorO2P");
    node.add_property("use_sift", use_sift);
    node.add_property("use_location", use_location);
    node.add_property("use_pixel_location", use_pixel_location);
    node.add_property("use_RGB", use_RGB);
    node.add_property("use_HSV", use_HSV);
    node.add_property("use_LAB", use_LAB);
    node.add_property("use_average_pooling", use_average_pooling);
    node.add_property("power_normalization_coefficient", power_normalization_coefficient);
    node.add_property("use_log_mapping", use_log_mapping);
    node.add_property("grid_step_size", static_cast<int>(grid_step_size));
    if (use_sift && sift)
        node.add_child(sift->write_config_to_xml());
    return node;
}

bool VSegmentDescriptorO2P::read_config_from_xml(const VXmlNode& node)
{
    node.inq_prop_val("use_sift", use_sift);
    node.inq_prop_val("use_pixel_location", use_pixel_location);
    node.inq_prop_val("use_location", use_location);
    node.inq_prop_val("use_RGB", use_RGB);
    node.inq_prop_val("use_HSV", use_HSV);
    node.inq_prop_val("use_LAB", use_LAB);
    node.inq_prop_val("use_average_pooling", use_average_pooling);
    // Read into a copy first, so that a value outside (0, 1] does not reach the member; pool would
    // return an empty array for it. A NaN fails the comparisons and is rejected too.
    double coefficient = power_normalization_coefficient;
    if (node.inq_prop_val("power_normalization_coefficient", coefficient)) {
        if (coefficient > 0.0 && coefficient <= 1.0)
            power_normalization_coefficient = coefficient;
        else
            report_diagnostic("VSegmentDescriptorO2P::read_config_from_xml -- power_normalization_coefficient "
                              "outside (0, 1], keeping %g\n",
                              power_normalization_coefficient);
    }
    node.inq_prop_val("use_log_mapping", use_log_mapping);
    int step = grid_step_size;
    if (node.inq_prop_val("grid_step_size", step))
        set_grid_step_size(step);
    bool ok = true;
    // The switch may just have been turned on, so the extractor has to exist before its settings
    // are read into it. Without a child node it keeps the settings it has and the result stays
    // true.
    if (use_sift && !sift)
        sift = std::make_shared<VTopoSIFT>();
    if (use_sift && !node.inq_first_child().is_null())
        ok = sift->read_config_from_xml(node.inq_first_child());
    update_descriptor_length();
    return ok;
}

// Fills the per-pixel store that inq_descriptor_binary_mask reads. Both refusals empty the store,
// so a later mask query reports an uninitialised descriptor instead of answering from the previous
// image.
bool VSegmentDescriptorO2P::precompute(const VArray& image)
{
    set_image_size(image);
    const int n = image.inq_no_rows() * image.inq_no_cols();
    if ((use_RGB || use_HSV || use_LAB) && image.inq_no_layers() != 3) {
        report_diagnostic("VSegmentDescriptorO2P::precompute -- input image should have 3 layers\n");
        pixel_features = VArray();
        return false;
    }
    std::vector<VArray> blocks;
    if (use_sift) {
        if (!sift->compute(image)) {
            report_diagnostic("VSegmentDescriptorO2P::precompute -- the dense SIFT map refused the image\n");
            pixel_features = VArray();
            return false;
        }
        blocks.push_back(sift->inq_all_descriptors());
    }
    if (use_RGB)
        append_colour(blocks, image);
    if (use_HSV)
        append_colour(blocks, VColourConvert::convert(image, rgb_to_hsv));
    if (use_LAB)
        append_colour(blocks, VColourConvert::convert(image, rgb_to_lab));
    pixel_features = stack_rows(blocks, n);
    if (use_pixel_location) {
        // Image coordinates are kept apart from the features because the position rows depend on
        // the segment's box, which is known only once a mask arrives. With 5 columns, pixel 13 is
        // column 3, row 2.
        pixel_coordinates = VArray(2, n);
        for (int p = 0; p < n; ++p) {
            pixel_coordinates(0, p) = p % image.inq_no_cols();
            pixel_coordinates(1, p) = p / image.inq_no_cols();
        }
    }
    return true;
}

// Multiplies n features over m pixels into an n x n matrix. Without rows or columns the result is
// empty, which both callers take as having no descriptor. Log mapping applies to average pooling
// and not to the maximum.
VArray VSegmentDescriptorO2P::pool(const VArray& features) const
{
    const int n = features.inq_no_rows();
    const int m = features.inq_no_cols();
    if (n == 0 || m == 0)
        return VArray();
    Eigen::MatrixXd x(n, m);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < m; ++c)
            x(r, c) = features(r, c);
    Eigen::MatrixXd pooled;
    if (use_average_pooling) {
        pooled = x * x.transpose() / static_cast<double>(m);
        if (use_log_mapping) {
            // The second-moment matrix is symmetric and positive
            // semi-definite: U and V agree on its non-zero singular values,
            // but for zero ones the decomposition may return unrelated
            // bases, so the mapped matrix is rebuilt from U alone (symmetric
            // and independent of the bases chosen).
            Eigen::BDCSVD<Eigen::MatrixXd> svd(pooled, Eigen::ComputeFullU);
            Eigen::VectorXd values = svd.singularValues();
            // The logarithm is floored at 0.0001, so singular values up to about 1 end there:
            // 7.389 becomes about 2, while 0.5 has the logarithm -0.693 and becomes 0.0001.
            for (Eigen::Index i = 0; i < values.size(); ++i)
                values(i) = std::max(values(i) > 0.0 ? std::log(values(i)) : -1000.0, 0.0001);
            pooled = svd.matrixU() * values.asDiagonal() * svd.matrixU().transpose();
        }
    } else {
        // Starting at minus infinity lets negative products survive; a start at zero would hide
        // them.
        pooled = Eigen::MatrixXd::Constant(n, n, -std::numeric_limits<double>::infinity());
        for (int c = 0; c < m; ++c)
            pooled = pooled.cwiseMax(x.col(c) * x.col(c).transpose());
    }
    // Filled row by row from the diagonal: for n = 3 the order is (0,0), (0,1), (0,2), (1,1),
    // (1,2), (2,2).
    VArray triangle(n * (n + 1) / 2, 1);
    int k = 0;
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j)
            triangle(k++) = pooled(i, j);
    return triangle.inq_power_normalization_pointwise(power_normalization_coefficient);
}

// Needs a precompute for an image with as many pixels as the mask, and use_pixel_location must not
// be turned on in between, because the coordinates are stored only when it is set. A mask without
// pixels gives x no columns, and pool then returns an empty array.
VArray VSegmentDescriptorO2P::inq_descriptor_binary_mask(const VSegmentation& mask) const
{
    if (pixel_features.is_empty()) {
        report_diagnostic("VSegmentDescriptorO2P::inq_descriptor_binary_mask -- descriptor not initialized. Call "
                          "VSegmentDescriptorO2P::precompute(image) first to initialize the descriptor\n");
        return VArray();
    }
    const int n = mask.inq_segment_map().inq_layer_size();
    if (!is_valid_mask(mask) || pixel_features.inq_no_cols() != n) {
        report_diagnostic("VSegmentDescriptorO2P::inq_descriptor_binary_mask -- mask not valid\n");
        return VArray();
    }
    const int* labels = mask.inq_segment_map().inq_ptr(0);
    std::vector<int> pixels;
    // A non-zero label counts as inside, while the box below is that of label 1, the value
    // inq_segment_mask writes for selected pixels.
    for (int p = 0; p < n; ++p)
        if (labels[p] != 0)
            pixels.push_back(p);
    const VRect rect = mask.inq_bounding_rect(1);
    const VPoint2D top_left = rect.inq_top_left();
    const int f = pixel_features.inq_no_rows();
    const int rows = f + (use_pixel_location ? 4 : 0);
    VArray x(rows, static_cast<int>(pixels.size()));
    for (int c = 0; c < static_cast<int>(pixels.size()); ++c) {
        const int p = pixels[c];
        for (int r = 0; r < f; ++r)
            x(r, c) = pixel_features(r, p);
        if (use_pixel_location) {
            const double dx = pixel_coordinates(0, p) - top_left.x;
            const double dy = pixel_coordinates(1, p) - top_left.y;
            // The offset is divided by both sides of the box, which carries the aspect ratio into
            // the features. For a box at (10, 20), 40 wide and 20 high, pixel (30, 30) has offsets
            // 20 and 10 and gives 0.5, 0.25, 1 and 0.5.
            x(f, c) = dx / rect.width;
            x(f + 1, c) = dy / rect.width;
            x(f + 2, c) = dx / rect.height;
            x(f + 3, c) = dy / rect.height;
        }
    }
    VArray out = pool(x);
    if (out.is_empty())
        return VArray();
    if (!use_location)
        return out;
    VArray with_location(out.inq_length() + 2, 1);
    for (int r = 0; r < out.inq_length(); ++r)
        with_location(r) = out(r);
    with_location(out.inq_length()) = rect.centre.x / image_width;
    with_location(out.inq_length() + 1) = rect.centre.y / image_height;
    return with_location;
}

VArray VSegmentDescriptorO2P::inq_descriptor_superpixel_map(const VArray& image, const VSegmentation& segmentation)
{
    set_image_size(image);
    const VArrayInt& map = segmentation.inq_segment_map();
    if (map.inq_no_cols() != image_width || map.inq_no_rows() != image_height || map.is_empty()) {
        report_diagnostic(
            "VSegmentDescriptorO2P::compute_descriptor_superpixel_map -- superpixel map has the wrong format.\n");
        return VArray();
    }
    if ((use_RGB || use_HSV || use_LAB) && image.inq_no_layers() != 3) {
        report_diagnostic("VSegmentDescriptorO2P::inq_descriptor_superpixel_map -- input image should have 3 layers\n");
        return VArray();
    }
    // The per-pixel features of this image, held apart from the precomputed
    // ones so the binary-mask state is left as it was.
    std::vector<VArray> blocks;
    const int n = image_width * image_height;
    if (use_sift) {
        if (!sift->compute(image)) {
            report_diagnostic("VSegmentDescriptorO2P::inq_descriptor_superpixel_map -- the dense SIFT map refused "
                              "the image\n");
            return VArray();
        }
        blocks.push_back(sift->inq_all_descriptors());
    }
    if (use_RGB)
        append_colour(blocks, image);
    if (use_HSV)
        append_colour(blocks, VColourConvert::convert(image, rgb_to_hsv));
    if (use_LAB)
        append_colour(blocks, VColourConvert::convert(image, rgb_to_lab));
    const VArray features = stack_rows(blocks, n);
    // The boxes are computed once, on a copy because segmentation is const. inq_bounding_rect then
    // reads the stored boxes in the loop rather than scanning the whole map for each segment.
    VSegmentation boxed = segmentation;
    boxed.update_bounding_boxes();
    const int segments = segmentation.inq_no_segments();
    const int g = std::max(1, static_cast<int>(grid_step_size));
    // The sampled pixels of every segment: the local-feature matrix has one
    // column per sampled pixel, none left zero.
    std::vector<std::vector<int>> sampled(static_cast<std::size_t>(segments));
    // With g = 2 a 4 x 4 image yields pixels 0, 2, 8 and 10. A small segment can fall between the
    // grid points; its list stays empty and its output column is not written.
    for (int y = 0; y < image_height; y += g)
        for (int x = 0; x < image_width; x += g)
            sampled[map.inq(y, x)].push_back(x + image_width * y);
    const int f = features.inq_no_rows();
    const int rows = f + (use_pixel_location ? 4 : 0);
    VArray out(descriptor_length, segments);
    const int length = descriptor_length;
    // An exception must not leave the body of an OpenMP loop, so the body runs through failure and
    // rethrow_if_failed is called once the loop has ended. Each pass writes just column i of out,
    // so the passes need no lock.
    ZParallelFailure failure;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < segments; ++i)
        failure.run([&] {
            const std::vector<int>& pixels = sampled[i];
            if (pixels.empty())
                return;
            const VRect rect = boxed.inq_bounding_rect(i);
            const VPoint2D top_left = rect.inq_top_left();
            VArray x(rows, static_cast<int>(pixels.size()));
            for (int c = 0; c < static_cast<int>(pixels.size()); ++c) {
                const int p = pixels[c];
                for (int r = 0; r < f; ++r)
                    x(r, c) = features(r, p);
                if (use_pixel_location) {
                    const double dx = p % image_width - top_left.x;
                    const double dy = p / image_width - top_left.y;
                    x(f, c) = dx / rect.width;
                    x(f + 1, c) = dy / rect.width;
                    x(f + 2, c) = dx / rect.height;
                    x(f + 3, c) = dy / rect.height;
                }
            }
            const VArray column = pool(x);
            if (column.is_empty())
                return;
            // The bounds protect out if the switches were changed without
            // update_descriptor_length, and the centre is written only when its two rows fit
            // exactly. With RGB and use_location the column has 6 entries and length is 8, so the
            // centre lands in rows 6 and 7.
            for (int r = 0; r < column.inq_length() && r < length; ++r)
                out(r, i) = column(r);
            if (use_location && column.inq_length() + 2 == length) {
                out(length - 2, i) = rect.centre.x / image_width;
                out(length - 1, i) = rect.centre.y / image_height;
            }
        });
    failure.rethrow_if_failed();
    return out;
}

} // namespace OrvixVisionLib
