// Distance maps: the Euclidean map against OpenCV's own transform, the exact
// city-block transform against OpenCV's L1 transform (mask 3) with every
// nearest-pixel index checked to lie at that distance, and the signed
// city-block transform against a brute-force search.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Segmentation/VDistanceTransform.h"

#include <opencv2/imgproc.hpp>

#include <climits>
#include <cstdlib>
#include <random>

using namespace OrvixVisionLib;

namespace {

// A rows x cols image with about one pixel in `one_in` set to value, the
// others random bytes different from value (0 or 1 with binary).
VImage random_image(std::mt19937& rng, int rows, int cols, int one_in, unsigned char value, bool binary)
{
    // With one_in equal to 1 each pixel gets value, since any number modulo 1 is 0.
    VImage image(rows, cols);
    for (int i = 0; i < rows * cols; ++i) {
        unsigned char v = value;
        // Redraws until the byte differs from value, so value appears only where it was chosen on
        // purpose. In binary mode with value 0 the other pixels all become 1.
        if (rng() % static_cast<unsigned>(one_in) != 0)
            do
                v = binary ? static_cast<unsigned char>(rng() % 2) : static_cast<unsigned char>(rng() % 256);
            while (v == value);
        image.set(i, v);
    }
    return image;
}

// Copies by flat row-major index, which works because a newly allocated cv::Mat has no gaps
// between its rows.
cv::Mat mat_of(const VImage& image)
{
    cv::Mat m(image.inq_no_rows(), image.inq_no_cols(), CV_8UC1);
    for (int i = 0; i < image.inq_no_pixels(); ++i)
        m.data[i] = image.inq(i);
    return m;
}

} // namespace

// OpenCV measures the distance to the nearest zero pixel, so the image is drawn with sparse zeros
// on a background of ones.
TEST(VDistanceTransform, EuclideanMapIsOpenCvsFiveByFiveTransform)
{
    std::mt19937 rng(11);
    const VImage image = random_image(rng, 37, 51, 40, 0, true);
    VDistanceTransform transform;
    EXPECT_TRUE(transform.inq_distance_map().is_empty());
    // The map is ready straight after set_image, whereas replace_image below needs a separate
    // calculate().
    transform.set_image(image);
    cv::Mat reference;
    cv::distanceTransform(mat_of(image), reference, cv::DIST_L2, cv::DIST_MASK_5, CV_32F);
    const VArray map = transform.inq_distance_map();
    ASSERT_EQ(map.inq_no_rows(), 37);
    ASSERT_EQ(map.inq_no_cols(), 51);
    for (int r = 0; r < 37; ++r)
        for (int c = 0; c < 51; ++c)
            ASSERT_EQ(map(r, c), static_cast<double>(reference.at<float>(r, c))) << r << ", " << c;

    // replace_image keeps the old map until calculate runs.
    transform.replace_image(VImage::ones_image(3, 4, 1));
    EXPECT_EQ(transform.inq_distance_map().inq_no_rows(), 37);
    transform.calculate();
    EXPECT_EQ(transform.inq_distance_map().inq_no_rows(), 3);
}

TEST(VDistanceTransform, L2ToAValueIsTheDistanceToPixelsOfThatValue)
{
    std::mt19937 rng(12);
    const VImage image = random_image(rng, 20, 30, 25, 7, false);
    VArrayF distances;
    VDistanceTransform::calculate_L2_distance_transform(distances, image, 7, 0);
    // The comparison gives 0 where the pixel is 7 and 255 elsewhere, turning the wanted pixels
    // into the zeros OpenCV measures to. The reference then uses the precise mask, not the 5x5 one
    // of the previous test.
    cv::Mat binary = mat_of(image) != 7;
    cv::Mat reference;
    cv::distanceTransform(binary, reference, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
    ASSERT_EQ(distances.inq_no_rows(), 20);
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 30; ++c)
            ASSERT_EQ(distances(r, c), reference.at<float>(r, c));
}

TEST(VDistanceTransform, CityBlockEqualsOpenCvAndNearestPixelsLieAtThatDistance)
{
    std::mt19937 rng(13);
    for (int trial = 0; trial < 20; ++trial) {
        // Sides run from 1 to 40, so single rows, single columns and images without any pixel of
        // the wanted value can come up.
        const int rows = 1 + static_cast<int>(rng() % 40), cols = 1 + static_cast<int>(rng() % 40);
        const unsigned char value = static_cast<unsigned char>(rng() % 3);
        const VImage image = random_image(rng, rows, cols, 30, value, false);
        VArray distances;
        // The caller sizes the index array; a wrong shape is refused, as the next test shows.
        VArrayInt nearest(rows, cols);
        VDistanceTransform::calculate_L1_distance_transform(distances, image, value, &nearest);
        cv::Mat reference;
        cv::distanceTransform(mat_of(image) != value, reference, cv::DIST_L1, cv::DIST_MASK_3, CV_32F);
        bool any_value = false;
        for (int i = 0; i < rows * cols; ++i)
            any_value |= image.inq(i) == value;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const double d = distances(r, c);
                if (!any_value) {
                    // Without a target pixel the distance is rows + cols, which no real distance
                    // reaches: the farthest two pixels are rows + cols - 2 apart. The index array
                    // is not checked in that case.
                    ASSERT_EQ(d, rows + cols);
                    continue;
                }
                ASSERT_EQ(d, reference.at<float>(r, c)) << trial << ": " << r << ", " << c;
                const int n = nearest.inq(r, c);
                ASSERT_EQ(image.inq(n), value);
                // Several pixels may be equally near, so the index is judged by its distance and
                // not against one expected pixel. An index n splits into row n / cols and column n
                // % cols.
                ASSERT_EQ(std::abs(n / cols - r) + std::abs(n % cols - c), d);
            }
    }
}

TEST(VDistanceTransform, CityBlockWorkedCaseAndWrongNearestSize)
{
    VImage image = VImage::zeros_image(4, 5, 1);
    image.set(1, 1, 9);
    VArray distances;
    VArrayInt nearest(4, 5);
    VDistanceTransform::calculate_L1_distance_transform(distances, image, 9, &nearest);
    EXPECT_EQ(distances(2, 3), 3.0); // two steps right, one down
    EXPECT_EQ(nearest.inq(2, 3), 1 * 5 + 1);

    ReportCapture capture;
    // The transposed shape has the same 20 elements as the image, so a check of the length alone
    // would let it through.
    VArrayInt wrong = VArrayInt::zeros_array(5, 4, 1);
    VDistanceTransform::calculate_L1_distance_transform(distances, image, 9, &wrong);
    EXPECT_TRUE(capture.last().contains("optional argument out_arg_min has wrong size"));
    // The result of the earlier successful call must not survive the refusal, while the
    // wrong-sized array below keeps its zeros.
    EXPECT_TRUE(distances.is_empty());
    for (int i = 0; i < wrong.inq_length(); ++i)
        EXPECT_EQ(wrong.inq(i), 0);
    VArrayInt signed_distances;
    VDistanceTransform::calculate_signed_L1_distance_transform(signed_distances, image, &wrong);
    EXPECT_TRUE(signed_distances.is_empty());
}

TEST(VDistanceTransform, SignedCityBlockAgainstBruteForce)
{
    std::mt19937 rng(14);
    for (int trial = 0; trial < 20; ++trial) {
        const int rows = 1 + static_cast<int>(rng() % 25), cols = 1 + static_cast<int>(rng() % 25);
        // A pixel is zero with probability 1 / (density + 1), so from one in two down to one in
        // seven.
        const int density = 1 + static_cast<int>(rng() % 6);
        VImage image(rows, cols);
        for (int i = 0; i < rows * cols; ++i)
            image.set(i, rng() % static_cast<unsigned>(density + 1) == 0 ? 0 : 200);
        VArrayInt distances;
        VArrayInt nearest(rows, cols);
        VDistanceTransform::calculate_signed_L1_distance_transform(distances, image, &nearest);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const bool set = image.inq(r, c) != 0;
                // INT_MAX remains only if the image has no pixel of the opposite kind.
                int best = INT_MAX;
                for (int rr = 0; rr < rows; ++rr)
                    for (int cc = 0; cc < cols; ++cc)
                        if ((image.inq(rr, cc) != 0) != set)
                            best = std::min(best, std::abs(rr - r) + std::abs(cc - c));
                const int expected = best == INT_MAX ? rows + cols : best;
                // Set pixels count positive and zero pixels negative, each measured to the nearest
                // pixel of the other kind. The magnitude is therefore at least 1; a 1x1 image
                // gives 2 or -2 through the rows + cols rule.
                ASSERT_EQ(distances.inq(r, c), set ? expected : -expected) << trial << ": " << r << ", " << c;
                if (best != INT_MAX) {
                    const int n = nearest.inq(r, c);
                    ASSERT_NE(image.inq(n) != 0, set);
                    ASSERT_EQ(std::abs(n / cols - r) + std::abs(n % cols - c), best);
                }
            }
    }
}

TEST(VDistanceTransform, NeighbourhoodMasks)
{
    VArray in(9, 9);
    in(4, 4) = 3.0;
    VImage l1, l2;
    VDistanceTransform::calculate_L1_neighbourhood_mask(l1, in, 3);
    VDistanceTransform::calculate_L2_neighbourhood_mask(l2, in, 3);
    // The seed is inverted against the input: the single non-zero element at (4, 4) becomes the
    // only zero, from which OpenCV measures.
    cv::Mat seed = cv::Mat::ones(9, 9, CV_8UC1);
    seed.at<unsigned char>(4, 4) = 0;
    cv::Mat reference;
    cv::distanceTransform(seed, reference, cv::DIST_L2, cv::DIST_MASK_3, CV_32F);
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 9; ++c) {
            // The radius is exclusive: (4, 6) at distance 2 is inside, (4, 7) at distance 3 is
            // outside.
            EXPECT_EQ(l1.inq(r, c), std::abs(r - 4) + std::abs(c - 4) < 3 ? 1 : 0);
            // The 3x3 mask only approximates Euclidean distance, so the reference comes from
            // OpenCV and not from a square root. Dropping the fraction first does not move the
            // limit, as 2.9 becomes 2 and 3.0 stays 3.
            EXPECT_EQ(l2.inq(r, c), static_cast<int>(reference.at<float>(r, c)) < 3 ? 1 : 0);
        }
}
