/*
 * Checks the shared behaviour of the segment descriptor base class and its two colour descriptors,
 * the histogram and the mean/deviation one. Masks are described from the image last given to
 * precompute, while the superpixel map receives its image as an argument. The tests compare the
 * two paths with each other and with values worked out separately, by hand, with OpenCV's calcHist
 * or with the colour conversions. They also cover refused input, thread counts and settings that
 * pass through XML. Random images are seeded, and block segmentations provide superpixels with
 * known labels and centres.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Colour/VColourConvert.h"
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentFactory.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentDescriptorBase.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentDescriptorColorHistogram.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentDescriptorColorMULTI.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentation.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ReportCapture.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <random>

using namespace OrvixVisionLib;

namespace {

// Whole numbers from 0 to 255 in every layer. The same seed gives the same image again, so a test
// can call this twice and compare the results.
VArray random_image(int rows, int cols, unsigned seed)
{
    std::mt19937 engine(seed);
    std::uniform_int_distribution<int> pick(0, 255);
    VArray image(rows, cols, 3);
    for (int i = 0; i < image.inq_length(); ++i)
        image(i) = pick(engine);
    return image;
}

// Relies on the layers being stored one after another: in a 3 x 4 image n is 12, so red fills 0 to
// 11, green 12 to 23 and blue 24 to 35.
VArray constant_image(int rows, int cols, double r, double g, double b)
{
    VArray image(rows, cols, 3);
    const int n = rows * cols;
    for (int p = 0; p < n; ++p)
        image(p) = r, image(p + n) = g, image(p + 2 * n) = b;
    return image;
}

// Numbers square tiles row by row. per_row is rounded up so that a narrower last tile gets its own
// label: 31 columns in tiles of 8 give 4 per row, and pixel (10, 20) gets 1 * 4 + 2 = 6. The
// labels have no gaps, so every segment has pixels.
VSegmentation blocks(int rows, int cols, int block)
{
    VArrayInt map(rows, cols);
    const int per_row = (cols + block - 1) / block;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            map.set(y, x, (y / block) * per_row + x / block);
    return VSegmentation(map);
}

VSegmentation full_mask(int rows, int cols)
{
    return VSegmentation(VArrayInt::ones_array(rows, cols, 1));
}

} // namespace

TEST(VSegmentDescriptorBase, NewInstanceCaseRules)
{
    struct Case
    {
        const char* name;
        bool created;
    };
    // Names must match in case and in full: one wrong letter case, a bare prefix or an empty name
    // creates nothing.
    const Case cases[] = {
        {"VSegmentDescriptorO2P", true},
        {"VSegmentDescriptorMULTI", true},
        {"VSegmentDescriptorBoWSIFT", true},
        {"VSegmentDescriptorBoWTexton", true},
        {"VSegmentDescriptorColorHistogram", true},
        {"VSegmentDescriptorColorMULTI", true},
        {"vsegmentdescriptoro2p", false},
        {"VSegmentDescriptorBowSIFT", false},
        {"vsegmentdescriptorcolorhistogram", false},
        {"VSegmentDescriptorColorMulti", false},
        {"VSegmentDescriptor", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // A new capture per case keeps a report of an earlier name from satisfying the check
        // below.
        ReportCapture capture;
        const auto d = VSegmentDescriptorBase::new_instance(c.name);
        EXPECT_EQ(d != nullptr, c.created) << c.name;
        if (d)
            EXPECT_EQ(d->inq_component_sub_type(), VString(c.name));
        else
            EXPECT_TRUE(capture.last().contains("proposed type is not valid")) << c.name;
    }
    // Six types, as many as the names accepted above.
    ASSERT_EQ(VSegmentDescriptorBase::inq_valid_types().size(), 6u);
    EXPECT_EQ(VSegmentDescriptorBase::inq_valid_types()[0], VString("VSegmentDescriptorO2P"));
    const auto histogram = std::dynamic_pointer_cast<VSegmentDescriptorColorHistogram>(
        VSegmentDescriptorBase::new_instance("VSegmentDescriptorColorHistogram"));
    ASSERT_TRUE(histogram);
    EXPECT_TRUE(histogram->inq_use_joint_histogram());
    // Joint histogram with 16 bins per channel: 16 * 16 * 16 = 4096.
    EXPECT_EQ(histogram->inq_descriptor_length(), 4096);
    EXPECT_EQ(histogram->inq_component_name(), VString("VSegmentDescriptorBase"));
    // A colour histogram has nothing to learn, so training succeeds even without examples.
    EXPECT_TRUE(histogram->train({}, true));
}

TEST(VSegmentDescriptorBase, MaskValidity)
{
    VSegmentDescriptorColorHistogram d(1);
    // Precompute fixes the size, here 4 x 5, that later masks are compared with.
    ASSERT_TRUE(d.precompute(random_image(4, 5, 1)));
    struct Case
    {
        VArrayInt map;
        const char* message;
    };
    // One pixel of value 2 makes the map non-empty but not binary, so it reaches the second check
    // rather than the first.
    VArrayInt two(4, 5);
    two.set(1, 1, 2);
    VArrayInt good(4, 5);
    good.set(2, 2, 1);
    const Case cases[] = {
        {VArrayInt(4, 5), "mask is empty"},
        {two, "mask is not binary"},
        {VArrayInt::ones_array(5, 5, 1), "mask size different"},
        {good, nullptr},
    };
    for (const auto& c : cases) {
        ReportCapture capture;
        // A case without a message is the valid mask; the others must be refused with their own
        // report.
        EXPECT_EQ(d.is_valid_mask(VSegmentation(c.map)), c.message == nullptr);
        if (c.message)
            EXPECT_TRUE(capture.inq_messages().front().contains(c.message)) << c.message;
    }
}

TEST(VSegmentDescriptorBase, HistogramOverWordsSamplesTheGrid)
{
    VSegmentDescriptorColorHistogram d(1);
    ASSERT_TRUE(d.precompute(random_image(5, 5, 1)));
    // On 5 x 5 pixels a step of 2 visits rows and columns 0, 2 and 4, which gives 9 samples.
    ASSERT_TRUE(d.set_grid_step_size(2));
    // A map full of zeros is a single segment, so the counts have one column. They are plain
    // counts, not normalised.
    const VSegmentation s(VArrayInt(5, 5));
    VArray words(5, 5);
    for (int i = 0; i < 25; ++i)
        words(i) = i % 3;
    const VArray counts = d.histogram_over_BoW(s, words, 3);
    ASSERT_EQ(counts.inq_no_rows(), 3);
    EXPECT_DOUBLE_EQ(counts(0, 0) + counts(1, 0) + counts(2, 0), 9.0);
    // Samples at linear index 0, 2, 4, 10, 12, 14, 20, 22, 24: words
    // 0, 2, 1, 1, 0, 2, 2, 1, 0.
    EXPECT_DOUBLE_EQ(counts(0, 0), 3.0);
    EXPECT_DOUBLE_EQ(counts(1, 0), 3.0);
    // A negative word ends its row.
    words(2) = -1;
    ReportCapture capture;
    const VArray cut = d.histogram_over_BoW(s, words, 3);
    // The -1 sits at the second sample of the first row. That sample and the one at index 4 are
    // lost while index 0 is still counted, so 9 - 2 = 7 remain, with a single report for the row.
    EXPECT_DOUBLE_EQ(cut(0, 0) + cut(1, 0) + cut(2, 0), 7.0);
    EXPECT_EQ(capture.count(), 1);
    // A step of 0 would never advance over the grid, so the setter refuses it.
    EXPECT_FALSE(d.set_grid_step_size(0));
}

TEST(VSegmentDescriptorColorHistogram, BinsOfWhite)
{
    struct Case
    {
        bool joint;
        int bins;
        std::vector<int> rows;
    };
    // White falls into the last bin of each channel. Joint with 16 bins: (15 * 16 + 15) * 16 + 15
    // = 4095; with 20 bins: (19 * 20 + 19) * 20 + 19 = 7999. Separate histograms are stacked, so
    // 16 bins give 15, 16 + 15 and 32 + 15.
    const Case cases[] = {
        {true, 16, {4095}}, {false, 16, {15, 31, 47}}, {true, 20, {7999}}, {false, 1, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        VSegmentDescriptorColorHistogram d(c.joint ? 1 : 0);
        // The bin count is chosen before precompute, so the image is binned with the count under
        // test.
        ASSERT_TRUE(d.set_no_bins_per_channel(c.bins));
        ASSERT_TRUE(d.precompute(constant_image(1, 1, 255, 255, 255)));
        const VArray h = d.inq_descriptor_binary_mask(full_mask(1, 1));
        ASSERT_EQ(h.inq_no_rows(), d.inq_descriptor_length());
        // Separate histograms share a total weight of 1, so each of the three layers holds 1/3;
        // the joint one puts everything into one bin.
        for (int r : c.rows)
            EXPECT_NEAR(h(r), 1.0 / c.rows.size(), 1e-12) << c.bins;
        EXPECT_NEAR(h.inq_sum(), 1.0, 1e-12);
    }
    // The bins of every count that divides 256 are trunc(v b / 256); others
    // stay inside the histogram.
    for (int b : {1, 2, 4, 8, 16, 32, 64, 128, 256, 3, 20, 255}) {
        VSegmentDescriptorColorHistogram d(0);
        ASSERT_TRUE(d.set_no_bins_per_channel(b));
        for (int v = 0; v < 256; ++v) {
            const int bin = d.inq_bin(v);
            ASSERT_GE(bin, 0);
            ASSERT_LT(bin, b);
            // With 16 bins, value 200 gives 200 / 16 = 12. For 3, 20 and 255 bins the width is not
            // a whole number, so those are checked for range only.
            if (256 % b == 0)
                ASSERT_EQ(bin, v / (256 / b));
        }
    }
}

TEST(VSegmentDescriptorColorHistogram, JointHistogramEqualsCalcHist)
{
    const int rows = 24, cols = 31;
    const VArray image = random_image(rows, cols, 5);
    VSegmentDescriptorColorHistogram d(1);
    ASSERT_TRUE(d.precompute(image));
    VArrayInt mask(rows, cols);
    // The same 14 x 24 rectangle is built twice, as 1 in the library's mask and as 255 in
    // OpenCV's, where any non-zero value selects the pixel.
    cv::Mat cv_mask(rows, cols, CV_8U, cv::Scalar(0));
    for (int y = 3; y < 17; ++y)
        for (int x = 5; x < 29; ++x)
            mask.set(y, x, 1), cv_mask.at<unsigned char>(y, x) = 255;
    const VArray h = d.inq_descriptor_binary_mask(VSegmentation(mask));
    ASSERT_EQ(h.inq_no_rows(), 4096);

    // Layer k as channel k: index (c2 * 16 + c1) * 16 + c0 is OpenCV's
    // row-major [c2][c1][c0] histogram.
    std::vector<cv::Mat> planes(3);
    for (int k = 0; k < 3; ++k) {
        planes[k] = cv::Mat(rows, cols, CV_8U);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                planes[k].at<unsigned char>(y, x) = static_cast<unsigned char>(image(y, x, k));
    }
    cv::Mat merged;
    // The planes are merged in reverse because OpenCV's last dimension varies fastest and layer 0
    // must be that one. Bins 12, 6 and 3 for layers 0, 1 and 2 end up at (3 * 16 + 6) * 16 + 12 =
    // 876.
    cv::merge(std::vector<cv::Mat>{planes[2], planes[1], planes[0]}, merged);
    const int channels[] = {0, 1, 2};
    const int sizes[] = {16, 16, 16};
    // The upper limit is exclusive in calcHist, so it has to be 256 for the value 255 to be
    // counted.
    const float range[] = {0, 256};
    const float* ranges[] = {range, range, range};
    cv::Mat hist;
    cv::calcHist(&merged, 1, channels, cv_mask, hist, 3, sizes, ranges);
    // calcHist returns raw counts, while the descriptor sums to 1; dividing by the total makes
    // them comparable.
    const double total = cv::sum(hist)[0];
    for (int i = 0; i < 4096; ++i)
        ASSERT_NEAR(h(i), hist.at<float>(i) / total, 1e-9) << i;

    // The superpixel map gives each block's column; 1 and 8 threads agree.
    const VSegmentation s = blocks(rows, cols, 8);
    // The lambda sets the thread count before the map is computed and still lets the result be
    // const.
    const VArray map1 = [&] {
        omp_set_num_threads(1);
        return d.inq_descriptor_superpixel_map(image, s);
    }();
    omp_set_num_threads(8);
    const VArray map8 = d.inq_descriptor_superpixel_map(image, s);
    // Exact equality, not a tolerance: the result must not depend on how the work is divided among
    // threads.
    EXPECT_EQ(map1, map8);
    for (int i = 0; i < s.inq_no_segments(); ++i) {
        const VArray column = d.inq_descriptor_binary_mask(s.inq_segment_mask(i));
        for (int r = 0; r < 4096; ++r)
            ASSERT_NEAR(map1(r, i), column(r), 1e-12);
    }
    // The base class's default (parallel binary masks) agrees too.
    const VArray by_default = d.VSegmentDescriptorBase::inq_descriptor_superpixel_map(image, s);
    // The qualified call above bypasses the override, so the generic path through single masks is
    // run on the same object. It depends on the image already precomputed in d.
    EXPECT_EQ(by_default, map1);
}

TEST(VSegmentDescriptorColorHistogram, FailuresAndEmptySegments)
{
    VSegmentDescriptorColorHistogram d(0);
    {
        ReportCapture capture;
        // Nothing has been precomputed yet and the mask has no pixels; the answer is an empty
        // array.
        EXPECT_TRUE(d.inq_descriptor_binary_mask(full_mask(0, 0)).is_empty());
        EXPECT_FALSE(d.precompute(VArray(3, 3, 1)));
        EXPECT_TRUE(capture.last().contains("should have 3 layers"));
    }
    ASSERT_TRUE(d.precompute(random_image(3, 3, 2)));
    {
        // A grey image after a colour one: no counts of the old bin map.
        ReportCapture capture;
        EXPECT_TRUE(d.inq_descriptor_superpixel_map(VArray(3, 3, 1), blocks(3, 3, 2)).is_empty());
        EXPECT_TRUE(d.inq_descriptor_superpixel_map(random_image(3, 3, 1), blocks(4, 3, 2)).is_empty());
    }
    // A segment without pixels gets a zero column.
    VArrayInt map(2, 2);
    map.set(1, 1, 2);
    const VArray h = d.inq_descriptor_superpixel_map(random_image(2, 2, 3), VSegmentation(map));
    // Labels 0 and 2 are used and 1 is not. The columns run up to the largest label, so the unused
    // one still has its place and column i stays segment i.
    ASSERT_EQ(h.inq_no_cols(), 3);
    double column1 = 0.0, column0 = 0.0;
    for (int r = 0; r < h.inq_no_rows(); ++r)
        column1 += h(r, 1), column0 += h(r, 0);
    // No pixels means a total of 0, and the column must stay zero instead of being divided by that
    // total.
    EXPECT_DOUBLE_EQ(column1, 0.0);
    EXPECT_NEAR(column0, 1.0, 1e-12);
}

TEST(VSegmentDescriptorColorHistogram, BinCountsFromXml)
{
    struct Case
    {
        int bins;
        int kept;
        bool reported;
    };
    // The accepted counts end at 256. For 0, 257 and 300 the default of 16 is kept and a report is
    // made; 20 is accepted although it does not divide 256.
    const Case cases[] = {{0, 16, true}, {300, 16, true}, {257, 16, true}, {20, 20, false}, {256, 256, false}};
    for (const auto& c : cases) {
        VXmlDoc doc;
        VXmlNode node(doc, "VSegmentDescriptorColorHistogram");
        node.add_property("no_bins_per_channel", c.bins);
        node.add_property("use_joint_histogram", false);
        const ParsedNode parsed(node);
        VSegmentDescriptorColorHistogram d(1);
        ReportCapture capture;
        d.read_config_from_xml(parsed.root);
        EXPECT_EQ(d.inq_no_bins_per_channel(), c.kept);
        EXPECT_EQ(capture.count() > 0, c.reported);
        // The constructor argument chose the joint histogram, so this shows that the XML value was
        // applied, even in the cases where the bin count was refused.
        EXPECT_FALSE(d.inq_use_joint_histogram());
        EXPECT_EQ(d.inq_descriptor_length(), 3 * c.kept);
    }
    // 20 bins count every white pixel inside the histogram.
    VSegmentDescriptorColorHistogram d(1);
    ASSERT_TRUE(d.set_no_bins_per_channel(20));
    ASSERT_TRUE(d.precompute(constant_image(3, 4, 255, 255, 255)));
    const VArray h = d.inq_descriptor_binary_mask(full_mask(3, 4));
    EXPECT_DOUBLE_EQ(h(7999), 1.0);
}

TEST(VSegmentDescriptorColorMULTI, PresetTable)
{
    struct Case
    {
        int preset;
        bool rgb, lab, hsv, std, location;
        int length;
    };
    // Each colour space adds 3 means, the deviations double that part and location adds 2: 9 * 2 +
    // 2 = 20. Constructing with the unknown preset 7 leaves everything off.
    const Case cases[] = {
        {0, true, false, false, false, false, 3},
        {1, true, true, true, false, false, 9},
        {2, true, true, true, true, false, 18},
        {3, true, true, true, true, true, 20},
        {7, false, false, false, false, false, 0},
    };
    for (const auto& c : cases) {
        const VSegmentDescriptorColorMULTI d(c.preset);
        EXPECT_EQ(d.inq_use_rgb(), c.rgb);
        EXPECT_EQ(d.inq_use_lab(), c.lab);
        EXPECT_EQ(d.inq_use_hsv(), c.hsv);
        EXPECT_EQ(d.inq_use_std(), c.std);
        EXPECT_EQ(d.inq_use_location(), c.location);
        EXPECT_EQ(d.inq_descriptor_length(), c.length);
    }
    VSegmentDescriptorColorMULTI d(3);
    // On an existing descriptor an unknown preset changes nothing, so the length of preset 3
    // remains.
    d.set_preset(9);
    EXPECT_EQ(d.inq_descriptor_length(), 20);
}

TEST(VSegmentDescriptorColorMULTI, ColumnsAgreeWithConversions)
{
    const int rows = 12, cols = 14;
    const VArray image = random_image(rows, cols, 7);
    const VSegmentation s = blocks(rows, cols, 5);
    VSegmentDescriptorColorMULTI d(3);
    // Called before precompute on purpose: the map works from the image passed in.
    const VArray map = d.inq_descriptor_superpixel_map(image, s);
    ASSERT_EQ(map.inq_no_rows(), 20);
    ASSERT_EQ(map.inq_no_cols(), s.inq_no_segments());
    {
        ReportCapture capture;
        // The map call above must not count as initialisation, so describing a mask is still
        // refused.
        EXPECT_TRUE(d.inq_descriptor_binary_mask(s.inq_segment_mask(0)).is_empty());
        EXPECT_TRUE(capture.last().contains("not initialized"));
    }
    ASSERT_TRUE(d.precompute(image));
    // The expected means come from the same converted images, with rows 0 to 2 for RGB, 3 to 5 for
    // HSV and 6 to 8 for CIELAB.
    const VArray hsv = VColourConvert::convert(image, 11);
    const VArray lab = VColourConvert::convert(image, 13);
    const int n = rows * cols;
    for (int i = 0; i < s.inq_no_segments(); ++i) {
        const VSegmentation mask = s.inq_segment_mask(i);
        const VArray column = d.inq_descriptor_binary_mask(mask);
        ASSERT_EQ(column.inq_length(), 20);
        std::vector<double> sum(9, 0.0), sq(9, 0.0);
        int count = 0;
        // p runs along the rows, so p / cols is the row and p % cols the column, and layer k
        // starts at n * k.
        for (int p = 0; p < n; ++p)
            if (s.inq_segment_map().inq(p / cols, p % cols) == i) {
                ++count;
                for (int k = 0; k < 3; ++k) {
                    sum[k] += image(p + n * k) / 255;
                    sum[3 + k] += hsv(p + n * k) / 255;
                    sum[6 + k] += lab(p + n * k) / 255;
                }
            }
        // The means are checked against the sums above; the deviations in rows 9 to 17 are
        // compared between the two paths only.
        for (int f = 0; f < 9; ++f) {
            EXPECT_NEAR(column(f), sum[f] / count, 1e-9);
            EXPECT_NEAR(map(f, i), column(f), 1e-9);
            EXPECT_NEAR(map(9 + f, i), column(9 + f), 1e-9);
        }
        // The mask's column takes the centre of its bounding rectangle
        // (top-left + half the pixel-counted size); the superpixel map the
        // middle of the extreme pixels, half a pixel nearer the origin.
        const VArray box = s.inq_segment_centres();
        // Segment 0 covers columns 0 to 4, so its middle is 2: the mask gives 2.5 / 14 and the map
        // 2 / 14.
        EXPECT_NEAR(column(18), (box(0, i) + 0.5) / cols, 1e-9);
        EXPECT_NEAR(column(19), (box(1, i) + 0.5) / rows, 1e-9);
        EXPECT_NEAR(map(18, i), box(0, i) / cols, 1e-9);
        EXPECT_NEAR(map(19, i), box(1, i) / rows, 1e-9);
    }
    {
        ReportCapture capture;
        EXPECT_FALSE(d.precompute(VArray(3, 3, 1)));
        EXPECT_TRUE(d.inq_descriptor_superpixel_map(image, blocks(rows + 1, cols, 5)).is_empty());
        // One report for the image with a single layer and one for the segmentation that has a row
        // too many.
        EXPECT_EQ(capture.count(), 2);
    }
}

TEST(VSegmentDescriptorColor, ConfigurationThroughTheFactory)
{
    VSegmentDescriptorColorMULTI multi(2);
    VSegmentDescriptorColorHistogram hist(0);
    // Eight bins in separate histograms differ from the default of 16 joint bins, so a copy that
    // had lost its settings would have another length.
    ASSERT_TRUE(hist.set_no_bins_per_channel(8));
    for (VSegmentDescriptorBase* d : std::vector<VSegmentDescriptorBase*>{&multi, &hist}) {
        const ParsedNode parsed(d->write_config_node());
        const auto read = std::dynamic_pointer_cast<VSegmentDescriptorBase>(
            VPipelineComponentFactory::inq_factory()->read_component_from_xml(parsed.root));
        ASSERT_TRUE(read);
        // The component node wraps the configuration, so the settings are read from its first
        // child.
        ASSERT_TRUE(read->read_config_from_xml(parsed.root.inq_first_child()));
        EXPECT_EQ(read->inq_component_sub_type(), d->inq_component_sub_type());
        EXPECT_EQ(read->inq_descriptor_length(), d->inq_descriptor_length());
        const VArray image = random_image(6, 7, 11);
        const VSegmentation s = blocks(6, 7, 3);
        // Equal lengths alone would not reveal a wrong choice of features; equal maps on a real
        // image do.
        EXPECT_EQ(read->inq_descriptor_superpixel_map(image, s), d->inq_descriptor_superpixel_map(image, s));
    }
}
