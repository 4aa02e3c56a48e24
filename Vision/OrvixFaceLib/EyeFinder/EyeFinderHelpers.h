#pragma once

#include "Vision/OrvixFaceLib/EyeFinder/EyeObservation.h"

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <vector>

namespace OrvixFaceLib {

class EdgeRayPyramid;
struct EdgeRayLevel;
struct EyeDetectionParams;

// The process-wide evaluation switch: when on, the stages evaluate their tree maps on
// every second pixel each way and complete them with fill_sparse_map. Held atomically:
// the finder's main pass writes it before every search, the stages read it.
void set_fast_evaluation(bool on);
bool inq_fast_evaluation();
// 2 with fast evaluation, 1 without.
int inq_evaluation_step();

// First and last set rows of a column between r0 and r1: top = first - 0.5, bottom =
// last + 0.5; false (outputs untouched) when the column has no set pixel there.
bool mask_column_extent(const cv::Mat& mask, int column, int r0, int r1, double& top, double& bottom);

// The six eyelid points from the largest region of the eye map above t; nothing changes
// for a region narrower than 5 pixels.
void find_eyelid_points(EyeObservation& observation, float threshold);

// The eyes among the blobs of an eye-probability map: the cheapest of no eye, one blob
// and every pair of blobs; the chosen centres (pair in order of x) go to `out`.
double score_eye_candidates(const cv::Mat& map, float threshold, std::vector<cv::Point2d>& out,
                            const EyeDetectionParams& block);
// score_eye_candidates over thresholds 0.002, 0.004, ... below the map's maximum; the
// best set goes to `out` and its threshold is returned (0 when none was tried).
double choose_eye_candidates(const cv::Mat& map, std::vector<cv::Point2d>& out, const EyeDetectionParams& block);

// The descriptors of pixel (x, y) of every level (55 bytes each), then the extra bytes;
// returns the number of extra bytes written.
int describe_pixel(const EdgeRayPyramid& pyramid, uint8_t* out, int x, int y, const std::vector<uint8_t>& extra,
                   double factor);

// Completes a map evaluated at rows r0, r0 + 2, ... and columns c0, c0 + 2, ... (only
// with fast evaluation on).
void fill_sparse_map(cv::Mat& map, int r0, int r1, int c0, int c1);

// Turns an observation's eye map into an image-aligned one inside `clip`, optionally
// refined against `guide`; returns its rectangle.
cv::Rect straighten_patch(EyeObservation& observation, const cv::Rect& clip, const cv::Mat* guide);

// Tints a BGR pixel by a direction vector (debug drawing).
void paint_direction(cv::Vec3b& pixel, cv::Point2d direction, double gain);

} // namespace OrvixFaceLib
