// Pixel blobs: measures, painting, the size filter, and the blobs of a mask
// against cv::connectedComponents (same regions, numbered in the raster
// order of their first pixel).

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Segmentation/VConnectedComponents.h"

#include <opencv2/imgproc.hpp>

#include <map>
#include <random>

using namespace OrvixVisionLib;

// Works on hand-made blobs whose results can be checked by arithmetic. The last block reaches past
// both ends of a one-blob vector and expects reports with unchanged contents.
TEST(VBlob, MeasuresPaintingAndSizeFilter)
{
    // The 5 is the raster width, so index i stands for column i % 5 and row i / 5: 5 gives (0, 1),
    // 6 gives (1, 1) and 12 gives (2, 2). The centroid is then x = (0 + 1 + 2) / 3 and y = (1 + 1
    // + 2) / 3.
    VBlob blob(5);
    for (const int i : {5, 6, 12})
        blob.append_index(i);
    EXPECT_EQ(blob.inq_point(0), VPoint2D(0, 1));
    EXPECT_EQ(blob.inq_point(2), VPoint2D(2, 2));
    EXPECT_DOUBLE_EQ(blob.inq_centroid().x, 1.0);
    EXPECT_DOUBLE_EQ(blob.inq_centroid().y, 4.0 / 3);
    const VRect box = blob.inq_bounding_rect();
    EXPECT_DOUBLE_EQ(box.inq_leftmost(), 0.0);
    EXPECT_DOUBLE_EQ(box.inq_topmost(), 1.0);
    // The width is the largest column minus the smallest plus 1e-10, so columns 0 to 2 give 2 and
    // not a pixel count of 3.
    EXPECT_DOUBLE_EQ(box.width, 2 + 1e-10);
    EXPECT_DOUBLE_EQ(box.height, 1 + 1e-10);
    EXPECT_TRUE(blob.contains(12));
    EXPECT_FALSE(blob.contains(7));

    VBlobVec blobs;
    for (int n = 1; n <= 4; ++n)
        blobs.add_blob(VBlob(5, n));
    // Both bounds are inclusive: of sizes 1 to 4, sizes 2 and 3 stay, in their old order.
    blobs.remove_by_size(2, 3);
    ASSERT_EQ(blobs.size(), 2);
    EXPECT_EQ(blobs[0].size(), 2);
    EXPECT_EQ(blobs[1].size(), 3);
    EXPECT_EQ(VBlobVec().to_image(3, 4, 255).inq_no_elements(), 12);
    EXPECT_EQ(VBlobVec().to_image(3, 4, 255).inq_sum(), 0.0);

    // Pixels beyond the image are skipped.
    VBlobVec painted;
    VBlob wide(5);
    // With width 5, indices 4, 9 and 24 fall in column 4 and 100 falls in row 20, while -3 is
    // negative. Index 0 alone lands in the image, so the sum equals one painted value.
    for (const int i : {0, 4, 9, 24, 100, -3})
        wide.append_index(i);
    painted.add_blob(wide);
    const VImage image = painted.to_image(2, 4, 9);
    EXPECT_EQ(image.inq(0, 0), 9);
    EXPECT_EQ(image.inq_sum(), 9.0);

    ReportCapture capture;
    EXPECT_EQ(painted.inq(1).inq_width(), 0);
    painted.set(-1, blob);
    EXPECT_EQ(painted[0], wide);
    EXPECT_EQ(capture.count(), 2);
}

TEST(VBlob, BlobsOfAMaskEqualConnectedComponents)
{
    std::mt19937 generator(8);
    std::bernoulli_distribution on(0.45);
    for (int trial = 0; trial < 12; ++trial) {
        const bool four = trial % 2 == 0;
        cv::Mat mask(23 + trial, 31, CV_8UC1);
        // Foreground is a different nonzero value in each trial, so the labelling must test for
        // nonzero and not for 255.
        for (int r = 0; r < mask.rows; ++r)
            for (int c = 0; c < mask.cols; ++c)
                mask.at<unsigned char>(r, c) = on(generator) ? static_cast<unsigned char>(1 + trial) : 0;
        cv::Mat cv_labels;
        const int count = cv::connectedComponents(mask, cv_labels, four ? 4 : 8, CV_32S);
        // OpenCV's labels renumbered by the raster order of their first pixel.
        std::map<int, int> renumber{{0, 0}};
        for (int r = 0; r < mask.rows; ++r)
            for (int c = 0; c < mask.cols; ++c) {
                const int l = cv_labels.at<int>(r, c);
                if (!renumber.count(l)) {
                    // The size is read before the insertion because operator[] adds the key. The
                    // map starts with the background, so the first new label gets 1.
                    const int next = static_cast<int>(renumber.size());
                    renumber[l] = next;
                }
            }
        const VBlobVec blobs = compute_blobs(VImage(mask, false), four);
        // OpenCV's count includes background label 0, so blob 0 must hold the background pixels.
        ASSERT_EQ(blobs.size(), count) << trial;
        std::vector<VBlob> expected(static_cast<std::size_t>(count), VBlob(mask.cols));
        for (int r = 0; r < mask.rows; ++r)
            for (int c = 0; c < mask.cols; ++c)
                expected[static_cast<std::size_t>(renumber[cv_labels.at<int>(r, c)])].append_index(r * mask.cols + c);
        for (int k = 0; k < count; ++k)
            EXPECT_EQ(blobs[k], expected[static_cast<std::size_t>(k)]) << trial << " blob " << k;
    }
    ReportCapture capture;
    EXPECT_EQ(compute_blobs(VImage(3, 3, 3), true).size(), 1); // labels all 0: the background alone
    EXPECT_EQ(capture.count(), 1);
}
