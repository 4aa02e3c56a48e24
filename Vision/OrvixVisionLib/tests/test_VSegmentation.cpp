/*
 * Checks label maps and the queries, statistics and edits built on them. Small hand-written maps
 * fix the edge cases, while seeded random maps are compared with brute-force loops or with
 * OpenCV's connected components. Results per segment are laid out with one column per label, so a
 * label without pixels still has a column. Several tests also check that cached bounding boxes
 * stay in step with the map, and that bad input gives a report together with an empty or fallback
 * result.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Segmentation/VPalette.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentation.h"

#include "ReportCapture.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <map>
#include <random>
#include <set>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// Turns nested lists into a label map, with the width taken from the first row. Each further row
// must be at least that long, as the loop reads it without a check; no rows give a 0 x 0 map.
VArrayInt map_of(const std::vector<std::vector<int>>& rows)
{
    VArrayInt map(static_cast<int>(rows.size()), rows.empty() ? 0 : static_cast<int>(rows[0].size()));
    for (int y = 0; y < map.inq_no_rows(); ++y)
        for (int x = 0; x < map.inq_no_cols(); ++x)
            map.set(y, x, rows[y][x]);
    return map;
}

// A random label map of `labels` labels in blocks, so segments are ragged.
VArrayInt random_map(int rows, int cols, int labels, unsigned seed)
{
    // The seed makes a run repeatable, but the standard leaves the distribution's algorithm open,
    // so another standard library may give another map. Tests should therefore compare with values
    // computed from the map, not with fixed numbers.
    std::mt19937 engine(seed);
    std::uniform_int_distribution<int> pick(0, labels - 1);
    VArrayInt map(rows, cols);
    // Even rows draw a new label at each pixel. Odd rows draw only at x = 0, 3, 6 and so on, and
    // copy the left neighbour in between, which gives runs of three.
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            map.set(y, x, (x % 3 == 0 || y % 2 == 0) ? pick(engine) : map.inq(y, x > 0 ? x - 1 : 0));
    return map;
}

// Pixels are whole numbers from 0 to 255, so each falls exactly into one of 256 histogram bins.
VArray random_image(int rows, int cols, int layers, unsigned seed)
{
    std::mt19937 engine(seed);
    std::uniform_int_distribution<int> pick(0, 255);
    VArray image(rows, cols, layers);
    for (int i = 0; i < image.inq_length(); ++i)
        image(i) = pick(engine);
    return image;
}

} // namespace

// One map with the number of segments it should give and whether building it should raise a
// report.
struct ConstructionCase
{
    std::vector<std::vector<int>> map;
    int segments;
    bool reported;
};

TEST(VSegmentation, ConstructionEdgeCases)
{
    // The count is the highest label plus one, whether or not lower labels occur: a lone 5 gives 6
    // segments. A negative label is reported and replaced, so {-3, 1} still gives 2.
    const ConstructionCase cases[] = {
        {{{0, 0}, {0, 0}}, 1, false},
        {{{0, 2}, {1, 2}}, 3, false},
        {{{-3, 1}}, 2, true},
        {{{5}}, 6, false},
    };
    for (const auto& c : cases) {
        ReportCapture capture;
        const VSegmentation s(map_of(c.map));
        EXPECT_EQ(s.inq_no_segments(), c.segments);
        EXPECT_EQ(capture.count() > 0, c.reported);
        EXPECT_GE(s.inq_segment_map().inq_min(), 0);
    }
    // An explicit 0 x 0 map counts as one segment, unlike a default-constructed object, which has
    // none.
    EXPECT_EQ(VSegmentation(VArrayInt(0, 0)).inq_no_segments(), 1);
    EXPECT_EQ(VSegmentation().inq_no_segments(), 0);

    // Extra layers: the first is kept, with a report.
    VArrayInt layered(2, 2, 2);
    // The 7 is in the second layer and the 1 in the first. Two segments show that only the first
    // layer was counted, as the 7 would have given eight.
    layered.set(0, 0, 1, 7);
    layered.set(1, 1, 0, 1);
    ReportCapture capture;
    const VSegmentation s(layered);
    EXPECT_EQ(s.inq_segment_map().inq_no_layers(), 1);
    EXPECT_EQ(s.inq_no_segments(), 2);
    EXPECT_TRUE(capture.last().contains("more than one layer"));

    // A given count that differs is reported and kept.
    ReportCapture count_capture;
    const VSegmentation counted(map_of({{0, 1}}), 4);
    EXPECT_EQ(counted.inq_no_segments(), 4);
    EXPECT_TRUE(count_capture.last().contains("no_segments different"));
    // Labels 2 and 3 exist only through the given count, so they have size 0 rather than being out
    // of range.
    EXPECT_EQ(counted.inq_segment_sizes().inq(3), 0);
}

TEST(VSegmentation, SimpleQueries)
{
    const VSegmentation s(map_of({{0, 0, 1}, {2, 1, 1}}));
    EXPECT_EQ(s.inq_label_row().inq_no_rows(), 1);
    // The map is flattened row by row to 0, 0, 1, 2, 1, 1, so index 3 is the first pixel of the
    // second row.
    EXPECT_EQ(s.inq_label_row().inq(0, 3), 2);
    const VArrayInt sizes = s.inq_segment_sizes();
    EXPECT_EQ(sizes.inq(0), 2);
    EXPECT_EQ(sizes.inq(1), 3);
    EXPECT_EQ(sizes.inq(2), 1);
    // Coordinates are cut down to whole pixels: (2.9, 1.2) is column 2, row 1.
    EXPECT_EQ(s.inq_label_at(VPoint2D(2.9, 1.2)), 1);
    {
        ReportCapture capture;
        // The map is three columns wide, so x = 3.0 is already outside. Each point outside gives
        // -1 and a report of its own.
        EXPECT_EQ(s.inq_label_at(VPoint2D(3.0, 0.0)), -1);
        EXPECT_EQ(s.inq_label_at(VPoint2D(0.0, -1.5)), -1);
        EXPECT_EQ(capture.count(), 2);
    }
    const VSegmentation mask = s.inq_segment_mask(1);
    EXPECT_EQ(mask.inq_no_segments(), 2);
    EXPECT_EQ(mask.inq_segment_map().inq(1, 1), 1);
    // A label that does not occur gives a mask of zeros only, hence one segment.
    EXPECT_EQ(s.inq_segment_mask(7).inq_no_segments(), 1);

    // Segment 1 covers columns 1 to 2 and rows 0 to 1. Both ends count, so the width is 2 - 1 + 1
    // = 2.
    const VRect rect = s.inq_bounding_rect(1);
    EXPECT_DOUBLE_EQ(rect.width, 2.0);
    EXPECT_DOUBLE_EQ(rect.height, 2.0);
    EXPECT_DOUBLE_EQ(rect.inq_top_left().x, 1.0);
    EXPECT_DOUBLE_EQ(rect.inq_top_left().y, 0.0);
    // An unknown label gives a rectangle without width.
    EXPECT_DOUBLE_EQ(s.inq_bounding_rect(5).width, 0.0);

    const VArray centres = s.inq_segment_centres();
    // The centre is that of the bounding box, (1 + 2) / 2 = 1.5, and not the mean of the pixels,
    // which would be 5 / 3. Row 0 holds x and row 1 holds y.
    EXPECT_DOUBLE_EQ(centres(0, 1), 1.5);
    EXPECT_DOUBLE_EQ(centres(1, 1), 0.5);
    const VArray normalised = s.inq_segment_centres_normalised();
    // Normalising divides by the map's size: 1.5 / 3 columns and 0.5 / 2 rows.
    EXPECT_DOUBLE_EQ(normalised(0, 1), 0.5);
    EXPECT_DOUBLE_EQ(normalised(1, 1), 0.25);
    EXPECT_DOUBLE_EQ(s.inq_segment_top_left()(0, 2), 0.0);
    EXPECT_DOUBLE_EQ(s.inq_segment_top_left()(1, 2), 1.0);

    const VArray m = s.inq_mask_of_segments({0, 2});
    // Segments 0 and 2 have 2 + 1 pixels, and each adds 1 to the sum.
    EXPECT_DOUBLE_EQ(m(0, 0) + m(0, 1) + m(0, 2) + m(1, 0) + m(1, 1) + m(1, 2), 3.0);

    // The cached boxes answer the same.
    VSegmentation cached = s;
    cached.update_bounding_boxes();
    EXPECT_EQ(cached.inq_bounding_rect(1).width, rect.width);
    EXPECT_EQ(cached.inq_segment_centres(), centres);
}

TEST(VSegmentation, StatisticsMatchBruteForce)
{
    const int rows = 13, cols = 17, segments = 6;
    // The count is passed explicitly so that the results have six columns even if the highest
    // label was never drawn. The expected values below use 0 for a label without pixels.
    const VSegmentation s(random_map(rows, cols, segments, 3), segments);
    const VArray image = random_image(rows, cols, 3, 4);
    const int n = rows * cols;
    std::vector<std::vector<double>> sum(3, std::vector<double>(segments, 0.0));
    std::vector<int> count(segments, 0);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const int l = s.inq_segment_map().inq(y, x);
            ++count[l];
            for (int c = 0; c < 3; ++c)
                sum[c][l] += image(y, x, c);
        }
    const VArray means = s.inq_mean_color(image);
    const VArray stds = s.inq_std_color(image, means);
    ASSERT_EQ(means.inq_no_rows(), 3);
    ASSERT_EQ(means.inq_no_cols(), segments);
    for (int l = 0; l < segments; ++l)
        for (int c = 0; c < 3; ++c) {
            const double mean = count[l] ? sum[c][l] / count[l] : 0.0;
            EXPECT_NEAR(means(c, l), mean, 1e-9);
            double sq = 0.0;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < cols; ++x)
                    if (s.inq_segment_map().inq(y, x) == l)
                        sq += (image(y, x, c) - mean) * (image(y, x, c) - mean);
            // The deviation divides by the number of pixels, not by one less, so a segment of one
            // pixel gives 0.
            EXPECT_NEAR(stds(c, l), count[l] ? std::sqrt(sq / count[l]) : 0.0, 1e-9);
        }

    // The feature-rows form (F x N) gives the same means.
    VArray columns(3, n);
    // Linear indexing runs row by row through one layer and then on to the next. With n = 221,
    // pixel (4, 5) is p = 4 * 17 + 5 = 73, and its value in layer 2 is at 73 + 442 = 515.
    for (int c = 0; c < 3; ++c)
        for (int p = 0; p < n; ++p)
            columns(c, p) = image(p + n * c);
    EXPECT_EQ(s.inq_mean_color(columns), means);

    const VArray hist = s.inq_histogram_color(image, 1);
    ASSERT_EQ(hist.inq_no_rows(), 256);
    for (int l = 0; l < segments; ++l) {
        std::vector<int> bins(256, 0);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                if (s.inq_segment_map().inq(y, x) == l)
                    ++bins[static_cast<int>(image(y, x, 1))];
        for (int b = 0; b < 256; ++b)
            ASSERT_EQ(hist(b, l), bins[b]);
    }
    {
        ReportCapture capture;
        // Layer 3 is past the last one, 2, and the means have two rows for three layers. Each call
        // must report and return an empty array.
        EXPECT_TRUE(s.inq_histogram_color(image, 3).is_empty());
        EXPECT_TRUE(s.inq_std_color(image, VArray(2, segments)).is_empty());
        EXPECT_EQ(capture.count(), 2);
    }

    // Label votes.
    VArray labels(rows, cols);
    for (int i = 0; i < n; ++i)
        labels(i) = (i * 7) % 4;
    const VArray votes = s.inq_label_assignment(labels);
    const VArray shares = s.inq_label_assignment_percentage(labels);
    for (int l = 0; l < segments; ++l) {
        std::vector<int> c(4, 0);
        for (int p = 0; p < n; ++p)
            if (s.inq_segment_map().inq(p / cols, p % cols) == l)
                ++c[static_cast<int>(labels(p))];
        int best = 0;
        // The strict comparison leaves a tie with the lower label, which is the rule the vote has
        // to follow. A segment without pixels votes 0 for the same reason.
        for (int k = 1; k < 4; ++k)
            if (c[k] > c[best])
                best = k;
        EXPECT_EQ(votes(0, l), best);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(shares(k, l), count[l] ? double(c[k]) / count[l] : 0.0, 1e-12);
    }
    {
        ReportCapture capture;
        // The label image must match the map in both directions: one row too many or one column
        // too few is refused.
        EXPECT_TRUE(s.inq_label_assignment(VArray(rows + 1, cols)).is_empty());
        EXPECT_TRUE(s.inq_label_assignment_percentage(VArray(rows, cols - 1)).is_empty());
        EXPECT_EQ(capture.count(), 2);
    }

    // Boundary differences against all neighbouring pairs.
    const VArray d = s.inq_boundary_differences(image);
    std::map<std::pair<int, int>, std::pair<double, int>> acc;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            for (auto [dy, dx] : {std::pair{0, 1}, std::pair{1, 0}}) {
                // Looking only right and down visits each adjacent pair of pixels once; pairs that
                // would leave the image are skipped.
                if (y + dy >= rows || x + dx >= cols)
                    continue;
                int a = s.inq_segment_map().inq(y, x), b = s.inq_segment_map().inq(y + dy, x + dx);
                if (a == b)
                    continue;
                double e = 0.0;
                for (int c = 0; c < 3; ++c)
                    e += std::pow(image(y, x, c) - image(y + dy, x + dx, c), 2);
                // The pair is entered under both orders, so the expected matrix is symmetric
                // although the scan meets it once.
                for (auto key : {std::pair{a, b}, std::pair{b, a}}) {
                    acc[key].first += e;
                    acc[key].second += 1;
                }
            }
    for (int a = 0; a < segments; ++a)
        for (int b = 0; b < segments; ++b) {
            // An entry is the mean, over the shared boundary, of the squared colour distance
            // summed over the layers. Segments that do not touch have -1, and so has the diagonal,
            // since pairs inside one segment are skipped above.
            const auto it = acc.find({a, b});
            EXPECT_NEAR(d(a, b), it == acc.end() ? -1.0 : it->second.first / it->second.second, 1e-9);
        }

    // Neighbour sets: the right and below pairs inside rows - 1 x cols - 1.
    const auto neighbours = s.inq_neighbours(1);
    for (int a = 0; a < segments; ++a) {
        // A segment belongs to its own neighbour set.
        std::set<int> expected{a};
        // The scan stops before the last row and column, though it looks into them from the pixels
        // above and to the left. A contact lying wholly along the last row or column is therefore
        // not counted.
        for (int y = 0; y + 1 < rows; ++y)
            for (int x = 0; x + 1 < cols; ++x) {
                const int p = s.inq_segment_map().inq(y, x);
                for (int q : {s.inq_segment_map().inq(y, x + 1), s.inq_segment_map().inq(y + 1, x)}) {
                    if (p == a)
                        expected.insert(q);
                    if (q == a)
                        expected.insert(p);
                }
            }
        EXPECT_EQ(neighbours[a], expected);
    }

    const VArray mean_image = s.inq_mean_image(image);
    EXPECT_DOUBLE_EQ(mean_image(4, 5, 2), means(2, s.inq_segment_map().inq(4, 5)));
    const VArray random_colours = s.inq_random_color_image();
    // The random colours are the same on repeated calls, so pictures of one segmentation can be
    // compared.
    EXPECT_EQ(random_colours, s.inq_random_color_image());
    // The darkest value allowed is 0.2 * 255 = 51, less a small allowance for rounding.
    EXPECT_GE(random_colours.inq_min(), 0.2 * 255 - 1e-9);
}

TEST(VSegmentation, NeighbourEdgeCases)
{
    const auto one = VSegmentation(map_of({{0}})).inq_neighbours(1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], std::set<int>{0});
    // Touching only along the last row or only along the last column.
    const auto last_row = VSegmentation(map_of({{0, 0}, {1, 2}})).inq_neighbours(1);
    EXPECT_EQ(last_row[1].count(2), 0u);
    const auto last_col = VSegmentation(map_of({{0, 1}, {0, 2}})).inq_neighbours(1);
    EXPECT_EQ(last_col[1].count(2), 0u);
    // A chain 0-1-2-3: two steps reach two segments away.
    const auto chain = VSegmentation(map_of({{0, 1, 2, 3, 3}, {0, 1, 2, 3, 3}})).inq_neighbours(2);
    EXPECT_EQ(chain[0], (std::set<int>{0, 1, 2}));
    // With zero steps the set holds just the segment itself.
    EXPECT_EQ(VSegmentation(map_of({{0, 1}})).inq_neighbours(0)[0], std::set<int>{0});
    // A single segment has no boundary, so the 1 x 1 result holds only -1.
    EXPECT_EQ(VSegmentation(map_of({{0, 0}, {0, 0}})).inq_boundary_differences(VArray(2, 2, 3)), VArray(1, 1) - 1.0);
}

TEST(VSegmentation, RelabelConnectedComponentsMatchesOpenCV)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        const int rows = 19, cols = 23;
        VSegmentation s(random_map(rows, cols, 3, seed));
        const VArrayInt before = s.inq_segment_map();
        s.relabel_connected_components();
        // The partition of cv::connectedComponents run on each label's
        // mask, 4-connected; numbers follow the raster order of first pixels.
        std::map<std::pair<int, int>, int> cv_to_ours;
        int next = 0;
        std::vector<cv::Mat> components(3);
        // Each label gets a mask of its own because connectedComponents() only separates zero from
        // nonzero; run on the label map itself it would join touching segments.
        for (int l = 0; l < 3; ++l) {
            cv::Mat mask(rows, cols, CV_8U);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < cols; ++x)
                    mask.at<unsigned char>(y, x) = before.inq(y, x) == l ? 1 : 0;
            cv::connectedComponents(mask, components[l], 4, CV_32S);
        }
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                const int l = before.inq(y, x);
                // Component numbers start again in each mask, so the label has to be part of the
                // key. Otherwise component 1 of label 0 and component 1 of label 2 would be taken
                // for the same segment.
                const auto key = std::pair{l, components[l].at<int>(y, x)};
                auto it = cv_to_ours.find(key);
                // The first pixel seen of a component gives it the next free number, which
                // reproduces raster order. Later pixels must then find that same number.
                if (it == cv_to_ours.end())
                    it = cv_to_ours.emplace(key, next++).first;
                ASSERT_EQ(s.inq_segment_map().inq(y, x), it->second);
            }
        EXPECT_EQ(s.inq_no_segments(), next);
    }
    // Same label meeting only diagonally: two segments.
    VSegmentation diagonal(map_of({{1, 0}, {0, 1}}));
    diagonal.relabel_connected_components();
    EXPECT_EQ(diagonal.inq_no_segments(), 4);
}

TEST(VSegmentation, MergeAndRemove)
{
    // A one-pixel segment inside a 99-pixel one.
    VArrayInt map(10, 10);
    map.set(4, 4, 1);
    VSegmentation s(map);
    // No segment is smaller than 0 pixels, so nothing may merge yet.
    s.merge_small_segments(0);
    EXPECT_EQ(s.inq_no_segments(), 2);
    // The single pixel is below 10 and joins the segment around it. The labels must then be dense
    // again, with 0 as the only one.
    s.merge_small_segments(10);
    EXPECT_EQ(s.inq_no_segments(), 1);
    EXPECT_EQ(s.inq_segment_map().inq_max(), 0);

    // A single segment below the minimum ends.
    VSegmentation tiny(map_of({{0, 0}}));
    // Two pixels are below the limit, but there is no neighbour to merge with. The call has to
    // return rather than keep looking for one.
    tiny.merge_small_segments(10);
    EXPECT_EQ(tiny.inq_no_segments(), 1);

    // Several small segments: labels stay dense and every segment reaches
    // the minimum.
    VSegmentation ragged(random_map(20, 20, 8, 9));
    // The pieces are separated first, so small fragments count by themselves. The boxes are cached
    // before merging, so that the last check of this part shows the cache shrinking along with the
    // segments.
    ragged.relabel_connected_components();
    ragged.update_bounding_boxes();
    ragged.merge_small_segments(15);
    const VArrayInt sizes = ragged.inq_segment_sizes();
    EXPECT_GE(sizes.inq_min(), 15);
    EXPECT_EQ(ragged.inq_segment_map().inq_max(), ragged.inq_no_segments() - 1);
    EXPECT_EQ(ragged.inq_bbox_min().inq_no_cols(), ragged.inq_no_segments());

    VSegmentation gaps(map_of({{0, 3}, {3, 5}}));
    // Labels 0, 3 and 5 become 0, 1 and 2, keeping their order. The return value tells whether
    // anything changed, so a second call gives false.
    EXPECT_TRUE(gaps.remove_empty_segments());
    EXPECT_EQ(gaps.inq_no_segments(), 3);
    EXPECT_EQ(gaps.inq_segment_map().inq(1, 1), 2);
    EXPECT_FALSE(gaps.remove_empty_segments());

    // Similar segments merge: two flat halves of nearly the same colour, a
    // third of a far colour stays.
    VArray image(4, 6, 3);
    VArrayInt halves(4, 6);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            // Columns are paired into labels 0, 1 and 2 with colours 100, 102 and 200. The first
            // two merge into 0, and the far colour moves down from 2 to 1 to keep the labels
            // dense.
            halves.set(y, x, x / 2);
            for (int c = 0; c < 3; ++c)
                image(y, x, c) = x < 2 ? 100 : x < 4 ? 102 : 200;
        }
    VSegmentation similar(halves);
    similar.merge_similar_segments(image);
    EXPECT_EQ(similar.inq_no_segments(), 2);
    EXPECT_EQ(similar.inq_segment_map().inq(0, 3), 0);
    EXPECT_EQ(similar.inq_segment_map().inq(0, 5), 1);
}

TEST(VSegmentation, BoundingBoxesAfterSplitAgreeWithAScan)
{
    // Segment 2 lies inside segment 0's box, as a part split off it does.
    VSegmentation s(map_of({{0, 2, 0}, {0, 0, 1}}));
    s.update_bounding_boxes();
    // The boxes from the full scan are kept as the reference, since the partial update must leave
    // the same result.
    const VArrayInt min_before = s.inq_bbox_min();
    const VArrayInt max_before = s.inq_bbox_max();
    EXPECT_TRUE(s.update_bounding_boxes_after_split(0, 2));
    EXPECT_EQ(s.inq_bbox_min(), min_before);
    EXPECT_EQ(s.inq_bbox_max(), max_before);
    // Row 0 holds x and row 1 holds y, with inclusive maxima. Segment 2 is the single pixel (1,
    // 0), while segment 0 reaches x = 2.
    EXPECT_EQ(s.inq_bbox_min().inq(0, 2), 1);
    EXPECT_EQ(s.inq_bbox_max().inq(1, 2), 0);
    EXPECT_EQ(s.inq_bbox_max().inq(0, 0), 2);
    // Without a cache there is nothing to update.
    EXPECT_FALSE(VSegmentation(map_of({{0, 1}})).update_bounding_boxes_after_split(0, 1));
}

TEST(VSegmentation, PaletteColourImage)
{
    // Every label byte is drawn in the display palette's colour of that index.
    VArray labels(3, 4);
    // The values include both ends of the byte range as well as repeats, so equal labels must get
    // equal colours.
    const int values[] = {0, 1, 2, 3, 17, 100, 200, 255, 5, 5, 0, 254};
    for (int i = 0; i < 12; ++i)
        labels(i) = values[i];
    const VArray coloured(inq_palette_color_image(VImage(labels)));
    ASSERT_EQ(coloured.inq_no_layers(), 3);
    ASSERT_EQ(coloured.inq_no_rows(), 3);
    const VPalette palette = VPalette::distinct_palette();
    for (int i = 0; i < 12; ++i) {
        const VColorRGB colour = palette.inq(values[i]);
        // The image has 12 pixels, so the layers start at 0, 12 and 24 and hold red, green and
        // blue.
        EXPECT_EQ(coloured(i), colour.inq_red());
        EXPECT_EQ(coloured(i + 12), colour.inq_green());
        EXPECT_EQ(coloured(i + 24), colour.inq_blue());
    }
}
