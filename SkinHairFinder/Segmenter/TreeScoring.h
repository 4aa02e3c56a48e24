#pragma once

#include <array>
#include <vector>

#include "SkinHairFinder/Segmenter/DTree.h"

namespace cv {
class Mat;
template <typename T> class Rect_;
typedef Rect_<int> Rect;
} // namespace cv

// Class scores of superpixels from lists of decision trees (one list per class: skin, hair).
// A list's score is the mean answer of its trees; a list without trees scores 0.

// The answer of one tree for an input of `length` values. A split on a feature at or past the
// end of the input, or a comparison with NaN, goes to the first child; a split whose children
// lie outside the tree ends the walk with 0.
float evaluate_tree(const DTree& tree, const float* input, std::size_t length);
float evaluate_tree(const DTree& tree, const double* input, std::size_t length);

// True when every split node of every tree reads a feature below `input_length` (the feature
// count for per-superpixel trees, 7 + the feature count for the contextual ones).
bool trees_fit_input(const std::vector<std::vector<DTree>>& lists, int input_length);

// Rows of E + 1 scores: with offset 0 (list 0, …, list E−1, background), with offset 1
// (background, list 0, …); background = 1 − the largest list score.
void score_with_trees(std::vector<std::vector<float>>& scores, const std::vector<std::vector<float>>& features,
                      const std::vector<std::vector<DTree>>& lists, int offset);
void score_with_trees_double(std::vector<std::vector<double>>& scores,
                             const std::vector<std::vector<float>>& features,
                             const std::vector<std::vector<DTree>>& lists, int offset);

// Contextual scores: list j reads (own score j, the six neighbours' scores j, own features).
// Entries 0 … E−1 of every row are written; entry E is left as it was (0 in a new row).
void rescore_with_neighbours(std::vector<std::vector<float>>& new_scores,
                             const std::vector<std::vector<float>>& features,
                             const std::vector<std::vector<float>>& scores, const std::vector<std::vector<int>>& table,
                             const cv::Mat& label_matrix, const std::vector<cv::Rect>& rects,
                             const std::vector<std::vector<DTree>>& lists);

// The same pass painting round(score · 255), held to 0 … 255, into one 8-bit map per list.
void paint_rescored_maps(std::vector<cv::Mat>& maps, const std::vector<std::vector<float>>& features,
                         const std::vector<std::vector<float>>& scores, const std::vector<std::vector<int>>& table,
                         const cv::Mat& label_matrix, const std::vector<cv::Rect>& rects,
                         const std::vector<std::vector<DTree>>& lists);

// 1 where score[i][k] > thresholds[k] / 255, else 0.
void threshold_scores(std::vector<std::vector<int>>& labels, const std::vector<std::vector<float>>& scores,
                      const std::vector<float>& thresholds);

// Keeps, per pixel, the dominant one of skin, hair and background (255 − skin − hair).
void exclusive_skin_hair(cv::Mat& skin, cv::Mat& hair);

// alpha·image + (1 − alpha)/2 · (mask_a coloured) + (1 − alpha)/2 · (mask_b coloured).
void overlay_masks(cv::Mat& out, const cv::Mat& image, const cv::Mat& mask_a, const cv::Mat& mask_b,
                   const std::array<double, 3>& colour_a, const std::array<double, 3>& colour_b, double alpha);
