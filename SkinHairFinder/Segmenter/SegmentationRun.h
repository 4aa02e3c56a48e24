#pragma once

#include "SkinHairFinder/Segmenter/DTree.h"

#include <vector>

namespace cv {
class Mat;
template <typename T> class Rect_;
typedef Rect_<int> Rect;
template <typename T> class Point_;
typedef Point_<int> Point;
} // namespace cv

struct CrfOptions;
struct FeatureOptions;
class CrfSegmentator;
class SuperpixelFeatureMaps;

// The segmentation passes: one photograph (CV_8UC3, B, G, R) and the two eye points of one
// face become a skin map and a hair map (CV_8UC1, 0 … 255) of the photograph's size. Every
// pass scales the image so that the eyes lie `features.normalization_eyes_dist` apart,
// over-segments it into superpixels, gives every superpixel a skin and a hair value, paints
// and cleans the two maps, optionally keeps only their plausible regions (refine flag 1) and
// resizes them back. The outputs are written only at the very end, so a pass that throws
// (OpenCV's exception for a wrong image type, std::invalid_argument for unusable options)
// leaves them as they were.

// Mode 0: the per-superpixel trees, averaged per class.
void segment_with_trees(cv::Mat& skin, cv::Mat& hair, const cv::Mat& image, cv::Point eye_a, cv::Point eye_b,
                        const FeatureOptions& features, const std::vector<std::vector<DTree>>& skin_hair_trees,
                        int refine);

// Mode 1: the per-superpixel trees, then `iterations` − 1 rounds of the contextual trees, the
// last one painting the maps.
void segment_with_joint_trees(cv::Mat& skin, cv::Mat& hair, const cv::Mat& image, cv::Point eye_a, cv::Point eye_b,
                              const FeatureOptions& features, const std::vector<std::vector<DTree>>& skin_hair_trees,
                              const std::vector<std::vector<DTree>>& joint_trees, int iterations, int refine);

// Mode 2: reads the CRF model named by `crf.model_file` (on every call) and labels the
// superpixels background, skin or hair. Returns false, with both outputs set to zero maps of
// the image's size, when the model cannot be read or is not usable.
bool segment_with_crf_model(cv::Mat& skin, cv::Mat& hair, const cv::Mat& image, cv::Point eye_a, cv::Point eye_b,
                            const FeatureOptions& features, const CrfOptions& crf,
                            const std::vector<std::vector<DTree>>& skin_hair_trees,
                            const std::vector<std::vector<DTree>>& joint_trees, int refine);
void segment_with_crf(cv::Mat& skin, cv::Mat& hair, const cv::Mat& image, cv::Point eye_a, cv::Point eye_b,
                      const FeatureOptions& features, const CrfSegmentator& segmentator, int refine);

// Mode 0's scores: the mean of |leaf| · 255 over each list's trees, painted over every
// superpixel (a list without trees paints 0).
void score_superpixels_with_trees(cv::Mat& skin, cv::Mat& hair, const cv::Mat& label_matrix,
                                  const std::vector<cv::Rect>& rects, unsigned K, const SuperpixelFeatureMaps& maps,
                                  const std::vector<DTree>& skin_trees, const std::vector<DTree>& hair_trees);

// The scale that puts the eyes `target` apart: target / distance, but never above 4 (equal
// points give 4).
float eye_distance_scale(cv::Point eye_a, cv::Point eye_b, double target);
// The image resized by that scale (area interpolation) and the mid-eye point in it; returns
// the scale. A scale of 0 or less makes OpenCV throw.
float normalize_by_eye_distance(cv::Mat& normalised, cv::Point& reference, const cv::Mat& image, cv::Point eye_a,
                                cv::Point eye_b, double target);

// The hexagon side for N superpixels over w × h pixels, at least 1.
unsigned superpixel_step(int width, int height, int cluster_count);
