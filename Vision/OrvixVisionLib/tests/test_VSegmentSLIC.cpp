/*
 * Checks superpixel segmentation by SLIC on synthetic images and one photograph. Small flat images
 * with known colours pin down the seed positions, the smallest allowed segment and the behaviour
 * under extreme settings, while the photograph is held to statistical bounds. The tests share a
 * cleanliness check and a four-colour image builder, and both are given the size limit or
 * dimensions by the caller. The last test sends a configured segmenter through XML and the
 * component factory, then compares the label maps of the copy and the original.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Colour/VColourConvert.h"
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentFactory.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentBase.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentSLIC.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentation.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "Utility/tests/RealPhotographTestSupport.h"
#include "ReportCapture.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <set>

using namespace OrvixVisionLib;

namespace {

// Labels dense, every segment 4-connected (relabelling changes nothing) and
// at least min_size pixels.
void expect_clean(const VSegmentation& s, int min_size)
{
    // The limit is capped at the pixel count, because an image smaller than min_size can at best
    // be one segment. With min_size 14 and a 2 x 3 image the smallest segment must have 6 pixels.
    const VArrayInt sizes = s.inq_segment_sizes();
    EXPECT_GE(sizes.inq_min(), std::min(min_size, s.inq_segment_map().inq_layer_size()));
    EXPECT_EQ(s.inq_segment_map().inq_max(), s.inq_no_segments() - 1);
    // Relabelling works in place, so it runs on a copy. It gives separate parts of one label their
    // own numbers, so an unchanged count means that no segment was in pieces.
    VSegmentation relabelled = s;
    relabelled.relabel_connected_components();
    EXPECT_EQ(relabelled.inq_no_segments(), s.inq_no_segments());
}

// Builds a three-layer image of four flat colours. Halves are rounded down, so with odd sizes the
// lower and right parts are larger; a 1 x 1 image has rows / 2 = 0 and cols / 2 = 0 and takes
// colour 3.
VArray quadrants(int rows, int cols)
{
    const double colours[4][3] = {{200, 30, 30}, {30, 180, 40}, {40, 60, 210}, {230, 220, 60}};
    VArray image(rows, cols, 3);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const int q = (y < rows / 2 ? 0 : 2) + (x < cols / 2 ? 0 : 1);
            for (int c = 0; c < 3; ++c)
                image(y, x, c) = colours[q][c];
        }
    return image;
}

} // namespace

TEST(VSegmentSLIC, SeedGridAndMinimumSize)
{
    VSegmentSLIC slic;
    VArray uniform = VArray::ones_array(100, 100, 3);
    uniform *= 0.5;
    // A step of 5 on 100 x 100 pixels gives 20 x 20 = 400 seeds. They come row by row with x
    // running fastest.
    const std::vector<SLICCentre> seeds = slic.init_centres(uniform);
    EXPECT_EQ(slic.inq_grid_step(), 5);
    ASSERT_EQ(seeds.size(), 400u);
    EXPECT_EQ(slic.inq_min_segment_size(100, 100), 14);
    // Every seed is at 2, 7, ..., 97; in a flat image it moves to the first
    // position examined, (x - 1, y - 1).
    for (int i = 0; i < 400; ++i) {
        // For i = 21 this gives gx = 7 and gy = 7, so the seed is expected at (6, 6). A tie in
        // gradient does not displace the position examined first.
        const int gx = 2 + 5 * (i % 20), gy = 2 + 5 * (i / 20);
        EXPECT_EQ(seeds[i].x, gx - 1);
        EXPECT_EQ(seeds[i].y, gy - 1);
    }
    // Near the right and bottom edges only positions up to cols - 2 and
    // rows - 2 are examined: a seed at (99, 99) moves to (98, 98).
    const SLICCentre corner = slic.move_to_lowest_gradient(99, 99, uniform);
    EXPECT_EQ(corner.x, 98);
    EXPECT_EQ(corner.y, 98);
    // An edge in the image: the seed moves off it to the smallest gradient.
    VArray step = uniform;
    // Only layer 0 is raised, from 0.5 to 1.0, so an edge in a single layer has to count towards
    // the gradient.
    for (int y = 0; y < 100; ++y)
        for (int x = 50; x < 100; ++x)
            step(y, x, 0) = 1.0;
    // At (50, 10) the positions of column 49 see the edge; the first flat
    // position examined is then (50, 9).
    const SLICCentre moved = slic.move_to_lowest_gradient(50, 10, step);
    EXPECT_EQ(moved.x, 50);
    EXPECT_EQ(moved.y, 9);
}

TEST(VSegmentSLIC, DegenerateSettingsEnd)
{
    struct Case
    {
        int superpixels;
        int iterations;
        int rows, cols;
    };
    // In order: 350 superpixels for 20 pixels, a count of zero, a negative count, no iterations at
    // all, and a single pixel.
    const Case cases[] = {{350, 5, 4, 5}, {0, 5, 8, 8}, {-3, 2, 8, 8}, {20, 0, 16, 16}, {1, 1, 1, 1}};
    for (const auto& c : cases) {
        VSegmentSLIC slic;
        slic.no_superpixels = c.superpixels;
        slic.no_iterations = c.iterations;
        const VSegmentation s = slic.segment(quadrants(c.rows, c.cols));
        // With 20 pixels shared among 350 superpixels the spacing is well below one pixel, so the
        // step has to be held at 1 or more for the seed grid to advance.
        EXPECT_GE(slic.inq_grid_step(), 1);
        EXPECT_EQ(s.inq_segment_map().inq_no_rows(), c.rows);
        expect_clean(s, slic.inq_min_segment_size(c.rows, c.cols));
    }
    VSegmentSLIC slic;
    // The capture has to exist before segment() runs to catch its report. A one-layer image still
    // gives a usable result: one segment covering a map of the image's own size.
    ReportCapture capture;
    const VSegmentation grey = slic.segment(VArray(6, 7, 1));
    EXPECT_EQ(grey.inq_no_segments(), 1);
    EXPECT_EQ(grey.inq_segment_map().inq_no_cols(), 7);
    EXPECT_TRUE(capture.last().contains("3 layers"));
}

TEST(VSegmentSLIC, FlatQuadrantsAreNotCrossed)
{
    const int rows = 60, cols = 80;
    VSegmentSLIC slic;
    // 60 x 80 = 4800 pixels for 48 superpixels is about 100 pixels each, far less than the 1200 of
    // a quadrant, so more than four segments are expected.
    slic.no_superpixels = 48;
    const VSegmentation s = slic.segment(quadrants(rows, cols));
    expect_clean(s, slic.inq_min_segment_size(rows, cols));
    EXPECT_GT(s.inq_no_segments(), 4);
    // No segment holds pixels of two quadrants.
    std::vector<std::set<int>> quadrants_of(static_cast<std::size_t>(s.inq_no_segments()));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            quadrants_of[s.inq_segment_map().inq(y, x)].insert((y < rows / 2 ? 0 : 2) + (x < cols / 2 ? 0 : 1));
    // Exactly one also rules out an empty set, so a label without pixels would fail here too.
    for (const auto& q : quadrants_of)
        EXPECT_EQ(q.size(), 1u);
}

TEST(VSegmentSLIC, RealPhotograph)
{
    std::string reason;
    const QString path = fetch_opencv_example_photograph(QStringLiteral("messi5.jpg"), reason);
    // The photograph may be unavailable, in which case the test is skipped with the reason instead
    // of failing.
    if (path.isEmpty())
        GTEST_SKIP() << reason;
    cv::Mat photo = cv::imread(path.toStdString(), cv::IMREAD_COLOR);
    ASSERT_FALSE(photo.empty());
    const VArray image(photo);
    ASSERT_EQ(image.inq_no_layers(), 3);
    VSegmentSLIC slic;
    slic.no_superpixels = 300;
    slic.compactness = 0.1;
    const VSegmentation s = slic.segment(image);
    expect_clean(s, slic.inq_min_segment_size(image.inq_no_rows(), image.inq_no_cols()));
    // Compact superpixels: about the number asked for, none wider than a few
    // grid steps.
    EXPECT_GT(s.inq_no_segments(), 150);
    // The count is bounded loosely, from half to twice the 300 requested, since seeding and the
    // merging of small parts both shift it.
    EXPECT_LT(s.inq_no_segments(), 600);
    const int step = slic.inq_grid_step();
    for (int i = 0; i < s.inq_no_segments(); ++i) {
        // The box limit catches long thin segments, which the bounds on the count alone would let
        // through.
        const VRect box = s.inq_bounding_rect(i);
        EXPECT_LE(box.width, 6 * step);
        EXPECT_LE(box.height, 6 * step);
    }
    // Superpixels follow colour: their mean colours leave less of the
    // image's variance unexplained than a regular grid of as many blocks.
    const int rows = image.inq_no_rows(), cols = image.inq_no_cols();
    // The side is rounded down, so the grid has at least as many blocks as there are segments.
    // That gives the grid the advantage in the comparison below.
    const int side = static_cast<int>(std::sqrt(double(rows) * cols / s.inq_no_segments()));
    // Blocks are numbered row by row with cols / side + 1 numbers reserved per row, to leave room
    // for a partial last block. With cols = 10 and side = 5 the rows start at 0 and 3, and label 2
    // is never used; remove_empty_segments() closes such gaps before the blocks are counted.
    VArrayInt grid(rows, cols);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            grid.set(y, x, (y / side) * (cols / side + 1) + x / side);
    VSegmentation blocks(grid);
    blocks.remove_empty_segments();
    EXPECT_GE(blocks.inq_no_segments(), s.inq_no_segments());
    const VArray means = s.inq_mean_image(image);
    const VArray block_means = blocks.inq_mean_image(image);
    double within = 0.0, within_blocks = 0.0;
    // The index runs through the layers as well, so both sums cover the squared error of all three
    // colours.
    for (int i = 0; i < image.inq_length(); ++i) {
        within += std::pow(image(i) - means(i), 2);
        within_blocks += std::pow(image(i) - block_means(i), 2);
    }
    // The superpixels must beat the grid by more than 20 percent, not merely by a rounding
    // difference.
    EXPECT_LT(within, 0.8 * within_blocks);
}

TEST(VSegmentSLIC, FactoryAndConfiguration)
{
    struct Case
    {
        const char* name;
        bool created;
    };
    // Type names are matched with their exact case; a wrong one gives a null pointer and a report.
    for (const Case& c : {Case{"VSegmentSLIC", true}, Case{"vsegmentslic", false}, Case{"VSegmentSlic", false}}) {
        ReportCapture capture;
        EXPECT_EQ(VSegmentBase::new_instance(c.name) != nullptr, c.created) << c.name;
        if (!c.created)
            EXPECT_TRUE(capture.last().contains("proposed type is not valid"));
    }
    VSegmentSLIC slic;
    slic.no_superpixels = 40;
    slic.compactness = 0.25;
    slic.no_iterations = 3;
    const ParsedNode parsed(slic.write_config_node());
    // The factory takes the root node and picks the type; the cast gives null if it built anything
    // else. The settings themselves are read from the root's first child.
    const auto read = std::dynamic_pointer_cast<VSegmentSLIC>(
        VPipelineComponentFactory::inq_factory()->read_component_from_xml(parsed.root));
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->read_config_from_xml(parsed.root.inq_first_child()));
    EXPECT_EQ(read->no_superpixels, 40);
    EXPECT_DOUBLE_EQ(read->compactness, 0.25);
    EXPECT_EQ(read->no_iterations, 3);
    const VArray image = quadrants(30, 40);
    // Equal label maps show that the settings read back drive the algorithm as the originals do.
    // This must precede the optimiser calls below, which overwrite the settings of slic.
    EXPECT_EQ(read->segment(image).inq_segment_map(), slic.segment(image).inq_segment_map());

    EXPECT_EQ(slic.inq_no_opt_parameters(), 2u);
    ASSERT_TRUE(slic.init_opt_parameters());
    // Starting the parameter search replaces 40 and 0.25 by the first candidates, 250 and 0.001.
    ASSERT_TRUE(slic.update_fom_opt_parameters());
    EXPECT_EQ(slic.no_superpixels, 250);
    EXPECT_DOUBLE_EQ(slic.compactness, 0.001);
}
