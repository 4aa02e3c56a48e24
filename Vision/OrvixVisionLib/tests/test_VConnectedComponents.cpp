// Region labelling of masks: the flood fill and the two-pass scan against
// cv::connectedComponents, region selection by seeds and rectangles, the
// clean-up of small regions and holes, and the blob list queries.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Segmentation/VConnectedComponents.h"
#include "Vision/OrvixVisionLib/Segmentation/VTwoPassLabelling.h"

#include <opencv2/imgproc.hpp>

#include <map>
#include <random>
#include <string>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// A mask from rows of text: '#' (or a digit) set, '.' clear.
VImage mask_from(const std::vector<std::string>& rows)
{
    // The first row sets the width, so the text needs at least one row and no row may be shorter
    // than the first.
    VImage mask(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
    for (int r = 0; r < mask.inq_no_rows(); ++r)
        for (int c = 0; c < mask.inq_no_cols(); ++c) {
            const char ch = rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            // A digit stores its own value, so '9' becomes 9. This lets a test use set pixels
            // other than 1.
            mask.set(r, c, ch == '.' ? 0 : ch == '#' ? 1 : static_cast<unsigned char>(ch - '0'));
        }
    return mask;
}

// Flattens the labels row by row, so that they can be compared with a literal list or with another
// labelling.
std::vector<int> label_values(const VArrayInt& labels)
{
    std::vector<int> v;
    for (int r = 0; r < labels.inq_no_rows(); ++r)
        for (int c = 0; c < labels.inq_no_cols(); ++c)
            v.push_back(labels.inq(r, c));
    return v;
}

std::vector<int> image_values(const VImage& image)
{
    std::vector<int> v;
    for (int r = 0; r < image.inq_no_rows(); ++r)
        for (int c = 0; c < image.inq_no_cols(); ++c)
            v.push_back(image.inq(r, c));
    return v;
}

// OpenCV's labels renumbered by the raster order of each region's first pixel.
std::vector<int> opencv_labels(const cv::Mat& mask, int connectivity, int* count)
{
    // OpenCV counts the background as a label, and the 1 taken off below leaves the number of
    // foreground regions.
    cv::Mat cv_labels;
    *count = cv::connectedComponents(mask, cv_labels, connectivity, CV_32S) - 1;
    // Background maps to itself from the start, so the map's size is the next free number. If the
    // first region met has OpenCV label 5 it becomes 1, and the next new one becomes 2.
    std::map<int, int> renumber{{0, 0}};
    std::vector<int> out;
    for (int r = 0; r < mask.rows; ++r)
        for (int c = 0; c < mask.cols; ++c) {
            const int l = cv_labels.at<int>(r, c);
            if (!renumber.count(l)) {
                // The size is read before the new key goes in, since the key would otherwise count
                // itself.
                const int next = static_cast<int>(renumber.size());
                renumber[l] = next;
            }
            out.push_back(renumber[l]);
        }
    return out;
}

// A label per pixel from a blob list (entry k gives label k).
std::vector<int> labels_of_blobs(const VBlobVec& blobs, int n)
{
    std::vector<int> out(static_cast<std::size_t>(n), 0);
    // Entry 0 is the background and is skipped; pixels that belong to no listed blob keep the
    // initial 0.
    for (int k = 1; k < blobs.size(); ++k)
        for (const int i : blobs[k].inq_indices())
            out[static_cast<std::size_t>(i)] = k;
    return out;
}

// Set pixels vary between 1 and 255, for example 1 + (7 + 2) % 255 = 10 at row 1, column 2. A
// labelling that joined only equal values would therefore fail the comparisons.
cv::Mat random_mask(std::mt19937& generator, int rows, int cols, double density)
{
    std::bernoulli_distribution on(density);
    cv::Mat mask(rows, cols, CV_8UC1);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            mask.at<unsigned char>(r, c) = on(generator) ? static_cast<unsigned char>(1 + (r * 7 + c) % 255) : 0;
    return mask;
}

} // namespace

TEST(VConnectedComponents, BothLabellingsEqualOpenCVOnRandomMasks)
{
    std::mt19937 generator(67);
    for (int trial = 0; trial < 24; ++trial) {
        // Sizes run from 17 x 41 to 40 x 18 and densities from 0.3 to 0.76, so both scattered
        // specks and large merged regions occur.
        const cv::Mat mask = random_mask(generator, 17 + trial, 41 - trial, 0.3 + 0.02 * trial);
        const VImage image(mask, false);
        const int n = mask.rows * mask.cols;
        for (const int connectivity : {4, 8}) {
            int expected_count = 0;
            const std::vector<int> expected = opencv_labels(mask, connectivity, &expected_count);
            int count = -1;
            const VArrayInt labels = connected_components(image, connectivity == 4, &count);
            EXPECT_EQ(count, expected_count) << trial;
            EXPECT_EQ(label_values(labels), expected) << trial << " connectivity " << connectivity;
            // Component sizes count every label's pixels, background first.
            VConnectedComponents labeller;
            labeller.compute_connected_components(image, connectivity == 4, true, true);
            // One slot more than the number of regions, because slot 0 counts the background
            // pixels.
            std::vector<int> sizes(static_cast<std::size_t>(expected_count) + 1, 0);
            for (const int l : expected)
                ++sizes[static_cast<std::size_t>(l)];
            EXPECT_EQ(labeller.inq_component_sizes(), sizes);
            ASSERT_EQ(labeller.inq_blobs().size(), expected_count + 1);
            EXPECT_EQ(labels_of_blobs(labeller.inq_blobs(), n), expected);
            // region_blobs takes no connectivity argument and matches the 4-connected result, so
            // the 8-connected pass has nothing to compare it with.
            if (connectivity == 4) {
                // The two-pass scan gives the same regions under the same numbers.
                const VBlobVec two_pass = region_blobs(image, true);
                EXPECT_EQ(labels_of_blobs(two_pass, n), expected) << trial;
                // A mask without regions still yields two entries, so the size formula holds only
                // when there is at least one region.
                if (expected_count > 0) {
                    EXPECT_EQ(two_pass.size(), expected_count + 1);
                }
                EXPECT_EQ(two_pass[0], labeller.inq_blobs()[0]);
            }
        }
    }
}

TEST(VConnectedComponents, GrowIntoConnectedAgreesWithTheSeededTwoPassScan)
{
    std::mt19937 generator(6767);
    for (int trial = 0; trial < 16; ++trial) {
        // Sparse seeds and a denser mask are drawn independently, so some seeds fall outside b and
        // have to survive by themselves.
        const VImage a(random_mask(generator, 30, 25, 0.08), false);
        const VImage b(random_mask(generator, 30, 25, 0.45), false);
        const VImage grown = grow_into_connected(a, b);
        const VImage either = a.inq_logical_or(b);
        // Growing a into b amounts to keeping those regions of (a or b) that contain a pixel of a,
        // which the seeded scan finds directly.
        const VBlobVec seeded = seeded_region_blobs(either, a);
        EXPECT_TRUE(seeded[0].inq_indices().empty());
        const VImage painted = seeded.to_image(30, 25, 1);
        EXPECT_EQ(image_values(grown), image_values(painted)) << trial;
        // Every pixel of a is kept, and nothing outside (a or b) is set.
        for (int i = 0; i < 30 * 25; ++i) {
            // The result holds 1 for a set pixel, whatever byte between 1 and 255 the input had
            // there.
            if (a.inq(i) != 0) {
                EXPECT_EQ(grown.inq(i), 1);
            }
            if (either.inq(i) == 0) {
                EXPECT_EQ(grown.inq(i), 0);
            }
        }
        // The seeded flood fill gives the same as growing the mask from its seeds.
        EXPECT_EQ(image_values(components_touching_seeds(either, a)), image_values(grown));
    }
}

TEST(VConnectedComponents, LabellingEdgeCases)
{
    struct Case {
        const char* name;
        std::vector<std::string> mask;
        bool four;
        std::vector<int> labels;
        int count;
    };
    // The raster order cases catch late merges. In the first, the pixel at row 1, column 0 looks
    // like a new region until the bottom row joins it to the one begun at the top right. Both must
    // end as label 1, with no number skipped.
    const Case cases[] = {
        {"all zero", {"...", "..."}, true, {0, 0, 0, 0, 0, 0}, 0},
        {"corner touch, 4", {"#.", ".#"}, true, {1, 0, 0, 2}, 2},
        {"corner touch, 8", {"#.", ".#"}, false, {1, 0, 0, 1}, 1},
        {"anti-diagonal, 8", {".#", "#."}, false, {0, 1, 1, 0}, 1},
        // The region whose first pixel comes first in the scan is 1, however
        // far its other pixels reach.
        {"raster order", {"..#", "#.#", "###"}, true, {0, 0, 1, 1, 0, 1, 1, 1, 1}, 1},
        {"raster order, two", {".#.#", "##..", "...#"}, true, {0, 1, 0, 2, 1, 1, 0, 0, 0, 0, 0, 3}, 3},
        {"U shape", {"#.#", "#.#", "###"}, true, {1, 0, 1, 1, 0, 1, 1, 1, 1}, 1},
        {"staircase, 4", {"#..", ".#.", "..#"}, true, {1, 0, 0, 0, 2, 0, 0, 0, 3}, 3},
        {"staircase, 8", {"#..", ".#.", "..#"}, false, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1},
    };
    for (const Case& c : cases) {
        int count = -1;
        const VImage mask = mask_from(c.mask);
        EXPECT_EQ(label_values(connected_components(mask, c.four, &count)), c.labels) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
        if (c.four) {
            const VBlobVec blobs = region_blobs(mask, false);
            EXPECT_EQ(labels_of_blobs(blobs, mask.inq_no_elements()), c.labels) << c.name;
            // The list has no fewer than two entries even when the mask is blank, hence the lower
            // limit of 2.
            EXPECT_EQ(blobs.size(), std::max(2, c.count + 1)) << c.name;
        }
    }
    VConnectedComponents labeller;
    VArrayInt labels;
    labeller.compute_ccs_no_bounds(VImage(2, 3), true, labels);
    EXPECT_EQ(labeller.inq_no_components(), 0);
    // With no region at all the sizes still hold one entry, the 2 x 3 = 6 background pixels.
    EXPECT_EQ(labeller.inq_component_sizes(), std::vector<std::int32_t>{6});

    // Three layers are refused: labels all 0, the counts as they were.
    ReportCapture capture;
    // This valid run leaves a count of 2, two pixels that touch only at a corner. The refused call
    // after it must clear the labels but keep that count.
    labeller.compute_ccs_no_bounds(mask_from({"#.", ".#"}), true, labels);
    labeller.compute_ccs_no_bounds(VImage::ones_image(2, 2, 3), true, labels);
    ASSERT_EQ(capture.count(), 1);
    EXPECT_EQ(capture.last().toStdString(),
              "VConnectedComponents::compute_ccs_no_bounds -- the array should have no more than one layer.\n");
    EXPECT_EQ(label_values(labels), std::vector<int>(4, 0));
    EXPECT_EQ(labeller.inq_no_components(), 2);
}

TEST(VConnectedComponents, BoundsSizeMasksAndArrayInput)
{
    const VImage mask = mask_from({"##...", "#..#.", "...##"});
    VConnectedComponents labeller;
    VArrayInt labels;
    labeller.compute_ccs(mask, true, labels);
    const std::vector<VRect>& bounds = labeller.inq_component_bounds();
    ASSERT_EQ(bounds.size(), 3u);
    // Entry 0 of the bounds is the background, which here spans the whole 5 x 3 image. Widths
    // count pixels, so the region in columns 3 and 4 has width 2.
    EXPECT_DOUBLE_EQ(bounds[0].inq_leftmost(), 0);
    EXPECT_DOUBLE_EQ(bounds[0].width, 5);
    EXPECT_DOUBLE_EQ(bounds[0].height, 3);
    EXPECT_DOUBLE_EQ(bounds[1].inq_leftmost(), 0);
    EXPECT_DOUBLE_EQ(bounds[1].inq_topmost(), 0);
    EXPECT_DOUBLE_EQ(bounds[1].width, 2);
    EXPECT_DOUBLE_EQ(bounds[1].height, 2);
    EXPECT_DOUBLE_EQ(bounds[2].inq_leftmost(), 3);
    EXPECT_DOUBLE_EQ(bounds[2].inq_topmost(), 1);
    EXPECT_DOUBLE_EQ(bounds[2].width, 2);
    EXPECT_DOUBLE_EQ(bounds[2].height, 2);
    EXPECT_EQ(labeller.inq_component_sizes(), (std::vector<std::int32_t>{9, 3, 3}));

    // The background is a region of its own in both size masks.
    EXPECT_EQ(image_values(labeller.inq_small_components_mask(labels, 4)),
              (std::vector<int>{255, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 255, 255}));
    // Sizes are 9, 3 and 3. With a limit of 4 both regions count as small and the background as
    // large, so the two masks are complements of each other.
    EXPECT_EQ(image_values(labeller.inq_large_components_mask(labels, 4)),
              (std::vector<int>{0, 0, 255, 255, 255, 0, 255, 255, 0, 255, 255, 255, 255, 0, 0}));

    // Any array is converted to bytes first (rounded): 0.4 is background.
    VArray values(1, 4);
    // After rounding, the last two values are different but both nonzero, and they share label 2.
    // The zero made from 0.4 separates them from the first pixel.
    values.inq_data_ptr()[0] = 0.6;
    values.inq_data_ptr()[1] = 0.4;
    values.inq_data_ptr()[2] = 2.0;
    values.inq_data_ptr()[3] = 300.0;
    int count = 0;
    EXPECT_EQ(label_values(connected_components(values, true, &count)), (std::vector<int>{1, 0, 2, 2}));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(compute_blobs(values, true).size(), 3);
}

TEST(VConnectedComponents, SmallRegionsAndHolesAtTheThreshold)
{
    // A 20 x 20 square is 400 pixels, a 20 x 20 square less a corner 399.
    for (const int size : {399, 400}) {
        VImage mask(30, 30);
        for (int r = 2; r < 22; ++r)
            for (int c = 3; c < 23; ++c)
                mask.set(r, c, 7);
        // Clearing a corner takes off one pixel without splitting the square.
        if (size == 399)
            mask.set(21, 22, 0);
        const VImage cleaned = remove_small_regions(mask, true, false, 400);
        // A region exactly as large as the limit stays and one a pixel smaller goes. What stays
        // keeps its original value 7, so the sum is 7 * 400 = 2800.
        EXPECT_EQ(cleaned.inq_sum(), size == 400 ? 7 * 400 : 0) << size;

        // The same counts as a hole in a frame of foreground.
        const VImage frame = mask.inq_equal(0);
        const VImage filled = remove_small_regions(frame, false, true, 400);
        // A hole of 400 pixels stays open and leaves 500 ones, while a hole of 399 is filled and
        // all 900 pixels are set.
        EXPECT_EQ(filled.inq_sum(), size == 400 ? 900 - 400 : 900) << size;
    }
    // Zeros touching the border count too, and both steps can run together.
    const VImage mask = mask_from({"###..", "#.#..", "###..", ".....", "....#"});
    // With a limit of 2, the single pixel in the bottom corner is removed and the single-pixel
    // hole in the ring is filled.
    EXPECT_EQ(image_values(remove_small_regions(mask, true, true, 2)),
              image_values(mask_from({"###..", "###..", "###..", ".....", "....."})));
    // The zeros form a hole of 1 pixel and an outer area of 15, both below 20, so the whole image
    // fills up.
    EXPECT_EQ(image_values(remove_small_regions(mask, false, true, 20)), std::vector<int>(25, 1));
    // Removing everything leaves one region of zeros too large to fill.
    EXPECT_EQ(image_values(remove_small_regions(mask, true, true, 20)), std::vector<int>(25, 0));
}

TEST(VConnectedComponents, SelectionBySeedsRectanglesAndPixels)
{
    // In raster order the regions have 2, 2, 3 and 1 pixels.
    const VImage mask = mask_from({"##..#", "....#", "##...", ".#..#"});
    // Ties go to the lower label.
    EXPECT_EQ(image_values(largest_component_mask(mask_from({"##..#", "....#"}))),
              (std::vector<int>{255, 255, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Only digits up to 9 can be written in the text, so the 9s are scaled by 255 / 9 to reach the
    // expected 255.
    EXPECT_EQ(image_values(largest_component_mask(mask)),
              image_values(mask_from({".....", ".....", "99...", ".9..."}) * (255.0 / 9.0)));
    EXPECT_EQ(image_values(largest_component_mask(mask_from({"...", "..."}))), std::vector<int>(6, 0));
    EXPECT_EQ(image_values(largest_component_mask(mask_from({"#..", "###"}))), (std::vector<int>{255, 0, 0, 255, 255, 255}));

    EXPECT_EQ(image_values(components_touching_seeds(mask, mask_from({".....", ".....", ".....", "....#"}))),
              image_values(mask_from({".....", ".....", ".....", "....#"})));
    // The seed in the top row lies on background and selects nothing; the other one brings in its
    // whole region.
    EXPECT_EQ(image_values(components_touching_seeds(mask, mask_from({"..#..", ".....", "#....", "....."}))),
              image_values(mask_from({".....", ".....", "##...", ".#..."})));
    // These seeds lie on background right beside the regions. Being next to a region does not
    // select it: a seed has to share a pixel with it.
    EXPECT_EQ(image_values(components_touching_seeds(mask, mask_from({"..##.", "...#.", "..###", "..#.."}))),
              std::vector<int>(20, 0));

    // The first rectangle reaches the right-hand region just at its edge x = 4, and that is
    // enough. The second lies mostly outside the image but still covers the top-left pixel.
    const std::vector<VRect> rects = {VRect(VPoint2D(3, 0), VPoint2D(4, 1)), VRect(VPoint2D(-5, -5), VPoint2D(0.5, 0.5))};
    EXPECT_EQ(image_values(components_touching_rects(mask, rects)),
              image_values(mask_from({"##..#", "....#", ".....", "....."})));
    EXPECT_EQ(image_values(components_touching_rects(mask, {VRect(VPoint2D(10, 10), VPoint2D(12, 12))})),
              std::vector<int>(20, 0));

    // Pixels are numbered row by row, so 9 is row 1, column 4 of the five-column mask.
    EXPECT_EQ(image_values(component_containing(mask, 9)), image_values(mask_from({"....#", "....#", ".....", "....."})));
    // A background pixel marks the whole background; an index outside the image nothing.
    EXPECT_EQ(image_values(component_containing(mask, 2)), image_values(mask.inq_equal(0)));
    EXPECT_EQ(image_values(component_containing(mask, 20)), std::vector<int>(20, 0));
    EXPECT_EQ(image_values(component_containing(mask, -1)), std::vector<int>(20, 0));

    ReportCapture capture;
    // Sizes that differ give an all-clear mask of the first image's size. The report comes from
    // the logical operation used inside.
    EXPECT_EQ(image_values(components_touching_seeds(mask, VImage(3, 5))), std::vector<int>(20, 0));
    EXPECT_EQ(capture.last().toStdString(), "VImage::inq_logical_and -- arrays not the same size\n");
    // Here a size mismatch returns the first mask unchanged, instead of a cleared one as in the
    // seeded selection.
    EXPECT_EQ(grow_into_connected(mask, VImage(4, 4)), mask);
    EXPECT_EQ(capture.last().toStdString(), "VImage::inq_logical_or -- arrays not the same size\n");
}

TEST(VConnectedComponents, TwoPassFlagsAndEdgeCases)
{
    const VImage ring = mask_from({".....", ".###.", ".#.#.", ".###.", "....."});
    // The ring keeps one pixel away from each image edge, so it counts as interior and the border
    // selection is empty.
    EXPECT_EQ(image_values(border_regions(ring)), std::vector<int>(25, 0));
    EXPECT_EQ(image_values(interior_regions(ring)), image_values(ring));

    const VImage mixed = mask_from({"#....", "..##.", "..#..", ".....", "...##"});
    // One pixel on an image edge is enough to make a whole region a border region.
    EXPECT_EQ(image_values(border_regions(mixed)), image_values(mask_from({"#....", ".....", ".....", ".....", "...##"})));
    EXPECT_EQ(image_values(interior_regions(mixed)), image_values(mask_from({".....", "..##.", "..#..", ".....", "....."})));

    // The seed in the bottom row of the U reaches both arms, merged late.
    const VImage u = mask_from({"#.#.#", "#.#.#", "###.#"});
    // The seed is pixel 11 in the last row, so the arms scanned earlier can be kept only once
    // their labels have been merged through that row.
    const VBlobVec seeded = seeded_region_blobs(u, mask_from({".....", ".....", ".#..."}));
    ASSERT_EQ(seeded.size(), 2);
    EXPECT_EQ(seeded[1].inq_indices(), (std::vector<std::int32_t>{0, 2, 5, 7, 10, 11, 12}));
    // The width is that of the source image, 5, although the region itself spans just three
    // columns.
    EXPECT_EQ(seeded[1].inq_width(), 5);
    // A seed on the later region alone keeps just that one, renumbered 1.
    const VBlobVec right = seeded_region_blobs(u, mask_from({".....", "....#", "....."}));
    ASSERT_EQ(right.size(), 2);
    EXPECT_EQ(right[1].inq_indices(), (std::vector<std::int32_t>{4, 9, 14}));
    // Without seeds every region is dropped and the background entry alone remains.
    EXPECT_EQ(seeded_region_blobs(u, VImage(3, 5)).size(), 1);

    const VBlobVec empty = region_blobs(VImage(2, 2), true);
    // A blank mask gives the background and one empty region. The flag decides whether entry 0
    // lists the background pixels, 4 with true and none with false.
    ASSERT_EQ(empty.size(), 2);
    EXPECT_EQ(empty[0].size(), 4);
    EXPECT_EQ(empty[1].size(), 0);
    EXPECT_EQ(region_blobs(VImage(2, 2), false)[0].size(), 0);

    ReportCapture capture;
    // Sizes that do not match give a list without even the background entry, unlike a seed mask
    // that is merely blank.
    EXPECT_EQ(seeded_region_blobs(u, VImage(2, 5)).size(), 0);
    EXPECT_EQ(image_values(border_regions(VImage::ones_image(2, 2, 3))), std::vector<int>(4, 0));
    EXPECT_EQ(capture.count(), 2);
}

TEST(VConnectedComponents, BlobListQueries)
{
    const VImage mask = mask_from({"##..#", "....#", "..#.."});
    VConnectedComponents labeller;
    labeller.compute_connected_components(mask, true, false, true);
    const VBlobVec blobs = labeller.inq_blobs();
    ASSERT_EQ(blobs.size(), 4);

    // The limit is strict, so the one-pixel blob is left out. The flag says whether the background
    // entry is kept, which makes the count 3 below.
    const VBlobVec larger = blobs.inq_larger_than(1, false);
    ASSERT_EQ(larger.size(), 2);
    EXPECT_EQ(larger[0], blobs[1]);
    EXPECT_EQ(larger[1], blobs[2]);
    EXPECT_EQ(blobs.inq_larger_than(1, true).size(), 3);
    const VBlobVec smaller = blobs.inq_smaller_than(2);
    ASSERT_EQ(smaller.size(), 1);
    EXPECT_EQ(smaller[0], blobs[3]);

    const VPoint2DVec centroids = blobs.inq_centroids();
    ASSERT_EQ(centroids.size(), 4);
    // Centroids are (x, y) means of pixel positions: columns 0 and 1 of row 0 give (0.5, 0).
    EXPECT_EQ(centroids[1], VPoint2D(0.5, 0));
    EXPECT_EQ(centroids[2], VPoint2D(4, 0.5));
    EXPECT_EQ(centroids[3], VPoint2D(2, 2));
    const std::vector<VRect> rects = blobs.inq_bounding_rects();
    ASSERT_EQ(rects.size(), 4u);
    EXPECT_DOUBLE_EQ(rects[2].inq_leftmost(), 4);
    EXPECT_DOUBLE_EQ(rects[2].inq_topmost(), 0);

    VImage colour(3, 5, 3);
    // Layers follow one another in the linear index, 15 pixels apiece. The value 10 * l + i
    // identifies layer and pixel, for example 29 for pixel 9 of layer 2.
    for (int l = 0; l < 3; ++l)
        for (int i = 0; i < 15; ++i)
            colour.set(i + 15 * l, static_cast<unsigned char>(10 * l + i));
    VBlobVec two;
    // This list has no background entry, and its first blob is read like the second. The order of
    // adding sets the order of the columns: pixels 4 and 9, then 12.
    two.add_blob(blobs[2]);
    two.add_blob(blobs[3]);
    const VArray values = two.inq_pixel_values(colour);
    // One row per layer and one column per blob pixel, 2 + 1 = 3 columns in all.
    ASSERT_EQ(values.inq_no_rows(), 3);
    ASSERT_EQ(values.inq_no_cols(), 3);
    const int pixels[3] = {4, 9, 12};
    for (int l = 0; l < 3; ++l)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(values.inq(l, j), 10 * l + pixels[j]);

    ReportCapture capture;
    EXPECT_EQ(blobs.inq(-1).inq_width(), 0);
    // Four entries make 3 the last valid index. Both bad indices return an empty blob and report
    // once each.
    EXPECT_EQ(blobs.inq(4).size(), 0);
    ASSERT_EQ(capture.count(), 2);
    EXPECT_EQ(capture.last().toStdString(), "VBlobVec::inq -- invalid index\n");
}
