#pragma once

#include <opencv2/core/mat.hpp>

#include <vector>

// Post-processing of the eye finder's float maps (votes and probabilities over an eye
// region): masks, blobs and the largest region, refinement along the picture's own
// edges by a local quadratic fit, rescaling, and a robust linear solve.
namespace OrvixFaceLib {

// A region of a thresholded map: centre (shifted by the caller's origin), size =
// sqrt(area), strength = sqrt(sum of the map over the region).
struct MapBlob {
    double x = 0;
    double y = 0;
    double size = 0;
    double strength = 0;
};

// 255 where the value reaches the threshold (an 8-bit map compares with the threshold
// truncated to an integer; a float NaN counts as reaching it), 0 elsewhere.
void threshold_to_mask(const cv::Mat& map, cv::Mat& mask, float threshold);

// Appends the 4-connected regions of the thresholded map whose size reaches
// `min_size`, then sorts the whole list by strength, strongest first.
void find_blobs(std::vector<MapBlob>& blobs, const cv::Mat& map, float threshold, double min_size,
                cv::Point2d origin);

// The largest 4-connected region of the thresholded map (the first met wins a tie) as
// a 255 mask, and its bounding rectangle. A 255th region gives up: an all-zero mask and
// an empty rectangle.
cv::Rect largest_component(const cv::Mat& map, cv::Mat& mask, float threshold);

// Guided refinement of a float map against an 8-bit picture: per pixel the weighted
// least-squares fit u ~ c0 + c1 v + c2 v^2 over a Gaussian neighbourhood (v the grey
// picture in 0..1), evaluated at the pixel and rescaled about `centre` into the output
// range.
void refine_map_quadratic(cv::Mat& map, const cv::Mat& guide, double sigma_x, double sigma_y, double clip_low,
                          double centre, double clip_high, double scale, double out_low, double out_high,
                          double blue_weight, double red_weight);

// Clamp, optional Gaussian blur, then rescale about `centre` into the output range.
void normalize_map(cv::Mat& map, double sigma_x, double sigma_y, double clip_low, double centre, double clip_high,
                   double scale, double out_low, double out_high);

// refine_map_quadratic at three times the given size, resized back to it.
void refine_map_upsampled(const cv::Mat& map, cv::Mat& output, const cv::Mat& guide, cv::Size size, int low,
                          int high, double sigma, double fraction, double scale);

// Least absolute deviations of A x = b by reweighted least squares (SVD solves).
void robust_solve_l1(const cv::Mat& a, const cv::Mat& b, cv::Mat& x, int rounds, double ratio);

// Renderings for inspection.
void draw_mask_overlay(const cv::Mat& image, bool swap_red_blue, const cv::Mat& map, cv::Mat& output,
                       float threshold);
void draw_heat_overlay(cv::Mat& image, const cv::Mat& map);

} // namespace OrvixFaceLib
