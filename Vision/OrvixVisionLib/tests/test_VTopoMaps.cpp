// The feature-map frame and its patch, colour, filter-bank and dense SIFT
// members: factory names, edge queries, OpenCV calls for the filter bank,
// brute-force dense SIFT and component XML round trips.

#include "Vision/OrvixVisionLib/Features/VTopoBase.h"
#include "Vision/OrvixVisionLib/Features/VTopoFilterBank.h"
#include "Vision/OrvixVisionLib/Features/VTopoPatch.h"
#include "Vision/OrvixVisionLib/Features/VTopoRgbXy.h"
#include "Vision/OrvixVisionLib/Features/VTopoSIFT.h"
#include "Vision/OrvixVisionLib/Features/VTopoSIFT2Scale.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Colour/VColourConvert.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"
#include "ReportCapture.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>

using namespace OrvixVisionLib;

namespace {

constexpr double pi = 3.14159265358979323846;

// Fills an array with whole values from 0 to 255. The fixed seed and mt19937's defined sequence
// give the same image on every run, so a failure can be repeated.
VArray random_image(int rows, int cols, int layers, unsigned seed)
{
    std::mt19937 rng(seed);
    VArray a(rows, cols, layers);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a(i) = double(rng() % 256);
    return a;
}

// A map that answers the pixel it is asked for.
class EchoMap : public VTopoBase
{
public:
    // The stub overrides below do just enough to make the class concrete; only the descriptor
    // matters to the tests.
    VString inq_component_sub_type() const override { return "EchoMap"; }
    VXmlNode write_config_to_xml() const override
    {
        VXmlDoc doc;
        return VXmlNode(doc, "EchoMap");
    }
    bool read_config_from_xml(const VXmlNode&) override { return true; }
    bool compute(const VArray&) override { return true; }
    using VTopoBase::inq_descriptor;
    // Returns its own arguments, so a test can see which pixel the base class chose. Declaring
    // this overload would hide the base's other ones, which is why the using-declaration above is
    // needed for calls with fractional positions.
    VArray inq_descriptor(int x, int y) const override
    {
        VArray v(2, 1);
        v(0) = x;
        v(1) = y;
        return v;
    }
    int inq_descriptor_length() const override { return 2; }
};

// Copies one layer into a matrix. Layers lie one after another, so layer 2 of a 23 x 31 array
// starts at element 2 * 23 * 31 = 1426. The Mat first only wraps the array's memory, and clone()
// then gives it storage of its own, so it does not depend on the array's lifetime or write to it.
cv::Mat plane(const VArray& a, int layer)
{
    return cv::Mat(a.inq_no_rows(), a.inq_no_cols(), CV_64F,
                   const_cast<double*>(a.inq_data_ptr() + static_cast<std::size_t>(layer) * a.inq_no_rows() * a.inq_no_cols()))
        .clone();
}

} // namespace

TEST(VTopoBase, FactoryNamesAndQueries)
{
    for (const char* name : {"VTopoPatch", "VTopoRgbXy", "VTopoFilterBank", "VTopoSIFT", "VTopoSIFT2Scale"}) {
        const auto map = VTopoBase::new_instance(name);
        ASSERT_TRUE(map) << name;
        EXPECT_EQ(map->inq_component_sub_type(), name);
        EXPECT_EQ(map->inq_component_name(), "VTopoBase");
    }
    // Names must match exactly, including case; anything else gives a null pointer and a report.
    for (const char* name : {"vtoposift", "VTopoSift", "VTopoScaleSift", ""}) {
        ReportCapture capture;
        EXPECT_FALSE(VTopoBase::new_instance(name)) << name;
        EXPECT_EQ(capture.last(), "VTopoBase::new_instance -- this type of object does not exist\n");
    }
    EchoMap echo;
    // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3. Rounding to even would give
    // 2.
    const VArray at = echo.inq_descriptor(2.5, 3.5);
    EXPECT_EQ(at(0), 3.0);
    EXPECT_EQ(at(1), 4.0);
    EXPECT_EQ(echo.inq_descriptor(-2.5, 0.49)(0), -3.0);
    // Nothing has been computed, so the region is empty.
    const VRect valid = echo.inq_valid_region();
    EXPECT_EQ(valid.width, 0.0);
    EXPECT_EQ(valid.height, 0.0);
}

TEST(VTopoPatch, EdgesAndSmallImages)
{
    VTopoPatch patch;
    ReportCapture capture;
    // The default patch is 11 x 11, a radius of 5, so ten rows cannot hold a single one.
    EXPECT_FALSE(patch.compute(random_image(10, 10, 1, 1)));
    EXPECT_EQ(capture.last(), "VTopoPatch::compute -- image too small for radius size\n");
    const VArray image = random_image(11, 14, 3, 2);
    ASSERT_TRUE(patch.compute(image));
    EXPECT_EQ(patch.inq_descriptor_length(), 121);
    const VArray grey = image.inq_rgb_to_gray();
    // The patch around (5, 5) covers rows and columns 0 to 10. Element 12 is 1 + 1 * 11, hence
    // pixel (1, 1) of the grey image.
    const VArray centre = patch.inq_descriptor(5, 5);
    ASSERT_EQ(centre.inq_no_rows(), 121);
    EXPECT_EQ(centre(0), grey(0, 0));
    EXPECT_EQ(centre(12), grey(1, 1));
    // Column cols - 1 - r answers; cols - r does not.
    EXPECT_EQ(patch.inq_descriptor(8, 5).inq_no_rows(), 121);
    EXPECT_TRUE(patch.inq_descriptor(9, 5).is_empty());
    EXPECT_TRUE(capture.last().startsWith("VTopoPatch::inq_descriptor -- the descriptor cannot be computed"));
    // Row 6 would need rows up to 11, but the last one is 10.
    EXPECT_TRUE(patch.inq_descriptor(5, 6).is_empty());
    // Centres may lie in columns 5 to 8 and only in row 5, which gives 4 by 1.
    EXPECT_EQ(patch.inq_valid_region().width, 4.0);
    EXPECT_EQ(patch.inq_valid_region().height, 1.0);
    EXPECT_EQ(patch.inq_width(), 14.0);
}

TEST(VTopoRgbXy, ColoursAndPositions)
{
    const VArray image = random_image(4, 5, 3, 3);
    VTopoRgbXy with(image, true);
    // Queries take x before y while arrays take row before column, so (3, 2) here is image(2, 3).
    const VArray d = with.inq_descriptor(3, 2);
    ASSERT_EQ(d.inq_no_rows(), 5);
    EXPECT_EQ(d(0), image(2, 3, 0));
    EXPECT_EQ(d(2), image(2, 3, 2));
    EXPECT_EQ(d(3), 3.0);
    EXPECT_EQ(d(4), 2.0);
    // Calling compute with the image alone goes back to colours only, even though the map was
    // built with positions; the length falls from 5 to 3.
    ASSERT_TRUE(with.compute(image));
    EXPECT_EQ(with.inq_descriptor(3, 2).inq_no_rows(), 3);
    EXPECT_EQ(with.inq_descriptor_length(), 3);
    ReportCapture capture;
    EXPECT_FALSE(with.compute(random_image(4, 5, 1, 4)));
    // The refused one-layer image also leaves the map without its earlier data, so a pixel that
    // was valid before now gives nothing.
    EXPECT_TRUE(with.inq_descriptor(0, 0).is_empty());
}

TEST(VTopoFilterBank, LayersEqualOpenCVCalls)
{
    const VArray image = random_image(23, 31, 3, 5);
    VTopoFilterBank bank;
    ReportCapture capture;
    EXPECT_TRUE(bank.inq_descriptor(0, 0).is_empty());
    EXPECT_EQ(capture.last(), "VTopoFilterBank::inq_descriptor -- must compute descriptor first \n");
    ASSERT_TRUE(bank.compute(image));
    const VArray all = bank.inq_descriptor_full();
    // One row per layer: nine blurs (0 to 8), four Laplacians (9 to 12) and four differences (13
    // to 16). Each column is a pixel, numbered x + y * 31.
    ASSERT_EQ(all.inq_no_rows(), 17);
    ASSERT_EQ(all.inq_no_cols(), 23 * 31);
    // Turns one layer's row back into an image so that it can be compared with OpenCV's output.
    auto response = [&](int f) {
        cv::Mat m(23, 31, CV_64F);
        for (int r = 0; r < 23; ++r)
            for (int c = 0; c < 31; ++c)
                m.at<double>(r, c) = all(f, c + r * 31);
        return m;
    };
    // Blurs and Laplacians of the Lab channels through OpenCV directly.
    const VArray lab = VColourConvert::convert(image, 13);
    const double sigmas[4] = {1, 2, 4, 8};
    const int sizes[4] = {3, 5, 11, 21};
    // Only the first three scales keep their blurred channels as layers, grouped by scale: layer 3
    // * s + k. The fourth scale appears only through its Laplacian, checked after the loop.
    for (int s = 0; s < 3; ++s)
        for (int k = 0; k < 3; ++k) {
            cv::Mat blurred;
            cv::GaussianBlur(plane(lab, k), blurred, cv::Size(sizes[s], sizes[s]), sigmas[s], sigmas[s],
                             cv::BORDER_REPLICATE);
            // The difference must be exactly zero, so any change of kernel size, sigma, border
            // mode or order of operations in the bank shows up here.
            EXPECT_EQ(cv::norm(blurred, response(3 * s + k), cv::NORM_INF), 0.0) << s << " " << k;
            // Laplacians are taken of the first channel only, from the blurred image and not the
            // original.
            if (k == 0) {
                cv::Mat lap;
                cv::Laplacian(blurred, lap, -1, 1, 1.0, 0.0, cv::BORDER_DEFAULT);
                EXPECT_EQ(cv::norm(lap, response(9 + s), cv::NORM_INF), 0.0) << s;
            }
        }
    cv::Mat wide, lap;
    cv::GaussianBlur(plane(lab, 0), wide, cv::Size(21, 21), 8.0, 8.0, cv::BORDER_REPLICATE);
    cv::Laplacian(wide, lap, -1, 1, 1.0, 0.0, cv::BORDER_DEFAULT);
    EXPECT_EQ(cv::norm(lap, response(12), cv::NORM_INF), 0.0);
    // The x and y differences of layer 3, central inside, one-sided at the edges.
    const cv::Mat l3 = response(3);
    // Only the x and y differences of layer 3 are checked, and only for inner pixels, where the
    // central formula applies.
    const cv::Mat dx = response(13), dy = response(14);
    for (int r = 1; r < 22; ++r)
        for (int c = 1; c < 30; ++c) {
            // The reference works in float, as the casts show, so the comparison allows 1e-4
            // instead of asking for equality.
            EXPECT_NEAR(dx.at<double>(r, c), double(float((float(l3.at<double>(r, c + 1)) - float(l3.at<double>(r, c - 1))) * 0.5f)), 1e-4);
            EXPECT_NEAR(dy.at<double>(r, c), double(float((float(l3.at<double>(r + 1, c)) - float(l3.at<double>(r - 1, c))) * 0.5f)), 1e-4);
        }
    // The descriptor of a pixel is its column.
    const VArray d = bank.inq_descriptor(4, 7);
    ASSERT_EQ(d.inq_no_rows(), 17);
    for (int f = 0; f < 17; ++f)
        EXPECT_EQ(d(f), all(f, 4 + 7 * 31));
    // Valid columns end at 30, so 31 is the first one outside.
    EXPECT_TRUE(bank.inq_descriptor(31, 0).is_empty());
    EXPECT_EQ(capture.last(), "VTopoDenseSIFT::inq_descriptor -- x or y are outside the image \n");
    EXPECT_FALSE(bank.compute(random_image(5, 5, 1, 6)));
}

TEST(VTopoFilterBank, FlatImageGivesFlatLayersAndZeroDerivatives)
{
    VArray flat(9, 11, 3);
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 11; ++c) {
            flat(r, c, 0) = 200;
            flat(r, c, 1) = 100;
            flat(r, c, 2) = 50;
        }
    VTopoFilterBank bank;
    ASSERT_TRUE(bank.compute(flat));
    const VArray d = bank.inq_descriptor(5, 4);
    for (int k = 0; k < 3; ++k) {
        // Blurring a constant changes nothing except rounding, so the three scales agree for each
        // channel.
        EXPECT_NEAR(d(k), d(3 + k), 1e-9);
        EXPECT_NEAR(d(k), d(6 + k), 1e-9);
    }
    // Layers 9 to 16 are all derivatives and vanish on a constant image.
    for (int f = 9; f < 17; ++f)
        EXPECT_NEAR(d(f), 0.0, 1e-9);
}

TEST(VTopoSIFT, QueriesAgainstABruteForceReference)
{
    const VArray image = random_image(20, 26, 1, 7);
    VTopoSIFT map;
    ASSERT_TRUE(map.compute(image));
    // Unscaled 3 x 3 Sobel sums. The arguments are row then column, the reverse of the descriptor
    // query, and the pixel needs a neighbour on every side.
    auto grad = [&](int y, int x, double& gx, double& gy) {
        auto v = [&](int r, int c) { return image(r, c); };
        gx = (v(y - 1, x + 1) + 2 * v(y, x + 1) + v(y + 1, x + 1)) - (v(y - 1, x - 1) + 2 * v(y, x - 1) + v(y + 1, x - 1));
        gy = (v(y + 1, x - 1) + 2 * v(y + 1, x) + v(y + 1, x + 1)) - (v(y - 1, x - 1) + 2 * v(y - 1, x) + v(y - 1, x + 1));
    };
    // One inner pixel, two opposite corners and one near the left and lower edges, so that blocks
    // are cut off on different sides.
    for (auto [qx, qy] : {std::pair{10, 9}, std::pair{0, 0}, std::pair{25, 19}, std::pair{3, 17}}) {
        std::vector<double> h(128, 0.0);
        for (int f = 0; f < 4; ++f)
            for (int m = 0; m < 4; ++m) {
                // Sixteen blocks of 4 x 4 pixels start 8 pixels left of and above the query. For x
                // = 10 they begin at columns 2, 6, 10 and 14.
                const int cs = qx - 8 + 4 * f, rs = qy - 8 + 4 * m;
                // A block that starts outside the image is dropped whole, even if part of it lies
                // inside: for x = 3 the block starting at -1 is skipped although it covers columns
                // 0 to 2.
                if (cs < 0 || rs < 0 || cs >= 26 || rs >= 20)
                    continue;
                // At the right and lower edges a block is shortened instead.
                for (int c = cs; c < std::min(cs + 4, 26); ++c)
                    for (int r = rs; r < std::min(rs + 4, 20); ++r) {
                        // Border pixels have no full neighbourhood and so add nothing.
                        if (c < 1 || r < 1 || c > 24 || r > 18)
                            continue;
                        double gx, gy;
                        grad(r, c, gx, gy);
                        // Maps the angle from -pi..pi to 0..8 and rounds. A gradient pointing
                        // along +x has angle 0 and falls in bin 4. Bin 8 is the same direction as
                        // bin 0, so it wraps. The small offsets have to match the map's own, or
                        // angles near a bin edge could land elsewhere.
                        int b = int(std::lround(8 * (std::atan2(gy + 1e-10, gx + 1e-10) + pi) / (2 * pi)));
                        if (b == 8)
                            b = 0;
                        // Blocks run along x first, then y, with eight bins each: f = 2, m = 1 is
                        // block 6, bins 48 to 55. Each pixel adds its gradient length.
                        h[(f + 4 * m) * 8 + b] += std::hypot(gx, gy);
                    }
            }
        // Scales to unit length, caps each value at 0.2, then scales again, since capping shortens
        // the vector. The sum is completed before any value changes.
        for (int pass = 0; pass < 2; ++pass) {
            double s = 0;
            for (double v : h)
                s += v * v;
            for (double& v : h) {
                v /= std::sqrt(s);
                if (pass == 0)
                    v = std::min(v, 0.2);
            }
        }
        const VArray got = map.inq_descriptor(qx, qy);
        ASSERT_EQ(got.inq_no_rows(), 128);
        for (int i = 0; i < 128; ++i)
            ASSERT_NEAR(got(i), h[i], 1e-12) << qx << "," << qy << " " << i;
        // At the corner only the lower-right 2 x 2 sub-blocks count.
        if (qx == 0 && qy == 0)
            for (int f = 0; f < 4; ++f)
                for (int m = 0; m < 4; ++m)
                    if (f < 2 || m < 2) {
                        for (int b = 0; b < 8; ++b)
                            EXPECT_EQ(got((f + 4 * m) * 8 + b), 0.0);
                    }
    }
    ReportCapture capture;
    EXPECT_TRUE(map.inq_descriptor(26, 0).is_empty());
    EXPECT_EQ(capture.last(), "VTopoSIFT::inq_descriptor -- (x,y) outside image range\n");
}

TEST(VTopoSIFT, AllDescriptorsEqualPerPixelQueries)
{
    const VArray image = random_image(70, 90, 3, 8);
    VTopoSIFT map;
    EXPECT_TRUE(map.inq_all_descriptors().is_empty());
    ASSERT_TRUE(map.compute(image));
    const VArray all = map.inq_all_descriptors();
    ASSERT_EQ(all.inq_no_rows(), 128);
    ASSERT_EQ(all.inq_no_cols(), 70 * 90);
    // Checks every third row and every second column to keep the run short; these must equal the
    // single queries exactly, not just closely.
    for (int y = 0; y < 70; y += 3)
        for (int x = 0; x < 90; x += 2) {
            const VArray one = map.inq_descriptor(x, y);
            for (int i = 0; i < 128; ++i)
                ASSERT_EQ(all(i, x + y * 90), one(i));
        }
}

TEST(VTopoSIFT, Parameters)
{
    VTopoSIFT map;
    EXPECT_EQ(map.set_parameter(1, 2), 4);
    // Two blocks per side with eight orientations: 2 * 2 * 8 = 32.
    EXPECT_EQ(map.inq_descriptor_length(), 32);
    // An unknown parameter number reads as -1.
    EXPECT_EQ(map.inq_parameter(3), -1);
    EXPECT_EQ(map.inq_parameter(1), 2);
    ReportCapture capture;
    map.set_parameter(0, 0);
    // Zero is refused with one report and the earlier value stays.
    EXPECT_EQ(map.inq_parameter(0), 4);
    EXPECT_EQ(capture.count(), 1);
    // A flat image: zero histograms stay zero.
    VArray flat(12, 12);
    flat.fill(4.0);
    map.compute(flat);
    // With no gradient the length is zero, and dividing by it would give NaN; the result has to be
    // zeros.
    EXPECT_TRUE(map.inq_descriptor(6, 6).inq_is_zero());
}

TEST(VTopoMaps, ComponentXmlRoundTrips)
{
    // Writes a component to XML, parses that text and rebuilds the object through the base class
    // reader, which must pick the right type from the node. The casts give null for a wrong type,
    // so each result is asserted before use.
    auto round_trip = [](const VPipelineComponentBase& c) {
        const ParsedNode parsed(c.write_component_node("map.xml"));
        return std::dynamic_pointer_cast<VTopoBase>(VPipelineComponentBase::read_component(parsed.root, true));
    };
    VTopoPatch patch;
    patch.patch_radius = 3;
    const auto p = std::dynamic_pointer_cast<VTopoPatch>(round_trip(patch));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->patch_radius, 3u);
    VTopoRgbXy rgb;
    rgb.with_XY = true;
    const auto r = std::dynamic_pointer_cast<VTopoRgbXy>(round_trip(rgb));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->with_XY);
    ASSERT_TRUE(round_trip(VTopoFilterBank()));
    VTopoSIFT sift;
    sift.set_parameter(0, 3);
    sift.set_parameter(2, 6);
    const auto s = std::dynamic_pointer_cast<VTopoSIFT>(round_trip(sift));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->no_pixels_per_sub_block, 3);
    EXPECT_EQ(s->no_orientations, 6);
    // Four blocks per side by default and six orientations: 4 * 4 * 6 = 96. The block size in
    // pixels does not affect the length.
    EXPECT_EQ(s->inq_descriptor_length(), 96);
    VTopoSIFT2Scale two;
    // Values other than the defaults are needed, since a reader that ignored the node would
    // otherwise pass as well.
    two.descriptor.configure(40, 30, false, 2, 2, false);
    const auto t = std::dynamic_pointer_cast<VTopoSIFT2Scale>(round_trip(two));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->descriptor.inq_region_width(), 30);
    EXPECT_EQ(t->inq_descriptor_length(), 2 * 32);
    // A radius too large for any image is refused.
    VXmlDoc doc;
    VXmlNode node(doc, "VTopoPatchConfig");
    node.add_property("patch_radius", -1);
    const ParsedNode parsed(node);
    ReportCapture capture;
    patch.read_config_from_xml(parsed.root);
    // The radius of 3 set at the top survives, so a refused value leaves the object as it was.
    EXPECT_EQ(patch.patch_radius, 3u);
    EXPECT_EQ(capture.count(), 1);
}

TEST(VTopoSIFT2Scale, DescribesTheRegionAroundThePixel)
{
    const VArray image = random_image(90, 100, 1, 9);
    VTopoSIFT2Scale map;
    ASSERT_TRUE(map.compute(image));
    const VArray d = map.inq_descriptor(50, 45);
    ASSERT_EQ(d.inq_no_rows(), 256);
    VRegionDescriptorSIFT2Scale direct;
    // The region is rows 15 to 74 and columns 20 to 79, both ends included: 60 x 60 pixels from 30
    // before to 29 after the pixel at x = 50, y = 45. Describing that cut-out directly must give
    // the same 256 values exactly.
    const VArray want = direct.compute(image.inq_sub_array(15, 74, 20, 79));
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(d(i), want(i));
}
