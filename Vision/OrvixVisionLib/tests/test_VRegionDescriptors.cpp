// The region-descriptor frame and its HOG, FHOG and gradient-histogram
// members: the factory's name table, region preparation, XML round trips of
// every member through the component factory, refused settings, sizes and
// lengths.

#include "Vision/OrvixVisionLib/Features/VRegionDescriptorBase.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorFHOG.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorGradHist.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorHOG.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorSIFT.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorSIFT2Scale.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Features/VGradientHistogram.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"
#include "ReportCapture.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace OrvixVisionLib;

namespace {

// Filled through the linear index, so the layers take their values from one running sequence and
// differ from each other.
VArray random_image(int rows, int cols, int layers, unsigned seed)
{
    std::mt19937 rng(seed);
    VArray a(rows, cols, layers);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a(i) = double(rng() % 256);
    return a;
}

// Writes the component to a node, parses that node again and lets the general component reader
// choose the class. The result has the base type, so callers cast it down to reach the
// descriptor's own members.
std::shared_ptr<VPipelineComponentBase> round_trip(const VPipelineComponentBase& component)
{
    const ParsedNode parsed(component.write_component_node("descriptor.xml"));
    return VPipelineComponentBase::read_component(parsed.root, true);
}

// Compares bit for bit, without a tolerance. It also serves for single-layer images, and the
// number of layers is not compared. A failed ASSERT leaves this helper only, so the calling test
// carries on.
void expect_same_column(const VArray& a, const VArray& b)
{
    ASSERT_EQ(a.inq_no_rows(), b.inq_no_rows());
    ASSERT_EQ(a.inq_no_cols(), b.inq_no_cols());
    for (int i = 0; i < a.inq_no_elements(); ++i)
        ASSERT_EQ(a(i), b(i)) << i;
}

} // namespace

TEST(VRegionDescriptorBase, FactoryNameTable)
{
    struct Case
    {
        const char* name;
        const char* made;     // null: nothing made
        const char* message;  // the report's start
    };
    // Names must match letter for letter: "Hog" and the all lower case name are both refused. The
    // message text repeats the library's own spelling exactly.
    const Case cases[] = {
        {"VRegionDescriptorHOG", "VRegionDescriptorHOG", nullptr},
        {"VRegionDescriptorFHOG", "VRegionDescriptorFHOG", nullptr},
        {"VRegionDescriptorGradHist", "VRegionDescriptorGradHist", nullptr},
        {"VRegionDescriptorSIFT", "VRegionDescriptorSIFT", nullptr},
        {"VRegionDescriptorSIFT2Scale", "VRegionDescriptorSIFT2Scale", nullptr},
        {"vregiondescriptorlbp", nullptr, "VRegiponDescriptorBase:: new instance -- proposed type is not valid\n"},
        {"VRegionDescriptorHog", nullptr, "VRegiponDescriptorBase:: new instance -- proposed type is not valid\n"},
        {"", nullptr, "VRegiponDescriptorBase:: new instance -- proposed type is not valid\n"},
        {"VRegionDescriptorLBP", "VRegionDescriptorLBP", nullptr},
        {"VRegionDescriptorGabor", "VRegionDescriptorGabor", nullptr},
        {"VRegionDescriptorTPLBP", "VRegionDescriptorTPLBP", nullptr},
        {"VRegionDescriptorFPLBP", "VRegionDescriptorFPLBP", nullptr},
        {"VRegionDescriptorCrossCorr", "VRegionDescriptorCrossCorr", nullptr},
        {"VRegionDescriptorCrossCorrUChar", "VRegionDescriptorCrossCorrUChar", nullptr},
        {"VRegionDescriptorPixels", "VRegionDescriptorPixels", nullptr},
        {"VRegionDescriptorLocalHistogram", "VRegionDescriptorLocalHistogram", nullptr},
    };
    for (const Case& c : cases) {
        // A new capture for each row, so that the count of 0 speaks for this name alone.
        ReportCapture capture;
        const auto made = VRegionDescriptorBase::new_instance(c.name);
        if (c.made) {
            ASSERT_TRUE(made) << c.name;
            EXPECT_EQ(made->inq_component_sub_type(), c.made);
            // The component name is the same for the whole family, and the sub-type tells the
            // members apart. Reading a component back from XML depends on both.
            EXPECT_EQ(made->inq_component_name(), "VRegionDescriptorBase");
            EXPECT_EQ(made->inq_shared_this().get(), made.get());
            EXPECT_EQ(capture.count(), 0);
        } else {
            EXPECT_FALSE(made) << c.name;
            EXPECT_TRUE(capture.last().startsWith(c.message)) << capture.last().toStdString();
        }
    }
    // The table above makes thirteen names, one for each valid sub-type. A type added to the
    // library changes this count and calls for a new row in the table.
    EXPECT_EQ(VRegionDescriptorBase::inq_valid_sub_types().size(), 13u);
    const auto hog = std::dynamic_pointer_cast<VRegionDescriptorHOG>(VRegionDescriptorBase::new_instance("VRegionDescriptorHOG"));
    ASSERT_TRUE(hog);
    EXPECT_EQ(hog->bin_size, 8);
}

TEST(VRegionDescriptorBase, SharedSettings)
{
    VRegionDescriptorHOG d(8);
    // The height comes first and the width second, the order of rows and columns.
    d.set_region_size(48, 64, true);
    EXPECT_EQ(d.inq_region_width(), 64);
    EXPECT_EQ(d.inq_region_height(), 48);
    EXPECT_TRUE(d.inq_fixed_size());
    // flip_x toggles the setting and returns the new state, so a second call undoes the first.
    EXPECT_TRUE(d.flip_x());
    EXPECT_FALSE(d.flip_x());
    // Training on one example is training on a list of it.
    VRegionDescriptorHOG one(8), list(8);
    const VArray example = random_image(24, 40, 1, 2);
    // The two answers are compared with each other. The width is then read from one object and the
    // height from the other, so both must have taken 24 x 40 from the example.
    EXPECT_EQ(one.train(example), list.train(std::vector<VArray>{example}));
    EXPECT_EQ(one.inq_region_width(), 40);
    EXPECT_EQ(list.inq_region_height(), 24);
}

TEST(VRegionDescriptorBase, PrepareRegionImage)
{
    const VArray colour = random_image(48, 64, 3, 4);
    VRegionDescriptorHOG d(8);
    d.set_region_size(48, 64, false);
    // The image already has the region's size, so grey conversion is the only change and the
    // comparison can be exact.
    const VArray grey = d.prepare_region_image(colour);
    ASSERT_EQ(grey.inq_no_layers(), 1);
    expect_same_column(grey, colour.inq_rgb_to_gray());
    // The size is not fixed, so 64 columns are resampled to 32 instead of being refused.
    d.set_region_size(48, 32, false);
    const VArray narrow = d.prepare_region_image(colour);
    EXPECT_EQ(narrow.inq_no_cols(), 32);
    EXPECT_EQ(narrow.inq_no_rows(), 48);
    d.set_region_size(48, 64, false);
    // The flip stays set on the object and so applies to each later prepare_region_image call.
    d.flip_x();
    expect_same_column(d.prepare_region_image(colour), colour.inq_rgb_to_gray().inq_flip_x());
    // Neither one nor three layers, and no region size: nothing to describe.
    EXPECT_TRUE(d.prepare_region_image(random_image(48, 64, 2, 5)).is_empty());
    d.set_region_size(0, 0, false);
    EXPECT_TRUE(d.prepare_region_image(colour).is_empty());
}

TEST(VRegionDescriptorHOG, LengthsAndTheStatisticsUse)
{
    const struct
    {
        // Each whole cell gives 4 * n values. For 128 x 64 in cells of 8 that is 16 * 8 * 36 =
        // 4608. For 30 x 30 the odd 6 pixels are dropped, leaving 3 x 3 cells. Seven rows hold no
        // whole cell, so the length is 0 and the computed column must be empty too.
        int rows, cols, bin, n;
        int length;
    } cases[] = {{128, 64, 8, 9, 4608}, {30, 30, 8, 9, 3 * 3 * 36}, {7, 30, 8, 9, 0}, {24, 24, 4, 6, 6 * 6 * 24}};
    for (const auto& c : cases) {
        VRegionDescriptorHOG d(c.bin);
        d.n_orients = c.n;
        d.set_region_size(c.rows, c.cols, true);
        EXPECT_EQ(d.inq_descriptor_length(), c.length);
        ReportCapture capture;
        const VArray column = d.compute(random_image(c.rows, c.cols, 3, 6));
        EXPECT_EQ(column.inq_no_rows(), c.length);
    }
    // The statistics: cell size 8, region = patch, fixed size.
    VRegionDescriptorHOG stats(8);
    const VArray patch = random_image(40, 56, 3, 7);
    stats.set_region_size(40, 56, true);
    const VArray column = stats.compute(patch);
    ASSERT_EQ(column.inq_no_rows(), 5 * 7 * 36);
    // In the order of the feature array: column, then row, then channel.
    const VArray features = compute_hog(patch.inq_rgb_to_gray(), 8, 9, 1, true, 0.2f);
    expect_same_column(column, features.inq_reshape_to_column());
    // Another size: the zero column and the message.
    ReportCapture capture;
    // 48 rows against a fixed 40. The refused column keeps the length of 5 * 7 cells with 36
    // values each.
    const VArray refused = stats.compute(random_image(48, 56, 3, 8));
    EXPECT_EQ(capture.last(), "VRegionDescriptorHOG -- incoming image is incorrect size\n");
    EXPECT_EQ(refused.inq_no_rows(), 5 * 7 * 36);
    EXPECT_TRUE(refused.inq_is_zero());
    // Without the fixed size the image is resampled.
    stats.set_region_size(40, 56, false);
    EXPECT_EQ(stats.compute(random_image(60, 70, 1, 9)).inq_no_rows(), 5 * 7 * 36);
}

TEST(VRegionDescriptorHOG, SoftBinActsAsOneOrZero)
{
    const VArray image = random_image(32, 32, 1, 10);
    VRegionDescriptorHOG a(8), b(8);
    a.set_region_size(32, 32, true);
    b.set_region_size(32, 32, true);
    a.soft_bin = 1;
    // Positive values act as 1, and zero or a negative value acts as 0. The setting is a whole
    // number, not a bool, so values such as 5 and -2 can reach the feature code.
    b.soft_bin = 5;
    expect_same_column(a.compute(image), b.compute(image));
    a.soft_bin = 0;
    b.soft_bin = -2;
    expect_same_column(a.compute(image), b.compute(image));
    // A byte image gives what its values as doubles give.
    expect_same_column(a.compute(static_cast<const VArrayBase&>(VImage(image))), a.compute(image));
}

TEST(VRegionDescriptorHOG, SiblingsCheckTheHeightAlways)
{
    const VArray image = random_image(32, 40, 1, 11);
    VRegionDescriptorFHOG f;
    VRegionDescriptorGradHist g;
    f.set_region_size(32, 40, false);
    g.set_region_size(32, 40, false);
    // FHOG has 32 values for each 8-pixel cell: 4 * 5 * 32 = 640. The gradient histogram has cells
    // of 2 pixels with 6 orientations: 16 * 20 * 6 = 1920.
    EXPECT_EQ(f.compute(image).inq_no_rows(), 4 * 5 * 32);
    EXPECT_EQ(g.compute(image).inq_no_rows(), 16 * 20 * 6);
    // As with HOG, the literals stand for the default settings of both classes.
    expect_same_column(f.compute(image), compute_fhog(image, 8, 9, 0.2f).inq_reshape_to_column());
    expect_same_column(g.compute(image), compute_gradient_histogram(image, 2, 6, 1, true).inq_reshape_to_column());
    // Another width is resampled, another height refused.
    EXPECT_EQ(f.compute(random_image(32, 50, 1, 12)).inq_no_rows(), 4 * 5 * 32);
    ReportCapture capture;
    // The region was set without a fixed size, yet 30 rows against 32 are refused. HOG in the same
    // state resamples, so the classes cannot be exchanged here without care.
    EXPECT_TRUE(f.compute(random_image(30, 40, 1, 13)).inq_is_zero());
    EXPECT_EQ(capture.last(), "VRegionDescriptorFHOG -- incoming image is incorrect size\n");
    EXPECT_TRUE(g.compute(random_image(30, 40, 1, 13)).inq_is_zero());
    EXPECT_EQ(capture.last(), "VRegionDescriptorGradHist -- incoming image is incorrect size\n");
    EXPECT_FALSE(f.train(std::vector<VArray>{}));
    EXPECT_EQ(capture.last(), "VRegionDescriptorFHOG::train -- training data is empty\n");
}

TEST(VRegionDescriptors, EveryMemberThroughAComponentXmlRoundTrip)
{
    const VArray image = random_image(48, 40, 3, 14);

    // The settings of these objects are moved away from their defaults, such as 12 orientations in
    // place of 9, so that a property lost in writing or reading shows up in the comparisons below.
    VRegionDescriptorHOG hog(6);
    hog.set_region_size(48, 40, true);
    hog.n_orients = 12;
    hog.soft_bin = 0;
    hog.or_in_zero_pi = false;
    hog.clip_hog_threshold = 0.3;
    hog.flip_x();
    VRegionDescriptorFHOG fhog;
    fhog.set_region_size(48, 40, false);
    fhog.bin_size = 4;
    fhog.n_orients = 7;
    fhog.clip_hog_threshold = 0.25;
    VRegionDescriptorGradHist grad;
    grad.set_region_size(48, 40, true);
    grad.bin_size = 4;
    grad.n_orients = 5;
    grad.soft_bin = 0;
    grad.or_in_zero_pi = false;
    VRegionDescriptorSIFT sift;
    // On 48 rows by 40 columns this gives (40 - 10) / 10 = 3 blocks across and (48 - 4) / 12 =
    // 3.67, cut to 3, down. The unequal settings for x and y reveal a swap of the two.
    sift.configure_blocks(20, 16, 0.5, 0.25, 2, 3, 8);
    sift.set_region_size(48, 40, true);
    VRegionDescriptorSIFT2Scale two;
    two.configure(48, 40, false, 2, 4, true);

    // Plain pointers to the locals above, which outlive the loop.
    const VRegionDescriptorBase* members[] = {&hog, &fhog, &grad, &sift, &two};
    for (const VRegionDescriptorBase* d : members) {
        SCOPED_TRACE(d->inq_component_sub_type().to_std_string());
        const auto read = std::dynamic_pointer_cast<VRegionDescriptorBase>(round_trip(*d));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->inq_component_sub_type(), d->inq_component_sub_type());
        EXPECT_EQ(read->inq_region_width(), 40);
        EXPECT_EQ(read->inq_region_height(), 48);
        EXPECT_EQ(read->inq_fixed_size(), d->inq_fixed_size());
        EXPECT_EQ(read->inq_flip_x(), d->inq_flip_x());
        EXPECT_EQ(read->inq_descriptor_length(), d->inq_descriptor_length());
        // Without this, two descriptors that both have length 0 would pass the column comparison
        // with nothing compared.
        EXPECT_GT(read->inq_descriptor_length(), 0);
        // The members are reached through const pointers, so the computing is done on a clone. A
        // setting that clone drops shows up here as well.
        const auto copy = d->clone();
        expect_same_column(read->compute(image), copy->compute(image));
    }
    const auto sift_read = std::dynamic_pointer_cast<VRegionDescriptorSIFT>(round_trip(sift));
    // The same fields are checked one by one, because a wrong block count could be hidden behind a
    // correct total length.
    EXPECT_EQ(sift_read->no_blocks_x, sift.no_blocks_x);
    EXPECT_EQ(sift_read->no_blocks_y, sift.no_blocks_y);
    EXPECT_EQ(sift_read->block_overlap_prop_y, 0.25);
    EXPECT_EQ(sift_read->no_sub_blocks_y, 3);
}

TEST(VRegionDescriptors, RefusedSettingsKeepTheirValues)
{
    VXmlDoc doc;
    VXmlNode node(doc, "VRegionDescriptorHOG");
    node.add_property("bin_size", 0);
    node.add_property("n_orients", -3);
    node.add_property("region_width", -5);
    node.add_property("soft_bin", 0);
    const ParsedNode parsed(node);
    VRegionDescriptorHOG hog(8);
    ReportCapture capture;
    EXPECT_TRUE(hog.read_config_from_xml(parsed.root));
    // One report for each refused value: cell size 0, -3 orientations and width -5. A soft_bin of
    // 0 is valid and is taken. The kept values are 8 from the constructor, 9 orientations by
    // default and a width of 0, as none was set.
    EXPECT_EQ(capture.count(), 3);
    EXPECT_EQ(hog.bin_size, 8);
    EXPECT_EQ(hog.n_orients, 9);
    EXPECT_EQ(hog.inq_region_width(), 0);
    EXPECT_EQ(hog.soft_bin, 0);

    VXmlNode sift_node(doc, "VRegionDescriptorSIFT");
    // The first four values are refused, each with a report. The block size field is unsigned, so
    // a stored -4 would turn into a huge size. An overlap of 1.0 would make the step between
    // blocks zero, and the block count divides by that step.
    sift_node.add_property("orientation_quantisation", 12);
    sift_node.add_property("no_sub_blocks_x", 0);
    sift_node.add_property("block_x_size", -4);
    sift_node.add_property("block_overlap_prop_x", 1.0);
    sift_node.add_property("block_y_size", 30);
    const ParsedNode sift_parsed(sift_node);
    VRegionDescriptorSIFT sift;
    // This capture counts only what is reported after it is made, so the three reports above are
    // not included in its 4.
    ReportCapture sift_capture;
    sift.read_config_from_xml(sift_parsed.root);
    EXPECT_EQ(sift_capture.count(), 4);
    EXPECT_EQ(sift.orientation_quantisation, 8);
    EXPECT_EQ(sift.no_sub_blocks_x, 4);
    EXPECT_EQ(sift.block_x_size, 0u);
    EXPECT_EQ(sift.block_overlap_prop_x, 0.0);
    // The valid value stands after the refused ones in the node, so a refusal must not end the
    // reading.
    EXPECT_EQ(sift.block_y_size, 30u);
}

TEST(VRegionDescriptors, NonFiniteImagesKeepEveryOutputInItsPlace)
{
    // NaN and infinite samples reach the orientation tables and histogram
    // bins; every output keeps its size and nothing is written elsewhere.
    VArray image = random_image(40, 48, 3, 15);
    // One bad sample in each layer, and a whole row of NaN below, so that full cells as well as
    // single pixels are hit.
    image(3, 5, 0) = std::nan("");
    image(20, 30, 1) = std::numeric_limits<double>::infinity();
    image(33, 7, 2) = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < 48; ++i)
        image(10, i, 0) = std::nan("");
    // Only sizes are checked, since no particular values are expected from such input. Cells of 8
    // give 5 * 6 and cells of 4 give 10 * 12, with 36 values each in both orientation ranges.
    EXPECT_EQ(compute_hog(image, 8, 9, 1, true, 0.2f).inq_no_elements(), 5 * 6 * 36);
    EXPECT_EQ(compute_hog(image, 4, 9, 0, false, 0.2f).inq_no_elements(), 10 * 12 * 36);
    EXPECT_EQ(compute_fhog(image, 8, 9, 0.2f).inq_no_elements(), 5 * 6 * 32);
    EXPECT_EQ(compute_gradient_histogram(image, 2, 6, 1, true).inq_no_elements(), 20 * 24 * 6);
    VRegionDescriptorSIFT sift;
    // Blocks of 16 with half overlap step by 8: five across 48 columns and four down 40 rows.
    sift.configure_blocks(16, 16, 0.5, 0.5, 4, 4, 8);
    sift.set_region_size(40, 48, true);
    EXPECT_EQ(sift.compute(image).inq_no_rows(), sift.inq_descriptor_length());
    VRegionDescriptorSIFT2Scale two;
    EXPECT_EQ(two.compute(image).inq_no_rows(), 256);
}
