/*
 * Checks the descriptor that pools outer products of per-pixel features, keeps the upper triangle
 * and applies a signed power. Expected values are built by hand for one pixel, for maximum pooling
 * and for the logarithmic mapping, mostly with nine colour features so that a column has 45 rows.
 * As elsewhere, precompute must come before a mask query, while the superpixel map takes its own
 * image. The two paths must agree, also when pixels are sampled on a coarser grid, and the
 * settings must pass through XML.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Colour/VColourConvert.h"
#include "Vision/OrvixVisionLib/Features/VTopoSIFT.h"
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentFactory.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentDescriptorO2P.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentation.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ReportCapture.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

VArray random_image(int rows, int cols, unsigned seed)
{
    std::mt19937 engine(seed);
    std::uniform_int_distribution<int> pick(0, 255);
    VArray image(rows, cols, 3);
    for (int i = 0; i < image.inq_length(); ++i)
        image(i) = pick(engine);
    return image;
}

// Tiles are numbered row by row with per_row rounded up: 18 columns in tiles of 7 give 3 per row,
// and 20 rows give 3 rows, so 9 segments.
VSegmentation blocks(int rows, int cols, int block)
{
    VArrayInt map(rows, cols);
    const int per_row = (cols + block - 1) / block;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            map.set(y, x, (y / block) * per_row + x / block);
    return VSegmentation(map);
}

// The sign is taken out first because std::pow gives NaN for a negative base with a fractional
// exponent. For example, -0.25 with power 0.5 becomes -0.5.
double signed_power(double v, double p)
{
    return (v < 0 ? -1.0 : 1.0) * std::pow(std::abs(v), p);
}

// A colour-only descriptor: RGB, HSV and CIELAB of each pixel.
VSegmentDescriptorO2P colour_descriptor()
{
    // Starts from a preset without features of its own, so the three colour spaces give 9 values
    // per pixel and 9 * 10 / 2 = 45 rows.
    VSegmentDescriptorO2P d(7);
    d.use_RGB = d.use_HSV = d.use_LAB = true;
    d.set_power_normalization_coefficient(0.75);
    d.create_sift();
    return d;
}

} // namespace

TEST(VSegmentDescriptorO2P, PresetLengths)
{
    struct Case
    {
        int preset;
        int local;
        int length;
    };
    // The upper triangle of an n x n matrix has n (n + 1) / 2 entries: 128 * 129 / 2 = 8256. For
    // preset 1, 141 * 142 / 2 = 10011, and the descriptor has 2 rows more. An unknown preset gives
    // length 0.
    for (const Case& c : {Case{0, 128, 8256}, Case{1, 141, 10013}, Case{5, 0, 0}}) {
        const VSegmentDescriptorO2P d(c.preset);
        EXPECT_EQ(d.inq_local_feature_length(), c.local);
        EXPECT_EQ(d.inq_descriptor_length(), c.length);
        EXPECT_TRUE(d.use_average_pooling);
    }
    const auto created = VSegmentDescriptorBase::new_instance("VSegmentDescriptorO2P");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->inq_descriptor_length(), 8256);
    EXPECT_DOUBLE_EQ(created->inq_power_normalization_coefficient(), 0.75);
}

TEST(VSegmentDescriptorO2P, OnePixelIsTheOuterProduct)
{
    const VArray image = random_image(9, 11, 2);
    const VArray hsv = VColourConvert::convert(image, 11);
    const VArray lab = VColourConvert::convert(image, 13);
    // Column 4 and row 6 differ on purpose, so swapped coordinates would pick another pixel.
    const int px = 4, py = 6;
    std::vector<double> x;
    // The order RGB, HSV, CIELAB must match the descriptor's, since it decides which product lands
    // in which row.
    for (const VArray* a : {&image, &hsv, &lab})
        for (int c = 0; c < 3; ++c)
            x.push_back((*a)(py, px, c) / 255.0);
    VArrayInt one(9, 11);
    one.set(py, px, 1);
    const VSegmentation mask(one);
    const int n = 9;
    for (bool log_mapping : {false, true}) {
        VSegmentDescriptorO2P d = colour_descriptor();
        d.set_use_log_mapping(log_mapping);
        ASSERT_EQ(d.inq_descriptor_length(), 45);
        ASSERT_TRUE(d.precompute(image));
        const VArray column = d.inq_descriptor_binary_mask(mask);
        ASSERT_EQ(column.inq_length(), 45);
        // x x^T has one singular value |x|^2 along x / |x| and zeros; the
        // log mapping floors every value at 0.0001.
        double norm2 = 0.0;
        for (double v : x)
            norm2 += v * v;
        // The floored logarithm of the zero values gives 0.0001 in all other directions, hence
        // 0.0001 on the diagonal and (top - 0.0001) along x. If norm2 is at most 1, top is the
        // floor itself and only the diagonal remains.
        const double top = std::max(std::log(norm2), 0.0001);
        // k walks the upper triangle row by row: (0,0) to (0,8) are 0 to 8, and (1,1) is 9.
        int k = 0;
        for (int i = 0; i < n; ++i)
            for (int j = i; j < n; ++j, ++k) {
                const double expected = log_mapping
                                            ? (top - 0.0001) * x[i] * x[j] / norm2 + (i == j ? 0.0001 : 0.0)
                                            : x[i] * x[j];
                EXPECT_NEAR(column(k), signed_power(expected, 0.75), 1e-7) << i << "," << j;
            }
    }

    // With dense SIFT: the pixel's descriptor from the map itself.
    VSegmentDescriptorO2P sift(0);
    ASSERT_TRUE(sift.precompute(image));
    VTopoSIFT map;
    ASSERT_TRUE(map.compute(image));
    // This call takes the column first, unlike the image access above, which takes the row first.
    const VArray s = map.inq_descriptor(px, py);
    const VArray column = sift.inq_descriptor_binary_mask(mask);
    ASSERT_EQ(column.inq_length(), 8256);
    EXPECT_NEAR(column(0), signed_power(s(0) * s(0), 0.75), 1e-9);
    EXPECT_NEAR(column(5), signed_power(s(0) * s(5), 0.75), 1e-9);
    // The first row of the triangle fills entries 0 to 127, so 128 is the product of feature 1
    // with itself.
    EXPECT_NEAR(column(128), signed_power(s(1) * s(1), 0.75), 1e-9);
}

TEST(VSegmentDescriptorO2P, MaxPoolingOfNonNegativeFeatures)
{
    VSegmentDescriptorO2P d = colour_descriptor();
    d.use_average_pooling = false;
    const VArray image = random_image(8, 8, 4);
    ASSERT_TRUE(d.precompute(image));
    VArrayInt map(8, 8);
    for (int y = 2; y < 6; ++y)
        map.set(y, 3, 1);
    const VArray column = d.inq_descriptor_binary_mask(VSegmentation(map));
    ASSERT_EQ(column.inq_length(), 45);
    EXPECT_GE(column.inq_min(), 0.0);
    // The first entry is the largest squared red value / 255^2.
    double largest = 0.0;
    // With red values 51 and 204 the squares are 0.04 and 0.64; maximum pooling keeps 0.64,
    // whereas averaging would give 0.34.
    for (int y = 2; y < 6; ++y)
        largest = std::max(largest, std::pow(image(y, 3, 0) / 255.0, 2));
    EXPECT_NEAR(column(0), signed_power(largest, 0.75), 1e-12);
}

TEST(VSegmentDescriptorO2P, SuperpixelColumnsPoolTheSampledPixels)
{
    const int rows = 20, cols = 18;
    const VArray image = random_image(rows, cols, 6);
    const VSegmentation s = blocks(rows, cols, 7);
    // Step 1, every feature: superpixel columns equal binary-mask columns;
    // 1 and 8 threads agree.
    VSegmentDescriptorO2P d(1);
    omp_set_num_threads(1);
    // Computed without precompute; the check below shows that this does not make the descriptor
    // ready for masks.
    const VArray map1 = d.inq_descriptor_superpixel_map(image, s);
    omp_set_num_threads(8);
    const VArray map8 = d.inq_descriptor_superpixel_map(image, s);
    EXPECT_EQ(map1, map8);
    ASSERT_EQ(map1.inq_no_rows(), 10013);
    {
        ReportCapture capture;
        EXPECT_TRUE(d.inq_descriptor_binary_mask(s.inq_segment_mask(0)).is_empty());
        EXPECT_TRUE(capture.last().contains("not initialized"));
    }
    ASSERT_TRUE(d.precompute(image));
    for (int i = 0; i < s.inq_no_segments(); ++i) {
        const VArray column = d.inq_descriptor_binary_mask(s.inq_segment_mask(i));
        ASSERT_EQ(column.inq_length(), 10013);
        // The largest deviation is collected first, so a mismatch gives one message per segment
        // instead of up to 10013.
        double worst = 0.0;
        for (int r = 0; r < 10013; ++r)
            worst = std::max(worst, std::abs(column(r) - map1(r, i)));
        EXPECT_LT(worst, 1e-9) << i;
    }

    // Step 2: each column pools only the sampled pixels, the same as a mask
    // holding just those pixels (no zero columns for the pixels skipped).
    VSegmentDescriptorO2P c = colour_descriptor();
    // Segment 4 covers rows and columns 7 to 13, of which 8, 10 and 12 are sampled. The average
    // must be taken over those 9 pixels, not over all 49.
    ASSERT_TRUE(c.set_grid_step_size(2));
    const VArray sampled_map = c.inq_descriptor_superpixel_map(image, s);
    ASSERT_TRUE(c.precompute(image));
    for (int i = 0; i < s.inq_no_segments(); ++i) {
        VArrayInt sampled(rows, cols);
        // The grid starts at the image origin, not at the corner of each segment.
        for (int y = 0; y < rows; y += 2)
            for (int x = 0; x < cols; x += 2)
                if (s.inq_segment_map().inq(y, x) == i)
                    sampled.set(y, x, 1);
        const VArray column = c.inq_descriptor_binary_mask(VSegmentation(sampled));
        for (int r = 0; r < 45; ++r)
            ASSERT_NEAR(sampled_map(r, i), column(r), 1e-12) << i;
    }
    ReportCapture capture;
    // One column more than the image, so the labels would not match its pixels.
    EXPECT_TRUE(c.inq_descriptor_superpixel_map(image, blocks(rows, cols + 1, 7)).is_empty());
    EXPECT_TRUE(capture.last().contains("wrong format"));
}

TEST(VSegmentDescriptorO2P, ConfigurationThroughTheFactory)
{
    VSegmentDescriptorO2P d(1);
    d.set_use_log_mapping(true);
    // Log mapping and step 3 are set explicitly, so the copy has to take them from the XML.
    ASSERT_TRUE(d.set_grid_step_size(3));
    const ParsedNode parsed(d.write_config_node());
    const auto read = std::dynamic_pointer_cast<VSegmentDescriptorO2P>(
        VPipelineComponentBase::read_component(parsed.root, false));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->inq_descriptor_length(), 10013);
    EXPECT_TRUE(read->inq_use_log_mapping());
    EXPECT_EQ(read->inq_grid_step_size(), 3);
    EXPECT_TRUE(read->use_pixel_location);

    VXmlDoc doc;
    VXmlNode node(doc, "VSegmentDescriptorO2P");
    node.add_property("power_normalization_coefficient", 1.5);
    const ParsedNode bad(node);
    ReportCapture capture;
    read->read_config_from_xml(bad.root);
    // The exponent 1.5 is refused with one report, and the value held before the call stays in
    // place.
    EXPECT_DOUBLE_EQ(read->inq_power_normalization_coefficient(), 0.75);
    EXPECT_EQ(capture.count(), 1);
}
