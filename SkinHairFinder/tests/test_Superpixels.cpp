/*
 * Checks the clustering of an image into superpixels and the steps around it. Helpers make seeded
 * or two-colour images, turn them into four-channel floats and run compute_superpixels through a
 * borrowed view; the labels are then held against rules that must hold for any input, such as
 * gapless numbering and 4-connected regions. The clean-up steps (absorbing lone pixels,
 * renumbering components, merging small regions) are also tested alone on tiny label arrays worked
 * out by hand. Rectangles, painting and boundary masks come last, using the same label layout.
 */
#include "SkinHairFinder/Segmenter/Superpixels.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <omp.h>

#include <set>

namespace {

// The view only points into the matrix, so the image must outlive it. The stride is in bytes.
SuperpixelImageView view_of(const cv::Mat& image)
{
    SuperpixelImageView view;
    view.data = image.ptr<float>();
    view.rows = static_cast<unsigned>(image.rows);
    view.columns = static_cast<unsigned>(image.cols);
    view.stride = image.step;
    return view;
}

// B, G, R in [0, 1] with alpha 1, from an 8-bit BGR image.
cv::Mat clustering_image(const cv::Mat& bgr)
{
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    cv::Mat result;
    bgra.convertTo(result, CV_32FC4, 1.0 / 255.0);
    std::vector<cv::Mat> planes;
    cv::split(result, planes);
    // Scaling 255 by 1 / 255 need not give exactly 1 in float, so alpha is set outright.
    planes[3].setTo(1.0f);
    cv::merge(planes, result);
    return result;
}

// At 120 × 150 the ellipse has its centre at (75, 60) and half axes of 50 and 30, tilted by 20
// degrees. Filling without smoothing leaves exactly two colours.
cv::Mat two_colour_image(int rows, int columns)
{
    cv::Mat bgr(rows, columns, CV_8UC3, cv::Scalar(40, 90, 200));
    cv::ellipse(bgr, cv::Point(columns / 2, rows / 2), cv::Size(columns / 3, rows / 4), 20, 0, 360,
                cv::Scalar(200, 180, 30), cv::FILLED);
    return bgr;
}

cv::Mat noise_image(int rows, int columns)
{
    cv::Mat bgr(rows, columns, CV_8UC3);
    cv::RNG rng(12345);
    rng.fill(bgr, cv::RNG::UNIFORM, 0, 256);
    return bgr;
}

cv::Mat segment(const cv::Mat& image, unsigned S, unsigned iterations, unsigned& K)
{
    // The fill value -7 is no valid label, so a pixel that the clustering leaves unwritten shows
    // up in the minimum check. The new matrix is continuous, which lets the rows be passed as one
    // flat array.
    cv::Mat labels(image.rows, image.cols, CV_32SC1, cv::Scalar(-7));
    compute_superpixels(view_of(image), S, 0.1, labels.ptr<int>(), K, iterations);
    return labels;
}

// The labels of the regions that touch region k through a 4-neighbour pair.
std::set<int> brute_force_neighbours(const cv::Mat& labels, int k)
{
    // A set, because a neighbour is usually met at many pixels along the shared edge.
    std::set<int> result;
    for (int y = 0; y < labels.rows; ++y)
        for (int x = 0; x < labels.cols; ++x) {
            if (labels.at<int>(y, x) != k)
                continue;
            const int dx[4] = {-1, 1, 0, 0};
            const int dy[4] = {0, 0, -1, 1};
            for (int j = 0; j < 4; ++j) {
                const int nx = x + dx[j];
                const int ny = y + dy[j];
                if (nx >= 0 && ny >= 0 && nx < labels.cols && ny < labels.rows && labels.at<int>(ny, nx) != k)
                    result.insert(labels.at<int>(ny, nx));
            }
        }
    return result;
}

// States what every segmentation must satisfy: labels run from 0 to K - 1 without gaps, each forms
// one 4-connected region with a matching rectangle, and a region under 2 · S · S pixels may remain
// only if it has no neighbour to merge into. For S = 6 that limit is 72 pixels.
void expect_valid_segmentation(const cv::Mat& labels, unsigned K, unsigned S)
{
    ASSERT_GT(K, 0u);
    double low, high;
    cv::minMaxLoc(labels, &low, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, K - 1.0);
    std::vector<cv::Rect> rects;
    superpixel_rects(labels, K, rects);
    ASSERT_EQ(rects.size(), K);
    for (unsigned k = 0; k < K; ++k) {
        const cv::Mat mask = labels == static_cast<int>(k);
        const int area = cv::countNonZero(mask);
        ASSERT_GT(area, 0) << "label " << k << " is missing";
        cv::Mat components;
        // connectedComponents counts the background as a component too, so one connected region
        // gives 2.
        EXPECT_EQ(cv::connectedComponents(mask, components, 4), 2) << "label " << k << " is not 4-connected";
        EXPECT_EQ(cv::boundingRect(mask), rects[k]) << "label " << k;
        if (static_cast<unsigned>(area) < 2 * S * S) {
            EXPECT_TRUE(brute_force_neighbours(labels, static_cast<int>(k)).empty()) << "small label " << k;
        }
    }
}

} // namespace

TEST(Superpixels, SyntheticImagesGiveCompactConnectedLabels)
{
    struct Case
    {
        const char* name;
        cv::Mat bgr;
        unsigned S;
        unsigned iterations;
    };
    // The last case has 25 pixels against a limit of 2 · 8 · 8 = 128. Every region in it counts as
    // small, so the check passes only if the whole image is one superpixel.
    const Case cases[] = {
        {"two colours", two_colour_image(120, 150), 6, 5},
        {"noise", noise_image(90, 110), 5, 5},
        {"two colours, one iteration", two_colour_image(64, 48), 4, 1},
        {"thin strip", two_colour_image(3, 200), 2, 3},
        {"one column", noise_image(40, 1), 2, 2},
        {"smaller than a seed spacing", noise_image(5, 5), 8, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat image = clustering_image(c.bgr);
        unsigned K = 0;
        const cv::Mat labels = segment(image, c.S, c.iterations, K);
        expect_valid_segmentation(labels, K, c.S);
    }
}

TEST(Superpixels, TwoColourBoundaryIsFollowed)
{
    const cv::Mat bgr = two_colour_image(120, 150);
    unsigned K = 0;
    const cv::Mat labels = segment(clustering_image(bgr), 6, 5, K);
    // Regions need at least 72 of the 18000 pixels, so K can be 250 at most. The lower bound
    // guards against a result so coarse that the check below would say little.
    EXPECT_GT(K, 50u);
    // Almost every superpixel lies on one side of the ellipse's edge.
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    // Row 60, column 75 is the centre of the ellipse. The two colours have clearly different grey
    // values, about 137 inside and 117 outside, so equality with the centre selects the ellipse
    // alone.
    const cv::Mat inside = grey == grey.at<unsigned char>(60, 75);
    int mixed = 0;
    for (unsigned k = 0; k < K; ++k) {
        const cv::Mat mask = labels == static_cast<int>(k);
        const int all = cv::countNonZero(mask);
        const int in = cv::countNonZero(mask & inside);
        // The smaller share may reach a tenth of the area, rounded down: in a superpixel of 72
        // pixels, 7 on the wrong side are accepted and 8 make it mixed.
        if (std::min(in, all - in) > all / 10)
            ++mixed;
    }
    EXPECT_LE(mixed, 2);
}

// Noise gives the clustering many close decisions, so a dependence on thread order would probably
// show. The thread setting is restored because later tests share it.
TEST(Superpixels, ThreadCountDoesNotChangeLabels)
{
    const cv::Mat image = clustering_image(noise_image(130, 170));
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    unsigned K1 = 0;
    const cv::Mat one = segment(image, 5, 4, K1);
    omp_set_num_threads(8);
    unsigned K8 = 0;
    const cv::Mat eight = segment(image, 5, 4, K8);
    omp_set_num_threads(threads);
    EXPECT_EQ(K1, K8);
    EXPECT_EQ(cv::countNonZero(one != eight), 0);
}

TEST(Superpixels, ZeroIterationsGiveOneSuperpixel)
{
    // K starts at a wrong value to prove that it is written even when no iteration runs.
    unsigned K = 99;
    const cv::Mat labels = segment(clustering_image(noise_image(30, 40)), 4, 0, K);
    EXPECT_EQ(K, 1u);
    EXPECT_EQ(cv::countNonZero(labels), 0);
}

TEST(Superpixels, IsolatedPixelsAreAbsorbed)
{
    struct Case
    {
        unsigned columns, rows;
        std::vector<int> labels;
        std::vector<int> expected;
    };
    // A pixel changes only if all four neighbours carry one common label. The first centre 5 is
    // surrounded by 2 and becomes 2; in the second case a 3 on the right keeps it. In the third, 7
    // is absorbed, but 9 has a 2 on its left among 4s and stays. Pixels on the image edge are left
    // alone, so the last two cases, which have no inner pixel, come back unchanged.
    const Case cases[] = {
        {3, 3, {1, 2, 1, 2, 5, 2, 1, 2, 1}, {1, 2, 1, 2, 2, 2, 1, 2, 1}},
        {3, 3, {1, 2, 1, 2, 5, 3, 1, 2, 1}, {1, 2, 1, 2, 5, 3, 1, 2, 1}},
        {5, 3, {0, 2, 0, 4, 0, 2, 7, 2, 9, 4, 0, 2, 0, 4, 0}, {0, 2, 0, 4, 0, 2, 2, 2, 9, 4, 0, 2, 0, 4, 0}},
        {2, 3, {1, 2, 2, 5, 1, 2}, {1, 2, 2, 5, 1, 2}},
        {3, 2, {1, 2, 1, 2, 5, 2}, {1, 2, 1, 2, 5, 2}},
    };
    for (const Case& c : cases) {
        std::vector<int> labels = c.labels;
        absorb_isolated_pixels(labels.data(), c.columns, c.rows);
        EXPECT_EQ(labels, c.expected);
    }
}

TEST(Superpixels, ConnectedComponentsAreNumberedInScanOrder)
{
    // Numbers follow the first pixel of each component in row order. Label 3 falls into three
    // parts, numbered 0, 2 and 3. The 1s at the left edge join the upper ones through the bottom
    // row, so they all share number 1.
    std::vector<int> labels{3, 3, 1, 3, //
                            1, 3, 1, 1, //
                            1, 1, 1, 3};
    EXPECT_EQ(relabel_connected_components(labels.data(), 4, 3), 4u);
    EXPECT_EQ(labels, (std::vector<int>{0, 0, 1, 2, 1, 0, 1, 1, 1, 1, 1, 3}));
}

TEST(Superpixels, SmallRegionsMergeIntoTheCheapestNeighbour)
{
    // Three vertical bands: a (columns 0-3), b (column 4), c (columns 5-9), on a 10 x 4 image.
    // Colours: b matches c exactly unless told otherwise.
    struct Case
    {
        const char* name;
        unsigned threshold;
        float b_colour;
        std::vector<int> expected_band_labels; // label of a, b, c after merging
        unsigned K;
    };
    // Band b is one column of 4 pixels. The size test is strict, so a threshold of 4 keeps it and
    // 5 merges it. After a merge the labels close up: when b joins a, band c drops from 2 to 1.
    const Case cases[] = {
        {"region of exactly the threshold stays", 4, 0.5f, {0, 1, 2}, 3},
        {"one pixel fewer merges into the closer colour", 5, 0.5f, {0, 1, 1}, 2},
        {"closer to a", 5, 0.1f, {0, 0, 1}, 2},
        {"a tie goes to the earlier neighbour", 5, 0.3f, {0, 0, 1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat image(4, 10, CV_32FC4, cv::Scalar(0, 0, 0, 1));
        std::vector<int> labels(40);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 10; ++x) {
                const int band = x < 4 ? 0 : (x == 4 ? 1 : 2);
                labels[static_cast<std::size_t>(y * 10 + x)] = band;
                const float v = band == 0 ? 0.1f : (band == 1 ? c.b_colour : 0.5f);
                image.at<cv::Vec4f>(y, x) = cv::Vec4f(v, v, v, 1);
            }
        // The tie case: b at 0.3 lies equally far from 0.1 and 0.5, and a is listed first.
        EXPECT_EQ(merge_small_regions(view_of(image), labels.data(), 3, c.threshold), c.K);
        for (int x = 0; x < 10; ++x) {
            const int band = x < 4 ? 0 : (x == 4 ? 1 : 2);
            EXPECT_EQ(labels[static_cast<std::size_t>(x)], c.expected_band_labels[static_cast<std::size_t>(band)])
                << "column " << x;
        }
    }
    // A small region without neighbours stays.
    cv::Mat image(2, 2, CV_32FC4, cv::Scalar(0, 0, 0, 1));
    std::vector<int> single(4, 0);
    // Four pixels are far below 100, but with a single region there is nothing to merge with, so K
    // stays 1.
    EXPECT_EQ(merge_small_regions(view_of(image), single.data(), 1, 100), 1u);
}

TEST(Superpixels, PaintingAndBoundaries)
{
    cv::Mat labels = (cv::Mat_<int>(3, 4) << 0, 0, 1, 1, //
                      0, 1, 1, 2, //
                      2, 2, 2, 2);
    std::vector<cv::Rect> rects;
    superpixel_rects(labels, 3, rects);
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[1], cv::Rect(1, 0, 3, 2));
    cv::Mat map(3, 4, CV_8UC1, cv::Scalar(0));
    // The rectangle of label 1 covers six pixels, two of which belong to labels 0 and 2. Only the
    // four with the right label may be painted.
    paint_superpixel(map, labels, rects[1], 1, 200);
    EXPECT_EQ(cv::countNonZero(map), 4);
    EXPECT_EQ(map.at<unsigned char>(1, 1), 200);
    EXPECT_EQ(map.at<unsigned char>(0, 1), 0);
    cv::Mat values(3, 4, CV_32FC1, cv::Scalar(0));
    paint_superpixel_float(values, labels, rects[2], 2, 0.5f);
    // Label 2 has five pixels, one in row 1 and four in row 2, and 5 · 0.5 = 2.5 is exact in
    // binary, so equality is fine.
    EXPECT_EQ(cv::sum(values)[0], 2.5);
    cv::Mat colour(3, 4, CV_8UC3, cv::Scalar(0, 0, 0));
    paint_superpixel_colour(colour, labels, rects[0], 0, {1, 2, 3});
    EXPECT_EQ(colour.at<cv::Vec3b>(1, 0), cv::Vec3b(1, 2, 3));

    cv::Mat mask;
    const cv::Mat uniform(3, 3, CV_32SC1, cv::Scalar(4));
    superpixel_boundary_mask(mask, uniform.ptr<int>(), 3, 3);
    EXPECT_EQ(cv::countNonZero(mask), 0);
    // The size arguments are columns, then rows, the reverse of the cv::Mat constructor.
    superpixel_boundary_mask(mask, labels.ptr<int>(), 4, 3);
    // Neighbours are found by linear index: the last pixel of row 0 sees the first of row 1.
    const cv::Mat expected = (cv::Mat_<unsigned char>(3, 4) << 255, 255, 255, 255, //
                              255, 255, 255, 255, //
                              255, 255, 255, 255);
    // Diagonal neighbours count as well. The last pixel has label 2 to its left and above it; only
    // the 1 diagonally up and to the left differs, and that is enough to mark it.
    EXPECT_EQ(cv::countNonZero(mask != expected), 0);
}
