/*
 * Checks the feature vectors that SuperpixelFeatureMaps builds for superpixels, single pixels and
 * whole images. Nearly every test starts from test_options and the seeded test_image, changes a
 * few settings, builds the maps once and queries them with a label matrix and a rectangle. A
 * superpixel vector is a run of optional blocks in fixed order (texture codes with deviations,
 * orientation, Lab histogram, B G R, H S V, offsets) closed by the pixel count, so switching a
 * block off shifts the indices after it. Expected values come from plain loops or hand arithmetic,
 * and the batch functions are compared across thread counts.
 */
#include "SkinHairFinder/Segmenter/SegmenterOptions.h"
#include "SkinHairFinder/Segmenter/SuperpixelFeatureMaps.h"
#include "SkinHairFinder/Segmenter/Superpixels.h"
#include "SkinHairFinder/Segmenter/TextureOperators.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <omp.h>

#include <numeric>
#include <stdexcept>

namespace {

// The include_ switches are not set here, so tests that leave them alone depend on their defaults
// being on: OnePixelSuperpixel counts on all 104 entries. The small bin counts keep the block
// offsets easy to work out by hand.
FeatureOptions test_options()
{
    FeatureOptions o;
    o.lbp_mapping_type = 1;
    o.lbp_sample_num = 8;
    o.lbp_sign_threshold = 0.0f;
    o.lbp_radius = 1;
    o.lbp_features_type = 0;
    o.local_hist_radius = 2;
    o.var_num_bins = 4;
    o.var_max_val = 120.0;
    o.multiorient_first_step = 1;
    o.multiorient_num_levels = 2;
    o.multiorient_window_rad = 2;
    o.multiorient_region_level_bins = 8;
    o.color_square_bins = 4;
    return o;
}

// The generator is seeded with a constant, so every call with the same size returns the same
// pixels, and a test may call it again instead of keeping the image. The upper bound of the
// uniform fill is exclusive, giving bytes 0 to 255.
cv::Mat test_image(int rows = 24, int columns = 32)
{
    cv::Mat bgr(rows, columns, CV_8UC3);
    cv::RNG rng(8);
    rng.fill(bgr, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(bgr, bgr, cv::Size(3, 3), 1.0);
    return bgr;
}

// The caller must keep start + count within the vector. The 0.0f start value makes the sum run in
// float, like the entries themselves.
float block_sum(const std::vector<float>& v, int start, int count)
{
    return std::accumulate(v.begin() + start, v.begin() + start + count, 0.0f);
}

} // namespace

// Each row of the table switches blocks on or off and adds up the lengths that remain. With
// everything on this is 63 + 16 + 16 + 3 + 3 + 2 + 1 = 104. The count is present in every row, so
// even with all blocks off the length is 1, and an unknown texture type adds no entries instead of
// failing.
TEST(SuperpixelFeatureMaps, VectorLengthFollowsOptions)
{
    struct Case
    {
        const char* name;
        bool lbp, multiorient, lab, rgb, hsv, dist;
        int features_type;
        int expected;
    };
    // LBP: 59 code bins + 4 deviation bins per map; orientation 2 × 8; colour 16.
    const Case cases[] = {
        {"everything", true, true, true, true, true, true, 0, 63 + 16 + 16 + 3 + 3 + 2 + 1},
        {"no LBP", false, true, true, true, true, true, 0, 16 + 16 + 3 + 3 + 2 + 1},
        {"no orientation", true, false, true, true, true, true, 0, 63 + 16 + 3 + 3 + 2 + 1},
        {"Cr and Cb", true, false, false, false, false, false, 1, 2 * 63 + 1},
        {"only the count", false, false, false, false, false, false, 0, 1},
        {"unknown texture type", true, false, false, false, false, false, 9, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeatureOptions o = test_options();
        o.include_lbp = c.lbp;
        o.include_multiorient = c.multiorient;
        o.include_color_lab = c.lab;
        o.include_color_rgb = c.rgb;
        o.include_color_hsv = c.hsv;
        o.include_dist = c.dist;
        o.lbp_features_type = c.features_type;
        const SuperpixelFeatureMaps maps(test_image(), o, cv::Point(5, 5), true);
        EXPECT_EQ(maps.feature_count(), c.expected);
        // One label covers the whole image, so the closing count must be 24 · 32 = 768.
        const cv::Mat labels(24, 32, CV_32SC1, cv::Scalar(0));
        std::vector<float> v;
        maps.superpixel_features(v, labels, 0, cv::Rect(0, 0, 32, 24));
        ASSERT_EQ(v.size(), static_cast<std::size_t>(c.expected));
        EXPECT_EQ(v.back(), 24.0f * 32.0f);
    }
}

// With a single pixel each histogram can hold only one entry and each mean is the pixel's own
// value, so the blocks can be checked exactly. Block starts are 0 codes, 59 deviations, 63
// orientation, 79 Lab histogram, 95 B G R, 98 H S V, 101 offsets and 103 count.
TEST(SuperpixelFeatureMaps, OnePixelSuperpixel)
{
    const cv::Mat image = test_image();
    const SuperpixelFeatureMaps maps(image, test_options(), cv::Point(20, 3), true);
    cv::Mat labels(24, 32, CV_32SC1, cv::Scalar(0));
    labels.at<int>(7, 9) = 1;
    std::vector<float> v;
    // The rectangle is given as x, y while at<int> takes row, column: (9, 7) here is the pixel set
    // at (7, 9) above.
    maps.superpixel_features(v, labels, 1, cv::Rect(9, 7, 1, 1));
    ASSERT_EQ(v.size(), 104u);
    EXPECT_EQ(block_sum(v, 0, 59), 1.0f);  // one code
    EXPECT_EQ(block_sum(v, 59, 4), 1.0f);  // one deviation
    for (int l = 0; l < 2; ++l) {
        int filled = 0;
        for (int b = 0; b < 8; ++b)
            filled += v[static_cast<std::size_t>(63 + l * 8 + b)] != 0;
        // At most one, not exactly one: a pixel whose magnitude is 0 leaves all eight bins empty.
        EXPECT_LE(filled, 1);
        // The entry equals the pixel's magnitude from the pyramid and the table.
        const cv::Vec2b uv = maps.orientation_pyramid.at<cv::Vec2b>(maps.pyramid_border + l * maps.level_height + 7,
                                                                    maps.pyramid_border + 9);
        // The two pyramid channels are signed bytes stored in unsigned ones. Adding 128 moves
        // -128..127 to table indices 0..255; the second channel picks the row and the first the
        // column. The entry holds the bin, then the weight.
        const cv::Vec2b entry = maps.orientation_table.at<cv::Vec2b>(schar(uv[1]) + 128, schar(uv[0]) + 128);
        EXPECT_EQ(v[static_cast<std::size_t>(63 + l * 8 + entry[0])], float(entry[1]));
    }
    EXPECT_EQ(block_sum(v, 79, 16), 1.0f);
    const cv::Vec3b bgr = image.at<cv::Vec3b>(7, 9);
    cv::Mat hsv;
    cv::cvtColor(image, hsv, cv::COLOR_BGR2HSV);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(v[static_cast<std::size_t>(95 + c)], float(bgr[c]));
        EXPECT_EQ(v[static_cast<std::size_t>(98 + c)], float(hsv.at<cv::Vec3b>(7, 9)[c]));
    }
    // The centre is the corner plus half the side in integer division, and 1 / 2 is 0, so the
    // offsets are 20 - 9 = 11 and 3 - 7 = -4.
    EXPECT_EQ(v[101], 20.0f - (9 + 0));
    EXPECT_EQ(v[102], 3.0f - (7 + 0));
    EXPECT_EQ(v[103], 1.0f);
}

// Sides of 5 and 3 give halves 2 and 1, so the centre is (12, 5) and the offsets from (20, 0) are
// 8 and -5. The sign is reference point minus centre, hence negative when the superpixel lies
// below the point.
TEST(SuperpixelFeatureMaps, OffsetsUseTheRectangleCentre)
{
    FeatureOptions o = test_options();
    o.include_lbp = false;
    o.include_multiorient = false;
    o.include_color_lab = false;
    const SuperpixelFeatureMaps maps(test_image(), o, cv::Point(20, 0), true);
    cv::Mat labels(24, 32, CV_32SC1, cv::Scalar(0));
    // The region fills its rectangle, which makes the count 5 · 3 = 15.
    labels(cv::Rect(10, 4, 5, 3)).setTo(1);
    std::vector<float> v;
    maps.superpixel_features(v, labels, 1, cv::Rect(10, 4, 5, 3));
    // Without the colour histogram the offsets and the count follow directly; the six
    // reserved mean entries stay 0 at the end.
    ASSERT_EQ(v.size(), 9u);
    EXPECT_EQ(v[0], 20.0f - (10 + 2));
    EXPECT_EQ(v[1], 0.0f - (4 + 1));
    EXPECT_EQ(v[2], 15.0f);
    for (std::size_t i = 3; i < 9; ++i)
        EXPECT_EQ(v[i], 0.0f);
}

// With orientation off, the colour histogram starts at 63 and has 16 · 16 = 256 entries.
TEST(SuperpixelFeatureMaps, ColourBinsAndDeviationRange)
{
    FeatureOptions o = test_options();
    o.include_multiorient = false;
    o.color_square_bins = 16;
    o.var_max_val = 1.0; // every deviation of the noise lies at or above the range
    SuperpixelFeatureMaps maps(test_image(), o, cv::Point(0, 0), true);
    // The Lab map is overwritten after construction, so this test needs superpixel_features to
    // read it at call time. The value 255 lands in bin 255 · 16 / 256 = 15, the last one, without
    // running over.
    maps.lab.at<cv::Vec3b>(2, 3) = cv::Vec3b(50, 255, 0);
    cv::Mat labels(24, 32, CV_32SC1, cv::Scalar(0));
    labels.at<int>(2, 3) = 1;
    std::vector<float> v;
    maps.superpixel_features(v, labels, 1, cv::Rect(3, 2, 1, 1));
    EXPECT_EQ(v[static_cast<std::size_t>(63 + 15)], 1.0f); // a = 255, b = 0: entry 0·16 + 15
    std::vector<float> all;
    maps.superpixel_features(all, labels, 0, cv::Rect(0, 0, 32, 24));
    // Over 768 pixels the block still sums to 1, so histograms are shares of the superpixel and
    // not raw counts.
    EXPECT_FLOAT_EQ(block_sum(all, 59, 4), 1.0f);
    EXPECT_GT(all[62], 0.5f); // the last deviation bin holds the deviations beyond the range
    EXPECT_FLOAT_EQ(block_sum(all, 63, 256), 1.0f);
}

// The three radii are 1, 2 and 3. The start 1.5 and the step 1.9 both lose their fraction and
// become 1, and the step is added each time. Treating it as a factor would give 1.5, 2.85 and
// about 5.4 instead.
TEST(SuperpixelFeatureMaps, MultiscaleRadiiAreIncrements)
{
    FeatureOptions o = test_options();
    o.include_multiorient = false;
    o.lbp_features_type = 2;
    o.lbp_multiscale_rad0 = 1.5;
    o.lbp_multiscale_rad_mult = 1.9;
    o.lbp_multiscale_rad_num = 3;
    const cv::Mat image = test_image();
    const SuperpixelFeatureMaps maps(image, o, cv::Point(0, 0), true);
    ASSERT_EQ(maps.lbp_code_maps.size(), 3u);
    cv::Mat grey;
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    const LbpMapping mapping = lbp_mapping(8, 1);
    for (int i = 0; i < 3; ++i) {
        cv::Mat codes, deviations, narrow;
        lbp_circular(codes, deviations, grey, 1 + i, 8, 0.0f, mapping);
        // The stored maps hold 8-bit codes. Narrowing loses nothing because mapping 1 with 8
        // samples yields 59 bins.
        codes.convertTo(narrow, CV_8UC1);
        // Stored maps carry a border as wide as the histogram radius, 2 in test_options, so the
        // image itself starts at (2, 2).
        const cv::Mat stored = maps.lbp_code_maps[static_cast<std::size_t>(i)](cv::Rect(2, 2, 32, 24));
        EXPECT_EQ(cv::countNonZero(stored != narrow), 0) << "radius " << 1 + i;
    }
    SuperpixelFeatureMaps wider = maps;
    wider.set_histogram_radius(5);
    // The border follows the radius on all sides: 32 + 2 · 5 = 42 and 24 + 2 · 5 = 34. Radius 0
    // leaves the plain image size.
    EXPECT_EQ(wider.lbp_code_maps[0].size(), cv::Size(42, 34));
    wider.set_histogram_radius(0);
    EXPECT_EQ(wider.lbp_code_maps[0].size(), cv::Size(32, 24));
}

// Runs the whole chain: clustering, rectangles, then one feature row per superpixel, with one
// thread and with eight. The rows must match bit for bit, so no result may depend on the order in
// which threads finish.
TEST(SuperpixelFeatureMaps, BatchRowsAndThreads)
{
    const cv::Mat image = test_image(90, 120);
    cv::Mat bgra, clustering;
    cv::cvtColor(image, bgra, cv::COLOR_BGR2BGRA);
    bgra.convertTo(clustering, CV_32FC4, 1.0 / 255.0);
    // The stride is cv::Mat::step, which counts bytes, not floats.
    SuperpixelImageView view{clustering.ptr<float>(), 90, 120, clustering.step};
    cv::Mat labels(90, 120, CV_32SC1);
    unsigned K = 0;
    compute_superpixels(view, 4, 0.1, labels.ptr<int>(), K, 3);
    std::vector<cv::Rect> rects;
    superpixel_rects(labels, K, rects);
    // The accesses to row 3 and to rectangle K / 2 below need this many superpixels, and it gives
    // eight threads enough rows to share.
    ASSERT_GT(K, 64u);
    const FeatureOptions o = test_options();
    // The thread setting outlives the test, so it is kept here and put back at the end.
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    std::vector<std::vector<float>> one;
    image_superpixel_features(one, image, cv::Point(60, 30), labels, rects, o);
    omp_set_num_threads(8);
    std::vector<std::vector<float>> eight;
    image_superpixel_features(eight, image, cv::Point(60, 30), labels, rects, o);
    std::vector<std::vector<double>> doubles;
    image_superpixel_features_double(doubles, image, cv::Point(60, 30), labels, rects, o);
    EXPECT_EQ(one, eight);
    ASSERT_EQ(doubles.size(), one.size());
    // Widening a float to double is exact, so plain equality holds.
    EXPECT_EQ(doubles[3][10], double(one[3][10]));
    // A rectangle holding no pixel of its superpixel is reported after the loop.
    rects[K / 2] = cv::Rect(0, 0, 1, 1);
    // If the first pixel happens to belong to the chosen superpixel, the rectangle would not be
    // empty of it, so the opposite corner is taken.
    if (labels.at<int>(0, 0) == static_cast<int>(K / 2))
        rects[K / 2] = cv::Rect(119, 89, 1, 1);
    // An exception must not leave an OpenMP parallel region, which is why the failure can surface
    // only once the loop has ended.
    EXPECT_THROW(image_superpixel_features(eight, image, cv::Point(60, 30), labels, rects, o), std::runtime_error);
    omp_set_num_threads(threads);
}

// Each case breaks one setting of otherwise valid options, so a throw can be traced to that
// setting. The lambdas capture nothing and therefore convert to the plain function pointer in
// Case.
TEST(SuperpixelFeatureMaps, RefusesMalformedOptions)
{
    struct Case
    {
        const char* name;
        void (*change)(FeatureOptions&);
    };
    const Case cases[] = {
        {"mapping type", [](FeatureOptions& o) { o.lbp_mapping_type = 4; }},
        {"square with 12 samples", [](FeatureOptions& o) { o.lbp_neighb_rect = true; o.lbp_sample_num = 12; }},
        {"no deviation bins", [](FeatureOptions& o) { o.var_num_bins = 0; }},
        {"no colour bins", [](FeatureOptions& o) { o.color_square_bins = 0; }},
        {"no orientation levels", [](FeatureOptions& o) { o.multiorient_num_levels = 0; }},
        {"no orientation bins", [](FeatureOptions& o) { o.multiorient_region_level_bins = 0; }},
    };
    for (const Case& c : cases) {
        FeatureOptions o = test_options();
        c.change(o);
        EXPECT_THROW(SuperpixelFeatureMaps(test_image(), o, cv::Point(0, 0), true), std::invalid_argument) << c.name;
    }
}

// The rectangle spans x 2 to 15 and y 4 to 17. It encloses the L of 30 + 27 pixels along with
// pixels of label 1, while the 2 × 2 patch at (25, 20) lies outside. A result that ignored either
// the label or the rectangle would differ from the loops.
TEST(SuperpixelFeatureMaps, RegionStatisticsAgainstPlainLoops)
{
    const cv::Mat image = test_image();
    const SuperpixelFeatureMaps maps(image, test_options(), cv::Point(20, 3), true);
    cv::Mat lab;
    cv::cvtColor(image, lab, cv::COLOR_BGR2Lab);
    // An L-shaped region of label 3 and a few pixels of label 3 outside the rectangle.
    cv::Mat labels(24, 32, CV_32SC1, cv::Scalar(1));
    labels(cv::Rect(4, 5, 10, 3)).setTo(3);
    labels(cv::Rect(4, 8, 3, 9)).setTo(3);
    labels(cv::Rect(25, 20, 2, 2)).setTo(3);
    const cv::Rect rect(2, 4, 14, 14);
    std::vector<cv::Point> pixels;
    for (int x = rect.x; x < rect.x + rect.width; ++x)
        for (int y = rect.y; y < rect.y + rect.height; ++y)
            if (labels.at<int>(y, x) == 3)
                pixels.emplace_back(x, y);
    ASSERT_EQ(pixels.size(), 30u + 27u);
    const double n = double(pixels.size());

    const std::vector<float> mean = maps.region_mean_colour(labels, 3, rect);
    ASSERT_EQ(mean.size(), 3u);
    for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (const cv::Point& p : pixels)
            sum += lab.at<cv::Vec3b>(p)[c];
        // Region means are scaled to 0..1, unlike the B G R entries of superpixel_features, which
        // stay in 0..255.
        EXPECT_NEAR(mean[size_t(c)], sum / 255.0 / n, 1e-6) << c;
    }

    for (const int bins : {1, 4, 5, 7, 256}) {
        SCOPED_TRACE(bins);
        const std::vector<float> histogram = maps.region_colour_histogram(labels, 3, rect, bins);
        ASSERT_EQ(histogram.size(), size_t(bins * bins));
        std::vector<double> plain(size_t(bins * bins), 0.0);
        for (const cv::Point& p : pixels) {
            const cv::Vec3b v = lab.at<cv::Vec3b>(p);
            // Integer division picks the bin, with the second Lab channel running fastest. With 5
            // bins a value of 128 gives 640 / 256 = 2 and 255 gives 1275 / 256 = 4. Counts such as
            // 5 and 7 do not divide 256, so their bins differ in width.
            plain[size_t(v[1] * bins / 256 + bins * (v[2] * bins / 256))] += 1.0 / n;
        }
        for (size_t i = 0; i < plain.size(); ++i)
            EXPECT_NEAR(histogram[i], plain[i], 1e-6) << i;
    }
    // A bin count outside 1..256 yields an empty vector here, whereas the constructor throws for
    // bad options.
    EXPECT_TRUE(maps.region_colour_histogram(labels, 3, rect, 0).empty());
    EXPECT_TRUE(maps.region_colour_histogram(labels, 3, rect, 257).empty());

    const std::vector<float> lbp = maps.region_lbp_histogram(labels, 3, rect);
    ASSERT_EQ(lbp.size(), size_t(maps.lbp_bins));
    std::vector<double> plain(size_t(maps.lbp_bins), 0.0);
    const int r = maps.hist_radius;
    for (const cv::Point& p : pixels)
        plain[maps.lbp_code_maps[0].at<uchar>(p.y + r, p.x + r)] += 1.0 / n;
    for (size_t i = 0; i < plain.size(); ++i)
        EXPECT_NEAR(lbp[i], plain[i], 1e-6) << i;

    // A label no pixel of the rectangle carries: zeros.
    for (float v : maps.region_mean_colour(labels, 9, rect))
        EXPECT_EQ(v, 0.0f);
    // Dividing by a pixel count of 0 would give NaN, which fails this comparison, so the empty
    // region needs its own path.
    for (float v : maps.region_lbp_histogram(labels, 9, rect))
        EXPECT_EQ(v, 0.0f);
}

// A pixel vector has its own order: texture, offsets, B G R, H S V, Lab. It has no closing count,
// so with everything off it is empty. Its histograms hold raw counts, and Lab contributes the
// three channel values instead of a histogram.
TEST(SuperpixelFeatureMaps, PixelFeaturesAgainstPlainLoops)
{
    const cv::Mat image = test_image();
    struct Case {
        const char* name;
        bool lbp, lab, rgb, hsv, dist;
        int expected;
    };
    // LBP: 59 code bins + 4 deviation bins per map.
    const Case cases[] = {
        {"everything", true, true, true, true, true, 63 + 2 + 3 + 3 + 3},
        {"no LBP", false, true, true, true, true, 2 + 3 + 3 + 3},
        {"LBP and offsets", true, false, false, false, true, 63 + 2},
        {"nothing", false, false, false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Orientation stays switched on in all cases, yet the expected lengths contain nothing for
        // it.
        FeatureOptions o = test_options();
        o.include_lbp = c.lbp;
        o.include_color_lab = c.lab;
        o.include_color_rgb = c.rgb;
        o.include_color_hsv = c.hsv;
        o.include_dist = c.dist;
        const SuperpixelFeatureMaps maps(image, o, cv::Point(20, 3), true);
        EXPECT_EQ(maps.pixel_feature_count(), c.expected);
        // One inner pixel and two opposite corners; the windows of the corners reach into the
        // border of the maps.
        for (const cv::Point p : {cv::Point(9, 7), cv::Point(0, 0), cv::Point(31, 23)}) {
            std::vector<float> v;
            maps.pixel_feature_vector(v, p.x, p.y);
            ASSERT_EQ(v.size(), size_t(c.expected));
            size_t at = 0;
            if (c.lbp) {
                // Window of side 2r centred on the pixel in the bordered maps.
                const int r = maps.hist_radius;
                std::vector<float> codes(size_t(maps.lbp_bins), 0.0f), deviations(size_t(maps.deviation_bins), 0.0f);
                // In bordered coordinates the pixel sits at p + r, so the window covers r
                // positions before it and r - 1 after it. For x = 9 and r = 2 these are map
                // columns 9 to 12, image columns 7 to 10, making 16 positions in total.
                for (int y = p.y; y < p.y + 2 * r; ++y)
                    for (int x = p.x; x < p.x + 2 * r; ++x) {
                        codes[maps.lbp_code_maps[0].at<uchar>(y, x)] += 1;
                        const float d = maps.lbp_deviation_maps[0].at<float>(y, x);
                        // Deviations beyond the range are dropped here, while superpixel_features
                        // puts them in the last bin. With 4 bins up to 120 each bin is 30 wide, so
                        // 45 falls in bin 1.
                        if (d >= 0 && d < maps.deviation_max)
                            deviations[size_t(double(d) * maps.deviation_bins / maps.deviation_max)] += 1;
                    }
                for (float count : codes)
                    EXPECT_EQ(v[at++], count);
                for (float count : deviations)
                    EXPECT_EQ(v[at++], count);
            }
            if (c.dist) {
                EXPECT_EQ(v[at++], float(20 - p.x));
                EXPECT_EQ(v[at++], float(3 - p.y));
            }
            cv::Mat hsv, lab;
            cv::cvtColor(image, hsv, cv::COLOR_BGR2HSV);
            cv::cvtColor(image, lab, cv::COLOR_BGR2Lab);
            for (const auto& [kept, colours] : {std::pair{c.rgb, image}, std::pair{c.hsv, hsv}, std::pair{c.lab, lab}})
                if (kept) {
                    for (int k = 0; k < 3; ++k)
                        EXPECT_EQ(v[at++], float(colours.at<cv::Vec3b>(p)[k]));
                }
            // Confirms that the blocks walked above account for the whole vector.
            EXPECT_EQ(at, v.size());
        }
        // Column 32 is one past the last. The vector starts non-empty so that the test sees it
        // being cleared.
        std::vector<float> outside{1.0f};
        maps.pixel_feature_vector(outside, 32, 0);
        EXPECT_TRUE(outside.empty());
    }
}
