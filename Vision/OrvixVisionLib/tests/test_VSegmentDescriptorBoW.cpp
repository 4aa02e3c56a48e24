/*
 * Checks the bag-of-words and MULTI segment descriptors on a synthetic image whose left and right
 * halves differ only in stripe direction. Descriptors are first configured with very small
 * dictionaries, then trained on that image, then given it through precompute; after that a binary
 * mask yields one histogram column. The superpixel-map call takes the image itself and must give
 * the same columns as the masks of its segments, apart from a known half-pixel shift in location.
 * The last test writes a segmenter and a trained descriptor to XML and compares the output of the
 * copies read back.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Features/VWordsDenseSift.h"
#include "Vision/OrvixVisionLib/Features/VWordsTexton.h"
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentFactory.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentDescriptorBoW.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentDescriptorMULTI.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentSLIC.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentation.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ReportCapture.h"
#include "XmlTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace OrvixVisionLib;

namespace {

// Each half is 24 pixels wide, which is four whole stripe periods of 6, so the pattern is not cut
// off at the border between the textures.
constexpr int side = 48;

// Left half horizontal stripes, right half vertical stripes (period 6), in
// colour so every layer carries the texture.
VArray two_textures()
{
    // An "on" pixel is (200, 160, 120) and an "off" pixel (40, 70, 100), so "on" is the brighter
    // one in all three layers, though the contrast shrinks from 160 to 20.
    VArray image(side, side, 3);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const bool on = x < side / 2 ? (y / 3) % 2 == 0 : (x / 3) % 2 == 0;
            for (int c = 0; c < 3; ++c)
                image(y, x, c) = on ? 200 - 40 * c : 40 + 30 * c;
        }
    return image;
}

// 0: top-left quarter, 1: top-right, 2: bottom-left, 3: bottom-right.
VSegmentation quarters()
{
    VArrayInt map(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            map.set(y, x, (y < side / 2 ? 0 : 2) + (x < side / 2 ? 0 : 1));
    return VSegmentation(map);
}

// Inner part of a quarter, away from the texture edge.
VSegmentation inner_mask(int quarter)
{
    // A margin of 6 pixels on every side leaves 12 x 12 pixels, two full periods. Quarter 3, for
    // example, covers rows and columns 30 to 41.
    VArrayInt map(side, side);
    const int x0 = (quarter % 2) * side / 2, y0 = (quarter / 2) * side / 2;
    for (int y = y0 + 6; y < y0 + side / 2 - 6; ++y)
        for (int x = x0 + 6; x < x0 + side / 2 - 6; ++x)
            map.set(y, x, 1);
    return VSegmentation(map);
}

// Sum of absolute differences over the length of a, so b must be at least as long. For two
// histograms that each sum to 1 the result runs from 0 (equal) to 2 (no shared word).
double l1(const VArray& a, const VArray& b)
{
    double d = 0.0;
    for (int i = 0; i < a.inq_length(); ++i)
        d += std::abs(a(i) - b(i));
    return d;
}

// A configuration node of a bag-of-words descriptor with a small dictionary.
template <class Words>
VXmlNode small_config(const char* name, int words)
{
    // The dictionary here is untrained and serves only to write its configuration, which carries
    // the word count into the descriptor that reads the node.
    Words dictionary(words);
    VXmlDoc doc;
    VXmlNode node(doc, name);
    node.add_property("grid_step_size", 1);
    node.add_child(dictionary.write_config_to_xml());
    return node;
}

// The fixed seed makes the learned words repeatable between runs. ASSERT_TRUE leaves just this
// helper when it fails, not the calling test, which is why callers assert inq_is_trained()
// afterwards.
void train_small(VWordsBase& words, const VArray& image)
{
    set_random_seed(3);
    words.m_no_training_examples = 3000;
    ASSERT_TRUE(words.learn_dictionary_from_image(image));
}

} // namespace

TEST(VSegmentDescriptorBoW, WordHistogramsTellTexturesApart)
{
    const VArray image = two_textures();
    for (bool texton : {false, true}) {
        std::unique_ptr<VSegmentDescriptorBoW> d;
        if (texton)
            d = std::make_unique<VSegmentDescriptorBoWTexton>();
        else
            d = std::make_unique<VSegmentDescriptorBoWSIFT>();
        EXPECT_EQ(d->inq_descriptor_length(), 100);
        {
            // Untrained: every mask is reported as not initialised.
            ReportCapture capture;
            // The result is not checked here; what matters is that a mask query on an untrained
            // dictionary gives an empty array and a report.
            d->precompute(image);
            EXPECT_FALSE(d->inq_is_trained());
            EXPECT_TRUE(d->inq_descriptor_binary_mask(inner_mask(0)).is_empty());
            EXPECT_TRUE(capture.last().contains("descriptor not initialized"));
        }
        const ParsedNode parsed(texton ? small_config<VWordsTexton>("VSegmentDescriptorBoWTexton", 6)
                                       : small_config<VWordsDenseSift>("VSegmentDescriptorBoWSIFT", 6));
        // The configuration must be read before training, since it replaces the default of 100
        // words with 6.
        ASSERT_TRUE(d->read_config_from_xml(parsed.root));
        ASSERT_EQ(d->inq_descriptor_length(), 6);
        train_small(d->inq_dictionary(), image);
        ASSERT_TRUE(d->inq_is_trained());
        // The image is precomputed again because the earlier call ran before the dictionary had
        // been learned.
        ASSERT_TRUE(d->precompute(image));
        const VArray h0 = d->inq_descriptor_binary_mask(inner_mask(0));
        const VArray h1 = d->inq_descriptor_binary_mask(inner_mask(1));
        const VArray h2 = d->inq_descriptor_binary_mask(inner_mask(2));
        ASSERT_EQ(h0.inq_length(), 6);
        EXPECT_NEAR(h0.inq_sum(), 1.0, 1e-12);
        // The two stripe directions share few words; two patches of the
        // same texture nearly all.
        EXPECT_GT(l1(h0, h1), 0.5) << texton;
        EXPECT_LT(l1(h0, h2), 0.25 * l1(h0, h1)) << texton;

        // Superpixel-map columns equal binary-mask columns at step 1.
        const VSegmentation s = quarters();
        const VArray map = d->inq_descriptor_superpixel_map(image, s);
        ASSERT_EQ(map.inq_no_cols(), 4);
        for (int i = 0; i < 4; ++i) {
            const VArray column = d->inq_descriptor_binary_mask(s.inq_segment_mask(i));
            for (int r = 0; r < 6; ++r)
                EXPECT_NEAR(map(r, i), column(r), 1e-12);
        }
        // A segmentation of another size is refused, not read past.
        ReportCapture capture;
        VArray bigger(side + 4, side + 4, 3);
        // The map has 52 rows against the image's 48, so its labels do not line up with the image
        // pixels.
        EXPECT_TRUE(d->inq_descriptor_superpixel_map(image, VSegmentation(VArrayInt(side + 4, side))).is_empty());
    }
}

TEST(VSegmentDescriptorMULTI, PresetsAndLengths)
{
    struct Case
    {
        int preset;
        bool sift, texton, location, rgb;
        int length;
    };
    // Each dictionary adds 100 rows, location 2 and RGB 3. Preset 1 uses them all: 100 + 100 + 2 +
    // 3 = 205.
    const Case cases[] = {
        {0, true, false, false, true, 103},
        {1, true, true, true, true, 205},
        {2, false, true, true, true, 105},
        {3, false, true, false, false, 100},
    };
    for (const auto& c : cases) {
        const VSegmentDescriptorMULTI d(c.preset);
        EXPECT_EQ(d.inq_use_sift(), c.sift);
        EXPECT_EQ(d.inq_use_texton(), c.texton);
        EXPECT_EQ(d.inq_use_location(), c.location);
        EXPECT_EQ(d.inq_use_RGB(), c.rgb);
        EXPECT_EQ(d.inq_descriptor_length(), c.length);
        EXPECT_DOUBLE_EQ(d.inq_power_normalization_coefficient(), 0.5);
    }
    const auto created = VSegmentDescriptorBase::new_instance("VSegmentDescriptorMULTI");
    ASSERT_TRUE(created);
    // 205 rows show that an instance created by name has the same length as preset 1.
    EXPECT_EQ(created->inq_descriptor_length(), 205);
    EXPECT_TRUE(VSegmentDescriptorBase::new_instance("VSegmentDescriptorBoWSIFT"));
    EXPECT_TRUE(VSegmentDescriptorBase::new_instance("VSegmentDescriptorBoWTexton"));

    // Loading needs a file per dictionary.
    VSegmentDescriptorMULTI both(1);
    ReportCapture capture;
    // Preset 1 uses two dictionaries, so an empty list of files must fail and leave the descriptor
    // untrained.
    EXPECT_FALSE(both.load_dictionary_from_file({}));
    EXPECT_FALSE(both.inq_is_trained());
    VSegmentDescriptorMULTI untrained(0);
    // For MULTI, precompute succeeds even without a trained dictionary; the missing training shows
    // up when a mask is described.
    EXPECT_TRUE(untrained.precompute(two_textures()));
    EXPECT_TRUE(untrained.inq_descriptor_binary_mask(inner_mask(0)).is_empty());
    EXPECT_TRUE(capture.last().contains("descriptor not initialized"));
}

TEST(VSegmentDescriptorMULTI, BlocksAndPipelineRoundTrip)
{
    const VArray image = two_textures();
    VSegmentDescriptorMULTI d(1);
    {
        // Small dictionaries through the configuration.
        VXmlDoc doc;
        VXmlNode node(doc, "VSegmentDescriptorMULTI");
        node.add_property("power_normalization_coefficient", 0.75);
        node.add_child(VWordsDenseSift(5).write_config_to_xml());
        node.add_child(VWordsTexton(4).write_config_to_xml());
        const ParsedNode parsed(node);
        ASSERT_TRUE(d.read_config_from_xml(parsed.root));
    }
    // The blocks are stacked in this order: SIFT words in rows 0 to 4, texton words in 5 to 8, RGB
    // in 9 to 11 and location in 12 and 13.
    ASSERT_EQ(d.inq_descriptor_length(), 5 + 4 + 3 + 2);
    train_small(*d.inq_sift_dictionary(), image);
    train_small(*d.inq_texton_dictionary(), image);
    ASSERT_TRUE(d.inq_is_trained());
    ASSERT_TRUE(d.precompute(image));

    // One pixel: each word block holds a single 1 whatever the coefficient;
    // the colour block is the pixel's colour / 255.
    VArrayInt one(side, side);
    // Row 10, column 30 lies in the right half on an "on" stripe (30 / 3 = 10 is even), so the
    // expected colour rows are 200, 160 and 120 over 255.
    one.set(10, 30, 1);
    const VArray column = d.inq_descriptor_binary_mask(VSegmentation(one));
    ASSERT_EQ(column.inq_length(), 14);
    EXPECT_NEAR(column.inq_rows(0, 4).inq_sum(), 1.0, 1e-12);
    // A sum of 1 together with a maximum of 1 means that one word holds the whole weight; 1 to the
    // power 0.75 is still 1.
    EXPECT_NEAR(column.inq_rows(0, 4).inq_max(), 1.0, 1e-12);
    EXPECT_NEAR(column.inq_rows(5, 8).inq_max(), 1.0, 1e-12);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(column(9 + c), image(10, 30, c) / 255.0, 1e-12);

    // Superpixel columns agree with mask columns except for the location,
    // which the map takes from the middle of the extreme pixels.
    const VSegmentation s = quarters();
    const VArray map = d.inq_descriptor_superpixel_map(image, s);
    ASSERT_EQ(map.inq_no_rows(), 14);
    for (int i = 0; i < 4; ++i) {
        const VArray c = d.inq_descriptor_binary_mask(s.inq_segment_mask(i));
        // Stops before row 12, because the two location rows are defined differently in the two
        // calls.
        for (int r = 0; r < 12; ++r)
            EXPECT_NEAR(map(r, i), c(r), 1e-12) << r;
        // Quarter 0 spans columns 0 to 23: the mask gives 12 / 48, the map 11.5 / 48, and the
        // difference is 0.5 / 48.
        EXPECT_NEAR(map(12, i), c(12) - 0.5 / side, 1e-12);
    }

    // A pipeline document with a SLIC segmenter and the MULTI descriptor,
    // the dictionaries in side files, read back through the factory.
    VSegmentSLIC slic;
    slic.no_superpixels = 16;
    // The directory must outlive the reading below, because QTemporaryDir deletes its contents
    // when it is destroyed.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const VString xml_name = VString(dir.path()) + "/pipeline.xml";
    {
        VXmlDoc doc;
        VXmlNode root(doc, "pipeline");
        // The XML path is passed along so that a component can place its side files. The segmenter
        // goes first, and the reading code relies on this order.
        root.add_child(slic.write_component_node(xml_name));
        root.add_child(d.write_component_node(xml_name));
        ASSERT_TRUE(doc.append_node(root));
        ASSERT_TRUE(doc.save(xml_name));
    }
    VXmlDoc doc(xml_name);
    ASSERT_TRUE(doc.is_loaded());
    const VXmlNode first = doc.inq_root().inq_first_child();
    const auto read_slic = std::dynamic_pointer_cast<VSegmentSLIC>(VPipelineComponentBase::read_component(first, true));
    const auto read_multi = std::dynamic_pointer_cast<VSegmentDescriptorMULTI>(
        VPipelineComponentBase::read_component(first.inq_next_sibling(), true));
    ASSERT_TRUE(read_slic);
    ASSERT_TRUE(read_multi);
    // The words are kept outside the XML, so being trained here means that the side files were
    // found and loaded.
    ASSERT_TRUE(read_multi->inq_is_trained());
    // Both descriptors get this one segmentation, so a difference between their maps could come
    // only from the descriptors.
    const VSegmentation segments = slic.segment(image);
    EXPECT_EQ(read_slic->segment(image).inq_segment_map(), segments.inq_segment_map());
    EXPECT_EQ(read_multi->inq_descriptor_superpixel_map(image, segments),
              d.inq_descriptor_superpixel_map(image, segments));
}
