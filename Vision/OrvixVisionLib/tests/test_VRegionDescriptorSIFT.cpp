// SIFT and two-scale SIFT region descriptors against a brute-force
// reference of their gradients, binning and blocks, and the worked examples.

#include "Vision/OrvixVisionLib/Features/VRegionDescriptorSIFT.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorSIFT2Scale.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"
#include "ReportCapture.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// One orientation bin is pi / 4 wide, so brute_bin multiplies an angle by 4 / pi to count in bins.
constexpr double pi = 3.14159265358979323846;

// Whole values from 0 to 255 drawn from a fixed seed. The standard fixes the sequence of mt19937,
// so a failing case comes back with the same pixels on each run.
VArray random_image(int rows, int cols, unsigned seed)
{
    std::mt19937 rng(seed);
    VArray a(rows, cols);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a(i) = double(rng() % 256);
    return a;
}

// Sobel responses written out: gx grows with the column, gy with the row.
void brute_gradients(const VArray& img, int y, int x, double& gx, double& gy)
{
    auto v = [&](int r, int c) { return img(r, c); };
    gx = (v(y - 1, x + 1) + 2 * v(y, x + 1) + v(y + 1, x + 1)) - (v(y - 1, x - 1) + 2 * v(y, x - 1) + v(y + 1, x - 1));
    gy = (v(y + 1, x - 1) + 2 * v(y + 1, x) + v(y + 1, x + 1)) - (v(y - 1, x - 1) + 2 * v(y - 1, x) + v(y - 1, x + 1));
}

// Angles from -pi to pi are shifted to 0 to 2 pi and rounded to the nearest of eight directions. A
// value just under pi rounds to 8, the same direction as -pi, and so wraps to bin 0. The 1e-10
// settles the zero gradient: atan2 of two equal positive values is pi / 4, which gives bin 5,
// where a magnitude of 0 adds nothing.
int brute_bin(double gx, double gy)
{
    const double a = std::atan2(gy + 1e-10, gx + 1e-10);
    int b = int(std::lround((a + pi) * 4.0 / pi));
    return b == 8 ? 0 : b;
}

// The standard form, block by block.
std::vector<double> brute_standard(const VArray& img, int bxs, int bys, double ox, double oy, int nsx, int nsy)
{
    const int w = img.inq_no_cols(), h = img.inq_no_rows();
    // Blocks advance by (1 - overlap) * size, and only whole ones count. For 33 rows, blocks of 11
    // and overlap 0.25 this is (33 - 2.75) / 8.25 = 3.67, cut to 3.
    const int nbx = int((w - bxs * ox) / ((1 - ox) * bxs)), nby = int((h - bys * oy) / ((1 - oy) * bys));
    const int n = 8 * nsx * nsy;
    std::vector<double> out(static_cast<std::size_t>(n) * nbx * nby, 0.0);
    for (int bx = 0; bx < nbx; ++bx)
        for (int by = 0; by < nby; ++by) {
            std::vector<double> hist(n, 0.0);
            // The origin is cut to a whole pixel from the exact step each time, not summed from
            // rounded steps: with a step of 8.25 the blocks start at 0, 8 and 16.
            const int x0 = int(bx * bxs * (1 - ox)), y0 = int(by * bys * (1 - oy));
            for (int x = x0; x < x0 + bxs; ++x)
                for (int y = y0; y < y0 + bys; ++y) {
                    // The 3 x 3 Sobel window needs a neighbour on each side, so the outermost
                    // pixels of the image add nothing to a histogram.
                    if (x < 1 || y < 1 || x > w - 2 || y > h - 2)
                        continue;
                    // Sub-block edges use integer division, so sizes may differ by a pixel: 11
                    // rows in 2 parts split at 5, giving 5 and 6 rows. The last edge equals the
                    // block size, which ends both loops inside the histogram.
                    int u = 0, v = 0;
                    while (x >= x0 + (bxs * (u + 1)) / nsx)
                        ++u;
                    while (y >= y0 + (bys * (v + 1)) / nsy)
                        ++v;
                    double gx, gy;
                    brute_gradients(img, y, x, gx, gy);
                    hist[8 * (v * nsx + u) + brute_bin(gx, gy)] += std::hypot(gx, gy);
                }
            // Normalise, clip at 0.2, then normalise again without clipping, so final values may
            // exceed 0.2. Starting the sum at 1e-5 keeps the divisor above zero for a block
            // without gradients.
            for (int pass = 0; pass < 2; ++pass) {
                double s = 1e-5;
                for (double q : hist)
                    s += q * q;
                for (double& q : hist) {
                    q /= std::sqrt(s);
                    if (pass == 0)
                        q = std::min(q, 0.2);
                }
            }
            // Blocks are stored with x running fastest, although the loops here run y inside x.
            std::copy(hist.begin(), hist.end(), out.begin() + n * (bx + by * nbx));
        }
    return out;
}

} // namespace

TEST(VRegionDescriptorSIFT, StandardFormAgainstABruteForceReference)
{
    const struct
    {
        int rows, cols, bxs, bys;
        double ox, oy;
        int nsx, nsy;
    } cases[] = {{40, 40, 20, 20, 0.5, 0.5, 4, 4}, {33, 45, 15, 11, 0.0, 0.25, 3, 2}, {24, 24, 24, 24, 0, 0, 4, 4}};
    unsigned seed = 1;
    for (const auto& c : cases) {
        const VArray img = random_image(c.rows, c.cols, seed++);
        VRegionDescriptorSIFT d;
        d.configure_blocks(c.bxs, c.bys, c.ox, c.oy, c.nsx, c.nsy, 8);
        d.set_region_size(c.rows, c.cols, true);
        const std::vector<double> want = brute_standard(img, c.bxs, c.bys, c.ox, c.oy, c.nsx, c.nsy);
        const VArray got = d.compute(img);
        ASSERT_EQ(got.inq_no_rows(), int(want.size()));
        ASSERT_EQ(d.inq_descriptor_length(), int(want.size()));
        // The index is streamed because it locates the mismatch: dividing by 8 * nsx * nsy gives
        // the block, and the remainder gives the sub-block and bin.
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_NEAR(got(int(i)), want[i], 1e-12) << i;
    }
    // 40 x 40 with blocks of 20 and overlap 0.5: three blocks each way.
    VRegionDescriptorSIFT d;
    d.configure_blocks(20, 20, 0.5, 0.5, 4, 4, 8);
    d.set_region_size(40, 40, false);
    EXPECT_EQ(d.no_blocks_x, 3);
    EXPECT_EQ(d.no_blocks_y, 3);
}

TEST(VRegionDescriptorSIFT, OrientationBinsAndFlatRegions)
{
    // A ramp growing to the right points its gradient at angle 0: bin 4.
    VArray ramp(10, 10);
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 10; ++c)
            ramp(r, c) = 3.0 * c;
    VArray magnitude, bins;
    // Neighbours two columns apart differ by 6, and the Sobel weights sum to 4, so gx is 24 and gy
    // is 0 at (5, 5). Row 0 has no full window, and its magnitude is expected to be 0.
    VRegionDescriptorSIFT::compute_sift_gradient_maps(ramp, magnitude, bins);
    EXPECT_EQ(bins(5, 5), 4);
    EXPECT_EQ(magnitude(0, 5), 0.0);
    // The negated ramp points left. Its angle is a hair under pi, which rounds to 8 and must wrap
    // to bin 0.
    VRegionDescriptorSIFT::compute_sift_gradient_maps(ramp * -1.0, magnitude, bins);
    EXPECT_EQ(bins(5, 5), 0);
    // A flat region: zeros in both forms.
    VArray flat(24, 24);
    flat.fill(9.0);
    VRegionDescriptorSIFT d;
    d.configure_blocks(24, 24, 0, 0, 4, 4, 8);
    d.set_region_size(24, 24, false);
    EXPECT_TRUE(d.compute(flat).inq_is_zero());
    d.set_sum_normalised(true);
    EXPECT_TRUE(d.compute(flat).inq_is_zero());
}

TEST(VRegionDescriptorSIFT2Scale, DefaultsAndTheCentralHalf)
{
    VRegionDescriptorSIFT2Scale d;
    // A fresh object is usable without a configure call: two scales of 4 x 4 sub-blocks with 8
    // bins give 2 * 128 = 256.
    EXPECT_EQ(d.inq_descriptor_length(), 256);
    const VArray img = random_image(60, 60, 3);
    const VArray column = d.compute(img);
    ASSERT_EQ(column.inq_no_rows(), 256);
    // The last 128 describe the central 30 x 30 pixels of the input.
    VRegionDescriptorSIFT centre;
    centre.configure_blocks(30, 30, 0, 0, 4, 4, 8);
    centre.set_region_size(30, 30, false);
    centre.set_sum_normalised(true);
    // The bounds include both ends: (60 - 30) / 2 = 15, and rows 15 to 44 are 30 rows. The
    // comparison below is exact, so the inner scale has to give the same bits as a separate
    // descriptor run on the cut-out.
    const VArray want = centre.compute(img.inq_sub_array(15, 44, 15, 44));
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(column(128 + i), want(i));
    // Sum-normalised blocks sum to at most one.
    double total = 0.0;
    for (int i = 0; i < 128; ++i)
        total += column(i);
    EXPECT_NEAR(total, 1.0, 1e-3);
    EXPECT_LE(total, 1.0);
    ReportCapture capture;
    EXPECT_FALSE(d.train(std::vector<VArray>{}));
    EXPECT_EQ(capture.last(), "VRegionDescriptorSIFTTwoScales::train -- training data is empty\n");
}

TEST(VRegionDescriptorSIFT, ParameterBlocksThatDoNotFitAreDerivedAgain)
{
    VXmlDoc doc;
    VXmlNode node(doc, "VRegionDescriptionSIFTParams");
    node.add_property("region_width", 40);
    node.add_property("region_height", 40);
    node.add_property("block_x_size", 20);
    node.add_property("block_y_size", 20);
    // Nine blocks of 20 need 180 pixels where the region has 40, so the counts are worked out
    // again as 40 / 20 = 2 each way, with one report for the pair.
    node.add_property("no_blocks_x", 9);
    node.add_property("no_blocks_y", 2);
    const ParsedNode parsed(node);
    VRegionDescriptorSIFT d;
    ReportCapture capture;
    EXPECT_TRUE(d.read_params_from_xml(parsed.root));
    EXPECT_EQ(capture.count(), 1);
    EXPECT_EQ(d.no_blocks_x, 2);
    EXPECT_EQ(d.no_blocks_y, 2);
    EXPECT_EQ(d.compute(random_image(40, 40, 4)).inq_no_rows(), 4 * 128);
    // Counts that fit are kept.
    VXmlNode fits(doc, "VRegionDescriptionSIFTParams");
    fits.add_property("no_blocks_x", 1);
    const ParsedNode fits_parsed(fits);
    d.read_params_from_xml(fits_parsed.root);
    EXPECT_EQ(d.no_blocks_x, 1);
}

TEST(VRegionDescriptorSIFT, TrainAndSizeChecks)
{
    VRegionDescriptorSIFT d;
    // The image has 32 rows and 24 columns. Training takes the region size from it, and one block
    // then spans the whole width, which gives 4 * 4 * 8 = 128 values.
    EXPECT_TRUE(d.train(std::vector<VArray>{random_image(32, 24, 5)}));
    EXPECT_EQ(d.inq_region_width(), 24);
    EXPECT_EQ(d.block_x_size, 24u);
    EXPECT_EQ(d.no_blocks_x, 1);
    EXPECT_EQ(d.inq_descriptor_length(), 128);
    // The size is made fixed first, so that the 30-row image below is refused. A refusal still
    // returns a zero column of the full length, not an empty array.
    d.set_region_size(32, 24, true);
    ReportCapture capture;
    const VArray refused = d.compute(random_image(30, 24, 6));
    EXPECT_EQ(capture.last(), "VRegionDescriptorSIFT -- incoming image is incorrect size\n");
    EXPECT_EQ(refused.inq_no_rows(), 128);
    EXPECT_TRUE(refused.inq_is_zero());
}
