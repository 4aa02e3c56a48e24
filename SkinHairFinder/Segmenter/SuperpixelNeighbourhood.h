#pragma once

#include <vector>

namespace cv {
class Mat;
template <typename T> class Point_;
typedef Point_<int> Point;
} // namespace cv

// Which superpixels touch which: adjacency lists (4-neighbour contact, in order of first
// discovery in a raster scan), integer centroids and pixel counts.
void superpixel_adjacency(std::vector<std::vector<int>>& neighbours, std::vector<cv::Point>& centroids,
                          std::vector<int>& pixel_counts, const cv::Mat& label_matrix, unsigned K);

// Six neighbours per superpixel: the largest six, ordered by the direction of their centroid
// (cv::fastAtan2, degrees); fewer than six are padded with the last one, none gives zeros.
void six_neighbour_table(std::vector<std::vector<int>>& table, const std::vector<std::vector<int>>& neighbours,
                         const std::vector<cv::Point>& centroids, const std::vector<int>& pixel_counts);
