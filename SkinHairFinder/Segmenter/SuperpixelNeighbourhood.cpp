/*
 * Turns a label image into a neighbour graph and then into fixed-width rows of six neighbours.
 * superpixel_adjacency makes one pass over the pixels, gathering contacts, coordinate sums and
 * counts together, and turns the sums into means at the end. six_neighbour_table reads no pixels:
 * it works from those three outputs, whose entries must line up because a label found in a list
 * directly indexes the centroids and counts.
 */
#include "SkinHairFinder/Segmenter/SuperpixelNeighbourhood.h"

#include <opencv2/core.hpp>

#include <algorithm>

namespace {

struct NeighbourRecord
{
    int neighbour;
    double angle;
    int pixel_count;
};

// The linear search keeps the list free of duplicates and in order of first insertion, however
// many pixels two labels share along their border.
void add_once(std::vector<int>& list, int value)
{
    if (std::find(list.begin(), list.end(), value) == list.end())
        list.push_back(value);
}

} // namespace

void superpixel_adjacency(std::vector<std::vector<int>>& neighbours, std::vector<cv::Point>& centroids,
                          std::vector<int>& pixel_counts, const cv::Mat& label_matrix, unsigned K)
{
    CV_Assert(label_matrix.type() == CV_32SC1);
    neighbours.assign(K, {});
    centroids.assign(K, cv::Point(0, 0));
    pixel_counts.assign(K, 0);
    const int H = label_matrix.rows;
    const int W = label_matrix.cols;
    // Labels outside 0 to K - 1 are skipped both as the current pixel and as a neighbour, which
    // keeps every index into the three outputs in range.
    const auto valid = [K](int label) { return label >= 0 && static_cast<unsigned>(label) < K; };
    for (int y = 0; y < H; ++y) {
        const int* row = label_matrix.ptr<int>(y);
        const int* below = y + 1 < H ? label_matrix.ptr<int>(y + 1) : nullptr;
        for (int x = 0; x < W; ++x) {
            const int a = row[x];
            if (!valid(a))
                continue;
            centroids[static_cast<std::size_t>(a)].x += x;
            centroids[static_cast<std::size_t>(a)].y += y;
            ++pixel_counts[static_cast<std::size_t>(a)];
            // Looking only right and below meets each touching pair of pixels once, so the contact
            // goes into both lists here to keep the relation symmetric.
            if (x < W - 1 && row[x + 1] != a && valid(row[x + 1])) {
                add_once(neighbours[static_cast<std::size_t>(row[x + 1])], a);
                add_once(neighbours[static_cast<std::size_t>(a)], row[x + 1]);
            }
            if (below && below[x] != a && valid(below[x])) {
                add_once(neighbours[static_cast<std::size_t>(below[x])], a);
                add_once(neighbours[static_cast<std::size_t>(a)], below[x]);
            }
        }
    }
    // An index without pixels keeps the centroid (0, 0).
    for (std::size_t k = 0; k < K; ++k)
        if (pixel_counts[k] > 0) {
            // Integer division drops the fraction: an x sum of 7 over 2 pixels gives 3.
            centroids[k].x /= pixel_counts[k];
            centroids[k].y /= pixel_counts[k];
        }
}

void six_neighbour_table(std::vector<std::vector<int>>& table, const std::vector<std::vector<int>>& neighbours,
                         const std::vector<cv::Point>& centroids, const std::vector<int>& pixel_counts)
{
    const std::size_t K = neighbours.size();
    CV_Assert(centroids.size() == K && pixel_counts.size() == K);
    table.assign(K, std::vector<int>(6, 0));
    std::vector<NeighbourRecord> records;
    for (std::size_t i = 0; i < K; ++i) {
        records.clear();
        for (int j : neighbours[i]) {
            const auto jj = static_cast<std::size_t>(j);
            // Image rows grow downwards, so a neighbour straight to the right has angle 0 and one
            // straight below has 90.
            const float dy = static_cast<float>(centroids[jj].y - centroids[i].y);
            const float dx = static_cast<float>(centroids[jj].x - centroids[i].x);
            records.push_back({j, static_cast<double>(cv::fastAtan2(dy, dx)), pixel_counts[jj]});
        }
        if (records.empty())
            continue;
        // Equal counts and equal angles keep their list order, so the table does not depend
        // on the sort's implementation.
        if (records.size() > 6) {
            // Size decides which neighbours stay and direction only their order, so this cut has
            // to come before the angle sort.
            std::stable_sort(records.begin(), records.end(),
                             [](const NeighbourRecord& a, const NeighbourRecord& b) { return a.pixel_count > b.pixel_count; });
            records.resize(6);
        }
        std::stable_sort(records.begin(), records.end(),
                         [](const NeighbourRecord& a, const NeighbourRecord& b) { return a.angle < b.angle; });
        // Three neighbours a, b, c fill the slots as a, b, c, c, c, c. The check for an empty list
        // above keeps size() - 1 from wrapping.
        for (std::size_t slot = 0; slot < 6; ++slot)
            table[i][slot] = records[std::min(slot, records.size() - 1)].neighbour;
    }
}
