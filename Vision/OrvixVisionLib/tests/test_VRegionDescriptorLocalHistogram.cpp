// The local histogram and pixel descriptors: bins of grey levels, the
// centred block grid and its order, the limits' refusals, zero-area blocks,
// and the prepared pixels.

#include "Vision/OrvixVisionLib/Features/VRegionDescriptorLocalHistogram.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorPixels.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "ReportCapture.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace OrvixVisionLib;

namespace {

// Columns [c0, c1) of every row set to v.
void fill_cols(VArray& a, int c0, int c1, double v)
{
    for (int r = 0; r < a.inq_no_rows(); ++r)
        for (int c = c0; c < c1; ++c)
            a(r, c) = v;
}

// Goes through the base class's reader, so the concrete type has to come from the XML itself. A
// component that is not a region descriptor gives a null pointer, which is why callers assert the
// result before using it.
std::shared_ptr<VRegionDescriptorBase> round_trip(const VRegionDescriptorBase& d)
{
    const ParsedNode parsed(d.write_component_node("descriptor.xml"));
    return std::dynamic_pointer_cast<VRegionDescriptorBase>(VPipelineComponentBase::read_component(parsed.root, true));
}

} // namespace

TEST(VRegionDescriptorLocalHistogram, OneBlockOfConstantGrey)
{
    VRegionDescriptorLocalHistogram d;
    const VArray grey = VArray::ones_array(32, 32, 1) * 100.0;
    // Training on one image fixes the region at 32 x 32 and supplies the block size too, giving
    // one block of 256 bins without any call to the setters.
    ASSERT_TRUE(d.train(grey));
    ASSERT_EQ(d.inq_descriptor_length(), 256);
    const VArray v = d.compute(grey);
    ASSERT_EQ(v.inq_no_rows(), 256);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(v(b), b == 100 ? 1.0 : 0.0) << b;
    // Every grey level falls into its own bin; values beyond the limits into
    // the end bins.
    VArray ramp(32, 32);
    // Elements 0 to 255 hold each grey level once, the next 344 (256 to 599) lie below the range
    // and the last 424 (600 to 1023) above it.
    for (int i = 0; i < 1024; ++i)
        ramp(i) = i < 256 ? double(i) : (i < 600 ? -40.0 : 900.0);
    const VArray r = d.compute(ramp);
    for (int b = 1; b < 255; ++b)
        EXPECT_DOUBLE_EQ(r(b), 1.0 / 1024) << b;
    // Bin 0 counts the ramp's own 0 plus the 344 low values, 345 of 1024 pixels. Out-of-range
    // pixels are kept, so the bins still add up to 1.
    EXPECT_DOUBLE_EQ(r(0), (1.0 + 344) / 1024);
    EXPECT_DOUBLE_EQ(r(255), (1.0 + 424) / 1024);
    // The component XML round trip computes the same.
    const auto read = round_trip(d);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->compute(ramp), r);
}

TEST(VRegionDescriptorLocalHistogram, BlockGrid)
{
    struct Case
    {
        const char* name;
        int cols;
        unsigned block_x;
        double overlap_x;
        int blocks_x;
    };
    // The counts follow (cols - block) / step + 1 with step = block * (1 - overlap): 64 columns,
    // blocks of 32 and overlap 0.75 give a step of 8 and 32 / 8 + 1 = 5 blocks.
    const Case cases[] = {
        {"half overlap", 48, 32, 0.5, 2},
        {"no overlap", 48, 16, 0.0, 3},
        {"block as wide as region", 48, 48, 0.0, 1},
        {"three quarters overlap", 64, 32, 0.75, 5},
    };
    for (const Case& c : cases) {
        VRegionDescriptorLocalHistogram d;
        d.set_region_size(32, c.cols, true);
        d.set_descriptor_parameters(0, 255, 256, c.block_x, 32, c.overlap_x, 0.0);
        EXPECT_EQ(int(d.inq_no_blocks_x()), c.blocks_x) << c.name;
        EXPECT_EQ(d.inq_no_blocks_y(), 1u) << c.name;
    }
    // Blocks at columns 0 and 16 over thirds of 10, 20 and 30.
    VRegionDescriptorLocalHistogram d;
    d.set_region_size(32, 48, true);
    d.set_descriptor_parameters(0, 255, 256, 32, 32, 0.5, 0.0);
    VArray thirds(32, 48);
    fill_cols(thirds, 0, 16, 10);
    fill_cols(thirds, 16, 32, 20);
    fill_cols(thirds, 32, 48, 30);
    const VArray v = d.compute(thirds);
    ASSERT_EQ(v.inq_no_rows(), 512);
    // The first block covers columns 0 to 31, half 10 and half 20. The second covers 16 to 47 and
    // its bins start at 256.
    EXPECT_EQ(v(10), 0.5);
    EXPECT_EQ(v(20), 0.5);
    EXPECT_EQ(v(256 + 20), 0.5);
    EXPECT_EQ(v(256 + 30), 0.5);
    // Each block is normalised by itself, so the sum equals the number of blocks even though the
    // middle third is counted twice.
    EXPECT_DOUBLE_EQ(v.inq_sum(), 2.0);
    // Quadrants 1 2 / 3 4 with 2 x 2 blocks: block rows vary fastest.
    VRegionDescriptorLocalHistogram q;
    q.set_region_size(32, 32, true);
    q.set_descriptor_parameters(0, 255, 256, 16, 16, 0.0, 0.0);
    VArray quads(32, 32);
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c)
            quads(r, c) = 1 + (c >= 16 ? 1 : 0) + (r >= 16 ? 2 : 0);
    const VArray w = q.compute(quads);
    ASSERT_EQ(w.inq_no_rows(), 4 * 256);
    EXPECT_EQ(w(0 * 256 + 1), 1.0);
    // Block 1 holds grey 3, the lower left quadrant: the order runs down a column of blocks before
    // moving right, unlike the LBP descriptor, where block columns vary fastest.
    EXPECT_EQ(w(1 * 256 + 3), 1.0);
    EXPECT_EQ(w(2 * 256 + 2), 1.0);
    EXPECT_EQ(w(3 * 256 + 4), 1.0);
}

TEST(VRegionDescriptorLocalHistogram, Refusals)
{
    VRegionDescriptorLocalHistogram d;
    d.set_region_size(16, 16, true);
    // Block sizes still 0: no descriptor rather than a division by zero.
    EXPECT_TRUE(d.compute(VArray::ones_array(16, 16, 1)).is_empty());
    d.set_descriptor_parameters(0, 255, 256, 8, 8, 0, 0);
    ASSERT_EQ(d.inq_descriptor_length(), 4 * 256);
    {
        ReportCapture capture;
        // Equal limits leave the bins no width. Had these settings been taken, 4 x 4 blocks of 16
        // bins would give a length of 256, so the unchanged 1024 shows that the earlier ones stay
        // in force.
        d.set_descriptor_parameters(10, 10, 16, 4, 4, 0, 0);
        EXPECT_EQ(capture.last(), "VRegionDescriptorLocalHistogram::set_descriptor_parameters -- max must be greater than min\n");
        EXPECT_EQ(d.inq_descriptor_length(), 4 * 256);
        // An overlap of 1 would make the block step 0, and 0 bins would leave nothing to count
        // into.
        d.set_descriptor_parameters(0, 255, 16, 4, 4, 1.0, 0);
        d.set_descriptor_parameters(0, 255, 0, 4, 4, 0, 0);
        EXPECT_EQ(capture.count(), 3);
        EXPECT_EQ(d.inq_descriptor_length(), 4 * 256);
    }
    ReportCapture capture;
    // A refused image still yields a column of full length. Its sum of 0 tells it apart from a
    // computed result, where each block sums to 1.
    const VArray refused = d.compute(VArray::ones_array(15, 16, 1));
    EXPECT_EQ(refused.inq_no_rows(), 4 * 256);
    EXPECT_EQ(refused.inq_sum(), 0.0);
    EXPECT_EQ(capture.last(), "VRegionDescriptorLocalHistogram::compute -- incoming image is incorrect size\n");
    EXPECT_FALSE(d.train(std::vector<VArray>{}));
    EXPECT_EQ(capture.last(), "VRegionDescriptorLocalHistogram::train -- training data is empty\n");
}

TEST(VRegionDescriptorPixels, PreparedGreyValues)
{
    VArray colour(10, 20, 3);
    for (int i = 0; i < colour.inq_no_elements(); ++i)
        colour(i) = double((i * 37) % 251);
    VRegionDescriptorPixels d;
    d.set_region_size(10, 20, false);
    // The expected values come from the descriptor's own preparation, so the comparison checks
    // length and row-by-row order, not the colour conversion itself.
    const VArray grey = d.prepare_region_image(colour);
    const VArray v = d.compute(colour);
    ASSERT_EQ(v.inq_no_rows(), 200);
    ASSERT_EQ(v.inq_no_cols(), 1);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(v(i), grey(i));
    d.flip_x();
    // grey was prepared before the flip, so the first output value must now be the last column of
    // its first row.
    EXPECT_EQ(d.compute(colour)(0), grey(0, 19));
    // Another height is refused; another width is resampled.
    ReportCapture capture;
    EXPECT_EQ(d.compute(VArray(11, 20, 3)).inq_sum(), 0.0);
    EXPECT_EQ(capture.last(), "VRegionDescriptorPixels -- incoming image is incorrect size\n");
    EXPECT_EQ(d.compute(VArray::ones_array(10, 40, 1)).inq_no_rows(), 200);
    // Training takes the size of the first example; the XML round trip keeps it.
    VRegionDescriptorPixels t;
    ASSERT_TRUE(t.train(VArray(7, 9)));
    EXPECT_EQ(t.inq_descriptor_length(), 63);
    const auto read = round_trip(t);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->inq_descriptor_length(), 63);
    // The helper returns a base pointer, so the sub type is what proves that the reader built the
    // right class.
    EXPECT_EQ(read->inq_component_sub_type(), "VRegionDescriptorPixels");
}
