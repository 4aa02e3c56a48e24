// Three-patch and four-patch LBP: ring offsets, codes against a brute-force
// reference built from the literal ring tables, the block grids of the worked
// examples, blocks that keep no bin, refused settings and the XML round trip.

#include "Vision/OrvixVisionLib/Features/VRegionDescriptorFPLBP.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorTPLBP.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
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

const int three_ring[8][2] = {{2, 0}, {1, 1}, {0, 2}, {-1, 1}, {-2, 0}, {-1, -1}, {0, -2}, {1, -1}};
const int inner_ring[8][2] = {{4, 0}, {3, 3}, {0, 4}, {-3, 3}, {-4, 0}, {-3, -3}, {0, -4}, {3, -3}};
const int outer_ring[8][2] = {{5, 0}, {4, 4}, {0, 5}, {-4, 4}, {-5, 0}, {-4, -4}, {0, -5}, {4, -4}};

// Squared distance of 3 x 3 patches with top-left corners (ax, ay), (bx, by).
double distance3(const VArray& a, int ax, int ay, int bx, int by)
{
    double d = 0;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            const double e = a(ay + j, ax + i) - a(by + j, bx + i);
            d += e * e;
        }
    return d;
}

bool all_finite(const VArray& v)
{
    for (int i = 0; i < v.inq_no_elements(); ++i)
        if (!std::isfinite(v(i)))
            return false;
    return true;
}

} // namespace

TEST(VRegionDescriptorPatchLBP, RingOffsets)
{
    VRegionDescriptorTPLBP t;
    for (int m = 0; m < 8; ++m) {
        EXPECT_EQ(t.ring_point(2.0, m), std::make_pair(three_ring[m][0], three_ring[m][1])) << m;
        EXPECT_EQ(t.ring_point(4.0, m), std::make_pair(inner_ring[m][0], inner_ring[m][1])) << m;
        EXPECT_EQ(t.ring_point(5.0, m), std::make_pair(outer_ring[m][0], outer_ring[m][1])) << m;
        // Any integer, taken round the ring.
        EXPECT_EQ(t.ring_point(2.0, m + 8), t.ring_point(2.0, m));
    }
    EXPECT_EQ(t.inq_patch_border(), 4);
    EXPECT_EQ(VRegionDescriptorFPLBP().inq_patch_border(), 7);
}

TEST(VRegionDescriptorPatchLBP, CodesMatchBruteForce)
{
    const VArray image = random_image(30, 34, 11);
    VRegionDescriptorTPLBP t;
    ASSERT_TRUE(t.set_diff_threshold(0.0005));
    const VArray codes = t.compute_codes(image);
    const double limit = 0.0005 * 7225 * 9;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 34; ++x) {
            if (x < 4 || y < 4 || x >= 30 || y >= 26) {
                ASSERT_EQ(codes(y, x), 0.0);
                continue;
            }
            int code = 0;
            for (int k = 0; k < 8; ++k) {
                // Ring patches: top-left at the ring point less 2 (half of 3, rounded up).
                const int* p = three_ring[k];
                const int* q = three_ring[(k + 5) % 8];
                const double dk = distance3(image, x - 1, y - 1, x + p[0] - 2, y + p[1] - 2);
                const double da = distance3(image, x - 1, y - 1, x + q[0] - 2, y + q[1] - 2);
                if (limit < dk - da)
                    code |= 1 << k;
            }
            ASSERT_EQ(codes(y, x), code) << x << ", " << y;
        }
    VRegionDescriptorFPLBP f;
    ASSERT_TRUE(f.set_diff_threshold(0.0005));
    const VArray four = f.compute_codes(image);
    for (int y = 7; y < 23; ++y)
        for (int x = 7; x < 27; ++x) {
            auto d = [&](int m) {
                const int* a = inner_ring[m % 8];
                const int* b = outer_ring[(m + 4) % 8];
                return distance3(image, x + a[0] - 2, y + a[1] - 2, x + b[0] - 2, y + b[1] - 2);
            };
            int code = 0;
            for (int k = 0; k < 8; ++k)
                if (limit < d(k) - d(k + 1))
                    code |= 1 << k;
            ASSERT_EQ(four(y, x), code) << x << ", " << y;
        }
    EXPECT_EQ(four(6, 10), 0.0);
    EXPECT_EQ(four(10, 27), 0.0);
}

TEST(VRegionDescriptorPatchLBP, WorkedExamples)
{
    struct Case
    {
        const char* name;
        VRegionDescriptorPatchLBP* d;
        int side;
    };
    VRegionDescriptorTPLBP three;
    VRegionDescriptorFPLBP four;
    for (const Case c : {Case{"three-patch", &three, 68}, Case{"four-patch", &four, 74}}) {
        c.d->set_region_size(c.side, c.side, false);
        EXPECT_EQ(c.d->inq_no_blocks_x(), 3) << c.name;
        EXPECT_EQ(c.d->inq_no_blocks_y(), 3) << c.name;
        ASSERT_EQ(c.d->inq_descriptor_length(), 2304) << c.name;
        // A constant image: every code 0, so every block holds a 1 at its first bin.
        const VArray v = c.d->compute(VArray::ones_array(c.side, c.side, 1) * 77.0);
        ASSERT_EQ(v.inq_no_rows(), 2304);
        for (int b = 0; b < 9; ++b)
            for (int k = 0; k < 256; ++k)
                ASSERT_EQ(v(b * 256 + k), k == 0 ? 1.0 : 0.0) << c.name << " block " << b << " bin " << k;
    }
    // 60 rows, 68 columns: three blocks across, two down.
    three.set_region_size(60, 68, false);
    EXPECT_EQ(three.inq_no_blocks_x(), 3);
    EXPECT_EQ(three.inq_no_blocks_y(), 2);
    // Smaller than twice the border: no blocks rather than a wrapped count.
    three.set_region_size(6, 6, false);
    EXPECT_EQ(three.inq_descriptor_length(), 0);
    EXPECT_TRUE(three.compute(VArray(6, 6)).is_empty());
}

TEST(VRegionDescriptorPatchLBP, BlocksWithoutBinsStayZero)
{
    // Noise with threshold 0: the codes of the middle block spread over many
    // bins, no normalised bin exceeds 0.2, and the block stays 0 instead of
    // dividing 0 by 0. The outer blocks reach into the margin's code 0.
    VRegionDescriptorTPLBP t;
    ASSERT_TRUE(t.set_diff_threshold(0.0));
    t.set_region_size(68, 68, false);
    const VArray v = t.compute(random_image(68, 68, 3));
    ASSERT_EQ(v.inq_no_rows(), 2304);
    EXPECT_TRUE(all_finite(v));
    for (int b = 0; b < 9; ++b) {
        double squares = 0;
        for (int k = 0; k < 256; ++k)
            squares += v(b * 256 + k) * v(b * 256 + k);
        EXPECT_TRUE(squares == 0.0 || std::abs(squares - 1.0) < 1e-12) << b;
    }
    // No normalised bin exceeds a threshold of 1: every block stays 0.
    ASSERT_TRUE(t.set_hist_threshold(1.0));
    const VArray none = t.compute(random_image(68, 68, 3));
    EXPECT_TRUE(all_finite(none));
    EXPECT_EQ(none.inq_sum(), 0.0);
    ASSERT_TRUE(t.set_hist_threshold(0.2));
    // Blocks beyond a smaller input stay 0 too (reported).
    ReportCapture capture;
    const VArray small = t.compute(VArray::ones_array(40, 68, 1));
    ASSERT_EQ(small.inq_no_rows(), 2304);
    EXPECT_TRUE(all_finite(small));
    EXPECT_EQ(small(0), 1.0);
    EXPECT_EQ(small(6 * 256), 0.0);
    EXPECT_EQ(capture.count(), 1);
}

TEST(VRegionDescriptorPatchLBP, RefusedSettingsAndRoundTrip)
{
    VRegionDescriptorFPLBP f;
    ReportCapture capture;
    EXPECT_FALSE(f.set_no_patches(17));
    EXPECT_FALSE(f.set_no_patches(0));
    EXPECT_FALSE(f.set_patch_width(0));
    EXPECT_FALSE(f.set_block_size(0, 20));
    EXPECT_FALSE(f.set_radii(-1, 5));
    EXPECT_EQ(capture.count(), 5);
    ASSERT_TRUE(f.set_no_patches(6));
    ASSERT_TRUE(f.set_block_size(12, 16));
    ASSERT_TRUE(f.set_radii(3, 4));
    f.set_region_size(50, 40, false);
    EXPECT_EQ(f.inq_patch_border(), 6);
    const VArray image = random_image(50, 40, 8);
    const VArray v = f.compute(image);
    ASSERT_EQ(v.inq_no_rows(), f.inq_descriptor_length());
    const ParsedNode parsed(f.write_component_node("fplbp.xml"));
    const auto read =
        std::dynamic_pointer_cast<VRegionDescriptorFPLBP>(VPipelineComponentBase::read_component(parsed.root, true));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->compute(image), v);
    EXPECT_EQ(f.clone()->compute(image), v);
    // A file asking for 20 patches is refused; the rest of it is read.
    VXmlDoc doc;
    VXmlNode node(doc, "VRegionDescriptorFPLBP");
    node.add_property("no_patches", 20);
    node.add_property("patch_width", 5);
    const ParsedNode config(node);
    EXPECT_TRUE(read->read_config_from_xml(config.root));
    EXPECT_EQ(read->inq_patch_border(), 3 + 4);
    EXPECT_EQ(read->inq_descriptor_length(), 2 * 2 * 64);

    // The three-patch member through the same round trip.
    VRegionDescriptorTPLBP t;
    ASSERT_TRUE(t.set_radius(3.0));
    ASSERT_TRUE(t.set_patch_offset(3));
    t.set_region_size(64, 64, false);
    const VArray square = random_image(64, 64, 9);
    const ParsedNode parsed_three(t.write_component_node("tplbp.xml"));
    const auto read_three =
        std::dynamic_pointer_cast<VRegionDescriptorTPLBP>(VPipelineComponentBase::read_component(parsed_three.root, true));
    ASSERT_TRUE(read_three);
    EXPECT_EQ(read_three->inq_patch_border(), 5);
    EXPECT_EQ(read_three->compute(square), t.compute(square));
}
