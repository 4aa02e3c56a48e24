#pragma once

#include <vector>

namespace cv {
class Mat;
template <typename T> class Rect_;
typedef Rect_<int> Rect;
template <typename T> class Point_;
typedef Point_<int> Point;
} // namespace cv

class SuperpixelFeatureMaps;

// Clean-up of the segmenter's 8-bit score maps (0 absent … 255 present) at the normalised
// size: a median filter and a morphological closing, then optionally the choice of the
// plausible connected regions.

// destination = source, median-filtered with `median_aperture` (when > 0; an odd number, or 1)
// and closed with a disc of `close_size` (when > 0) `close_iterations` times, replicated
// border. Throws std::invalid_argument for an even median aperture above 1 (OpenCV has no
// such filter).
void postprocess_score_map(cv::Mat& destination, const cv::Mat& source, int median_aperture, int close_size,
                           int close_iterations);

// An n × n CV_8UC1 disc of ones (n = k for odd k, k + 1 for even k).
cv::Mat disc_kernel(int size);

// Keeps the most plausible region of a score map and those like it. Outer regions of at
// least `min_area` are candidates; the best is the largest one, for skin weighted by the
// inverse distance of its contour from `reference` (the mid-eye point). For hair the best
// region's holes are filled except the one holding `reference` (the face). Every other
// candidate whose mean Lab colour and LBP histogram lie within the two distances of the
// best one's is added. Without contours or candidates the destination is a copy.
void select_regions(cv::Mat& destination, const cv::Mat& source, const SuperpixelFeatureMaps& maps,
                    double max_colour_distance, double max_lbp_distance, float min_area, const cv::Point& reference,
                    bool skin);

// The normalised LBP code histogram (`maps.lbp_bins` entries, first code map) and the mean
// Lab colour (each channel / 255) of the pixels of `rect` labelled `label`. Both stay zero
// when no pixel carries the label.
void region_lbp_and_colour(const SuperpixelFeatureMaps& maps, std::vector<float>& lbp_histogram,
                           std::vector<float>& mean_colour, const cv::Mat& label_matrix, int label,
                           const cv::Rect& rect);
