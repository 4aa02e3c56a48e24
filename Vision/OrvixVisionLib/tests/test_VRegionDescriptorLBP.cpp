// The uniform LBP descriptor: the uniform table against counted transitions,
// codes against a brute-force bilinear reference, block grids and their
// order, the worked examples, refused settings and the XML round trip.

#include "Vision/OrvixVisionLib/Features/VRegionDescriptorLBP.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "ReportCapture.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace OrvixVisionLib;

namespace {

VArray random_image(int rows, int cols, unsigned seed)
{
    std::mt19937 rng(seed);
    VArray a(rows, cols);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a(i) = double(rng() % 256);
    return a;
}

// Circular 0/1 transitions of a P-bit code, bit by bit.
int transitions(unsigned code, int p)
{
    int t = 0;
    for (int k = 0; k < p; ++k)
        t += ((code >> k) & 1u) != ((code >> ((k + 1) % p)) & 1u) ? 1 : 0;
    return t;
}

// The bilinear value at column X, row Y: the top-left neighbour plus the
// weighted differences to the others, reading only pixels with weight.
double bilinear(const VArray& a, double X, double Y)
{
    const int ix = int(X), iy = int(Y);
    const double fx = X - ix, fy = Y - iy;
    const double v00 = a(iy, ix);
    const double v01 = fx != 0 ? a(iy, ix + 1) : v00;
    const double v10 = fy != 0 ? a(iy + 1, ix) : v00;
    const double v11 = fx != 0 && fy != 0 ? a(iy + 1, ix + 1) : v00;
    return v00 + fx * (v01 - v00) + fy * ((v10 - v00) + fx * ((v11 - v10) - (v01 - v00)));
}

} // namespace

TEST(VRegionDescriptorLBP, UniformTable)
{
    VRegionDescriptorLBP d;
    const auto& t = d.inq_uniform_table();
    ASSERT_EQ(t.size(), 256u);
    EXPECT_EQ(d.inq_no_bins(), 59);
    const struct
    {
        unsigned code;
        int bin;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {5, 58}, {255, 57}};
    for (const auto& c : cases)
        EXPECT_EQ(t[c.code], c.bin) << c.code;
    for (int p : {1, 2, 3, 5, 8, 12, 16}) {
        ASSERT_TRUE(d.set_descriptor_parameters(1.0, p, 8, 8, 0, 0, 0.2)) << p;
        const auto& table = d.inq_uniform_table();
        ASSERT_EQ(table.size(), std::size_t(1) << p);
        EXPECT_EQ(d.inq_no_bins(), p * (p - 1) + 3);
        int next = 0;
        for (unsigned c = 0; c < table.size(); ++c)
            EXPECT_EQ(table[c], transitions(c, p) > 2 ? d.inq_no_bins() - 1 : next++) << p << " " << c;
        EXPECT_EQ(next, d.inq_no_bins() - 1) << p;
    }
}

TEST(VRegionDescriptorLBP, CodesMatchBruteForceBilinearSampling)
{
    const VArray image = random_image(21, 23, 3);
    struct Case
    {
        double radius;
        int points;
    };
    for (const Case c : {Case{1.0, 8}, Case{2.0, 16}, Case{1.5, 8}, Case{3.0, 12}}) {
        VRegionDescriptorLBP d;
        ASSERT_TRUE(d.set_descriptor_parameters(c.radius, c.points, 8, 8, 0, 0, 0.2));
        const int margin = int(std::ceil(c.radius));
        EXPECT_EQ(d.inq_margin(), margin);
        const std::vector<int32_t> codes = d.compute_codes(image);
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < 23; ++x) {
                const int32_t got = codes[std::size_t(y * 23 + x)];
                if (x < margin || y < margin || x >= 23 - margin || y >= 21 - margin) {
                    EXPECT_EQ(got, -1);
                    continue;
                }
                unsigned code = 0;
                for (int k = 0; k < c.points; ++k) {
                    const double angle = (2 * M_PI / c.points) * k;
                    const double s = bilinear(image, x - c.radius * std::sin(angle), y + c.radius * std::cos(angle));
                    if (s > image(y, x))
                        code |= 1u << k;
                }
                ASSERT_EQ(got, d.inq_uniform_table()[code]) << c.radius << " at " << x << ", " << y;
            }
    }
    // The default points: below, below-left, left, above-left, above, ...
    VRegionDescriptorLBP d;
    const double expected_dx[8] = {0, -M_SQRT1_2, -1, -M_SQRT1_2, 0, M_SQRT1_2, 1, M_SQRT1_2};
    const double expected_dy[8] = {1, M_SQRT1_2, 0, -M_SQRT1_2, -1, -M_SQRT1_2, 0, M_SQRT1_2};
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(d.inq_sample_dx()[std::size_t(k)], expected_dx[k], 1e-15);
        EXPECT_NEAR(d.inq_sample_dy()[std::size_t(k)], expected_dy[k], 1e-15);
    }
}

TEST(VRegionDescriptorLBP, WorkedExamples)
{
    // Trained from one 16 x 16 example: one block, 59 bins; a zero region puts
    // its 14 x 14 codes into bin 0.
    VRegionDescriptorLBP d;
    const VArray zero(16, 16);
    ASSERT_TRUE(d.train(zero));
    ASSERT_EQ(d.inq_descriptor_length(), 59);
    VArray v = d.compute(zero);
    ASSERT_EQ(v.inq_no_rows(), 59);
    EXPECT_DOUBLE_EQ(v(0), 1.0);
    EXPECT_DOUBLE_EQ(v.inq_sum(), 1.0);
    // Any flat region: no sample exceeds its centre, whatever the weights'
    // rounding.
    for (double grey : {1.0, 3.0, 7.0, 100.0, 137.0, 200.0, 255.0, 0.1, 1e6}) {
        const VArray flat = d.compute(VArray::ones_array(16, 16, 1) * grey);
        EXPECT_DOUBLE_EQ(flat(0), 1.0) << grey;
    }
    // Clipped and scaled: a random region's block has unit length and no bin
    // above the clip before the second scaling.
    v = d.compute(random_image(16, 16, 4));
    double squares = 0;
    for (int i = 0; i < 59; ++i)
        squares += v(i) * v(i);
    EXPECT_NEAR(squares, 1.0, 1e-12);
    // A block without coded pixels: 1 / sqrt(59) everywhere.
    VRegionDescriptorLBP wide;
    ASSERT_TRUE(wide.set_descriptor_parameters(8.0, 8, 16, 16, 0, 0, 0.2));
    wide.set_region_size(16, 16, true);
    v = wide.compute(random_image(16, 16, 5));
    ASSERT_EQ(v.inq_no_rows(), 59);
    for (int i = 0; i < 59; ++i)
        ASSERT_DOUBLE_EQ(v(i), 1.0 / std::sqrt(59.0));
    // Overlap 0.5, blocks of 16 across 64: 7 blocks.
    VRegionDescriptorLBP grid;
    ASSERT_TRUE(grid.set_descriptor_parameters(1.0, 8, 16, 16, 0.5, 0.5, 0.2));
    grid.set_region_size(64, 64, true);
    EXPECT_EQ(grid.inq_no_blocks_x(), 7);
    EXPECT_EQ(grid.inq_no_blocks_y(), 7);
    EXPECT_EQ(grid.inq_descriptor_length(), 49 * 59);
}

TEST(VRegionDescriptorLBP, BlockOrderAndSizes)
{
    // Two blocks across, two down: flat left column of blocks, stripes right.
    VRegionDescriptorLBP d;
    ASSERT_TRUE(d.set_descriptor_parameters(1.0, 8, 16, 16, 0, 0, 0.2));
    d.set_region_size(32, 32, false);
    VArray image(32, 32);
    for (int r = 0; r < 32; ++r)
        for (int c = 16; c < 32; ++c)
            image(r, c) = (c % 2) * 100.0 + (r >= 16 ? 50.0 : 0.0);
    const VArray v = d.compute(image);
    ASSERT_EQ(v.inq_no_rows(), 4 * 59);
    // Block columns vary fastest: blocks 0 and 2 are the flat left column
    // (code 0 but where a diagonal sample reaches the stripes), blocks 1 and
    // 3 the stripes, whose dark pixels are not uniform (bin 58).
    EXPECT_GT(v(0), 0.99);
    EXPECT_GT(v(2 * 59), 0.9);
    EXPECT_GT(v(1 * 59 + 58), 0.6);
    EXPECT_GT(v(3 * 59 + 58), 0.6);
    EXPECT_LT(v(2 * 59 + 58), 0.5);
    // Other width: resampled; other height: refused with a zero column.
    EXPECT_EQ(d.compute(random_image(32, 40, 1)).inq_no_rows(), 4 * 59);
    ReportCapture capture;
    const VArray refused = d.compute(random_image(31, 32, 1));
    EXPECT_EQ(refused.inq_no_rows(), 4 * 59);
    EXPECT_EQ(refused.inq_sum(), 0.0);
    EXPECT_EQ(capture.last(), "VRegionDescriptor:LBP -- incoming image is incorrect size\n");
    // A region smaller than a block: empty.
    d.set_region_size(8, 8, false);
    EXPECT_TRUE(d.compute(random_image(8, 8, 2)).is_empty());
}

TEST(VRegionDescriptorLBP, RefusedSettingsAndRoundTrip)
{
    VRegionDescriptorLBP d;
    ASSERT_TRUE(d.set_descriptor_parameters(2.0, 12, 10, 12, 0.25, 0, 0.2));
    d.set_region_size(30, 40, true);
    const struct
    {
        double radius;
        int points;
        double overlap;
    } refused[] = {{2, 25, 0}, {2, 0, 0}, {0, 8, 0}, {-1, 8, 0}, {100, 8, 0}, {2, 8, 1.0}, {2, 8, -0.1}};
    for (const auto& c : refused) {
        ReportCapture capture;
        EXPECT_FALSE(d.set_descriptor_parameters(c.radius, c.points, 10, 12, c.overlap, 0, 0.2));
        EXPECT_EQ(capture.count(), 1);
        EXPECT_EQ(d.inq_uniform_table().size(), 4096u);
    }
    const VArray image = random_image(30, 40, 9);
    const VArray v = d.compute(image);
    ASSERT_EQ(v.inq_no_rows(), d.inq_descriptor_length());
    const ParsedNode parsed(d.write_component_node("lbp.xml"));
    const auto read =
        std::dynamic_pointer_cast<VRegionDescriptorLBP>(VPipelineComponentBase::read_component(parsed.root, true));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->compute(image), v);
    EXPECT_EQ(d.clone()->compute(image), v);
    // A file asking for 30 points is refused: the previous sampling stays.
    VXmlDoc doc;
    VXmlNode node(doc, "VRegionDescriptorLBP");
    node.add_property("n_sample", 30);
    node.add_property("max_hist_value", 0.5);
    const ParsedNode config(node);
    ReportCapture capture;
    EXPECT_TRUE(read->read_config_from_xml(config.root));
    EXPECT_EQ(capture.count(), 1);
    EXPECT_EQ(read->inq_no_bins(), 12 * 11 + 3);
    EXPECT_EQ(read->compute(image), v);
}

TEST(VRegionDescriptorLBP, FamilyInterfaceComputesAndClonesCopy)
{
    // A descriptor made by the family's factory and used only through the
    // family's interface (as the feature pipelines hold it) describes a region
    // exactly as the class itself does, and its copy stands on its own.
    const std::shared_ptr<VRegionDescriptorBase> family = VRegionDescriptorBase::new_instance("VRegionDescriptorLBP");
    ASSERT_TRUE(family);
    auto& lbp = dynamic_cast<VRegionDescriptorLBP&>(*family);
    ASSERT_TRUE(lbp.set_descriptor_parameters(1.0, 8, 2, 2, 0.0, 0, 0.2));
    lbp.set_region_size(24, 20, true);
    const VArray image = random_image(24, 20, 5);
    VImage bytes(24, 20, 1);
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 20; ++c)
            bytes.set(r, c, 0, static_cast<unsigned char>(image(r, c)));

    VRegionDescriptorLBP own;
    ASSERT_TRUE(own.set_descriptor_parameters(1.0, 8, 2, 2, 0.0, 0, 0.2));
    own.set_region_size(24, 20, true);
    const VArray expected = own.compute(image);
    ASSERT_EQ(expected.inq_no_rows(), own.inq_descriptor_length());
    ASSERT_GT(expected.inq_no_rows(), 0);

    ReportCapture capture;
    EXPECT_EQ(family->compute(image), expected);
    EXPECT_EQ(family->compute(static_cast<const VArrayBase&>(bytes)), expected);
    const std::shared_ptr<VRegionDescriptorBase> copy = family->clone();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), family.get());
    EXPECT_EQ(copy->compute(image), expected);
    // Reconfiguring the original leaves the copy as it was.
    ASSERT_TRUE(lbp.set_descriptor_parameters(2.0, 8, 3, 3, 0.0, 0, 0.2));
    EXPECT_NE(family->compute(image), expected);
    EXPECT_EQ(copy->compute(image), expected);
    EXPECT_EQ(capture.count(), 0);
}
