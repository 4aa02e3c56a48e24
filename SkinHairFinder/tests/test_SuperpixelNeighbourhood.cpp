#include "SkinHairFinder/Segmenter/SuperpixelNeighbourhood.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

TEST(SuperpixelNeighbourhood, AdjacencyInDiscoveryOrder)
{
    // 0 and 3 touch only diagonally.
    const cv::Mat labels = (cv::Mat_<int>(3, 3) << 0, 0, 1, //
                            2, 2, 3, //
                            2, 3, 3);
    std::vector<std::vector<int>> neighbours;
    std::vector<cv::Point> centroids;
    std::vector<int> counts;
    superpixel_adjacency(neighbours, centroids, counts, labels, 4);
    EXPECT_EQ(neighbours[0], (std::vector<int>{2, 1})); // below (0, 0) comes first
    EXPECT_EQ(neighbours[1], (std::vector<int>{0, 3}));
    EXPECT_EQ(neighbours[2], (std::vector<int>{0, 3}));
    EXPECT_EQ(neighbours[3], (std::vector<int>{1, 2}));
    EXPECT_EQ(counts, (std::vector<int>{2, 1, 3, 3}));
    EXPECT_EQ(centroids[2], cv::Point(0, 1)); // (0 + 1 + 0) / 3, (1 + 1 + 2) / 3
    EXPECT_EQ(centroids[3], cv::Point(1, 1)); // (2 + 1 + 2) / 3, (1 + 2 + 2) / 3

    struct Case
    {
        cv::Mat labels;
        std::vector<std::vector<int>> expected;
    };
    const Case strips[] = {
        {(cv::Mat_<int>(1, 4) << 0, 1, 1, 2), {{1}, {0, 2}, {1}}},
        {(cv::Mat_<int>(4, 1) << 0, 1, 1, 2), {{1}, {0, 2}, {1}}},
    };
    for (const Case& c : strips) {
        superpixel_adjacency(neighbours, centroids, counts, c.labels, 3);
        EXPECT_EQ(neighbours, c.expected);
    }
}

TEST(SuperpixelNeighbourhood, SixNeighbourTable)
{
    // Superpixel 0 at the centre (10, 10); the others at the given centroids and sizes.
    struct Neighbour
    {
        int x, y, count;
    };
    const std::vector<Neighbour> around{
        {20, 10, 50},  // 1: right, angle 0
        {10, 20, 40},  // 2: below, angle 90
        {10, 0, 30},   // 3: above, angle 270
        {0, 10, 5},    // 4: left, angle 180, smallest
        {20, 20, 60},  // 5: 45
        {0, 0, 70},    // 6: 225
        {20, 0, 80},   // 7: 315
        {0, 20, 6},    // 8: 135, second smallest
    };
    std::vector<cv::Point> centroids{{10, 10}};
    std::vector<int> counts{100};
    std::vector<int> list;
    for (std::size_t i = 0; i < around.size(); ++i) {
        centroids.emplace_back(around[i].x, around[i].y);
        counts.push_back(around[i].count);
        list.push_back(static_cast<int>(i + 1));
    }
    std::vector<std::vector<int>> neighbours(centroids.size());
    neighbours[0] = list;
    neighbours[1] = {0};
    std::vector<std::vector<int>> table;
    six_neighbour_table(table, neighbours, centroids, counts);
    ASSERT_EQ(table.size(), centroids.size());
    // Eight neighbours: 4 and 8 (fewest pixels) drop out; the rest by angle.
    EXPECT_EQ(table[0], (std::vector<int>{1, 5, 2, 6, 3, 7}));
    EXPECT_EQ(table[1], (std::vector<int>(6, 0)));
    EXPECT_EQ(table[2], (std::vector<int>(6, 0))); // no neighbours: six zeros

    // Between one and five: padded with the one of largest angle.
    neighbours[0] = {3, 1, 2};
    six_neighbour_table(table, neighbours, centroids, counts);
    EXPECT_EQ(table[0], (std::vector<int>{1, 2, 3, 3, 3, 3}));
}
