#pragma once

#include "Vision/OrvixFaceLib/EyeFinder/EyeFinderModels.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeObservation.h"

#include <opencv2/core/mat.hpp>

#include <vector>

namespace OrvixFaceLib {

class EdgeRayPyramid;
struct EyeRefineParams;

// The last stage of the eye finder: for every eye with corners, the eye-white and iris
// maps, the eyelid points, the iris centre by tree votes, the iris ellipse and the pupil
// size. The picture is first brought to the models' eye span.
void processEyes(EyeObservations& observations, const EyeSearchInput& input, bool find_iris, bool find_pupil,
                 const EyeRefineParams& params, const std::vector<ByteTree>& eye_segmentation,
                 const std::vector<ByteTree>& iris_segmentation, const std::vector<ByteTree>& iris_center_dx,
                 const std::vector<ByteTree>& iris_center_dy, const std::vector<ByteTree>& iris_radius,
                 const std::vector<ByteTree>& pupil, cv::Mat* debug_image);

void segment_eye_and_iris(EyeObservation& observation, cv::Mat& iris_map, const EdgeRayPyramid& pyramid,
                          const std::vector<uint8_t>& options, const cv::Rect& rect, int side,
                          const EyeRefineParams& params, const std::vector<ByteTree>& eye_trees,
                          const std::vector<ByteTree>& iris_trees);
double find_iris_centre(EyeObservation& observation, cv::Mat& iris_map, const EdgeRayPyramid& pyramid,
                        const std::vector<uint8_t>& options, const cv::Rect& rect, int side,
                        const EyeRefineParams& params, const std::vector<ByteTree>& dx_trees,
                        const std::vector<ByteTree>& dy_trees);
double vote_iris_centre(EyeObservation& observation, const cv::Mat& iris_map, cv::Mat& support, double scale,
                        const EdgeRayPyramid& pyramid, const std::vector<uint8_t>& options, const cv::Rect& rect,
                        int side, const EyeRefineParams& params, const std::vector<ByteTree>& dx_trees,
                        const std::vector<ByteTree>& dy_trees);
void fit_iris_and_pupil(EyeObservation& observation, const cv::Mat& support, double scale,
                        const EdgeRayPyramid& pyramid, const std::vector<uint8_t>& options, const cv::Rect& rect,
                        int side, const EyeRefineParams& params, const std::vector<ByteTree>& radius_trees,
                        const std::vector<ByteTree>& pupil_trees);
// First index j with 2 x (values[0] + ... + values[j]) >= total; count / 2 when none.
int weighted_median_index(const double* values, int count);

} // namespace OrvixFaceLib
